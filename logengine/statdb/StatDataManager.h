// Copyright (c) Kurmo Rivex developers.
//
// CStatDataManager: one profile's statistics database for one run. It keeps
// the database's summary ("main.dat": record time range, day-file index,
// the log readers' read states, report folders, unique-IP days), holds the
// day the analysis is filling and switches it when the records move to
// another day (saving the finished day merged with its file, carrying open
// visits into the directly following day through "live.dat"), keeps the
// unique client addresses of the open day ("ip.dat"), loads the day files
// of any report period into one CWebReportData (trimming it through
// "tmp.dat" when the string arena passes a third of physical memory or
// 192 MiB, whichever is less) and
// clears old data. The file forms are StatDataFiles.h's.
//
// Owners: the analyzer (for one analysis, then the report generator uses
// the same object) and the database settings page (to clear old data).
//
// The database changes in transactions (StatTransaction.h): mfn_v_Init
// locks the folder for the manager's lifetime and brings it back to its
// last committed state; everything written after it stays invisible to
// other runs (and to a run after a crash) until mfn_v_Commit; destruction
// drops what was not committed.
//
// Failures: a file that cannot be written, a folder held by another run and
// a damaged "main.dat" throw CKFatalException (the run must end; nothing of
// it is committed). Other damaged files are reported (KREPORT_SERIOUS, with
// the file and what it holds), moved aside as "<name>.damaged" and counted
// (mfn_i_GetDamageCount); the run goes on without them. Operations
// documented as throwing let CKException pass; the others log and return
// false.
//
// Thread-safety: none; everything runs on the owner's thread, and only one
// manager works at a time in a process (the string arena is global). With
// more than one worker thread (WorkerThreads.h), a day finished by a
// forward change of day is limited and written on a worker thread, in an
// arena of its own, while the next day is counted; every other operation
// waits for that save first and rethrows its failure.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KContainers.h"
#include "foundation/KTime.h"
#include "statdb/DayStatDataLimitSizeProcessor.h"
#include "statdb/OpenVisits.h"
#include "statdb/PeriodCachePreload.h"
#include "statdb/PeriodMergeAhead.h"
#include "statdb/StatDataFiles.h"
#include "statdb/StatTransaction.h"
#include "statdb/WebReportData.h"

class CKDamagedFileException;
class CProgressCallbackData;
class CProjectData;
class CProfileData;
class CTaskPool;

// What the period object holds.
// clang-format off
enum EStatPeriodKind : int32_t {
    STATPERIOD_NONE    = 0,
    STATPERIOD_DAY     = 1,  // also the open day of an analysis
    STATPERIOD_WEEK    = 2,
    STATPERIOD_MONTH   = 3,
    STATPERIOD_YEAR    = 4,
    STATPERIOD_ALL     = 5,  // the whole database
    STATPERIOD_PROFILE = 6,  // the profile's own report range
};
// clang-format on

class CStatDataManager {
public:
    CStatDataManager();
    ~CStatDataManager();
    CStatDataManager(const CStatDataManager&) = delete;
    CStatDataManager& operator=(const CStatDataManager&) = delete;

    // Sets the analysis-running flag for its lifetime; the analyzer holds
    // one around its record loop. mfn_v_ClearAnalyzingFlag ends it early.
    class CAnalyzingGuard {
    public:
        explicit CAnalyzingGuard(CStatDataManager& manager);
        ~CAnalyzingGuard() { mfn_v_ClearAnalyzingFlag(); }
        CAnalyzingGuard(const CAnalyzingGuard&) = delete;
        CAnalyzingGuard& operator=(const CAnalyzingGuard&) = delete;
        void mfn_v_ClearAnalyzingFlag();

    private:
        CStatDataManager* m_pManager;
    };

    // Keeps project and profile (they must outlive the manager's use),
    // zeroes the run's record count, makes the profile's database folder
    // (with parents), locks and recovers it, and loads "main.dat" and the
    // days whose reports are still to be written. With startEmpty the run
    // starts from an empty database (what the folder holds is removed by the
    // first commit). Throws CKFatalException (folder, lock, a damaged
    // "main.dat", or one moved aside before while day files remain).
    void mfn_v_Init(CProjectData& project, CProfileData& profile, bool startEmpty = false);
    // How mfn_v_Init waits for another run that holds the folder: up to
    // seconds (0, the default: one try), ending early when stopped answers
    // true.
    void mfn_v_SetLockWait(int32_t seconds, std::function<bool()> stopped);

    // Commits what was written since the last commit, as one change. With
    // reportsWritten (a report generation that was not stopped) the days
    // touched so far are reported and "touched.dat" goes; without, they are
    // kept in it for the next report (an analysis, a stopped report). Throws
    // CKFatalException.
    void mfn_v_Commit(bool reportsWritten);
    // Drops what was written since the last commit.
    void mfn_v_Rollback();
    // Drops what was not committed and lets the folder go (its lock); the
    // manager reads and writes nothing more until the next mfn_v_Init.
    void mfn_v_Release();
    // ---- Checkpoints: the state of an analysis at the start of a day, to
    // which a stopped run goes back, so that the next run goes on as if
    // there had been no stop (a stop in the middle of a day would end the
    // visits open at that moment).

    // Marks the state reached right after a change of day: what was written
    // so far, the summary, the touched days, and carried (the search
    // phrases of the visits carried into the day; the day's table sizes are
    // added here). Throws CKFatalException.
    void mfn_v_SetCheckpoint(const CCarriedDayState& carried);
    bool mfn_b_HasCheckpoint() const { return m_bCheckpoint; }
    // Brings the run back to its checkpoint and writes its summary, with
    // readStates (the logs' positions before the record that opened the
    // day), and the carried state, ready for mfn_v_Commit(false). The open
    // day and the unique-IP set are released. Throws CKFatalException.
    // REQUIRES: mfn_b_HasCheckpoint().
    void mfn_v_RestoreCheckpoint(const kvector<CLogFileReadState>& readStates);
    // What a stopped run left for the day dayIdx (empty for another day):
    // the carried phrases for the caller; the table sizes are given to the
    // day when it opens next. The file goes with the next commit. A damaged
    // file is reported and gives none.
    CCarriedDayState mfn_x_TakeCarriedDayState(int32_t dayIdx);

    // Damaged files found (reported and moved aside) since mfn_v_Init.
    int32_t mfn_i_GetDamageCount() const { return m_iDamageCount; }
    // The days of the profile's report range (mfn_v_GetDataTimeRange)
    // whose day file this run or an earlier one moved aside as damaged.
    std::vector<CDamagedDayFile> mfn_x_GetMissingDays();
    // The user gives the damaged days up: removes every damaged day file
    // of the folder, each with an event line and a problem notice naming
    // the day and what is lost. How many went.
    int32_t mfn_i_ForgetDamagedDays();
    // Damaged day files removed by mfn_i_ForgetDamagedDays since mfn_v_Init.
    int32_t mfn_i_GetForgottenDayCount() const { return m_iForgottenDays; }
    // ---- Where each day began in the logs ("starts.dat"), so that a day
    // whose file was damaged can be counted again from them.

    // Whether the start of day dayIdx is still to be noted: the day has no
    // start noted, no day file and no damaged one (a day whose first
    // records an earlier run counted has none of its own).
    bool mfn_b_WantsDayStart(int32_t dayIdx) const;
    // Notes start (its readers' items, the offset reached being where the
    // day began) when mfn_b_WantsDayStart(start.dayIdx). Saved with the
    // summary, which keeps the days from the first saved day on (at most
    // kMaxDayStarts of them).
    void mfn_v_NoteDayStart(CDayStart start);
    static constexpr size_t kMaxDayStarts = 3700;
    // The start noted for dayIdx, else the latest one of the maxBack days
    // before it (where reading began then, earlier still); null when none.
    const CDayStart* mfn_p_FindDayStart(int32_t dayIdx, int32_t maxBack) const;
    // A day counted again into dayFile (a day file written elsewhere)
    // takes the place of what the database holds for dayIdx: the file is
    // copied in as the day's file, its damaged files go, its reports are
    // written again and the summary is saved; all with the next commit.
    // Throws CKFatalException when the file cannot be copied.
    void mfn_v_ReplaceDay(int32_t dayIdx, const std::string& dayFile);
    // Another folder than the profile's for the next mfn_v_Init ("" the
    // profile's): a day counted again is counted in a scratch database.
    void mfn_v_SetFolderOverride(const std::string& folder) { m_sFolderOverride = folder; }
    // Empty summary, period object cleared, no period held. The unique-IP
    // day and set stay.
    void mfn_v_Reset();
    // Reset, then "main.dat" of the folder. True also without the file (an
    // empty database). A damaged file is reported and moved aside, then
    // CKFatalException: without its read positions the logs would be
    // counted twice.
    bool mfn_b_LoadInfoData();
    // Rewrites "main.dat" (the transaction's version). True; throws
    // CKFatalException when it cannot be written.
    bool mfn_b_SaveInfoData();

    // The analyzer's day change: reloads "ip.dat" first when it holds the
    // addresses of dayIdx (and unique visitors are counted by address),
    // then mfn_p_SwitchCurDay to 00:00:00 of dayIdx.
    CExDayStatData* mfn_p_SetCurDay(int32_t dayIdx);
    // Makes the day of time the open day: the finished day is saved, and
    // when the new day directly follows it, its open visits are carried
    // over. Returns the open day (the period object). Throws
    // CKFatalException when a file cannot be written.
    CExDayStatData* mfn_p_SwitchCurDay(const CKTime& time);
    // ---- Several open days, for records that jump back and forth between
    // days (the lines of several servers in one file): the days stay in
    // memory, and a day is saved only when it is closed.
    // The open day's index (0: none).
    int32_t mfn_i_GetOpenDay() const;
    bool mfn_b_IsDayParked(int32_t dayIdx) const;
    // Keeps the open day in memory as it is and makes dayIdx the open day:
    // a parked one is taken back as it was, another opened empty. A day
    // opened while the day before it is parked takes the visits still open
    // there at openTime (its first record's) from that day, not from
    // "live.dat"; later ones the analyzer carries over one by one
    // (mfn_p_FindParkedVisitor).
    CExDayStatData* mfn_p_ParkCurDay(int32_t dayIdx, int64_t openTime);
    // The parked day dayIdx (null: none).
    CExDayStatData* mfn_p_GetParkedDay(int32_t dayIdx);
    // The visitor key of the parked day dayIdx (null: none).
    const CClientHostStatData* mfn_p_FindParkedVisitor(int32_t dayIdx, std::string_view key) const;
    // Closes the open day as a change of day at closeTime would: idle
    // visits closed, the open ones written to "live.dat" and carried into
    // the following day when it is parked (visitors it has already are left
    // to it), then the day saved and released; no day is open afterwards.
    // Throws CKFatalException when a file cannot be written.
    void mfn_v_CloseCurDay(const CKTime& closeTime);
    // A flush (final false) or the end (final true) of an analysis: closes
    // visits (idle ones, or all), writes the open ones to "live.dat",
    // saves the day and "ip.dat" and releases the day's memory; after a
    // flush the day goes on with its unique-IP set and its open visits.
    // With a time of another day it only switches to that day. True when a
    // day is open afterwards. At the end, carry writes the visits a later
    // record could continue to "visits.dat" (OpenVisits.h) before they are
    // closed, with the day's visit-depth ledger (not in a database thrown
    // away at the end of its run, fn_b_IsScratchPath); without it the file
    // goes.
    bool mfn_b_EndAnalyze(const CKTime& time, bool final, bool carry = false);
    // ---- Visits an earlier run left open ("visits.dat", OpenVisits.h).
    // Reads them into state and drops the file with the next commit; the
    // day's visit-depth ledger is kept for the saves of that day. False
    // (state empty) when there is none; a damaged file is reported and
    // gives none.
    bool mfn_b_TakeOpenVisits(COpenVisitState& state);
    // Opens day dayIdx again, empty, to continue the visits of
    // mfn_b_TakeOpenVisits in it (fn_v_ContinueOpenVisits): without the
    // visitors of "live.dat", which the earlier run took over already; the
    // day is closed and saved at the next change of day even without a
    // hit. Returns the open day.
    CExDayStatData* mfn_p_ReopenDay(int32_t dayIdx);
    // Saves the open day merged with its day file (limited first). Does
    // nothing while no analysis runs. True, also when there was nothing to
    // save; throws CKFatalException when the day cannot be saved (a damaged
    // day file is reported and the day saved without it).
    bool mfn_b_SaveCurDayData();
    // Clears and initialises data, then reads the day file of day into it.
    // False when there is no file or it is damaged (reported; data then
    // empty).
    bool mfn_b_LoadDayData(const CKTime& day, CExDayStatData& data);
    // The day file of the day of time.
    std::string mfn_s_GetDayFilePath(const CKTime& time) const;
    // "ip.dat" from and into the unique-IP set. True; the save throws
    // CKFatalException when the file cannot be written, the load reports a
    // damaged file and goes on with an empty set.
    bool mfn_b_SaveUniqueIPData();
    bool mfn_b_LoadUniqueIPData();

    // The data of period index (0 the whole range or the profile's range,
    // else a day, week, month or year index); null after an ERROR line for
    // an invalid index. The object belongs to the manager and stays valid
    // until the next period request, day switch or reset.
    CWebReportData* mfn_p_GetStatData(int32_t periodIdx, CProgressCallbackData& progress);
    // Loads the days of the period (kind EStatPeriodKind) into the period
    // object; the same period held already complete is returned as it is.
    // progress may be null. A stop leaves what was loaded, without the
    // unique-visitor fix-up.
    CWebReportData* mfn_p_LoadPeriodData(int32_t kind, const CKTime& from, CProgressCallbackData* progress,
                                         const CKTime& to);
    // The profile's report range, from the reference time its mode names.
    void mfn_v_GetDataTimeRange(CKTime& from, CKTime& to);
    // Keeps only the entries the size limiter flags, through "tmp.dat" in
    // the journal folder (deleted afterwards), so the arena can be released.
    // Throws CKFatalException when the entries cannot be written or read
    // back (data would be incomplete); false after other logged errors.
    bool mfn_b_LimitDataSize(CWebReportData& data);
    // Requests the titles of the pages the limiter marked (kSaveFlagTitle)
    // when the profile asks for titles and a picker is installed.
    void mfn_v_RequestPageTitles(CExDayStatData& day);
    // Removes the day files up to the day of time, drops the report folders
    // of periods starting up to its end (entry 0 stays) and moves the first
    // time past it. Always true; the caller saves "main.dat" and commits.
    bool mfn_b_ClearDataBefore(const CKTime& time);

    // ---- State read and written by the analyzer and the report generator

    CWebReportData& mfn_x_GetPeriodData() { return *m_pPeriodData; }
    // How many merges took the period cache read ahead (for tests).
    int32_t mfn_i_GetPreloadsTaken() const { return m_xCachePreload.mfn_i_GetTakenCount(); }
    // How many days merges took from the period merged beside the analysis
    // (for tests).
    int32_t mfn_i_GetDaysMergedAhead() const { return m_iDaysMergedAhead; }
    int32_t mfn_i_GetPeriodKind() const { return m_iPeriodKind; }
    bool mfn_b_IsAnalyzing() const { return m_bAnalyzing != 0; }

    // Record time range of the saved days (0 while none).
    int64_t mfn_i64_GetFirstTime() const { return m_xInfo.firstTime; }
    int64_t mfn_i64_GetLastTime() const { return m_xInfo.lastTime; }
    const CStatDayFileIndex& mfn_x_GetDayFileIndex() const { return m_xInfo.dayFiles; }
    // The readers' states: given back before the first record, replaced
    // before every save of "main.dat".
    kvector<CLogFileReadState>& mfn_x_GetReadStates() { return m_xInfo.readStates; }
    CReportFolderMap& mfn_x_GetReportFolders() { return m_xInfo.reportFolders; }
    // Every day this run switched to or closed.
    const khash_map<int32_t, int32_t>& mfn_x_GetTouchedDays() const { return m_mapTouchedDays; }
    const std::string& mfn_s_GetDataFolder() const { return m_sDataFolder; }

    // The client addresses of the unique-IP day (address -> 1).
    CUniqueVisitorMap& mfn_x_GetUniqueIPSet() { return m_xUniqueIPSet; }
    int32_t mfn_i_GetUniqueIPDay() const { return m_xInfo.uniqueIPDay; }
    void mfn_v_SetUniqueIPDay(int32_t dayIdx);
    int32_t mfn_i_GetStoredUniqueIPDay() const { return m_xInfo.storedUniqueIPDay; }
    // 0 once a period's unique-visitor map was given up (too many entries).
    bool mfn_b_IsUniqueVisitorCounting() const { return m_bUniqueVisitorCounting != 0; }

    void mfn_v_SetTotalRecordCount(int64_t count) { m_i64TotalRecords = count; }
    // The analysis has read read of its total bytes (total <= 0: not known).
    void mfn_v_SetReadShare(int64_t read, int64_t total) { m_xMergeAhead.mfn_v_SetReadShare(read, total); }

private:
    // Makes the statistics folder: below the data folder part by part and
    // never through a link (elsewhere the folder as given), and holds it
    // (NoFollow.h); throws CKFatalException naming the folder that cannot
    // be made or is a link.
    void mfn_v_MakeDataFolder();
    // Where the transaction reads and writes the file name ("" for a file
    // the run removed).
    std::string mfn_s_ReadPath(const std::string& name) const;
    std::string mfn_s_WritePath(const std::string& name);
    // Reports a damaged file (what it holds: what), moves it aside and
    // counts it.
    void mfn_v_HandleDamage(const CKDamagedFileException& damage, const std::string& what);
    // The outcome of a day file's load (fn_b_LoadDayInto): found, or the
    // error reported as a load of dayIdx reports it (a damaged file moved
    // aside) and false. Rethrows CKFatalException.
    bool mfn_b_AcceptDayLoad(int32_t dayIdx, bool found, const std::exception_ptr& error);
    // "live.dat" into the period object for the day starting at dayStart; a
    // damaged file is reported and the object reset.
    void mfn_v_LoadLiveVisitors(const CKTime& dayStart);
    // Writes "live.dat": the visitors the open day took over from the day
    // before, then its open visitors (open: as mfn_v_ProcessClientHostData
    // gave them). The file itself is written when it is first needed (see
    // m_vUnwrittenLive).
    void mfn_v_SaveLiveVisitors(const CExDayStatData::COpenVisitors& open);
    // Writes the unwritten version at path, if any; throws CKFatalException
    // naming the file when it cannot be written.
    void mfn_v_WriteLive(const std::string& path);
    // Forgets the unwritten versions other than the transaction's current one.
    void mfn_v_DropUnwrittenLive();
    // The save of a day, shared by the forward change of day (background
    // allowed) and the other saves.
    bool mfn_b_SaveDay(bool background);
    // Hands the open day (as counted, with its write path) to a worker
    // thread, which makes its derived tables and sums and writes it, and
    // takes a spare object for the next day in the other arena (the caller
    // then opens the day in it); false, with the day still open and
    // untouched, when no thread can be started. uniqueVisitors >= 0
    // replaces the day's count of unique visitors.
    bool mfn_b_StartDaySave(int32_t dayIdx, const std::string& path, int64_t uniqueVisitors);
    // The save thread, started by the first call; null when no thread can
    // be started.
    CTaskPool* mfn_p_SaveWorker();
    // The table sizes of a new day object's maps.
    const kvector<uint32_t>& mfn_x_NewDayTableSizes();
    // An emptied object for a day: a spare one, else a new one.
    std::unique_ptr<CWebReportData> mfn_p_TakeSpareDay();
    // The day-file index's entry path, the touched days' entry of dayIdx:
    // set, noted for a restore (see m_bCheckpoint).
    void mfn_v_SetDayFile(const std::string& path, int32_t dayIdx);
    void mfn_v_TouchDay(int32_t dayIdx);
    // Before a change to the day-file index, the day starts or the touched
    // days other than the two above: keeps their state at the checkpoint.
    void mfn_v_KeepCheckpointWhole();
    // The noted changes undone on files, starts and touched.
    void mfn_v_UndoSinceCheckpoint(CStatDayFileIndex& files, kvector<CDayStart>& starts,
                                   khash_map<int32_t, int32_t>& touched) const;
    // m_mapDayFileDays counted again from the index.
    void mfn_v_CountDayFileDays();
    // Waits for the day save in flight, if any, and rethrows its failure.
    void mfn_v_FinishDaySave();
    // The same for a run that already fails: a failure of the save is
    // reported, not thrown.
    void mfn_v_FinishDaySaveQuietly();
    // The period cache goes with the next commit.
    void mfn_v_DropPeriodCache();
    // Refuses a folder whose "main.dat" was moved aside while day files
    // remain.
    void mfn_v_CheckSummaryNotLost();
    // Clears the period object and initialises it for the project and
    // profile.
    void mfn_v_ResetPeriodObject();
    // Clears the period object, and drops the one a read-ahead replaced.
    void mfn_v_ClearPeriodObject();
    // Starts reading "merged.dat" ahead (PeriodCachePreload.h) when more
    // than one worker thread runs and the database keeps its cache.
    void mfn_v_StartCachePreload();
    // The open day becomes day dayStart..+86399 (kind 1), emptied, with
    // the open visits "live.dat" carries from the day before.
    // Parked days are given up (a restore or reset).
    void mfn_v_DropParkedDays();
    // Without loadLive no visits are taken from "live.dat"; with newTables
    // the maps' tables start at a new object's sizes, else with tableSizes
    // at those.
    void mfn_v_OpenDay(const CKTime& dayStart, bool loadLive = true, bool newTables = false,
                       const kvector<uint32_t>* tableSizes = nullptr);
    bool mfn_b_CountsUniqueIPs() const;
    // How a merge of a period's days ended.
    enum class EPeriodMerge { eDone, eStopped, eRetry };
    // Resets the period object and merges the dayCount days from first into
    // it. With cached (the report's main periods), the days before the
    // newest are read from "merged.dat" when its key matches, else merged
    // and saved there before the newest day is added; eRetry when a trim
    // became due after a cache was read (the caller removes the cache and
    // merges again).
    EPeriodMerge mfn_e_MergePeriodDays(int32_t kind, const CKTime& first, int64_t dayCount,
                                       CProgressCallbackData* progress, bool cached);
    // The file of day dayIdx was saved whole to path: the period merged
    // beside the analysis of a new database takes it (started by the first
    // day, with more than two worker threads).
    void mfn_v_NoteDaySaved(int32_t dayIdx, const std::string& path);
    // Ends that merge, keeping what it gave for the next period merge: at
    // the commit (which moves the files it reads) or a period merge.
    void mfn_v_EndMergeAhead();
    // Stops that merge and gives up what it merged; none starts again until
    // the next open of a new database (mfn_v_Init).
    void mfn_v_DropMergeAhead();
    // The period object becomes what that merge gave, when it stands for
    // the days from first on up to before position *passed it returns: the
    // period's files are those it merged (none missing, none more, none
    // changed), they end before the newest day file (position newest; -1
    // none), and with what they took the arena stays below trimBytes.
    bool mfn_b_AdoptMergeAhead(const CKTime& first, int64_t dayCount, int64_t newest, int64_t trimBytes,
                               int64_t* passed);
    // Adds day to the period object. With worker threads its per-day
    // records go in on the save worker beside the rest on this thread, the
    // arena shared meanwhile; each table sees the same steps either way.
    // An exception of either half passes after both ended.
    void mfn_v_AddPeriodDay(const CExDayStatData& day);

    // clang-format off
    CStatInfoData m_xInfo;                       // the contents of "main.dat"
    CProjectData* m_pProject = nullptr;          // set by mfn_v_Init, not owned
    CProfileData* m_pProfile = nullptr;
    khash_map<int32_t, int32_t> m_mapTouchedDays;
    int32_t m_iPeriodKind = STATPERIOD_NONE;
    uint8_t m_bAnalyzing = 0;
    // True only while the period object holds a completely loaded report
    // period, so that a held key never stands for an open or released day.
    bool m_bPeriodLoaded = false;
    CKTime m_xPeriodFrom;
    CKTime m_xPeriodTo;
    std::unique_ptr<CWebReportData> m_pPeriodData = std::make_unique<CWebReportData>();
    // The period cache read while the analysis saves its last day, when it
    // counted records. A merge that takes the read keeps the object it
    // replaced until the period object is cleared, so that the merge's
    // arena holds pieces as long as a read into that object would have.
    CPeriodCachePreload m_xCachePreload;
    // The days this run saves, merged into a period object beside the
    // analysis (PeriodMergeAhead.h) while the database had no day before
    // it; ended by the commit or the first period merge, and what it gave
    // kept for the first merge of a cached period.
    CPeriodMergeAhead m_xMergeAhead;
    bool m_bMergeAhead = false;
    std::unique_ptr<CPeriodMergeAhead::CResult> m_pMergedAhead;
    int32_t m_iDaysMergedAhead = 0;
    bool m_bCountedRecords = false;
    std::unique_ptr<CWebReportData> m_pHeldPeriodObject;
    CDayStatDataLimitSizeProcessor m_xLimiter;
    CUniqueVisitorMap m_xUniqueIPSet;
    // The day whose "ip.dat" addresses are in the set (0 none): the set
    // then covers what the day file already counted.
    int32_t m_iUniqueIPLoadedDay = 0;
    std::string m_sDataFolder;                   // without a trailing "/"
    uint8_t m_bUniqueVisitorCounting = 1;
    int64_t m_i64TotalRecords = 0;
    CHeldFolder m_xHeldFolder;                   // m_sDataFolder, once made
    CStatTransaction m_xTransaction;             // the folder's lock and the uncommitted changes
    int32_t m_iLockWaitSeconds = 0;
    std::function<bool()> m_fnLockStopped;
    int32_t m_iDamageCount = 0;
    int32_t m_iForgottenDays = 0;
    std::string m_sFolderOverride;
    // Days with a damaged file when the database was opened.
    std::vector<int32_t> m_vDamagedDays;
    // The checkpoint (see mfn_v_SetCheckpoint). The summary is copied
    // without its day-file index and day starts, which, with the touched
    // days, grow by a day at every change of day (a copy of them all at
    // each change made a run over years of logs quadratic): their changes
    // since the checkpoint are noted instead, and a restore undoes them.
    // Before any other change to them, their state at the checkpoint is
    // taken whole (mfn_v_KeepCheckpointWhole) into the members below.
    bool m_bCheckpoint = false;
    CStatInfoData m_xCheckpointInfo;
    khash_map<int32_t, int32_t> m_mapCheckpointTouched;
    bool m_bCheckpointWhole = false;
    kvector<std::pair<std::string, std::optional<int32_t>>> m_vUndoDayFiles;  // path, day before
    kvector<std::pair<int32_t, std::optional<int32_t>>> m_vUndoTouched;       // day, flag before
    kvector<int32_t> m_vUndoStarts;                                           // days whose start was noted
    // How many entries of the day-file index name each day.
    khash_map<int32_t, int32_t> m_mapDayFileDays;
    CCarriedDayState m_xCheckpointCarried;
    kvector<uint32_t> m_vOpenDayTableSizes;  // of the open day when it opened
    // The entries of the last "live.dat" written, by the day of their last
    // access, while that file is the one read: the next save takes the
    // entries it keeps from here instead of parsing the file again.
    using CLivePartPtr = std::shared_ptr<const std::string>;
    // A "live.dat" version: its path and its two parts' entries.
    struct CLiveFile {
        std::string path;  // "" none
        CLivePartPtr kept, open;
    };
    struct CLiveEntries : CLiveFile {
        int32_t keptDay = 0, openDay = 0;
        // The entries of day when readPath is their file, else null.
        CLivePartPtr mfn_p_Of(int32_t day, const std::string& readPath) const {
            if (readPath.empty() || readPath != path) return nullptr;
            return day == openDay ? open : day == keptDay ? kept : nullptr;
        }
    };
    CLiveEntries m_xLiveEntries;
    // The "live.dat" versions of the transaction not written yet: a change
    // of day makes one, and the next change of day another, so only the one
    // a commit takes, a read reads or a restore goes back to is written
    // (mfn_v_WriteLive); the others are dropped (mfn_v_DropUnwrittenLive).
    std::vector<CLiveFile> m_vUnwrittenLive;
    CExDayStatData::COpenVisitors m_vOpenVisitors;  // scratch of the day changes
    CVisitDepthLedger m_xDepthLedger;        // of the last day an earlier run or this one ended in
    CCarriedDayState m_xPendingDaySizes;     // for the next day opened, when it is theirs
    // Days kept open besides the open one (see mfn_p_ParkCurDay).
    struct CParkedDay {
        int32_t dayIdx = 0;
        std::unique_ptr<CWebReportData> data;
        kvector<uint32_t> tableSizes;
    };
    std::vector<CParkedDay> m_vParkedDays;
    std::vector<std::unique_ptr<CWebReportData>> m_vSpareDays;  // emptied, for reuse
    kvector<uint32_t> m_vDefaultTableSizes;                     // of a day's maps when new
    struct CDaySaveJob;
    std::unique_ptr<CTaskPool> m_pSaveWorker;                   // the day saves' thread, from the first
    std::unique_ptr<CDaySaveJob> m_pDaySave;                    // the day being saved in the background
    // clang-format on
};
