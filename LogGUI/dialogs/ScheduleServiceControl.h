// Copyright (c) Kurmo Rivex developers.
//
// How the scheduler window controls the schedule service: the krvxsrv64
// command lines that install and start ("-x") or stop and remove ("-u")
// it, and the query of its state, both in the scope the service itself
// chooses (SystemdUnit.h). A normal user gets a user unit, run directly
// without "-l" or "-p"; the Local System mode installs a system unit
// through pkexec (directly as root); as root the account mode adds "-l"
// with the user name (a leading ".\" dropped). No password is ever put on
// a command line. No Qt.
//
// Thread-safety: plain functions; they read the environment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SystemdUnit.h"

// The service's name (its unit is fn_s_GetUnitName of it).
inline constexpr const char* kScheduleServiceName = "Schedule Service of Kurmo Rivex 4";

struct CServiceCommand {
    std::vector<std::string> m_vArgs;  // argument vector, program first ("pkexec" when elevated)
    CServiceUnitScope m_scope;         // where the unit lands and its state is asked
};

// The unit scope for run-as mode (0 Local System, 1 this account): a
// system unit when isRoot or mode is 0, else the user's.
CServiceUnitScope fn_x_GetScheduleServiceScope(int32_t mode, bool isRoot);

// The command for install (true: "-x") or remove (false: "-u") with
// program (the path of krvxsrv64).
CServiceCommand fn_x_BuildServiceCommand(bool install, int32_t mode, const std::string& user,
                                         const std::string& program, bool isRoot);

// True when the service's unit is "active" in the scope of mode (any
// failure of the query counts as not running).
bool fn_b_IsScheduleServiceRunning(int32_t mode);

// Runs a command and waits for its end; its exit code, -1 after an error
// line when it could not be started. output is what it wrote on standard
// output and standard error (systemctl's reasons), or why it did not start.
int32_t fn_i_RunServiceCommand(const std::vector<std::string>& args, std::string& output);
