// Copyright (c) Kurmo Rivex developers.
//
// CCurlFTPSession: the FTP session of the network module, one control
// connection over libcurl kept open between operations by a CCurlRunner.
// The engine's CFTP (analysis/FTPClient.h) holds one per connection and
// reads what each operation left in its CFTPStatus.
//
// Thread-safety: one object per thread; only its stop may be requested from
// another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "analysis/FTPClient.h"
#include "net/CurlHandle.h"

class CCurlFTPSession : public CFTPSession {
public:
    // stop and status: not owned, must outlive the session.
    CCurlFTPSession(const CNetTimeouts& timeouts, CProgressCallbackData* stop, CFTPStatus& status);
    ~CCurlFTPSession() override;
    CCurlFTPSession(const CCurlFTPSession&) = delete;
    CCurlFTPSession& operator=(const CCurlFTPSession&) = delete;

    // False when libcurl could not make a handle.
    bool mfn_b_IsReady() const { return m_pCurl != nullptr; }

    int mfn_i_Open(const CFTPServerInfo& server, const std::string& host) override;
    std::string mfn_s_GetEntryPath() const override;
    int mfn_i_Command(const std::string& command) override;
    int mfn_i_List(const std::string& folder, std::string& listing) override;
    CFTP::ETransfer mfn_e_GetFile(const char* path, const std::function<bool(const char*, size_t)>& sink,
                                  int64_t& received) override;
    bool mfn_b_PutFile(const std::string& localPath, const std::string& remotePath) override;

private:
    static size_t mfn_i_OnReply(char* data, size_t size, size_t count, void* self);
    // Sets the URL of path (below the server) and clears what one operation
    // sets for itself.
    void mfn_v_Prepare(const std::string& path, bool leadingRoot);
    CURLcode mfn_e_Perform();

    CProgressCallbackData* m_pStop;
    CFTPStatus& m_rStatus;
    CCurlPtr m_pCurl;
    // Holds the control connection between operations; goes before m_pCurl.
    std::unique_ptr<CCurlRunner> m_pRunner;
    std::string m_sBaseURL;  // "ftp://host:port"
    char m_szError[CURL_ERROR_SIZE] = "";
};
