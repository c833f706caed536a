// Copyright (c) Kurmo Rivex developers.
//
// Writes a seeded combined log (LogGenerator.h) for the comparison scripts:
//   krvx_genlog PATH [LINES [DAYS [CLIENTS [URLS]]]]
// Defaults: 1,000,000 lines over 30 days, 50,000 client addresses, drawn
// objects (URLS: line i asks for /item/(i % URLS).html instead). Exit 0
// on success, 1 when the file cannot be written, 2 on bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LogGenerator.h"

namespace {

// argv[i] as a positive number, or fallback when absent; -1 when invalid.
long long fn_ll_Arg(int argc, char** argv, int i, long long fallback) {
    if (i >= argc) return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(argv[i], &end, 10);
    return end && *end == '\0' && value > 0 ? value : -1;
}

}  // namespace

int main(int argc, char** argv) {
    CLogGeneratorOptions options;
    const long long lines = fn_ll_Arg(argc, argv, 2, options.m_i64Lines);
    const long long days = fn_ll_Arg(argc, argv, 3, options.m_iDays);
    const long long clients = fn_ll_Arg(argc, argv, 4, options.m_iClients);
    const long long urls = fn_ll_Arg(argc, argv, 5, 0);
    if (argc < 2 || argc > 6 || lines < 0 || days < 0 || days > 3650 || clients < 0 || clients > 100000000 ||
        urls < 0) {
        std::fprintf(stderr, "usage: krvx_genlog PATH [LINES [DAYS [CLIENTS [URLS]]]]\n");
        return 2;
    }
    options.m_i64Lines = lines;
    options.m_iDays = static_cast<int32_t>(days);
    options.m_iClients = static_cast<int32_t>(clients);
    options.m_i64Urls = urls;
    int64_t bytes = 0;
    if (!fn_b_WriteCombinedLog(argv[1], options, &bytes)) {
        std::fprintf(stderr, "krvx_genlog: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %lld lines over %lld days, %lld bytes\n", argv[1], lines, days, static_cast<long long>(bytes));
    return 0;
}
