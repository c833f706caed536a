// Copyright (c) Kurmo Rivex developers.
#include "BenchSupport.h"

#include <sys/resource.h>

#include <cstdlib>

#include "LogGenerator.h"
#include "foundation/CheckedFile.h"
#include "foundation/FileUtil.h"

namespace {

// The size and place of a benchmark's log are read from the environment at each call, and text
// that is not a positive number gives the default. The path helper writes the log with these
// values, but a kept log that already exists is returned as it stands, even when the line or day
// count has changed since.
int64_t fn_i64_Lines() {
    const char* lines = std::getenv("KRVX_BENCH_LINES");
    return lines && std::atoll(lines) > 0 ? std::atoll(lines) : 1000000;
}

}  // namespace

int32_t fn_i_BenchLogDays() {
    const char* days = std::getenv("KRVX_BENCH_DAYS");
    return days && std::atoi(days) > 0 ? std::atoi(days) : 30;
}

std::string fn_s_BenchLogPath(const std::string& name) {
    const char* keep = std::getenv("KRVX_BENCH_LOG");
    const std::string file = keep && *keep ? std::string(keep) : fn_s_GetTempDir() + name;
    if (keep && *keep && fn_b_IsFileExist(file.c_str())) return file;
    CLogGeneratorOptions options;
    options.m_i64Lines = fn_i64_Lines();
    options.m_iDays = fn_i_BenchLogDays();
    if (!fn_b_WriteCombinedLog(file, options)) std::abort();
    return file;
}

std::string fn_s_BenchDataDir(const std::string& name) {
    const std::string temp = fn_s_GetTempDir();
    fn_v_RemoveScratchFolder(temp);
    return temp + name;
}

double fn_d_PeakRSSMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A value of 204800 gives 200.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}
