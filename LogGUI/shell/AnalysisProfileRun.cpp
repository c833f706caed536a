// Copyright (c) Kurmo Rivex developers.
//
// One profile of an analysis run (CAnalysisDriver::mfn_b_Analyze) and the
// choice of its chart generator.
#include <exception>
#include <filesystem>
#include <string>

#include "analysis/LogFileAnalyzer.h"
#include "charts/FlashChartGenerator.h"
#include "charts/PngChartGenerator.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"
#include "foundation/Progress.h"
#include "report/EmailReportSender.h"
#include "report/FTPReportSender.h"
#include "report/GridGenerator.h"
#include "report/ReportGenerator.h"
#include "shell/AnalysisDriver.h"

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
    std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
    if (!ec) {
        std::filesystem::rename(from, to, ec);
        if (ec) {
            // Another file system: copy, then remove the temporary one.
            ec.clear();
            std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
            if (!ec) std::filesystem::remove_all(from, ec);
            ec.clear();
        }
    }
    if (ec) {
        fn_v_LogFailureMsg("The undelivered report of %s - %s could not be kept in %s: %s",
                           project.m_xSiteInfo.m_sName.c_str(), profile.m_sName.c_str(), to.c_str(),
                           ec.message().c_str());
        std::filesystem::remove_all(from, ec);
        return;
    }
    fn_v_LogEventMsg("The report of %s - %s was not delivered; it is kept in %s/", project.m_xSiteInfo.m_sName.c_str(),
                     profile.m_sName.c_str(), to.c_str());
}

bool CAnalysisDriver::mfn_b_Analyze(CProjectData& project, CProfileData& profile, CProgressCallbackData& progress) {
    const char* projectName = project.m_xSiteInfo.m_sName.c_str();
    const char* profileName = profile.m_sName.c_str();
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
        if (manager.mfn_i64_GetFirstTime() >= manager.mfn_i64_GetLastTime() && manager.mfn_x_GetDayFileIndex().empty())
            fn_v_LogDebugMsg("The analyzed log files do not contain any information.");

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

        if (!m_bBatch && m_pUI && m_rRoot.m_xOption.m_bLaunchBrowser) {
            bool alwaysRemind = true;
            if (m_pUI->mfn_b_ConfirmViewReport(project.m_xSiteInfo.m_sName, profile.m_sName, alwaysRemind))
                m_pUI->mfn_v_OpenReport(profile.m_sGenReport);
            else if (!alwaysRemind)
                m_rRoot.m_xOption.m_bLaunchBrowser = false;
        }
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
        const bool counted = manager.mfn_i_GetDamageCount() == 0 && analyzer.mfn_i_GetInputErrorCount() == 0;
        m_bOnlyDeliveryFailed = counted && !delivered;
        return delivered && counted;
    } catch (const std::exception& e) {
        if (mfn_b_HaltOnError()) throw;
        fn_v_LogEventMsg("%s(%d) : ERROR! : error type: %s message: %s", __FILE__, __LINE__,
                         fn_s_GetExceptionTypeName(e).c_str(), e.what());
        fn_v_NoteFailureReason(e.what());
        ++m_iErrorCount;
        // A database that cannot take the run (in use, disk full, damaged)
        // is news the user must have now.
        if (!m_bBatch && m_pUI && dynamic_cast<const CKFatalException*>(&e)) m_pUI->mfn_v_ShowMessage(e.what());
        return false;
    }
}
