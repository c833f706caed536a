// Copyright (c) Kurmo Rivex developers.
#include <set>

#include "ReportWriterFixture.h"
#include "foundation/HtmlUtil.h"
#include "foundation/NumberFormat.h"

namespace {

// Checks the error grid reports by filling nested error maps, running one report by its ID and
// inspecting both the returned page text and the grid rows left in the generator. The rows belong
// to the latest run, so a test has to run a report before reading them. Report 127 lists target
// and referrer without an error column, while 130, 131 and 132 put the error first, which shifts
// their later columns by one.
class ErrorGridReportTest : public CReportWriterFixture {
protected:
    // Indexing creates the missing levels of the map. The count is assigned, not added, so
    // repeating the same error, target and referrer replaces the earlier hits.
    void mfn_v_AddError(kfixed_stringmap<CErrorStatData>& map, const std::string& error, const std::string& target,
                        const std::string& referrer, int64_t hits) {
        map[error].urls[target].referrers[referrer].counters[SORTFIELD_HITS] = hits;
    }
    std::string mfn_s_Run(int32_t id, int32_t itemCount = 50) {
        m_node.m_eID = static_cast<EReportID>(id);
        m_node.m_iItemCount = itemCount;
        return mfn_s_Write(
            [&](CReportGenerator& g, CKFile& page) { return g.mfn_b_GenerateErrorGridReport(m_node, page); });
    }
    const kvector<CGridRow>& mfn_x_Rows() { return m_generator.mfn_p_GetGridGenerator()->mfn_x_GetRows(); }

    CReportOption m_node;
};

TEST_F(ErrorGridReportTest, EachReportTakesItsStatusKeys) {
    // "40", "5" and "301" must turn up in none of the four reports, so a shared leading digit
    // alone does not select a key.
    for (const char* key : {"404", "404.2", "403", "500", "503", "40", "5", "301"})
        mfn_v_AddError(m_data.errors, key, std::string("/t") + key, "http://example.com/", 1);
    mfn_v_AddError(m_data.windowsErrors, "64", "/w64", "http://example.com/", 1);
    struct Case {
        int32_t id;
        std::set<std::string> targets;
    };
    const Case cases[] = {
        {127, {"/t404", "/t404.2"}},
        {130, {"/t403"}},
        {131, {"/t500", "/t503"}},
        {132, {"/w64"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        mfn_s_Run(c.id);
        const int32_t targetColumn = c.id == 127 ? 1 : 2;
        std::set<std::string> listed;
        for (const CGridRow& row : mfn_x_Rows()) {
            const std::string& cell = row[static_cast<size_t>(targetColumn)];
            // A target cell holds the target, "&nbsp;" and then the referrer link, so cutting at
            // the first "&nbsp;" leaves just the target.
            listed.insert(cell.substr(0, cell.find("&nbsp;")));
        }
        EXPECT_EQ(listed, c.targets);
    }
}

TEST_F(ErrorGridReportTest, NotFoundRowsAreReferrersByHitsWithShareOfFailedRequests) {
    // The hits go in as 5, 20, 10, so neither insertion order nor referrer order gives the
    // expected 20, 10.
    mfn_v_AddError(m_data.errors, "404", "/missing.html", "http://example.com/a", 5);
    mfn_v_AddError(m_data.errors, "404", "/missing.html", "http://example.com/b", 20);
    mfn_v_AddError(m_data.errors, "404", "/missing.html", "http://example.com/c", 10);
    m_data.errors["404"].urls["/no-referrer"];  // a target without referrers adds no row
    m_data.totals.counters[DAYSTAT_HITS] = 1000;
    // Shares are taken of these 40 failed requests, not of the 1000 hits: 20 / 40 = 0.5 and 10 /
    // 40 = 0.25.
    m_data.totals.counters[DAYSTAT_ERRORHITS] = 40;

    const std::string page = mfn_s_Run(127, 2);
    ASSERT_EQ(mfn_x_Rows().size(), 2u);  // cut at the item count, no Subtotal or Total
    EXPECT_EQ(mfn_x_Rows()[0][0], "1");
    EXPECT_EQ(mfn_x_Rows()[0][1],
              "/missing.html&nbsp;<br />\n&nbsp;<a target=_blank href=\"http://example.com/b\">"
              "http://example.com/b</a>");
    EXPECT_EQ(mfn_x_Rows()[0][2], "20");
    EXPECT_EQ(mfn_x_Rows()[0][3], fn_s_FormatPercent(0.5));
    EXPECT_NE(mfn_x_Rows()[1][1].find("example.com/c"), std::string::npos);
    EXPECT_EQ(mfn_x_Rows()[1][3], fn_s_FormatPercent(0.25));
    EXPECT_EQ(page.find("Subtotal"), std::string::npos);
    EXPECT_EQ(page.find(">&nbsp;Total"), std::string::npos);
}

TEST_F(ErrorGridReportTest, ShareIsZeroWithoutFailedRequests) {
    mfn_v_AddError(m_data.errors, "404", "/x", "http://example.com/", 3);
    mfn_s_Run(127);
    EXPECT_EQ(mfn_x_Rows()[0][3], fn_s_FormatPercent(0));
}

TEST_F(ErrorGridReportTest, ErrorColumnHoldsKeyAndDescription) {
    mfn_v_AddError(m_data.errors, "403", "/secret", "http://example.com/", 2);
    mfn_s_Run(130);
    EXPECT_EQ(mfn_x_Rows()[0][1], "403<br />&nbsp;" + fn_s_GetHttpStatusDesc("403"));
    // Hits sit at index 3 here, not 2 as in report 127, because of the error column.
    EXPECT_EQ(mfn_x_Rows()[0][3], "2");

    mfn_v_AddError(m_data.windowsErrors, "2", "/gone", "http://example.com/", 1);
    mfn_s_Run(132);
    EXPECT_EQ(mfn_x_Rows()[0][1], "2<br />&nbsp;" + fn_s_GetErrorMessage("2"));
}

TEST_F(ErrorGridReportTest, TextFromLogsIsEscapedAndOnlyWebReferrersAreLinked) {
    // The hits 2 and 1 fix the row order that the indexes below rely on. Report 130 is used
    // because it also prints the key.
    mfn_v_AddError(m_data.errors, "4<b>", "/<script>", "javascript:alert(1)", 2);
    mfn_v_AddError(m_data.errors, "4<b>", "/p", "http://example.com/?a=\"x\"&b", 1);
    const std::string page = mfn_s_Run(130);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("href=\"javascript"), std::string::npos);
    EXPECT_EQ(mfn_x_Rows()[0][1].rfind("4&lt;b&gt;<br />", 0), 0u);
    EXPECT_NE(mfn_x_Rows()[0][2].find("&lt;script&gt;"), std::string::npos);
    // A raw quote in the referrer would end the href attribute early.
    EXPECT_NE(mfn_x_Rows()[1][2].find("href=\"http://example.com/?a=&quot;x&quot;&amp;b\""), std::string::npos);
}

TEST_F(ErrorGridReportTest, NothingIsWrittenWithoutRowsOrItems) {
    mfn_v_AddError(m_data.errors, "500", "/x", "http://example.com/", 1);
    // The only error is a 500, which report 127 does not take.
    EXPECT_EQ(mfn_s_Run(127), "");
    EXPECT_EQ(mfn_s_Run(131, 0), "");
    // The same data with the default count gives a page, so the empty result above came from the
    // zero item count.
    EXPECT_NE(mfn_s_Run(131), "");
}

}  // namespace
