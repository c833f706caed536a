// Copyright (c) Kurmo Rivex developers.
//
// CPageTitlePicker: the one way the engine reaches the page-title fetcher.
// The statistics manager and the analyzer request titles while an analysis
// runs, the report writers read them, and the application shell drives a
// batch (init, wait, stop, release). The fetcher itself (its thread, cache
// file and network access) is an implementation of this interface that the
// program installs in g_pPageTitlePicker at start-up.
//
// Thread-safety: implementations guard their cache and queue with their own
// lock; callers take none. The pointer is set before any analysis runs and
// is not changed while one runs.
#pragma once

#include <string>

class CPageTitlePicker {
public:
    virtual ~CPageTitlePicker();

    // Resets the picker for a batch of analyses, loads the title cache and
    // re-requests the titles that reports missed in the previous batch.
    // Always true.
    virtual bool mfn_b_Init() = 0;
    // Queues url for fetching unless its cached title is still fresh or it
    // was already queued since the last mfn_b_Init. An empty url is
    // ignored. Never blocks on the network.
    virtual void mfn_v_RequestTitle(const std::string& url) = 0;
    // True with the cached title (possibly empty). On a miss: false, title
    // empty, and url is remembered for the next batch.
    virtual bool mfn_b_GetTitle(const std::string& url, std::string& title) = 0;
    // Saves a non-empty cache, stops fetching, forgets cache, remembered
    // URLs and queue.
    virtual void mfn_v_Release() = 0;
    // True when stopping was requested and no fetch thread is left.
    virtual bool mfn_b_IsAllThreadsStopped() = 0;
    // Asks the fetch thread to stop and waits for it at most 2.5 seconds.
    virtual void mfn_v_StopThreads() = 0;
    // URLs still waiting in the queue.
    virtual int mfn_i_GetPickedCount() = 0;
    // Fetch threads still running.
    virtual int mfn_i_GetRunningThreadCount() = 0;
    // Fetch threads created (0 or 1).
    virtual int mfn_i_GetThreadCount() = 0;
};

// The process-wide picker; null when the program installed none (tests,
// the schedule service). Every caller tests it. Not owned.
extern CPageTitlePicker* g_pPageTitlePicker;
