// Copyright (c) Kurmo Rivex developers.
//
// The top-N table of a string-keyed statistics map (directories, browsers,
// domains, errors, status codes, tracked files ...): one row per listed
// item, a Subtotal and a Total row, written through the generator's grid.
// The layout of each report id is a row of the table in
// MapTopGridSection.cpp. No chart, no page or section piece.
//
// Thread-safety: none; runs on the thread that writes the report.
#pragma once

#include <type_traits>

#include "config/ReportOption.h"
#include "foundation/EventLog.h"
#include "foundation/KFixedStringMap.h"
#include "report/ReportGenerator.h"
#include "report/TopGridCommon.h"
#include "statdb/NestedStatData.h"

class CKFile;

// Writes option's table of items into page. True in every case, also when
// nothing was written (no listed item: "zero items" error line). Exceptions
// of the grid or the formatting pass through.
// REQUIRES: generator has a grid generator and a current period.
template <class T>
bool fn_b_GenerateMapItemTopGridReport(CReportOption& option, CKFile& page, kfixed_stringmap<T>& items,
                                       CReportGenerator* generator);

// ---- Implementation

// "trackfilelimit" for the tracked-file table (136), no limit for others.
int32_t fn_i_GetMapTopGridLimit(const CReportOption& option);
// Writes the table of the listed items (in order) for option's report id.
// True in every case; "zero items" and nothing written without items.
bool fn_b_WriteMapTopGrid(CReportOption& option, CKFile& page, const kvector<STopGridItem>& items,
                          CReportGenerator* generator);

template <class T>
bool fn_b_GenerateMapItemTopGridReport(CReportOption& option, CKFile& page, kfixed_stringmap<T>& items,
                                       CReportGenerator* generator) {
    // The error and tracked-file tables share the charts' metric rule: an
    // unknown sort field is reported before it falls back to visits.
    if constexpr (std::is_same_v<T, CErrorStatData> || std::is_same_v<T, CTrackedFilesStatData>) {
        if (option.m_eSortFieldType < SORTFIELD_HITS || option.m_eSortFieldType > SORTFIELD_PAGEVIEWS)
            KLOG_ERROR("");
    }
    return fn_b_WriteMapTopGrid(option, page, fn_x_GetTopGridItems(items, option, fn_i_GetMapTopGridLimit(option)),
                                generator);
}
