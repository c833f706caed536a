// Copyright (c) Kurmo Rivex developers.
//
// CReportOption: one node of a profile's report tree - the root (id -1),
// sections (ids from 10001) and reports (0 to 225) - with its presentation,
// row count, sort field and selection, its keys in the configuration file,
// the upgrade of trees stored by older versions, and the default tree of a
// new profile. A node with children is a section, one without a report.
// Copies are deep. The catalogue behind the ids is ReportCatalogue.h.
//
// Not thread-safe: a tree is built, loaded and edited on the thread that
// owns the profile while no analysis runs; an analysis reads it (and writes
// only the run-time fields of its own copy).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/ReportCatalogue.h"
#include "foundation/KContainers.h"

class CConfigNode;
class CReportExportOption;

class CReportOption {
public:
    // Root-like defaults: id -1, no presentation, no rows, selected.
    CReportOption();
    // A node for a catalogue id: presentation, row count (from the report
    // look options, see fn_v_SetReportLookOption), default sort field,
    // sort order 1 and accepted sort fields come from the catalogue.
    CReportOption(const std::string& name, const std::string& engName, int32_t id, bool isExport);
    virtual ~CReportOption();
    CReportOption(const CReportOption&) = default;
    CReportOption& operator=(const CReportOption&) = default;
    CReportOption(CReportOption&&) = default;
    CReportOption& operator=(CReportOption&&) = default;

    // The catalogue node for id with the English name engName and, as its
    // name, engName translated (language section "Report").
    static CReportOption mfn_x_FromCatalogue(const std::string& engName, int32_t id, bool isExport);

    // ---- Tree operations ----

    // Removes the children; selected; chart size 0; id -1; file name "".
    void mfn_v_Clear();
    // Presentation, row count, sort field, sort order 1 and accepted sort
    // fields again from the catalogue by id.
    void mfn_v_ResetDefaults();
    // Appends a copy of node and returns the new last child. The pointer
    // (like every pointer into m_vChildren) lives until the children change.
    CReportOption* mfn_p_AddChildReportOption(const CReportOption& node);
    // The child at index; NULL (after an error line) outside the children.
    CReportOption* mfn_p_GetChildReportOption(int32_t index);
    // The first child for which fn_b_IsReportNeedExport holds, else NULL.
    CReportOption* mfn_p_GetFirstNeedExportChild();
    // A report: 1 when selected, else 0; a section: the sum over children.
    int32_t mfn_i_GetExportReportCount() const;
    // Selects the node and every descendant.
    void mfn_v_SelectAll();
    // Depth first: ORs each child's m_bNeedExport into its parent's.
    void mfn_v_RefreshSectionFlags();
    // Depth first: ORs fn_b_IsReportNeedExport(child) into the parent's
    // m_bNeedExport.
    void mfn_v_RefreshNeedExportFlags();
    // 1 for a report, else 1 + the deepest child's depth.
    int32_t mfn_i_GetDepth() const;
    // Whether the node gets a page of its own: page break mode 1 at depth 3,
    // mode 2 at depth 4, any other mode at depth 2 or for report 133.
    bool mfn_b_IsSubReportKind(int32_t pageBreakMode) const;
    // Every report (leaf) of the subtree with presentation type and row
    // count oldCount takes newCount.
    void mfn_v_ApplyItemCountChange(EReportType type, int32_t newCount, int32_t oldCount);
    void mfn_v_SetTitleSubject(const std::string& subject) { m_sTitleSubject = subject; }
    const std::string& mfn_s_GetTitleSubject() const { return m_sTitleSubject; }

    // ---- Titles and file names ----

    // Display title in the active language: the subject-prefixed title of
    // the ids of fn_b_GetSubjectTitlePrefix when a subject is set, else
    // the translated catalogue name of the id ("" for an id without one).
    // The stored name plays no part.
    std::string mfn_s_GetTitle() const;
    // English title: with a subject, the prefixed title (those ids) or the
    // English name; without one, the English name, or the name when the
    // English name is empty.
    std::string mfn_s_GetEngTitle() const;
    // The English title made a valid file name.
    std::string mfn_s_GetBaseFileName() const;
    // m_sFileName = base file name + "." + extension.
    void mfn_v_SetFileName(const std::string& extension);
    const std::string& mfn_s_GetFileName() const { return m_sFileName; }
    std::string mfn_s_GetChartPNGFileName() const;  // base + ".png"
    std::string mfn_s_GetChartXMLFileName() const;  // base + ".xml"

    // ---- Defaults ----

    // Row count by the catalogue presentation of the id (not m_eType),
    // from the report look options; a count not above 0 gives the
    // built-in one (table 50, pie 12, line and column 6, bar 20); none 0.
    int32_t mfn_i_GetDefaultItemCount() const;
    // Node by node (ids, order, row counts, sort fields, selection) equal to
    // a freshly built default tree. REQUIRES: called on a root.
    bool mfn_b_IsDefaultTree() const;
    // As mfn_b_IsDefaultTree, but every node selected.
    bool mfn_b_IsDefaultTreeAllSelected() const;
    // The profile's "savetype": 0 default tree, 1 default tree with every
    // node selected, 2 the tree must be stored.
    int32_t mfn_i_GetSaveType() const;

    // ---- Configuration file ----

    // Writes the keys, "acceptedsortfield" when the list is not empty and
    // one "childreport" node per child. False (error line) when a child
    // fails; throws CKException when a line cannot be written.
    bool mfn_b_Save(CConfigNode* node) const;
    // Reads node as stored by a file of g_dwConfigVersion.
    bool mfn_b_Load(CConfigNode* node);
    // Clears the node, reads the keys (all required; "acceptedsortfield" is
    // not read) and the "childreport" nodes, upgrading sections of files
    // older than version: report 212/213 into "By Visits" (below 0x31000),
    // the 10080 page into "General Statistics" (below 0x41500), a "Flash
    // Files" section after "Audio Files" (up to 0x31201). A row count below
    // 1 resets the node from the catalogue. False (error line) for a missing
    // key or a failed child; the node is then incomplete.
    bool mfn_b_Load(CConfigNode* node, uint32_t version);

    // ---- Stored ----
    std::string m_sName;     // "name": display name in the report language
    std::string m_sEngName;  // "engname": file names are built from it
    EReportID m_eID = RPTID_NONE;
    EReportType m_eType = RPTTYPE_NONE;
    int32_t m_iItemCount = 0;
    ERptSortFieldType m_eSortFieldType = SORTFIELD_NONE;
    int32_t m_iSortType = 1;  // 1: the entries with the largest values
    std::vector<int32_t> m_viAcceptedSortFields;
    std::vector<CReportOption> m_vChildren;
    bool m_bIsExport = true;  // "isexport": selected by the user

    // ---- Run time (not stored; copied with the node) ----
    std::string m_sFileName;
    int32_t m_iChartWidth = 0;
    int32_t m_iChartHeight = 0;
    bool m_bNeedExport = true;  // the period being written has data for it
    std::string m_sTitleSubject;
};

// A report: selected and needing export; a section: any descendant is.
bool fn_b_IsReportNeedExport(const CReportOption& node);
// Enters node, then its descendants in pre-order; a later node with the
// same id replaces an earlier one. Pointers live as long as the tree.
void fn_v_BuildReportOptionMap(CReportOption& node, khash_map<int32_t, CReportOption*>& map);
// The same for readers of the tree.
void fn_v_BuildReportOptionMap(const CReportOption& node, khash_map<int32_t, const CReportOption*>& map);

// Replaces root with the default tree of a new profile (280 nodes below the
// root), names translated in the active language, then refreshes the
// need-export flags.
void fn_v_BuildDefaultReportTree(CReportOption& root);

// The report look options new nodes take their row counts from; NULL (the
// start) means the defaults of CReportExportOption. The data root points it
// at its global options. REQUIRES: option outlives its use here; set while
// no node is being built.
void fn_v_SetReportLookOption(const CReportExportOption* option);
