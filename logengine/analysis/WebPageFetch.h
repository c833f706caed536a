// Copyright (c) Kurmo Rivex developers.
//
// Fetching small web pages over HTTP and HTTPS (libcurl, in the network
// module: NetModule.h): the one GET that
// the page-title picker and the version check share, the host checks they
// make before it, and CWebWorld, the version check's page fetcher. A GET
// follows redirects only to the same host (and only to http or https),
// takes its proxy from the environment (http_proxy, https_proxy, no_proxy)
// and is bounded by the connect and stall time-outs; a cancel test ends it
// within about a second.
//
// Thread-safety: the functions may be called from any thread; a CWebWorld
// belongs to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "analysis/NetTransfer.h"

// The parts of an http or https URL that decide where a request goes.
struct CWebAddress {
    std::string m_sScheme;  // "http" or "https", lower case
    std::string m_sHost;    // lower case; IPv6 without brackets
    int32_t m_iPort = 0;    // the given port, or the scheme's default
};

// Parses url as libcurl will read it. False for anything but an absolute
// http or https URL with a host, for a URL that carries a user name or
// password, and when the network module cannot be loaded.
bool fn_b_ParseWebAddress(const std::string& url, CWebAddress& address);

// True when the system resolves host (getaddrinfo); false for "".
bool fn_b_ResolveHost(const std::string& host);
// Test seam: resolve answers in place of the system; empty restores it.
// Set while no fetch runs.
void fn_v_SetHostResolverForTest(std::function<bool(const std::string&)> resolve);

// One GET and how it went.
struct CWebGet {
    CNetTimeouts m_xTimeouts{5, 5, 5};
    std::string m_sAgent;
    // Called about once a second and with every block; true ends the GET.
    std::function<bool()> m_fnCancel;
    // Redirects followed at most (each to the host of the first URL).
    int32_t m_iMaxRedirects = 5;

    // Filled by fn_i_WebGet.
    int64_t m_i64ContentLength = -1;  // of the final response; -1 when absent
    std::string m_sError;             // why it failed
};

// GETs url and hands the body of the final (2xx) response to body, block
// by block; body returns false to stop reading (not a failure). Returns 0
// when the response came (whole or stopped by body), otherwise the curl
// code (CURLE_ABORTED_BY_CALLBACK after a cancel, CURLE_TOO_MANY_REDIRECTS,
// CURLE_HTTP_RETURNED_ERROR for 4xx/5xx, CURLE_URL_MALFORMAT for a URL
// fn_b_ParseWebAddress refuses or a redirect to another host,
// CURLE_FAILED_INIT when the network module cannot be loaded), with
// get.m_sError set.
int fn_i_WebGet(const std::string& url, CWebGet& get, const std::function<bool(const char*, size_t)>& body);

// Fetches one small text page for the version check. A fetch resolves the
// reachability host first; the page's text is returned only when the reply
// announces its length (Content-Length, at most kMaxPageBytes) and carries
// that many bytes.
class CWebWorld {
public:
    static constexpr int64_t kMaxPageBytes = 1024 * 1024;

    // probeHost: the host whose resolution tells that the network is there.
    explicit CWebWorld(std::string probeHost, CNetTimeouts timeouts = {5, 5, 5});
    virtual ~CWebWorld() = default;
    CWebWorld(const CWebWorld&) = delete;
    CWebWorld& operator=(const CWebWorld&) = delete;

    // The page text, or "" on any failure (no network, no server, an error
    // status, no or a negative or too large Content-Length, a short body).
    std::string mfn_s_GetWebPage(const std::string& url);

    // True ends a fetch early (checked about once a second); may be empty.
    std::function<bool()> m_fnCancel;

private:
    std::string m_sProbeHost;
    CNetTimeouts m_xTimeouts;
};
