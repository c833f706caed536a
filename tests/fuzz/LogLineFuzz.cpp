// Copyright (c) Kurmo Rivex developers.
//
// Fuzzes the log reader on a whole file: format detection, the line
// tokenizers and the field conversions. The first byte picks the configured
// format (0 detects) and the date order; the rest is the log.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "analysis/HTTPLogFileReader.h"
#include "config/LogFileCfgData.h"
#include "config/ServerLogCfgData.h"
#include "foundation/Progress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CLogFormatCfg format;
    format.m_iFileFormat = data[0] % 7;
    format.m_iDateFormat = (data[0] >> 3) % 5;
    format.m_sCustomLogFormat = "%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\" %D";
    CServerLogCfgData source;
    source.m_sName = "web1";
    source.m_iType = CServerLogCfgData::eLocal;
    source.m_vsFile.push_back(fuzz::fn_s_WriteFile("access.log", data + 1, size - 1));
    CHTTPLogFileReader reader;
    CSilentProgressCallbackData progress;
    if (!reader.mfn_b_Init(format, source, progress)) return 0;
    while (reader.mfn_b_ReadNormalizedRecord()) {
    }
    return 0;
}
