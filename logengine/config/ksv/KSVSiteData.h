// Copyright (c) Kurmo Rivex developers.
//
// The site records of the version-2 data file: CKSVSiteData (description,
// id, profiles, data folder) with its description CKSVSiteInfoData and the
// log-source records it holds. Each record mirrors its part of the file;
// a field the file's version does not hold keeps its constructor default.
// Encodings and gates: KSVArchive.h. The profiles: KSVProfileData.h.
//
// Loads read in file order and return true; malformed input throws
// CKException from the archive, leaving what was read so far in the record.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/ksv/KSVProfileData.h"
#include "foundation/KContainers.h"

class CKSVArchive;

class CKSVFTPServerInfo {
public:
    virtual ~CKSVFTPServerInfo();
    // Password scrambled from 0x13000; "delete" from 0x20003.
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sHost;
    int32_t m_iPort = 21;
    std::string m_sUser;
    std::string m_sPassword;
    int32_t m_iPassive = 1;
    int32_t m_iDelete = 0;
};

class CKSVHttpServerInfo {
public:
    virtual ~CKSVHttpServerInfo();
    // Password scrambled from 0x13000.
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sServerURL;
    uint32_t m_dwPort = 80;
    std::string m_sUser;
    std::string m_sPassword;
};

class CKSVODBCInfo {
public:
    virtual ~CKSVODBCInfo();
    // Nothing up to 0x10002; four strings from 0x10003 (the password in
    // plain text); the field mapping from 0x19012.
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sConnectName;
    std::string m_sTableName;
    std::string m_sUser;
    std::string m_sPassword;
    kvector<std::string> m_vsFieldMapping;
};

class CKSVDownloadCacheInfo {
public:
    virtual ~CKSVDownloadCacheInfo();

    int32_t m_iType = 0;
    std::string m_sLocation;
};

class CKSVID {
public:
    int32_t m_iID = 0;
};

class CKSVAdItem : public CKSVID {
public:
    virtual ~CKSVAdItem();
    // The id from 0x19008, then three strings.
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sText1;
    std::string m_sText2;
    std::string m_sText3;
    std::string m_asNeverFilled[4];
};

// A server of a load-balanced site. The file never holds these: a loaded
// description always has an empty list.
struct CKSVLoadBalanceServerItem {
    std::string m_sName;
    CKSVFTPServerInfo m_xFTP;
    CKSVHttpServerInfo m_xHttp;
    CKSVODBCInfo m_xODBC;
    CKSVDownloadCacheInfo m_xDownloadCache;
    kvector<std::string> m_vsLogFiles;
};

class CKSVLoadBalanceServerInfo {
public:
    virtual ~CKSVLoadBalanceServerInfo();

    kvector<CKSVLoadBalanceServerItem> m_vItems;
};

class CKSVSiteInfoData {
public:
    virtual ~CKSVSiteInfoData();
    // Up to 0x12FFF one URL string (the list then holds exactly it), from
    // 0x13000 a list; the custom format from 0x19013, the visitor
    // identification from 0x19014.
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sName;
    kvector<std::string> m_vsURL;
    kvector<std::string> m_vsHomePage;
    int32_t m_iDateFormat = 0;
    int32_t m_iSourceType = 0;  // log source kind
    int32_t m_iFileFormat = 0;
    std::string m_sCustomLogFormat;
    int32_t m_iVisitorIDChoice = 0;
    int32_t m_iVisitorIDSwitch = 0;
    std::string m_sVisitorIDText;
    CKSVFTPServerInfo m_xFTP;
    CKSVHttpServerInfo m_xHttp;
    CKSVODBCInfo m_xODBC;
    CKSVDownloadCacheInfo m_xDownloadCache;
    int64_t m_i64TimeShift = 0;  // adjust-time span, wide int32
    kvector<std::string> m_vsLogFiles;
    kvector<CKSVAdItem> m_vAdItems;
    kvector<CKSVLoadBalanceServerInfo> m_vLoadBalance;
};

class CKSVSiteData {
public:
    CKSVSiteData() = default;
    // Deletes the profiles.
    virtual ~CKSVSiteData();
    CKSVSiteData(const CKSVSiteData&) = delete;
    CKSVSiteData& operator=(const CKSVSiteData&) = delete;

    // Deletes the profiles it holds, then reads description, id, profiles
    // and (from 0x19005) the data folder. A profile is kept in the list
    // before it is read, so a failure leaves it (half read) there.
    bool mfn_b_Load(CKSVArchive& archive);

    CKSVSiteInfoData m_xInfo;
    int32_t m_iID = 0;
    kvector<std::unique_ptr<CKSVSiteProfileData>> m_vpProfiles;  // owned
    std::string m_sDataFolder;
};
