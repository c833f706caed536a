// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the written-files and report-files maps, the clean-up
// and what the senders read (CReportSendSource).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "analysis/ReportOutputFolderNameMacro.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/EventLog.h"
#include "foundation/FileNameSearch.h"
#include "foundation/FileUtil.h"
#include "foundation/KFile.h"
#include "foundation/NoFollow.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplate.h"
#include "statdb/StatDataManager.h"

// The run context of the output-folder macros.
class CReportGenerator::CFolderContext : public CFolderMacroContext {
public:
    // Holds a pointer and two references, no copies, so a context must not outlive the manager,
    // project or profile it was built from.
    CFolderContext(const CStatDataManager* manager, const CProjectData& project, const CProfileData& profile)
        : m_pManager(manager), m_rProject(project), m_rProfile(profile) {}
    // Without a statistics manager both times read as 0, so folder text can still be compiled when
    // no manager is set.
    int64_t mfn_i64_GetLogStartTime() const override { return m_pManager ? m_pManager->mfn_i64_GetFirstTime() : 0; }
    int64_t mfn_i64_GetLogEndTime() const override { return m_pManager ? m_pManager->mfn_i64_GetLastTime() : 0; }
    std::string mfn_s_GetProjectName() const override { return m_rProject.m_xSiteInfo.m_sName; }
    std::string mfn_s_GetProfileName() const override { return m_rProfile.m_sName; }

private:
    const CStatDataManager* m_pManager;
    const CProjectData& m_rProject;
    const CProfileData& m_rProfile;
};

// Both public compile methods end here and differ in replaceNames alone: true for the export
// folder, false for mail text.
bool CReportGenerator::mfn_b_CompileFolderText(const std::string& text, std::string& result,
                                               bool replaceNames) const {
    CFolderContext context(m_pStatDataManager, m_rProject, m_rProfile);
    CReportOutputFolderNameMacroManager macros;
    // The macro manager borrows the context by address. Declaring the context first keeps it alive
    // until after the macro manager is destroyed.
    macros.m_pContext = &context;
    return macros.mfn_b_CompileFolderMacro(text, result, replaceNames);
}

bool CReportGenerator::mfn_b_CompileExportFolder(const std::string& text, std::string& result) const {
    return mfn_b_CompileFolderText(text, result, true);
}

bool CReportGenerator::mfn_b_CompileMailText(const std::string& text, std::string& result) const {
    return mfn_b_CompileFolderText(text, result, false);
}

// Files the path under the current day index, so m_iCurDayIdx must be set before a page is
// created. The first path of a day creates its map entry, which is what mfn_b_IsDayIdxWritten
// looks for.
void CReportGenerator::mfn_v_AddReportFile(const std::string& path) {
    m_mapWrittenFiles[m_iCurDayIdx].push_back(path);
}

bool CReportGenerator::mfn_b_CreateReportFile(CKFile& file, const std::string& path) const {
    // Truncating a file with data makes ext4 and others flush the new data
    // at the close; a new file is written back later, off this thread. A
    // read-only file or a file with other names stays as before. A symbolic
    // link is replaced by a new file, never written through.
    const auto replaced = [](int folderFd, const char* name) {
        // AT_SYMLINK_NOFOLLOW makes the test see a link itself, not its target. A missing name
        // gives false, as there is nothing to remove. A writable 5 KB file with one name is
        // replaced; with two hard links it is kept and truncated, so both names still show the
        // same data.
        struct stat info {};
        return ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               (S_ISLNK(info.st_mode) || (S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_size > 0 &&
                                          ::faccessat(folderFd, name, W_OK, 0) == 0));
    };
    // Below the output root its folders are reached part by part, never
    // through a link; a path elsewhere (no root yet) is opened as given.
    std::string relative;
    bool opened = false;
    // For a relative path "day1/a.html" the slash is at 4, so the folder is "day1" and the name
    // "a.html". For "a.html" there is no slash: the folder is empty and the name is the whole
    // text.
    if (!m_sOutputRoot.empty() && fn_b_PathBelow(m_sOutputRoot, path, relative)) {
        const size_t slash = relative.rfind('/');
        const std::string name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
        std::string error;
        const int folderFd = fn_i_OpenFolderBelow(
            m_sOutputRoot, slash == std::string::npos ? std::string() : relative.substr(0, slash), false, 0, error);
        if (folderFd < 0) {
            KLOG_SERIOUS(fn_s_Format("failed in creating %s: %s", path.c_str(), error.c_str()));
            return false;
        }
        // The removal has to come before the open, or "wb" would truncate the old file instead of
        // making a new one. Its result is not tested; the open below decides whether the call
        // succeeds.
        if (replaced(folderFd, name.c_str())) ::unlinkat(folderFd, name.c_str(), 0);
        ::close(folderFd);
        opened = file.mfn_b_OpenBelow(m_sOutputRoot, relative, "wb");
    } else {
        // AT_FDCWD makes a relative path start at the current directory, as ::unlink and an
        // ordinary open do.
        if (replaced(AT_FDCWD, path.c_str())) ::unlink(path.c_str());
        opened = file.mfn_b_Open(path, "wb");
    }
    if (opened) return true;
    // The reason is taken from errno, so no call that may change it should be put between the open
    // and this log.
    KLOG_SERIOUS(fn_s_Format("failed in creating %s: %s", path.c_str(), fn_s_FileErrorText(errno).c_str()));
    return false;
}

// Works from the paths recorded by mfn_v_AddReportFile, for every day index, and not from a search
// of the folders.
void CReportGenerator::mfn_v_DeleteAllReportFiles() {
    for (const auto& entry : m_mapWrittenFiles)
        for (const std::string& path : entry.second) fn_b_UnlinkHeld(path);
    if (!m_sPrivateRoot.empty()) {
        // The hold on the private root is given up before its tree is removed. Clearing the name
        // afterwards makes a second call skip this block.
        m_xHeldRoot.mfn_v_Release();
        std::string error;
        fn_b_RemoveTree(m_sPrivateRoot, error);
        m_sPrivateRoot.clear();
    }
}

// Gathers bare names without folders, since the caller compares them with the last part of each
// path found. It also sets m_sFileName on the page nodes of the profile, so it changes the report
// tree.
void CReportGenerator::mfn_v_GetAllReportFileNameMap(std::unordered_set<std::string>& names) {
    if (m_pTemplate) {
        for (const std::string& name : m_pTemplate->m_vsCopyFiles) {
            const std::string full = m_pTemplate->mfn_s_GetFullPathFromFileName(name);
            names.insert(fn_pch_cfPathFindFileName(full.c_str(), '/'));
        }
        if (!m_pTemplate->m_sLeftMenuPage.empty()) names.insert(m_pTemplate->m_sLeftMenuPage);
    }
    names.insert("menu.js");
    names.insert(mfn_s_GetDefaultPageName());

    const int32_t mode = m_rProfile.m_iPageBreakMode;
    for (CReportOption& page : m_rProfile.m_xReport.m_vChildren) {
        if (page.mfn_b_IsSubReportKind(mode)) {
            // Follows the same rule as mfn_v_NamePage. The two must change together, or written
            // pages would no longer be found by name.
            if (mode == 2)
                page.m_sFileName = mfn_s_GetDefaultPageName();
            else
                page.mfn_v_SetFileName(m_rProfile.m_sExtension);
            names.insert(page.m_sFileName);
        }
        for (CReportOption& child : page.m_vChildren) {
            if (child.mfn_b_IsSubReportKind(mode)) {
                child.mfn_v_SetFileName(m_rProfile.m_sExtension);
                names.insert(child.m_sFileName);
            }
            // Tracked files give a varying number of files, so patterns stand in for names. The
            // set compares whole text only; mfn_v_GenerateAllRptFileNamesArrayMap matches the same
            // two patterns itself.
            if (child.m_eID == RPTID_FILE) {
                names.insert("Daily_Activity_for_*.png");
                names.insert("track*.html");
                continue;
            }
            for (const CReportOption& report : child.m_vChildren)
                if (report.m_eType != 0) names.insert(report.mfn_s_GetChartPNGFileName());
        }
    }
}

// Rebuilds the map from what is on disk, not from the files written in this run. It is cleared
// first, so without a statistics manager it ends up empty.
void CReportGenerator::mfn_v_GenerateAllRptFileNamesArrayMap() {
    m_mapReportFiles.clear();
    std::unordered_set<std::string> names;
    mfn_v_GetAllReportFileNameMap(names);
    const CFileNameSearchString patterns[] = {CFileNameSearchString("Daily_Activity_for_*.png"),
                                              CFileNameSearchString("track*.html")};
    if (!m_pStatDataManager) return;
    for (const auto& entry : m_pStatDataManager->mfn_x_GetReportFolders()) {
        kvector<std::string> paths;
        // The "*" is put straight after the folder text, so each folder must end with a slash. A
        // failed search gives up this folder only.
        if (!fn_b_FindFiles(entry.second + "*", paths)) {
            fn_v_LogDebugMsg("failed in searching file *.* in %s", entry.second.c_str());
            KLOG_ERROR("");
            continue;
        }
        for (const std::string& path : paths) {
            if (fn_b_IsDir(path)) continue;
            const char* name = fn_pch_cfPathFindFileName(path.c_str(), '/');
            bool wanted = names.count(name) != 0;
            // "track012.html" is not in the name set but is accepted here through "track*.html".
            for (const CFileNameSearchString& pattern : patterns)
                wanted = wanted || pattern.mfn_b_IsMatch(name, false, false);
            // A day gets an entry with its first wanted file, so a day without one has no key.
            if (wanted) m_mapReportFiles[entry.first].push_back(path);
        }
    }
}

// Day index 0 counts as written even with no recorded file; other indexes need an entry.
bool CReportGenerator::mfn_b_IsDayIdxWritten(int32_t dayIdx) const {
    return dayIdx == 0 || m_mapWrittenFiles.count(dayIdx) != 0;
}

// Reads m_mapReportFiles, so mfn_v_GenerateAllRptFileNamesArrayMap has to run first for report
// files to be listed.
kvector<CReportFileEntry> CReportGenerator::mfn_x_GetSendFiles() const {
    kvector<CReportFileEntry> files;
    auto relative = [this](const std::string& path) {
        // With root "/out/", "/out/d1/a.html" becomes "d1/a.html". A path outside the root is
        // reduced to its bare name, and an empty root leaves the path whole.
        if (path.compare(0, m_sOutputRoot.size(), m_sOutputRoot) == 0) return path.substr(m_sOutputRoot.size());
        return std::string(fn_pch_cfPathFindFileName(path.c_str(), '/'));
    };
    kvector<int32_t> days;
    for (const auto& entry : m_mapReportFiles) days.push_back(entry.first);
    // Sorting the keys gives a send order by rising day index, whatever order the map yields.
    std::sort(days.begin(), days.end());
    for (int32_t day : days)
        for (const std::string& path : m_mapReportFiles.at(day)) files.push_back({day, path, relative(path), false});
    if (m_rProfile.m_iChartType == 0 || !m_pStatDataManager) return files;

    // Flash chart data is written for an external player: send the data
    // files of each report folder and the player folder.
    for (const auto& entry : m_pStatDataManager->mfn_x_GetReportFolders()) {
        kvector<std::string> paths;
        fn_b_FindFiles(entry.second + "*.xml", paths);
        for (const std::string& path : paths)
            if (!fn_b_IsDir(path)) files.push_back({entry.first, path, relative(path), true});
    }
    std::error_code ec;
    const std::string flash = m_sOutputRoot + "flashchart";
    // The error_code forms keep a missing player folder from throwing: the loop just does not run.
    // A failed step ends it, and the files gathered so far are still returned.
    for (std::filesystem::recursive_directory_iterator it(flash, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back({0, it->path().string(), relative(it->path().string()), true});
    return files;
}
