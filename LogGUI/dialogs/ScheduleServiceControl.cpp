// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ScheduleServiceControl.h"

#include <unistd.h>

#include <cstring>

#include "foundation/ChildProcess.h"
#include "foundation/EventLog.h"

// Works out where the schedule service's unit lives, builds the command line that installs or
// removes it, runs that command and asks for the unit's state. The builder and the state query
// both take their scope from fn_x_GetScheduleServiceScope, so the state is asked in the scope the
// command works on.
CServiceUnitScope fn_x_GetScheduleServiceScope(int32_t mode, bool isRoot) {
    CServiceUnitScope scope = fn_x_GetUnitScope();
    scope.m_bSystem = isRoot || mode == 0;
    return scope;
}

CServiceCommand fn_x_BuildServiceCommand(bool install, int32_t mode, const std::string& user,
                                         const std::string& program, bool isRoot) {
    CServiceCommand command;
    command.m_scope = fn_x_GetScheduleServiceScope(mode, isRoot);
    // The service chooses its scope by its effective user: a system unit
    // needs root, which pkexec gives a normal user.
    if (command.m_scope.m_bSystem && !isRoot) command.m_vArgs.push_back("pkexec");
    command.m_vArgs.push_back(program);
    command.m_vArgs.push_back(install ? "-x" : "-u");
    if (install && isRoot && mode == 1 && !user.empty()) {
        command.m_vArgs.push_back("-l");
        // rfind from position 0 tests the start only: ".\ann" becomes "ann", while "DOM\ann" is
        // passed on whole.
        command.m_vArgs.push_back(user.rfind(".\\", 0) == 0 ? user.substr(2) : user);
    }
    return command;
}

bool fn_b_IsScheduleServiceRunning(int32_t mode) {
    const CServiceUnitScope scope = fn_x_GetScheduleServiceScope(mode, ::geteuid() == 0);
    return fn_s_GetUnitState(scope, fn_s_GetUnitName(kScheduleServiceName)) == "active";
}

int32_t fn_i_RunServiceCommand(const std::vector<std::string>& args, std::string& output) {
    std::string line;
    // The joined text serves the log and the error message only. The child gets args itself, so an
    // argument with blanks stays one argument.
    for (const std::string& arg : args) line += (line.empty() ? "" : " ") + arg;
    fn_v_LogDebugMsg("Run %s", line.c_str());
    CChildProcess child;
    CChildOptions options;
    options.m_bSearchPath = true;
    options.m_bCaptureOutput = true;
    options.m_bErrorToOutput = true;
    if (!child.mfn_b_Start(args, options)) {
        output = fn_s_Format("cannot run %s: %s", line.c_str(), std::strerror(child.mfn_i_GetError()));
        KLOG_ERROR(output);
        // -1 marks a failed start; output then holds the reason instead of the child's text.
        return -1;
    }
    const int32_t code = child.mfn_i_Wait();
    output = child.mfn_s_GetOutput();
    return code;
}
