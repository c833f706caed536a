// Copyright (c) Kurmo Rivex developers.
//
// The profile records of the version-2 data file: CKSVSiteProfileData with
// its tracked files, filters and report option tree. Each record mirrors
// its part of the file field by field; a field that the file's version does
// not hold keeps the default the constructor gives it. Encodings and gates:
// KSVArchive.h.
//
// Every load reads its record in file order and returns true; malformed
// input (a cut file, a negative count, an invalid length) throws
// CKException from the archive, leaving what was read so far in the record.
// Plain values; not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/IPAddr.h"
#include "foundation/KContainers.h"

class CKSVArchive;

// Report ids of the version-2 numbering (only those the reader acts on).
enum EKSVReportID : int32_t {
    KSVRPT_NONE = -1,
    KSVRPT_DAILYUNIQUEVISITORS = 5,
    // The section that version 0x21001 gave its "Daily Unique Visitors"
    // report; older files get it inserted by the report tree repair.
    KSVRPT_SECTION10004 = 10004,
};

struct CKSVTrackedFileItem {
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sFileName;
    int32_t m_iValue1 = 0;
    std::string m_sParam;
    int32_t m_iValue2 = 0;
};

struct CKSVFilterItem {
    // Addresses: from 0x11001 two records (int32 kind, 16 bytes as CIPAddr
    // holds them); up to 0x11000 two uint32 IPv4 values.
    bool mfn_b_Load(CKSVArchive& archive);

    int32_t m_iKind = -1;
    std::string m_sText;
    CIPAddr m_xAddr1;
    CIPAddr m_xAddr2;
    int32_t m_iValue = 0;  // from 0x20004
    kvector<std::string> m_vsTexts;
    kvector<uint32_t> m_vdwNumbers;
};

struct CKSVFilterData {
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sName;
    int32_t m_iValue = 0;
    kvector<CKSVFilterItem> m_vItems;
};

class CKSVReportOption {
public:
    // Every file below this version gets the report tree repair.
    static constexpr uint32_t kRepairBeforeVersion = 0x21001;
    // Deeper trees are refused as damaged (real trees have three levels).
    static constexpr int32_t kMaxDepth = 64;

    CKSVReportOption() = default;
    virtual ~CKSVReportOption();
    CKSVReportOption(const CKSVReportOption&) = default;
    CKSVReportOption& operator=(const CKSVReportOption&) = default;
    CKSVReportOption(CKSVReportOption&&) = default;
    CKSVReportOption& operator=(CKSVReportOption&&) = default;

    // Reads the node and its children depth first. In a file below 0x21001
    // a node of id 10004 gets a new child "Daily Unique Visitors" (id 5)
    // inserted just before its last child; a node of id 10004 without
    // children is left as it is. Throws on malformed input, also for a
    // tree nested deeper than kMaxDepth.
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sName;  // long string
    std::string m_sSecondName;
    int32_t m_iValue1 = 50;
    int32_t m_iValue2 = 0;
    int32_t m_iValue3 = 1;
    int32_t m_iValue4 = 1;
    int32_t m_iValue5 = -1;
    int32_t m_eID = KSVRPT_NONE;  // EKSVReportID
    int32_t m_iValue6 = 1;
    kvector<CKSVReportOption> m_vChildren;

private:
    bool mfn_b_Load(CKSVArchive& archive, int32_t depth);
};

class CKSVSiteProfileData {
public:
    // Default page "index", extension "html", language "English", template
    // "General", local destination on, FTP port 21 and passive; both time
    // range limits are the C time of the construction.
    CKSVSiteProfileData();
    virtual ~CKSVSiteProfileData();
    CKSVSiteProfileData(const CKSVSiteProfileData&) = delete;
    CKSVSiteProfileData& operator=(const CKSVSiteProfileData&) = delete;

    // Files below 0x19004 end the record after the report tree. Throws on
    // malformed input.
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sName;
    std::string m_sTemplate = "General";  // at position 2 up to 0x20005, else 20
    std::string m_sExportFolder;          // local output folder
    int32_t m_iTimeRangeMode = 0;
    int64_t m_i64MinTime;  // C times
    int64_t m_i64MaxTime;
    int32_t m_iID = 0;
    std::string m_sUnusedText;  // from 0x10002
    int32_t m_iDNSReverseLookup = 0;  // from 0x12003
    int32_t m_iGetPageTitle = 0;      // from 0x20002
    kvector<CKSVTrackedFileItem> m_vTrackFiles;
    kvector<CKSVFilterData> m_vFilters;
    CKSVReportOption m_xReport;
    // From 0x19004 unless noted.
    int32_t m_iIsEmail = 0;
    int32_t m_iIsFTP = 0;
    int32_t m_iIsLocal = 1;
    std::string m_sDefaultPage = "index";  // from 0x20006
    std::string m_sExtension = "html";     // from 0x20006
    std::string m_sLanguage = "English";   // from 0x20006
    std::string m_sEmailTo;
    std::string m_sEmailMessage;
    std::string m_sEmailSubject;
    int32_t m_iAttachReport = 0;
    int32_t m_iFTPPassive = 1;
    std::string m_sFTPPassword;  // scrambled from 0x20006
    int32_t m_iFTPPort = 21;
    std::string m_sFTPServer;
    std::string m_sFTPUser;
    std::string m_sFTPPath;
    int32_t m_iDatabaseMode = 0;
    std::string m_sDataFolder;  // from 0x19005
};
