// Copyright (c) Kurmo Rivex developers.
//
// The charts by day, month, day of the week and hour, through the
// recording chart generator.
#include <string>
#include <vector>

#include "ReportWriterFixture.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"

namespace {

// Fills day, month, weekday and hour totals and checks what the four time-chart writers hand to
// the recording chart generator. The enum picks the writer and a counter number picks the figure
// drawn. What the generator was told is then read back from m_chart: series, titles, unit, columns
// and values. These describe the latest run, so each run is checked before the next one starts.
// Daily tests share a three-day period with one day missing, while the other tests set up their
// own totals.
enum EChart { kDaily, kMonthly, kWeekly, kHourly };

// Gives the tests one way to set the period, fill a day, run a chart and read a value back.
class TimeChartReportTest : public CReportWriterFixture {
protected:
    // Runs the chart writer of kind for counter; returns its result.
    bool mfn_b_Chart(EChart chart, int counter) {
        // Stays false if the page callback never runs, so such a run counts as a failed chart.
        bool result = false;
        mfn_s_Write([&](CReportGenerator& g, CKFile& page) {
            // The same node serves all four kinds: the method called decides the chart, not the
            // node.
            CReportOption& node = *mfn_p_Node(5);
            switch (chart) {
                case kDaily: result = g.mfn_b_GenerateDailyChartReport(node, page, counter); break;
                case kMonthly: result = g.mfn_b_GenerateMonthlyChartReport(node, page, counter); break;
                case kWeekly: result = g.mfn_b_GenerateWeeklyChartReport(node, page, counter); break;
                case kHourly: result = g.mfn_b_GenerateHourlyChartReport(node, page, counter); break;
            }
            return result;
        });
        return result;
    }

    // The period from the first to the last day at noon.
    void mfn_v_Period(const CKTime& first, const CKTime& last) {
        // Both times are stored as passed, hour included. The daily tests use 10:00 and 15:00, for
        // example.
        m_data.firstTime = first;
        m_data.lastTime = last;
    }

    // The day record of yyyymmdd (created empty).
    int64_t* mfn_p_Day(int32_t day) { return m_data.dayTotals[day].counters; }

    // The value recorded for series at column; -1 when none was set.
    double mfn_d_Value(const std::string& series, int32_t column) const {
        // Looks up without inserting, so asking for a value cannot create one. The -1 keeps "no
        // value set" apart from a recorded 0, a difference several tests rely on.
        const auto it = m_chart->m_mapValues.find({series, column});
        return it == m_chart->m_mapValues.end() ? -1 : it->second;
    }
};

// The three days May 6-8, 2024; the 7th without statistics.
class DailyChartTest : public TimeChartReportTest {
protected:
    // The base class runs first, so that whatever it prepares is in place before the days are
    // added.
    void SetUp() override {
        TimeChartReportTest::SetUp();
        mfn_v_Period(CKTime(2024, 5, 6, 10, 0, 0), CKTime(2024, 5, 8, 15, 0, 0));
        int64_t* d6 = mfn_p_Day(20240506);
        d6[DAYSTAT_HITS] = 100;
        // Normal hits follow as 100 - 20 - 5 = 75, and normal visits as 40 - 4 - 1 = 35.
        d6[DAYSTAT_SPIDERS] = 20;
        d6[DAYSTAT_FILEREFERRERS] = 5;
        d6[DAYSTAT_VISITS] = 40;
        d6[DAYSTAT_SPIDERS + 1] = 4;
        d6[DAYSTAT_STOLENOBJECTVISITS] = 1;
        d6[DAYSTAT_PAGEHITS] = 60;
        d6[DAYSTAT_PAGETIMETAKEN] = 3000;
        d6[DAYSTAT_VISITDURATION] = 800;
        d6[DAYSTAT_UNIQUEVISITORS] = 30;
        d6[DAYSTAT_PAGEVISITS] = 50;
        d6[DAYSTAT_SINGLEPAGEVISITS] = 10;
        d6[DAYSTAT_BYTESSENT] = 2048;
        d6[DAYSTAT_BYTESRECEIVED] = 1024;
        // This day has a record, so its missing figures are drawn as 0. The 7th has no record at
        // all and gets no value.
        mfn_p_Day(20240508)[DAYSTAT_HITS] = 7;  // visits, pages, entries 0
    }
};

TEST_F(DailyChartTest, SeriesFollowTheSpiderAndStolenSwitches) {
    // "Normal" appears as soon as one of the switches splits something off the total. The legend
    // comes with the second series.
    struct {
        bool spider, stolen;
        std::vector<std::string> series;
        bool legend;
    } const cases[] = {
        {false, false, {"Total"}, false},
        {true, false, {"Total", "Normal", "Spider"}, true},
        {false, true, {"Total", "Normal", "Stolen"}, true},
        {true, true, {"Total", "Normal", "Spider", "Stolen"}, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.spider << test.stolen);
        m_generator.m_bSpiderReport = test.spider;
        m_generator.m_bStolenObjectReport = test.stolen;
        EXPECT_TRUE(mfn_b_Chart(kDaily, 0));
        EXPECT_EQ(m_chart->m_vsSeries, test.series);
        EXPECT_EQ(m_chart->m_bLegend, test.legend);
        EXPECT_EQ(m_chart->m_sYTitle, "Hits");
        EXPECT_EQ(m_chart->m_sXTitle, "Date");
    }
    // Visits with both switches: the visit counters.
    EXPECT_TRUE(mfn_b_Chart(kDaily, 1));
    // The switches are still on from the last case of the loop, hence all four series.
    EXPECT_EQ(m_chart->m_sYTitle, "Visits");
    EXPECT_EQ(mfn_d_Value("Total", 0), 40);
    EXPECT_EQ(mfn_d_Value("Normal", 0), 35);
    EXPECT_EQ(mfn_d_Value("Spider", 0), 4);
    EXPECT_EQ(mfn_d_Value("Stolen", 0), 1);
}

TEST_F(DailyChartTest, DayColumnsAndValues) {
    m_generator.m_bSpiderReport = true;
    m_generator.m_bStolenObjectReport = true;
    EXPECT_TRUE(mfn_b_Chart(kDaily, 0));
    EXPECT_EQ(m_chart->m_iGenerated, 1);
    EXPECT_EQ(m_chart->m_iKind, CHARTKIND_LINE);
    // Columns follow the calendar from first to last day, so the 7th takes one although it has no
    // record.
    EXPECT_EQ(m_chart->m_iColumns, 3);
    EXPECT_EQ(m_chart->m_mapColumns.at(0), fn_s_FormatDate(CKTime(2024, 5, 6, 0, 0, 0), 0));
    EXPECT_EQ(m_chart->m_mapColumns.at(2), fn_s_FormatDate(CKTime(2024, 5, 8, 0, 0, 0), 0));
    EXPECT_EQ(mfn_d_Value("Total", 0), 100);
    EXPECT_EQ(mfn_d_Value("Normal", 0), 75);
    EXPECT_EQ(mfn_d_Value("Spider", 0), 20);
    EXPECT_EQ(mfn_d_Value("Stolen", 0), 5);
    EXPECT_EQ(mfn_d_Value("Total", 1), -1);  // no statistics: no value set
    EXPECT_EQ(mfn_d_Value("Total", 2), 7);

    // A one-day period is drawn as columns.
    mfn_v_Period(CKTime(2024, 5, 6, 0, 0, 0), CKTime(2024, 5, 6, 23, 59, 59));
    // First and last time share a date and count as one day, although nearly 24 hours lie between
    // them.
    EXPECT_TRUE(mfn_b_Chart(kDaily, 0));
    EXPECT_EQ(m_chart->m_iKind, CHARTKIND_COLUMN);
    EXPECT_EQ(m_chart->m_iColumns, 1);
}

TEST_F(DailyChartTest, SingleSeriesCounters) {
    // The 8th has no visits, pages or entries: its ratios are 0.
    struct {
        // Counters 4 and 7 to 9 are ratios. On the 6th: 3000 ms / 60 pages = 50, 60 pages / 40
        // visits = 1.5, 800 s / 40 visits = 20, and 10 single-page visits of 50 page visits = 20
        // %. Pages per visit is the one drawn with decimals.
        int counter;
        const char* series;
        const char* unit;
        double day6;
        int decimals;
    } const cases[] = {
        {3, "Pageview", "", 60, 0},
        {4, "Time", "ms", 50, 0},
        {5, "Stay Length", "s", 800, 0},
        {6, "Unique Visitors", "", 30, 0},
        {7, "Pageview", "", 1.5, 4},
        {8, "Stay Length", "s", 20, 0},
        {9, "Bounce Rate", "%", 20, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.counter);
        EXPECT_TRUE(mfn_b_Chart(kDaily, test.counter));
        EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{test.series});
        EXPECT_EQ(m_chart->m_sUnit, test.unit);
        EXPECT_FALSE(m_chart->m_bLegend);
        EXPECT_EQ(m_chart->m_iDecimals, test.decimals);
        EXPECT_DOUBLE_EQ(mfn_d_Value(test.series, 0), test.day6);
        // Expects 0 and not -1: a ratio without a divisor is still set, because the day has a
        // record.
        EXPECT_EQ(mfn_d_Value(test.series, 2), 0);
    }
}

TEST_F(DailyChartTest, BandwidthUnitAndReceivedSeries) {
    struct {
        // The unit hangs on the largest day in the summary, not on the values drawn. The switch to
        // MB comes at exactly 10 * 1048576 = 10485760 bytes; one byte less stays in KB. The 2048
        // bytes of the 6th are then 2 KB or about 0.002 MB.
        int64_t largestDay;
        const char* unit;
        double divisor;
    } const cases[] = {{10485759, "KB", 1024}, {10485760, "MB", 1048576}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.unit);
        m_data.summary.maxDayBandwidth = test.largestDay;
        // The period's total decides whether "Receive" is drawn; the day records only supply its
        // values.
        m_data.totals.counters[DAYSTAT_BYTESRECEIVED] = 1024;
        EXPECT_TRUE(mfn_b_Chart(kDaily, 2));
        EXPECT_EQ(m_chart->m_sUnit, test.unit);
        EXPECT_EQ(m_chart->m_vsSeries, (std::vector<std::string>{"Sent", "Receive"}));
        EXPECT_TRUE(m_chart->m_bLegend);
        EXPECT_DOUBLE_EQ(mfn_d_Value("Sent", 0), 2048 / test.divisor);
        EXPECT_DOUBLE_EQ(mfn_d_Value("Receive", 0), 1024 / test.divisor);
        // The other three charts take their unit from the same largest day, so bandwidth charts
        // agree with each other.
        for (EChart chart : {kMonthly, kWeekly, kHourly}) {
            EXPECT_TRUE(mfn_b_Chart(chart, 2));
            EXPECT_EQ(m_chart->m_sUnit, test.unit);
        }
    }
    // Nothing received in the period: "Sent" alone, no legend.
    m_data.totals.counters[DAYSTAT_BYTESRECEIVED] = 0;
    EXPECT_TRUE(mfn_b_Chart(kDaily, 2));
    EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{"Sent"});
    EXPECT_FALSE(m_chart->m_bLegend);
    // The 6th still holds 1024 received bytes, but without the series they are not drawn.
    EXPECT_EQ(mfn_d_Value("Receive", 0), -1);
}

TEST_F(TimeChartReportTest, MonthlyColumnsAndKind) {
    // Calendar months touched are counted, not full ones: January 5, 2023 to January 1, 2024 makes
    // 13. Up to 12 months are drawn as columns, more as a line.
    struct {
        CKTime last;
        int32_t months;
        int32_t kind;
    } const cases[] = {
        {CKTime(2023, 1, 20, 0, 0, 0), 1, CHARTKIND_COLUMN},
        {CKTime(2023, 12, 31, 0, 0, 0), 12, CHARTKIND_COLUMN},
        {CKTime(2024, 1, 1, 0, 0, 0), 13, CHARTKIND_LINE},
    };
    // Keys are yyyymm. The months between the two have no record and so no value.
    m_data.monthTotals[202301].counters[DAYSTAT_PAGEHITS] = 11;
    m_data.monthTotals[202401].counters[DAYSTAT_PAGEHITS] = 22;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.months);
        mfn_v_Period(CKTime(2023, 1, 5, 0, 0, 0), test.last);
        EXPECT_TRUE(mfn_b_Chart(kMonthly, 3));
        EXPECT_EQ(m_chart->m_iColumns, test.months);
        EXPECT_EQ(m_chart->m_iKind, test.kind);
        EXPECT_EQ(m_chart->m_sXTitle, "Month");
        // The monthly series is "Pageviews", while the daily and weekly charts use "Pageview".
        // Values are looked up by this name, so the spelling matters.
        EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{"Pageviews"});
        // Month names count from 0, and the label carries no year.
        EXPECT_EQ(m_chart->m_mapColumns.at(0), fn_s_GetMonthName(0));
        EXPECT_EQ(mfn_d_Value("Pageviews", 0), 11);
        if (test.months > 1) {
            EXPECT_EQ(mfn_d_Value("Pageviews", 1), -1);  // February holds nothing
        }
    }
    // The thirteenth month is January again, of the next year.
    EXPECT_EQ(m_chart->m_mapColumns.at(12), fn_s_GetMonthName(0));
    EXPECT_EQ(mfn_d_Value("Pageviews", 12), 22);
}

TEST_F(TimeChartReportTest, WeeklyAndHourlyCharts) {
    // A different number for each weekday, 10 for Sunday up to 16 for Saturday, so that a shifted
    // column would show.
    for (int32_t day = 0; day < 7; ++day) m_data.weekdayTotals.at(day).counters[DAYSTAT_HITS] = 10 + day;
    // Only the last hour is filled, which also proves that the chart reaches the end of the day.
    m_data.hourly.at(23).counters[DAYSTAT_VISITS] = 5;
    m_data.hourly.at(23).counters[DAYSTAT_BYTESSENT] = 1024;
    m_data.hourly.at(23).counters[DAYSTAT_BYTESRECEIVED] = 1024;

    EXPECT_TRUE(mfn_b_Chart(kWeekly, 0));
    EXPECT_EQ(m_chart->m_iKind, CHARTKIND_COLUMN);
    EXPECT_EQ(m_chart->m_iColumns, 7);
    EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{"Hits"});
    EXPECT_EQ(m_chart->m_sYTitle, "Hits");
    EXPECT_EQ(m_chart->m_sXTitle, "");
    EXPECT_FALSE(m_chart->m_bLegend);
    EXPECT_EQ(m_chart->m_mapColumns.at(0), "Sunday");
    EXPECT_EQ(m_chart->m_mapColumns.at(6), "Saturday");
    EXPECT_EQ(mfn_d_Value("Hits", 6), 16);

    EXPECT_TRUE(mfn_b_Chart(kHourly, 1));
    EXPECT_EQ(m_chart->m_iColumns, 24);
    EXPECT_EQ(m_chart->m_sXTitle, "Hour");
    EXPECT_EQ(m_chart->m_mapColumns.at(0), "0");
    EXPECT_EQ(m_chart->m_mapColumns.at(23), "23");
    EXPECT_EQ(mfn_d_Value("Visits", 23), 5);
    // An hour without requests is set to 0, unlike a day or month without a record, which gets no
    // value.
    EXPECT_EQ(mfn_d_Value("Visits", 0), 0);

    EXPECT_TRUE(mfn_b_Chart(kHourly, 2));
    EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{"Bandwidth"});
    // Sent and received are added into one series here: (1024 + 1024) / 1024 = 2. The daily chart
    // keeps them apart.
    EXPECT_DOUBLE_EQ(mfn_d_Value("Bandwidth", 23), 2.0);  // KB
    EXPECT_TRUE(mfn_b_Chart(kWeekly, 3));
    EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{"Pageview"});
}

// Counters 4 and 9 are valid for the daily chart but not for these two; -1 lies below the range.
TEST_F(TimeChartReportTest, WeeklyAndHourlyRefuseOtherCounters) {
    for (EChart chart : {kWeekly, kHourly}) {
        for (int counter : {-1, 4, 9}) {
            EXPECT_FALSE(mfn_b_Chart(chart, counter));
            // The refusal comes before a series is added, so no half-built chart is left.
            EXPECT_TRUE(m_chart->m_vsSeries.empty());
        }
    }
    // None of the six calls reached the generating step.
    EXPECT_EQ(m_chart->m_iGenerated, 0);
}

}  // namespace
