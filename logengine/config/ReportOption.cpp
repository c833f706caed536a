// Copyright (c) Kurmo Rivex developers.
#include "config/ReportOption.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>

#include "config/ConfigNodeIO.h"
#include "config/ConfigVersion.h"
#include "config/WebLogOption.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/LanguageManager.h"

namespace {

// Not owned. NULL means the built-in item counts apply. Only the pointer is atomic; the option it
// points to has no protection here and must outlive its use.
std::atomic<const CReportExportOption*> g_pReportLookOption{nullptr};

std::string fn_s_TranslateReportText(const std::string& text) {
    return fn_p_GetLanguageManager()->mfn_s_GetString("Report", text.c_str());
}

// Looks at direct children only, not at deeper levels.
bool fn_b_HasChild(const CReportOption& node, int32_t id) {
    return std::any_of(node.m_vChildren.begin(), node.m_vChildren.end(),
                       [id](const CReportOption& child) { return child.m_eID == id; });
}

// allSelected: every node must be selected instead of matching the model.
bool fn_b_SameAsDefault(const CReportOption& node, const CReportOption& model, bool allSelected) {
    // With allSelected the expected flag is true whatever the model says. The child counts must be
    // found equal here, because the loop below uses one index for both lists. Names, presentation
    // and sort direction take no part in the comparison.
    if (node.m_eID != model.m_eID || node.m_iItemCount != model.m_iItemCount ||
        node.m_eSortFieldType != model.m_eSortFieldType || node.m_bIsExport != (allSelected || model.m_bIsExport) ||
        node.m_vChildren.size() != model.m_vChildren.size())
        return false;
    // Children are compared by position, so the same reports in another order do not count as the
    // default.
    for (size_t i = 0; i < node.m_vChildren.size(); ++i)
        if (!fn_b_SameAsDefault(node.m_vChildren[i], model.m_vChildren[i], allSelected)) return false;
    return true;
}

bool fn_b_SameAsDefaultTree(const CReportOption& root, bool allSelected) {
    CReportOption model;
    fn_v_BuildDefaultReportTree(model);
    return fn_b_SameAsDefault(root, model, allSelected);
}

struct SNewNode {
    const char* pEngName;
    int32_t iID;
    bool bSelected;
};

// Appends catalogue nodes to parent; returns the last one.
CReportOption* fn_p_AppendNodes(CReportOption& parent, std::initializer_list<SNewNode> nodes) {
    // Stays NULL for an empty list. Each append may move the children already stored, so only the
    // pointer from the last one is kept; it holds until parent gets another child.
    CReportOption* last = nullptr;
    for (const SNewNode& node : nodes)
        last = parent.mfn_p_AddChildReportOption(
            CReportOption::mfn_x_FromCatalogue(node.pEngName, node.iID, node.bSelected));
    return last;
}

// Brings a freshly loaded child of a file of the given version up to date
// and appends it to parent (with what older versions lacked after it).
void fn_v_AppendUpgradedChild(CReportOption& parent, CReportOption&& child, uint32_t version) {
    // The child's own children are already loaded at this point, so the search sees what the file
    // held. The bar report stands for the pair: when it is present, neither is added.
    if (version < 0x31000 && child.m_eID == RPTID_SEC_BYVISITS && !fn_b_HasChild(child, RPTID_NUMBEROFVISITS_BAR)) {
        fn_p_AppendNodes(child, {{"Number of Visits", RPTID_NUMBEROFVISITS_BAR, true},
                                 {"Number of Visits", RPTID_NUMBEROFVISITS_TABLE, true}});
    }
    if (version < 0x41500 && child.m_eID == RPTID_SEC_GENERALSTATISTICS &&
        !fn_b_HasChild(child, RPTID_SEC_GENERALSTATISTICSPAGE)) {
        // The old children are dropped, not moved: the section then holds just the page node, and
        // the five reports below it carry preset selections instead of the user's.
        child.m_vChildren.clear();
        CReportOption* page = fn_p_AppendNodes(child, {{"General Statistics", RPTID_SEC_GENERALSTATISTICSPAGE, true}});
        fn_p_AppendNodes(*page, {{"Visits", RPTID_SEC_VISITS, true},
                                 {"Daily Hits", RPTID_DAILYHITS, false},
                                 {"Daily PageViews", RPTID_DAILYPAGEVIEWS, false},
                                 {"Daily Bandwidth", RPTID_DAILYBANDWIDTH, false},
                                 {"General Statistics", RPTID_GENERALSTATISTICS, true}});
    }
    // Read before the move below, after which child should no longer be relied on.
    const bool audioFiles = child.m_eID == RPTID_SEC_AUDIOFILES;
    parent.m_vChildren.push_back(std::move(child));
    // Appending right after the audio section places the flash section directly behind it, ahead
    // of the children still to be loaded. The bound is inclusive: a file of version 0x31201 still
    // gets the section.
    if (version <= 0x31201 && audioFiles) {
        CReportOption* flash = fn_p_AppendNodes(parent, {{"Flash Files", RPTID_SEC_FLASHFILES, true}});
        fn_p_AppendNodes(*flash, {{"Daily Flash File Access", RPTID_DAILYFLASHFILEACCESS, true},
                                  {"Top Flash File Access", RPTID_TOPFLASHFILEACCESS_BAR, true},
                                  {"Top Flash File Access", RPTID_TOPFLASHFILEACCESS_TABLE, true}});
    }
}

}  // namespace

// The caller keeps ownership and must pass NULL, or another option, before the current one is
// destroyed. Item counts already stored in nodes do not change; only later calls of
// mfn_i_GetDefaultItemCount see the new option.
void fn_v_SetReportLookOption(const CReportExportOption* option) { g_pReportLookOption.store(option); }

CReportOption::CReportOption() = default;

CReportOption::CReportOption(const std::string& name, const std::string& engName, int32_t id, bool isExport)
    : m_sName(name), m_sEngName(engName), m_eID(EReportID(id)), m_bIsExport(isExport) {
    // Relies on m_eID being set by the initialiser list, since the defaults are derived from the
    // id.
    mfn_v_ResetDefaults();
}

CReportOption::~CReportOption() = default;

CReportOption CReportOption::mfn_x_FromCatalogue(const std::string& engName, int32_t id, bool isExport) {
    // The English name is kept beside the translated one, because file names are built from it.
    return CReportOption(fn_s_TranslateReportText(engName), engName, id, isExport);
}

// Resets only the members listed. Names, item count, sort settings and m_bNeedExport keep their
// values.
void CReportOption::mfn_v_Clear() {
    m_vChildren.clear();
    m_bIsExport = true;
    m_iChartWidth = 0;
    m_iChartHeight = 0;
    m_eID = RPTID_NONE;
    m_sFileName.clear();
}

// Derives everything from m_eID, so the id must be set first. Overwrites a changed item count or
// sort choice, but leaves the names, m_bIsExport and the children alone.
void CReportOption::mfn_v_ResetDefaults() {
    m_eType = fn_e_GetReportType(m_eID);
    m_iItemCount = mfn_i_GetDefaultItemCount();
    m_eSortFieldType = fn_e_GetReportDefaultSortField(m_eID);
    m_iSortType = 1;
    fn_i_GetReportAcceptedSortFields(m_eID, m_viAcceptedSortFields);
}

// Stores a copy, so later changes to node have no effect on the tree. The pointer returned goes
// stale when another child is appended to the same parent.
CReportOption* CReportOption::mfn_p_AddChildReportOption(const CReportOption& node) {
    m_vChildren.push_back(node);
    return &m_vChildren.back();
}

CReportOption* CReportOption::mfn_p_GetChildReportOption(int32_t index) {
    if (index < 0 || size_t(index) >= m_vChildren.size()) {
        KLOG_ERROR(fn_s_Format("index %d outside %zu children", index, m_vChildren.size()));
        return nullptr;
    }
    return &m_vChildren[size_t(index)];
}

CReportOption* CReportOption::mfn_p_GetFirstNeedExportChild() {
    for (CReportOption& child : m_vChildren)
        if (fn_b_IsReportNeedExport(child)) return &child;
    return nullptr;
}

int32_t CReportOption::mfn_i_GetExportReportCount() const {
    // Only leaves count. The flag of a node with children is ignored, so a cleared section with
    // two selected leaves gives 2.
    if (m_vChildren.empty()) return m_bIsExport ? 1 : 0;
    int32_t count = 0;
    for (const CReportOption& child : m_vChildren) count += child.mfn_i_GetExportReportCount();
    return count;
}

void CReportOption::mfn_v_SelectAll() {
    m_bIsExport = true;
    for (CReportOption& child : m_vChildren) child.mfn_v_SelectAll();
}

void CReportOption::mfn_v_RefreshSectionFlags() {
    for (CReportOption& child : m_vChildren) {
        child.mfn_v_RefreshSectionFlags();
        // Flags are only ever raised here, so a node already set stays set even when no child
        // needs export. Children are refreshed first, which carries a flag from the deepest level
        // up to this node in one pass.
        m_bNeedExport = m_bNeedExport || child.m_bNeedExport;
    }
}

void CReportOption::mfn_v_RefreshNeedExportFlags() {
    for (CReportOption& child : m_vChildren) {
        child.mfn_v_RefreshNeedExportFlags();
        // Stricter than mfn_v_RefreshSectionFlags: a leaf counts only when it is also selected. A
        // leaf with m_bNeedExport set and m_bIsExport cleared raises its parent there but not
        // here.
        m_bNeedExport = m_bNeedExport || fn_b_IsReportNeedExport(child);
    }
}

// Counts levels downwards from this node: a leaf gives 1, a node holding only leaves gives 2.
int32_t CReportOption::mfn_i_GetDepth() const {
    int32_t deepest = 0;
    for (const CReportOption& child : m_vChildren) deepest = std::max(deepest, child.mfn_i_GetDepth());
    return 1 + deepest;
}

// Goes by the height of the subtree below the node, not by its distance from the root. In a root,
// section, report tree the section has depth 2 and matches for modes other than 1 and 2, while the
// root has depth 3 and matches for mode 1.
bool CReportOption::mfn_b_IsSubReportKind(int32_t pageBreakMode) const {
    const int32_t depth = mfn_i_GetDepth();
    if (pageBreakMode == 1) return depth == 3;
    if (pageBreakMode == 2) return depth == 4;
    return depth == 2 || m_eID == RPTID_TRACKEDFILES;
}

void CReportOption::mfn_v_ApplyItemCountChange(EReportType type, int32_t newCount, int32_t oldCount) {
    // Only leaves still at the old count follow the change. Going from 10 to 20, a leaf at 10
    // becomes 20 and one set to 15 keeps 15.
    if (m_vChildren.empty() && m_eType == type && m_iItemCount == oldCount) m_iItemCount = newCount;
    for (CReportOption& child : m_vChildren) child.mfn_v_ApplyItemCountChange(type, newCount, oldCount);
}

std::string CReportOption::mfn_s_GetTitle() const {
    const char* prefix = nullptr;
    // The subject is used only for ids that have a title row; with other ids it is ignored and the
    // catalogue name is taken. Id 138 with subject "/a.htm" gives the translated "General
    // Statistics for", a blank and "/a.htm"; id 137 gives "/a.htm" alone.
    if (!m_sTitleSubject.empty() && fn_b_GetSubjectTitlePrefix(m_eID, prefix))
        return prefix ? fn_s_TranslateReportText(prefix) + " " + m_sTitleSubject : m_sTitleSubject;
    const std::string name = fn_s_GetReportEngName(m_eID);
    // An empty name is returned as it is, without a lookup in the language texts.
    return name.empty() ? name : fn_s_TranslateReportText(name);
}

// The prefix is left untranslated, unlike in mfn_s_GetTitle, so file names made from this title do
// not change with the language as long as m_sEngName is set.
std::string CReportOption::mfn_s_GetEngTitle() const {
    if (m_sTitleSubject.empty()) return m_sEngName.empty() ? m_sName : m_sEngName;
    const char* prefix = nullptr;
    if (!fn_b_GetSubjectTitlePrefix(m_eID, prefix)) return m_sEngName;
    return prefix ? std::string(prefix) + " " + m_sTitleSubject : m_sTitleSubject;
}

// The page, PNG and XML names all start from this text and differ only in their extension. It is
// computed anew on each call, so it follows a changed title subject, whereas m_sFileName keeps its
// old text until mfn_v_SetFileName runs again.
std::string CReportOption::mfn_s_GetBaseFileName() const { return fn_s_GetValidFileName(mfn_s_GetEngTitle(), ""); }

// The extension is passed without its dot, which is added here.
void CReportOption::mfn_v_SetFileName(const std::string& extension) {
    m_sFileName = mfn_s_GetBaseFileName() + "." + extension;
}

std::string CReportOption::mfn_s_GetChartPNGFileName() const { return mfn_s_GetBaseFileName() + ".png"; }

std::string CReportOption::mfn_s_GetChartXMLFileName() const { return mfn_s_GetBaseFileName() + ".xml"; }

int32_t CReportOption::mfn_i_GetDefaultItemCount() const {
    // Loaded once into a local, so the NULL test and the reads below use the same pointer even if
    // another thread stores a new one in between.
    const CReportExportOption* set = g_pReportLookOption.load();
    const CReportExportOption defaults;
    const CReportExportOption& look = set ? *set : defaults;
    // A count of 0 or less in the look option is treated as not set and replaced by the built-in
    // default.
    const auto positiveOr = [](int32_t count, int32_t fallback) { return count > 0 ? count : fallback; };
    // Goes by the catalogue's presentation for the id, not by m_eType, so the result does not
    // depend on whether m_eType has been set yet.
    switch (fn_e_GetReportType(m_eID)) {
        case RPTTYPE_TABLE:
            return positiveOr(look.m_iItemCountInTable, CReportExportOption::kDefaultItemCountInTable);
        case RPTTYPE_PIE:
            return positiveOr(look.m_iItemCountInPieChart, CReportExportOption::kDefaultItemCountInPieChart);
        case RPTTYPE_LINE:
        case RPTTYPE_COLUMN:
            return positiveOr(look.m_iItemCountInLineChart, CReportExportOption::kDefaultItemCountInLineChart);
        case RPTTYPE_BAR:
            return positiveOr(look.m_iItemCountInHorzBarChart, CReportExportOption::kDefaultItemCountInHorzBarChart);
        default:
            // Sections and grouping nodes, which are not drawn, have no item count. Section 10068
            // does not get here, as its type is RPTTYPE_LINE.
            return 0;
    }
}

// The default tree holds reports 5, 8 and 10 twice with different
// selections, so a per-id rule cannot tell it apart from a changed tree.
bool CReportOption::mfn_b_IsDefaultTree() const { return fn_b_SameAsDefaultTree(*this, false); }

bool CReportOption::mfn_b_IsDefaultTreeAllSelected() const { return fn_b_SameAsDefaultTree(*this, true); }

int32_t CReportOption::mfn_i_GetSaveType() const {
    // The default tree is tested first, so 0 wins if a tree matches both. 1 stands for the default
    // tree with every node selected, 2 for anything else.
    if (mfn_b_IsDefaultTree()) return 0;
    return mfn_b_IsDefaultTreeAllSelected() ? 1 : 2;
}

bool CReportOption::mfn_b_Save(CConfigNode* node) const {
    node->mfn_b_AddStrValue("name", m_sName);
    node->mfn_b_AddStrValue("engname", m_sEngName);
    node->mfn_b_AddIntValue("id", m_eID);
    node->mfn_b_AddIntValue("type", m_eType);
    fn_b_AddBoolValue(node, "isexport", m_bIsExport);
    node->mfn_b_AddIntValue("itemcount", m_iItemCount);
    node->mfn_b_AddIntValue("sortfieldtype", m_eSortFieldType);
    node->mfn_b_AddIntValue("sorttype", m_iSortType);
    // An empty list writes no key at all and is not an error.
    if (!m_viAcceptedSortFields.empty() && !node->mfn_b_AddSortFieldList(m_viAcceptedSortFields)) {
        KLOG_ERROR("failed to write acceptedsortfield");
        return false;
    }
    // Each child is saved into its own "childreport" node.
    return fn_b_SaveChildNodes(node, "childreport", m_vChildren);
}

bool CReportOption::mfn_b_Load(CConfigNode* node) { return mfn_b_Load(node, g_dwConfigVersion); }

bool CReportOption::mfn_b_Load(CConfigNode* node, uint32_t version) {
    // Children are appended further down, so without this a second load into the same object would
    // add to the old tree.
    mfn_v_Clear();
    m_viAcceptedSortFields.clear();
    // The node's getters fill plain integers, so the three enum members are read through locals
    // and converted once all keys are known to exist.
    int32_t id = m_eID, type = m_eType, sortField = m_eSortFieldType;
    const char* missing = nullptr;
    // Remembers the first missing key only. All eight reads are still made, so with "id" and
    // "type" both absent the error names "id" and the keys that were found have already been
    // stored.
    const auto need = [&missing](bool found, const char* key) {
        if (!found && !missing) missing = key;
    };
    need(node->mfn_b_GetStrValue("name", m_sName), "name");
    need(node->mfn_b_GetStrValue("engname", m_sEngName), "engname");
    need(node->mfn_b_GetIntValue("id", id), "id");
    need(node->mfn_b_GetIntValue("type", type), "type");
    need(node->mfn_b_GetBoolValue("isexport", m_bIsExport), "isexport");
    need(node->mfn_b_GetIntValue("itemcount", m_iItemCount), "itemcount");
    need(node->mfn_b_GetIntValue("sortfieldtype", sortField), "sortfieldtype");
    need(node->mfn_b_GetIntValue("sorttype", m_iSortType), "sorttype");
    // Leaves before the id is assigned, so after a missing key m_eID is still RPTID_NONE from
    // mfn_v_Clear.
    if (missing) return fn_b_MissingKey(node, missing);
    m_eID = EReportID(id);
    m_eType = EReportType(type);
    m_eSortFieldType = ERptSortFieldType(sortField);

    // Passing the previous node back continues the search behind it; NULL starts at the first
    // child.
    for (CConfigNode* childNode = node->mfn_p_FindChildNode("childreport", nullptr); childNode;
         childNode = node->mfn_p_FindChildNode("childreport", childNode)) {
        CReportOption child;
        // Loads the whole subtree before the child is upgraded and appended. The version is handed
        // down, so every level is upgraded by the same rules. One failing child fails the load,
        // and the children appended before it remain.
        if (!child.mfn_b_Load(childNode, version)) {
            KLOG_ERROR(fn_s_Format("failed to load a child report of %d", id));
            return false;
        }
        fn_v_AppendUpgradedChild(*this, std::move(child), version);
    }
    // A stored count below 1 resets the type and the sort settings along with the count. This is
    // normal for sections, whose default is 0: they pass here on each load and end with 0 again.
    if (m_iItemCount < 1) mfn_v_ResetDefaults();
    return true;
}

bool fn_b_IsReportNeedExport(const CReportOption& node) {
    // A leaf needs both flags. For a node with children its own two flags are not looked at, and
    // one qualifying leaf anywhere below is enough.
    if (node.m_vChildren.empty()) return node.m_bIsExport && node.m_bNeedExport;
    return std::any_of(node.m_vChildren.begin(), node.m_vChildren.end(), fn_b_IsReportNeedExport);
}

namespace {

// Node is CReportOption, const or not.
template <class Node>
void fn_v_EnterReportOptions(Node& node, khash_map<int32_t, Node*>& map) {
    // Parents are entered before their children, and a repeated id overwrites the earlier entry,
    // so the last node in tree order wins. In the default tree this concerns reports 5, 8 and 10,
    // which occur twice.
    map[node.m_eID] = &node;
    for (Node& child : node.m_vChildren) fn_v_EnterReportOptions(child, map);
}

}  // namespace

// Adds to the map without emptying it, so entries of another tree stay unless the caller clears
// them. The pointers lead into the child vectors of the tree: adding or removing nodes can make
// them stale, and the map must then be cleared and built again.
void fn_v_BuildReportOptionMap(CReportOption& node, khash_map<int32_t, CReportOption*>& map) {
    fn_v_EnterReportOptions(node, map);
}

void fn_v_BuildReportOptionMap(const CReportOption& node, khash_map<int32_t, const CReportOption*>& map) {
    fn_v_EnterReportOptions(node, map);
}
