// Copyright (c) Kurmo Rivex developers.
#include "SystemdUnit.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "foundation/ChildProcess.h"

namespace {

// An empty folder stays empty and does not turn into "/", so callers can still tell that there is
// none.
std::string fn_s_WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// A HOME that is unset or relative is passed over for the password entry of the effective user.
// The result is "" when that gives no absolute path either.
std::string fn_s_GetHomeDir() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : "";
}

// A line feed in a value would end its line in the unit file and let the rest be read as another
// setting. The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up are not mistaken for
// values below 0x20.
bool fn_b_HasControlChar(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// systemd expands "%" specifiers in both, and "$" variables in ExecStart.
std::string fn_s_EscapeSpecifiers(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// The quotes keep a path with spaces one word: /opt/my app/5% becomes "/opt/my app/5%%". Doubling
// "%" first is harmless, as it adds none of the characters escaped in this loop.
std::string fn_s_QuoteExecPath(const std::string& path) {
    std::string out = "\"";
    for (char c : fn_s_EscapeSpecifiers(path)) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out + "\"";
}

}  // namespace

CServiceUnitScope fn_x_GetUnitScope() {
    CServiceUnitScope scope;
    scope.m_bSystem = ::geteuid() == 0;
    const char* overrideDir = std::getenv("KRVX_SYSTEMD_UNIT_DIR");
    // An empty variable counts as unset.
    if (overrideDir && *overrideDir) {
        scope.m_sUnitDir = fn_s_WithSlash(overrideDir);
    } else if (scope.m_bSystem) {
        scope.m_sUnitDir = "/etc/systemd/system/";
    } else {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        if (config && config[0] == '/') {
            scope.m_sUnitDir = fn_s_WithSlash(config) + "systemd/user/";
        } else {
            const std::string home = fn_s_GetHomeDir();
            // Without a home folder m_sUnitDir stays empty, which install and mfn_b_OpenService
            // report as "OpenSCManager failed".
            if (!home.empty()) scope.m_sUnitDir = fn_s_WithSlash(home) + ".config/systemd/user/";
        }
    }
    return scope;
}

// A run of other bytes is just remembered in gap and written as one "-" when the next kept
// character comes. "A  (b)" gives "a", then "-b", and the final ")" adds nothing: "a-b.service". A
// name without ASCII letters or digits gives ".service".
std::string fn_s_GetUnitName(const std::string& serviceName) {
    std::string name;
    bool gap = false;
    for (unsigned char c : serviceName) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap && !name.empty()) name += '-';
        gap = false;
        name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name + ".service";
}

// The permitted characters include no space, "%" or line end, so fn_b_BuildUnitFile can write the
// name after "User=" without escaping.
bool fn_b_IsValidUnitAccount(const std::string& account) {
    if (account.empty() || account.size() > 32 || account[0] == '-') return false;
    for (size_t i = 0; i < account.size(); ++i) {
        const char c = account[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-' || c == '@' || (c == '$' && i + 1 == account.size());
        if (!ok) return false;
    }
    return true;
}

bool fn_b_BuildUnitFile(const std::string& description, const std::string& programPath,
                        const std::string& account, bool system, std::string& out) {
    if (fn_b_HasControlChar(description) || fn_b_HasControlChar(programPath) || programPath.empty()) return false;
    // For a user unit the account is neither written nor checked, so a name that is not valid does
    // no harm there.
    const bool withUser = system && !account.empty();
    if (withUser && !fn_b_IsValidUnitAccount(account)) return false;
    std::string text = "[Unit]\nDescription=" + fn_s_EscapeSpecifiers(description) + "\n\n";
    // With Type=notify systemd regards the start as complete when "READY=1" arrives, which the
    // service sends through fn_b_NotifySystemd.
    text += "[Service]\nType=notify\nExecStart=" + fn_s_QuoteExecPath(programPath) + "\n";
    if (withUser) text += "User=" + account + "\n";
    // A stop waits for the schedule item that runs; only the service itself
    // gets the stop signal.
    text += "KillMode=mixed\nTimeoutStopSec=infinity\n\n";
    text += std::string("[Install]\nWantedBy=") + (system ? "multi-user.target" : "default.target") + "\n";
    out = std::move(text);
    return true;
}

std::vector<std::string> fn_x_SystemctlArgs(const CServiceUnitScope& scope, const std::vector<std::string>& args) {
    std::vector<std::string> all{"systemctl"};
    if (!scope.m_bSystem) all.push_back("--user");
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// The exit code is ignored on purpose: is-active returns a code other than 0 for states such as
// "inactive", which are valid answers here.
std::string fn_s_GetUnitState(const CServiceUnitScope& scope, const std::string& unit) {
    std::string output;
    std::string errorText;
    fn_i_RunAndCapture(fn_x_SystemctlArgs(scope, {"is-active", unit}), output, errorText);
    // Without a line end find_first_of gives npos, and substr then returns the whole output.
    const size_t end = output.find_first_of("\r\n");
    return output.substr(0, end);
}

bool fn_b_IsStartedBySystemd() {
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    return socketPath && *socketPath;
}

bool fn_b_NotifySystemd(const std::string& state) {
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    if (!socketPath || !*socketPath) return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(socketPath);
    // An accepted address is an absolute path or an abstract name written with "@". It must be
    // shorter than sun_path, so that the zeroed structure leaves a terminating zero after a path.
    if ((socketPath[0] != '/' && socketPath[0] != '@') || length >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath, length);
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // abstract namespace
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The address length covers just the bytes of the name. In the abstract namespace each counted
    // byte belongs to the name, so passing the full structure size would address a different
    // socket.
    const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address),
                                  static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
    ::close(fd);
    return sent == static_cast<ssize_t>(state.size());
}
