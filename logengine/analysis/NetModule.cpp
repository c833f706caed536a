// Copyright (c) Kurmo Rivex developers.
#include "analysis/NetModule.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/SharedLibrary.h"

namespace {

using FnNetEntry = const CNetModule* (*)();

// Its constant initialisation happens before dynamic initialisers run, so a module handed over by
// another object's initialiser cannot be wiped out here afterwards.
std::atomic<const CNetModule*> g_pLinkedModule{nullptr};

struct SLoaded {
    const CNetModule* pModule = nullptr;
    std::string sReason;
};

SLoaded fn_x_Load() {
    SLoaded loaded;
    const std::string folder = fn_s_GetProgramDir();
    const std::string path = folder + kNetModuleName;
    std::string why;
    if (folder.empty()) {
        why = "the program folder is not known";
    } else if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        // Kept for the rest of the process: transfers may run until exit.
        auto entry = reinterpret_cast<FnNetEntry>(::dlsym(module, kNetEntryName));
        loaded.pModule = entry ? entry() : nullptr;
        if (!loaded.pModule) why = entry ? "the module gave no entry" : "";
    }
    // An unset reason here means dlopen or dlsym failed; a module that opened but whose entry
    // returned null already has its own text.
    if (!loaded.pModule && why.empty()) why = fn_s_LibraryLoadReason(path);
    if (!loaded.pModule) {
        loaded.sReason = fn_s_Format("Failed in loading the network module %s: %s", path.c_str(), why.c_str());
        KLOG_ERROR(loaded.sReason);
    }
    return loaded;
}

}  // namespace

const CNetModule* fn_p_GetNetModule(std::string* reason) {
    // Asked before the static below, so that with a linked module in place the shared one is never
    // opened.
    if (const CNetModule* linked = g_pLinkedModule.load()) return linked;
    // The first caller loads while concurrent callers wait. A failure is kept as well: there is no
    // second attempt in this process, and the error is logged once.
    static const SLoaded loaded = fn_x_Load();
    if (!loaded.pModule && reason) *reason = loaded.sReason;
    return loaded.pModule;
}

void fn_v_SetLinkedNetModule(const CNetModule* module) { g_pLinkedModule = module; }
