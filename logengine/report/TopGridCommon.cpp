// Copyright (c) Kurmo Rivex developers.
#include "report/TopGridCommon.h"

#include "config/LogDataManager.h"
#include "foundation/CharsetUtil.h"
#include "foundation/LanguageManager.h"
#include "foundation/NumberFormat.h"
#include "report/GridGenerator.h"
#include "statdb/WebReportData.h"

// Supplies the numbers, texts and column layouts from which top-N tables are built. Counters of a
// period or of one totals group are gathered into STopGridCounts, which can be summed field by
// field and then serve as row values or as divisors. The share and average helpers turn them into
// ratios and texts, guarding against divisors of 0 or less. A table is started with
// fn_v_BeginTopGrid, since it resets the grid, and its columns are added next; the cell writers
// then address those columns by number.
STopGridCounts& STopGridCounts::operator+=(const STopGridCounts& other) {
    hits += other.hits;
    visits += other.visits;
    pageviews += other.pageviews;
    bandwidth += other.bandwidth;
    bounceVisits += other.bounceVisits;
    otherVisits += other.otherVisits;
    stayLength += other.stayLength;
    return *this;
}

// The bounce and other visits stay 0 here, so a bounce rate computed from these counts is 0.
STopGridCounts fn_x_GetPeriodCounts(const CWebReportData& data) {
    const int64_t* c = data.totals.counters;
    STopGridCounts counts;
    counts.hits = c[DAYSTAT_HITS];
    counts.visits = c[DAYSTAT_VISITS];
    counts.pageviews = c[DAYSTAT_PAGEHITS];
    counts.bandwidth = c[DAYSTAT_BYTESSENT] + c[DAYSTAT_BYTESRECEIVED];
    counts.stayLength = c[DAYSTAT_VISITDURATION];
    return counts;
}

STopGridCounts fn_x_GetGroupCounts(const CWebReportData& data, int32_t first, bool referrer) {
    STopGridCounts counts;
    // first is read through two views of the totals: this one adds the visit fields, the one below
    // fills the four basic counters for both kinds of group.
    if (referrer) {
        const CExSumData sum = data.totals.mfn_x_GetExGroup(first);
        counts.bounceVisits = sum.singlePageVisits;
        counts.otherVisits = sum.multiPageVisits;
        counts.stayLength = sum.stayLength;
    }
    const CBaseSumData sum = data.totals.mfn_x_GetGroup(first);
    counts.hits = sum.hits;
    counts.visits = sum.visits;
    counts.pageviews = sum.pageviews;
    counts.bandwidth = sum.bandwidth;
    return counts;
}

void fn_v_BeginTopGrid(CGridGenerator& grid, CReportOption& option) {
    grid.mfn_v_Reset(option);
    // Takes column 0, so the columns a caller adds afterwards count from 1.
    grid.mfn_v_AddColumn("", "", "", true, true);
}

void fn_v_AddTopGridColumn(CGridGenerator& grid, const char* heading, ETopGridColKind kind) {
    // Of the two flags, the first keeps the cells on one line and the second the heading.
    switch (kind) {
        case TOPCOL_ITEM: grid.mfn_v_AddColumn(heading, "", "left", false, true); break;
        case TOPCOL_COUNT: grid.mfn_v_AddColumn(heading, "", "", true, true); break;
        case TOPCOL_RATIO: grid.mfn_v_AddColumn(heading, "", "right", true, false); break;
        case TOPCOL_TEXT: grid.mfn_v_AddColumn(heading, "", "left", true, true); break;
    }
}

void fn_v_AddTopGridColumns(CGridGenerator& grid, std::span<const STopGridColumn> columns) {
    for (const STopGridColumn& column : columns) fn_v_AddTopGridColumn(grid, column.heading, column.kind);
}

int32_t fn_i_GetTopCount(size_t listed, int32_t itemCount) {
    if (itemCount <= 0) return 0;
    // itemCount is known to be positive here, so the cast to unsigned is exact, and listed is
    // narrowed only when it is the smaller value: 3 listed with a count of 10 gives 3.
    return listed < static_cast<size_t>(itemCount) ? static_cast<int32_t>(listed) : itemCount;
}

double fn_d_GetShare(int64_t value, int64_t total) {
    // The result is a fraction, not a percentage: 25 of 200 gives 0.125.
    if (value <= 0 || total <= 0) return 0.0;
    return static_cast<double>(value) / static_cast<double>(total);
}

// For example, 30 bounces and 90 others give 30 / 120 = 0.25.
double fn_d_GetBounceRate(int64_t bounces, int64_t others) { return fn_d_GetShare(bounces, bounces + others); }

std::string fn_s_GetStayPerVisit(int64_t stay, int64_t visits) {
    // Integer division drops the remainder: 100 seconds over 3 visits are formatted as 33.
    return fn_s_FormatDuration(visits > 0 ? stay / visits : 0);
}

std::string fn_s_GetPerVisit(int64_t value, int64_t visits) {
    return fn_s_FormatDouble(visits > 0 ? static_cast<double>(value) / static_cast<double>(visits) : 0.0, -1);
}

std::string fn_s_GetRegionName(int32_t id) {
    const auto& names = fn_p_GetLogDataManager()->m_mapCountryName;
    const auto found = names.find(id);
    return found == names.end() ? std::string() : CCharsetUtil::mfn_s_AnsiToUTF8(found->second);
}

std::string fn_s_GetFieldText(const char* english) {
    return fn_p_GetLanguageManager()->mfn_s_GetString("Field", english);
}

void fn_v_SetSummaryLabel(CGridGenerator& grid, int32_t row, const char* label) {
    // Column 0 holds row numbers, which a summary row does not have.
    grid.mfn_v_SetValue(row, 0, "");
    grid.mfn_v_SetValue(row, 1, fn_s_GetFieldText(label));
}

// Fills eight columns, first to first + 7, so the caller's headings must follow this order. The
// shares divide by total, while stay and bounce rate use the row's own counts: 50 of 200 visits
// gives a share of 0.25 whatever the bounces are.
void fn_v_SetVisitShareCells(CGridGenerator& grid, int32_t row, int32_t first, const STopGridCounts& counts,
                             const STopGridCounts& total) {
    grid.mfn_v_SetIntValue(row, first, counts.visits);
    grid.mfn_v_SetPercentValue(row, first + 1, fn_d_GetShare(counts.visits, total.visits));
    grid.mfn_v_SetIntValue(row, first + 2, counts.pageviews);
    grid.mfn_v_SetPercentValue(row, first + 3, fn_d_GetShare(counts.pageviews, total.pageviews));
    grid.mfn_v_SetSizeValue(row, first + 4, counts.bandwidth);
    grid.mfn_v_SetPercentValue(row, first + 5, fn_d_GetShare(counts.bandwidth, total.bandwidth));
    grid.mfn_v_SetValue(row, first + 6, fn_s_GetStayPerVisit(counts.stayLength, counts.visits));
    grid.mfn_v_SetPercentValue(row, first + 7, fn_d_GetBounceRate(counts.bounceVisits, counts.otherVisits));
}
