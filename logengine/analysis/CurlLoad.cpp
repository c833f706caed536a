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

struct SCurlApi {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_free) freeText;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_wait) multi_wait;
    decltype(&::curl_multi_fdset) multi_fdset;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_cleanup) multi_cleanup;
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
        const bool all =
            fn_b_Bind(library, "curl_global_init", bound.global_init) &&
            fn_b_Bind(library, "curl_easy_init", bound.easy_init) &&
            fn_b_Bind(library, "curl_easy_setopt", bound.easy_setopt) &&
            fn_b_Bind(library, "curl_easy_getinfo", bound.easy_getinfo) &&
            fn_b_Bind(library, "curl_easy_perform", bound.easy_perform) &&
            fn_b_Bind(library, "curl_easy_cleanup", bound.easy_cleanup) &&
            fn_b_Bind(library, "curl_easy_strerror", bound.easy_strerror) &&
            fn_b_Bind(library, "curl_slist_append", bound.slist_append) &&
            fn_b_Bind(library, "curl_slist_free_all", bound.slist_free_all) &&
            fn_b_Bind(library, "curl_url", bound.url) && fn_b_Bind(library, "curl_url_set", bound.url_set) &&
            fn_b_Bind(library, "curl_url_get", bound.url_get) &&
            fn_b_Bind(library, "curl_url_cleanup", bound.url_cleanup) && fn_b_Bind(library, "curl_free", bound.freeText) &&
            fn_b_Bind(library, "curl_multi_init", bound.multi_init) &&
            fn_b_Bind(library, "curl_multi_add_handle", bound.multi_add_handle) &&
            fn_b_Bind(library, "curl_multi_remove_handle", bound.multi_remove_handle) &&
            fn_b_Bind(library, "curl_multi_perform", bound.multi_perform) &&
            fn_b_Bind(library, "curl_multi_wait", bound.multi_wait) &&
            fn_b_Bind(library, "curl_multi_fdset", bound.multi_fdset) &&
            fn_b_Bind(library, "curl_multi_info_read", bound.multi_info_read) &&
            fn_b_Bind(library, "curl_multi_cleanup", bound.multi_cleanup);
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

// The one value after the option, as it was passed.
#define KRVX_CURL_FORWARD_ONE(call, handle, option)  \
    va_list args;                                    \
    va_start(args, option);                          \
    void* const value = va_arg(args, void*);         \
    va_end(args);                                    \
    return call(handle, option, value)

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.easy_init() : nullptr;
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    const SCurlApi& api = fn_x_Api();
    if (!api.loaded) return CURLE_FAILED_INIT;
    KRVX_CURL_FORWARD_ONE(api.easy_setopt, curl, option);
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    const SCurlApi& api = fn_x_Api();
    if (!api.loaded) return CURLE_FAILED_INIT;
    KRVX_CURL_FORWARD_ONE(api.easy_getinfo, curl, info);
}

CURLcode curl_easy_perform(CURL* curl) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
    const SCurlApi& api = fn_x_Api();
    if (api.loaded) api.easy_cleanup(curl);
}

const char* curl_easy_strerror(CURLcode code) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.easy_strerror(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    const SCurlApi& api = fn_x_Api();
    if (api.loaded) api.slist_free_all(list);
}

CURLU* curl_url() {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.url() : nullptr;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.url_set(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.url_get(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_url_cleanup(CURLU* url) {
    const SCurlApi& api = fn_x_Api();
    if (api.loaded) api.url_cleanup(url);
}

void curl_free(void* p) {
    const SCurlApi& api = fn_x_Api();
    if (api.loaded) api.freeText(p);
}

CURLM* curl_multi_init() {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.multi_add_handle(multi, curl) : CURLM_OUT_OF_MEMORY;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.multi_remove_handle(multi, curl) : CURLM_OUT_OF_MEMORY;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.multi_perform(multi, running) : CURLM_OUT_OF_MEMORY;
}

CURLMcode curl_multi_wait(CURLM* multi, curl_waitfd* extra, unsigned int extraCount, int timeoutMs, int* ready) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.multi_wait(multi, extra, extraCount, timeoutMs, ready) : CURLM_OUT_OF_MEMORY;
}

CURLMcode curl_multi_fdset(CURLM* multi, fd_set* read, fd_set* write, fd_set* error, int* highest) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.multi_fdset(multi, read, write, error, highest) : CURLM_OUT_OF_MEMORY;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.multi_info_read(multi, left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    const SCurlApi& api = fn_x_Api();
    return api.loaded ? api.multi_cleanup(multi) : CURLM_OUT_OF_MEMORY;
}

}  // extern "C"
