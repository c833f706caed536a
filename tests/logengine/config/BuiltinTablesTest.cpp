// Copyright (c) Kurmo Rivex developers.
#include "config/BuiltinTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "config/KeywordSearchTable.h"
#include "config/WebLogOption.h"

namespace {

using Strings = kvector<std::string>;
using FAgentBuilder = void (*)(CAgentList&);

// The separator is added only when the text so far is not empty, so the result has none at its
// start or end. Two parts "q=" and "p=" joined with ", " give "q=, p=", and an empty list gives an
// empty text. The expected tables below are compared with such joined texts, so the order of the
// parts counts as well as their content.
std::string fn_s_Join(const Strings& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

// "phrase keys; code page[; code-page key]" per specification, joined by " / ".
std::string fn_s_DescribeSpecifications(const CSearchEngineData& engine) {
    Strings specs;
    for (const CSearchEngineSpecialData& spec : engine.m_vSpecification) {
        // The number is the default code page: 936 is simplified Chinese, 949 Korean and 65001
        // UTF-8 in Windows numbering. A specification with the keys "word=" and "wd=" and page 936
        // starts as "word=, wd=; 936".
        std::string text = fn_s_Join(spec.m_vsPhraseHeader, ", ") + "; " + std::to_string(spec.m_iDefCodePageID);
        // The third part appears only when there is a code-page key, so "936" and "936; ie=" stand
        // for different specifications. The host key is left out of the text; the tests on host
        // keys check it separately.
        if (!spec.m_sCodePageHeader.empty()) text += "; " + spec.m_sCodePageHeader;
        specs.push_back(text);
    }
    return fn_s_Join(specs, " / ");
}

// Finds the first entry with exactly this name, case included, and gives nullptr when there is
// none. The pointer leads into the caller's list, so it is valid only until that list is changed
// or destroyed.
const CAgentSpecialData* fn_p_FindAgent(const CAgentList& list, const std::string& name) {
    auto found = std::find_if(list.begin(), list.end(), [&](const CAgentSpecialData& a) { return a.m_sName == name; });
    return found == list.end() ? nullptr : &*found;
}

// Works like fn_p_FindAgent, with the same limit on the pointer: after an init call that merges
// into the list, the engine has to be looked up again.
const CSearchEngineData* fn_p_FindEngine(const CSearchEngineList& list, const std::string& name) {
    auto found = std::find_if(list.begin(), list.end(), [&](const CSearchEngineData& e) { return e.m_sName == name; });
    return found == list.end() ? nullptr : &*found;
}

// Makes an entry as a user could have added it. The ID 5 differs from the 0 that built-in entries
// carry, so an entry that wrongly survives a rebuild can be told apart.
CAgentSpecialData fn_x_Agent(const std::string& name, Strings patterns) {
    CAgentSpecialData entry;
    entry.m_iID = 5;
    entry.m_sName = name;
    entry.m_vsIDString = std::move(patterns);
    return entry;
}

// ---- File types

TEST(BuiltinFileTypesTest, SixGroupsInFixedOrderReplaceTheList) {
    // One expected group, with its extensions joined by single spaces in the order in which they
    // must be stored.
    struct SGroup {
        const char* pszName;
        const char* pszExtensions;
    };
    // clang-format off
    const SGroup kExpected[] = {
        {"Page Files",     "htm html shtm shtml asp aspx xml xhtml xsl cfm htx htmls phtml jsp php php3 wml lhtml pl cgi acgi srch qry"},
        {"Download Files", "exe zip rar pdf z tar tgz gz lha arj cab bin ps rpm bz bz2 wrl psd psp dll com txt lng"},
        {"Image Files",    "jpg png gif jpeg"},
        {"Video Files",    "mov mpg mpeg mpe avi asf asx wmv rm qt m2v m1v vob flv mp4"},
        {"Audio Files",    "wav au snd mid midi mp3 ram aiff ra wma mp2 ac3 mpa vqf"},
        {"Flash Files",    "swf"},
    };
    // clang-format on
    CFileTypeList list{CFileType("Old Group", {"old"})};
    // The list starts with a user group. If the function appended instead of replacing, the size
    // would be 7 and the first name "Old Group".
    fn_v_InitDefaultFileTypes(list);
    // Stops the test on a wrong size, because the loop uses the same index for the list and the
    // table.
    ASSERT_EQ(list.size(), std::size(kExpected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(kExpected[i].pszName);
        EXPECT_EQ(list[i].m_sName, kExpected[i].pszName);
        EXPECT_EQ(fn_s_Join(list[i].m_vsExtension, " "), kExpected[i].pszExtensions);
        // Built-in file groups carry no ID of their own, unlike the built-in search engines, whose
        // IDs must not be 0.
        EXPECT_EQ(list[i].m_iID, 0);
    }
}

// ---- Search engines

struct SExpectedEngine {
    const char* pszName;
    // The text that fn_s_DescribeSpecifications gives for the engine. "kw=; 936 / q=; 65001" means
    // two specifications: one with the phrase key "kw=" and code page 936, then one with "q=" and
    // code page 65001. The order of specifications and keys is fixed too.
    const char* pszSpecifications;
};

// clang-format off
const SExpectedEngine kExpectedEngines[] = {
    {"3721",                 "name=, p=; 936"},
    {"About",                "terms=; 0"},
    {"Aladin",               "searchtext=; 0"},
    {"All The Web",          "q=, query=; 0"},
    {"AltaVista",            "q=, kw=, ss=; 65001 / q=; 65001 / q=; 65001 / q=; 65001 / q=; 65001"},
    {"AOL",                  "query=, search=, s=; 65001"},
    {"Ask Jeeves",           "ask=, q=, metaengine=; 65001"},
    {"BaiDu",                "word=, wd=, kw=; 936; ie="},
    {"Bing",                 "q=; 65001"},
    {"Brave Search",         "q=; 65001"},
    {"China Search",         "word=; 0"},
    {"CMPNet",               "querytext=; 0"},
    {"CNET",                 "query=, what=, q=; 65001"},
    {"Crawler",              "query=; 0"},
    {"Cuil",                 "q=; 0"},
    {"Cyworld",              "query=; 949"},
    {"Daum",                 "q=; 949"},
    {"Deja News",            "qry=; 0"},
    {"Dmoz",                 "cat=, search=; 65001"},
    {"Dogpile",              "q=; 0"},
    {"DuckDuckGo",           "q=; 65001"},
    {"eBlast",               "searchwd=; 0"},
    {"Ecosia",               "q=; 65001"},
    {"EuroSeek",             "query=; 0"},
    {"Excite",               "search=, s=; 0"},
    {"FastSearch",           "query=, q=; 65001"},
    {"Froogle",              "q=; 65001"},
    {"Gee-Wiz",              "search=; 0"},
    {"Google",               "q=, as_q=, query=, p=, as_epq; 65001; ie= / q=; 65001; ie="},
    {"Google Image Search",  "q=; 65001; ie="},
    {"GoTo",                 "keywords=; 0"},
    {"HotBot",               "query=, mt=, aw0=; 65001"},
    {"iAsk",                 "k=; 936"},
    {"InfoSeek",             "search=, qt=; 0"},
    {"Iwon",                 "searchfor=, 1b=, 2b=; 0"},
    {"Live Search",          "q=; 65001"},
    {"Look Smart",           "key=, qt=; 0"},
    {"Lycos",                "query=, keword=; 65001"},
    {"Magellan",             "query=, search=; 0"},
    {"Mamma",                "query=; 0"},
    {"MetaCrawler",          "q=, general=; 0 / general=; 0"},
    {"MSN",                  "q=, MT=, string=; 65001 / q=, mt=, qry=; 65001"},
    {"MyStore",              "user_action=; 0"},
    {"Naver",                "query=; 949"},
    {"NetEase",              "q=, key=; 936"},
    {"Netscape",             "query=, search=; 0 / query=; 0"},
    {"NorthernLight",        "qr=, qt=, qu=; 0"},
    {"Overture",             "Keywords=; 65001"},
    {"Pathfinder",           "q=; 0"},
    {"PKU Search",           "word=; 0"},
    {"PlanetSearch",         "text=; 0"},
    {"Qihoo",                "kw=; 936 / q=; 65001"},
    {"Qwant",                "q=; 65001"},
    {"Real Names",           "realname=; 0"},
    {"REX Skyline",          "terms=; 0"},
    {"SavvySearch",          "sortkey=, q=; 0"},
    {"Scrub the Web",        "keyword=; 0"},
    {"search.ch",            "q=; 0"},
    {"Searchhound",          "quicktext=; 0"},
    {"Searchopolis",         "request=; 0"},
    {"Seznam",               "q=; 65001"},
    {"sina.com.cn",          "word=, keywords=, query=, _searchkey=; 936 / key=, k=; 936"},
    {"Snap",                 "keyword=, kw=, ak0=; 0"},
    {"Sogou",                "query=, keyword=; 936; ie="},
    {"sohu.com",             "query=, word=; 936"},
    {"soso.com",             "w=; 936"},
    {"Startpage",            "query=, q=; 65001"},
    {"SuperShareware",       "s=; 0"},
    {"Teoma",                "q=; 65001"},
    {"Thunderstone",         "q=, arg=, query=; 0"},
    {"tom.com",              "word=, query=; 936"},
    {"TuCowsSearch",         "word=; 0"},
    {"Virgilio",             "qs=; 0"},
    {"voila.fr",             "kw=, rdata=; 0"},
    {"web.de",               "su=, q=; 0"},
    {"WebCrawler",           "text=, searchtext=, search=; 0"},
    {"Webtrends Net",        "tugroup=; 0"},
    {"Yahoo",                "p=, va=; 0; ei= / keyword=; 936"},
    {"Yandex",               "text=; 65001 / text=; 65001"},
};
// clang-format on

TEST(BuiltinSearchEnginesTest, EmptyListGetsAllEnginesInNameOrder) {
    CSearchEngineList list;
    fn_v_InitDefaultSearchEngines(list);
    // Both sizes are asserted first, since the loop below goes through the list and the table with
    // one index. The table is in name order without regard to case, which is why "eBlast" stands
    // between "DuckDuckGo" and "Ecosia".
    ASSERT_EQ(list.size(), 79u);
    ASSERT_EQ(std::size(kExpectedEngines), 79u);
    std::size_t specs = 0;
    // A set keeps equal values once, so its final size of 79 shows that no two engines share an
    // ID.
    std::set<int32_t> ids;
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(kExpectedEngines[i].pszName);
        EXPECT_EQ(list[i].m_sName, kExpectedEngines[i].pszName);
        EXPECT_EQ(fn_s_DescribeSpecifications(list[i]), kExpectedEngines[i].pszSpecifications);
        EXPECT_NE(list[i].m_iID, 0);
        ids.insert(list[i].m_iID);
        specs += list[i].m_vSpecification.size();
    }
    // The total over all engines; several have more than one specification, which is why it is
    // higher than the 79 names.
    EXPECT_EQ(specs, 91u);
    EXPECT_EQ(ids.size(), 79u);
}

TEST(BuiltinSearchEnginesTest, HostKeysAreUniqueExceptTheOneOfAllTheWebAndFastSearch) {
    CSearchEngineList list;
    fn_v_InitDefaultSearchEngines(list);
    // Collects, for each host key, the names of the engines that use it, in list order. An engine
    // using one key twice would appear twice and fail the comparison below.
    std::map<std::string, Strings> owners;
    for (const CSearchEngineData& engine : list) {
        for (const CSearchEngineSpecialData& spec : engine.m_vSpecification) {
            EXPECT_FALSE(spec.m_sURLID.empty()) << engine.m_sName;
            owners[spec.m_sURLID].push_back(engine.m_sName);
        }
    }
    // There are 91 specifications but 90 different keys, so exactly one key occurs twice. A new
    // built-in specification with its own key raises this number and the total in the test above
    // by one.
    EXPECT_EQ(owners.size(), 90u);
    for (const auto& [key, engines] : owners) {
        if (engines.size() > 1) {
            EXPECT_EQ(engines, (Strings{"All The Web", "FastSearch"})) << key;
        }
    }
    // Looked up after the size check because operator[] adds an empty entry for a key that is not
    // there. Such an entry would then fail this comparison.
    EXPECT_EQ(owners[kBingHostKey], Strings{"Bing"});
    EXPECT_EQ(owners[kImageSearchHostKey], Strings{"Google Image Search"});
}

TEST(BuiltinSearchEnginesTest, MergesIntoTheUsersEngines) {
    CSearchEngineList list;
    // A name that is also built in, with a host key and an ID that are not. The built-in
    // specifications must join this engine instead of making a second "Google".
    fn_v_AddSearchEngineSpecification(list, "Google", "intranet-google", "find=", 0, "", 77);
    fn_v_AddSearchEngineSpecification(list, "Example Search", "example", "q=", 0, "", 78);
    fn_v_InitDefaultSearchEngines(list);
    // The 79 built-in engines plus "Example Search"; the user's "Google" is merged and adds
    // nothing to the count.
    ASSERT_EQ(list.size(), 80u);

    const CSearchEngineData* google = fn_p_FindEngine(list, "Google");
    ASSERT_NE(google, nullptr);
    // The user's ID wins over the built-in one, so whatever refers to the engine by 77 still finds
    // it.
    EXPECT_EQ(google->m_iID, 77);
    // The user's specification and the two built-in ones. The user's stays in front, as the next
    // check shows.
    ASSERT_EQ(google->m_vSpecification.size(), 3u);
    EXPECT_EQ(google->m_vSpecification[0].m_sURLID, "intranet-google");

    // Sorted in among the built-in engines, ignoring case.
    const auto user = std::find_if(list.begin(), list.end(),
                                   [](const CSearchEngineData& e) { return e.m_sName == "Example Search"; });
    ASSERT_NE(user, list.end());
    EXPECT_EQ(user->m_iID, 78);
    // The neighbours show the place: "EuroSeek" comes before "Example Search" because u is before
    // x, and "Excite" after it because a is before c.
    EXPECT_EQ((user - 1)->m_sName, "EuroSeek");
    EXPECT_EQ((user + 1)->m_sName, "Excite");
}

TEST(BuiltinSearchEnginesTest, SecondRunChangesNothing) {
    CSearchEngineList list;
    fn_v_InitDefaultSearchEngines(list);
    // A real copy, not a reference, because the list is passed to the function again and would
    // otherwise be compared with itself.
    const CSearchEngineList first = list;
    fn_v_InitDefaultSearchEngines(list);
    // The whole lists are compared, so a repeated run may not add specifications, give new IDs or
    // change the order.
    EXPECT_EQ(list, first);
}

TEST(BuiltinSearchEnginesTest, ExistingSpecificationTakesTheBuiltInCodePageAndKeepsItsKey) {
    CSearchEngineList builtIn;
    fn_v_InitDefaultSearchEngines(builtIn);
    const CSearchEngineData* yahoo = fn_p_FindEngine(builtIn, "Yahoo");
    ASSERT_NE(yahoo, nullptr);
    // The key is taken from a freshly built list, so the test follows the table if the host key
    // changes. It is copied because the pointer is set to another list further down.
    const std::string hostKey = yahoo->m_vSpecification[0].m_sURLID;

    CSearchEngineList list;
    // The same engine name and host key as a built-in specification, but with only one of its
    // phrase keys, another code page and another code-page key. This leads to the merging of one
    // specification rather than the adding of another.
    fn_v_AddSearchEngineSpecification(list, "Yahoo", hostKey, "va=", 65001, "charset=", 0);
    fn_v_InitDefaultSearchEngines(list);
    yahoo = fn_p_FindEngine(list, "Yahoo");
    ASSERT_NE(yahoo, nullptr);
    // The merged specification and the second built-in one, which has a different host key. A
    // count of 3 would mean that the first was added again.
    ASSERT_EQ(yahoo->m_vSpecification.size(), 2u);
    const CSearchEngineSpecialData& spec = yahoo->m_vSpecification[0];
    // The built-in code page replaces the 65001 given above.
    EXPECT_EQ(spec.m_iDefCodePageID, 0);
    // The code-page key goes the other way: the existing "charset=" stays and the built-in "ei="
    // is not taken.
    EXPECT_EQ(spec.m_sCodePageHeader, "charset=");
    // The existing phrase key keeps its place, the missing built-in "p=" is added behind it, and
    // "va=", present on both sides, is not doubled.
    EXPECT_EQ(spec.m_vsPhraseHeader, (Strings{"va=", "p="}));
}

// ---- Agent lists

// What the built-in rows make of real agents: each names its system, the
// more specific row winning over the general one; the user's own rows are
// replaced.
TEST(BuiltinAgentListsTest, OperatingSystemRowsNameTheSystemsOfRealAgents) {
    CWebLogOption option;
    // One user row bears a built-in name and one does not. Both patterns must be gone after the
    // init call, which the last two agents in the table check by expecting no system at all.
    option.m_vAgentList[AGENT_OS] = {fn_x_Agent("Windows XP", {"user pattern"}), fn_x_Agent("Plan 9", {"Plan9"})};
    fn_v_InitDefaultOSList(option.m_vAgentList[AGENT_OS]);
    CKeywordSearchTable table;
    // The search table takes its patterns from the option, so it is refreshed after the list has
    // been built. A change to the list after this point would need another refresh.
    ASSERT_TRUE(table.mfn_b_Refresh(option));
    struct SCase {
        // Many of these agents contain the words of more than one system. The one with "Windows
        // 98; Win 9x 4.90" must give Windows ME, the iPhone one also contains "Mac OS X" but must
        // give iOS 17, and the one with "Android 2.2" must give that version and not the general
        // "Google Android".
        const char* pszAgent;
        const char* pszOS;  // "-": none
    };
    // clang-format off
    const SCase kCases[] = {
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
                                                                                      "Windows 10/11"},
        {"Mozilla/5.0 (Windows NT 6.3; Trident/7.0; rv:11.0) like Gecko",             "Windows 8.1"},
        {"Mozilla/5.0 (Windows NT 6.2; WOW64; rv:40.0) Gecko/20100101 Firefox/40.0",  "Windows 8"},
        {"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)",                        "Windows Vista"},
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.2; SV1)",                   "Windows 2003"},
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)",                   "Windows XP"},
        {"Mozilla/4.0 (compatible; MSIE 5.0; Windows NT 5.0)",                        "Windows 2000"},
        {"Mozilla/4.0 (compatible; MSIE 4.01; Windows NT)",                           "Windows NT"},
        {"Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)",                           "Windows 95"},
        {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98; Win 9x 4.90)",               "Windows ME"},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15",
                                                                                      "Mac OS"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 Version/17.1 Mobile/15E148",
                                                                                      "iOS 17"},
        {"Mozilla/5.0 (iPad; CPU OS 16_6 like Mac OS X) AppleWebKit/605.1.15 Version/16.6 Mobile/15E148",
                                                                                      "iOS 16"},
        {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120.0.0.0 Mobile Safari/537.36",
                                                                                      "Google Android"},
        {"Mozilla/5.0 (Linux; U; Android 2.2; en-us; Nexus One Build/FRF91) AppleWebKit/533.1",
                                                                                      "Android 2.2"},
        {"Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0", "Linux Ubuntu"},
        {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120.0.0.0 Safari/537.36", "Linux"},
        {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 Chrome/120.0.0.0", "Chrome OS"},
        {"Mozilla/5.0 (X11; FreeBSD amd64; rv:120.0) Gecko/20100101 Firefox/120.0",   "FreeBSD"},
        {"Mozilla/5.0 (SymbianOS/9.1; U; en-us) AppleWebKit/413 (KHTML, like Gecko) Safari/413", "SymbianOS 9.1"},
        {"Mozilla/5.0 (webOS/1.4.0; U; en-US) AppleWebKit/532.2 Version/1.0 Safari/532.2 Pre/1.0", "Palm WebOS"},
        {"Mozilla/4.0 (PlayStation Portable); 2.00",                                  "PSP (PlayStation Portable)"},
        {"Mozilla/4.0 (compatible; user pattern)",                                    "-"},
        {"Mozilla/5.0 (Plan9; rv:1.0)",                                               "-"},
    };
    // clang-format on
    CUserAgentInfo info;
    for (const SCase& c : kCases) {
        // The same info object is used for all agents, so parsing must clear the result of the
        // agent before. The "-" cases come after agents with a known system and would fail if it
        // were left in place.
        table.mfn_v_ParseUserAgent(c.pszAgent, info);
        EXPECT_EQ(info.mfn_b_Has(AGENT_OS) ? std::string(info.mfn_s_Get(AGENT_OS)) : "-", c.pszOS) << c.pszAgent;
    }
}

// One agent list and what its builder must produce. The counts hold after merging: the 84 entries
// of the system list carry 116 patterns between them. Adding a table row changes the entry count
// only if its name is new, so both numbers need a look when a table changes.
struct SListCase {
    const char* pszList;
    FAgentBuilder pfnBuild;
    std::size_t nEntries;
    std::size_t nPatterns;
    // The first and last names fix both ends of the sorted list, so a new entry that sorts before
    // or after them changes these fields as well.
    const char* pszFirst;
    const char* pszLast;
    // True for lists in which more than half of the entries must have a home page; false for lists
    // in which none may have one.
    bool bHomePages;
};

// clang-format off
const SListCase kListCases[] = {
    {"os",           fn_v_InitDefaultOSList,         84, 116, "AIX",                      "X Windows",                                          false},
    {"spider",       fn_v_InitDefaultSpiders,       140, 157, "163BLOG  RSS Spider",      "Zhuaxia spider",                                     true},
    {"browser",      fn_v_InitDefaultBrowsers,       89,  95, "Android app (Dalvik)",     "WWWoffle download manager",                          true},
    {"serverattack", fn_v_InitDefaultServerAttacks,   3,   6, "Possible Code Red Attack", "Possible NSIISlog.DLL Remote Buffer Overflow Attack", false},
    {"mobiledevice", fn_v_InitDefaultMobileDevices, 229, 240, "Alcatel OT 708",           "TMobile G1",                                         false},
    {"language",     fn_v_InitDefaultLanguages,     149, 220, "Afrikaans",                "Zulu",                                               false},
};
// clang-format on

TEST(BuiltinAgentListsTest, EachBuilderReplacesItsListWithSortedMergedEntries) {
    for (const SListCase& test : kListCases) {
        SCOPED_TRACE(test.pszList);
        // This name sorts behind every expected last name, even "Zulu". If the builder kept the
        // entry, the size and the last name would both be wrong.
        CAgentList list{fn_x_Agent("Zzz user entry", {"zzz"})};
        test.pfnBuild(list);
        ASSERT_EQ(list.size(), test.nEntries);
        EXPECT_EQ(list.front().m_sName, test.pszFirst);
        EXPECT_EQ(list.back().m_sName, test.pszLast);
        // The check uses fn_b_AgentNameLess, the comparison declared with the lists, rather than
        // plain string order, which would put capitals before small letters.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const CAgentSpecialData& a, const CAgentSpecialData& b) {
            return fn_b_AgentNameLess(a, b);
        }));
        std::size_t patterns = 0;
        std::size_t withHomePage = 0;
        std::set<std::string> names;
        for (const CAgentSpecialData& entry : list) {
            SCOPED_TRACE(entry.m_sName);
            EXPECT_EQ(entry.m_iID, 0);
            // The second part of the insert result is false for a name already seen. Table rows
            // with the same name must therefore have been merged into one entry.
            EXPECT_TRUE(names.insert(entry.m_sName).second);
            const std::set<std::string> unique(entry.m_vsIDString.begin(), entry.m_vsIDString.end());
            // The set drops exact duplicates only, so "en-us" and "en-US" count as two patterns,
            // and both are expected in the language list.
            EXPECT_EQ(unique.size(), entry.m_vsIDString.size());
            for (const std::string& pattern : entry.m_vsIDString) {
                EXPECT_FALSE(pattern.empty());
                // Patterns must come without spaces at either end, since a space there would be
                // part of the text to be found. Names are not held to this.
                EXPECT_NE(pattern.front(), ' ');
                EXPECT_NE(pattern.back(), ' ');
            }
            patterns += entry.m_vsIDString.size();
            if (!entry.m_sURL.empty()) {
                // Searching backwards from position 0 can match only at the very start, so this
                // tests for a prefix without going through the rest of the address.
                EXPECT_EQ(entry.m_sURL.rfind("http://", 0), 0u) << entry.m_sURL;
                ++withHomePage;
            }
        }
        EXPECT_EQ(patterns, test.nPatterns);
        if (test.bHomePages) {
            // Doubling avoids a division that would cut off the half. For the 89 browsers, 44 home
            // pages are too few (88) and 45 are enough (90).
            EXPECT_GT(withHomePage * 2, list.size());
        } else {
            EXPECT_EQ(withHomePage, 0u);
        }
    }
}

TEST(BuiltinAgentListsTest, SpotRowsMergeAsTheTablesSay) {
    // One entry picked from a built list, with its patterns joined by " | ". The join keeps their
    // order, so a spot also fixes the order in which the rows of one name were merged.
    struct SSpot {
        FAgentBuilder pfnBuild;
        // The name must match to the last character; one of the browser names below ends in a
        // space that belongs to it.
        const char* pszName;
        // Merging goes by name, not by pattern: "Amazon Kindle 2" and "Kindle 2" remain two
        // entries although both have the pattern "Kindle/2". Spellings that differ only in case,
        // such as "Sogou" and "sogou", stay side by side.
        const char* pszPatterns;
    };
    // clang-format off
    const SSpot kSpots[] = {
        {fn_v_InitDefaultServerAttacks, "Possible Code Red Attack",              "default.ida | /null.idq"},
        {fn_v_InitDefaultServerAttacks, "Possible Nimda Attack",                 "cmd.exe | root.exe"},
        {fn_v_InitDefaultServerAttacks, "Possible NSIISlog.DLL Remote Buffer Overflow Attack", "/nsiislog.dll | /sumthin"},
        {fn_v_InitDefaultOSList,        "Google Android",                        "Android"},
        {fn_v_InitDefaultSpiders,       "Altavista Spider",                      "AltaVista | Scooter | Mercator"},
        {fn_v_InitDefaultSpiders,       "Inktomi ( Hotbot, Snap etc.) Spider",   "BSDSeek | Inktomi | inktomi"},
        {fn_v_InitDefaultSpiders,       "Google Spider",                         "Googlebot/ | Googlebot-Mobile"},
        {fn_v_InitDefaultOSList,        "Linux Ubuntu",                          "Linux*Ubuntu | Ubuntu; Linux"},
        {fn_v_InitDefaultOSList,        "iOS 17",                                "iPhone OS 17 | CPU OS 17"},
        {fn_v_InitDefaultBrowsers,      "Facebook app",                          "FBAN | FB_IAB"},
        {fn_v_InitDefaultSpiders,       "Yandex Spider",                         "YandexBot"},
        {fn_v_InitDefaultSpiders,       "Google Feedfetcher",                    "Feedfetcher-Google"},
        {fn_v_InitDefaultSpiders,       "Sogou Spider",                          "Sogou | sogou"},
        {fn_v_InitDefaultBrowsers,      "Proxy Server",                          "Dual Proxy | MSProxy | Planet-Share | Proxy Server"},
        {fn_v_InitDefaultBrowsers,      "Meta Products Offlinebrowser ",         "Offline Explorer"},
        {fn_v_InitDefaultBrowsers,      "JetCar/FlashGet download manager",      "FlashGet | JetCar"},
        {fn_v_InitDefaultBrowsers,      "Opera Mini",                            "Opera Mini"},
        {fn_v_InitDefaultBrowsers,      "UCWeb",                                 "UCWEB"},
        {fn_v_InitDefaultMobileDevices, "Palm Pre",                              "Pre/"},
        {fn_v_InitDefaultMobileDevices, "Nokia E65",                             "NokiaE65 | nokia_e65"},
        {fn_v_InitDefaultMobileDevices, "Samsung SPH-M800",                      "Samsung-SPHM800 | SAMSUNG; SPH-M800"},
        {fn_v_InitDefaultMobileDevices, "Amazon Kindle 2",                       "Kindle/2"},
        {fn_v_InitDefaultMobileDevices, "Kindle 2",                              "Kindle/2"},
        {fn_v_InitDefaultMobileDevices, "iPod Touch",                            "iPod;*iPhone"},
        {fn_v_InitDefaultLanguages,     "English (United States)",               "en-us | en-US | us"},
        {fn_v_InitDefaultLanguages,     "Norwegian (Bokmal)",                    "nb-no | nb-NO | no"},
        {fn_v_InitDefaultLanguages,     "Chinese (Taiwan)",                      "zh-tw | zh-TW"},
        {fn_v_InitDefaultLanguages,     "Slovenian",                             "ls"},
    };
    // clang-format on
    for (const SSpot& spot : kSpots) {
        // Each spot builds its list anew, so the entry pointer below is used only while its list
        // exists and no spot depends on another.
        CAgentList list;
        spot.pfnBuild(list);
        const CAgentSpecialData* entry = fn_p_FindAgent(list, spot.pszName);
        // Stops the test before the pointer is used when the name is not in the list.
        ASSERT_NE(entry, nullptr) << spot.pszName;
        EXPECT_EQ(fn_s_Join(entry->m_vsIDString, " | "), spot.pszPatterns) << spot.pszName;
    }
}

// Entries whose patterns include the crawler's contact host: only the
// number of patterns is fixed.
TEST(BuiltinAgentListsTest, HostNameEntriesHaveTheirPatternCounts) {
    struct SCount {
        FAgentBuilder pfnBuild;
        const char* pszName;
        std::size_t nPatterns;
        // Set to nullptr where the first pattern is not to be checked; the number of patterns is
        // still compared for those rows.
        const char* pszFirst;
    };
    // clang-format off
    const SCount kCounts[] = {
        {fn_v_InitDefaultSpiders,  "Inria Spider",                            2, nullptr},
        {fn_v_InitDefaultSpiders,  "Internetseer Web site monitoring Spider", 3, "InternetSeer"},
        {fn_v_InitDefaultSpiders,  "Korea Telecom Search Spider",             3, "NABOT"},
        {fn_v_InitDefaultSpiders,  "Xianguo Feed Fetcher",                    1, nullptr},
        {fn_v_InitDefaultBrowsers, "Megaproxy user",                          1, nullptr},
    };
    // clang-format on
    for (const SCount& count : kCounts) {
        CAgentList list;
        count.pfnBuild(list);
        const CAgentSpecialData* entry = fn_p_FindAgent(list, count.pszName);
        ASSERT_NE(entry, nullptr) << count.pszName;
        // The count is asserted, not just expected, so an entry without patterns ends the test
        // before front() is called on it.
        ASSERT_EQ(entry->m_vsIDString.size(), count.nPatterns) << count.pszName;
        if (count.pszFirst) {
            EXPECT_EQ(entry->m_vsIDString.front(), count.pszFirst);
        }
    }
}

}  // namespace
