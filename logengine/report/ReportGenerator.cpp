// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the driver of a report run (periods, folders, template
// files, the file maps). Pages and dispatch: ReportGeneratorWalk.cpp;
// need-export rules: NeedExport.cpp; file maps and the send source:
// ReportGeneratorFiles.cpp.
//
// The report bodies are in Report*.cpp (one file per group, routed by
// mfn_b_DispatchLeaf) and in the section templates (*Section.h);
// navigation in ReportMenu.cpp and ReportNoScriptMenu.cpp.
#include "report/ReportGenerator.h"

#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KFile.h"
#include "foundation/KTime.h"
#include "foundation/LanguageManager.h"
#include "foundation/NoFollow.h"
#include "foundation/NumberFormat.h"
#include "foundation/Progress.h"
#include "foundation/TaskPool.h"
#include "report/ReportTemplate.h"
#include "report/ReportStamp.h"
#include "report/ReportTemplateManager.h"
#include "statdb/StatDataManager.h"
#include "statdb/WebReportData.h"

namespace {

// Restores the event log's indent on every way out of the run.
class CIndentGuard {
public:
    // The old indent is saved before the tab is added, so nested guards each put back the level
    // they found.
    CIndentGuard() : m_sSaved(fn_p_GetEventLogManager()->mfn_s_GetIndent()) {
        fn_p_GetEventLogManager()->mfn_v_SetIndent(m_sSaved + "\t");
    }
    ~CIndentGuard() { fn_p_GetEventLogManager()->mfn_v_SetIndent(m_sSaved); }
    // A copy would restore the indent a second time, possibly after other code had changed it.
    CIndentGuard(const CIndentGuard&) = delete;
    CIndentGuard& operator=(const CIndentGuard&) = delete;

private:
    std::string m_sSaved;
};

// Ready-made HTML for the page of a report without hits. It is printed as an argument of fprintf,
// not as the format, and goes into a table cell without escaping.
const char* const kEmptyReportHint =
    "<ul><li>Please check log file name setting in project properties dialog</li><li>If your web server is IIS, "
    "please ensure following fields have been exported in log files:<br /><ul><li>c-ip </li><li>cs-method "
    "</li><li>cs-host </li><li>cs-uri-stem </li><li>cs-uri-query </li><li>sc-status </li><li>sc-bytes "
    "</li><li>time-taken </li><li>cs(referer) </li><li>cs(user-agent) </li><li>cs(cookie) </li><li>cs-username "
    "</li><li>date </li><li>time </li><li>s-ip </li><li>s-port </li><li>sc-win32-status </li><li>sc-substatus "
    "</li><li>s-sitename </li><li>s-computername </li></ul></li><li>If your web server is Apache, please export "
    "log file in Combined log format. If log format is customed, please input log format custom  string in "
    "project log format setting page. </li><li>Please check time range setting in profile properties "
    "dialog</li></ul>";

}  // namespace

CReportGenerator::CReportGenerator(CProjectData& project, CProfileData& profile)
    : m_rProject(project), m_rProfile(profile) {
    // The macro object gets plain pointers to the project and profile, and its callbacks capture
    // this. Both objects must outlive the generator, and a copied or moved generator would leave
    // the callbacks pointing at the old one.
    m_xMacro.m_pProfile = &m_rProfile;
    m_xMacro.m_pProject = &m_rProject;
    m_xMacro.m_fnDefaultCategoryFile = [this]() { return mfn_s_GetDefaultCategoryFileName(); };
    m_xMacro.m_fnNoScriptMenu = [this](bool mainReport) {
        return mfn_s_GenerateNoScriptMenu(m_rProfile.m_xReport, mainReport);
    };
}

// The generators set through the two setters are owned and deleted here. The private folder goes
// as well, so whoever reads the report of a non-local destination has to finish before this object
// is destroyed.
CReportGenerator::~CReportGenerator() {
    delete m_pChartGenerator;
    delete m_pGridGenerator;
    if (!m_sPrivateRoot.empty()) {
        std::string error;
        fn_b_RemoveTree(m_sPrivateRoot, error);
    }
}

// Takes ownership of chart; null just removes the present one. Setting the same pointer again must
// return early, since the delete would otherwise free the object that is about to be kept.
void CReportGenerator::mfn_v_SetChartGenerator(CChartGenerator* chart) {
    if (chart == m_pChartGenerator) return;
    delete m_pChartGenerator;
    m_pChartGenerator = chart;
    if (m_pChartGenerator) m_pChartGenerator->mfn_v_SetOwner(this);
}

// Follows the ownership rules of mfn_v_SetChartGenerator.
void CReportGenerator::mfn_v_SetGridGenerator(CGridGenerator* grid) {
    if (grid == m_pGridGenerator) return;
    delete m_pGridGenerator;
    m_pGridGenerator = grid;
    if (m_pGridGenerator) m_pGridGenerator->mfn_v_SetOwner(this);
}

// The template is borrowed and not deleted here. Fonts and row classes are copied into the
// generators that exist at this moment, so one installed later lacks them until this is called
// again; that is why mfn_b_GenerateReport creates its grid first.
void CReportGenerator::mfn_v_SetTemplate(CReportTemplate* tmpl) {
    m_pTemplate = tmpl;
    m_xMacro.m_pTemplate = tmpl;
    if (!tmpl) return;
    if (m_pChartGenerator) {
        m_pChartGenerator->m_iFontSize = tmpl->m_xChartStyle.m_xFont.m_iSize;
        m_pChartGenerator->m_sFontName = tmpl->m_xChartStyle.m_xFont.m_sName;
    }
    if (m_pGridGenerator) {
        const CTableStyle& t = tmpl->m_xTableStyle;
        m_pGridGenerator->mfn_v_SetRowClasses(t.m_sTitleRow, t.m_sOddRow, t.m_sEvenRow, t.m_sSummaryRow,
                                              t.m_sSolidRow, t.m_sWeekendRow);
    }
}

void CReportGenerator::mfn_v_MakeOutputRoot() {
    // The folder held for an earlier run may not be the root of this one; mfn_v_MakeReportFolder
    // takes hold of the new root at its first call.
    m_xHeldRoot.mfn_v_Release();
    m_sOutputRoot.clear();
    if (m_rProfile.m_xDestination.m_bIsLocal) {
        mfn_b_CompileExportFolder(m_rProfile.m_xDestination.m_sExportFolder, m_sOutputRoot);
    } else if (m_sPrivateRoot.empty()) {
        // A folder of our own for this run: nothing else can be picked up
        // by the listings or deleted by the clean-up.
        const std::string base = fn_s_GetTempDir();
        if (base.empty()) KTHROW_SERIOUS("failed in creating the report folder");
        std::string pattern = base + "report-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name
        // afterwards.
        if (!mkdtemp(pattern.data())) KTHROW_SERIOUS(fn_s_Format("failed in creating directory %s", pattern.c_str()));
        m_sPrivateRoot = pattern;
        m_sOutputRoot = pattern;
    } else {
        // A further run of the same generator reuses its folder, which leaves the destructor just
        // one to remove.
        m_sOutputRoot = m_sPrivateRoot;
    }
    // The other methods append names directly to the root and rely on this slash. An empty root
    // stays empty, because a lone slash would name the top of the file system.
    if (!m_sOutputRoot.empty() && m_sOutputRoot.back() != '/') m_sOutputRoot += '/';
}

void CReportGenerator::mfn_v_SelectLanguage() {
    CLanguageManager* languages = fn_p_GetLanguageManager();
    const std::string& language = m_rProfile.mfn_s_GetLanguage();
    if (languages->mfn_b_SetCurLangByName(language.c_str())) return;
    // Not the language of an earlier report: the texts' originals.
    languages->mfn_v_UseEnglishTexts();
    // English needs no language file, so a failed lookup is reported for other names alone.
    if (strcasecmp(language.c_str(), "English") != 0)
        KREPORT_SERIOUS(fn_s_Format("the report language %s cannot be used (no language file of that name could be "
                                    "read from the program's language folder): the report is written in English",
                                    language.c_str()));
}

// Runs the whole report: prepare root, grid and template, find the periods to write, write them,
// then commit and stamp. It returns true also for an up-to-date report and for a stopped run;
// false means that a step failed.
bool CReportGenerator::mfn_b_GenerateReport(CStatDataManager& manager, CProgressCallbackData& progress) {
    CIndentGuard indent;
    m_pStatDataManager = &manager;
    mfn_v_SelectLanguage();
    mfn_v_MakeOutputRoot();
    // Paths from an earlier run would otherwise end up in the stamp of this one.
    m_mapWrittenFiles.clear();
    m_viSkippedReportIDs.clear();
    // The table writers write through the grid unchecked: a run always has one.
    if (!m_pGridGenerator) mfn_v_SetGridGenerator(new CGridGenerator());

    // The template asked for, or none: another one in its place is not what
    // the user chose.
    const CReportTemplateManager* templates = CReportTemplateManager::mfn_p_GetInstance();
    const std::string& templateName = m_rProfile.mfn_s_GetTemplate();
    m_pTemplate = templates->mfn_p_FindReportTemplate(templateName);
    if (!m_pTemplate)
        KTHROW_SERIOUS(fn_s_Format("The template %s cannot be used: %s", templateName.c_str(),
                                   templates->mfn_s_GetWhyNotUsable(templateName).c_str()));
    mfn_v_SetTemplate(m_pTemplate);

    // The record of the last complete report: it goes before anything is
    // written, and comes back only with a report that is whole again.
    const bool reproducible = fn_b_IsReportReproducible(m_rProfile);
    const std::string stampPath = manager.mfn_s_GetDataFolder() + "/" + kReportStampFileName;
    CReportStamp stamp;
    // For a report that cannot be reproduced the digest stays empty, which makes
    // mfn_b_IsReportUpToDate answer false and keeps a stamp from being written at the end.
    if (reproducible) {
        stamp.m_sDigest = fn_s_GetReportInputDigest(m_rProject, m_pTemplate);
        stamp.m_i64FirstTime = manager.mfn_i64_GetFirstTime();
        stamp.m_i64LastTime = manager.mfn_i64_GetLastTime();
        stamp.m_i64DayFiles = static_cast<int64_t>(manager.mfn_x_GetDayFileIndex().size());
    }
    // A log whose records share one time has equal first and last times, so the day files count as
    // data too. With neither, the message page is written instead.
    if (manager.mfn_i64_GetFirstTime() < manager.mfn_i64_GetLastTime() || !manager.mfn_x_GetDayFileIndex().empty()) {
        kvector<int32_t> list;
        mfn_v_GetNeedUpdateReportDayIdxList(list);
        // A report that marks missing days, or marked days given up since,
        // is written again.
        if (list.empty() && manager.mfn_x_GetTouchedDays().empty() && manager.mfn_x_GetMissingDays().empty() &&
            manager.mfn_i_GetForgottenDayCount() == 0 && mfn_b_IsReportUpToDate(stamp, stampPath)) {
            fn_v_LogEventMsg("The report is up to date: nothing new was analyzed");
            // Although no page is written, the file name map and the path of the main page are
            // still set, as after a full run.
            mfn_v_GenerateAllRptFileNamesArrayMap();
            m_rProfile.m_sGenReport = mfn_s_GetReportFolder(0) + mfn_s_GetDefaultPageName();
            manager.mfn_v_Commit(true);
            return true;
        }
        // A stamp that could not be removed would vouch for a half-written report if this run
        // failed later, so the run ends before it touches a page.
        if (!fn_b_RemoveReportStamp(stampPath)) return false;
        // The pages look addresses up (the period merge too).
        fn_p_GetLogDataManager()->mfn_b_LoadPendingIPInfoData(progress);
        if (m_pChartGenerator) m_pChartGenerator->mfn_v_StartCharts();
        // Nothing is due by day, but the report was not found up to date, so the main report is
        // written again.
        if (list.empty()) list.push_back(0);
        // The list is in ascending order and is worked from its end: 20240315, then 202403, then
        // 2024, and the main report, index 0, last, when the folders of the other periods are
        // already registered.
        for (size_t i = list.size(); i-- > 0;) {
            if (progress.mfn_b_IsStopped()) break;
            // Periods finished before the failure stay registered, but the commit and the stamp
            // below are not reached.
            if (!mfn_b_GenerateReportByDayIdx(list[i], progress)) return false;
        }
        if (!manager.mfn_b_SaveInfoData()) KLOG_ERROR("");
    } else if (!fn_b_RemoveReportStamp(stampPath) || !mfn_b_GenerateEmptyReport()) {
        KLOG_ERROR("");
        return false;
    }

    if (m_rProfile.m_iChartType == 1) {
        // The chart files are copied from the program's folder if it has them; a missing folder is
        // passed over.
        const std::string flash = fn_s_CombineDirFile(fn_s_GetProgramDir(), "flashchart", '/');
        if (!flash.empty() && fn_b_IsDir(flash)) {
            mfn_v_MakeReportFolder(m_sOutputRoot + "flashchart");
            fn_b_CopyDir(flash, m_sOutputRoot + "flashchart", false);
        }
    }
    mfn_v_GenerateAllRptFileNamesArrayMap();
    m_rProfile.m_sGenReport = mfn_s_GetReportFolder(0) + mfn_s_GetDefaultPageName();
    // The report folders and the period cache go together; a stopped run
    // leaves the touched days for the next one.
    manager.mfn_v_Commit(!progress.mfn_b_IsStopped());
    // The order of the tests matters: mfn_b_StampMainReport adds the file list to the stamp, and
    // it is worth calling only for a complete run with a digest. The stamp is written last, after
    // the commit.
    if (reproducible && !progress.mfn_b_IsStopped() && !stamp.m_sDigest.empty() && mfn_b_StampMainReport(stamp))
        fn_v_WriteReportStamp(stampPath, stamp);
    return true;
}

// Reports each failure before returning, so one bad chart does not hide the others. Without a
// chart generator there is nothing that can fail.
bool CReportGenerator::mfn_b_FinishCharts() {
    if (!m_pChartGenerator) return true;
    const std::vector<std::string> failures = m_pChartGenerator->mfn_x_TakeChartFailures();
    for (const std::string& failure : failures) KREPORT_SERIOUS(failure);
    return failures.empty();
}

// An empty digest or an unreadable stamp means the report has to be written. The files are looked
// up on disk last, once digest, times and day count agree, so a page deleted by hand also leads to
// a new report.
bool CReportGenerator::mfn_b_IsReportUpToDate(const CReportStamp& current, const std::string& stampPath) const {
    if (current.m_sDigest.empty()) return false;
    CReportStamp stored;
    if (!fn_b_ReadReportStamp(stampPath, stored)) return false;
    return stored.m_sDigest == current.m_sDigest && stored.m_i64FirstTime == current.m_i64FirstTime &&
           stored.m_i64LastTime == current.m_i64LastTime && stored.m_i64DayFiles == current.m_i64DayFiles &&
           fn_b_AreStampFilesPresent(stored, m_sOutputRoot);
}

// Lists the files of the main report, key 0, relative to the output root: with the root /out/,
// /out/index.html becomes index.html. On false the list may be partly filled, and the caller then
// discards the stamp.
bool CReportGenerator::mfn_b_StampMainReport(CReportStamp& stamp) const {
    const auto written = m_mapWrittenFiles.find(0);
    if (written == m_mapWrittenFiles.end() || written->second.empty()) return false;
    for (const std::string& path : written->second) {
        // A file outside the root, or a name the stamp's lines cannot hold:
        // no stamp, the next run writes the report.
        if (path.compare(0, m_sOutputRoot.size(), m_sOutputRoot) != 0 || path.find('\n') != std::string::npos)
            return false;
        stamp.m_vFiles.push_back(path.substr(m_sOutputRoot.size()));
    }
    return true;
}

// The page on disk is not enough: mfn_b_GenerateReportByDayIdx registers a folder as its last
// step, so a period that broke off halfway has a page but no entry and is written again.
bool CReportGenerator::mfn_b_IsPeriodComplete(int32_t dayIdx) const {
    const std::string page = mfn_s_GetReportFolder(dayIdx) + mfn_s_GetDefaultPageName();
    return fn_b_IsFileExist(page.c_str()) && m_pStatDataManager->mfn_x_GetReportFolders().count(dayIdx) != 0;
}

void CReportGenerator::mfn_v_GetNeedUpdateReportDayIdxList(kvector<int32_t>& list) {
    list.clear();
    const CReportDestinationOption& dest = m_rProfile.m_xDestination;
    std::unordered_set<int32_t> considered;
    // Adds idx when its kind is wanted and it was not considered yet; a
    // period the run did not touch only when it is incomplete.
    auto consider = [&](int32_t idx, bool wanted, bool touched) {
        // The first call for an index decides. Touched days must therefore be considered before
        // the day file index: otherwise an untouched day could settle its month as complete, and a
        // touched day of the same month would no longer bring it into the list.
        if (!considered.insert(idx).second) return;
        if (wanted && (touched || !mfn_b_IsPeriodComplete(idx))) list.push_back(idx);
    };
    auto considerDay = [&](int32_t day, bool touched) {
        // The day number is split by its digits: 20240315 gives 2024, 3 and 15.
        const CKTime midnight(day / 10000, day / 100 % 100, day % 100, 0, 0, 0);
        consider(day, dest.m_bDaily, touched);
        consider(midnight.mfn_id_GetMonthIdx(), dest.m_bMonthly, touched);
        consider(midnight.mfn_id_GetWeekIdx(), dest.m_bWeekly, touched);
        consider(midnight.GetYear(), dest.m_bYearly, touched);
    };
    const auto& touchedDays = m_pStatDataManager->mfn_x_GetTouchedDays();
    // The day is the key in this map and the value in the day file index.
    for (const auto& entry : touchedDays) considerDay(entry.first, true);
    for (const auto& entry : m_pStatDataManager->mfn_x_GetDayFileIndex()) considerDay(entry.second, false);

    // Whenever a part changes, the main report changes with it. Index 0 sorts to the front, which
    // the backward loop in mfn_b_GenerateReport turns into the last place.
    if (!touchedDays.empty() || !list.empty()) {
        list.push_back(0);
        std::sort(list.begin(), list.end());
    } else if (!fn_b_IsFileExist((m_sOutputRoot + mfn_s_GetDefaultPageName()).c_str())) {
        list.push_back(0);
    }
    mfn_v_ApplyProfileTimeRange2NeedUpdateReportDayIdx(list);
}

// Drops the periods that lie outside the profile's time range. The reference time decides what a
// relative range is counted from: the first or the last time in the data for the modes tested
// below, the current time otherwise.
void CReportGenerator::mfn_v_ApplyProfileTimeRange2NeedUpdateReportDayIdx(kvector<int32_t>& list) {
    const CTimeRange& range = m_rProfile.m_xTimeRange;
    if (range.m_iMode == 0) return;
    int64_t reference = CKTime::GetCurrentTime().GetTime();
    if ((range.m_iMode >= 28 && range.m_iMode <= 37) || range.m_iMode == 40 || range.m_iMode == 41)
        reference = m_pStatDataManager->mfn_i64_GetFirstTime();
    else if ((range.m_iMode >= 18 && range.m_iMode <= 27) || range.m_iMode == 38 || range.m_iMode == 39)
        reference = m_pStatDataManager->mfn_i64_GetLastTime();
    int64_t min = 0;
    int64_t max = 0;
    range.mfn_v_GetTimeRange(reference, min, max);

    kvector<int32_t> kept;
    for (int32_t idx : list) {
        // The main report has no dates of its own to compare and is kept whatever the range.
        if (idx == 0) {
            kept.push_back(idx);
            continue;
        }
        CKTime startTime;
        CKTime endTime;
        if (!fn_b_GetTimeRangeByDayIdx(idx, startTime, endTime)) {
            KLOG_ERROR("");
            continue;
        }
        const int64_t start = startTime.GetTime();
        const int64_t end = endTime.GetTime();
        // Keeps a period that starts in the range, ends in it, or covers its beginning. For a
        // range from 10 to 20, a period from 5 to 15 is kept; those from 5 to 10 and from 20 to 30
        // merely touch the limits and are dropped.
        if ((min <= start && start < max) || (min < end && end <= max) || (start <= min && min < end))
            kept.push_back(idx);
    }
    list.swap(kept);
}

// Writes one period, with index 0 for the main report. The current index, data and folder are
// members that the page writers read, so they are set before the walk. A stop, or a sub-period
// without hits, returns true without registering the folder.
bool CReportGenerator::mfn_b_GenerateReportByDayIdx(int32_t dayIdx, CProgressCallbackData& progress) {
    m_iCurDayIdx = dayIdx;
    m_pCurReportData = m_pStatDataManager->mfn_p_GetStatData(dayIdx, progress);
    if (!m_pCurReportData) {
        KLOG_ERROR("");
        return false;
    }
    // A stop during loading ends the period before its folder is made or a file is written.
    if (progress.mfn_b_IsStopped()) return true;
    // An index-0 period without hits still gets its message page, so that
    // "genreport" never names a missing page.
    if (m_pCurReportData->totals.counters[DAYSTAT_HITS] <= 0) return dayIdx == 0 ? mfn_b_GenerateEmptyReport() : true;
    m_pCurReportData->mfn_v_GenerateActivitySummaryData();

    m_sCurReportFolder = mfn_s_GetReportFolder(dayIdx);
    if (m_sCurReportFolder.empty()) {
        fn_v_LogDebugMsg("day index %d", dayIdx);
        KTHROW_SERIOUS("invalid day index");
    }
    // The folder has to exist before the template files and pages are created in it.
    mfn_v_MakeReportFolder(m_sCurReportFolder);
    mfn_b_CopyTemplateFiles(m_sCurReportFolder);
    m_pCurReportData->mfn_v_BuildTrackedFileArray();

    CReportOption& root = m_rProfile.m_xReport;
    // The generator is reused from period to period, so these flags must not carry over from the
    // one before.
    m_bSpiderReport = false;
    m_bStolenObjectReport = false;
    root.mfn_v_RefreshNeedExportFlags();
    // Applies the period's data to the flags just refreshed, and the section flags follow from the
    // outcome. Keep this order, and count the reports after it, or the progress range will not fit
    // what is written.
    mfn_v_RefreshNeedExportReportFlags(root, m_pCurReportData);
    root.mfn_v_RefreshSectionFlags();

    m_iExportReportCount = root.mfn_i_GetExportReportCount();
    m_iGeneratedReportCount = 0;
    progress.mfn_v_SetRange(0, m_iExportReportCount);
    m_sSubTitle = mfn_s_GetDayIdxTitle(dayIdx);
    progress.mfn_v_SetMessage("Generating Report - " + m_sSubTitle);

    m_xMacro.m_iDayIdx = dayIdx;
    m_xMacro.m_xFirstTime = m_pCurReportData->firstTime;
    m_xMacro.m_xLastTime = m_pCurReportData->lastTime;
    m_xMacro.m_bHasTimes = m_pCurReportData->hasTimes != 0;
    // The period's charts are written when its pages are: a chart that
    // failed fails the report, also after a stop.
    const bool walked = mfn_b_GenerateReport(root, progress);
    // mfn_b_FinishCharts stands first so that it runs even when the walk failed; in the other
    // order the chart failures would go unreported.
    if (!mfn_b_FinishCharts() || !walked) {
        KLOG_ERROR("");
        return false;
    }
    // The menu files are not written after a stop, and the folder stays unregistered.
    if (progress.mfn_b_IsStopped()) return true;
    progress.mfn_v_SetPos(m_iExportReportCount);
    if (m_rProfile.m_iPageBreakMode != 2 &&
        (!mfn_b_GenerateMenuJavaScriptFile(root, dayIdx == 0) || !mfn_b_GenerateIndexHtmlFile(root) ||
         !mfn_b_GenerateLeftHtmFile(root))) {
        KLOG_ERROR("");
        return false;
    }
    // Reached when pages, charts and menu files are done; mfn_b_IsPeriodComplete relies on that.
    m_pStatDataManager->mfn_x_GetReportFolders()[dayIdx] = m_sCurReportFolder;
    return true;
}

// Writes a main page that says there is no information and lists settings to check. It sets the
// index and the folder itself, because mfn_b_GenerateReport also calls it directly, without going
// through mfn_b_GenerateReportByDayIdx.
bool CReportGenerator::mfn_b_GenerateEmptyReport() {
    m_iCurDayIdx = 0;
    m_xMacro.m_bHasTimes = false;  // no record: no range
    m_sCurReportFolder = mfn_s_GetReportFolder(0);
    if (m_sCurReportFolder.empty()) {
        fn_v_LogDebugMsg("day index %d", 0);
        KTHROW_SERIOUS("invalid day index");
    }
    mfn_v_MakeReportFolder(m_sCurReportFolder);
    mfn_b_CopyTemplateFiles(m_sCurReportFolder);

    CKFile page;
    const std::string path = m_sCurReportFolder + mfn_s_GetDefaultPageName();
    if (!mfn_b_CreateReportFile(page, path)) {
        KLOG_ERROR("");
        return false;
    }
    mfn_v_AddReportFile(path);
    CReportOption option;
    // Page, section and grid are opened from the outside in, and the calls below close them in
    // reverse, so the HTML stays nested.
    if (!mfn_b_NewPage(option, page) || !mfn_b_NewSection(option, page) || !mfn_b_BeginGrid(option, page)) {
        KLOG_ERROR("");
        return false;
    }
    const CTableStyle& style = m_pTemplate->m_xTableStyle;
    fprintf(page.m_pStream,
            "<tr class=\"%s\">\n<td><p style=\"font-size: x-large;\">&nbsp;%s&nbsp;</p></td>\n</tr>\n",
            style.m_sSolidRow.c_str(), kNoInformationText);
    fprintf(page.m_pStream, "<tr class=\"%s\">\n<td width=\"100%c\">&nbsp;%s&nbsp;</td>\n</tr>\n",
            style.m_sEvenRow.c_str(), '%', kEmptyReportHint);
    if (!mfn_b_EndGrid(option, page) || !mfn_b_EndSection(option, page) || !mfn_b_EndPage(option, page)) {
        KLOG_ERROR("");
        return false;
    }
    // The pointer is set by mfn_b_GenerateReport; without a manager the page is still written,
    // just not registered.
    if (m_pStatDataManager) m_pStatDataManager->mfn_x_GetReportFolders()[0] = m_sCurReportFolder;
    return true;
}

// Creates folder, which must lie below the output root; anything else raises an error. The root is
// opened once and held until mfn_v_MakeOutputRoot releases it.
void CReportGenerator::mfn_v_MakeReportFolder(const std::string& folder) const {
    if (!fn_b_CheckDirectory(m_sOutputRoot.c_str()))
        KTHROW_SERIOUS(fn_s_Format("failed in creating directory %s", m_sOutputRoot.c_str()));
    std::string relative;
    std::string error;
    if (!m_xHeldRoot.mfn_b_IsHeld()) {
        const int rootFd = fn_i_OpenFolderHeld(m_sOutputRoot, error);
        if (rootFd < 0) KTHROW_SERIOUS(fn_s_Format("failed in creating directory %s", error.c_str()));
        m_xHeldRoot.mfn_v_Hold(rootFd, m_sOutputRoot);
    }
    if (!fn_b_PathBelow(m_sOutputRoot, folder, relative))
        KTHROW_SERIOUS(
            fn_s_Format("failed in creating directory %s: it is not in %s", folder.c_str(), m_sOutputRoot.c_str()));
    if (!fn_b_MakeFoldersBelow(m_sOutputRoot, relative, 0777, error))
        KTHROW_SERIOUS(fn_s_Format("failed in creating directory %s", error.c_str()));
}

bool CReportGenerator::mfn_b_CopyTemplateFiles(const std::string& folder) {
    if (!m_pTemplate) {
        KLOG_ERROR("");
        return false;
    }
    for (const std::string& name : m_pTemplate->m_vsCopyFiles) {
        const std::string source = m_pTemplate->mfn_s_GetFullPathFromFileName(name);
        // Just the file name is kept, so a template file from css/main.css lands directly in the
        // folder as main.css.
        const std::string target = folder + fn_pch_cfPathFindFileName(source.c_str(), '/');
        std::string bytes;
        // Cleared so that an old error code is not reported for this file; if none gets set, EIO
        // stands in.
        errno = 0;
        if (!fn_b_ReadWholeFile(source, bytes))
            KTHROW_SERIOUS(fn_s_Format("Failed in copying %s to %s: %s", source.c_str(), target.c_str(),
                                       std::strerror(errno != 0 ? errno : EIO)));
        // A new file: a link there is removed, never written through, and a
        // read-only copy left by an earlier run does not block the copy.
        fn_b_UnlinkHeld(target);
        CKFile copy;
        if (!mfn_b_CreateReportFile(copy, target))
            KTHROW_SERIOUS(fn_s_Format("Failed in copying %s to %s", source.c_str(), target.c_str()));
        errno = 0;
        // The flush is part of the test, since buffered data may meet a full disk only then.
        const bool written =
            (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), copy.m_pStream) == bytes.size()) &&
            std::fflush(copy.m_pStream) == 0;
        // Saved before the file is closed, as closing may change errno.
        const int error = errno != 0 ? errno : EIO;
        copy.mfn_v_Close();
        if (!written)
            KTHROW_SERIOUS(fn_s_Format("Failed in copying %s to %s: %s", source.c_str(), target.c_str(),
                                       std::strerror(error)));
        mfn_v_AddReportFile(target);
    }
    return true;
}

// ---- Names and paths of periods ----

std::string CReportGenerator::mfn_s_GetReportPath(int32_t dayIdx, char sep) {
    if (dayIdx == 0) return "";
    std::string path;
    // The type picks the parent folder: 20240315 gives daily/20240315/ and 202403 gives
    // month/202403/. A week index is its number plus 20, which keeps it apart from the months, so
    // 202430 gives week/202410/.
    switch (fn_i_GetDayIdxType(dayIdx)) {
        case 0: path = fn_s_Format("daily%c%d", sep, dayIdx); break;
        case 1: path = fn_s_Format("month%c%d", sep, dayIdx); break;
        case 2: path = fn_s_Format("week%c%d", sep, dayIdx - 20); break;
        case 3: path = fn_s_Format("year%c%d", sep, dayIdx); break;
        default: KLOG_ERROR(""); return "";
    }
    return path + sep;
}

// The root ends in a slash and the period path is empty or ends in one, so a file name can be
// appended directly. For index 0 this is the root itself.
std::string CReportGenerator::mfn_s_GetReportFolder(int32_t dayIdx) const {
    return m_sOutputRoot + mfn_s_GetReportPath(dayIdx, '/');
}

// Relative to the output root, for links from the main report. Index 0 has no path of its own and
// is logged as an error.
std::string CReportGenerator::mfn_s_GetSubReportDefPagePath(int32_t dayIdx) const {
    const std::string path = dayIdx == 0 ? std::string() : mfn_s_GetReportPath(dayIdx, '/');
    if (path.empty()) {
        KLOG_ERROR("");
        return "";
    }
    return path + mfn_s_GetDefaultPageName();
}

std::string CReportGenerator::mfn_s_GetDayIdxReportName(int32_t dayIdx) const {
    CKTime start;
    CKTime end;
    if (!fn_b_GetTimeRangeByDayIdx(dayIdx, start, end)) {
        fn_v_LogDebugMsg("wrong day index %d", dayIdx);
        KLOG_ERROR("");
        return "";
    }
    switch (fn_i_GetDayIdxType(dayIdx)) {
        case 0: return fn_s_FormatDate(start, 3);
        case 1: return fn_s_FormatMonth(start);
        // The same offset of 20 is taken off here: 202430 reads 2024-10, and week 1, index 202421,
        // reads 2024-1 without a leading zero.
        case 2: return fn_s_Format("%d-%d", dayIdx / 100, (dayIdx - 20) % 100);
        case 3: return fn_s_Format("%d", dayIdx);
        default: KLOG_ERROR(""); return "";
    }
}

std::string CReportGenerator::mfn_s_GetDayIdxTitle(int32_t dayIdx) const {
    // The order must match the numbers of fn_i_GetDayIdxType: 0 day, 1 month, 2 week, 3 year.
    static const char* const kKindWords[] = {"Daily", "Monthly", "Weekly", "Yearly"};
    const int kind = dayIdx == 0 ? -1 : fn_i_GetDayIdxType(dayIdx);
    if (kind < 0 || kind > 3) return "";
    // The trailing dash lets a page title follow directly, as in "Weekly - 2024-10 - ". The main
    // report gets an empty string.
    return fn_s_Format("%s - %s - ", kKindWords[kind], mfn_s_GetDayIdxReportName(dayIdx).c_str());
}

std::string CReportGenerator::mfn_s_GetDefaultPageName() const {
    return m_rProfile.m_sDefaultPage + "." + m_rProfile.m_sExtension;
}
