// Copyright (c) Kurmo Rivex developers.
//
// Counting of tests/data/logs/golden-50.log against totals derived by hand.
//
// The project: own site "http://www.example.com", default page
// "index.html", one tracked file "/downloads/*.zip"; default options
// (visits split at 30 minutes, parameters kept in URL keys). Clients:
//   A 192.0.2.1     09:00-09:06 | 09:40 | 14:00-14:03   3 visits
//   B 192.0.2.2     09:10 | 10:05-10:05:10               2 visits
//   C 198.51.100.3  09:15-09:15:30 | 09:50               2 visits
//   D 198.51.100.4  09:20-09:21 | 14:50                  2 visits
//   S1 192.0.2.100  09:30-09:30:10 | 14:30 (Googlebot)   2 visits
//   E 203.0.113.5   09:40-09:40:10 | 14:45               2 visits (images only)
//   F 203.0.113.6   09:45-09:45:30 | 14:55               2 visits (downloads only)
//   G 192.0.2.7     10:00 | 14:10-14:12                  2 visits
//   S2 192.0.2.101  10:05 (msnbot)                       1 visit (robots.txt)
//   I 192.0.2.9     10:08                                1 visit
//   H 203.0.113.8   14:20-14:25 | 14:55:30 (30.5 min)    2 visits
// = 21 visits, 11 unique visitors, 42 hits. Page views (html, php, cgi,
// the default page counted on "/"): 24; the other 18 hits are css, js,
// png, zip and txt. Visits with one page (bounces): A2, A3 (/ then
// /index.html: the same page), B1, B2, C2, D2, S1-2, G1, I1, H2 = 10;
// with more pages: A1, C1, D1, S1-1, G2, H1 = 6; without a page: E1, E2,
// F1, F2, S2 = 5. Errors: 404 x4 (C, F, B, H), 500 x1 (D); one 304.
// Visit time: A1 360 + A3 180 + B1 1 + B2 10 + C1 30 + D1 60 + S1-1 10 +
// E1 10 + F1 30 + G2 120 + H1 300 = 1111 s.
// Entry pages: "/" 5 (A1 B1 S1-1 A3 H1), /products.html 6 (A2 C1 C2 I1 G2
// H2). Exit pages: /products.html 5 (A2 C2 S1-1 I1 H2), /about.html 3
// (A1 G1 S1-2), "/" 2 (B1 A3).
// Visit referrers (own-site referrers never become one): the
// "blue widgets" search brought A1 (6 hits) and I1 (1); "red shoes"
// brought C1 (2) and C2 (1); the blog link D1 (3), F1 (2) and H1 (3); the
// forum E1 (2) and E2 (1). A new visit starts without a phrase. Phrases: blue widgets 2 visits / 7 hits,
// red shoes 2 / 3, widget prices 1 / 1 (A2), cheap widgets 1 / 3 (G2).
// Straight from a search to /products.html: red shoes 2, the others 1.
// Spiders: Googlebot 4 hits, msnbot 1. Tracked "/downloads/tool.zip": 4
// hits in 4 visits (A1, F1, G2, F2; the 404 of missing.zip is not
// tracked); its visit referrers: the searches of A1 and G2. Stolen
// objects (non-pages linked from other sites): /logo.png 3 hits in 2
// visits (E), tool.zip and missing.zip 1 each (F1); 3 visits began with one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "FakeTitlePicker.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/FilterItem.h"
#include "config/FilterNode.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/Progress.h"
#include "statdb/ExDayStatData.h"

namespace {

const std::string kSite = "http://www.example.com";
const std::string kBlueWidgets = "http://www.google.example.com/search?q=blue+widgets&hl=en";
const std::string kCheapWidgets = "http://www.google.example.com/search?q=cheap+widgets&hl=en";
const std::string kBlog = "http://blog.example.org/links.html";
const std::string kForum = "http://forum.example.net/thread?id=5";
constexpr int kSplitLine = 28;  // the last line before the three-hour gap

struct CTotals {
    int64_t hits, visits, pageViews, bounces, uniqueVisitors, errors, pageVisits, duration;
};
constexpr CTotals kGolden = {42, 21, 24, 10, 11, 5, 16, 1111};

class LogFileAnalyzerGoldenTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pProject = fn_p_MakeDefaultProject("golden", fn_s_GoldenPath(), m_dir.path() + "/");
        m_pProject->m_xSiteInfo.m_vsURL.push_back(kSite);
        m_pProject->m_xSiteInfo.m_vsHomePage.push_back("index.html");
        mfn_x_Profile().m_vTrackFiles.emplace_back("/downloads/*.zip", "");
    }
    static std::string fn_s_GoldenPath() { return std::string(KRVX_TEST_DATA_DIR) + "logs/golden-50.log"; }
    CProfileData& mfn_x_Profile() { return *m_pProject->m_vpProfile[0]; }
    void mfn_v_UseLog(const std::string& path) { m_pProject->m_xLogFileCfg.m_vServers[0].m_vsFile[0] = path; }
    void mfn_v_Run() {
        CSilentProgressCallbackData progress;
        CLogFileAnalyzer analyzer;
        ASSERT_EQ(analyzer.mfn_i_Analyze(*m_pProject, mfn_x_Profile(), progress), 0);
    }
    void mfn_v_LoadDay() {
        CLogFileAnalyzer reader;
        reader.mfn_x_GetStatDataManager().mfn_v_Init(*m_pProject, mfn_x_Profile());
        ASSERT_TRUE(reader.mfn_x_GetStatDataManager().mfn_b_LoadDayData(CKTime(2026, 12, 14, 0, 0, 0), m_xDay));
    }
    void mfn_v_ExpectTotals(const CTotals& expected) {
        const int64_t* c = m_xDay.totals.counters;
        EXPECT_EQ(c[DAYSTAT_HITS], expected.hits);
        EXPECT_EQ(c[DAYSTAT_VISITS], expected.visits);
        EXPECT_EQ(c[DAYSTAT_PAGEHITS], expected.pageViews);
        EXPECT_EQ(c[DAYSTAT_SINGLEPAGEVISITS], expected.bounces);
        EXPECT_EQ(c[DAYSTAT_UNIQUEVISITORS], expected.uniqueVisitors);
        EXPECT_EQ(c[DAYSTAT_ERRORHITS], expected.errors);
        EXPECT_EQ(c[DAYSTAT_PAGEVISITS], expected.pageVisits);
        EXPECT_EQ(c[DAYSTAT_VISITDURATION], expected.duration);
    }
    template <class Map>
    static auto* fn_p_Find(Map& map, const std::string& key) {
        uint32_t hash = 0;
        auto* node = map.GetAssocAt(std::string_view(key), hash);
        EXPECT_NE(node, nullptr) << key;
        return node ? &node->value : nullptr;
    }
    // Hits of key in map, 0 when absent.
    template <class Map>
    static int64_t fn_i64_Hits(Map& map, const std::string& key) {
        uint32_t hash = 0;
        auto* node = map.GetAssocAt(std::string_view(key), hash);
        return node ? node->value.mfn_i64_Hits() : 0;
    }

    CTempDir m_dir;
    std::unique_ptr<CProjectData> m_pProject;
    CExDayStatData m_xDay;
};

TEST_F(LogFileAnalyzerGoldenTest, GoldenLogGivesHandDerivedTotals) {
    mfn_v_Run();
    mfn_v_LoadDay();
    mfn_v_ExpectTotals(kGolden);
    const int64_t* c = m_xDay.totals.counters;
    EXPECT_EQ(c[DAYSTAT_HITS304], 1);
    EXPECT_EQ(c[DAYSTAT_STOLENOBJECTVISITS], 3);
    EXPECT_EQ(m_xDay.hourly[9].counters[DAYSTAT_VISITS], 9);
    EXPECT_EQ(m_xDay.hourly[10].counters[DAYSTAT_VISITS], 4);
    EXPECT_EQ(m_xDay.hourly[14].counters[DAYSTAT_VISITS], 8);

    // clang-format off
    const struct { const char* url; int64_t hits; uint32_t entries, exits, bounces; } pages[] = {
        {"/",                    6, 5, 2, 2},
        {"/products.html",       8, 6, 5, 4},
        {"/about.html",          3, 2, 3, 2},
        {"/missing.html",        2, 0, 2, 0},
        {"/contact.php?lang=en", 2, 2, 1, 1},
    };
    // clang-format on
    for (const auto& row : pages) {
        const CWebFileStatData* url = fn_p_Find(m_xDay.urls, row.url);
        if (!url) continue;
        EXPECT_EQ(url->mfn_i64_Hits(), row.hits) << row.url;
        EXPECT_EQ(url->entries, row.entries) << row.url;
        EXPECT_EQ(url->exits, row.exits) << row.url;
        EXPECT_EQ(url->bounces, row.bounces) << row.url;
    }
    EXPECT_EQ(fn_i64_Hits(m_xDay.urls, "/index.html"), 0);  // counted on "/"
    // The visit paths too: the visits that entered at "/index.html" share
    // the "/" branch, found through the key the alias cut.
    std::map<std::string, int> firstPages;
    m_xDay.visitPathRoot.children().mfn_v_ForEachAssoc(
        [&](const CWebVisitPathItem::CChildMap::CAssoc* node) { ++firstPages[std::string(node->key.mfn_s_View())]; });
    EXPECT_EQ(firstPages.count("/index.html"), 0u);
    EXPECT_EQ(firstPages["/"], 1);

    // Referrers that carried a phrase are kept as phrases only
    // ("showseinreferrer" off).
    EXPECT_EQ(fn_i64_Hits(m_xDay.referringURLs, kBlueWidgets), 0);
    const struct { std::string url; int64_t visits, hits; } referrers[] = {{kBlog, 3, 8}, {kForum, 2, 3}};
    for (const auto& row : referrers) {
        const CReferrerURLStatData* referrer = fn_p_Find(m_xDay.referringURLs, row.url);
        if (!referrer) continue;
        EXPECT_EQ(referrer->counters[SORTFIELD_VISITS], row.visits) << row.url;
        EXPECT_EQ(referrer->mfn_i64_Hits(), row.hits) << row.url;
    }
    EXPECT_EQ(fn_i64_Hits(m_xDay.referringURLs, kSite + "/products.html"), 0);

    // clang-format off
    const struct { const char* phrase; int64_t visits, hits; } phrases[] = {
        {"blue widgets", 2, 7}, {"red shoes", 2, 3}, {"widget prices", 1, 1}, {"cheap widgets", 1, 3},
    };
    // clang-format on
    for (const auto& row : phrases) {
        const CReferrerStatData* phrase = fn_p_Find(m_xDay.phrases, row.phrase);
        if (!phrase) continue;
        EXPECT_EQ(phrase->counters[SORTFIELD_VISITS], row.visits) << row.phrase;
        EXPECT_EQ(phrase->mfn_i64_Hits(), row.hits) << row.phrase;
    }

    // Per page, the hits that came straight from a search: a referrer seen
    // before (lines 23 and 28) still names its own phrase.
    CWebFileStatData* products = fn_p_Find(m_xDay.urls, "/products.html");
    ASSERT_NE(products, nullptr);
    EXPECT_EQ(products->phraseHits, 5);
    EXPECT_EQ(products->phrases.GetCount(), 4u);
    for (const auto& [phrase, hits] : {std::pair<const char*, int64_t>{"red shoes", 2}, {"widget prices", 1},
                                       {"blue widgets", 1}, {"cheap widgets", 1}})
        EXPECT_EQ(fn_i64_Hits(products->phrases, phrase), hits) << phrase;

    EXPECT_EQ(m_xDay.spiders.GetCount(), 2u);
    int64_t spiderHits = 0;
    for (POSITION pos = m_xDay.spiders.GetStartPosition(); pos;) {
        CWebBaseStatMap::CAssoc* node = nullptr;
        m_xDay.spiders.GetNextAssoc(pos, node);
        spiderHits += node->value.mfn_i64_Hits();
    }
    EXPECT_EQ(spiderHits, 5);

    EXPECT_EQ(fn_i64_Hits(m_xDay.errors, "404"), 4);
    EXPECT_EQ(fn_i64_Hits(m_xDay.errors, "500"), 1);

    ASSERT_EQ(m_xDay.trackedFiles.GetCount(), 1u);
    CTrackedFilesStatData* tracked = fn_p_Find(m_xDay.trackedFiles, "/downloads/tool.zip");
    ASSERT_NE(tracked, nullptr);
    EXPECT_EQ(tracked->mfn_i64_Hits(), 4);
    EXPECT_EQ(tracked->counters[SORTFIELD_VISITS], 4);
    EXPECT_EQ(fn_i64_Hits(tracked->referrers, kSite + "/products.html"), 2);
    EXPECT_EQ(fn_i64_Hits(tracked->referrers, kBlog), 1);
    EXPECT_EQ(tracked->visitReferrers.GetCount(), 2u);
    EXPECT_EQ(fn_i64_Hits(tracked->visitReferrers, kBlueWidgets), 1);
    EXPECT_EQ(fn_i64_Hits(tracked->visitReferrers, kCheapWidgets), 1);

    EXPECT_EQ(fn_i64_Hits(m_xDay.fileReferrers, "/logo.png"), 3);
    EXPECT_EQ(fn_i64_Hits(m_xDay.fileReferrers, "/downloads/tool.zip"), 1);
    EXPECT_EQ(fn_i64_Hits(m_xDay.fileReferrers, "/downloads/missing.zip"), 1);
}

// Without the site's address its own pages look like foreign referrers;
// they still must not take a visit from the referrer that brought it. The
// blog brought D1 (3 hits, 60 s), F1 (2, 30 s, no page) and H1 (3, 300 s),
// each followed by hits with own-site referrers.
TEST_F(LogFileAnalyzerGoldenTest, UnknownSiteKeepsTheReferrerThatOpenedTheVisit) {
    for (const bool siteKnown : {true, false}) {
        SCOPED_TRACE(siteKnown ? "site known" : "site unknown");
        if (!siteKnown) {
            m_pProject = fn_p_MakeDefaultProject("golden", fn_s_GoldenPath(), m_dir.path() + "/unknown/");
            m_pProject->m_xSiteInfo.m_vsHomePage.push_back("index.html");
        }
        mfn_v_Run();
        mfn_v_LoadDay();
        const CReferrerURLStatData* blog = fn_p_Find(m_xDay.referringURLs, kBlog);
        ASSERT_NE(blog, nullptr);
        EXPECT_EQ(blog->counters[SORTFIELD_VISITS], 3);
        EXPECT_EQ(blog->mfn_i64_Hits(), 8);
        EXPECT_EQ(blog->multiPageVisits, 2u);
        EXPECT_EQ(blog->singlePageVisits, 0u);
        EXPECT_EQ(blog->stayLength, 390);
        const CReferrerStatData* phrase = fn_p_Find(m_xDay.phrases, "blue widgets");
        ASSERT_NE(phrase, nullptr);
        EXPECT_EQ(phrase->multiPageVisits, 1u);
        EXPECT_EQ(phrase->stayLength, 360);
    }
}

// The first run ends before the three-hour gap, where no visit is open; the
// second resumes after the appended lines and adds the afternoon.
TEST_F(LogFileAnalyzerGoldenTest, SplitOverTwoRunsGivesSameTotals) {
    const std::string golden = fn_s_ReadWholeFile(fn_s_GoldenPath());
    size_t cut = 0;
    for (int line = 0; line < kSplitLine; ++line) cut = golden.find('\n', cut) + 1;
    const std::string path = m_dir.file("split.log");
    fn_v_WriteWholeFile(path, golden.substr(0, cut));
    mfn_v_UseLog(path);
    mfn_v_Run();
    fn_v_WriteWholeFile(path, golden);
    // A later modification time: the reader looks again only at a changed file.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
    mfn_v_Run();
    mfn_v_LoadDay();
    mfn_v_ExpectTotals(kGolden);
    const CReferrerStatData* phrase = fn_p_Find(m_xDay.phrases, "blue widgets");
    ASSERT_NE(phrase, nullptr);
    EXPECT_EQ(phrase->mfn_i64_Hits(), 7);
}

// Without the four 404s: C1 and H1 become visits of one page, B2 (only a
// 304 left) a visit without a page; C1 and H1 end 30 and 299 s sooner, F1
// 30 s and B2 10 s.
TEST_F(LogFileAnalyzerGoldenTest, HitFilterExcluding404ChangesTotalsAsPredicted) {
    CFilterItem status;
    status.m_iType = FILTER_RETURNCODE;
    status.m_vsStrArray = {"404"};
    status.m_bNot = true;
    mfn_x_Profile().m_pHitsFilter = std::make_unique<CFilterNode>();
    mfn_x_Profile().m_pHitsFilter->m_xItem = status;
    mfn_v_Run();
    mfn_v_LoadDay();
    mfn_v_ExpectTotals({38, 21, 21, 11, 11, 1, 15, 742});
    EXPECT_EQ(fn_i64_Hits(m_xDay.errors, "404"), 0);
}

// Only the visits entering at /products.html: A2, C1, C2, I1, G2, H2.
TEST_F(LogFileAnalyzerGoldenTest, VisitorFilterOnEntryPageChangesTotalsAsPredicted) {
    CFilterItem entry;
    entry.m_iType = FILTER_VISITENTRYPAGE;
    entry.m_vsStrArray = {"/products.html"};
    mfn_x_Profile().m_pVisitorFilter = std::make_unique<CFilterNode>();
    mfn_x_Profile().m_pVisitorFilter->m_xItem = entry;
    mfn_v_Run();
    mfn_v_LoadDay();
    // Unique visitors: A, C, I, G, H. Visit time: C1 30 + G2 120.
    mfn_v_ExpectTotals({9, 6, 8, 4, 5, 1, 6, 150});
    CWebFileStatData* products = fn_p_Find(m_xDay.urls, "/products.html");
    ASSERT_NE(products, nullptr);
    EXPECT_EQ(products->entries, 6u);
    EXPECT_EQ(fn_i64_Hits(m_xDay.urls, "/"), 0);
}

// A visitor filter that passes nothing leaves the day without pages, so
// every request comes from the counting: pages on their first sight, not
// those first seen with an error status, the default page as "/".
TEST_F(LogFileAnalyzerGoldenTest, PageTitlesRequestedForPagesOnFirstSight) {
    CFilterItem nowhere;
    nowhere.m_iType = FILTER_VISITENTRYPAGE;
    nowhere.m_vsStrArray = {"/nowhere.html"};
    mfn_x_Profile().m_pVisitorFilter = std::make_unique<CFilterNode>();
    mfn_x_Profile().m_pVisitorFilter->m_xItem = nowhere;
    mfn_x_Profile().m_bGetPageTitle = true;
    CFakeTitlePicker picker;
    mfn_v_Run();
    const std::set<std::string> expected = {kSite + "/", kSite + "/products.html", kSite + "/about.html",
                                            kSite + "/contact.php?lang=en", kSite + "/contact.php?lang=de"};
    EXPECT_EQ(picker.m_setRequested, expected);
}

}  // namespace
