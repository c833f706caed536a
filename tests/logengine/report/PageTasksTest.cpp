// Copyright (c) Kurmo Rivex developers.
//
// The pages of a period are written as tasks on worker threads: a report
// written with 1, 2 and 8 threads (HTML grid, PNG charts, two tracked
// files, a daily report beside the main one) gives the same files byte for
// byte, the same list of written files in the same order, and the same
// progress steps. A page that cannot be written (its name taken by a
// folder) fails the run naming that page, the first failing one in page
// order when two fail, whatever thread wrote it. The log is small: its
// pages are put on the pool by lowering the size below which they are
// written on the calling thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LogGenerator.h"
#include "ReportPages.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "charts/PngChartGenerator.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/Progress.h"
#include "foundation/WorkerThreads.h"
#include "report/GridGenerator.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplateManager.h"

namespace {

namespace fs = std::filesystem;

// Every position and message given, in order.
class CRecordingProgress : public CProgressCallbackData {
public:
    void mfn_v_SetMessage(const std::string& text) override { m_vSteps.push_back("message " + text); }
    void mfn_v_SetRange(int64_t low, int64_t high) override {
        m_vSteps.push_back("range " + std::to_string(low) + " " + std::to_string(high));
    }
    void mfn_v_SetPos(int64_t position) override { m_vSteps.push_back("pos " + std::to_string(position)); }
    bool mfn_b_Start() override { return true; }
    std::vector<std::string> m_vSteps;
};

// What one report run gave.
struct SRun {
    bool m_bWritten = false;
    std::string m_sReason;             // of the caller's failure-reason scope
    std::vector<std::string> m_vList;  // written files below the root, in order
    std::map<std::string, std::string> m_mapFiles;
    std::vector<std::string> m_vProgress;
};

class PageTasksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(KRVX_TEMPLATE_DIR));
        CLogGeneratorOptions options;
        options.m_i64Lines = 6000;
        options.m_iDays = 3;
        options.m_iClients = 300;
        options.m_iYear = 2026;
        options.m_iMonth = 3;
        options.m_iDay = 2;
        ASSERT_TRUE(fn_b_WriteCombinedLog(m_dir.file("access.log"), options));
    }
    void TearDown() override { fn_v_SetWorkerThreadCount(0); }

    // Analyses the log into a fresh folder and writes the report with
    // threads worker threads; blocked names page files taken by folders.
    SRun mfn_x_Run(int threads, const std::vector<std::string>& blocked = {}) {
        fn_v_SetWorkerThreadCount(threads);
        const fs::path root = m_dir.file("run");
        fs::remove_all(root);
        const std::string report = (root / "report/").string();
        for (const std::string& name : blocked) fs::create_directories(report + name);
        std::unique_ptr<CProjectData> project =
            fn_p_MakeDefaultProject("pages", m_dir.file("access.log"), (root / "data/").string());
        project->m_xSiteInfo.m_vsURL.push_back("http://www.example.com");
        CProfileData& profile = *project->m_vpProfile[0];
        profile.m_xDestination.m_bIsLocal = true;
        profile.m_xDestination.m_sExportFolder = report;
        profile.m_xDestination.m_bDaily = true;
        profile.m_vTrackFiles.emplace_back("/index.html", "");
        profile.m_vTrackFiles.emplace_back("/products/item.php", "");
        SRun run;
        CSilentProgressCallbackData silent;
        CLogFileAnalyzer analyzer;
        EXPECT_EQ(analyzer.mfn_i_Analyze(*project, profile, silent), 0);
        CReportGenerator generator(*project, profile);
        generator.m_i64PagePoolMinHits = 0;  // a small log's pages on the pool too
        generator.mfn_v_SetGridGenerator(new CGridGenerator(&generator));
        auto* chart = new CZinnetChartGenerator();
        chart->m_sFontName = "MS Sans Serif";
        generator.mfn_v_SetChartGenerator(chart);
        CRecordingProgress progress;
        {
            CFailureReasonScope reason;
            run.m_bWritten = generator.mfn_b_GenerateReport(analyzer.mfn_x_GetStatDataManager(), progress);
            run.m_sReason = reason.mfn_s_GetReason();
        }
        run.m_vProgress = progress.m_vSteps;
        for (const auto& [day, paths] : generator.mfn_x_GetWrittenFiles())
            for (const std::string& path : paths)
                run.m_vList.push_back(std::to_string(day) + " " + fs::relative(path, report).string());
        run.m_mapFiles = fn_map_ComparableFiles(report);
        return run;
    }

    CTempDir m_dir;
};

TEST_F(PageTasksTest, FilesListAndProgressDoNotDependOnThreads) {
    const SRun one = mfn_x_Run(1);
    ASSERT_TRUE(one.m_bWritten);
    ASSERT_GT(one.m_vList.size(), 60u);
    // Both tracked files have their page; the daily reports are there.
    EXPECT_EQ(one.m_mapFiles.count("track001.html"), 1u);
    EXPECT_EQ(one.m_mapFiles.count("daily/20260302/track000.html"), 1u);
    for (const int threads : {2, 8}) {
        SCOPED_TRACE(threads);
        const SRun many = mfn_x_Run(threads);
        ASSERT_TRUE(many.m_bWritten);
        EXPECT_EQ(many.m_vList, one.m_vList);
        EXPECT_EQ(many.m_vProgress, one.m_vProgress);
        fn_v_ExpectSameFiles(one.m_mapFiles, many.m_mapFiles, "report");
    }
}

TEST_F(PageTasksTest, FirstPageThatCannotBeWrittenIsNamed) {
    const SRun one = mfn_x_Run(1);
    ASSERT_TRUE(one.m_bWritten);
    // Main-report pages in the order they are written (each list entry is
    // "<day index> <path>").
    std::vector<std::string> pages;
    for (const std::string& entry : one.m_vList)
        if (entry.rfind("0 ", 0) == 0 && entry.size() > 7 && entry.compare(entry.size() - 5, 5, ".html") == 0)
            pages.push_back(entry.substr(2));
    ASSERT_GT(pages.size(), 12u);
    struct SCase {
        std::vector<std::string> blocked;
        std::string named;
    };
    const SCase cases[] = {
        {{pages[10]}, pages[10]},
        {{pages[11], pages[3]}, pages[3]},   // the earlier page, given second
        {{pages[0], pages[12]}, pages[0]},
    };
    for (const SCase& c : cases) {
        for (const int threads : {1, 8}) {
            SCOPED_TRACE(c.named + " threads " + std::to_string(threads));
            const SRun run = mfn_x_Run(threads, c.blocked);
            EXPECT_FALSE(run.m_bWritten);
            EXPECT_NE(run.m_sReason.find("failed in creating " + m_dir.file("run/report/") + c.named + ":"),
                      std::string::npos)
                << run.m_sReason;
        }
    }
}

}  // namespace
