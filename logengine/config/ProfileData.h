// Copyright (c) Kurmo Rivex developers.
//
// CProfileData: one report definition inside a project - pages and charts
// (template, language, page extension, page break, chart kind), which
// records count (time range, hit and visitor filters), tracked files, the
// statistics folder and where the finished report goes - with its
// "profile" node in the main configuration file, copy, the comparison the
// settings dialogs use, and the default profile of a new project. Also the
// small records it holds: CDatabaseOption and CTrackedFileItem. The time
// range is TimeRange.h, the report tree ReportOption.h, the filter trees
// FilterNode.h, the destination ReportDestination.h.
//
// Not thread-safe: profiles are built, loaded and edited on the main thread
// while no analysis runs; an analysis only reads its profile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/FilterNode.h"
#include "config/IDObj.h"
#include "config/RecognitionRecords.h"
#include "config/ReportDestination.h"
#include "config/ReportOption.h"
#include "config/TimeRange.h"
#include "foundation/FileNameSearch.h"
#include "foundation/KContainers.h"

class CConfigNode;

// Statistics database mode: 0 "Append", 1 "Overwrite".
class CDatabaseOption {
public:
    // Writes "mode". True; a failed write throws CKException.
    bool mfn_b_Save(CConfigNode* node) const;
    // Requires "mode"; false after an error line when it is missing.
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CDatabaseOption& other) const = default;

    int32_t m_iMode = 0;
};

// A tracked file: a file pattern ("*" and "?" allowed) and the parameter
// text that goes with it. One report page each.
class CTrackedFileItem {
public:
    CTrackedFileItem() = default;
    CTrackedFileItem(const std::string& fileName, const std::string& param)
        : m_xFileName(fileName), m_xParam(param) {}

    // Child nodes "filename" and "param", each holding "searchtext". False
    // when a child fails; a failed write throws CKException.
    bool mfn_b_Save(CConfigNode* node) const;
    // Requires both child nodes; false after an error line otherwise.
    bool mfn_b_Load(CConfigNode* node);

    CFileNameSearchString m_xFileName;
    CFileNameSearchString m_xParam;
};

// True when name can be joined into a path as one plain name: it holds
// no "/" and no "..". Template and language names must pass it.
bool fn_b_IsPlainName(const std::string& name);

class CProfileData : public CIDObj {
public:
    // Every field at its default: pages "index" + "html", language
    // "English", template "General", page break and chart kind 0, time
    // range and database mode 0, default destination, an empty report root,
    // no filters, no tracked files, the three flags false.
    CProfileData();
    // Deletes both filter trees.
    ~CProfileData() override;
    // Copies go through operator=, which keeps the target's id.
    CProfileData(const CProfileData&) = delete;

    // Clears this profile, then copies everything but id, datafolder and
    // genreport: the copy keeps its own id and data folder and starts
    // without a generated report. Filter trees and report tree are deep
    // copies. Self-assignment does nothing.
    CProfileData& operator=(const CProfileData& other);

    // Back to the defaults above (both filter trees deleted, report root
    // reset); id and datafolder stay.
    void mfn_v_Clear();

    // Replaces the report tree with the default tree of a new profile
    // (fn_v_BuildDefaultReportTree).
    void mfn_v_InitDefaultReportTree();

    // Makes this the default profile of a new project: name "General
    // Profile", a newly created statistics folder under projectFolder (see
    // mfn_v_RenewDataFolder), the export folder dataDir followed by
    // "Reports/%projectname%/%profilename%/" (the report writer expands the
    // macros), the default report tree. The project gives the id when it
    // appends the profile.
    // REQUIRES: dataDir ends with "/".
    void mfn_v_InitAsDefaultProfile(const std::string& projectFolder, const std::string& dataDir);

    // datafolder = a newly created folder under projectFolder named after
    // the profile (fn_s_MakeUniquePath: the name passes through
    // fn_s_GetValidFileName, a number is appended when the name is taken).
    // Empty when the folder cannot be made (logged there).
    // REQUIRES: projectFolder is not empty (that would mean the current
    // folder).
    void mfn_v_RenewDataFolder(const std::string& projectFolder);

    // Writes the profile's keys and child nodes ("timerange", "database",
    // "destination", "savetype" with "report" only when the tree is not a
    // default one, "hitsfilter", "visitorfilter", "trackfile"). fileTypes is
    // the global options' file-type list (names in the filter comments).
    // False after an error line at the first part that fails; a failed
    // write throws CKException. Error lines never hold the destination's
    // password.
    bool mfn_b_Save(CConfigNode* node, const CFileTypeList& fileTypes) const;
    // Loads a profile node of a file of g_dwConfigVersion.
    bool mfn_b_Load(CConfigNode* node);
    // Clears the profile, then reads node as written by a file of version:
    // "pagebreakmode" is required from 0x31302 (older: 1), "charttype" from
    // 0x40200 (older: 0), "uniquevisitorstat" from 0x30401 (older: false),
    // "genreport" from 0x10002 (older: empty). "savetype" (2 when absent):
    // 1 the default tree with every node selected, 2 the tree of the
    // required node "report", anything else the default tree. A "template"
    // or "language" that fails fn_b_IsPlainName is refused with an error
    // line and the default name kept; the load goes on. False after an
    // error line at the first missing required key or node or failed part;
    // what was read before stays. Hit filter trees of files older than
    // 0x41000 are left for the data root to migrate. Throws CKException as
    // the filter load does for an unreadable address.
    bool mfn_b_Load(CConfigNode* node, uint32_t version);

    // True when the two differ in what the stored statistics depend on:
    // time range (mode and both times), uniquevisitorstat, the tracked files
    // (count, then file and parameter texts in order), and each filter tree
    // (presence, then content).
    bool mfn_b_IsAnalyzeOptionChanged(const CProfileData& other) const;
    // True when datafolder is an existing folder holding "main.dat". An
    // empty datafolder gives false without touching the disk.
    bool mfn_b_IsDatabaseExist() const;

    const std::string& mfn_s_GetLanguage() const { return m_sLanguage; }
    const std::string& mfn_s_GetTemplate() const { return m_sTemplate; }
    // Set the name when it passes fn_b_IsPlainName; otherwise false after
    // an error line, the name unchanged.
    bool mfn_b_SetLanguage(const std::string& name);
    bool mfn_b_SetTemplate(const std::string& name);

    std::string m_sName;
    std::string m_sDefaultPage = "index";  // main page name, no extension
    std::string m_sExtension = "html";     // extension of the page files
    // 0 "Individual report", 1 "Multi reports", 2 "Single page".
    int32_t m_iPageBreakMode = 0;
    int32_t m_iChartType = 0;  // 0 "Static Image", 1 "Flash"
    // Main page of the whole-range report last generated; set by the
    // report generator.
    std::string m_sGenReport;
    CTimeRange m_xTimeRange;
    CDatabaseOption m_xDatabase;
    CReportDestinationOption m_xDestination;
    CReportOption m_xReport;  // root of the report tree
    std::unique_ptr<CFilterNode> m_pHitsFilter;     // null: no hit filter
    std::unique_ptr<CFilterNode> m_pVisitorFilter;  // null: no visitor filter
    kvector<CTrackedFileItem> m_vTrackFiles;
    bool m_bDNSReverseLookup = false;  // stored and copied only
    bool m_bGetPageTitle = false;
    bool m_bUniqueVisitorStat = false;
    std::string m_sDataFolder;  // folder of the statistics database

private:
    // The reading steps of mfn_b_Load; the name of the part that failed, or
    // NULL.
    const char* mfn_p_LoadParts(CConfigNode* node, uint32_t version);

    std::string m_sLanguage = "English";
    std::string m_sTemplate = "General";
};
