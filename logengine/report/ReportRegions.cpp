// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: Region reports. (stub: the writers are being built)
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"

bool CReportGenerator::mfn_b_GenerateRegionReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}
