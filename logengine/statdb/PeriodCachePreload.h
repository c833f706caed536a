// Copyright (c) Kurmo Rivex developers.
//
// CPeriodCachePreload: reads a profile's period cache ("merged.dat",
// PeriodCache.h) on a thread of its own while the analysis saves its last
// day, so that the report's merge takes the period object from it instead
// of reading the file on its own thread then. The object is built as that
// merge builds it: a new object initialised for the profile, its tables
// reset (fn_v_ResetPeriodTables), the cache's body loaded into it.
//
// The object's pieces come from arena CFixedStrMapAllocator::kPreloadArena,
// which one read at a time uses (a second start while another read runs
// reads nothing). The arena stays shared from the first read on: a taken
// object's pieces may be freed on several threads (the two halves of a
// period merge). A read that fails (a damaged or outdated file, no memory)
// gives nothing: the merge then reads the file itself and reports what it
// finds.
//
// Thread-safety: the calls belong to one thread (the statistics manager's);
// analyses that take reads run one at a time in a process (the desktop
// program's analysis thread; the service runs each item in a process).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "foundation/KContainers.h"
#include "statdb/PeriodCache.h"

class CProfileData;
class CProjectData;
class CWebReportData;

class CPeriodCachePreload {
public:
    // What a read gave.
    struct CResult {
        CPeriodCacheKey key;
        kvector<uint32_t> dayTables;
        std::unique_ptr<CWebReportData> data;
        // The arena bytes the load of the body took (the object's fresh
        // tables not counted): what a load into the merge's arena would
        // have added to its count.
        int64_t loadBytes = 0;
    };

    // Files larger than this are read when the report needs them: the
    // object (about three times the file's size) would stay in memory
    // beside the analysis' last day.
    static constexpr int64_t kLargestRead = int64_t{16} << 20;

    CPeriodCachePreload() = default;
    ~CPeriodCachePreload();
    CPeriodCachePreload(const CPeriodCachePreload&) = delete;
    CPeriodCachePreload& operator=(const CPeriodCachePreload&) = delete;

    // Starts reading path for project and profile (which must outlive the
    // read); nothing when a read is held or running, path names no file or
    // a file larger than kLargestRead, or no thread can be started.
    void mfn_v_Start(const std::string& path, const CProjectData& project, const CProfileData& profile);
    // Waits for the read. Its result when it read path whole and path still
    // has the size and modification time it had then; else null. Either way
    // the read is over.
    std::unique_ptr<CResult> mfn_p_Take(const std::string& path);
    // Waits for the read and drops what it gave.
    void mfn_v_Drop();
    // Results taken so far (for tests).
    int32_t mfn_i_GetTakenCount() const { return m_iTaken; }

private:
    // Waits for the thread; its result stays only with keep.
    void mfn_v_Join(bool keep);

    std::thread m_thread;
    std::string m_sPath;
    CPeriodCacheDay m_xIdentity;  // the file's size and time when the read started
    std::unique_ptr<CResult> m_pResult;  // set by the thread when the read succeeded
    int32_t m_iTaken = 0;
};
