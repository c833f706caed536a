// Copyright (c) Kurmo Rivex developers.
//
// The global options: report look (CReportExportOption), analyzer settings
// (CAnalyzeOption), the page-title cache (CGetPageTitleOption), the mail
// server, the intranet ranges and the recognition lists (file types, search
// engines, six agent lists), held by CLogOption; CWebLogOption adds the
// session and locale settings and the extension map. Stored as the node
// "option" of the main configuration file. Loads read the version of the
// file being loaded from g_dwConfigVersion (ConfigVersion.h) and upgrade
// older files.
//
// Numbers are written and read in the "C" locale whatever the process
// locale. Not thread-safe: loads, saves and resets run while no analysis
// runs; an analysis only reads.
#pragma once

#include <cstdint>
#include <string>

#include "config/EmailServerOptionData.h"
#include "config/IntranetOption.h"
#include "config/RecognitionRecords.h"
#include "foundation/KContainers.h"

class CConfigNode;

// Look of the generated reports. Saved as the node "reportexport".
class CReportExportOption {
public:
    static constexpr int32_t kDefaultItemCountInTable = 50;
    static constexpr int32_t kDefaultItemCountInLineChart = 6;
    static constexpr int32_t kDefaultItemCountInHorzBarChart = 20;
    static constexpr int32_t kDefaultItemCountInPieChart = 12;

    CReportExportOption();
    virtual ~CReportExportOption();
    CReportExportOption(const CReportExportOption&) = default;
    CReportExportOption& operator=(const CReportExportOption&) = default;
    bool operator==(const CReportExportOption& other) const = default;

    // The 16 default colours.
    void mfn_v_ResetChartPalette();
    // Throws CKException when a line cannot be written.
    bool mfn_b_Save(CConfigNode* node) const;
    // Item counts below 1 become their defaults. "displayfileaslink" from
    // version 0x30301, "chartpalette" from 0x34300 (missing: defaults).
    // False (error line) when a required key is missing.
    bool mfn_b_Load(CConfigNode* node);

    bool m_b3DChart = true;
    bool m_bDisplayFileAsLink = true;
    // 0 auto detect, 1 YMD, 2 YDM, 3 DMY, 4 MDY.
    int32_t m_iDateFormat = 0;
    int32_t m_iItemCountInTable = kDefaultItemCountInTable;
    int32_t m_iItemCountInLineChart = kDefaultItemCountInLineChart;
    int32_t m_iItemCountInHorzBarChart = kDefaultItemCountInHorzBarChart;
    int32_t m_iItemCountInPieChart = kDefaultItemCountInPieChart;
    // COLORREF values (0x00BBGGRR), series in order.
    kvector<uint32_t> m_vdwChartPalette;
};

// Analyzer settings. Saved as the node "analyze".
class CAnalyzeOption {
public:
    CAnalyzeOption() = default;
    virtual ~CAnalyzeOption();
    CAnalyzeOption(const CAnalyzeOption&) = default;
    CAnalyzeOption& operator=(const CAnalyzeOption&) = default;
    bool operator==(const CAnalyzeOption& other) const = default;

    // "cpupercent" as "%f" in the "C" locale. Throws CKException when a
    // line cannot be written.
    bool mfn_b_Save(CConfigNode* node) const;
    // Every key required (false after an error line). Clamps "cpupercent"
    // to 0.1..1.0 (not a number: 0.1) and "datasavefactor" to 1..100.
    bool mfn_b_Load(CConfigNode* node);

    bool m_bConvertFileNameToLowCase = false;
    bool m_bIgnoreParameter = false;
    int32_t m_iTrackFileLimit = 50;
    int32_t m_iMaxPathDepth = 20;
    // 1..100.
    int32_t m_iDataSaveFactor = 2;
    // 0.1..1.0; at 0.99 or below the analysis is throttled.
    double m_dCPUPercent = 1.0;
};

// The page-title cache. Saved as the node "pagetitle".
struct CGetPageTitleOption {
    bool mfn_b_Save(CConfigNode* node) const;
    // Every key required.
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CGetPageTitleOption& other) const = default;

    bool m_bCacheTitle = true;
    int32_t m_iCacheDays = 30;
    int32_t m_iCacheCount = 1000;
};

class CLogOption {
public:
    CLogOption();
    virtual ~CLogOption();
    CLogOption(const CLogOption&) = default;
    CLogOption& operator=(const CLogOption&) = default;

    // Writes the keys and child nodes into node (the "option" node the
    // caller created). False (error line) when a child fails; throws
    // CKException when a line cannot be written.
    virtual bool mfn_b_Save(CConfigNode* node);
    // Resets through the virtual slot, then reads node. False (error line)
    // at the first missing key or node or failed child; what was read stays.
    virtual bool mfn_b_Load(CConfigNode* node);
    // Every field to its default; every list, the six agent lists and the
    // intranet ranges emptied (the built-in tables are not refilled).
    virtual void mfn_v_Reset();

    // Gives every entry with id 0 of the file types, the search engines and
    // agent lists 0-4 the generator's next id. Languages get none.
    void mfn_v_AssignMissingIDs();
    // The highest id of those lists; 0 when none.
    int32_t mfn_i_GetMaxID() const;

    bool m_bLaunchBrowser = true;
    bool m_bCheckNewVersion = true;
    CReportExportOption m_xReportExportOption;
    CEmailServerOptionData m_xEmailServerOption;
    CAnalyzeOption m_xAnalyzeOption;
    CGetPageTitleOption m_xPageTitleOption;
    // The index of a group is its file-type index.
    CFileTypeList m_vFileType;
    // The index of an engine is its search-engine index.
    CSearchEngineList m_vSearchEngine;
    // Indexed by EAgentListType.
    CAgentList m_vAgentList[AGENT_LISTCOUNT];
    CIntranetOption m_xIntranetOption;

protected:
    // Loading steps shared by both classes: reset, the keys and nodes of
    // this class, and the "Flash Files" upgrade. False as mfn_b_Load.
    bool mfn_b_LoadOptionNode(CConfigNode* node);
    // The list upgrades of older versions (version = the file's version).
    void mfn_v_UpgradeLists(uint32_t version);
};

class CWebLogOption : public CLogOption {
public:
    // Defaults with every list filled from the built-in tables, extension
    // map built, image-search index -1.
    CWebLogOption();
    ~CWebLogOption() override;
    CWebLogOption(const CWebLogOption&) = default;
    CWebLogOption& operator=(const CWebLogOption&) = default;

    bool mfn_b_Save(CConfigNode* node) override;
    bool mfn_b_Load(CConfigNode* node) override;
    void mfn_v_Reset() override;

    // Reset, then the lists from the built-in tables (ids drawn for every
    // entry but the languages), then the extension map.
    void mfn_v_ResetToDefault();
    // Maps every extension of every group to the group's index; a later
    // group wins an extension listed twice.
    void mfn_v_RefreshFileTypeMap();
    // File-type index of a URL path: 0 for a NULL or empty path or one with
    // no "." after its last "/" (extension untouched); otherwise *extension
    // (when not NULL) points at the text after that last "." and the result
    // is its group (exact, case-sensitive lookup) or -1.
    int32_t mfn_i_GetFileTypeIndex(const char* path, const char** extension) const;
    // Sets m_iImageSearchIndex to the first engine named "Google Image
    // Search" or holding its host key; unchanged when there is none.
    void mfn_v_FindImageSearchEngine();
    // Hands "locale" and the report "dateformat" to the formatting layer
    // (fn_v_SetFormatSettings, NumberFormat.h); its user default locale is
    // kept. The shell calls it after a load and after the options dialog.
    // REQUIRES: no other thread is formatting.
    void mfn_v_ApplyFormatSettings() const;

    int32_t m_iSessionLength = 30;
    bool m_bShowSEInReferrer = false;
    bool m_bIgnoreInternalReferrer = true;
    bool m_bCachePageTitle = true;
    int32_t m_iCachePageTitleDays = 30;
    int32_t m_iCachePageTitleCount = 1000;
    bool m_bHaltOnError = true;
    // Hexadecimal Windows locale id; empty for the user default locale.
    std::string m_sLocale;
    // Extension -> file-type index; rebuilt by mfn_v_RefreshFileTypeMap.
    khash_map<std::string, int32_t> m_mapExtension;
    int32_t m_iImageSearchIndex = -1;
};
