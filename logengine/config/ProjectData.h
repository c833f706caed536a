// Copyright (c) Kurmo Rivex developers.
//
// A project (CProjectData): one web site with its name, addresses and home
// pages (CProjectInfo), its log configuration (LogFileCfgData.h), how
// visitors are told apart (CCookieOption), its advertisement definitions
// (CAdvertisingDefinition), the folder under which its profiles keep their
// statistics, and the profiles it owns (ProfileData.h). Stored as a
// "project" node of the main configuration file; the data root
// (LogDataManager.h) owns the projects.
//
// Loads require every key and node a save writes; a missing one logs an
// error line naming the load and gives false, with what was read so far
// kept. A failed write throws CKException ("failed in writing config
// file"). Not thread-safe: changed on the GUI thread while no analysis runs;
// the analysis thread only reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/IDObj.h"
#include "config/LogFileCfgData.h"
#include "config/RecognitionRecords.h"
#include "foundation/KContainers.h"

class CConfigNode;
class CProfileData;

// Node "siteinfo": "name", "url" and "homepage" (string lists).
class CProjectInfo {
public:
    bool mfn_b_Save(CConfigNode* node) const;
    // All three keys required.
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CProjectInfo& other) const = default;

    // "" without site URLs; else the first one, with "http://" put in front
    // when it holds no "://" and without trailing '/' (the callers append
    // paths that start with '/').
    std::string mfn_s_GetHomePage() const;

    // Shown in the tree and used in folder names.
    std::string m_sName;
    // The site's own addresses (host names, URLs).
    kvector<std::string> m_vsURL;
    // Default document names of the site.
    kvector<std::string> m_vsHomePage;
};

// Node "cookieoption": "visitoridmode", "identtext".
class CCookieOption {
public:
    bool mfn_b_Save(CConfigNode* node) const;
    // Both keys required.
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CCookieOption& other) const = default;

    // 0 by client address, 1 by the whole cookie field, 2 by the value of
    // the cookie named m_sIdentText.
    int32_t m_iVisitorIDMode = 0;
    std::string m_sIdentText;
};

// The key of the analyzer's advertisement lookup records, which begin with
// it: a request path and its query.
struct CAdLookupKey {
    std::string m_sPath;
    std::string m_sQuery;
};

// Node "advertspec": "name", "filename", "clickstring". The four split
// parts are filled by mfn_v_SplitURLs and never stored.
class CAdvertisingDefinition {
public:
    bool mfn_b_Save(CConfigNode* node) const;
    // All three keys required.
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CAdvertisingDefinition& other) const = default;

    // Cuts m_sFileName and m_sClickString at their first "?" into path and
    // query (query "" without a "?").
    void mfn_v_SplitURLs();

    std::string m_sName;         // description
    std::string m_sFileName;     // request whose hits are views
    std::string m_sClickString;  // request whose hits are clicks
    std::string m_sFilePath;
    std::string m_sFileQuery;
    std::string m_sClickPath;
    std::string m_sClickQuery;
};

class CProjectData : public CIDObj {
public:
    CProjectData();
    // A deep copy (operator=).
    CProjectData(const CProjectData& other);
    ~CProjectData() override;

    // Clears this project, then copies every member, id and data folder
    // included; each profile is made anew with the profile copy (which
    // leaves the new profile's id 0 and its data folder empty).
    CProjectData& operator=(const CProjectData& other);

    // The highest of the project's own id and its profiles' ids.
    int32_t mfn_i_GetMaxID() const override;

    // Writes "id", "datafolder", the nodes "siteinfo", "logfileoption",
    // "cookieoption", one "profile" node per profile and one "advertspec"
    // node per definition, in list order. fileTypes: the global options'
    // list, which names file types in the filter comments. False after an
    // error line when a part fails; throws CKException when a line cannot
    // be written.
    bool mfn_b_Save(CConfigNode* node, const CFileTypeList& fileTypes) const;
    // Clears, then reads what a save writes. Profiles are sorted by name
    // without case unless the project's name is exactly "Sample Project".
    // False after an error line at the first missing key or node or failed
    // part (a profile that fails is not kept). May throw CKException from
    // the parts' loads.
    bool mfn_b_Load(CConfigNode* node);
    // Back to the defaults: id 0, everything empty, profiles deleted.
    void mfn_v_Clear();

    // Gives profile the generator's next id (also when it had one), puts it
    // at its place in the profile order (NameOrder.h; at the end when
    // mfn_b_KeepsProfileOrder) and takes ownership. True.
    bool mfn_b_AddProfile(std::unique_ptr<CProfileData> profile);
    // Moves profile to its place in the profile order after its name
    // changed; returns its index, -1 when it is not in the project.
    int32_t mfn_i_PlaceProfile(const CProfileData* profile);
    // True when the profiles keep the order they were added in: the
    // project's name is exactly "Sample Project".
    bool mfn_b_KeepsProfileOrder() const;
    // Sorts the profiles by name (stable) unless mfn_b_KeepsProfileOrder;
    // for a load and a project's new name.
    void mfn_v_SortProfiles();
    // Adds a profile named "General Profile" with its own new data
    // folder under the project's, the export folder dataDir followed by
    // "Reports/%projectname%/%profilename%/", the default report tree and a
    // new id. REQUIRES: dataDir (the data root's folder) ends with "/". A
    // project without a data folder gets no profile (error line), so that
    // nothing is made in the current folder.
    void mfn_v_AddDefaultProfile(const std::string& dataDir);
    // Adds a copy of profile named "Copy of <name>" with a new id and a
    // newly created data folder; returns it (owned by the project).
    // REQUIRES: profile is not null.
    CProfileData* mfn_p_CopyProfile(const CProfileData* profile);
    // Removes profile (found by identity) with its statistics files and
    // deletes it; the others keep their order. A profile that is not in the
    // project logs "profile is not found, parameter is invalid".
    void mfn_v_DeleteProfile(CProfileData* profile);
    // "Profile <n>" for the first n above the number of profiles that no
    // profile bears (names compared without case).
    std::string mfn_s_GetNewProfileName() const;
    // First profile of that name without case / of that id; null when none.
    CProfileData* mfn_p_GetProfileByName(const std::string& name) const;
    CProfileData* mfn_p_GetProfileByID(int32_t id) const;
    // Gives every profile a newly created data folder under the project's
    // (named after the profile).
    void mfn_v_RefreshProfileDataFolders();
    std::string mfn_s_GetHomePage() const { return m_xSiteInfo.mfn_s_GetHomePage(); }
    // True when other differs in a setting the stored statistics depend on:
    // site URLs, home pages, the log format, date format, custom format,
    // time shift, the number of log sources or a source's name or type,
    // the visitor identification, or the advertisement definitions. Name,
    // id, data folder, profiles and other source settings do not count.
    bool mfn_b_IsChanged(const CProjectData& other) const;

    CProjectInfo m_xSiteInfo;
    CLogFileCfgData m_xLogFileCfg;
    CCookieOption m_xCookieOption;
    // Owned; sorted by name (NameOrder.h) unless mfn_b_KeepsProfileOrder.
    kvector<std::unique_ptr<CProfileData>> m_vpProfile;
    kvector<CAdvertisingDefinition> m_vAdvertising;
    // Folder under which the profiles' statistics folders are made.
    std::string m_sDataFolder;

private:
    // Gives profile a new folder named after it under m_sDataFolder. When
    // the project has no data folder: an error line and an empty profile
    // folder (nothing is made in the current folder).
    void mfn_v_RenewProfileFolder(CProfileData& profile) const;
};

// Removes the statistics files of a profile's or project's folder
// (fn_b_RemoveDir, with the data root's folder as its root), then the folder
// itself when nothing else is left in it. An empty dir or a missing folder
// does nothing; false then.
bool fn_b_RemoveStatisticsFolder(const std::string& dir);
