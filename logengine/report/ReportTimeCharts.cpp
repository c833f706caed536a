// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: Time-distribution charts. (stub: the writers are being built)
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"

bool CReportGenerator::mfn_b_GenerateDailyChartReport(CReportOption& option, CKFile& /*page*/, int /*counter*/) {
    return mfn_b_SkipReport(option);
}

bool CReportGenerator::mfn_b_GenerateMonthlyChartReport(CReportOption& option, CKFile& /*page*/, int /*counter*/) {
    return mfn_b_SkipReport(option);
}

bool CReportGenerator::mfn_b_GenerateWeeklyChartReport(CReportOption& option, CKFile& /*page*/, int /*counter*/) {
    return mfn_b_SkipReport(option);
}

bool CReportGenerator::mfn_b_GenerateHourlyChartReport(CReportOption& option, CKFile& /*page*/, int /*counter*/) {
    return mfn_b_SkipReport(option);
}
