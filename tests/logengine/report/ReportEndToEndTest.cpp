// Copyright (c) Kurmo Rivex developers.
//
// End to end: a generated combined log of a few thousand lines over eleven
// days (two months, three weeks) is analysed with the default profile,
// every sub-report kind on and two tracked files, then written with the PNG
// chart generator and the HTML grid in page-break modes 0 and 2. Checks the
// run, the event log, the markup of every page, the local links and images,
// the PNG files, that a second run over unchanged data writes nothing, and
// what makes it write the main report again. One analysis per process: each mode is its own case.
//
// With KRVX_E2E_OUTPUT set to a folder (ending with "/"), the report of the
// case is written there and kept, for looking at it in a browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ChartTestSupport.h"
#include "LogGenerator.h"
#include "PageScan.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "charts/PngChartGenerator.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/Progress.h"
#include "report/GridGenerator.h"
#include "report/ReportGenerator.h"
#include "report/ReportStamp.h"
#include "report/ReportTemplateManager.h"
#include "statdb/StatDataManager.h"

namespace {

namespace fs = std::filesystem;

void fn_v_FlipByte(const std::string& path, std::streamoff offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(offset);
    const char c = static_cast<char>(file.get() ^ 0x20);
    file.seekp(offset);
    file.put(c);
}
using page_scan::fn_x_ScanPage;
using page_scan::SPageScan;

// The local file a reference of a page in folder names; "" for a link off
// the report (a scheme, an anchor only).
std::string fn_s_LocalTarget(const fs::path& folder, std::string ref) {
    static const std::regex scheme(R"(^[a-zA-Z][a-zA-Z0-9+.-]*:)");
    if (ref.empty() || ref[0] == '#' || std::regex_search(ref, scheme)) return "";
    ref = ref.substr(0, ref.find_first_of("#?"));
    std::string decoded;
    for (size_t i = 0; i < ref.size(); ++i) {
        if (ref[i] == '%' && i + 2 < ref.size()) {
            decoded += static_cast<char>(std::stoi(ref.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += ref[i];
        }
    }
    return (folder / decoded).lexically_normal().string();
}

std::vector<std::string> fn_vs_ErrorLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        if (line.find("ERROR!") != std::string::npos || line.find("SERIOUS") != std::string::npos)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

class ReportEndToEndTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        const char* keep = std::getenv("KRVX_E2E_OUTPUT");
        m_sOut = keep && *keep ? keep : m_dir.file("out/");
        ASSERT_TRUE(CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(KRVX_TEMPLATE_DIR));
        CLogGeneratorOptions options;
        options.m_i64Lines = 4000;
        options.m_iDays = 11;  // 2026-10-27 to 2026-11-06
        options.m_iClients = 400;
        options.m_iYear = 2026;
        options.m_iMonth = 10;
        options.m_iDay = 27;
        ASSERT_TRUE(fn_b_WriteCombinedLog(m_dir.file("access.log"), options));
        m_pProject = fn_p_MakeDefaultProject("e2e", m_dir.file("access.log"), m_dir.file("data/"));
        m_pProject->m_xSiteInfo.m_vsURL.push_back("http://www.example.com");
        CProfileData& profile = mfn_x_Profile();
        profile.m_iPageBreakMode = GetParam();
        profile.m_vTrackFiles.emplace_back("/index.html", "");
        profile.m_vTrackFiles.emplace_back("/downloads/tool-3.zip", "");
        CReportDestinationOption& destination = profile.m_xDestination;
        destination.m_bIsLocal = true;
        destination.m_sExportFolder = m_sOut;
        destination.m_bDaily = destination.m_bWeekly = destination.m_bMonthly = destination.m_bYearly = true;
    }

    CProfileData& mfn_x_Profile() { return *m_pProject->m_vpProfile[0]; }

    // One report run over manager; returns the written-files map.
    CDayIdxFileMap mfn_x_Generate(CStatDataManager& manager, std::vector<int32_t>* skipped = nullptr,
                                  bool expected = true) {
        CReportGenerator generator(*m_pProject, mfn_x_Profile());
        generator.mfn_v_SetGridGenerator(new CGridGenerator(&generator));
        auto* chart = new CZinnetChartGenerator();
        chart->m_sFontName = "MS Sans Serif";
        generator.mfn_v_SetChartGenerator(chart);
        EXPECT_EQ(generator.mfn_b_GenerateReport(manager, m_progress), expected);
        if (skipped) skipped->assign(generator.m_viSkippedReportIDs.begin(), generator.m_viSkippedReportIDs.end());
        return generator.mfn_x_GetWrittenFiles();
    }

    CTempDir m_dir;
    CEventLogCapture m_log;
    std::string m_sOut;
    std::unique_ptr<CProjectData> m_pProject;
    CSilentProgressCallbackData m_progress;
};

TEST_P(ReportEndToEndTest, DefaultProfileWritesACompleteReport) {
    CLogFileAnalyzer analyzer;
    ASSERT_EQ(analyzer.mfn_i_Analyze(*m_pProject, mfn_x_Profile(), m_progress), 0) << m_log.mfn_s_Text();
    ASSERT_EQ(analyzer.mfn_i64_GetTotalRecords(), 4000);

    std::vector<int32_t> skipped;
    const CDayIdxFileMap written = mfn_x_Generate(analyzer.mfn_x_GetStatDataManager(), &skipped);
    EXPECT_TRUE(skipped.empty()) << "first skipped id " << skipped.front();
    // 11 days, 2 weeks, 2 months, 1 year and the main report.
    EXPECT_EQ(written.size(), 17u);
    for (int32_t idx : {0, 20261027, 20261106, 202610, 202611, 2026}) EXPECT_TRUE(written.count(idx)) << idx;

    // Not even the "zero items" lines: every listed report has rows here.
    ASSERT_FALSE(m_log.mfn_s_Text().empty());
    const std::vector<std::string> errors = fn_vs_ErrorLines(m_log.mfn_s_Text());
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();

    int32_t pages = 0, images = 0, menuLinks = 0;
    std::set<std::string> missing;
    for (const auto& [idx, files] : written) {
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            ASSERT_TRUE(fs::exists(file));
            const fs::path path(file);
            if (path.extension() == ".png") {
                SPngImage image;
                EXPECT_TRUE(fn_b_ReadPng(file, image));
                EXPECT_GT(image.m_iWidth, 0);
                ++images;
                continue;
            }
            if (path.filename() == "menu.js") {
                const std::string script = fn_s_ReadWholeFile(file);
                static const std::regex link(R"re((?:gLnk\("[^"]*", |gFld\()"(?:[^"\\]|\\.)*", ?"([^"]+)"\))re");
                for (std::sregex_iterator it(script.begin(), script.end(), link), last; it != last; ++it) {
                    const std::string target = fn_s_LocalTarget(path.parent_path(), (*it)[1]);
                    if (!target.empty() && !fs::exists(target)) missing.insert(file + " -> " + (*it)[1].str());
                    ++menuLinks;
                }
            }
            if (path.extension() != ".html") continue;
            ++pages;
            const std::string html = fn_s_ReadWholeFile(file);
            const SPageScan scan = fn_x_ScanPage(html);
            EXPECT_EQ(scan.m_sError, "");
            for (const std::string& ref : scan.m_vsRefs) {
                const std::string target = fn_s_LocalTarget(path.parent_path(), ref);
                if (!target.empty() && !fs::exists(target)) missing.insert(file + " -> " + ref);
            }
            for (const std::string& ref : scan.m_vsRefs)
                EXPECT_FALSE(ref.size() > 1 && ref[0] == '/') << "root-relative link " << ref;
            // Each chart image has its title above it.
            static const std::regex chart(R"re(<figure class="chart">\s*(<figcaption>[^<]+</figcaption>\s*)?<img)re");
            for (std::sregex_iterator it(html.begin(), html.end(), chart), last; it != last; ++it)
                EXPECT_TRUE((*it)[1].matched) << it->str();
            for (const auto& [src, size] : scan.m_mapImgSize) {
                if (fs::path(src).extension() != ".png") continue;
                SPngImage image;
                ASSERT_TRUE(fn_b_ReadPng(fn_s_LocalTarget(path.parent_path(), src), image)) << src;
                EXPECT_EQ(size, std::make_pair(image.m_iWidth, image.m_iHeight)) << src;
            }
        }
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing targets, the first: " << *missing.begin();
    // Single-page mode: one page a period; else a page per report group too.
    if (GetParam() == 2) EXPECT_EQ(pages, 17);
    else EXPECT_GT(pages, 17 * 5);
    EXPECT_GT(images, 17);
    // Mode 0: each of the 17 folders has its menu; mode 2 writes none.
    if (GetParam() == 2) EXPECT_EQ(menuLinks, 0);
    else EXPECT_GT(menuLinks, 17 * 20);

    // Nothing new and nothing changed: the report on disk stands, untouched.
    analyzer.mfn_x_GetStatDataManager().mfn_v_Release();
    const std::string mainPage = m_sOut + "index.html";
    const std::string mainText = fn_s_ReadWholeFile(mainPage);
    const auto mainTime = fs::last_write_time(mainPage);
    const auto rerun = [&] {
        CStatDataManager next;
        next.mfn_v_Init(*m_pProject, mfn_x_Profile());
        return mfn_x_Generate(next);
    };
    EXPECT_TRUE(rerun().empty());
    EXPECT_EQ(fs::last_write_time(mainPage), mainTime);
    EXPECT_EQ(fn_s_ReadWholeFile(mainPage), mainText);

    // What makes the main report be written again (only it), and then
    // stand again on the next run.
    std::string stamp = mfn_x_Profile().m_sDataFolder;
    if (stamp.back() != '/') stamp += '/';
    stamp += kReportStampFileName;
    const std::string chart = *std::find_if(written.at(0).begin(), written.at(0).end(),
                                            [](const std::string& f) { return fs::path(f).extension() == ".png"; });
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"a page is missing", [&] { fs::remove(mainPage); }},
        {"a chart is empty", [&] { fs::resize_file(chart, 0); }},
        {"the site address changed", [&] { m_pProject->m_xSiteInfo.m_vsURL.push_back("http://www.example.org"); }},
        {"a report option changed",
         [&] {
             CReportOption* leaf = &mfn_x_Profile().m_xReport;
             while (!leaf->m_vChildren.empty()) leaf = &leaf->m_vChildren.front();
             ++leaf->m_iItemCount;
         }},
        {"the stamp is missing", [&] { fs::remove(stamp); }},
        {"the stamp is damaged", [&] { fn_v_FlipByte(stamp, 3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fs::exists(stamp));
        c.change();
        const CDayIdxFileMap again = rerun();
        EXPECT_EQ(again.size(), 1u);
        EXPECT_EQ(again.count(0), 1u);
        EXPECT_TRUE(fs::exists(mainPage));
        EXPECT_TRUE(rerun().empty());
    }
    EXPECT_EQ(fn_vs_ErrorLines(m_log.mfn_s_Text()).size(), errors.size()) << fn_vs_ErrorLines(m_log.mfn_s_Text()).back();
}

// A chart image that cannot be written fails the report: a serious line
// names the file and the reason, and no stamp claims the report whole, so
// the next run writes it again.
TEST_P(ReportEndToEndTest, ChartThatCannotBeWrittenFailsTheReport) {
    CLogFileAnalyzer analyzer;
    ASSERT_EQ(analyzer.mfn_i_Analyze(*m_pProject, mfn_x_Profile(), m_progress), 0) << m_log.mfn_s_Text();
    // A folder where the main report's daily chart goes: the rename fails.
    const std::string blocked = m_sOut + "Daily_Hits.png";
    fs::create_directories(blocked + "/x");
    mfn_x_Generate(analyzer.mfn_x_GetStatDataManager(), nullptr, false);
    const std::string log = m_log.mfn_s_Text();
    EXPECT_NE(log.find("SERIOUS"), std::string::npos) << log;
    EXPECT_NE(log.find(blocked), std::string::npos) << log;
    std::string stamp = mfn_x_Profile().m_sDataFolder;
    if (stamp.back() != '/') stamp += '/';
    EXPECT_FALSE(fs::exists(stamp + kReportStampFileName));
}

INSTANTIATE_TEST_SUITE_P(PageBreakModes, ReportEndToEndTest, ::testing::Values(0, 2));

}  // namespace
