// Copyright (c) Kurmo Rivex developers.
//
// The per-record flow of CLogFileAnalyzer: the day of each record (the day
// switch, the days open at once, the checkpoint at a change of day), the
// time window, the visits the last run left open and the day's unique
// visitors. The counting itself is the CRecordCounter's (RecordCounter.h);
// the driver is in LogFileAnalyzer.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "analysis/LogFileAnalyzer.h"
#include "analysis/LogFileManager.h"
#include "analysis/RecordStream.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/KException.h"
#include "statdb/KField.h"

namespace {

constexpr uint32_t kSecondsPerDay = 86400;

// Whole days from the day index a to the day index b.
int64_t fn_i64_DaysBetween(int32_t a, int32_t b) {
    const auto start = [](int32_t day) {
        return CKTime(day / 10000, day / 100 % 100, day % 100, 0, 0, 0).GetTime();
    };
    return (start(b) - start(a)) / kSecondsPerDay;
}

}  // namespace

CLogFileAnalyzer::CLogFileAnalyzer() = default;
CLogFileAnalyzer::~CLogFileAnalyzer() = default;

// ---- Per-record flow

bool CLogFileAnalyzer::mfn_b_ProcessRecord(CKField* record) {
    try {
        return mfn_b_CountRecord(record);
    } catch (const CKFatalException&) {
        throw;  // the database cannot take the run: it ends
    } catch (...) {
        KLOG_CAUGHT_KEXCEPTION();
    }
    return false;
}

bool CLogFileAnalyzer::mfn_b_CountRecord(CKField* record) {
    m_i64RecordTime = record->mfn_i64_GetRecordTime();
    // The day index changes with the day number (as CKTime counts days).
    const uint32_t dayNumber = static_cast<uint32_t>(static_cast<uint64_t>(m_i64RecordTime)) / kSecondsPerDay;
    if (dayNumber != m_uCachedDayNumber || m_iCachedDayIdx == 0) {
        m_uCachedDayNumber = dayNumber;
        m_iCachedDayIdx = CKTime(m_i64RecordTime).mfn_id_GetDayIdx();
    }
    const int32_t dayIdx = m_iCachedDayIdx;
    if (!m_pCurDay) {
        m_i64RecordsSinceFlush = 0;
        m_xCounter.mfn_v_ForgetDayPhraseVisitors();
        // A run stopped at the start of this day left the phrases of the
        // visits it carried into it.
        m_xCounter.mfn_v_SetCarriedPhrases(m_xStatManager.mfn_x_TakeCarriedDayState(dayIdx));
        if (!mfn_b_ContinueOpenVisits(dayIdx)) {
            mfn_v_SetCurDay(m_xStatManager.mfn_p_SetCurDay(dayIdx), dayIdx);
            m_mapOpenDays.try_emplace(dayIdx, true);
            m_xCounter.mfn_v_RelinkCarriedVisitors();
            // No change of day opened it: its start is noted here (a day
            // new to the database begins at the run's first record).
            mfn_v_NoteDayStartHere(dayIdx);
        } else if (dayIdx != m_iCurDayIdx) {
            mfn_v_ChangeDay(dayIdx);
        }
    } else if (dayIdx != m_iCurDayIdx) {
        mfn_v_ChangeDay(dayIdx);
    }
    if (m_pCurDay->hourly.empty()) {
        m_pCurDay->mfn_v_Init(*m_pProject, *m_pProfile);
        m_xCounter.mfn_v_NewMapGeneration();
    }
    if (m_pOption->m_xAnalyzeOption.m_bConvertFileNameToLowCase) {
        for (int32_t type : {emLFFTFileName, emLFFTRemoteUserName})
            if (char* text = record->mfn_psz_GetText(type))
                for (; *text; ++text)
                    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
    }
    if (m_pProfile->m_xTimeRange.m_iMode != 0 && m_bTimeWindowSet &&
        (m_i64RecordTime < m_i64MinTime || m_i64RecordTime > m_i64MaxTime))
        return true;
    m_xCounter.mfn_v_Count(record, m_i64RecordTime, m_mapOpenDays.size() > 1);
    return true;
}

bool CLogFileAnalyzer::mfn_b_ContinueOpenVisits(int32_t dayIdx) {
    if (m_bOpenVisitsTaken) return false;
    m_bOpenVisitsTaken = true;
    COpenVisitState open;
    if (!m_xStatManager.mfn_b_TakeOpenVisits(open)) return false;
    // A pending visit of the visitor filter is decided when its run ends;
    // logs that start before the day the last run ended in keep its close.
    if (m_pProfile->m_pVisitorFilter || dayIdx < open.dayIdx) return false;
    if (dayIdx != open.dayIdx && open.visits.empty()) return false;
    mfn_v_SetCurDay(m_xStatManager.mfn_p_ReopenDay(open.dayIdx), open.dayIdx);
    m_mapOpenDays.try_emplace(open.dayIdx, true);
    m_xCounter.mfn_v_ContinueOpenVisits(open, std::max(m_pOption->m_xAnalyzeOption.m_iMaxPathDepth, 0));
    return true;
}

void CLogFileAnalyzer::mfn_v_ChangeDay(int32_t dayIdx) {
    if (m_mapOpenDays.size() <= 1) {
        // A step back into one of the last days: the records jump between
        // days, which then stay open instead of being saved and reloaded at
        // every jump. Otherwise one day is open, as the log is sorted.
        if (dayIdx < m_iCurDayIdx && fn_i64_DaysBetween(dayIdx, m_iCurDayIdx) < kOpenDays) {
            m_bOlderDayUsed = true;
            mfn_v_ActivateDay(dayIdx);
        } else {
            mfn_v_SwitchDay(dayIdx);
        }
        return;
    }
    const int32_t newest = m_mapOpenDays.rbegin()->first;
    if (dayIdx > newest) {
        if (!m_bOlderDayUsed) {
            // The records have left the older days: one open day again.
            mfn_v_CloseOpenDays(false);
            mfn_v_SwitchDay(dayIdx);
            return;
        }
        m_bOlderDayUsed = false;
        // The visits open in the day before go on in the new day (the
        // statistics manager carries them over as the day opens).
        m_xCounter.mfn_v_StashPhrasesOfDay(fn_i_DayIdxAfter(dayIdx, -1));
        mfn_v_ActivateDay(dayIdx);
        m_xCounter.mfn_v_RelinkCarriedVisitors();
        for (const auto& [day, unused] : std::map<int32_t, bool>(m_mapOpenDays))
            if (fn_i64_DaysBetween(day, dayIdx) >= kOpenDays) mfn_v_CloseOpenDay(day);
        return;
    }
    if (dayIdx != newest) m_bOlderDayUsed = true;
    mfn_v_ActivateDay(dayIdx);
    while (static_cast<int32_t>(m_mapOpenDays.size()) > kOpenDays) {
        const int32_t oldest = m_mapOpenDays.begin()->first != dayIdx ? m_mapOpenDays.begin()->first
                                                                       : std::next(m_mapOpenDays.begin())->first;
        mfn_v_CloseOpenDay(oldest);
    }
}

void CLogFileAnalyzer::mfn_v_ActivateDay(int32_t dayIdx) {
    m_pCurDay = m_xStatManager.mfn_p_ParkCurDay(dayIdx, m_i64RecordTime);
    m_iCurDayIdx = dayIdx;
    m_xCounter.mfn_v_ActivateDay(m_pCurDay, dayIdx);
    m_mapOpenDays.try_emplace(dayIdx, true);
}

void CLogFileAnalyzer::mfn_v_CloseOpenDay(int32_t dayIdx) {
    const int32_t back = m_iCurDayIdx;
    // A sorted log would have closed the day at the first record after it.
    int64_t closeTime = m_i64RecordTime;
    for (auto it = m_mapOpenDays.upper_bound(dayIdx); it != m_mapOpenDays.end(); ++it) {
        const CExDayStatData* day =
            it->first == m_iCurDayIdx ? m_pCurDay : m_xStatManager.mfn_p_GetParkedDay(it->first);
        if (day && day->hasTimes) closeTime = std::min(closeTime, day->firstTime.GetTime());
    }
    mfn_v_ActivateDay(dayIdx);
    if (m_pCurDay->hasTimes) {
        m_xCounter.mfn_v_ApplyVisitorFilter(true);
        mfn_v_TakeDayUniqueVisitors(back);
    }
    m_xCounter.mfn_v_StashVisitPhrases();
    m_xStatManager.mfn_v_CloseCurDay(CKTime(closeTime));
    m_mapOpenDays.erase(dayIdx);
    mfn_v_SetCurDay(nullptr, 0);
    const int32_t next = fn_i_DayIdxAfter(dayIdx, 1);
    if (m_xStatManager.mfn_b_IsDayParked(next)) {
        mfn_v_ActivateDay(next);
        m_xCounter.mfn_v_RelinkCarriedVisitors();
    }
    m_xCounter.mfn_v_ClearCarriedPhrases();
    if (back != dayIdx && back != m_iCurDayIdx) mfn_v_ActivateDay(back);
}

void CLogFileAnalyzer::mfn_v_CloseOpenDays(bool all) {
    const int32_t current = m_iCurDayIdx;
    for (const auto& [day, unused] : std::map<int32_t, bool>(m_mapOpenDays))
        if (all || day != current) mfn_v_CloseOpenDay(day);
}

void CLogFileAnalyzer::mfn_v_TakeDayUniqueVisitors(int32_t nextDayIdx) {
    if (m_pProfile->m_bUniqueVisitorStat) return;
    CUniqueVisitorMap& unique = m_xStatManager.mfn_x_GetUniqueIPSet();
    // The set may belong to another open day.
    if (unique.IsEmpty() || m_xStatManager.mfn_i_GetUniqueIPDay() != m_iCurDayIdx) {
        m_pCurDay->totals.counters[DAYSTAT_UNIQUEVISITORS] = m_pCurDay->clientAddresses.GetCount();
        return;
    }
    mfn_v_AddDayUniqueIPs();
    m_pCurDay->totals.counters[DAYSTAT_UNIQUEVISITORS] = unique.GetCount();
    if (nextDayIdx < m_iCurDayIdx && m_pCurDay->lastTime.GetTime() > mfn_i64_Now() - 48 * 3600 &&
        m_xStatManager.mfn_i_GetUniqueIPDay() >= m_xStatManager.mfn_i_GetStoredUniqueIPDay())
        m_xStatManager.mfn_b_SaveUniqueIPData();
    unique.RemoveAll();
}

void CLogFileAnalyzer::mfn_v_SwitchDay(int32_t dayIdx) {
    m_xCounter.mfn_v_ApplyVisitorFilter(true);
    mfn_v_TakeDayUniqueVisitors(dayIdx);
    m_i64RecordsSinceFlush = 0;
    m_xCounter.mfn_v_StashVisitPhrases();
    mfn_v_SetCurDay(m_xStatManager.mfn_p_SetCurDay(dayIdx), dayIdx);
    m_mapOpenDays.clear();
    m_mapOpenDays.emplace(dayIdx, true);
    mfn_v_SetDayCheckpoint(dayIdx);
    m_xCounter.mfn_v_RelinkCarriedVisitors();
}

void CLogFileAnalyzer::mfn_v_SetDayCheckpoint(int32_t dayIdx) {
    if (!m_pRecords) return;
    // The record that opened the day is not counted yet.
    const kvector<CReadCheckpoint>* beforeRecord = m_pRecords->mfn_p_Checkpoints();
    if (!beforeRecord) {
        // Lines put back in order across midnight: no read position leaves
        // out exactly the records counted. The earlier checkpoint stays,
        // whole.
        fn_v_LogDebugMsg("no read position at the change of day to %d: the lines around midnight interleave", dayIdx);
        return;
    }
    m_vReadCheckpoints = *beforeRecord;
    mfn_v_NoteDayStartHere(dayIdx);
    CCarriedDayState carried;
    carried.dayIdx = dayIdx;
    m_xCounter.mfn_v_GetCarriedPhrases(carried);
    m_xStatManager.mfn_v_SetCheckpoint(carried);
    m_iCheckpointDay = dayIdx;
    m_i64CheckpointRecords = m_i64TotalRecords;
}

void CLogFileAnalyzer::mfn_v_NoteDayStartHere(int32_t dayIdx) {
    if (m_pRecount || !m_pRecords || !m_pRecords->mfn_p_Checkpoints()) return;
    if (!m_xStatManager.mfn_b_WantsDayStart(dayIdx)) return;
    kvector<CLogFileReadState> scratch;
    mfn_v_NoteDayStart(dayIdx, m_pRecords->mfn_r_ReadStates(scratch));
}

void CLogFileAnalyzer::mfn_v_AddDayUniqueIPs() {
    if (!m_pCurDay) return;
    CUniqueVisitorMap& unique = m_xStatManager.mfn_x_GetUniqueIPSet();
    if (m_iCurDayIdx != m_xStatManager.mfn_i_GetUniqueIPDay()) unique.RemoveAll();
    m_xStatManager.mfn_v_SetUniqueIPDay(m_iCurDayIdx);
    for (POSITION pos = m_pCurDay->clientAddresses.GetStartPosition(); pos;) {
        CWebBaseStatMap::CAssoc* node = nullptr;
        m_pCurDay->clientAddresses.GetNextAssoc(pos, node);
        if (node) unique[node->key.mfn_s_View()] = 1;
    }
}
