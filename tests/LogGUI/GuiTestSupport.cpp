// Copyright (c) Kurmo Rivex developers.
#include "GuiTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "analysis/LogFileAnalyzer.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/ChildProcess.h"
#include "foundation/DataDir.h"

CGuiTestHome::CGuiTestHome() {
    const std::string base = m_dir.path();
    for (const char* sub : {"share", "config", "run", "scratch"}) mkdir((base + sub).c_str(), 0700);
    setenv("HOME", base.c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "run").c_str(), 1);
    fn_v_SetProgramDirForTest(KRVX_PROGRAM_DIR);
    fn_p_GetLogDataManager()->m_sDataDir.clear();
}

CGuiTestHome::~CGuiTestHome() { fn_v_SetProgramDirForTest(""); }

std::string fn_s_Krvx64Path() { return KRVX64_PATH; }
std::string fn_s_SampleLogPath() { return std::string(KRVX_PROGRAM_DIR) + "sample.log"; }

int fn_i_RunKrvx64(const std::vector<std::string>& args) {
    std::vector<std::string> argv{fn_s_Krvx64Path()};
    argv.insert(argv.end(), args.begin(), args.end());
    CChildProcess child;
    CChildOptions options;
    options.m_bDiscardOutput = true;
    if (!child.mfn_b_Start(argv, options)) return -1;
    return child.mfn_i_Wait();
}

CKrvx64Run::CKrvx64Run(const std::vector<std::string>& args, const std::string& errorsPath) {
    std::vector<std::string> copies{fn_s_Krvx64Path()};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    if (posix_spawn(&m_iPid, argv[0], &actions, &attributes, argv.data(), environ) != 0) m_iPid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

CKrvx64Run::~CKrvx64Run() {
    if (m_iPid <= 0 || mfn_b_HasEnded()) return;
    ::kill(-m_iPid, SIGKILL);
    mfn_i_Wait();
}

bool CKrvx64Run::mfn_b_HasEnded() {
    if (m_iPid <= 0 || m_bEnded) return true;
    m_bEnded = ::waitpid(m_iPid, &m_iStatus, WNOHANG) == m_iPid;
    return m_bEnded;
}

int CKrvx64Run::mfn_i_Wait() {
    if (m_iPid <= 0) return -1;
    while (!m_bEnded) {
        if (::waitpid(m_iPid, &m_iStatus, 0) == m_iPid)
            m_bEnded = true;
        else if (errno != EINTR)
            return -1;
    }
    return WIFSIGNALED(m_iStatus) ? 128 + WTERMSIG(m_iStatus) : WEXITSTATUS(m_iStatus);
}

CProjectData* fn_p_AddTestProject(CLogDataManager& root, const std::string& name, const std::string& logPath,
                                  const std::string& dataDir, const std::string& outDir) {
    std::unique_ptr<CProjectData> project = fn_p_MakeDefaultProject(name, logPath, dataDir);
    project->mfn_v_AssignID();
    for (auto& profile : project->m_vpProfile) profile->m_xDestination.m_sExportFolder = outDir;
    root.m_vpProject.push_back(std::move(project));
    return root.m_vpProject.back().get();
}
