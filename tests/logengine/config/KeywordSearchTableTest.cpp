// Copyright (c) Kurmo Rivex developers.
#include "config/KeywordSearchTable.h"

#include <gtest/gtest.h>

#include <string>

#include "config/WebLogOption.h"

namespace {

// The global options with the built-in tables, and a table built from them.
class KeywordSearchTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_xTable.mfn_b_Refresh(m_xOption)); }

    // Per agent list: the recognised name, or "-" for none.
    std::string mfn_s_Parse(std::string_view agent, int32_t list) {
        m_xTable.mfn_v_ParseUserAgent(agent, m_xInfo);
        return m_xInfo.mfn_b_Has(list) ? std::string(m_xInfo.mfn_s_Get(list)) : "-";
    }

    // "engine name / host key", or "-" when no engine is found.
    std::string mfn_s_Engine(std::string_view host) {
        int32_t engine = 7, spec = -1;
        EXPECT_EQ(m_xTable.mfn_i_GetSearchEngineIndex(host, engine, spec), engine);
        if (engine < 0) return "-";
        const CSearchEngineData& data = m_xOption.m_vSearchEngine.at(engine);
        return data.m_sName + " / " + data.m_vSpecification.at(spec).m_sURLID;
    }

    CWebLogOption m_xOption;
    CKeywordSearchTable m_xTable;
    CUserAgentInfo m_xInfo;
};

TEST_F(KeywordSearchTableTest, RecognisesUserAgentsWithTheBuiltinLists) {
    struct Case {
        const char* pszAgent;
        const char* pszOS;
        const char* pszSpider;
        const char* pszBrowser;
        const char* pszMobile;
        const char* pszLanguage;
    };
    // clang-format off
    const Case kCases[] = {
        // Operating system and language from the lists, browser from the "MSIE" fallback.
        {"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; en-US)",
         "Windows XP", "-", "Internet Explorer 8.x", "-", "English (United States)"},
        // The longer of two operating-system keywords wins.
        {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98; Win 9x 4.90)",
         "Windows ME", "-", "Internet Explorer 5.x", "-", "-"},
        // The scan goes on after a match: "fr" inside the "Linux*Ubuntu" match is not seen.
        {"Mozilla/5.0 (X11; U; Linux i686; fr; rv:1.9) Gecko/2008 Ubuntu/8.04 Firefox/3.0.1",
         "Linux Ubuntu", "-", "Firefox 3.x", "-", "-"},
        {"Mozilla/5.0 (X11; U; Linux i686; fr; rv:1.9) Gecko/2008 Firefox/3.0.1",
         "Linux", "-", "Firefox 3.x", "-", "French (France)"},
        {"Mozilla/5.0 (Windows NT 6.1) AppleWebKit/535.1 (KHTML, like Gecko) Chrome/14.0.835 Safari/535.1",
         "Windows 7", "-", "Chrome 14.x", "-", "-"},
        {"Mozilla/5.0 (iPhone; U; CPU iPhone OS 4_3 like Mac OS X; en-us) AppleWebKit/533.17 Version/5.0.2 Mobile/8J2",
         "iOS 4", "-", "Safari 5.x", "iPhone", "English (United States)"},
        // "AppleWebKit" without "Version/": the whole string is the browser.
        {"Mozilla/5.0 (SymbianOS/9.2; Series60/3.1 NokiaE65/1.0) AppleWebKit/413",
         "-", "-", "Mozilla/5.0 (SymbianOS/9.2; Series60/3.1 NokiaE65/1.0) AppleWebKit/413", "Nokia E65", "-"},
        // A spider from the list: no browser fallback.
        {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
         "-", "Google Spider", "-", "-", "-"},
        {"Opera/9.80 (Windows NT 6.0; U; de) Presto/2.2.15 Version/10.10",
         "Windows Vista", "-", "Opera", "-", "German (Germany)"},
        // Two browsers: the later one in the string.
        {"Konqueror/3.5 (Opera 9; Linux)",       "Linux", "-", "Opera",     "-", "-"},
        {"Opera/9 (Konqueror/3.5; Linux)",       "Linux", "-", "Konqueror", "-", "-"},
        // A keyword directly followed by a letter is no match; a language code must stand alone.
        {"Opera/9 (Linuxy; en-US1; xen-US)",     "-",     "-", "Opera",     "-", "-"},
        {"Opera/9 (Linux; en-USa)",              "Linux", "-", "Opera",     "-", "-"},
        // Fallbacks.
        {"ExampleBOT/1.0",                       "-", "ExampleBOT/1.0", "-", "-", "-"},
        {"Mozilla/5.0 (Windows; example-crawler)", "-", "Mozilla/5.0 (Windows; example-crawler)", "-", "-", "-"},
        {"libwww-perl/6.72",                     "-", "-", "libwww-perl/6.72", "-", "-"},
        // A language code counts only in the platform part, never in product names or URLs.
        {"Opera/9 [de] (Linux; en-US) Tool/1.0 (fr)", "Linux", "-", "Opera", "-", "English (United States)"},
        {"Opera/9 (Linux) Feed/1.0 (+http://x.example/ or mail)", "Linux", "-", "Opera", "-", "-"},
        {"Mozilla",                              "-", "-", "Mozilla",     "-", "-"},
        {"",                                     "-", "-", "",            "-", "-"},
        {"Mozilla/4.0 (compatible; Win32)",      "Windows Win32s", "-", "Mozilla/4.0 (compatible; Win32)", "-", "-"},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszAgent);
        const std::string_view agent = c.pszAgent;
        EXPECT_EQ(mfn_s_Parse(agent, AGENT_OS), c.pszOS);
        EXPECT_EQ(mfn_s_Parse(agent, AGENT_SPIDER), c.pszSpider);
        EXPECT_EQ(mfn_s_Parse(agent, AGENT_BROWSER), c.pszBrowser);
        EXPECT_EQ(mfn_s_Parse(agent, AGENT_MOBILEDEVICE), c.pszMobile);
        EXPECT_EQ(mfn_s_Parse(agent, AGENT_LANGUAGE), c.pszLanguage);
        EXPECT_FALSE(m_xInfo.mfn_b_Has(AGENT_SERVERATTACK));
    }
}

// Browser and crawler names at the table's level; the day maps' rows of
// today's agents are in UserAgentRowsTest.
TEST_F(KeywordSearchTableTest, RecognisesCurrentBrowsersAndCrawlers) {
    struct Case {
        const char* pszAgent;
        const char* pszSpider;
        const char* pszBrowser;
    };
    // clang-format off
    const Case kCases[] = {
        {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.0.0 Mobile Safari/537.36 Edg/119.0.0.0",
         "-", "Microsoft Edge 119.x"},
        {"Mozilla/5.0 (Windows NT 6.1; Trident/7.0; SLCC2; .NET CLR 2.0.50727; rv:11.0) like Gecko",
         "-", "Internet Explorer 11.x"},
        // Older "MSIE" strings that name Trident as well keep their version.
        {"Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.1; Trident/6.0)",
         "-", "Internet Explorer 10.x"},
        // The browsers around them keep their names.
        {"Opera/9.80 (Windows NT 6.1; WOW64) Presto/2.12.388 Version/12.18",
         "-", "Opera"},
        // Crawlers by their names, also those that look like a browser.
        {"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
         "Bing Spider", "-"},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszAgent);
        EXPECT_EQ(mfn_s_Parse(c.pszAgent, AGENT_SPIDER), c.pszSpider);
        EXPECT_EQ(mfn_s_Parse(c.pszAgent, AGENT_BROWSER), c.pszBrowser);
    }
}

// The text is a view into a longer buffer whose next characters are digits:
// a version read past the end of the view would pick them up.
TEST_F(KeywordSearchTableTest, KeywordAtTheEndOfTheTextGivesAnEmptyVersion) {
    struct Case {
        const char* pszBuffer;
        size_t uViewLength;
        const char* pszBrowser;
    };
    // clang-format off
    const Case kCases[] = {
        {"Mozilla/5.0 Firefox/3",              19, "Firefox .x"},
        {"Mozilla/5.0 Firefox/3",              20, "Firefox .x"},
        {"Mozilla/5.0 Firefox/3",              21, "Firefox 3.x"},
        {"Mozilla/4.0 (compatible) MSIE 7",    29, "Internet Explorer .x"},
        {"Mozilla/4.0 (compatible) MSIE 7",    30, "Internet Explorer .x"},
        {"Mozilla/4.0 (compatible) MSIE 7",    31, "Internet Explorer 7.x"},
        {"Mozilla/5.0 Chrome/14",              19, "Chrome .x"},
        {"Mozilla/5.0 AppleWebKit Version/5",  32, "Safari .x"},
        {"Mozilla/5.0 AppleWebKit Version/5",  33, "Safari 5.x"},
        {"Mozilla/5.0 Firefox\0/3",            22, "Firefox .x"},  // a NUL ends the text
    };
    // clang-format on
    for (const Case& c : kCases) {
        const std::string_view agent(c.pszBuffer, c.uViewLength);
        SCOPED_TRACE(std::string(agent));
        EXPECT_EQ(mfn_s_Parse(agent, AGENT_BROWSER), c.pszBrowser);
    }

    // A composed name belongs to the result: a copy outlives the original.
    CUserAgentInfo copy;
    {
        CUserAgentInfo info;
        m_xTable.mfn_v_ParseUserAgent("Mozilla/5.0 Firefox/" + std::string(120, '9'), info);
        copy = info;
    }
    EXPECT_EQ(copy.mfn_s_Get(AGENT_BROWSER), "Firefox " + std::string(99, '9') + ".x");
}

TEST_F(KeywordSearchTableTest, FindsSearchEnginesByHostKeyAsAWord) {
    struct Case {
        const char* pszHost;
        const char* pszEngine;
    };
    // clang-format off
    const Case kCases[] = {
        {"www.google.com",       "Google / google"},
        {"216.239.51.104",       "Google / 216.239.5"},
        {"images.google.com",    "Google Image Search / images.google"},
        {"www.bing.com",         "Bing / bing"},
        {"search.yahoo.com",     "Yahoo / yahoo"},
        {"cn.yahoo.com",         "Yahoo / cn.yahoo"},
        {"www.baidu.com",        "BaiDu / baidu"},
        {"de.altavista.com",     "AltaVista / de.altavista"},
        // "All The Web" and "FastSearch" share the key: the later engine owns it.
        {"www.alltheweb.com",    "FastSearch / alltheweb"},
        // Word starts: after ".", "-", an upper-case letter or the start; not after a-z or "_".
        {"my-google.example",    "Google / google"},
        {"MYgoogle.example",     "Google / google"},
        {"google",               "Google / google"},
        {"notgoogle.example",    "-"},
        {"my_google.example",    "-"},
        {"www.google_x.example", "-"},
        {"www.googles.example",  "-"},
        {"www.example.com",      "-"},
        {"",                     "-"},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszHost);
        EXPECT_EQ(mfn_s_Engine(c.pszHost), c.pszEngine);
    }
}

TEST_F(KeywordSearchTableTest, LaterListAndLaterEngineOwnASharedKeyword) {
    CLogOption option;
    option.m_vAgentList[AGENT_OS].push_back({});
    option.m_vAgentList[AGENT_OS].back().m_sName = "Example OS";
    option.m_vAgentList[AGENT_OS].back().m_vsIDString = {"Shared", "*", ""};
    option.m_vAgentList[AGENT_MOBILEDEVICE] = option.m_vAgentList[AGENT_OS];
    option.m_vAgentList[AGENT_MOBILEDEVICE].back().m_sName = "Example Phone";
    option.m_vSearchEngine.resize(3);
    for (int i = 0; i < 3; ++i) option.m_vSearchEngine[i].m_sName = "Engine " + std::to_string(i);
    option.m_vSearchEngine[0].m_vSpecification.resize(1);
    option.m_vSearchEngine[0].m_vSpecification[0].m_sURLID = "shared";
    option.m_vSearchEngine[2].m_vSpecification.resize(3);
    option.m_vSearchEngine[2].m_vSpecification[1].m_sURLID = "shared";
    option.m_vSearchEngine[2].m_vSpecification[2].m_sURLID = "other";

    CKeywordSearchTable table;
    table.mfn_b_Refresh(option);
    CUserAgentInfo info;
    table.mfn_v_ParseUserAgent("Shared/1.0", info);
    EXPECT_FALSE(info.mfn_b_Has(AGENT_OS));
    EXPECT_EQ(info.mfn_s_Get(AGENT_MOBILEDEVICE), "Example Phone");

    int32_t engine = -1, spec = -1;
    EXPECT_EQ(table.mfn_i_GetSearchEngineIndex("www.shared.example", engine, spec), 2);
    EXPECT_EQ(spec, 1);
    EXPECT_EQ(table.mfn_i_GetSearchEngineIndex("www.other.example", engine, spec), 2);
    EXPECT_EQ(spec, 2);
}

TEST_F(KeywordSearchTableTest, RefreshPicksUpEditedListsAndKeepsUnchangedTables) {
    EXPECT_FALSE(m_xTable.mfn_b_Refresh(m_xOption));
    EXPECT_EQ(mfn_s_Parse("ExampleFetcher/2.0 (Linux)", AGENT_SPIDER), "-");

    fn_v_AddAgentSpecialData(m_xOption.m_vAgentList[AGENT_SPIDER], "Example Spider", "ExampleFetcher", nullptr);
    EXPECT_TRUE(m_xTable.mfn_b_Refresh(m_xOption));
    EXPECT_EQ(mfn_s_Parse("ExampleFetcher/2.0 (Linux)", AGENT_SPIDER), "Example Spider");
    EXPECT_EQ(m_xInfo.mfn_s_Get(AGENT_OS), "Linux");

    // A changed engine order moves the indexes.
    std::swap(m_xOption.m_vSearchEngine.front(), m_xOption.m_vSearchEngine.back());
    EXPECT_TRUE(m_xTable.mfn_b_Refresh(m_xOption));
    EXPECT_EQ(mfn_s_Engine("www.google.com"), "Google / google");
    EXPECT_EQ(mfn_s_Engine("www.3721.com"), m_xOption.m_vSearchEngine.back().m_sName + " / " +
                                                 m_xOption.m_vSearchEngine.back().m_vSpecification[0].m_sURLID);

    m_xTable.mfn_v_Clear();
    EXPECT_FALSE(m_xTable.mfn_b_IsAgentTableBuilt());
    EXPECT_EQ(mfn_s_Engine("www.google.com"), "-");
    EXPECT_TRUE(m_xTable.mfn_b_Refresh(m_xOption));
    EXPECT_TRUE(m_xTable.mfn_b_IsAgentTableBuilt());
}

}  // namespace
