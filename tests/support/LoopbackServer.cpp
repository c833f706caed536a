// Copyright (c) Kurmo Rivex developers.
#include "LoopbackServer.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "foundation/FileUtil.h"

// Runs a python child as a network peer and lets a test break off a transfer from a second thread.
// The child's port comes back through a pipe on its standard output; mfn_b_Start reads it, and
// mfn_v_Stop ends and reaps the child. fn_v_ExpectStoppedDownload joins the other pieces: the
// download moves the position of a watched progress, CStopWhen polls that position and requests
// the stop, and the results are checked once its thread is joined.
extern char** environ;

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
        // A failed posix_spawn leaves the pid unspecified; -1 keeps mfn_v_Stop from signalling it.
        m_pid = -1;
        ::close(fds[0]);
        error = "cannot start /usr/bin/python3";
        return false;
    }
    std::string line;
    // The 10000 ms apply to each poll. A child that exits without printing ends the loop early by
    // end of file, which works only because the parent has closed its own write end.
    pollfd wait{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&wait, 1, 10000) > 0) {
        char buffer[64];
        const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // "41873\n" gives 41873; an empty or non-numeric line gives 0 and counts as a failed start.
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

std::string fn_s_ReadScript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char kSilentServerScript[] = R"PY(
import socket, sys, threading
mode = sys.argv[1]
listener = socket.socket()
listener.bind(('127.0.0.1', 0))
listener.listen(8)
print(listener.getsockname()[1], flush=True)
held = []
while True:
    peer, _ = listener.accept()
    held.append(peer)
    if mode == 'greet':
        peer.sendall(b'220 \r\n')
)PY";

CStopWhen::CStopWhen(CProgressCallbackData& progress, std::function<bool()> ready)
    : m_xThread([&progress, ready = std::move(ready)] {
          // The stop is requested even when ready never held within the 6000 rounds, so progress
          // must outlive this thread.
          for (int i = 0; i < 6000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          progress.mfn_v_RequestStop();
      }) {}

CStopWhen::~CStopWhen() { m_xThread.join(); }

namespace {

// A silent progress whose position another thread may read (the bytes of
// the transfer under way).
class CWatchedProgress : public CSilentProgressCallbackData {
public:
    void mfn_v_SetPos(int64_t position) override {
        m_i64Pos = position;
        CSilentProgressCallbackData::mfn_v_SetPos(position);
    }
    // Atomic because the downloading thread writes it while the thread of CStopWhen reads it.
    std::atomic<int64_t> m_i64Pos{0};
};

}  // namespace

void fn_v_ExpectStoppedDownload(const std::string& copy, int64_t stopAt,
                                const std::function<int(CProgressCallbackData&, kvector<std::string>&)>& download) {
    fn_v_WriteWholeFile(copy, "earlier\n");
    CWatchedProgress progress;
    const auto start = std::chrono::steady_clock::now();
    int rc = 0;
    kvector<std::string> local;
    {
        // The block joins the stopping thread before the checks. A download that returns without
        // reaching stopAt leaves that join waiting out its 60 s, so the 15 s limit fails as well.
        CStopWhen user(progress, [&] { return progress.m_i64Pos == stopAt; });
        rc = download(progress, local);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(local.empty());
    EXPECT_EQ(fn_s_ReadWholeFile(copy), "earlier\n");
    EXPECT_FALSE(fn_b_IsFileExist((copy + ".part").c_str()));
}
