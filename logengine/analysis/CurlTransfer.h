// Copyright (c) Kurmo Rivex developers.
//
// What every libcurl user of the engine shares: the process's one global
// libcurl initialisation, the time-outs that keep a silent server from
// blocking a run, an easy handle with them applied, a multi handle that
// runs one transfer at a time without libcurl's idle waits, and the texts
// around
// remote addresses (credentials masked for log lines, paths escaped for
// URLs, names from a server checked before they become local file names,
// the local folder of the copies of one remote folder).
//
// Thread-safety: fn_v_InitCurl may be called from any thread; a handle
// belongs to the thread that uses it, and so does a CCurlRunner. The text
// helpers are pure.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class CProgressCallbackData;

// Time-outs of one transfer, in seconds.
struct CNetTimeouts {
    // Until the TCP connection stands.
    int32_t m_iConnectSeconds = 30;
    // For each reply of a command protocol (FTP, also its greeting).
    int32_t m_iResponseSeconds = 30;
    // A transfer slower than m_iMinBytesPerSecond for this long ends (HTTP:
    // also the wait for the response).
    int32_t m_iStallSeconds = 30;
    // The slowest rate a transfer may keep up: a server that trickles a few
    // bytes now and then is given up on like a silent one.
    int32_t m_iMinBytesPerSecond = 1024;
};

// The time-outs of the log downloads that readers start: CNetTimeouts()
// until fn_v_SetDownloadTimeouts sets others (tests, to give up on a silent
// server quickly).
CNetTimeouts fn_x_GetDownloadTimeouts();
void fn_v_SetDownloadTimeouts(const CNetTimeouts& timeouts);

// curl_global_init once for the process; every libcurl user calls it before
// its first handle.
void fn_v_InitCurl();

struct CCurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CCurlPtr = std::unique_ptr<CURL, CCurlDeleter>;

// A new easy handle (after fn_v_InitCurl) with NOSIGNAL, the time-outs, the
// lowest rate and only the given protocols allowed ("ftp", "http,https").
// Null when libcurl cannot make one.
CCurlPtr fn_p_NewCurlHandle(const CNetTimeouts& timeouts, const char* protocols);

// Ends the transfers of handle once progress (not owned, must outlive them;
// null: never) reports a stop: libcurl's progress callback asks it while
// data flows and, about once a second, while a server is silent; the
// transfer then ends with CURLE_ABORTED_BY_CALLBACK.
void fn_v_WatchStop(CURL* handle, CProgressCallbackData* progress);

// Shuts down the connection handle's last transfer left open, so that
// closing it sends nothing and waits for no reply (an SMTP QUIT would wait
// up to the response time-out): after a stopped transfer.
void fn_v_DropConnection(CURL* handle);

// Runs the transfers of one easy handle, one at a time, on a multi handle
// of its own: connections the handle opened (an FTP control connection and
// its log-in) stay in the runner's cache for its next transfer and are
// closed (QUIT) when the runner goes. Unlike curl_easy_perform, it never
// sleeps while libcurl has a step to take but no socket or timer to wait
// for (libcurl 7.88 leaves such a gap between an FTP EPSV/PASV reply and
// the data connection, which cost a whole second per file).
class CCurlRunner {
public:
    CCurlRunner();
    ~CCurlRunner();
    CCurlRunner(const CCurlRunner&) = delete;
    CCurlRunner& operator=(const CCurlRunner&) = delete;

    // Performs handle's transfer as curl_easy_perform would (its time-outs,
    // error buffer and callbacks apply) and returns its result. handle
    // must stay alive until the runner goes (its connections keep a link to
    // the last handle that used them).
    CURLcode mfn_e_Perform(CURL* handle);

private:
    CURLM* m_pMulti = nullptr;
};

// libcurl's description of a failed transfer: the error buffer's text when
// it holds one, else the code's text.
std::string fn_s_CurlErrorText(CURLcode code, const char* errorBuffer);

// text with the user and password of its address ("user:pw@host",
// "ftp://user:pw@host/x") replaced by "***": for log lines and messages.
std::string fn_s_MaskAddress(const std::string& text);

// path percent-encoded for the path of a URL: "/" separators kept, every
// byte other than letters, digits and "-._~" encoded. With leadingRoot the
// first byte, when it is "/", becomes "%2F" (FTP: an absolute path rather
// than one below the login folder).
std::string fn_s_EscapeURLPath(const std::string& path, bool leadingRoot);

// True when name may become a local file name: not empty, not "." and
// without "/", "\", ":", "..", NUL, CR or LF.
bool fn_b_IsSafeRemoteName(std::string_view name);
// name with every control byte (NUL, CR, LF included) shown as "?": a
// remote name as it may stand in a log line.
std::string fn_s_ShowRemoteName(std::string_view name);

// The local folder of the copies of the files of one remote folder on one
// server, ending with "/": below downloadDir (empty: the temporary folder),
// a folder named after server and remoteFolder with a digest of both, so
// that files of the same name from different servers or folders never share
// a local path. Created when missing; "" after an error line when it cannot
// be.
std::string fn_s_GetRemoteCopyDir(const std::string& downloadDir, const std::string& server,
                                  const std::string& remoteFolder);

// Sets the file's access and modification times to time (seconds since
// 1970). False after an error line naming the file and the reason.
bool fn_b_SetFileTime(const std::string& path, int64_t time);

// A local copy that cannot be made or written: a KREPORT_SERIOUS line
// "<text>: <reason>", then CKException with text.
[[noreturn]] void fn_v_ThrowDownloadFailure(const std::string& text, const std::string& reason);

// A local copy being downloaded: written to "<path>.part" and renamed onto
// path by mfn_b_Commit, so that a broken write never leaves a file that
// looks complete. The part file goes when the object goes uncommitted.
class CDownloadFile {
public:
    CDownloadFile() = default;
    ~CDownloadFile() { mfn_v_Discard(); }
    CDownloadFile(const CDownloadFile&) = delete;
    CDownloadFile& operator=(const CDownloadFile&) = delete;

    // Creates "<path>.part" (replacing one left over). False with the
    // reason in mfn_s_GetReason.
    bool mfn_b_Create(const std::string& path);
    // Appends a received block and moves progress to the bytes written so
    // far; false (reason kept) when not all were written.
    bool mfn_b_Append(const char* data, size_t n, CProgressCallbackData& progress);
    // Flushes, closes and renames the part file onto the path. False with
    // the reason; the part file is removed then.
    bool mfn_b_Commit();
    // Closes and removes the part file.
    void mfn_v_Discard();

    // "<file>: <system's reason>" of the first failure; "" while none came.
    const std::string& mfn_s_GetReason() const { return m_sReason; }
    bool mfn_b_HasFailed() const { return !m_sReason.empty(); }

private:
    bool mfn_b_Fail(const std::string& file);

    std::string m_sPath;
    std::string m_sPartPath;
    FILE* m_pFile = nullptr;
    int64_t m_i64Written = 0;
    std::string m_sReason;
};
