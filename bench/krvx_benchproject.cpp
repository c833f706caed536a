// Copyright (c) Kurmo Rivex developers.
//
// krvx_benchproject NAME LOG OUTPUT: saves the configuration of the data
// folder ($XDG_DATA_HOME) with one project NAME over LOG, its report in
// OUTPUT, for benchmarks of `krvx64 "/project:NAME"`. Exit code 0 when saved.
#include <cstdio>
#include <memory>
#include <string>

#include "analysis/LogFileAnalyzer.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: krvx_benchproject NAME LOG OUTPUT\n", stderr);
        return 1;
    }
    CLogDataManager& root = *fn_p_GetLogDataManager();
    root.mfn_v_Clear();
    root.m_xOption.mfn_v_ResetToDefault();
    const std::string dataDir = root.mfn_s_GetDataDir();
    std::unique_ptr<CProjectData> project = fn_p_MakeDefaultProject(argv[1], argv[2], dataDir);
    project->mfn_v_AssignID();
    project->m_xSiteInfo.m_vsURL.push_back("http://www.example.com");
    std::string output = argv[3];
    if (output.empty() || output.back() != '/') output += '/';
    for (auto& profile : project->m_vpProfile) profile->m_xDestination.m_sExportFolder = output;
    root.m_vpProject.push_back(std::move(project));
    const bool saved = root.mfn_b_Save((dataDir + "krvx.ml").c_str());
    root.mfn_v_Clear();
    if (!saved) std::fprintf(stderr, "krvx_benchproject: the configuration %skrvx.ml is not saved\n", dataDir.c_str());
    return saved ? 0 : 1;
}
