// Copyright (c) Kurmo Rivex developers.
//
// Log line parsing: cutting combined-format lines into a CKField record in
// place (tokenizing, the request-line split, integers, the bracketed
// date-time) as the log reader does line by line, and the bracketed
// date-time conversion alone. Reports lines/s and MB/s. The log is seeded
// and built once; each pass restores the buffer (the parse writes NULs
// into it) outside the timed part.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/LogLineParser.h"

namespace {

// Lines built per log; one pass of either benchmark covers them all, so 20 ms per pass means 200
// ns per line.
constexpr size_t kLines = 100000;

// Entry i of dates belongs to line i of bytes. It keeps the opening bracket but not the closing
// one.
struct SLogText {
    std::string bytes;
    size_t lines = 0;
    std::vector<std::string> dates;  // bracketed date-times, as in the log
};

// The function-local static runs the lambda on the first call, and both benchmarks share the
// result. Each calls it before its timed loop, so building the log is never measured.
const SLogText& fn_x_CombinedLog() {
    static const SLogText log = [] {
        SLogText t;
        // The fixed seed gives the same lines on every run, which keeps results comparable.
        std::mt19937_64 random(0x10ca7e5);
        // The picks below use literal moduli (10 paths, 4 referrers, 8 statuses, 4 agents), so a
        // changed table needs its modulus changed too.
        static const char* const kPaths[] = {"/", "/index.html", "/products/item.php", "/img/logo.png",
                                             "/css/site.css", "/js/app.js", "/blog/2026/12/post.html",
                                             "/search", "/missing.html", "/cgi-bin/form.cgi"};
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        static const char* const kReferrers[] = {"-", "http://www.example.com/",
                                                 "http://search.example.org/search?q=blue+widgets&hl=en",
                                                 "http://www.example.net/links.html"};
        static const char* const kAgents[] = {
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/120.0 Safari/537.36",
            "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
            "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148",
            "Mozilla/5.0 (compatible; Examplebot/2.1; +http://www.example.com/bot.html)"};
        static const int kStatus[] = {200, 200, 200, 200, 304, 404, 500, 301};
        t.bytes.reserve(kLines * 260);
        // snprintf returns the untruncated length and append trusts it, so the buffer must stay
        // larger than the longest possible line.
        char line[640];
        int64_t second = 0;
        for (size_t i = 0; i < kLines; ++i) {
            // One draw per line supplies all its fields through different shifts.
            const uint64_t r = random();
            // Steps of 0, 1 or 2 seconds keep the times in order, with repeats. The total stays
            // below 200000 s, so the dates reach 3 January at most.
            second += static_cast<int64_t>(r % 3);
            // Months count 28 days, so the day is valid in each of them. Second 90061 gives day 2,
            // 01:01:01.
            const int day = 1 + static_cast<int>(second / 86400 % 28);
            const int month = static_cast<int>(second / (86400 * 28) % 12);
            char date[64];
            std::snprintf(date, sizeof date, "%02d/%s/2026:%02d:%02d:%02d +0100", day, kMonths[month],
                          static_cast<int>(second / 3600 % 24), static_cast<int>(second / 60 % 60),
                          static_cast<int>(second % 60));
            const char* path = kPaths[(r >> 8) % 10];
            const int n = std::snprintf(
                line, sizeof line, "%u.%u.%u.%u - - [%s] \"GET %s%s HTTP/1.1\" %d %u \"%s\" \"%s\"\n",
                static_cast<unsigned>(10 + (r >> 16) % 200), static_cast<unsigned>((r >> 24) % 256),
                static_cast<unsigned>((r >> 32) % 256), static_cast<unsigned>((r >> 40) % 256), date, path,
                (r >> 48) % 4 == 0 ? "?id=42&page=3" : "", kStatus[(r >> 52) % 8],
                static_cast<unsigned>((r >> 20) % 60000), kReferrers[(r >> 56) % 4], kAgents[(r >> 60) % 4]);
            t.bytes.append(line, static_cast<size_t>(n));
            t.dates.emplace_back(std::string("[") + date);
        }
        t.lines = kLines;
        return t;
    }();
    return log;
}

void BM_ParseCombinedLines(benchmark::State& state) {
    const SLogText& log = fn_x_CombinedLog();
    CLogLineParser parser;
    parser.m_iDetectedFormat = emLFFNCSACombined;
    parser.m_iDetectedDateFormat = emLDFDayMonthYear;
    parser.mfn_v_InitDelimiters();
    // Host, log name, user, date-time, request line, status, bytes sent,
    // referrer, agent.
    parser.m_aiFieldOrder = {0, 1, 2, 12, 18, 22, 16, 27, 28};
    // The reader's buffer: the data, then "\n" and a NUL.
    std::vector<char> buffer(log.bytes.size() + 2);
    // Summing parsed values and handing the sum to DoNotOptimize keeps the compiler from dropping
    // the parse as unused.
    int64_t checksum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), log.bytes.data(), log.bytes.size());
        buffer[log.bytes.size()] = '\n';
        buffer[log.bytes.size() + 1] = '\0';
        state.ResumeTiming();

        char* p = buffer.data();
        // Leaves out the extra newline and NUL, so the loop ends after the last real line.
        char* const end = buffer.data() + log.bytes.size();
        while (p < end) {
            // One record serves all lines, so it is emptied before each.
            parser.m_record.mfn_v_Clear();
            bool lineEnded = false;
            char* q = parser.mfn_pch_TokenizeLine(p, lineEnded);
            // When the tokenizer stops before the line's end, skip the rest of the line. The
            // search length of end + 1 - q takes in the extra newline, so a last line without its
            // own would still be found to end.
            if (!lineEnded) q = static_cast<char*>(std::memchr(q, '\n', static_cast<size_t>(end + 1 - q)));
            // The first ++q steps over the line's terminator, the loop over blank lines and stray
            // carriage returns.
            for (++q; q < end && (*q == '\n' || *q == '\r'); ++q) {
            }
            parser.m_record.mfn_v_Complete(0);
            checksum += parser.m_record.mfn_i64_GetRecordTime() + parser.m_record.mfn_i_GetInt(emLFFTBytes);
            p = q;
        }
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * log.lines));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes.size()));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations() * log.lines),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseCombinedLines)->Unit(benchmark::kMillisecond);

void BM_ParseBracketedDateTime(benchmark::State& state) {
    const SLogText& log = fn_x_CombinedLog();
    CLogLineParser parser;
    // Only the date order is set, as the field is named directly in the call below and no line is
    // tokenized.
    parser.m_iDetectedDateFormat = emLDFDayMonthYear;
    std::vector<std::vector<char>> dates;
    // Writable copies, since the parser takes a char*; the + 1 copies the terminating NUL. They
    // are not restored between passes, so the conversion must leave the text parseable.
    for (const std::string& date : log.dates) dates.emplace_back(date.c_str(), date.c_str() + date.size() + 1);
    int64_t checksum = 0;
    for (auto _ : state) {
        for (std::vector<char>& date : dates) {
            parser.mfn_v_SetItemValue(emLFFTCLFTime, date.data());
            checksum += parser.m_record.mfn_i64_GetRecordTime();
        }
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * dates.size()));
}
BENCHMARK(BM_ParseBracketedDateTime)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
