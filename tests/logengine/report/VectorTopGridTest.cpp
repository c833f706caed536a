// Copyright (c) Kurmo Rivex developers.
#include "report/VectorTopGridSection.h"

#include "TopGridFixture.h"

namespace {

using Row = std::vector<std::string>;

// Checks the top-N tables built from vectors in which an item's index identifies it: file types,
// countries and search engines. Tests put names into the global options or the country map, fill
// the records and the period totals, and then call one of two helpers, one for each table writer.
// The helper returns the writer's own result and keeps the page text in m_sPage, while the cells
// are read back from the generator's grid. The fixture's TearDown restores the options and empties
// the country map, so tests may overwrite them freely.
class VectorTopGridTest : public CTopGridFixture {
protected:
    template <class T>
    bool mfn_b_FileTypes(CReportOption& node, kvector<T>& items) {
        // mfn_s_Run hands back the page text, so the writer's bool is carried out through this
        // captured variable.
        bool result = false;
        m_sPage = mfn_s_Run([&](CKFile& page, CReportGenerator* generator) {
            return result = fn_b_GenerateVectorItemTopGridReport(node, page, items, generator);
        });
        return result;
    }
    // Same pattern for the writer whose tables add page views per visit, stay length and bounce
    // rate. T differs between countries and search engines.
    template <class T>
    bool mfn_b_Visits(CReportOption& node, kvector<T>& items) {
        bool result = false;
        m_sPage = mfn_s_Run([&](CKFile& page, CReportGenerator* generator) {
            return result = fn_b_GenerateReferrerVectorItemTopGridReport(node, page, items, generator);
        });
        return result;
    }

    std::string m_sPage;
};

TEST_F(VectorTopGridTest, FileTypeTableNamesTypesAndTotalsOverAllTypes) {
    CFileTypeList& types = fn_p_GetLogDataManager()->m_xOption.m_vFileType;
    types.clear();
    types.emplace_back("Page Files", kvector<std::string>{"html"});
    types.emplace_back("Image & <Files>", kvector<std::string>{"png"});  // names are options: escaped
    // One record more than there are types: index 0 collects unknown files, and type i has its
    // record at i + 1. That is why "Page Files" shows the 60 hits of record 1.
    m_data.fileTypes.assign(3, CWebBaseStatData());
    mfn_v_SetPeriod(200, 0, 0, 4000);
    mfn_v_SetGroup(DAYSTAT_FILETYPES, 100, 0, 0, 2000);
    // fn_v_Set takes bandwidth before page views, while mfn_v_SetPeriod and mfn_v_SetGroup take
    // page views before bandwidth.
    fn_v_Set(m_data.fileTypes[0], 10, 0, 0, 0);
    fn_v_Set(m_data.fileTypes[1], 60, 0, 1000, 0);
    fn_v_Set(m_data.fileTypes[2], 30, 0, 1000, 0);
    CReportOption node = fn_x_Node(93);

    ASSERT_TRUE(mfn_b_FileTypes(node, m_data.fileTypes));

    EXPECT_EQ(mfn_v_Headings(),
              (Row{"", "File Type", "Hits", "% of Total &nbsp;Hits", "Bandwidth", "% of Total &nbsp;Bandwidth"}));
    ASSERT_EQ(mfn_i_RowCount(), 5u);
    // Shares are of the whole period: 60 / 200 hits and 1000 / 4000 bytes.
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "Page Files", "60", "30.00%", fn_s_Size(1000), "25.00%"}));
    EXPECT_EQ(mfn_v_Row(1)[1], "Image &amp; &lt;Files&gt;");
    EXPECT_EQ(mfn_v_Row(2), (Row{"3", "Unknown File Type", "10", "5.00%", fn_s_Size(0), "0.00%"}));
    EXPECT_EQ(mfn_v_Row(3), (Row{"", "Subtotal", "100", "50.00%", fn_s_Size(2000), "50.00%"}));
    // Total is read from the file-type group of the totals, but its share is still of the period:
    // 100 / 200.
    EXPECT_EQ(mfn_v_Row(4), (Row{"", "Total", "100", "50.00%", fn_s_Size(2000), "50.00%"}));
}

TEST_F(VectorTopGridTest, NothingListedStillWritesHeadingAndSummaryRows) {
    m_data.fileTypes.assign(3, CWebBaseStatData());
    CReportOption node = fn_x_Node(93, SORTFIELD_PAGEVIEWS);
    // An empty list is not a failure: the writer returns true and the zero period totals give
    // shares of 0.00%.
    ASSERT_TRUE(mfn_b_FileTypes(node, m_data.fileTypes));
    ASSERT_EQ(mfn_i_RowCount(), 2u);
    EXPECT_EQ(mfn_v_Row(0), (Row{"", "Subtotal", "0", "0.00%", fn_s_Size(0), "0.00%"}));
    EXPECT_NE(m_sPage.find("Total"), std::string::npos);

    // A negative item count lists nothing.
    fn_v_Set(m_data.fileTypes[1], 5, 0, 0, 5);
    // Record 1 now has page views and would qualify, so the item count alone keeps it out.
    node.m_iItemCount = -4;
    ASSERT_TRUE(mfn_b_FileTypes(node, m_data.fileTypes));
    EXPECT_EQ(mfn_i_RowCount(), 2u);
}

TEST_F(VectorTopGridTest, ReportWithoutColumnSetWritesNoTable) {
    m_data.fileTypes.assign(2, CWebBaseStatData());
    fn_v_Set(m_data.fileTypes[1], 5, 5, 5, 5);
    CReportOption node = fn_x_Node(94);
    // The record has counters, so it is the report id, not a lack of data, that makes the writer
    // return false and leave the page empty.
    EXPECT_FALSE(mfn_b_FileTypes(node, m_data.fileTypes));
    EXPECT_EQ(m_sPage, "");
    fn_v_Set(m_data.regions[3], 1, 1, 1, 1);
    CReportOption other = fn_x_Node(56);
    EXPECT_FALSE(mfn_b_Visits(other, m_data.regions));
}

TEST_F(VectorTopGridTest, CountryRowsShowVisitAveragesAndBounceRate) {
    fn_p_GetLogDataManager()->m_mapCountryName[225] = "United States";
    fn_p_GetLogDataManager()->m_mapCountryName[44] = "China";
    // Makes sure that the indexes 225 and 44 used below are within the vector.
    ASSERT_EQ(m_data.regions.size(), 243u);
    mfn_v_SetPeriod(100, 20, 50, 1000);
    m_data.totals.counters[DAYSTAT_VISITDURATION] = 2000;
    m_data.totals.counters[DAYSTAT_SINGLEPAGEVISITS] = 5;
    m_data.totals.counters[DAYSTAT_PAGEVISITS] = 20;
    fn_v_Set(m_data.regions[225], 40, 10, 500, 25);
    fn_v_SetVisits(m_data.regions[225], 4, 6, 600);
    fn_v_Set(m_data.regions[44], 20, 0, 100, 7);  // page views without visits
    CReportOption node = fn_x_Node(55);

    ASSERT_TRUE(mfn_b_Visits(node, m_data.regions));

    EXPECT_EQ(mfn_v_Headings(), (Row{"", "Country/Region", "Hits", "% of Total &nbsp;Hits", "Visits",
                                     "% of Total &nbsp;Visits", "Bandwidth", "% of Total &nbsp;Bandwidth",
                                     "Pageview&nbsp; per Visit", "Stay Length per Visit", "Bounce Rate"}));
    // Per-visit values use the country's own visits: 25 / 10 = 2.5 page views, 600 / 10 = 60
    // seconds and 4 bounces of 10 visits.
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "United States", "40", "40.00%", "10", "50.00%", fn_s_Size(500), "50.00%",
                                 fn_s_FormatDouble(2.5, -1), "1:00", "40.00%"}));
    // Without visits the averages are 0, even though 7 page views were recorded.
    EXPECT_EQ(mfn_v_Row(1), (Row{"2", "China", "20", "20.00%", "0", "0.00%", fn_s_Size(100), "10.00%",
                                 fn_s_FormatDouble(0, -1), "0:00", "0.00%"}));
    EXPECT_EQ(mfn_v_Row(2)[1], "Subtotal");
    EXPECT_EQ(mfn_v_Row(2)[2], "60");
    // Computed from the sums, not by averaging the rows: (25 + 7) / 10 = 3.2.
    EXPECT_EQ(mfn_v_Row(2)[8], fn_s_FormatDouble(3.2, -1));
    // From the period totals: 50 / 20 page views, 2000 / 20 = 100 seconds and 5 / 20 bounces.
    EXPECT_EQ(mfn_v_Row(3), (Row{"", "Total", "100", "100.00%", "20", "100.00%", fn_s_Size(1000), "100.00%",
                                 fn_s_FormatDouble(2.5, -1), "1:40", "25.00%"}));
}

TEST_F(VectorTopGridTest, CountryTotalSharesStayWholeWithoutPeriodVisits) {
    mfn_v_SetPeriod(10, 0, 0, 0);
    fn_v_Set(m_data.regions[1], 10, 0, 0, 0);
    CReportOption node = fn_x_Node(55, SORTFIELD_HITS);
    ASSERT_TRUE(mfn_b_Visits(node, m_data.regions));
    // With one country listed, row 2 is the Total. Its shares read 100% even when the period has
    // no visits or bandwidth, while the country's own row falls back to 0.00%.
    EXPECT_EQ(mfn_v_Row(2)[5], "100.00%");
    EXPECT_EQ(mfn_v_Row(2)[7], "100.00%");
    EXPECT_EQ(mfn_v_Row(0)[5], "0.00%");
}

TEST_F(VectorTopGridTest, SearchEngineTableSharesAndTotalsOfSearchEngines) {
    CSearchEngineList& engines = fn_p_GetLogDataManager()->m_xOption.m_vSearchEngine;
    // Unlike file types, engines and their records share the same index, so record 1 belongs to
    // "Engine B".
    engines.resize(2);
    engines[0].m_sName = "Engine A";
    engines[1].m_sName = "Engine \"B\" <i>";
    m_data.searchEngines.assign(3, CSearchEngineStatData());  // index 2 has no name
    mfn_v_SetPeriod(100, 40, 80, 1000);
    mfn_v_SetGroup(DAYSTAT_SEARCHENGINES, 0, 20, 30, 300);
    // The three slots after the group's first four hold bounce visits, other visits and stay
    // seconds.
    m_data.totals.counters[DAYSTAT_SEARCHENGINES + 4] = 2;
    m_data.totals.counters[DAYSTAT_SEARCHENGINES + 5] = 18;
    m_data.totals.counters[DAYSTAT_SEARCHENGINES + 6] = 2000;
    fn_v_Set(m_data.searchEngines[1], 0, 10, 200, 20);
    fn_v_SetVisits(m_data.searchEngines[1], 1, 9, 300);
    fn_v_Set(m_data.searchEngines[2], 0, 4, 0, 0);
    CReportOption node = fn_x_Node(106, SORTFIELD_VISITS);

    // The count is taken before the run, so that earlier log entries do not affect the comparison.
    const size_t errors = m_log.mfn_i_Count("VectorTopGridSection.cpp(");
    ASSERT_TRUE(mfn_b_Visits(node, m_data.searchEngines));

    EXPECT_EQ(mfn_v_Headings()[1], "Search Engine");
    // Shares are of the period, 10 / 40 visits, 20 / 80 page views and 200 / 1000 bytes; the
    // averages are per visit, 300 / 10 = 30 seconds.
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "Engine &quot;B&quot; &lt;i&gt;", "10", "25.00%", "20", "25.00%", fn_s_Size(200),
                                 "20.00%", "0:30", "10.00%"}));
    EXPECT_EQ(mfn_v_Row(1), (Row{"2", "", "", "", "", "", "", "", "", ""}));  // no name: count only
    EXPECT_EQ(m_log.mfn_i_Count("VectorTopGridSection.cpp("), errors + 1);
    // 10 + 4, with the 4 coming from the record that has no name.
    EXPECT_EQ(mfn_v_Row(2)[2], "14");  // its counters still count in the Subtotal
    // Visits for the averages are 2 + 18 = 20, giving 2000 / 20 = 100 seconds and 2 / 20 bounces.
    EXPECT_EQ(mfn_v_Row(3), (Row{"", "Total", "20", "50.00%", "30", "37.50%", fn_s_Size(300), "30.00%", "1:40",
                                 "10.00%"}));
}

}  // namespace
