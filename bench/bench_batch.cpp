// Copyright (c) Kurmo Rivex developers.
//
// The whole batch job: the steps the desktop program's batch run takes for
// one profile (CLogFileAnalyzer, then CReportGenerator with the HTML grid
// and the PNG chart generator), over a seeded 1,000,000-line combined log
// over 30 days (LogGenerator.h) with the default profile, into a fresh
// database and report folder. Reports the first run's wall time split into
// analysis and report, the process's peak resident size after it, and the
// second run over the unchanged log (the analysis skips the file, the
// report rewrites the main report only), also split.
//
// KRVX_BENCH_LINES and KRVX_BENCH_LOG as in BenchSupport.h; KRVX_BENCH_OUTPUT
// (ending with "/") keeps the data and report there. Run it pinned to one
// core (taskset -c N).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "charts/PngChartGenerator.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/FileUtil.h"
#include "foundation/Progress.h"
#include "report/GridGenerator.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplateManager.h"

namespace {

std::string fn_s_WorkDir() {
    const char* keep = std::getenv("KRVX_BENCH_OUTPUT");
    return keep && *keep ? std::string(keep) : fn_s_GetTempDir() + "bench-batch/";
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
    return times;
}

void BM_BatchJob(benchmark::State& state) {
    if (!CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(KRVX_TEMPLATE_DIR)) std::abort();
    const std::string log = fn_s_BenchLogPath("bench-batch.log");
    const std::string dataDir = fn_s_WorkDir() + "data/";
    const std::string reportDir = fn_s_WorkDir() + "report/";
    SRunTimes first, second;
    for (auto _ : state) {
        fn_b_RemoveDir(dataDir);
        fn_b_RemoveDir(reportDir);
        std::unique_ptr<CProjectData> project = fn_p_MakeDefaultProject("bench", log, dataDir);
        project->m_xSiteInfo.m_vsURL.push_back("http://www.example.com");
        CProfileData& profile = *project->m_vpProfile[0];
        profile.m_xDestination.m_bIsLocal = true;
        profile.m_xDestination.m_sExportFolder = reportDir;
        first = fn_x_RunBatch(*project);
        state.SetIterationTime(first.mfn_d_Wall());
        state.PauseTiming();
        second = fn_x_RunBatch(*project);
        state.ResumeTiming();
    }
    // clang-format off
    state.counters["analysis_ms"]        = first.m_xAnalysis.m_dWall * 1000.0;
    state.counters["analysis_cpu_ms"]    = first.m_xAnalysis.m_dCpu * 1000.0;
    state.counters["report_ms"]          = first.m_xReport.m_dWall * 1000.0;
    state.counters["report_cpu_ms"]      = first.m_xReport.m_dCpu * 1000.0;
    state.counters["lines/s"]            = static_cast<double>(first.m_i64Records) / first.mfn_d_Wall();
    state.counters["peak_rss_MB"]        = fn_d_PeakRSSMegabytes();
    state.counters["second_analysis_ms"] = second.m_xAnalysis.m_dWall * 1000.0;
    state.counters["second_report_ms"]   = second.m_xReport.m_dWall * 1000.0;
    state.counters["second_cpu_ms"]      = second.mfn_d_Cpu() * 1000.0;
    state.counters["second_run_pct"]     = 100.0 * second.mfn_d_Wall() / first.mfn_d_Wall();
    state.counters["second_cpu_pct"]     = 100.0 * second.mfn_d_Cpu() / first.mfn_d_Cpu();
    // clang-format on
}
BENCHMARK(BM_BatchJob)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
