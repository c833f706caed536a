// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: File top grids. (stub: the writers are being built)
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"

bool CReportGenerator::mfn_b_GenerateFileTopGridReport(CReportOption& option, CKFile& /*page*/, int /*fileKind*/) {
    return mfn_b_SkipReport(option);
}
