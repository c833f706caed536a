// Copyright (c) Kurmo Rivex developers.
#include "report/DailyChartSection.h"

#include <vector>

#include "ChartSectionFixture.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"
#include "statdb/NestedStatData.h"
#include "statdb/ReferrerStatData.h"

namespace {

// Runs the per-day chart sections over map and vector statistics and checks the columns, series,
// values and titles that reach the recording chart writer. A test fills the item totals and the
// per-day records, then calls mfn_b_Map or mfn_b_Vector, which hand both to the section inside the
// fixture's run. The totals decide which series appear and in which order; the per-day records
// supply their points. m_chart describes the latest run, except that m_iGenerated keeps counting
// across runs.
class DailyChartSectionTest : public CChartSectionFixture {
protected:
    // The period lasts only 26 hours but touches three dates, so value lists in the tests below
    // have three elements unless a test sets another period.
    void SetUp() override {
        CChartSectionFixture::SetUp();
        mfn_v_Period(CKTime(2024, 3, 3, 23, 0, 0), CKTime(2024, 3, 5, 1, 0, 0));  // three days
    }
    void mfn_v_Period(const CKTime& first, const CKTime& last) {
        m_data.firstTime = first;
        m_data.lastTime = last;
    }
    template <class T>
    bool mfn_b_Map(CReportOption& node, kfixed_stringmap<T>& items, CDailyBaseMap& daily) {
        return mfn_b_Run([&](CKFile& page, CReportGenerator* generator) {
            return fn_b_GenerateMapItemDailyChartReport(node, page, items, daily, generator);
        });
    }
    // items[i] and daily[i] describe the same thing, so the tests give both vectors the same size.
    template <class T>
    bool mfn_b_Vector(CReportOption& node, kvector<T>& items, kvector<CPerDayBaseMap>& daily) {
        return mfn_b_Run([&](CKFile& page, CReportGenerator* generator) {
            return fn_b_GenerateVectorItemDailyChartReport(node, page, items, daily, generator);
        });
    }
};

TEST_F(DailyChartSectionTest, OneColumnPerCalendarDayOfThePeriod) {
    struct Case {
        CKTime first, last;
        int32_t days;
        int32_t kind;
    };
    // Dates are counted, not elapsed hours: one second across midnight gives two columns, and the
    // leap year 2024 gives 366. Up to one column the chart is a column chart, from two on a line
    // chart.
    const Case cases[] = {
        {CKTime(2024, 3, 4, 10, 0, 0), CKTime(2024, 3, 4, 18, 0, 0), 1, CHARTKIND_COLUMN},
        {CKTime(2024, 3, 4, 23, 59, 59), CKTime(2024, 3, 5, 0, 0, 0), 2, CHARTKIND_LINE},
        {CKTime(2024, 3, 3, 23, 0, 0), CKTime(2024, 3, 5, 1, 0, 0), 3, CHARTKIND_LINE},
        {CKTime(2024, 1, 1, 0, 0, 0), CKTime(2024, 12, 31, 23, 59, 59), 366, CHARTKIND_LINE},
        {CKTime(2024, 3, 5, 0, 0, 0), CKTime(2024, 3, 4, 0, 0, 0), 0, CHARTKIND_COLUMN},  // end before start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        mfn_v_Period(c.first, c.last);
        CReportOption node = fn_x_ChartNode(80, SORTFIELD_HITS, 0);  // no series
        EXPECT_TRUE(mfn_b_Map(node, m_data.directories, m_data.dailyDirectories));
        EXPECT_EQ(m_chart->m_iColumns, c.days);
        EXPECT_EQ(m_chart->m_iKind, c.kind);
        EXPECT_TRUE(m_chart->m_bLegend);
        EXPECT_TRUE(m_chart->m_vsSeries.empty());
        EXPECT_EQ(m_chart->m_sXTitle + m_chart->m_sUnit, "");
        ASSERT_EQ(m_chart->m_mapColumns.size(), static_cast<size_t>(c.days));
        // The reversed period has no columns, so there is no first or last label to look up.
        if (c.days > 0) {
            // Labels are made from midnight of the day; the time of the first and last record
            // plays no part.
            const CKTime firstDay(c.first.GetYear(), c.first.GetMonth(), c.first.GetDay(), 0, 0, 0);
            EXPECT_EQ(m_chart->m_mapColumns.at(0), fn_s_FormatDate(firstDay, 0));
            const CKTime lastDay(c.last.GetYear(), c.last.GetMonth(), c.last.GetDay(), 0, 0, 0);
            EXPECT_EQ(m_chart->m_mapColumns.at(c.days - 1), fn_s_FormatDate(lastDay, 0));
        }
    }
    // All five cases produce a chart, even the one without columns.
    EXPECT_EQ(m_chart->m_iGenerated, 5);
}

TEST_F(DailyChartSectionTest, SeriesFollowTheTopItemsWithTheirDailyCounters) {
    // The arguments are hits, visits, bandwidth and page views. By bandwidth "/c/" comes second
    // with 1, because "/b/" has 0; by visits "/b/" leads with 8 against 4.
    fn_v_Set(m_data.directories["/a/"], 10, 4, 900, 6);
    fn_v_Set(m_data.directories["/b/"], 5, 8, 0, 1);
    fn_v_Set(m_data.directories["/c/"], 1, 1, 1, 0);
    // Days are keyed as year, month, day. 4 March has no record for "/a/", so its hits read 4, 0,
    // 6: a missing day is charted as 0, not left out.
    fn_v_Set(m_data.dailyDirectories["/a/"][20240303], 4, 1, 400, 2);
    fn_v_Set(m_data.dailyDirectories["/a/"][20240305], 6, 3, 500, 4);
    // "/b/" has no per-day records at all.
    struct Case {
        ERptSortFieldType field;
        const char* title;
        std::vector<std::string> series;
        std::vector<double> first;  // values of the first series
    };
    const Case cases[] = {
        {SORTFIELD_HITS, "Hits", {"/a/", "/b/"}, {4, 0, 6}},
        {SORTFIELD_VISITS, "Visits", {"/b/", "/a/"}, {0, 0, 0}},
        {SORTFIELD_BANDWIDTH, "Bandwidth", {"/a/", "/c/"}, {400, 0, 500}},
        {SORTFIELD_PAGEVIEWS, "Pageviews", {"/a/", "/b/"}, {2, 0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CReportOption node = fn_x_ChartNode(80, c.field, 2);
        EXPECT_TRUE(mfn_b_Map(node, m_data.directories, m_data.dailyDirectories));
        // The writer holds the address of the node, so this comparison is good only while node is
        // in scope.
        EXPECT_EQ(m_chart->m_pCurReportOption, &node);
        EXPECT_EQ(m_chart->m_sYTitle, c.title);
        EXPECT_EQ(m_chart->m_vsSeries, c.series);
        EXPECT_EQ(mfn_v_Values(c.series[0]), c.first);
        EXPECT_EQ(mfn_v_Values(c.series[1]).size(), 3u);
    }
    // The per-day tables are read, never added to.
    EXPECT_EQ(m_data.dailyDirectories.GetCount(), 1u);
    // Looking up 4 March with operator[] inside the section would insert an empty day and make
    // this 3.
    EXPECT_EQ(m_data.dailyDirectories["/a/"].size(), 2u);
}

TEST_F(DailyChartSectionTest, SeriesNamesAndLimitsByReport) {
    // The limit is in force for every case, and the nodes allow 10 items, yet only report 135 is
    // cut to one series.
    fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption.m_iTrackFileLimit = 1;
    struct Case {
        int32_t id;
        const char* key;
        std::vector<std::string> series;
    };
    // The same key "500" gets its status text in report 124 but stays as it is in 218 and 135.
    const Case cases[] = {
        {124, "500", {"500 Internal Server Error", "501 Not Implemented"}},
        {218, "500", {"500", "501"}},
        {203, "Verkauf \xC3\xA9t\xC3\xA9", {"Verkauf \xC3\xA9t\xC3\xA9", "501"}},
        {109, "", {"", "501"}},  // no "Unknown" here
        {135, "500", {"500"}},   // at most "trackfilelimit" series
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Fresh maps for each case, so no key carries over. With 9 hits against 1 the case's own
        // key comes first.
        kfixed_stringmap<CErrorStatData> items;
        CDailyBaseMap daily;
        fn_v_Set(items[c.key], 9, 9, 9, 9);
        fn_v_Set(items["501"], 1, 1, 1, 1);
        CReportOption node = fn_x_ChartNode(c.id, SORTFIELD_HITS);
        EXPECT_TRUE(mfn_b_Map(node, items, daily));
        EXPECT_EQ(m_chart->m_vsSeries, c.series);
    }
}

TEST_F(DailyChartSectionTest, VectorSeriesNamesAndPerDayElements) {
    // Vector items have no key of their own; their series names are looked up by index in the
    // tables of this shared manager.
    CLogDataManager& root = *fn_p_GetLogDataManager();
    root.m_mapCountryName[44] = "China";
    root.m_xOption.m_vFileType = {CFileType("Page Files", {"html"}), CFileType("Download Files", {"zip"})};
    root.m_xOption.m_vSearchEngine.resize(1);
    root.m_xOption.m_vSearchEngine[0].m_sName = "Engine A";

    kvector<CRegionData> regions(kRegionCount);
    kvector<CPerDayBaseMap> regionDays(kRegionCount);
    fn_v_Set(regions[44], 9, 9, 9, 9);
    // Region 242 has no entry in the name table. It is charted all the same, under an empty name.
    fn_v_Set(regions[242], 5, 5, 5, 5);
    fn_v_Set(regionDays[44][20240304], 7, 7, 7, 7);
    CReportOption countries = fn_x_ChartNode(54, SORTFIELD_PAGEVIEWS);
    EXPECT_TRUE(mfn_b_Vector(countries, regions, regionDays));
    EXPECT_EQ(m_chart->m_sYTitle, "Pageview");
    EXPECT_EQ(m_chart->m_vsSeries, (std::vector<std::string>{"China", ""}));
    EXPECT_EQ(mfn_v_Values("China"), (std::vector<double>{0, 7, 0}));

    // Slot 0 is for unknown types and slot n takes the name m_vFileType[n - 1], hence three slots
    // for two names. Slot 1 leads with 3 hits and is "Page Files"; slot 0 follows with 2 as
    // "Unknown File Type".
    kvector<CWebBaseStatData> fileTypes(3);
    kvector<CPerDayBaseMap> fileTypeDays(3);
    fn_v_Set(fileTypes[0], 2, 2, 2, 2);
    fn_v_Set(fileTypes[1], 3, 3, 3, 3);
    CReportOption types = fn_x_ChartNode(91, SORTFIELD_HITS);
    EXPECT_TRUE(mfn_b_Vector(types, fileTypes, fileTypeDays));
    EXPECT_EQ(m_chart->m_vsSeries, (std::vector<std::string>{"Page Files", "Unknown File Type"}));

    // An engine past the list: no series for it.
    kvector<CSearchEngineStatData> engines(2);
    kvector<CPerDayBaseMap> engineDays(2);
    // Engines are named without such a shift: slot 0 is "Engine A". Slot 1 has more hits, but the
    // list holds one engine, so it is skipped and the chart is still made.
    fn_v_Set(engines[0], 1, 1, 1, 1);
    fn_v_Set(engines[1], 4, 4, 4, 4);
    CReportOption searchEngines = fn_x_ChartNode(105, SORTFIELD_HITS);
    EXPECT_TRUE(mfn_b_Vector(searchEngines, engines, engineDays));
    EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{"Engine A"});
    EXPECT_EQ(m_chart->m_iGenerated, 3);

    // Another report id with a listed item: no chart.
    CReportOption other = fn_x_ChartNode(53, SORTFIELD_HITS);
    EXPECT_FALSE(mfn_b_Vector(other, regions, regionDays));
    EXPECT_EQ(m_chart->m_iGenerated, 3);
}

TEST_F(DailyChartSectionTest, UnexpectedSortFieldChartsVisits) {
    // "A" leads in hits and "B" in visits. With room for one series, getting "B" shows that the
    // fallback also governs the ranking, not just the title.
    fn_v_Set(m_data.browsers["A"], 9, 1, 1, 1);
    fn_v_Set(m_data.browsers["B"], 1, 5, 1, 1);
    CReportOption node = fn_x_ChartNode(115, SORTFIELD_TIMETAKEN, 1);
    EXPECT_TRUE(mfn_b_Map(node, m_data.browsers, m_data.dailyBrowsers));
    EXPECT_EQ(m_chart->m_sYTitle, "Visits");
    EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{"B"});
}

}  // namespace
