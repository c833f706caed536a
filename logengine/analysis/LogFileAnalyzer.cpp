// Copyright (c) Kurmo Rivex developers.
//
// The driver of CLogFileAnalyzer: set-up of a run, the record loop with
// progress, cancel and the memory flush, the end steps and the time window.
// The day of each record is decided in LogFileAnalyzerRecord.cpp, the
// record counted by the CRecordCounter (RecordCounter.h).
//

#include "analysis/LogFileAnalyzer.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <ctime>

#include "analysis/LogFileManager.h"
#include "analysis/RecordStream.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/CaughtException.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/KException.h"
#include "foundation/Progress.h"
#include "foundation/WorkerThreads.h"
#include "statdb/KField.h"

namespace {

// Progress, the stop and the memory flush are looked at every so many
// records: where the record stream keeps the read positions.
constexpr int64_t kProgressStep = CRecordStream::kCheckpointStep;
constexpr int64_t kMinRecordsBeforeFlush = 500000;

}  // namespace

int64_t CLogFileAnalyzer::mfn_i64_Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return 0;
    const int64_t t = fn_i64_MakeTime(local);
    return t < 0 ? 0 : t;
}

int CLogFileAnalyzer::mfn_i_Analyze(CProjectData& project, CProfileData& profile, CProgressCallbackData& progress) {
    CEventLogIndentScope indent;
    CHTTPLogFileManager manager;
    // Database mode 1 starts from an empty database; the old one goes only
    // when the run commits.
    m_xStatManager.mfn_v_SetLockWait(m_iLockWaitSeconds, [&progress] { return progress.mfn_b_IsStopped(); });
    m_xStatManager.mfn_v_SetFolderOverride(m_pRecount ? m_pRecount->folder : std::string());
    m_xStatManager.mfn_v_Init(project, profile, !m_pRecount && profile.m_xDatabase.m_iMode == 1);
    // A local path that matches nothing throws out of the readers' set-up:
    // the manager did not start either way.
    try {
        if (!manager.mfn_b_Init(project.m_xLogFileCfg, progress)) return -1;
    } catch (const CKException&) {
        KLOG_CAUGHT("");
        return -1;
    }
    if (m_pRecount) {
        manager.mfn_v_SetLogFileReadStates(m_pRecount->states);
        manager.mfn_v_ReadOnlyStoredItems();
        if (!manager.mfn_b_HoldsStoredItems(m_pRecount->refusal, m_pRecount->files)) return -1;
    } else {
        manager.mfn_v_SetLogFileReadStates(m_xStatManager.mfn_x_GetReadStates());
    }

    m_pProject = &project;
    m_pProfile = &profile;
    m_iFlushCount = 0;
    m_iInputErrorCount = 0;
    m_bOpenVisitsTaken = false;
    if (m_pRecount) {
        // The window of the run it serves, which may depend on all its logs.
        m_i64MinTime = m_pRecount->minTime;
        m_i64MaxTime = m_pRecount->maxTime;
        m_bTimeWindowSet = m_pRecount->timeWindowSet;
    } else {
        mfn_v_RefreshLimitTime(manager, progress);
        if (profile.m_xDatabase.m_iMode != 1) mfn_v_RecountDamagedDays(progress);
        if (progress.mfn_b_IsStopped()) {
            m_xStatManager.mfn_v_Rollback();
            return 0;
        }
    }
    manager.mfn_v_SetPerformanceCounter(m_pPerformanceCounter);
    manager.mfn_v_MarkAnalysisStart();
    // What only counting needs (the IP table, the keyword trees, the
    // counter) is set up beside the first reads when there may be something
    // to count, else at the first record: a rerun with nothing new sets up
    // none of it.
    const bool mayCount = manager.mfn_b_MayHaveNewLines();
    if (mayCount) fn_p_GetLogDataManager()->mfn_v_StartPendingIPInfoLoad();
    // With worker threads the logs are read and tokenized beside the counting;
    // the reading starts now, beside the rest of the set-up.
    CRecordStream records(manager, fn_i_GetWorkerThreadCount() > 1);
    records.mfn_v_Start();
    m_pRecords = &records;
    struct CRecordsGone {
        CRecordStream*& pointer;
        ~CRecordsGone() { pointer = nullptr; }
    } recordsGone{m_pRecords};

    CLogDataManager& root = *fn_p_GetLogDataManager();
    m_pOption = &root.m_xOption;
    root.m_xOption.mfn_v_FindImageSearchEngine();
    fn_v_InitFilterTempData(&profile, &project, root.m_xOption);
    mfn_v_InitTrackingFileTmpData();
    bool counterStarted = false;
    const auto startCounter = [&] {
        // Rebuilds the search-engine and agent tables when their lists changed.
        root.m_xKeywordTable.mfn_b_Refresh(root.m_xOption);
        if (!root.m_xKeywordTable.mfn_b_IsAgentTableBuilt())
            root.m_xKeywordTable.mfn_v_BuildAgentSearchTree(root.m_xOption);
        m_xCounter.mfn_v_Start(project, profile, root.m_xOption, m_xStatManager);
        counterStarted = true;
    };
    if (mayCount) startCounter();
    mfn_v_SetCurDay(nullptr, 0);

    CStatDataManager::CAnalyzingGuard analyzing(m_xStatManager);
    m_i64TotalRecords = 0;
    m_i64RecordsSinceFlush = 0;
    m_iCheckpointDay = 0;
    m_i64CheckpointRecords = 0;
    m_mapOpenDays.clear();

    // A day counted again takes only its own records.
    int64_t recountFrom = 0, recountTo = 0;
    if (m_pRecount) {
        const int32_t day = m_pRecount->dayIdx;
        recountFrom = CKTime(day / 10000, day / 100 % 100, day % 100, 0, 0, 0).GetTime();
        const int32_t next = CKTime(recountFrom + 86400 + 7200).mfn_id_GetDayIdx();
        recountTo = CKTime(next / 10000, next / 100 % 100, next % 100, 0, 0, 0).GetTime();
    }
    bool stopped = false;
    for (int64_t handed = 0;; ++handed) {
        // The stop is tested before the next record is taken, so that the
        // saved read state does not pass over a record that was not counted.
        const bool progressPoint = handed % kProgressStep == 0;
        if (progressPoint) {
            mfn_v_ShowProgress(records, progress);
            if ((stopped = progress.mfn_b_IsStopped())) break;
        }
        CKField* record = records.mfn_p_Next();
        if (!record) break;
        if (m_pRecount && (record->mfn_i64_GetRecordTime() < recountFrom || record->mfn_i64_GetRecordTime() >= recountTo))
            continue;
        if (progressPoint && CFixedStrMapAllocator::allocBytes() > static_cast<int64_t>(*fn_p_GetTotalPhysMemory() / 4) &&
            m_i64RecordsSinceFlush >= kMinRecordsBeforeFlush)
            mfn_v_FlushMemory(records, *record);
        // What counting needs, when the run left it until needed, before the
        // first record: a damaged IP table ends the run here, not in a
        // record's count.
        if (m_i64TotalRecords == 0) {
            if (!counterStarted) startCounter();
            root.mfn_b_LoadPendingIPInfoData(progress);
        }
        mfn_b_ProcessRecord(record);
        ++m_i64TotalRecords;
        ++m_i64RecordsSinceFlush;
        m_xStatManager.mfn_v_SetTotalRecordCount(m_i64TotalRecords);
    }
    records.mfn_v_Finish();
    if (stopped) {
        // Back to the start of the day being read: the next run reads that
        // day again and goes on exactly as this run would have. Without a
        // change of day in this run, nothing of it is kept.
        progress.mfn_v_SetPos(records.mfn_i64_AnalyzePos());
        if (m_xStatManager.mfn_b_HasCheckpoint()) {
            kvector<CLogFileReadState> states;
            manager.mfn_v_GetReadStatesAt(m_vReadCheckpoints, states);
            m_xStatManager.mfn_v_RestoreCheckpoint(states);
            m_xStatManager.mfn_v_Commit(false);
            m_i64TotalRecords = m_i64CheckpointRecords;
            fn_v_LogEventMsg("The analysis was stopped: it keeps the %lld records before %04d-%02d-%02d; the next run "
                             "reads on from there",
                             static_cast<long long>(m_i64TotalRecords), m_iCheckpointDay / 10000,
                             m_iCheckpointDay / 100 % 100, m_iCheckpointDay % 100);
        } else {
            m_xStatManager.mfn_v_Rollback();
            m_i64TotalRecords = 0;
            fn_v_LogEventMsg("The analysis was stopped in the first day it read: it keeps nothing; the next run reads "
                             "that day again");
        }
        return 0;
    }
    if (m_fnOnRecordsCounted && m_i64TotalRecords > 0 && !m_pRecount) m_fnOnRecordsCounted();
    m_iInputErrorCount = manager.mfn_i_ReportInput();
    mfn_v_EndSteps(manager, progress);
    m_xStatManager.mfn_v_Commit(false);
    return 0;
}

void CLogFileAnalyzer::mfn_v_ShowProgress(CRecordStream& records, CProgressCallbackData& progress) {
    progress.mfn_v_SetMessage(fn_s_Format("Analyzing %s\n%lld lines",
                                          (m_pProject->m_xSiteInfo.m_sName + " - " + m_pProfile->m_sName).c_str(),
                                          static_cast<long long>(m_i64TotalRecords)));
    const int64_t total = records.mfn_i64_TotalLength();
    const int64_t read = records.mfn_i64_AnalyzePos();
    progress.mfn_v_SetRange(0, total);
    progress.mfn_v_SetPos(read);
    m_xStatManager.mfn_v_SetReadShare(read, total);
}

void CLogFileAnalyzer::mfn_v_FlushMemory(CRecordStream& records, const CKField& next) {
    // The read states saved with the flushed data stand before next, which
    // is counted after the flush.
    if (!records.mfn_p_Checkpoints()) return;
    kvector<CLogFileReadState> scratch;
    if (m_mapOpenDays.size() > 1) {
        // Days open at once hold the arena together: all are closed, and
        // the next record opens its day again.
        ++m_iFlushCount;
        mfn_v_CloseOpenDays(true);
        m_mapOpenDays.clear();
        m_i64RecordsSinceFlush = 0;
        m_xStatManager.mfn_x_GetReadStates() = records.mfn_r_ReadStates(scratch);
        m_xStatManager.mfn_b_SaveInfoData();
        return;
    }
    // A record of another day is about to switch the day, which saves and
    // releases it anyway; flushing first would close the day behind the
    // per-record flow's back.
    if (CKTime(next.mfn_i64_GetRecordTime()).mfn_id_GetDayIdx() != m_iCurDayIdx) return;
    ++m_iFlushCount;
    m_xCounter.mfn_v_ApplyVisitorFilter(false);
    if (!m_pProfile->m_bUniqueVisitorStat) mfn_v_AddDayUniqueIPs();
    // The open visits go to "live.dat" and come back into the emptied day.
    m_xCounter.mfn_v_StashVisitPhrases();
    m_xStatManager.mfn_b_EndAnalyze(CKTime(next.mfn_i64_GetRecordTime()), false);
    m_xCounter.mfn_v_NewMapGeneration();
    m_xCounter.mfn_v_RelinkCarriedVisitors();
    m_i64RecordsSinceFlush = 0;
    m_xStatManager.mfn_x_GetReadStates() = records.mfn_r_ReadStates(scratch);
    m_xStatManager.mfn_b_SaveInfoData();
}

void CLogFileAnalyzer::mfn_v_EndSteps(CLogFileManager& manager, CProgressCallbackData& progress) {
    progress.mfn_v_SetPos(manager.mfn_i64_GetAnalyzePos());
    mfn_v_CloseOpenDays(false);
    const bool dayHasRecords = m_pCurDay && m_pCurDay->hasTimes;
    if (dayHasRecords) {
        m_xCounter.mfn_v_ApplyVisitorFilter(true);
        if (!m_pProfile->m_bUniqueVisitorStat) {
            mfn_v_AddDayUniqueIPs();
            m_pCurDay->totals.counters[DAYSTAT_UNIQUEVISITORS] = m_xStatManager.mfn_x_GetUniqueIPSet().GetCount();
            m_xStatManager.mfn_b_SaveUniqueIPData();
        }
    }
    if (m_i64TotalRecords > 0) {
        // The visits still open go on in the next run (a pending visit of
        // the visitor filter was decided above).
        if (dayHasRecords) m_xStatManager.mfn_b_EndAnalyze(m_pCurDay->lastTime, true, !m_pProfile->m_pVisitorFilter);
        m_xCounter.mfn_v_NewMapGeneration();
        manager.mfn_v_GetLogFileReadStates(m_xStatManager.mfn_x_GetReadStates());
        m_xStatManager.mfn_b_SaveInfoData();
    }
}

void CLogFileAnalyzer::mfn_v_RefreshLimitTime(CLogFileManager& manager, CProgressCallbackData& progress) {
    const int32_t mode = m_pProfile->m_xTimeRange.m_iMode;
    int64_t reference = 0;
    if ((mode >= 18 && mode <= 27) || mode == 38 || mode == 39) {
        manager.mfn_v_Rewind();
        int64_t count = 0;
        while (CKField* record = manager.mfn_p_GetNextRecord()) {
            if (count++ % kProgressStep == 0) {
                progress.mfn_v_SetMessage("Reading data");
                progress.mfn_v_SetRange(0, manager.mfn_i64_GetTotalLength());
                progress.mfn_v_SetPos(manager.mfn_i64_GetAnalyzePos());
                if (progress.mfn_b_IsStopped()) break;
            }
            reference = std::max(reference, record->mfn_i64_GetRecordTime());
        }
        manager.mfn_v_Rewind();
    } else if ((mode >= 28 && mode <= 37) || mode == 40 || mode == 41) {
        manager.mfn_v_Rewind();
        CKField* first = manager.mfn_p_GetNextRecord();
        if (first) reference = first->mfn_i64_GetRecordTime();
        manager.mfn_v_Rewind();
        if (!first) {
            KLOG_ERROR("failed in reading log data");
            return;
        }
    } else {
        reference = mfn_i64_Now();
    }
    m_pProfile->m_xTimeRange.mfn_v_GetTimeRange(reference, m_i64MinTime, m_i64MaxTime);
    m_bTimeWindowSet = true;
}

void CLogFileAnalyzer::mfn_v_InitTrackingFileTmpData() {
    if (!m_pProfile) {
        KLOG_ERROR("invalid profile");
        return;
    }
    for (CTrackedFileItem& item : m_pProfile->m_vTrackFiles) {
        item.m_xFileName.mfn_v_CheckWildcard();
        item.m_xParam.mfn_v_CheckWildcard();
    }
}

