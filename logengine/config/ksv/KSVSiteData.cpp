// Copyright (c) Kurmo Rivex developers.
#include "config/ksv/KSVSiteData.h"

#include "config/ksv/KSVArchive.h"

namespace {

// Passwords of the log sources were scrambled from this version on.
constexpr uint32_t kSourcePasswordScrambledFrom = 0x13000;

}  // namespace

CKSVFTPServerInfo::~CKSVFTPServerInfo() = default;

// The order of the reads is the file layout: a read that is added, dropped or moved shifts every
// later field of the file.
bool CKSVFTPServerInfo::mfn_b_Load(CKSVArchive& archive) {
    m_sHost = archive.mfn_s_ReadString();
    m_iPort = archive.mfn_i_ReadInt32();
    m_sUser = archive.mfn_s_ReadString();
    m_sPassword = archive.mfn_s_ReadStringScrambledFrom(kSourcePasswordScrambledFrom);
    m_iPassive = archive.mfn_i_ReadInt32();
    // Older files have no such field. Reading it anyway would consume the first bytes of the HTTP
    // record that follows.
    if (archive.mfn_b_From(0x20003)) m_iDelete = archive.mfn_i_ReadInt32();
    return true;
}

CKSVHttpServerInfo::~CKSVHttpServerInfo() = default;

bool CKSVHttpServerInfo::mfn_b_Load(CKSVArchive& archive) {
    m_sServerURL = archive.mfn_s_ReadString();
    m_dwPort = archive.mfn_dw_ReadUInt32();
    m_sUser = archive.mfn_s_ReadString();
    m_sPassword = archive.mfn_s_ReadStringScrambledFrom(kSourcePasswordScrambledFrom);
    return true;
}

CKSVODBCInfo::~CKSVODBCInfo() = default;

bool CKSVODBCInfo::mfn_b_Load(CKSVArchive& archive) {
    // An older file has no bytes for this record, so returning without a read leaves the archive
    // at the next field. That is a normal result, hence true.
    if (!archive.mfn_b_From(0x10003)) return true;
    m_sConnectName = archive.mfn_s_ReadString();
    m_sTableName = archive.mfn_s_ReadString();
    m_sUser = archive.mfn_s_ReadString();
    // Read as a plain string in every version, unlike the FTP and HTTP passwords, which go through
    // the scrambled reader.
    m_sPassword = archive.mfn_s_ReadString();
    if (archive.mfn_b_From(0x19012)) archive.mfn_v_ReadStringList(m_vsFieldMapping);
    return true;
}

CKSVDownloadCacheInfo::~CKSVDownloadCacheInfo() = default;

CKSVAdItem::~CKSVAdItem() = default;

bool CKSVAdItem::mfn_b_Load(CKSVArchive& archive) {
    // The id stands before the texts, so the gate has to be tested first. Without an id in the
    // file m_iID keeps its value, 0 in a new item.
    if (archive.mfn_b_From(0x19008)) m_iID = archive.mfn_i_ReadInt32();
    m_sText1 = archive.mfn_s_ReadString();
    m_sText2 = archive.mfn_s_ReadString();
    m_sText3 = archive.mfn_s_ReadString();
    return true;
}

CKSVLoadBalanceServerInfo::~CKSVLoadBalanceServerInfo() = default;

CKSVSiteInfoData::~CKSVSiteInfoData() = default;

bool CKSVSiteInfoData::mfn_b_Load(CKSVArchive& archive) {
    m_sName = archive.mfn_s_ReadString();
    // The two branches meet without a gap: 0x12FFF still reads one string, 0x13000 reads a list.
    // assign replaces the old content, so the list has one entry even when that string is empty.
    if (archive.mfn_b_UpTo(0x12FFF)) {
        m_vsURL.assign(1, archive.mfn_s_ReadString());
    } else {
        archive.mfn_v_ReadStringList(m_vsURL);
    }
    archive.mfn_v_ReadStringList(m_vsHomePage);
    m_iDateFormat = archive.mfn_i_ReadInt32();
    m_iSourceType = archive.mfn_i_ReadInt32();
    m_iFileFormat = archive.mfn_i_ReadInt32();
    if (archive.mfn_b_From(0x19013)) m_sCustomLogFormat = archive.mfn_s_ReadString();
    // One gate covers all three fields; they are present or absent together.
    if (archive.mfn_b_From(0x19014)) {
        m_iVisitorIDChoice = archive.mfn_i_ReadInt32();
        m_iVisitorIDSwitch = archive.mfn_i_ReadInt32();
        m_sVisitorIDText = archive.mfn_s_ReadString();
    }
    // The results of the nested loads are not tested because these loaders return true or leave by
    // an exception from the archive.
    m_xFTP.mfn_b_Load(archive);
    m_xHttp.mfn_b_Load(archive);
    m_xODBC.mfn_b_Load(archive);
    // The download cache record has no loader of its own; its two fields are read here, in file
    // order.
    m_xDownloadCache.m_iType = archive.mfn_i_ReadInt32();
    m_xDownloadCache.m_sLocation = archive.mfn_s_ReadString();
    m_i64TimeShift = archive.mfn_i64_ReadWideInt32();
    archive.mfn_v_ReadStringList(m_vsLogFiles);
    archive.mfn_v_ReadList(m_vAdItems);
    return true;
}

CKSVSiteData::~CKSVSiteData() = default;

bool CKSVSiteData::mfn_b_Load(CKSVArchive& archive) {
    // The loop below appends, so a second load into the same object would otherwise keep the old
    // profiles in front of the new ones.
    m_vpProfiles.clear();
    m_xInfo.mfn_b_Load(archive);
    m_iID = archive.mfn_i_ReadInt32();
    const int32_t count = archive.mfn_i_ReadCount();
    for (int32_t i = 0; i < count; ++i) {
        m_vpProfiles.push_back(std::make_unique<CKSVSiteProfileData>());
        // The list already owns the profile here, so an exception from its load leaks nothing.
        m_vpProfiles.back()->mfn_b_Load(archive);
    }
    // The folder comes after the last profile, so it can be read only once the loop has consumed
    // them all.
    if (archive.mfn_b_From(0x19005)) m_sDataFolder = archive.mfn_s_ReadString();
    return true;
}
