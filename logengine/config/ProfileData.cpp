// Copyright (c) Kurmo Rivex developers.
#include "config/ProfileData.h"

#include "config/ConfigNodeIO.h"
#include "config/ConfigVersion.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

namespace {

// Adds child name holding tree, when there is a tree.
bool fn_b_SaveFilter(CConfigNode* node, const char* name, const std::unique_ptr<CFilterNode>& tree,
                     const CFileTypeList& fileTypes) {
    // No tree writes no node and counts as success; the load reads the missing node back as null,
    // so "no filter" survives a save and a load.
    if (!tree) return true;
    CConfigNode* child = node->mfn_p_AddChildNode(name);
    if (!child) return false;
    const bool saved = tree->mfn_b_Save(child, fileTypes);
    // The child is ended whether or not the tree was saved, so a false result does not leave it
    // open; that is why the result is held in a variable first.
    child->mfn_b_EndNode();
    return saved;
}

// Reads the optional child name into a new tree; a missing node leaves tree
// null, a failed load keeps what was read.
bool fn_b_LoadFilter(CConfigNode* node, const char* name, std::unique_ptr<CFilterNode>& tree) {
    CConfigNode* child = node->mfn_p_FindChildNode(name, nullptr);
    if (!child) return true;
    // A node that is present always gives a tree, even one with nothing in it, and fn_b_SameFilter
    // tells such a tree apart from no filter at all.
    tree = std::make_unique<CFilterNode>();
    return tree->mfn_b_Load(child);
}

// target = name when it is a plain name; what names the field in the
// message, which says the name kept.
bool fn_b_SetPlainName(std::string& target, const std::string& name, const char* what) {
    if (!fn_b_IsPlainName(name)) {
        KREPORT_SERIOUS(fn_s_Format("refused %s name \"%s\" (a folder name without \"/\" or \"..\"); \"%s\" is used",
                                    what, name.c_str(), target.c_str()));
        return false;
    }
    target = name;
    return true;
}

// Copies the tree itself, so that source and copy each own their filter and an edit of one leaves
// the other alone.
std::unique_ptr<CFilterNode> fn_p_CopyFilter(const std::unique_ptr<CFilterNode>& tree) {
    return tree ? std::make_unique<CFilterNode>(*tree) : nullptr;
}

bool fn_b_SameFilter(const std::unique_ptr<CFilterNode>& a, const std::unique_ptr<CFilterNode>& b) {
    // Reached with at least one side null: two nulls are equal, one null against a tree is not.
    // Past this line both can be dereferenced.
    if (!a || !b) return !a && !b;
    return *a == *b;
}

}  // namespace

// Both tests look for the text anywhere in the name, so "a..b" is refused just as "../a" is, while
// "a.b" passes.
bool fn_b_IsPlainName(const std::string& name) {
    return name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

// ---- CDatabaseOption, CTrackedFileItem ----

bool CDatabaseOption::mfn_b_Save(CConfigNode* node) const { return node->mfn_b_AddIntValue("mode", m_iMode); }

bool CDatabaseOption::mfn_b_Load(CConfigNode* node) { return fn_b_GetRequired(node, "mode", m_iMode); }

bool CTrackedFileItem::mfn_b_Save(CConfigNode* node) const {
    return fn_b_SaveChildNode(node, "filename", m_xFileName) && fn_b_SaveChildNode(node, "param", m_xParam);
}

bool CTrackedFileItem::mfn_b_Load(CConfigNode* node) {
    if (!fn_b_LoadChildNode(node, "filename", m_xFileName) || !fn_b_LoadChildNode(node, "param", m_xParam)) {
        KLOG_ERROR("missing or unreadable node filename or param");
        return false;
    }
    return true;
}

// ---- CProfileData ----

CProfileData::CProfileData() = default;

CProfileData::~CProfileData() = default;

// Fields are copied one by one, so a new field must be added here and in mfn_v_Clear; left out
// here, the copy would silently get the default.
CProfileData& CProfileData::operator=(const CProfileData& other) {
    // Without this test, assigning a profile to itself would clear the very fields that are then
    // copied.
    if (this == &other) return *this;
    // Also empties the generated report name, which no line below copies.
    mfn_v_Clear();
    m_sName = other.m_sName;
    m_sDefaultPage = other.m_sDefaultPage;
    m_sExtension = other.m_sExtension;
    m_sLanguage = other.m_sLanguage;
    m_sTemplate = other.m_sTemplate;
    m_xTimeRange = other.m_xTimeRange;
    m_xDatabase = other.m_xDatabase;
    m_xReport = other.m_xReport;
    m_vTrackFiles = other.m_vTrackFiles;
    m_bDNSReverseLookup = other.m_bDNSReverseLookup;
    m_iPageBreakMode = other.m_iPageBreakMode;
    m_iChartType = other.m_iChartType;
    m_xDestination = other.m_xDestination;
    m_bGetPageTitle = other.m_bGetPageTitle;
    m_bUniqueVisitorStat = other.m_bUniqueVisitorStat;
    m_pHitsFilter = fn_p_CopyFilter(other.m_pHitsFilter);
    m_pVisitorFilter = fn_p_CopyFilter(other.m_pVisitorFilter);
    return *this;
}

// Gives the starting state for both operator= and mfn_b_Load. The constructor does not call it but
// relies on the member initialisers in the header, so a changed default has to be changed in both
// places.
void CProfileData::mfn_v_Clear() {
    m_pHitsFilter.reset();
    m_pVisitorFilter.reset();
    m_sName.clear();
    m_sDefaultPage = "index";
    m_sExtension = "html";
    m_sLanguage = "English";
    m_sTemplate = "General";
    m_sGenReport.clear();
    m_iPageBreakMode = 0;
    m_iChartType = 0;
    m_xTimeRange.mfn_v_Clear();
    m_xDatabase = CDatabaseOption();
    m_xDestination.mfn_v_Clear();
    m_xReport.mfn_v_Clear();
    m_vTrackFiles.clear();
    m_bDNSReverseLookup = false;
    m_bGetPageTitle = false;
    m_bUniqueVisitorStat = false;
}

void CProfileData::mfn_v_InitDefaultReportTree() { fn_v_BuildDefaultReportTree(m_xReport); }

void CProfileData::mfn_v_InitAsDefaultProfile(const std::string& projectFolder, const std::string& dataDir) {
    // The name has to be set before the folder is renewed, since the folder is named after it.
    m_sName = "General Profile";
    mfn_v_RenewDataFolder(projectFolder);
    // The macros are stored unexpanded; with dataDir "/d/" the folder reads
    // "/d/Reports/%projectname%/%profilename%/".
    m_xDestination.m_sExportFolder = dataDir + "Reports/%projectname%/%profilename%/";
    mfn_v_InitDefaultReportTree();
}

void CProfileData::mfn_v_RenewDataFolder(const std::string& projectFolder) {
    // Only the stored path is replaced; the folder it named before is neither moved nor deleted
    // here.
    m_sDataFolder = fn_s_MakeUniquePath(projectFolder, m_sName);
}

bool CProfileData::mfn_b_SetLanguage(const std::string& name) { return fn_b_SetPlainName(m_sLanguage, name, "language"); }

bool CProfileData::mfn_b_SetTemplate(const std::string& name) { return fn_b_SetPlainName(m_sTemplate, name, "template"); }

bool CProfileData::mfn_b_Save(CConfigNode* node, const CFileTypeList& fileTypes) const {
    // The results of these key writes are not looked at because a failed write throws; the child
    // nodes below can also give false and are therefore checked.
    CIDObj::mfn_b_Save(node);
    node->mfn_b_AddStrValue("name", m_sName);
    node->mfn_b_AddStrValue("defaultpage", m_sDefaultPage);
    node->mfn_b_AddStrValue("extension", m_sExtension);
    node->mfn_b_AddStrValue("language", m_sLanguage);
    node->mfn_b_AddStrValue("template", m_sTemplate);
    fn_b_AddBoolValue(node, "dnsreverselookup", m_bDNSReverseLookup);
    fn_b_AddBoolValue(node, "getpagetitle", m_bGetPageTitle);
    node->mfn_b_AddStrValue("datafolder", m_sDataFolder);
    node->mfn_b_AddStrValue("genreport", m_sGenReport);
    fn_b_AddBoolValue(node, "uniquevisitorstat", m_bUniqueVisitorStat);
    node->mfn_b_AddIntValue("pagebreakmode", m_iPageBreakMode);
    node->mfn_b_AddIntValue("charttype", m_iChartType);

    const char* failed = nullptr;
    // Decides whether the tree itself is written. Type 2 writes "savetype" and the "report" node;
    // any other type writes the number alone, and the load rebuilds the default tree from it.
    const int32_t saveType = m_xReport.mfn_i_GetSaveType();
    // The chain ends at the first part that fails, so the parts after it are not written and
    // failed names exactly that one.
    if (!fn_b_SaveChildNode(node, "timerange", m_xTimeRange)) {
        failed = "timerange";
    } else if (!fn_b_SaveChildNode(node, "database", m_xDatabase)) {
        failed = "database";
    } else if (!fn_b_SaveChildNode(node, "destination", m_xDestination)) {
        failed = "destination";
    } else if (!node->mfn_b_AddIntValue("savetype", saveType) ||
               (saveType == 2 && !fn_b_SaveChildNode(node, "report", m_xReport))) {
        failed = "report";
    } else if (!fn_b_SaveFilter(node, "hitsfilter", m_pHitsFilter, fileTypes)) {
        failed = "hitsfilter";
    } else if (!fn_b_SaveFilter(node, "visitorfilter", m_pVisitorFilter, fileTypes)) {
        failed = "visitorfilter";
    } else if (!fn_b_SaveChildNodes(node, "trackfile", m_vTrackFiles)) {
        failed = "trackfile";
    }
    if (failed) {
        KLOG_ERROR(fn_s_Format("failed to save node %s of profile %d", failed, m_iID));
        return false;
    }
    return true;
}

// Relies on g_dwConfigVersion already holding the version of the file being read, which the data
// root sets before it loads the projects.
bool CProfileData::mfn_b_Load(CConfigNode* node) { return mfn_b_Load(node, g_dwConfigVersion); }

bool CProfileData::mfn_b_Load(CConfigNode* node, uint32_t version) {
    // Clearing first gives keys that an older file lacks their defaults and keeps filters of an
    // earlier load from surviving when their nodes are absent.
    mfn_v_Clear();
    const char* failed = mfn_p_LoadParts(node, version);
    if (failed) {
        // The id is the first key read, so the line shows the file's id for any later failure; if
        // "id" itself is missing, it shows the id held before the load.
        KLOG_ERROR(fn_s_Format("failed in loading %s of profile %d", failed, m_iID));
        return false;
    }
    return true;
}

const char* CProfileData::mfn_p_LoadParts(CConfigNode* node, uint32_t version) {
    // These two are read into locals so that they reach the members only through the checking
    // setters below.
    std::string language, templateName;
    if (!fn_b_GetRequired(node, "id", m_iID) || !fn_b_GetRequired(node, "name", m_sName) ||
        !fn_b_GetRequired(node, "defaultpage", m_sDefaultPage) ||
        !fn_b_GetRequired(node, "extension", m_sExtension) || !fn_b_GetRequired(node, "language", language) ||
        !fn_b_GetRequired(node, "template", templateName) ||
        !fn_b_GetRequired(node, "dnsreverselookup", m_bDNSReverseLookup) ||
        !fn_b_GetRequired(node, "getpagetitle", m_bGetPageTitle) ||
        !fn_b_GetRequired(node, "datafolder", m_sDataFolder)) {
        return "a key";
    }
    // A refused name keeps the default: one hostile value must not cost the
    // whole configuration file.
    mfn_b_SetLanguage(language);
    mfn_b_SetTemplate(templateName);

    // Replaces the 0 set by mfn_v_Clear, for files that have no such key. A file of version
    // 0x31301, for example, keeps 1 here and chart kind 0, but must still hold "uniquevisitorstat"
    // and "genreport", since it is above 0x30401 and 0x10002.
    m_iPageBreakMode = 1;
    if ((version >= 0x31302 && !fn_b_GetRequired(node, "pagebreakmode", m_iPageBreakMode)) ||
        (version >= 0x40200 && !fn_b_GetRequired(node, "charttype", m_iChartType)) ||
        (version >= 0x30401 && !fn_b_GetRequired(node, "uniquevisitorstat", m_bUniqueVisitorStat)) ||
        (version >= 0x10002 && !fn_b_GetRequired(node, "genreport", m_sGenReport))) {
        return "a key";
    }

    if (!fn_b_LoadChildNode(node, "timerange", m_xTimeRange)) return "timerange";
    if (!fn_b_LoadChildNode(node, "database", m_xDatabase)) return "database";
    if (!fn_b_LoadChildNode(node, "destination", m_xDestination)) return "destination";

    int32_t saveType = 2;
    // The result is ignored on purpose: a file without the key keeps 2 and so must have a "report"
    // node.
    node->mfn_b_GetIntValue("savetype", saveType);
    if (saveType == 2) {
        // The node is looked up by hand because the report tree's load also needs the file
        // version.
        CConfigNode* report = node->mfn_p_FindChildNode("report", nullptr);
        if (!report || !m_xReport.mfn_b_Load(report, version)) return "report";
    } else {
        mfn_v_InitDefaultReportTree();
        // Selecting has to follow the building of the default tree, as it works on the nodes that
        // exist by then.
        if (saveType == 1) m_xReport.mfn_v_SelectAll();
    }

    if (!fn_b_LoadFilter(node, "hitsfilter", m_pHitsFilter)) return "hitsfilter";
    if (!fn_b_LoadFilter(node, "visitorfilter", m_pVisitorFilter)) return "visitorfilter";
    if (!fn_b_LoadChildNodes(node, "trackfile", m_vTrackFiles)) return "trackfile";
    return nullptr;
}

// Answers whether stored statistics still fit the settings. Differences in presentation, such as
// language, template or chart kind, are not compared and so give false.
bool CProfileData::mfn_b_IsAnalyzeOptionChanged(const CProfileData& other) const {
    if (!(m_xTimeRange == other.m_xTimeRange) || m_bUniqueVisitorStat != other.m_bUniqueVisitorStat ||
        m_vTrackFiles.size() != other.m_vTrackFiles.size()) {
        return true;
    }
    // The equal sizes checked above keep the index valid in both lists. Items are compared by
    // position, so the same files in another order, a then b against b then a, count as a change.
    for (size_t i = 0; i < m_vTrackFiles.size(); ++i) {
        const CTrackedFileItem& mine = m_vTrackFiles[i];
        const CTrackedFileItem& theirs = other.m_vTrackFiles[i];
        if (mine.m_xFileName.mfn_s_GetSearchText() != theirs.m_xFileName.mfn_s_GetSearchText() ||
            mine.m_xParam.mfn_s_GetSearchText() != theirs.m_xParam.mfn_s_GetSearchText()) {
            return true;
        }
    }
    return !fn_b_SameFilter(m_pHitsFilter, other.m_pHitsFilter) ||
           !fn_b_SameFilter(m_pVisitorFilter, other.m_pVisitorFilter);
}

bool CProfileData::mfn_b_IsDatabaseExist() const {
    // The empty test must come first, because back() below needs a string with at least one
    // character.
    if (m_sDataFolder.empty() || !fn_b_IsDir(m_sDataFolder)) return false;
    std::string path = m_sDataFolder;
    // Accepts the folder with or without its final slash: "/d/p" and "/d/p/" both lead to
    // "/d/p/main.dat".
    if (path.back() != '/') path += '/';
    path += "main.dat";
    return fn_b_IsFileExist(path.c_str());
}
