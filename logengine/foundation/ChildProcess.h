// Copyright (c) Kurmo Rivex developers.
//
// CChildProcess: one program started with posix_spawn from an argument
// vector (never through a shell), optionally found on PATH, with a nice
// value, in a process group of its own, in a working folder of its own,
// fed a byte string on its standard input, or with its standard output
// read back or discarded; and the wait for its end.
//
// The child gets /dev/null as standard input (unless fed), inherits
// standard output (unless captured or discarded) and standard error,
// inherits no other descriptor, and starts with an empty signal mask and
// default signal dispositions.
//
// Thread-safety: one object per child; distinct objects may be used on
// distinct threads at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct CChildOptions {
    bool m_bSearchPath = false;      // posix_spawnp: a name without "/" is looked up on PATH
    bool m_bCaptureOutput = false;   // standard output into a pipe, read by mfn_i_Wait
    bool m_bOwnProcessGroup = false; // a terminal's Ctrl+C does not reach the child
    bool m_bSetNice = false;         // start the child at m_iNice
    int32_t m_iNice = 0;             // a raise the process may not make is ignored
    bool m_bDiscardOutput = false;   // standard output to /dev/null
    bool m_bErrorToOutput = false;   // standard error goes where standard output goes
    bool m_bFeedInput = false;       // standard input is m_sInput, written by mfn_b_Start
    std::string m_sInput;            // not combined with m_bCaptureOutput
    std::string m_sFolder;           // the child's working folder; empty = ours
    // The file to execute when it differs from args[0] (args[0] stays the
    // child's argv[0]); empty = args[0]. A relative path is taken from
    // m_sFolder when that is set.
    std::string m_sProgram;
};

class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts args[0] with args as its argument vector. True when the child
    // runs; false with mfn_i_GetError() set to the errno-style code (a
    // program that cannot be executed, or a working folder that cannot be
    // entered, fails here, not in the child). A fed input is written before
    // this returns; mfn_b_InputDelivered tells whether all of it went.
    // REQUIRES: args is not empty; no child was started with this object.
    bool mfn_b_Start(const std::vector<std::string>& args, const CChildOptions& options);

    // Waits without time limit for the child's end (reading the captured
    // output meanwhile). The exit code, 128 + the signal number when a
    // signal ended it, or -1 when nothing was started or the wait failed
    // (mfn_i_GetError() then holds the wait's errno).
    int32_t mfn_i_Wait();

    // Waits at most timeoutMs for the child's end. True when it has ended
    // (mfn_i_Wait then returns at once); false while it still runs.
    // Not for captured children (their pipe is read only by mfn_i_Wait).
    bool mfn_b_WaitFor(int64_t timeoutMs);

    pid_t mfn_i_GetPid() const { return m_iPid; }
    int mfn_i_GetError() const { return m_iError; }
    // True when the whole fed input reached the child (or none was fed).
    bool mfn_b_InputDelivered() const { return m_bInputDelivered; }
    // What the child wrote to its standard output (captured children only).
    const std::string& mfn_s_GetOutput() const { return m_sOutput; }

private:
    pid_t m_iPid = -1;
    int m_iError = 0;
    int m_iOutputFd = -1;
    bool m_bEnded = false;
    bool m_bInputDelivered = true;
    int32_t m_iResult = -1;
    std::string m_sOutput;
};

// "systemctl" and friends: runs args (searched on PATH), captures its
// output and waits. The exit code as mfn_i_Wait gives it; -1 with errorText
// set to the system's text when the program could not be started.
int32_t fn_i_RunAndCapture(const std::vector<std::string>& args, std::string& output, std::string& errorText);
