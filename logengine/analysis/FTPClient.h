// Copyright (c) Kurmo Rivex developers.
//
// CFTP: the engine's FTP client, used by the log download
// (FTPLogDownload.h) and the report upload (report/FTPReportSender.h). One
// object holds one control connection, kept open between its operations.
// Every wait is bounded by CNetTimeouts: a server that accepts and then
// says nothing ends the operation with a time-out instead of blocking.
// Paths are the server's: an absolute one from the server's root, a
// relative one below the login folder (the session sends whole paths,
// never CWD, so operations do not depend on each other). What talks to the
// server is a CFTPSession of the network module (NetModule.h), loaded by
// the first mfn_e_Open; when it cannot be loaded, the open fails with the
// module's reason.
//
// Error lines never hold the password; server texts in them are masked
// (fn_s_MaskAddress).
//
// Thread-safety: one object per thread; only its stop may be requested from
// another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "analysis/NetTransfer.h"
#include "config/ServerLogCfgData.h"
#include "foundation/KContainers.h"

// The host text of a server record: the server text without a leading
// "ftp://" (any case) and trailing "/", with ":port" appended when its host
// part (after any "user:password@") names no port and port is not 0.
std::string fn_s_FTPHostText(const std::string& server, int32_t port);

// Reads an MDTM time "YYYYMMDDHHMMSS" (later characters ignored) as local
// time into seconds since 1970. False when the text is not such a time.
bool fn_b_TranFTPTime2UnixTime(const char* text, int64_t& time);

// What the last operation of a connection left: set by the session.
struct CFTPStatus {
    std::string m_sShownHost;  // masked host text
    std::string m_sLastReply;
    std::string m_sLastError;
    bool m_bTimedOut = false;
    bool m_bStopped = false;
    bool m_bLoggedIn = false;  // a 230 reply came since the connection was opened
};

class CFTPSession;

class CFTP : private CFTPStatus {
public:
    enum EOpenResult {
        eOpened,
        eNoConnection,
        eLoginRefused,
        eSilentAfterLogin,  // the server took the log-in, then stopped answering
        eStopped            // a stop was requested
    };
    enum ETransfer {
        eComplete,    // every byte came and the transfer was closed
        eNotOpened,   // the server refused the file or its data connection
        eEndedEarly,  // data came, then the transfer broke off
        eSinkStopped  // the sink returned false, or a stop was requested
    };

    // stop: not owned, must outlive the object; once it reports a stop,
    // every wait of an operation ends within about a second (null: never).
    explicit CFTP(const CNetTimeouts& timeouts = CNetTimeouts(), CProgressCallbackData* stop = nullptr);
    virtual ~CFTP();
    CFTP(const CFTP&) = delete;
    CFTP& operator=(const CFTP&) = delete;

    // Connects and logs in (user and password of the record when its user
    // is not empty; passive or active data connections by its flag). Writes
    // an error line with libcurl's reason on failure ("time-out on ftp://
    // host: ..." when the server was silent). Never throws.
    EOpenResult mfn_e_Open(const CFTPServerInfo& server);
    // mfn_e_Open, throwing CKException after a "SERIOUS ERROR!" line: "too
    // long ftp server url %s", "failed in connecting to %s" (also for a
    // time-out), "%s stopped answering after the login", or the server's
    // reply to a refused log-in. False, with nothing logged, when a stop was
    // requested; true otherwise.
    bool mfn_b_Connect(const CFTPServerInfo& server);
    // Closes the connection (QUIT when it still stands). Never throws.
    void mfn_v_Release();

    // "host:port" as it may be shown (credentials masked).
    const std::string& mfn_s_GetShownHost() const { return m_sShownHost; }
    // The login folder (the server's reply to PWD); "" when unknown.
    std::string mfn_s_GetEntryPath() const;
    // The server's last reply line; at most 1024 bytes, no CR or LF.
    const std::string& mfn_s_GetLastReply() const { return m_sLastReply; }
    // libcurl's reason of the last failure.
    const std::string& mfn_s_GetLastError() const { return m_sLastError; }
    // The reason of the last failure as a user should read it: the server's
    // last reply when it refused (4xx, 5xx: "452 Insufficient storage"),
    // followed by libcurl's reason when that adds something.
    std::string mfn_s_GetFailureText() const;
    // True when the last operation ended because a stop was requested.
    bool mfn_b_Stopped() const { return m_bStopped; }

    // Sends each command line in order, stopping at the first reply of 400
    // or more (then false, that reply the last one); true when each got a
    // reply below 400. A refusal keeps the connection. A command with CR or
    // LF is refused (false, nothing sent).
    bool mfn_b_Command(const kvector<std::string>& commands);
    // 0 or -1 (reply line). "DELE path".
    int mfn_i_DeleteFile(const char* path);
    // 0 or -1 (error line). time: seconds since 1970 of "MDTM path".
    int mfn_i_GetFileLastModTime(const char* path, int64_t& time);
    // 0 or -1 (reply line). "TYPE I", then "SIZE path".
    int mfn_i_GetFileSize(const char* path, int64_t& size);
    // names := the lines of the name listing (NLST) of folder. 0 or -1
    // (reply line).
    int mfn_i_Dir(const char* folder, kvector<std::string>& names);
    // names := folder + name for each name of path's folder that matches one
    // of the patterns of path's last part (blanks, commas or semicolons
    // between them; "*" and "?", without case). Listed names other than a
    // plain name in that folder ("../x.log", "a:b", "a\b") are refused with
    // an error line. Throws CKException "failed in downloading %s" after a
    // "SERIOUS ERROR!" line when the folder cannot be listed; -1 when a stop
    // ended the listing. 0 otherwise.
    int mfn_i_WildcardDir(const char* path, kvector<std::string>& names);
    // Retrieves path in image mode, handing each block to sink as it comes;
    // received counts the bytes. The transfer is closed when this returns.
    // eComplete only when libcurl saw no error and the server's final reply
    // was 226 or 250; a time-out or a transfer cut off is eEndedEarly (the
    // reason in mfn_s_GetFailureText).
    ETransfer mfn_e_GetFile(const char* path, const std::function<bool(const char*, size_t)>& sink,
                            int64_t& received);
    // Stores the local file as remotePath in image mode. True only when the
    // server's final reply was 226 or 250 and it took as many bytes as the
    // file holds. False with the reason in mfn_s_GetLastError (also when
    // the local file cannot be read) and mfn_s_GetFailureText.
    bool mfn_b_PutFile(const std::string& localPath, const std::string& remotePath);

private:
    CNetTimeouts m_xTimeouts;
    CProgressCallbackData* m_pStop;
    // The open connection; null while there is none.
    std::unique_ptr<CFTPSession> m_pSession;
};

// The side of a CFTP that talks to the server, made by the network module
// for one connection: each operation sets the CFTP's status (the replies,
// libcurl's reason of a failure, time-out and stop) and returns an
// ENetCode. A time-out writes an error line. Closing the session closes
// the connection (QUIT when it still stands).
class CFTPSession {
public:
    virtual ~CFTPSession() = default;
    // Connects to "ftp://host" and logs in as CFTP::mfn_e_Open says.
    virtual int mfn_i_Open(const CFTPServerInfo& server, const std::string& host) = 0;
    // The server's reply to PWD after the log-in; "" when unknown.
    virtual std::string mfn_s_GetEntryPath() const = 0;
    // Sends command; eNetOK when the server replied (the reply, which may
    // be a refusal, in the status), libcurl's code otherwise.
    virtual int mfn_i_Command(const std::string& command) = 0;
    // listing := the name listing (NLST) of folder, which ends with "/".
    virtual int mfn_i_List(const std::string& folder, std::string& listing) = 0;
    // CFTP::mfn_e_GetFile and CFTP::mfn_b_PutFile.
    virtual CFTP::ETransfer mfn_e_GetFile(const char* path, const std::function<bool(const char*, size_t)>& sink,
                                          int64_t& received) = 0;
    virtual bool mfn_b_PutFile(const std::string& localPath, const std::string& remotePath) = 0;
};
