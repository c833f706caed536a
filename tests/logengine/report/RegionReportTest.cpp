// Copyright (c) Kurmo Rivex developers.
#include <string>
#include <vector>

#include "ReportWriterFixture.h"
#include "config/CountryTables.h"
#include "foundation/LanguageManager.h"
#include "foundation/NumberFormat.h"

namespace {

using Cells = std::vector<std::string>;

// GB2312 bytes of the Chinese names used below.
constexpr const char* kBeijing = "\xb1\xb1\xbe\xa9";
// An English report is expected to spell this one by syllable, "Tai Wan", while Beijing comes out
// as one word.
constexpr const char* kTaiwan = "\xcc\xa8\xcd\xe5";   // no English name in the province table
constexpr const char* kHaidian = "\xba\xa3\xb5\xed";  // a district of Beijing

// Builds a tree of countries, states and cities in m_data, runs the region report for one node id,
// and reads the outcome from the grid generator's rows or from the recorded chart.
class RegionReportTest : public CReportWriterFixture {
protected:
    void SetUp() override {
        CReportWriterFixture::SetUp();
        // Expected cells are literal text such as "2.00&nbsp;KB", so the number format is set
        // before each test.
        fn_v_SetFormatSettings(SFormatSettings{0x400, 0, 0x409});
        CLogDataManager* root = fn_p_GetLogDataManager();
        // Names are keyed by country index, the same index that places a country in
        // m_data.regions.
        for (int32_t country = 0; country < kCountryMapCount; ++country)
            root->m_mapCountryName[country] = fn_p_GetCountryName(country);
        // These give the Total row whatever regions are filled in: 250 / 100 = 2.50 page views and
        // 6000 / 100 = 60 s per visit, and 10 bounces of 40 entries = 25.00%.
        int64_t* t = m_data.totals.counters;
        t[DAYSTAT_HITS] = 500;
        t[DAYSTAT_VISITS] = 100;
        t[DAYSTAT_BYTESSENT] = 10240;
        t[DAYSTAT_PAGEHITS] = 250;
        t[DAYSTAT_VISITDURATION] = 6000;
        t[DAYSTAT_PAGEVISITS] = 40;
        t[DAYSTAT_SINGLEPAGEVISITS] = 10;
    }

    // hits visits bytes pageviews bounces others stay
    static CRegionData& Region(CRegionData& parent, const char* key, std::vector<int64_t> v) {
        // Finds or adds the child and returns a reference to it, so calls can be nested to hang a
        // city below its state. The parent's own counters are not raised. v must hold seven
        // values, as the indexes are not checked.
        CRegionData& region = (*parent.subRegions)[key];
        region.counters[SORTFIELD_HITS] = v[0];
        region.counters[SORTFIELD_VISITS] = v[1];
        region.counters[SORTFIELD_BANDWIDTH] = v[2];
        region.counters[SORTFIELD_PAGEVIEWS] = v[3];
        region.singlePageVisits = static_cast<uint32_t>(v[4]);
        region.multiPageVisits = static_cast<uint32_t>(v[5]);
        region.stayLength = v[6];
        return region;
    }

    void mfn_v_FillRegions() {
        // Guards the fixed indexes 225 and 44 below. A failed ASSERT leaves this helper alone; the
        // calling test goes on.
        ASSERT_EQ(m_data.regions.size(), 243u);
        CRegionData& us = m_data.regions[225];
        // The country's visits are set by hand to the sum of its states: 10 + 5 + 1.
        us.counters[SORTFIELD_VISITS] = 16;
        CRegionData& california = Region(us, "California", {50, 10, 1000, 30, 2, 6, 600});
        Region(california, "San Jose", {20, 4, 100, 8, 1, 3, 100});
        Region(us, "<i>Texas</i>", {20, 5, 2048, 5, 0, 5, 0});
        Region(Region(us, "", {3, 1, 10, 1, 1, 0, 0}), "Nowhere", {3, 1, 10, 1, 1, 0, 0});
        CRegionData& china = m_data.regions[44];
        china.counters[SORTFIELD_VISITS] = 10;
        Region(Region(china, kBeijing, {30, 8, 300, 20, 4, 4, 80}), kHaidian, {9, 3, 90, 6, 1, 2, 30});
        Region(china, kTaiwan, {10, 2, 100, 4, 0, 2, 20});
        CRegionData& germany = m_data.regions[static_cast<size_t>(fn_i_GetCountryIndex("DE"))];
        germany.counters[SORTFIELD_VISITS] = 2;
        Region(Region(germany, "Bayern", {6, 2, 60, 2, 1, 1, 10}), "Munich", {6, 2, 60, 2, 1, 1, 10});
    }

    // Works on a copy of the configured node, so the changed type, sort field and count do not
    // reach the next run. text receives the page even when the report returns false.
    bool mfn_b_Run(int32_t id, EReportType type, ERptSortFieldType field, int32_t count, std::string* text = nullptr) {
        m_node = *mfn_p_Node(id);
        m_node.m_eType = type;
        m_node.m_eSortFieldType = field;
        m_node.m_iItemCount = count;
        bool result = false;
        const std::string page = mfn_s_Write([&](CReportGenerator& generator, CKFile& file) {
            // The assignment hands the result to the writer and keeps it for the caller as well.
            return result = generator.mfn_b_GenerateRegionReport(m_node, file);
        });
        if (text) *text = page;
        return result;
    }

    // Copies the rows the grid generator holds from the latest run, so read them before running
    // again.
    std::vector<Cells> mfn_x_Rows() const {
        std::vector<Cells> rows;
        for (const CGridRow& row : m_generator.mfn_p_GetGridGenerator()->mfn_x_GetRows())
            rows.emplace_back(row.begin(), row.end());
        return rows;
    }

    // Cell 0 is the rank, blank in the summary rows; cell 1 is the label.
    std::vector<std::string> mfn_x_Labels() const {
        std::vector<std::string> labels;
        for (const Cells& row : mfn_x_Rows()) labels.push_back(row[1]);
        return labels;
    }

    CReportOption m_node;
};

TEST_F(RegionReportTest, StateTableRowsSubtotalAndTotal) {
    mfn_v_FillRegions();
    std::string page;
    EXPECT_TRUE(mfn_b_Run(57, RPTTYPE_TABLE, SORTFIELD_VISITS, 10, &page));
    const std::vector<Cells> rows = mfn_x_Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (Cells{"1", "California", "50", "10", "1,000&nbsp;Bytes", "3.00", "1:00", "25.00%"}));
    EXPECT_EQ(rows[1], (Cells{"2", "&lt;i&gt;Texas&lt;/i&gt;", "20", "5", "2.00&nbsp;KB", "1.00", "0:00", "0.00%"}));
    EXPECT_EQ(rows[2][1], "");  // a state without a name
    // Averages are taken from the sums, not from the rows above: 36 / 16 = 2.25 page views, 600 /
    // 16 = 37 s with the fraction dropped, 3 bounces of 14 entries = 21.43%. The bytes are 3058 /
    // 1024 = 2.99 KB.
    EXPECT_EQ(rows[3], (Cells{"", "Subtotal", "73", "16", "2.99&nbsp;KB", "2.25", "0:37", "21.43%"}));
    EXPECT_EQ(rows[4], (Cells{"", "Total", "500", "100", "10.00&nbsp;KB", "2.50", "1:00", "25.00%"}));
    EXPECT_EQ(page.find("<i>"), std::string::npos);
}

TEST_F(RegionReportTest, ProvinceNamesFollowTheReportLanguage) {
    mfn_v_FillRegions();
    EXPECT_TRUE(mfn_b_Run(59, RPTTYPE_TABLE, SORTFIELD_HITS, 10));
    EXPECT_EQ(mfn_x_Labels(), (std::vector<std::string>{"Beijing", "Tai Wan", "Subtotal", "Total"}));

    const std::string file = m_dir.file("krvx_zh.lng");
    const std::string info = "[info]\r\nauthor=A\r\nversion=1.0\r\nkrvx ver=4.1.9\r\n";
    // The file has an info section and no translated texts, which is why Subtotal and Total stay
    // English below while the province names change.
    fn_v_WriteWholeFile(file, info + "lang name=Chinese\r\ncharset=GB2312\r\n");
    ASSERT_TRUE(fn_p_GetLanguageManager()->mfn_b_SetCurLang(file.c_str()));
    EXPECT_TRUE(mfn_b_Run(59, RPTTYPE_TABLE, SORTFIELD_HITS, 10));
    // The keys are GB2312 bytes, but the labels are expected in UTF-8.
    EXPECT_EQ(mfn_x_Labels(), (std::vector<std::string>{"\xe5\x8c\x97\xe4\xba\xac", "\xe5\x8f\xb0\xe6\xb9\xbe",
                                                        "Subtotal", "Total"}));

    // Back to a language of another charset for the tests that follow in this process.
    fn_v_WriteWholeFile(file, info + "lang name=English\r\ncharset=iso-8859-1\r\n");
    ASSERT_TRUE(fn_p_GetLanguageManager()->mfn_b_SetCurLang(file.c_str()));
}

TEST_F(RegionReportTest, CityLabels) {
    mfn_v_FillRegions();
    EXPECT_TRUE(mfn_b_Run(61, RPTTYPE_TABLE, SORTFIELD_VISITS, 10));
    // The state stands between city and country for the United States and China; Munich goes
    // without its "Bayern". The order is by visits: 4, 3, 2, 1.
    EXPECT_EQ(mfn_x_Labels(), (std::vector<std::string>{"San Jose, California, United States",
                                                        "Hai Dian, Beijing, China", "Munich, Germany",
                                                        "Nowhere, United States", "Subtotal", "Total"}));
    EXPECT_EQ(mfn_x_Rows()[4][3], "10");  // Subtotal visits: 4 + 3 + 2 + 1
}

// States are charted under 56 and 57, yet just 56 sets column labels; 57 draws the same kind of
// bars without them. Chart labels keep their raw text, "<i>Texas</i>", where the grid escapes it.
TEST_F(RegionReportTest, ChartsLabelOnlyTheirOwnIdsAndDrawTheSortField) {
    mfn_v_FillRegions();
    struct Case {
        int32_t id;
        ERptSortFieldType field;
        std::string series;
        std::vector<std::pair<std::string, double>> columns;  // label "" : none set
    };
    // clang-format off
    const Case cases[] = {
        {56, SORTFIELD_BANDWIDTH, "Bandwidth", {{"<i>Texas</i>", 2048}, {"California", 1000}}},
        {57, SORTFIELD_HITS,      "Hits",      {{"", 50}, {"", 20}}},
        {58, SORTFIELD_PAGEVIEWS, "Pageviews", {{"Beijing", 20}, {"Tai Wan", 4}}},
        {60, SORTFIELD_ENTRIES,   "Visits",    {{"San Jose, California, United States", 4},
                                                {"Hai Dian, Beijing, China", 3}}},  // entries: visits drawn
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A count of 2 cuts the three states to the top two by the sort field: by bandwidth Texas,
        // 2048, comes before California, 1000, the reverse of their order by hits.
        EXPECT_TRUE(mfn_b_Run(c.id, RPTTYPE_BAR, c.field, 2));
        EXPECT_EQ(m_chart->m_iKind, CHARTKIND_BAR);
        EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{c.series});
        EXPECT_EQ(m_chart->m_sYTitle, c.series);
        ASSERT_EQ(m_chart->m_iColumns, 2);
        for (int32_t i = 0; i < 2; ++i) {
            const auto& [label, value] = c.columns[static_cast<size_t>(i)];
            // A column without a label must have no entry at all, though its value is still
            // checked below.
            EXPECT_EQ(m_chart->m_mapColumns.count(i), label.empty() ? 0u : 1u);
            if (!label.empty()) {
                EXPECT_EQ(m_chart->m_mapColumns[i], label);
            }
            EXPECT_DOUBLE_EQ((m_chart->m_mapValues[{c.series, i}]), value);
        }
    }
}

// The regions are left unfilled: the country record is there but has no states. The report still
// succeeds, with summary rows alone or an empty chart.
TEST_F(RegionReportTest, PeriodWithoutUSVisitors) {
    std::string page;
    EXPECT_TRUE(mfn_b_Run(57, RPTTYPE_TABLE, SORTFIELD_VISITS, 10, &page));
    const std::vector<Cells> rows = mfn_x_Rows();
    ASSERT_EQ(rows.size(), 2u);
    // Zero visits and zero entries must give zero averages and a zero rate.
    EXPECT_EQ(rows[0], (Cells{"", "Subtotal", "0", "0", "0&nbsp;Bytes", "0.00", "0:00", "0.00%"}));
    EXPECT_NE(page.find("State"), std::string::npos);

    EXPECT_TRUE(mfn_b_Run(56, RPTTYPE_PIE, SORTFIELD_VISITS, 10));
    // The pie is still generated once, with no columns in it.
    EXPECT_EQ(m_chart->m_iGenerated, 1);
    EXPECT_EQ(m_chart->m_iKind, CHARTKIND_PIE);
    EXPECT_EQ(m_chart->m_iColumns, 0);
}

TEST_F(RegionReportTest, MissingCountryRecordAndWrongTableIdWriteNothing) {
    m_data.regions.clear();
    // Without a country record there is nothing to list, which counts as success: true, and not
    // even summary rows.
    EXPECT_TRUE(mfn_b_Run(58, RPTTYPE_TABLE, SORTFIELD_VISITS, 10));
    EXPECT_EQ(mfn_x_Rows().size(), 0u);
    // The starting text shows that the page was really handed back by the failed run.
    std::string page = "unset";
    // City id 60 is accepted as a bar chart but refused as a table; the city table is 61. The
    // refusal is reported as false even though the country records are gone too.
    EXPECT_FALSE(mfn_b_Run(60, RPTTYPE_TABLE, SORTFIELD_VISITS, 10, &page));
    EXPECT_EQ(page, "");
}

}  // namespace
