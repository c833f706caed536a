// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: Error grids. (stub: the writers are being built)
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"

bool CReportGenerator::mfn_b_GenerateErrorGridReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}
