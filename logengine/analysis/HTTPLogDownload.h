// Copyright (c) Kurmo Rivex developers.
//
// The HTTP log download: CURLFetcher copies the log files of an HTTP log
// source into the download folder before the log reader reads them
// (LogFileReader.cpp), through CHTTPURLStream, a GET of the network module
// (NetModule.h; libcurl) that
// picks the "Content-Length" and "Last-Modified" headers. A copy kept from
// an earlier run (download-cache type other than 0) is used again, without
// reading the body, when the server reports its size and time.
//
// Local copies: <download folder>/<one folder per server and URL folder>/
// <file name>, written to "<copy>.part" first; a URL whose file name is not
// a plain name is refused. The user and password of the source go in an
// "Authorization: Basic" header; addresses in log lines are masked.
//
// Thread-safety: runs on the analysis thread; no shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "analysis/NetTransfer.h"
#include "config/ServerLogCfgData.h"
#include "foundation/KContainers.h"

class CProgressCallbackData;

// The base URL of a server text: "http://" put before a text without
// "://", and ":port" after its host part when that names no port and port
// is not 0 (a path after the host stays after the port).
std::string fn_s_HttpBaseURL(const std::string& server, int32_t port);

class CHTTPURLStream {
public:
    explicit CHTTPURLStream(const CNetTimeouts& timeouts = CNetTimeouts()) : m_xTimeouts(timeouts) {}
    virtual ~CHTTPURLStream() = default;

    // Basic authorization with user and password on every request; an empty
    // user sends none.
    void mfn_v_SetCredentials(const std::string& user, const std::string& password);
    // Once stop (not owned; null: never) reports a stop, a request ends
    // within about a second, also while the server is silent
    // (CURLE_ABORTED_BY_CALLBACK).
    void mfn_v_SetStop(CProgressCallbackData* stop) { m_pStop = stop; }

    // Called for every response header. "Content-Length" (any case) sets
    // m_i64ContentLength; "Last-Modified" sets m_i64LastModified to the
    // first of the RFC 1123, RFC 850 and asctime readings that is not -1
    // (-1 when none is). Others are passed over. Never throws.
    virtual void httpHeader(const char* name, const char* value);

    // GETs url. When the headers are in, headersDone decides whether the
    // body is wanted; body then gets its blocks (false from body ends the
    // transfer). 0 when the request succeeded (status 2xx) or was cut short
    // by headersDone or body; libcurl's error code otherwise (22 for any
    // other status; 2 when the network module cannot be loaded, its reason
    // then the last error).
    // bodyStarted tells whether any body block was taken.
    int mfn_i_Get(const std::string& url, const std::function<bool()>& headersDone,
                  const std::function<bool(const char*, size_t)>& body, bool& bodyStarted);
    // libcurl's reason of the last failure.
    const std::string& mfn_s_GetLastError() const { return m_sLastError; }

    // What the GET is made with.
    const CNetTimeouts& mfn_x_GetTimeouts() const { return m_xTimeouts; }
    CProgressCallbackData* mfn_p_GetStop() const { return m_pStop; }
    const std::string& mfn_s_GetUser() const { return m_sUser; }
    const std::string& mfn_s_GetPassword() const { return m_sPassword; }

    int64_t m_i64ContentLength = -1;  // -1: the response had none
    int64_t m_i64LastModified = 0;    // 0: none; -1: a date in no known form

private:
    CNetTimeouts m_xTimeouts;
    CProgressCallbackData* m_pStop = nullptr;
    std::string m_sUser;
    std::string m_sPassword;
    std::string m_sLastError;
};

class CURLFetcher {
public:
    virtual ~CURLFetcher() = default;

    // Appends to localPaths one local copy per URL path of urls (expanded
    // texts of source.m_vsFile below its server URL) that was fetched whole
    // or found unchanged. 0 when every URL gave its file; -6 for a source
    // not of the HTTP kind ("Invalid parameter"). -1, and the remaining URLs
    // are not fetched, after a KREPORT_SERIOUS line naming the URL and the
    // reason ("HTTP log download of <URL> failed: <reason>") when a URL
    // does not give its whole file: refused (any status but 2xx), not
    // reached, silent, stalled or slower than the lowest rate past the
    // time-outs, or a body that ends
    // before its "Content-Length"; also when a URL's file name is no plain
    // name, or a local copy cannot be created or written (naming the file
    // and the reason). -1 without such a line when progress asked to stop,
    // which ends any wait for the server within about a second. A copy is
    // renamed into place only when whole; a failed or stopped URL leaves
    // the copy of an earlier run as it was. Never throws.
    static int mfn_i_Download(const kvector<std::string>& urls, const CServerLogCfgData& source,
                              kvector<std::string>& localPaths, CProgressCallbackData& progress,
                              const CNetTimeouts& timeouts = CNetTimeouts());
};
