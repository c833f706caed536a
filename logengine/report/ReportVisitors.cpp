// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: Visitor and path reports. (stub: the writers are being built)
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"

bool CReportGenerator::mfn_b_GenerateVisitorTopGridReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}

bool CReportGenerator::mfn_b_GeneratePathReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}
