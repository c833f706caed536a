// Copyright (c) Kurmo Rivex developers.
#include "foundation/SharedLibrary.h"

#include <dlfcn.h>

// Wraps dlopen and dlsym so that a failure becomes text in the caller's error string. Reading
// dlerror also clears it, so the reason is fetched once, right after the failure.
std::string fn_s_LibraryLoadReason(const std::string& path) {
    const char* error = ::dlerror();
    std::string reason = error ? error : "unknown error";
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    return reason;
}

void* fn_p_OpenSharedLibrary(const char* soname, std::string& error) {
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) error = std::string("the library ") + soname + " cannot be loaded: " + fn_s_LibraryLoadReason(soname);
    return library;
}

void* fn_p_FindLibrarySymbol(void* library, const char* name, std::string& error) {
    ::dlerror();
    void* symbol = ::dlsym(library, name);
    // Keeps the first reason when several lookups share one error string; later missing names
    // still return null.
    if (!symbol && error.empty()) {
        const char* why = ::dlerror();
        error = std::string("the library function ") + name + " is missing: " + (why ? why : "unknown error");
    }
    return symbol;
}
