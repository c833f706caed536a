// Copyright (c) Kurmo Rivex developers.
#include "ReportWriterFixture.h"
#include "config/CountryTables.h"
#include "foundation/NumberFormat.h"
#include "foundation/Progress.h"

namespace {

constexpr uint32_t fn_dw_IP(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

class IPClassReportTest : public CReportWriterFixture {
protected:
    // The key is the block's first address, with the octets below its class set to 0. The record
    // is returned so that a test can fill in further fields.
    CReferrerStatData& mfn_x_Block(CIPClassMap& map, uint32_t key, int64_t hits, int64_t visits) {
        CReferrerStatData& record = map[key];
        record.counters[SORTFIELD_HITS] = hits;
        record.counters[SORTFIELD_VISITS] = visits;
        return record;
    }
    // mfn_s_Write returns the page text, so the report's own success flag is passed out through
    // result, which may be null.
    std::string mfn_s_Run(int32_t id, EReportType type, ERptSortFieldType field = SORTFIELD_HITS,
                          bool* result = nullptr) {
        m_node.m_eID = static_cast<EReportID>(id);
        m_node.m_eType = type;
        m_node.m_eSortFieldType = field;
        m_node.m_iItemCount = 10;
        return mfn_s_Write([&](CReportGenerator& g, CKFile& page) {
            const bool ok = g.mfn_b_GenerateIPReport(m_node, page);
            if (result) *result = ok;
            return ok;
        });
    }
    // Ranges: 1.2.3.0 France, 1.2.3.128 Germany (one world region),
    // 1.2.4.0 France, 1.2.4.128 United States (two regions), 1.2.5.0
    // United States.
    void mfn_v_LoadIPInfo() {
        // Looks the indexes up by country code, so the test does not depend on the order of the
        // country table.
        const int32_t fr = fn_i_GetCountryIndex("FR"), de = fn_i_GetCountryIndex("DE"), us = fn_i_GetCountryIndex("US");
        kvector<CIPLocationData> locations = {{fr, -1, -1}, {de, -1, -1}, {us, -1, -1}};
        // The third value of a range is its place in locations: 0 France, 1 Germany, 2 United
        // States. Both ends belong to the range, so one stops at .127 and the next starts at .128.
        kvector<CIPRangeData> ranges = {
            {fn_dw_IP(1, 2, 3, 0), fn_dw_IP(1, 2, 3, 127), 0, -1, -1},
            {fn_dw_IP(1, 2, 3, 128), fn_dw_IP(1, 2, 3, 255), 1, -1, -1},
            {fn_dw_IP(1, 2, 4, 0), fn_dw_IP(1, 2, 4, 127), 0, -1, -1},
            {fn_dw_IP(1, 2, 4, 128), fn_dw_IP(1, 2, 4, 255), 2, -1, -1},
            {fn_dw_IP(1, 2, 5, 0), fn_dw_IP(1, 2, 5, 255), 2, -1, -1},
        };
        const std::string path = m_dir.file("ip.dat");
        // The data goes through a file and the real loader instead of being set directly. The
        // function returns void because ASSERT_TRUE leaves it with a plain return.
        ASSERT_TRUE(fn_b_WriteIPInfoFile(path, ranges, locations, {}));
        CSilentProgressCallbackData progress;
        CLogDataManager* root = fn_p_GetLogDataManager();
        ASSERT_TRUE(root->m_xIPInfo.mfn_b_Load(path.c_str(), progress));
        // Names are stored under the same country index that the locations hold.
        for (int32_t i = 0; i < kCountryMapCount; ++i) root->m_mapCountryName[i] = fn_p_GetCountryName(i);
    }
    // A reference to the grid's own rows, not a copy: check them before the next mfn_s_Run, which
    // fills the grid again.
    const kvector<CGridRow>& mfn_x_Rows() { return m_generator.mfn_p_GetGridGenerator()->mfn_x_GetRows(); }

    CReportOption m_node;
};

// The ids come in pairs, a chart and then its table: 150 and 151 for class A, 152 and 153 for
// class B, 154 and 155 for class C. The label keeps one, two or three octets and ends in "*".
TEST_F(IPClassReportTest, LabelsShowTheOctetsOfTheClass) {
    mfn_x_Block(m_data.classA, fn_dw_IP(192, 0, 0, 0), 5, 1);
    mfn_x_Block(m_data.classB, fn_dw_IP(192, 168, 0, 0), 5, 1);
    mfn_x_Block(m_data.classC, fn_dw_IP(192, 168, 1, 0), 5, 1);
    struct Case {
        int32_t chartID;
        const char* label;
    };
    for (const Case c : {Case{150, "192.*"}, Case{152, "192.168.*"}, Case{154, "192.168.1.*"}}) {
        SCOPED_TRACE(c.chartID);
        mfn_s_Run(c.chartID, RPTTYPE_PIE);
        // A pie is asked for, but the class reports draw bars.
        EXPECT_EQ(m_chart->m_iKind, CHARTKIND_BAR);
        EXPECT_EQ(m_chart->m_mapColumns[0], c.label);
        // The key is the series name and the column index. The extra parentheses keep the macro
        // from splitting its arguments at the comma inside the braces.
        EXPECT_EQ((m_chart->m_mapValues[{"Hits", 0}]), 5.0);
        mfn_s_Run(c.chartID + 1, RPTTYPE_TABLE);
        // Cell 0 holds the rank, so the label is cell 1.
        EXPECT_EQ(mfn_x_Rows()[0][1], c.label);
    }
}

// A block within one country shows that country, as 1.2.5 does. 1.2.3 holds France and Germany,
// which share West Europe, so it shows the region. 1.2.4 holds France and the United States, which
// share none, so it is "Unknown", and so is the class B block 1.2 that spans them all.
TEST_F(IPClassReportTest, BlocksNameTheirCountryOrWorldRegion) {
    mfn_v_LoadIPInfo();
    // Falling hits fix the order of the rows, since the run sorts by hits.
    mfn_x_Block(m_data.classC, fn_dw_IP(1, 2, 3, 0), 30, 3);
    mfn_x_Block(m_data.classC, fn_dw_IP(1, 2, 4, 0), 20, 2);
    mfn_x_Block(m_data.classC, fn_dw_IP(1, 2, 5, 0), 10, 1);
    mfn_x_Block(m_data.classB, fn_dw_IP(1, 2, 0, 0), 60, 6);
    const std::string page = mfn_s_Run(155, RPTTYPE_TABLE);
    // Three blocks, then the subtotal and the total.
    ASSERT_EQ(mfn_x_Rows().size(), 5u);
    EXPECT_EQ(mfn_x_Rows()[0].size(), 9u);
    EXPECT_EQ(mfn_x_Rows()[0][2], "West Europe");
    EXPECT_EQ(mfn_x_Rows()[1][2], "Unknown");
    EXPECT_EQ(mfn_x_Rows()[2][2], "United States");
    EXPECT_NE(page.find("Country/Region"), std::string::npos);

    mfn_s_Run(153, RPTTYPE_TABLE);
    EXPECT_EQ(mfn_x_Rows()[0][1], "1.2.*");
    EXPECT_EQ(mfn_x_Rows()[0][2], "Unknown");
    mfn_s_Run(151, RPTTYPE_TABLE);
    // Class A tables have no country column, hence one cell fewer than the 9 of class C.
    EXPECT_EQ(mfn_x_Rows()[0].size(), 8u);
}

TEST_F(IPClassReportTest, RowsSubtotalAndTotal) {
    // The row for 10.* is worked out from these fields: the average stay is 400 / 4 visits = 100,
    // and the single-page share is 1 / (1 + 3) = 0.25.
    CReferrerStatData& big = mfn_x_Block(m_data.classA, fn_dw_IP(10, 0, 0, 0), 100, 4);
    big.counters[SORTFIELD_PAGEVIEWS] = 40;
    big.counters[SORTFIELD_BANDWIDTH] = 2048;
    big.stayLength = 400;
    big.singlePageVisits = 1;
    big.multiPageVisits = 3;
    mfn_x_Block(m_data.classA, fn_dw_IP(11, 0, 0, 0), 50, 6);
    mfn_x_Block(m_data.classA, fn_dw_IP(12, 0, 0, 0), 500, 0);  // no visits: never listed
    // The total row comes from these figures and not from the blocks: bandwidth is 1000 sent + 24
    // received = 1024, the average stay 2000 / 20 = 100 and the single-page share 5 / 20 = 0.25.
    CDayStatBasicData& totals = m_data.totals;
    totals.counters[DAYSTAT_HITS] = 1000;
    totals.counters[DAYSTAT_VISITS] = 20;
    totals.counters[DAYSTAT_PAGEHITS] = 300;
    totals.counters[DAYSTAT_BYTESSENT] = 1000;
    totals.counters[DAYSTAT_BYTESRECEIVED] = 24;
    totals.counters[DAYSTAT_VISITDURATION] = 2000;
    totals.counters[DAYSTAT_SINGLEPAGEVISITS] = 5;
    totals.counters[DAYSTAT_PAGEVISITS] = 20;

    mfn_s_Run(151, RPTTYPE_TABLE, SORTFIELD_VISITS);
    const kvector<CGridRow>& rows = mfn_x_Rows();
    ASSERT_EQ(rows.size(), 4u);
    // 11.* leads with 6 visits against 4, although 10.* has more hits.
    EXPECT_EQ(rows[0][1], "11.*");  // by visits
    EXPECT_EQ(rows[1][1], "10.*");
    const std::vector<std::string> first = {
        "2", "10.*", "100", "4", "40", fn_s_FormatBandwidth(2048), fn_s_FormatDuration(100), fn_s_FormatPercent(0.25)};
    EXPECT_EQ(std::vector<std::string>(rows[1].begin(), rows[1].end()), first);
    // Sums the two listed blocks, so the 500 hits of 12.* are not in the 150. Averages are worked
    // out again from the sums: 400 / 10 visits = 40. The share stays 1 / 4 because 11.* has
    // neither single-page nor multi-page visits.
    const std::vector<std::string> subtotal = {"",
                                               "Subtotal",
                                               "150",
                                               "10",
                                               "40",
                                               fn_s_FormatBandwidth(2048),
                                               fn_s_FormatDuration(40),
                                               fn_s_FormatPercent(0.25)};
    EXPECT_EQ(std::vector<std::string>(rows[2].begin(), rows[2].end()), subtotal);
    const std::vector<std::string> total = {"",
                                            "Total",
                                            fn_s_GetNumberStr(1000),
                                            "20",
                                            "300",
                                            fn_s_FormatBandwidth(1024),
                                            fn_s_FormatDuration(100),
                                            fn_s_FormatPercent(0.25)};
    EXPECT_EQ(std::vector<std::string>(rows[3].begin(), rows[3].end()), total);
}

// With no visits the average and the share would be 0 / 0; both show their zero text. The chart is
// still generated once, with no columns.
TEST_F(IPClassReportTest, EmptyMapGivesZeroSubtotalAndTotalOrAnEmptyChart) {
    mfn_s_Run(151, RPTTYPE_TABLE);
    ASSERT_EQ(mfn_x_Rows().size(), 2u);
    EXPECT_EQ(mfn_x_Rows()[0][2], "0");
    EXPECT_EQ(mfn_x_Rows()[1][6], fn_s_FormatDuration(0));
    EXPECT_EQ(mfn_x_Rows()[1][7], fn_s_FormatPercent(0));
    mfn_s_Run(150, RPTTYPE_BAR);
    EXPECT_EQ(m_chart->m_iGenerated, 1);
    EXPECT_EQ(m_chart->m_iColumns, 0);
}

// 150 is a chart id and 151 a table id, so a table for the first and a column chart for the second
// are refused. A block is present, so the empty page does not come from missing data.
TEST_F(IPClassReportTest, OutputThatDoesNotFitTheIdFailsWithoutWriting) {
    mfn_x_Block(m_data.classA, fn_dw_IP(10, 0, 0, 0), 1, 1);
    bool ok = true;
    EXPECT_EQ(mfn_s_Run(150, RPTTYPE_TABLE, SORTFIELD_HITS, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(mfn_s_Run(151, RPTTYPE_COLUMN, SORTFIELD_HITS, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(m_chart->m_iGenerated, 0);
}

// The fallback decides both the order and the series drawn: 11.* comes first with 9 visits,
// although 10.* has 100 hits.
TEST_F(IPClassReportTest, UnknownSortFieldSortsByVisits) {
    mfn_x_Block(m_data.classA, fn_dw_IP(10, 0, 0, 0), 100, 1);
    mfn_x_Block(m_data.classA, fn_dw_IP(11, 0, 0, 0), 1, 9);
    mfn_s_Run(150, RPTTYPE_BAR, SORTFIELD_ENTRIES);
    EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{"Visits"});
    EXPECT_EQ(m_chart->m_mapColumns[0], "11.*");
    EXPECT_EQ((m_chart->m_mapValues[{"Visits", 0}]), 9.0);
}

// The IPv4/IPv6 split: 6to4 clients count as IPv6.
TEST_F(IPClassReportTest, IPTypesSplitHitsVisitsAndBandwidth) {
    auto set = [](CWebBaseStatData& record, int64_t hits, int64_t visits, int64_t pages, int64_t bytes) {
        record.counters[SORTFIELD_HITS] = hits;
        record.counters[SORTFIELD_VISITS] = visits;
        record.counters[SORTFIELD_PAGEVIEWS] = pages;
        record.counters[SORTFIELD_BANDWIDTH] = bytes;
    };
    set(m_data.ipv4Totals, 87, 9, 40, 4096);
    set(m_data.ipv6Totals, 10, 2, 5, 1024);
    set(m_data.sixToFourTotals, 3, 1, 1, 1024);
    // Needed beside mfn_s_Run because this report has its own generator method. Here the odd id
    // 157 is the chart and 158 the table.
    auto run = [&](int32_t id, EReportType type, ERptSortFieldType field) {
        m_node.m_eID = static_cast<EReportID>(id);
        m_node.m_eType = type;
        m_node.m_eSortFieldType = field;
        return mfn_s_Write([&](CReportGenerator& g, CKFile& page) { return g.mfn_b_GenerateIPTypeReport(m_node, page); });
    };
    const std::string page = run(158, RPTTYPE_TABLE, SORTFIELD_HITS);
    EXPECT_NE(page.find("IP Type"), std::string::npos);
    using Row = std::vector<std::string>;
    const kvector<CGridRow>& rows = mfn_x_Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Row(rows[0].begin(), rows[0].end()), (Row{"1", "IPv4", "87", "9", "40", fn_s_FormatBandwidth(4096)}));
    // The sum of ipv6Totals and sixToFourTotals: 10 + 3 hits, 2 + 1 visits, 5 + 1 page views and
    // 1024 + 1024 bytes. The total row then adds IPv4: 87 + 13 = 100 hits.
    EXPECT_EQ(Row(rows[1].begin(), rows[1].end()), (Row{"2", "IPv6", "13", "3", "6", fn_s_FormatBandwidth(2048)}));
    EXPECT_EQ(Row(rows[2].begin(), rows[2].end()), (Row{"", "Total", "100", "12", "46", fn_s_FormatBandwidth(6144)}));

    struct SCase {
        ERptSortFieldType field;
        const char* series;
        double ipv4, ipv6;
    };
    // The sort field picks the one series that is drawn.
    for (const SCase& c : {SCase{SORTFIELD_HITS, "Hits", 87, 13}, SCase{SORTFIELD_VISITS, "Visits", 9, 3},
                           SCase{SORTFIELD_BANDWIDTH, "Bandwidth", 4096, 2048}}) {
        SCOPED_TRACE(c.series);
        run(157, RPTTYPE_PIE, c.field);
        // Unlike the class reports, this one keeps the pie that was asked for.
        EXPECT_EQ(m_chart->m_iKind, CHARTKIND_PIE);
        EXPECT_EQ(m_chart->m_mapColumns[0], "IPv4");
        EXPECT_EQ(m_chart->m_mapColumns[1], "IPv6");
        EXPECT_EQ((m_chart->m_mapValues[{c.series, 0}]), c.ipv4);
        EXPECT_EQ((m_chart->m_mapValues[{c.series, 1}]), c.ipv6);
    }
}

}  // namespace
