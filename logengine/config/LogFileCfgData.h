// Copyright (c) Kurmo Rivex developers.
//
// A project's log configuration (CLogFileCfgData): how its log records are
// written (CLogFormatCfg) and where they come from (its log sources, see
// ServerLogCfgData.h). Stored in the project's "logfileoption" node as a
// "format" node followed by one "serverlogcfg" node per source.
//
// Loads require every key and node a save writes; a failure logs an error
// line naming the load and gives false. A failed write throws CKException
// ("failed in writing config file"). Plain values; not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "config/ServerLogCfgData.h"
#include "foundation/KContainers.h"

class CConfigNode;

// Keys "fileformat", "dateformat", "customlogformat", "asjusttimespan".
class CLogFormatCfg {
public:
    bool mfn_b_Save(CConfigNode* node) const;
    // All four keys required; a missing "asjusttimespan" also logs
    // "failed in reading <node>-><key>". Throws CKException when
    // "asjusttimespan" is not a number.
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CLogFormatCfg& other) const = default;

    // 0 auto-detect, 1 Apache, 2 IIS W3C extended, 3 IIS log, 4 NCSA common,
    // 5 NCSA combined, 6 custom (m_sCustomLogFormat).
    int32_t m_iFileFormat = 0;
    // Order of year, month and day: 0 auto-detect, 1 YMD, 2 YDM, 3 DMY, 4 MDY.
    int32_t m_iDateFormat = 0;
    // Apache log format string of format 6.
    std::string m_sCustomLogFormat;
    // Seconds added to every record's time.
    int64_t m_i64TimeShift = 0;
};

class CLogFileCfgData {
public:
    // Writes the "format" node and one "serverlogcfg" node per source.
    bool mfn_b_Save(CConfigNode* node) const;
    // Resets the format and empties the sources, then requires "format" and
    // reads every "serverlogcfg" node in file order. False when any part
    // fails (the sources read before it stay).
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CLogFileCfgData& other) const = default;

    CLogFormatCfg m_xFormat;
    // In the order the dialogs show them; one per server of the site.
    kvector<CServerLogCfgData> m_vServers;
};
