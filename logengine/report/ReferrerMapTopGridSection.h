// Copyright (c) Kurmo Rivex developers.
//
// The top-N table of the visit-based referrer maps: referring sites and
// URLs (102, 103: with a No Referrer row) and search phrases (110). Rows
// count visits, page views, bandwidth, stay per visit and bounce rate.
//
// Thread-safety: none; runs on the thread that writes the report.
#pragma once

#include "config/ReportOption.h"
#include "foundation/KFixedStringMap.h"
#include "report/ReportGenerator.h"
#include "report/TopGridCommon.h"

class CKFile;

// Writes option's table of items into page. True in every case, also when
// nothing was written (no listed item: "zero items" error line).
// REQUIRES: generator has a grid generator and a current period.
template <class T>
bool fn_b_GenerateReferrerMapItemTopGridReport(CReportOption& option, CKFile& page, kfixed_stringmap<T>& items,
                                               CReportGenerator* generator);

// ---- Implementation

// Writes the table of the listed items (in order); results as the
// template's.
bool fn_b_WriteReferrerMapTopGrid(CReportOption& option, CKFile& page, const kvector<STopGridItem>& items,
                                  CReportGenerator* generator);

template <class T>
bool fn_b_GenerateReferrerMapItemTopGridReport(CReportOption& option, CKFile& page, kfixed_stringmap<T>& items,
                                               CReportGenerator* generator) {
    return fn_b_WriteReferrerMapTopGrid(option, page, fn_x_GetTopGridItems(items, option), generator);
}
