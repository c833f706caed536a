// Copyright (c) Kurmo Rivex developers.
#include "report/ReferrerMapTopGridSection.h"

#include "TopGridFixture.h"
#include "statdb/ReferrerSiteStatData.h"
#include "statdb/ReferrerURLStatData.h"

namespace {

using Row = std::vector<std::string>;

// Runs the referrer top grid over hand-set records and compares the cells it gives. Record rows
// and the Subtotal are worked out from the map, while Total and No Referrer come from the period
// and group counters, so the two sets of numbers need not agree.
class ReferrerMapTopGridTest : public CTopGridFixture {
protected:
    void SetUp() override {
        CTopGridFixture::SetUp();
        // Period: 100 visits, 200 page views, 1000 bytes, 30 bounces of 90
        // entries, 5000 s; referrers and search engines below.
        mfn_v_SetPeriod(400, 100, 200, 1000);
        int64_t* c = m_data.totals.counters;
        c[DAYSTAT_SINGLEPAGEVISITS] = 30;
        // The No Referrer bounce rate starts from these 90 entries, not from the 100 visits.
        c[DAYSTAT_PAGEVISITS] = 90;
        c[DAYSTAT_VISITDURATION] = 5000;
        mfn_v_SetReferrerGroup(DAYSTAT_REFERRINGSITES, 30, 60, 300, 10, 20, 3000);
        mfn_v_SetReferrerGroup(DAYSTAT_SEARCHENGINES, 20, 40, 100, 5, 15, 1000);
        mfn_v_SetReferrerGroup(DAYSTAT_SEARCHPHRASES, 40, 80, 800, 8, 32, 4000);
    }
    // bounces and others together are the entries of the group, the divisor of its bounce rate: 10
    // and 20 give 10 / 30 = 33.33% for the referring sites. first must be the first counter of a
    // group, as the offsets below are added to it unchecked.
    void mfn_v_SetReferrerGroup(int32_t first, int64_t v, int64_t p, int64_t b, int64_t bounces, int64_t others,
                                int64_t stay) {
        mfn_v_SetGroup(first, 0, v, p, b);
        int64_t* c = m_data.totals.counters;
        c[first + 4] = bounces;
        c[first + 5] = others;
        c[first + 6] = stay;
    }
    // The result of the report is checked inside the callback, so a caller gets just the page text
    // and then reads headings and rows through the fixture.
    template <class T>
    std::string mfn_s_Grid(CReportOption& node, kfixed_stringmap<T>& map) {
        return mfn_s_Run([&](CKFile& page, CReportGenerator* generator) {
            EXPECT_TRUE(fn_b_GenerateReferrerMapItemTopGridReport(node, page, map, generator));
            return true;
        });
    }
    // A record of 10 visits, 25 page views, 500 bytes, 600 s, 4 of 10 bounces.
    static void fn_v_SetSample(CReferrerStatData& record) {
        fn_v_Set(record, 12, 10, 500, 25);
        fn_v_SetVisits(record, 4, 6, 600);
    }
};

TEST_F(ReferrerMapTopGridTest, ReferringSiteRowsSummariesAndNoReferrer) {
    struct Case {
        bool showSearchEngines;
        Row noReferrer;
    };
    // No Referrer is what remains of the period once the groups are taken off. With the sites
    // alone: 100 - 30 = 70 visits, (5000 - 3000) / 70 = 28 s, bounces 20 / 60. With the option off
    // the search engines come off as well: 50 visits, 1000 / 50 = 20 s, bounces 15 / 40.
    const Case cases[] = {
        {true, {"", "No Referrer", "70", "70.00%", "140", "70.00%", fn_s_Size(700), "70.00%", "0:28", "33.33%"}},
        {false, {"", "No Referrer", "50", "50.00%", "100", "50.00%", fn_s_Size(600), "60.00%", "0:20", "37.50%"}},
    };
    fn_v_SetSample(m_data.referringSites["http://example.com/"]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showSearchEngines);
        // The option belongs to the log data manager, not to the node, so it has to be set before
        // the grid is written.
        fn_p_GetLogDataManager()->m_xOption.m_bShowSEInReferrer = c.showSearchEngines;
        CReportOption node = fn_x_Node(102, SORTFIELD_VISITS);
        mfn_s_Grid(node, m_data.referringSites);

        EXPECT_EQ(mfn_v_Headings(), (Row{"", "URL", "Visits", "% of Total &nbsp;Visits", "Pageviews",
                                         "% of Total &nbsp;Pageviews", "Bandwidth", "% of Total &nbsp;Bandwidth",
                                         "Stay Length per Visit", "Bounce Rate"}));
        ASSERT_EQ(mfn_i_RowCount(), 4u);
        // Shares are of the period: 10 of 100 visits, 25 of 200 page views, 500 of 1000 bytes.
        // With one record listed, the Subtotal repeats these cells.
        const Row sample{"10", "10.00%", "25", "12.50%", fn_s_Size(500), "50.00%", "1:00", "40.00%"};
        Row first{"1", "<a target=_blank href=\"http://example.com/\">http://example.com/</a>"};
        first.insert(first.end(), sample.begin(), sample.end());
        EXPECT_EQ(mfn_v_Row(0), first);
        Row subtotal{"", "Subtotal"};
        subtotal.insert(subtotal.end(), sample.begin(), sample.end());
        EXPECT_EQ(mfn_v_Row(1), subtotal);
        // Total shows the group counters, not a sum of rows: its 300 bytes are fewer than the 500
        // of the one record. The stay is 3000 / 30 = 100 s.
        EXPECT_EQ(mfn_v_Row(2), (Row{"", "Total", "30", "30.00%", "60", "30.00%", fn_s_Size(300), "30.00%", "1:40",
                                     "33.33%"}));
        EXPECT_EQ(mfn_v_Row(3), c.noReferrer);
    }
}

TEST_F(ReferrerMapTopGridTest, SearchPhraseRowsAverageOverVisits) {
    fn_v_SetSample(m_data.phrases["cheap <shoes>"]);
    // Its 50 hits sort it ahead of the 12 of the sample. Zero visits would be the divisor of its
    // averages, which must come out as 0.
    fn_v_Set(m_data.phrases["no visits"], 50, 0, 300, 6);
    CReportOption node = fn_x_Node(110, SORTFIELD_HITS);

    const std::string page = mfn_s_Grid(node, m_data.phrases);

    EXPECT_EQ(mfn_v_Headings(), (Row{"", "Search Phrase", "Visits", "Pageview", "Pageview&nbsp; per Visit",
                                     "Bandwidth", "Bandwidth&nbsp; &nbsp;per Visit", "Stay Length per Visit",
                                     "Bounce Rate"}));
    ASSERT_EQ(mfn_i_RowCount(), 4u);  // no No Referrer row
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "no visits", "0", "6", fn_s_FormatDouble(0, -1), fn_s_Size(300), fn_s_Size(0),
                                 "0:00", "0.00%"}));
    EXPECT_EQ(mfn_v_Row(1), (Row{"2", "cheap &lt;shoes&gt;", "10", "25", fn_s_FormatDouble(2.5, -1), fn_s_Size(500),
                                 fn_s_Size(50), "1:00", "40.00%"}));
    // Per visit: 80 / 40 page views, 800 / 40 bytes, 4000 / 40 = 100 s; 8 of 40 entries bounced.
    EXPECT_EQ(mfn_v_Row(3), (Row{"", "Total", "40", "80", fn_s_FormatDouble(2, -1), fn_s_Size(800), fn_s_Size(20),
                                 "1:40", "20.00%"}));
    EXPECT_EQ(page.find("<shoes>"), std::string::npos);
}

TEST_F(ReferrerMapTopGridTest, UnsafeReferringUrlsAreEscapedAndNotLinked) {
    fn_v_SetSample(m_data.referringURLs["http://example.com/?q=<x>"]);
    fn_v_Set(m_data.referringURLs["javascript:alert(1)"], 1, 1, 0, 0);
    CReportOption node = fn_x_Node(103, SORTFIELD_VISITS);
    const std::string page = mfn_s_Grid(node, m_data.referringURLs);
    // Searching backwards from position 0 can match at the start alone, so this tests a prefix.
    // Inside href the angle brackets become spaces.
    EXPECT_EQ(mfn_v_Row(0)[1].rfind("<a target=_blank href=\"http://example.com/?q= x \">", 0), 0u);
    // The javascript URL keeps its row, as plain text in place of a link.
    EXPECT_EQ(mfn_v_Row(1)[1], "javascript:alert(1)");
    EXPECT_EQ(page.find("<x>"), std::string::npos);
    EXPECT_EQ(page.find("href=\"javascript"), std::string::npos);
}

TEST_F(ReferrerMapTopGridTest, NothingListedWritesNothing) {
    // Hits alone do not list this record: the sort is by page views, of which it has none, so a
    // limit of 10 gives no more rows than a limit of 0.
    fn_v_Set(m_data.referringSites["http://example.com/"], 5, 0, 0, 0);
    for (const int32_t items : {0, 10}) {
        const size_t before = m_log.mfn_i_Count("zero items");
        CReportOption node = fn_x_Node(102, SORTFIELD_PAGEVIEWS, items);
        EXPECT_EQ(mfn_s_Grid(node, m_data.referringSites), "");
        EXPECT_EQ(m_log.mfn_i_Count("zero items"), before + 1);
    }
}

}  // namespace
