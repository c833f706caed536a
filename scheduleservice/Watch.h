// Copyright (c) Kurmo Rivex developers.
//
// CWatch: watches a set of folders, with their subfolders, on a worker
// thread of its own (inotify) and calls its owner's
// CNTService::OnWatchedFolderChanged whenever a file below one of them was
// created, written, touched, renamed or removed.
//
// Folder names keep their case (Linux names are case-sensitive); the list
// is kept in ascending byte order without duplicates.
//
// Thread-safety: no lock of its own; the caller serialises AddPath, start,
// stop, mfn_v_Release and mfn_x_TakeStoppedWorkers. The worker calls the
// owner on the worker's thread. Stopping never waits for the worker: it
// signals the worker's own stop event and hands the thread over, so that
// a caller may stop the watcher while holding a lock that the owner's
// handler waits for. The caller joins the stopped workers later, without
// that lock (mfn_x_TakeStoppedWorkers), or the destructor does.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

class CNTService;

class CWatch {
public:
    CWatch();
    // Release, then joins every worker.
    // REQUIRES: the caller holds no lock that the owner's handler takes.
    virtual ~CWatch();
    CWatch(const CWatch&) = delete;
    CWatch& operator=(const CWatch&) = delete;

    // The object to notify; NULL notifies nobody. Not owned; must outlive
    // every worker started after this call (join them first).
    void mfn_v_SetOwner(CNTService* owner);

    // Adds folder to the list (unchanged when it is there). A running
    // watcher is restarted around a change, so that it watches the new
    // list. Returns 0.
    int AddPath(const std::string& folder);
    // Position of folder in the list; when absent, the last position a
    // binary search probed; -1 for an empty list.
    int mfn_i_FindPath(const std::string& folder) const;
    const std::vector<std::string>& mfn_x_GetPaths() const { return m_vPaths; }

    // Starts the worker unless it runs, and returns once the worker
    // watches its folders, so that no later change is missed. A failed
    // start writes "Unable to create event" or "Unable to create thread" as
    // an error line to the debug log and leaves the watcher stopped. When a watched folder
    // cannot be watched (it does not exist) the worker ends at once but the
    // watcher still counts as running.
    void start();
    // Signals the worker to end; does not wait. Nothing when stopped.
    void stop();
    // start for true, stop for false; returns 0.
    int mfn_i_Activate(bool activate);
    // Stops, then empties the folder list. The owner stays. Harmless twice.
    void mfn_v_Release();
    bool mfn_b_IsRunning() const { return m_bRunning; }

    // The threads of the stopped workers, for the caller to join.
    std::vector<std::thread> mfn_x_TakeStoppedWorkers();

private:
    struct CStopEvent;

    // The worker: watches folders until stop is signalled.
    static void ThreadFunc(std::shared_ptr<CStopEvent> stop, std::vector<std::string> folders, CNTService* owner);
    static void mfn_v_NotifyOwner(CNTService* owner, const std::string& folder);

    std::vector<std::string> m_vPaths;
    CNTService* m_pOwner = nullptr;
    bool m_bRunning = false;
    // The running worker and its stop event (shared: the worker keeps its
    // event alive until it has ended).
    std::shared_ptr<CStopEvent> m_pStop;
    std::thread m_worker;
    std::vector<std::thread> m_vStopped;
};
