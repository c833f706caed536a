// Copyright (c) Kurmo Rivex developers.
//
// CTaskPool: a fixed set of worker threads that run submitted tasks, and a
// batch of tasks whose outcomes are read back in submission order. A task
// answers "" for success or the reason it failed (naming its file); the
// batch keeps every answer, so that the caller reports failures in the
// order the tasks were given whatever thread ran them first, and the
// result never depends on the number of threads.
//
// A pool of no threads runs each task at once on the submitting thread, so
// a one-thread run does its work in the order a serial program would.
//
// Tasks must not throw (an escaping exception becomes the task's failure
// reason) and must not submit to the pool they run on.
//
// Thread-safety: submit and wait from one thread per batch; the pool
// itself may be shared by batches of different threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CTaskPool {
public:
    // Starts threads workers (none for 0 or less). A caller that works
    // alongside its pool asks fn_i_GetWorkerThreadCount() - 1.
    explicit CTaskPool(int threads);
    // Runs what is queued, then joins the threads.
    ~CTaskPool();
    CTaskPool(const CTaskPool&) = delete;
    CTaskPool& operator=(const CTaskPool&) = delete;

    // The worker threads running (0: tasks run on the submitting thread).
    int mfn_i_GetThreadCount() const { return static_cast<int>(m_vThreads.size()); }
    // Queues task (runs it now without threads).
    void mfn_v_Run(std::function<void()> task);
    // Runs the oldest queued task on the calling thread; false when none is
    // queued. Only for a pool whose every task may run on that thread.
    bool mfn_b_RunOneQueued();

private:
    void mfn_v_Work();

    std::vector<std::thread> m_vThreads;
    // guarded by m_mutex
    std::mutex m_mutex;
    std::condition_variable m_cvWork;
    std::deque<std::function<void()>> m_qTasks;
    bool m_bStopping = false;
};

// Tasks given to a pool whose answers are read in submission order.
class CTaskBatch {
public:
    // pool must outlive the batch.
    explicit CTaskBatch(CTaskPool& pool) : m_rPool(pool) {}
    // Waits for the tasks still running.
    ~CTaskBatch() { mfn_v_Wait(); }
    CTaskBatch(const CTaskBatch&) = delete;
    CTaskBatch& operator=(const CTaskBatch&) = delete;

    // Queues task; its answer is "" or the failure reason.
    void mfn_v_Submit(std::function<std::string()> task);
    // Waits until every submitted task has answered.
    void mfn_v_Wait();
    // Waits, then gives the failure reasons in submission order (empty:
    // every task succeeded) and starts a new batch. help: the waiting
    // thread runs the pool's queued tasks meanwhile (mfn_b_RunOneQueued).
    std::vector<std::string> mfn_x_TakeFailures(bool help = false);
    // Tasks submitted since the last take.
    size_t mfn_n_GetCount() const { return m_vAnswers.size(); }

private:
    struct CState {
        std::mutex mutex;
        std::condition_variable done;
        size_t pending = 0;  // guarded by mutex
    };
    CTaskPool& m_rPool;
    std::shared_ptr<CState> m_pState = std::make_shared<CState>();
    // One answer per task, written by the task alone before it counts down.
    std::vector<std::shared_ptr<std::string>> m_vAnswers;
};
