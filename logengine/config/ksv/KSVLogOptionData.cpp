// Copyright (c) Kurmo Rivex developers.
#include "config/ksv/KSVLogOptionData.h"

#include "config/WebLogOption.h"
#include "config/ksv/KSVArchive.h"

// Reads the version-2 option record and the entries of its lists. CKSVLogOptionData::mfn_b_Load
// walks the file front to back, taking scalars itself, lists through the archive's list call and
// the mail block through CKSVMailServerData. The fields carry no tags, so position alone tells
// them apart, and a version gate decides whether a field is present. For most gated fields a
// closed gate reads nothing and leaves the value the constructor took from the current options.
bool CKSVFileTypeData::mfn_b_Load(CKSVArchive& archive) {
    m_sName = archive.mfn_s_ReadString();
    archive.mfn_v_ReadStringList(m_vsExtensions);
    return true;
}

bool CKSVSearchEngineSpecialData::mfn_b_Load(CKSVArchive& archive) {
    m_sText1 = archive.mfn_s_ReadString();
    // Both ends are included: a 0x20001 or 0x20008 file has the extra int32, a 0x20009 file does
    // not.
    const bool valueAfterEach = archive.mfn_b_From(0x20001) && archive.mfn_b_UpTo(0x20008);
    // The strings are read by hand because of the int32 that may follow each one. The loop
    // appends, so the list has to be emptied first.
    m_vsTexts.clear();
    const int32_t count = archive.mfn_i_ReadCount();
    for (int32_t i = 0; i < count; ++i) {
        m_vsTexts.push_back(archive.mfn_s_ReadString());
        if (valueAfterEach) archive.mfn_i_ReadInt32();
    }
    if (archive.mfn_b_From(0x20009)) {
        m_iValue = archive.mfn_i_ReadInt32();
        m_sText2 = archive.mfn_s_ReadString();
    }
    return true;
}

bool CKSVSearchEngineData::mfn_b_Load(CKSVArchive& archive) {
    m_sName = archive.mfn_s_ReadString();
    archive.mfn_v_ReadList(m_vSpecs);
    return true;
}

bool CKSVAgentSpecialData::mfn_b_Load(CKSVArchive& archive) {
    m_sName = archive.mfn_s_ReadString();
    m_sText2 = archive.mfn_s_ReadString();
    archive.mfn_v_ReadStringList(m_vsTexts);
    return true;
}

bool CKSVMailServerData::mfn_b_Load(CKSVArchive& archive) {
    m_iType = archive.mfn_i_ReadInt32();
    m_sServer = archive.mfn_s_ReadString();
    m_sMailFrom = archive.mfn_s_ReadString();
    m_sReplyTo = archive.mfn_s_ReadString();
    m_sAccount = archive.mfn_s_ReadString();
    // Below 0x20006 both passwords are stored as plain strings, so such a file needs no key here.
    m_sPassword = archive.mfn_s_ReadStringScrambledFrom(0x20006);
    m_sMAPIPassword = archive.mfn_s_ReadStringScrambledFrom(0x20006);
    m_sMAPIProfile = archive.mfn_s_ReadString();
    if (archive.mfn_b_From(0x19010)) {
        m_iRequireAuth = archive.mfn_i_ReadInt32();
        m_iSecurePin = archive.mfn_i_ReadInt32();
    }
    return true;
}

CKSVLogOptionData::CKSVLogOptionData() {
    // The defaults of the options each field feeds, so that a field an old
    // file lacks carries over as "unchanged".
    const CReportExportOption look;
    const CAnalyzeOption analyze;
    const CGetPageTitleOption titles;
    // These two and m_iLaunchBrowser are given as literals; the other settings below come from
    // freshly built option objects and so follow any change of those defaults.
    m_iShowSEInReferrer = 0;
    m_iIgnoreInternalReferrer = 1;
    m_i3DChart = look.m_b3DChart;
    m_iLaunchBrowser = 1;
    m_iConvertFileNameToLowCase = analyze.m_bConvertFileNameToLowCase;
    m_iIgnoreParameter = analyze.m_bIgnoreParameter;
    m_iItemCountInTable = look.m_iItemCountInTable;
    m_iItemCountInLineChart = look.m_iItemCountInLineChart;
    m_iItemCountInHorzBarChart = look.m_iItemCountInHorzBarChart;
    m_iItemCountInPieChart = look.m_iItemCountInPieChart;
    m_iMaxPathDepth = analyze.m_iMaxPathDepth;
    m_iDateFormat = look.m_iDateFormat;
    m_iTrackFileLimit = analyze.m_iTrackFileLimit;
    m_iCacheTitle = titles.m_bCacheTitle;
    m_iCacheDays = titles.m_iCacheDays;
    m_iCacheCount = titles.m_iCacheCount;
}

CKSVLogOptionData::~CKSVLogOptionData() = default;

bool CKSVLogOptionData::mfn_b_Load(CKSVArchive& archive) {
    m_iLeadingValue = archive.mfn_i_ReadInt32();
    archive.mfn_v_ReadList(m_vFileTypes);
    m_iShowSEInReferrer = archive.mfn_i_ReadInt32();
    m_iIgnoreInternalReferrer = archive.mfn_i_ReadInt32();
    m_iUnusedValue1 = archive.mfn_i_ReadInt32();
    m_i3DChart = archive.mfn_i_ReadInt32();
    // A gated field must not be read when its gate is closed: taking four bytes the file does not
    // have would shift every field after it.
    if (archive.mfn_b_From(0x14003)) m_iLaunchBrowser = archive.mfn_i_ReadInt32();
    if (archive.mfn_b_From(0x16000)) m_iConvertFileNameToLowCase = archive.mfn_i_ReadInt32();
    if (archive.mfn_b_From(0x19002)) m_iIgnoreParameter = archive.mfn_i_ReadInt32();
    m_iItemCountInTable = archive.mfn_i_ReadInt32();
    m_iItemCountInLineChart = archive.mfn_i_ReadInt32();
    m_iItemCountInHorzBarChart = archive.mfn_i_ReadInt32();
    m_iItemCountInPieChart = archive.mfn_i_ReadInt32();
    // Unlike the other gated scalars this one is overwritten when the gate is closed, so the
    // constructor's value does not survive a load. The gate lies above kCurrentVersion, so a
    // 0x20500 file also gets 50.
    m_iMaxPathDepth = archive.mfn_b_From(0x20801) ? archive.mfn_i_ReadInt32() : kOldMaxPathDepth;
    m_iDateFormat = archive.mfn_i_ReadInt32();
    if (archive.mfn_b_From(0x11002)) m_iTrackFileLimit = archive.mfn_i_ReadInt32();
    // The analysis fields came in steps: a 0x12001 file sets the first value alone and keeps
    // 10000, 1000, 50 and the switches 1, 0. A 0x12002 file adds all but the last switch.
    if (archive.mfn_b_From(0x12001)) m_aiAnalysisValue[0] = archive.mfn_i_ReadInt32();
    if (archive.mfn_b_From(0x12002)) {
        m_aiAnalysisValue[1] = archive.mfn_i_ReadInt32();
        m_aiAnalysisValue[2] = archive.mfn_i_ReadInt32();
        m_aiAnalysisSwitch[0] = archive.mfn_i_ReadInt32();
        m_aiAnalysisValue[3] = archive.mfn_i_ReadInt32();
    }
    if (archive.mfn_b_From(0x12005)) m_aiAnalysisSwitch[1] = archive.mfn_i_ReadInt32();
    archive.mfn_v_ReadList(m_vSearchEngines);
    // This list and the next four share one entry type, so swapping two of the calls would still
    // read without error but put the entries in the wrong lists.
    archive.mfn_v_ReadList(m_vOS);
    archive.mfn_v_ReadList(m_vSpiders);
    archive.mfn_v_ReadList(m_vBrowsers);
    archive.mfn_v_ReadList(m_vISPs);
    archive.mfn_v_ReadList(m_vServerAttacks);
    if (archive.mfn_b_From(0x12004)) archive.mfn_v_ReadStringList(m_vsUnusedList);
    m_sUnusedText = archive.mfn_s_ReadString();
    m_iUnusedValue2 = archive.mfn_i_ReadInt32();
    m_i64UnusedValue = archive.mfn_i64_ReadInt64();
    // The length is a plain int32 and may be zero or negative. Both give an empty string and read
    // no bytes; without the test, -1 would become a huge unsigned length in the cast.
    const int32_t byteCount = archive.mfn_i_ReadInt32();
    m_sUnusedBytes = byteCount > 0 ? archive.mfn_s_ReadBytes(static_cast<uint64_t>(byteCount)) : std::string();
    m_iUnusedValue3 = archive.mfn_i_ReadInt32();
    m_iIDCounter = archive.mfn_i_ReadInt32();
    // Four strings are read and dropped so that the mail block starts at the right byte. A 0x19002
    // file has the strings without the block, 0x19003 to 0x20005 have both, and from 0x20006 the
    // block stands alone.
    if (archive.mfn_b_From(0x19000) && archive.mfn_b_UpTo(0x20005))
        for (int i = 0; i < 4; ++i) archive.mfn_s_ReadString();
    if (archive.mfn_b_From(0x19003)) m_xMailServer.mfn_b_Load(archive);
    if (archive.mfn_b_From(0x20002)) {
        m_iCacheTitle = archive.mfn_i_ReadInt32();
        m_iCacheDays = archive.mfn_i_ReadInt32();
    }
    // A 0x20003 file has the two cache fields above but not this one, which keeps its default.
    if (archive.mfn_b_From(0x20005)) m_iCacheCount = archive.mfn_i_ReadInt32();
    return true;
}
