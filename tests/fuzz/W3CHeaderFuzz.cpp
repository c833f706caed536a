// Copyright (c) Kurmo Rivex developers.
//
// Fuzzes the W3C extended log reader: "#Fields:" lines anywhere in the
// file (read straight by the field-name parser, then by the reader with its
// comment handling and the records the field lists give).
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "analysis/HTTPLogFileReader.h"
#include "config/LogFileCfgData.h"
#include "config/ServerLogCfgData.h"
#include "foundation/Progress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    kvector<int32_t> order;
    fn_b_ParseW3CFieldNames(text, text + size, order);

    CLogFormatCfg format;
    format.m_iFileFormat = emLFFW3CExtended;
    CServerLogCfgData source;
    source.m_sName = "web1";
    source.m_iType = CServerLogCfgData::eLocal;
    source.m_vsFile.push_back(fuzz::fn_s_WriteFile("ex.log", data, size));
    CHTTPLogFileReader reader;
    CSilentProgressCallbackData progress;
    if (!reader.mfn_b_Init(format, source, progress)) return 0;
    while (reader.mfn_b_ReadNormalizedRecord()) {
    }
    return 0;
}
