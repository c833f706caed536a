// Copyright (c) Kurmo Rivex developers.
#include "ReportWriterFixture.h"
#include "foundation/NumberFormat.h"

namespace {

// Checks the reports that sort visits or visitors into fixed classes: stay length, pages per visit
// and visits per visitor. A test fills a histogram in m_data and the period total that serves as
// divisor, then passes the writer as a member function together with a report id. The id, not the
// node's type, decides between a table, read through mfn_x_Rows, and a bar chart, read from
// m_chart. Classes without entries still get their row or column.
class VisitLengthReportTest : public CReportWriterFixture {
protected:
    using CWriter = bool (CReportGenerator::*)(CReportOption&, CKFile&);

    // Runs writer for id; the node asks for a pie chart, which the writers
    // ignore, unless a table is wanted.
    std::string mfn_s_Run(CWriter writer, int32_t id, bool* result = nullptr) {
        m_node.m_eID = static_cast<EReportID>(id);
        m_node.m_eType = RPTTYPE_PIE;
        m_node.m_iItemCount = 50;
        return mfn_s_Write([&](CReportGenerator& g, CKFile& page) {
            const bool ok = (g.*writer)(m_node, page);
            // The page alone cannot tell a failure from an id the writer passes over, as both
            // leave it empty, so the writer's own result is handed out as well.
            if (result) *result = ok;
            return ok;
        });
    }
    const kvector<CGridRow>& mfn_x_Rows() { return m_generator.mfn_p_GetGridGenerator()->mfn_x_GetRows(); }

    CReportOption m_node;
};

TEST_F(VisitLengthReportTest, StayLengthTableCountsMinutesIntoClassesOfAllVisits) {
    // Keys are whole minutes: 0 is under one minute, 1-3 "2-4", 179 and up "180+".
    m_data.visitLengths.SetAt(0, 4);
    // A key of n means the visit was in its minute n + 1, so classes change one key earlier than
    // their labels suggest: 4 opens "5-9", 178 closes "120-179" and 179 opens "180+".
    m_data.visitLengths.SetAt(1, 2);
    m_data.visitLengths.SetAt(3, 1);
    m_data.visitLengths.SetAt(4, 1);
    m_data.visitLengths.SetAt(178, 1);
    m_data.visitLengths.SetAt(179, 2);
    // Far beyond the last limit, yet counted in the open class: 2 + 1 = 3.
    m_data.visitLengths.SetAt(5000, 1);
    m_data.totals.counters[DAYSTAT_VISITS] = 20;  // some visits have no stay length

    const std::string page = mfn_s_Run(&CReportGenerator::mfn_b_GenerateStayLengthReport, 52);
    ASSERT_EQ(mfn_x_Rows().size(), 11u);  // no Subtotal or Total
    struct Row {
        size_t index;
        const char* label;
        int64_t count;
    };
    for (const Row r : {Row{0, "1 mins", 4}, Row{1, "2-4 mins", 3}, Row{2, "5-9 mins", 1}, Row{5, "30-44 mins", 0},
                        Row{9, "120-179 mins", 1}, Row{10, "180+ mins", 3}}) {
        // Names the class in a failure message, as the same checks run for six rows.
        SCOPED_TRACE(r.label);
        const CGridRow& row = mfn_x_Rows()[r.index];
        EXPECT_EQ(row[0], r.label);
        EXPECT_EQ(row[1], fn_s_GetNumberStr(static_cast<uint64_t>(r.count)));
        // Divided by the 20 visits of the period, not by the 12 in the histogram: 4 / 20 is 20%.
        EXPECT_EQ(row[2], fn_s_FormatPercent(static_cast<double>(r.count) / 20));
    }
    EXPECT_NE(page.find("% of Total &nbsp;Visits"), std::string::npos);
    EXPECT_EQ(page.find("Subtotal"), std::string::npos);
}

TEST_F(VisitLengthReportTest, ChartsAreBarChartsOfTheClasses) {
    m_data.visitLengths.SetAt(2, 7);
    mfn_s_Run(&CReportGenerator::mfn_b_GenerateStayLengthReport, 51);
    EXPECT_EQ(m_chart->m_iGenerated, 1);
    EXPECT_EQ(m_chart->m_iKind, CHARTKIND_BAR);
    EXPECT_EQ(m_chart->m_iColumns, 11);
    EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{"Visits"});
    EXPECT_EQ(m_chart->m_mapColumns[1], "2-4 mins");
    // Key 2 lies in the second class, which is column 1 counted from 0.
    EXPECT_EQ((m_chart->m_mapValues[{"Visits", 1}]), 7.0);

    mfn_s_Run(&CReportGenerator::mfn_b_GenerateDepthOfVisitReport, 47);
    // The fake chart counts over the whole test, so the second run brings it to 2.
    EXPECT_EQ(m_chart->m_iGenerated, 2);
    EXPECT_EQ(m_chart->m_iKind, CHARTKIND_BAR);
    EXPECT_EQ(m_chart->m_iColumns, kVisitDepthBuckets);
}

TEST_F(VisitLengthReportTest, DepthLabelsRunFromZeroPagesToTheLastClassAndMore) {
    ASSERT_EQ(m_data.visitDepths.size(), 21u);
    m_data.visitDepths[1] = 6;
    // The index is the number of pages, and the last one, 20, stands for 20 and more.
    m_data.visitDepths[20] = 2;
    m_data.totals.counters[DAYSTAT_VISITS] = 8;
    mfn_s_Run(&CReportGenerator::mfn_b_GenerateDepthOfVisitReport, 48);
    ASSERT_EQ(mfn_x_Rows().size(), 21u);
    EXPECT_EQ(mfn_x_Rows()[0][0], "0 pages");
    EXPECT_EQ(mfn_x_Rows()[19][0], "19 pages");
    EXPECT_EQ(mfn_x_Rows()[20][0], "20+ pages");
    // 6 of 8 visits.
    EXPECT_EQ(mfn_x_Rows()[1][2], fn_s_FormatPercent(0.75));
    EXPECT_EQ(mfn_x_Rows()[20][1], "2");
}

TEST_F(VisitLengthReportTest, NumberOfVisitsClassesAndUniqueVisitorShares) {
    m_data.visitsPerVisitor.assign(kVisitsPerVisitorBuckets, 0);
    m_data.visitsPerVisitor[0] = 30;
    // Indexes 0 to 8 stand for 1 to 9 visits; from index 9 on a class covers a range, beginning
    // with "10-15". Unlike the depth table, there is no class for zero.
    m_data.visitsPerVisitor[9] = 10;
    m_data.visitsPerVisitor[15] = 10;
    m_data.totals.counters[DAYSTAT_UNIQUEVISITORS] = 50;
    mfn_s_Run(&CReportGenerator::mfn_b_GenerateByNumberOfVisitsReport, 213);
    ASSERT_EQ(mfn_x_Rows().size(), 16u);
    const char* labels[] = {"1 Visits", "9 Visits", "10-15 Visits", "16-25 Visits", "200-399 Visits", "400+ Visits"};
    const size_t rows[] = {0, 8, 9, 10, 14, 15};
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(mfn_x_Rows()[rows[i]][0], labels[i]);
    // Shares are of unique visitors, not visits: 30 / 50 and, in the last row, 10 / 50.
    EXPECT_EQ(mfn_x_Rows()[0][2], fn_s_FormatPercent(0.6));
    EXPECT_EQ(mfn_x_Rows()[15][2], fn_s_FormatPercent(0.2));

    // Unique visitors not counted: the shares are 0.
    m_data.totals.counters[DAYSTAT_UNIQUEVISITORS] = 0;
    mfn_s_Run(&CReportGenerator::mfn_b_GenerateByNumberOfVisitsReport, 213);
    EXPECT_EQ(mfn_x_Rows()[0][2], fn_s_FormatPercent(0));
}

TEST_F(VisitLengthReportTest, NumberOfVisitsWithoutAFullHistogramFails) {
    // One class short of the sixteen that the table lists. The writer refuses it before a chart is
    // generated or text is written.
    m_data.visitsPerVisitor.assign(15, 1);
    // Starts as true so that the check below passes only if the writer really returned false.
    bool ok = true;
    EXPECT_EQ(mfn_s_Run(&CReportGenerator::mfn_b_GenerateByNumberOfVisitsReport, 212, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(m_chart->m_iGenerated, 0);
}

TEST_F(VisitLengthReportTest, OtherIdsWriteNothing) {
    bool ok = false;
    // 48 is the depth table's id. The stay-length writer passes over it and returns true, so an id
    // that is not its own does not count as an error.
    EXPECT_EQ(mfn_s_Run(&CReportGenerator::mfn_b_GenerateStayLengthReport, 48, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(m_chart->m_iGenerated, 0);
}

}  // namespace
