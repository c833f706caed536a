// Copyright (c) Kurmo Rivex developers.
//
// CPeriodMergeAhead: the days an analysis of a new database saves, merged
// in day order into a report period object on a thread of its own while
// the counting goes on, so that the report's merge of the whole database
// starts after them instead of at its first day. The object is built as
// that merge builds it: a new object initialised for the profile, its
// tables reset (fn_v_ResetPeriodTables), each day file loaded into a new day
// object (fn_b_LoadDayInto) and added (CWebReportData +=).
//
// A day is merged once a later day was saved: the newest may be saved
// again. The files are read where they were saved: the merging is taken
// before they move (a commit). It gives up for good (the taker gets
// nothing) when a day already merged is saved again or a day older than a
// saved one is saved, a load fails, a file changes during its read, the
// object holds more than maxUniqueVisitors unique visitors or has taken
// more than maxBytes arena bytes. What it gives names each file it merged
// by device, inode, size and modification time; the taker checks that the
// period's files still are those (a commit renames the run's files into
// the folder).
//
// The object's pieces come from arena CFixedStrMapAllocator::
// kMergeAheadArena, each day's from kMergeAheadDayArena. The object's
// arena stays shared from the first start on: a taken object's pieces may
// be freed on several threads (the two halves of a period merge).
//
// Thread-safety: the calls belong to one thread (the statistics manager's).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "foundation/KContainers.h"

class CProfileData;
class CProjectData;
class CWebReportData;

class CPeriodMergeAhead {
public:
    // One day file as it was merged.
    struct CDay {
        int32_t dayIdx = 0;
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t mtimeNs = 0;
        bool operator==(const CDay&) const = default;
    };
    // What a take gives: the object and the days in it, ascending.
    struct CResult {
        std::unique_ptr<CWebReportData> data;
        kvector<CDay> days;
        // The arena bytes the days' additions took (the object's fresh
        // tables not counted): what the same additions in the merge's arena
        // would have added to its count.
        int64_t addBytes = 0;
    };

    CPeriodMergeAhead() = default;
    ~CPeriodMergeAhead();
    CPeriodMergeAhead(const CPeriodMergeAhead&) = delete;
    CPeriodMergeAhead& operator=(const CPeriodMergeAhead&) = delete;

    // Starts the thread for project and profile (which must outlive it);
    // nothing when it runs already or cannot be started.
    void mfn_v_Start(const CProjectData& project, const CProfileData& profile, int64_t maxBytes,
                     uint64_t maxUniqueVisitors);
    bool mfn_b_IsStarted() const { return m_thread.joinable(); }
    // The file of day dayIdx was written whole to path.
    void mfn_v_DaySaved(int32_t dayIdx, const std::string& path);
    // The analysis has read read of its total bytes (total <= 0: not
    // known). The days still to come, which the share read foretells, size
    // the room the per-day records take as they grow
    // (CWebReportData::mfn_v_SetDaysToCome); without it they double.
    void mfn_v_SetReadShare(int64_t read, int64_t total);
    // Merges the days saved but the newest, stops the thread and joins it:
    // before the saved files move (a commit). The object when the merging
    // held and merged a day, else null; either way the merging is over (a
    // later start begins anew).
    std::unique_ptr<CResult> mfn_p_Take();
    // Stops the thread once the day it adds is in, joins it and drops what
    // it merged.
    void mfn_v_Drop();

    // The identity of path as day dayIdx; false when it is no regular file.
    static bool mfn_b_Identify(const std::string& path, int32_t dayIdx, CDay& day);

private:
    // Stops the thread and joins it; with merge once the days that may be
    // merged are in, else once the day it adds is in (the merging failed).
    void mfn_v_Join(bool merge);
    void mfn_v_Run(const CProjectData& project, const CProfileData& profile, int64_t maxBytes,
                   uint64_t maxUniqueVisitors);
    // Merges the file of dayIdx at path (newest: the newest day saved);
    // false when the merging must give up.
    bool mfn_b_AddDay(int32_t dayIdx, int32_t newest, const std::string& path, const CProjectData& project,
                      const CProfileData& profile, CDay& merged);
    // The days of the period after dayIdx, foretold by the share read: the
    // days from the first merged to the one after newest (being read) stand
    // for that share. An estimate a little high costs a little room; one
    // too low makes the last days' additions move every full record.
    size_t mfn_n_DaysToCome(int32_t dayIdx, int32_t newest) const;

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    kvector<std::pair<int32_t, std::string>> m_vPending;  // saved, not merged; ascending
    int32_t m_iAdding = 0;                                // the day the thread merges now (0 none)
    std::atomic<int64_t> m_i64Read{0};
    std::atomic<int64_t> m_i64Total{0};
    bool m_bStop = false;
    bool m_bFailed = false;
    std::unique_ptr<CResult> m_pResult;  // the thread's until joined
};
