// Copyright (c) Kurmo Rivex developers.
//
// Reading day files back, as a report's merge does: the bench log
// (BenchSupport.h; KRVX_BENCH_LOG for another, such as a day of a million
// URLs) is analysed once into a database in the temporary folder, then its
// day files are loaded, each into a new day object, alone
// (BM_LoadDays) and added to a period object with reset tables
// (BM_LoadAndAddDays), on the benchmark's thread. Reports the bytes read
// per second and the seconds per day. BM_MergeShardDays: the log split by
// visitor into the shards of a counting split by visitor, each part
// analysed into a database of its own; per day, the parts' day files
// (loaded untimed) merged into one day, what that counting would add at
// the end of each day.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "analysis/VisitorShards.h"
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

// log analysed into a fresh database named name in dataDir: its project and
// its day files, by day.
std::unique_ptr<CProjectData> fn_p_Analyse(const std::string& name, const std::string& log,
                                          const std::string& dataDir, std::map<int32_t, std::string>& dayPaths) {
    std::unique_ptr<CProjectData> project = fn_p_MakeDefaultProject(name, log, dataDir);
    CSilentProgressCallbackData progress;
    CLogFileAnalyzer analyzer;
    if (analyzer.mfn_i_Analyze(*project, *project->m_vpProfile[0], progress) != 0) std::abort();
    CStatDayFileIndex index;
    const std::string folder = project->m_vpProfile[0]->m_sDataFolder;
    if (!fn_b_RebuildDayFileIndex(folder, index) || index.empty()) std::abort();
    for (const auto& entry : index) dayPaths[entry.second] = fn_s_GetStatFilePath(folder, fn_s_GetDayFileName(entry.second));
    return project;
}

// The database of the bench log, analysed on the first call.
const CDays& fn_x_Days() {
    static const CDays days = [] {
        CDays made;
        const std::string dataDir = fn_s_BenchDataDir("bench-dayload-data/");
        fn_b_RemoveDir(dataDir);
        std::map<int32_t, std::string> dayPaths;
        made.project = fn_p_Analyse("bench", fn_s_BenchLogPath("bench-dayload.log"), dataDir, dayPaths);
        for (const auto& [dayIdx, path] : dayPaths) {
            made.paths.push_back(path);
            struct stat status {};
            if (::stat(path.c_str(), &status) != 0) std::abort();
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

// The bench log's days as the visitor shards would hold them: per day, each
// shard's day file (days without every shard's file left out).
struct CShardDays {
    kvector<std::unique_ptr<CProjectData>> projects;  // one per shard
    kvector<kvector<std::string>> paths;              // per day, per shard
};

const CShardDays& fn_x_ShardDays() {
    static const CShardDays days = [] {
        CShardDays made;
        const std::string dataDir = fn_s_BenchDataDir("bench-dayload-shards/");
        fn_b_RemoveDir(dataDir);
        if (!fn_b_CheckDirectory(dataDir.c_str())) std::abort();
        std::ifstream in(fn_s_BenchLogPath("bench-dayload.log"));
        kvector<std::ofstream> parts;
        for (int32_t i = 0; i < kVisitorShards; ++i) parts.emplace_back(dataDir + "part" + std::to_string(i) + ".log");
        for (std::string line; std::getline(in, line);)
            parts[static_cast<size_t>(fn_i_VisitorShard(line.substr(0, line.find(' '))))] << line << '\n';
        parts.clear();
        std::map<int32_t, kvector<std::string>> byDay;
        for (int32_t i = 0; i < kVisitorShards; ++i) {
            const std::string name = "part" + std::to_string(i);
            std::map<int32_t, std::string> dayPaths;
            made.projects.push_back(fn_p_Analyse(name, dataDir + name + ".log", dataDir + name + "/", dayPaths));
            for (const auto& [dayIdx, path] : dayPaths) byDay[dayIdx].push_back(path);
        }
        for (auto& [dayIdx, paths] : byDay)
            if (paths.size() == static_cast<size_t>(kVisitorShards)) made.paths.push_back(std::move(paths));
        return made;
    }();
    return days;
}

void BM_MergeShardDays(benchmark::State& state) {
    const CShardDays& days = fn_x_ShardDays();
    const CProjectData& project = *days.projects[0];
    const CProfileData& profile = *project.m_vpProfile[0];
    kvector<CShardDayNotes> notes(static_cast<size_t>(kVisitorShards));
    kvector<const CShardDayNotes*> notePointers;
    for (const CShardDayNotes& note : notes) notePointers.push_back(&note);
    for (auto _ : state) {
        for (const kvector<std::string>& paths : days.paths) {
            state.PauseTiming();
            kvector<std::unique_ptr<CExDayStatData>> shards;
            kvector<CDayStatData*> shardPointers;
            for (const std::string& path : paths) {
                shards.push_back(std::make_unique<CExDayStatData>());
                std::exception_ptr error;
                if (!fn_b_LoadDayInto(path, *shards.back(), &project, &profile, error)) std::abort();
                shardPointers.push_back(shards.back().get());
            }
            auto day = std::make_unique<CExDayStatData>();
            day->mfn_v_Init(project, profile);
            state.ResumeTiming();
            fn_v_MergeShardDays(shardPointers, notePointers, *day, -1, 5000, 30);
            benchmark::DoNotOptimize(day->totals.counters[0]);
            state.PauseTiming();
            day.reset();
            shards.clear();
            state.ResumeTiming();
        }
    }
    state.counters["days"] = static_cast<double>(days.paths.size());
    state.counters["s/day"] =
        benchmark::Counter(static_cast<double>(days.paths.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MergeShardDays)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
