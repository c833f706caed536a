// Copyright (c) Kurmo Rivex developers.
//
// One profile of an analysis run (CAnalysisDriver::mfn_b_Analyze) and the
// choice of its chart generator.
#include <exception>
#include <filesystem>
#include <string>
#include <vector>
#include <system_error>

#include "analysis/LogFileAnalyzer.h"
#include "charts/FlashChartGenerator.h"
#include "charts/PngChartGenerator.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "foundation/NoFollow.h"
#include "foundation/NumberFormat.h"
#include "foundation/Progress.h"
#include "report/EmailReportSender.h"
#include "report/FTPReportSender.h"
#include "report/GridGenerator.h"
#include "report/ReportGenerator.h"
#include "shell/AnalysisDriver.h"
#include "shell/CommandLine.h"

CChartGenerator* fn_p_CreateChartGenerator(const CProfileData& profile) {
    if (profile.m_iChartType == 1) return new CFlashChartGenerator();
    auto* chart = new CZinnetChartGenerator();
    chart->m_sFontName = "MS Sans Serif";
    return chart;
}

namespace {

int64_t fn_i64_Now() { return CKTime::GetCurrentTime().GetTime(); }

// How long a batch or scheduled run waits for another run of the same
// profile (the desktop program, another batch run, the service) to end;
// the desktop program asks no wait and tells the user.
constexpr int32_t kBatchLockWaitSeconds = 1800;

// text with each line break as a blank: one event-log line.
std::string fn_s_OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

// name usable as one folder name.
std::string fn_s_FolderName(const std::string& name) {
    std::string folder = name;
    for (char& c : folder) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    if (folder.empty() || folder[0] == '.') folder.insert(0, "_");
    return folder;
}

// Whether any source of project names something to read: a log file, or
// the table of an ODBC source.
bool fn_b_HasLogSource(const CProjectData& project) {
    for (const CServerLogCfgData& source : project.m_xLogFileCfg.m_vServers) {
        if (source.m_iType == CServerLogCfgData::eODBC) {
            if (!source.m_xODBC.m_sTableName.empty()) return true;
            continue;
        }
        for (const std::string& file : source.m_vsFile)
            if (file.find_first_not_of(" \t") != std::string::npos) return true;
    }
    return false;
}

}  // namespace

void CAnalysisDriver::mfn_v_KeepUndeliveredReport(CReportGenerator& generator, const CProjectData& project,
                                                  const CProfileData& profile) {
    const std::string from = generator.mfn_s_ReleasePrivateRoot();
    if (from.empty()) return;
    const CKTime now = CKTime::GetCurrentTime();
    const std::string to = m_rRoot.mfn_s_GetDataDir() + "Undelivered Reports/" +
                           fn_s_FolderName(project.m_xSiteInfo.m_sName) + "/" + fn_s_FolderName(profile.m_sName) +
                           fn_s_Format("/%04d%02d%02d-%02d%02d%02d", now.GetYear(), now.GetMonth(), now.GetDay(),
                                       now.GetHour(), now.GetMinute(), now.GetSecond());
    std::error_code ec;
    // Made folder by folder: a link among them is refused, not followed.
    std::string made = m_rRoot.mfn_s_GetDataDir();
    std::string folderError;
    for (const std::string& part : {std::string("Undelivered Reports"), fn_s_FolderName(project.m_xSiteInfo.m_sName),
                                    fn_s_FolderName(profile.m_sName)}) {
        made += part + "/";
        if (!fn_b_MakeOwnFolder(made, 0777, folderError)) {
            ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            break;
        }
    }
    if (!ec) {
        std::filesystem::rename(from, to, ec);
        if (ec) {
            // Another file system: copy, then remove the temporary one.
            ec.clear();
            std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
            std::string removeError;
            if (!ec) fn_b_RemoveTree(from, removeError);
        }
    }
    if (ec) {
        fn_v_LogFailureMsg("The undelivered report of %s - %s could not be kept in %s: %s",
                           project.m_xSiteInfo.m_sName.c_str(), profile.m_sName.c_str(), to.c_str(),
                           folderError.empty() ? ec.message().c_str() : folderError.c_str());
        std::string removeError;
        fn_b_RemoveTree(from, removeError);
        return;
    }
    fn_v_LogEventMsg("The report of %s - %s was not delivered; it is kept in %s/", project.m_xSiteInfo.m_sName.c_str(),
                     profile.m_sName.c_str(), to.c_str());
}

bool CAnalysisDriver::mfn_b_Analyze(CProjectData& project, CProfileData& profile, CProgressCallbackData& progress) {
    const char* projectName = project.m_xSiteInfo.m_sName.c_str();
    const char* profileName = profile.m_sName.c_str();
    if (!fn_b_HasLogSource(project)) {
        // Nothing could be counted: a report of it would be empty.
        fn_v_NoteFailureReason("the project has no log file to analyse");
        return false;
    }
    try {
        const int64_t start = fn_i64_Now();
        CEventLogIndentScope outerIndent;
        fn_v_LogEventMsg("Start analyzing %s - %s ", projectName, profileName);
        CEventLogIndentScope innerIndent;

        // Destroyed in reverse order: senders, analyzer, then the report
        // generator with its grid and chart generators.
        CReportGenerator generator(project, profile);
        CLogFileAnalyzer analyzer;
        CReportSendMessageSink* sink = m_pUI && !m_bBatch ? m_pUI->mfn_p_GetSendSink() : nullptr;
        CEmailReportSender email(m_rRoot.m_xOption.m_xEmailServerOption, sink);
        CFTPReportSender ftp(sink);
        CWin32PerformanceCounter counter;
        generator.mfn_v_SetGridGenerator(new CGridGenerator(&generator));
        generator.mfn_v_SetChartGenerator(fn_p_CreateChartGenerator(profile));
        analyzer.mfn_v_SetPerformanceCounter(&counter);
        analyzer.mfn_v_SetLockWait(m_bBatch ? kBatchLockWaitSeconds : 0);
        // Records counted are a report to write: its chart threads set up
        // their fonts beside the analysis's last save and commit.
        analyzer.mfn_v_SetOnRecordsCounted([&generator] {
            if (CChartGenerator* charts = generator.mfn_p_GetChartGenerator()) charts->mfn_v_StartCharts();
        });

        const int analyzeResult = analyzer.mfn_i_Analyze(project, profile, progress);
        if (progress.mfn_b_IsStopped()) {
            fn_v_LogEventMsg("Cancelled analyzing %s - %s: no report was generated", projectName, profileName);
            return false;
        }
        if (analyzeResult != 0) {
            fn_v_LogDebugMsg("project: %s , profile: %s", projectName, profileName);
            // The reason when the readers wrote none of their own.
            fn_v_NoteFailureReason("no log file could be read");
            return false;
        }
        const int64_t seconds = fn_i64_Now() - start;
        const long long hits = static_cast<long long>(analyzer.mfn_i64_GetTotalRecords());
        if (seconds < 1)
            fn_v_LogEventMsg("Analyzing is Finished. %lld hits, time taken: %s ", hits,
                             fn_s_FormatDuration(seconds).c_str());
        else
            fn_v_LogEventMsg("Analyzing is Finished. %lld hits, time taken: %s , speed: %lld hits/second", hits,
                             fn_s_FormatDuration(seconds).c_str(), hits / seconds);

        if (profile.m_bGetPageTitle) mfn_v_WaitPageTitleThreads(progress);
        CStatDataManager& manager = analyzer.mfn_x_GetStatDataManager();
        if (fn_x_GetCommandLine().m_bClearDamaged) manager.mfn_i_ForgetDamagedDays();
        if (manager.mfn_i64_GetFirstTime() >= manager.mfn_i64_GetLastTime() && manager.mfn_x_GetDayFileIndex().empty())
            fn_v_LogDebugMsg("The analyzed log files do not contain any information.");

        m_pFailedStep = "generating the report of";
        fn_v_LogEventMsg("Start generating report");
        const int64_t reportStart = fn_i64_Now();
        const bool generated = generator.mfn_b_GenerateReport(manager, progress);
        // A report cut short is not sent; in the private temporary folder
        // it goes with the generator.
        if (progress.mfn_b_IsStopped()) {
            fn_v_LogEventMsg("Cancelled generating the report of %s - %s: the report is incomplete", projectName,
                             profileName);
            return false;
        }
        if (!generated) {
            KLOG_ERROR("failed in generating report");
            fn_v_NoteFailureReason("failed in generating report");
            return false;
        }
        fn_v_LogEventMsg("Succeeded in generating report. report location: %s, time taken: %s ",
                         generator.mfn_s_GetOutputRoot().c_str(), fn_s_FormatDuration(fn_i64_Now() - reportStart).c_str());

        // A day whose file was damaged (found by this report or before)
        // stays missing, and every run says so, until the user gives it up.
        const std::vector<CDamagedDayFile> missing = manager.mfn_x_GetMissingDays();
        for (const CDamagedDayFile& day : missing) {
            const std::string message = fn_s_Format(
                "%s - %s: the day %04d-%02d-%02d is missing from the statistics: its file was damaged and is kept "
                "as %s; the report marks the day as missing (\"/cleardamaged:1\" or Clear Database gives it up)",
                projectName, profileName, day.dayIdx / 10000, day.dayIdx / 100 % 100, day.dayIdx % 100,
                day.path.c_str());
            fn_v_LogFailureMsg("%s", message.c_str());
            fn_v_NotifyProblem(message.c_str());
        }
        if (!m_bBatch && m_pUI && m_rRoot.m_xOption.m_bLaunchBrowser) {
            bool alwaysRemind = true;
            if (m_pUI->mfn_b_ConfirmViewReport(project.m_xSiteInfo.m_sName, profile.m_sName, alwaysRemind))
                m_pUI->mfn_v_OpenReport(profile.m_sGenReport);
            else if (!alwaysRemind)
                m_rRoot.m_xOption.m_bLaunchBrowser = false;
        }
        m_pFailedStep = "sending the report of";
        // A failed send fails the profile (the run's exit code says so) and
        // keeps the report, whatever "keep a local copy" says; the other
        // destination is still tried.
        bool delivered = true;
        if (!email.mfn_b_SendReport(eSendMainReport, generator, progress)) {
            delivered = false;
            fn_v_LogFailureMsg("Failed in mailing the report of %s - %s: %s", projectName, profileName,
                               fn_s_OneLine(email.mfn_s_GetFailureReason()).c_str());
        }
        if (!ftp.mfn_b_SendReport(eSendEverything, generator, progress)) {
            delivered = false;
            fn_v_LogFailureMsg("Failed in uploading the report of %s - %s: %s", projectName, profileName,
                               fn_s_OneLine(ftp.mfn_s_GetFailureReason()).c_str());
        }
        // A stop ends the senders' waits; what was not sent is kept.
        if (progress.mfn_b_IsStopped()) {
            fn_v_LogEventMsg("Cancelled sending the report of %s - %s", projectName, profileName);
            if (!profile.m_xDestination.m_bIsLocal) mfn_v_KeepUndeliveredReport(generator, project, profile);
            return false;
        }
        if (!delivered) fn_v_NoteFailureReason("the report could not be delivered");
        if (!profile.m_xDestination.m_bIsLocal) {
            if (delivered)
                generator.mfn_v_DeleteAllReportFiles();
            else
                mfn_v_KeepUndeliveredReport(generator, project, profile);
        }
        // Damaged statistics files and damaged or unreadable logs were
        // reported and passed over: the run did what it could, but its
        // numbers lack them.
        const bool counted =
            manager.mfn_i_GetDamageCount() == 0 && missing.empty() && analyzer.mfn_i_GetInputErrorCount() == 0;
        m_bOnlyDeliveryFailed = counted && !delivered;
        // What the analysis passed over is the failure to name.
        if (!counted) m_pFailedStep = "analyzing";
        return delivered && counted;
    } catch (const std::exception& e) {
        if (mfn_b_HaltOnError()) throw;
        fn_v_LogEventMsg("ERROR! : error type: %s message: %s", fn_s_GetExceptionTypeName(e).c_str(), e.what());
        fn_v_NoteFailureReason(e.what());
        ++m_iErrorCount;
        // A database that cannot take the run (in use, disk full, damaged)
        // is news the user must have now.
        if (!m_bBatch && m_pUI && dynamic_cast<const CKFatalException*>(&e)) m_pUI->mfn_v_ShowMessage(e.what());
        return false;
    }
}
