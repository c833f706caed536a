// Copyright (c) Kurmo Rivex developers.
#include "config/ksv/KSVProfileData.h"

#include <ctime>

#include "config/ksv/KSVArchive.h"

namespace {

// Reads one profile of a version-2 file with its tracked files, filters and report tree.
// CKSVSiteProfileData::mfn_b_Load drives the order: general fields, the two lists, the tree, then
// the delivery settings if the version has them. The tree loads by recursion with a depth count
// and is repaired for older versions once a node's children are in. Version gates choose between
// old and new layouts, so each read must stay in its place.
void fn_v_ReadAddr(CKSVArchive& archive, CIPAddr& addr) {
    addr.m_iType = archive.mfn_i_ReadInt32();
    for (uint16_t& word : addr.m_awWords) word = archive.mfn_w_ReadUInt16();
}

}  // namespace

bool CKSVTrackedFileItem::mfn_b_Load(CKSVArchive& archive) {
    m_sFileName = archive.mfn_s_ReadString();
    m_iValue1 = archive.mfn_i_ReadInt32();
    m_sParam = archive.mfn_s_ReadString();
    m_iValue2 = archive.mfn_i_ReadInt32();
    return true;
}

bool CKSVFilterItem::mfn_b_Load(CKSVArchive& archive) {
    m_iKind = archive.mfn_i_ReadInt32();
    m_sText = archive.mfn_s_ReadString();
    if (archive.mfn_b_From(0x11001)) {
        fn_v_ReadAddr(archive, m_xAddr1);
        fn_v_ReadAddr(archive, m_xAddr2);
    } else {
        // The older layout has 4 bytes per address instead of 4 + 16, and no kind. Setting the
        // kind to IPv4 here gives both layouts the same form in memory.
        m_xAddr1.m_iType = CIPAddr::eIPv4;
        m_xAddr1.mfn_v_SetIPv4(archive.mfn_dw_ReadUInt32());
        m_xAddr2.m_iType = CIPAddr::eIPv4;
        m_xAddr2.mfn_v_SetIPv4(archive.mfn_dw_ReadUInt32());
    }
    if (archive.mfn_b_From(0x20004)) m_iValue = archive.mfn_i_ReadInt32();
    archive.mfn_v_ReadStringList(m_vsTexts);
    archive.mfn_v_ReadUInt32List(m_vdwNumbers);
    return true;
}

bool CKSVFilterData::mfn_b_Load(CKSVArchive& archive) {
    m_sName = archive.mfn_s_ReadString();
    m_iValue = archive.mfn_i_ReadInt32();
    archive.mfn_v_ReadList(m_vItems);
    return true;
}

CKSVReportOption::~CKSVReportOption() = default;

bool CKSVReportOption::mfn_b_Load(CKSVArchive& archive) { return mfn_b_Load(archive, 0); }

bool CKSVReportOption::mfn_b_Load(CKSVArchive& archive, int32_t depth) {
    // A hostile file could nest nodes until the stack runs out.
    if (depth > kMaxDepth) archive.mfn_v_Fail("report tree nested too deeply");
    fn_s_ReadKSVString(archive, m_sName);
    m_sSecondName = archive.mfn_s_ReadString();
    m_iValue1 = archive.mfn_i_ReadInt32();
    m_iValue2 = archive.mfn_i_ReadInt32();
    m_iValue3 = archive.mfn_i_ReadInt32();
    m_iValue4 = archive.mfn_i_ReadInt32();
    m_iValue5 = archive.mfn_i_ReadInt32();
    m_eID = archive.mfn_i_ReadInt32();
    m_iValue6 = archive.mfn_i_ReadInt32();
    m_vChildren.clear();
    const int32_t count = archive.mfn_i_ReadCount();
    for (int32_t i = 0; i < count; ++i) {
        // The child is loaded in place, after it joined the vector. The recursion adds only to the
        // child's own list, so the reference from back() stays valid during the call.
        m_vChildren.emplace_back();
        m_vChildren.back().mfn_b_Load(archive, depth + 1);
    }
    // The old program put the child before the last one it read; with no
    // children that position is -1, which failed its whole load. Such a
    // section is left alone here instead (the import drops the tree).
    if (!archive.mfn_b_From(kRepairBeforeVersion) && m_eID == KSVRPT_SECTION10004 && !m_vChildren.empty()) {
        // The new node is built in memory and takes nothing from the file, so it must come after
        // the loop has read the stored children. Children A, B become A, daily, B; a single child
        // A becomes daily, A. The values not set here keep the defaults 50, 0, 1, 1, -1.
        CKSVReportOption daily;
        daily.m_sName = "Daily Unique Visitors";
        daily.m_sSecondName = "Daily Unique Visitors";
        daily.m_eID = KSVRPT_DAILYUNIQUEVISITORS;
        daily.m_iValue6 = 1;
        m_vChildren.insert(m_vChildren.end() - 1, std::move(daily));
    }
    return true;
}

CKSVSiteProfileData::CKSVSiteProfileData() {
    // One clock reading serves both limits, so they start out equal. A completed load replaces
    // both, as the times have no version gate.
    m_i64MinTime = static_cast<int64_t>(std::time(nullptr));
    m_i64MaxTime = m_i64MinTime;
}

CKSVSiteProfileData::~CKSVSiteProfileData() = default;

bool CKSVSiteProfileData::mfn_b_Load(CKSVArchive& archive) {
    m_sName = archive.mfn_s_ReadString();
    // The template has two places in the file: here up to 0x20005, and after the language from
    // 0x20006. The two gates do not overlap, so it is read once at most.
    if (archive.mfn_b_UpTo(0x20005)) m_sTemplate = archive.mfn_s_ReadString();
    m_sExportFolder = archive.mfn_s_ReadString();
    m_iTimeRangeMode = archive.mfn_i_ReadInt32();
    m_i64MinTime = archive.mfn_i64_ReadTime();
    m_i64MaxTime = archive.mfn_i64_ReadTime();
    m_iID = archive.mfn_i_ReadInt32();
    if (archive.mfn_b_From(0x10002)) m_sUnusedText = archive.mfn_s_ReadString();
    if (archive.mfn_b_From(0x12003)) m_iDNSReverseLookup = archive.mfn_i_ReadInt32();
    if (archive.mfn_b_From(0x20002)) m_iGetPageTitle = archive.mfn_i_ReadInt32();
    archive.mfn_v_ReadList(m_vTrackFiles);
    archive.mfn_v_ReadList(m_vFilters);
    m_xReport.mfn_b_Load(archive);
    // An older record ends here, and reading on would eat the bytes of whatever follows it. The
    // delivery fields keep their defaults, with local output on.
    if (!archive.mfn_b_From(0x19004)) return true;

    m_iIsEmail = archive.mfn_i_ReadInt32();
    m_iIsFTP = archive.mfn_i_ReadInt32();
    m_iIsLocal = archive.mfn_i_ReadInt32();
    if (archive.mfn_b_From(0x20006)) {
        m_sDefaultPage = archive.mfn_s_ReadString();
        m_sExtension = archive.mfn_s_ReadString();
        m_sLanguage = archive.mfn_s_ReadString();
        m_sTemplate = archive.mfn_s_ReadString();
    }
    m_sEmailTo = archive.mfn_s_ReadString();
    m_sEmailMessage = archive.mfn_s_ReadString();
    m_sEmailSubject = archive.mfn_s_ReadString();
    m_iAttachReport = archive.mfn_i_ReadInt32();
    m_iFTPPassive = archive.mfn_i_ReadInt32();
    m_sFTPPassword = archive.mfn_s_ReadStringScrambledFrom(0x20006);
    m_iFTPPort = archive.mfn_i_ReadInt32();
    m_sFTPServer = archive.mfn_s_ReadString();
    m_sFTPUser = archive.mfn_s_ReadString();
    m_sFTPPath = archive.mfn_s_ReadString();
    m_iDatabaseMode = archive.mfn_i_ReadInt32();
    // A 0x19004 file has the delivery settings but no data folder, so the text stays empty; the
    // conversion then makes a path for such a site.
    if (archive.mfn_b_From(0x19005)) m_sDataFolder = archive.mfn_s_ReadString();
    return true;
}
