// Copyright (c) Kurmo Rivex developers.
#include "shell/BatchRunner.h"

#include <cstdlib>

#include "config/CommandItem.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ScheduleData.h"
#include "config/ScheduleItem.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "shell/AnalysisDriver.h"
#include "shell/CommandLine.h"
#include "shell/GuiStrings.h"
#include "win32/Win32ProgressCallbackData.h"

namespace {

constexpr int kExitFailure = 1;

void fn_v_RunCommands(const std::vector<CCommandItem>& commands) {
    for (const CCommandItem& command : commands) command.mfn_b_Run();
}

// The temporary project's statistics exist only for its run.
void fn_v_RemoveTemporaryDatabase(const CProjectData& project) {
    for (const auto& profile : project.m_vpProfile) fn_b_RemoveStatisticsFolder(profile->m_sDataFolder);
    fn_b_RemoveStatisticsFolder(project.m_sDataFolder);
}

}  // namespace

CBatchRunner::CBatchRunner(CLogDataManager& root, const CRVXCommandLineParameter& commandLine)
    : m_rRoot(root), m_rCommandLine(commandLine) {}

CBatchRunner::~CBatchRunner() = default;

bool CBatchRunner::mfn_b_RunTasks(CAnalysisDriver& driver) {
    if (driver.m_vTasks.empty()) return true;
    const double cpuPercent = m_rRoot.m_xOption.m_xAnalyzeOption.m_dCPUPercent;
    CWin32CPUPercentControler limiter;
    CWin32ProgressCallbackData progress(true, nullptr, cpuPercent <= 0.99 ? &limiter : nullptr, cpuPercent);
    progress.mfn_b_Start();
    g_pProgressCallbackData = &progress;
    const bool started = driver.mfn_b_StartThread(progress, nullptr);
    driver.mfn_v_Join();
    g_pProgressCallbackData = nullptr;
    return started && driver.mfn_i_GetErrorCount() == 0 && driver.mfn_i_GetFailedCount() == 0;
}

std::unique_ptr<CProjectData> CBatchRunner::mfn_p_MakeTemporaryProject() {
    const std::string dataDir = m_rRoot.mfn_s_GetDataDir();
    if (dataDir.empty()) return nullptr;
    CServerLogCfgData source;
    source.m_sName = fn_s_LoadGuiString(IDS_SAMPLE_SERVER);
    source.m_iType = CServerLogCfgData::eLocal;
    source.m_vsFile.push_back(m_rCommandLine.m_sLogFile);

    auto project = std::make_unique<CProjectData>();
    project->m_xSiteInfo.m_sName = m_rCommandLine.m_sProject.empty() ? "temp" : m_rCommandLine.m_sProject;
    project->m_xLogFileCfg.m_vServers.push_back(source);
    project->m_sDataFolder = fn_s_MakeUniquePath(dataDir, project->m_xSiteInfo.m_sName);
    project->mfn_v_AddDefaultProfile(dataDir);
    if (project->m_vpProfile.empty()) return nullptr;
    CProfileData& profile = *project->m_vpProfile.front();

    if (!m_rCommandLine.m_sProject.empty()) {
        if (const CProjectData* found = fn_p_FindProjectByName(m_rRoot, m_rCommandLine.m_sProject)) {
            project->m_xSiteInfo = found->m_xSiteInfo;
            project->m_xCookieOption = found->m_xCookieOption;
            project->m_vAdvertising = found->m_vAdvertising;
            if (!m_rCommandLine.m_sProfile.empty()) {
                if (const CProfileData* model = found->mfn_p_GetProfileByName(m_rCommandLine.m_sProfile))
                    profile = *model;  // keeps the temporary profile's id and database folder
                else
                    KLOG_ERROR(fn_s_Format("Profile name %s is not exist", m_rCommandLine.m_sProfile.c_str()));
            }
        } else {
            KLOG_ERROR(fn_s_Format("Project name %s is not exist", m_rCommandLine.m_sProject.c_str()));
        }
    }
    if (!m_rCommandLine.m_sTemplate.empty()) profile.mfn_b_SetTemplate(m_rCommandLine.m_sTemplate);
    if (!m_rCommandLine.m_sOutput.empty()) profile.m_xDestination.m_sExportFolder = m_rCommandLine.m_sOutput;
    return project;
}

bool CBatchRunner::mfn_b_RunScheduleItem(CLogDataManager& root, const CScheduleItem& item, CAnalysisDriver& driver,
                                         const std::function<void()>& startAndWait) {
    fn_v_RunCommands(item.m_vPreProcessingCommands);
    driver.m_vTasks.clear();
    driver.m_vTasks.reserve(item.m_vAnalyseItems.size());
    driver.m_iDelayBetweenProfiles = item.m_iDelayBetweenProfiles;
    if (item.m_bAnalyseAll) {
        driver.mfn_v_AddEveryProject();
    } else {
        for (const CAnalyseItem& entry : item.m_vAnalyseItems) {
            CProjectData* project = fn_p_FindProjectByID(root, entry.m_iSiteID);
            if (!project) continue;
            if (entry.m_bIsSite) {
                driver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, project, nullptr});
            } else if (CProfileData* profile = project->mfn_p_GetProfileByID(entry.m_iProfileID)) {
                driver.m_vTasks.push_back({CAnalyzeTaskItem::eProfile, project, profile});
            }
        }
    }
    startAndWait();
    driver.m_iDelayBetweenProfiles = 0;
    fn_v_LogDebugMsg("Post process command");
    fn_v_RunCommands(item.m_vPostProcessingCommands);
    return true;
}

int CBatchRunner::mfn_i_RunScheduleMode() {
    const std::string dataDir = m_rRoot.mfn_s_GetDataDir();
    CEventLogManager* log = fn_p_GetEventLogManager();
    log->m_sLogFilePath = dataDir + "krvxsrv.log";
    log->mfn_b_StartLog();

    const int32_t id = std::atoi(m_rCommandLine.m_sScheduleID.c_str());
    fn_v_LogDebugMsg("Schedule mode, id = %d", id);
    CScheduleData schedule;
    if (!fn_b_LoadScheduleData(dataDir + "schedule.ml", schedule)) {
        KLOG_ERROR("failed in loading the schedule file");
        return kExitFailure;
    }
    for (size_t i = 0; i < schedule.m_vItems.size(); ++i) {
        const CScheduleItem& item = schedule.m_vItems[i];
        if (item.m_iID != id) continue;
        fn_v_LogDebugMsg("Schedule index = %d, name = %s", static_cast<int>(i), item.m_sName.c_str());
        CAnalysisDriver driver(m_rRoot, true, nullptr);
        bool succeeded = true;
        mfn_b_RunScheduleItem(m_rRoot, item, driver, [&] { succeeded = mfn_b_RunTasks(driver); });
        return succeeded ? 0 : kExitFailure;
    }
    KLOG_ERROR(fn_s_Format("no schedule item has the id %d", id));
    return kExitFailure;
}

int CBatchRunner::mfn_i_ProcessCommandLine() {
    try {
        fn_v_LogDebugMsg("Processing command line");
        if (!m_rCommandLine.mfn_b_IsBatchMode()) {
            KLOG_ERROR("Not in batch mode");
            return kExitFailure;
        }
        if (m_rCommandLine.m_bDebug) fn_v_SetDebugLevel(1);

        CAnalysisDriver driver(m_rRoot, true, nullptr);
        if (!m_rCommandLine.m_sLogFile.empty()) {
            std::unique_ptr<CProjectData> project = mfn_p_MakeTemporaryProject();
            if (!project) return kExitFailure;
            driver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, project.get(), nullptr});
            const bool succeeded = mfn_b_RunTasks(driver);
            fn_v_RemoveTemporaryDatabase(*project);
            return succeeded ? 0 : kExitFailure;
        }
        if (m_rCommandLine.m_sProject.empty()) return mfn_i_RunScheduleMode();

        if (m_rCommandLine.m_sProject == "*") {
            driver.mfn_v_AddEveryProject();
            return mfn_b_RunTasks(driver) ? 0 : kExitFailure;
        }

        CProjectData* project = fn_p_FindProjectByName(m_rRoot, m_rCommandLine.m_sProject);
        if (!project) {
            fn_v_LogDebugMsg("Not found the website named %s", m_rCommandLine.m_sProject.c_str());
            return kExitFailure;
        }
        if (m_rCommandLine.m_sProfile.empty()) {
            driver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, project, nullptr});
        } else {
            CProfileData* profile = project->mfn_p_GetProfileByName(m_rCommandLine.m_sProfile);
            if (!profile) {
                fn_v_LogDebugMsg("Not found the profile named %s", m_rCommandLine.m_sProfile.c_str());
                return kExitFailure;
            }
            driver.m_vTasks.push_back({CAnalyzeTaskItem::eProfile, project, profile});
        }
        return mfn_b_RunTasks(driver) ? 0 : kExitFailure;
    } catch (...) {
        KLOG_ERROR("Exception is catched in processing command line");
        return kExitFailure;
    }
}
