// Copyright (c) Kurmo Rivex developers.
//
// Every report written by a section template reaches it through the
// dispatch with the period's container(s) its id names: each container
// holds one item keyed (or, for vectors, named) after the container, and
// each per-day container a day value of its own.
#include <algorithm>
#include <iterator>
#include <set>

#include "TopGridFixture.h"
#include "foundation/Progress.h"

namespace {

// Checks that a report id leads to the right data and the right kind of output. The fixture puts a
// recognisable name into the containers and a telling hit count into the per-day ones, and kRoutes
// lists which name, form and count belong to an id. The first test sends the listed ids through
// the full report dispatch and looks for these marks in the fake chart or the page. The others
// call the section template step directly, to see which ids it accepts and what it does without a
// period. A new template report needs a row in kRoutes and, for a new container, a fill in SetUp.
enum EForm { TOP_CHART, DAILY_CHART, GRID };

// One expected route: report id, output form and the marks to find. dayHits is compared for daily
// charts only, so the other forms carry 0.
struct SRoute {
    int32_t id;
    EForm form;
    const char* item;   // the key (name) of the container's one item
    int64_t dayHits;    // daily charts: the hits of the per-day container
};

// clang-format off
constexpr SRoute kRoutes[] = {
    {53,  TOP_CHART,   "@regions", 0},        {54,  DAILY_CHART, "@regions", 54},        {55,  GRID, "@regions", 0},
    {91,  DAILY_CHART, "@fileTypes", 91},     {92,  TOP_CHART,   "@fileTypes", 0},       {93,  GRID, "@fileTypes", 0},
    {104, TOP_CHART,   "@searchEngines", 0},  {105, DAILY_CHART, "@searchEngines", 105}, {106, GRID, "@searchEngines", 0},
    {80,  DAILY_CHART, "@directories", 80},   {81,  TOP_CHART,   "@directories", 0},     {82,  GRID, "@directories", 0},
    {94,  DAILY_CHART, "@extensions", 94},    {95,  TOP_CHART,   "@extensions", 0},      {96,  GRID, "@extensions", 0},
    {112, DAILY_CHART, "@keywords", 112},     {111, TOP_CHART,   "@keywords", 0},        {113, GRID, "@keywords", 0},
    {115, DAILY_CHART, "@browsers", 115},     {114, TOP_CHART,   "@browsers", 0},        {116, GRID, "@browsers", 0},
    {118, DAILY_CHART, "@platforms", 118},    {117, TOP_CHART,   "@platforms", 0},       {119, GRID, "@platforms", 0},
    {121, DAILY_CHART, "@spiders", 121},      {120, TOP_CHART,   "@spiders", 0},         {122, GRID, "@spiders", 0},
    {179, DAILY_CHART, "@servers", 179},      {180, TOP_CHART,   "@servers", 0},         {181, GRID, "@servers", 0},
    {182, DAILY_CHART, "@sites", 182},        {183, TOP_CHART,   "@sites", 0},           {184, GRID, "@sites", 0},
    {185, DAILY_CHART, "@ipPorts", 185},      {186, TOP_CHART,   "@ipPorts", 0},         {187, GRID, "@ipPorts", 0},
    {192, DAILY_CHART, "@computers", 192},    {193, TOP_CHART,   "@computers", 0},       {194, GRID, "@computers", 0},
    {195, DAILY_CHART, "@hosts", 195},        {196, TOP_CHART,   "@hosts", 0},           {197, GRID, "@hosts", 0},
    {221, DAILY_CHART, "@mobileDevices", 221},{220, TOP_CHART,   "@mobileDevices", 0},   {222, GRID, "@mobileDevices", 0},
    {224, DAILY_CHART, "@browserLanguages", 224}, {223, TOP_CHART, "@browserLanguages", 0}, {225, GRID, "@browserLanguages", 0},
    {164, TOP_CHART,   "@domains", 0},        {165, GRID, "@domains", 0},
    {166, TOP_CHART,   "@topLevelDomains", 0},{167, TOP_CHART, "@topLevelDomains", 0},   {168, GRID, "@topLevelDomains", 0},
    {169, TOP_CHART,   "@isps", 0},           {170, GRID, "@isps", 0},
    {98,  TOP_CHART,   "@referringSites", 0}, {99,  DAILY_CHART, "@referringSites", 99}, {102, GRID, "@referringSites", 0},
    {100, TOP_CHART,   "@referringURLs", 0},  {101, DAILY_CHART, "@referringURLs", 101}, {103, GRID, "@referringURLs", 0},
    {108, TOP_CHART,   "@phrases", 0},        {109, DAILY_CHART, "@phrases", 109},       {110, GRID, "@phrases", 0},
    {204, TOP_CHART,   "@departments", 0},    {203, DAILY_CHART, "@departments", 203},   {205, GRID, "@departments", 0},
    {123, TOP_CHART,   "@errors", 0},         {124, DAILY_CHART, "@errors", 124},        {125, GRID, "@errors", 0},
    {217, TOP_CHART,   "@errors", 0},         {218, DAILY_CHART, "@errors", 124},        {219, GRID, "@errors", 0},
    {126, GRID,        "@windowsErrors", 0},
    {134, TOP_CHART,   "@trackedFiles", 0},   {135, DAILY_CHART, "@trackedFiles", 135},  {136, GRID, "@trackedFiles", 0},
};
// clang-format on

constexpr int32_t kDay = 20240304;

// Gives the tests one data set in which the containers can be told apart by their contents alone,
// so that a report reading the wrong one shows a foreign name or day value.
class SectionDispatchTest : public CTopGridFixture {
protected:
    void SetUp() override {
        CTopGridFixture::SetUp();
        CLogDataManager& root = *fn_p_GetLogDataManager();
        // The period starts and ends on the day of kDay, 4 March 2024, so a daily chart has a
        // single column and its value is found at column 0.
        m_data.firstTime = CKTime(2024, 3, 4, 10, 0, 0);
        m_data.lastTime = CKTime(2024, 3, 4, 12, 0, 0);

        // The number passed is the id of the daily chart that reads the container. Neighbouring
        // per-day containers thus differ in value, and a mix-up shows even if the item name were
        // right.
        mfn_v_Fill(m_data.directories, "@directories", &m_data.dailyDirectories, 80);
        mfn_v_Fill(m_data.extensions, "@extensions", &m_data.dailyExtensions, 94);
        mfn_v_Fill(m_data.keywords, "@keywords", &m_data.dailyKeywords, 112);
        mfn_v_Fill(m_data.browsers, "@browsers", &m_data.dailyBrowsers, 115);
        mfn_v_Fill(m_data.platforms, "@platforms", &m_data.dailyPlatforms, 118);
        mfn_v_Fill(m_data.spiders, "@spiders", &m_data.dailySpiders, 121);
        mfn_v_Fill(m_data.servers, "@servers", &m_data.dailyServers, 179);
        mfn_v_Fill(m_data.sites, "@sites", &m_data.dailySites, 182);
        mfn_v_Fill(m_data.ipPorts, "@ipPorts", &m_data.dailyIPPorts, 185);
        mfn_v_Fill(m_data.computers, "@computers", &m_data.dailyComputers, 192);
        mfn_v_Fill(m_data.hosts, "@hosts", &m_data.dailyHosts, 195);
        mfn_v_Fill(m_data.mobileDevices, "@mobileDevices", &m_data.dailyMobileDevices, 221);
        mfn_v_Fill(m_data.browserLanguages, "@browserLanguages", &m_data.dailyBrowserLanguages, 224);
        // No route draws a daily chart of domains, top level domains or ISPs, so there is no
        // per-day container to fill.
        mfn_v_Fill(m_data.domains, "@domains", nullptr, 0);
        mfn_v_Fill(m_data.topLevelDomains, "@topLevelDomains", nullptr, 0);
        mfn_v_Fill(m_data.isps, "@isps", nullptr, 0);
        mfn_v_Fill(m_data.referringSites, "@referringSites", &m_data.dailyReferringSites, 99);
        mfn_v_Fill(m_data.referringURLs, "@referringURLs", &m_data.dailyReferringURLs, 101);
        mfn_v_Fill(m_data.phrases, "@phrases", &m_data.dailyPhrases, 109);
        mfn_v_Fill(m_data.departments, "@departments", &m_data.dailyDepartments, 203);
        // Two daily charts, 124 and 218, read this container. It can hold one value only, so the
        // row of 218 in kRoutes also expects 124.
        mfn_v_Fill(m_data.errors, "@errors", &m_data.dailyErrors, 124);
        mfn_v_Fill(m_data.windowsErrors, "@windowsErrors", nullptr, 0);
        mfn_v_Fill(m_data.trackedFiles, "@trackedFiles", &m_data.dailyTrackedFiles, 135);

        // Vectors: country 44, file type 0 (element 1), search engine 0.
        root.m_mapCountryName[44] = "@regions";
        // Element 0 of both option lists is renamed below, so they must not be empty. A fatal
        // failure in SetUp makes googletest skip the test body.
        ASSERT_FALSE(root.m_xOption.m_vFileType.empty());
        ASSERT_FALSE(root.m_xOption.m_vSearchEngine.empty());
        root.m_xOption.m_vFileType[0].m_sName = "@fileTypes";
        root.m_xOption.m_vSearchEngine[0].m_sName = "@searchEngines";
        // The totals and the per-day series are parallel vectors addressed with the same index, so
        // their sizes have to agree.
        ASSERT_EQ(m_data.regions.size(), m_data.countrySeries.size());
        // File type 0 is kept in element 1, so at least two elements are needed.
        ASSERT_GT(m_data.fileTypes.size(), 1u);
        ASSERT_EQ(m_data.fileTypes.size(), m_data.fileTypeSeries.size());
        ASSERT_EQ(m_data.searchEngines.size(), m_data.searchEngineSeries.size());
        mfn_v_Set(m_data.regions[44]);
        m_data.countrySeries[44][kDay].counters[SORTFIELD_HITS] = 54;
        mfn_v_Set(m_data.fileTypes[1]);
        m_data.fileTypeSeries[1][kDay].counters[SORTFIELD_HITS] = 91;
        mfn_v_Set(m_data.searchEngines[0]);
        m_data.searchEngineSeries[0][kDay].counters[SORTFIELD_HITS] = 105;
    }
    // Puts 1 into the whole counter array, so the item has a value whichever counter a report
    // sorts or filters by.
    static void mfn_v_Set(CWebBaseStatData& record) {
        for (int64_t& counter : record.counters) counter = 1;
    }
    // Creates the item under key and, if a per-day map is given, its entry for kDay under the same
    // key. Both maps must use the same key, since it links an item to its days. Pass nullptr for a
    // container without days; dayHits is then ignored.
    template <class T>
    static void mfn_v_Fill(kfixed_stringmap<T>& items, const char* key, CDailyBaseMap* daily, int64_t dayHits) {
        mfn_v_Set(items[key]);
        // Only the hits are set: fn_x_RoutedNode sorts by hits, and that is the value the daily
        // chart is expected to plot.
        if (daily) (*daily)[key][kDay].counters[SORTFIELD_HITS] = dayHits;
    }
    // Builds the settings for a report id. The type is derived from the id, so the two cannot
    // disagree; the limit of 10 items is no restriction, as a container has just one item with
    // data.
    static CReportOption fn_x_RoutedNode(int32_t id) {
        CReportOption node;
        node.m_eID = static_cast<EReportID>(id);
        node.m_eType = fn_e_GetReportType(id);
        node.m_iItemCount = 10;
        node.m_eSortFieldType = SORTFIELD_HITS;
        node.m_bIsExport = true;
        node.m_bNeedExport = true;
        return node;
    }
};

// Walks the whole table with one generator and one chart, so whatever they collect has to be
// cleared or compared with its earlier state for each route.
TEST_F(SectionDispatchTest, EveryTemplateReportReadsItsOwnContainers) {
    for (const SRoute& route : kRoutes) {
        SCOPED_TRACE(route.id);
        CReportOption node = fn_x_RoutedNode(route.id);
        CSilentProgressCallbackData progress;
        // The list is kept by the generator across calls; without clearing it, one skipped id
        // would also fail the routes after it.
        m_generator.m_viSkippedReportIDs.clear();
        // The chart counter runs on over the routes, so the checks compare it with the count
        // before this report.
        const int32_t charts = m_chart->m_iGenerated;
        const std::string text = mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
            return generator.mfn_b_GenerateReport(node, progress, page);
        });
        // An id that the dispatch does not know would be noted here, and the checks on the output
        // would then say little about the cause.
        EXPECT_TRUE(m_generator.m_viSkippedReportIDs.empty());
        switch (route.form) {
            case TOP_CHART:
                EXPECT_EQ(m_chart->m_iGenerated, charts + 1);
                // Stops the test before the lookup of column 0 if the chart has another shape.
                ASSERT_EQ(m_chart->m_iColumns, 1);
                // rfind with position 0 finds the text at the very start only, so this is a prefix
                // test. The label may go on after the item name, and the whole label is printed on
                // failure.
                EXPECT_EQ(m_chart->m_mapColumns.at(0).rfind(route.item, 0), 0u) << m_chart->m_mapColumns.at(0);
                break;
            case DAILY_CHART: {
                EXPECT_EQ(m_chart->m_iGenerated, charts + 1);
                ASSERT_EQ(m_chart->m_iColumns, 1);
                // Checked before element 0 is taken; a second series would mean that data other
                // than the one item got in.
                ASSERT_EQ(m_chart->m_vsSeries.size(), 1u);
                const std::string& series = m_chart->m_vsSeries[0];
                EXPECT_EQ(series.rfind(route.item, 0), 0u) << series;
                // Values are stored under series name and column. For route 54 the value must be
                // 54, which was written to countrySeries alone.
                EXPECT_EQ(m_chart->m_mapValues.at({series, 0}), static_cast<double>(route.dayHits));
                break;
            }
            case GRID:
                // A grid must leave the chart untouched; its item name is looked for in the page
                // text instead.
                EXPECT_EQ(m_chart->m_iGenerated, charts);
                EXPECT_NE(text.find(route.item), std::string::npos) << text;
                break;
        }
    }
}

// Runs the template step over a range of ids wider than the table. It must return true exactly for
// the ids in kRoutes; for the rest it must return false and leave both page and chart alone, so
// that another writer can take over without stray output before its own.
TEST_F(SectionDispatchTest, OtherReportIdsAreLeftToTheirOwnWriters) {
    std::set<int32_t> routed;
    for (const SRoute& route : kRoutes) routed.insert(route.id);
    kvector<int32_t> ids;
    for (int32_t id = 0; id <= 230; ++id) ids.push_back(id);
    // Two further ids from far outside the continuous range; neither is in kRoutes.
    ids.push_back(10068);
    ids.push_back(10001);
    for (int32_t id : ids) {
        SCOPED_TRACE(id);
        CReportOption node = fn_x_RoutedNode(id);
        const bool isTemplate = routed.count(id) != 0;
        const int32_t charts = m_chart->m_iGenerated;
        bool result = false;
        const std::string text = mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
            // The assignment keeps the return value for the check below and also hands it on to
            // mfn_s_Write.
            return result = generator.mfn_b_GenerateSectionTemplateReport(node, page);
        });
        EXPECT_EQ(result, isTemplate);
        // Output is checked for refused ids only; what accepted ids write is covered by the test
        // above.
        if (!isTemplate) {
            EXPECT_EQ(text, "");
            EXPECT_EQ(m_chart->m_iGenerated, charts);
        }
    }
}

// Id 81 is a template report, so the step still returns true: the id counts as handled though
// there is no data to show. False would mean that the id belongs to another writer.
TEST_F(SectionDispatchTest, WithoutAPeriodNothingIsWritten) {
    m_generator.m_pCurReportData = nullptr;
    CReportOption node = fn_x_RoutedNode(81);
    bool result = false;
    const std::string text = mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
        return result = generator.mfn_b_GenerateSectionTemplateReport(node, page);
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(text, "");
    EXPECT_EQ(m_chart->m_iGenerated, 0);
}

}  // namespace
