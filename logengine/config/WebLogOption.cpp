// Copyright (c) Kurmo Rivex developers.
#include "config/WebLogOption.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "config/BuiltinTables.h"
#include "config/ConfigNodeIO.h"
#include "config/ConfigVersion.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/NumberFormat.h"

namespace {

// clang-format off
constexpr uint32_t kDefaultChartPalette[] = {
    0x738C52, 0xC6F7FF, 0xA5A55A, 0x949CC6, 0x8C6B5A, 0x84ADDE, 0xBDDEBD, 0xA56342,
    0xB5948C, 0x317384, 0x84C6DE, 0x214A7B, 0x008CEF, 0x00DEFF, 0x4A6B39, 0x31A5A5,
};

// Node names of agent lists 0-4, in the order the lists are saved and loaded.
struct SAgentNode {
    EAgentListType eList;
    const char* pszNode;
};
// Shared by save and load, so both use the same node names. The language list has no row because
// it is not stored: mfn_v_UpgradeLists fills it after every successful read of the option node.
constexpr SAgentNode kAgentNodes[] = {
    {AGENT_OS,           "os"},
    {AGENT_BROWSER,      "browser"},
    {AGENT_SPIDER,       "spider"},
    {AGENT_SERVERATTACK, "serverattack"},
    {AGENT_MOBILEDEVICE, "mobiledevice"},
};

// Versions at which the file format or the built-in lists changed.
constexpr uint32_t kVerCheckNewVersion  = 0x10005;
constexpr uint32_t kVerIntranet         = 0x10009;
constexpr uint32_t kVerDisplayFileLink  = 0x30301;
// Tested with <=, while the other versions here are tested with < or >=; keep the two kinds apart
// when changing a number.
constexpr uint32_t kVerFlashFiles       = 0x31200;  // this and older lack "Flash Files"
constexpr uint32_t kVerAgentTables1     = 0x32500;
// Besides the palette, this version decides whether "haltonerror" and "locale" are expected in the
// file.
constexpr uint32_t kVerPaletteLocale    = 0x34300;  // also: Bing
constexpr uint32_t kVerWindows7         = 0x34500;
constexpr uint32_t kVerImageSearch      = 0x34600;
constexpr uint32_t kVerAgentTables2     = 0x40200;
constexpr uint32_t kVerCurrentWebRows   = 0x41A00;  // older files lack today's agents and engines
constexpr uint32_t kVerLaterRows        = 0x41B00;  // older files: engines named by domain, no ya.ru, so.com; no scanners
// clang-format on

constexpr int kFlashFilesIndex = 5;
// The load recognizes an existing group by this exact name. With a different text here, an old
// file that already has the group at its index would get a second one.
constexpr const char* kFlashFilesName = "Flash Files";
// One of the two marks by which mfn_v_FindImageSearchEngine knows the engine; the other is its
// host key.
constexpr const char* kImageSearchName = "Google Image Search";

// Gives false in every case, so that a caller can log the step and leave in a single return
// statement.
bool fn_b_Failed(const std::string& step) {
    KLOG_ERROR(step);
    return false;
}

template <class Record>
void fn_v_AssignIDs(kvector<Record>& list) {
    for (Record& record : list) record.mfn_v_AssignID();
}

// The maximum so far is passed in and returned, which lets calls be chained over several lists. An
// empty list hands it back unchanged.
template <class Record>
int32_t fn_i_MaxID(const kvector<Record>& list, int32_t max) {
    for (const Record& record : list) max = std::max(max, record.mfn_i_GetMaxID());
    return max;
}

// Only the lower side is limited: 0 or -5 becomes the fallback, while a large count is kept.
void fn_v_ClampItemCount(int32_t& count, int32_t fallback) {
    if (count < 1) count = fallback;
}

}  // namespace

// ---- CReportExportOption

CReportExportOption::CReportExportOption() { mfn_v_ResetChartPalette(); }

CReportExportOption::~CReportExportOption() = default;

// Replaces whatever the palette holds with the 16 built-in colours, so it serves both the
// constructor and a load whose palette could not be read.
void CReportExportOption::mfn_v_ResetChartPalette() {
    m_vdwChartPalette.assign(std::begin(kDefaultChartPalette), std::end(kDefaultChartPalette));
}

// The results of the writes are not tested, because a failed write throws CKException; reaching
// the end means that every key was written.
bool CReportExportOption::mfn_b_Save(CConfigNode* node) const {
    fn_b_AddBoolValue(node, "3dchart", m_b3DChart);
    // Goes into the file just ahead of "dateformat", to explain its numbers to someone editing the
    // file by hand.
    node->mfn_b_AddComment("Date Format :\n0 : Auto detect\n1 : YMD\n2 : YDM\n3 : DMY\n4 : MDY\n");
    node->mfn_b_AddIntValue("dateformat", m_iDateFormat);
    node->mfn_b_AddIntValue("itemcountintable", m_iItemCountInTable);
    node->mfn_b_AddIntValue("itemcountinlinechart", m_iItemCountInLineChart);
    node->mfn_b_AddIntValue("itemcountinhorzbarchart", m_iItemCountInHorzBarChart);
    node->mfn_b_AddIntValue("itemcountinpiechart", m_iItemCountInPieChart);
    fn_b_AddBoolValue(node, "displayfileaslink", m_bDisplayFileAsLink);
    node->mfn_b_AddChartPalette(m_vdwChartPalette);
    return true;
}

// Which keys are required depends on g_dwConfigVersion, so it must be set before this call. A key
// the file is too old to have leaves the member as it was; within a full option load that is the
// default.
bool CReportExportOption::mfn_b_Load(CConfigNode* node) {
    const uint32_t version = g_dwConfigVersion;
    if (!fn_b_GetRequired(node, "3dchart", m_b3DChart) || !fn_b_GetRequired(node, "dateformat", m_iDateFormat) ||
        !fn_b_GetRequired(node, "itemcountintable", m_iItemCountInTable) ||
        !fn_b_GetRequired(node, "itemcountinlinechart", m_iItemCountInLineChart) ||
        !fn_b_GetRequired(node, "itemcountinhorzbarchart", m_iItemCountInHorzBarChart) ||
        !fn_b_GetRequired(node, "itemcountinpiechart", m_iItemCountInPieChart))
        return false;
    if (version >= kVerDisplayFileLink && !fn_b_GetRequired(node, "displayfileaslink", m_bDisplayFileAsLink))
        return false;
    // Done after the reads, so a stored count of 0 or less gives the default instead of an empty
    // table or chart.
    fn_v_ClampItemCount(m_iItemCountInTable, kDefaultItemCountInTable);
    fn_v_ClampItemCount(m_iItemCountInLineChart, kDefaultItemCountInLineChart);
    fn_v_ClampItemCount(m_iItemCountInHorzBarChart, kDefaultItemCountInHorzBarChart);
    fn_v_ClampItemCount(m_iItemCountInPieChart, kDefaultItemCountInPieChart);
    if (version >= kVerPaletteLocale) {
        // The old colours go first so that they cannot mix with those of the file. When the read
        // fails, the built-in colours replace anything it may have left.
        m_vdwChartPalette.clear();
        if (!node->mfn_b_GetChartPalette(m_vdwChartPalette)) mfn_v_ResetChartPalette();
    }
    return true;
}

// ---- CAnalyzeOption

CAnalyzeOption::~CAnalyzeOption() = default;

// "converfilenametolowcase" is the spelling of the file format. Correcting it on either side would
// make the required key missing in existing files.
bool CAnalyzeOption::mfn_b_Save(CConfigNode* node) const {
    fn_b_AddBoolValue(node, "converfilenametolowcase", m_bConvertFileNameToLowCase);
    fn_b_AddBoolValue(node, "ignoreparameter", m_bIgnoreParameter);
    node->mfn_b_AddIntValue("trackfilelimit", m_iTrackFileLimit);
    node->mfn_b_AddIntValue("maxpathdepth", m_iMaxPathDepth);
    // "%f" in the "C" locale: to_chars never uses a decimal comma.
    char text[64];
    // A percentage in the usual range needs 8 characters, such as "0.500000". A huge value that
    // does not fit into 64 sets an error code, and "1.000000" is written instead.
    const auto written = std::to_chars(text, text + sizeof(text), m_dCPUPercent, std::chars_format::fixed, 6);
    node->mfn_b_AddUnCheckStr("cpupercent", written.ec == std::errc() ? std::string(text, written.ptr) : "1.000000");
    node->mfn_b_AddIntValue("datasavefactor", m_iDataSaveFactor);
    return true;
}

bool CAnalyzeOption::mfn_b_Load(CConfigNode* node) {
    if (!fn_b_GetRequired(node, "converfilenametolowcase", m_bConvertFileNameToLowCase) ||
        !fn_b_GetRequired(node, "ignoreparameter", m_bIgnoreParameter) ||
        !fn_b_GetRequired(node, "trackfilelimit", m_iTrackFileLimit) ||
        !fn_b_GetRequired(node, "maxpathdepth", m_iMaxPathDepth))
        return false;
    // This value has its own getter, so the error for a missing key is raised by hand to match
    // what fn_b_GetRequired does for the others.
    if (!node->mfn_b_GetCPUPercent(m_dCPUPercent)) return fn_b_MissingKey(node, "cpupercent");
    if (!fn_b_GetRequired(node, "datasavefactor", m_iDataSaveFactor)) return false;
    // Written so that NaN falls to the lower limit.
    if (!(m_dCPUPercent >= 0.1)) m_dCPUPercent = 0.1;
    // With the test above, a stored 0.05 becomes 0.1 and 2.5 becomes 1.0.
    if (m_dCPUPercent > 1.0) m_dCPUPercent = 1.0;
    // A factor of 0 becomes 1 and 500 becomes 100. The track limit and path depth read above are
    // kept as stored.
    m_iDataSaveFactor = std::clamp(m_iDataSaveFactor, 1, 100);
    return true;
}

// ---- CGetPageTitleOption

bool CGetPageTitleOption::mfn_b_Save(CConfigNode* node) const {
    fn_b_AddBoolValue(node, "cachetitle", m_bCacheTitle);
    node->mfn_b_AddIntValue("cachedays", m_iCacheDays);
    node->mfn_b_AddIntValue("cachecount", m_iCacheCount);
    return true;
}

// These values are separate from the "cachepagetitle" keys of CWebLogOption; neither load copies
// one set into the other. The numbers are kept as read, without limits.
bool CGetPageTitleOption::mfn_b_Load(CConfigNode* node) {
    return fn_b_GetRequired(node, "cachetitle", m_bCacheTitle) && fn_b_GetRequired(node, "cachedays", m_iCacheDays) &&
           fn_b_GetRequired(node, "cachecount", m_iCacheCount);
}

// ---- CLogOption

CLogOption::CLogOption() = default;

CLogOption::~CLogOption() = default;

// Plain keys come first, then the option nodes, then the lists. A false from an option node is
// logged here with the name of the step, while a false from a list is passed on without a line
// from this method.
bool CLogOption::mfn_b_Save(CConfigNode* node) {
    fn_b_AddBoolValue(node, "launchbrowser", m_bLaunchBrowser);
    fn_b_AddBoolValue(node, "checknewversion", m_bCheckNewVersion);
    if (!fn_b_SaveChildNode(node, "reportexport", m_xReportExportOption))
        return fn_b_Failed("failed in saving reportexport");
    if (!fn_b_SaveChildNode(node, "email", m_xEmailServerOption)) return fn_b_Failed("failed in saving email");
    if (!fn_b_SaveChildNode(node, "analyze", m_xAnalyzeOption)) return fn_b_Failed("failed in saving analyze");
    if (!fn_b_SaveChildNode(node, "pagetitle", m_xPageTitleOption)) return fn_b_Failed("failed in saving pagetitle");
    if (!fn_b_SaveChildNode(node, "intranet", m_xIntranetOption)) return fn_b_Failed("failed in saving intranet");
    if (!fn_b_SaveChildNodes(node, "filetype", m_vFileType) ||
        !fn_b_SaveChildNodes(node, "searchengine", m_vSearchEngine))
        return false;
    // The row supplies both the list index and the node name, so a list missing from kAgentNodes
    // would silently not be saved.
    for (const SAgentNode& list : kAgentNodes) {
        if (!fn_b_SaveChildNodes(node, list.pszNode, m_vAgentList[list.eList])) return false;
    }
    return true;
}

// Reading and upgrading are separate steps because CWebLogOption has keys of its own to read
// between them. It calls the two steps itself and does not come through here.
bool CLogOption::mfn_b_Load(CConfigNode* node) {
    if (!mfn_b_LoadOptionNode(node)) return false;
    mfn_v_UpgradeLists(g_dwConfigVersion);
    return true;
}

// Leaves the lists empty, not filled with built-in rows, so that a load starts from nothing and
// keeps rows the user deleted from coming back.
void CLogOption::mfn_v_Reset() {
    m_bLaunchBrowser = true;
    m_bCheckNewVersion = true;
    m_xReportExportOption = CReportExportOption();
    m_xEmailServerOption.mfn_v_Clear();
    m_xAnalyzeOption = CAnalyzeOption();
    m_xPageTitleOption = CGetPageTitleOption();
    m_vFileType.clear();
    m_vSearchEngine.clear();
    for (CAgentList& list : m_vAgentList) list.clear();
    m_xIntranetOption.mfn_v_Clear();
}

// The loops here and in mfn_i_GetMaxID rely on AGENT_LANGUAGE following the stored lists in the
// enumeration. Language rows are therefore given no ids and do not count in the maximum.
void CLogOption::mfn_v_AssignMissingIDs() {
    fn_v_AssignIDs(m_vFileType);
    fn_v_AssignIDs(m_vSearchEngine);
    for (int list = AGENT_OS; list < AGENT_LANGUAGE; ++list) fn_v_AssignIDs(m_vAgentList[list]);
}

// The result of one list is the starting value for the next. With all lists empty it is 0.
int32_t CLogOption::mfn_i_GetMaxID() const {
    int32_t max = fn_i_MaxID(m_vSearchEngine, fn_i_MaxID(m_vFileType, 0));
    for (int list = AGENT_OS; list < AGENT_LANGUAGE; ++list) max = fn_i_MaxID(m_vAgentList[list], max);
    return max;
}

// The reset comes before the first read, so a failed load does not bring the former options back:
// the object holds defaults plus whatever was read up to the failure.
bool CLogOption::mfn_b_LoadOptionNode(CConfigNode* node) {
    const uint32_t version = g_dwConfigVersion;
    mfn_v_Reset();  // the virtual slot: both classes back to defaults
    if (!fn_b_GetRequired(node, "launchbrowser", m_bLaunchBrowser)) return false;
    // An older file has no such key, and the true set by the reset stands. "intranet" below is
    // skipped in the same way.
    if (version >= kVerCheckNewVersion && !fn_b_GetRequired(node, "checknewversion", m_bCheckNewVersion))
        return false;
    if (!fn_b_LoadChildNode(node, "reportexport", m_xReportExportOption))
        return fn_b_Failed("failed in loading reportexport");
    if (!fn_b_LoadChildNode(node, "email", m_xEmailServerOption)) return fn_b_Failed("failed in loading email");
    if (!fn_b_LoadChildNode(node, "analyze", m_xAnalyzeOption)) return fn_b_Failed("failed in loading analyze");
    if (!fn_b_LoadChildNode(node, "pagetitle", m_xPageTitleOption)) return fn_b_Failed("failed in loading pagetitle");
    if (version >= kVerIntranet && !fn_b_LoadChildNode(node, "intranet", m_xIntranetOption))
        return fn_b_Failed("failed in loading intranet");
    if (!fn_b_LoadChildNodes(node, "filetype", m_vFileType)) return false;
    if (version <= kVerFlashFiles) {
        // The group belongs at index 5. In a file with 8 groups lacking it, groups 5 to 7 move to
        // 6 to 8, so an extension map built earlier would point to the wrong groups.
        const CFileType flash(kFlashFilesName, {"swf"});
        // Guards both the access to element 5 and the insert position. With exactly 5 groups,
        // appending also gives index 5; with 3, the new group lands at index 3.
        if (m_vFileType.size() <= kFlashFilesIndex)
            m_vFileType.push_back(flash);
        else if (m_vFileType[kFlashFilesIndex].m_sName != kFlashFilesName)
            m_vFileType.insert(m_vFileType.begin() + kFlashFilesIndex, flash);
    }
    if (!fn_b_LoadChildNodes(node, "searchengine", m_vSearchEngine)) return false;
    for (const SAgentNode& list : kAgentNodes) {
        if (!fn_b_LoadChildNodes(node, list.pszNode, m_vAgentList[list.eList])) return false;
    }
    return true;
}

// The steps build on each other, and each tests its own version, so an old file passes through
// several. A 0x34400 file skips the first two, then gets Windows 7, image search, the agent
// tables, the current agent rows and the engine changes. From 0x41B00 on, only the language list
// is filled. Server attacks are not touched at any version.
void CLogOption::mfn_v_UpgradeLists(uint32_t version) {
    if (version < kVerAgentTables1) {
        fn_v_InitDefaultOSList(m_vAgentList[AGENT_OS]);
        fn_v_InitDefaultBrowsers(m_vAgentList[AGENT_BROWSER]);
    }
    if (version < kVerPaletteLocale)
        fn_v_AddSearchEngineSpecification(m_vSearchEngine, "Bing", kBingHostKey, "q=", 65001, "", 0);
    if (version < kVerWindows7) fn_v_AddAgentSpecialData(m_vAgentList[AGENT_OS], "Windows 7", "Windows NT 6.1", nullptr);
    if (version < kVerImageSearch)
        fn_v_AddSearchEngineSpecification(m_vSearchEngine, kImageSearchName, kImageSearchHostKey, "q=", 65001, "ie=",
                                          0);
    // Has no version test: the languages are not in the file, so without this call the list would
    // stay empty after a load.
    fn_v_InitDefaultLanguages(m_vAgentList[AGENT_LANGUAGE]);
    if (version < kVerAgentTables2) {
        fn_v_InitDefaultMobileDevices(m_vAgentList[AGENT_MOBILEDEVICE]);
        fn_v_InitDefaultBrowsers(m_vAgentList[AGENT_BROWSER]);
        fn_v_InitDefaultOSList(m_vAgentList[AGENT_OS]);
        fn_v_InitDefaultSpiders(m_vAgentList[AGENT_SPIDER]);
    }
    // A file takes one of the two branches, never both: 0x40200 gets the current rows, while
    // 0x41A00 is not below the first limit and gets the later rows only.
    if (version < kVerCurrentWebRows) {
        for (int32_t list : {AGENT_OS, AGENT_SPIDER, AGENT_BROWSER, AGENT_MOBILEDEVICE})
            fn_v_AddCurrentAgentRows(list, m_vAgentList[list]);
    } else if (version < kVerLaterRows) {
        for (int32_t list : {AGENT_OS, AGENT_SPIDER, AGENT_BROWSER, AGENT_MOBILEDEVICE})
            fn_v_AddLaterAgentRows(list, m_vAgentList[list]);
    }
    if (version < kVerLaterRows) {
        // Renamed first, so that the rows under the new names merge into them.
        fn_v_RenameSearchEngines(m_vSearchEngine);
        fn_v_AddCurrentSearchEngines(m_vSearchEngine);
    }
}

// ---- CWebLogOption

CWebLogOption::CWebLogOption() {
    // A new object thus starts with the full built-in tables, whereas a load begins with empty
    // lists. During construction the virtual mfn_v_Reset resolves to this class's version, which
    // is the one needed.
    mfn_v_ResetToDefault();
    m_iImageSearchIndex = -1;
}

CWebLogOption::~CWebLogOption() = default;

// The keys of this class follow those of the base in the same node. Nothing of this class is
// written when the base save gives false.
bool CWebLogOption::mfn_b_Save(CConfigNode* node) {
    if (!CLogOption::mfn_b_Save(node)) return false;
    node->mfn_b_AddIntValue("sessionlength", m_iSessionLength);
    fn_b_AddBoolValue(node, "showseinreferrer", m_bShowSEInReferrer);
    fn_b_AddBoolValue(node, "ignoreinternalreferrer", m_bIgnoreInternalReferrer);
    fn_b_AddBoolValue(node, "cachepagetitle", m_bCachePageTitle);
    node->mfn_b_AddIntValue("cachepagetitledays", m_iCachePageTitleDays);
    node->mfn_b_AddIntValue("cachepagetitlecount", m_iCachePageTitleCount);
    fn_b_AddBoolValue(node, "haltonerror", m_bHaltOnError);
    node->mfn_b_AddStrValue("locale", m_sLocale);
    return true;
}

// The extension map was emptied by the reset and is rebuilt only at the end, so after a failed
// load no extension is known. A successful load leaves the image search index at -1 until
// mfn_v_FindImageSearchEngine is called.
bool CWebLogOption::mfn_b_Load(CConfigNode* node) {
    const uint32_t version = g_dwConfigVersion;
    if (!mfn_b_LoadOptionNode(node)) return false;
    if (!fn_b_GetRequired(node, "sessionlength", m_iSessionLength) ||
        !fn_b_GetRequired(node, "showseinreferrer", m_bShowSEInReferrer) ||
        !fn_b_GetRequired(node, "ignoreinternalreferrer", m_bIgnoreInternalReferrer) ||
        !fn_b_GetRequired(node, "cachepagetitle", m_bCachePageTitle) ||
        !fn_b_GetRequired(node, "cachepagetitledays", m_iCachePageTitleDays) ||
        !fn_b_GetRequired(node, "cachepagetitlecount", m_iCachePageTitleCount))
        return false;
    // Older files have neither key, so both members keep their reset values.
    if (version >= kVerPaletteLocale &&
        (!fn_b_GetRequired(node, "haltonerror", m_bHaltOnError) || !fn_b_GetRequired(node, "locale", m_sLocale)))
        return false;
    mfn_v_UpgradeLists(version);
    // Comes last because it needs the final group order, including a "Flash Files" group inserted
    // while reading.
    mfn_v_RefreshFileTypeMap();
    return true;
}

// Also drops what is derived from the lists, the extension map and the image search index, since
// both hold positions in lists that are now empty.
void CWebLogOption::mfn_v_Reset() {
    CLogOption::mfn_v_Reset();
    m_iSessionLength = 30;
    m_bShowSEInReferrer = false;
    m_bIgnoreInternalReferrer = true;
    m_bCachePageTitle = true;
    m_iCachePageTitleDays = 30;
    m_iCachePageTitleCount = 1000;
    m_bHaltOnError = true;
    m_sLocale.clear();
    m_mapExtension = khash_map<std::string, int32_t>();
    m_iImageSearchIndex = -1;
}

// The reset must come first, as it empties the lists filled here. Ids and the extension map follow
// once the lists are complete.
void CWebLogOption::mfn_v_ResetToDefault() {
    mfn_v_Reset();
    fn_v_InitDefaultFileTypes(m_vFileType);
    fn_v_InitDefaultSearchEngines(m_vSearchEngine);
    fn_v_InitDefaultOSList(m_vAgentList[AGENT_OS]);
    fn_v_InitDefaultSpiders(m_vAgentList[AGENT_SPIDER]);
    fn_v_InitDefaultBrowsers(m_vAgentList[AGENT_BROWSER]);
    fn_v_InitDefaultServerAttacks(m_vAgentList[AGENT_SERVERATTACK]);
    fn_v_InitDefaultMobileDevices(m_vAgentList[AGENT_MOBILEDEVICE]);
    fn_v_InitDefaultLanguages(m_vAgentList[AGENT_LANGUAGE]);
    // Ids right away: a filter made before the next load stores file-type
    // ids, which must still match after that load.
    mfn_v_AssignMissingIDs();
    mfn_v_RefreshFileTypeMap();
}

// Must be called after any change to the file types or their order, because the map holds
// positions. Starting from a new map removes extensions that no group has any more.
void CWebLogOption::mfn_v_RefreshFileTypeMap() {
    m_mapExtension = khash_map<std::string, int32_t>();
    for (size_t group = 0; group < m_vFileType.size(); ++group) {
        // An extension listed in two groups belongs to the later one: in groups 2 and 5 it maps to
        // 5. Keys are stored as written, so a lookup must use the same letter case.
        for (const std::string& extension : m_vFileType[group].m_vsExtension)
            m_mapExtension[extension] = static_cast<int32_t>(group);
    }
}

// Gives 0 for an empty path or one without an extension, -1 for an extension no group lists,
// otherwise the group's index. A result of 0 can therefore also mean the first group. The path
// must come without its query: "/a.gif?x=1" would look up "gif?x=1".
int32_t CWebLogOption::mfn_i_GetFileTypeIndex(const char* path, const char** extension) const {
    if (!path || !*path) return 0;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    // A dot counts only in the last path segment: "/v1.2/readme" has its last dot before the last
    // slash and gives 0, while "/img/a.gif" goes on with "gif".
    if (!dot || (slash && slash > dot)) return 0;
    // Points into the caller's path, so it is valid only as long as that text. It is set before
    // the lookup and thus also for a result of -1, but not when 0 is returned above.
    if (extension) *extension = dot + 1;
    const auto found = m_mapExtension.find(std::string(dot + 1));
    return found == m_mapExtension.end() ? -1 : found->second;
}

// Takes the first match. The index is written only then, so the -1 set by mfn_v_Reset remains when
// no engine fits. It is a position, and has to be found again after the list changes.
void CWebLogOption::mfn_v_FindImageSearchEngine() {
    for (size_t i = 0; i < m_vSearchEngine.size(); ++i) {
        const CSearchEngineData& engine = m_vSearchEngine[i];
        // Either mark is enough, so an engine the user has renamed is still found by the host key
        // of one of its specifications.
        const bool image = engine.m_sName == kImageSearchName ||
                           std::any_of(engine.m_vSpecification.begin(), engine.m_vSpecification.end(),
                                       [](const CSearchEngineSpecialData& s) { return s.m_sURLID == kImageSearchHostKey; });
        if (image) {
            m_iImageSearchIndex = static_cast<int32_t>(i);
            return;
        }
    }
}

// Starts from the current settings so that only the locale and the date order change. No load in
// this class calls it; new options affect formatting only after the caller does.
void CWebLogOption::mfn_v_ApplyFormatSettings() const {
    SFormatSettings settings = fn_x_GetFormatSettings();
    settings.dwLocale = fn_dw_ParseLocaleOption(m_sLocale);
    settings.iDateFormat = m_xReportExportOption.m_iDateFormat;
    fn_v_SetFormatSettings(settings);
}
