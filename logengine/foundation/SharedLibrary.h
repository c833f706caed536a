// Copyright (c) Kurmo Rivex developers.
//
// Functions of a system library bound when first needed, so that a start
// that never needs the library does not load it (and what it pulls in).
// A table lists the functions with an X macro:
//
//   #define KRVX_TAR_FUNCTIONS(X) X(archive_read_new) X(archive_read_free)
//   KRVX_LIBRARY_TABLE(CTarLibrary, KRVX_TAR_FUNCTIONS)
//   const CTarLibrary& tar = fn_x_LoadLibrary<CTarLibrary>("libarchive.so.13");
//   if (tar.m_sError.empty()) tar.archive_read_new();
//
// The library is opened by its versioned name (the name the linker would
// record) from the system's search path, once per process; it is never
// closed. Each member has the declared type of the function of its name.
//
// Thread-safety: fn_x_LoadLibrary may be called from any thread; the table
// is read-only once returned.
#pragma once

#include <string>

// The reason of the last failed dlopen or dlsym of path: dlerror's text
// without the path it starts with.
std::string fn_s_LibraryLoadReason(const std::string& path);
// The handle of the library soname, opened with every function bound
// (RTLD_NOW) and its symbols kept to itself (RTLD_LOCAL); null, with the
// reason in error, when it cannot be opened.
void* fn_p_OpenSharedLibrary(const char* soname, std::string& error);
// The address of name in library; null, with the reason in error, when
// it has none.
void* fn_p_FindLibrarySymbol(void* library, const char* name, std::string& error);

#define KRVX_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
#define KRVX_LIBRARY_BIND(name) \
    name = reinterpret_cast<decltype(&::name)>(fn_p_FindLibrarySymbol(library, #name, m_sError));
// A table Type with a member per function of LIST and m_sError: empty when
// every function is bound, else why not.
#define KRVX_LIBRARY_TABLE(Type, LIST)                                 \
    struct Type {                                                      \
        LIST(KRVX_LIBRARY_MEMBER)                                      \
        std::string m_sError;                                          \
        explicit Type(const char* soname) {                            \
            void* library = fn_p_OpenSharedLibrary(soname, m_sError); \
            if (!library) return;                                      \
            LIST(KRVX_LIBRARY_BIND)                                    \
        }                                                              \
    };

// The table of type Table over soname, made on the first call.
template <class Table>
const Table& fn_x_LoadLibrary(const char* soname) {
    static const Table table(soname);
    return table;
}
