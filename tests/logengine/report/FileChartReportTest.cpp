// Copyright (c) Kurmo Rivex developers.
#include <string>
#include <vector>

#include "ReportWriterFixture.h"
#include "foundation/NumberFormat.h"

namespace {

using Cells = std::vector<std::string>;

// Runs the file chart and stolen object report writers against a small hand-made data set and
// compares what reaches the recording chart and the grid with known numbers. A test fills m_data,
// copies a report node into m_node, sets its sort field and item count, and runs a writer through
// mfn_s_Write. Chart tests then read m_chart, while grid tests read the rows left in m_generator.
// The data must be in place before the run, since a writer reads it while it writes the page. The
// stolen object tests build on the same fixture for its node and number format.
class FileChartReportTest : public CReportWriterFixture {
protected:
    void SetUp() override {
        CReportWriterFixture::SetUp();
        // Expected cells such as 2.93&nbsp;KB are literal texts, so the number format is pinned
        // here and does not depend on the machine's settings.
        fn_v_SetFormatSettings(SFormatSettings{0x400, 0, 0x409});
    }

    CWebFileStatData& mfn_x_File(const char* key, int32_t kind, int64_t hits, int64_t visits) {
        // Indexing creates the record on first use and finds the same one later, so filling twice
        // overwrites values instead of adding to them. The returned reference lets a caller set
        // further fields.
        CWebFileStatData& file = m_data.urls[key];
        file.fileType = kind;
        file.counters[SORTFIELD_HITS] = hits;
        file.counters[SORTFIELD_VISITS] = visits;
        return file;
    }

    // The numbers make the sort orders differ: /index.html leads by hits (50 to 30) and bounces (4
    // to 1), /about.html by visits (25 to 20) and time taken. The zip file is of kind 1 and its 40
    // hits lie between the two pages, so a writer that ignored the kind would put it second in the
    // page view chart.
    void mfn_v_FillFiles() {
        CWebFileStatData& index = mfn_x_File("/index.html", 0, 50, 20);
        index.entries = 10;
        index.bounces = 4;
        index.timeTaken = 2500;
        CWebFileStatData& about = mfn_x_File("/about.html", 0, 30, 25);
        about.entries = 2;
        about.bounces = 1;
        about.timeTaken = 9000;
        mfn_x_File("/file.zip", 1, 40, 10).timeTaken = 100;
    }

    // The top and daily chart writers share one signature, so a member pointer selects which one
    // runs. The node is copied before its sort field and item count change, which leaves the
    // fixture's own node as it was. The id must belong to an existing node, because the pointer is
    // dereferenced unchecked.
    bool mfn_b_Run(int32_t id, ERptSortFieldType field, int32_t count,
                   bool (CReportGenerator::*writer)(CReportOption&, CKFile&, int), int kind) {
        m_node = *mfn_p_Node(id);
        m_node.m_eSortFieldType = field;
        m_node.m_iItemCount = count;
        bool result = false;
        mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
            // mfn_s_Write hands back the page text, not the writer's answer, so the answer is
            // stored on the way through.
            return result = (generator.*writer)(m_node, page, kind);
        });
        return result;
    }

    CReportOption m_node;
};

// Time taken is stored in thousandths and drawn in seconds: 9000 becomes 9.0 and 2500 becomes 2.5.
// The kind -2 cases list pages and the zip file together, while kinds 0 and 1 keep to their own
// files.
TEST_F(FileChartReportTest, TopChartSeriesUnitAndValuesBySortField) {
    struct Case {
        int32_t id;
        int kind;
        ERptSortFieldType field;
        std::string series;
        std::string unit;
        std::vector<std::pair<std::string, double>> columns;
    };
    // clang-format off
    const Case cases[] = {
        {65, 0,  SORTFIELD_HITS,      "Pageview", "",  {{"/index.html", 50}, {"/about.html", 30}}},
        {69, 1,  SORTFIELD_HITS,      "Hits",     "",  {{"/file.zip", 40}}},
        {63, -2, SORTFIELD_VISITS,    "Visits",   "",  {{"/about.html", 25}, {"/index.html", 20}, {"/file.zip", 10}}},
        {176, 0, SORTFIELD_TIMETAKEN, "Time",     "s", {{"/about.html", 9.0}, {"/index.html", 2.5}}},
        {83, 0,  SORTFIELD_BOUNCES,   "Bounces",  "",  {{"/index.html", 4}, {"/about.html", 1}}},
        {63, -2, SORTFIELD_VISITS,    "Visits",   "",  {{"/about.html", 25}}},  // item count 1
    };
    // clang-format on
    int32_t generated = 0;
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.id);
        mfn_v_FillFiles();
        // The last case repeats the visits report with room for one item, so of three files just
        // /about.html with 25 visits may remain. A case added to the table has to go before it to
        // keep this count of 1 in place.
        const int32_t count = n + 1 == std::size(cases) ? 1 : 10;
        EXPECT_TRUE(mfn_b_Run(c.id, c.field, count, &CReportGenerator::mfn_b_GeneerateFileTopChartReport, c.kind));
        // The counter runs on across the cases, so a case that drew no chart, or two, fails here
        // instead of passing on values left by the case before.
        EXPECT_EQ(m_chart->m_iGenerated, ++generated);
        EXPECT_EQ(m_chart->m_iKind, CHARTKIND_BAR);
        EXPECT_FALSE(m_chart->m_bLegend);
        EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{c.series});
        EXPECT_EQ(m_chart->m_sYTitle, c.series);
        EXPECT_EQ(m_chart->m_sUnit, c.unit);
        // A wrong column count ends the test here, before the loop compares columns by index.
        ASSERT_EQ(m_chart->m_iColumns, static_cast<int32_t>(c.columns.size()));
        for (size_t i = 0; i < c.columns.size(); ++i) {
            EXPECT_EQ(m_chart->m_mapColumns[static_cast<int32_t>(i)], c.columns[i].first);
            // The inner parentheses keep the comma of the braced key from splitting the macro's
            // arguments.
            EXPECT_DOUBLE_EQ((m_chart->m_mapValues[{c.series, static_cast<int32_t>(i)}]), c.columns[i].second);
        }
    }
}

// A refusal has two sides: the writer returns false, and no chart is generated. The second is
// checked once at the end for the three calls together.
TEST_F(FileChartReportTest, ChartsRefuseSortFieldsTheyDoNotDraw) {
    mfn_v_FillFiles();
    EXPECT_FALSE(mfn_b_Run(65, SORTFIELD_BANDWIDTH, 10, &CReportGenerator::mfn_b_GeneerateFileTopChartReport, 0));
    EXPECT_FALSE(mfn_b_Run(67, SORTFIELD_PAGEVIEWS, 10, &CReportGenerator::mfn_b_GeneerateFileDailyChartReport, 0));
    m_project.m_xSiteInfo.m_vsURL = {"www.example.com"};
    m_node = *mfn_p_Node(148);
    m_node.m_eSortFieldType = SORTFIELD_ENTRIES;
    mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
        EXPECT_FALSE(generator.mfn_b_GenerateStolenObjectReport(m_node, page));
        return true;
    });
    EXPECT_EQ(m_chart->m_iGenerated, 0);
}

TEST_F(FileChartReportTest, DailyBounceRateIsZeroOnDaysWithoutEntries) {
    mfn_v_FillFiles();
    // The two times span 4 to 6 March, which gives three day columns. Their hours do not matter:
    // the column names checked below are dates formatted from midnight.
    m_data.firstTime = CKTime(2024, 3, 4, 8, 0, 0);
    m_data.lastTime = CKTime(2024, 3, 6, 20, 0, 0);
    // Days are keyed by year, month and day as one number, so 20240304 is 4 March 2024. This
    // reference is used again after /about.html is inserted, so the outer map must not move its
    // values.
    CPerDayMap<CDayFileStatData>& days = m_data.dailyURLs["/index.html"];
    days[20240304].entries = 4;
    days[20240304].bounces = 1;
    days[20240306].bounces = 0;  // a record without entries
    m_data.dailyURLs["/about.html"][20240305].entries = 2;
    m_data.dailyURLs["/about.html"][20240305].bounces = 2;

    EXPECT_TRUE(mfn_b_Run(85, SORTFIELD_BOUNCES, 10, &CReportGenerator::mfn_b_GeneerateFileDailyChartReport, 0));
    EXPECT_EQ(m_chart->m_iKind, CHARTKIND_LINE);
    EXPECT_TRUE(m_chart->m_bLegend);
    EXPECT_EQ(m_chart->m_sYTitle, "Bounce Rate");
    EXPECT_EQ(m_chart->m_sUnit, "%");
    ASSERT_EQ(m_chart->m_iColumns, 3);
    EXPECT_EQ(m_chart->m_mapColumns[0], fn_s_FormatDate(CKTime(2024, 3, 4, 0, 0, 0), 0));
    EXPECT_EQ(m_chart->m_mapColumns[2], fn_s_FormatDate(CKTime(2024, 3, 6, 0, 0, 0), 0));
    EXPECT_EQ(m_chart->m_vsSeries, (std::vector<std::string>{"/index.html", "/about.html"}));
    // 4 March has 1 bounce in 4 entries, so 25. On 5 March /about.html has 2 in 2, so 100. The
    // other cells have no entries, either because the day has no record or because its record
    // holds zero, and must give 0 rather than a division by zero.
    const double expected[2][3] = {{25, 0, 0}, {0, 100, 0}};
    for (int32_t s = 0; s < 2; ++s)
        for (int32_t day = 0; day < 3; ++day)
            EXPECT_DOUBLE_EQ((m_chart->m_mapValues[{m_chart->m_vsSeries[static_cast<size_t>(s)], day}]),
                             expected[s][day]);
    EXPECT_EQ(days.size(), 2u);  // the lookups add no record

    // One day: a column chart; hits of pages are page views.
    m_data.lastTime = CKTime(2024, 3, 4, 23, 0, 0);
    // With both times on 4 March there is one column, and the item count of 1 keeps just
    // /index.html, the page with the most hits.
    EXPECT_TRUE(mfn_b_Run(67, SORTFIELD_HITS, 1, &CReportGenerator::mfn_b_GeneerateFileDailyChartReport, 0));
    EXPECT_EQ(m_chart->m_iKind, CHARTKIND_COLUMN);
    EXPECT_EQ(m_chart->m_iColumns, 1);
    EXPECT_EQ(m_chart->m_sYTitle, "Pageview");
    EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{"/index.html"});
}

// ---- Stolen objects

class StolenObjectTest : public FileChartReportTest {
protected:
    // The referrers of /img.gif add up to its own counters: 3 + 2 hits and 3000 + 2000 bytes. The
    // totals of 20 hits and 6000 bytes are set higher than the 14 hits and 5100 bytes of the
    // objects, so a Total row computed from the listed rows would be noticed.
    void mfn_v_FillObjects() {
        m_project.m_xSiteInfo.m_vsURL = {"www.example.com"};
        CFileReferrerStataData& image = m_data.fileReferrers["/img.gif"];
        image.counters[SORTFIELD_HITS] = 5;
        image.counters[SORTFIELD_BANDWIDTH] = 5000;
        fn_v_Referrer(image, "http://example.org/page", 3, 2, 3000);
        fn_v_Referrer(image, "javascript:alert(1)", 2, 1, 2000);
        CFileReferrerStataData& photo = m_data.fileReferrers["/x.png"];
        photo.counters[SORTFIELD_HITS] = 9;
        photo.counters[SORTFIELD_BANDWIDTH] = 100;
        fn_v_Referrer(photo, "http://example.net/<b>", 9, 4, 100);
        m_data.totals.counters[DAYSTAT_FILEREFERRERS + 0] = 20;
        m_data.totals.counters[DAYSTAT_FILEREFERRERS + 3] = 6000;
    }

    static void fn_v_Referrer(CFileReferrerStataData& object, const char* url, int64_t hits, int64_t visits,
                              int64_t bytes) {
        CWebBaseStatData& referrer = object.referrers[url];
        referrer.counters[SORTFIELD_HITS] = hits;
        referrer.counters[SORTFIELD_VISITS] = visits;
        referrer.counters[SORTFIELD_BANDWIDTH] = bytes;
    }

    // Copies the rows out of the grid of the latest run, summary rows included, so they can be
    // compared as plain string lists.
    std::vector<Cells> mfn_x_Rows() const {
        std::vector<Cells> rows;
        for (const CGridRow& row : m_generator.mfn_p_GetGridGenerator()->mfn_x_GetRows())
            rows.emplace_back(row.begin(), row.end());
        return rows;
    }
};

// By hits /x.png would lead with 9 to 5, so /img.gif in the first column shows that bandwidth
// decides. The values stay in bytes with an empty unit, unlike the grid, which prints KB.
TEST_F(StolenObjectTest, BandwidthChartPlotsRawBytes) {
    mfn_v_FillObjects();
    m_node = *mfn_p_Node(148);
    m_node.m_eSortFieldType = SORTFIELD_BANDWIDTH;
    m_node.m_iItemCount = 10;
    mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
        EXPECT_TRUE(generator.mfn_b_GenerateStolenObjectReport(m_node, page));
        return true;
    });
    EXPECT_EQ(m_chart->m_iKind, CHARTKIND_BAR);
    EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{"Bandwidth"});
    EXPECT_EQ(m_chart->m_sUnit, "");
    ASSERT_EQ(m_chart->m_iColumns, 2);
    EXPECT_EQ(m_chart->m_mapColumns[0], "/img.gif");
    EXPECT_DOUBLE_EQ((m_chart->m_mapValues[{"Bandwidth", 0}]), 5000.0);
    EXPECT_DOUBLE_EQ((m_chart->m_mapValues[{"Bandwidth", 1}]), 100.0);
}

TEST_F(StolenObjectTest, OneRowPerObjectAndReferrerWithSafeLinks) {
    mfn_v_FillObjects();
    m_node = *mfn_p_Node(149);
    m_node.m_eSortFieldType = SORTFIELD_HITS;
    m_node.m_iItemCount = 10;
    const std::string page = mfn_s_Write([&](CReportGenerator& generator, CKFile& file) {
        return generator.mfn_b_GenerateStolenObjectGridReport(m_node, file);
    });
    const std::vector<Cells> rows = mfn_x_Rows();
    // Three object and referrer pairs, ordered by hits 9, 3, 2, and then Subtotal and Total.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1], (Cells{"2",
                              "<a target=_blank href=\"http://www.example.com/img.gif\">/img.gif</a>&nbsp;<br />\n&nbsp;"
                              "<a target=_blank href=\"http://example.org/page\">http://example.org/page</a>",
                              "3", "2", "2.93&nbsp;KB"}));
    // A referrer that is no web address stays text.
    EXPECT_EQ(rows[2][1],
              "<a target=_blank href=\"http://www.example.com/img.gif\">/img.gif</a>&nbsp;<br />\n&nbsp;javascript:alert(1)");
    EXPECT_EQ(rows[0][2], "9");
    // Subtotal adds the listed pairs: 9 + 3 + 2 = 14 hits and 5100 / 1024 = 4.98 KB. Total comes
    // from the day totals instead: 20 hits and 6000 / 1024 = 5.86 KB.
    EXPECT_EQ(rows[3], (Cells{"", "Subtotal", "14", "N/A", "4.98&nbsp;KB"}));
    EXPECT_EQ(rows[4], (Cells{"", "Total", "20", "N/A", "5.86&nbsp;KB"}));
    EXPECT_NE(rows[0][1].find("&lt;b&gt;"), std::string::npos);
    // These two look at the whole page, so raw markup or a script link is caught outside the
    // compared cells too.
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("href=\"javascript"), std::string::npos);
}

TEST_F(StolenObjectTest, PairSortFieldsAndEmptyMap) {
    mfn_v_FillObjects();
    m_node = *mfn_p_Node(149);
    m_node.m_iItemCount = 2;
    for (const ERptSortFieldType field : {SORTFIELD_VISITS, SORTFIELD_BANDWIDTH}) {
        m_node.m_eSortFieldType = field;
        mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
            return generator.mfn_b_GenerateStolenObjectGridReport(m_node, page);
        });
        const std::vector<Cells> rows = mfn_x_Rows();
        // The item count of 2 limits pairs, not objects: two of the three pairs plus the two
        // summary rows. By bandwidth both rows belong to /img.gif.
        ASSERT_EQ(rows.size(), 4u);
        // Visits: example.net 4, example.org 2; bandwidth: example.org 3000, javascript 2000.
        EXPECT_EQ(rows[0][3], field == SORTFIELD_VISITS ? "4" : "2");
        EXPECT_EQ(rows[1][4], field == SORTFIELD_VISITS ? "2.93&nbsp;KB" : "1.95&nbsp;KB");
    }
    m_data.fileReferrers.RemoveAll();
    m_node.m_eSortFieldType = SORTFIELD_PAGEVIEWS;  // map order: nothing to order here
    mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
        return generator.mfn_b_GenerateStolenObjectGridReport(m_node, page);
    });
    // With no objects at all the Subtotal and Total rows are still there.
    EXPECT_EQ(mfn_x_Rows().size(), 2u);
}

}  // namespace
