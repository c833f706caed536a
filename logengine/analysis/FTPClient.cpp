// Copyright (c) Kurmo Rivex developers.
#include "analysis/FTPClient.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "foundation/EventLog.h"
#include "foundation/FileNameSearch.h"
#include "foundation/FileUtil.h"
#include "foundation/KException.h"
#include "foundation/Progress.h"

namespace {

constexpr size_t kMaxServerText = 1948;  // with 100 bytes of command, 2048
constexpr size_t kMaxCommandPath = 249;
constexpr size_t kMaxReplyText = 1024;

size_t fn_i_Discard(char* /*data*/, size_t size, size_t count, void* /*user*/) { return size * count; }

size_t fn_i_AppendText(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

struct SSink {
    const std::function<bool(const char*, size_t)>* pSink;
    int64_t iReceived;
    bool bStopped;
};

size_t fn_i_ToSink(char* data, size_t size, size_t count, void* user) {
    SSink& sink = *static_cast<SSink*>(user);
    const size_t n = size * count;
    if (!(*sink.pSink)(data, n)) {
        sink.bStopped = true;
        return 0;  // ends the transfer
    }
    sink.iReceived += static_cast<int64_t>(n);
    return n;
}

struct SUpload {
    FILE* pFile;
    bool bFailed;
};

size_t fn_i_FromFile(char* buffer, size_t size, size_t count, void* user) {
    SUpload& upload = *static_cast<SUpload*>(user);
    const size_t n = std::fread(buffer, 1, size * count, upload.pFile);
    if (n == 0 && std::ferror(upload.pFile)) {
        upload.bFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return n;
}

bool fn_b_HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

struct SCurlList {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string fn_s_FTPHostText(const std::string& server, int32_t port) {
    std::string text = server;
    if (text.size() >= 6 && strncasecmp(text.c_str(), "ftp://", 6) == 0) text.erase(0, 6);
    while (!text.empty() && text.back() == '/') text.pop_back();
    const size_t at = text.rfind('@');
    const std::string host = at == std::string::npos ? text : text.substr(at + 1);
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
    tm.tm_isdst = -1;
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

size_t CFTP::mfn_i_OnReply(char* data, size_t size, size_t count, void* self) {
    // libcurl hands every reply line of the control connection to the
    // header function (and, for a file, its own "Content-Length:" lines).
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
        std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]))) {
        if (line.size() > kMaxReplyText) line.resize(kMaxReplyText);
        CFTP& ftp = *static_cast<CFTP*>(self);
        if (line.rfind("230", 0) == 0) ftp.m_bLoggedIn = true;
        ftp.m_sLastReply = std::move(line);
    }
    return size * count;
}

void CFTP::mfn_v_Prepare(const std::string& path, bool leadingRoot) {
    CURL* h = m_pCurl.get();
    const std::string url = m_sBaseURL + "/" + fn_s_EscapeURLPath(path, leadingRoot);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(h, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, fn_i_Discard);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
}

CURLcode CFTP::mfn_e_Perform() {
    m_szError[0] = '\0';
    const CURLcode rc = m_pRunner->mfn_e_Perform(m_pCurl.get());
    m_bTimedOut = rc == CURLE_OPERATION_TIMEDOUT;
    m_bStopped = rc == CURLE_ABORTED_BY_CALLBACK && m_pStop && m_pStop->mfn_b_IsStopped();
    m_sLastError = rc == CURLE_OK ? std::string() : fn_s_CurlErrorText(rc, m_szError);
    if (m_bTimedOut) KLOG_ERROR(fn_s_Format("time-out on ftp://%s: %s", m_sShownHost.c_str(), m_sLastError.c_str()));
    return rc;
}

CFTP::EOpenResult CFTP::mfn_e_Open(const CFTPServerInfo& server) {
    mfn_v_Release();
    const std::string host = fn_s_FTPHostText(server.m_sServer, server.m_iPort);
    m_sShownHost = fn_s_MaskAddress(host);
    m_sLastReply.clear();
    m_bLoggedIn = false;
    if (fn_b_HasLineBreak(host) || fn_b_HasLineBreak(server.m_sUser) || fn_b_HasLineBreak(server.m_sPassword)) {
        m_sLastError = "line break in the server, user or password text";
        KLOG_ERROR(fn_s_Format("ftp://%s: %s", m_sShownHost.c_str(), m_sLastError.c_str()));
        return eNoConnection;
    }
    m_pCurl = fn_p_NewCurlHandle(m_xTimeouts, "ftp");
    m_pRunner = std::make_unique<CCurlRunner>();
    if (!m_pCurl) {
        m_sLastError = "libcurl could not make a handle";
        KLOG_ERROR(m_sLastError);
        return eNoConnection;
    }
    m_sBaseURL = "ftp://" + host;
    CURL* h = m_pCurl.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_szError);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, mfn_i_OnReply);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    fn_v_WatchStop(h, m_pStop);
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_FTPPORT, server.m_bPassive ? nullptr : "-");
    if (!server.m_sUser.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, server.m_sUser.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, server.m_sPassword.c_str());
    }
    mfn_v_Prepare("", false);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    const CURLcode rc = mfn_e_Perform();
    if (rc == CURLE_OK) return eOpened;
    if (!m_bTimedOut && !m_bStopped)
        KLOG_ERROR(fn_s_Format("ftp://%s: %s", m_sShownHost.c_str(), m_sLastError.c_str()));
    m_pRunner.reset();
    m_pCurl.reset();
    if (m_bStopped) return eStopped;
    if (rc == CURLE_LOGIN_DENIED) return eLoginRefused;
    return m_bLoggedIn && m_bTimedOut ? eSilentAfterLogin : eNoConnection;
}

bool CFTP::mfn_b_Connect(const CFTPServerInfo& server) {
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
        m_pRunner.reset();  // sends QUIT on a connection that still stands
        m_pCurl.reset();
    } catch (...) {
        KLOG_ERROR("");
    }
}

std::string CFTP::mfn_s_GetEntryPath() const {
    const char* path = nullptr;
    if (!m_pCurl || curl_easy_getinfo(m_pCurl.get(), CURLINFO_FTP_ENTRY_PATH, &path) != CURLE_OK || !path) return "";
    return path;
}

bool CFTP::mfn_b_Command(const kvector<std::string>& commands) {
    if (!m_pCurl) {
        m_sLastError = "not connected";
        return false;
    }
    for (const std::string& command : commands) {
        if (fn_b_HasLineBreak(command)) {
            m_sLastError = "line break in a command";
            return false;
        }
    }
    for (const std::string& command : commands) {
        // libcurl drops the control connection after a refused quote
        // command unless it is marked "*" (a folder probe would cost a new
        // log-in); the reply is judged here instead.
        std::unique_ptr<curl_slist, SCurlList> list(curl_slist_append(nullptr, ("*" + command).c_str()));
        if (!list) {
            m_sLastError = "out of memory";
            return false;
        }
        mfn_v_Prepare("", false);
        curl_easy_setopt(m_pCurl.get(), CURLOPT_NOBODY, 1L);
        curl_easy_setopt(m_pCurl.get(), CURLOPT_QUOTE, list.get());
        m_sLastReply.clear();
        const CURLcode rc = mfn_e_Perform();
        curl_easy_setopt(m_pCurl.get(), CURLOPT_QUOTE, nullptr);
        if (rc != CURLE_OK) return false;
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
    std::string text = m_sLastReply.size() > 4 ? m_sLastReply.substr(4, 255) : std::string();
    if (text.size() > 14) text.resize(14);  // drops fractions of seconds
    if (!fn_b_TranFTPTime2UnixTime(text.c_str(), time)) {
        KLOG_ERROR(fn_s_Format("bad modification time %s of %s", text.c_str(), path));
        return -1;
    }
    const time_t shown = static_cast<time_t>(time);
    char buffer[64] = "";
    ctime_r(&shown, buffer);
    buffer[std::strcspn(buffer, "\n")] = '\0';
    fn_v_LogDebugMsg("%s(%d) : %s:message: %s", __FILE__, __LINE__, __TIMESTAMP__, buffer);
    return 0;
}

int CFTP::mfn_i_GetFileSize(const char* path, int64_t& size) {
    size = 0;
    int code = 0;
    long long value = 0;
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
    if (!m_pCurl) return -1;
    std::string listing;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    mfn_v_Prepare(path, true);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_WRITEFUNCTION, fn_i_AppendText);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_WRITEDATA, &listing);
    if (mfn_e_Perform() != CURLE_OK) {
        if (!m_bStopped) KLOG_ERROR(fn_s_Format("%s %s", m_sLastReply.c_str(), m_sLastError.c_str()));
        return -1;
    }
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string name = listing.substr(start, end - start);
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
        if (!folder.empty() && name.starts_with(folder)) name.remove_prefix(folder.size());
        else if (!bareFolder.empty() && name.starts_with(bareFolder)) name.remove_prefix(bareFolder.size());
        if (!fn_b_IsSafeRemoteName(name)) {
            KLOG_ERROR(fn_s_Format("refused the listed name %s of %s", fn_s_ShowRemoteName(entry).c_str(),
                                   folder.c_str()));
            continue;
        }
        for (const CFileNameSearchString& search : patterns) {
            if (search.mfn_b_IsMatch(name, false, false)) {
                names.push_back(folder + std::string(name));
                break;
            }
        }
    }
    return 0;
}

CFTP::ETransfer CFTP::mfn_e_GetFile(const char* path, const std::function<bool(const char*, size_t)>& sink,
                                    int64_t& received) {
    received = 0;
    if (!m_pCurl) return eNotOpened;
    SSink state{&sink, 0, false};
    mfn_v_Prepare(path, true);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_WRITEFUNCTION, fn_i_ToSink);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_WRITEDATA, &state);
    m_sLastReply.clear();
    const CURLcode rc = mfn_e_Perform();
    curl_easy_setopt(m_pCurl.get(), CURLOPT_WRITEDATA, nullptr);
    received = state.iReceived;
    if (state.bStopped || m_bStopped) return eSinkStopped;
    if (rc == CURLE_OK) {
        // The server's final word on the transfer, not only libcurl's.
        if (m_sLastReply.rfind("226", 0) == 0 || m_sLastReply.rfind("250", 0) == 0) return eComplete;
        m_sLastError = "the server did not confirm the transfer";
        KLOG_ERROR(fn_s_Format("%s %s", m_sLastReply.c_str(), m_sLastError.c_str()));
        return eEndedEarly;
    }
    KLOG_ERROR(fn_s_Format("%s %s", m_sLastReply.c_str(), m_sLastError.c_str()));
    return received > 0 || rc == CURLE_PARTIAL_FILE || m_bTimedOut ? eEndedEarly : eNotOpened;
}

bool CFTP::mfn_b_PutFile(const std::string& localPath, const std::string& remotePath) {
    if (!m_pCurl) {
        m_sLastError = "not connected";
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(localPath.c_str(), "rb"), std::fclose);
    if (!file) {
        m_sLastError = fn_s_Format("cannot open %s: %s", localPath.c_str(), std::strerror(errno));
        return false;
    }
    SUpload upload{file.get(), false};
    mfn_v_Prepare(remotePath, true);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_READFUNCTION, fn_i_FromFile);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_READDATA, &upload);
    const int64_t size = fn_i64_GetFileSize(localPath.c_str());
    if (size >= 0) curl_easy_setopt(m_pCurl.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    m_sLastReply.clear();
    const CURLcode rc = mfn_e_Perform();
    curl_easy_setopt(m_pCurl.get(), CURLOPT_READDATA, nullptr);
    if (upload.bFailed) {
        m_sLastError = fn_s_Format("cannot read %s", localPath.c_str());
        return false;
    }
    if (rc != CURLE_OK) return false;
    // Trust the server's final word and the byte count, not only libcurl.
    if (m_sLastReply.rfind("226", 0) != 0 && m_sLastReply.rfind("250", 0) != 0) {
        m_sLastError = "the server did not confirm the transfer";
        return false;
    }
    curl_off_t sent = 0;
    curl_easy_getinfo(m_pCurl.get(), CURLINFO_SIZE_UPLOAD_T, &sent);
    if (size >= 0 && static_cast<int64_t>(sent) != size) {
        m_sLastError = fn_s_Format("%lld of %lld bytes were sent", static_cast<long long>(sent),
                                   static_cast<long long>(size));
        return false;
    }
    return true;
}

std::string CFTP::mfn_s_GetFailureText() const {
    const bool refused = m_sLastReply.size() >= 3 && (m_sLastReply[0] == '4' || m_sLastReply[0] == '5');
    if (!refused) return m_sLastError;
    return m_sLastError.empty() ? m_sLastReply : m_sLastReply + " (" + m_sLastError + ")";
}
