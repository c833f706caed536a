// Copyright (c) Kurmo Rivex developers.
//
// The network module's CNetModule (analysis/NetModule.h) and its entry,
// which the engine's loader looks up in libkrvx_net.so.
#include "analysis/NetModule.h"
#include "net/CurlFTPSession.h"
#include "net/CurlHTTP.h"
#include "net/CurlSMTP.h"

namespace {

// Holds no state of its own: each method passes its arguments on to the libcurl code, so one
// shared const object can serve the whole process.
class CCurlNetModule : public CNetModule {
public:
    std::unique_ptr<CFTPSession> mfn_p_NewFTPSession(const CNetTimeouts& timeouts, CProgressCallbackData* stop,
                                                     CFTPStatus& status) const override {
        auto session = std::make_unique<CCurlFTPSession>(timeouts, stop, status);
        // A session that did not become ready is destroyed here and the caller gets null, so
        // callers must test the pointer before using it.
        if (!session->mfn_b_IsReady()) return nullptr;
        return session;
    }
    int mfn_i_HTTPGet(CHTTPURLStream& stream, const std::string& url, const std::function<bool()>& headersDone,
                      const std::function<bool(const char*, size_t)>& body, bool& bodyStarted,
                      std::string& error) const override {
        return fn_i_CurlHTTPGet(stream, url, headersDone, body, bodyStarted, error);
    }
    bool mfn_b_ParseWebAddress(const std::string& url, CWebAddress& address) const override {
        return fn_b_CurlParseWebAddress(url, address);
    }
    int mfn_i_WebGet(const std::string& url, CWebGet& get,
                     const std::function<bool(const char*, size_t)>& body) const override {
        return fn_i_CurlWebGet(url, get, body);
    }
    void mfn_v_SendMail(CSMTPSend& send, CProgressCallbackData& progress) const override {
        fn_v_CurlSendMail(send, progress);
    }
};

}  // namespace

// C linkage keeps the symbol name unmangled, so that a lookup by plain name finds it, and default
// visibility exports it even when the library is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) const CNetModule* krvx_net_module() {
    // Built on the first call, which the language makes thread-safe, and alive until the process
    // ends; the caller must not delete it.
    static const CCurlNetModule module;
    return &module;
}
