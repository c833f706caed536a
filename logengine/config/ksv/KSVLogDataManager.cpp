// Copyright (c) Kurmo Rivex developers.
#include "config/ksv/KSVLogDataManager.h"

#include <sys/stat.h>

#include <cstring>

#include "config/ksv/KSVArchive.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/KFile.h"

// Reads a version-2 data file in two stages over one stream. The path overload of mfn_b_Load
// checks the file and its mark, takes the version, then hands an archive carrying that version and
// the key to the other overload, which fills the member records in file order. What the reads
// throw on the way is caught in the path overload and becomes an error line and false.
CKSVSiteListInfo::~CKSVSiteListInfo() = default;

CKSVWindowPosInfo::CKSVWindowPosInfo() {
    std::memset(m_abPlacement, 0, sizeof m_abPlacement);
    // 44 fits in one byte, so with the other bytes zero the leading little-endian uint32 reads 44.
    m_abPlacement[0] = static_cast<uint8_t>(kSize);
}

CKSVWindowPosInfo::~CKSVWindowPosInfo() = default;

CKSVSysInfo::~CKSVSysInfo() = default;

bool CKSVSysInfo::mfn_b_Load(CKSVArchive& archive) {
    for (std::string& text : m_asTexts) text = archive.mfn_s_ReadString();
    return true;
}

CKSVLogDataManager::CKSVLogDataManager(const CKSVScrambleKey& key) : m_xKey(key) {}

CKSVLogDataManager::~CKSVLogDataManager() = default;

bool CKSVLogDataManager::mfn_b_Load(const char* path) {
    CKFile file;
    file.m_bReportErrors = false;
    struct stat info {};
    if (!path || !file.mfn_b_Open(path, "rb") || fstat(fileno(file.m_pStream), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        KLOG_ERROR("Failed in opening data file");
        return false;
    }
    try {
        // The buffer must be set before the first read from the stream.
        setvbuf(file.m_pStream, nullptr, _IOFBF, 4096);
        CKSVArchive header(file.m_pStream, static_cast<uint64_t>(info.st_size), 0, 0, nullptr);
        char magic[4];
        header.mfn_v_Read(magic, sizeof magic);
        if (std::memcmp(magic, "KMQD", sizeof magic) != 0) {
            KLOG_ERROR("Flag of data file is not valid");
            return false;
        }
        m_dwFileVersion = header.mfn_dw_ReadUInt32();
        if (m_dwFileVersion != kCurrentVersion) KLOG_ERROR("Version of data file is old");
        // The body goes on where the header stopped, after 4 + 4 bytes: a 1000-byte file leaves it
        // 992 bytes.
        CKSVArchive body(file.m_pStream, header.mfn_u64_GetBytesLeft(), header.mfn_u64_GetOffset(), m_dwFileVersion,
                         &m_xKey);
        return mfn_b_Load(body);
    } catch (...) {
        KLOG_CAUGHT_IN("Exception is catched in load data function");
    }
    return false;
}

bool CKSVLogDataManager::mfn_b_Load(CKSVArchive& archive) {
    m_vpSites.clear();
    const int32_t siteCount = archive.mfn_i_ReadCount();
    for (int32_t i = 0; i < siteCount; ++i) {
        // The site joins the vector before it loads, so a throw midway leaves the partial site
        // owned.
        m_vpSites.push_back(std::make_unique<CKSVSiteData>());
        m_vpSites.back()->mfn_b_Load(archive);
    }
    m_xOption.mfn_b_Load(archive);
    archive.mfn_v_ReadList(m_vScheduleItems);
    if (archive.mfn_b_From(0x10001)) {
        archive.mfn_v_ReadUInt32List(m_xSiteList.m_vdwItems);
        archive.mfn_v_Read(m_xWindowPos.m_abPlacement, CKSVWindowPosInfo::kSize);
    }
    // The gates follow file order, not version order: a 0x15000 file skips this record but still
    // holds the strings below.
    if (archive.mfn_b_From(0x19009)) m_xScheduleOption.mfn_b_Load(archive);
    if (archive.mfn_b_From(0x14001)) {
        CKSVSysInfo sysInfo;
        sysInfo.mfn_b_Load(archive);
    }
    return true;
}
