// Copyright (c) Kurmo Rivex developers.
//
// The option record of the version-2 data file (CKSVLogOptionData): the old
// program's global settings, its recognition lists and its id counter, with
// the list entries it holds. The record mirrors the file; a field the
// file's version does not hold keeps the value of the current defaults
// (WebLogOption.h), so that carrying it over changes nothing. Encodings and
// gates: KSVArchive.h.
//
// Loads read in file order and return true; malformed input throws
// CKException from the archive, leaving what was read so far. Not
// thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KContainers.h"

class CKSVArchive;

struct CKSVFileTypeData {
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sName;
    kvector<std::string> m_vsExtensions;
    int32_t m_iNeverFilled = 0;
};

struct CKSVSearchEngineSpecialData {
    // From 0x20001 up to 0x20008 an int32 follows each string and is
    // dropped; the value and second text from 0x20009.
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sText1;
    kvector<std::string> m_vsTexts;
    int32_t m_iValue = 0;
    std::string m_sText2;
};

struct CKSVSearchEngineData {
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sName;
    kvector<CKSVSearchEngineSpecialData> m_vSpecs;
};

// An entry of the operating-system, spider, browser, ISP and server-attack
// lists.
struct CKSVAgentSpecialData {
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sName;
    std::string m_sText2;
    kvector<std::string> m_vsTexts;
    int32_t m_iNeverFilled = 0;
    kvector<std::string> m_vsNeverFilled;
};

// The mail server block (from 0x19003).
struct CKSVMailServerData {
    // Passwords scrambled from 0x20006; the two switches from 0x19010.
    bool mfn_b_Load(CKSVArchive& archive);

    int32_t m_iType = 0;
    std::string m_sServer;
    std::string m_sMailFrom;
    std::string m_sReplyTo;
    std::string m_sAccount;
    std::string m_sPassword;
    std::string m_sMAPIPassword;
    std::string m_sMAPIProfile;
    int32_t m_iRequireAuth = 0;
    int32_t m_iSecurePin = 0;
};

class CKSVLogOptionData {
public:
    // The largest path depth a file below 0x20801 implies.
    static constexpr int32_t kOldMaxPathDepth = 50;

    // Lists and texts empty; every scalar at the current default of the
    // option it feeds (analysis values 15, 10000, 1000, 50 and switches
    // 1, 0; values nothing uses 0).
    CKSVLogOptionData();
    virtual ~CKSVLogOptionData();
    CKSVLogOptionData(const CKSVLogOptionData&) = default;
    CKSVLogOptionData& operator=(const CKSVLogOptionData&) = default;

    // A file below 0x20801 sets the maximum path depth to 50. Throws on
    // malformed input.
    bool mfn_b_Load(CKSVArchive& archive);

    int32_t m_iLeadingValue = 0;
    kvector<CKSVFileTypeData> m_vFileTypes;
    int32_t m_iShowSEInReferrer;
    int32_t m_iIgnoreInternalReferrer;
    int32_t m_iUnusedValue1 = 0;
    int32_t m_i3DChart;
    int32_t m_iLaunchBrowser;             // from 0x14003
    int32_t m_iConvertFileNameToLowCase;  // from 0x16000
    int32_t m_iIgnoreParameter;           // from 0x19002
    int32_t m_iItemCountInTable;
    int32_t m_iItemCountInLineChart;
    int32_t m_iItemCountInHorzBarChart;
    int32_t m_iItemCountInPieChart;
    int32_t m_iMaxPathDepth;   // from 0x20801
    int32_t m_iDateFormat;
    int32_t m_iTrackFileLimit;  // from 0x11002
    // Counterparts of settings the current options do not have; read and
    // not carried.
    int32_t m_aiAnalysisValue[4] = {15, 10000, 1000, 50};  // from 0x12001 / 0x12002
    int32_t m_aiAnalysisSwitch[2] = {1, 0};                // from 0x12002 / 0x12005
    kvector<CKSVSearchEngineData> m_vSearchEngines;
    kvector<CKSVAgentSpecialData> m_vOS;
    kvector<CKSVAgentSpecialData> m_vSpiders;
    kvector<CKSVAgentSpecialData> m_vBrowsers;
    kvector<CKSVAgentSpecialData> m_vISPs;
    kvector<CKSVAgentSpecialData> m_vServerAttacks;
    kvector<std::string> m_vsUnusedList;  // from 0x12004
    std::string m_sUnusedText;
    int32_t m_iUnusedValue2 = 0;
    int64_t m_i64UnusedValue = 0;
    std::string m_sUnusedBytes;
    int32_t m_iUnusedValue3 = 0;
    int32_t m_iIDCounter = 0;
    CKSVMailServerData m_xMailServer;  // from 0x19003
    int32_t m_iCacheTitle;             // from 0x20002
    int32_t m_iCacheDays;              // from 0x20002
    int32_t m_iCacheCount;             // from 0x20005
};
