// Copyright (c) Kurmo Rivex developers.
//
// Names from the configuration in a written report. A small generated log,
// plus a few lines for a tracked file whose URL holds markup, is analysed
// for a project and a profile with hostile names (markup and quotes) or
// with an ordinary "&", and the report is written with daily sub-reports
// and Flash chart data, so that pages, menu scripts and chart XML files are
// all there. Every written page must be free of the raw names, show each
// name escaped exactly once wherever the template puts it, and keep its
// markup intact. One analysis per process: each case is its own test.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "LogGenerator.h"
#include "PageScan.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "charts/FlashChartGenerator.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/Progress.h"
#include "report/GridGenerator.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplateManager.h"
#include "statdb/StatDataManager.h"

namespace {

namespace fs = std::filesystem;

// A tracked file whose URL holds markup: its name is the subject of the
// titles of its sections.
const char* const kTrackedUrl = "/t<b>'&.html";
const char* const kTrackedUrlHtml = "/t&lt;b&gt;&#39;&amp;.html";

struct SNameCase {
    const char* m_pLabel;
    const char* m_pProject;
    const char* m_pProfile;
    const char* m_pProjectHtml;  // as every page must show it
    const char* m_pProfileHtml;
};

// clang-format off
const SNameCase kCases[] = {
    {"Markup",
     "A<b>\"'&</title><script>x</script>", "P<i>\"'&</p><script>y()</script>",
     "A&lt;b&gt;&quot;&#39;&amp;&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;",
     "P&lt;i&gt;&quot;&#39;&amp;&lt;/p&gt;&lt;script&gt;y()&lt;/script&gt;"},
    {"Ampersand", "My Site & Co", "Sales & Marketing", "My Site &amp; Co", "Sales &amp; Marketing"},
};
// clang-format on

void PrintTo(const SNameCase& names, std::ostream* out) { *out << names.m_pLabel; }

size_t fn_i_Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

class ReportConfigEscapeTest : public ::testing::TestWithParam<SNameCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(KRVX_TEMPLATE_DIR));
        const std::string log = m_dir.file("access.log");
        CLogGeneratorOptions options;
        options.m_i64Lines = 600;
        options.m_iDays = 2;  // 2026-11-01 and 02
        options.m_iClients = 40;
        ASSERT_TRUE(fn_b_WriteCombinedLog(log, options));
        std::string tracked;
        for (int minute = 0; minute < 3; ++minute)
            tracked += "10.9.9.9 - - [03/Nov/2026:10:0" + std::to_string(minute) + ":00 +0000] \"GET " +
                       kTrackedUrl + " HTTP/1.1\" 200 2048 \"-\" \"Mozilla/5.0 (X11; Linux x86_64)\"\n";
        fn_v_WriteWholeFile(log, fn_s_ReadWholeFile(log) + tracked);

        m_pProject = fn_p_MakeDefaultProject(GetParam().m_pProject, log, m_dir.file("data/"));
        m_pProject->m_xSiteInfo.m_vsURL.push_back("http://www.example.com");
        CProfileData& profile = *m_pProject->m_vpProfile[0];
        profile.m_sName = GetParam().m_pProfile;
        profile.m_iChartType = 1;
        profile.m_vTrackFiles.emplace_back("/t*", "");
        CReportDestinationOption& destination = profile.m_xDestination;
        destination.m_bIsLocal = true;
        destination.m_sExportFolder = m_dir.file("out/");
        destination.m_bDaily = true;
    }

    CTempDir m_dir;
    CEventLogCapture m_log;
    std::unique_ptr<CProjectData> m_pProject;
    CSilentProgressCallbackData m_progress;
};

TEST_P(ReportConfigEscapeTest, EveryPageShowsTheNamesEscapedOnce) {
    const SNameCase& names = GetParam();
    CProfileData& profile = *m_pProject->m_vpProfile[0];
    CLogFileAnalyzer analyzer;
    ASSERT_EQ(analyzer.mfn_i_Analyze(*m_pProject, profile, m_progress), 0) << m_log.mfn_s_Text();

    CReportGenerator generator(*m_pProject, profile);
    generator.mfn_v_SetGridGenerator(new CGridGenerator(&generator));
    generator.mfn_v_SetChartGenerator(new CFlashChartGenerator());
    ASSERT_TRUE(generator.mfn_b_GenerateReport(analyzer.mfn_x_GetStatDataManager(), m_progress)) << m_log.mfn_s_Text();

    // Markers of a text escaped twice.
    const char* const kTwice[] = {"&amp;amp;", "&amp;lt;", "&amp;gt;", "&amp;quot;", "&amp;#39;"};
    // A section heading of the tracked file: its prefix, then the name.
    const std::string trackedTitle = std::string(kTrackedUrlHtml) + "</h2>";
    int pages = 0, scripts = 0, charts = 0, trackedTitles = 0;
    for (const auto& [day, files] : generator.mfn_x_GetWrittenFiles()) {
        for (const std::string& file : files) {
            const std::string kind = fs::path(file).extension().string();
            if (kind != ".html" && kind != ".htm" && kind != ".js" && kind != ".xml") continue;
            SCOPED_TRACE(file);
            const std::string text = fn_s_ReadWholeFile(file);
            EXPECT_EQ(text.find(names.m_pProject), std::string::npos);
            EXPECT_EQ(text.find(names.m_pProfile), std::string::npos);
            EXPECT_EQ(text.find(kTrackedUrl), std::string::npos);
            for (const char* twice : kTwice) EXPECT_EQ(text.find(twice), std::string::npos) << twice;
            if (kind == ".xml") {
                ++charts;
                continue;
            }
            if (fs::path(file).filename() == "menu.js") {
                ++scripts;
                continue;
            }
            if (kind == ".js") continue;  // the template's tree script
            ++pages;
            EXPECT_EQ(page_scan::fn_x_ScanPage(text).m_sError, "");
            // The template puts both names into the head of every page.
            EXPECT_GE(fn_i_Count(text, names.m_pProjectHtml), 1u);
            EXPECT_GE(fn_i_Count(text, names.m_pProfileHtml), 1u);
            if (text.find(trackedTitle) != std::string::npos) ++trackedTitles;
        }
    }
    // The main report and three days, each with its menu script.
    EXPECT_EQ(scripts, 4);
    EXPECT_GT(pages, 4 * 5);
    EXPECT_GT(charts, 0);
    EXPECT_GT(trackedTitles, 0);

    const std::string out = m_dir.file("out/");
    const std::string both = std::string(names.m_pProjectHtml) + " - " + names.m_pProfileHtml;
    EXPECT_NE(fn_s_ReadWholeFile(out + "index.html").find("<title>" + both + "</title>"), std::string::npos);
    const std::string left = fn_s_ReadWholeFile(out + "leftmenu.html");
    EXPECT_NE(left.find("<title>" + both + "</title>"), std::string::npos);
    EXPECT_NE(left.find(std::string("<p class=\"menu-project\">") + names.m_pProjectHtml + "</p>"), std::string::npos);
    EXPECT_NE(left.find(std::string("<p class=\"menu-profile\">") + names.m_pProfileHtml + "</p>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Names, ReportConfigEscapeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SNameCase>& param) { return param.param.m_pLabel; });

}  // namespace
