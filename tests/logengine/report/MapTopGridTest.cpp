// Copyright (c) Kurmo Rivex developers.
#include "report/MapTopGridSection.h"

#include "TopGridFixture.h"
#include "foundation/HtmlUtil.h"
#include "statdb/NestedStatData.h"

namespace {

using Row = std::vector<std::string>;

// A test fills the period's counters and one keyed map, builds a node with fn_x_Node, and hands
// both to mfn_s_Grid. After that it reads headings and rows back through the fixture. Those
// accessors show the latest run, so a test with several tables checks each one before it generates
// the next.
class MapTopGridTest : public CTopGridFixture {
protected:
    template <class T>
    std::string mfn_s_Grid(CReportOption& node, kfixed_stringmap<T>& map) {
        // The lambda returns true whatever happens, so a failing report shows up through the
        // EXPECT_TRUE inside it. That check also holds for runs that list no items: an empty table
        // still counts as success.
        return mfn_s_Run([&](CKFile& page, CReportGenerator* generator) {
            EXPECT_TRUE(fn_b_GenerateMapItemTopGridReport(node, page, map, generator));
            return true;
        });
    }
    // Item keys of the data rows (column 1), count rows.
    std::vector<std::string> mfn_v_Keys(size_t count) {
        std::vector<std::string> keys;
        // Column 0 holds the rank. Count must not go beyond the data rows, or the Subtotal and
        // Total labels would be taken for keys.
        for (size_t i = 0; i < count; ++i) keys.push_back(mfn_v_Row(i)[1]);
        return keys;
    }
};

TEST_F(MapTopGridTest, BrowserTableListsTopItemWithSubtotalAndPeriodTotal) {
    // The two setters order their numbers differently. Here it is hits, visits, page views,
    // bandwidth; fn_v_Set takes hits, visits, bandwidth, page views. So A below has 3000 of
    // bandwidth and 20 page views.
    mfn_v_SetPeriod(50, 20, 40, 5000);
    fn_v_Set(m_data.browsers["A"], 30, 10, 3000, 20);
    fn_v_Set(m_data.browsers["B"], 10, 5, 1000, 8);
    // The limit of 1 keeps B out of the table, which makes listed items, Subtotal and Total three
    // different sets.
    CReportOption node = fn_x_Node(116, SORTFIELD_HITS, 1);

    const std::string page = mfn_s_Grid(node, m_data.browsers);

    EXPECT_EQ(mfn_v_Headings(), (Row{"", "Browser", "Hits", "% of Total &nbsp;Hits", "Visits", "Pageview", "Bandwidth",
                                     "% of Total &nbsp;Bandwidth"}));
    ASSERT_EQ(mfn_i_RowCount(), 3u);
    // Shares are taken from the period: 30 of 50 hits and 3000 of 5000 bytes are both 60.00%.
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "A", "30", "60.00%", "10", "20", fn_s_Size(3000), "60.00%"}));
    EXPECT_EQ(mfn_v_Row(1), (Row{"", "Subtotal", "30", "60.00%", "10", "20", fn_s_Size(3000), "60.00%"}));
    // Total is the period's own counters, not the sum of the map: A and B together have only 40
    // hits, the period has 50.
    EXPECT_EQ(mfn_v_Row(2), (Row{"", "Total", "50", "100.00%", "20", "40", fn_s_Size(5000), "100.00%"}));
    EXPECT_EQ(mfn_x_Grid().mfn_x_GetRows()[1].m_eType, GRIDROW_SUMMARY);
    EXPECT_NE(page.find("Subtotal"), std::string::npos);
}

TEST_F(MapTopGridTest, SortFieldChoosesOrderAndLeavesOutZeroCounters) {
    mfn_v_SetPeriod(100, 100, 100, 100);
    // The three items rank differently by hits, visits and bandwidth, so a mixed-up sort field
    // gives a wrong order. X has no page views.
    fn_v_Set(m_data.browsers["X"], 30, 1, 5, 0);
    fn_v_Set(m_data.browsers["Y"], 10, 20, 1, 5);
    fn_v_Set(m_data.browsers["Z"], 20, 10, 50, 3);
    struct Case {
        ERptSortFieldType field;
        std::vector<std::string> keys;
    };
    // By bandwidth, for example, Z (50) comes before X (5) and Y (1). By page views Y (5) precedes
    // Z (3), and X with 0 is dropped rather than listed last.
    const Case cases[] = {
        {SORTFIELD_HITS, {"X", "Z", "Y"}},      {SORTFIELD_VISITS, {"Y", "Z", "X"}},
        {SORTFIELD_BANDWIDTH, {"Z", "X", "Y"}}, {SORTFIELD_PAGEVIEWS, {"Y", "Z"}},
        {SORTFIELD_ENTRIES, {"Y", "Z", "X"}},   {SORTFIELD_EXITS, {"Y", "Z", "X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        CReportOption node = fn_x_Node(116, c.field);
        mfn_s_Grid(node, m_data.browsers);
        // The 2 extra rows are Subtotal and Total. This is an ASSERT because the checks below
        // index rows that must exist.
        ASSERT_EQ(mfn_i_RowCount(), c.keys.size() + 2);
        EXPECT_EQ(mfn_v_Keys(c.keys.size()), c.keys);
        // The page-view list leaves X out of the Subtotal too.
        if (c.field == SORTFIELD_PAGEVIEWS) {
            // With Y and Z listed, row 2 is the Subtotal: 10 + 20 = 30 hits. Counting X as well
            // would give 60.
            EXPECT_EQ(mfn_v_Row(2)[2], "30");
        }
    }
}

TEST_F(MapTopGridTest, NothingListedWritesNothingAndLogsZeroItems) {
    fn_v_Set(m_data.browsers["A"], 5, 0, 0, 0);
    struct Case {
        int32_t items;
        ERptSortFieldType field;
    };
    // Three ways to list nothing: a limit of zero, a negative limit, and a sort field in which the
    // only item counts 0.
    for (const Case c : {Case{0, SORTFIELD_HITS}, Case{-3, SORTFIELD_HITS}, Case{10, SORTFIELD_VISITS}}) {
        // The log keeps lines from earlier rounds, so each round compares with its own starting
        // count and expects exactly one more.
        const size_t before = m_log.mfn_i_Count("zero items");
        CReportOption node = fn_x_Node(116, c.field, c.items);
        EXPECT_EQ(mfn_s_Grid(node, m_data.browsers), "");
        EXPECT_EQ(m_log.mfn_i_Count("zero items"), before + 1);
    }
}

TEST_F(MapTopGridTest, DirectoryRowsLinkToHomePageAndSummaryVisitsAreNotApplicable) {
    m_project.m_xSiteInfo.m_vsURL = {"www.example.com"};
    mfn_v_SetPeriod(100, 50, 0, 1000);
    fn_v_Set(m_data.directories["/docs/"], 40, 20, 400, 0);
    fn_v_Set(m_data.directories["/a<b>/"], 10, 5, 0, 0);
    CReportOption node = fn_x_Node(82);

    const std::string page = mfn_s_Grid(node, m_data.directories);

    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "<a target=_blank href=\"http://www.example.com/docs/\">/docs/</a>", "40",
                                 "40.00%", "20", "40.00%", fn_s_Size(400), "40.00%"}));
    // The same key is treated in two ways: in the address the angle brackets become spaces, in the
    // visible text they become entities.
    EXPECT_EQ(mfn_v_Row(1)[1], "<a target=_blank href=\"http://www.example.com/a b /\">/a&lt;b&gt;/</a>");
    EXPECT_EQ(mfn_v_Row(1)[7], "0.00%");
    // Hits and bandwidth are summed (40 + 10 and 400 + 0), but visits and their share are N/A
    // although the rows carry 20 and 5.
    EXPECT_EQ(mfn_v_Row(2), (Row{"", "Subtotal", "50", "50.00%", "N/A", "N/A", fn_s_Size(400), "40.00%"}));
    EXPECT_EQ(mfn_v_Row(3), (Row{"", "Total", "100", "100.00%", "N/A", "N/A", fn_s_Size(1000), "100.00%"}));
    EXPECT_EQ(page.find("<b>"), std::string::npos);
}

TEST_F(MapTopGridTest, ErrorTablesShowStatusTextAndShareOfTheirBase) {
    mfn_v_SetPeriod(200, 10, 0, 0);
    // These two counters are the bases of the error tables: 40 for node 125 and 8 for node 126.
    // Node 219 divides by the period's 200 hits instead.
    m_data.totals.counters[DAYSTAT_ERRORHITS] = 40;
    m_data.totals.counters[DAYSTAT_WINERRORHITS] = 8;
    fn_v_Set(m_data.errors["404"], 30, 1, 0, 0);
    fn_v_Set(m_data.errors["500"], 10, 3, 0, 0);
    fn_v_Set(m_data.errors["499"], 0, 2, 0, 0);  // no hits: a 0.00% row when sorted by visits
    fn_v_Set(m_data.windowsErrors["2"], 6, 1, 0, 0);
    fn_v_Set(m_data.windowsErrors["x<"], 2, 1, 0, 0);
    const std::string desc404 = fn_s_GetHttpStatusDesc("404");
    // An empty description would make the expected cells below match a table that shows no status
    // text at all.
    ASSERT_FALSE(desc404.empty());

    CReportOption errors = fn_x_Node(125, SORTFIELD_HITS);
    mfn_s_Grid(errors, m_data.errors);
    EXPECT_EQ(mfn_v_Headings(), (Row{"", "Error", "Hits", "% of Total"}));
    // 30 of the 40 error hits is 75.00%. Sorted by hits, 499 has nothing to show, so the Subtotal
    // is already row 2.
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "404 " + desc404, "30", "75.00%"}));
    EXPECT_EQ(mfn_v_Row(2), (Row{"", "Subtotal", "40", "100.00%"}));
    EXPECT_EQ(mfn_v_Row(3), (Row{"", "Total", "40", "100.00%"}));

    // Status codes: shares of the period's hits in every row; sorted by
    // visits, but the cells show hits.
    CReportOption status = fn_x_Node(219, SORTFIELD_VISITS);
    mfn_s_Grid(status, m_data.errors);
    EXPECT_EQ(mfn_v_Keys(3), (Row{"500 " + fn_s_GetHttpStatusDesc("500"), "499 " + fn_s_GetHttpStatusDesc("499"),
                                  "404 " + desc404}));
    // 10 of 200 hits is 5.00%; the 30 hits of 404 make 15.00% further down.
    EXPECT_EQ(mfn_v_Row(0)[3], "5.00%");
    EXPECT_EQ(mfn_v_Row(2)[2], "30");
    EXPECT_EQ(mfn_v_Row(2)[3], "15.00%");
    EXPECT_EQ(mfn_v_Row(3), (Row{"", "Subtotal", "40", "20.00%"}));
    EXPECT_EQ(mfn_v_Row(4), (Row{"", "Total", "200", "100.00%"}));

    CReportOption windows = fn_x_Node(126, SORTFIELD_HITS);
    mfn_s_Grid(windows, m_data.windowsErrors);
    EXPECT_EQ(mfn_v_Row(0)[1], "2 " + fn_s_GetErrorMessage("2"));
    // No message text follows this key, yet the separating space stays in the cell. The share is 2
    // of 8.
    EXPECT_EQ(mfn_v_Row(1), (Row{"2", "x&lt; ", "2", "25.00%"}));
    EXPECT_EQ(mfn_v_Row(3), (Row{"", "Total", "8", "100.00%"}));
}

TEST_F(MapTopGridTest, ErrorTableReportsUnknownSortFieldAndListsByVisits) {
    fn_v_Set(m_data.errors["404"], 30, 1, 0, 0);
    fn_v_Set(m_data.errors["500"], 10, 3, 0, 0);
    // The grid's template pieces log their own lines here: count this file's.
    const size_t before = m_log.mfn_i_Count("MapTopGridSection.h(");
    // The cast passes a number that the sort choice must not recognise. The table is still
    // written, with one logged line.
    CReportOption node = fn_x_Node(125, static_cast<ERptSortFieldType>(7));
    mfn_s_Grid(node, m_data.errors);
    EXPECT_EQ(m_log.mfn_i_Count("MapTopGridSection.h("), before + 1);
    // 500 leads by visits (3 to 1), while hits would put 404 first. Four characters cover the code
    // and the space, so the description does not matter.
    EXPECT_EQ(mfn_v_Row(0)[1].substr(0, 4), "500 ");
}

TEST_F(MapTopGridTest, TrackedFilesAreLimitedAndTotalledOverAllTrackedFiles) {
    // This limit of 2 wins over the 20 items the node asks for, so /c.zip is not listed.
    fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption.m_iTrackFileLimit = 2;
    m_project.m_xSiteInfo.m_vsURL = {"http://example.org"};
    mfn_v_SetPeriod(100, 40, 0, 1000);
    mfn_v_SetGroup(DAYSTAT_TRACKEDFILES, 60, 20, 0, 300);
    fn_v_Set(m_data.trackedFiles["/a.zip"], 30, 10, 300, 0);
    fn_v_Set(m_data.trackedFiles["/b.zip"], 20, 6, 0, 0);
    fn_v_Set(m_data.trackedFiles["/c.zip"], 10, 4, 0, 0);
    CReportOption node = fn_x_Node(136, SORTFIELD_HITS, 20);

    mfn_s_Grid(node, m_data.trackedFiles);

    ASSERT_EQ(mfn_i_RowCount(), 4u);
    EXPECT_EQ(mfn_v_Row(0)[1], "<a target=_blank href=\"http://example.org/a.zip\">/a.zip</a>");
    EXPECT_EQ(mfn_v_Row(1), (Row{"2", "<a target=_blank href=\"http://example.org/b.zip\">/b.zip</a>", "20", "20.00%",
                                 "6", "15.00%", fn_s_Size(0), "0.00%"}));
    EXPECT_EQ(mfn_v_Row(2), (Row{"", "Subtotal", "50", "50.00%", "16", "40.00%", fn_s_Size(300), "30.00%"}));
    // Total comes from the tracked files group, so it includes /c.zip: 60 hits. Its shares still
    // divide by the period: 60 of 100 hits, 20 of 40 visits, 300 of 1000 bytes.
    EXPECT_EQ(mfn_v_Row(3), (Row{"", "Total", "60", "60.00%", "20", "50.00%", fn_s_Size(300), "30.00%"}));

    fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption.m_iTrackFileLimit = 0;
    EXPECT_EQ(mfn_s_Grid(node, m_data.trackedFiles), "");
}

TEST_F(MapTopGridTest, DomainTablesNameEmptyKeysUnknown) {
    mfn_v_SetPeriod(100, 50, 0, 1000);
    mfn_v_SetGroup(DAYSTAT_DOMAINS, 90, 45, 0, 900);
    fn_v_Set(m_data.domains[""], 40, 20, 400, 0);
    fn_v_Set(m_data.domains["example.com"], 30, 10, 300, 0);
    fn_v_Set(m_data.topLevelDomains["com"], 40, 20, 400, 0);

    CReportOption domains = fn_x_Node(165);
    mfn_s_Grid(domains, m_data.domains);
    EXPECT_EQ(mfn_v_Keys(2), (Row{"Unknown", "example.com"}));
    // The domain Total is the group's 90 hits out of the period's 100. The top-level table below
    // shows the period's own 100.
    EXPECT_EQ(mfn_v_Row(3), (Row{"", "Total", "90", "90.00%", "45", "90.00%", fn_s_Size(900), "90.00%"}));

    // Top-level domains: a description column, no shares.
    CReportOption tld = fn_x_Node(168);
    mfn_s_Grid(tld, m_data.topLevelDomains);
    EXPECT_EQ(mfn_v_Headings(), (Row{"", "Domains", "Description", "Hits", "Visits", "Bandwidth"}));
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "com", CTopLevelDomainDescription().mfn_s_GetToplevelDomainDesc("com"), "40",
                                 "20", fn_s_Size(400)}));
    // Summary rows carry an empty description cell, which keeps the numbers under their headings.
    EXPECT_EQ(mfn_v_Row(1), (Row{"", "Subtotal", "", "40", "20", fn_s_Size(400)}));
    EXPECT_EQ(mfn_v_Row(2), (Row{"", "Total", "", "100", "50", fn_s_Size(1000)}));
}

TEST_F(MapTopGridTest, SpiderAndKeywordTablesDivideByTheirOwnTotals) {
    // No period is set in this test, so the shares can only come out right from the group totals:
    // 20 of 80 and 10 of 50.
    mfn_v_SetGroup(DAYSTAT_SPIDERS, 80, 8, 0, 0);
    mfn_v_SetGroup(DAYSTAT_KEYWORDS, 0, 50, 0, 0);
    fn_v_Set(m_data.spiders["bot"], 20, 2, 0, 0);
    fn_v_Set(m_data.keywords["shoes"], 0, 10, 0, 0);

    CReportOption spiders = fn_x_Node(122);
    mfn_s_Grid(spiders, m_data.spiders);
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "bot", "20", "25.00%", "2"}));
    EXPECT_EQ(mfn_v_Row(2), (Row{"", "Total", "80", "100.00%", "8"}));

    // Searches are counted as visits. The keyword has 0 hits, so sorting by hits would leave it
    // out.
    CReportOption keywords = fn_x_Node(113, SORTFIELD_VISITS);
    mfn_s_Grid(keywords, m_data.keywords);
    EXPECT_EQ(mfn_v_Headings(), (Row{"", "Search Keyword", "Searches", "% of Total"}));
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "shoes", "10", "20.00%"}));
    EXPECT_EQ(mfn_v_Row(2), (Row{"", "Total", "50", "100.00%"}));
}

TEST_F(MapTopGridTest, KeysFromLogsAreEscapedInThePage) {
    mfn_v_SetPeriod(10, 10, 10, 10);
    fn_v_Set(m_data.browsers["<script>alert(1)</script>"], 5, 5, 5, 5);
    CReportOption node = fn_x_Node(116);
    const std::string page = mfn_s_Grid(node, m_data.browsers);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    // Together with the check above this shows that the row was written in escaped form, not
    // merely dropped.
    EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
}

}  // namespace
