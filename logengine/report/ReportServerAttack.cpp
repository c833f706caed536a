// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: Server attack report. (stub: the writers are being built)
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"

bool CReportGenerator::mfn_b_GenerateMostRecentServerAttackStaticReport(CReportOption& option, CKFile& /*page*/) {
    return mfn_b_SkipReport(option);
}
