// Copyright (c) Kurmo Rivex developers.
//
// Fuzzes the report template reader: the input is a template's "main.xml"
// in a folder without piece files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "foundation/KException.h"
#include "report/ReportTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::fn_s_WriteFile("main.xml", data, size);
    CReportTemplate reportTemplate;
    reportTemplate.m_sFolder = fuzz::fn_s_Folder();
    try {
        reportTemplate.mfn_b_Load(path.c_str());
    } catch (const CKException&) {
        // A parse error or a missing required value: the reader's documented answer.
    }
    return 0;
}
