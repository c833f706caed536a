// Copyright (c) Kurmo Rivex developers.
#include "foundation/SharedLibrary.h"

#include <dlfcn.h>

void* fn_p_OpenSharedLibrary(const char* soname, std::string& error) {
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        error = std::string("the library ") + soname + " cannot be loaded: " + (why ? why : "unknown error");
    }
    return library;
}

void* fn_p_FindLibrarySymbol(void* library, const char* name, std::string& error) {
    ::dlerror();
    void* symbol = ::dlsym(library, name);
    if (!symbol && error.empty()) {
        const char* why = ::dlerror();
        error = std::string("the library function ") + name + " is missing: " + (why ? why : "unknown error");
    }
    return symbol;
}
