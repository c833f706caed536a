// Copyright (c) Kurmo Rivex developers.
//
// A loopback server for tests that talk to a network peer: a python3 script
// (Debian's /usr/bin/python3, with python3-pyftpdlib and python3-aiosmtpd
// at hand) that binds a port on 127.0.0.1, prints it and serves until the
// object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/KContainers.h"
#include "foundation/Progress.h"

class CLoopbackServer {
public:
    CLoopbackServer() = default;
    ~CLoopbackServer() { mfn_v_Stop(); }
    CLoopbackServer(const CLoopbackServer&) = delete;
    CLoopbackServer& operator=(const CLoopbackServer&) = delete;

    // Runs "/usr/bin/python3 -c script args...". The script binds a port on
    // 127.0.0.1, prints it as its first output line and serves until
    // SIGTERM. False (with error set) when no port came within 10 s.
    bool mfn_b_Start(const std::string& script, const std::vector<std::string>& args, std::string& error);
    int mfn_i_Port() const { return m_iPort; }
    // SIGTERM, then waits for the process.
    void mfn_v_Stop();

private:
    pid_t m_pid = -1;
    int m_iPort = 0;
};

// The text of a script file (for mfn_b_Start); "" when it cannot be read.
std::string fn_s_ReadScript(const std::string& path);

// A server that accepts connections and never answers: with the argument
// "greet" it sends an FTP greeting ("220 ") and then nothing, with "mute"
// not even that. Holds every connection open until it is stopped.
extern const char kSilentServerScript[];

// The user who stops a transfer: a thread of its own asks ready() every
// 10 ms (for at most 60 s) and, once it holds, requests progress's stop.
// Joined when the object goes.
class CStopWhen {
public:
    CStopWhen(CProgressCallbackData& progress, std::function<bool()> ready);
    ~CStopWhen();
    CStopWhen(const CStopWhen&) = delete;
    CStopWhen& operator=(const CStopWhen&) = delete;

private:
    std::thread m_xThread;
};

// A download that a user stops once its progress reached stopAt while the
// server holds the transfer there: expects -1 well before the default
// time-outs, no copy listed, copy left holding "earlier\n" (written here
// first) and no part file beside it.
void fn_v_ExpectStoppedDownload(const std::string& copy, int64_t stopAt,
                                const std::function<int(CProgressCallbackData&, kvector<std::string>&)>& download);
