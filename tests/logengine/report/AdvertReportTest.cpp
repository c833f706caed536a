// Copyright (c) Kurmo Rivex developers.
#include "ReportWriterFixture.h"
#include "foundation/NumberFormat.h"

namespace {

// Runs the advertisement tables and charts on a node of its own. Names come from the project's
// definitions and numbers from the period records; the two lists are matched by position, so
// mfn_v_Add appends to both.
class AdvertReportTest : public CReportWriterFixture {
protected:
    // One advertisement: its definition and its period record.
    void mfn_v_Add(const std::string& name, int64_t views, int64_t viewVisits, int64_t clicks, int64_t clickVisits) {
        CAdvertisingDefinition definition;
        definition.m_sName = name;
        m_project.m_vAdvertising.push_back(definition);
        CAdvertisingStatData record;
        record.views.counters[SORTFIELD_HITS] = views;
        record.views.counters[SORTFIELD_VISITS] = viewVisits;
        record.clicks.counters[SORTFIELD_HITS] = clicks;
        record.clicks.counters[SORTFIELD_VISITS] = clickVisits;
        m_data.advertisings.push_back(record);
    }
    std::string mfn_s_Run(int32_t id, ERptSortFieldType field, int32_t itemCount = 10, bool* result = nullptr) {
        // The node is shared by all runs of a test, so every setting is written again each time.
        m_node.m_eID = static_cast<EReportID>(id);
        m_node.m_eType = RPTTYPE_PIE;
        m_node.m_eSortFieldType = field;
        m_node.m_iItemCount = itemCount;
        return mfn_s_Write([&](CReportGenerator& g, CKFile& page) {
            // Ids 144 and 146 go to the chart writer and all others to the table writer, including
            // ids that neither knows, such as 148.
            const bool chart = id == 144 || id == 146;
            const bool ok = chart ? g.mfn_b_GenerateAdvertTopCharteport(m_node, page)
                                  : g.mfn_b_GenerateAdvertTopGridReport(m_node, page);
            // Passes out the writer's own answer, since the return value of mfn_s_Run is the page
            // text.
            if (result) *result = ok;
            return ok;
        });
    }
    std::vector<std::string> mfn_v_Row(size_t row) {
        const CGridRow& cells = m_generator.mfn_p_GetGridGenerator()->mfn_x_GetRows().at(row);
        return std::vector<std::string>(cells.begin(), cells.end());
    }
    size_t mfn_n_Rows() { return m_generator.mfn_p_GetGridGenerator()->mfn_x_GetRows().size(); }

    CReportOption m_node;
};

TEST_F(AdvertReportTest, SubtotalCoversListedRowsAndTotalEveryAdvertisement) {
    m_data.advertisings.clear();
    mfn_v_Add("Small", 10, 8, 1, 1);
    mfn_v_Add("Big", 100, 50, 20, 15);
    mfn_v_Add("Middle", 40, 30, 4, 4);
    // Two of the three advertisements are listed, by views from high to low, so Small is left out.
    // With the subtotal and total that makes four rows.
    mfn_s_Run(145, SORTFIELD_ADVERTVIEW, 2);
    ASSERT_EQ(mfn_n_Rows(), 4u);
    using Row = std::vector<std::string>;
    // The share is taken of all 150 views, including the 10 of the unlisted Small, so the listed
    // shares add up to the subtotal's 140 / 150 and not to 100%.
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "Big", "100", fn_s_FormatPercent(100.0 / 150), "50"}));
    EXPECT_EQ(mfn_v_Row(1), (Row{"2", "Middle", "40", fn_s_FormatPercent(40.0 / 150), "30"}));
    EXPECT_EQ(mfn_v_Row(2), (Row{"", "Subtotal", "140", fn_s_FormatPercent(140.0 / 150), "80"}));
    EXPECT_EQ(mfn_v_Row(3), (Row{"", "Total", "150", fn_s_FormatPercent(1), "88"}));

    mfn_s_Run(143, SORTFIELD_ADVERTCLICK, 1);
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "Big", "100", "20", fn_s_FormatPercent(0.2)}));
    // Row 1 is the subtotal here, as only one advertisement is listed. The total rate is all
    // clicks over all views, 25 / 150, not a mean of the single rates.
    EXPECT_EQ(mfn_v_Row(2), (Row{"", "Total", "150", "25", fn_s_FormatPercent(25.0 / 150)}));
}

TEST_F(AdvertReportTest, WithoutViewsRatesAreNotApplicable) {
    m_data.advertisings.clear();
    // Clicks without views leave the click rate and the share of views with a zero divisor; those
    // cells must read N/A in the listed rows and in the total.
    mfn_v_Add("Only clicks", 0, 0, 4, 3);
    mfn_v_Add("Nothing", 0, 0, 0, 0);  // still listed, at the end
    using Row = std::vector<std::string>;
    mfn_s_Run(143, SORTFIELD_ADVERTCLICK);
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "Only clicks", "0", "4", "N/A"}));
    EXPECT_EQ(mfn_v_Row(1), (Row{"2", "Nothing", "0", "0", "N/A"}));
    EXPECT_EQ(mfn_v_Row(3)[4], "N/A");
    mfn_s_Run(145, SORTFIELD_ADVERTVIEW);
    EXPECT_EQ(mfn_v_Row(0)[3], "N/A");
    EXPECT_EQ(mfn_v_Row(3)[3], "N/A");
    mfn_s_Run(147, SORTFIELD_ADVERTCLICK);
    // Report 147 shows shares of clicks, which have a divisor: 4 of 4 is 100%.
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "Only clicks", "4", fn_s_FormatPercent(1), "3"}));
    EXPECT_EQ(mfn_v_Row(3), (Row{"", "Total", "4", fn_s_FormatPercent(1), "3"}));
}

TEST_F(AdvertReportTest, NamesAreEscapedAndUndefinedAdvertisementsLeaveEmptyCells) {
    // Has to exist before the run, as it counts the messages logged while it is alive.
    CEventLogCapture log;
    m_data.advertisings.clear();
    mfn_v_Add("<b>Sale</b> & more", 5, 5, 1, 1);
    m_data.advertisings.push_back(CAdvertisingStatData{});  // no definition
    const std::string page = mfn_s_Run(143, SORTFIELD_ADVERTVIEW);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(mfn_v_Row(0)[1], "&lt;b&gt;Sale&lt;/b&gt; &amp; more");
    // The row keeps its place and its number, but the other cells stay empty, and one error is
    // logged.
    EXPECT_EQ(mfn_v_Row(1), (std::vector<std::string>{"2", "", "", "", ""}));
    EXPECT_EQ(log.mfn_i_Count("ERROR!"), 1u);
}

TEST_F(AdvertReportTest, ChartOfViewsOrClicks) {
    m_data.advertisings.clear();
    mfn_v_Add("A", 3, 1, 9, 1);
    mfn_v_Add("B", 7, 1, 2, 1);
    // Ordered by clicks, A with 9 comes before B with 2; by views B would be first. Column 1 is
    // therefore B with the value 2.
    mfn_s_Run(146, SORTFIELD_ADVERTCLICK);
    EXPECT_EQ(m_chart->m_iGenerated, 1);
    EXPECT_EQ(m_chart->m_iKind, CHARTKIND_PIE);  // the node's presentation
    EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{"Clicks"});
    EXPECT_EQ(m_chart->m_iColumns, 2);
    EXPECT_EQ(m_chart->m_mapColumns[0], "A");
    EXPECT_EQ((m_chart->m_mapValues[{"Clicks", 1}]), 2.0);
}

TEST_F(AdvertReportTest, NoAdvertisementsTableLogsAndChartIsEmpty) {
    CEventLogCapture log;
    m_data.advertisings.clear();
    // Starts as false, so the true checked below must have come from the writer.
    bool ok = false;
    EXPECT_EQ(mfn_s_Run(145, SORTFIELD_ADVERTVIEW, 10, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(log.mfn_i_Count("ERROR!"), 1u);
    // The chart is still generated without advertisements, just with no columns.
    mfn_s_Run(144, SORTFIELD_ADVERTVIEW);
    EXPECT_EQ(m_chart->m_iGenerated, 1);
    EXPECT_EQ(m_chart->m_iColumns, 0);
}

TEST_F(AdvertReportTest, WrongIdOrSortFieldFailsWithoutOutput) {
    CEventLogCapture log;
    m_data.advertisings.clear();
    mfn_v_Add("A", 3, 1, 9, 1);
    struct Case {
        int32_t id;
        ERptSortFieldType field;
    };
    // The first two cases pair a known id with a sort field that these reports do not accept; the
    // third has a valid field but an unknown id. An advertisement is present, so an empty list
    // cannot be the cause.
    for (const Case c : {Case{143, SORTFIELD_HITS}, Case{144, SORTFIELD_VISITS}, Case{148, SORTFIELD_ADVERTVIEW}}) {
        SCOPED_TRACE(c.id);
        bool ok = true;
        EXPECT_EQ(mfn_s_Run(c.id, c.field, 10, &ok), "");
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(m_chart->m_iGenerated, 0);
    // One error for each of the three cases.
    EXPECT_EQ(log.mfn_i_Count("ERROR!"), 3u);
}

}  // namespace
