// Copyright (c) Kurmo Rivex developers.
#include "analysis/WebPageFetch.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace {

struct CCurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// The text of one part of a parsed URL; "" when it has none.
std::string fn_s_UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::string();
    std::string out(text);
    curl_free(text);
    return out;
}

std::string fn_s_Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct SGetState {
    CURL* pHandle;
    CWebGet* pGet;
    const std::function<bool(const char*, size_t)>* pBody;
    bool bStopped = false;    // the body wanted no more
    bool bCancelled = false;  // the cancel test said so
};

bool fn_b_IsRedirect(CURL* handle) {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code >= 300 && code < 400;
}

size_t fn_u_OnBody(char* data, size_t size, size_t count, void* user) {
    SGetState& state = *static_cast<SGetState*>(user);
    const size_t n = size * count;
    if (state.pGet->m_fnCancel && state.pGet->m_fnCancel()) {
        state.bCancelled = true;
        return 0;
    }
    if (fn_b_IsRedirect(state.pHandle)) return n;  // the body of a redirect is not the page
    curl_off_t length = -1;
    curl_easy_getinfo(state.pHandle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    state.pGet->m_i64ContentLength = length;
    if ((*state.pBody)(data, n)) return n;
    state.bStopped = true;
    return 0;
}

int fn_i_OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    SGetState& state = *static_cast<SGetState*>(user);
    if (state.pGet->m_fnCancel && state.pGet->m_fnCancel()) {
        state.bCancelled = true;
        return 1;
    }
    return 0;
}

}  // namespace

bool fn_b_ParseWebAddress(const std::string& url, CWebAddress& address) {
    fn_v_InitCurl();
    std::unique_ptr<CURLU, CCurlUrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    const std::string scheme = fn_s_Lower(fn_s_UrlPart(parsed.get(), CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https") return false;
    if (!fn_s_UrlPart(parsed.get(), CURLUPART_USER).empty() || !fn_s_UrlPart(parsed.get(), CURLUPART_PASSWORD).empty())
        return false;
    std::string host = fn_s_Lower(fn_s_UrlPart(parsed.get(), CURLUPART_HOST));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return false;
    const std::string port = fn_s_UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    address.m_sScheme = scheme;
    address.m_sHost = host;
    address.m_iPort = port.empty() ? 0 : std::atoi(port.c_str());
    return true;
}

namespace {
std::function<bool(const std::string&)> g_fnResolveForTest;
}  // namespace

void fn_v_SetHostResolverForTest(std::function<bool(const std::string&)> resolve) {
    g_fnResolveForTest = std::move(resolve);
}

bool fn_b_ResolveHost(const std::string& host) {
    if (g_fnResolveForTest) return g_fnResolveForTest(host);
    if (host.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    ::freeaddrinfo(found);
    return true;
}

int fn_i_WebGet(const std::string& url, CWebGet& get, const std::function<bool(const char*, size_t)>& body) {
    get.m_i64ContentLength = -1;
    get.m_sError.clear();
    CWebAddress origin;
    if (!fn_b_ParseWebAddress(url, origin)) {
        get.m_sError = "not an http or https address with a host";
        return CURLE_URL_MALFORMAT;
    }
    CCurlPtr curl = fn_p_NewCurlHandle(get.m_xTimeouts, "http,https");
    if (!curl) {
        get.m_sError = "libcurl could not make a handle";
        return CURLE_FAILED_INIT;
    }
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE] = "";
    SGetState state{h, &get, &body};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, fn_u_OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, fn_i_OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
    if (!get.m_sAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, get.m_sAgent.c_str());

    std::string current = url;
    for (int32_t hop = 0;; ++hop) {
        errorText[0] = '\0';
        curl_easy_setopt(h, CURLOPT_URL, current.c_str());
        const CURLcode rc = curl_easy_perform(h);
        if (state.bCancelled) {
            get.m_sError = "cancelled";
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (state.bStopped) return 0;
        if (rc != CURLE_OK) {
            get.m_sError = fn_s_CurlErrorText(rc, errorText);
            return rc;
        }
        if (!fn_b_IsRedirect(h)) {
            curl_off_t length = -1;
            curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            get.m_i64ContentLength = length;
            return 0;
        }
        char* location = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (!location) {
            get.m_sError = "a redirect without a location";
            return CURLE_HTTP_RETURNED_ERROR;
        }
        if (hop >= get.m_iMaxRedirects) {
            get.m_sError = "too many redirects";
            return CURLE_TOO_MANY_REDIRECTS;
        }
        CWebAddress next;
        if (!fn_b_ParseWebAddress(location, next) || next.m_sHost != origin.m_sHost) {
            get.m_sError = "refused a redirect to another host";
            return CURLE_URL_MALFORMAT;
        }
        current = location;
    }
}

CWebWorld::CWebWorld(std::string probeHost, CNetTimeouts timeouts)
    : m_sProbeHost(std::move(probeHost)), m_xTimeouts(timeouts) {}

std::string CWebWorld::mfn_s_GetWebPage(const std::string& url) {
    if (!fn_b_ResolveHost(m_sProbeHost)) return std::string();
    CWebGet get;
    get.m_xTimeouts = m_xTimeouts;
    get.m_sAgent = "Kurmo Rivex Web Agent";
    get.m_fnCancel = m_fnCancel;
    std::string text;
    bool refused = false;
    auto body = [&](const char* data, size_t n) {
        const int64_t length = get.m_i64ContentLength;
        if (length < 0 || length > kMaxPageBytes) {
            refused = true;
            return false;
        }
        const size_t want = static_cast<size_t>(length) - text.size();
        text.append(data, std::min(n, want));
        return text.size() < static_cast<size_t>(length);
    };
    if (fn_i_WebGet(url, get, body) != 0 || refused) return std::string();
    // No Content-Length, or fewer bytes than it announced.
    if (get.m_i64ContentLength < 0 || text.size() != static_cast<size_t>(get.m_i64ContentLength)) return std::string();
    return text;
}
