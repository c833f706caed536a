// Copyright (c) Kurmo Rivex developers.
//
// A default project over one log file, for the console driver and tests.
#include "analysis/LogFileAnalyzer.h"
#include "config/ProjectData.h"
#include "config/ServerLogCfgData.h"

std::unique_ptr<CProjectData> fn_p_MakeDefaultProject(const std::string& name, const std::string& logPath,
                                                      const std::string& dataDir) {
    auto project = std::make_unique<CProjectData>();
    project->m_xSiteInfo.m_sName = name;
    project->m_sDataFolder = dataDir + name + "/";
    CServerLogCfgData source;
    source.m_sName = name;
    source.m_iType = CServerLogCfgData::eLocal;
    source.m_vsFile.push_back(logPath);
    project->m_xLogFileCfg.m_vServers.push_back(source);
    project->mfn_v_AddDefaultProfile(dataDir);
    return project;
}
