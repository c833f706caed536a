// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: Period activity grids. (stub: the writers are being built)
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"

bool CReportGenerator::mfn_b_GenerateDailyActivityReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}

bool CReportGenerator::mfn_b_GenerateMonthlyGridReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}

bool CReportGenerator::mfn_b_GenerateWeeklyGridReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}

bool CReportGenerator::mfn_b_GenerateHourlyGridReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}
