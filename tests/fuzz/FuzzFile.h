// Copyright (c) Kurmo Rivex developers.
//
// Helpers of the fuzz harnesses: the readers under test take paths, so each
// input is written to a file in a private folder first.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/EventLog.h"

namespace fuzz {

// A private folder made once per process, removed at exit. The path is
// never freed: the exit handler runs after the statics are destroyed.
inline const std::string& fn_s_Folder() {
    static const std::string* folder = [] {
        char pattern[] = "/tmp/krvx-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        fn_v_SetDebugLevel(-1);  // the "ERROR!" lines of rejected inputs are noise here
        std::atexit([] { std::filesystem::remove_all(fn_s_Folder()); });
        return new std::string(pattern);
    }();
    return *folder;
}

// Writes [data, data + size) to name in the folder; its path.
inline std::string fn_s_WriteFile(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = fn_s_Folder() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return path;
}

}  // namespace fuzz
