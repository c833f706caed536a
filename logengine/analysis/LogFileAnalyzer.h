// Copyright (c) Kurmo Rivex developers.
//
// CLogFileAnalyzer: analyses the logs of one profile of one project into the
// profile's statistics database. The driver (LogFileAnalyzer.cpp) pulls the
// records of every log source in time order from the log file manager and
// has each one counted into the statistics of its day (the day of a record,
// the day switch and the days open at once are in LogFileAnalyzerRecord.cpp;
// the counting itself is a CRecordCounter's, RecordCounter.h).
// Visits still open at a memory flush go on after it (through "live.dat"),
// so a flush changes no visit, bounce or referrer count; those still open
// when a run ends go on in the next run (through "visits.dat",
// statdb/OpenVisits.h). The statistics live in the CStatDataManager the
// analyzer owns; the caller sees them through the database files.
//
// Thread-safety: none. One analysis per process at a time (the string
// arena is global and unlocked); the counting runs on the caller's thread,
// the logs may be read ahead on a thread of the record stream
// (RecordStream.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "analysis/LogFileReader.h"
#include "analysis/RecordCounter.h"
#include "foundation/KContainers.h"
#include "statdb/ExDayStatData.h"
#include "statdb/StatDataManager.h"

class CKField;
class CLogFileManager;
class CPerformanceCounter;
class CRecordStream;
class CProfileData;
class CProgressCallbackData;
class CProjectData;
class CWebLogOption;

class CLogFileAnalyzer {
public:
    CLogFileAnalyzer();
    virtual ~CLogFileAnalyzer();
    CLogFileAnalyzer(const CLogFileAnalyzer&) = delete;
    CLogFileAnalyzer& operator=(const CLogFileAnalyzer&) = delete;

    // Not owned; handed to the log file manager. May stay null.
    void mfn_v_SetPerformanceCounter(CPerformanceCounter* counter) { m_pPerformanceCounter = counter; }

    // How long the run waits for another run of the same profile to let its
    // database go (0, the default: it is refused at once).
    void mfn_v_SetLockWait(int32_t seconds) { m_iLockWaitSeconds = seconds; }

    // Called on the analysis thread when a run's reading ends, not stopped,
    // with records counted (before the run's last save and commit): what
    // the report of those records needs may start beside them.
    void mfn_v_SetOnRecordsCounted(std::function<void()> onCounted) { m_fnOnRecordsCounted = std::move(onCounted); }

    // Analyses the profile's logs (project and profile must outlive the
    // call) and commits what it counted with the logs' read positions, as
    // one transaction (statdb/StatTransaction.h). 0 when the run reached
    // its end or was cancelled through progress (a cancelled run commits
    // what it counted up to the start of the day it was reading, with the
    // positions of that moment, so that the next run goes on as this one
    // would have; nothing without a change of day); -1 when the log file
    // manager failed to start
    // (nothing changed, also with database mode 1, which otherwise starts
    // from an empty database). CKFatalException passes (a file that cannot
    // be written, the database held by another run, a damaged "main.dat"):
    // nothing of the run is committed.
    int mfn_i_Analyze(CProjectData& project, CProfileData& profile, CProgressCallbackData& progress);

    // Before its records, a run counts again each day whose file was moved
    // aside as damaged when where the day began in the logs is known
    // ("starts.dat") and those logs still hold it (found by their first
    // bytes, as the read states find them): a second analyzer reads them
    // from the day's start up to where this database's reading stands,
    // counts only that day's records into a scratch database, and the day
    // file it writes replaces the day's (CStatDataManager::mfn_v_ReplaceDay),
    // committed with the rest of the run. Each day counted again, or not
    // and why, is said in the event log and on standard error. Not with
    // database mode 1 (the run counts everything anew).
    void mfn_v_RecountDamagedDays(CProgressCallbackData& progress);

    // Counts one record into its day. True when handled (counted, or passed
    // over by the time window or the hit filter); false when an exception
    // was caught and logged (counts made before it stay).
    // REQUIRES: inside mfn_i_Analyze (set-up done).
    bool mfn_b_ProcessRecord(CKField* record);

    // The statistics of the run (valid until the analyzer is destroyed).
    CStatDataManager& mfn_x_GetStatDataManager() { return m_xStatManager; }
    // Records handed to mfn_b_ProcessRecord in the last run; after a
    // cancel, those of them the database kept.
    int64_t mfn_i64_GetTotalRecords() const { return m_i64TotalRecords; }
    // Memory flushes made in the last run.
    int32_t mfn_i_GetFlushCount() const { return m_iFlushCount; }
    // Input errors of the last run that reached its end: damaged compressed
    // logs, and logs with lines of which none could be counted (see
    // CLogFileManager::mfn_i_ReportInput). The run counted what it could.
    int32_t mfn_i_GetInputErrorCount() const { return m_iInputErrorCount; }

private:
    // What an analyzer that counts one day again is given and gives back.
    struct CRecount {
        int32_t dayIdx = 0;
        kvector<CLogFileReadState> states;  // where to begin and stop in each log
        std::string folder;                 // the scratch database
        int64_t minTime = 0, maxTime = 0;   // the profile's time window of the run
        bool timeWindowSet = false;
        std::string refusal;                // why the logs cannot give the day
        kvector<std::string> files;         // the logs read
    };
    // Counts day dayIdx again from the logs as start says they held it;
    // true when it replaced the day, else why.
    bool mfn_b_RecountDay(int32_t dayIdx, const CDayStart& start, CProgressCallbackData& progress, std::string& why);
    // Notes where day dayIdx began: the readers' positions at the day's
    // checkpoint, from their read states there.
    void mfn_v_NoteDayStart(int32_t dayIdx, const kvector<CLogFileReadState>& states);

    // ---- Driver (LogFileAnalyzer.cpp)
    // Now as local seconds (0 when the clock cannot be read).
    static int64_t mfn_i64_Now();
    void mfn_v_RefreshLimitTime(CLogFileManager& manager, CProgressCallbackData& progress);
    void mfn_v_ShowProgress(CRecordStream& records, CProgressCallbackData& progress);
    void mfn_v_FlushMemory(CRecordStream& records, const CKField& next);
    void mfn_v_EndSteps(CLogFileManager& manager, CProgressCallbackData& progress);
    void mfn_v_InitTrackingFileTmpData();

    // ---- Per-record flow (LogFileAnalyzerRecord.cpp)
    // At the run's first record (of day dayIdx): the visits the last run
    // left open ("visits.dat") go on in their day, opened again as the
    // current day. False when there are none to continue (nothing opened).
    bool mfn_b_ContinueOpenVisits(int32_t dayIdx);
    bool mfn_b_CountRecord(CKField* record);
    // Makes day (dayIdx) the current one, for the analyzer and the counter.
    void mfn_v_SetCurDay(CExDayStatData* day, int32_t dayIdx) {
        m_pCurDay = day;
        m_iCurDayIdx = dayIdx;
        m_xCounter.mfn_v_SetDay(day, dayIdx);
    }
    // A record of another day than the current one. In a sorted log one day
    // is open: the finished day is saved as the next opens (mfn_v_SwitchDay).
    // When the records step back into one of the last kOpenDays days (lines
    // of several servers in one file), the days stay open in memory instead
    // of being saved and reloaded at every jump, up to kOpenDays of them; a
    // day is closed (saved) when it falls kOpenDays days behind the newest.
    // When a newer day opens and no record went to an older one since the
    // newest opened, the older days are closed: one open day again.
    void mfn_v_ChangeDay(int32_t dayIdx);
    void mfn_v_SwitchDay(int32_t dayIdx);
    // The statistics manager's checkpoint at the start of day dayIdx, which
    // the current record opened (see CStatDataManager::mfn_v_SetCheckpoint).
    // Taken only when one day is open, so that every earlier day is saved.
    void mfn_v_SetDayCheckpoint(int32_t dayIdx);
    // Notes where day dayIdx, which the current record opened, began (the
    // readers' positions before that record) when the day is new to the
    // database and the record stream has those positions; not while a day
    // is counted again.
    void mfn_v_NoteDayStartHere(int32_t dayIdx);
    // Takes the day's unique-visitor count before it is closed; nextDayIdx
    // is the day the records move to.
    void mfn_v_TakeDayUniqueVisitors(int32_t nextDayIdx);
    // Makes the open day dayIdx current (opened when it is not), keeping
    // the current one open.
    void mfn_v_ActivateDay(int32_t dayIdx);
    // Closes the open day dayIdx as the change of day into the next day
    // after it would have (its open visits carried over); the current day
    // stays current.
    void mfn_v_CloseOpenDay(int32_t dayIdx);
    // Closes the open days, oldest first: all, or all but the current one.
    void mfn_v_CloseOpenDays(bool all);
    void mfn_v_AddDayUniqueIPs();

    // clang-format off
    CStatDataManager m_xStatManager;
    CRecount* m_pRecount = nullptr;                        // set while counting a day again
    CPerformanceCounter* m_pPerformanceCounter = nullptr;  // not owned
    int32_t m_iLockWaitSeconds = 0;
    std::function<void()> m_fnOnRecordsCounted;
    CProjectData* m_pProject = nullptr;                    // kept for the run, not owned
    CProfileData* m_pProfile = nullptr;
    CWebLogOption* m_pOption = nullptr;                    // the data root's options
    CExDayStatData* m_pCurDay = nullptr;                   // owned by m_xStatManager
    int32_t m_iCurDayIdx = 0;
    uint32_t m_uCachedDayNumber = 0;                       // day number of m_iCachedDayIdx
    int32_t m_iCachedDayIdx = 0;                           // 0: nothing cached
    int64_t m_i64RecordTime = 0;
    int64_t m_i64MinTime = 0;
    int64_t m_i64MaxTime = 0;
    bool m_bTimeWindowSet = false;
    int64_t m_i64TotalRecords = 0;
    int64_t m_i64RecordsSinceFlush = 0;
    int32_t m_iFlushCount = 0;
    int32_t m_iInputErrorCount = 0;
    bool m_bOpenVisitsTaken = false;                       // "visits.dat" looked at in this run
    // The run's records (for the read states of a checkpoint); null outside
    // mfn_i_Analyze.
    CRecordStream* m_pRecords = nullptr;
    // The day, the records counted before it and the readers' positions at
    // the last checkpoint.
    int32_t m_iCheckpointDay = 0;
    int64_t m_i64CheckpointRecords = 0;
    kvector<CReadCheckpoint> m_vReadCheckpoints;
    // The open days (see mfn_v_ChangeDay), the current one among them.
    static constexpr int32_t kOpenDays = 3;
    std::map<int32_t, bool> m_mapOpenDays;
    bool m_bOlderDayUsed = false;  // a record went to an older day since the newest opened
    CRecordCounter m_xCounter;
    // clang-format on
};

// A project named name with one local log source (logPath, may hold
// wildcards), format detected, data folder dataDir + name + "/", and the
// default profile ("General Profile", its database below that folder).
// For the console driver and tests. REQUIRES: dataDir ends with "/".
std::unique_ptr<CProjectData> fn_p_MakeDefaultProject(const std::string& name, const std::string& logPath,
                                                      const std::string& dataDir);
