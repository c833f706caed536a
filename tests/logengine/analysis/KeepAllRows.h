// Copyright (c) Kurmo Rivex developers.
//
// A report tree that keeps every entry: for tests that compare a database
// counted by several runs with one counted by one run.
#pragma once

#include "config/ReportOption.h"

namespace logtest {

// Every report of the tree keeps more rows than a test log has entries:
// the days keep every entry, whatever the runs that counted them.
inline void fn_v_KeepAll(CReportOption& report) {
    report.m_iItemCount = 1000000;
    // Ranked by hits: a ranking keeps no entry whose value is 0.
    if (report.m_eSortFieldType != SORTFIELD_NONE) report.m_eSortFieldType = SORTFIELD_HITS;
    for (CReportOption& child : report.m_vChildren) fn_v_KeepAll(child);
}

}  // namespace logtest
