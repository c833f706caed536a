// Copyright (c) Kurmo Rivex developers.
#include "config/RecognitionRecords.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "config/ConfigNodeIO.h"
#include "foundation/ConfigNode.h"

namespace {

using Strings = kvector<std::string>;

// ---- Merging helpers

TEST(AgentSpecialDataTest, PatternsOfOneNameMergeIntoOneEntry) {
    CAgentList list;
    fn_v_AddAgentSpecialData(list, "Windows XP", "Windows NT 5.1", "https://example.com/xp");
    // The pattern is trimmed before it is compared and stored, so it ends up as "Windows XP"
    // without its spaces. The entry already has a URL, and the second one passed here doesn't
    // replace it.
    fn_v_AddAgentSpecialData(list, "Windows XP", "  Windows XP  ", "https://example.com/other");
    fn_v_AddAgentSpecialData(list, "Windows XP", "WinXP", nullptr);
    // This pattern is already in the entry and is dropped, which leaves three patterns in the
    // order they were first added.
    fn_v_AddAgentSpecialData(list, "Windows XP", "Windows NT 5.1", nullptr);
    fn_v_AddAgentSpecialData(list, "windows xp", "WinXP", nullptr);  // names compare exactly
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].m_sName, "Windows XP");
    EXPECT_EQ(list[0].m_sURL, "https://example.com/xp");
    EXPECT_EQ(list[0].m_vsIDString, (Strings{"Windows NT 5.1", "Windows XP", "WinXP"}));
    // Unlike the search engine helper further down, this helper draws no id from the generator, so
    // the entry keeps 0.
    EXPECT_EQ(list[0].m_iID, 0);
    // A null URL is stored as an empty string. This second entry exists because "windows xp"
    // differs in case from the first name.
    EXPECT_EQ(list[1].m_sURL, "");
}

TEST(AgentSpecialDataTest, LanguageCodesGetAnUpperCaseRegionPattern) {
    CAgentList list;
    // The given code is stored first, then a copy with the part after the first hyphen in upper
    // case: "en-us" gives "en-us" and "en-US". A code without a hyphen, such as "de", gets no
    // second pattern.
    fn_v_AddLanguage(list, "en-us", "English (United States)");
    fn_v_AddLanguage(list, "de", "German (Standard)");
    fn_v_AddLanguage(list, "zh-hans-cn", "Chinese");
    fn_v_AddLanguage(list, "EN-US", "English (United States)");  // already there upper-cased
    ASSERT_EQ(list.size(), 3u);
    // The third pattern comes from the last call, which has the same display name and so merges
    // here. Its own upper-cased form is "EN-US" again, so that call adds one pattern, not two.
    EXPECT_EQ(list[0].m_vsIDString, (Strings{"en-us", "en-US", "EN-US"}));
    EXPECT_EQ(list[1].m_vsIDString, (Strings{"de"}));
    // Everything after the first hyphen is upper-cased, not just the final part, so "hans" changes
    // together with "cn".
    EXPECT_EQ(list[2].m_vsIDString, (Strings{"zh-hans-cn", "zh-HANS-CN"}));
}

TEST(AgentSpecialDataTest, NameOrderIgnoresCaseAndKeepsEqualNamesInPlace) {
    CAgentList list;
    // The three spellings of "alexa" stay separate entries because merging compares names exactly.
    // They are added in mixed order so that the sort has to gather them without swapping them.
    for (const char* name : {"zeus", "Alexa", "BaiDu", "alexa", "Zeta", "ALEXA"}) fn_v_AddAgentSpecialData(list, name, "x", nullptr);
    // The comparison treats names that differ in case as equal, so the sort must be stable. With
    // std::sort the three "alexa" entries could come out in any order.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return fn_b_AgentNameLess(a, b); });
    Strings names;
    for (const auto& entry : list) names.push_back(entry.m_sName);
    // Without regard to case, "Zeta" sorts before "zeus" because 't' comes before 'u'. A
    // case-sensitive order would have put "ALEXA" ahead of "Alexa".
    EXPECT_EQ(names, (Strings{"Alexa", "alexa", "ALEXA", "BaiDu", "Zeta", "zeus"}));
}

TEST(SearchEngineDataTest, SpecificationsMergeByEngineAndHostKey) {
    // The helper draws ids from this shared generator, so the counter is set first to make the
    // expected ids independent of tests that ran earlier.
    fn_x_GetSysIDGenerator().mfn_v_SetCounter(40);
    CSearchEngineList list;
    // The last argument is the engine id, and 0 asks for one from the generator. The second
    // argument is the host key that selects the specification within the engine.
    fn_v_AddSearchEngineSpecification(list, "Example", "example", "q=", 0, "ie=", 0);
    fn_v_AddSearchEngineSpecification(list, "Example", "example", "query=", 65001, "ei=", 0);
    // A repeated phrase key and an empty code-page key add nothing, but the code page 936 still
    // replaces 65001.
    fn_v_AddSearchEngineSpecification(list, "Example", "example", "q=", 936, "", 0);
    fn_v_AddSearchEngineSpecification(list, "Example", "example.org", "s=", 949, "", 0);
    fn_v_AddSearchEngineSpecification(list, "Given", "given", "q=", 0, "", 7);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].m_iID, 40);  // drawn from the generator
    EXPECT_EQ(list[1].m_iID, 7);   // as given
    // Four calls name "Example", yet the counter moves by one, from 40 to 41: an id is drawn when
    // the engine is created, not when a specification is merged into it. The engine with the given
    // id 7 draws none.
    EXPECT_EQ(fn_x_GetSysIDGenerator().mfn_i_GetCounter(), 41);
    ASSERT_EQ(list[0].m_vSpecification.size(), 2u);
    const CSearchEngineSpecialData& merged = list[0].m_vSpecification[0];
    EXPECT_EQ(merged.m_vsPhraseHeader, (Strings{"q=", "query="}));
    EXPECT_EQ(merged.m_iDefCodePageID, 936);       // the latest code page
    EXPECT_EQ(merged.m_sCodePageHeader, "ie=");    // the first code-page key stays
    // A different host key under the same engine name makes a second specification instead of
    // merging into the first.
    EXPECT_EQ(list[0].m_vSpecification[1].m_sURLID, "example.org");
}

// ---- Save and load

CConfigNode* fn_p_Child(CConfigFileManager& manager, const char* name) {
    // The result points into the manager's tree, so the manager has to outlive every use of it.
    return manager.m_root.mfn_p_FindChildNode(name, nullptr);
}

TEST(RecognitionRecordSaveTest, NodesHoldTheKeysInOrderAndLoadBack) {
    CFileType fileType("Page Files", {"htm", "html"});
    fileType.m_iID = 3;
    CAgentSpecialData agent;
    agent.m_iID = 4;
    // The quotes here and the backslash in the second pattern below must be escaped on saving and
    // restored on loading, or the round trip fails.
    agent.m_sName = "Say \"hi\"";
    agent.m_sURL = "https://example.com/";
    agent.m_vsIDString = {"Mozilla/4.0 (compatible", "a\\b"};
    CSearchEngineData engine;
    engine.m_iID = 5;
    engine.m_sName = "Example";
    engine.m_vSpecification.resize(2);
    // The initializers follow the member order: host key, phrase keys, code page, code-page key.
    // The saved text uses another order, with the phrase keys last.
    engine.m_vSpecification[0] = {"example", {"q=", "p="}, 65001, "ie="};
    engine.m_vSpecification[1] = {"example.org", {"s="}, 0, ""};

    // The three records become children of one root. The root itself leaves no tag in the text,
    // and its children start at one tab.
    const std::string text = fn_s_SaveConfigText([&](CConfigNode& root) {
        fn_b_SaveChildNode(&root, "filetype", fileType);
        fn_b_SaveChildNode(&root, "spider", agent);
        fn_b_SaveChildNode(&root, "searchengine", engine);
    });
    // The text is compared byte for byte, so key order and spacing count. A quoted value is
    // followed by a space before the line end, a number is not, and a list is written as several
    // quoted strings on one line. The agent's URL doesn't appear.
    EXPECT_EQ(text,
              "\t<filetype>\r\n\t\tid=3\r\n\t\tname=\"Page Files\" \r\n\t\textension=\"htm\" \"html\" \r\n\t</filetype>\r\n"
              "\t<spider>\r\n\t\tid=4\r\n\t\tname=\"Say \\\"hi\\\"\" \r\n"
              "\t\tidstring=\"Mozilla/4.0 (compatible\" \"a\\\\b\" \r\n\t</spider>\r\n"
              "\t<searchengine>\r\n\t\tid=5\r\n\t\tname=\"Example\" \r\n"
              "\t\t<specification>\r\n\t\t\turlid=\"example\" \r\n\t\t\tdefcodepageid=65001\r\n"
              "\t\t\tcodepageheader=\"ie=\" \r\n\t\t\tphraseheader=\"q=\" \"p=\" \r\n\t\t</specification>\r\n"
              "\t\t<specification>\r\n\t\t\turlid=\"example.org\" \r\n\t\t\tdefcodepageid=0\r\n"
              "\t\t\tcodepageheader=\"\" \r\n\t\t\tphraseheader=\"s=\" \r\n\t\t</specification>\r\n"
              "\t</searchengine>\r\n");

    CConfigFileManager manager;
    ASSERT_TRUE(fn_b_ReadConfigText(text, manager));
    CFileType loadedType;
    CAgentSpecialData loadedAgent;
    // No key brings the URL back, so a value set beforehand shows that loading empties the field
    // instead of leaving old data in it.
    loadedAgent.m_sURL = "stale";
    CSearchEngineData loadedEngine;
    loadedEngine.m_vSpecification.resize(4);  // replaced, not appended to
    ASSERT_TRUE(loadedType.mfn_b_Load(fn_p_Child(manager, "filetype")));
    ASSERT_TRUE(loadedAgent.mfn_b_Load(fn_p_Child(manager, "spider")));
    ASSERT_TRUE(loadedEngine.mfn_b_Load(fn_p_Child(manager, "searchengine")));
    EXPECT_EQ(loadedType, fileType);
    agent.m_sURL.clear();  // never saved
    EXPECT_EQ(loadedAgent, agent);
    EXPECT_EQ(loadedEngine, engine);
}

TEST(RecognitionRecordLoadTest, IdIsOptionalOtherKeysAreRequired) {
    // Each case that must fail lacks exactly one required key: the engine name, "phraseheader",
    // "defcodepageid", "extension" and the agent name. The cases that load leave out the id.
    struct SCase {
        const char* pszText;
        bool bLoads;
    };
    // clang-format off
    const SCase cases[] = {
        {"<searchengine>\nname=\"NoSpecs\"\n</searchengine>\n",                                     true},
        {"<searchengine>\nid=9\n</searchengine>\n",                                                 false},
        {"<searchengine>\nname=\"E\"\n<specification>\nurlid=\"e\"\ndefcodepageid=0\n"
         "codepageheader=\"\"\n</specification>\n</searchengine>\n",                                false},
        {"<searchengine>\nname=\"E\"\n<specification>\nurlid=\"e\"\ncodepageheader=\"\"\n"
         "phraseheader=\"q=\" \n</specification>\n</searchengine>\n",                               false},
        {"<filetype>\nname=\"Page Files\"\nextension=\"htm\" \n</filetype>\n",                      true},
        {"<filetype>\nid=2\nname=\"Page Files\"\n</filetype>\n",                                    false},
        {"<os>\nname=\"Linux\"\nidstring=\"Linux\" \n</os>\n",                                      true},
        {"<os>\nid=2\nidstring=\"Linux\" \n</os>\n",                                                false},
    };
    // clang-format on
    CEventLogCapture log;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszText);
        CConfigFileManager manager;
        ASSERT_TRUE(fn_b_ReadConfigText(c.pszText, manager));
        // The bounds-checked at() throws if the text produced no node, which fails the test
        // instead of reading past the end.
        CConfigNode* node = manager.m_root.m_vpChildren.at(0);
        bool loaded = false;
        int32_t id = -1;
        // The tag name selects the record type to load. "os" has no branch of its own and falls to
        // the last one, since it uses the same type as the "spider" node above.
        if (node->mfn_s_GetName() == "searchengine") {
            CSearchEngineData record;
            // The id starts at 77 so that the 0 expected later can come only from the load itself,
            // not from a default value. The other branches do the same.
            record.m_iID = 77;
            loaded = record.mfn_b_Load(node);
            id = record.m_iID;
            if (loaded) {
                // The one engine case that loads has no specification node, so an engine without
                // specifications is valid and gives an empty list.
                EXPECT_TRUE(record.m_vSpecification.empty());
            }
        } else if (node->mfn_s_GetName() == "filetype") {
            CFileType record;
            record.m_iID = 77;
            loaded = record.mfn_b_Load(node);
            id = record.m_iID;
        } else {
            CAgentSpecialData record;
            record.m_iID = 77;
            loaded = record.mfn_b_Load(node);
            id = record.m_iID;
        }
        EXPECT_EQ(loaded, c.bLoads);
        if (loaded) {
            EXPECT_EQ(id, 0);  // a missing id reads as 0
        }
    }
    // The five failing cases log one message each. The three loads without an id add none, so a
    // missing id is accepted silently.
    EXPECT_EQ(log.mfn_i_Count("message: missing key"), 5u);
}

// ---- Top-level domains

TEST(TopLevelDomainDescriptionTest, DescriptionsOfDomainKeys) {
    // The last label is looked up first, ignoring case. For a country, the text before the last
    // dot may add a category: "co.uk" splits into "uk" and "co" and gives "United Kingdom -
    // Commercial". In "a.co.uk" that text is "a.co", which matches nothing, so the country stands
    // alone.
    const CTopLevelDomainDescription desc;
    EXPECT_EQ(desc.m_mapDesc.size(), 15u);
    // clang-format off
    const std::pair<const char*, const char*> cases[] = {
        {"com",       "Commercial"},
        {"COM",       "Commercial"},
        {"biz",       "Commercial"},
        {"govr",      "Government"},
        {"arpa",      "ARPANET"},
        {"de",        "Germany"},
        {"uk",        "United Kingdom"},
        {"co.uk",     "United Kingdom - Commercial"},
        {"go.jp",     "Japan - Government"},
        {"or.kr",     "Korea, Republic Of - Organization"},
        {"a.co.uk",   "United Kingdom"},      // "a.co" is not a label of the map
        {".uk",       "United Kingdom"},      // a leading dot leaves the label
        {"co.xx",     "Unknown"},             // no country: the label stays "xx"
        {"example.com","Commercial"},
        {"ap",        "Unknown"},             // Asia/Pacific is not in the code map
        {"xyz",       "Unknown"},
        {"",          "Unknown"},
    };
    // clang-format on
    for (const auto& [domain, expected] : cases) EXPECT_EQ(desc.mfn_s_GetToplevelDomainDesc(domain), expected) << domain;
}

TEST(TopLevelDomainDescriptionTest, EmptyMapGivesNothing) {
    CTopLevelDomainDescription desc;
    // With no labels the result is an empty string, not "Unknown", and that holds for "co.uk" too:
    // the country isn't reported on its own.
    desc.m_mapDesc.clear();
    EXPECT_EQ(desc.mfn_s_GetToplevelDomainDesc("com"), "");
    EXPECT_EQ(desc.mfn_s_GetToplevelDomainDesc("co.uk"), "");
}

}  // namespace
