// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: Reports written by the map and vector section templates. (stub: the writers are being built)
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"

bool CReportGenerator::mfn_b_GenerateSectionTemplateReport(CReportOption& /*option*/, CKFile& /*page*/) {
    return false;
}
