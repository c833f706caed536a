// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: Visit length, number of visits and depth reports. (stub: the writers are being built)
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"

bool CReportGenerator::mfn_b_GenerateStayLengthReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}

bool CReportGenerator::mfn_b_GenerateByNumberOfVisitsReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}

bool CReportGenerator::mfn_b_GenerateDepthOfVisitReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}
