// Copyright (c) Kurmo Rivex developers.
//
// The frame's command line, its runs under systemd and in the foreground,
// the signal dispatch and the status reports. Install, remove, start and
// stop are in ServiceInstall.cpp.
#include "NTService.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <system_error>
#include <thread>

#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"

namespace {

// Set by the constructor and cleared by the destructor. A second object takes the place of the
// first, whose destructor then leaves the newer pointer alone.
std::atomic<CNTService*> g_pServiceObject{nullptr};

// Set by the signal handler, taken by the dispatcher.
std::atomic<bool> g_bStopSignal{false};
std::atomic<bool> g_bPauseSignal{false};
std::atomic<bool> g_bContinueSignal{false};
// Holds the eventfd of the current mfn_v_RunAndDispatch and is -1 outside of one; with -1 the
// handler only sets its flag.
std::atomic<int> g_iWakeFd{-1};

// mfn_v_RunAndDispatch installs, blocks and later restores this set. A signal added here would
// count as a stop, because the handler treats whatever is not SIGUSR1 or SIGUSR2 that way.
constexpr int kControlSignals[] = {SIGTERM, SIGINT, SIGUSR1, SIGUSR2};

// May interrupt a thread at nearly any point, so it keeps to atomic stores and write, which is
// async-signal-safe; logging or locking here could deadlock. The flag is set before the wake-up,
// so that the woken dispatcher finds it.
extern "C" void fn_v_OnControlSignal(int signalNumber) {
    // write may change errno, and the interrupted code may be about to read the errno of its own
    // last call.
    const int savedErrno = errno;
    if (signalNumber == SIGUSR1)
        g_bPauseSignal.store(true);
    else if (signalNumber == SIGUSR2)
        g_bContinueSignal.store(true);
    else
        g_bStopSignal.store(true);
    const int fd = g_iWakeFd.load();
    if (fd >= 0) {
        // An eventfd takes eight bytes and adds them to its counter. Several signals may merge
        // into one wake-up; the flags, not the count, tell what was asked.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
    errno = savedErrno;
}

// The notify-protocol text of a state.
const char* fn_psz_StateText(int32_t state) {
    // A newline separates two assignments of one message. STATUS comes last in each text, so that
    // UpdateServiceStatus can append the exit code to it; kStopped takes the default branch.
    switch (state) {
        case CNTService::kStartPending: return "STATUS=Starting";
        case CNTService::kRunning: return "READY=1\nSTATUS=Running";
        case CNTService::kStopPending: return "STOPPING=1\nSTATUS=Stopping";
        case CNTService::kPausePending: return "STATUS=Pausing";
        case CNTService::kPaused: return "STATUS=Paused";
        case CNTService::kContinuePending: return "STATUS=Continuing";
        default: return "STATUS=Stopped";
    }
}

// Returns the rest of argv[i] after its switch letter, or the next
// argument (moving i past it). False when the switch is the last argument
// and carries nothing.
bool fn_b_TakeSwitchValue(int argc, const char* const* argv, int& i, std::string& value) {
    // The caller has checked that a second character exists, so this points at worst at the
    // terminator. "-lbob" yields "bob"; "-l bob" yields an empty text here and takes the next
    // argument, even one that begins with "-": "-l -i" makes "-i" the account and installs
    // nothing.
    value = argv[i] + 2;
    if (!value.empty()) return true;
    if (i + 1 >= argc) return false;
    value = argv[++i];
    return true;
}

}  // namespace

void fn_v_ConsolePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// Of -i, -u, -s and -e the last one wins: "-i -s" only starts. -d and -f end the walk, so a later
// -l is not read. After -x the other operation letters are skipped, but help and unknown switches
// are tested earlier in the loop and still replace the operation.
CServiceCommandLine fn_x_ParseServiceCommandLine(int argc, const char* const* argv) {
    CServiceCommandLine line;
    bool afterInstallAndStart = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || arg[0] != '-' || arg[1] == '\0') continue;
        const char letter = arg[1];
        if (letter == 'l' || letter == 'p') {
            std::string value;
            // Leaving the loop keeps what was read so far: "-i -l" still installs, without an
            // account.
            if (!fn_b_TakeSwitchValue(argc, argv, i, value)) break;
            if (letter == 'l') {
                line.m_bHasAccount = true;
                line.m_sAccount = value;
            } else {
                line.m_bPasswordGiven = true;
            }
            continue;
        }
        const std::string text(arg);
        // Help is compared as a whole text, the operations by their letter alone: "-install" acts
        // as -i, while "-help" is unknown because h is not among the letters below.
        if (text == "--help" || text == "-h" || text == "-?") {
            line.m_eOperation = CServiceCommandLine::kHelp;
            return line;
        }
        if (std::string("iusedfx").find(letter) == std::string::npos) {
            line.m_eOperation = CServiceCommandLine::kUnknown;
            line.m_sUnknown = text;
            return line;
        }
        if (afterInstallAndStart) continue;
        switch (letter) {
            case 'i': line.m_eOperation = CServiceCommandLine::kInstall; break;
            case 'u': line.m_eOperation = CServiceCommandLine::kRemove; break;
            case 's': line.m_eOperation = CServiceCommandLine::kStart; break;
            case 'e': line.m_eOperation = CServiceCommandLine::kStop; break;
            case 'd': line.m_eOperation = CServiceCommandLine::kDebug; return line;
            case 'f': line.m_eOperation = CServiceCommandLine::kDebugNoConsole; return line;
            case 'x':
                line.m_eOperation = CServiceCommandLine::kInstallAndStart;
                afterInstallAndStart = true;
                break;
            default: break;
        }
    }
    return line;
}

std::string fn_s_GetServiceUsageText() {
    return "Usage: krvxsrv64 [switch]\n"
           "The schedule service of Kurmo Rivex 4: runs the desktop program krvx64 for\n"
           "every due schedule item. Without a switch it runs as the systemd service.\n"
           "\n"
           "  -i            install the service (a systemd unit)\n"
           "  -u            stop and remove the service\n"
           "  -s            start the installed service\n"
           "  -e            stop the running service\n"
           "  -x            install the service, then start it\n"
           "  -l ACCOUNT    account the installed service runs under (with -i or -x)\n"
           "  -p PASSWORD   accepted and ignored: the service needs no password\n"
           "  -d            run the service in the foreground with console texts\n"
           "  -f            run the service in the foreground without console texts\n"
           "  --help, -h, -?  show this text\n"
           "\n"
           "Exit code: 0 success, 1 failure, 2 an unknown switch.\n";
}

int fn_i_PrintServiceUsage(const CServiceCommandLine& line) {
    if (line.m_eOperation == CServiceCommandLine::kHelp) {
        fn_v_ConsolePrint("%s", fn_s_GetServiceUsageText().c_str());
        return 0;
    }
    std::fprintf(stderr, "krvxsrv64: unknown switch %s\n\n%s", line.m_sUnknown.c_str(),
                 fn_s_GetServiceUsageText().c_str());
    return 2;
}

// Members are initialized in the order of their declaration, so m_sServiceName has to stay
// declared before m_sDisplayName, which falls back to it.
CNTService::CNTService(const char* serviceName, const char* displayName)
    : m_unitScope(fn_x_GetUnitScope()),
      m_sServiceName(serviceName ? serviceName : ""),
      m_sDisplayName(displayName ? displayName : m_sServiceName) {
    // Only the base part exists at this point; virtual calls through the pointer have to wait
    // until the subclass is constructed.
    g_pServiceObject.store(this);
}

CNTService::~CNTService() {
    CNTService* self = this;
    g_pServiceObject.compare_exchange_strong(self, nullptr);
}

CNTService* CNTService::GetServiceObject() { return g_pServiceObject.load(); }

void CNTService::OnWatchedFolderChanged(const std::string& /*folder*/) {}

int CNTService::RunFromCommandLine(int argc, char** argv) {
    const CServiceCommandLine line = fn_x_ParseServiceCommandLine(argc, argv);
    if (line.m_bPasswordGiven) fn_v_ConsolePrint("-p is ignored: the service needs no password.\n");
    m_sAccount = line.m_bHasAccount ? line.m_sAccount : std::string();
    switch (line.m_eOperation) {
        case CServiceCommandLine::kDebug:
            // Set before the body can report a state: UpdateServiceStatus then succeeds without
            // sending anything. DebugService does not set it itself.
            m_bDebug = true;
            return DebugService(argc, argv, false);
        case CServiceCommandLine::kDebugNoConsole:
            m_bDebug = true;
            return DebugService(argc, argv, true);
        case CServiceCommandLine::kInstallAndStart:
            if (!CreateServiceEntry()) return 1;
            return StartInstalledService() ? 0 : 1;
        case CServiceCommandLine::kInstall: return CreateServiceEntry() ? 0 : 1;
        case CServiceCommandLine::kRemove: return DeleteServiceEntry() ? 0 : 1;
        case CServiceCommandLine::kStart: return StartInstalledService() ? 0 : 1;
        case CServiceCommandLine::kStop: return StopRunningService() ? 0 : 1;
        case CServiceCommandLine::kHelp:
        case CServiceCommandLine::kUnknown: return fn_i_PrintServiceUsage(line);
        // Also reached when only -l or -p was given, or arguments without a leading "-".
        case CServiceCommandLine::kNone: break;
    }
    return RunAsService(argc, argv);
}

int CNTService::RunAsService(int argc, char** argv) {
    if (!fn_b_IsStartedBySystemd()) {
        AddToMessageLog("The service process could not connect to the service controller.", kEventError);
        return 1;
    }
    ServiceMain(argc, argv);
    return 0;
}

void CNTService::ServiceMain(int argc, char** argv) {
    fn_v_LogDebugMsg("CNTService :: ServiceMain");
    // The body runs only when the start could be reported; the stopped state is reported in either
    // case.
    if (UpdateServiceStatus(kStartPending, 3000)) mfn_v_RunAndDispatch(argc, argv, false);
    UpdateServiceStatus(kStopped, 3000);
}

int CNTService::DebugService(int argc, char** argv, bool noConsole) {
    fn_v_LogDebugMsg("CNTService :: DebugService");
    m_bConsole = !noConsole;
    if (!noConsole) fn_v_ConsolePrint("Debugging %s.\n", m_sDisplayName.c_str());
    mfn_v_RunAndDispatch(argc, argv, !noConsole);
    return 0;
}

void CNTService::mfn_v_RunAndDispatch(int argc, char** argv, bool printStops) {
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Flags left from an earlier run are cleared and the descriptor is published before the
    // handlers go in, so that the first signal can already wake the loop.
    g_bStopSignal = g_bPauseSignal = g_bContinueSignal = false;
    g_iWakeFd.store(wakeFd);

    struct sigaction action {};
    action.sa_handler = fn_v_OnControlSignal;
    // SA_RESTART spares interrupted reads and writes an EINTR. poll is not restarted by it, so the
    // loop below has to cope with a failed poll.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    struct sigaction previous[std::size(kControlSignals)];
    sigset_t controlSet;
    sigemptyset(&controlSet);
    for (size_t i = 0; i < std::size(kControlSignals); ++i) {
        ::sigaction(kControlSignals[i], &action, &previous[i]);
        sigaddset(&controlSet, kControlSignals[i]);
    }

    // The body and every thread it starts keep the control signals blocked,
    // so that they reach this thread and interrupt no wait of theirs.
    std::atomic<bool> done{false};
    // A new thread inherits the mask of its creator, hence the block before the start and the
    // restore after it. A signal that arrives in between stays pending and is delivered at the
    // restore, before the loop looks at the flags.
    sigset_t savedMask;
    ::pthread_sigmask(SIG_BLOCK, &controlSet, &savedMask);
    std::thread body;
    try {
        // The lambda refers to locals of this function; the join below keeps them alive for as
        // long as the thread uses them.
        body = std::thread([&] {
            // An exception that left the thread function would end the process through
            // std::terminate.
            try {
                Run(argc, argv);
            } catch (...) {
                KLOG_CAUGHT("");
            }
            // Set before the write: a dispatcher woken first would still see false and go back
            // into a poll that nothing ends.
            done = true;
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
        });
    } catch (const std::system_error&) {
        KLOG_CAUGHT("");
        // With no thread to set it, done is set here; the loop is skipped and body is not
        // joinable.
        done = true;
    }
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);

    // A stop request does not leave this loop. It only calls the handler, and dispatching goes on
    // until Run has returned.
    while (!done) {
        pollfd wait{wakeFd, POLLIN, 0};
        // Without an eventfd the flags are polled.
        if (wakeFd < 0 || ::poll(&wait, 1, -1) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The read resets the counter; without it poll would return at once from then on. It comes
        // before the flags, so a signal that arrives later raises the counter again and is found
        // in the next round. After a failed poll the counter may be 0, and EFD_NONBLOCK keeps the
        // read from hanging.
        uint64_t count = 0;
        if (wakeFd >= 0) [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
        // exchange takes and clears the flag in one step. Repeated signals of one kind merge, and
        // the order is stop, pause, continue, whatever the order of arrival.
        if (g_bStopSignal.exchange(false)) {
            if (printStops) fn_v_ConsolePrint("Stopping %s.\n", m_sDisplayName.c_str());
            ServiceControlHandler(kControlStop);
        }
        if (g_bPauseSignal.exchange(false)) ServiceControlHandler(kControlPause);
        if (g_bContinueSignal.exchange(false)) ServiceControlHandler(kControlContinue);
    }
    // done is set before the body's last write, so the thread has to be joined before wakeFd may
    // be closed.
    if (body.joinable()) body.join();

    // The old handlers return first, then the descriptor is withdrawn, then closed, so that a
    // later signal does not write to a closed or reused number.
    for (size_t i = 0; i < std::size(kControlSignals); ++i) ::sigaction(kControlSignals[i], &previous[i], nullptr);
    g_iWakeFd.store(-1);
    if (wakeFd >= 0) ::close(wakeFd);
}

// The pending state is stored before the handler runs, and the handler may replace it through
// UpdateServiceStatus. A shutdown leaves the state as it is; unknown controls are ignored.
void CNTService::ServiceControlHandler(int32_t control) {
    switch (control) {
        case kControlStop:
            m_iCurrentState = kStopPending;
            OnControlStop();
            break;
        case kControlPause:
            m_iCurrentState = kPausePending;
            OnControlPause();
            break;
        case kControlContinue:
            m_iCurrentState = kContinuePending;
            OnControlContinue();
            break;
        case kControlShutdown: OnControlShutdown(); break;
        default: break;
    }
}

bool CNTService::UpdateServiceStatus(int32_t state, int32_t /*waitHintMs*/, int32_t exitCode) {
    // Stored before the foreground check, so that mfn_i_GetCurrentState is right in a foreground
    // run too.
    m_iCurrentState = state;
    if (m_bDebug) return true;
    std::string text = fn_psz_StateText(state);
    if (state == kStopped && exitCode != 0) text += fn_s_Format(" (exit code %d)", exitCode);
    if (fn_b_NotifySystemd(text)) return true;
    AddToMessageLog("SetServiceStatus() failed", kEventError);
    return false;
}

void CNTService::AddToMessageLog(const std::string& message, int32_t type) {
    if (message.empty())
        fn_v_LogDebugMsg("CNTService ::AddToMessageLog %d", type);
    else
        fn_v_LogDebugMsg("CNTService ::AddToMessageLog %d %s", type, message.c_str());
    // Types other than error and warning become LOG_INFO. openlog keeps the pointer to the name,
    // which the constant member keeps valid until closelog.
    const int priority = type == kEventError ? LOG_ERR : type == kEventWarning ? LOG_WARNING : LOG_INFO;
    ::openlog(m_sServiceName.c_str(), LOG_PID, LOG_DAEMON);
    ::syslog(priority, "%s", message.c_str());
    ::closelog();
}
