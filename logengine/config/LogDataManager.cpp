// Copyright (c) Kurmo Rivex developers.
#include "config/LogDataManager.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "config/ConfigNodeIO.h"
#include "config/ConfigVersion.h"
#include "config/CountryTables.h"
#include "config/FilterNode.h"
#include "config/IDObj.h"
#include "config/ProfileData.h"
#include "config/ReportOption.h"
#include "foundation/ConfigFileManager.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

namespace {

// clang-format off
constexpr uint32_t kVersionWithoutVer  = 0x10000;  // a file without "ver"
constexpr uint32_t kVerLastOldDatabase = 0x1000C;  // this and older: statistics removed
constexpr uint32_t kVerDebugMode       = 0x1000D;  // "debugmode" read from here on
constexpr uint32_t kVerCPUPercent      = 0x10006;  // older: "cpupercent" 1.0
constexpr uint32_t kVerFilterFileTypes = 0x41000;  // older: hit filters migrated
// clang-format on

bool fn_b_Fail(const char* message = "") {
    KLOG_ERROR(message);
    return false;
}

// Lets the options (whose save is not const) and the projects (which need
// the file types) go through fn_b_SaveChildNode.
template <class Save>
struct CSaveCall {
    Save m_save;
    bool mfn_b_Save(CConfigNode* node) const { return m_save(node); }
};
template <class Save>
CSaveCall(Save) -> CSaveCall<Save>;

// Copies src to dst through a private temporary file renamed over dst, so a
// backup is never half written and never readable by others.
bool fn_b_CopyFilePrivate(const std::string& src, const std::string& dst) {
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    std::string temp = dst + ".XXXXXX";
    const int out = ::mkstemp(temp.data());  // mode 0600
    bool ok = out >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += w;
        }
    }
    ::close(in);
    if (out >= 0) {
        ok = ok && ::fsync(out) == 0;
        ok = ::close(out) == 0 && ok;
        ok = ok && ::rename(temp.c_str(), dst.c_str()) == 0;
        if (!ok) ::unlink(temp.c_str());
    }
    return ok;
}

bool fn_b_ProjectNameLess(const std::unique_ptr<CProjectData>& a, const std::unique_ptr<CProjectData>& b) {
    return strcasecmp(a->m_xSiteInfo.m_sName.c_str(), b->m_xSiteInfo.m_sName.c_str()) < 0;
}

// The data root exists before the application object starts.
CLogDataManager* const g_pLogDataManagerAtStart = fn_p_GetLogDataManager();

}  // namespace

CLogDataManager* fn_p_GetLogDataManager() {
    static CLogDataManager manager;
    return &manager;
}

CLogDataManager::CLogDataManager() { fn_v_SetReportLookOption(&m_xOption.m_xReportExportOption); }

CLogDataManager::~CLogDataManager() {
    mfn_v_Clear();
    fn_v_SetReportLookOption(nullptr);
}

// ---- Load and save

bool CLogDataManager::mfn_b_Load(const char* path) {
    try {
        mfn_v_Clear();
        if (mfn_s_GetDataDir().empty()) return fn_b_Fail("no data folder: the configuration is not loaded");
        CConfigFileManager manager;
        if (!manager.mfn_b_Read(path)) return fn_b_Fail();
        return mfn_b_LoadRoot(manager.m_root, path);
    } catch (const std::exception& e) {
        KLOG_ERROR(e.what());
    } catch (...) {
        KLOG_ERROR("");
    }
    mfn_v_Clear();
    return false;
}

bool CLogDataManager::mfn_b_LoadRoot(CConfigNode& root, const char* path) {
    int32_t stored = static_cast<int32_t>(kVersionWithoutVer);
    root.mfn_b_GetIntValue("ver", stored);
    const uint32_t version = static_cast<uint32_t>(stored);
    g_dwConfigVersion = version;
    int32_t debugLevel = 0;
    if (version >= kVerDebugMode) root.mfn_b_GetIntValue("debugmode", debugLevel);
    fn_v_SetDebugLevel(debugLevel);

    if (!fn_b_LoadChildNode(&root, "option", m_xOption)) return fn_b_Fail();
    m_xOption.mfn_v_ApplyFormatSettings();
    // Default report trees built by the project loads take their row
    // counts from these options.
    fn_v_SetReportLookOption(&m_xOption.m_xReportExportOption);

    for (CConfigNode* node = root.mfn_p_FindChildNode("project", nullptr); node;
         node = root.mfn_p_FindChildNode("project", node)) {
        auto project = std::make_unique<CProjectData>();
        if (!project->mfn_b_Load(node)) return fn_b_Fail();
        m_vpProject.push_back(std::move(project));
    }
    std::stable_sort(m_vpProject.begin(), m_vpProject.end(), fn_b_ProjectNameLess);

    if (!fn_b_LoadChildNode(&root, "sysid", fn_x_GetSysIDGenerator())) return fn_b_Fail();

    if (version <= kVerLastOldDatabase) {
        fn_v_LogEventMsg("Removing the statistics of every profile: %s is of the old version %u.%u.%u.%u", path,
                         version >> 16, (version >> 12) & 0xF, (version >> 8) & 0xF, version & 0xFF);
        mfn_v_RemoveAllProfileDatabases();
    }
    if (version < kVerCPUPercent) m_xOption.m_xAnalyzeOption.m_dCPUPercent = 1.0;
    if (version != kCurrentConfigVersion) mfn_v_BackupDataFile(path, true);
    fn_x_GetSysIDGenerator().mfn_v_SetCounter(mfn_i_GetMaxID() + 1);
    m_xOption.mfn_v_AssignMissingIDs();
    if (version < kVerFilterFileTypes) mfn_v_MigrateProfileFilters();
    return true;
}

bool CLogDataManager::mfn_b_Save(const char* path) {
    CConfigFileManager manager;
    try {
        manager.mfn_b_BeginSave(path);
        if (mfn_b_SaveRoot(manager.m_root)) {
            manager.mfn_v_EndSave();
            return true;
        }
        KLOG_ERROR("");
    } catch (const std::exception& e) {
        KLOG_ERROR(e.what());
    } catch (...) {
        KLOG_ERROR("");
    }
    manager.mfn_v_CancelSave();
    return false;
}

bool CLogDataManager::mfn_b_SaveRoot(CConfigNode& root) {
    root.mfn_b_AddIntValue("ver", static_cast<int32_t>(kCurrentConfigVersion));
    root.mfn_b_AddIntValue("debugmode", fn_i_GetDebugLevel());
    const CFileTypeList& fileTypes = m_xOption.m_vFileType;
    for (const auto& project : m_vpProject) {
        const CSaveCall saveProject{[&](CConfigNode* node) { return project->mfn_b_Save(node, fileTypes); }};
        if (!fn_b_SaveChildNode(&root, "project", saveProject)) return false;
    }
    const CSaveCall saveOption{[this](CConfigNode* node) { return m_xOption.mfn_b_Save(node); }};
    return fn_b_SaveChildNode(&root, "option", saveOption) &&
           fn_b_SaveChildNode(&root, "sysid", fn_x_GetSysIDGenerator());
}

void CLogDataManager::mfn_v_Clear() {
    m_vpProject.clear();
    m_xOption.mfn_v_Reset();
    m_xKeywordTable.mfn_v_Clear();
    m_mapCountryName.clear();
    m_mapProvinceName.clear();
    m_mapCountryCode.clear();
    m_mapRegion.clear();
    m_xIPInfo.mfn_v_Clear();
}

void CLogDataManager::mfn_v_BackupDataFile(const char* path, bool versioned) {
    if (!path || !fn_b_IsFileExist(path)) return;
    const uint32_t v = g_dwConfigVersion;
    const std::string target = versioned && v != kCurrentConfigVersion
                                   ? fn_s_Format("%s.%u.%u.%u.%u.bk", path, v >> 16, (v >> 12) & 0xF, (v >> 8) & 0xF,
                                                 v & 0xFF)
                                   : std::string(path) + ".bk";
    fn_b_CopyFilePrivate(path, target);
}

// ---- Projects

std::string CLogDataManager::mfn_s_GetNewProjectName() const {
    int32_t n = static_cast<int32_t>(m_vpProject.size());
    std::string candidate;
    const auto taken = [&candidate](const auto& project) {
        return strcasecmp(project->m_xSiteInfo.m_sName.c_str(), candidate.c_str()) == 0;
    };
    do candidate = fn_s_Format("Project %d", ++n);
    while (std::any_of(m_vpProject.begin(), m_vpProject.end(), taken));
    return candidate;
}

int32_t CLogDataManager::mfn_i_GetMaxID() const {
    int32_t maxID = std::max(fn_x_GetSysIDGenerator().mfn_i_GetCounter() - 1, 0);
    for (const auto& project : m_vpProject) maxID = std::max(maxID, project->mfn_i_GetMaxID());
    return std::max(maxID, m_xOption.mfn_i_GetMaxID());
}

CProjectData* CLogDataManager::mfn_p_GetProjectByIndex(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_vpProject.size()) {
        KLOG_ERROR("project index is out of range");
        return nullptr;
    }
    return m_vpProject[static_cast<size_t>(index)].get();
}

void CLogDataManager::mfn_v_DeleteProject(CProjectData* project) {
    const auto found = std::find_if(m_vpProject.begin(), m_vpProject.end(),
                                    [project](const auto& owned) { return owned.get() == project; });
    if (found == m_vpProject.end()) {
        KLOG_ERROR("project is not found, parameter is invalid");
        return;
    }
    while (!project->m_vpProfile.empty()) project->mfn_v_DeleteProfile(project->m_vpProfile.back().get());
    fn_b_RemoveStatisticsFolder(project->m_sDataFolder);
    m_vpProject.erase(found);
}

CProjectData* CLogDataManager::mfn_p_CopyProject(const CProjectData* project) {
    if (!project) {
        KLOG_ERROR("no project to copy");
        return nullptr;
    }
    const std::string dataDir = mfn_s_GetDataDir();
    if (dataDir.empty()) return nullptr;
    auto copy = std::make_unique<CProjectData>(*project);
    copy->m_xSiteInfo.m_sName = "Copy of " + project->m_xSiteInfo.m_sName;
    copy->m_sDataFolder = fn_s_MakeUniquePath(dataDir, copy->m_xSiteInfo.m_sName);
    CSysIDGenerator& ids = fn_x_GetSysIDGenerator();
    copy->m_iID = ids.mfn_i_NewID();
    for (const auto& profile : copy->m_vpProfile) profile->m_iID = ids.mfn_i_NewID();
    copy->mfn_v_RefreshProfileDataFolders();
    m_vpProject.push_back(std::move(copy));
    return m_vpProject.back().get();
}

void CLogDataManager::mfn_v_RemoveAllProfileDatabases() {
    for (const auto& project : m_vpProject)
        for (const auto& profile : project->m_vpProfile) fn_b_RemoveStatisticsFolder(profile->m_sDataFolder);
}

void CLogDataManager::mfn_v_MigrateProfileFilters() {
    for (const auto& project : m_vpProject)
        for (const auto& profile : project->m_vpProfile)
            fn_v_MigrateFilterTreeV41(profile->m_pHitsFilter.get(), m_xOption.m_vFileType);
}

// ---- Folders

std::string CLogDataManager::mfn_s_GetDataDir() {
    if (m_sDataDir.empty()) m_sDataDir = fn_s_GetDataDir();
    if (m_sDataDir.empty()) {
        KLOG_ERROR("the data folder cannot be made");
        return std::string();
    }
    if (!fn_b_IsDir(m_sDataDir)) {
        if (!fn_b_CheckDirectory(m_sDataDir.c_str())) {
            KLOG_ERROR(fn_s_Format("the data folder %s cannot be made", m_sDataDir.c_str()));
            return std::string();
        }
        ::chmod(m_sDataDir.c_str(), 0700);
    }
    return m_sDataDir;
}

std::string CLogDataManager::mfn_s_GetProgramDir() const {
    return m_sProgramDir.empty() ? fn_s_GetProgramDir() : m_sProgramDir;
}

// ---- Country tables and IP data

bool CLogDataManager::mfn_b_InitIPInfoData(CProgressCallbackData& progress) {
    m_xIPInfo.mfn_v_Clear();

    m_mapRegion.clear();
    for (const SRegionEntry& region : fn_x_GetRegionTable()) {
        const std::string_view codes = region.m_pszCountries;
        for (size_t at = 0; at < codes.size();) {
            size_t end = codes.find(' ', at);
            if (end == std::string_view::npos) end = codes.size();
            const int32_t index = fn_i_GetCountryIndex(codes.substr(at, end - at));
            if (index >= 0) m_mapRegion[index] = region.m_iID;
            at = end + 1;
        }
    }

    const auto countries = fn_x_GetCountryTable();
    m_mapCountryCode.clear();
    m_mapCountryName.clear();
    for (int32_t index = 0; index < kCountryMapCount; ++index) {
        m_mapCountryCode[countries[static_cast<size_t>(index)].m_pszCode] = index;
        m_mapCountryName[index] = countries[static_cast<size_t>(index)].m_pszName;
    }
    m_mapCountryCode["UK"] = fn_i_GetCountryIndex("UK");

    m_mapProvinceName.clear();
    for (const SProvinceEntry& province : fn_x_GetProvinceTable())
        m_mapProvinceName[province.m_pszName] = province.m_pszChineseName;

    const std::string path = mfn_s_GetProgramDir() + kIPInfoFileName;
    if (!m_xIPInfo.mfn_b_Load(path.c_str(), progress)) return fn_b_Fail();
    return true;
}
