// Copyright (c) Kurmo Rivex developers.
#include "net/CurlFTPSession.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/Progress.h"

namespace {

// Runs FTP operations over one libcurl handle whose control connection is kept open between them.
// Opening sets the options that last for the session and logs in; each later operation first
// resets the handle to a neutral state, sets its own options and then performs. Reply lines arrive
// through a header callback that keeps the latest one in the shared status object, where the
// transfers look for the server's confirmation. A session must be opened before any other
// operation, since opening creates the runner they all perform through.
constexpr size_t kMaxReplyText = 1024;

// Reports every byte as taken, because libcurl ends a transfer with a write error when a callback
// returns another number.
size_t fn_i_Discard(char* /*data*/, size_t size, size_t count, void* /*user*/) { return size * count; }

// May be called many times for one listing, so it appends; text the string already held stays in
// front.
size_t fn_i_AppendText(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Links the write callback to the caller's sink. bStopped records that the sink refused data,
// which libcurl itself reports only as a write error; iReceived counts accepted bytes, so a
// refused block is not in it.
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
    // fread returns 0 both at the end of the file and on an error. Returning 0 would tell libcurl
    // the upload is finished, so an error must abort instead. An error after a partial read shows
    // at the next call, since the stream's error mark stays set.
    if (n == 0 && std::ferror(upload.pFile)) {
        upload.bFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return n;
}

struct SCurlList {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// The handle may be null afterwards, so mfn_b_IsReady has to be asked before the session is
// opened.
CCurlFTPSession::CCurlFTPSession(const CNetTimeouts& timeouts, CProgressCallbackData* stop, CFTPStatus& status)
    : m_pStop(stop), m_rStatus(status), m_pCurl(fn_p_NewCurlHandle(timeouts, "ftp")) {}

CCurlFTPSession::~CCurlFTPSession() {
    m_pRunner.reset();  // sends QUIT on a connection that still stands
    m_pCurl.reset();
}

size_t CCurlFTPSession::mfn_i_OnReply(char* data, size_t size, size_t count, void* self) {
    // libcurl hands every reply line of the control connection to the
    // header function (and, for a file, its own "Content-Length:" lines).
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Only lines that begin with three digits count as replies. "226 Transfer complete" is kept,
    // while "Content-Length: 500" and unnumbered lines inside a multi-line reply are passed over,
    // so the last numbered line stands.
    if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
        std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]))) {
        if (line.size() > kMaxReplyText) line.resize(kMaxReplyText);
        CFTPStatus& status = static_cast<CCurlFTPSession*>(self)->m_rStatus;
        if (line.rfind("230", 0) == 0) status.m_bLoggedIn = true;
        status.m_sLastReply = std::move(line);
    }
    return size * count;
}

// Options on a libcurl handle stay set from one transfer to the next, so everything an operation
// may have changed goes back to neutral here. Callers must set their own options after this call,
// or they would be wiped. The local URL string may go, because libcurl copies string options.
void CCurlFTPSession::mfn_v_Prepare(const std::string& path, bool leadingRoot) {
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
    // Minus one tells libcurl the upload size is unknown, which clears the size of an earlier
    // upload.
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
}

CURLcode CCurlFTPSession::mfn_e_Perform() {
    // libcurl may leave the buffer untouched on some errors, so the text of an earlier failure
    // must not remain in it.
    m_szError[0] = '\0';
    const CURLcode rc = m_pRunner->mfn_e_Perform(m_pCurl.get());
    CFTPStatus& status = m_rStatus;
    status.m_bTimedOut = rc == CURLE_OPERATION_TIMEDOUT;
    // A read callback that aborts an upload gives the same code, so the stop object is asked as
    // well before the result is put down to the user.
    status.m_bStopped = rc == CURLE_ABORTED_BY_CALLBACK && m_pStop && m_pStop->mfn_b_IsStopped();
    status.m_sLastError = rc == CURLE_OK ? std::string() : fn_s_CurlErrorText(rc, m_szError);
    if (status.m_bTimedOut)
        KLOG_ERROR(fn_s_Format("time-out on ftp://%s: %s", status.m_sShownHost.c_str(), status.m_sLastError.c_str()));
    return rc;
}

int CCurlFTPSession::mfn_i_Open(const CFTPServerInfo& server, const std::string& host) {
    // A fresh runner replaces that of an earlier opening. The result is a CURLcode as an int, 0
    // for success.
    m_pRunner = std::make_unique<CCurlRunner>();
    m_sBaseURL = "ftp://" + host;
    CURL* h = m_pCurl.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_szError);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, mfn_i_OnReply);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    fn_v_WatchStop(h, m_pStop);
    // With no CWD commands, libcurl names the full path in each transfer command, so one operation
    // does not depend on the folder another left behind.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    // A null port string selects passive mode; "-" selects active mode with the address libcurl
    // finds for this machine.
    curl_easy_setopt(h, CURLOPT_FTPPORT, server.m_bPassive ? nullptr : "-");
    if (!server.m_sUser.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, server.m_sUser.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, server.m_sPassword.c_str());
    }
    mfn_v_Prepare("", false);
    // Without a body the transfer only connects and logs in. It must follow the reset, which
    // switches bodies back on.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    return mfn_e_Perform();
}

std::string CCurlFTPSession::mfn_s_GetEntryPath() const {
    const char* path = nullptr;
    // The string belongs to the handle, so the return value is a copy.
    if (curl_easy_getinfo(m_pCurl.get(), CURLINFO_FTP_ENTRY_PATH, &path) != CURLE_OK || !path) return "";
    return path;
}

// Sends one raw command and no file transfer. A refused command still gives CURLE_OK because of
// the mark, so the verdict is in m_sLastReply and not in the return value.
int CCurlFTPSession::mfn_i_Command(const std::string& command) {
    // libcurl drops the control connection after a refused quote command
    // unless it is marked "*" (a folder probe would cost a new log-in); the
    // caller judges the reply instead.
    std::unique_ptr<curl_slist, SCurlList> list(curl_slist_append(nullptr, ("*" + command).c_str()));
    if (!list) {
        m_rStatus.m_sLastError = "out of memory";
        return CURLE_OUT_OF_MEMORY;
    }
    mfn_v_Prepare("", false);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_QUOTE, list.get());
    const CURLcode rc = mfn_e_Perform();
    // libcurl keeps the pointer to the list without copying it, and the list is freed on return.
    curl_easy_setopt(m_pCurl.get(), CURLOPT_QUOTE, nullptr);
    return rc;
}

int CCurlFTPSession::mfn_i_List(const std::string& folder, std::string& listing) {
    mfn_v_Prepare(folder, true);
    // Asks for names only (NLST) in place of the server's long listing.
    curl_easy_setopt(m_pCurl.get(), CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_WRITEFUNCTION, fn_i_AppendText);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_WRITEDATA, &listing);
    return mfn_e_Perform();
}

CFTP::ETransfer CCurlFTPSession::mfn_e_GetFile(const char* path, const std::function<bool(const char*, size_t)>& sink,
                                               int64_t& received) {
    CFTPStatus& status = m_rStatus;
    SSink state{&sink, 0, false};
    mfn_v_Prepare(path, true);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_WRITEFUNCTION, fn_i_ToSink);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_WRITEDATA, &state);
    // Cleared so that a "226" left by an earlier transfer cannot confirm this one.
    status.m_sLastReply.clear();
    const CURLcode rc = mfn_e_Perform();
    curl_easy_setopt(m_pCurl.get(), CURLOPT_WRITEDATA, nullptr);
    received = state.iReceived;
    // Checked before rc, because a stop by the sink or the user also makes libcurl report an
    // error.
    if (state.bStopped || status.m_bStopped) return CFTP::eSinkStopped;
    if (rc == CURLE_OK) {
        // The server's final word on the transfer, not only libcurl's.
        if (status.m_sLastReply.rfind("226", 0) == 0 || status.m_sLastReply.rfind("250", 0) == 0)
            return CFTP::eComplete;
        status.m_sLastError = "the server did not confirm the transfer";
        KLOG_ERROR(fn_s_Format("%s %s", status.m_sLastReply.c_str(), status.m_sLastError.c_str()));
        return CFTP::eEndedEarly;
    }
    KLOG_ERROR(fn_s_Format("%s %s", status.m_sLastReply.c_str(), status.m_sLastError.c_str()));
    // Separates a transfer that broke off from one that never began: a refusal with 0 bytes is
    // eNotOpened, a connection lost after 4096 bytes is eEndedEarly. A time-out counts as ended
    // early even with 0 bytes.
    return received > 0 || rc == CURLE_PARTIAL_FILE || status.m_bTimedOut ? CFTP::eEndedEarly : CFTP::eNotOpened;
}

bool CCurlFTPSession::mfn_b_PutFile(const std::string& localPath, const std::string& remotePath) {
    CFTPStatus& status = m_rStatus;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(localPath.c_str(), "rb"), std::fclose);
    if (!file) {
        status.m_sLastError = fn_s_Format("cannot open %s: %s", localPath.c_str(), std::strerror(errno));
        return false;
    }
    SUpload upload{file.get(), false};
    mfn_v_Prepare(remotePath, true);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_READFUNCTION, fn_i_FromFile);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_READDATA, &upload);
    const int64_t size = fn_i64_GetFileSize(localPath.c_str());
    // With the size known, libcurl can notice a file that ends too soon; a negative size leaves
    // the reset's "unknown" in force.
    if (size >= 0) curl_easy_setopt(m_pCurl.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    status.m_sLastReply.clear();
    const CURLcode rc = mfn_e_Perform();
    curl_easy_setopt(m_pCurl.get(), CURLOPT_READDATA, nullptr);
    // Comes before the test of rc so that the message names the local file and not libcurl's
    // general abort text. The other failures keep the text mfn_e_Perform stored.
    if (upload.bFailed) {
        status.m_sLastError = fn_s_Format("cannot read %s", localPath.c_str());
        return false;
    }
    if (rc != CURLE_OK) return false;
    // Trust the server's final word and the byte count, not only libcurl.
    if (status.m_sLastReply.rfind("226", 0) != 0 && status.m_sLastReply.rfind("250", 0) != 0) {
        status.m_sLastError = "the server did not confirm the transfer";
        return false;
    }
    curl_off_t sent = 0;
    curl_easy_getinfo(m_pCurl.get(), CURLINFO_SIZE_UPLOAD_T, &sent);
    // Having 1000 bytes in the file and 900 sent is a failure even after a "226". The test is
    // skipped when the size is unknown.
    if (size >= 0 && static_cast<int64_t>(sent) != size) {
        status.m_sLastError = fn_s_Format("%lld of %lld bytes were sent", static_cast<long long>(sent),
                                          static_cast<long long>(size));
        return false;
    }
    return true;
}
