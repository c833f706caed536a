// Copyright (c) Kurmo Rivex developers.
//
// The worker-thread count changes the speed only: a multi-day log (two
// files: one with comment and blank lines and a rejected line, one with
// CRLF line ends, both several reader buffers long) is analysed and
// reported (HTML grid, PNG charts, daily to yearly reports) with 1, 2 and
// 8 threads, each into a fresh folder. Every database file and every
// report file must equal the first one-thread run's byte for byte (pages
// without their generated time). So must the database under the settings
// that rewrite a record's texts as it is counted (lower-cased names,
// parameters left out, the visitor taken from a cookie and cut from it),
// which the reading thread's copies of the texts must not change. A run
// that adds a day, reporting from the period cache read ahead with more
// than one thread, gives the same files too.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "LogGenerator.h"
#include "ReportPages.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "charts/PngChartGenerator.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/Progress.h"
#include "foundation/WorkerThreads.h"
#include "report/GridGenerator.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplateManager.h"
#include "statdb/DayPrefetch.h"

namespace {

namespace fs = std::filesystem;

std::string fn_s_ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void fn_v_WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// The files below folder equal expected, byte for byte.
void fn_v_ExpectSameFiles(const std::map<std::string, std::string>& expected, const fs::path& folder) {
    ::fn_v_ExpectSameFiles(expected, fn_map_ComparableFiles(folder), folder.string());
}

class ThreadCountEqualityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(KRVX_TEMPLATE_DIR));
        CLogGeneratorOptions options;
        options.m_i64Lines = 24000;
        options.m_iDays = 9;
        options.m_iClients = 900;
        options.m_iYear = 2026;
        options.m_iMonth = 12;
        options.m_iDay = 27;
        ASSERT_TRUE(fn_b_WriteCombinedLog(m_dir.file("all.log"), options));
        // The period merges' day loaders run for these small days too.
        CDayPrefetch::mfn_v_SetLoaderMinBytes(0);
        const std::string all = fn_s_ReadFile(m_dir.file("all.log"));
        const size_t half = all.find('\n', all.size() / 2) + 1;
        // The first half with a comment line, blank lines and a line without
        // a time among its lines; the second half with CRLF line ends.
        std::string first = all.substr(0, half);
        const size_t cut = first.find('\n', first.size() / 3) + 1;
        first.insert(cut, "# a comment line\n\n\r\nnot a log line\n");
        std::string second;
        for (const char c : all.substr(half)) {
            if (c == '\n') second += '\r';
            second += c;
        }
        fs::create_directories(m_dir.file("logs"));
        fn_v_WriteFile(m_dir.file("logs/access.log.1"), first);
        fn_v_WriteFile(m_dir.file("logs/access.log.2"), second);
    }
    void TearDown() override {
        fn_v_SetWorkerThreadCount(0);
        CDayPrefetch::mfn_v_SetLoaderMinBytes(CDayPrefetch::kLoaderMinBytes);
    }

    // Analysis and report with threads worker threads into a fresh folder
    // name (always the same path: pages may name it), or with fresh false
    // on with the folder's database and report; adjust changes the project
    // before the run.
    void mfn_v_Run(int threads, const std::string& name, const std::string& logs = "logs/access.log.*",
                   const std::function<void(CProjectData&)>& adjust = {}, bool fresh = true) {
        fn_v_SetWorkerThreadCount(threads);
        if (fresh) fs::remove_all(m_dir.file(name));
        std::unique_ptr<CProjectData> project =
            fn_p_MakeDefaultProject("equal", m_dir.file(logs), m_dir.file(name + "/data/"));
        project->m_xSiteInfo.m_vsURL.push_back("http://www.example.com");
        if (adjust) adjust(*project);
        CProfileData& profile = *project->m_vpProfile[0];
        // A new project names a folder of its own beside an existing one.
        if (fresh)
            m_sDataFolder = profile.m_sDataFolder;
        else
            profile.m_sDataFolder = m_sDataFolder;
        CReportDestinationOption& destination = profile.m_xDestination;
        destination.m_bIsLocal = true;
        destination.m_sExportFolder = m_dir.file(name + "/report/");
        destination.m_bDaily = destination.m_bWeekly = destination.m_bMonthly = destination.m_bYearly = true;
        CSilentProgressCallbackData progress;
        CLogFileAnalyzer analyzer;
        ASSERT_EQ(analyzer.mfn_i_Analyze(*project, profile, progress), 0);
        EXPECT_GT(analyzer.mfn_i64_GetTotalRecords(), fresh ? 5000 : 500);
        CReportGenerator generator(*project, profile);
        generator.mfn_v_SetGridGenerator(new CGridGenerator(&generator));
        auto* chart = new CZinnetChartGenerator();
        chart->m_sFontName = "MS Sans Serif";
        generator.mfn_v_SetChartGenerator(chart);
        ASSERT_TRUE(generator.mfn_b_GenerateReport(analyzer.mfn_x_GetStatDataManager(), progress));
        m_iPreloadsTaken = analyzer.mfn_x_GetStatDataManager().mfn_i_GetPreloadsTaken();
        m_iDaysMergedAhead = analyzer.mfn_x_GetStatDataManager().mfn_i_GetDaysMergedAhead();
    }

    CTempDir m_dir;
    int32_t m_iPreloadsTaken = 0;    // by the last run's report
    int32_t m_iDaysMergedAhead = 0;  // merged beside the last run's analysis, taken by its report
    std::string m_sDataFolder;       // of the last fresh run
};

TEST_F(ThreadCountEqualityTest, DatabaseAndReportDoNotDependOnThreads) {
    const std::string name = "run";
    ASSERT_NO_FATAL_FAILURE(mfn_v_Run(1, name));
    const std::map<std::string, std::string> data = fn_map_ComparableFiles(m_dir.file(name + "/data"));
    const std::map<std::string, std::string> report = fn_map_ComparableFiles(m_dir.file(name + "/report"));
    ASSERT_GT(data.size(), 9u);
    ASSERT_GT(report.size(), 20u);
    for (const int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        ASSERT_NO_FATAL_FAILURE(mfn_v_Run(threads, name));
        // With more than two threads the report starts from the days merged
        // beside the analysis: all but the newest of the nine.
        EXPECT_EQ(m_iDaysMergedAhead, threads > 2 ? 8 : 0);
        ASSERT_NO_FATAL_FAILURE(fn_v_ExpectSameFiles(data, m_dir.file(name + "/data")));
        ASSERT_NO_FATAL_FAILURE(fn_v_ExpectSameFiles(report, m_dir.file(name + "/report")));
    }
}

TEST_F(ThreadCountEqualityTest, TextRewritingSettingsGiveTheSameDatabase) {
    // Mixed-case paths with queries, visitors known by a cookie's "sid"
    // (some cookies without one: their address counts), referrers.
    std::string log = "#Fields: date time c-ip cs-method cs-uri-stem cs-uri-query sc-status sc-bytes "
                      "cs(User-Agent) cs(Cookie) cs(Referer)\n";
    char line[512];
    for (int i = 0; i < 6000; ++i) {
        const int visitor = i * 7919 % 301;
        std::snprintf(line, sizeof(line),
                      "2026-12-%02d %02d:%02d:%02d 10.0.%d.%d GET /Dir%d/Page%d.HTML %s 200 %d Mozilla/5.0+(X%d) "
                      "%s http://www.search%d.com/find?q=Word%d\n",
                      1 + i / 2000, i / 100 % 20, i % 60, i * 13 % 60, visitor / 200, visitor % 200, i % 5,
                      i * 31 % 97, i % 3 ? "id=7" : "-", 100 + i % 900, i % 4,
                      i % 6 ? ("a=1;+sid=" + std::to_string(visitor * 3 % 120) + ";+b=2").c_str() : "b=3", i % 9,
                      i % 40);
        log += line;
    }
    fs::create_directories(m_dir.file("cookie"));
    fn_v_WriteFile(m_dir.file("cookie/ex.log"), log);
    const auto adjust = [](CProjectData& project) {
        project.m_xCookieOption.m_iVisitorIDMode = 2;
        project.m_xCookieOption.m_sIdentText = "sid";
    };
    // The analysis settings are the data root's: set for this test only.
    CAnalyzeOption& analyze = fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption;
    struct CRestore {
        CAnalyzeOption& option;
        const CAnalyzeOption saved = option;
        ~CRestore() { option = saved; }
    } restore{analyze};
    analyze.m_bConvertFileNameToLowCase = true;
    analyze.m_bIgnoreParameter = true;
    ASSERT_NO_FATAL_FAILURE(mfn_v_Run(1, "rewrite", "cookie/ex.log", adjust));
    const std::map<std::string, std::string> data = fn_map_ComparableFiles(m_dir.file("rewrite/data"));
    ASSERT_GT(data.size(), 3u);
    // The settings took: the paths are stored lower-cased.
    bool lower = false, upper = false;
    for (const auto& [path, bytes] : data) {
        lower = lower || bytes.find("/dir1/page") != std::string::npos;
        upper = upper || bytes.find("/Dir1/") != std::string::npos;
    }
    EXPECT_TRUE(lower && !upper);
    ASSERT_NO_FATAL_FAILURE(mfn_v_Run(2, "rewrite", "cookie/ex.log", adjust));
    fn_v_ExpectSameFiles(data, m_dir.file("rewrite/data"));
}

// A run that adds a day to a database reports the period from its cache,
// read ahead beside the analysis with more than one thread: the same files.
TEST_F(ThreadCountEqualityTest, AddedDayDoesNotDependOnThreads) {
    const std::string all = fn_s_ReadFile(m_dir.file("all.log"));
    const size_t lastLine = all.rfind('\n', all.size() - 2) + 1;
    const std::string lastDay = all.substr(all.find('[', lastLine), 12);  // "[dd/Mon/yyyy"
    const size_t late = all.find(lastDay);
    ASSERT_NE(late, std::string::npos);
    // Written once: the database keeps the logs' modification times.
    fs::create_directories(m_dir.file("steps"));
    fn_v_WriteFile(m_dir.file("steps/early.log"), all.substr(0, all.rfind('\n', late) + 1));
    fn_v_WriteFile(m_dir.file("steps/late.log"), all.substr(all.rfind('\n', late) + 1));
    std::map<std::string, std::string> data, report;
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        ASSERT_NO_FATAL_FAILURE(mfn_v_Run(threads, "added", "steps/early.log"));
        ASSERT_NO_FATAL_FAILURE(mfn_v_Run(threads, "added", "steps/*.log", {}, false));
        EXPECT_EQ(m_iPreloadsTaken, threads > 1 ? 1 : 0);
        if (threads == 1) {
            data = fn_map_ComparableFiles(m_dir.file("added/data"));
            report = fn_map_ComparableFiles(m_dir.file("added/report"));
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(fn_v_ExpectSameFiles(data, m_dir.file("added/data")));
        ASSERT_NO_FATAL_FAILURE(fn_v_ExpectSameFiles(report, m_dir.file("added/report")));
    }
}

}  // namespace
