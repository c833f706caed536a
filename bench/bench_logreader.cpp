// Copyright (c) Kurmo Rivex developers.
//
// The log file reader: a seeded 1,000,000-line combined log, written once to
// the process's temporary folder, read through CHTTPLogFileReader (format
// and date order detected) into CKField records, and the same through the
// log file manager, through the record stream (the analysis's reading
// side: the reorder window and the batches) and from a gzip copy. Reports
// lines/s and MB/s. Each pass builds a fresh reader, as an analysis does;
// the file is in the page cache after the first pass. BM_StreamPreparedLog
// has the lines cut ahead of the reading thread on more threads. BM_StreamSplitLog
// gives the ceiling of a reading side split by file ranges: the log cut
// into consecutive parts of whole lines, each read through a stream of its
// own on a thread of its own, side by side.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis/HTTPLogFileReader.h"
#include "analysis/LogFileManager.h"
#include "analysis/RecordStream.h"
#include "foundation/FileUtil.h"
#include "foundation/Progress.h"

namespace {

constexpr int64_t kLines = 1000000;

struct SLogFile {
    std::string path;
    std::string gzipPath;
    int64_t bytes = 0;
};

const SLogFile& fn_x_LogFile() {
    static const SLogFile file = [] {
        SLogFile f;
        f.path = fn_s_GetTempDir() + "bench-access.log";
        f.gzipPath = f.path + ".gz";
        std::mt19937_64 random(0x5eed1095);
        static const char* const kPages[] = {"/", "/index.html", "/products/item.php", "/blog/2026/12/post.html",
                                             "/search", "/about.html", "/cgi-bin/form.cgi", "/missing.html"};
        static const char* const kFiles[] = {"/img/logo.png", "/css/site.css", "/js/app.js", "/img/photo.jpg",
                                             "/favicon.ico"};
        static const char* const kReferrers[] = {
            "-", "http://www.example.com/", "http://www.example.com/products/item.php?id=12",
            "http://search.example.org/search?q=blue+widgets&hl=en", "http://www.example.net/links.html"};
        static const char* const kAgents[] = {
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 "
            "Safari/537.36",
            "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
            "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148",
            "Mozilla/5.0 (compatible; Examplebot/2.1; +http://www.example.com/bot.html)"};
        static const int kStatus[] = {200, 200, 200, 200, 200, 304, 404, 500};
        FILE* out = std::fopen(f.path.c_str(), "wb");
        gzFile gz = gzopen(f.gzipPath.c_str(), "wb6");
        if (out == nullptr || gz == nullptr) std::abort();
        char line[768];
        // 30 days from 2026-11-01 in time order.
        int64_t second = 0;
        for (int64_t i = 0; i < kLines; ++i) {
            const uint64_t r = random();
            second += static_cast<int64_t>(r % 6);
            const int day = 1 + static_cast<int>(second / 86400 % 30);
            const bool isFile = (r >> 8) % 3 == 0;
            const char* path = isFile ? kFiles[(r >> 12) % 5] : kPages[(r >> 12) % 8];
            const int n = std::snprintf(
                line, sizeof line,
                "10.%u.%u.%u - - [%02d/Nov/2026:%02d:%02d:%02d +0100] \"GET %s%s HTTP/1.1\" %d %u \"%s\" \"%s\"\n",
                static_cast<unsigned>((r >> 16) % 200), static_cast<unsigned>((r >> 24) % 256),
                static_cast<unsigned>((r >> 32) % 256), day, static_cast<int>(second / 3600 % 24),
                static_cast<int>(second / 60 % 60), static_cast<int>(second % 60), path,
                !isFile && (r >> 40) % 4 == 0 ? "?id=42&page=3" : "", kStatus[(r >> 44) % 8],
                static_cast<unsigned>((r >> 20) % 60000), kReferrers[(r >> 48) % 5], kAgents[(r >> 56) % 4]);
            std::fwrite(line, 1, static_cast<size_t>(n), out);
            gzwrite(gz, line, static_cast<unsigned>(n));
            f.bytes += n;
        }
        std::fclose(out);
        gzclose(gz);
        return f;
    }();
    return file;
}

CServerLogCfgData fn_x_Source(const std::string& path, const char* name) {
    CServerLogCfgData source;
    source.m_sName = name;
    source.m_iType = CServerLogCfgData::eLocal;
    source.m_vsFile.push_back(path);
    return source;
}

void fn_v_Report(benchmark::State& state, int64_t records, int64_t checksum) {
    const SLogFile& file = fn_x_LogFile();
    if (records != kLines * static_cast<int64_t>(state.iterations()))
        state.SkipWithError("record count differs from the line count");
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(records);
    state.SetBytesProcessed(file.bytes * static_cast<int64_t>(state.iterations()));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

// Reads path through a fresh reader; the records and a checksum of slots.
void fn_v_ReadFile(benchmark::State& state, const std::string& path) {
    int64_t records = 0;
    int64_t checksum = 0;
    CSilentProgressCallbackData progress;
    for (auto _ : state) {
        CHTTPLogFileReader reader;
        if (!reader.mfn_b_Init(CLogFormatCfg(), fn_x_Source(path, "web1"), progress)) state.SkipWithError("init");
        while (reader.mfn_b_ReadNormalizedRecord()) {
            const CKField& r = reader.mfn_r_Record();
            checksum += r.mfn_i64_GetRecordTime() + r.mfn_i_GetInt(emLFFTHTTPStatus) + r.mfn_i_GetInt(emLFFTBytes) +
                        (r.mfn_psz_GetText(emLFFTFileName) != nullptr) + (r.mfn_psz_GetText(emLFFTUserAgent) != nullptr);
            ++records;
        }
    }
    fn_v_Report(state, records, checksum);
}

void BM_ReadCombinedLog(benchmark::State& state) { fn_v_ReadFile(state, fn_x_LogFile().path); }
BENCHMARK(BM_ReadCombinedLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadCombinedLogGzip(benchmark::State& state) { fn_v_ReadFile(state, fn_x_LogFile().gzipPath); }
BENCHMARK(BM_ReadCombinedLogGzip)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads the log through a fresh manager (one source) per iteration, pull
// (manager, take) handing each record to take; reports the records.
template <class Pull>
void fn_v_PullRecords(benchmark::State& state, Pull&& pull) {
    int64_t records = 0;
    int64_t checksum = 0;
    CSilentProgressCallbackData progress;
    CLogFileCfgData config;
    config.m_vServers.push_back(fn_x_Source(fn_x_LogFile().path, "web1"));
    const auto take = [&](const CKField& r) {
        checksum += r.mfn_i64_GetRecordTime() + r.mfn_i_GetInt(emLFFTSCBytes);
        ++records;
    };
    for (auto _ : state) {
        CHTTPLogFileManager manager;
        if (!manager.mfn_b_Init(config, progress)) state.SkipWithError("init");
        pull(manager, take);
    }
    fn_v_Report(state, records, checksum);
}

// The analyzer's view: records pulled through the manager.
void BM_ManagerCombinedLog(benchmark::State& state) {
    fn_v_PullRecords(state, [](CHTTPLogFileManager& manager, const auto& take) {
        while (const CKField* r = manager.mfn_p_GetNextRecord()) take(*r);
    });
}
BENCHMARK(BM_ManagerCombinedLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The records as the analysis takes them: direct (0), the caller's thread
// does all the reading side's work, so the time is that work per record;
// threaded (1), a reading thread does it beside a caller that only looks.
void BM_StreamCombinedLog(benchmark::State& state) {
    const bool threaded = state.range(0) != 0;
    fn_v_PullRecords(state, [threaded](CHTTPLogFileManager& manager, const auto& take) {
        manager.mfn_v_MarkAnalysisStart();
        CRecordStream stream(manager, threaded);
        while (const CKField* r = stream.mfn_p_Next()) take(*r);
    });
}
BENCHMARK(BM_StreamCombinedLog)->ArgName("threaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Threaded, with the lines cut ahead of the reading thread on more threads
// (PreparedLines.h): the time is what the reading thread keeps per record.
void BM_StreamPreparedLog(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    fn_v_PullRecords(state, [threads](CHTTPLogFileManager& manager, const auto& take) {
        manager.mfn_v_MarkAnalysisStart();
        CRecordStream stream(manager, true, threads);
        while (const CKField* r = stream.mfn_p_Next()) take(*r);
    });
}
BENCHMARK(BM_StreamPreparedLog)->ArgName("cutters")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The log cut into parts consecutive parts of whole lines (written once).
const std::vector<std::string>& fn_r_SplitLog(int parts) {
    static std::vector<std::vector<std::string>> made(9);
    std::vector<std::string>& paths = made[static_cast<size_t>(parts)];
    if (!paths.empty()) return paths;
    std::ifstream in(fn_x_LogFile().path, std::ios::binary);
    std::string line;
    for (int part = 0; part < parts; ++part) {
        paths.push_back(fn_x_LogFile().path + ".part" + std::to_string(part) + "of" + std::to_string(parts));
        std::ofstream out(paths.back(), std::ios::binary);
        for (int64_t i = 0; i < kLines / parts + (part < kLines % parts ? 1 : 0) && std::getline(in, line); ++i)
            out << line << '\n';
    }
    return paths;
}

void BM_StreamSplitLog(benchmark::State& state) {
    const std::vector<std::string>& paths = fn_r_SplitLog(static_cast<int>(state.range(0)));
    std::atomic<int64_t> records{0};
    std::atomic<int64_t> checksum{0};
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (const std::string& path : paths) {
            threads.emplace_back([&, path] {
                CSilentProgressCallbackData progress;
                CLogFileCfgData config;
                config.m_vServers.push_back(fn_x_Source(path, "web1"));
                CHTTPLogFileManager manager;
                if (!manager.mfn_b_Init(config, progress)) {
                    failed = true;
                    return;
                }
                manager.mfn_v_MarkAnalysisStart();
                CRecordStream stream(manager, false);
                int64_t count = 0, sum = 0;
                while (const CKField* r = stream.mfn_p_Next()) {
                    sum += r->mfn_i64_GetRecordTime() + r->mfn_i_GetInt(emLFFTSCBytes);
                    ++count;
                }
                records += count;
                checksum += sum;
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    if (failed) state.SkipWithError("init");
    fn_v_Report(state, records, checksum);
}
BENCHMARK(BM_StreamSplitLog)->ArgName("parts")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
