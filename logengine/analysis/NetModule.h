// Copyright (c) Kurmo Rivex developers.
//
// The network module: the transfers over libcurl (FTP, HTTP, SMTP) live in
// the shared module libkrvx_net.so beside the program, so that a start
// that transfers nothing never loads libcurl and the libraries it pulls
// in. The engine reaches them through CNetModule only; fn_p_GetNetModule
// opens the module from the program folder (never from a search path) on
// the first transfer. The module takes the engine's symbols from the
// program, which exports them. Tests link the module's objects instead,
// which hand their CNetModule over before main (fn_v_SetLinkedNetModule).
//
// Result codes: the transfers return ENetCode values; they are libcurl's
// own numbers, so that a code shown in a message reads as libcurl's.
//
// Thread-safety: fn_p_GetNetModule may be called from any thread; the
// module's functions may be called from any thread, each transfer's
// objects belonging to the thread that runs it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "analysis/NetTransfer.h"
#include "foundation/KContainers.h"

class CFTPSession;
class CHTTPURLStream;
class CProgressCallbackData;
struct CFTPStatus;
struct CWebAddress;
struct CWebGet;

// The file name of the module in the program folder.
constexpr char kNetModuleName[] = "libkrvx_net.so";
// The module's entry: extern "C" const CNetModule* krvx_net_module().
constexpr char kNetEntryName[] = "krvx_net_module";

// The codes of a transfer that callers tell apart (libcurl's numbers).
enum ENetCode : int {
    eNetOK = 0,
    eNetFailedInit = 2,
    eNetURLMalformat = 3,
    eNetPartialFile = 18,
    eNetHTTPReturnedError = 22,
    eNetOperationTimedOut = 28,
    eNetAbortedByCallback = 42,
    eNetTooManyRedirects = 47,
    eNetUseSSLFailed = 64,
    eNetLoginDenied = 67,
};

// One mail handed to an SMTP server, and how it went.
struct CSMTPSend {
    std::string m_sURL;  // "smtp://host:port"
    std::string m_sFrom;
    kvector<std::string> m_vsRecipients;
    // AUTH LOGIN with these when m_sUser is not empty.
    std::string m_sUser;
    std::string m_sPassword;
    // STARTTLS required (else used when the server offers it).
    bool m_bTLSOnly = false;
    // The MIME message, CR LF line ends; must outlive the send.
    const std::string* m_pMessage = nullptr;
    // The progress message set once the server took the envelope.
    std::string m_sSendingText;
    CNetTimeouts m_xTimeouts;

    // Filled by the send.
    int m_iCode = eNetFailedInit;
    std::string m_sError;                // the reason of a failure
    std::string m_sLastReply;            // the server's last reply line
    kvector<std::string> m_vsRefused;    // "address: reply" per refused recipient
    bool m_bStopped = false;             // a stop requested through progress ended it
};

class CNetModule {
public:
    virtual ~CNetModule() = default;

    // A new FTP session for the CFTP whose status is status (FTPClient.h);
    // null when libcurl cannot make one.
    virtual std::unique_ptr<CFTPSession> mfn_p_NewFTPSession(const CNetTimeouts& timeouts,
                                                             CProgressCallbackData* stop,
                                                             CFTPStatus& status) const = 0;
    // The GET of CHTTPURLStream::mfn_i_Get (HTTPLogDownload.h); error gets
    // the reason of a failure.
    virtual int mfn_i_HTTPGet(CHTTPURLStream& stream, const std::string& url,
                              const std::function<bool()>& headersDone,
                              const std::function<bool(const char*, size_t)>& body, bool& bodyStarted,
                              std::string& error) const = 0;
    // fn_b_ParseWebAddress and fn_i_WebGet (WebPageFetch.h).
    virtual bool mfn_b_ParseWebAddress(const std::string& url, CWebAddress& address) const = 0;
    virtual int mfn_i_WebGet(const std::string& url, CWebGet& get,
                             const std::function<bool(const char*, size_t)>& body) const = 0;
    // Sends send's message; the outcome goes into send. A stop requested
    // through progress ends the dialogue within about a second.
    virtual void mfn_v_SendMail(CSMTPSend& send, CProgressCallbackData& progress) const = 0;
};

// The network module, opened (RTLD_NOW | RTLD_LOCAL) from the program
// folder on the first call. Null when it cannot be loaded; reason (when
// given) then gets "Failed in loading the network module <path>: <why>",
// the same text on every call. Never throws.
const CNetModule* fn_p_GetNetModule(std::string* reason = nullptr);

// Makes fn_p_GetNetModule return module without loading anything: called
// by the module's objects when they are linked into the program (tests).
void fn_v_SetLinkedNetModule(const CNetModule* module);
