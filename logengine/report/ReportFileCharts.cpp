// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: Stolen-object reports and file charts. (stub: the writers are being built)
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"

bool CReportGenerator::mfn_b_GeneerateFileTopChartReport(CReportOption& option, CKFile& /*page*/, int /*fileKind*/) {
    return mfn_b_SkipReport(option);
}

bool CReportGenerator::mfn_b_GeneerateFileDailyChartReport(CReportOption& option, CKFile& /*page*/, int /*fileKind*/) {
    return mfn_b_SkipReport(option);
}

bool CReportGenerator::mfn_b_GenerateStolenObjectReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}

bool CReportGenerator::mfn_b_GenerateStolenObjectGridReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}
