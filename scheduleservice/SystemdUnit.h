// Copyright (c) Kurmo Rivex developers.
//
// What the service frame needs of systemd: where its unit file goes (a
// system unit when running as root, a user unit otherwise), the unit's
// name and text, running `systemctl` with an argument vector, and the
// readiness and status datagrams of the notify protocol.
//
// The unit folder can be moved for tests with the environment variable
// KRVX_SYSTEMD_UNIT_DIR (only the folder: system or user is still decided
// by the effective user id).
//
// Thread-safety: all functions may be called from any thread; they read
// the environment, which must not change meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CServiceUnitScope {
    bool m_bSystem = false;  // the system manager; else the user's (systemctl --user)
    std::string m_sUnitDir;  // ends with "/"; "" when no folder can be worked out
};

// System unit as root ("/etc/systemd/system/"), else the user's unit
// folder ("$XDG_CONFIG_HOME/systemd/user/", by default
// "~/.config/systemd/user/"); KRVX_SYSTEMD_UNIT_DIR replaces the folder.
CServiceUnitScope fn_x_GetUnitScope();

// The unit name for a service name: ASCII letters and digits in lower
// case, every other run of bytes one "-", no "-" at either end, then
// ".service". "Schedule Service of Kurmo Rivex 4" gives
// "schedule-service-of-kurmo-rivex-4.service".
std::string fn_s_GetUnitName(const std::string& serviceName);

// A user name that User= can carry as it stands: 1 to 32 of ASCII letters,
// digits, ".", "_", "-", "@", not starting with "-", an optional final "$".
bool fn_b_IsValidUnitAccount(const std::string& account);

// The unit file's text (LF line ends): Description = description,
// Type=notify, ExecStart = programPath quoted for systemd, User = account
// when system is set and account is not empty, KillMode=mixed (a stop
// signals only the service, which waits for the program it runs), no stop
// time-out, and the target of the manager (multi-user or default).
// False (out untouched) when description or programPath holds a control
// character or account is not valid.
bool fn_b_BuildUnitFile(const std::string& description, const std::string& programPath,
                        const std::string& account, bool system, std::string& out);

// "systemctl", "--user" for a user scope, then args: the argument vector
// for CChildProcess or fn_i_RunAndCapture.
std::vector<std::string> fn_x_SystemctlArgs(const CServiceUnitScope& scope, const std::vector<std::string>& args);

// "systemctl [--user] is-active <unit>": the state it prints ("active",
// "activating", "deactivating", "inactive", "failed", ...); "" when
// systemctl could not be run or printed nothing.
std::string fn_s_GetUnitState(const CServiceUnitScope& scope, const std::string& unit);

// True when the process was started by systemd as a notify service
// ($NOTIFY_SOCKET is set).
bool fn_b_IsStartedBySystemd();

// Sends state (e.g. "READY=1\nSTATUS=Running") to $NOTIFY_SOCKET as one
// datagram. True when it was sent or there is no socket to send to.
bool fn_b_NotifySystemd(const std::string& state);
