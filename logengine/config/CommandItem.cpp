// Copyright (c) Kurmo Rivex developers.
#include "config/CommandItem.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/ConfigNodeIO.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

extern char** environ;

bool CCommandItem::mfn_b_Save(CConfigNode* node) const {
    node->mfn_b_AddStrValue("app", m_sApp);
    node->mfn_b_AddStrValue("folder", m_sFolder);
    node->mfn_b_AddStrValue("param", m_sParam);
    return true;
}

bool CCommandItem::mfn_b_Load(CConfigNode* node) {
    const std::pair<const char*, std::string*> keys[] = {
        {"app", &m_sApp}, {"folder", &m_sFolder}, {"param", &m_sParam}};
    for (const auto& [key, field] : keys) {
        std::string value;
        if (!fn_b_GetRequired(node, key, value)) return false;
        *field = std::move(value);
    }
    return true;
}

void fn_v_SplitCommandLine(const std::string& text, std::vector<std::string>& out) {
    out.clear();
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= n) return;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
            if (text[i] == '\\') {
                size_t slashes = 0;
                while (i < n && text[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && text[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (text[i] == '"') {
                if (quoted && i + 1 < n && text[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            arg += text[i++];
        }
        out.push_back(std::move(arg));
    }
}

namespace {

// posix_spawn's file actions and attributes, released on every path.
struct CSpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool actionsReady = false;
    bool attrReady = false;
    ~CSpawnSetup() {
        if (actionsReady) posix_spawn_file_actions_destroy(&actions);
        if (attrReady) posix_spawnattr_destroy(&attr);
    }
};

// Returns 0 or the errno-style code of the first failing call.
int fn_i_PrepareSpawn(CSpawnSetup& setup, const std::string& folder) {
    int rc = posix_spawn_file_actions_init(&setup.actions);
    if (rc != 0) return rc;
    setup.actionsReady = true;
    rc = posix_spawnattr_init(&setup.attr);
    if (rc != 0) return rc;
    setup.attrReady = true;
    // A hidden, detached run: nothing to read, nothing shown.
    if ((rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0)) != 0) return rc;
    if ((rc = posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0)) != 0) return rc;
    // No other descriptor of this process (the lock file, sockets) leaks.
    if ((rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3)) != 0) return rc;
    if (!folder.empty() && (rc = posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str())) != 0)
        return rc;
    // The service blocks or catches signals for its own loop; the child
    // starts with a clean slate.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if ((rc = posix_spawnattr_setsigmask(&setup.attr, &none)) != 0) return rc;
    if ((rc = posix_spawnattr_setsigdefault(&setup.attr, &all)) != 0) return rc;
    return posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

std::string fn_s_ErrorText(int code) {
    const std::string text = std::strerror(code);
    return text.size() > 242 ? std::string() : text;
}

}  // namespace

int32_t CCommandItem::mfn_b_Run() const {
    try {
        const bool hidden = !m_sParam.empty();
        if (hidden)
            fn_v_LogEventMsg("Running command item = %s ( parameters are hidden, for security )", m_sApp.c_str());
        else
            fn_v_LogEventMsg("Running command item = %s %s", m_sApp.c_str(), m_sParam.c_str());

        std::string folder = m_sFolder;
        if (folder.empty()) fn_s_GetParentDir(m_sApp.c_str(), folder);
        // The working folder changes before the exec, so a relative program
        // path is fixed against the caller's folder first.
        std::string program = m_sApp;
        if (!program.empty() && program[0] != '/') {
            char cwd[4096];
            if (::getcwd(cwd, sizeof cwd)) program = fn_s_CombineDirFile(cwd, program);
        }

        std::vector<std::string> args;
        fn_v_SplitCommandLine(m_sParam, args);
        args.insert(args.begin(), m_sApp);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        CSpawnSetup setup;
        pid_t pid = 0;
        int rc = fn_i_PrepareSpawn(setup, folder);
        if (rc == 0) rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
        if (rc != 0) {
            const std::string error = fn_s_ErrorText(rc);
            if (hidden) {
                fn_v_LogEventMsg("Failed in creating command item process: %s ( parameters are hidden, for security ), %s",
                                 m_sApp.c_str(), error.c_str());
            } else {
                const std::string commandLine = fn_s_Format("\"%s\" %s", m_sApp.c_str(), m_sParam.c_str());
                fn_v_LogEventMsg("Failed in creating command item process: %s , %s", commandLine.c_str(),
                                 error.c_str());
            }
            fn_v_LogDebugMsg("GetLastError = %d", rc);
            return -1;
        }

        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                KLOG_ERROR(fn_s_Format("waitpid failed: %s", std::strerror(errno)));
                return -1;
            }
        }
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return -1;
    } catch (...) {
        KLOG_ERROR("");
        return -1;
    }
}
