// Copyright (c) Kurmo Rivex developers.
#include "FakeTitlePicker.h"
#include "ReportWriterFixture.h"
#include "foundation/NumberFormat.h"

namespace {

// Runs the report sections of a single tracked file by numeric id and checks the page text, the
// grid rows or the fake chart that result. SetUp enters the file in m_data.trackedFiles and points
// m_file.record at that entry, so a test first fills the record and the period totals, then calls
// mfn_s_Run, and only then reads the page, rows or chart. Shares are measured against the file's
// own counters in some places and against the period's totals in others, so the tests give the two
// different values. TrackedFilePathTest adds a visit-path tree for the previous-page, next-page
// and path sections.
class TrackedFileReportTest : public CReportWriterFixture {
protected:
    void SetUp() override {
        CReportWriterFixture::SetUp();
        m_project.m_xSiteInfo.m_vsURL = {"www.example.com"};
        m_file.name = "/t.html";
        // The map entry is created here and m_file keeps a pointer into it. Changing m_file.name
        // later does not move the record: it still points at the entry filed under "/t.html".
        m_file.record = &m_data.trackedFiles[m_file.name];
        m_data.firstTime = CKTime(2024, 3, 4, 10, 0, 0);
        m_data.lastTime = CKTime(2024, 3, 6, 9, 0, 0);  // three calendar days, two days of time
    }

    // Sets the id, type, sort field and item count before the write, so one test can run several
    // sections in a row. The return value is the page text, which is empty when the section writes
    // nothing.
    std::string mfn_s_Run(int32_t id, ERptSortFieldType field = SORTFIELD_VISITS) {
        m_node.m_eID = static_cast<EReportID>(id);
        m_node.m_eType = RPTTYPE_TABLE;
        m_node.m_eSortFieldType = field;
        m_node.m_iItemCount = 10;
        return mfn_s_Write(
            [&](CReportGenerator& g, CKFile& page) { return g.mfn_b_GenerateTrackedFileReport(m_node, page, m_file); });
    }
    std::vector<std::string> mfn_v_Row(size_t row) {
        const CGridRow& cells = m_generator.mfn_p_GetGridGenerator()->mfn_x_GetRows().at(row);
        return std::vector<std::string>(cells.begin(), cells.end());
    }
    // Gives a reference to the generator's own rows, not a copy, so call it after the run whose
    // rows are wanted. mfn_v_Row copies the cells instead.
    const kvector<CGridRow>& mfn_x_Rows() { return m_generator.mfn_p_GetGridGenerator()->mfn_x_GetRows(); }
    void mfn_v_SetFile(int64_t hits, int64_t visits, int64_t bytes) {
        m_file.record->counters[SORTFIELD_HITS] = hits;
        m_file.record->counters[SORTFIELD_VISITS] = visits;
        m_file.record->counters[SORTFIELD_BANDWIDTH] = bytes;
    }
    // Builds the markup of a complete label and value row. Searching for the whole row ties the
    // value to its label, so the same number elsewhere on the page cannot satisfy the test. Both
    // strings go in as they are and must already be escaped.
    static std::string mfn_s_ValueRow(const std::string& label, const std::string& value) {
        return "<td width=\"100%\">&nbsp;" + label + "&nbsp;</td>\n<td width=\"0%\" nowrap><p align=\"right\">&nbsp;" +
               value + "&nbsp;</p></td>";
    }

    CTrackedFileArrayItem m_file;
    CReportOption m_node;
};

TEST_F(TrackedFileReportTest, GeneralStatistics) {
    mfn_v_SetFile(30, 0, 4096);
    m_data.totals.counters[DAYSTAT_HITS] = 300;
    m_data.totals.counters[DAYSTAT_VISITS] = 10;
    const std::string page = mfn_s_Run(138);
    EXPECT_EQ(page.find("Title"), std::string::npos);
    EXPECT_NE(page.find(mfn_s_ValueRow("Hits", "30")), std::string::npos) << page;
    // The period lasts 47 hours, which counts as two days here: 30 hits / 2 = 15.
    EXPECT_NE(page.find(mfn_s_ValueRow("Average Hits per Day", fn_s_FormatDouble(15, 2))), std::string::npos);
    // No visits and no period bandwidth: the quotients are 0.
    EXPECT_NE(page.find(mfn_s_ValueRow("Average Hits per Visit", fn_s_FormatDouble(0, 2))), std::string::npos);
    // 30 of the period's 300 hits are 10%.
    EXPECT_NE(page.find(mfn_s_ValueRow("% of Total Hits", fn_s_FormatDouble(10, 2) + "%")), std::string::npos);
    EXPECT_NE(page.find("<td colspan=\"2\">&nbsp;Bandwidth</td>"), std::string::npos);
    // Divided by the same two days: 4096 / 2 = 2048 bytes.
    EXPECT_NE(page.find(mfn_s_ValueRow("Average Bandwidth per Day", fn_s_FormatBandwidth(2048))), std::string::npos);
    EXPECT_NE(page.find(mfn_s_ValueRow("% of Total &nbsp;Bandwidth", fn_s_FormatDouble(0, 2) + "%")),
              std::string::npos);
}

TEST_F(TrackedFileReportTest, GeneralStatisticsStartWithTheCachedTitle) {
    mfn_v_SetFile(1, 1, 1);
    CFakeTitlePicker titles;
    titles.m_mapTitles["http://www.example.com/t.html"] = "<Home & Away>";
    EXPECT_EQ(mfn_s_Run(138).find("Title"), std::string::npos);  // "getpagetitle" off
    m_profile.m_bGetPageTitle = true;
    const std::string page = mfn_s_Run(138);
    const size_t title = page.find("&nbsp;&lt;Home &amp; Away&gt;&nbsp;");
    // Stops the test here, because the order checks below mean nothing when the title was not
    // found.
    ASSERT_NE(title, std::string::npos);
    EXPECT_LT(page.find("&nbsp;Title&nbsp;"), title);
    EXPECT_LT(title, page.find("&nbsp;Hits&nbsp;"));
}

TEST_F(TrackedFileReportTest, DailyChartHasOneColumnPerDay) {
    mfn_v_SetFile(9, 9, 0);
    // Days are keyed by date written as one number, year first. 5 March is the second day of the
    // period, hence column 1 below.
    m_data.dailyTrackedFiles[m_file.name][20240305].counters[SORTFIELD_VISITS] = 7;
    mfn_s_Run(139);
    EXPECT_EQ(m_chart->m_iKind, CHARTKIND_LINE);
    EXPECT_EQ(m_chart->m_iColumns, 3);
    EXPECT_FALSE(m_chart->m_bLegend);
    EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{"/t.html"});
    // The value is the day's 7 visits, not the 9 of the file's own record.
    EXPECT_EQ((m_chart->m_mapValues[{"/t.html", 1}]), 7.0);
    // 6 March has no daily record and is plotted as 0 instead of being left out.
    EXPECT_EQ((m_chart->m_mapValues[{"/t.html", 2}]), 0.0);

    // With both ends on one calendar day there is a single point, and the section changes from a
    // line chart to a column chart.
    m_data.lastTime = CKTime(2024, 3, 4, 23, 0, 0);
    mfn_s_Run(139);
    EXPECT_EQ(m_chart->m_iKind, CHARTKIND_COLUMN);
    EXPECT_EQ(m_chart->m_iColumns, 1);
}

TEST_F(TrackedFileReportTest, DailyTableAveragesAndTotalsComeFromTheFile) {
    mfn_v_SetFile(10, 7, 3000);
    CWebBaseStatData& day = m_data.dailyTrackedFiles[m_file.name][20240305];
    day.counters[SORTFIELD_HITS] = 4;
    day.counters[SORTFIELD_VISITS] = 2;
    day.counters[SORTFIELD_BANDWIDTH] = 100;
    mfn_s_Run(140);
    // Three calendar days, then Average and Total.
    ASSERT_EQ(mfn_x_Rows().size(), 5u);
    using Row = std::vector<std::string>;
    EXPECT_EQ(mfn_v_Row(0), (Row{fn_s_FormatDate(CKTime(2024, 3, 4, 0, 0, 0), 3), "0", "0", fn_s_FormatBandwidth(0)}));
    EXPECT_EQ(mfn_v_Row(1),
              (Row{fn_s_FormatDate(CKTime(2024, 3, 5, 0, 0, 0), 3), "4", "2", fn_s_FormatBandwidth(100)}));
    // The averages divide the file's counters by three calendar days, not by the two days used in
    // the general statistics: 10 / 3 gives 3, 7 / 3 gives 2 and 3000 / 3 gives 1000. The daily
    // records add up to only 4 hits and 2 visits, so they cannot be the source.
    EXPECT_EQ(mfn_v_Row(3), (Row{"Average", "3", "2", fn_s_FormatBandwidth(1000)}));
    EXPECT_EQ(mfn_v_Row(4), (Row{"Total", "10", "7", fn_s_FormatBandwidth(3000)}));
}

TEST_F(TrackedFileReportTest, ReferrerSharesOfFileAndSubtotalOfPeriod) {
    mfn_v_SetFile(20, 8, 0);
    m_data.totals.counters[DAYSTAT_VISITS] = 100;
    m_file.record->referrers["http://example.org/a"].counters[SORTFIELD_VISITS] = 6;
    m_file.record->referrers["javascript:alert(1)"].counters[SORTFIELD_VISITS] = 2;
    m_file.record->referrers["http://example.org/none"].counters[SORTFIELD_HITS] = 5;  // no visits
    const std::string page = mfn_s_Run(141);
    ASSERT_EQ(mfn_x_Rows().size(), 3u);
    EXPECT_EQ(mfn_v_Row(0)[1], "<a target=_blank href=\"http://example.org/a\">http://example.org/a</a>");
    // A row's share is of the file's visits: 6 / 8 = 0.75.
    EXPECT_EQ(mfn_v_Row(0)[3], fn_s_FormatPercent(0.75));
    EXPECT_EQ(mfn_v_Row(1)[1], "javascript:alert(1)");  // not linked
    // The Subtotal's share is of the period's visits instead: (6 + 2) / 100 = 0.08.
    EXPECT_EQ(mfn_v_Row(2), (std::vector<std::string>{"", "Subtotal", "8", fn_s_FormatPercent(0.08)}));
    EXPECT_EQ(mfn_s_Run(142), "");  // nothing to list
}

TEST_F(TrackedFileReportTest, QueryListStopsAtFiveThousandEntriesAndLinksOneQuery) {
    mfn_v_SetFile(10, 10, 0);
    // The name now carries a query of its own. The expected link below has the listed query in its
    // place, not appended to it.
    m_file.name = "/t.html?id=1";
    m_file.record->queries["id=1&x=<y>"].counters[SORTFIELD_VISITS] = 3;
    // Adds 4,999 entries to the one above, which makes exactly 5,000. That count already
    // suppresses the list; removing one entry brings it back.
    for (int32_t i = 1; i < 5000; ++i) m_file.record->queries[fn_s_Format("q%d", i)].counters[SORTFIELD_HITS] = 1;
    ASSERT_EQ(m_file.record->queries.GetCount(), 5000u);
    EXPECT_EQ(mfn_s_Run(159), "");
    m_file.record->queries.RemoveKey("q1");
    mfn_s_Run(159);
    // The remaining q entries have hits but no visits, so under the default sort by visits they
    // get no rows.
    ASSERT_EQ(mfn_x_Rows().size(), 2u);
    // The query is written in two ways: in the address "<" and ">" become spaces, while in the
    // link text they are escaped.
    EXPECT_EQ(mfn_v_Row(0)[1],
              "<a target=_blank href=\"http://www.example.com/t.html?id=1&amp;x= y \">"
              "id=1&amp;x=&lt;y&gt;</a>");
    EXPECT_EQ(mfn_v_Row(0)[5], fn_s_FormatPercent(0.3));
}

TEST_F(TrackedFileReportTest, ParameterBlocks) {
    mfn_v_SetFile(10, 5, 0);
    CSplittedParameterStatData& id = m_file.record->parameters["id<x>"];
    id.counters[SORTFIELD_HITS] = 6;
    id.counters[SORTFIELD_VISITS] = 4;
    id.values["7"].counters[SORTFIELD_HITS] = 5;
    id.values["7"].counters[SORTFIELD_VISITS] = 3;
    id.values["8"].counters[SORTFIELD_HITS] = 1;  // no visits
    CSplittedParameterStatData& empty = m_file.record->parameters["empty"];
    empty.counters[SORTFIELD_HITS] = 2;
    empty.counters[SORTFIELD_VISITS] = 1;
    empty.values["0"].counters[SORTFIELD_HITS] = 2;

    mfn_s_Run(160);
    const kvector<CGridRow>& rows = mfn_x_Rows();
    // Two blocks of caption, value rows, Total and separator: 4 rows for the first parameter and 3
    // for the second, which has no value to list.
    ASSERT_EQ(rows.size(), 7u);
    using Row = std::vector<std::string>;
    EXPECT_EQ(rows[0].m_eType, GRIDROW_CAPTION);
    EXPECT_EQ(rows[0][0], "id&lt;x&gt;");
    // Shares are of the file's counters: 5 of 10 hits and 3 of 5 visits. Value "8" has no visits
    // and gets no row.
    EXPECT_EQ(mfn_v_Row(1), (Row{"1", "7", "5", fn_s_FormatPercent(0.5), "3", fn_s_FormatPercent(0.6)}));
    EXPECT_EQ(rows[2].m_eType, GRIDROW_SUMMARY);
    // The 6 hits include the one of the unlisted value "8". The visit cells read "N/A" although
    // the parameter's record holds 4 visits.
    EXPECT_EQ(mfn_v_Row(2), (Row{"", "Total", "6", fn_s_FormatPercent(0.6), "N/A", "N/A"}));
    EXPECT_EQ(rows[3].m_eType, GRIDROW_SEPARATOR);
    EXPECT_EQ(rows[4][0], "empty");
    EXPECT_EQ(rows[5].m_eType, GRIDROW_SUMMARY);
    EXPECT_EQ(rows[6].m_eType, GRIDROW_SEPARATOR);
}

// The visit-path tree (own counts in brackets):
//   /t.html (3) - /b (2)
//   /a (1) - /t.html (0) - /c (5)
//   /b (0) - /a (0) - /t.html (1)
class TrackedFilePathTest : public TrackedFileReportTest {
protected:
    // The base SetUp has to run first, since mfn_v_SetFile writes through the record pointer it
    // sets. Hits (20) and visits (10) differ so that the tests show which of them a section
    // divides by.
    void SetUp() override {
        TrackedFileReportTest::SetUp();
        mfn_v_SetFile(20, 10, 0);
        CWebVisitPathItem& root = m_data.visitPathRoot;
        CWebVisitPathItem* entered = root.mfn_p_GetChild("/t.html");
        entered->hits = 3;
        entered->mfn_p_GetChild("/b")->hits = 2;
        CWebVisitPathItem* a = root.mfn_p_GetChild("/a");
        // This visit ended at "/a" before reaching the file, so it must not appear in the sums
        // below.
        a->hits = 1;
        a->mfn_p_GetChild("/t.html")->mfn_p_GetChild("/c")->hits = 5;
        root.mfn_p_GetChild("/b")->mfn_p_GetChild("/a")->mfn_p_GetChild("/t.html")->hits = 1;
    }
    std::vector<std::string> mfn_v_Column(size_t column) {
        std::vector<std::string> cells;
        for (const CGridRow& row : mfn_x_Rows()) cells.push_back(row[column]);
        return cells;
    }
};

TEST_F(TrackedFilePathTest, PreviousPagesSumBranchesAndCountEntries) {
    mfn_s_Run(161);
    ASSERT_EQ(mfn_x_Rows().size(), 4u);
    // /a comes before the file in two branches: 5 + 1.
    EXPECT_EQ(mfn_v_Row(0)[1], "<a target=_blank href=\"http://www.example.com/a\">/a</a>");
    EXPECT_EQ(mfn_v_Row(0)[2], "6");
    // The base is the file's hits: 6 / 20 = 0.3.
    EXPECT_EQ(mfn_v_Row(0)[3], fn_s_FormatPercent(0.3));
    // Visits that entered at the file: its subtree below the root.
    EXPECT_EQ(mfn_v_Row(1)[1], "No Previous Page (enter from this page)");
    // 3 visits that ended at the file plus 2 that went on to "/b".
    EXPECT_EQ(mfn_v_Row(1)[2], "5");
    EXPECT_EQ(mfn_v_Row(2), (std::vector<std::string>{"", "Subtotal", "11", fn_s_FormatPercent(0.55)}));
    // Total is the file's 20 hits, not a sum over the tree, so it can differ from the Subtotal's 6
    // + 5 = 11.
    EXPECT_EQ(mfn_v_Row(3), (std::vector<std::string>{"", "Total", "20", fn_s_FormatPercent(1)}));
}

TEST_F(TrackedFilePathTest, NextPagesAndExits) {
    CFakeTitlePicker titles;
    titles.m_mapTitles["http://www.example.com/c"] = "C <page>";
    m_profile.m_bGetPageTitle = true;
    mfn_s_Run(162);
    ASSERT_EQ(mfn_x_Rows().size(), 5u);
    // A page with a known title shows it, escaped, above its link.
    EXPECT_EQ(mfn_v_Row(0)[1],
              "C &lt;page&gt;&nbsp;<br />\n&nbsp;<a target=_blank href=\"http://www.example.com/c\">/c</a>");
    EXPECT_EQ(mfn_v_Row(0)[2], "5");
    EXPECT_EQ(mfn_v_Row(1)[1], "No Next Page (exit from this page)");
    // Exits add up the file's own counts in the three branches: 3 + 0 + 1 = 4. They are sorted in
    // among the pages, between 5 and 2.
    EXPECT_EQ(mfn_v_Row(1)[2], "4");
    EXPECT_EQ(mfn_v_Row(2)[2], "2");
}

TEST_F(TrackedFilePathTest, PathsEndingAtOrBelowTheFile) {
    mfn_s_Run(163);
    ASSERT_EQ(mfn_x_Rows().size(), 6u);
    // Four paths in descending order, then Subtotal and Total. The Total is the file's 10 visits
    // and is not raised to match the 11 found in the tree.
    EXPECT_EQ(mfn_v_Column(2), (std::vector<std::string>{"5", "3", "2", "1", "11", "10"}));
    const std::string first = mfn_v_Row(0)[1];
    // Checks that the steps are numbered in visiting order: "/a", "/t.html", "/c".
    EXPECT_LT(first.find("1.&nbsp;"), first.find("/a"));
    EXPECT_LT(first.find("/a"), first.find("2.&nbsp;"));
    EXPECT_LT(first.find("/t.html"), first.find("3.&nbsp;"));
    EXPECT_NE(first.find("/c"), std::string::npos);
    // Paths are measured against visits, unlike the previous pages: 5 / 10 = 0.5.
    EXPECT_EQ(mfn_v_Row(0)[3], fn_s_FormatPercent(0.5));
    EXPECT_EQ(mfn_v_Row(5)[3], fn_s_FormatPercent(1));
}

TEST_F(TrackedFilePathTest, NothingToListWritesNothing) {
    // The record still holds hits and visits; what is missing is a node of this name in the path
    // tree.
    m_file.name = "/never.html";
    EXPECT_EQ(mfn_s_Run(161), "");
    EXPECT_EQ(mfn_s_Run(162), "");
    EXPECT_EQ(mfn_s_Run(163), "");
    EXPECT_EQ(mfn_s_Run(137), "");  // not a tracked-file section
}

}  // namespace
