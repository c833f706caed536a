// Copyright (c) Kurmo Rivex developers.
//
// The libcurl functions the engine calls, loaded from "libcurl.so.4" on the
// first call instead of at program start: libcurl and the two dozen
// libraries it needs (TLS, Kerberos, LDAP, SSH, ...) take longer to map and
// relocate than a small analysis takes, and most runs never download or
// send anything. Each function here has libcurl's own name and signature
// and forwards to the loaded one. When the library cannot be loaded, the
// calls fail as libcurl fails without memory (CURLE_FAILED_INIT, null
// handles), after one "ERROR!" line that names the reason.
//
// curl_easy_setopt and curl_easy_getinfo take one argument after the
// option: a long, a curl_off_t, a pointer or a function pointer, each
// passed as one 64-bit integer-class value, which is forwarded as it came.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

#include "foundation/EventLog.h"

static_assert(sizeof(void*) == 8 && sizeof(long) == 8 && sizeof(curl_off_t) == 8,
              "the option values are forwarded as 64-bit words");

namespace {

// Each libcurl function the engine calls: member name, libcurl name.
#define KRVX_CURL_FUNCTIONS(X)                                                                              \
    X(global_init, curl_global_init) X(easy_init, curl_easy_init) X(easy_setopt, curl_easy_setopt)          \
    X(easy_getinfo, curl_easy_getinfo) X(easy_perform, curl_easy_perform) X(easy_cleanup, curl_easy_cleanup) \
    X(easy_strerror, curl_easy_strerror) X(slist_append, curl_slist_append)                                 \
    X(slist_free_all, curl_slist_free_all) X(url, curl_url) X(url_set, curl_url_set) X(url_get, curl_url_get) \
    X(url_cleanup, curl_url_cleanup) X(freeText, curl_free) X(multi_init, curl_multi_init)                  \
    X(multi_add_handle, curl_multi_add_handle) X(multi_remove_handle, curl_multi_remove_handle)             \
    X(multi_perform, curl_multi_perform) X(multi_wait, curl_multi_wait) X(multi_fdset, curl_multi_fdset)    \
    X(multi_info_read, curl_multi_info_read) X(multi_cleanup, curl_multi_cleanup)

struct SCurlApi {
#define KRVX_CURL_MEMBER(member, name) decltype(&::name) member = nullptr;
    KRVX_CURL_FUNCTIONS(KRVX_CURL_MEMBER)
#undef KRVX_CURL_MEMBER
    bool loaded = false;
};

template <class F>
bool fn_b_Bind(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// The loaded functions; loaded == false when the library or one of them is
// missing. The library stays loaded for the rest of the process.
const SCurlApi& fn_x_Api() {
    static SCurlApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* reason = dlerror();
            KLOG_ERROR(fn_s_Format("cannot load libcurl.so.4: %s", reason ? reason : "unknown reason"));
            return;
        }
        SCurlApi bound;
        bool all = true;
#define KRVX_CURL_BIND(member, name) all = all && fn_b_Bind(library, #name, bound.member);
        KRVX_CURL_FUNCTIONS(KRVX_CURL_BIND)
#undef KRVX_CURL_BIND
        if (!all) {
            const char* reason = dlerror();
            KLOG_ERROR(fn_s_Format("libcurl.so.4 lacks a function: %s", reason ? reason : "unknown"));
            return;
        }
        bound.loaded = true;
        api = bound;
    });
    return api;
}

// The loaded function member with args, or failed when libcurl is missing.
template <auto Member, class R, class... A>
R fn_x_Forward(R failed, A... args) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? (api.*Member)(args...) : failed;
}
template <auto Member, class... A>
void fn_v_Forward(A... args) {
    const SCurlApi& api = fn_x_Api();
    if (api.loaded) (api.*Member)(args...);
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return fn_x_Forward<&SCurlApi::global_init>(CURLE_FAILED_INIT, flags); }
CURL* curl_easy_init() { return fn_x_Forward<&SCurlApi::easy_init, CURL*>(nullptr); }
CURLcode curl_easy_perform(CURL* curl) { return fn_x_Forward<&SCurlApi::easy_perform>(CURLE_FAILED_INIT, curl); }
void curl_easy_cleanup(CURL* curl) { fn_v_Forward<&SCurlApi::easy_cleanup>(curl); }
const char* curl_easy_strerror(CURLcode code) {
    return fn_x_Forward<&SCurlApi::easy_strerror, const char*>("libcurl could not be loaded", code);
}
curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return fn_x_Forward<&SCurlApi::slist_append, curl_slist*>(nullptr, list, text);
}
void curl_slist_free_all(curl_slist* list) { fn_v_Forward<&SCurlApi::slist_free_all>(list); }
CURLU* curl_url() { return fn_x_Forward<&SCurlApi::url, CURLU*>(nullptr); }
CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    return fn_x_Forward<&SCurlApi::url_set>(CURLUE_OUT_OF_MEMORY, url, part, content, flags);
}
CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
    return fn_x_Forward<&SCurlApi::url_get>(CURLUE_OUT_OF_MEMORY, url, part, content, flags);
}
void curl_url_cleanup(CURLU* url) { fn_v_Forward<&SCurlApi::url_cleanup>(url); }
void curl_free(void* p) { fn_v_Forward<&SCurlApi::freeText>(p); }
CURLM* curl_multi_init() { return fn_x_Forward<&SCurlApi::multi_init, CURLM*>(nullptr); }
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
    return fn_x_Forward<&SCurlApi::multi_add_handle>(CURLM_OUT_OF_MEMORY, multi, curl);
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
    return fn_x_Forward<&SCurlApi::multi_remove_handle>(CURLM_OUT_OF_MEMORY, multi, curl);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return fn_x_Forward<&SCurlApi::multi_perform>(CURLM_OUT_OF_MEMORY, multi, running);
}
CURLMcode curl_multi_wait(CURLM* multi, curl_waitfd* extra, unsigned int extraCount, int timeoutMs, int* ready) {
    return fn_x_Forward<&SCurlApi::multi_wait>(CURLM_OUT_OF_MEMORY, multi, extra, extraCount, timeoutMs, ready);
}
CURLMcode curl_multi_fdset(CURLM* multi, fd_set* read, fd_set* write, fd_set* error, int* highest) {
    return fn_x_Forward<&SCurlApi::multi_fdset>(CURLM_OUT_OF_MEMORY, multi, read, write, error, highest);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    return fn_x_Forward<&SCurlApi::multi_info_read, CURLMsg*>(nullptr, multi, left);
}
CURLMcode curl_multi_cleanup(CURLM* multi) {
    return fn_x_Forward<&SCurlApi::multi_cleanup>(CURLM_OUT_OF_MEMORY, multi);
}

// The option calls take one value after the option (see above), forwarded
// as the 64-bit word it came in.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    va_list args;
    va_start(args, option);
    void* const value = va_arg(args, void*);
    va_end(args);
    return fn_x_Forward<&SCurlApi::easy_setopt>(CURLE_FAILED_INIT, curl, option, value);
}
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    va_list args;
    va_start(args, info);
    void* const value = va_arg(args, void*);
    va_end(args);
    return fn_x_Forward<&SCurlApi::easy_getinfo>(CURLE_FAILED_INIT, curl, info, value);
}

}  // extern "C"
