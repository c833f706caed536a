// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the advertising reports: views and clicks of the
// project's advertisements in a period, as a table or as a chart.
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"
#include "report/SortedView.h"
#include "report/TopChartSection.h"
#include "report/TopGridCommon.h"
#include "statdb/WebReportData.h"

namespace {

// Orders on the period's advertisement records: most views (or clicks) first.
struct CByViews {
    // Strict greater-than puts the larger count first and answers false for two equal counts,
    // which a sort predicate has to do.
    bool operator()(const CAdvertisingStatData* a, const CAdvertisingStatData* b) const {
        return a->views.mfn_i64_Hits() > b->views.mfn_i64_Hits();
    }
};
struct CByClicks {
    bool operator()(const CAdvertisingStatData* a, const CAdvertisingStatData* b) const {
        return a->clicks.mfn_i64_Hits() > b->clicks.mfn_i64_Hits();
    }
};

// The indexes of every advertisement by the sort field; false for a field
// that orders no advertisement.
bool fn_b_SortAdverts(const kvector<CAdvertisingStatData>& adverts, ERptSortFieldType field, kvector<int32_t>& out) {
    // The numbers written to out are positions in adverts. The report methods use the same number
    // a second time, as the position of the advertisement's definition in the project, so both
    // arrays must keep the same order. The field decides the ranking alone; which figures are
    // shown depends on the report ID.
    if (field == SORTFIELD_ADVERTVIEW)
        fn_v_GetSortedIndexArray(adverts, out, CByViews(), true);
    else if (field == SORTFIELD_ADVERTCLICK)
        fn_v_GetSortedIndexArray(adverts, out, CByClicks(), true);
    else
        return false;
    return true;
}

// The counts of a table row: one advertisement, the listed ones or all.
struct CAdvertCounts {
    int64_t views = 0;
    int64_t viewVisits = 0;
    int64_t clicks = 0;
    int64_t clickVisits = 0;

    // Adds one record to the sums. The grid report uses it in three ways: once on a fresh object
    // for the cells of a single row, repeatedly for the subtotal of the listed rows, and over all
    // records for the total.
    void mfn_v_Add(const CAdvertisingStatData& record) {
        views += record.views.mfn_i64_Hits();
        viewVisits += record.views.counters[SORTFIELD_VISITS];
        clicks += record.clicks.mfn_i64_Hits();
        clickVisits += record.clicks.counters[SORTFIELD_VISITS];
    }
};

// clang-format off
struct CAdvertTable {
    int32_t id;
    // The headings fill columns 1 to 4, so their order must match the cells that
    // fn_v_SetCountCells writes for the same report ID.
    const char* headings[4];  // after the row number
};
constexpr CAdvertTable kAdvertTables[] = {
    {RPTID_ADVERTISINGVIEWSANDCLICKS, {"Advertising", "Views",  "Clicks",                       "Click Rate"}},
    {RPTID_ADVERTISINGVIEWS_TABLE,    {"Advertising", "Views",  "% of&nbsp;<br />&nbsp;Total Views",  "Visits"}},
    {RPTID_ADVERTISINGCLICKS_TABLE,   {"Advertising", "Clicks", "% of&nbsp;<br />&nbsp;Total Clicks", "Visits"}},
};
// clang-format on

// A ratio cell: "N/A" when the divisor is below 1.
void fn_v_SetRatio(CGridGenerator& grid, int32_t row, int32_t column, int64_t value, int64_t divisor) {
    // The value is passed on as a fraction: 3 clicks on 12 views give 0.25. Both operands are
    // converted before dividing, because an integer division would give 0 here. The test also
    // keeps a divisor of 0 away from the division.
    if (divisor < 1)
        grid.mfn_v_SetValue(row, column, "N/A");
    else
        grid.mfn_v_SetPercentValue(row, column, static_cast<double>(value) / static_cast<double>(divisor));
}

// Cells 2 to 4 of a row; total: the counts over every advertisement.
void fn_v_SetCountCells(CGridGenerator& grid, int32_t id, int32_t row, const CAdvertCounts& counts,
                        const CAdvertCounts& total) {
    // The combined table divides the row's own clicks by its own views and does not use total. The
    // two others divide by the sum over all advertisements, so in the Total row their ratio is 1,
    // or N/A when that sum is 0.
    if (id == RPTID_ADVERTISINGVIEWSANDCLICKS) {
        grid.mfn_v_SetIntValue(row, 2, counts.views);
        grid.mfn_v_SetIntValue(row, 3, counts.clicks);
        fn_v_SetRatio(grid, row, 4, counts.clicks, counts.views);
    } else if (id == RPTID_ADVERTISINGVIEWS_TABLE) {
        grid.mfn_v_SetIntValue(row, 2, counts.views);
        fn_v_SetRatio(grid, row, 3, counts.views, total.views);
        grid.mfn_v_SetIntValue(row, 4, counts.viewVisits);
    } else {
        // This branch takes any remaining ID. The caller has already matched the ID against
        // kAdvertTables, which leaves only the clicks table.
        grid.mfn_v_SetIntValue(row, 2, counts.clicks);
        fn_v_SetRatio(grid, row, 3, counts.clicks, total.clicks);
        grid.mfn_v_SetIntValue(row, 4, counts.clickVisits);
    }
}

}  // namespace

bool CReportGenerator::mfn_b_GenerateAdvertTopGridReport(CReportOption& option, CKFile& page) {
    const CAdvertTable* table = nullptr;
    // The table is chosen before the data is looked at, so an unknown ID returns false even when
    // there is no period data, while missing data or a missing grid generator returns true and
    // writes nothing.
    for (const CAdvertTable& candidate : kAdvertTables)
        if (candidate.id == option.m_eID) table = &candidate;
    if (!table) {
        KLOG_ERROR("");
        return false;
    }
    if (!m_pCurReportData || !m_pGridGenerator) return true;
    const kvector<CAdvertisingStatData>& adverts = m_pCurReportData->advertisings;
    kvector<int32_t> order;
    // Sorting also validates the field: one other than advertisement views or clicks ends the
    // report before the grid is started.
    if (!fn_b_SortAdverts(adverts, option.m_eSortFieldType, order)) {
        KLOG_ERROR("");
        return false;
    }
    CAdvertCounts total;
    // The total runs over all records and not just the listed ones, since it is both the divisor
    // of the share column and the content of the last row. It must be complete before the first
    // row is written.
    for (const CAdvertisingStatData& record : adverts) total.mfn_v_Add(record);
    const int32_t count = fn_i_GetTopCount(order.size(), option.m_iItemCount);
    // Leaving here keeps the grid untouched, so an empty list produces neither headings nor
    // summary rows, and still counts as success.
    if (count == 0) {
        KLOG_ERROR("");
        return true;
    }

    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    fn_v_AddTopGridColumn(grid, table->headings[0], TOPCOL_ITEM);
    fn_v_AddTopGridColumn(grid, table->headings[1], TOPCOL_COUNT);
    // The last two columns trade kinds. In the combined table column 3 is a count and column 4 the
    // ratio; in the other two the share comes first and the visits follow.
    fn_v_AddTopGridColumn(grid, table->headings[2],
                          option.m_eID == RPTID_ADVERTISINGVIEWSANDCLICKS ? TOPCOL_COUNT : TOPCOL_RATIO);
    fn_v_AddTopGridColumn(grid, table->headings[3],
                          option.m_eID == RPTID_ADVERTISINGVIEWSANDCLICKS ? TOPCOL_RATIO : TOPCOL_COUNT);
    // The 2 stands for the Subtotal and Total rows, written below at count and count + 1.
    grid.mfn_v_InitRows(count, 2);

    const kvector<CAdvertisingDefinition>& definitions = m_rProject.m_vAdvertising;
    CAdvertCounts subtotal;
    for (int32_t i = 0; i < count; ++i) {
        // order holds positions sorted by rank, so i is the rank and index the place of the
        // advertisement in both adverts and definitions.
        const size_t index = static_cast<size_t>(order[static_cast<size_t>(i)]);
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        CAdvertCounts counts;
        counts.mfn_v_Add(adverts[index]);
        // The subtotal is taken before the definition is checked, so a record with no matching
        // definition still counts in it, while its row shows only the row number.
        subtotal.mfn_v_Add(adverts[index]);
        if (index >= definitions.size()) {
            KLOG_ERROR("");
            continue;
        }
        // The name is converted to UTF-8 first and then escaped, because it goes into the cell as
        // HTML.
        grid.mfn_v_SetValue(i, 1, fn_s_EscapeHtml(CCharsetUtil::mfn_s_AnsiToUTF8(definitions[index].m_sName)));
        fn_v_SetCountCells(grid, option.m_eID, i, counts, total);
    }
    fn_v_SetSummaryLabel(grid, count, "Subtotal");
    // With 40 and 20 views listed out of 100, the subtotal row of the views table shows 60 and a
    // ratio of 0.6.
    fn_v_SetCountCells(grid, option.m_eID, count, subtotal, total);
    fn_v_SetSummaryLabel(grid, count + 1, "Total");
    fn_v_SetCountCells(grid, option.m_eID, count + 1, total, total);
    grid.mfn_b_GenerateGrid(page);
    return true;
}

bool CReportGenerator::mfn_b_GenerateAdvertTopCharteport(CReportOption& option, CKFile& page) {
    const ERptSortFieldType field = option.m_eSortFieldType;
    // Only these two fields pass, which is why the later choices between views and clicks need no
    // third case.
    if (field != SORTFIELD_ADVERTVIEW && field != SORTFIELD_ADVERTCLICK) {
        KLOG_ERROR("");
        return false;
    }
    if (!m_pCurReportData || !m_pChartGenerator) return true;
    CChartGenerator& chart = *m_pChartGenerator;
    chart.mfn_v_Begin(option);
    // The text serves as the series name, the axis title and the key for setting values, so the
    // same string must be used throughout.
    const std::string series = fn_s_GetFieldText(field == SORTFIELD_ADVERTVIEW ? "Views" : "Clicks");
    chart.mfn_v_AddSeries(series);
    chart.mfn_v_SetYAxisTitle(series);
    chart.mfn_v_SetType(fn_i_GetChartTypeByReportType(option.m_eType));

    const kvector<CAdvertisingStatData>& adverts = m_pCurReportData->advertisings;
    kvector<int32_t> order;
    // The result can be ignored, as the field was checked above and is one that fn_b_SortAdverts
    // accepts.
    fn_b_SortAdverts(adverts, field, order);
    const int32_t count = fn_i_GetTopCount(order.size(), option.m_iItemCount);
    chart.mfn_v_SetColumnCount(count);
    const kvector<CAdvertisingDefinition>& definitions = m_rProject.m_vAdvertising;
    for (int32_t i = 0; i < count; ++i) {
        // An ID other than the two bar charts leaves before mfn_b_GenerateChart, so nothing is
        // drawn although the chart was already begun.
        if (option.m_eID != RPTID_ADVERTISINGVIEWS_BAR && option.m_eID != RPTID_ADVERTISINGCLICKS_BAR) {
            KLOG_ERROR("");
            return false;
        }
        const size_t index = static_cast<size_t>(order[static_cast<size_t>(i)]);
        if (index >= definitions.size()) {
            KLOG_ERROR("");
            // Skipping leaves column i without a name or value; later advertisements keep their
            // own rank position and do not move up.
            continue;
        }
        const CAdvertisingStatData& record = adverts[index];
        chart.mfn_b_SetColumnName(i, CCharsetUtil::mfn_s_AnsiToUTF8(definitions[index].m_sName));
        const int64_t value =
            field == SORTFIELD_ADVERTVIEW ? record.views.mfn_i64_Hits() : record.clicks.mfn_i64_Hits();
        chart.mfn_b_SetValue(series, i, static_cast<double>(value));
    }
    chart.mfn_b_GenerateChart(m_sCurReportFolder, page);
    return true;
}
