// Copyright (c) Kurmo Rivex developers.
#include "config/LogDataManager.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "config/ConfigNodeIO.h"
#include "config/ConfigVersion.h"
#include "config/CountryTables.h"
#include "config/EmailServerOptionData.h"
#include "config/FilterNode.h"
#include "config/IDObj.h"
#include "config/NameOrder.h"
#include "config/ProfileData.h"
#include "config/ReportOption.h"
#include "foundation/CaughtException.h"
#include "foundation/ConfigFileManager.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/PasswordCipher.h"
#include "foundation/Progress.h"
#include "foundation/WorkerThreads.h"

namespace {

// clang-format off
constexpr uint32_t kVerFirst          = 0x10000;  // the first version ever written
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
    // mfn_b_Save is const and calls m_save, so the callable needs a const call operator; the
    // lambdas used here have one because they are not mutable.
    Save m_save;
    bool mfn_b_Save(CConfigNode* node) const { return m_save(node); }
};
// The guide lets a CSaveCall be declared from a lambda alone, whose type cannot be written out.
template <class Save>
CSaveCall(Save) -> CSaveCall<Save>;

// Writes text to dst through a private temporary file renamed over dst, so
// a backup is never half written and never readable by others.
bool fn_b_WriteFilePrivate(const std::string& dst, const std::string& text) {
    // The temporary name extends dst, so both lie in the same folder and the rename stays within
    // one file system. mkstemp replaces the X's in place, and temp then holds the name really
    // used.
    std::string temp = dst + ".XXXXXX";
    const int out = ::mkstemp(temp.data());  // mode 0600
    if (out < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        // A write may take fewer bytes than offered, so each round goes on from done. An
        // interrupted call is repeated; a result of 0 counts as failure, or the loop could spin
        // forever.
        const ssize_t w = ::write(out, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) done += static_cast<size_t>(w);
    }
    // The bytes are flushed before the rename, so the name dst does not come to stand for contents
    // that have not reached the disk.
    ok = ok && ::fsync(out) == 0;
    // close stands on the left of && so that the descriptor is released after an earlier failure
    // too.
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), dst.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// A file older than the enciphered SMTP password holds it in plain text.
// True when the configuration file at path does: text is then its bytes
// with that password in its stored form, marked by "passwordenciphered=1"
// on the line after it, every other byte as it was.
bool fn_b_EncipherPlainMailPassword(const std::string& path, std::string& text) {
    // The file is read twice: parsed here to learn the version, account and password, and later as
    // raw text, in which just the password line is changed. A file that cannot be parsed gives
    // false, and its caller copies it as it is.
    CConfigFileManager manager;
    try {
        if (!manager.mfn_b_Read(path)) return false;
    } catch (const std::exception&) {
        return false;
    }
    int32_t version = 0, type = 0;
    bool marked = false;
    CConfigNode* option = manager.m_root.mfn_p_FindChildNode("option", nullptr);
    CConfigNode* email = option ? option->mfn_p_FindChildNode("email", nullptr) : nullptr;
    std::string account, password;
    // A missing or non-positive version is ruled out before the cast, which would turn a negative
    // number into a huge one. From kEncipheredMailPasswordVersion on, the password is already in
    // its stored form.
    if (!manager.m_root.mfn_b_GetIntValue("ver", version) || version <= 0 ||
        static_cast<uint32_t>(version) >= kEncipheredMailPasswordVersion || !email)
        return false;
    email->mfn_b_GetIntValue("type", type);
    email->mfn_b_GetBoolValue(kPasswordEncipheredKey, marked);
    email->mfn_b_GetStrValue("account", account);
    email->mfn_b_GetStrValue("password", password);
    // The marker keeps a file that was already converted from being enciphered a second time. The
    // account must be present because the stored form is made from password and account together.
    if (type != 0 || marked || account.empty() || password.empty()) return false;

    if (!fn_b_ReadWholeFile(path, text)) return false;
    // The password line of the top-level "option" node's "email" node
    // (profiles may hold nodes named "email" too).
    std::vector<std::string> nodes;
    // Walks the text line by line, keeping in nodes the names of the nodes open at that point. The
    // password line counts only when the stack is exactly option, email; an email node inside a
    // project has a longer or different path.
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // The search does not stop at a line end, so on a blank line it lands on end or beyond,
        // which the next test skips.
        const size_t first = text.find_first_not_of(" \t", start);
        if (first == std::string::npos || first >= end) continue;
        // A carriage return is kept out of the compared line but remembered, so that the new lines
        // end the way the old one did.
        const bool crlf = end < text.size() && end > first && text[end - 1] == '\r';
        const size_t contentEnd = crlf ? end - 1 : end;
        const std::string_view line(text.data() + first, contentEnd - first);
        if (line.starts_with("</")) {
            // A closing line pops the innermost node without comparing names; a surplus one on an
            // empty stack is ignored.
            if (!nodes.empty()) nodes.pop_back();
        } else if (line.starts_with("<") && !line.starts_with("<!") && !line.starts_with("<?")) {
            // For "<Email>" the ">" is at 6, so 5 characters from position 1 give "Email",
            // lowercased below to match "email". Without a ">" the rest of the line is taken.
            std::string name(line.substr(1, line.find('>') - 1));
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            nodes.push_back(name);
        } else if (nodes == std::vector<std::string>{"option", "email"} && line.size() >= 9 &&
                   strncasecmp(line.data(), "password=", 9) == 0) {
            if (end == text.size()) return false;
            // What follows the value's closing quote (a blank) stays.
            const size_t quote = line.rfind('"');
            // Position 9 is the opening quote right after "password=", so only a later quote can
            // be the closing one. In password="abc" followed by a blank, the last quote is at 13
            // and the tail is that blank.
            const std::string tail(quote != std::string_view::npos && quote > 9 ? line.substr(quote + 1) : "");
            const std::string indent = text.substr(start, first - start);
            const std::string lineEnd = crlf ? "\r\n" : "\n";
            std::string lines = indent;
            lines += "password=\"";
            lines += fn_s_EncryptPassword(password, account);
            lines += "\"";
            lines += tail;
            lines += lineEnd;
            lines += indent;
            lines += kPasswordEncipheredKey;
            lines += "=1";
            lines += lineEnd;
            // The replaced range includes the old newline, since lines brings its own line ends.
            // The result is two lines with the same indent: the password and its marker.
            text.replace(start, end + 1 - start, lines);
            return true;
        }
    }
    return false;
}

// Copies src to dst privately; a plain SMTP password is enciphered in the
// copy.
bool fn_b_CopyFilePrivate(const std::string& src, const std::string& dst) {
    std::string text;
    // The first call fills text only for a file with a plain password; otherwise the second reads
    // it unchanged. The copy therefore fails here only when the raw read fails, not when the file
    // cannot be parsed.
    if (!fn_b_EncipherPlainMailPassword(src, text) && !fn_b_ReadWholeFile(src, text)) return false;
    return fn_b_WriteFilePrivate(dst, text);
}

std::string fn_s_VersionText(uint32_t v) {
    return fn_s_Format("%u.%u.%u.%u", v >> 16, (v >> 12) & 0xF, (v >> 8) & 0xF, v & 0xFF);
}

// The file's version; 0 with what is wrong in damage when "ver" is
// missing, not a decimal number, or not a version this program ever wrote.
uint32_t fn_dw_ReadVersion(const CConfigNode& root, std::string& damage) {
    std::string text;
    if (!root.mfn_b_GetOrigValue("ver", text)) {
        damage = "it has no version line";
        return 0;
    }
    uint64_t value = 0;
    // Ten digits are enough for any 32-bit value and cannot overflow the 64-bit sum. Signs, blanks
    // and an empty text are refused as not a number.
    bool number = !text.empty() && text.size() <= 10;
    for (const char c : text) {
        number = number && c >= '0' && c <= '9';
        if (number) value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!number) {
        damage = fn_s_Format("its version \"%s\" is not a number", text.c_str());
        return 0;
    }
    // The lower bound is 65536, so an accepted version is never 0 and 0 stays free to mean damage.
    // The upper bound also refuses files of a newer version.
    if (value < kVerFirst || value > kCurrentConfigVersion) {
        damage = fn_s_Format("its version %s is not one this program ever wrote", text.c_str());
        return 0;
    }
    return static_cast<uint32_t>(value);
}

bool fn_b_ProjectNameLess(const std::unique_ptr<CProjectData>& a, const std::unique_ptr<CProjectData>& b) {
    return fn_b_NameLess(a->m_xSiteInfo.m_sName, b->m_xSiteInfo.m_sName);
}

// The data root exists before the application object starts.
CLogDataManager* const g_pLogDataManagerAtStart = fn_p_GetLogDataManager();

}  // namespace

CLogDataManager* fn_p_GetLogDataManager() {
    // Built on the first call, wherever that comes from; the pointer initialised above forces that
    // call at start-up at the latest.
    static CLogDataManager manager;
    return &manager;
}

CLogDataManager::CLogDataManager() { fn_v_SetReportLookOption(&m_xOption.m_xReportExportOption); }

// Clearing first also waits for an IP table load still running on its thread. The registered
// report options are a member of this object, so the pointer to them is withdrawn before the
// member dies.
CLogDataManager::~CLogDataManager() {
    mfn_v_Clear();
    fn_v_SetReportLookOption(nullptr);
}

// ---- Load and save

bool CLogDataManager::mfn_b_Load(const char* path) {
    try {
        // Whatever was loaded before is dropped first, so it is gone even when the new load fails.
        mfn_v_Clear();
        if (mfn_s_GetDataDir().empty()) return fn_b_Fail("no data folder: the configuration is not loaded");
        CConfigFileManager manager;
        if (!manager.mfn_b_Read(path)) return fn_b_Fail();
        return mfn_b_LoadRoot(manager.m_root, path);
    } catch (...) {
        KLOG_CAUGHT("");
    }
    mfn_v_Clear();
    return false;
}

bool CLogDataManager::mfn_b_LoadRoot(CConfigNode& root, const char* path) {
    std::string damage;
    const uint32_t version = fn_dw_ReadVersion(root, damage);
    if (version == 0) {
        // Taken as a very old file, it would cost every profile its
        // statistics: a damaged file is refused as a whole.
        fn_v_NoteFailureReason(fn_s_Format("%s is damaged: %s", path, damage.c_str()).c_str());
        return fn_b_Fail(damage.c_str());
    }
    // Must be set before mfn_v_BackupDataFile runs below, which takes the backup's name from it.
    g_dwConfigVersion = version;
    int32_t debugLevel = 0;
    if (version >= kVerDebugMode) root.mfn_b_GetIntValue("debugmode", debugLevel);
    fn_v_SetDebugLevel(debugLevel);

    if (!fn_b_LoadChildNode(&root, "option", m_xOption)) return fn_b_Fail();
    m_xOption.mfn_v_ApplyFormatSettings();
    // Default report trees built by the project loads take their row
    // counts from these options.
    fn_v_SetReportLookOption(&m_xOption.m_xReportExportOption);

    // Passing the previous node back continues the search after it. One project that fails to load
    // fails the whole load.
    for (CConfigNode* node = root.mfn_p_FindChildNode("project", nullptr); node;
         node = root.mfn_p_FindChildNode("project", node)) {
        auto project = std::make_unique<CProjectData>();
        if (!project->mfn_b_Load(node)) return fn_b_Fail();
        m_vpProject.push_back(std::move(project));
    }
    // Projects whose names compare equal keep their order in the file.
    std::stable_sort(m_vpProject.begin(), m_vpProject.end(), fn_b_ProjectNameLess);

    if (!fn_b_LoadChildNode(&root, "sysid", fn_x_GetSysIDGenerator())) return fn_b_Fail();

    // The list covers this load alone. The upgrade steps below start only once options, projects
    // and the ID counter are all read, because they walk the loaded objects.
    m_vsMovedStatistics.clear();
    if (version <= kVerLastOldDatabase) mfn_v_RemoveAllProfileDatabases(fn_s_VersionText(version));
    if (version < kVerCPUPercent) m_xOption.m_xAnalyzeOption.m_dCPUPercent = 1.0;
    // A later save writes the current version, so the file is copied aside in its old form first.
    if (version != kCurrentConfigVersion) mfn_v_BackupDataFile(path, true);
    // The counter must pass each ID in use before new ones are given out. With a stored counter of
    // 8 and a highest ID of 12 it becomes 13; with a stored 20 it stays 20.
    fn_x_GetSysIDGenerator().mfn_v_SetCounter(mfn_i_GetMaxID() + 1);
    m_xOption.mfn_v_AssignMissingIDs();
    if (version < kVerFilterFileTypes) mfn_v_MigrateProfileFilters();
    return true;
}

bool CLogDataManager::mfn_b_Save(const char* path) {
    // Declared outside the try block so that a refused save and an exception both reach
    // mfn_v_CancelSave.
    CConfigFileManager manager;
    try {
        manager.mfn_b_BeginSave(path);
        if (mfn_b_SaveRoot(manager.m_root)) {
            manager.mfn_v_EndSave();
            mfn_v_EncipherBackups(path);
            return true;
        }
        KLOG_ERROR("");
    } catch (...) {
        KLOG_CAUGHT("");
    }
    manager.mfn_v_CancelSave();
    return false;
}

bool CLogDataManager::mfn_b_SaveRoot(CConfigNode& root) {
    // The current version is written whatever version was loaded, so the upgrade steps of
    // mfn_b_LoadRoot do not run again on the saved file.
    root.mfn_b_AddIntValue("ver", static_cast<int32_t>(kCurrentConfigVersion));
    root.mfn_b_AddIntValue("debugmode", fn_i_GetDebugLevel());
    const CFileTypeList& fileTypes = m_xOption.m_vFileType;
    for (const auto& project : m_vpProject) {
        const CSaveCall saveProject{[&](CConfigNode* node) { return project->mfn_b_Save(node, fileTypes); }};
        // Projects are written before the options although the load needs the options first; the
        // load finds nodes by name, so their order in the file does not matter.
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
    // Blocks until an IP table load in progress has ended, as that load cannot be stopped.
    mfn_v_ClearIPInfoData();
}

// Runs after each successful save over the backups beside the file. A converted backup carries the
// marker, so the next run leaves it alone.
void CLogDataManager::mfn_v_EncipherBackups(const char* path) {
    const std::string file(path);
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
    // For "/a/b.cfg" the folder is "/a" and the prefix "b.cfg.", with the dot, so that a file such
    // as "b.cfg2.bk" does not match.
    const std::string prefix = file.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The shortest match is "b.cfg.bk", the prefix plus "bk": the dot of ".bk" may be the
        // prefix's own, hence + 2. is_regular_file follows links, so links are tested separately;
        // rewriting one would replace the link by a file.
        if (name.size() < prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 3, 3, ".bk") != 0 || !entry.is_regular_file(error) || entry.is_symlink(error))
            continue;
        std::string text;
        const std::string backup = entry.path().string();
        if (!fn_b_EncipherPlainMailPassword(backup, text)) continue;
        if (fn_b_WriteFilePrivate(backup, text))
            fn_v_LogEventMsg("The SMTP password that %s held in plain text is now in its stored form", backup.c_str());
        else
            fn_v_LogFailureMsg("Failed in rewriting %s, which holds the SMTP password in plain text: %s",
                               backup.c_str(), std::strerror(errno));
    }
}

void CLogDataManager::mfn_v_BackupDataFile(const char* path, bool versioned) {
    if (!path || !fn_b_IsFileExist(path)) return;
    const uint32_t v = g_dwConfigVersion;
    const std::string target = versioned && v != kCurrentConfigVersion
                                   ? fn_s_Format("%s.%s.bk", path, fn_s_VersionText(v).c_str())
                                   : std::string(path) + ".bk";
    fn_b_CopyFilePrivate(path, target);
}

// ---- Projects

std::string CLogDataManager::mfn_s_GetNewProjectName() const {
    // Counting starts at the number of projects: with three, "Project 4" is tried first, then 5
    // and so on while the name is taken in any letter case.
    int32_t n = static_cast<int32_t>(m_vpProject.size());
    std::string candidate;
    // Captures candidate by reference, so each round compares against the newest text.
    const auto taken = [&candidate](const auto& project) {
        return strcasecmp(project->m_xSiteInfo.m_sName.c_str(), candidate.c_str()) == 0;
    };
    do candidate = fn_s_Format("Project %d", ++n);
    while (std::any_of(m_vpProject.begin(), m_vpProject.end(), taken));
    return candidate;
}

int32_t CLogDataManager::mfn_i_GetMaxID() const {
    // The counter holds the next ID, so one less is the last given out; a fresh counter is held at
    // 0 or above.
    int32_t maxID = std::max(fn_x_GetSysIDGenerator().mfn_i_GetCounter() - 1, 0);
    for (const auto& project : m_vpProject) maxID = std::max(maxID, project->mfn_i_GetMaxID());
    return std::max(maxID, m_xOption.mfn_i_GetMaxID());
}

void CLogDataManager::mfn_v_DeleteProject(CProjectData* project) {
    const auto found = std::find_if(m_vpProject.begin(), m_vpProject.end(),
                                    [project](const auto& owned) { return owned.get() == project; });
    // A pointer this object does not own is reported and nothing is deleted.
    if (found == m_vpProject.end()) {
        KLOG_ERROR("project is not found, parameter is invalid");
        return;
    }
    while (!project->m_vpProfile.empty()) project->mfn_v_DeleteProfile(project->m_vpProfile.back().get());
    // The project must still exist here, since its folder name is read from it. The erase below
    // destroys it and leaves the caller's pointer dangling.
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
    // Copying the same project twice gives two projects of the same name; the data folder is what
    // is made unique.
    copy->m_xSiteInfo.m_sName = "Copy of " + project->m_xSiteInfo.m_sName;
    copy->m_sDataFolder = fn_s_MakeUniquePath(dataDir, copy->m_xSiteInfo.m_sName);
    CSysIDGenerator& ids = fn_x_GetSysIDGenerator();
    // The copy starts with the sample's IDs, so the project and each of its profiles get new ones.
    copy->m_iID = ids.mfn_i_NewID();
    for (const auto& profile : copy->m_vpProfile) profile->m_iID = ids.mfn_i_NewID();
    // Comes after the copy has its own folder and its profiles their own IDs.
    copy->mfn_v_RefreshProfileDataFolders();
    return mfn_p_AddProject(std::move(copy));
}

CProjectData* CLogDataManager::mfn_p_AddProject(std::unique_ptr<CProjectData> project) {
    // The pointer is taken before ownership moves into the list. It stays valid when the list
    // grows or is reordered, because only the owning pointers move.
    CProjectData* added = project.get();
    m_vpProject.push_back(std::move(project));
    mfn_i_PlaceProject(added);
    return added;
}

// Puts one project where its name belongs after it was added or renamed, and returns its new
// index, or -1 when it is not in the list.
int32_t CLogDataManager::mfn_i_PlaceProject(const CProjectData* project) {
    const auto found = std::find_if(m_vpProject.begin(), m_vpProject.end(),
                                    [project](const auto& owned) { return owned.get() == project; });
    if (found == m_vpProject.end()) return -1;
    (*found)->mfn_v_SortProfiles();  // the sample's own order goes with its name
    const auto name = [](const CProjectData& p) -> const std::string& { return p.m_xSiteInfo.m_sName; };
    return static_cast<int32_t>(
        fn_n_MoveToNamePlace(m_vpProject, static_cast<size_t>(found - m_vpProject.begin()), name));
}

void CLogDataManager::mfn_v_RemoveAllProfileDatabases(const std::string& version) {
    for (const auto& project : m_vpProject)
        for (const auto& profile : project->m_vpProfile) {
            // Trailing slashes go so that ".old" makes a sibling: "/d/p/" becomes "/d/p.old" and
            // not "/d/p/.old". A lone "/" is kept.
            std::string folder = profile->m_sDataFolder;
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            if (folder.empty() || !fn_b_IsDir(folder)) continue;
            // Kept beside, not removed: the user decides what goes.
            std::string aside = folder + ".old";
            // lstat also sees a link whose target is gone, so such a name counts as taken. The
            // names tried are ".old", ".old1", ".old2" and so on.
            struct stat taken;
            for (int i = 1; ::lstat(aside.c_str(), &taken) == 0; ++i) aside = folder + ".old" + std::to_string(i);
            // A folder that cannot be moved is logged, and the loop goes on with the next profile.
            if (::rename(folder.c_str(), aside.c_str()) != 0) {
                fn_v_LogFailureMsg("The statistics %s of the old version %s could not be moved aside: %s",
                                   folder.c_str(), version.c_str(), std::strerror(errno));
                continue;
            }
            const std::string message =
                fn_s_Format("The statistics %s are of the old version %s, which this version cannot read; "
                            "they were moved aside as %s",
                            folder.c_str(), version.c_str(), aside.c_str());
            // The message holds folder names, in which a "%" would be read as a format if it were
            // passed directly.
            fn_v_LogEventMsg("%s", message.c_str());
            fn_v_NotifyProblem(message.c_str());
            m_vsMovedStatistics.push_back(aside);
        }
}

void CLogDataManager::mfn_v_MigrateProfileFilters() {
    for (const auto& project : m_vpProject)
        for (const auto& profile : project->m_vpProfile)
            fn_v_MigrateFilterTreeV41(profile->m_pHitsFilter.get(), m_xOption.m_vFileType);
}

// ---- Folders

std::string CLogDataManager::mfn_s_GetDataDir() {
    // The folder name is looked up once and kept, but its existence is checked on each call, so a
    // folder removed meanwhile is made again. An empty result tells the caller there is none.
    if (m_sDataDir.empty()) m_sDataDir = fn_s_GetDataDir();
    if (m_sDataDir.empty()) {
        KLOG_ERROR("the data folder cannot be made");
        return std::string();
    }
    // The mode is set only on a folder made here; one that already exists keeps its permissions.
    if (!fn_b_IsDir(m_sDataDir)) {
        if (!fn_b_CheckDirectory(m_sDataDir.c_str())) {
            KLOG_ERROR(fn_s_Format("the data folder %s cannot be made", m_sDataDir.c_str()));
            return std::string();
        }
        ::chmod(m_sDataDir.c_str(), 0700);
    }
    return m_sDataDir;
}

// Callers append the file name directly, so either folder name must end with a slash.
std::string CLogDataManager::mfn_s_GetProgramDir() const {
    return m_sProgramDir.empty() ? fn_s_GetProgramDir() : m_sProgramDir;
}

// ---- Country tables and IP data

bool CLogDataManager::mfn_b_InitIPInfoData(CProgressCallbackData& progress) {
    mfn_v_DeferIPInfoData();
    return mfn_b_LoadPendingIPInfoData(progress);
}

// A load of the table beside the caller's set-up: its own table, its
// outcome, and a progress that is never stopped.
struct CLogDataManager::CIPInfoLoad {
    // The thread works on members of this object alone, so it shares neither the caller's progress
    // nor the live table.
    CSilentProgressCallbackData progress;
    CIPInfo table;
    bool loaded = false;
    // An exception leaving a thread's function would end the program, so it is kept here and
    // thrown again by the thread that collects the result.
    std::exception_ptr failure;
    std::thread thread;
};

void CLogDataManager::CIPInfoLoadEnd::operator()(CIPInfoLoad* load) const {
    // The thread writes into *load, so it must have ended before the delete; destroying a joinable
    // std::thread would also end the program. A thread that was never started, or was already
    // joined, is not joinable.
    if (load->thread.joinable()) load->thread.join();
    delete load;
}

void CLogDataManager::mfn_v_StartPendingIPInfoLoad() {
    // Does nothing when no load is due, when one has already been started, or when fewer than two
    // worker threads are configured.
    if (!m_bIPInfoPending || m_pIPInfoLoad || fn_i_GetWorkerThreadCount() < 2) return;
    std::unique_ptr<CIPInfoLoad, CIPInfoLoadEnd> load(new CIPInfoLoad());
    // Refers to the heap object, which stays in place when its owner is moved into m_pIPInfoLoad
    // below.
    CIPInfoLoad& started = *load;
    // Worked out on the calling thread and copied into the lambda, so the new thread does not
    // touch the manager.
    const std::string path = mfn_s_GetProgramDir() + kIPInfoFileName;
    try {
        started.thread = std::thread([&started, path] {
            try {
                started.loaded = started.table.mfn_b_Load(path.c_str(), started.progress);
            } catch (...) {
                started.failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // m_bIPInfoPending is still set, so mfn_b_LoadPendingIPInfoData reads the file itself.
        return;  // no thread: loaded when needed
    }
    m_pIPInfoLoad = std::move(load);
}

bool CLogDataManager::mfn_b_LoadPendingIPInfoData(CProgressCallbackData& progress) {
    if (!m_bIPInfoPending) return true;
    // A damaged file throws, here or from the load started ahead: it stays
    // to be loaded.
    bool loaded = false;
    // Moving the load out empties m_pIPInfoLoad. If the failure is thrown again, the pending flag
    // is still set and no load is held, so a later call reads the file anew.
    if (auto load = std::move(m_pIPInfoLoad)) {
        // The results may be read only after the join, which makes the thread's writes visible
        // here.
        load->thread.join();
        if (load->failure) std::rethrow_exception(load->failure);
        loaded = load->loaded;
        if (loaded) m_xIPInfo = std::move(load->table);
    } else {
        const std::string path = mfn_s_GetProgramDir() + kIPInfoFileName;
        loaded = m_xIPInfo.mfn_b_Load(path.c_str(), progress);
    }
    // A load stopped by the user stays pending and can be repeated. Any other false result ends
    // the matter: later calls return true without trying until mfn_v_DeferIPInfoData is called
    // again.
    if (loaded || !progress.mfn_b_IsStopped()) m_bIPInfoPending = false;
    if (!loaded) return fn_b_Fail();
    return true;
}

void CLogDataManager::mfn_v_ClearIPInfoData() {
    // The deleter joins the thread, so this waits for a running load and throws its result away.
    m_pIPInfoLoad.reset();
    m_xIPInfo.mfn_v_Clear();
    m_bIPInfoPending = false;
}

void CLogDataManager::mfn_v_DeferIPInfoData() {
    // Comes first because it resets the pending flag, set again at the end, and drops a load
    // already started, which would keep mfn_v_StartPendingIPInfoLoad from starting another.
    mfn_v_ClearIPInfoData();

    m_mapRegion.clear();
    for (const SRegionEntry& region : fn_x_GetRegionTable()) {
        const std::string_view codes = region.m_pszCountries;
        // Splits the codes at blanks: "US CA" gives "US" at 0, then "CA" at 3, and ends at 6. A
        // code without a country index is skipped, and a country listed under two regions belongs
        // to the later one.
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
    // Set after the loop, so this entry stands whatever the table put under the same key.
    m_mapCountryCode["UK"] = fn_i_GetCountryIndex("UK");

    m_mapProvinceName.clear();
    for (const SProvinceEntry& province : fn_x_GetProvinceTable())
        m_mapProvinceName[province.m_pszName] = province.m_pszChineseName;

    // The maps above come from built-in tables and are ready at once; the flag marks that the IP
    // table file is still to be read.
    m_bIPInfoPending = true;
}
