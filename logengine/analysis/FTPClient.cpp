// Copyright (c) Kurmo Rivex developers.
#include "analysis/FTPClient.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "analysis/NetModule.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/FileNameSearch.h"
#include "foundation/FileUtil.h"
#include "foundation/KException.h"
#include "foundation/Progress.h"

namespace {

// Checked in mfn_b_Connect alone; a direct mfn_e_Open takes a server text of any length.
constexpr size_t kMaxServerText = 1948;  // with 100 bytes of command, 2048
// Longest path, in bytes, that the DELE, MDTM and SIZE calls accept; a longer one fails before
// anything is sent. Listings and file transfers do not check it.
constexpr size_t kMaxCommandPath = 249;

// A CR or LF ends an FTP command, so a text holding one could carry a second command to the
// server.
bool fn_b_HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::string fn_s_FTPHostText(const std::string& server, int32_t port) {
    std::string text = server;
    if (text.size() >= 6 && strncasecmp(text.c_str(), "ftp://", 6) == 0) text.erase(0, 6);
    while (!text.empty() && text.back() == '/') text.pop_back();
    // The last "@" is taken, so a password that itself contains "@" does not get mistaken for the
    // host.
    const size_t at = text.rfind('@');
    const std::string host = at == std::string::npos ? text : text.substr(at + 1);
    // Looks at the host part alone, because the colon of "user:password" is no port. The colons
    // inside a bracketed IPv6 address do not count either: "[::1]" has no port, "[::1]:21" has
    // one.
    const bool hasPort = !host.empty() && host[0] == '[' ? host.find("]:") != std::string::npos
                                                         : host.find(':') != std::string::npos;
    if (!hasPort && port != 0) text += fn_s_Format(":%d", static_cast<int>(port));
    return text;
}

bool fn_b_TranFTPTime2UnixTime(const char* text, int64_t& time) {
    time = 0;
    if (!text) return false;
    int fields[6] = {};
    static const int kWidths[6] = {4, 2, 2, 2, 2, 2};
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < kWidths[i]; ++k, ++p) {
            // The terminating NUL is no digit, so a text that is too short ends here and is never
            // read past its end. The cast keeps bytes above 127 within the range isdigit accepts.
            if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
            fields[i] = fields[i] * 10 + (*p - '0');
        }
    }
    std::tm tm{};
    tm.tm_year = fields[0] - 1900;
    tm.tm_mon = fields[1] - 1;
    tm.tm_mday = fields[2];
    tm.tm_hour = fields[3];
    tm.tm_min = fields[4];
    tm.tm_sec = fields[5];
    // Lets mktime decide whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    // Needed because mktime would not reject such fields but carry them over: month 13 would
    // become January of the next year.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60) {
        return false;
    }
    const time_t t = std::mktime(&tm);
    if (t == static_cast<time_t>(-1)) return false;
    time = static_cast<int64_t>(t);
    return true;
}

CFTP::CFTP(const CNetTimeouts& timeouts, CProgressCallbackData* stop) : m_xTimeouts(timeouts), m_pStop(stop) {}

CFTP::~CFTP() { mfn_v_Release(); }

CFTP::EOpenResult CFTP::mfn_e_Open(const CFTPServerInfo& server) {
    // The previous session goes before the status is reset, because a session writes its results
    // into that same status.
    mfn_v_Release();
    const std::string host = fn_s_FTPHostText(server.m_sServer, server.m_iPort);
    m_sShownHost = fn_s_MaskAddress(host);
    m_sLastReply.clear();
    // The session sets this on a 230 reply; cleared here, it tells a silence after the log-in from
    // a failed connection at the end of this method.
    m_bLoggedIn = false;
    if (fn_b_HasLineBreak(host) || fn_b_HasLineBreak(server.m_sUser) || fn_b_HasLineBreak(server.m_sPassword)) {
        m_sLastError = "line break in the server, user or password text";
        KLOG_ERROR(fn_s_Format("ftp://%s: %s", m_sShownHost.c_str(), m_sLastError.c_str()));
        return eNoConnection;
    }
    std::string reason;
    const CNetModule* net = fn_p_GetNetModule(&reason);
    if (net) m_pSession = net->mfn_p_NewFTPSession(m_xTimeouts, m_pStop, *this);
    if (!m_pSession) {
        m_sLastError = net ? "libcurl could not make a handle" : reason;
        KLOG_ERROR(m_sLastError);
        return eNoConnection;
    }
    const int rc = m_pSession->mfn_i_Open(server, host);
    if (rc == eNetOK) return eOpened;
    // The session has already written the line for a time-out, and a requested stop is no error.
    if (!m_bTimedOut && !m_bStopped)
        KLOG_ERROR(fn_s_Format("ftp://%s: %s", m_sShownHost.c_str(), m_sLastError.c_str()));
    // A session that failed to open is dropped, so the other methods can take a non-null
    // m_pSession as an open connection.
    m_pSession.reset();
    if (m_bStopped) return eStopped;
    if (rc == eNetLoginDenied) return eLoginRefused;
    return m_bLoggedIn && m_bTimedOut ? eSilentAfterLogin : eNoConnection;
}

bool CFTP::mfn_b_Connect(const CFTPServerInfo& server) {
    // Closes the old connection even when the length check below throws before mfn_e_Open is
    // reached.
    mfn_v_Release();
    const std::string shown = fn_s_MaskAddress(server.m_sServer);
    if (server.m_sServer.size() > kMaxServerText)
        KTHROW_SERIOUS(fn_s_Format("too long ftp server url %s", shown.c_str()));
    switch (mfn_e_Open(server)) {
    case eOpened:
        return true;
    case eStopped:
        return false;
    case eLoginRefused:
        KTHROW_SERIOUS(m_sLastReply);
    case eSilentAfterLogin:
        KTHROW_SERIOUS(fn_s_Format("%s stopped answering after the login", shown.c_str()));
    case eNoConnection:
    default:
        KTHROW_SERIOUS(fn_s_Format("failed in connecting to %s", shown.c_str()));
    }
}

void CFTP::mfn_v_Release() {
    try {
        m_pSession.reset();  // sends QUIT on a connection that still stands
    } catch (...) {
        KLOG_CAUGHT("");
    }
}

std::string CFTP::mfn_s_GetEntryPath() const {
    return m_pSession ? m_pSession->mfn_s_GetEntryPath() : std::string();
}

bool CFTP::mfn_b_Command(const kvector<std::string>& commands) {
    if (!m_pSession) {
        m_sLastError = "not connected";
        return false;
    }
    // Checks the whole list before the first send, so a bad later command cannot leave the earlier
    // ones already carried out.
    for (const std::string& command : commands) {
        if (fn_b_HasLineBreak(command)) {
            m_sLastError = "line break in a command";
            return false;
        }
    }
    for (const std::string& command : commands) {
        // Cleared for each command, so that an empty text afterwards means this command got no
        // reply.
        m_sLastReply.clear();
        if (m_pSession->mfn_i_Command(command) != eNetOK) return false;
        // Comparing the first digit is enough: "250 ..." passes, "550 ..." is a refusal. The error
        // text is then emptied, so mfn_s_GetFailureText shows the reply alone; without a reply it
        // names just the command word, not its path.
        if (m_sLastReply.empty() || m_sLastReply[0] >= '4') {
            m_sLastError = m_sLastReply.empty() ? "no reply to " + command.substr(0, command.find(' ')) : std::string();
            return false;
        }
    }
    return true;
}

int CFTP::mfn_i_DeleteFile(const char* path) {
    if (std::strlen(path) <= kMaxCommandPath && mfn_b_Command({std::string("DELE ") + path})) return 0;
    KLOG_ERROR(m_sLastReply);
    return -1;
}

int CFTP::mfn_i_GetFileLastModTime(const char* path, int64_t& time) {
    time = 0;
    if (std::strlen(path) > kMaxCommandPath || !mfn_b_Command({std::string("MDTM ") + path})) {
        KLOG_ERROR(m_sLastReply);
        return -1;
    }
    // Skips the reply code and its blank: "213 20240229123005.123" leaves "20240229123005.123",
    // cut below to its 14 digits.
    std::string text = m_sLastReply.size() > 4 ? m_sLastReply.substr(4, 255) : std::string();
    if (text.size() > 14) text.resize(14);  // drops fractions of seconds
    if (!fn_b_TranFTPTime2UnixTime(text.c_str(), time)) {
        KLOG_ERROR(fn_s_Format("bad modification time %s of %s", text.c_str(), path));
        return -1;
    }
    const time_t shown = static_cast<time_t>(time);
    char buffer[64] = "";
    ctime_r(&shown, buffer);
    // ctime_r ends its text with a newline, which would break the log line.
    buffer[std::strcspn(buffer, "\n")] = '\0';
    fn_v_LogDebugMsg("%s(%d) : %s:message: %s", __FILE__, __LINE__, __TIMESTAMP__, buffer);
    return 0;
}

int CFTP::mfn_i_GetFileSize(const char* path, int64_t& size) {
    size = 0;
    int code = 0;
    long long value = 0;
    // Image type comes first because a size in ASCII mode may differ or be refused. The last reply
    // is then that of SIZE: "213 1048576" gives code 213 and value 1048576.
    if (std::strlen(path) <= kMaxCommandPath && mfn_b_Command({"TYPE I", std::string("SIZE ") + path}) &&
        std::sscanf(m_sLastReply.c_str(), "%d %lld", &code, &value) == 2 && value >= 0) {
        size = value;
        return 0;
    }
    KLOG_ERROR(m_sLastReply);
    return -1;
}

int CFTP::mfn_i_Dir(const char* folder, kvector<std::string>& names) {
    names.clear();
    if (!m_pSession) return -1;
    std::string listing;
    std::string path = folder;
    // The session expects a folder ending with "/"; an empty one stays empty and means the login
    // folder.
    if (!path.empty() && path.back() != '/') path += '/';
    if (m_pSession->mfn_i_List(path, listing) != eNetOK) {
        if (!m_bStopped) KLOG_ERROR(fn_s_Format("%s %s", m_sLastReply.c_str(), m_sLastError.c_str()));
        return -1;
    }
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string name = listing.substr(start, end - start);
        // Lines may end with CR LF or LF alone; empty ones are dropped.
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) names.push_back(std::move(name));
        start = end + 1;
    }
    return 0;
}

int CFTP::mfn_i_WildcardDir(const char* path, kvector<std::string>& names) {
    names.clear();
    std::string folder;
    std::string pattern;
    fn_v_SplitPath2DirFileName(path, folder, pattern);
    kvector<std::string> listed;
    if (mfn_i_Dir(folder.c_str(), listed) != 0) {
        // A stop is reported by the return value, other listing failures by the exception.
        if (m_bStopped) return -1;
        KTHROW_SERIOUS(fn_s_Format("failed in downloading %s", path));
    }
    kvector<CFileNameSearchString> patterns;
    CFileNameSearchParser parser(pattern);
    parser.mfn_i_ParseSearchString(patterns);
    for (CFileNameSearchString& search : patterns) search.mfn_v_CheckWildcard();
    // Some servers list "folder/name" for "NLST folder": the folder part is
    // dropped when it is the folder asked for.
    std::string bareFolder = folder;
    while (!bareFolder.empty() && bareFolder[0] == '/') bareFolder.erase(0, 1);
    for (const std::string& entry : listed) {
        if (entry == "." || entry == "..") continue;
        std::string_view name = entry;
        // With folder "/logs/", both "/logs/a.log" and "logs/a.log" become "a.log".
        if (!folder.empty() && name.starts_with(folder)) name.remove_prefix(folder.size());
        else if (!bareFolder.empty() && name.starts_with(bareFolder)) name.remove_prefix(bareFolder.size());
        // Checked after the folder is removed, so a "/" still left means the entry lies elsewhere,
        // such as "sub/x.log".
        if (!fn_b_IsSafeRemoteName(name)) {
            KLOG_ERROR(fn_s_Format("refused the listed name %s of %s", fn_s_ShowRemoteName(entry).c_str(),
                                   folder.c_str()));
            continue;
        }
        for (const CFileNameSearchString& search : patterns) {
            if (search.mfn_b_IsMatch(name, false, false)) {
                names.push_back(folder + std::string(name));
                // A name that fits several patterns is added once.
                break;
            }
        }
    }
    return 0;
}

CFTP::ETransfer CFTP::mfn_e_GetFile(const char* path, const std::function<bool(const char*, size_t)>& sink,
                                    int64_t& received) {
    received = 0;
    if (!m_pSession) return eNotOpened;
    return m_pSession->mfn_e_GetFile(path, sink, received);
}

bool CFTP::mfn_b_PutFile(const std::string& localPath, const std::string& remotePath) {
    if (!m_pSession) {
        m_sLastError = "not connected";
        return false;
    }
    return m_pSession->mfn_b_PutFile(localPath, remotePath);
}

std::string CFTP::mfn_s_GetFailureText() const {
    // A reply below 400 may stem from an earlier step that succeeded, so it is not offered as the
    // reason; libcurl's text is used instead.
    const bool refused = m_sLastReply.size() >= 3 && (m_sLastReply[0] == '4' || m_sLastReply[0] == '5');
    if (!refused) return m_sLastError;
    return m_sLastError.empty() ? m_sLastReply : m_sLastReply + " (" + m_sLastError + ")";
}
