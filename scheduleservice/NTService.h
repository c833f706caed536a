// Copyright (c) Kurmo Rivex developers.
//
// CNTService: the frame of the one service that krvxsrv64 holds. It reads
// the program's switches, installs and removes the service as a systemd
// unit and starts and stops it through `systemctl`, runs the service body
// under systemd or in the foreground, turns signals into control requests
// (SIGTERM and SIGINT stop, SIGUSR1 pause, SIGUSR2 continue) and reports
// the service state with the notify protocol. The subclass supplies the
// body (Run) and the control handlers.
//
// Switches (an argument counts when it begins with "-"; its second
// character decides, case-sensitive; other arguments are ignored):
//   -i install, -u stop and remove, -s start, -e stop: the last one given
//      is performed after the walk;
//   -l account, -p password: the rest of the argument or else the next
//      argument; as the last argument without a value they take none and
//      end the walk. The password is never needed and never kept: a notice
//      says it is ignored;
//   -d foreground run with console texts, -f without: act at once;
//   -x install, then start when that worked; only "-l" and "-p" are read
//      after it;
//   --help, -h, -? print the switches (exit code 0); any other switch
//      prints them to standard error (exit code 2);
//   none: run as the systemd service.
// Exit codes: 0 success, 1 failure, 2 an unknown switch.
//
// Console texts go to standard output, log lines to the event log
// (EventLog.h), message-log entries to syslog under the service name.
//
// Thread-safety: one object per process (GetServiceObject). The control
// handlers run on the dispatching (main) thread while Run runs on a thread
// of its own; the subclass makes its handlers safe against Run. Signal
// handlers only set atomic flags and wake the dispatcher.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "SystemdUnit.h"

class CChildProcess;

// The switches of one command line, as the walk leaves them.
struct CServiceCommandLine {
    enum EOperation : int32_t {
        kNone = 0,
        kInstall,          // -i
        kRemove,           // -u
        kStart,            // -s
        kStop,             // -e
        kDebug,            // -d
        kDebugNoConsole,   // -f
        kInstallAndStart,  // -x
        kHelp,             // --help, -h, -?
        kUnknown,          // any other switch: m_sUnknown
    };
    EOperation m_eOperation = kNone;
    bool m_bHasAccount = false;
    std::string m_sAccount;
    bool m_bPasswordGiven = false;  // the value itself is dropped
    std::string m_sUnknown;
};

// The switches of the program, one a line, for the console.
std::string fn_s_GetServiceUsageText();
// For kHelp prints the switches to standard output and returns 0; for
// kUnknown names the switch and prints them to standard error, returns 2.
int fn_i_PrintServiceUsage(const CServiceCommandLine& line);

// Walks argv[1..argc-1] as described above.
CServiceCommandLine fn_x_ParseServiceCommandLine(int argc, const char* const* argv);

class CNTService {
public:
    // State values (as the console texts and the notify protocol use them).
    enum EServiceState : int32_t {
        kStopped = 1,
        kStartPending = 2,
        kStopPending = 3,
        kRunning = 4,
        kContinuePending = 5,
        kPausePending = 6,
        kPaused = 7,
    };
    enum EControl : int32_t { kControlStop = 1, kControlPause = 2, kControlContinue = 3, kControlShutdown = 5 };
    enum EEventType : int32_t { kEventError = 1, kEventWarning = 2, kEventInformation = 4 };

    // displayName NULL: the service name. Stores itself as the single
    // service object. The unit scope comes from fn_x_GetUnitScope().
    CNTService(const char* serviceName, const char* displayName);
    virtual ~CNTService();
    CNTService(const CNTService&) = delete;
    CNTService& operator=(const CNTService&) = delete;

    // The service body; returns when the service is to end. argv holds the
    // program's arguments.
    virtual void Run(int argc, char** argv) = 0;
    // Control handlers, called on the dispatching thread.
    virtual void OnControlStop() = 0;
    virtual void OnControlPause() {}
    virtual void OnControlContinue() {}
    virtual void OnControlShutdown() {}

    // The switches above; returns the exit code.
    virtual int RunFromCommandLine(int argc, char** argv);
    // Runs the body as the systemd service. 1 after a message-log error
    // entry when the process was not started by systemd; else 0 after the
    // body returned.
    virtual int RunAsService(int argc, char** argv);
    // Writes the unit file and enables the unit. True when installed.
    virtual bool CreateServiceEntry();
    // Stops the unit when it runs, then disables it and removes its file.
    virtual bool DeleteServiceEntry();
    // True when the unit ran and reached the stopped state.
    virtual bool StopRunningService();
    // True when the unit reached the running state.
    virtual bool StartInstalledService();
    // Runs the body in the foreground until SIGINT or SIGTERM (with
    // console texts unless noConsole). 0 when the body returned.
    virtual int DebugService(int argc, char** argv, bool noConsole);
    // One syslog entry under the service name (type: EEventType).
    virtual void AddToMessageLog(const std::string& message, int32_t type = kEventError);
    // Called by the folder watcher (Watch.h) on its own thread when a
    // watched folder changed; folder is the watched folder.
    virtual void OnWatchedFolderChanged(const std::string& folder);

    // Reports state to systemd. True without sending in a foreground run or
    // without a notify socket. A failed send adds the message-log error
    // "SetServiceStatus() failed" and returns false.
    bool UpdateServiceStatus(int32_t state, int32_t waitHintMs = 3000, int32_t exitCode = 0);
    // Dispatches one control: remembers the pending state and calls the
    // matching handler.
    void ServiceControlHandler(int32_t control);

    static CNTService* GetServiceObject();

    std::string mfn_s_GetUnitName() const { return fn_s_GetUnitName(m_sServiceName); }
    int32_t mfn_i_GetCurrentState() const { return m_iCurrentState.load(); }

    // Constant after construction (tests may replace it before use).
    CServiceUnitScope m_unitScope;

protected:
    // The service run under systemd: reports the start, runs the body with
    // the dispatcher, reports the stop.
    void ServiceMain(int argc, char** argv);
    // Runs Run on a thread of its own and dispatches the signals to the
    // control handlers on the calling thread until Run returned.
    void mfn_v_RunAndDispatch(int argc, char** argv, bool printStops);

    std::atomic<bool> m_bDebug{false};         // a foreground run: nothing is reported
    std::atomic<bool> m_bConsole{false};       // "-d": the console is told what runs
    int32_t m_iControlsAccepted = kControlStop;
    std::string m_sAccount;                    // "-l"; empty: the manager's default account

private:
    // Prints "." every second while the unit is in pendingState and the
    // systemctl child runs; the unit's state afterwards.
    std::string mfn_s_WaitForUnit(CChildProcess& child, const std::string& pendingState);
    // Starts "systemctl [--user] <verb> <unit>" and waits as above; false
    // with errorText when systemctl could not be started.
    bool mfn_b_RunUnitJob(const std::string& verb, const std::string& pendingState, std::string& finalState,
                          int32_t& exitCode, std::string& errorText);
    // True when the unit's file exists; else prints and logs the
    // OpenSCManager or OpenService failure (logPrefix before the log line).
    bool mfn_b_OpenService(const char* logPrefix);
    std::string mfn_s_GetUnitPath() const { return m_unitScope.m_sUnitDir + mfn_s_GetUnitName(); }

    const std::string m_sServiceName;
    const std::string m_sDisplayName;
    std::atomic<int32_t> m_iCurrentState{kStopped};
};

// printf to standard output, flushed at once (the polling dots appear as
// they are printed).
void fn_v_ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
