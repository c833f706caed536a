// Copyright (c) Kurmo Rivex developers.
//
// The top-N tables of id-indexed statistics vectors: file types (hits and
// bandwidth) and the visit-based tables of countries and search engines
// (stay length and bounce rate besides). Each lists the leading elements, a
// Subtotal and a Total row, written through the generator's grid; with no
// element listed the table still has its heading and summary rows.
//
// Thread-safety: none; runs on the thread that writes the report.
#pragma once

#include "config/ReportOption.h"
#include "foundation/KContainers.h"
#include "report/ReportGenerator.h"
#include "report/TopGridCommon.h"

class CKFile;

// File types (report 93). True when the table was written; false (error
// line, nothing written) for another report id with at least one listed
// element.
// REQUIRES: generator has a grid generator and a current period.
template <class T>
bool fn_b_GenerateVectorItemTopGridReport(CReportOption& option, CKFile& page, kvector<T>& items,
                                          CReportGenerator* generator);

// Countries (report 55) and search engines (report 106). Results as above.
template <class T>
bool fn_b_GenerateReferrerVectorItemTopGridReport(CReportOption& option, CKFile& page, kvector<T>& items,
                                                  CReportGenerator* generator);

// ---- Implementation

// Write the tables of the listed elements (in order); results as the
// templates'.
bool fn_b_WriteFileTypeTopGrid(CReportOption& option, CKFile& page, const kvector<STopGridItem>& items,
                               CReportGenerator* generator);
bool fn_b_WriteReferrerVectorTopGrid(CReportOption& option, CKFile& page, const kvector<STopGridItem>& items,
                                     CReportGenerator* generator);

template <class T>
bool fn_b_GenerateVectorItemTopGridReport(CReportOption& option, CKFile& page, kvector<T>& items,
                                          CReportGenerator* generator) {
    return fn_b_WriteFileTypeTopGrid(option, page, fn_x_GetTopGridItems(items, option), generator);
}

template <class T>
bool fn_b_GenerateReferrerVectorItemTopGridReport(CReportOption& option, CKFile& page, kvector<T>& items,
                                                  CReportGenerator* generator) {
    return fn_b_WriteReferrerVectorTopGrid(option, page, fn_x_GetTopGridItems(items, option), generator);
}
