// Copyright (c) Kurmo Rivex developers.
//
// The activity tables by day, month, day of the week and hour.
#include <string>
#include <vector>

#include "ReportWriterFixture.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"

namespace {

// Base of the activity tests. A test fills m_data, runs one report writer through mfn_s_Grid and
// then reads headings and rows from the generator's grid, so most checks compare cells and not
// HTML.
class ActivityGridReportTest : public CReportWriterFixture {
protected:
    // Runs writer into a page; the grid keeps the table for inspection.
    std::string mfn_s_Grid(bool (CReportGenerator::*writer)(CReportOption&, CKFile&), int32_t id) {
        // The writer's own result is checked here; the callback then returns true in either case,
        // so a failed writer shows up as a failed expectation. The id selects the report node that
        // is handed to the writer.
        return mfn_s_Write([&](CReportGenerator& g, CKFile& page) {
            EXPECT_TRUE((g.*writer)(*mfn_p_Node(id), page));
            return true;
        });
    }
    // Shows the table of the latest run, so a test has to read what it needs before it calls
    // mfn_s_Grid again.
    const CGridGenerator& mfn_x_Grid() { return *m_generator.mfn_p_GetGridGenerator(); }
    std::vector<std::string> mfn_v_Headings() {
        std::vector<std::string> headings;
        for (const CGridCol& col : mfn_x_Grid().mfn_x_GetColumns()) headings.push_back(col.m_sHeading);
        return headings;
    }
    std::vector<std::string> mfn_v_Row(size_t row) {
        // at() throws for a row that does not exist, which fails the test instead of reading past
        // the end.
        const CGridRow& cells = mfn_x_Grid().mfn_x_GetRows().at(row);
        return std::vector<std::string>(cells.begin(), cells.end());
    }
    // The key is the date written as yyyymmdd, 20240506 for May 6. The pointer leads into m_data,
    // so writing through it sets that day's counters.
    int64_t* mfn_p_Day(int32_t day) { return m_data.dayTotals[day].counters; }
    // A counter of the whole period. It is separate from the day, month, weekday and hour records,
    // and the tests have to set it to fit them: the Total row is taken from here and not summed
    // from the rows.
    int64_t& C(int32_t counter) { return m_data.totals.counters[counter]; }
};

// The week Monday May 6 to Sunday May 12, 2024, with statistics on the 6th
// and 11th only.
class DailyActivityTest : public ActivityGridReportTest {
protected:
    void SetUp() override {
        ActivityGridReportTest::SetUp();
        m_data.firstTime = CKTime(2024, 5, 6, 8, 0, 0);
        m_data.lastTime = CKTime(2024, 5, 12, 20, 0, 0);
        int64_t* d6 = mfn_p_Day(20240506);
        d6[DAYSTAT_HITS] = 100;
        d6[DAYSTAT_PAGEHITS] = 40;
        d6[DAYSTAT_VISITS] = 10;
        // In seconds. The daily table shows the day's whole duration, 125 as 2:05, and does not
        // divide it by the 10 visits.
        d6[DAYSTAT_VISITDURATION] = 125;
        d6[DAYSTAT_BYTESSENT] = 2048;
        // The period total of this counter is left alone in SetUp. The heading test relies on
        // that: a day with bytes received does not split the bandwidth column by itself.
        d6[DAYSTAT_BYTESRECEIVED] = 1024;
        d6[DAYSTAT_UNIQUEVISITORS] = 8;
        d6[DAYSTAT_ERRORHITS] = 3;
        int64_t* d11 = mfn_p_Day(20240511);
        d11[DAYSTAT_HITS] = 50;
        d11[DAYSTAT_VISITS] = 5;
        d11[DAYSTAT_UNIQUEVISITORS] = 4;
        d11[DAYSTAT_ERRORHITS] = 1;
        C(DAYSTAT_HITS) = 150;
        C(DAYSTAT_PAGEHITS) = 40;
        C(DAYSTAT_VISITS) = 15;
        C(DAYSTAT_VISITDURATION) = 125;
        C(DAYSTAT_BYTESSENT) = 2048;
        C(DAYSTAT_ERRORHITS) = 4;
    }
};

TEST_F(DailyActivityTest, ColumnsSplitBandwidthOnlyWithBytesReceived) {
    mfn_s_Grid(&CReportGenerator::mfn_b_GenerateDailyActivityReport, 12);
    EXPECT_EQ(mfn_v_Headings(), (std::vector<std::string>{"Date", "Hits", "Pages", "Visits", "Stay Length", "Bandwidth",
                                                          "Unique Visitors", "Errors"}));
    // Setting the period total is the only change between the two runs, and it is what adds the
    // second bandwidth column.
    C(DAYSTAT_BYTESRECEIVED) = 1024;
    mfn_s_Grid(&CReportGenerator::mfn_b_GenerateDailyActivityReport, 12);
    const std::vector<std::string> split = {"Date",  "Hits", "Pages", "Visits", "Stay Length", "Bandwidth&nbsp;(Sent)",
                                            "Bandwidth&nbsp;(Receive)", "Unique Visitors", "Errors"};
    EXPECT_EQ(mfn_v_Headings(), split);
    const kvector<CGridCol>& columns = mfn_x_Grid().mfn_x_GetColumns();
    EXPECT_EQ(columns[0].m_sWidth, "100%");
    EXPECT_EQ(columns[0].m_sAlign, "center");
    EXPECT_EQ(columns[1].m_sWidth, "0%");
    // Column 5 is the sent bandwidth, whose heading may wrap, unlike that of Stay Length before
    // it.
    EXPECT_FALSE(columns[5].m_bHeadNoWrap);
    EXPECT_TRUE(columns[4].m_bHeadNoWrap);
    EXPECT_EQ(mfn_v_Row(0), (std::vector<std::string>{fn_s_FormatDate(CKTime(2024, 5, 6, 0, 0, 0), 3), "100", "40",
                                                      "10", "2:05", fn_s_FormatBandwidth(2048),
                                                      fn_s_FormatBandwidth(1024), "8", "3"}));
}

TEST_F(DailyActivityTest, RowsAverageAndTotal) {
    const std::string page = mfn_s_Grid(&CReportGenerator::mfn_b_GenerateDailyActivityReport, 12);
    const kvector<CGridRow>& rows = mfn_x_Grid().mfn_x_GetRows();
    // Seven days, then the Average row at index 7 and the Total row at index 8.
    ASSERT_EQ(rows.size(), 9u);
    const std::string zero = fn_s_FormatBandwidth(0);
    // A day without statistics shows zeros and is not counted.
    EXPECT_EQ(mfn_v_Row(1), (std::vector<std::string>{fn_s_FormatDate(CKTime(2024, 5, 7, 0, 0, 0), 3), "0", "0", "0",
                                                      "0:00", zero, "0", "0"}));
    // Averages over the two days holding data.
    EXPECT_EQ(mfn_v_Row(7), (std::vector<std::string>{"Average", "75", "20", "7", "1:02", fn_s_FormatBandwidth(1024),
                                                      "6", "2"}));
    // Unique visitors have no total because one visitor may come on several days; 8 + 4 could
    // count a person twice. The average above can still be given as 12 / 2 = 6. Its other cells
    // drop fractions: 15 / 2 visits gives 7, and 125 / 2 seconds gives 62, shown as 1:02.
    EXPECT_EQ(mfn_v_Row(8), (std::vector<std::string>{"Total", "150", "40", "15", "2:05", fn_s_FormatBandwidth(2048),
                                                      "N/A", "4"}));
    // Exactly Saturday and Sunday are weekend rows; the last two summary rows.
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // Row 0 is a Monday, so rows 5 and 6 are May 11 and 12. The Sunday is marked as weekend
        // although it has no statistics.
        EXPECT_EQ(rows[i].m_eType, i == 5 || i == 6 ? GRIDROW_WEEKEND : GRIDROW_DATA);
    }
    EXPECT_EQ(rows[7].m_eType, GRIDROW_SUMMARY);
    EXPECT_EQ(rows[8].m_eType, GRIDROW_SUMMARY);
    EXPECT_NE(page.find("Unique Visitors"), std::string::npos);
}

TEST_F(DailyActivityTest, NoDayWithDataLeavesTheAverageEmpty) {
    mfn_s_Grid(&CReportGenerator::mfn_b_GenerateDailyActivityReport, 12);
    // Checks that the cell is filled while days hold data, so that the empty cell further down can
    // only come from clearing them.
    EXPECT_NE(mfn_v_Row(7)[1], "");
    // With no day left there is nothing to divide by. The period totals stay, which is why the
    // Total row still shows 150.
    m_data.dayTotals.clear();
    mfn_s_Grid(&CReportGenerator::mfn_b_GenerateDailyActivityReport, 12);
    const std::vector<std::string> average = mfn_v_Row(7);
    EXPECT_EQ(average[0], "Average");
    for (size_t i = 1; i < average.size(); ++i) EXPECT_EQ(average[i], "") << i;
    EXPECT_EQ(mfn_v_Row(8)[1], "150");
}

TEST_F(ActivityGridReportTest, MonthlyAveragesOverMonthsWithData) {
    // The period starts and ends inside a month and crosses a year. Both partial months get a full
    // row, and the months between them are listed even without data.
    m_data.firstTime = CKTime(2023, 11, 20, 0, 0, 0);
    m_data.lastTime = CKTime(2024, 2, 3, 0, 0, 0);
    // Months are keyed as yyyymm, 202311 for November 2023.
    CDayStatBasicData& nov = m_data.monthTotals[202311];
    nov.counters[DAYSTAT_HITS] = 90;
    nov.counters[DAYSTAT_VISITS] = 3;
    nov.counters[DAYSTAT_VISITDURATION] = 180;
    nov.counters[DAYSTAT_BYTESSENT] = 4096;
    m_data.monthTotals[202402].counters[DAYSTAT_HITS] = 10;
    C(DAYSTAT_HITS) = 100;
    C(DAYSTAT_PAGEHITS) = 9;
    // The totals differ from the sum of the months, which shows where the averages come from: 4 /
    // 2 gives 2 visits, while November's 3 / 2 would give 1. The visit length is 240 / 4 = 60
    // seconds, shown as 1:00, and is not divided by the months.
    C(DAYSTAT_VISITS) = 4;
    C(DAYSTAT_VISITDURATION) = 240;
    C(DAYSTAT_BYTESSENT) = 4096;

    mfn_s_Grid(&CReportGenerator::mfn_b_GenerateMonthlyGridReport, 22);
    EXPECT_EQ(mfn_v_Headings(),
              (std::vector<std::string>{"Month", "Hits", "Pages", "Visits", "Average Visit Length", "Bandwidth"}));
    ASSERT_EQ(mfn_x_Grid().mfn_x_GetRows().size(), 6u);  // November to February
    // Unlike the daily table, this one shows the length per visit: 180 seconds over 3 visits is
    // 1:00. A month without visits shows 0:00.
    EXPECT_EQ(mfn_v_Row(0), (std::vector<std::string>{fn_s_FormatMonth(CKTime(2023, 11, 1, 1, 1, 1)), "90", "0", "3",
                                                      "1:00", fn_s_FormatBandwidth(4096)}));
    EXPECT_EQ(mfn_v_Row(2)[0], fn_s_FormatMonth(CKTime(2024, 1, 1, 1, 1, 1)));
    EXPECT_EQ(mfn_v_Row(1), (std::vector<std::string>{fn_s_FormatMonth(CKTime(2023, 12, 1, 1, 1, 1)), "0", "0", "0",
                                                      "0:00", fn_s_FormatBandwidth(0)}));
    // Two months hold data; the visit length is the period's per visit.
    EXPECT_EQ(mfn_v_Row(4), (std::vector<std::string>{"Average", "50", "4", "2", "1:00", fn_s_FormatBandwidth(2048)}));
    EXPECT_EQ(mfn_v_Row(5), (std::vector<std::string>{"Total", "100", "9", "4", "N/A", fn_s_FormatBandwidth(4096)}));

    // No month holding data: the average cells stay empty.
    m_data.monthTotals.clear();
    mfn_s_Grid(&CReportGenerator::mfn_b_GenerateMonthlyGridReport, 22);
    EXPECT_EQ(mfn_v_Row(4), (std::vector<std::string>{"Average", "", "", "", "", ""}));
    EXPECT_EQ(mfn_v_Row(5)[1], "100");
}

TEST_F(ActivityGridReportTest, WeeklyAndHourlyDivideByTheirRowCount) {
    m_data.firstTime = CKTime(2024, 5, 6, 0, 0, 0);
    m_data.lastTime = CKTime(2024, 5, 6, 1, 0, 0);  // one day only
    // Index 0 is Sunday, so index 1 is Monday, the weekday of May 6, 2024. The hourly records are
    // indexed by the hour itself.
    m_data.weekdayTotals.at(1).counters[DAYSTAT_HITS] = 168;
    m_data.weekdayTotals.at(1).counters[DAYSTAT_VISITS] = 2;
    m_data.weekdayTotals.at(1).counters[DAYSTAT_VISITDURATION] = 30;
    m_data.hourly.at(9).counters[DAYSTAT_HITS] = 168;
    C(DAYSTAT_HITS) = 168;
    C(DAYSTAT_PAGEHITS) = 48;
    C(DAYSTAT_VISITS) = 2;
    C(DAYSTAT_VISITDURATION) = 30;
    // 1680 bytes divide evenly by both row counts: 240 per weekday and 70 per hour.
    C(DAYSTAT_BYTESSENT) = 24 * 7 * 10;

    struct {
        bool (CReportGenerator::*writer)(CReportOption&, CKFile&);
        int32_t id;
        size_t rows;
        const char* heading;
        std::string firstLabel;
        // The row that holds the 168 hits.
        size_t dataRow;
    } const cases[] = {
        {&CReportGenerator::mfn_b_GenerateWeeklyGridReport, 32, 7, "Day Of Week", "Sunday", 1},
        {&CReportGenerator::mfn_b_GenerateHourlyGridReport, 42, 24, "Hour", "00:00 - 00:59", 9},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.heading);
        mfn_s_Grid(test.writer, test.id);
        EXPECT_EQ(mfn_v_Headings()[0], test.heading);
        const kvector<CGridRow>& rows = mfn_x_Grid().mfn_x_GetRows();
        ASSERT_EQ(rows.size(), test.rows + 2);
        for (size_t i = 0; i < test.rows; ++i) EXPECT_EQ(rows[i].m_eType, GRIDROW_DATA);
        EXPECT_EQ(mfn_v_Row(0)[0], test.firstLabel);
        EXPECT_EQ(mfn_v_Row(test.dataRow)[1], "168");
        // The divisor is 7 or 24 even though the period is one day and one row has data. Hits give
        // 168 / 7 = 24 or 168 / 24 = 7, and 2 visits round down to 0. The visit length stays 30 /
        // 2 = 15 seconds in both tables.
        const int64_t r = static_cast<int64_t>(test.rows);
        EXPECT_EQ(mfn_v_Row(test.rows), (std::vector<std::string>{"Average", std::to_string(168 / r),
                                                                   std::to_string(48 / r), std::to_string(2 / r),
                                                                   "0:15", fn_s_FormatBandwidth(1680 / r)}));
        EXPECT_EQ(mfn_v_Row(test.rows + 1),
                  (std::vector<std::string>{"Total", "168", "48", "2", "N/A", fn_s_FormatBandwidth(1680)}));
    }
    // The grid still holds the hourly table, the last case of the loop.
    EXPECT_EQ(mfn_v_Row(23)[0], "23:00 - 23:59");
}

}  // namespace
