// Copyright (c) Kurmo Rivex developers.
#include "TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/EventLog.h"

// Gives tests private surroundings and runs programs in them: temporary folders, redirected
// environment variables, child processes and text passed through real files. Cleanup rests on
// object lifetime: a CTempDir removes its folder, and the destructors of the other classes restore
// the environment, stop the log or kill a process group. fn_i_RunToEnd goes through
// CBackgroundRun, and the config and log helpers read their text back with the whole-file
// functions.
CTempDir::CTempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/krvxtest.XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern + "/";
}

CTempDir::~CTempDir() {
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

CTestHome::CTestHome() {
    const std::string base = m_dir.path();
    for (const char* sub : {"share", "config", "run", "scratch"})
        ::mkdir((base + sub).c_str(), 0700);
    const std::pair<const char*, std::string> folders[] = {{"HOME", base},
                                                           {"XDG_DATA_HOME", base + "share"},
                                                           {"XDG_CONFIG_HOME", base + "config"},
                                                           {"XDG_RUNTIME_DIR", base + "run"}};
    for (const auto& [name, value] : folders) {
        const char* old = std::getenv(name);
        // The old value is copied before setenv can invalidate the pointer. An unset variable is
        // kept as nullopt, apart from an empty one, so that the destructor unsets it again.
        m_vSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
}

CTestHome::~CTestHome() {
    for (const auto& [name, value] : m_vSaved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

CBackgroundRun::CBackgroundRun(const std::vector<std::string>& args, const std::string& outPath,
                               const std::string& errPath) {
    // argv needs writable pointers; they point into copies, which must not change until the spawn
    // is done.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto target = [](const std::string& path) { return path.empty() ? std::string("/dev/null") : path; };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, target(outPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, target(errPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Keeps the child from holding the test program's other open files and pipes.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // The attribute takes the set while it is empty, so the child starts with no signal blocked.
    // The same variable is then filled for the defaults, needed because an ignored signal would
    // stay ignored in the new program.
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // Group 0 makes the child the leader of a new group numbered like its pid, which is why the
    // destructor can signal -m_iPid.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // argv includes the closing null, so a size below 2 means that args was empty.
    if (argv.size() < 2 || posix_spawn(&m_iPid, argv[0], &actions, &attributes, argv.data(), environ) != 0) m_iPid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

CBackgroundRun::~CBackgroundRun() {
    // Asking mfn_b_HasEnded first matters: once the child is reaped, its number may belong to
    // another process.
    if (m_iPid <= 0 || mfn_b_HasEnded()) return;
    ::kill(-m_iPid, SIGKILL);
    mfn_i_Wait();
}

bool CBackgroundRun::mfn_b_HasEnded() {
    if (m_iPid <= 0 || m_bEnded) return true;
    // WNOHANG makes waitpid return 0 while the child runs. A match reaps it, and m_iStatus then
    // holds the status that mfn_i_Wait decodes later.
    m_bEnded = ::waitpid(m_iPid, &m_iStatus, WNOHANG) == m_iPid;
    return m_bEnded;
}

int CBackgroundRun::mfn_i_Wait() {
    if (m_iPid <= 0) return -1;
    // Skipped when mfn_b_HasEnded has already reaped the child; a wait interrupted by a signal is
    // repeated.
    while (!m_bEnded) {
        if (::waitpid(m_iPid, &m_iStatus, 0) == m_iPid)
            m_bEnded = true;
        else if (errno != EINTR)
            return -1;
    }
    // Exit code 3 gives 3, and SIGKILL (9) gives 137.
    return WIFSIGNALED(m_iStatus) ? 128 + WTERMSIG(m_iStatus) : WEXITSTATUS(m_iStatus);
}

int fn_i_RunToEnd(const std::string& program, const std::vector<std::string>& args, const CTempDir& dir,
                  std::string* out, std::string* err) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    CBackgroundRun run(all, dir.file("run.out"), dir.file("run.err"));
    const int code = run.mfn_i_Wait();
    // Read only after the wait, when the program has finished writing.
    if (out) *out = fn_s_ReadWholeFile(dir.file("run.out"));
    if (err) *err = fn_s_ReadWholeFile(dir.file("run.err"));
    return code;
}

time_t fn_t_LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    // Years count from 1900 and months from 0, so October 2026 is stored as 126 and 9.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string fn_s_ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void fn_v_WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string fn_s_SaveConfigText(const std::function<void(CConfigNode& root)>& write) {
    CTempDir dir;
    {
        CConfigFileManager manager;
        // On failure write is not called and the result is empty.
        if (!manager.mfn_b_BeginSave(dir.file("saved.ml"))) return std::string();
        write(manager.m_root);
        manager.mfn_v_EndSave();
    }
    return fn_s_ReadWholeFile(dir.file("saved.ml"));
}

bool fn_b_ReadConfigText(const std::string& text, CConfigFileManager& manager) {
    CTempDir dir;
    fn_v_WriteWholeFile(dir.file("read.ml"), text);
    return manager.mfn_b_Read(dir.file("read.ml"));
}

CEventLogCapture::CEventLogCapture() {
    CEventLogManager* log = fn_p_GetEventLogManager();
    log->m_sLogFilePath = m_dir.file("event.log");
    log->mfn_b_StartLog();
    fn_v_SetDebugLevel(1);
}

CEventLogCapture::~CEventLogCapture() {
    // Runs before m_dir is destroyed, so the log is stopped before its folder is removed.
    fn_p_GetEventLogManager()->mfn_v_StopLog(false);
    fn_v_SetDebugLevel(0);
}

std::string CEventLogCapture::mfn_s_Text() const { return fn_s_ReadWholeFile(m_dir.file("event.log")); }

size_t CEventLogCapture::mfn_i_Count(const std::string& what) const {
    const std::string text = mfn_s_Text();
    size_t n = 0;
    // Each search resumes behind the last match, so "aa" is counted twice in "aaaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

bool CEventLogCapture::mfn_b_HasLine(const std::string& first, const std::string& second) const {
    std::istringstream lines(mfn_s_Text());
    for (std::string line; std::getline(lines, line);)
        if (line.find(first) != std::string::npos && line.find(second) != std::string::npos) return true;
    return false;
}

namespace {

// Every test program gets a private data folder, so that nothing a test does
// reaches the user's real one; removed at exit.
struct CPrivateDataHome {
    CPrivateDataHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/krvxhome.XXXXXX";
        // On failure the environment stays as it was, and the empty m_path tells the destructor to
        // remove nothing.
        if (mkdtemp(pattern.data())) {
            m_path = pattern;
            setenv("XDG_DATA_HOME", m_path.c_str(), 1);
        }
    }
    ~CPrivateDataHome() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    std::string m_path;
};

// Built with the program's static objects, so a CTestHome made inside a test saves and restores
// this private value.
CPrivateDataHome g_privateDataHome;

}  // namespace

std::string fn_s_CombinedLines(int from, int to) {
    std::string text;
    for (int n = from; n <= to; ++n)
        text += fn_s_Format("192.0.2.%d - - [10/Oct/2026:10:%02d:%02d +0000] \"GET /p%d HTTP/1.1\" 200 %d \"-\" "
                            "\"Mozilla/5.0\"\n",
                            n % 250 + 1, n / 60 % 60, n % 60, n, n);
    return text;
}
