// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: Authenticated-user and searched-phrase grids. (stub: the writers are being built)
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"

bool CReportGenerator::mfn_b_GenerateAuthUserReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}

bool CReportGenerator::mfn_b_GeneratePhraseReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}
