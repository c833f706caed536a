// Copyright (c) Kurmo Rivex developers.
#include <string>
#include <vector>

#include "ReportWriterFixture.h"
#include "foundation/IPAddr.h"
#include "foundation/NumberFormat.h"
#include "statdb/WebVisitPathItem.h"

namespace {

using Cells = std::vector<std::string>;

// Fixture for the top-visitor reports. A test fills m_data with visitors and totals,
// mfn_s_WriteVisitors runs one report and returns the page text, and mfn_x_Rows reads the same
// report back as grid cells. Visitors and totals are set separately, so a test can tell a figure
// summed from the rows from one taken from the totals.
class VisitorReportTest : public CReportWriterFixture {
protected:
    void SetUp() override {
        CReportWriterFixture::SetUp();
        fn_v_SetFormatSettings(SFormatSettings{0x400, 0, 0x409});
        // The department test gives its record country 225 and expects this name in column 2.
        fn_p_GetLogDataManager()->m_mapCountryName[225] = "United States";
    }

    // Assigns the counters instead of adding to them, so filling the same key again gives the same
    // record. The reference lets the caller set last access and robot fields.
    CClientHostStatData& mfn_x_Visitor(const char* key, int64_t hits, int64_t visits, int64_t bytes, int64_t stay) {
        CClientHostStatData& visitor = m_data.clientHosts[key];
        visitor.counters[SORTFIELD_HITS] = hits;
        visitor.counters[SORTFIELD_VISITS] = visits;
        visitor.counters[SORTFIELD_BANDWIDTH] = bytes;
        visitor.stayLength = stay;
        return visitor;
    }

    // Three visitors; the spider one has an index outside the spider list.
    void mfn_v_FillThreeVisitors() {
        // By hits the order is .2, spider, .1; by visits and by bytes it is the reverse. A report
        // sorted by the wrong counter therefore fails on its first row.
        mfn_x_Visitor("192.0.2.1", 10, 4, 4096, 600).lastAccess = CKTime(2024, 3, 4, 10, 0, 0).GetTime();
        mfn_x_Visitor("192.0.2.2", 30, 1, 1024, 60).lastAccess = CKTime(2024, 3, 4, 12, 0, 0).GetTime();
        CClientHostStatData& spider = mfn_x_Visitor("spider.example.com", 20, 2, 2048, 0);
        spider.lastAccess = CKTime(2024, 3, 4, 11, 0, 0).GetTime();
        spider.isRobot = 1;
        spider.robotIndex = 9999;
        int64_t* totals = m_data.totals.counters;
        // The visitors' hits add up to 60, not 100. Shares and the Total row must come from here:
        // 30 hits show as 30.00%, not 50.00%.
        totals[DAYSTAT_HITS] = 100;
        totals[DAYSTAT_VISITS] = 10;
        // Sent and received bytes together are the bandwidth total: 6144 + 2048 = 8192, shown as
        // 8.00 KB. A visitor with 4096 bytes has 50.00% of it.
        totals[DAYSTAT_BYTESSENT] = 6144;
        totals[DAYSTAT_BYTESRECEIVED] = 2048;
        totals[DAYSTAT_VISITDURATION] = 1200;
        // The spider report takes its Total row from these slots: hits at +0, visits at +1 and
        // bytes at +3. 3000 bytes show as 2.93 KB.
        totals[DAYSTAT_SPIDERS + 0] = 25;
        totals[DAYSTAT_SPIDERS + 1] = 3;
        totals[DAYSTAT_SPIDERS + 3] = 3000;
    }

    std::string mfn_s_WriteVisitors(int32_t id, ERptSortFieldType field, int32_t count) {
        // Works on a copy of the report's node, so the changed sort field and item count do not
        // reach the node it was taken from.
        m_node = *mfn_p_Node(id);
        m_node.m_eSortFieldType = field;
        m_node.m_iItemCount = count;
        return mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
            return generator.mfn_b_GenerateVisitorTopGridReport(m_node, page);
        });
    }

    // Holds the rows of the report written last. Reports may be written one after another on the
    // same generator, as the loop over the cases does.
    std::vector<Cells> mfn_x_Rows() const {
        std::vector<Cells> rows;
        for (const CGridRow& row : m_generator.mfn_p_GetGridGenerator()->mfn_x_GetRows())
            rows.emplace_back(row.begin(), row.end());
        return rows;
    }

    CReportOption m_node;
};

TEST_F(VisitorReportTest, CountersSharesSubtotalAndTotalPerReport) {
    struct Case {
        int32_t id;
        ERptSortFieldType field;
        // The most visitors to list. With 2 of the three visitors, the Subtotal covers 30 + 20 =
        // 50 hits and 1 + 2 = 3 visits, while the Total stays at 100 and 10.
        int32_t count;
        std::vector<std::string> keys;  // column 1 of the data rows
        Cells first;                    // columns 3-5 of row 0
        Cells subtotal;                 // columns 3-5
        Cells total;                    // columns 3-5
    };
    // clang-format off
    const Case cases[] = {
        {45, SORTFIELD_HITS, 2, {"192.0.2.2", "spider.example.com (Unknown Spider)"},
         {"30", "30.00%", "1"}, {"50", "50.00%", "3"}, {"100", "100.00%", "10"}},
        {46, SORTFIELD_VISITS, 5, {"192.0.2.1", "spider.example.com (Unknown Spider)", "192.0.2.2"},
         {"4", "40.00%", "4.00&nbsp;KB"}, {"7", "70.00%", "7.00&nbsp;KB"}, {"10", "100.00%", "8.00&nbsp;KB"}},
        {49, SORTFIELD_BANDWIDTH, 1, {"192.0.2.1"},
         {"4.00&nbsp;KB", "50.00%", "4"}, {"4.00&nbsp;KB", "50.00%", "4"}, {"8.00&nbsp;KB", "100.00%", "10"}},
        // The spider has no stay: left out.
        {50, SORTFIELD_STAYLENGTH, 5, {"192.0.2.1", "192.0.2.2"},
         {"10:00", "50.00%", "4"}, {"11:00", "55.00%", "5"}, {"20:00", "100.00%", "10"}},
        // Spiders only, even with room for more; the Total is the spiders'.
        {199, SORTFIELD_SPIDERFIRST, 5, {"spider.example.com (Unknown Spider)"},
         {"20", "2", "2.00&nbsp;KB"}, {"20", "2", "2.00&nbsp;KB"}, {"25", "3", "2.93&nbsp;KB"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        mfn_v_FillThreeVisitors();
        mfn_s_WriteVisitors(c.id, c.field, c.count);
        const std::vector<Cells> rows = mfn_x_Rows();
        // Two rows follow the data: Subtotal, then Total. The check must stop the test, because
        // the indexes below would run past the end of a shorter list.
        ASSERT_EQ(rows.size(), c.keys.size() + 2);
        ASSERT_EQ(m_generator.mfn_p_GetGridGenerator()->mfn_x_GetColumns().size(), 6u);
        for (size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(rows[i][0], std::to_string(i + 1));
            EXPECT_EQ(rows[i][1], c.keys[i]);
        }
        // Skips the number, visitor and country columns. The remaining three depend on the report,
        // with the sorted figure first.
        EXPECT_EQ(Cells(rows[0].begin() + 3, rows[0].end()), c.first);
        const Cells& subtotal = rows[c.keys.size()];
        const Cells& total = rows[c.keys.size() + 1];
        EXPECT_EQ(subtotal[1], "Subtotal");
        EXPECT_EQ(Cells(subtotal.begin() + 3, subtotal.end()), c.subtotal);
        EXPECT_EQ(total[1], "Total");
        EXPECT_EQ(Cells(total.begin() + 3, total.end()), c.total);
    }
}

// This report lists the newest access first: 12:00, then 11:00. The visitor of 10:00 falls outside
// the limit of 2, and no Subtotal or Total is added.
TEST_F(VisitorReportTest, MostRecentVisitsHaveNoSummaryRows) {
    mfn_v_FillThreeVisitors();
    mfn_s_WriteVisitors(43, SORTFIELD_LASTACCESSTIME, 2);
    const std::vector<Cells> rows = mfn_x_Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], "192.0.2.2");
    EXPECT_EQ(rows[0][3], fn_s_FormatDateTime(CKTime(2024, 3, 4, 12, 0, 0)));
    EXPECT_EQ(rows[1][1], "spider.example.com (Unknown Spider)");
}

TEST_F(VisitorReportTest, EmptyPeriodAndUnknownSortFieldKeepOnlyTheSummaryRows) {
    struct Case {
        int32_t id;
        ERptSortFieldType field;
        bool fill;
        size_t rows;
    };
    // The order of the cases matters. m_data is kept between the rounds, so the two cases without
    // visitors must run before the first one that fills it. Report 45 keeps its Subtotal and Total
    // even with no data rows; report 43 has no summary rows and ends up with none at all.
    for (const Case c : {Case{43, SORTFIELD_LASTACCESSTIME, false, 0}, Case{45, SORTFIELD_HITS, false, 2},
                         Case{45, SORTFIELD_PAGEVIEWPERVISIT, true, 2}, Case{43, SORTFIELD_ENTRIES, true, 0}}) {
        SCOPED_TRACE(c.id);
        if (c.fill) mfn_v_FillThreeVisitors();
        const std::string page = mfn_s_WriteVisitors(c.id, c.field, 10);
        EXPECT_EQ(mfn_x_Rows().size(), c.rows);
        EXPECT_NE(page.find("Country/Region"), std::string::npos);  // the heading row is written
    }
}

TEST_F(VisitorReportTest, DepartmentSpiderNameAndEscapedKeys) {
    CIPRecord department;
    ASSERT_TRUE(fn_b_Ascii2Addr("192.0.2.0", department.m_xRange.m_xStart));
    ASSERT_TRUE(fn_b_Ascii2Addr("192.0.2.255", department.m_xRange.m_xEnd));
    department.m_sDeptName = "Sales & Service";
    department.m_sDomain = "corp.example.com";
    department.m_iCountry = 225;
    CIntranetOption& intranet = fn_p_GetLogDataManager()->m_xOption.m_xIntranetOption;
    intranet.m_vRecords.push_back(department);
    // Called after the record is in the list, so that the visitor's address can be matched to it.
    intranet.mfn_v_BuildSearchArray();
    const CAgentList& spiders = fn_p_GetLogDataManager()->m_xOption.m_vAgentList[AGENT_SPIDER];
    // The robot below has index 0 and its expected text reads spiders[0], so the list needs at
    // least one entry.
    ASSERT_FALSE(spiders.empty());

    mfn_x_Visitor("192.0.2.7", 50, 5, 100, 10);
    // A key need not be an address. This one holds markup, to show that the key is escaped before
    // the spider's name is put after it.
    CClientHostStatData& cookie = mfn_x_Visitor("<script>id</script>", 40, 4, 100, 10);
    cookie.isRobot = 1;
    cookie.robotIndex = 0;
    m_data.totals.counters[DAYSTAT_HITS] = 90;
    const std::string page = mfn_s_WriteVisitors(45, SORTFIELD_HITS, 10);

    const std::vector<Cells> rows = mfn_x_Rows();
    ASSERT_EQ(rows.size(), 4u);
    // A matched department adds a second line with its domain and its name in brackets, and the
    // ampersand in the name is escaped as well.
    EXPECT_EQ(rows[0][1], "192.0.2.7<br />\n&nbsp;corp.example.com (Sales &amp; Service)");
    EXPECT_EQ(rows[0][2], "United States");
    EXPECT_EQ(rows[1][1], "&lt;script&gt;id&lt;/script&gt; (" + spiders[0].m_sName + ")");
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    // The department lookup is kept in the record for later reports.
    EXPECT_NE(m_data.clientHosts["192.0.2.7"].departmentRecord, nullptr);
}

// ---- Paths

class PathReportTest : public VisitorReportTest {
protected:
    // root -> /a (3) -> /b -> /c<x> (5); root -> /d (1).
    void mfn_v_FillPaths() {
        CWebVisitPathItem* a = m_data.visitPathRoot.mfn_p_GetChild("/a");
        a->hits = 3;
        // /b gets no hits of its own: nobody ended there. It appears as a step of the longer path
        // but gets no row.
        a->mfn_p_GetChild("/b")->mfn_p_GetChild("/c<x>")->hits = 5;
        m_data.visitPathRoot.mfn_p_GetChild("/d")->hits = 1;
        // Base of the shares: 5 of 10 path visits are 50.00%. The paths themselves add up to 9.
        m_data.totals.counters[DAYSTAT_PATHVISITS] = 10;
    }

    std::string mfn_s_WritePaths(int32_t count) {
        m_node = *mfn_p_Node(97);
        m_node.m_iItemCount = count;
        return mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
            return generator.mfn_b_GeneratePathReport(m_node, page);
        });
    }
};

TEST_F(PathReportTest, NumberedLinkListsWithSubtotalAndTotal) {
    mfn_v_FillPaths();
    const std::string page = mfn_s_WritePaths(2);
    const std::vector<Cells> rows = mfn_x_Rows();
    ASSERT_EQ(rows.size(), 4u);
    // Without a home page the paths are text: no link the report could not follow.
    EXPECT_EQ(rows[0], (Cells{"1", "1.&nbsp;/a<br />\n&nbsp;2.&nbsp;/b<br />\n&nbsp;3.&nbsp;/c&lt;x&gt;", "5", "50.00%"}));
    // A path counts the visits that ended at its last page. /a shows its own 3, without the 5 of
    // the path that goes on through it.
    EXPECT_EQ(rows[1], (Cells{"2", "1.&nbsp;/a", "3", "30.00%"}));
    // Sums the two listed paths, 5 + 3. /d is cut off by the limit of 2 and is missing here.
    EXPECT_EQ(rows[2], (Cells{"", "Subtotal", "8", "80.00%"}));
    EXPECT_EQ(rows[3], (Cells{"", "Total", "10", "100.00%"}));
    EXPECT_EQ(page.find("/c<x>"), std::string::npos);
}

TEST_F(PathReportTest, PlainTextWithoutLinksAndHomePagePrefix) {
    mfn_v_FillPaths();
    m_project.m_xSiteInfo.m_vsURL = {"www.example.com"};
    CReportExportOption& look = fn_p_GetLogDataManager()->m_xOption.m_xReportExportOption;
    std::string list;
    // Starts at a value the list cannot produce, to show that the call sets the counter itself.
    // For the single step /d it ends at 1.
    int counter = -1;
    const CWebVisitPathItem& d = *m_data.visitPathRoot.mfn_p_GetChild("/d");
    m_generator.mfn_b_GenerateLinkList(d, counter, list);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(list, "1.&nbsp;<a target=_blank href=\"http://www.example.com/d\">/d</a>");
    look.m_bDisplayFileAsLink = false;
    // The same string is passed again and holds just the new list afterwards, numbered from 1: the
    // call replaces the text instead of appending to it.
    m_generator.mfn_b_GenerateLinkList(d, counter, list);
    EXPECT_EQ(list, "1.&nbsp;/d");
}

TEST_F(PathReportTest, NoPathWithVisitsWritesNothing) {
    // The item exists but has no hits. The report then writes nothing, not even a heading or
    // summary rows.
    m_data.visitPathRoot.mfn_p_GetChild("/a");
    EXPECT_EQ(mfn_s_WritePaths(10), "");
}

}  // namespace
