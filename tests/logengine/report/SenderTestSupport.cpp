// Copyright (c) Kurmo Rivex developers.
#include "SenderTestSupport.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "TestSupport.h"
#include "foundation/FileUtil.h"

extern char** environ;

namespace {

std::string fn_s_ExpandProfileName(const std::string& text, const std::string& name) {
    std::string result = text;
    const std::string macro = "%profilename%";
    for (size_t pos; (pos = result.find(macro)) != std::string::npos;) result.replace(pos, macro.size(), name);
    return result;
}

}  // namespace

bool CLoopbackServer::mfn_b_Start(const std::string& script, const std::vector<std::string>& args,
                                  std::string& error) {
    int fds[2];
    if (::pipe(fds) != 0) {
        error = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> words = {"/usr/bin/python3", "-c", script};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        m_pid = -1;
        ::close(fds[0]);
        error = "cannot start /usr/bin/python3";
        return false;
    }
    std::string line;
    pollfd wait{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&wait, 1, 10000) > 0) {
        char buffer[64];
        const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    m_iPort = std::atoi(line.c_str());
    if (m_iPort > 0) return true;
    error = "the server printed no port: " + line;
    mfn_v_Stop();
    return false;
}

void CLoopbackServer::mfn_v_Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::vector<std::string> fn_v_ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool CFakeReportSource::mfn_b_CompileExportFolder(const std::string& text, std::string& result) const {
    result = fn_s_ExpandProfileName(text, m_xProfile.m_sName);
    return true;
}

bool CFakeReportSource::mfn_b_CompileMailText(const std::string& text, std::string& result) const {
    result = fn_s_ExpandProfileName(text, m_xProfile.m_sName);
    return true;
}

void CFakeReportSource::mfn_v_AddFile(const std::string& root, int32_t dayIdx, const std::string& relPath,
                                      const std::string& content, bool flashChart) {
    const std::string path = root + relPath;
    std::string folder;
    std::string name;
    fn_v_SplitPath2DirFileName(path, folder, name);
    fn_b_CheckDirectory(folder.c_str());
    fn_v_WriteWholeFile(path, content);
    m_vFiles.push_back(CReportFileEntry{dayIdx, path, relPath, flashChart});
    m_setWritten.insert(dayIdx);
}
