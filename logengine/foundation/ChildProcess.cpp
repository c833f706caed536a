// Copyright (c) Kurmo Rivex developers.
#include "foundation/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

// Runs one child program per object: the start builds posix_spawn file actions and attributes from
// the options, spawns, closes the child's ends of the pipe and socket, then writes the fed input.
// The pid, the output descriptor and the ended flag carry the state from there to the waits. The
// blocking wait drains the pipe before it reaps, the timed wait polls; whichever sees the end
// first stores the result, since a pid can be reaped only once. The helper at the end chains
// start, wait and output for a captured run.
extern char** environ;

namespace {

// posix_spawn's file actions and attributes, released on every path.
struct CSpawnAttributes {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    // Each flag is set only after its init call succeeded, so the destructor never destroys an
    // uninitialised object when preparation stops halfway.
    bool actionsReady = false;
    bool attrReady = false;
    ~CSpawnAttributes() {
        if (actionsReady) posix_spawn_file_actions_destroy(&actions);
        if (attrReady) posix_spawnattr_destroy(&attr);
    }
};

// 0 or the errno-style code of the first failing call.
int fn_i_Prepare(CSpawnAttributes& spawn, const CChildOptions& options, int inputFd, int outputFd) {
    int rc = posix_spawn_file_actions_init(&spawn.actions);
    if (rc != 0) return rc;
    spawn.actionsReady = true;
    if ((rc = posix_spawnattr_init(&spawn.attr)) != 0) return rc;
    spawn.attrReady = true;
    // The child performs the actions in the order they are added. Its copy made by dup2 has no
    // close-on-exec flag, so descriptor 0 survives the exec although the socket end does not.
    rc = inputFd >= 0 ? posix_spawn_file_actions_adddup2(&spawn.actions, inputFd, 0)
                      : posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc != 0) return rc;
    if (outputFd >= 0 && (rc = posix_spawn_file_actions_adddup2(&spawn.actions, outputFd, 1)) != 0) return rc;
    if (options.m_bDiscardOutput &&
        (rc = posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0)) != 0)
        return rc;
    // Must follow the actions on descriptor 1: it copies whatever 1 refers to by then, be it the
    // pipe, /dev/null or the inherited output.
    if (options.m_bErrorToOutput && (rc = posix_spawn_file_actions_adddup2(&spawn.actions, 1, 2)) != 0) return rc;
    // The lock file, the eventfd and inotify descriptors stay with us.
    if ((rc = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3)) != 0) return rc;
    if (!options.m_sFolder.empty() &&
        (rc = posix_spawn_file_actions_addchdir_np(&spawn.actions, options.m_sFolder.c_str())) != 0)
        return rc;

    // The service catches signals for its own control; the child must not
    // inherit a blocked mask or an ignored SIGPIPE.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The dispositions of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set
    // to reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if ((rc = posix_spawnattr_setsigmask(&spawn.attr, &none)) != 0) return rc;
    if ((rc = posix_spawnattr_setsigdefault(&spawn.attr, &all)) != 0) return rc;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.m_bOwnProcessGroup) {
        // Group 0 means a new group whose id is the child's own pid.
        if ((rc = posix_spawnattr_setpgroup(&spawn.attr, 0)) != 0) return rc;
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    return posix_spawnattr_setflags(&spawn.attr, flags);
}

// Loops because send may take only part of the data. False when the peer closed its end early or
// another error occurred; an empty string succeeds without a call.
bool fn_b_SendAll(int fd, const std::string& data) {
    for (size_t pos = 0; pos < data.size();) {
        const ssize_t n = ::send(fd, data.data() + pos, data.size() - pos, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pos += static_cast<size_t>(n);
    }
    return true;
}

// Exit code 3 gives 3; death by SIGKILL (9) gives 137, which a child exiting with 137 gives as
// well.
int32_t fn_i_DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

CChildProcess::~CChildProcess() {
    if (m_iOutputFd >= 0) ::close(m_iOutputFd);
    // A child left running is reaped, so that it never lingers as a zombie.
    if (m_iPid > 0 && !m_bEnded) mfn_i_Wait();
}

bool CChildProcess::mfn_b_Start(const std::vector<std::string>& args, const CChildOptions& options) {
    // argv needs writable char pointers, so it points into these copies, which must stay alive and
    // unmodified until the spawn has returned.
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const char* program = options.m_sProgram.empty() ? argv[0] : options.m_sProgram.c_str();

    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps a child spawned at the same time on another thread from inheriting the
    // write end, which would delay the end of file for our reader.
    if (options.m_bCaptureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_iError = errno;
        return false;
    }
    // A socket rather than a pipe: MSG_NOSIGNAL keeps a child that stops
    // reading early from raising SIGPIPE here.
    int inputFds[2] = {-1, -1};
    if (options.m_bFeedInput && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputFds) != 0) {
        m_iError = errno;
        if (pipeFds[0] >= 0) ::close(pipeFds[0]);
        if (pipeFds[1] >= 0) ::close(pipeFds[1]);
        return false;
    }
    CSpawnAttributes spawn;
    int rc = fn_i_Prepare(spawn, options, inputFds[1], pipeFds[1]);
    if (rc == 0) {
        auto spawnNow = [&] {
            // The spawn functions return the error code instead of setting errno, hence rc is what
            // ends up in m_iError.
            rc = options.m_bSearchPath
                     ? posix_spawnp(&m_iPid, program, &spawn.actions, &spawn.attr, argv.data(), environ)
                     : posix_spawn(&m_iPid, program, &spawn.actions, &spawn.attr, argv.data(), environ);
        };
        if (options.m_bSetNice) {
            // The nice value belongs to the thread and is inherited by what
            // it spawns; a thread of its own keeps ours unchanged (a lowered
            // value could not be raised back).
            std::thread spawner([&] {
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), options.m_iNice);
                spawnNow();
            });
            spawner.join();
        } else {
            spawnNow();
        }
    }
    // Our copies of the child's ends must go: while we held the write end, the read loop in
    // mfn_i_Wait would never see end of file.
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    if (inputFds[1] >= 0) ::close(inputFds[1]);
    if (rc != 0) {
        if (pipeFds[0] >= 0) ::close(pipeFds[0]);
        if (inputFds[0] >= 0) ::close(inputFds[0]);
        m_iPid = -1;
        m_iError = rc;
        return false;
    }
    m_iOutputFd = pipeFds[0];
    if (inputFds[0] >= 0) {
        // Can block until the child reads. A short delivery does not fail the start, it only
        // clears the flag; closing our end afterwards gives the child its end of input.
        m_bInputDelivered = fn_b_SendAll(inputFds[0], options.m_sInput);
        ::close(inputFds[0]);
    }
    return true;
}

int32_t CChildProcess::mfn_i_Wait() {
    if (m_iPid <= 0) return -1;
    if (m_bEnded) return m_iResult;
    // Read before reaping: a child that fills the pipe blocks in its write and would never exit if
    // we waited for it first. The loop ends once every holder of the write end has closed it,
    // including descendants of the child.
    if (m_iOutputFd >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_iOutputFd, buffer, sizeof buffer);
            if (n > 0) {
                m_sOutput.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(m_iOutputFd);
        m_iOutputFd = -1;
    }
    int status = 0;
    while (::waitpid(m_iPid, &status, 0) < 0) {
        if (errno != EINTR) {
            m_iError = errno;
            m_bEnded = true;
            m_iResult = -1;
            return m_iResult;
        }
    }
    m_bEnded = true;
    m_iResult = fn_i_DecodeStatus(status);
    return m_iResult;
}

bool CChildProcess::mfn_b_WaitFor(int64_t timeoutMs) {
    if (m_iPid <= 0 || m_bEnded) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(m_iPid, &status, WNOHANG);
        // A return of 0 means the child still runs; an interrupted call is likewise treated as no
        // news and falls through to the deadline check.
        if (got == m_iPid || (got < 0 && errno != EINTR)) {
            m_bEnded = true;
            m_iResult = got == m_iPid ? fn_i_DecodeStatus(status) : -1;
            return true;
        }
        // Checked after the poll, so a timeout of 0 still looks once. With 25 ms the polls come at
        // about 0, 10, 20 and 30 ms, and the last one gives up.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int32_t fn_i_RunAndCapture(const std::vector<std::string>& args, std::string& output, std::string& errorText) {
    CChildOptions options;
    options.m_bSearchPath = true;
    options.m_bCaptureOutput = true;
    CChildProcess child;
    output.clear();
    errorText.clear();
    if (!child.mfn_b_Start(args, options)) {
        errorText = std::strerror(child.mfn_i_GetError());
        return -1;
    }
    // A failed wait also yields -1, but leaves errorText empty; only a failed start fills it.
    const int32_t rc = child.mfn_i_Wait();
    output = child.mfn_s_GetOutput();
    return rc;
}
