// Copyright (c) Kurmo Rivex developers.
//
// Report pages and result folders for comparison in tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

// The page without the time it was generated at (its footer's
// "Generated <time>").
inline std::string fn_s_WithoutGeneratedTime(std::string page) {
    for (size_t at = page.find("Generated "); at != std::string::npos; at = page.find("Generated ", at + 1)) {
        const size_t end = page.find('<', at);
        if (end != std::string::npos) page.erase(at + 10, end - at - 10);
    }
    return page;
}

// Relative path -> bytes of every file below root (pages without their
// generated time). The period cache and the report stamp are left out: they
// are keys of the run's surroundings (day files' modification times, the
// report folder), not results, and differ between any two runs.
inline std::map<std::string, std::string> fn_map_ComparableFiles(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::filesystem::path name = entry.path().filename();
        if (!entry.is_regular_file() || name == "merged.dat" || name == "stamp.dat") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (entry.path().extension() == ".html") bytes = fn_s_WithoutGeneratedTime(std::move(bytes));
        files[std::filesystem::relative(entry.path(), root).string()] = std::move(bytes);
    }
    return files;
}

// Where two texts part: the offset and some bytes of each from there.
inline std::string fn_s_FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    const size_t from = i < 40 ? 0 : i - 40;
    return "at " + std::to_string(i) + ": \"" + a.substr(from, 120) + "\" / \"" + b.substr(from, 120) + "\"";
}

// got holds the files of expected, byte for byte, and no others; where
// names them in a failure.
inline void fn_v_ExpectSameFiles(const std::map<std::string, std::string>& expected,
                                 const std::map<std::string, std::string>& got, const std::string& where) {
    ASSERT_EQ(got.size(), expected.size()) << where;
    for (const auto& [path, bytes] : expected) {
        const auto found = got.find(path);
        ASSERT_NE(found, got.end()) << where << "/" << path;
        EXPECT_TRUE(found->second == bytes)
            << where << "/" << path << " differs: " << fn_s_FirstDifference(bytes, found->second);
    }
}
