// Copyright (c) Kurmo Rivex developers.
//
// Reading day files back, as a report's merge does: the bench log
// (BenchSupport.h; KRVX_BENCH_LOG for another, such as a day of a million
// URLs) is analysed once into a database in the temporary folder, then its
// day files are loaded, each into a new day object, alone
// (BM_LoadDays) and added to a period object with reset tables
// (BM_LoadAndAddDays), on the benchmark's thread. Reports the bytes read
// per second and the seconds per day.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/FileUtil.h"
#include "foundation/Progress.h"
#include "statdb/DayPrefetch.h"
#include "statdb/ExDayStatData.h"
#include "statdb/PeriodCache.h"
#include "statdb/StatDataFiles.h"
#include "statdb/WebReportData.h"

namespace {

struct CDays {
    std::unique_ptr<CProjectData> project;
    kvector<std::string> paths;
    int64_t bytes = 0;
};

// The database of the bench log, analysed on the first call.
const CDays& fn_x_Days() {
    static const CDays days = [] {
        CDays made;
        const std::string log = fn_s_BenchLogPath("bench-dayload.log");
        const std::string dataDir = fn_s_BenchDataDir("bench-dayload-data/");
        fn_b_RemoveDir(dataDir);
        made.project = fn_p_MakeDefaultProject("bench", log, dataDir);
        CSilentProgressCallbackData progress;
        CLogFileAnalyzer analyzer;
        if (analyzer.mfn_i_Analyze(*made.project, *made.project->m_vpProfile[0], progress) != 0) std::abort();
        CStatDayFileIndex index;
        const std::string folder = made.project->m_vpProfile[0]->m_sDataFolder;
        if (!fn_b_RebuildDayFileIndex(folder, index) || index.empty()) std::abort();
        kvector<int32_t> dayIdxs;
        for (const auto& entry : index) dayIdxs.push_back(entry.second);
        std::sort(dayIdxs.begin(), dayIdxs.end());
        for (const int32_t dayIdx : dayIdxs) {
            made.paths.push_back(fn_s_GetStatFilePath(folder, fn_s_GetDayFileName(dayIdx)));
            struct stat status {};
            if (::stat(made.paths.back().c_str(), &status) != 0) std::abort();
            made.bytes += status.st_size;
        }
        return made;
    }();
    return days;
}

void fn_v_Run(benchmark::State& state, bool add) {
    const CDays& days = fn_x_Days();
    const CProfileData& profile = *days.project->m_vpProfile[0];
    for (auto _ : state) {
        CWebReportData period;
        period.mfn_v_Init(*days.project, profile);
        fn_v_ResetPeriodTables(period);
        for (const std::string& path : days.paths) {
            CExDayStatData day;
            std::exception_ptr error;
            if (!fn_b_LoadDayInto(path, day, days.project.get(), &profile, error)) std::abort();
            if (add) period += day;
        }
        benchmark::DoNotOptimize(period.totals.counters[0]);
    }
    state.SetBytesProcessed(state.iterations() * days.bytes);
    state.counters["days"] = static_cast<double>(days.paths.size());
    state.counters["s/day"] =
        benchmark::Counter(static_cast<double>(days.paths.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LoadDays(benchmark::State& state) { fn_v_Run(state, false); }
BENCHMARK(BM_LoadDays)->Unit(benchmark::kMillisecond);

void BM_LoadAndAddDays(benchmark::State& state) { fn_v_Run(state, true); }
BENCHMARK(BM_LoadAndAddDays)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
