// Copyright (c) Kurmo Rivex developers.
//
// CKSVLogDataManager: reads the data file of the previous major version
// (version 2, "krvx.dat") into records that mirror it, and converts them
// into the current data root (projects, profiles, global options). The
// file is read once and never written. Layout:
//
//   "KMQD", uint32 version (0x20500 the newest known; others are read
//   under their gates), then: int32 site count + sites (KSVSiteData.h),
//   the option record (KSVLogOptionData.h), int32 schedule item count +
//   items (KSVScheduleItem.h), from 0x10001 the site list (list of uint32)
//   and the 44-byte window placement, from 0x19009 the schedule option,
//   from 0x14001 fifteen system-information strings (read and dropped).
//   Bytes after that are not examined.
//
// Start-up entry point: fn_b_ImportVersion2Data (below).
//
// Not thread-safe: one reader belongs to the start-up of the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/ksv/KSVLogOptionData.h"
#include "config/ksv/KSVScheduleItem.h"
#include "config/ksv/KSVScrambleKey.h"
#include "config/ksv/KSVSiteData.h"
#include "foundation/KContainers.h"

class CKSVArchive;
class CLogDataManager;

class CKSVSiteListInfo {
public:
    virtual ~CKSVSiteListInfo();
    kvector<uint32_t> m_vdwItems;
};

// The platform's window-placement record, kept as its 44 bytes.
class CKSVWindowPosInfo {
public:
    static constexpr uint32_t kSize = 44;
    // Zeros, with the leading uint32 length set to 44.
    CKSVWindowPosInfo();
    virtual ~CKSVWindowPosInfo();
    uint8_t m_abPlacement[kSize];
};

class CKSVSysInfo {
public:
    static constexpr int kCount = 15;
    virtual ~CKSVSysInfo();
    bool mfn_b_Load(CKSVArchive& archive);
    std::string m_asTexts[kCount];
};

class CKSVLogDataManager {
public:
    static constexpr uint32_t kCurrentVersion = 0x20500;

    // An empty reader. key: the scrambling key of the old program (may be
    // empty: then a file holding scrambled fields fails to load).
    explicit CKSVLogDataManager(const CKSVScrambleKey& key = CKSVScrambleKey());
    // Deletes every site (and so its profiles) and every record.
    virtual ~CKSVLogDataManager();
    CKSVLogDataManager(const CKSVLogDataManager&) = delete;
    CKSVLogDataManager& operator=(const CKSVLogDataManager&) = delete;

    // Loads the file at path. True when the whole body was read. False
    // after an error line: "Failed in opening data file" (nothing read),
    // "Flag of data file is not valid" (not "KMQD"), "Exception is catched
    // in load data function" (a cut or damaged file, a missing key, memory
    // exhausted; a second error line says what and where). A version other
    // than 0x20500 logs "Version of data file is old" and goes on. After a
    // failure the records read so far stay until destruction; nothing else
    // is touched. Never throws.
    bool mfn_b_Load(const char* path);
    // Reads the body from an archive positioned after the version (the
    // archive's version is the file's). True; throws CKException on
    // malformed input.
    bool mfn_b_Load(CKSVArchive& archive);

    // Replaces root's projects and global options by the converted records
    // (root cleared first; options reset to the defaults with the built-in
    // lists, then the carried fields copied). One project per site with a
    // single log source "server1", its profiles with the default report
    // tree and no filters; time ranges through fn_i64_GetNoDSTTime; a site
    // without data folder gets fn_s_MakeUniquePath(data folder, name). The
    // id counter becomes at least the file's counter and at least the
    // highest converted id + 1, raised further by the ids the built-in
    // lists draw. Nothing is saved; the schedule is not touched. Always
    // true; may throw std::bad_alloc.
    // REQUIRES: a successful mfn_b_Load.
    bool mfn_b_ConvertToLogDataManager(CLogDataManager& root) const;

    // Version of the last file loaded; 0 before any.
    uint32_t mfn_dw_GetFileVersion() const { return m_dwFileVersion; }

    kvector<std::unique_ptr<CKSVSiteData>> m_vpSites;  // owned
    CKSVLogOptionData m_xOption;
    CKSVSiteListInfo m_xSiteList;
    CKSVWindowPosInfo m_xWindowPos;
    CKSVScheduleOptionData m_xScheduleOption;
    kvector<CKSVScheduleItem> m_vScheduleItems;

private:
    CKSVScrambleKey m_xKey;
    uint32_t m_dwFileVersion = 0;
};

// The start-up's import of a version-2 installation, for when the data
// folder holds no "krvx.ml" and no version-3 configuration was found:
// loads dataFilePath (the "krvx.dat" the shell found) and, when the load
// succeeds, converts it into root and returns true; otherwise clears root
// (CLogDataManager::mfn_v_Clear: the program starts fresh) and returns
// false. The scrambling key comes from keyFilePath, or when that is empty
// from CKSVScrambleKey::mfn_s_GetDefaultKeyFilePath() ("KRVX_V2_KEYFILE",
// else "krvx2key.ml" in the program folder); a missing key file is logged
// and the import goes on without a key. Saves nothing: the caller saves the
// configuration when it chooses. Never throws but std::bad_alloc.
// REQUIRES: root's data folder is set.
bool fn_b_ImportVersion2Data(CLogDataManager& root, const std::string& dataFilePath,
                             const std::string& keyFilePath = "");
