// Copyright (c) Kurmo Rivex developers.
#include "net/CurlHTTP.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "foundation/EventLog.h"
#include "net/CurlHandle.h"

namespace {

// Performs two kinds of HTTP GET over libcurl, each with a state struct on the stack that its
// callbacks share. The log download feeds headers to a stream object, then decides once, from the
// status and a caller's test, whether the body is wanted. The page fetch parses the address first
// and follows redirects itself, so that each new address is checked before it is requested. In
// both, a body callback ends the transfer by returning 0, and flags in the state tell a wanted end
// from a real error.
struct SGet {
    CURL* pHandle;
    CHTTPURLStream* pStream;
    const std::function<bool()>* pHeadersDone;
    const std::function<bool(const char*, size_t)>* pBody;
    bool bDecided;
    bool bWanted;
    bool bCut;
    bool bBodyStarted;
    long iStatus;  // the response's status once decided
};

// Called once for each header line. "Content-Length: 1234" is split at the first colon and handed
// on as "Content-Length" and "1234"; the blank line that closes the headers has no colon and is
// dropped.
size_t fn_i_OnHeader(char* data, size_t size, size_t count, void* user) {
    SGet& get = *static_cast<SGet*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after an interim one): its headers alone count.
        get.pStream->m_i64ContentLength = -1;
        get.pStream->m_i64LastModified = 0;
        return size * count;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return size * count;
    const std::string name = line.substr(0, colon);
    // Skips the blanks after the colon; a header with nothing behind it is still handed on, with
    // an empty value.
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    const std::string value = start == std::string::npos ? std::string() : line.substr(start);
    get.pStream->httpHeader(name.c_str(), value.c_str());
    return size * count;
}

// Redirections are not followed: only a 2xx response is the file.
bool fn_b_IsFileStatus(long status) { return status >= 200 && status <= 299; }

// Asks the headers-done function at most once, and only for a 2xx status. The first block of the
// body triggers it, or the end of the transfer when there was no body; later calls return the
// stored answer.
bool fn_b_Decide(SGet& get) {
    if (!get.bDecided) {
        get.bDecided = true;
        curl_easy_getinfo(get.pHandle, CURLINFO_RESPONSE_CODE, &get.iStatus);
        get.bWanted = fn_b_IsFileStatus(get.iStatus) && (*get.pHeadersDone)();
    }
    return get.bWanted;
}

size_t fn_i_OnBody(char* data, size_t size, size_t count, void* user) {
    SGet& get = *static_cast<SGet*>(user);
    const size_t n = size * count;
    if (fn_b_Decide(get)) {
        // Set before the body function sees the data, so it is true even when that function
        // refuses the first block.
        get.bBodyStarted = true;
        if ((*get.pBody)(data, n)) return n;
    }
    get.bCut = true;
    return 0;  // ends the transfer
}

struct CCurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// The text of one part of a parsed URL; "" when it has none.
std::string fn_s_UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::string();
    std::string out(text);
    // libcurl allocated this text, so it has to be released with curl_free after the copy.
    curl_free(text);
    return out;
}

std::string fn_s_Lower(std::string text) {
    // tolower is undefined for negative values, which a plain char above 127 can be; hence the
    // cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One object serves all hops of a fetch. The two flags keep apart the reasons a callback cut the
// transfer: a stop by the body counts as success, a cancel as an error.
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
    // The cancel test comes first, so that a cancelled fetch hands no further block to the body.
    if (state.pGet->m_fnCancel && state.pGet->m_fnCancel()) {
        state.bCancelled = true;
        return 0;
    }
    if (fn_b_IsRedirect(state.pHandle)) return n;  // the body of a redirect is not the page
    curl_off_t length = -1;
    curl_easy_getinfo(state.pHandle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // Stored before the body function runs, so that it can already read the length; -1 means the
    // server gave none.
    state.pGet->m_i64ContentLength = length;
    if ((*state.pBody)(data, n)) return n;
    state.bStopped = true;
    return 0;
}

// libcurl calls this while no data flows too, so a cancel takes effect during connecting or
// waiting. A result other than 0 aborts the transfer.
int fn_i_OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    SGetState& state = *static_cast<SGetState*>(user);
    if (state.pGet->m_fnCancel && state.pGet->m_fnCancel()) {
        state.bCancelled = true;
        return 1;
    }
    return 0;
}

}  // namespace

int fn_i_CurlHTTPGet(CHTTPURLStream& stream, const std::string& url, const std::function<bool()>& headersDone,
                     const std::function<bool(const char*, size_t)>& body, bool& bodyStarted, std::string& error) {
    CCurlPtr curl = fn_p_NewCurlHandle(stream.mfn_x_GetTimeouts(), "http,https");
    if (!curl) {
        error = "libcurl could not make a handle";
        return CURLE_FAILED_INIT;
    }
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE] = "";
    SGet get{h, &stream, &headersDone, &body, false, false, false, false, 0};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // A status of 400 or more fails the transfer before its body is delivered. A 3xx status passes
    // this point and is turned down by the later status tests.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, fn_i_OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &get);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, fn_i_OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &get);
    fn_v_WatchStop(h, stream.mfn_p_GetStop());
    if (!stream.mfn_s_GetUser().empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, stream.mfn_s_GetUser().c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, stream.mfn_s_GetPassword().c_str());
    }
    const CURLcode rc = curl_easy_perform(h);
    bodyStarted = get.bBodyStarted;
    // A cut made by the body callback also comes back as a write error, so it is not treated as
    // one here. For a 302 with a body the callback cuts, and the status test below then reports
    // 302.
    if (rc != CURLE_OK && !get.bCut) {
        error = fn_s_CurlErrorText(rc, errorText);
        return rc;
    }
    fn_b_Decide(get);  // a response without body
    if (!fn_b_IsFileStatus(get.iStatus)) {
        error = fn_s_Format("the server answered with status %ld", get.iStatus);
        return CURLE_HTTP_RETURNED_ERROR;
    }
    // Also reached when the headers-done test or the body function declined; bodyStarted shows
    // whether any body data was handed over.
    return 0;
}

bool fn_b_CurlParseWebAddress(const std::string& url, CWebAddress& address) {
    fn_v_InitCurl();
    std::unique_ptr<CURLU, CCurlUrlDeleter> parsed(curl_url());
    // With no flags set libcurl does not guess a scheme, so "example.com/a" is refused.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    const std::string scheme = fn_s_Lower(fn_s_UrlPart(parsed.get(), CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https") return false;
    if (!fn_s_UrlPart(parsed.get(), CURLUPART_USER).empty() || !fn_s_UrlPart(parsed.get(), CURLUPART_PASSWORD).empty())
        return false;
    std::string host = fn_s_Lower(fn_s_UrlPart(parsed.get(), CURLUPART_HOST));
    // An IPv6 host comes back in brackets; "[::1]" is stored as "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return false;
    // The flag makes libcurl supply the scheme's usual port when the URL names none.
    const std::string port = fn_s_UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    address.m_sScheme = scheme;
    address.m_sHost = host;
    address.m_iPort = port.empty() ? 0 : std::atoi(port.c_str());
    return true;
}

int fn_i_CurlWebGet(const std::string& url, CWebGet& get, const std::function<bool(const char*, size_t)>& body) {
    CWebAddress origin;
    if (!fn_b_CurlParseWebAddress(url, origin)) {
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
    // Redirects stay with the loop below; followed by libcurl, they would skip the host check.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, fn_u_OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    // Progress calls are off by default, and without them the cancel test would run only when body
    // data arrives.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, fn_i_OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
    if (!get.m_sAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, get.m_sAgent.c_str());

    std::string current = url;
    // hop is the number of redirects already followed. With m_iMaxRedirects at 3, hops 0 to 2 may
    // lead on and a redirect at hop 3 is an error, so at most four requests are made.
    for (int32_t hop = 0;; ++hop) {
        errorText[0] = '\0';
        curl_easy_setopt(h, CURLOPT_URL, current.c_str());
        const CURLcode rc = curl_easy_perform(h);
        // Both flags are read before rc, since either kind of cut makes libcurl return an error
        // code.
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
            // A page without a body never reaches the body callback, so the length is stored here
            // as well.
            curl_off_t length = -1;
            curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            get.m_i64ContentLength = length;
            return 0;
        }
        char* location = nullptr;
        // libcurl gives the target as a full URL, with a relative Location already resolved. The
        // string belongs to the handle, so it is copied into current before the next request.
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
        // The host is compared with that of the first address, not of the previous hop. A move
        // from http to https on the same host is followed.
        if (!fn_b_CurlParseWebAddress(location, next) || next.m_sHost != origin.m_sHost) {
            get.m_sError = "refused a redirect to another host";
            return CURLE_URL_MALFORMAT;
        }
        current = location;
    }
}

