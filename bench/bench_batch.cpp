// Copyright (c) Kurmo Rivex developers.
//
// The whole batch job: the steps the desktop program's batch run takes for
// one profile (CLogFileAnalyzer, then CReportGenerator with the HTML grid
// and the PNG chart generator), over a seeded 1,000,000-line combined log
// over 30 days (LogGenerator.h) with the default profile, into a fresh
// database and report folder. Reports the first run's wall time split into
// analysis and report, the process's peak resident size after it, the
// second run over the unchanged log (the analysis skips the file, the
// report is found up to date), also split, then a third run after one new
// day's log (a day's share of the lines, the day after the last) joined the
// folder, against a run of that day's log alone into a new database.
//
// KRVX_BENCH_LINES, KRVX_BENCH_DAYS and KRVX_BENCH_LOG as in BenchSupport.h;
// KRVX_BENCH_OUTPUT (ending with "/") keeps the data and report there;
// KRVX_BENCH_RERUN_FULL=1 removes the report stamp before the second run,
// so that it writes the main report again as a run without the stamp
// would. KRVX_BENCH_NEWDAY_ROUNDS=N (default 5) runs the new day's pair of
// runs N times, the database and report put back as the second run left
// them before each, and reports the medians (the ratio: of the pairs'):
// one pair of runs of a tenth of a second each says little on a shared
// machine. KRVX_THREADS sets the worker threads. Run it pinned to cores
// (taskset -c N).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "LogGenerator.h"
#include "analysis/LogFileAnalyzer.h"
#include "charts/PngChartGenerator.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/FileUtil.h"
#include "foundation/KTime.h"
#include "foundation/Progress.h"
#include "report/GridGenerator.h"
#include "report/ReportGenerator.h"
#include "report/ReportStamp.h"
#include "report/ReportTemplateManager.h"

namespace {

std::string fn_s_WorkDir() {
    const char* keep = std::getenv("KRVX_BENCH_OUTPUT");
    return keep && *keep ? std::string(keep) : fn_s_BenchDataDir("bench-batch/");
}

// The process's CPU time in seconds: on a loaded machine the wall time
// says little, so both are reported.
double fn_d_CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall and CPU seconds of one step.
struct SStepTime {
    double m_dWall = 0;
    double m_dCpu = 0;
};

class CStepClock {
public:
    CStepClock() : m_xStart(std::chrono::steady_clock::now()), m_dCpuStart(fn_d_CpuSeconds()) {}
    SStepTime mfn_x_Elapsed() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - m_xStart).count(),
                fn_d_CpuSeconds() - m_dCpuStart};
    }

private:
    std::chrono::steady_clock::time_point m_xStart;
    double m_dCpuStart;
};

struct SRunTimes {
    SStepTime m_xAnalysis;
    SStepTime m_xReport;
    int64_t m_i64Records = 0;
    int32_t m_iPreloadsTaken = 0;  // period caches read ahead and taken
    double mfn_d_Wall() const { return m_xAnalysis.m_dWall + m_xReport.m_dWall; }
    double mfn_d_Cpu() const { return m_xAnalysis.m_dCpu + m_xReport.m_dCpu; }
};

// One batch run of the project's profile, as CAnalysisDriver::mfn_b_Analyze
// does it (no senders: the profile keeps its report locally).
SRunTimes fn_x_RunBatch(CProjectData& project) {
    CProfileData& profile = *project.m_vpProfile[0];
    CSilentProgressCallbackData progress;
    SRunTimes times;
    CReportGenerator generator(project, profile);
    CLogFileAnalyzer analyzer;
    generator.mfn_v_SetGridGenerator(new CGridGenerator(&generator));
    auto* chart = new CZinnetChartGenerator();
    chart->m_sFontName = "MS Sans Serif";
    generator.mfn_v_SetChartGenerator(chart);

    const CStepClock analysis;
    if (analyzer.mfn_i_Analyze(project, profile, progress) != 0) std::abort();
    times.m_xAnalysis = analysis.mfn_x_Elapsed();
    times.m_i64Records = analyzer.mfn_i64_GetTotalRecords();

    const CStepClock report;
    if (!generator.mfn_b_GenerateReport(analyzer.mfn_x_GetStatDataManager(), progress)) std::abort();
    times.m_xReport = report.mfn_x_Elapsed();
    times.m_iPreloadsTaken = analyzer.mfn_x_GetStatDataManager().mfn_i_GetPreloadsTaken();
    return times;
}

// A project over every "*.log" of logDir, its report in reportDir.
std::unique_ptr<CProjectData> fn_p_MakeBenchProject(const std::string& logDir, const std::string& dataDir,
                                                    const std::string& reportDir) {
    std::unique_ptr<CProjectData> project = fn_p_MakeDefaultProject("bench", logDir + "*.log", dataDir);
    project->m_xSiteInfo.m_vsURL.push_back("http://www.example.com");
    CProfileData& profile = *project->m_vpProfile[0];
    profile.m_xDestination.m_bIsLocal = true;
    profile.m_xDestination.m_sExportFolder = reportDir;
    return project;
}

// Puts source into folder as name: a hard link, else a copy.
void fn_v_PlaceLog(const std::string& source, const std::string& folder, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::remove(folder + name, ec);
    std::filesystem::create_hard_link(source, folder + name, ec);
    if (ec && !std::filesystem::copy_file(source, folder + name, ec)) std::abort();
}

// KRVX_BENCH_NEWDAY_ROUNDS, at least 1; 5 when unset.
int fn_i_NewDayRounds() {
    const char* rounds = std::getenv("KRVX_BENCH_NEWDAY_ROUNDS");
    if (!rounds || !*rounds) return 5;
    return std::max(std::atoi(rounds), 1);
}

// to := a copy of the folder from, modification times included: the period
// cache's key holds the day files' (what to held before goes).
void fn_v_CopyFolder(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::create_directories(to, ec);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = fs::path(to) / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target, ec);
        } else {
            fs::copy_file(entry.path(), target, ec);
            if (!ec) fs::last_write_time(target, fs::last_write_time(entry.path()), ec);
            if (ec) std::abort();
        }
    }
}

// The middle value (the upper one of an even count). REQUIRES: values.
double fn_d_Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each step's median over runs (wall and CPU apart); the records of the first.
SRunTimes fn_x_MedianRun(const std::vector<SRunTimes>& runs) {
    const auto median = [&runs](auto field) {
        std::vector<double> values;
        for (const SRunTimes& run : runs) values.push_back(field(run));
        return fn_d_Median(std::move(values));
    };
    SRunTimes result = runs.front();
    for (SStepTime SRunTimes::*step : {&SRunTimes::m_xAnalysis, &SRunTimes::m_xReport})
        for (double SStepTime::*time : {&SStepTime::m_dWall, &SStepTime::m_dCpu})
            (result.*step).*time = median([=](const SRunTimes& r) { return (r.*step).*time; });
    return result;
}

// The day after the generated log's last one, with a day's share of its
// lines.
std::string fn_s_NewDayLog() {
    const std::string path = fn_s_GetTempDir() + "bench-batch-newday.log";
    CLogGeneratorOptions options;
    const char* lines = std::getenv("KRVX_BENCH_LINES");
    options.m_i64Lines = lines && std::atoll(lines) > 0 ? std::atoll(lines) : 1000000;
    options.m_i64Lines /= fn_i_BenchLogDays();
    const CKTime day = CKTime(options.m_iYear, options.m_iMonth, options.m_iDay, 0, 0, 0) +
                       static_cast<int64_t>(fn_i_BenchLogDays()) * 86400;
    options.m_iDays = 1;
    options.m_iYear = day.GetYear();
    options.m_iMonth = day.GetMonth();
    options.m_iDay = day.GetDay();
    options.m_u64Seed = 0x5eed1096;
    if (!fn_b_WriteCombinedLog(path, options)) std::abort();
    return path;
}

void BM_BatchJob(benchmark::State& state) {
    if (!CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(KRVX_TEMPLATE_DIR)) std::abort();
    const std::string log = fn_s_BenchLogPath("bench-batch.log");
    const std::string newDay = fn_s_NewDayLog();
    const std::string work = fn_s_WorkDir();
    const char* full = std::getenv("KRVX_BENCH_RERUN_FULL");
    SRunTimes first, second, added, alone;
    double pairedRatio = 0;
    double peak = 0;
    for (auto _ : state) {
        for (const char* dir : {"data/", "report/", "logs/", "alone-data/", "alone-report/", "alone-logs/"}) {
            std::error_code ec;
            std::filesystem::remove_all(work + dir, ec);
        }
        fn_v_PlaceLog(log, work + "logs/", "a.log");
        std::unique_ptr<CProjectData> project = fn_p_MakeBenchProject(work + "logs/", work + "data/", work + "report/");
        first = fn_x_RunBatch(*project);
        peak = fn_d_PeakRSSMegabytes();
        state.SetIterationTime(first.mfn_d_Wall());
        state.PauseTiming();
        if (full && *full == '1') {
            std::string stamp = project->m_vpProfile[0]->m_sDataFolder;
            if (stamp.back() != '/') stamp += '/';
            std::remove((stamp + kReportStampFileName).c_str());
        }
        second = fn_x_RunBatch(*project);
        fn_v_PlaceLog(newDay, work + "logs/", "b.log");
        const int rounds = fn_i_NewDayRounds();
        if (rounds > 1) {
            fn_v_CopyFolder(work + "data/", work + "kept-data/");
            fn_v_CopyFolder(work + "report/", work + "kept-report/");
        }
        std::vector<SRunTimes> addedRuns, aloneRuns;
        for (int r = 0; r < rounds; ++r) {
            if (r > 0) {
                fn_v_CopyFolder(work + "kept-data/", work + "data/");
                fn_v_CopyFolder(work + "kept-report/", work + "report/");
            }
            addedRuns.push_back(fn_x_RunBatch(*project));
            for (const char* dir : {"alone-data/", "alone-report/", "alone-logs/"}) {
                std::error_code ec;
                std::filesystem::remove_all(work + dir, ec);
            }
            fn_v_PlaceLog(newDay, work + "alone-logs/", "b.log");
            std::unique_ptr<CProjectData> single =
                fn_p_MakeBenchProject(work + "alone-logs/", work + "alone-data/", work + "alone-report/");
            aloneRuns.push_back(fn_x_RunBatch(*single));
        }
        added = fn_x_MedianRun(addedRuns);
        alone = fn_x_MedianRun(aloneRuns);
        std::vector<double> ratios;
        for (size_t r = 0; r < addedRuns.size(); ++r)
            ratios.push_back(addedRuns[r].mfn_d_Wall() / aloneRuns[r].mfn_d_Wall());
        pairedRatio = fn_d_Median(std::move(ratios));
        state.ResumeTiming();
    }
    // clang-format off
    state.counters["analysis_ms"]        = first.m_xAnalysis.m_dWall * 1000.0;
    state.counters["analysis_cpu_ms"]    = first.m_xAnalysis.m_dCpu * 1000.0;
    state.counters["report_ms"]          = first.m_xReport.m_dWall * 1000.0;
    state.counters["report_cpu_ms"]      = first.m_xReport.m_dCpu * 1000.0;
    state.counters["lines/s"]            = static_cast<double>(first.m_i64Records) / first.mfn_d_Wall();
    state.counters["peak_rss_MB"]        = peak;
    state.counters["second_analysis_ms"] = second.m_xAnalysis.m_dWall * 1000.0;
    state.counters["second_report_ms"]   = second.m_xReport.m_dWall * 1000.0;
    state.counters["second_cpu_ms"]      = second.mfn_d_Cpu() * 1000.0;
    state.counters["second_run_pct"]     = 100.0 * second.mfn_d_Wall() / first.mfn_d_Wall();
    state.counters["second_cpu_pct"]     = 100.0 * second.mfn_d_Cpu() / first.mfn_d_Cpu();
    state.counters["newday_ms"]          = added.mfn_d_Wall() * 1000.0;
    state.counters["newday_analysis_ms"] = added.m_xAnalysis.m_dWall * 1000.0;
    state.counters["newday_report_ms"]   = added.m_xReport.m_dWall * 1000.0;
    state.counters["newday_alone_ms"]    = alone.mfn_d_Wall() * 1000.0;
    state.counters["alone_analysis_ms"]  = alone.m_xAnalysis.m_dWall * 1000.0;
    state.counters["alone_report_ms"]    = alone.m_xReport.m_dWall * 1000.0;
    state.counters["newday_ratio"]       = pairedRatio;
    state.counters["newday_preloaded"]   = added.m_iPreloadsTaken;
    state.counters["newday_cpu_ratio"]   = added.mfn_d_Cpu() / alone.mfn_d_Cpu();
    // clang-format on
}
BENCHMARK(BM_BatchJob)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
