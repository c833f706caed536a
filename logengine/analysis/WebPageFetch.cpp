// Copyright (c) Kurmo Rivex developers.
#include "analysis/WebPageFetch.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "analysis/NetModule.h"

bool fn_b_ParseWebAddress(const std::string& url, CWebAddress& address) {
    const CNetModule* net = fn_p_GetNetModule();
    return net && net->mfn_b_ParseWebAddress(url, address);
}

namespace {
std::function<bool(const std::string&)> g_fnResolveForTest;
}  // namespace

void fn_v_SetHostResolverForTest(std::function<bool(const std::string&)> resolve) {
    g_fnResolveForTest = std::move(resolve);
}

bool fn_b_ResolveHost(const std::string& host) {
    // The test resolver is asked before the check for an empty host, so it sees "" as well.
    if (g_fnResolveForTest) return g_fnResolveForTest(host);
    if (host.empty()) return false;
    addrinfo hints{};
    // Either address family will do. Only the return code matters; the address list is freed
    // unread.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    ::freeaddrinfo(found);
    return true;
}

int fn_i_WebGet(const std::string& url, CWebGet& get, const std::function<bool(const char*, size_t)>& body) {
    // Cleared first, so that a CWebGet used again does not show its body callback the length of an
    // earlier response.
    get.m_i64ContentLength = -1;
    get.m_sError.clear();
    const CNetModule* net = fn_p_GetNetModule(&get.m_sError);
    return net ? net->mfn_i_WebGet(url, get, body) : eNetFailedInit;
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
        // Read anew for each block through the reference to get, which relies on fn_i_WebGet
        // setting the length before it hands over the first block.
        const int64_t length = get.m_i64ContentLength;
        if (length < 0 || length > kMaxPageBytes) {
            refused = true;
            return false;
        }
        // Text never grows beyond the announced length: with 10 bytes announced and 8 held, a
        // block of 5 adds 2 and ends the reading. That stop still returns 0 from fn_i_WebGet,
        // hence the separate refused flag for the other stop.
        const size_t want = static_cast<size_t>(length) - text.size();
        text.append(data, std::min(n, want));
        return text.size() < static_cast<size_t>(length);
    };
    if (fn_i_WebGet(url, get, body) != 0 || refused) return std::string();
    // No Content-Length, or fewer bytes than it announced.
    if (get.m_i64ContentLength < 0 || text.size() != static_cast<size_t>(get.m_i64ContentLength)) return std::string();
    return text;
}
