// Copyright (c) Kurmo Rivex developers.
//
// Pieces shared by the top-N table writers (map, vector and referrer
// tables, the user and attack tables): the column kinds, the row-number
// column, the period totals they divide by, shares and averages that are 0
// on a divisor of 0 or less, and the visit-based number cells (visits, page
// views, bandwidth, stay per visit, bounce rate).
//
// Thread-safety: none; used on the thread that writes the report.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <type_traits>

#include "config/ReportOption.h"
#include "report/SortedView.h"
#include "statdb/ReferrerStatData.h"
#include "statdb/UserStatData.h"
#include "statdb/WebBaseStatData.h"

class CGridGenerator;
class CReportOption;
class CWebReportData;

// How a column is laid out (width always the grid's default).
// clang-format off
enum ETopGridColKind : int32_t {
    TOPCOL_ITEM,   // "left", cells may wrap, heading on one line
    TOPCOL_COUNT,  // grid default (right), nothing wraps
    TOPCOL_RATIO,  // "right", cells on one line, heading may wrap
    TOPCOL_TEXT,   // "left", nothing wraps
};
// clang-format on

struct STopGridColumn {
    const char* heading;  // English; the grid translates it
    ETopGridColKind kind;
};

// Counters of one row (an item, a sum or a total). The visit fields are 0
// for records without them.
struct STopGridCounts {
    int64_t hits = 0;
    int64_t visits = 0;
    int64_t pageviews = 0;
    int64_t bandwidth = 0;
    int64_t bounceVisits = 0;
    int64_t otherVisits = 0;
    int64_t stayLength = 0;  // seconds

    STopGridCounts& operator+=(const STopGridCounts& other);
};

// The counters of a record; the visit fields of referrer-type records,
// the stay of user records.
template <class T>
STopGridCounts fn_x_GetRecordCounts(const T& record) {
    STopGridCounts counts;
    counts.hits = record.counters[SORTFIELD_HITS];
    counts.visits = record.counters[SORTFIELD_VISITS];
    counts.pageviews = record.counters[SORTFIELD_PAGEVIEWS];
    counts.bandwidth = record.counters[SORTFIELD_BANDWIDTH];
    if constexpr (std::is_base_of_v<CReferrerStatData, T>) {
        counts.bounceVisits = record.singlePageVisits;
        counts.otherVisits = record.multiPageVisits;
    }
    if constexpr (std::is_base_of_v<CReferrerStatData, T> || std::is_base_of_v<CUserStatData, T>)
        counts.stayLength = record.stayLength;
    return counts;
}

// One listed entry of a map (its key, the empty text when absent) or
// element of a vector (its index), with its counters.
struct STopGridItem {
    std::string key;
    int32_t id = 0;
    STopGridCounts counts;
};

// The rows to show: the smaller of listed and itemCount; a negative item
// count counts as 0.
int32_t fn_i_GetTopCount(size_t listed, int32_t itemCount);

// The leading entries of map in the order of option's sort field: as many
// as option's item count and limit allow.
template <class T>
kvector<STopGridItem> fn_x_GetTopGridItems(kfixed_stringmap<T>& map, const CReportOption& option,
                                           int32_t limit = std::numeric_limits<int32_t>::max()) {
    CStatEntryArray<T> list;
    fn_v_GetSortedItemArrayBySortField(map, option.m_eSortFieldType, list, option.m_iItemCount);
    const int32_t count = std::min(fn_i_GetTopCount(list.size(), option.m_iItemCount), std::max(limit, 0));
    kvector<STopGridItem> shown(static_cast<size_t>(count));
    for (size_t i = 0; i < shown.size(); ++i) {
        shown[i].key = std::string(list[i]->key.mfn_s_View());
        shown[i].counts = fn_x_GetRecordCounts(list[i]->value);
    }
    return shown;
}
// The same for the elements of a vector.
template <class T>
kvector<STopGridItem> fn_x_GetTopGridItems(const kvector<T>& records, const CReportOption& option) {
    kvector<int32_t> ids;
    fn_v_GetSortedVectorItemArrayBySortField(records, option.m_eSortFieldType, ids);
    kvector<STopGridItem> shown(static_cast<size_t>(fn_i_GetTopCount(ids.size(), option.m_iItemCount)));
    for (size_t i = 0; i < shown.size(); ++i) {
        shown[i].id = ids[i];
        shown[i].counts = fn_x_GetRecordCounts(records[static_cast<size_t>(ids[i])]);
    }
    return shown;
}

// The period's own totals (bandwidth: bytes sent + received).
STopGridCounts fn_x_GetPeriodCounts(const CWebReportData& data);
// The totals group starting at first (EDayStatCounter); the visit fields
// only when referrer is set (a referrer group).
STopGridCounts fn_x_GetGroupCounts(const CWebReportData& data, int32_t first, bool referrer);

// Resets the grid for option and adds the row-number column.
void fn_v_BeginTopGrid(CGridGenerator& grid, CReportOption& option);
void fn_v_AddTopGridColumn(CGridGenerator& grid, const char* heading, ETopGridColKind kind);
void fn_v_AddTopGridColumns(CGridGenerator& grid, std::span<const STopGridColumn> columns);

// value / total; 0 when value or total is 0 or less.
double fn_d_GetShare(int64_t value, int64_t total);
// bounces / (bounces + others); 0 when bounces or the sum is 0 or less.
double fn_d_GetBounceRate(int64_t bounces, int64_t others);
// The duration of stay / visits whole seconds; of 0 when visits is 0 or less.
std::string fn_s_GetStayPerVisit(int64_t stay, int64_t visits);
// value / visits with the locale's decimals; 0 when visits is 0 or less.
std::string fn_s_GetPerVisit(int64_t value, int64_t visits);
// The UTF-8 name of a country or region id in the data root's region-name
// table; "" when the table has no such id.
std::string fn_s_GetRegionName(int32_t id);
// The language text of section "Field".
std::string fn_s_GetFieldText(const char* english);
// The label cells of a summary row: column 0 empty, column 1 the language
// text of label.
void fn_v_SetSummaryLabel(CGridGenerator& grid, int32_t row, const char* label);

// Columns from `first` on: v; v / total.visits; p; p / total.pageviews; b;
// b / total.bandwidth; stay per visit; bounce rate. The referring sites and
// URLs and the search engines.
void fn_v_SetVisitShareCells(CGridGenerator& grid, int32_t row, int32_t first, const STopGridCounts& counts,
                             const STopGridCounts& total);
