// Copyright (c) Kurmo Rivex developers.
//
// The whole analysis: a seeded 1,000,000-line combined log over 30 days
// (LogGenerator.h), written once to the process's temporary folder, is
// analysed with the default profile into a fresh database (no report).
// Reports lines/s of that run, the process's peak resident size after it,
// and the time of a second run over the unchanged log (which only checks
// the read state and skips the file). The file is in the page cache after
// it was written. KRVX_BENCH_LOG / KRVX_BENCH_LINES: see BenchSupport.h.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "BenchSupport.h"
#include "LogGenerator.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/FileUtil.h"
#include "foundation/Progress.h"

namespace {

// One analysis of the log into dataDir; its wall time in seconds.
double fn_d_Analyze(CProjectData& project, int64_t& records) {
    CSilentProgressCallbackData progress;
    CLogFileAnalyzer analyzer;
    const auto start = std::chrono::steady_clock::now();
    if (analyzer.mfn_i_Analyze(project, *project.m_vpProfile[0], progress) != 0) std::abort();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    records = analyzer.mfn_i64_GetTotalRecords();
    return elapsed.count();
}

void BM_AnalyzeFreshDatabase(benchmark::State& state) {
    static const std::string log = fn_s_BenchLogPath("bench-analyze.log");
    const std::string dataDir = fn_s_BenchDataDir("bench-analyze-data/");
    double first = 0, second = 0;
    int64_t records = 0, secondRecords = 0;
    for (auto _ : state) {
        fn_b_RemoveDir(dataDir);
        std::unique_ptr<CProjectData> project = fn_p_MakeDefaultProject("bench", log, dataDir);
        project->m_xSiteInfo.m_vsURL.push_back("http://www.example.com");
        first = fn_d_Analyze(*project, records);
        state.SetIterationTime(first);
        state.PauseTiming();
        second = fn_d_Analyze(*project, secondRecords);
        state.ResumeTiming();
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(records) / first);
    state.counters["peak_rss_MB"] = benchmark::Counter(fn_d_PeakRSSMegabytes());
    state.counters["second_run_ms"] = benchmark::Counter(second * 1000.0);
    state.counters["second_run_pct"] = benchmark::Counter(100.0 * second / first);
    state.counters["second_run_lines"] = benchmark::Counter(static_cast<double>(secondRecords));
}
BENCHMARK(BM_AnalyzeFreshDatabase)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// A 200,000-line log over 10 days, and the same lines with each pair of
// days dealt out a line at a time (several servers in one file, one a day
// behind): both analysed into fresh databases. Reports both rates and the
// interleaved run's time as a share of the sorted run's.
void BM_AnalyzeInterleavedDays(benchmark::State& state) {
    const std::string dir = fn_s_GetTempDir();
    const std::string sortedLog = dir + "bench-sorted.log", mixedLog = dir + "bench-mixed.log";
    CLogGeneratorOptions options;
    options.m_i64Lines = 200000;
    options.m_iDays = 10;
    options.m_iClients = 5000;
    if (!fn_b_WriteCombinedLog(sortedLog, options)) std::abort();
    std::string sorted;
    {
        std::ifstream in(sortedLog, std::ios::binary);
        sorted.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ofstream(mixedLog, std::ios::binary) << fn_s_InterleaveDays(sorted, 2);
    double sortedTime = 0, mixedTime = 0;
    int64_t records = 0;
    for (auto _ : state) {
        for (const auto& [log, time] : {std::pair{sortedLog, &sortedTime}, std::pair{mixedLog, &mixedTime}}) {
            const std::string dataDir = fn_s_BenchDataDir("bench-interleaved-data/");
            fn_b_RemoveDir(dataDir);
            std::unique_ptr<CProjectData> project = fn_p_MakeDefaultProject("bench", log, dataDir);
            *time = fn_d_Analyze(*project, records);
        }
        state.SetIterationTime(mixedTime);
    }
    state.counters["sorted_lines/s"] = benchmark::Counter(static_cast<double>(records) / sortedTime);
    state.counters["interleaved_lines/s"] = benchmark::Counter(static_cast<double>(records) / mixedTime);
    state.counters["interleaved_pct_of_sorted"] = benchmark::Counter(100.0 * mixedTime / sortedTime);
}
BENCHMARK(BM_AnalyzeInterleavedDays)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
