// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the IPv4 class A, B and C blocks of a period's visitors,
// as a bar chart or as a table; the class B and C tables name the country or
// world region of each block. The IPv4/IPv6 split of the clients.
#include <algorithm>

#include "config/CountryTables.h"
#include "config/LogDataManager.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"
#include "report/TopGridCommon.h"
#include "statdb/WebReportData.h"

namespace {

using CIPClassEntry = CIPClassMap::CAssoc;

// clang-format off
struct CIPClassReport {
    // An option belongs to a row when its id equals either of these two ids. The option's type
    // then decides between chart and table.
    int32_t chartID;
    int32_t tableID;
    int32_t octets;     // octets the label shows
    uint32_t mask;      // 0: no country column
};
// The mask keeps as many leading bits as the label shows octets, so the place lookup and the label
// describe the same block. Class A has mask 0.
constexpr CIPClassReport kClassReports[] = {
    {RPTID_TOPCLASSAIP_BAR, RPTID_TOPCLASSAIP_TABLE, 1, 0},
    {RPTID_TOPCLASSBIP_BAR, RPTID_TOPCLASSBIP_TABLE, 2, 0xFFFF0000u},
    {RPTID_TOPCLASSCIP_BAR, RPTID_TOPCLASSCIP_TABLE, 3, 0xFFFFFF00u},
};

// field is an index into a record's counters, name the key that fn_s_GetFieldText turns into the
// series name.
struct CMetric {
    ERptSortFieldType field;
    const char* name;
};
// fn_v_SetCounterCells fills these columns by position, so the order here must match the order of
// its cells, and a new column needs a new cell there.
constexpr STopGridColumn kCounterColumns[] = {
    {"Hits",                  TOPCOL_COUNT},
    {"Visits",                TOPCOL_COUNT},
    {"Pageview",              TOPCOL_COUNT},
    {"Bandwidth",             TOPCOL_COUNT},
    {"Stay Length per Visit", TOPCOL_RATIO},
    {"Bounce Rate",           TOPCOL_RATIO},
};

constexpr STopGridColumn kIPTypeColumns[] = {
    {"Hits",      TOPCOL_COUNT},
    {"Visits",    TOPCOL_COUNT},
    {"Pageview",  TOPCOL_COUNT},
    {"Bandwidth", TOPCOL_COUNT},
};

// The option's sort field is itself the index into this table, so the rows must stand in the order
// of the enumerators. Row 1, Visits, is the fallback for a value out of range.
constexpr CMetric kMetrics[] = {
    {SORTFIELD_HITS,      "Hits"},
    {SORTFIELD_VISITS,    "Visits"},
    {SORTFIELD_BANDWIDTH, "Bandwidth"},
    {SORTFIELD_PAGEVIEWS, "Pageviews"},
};
// clang-format on

CIPClassMap* fn_p_GetClassMap(CWebReportData& data, int32_t octets) {
    // A count other than 1 or 2 ends at the class C map, so callers should pass the octets of a
    // kClassReports row.
    return octets == 1 ? &data.classA : octets == 2 ? &data.classB : &data.classC;
}

std::string fn_s_BlockLabel(uint32_t key, int32_t octets) {
    // The first octet sits in the top byte of the key. 0xC0A80100 gives a = 192, b = 168, c = 1,
    // which prints as 192.168.1.* with three octets and 192.168.* with two.
    const unsigned a = key >> 24, b = (key >> 16) & 0xFF, c = (key >> 8) & 0xFF;
    if (octets == 1) return fn_s_Format("%u.*", a);
    if (octets == 2) return fn_s_Format("%u.%u.*", a, b);
    return fn_s_Format("%u.%u.%u.*", a, b, c);
}

// The country of the block, or its world region when its ranges belong to
// several countries of one region.
std::string fn_s_BlockPlace(uint32_t key, uint32_t mask) {
    CLogDataManager* root = fn_p_GetLogDataManager();
    const int32_t place = root->m_xIPInfo.mfn_i_GetBlockCountry(key, mask);
    // Countries and regions share one number range: values above kFirstRegionID are regions, the
    // rest are looked up in the country map. A number without a name gives an empty cell either
    // way.
    if (place > kFirstRegionID) {
        const char* region = fn_p_GetRegionName(place);
        return region ? CCharsetUtil::mfn_s_AnsiToUTF8(region) : std::string();
    }
    const auto found = root->m_mapCountryName.find(place);
    return found == root->m_mapCountryName.end() ? std::string() : CCharsetUtil::mfn_s_AnsiToUTF8(found->second);
}

STopGridCounts fn_x_GetBlockCounts(const CReferrerStatData& record) {
    STopGridCounts counts;
    counts.hits = record.counters[SORTFIELD_HITS];
    counts.visits = record.counters[SORTFIELD_VISITS];
    counts.pageviews = record.counters[SORTFIELD_PAGEVIEWS];
    counts.bandwidth = record.counters[SORTFIELD_BANDWIDTH];
    // Bounces and other visits stay separate counts, so that rows can be added up and the rate
    // worked out from the sums.
    counts.bounceVisits = record.singlePageVisits;
    counts.otherVisits = record.multiPageVisits;
    counts.stayLength = record.stayLength;
    return counts;
}

// Cells from column first on: hits, visits, page views, bandwidth, stay
// length per visit, bounce rate.
void fn_v_SetCounterCells(CGridGenerator& grid, int32_t row, int32_t first, const STopGridCounts& counts) {
    grid.mfn_v_SetIntValue(row, first, counts.hits);
    grid.mfn_v_SetIntValue(row, first + 1, counts.visits);
    grid.mfn_v_SetIntValue(row, first + 2, counts.pageviews);
    grid.mfn_v_SetSizeValue(row, first + 3, counts.bandwidth);
    // Both ratios come from the counts passed in, so a summary row shows a ratio of sums, not a
    // mean of the rows. A stay of 300 in 1 visit and 300 in 3 visits gives 600 / 4 = 150, not the
    // mean of 300 and 100.
    grid.mfn_v_SetValue(row, first + 4, fn_s_GetStayPerVisit(counts.stayLength, counts.visits));
    grid.mfn_v_SetPercentValue(row, first + 5, fn_d_GetBounceRate(counts.bounceVisits, counts.otherVisits));
}

}  // namespace

// Missing data or a missing chart or grid generator is not a failure: the method returns true and
// leaves the page as it was.
bool CReportGenerator::mfn_b_GenerateIPTypeReport(CReportOption& option, CKFile& page) {
    if (!m_pCurReportData) return true;
    const CWebReportData& data = *m_pCurReportData;
    // 6to4 clients (2002::/16) reach the site over IPv6.
    STopGridCounts ipv6 = fn_x_GetRecordCounts(data.ipv6Totals);
    ipv6 += fn_x_GetRecordCounts(data.sixToFourTotals);
    const std::pair<const char*, STopGridCounts> rows[] = {{"IPv4", fn_x_GetRecordCounts(data.ipv4Totals)},
                                                           {"IPv6", ipv6}};
    if (option.m_eType != RPTTYPE_TABLE) {
        if (!m_pChartGenerator) return true;
        // Visits stands in for a sort field out of range. Nothing is logged for it here, unlike in
        // mfn_b_GenerateIPReport.
        const CMetric* metric = &kMetrics[1];
        if (option.m_eSortFieldType >= SORTFIELD_HITS && option.m_eSortFieldType <= SORTFIELD_PAGEVIEWS)
            metric = &kMetrics[option.m_eSortFieldType];
        const std::string metricName = fn_s_GetFieldText(metric->name);
        CChartGenerator& chart = *m_pChartGenerator;
        chart.mfn_v_Begin(option);
        chart.mfn_v_AddSeries(metricName);
        chart.mfn_v_SetType(CHARTKIND_PIE);
        chart.mfn_v_SetColumnCount(2);
        for (int32_t i = 0; i < 2; ++i) {
            const STopGridCounts& counts = rows[i].second;
            // metric->field picks from this array, so bandwidth must come before page views as in
            // kMetrics, although the table columns have them the other way round.
            const int64_t values[] = {counts.hits, counts.visits, counts.bandwidth, counts.pageviews};
            chart.mfn_b_SetColumnName(i, rows[i].first);
            chart.mfn_b_SetValue(metricName, i, static_cast<double>(values[metric->field]));
        }
        chart.mfn_b_GenerateChart(m_sCurReportFolder, page);
        return true;
    }
    if (!m_pGridGenerator) return true;
    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    fn_v_AddTopGridColumn(grid, "IP Type", TOPCOL_TEXT);
    fn_v_AddTopGridColumns(grid, kIPTypeColumns);
    // Two data rows and one summary row, which is then addressed as row 2. Column 0 holds the
    // running number, so the counters start at column 2.
    grid.mfn_v_InitRows(2, 1);
    STopGridCounts total;
    for (int32_t i = 0; i < 2; ++i) {
        const STopGridCounts& counts = rows[i].second;
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        grid.mfn_v_SetValue(i, 1, rows[i].first);
        grid.mfn_v_SetIntValue(i, 2, counts.hits);
        grid.mfn_v_SetIntValue(i, 3, counts.visits);
        grid.mfn_v_SetIntValue(i, 4, counts.pageviews);
        grid.mfn_v_SetSizeValue(i, 5, counts.bandwidth);
        total += counts;
    }
    fn_v_SetSummaryLabel(grid, 2, "Total");
    grid.mfn_v_SetIntValue(2, 2, total.hits);
    grid.mfn_v_SetIntValue(2, 3, total.visits);
    grid.mfn_v_SetIntValue(2, 4, total.pageviews);
    grid.mfn_v_SetSizeValue(2, 5, total.bandwidth);
    grid.mfn_b_GenerateGrid(page);
    return true;
}

// An id that is in no kClassReports row returns true with nothing written, just like missing data.
bool CReportGenerator::mfn_b_GenerateIPReport(CReportOption& option, CKFile& page) {
    const CIPClassReport* report = nullptr;
    for (const CIPClassReport& candidate : kClassReports)
        if (option.m_eID == candidate.chartID || option.m_eID == candidate.tableID) report = &candidate;
    if (!report || !m_pCurReportData) return true;

    // The list holds pointers to the map's own entries, so sorting moves no records. The map must
    // not change while the list is in use.
    kvector<CIPClassEntry*> items;
    CIPClassMap& blocks = *fn_p_GetClassMap(*m_pCurReportData, report->octets);
    for (POSITION pos = blocks.GetStartPosition(); pos;) {
        CIPClassEntry* entry = nullptr;
        blocks.GetNextAssoc(pos, entry);
        // A block with hits but no visits is left out, even when the report sorts by hits. It can
        // still count in the Total row, which is not summed from this list.
        if (entry->value.counters[SORTFIELD_VISITS] > 0) items.push_back(entry);
    }
    // A sort field out of range is logged, but the report is still made, sorted by visits.
    const CMetric* metric = &kMetrics[1];
    if (option.m_eSortFieldType >= SORTFIELD_HITS && option.m_eSortFieldType <= SORTFIELD_PAGEVIEWS)
        metric = &kMetrics[option.m_eSortFieldType];
    else
        KLOG_ERROR("");
    const int32_t field = metric->field;
    // Largest counter first. std::sort is not stable, so blocks with equal counters have no fixed
    // order among themselves.
    std::sort(items.begin(), items.end(), [field](const CIPClassEntry* a, const CIPClassEntry* b) {
        return a->value.counters[field] > b->value.counters[field];
    });
    const int32_t count = fn_i_GetTopCount(items.size(), option.m_iItemCount);
    const std::string metricName = fn_s_GetFieldText(metric->name);

    if (option.m_eType != RPTTYPE_TABLE) {
        // The type chose this branch, and the id must agree with it once there are rows to show.
        // The table branch makes the same check with its own id.
        if (count > 0 && option.m_eID != report->chartID) {
            KLOG_ERROR("");
            return false;
        }
        if (!m_pChartGenerator) return true;
        CChartGenerator& chart = *m_pChartGenerator;
        chart.mfn_v_Begin(option);
        chart.mfn_v_AddSeries(metricName);
        chart.mfn_v_SetYAxisTitle(metricName);
        chart.mfn_v_SetType(CHARTKIND_BAR);
        chart.mfn_v_SetColumnCount(count);
        for (int32_t i = 0; i < count; ++i) {
            chart.mfn_b_SetColumnName(i, fn_s_BlockLabel(items[static_cast<size_t>(i)]->key, report->octets));
            chart.mfn_b_SetValue(metricName, i,
                                 static_cast<double>(items[static_cast<size_t>(i)]->value.counters[field]));
        }
        chart.mfn_b_GenerateChart(m_sCurReportFolder, page);
        return true;
    }

    if (count > 0 && option.m_eID != report->tableID) {
        KLOG_ERROR("");
        return false;
    }
    if (!m_pGridGenerator) return true;
    CGridGenerator& grid = *m_pGridGenerator;
    // d shifts the counters by one when there is a place column: class A has Hits in column 2 and
    // Bounce Rate in column 7, class B and C have them in 3 and 8.
    const int32_t d = report->mask ? 1 : 0;
    fn_v_BeginTopGrid(grid, option);
    fn_v_AddTopGridColumn(grid, "IP", TOPCOL_TEXT);
    if (d) fn_v_AddTopGridColumn(grid, "Country/Region", TOPCOL_TEXT);
    fn_v_AddTopGridColumns(grid, kCounterColumns);
    // The two extra rows are the summaries: row count is the subtotal of the blocks shown, row
    // count + 1 the total of the whole period.
    grid.mfn_v_InitRows(count, 2);

    STopGridCounts subtotal;
    for (int32_t i = 0; i < count; ++i) {
        const CIPClassEntry& entry = *items[static_cast<size_t>(i)];
        const STopGridCounts counts = fn_x_GetBlockCounts(entry.value);
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        grid.mfn_v_SetValue(i, 1, fn_s_BlockLabel(entry.key, report->octets));
        if (d) grid.mfn_v_SetValue(i, 2, fn_s_BlockPlace(entry.key, report->mask));
        fn_v_SetCounterCells(grid, i, 2 + d, counts);
        subtotal += counts;
    }
    fn_v_SetSummaryLabel(grid, count, "Subtotal");
    fn_v_SetCounterCells(grid, count, 2 + d, subtotal);

    // The period's bounce rate is bounces / entries.
    STopGridCounts total = fn_x_GetPeriodCounts(*m_pCurReportData);
    total.bounceVisits = m_pCurReportData->totals.counters[DAYSTAT_SINGLEPAGEVISITS];
    // The rate takes bounces and other visits as two parts, so the bounces are subtracted from the
    // entries first. With 120 entries and 30 bounces, the other part is 90 and the rate 30 / (30 +
    // 90) = 25%.
    total.otherVisits = m_pCurReportData->totals.counters[DAYSTAT_PAGEVISITS] - total.bounceVisits;
    fn_v_SetSummaryLabel(grid, count + 1, "Total");
    fn_v_SetCounterCells(grid, count + 1, 2 + d, total);
    grid.mfn_b_GenerateGrid(page);
    return true;
}
