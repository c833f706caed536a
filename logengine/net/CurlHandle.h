// Copyright (c) Kurmo Rivex developers.
//
// What every libcurl user of the network module shares: the process's one
// global libcurl initialisation, an easy handle with the time-outs of
// CNetTimeouts applied, the stop watch, and a multi handle that runs one
// transfer at a time without libcurl's idle waits. Part of the module
// libkrvx_net.so only (the engine reaches it through NetModule.h).
//
// Thread-safety: fn_v_InitCurl may be called from any thread; a handle
// belongs to the thread that uses it, and so does a CCurlRunner.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "analysis/NetTransfer.h"

class CProgressCallbackData;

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
