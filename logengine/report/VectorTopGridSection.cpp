// Copyright (c) Kurmo Rivex developers.
#include "report/VectorTopGridSection.h"

#include "config/LogDataManager.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "report/GridGenerator.h"
#include "statdb/ExDayStatData.h"
#include "statdb/WebReportData.h"

namespace {

// Writes the top tables for file types, countries and search engines with one shared routine,
// steered by small tables of descriptors. Each public function passes the descriptors it accepts;
// the routine finds the one matching the option's id, then takes headings, name lookup, cell
// writer and Total source from it. For each listed element it writes the rank, the name and the
// figures, adding the counts to a Subtotal on the way. Shares are measured against the whole
// period, not against the listed elements. The grid turns into page output only at the end, so
// rows must be filled before that call.
constexpr int32_t kCountryReport = 55;
constexpr int32_t kFileTypeReport = 93;
constexpr int32_t kSearchEngineReport = 106;

// clang-format off
constexpr STopGridColumn kFileTypeColumns[] = {
    {"File Type", TOPCOL_ITEM}, {"Hits", TOPCOL_COUNT}, {"% of Total &nbsp;Hits", TOPCOL_RATIO},
    {"Bandwidth", TOPCOL_COUNT}, {"% of Total &nbsp;Bandwidth", TOPCOL_RATIO},
};
// Entry i describes grid column i + 1, because column 0 holds the rank. "Hits" at index 1 is
// therefore column 2, and "Bounce Rate" at index 9 is column 10; a heading moved here needs the
// matching column number moved in fn_v_SetCountryCells.
constexpr STopGridColumn kCountryColumns[] = {
    {"Country/Region", TOPCOL_ITEM}, {"Hits", TOPCOL_COUNT}, {"% of Total &nbsp;Hits", TOPCOL_RATIO},
    {"Visits", TOPCOL_COUNT}, {"% of Total &nbsp;Visits", TOPCOL_RATIO}, {"Bandwidth", TOPCOL_COUNT},
    {"% of Total &nbsp;Bandwidth", TOPCOL_RATIO}, {"Pageview&nbsp; per Visit", TOPCOL_RATIO},
    {"Stay Length per Visit", TOPCOL_RATIO}, {"Bounce Rate", TOPCOL_RATIO},
};
constexpr STopGridColumn kSearchEngineColumns[] = {
    {"Search Engine", TOPCOL_ITEM}, {"Visits", TOPCOL_COUNT}, {"% of Total &nbsp;Visits", TOPCOL_RATIO},
    {"PageViews", TOPCOL_RATIO}, {"% of Total &nbsp;Pageviews", TOPCOL_RATIO}, {"Bandwidth", TOPCOL_COUNT},
    {"% of Total &nbsp;Bandwidth", TOPCOL_RATIO}, {"Stay Length per Visit", TOPCOL_RATIO},
    {"Bounce Rate", TOPCOL_RATIO},
};
// clang-format on

// Columns 2 and on of the file-type table.
void fn_v_SetFileTypeCells(CGridGenerator& grid, int32_t row, const STopGridCounts& counts,
                           const STopGridCounts& period, bool /*whole*/) {
    // Columns 0 and 1, rank and name, are filled by fn_v_WriteVectorTopGrid's row loop or by the
    // summary label, so the cell writers start at 2.
    grid.mfn_v_SetIntValue(row, 2, counts.hits);
    grid.mfn_v_SetPercentValue(row, 3, fn_d_GetShare(counts.hits, period.hits));
    grid.mfn_v_SetSizeValue(row, 4, counts.bandwidth);
    grid.mfn_v_SetPercentValue(row, 5, fn_d_GetShare(counts.bandwidth, period.bandwidth));
}

// Columns 2 and on of the country table; the Total row (whole) shows its
// three shares as 100%.
void fn_v_SetCountryCells(CGridGenerator& grid, int32_t row, const STopGridCounts& counts,
                          const STopGridCounts& period, bool whole) {
    grid.mfn_v_SetIntValue(row, 2, counts.hits);
    // On the Total row the share is fixed instead of computed, so it reads 100% even for a period
    // with no hits.
    grid.mfn_v_SetPercentValue(row, 3, whole ? 1.0 : fn_d_GetShare(counts.hits, period.hits));
    grid.mfn_v_SetIntValue(row, 4, counts.visits);
    grid.mfn_v_SetPercentValue(row, 5, whole ? 1.0 : fn_d_GetShare(counts.visits, period.visits));
    grid.mfn_v_SetSizeValue(row, 6, counts.bandwidth);
    grid.mfn_v_SetPercentValue(row, 7, whole ? 1.0 : fn_d_GetShare(counts.bandwidth, period.bandwidth));
    grid.mfn_v_SetValue(row, 8, fn_s_GetPerVisit(counts.pageviews, counts.visits));
    grid.mfn_v_SetValue(row, 9, fn_s_GetStayPerVisit(counts.stayLength, counts.visits));
    grid.mfn_v_SetPercentValue(row, 10, fn_d_GetBounceRate(counts.bounceVisits, counts.otherVisits));
}

// The Total row gets no special treatment here: its shares are worked out against the period like
// those of a listed engine.
void fn_v_SetSearchEngineCells(CGridGenerator& grid, int32_t row, const STopGridCounts& counts,
                               const STopGridCounts& period, bool /*whole*/) {
    fn_v_SetVisitShareCells(grid, row, 2, counts, period);
}

// Names of listed elements as HTML text; false when the id has none. The
// file-type and search-engine names are the user's options.
bool fn_b_GetFileTypeName(int32_t id, std::string& name) {
    const CFileTypeList& types = fn_p_GetLogDataManager()->m_xOption.m_vFileType;
    // File-type ids count from 1. With five types, id 3 reads element 2, while ids 0 and 6 get the
    // "Unknown File Type" text, so this lookup never fails.
    if (id >= 1 && static_cast<size_t>(id) <= types.size())
        name = fn_s_EscapeHtml(CCharsetUtil::mfn_s_AnsiToUTF8(types[static_cast<size_t>(id) - 1].m_sName));
    else
        name = fn_s_GetFieldText("Unknown File Type");
    return true;
}

bool fn_b_GetCountryName(int32_t id, std::string& name) {
    // Region ids count from 0, so kRegionCount itself is already out of range.
    if (id < 0 || id >= kRegionCount) return false;
    name = fn_s_GetRegionName(id);
    return true;
}

bool fn_b_GetSearchEngineName(int32_t id, std::string& name) {
    const CSearchEngineList& engines = fn_p_GetLogDataManager()->m_xOption.m_vSearchEngine;
    // Unlike file types, search engines count from 0: with five engines, id 4 is the last one, and
    // id 5 makes the caller leave the name and figures of its row unset.
    if (id < 0 || static_cast<size_t>(id) >= engines.size()) return false;
    name = fn_s_EscapeHtml(CCharsetUtil::mfn_s_AnsiToUTF8(engines[static_cast<size_t>(id)].m_sName));
    return true;
}

// The Total rows.
STopGridCounts fn_x_GetFileTypeTotal(const CWebReportData& data) {
    return fn_x_GetGroupCounts(data, DAYSTAT_FILETYPES, false);
}

STopGridCounts fn_x_GetCountryTotal(const CWebReportData& data) {
    // The period's bounce rate is its bounces over its entries.
    STopGridCounts total = fn_x_GetPeriodCounts(data);
    total.bounceVisits = data.totals.counters[DAYSTAT_SINGLEPAGEVISITS];
    // Bounces are taken out of the page visits so that the two parts do not overlap: 200 page
    // visits with 80 of a single page give 80 bounces and 120 others.
    total.otherVisits = data.totals.counters[DAYSTAT_PAGEVISITS] - total.bounceVisits;
    return total;
}

STopGridCounts fn_x_GetSearchEngineTotal(const CWebReportData& data) {
    return fn_x_GetGroupCounts(data, DAYSTAT_SEARCHENGINES, true);
}

// What sets one report apart from another. The columns and setCells of an entry must agree on the
// column order, and getName returning false means the id has no name.
struct SVectorGridReport {
    int32_t id;
    std::span<const STopGridColumn> columns;
    bool (*getName)(int32_t id, std::string& name);
    void (*setCells)(CGridGenerator& grid, int32_t row, const STopGridCounts& counts, const STopGridCounts& period,
                     bool whole);
    STopGridCounts (*getTotal)(const CWebReportData& data);
};

// clang-format off
constexpr SVectorGridReport kFileTypeReports[] = {
    {kFileTypeReport,     kFileTypeColumns,     fn_b_GetFileTypeName,     fn_v_SetFileTypeCells,     fn_x_GetFileTypeTotal},
};
constexpr SVectorGridReport kReferrerReports[] = {
    {kCountryReport,      kCountryColumns,      fn_b_GetCountryName,      fn_v_SetCountryCells,      fn_x_GetCountryTotal},
    {kSearchEngineReport, kSearchEngineColumns, fn_b_GetSearchEngineName, fn_v_SetSearchEngineCells, fn_x_GetSearchEngineTotal},
};
// clang-format on

// The table of option's report among reports; false (error line, nothing
// written) when the id is not among them and an element is listed.
bool fn_b_WriteVectorTopGrid(CReportOption& option, CKFile& page, const kvector<STopGridItem>& items,
                             CReportGenerator* generator, std::span<const SVectorGridReport> reports) {
    CGridGenerator& grid = *generator->mfn_p_GetGridGenerator();
    const CWebReportData& data = *generator->m_pCurReportData;
    const SVectorGridReport* report = nullptr;
    // Ids are distinct within each table, so at most one entry matches; report stays null for an
    // id the calling function does not serve.
    for (const SVectorGridReport& candidate : reports)
        if (candidate.id == option.m_eID) report = &candidate;

    fn_v_BeginTopGrid(grid, option);
    if (report) fn_v_AddTopGridColumns(grid, report->columns);
    // With an empty list an unknown id goes on: the row loop, which uses report unchecked, never
    // runs, and the summary cells test it again.
    if (!report && !items.empty()) {
        KLOG_ERROR("");
        return false;
    }
    const int32_t count = static_cast<int32_t>(items.size());
    // Rows 0 to count - 1 hold the elements, row count the Subtotal and row count + 1 the Total.
    // Ten elements use rows 0 to 9, then 10 and 11.
    grid.mfn_v_InitRows(count, 2);
    const STopGridCounts period = fn_x_GetPeriodCounts(data);
    STopGridCounts subtotal;
    for (int32_t i = 0; i < count; ++i) {
        const STopGridItem& item = items[i];
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        // Added before the name lookup, so an element without a name still counts in the Subtotal
        // although its row shows only the rank.
        subtotal += item.counts;
        std::string name;
        if (!report->getName(item.id, name)) {
            KLOG_ERROR("");
            continue;
        }
        grid.mfn_v_SetValue(i, 1, name);
        report->setCells(grid, i, item.counts, period, false);
    }
    fn_v_SetSummaryLabel(grid, count, "Subtotal");
    fn_v_SetSummaryLabel(grid, count + 1, "Total");
    if (report) {
        report->setCells(grid, count, subtotal, period, false);
        // The Total comes from the period's data, not from the rows above, so it also covers
        // elements that did not make the list.
        report->setCells(grid, count + 1, report->getTotal(data), period, true);
    }
    grid.mfn_b_GenerateGrid(page);
    return true;
}

}  // namespace

bool fn_b_WriteFileTypeTopGrid(CReportOption& option, CKFile& page, const kvector<STopGridItem>& items,
                               CReportGenerator* generator) {
    return fn_b_WriteVectorTopGrid(option, page, items, generator, kFileTypeReports);
}

// Serves two reports; the option's id picks between countries and search engines.
bool fn_b_WriteReferrerVectorTopGrid(CReportOption& option, CKFile& page, const kvector<STopGridItem>& items,
                                     CReportGenerator* generator) {
    return fn_b_WriteVectorTopGrid(option, page, items, generator, kReferrerReports);
}
