// Copyright (c) Kurmo Rivex developers.
#include "statdb/PeriodMergeAhead.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include "foundation/FixedStrMapAllocator.h"
#include "statdb/DayPrefetch.h"
#include "statdb/ExDayStatData.h"
#include "statdb/PerDayMap.h"
#include "statdb/PeriodCache.h"
#include "statdb/WebReportData.h"

CPeriodMergeAhead::~CPeriodMergeAhead() { mfn_v_Drop(); }

void CPeriodMergeAhead::mfn_v_SetReadShare(int64_t read, int64_t total) {
    m_i64Read.store(read, std::memory_order_relaxed);
    m_i64Total.store(total, std::memory_order_relaxed);
}

size_t CPeriodMergeAhead::mfn_n_DaysToCome(int32_t dayIdx, int32_t newest) const {
    const int64_t read = m_i64Read.load(std::memory_order_relaxed);
    const int64_t total = m_i64Total.load(std::memory_order_relaxed);
    if (read <= 0 || total <= 0 || read > total) return SIZE_MAX;
    const int32_t first = m_pResult->days.empty() ? dayIdx : m_pResult->days.front().dayIdx;
    const int64_t from = fn_i64_DayIdxNumber(first);
    // The day after newest is being read: the share covers part of it.
    const int64_t seen = fn_i64_DayIdxNumber(newest) - from + 2;
    const auto days = static_cast<int64_t>(
        std::ceil(static_cast<double>(seen) * static_cast<double>(total) / static_cast<double>(read)));
    return static_cast<size_t>(std::max<int64_t>(from + days - 1 - fn_i64_DayIdxNumber(dayIdx), 0));
}

bool CPeriodMergeAhead::mfn_b_Identify(const std::string& path, int32_t dayIdx, CDay& day) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    day.dayIdx = dayIdx;
    day.device = static_cast<uint64_t>(info.st_dev);
    day.inode = static_cast<uint64_t>(info.st_ino);
    day.size = static_cast<int64_t>(info.st_size);
    day.mtimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

void CPeriodMergeAhead::mfn_v_Start(const CProjectData& project, const CProfileData& profile, int64_t maxBytes,
                                    uint64_t maxUniqueVisitors) {
    if (m_thread.joinable()) return;
    m_vPending.clear();
    m_iAdding = 0;
    m_bStop = false;
    m_bFailed = false;
    m_pResult.reset();
    CFixedStrMapAllocator::mfn_v_SetArenaShared(CFixedStrMapAllocator::kMergeAheadArena, true);
    try {
        m_thread = std::thread([this, &project, &profile, maxBytes, maxUniqueVisitors] {
            mfn_v_Run(project, profile, maxBytes, maxUniqueVisitors);
        });
    } catch (const std::system_error&) {
        // No thread: the report merges every day itself.
    }
}

void CPeriodMergeAhead::mfn_v_DaySaved(int32_t dayIdx, const std::string& path) {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bFailed) return;
        const CResult* result = m_pResult.get();
        const bool merged =
            dayIdx == m_iAdding || (result && !result->days.empty() && dayIdx <= result->days.back().dayIdx);
        if (merged || (!m_vPending.empty() && dayIdx < m_vPending.back().first)) {
            m_bFailed = true;
        } else if (!m_vPending.empty() && dayIdx == m_vPending.back().first) {
            m_vPending.back().second = path;  // the newest, saved again
            return;
        } else {
            m_vPending.emplace_back(dayIdx, path);
        }
    }
    m_cv.notify_one();
}

void CPeriodMergeAhead::mfn_v_Run(const CProjectData& project, const CProfileData& profile, int64_t maxBytes,
                                  uint64_t maxUniqueVisitors) {
    CFixedStrMapAllocator::mfn_v_SetArena(CFixedStrMapAllocator::kMergeAheadArena);
    auto result = std::make_unique<CResult>();
    int64_t freshBytes = 0;
    try {
        result->data = std::make_unique<CWebReportData>();
        result->data->mfn_v_Init(project, profile);
        fn_v_ResetPeriodTables(*result->data);
        freshBytes = CFixedStrMapAllocator::allocBytes();
    } catch (...) {
        result.reset();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!result) m_bFailed = true;
    m_pResult = std::move(result);
    for (;;) {
        // The newest day saved may be saved again: it waits for a later one.
        // Once stopped, the days that may be merged still are.
        m_cv.wait(lock, [this] { return m_bStop || m_bFailed || m_vPending.size() > 1; });
        if (m_bFailed || m_vPending.size() < 2) break;
        const auto [dayIdx, path] = m_vPending.front();
        m_vPending.erase(m_vPending.begin());
        const int32_t newest = m_vPending.back().first;
        m_iAdding = dayIdx;
        lock.unlock();
        CDay merged;
        bool held = mfn_b_AddDay(dayIdx, newest, path, project, profile, merged);
        CWebReportData& data = *m_pResult->data;
        const int64_t addBytes = CFixedStrMapAllocator::allocBytes() - freshBytes;
        held = held && addBytes <= maxBytes && data.uniqueVisitors.GetCount() <= maxUniqueVisitors;
        lock.lock();
        m_iAdding = 0;
        if (!held) m_bFailed = true;
        if (m_bFailed) break;
        m_pResult->days.push_back(merged);
        m_pResult->addBytes = addBytes;
    }
    // What a failed merging holds goes now, not beside the rest of the
    // analysis.
    std::unique_ptr<CResult> failed;
    if (m_bFailed) failed = std::move(m_pResult);
    lock.unlock();
    failed.reset();
    // The blocks the days' loads kept go with the thread.
    CFixedStrMapAllocator::mfn_v_DropSpares(CFixedStrMapAllocator::kMergeAheadDayArena);
}

bool CPeriodMergeAhead::mfn_b_AddDay(int32_t dayIdx, int32_t newest, const std::string& path,
                                     const CProjectData& project, const CProfileData& profile, CDay& merged) {
    if (!mfn_b_Identify(path, dayIdx, merged)) return false;
    bool added = false;
    std::unique_ptr<CExDayStatData> day;
    try {
        std::exception_ptr error;
        CFixedStrMapAllocator::mfn_v_SetArena(CFixedStrMapAllocator::kMergeAheadDayArena);
        // A new object for every day, as the merge loads each (its map order
        // depends on the file alone).
        day = std::make_unique<CExDayStatData>();
        const bool found = fn_b_LoadDayInto(path, *day, &project, &profile, error);
        CFixedStrMapAllocator::mfn_v_SetArena(CFixedStrMapAllocator::kMergeAheadArena);
        // A file replaced during the read: what was read may be either.
        CDay after;
        if (found && !error && mfn_b_Identify(path, dayIdx, after) && after == merged) {
            m_pResult->data->mfn_v_SetDaysToCome(mfn_n_DaysToCome(dayIdx, newest));
            *m_pResult->data += *day;
            added = true;
        }
    } catch (...) {
        CFixedStrMapAllocator::mfn_v_SetArena(CFixedStrMapAllocator::kMergeAheadArena);
    }
    // The day's blocks stay for the next day's load (up to the arena's
    // spares, the size of the largest day): mapped afresh for every day,
    // each block was unmapped (a shootdown on every core) and faulted in
    // again. They go when the thread ends.
    day.reset();
    return added;
}

void CPeriodMergeAhead::mfn_v_Join(bool merge) {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        if (!merge) m_bFailed = true;
    }
    m_cv.notify_one();
    m_thread.join();
}

std::unique_ptr<CPeriodMergeAhead::CResult> CPeriodMergeAhead::mfn_p_Take() {
    mfn_v_Join(true);
    std::unique_ptr<CResult> result = std::move(m_pResult);
    if (m_bFailed || !result || result->days.empty()) return nullptr;
    return result;
}

void CPeriodMergeAhead::mfn_v_Drop() {
    mfn_v_Join(false);
    m_pResult.reset();
}
