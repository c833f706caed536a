// Copyright (c) Kurmo Rivex developers.
#include "config/WebLogOption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <locale>
#include <set>

#include "TestSupport.h"
#include "config/BuiltinTables.h"
#include "config/ConfigVersion.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/IPAddr.h"
#include "foundation/NumberFormat.h"

namespace {

using Strings = kvector<std::string>;

// Gives the tests a round trip through text: fill an option, save it, change a key or the version
// number, load it into a second option and compare. The id counter and the config version are
// globals shared by all tests, so each test starts with the counter at 1 and ends with the current
// version back in place. Loading leaves the version it was given in force until the next load or
// the end of the test.
class WebLogOptionTest : public ::testing::Test {
protected:
    // Constructing an option draws ids from this shared generator, so without the reset they would
    // depend on which tests ran before.
    void SetUp() override { fn_x_GetSysIDGenerator().mfn_v_SetCounter(1); }
    // Runs even when an ASSERT ends a test early, so an old version number set by mfn_b_Load
    // cannot leak into the next test.
    void TearDown() override { g_dwConfigVersion = kCurrentConfigVersion; }

    static std::string mfn_s_Save(CLogOption& option) {
        return fn_s_SaveConfigText([&](CConfigNode& root) {
            // The same node name that mfn_b_Load searches for, which lets the saved text go
            // straight back in.
            CConfigNode* node = root.mfn_p_AddChildNode("option");
            EXPECT_TRUE(option.mfn_b_Save(node));
            node->mfn_b_EndNode();
        });
    }

    // Reads text as a file of the given version and loads its "option" node.
    static bool mfn_b_Load(const std::string& text, CLogOption& option, uint32_t version = kCurrentConfigVersion) {
        // CLogOption::mfn_b_Load takes no version argument; the version reaches it through this
        // global, which therefore has to be set before anything is read.
        g_dwConfigVersion = version;
        // The node found below belongs to this manager's tree, so the option has to be loaded
        // before the manager goes out of scope.
        CConfigFileManager manager;
        if (!fn_b_ReadConfigText(text, manager)) return false;
        CConfigNode* node = manager.m_root.mfn_p_FindChildNode("option", nullptr);
        return node && option.mfn_b_Load(node);
    }

    // text with the first "key=..." line at any depth replaced (value empty:
    // the line removed).
    static std::string mfn_s_SetKey(std::string text, const std::string& key, const std::string& value) {
        // The leading tab and the "=" make the whole key match: "id" does not hit
        // "defcodepageid=", and "cachepagetitle" does not hit "cachepagetitledays=". Where a key
        // repeats, as "name" does, the first one in the text is taken.
        const size_t at = text.find("\t" + key + "=");
        EXPECT_NE(at, std::string::npos) << key;
        // Skips the tab that was matched, so a replacement leaves the indentation alone.
        const size_t begin = at + 1;
        const size_t end = text.find("\r\n", begin);
        if (value.empty()) {
            // Steps back to the start of the line so that its tabs go too. If no newline comes
            // before it, npos + 1 wraps to 0, the start of the text.
            const size_t lineStart = text.rfind("\n", begin) + 1;
            text.erase(lineStart, end + 2 - lineStart);
        } else {
            // Only the part between the tabs and the line end changes: "cpupercent=0.250000"
            // becomes "cpupercent=0.5" and the line stays well formed.
            text.replace(begin, end - begin, key + "=" + value);
        }
        return text;
    }

    // A small option set: one entry per list, every value off its default.
    static void mfn_v_FillSample(CWebLogOption& option) {
        // A new option already holds the built-in tables. They have to go first, or the lists
        // would contain far more than the entries added here.
        option.mfn_v_Reset();
        option.m_bLaunchBrowser = false;
        CReportExportOption& report = option.m_xReportExportOption;
        report.m_b3DChart = false;
        report.m_iDateFormat = 3;
        report.m_iItemCountInTable = 40;
        report.m_iItemCountInLineChart = 7;
        report.m_iItemCountInHorzBarChart = 21;
        report.m_iItemCountInPieChart = 11;
        report.m_bDisplayFileAsLink = false;
        // Saved as eight-digit hex, "00738c52 00008cef ". Two colours are also easy to tell from
        // the default palette of 16.
        report.m_vdwChartPalette = {0x738C52, 0x8CEF};
        CAnalyzeOption& analyze = option.m_xAnalyzeOption;
        analyze.m_bConvertFileNameToLowCase = true;
        analyze.m_iTrackFileLimit = 60;
        analyze.m_iMaxPathDepth = 9;
        // Has an exact binary form, so it survives the text "0.250000" unchanged, and it lies
        // within the limits applied on loading.
        analyze.m_dCPUPercent = 0.25;
        analyze.m_iDataSaveFactor = 3;
        // Written as cachetitle, cachedays and cachecount inside the pagetitle node. The option
        // has similar fields of its own, set below to 7 and 200, so mixing up the two groups would
        // show.
        option.m_xPageTitleOption = {false, 14, 500};
        option.m_vFileType = {CFileType("Page Files", {"htm"}), CFileType("Image Files", {"png", "gif"})};
        // Ids are set by hand because kSampleText contains them: 1 and 2 for the file types, 3 for
        // the engine, 4 to 8 for the agent lists.
        option.m_vFileType[0].m_iID = 1;
        option.m_vFileType[1].m_iID = 2;
        fn_v_AddSearchEngineSpecification(option.m_vSearchEngine, "Example", "example", "q=", 65001, "ie=", 3);
        // Indexed by the list constants, so the order must follow them: "Bot" is the spider entry
        // and "Attack" the server attack.
        const char* names[] = {"Linux", "Bot", "Browser", "Attack", "Phone"};
        // Stops before the languages, which carry no ids and are not saved.
        for (int list = AGENT_OS; list < AGENT_LANGUAGE; ++list) {
            fn_v_AddAgentSpecialData(option.m_vAgentList[list], names[list], names[list], nullptr);
            option.m_vAgentList[list][0].m_iID = 4 + list;
        }
        // Must be missing from the saved text and from an option loaded from it, because the
        // languages are rebuilt rather than read.
        fn_v_AddLanguage(option.m_vAgentList[AGENT_LANGUAGE], "xx-yy", "Never Saved");
        option.m_iSessionLength = 45;
        option.m_bShowSEInReferrer = true;
        option.m_bIgnoreInternalReferrer = false;
        option.m_bCachePageTitle = false;
        option.m_iCachePageTitleDays = 7;
        option.m_iCachePageTitleCount = 200;
        option.m_bHaltOnError = false;
        option.m_sLocale = "407";
    }

    // Leaves out the ids, for comparing against built-in tables whose ids need not match those of
    // a loaded list.
    static Strings mfn_vs_Names(const CAgentList& list) {
        Strings names;
        for (const CAgentSpecialData& entry : list) names.push_back(entry.m_sName);
        return names;
    }
};

// The bodies of "email" and "intranet" belong to their own records.
std::string fn_s_WithoutBody(std::string text, const std::string& node) {
    // Two tabs limit the match to nodes directly below "option".
    const size_t begin = text.find("\t\t<" + node + ">\r\n");
    const size_t end = text.find("\t\t</" + node + ">\r\n");
    // With a tag missing, the text is returned whole, so the comparison with kSampleText still
    // fails and shows what was really saved.
    if (begin == std::string::npos || end == std::string::npos) return text;
    // The cut starts after the opening tag's line and ends before the closing tag, so both tags
    // stay and their position in the text is still checked.
    const size_t bodyStart = text.find('\n', begin) + 1;
    text.erase(bodyStart, end - bodyStart);
    return text;
}

// clang-format off
const char kSampleText[] =
    "\t<option>\r\n"
    "\t\tlaunchbrowser=0\r\n"
    "\t\tchecknewversion=1\r\n"
    "\t\t<reportexport>\r\n"
    "\t\t\t3dchart=0\r\n"
    "\t\t# Date Format :\r\n"
    "\t\t# 0 : Auto detect\r\n"
    "\t\t# 1 : YMD\r\n"
    "\t\t# 2 : YDM\r\n"
    "\t\t# 3 : DMY\r\n"
    "\t\t# 4 : MDY\r\n"
    "\t\t# \r\n"
    "\t\t\tdateformat=3\r\n"
    "\t\t\titemcountintable=40\r\n"
    "\t\t\titemcountinlinechart=7\r\n"
    "\t\t\titemcountinhorzbarchart=21\r\n"
    "\t\t\titemcountinpiechart=11\r\n"
    "\t\t\tdisplayfileaslink=0\r\n"
    "\t\t\tchartpalette=00738c52 00008cef \r\n"
    "\t\t</reportexport>\r\n"
    "\t\t<email>\r\n"
    "\t\t</email>\r\n"
    "\t\t<analyze>\r\n"
    "\t\t\tconverfilenametolowcase=1\r\n"
    "\t\t\tignoreparameter=0\r\n"
    "\t\t\ttrackfilelimit=60\r\n"
    "\t\t\tmaxpathdepth=9\r\n"
    "\t\t\tcpupercent=0.250000\r\n"
    "\t\t\tdatasavefactor=3\r\n"
    "\t\t</analyze>\r\n"
    "\t\t<pagetitle>\r\n"
    "\t\t\tcachetitle=0\r\n"
    "\t\t\tcachedays=14\r\n"
    "\t\t\tcachecount=500\r\n"
    "\t\t</pagetitle>\r\n"
    "\t\t<intranet>\r\n"
    "\t\t</intranet>\r\n"
    "\t\t<filetype>\r\n\t\t\tid=1\r\n\t\t\tname=\"Page Files\" \r\n\t\t\textension=\"htm\" \r\n\t\t</filetype>\r\n"
    "\t\t<filetype>\r\n\t\t\tid=2\r\n\t\t\tname=\"Image Files\" \r\n\t\t\textension=\"png\" \"gif\" \r\n\t\t</filetype>\r\n"
    "\t\t<searchengine>\r\n\t\t\tid=3\r\n\t\t\tname=\"Example\" \r\n"
    "\t\t\t<specification>\r\n\t\t\t\turlid=\"example\" \r\n\t\t\t\tdefcodepageid=65001\r\n"
    "\t\t\t\tcodepageheader=\"ie=\" \r\n\t\t\t\tphraseheader=\"q=\" \r\n\t\t\t</specification>\r\n"
    "\t\t</searchengine>\r\n"
    "\t\t<os>\r\n\t\t\tid=4\r\n\t\t\tname=\"Linux\" \r\n\t\t\tidstring=\"Linux\" \r\n\t\t</os>\r\n"
    "\t\t<browser>\r\n\t\t\tid=6\r\n\t\t\tname=\"Browser\" \r\n\t\t\tidstring=\"Browser\" \r\n\t\t</browser>\r\n"
    "\t\t<spider>\r\n\t\t\tid=5\r\n\t\t\tname=\"Bot\" \r\n\t\t\tidstring=\"Bot\" \r\n\t\t</spider>\r\n"
    "\t\t<serverattack>\r\n\t\t\tid=7\r\n\t\t\tname=\"Attack\" \r\n\t\t\tidstring=\"Attack\" \r\n\t\t</serverattack>\r\n"
    "\t\t<mobiledevice>\r\n\t\t\tid=8\r\n\t\t\tname=\"Phone\" \r\n\t\t\tidstring=\"Phone\" \r\n\t\t</mobiledevice>\r\n"
    "\t\tsessionlength=45\r\n"
    "\t\tshowseinreferrer=1\r\n"
    "\t\tignoreinternalreferrer=0\r\n"
    "\t\tcachepagetitle=0\r\n"
    "\t\tcachepagetitledays=7\r\n"
    "\t\tcachepagetitlecount=200\r\n"
    "\t\thaltonerror=0\r\n"
    "\t\tlocale=\"407\" \r\n"
    "\t</option>\r\n";
// clang-format on

TEST_F(WebLogOptionTest, SavesTheOptionNodeInOrderAndLoadsBackEqual) {
    CWebLogOption option;
    mfn_v_FillSample(option);
    const std::string text = mfn_s_Save(option);
    // An exact comparison, which fixes the order of the nodes too. Browsers are written before
    // spiders although the spider list comes first in the array.
    EXPECT_EQ(fn_s_WithoutBody(fn_s_WithoutBody(text, "email"), "intranet"), kSampleText);

    CWebLogOption loaded;
    ASSERT_TRUE(mfn_b_Load(text, loaded));
    // Saving again also covers the email and intranet bodies that were cut from the comparison
    // above.
    EXPECT_EQ(mfn_s_Save(loaded), text);
    EXPECT_EQ(loaded.m_xReportExportOption, option.m_xReportExportOption);
    EXPECT_EQ(loaded.m_xAnalyzeOption, option.m_xAnalyzeOption);
    EXPECT_EQ(loaded.m_xPageTitleOption, option.m_xPageTitleOption);
    EXPECT_EQ(loaded.m_vFileType, option.m_vFileType);
    EXPECT_EQ(loaded.m_vSearchEngine, option.m_vSearchEngine);
    for (int list = AGENT_OS; list < AGENT_LANGUAGE; ++list) EXPECT_EQ(loaded.m_vAgentList[list], option.m_vAgentList[list]);
    // The languages are never saved: a load always rebuilds them.
    CAgentList languages;
    // Gives the table a load should have built, so the "Never Saved" language of the sample must
    // be gone.
    fn_v_InitDefaultLanguages(languages);
    EXPECT_EQ(loaded.m_vAgentList[AGENT_LANGUAGE], languages);
    EXPECT_EQ(loaded.m_sLocale, "407");
    // The map is not part of the text. Index 1 is the sample's second group, "Image Files", and
    // "gif" is its second extension.
    EXPECT_EQ(loaded.mfn_i_GetFileTypeIndex("/a.gif", nullptr), 1);  // extension map rebuilt
}

TEST_F(WebLogOptionTest, NumbersIgnoreADecimalCommaLocale) {
    // Under these rules a stream would print 12345 as 12.345 and 0.25 as 0,25, either of which
    // would spoil the file.
    struct SCommaNumpunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    CWebLogOption option;
    mfn_v_FillSample(option);
    // The sample's 45 is too short to be grouped; five digits bring out a thousands separator.
    option.m_iSessionLength = 12345;
    const std::string plain = mfn_s_Save(option);
    // The new locale owns the facet and deletes it with its last copy. The setting is global to
    // the process, so the old locale is kept for restoring.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new SCommaNumpunct));
    const std::string comma = mfn_s_Save(option);
    CWebLogOption loaded;
    // The result is stored instead of asserted here, because a failing ASSERT would return with
    // the comma locale still in force.
    const bool ok = mfn_b_Load(mfn_s_SetKey(plain, "cpupercent", "0.5"), loaded);
    std::locale::global(saved);
    EXPECT_EQ(comma, plain);
    // Shows that the reference text itself uses a point, so the equality above cannot come from
    // two equally wrong texts.
    EXPECT_NE(plain.find("cpupercent=0.250000\r\n"), std::string::npos);
    ASSERT_TRUE(ok);
    // A reader that stopped at the point would get 0, which the load raises to 0.1, so 0.5 proves
    // that the fraction was read.
    EXPECT_DOUBLE_EQ(loaded.m_xAnalyzeOption.m_dCPUPercent, 0.5);
    EXPECT_EQ(loaded.m_iSessionLength, 12345);
}

// Two rules apply. The CPU share and the save factor move to the nearest limit, 0.1 to 1.0 and 1
// to 100, so 500 becomes 100. An item count of zero or less is replaced by a fixed number for its
// kind, such as 50 for tables, while 1 is accepted.
TEST_F(WebLogOptionTest, LoadClampsOutOfRangeValues) {
    struct SCase {
        const char* pszKey;
        const char* pszValue;
        // One type for all rows; the whole numbers used here are exact as double.
        double dExpected;
    };
    // clang-format off
    const SCase cases[] = {
        {"cpupercent",              "0.05", 0.1},
        {"cpupercent",              "7",    1.0},
        {"cpupercent",              "abc",  0.1},
        {"cpupercent",              "0.5",  0.5},
        {"datasavefactor",          "0",    1},
        {"datasavefactor",          "500",  100},
        {"datasavefactor",          "100",  100},
        {"itemcountintable",        "0",    50},
        {"itemcountinpiechart",     "-3",   12},
        {"itemcountinlinechart",    "0",    6},
        {"itemcountinhorzbarchart", "-1",   20},
        {"itemcountintable",        "1",    1},
    };
    // clang-format on
    CWebLogOption option;
    mfn_v_FillSample(option);
    const std::string text = mfn_s_Save(option);
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.pszKey) + "=" + c.pszValue);
        CWebLogOption loaded;
        // A bad value does not fail the load, not even "abc", which ends up at the lower limit of
        // 0.1.
        ASSERT_TRUE(mfn_b_Load(mfn_s_SetKey(text, c.pszKey, c.pszValue), loaded));
        const CReportExportOption& report = loaded.m_xReportExportOption;
        const CAnalyzeOption& analyze = loaded.m_xAnalyzeOption;
        const std::string key = c.pszKey;
        // The last branch catches every key not named before it, so a new key in the table needs
        // its own branch here or the bar chart count is checked instead.
        const double value = key == "cpupercent"                ? analyze.m_dCPUPercent
                             : key == "datasavefactor"          ? analyze.m_iDataSaveFactor
                             : key == "itemcountintable"        ? report.m_iItemCountInTable
                             : key == "itemcountinpiechart"     ? report.m_iItemCountInPieChart
                             : key == "itemcountinlinechart"    ? report.m_iItemCountInLineChart
                                                                : report.m_iItemCountInHorzBarChart;
        EXPECT_DOUBLE_EQ(value, c.dExpected);
    }
}

// A key is required only from the version that introduced it. The rows for locale, checknewversion
// and displayfileaslink come in pairs, one version that needs the key and one that predates it, so
// the version alone decides the result.
TEST_F(WebLogOptionTest, MissingKeysFailUnlessTheVersionPredatesThem) {
    struct SCase {
        uint32_t dwVersion;
        const char* pszKey;
        bool bLoads;
    };
    // clang-format off
    const SCase cases[] = {
        {0x41900, "sessionlength",     false},
        {0x41900, "cpupercent",        false},
        {0x41900, "cachecount",        false},
        {0x41900, "name",              false},  // of the first file type
        {0x41900, "locale",            false},
        {0x34200, "locale",            true},
        {0x41900, "checknewversion",   false},
        {0x10004, "checknewversion",   true},
        {0x41900, "displayfileaslink", false},
        {0x30300, "displayfileaslink", true},
        {0x41900, "chartpalette",      true},   // default colours instead
        {0x41900, "id",                true},   // ids are optional
    };
    // clang-format on
    CWebLogOption option;
    mfn_v_FillSample(option);
    const std::string text = mfn_s_Save(option);
    CEventLogCapture log;
    for (const SCase& c : cases) {
        SCOPED_TRACE(fn_s_Format("%x %s", c.dwVersion, c.pszKey));
        CWebLogOption loaded;
        // An empty value makes mfn_s_SetKey drop the line. For "name" and "id" that is the first
        // one in the text, which belongs to the first file type.
        EXPECT_EQ(mfn_b_Load(mfn_s_SetKey(text, c.pszKey, ""), loaded, c.dwVersion), c.bLoads);
    }
    // Loads at the current version and looks at the value itself: the 16 default colours must
    // appear, not the sample's two.
    CWebLogOption loaded;
    ASSERT_TRUE(mfn_b_Load(mfn_s_SetKey(text, "chartpalette", ""), loaded));
    EXPECT_EQ(loaded.m_xReportExportOption.m_vdwChartPalette, CReportExportOption().m_vdwChartPalette);
    EXPECT_EQ(loaded.m_xReportExportOption.m_vdwChartPalette.size(), 16u);
}

// One row per version: which saved values and lists survive, which lists
// are replaced by the built-in tables, and what is merged in.
TEST_F(WebLogOptionTest, VersionTableKeepsInsertsMergesAndReplaces) {
    // Versions sit on both sides of a change where possible: 0x31200 still gains the flash group
    // and 0x31201 does not. A new step in the loader needs a row on each side and, if it has an
    // effect of its own, another column.
    struct SRow {
        uint32_t dwVersion;
        // False only for the oldest row. The saved value is then ignored and the default of true
        // remains.
        bool bCheckNewVersion;  // saved value read
        bool bIntranet;
        bool bDisplayFileAsLink;
        bool bFlashAppended;
        bool bPaletteAndLocale;
        // Last true at 0x34500; from 0x34600 on, a file without Bing is left without it.
        bool bBingMerged;
        bool bImageSearchMerged;
        // True up to 0x40100. The user's entries in these four lists are then lost, whereas later
        // versions only add to them.
        bool bAgentsReplaced;  // os, browser, spider, mobile
        bool bCurrentRowsMerged;  // today's agents and engines
        bool bEngineNamesMerged;  // engines under today's names and hosts
        // True for 0x41A00 alone. Older files take the full set through bCurrentRowsMerged, so no
        // row sets both flags.
        bool bLaterRowsMerged;    // scanners and monitors alone
    };
    // clang-format off
    const SRow rows[] = {
        //  version  check  intra  link   flash  pal    bing   image  replaced  current  names  later
        {0x10004, false, false, false, true,  false, true,  true,  true, true, true, false},
        {0x10005, true,  false, false, true,  false, true,  true,  true, true, true, false},
        {0x10009, true,  true,  false, true,  false, true,  true,  true, true, true, false},
        {0x30301, true,  true,  true,  true,  false, true,  true,  true, true, true, false},
        {0x31200, true,  true,  true,  true,  false, true,  true,  true, true, true, false},
        {0x31201, true,  true,  true,  false, false, true,  true,  true, true, true, false},
        {0x32500, true,  true,  true,  false, false, true,  true,  true, true, true, false},
        {0x34000, true,  true,  true,  false, false, true,  true,  true, true, true, false},
        {0x34300, true,  true,  true,  false, true,  false, true,  true, true, true, false},
        {0x34500, true,  true,  true,  false, true,  false, true,  true, true, true, false},
        {0x34600, true,  true,  true,  false, true,  false, false, true, true, true, false},
        {0x40100, true,  true,  true,  false, true,  false, false, true, true, true, false},
        {0x40200, true,  true,  true,  false, true,  false, false, false, true, true, false},
        {0x41900, true,  true,  true,  false, true,  false, false, false, true, true, false},
        {0x41A00, true,  true,  true,  false, true,  false, false, false, false, true, true},
        {0x41B00, true,  true,  true,  false, true,  false, false, false, false, false, false},
    };
    // clang-format on
    CWebLogOption option;
    mfn_v_FillSample(option);
    // The default is true, so a saved false shows whether the key was read. The same holds for the
    // next line.
    option.m_bCheckNewVersion = false;
    option.m_xReportExportOption.m_bDisplayFileAsLink = false;
    // Five groups without a flash group, so the sixth place, where it is inserted, is also the end
    // of the list.
    option.m_vFileType = {CFileType("Page Files", {"htm"}),  CFileType("Download Files", {"zip"}),
                          CFileType("Image Files", {"png"}), CFileType("Video Files", {"avi"}),
                          CFileType("Audio Files", {"mp3"})};
    CIPRecord record;
    ASSERT_TRUE(fn_b_Ascii2Addr("10.0.0.0", record.m_xRange.m_xStart));
    ASSERT_TRUE(fn_b_Ascii2Addr("10.0.0.255", record.m_xRange.m_xEnd));
    record.m_sDeptName = "Lab";
    option.m_xIntranetOption.m_vRecords.push_back(record);
    // The same text serves every row and only the version number changes. Keys that are newer than
    // a row's version are present in it and must be ignored.
    const std::string text = mfn_s_Save(option);

    // Filled only for the four lists that old versions replace; the other elements stay empty and
    // are not read.
    CAgentList builtin[AGENT_LISTCOUNT];
    fn_v_InitDefaultOSList(builtin[AGENT_OS]);
    fn_v_InitDefaultSpiders(builtin[AGENT_SPIDER]);
    fn_v_InitDefaultBrowsers(builtin[AGENT_BROWSER]);
    fn_v_InitDefaultMobileDevices(builtin[AGENT_MOBILEDEVICE]);
    const CReportExportOption defaults;

    for (const SRow& row : rows) {
        SCOPED_TRACE(fn_s_Format("version %x", row.dwVersion));
        CWebLogOption loaded;
        ASSERT_TRUE(mfn_b_Load(text, loaded, row.dwVersion));
        // The negation follows from the saved false: read gives false, ignored leaves true.
        EXPECT_EQ(loaded.m_bCheckNewVersion, !row.bCheckNewVersion);
        EXPECT_EQ(loaded.m_xIntranetOption.m_vRecords.size(), row.bIntranet ? 1u : 0u);
        EXPECT_EQ(loaded.m_xReportExportOption.m_bDisplayFileAsLink, !row.bDisplayFileAsLink);
        // Fatal on a mismatch, since element 5 is read next.
        ASSERT_EQ(loaded.m_vFileType.size(), row.bFlashAppended ? 6u : 5u);
        if (row.bFlashAppended) {
            EXPECT_EQ(loaded.m_vFileType[5], CFileType("Flash Files", {"swf"}));
            // Finds the group through the extension map, which therefore has to be rebuilt after
            // the insertion and not before.
            EXPECT_EQ(loaded.mfn_i_GetFileTypeIndex("/movie.swf", nullptr), 5);
        }
        EXPECT_EQ(loaded.m_xReportExportOption.m_vdwChartPalette,
                  row.bPaletteAndLocale ? option.m_xReportExportOption.m_vdwChartPalette : defaults.m_vdwChartPalette);
        EXPECT_EQ(loaded.m_sLocale, row.bPaletteAndLocale ? "407" : "");
        // Shares the column of palette and locale: the sample saves false, and a version that does
        // not read the key keeps true.
        EXPECT_EQ(loaded.m_bHaltOnError, !row.bPaletteAndLocale);

        // The order of these steps is the order of the merges. Version 0x34500 ends with 12
        // engines: the user's own, Bing, the image search and nine more; 0x40200 has 10, and
        // 0x41B00 just the user's own.
        Strings engines{"Example"};
        if (row.bBingMerged) engines.push_back("Bing");
        if (row.bImageSearchMerged) engines.push_back("Google Image Search");
        if (row.bEngineNamesMerged) {
            for (const char* name :
                 {"Brave Search", "Ecosia", "Qwant", "Seznam", "Startpage", "Yandex", "Qihoo", "Sogou", "DuckDuckGo"})
                engines.push_back(name);
        }
        Strings loadedEngines;
        for (const CSearchEngineData& engine : loaded.m_vSearchEngine) loadedEngines.push_back(engine.m_sName);
        EXPECT_EQ(loadedEngines, engines);
        if (row.bImageSearchMerged) {
            // The image search comes right after the user's engine, or one place later if Bing was
            // added before it.
            const CSearchEngineData& image = loaded.m_vSearchEngine.at(row.bBingMerged ? 2 : 1);
            const CSearchEngineSpecialData& spec = image.m_vSpecification.at(0);
            EXPECT_EQ(spec.m_sURLID, kImageSearchHostKey);
            EXPECT_EQ(spec.m_sCodePageHeader, "ie=");
            EXPECT_NE(image.m_iID, 0);  // drawn from the generator
        }

        for (int list : {AGENT_OS, AGENT_SPIDER, AGENT_BROWSER, AGENT_MOBILEDEVICE}) {
            SCOPED_TRACE(list);
            // Merging keeps the user's entries first and appends the new rows.
            CAgentList merged = option.m_vAgentList[list];
            // Builds the expected list with the same helpers that hold the new rows, so the table
            // need not be edited when those rows change.
            if (row.bCurrentRowsMerged) fn_v_AddCurrentAgentRows(list, merged);
            if (row.bLaterRowsMerged) fn_v_AddLaterAgentRows(list, merged);
            // Replaced lists are compared by name only; for merged lists the whole entries must
            // match, ids included.
            if (row.bAgentsReplaced)
                EXPECT_EQ(mfn_vs_Names(loaded.m_vAgentList[list]), mfn_vs_Names(builtin[list]));
            else
                EXPECT_EQ(loaded.m_vAgentList[list], merged);
        }
        // Server attacks are neither replaced nor merged at any of these versions.
        EXPECT_EQ(loaded.m_vAgentList[AGENT_SERVERATTACK], option.m_vAgentList[AGENT_SERVERATTACK]);
        EXPECT_EQ(loaded.m_vAgentList[AGENT_LANGUAGE].size(), 149u);
    }
}

TEST_F(WebLogOptionTest, OlderFileGainsTodaysRowsAndKeepsTheUsersOwn) {
    CWebLogOption option;
    mfn_v_FillSample(option);
    CAgentList& spiders = option.m_vAgentList[AGENT_SPIDER];
    // Has the name of a built-in spider but an id string of the user's own, so the merge must join
    // the two and not add a second entry.
    fn_v_AddAgentSpecialData(spiders, "Google Spider", "MyGooglebot", nullptr);
    // An id of its own makes it visible that the user's entry survived and was not swapped for the
    // built-in one.
    spiders.back().m_iID = 41;
    const std::string text = mfn_s_Save(option);

    CWebLogOption older;
    // In the version table above, 0x41900 is a version that keeps the agent lists and merges
    // today's rows into them.
    ASSERT_TRUE(mfn_b_Load(text, older, 0x41900));
    const CAgentList& loaded = older.m_vAgentList[AGENT_SPIDER];
    ASSERT_GE(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].m_sName, "Bot");  // the user's entries keep their places
    EXPECT_EQ(loaded[1].m_sName, "Google Spider");
    EXPECT_EQ(loaded[1].m_iID, 41);
    // The user's string stays first and the built-in one is appended behind it.
    EXPECT_EQ(loaded[1].m_vsIDString, (Strings{"MyGooglebot", "Googlebot-Mobile"}));
    // Counting, where a search would do to find the entry, also catches duplicates.
    const auto named = [&](const char* name) {
        return std::count_if(loaded.begin(), loaded.end(), [&](const CAgentSpecialData& e) { return e.m_sName == name; });
    };
    EXPECT_EQ(named("DuckDuckGo Spider"), 1);
    EXPECT_EQ(named("Feedly Feed Fetcher"), 1);
    const auto engine = [&](const CWebLogOption& o, const char* name) {
        return std::count_if(o.m_vSearchEngine.begin(), o.m_vSearchEngine.end(),
                             [&](const CSearchEngineData& e) { return e.m_sName == name; });
    };
    EXPECT_EQ(engine(older, "Yandex"), 1);
    EXPECT_EQ(engine(older, "Example"), 1);

    // A current file is taken as it stands: rows the user removed stay removed.
    CWebLogOption current;
    ASSERT_TRUE(mfn_b_Load(text, current));
    // The sample was only saved, not changed, so this reference still shows exactly what the file
    // holds.
    EXPECT_EQ(current.m_vAgentList[AGENT_SPIDER], spiders);
    EXPECT_EQ(engine(current, "Yandex"), 0);
}

// The group goes to index 5 and pushes later ones back, unless the sixth is already called "Flash
// Files". That check respects case, so "flash files" does not count. A list too short for index 5
// gets the group at its end.
TEST_F(WebLogOptionTest, FlashFilesIsInsertedAsTheSixthGroupOfOldFiles) {
    struct SCase {
        Strings vsGroups;
        Strings vsExpected;
    };
    const Strings seven{"A", "B", "C", "D", "E", "Other", "Last"};
    const SCase cases[] = {
        {seven, {"A", "B", "C", "D", "E", "Flash Files", "Other", "Last"}},
        {{"A", "B", "C", "D", "E", "Flash Files", "Last"}, {"A", "B", "C", "D", "E", "Flash Files", "Last"}},
        {{"A", "B", "C", "D", "E", "flash files"}, {"A", "B", "C", "D", "E", "Flash Files", "flash files"}},
        {{}, {"Flash Files"}},
    };
    for (const SCase& c : cases) {
        CWebLogOption option;
        mfn_v_FillSample(option);
        option.m_vFileType.clear();
        for (const std::string& name : c.vsGroups) option.m_vFileType.emplace_back(name, Strings{"x"});
        CWebLogOption loaded;
        // 0x31200 is the newest version in the table above that still gets the group.
        ASSERT_TRUE(mfn_b_Load(mfn_s_Save(option), loaded, 0x31200));
        Strings names;
        for (const CFileType& group : loaded.m_vFileType) names.push_back(group.m_sName);
        EXPECT_EQ(names, c.vsExpected);
    }
}

// Uses the constructor alone: a new option must be usable without a load or a call to
// mfn_v_ResetToDefault.
TEST_F(WebLogOptionTest, FreshOptionsHoldTheBuiltInTablesWithIds) {
    const CWebLogOption option;
    ASSERT_EQ(option.m_vFileType.size(), 6u);
    const Strings groups{"Page Files", "Download Files", "Image Files", "Video Files", "Audio Files", "Flash Files"};
    for (size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(option.m_vFileType[i].m_sName, groups[i]);
    EXPECT_EQ(option.m_vSearchEngine.size(), 79u);
    size_t specifications = 0;
    for (const CSearchEngineData& engine : option.m_vSearchEngine) specifications += engine.m_vSpecification.size();
    // More specifications than engines, so some engines are recognised by several entries.
    EXPECT_EQ(specifications, 91u);
    EXPECT_EQ(option.m_vSearchEngine.front().m_sName, "3721");

    // clang-format off
    const std::pair<int, size_t> sizes[] = {
        {AGENT_OS, 84}, {AGENT_SPIDER, 140}, {AGENT_BROWSER, 89},
        {AGENT_SERVERATTACK, 3}, {AGENT_MOBILEDEVICE, 229}, {AGENT_LANGUAGE, 149},
    };
    // clang-format on
    for (const auto& [list, size] : sizes) {
        SCOPED_TRACE(list);
        const CAgentList& entries = option.m_vAgentList[list];
        EXPECT_EQ(entries.size(), size);
        // Checks with the program's own comparison, so a row added out of order to a built-in
        // table must still come out sorted.
        EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                                   [](const auto& a, const auto& b) { return fn_b_AgentNameLess(a, b); }));
    }
    EXPECT_TRUE(std::is_sorted(option.m_vSearchEngine.begin(), option.m_vSearchEngine.end(),
                               [](const auto& a, const auto& b) { return fn_b_AgentNameLess(a, b); }));
    EXPECT_EQ(mfn_vs_Names(option.m_vAgentList[AGENT_SERVERATTACK]),
              (Strings{"Possible Code Red Attack", "Possible Nimda Attack",
                       "Possible NSIISlog.DLL Remote Buffer Overflow Attack"}));
    // Building the tables does not look for the image search; the index stays at -1 until
    // mfn_v_FindImageSearchEngine is called.
    EXPECT_EQ(option.m_iImageSearchIndex, -1);

    // Every entry but the languages has its own id at once, never 0.
    std::set<int32_t> ids;
    // Counts every entry while the set drops repeats, so equal totals mean that no id is shared,
    // even between lists. The sizes above add up to 630 entries.
    size_t numbered = 0;
    const auto collect = [&](const auto& list) {
        for (const auto& entry : list) {
            EXPECT_NE(entry.m_iID, 0);
            ids.insert(entry.m_iID);
            ++numbered;
        }
    };
    collect(option.m_vFileType);
    collect(option.m_vSearchEngine);
    for (int list = AGENT_OS; list < AGENT_LANGUAGE; ++list) collect(option.m_vAgentList[list]);
    EXPECT_EQ(ids.size(), numbered);
    // The set is ordered, so its last element is the largest id.
    EXPECT_EQ(option.mfn_i_GetMaxID(), *ids.rbegin());
    for (const CAgentSpecialData& language : option.m_vAgentList[AGENT_LANGUAGE]) EXPECT_EQ(language.m_iID, 0);
}

TEST_F(WebLogOptionTest, ResetToDefaultGivesIdsAgainAndResetEmptiesEverything) {
    CWebLogOption option;
    option.mfn_v_Reset();
    EXPECT_TRUE(option.m_vFileType.empty());
    EXPECT_TRUE(option.m_vSearchEngine.empty());
    for (const CAgentList& list : option.m_vAgentList) EXPECT_TRUE(list.empty());
    EXPECT_EQ(option.mfn_i_GetMaxID(), 0);
    // With no groups left the extension is unknown. This also shows that the reset clears the map,
    // not only the lists.
    EXPECT_EQ(option.mfn_i_GetFileTypeIndex("/a.htm", nullptr), -1);

    // The counter holds the next id to be given out, so ids drawn from here on start at this value
    // or above.
    const int32_t before = fn_x_GetSysIDGenerator().mfn_i_GetCounter();
    option.mfn_v_ResetToDefault();
    EXPECT_GE(option.m_vFileType[0].m_iID, before);
    // The highest id in use is one below the counter, so the next id drawn cannot collide with an
    // existing one.
    EXPECT_EQ(option.mfn_i_GetMaxID(), fn_x_GetSysIDGenerator().mfn_i_GetCounter() - 1);

    option.m_vFileType.emplace_back("New", Strings{"new"});
    // A language with id 0 must be passed over, although 0 means a missing id in the other lists.
    option.m_vAgentList[AGENT_LANGUAGE][0].m_iID = 0;
    option.mfn_v_AssignMissingIDs();
    // The new group is the only entry that lacked an id, so it receives the newest and therefore
    // highest one.
    EXPECT_EQ(option.m_vFileType.back().m_iID, option.mfn_i_GetMaxID());
    EXPECT_EQ(option.m_vAgentList[AGENT_LANGUAGE][0].m_iID, 0);
}

// The extension is what follows the last dot after the last slash, so "/a.b/index" has none and
// "/a/b.c.htm" gives "htm". Paths without an extension count as group 0, the pages; an unknown
// extension gives -1. Case matters: "PNG" is not found although "png" is.
TEST_F(WebLogOptionTest, FileTypeIndexOfPaths) {
    CWebLogOption option;
    struct SCase {
        const char* pszPath;
        int32_t iIndex;
        const char* pszExtension;  // NULL: out-pointer untouched
    };
    // clang-format off
    const SCase cases[] = {
        {"/a.b/index",       0,  nullptr},
        {"/index",           0,  nullptr},
        {"",                 0,  nullptr},
        {"/docs/report.pdf", 1,  "pdf"},
        {"/img/logo.png",    2,  "png"},
        {"/img/logo.PNG",    -1, "PNG"},
        {"/a/b.c.htm",       0,  "htm"},
        {"/clip.swf",        5,  "swf"},
        {"/trailing.",       -1, ""},
        {"noslash.gif",      2,  "gif"},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszPath);
        // A known text in place of a null pointer, so the test can tell an untouched pointer from
        // one set to an empty extension, as "/trailing." does.
        const char* extension = "untouched";
        EXPECT_EQ(option.mfn_i_GetFileTypeIndex(c.pszPath, &extension), c.iIndex);
        EXPECT_STREQ(extension, c.pszExtension ? c.pszExtension : "untouched");
    }
    // A null path is treated like one without an extension, and the out-pointer may be null when
    // the caller does not want it.
    EXPECT_EQ(option.mfn_i_GetFileTypeIndex(nullptr, nullptr), 0);

    // A later group wins an extension listed twice.
    option.m_vFileType[4].m_vsExtension.push_back("pdf");
    // Lookups use a map made from the groups, so a direct change to a group's extensions needs
    // this call. "pdf" then moves from group 1 to group 4.
    option.mfn_v_RefreshFileTypeMap();
    EXPECT_EQ(option.mfn_i_GetFileTypeIndex("/r.pdf", nullptr), 4);

    // A file without file types: every extension is unknown.
    mfn_v_FillSample(option);
    option.m_vFileType.clear();
    CWebLogOption loaded;
    ASSERT_TRUE(mfn_b_Load(mfn_s_Save(option), loaded));
    EXPECT_TRUE(loaded.m_vFileType.empty());
    EXPECT_EQ(loaded.mfn_i_GetFileTypeIndex("/a.htm", nullptr), -1);
    // A path without an extension gives 0 even when there are no groups, so a caller must check
    // the list before using the result as an index.
    EXPECT_EQ(loaded.mfn_i_GetFileTypeIndex("/a", nullptr), 0);
}

TEST_F(WebLogOptionTest, ImageSearchEngineByNameOrHostKey) {
    CWebLogOption option;
    // The search has to be asked for, since a new option starts without an index.
    option.mfn_v_FindImageSearchEngine();
    ASSERT_GE(option.m_iImageSearchIndex, 0);
    EXPECT_EQ(option.m_vSearchEngine[option.m_iImageSearchIndex].m_sName, "Google Image Search");

    option.m_vSearchEngine.clear();
    fn_v_AddSearchEngineSpecification(option.m_vSearchEngine, "Plain", "plain", "q=", 0, "", 1);
    // An arbitrary mark: a search that finds nothing leaves the old index in place, even if the
    // list has since become shorter.
    option.m_iImageSearchIndex = 9;
    option.mfn_v_FindImageSearchEngine();
    EXPECT_EQ(option.m_iImageSearchIndex, 9);  // none: unchanged
    // The name differs on purpose, so only the host key can identify this engine.
    fn_v_AddSearchEngineSpecification(option.m_vSearchEngine, "Renamed", kImageSearchHostKey, "q=", 0, "", 2);
    option.mfn_v_FindImageSearchEngine();
    EXPECT_EQ(option.m_iImageSearchIndex, 1);
}

TEST_F(WebLogOptionTest, LocaleAndDateFormatReachTheFormatting) {
    SFormatSettings fixed;
    // Fixes the user default so that the result does not depend on the machine running the test.
    fixed.dwUserDefaultLocale = 0x409;
    fn_v_SetFormatSettings(fixed);
    CWebLogOption option;
    option.m_sLocale = "407";
    option.m_xReportExportOption.m_iDateFormat = 3;
    // Passes the option's values to the shared format settings; the text "407" is read as hex and
    // becomes 0x407.
    option.mfn_v_ApplyFormatSettings();
    SFormatSettings applied = fn_x_GetFormatSettings();
    EXPECT_EQ(applied.dwLocale, 0x407u);
    EXPECT_EQ(applied.iDateFormat, 3);
    // Applying changes the locale and date format but must keep the user default set before.
    EXPECT_EQ(applied.dwUserDefaultLocale, 0x409u);
    // Months count from 0 here, so 2 is March, and the German name shows that the locale took
    // effect.
    EXPECT_EQ(fn_s_GetMonthName(2), "Mär");

    option.m_sLocale.clear();
    option.mfn_v_ApplyFormatSettings();
    // With no locale chosen the setting becomes 0x400, neither the earlier 0x407 nor the 0x409
    // held as user default.
    EXPECT_EQ(fn_x_GetFormatSettings().dwLocale, 0x400u);
}

}  // namespace
