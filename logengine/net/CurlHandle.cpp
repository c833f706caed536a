// Copyright (c) Kurmo Rivex developers.
#include "net/CurlHandle.h"

#include <sys/select.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>

#include "analysis/NetModule.h"
#include "foundation/Progress.h"

namespace {

// The codes callers tell apart are libcurl's own.
constexpr bool fn_b_IsCurlCode(ENetCode code, CURLcode curl) { return static_cast<int>(code) == static_cast<int>(curl); }
// The error codes travel as plain integers: fn_v_CurlSendMail stores a CURLcode in m_iCode and the
// mail sender compares it with eNetUseSSLFailed. An enum value that drifts from libcurl's number
// therefore breaks the build here instead of misreading an error at run time.
static_assert(fn_b_IsCurlCode(eNetFailedInit, CURLE_FAILED_INIT) && fn_b_IsCurlCode(eNetURLMalformat, CURLE_URL_MALFORMAT) &&
              fn_b_IsCurlCode(eNetPartialFile, CURLE_PARTIAL_FILE) &&
              fn_b_IsCurlCode(eNetHTTPReturnedError, CURLE_HTTP_RETURNED_ERROR) &&
              fn_b_IsCurlCode(eNetOperationTimedOut, CURLE_OPERATION_TIMEDOUT) &&
              fn_b_IsCurlCode(eNetAbortedByCallback, CURLE_ABORTED_BY_CALLBACK) &&
              fn_b_IsCurlCode(eNetTooManyRedirects, CURLE_TOO_MANY_REDIRECTS) &&
              fn_b_IsCurlCode(eNetUseSSLFailed, CURLE_USE_SSL_FAILED) &&
              fn_b_IsCurlCode(eNetLoginDenied, CURLE_LOGIN_DENIED));

// Longest wait of a runner between two steps: while libcurl watches a
// socket, and while it has nothing to watch (its step then waits on no
// event; libcurl suggests a short nap before asking again).
constexpr int kMaxWaitMs = 1000;
constexpr int kIdleWaitMs = 1;

// libcurl ends the transfer with CURLE_ABORTED_BY_CALLBACK when this returns non-zero. user is
// never null here, because fn_v_WatchStop installs the callback just when it has a progress object
// to pass along.
int fn_i_OnTransferProgress(void* user, curl_off_t /*dlTotal*/, curl_off_t /*dlNow*/, curl_off_t /*ulTotal*/,
                            curl_off_t /*ulNow*/) {
    return static_cast<CProgressCallbackData*>(user)->mfn_b_IsStopped() ? 1 : 0;
}

}  // namespace

void fn_v_InitCurl() {
    static std::once_flag once;
    // Threads that arrive while the first call is still running block until it has finished, so
    // none of them makes a handle on a half-initialised library.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CCurlPtr fn_p_NewCurlHandle(const CNetTimeouts& timeouts, const char* protocols) {
    fn_v_InitCurl();
    CCurlPtr handle(curl_easy_init());
    if (!handle) return handle;
    CURL* h = handle.get();
    // Without NOSIGNAL libcurl may use SIGALRM to time out name lookups, and signals do not mix
    // with several threads running transfers.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects have their own protocol list; the same one is set so that a redirect cannot lead
    // to a scheme the caller did not ask for.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.m_iConnectSeconds));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(timeouts.m_iResponseSeconds));
    // A limit of 0 would switch libcurl's low-speed check off, so 0 or less becomes 1 byte per
    // second: a transfer that moves nothing for m_iStallSeconds still ends.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max(timeouts.m_iMinBytesPerSecond, 1)));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.m_iStallSeconds));
    return handle;
}

void fn_v_WatchStop(CURL* handle, CProgressCallbackData* progress) {
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress ? fn_i_OnTransferProgress : nullptr);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, progress);
    // libcurl calls the progress function just when NOPROGRESS is 0, so the callback alone would
    // have no effect. Null progress puts the default of 1 back.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, progress ? 0L : 1L);
}

void fn_v_DropConnection(CURL* handle) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    // The socket is shut down but not closed: libcurl still owns the descriptor and closes it
    // itself when the handle is cleaned up.
    if (curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD)
        ::shutdown(socket, SHUT_RDWR);
}

CCurlRunner::CCurlRunner() {
    fn_v_InitCurl();
    m_pMulti = curl_multi_init();
}

CCurlRunner::~CCurlRunner() {
    if (m_pMulti) curl_multi_cleanup(m_pMulti);
}

CURLcode CCurlRunner::mfn_e_Perform(CURL* handle) {
    if (!m_pMulti) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(m_pMulti, handle) != CURLM_OK) return CURLE_FAILED_INIT;
    // This value stands for each way out of the loop without a finished transfer: a failing multi
    // call, or nothing left running and no message for handle.
    CURLcode result = CURLE_FAILED_INIT;
    for (bool done = false; !done;) {
        int running = 0;
        if (curl_multi_perform(m_pMulti, &running) != CURLM_OK) break;
        int queued = 0;
        // The result is copied out at once, since a message does not outlive the removal of its
        // handle from the multi handle.
        while (CURLMsg* message = curl_multi_info_read(m_pMulti, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        fd_set readSet;
        fd_set writeSet;
        fd_set errorSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_ZERO(&errorSet);
        int maxFd = -1;
        // The sets themselves are not used, just maxFd: -1 means libcurl has no socket to watch at
        // present. The wait below is then 1 ms instead of up to 1000 ms.
        if (curl_multi_fdset(m_pMulti, &readSet, &writeSet, &errorSet, &maxFd) != CURLM_OK) break;
        // curl_multi_wait polls libcurl's sockets and never waits past its
        // own timers.
        if (curl_multi_wait(m_pMulti, nullptr, 0, maxFd < 0 ? kIdleWaitMs : kMaxWaitMs, nullptr) != CURLM_OK) break;
    }
    // Reached from each exit of the loop, so that the same handle can be added again for its next
    // transfer.
    curl_multi_remove_handle(m_pMulti, handle);
    return result;
}

std::string fn_s_CurlErrorText(CURLcode code, const char* errorBuffer) {
    return errorBuffer && errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
}

