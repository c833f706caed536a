// Copyright (c) Kurmo Rivex developers.
#include "report/TopChartSection.h"

#include <vector>

#include "ChartSectionFixture.h"
#include "statdb/NestedStatData.h"
#include "statdb/ReferrerStatData.h"

namespace {

// Hands small maps and vectors of statistics to the two top-chart writers and reads the recorded
// chart back from m_chart. The report node steers the result: its sort field picks both the
// ranking and the counter drawn, its item count limits the columns, and its id decides how a key
// or index becomes a label. Series, columns and values describe the latest run, while m_iGenerated
// adds up over all runs of a test. Names for vector items come from the global data manager and
// must be set before the run.
class TopChartSectionTest : public CChartSectionFixture {
protected:
    // Takes any statistics type, since the tests pass directories, browsers, error items and
    // tracked files. Labels start from the string keys.
    template <class T>
    bool mfn_b_Map(CReportOption& node, kfixed_stringmap<T>& map) {
        return mfn_b_Run([&](CKFile& page, CReportGenerator* generator) {
            return fn_b_GenerateMapItemTopChartReport(node, page, map, generator);
        });
    }
    // Here an item has no key: its index is the id that is looked up in a name list.
    template <class T>
    bool mfn_b_Vector(CReportOption& node, kvector<T>& vector) {
        return mfn_b_Run([&](CKFile& page, CReportGenerator* generator) {
            return fn_b_GenerateVectorItemTopChartReport(node, page, vector, generator);
        });
    }
};

TEST_F(TopChartSectionTest, ChartKindOfEachPresentation) {
    struct Case {
        EReportType type;
        int32_t kind;
    };
    // Table and none have no chart kind and give -1.
    for (const Case c : {Case{RPTTYPE_PIE, 0}, Case{RPTTYPE_LINE, 1}, Case{RPTTYPE_COLUMN, 2}, Case{RPTTYPE_BAR, 3},
                         Case{RPTTYPE_TABLE, -1}, Case{RPTTYPE_NONE, -1}}) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(fn_i_GetChartTypeByReportType(c.type), c.kind);
    }
    // A table report drawn as a chart hands kind -1 on.
    CReportOption node = fn_x_ChartNode(81, SORTFIELD_HITS, 10, RPTTYPE_TABLE);
    fn_v_Set(m_data.directories["/a/"], 1, 1, 1, 1);
    EXPECT_TRUE(mfn_b_Map(node, m_data.directories));
    // The -1 does not stop the writer: it still succeeds and generates a chart.
    EXPECT_EQ(m_chart->m_iKind, -1);
    EXPECT_EQ(m_chart->m_iGenerated, 1);
}

TEST_F(TopChartSectionTest, MapChartRanksAndDrawsTheSortFieldsCounter) {
    // The numbers are hits, visits, bandwidth and page views, in this order. Each counter ranks
    // the directories differently, so sorting by the wrong one would show.
    fn_v_Set(m_data.directories["/a/"], 10, 1, 300, 0);
    fn_v_Set(m_data.directories["/b/"], 5, 7, 100, 2);
    fn_v_Set(m_data.directories["/c/"], 1, 3, 0, 9);
    // All zero, so it is never listed. An item needs a value in the counter drawn, which is also
    // why "/c/" is absent from the bandwidth chart.
    fn_v_Set(m_data.directories["/d/"], 0, 0, 0, 0);
    struct Case {
        ERptSortFieldType field;
        const char* series;
        std::vector<std::string> labels;
        std::vector<double> values;
    };
    // Bandwidth is drawn in plain bytes, 300 and 100, without a KB or MB unit. A sort field that
    // has no series of its own falls back to visits for ranking, title and values.
    const Case cases[] = {
        {SORTFIELD_HITS, "Hits", {"/a/", "/b/", "/c/"}, {10, 5, 1}},
        {SORTFIELD_VISITS, "Visits", {"/b/", "/c/", "/a/"}, {7, 3, 1}},
        {SORTFIELD_BANDWIDTH, "Bandwidth", {"/a/", "/b/"}, {300, 100}},
        {SORTFIELD_PAGEVIEWS, "Pageviews", {"/c/", "/b/"}, {9, 2}},
        {SORTFIELD_BANDWIDTHPERVISIT, "Visits", {"/b/", "/c/", "/a/"}, {7, 3, 1}},  // not drawn: visits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        CReportOption node = fn_x_ChartNode(81, c.field);
        EXPECT_TRUE(mfn_b_Map(node, m_data.directories));
        // Compared by address: the generator has to point at the node passed in, not at a copy.
        EXPECT_EQ(m_chart->m_pCurReportOption, &node);
        EXPECT_EQ(m_chart->m_vsSeries, std::vector<std::string>{c.series});
        EXPECT_EQ(m_chart->m_sYTitle, c.series);
        EXPECT_EQ(m_chart->m_iKind, CHARTKIND_COLUMN);
        EXPECT_EQ(m_chart->m_iColumns, static_cast<int32_t>(c.labels.size()));
        EXPECT_EQ(mfn_v_Labels(), c.labels);
        EXPECT_EQ(mfn_v_Values(c.series), c.values);
    }
    EXPECT_EQ(m_chart->m_iGenerated, 5);
}

TEST_F(TopChartSectionTest, ShownCountIsTheSmallerOfListAndItemCount) {
    fn_v_Set(m_data.browsers["A"], 3, 3, 3, 3);
    fn_v_Set(m_data.browsers["B"], 2, 2, 2, 2);
    fn_v_Set(m_data.browsers["C"], 1, 1, 1, 1);
    // Pairs of requested and drawn items. Asking for 100 gives the 3 that exist, and a negative
    // count gives none.
    for (const auto& [items, columns] : std::initializer_list<std::pair<int32_t, int32_t>>{{0, 0}, {2, 2}, {100, 3}, {-5, 0}}) {
        SCOPED_TRACE(items);
        CReportOption node = fn_x_ChartNode(114, SORTFIELD_HITS, items);
        EXPECT_TRUE(mfn_b_Map(node, m_data.browsers));
        EXPECT_EQ(m_chart->m_iColumns, columns);
        EXPECT_EQ(m_chart->m_mapColumns.size(), static_cast<size_t>(columns));
    }
    // No item has a value: the chart is written without columns.
    m_data.browsers.RemoveAll();
    CReportOption node = fn_x_ChartNode(114, SORTFIELD_HITS);
    EXPECT_TRUE(mfn_b_Map(node, m_data.browsers));
    EXPECT_EQ(m_chart->m_iColumns, 0);
    // Four cases plus the empty map: a chart without columns is generated too.
    EXPECT_EQ(m_chart->m_iGenerated, 5);
}

TEST_F(TopChartSectionTest, LabelsFollowTheReportId) {
    struct Case {
        int32_t id;
        const char* key;
        std::string label;
    };
    // Report 123 adds the status text to the code, and a code without text keeps the separating
    // space, as in "499 ". Report 217 shows the same kind of key unchanged. An empty key becomes
    // "Unknown" only under the four ids listed with that label.
    const Case cases[] = {
        {123, "404", "404 Not Found"},
        {123, "404.2", "404.2 File or directory not found: Lockdown policy prevents this request"},
        {123, "499", "499 "},
        {217, "404", "404"},
        {204, "Verkauf \xC3\xA9t\xC3\xA9", "Verkauf \xC3\xA9t\xC3\xA9"},
        {164, "", "Unknown"},
        {166, "", "Unknown"},
        {167, "", "Unknown"},
        {169, "", "Unknown"},
        {180, "", ""},            // an empty key without a rule: no label
        {81, "<b>&", "<b>&"},  // chart texts are escaped by the chart generator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Every instance carries every label rule; one map serves all cases.
        kfixed_stringmap<CErrorStatData> items;
        fn_v_Set(items[c.key], 1, 1, 1, 1);
        CReportOption node = fn_x_ChartNode(c.id, SORTFIELD_HITS);
        EXPECT_TRUE(mfn_b_Map(node, items));
        EXPECT_EQ(mfn_v_Labels(), std::vector<std::string>{c.label});
    }
}

TEST_F(TopChartSectionTest, TrackedFileChartStopsAtTheTrackFileLimit) {
    // Hits run from 1 to 50, so "/t49" ranks first with 50.
    for (int i = 0; i < 50; ++i) fn_v_Set(m_data.trackedFiles[("/t" + std::to_string(i)).c_str()], i + 1, 1, 1, 1);
    fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption.m_iTrackFileLimit = 20;
    // The limit belongs to report 134. The same map under id 81 draws all 50 files, since 100 were
    // asked for.
    for (const auto& [id, columns] : std::initializer_list<std::pair<int32_t, int32_t>>{{134, 20}, {81, 50}}) {
        SCOPED_TRACE(id);
        CReportOption node = fn_x_ChartNode(id, SORTFIELD_HITS, 100);
        EXPECT_TRUE(mfn_b_Map(node, m_data.trackedFiles));
        EXPECT_EQ(m_chart->m_iColumns, columns);
        EXPECT_EQ(m_chart->m_mapColumns.at(0), "/t49");
    }
    // A limit of 0 means no files at all, not an unlimited list.
    fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption.m_iTrackFileLimit = 0;
    CReportOption node = fn_x_ChartNode(134, SORTFIELD_HITS, 100);
    EXPECT_TRUE(mfn_b_Map(node, m_data.trackedFiles));
    EXPECT_EQ(m_chart->m_iColumns, 0);
}

TEST_F(TopChartSectionTest, VectorLabelsComeFromTheRegionFileTypeAndEngineLists) {
    CLogDataManager& root = *fn_p_GetLogDataManager();
    root.m_mapCountryName[44] = "China";
    root.m_mapCountryName[225] = "United States";
    // File types are shifted by one: index 0 is the unknown type and index 2 names the second
    // entry, "Download Files". Search engines are not shifted, so index 1 is "Engine B".
    root.m_xOption.m_vFileType = {CFileType("Page Files", {"html"}), CFileType("Download Files", {"zip"})};
    root.m_xOption.m_vSearchEngine.resize(2);
    root.m_xOption.m_vSearchEngine[0].m_sName = "Engine A";
    root.m_xOption.m_vSearchEngine[1].m_sName = "Engine B";

    kvector<CRegionData> regions(kRegionCount);
    fn_v_Set(regions[44], 9, 9, 9, 9);
    fn_v_Set(regions[242], 5, 5, 5, 5);  // no name of its own
    fn_v_Set(regions[225], 1, 1, 1, 1);
    kvector<CWebBaseStatData> fileTypes(3);
    fn_v_Set(fileTypes[0], 7, 7, 7, 7);  // no known file type
    fn_v_Set(fileTypes[2], 3, 3, 3, 3);
    kvector<CSearchEngineStatData> engines(2);
    fn_v_Set(engines[1], 4, 4, 4, 4);
    fn_v_Set(engines[0], 2, 2, 2, 2);

    // Counted before the runs and compared at the end, to show that an item without a name logs no
    // error.
    const size_t errors = m_log.mfn_i_Count("ERROR!");
    CReportOption countries = fn_x_ChartNode(53, SORTFIELD_VISITS);
    EXPECT_TRUE(mfn_b_Vector(countries, regions));
    // The unnamed region keeps its rank, its column and its value of 5; only the label is empty.
    EXPECT_EQ(mfn_v_Labels(), (std::vector<std::string>{"China", "", "United States"}));
    EXPECT_EQ(mfn_v_Values("Visits"), (std::vector<double>{9, 5, 1}));
    CReportOption types = fn_x_ChartNode(92, SORTFIELD_PAGEVIEWS);
    EXPECT_TRUE(mfn_b_Vector(types, fileTypes));
    EXPECT_EQ(mfn_v_Labels(), (std::vector<std::string>{"Unknown File Type", "Download Files"}));
    EXPECT_EQ(mfn_v_Values("Pageviews"), (std::vector<double>{7, 3}));
    CReportOption searchEngines = fn_x_ChartNode(104, SORTFIELD_HITS);
    EXPECT_TRUE(mfn_b_Vector(searchEngines, engines));
    EXPECT_EQ(mfn_v_Labels(), (std::vector<std::string>{"Engine B", "Engine A"}));
    EXPECT_EQ(m_log.mfn_i_Count("ERROR!"), errors);
    EXPECT_EQ(m_chart->m_iGenerated, 3);
}

TEST_F(TopChartSectionTest, VectorIdWithoutNameSlotLeavesItsColumnEmpty) {
    fn_p_GetLogDataManager()->m_xOption.m_vSearchEngine.resize(1);
    // Index 2 has no entry in the one-engine list, yet its 8 hits rank it first, so the gap falls
    // on column 0.
    kvector<CSearchEngineStatData> engines(3);  // longer than the engine list
    fn_v_Set(engines[2], 8, 8, 8, 8);
    fn_v_Set(engines[0], 1, 1, 1, 1);
    CReportOption node = fn_x_ChartNode(104, SORTFIELD_HITS);
    EXPECT_TRUE(mfn_b_Vector(node, engines));
    // The column is still reserved, and the engine ranked second stays in column 1 instead of
    // moving up.
    EXPECT_EQ(m_chart->m_iColumns, 2);
    // Neither label nor value is set for the gap. Counting keys checks this without adding an
    // entry.
    EXPECT_EQ(m_chart->m_mapColumns.count(0), 0u);
    EXPECT_EQ(m_chart->m_mapValues.count({"Hits", 0}), 0u);
    EXPECT_EQ(m_chart->m_mapValues.at({"Hits", 1}), 1);
    EXPECT_EQ(m_chart->m_iGenerated, 1);
}

TEST_F(TopChartSectionTest, VectorChartOfAnotherReportIsNotWritten) {
    kvector<CWebBaseStatData> items(2);
    CReportOption node = fn_x_ChartNode(93, SORTFIELD_HITS);
    // Nothing listed: the id is never looked at and the chart is written.
    EXPECT_TRUE(mfn_b_Vector(node, items));
    EXPECT_EQ(m_chart->m_iGenerated, 1);
    fn_v_Set(items[1], 1, 1, 1, 1);
    // With an item to label, the id matters: 93 has no name list here, so the writer returns false
    // and the number of generated charts stays at 1.
    EXPECT_FALSE(mfn_b_Vector(node, items));
    EXPECT_EQ(m_chart->m_iGenerated, 1);
}

}  // namespace
