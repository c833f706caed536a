// Copyright (c) Kurmo Rivex developers.
//
// CLogDataManager: the process-wide data root. It holds the whole
// configuration in memory - the projects (each owning its profiles), the
// global options, the IP-to-country table with its four country maps, the
// two keyword tables of the analyzer - and the data and program folders. It
// reads and writes the main configuration file "krvx.ml": top level "ver",
// "debugmode", one "project" node per project, "option", "sysid". A load
// sets g_dwConfigVersion (ConfigVersion.h) first and applies the version
// rules of older files; a save always writes the current version. Beside
// the file the shell keeps a ".bk" copy, and a load of another version
// leaves a copy named after that version.
//
// Not thread-safe, no locks: the GUI thread loads, saves and edits while no
// analysis runs; the analysis thread reads the projects and options and
// fills the IP tables while the main window is disabled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/IPInfo.h"
#include "config/KeywordSearchTable.h"
#include "config/ProjectData.h"
#include "config/WebLogOption.h"
#include "foundation/KContainers.h"

class CProgressCallbackData;

class CLogDataManager {
public:
    // Name of the main configuration file in the data folder.
    static constexpr const char* kDataFileName = "krvx.ml";
    // Name of the IP-to-country data file in the program folder.
    static constexpr const char* kIPInfoFileName = "rvxman.dll";

    // Clears (deleting every project), then releases the tables.
    virtual ~CLogDataManager();
    CLogDataManager(const CLogDataManager&) = delete;
    CLogDataManager& operator=(const CLogDataManager&) = delete;

    // Replaces the configuration in memory with the file at path. First
    // clears and makes sure the data folder exists (false after an error
    // line when it cannot be had: nothing is written to the current
    // folder). Then: "ver" into g_dwConfigVersion: a "ver" that is missing,
    // not a decimal number, or outside 1.0.0.0 .. the current version is a
    // damaged file (false, nothing changed on disk); the debug level from
    // "debugmode" for files of 0x1000D and later,
    // else 0; the options ("option" required), the projects in file order,
    // sorted by name without case; "sysid" required. Version rules: 0x1000C
    // and older have every profile's statistics folder moved aside
    // (mfn_v_RemoveAllProfileDatabases); below 0x10006 "cpupercent" becomes
    // 1.0; any version but the current one leaves a versioned copy (mfn_v_BackupDataFile); below
    // 0x41000 the hit filter trees are migrated. Then the id counter
    // becomes mfn_i_GetMaxID() + 1 and option-list entries without an id
    // get one. False after an error line at the first missing or failed
    // part, with what was read until then kept; a syntax error or any other
    // exception clears the data root and gives false (the caller may then
    // load the ".bk" copy). Never throws.
    bool mfn_b_Load(const char* path);
    // Writes the whole configuration to path atomically (mode 0600): "ver"
    // as the current version, "debugmode", the projects in list order,
    // "option", "sysid". False after an error line when a part or a write
    // fails; the old file is then untouched, and the configuration in
    // memory is never changed. Never throws.
    bool mfn_b_Save(const char* path);
    // Deletes every project, resets the options (CWebLogOption::mfn_v_Reset:
    // empty lists), empties both keyword tables, the four country maps and
    // the IP tables. The folders, g_dwConfigVersion, the debug level and
    // the id counter stay.
    void mfn_v_Clear();

    // Copies the file at path (when it exists) to "<path>.bk", or, when
    // versioned is set and g_dwConfigVersion is not the current version, to
    // "<path>.<major>.<minor>.<build>.<revision>.bk"; overwrites the target
    // (mode 0600). A failed copy is not reported.
    // A file older than the enciphered SMTP password is copied with that
    // password in its stored form (CEmailServerOptionData).
    static void mfn_v_BackupDataFile(const char* path, bool versioned);
    // Rewrites every backup of path ("<path>.bk", "<path>.<version>.bk")
    // that holds the SMTP password in plain text with its stored form
    // instead (an event line each); mfn_b_Save calls it after a save.
    static void mfn_v_EncipherBackups(const char* path);

    // "Project <n>" for the first n above the number of projects that no
    // project bears (names compared without case).
    std::string mfn_s_GetNewProjectName() const;
    // The highest id in use: the id counter - 1 (at least 0), raised to
    // every project's (and so its profiles') and the option lists' ids.
    int32_t mfn_i_GetMaxID() const;
    // Deletes project (found by identity): its profiles last to first with
    // their statistics files, then the statistics files of the project's
    // folder; the others keep their order. A project that is not in the
    // list logs "project is not found, parameter is invalid".
    void mfn_v_DeleteProject(CProjectData* project);
    // Adds project at its place in the name order (NameOrder.h) and takes
    // ownership; returns it.
    CProjectData* mfn_p_AddProject(std::unique_ptr<CProjectData> project);
    // Moves project to its place in the name order after its name changed
    // and sorts its profiles (CProjectData::mfn_v_SortProfiles); returns its
    // index, -1 when it is not in the list.
    int32_t mfn_i_PlaceProject(const CProjectData* project);
    // Adds (mfn_p_AddProject) a deep copy of project named "Copy of <name>" with a newly
    // created folder under the data folder, a new id and new ids and
    // folders for its profiles (in list order); returns it, owned by the
    // data root. Null after an error line for a null project or when the
    // data folder cannot be had. Nothing is saved.
    CProjectData* mfn_p_CopyProject(const CProjectData* project);

    // Fills the region, country-code (with "UK" for 224), country-name and
    // province-name maps from CountryTables.h, then loads the program
    // folder's "rvxman.dll" with progress. False after an error line when
    // the file cannot be loaded (the maps stay filled). Throws CKException
    // from CIPInfo::mfn_b_Load for a damaged file.
    bool mfn_b_InitIPInfoData(CProgressCallbackData& progress);
    // As mfn_b_InitIPInfoData, but "rvxman.dll" is left to be loaded when
    // first needed (mfn_b_LoadPendingIPInfoData): a run that counts no
    // record and writes no report page, a rerun with nothing new, never
    // reads it.
    void mfn_v_DeferIPInfoData();
    // Loads the file mfn_v_DeferIPInfoData left to be loaded, as
    // mfn_b_InitIPInfoData would have: false after an error line when it
    // cannot be loaded; a damaged file throws, and a stop through progress
    // returns false, both leaving it to be loaded (the next caller meets
    // the damage again). True when nothing is left to load. Called on the
    // analysis thread before the counting or a report looks an address up.
    bool mfn_b_LoadPendingIPInfoData(CProgressCallbackData& progress);
    // Starts loading the file left to be loaded on a thread of its own (with
    // worker threads only): the next mfn_b_LoadPendingIPInfoData waits for
    // that load and takes its outcome as its own (a damaged file throws
    // there, its lines logged by the load). For a caller that needs the
    // table soon and has other set-up to do first. Nothing when nothing is
    // left to load or a load is running.
    void mfn_v_StartPendingIPInfoLoad();
    // Empties the IP table; nothing is left to be loaded.
    void mfn_v_ClearIPInfoData();

    // Moves the statistics folder of every profile of every project, which
    // a file of the old version (text, "1.0.0.12") made, aside as
    // "<folder>.old" (or ".old1", 2, ...), each with an event line and a
    // problem notice; a folder that cannot be moved is a failure line. The
    // folders moved go to m_vsMovedStatistics.
    void mfn_v_RemoveAllProfileDatabases(const std::string& version);
    // Converts every profile's hit filter tree from the file-type flags of
    // files older than 0x41000 (fn_v_MigrateFilterTreeV41).
    void mfn_v_MigrateProfileFilters();

    // m_sDataDir, set from fn_s_GetDataDir when empty and made (mode 0700)
    // when missing; "" after an error line when it cannot be had.
    std::string mfn_s_GetDataDir();
    // m_sProgramDir, or fn_s_GetProgramDir when it is empty.
    std::string mfn_s_GetProgramDir() const;

    // Owned; sorted by name (NameOrder.h): additions go through
    // mfn_p_AddProject, renames through mfn_i_PlaceProject.
    kvector<std::unique_ptr<CProjectData>> m_vpProject;
    CWebLogOption m_xOption;
    CIPInfo m_xIPInfo;
    // Filled by mfn_b_InitIPInfoData, empty before it.
    khash_map<int32_t, std::string> m_mapCountryName;       // index -> English name (0-241)
    khash_map<std::string, std::string> m_mapProvinceName;  // English -> GB2312 name
    khash_map<std::string, int32_t> m_mapCountryCode;       // two letters -> index
    khash_map<int32_t, int32_t> m_mapRegion;                // index -> region id 1001-1008
    bool m_bIPInfoPending = false;  // "rvxman.dll" left to be loaded
    // The analyzer's keyword tables: user agents and search-engine hosts.
    CKeywordSearchTable m_xKeywordTable;
    // Folders ending with "/"; set by the shell before the first load.
    std::string m_sDataDir;
    std::string m_sProgramDir;
    // The statistics folders the last load moved aside (an old version);
    // the shell then saves the file at once, so that they are moved once.
    std::vector<std::string> m_vsMovedStatistics;

private:
    friend CLogDataManager* fn_p_GetLogDataManager();
    CLogDataManager();

    // The load mfn_v_StartPendingIPInfoLoad started, if any; taken (joined)
    // by mfn_b_LoadPendingIPInfoData and mfn_v_ClearIPInfoData.
    struct CIPInfoLoad;
    struct CIPInfoLoadEnd {
        void operator()(CIPInfoLoad* load) const;
    };
    std::unique_ptr<CIPInfoLoad, CIPInfoLoadEnd> m_pIPInfoLoad;

    // The steps of mfn_b_Load after the file was read; may throw.
    bool mfn_b_LoadRoot(CConfigNode& root, const char* path);
    // The top-level writes of mfn_b_Save; may throw.
    bool mfn_b_SaveRoot(CConfigNode& root);
};

// The single data root, created on first use (a static initialiser makes
// the first call), destroyed at process exit.
CLogDataManager* fn_p_GetLogDataManager();
