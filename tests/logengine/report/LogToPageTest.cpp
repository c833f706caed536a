// Copyright (c) Kurmo Rivex developers.
//
// Small logs analysed with the default profile and written as a report,
// checked on the written pages: a table row of a period is the sum of its
// days even when the entry was far down on one of them, and IPv6 clients
// get their countries and their share on the IPV6 page. One analysis per
// process: each case is its own test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "IPDBConvert.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/KException.h"
#include "foundation/Progress.h"
#include "report/GridGenerator.h"
#include "report/ReportGenerator.h"
#include "report/ReportStamp.h"
#include "report/ReportTemplateManager.h"
#include "statdb/StatDataManager.h"

namespace {

// A combined log line of client at day (of November 2026) and time.
std::string fn_s_Line(const std::string& client, int day, int second, const std::string& url, int bytes,
                      const std::string& referrer = "-") {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d/Nov/2026:%02d:%02d:%02d +0000", day, 8 + second / 3600,
                  second / 60 % 60, second % 60);
    return client + " - - [" + stamp + "] \"GET " + url + " HTTP/1.1\" 200 " + std::to_string(bytes) +
           " \"" + referrer + "\" \"Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0\"\n";
}

// The cells of the table rows of page whose cells hold text, each cell's
// text without markup and blanks.
std::vector<std::vector<std::string>> fn_x_RowsWith(const std::string& page, const std::string& text) {
    static const std::regex row(R"(<tr[^>]*>([\s\S]*?)</tr>)");
    static const std::regex cell(R"(<t[dh][^>]*>([\s\S]*?)</t[dh]>)");
    static const std::regex tag(R"(<[^>]*>|&nbsp;|\s)");
    std::vector<std::vector<std::string>> rows;
    for (auto r = std::sregex_iterator(page.begin(), page.end(), row); r != std::sregex_iterator(); ++r) {
        const std::string inner = (*r)[1];
        if (inner.find(text) == std::string::npos) continue;
        std::vector<std::string> cells;
        for (auto c = std::sregex_iterator(inner.begin(), inner.end(), cell); c != std::sregex_iterator(); ++c)
            cells.push_back(std::regex_replace(std::string((*c)[1]), tag, ""));
        rows.push_back(cells);
    }
    return rows;
}

class LogToPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(KRVX_TEMPLATE_DIR));
    }
    void TearDown() override { fn_p_GetLogDataManager()->m_xIPInfo.mfn_v_Clear(); }

    // Analyses log with the default profile and writes the main report;
    // returns the written pages' texts.
    std::vector<std::string> mfn_vs_Report(const std::string& log) {
        const std::string path = m_dir.file("access.log");
        fn_v_WriteWholeFile(path, log);
        std::unique_ptr<CProjectData> project = fn_p_MakeDefaultProject("rows", path, m_dir.file("data/"));
        project->m_xSiteInfo.m_vsURL.push_back("http://www.example.com");
        CProfileData& profile = *project->m_vpProfile[0];
        profile.m_xDestination.m_bIsLocal = true;
        profile.m_xDestination.m_sExportFolder = m_dir.file("out/");
        CSilentProgressCallbackData progress;
        CLogFileAnalyzer analyzer;
        EXPECT_EQ(analyzer.mfn_i_Analyze(*project, profile, progress), 0) << m_log.mfn_s_Text();
        CReportGenerator generator(*project, profile);
        generator.mfn_v_SetGridGenerator(new CGridGenerator(&generator));
        EXPECT_TRUE(generator.mfn_b_GenerateReport(analyzer.mfn_x_GetStatDataManager(), progress))
            << m_log.mfn_s_Text();
        std::vector<std::string> pages;
        for (const auto& [day, files] : generator.mfn_x_GetWrittenFiles()) {
            for (const std::string& file : files) {
                if (file.size() > 5 && file.compare(file.size() - 5, 5, ".html") == 0)
                    pages.push_back(fn_s_ReadWholeFile(file));
            }
        }
        return pages;
    }

    // Every row of every page that names text.
    static std::vector<std::vector<std::string>> fn_x_AllRowsWith(const std::vector<std::string>& pages,
                                                                 const std::string& text) {
        std::vector<std::vector<std::string>> rows;
        for (const std::string& page : pages) {
            for (auto& row : fn_x_RowsWith(page, text)) rows.push_back(row);
        }
        return rows;
    }

    CTempDir m_dir;
    CEventLogCapture m_log;
};

// Two days. On the first, 300 images of 3 hits of 1,000 bytes, each image
// asked for by its own client in three visits, and /x.gif once, 2,048
// bytes to 10.9.9.9 before them: both at the bottom of every ranking of
// their day. On the second, 10.9.9.9 asks for /x.gif 5 times. The period's
// rows of the image, the URL and the visitor show 6 hits and 12 KB (the
// first day's cut left 5 and 10 KB).
TEST_F(LogToPageTest, RowOfAnEntryCutOnOneDayHoldsThatDay) {
    std::string log = fn_s_Line("10.9.9.9", 1, 0, "/x.gif", 2048);
    for (int visit = 0; visit < 3; ++visit) {
        for (int image = 0; image < 300; ++image)
            log += fn_s_Line(fn_s_Format("10.0.%d.%d", image / 100, image % 100), 1, 60 + visit * 3600 + image,
                             "/img/" + std::to_string(image) + ".gif", 1000);
    }
    for (int hit = 0; hit < 5; ++hit) log += fn_s_Line("10.9.9.9", 2, hit, "/x.gif", 2048);

    const std::vector<std::string> pages = mfn_vs_Report(log);
    static const std::regex bandwidth(R"([0-9.]+(Bytes|KB|MB))");
    for (const char* entry : {"/x.gif", "10.9.9.9"}) {
        SCOPED_TRACE(entry);
        int bandwidthCells = 0;
        for (const auto& cells : fn_x_AllRowsWith(pages, entry)) {
            ASSERT_GE(cells.size(), 3u);
            if (entry[0] == '/') {
                EXPECT_EQ(cells[2], "6") << ::testing::PrintToString(cells);
            }
            for (const std::string& cell : cells) {
                if (!std::regex_match(cell, bandwidth)) continue;
                EXPECT_EQ(cell, "12.00KB") << ::testing::PrintToString(cells);
                ++bandwidthCells;
            }
        }
        EXPECT_GT(bandwidthCells, 0);
    }
}

// Two days. On the first, 120 class B networks of one client each ask for
// /p.html in 3 visits from a search for a phrase of their own, and
// 172.16.9.9 once from a search for "zebra": the network 172.16 and the
// phrase are at the bottom of the class B ranking and of the page's and the
// engine's phrases. On the second, 172.16.9.9 searches "zebra" in 5 visits.
// The period's rows of the network and of the phrase show 6 hits (the first
// day's cut left 5).
TEST_F(LogToPageTest, NestedRowOfAnEntryCutOnOneDayHoldsThatDay) {
    const auto search = [](const std::string& phrase) { return "http://www.google.com/search?q=" + phrase; };
    std::string log = fn_s_Line("172.16.9.9", 1, 0, "/p.html", 1000, search("zebra"));
    for (int hit = 0; hit < 3; ++hit) {
        for (int net = 0; net < 120; ++net)
            log += fn_s_Line(fn_s_Format("10.%d.0.1", net), 1, 60 + hit * 3600 + net, "/p.html", 1000,
                             search("w" + std::to_string(net)));
    }
    for (int visit = 0; visit < 5; ++visit)
        log += fn_s_Line("172.16.9.9", 2, visit * 3600, "/p.html", 1000, search("zebra"));

    const std::vector<std::string> pages = mfn_vs_Report(log);
    // The class B table: network, country, hits.
    const auto network = fn_x_AllRowsWith(pages, "172.16.*");
    EXPECT_TRUE(std::any_of(network.begin(), network.end(), [](const std::vector<std::string>& cells) {
        return cells.size() > 3 && cells[1] == "172.16.*" && cells[3] == "6";
    })) << ::testing::PrintToString(network);
    // The page's phrase, the phrase and the engine's phrase: phrase, hits.
    const auto phrase = fn_x_AllRowsWith(pages, "zebra");
    EXPECT_GE(phrase.size(), 3u);
    for (const auto& cells : phrase) {
        ASSERT_GT(cells.size(), 2u);
        EXPECT_EQ(cells[2], "6") << ::testing::PrintToString(cells);
    }
}

// A visit open at midnight that the next day's time-out closes ends on
// /a.html, which has no hit that day: the period's exit and bounce pages
// count it, so the exits add up to every visit.
TEST_F(LogToPageTest, VisitEndedOnAPageWithoutHitsThatDayIsAnExitAndABounce) {
    const auto line = [](const char* client, const char* time, const char* page) {
        return std::string(client) + " - - [" + time + " +0000] \"GET " + page + " HTTP/1.1\" 200 100 \"-\" " +
               "\"Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0\"\n";
    };
    const std::vector<std::string> pages =
        mfn_vs_Report(line("192.0.2.1", "10/Mar/2024:23:50:00", "/a.html") +
                      line("192.0.2.2", "10/Mar/2024:23:55:00", "/b.html") +
                      line("192.0.2.3", "11/Mar/2024:00:05:00", "/c.html") +
                      line("192.0.2.2", "11/Mar/2024:00:45:00", "/b.html"));
    for (const char* title : {"<title>Exit Pages", "<title>Bounce Pages"}) {
        SCOPED_TRACE(title);
        const auto page = std::find_if(pages.begin(), pages.end(),
                                       [title](const std::string& text) { return text.find(title) != std::string::npos; });
        ASSERT_NE(page, pages.end());
        EXPECT_FALSE(fn_x_RowsWith(*page, "/a.html").empty());
        if (std::string(title) == "<title>Exit Pages") {
            EXPECT_NE(page->find("100.00%"), std::string::npos);
        }
    }
}

// IPv6 clients of two countries beside IPv4 ones, the IP data converted from
// CSV rows into the program folder and loaded as the program loads it: the
// country table names their countries, the IPV6 page splits the hits.
TEST_F(LogToPageTest, IPv6ClientsGetTheirCountriesAndTheirShare) {
    fn_v_WriteWholeFile(m_dir.file("ip.csv"),
                        "1.0.0.0,1.0.0.255,AU\n"
                        "2001:200::,2001:218:2000:51:ffff:ffff:ffff:ffff,JP\n"
                        "2a02:c7c::,2a02:c7f:ffff:ffff:ffff:ffff:ffff:ffff,GB\n");
    CIPDBConverter converter;
    ASSERT_TRUE(converter.mfn_b_AddCsvFile(m_dir.file("ip.csv")));
    ASSERT_TRUE(converter.mfn_b_Write(m_dir.file("rvxman.dll"))) << converter.m_sError;
    CLogDataManager& root = *fn_p_GetLogDataManager();
    const std::string programDir = root.m_sProgramDir;
    root.m_sProgramDir = m_dir.file("");
    CSilentProgressCallbackData progress;
    const bool loaded = root.mfn_b_InitIPInfoData(progress);
    root.m_sProgramDir = programDir;
    ASSERT_TRUE(loaded);

    std::string log;
    int second = 0;
    for (int hit = 0; hit < 3; ++hit) log += fn_s_Line("2001:218:2000:51::1", 1, second++, "/a.html", 1000);
    for (int hit = 0; hit < 2; ++hit) log += fn_s_Line("2a02:c7d:1234::5", 1, second++, "/a.html", 1000);
    for (int hit = 0; hit < 4; ++hit) log += fn_s_Line("1.0.0.7", 1, second++, "/a.html", 1000);
    const std::vector<std::string> pages = mfn_vs_Report(log);

    // The country table and the IP-type table: name, then hits; the visitor
    // tables: address, then country (cells without blanks).
    struct SRow {
        const char* text;  // as the page writes it
        const char* first;
        const char* second;
    };
    for (const SRow& c : {SRow{"Japan", "Japan", "3"}, SRow{"United Kingdom", "UnitedKingdom", "2"},
                          SRow{"Australia", "Australia", "4"}, SRow{"IPv6", "IPv6", "5"}, SRow{"IPv4", "IPv4", "4"},
                          SRow{"2001:218:2000:51::1", "2001:218:2000:51::1", "Japan"},
                          SRow{"2a02:c7d:1234::5", "2a02:c7d:1234::5", "UnitedKingdom"}}) {
        SCOPED_TRACE(c.text);
        const auto rows = fn_x_AllRowsWith(pages, c.text);
        const bool shown = std::any_of(rows.begin(), rows.end(), [&c](const std::vector<std::string>& cells) {
            return cells.size() > 2 && cells[1] == c.first && cells[2] == c.second;
        });
        EXPECT_TRUE(shown) << ::testing::PrintToString(rows);
    }
}

// The driver leaves the IP table to the first profile that needs it: a run
// that counts records and writes pages reads it (beside its set-up when
// there are worker threads), a rerun with nothing new does not. A damaged
// table ends the run that would count before its first record: nothing is
// committed, and the table stays to be read.
TEST_F(LogToPageTest, IPTableIsReadByTheRunsThatCountOrWritePagesOnly) {
    fn_v_WriteWholeFile(m_dir.file("ip.csv"), "1.0.0.0,1.0.0.255,AU\n");
    CIPDBConverter converter;
    ASSERT_TRUE(converter.mfn_b_AddCsvFile(m_dir.file("ip.csv")));
    ASSERT_TRUE(converter.mfn_b_Write(m_dir.file("good.dll"))) << converter.m_sError;
    const std::string good = fn_s_ReadWholeFile(m_dir.file("good.dll"));
    const std::string damaged = "XXXX" + std::string(64, '\0');
    fn_v_WriteWholeFile(m_dir.file("rvxman.dll"), good);
    CLogDataManager& root = *fn_p_GetLogDataManager();
    struct SProgramDir {
        CLogDataManager& root;
        std::string saved = root.m_sProgramDir;
        ~SProgramDir() {
            root.m_sProgramDir = saved;
            root.mfn_v_ClearIPInfoData();
        }
    } programDir{root};
    root.m_sProgramDir = m_dir.file("");

    const std::string path = m_dir.file("access.log");
    std::unique_ptr<CProjectData> project = fn_p_MakeDefaultProject("rows", path, m_dir.file("data/"));
    CProfileData& profile = *project->m_vpProfile[0];
    profile.m_xDestination.m_bIsLocal = true;
    profile.m_xDestination.m_sExportFolder = m_dir.file("out/");
    // A run of the driver over the log: its Australian hits on the pages
    // written, "none" when none names them.
    auto run = [&](const std::string& log) {
        // Written only when it changes: the same lines written again in a
        // later second look like a log that may have new lines, whose run
        // reads the table beside its set-up.
        if (!std::filesystem::exists(path) || fn_s_ReadWholeFile(path) != log) fn_v_WriteWholeFile(path, log);
        root.mfn_v_DeferIPInfoData();
        CSilentProgressCallbackData progress;
        CLogFileAnalyzer analyzer;
        EXPECT_EQ(analyzer.mfn_i_Analyze(*project, profile, progress), 0) << m_log.mfn_s_Text();
        CReportGenerator generator(*project, profile);
        generator.mfn_v_SetGridGenerator(new CGridGenerator(&generator));
        EXPECT_TRUE(generator.mfn_b_GenerateReport(analyzer.mfn_x_GetStatDataManager(), progress));
        std::vector<std::string> pages;
        for (const auto& [day, files] : generator.mfn_x_GetWrittenFiles())
            for (const std::string& file : files)
                if (file.ends_with(".html")) pages.push_back(fn_s_ReadWholeFile(file));
        for (const auto& cells : fn_x_AllRowsWith(pages, "Australia"))
            if (cells.size() > 2 && cells[1] == "Australia") return cells[2];
        return std::string("none");
    };

    std::string log;
    for (int hit = 0; hit < 4; ++hit) log += fn_s_Line("1.0.0.7", 1, hit, "/a.html", 1000);
    EXPECT_EQ(run(log), "4");
    EXPECT_TRUE(root.m_xIPInfo.mfn_b_IsLoaded());
    // Nothing new: the report is up to date, and the table is not read, not
    // even beside the set-up (a damaged one would be said).
    fn_v_WriteWholeFile(m_dir.file("rvxman.dll"), damaged);
    const size_t damageLines = m_log.mfn_i_Count("wrong ipinfo data format");
    EXPECT_EQ(run(log), "none");
    EXPECT_FALSE(root.m_xIPInfo.mfn_b_IsLoaded());
    root.mfn_v_ClearIPInfoData();  // ends a load left running, if any
    EXPECT_EQ(m_log.mfn_i_Count("wrong ipinfo data format"), damageLines) << m_log.mfn_s_Text();
    fn_v_WriteWholeFile(m_dir.file("rvxman.dll"), good);
    // Nothing new, but the report is written again (its stamp is gone): its
    // pages read the table.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.file("data")))
        if (entry.path().filename() == kReportStampFileName) std::filesystem::remove(entry.path());
    EXPECT_EQ(run(log), "4");
    EXPECT_TRUE(root.m_xIPInfo.mfn_b_IsLoaded());

    fn_v_WriteWholeFile(m_dir.file("rvxman.dll"), damaged);
    for (int hit = 0; hit < 2; ++hit) log += fn_s_Line("1.0.0.7", 2, hit, "/a.html", 1000);
    fn_v_WriteWholeFile(path, log);
    root.mfn_v_DeferIPInfoData();
    {
        CSilentProgressCallbackData progress;
        CLogFileAnalyzer analyzer;
        EXPECT_THROW(analyzer.mfn_i_Analyze(*project, profile, progress), CKException);
    }
    EXPECT_TRUE(root.m_bIPInfoPending);

    fn_v_WriteWholeFile(m_dir.file("rvxman.dll"), good);
    EXPECT_EQ(run(log), "6");  // the two new hits once: the failed run kept none
}

}  // namespace
