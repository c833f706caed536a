// Copyright (c) Kurmo Rivex developers.
#include "GuiTestSupport.h"

#include <sys/stat.h>

#include <cstdlib>

#include "analysis/LogFileAnalyzer.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/ChildProcess.h"
#include "foundation/DataDir.h"

// Also clears the data folder held by the shared manager, so a path left there by an earlier test
// does not carry over into this home.
CGuiTestHome::CGuiTestHome() {
    fn_v_SetProgramDirForTest(KRVX_PROGRAM_DIR);
    fn_p_GetLogDataManager()->m_sDataDir.clear();
}

CGuiTestHome::~CGuiTestHome() { fn_v_SetProgramDirForTest(""); }

std::string fn_s_Krvx64Path() { return KRVX64_PATH; }
// KRVX_PROGRAM_DIR has to end with a separator, as the file name is appended to it directly.
std::string fn_s_SampleLogPath() { return std::string(KRVX_PROGRAM_DIR) + "sample.log"; }

namespace {

// The argument vector of krvx64 with args.
std::vector<std::string> fn_v_Krvx64Args(const std::vector<std::string>& args) {
    // The program path comes first, as argv[0]; the caller's arguments follow in their order.
    std::vector<std::string> argv{fn_s_Krvx64Path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

int fn_i_RunKrvx64(const std::vector<std::string>& args) {
    const std::vector<std::string> argv = fn_v_Krvx64Args(args);
    CChildProcess child;
    CChildOptions options;
    options.m_bDiscardOutput = true;
    if (!child.mfn_b_Start(argv, options)) return -1;
    return child.mfn_i_Wait();
}

CKrvx64Run::CKrvx64Run(const std::vector<std::string>& args, const std::string& errorsPath)
    : CBackgroundRun(fn_v_Krvx64Args(args), std::string(), errorsPath) {}

CProjectData* fn_p_AddTestProject(CLogDataManager& root, const std::string& name, const std::string& logPath,
                                  const std::string& dataDir, const std::string& outDir) {
    std::unique_ptr<CProjectData> project = fn_p_MakeDefaultProject(name, logPath, dataDir);
    project->mfn_v_AssignID();
    // The export folder is kept per profile, so each profile is redirected; one left out would
    // keep its default folder.
    for (auto& profile : project->m_vpProfile) profile->m_xDestination.m_sExportFolder = outDir;
    root.m_vpProject.push_back(std::move(project));
    // root owns the project. Its list holds smart pointers, so later additions leave this address
    // valid, but removing the project ends it.
    return root.m_vpProject.back().get();
}
