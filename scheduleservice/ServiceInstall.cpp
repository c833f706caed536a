// Copyright (c) Kurmo Rivex developers.
//
// Install, remove, start and stop of the service's systemd unit.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "NTService.h"
#include "foundation/ChildProcess.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"

namespace {

// "deactivating" is in neither this set nor the stopped one, so a unit already on its way down is
// not sent a second stop.
bool fn_b_IsRunningState(const std::string& state) {
    return state == "active" || state == "activating" || state == "reloading";
}

// "failed" counts as stopped because the unit no longer runs. The empty state that
// fn_s_GetUnitState gives when systemctl prints nothing is not in the set, so it is reported as a
// failure to stop.
bool fn_b_IsStoppedState(const std::string& state) { return state == "inactive" || state == "failed"; }

// Writes text to path only when path does not exist yet: a temporary file
// is written in full, then linked to its name (link refuses an existing
// name). 0 or the errno of the failure.
int fn_i_CreateNewFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int error = 0;
    size_t done = 0;
    // write may take just part of the text, so each round goes on from done; an interrupted call
    // is repeated.
    while (done < text.size() && error == 0) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (errno != EINTR)
            error = errno;
    }
    // The data is flushed before the link, so that the final name does not appear for a file whose
    // text may still be lost. The later steps keep the first error.
    if (::fsync(fd) != 0 && error == 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    // An existing unit file makes link fail with EEXIST and stays as it was. The temporary name
    // goes in both cases; after a successful link the text lives on under path.
    if (error == 0 && ::link(temp.c_str(), path.c_str()) != 0) error = errno;
    ::unlink(temp.c_str());
    return error;
}

}  // namespace

// Checks the unit folder and the unit file on disk, without asking systemd. It reports a failure
// itself, so callers just return; logPrefix goes into the event log text and not to the console.
bool CNTService::mfn_b_OpenService(const char* logPrefix) {
    const std::string& dir = m_unitScope.m_sUnitDir;
    if (dir.empty() || !std::filesystem::is_directory(dir)) {
        const char* text = std::strerror(ENOENT);
        fn_v_ConsolePrint("OpenSCManager failed - %s\n", text);
        fn_v_LogEventMsg("%sOpenSCManager failed - %s", logPrefix, text);
        return false;
    }
    if (::access(mfn_s_GetUnitPath().c_str(), F_OK) != 0) {
        const char* text = std::strerror(errno);
        fn_v_ConsolePrint("OpenService failed - %s\n", text);
        fn_v_LogEventMsg("%sOpenService failed - %s", logPrefix, text);
        return false;
    }
    return true;
}

// Waits for the running systemctl and prints a dot after each wait that runs out while the unit is
// in pendingState. The state is read once more after systemctl ended, since that one decides the
// outcome.
std::string CNTService::mfn_s_WaitForUnit(CChildProcess& child, const std::string& pendingState) {
    const std::string unit = mfn_s_GetUnitName();
    while (!child.mfn_b_WaitFor(1000)) {
        if (fn_s_GetUnitState(m_unitScope, unit) == pendingState) fn_v_ConsolePrint(".");
    }
    return fn_s_GetUnitState(m_unitScope, unit);
}

// False means that systemctl could not be started: errorText is set, finalState and exitCode are
// untouched. True says nothing about the job's success; the caller judges that from finalState and
// exitCode.
bool CNTService::mfn_b_RunUnitJob(const std::string& verb, const std::string& pendingState,
                                  std::string& finalState, int32_t& exitCode, std::string& errorText) {
    CChildOptions options;
    // systemctl is named without a folder, so it has to be looked up in PATH.
    options.m_bSearchPath = true;
    CChildProcess child;
    if (!child.mfn_b_Start(fn_x_SystemctlArgs(m_unitScope, {verb, mfn_s_GetUnitName()}), options)) {
        errorText = std::strerror(child.mfn_i_GetError());
        return false;
    }
    if (verb == "stop") fn_v_ConsolePrint("Stopping %s.", m_sDisplayName.c_str());
    finalState = mfn_s_WaitForUnit(child, pendingState);
    exitCode = child.mfn_i_Wait();
    return true;
}

// Writes the unit file, then has systemd read and enable it; the service is not started here.
// Failures from the unit text onward are gathered in failure and reported in one place.
bool CNTService::CreateServiceEntry() {
    const char* name = m_sDisplayName.c_str();
    const std::string program = fn_s_GetProgramPath();
    if (program.empty()) {
        const char* text = std::strerror(ENOENT);
        fn_v_ConsolePrint("Unable to install %s - %s\n", name, text);
        fn_v_LogEventMsg("Unable to install %s - %s", name, text);
        return false;
    }
    std::error_code ec;
    const std::string& dir = m_unitScope.m_sUnitDir;
    // Presetting ec skips create_directories for an empty path and sends this case through the
    // same error report.
    if (dir.empty()) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (!ec) std::filesystem::create_directories(dir, ec);
    if (ec) {
        fn_v_ConsolePrint("OpenSCManager failed - %s\n", ec.message().c_str());
        fn_v_LogEventMsg("Error:OpenSCManager failed - %s", ec.message().c_str());
        return false;
    }
    if (!m_unitScope.m_bSystem && !m_sAccount.empty())
        fn_v_ConsolePrint("-l is ignored: a user service runs under the user's own account.\n");

    std::string failure;
    std::string unitText;
    const std::string path = mfn_s_GetUnitPath();
    // The program path is known not to be empty here, so a refusal comes from a control character
    // or from an account name that is not valid.
    if (!fn_b_BuildUnitFile(m_sDisplayName, program, m_sAccount, m_unitScope.m_bSystem, unitText)) {
        failure = std::strerror(EINVAL);
    } else if (const int error = fn_i_CreateNewFile(path, unitText); error != 0) {
        failure = std::strerror(error);
    } else {
        // The reload comes first so that the manager knows the new file when the unit is enabled.
        for (const char* verb : {"daemon-reload", "enable"}) {
            std::vector<std::string> args{verb};
            if (std::strcmp(verb, "enable") == 0) args.push_back(mfn_s_GetUnitName());
            std::string output;
            std::string errorText;
            const int32_t rc = fn_i_RunAndCapture(fn_x_SystemctlArgs(m_unitScope, args), output, errorText);
            if (rc == 0) continue;
            // A negative rc means that systemctl did not run and errorText tells why; a positive
            // one is its exit code. For example, rc 1 from the second round gives "systemctl
            // enable exited with code 1".
            failure = rc < 0 ? errorText : fn_s_Format("systemctl %s exited with code %d", verb, rc);
            ::unlink(path.c_str());
            // With the file removed again, this reload makes the manager forget the unit, and a
            // later install is not refused by an existing name. Its result is ignored so that
            // failure keeps the first cause.
            fn_i_RunAndCapture(fn_x_SystemctlArgs(m_unitScope, {"daemon-reload"}), output, errorText);
            break;
        }
    }
    if (!failure.empty()) {
        fn_v_ConsolePrint("CreateService failed - %s\n", failure.c_str());
        fn_v_LogEventMsg("Error: CreateService failed - %s", failure.c_str());
        return false;
    }
    fn_v_ConsolePrint("%s installed.\n", name);
    AddToMessageLog("Service installed", kEventInformation);
    fn_v_LogEventMsg("Service installed");
    return true;
}

// Stops the unit if it runs, disables it, deletes its file and reloads the manager. A stop that
// fails is reported but does not end the removal.
bool CNTService::DeleteServiceEntry() {
    if (!mfn_b_OpenService("Error: ")) return false;
    const char* name = m_sDisplayName.c_str();
    const std::string unit = mfn_s_GetUnitName();
    if (fn_b_IsRunningState(fn_s_GetUnitState(m_unitScope, unit))) {
        std::string finalState;
        std::string errorText;
        int32_t exitCode = 0;
        if (mfn_b_RunUnitJob("stop", "deactivating", finalState, exitCode, errorText)) {
            if (fn_b_IsStoppedState(finalState)) {
                fn_v_ConsolePrint("\n%s stopped.\n", name);
                fn_v_LogEventMsg("%s stopped.", name);
            } else {
                fn_v_ConsolePrint("\n%s failed to stop.\n", name);
                fn_v_LogEventMsg("%s failed to stop.", name);
            }
        }
    }
    std::string output;
    std::string errorText;
    std::string failure;
    // Disabling comes before the unlink because systemctl finds the unit through its file. If it
    // fails, the file stays and the removal can be tried again.
    const int32_t rc = fn_i_RunAndCapture(fn_x_SystemctlArgs(m_unitScope, {"disable", unit}), output, errorText);
    if (rc != 0)
        failure = rc < 0 ? errorText : fn_s_Format("systemctl disable exited with code %d", rc);
    else if (::unlink(mfn_s_GetUnitPath().c_str()) != 0)
        failure = std::strerror(errno);
    if (!failure.empty()) {
        fn_v_ConsolePrint("DeleteService failed - %s\n", failure.c_str());
        fn_v_LogEventMsg("DeleteService failed - %s", failure.c_str());
        return false;
    }
    fn_i_RunAndCapture(fn_x_SystemctlArgs(m_unitScope, {"daemon-reload"}), output, errorText);
    fn_v_ConsolePrint("%s removed.\n", name);
    fn_v_LogEventMsg("%s removed.", name);
    return true;
}

// True only when a running unit ended as "inactive" or "failed". If systemctl cannot be started,
// the result is false with no message from here.
bool CNTService::StopRunningService() {
    if (!mfn_b_OpenService("")) return false;
    // A unit that does not run refuses the stop, silently.
    if (!fn_b_IsRunningState(fn_s_GetUnitState(m_unitScope, mfn_s_GetUnitName()))) return false;
    std::string finalState;
    std::string errorText;
    int32_t exitCode = 0;
    if (!mfn_b_RunUnitJob("stop", "deactivating", finalState, exitCode, errorText)) return false;
    const char* name = m_sDisplayName.c_str();
    if (fn_b_IsStoppedState(finalState)) {
        fn_v_ConsolePrint("\n%s stopped.\n", name);
        fn_v_LogEventMsg("%s stopped.", name);
        return true;
    }
    fn_v_ConsolePrint("\n%s failed to stop.\n", name);
    fn_v_LogEventMsg("%s failed to stop.", name);
    return false;
}

bool CNTService::StartInstalledService() {
    if (!mfn_b_OpenService("")) return false;
    const char* name = m_sDisplayName.c_str();
    // No line end here: the dots of mfn_s_WaitForUnit follow on the same line, and the result
    // messages begin with "\n".
    fn_v_ConsolePrint("Starting up %s.", name);
    std::string finalState;
    std::string errorText;
    int32_t exitCode = 0;
    const bool launched = mfn_b_RunUnitJob("start", "activating", finalState, exitCode, errorText);
    // Both are needed: exit code 0 says that the job was done, "active" that the unit is still up
    // when asked afterwards.
    if (launched && exitCode == 0 && finalState == "active") {
        fn_v_ConsolePrint("\n%s started.\n", name);
        fn_v_LogEventMsg("%s started.", name);
        return true;
    }
    // A start that systemd took and that failed, against one it refused.
    if (launched && (exitCode == 0 || finalState == "failed")) {
        fn_v_ConsolePrint("\n%s failed to start.\n", name);
        fn_v_LogEventMsg("%s failed to start.", name);
        return false;
    }
    // Exit code 1 with state "inactive" ends here, while exit code 1 with "failed" was handled
    // above. When systemctl was not launched, errorText already holds the reason from
    // mfn_b_RunUnitJob.
    if (launched) errorText = fn_s_Format("systemctl start exited with code %d", exitCode);
    fn_v_ConsolePrint("\n%s failed to start: %s\n", name, errorText.c_str());
    fn_v_LogEventMsg("%s failed to start: %s", name, errorText.c_str());
    return false;
}
