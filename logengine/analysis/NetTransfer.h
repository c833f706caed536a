// Copyright (c) Kurmo Rivex developers.
//
// What every network user of the engine shares: the time-outs that keep a
// silent server from blocking a run, the texts around remote addresses
// (credentials masked for log lines, paths escaped for URLs, names from a
// server checked before they become local file names, the local folder of
// the copies of one remote folder) and the local copy being downloaded.
// The transfers themselves run in the network module (NetModule.h).
//
// Thread-safety: the time-out setters may be called from any thread; the
// text helpers are pure; a CDownloadFile belongs to one thread.
#pragma once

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
// a local path. Created when missing, never through a link (downloadDir
// itself is taken as given); "" after a failure line naming the folder and
// the reason when it cannot be.
std::string fn_s_GetRemoteCopyDir(const std::string& downloadDir, const std::string& server,
                                  const std::string& remoteFolder);

// Sets the file's access and modification times to time (seconds since
// 1970); a link is not followed. False after an error line naming the file
// and the reason.
bool fn_b_SetFileTime(const std::string& path, int64_t time);

// A local copy that cannot be made or written: a KREPORT_SERIOUS line
// "<text>: <reason>", then CKException with text.
[[noreturn]] void fn_v_ThrowDownloadFailure(const std::string& text, const std::string& reason);

// A local copy being downloaded: written to "<path>.part" and renamed onto
// path by mfn_b_Commit, so that a broken write never leaves a file that
// looks complete. The part file goes when the object goes uncommitted.
// The folder of path is opened once, never through a link at its last part
// (the download folder above it is taken as given); the part file is
// opened, renamed and removed in it, never through a link either.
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
    std::string m_sPartPath;  // "" when there is no part file
    int m_iFolderFd = -1;     // path's folder while a part file lives
    std::string m_sName;      // path's last part
    FILE* m_pFile = nullptr;
    int64_t m_i64Written = 0;
    std::string m_sReason;
};
