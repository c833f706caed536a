// Copyright (c) Kurmo Rivex developers.
#include "statdb/StatDataManager.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/CaughtException.h"
#include "foundation/CheckedFile.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/KArchive.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/NoFollow.h"
#include "foundation/Progress.h"
#include "foundation/TaskPool.h"
#include "foundation/WorkerThreads.h"
#include "statdb/DayPrefetch.h"
#include "statdb/PageTitlePicker.h"
#include "statdb/PeriodCache.h"
#include "statdb/StatArchive.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// A period's unique-visitor map is given up beyond this many entries.
constexpr uint32_t kMaxPeriodUniqueVisitors = 100000000;
// The arena size that always trims a period, whatever the machine holds:
// a long period (a year of busy days) is merged in bounded memory, kept to
// what the size limiter keeps, as a day is (10,000,000 lines over 300 days
// then peaked at about 240 MB instead of 510 MB while a day kept only twice
// the rows shown; with every ranked entry of the tables kept, bench_batch's
// peak went from 172 to 321 MB).
constexpr int64_t kTrimArenaBytes = int64_t{192} << 20;
// A period cache that leaves fewer days than this uncovered before the
// newest is kept as it is: rewriting it (the whole file, then its sync at the
// commit) costs about as much as merging four day files, so a daily run
// rewrites it every few days rather than every day.
constexpr int64_t kCacheLagDays = 4;

// The arena size from which a period merge trims (mfn_b_LimitDataSize).
int64_t fn_i64_TrimBytes()
{
    return std::min<int64_t>(static_cast<int64_t>(*fn_p_GetTotalPhysMemory() / 3), kTrimArenaBytes);
}

CKTime fn_x_DayStart(const CKTime& time) { return CKTime(time.GetYear(), time.GetMonth(), time.GetDay(), 0, 0, 0); }

CKTime fn_x_DayEnd(const CKTime& time) { return CKTime(time.GetYear(), time.GetMonth(), time.GetDay(), 23, 59, 59); }

// What a day file holds, for a damage report.
std::string fn_s_DayHeld(int32_t dayIdx) {
    return fn_s_Format("the statistics of %04d-%02d-%02d", dayIdx / 10000, dayIdx / 100 % 100, dayIdx % 100);
}

// A day that is not saved must not be committed as read.
[[noreturn]] void fn_v_ThrowDayNotSaved(int32_t dayIdx, const std::exception& e)
{
    KTHROW_FATAL(fn_s_Format("failed in saving the statistics of %d: %s", static_cast<int>(dayIdx), e.what()));
}

// The derived tables and sums a day's file holds, made from the tables
// counted. uniqueVisitors >= 0 replaces the day's count of unique visitors.
void fn_v_RefreshDay(CExDayStatData& day, const CProfileData& profile, int64_t uniqueVisitors)
{
    day.mfn_v_RefreshBeforeSave(profile);
    // The tree's hits come from the limiter's walk of the tree, or, when
    // the file is added to the day, from the tree as it was before.
    day.mfn_v_GenerateSumData(false);
    if (uniqueVisitors >= 0) day.totals.counters[DAYSTAT_UNIQUEVISITORS] = uniqueVisitors;
}

// No merge gave the tree's hits before it (a day's own tree may hold a
// negative count: the ends of visits an earlier run closed, taken back).
constexpr int64_t kNoPathHits = INT64_MIN;

// The end of a day's save, which touches the day alone: with refresh the
// derived tables and sums (fn_v_RefreshDay), then the size limiter's flags,
// the path visits, the file. Any failure becomes the fatal error of the day.
void fn_v_LimitAndWriteDay(CDayStatDataLimitSizeProcessor& limiter, const CProfileData& profile,
                           CExDayStatData& day, int32_t dayIdx, int64_t pathHits, const std::string& path,
                           bool refresh = false, int64_t uniqueVisitors = -1)
{
    try {
        if (refresh) fn_v_RefreshDay(day, profile, uniqueVisitors);
        limiter.mfn_v_Process(profile, day);
        day.totals.counters[DAYSTAT_PATHVISITS] += pathHits != kNoPathHits ? pathHits : limiter.mfn_i64_GetPathHits();
        fn_v_SaveDayFile(path, day);
    } catch (const CKFatalException&) {
        throw;
    } catch (const std::exception& e) {
        fn_v_ThrowDayNotSaved(dayIdx, e);
    }
}

// What a task on the save thread ended with: what it threw and the failure
// reason it wrote, read on the thread that waited for it.
struct CSaveThreadOutcome {
    std::exception_ptr error;
    std::string reason;

    // Runs fn on the calling (save) thread with arena as its arena.
    template <class F>
    void mfn_v_Run(uint32_t arena, F&& fn) {
        CFixedStrMapAllocator::mfn_v_SetArena(arena);
        CFailureReasonScope scope;
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        reason = scope.mfn_s_GetReason();
    }
    // Throws what fn threw, with its reason, as if it had run here.
    void mfn_v_Rethrow() const {
        if (!error) return;
        fn_v_NoteFailureReason(reason.c_str());
        std::rethrow_exception(error);
    }
};

// Where the start of dayIdx stands, or would stand, in starts (ascending).
template <class Starts>
auto fn_it_DayStartAt(Starts& starts, int32_t dayIdx) {
    return std::lower_bound(starts.begin(), starts.end(), dayIdx,
                            [](const CDayStart& start, int32_t day) { return start.dayIdx < day; });
}

// notes (key, value before; none: no entry) undone on map, the last first.
template <class Map, class Notes>
void fn_v_UndoNotes(Map& map, const Notes& notes) {
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        if (it->second)
            map[it->first] = *it->second;
        else
            map.erase(it->first);
    }
}

}  // namespace

// A finished day on its way to its file on a worker thread. The day's maps
// live in the arena the day was counted in, lent to the worker until the
// job is joined; the counting goes on in the other arena.
struct CStatDataManager::CDaySaveJob {
    std::unique_ptr<CWebReportData> data;
    int32_t dayIdx = 0;
    std::string path;
    uint32_t arena = 0;
    int64_t uniqueVisitors = -1;  // fn_v_RefreshDay
    CSaveThreadOutcome outcome;        // read after the wait
    std::unique_ptr<CTaskBatch> done;  // the save, on m_pSaveWorker
};

CStatDataManager::CAnalyzingGuard::CAnalyzingGuard(CStatDataManager& manager) : m_pManager(&manager)
{
    manager.m_bAnalyzing = 1;
}

void CStatDataManager::CAnalyzingGuard::mfn_v_ClearAnalyzingFlag()
{
    if (m_pManager) m_pManager->m_bAnalyzing = 0;
    m_pManager = nullptr;
}

CStatDataManager::CStatDataManager() = default;

CStatDataManager::~CStatDataManager()
{
    mfn_v_FinishDaySaveQuietly();
    // A large period's maps (a report's) go faster on threads than with the
    // object.
    try {
        if (m_pPeriodData) m_pPeriodData->mfn_v_EmptyLargeMaps();
    } catch (...) {
        // Nothing was destroyed: the object empties itself.
    }
    CFixedStrMapAllocator::mfn_v_DropPooledBlocks();
}

void CStatDataManager::mfn_v_FinishDaySave()
{
    if (!m_pDaySave) return;
    const std::unique_ptr<CDaySaveJob> job = std::move(m_pDaySave);
    job->done->mfn_v_Wait();
    CFixedStrMapAllocator::mfn_v_SetArenaShared(job->arena, false);
    m_vSpareDays.push_back(std::move(job->data));
    job->outcome.mfn_v_Rethrow();
    mfn_v_NoteDaySaved(job->dayIdx, job->path);
}

void CStatDataManager::mfn_v_FinishDaySaveQuietly()
{
    try {
        mfn_v_FinishDaySave();
    } catch (...) {
        // Reported when it happened; the run fails for another reason.
    }
}

std::string CStatDataManager::mfn_s_ReadPath(const std::string& name) const
{
    return m_xTransaction.mfn_b_IsOpen() ? m_xTransaction.mfn_s_ReadPath(name) : fn_s_GetStatFilePath(m_sDataFolder, name);
}

std::string CStatDataManager::mfn_s_WritePath(const std::string& name)
{
    if (!m_xTransaction.mfn_b_IsOpen()) KTHROW_FATAL(fn_s_Format("the statistics database %s is not open", m_sDataFolder.c_str()));
    return m_xTransaction.mfn_s_WritePath(name);
}

void CStatDataManager::mfn_v_HandleDamage(const CKDamagedFileException& damage, const std::string& what)
{
    const std::string aside = fn_s_MoveAside(damage.mfn_s_Path());
    KREPORT_SERIOUS(fn_s_Format("%s (%s); %s", damage.what(), what.c_str(),
                                aside.empty() ? "it could not be moved aside" : ("moved aside as " + aside).c_str()));
    ++m_iDamageCount;
}

bool CStatDataManager::mfn_b_CountsUniqueIPs() const { return m_pProfile && !m_pProfile->m_bUniqueVisitorStat; }

void CStatDataManager::mfn_v_ClearPeriodObject()
{
    m_pHeldPeriodObject.reset();
    m_pPeriodData->mfn_v_Clear();
}

void CStatDataManager::mfn_v_ResetPeriodObject()
{
    mfn_v_ClearPeriodObject();
    if (m_pProject && m_pProfile) m_pPeriodData->mfn_v_Init(*m_pProject, *m_pProfile);
}

void CStatDataManager::mfn_v_StartCachePreload()
{
    if (fn_i_GetWorkerThreadCount() < 2 || !m_pProject || !m_pProfile || fn_b_IsScratchPath(m_sDataFolder)) return;
    m_xCachePreload.mfn_v_Start(mfn_s_ReadPath(kPeriodCacheFileName), *m_pProject, *m_pProfile);
}

void CStatDataManager::mfn_v_SetLockWait(int32_t seconds, std::function<bool()> stopped)
{
    m_iLockWaitSeconds = seconds;
    m_fnLockStopped = std::move(stopped);
}

void CStatDataManager::mfn_v_MakeDataFolder()
{
    // The data folder is trusted as given; the project's and profile's
    // folders below it are made and reached without a link. A statistics
    // folder elsewhere is a root the user named.
    std::string root = fn_p_GetLogDataManager()->m_sDataDir;
    std::string relative;
    if (root.empty() || !fn_b_PathBelow(root, m_sDataFolder, relative)) {
        root = m_sDataFolder;
        relative.clear();
    }
    std::string error;
    if (!fn_b_CheckDirectory(root.c_str()))
        KTHROW_FATAL(fn_s_Format("failed in creating the folder %s", root.c_str()));
    m_xHeldFolder.mfn_v_Release();
    const int fd = fn_i_OpenFolderBelow(root, relative, true, 0777, error);
    if (fd < 0) KTHROW_FATAL("failed in opening " + error);
    m_xHeldFolder.mfn_v_Hold(fd, m_sDataFolder);
}

void CStatDataManager::mfn_v_Init(CProjectData& project, CProfileData& profile, bool startEmpty)
{
    mfn_v_FinishDaySave();
    m_xCachePreload.mfn_v_Drop();
    mfn_v_DropMergeAhead();
    m_bCountedRecords = false;
    m_pProject = &project;
    m_pProfile = &profile;
    m_bUniqueVisitorCounting = 1;
    m_i64TotalRecords = 0;
    m_iDamageCount = 0;
    m_iForgottenDays = 0;
    m_sDataFolder = m_sFolderOverride.empty() ? profile.m_sDataFolder : m_sFolderOverride;
    while (m_sDataFolder.size() > 1 && m_sDataFolder.back() == '/') m_sDataFolder.pop_back();
    mfn_v_MakeDataFolder();
    m_vUnwrittenLive.clear();
    m_xTransaction.mfn_v_Open(m_sDataFolder, m_iLockWaitSeconds, m_fnLockStopped);
    try {
        if (startEmpty)
            m_xTransaction.mfn_v_ClearAll();
        else
            mfn_v_CheckSummaryNotLost();
        if (!mfn_b_LoadInfoData()) KLOG_ERROR("");
        m_bMergeAhead = m_xInfo.dayFiles.empty();
        mfn_v_KeepCheckpointWhole();
        try {
            fn_b_LoadTouchedDaysFile(mfn_s_ReadPath(kTouchedDaysFileName), m_mapTouchedDays);
        } catch (const CKDamagedFileException& e) {
            m_mapTouchedDays.clear();
            mfn_v_HandleDamage(e, "the days whose reports are still to be written");
        }
        m_vDamagedDays.clear();
        for (const CDamagedDayFile& day : fn_x_FindDamagedDayFiles(m_sDataFolder)) m_vDamagedDays.push_back(day.dayIdx);
    } catch (...) {
        // A database this run cannot use is not held either.
        m_xTransaction.mfn_v_Close();
        throw;
    }
}

std::vector<CDamagedDayFile> CStatDataManager::mfn_x_GetMissingDays()
{
    std::vector<CDamagedDayFile> days = fn_x_FindDamagedDayFiles(m_sDataFolder);
    if (days.empty() || !m_pProfile) return days;
    CKTime from, to;
    mfn_v_GetDataTimeRange(from, to);
    const int32_t first = from.mfn_id_GetDayIdx(), last = to.mfn_id_GetDayIdx();
    std::erase_if(days, [&](const CDamagedDayFile& day) { return day.dayIdx < first || day.dayIdx > last; });
    return days;
}

int32_t CStatDataManager::mfn_i_ForgetDamagedDays()
{
    int32_t removed = 0;
    for (const CDamagedDayFile& day : fn_x_FindDamagedDayFiles(m_sDataFolder)) {
        if (!fn_b_UnlinkHeld(day.path)) {
            fn_v_LogFailureMsg("Failed in removing %s: %s", day.path.c_str(), std::strerror(errno));
            continue;
        }
        const std::string message = fn_s_Format(
            "The day %04d-%02d-%02d is no longer marked as missing: what its damaged file %s held is lost",
            day.dayIdx / 10000, day.dayIdx / 100 % 100, day.dayIdx % 100, day.path.c_str());
        fn_v_LogEventMsg("%s", message.c_str());
        fn_v_NotifyProblem(message.c_str());
        ++removed;
    }
    m_iForgottenDays += removed;
    return removed;
}

void CStatDataManager::mfn_v_CheckSummaryNotLost()
{
    const std::string summary = fn_s_GetStatFilePath(m_sDataFolder, kInfoFileName);
    if (fn_b_IsFileExist(summary.c_str()) || !fn_b_IsFileExist((summary + ".damaged").c_str())) return;
    CStatDayFileIndex days;
    fn_b_RebuildDayFileIndex(m_sDataFolder, days);
    if (days.empty()) return;
    // Without the read positions every log would be counted again into the
    // days already there.
    KTHROW_FATAL(fn_s_Format("the statistics database %s lost its main.dat (kept as %s.damaged) but still holds %d "
                             "day files: remove the folder to count the logs again from the start",
                             m_sDataFolder.c_str(), summary.c_str(), static_cast<int>(days.size())));
}

void CStatDataManager::mfn_v_Commit(bool reportsWritten)
{
    mfn_v_FinishDaySave();
    mfn_v_EndMergeAhead();
    if (!m_xTransaction.mfn_b_IsOpen()) return;
    m_bCheckpoint = false;
    if (reportsWritten) {
        // Nothing to remove makes no change: a run with nothing new then
        // commits nothing (no journal record, no syncs).
        const std::string touched = mfn_s_ReadPath(kTouchedDaysFileName);
        struct stat st{};
        if (!touched.empty() && (::lstat(touched.c_str(), &st) == 0 || errno != ENOENT))
            m_xTransaction.mfn_v_Remove(kTouchedDaysFileName);
    }
    else if (m_xTransaction.mfn_b_HasChanges() && !m_mapTouchedDays.empty())
        fn_v_SaveTouchedDaysFile(mfn_s_WritePath(kTouchedDaysFileName), m_mapTouchedDays);
    mfn_v_WriteLive(mfn_s_ReadPath(kLiveFileName));
    m_vUnwrittenLive.clear();
    m_xTransaction.mfn_v_Commit();
}

void CStatDataManager::mfn_v_Rollback()
{
    mfn_v_FinishDaySaveQuietly();
    mfn_v_DropMergeAhead();
    mfn_v_DropParkedDays();
    m_xTransaction.mfn_v_Rollback();
    m_vUnwrittenLive.clear();
    m_bCheckpoint = false;
}

void CStatDataManager::mfn_v_SetCheckpoint(const CCarriedDayState& carried)
{
    m_xTransaction.mfn_v_Savepoint();
    mfn_v_DropUnwrittenLive();
    // Not the read states: they may be long, and they are the restore's. Nor
    // the day-file index and day starts: their changes are noted.
    {
        kvector<CLogFileReadState> readStates;
        CStatDayFileIndex dayFiles;
        kvector<CDayStart> dayStarts;
        const auto swapAside = [&] {
            readStates.swap(m_xInfo.readStates);
            dayFiles.swap(m_xInfo.dayFiles);
            dayStarts.swap(m_xInfo.dayStarts);
        };
        swapAside();
        struct CBack {
            const decltype(swapAside)& back;
            ~CBack() { back(); }
        } back{swapAside};
        m_xCheckpointInfo = m_xInfo;
    }
    m_mapCheckpointTouched.clear();
    m_bCheckpointWhole = false;
    m_vUndoDayFiles.clear();
    m_vUndoTouched.clear();
    m_vUndoStarts.clear();
    m_xCheckpointCarried = carried;
    m_xCheckpointCarried.tableSizes = m_vOpenDayTableSizes;
    m_bCheckpoint = true;
}

void CStatDataManager::mfn_v_RestoreCheckpoint(const kvector<CLogFileReadState>& readStates)
{
    mfn_v_FinishDaySave();
    // The days saved since the checkpoint are given up with it.
    mfn_v_DropMergeAhead();
    m_xTransaction.mfn_v_RollbackToSavepoint();
    mfn_v_DropUnwrittenLive();
    CStatDayFileIndex dayFiles;
    kvector<CDayStart> dayStarts;
    khash_map<int32_t, int32_t> touched;
    if (m_bCheckpointWhole) {
        dayFiles = std::move(m_xCheckpointInfo.dayFiles);
        dayStarts = std::move(m_xCheckpointInfo.dayStarts);
        touched = std::move(m_mapCheckpointTouched);
    } else {
        dayFiles = std::move(m_xInfo.dayFiles);
        dayStarts = std::move(m_xInfo.dayStarts);
        touched = std::move(m_mapTouchedDays);
        mfn_v_UndoSinceCheckpoint(dayFiles, dayStarts, touched);
    }
    m_bCheckpoint = false;
    m_xInfo = m_xCheckpointInfo;
    m_xInfo.dayFiles = std::move(dayFiles);
    m_xInfo.dayStarts = std::move(dayStarts);
    m_xInfo.readStates = readStates;
    m_mapTouchedDays = std::move(touched);
    mfn_v_CountDayFileDays();
    m_xUniqueIPSet.RemoveAll();
    m_iUniqueIPLoadedDay = 0;
    m_iPeriodKind = STATPERIOD_NONE;
    m_bPeriodLoaded = false;
    mfn_v_DropParkedDays();
    mfn_v_ResetPeriodObject();
    mfn_b_SaveInfoData();
    fn_v_SaveCarriedDayFile(mfn_s_WritePath(kCarriedDayFileName), m_xCheckpointCarried);
}

void CStatDataManager::mfn_v_SetDayFile(const std::string& path, int32_t dayIdx)
{
    std::optional<int32_t> before;
    if (const auto found = m_xInfo.dayFiles.find(path); found != m_xInfo.dayFiles.end()) before = found->second;
    if (before == dayIdx) return;
    if (m_bCheckpoint && !m_bCheckpointWhole) m_vUndoDayFiles.emplace_back(path, before);
    m_xInfo.dayFiles[path] = dayIdx;
    if (before) {
        const auto count = m_mapDayFileDays.find(*before);
        if (count != m_mapDayFileDays.end() && --count->second <= 0) m_mapDayFileDays.erase(count);
    }
    ++m_mapDayFileDays[dayIdx];
}

void CStatDataManager::mfn_v_TouchDay(int32_t dayIdx)
{
    const auto found = m_mapTouchedDays.find(dayIdx);
    if (found != m_mapTouchedDays.end() && found->second == 1) return;
    if (m_bCheckpoint && !m_bCheckpointWhole)
        m_vUndoTouched.emplace_back(
            dayIdx, found != m_mapTouchedDays.end() ? std::optional<int32_t>(found->second) : std::nullopt);
    m_mapTouchedDays[dayIdx] = 1;
}

void CStatDataManager::mfn_v_KeepCheckpointWhole()
{
    if (!m_bCheckpoint || m_bCheckpointWhole) return;
    CStatDayFileIndex dayFiles = m_xInfo.dayFiles;
    kvector<CDayStart> dayStarts = m_xInfo.dayStarts;
    khash_map<int32_t, int32_t> touched = m_mapTouchedDays;
    mfn_v_UndoSinceCheckpoint(dayFiles, dayStarts, touched);
    m_xCheckpointInfo.dayFiles = std::move(dayFiles);
    m_xCheckpointInfo.dayStarts = std::move(dayStarts);
    m_mapCheckpointTouched = std::move(touched);
    m_bCheckpointWhole = true;
    m_vUndoDayFiles.clear();
    m_vUndoTouched.clear();
    m_vUndoStarts.clear();
}

void CStatDataManager::mfn_v_UndoSinceCheckpoint(CStatDayFileIndex& files, kvector<CDayStart>& starts,
                                                 khash_map<int32_t, int32_t>& touched) const
{
    fn_v_UndoNotes(files, m_vUndoDayFiles);
    fn_v_UndoNotes(touched, m_vUndoTouched);
    // A day's start is noted only when it had none.
    for (const int32_t dayIdx : m_vUndoStarts) {
        const auto at = fn_it_DayStartAt(starts, dayIdx);
        if (at != starts.end() && at->dayIdx == dayIdx) starts.erase(at);
    }
}

void CStatDataManager::mfn_v_CountDayFileDays()
{
    m_mapDayFileDays.clear();
    for (const auto& [path, day] : m_xInfo.dayFiles) ++m_mapDayFileDays[day];
}

CCarriedDayState CStatDataManager::mfn_x_TakeCarriedDayState(int32_t dayIdx)
{
    mfn_v_FinishDaySave();
    CCarriedDayState carried;
    const std::string path = mfn_s_ReadPath(kCarriedDayFileName);
    try {
        if (path.empty() || !fn_b_LoadCarriedDayFile(path, carried)) return CCarriedDayState();
    } catch (const CKDamagedFileException& e) {
        mfn_v_HandleDamage(e, "the search phrases of the visits carried into a day");
        return CCarriedDayState();
    }
    m_xTransaction.mfn_v_Remove(kCarriedDayFileName);
    if (carried.dayIdx != dayIdx) return CCarriedDayState();
    m_xPendingDaySizes = carried;
    return carried;
}

void CStatDataManager::mfn_v_Release()
{
    mfn_v_FinishDaySaveQuietly();
    m_xCachePreload.mfn_v_Drop();
    mfn_v_DropMergeAhead();
    m_xTransaction.mfn_v_Close();
    m_vUnwrittenLive.clear();
}

void CStatDataManager::mfn_v_Reset()
{
    mfn_v_FinishDaySave();
    mfn_v_DropMergeAhead();
    m_bUniqueVisitorCounting = 1;
    const int32_t uniqueIPDay = m_xInfo.uniqueIPDay;
    const int32_t storedUniqueIPDay = m_xInfo.storedUniqueIPDay;
    mfn_v_KeepCheckpointWhole();
    m_xInfo = CStatInfoData();
    m_mapDayFileDays.clear();
    m_xInfo.uniqueIPDay = uniqueIPDay;
    m_xInfo.storedUniqueIPDay = storedUniqueIPDay;
    m_mapTouchedDays.clear();
    m_iPeriodKind = STATPERIOD_NONE;
    m_bPeriodLoaded = false;
    mfn_v_DropParkedDays();
    m_xPeriodFrom = CKTime();
    m_xPeriodTo = CKTime();
    mfn_v_ClearPeriodObject();
}

bool CStatDataManager::mfn_b_LoadInfoData()
{
    mfn_v_Reset();
    const std::string path = mfn_s_ReadPath(kInfoFileName);
    if (path.empty()) return true;  // a database started empty
    CStatInfoData info;
    try {
        if (!fn_b_LoadStatInfoFile(path, m_sDataFolder, info)) return true;  // an empty database
    } catch (const CKDamagedFileException& e) {
        mfn_v_HandleDamage(e, "the database's summary with the read positions of the logs");
        KTHROW_FATAL(fn_s_Format("the statistics database %s cannot be continued without its main.dat: remove the "
                                 "folder to count the logs again from the start",
                                 m_sDataFolder.c_str()));
    }
    m_xInfo = std::move(info);
    mfn_v_CountDayFileDays();
    try {
        const std::string starts = mfn_s_ReadPath(kDayStartsFileName);
        if (!starts.empty()) fn_b_LoadDayStartsFile(starts, m_xInfo.dayStarts);
    } catch (const CKDamagedFileException& e) {
        // Only a later recovery of a damaged day needs them.
        m_xInfo.dayStarts.clear();
        mfn_v_HandleDamage(e, "where each day began in the logs");
    }
    return true;
}

bool CStatDataManager::mfn_b_SaveInfoData()
{
    mfn_v_FinishDaySave();
    m_xInfo.version = kInfoFileVersion;
    fn_v_SaveStatInfoFile(mfn_s_WritePath(kInfoFileName), m_xInfo);
    // The starts of the days the database still keeps (and of damaged ones).
    mfn_v_KeepCheckpointWhole();
    kvector<CDayStart>& starts = m_xInfo.dayStarts;
    const int32_t firstDay = m_xInfo.firstTime > 0 ? CKTime(m_xInfo.firstTime).mfn_id_GetDayIdx() : 0;
    std::erase_if(starts, [&](const CDayStart& start) {
        return start.dayIdx < firstDay &&
               std::find(m_vDamagedDays.begin(), m_vDamagedDays.end(), start.dayIdx) == m_vDamagedDays.end();
    });
    if (starts.size() > kMaxDayStarts) starts.erase(starts.begin(), starts.end() - kMaxDayStarts);
    if (!starts.empty())
        fn_v_SaveDayStartsFile(mfn_s_WritePath(kDayStartsFileName), starts);
    else if (fn_b_IsFileExist(mfn_s_ReadPath(kDayStartsFileName).c_str()))
        m_xTransaction.mfn_v_Remove(kDayStartsFileName);
    return true;
}

bool CStatDataManager::mfn_b_WantsDayStart(int32_t dayIdx) const
{
    if (std::find(m_vDamagedDays.begin(), m_vDamagedDays.end(), dayIdx) != m_vDamagedDays.end()) return false;
    const kvector<CDayStart>& starts = m_xInfo.dayStarts;
    const auto at = fn_it_DayStartAt(starts, dayIdx);
    if (at != starts.end() && at->dayIdx == dayIdx) return false;
    if (m_mapDayFileDays.count(dayIdx) != 0) return false;
    return !fn_b_IsFileExist(mfn_s_ReadPath(fn_s_GetDayFileName(dayIdx)).c_str());
}

void CStatDataManager::mfn_v_NoteDayStart(CDayStart start)
{
    if (!mfn_b_WantsDayStart(start.dayIdx)) return;
    kvector<CDayStart>& starts = m_xInfo.dayStarts;
    const auto at = fn_it_DayStartAt(starts, start.dayIdx);
    if (m_bCheckpoint && !m_bCheckpointWhole) m_vUndoStarts.push_back(start.dayIdx);
    starts.insert(at, std::move(start));
}

const CDayStart* CStatDataManager::mfn_p_FindDayStart(int32_t dayIdx, int32_t maxBack) const
{
    const kvector<CDayStart>& starts = m_xInfo.dayStarts;
    auto after = std::upper_bound(starts.begin(), starts.end(), dayIdx,
                                  [](int32_t day, const CDayStart& start) { return day < start.dayIdx; });
    if (after == starts.begin()) return nullptr;
    const CDayStart& found = *(after - 1);
    const CKTime day(dayIdx / 10000, dayIdx / 100 % 100, dayIdx % 100, 0, 0, 0);
    if (found.dayIdx < (day - kSecondsPerDay * maxBack).mfn_id_GetDayIdx()) return nullptr;
    return &found;
}

void CStatDataManager::mfn_v_ReplaceDay(int32_t dayIdx, const std::string& dayFile)
{
    mfn_v_FinishDaySave();
    const std::string name = fn_s_GetDayFileName(dayIdx);
    const std::string to = mfn_s_WritePath(name);
    std::error_code error;
    std::filesystem::copy_file(dayFile, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        KTHROW_FATAL(fn_s_Format("failed in copying %s to %s: %s", dayFile.c_str(), to.c_str(), error.message().c_str()));
    mfn_v_SetDayFile(fn_s_GetStatFilePath(m_sDataFolder, name), dayIdx);
    for (const CDamagedDayFile& day : fn_x_FindDamagedDayFiles(m_sDataFolder))
        if (day.dayIdx == dayIdx) m_xTransaction.mfn_v_Remove(fn_cp_cfPathFindFileName(day.path.c_str()));
    mfn_v_TouchDay(dayIdx);
    // The merged periods held what the damaged file lacked.
    mfn_v_DropPeriodCache();
    mfn_b_SaveInfoData();
}

CExDayStatData* CStatDataManager::mfn_p_SetCurDay(int32_t dayIdx)
{
    // Records counted: a report follows, which may take the cache.
    m_bCountedRecords = true;
    if (dayIdx == m_xInfo.storedUniqueIPDay && mfn_b_CountsUniqueIPs()) mfn_b_LoadUniqueIPData();
    return mfn_p_SwitchCurDay(CKTime(dayIdx / 10000, dayIdx / 100 % 100, dayIdx % 100, 0, 0, 0));
}

void CStatDataManager::mfn_v_LoadLiveVisitors(const CKTime& dayStart)
{
    try {
        // The file's entries of the day before, when the last save wrote it.
        const std::string path = mfn_s_ReadPath(kLiveFileName);
        const int32_t dayBefore = (dayStart - kSecondsPerDay).mfn_id_GetDayIdx();
        if (const CLivePartPtr entries = m_xLiveEntries.mfn_p_Of(dayBefore, path)) {
            m_pPeriodData->mfn_v_LoadLiveVisitorEntries(*entries, dayStart);
        } else {
            mfn_v_WriteLive(path);
            m_pPeriodData->mfn_b_LoadLiveVisitorData(path, dayStart);
        }
    } catch (const CKDamagedFileException& e) {
        // What was read before the damage must not stay.
        mfn_v_ResetPeriodObject();
        mfn_v_HandleDamage(e, "the visits open at a change of day");
    }
}

void CStatDataManager::mfn_v_DropPeriodCache()
{
    if (m_xTransaction.mfn_b_IsOpen()) m_xTransaction.mfn_v_Remove(kPeriodCacheFileName);
}

void CStatDataManager::mfn_v_SaveLiveVisitors(const CExDayStatData::COpenVisitors& open)
{
    // The visits this day took over stay in the file: a day opened again
    // (records that come back to it) takes them again. Taken before the new
    // version is started, which may replace the old one: from the entries
    // the last save wrote when their file is still the one read, else read.
    CLiveEntries last = std::move(m_xLiveEntries);
    m_xLiveEntries = CLiveEntries();
    const int32_t dayBefore = (m_xPeriodFrom - kSecondsPerDay).mfn_id_GetDayIdx();
    const std::string readPath = mfn_s_ReadPath(kLiveFileName);
    CLivePartPtr kept = last.mfn_p_Of(dayBefore, readPath);
    if (!kept) {
        CExDayStatData::CLiveVisitorList visitors;
        try {
            mfn_v_WriteLive(readPath);
            CExDayStatData::mfn_v_ReadDayBeforeVisitors(readPath, m_xPeriodFrom, visitors);
        } catch (const CKDamagedFileException& e) {
            visitors.clear();
            mfn_v_HandleDamage(e, "the visits open at a change of day");
        }
        kept = std::make_shared<const std::string>(CExDayStatData::mfn_s_LiveEntries(visitors));
    }
    CLiveFile file{mfn_s_WritePath(kLiveFileName), std::move(kept),
                   std::make_shared<const std::string>(m_pPeriodData->mfn_s_OpenVisitorEntries(open))};
    m_vUnwrittenLive.push_back(file);
    // A read of the file takes the entries of a day by their last access:
    // the parts stand for it only when each lies in its day.
    const int64_t from = m_xPeriodFrom.GetTime();
    const bool openInDay = std::all_of(open.begin(), open.end(), [from](const CClientHostStatMap::CAssoc* node) {
        return node->value.lastAccess >= from && node->value.lastAccess < from + kSecondsPerDay;
    });
    if (!openInDay) return;
    static_cast<CLiveFile&>(m_xLiveEntries) = std::move(file);
    m_xLiveEntries.keptDay = dayBefore;
    m_xLiveEntries.openDay = m_xPeriodFrom.mfn_id_GetDayIdx();
}

void CStatDataManager::mfn_v_WriteLive(const std::string& path)
{
    const auto at = std::find_if(m_vUnwrittenLive.begin(), m_vUnwrittenLive.end(),
                                 [&path](const CLiveFile& live) { return live.path == path; });
    if (path.empty() || at == m_vUnwrittenLive.end()) return;
    CExDayStatData::mfn_v_WriteLiveFile(at->path, *at->kept, *at->open);
    m_vUnwrittenLive.erase(at);
}

void CStatDataManager::mfn_v_DropUnwrittenLive()
{
    const std::string current = m_xTransaction.mfn_b_IsOpen() ? mfn_s_ReadPath(kLiveFileName) : std::string();
    std::erase_if(m_vUnwrittenLive, [&current](const CLiveFile& live) { return live.path != current; });
}

void CStatDataManager::mfn_v_OpenDay(const CKTime& dayStart, bool loadLive, bool newTables,
                                     const kvector<uint32_t>* tableSizes)
{
    m_iPeriodKind = STATPERIOD_DAY;
    m_bPeriodLoaded = false;
    m_xPeriodFrom = dayStart;
    m_xPeriodTo = dayStart + (kSecondsPerDay - 1);
    mfn_v_ResetPeriodObject();
    // The day a stopped run went back to opens as it opened then. With
    // newTables the tables start as a new object's, whatever the object held
    // before (their order decides among entries of equal rank).
    if (m_xPendingDaySizes.dayIdx != 0 && m_xPendingDaySizes.dayIdx == dayStart.mfn_id_GetDayIdx()) {
        fn_b_SetDayTableSizes(*m_pPeriodData, m_xPendingDaySizes.tableSizes);
    } else if (newTables) {
        fn_b_SetDayTableSizes(*m_pPeriodData, mfn_x_NewDayTableSizes());
    } else if (tableSizes) {
        fn_b_SetDayTableSizes(*m_pPeriodData, *tableSizes);
    }
    m_xPendingDaySizes = CCarriedDayState();
    m_vOpenDayTableSizes = fn_x_GetDayTableSizes(*m_pPeriodData);
    // Only visitors of the day before are taken over, so a file left by an
    // earlier switch carries nothing into another day.
    if (loadLive) mfn_v_LoadLiveVisitors(dayStart);
}

int32_t CStatDataManager::mfn_i_GetOpenDay() const
{
    return m_iPeriodKind == STATPERIOD_DAY && !m_bPeriodLoaded ? m_xPeriodFrom.mfn_id_GetDayIdx() : 0;
}

bool CStatDataManager::mfn_b_IsDayParked(int32_t dayIdx) const
{
    return std::any_of(m_vParkedDays.begin(), m_vParkedDays.end(),
                       [dayIdx](const CParkedDay& parked) { return parked.dayIdx == dayIdx; });
}

CExDayStatData* CStatDataManager::mfn_p_ParkCurDay(int32_t dayIdx, int64_t openTime)
{
    mfn_v_FinishDaySave();
    mfn_v_TouchDay(dayIdx);
    const int32_t open = mfn_i_GetOpenDay();
    if (open == dayIdx) return m_pPeriodData.get();
    if (open == 0) {
        m_vSpareDays.push_back(std::move(m_pPeriodData));
    } else {
        CParkedDay parked;
        parked.dayIdx = open;
        parked.data = std::move(m_pPeriodData);
        parked.tableSizes = std::move(m_vOpenDayTableSizes);
        const auto at = std::find_if(m_vParkedDays.begin(), m_vParkedDays.end(),
                                     [open](const CParkedDay& p) { return p.dayIdx > open; });
        m_vParkedDays.insert(at, std::move(parked));
    }
    const CKTime dayStart(dayIdx / 10000, dayIdx / 100 % 100, dayIdx % 100, 0, 0, 0);
    m_iPeriodKind = STATPERIOD_DAY;
    m_bPeriodLoaded = false;
    m_xPeriodFrom = dayStart;
    m_xPeriodTo = dayStart + (kSecondsPerDay - 1);
    const auto found = std::find_if(m_vParkedDays.begin(), m_vParkedDays.end(),
                                    [dayIdx](const CParkedDay& p) { return p.dayIdx == dayIdx; });
    if (found != m_vParkedDays.end()) {
        m_pPeriodData = std::move(found->data);
        m_vOpenDayTableSizes = std::move(found->tableSizes);
        m_vParkedDays.erase(found);
        return m_pPeriodData.get();
    }
    m_pPeriodData = mfn_p_TakeSpareDay();
    // The set of another day stays until that day is closed.
    if (dayIdx == m_xInfo.storedUniqueIPDay && mfn_b_CountsUniqueIPs() && m_xUniqueIPSet.IsEmpty())
        mfn_b_LoadUniqueIPData();
    const CExDayStatData* before = mfn_p_GetParkedDay((dayStart - kSecondsPerDay).mfn_id_GetDayIdx());
    mfn_v_OpenDay(dayStart, before == nullptr, true);
    if (before) m_pPeriodData->mfn_v_CarryVisitorsFrom(*before, openTime);
    return m_pPeriodData.get();
}

CExDayStatData* CStatDataManager::mfn_p_GetParkedDay(int32_t dayIdx)
{
    for (CParkedDay& parked : m_vParkedDays)
        if (parked.dayIdx == dayIdx) return parked.data.get();
    return nullptr;
}

void CStatDataManager::mfn_v_DropParkedDays()
{
    for (CParkedDay& parked : m_vParkedDays) {
        parked.data->mfn_v_Clear();
        m_vSpareDays.push_back(std::move(parked.data));
    }
    m_vParkedDays.clear();
}

const CClientHostStatData* CStatDataManager::mfn_p_FindParkedVisitor(int32_t dayIdx, std::string_view key) const
{
    for (const CParkedDay& parked : m_vParkedDays)
        if (parked.dayIdx == dayIdx) {
            // Peeked: the day's order of visitors stays as it was.
            const CClientHostStatMap::CAssoc* node = parked.data->clientHosts.mfn_p_Peek(key);
            return node ? &node->value : nullptr;
        }
    return nullptr;
}

void CStatDataManager::mfn_v_CloseCurDay(const CKTime& closeTime)
{
    mfn_v_FinishDaySave();
    const int32_t dayIdx = mfn_i_GetOpenDay();
    if (dayIdx == 0) return;
    CExDayStatData& day = *m_pPeriodData;
    if (day.mfn_b_HasHits() || day.continuedVisits) {
        day.mfn_v_ProcessClientHostData(closeTime, false, &m_vOpenVisitors);
        const int32_t next = (m_xPeriodFrom + kSecondsPerDay).mfn_id_GetDayIdx();
        const auto following = std::find_if(m_vParkedDays.begin(), m_vParkedDays.end(),
                                            [next](const CParkedDay& p) { return p.dayIdx == next; });
        if (following != m_vParkedDays.end()) following->data->mfn_v_CarryVisitorsFrom(day, closeTime.GetTime());
        // Also for a run that goes back to the next day's start.
        mfn_v_SaveLiveVisitors(m_vOpenVisitors);
        mfn_b_SaveCurDayData();
    }
    m_iPeriodKind = STATPERIOD_NONE;
    mfn_v_ResetPeriodObject();
}

CExDayStatData* CStatDataManager::mfn_p_SwitchCurDay(const CKTime& time)
{
    const int32_t dayIdx = time.mfn_id_GetDayIdx();
    mfn_v_TouchDay(dayIdx);
    const CKTime dayStart = fn_x_DayStart(time);

    if (m_iPeriodKind != STATPERIOD_DAY || m_bPeriodLoaded) {
        mfn_v_OpenDay(dayStart);  // no day open, or a report period held
    } else if (dayIdx == m_xPeriodFrom.mfn_id_GetDayIdx()) {
        // The open day already.
    } else if (m_pPeriodData->mfn_b_HasHits() || m_pPeriodData->continuedVisits) {
        // The day is saved and emptied next.
        m_pPeriodData->mfn_v_ProcessClientHostData(time, false, &m_vOpenVisitors, true);
        if (dayIdx == (m_xPeriodFrom + kSecondsPerDay).mfn_id_GetDayIdx()) mfn_v_SaveLiveVisitors(m_vOpenVisitors);
        // The next day's tables start at the sizes counting gave this day's,
        // not at what the save adds (derived tables, a merge with the file),
        // whether the save runs here or on a worker thread.
        const kvector<uint32_t> counted = fn_x_GetDayTableSizes(*m_pPeriodData);
        mfn_b_SaveDay(true);
        mfn_v_OpenDay(dayStart, true, false, &counted);
    } else {
        mfn_v_OpenDay(dayStart);
    }
    return m_pPeriodData.get();
}

bool CStatDataManager::mfn_b_TakeOpenVisits(COpenVisitState& state)
{
    mfn_v_FinishDaySave();
    state = COpenVisitState();
    try {
        const std::string path = mfn_s_ReadPath(kOpenVisitsFileName);
        if (!fn_b_LoadOpenVisitsFile(path, state)) return false;
    } catch (const CKDamagedFileException& e) {
        state = COpenVisitState();
        mfn_v_HandleDamage(e, "the visits open at the end of the last analysis");
        return false;
    }
    m_xTransaction.mfn_v_Remove(kOpenVisitsFileName);
    m_xDepthLedger = std::move(state.ledger);
    state.ledger = CVisitDepthLedger();
    return state.dayIdx != 0;
}

CExDayStatData* CStatDataManager::mfn_p_ReopenDay(int32_t dayIdx)
{
    mfn_v_FinishDaySave();
    m_bCountedRecords = true;
    if (dayIdx == m_xInfo.storedUniqueIPDay && mfn_b_CountsUniqueIPs()) mfn_b_LoadUniqueIPData();
    mfn_v_TouchDay(dayIdx);
    mfn_v_DropParkedDays();
    mfn_v_OpenDay(CKTime(dayIdx / 10000, dayIdx / 100 % 100, dayIdx % 100, 0, 0, 0), false);
    m_pPeriodData->continuedVisits = 1;
    return m_pPeriodData.get();
}

bool CStatDataManager::mfn_b_EndAnalyze(const CKTime& time, bool final, bool carry)
{
    mfn_v_FinishDaySave();
    // With the period merged beside the analysis, the report's merge needs
    // few blocks: those of the day before go now, not beside the last
    // day's save.
    const bool mergingAhead = final && m_xMergeAhead.mfn_b_IsStarted();
    if (mergingAhead) CFixedStrMapAllocator::mfn_v_DropSpares(CFixedStrMapAllocator::mfn_u_OtherDayArena());
    // Read beside the last day's save, not beside the counting, whose
    // tables it would push out of the caches.
    if (final && m_bCountedRecords) mfn_v_StartCachePreload();
    const int32_t dayIdx = m_xPeriodFrom.mfn_id_GetDayIdx();
    if (m_iPeriodKind != STATPERIOD_DAY || m_bPeriodLoaded || time.mfn_id_GetDayIdx() != dayIdx)
        return mfn_p_SwitchCurDay(time) != nullptr;

    // A database thrown away at the end of its run is continued by no
    // later run: its open visits are not kept.
    const bool scratch = fn_b_IsScratchPath(m_sDataFolder);
    const bool keepVisits = final && carry && !scratch;
    COpenVisitState carried;
    if (keepVisits) {
        // Kept open for a visitor's session and an hour more: a record of the
        // next run a little out of order still finds its visit.
        const int64_t session = std::max(fn_p_GetLogDataManager()->m_xOption.m_iSessionLength, 0);
        const int64_t keepFor = session * 60 + 3600;
        fn_v_TakeOpenVisits(*m_pPeriodData, dayIdx, time.GetTime(), keepFor, carried);
    }
    // The ledger lets a later run that goes on with the day count each
    // visitor's depth once: a scratch database has no later run.
    if (final && m_xDepthLedger.dayIdx != dayIdx && !scratch) {
        m_xDepthLedger.hosts.clear();
        m_xDepthLedger.dayIdx = dayIdx;
    }
    m_pPeriodData->mfn_v_ProcessClientHostData(time, final, &m_vOpenVisitors);
    if (keepVisits) fn_v_TakeVisitFiguresAside(*m_pPeriodData, carried);
    mfn_v_SaveLiveVisitors(m_vOpenVisitors);
    mfn_v_TouchDay(dayIdx);
    mfn_b_SaveCurDayData();
    if (keepVisits) {
        fn_v_NoteStoredVisitEnds(carried);
        fn_v_KeepAsideOnlyUnwritten(*m_pPeriodData, carried);
        carried.ledger = std::move(m_xDepthLedger);
        fn_v_SaveOpenVisitsFile(mfn_s_WritePath(kOpenVisitsFileName), carried);
        m_xDepthLedger = std::move(carried.ledger);
        // Their texts live in the arena of the day: gone with it.
        carried = COpenVisitState();
    } else if (final) {
        const std::string stale = mfn_s_ReadPath(kOpenVisitsFileName);
        if (!stale.empty() && fn_b_IsFileExist(stale.c_str())) m_xTransaction.mfn_v_Remove(kOpenVisitsFileName);
    }
    if (mfn_b_CountsUniqueIPs()) {
        mfn_b_SaveUniqueIPData();
        // Emptied before the day, so that nothing holds arena memory when
        // the day lets go of its own.
        m_xUniqueIPSet.RemoveAll();
    }
    // The report waits for the last day's emptying, most of which is the
    // visit-path tree and a large day's URLs: on several threads.
    if (final) m_pPeriodData->mfn_v_EmptyLargeParts();
    mfn_v_ResetPeriodObject();
    if (final) {
        // No save is in flight: the report's loads go to the first arena, as
        // in a run without background saves, with the other arena's spare
        // blocks (none needed after the period merged beside the analysis).
        CFixedStrMapAllocator::mfn_v_SetArena(0);
        if (mergingAhead) {
            CFixedStrMapAllocator::mfn_v_DropSpares(0);
            CFixedStrMapAllocator::mfn_v_DropSpares(1);
        } else {
            CFixedStrMapAllocator::mfn_v_TakeIdleSpares();
        }
        CFixedStrMapAllocator::mfn_v_DropReadyBlocks();
    }
    // After a flush the same day goes on with its addresses and its open
    // visits (the file's visitors of this day: the window of the next day).
    if (!final) {
        if (mfn_b_CountsUniqueIPs()) mfn_b_LoadUniqueIPData();
        mfn_v_LoadLiveVisitors(m_xPeriodFrom + kSecondsPerDay);
    }
    return true;
}

bool CStatDataManager::mfn_b_SaveCurDayData() { return mfn_b_SaveDay(false); }

bool CStatDataManager::mfn_b_SaveDay(bool background)
{
    // The day's file is read below to merge with: an earlier save of the same
    // day still on its way to that file ends first (a day the records came
    // back to, saved again while only merging saves ran since).
    if (!background || (m_pDaySave && m_pDaySave->dayIdx == m_xPeriodFrom.mfn_id_GetDayIdx())) mfn_v_FinishDaySave();
    if (!m_bAnalyzing) return true;
    CExDayStatData& day = (*m_pPeriodData);
    if (m_iPeriodKind != STATPERIOD_DAY || m_bPeriodLoaded || (!day.mfn_b_HasHits() && !day.continuedVisits)) {
        KLOG_ERROR("");
        return true;
    }
    const int32_t dayIdx = m_xPeriodFrom.mfn_id_GetDayIdx();
    const std::string name = fn_s_GetDayFileName(dayIdx);
    std::string path;
    int64_t pathHits = kNoPathHits;
    // A day that is not merged with a file goes to a worker thread as
    // counted; a merge needs the day whole first and runs here.
    bool toWorker = false;
    int64_t uniqueVisitors = -1;
    try {
        // The file holds the sum of every run that saw this day. When the
        // unique-IP set was loaded from "ip.dat" for this day it already
        // counts the file's addresses: the open day's count then replaces
        // the file's instead of adding to it.
        const bool setForDay = mfn_b_CountsUniqueIPs() && m_xInfo.uniqueIPDay == dayIdx;
        const bool setCoversFile = setForDay && m_iUniqueIPLoadedDay == dayIdx;
        const CUniqueVisitorMap* addresses = setCoversFile && !m_xUniqueIPSet.IsEmpty() ? &m_xUniqueIPSet : nullptr;
        const std::string readPath = mfn_s_ReadPath(name);
        const bool merging = addresses || (!readPath.empty() && fn_b_IsFileExist(readPath.c_str()));
        toWorker = background && !merging && fn_i_GetWorkerThreadCount() > 1 && m_xDepthLedger.dayIdx != dayIdx;
        if (!toWorker) {
            day.depthLedger = m_xDepthLedger.dayIdx == dayIdx ? &m_xDepthLedger : nullptr;
            fn_v_RefreshDay(day, *m_pProfile, -1);
            day.depthLedger = nullptr;
        }
        const int64_t openUniqueVisitors = day.totals.counters[DAYSTAT_UNIQUEVISITORS];
        bool merged = false;
        if (merging) {
            try {
                merged = fn_b_MergeDayWithFile(readPath, day, *m_pProject, *m_pProfile, addresses, &pathHits);
            } catch (const CKDamagedFileException& e) {
                // The day is saved with what this run counted.
                mfn_v_HandleDamage(e, fn_s_DayHeld(dayIdx));
            }
        }
        if (setForDay && (setCoversFile || !merged)) {
            // At a day switch the analyzer has emptied the set after taking
            // its count into the day.
            if (!m_xUniqueIPSet.IsEmpty())
                uniqueVisitors = static_cast<int64_t>(m_xUniqueIPSet.GetCount());
            else if (!toWorker)
                uniqueVisitors = openUniqueVisitors;
            if (!toWorker) day.totals.counters[DAYSTAT_UNIQUEVISITORS] = uniqueVisitors;
        }

        if (day.hasTimes) {
            const int64_t first = day.firstTime.GetTime();
            const int64_t last = day.lastTime.GetTime();
            if (m_xInfo.firstTime == 0) {
                m_xInfo.firstTime = first;
                m_xInfo.lastTime = last;
            } else {
                m_xInfo.firstTime = std::min(m_xInfo.firstTime, first);
                m_xInfo.lastTime = std::max(m_xInfo.lastTime, last);
            }
        }
        path = mfn_s_WritePath(name);
        mfn_v_SetDayFile(mfn_s_GetDayFilePath(m_xPeriodFrom), dayIdx);
    } catch (const CKFatalException&) {
        throw;
    } catch (const std::exception& e) {
        fn_v_ThrowDayNotSaved(dayIdx, e);
    }
    // A day merged with its file was read with the archive's process-wide
    // settings; it is finished here, as is every save while one thread works.
    if (toWorker && mfn_b_StartDaySave(dayIdx, path, uniqueVisitors)) return true;
    fn_v_LimitAndWriteDay(m_xLimiter, *m_pProfile, day, dayIdx, pathHits, path, toWorker, uniqueVisitors);
    mfn_v_NoteDaySaved(dayIdx, path);
    mfn_v_RequestPageTitles(day);
    return true;
}

const kvector<uint32_t>& CStatDataManager::mfn_x_NewDayTableSizes()
{
    if (m_vDefaultTableSizes.empty()) m_vDefaultTableSizes = fn_x_GetDayTableSizes(CExDayStatData());
    return m_vDefaultTableSizes;
}

std::unique_ptr<CWebReportData> CStatDataManager::mfn_p_TakeSpareDay()
{
    if (m_vSpareDays.empty()) return std::make_unique<CWebReportData>();
    std::unique_ptr<CWebReportData> spare = std::move(m_vSpareDays.back());
    m_vSpareDays.pop_back();
    return spare;
}

bool CStatDataManager::mfn_b_StartDaySave(int32_t dayIdx, const std::string& path, int64_t uniqueVisitors)
{
    // The day before must be finished before its arena is taken again.
    mfn_v_FinishDaySave();
    // No thread: the caller finishes the day here.
    CTaskPool* worker = mfn_p_SaveWorker();
    if (!worker) return false;
    auto job = std::make_unique<CDaySaveJob>();
    job->dayIdx = dayIdx;
    job->path = path;
    job->arena = CFixedStrMapAllocator::mfn_u_GetArena();
    job->uniqueVisitors = uniqueVisitors;
    job->data = std::move(m_pPeriodData);
    CFixedStrMapAllocator::mfn_v_SetArenaShared(job->arena, true);
    CDaySaveJob* run = job.get();
    job->done = std::make_unique<CTaskBatch>(*worker);
    job->done->mfn_v_Submit([this, run] {
        CExDayStatData& saved = *run->data;
        run->outcome.mfn_v_Run(run->arena, [&] {
            CDayStatDataLimitSizeProcessor limiter;
            fn_v_LimitAndWriteDay(limiter, *m_pProfile, saved, run->dayIdx, kNoPathHits, run->path, true,
                                  run->uniqueVisitors);
            mfn_v_RequestPageTitles(saved);
        });
        saved.mfn_v_Clear();
        return std::string();
    });
    m_pDaySave = std::move(job);
    // The next day is counted in the other arena; the caller opens it
    // (mfn_v_OpenDay), which empties the object and sizes its tables.
    CFixedStrMapAllocator::mfn_v_SetArena(CFixedStrMapAllocator::mfn_u_OtherDayArena());
    m_pPeriodData = mfn_p_TakeSpareDay();
    return true;
}

CTaskPool* CStatDataManager::mfn_p_SaveWorker()
{
    // One thread for every day of the run: a thread per day would take a
    // fresh stack and heap each time.
    if (!m_pSaveWorker) {
        try {
            m_pSaveWorker = std::make_unique<CTaskPool>(1);
        } catch (const std::system_error&) {
            return nullptr;
        }
    }
    return m_pSaveWorker.get();
}

bool CStatDataManager::mfn_b_LoadDayData(const CKTime& day, CExDayStatData& data)
{
    mfn_v_FinishDaySave();
    const int32_t dayIdx = day.mfn_id_GetDayIdx();
    std::exception_ptr error;
    std::string path;
    try {
        path = mfn_s_ReadPath(fn_s_GetDayFileName(dayIdx));
    } catch (...) {
        error = std::current_exception();
    }
    const bool found = !error && fn_b_LoadDayInto(path, data, m_pProject, m_pProfile, error);
    return mfn_b_AcceptDayLoad(dayIdx, found, error);
}

bool CStatDataManager::mfn_b_AcceptDayLoad(int32_t dayIdx, bool found, const std::exception_ptr& error)
{
    if (!error) return found;
    try {
        std::rethrow_exception(error);
    } catch (const CKDamagedFileException& e) {
        mfn_v_HandleDamage(e, fn_s_DayHeld(dayIdx));
    } catch (const CKFatalException&) {
        throw;
    } catch (...) {
        KLOG_CAUGHT_KEXCEPTION();
    }
    return false;
}

std::string CStatDataManager::mfn_s_GetDayFilePath(const CKTime& time) const
{
    return fn_s_GetStatFilePath(m_sDataFolder, fn_s_GetDayFileName(time.mfn_id_GetDayIdx()));
}

bool CStatDataManager::mfn_b_SaveUniqueIPData()
{
    fn_v_SaveUniqueIPFile(mfn_s_WritePath(kUniqueIPFileName), m_xInfo.uniqueIPDay, m_xUniqueIPSet);
    m_xInfo.storedUniqueIPDay = m_xInfo.uniqueIPDay;
    return true;
}

bool CStatDataManager::mfn_b_LoadUniqueIPData()
{
    m_xInfo.uniqueIPDay = 0;
    m_iUniqueIPLoadedDay = 0;
    int32_t dayIdx = 0;
    try {
        const std::string path = mfn_s_ReadPath(kUniqueIPFileName);
        if (path.empty() || !fn_b_LoadUniqueIPFile(path, dayIdx, m_xUniqueIPSet)) return true;
    } catch (const CKDamagedFileException& e) {
        m_xUniqueIPSet.RemoveAll();
        mfn_v_HandleDamage(e, fn_s_Format("the unique client addresses of day %d", m_xInfo.storedUniqueIPDay));
        return true;
    }
    m_xInfo.uniqueIPDay = dayIdx;
    m_iUniqueIPLoadedDay = dayIdx;
    if (dayIdx != m_xInfo.storedUniqueIPDay) {
        KLOG_ERROR("wrong unique ip day idx");
        m_xInfo.storedUniqueIPDay = dayIdx;
    }
    return true;
}

void CStatDataManager::mfn_v_SetUniqueIPDay(int32_t dayIdx)
{
    // A set started for another day no longer holds what "ip.dat" held.
    if (dayIdx != m_xInfo.uniqueIPDay) m_iUniqueIPLoadedDay = 0;
    m_xInfo.uniqueIPDay = dayIdx;
}

CWebReportData* CStatDataManager::mfn_p_GetStatData(int32_t periodIdx, CProgressCallbackData& progress)
{
    CKTime from;
    CKTime to;
    int32_t kind = STATPERIOD_ALL;
    if (periodIdx == 0) {
        if (m_pProfile && m_pProfile->m_xTimeRange.m_iMode != TIMERANGE_ALL) {
            kind = STATPERIOD_PROFILE;
            mfn_v_GetDataTimeRange(from, to);
        }
    } else {
        if (!fn_b_GetTimeRangeByDayIdx(periodIdx, from, to)) {
            KLOG_ERROR("");
            return nullptr;
        }
        switch (fn_i_GetDayIdxType(periodIdx)) {
            case 0: kind = STATPERIOD_DAY; break;
            case 2: kind = STATPERIOD_WEEK; break;
            case 1: kind = STATPERIOD_MONTH; break;
            case 3: kind = STATPERIOD_YEAR; break;
            default: KLOG_ERROR(""); return nullptr;
        }
    }
    return mfn_p_LoadPeriodData(kind, from, &progress, to);
}

void CStatDataManager::mfn_v_GetDataTimeRange(CKTime& from, CKTime& to)
{
    const CTimeRange& range = m_pProfile->m_xTimeRange;
    const int32_t mode = range.m_iMode;
    int64_t reference = CKTime::GetCurrentTime().GetTime();
    if ((mode >= 28 && mode <= 37) || mode == 40 || mode == 41)
        reference = m_xInfo.firstTime;
    else if ((mode >= 18 && mode <= 27) || mode == 38 || mode == 39)
        reference = m_xInfo.lastTime;
    // A mode the range does not know leaves the whole database.
    int64_t low = fn_x_DayStart(CKTime(m_xInfo.firstTime)).GetTime();
    int64_t high = fn_x_DayEnd(CKTime(m_xInfo.lastTime)).GetTime();
    range.mfn_v_GetTimeRange(reference, low, high);
    from = CKTime(low);
    to = CKTime(high);
}

CWebReportData* CStatDataManager::mfn_p_LoadPeriodData(int32_t kind, const CKTime& from,
                                                        CProgressCallbackData* progress, const CKTime& to)
{
    mfn_v_FinishDaySave();
    // Before any merge: a trim changes the archive setting its loads read
    // with.
    mfn_v_EndMergeAhead();
    CKTime first = from;
    CKTime last = to;
    switch (kind) {
        case STATPERIOD_DAY: fn_b_GetTimeRangeByDayIdx(from.mfn_id_GetDayIdx(), first, last); break;
        case STATPERIOD_WEEK: fn_b_GetTimeRangeByDayIdx(from.mfn_id_GetWeekIdx(), first, last); break;
        case STATPERIOD_MONTH: fn_b_GetTimeRangeByDayIdx(from.mfn_id_GetMonthIdx(), first, last); break;
        case STATPERIOD_YEAR: fn_b_GetTimeRangeByDayIdx(from.GetYear(), first, last); break;
        case STATPERIOD_ALL:
            first = fn_x_DayStart(CKTime(m_xInfo.firstTime));
            last = fn_x_DayEnd(CKTime(m_xInfo.lastTime));
            break;
        case STATPERIOD_PROFILE: break;
        default: KLOG_ERROR(""); return nullptr;
    }
    if (m_bPeriodLoaded && kind == m_iPeriodKind && first == m_xPeriodFrom && last == m_xPeriodTo)
        return m_pPeriodData.get();

    m_iPeriodKind = kind;
    m_xPeriodFrom = first;
    m_xPeriodTo = last;
    m_bPeriodLoaded = false;
    const int64_t dayCount = last < first ? 0 : (last - first) / kSecondsPerDay + 1;
    if (progress) {
        progress->mfn_v_SetRange(0, dayCount);
        progress->mfn_v_SetMessage("Loading Data...");
    }

    const bool cached = kind == STATPERIOD_ALL || kind == STATPERIOD_PROFILE;
    EPeriodMerge merged = mfn_e_MergePeriodDays(kind, first, dayCount, progress, cached);
    if (merged == EPeriodMerge::eRetry) {
        mfn_v_DropPeriodCache();
        merged = mfn_e_MergePeriodDays(kind, first, dayCount, progress, cached);
    }
    CFixedStrMapAllocator::mfn_v_DropReadyBlocks();
    CFixedStrMapAllocator::mfn_v_DropPooledBlocks();
    if (merged == EPeriodMerge::eDone) {
        if (!m_pPeriodData->uniqueVisitors.IsEmpty()) {
            m_pPeriodData->totals.counters[DAYSTAT_UNIQUEVISITORS] = m_pPeriodData->uniqueVisitors.GetCount();
            m_pPeriodData->mfn_v_GenerateVisitsPerVisitorData();
        }
        if (progress) progress->mfn_v_SetPos(dayCount);
        m_bPeriodLoaded = true;
    }
    return m_pPeriodData.get();
}

CStatDataManager::EPeriodMerge CStatDataManager::mfn_e_MergePeriodDays(int32_t kind, const CKTime& first,
                                                                        int64_t dayCount,
                                                                        CProgressCallbackData* progress,
                                                                        bool cached)
{
    const auto resetObject = [this, cached] {
        mfn_v_ResetPeriodObject();
        // A cached period is merged into new tables, so that its map order
        // (and the report's order of ties) does not depend on what the object
        // held before (the open day of an analysis, another period) and a
        // period rebuilt from the cache matches a full merge.
        if (cached) fn_v_ResetPeriodTables(*m_pPeriodData);
    };
    resetObject();
#ifdef __GLIBC__
    // The heap the analysis or the period before freed goes back to the
    // system first: what the merge does not reuse of it would stay resident
    // beside the period (tens of megabytes after a long analysis).
    malloc_trim(0);
#endif

    // A cache covers the days before the newest one that had a file when
    // it was written; it is used when every covered day file is unchanged,
    // and is then rewritten once kCacheLagDays days it could cover are not.
    const std::string cachePath = mfn_s_ReadPath(kPeriodCacheFileName);
    const auto dayAt = [&first](int64_t p) { return first + p * kSecondsPerDay; };
    const auto dayPath = [&](int64_t p) { return mfn_s_ReadPath(fn_s_GetDayFileName(dayAt(p).mfn_id_GetDayIdx())); };
    // The key of the days before day index end.
    const auto keyUpTo = [&](int64_t end) {
        CPeriodCacheKey key;
        key.kind = kind;
        key.first = first.GetTime();
        key.coverEndDay = dayAt(end).mfn_id_GetDayIdx();
        key.shape = fn_x_GetPeriodShape(*m_pPeriodData);
        CPeriodCacheDay stat;
        for (int64_t p = 0; p < end; ++p) {
            if (fn_b_StatPeriodCacheDay(dayPath(p), dayAt(p).mfn_id_GetDayIdx(), stat))
                key.days.push_back(stat);
        }
        return key;
    };
    int64_t newest = -1;
    for (int64_t p = dayCount - 1; cached && p > 0 && newest < 0; --p) {
        const std::string path = dayPath(p);
        if (!path.empty() && fn_b_IsFileExist(path.c_str())) newest = p;
    }
    int64_t passed = 0;  // the days read from the cache, then the days passed
    bool fromCache = false;
    // A database removed at the end of its run keeps no cache for later runs.
    const bool scratch = fn_b_IsScratchPath(m_sDataFolder);
    if (newest > 0 && !cachePath.empty()) {
        try {
            // The days a stored key covers when it matches the folder, else 0.
            const auto coveredDays = [&](const CPeriodCacheKey& key) -> int64_t {
                int64_t end = 1;
                while (end < newest && dayAt(end).mfn_id_GetDayIdx() != key.coverEndDay) ++end;
                return dayAt(end).mfn_id_GetDayIdx() == key.coverEndDay && key == keyUpTo(end) ? end : 0;
            };
            // The read ahead stands for the read below when its key and day
            // tables would let that read's object stay.
            std::unique_ptr<CPeriodCachePreload::CResult> read = m_xCachePreload.mfn_p_Take(cachePath);
            const int64_t readEnd = read ? coveredDays(read->key) : 0;
            if (readEnd > 0 && read->dayTables == mfn_x_NewDayTableSizes()) {
                m_pHeldPeriodObject = std::move(m_pPeriodData);
                m_pPeriodData = std::move(read->data);
                CFixedStrMapAllocator::mfn_v_ChargeBytes(read->loadBytes);
                fromCache = true;
                passed = readEnd;
            } else if (!read || readEnd > 0) {
                // The file itself; not again for a key found outdated. Read
                // again also when the read's tables do not fit: its load and
                // the reset that follows count in this arena as they do
                // without a read-ahead, which keeps the trims the same.
                read.reset();
                CPeriodCacheFile cache;
                if (cache.mfn_b_Open(cachePath)) {
                    const int64_t end = coveredDays(cache.mfn_x_GetKey());
                    if (end > 0) {
                        kvector<uint32_t> dayTables;
                        cache.mfn_v_Load((*m_pPeriodData), dayTables);
                        // Days load into new objects, whose sizes the cache
                        // stores.
                        fromCache = dayTables == mfn_x_NewDayTableSizes();
                        if (fromCache)
                            passed = end;
                        else
                            resetObject();
                    }
                }
            }
        } catch (const CKDamagedFileException& e) {
            fromCache = false;
            resetObject();
            mfn_v_HandleDamage(e, "the merged statistics of a report period");
        }
    }
    const int64_t trimBytes = fn_i64_TrimBytes();
    // Without a cache, the days merged beside the analysis stand for the
    // first ones when their files are still those.
    const bool mergedAhead = cached && !fromCache && mfn_b_AdoptMergeAhead(first, dayCount, newest, trimBytes, &passed);
    // The progress those days would have shown, whatever the thread count.
    for (int64_t p = 0; mergedAhead && progress && p < passed; ++p) {
        if (progress->mfn_b_IsStopped()) return EPeriodMerge::eStopped;
        progress->mfn_v_SetPos(p);
    }
    // A cache that was not used is out of date: rewritten below or gone.
    if (cached && !fromCache) mfn_v_DropPeriodCache();
    const int64_t coveredEnd = fromCache ? passed : 0;
    int32_t loadedSinceTrim = 0;
    bool clean = true;  // no trim, no unique-visitor give-up so far
    // A period of one day is its file loaded into the period object itself:
    // no copy of every entry into it and into the daily tables.
    if (dayCount == 1 && passed == 0) {
        if (progress && progress->mfn_b_IsStopped()) return EPeriodMerge::eStopped;
        if (progress) progress->mfn_v_SetPos(0);
        // Tables of a new map's size, as a day loaded on its own has.
        fn_v_ResetPeriodTables(*m_pPeriodData);
        std::exception_ptr error;
        const bool loaded = fn_b_LoadDayInto(dayPath(0), *m_pPeriodData, m_pProject, m_pProfile, error);
        if (!mfn_b_AcceptDayLoad(first.mfn_id_GetDayIdx(), loaded, error)) {
            resetObject();
            return EPeriodMerge::eDone;
        }
        m_pPeriodData->mfn_v_TakeLoadedDay();
        if (m_pPeriodData->uniqueVisitors.GetCount() > kMaxPeriodUniqueVisitors) {
            m_pPeriodData->uniqueVisitors.RemoveAll();
            m_bUniqueVisitorCounting = 0;
        }
        return EPeriodMerge::eDone;
    }
    // The days from position from on, loaded ahead on worker threads.
    const auto startLoads = [&](int64_t from) {
        kvector<std::string> paths;
        for (int64_t p = from; p < dayCount; ++p) paths.push_back(dayPath(p));
        return std::make_unique<CDayPrefetch>(std::move(paths), from, m_pProject, m_pProfile,
                                              fn_i_GetWorkerThreadCount() - 1);
    };
    std::unique_ptr<CDayPrefetch> loads = startLoads(passed);
    for (CKTime t = first + passed * kSecondsPerDay; passed < dayCount; t += kSecondsPerDay, ++passed) {
        if (progress && progress->mfn_b_IsStopped()) return EPeriodMerge::eStopped;
        if (progress) progress->mfn_v_SetPos(passed);
        if (passed == newest && clean && (!fromCache || passed - coveredEnd >= kCacheLagDays) && !scratch)
            fn_b_SavePeriodCache(mfn_s_WritePath(kPeriodCacheFileName), keyUpTo(passed), (*m_pPeriodData),
                                 mfn_x_NewDayTableSizes());
        const CDayPrefetch::CLoaded loaded = loads->mfn_x_Take(passed);
        const bool found = mfn_b_AcceptDayLoad(t.mfn_id_GetDayIdx(), loaded.found, loaded.error);
        if (found) {
            m_pPeriodData->mfn_v_SetDaysToCome(static_cast<size_t>(dayCount - passed - 1));
            mfn_v_AddPeriodDay(*loaded.day);
        }
        loads->mfn_v_GiveBack();
        if (!found) continue;
        if (m_pPeriodData->uniqueVisitors.GetCount() > kMaxPeriodUniqueVisitors) {
            m_pPeriodData->uniqueVisitors.RemoveAll();
            m_bUniqueVisitorCounting = 0;
            clean = false;
        }
        ++loadedSinceTrim;
        // Whether and where a merge trims depends on the days it loaded and
        // on what they took of the arena: after a cache or the days merged
        // beside the analysis the full merge decides instead.
        if ((fromCache || mergedAhead) && CFixedStrMapAllocator::allocBytes() >= trimBytes) return EPeriodMerge::eRetry;
        if (CFixedStrMapAllocator::allocBytes() >= trimBytes && loadedSinceTrim >= 3) {
            // The loaders read with the archive's count setting, which the
            // trim changes for a moment: they stop first.
            loads.reset();
            mfn_b_LimitDataSize(*m_pPeriodData);
            loads = startLoads(passed + 1);
            loadedSinceTrim = 1;
            clean = false;
        }
    }
    m_pPeriodData->mfn_v_SetDaysToCome(SIZE_MAX);
    if (cached && !clean) mfn_v_DropPeriodCache();
    return EPeriodMerge::eDone;
}

void CStatDataManager::mfn_v_NoteDaySaved(int32_t dayIdx, const std::string& path)
{
    if (!m_bMergeAhead || !m_bAnalyzing || !m_pProject || !m_pProfile) return;
    try {
        if (!m_xMergeAhead.mfn_b_IsStarted()) {
            // Beside the reading and the counting threads.
            if (fn_i_GetWorkerThreadCount() < 3) return;
            m_xMergeAhead.mfn_v_Start(*m_pProject, *m_pProfile, fn_i64_TrimBytes() / 4 * 3, kMaxPeriodUniqueVisitors);
        }
        m_xMergeAhead.mfn_v_DaySaved(dayIdx, path);
    } catch (const std::bad_alloc&) {
        // The report merges every day itself; the run goes on.
        mfn_v_DropMergeAhead();
    }
}

void CStatDataManager::mfn_v_EndMergeAhead()
{
    if (!m_xMergeAhead.mfn_b_IsStarted()) return;
    m_pMergedAhead = m_xMergeAhead.mfn_p_Take();
    m_bMergeAhead = false;
}

void CStatDataManager::mfn_v_DropMergeAhead()
{
    m_xMergeAhead.mfn_v_Drop();
    m_pMergedAhead.reset();
    m_bMergeAhead = false;
}

bool CStatDataManager::mfn_b_AdoptMergeAhead(const CKTime& first, int64_t dayCount, int64_t newest, int64_t trimBytes,
                                             int64_t* passed)
{
    const std::unique_ptr<CPeriodMergeAhead::CResult> taken = std::move(m_pMergedAhead);
    if (!taken) return false;
    const kvector<CPeriodMergeAhead::CDay>& days = taken->days;
    // The position after the last day merged, or -1 when the files are not
    // those merged.
    const auto coveredEnd = [&]() -> int64_t {
        size_t next = 0;
        int64_t p = 0;
        for (; p < dayCount && next < days.size(); ++p) {
            const int32_t dayIdx = (first + p * kSecondsPerDay).mfn_id_GetDayIdx();
            CPeriodMergeAhead::CDay now;
            const bool exists =
                CPeriodMergeAhead::mfn_b_Identify(mfn_s_ReadPath(fn_s_GetDayFileName(dayIdx)), dayIdx, now);
            if (days[next].dayIdx != dayIdx) {
                if (exists || days[next].dayIdx < dayIdx) return -1;
                continue;
            }
            if (!exists || !(now == days[next])) return -1;
            ++next;
        }
        return next < days.size() ? -1 : p;
    };
    const int64_t p = coveredEnd();
    if (p < 0 || p >= dayCount || (newest >= 0 && p > newest) ||
        CFixedStrMapAllocator::allocBytes() + taken->addBytes >= trimBytes) {
        fn_v_LogDebugMsg("the %zu days merged beside the analysis do not stand for the period's first days",
                         days.size());
        return false;
    }
    // The reset object is held as a read-ahead's is (see m_pHeldPeriodObject).
    m_pHeldPeriodObject = std::move(m_pPeriodData);
    m_pPeriodData = std::move(taken->data);
    CFixedStrMapAllocator::mfn_v_ChargeBytes(taken->addBytes);
    m_iDaysMergedAhead += static_cast<int32_t>(days.size());
    *passed = p;
    return true;
}

void CStatDataManager::mfn_v_AddPeriodDay(const CExDayStatData& day)
{
    CWebReportData& period = *m_pPeriodData;
    period.mfn_v_FillDailyTables();
    CTaskPool* worker = fn_i_GetWorkerThreadCount() > 1 ? mfn_p_SaveWorker() : nullptr;
    if (!worker) {
        period += day;
        return;
    }
    const uint32_t arena = CFixedStrMapAllocator::mfn_u_GetArena();
    CSaveThreadOutcome daily;
    {
        CFixedStrMapAllocator::mfn_v_SetArenaShared(arena, true);
        struct CUnshare {
            uint32_t arena;
            ~CUnshare() { CFixedStrMapAllocator::mfn_v_SetArenaShared(arena, false); }
        } unshare{arena};
        // Waits for the worker on the way out, also when this half throws.
        CTaskBatch done(*worker);
        done.mfn_v_Submit([&] {
            daily.mfn_v_Run(arena, [&] { period.mfn_v_AddDailyRecords(day); });
            return std::string();
        });
        period.mfn_v_AddDayTables(day);
    }
    daily.mfn_v_Rethrow();
}

bool CStatDataManager::mfn_b_LimitDataSize(CWebReportData& data)
{
    mfn_v_FinishDaySave();
    // The journal folder is this run's alone (the next open empties it).
    const std::string path = fn_s_GetStatFilePath(
        m_xTransaction.mfn_b_IsOpen() ? fn_s_GetStatFilePath(m_sDataFolder, kStatJournalFolder) : m_sDataFolder,
        kTmpFileName);
    try {
        m_xLimiter.mfn_v_Process(*m_pProfile, data);
        CCheckedFileWriter writer(path);
        CKArchive ar(&writer.mfn_x_File(), CKArchive::eStore);
        data.mfn_b_WriteDailyStringMaps(ar);
        writer.mfn_v_Commit(false);
    } catch (const CKFatalException&) {
        throw;
    } catch (const CKException&) {
        KLOG_CAUGHT_KEXCEPTION();
        fn_b_UnlinkHeld(path);
        return false;
    }
    data.mfn_v_Clear();
    data.mfn_v_Init(*m_pProject, *m_pProfile);
    // From here on the kept entries exist only in the file.
    const bool wide = !CKArchive::mfn_b_Is32BitCount();
    try {
        fn_b_ReadCheckedFile(path, [&data](CKArchive& ar) {
            fn_v_SetArchiveVersion(kCurrentArchiveVersion);
            // "tmp.dat" always has this writer's 4-byte times, whatever
            // layout "main.dat" had.
            CKArchive::mfn_v_Set32BitCount(true);
            data.mfn_b_ReadDailyStringMaps(ar);
        });
    } catch (const std::exception& e) {
        CKArchive::mfn_v_Set32BitCount(!wide);
        fn_b_UnlinkHeld(path);
        KTHROW_FATAL(fn_s_Format("failed in reading back %s: %s", path.c_str(), e.what()));
    }
    CKArchive::mfn_v_Set32BitCount(!wide);
    fn_b_UnlinkHeld(path);
    return true;
}

void CStatDataManager::mfn_v_RequestPageTitles(CExDayStatData& day)
{
    if (!m_pProfile || !m_pProfile->m_bGetPageTitle || !g_pPageTitlePicker || !m_pProject) return;
    const std::string homePage = m_pProject->mfn_s_GetHomePage();
    for (POSITION pos = day.urls.GetStartPosition(); pos;) {
        const CWebFileStatMap::CAssoc* node = nullptr;
        day.urls.GetNextAssoc(pos, node);
        if (node->value.saveFlag & kSaveFlagTitle)
            g_pPageTitlePicker->mfn_v_RequestTitle(homePage + std::string(node->key.mfn_s_View()));
    }
}

bool CStatDataManager::mfn_b_ClearDataBefore(const CKTime& time)
{
    mfn_v_FinishDaySave();
    const int32_t dayIdx = time.mfn_id_GetDayIdx();
    const CKTime end = fn_x_DayEnd(time);
    mfn_v_KeepCheckpointWhole();
    for (auto it = m_xInfo.dayFiles.begin(); it != m_xInfo.dayFiles.end();) {
        if (it->second > dayIdx) {
            ++it;
            continue;
        }
        m_xTransaction.mfn_v_Remove(fn_pch_cfPathFindFileName(it->first.c_str(), '/'));
        it = m_xInfo.dayFiles.erase(it);
    }
    mfn_v_CountDayFileDays();
    for (auto it = m_xInfo.reportFolders.begin(); it != m_xInfo.reportFolders.end();) {
        CKTime start;
        CKTime stop;
        const bool keep = it->first == 0 || (fn_b_GetTimeRangeByDayIdx(it->first, start, stop) && start > end);
        it = keep ? std::next(it) : m_xInfo.reportFolders.erase(it);
    }
    m_xInfo.firstTime = std::max(m_xInfo.firstTime, end.GetTime() + 1);
    m_xInfo.lastTime = std::max(m_xInfo.lastTime, m_xInfo.firstTime);
    return true;
}
