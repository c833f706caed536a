// Copyright (c) Kurmo Rivex developers.
#include "shell/Startup.h"

#include <cstdio>
#include <cstdlib>

#include "config/LogDataManager.h"
#include "config/ksv/KSVLogDataManager.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "report/ReportTemplateManager.h"
#include "shell/CommandLine.h"

std::string fn_s_GetXdgDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        std::string dir(xdg);
        if (dir.back() != '/') dir += '/';
        return dir;
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/";
}

bool fn_b_LoadConfiguration(CLogDataManager& root, const std::string& path, std::string& keptAside) {
    keptAside.clear();
    CFailureReasonScope reason;
    if (root.mfn_b_Load(path.c_str())) return true;
    const std::string backup = path + ".bk";
    if (fn_b_IsFileExist(backup.c_str()) && root.mfn_b_Load(backup.c_str())) {
        const std::string message =
            fn_s_Format("%s could not be loaded%s%s; loaded its copy %s", path.c_str(),
                        reason.mfn_s_GetReason().empty() ? "" : ": ", reason.mfn_s_GetReason().c_str(), backup.c_str());
        fn_v_LogEventMsg("%s", message.c_str());
        fn_v_NotifyProblem(message.c_str());
        return true;
    }
    KLOG_ERROR("Failed in loading configuration file");
    fn_v_LogFailureMsg("Failed in loading configuration file %s%s%s", path.c_str(),
                       reason.mfn_s_GetReason().empty() ? "" : ": ", reason.mfn_s_GetReason().c_str());
    // A batch run saves nothing: the file stays where it is for the user.
    if (fn_b_IsBatchMode()) {
        root.mfn_v_Clear();
        return false;
    }
    // Keep the unreadable file: the next save would otherwise overwrite the
    // user's only copy of whatever it still holds.
    std::string aside = path + ".corrupt";
    for (int i = 1; fn_b_IsFileExist(aside.c_str()); ++i) aside = path + ".corrupt" + std::to_string(i);
    if (std::rename(path.c_str(), aside.c_str()) == 0) {
        keptAside = aside;
        fn_v_LogEventMsg("The unreadable configuration file was kept as %s", aside.c_str());
    } else {
        KLOG_ERROR(fn_s_Format("cannot keep %s aside", path.c_str()));
    }
    root.mfn_v_Clear();
    return false;
}

bool fn_b_MigrateOlderInstallation(CLogDataManager& root, const std::string& xdgDataHome) {
    const std::string v3Dir = xdgDataHome + "Kurmo Rivex 3/";
    if (fn_b_IsDir(v3Dir)) {
        const std::string v3File = v3Dir + CLogDataManager::kDataFileName;
        if (root.mfn_b_Load(v3File.c_str())) {
            fn_v_LogEventMsg("Configuration of version 3 was read from %s", v3File.c_str());
            return true;
        }
        root.mfn_v_Clear();
        return false;
    }
    // Version 2 kept its file in the user's and in the common application
    // data folder; on Linux both are the XDG data home. The registry
    // locations do not exist here.
    const std::string v2File = xdgDataHome + "Kurmo Rivex 2/krvx.dat";
    if (fn_b_IsFileExist(v2File.c_str())) {
        if (fn_b_ImportVersion2Data(root, v2File)) {
            fn_v_LogEventMsg("Configuration of version 2 was read from %s", v2File.c_str());
            return true;
        }
        return false;
    }
    root.mfn_v_Clear();
    return false;
}

bool fn_b_InitDataRoot(CLogDataManager& root, CStartupResult& result) {
    result = CStartupResult();
    root.m_sProgramDir = fn_s_GetProgramDir();
    root.m_sDataDir.clear();
    const std::string dataDir = root.mfn_s_GetDataDir();
    if (dataDir.empty()) {
        KLOG_ERROR("the data folder cannot be had");
        fn_v_LogFailureMsg("Cannot find or create the data folder");
        return false;
    }
    result.m_sConfigPath = dataDir + CLogDataManager::kDataFileName;

    if (fn_b_IsFileExist(result.m_sConfigPath.c_str())) {
        result.m_bLoadFailed = !fn_b_LoadConfiguration(root, result.m_sConfigPath, result.m_sKeptAside);
        // An old version's statistics were moved aside: the file is saved at
        // the current version now, so that no later run moves the new ones.
        if (!result.m_bLoadFailed && !root.m_vsMovedStatistics.empty() &&
            !fn_b_SaveConfigOnExit(root, result.m_sConfigPath))
            fn_v_LogFailureMsg("Failed in saving configuration file %s", result.m_sConfigPath.c_str());
    } else
        result.m_bMigrated = fn_b_MigrateOlderInstallation(root, fn_s_GetXdgDataHome());

    root.m_xOption.mfn_v_ApplyFormatSettings();
    if (!CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(root.mfn_s_GetProgramDir() +
                                                                              "Template/"))
        KLOG_ERROR("failed in loading report templates");
    if (root.m_xOption.m_vFileType.empty()) root.m_xOption.mfn_v_ResetToDefault();
    return true;
}

bool fn_b_SaveConfigOnExit(CLogDataManager& root, const std::string& path) {
    CLogDataManager::mfn_v_BackupDataFile(path.c_str(), false);
    return root.mfn_b_Save(path.c_str());
}
