// Copyright (c) Kurmo Rivex developers.
#include "config/ProjectData.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "config/ConfigNodeIO.h"
#include "config/LogDataManager.h"
#include "config/NameOrder.h"
#include "config/ProfileData.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

namespace {

// Holds a project in memory, writes it to configuration nodes and reads it back, and looks after
// the profiles it owns. A new or copied profile is first named and given its folder, then passes
// through mfn_b_AddProfile, which assigns the id and has mfn_i_PlaceProfile move it to its place
// by name. A load appends the profiles it reads and sorts them once. The project's name decides
// whether name order applies at all, and its data folder must be set before profiles can get
// folders under it.
constexpr const char* kSampleProjectName = "Sample Project";
constexpr const char* kNoFolderMessage = "the project has no data folder";
constexpr const char* kCopyPrefix = "Copy of ";

bool fn_b_Fail() {
    KLOG_ERROR("");
    return false;
}

// A profile's save bound to the file-type list, as fn_b_SaveChildNode
// takes records.
struct CProfileSave {
    // Both members are references, so an object of this type must not outlive the profile and the
    // list; mfn_b_Save below uses it as a temporary within one call.
    const CProfileData& m_xProfile;
    const CFileTypeList& m_vFileTypes;
    bool mfn_b_Save(CConfigNode* node) const { return m_xProfile.mfn_b_Save(node, m_vFileTypes); }
};

// text before and after the first "?".
void fn_v_SplitAtQuery(const std::string& text, std::string& path, std::string& query) {
    // The path is assigned before the query is cut, so text must not be the same string as path.
    // Only the first mark counts: "/ad?x=1?y" gives "/ad" and "x=1?y". Without a mark, substr(0,
    // npos) yields the whole text as path.
    const size_t mark = text.find('?');
    path = text.substr(0, mark);
    query = mark == std::string::npos ? std::string() : text.substr(mark + 1);
}

}  // namespace

bool fn_b_RemoveStatisticsFolder(const std::string& dir) {
    if (dir.empty() || !fn_b_IsDir(dir)) return false;
    // fn_b_RemoveDir refuses a folder it cannot list, and an empty one
    // cannot be listed: a profile that never ran leaves one.
    std::error_code error;
    // If the emptiness test itself fails, is_empty returns false and sets error instead of
    // throwing, so the work falls through to fn_b_RemoveDir. rmdir removes only an empty folder,
    // so a file that appears in between makes it fail rather than get lost.
    if (std::filesystem::is_empty(dir, error)) return ::rmdir(dir.c_str()) == 0;
    // Below the data folder, a link at any level is refused.
    return fn_b_RemoveDir(dir, fn_p_GetLogDataManager()->m_sDataDir);
}

// ---- CProjectInfo

bool CProjectInfo::mfn_b_Save(CConfigNode* node) const {
    return node->mfn_b_AddStrValue("name", m_sName) && node->mfn_b_AddStrListValue("url", m_vsURL) &&
           node->mfn_b_AddStrListValue("homepage", m_vsHomePage);
}

bool CProjectInfo::mfn_b_Load(CConfigNode* node) {
    return fn_b_GetRequired(node, "name", m_sName) && fn_b_GetRequired(node, "url", m_vsURL) &&
           fn_b_GetRequired(node, "homepage", m_vsHomePage);
}

std::string CProjectInfo::mfn_s_GetHomePage() const {
    if (m_vsURL.empty()) return std::string();
    const std::string& url = m_vsURL.front();
    std::string home = url.find("://") == std::string::npos ? "http://" + url : url;
    // Paths are appended with their own '/': "http://H/" gives "http://H".
    const size_t keep = home.find("://") + 3;
    while (home.size() > keep && home.back() == '/') home.pop_back();
    return home;
}

// ---- CCookieOption

bool CCookieOption::mfn_b_Save(CConfigNode* node) const {
    return node->mfn_b_AddIntValue("visitoridmode", m_iVisitorIDMode) &&
           node->mfn_b_AddStrValue("identtext", m_sIdentText);
}

bool CCookieOption::mfn_b_Load(CConfigNode* node) {
    return fn_b_GetRequired(node, "visitoridmode", m_iVisitorIDMode) &&
           fn_b_GetRequired(node, "identtext", m_sIdentText);
}

// ---- CAdvertisingDefinition

bool CAdvertisingDefinition::mfn_b_Save(CConfigNode* node) const {
    return node->mfn_b_AddStrValue("name", m_sName) && node->mfn_b_AddStrValue("filename", m_sFileName) &&
           node->mfn_b_AddStrValue("clickstring", m_sClickString);
}

bool CAdvertisingDefinition::mfn_b_Load(CConfigNode* node) {
    return fn_b_GetRequired(node, "name", m_sName) && fn_b_GetRequired(node, "filename", m_sFileName) &&
           fn_b_GetRequired(node, "clickstring", m_sClickString);
}

void CAdvertisingDefinition::mfn_v_SplitURLs() {
    fn_v_SplitAtQuery(m_sFileName, m_sFilePath, m_sFileQuery);
    fn_v_SplitAtQuery(m_sClickString, m_sClickPath, m_sClickQuery);
}

// ---- CProjectData

CProjectData::CProjectData() = default;

// Written by hand because the vector of unique_ptr cannot be copied; the members start at their
// defaults and the assignment fills them.
CProjectData::CProjectData(const CProjectData& other) : CIDObj() { *this = other; }

// Defined here, where CProfileData is a complete type; the header only declares that class, and
// unique_ptr needs the full definition to delete a profile.
CProjectData::~CProjectData() = default;

CProjectData& CProjectData::operator=(const CProjectData& other) {
    // Without this test a self-assignment would clear the very data it is about to copy.
    if (this == &other) return *this;
    mfn_v_Clear();
    m_iID = other.m_iID;
    m_xSiteInfo = other.m_xSiteInfo;
    m_xLogFileCfg = other.m_xLogFileCfg;
    m_xCookieOption = other.m_xCookieOption;
    m_vAdvertising = other.m_vAdvertising;
    m_sDataFolder = other.m_sDataFolder;
    // The profiles keep the source's order and are not sorted again; the name that decides on the
    // ordering was copied with m_xSiteInfo above.
    for (const auto& source : other.m_vpProfile) {
        auto profile = std::make_unique<CProfileData>();
        *profile = *source;
        m_vpProfile.push_back(std::move(profile));
    }
    return *this;
}

// Starting from the project's own id gives a result without profiles too: project id 7 with
// profile maxima 9 and 4 gives 9.
int32_t CProjectData::mfn_i_GetMaxID() const {
    int32_t maxID = m_iID;
    for (const auto& profile : m_vpProfile) maxID = std::max(maxID, profile->mfn_i_GetMaxID());
    return maxID;
}

void CProjectData::mfn_v_Clear() {
    m_iID = 0;
    m_xSiteInfo = CProjectInfo();
    m_xLogFileCfg = CLogFileCfgData();
    m_xCookieOption = CCookieOption();
    m_vpProfile.clear();
    m_vAdvertising.clear();
    m_sDataFolder.clear();
}

bool CProjectData::mfn_b_Save(CConfigNode* node, const CFileTypeList& fileTypes) const {
    if (!CIDObj::mfn_b_Save(node) || !node->mfn_b_AddStrValue("datafolder", m_sDataFolder) ||
        !fn_b_SaveChildNode(node, "siteinfo", m_xSiteInfo) ||
        !fn_b_SaveChildNode(node, "logfileoption", m_xLogFileCfg) ||
        !fn_b_SaveChildNode(node, "cookieoption", m_xCookieOption))
        return fn_b_Fail();
    // A profile's save needs the file-type list as a second argument, so it goes through
    // CProfileSave, while the advertisement definitions below can be handed over as a plain list.
    for (const auto& profile : m_vpProfile)
        if (!fn_b_SaveChildNode(node, "profile", CProfileSave{*profile, fileTypes})) return fn_b_Fail();
    if (!fn_b_SaveChildNodes(node, "advertspec", m_vAdvertising)) return fn_b_Fail();
    return true;
}

bool CProjectData::mfn_b_Load(CConfigNode* node) {
    // Clearing first keeps profiles of an earlier load from mixing with the ones appended below.
    mfn_v_Clear();
    if (!fn_b_GetRequired(node, "id", m_iID) || !fn_b_GetRequired(node, "datafolder", m_sDataFolder) ||
        !fn_b_LoadChildNode(node, "siteinfo", m_xSiteInfo) ||
        !fn_b_LoadChildNode(node, "logfileoption", m_xLogFileCfg) ||
        !fn_b_LoadChildNode(node, "cookieoption", m_xCookieOption))
        return fn_b_Fail();
    // Each search continues after the child found before, and null starts at the first. A project
    // without "profile" nodes is valid and loads with an empty list.
    for (CConfigNode* child = node->mfn_p_FindChildNode("profile", nullptr); child;
         child = node->mfn_p_FindChildNode("profile", child)) {
        auto profile = std::make_unique<CProfileData>();
        // On failure the local unique_ptr deletes the half-read profile. Those loaded before it
        // stay in the list, still in file order, because the sort has not run yet.
        if (!profile->mfn_b_Load(child)) return fn_b_Fail();
        m_vpProfile.push_back(std::move(profile));
    }
    // Must follow the load of "siteinfo", since the project's name decides whether to sort.
    mfn_v_SortProfiles();
    if (!fn_b_LoadChildNodes(node, "advertspec", m_vAdvertising)) return fn_b_Fail();
    return true;
}

// The comparison is exact, case included, and is made anew on each call. Renaming a project to or
// from this name therefore changes the rule, and mfn_v_SortProfiles has to run for the list to
// follow it.
bool CProjectData::mfn_b_KeepsProfileOrder() const {
    // The sample project's profiles are in the order the sample was built.
    return m_xSiteInfo.m_sName == kSampleProjectName;
}

void CProjectData::mfn_v_SortProfiles() {
    // Profiles whose names compare equal keep their relative order. Only the unique_ptrs move, so
    // raw pointers to profiles stay valid.
    if (!mfn_b_KeepsProfileOrder())
        std::stable_sort(m_vpProfile.begin(), m_vpProfile.end(),
                         [](const auto& a, const auto& b) { return fn_b_NameLess(a->m_sName, b->m_sName); });
}

bool CProjectData::mfn_b_AddProfile(std::unique_ptr<CProfileData> profile) {
    // The profile is used without a null test, so callers must pass a real one.
    profile->m_iID = fn_x_GetSysIDGenerator().mfn_i_NewID();
    m_vpProfile.push_back(std::move(profile));
    // The parameter is empty after the move, so the pointer is taken from the vector. The profile
    // may then leave the last position; callers should keep its pointer, not an index.
    mfn_i_PlaceProfile(m_vpProfile.back().get());
    return true;
}

int32_t CProjectData::mfn_i_PlaceProfile(const CProfileData* profile) {
    // Compared by address, because several profiles may share a name.
    const auto found = std::find_if(m_vpProfile.begin(), m_vpProfile.end(),
                                    [profile](const auto& owned) { return owned.get() == profile; });
    if (found == m_vpProfile.end()) return -1;
    const size_t index = static_cast<size_t>(found - m_vpProfile.begin());
    if (mfn_b_KeepsProfileOrder()) return static_cast<int32_t>(index);
    return static_cast<int32_t>(fn_n_MoveToNamePlace(
        m_vpProfile, index, [](const CProfileData& p) -> const std::string& { return p.m_sName; }));
}

void CProjectData::mfn_v_AddDefaultProfile(const std::string& dataDir) {
    // Tested before anything is created, so a project without a folder gains no profile.
    // mfn_p_CopyProfile differs here: its copy is still added, with an empty folder.
    if (m_sDataFolder.empty()) {
        KLOG_ERROR(kNoFolderMessage);
        return;
    }
    auto profile = std::make_unique<CProfileData>();
    profile->mfn_v_InitAsDefaultProfile(m_sDataFolder, dataDir);
    mfn_b_AddProfile(std::move(profile));
}

CProfileData* CProjectData::mfn_p_CopyProfile(const CProfileData* source) {
    auto profile = std::make_unique<CProfileData>();
    *profile = *source;
    // The name must be set before the next steps: the new folder is named after it, and
    // mfn_b_AddProfile sorts by it. Copying "Daily" twice gives two profiles called "Copy of
    // Daily".
    profile->m_sName = kCopyPrefix + source->m_sName;
    mfn_v_RenewProfileFolder(*profile);
    // Taken before ownership moves into the list; the object stays at the same address wherever
    // the list places it.
    CProfileData* copy = profile.get();
    mfn_b_AddProfile(std::move(profile));
    return copy;
}

void CProjectData::mfn_v_DeleteProfile(CProfileData* profile) {
    const auto found = std::find_if(m_vpProfile.begin(), m_vpProfile.end(),
                                    [profile](const auto& owned) { return owned.get() == profile; });
    if (found == m_vpProfile.end()) {
        KLOG_ERROR("profile is not found, parameter is invalid");
        return;
    }
    // Has to come before the erase, which destroys the profile that holds this path. The result is
    // not consulted, so the profile leaves the list either way, and the caller's pointer is
    // invalid afterwards.
    fn_b_RemoveStatisticsFolder(profile->m_sDataFolder);
    m_vpProfile.erase(found);
}

std::string CProjectData::mfn_s_GetNewProfileName() const {
    // With three profiles the first candidate is "Profile 4", then "Profile 5" if that is taken.
    // The loop ends because a finite list can occupy only so many names.
    int32_t n = static_cast<int32_t>(m_vpProfile.size());
    std::string candidate;
    do candidate = fn_s_Format("Profile %d", ++n);
    while (mfn_p_GetProfileByName(candidate));
    return candidate;
}

// Where names differ only in case or are equal, the one earlier in the list wins. The project
// keeps ownership of the result.
CProfileData* CProjectData::mfn_p_GetProfileByName(const std::string& name) const {
    for (const auto& profile : m_vpProfile)
        if (strcasecmp(profile->m_sName.c_str(), name.c_str()) == 0) return profile.get();
    return nullptr;
}

CProfileData* CProjectData::mfn_p_GetProfileByID(int32_t id) const {
    for (const auto& profile : m_vpProfile)
        if (profile->m_iID == id) return profile.get();
    return nullptr;
}

void CProjectData::mfn_v_RefreshProfileDataFolders() {
    for (const auto& profile : m_vpProfile) mfn_v_RenewProfileFolder(*profile);
}

void CProjectData::mfn_v_RenewProfileFolder(CProfileData& profile) const {
    // fn_s_MakeUniquePath takes "" for the current folder: never let a
    // project without a folder scatter statistics folders there.
    if (m_sDataFolder.empty()) {
        KLOG_ERROR(kNoFolderMessage);
        // Clearing drops any folder the profile had before, and fn_b_RemoveStatisticsFolder
        // returns at once for an empty path.
        profile.m_sDataFolder.clear();
        return;
    }
    profile.mfn_v_RenewDataFolder(m_sDataFolder);
}

bool CProjectData::mfn_b_IsChanged(const CProjectData& other) const {
    if (m_xSiteInfo.m_vsURL != other.m_xSiteInfo.m_vsURL ||
        m_xSiteInfo.m_vsHomePage != other.m_xSiteInfo.m_vsHomePage ||
        !(m_xLogFileCfg.m_xFormat == other.m_xLogFileCfg.m_xFormat) ||
        !(m_xCookieOption == other.m_xCookieOption))
        return true;
    const auto& servers = m_xLogFileCfg.m_vServers;
    const auto& otherServers = other.m_xLogFileCfg.m_vServers;
    // The sizes must match before the loop indexes both lists. Sources are compared position by
    // position, so the same ones in another order count as a change.
    if (servers.size() != otherServers.size()) return true;
    for (size_t i = 0; i < servers.size(); ++i)
        if (servers[i].m_sName != otherServers[i].m_sName || servers[i].m_iType != otherServers[i].m_iType)
            return true;
    if (m_vAdvertising.size() != other.m_vAdvertising.size()) return true;
    for (size_t i = 0; i < m_vAdvertising.size(); ++i) {
        const CAdvertisingDefinition& a = m_vAdvertising[i];
        const CAdvertisingDefinition& b = other.m_vAdvertising[i];
        // Only the three stored strings are compared. The defaulted operator== would also include
        // the parts filled by mfn_v_SplitURLs, so a split definition would differ from the same
        // one freshly loaded.
        if (a.m_sName != b.m_sName || a.m_sFileName != b.m_sFileName || a.m_sClickString != b.m_sClickString)
            return true;
    }
    return false;
}
