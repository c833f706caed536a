// Copyright (c) Kurmo Rivex developers.
//
// The rows a day's agent maps get from the agent strings of today's traffic:
// desktop and mobile browsers, apps, HTTP libraries, crawlers, scanners,
// link previewers and feed readers, also as W3C logs write them. Crawlers count on the spiders' page only.
#include <gtest/gtest.h>

#include <string>

#include "config/BuiltinTables.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "statdb/ExDayStatData.h"

namespace {

// Builds the recognition data from the built-in lists and one day that uses it. A test puts an
// agent string into the day's userAgents, has the maps generated and reads the result back with
// mfn_s_Row.
class UserAgentRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager comes from a global function and is not a member of the fixture, so the
        // lists filled below are shared with other code in the process that asks for it, and they
        // stay filled after the test.
        CLogDataManager& root = *fn_p_GetLogDataManager();
        // One list for each kind of agent data, picked by the AGENT_ constants. The five that are
        // filled here match the five result columns of SAgentCase.
        CAgentList* lists = root.m_xOption.m_vAgentList;
        fn_v_InitDefaultOSList(lists[AGENT_OS]);
        fn_v_InitDefaultSpiders(lists[AGENT_SPIDER]);
        fn_v_InitDefaultBrowsers(lists[AGENT_BROWSER]);
        fn_v_InitDefaultMobileDevices(lists[AGENT_MOBILEDEVICE]);
        fn_v_InitDefaultLanguages(lists[AGENT_LANGUAGE]);
        // Has to follow the five fills: the search tree is built from the option object that holds
        // the lists, so rows added to a list afterwards would not be in the tree.
        root.m_xKeywordTable.mfn_v_BuildAgentSearchTree(root.m_xOption);
        // The day is set up last, when lists and tree are ready, with a project and a profile that
        // are left as their constructors made them. The expected rows therefore depend on the
        // built-in lists and not on settings of a project.
        m_day.mfn_v_Init(m_project, m_profile);
    }

    // The one key of map, "-" when it is empty, "several" otherwise.
    static std::string mfn_s_Row(const CWebBaseStatMap& map) {
        // The same "-" stands in the case table for a map that must stay empty, so one string
        // comparison covers both a missing row and a wrong one.
        if (map.GetCount() == 0) return "-";
        // No case expects this word, so an agent that is counted under two names in one map fails
        // its check instead of passing on whichever row comes first.
        if (map.GetCount() > 1) return "several";
        // The count is exactly 1 from here on, so the start position is valid and a single step
        // reaches the entry; there is no need to loop until the position runs out.
        POSITION pos = map.GetStartPosition();
        const CWebBaseStatMap::CAssoc* node = nullptr;
        map.GetNextAssoc(pos, node);
        // Copied into a string of its own, because the key is a view of data held by the map, and
        // the map changes with the next agent.
        return std::string(node->key.mfn_s_View());
    }

    // Declared before m_day, which is initialised with this object and the profile. Members are
    // destroyed in reverse order, so both are still there when the day is torn down.
    CProjectData m_project;
    CProfileData m_profile;
    CExDayStatData m_day;
};

// One agent string and the single row it must give in each of five maps, with "-" for none. The
// crawler cases have "-" in the first four result columns: once a string is known as a crawler,
// the system, browser, device and language it also names are not counted.
struct SAgentCase {
    // Taken as a log would hold it, blanks or "+" included. The web view on SM-A546B appears in
    // both spellings and must give the same rows, so a "+" has to work as a separator, while the
    // "+" before a crawler's address does no harm.
    const char* pszAgent;
    // How much of the version survives depends on the system. "Windows NT 6.3" becomes "Windows
    // 8.1" and "CPU iPhone OS 17_1" becomes "iOS 17", but Android 10 and Android 14 share one row.
    // A Linux distribution without a row of its own, such as Fedora here, falls back to "Linux".
    const char* pszOS;
    const char* pszBrowser;
    // A model code is translated through the device list, with or without a "Build/" part after
    // it: SM-S918B becomes "Samsung Galaxy S23 Ultra". A code that gives no row, such as HMA-L29
    // or the bare K, leaves the map empty and does not show up as a raw code.
    const char* pszDevice;
    // Read from the platform part, the first parentheses, whatever the case of the code: "en-US"
    // and "zh-cn" there give a row. The "en_US" that the app agents carry further back gives none.
    const char* pszLanguage;
    // The name of the crawler's row, or the whole agent string when no row fits: "ExampleBOT/1.0"
    // is still taken for a crawler, with "BOT" in capitals, and is listed under its own text.
    // Closer names go first: "Googlebot-Image/1.0" has a row of its own, while
    // "Googlebot-Mobile/2.1" falls under the general one.
    const char* pszSpider;
};

// clang-format off
const SAgentCase kAgentCases[] = {
    // Desktop browsers.
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
     "Windows 10/11", "Chrome 120.x", "-", "-", "-"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91",
     "Windows 10/11", "Microsoft Edge 120.x", "-", "-", "-"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/70.0.3538.102 Safari/537.36 Edge/18.19582",
     "Windows 10/11", "Microsoft Edge 18.x", "-", "-", "-"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
     "Windows 10/11", "Firefox 121.x", "-", "-", "-"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 OPR/106.0.0.0",
     "Windows 10/11", "Opera 106.x", "-", "-", "-"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/118.0.0.0 YaBrowser/23.11.0.0 Safari/537.36",
     "Windows 10/11", "Yandex Browser 23.x", "-", "-", "-"},
    {"Mozilla/5.0 (Windows NT 6.3; Trident/7.0; rv:11.0) like Gecko",
     "Windows 8.1", "Internet Explorer 11.x", "-", "-", "-"},
    {"Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko",
     "Windows 7", "Internet Explorer 11.x", "-", "-", "-"},
    {"Mozilla/5.0 (Windows NT 6.2; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/49.0.2623.112 Safari/537.36",
     "Windows 8", "Chrome 49.x", "-", "-", "-"},
    {"Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9.2) Gecko/20100115 Firefox/3.6",
     "Windows XP", "Firefox 3.x", "-", "English (United States)", "-"},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 Safari/605.1.15",
     "Mac OS", "Safari 17.x", "-", "-", "-"},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
     "Mac OS", "Chrome 120.x", "-", "-", "-"},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14.2; rv:121.0) Gecko/20100101 Firefox/121.0",
     "Mac OS", "Firefox 121.x", "-", "-", "-"},
    {"Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
     "Linux Ubuntu", "Firefox 121.x", "-", "-", "-"},
    {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
     "Linux", "Chrome 120.x", "-", "-", "-"},
    {"Mozilla/5.0 (X11; Fedora; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0",
     "Linux", "Firefox 120.x", "-", "-", "-"},
    {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
     "Chrome OS", "Chrome 120.x", "-", "-", "-"},
    // iPhone and iPad: browsers and apps.
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Mobile/15E148 Safari/604.1",
     "iOS 17", "Safari 17.x", "iPhone", "-", "-"},
    {"Mozilla/5.0 (iPad; CPU OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Mobile/15E148 Safari/604.1",
     "iOS 17", "Safari 17.x", "iPad", "-", "-"},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 18_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.2 Mobile/15E148 Safari/604.1",
     "iOS 18", "Safari 18.x", "iPhone", "-", "-"},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 26_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 Mobile/15E148 Safari/604.1",
     "iOS 26", "Safari 26.x", "iPhone", "-", "-"},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 15_8 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/15.6.6 Mobile/15E148 Safari/604.1",
     "iOS 15", "Safari 15.x", "iPhone", "-", "-"},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/120.0.6099.119 Mobile/15E148 Safari/604.1",
     "iOS 17", "Chrome 120.x", "iPhone", "-", "-"},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 16_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) FxiOS/121.0 Mobile/15E148 Safari/605.1.15",
     "iOS 16", "Firefox 121.x", "iPhone", "-", "-"},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) EdgiOS/120.2210.126 Mobile/15E148 Safari/605.1.15",
     "iOS 17", "Microsoft Edge 120.x", "iPhone", "-", "-"},
    // The app's own language code lies outside the platform part.
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 [FBAN/FBIOS;FBAV/443.0.0.33.115;FBDV/iPhone14,5;FBMD/iPhone;FBSN/iOS;FBSV/17.1.2;FBLC/en_US;FBOP/5]",
     "iOS 17", "Facebook app", "iPhone", "-", "-"},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 Instagram 309.0.0.40.113 (iPhone14,5; iOS 17_1; en_US; en; scale=3.00; 1170x2532; 537288532)",
     "iOS 17", "Instagram app", "iPhone", "-", "-"},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148",
     "iOS 17", "iOS app web view", "iPhone", "-", "-"},
    {"MyNewsApp/5.2 CFNetwork/1474 Darwin/23.0.0",
     "-", "Apple app (CFNetwork)", "-", "-", "-"},
    // Android: browsers, web views and apps.
    {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36",
     "Google Android", "Chrome 120.x", "-", "-", "-"},
    {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.144 Mobile Safari/537.36",
     "Google Android", "Chrome 120.x", "Google Pixel 8", "-", "-"},
    {"Mozilla/5.0 (Linux; Android 14; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/23.0 Chrome/115.0.0.0 Mobile Safari/537.36",
     "Google Android", "Samsung Internet 23.x", "Samsung Galaxy S23 Ultra", "-", "-"},
    {"Mozilla/5.0 (Linux; Android 13; SM-A546B Build/TP1A.220624.014; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/120.0.6099.144 Mobile Safari/537.36",
     "Google Android", "Android WebView 120.x", "Samsung Galaxy A54", "-", "-"},
    // W3C logs write blanks as "+".
    {"Mozilla/5.0+(Linux;+Android+13;+SM-A546B+Build/TP1A.220624.014;+wv)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Version/4.0+Chrome/120.0.6099.144+Mobile+Safari/537.36",
     "Google Android", "Android WebView 120.x", "Samsung Galaxy A54", "-", "-"},
    {"Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64;+rv:121.0)+Gecko/20100101+Firefox/121.0",
     "Windows 10/11", "Firefox 121.x", "-", "-", "-"},
    {"Mozilla/5.0 (Linux; Android 10; HMA-L29) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/99.0.4844.88 HuaweiBrowser/14.0.5.302 Mobile Safari/537.36",
     "Google Android", "Huawei Browser 14.x", "-", "-", "-"},
    {"Mozilla/5.0 (Linux; U; Android 11; en-US; RMX2185 Build/QP1A.190711.020) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/78.0.3904.108 UCBrowser/13.4.0.1306 Mobile Safari/537.36",
     "Google Android", "UC Browser 13.x", "-", "English (United States)", "-"},
    {"Mozilla/5.0 (Linux; U; Android 12; zh-cn; 2201123C Build/SKQ1.211006.001) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/100.0.4896.127 Mobile Safari/537.36 XiaoMi/MiuiBrowser/17.1.80219",
     "Google Android", "MIUI Browser 17.x", "-", "Chinese (China)", "-"},
    {"Mozilla/5.0 (Android 14; Mobile; rv:121.0) Gecko/121.0 Firefox/121.0",
     "Google Android", "Firefox 121.x", "-", "-", "-"},
    {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36 EdgA/120.0.2210.115",
     "Google Android", "Microsoft Edge 120.x", "-", "-", "-"},
    {"Mozilla/5.0 (Linux; Android 13; Pixel 7 Build/TQ3A.230901.001; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/120.0.6099.43 Mobile Safari/537.36 [FB_IAB/FB4A;FBAV/444.0.0.0.110;]",
     "Google Android", "Facebook app", "Google Pixel 7", "-", "-"},
    {"Dalvik/2.1.0 (Linux; U; Android 13; Pixel 7 Build/TQ3A.230901.001)",
     "Google Android", "Android app (Dalvik)", "Google Pixel 7", "-", "-"},
    {"okhttp/4.12.0", "-", "Android app (OkHttp)", "-", "-", "-"},
    // Tools.
    {"curl/8.5.0",             "-", "curl",                "-", "-", "-"},
    {"python-requests/2.31.0", "-", "Python requests",     "-", "-", "-"},
    {"Go-http-client/2.0",     "-", "Go HTTP client",      "-", "-", "-"},
    {"Wget/1.21.4",            "-", "GNU file downloader", "-", "-", "-"},
    // Crawlers, also those dressed as a phone or a desktop browser.
    {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
     "-", "-", "-", "-", "Google Spider"},
    {"Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.71 Mobile Safari/537.36 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
     "-", "-", "-", "-", "Google Spider"},
    {"SAMSUNG-SGH-E250/1.0 Profile/MIDP-2.0 Configuration/CLDC-1.1 UP.Browser/6.2.3.3.c.1.101 (GUI) MMP/2.0 (compatible; Googlebot-Mobile/2.1; +http://www.google.com/bot.html)",
     "-", "-", "-", "-", "Google Spider"},
    {"Googlebot-Image/1.0", "-", "-", "-", "-", "Google image crawler"},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm) Chrome/116.0.1938.76 Safari/537.36",
     "-", "-", "-", "-", "Bing Spider"},
    {"Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", "-", "-", "-", "-", "Yandex Spider"},
    {"DuckDuckBot/1.1; (+http://duckduckgo.com/duckduckbot.html)", "-", "-", "-", "-", "DuckDuckGo Spider"},
    {"Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)", "-", "-", "-", "-", "AhrefsBot Spider"},
    {"Mozilla/5.0 (compatible; SemrushBot/7~bl; +http://www.semrush.com/bot.html)", "-", "-", "-", "-", "SemrushBot Spider"},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; +https://openai.com/gptbot)",
     "-", "-", "-", "-", "GPTBot Spider"},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; +claudebot@anthropic.com)",
     "-", "-", "-", "-", "ClaudeBot Spider"},
    {"Mozilla/5.0 (Linux; Android 7.0;) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36 (compatible; PetalBot;+https://webmaster.petalsearch.com/site/petalbot)",
     "-", "-", "-", "-", "PetalBot Spider"},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/13.1.1 Safari/605.1.15 (Applebot/0.1; +http://www.apple.com/go/applebot)",
     "-", "-", "-", "-", "Applebot Spider"},
    {"Twitterbot/1.0", "-", "-", "-", "-", "Twitterbot"},
    {"facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)", "-", "-", "-", "-", "Facebook external hit"},
    {"http.rb/5.1.1 (Mastodon/4.2.1; +https://mastodon.social/) Bot", "-", "-", "-", "-", "Mastodon link preview"},
    // Feed readers and previewers without "bot" in their names.
    {"UniversalFeedParser/5.2.1 +https://code.google.com/p/feedparser/", "-", "-", "-", "-", "Universal Feed Parser"},
    {"Tiny Tiny RSS/22.08-1bd5ade (https://tt-rss.org/)", "-", "-", "-", "-", "Tiny Tiny RSS Feed Fetcher"},
    {"FeedBurner/1.0 (http://www.FeedBurner.com)", "-", "-", "-", "-", "FeedBurner Feed Fetcher"},
    {"Feedbin feed-id:1373711 - 2 subscribers", "-", "-", "-", "-", "Feedbin Feed Fetcher"},
    {"Feedly/1.0 (+http://www.feedly.com/fetcher.html; 16 subscribers; like FeedFetcher-Google)",
     "-", "-", "-", "-", "Feedly Feed Fetcher"},
    {"Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/534+ (KHTML, like Gecko) BingPreview/1.0b",
     "-", "-", "-", "-", "Bing Preview"},
    {"Mozilla/5.0 (en-us) AppleWebKit/534.14 (KHTML, like Gecko; Google Web Preview) Chrome/9.0.597 Safari/534.14",
     "-", "-", "-", "-", "Google Web Preview"},
    {"Mozilla/5.0 (compatible; Ezooms/1.0; help@moz.com)", "-", "-", "-", "-", "Ezooms Spider"},
    {"Mozilla/5.0 (compatible; SiteExplorer/1.1b; +http://siteexplorer.info/Backlink-Checker-Spider/)",
     "-", "-", "-", "-", "SiteExplorer Spider"},
    // Scanners, validators and monitors are robots too.
    {"Mozilla/5.0 zgrab/0.x", "-", "-", "-", "-", "zgrab scanner"},
    {"Mozilla/5.0 (compatible; CensysInspect/1.1; +https://about.censys.io/)", "-", "-", "-", "-", "Censys scanner"},
    {"Expanse, a Palo Alto Networks company, searches across the global IPv4 space multiple times per day to identify customers' presences on the Internet.",
     "-", "-", "-", "-", "Expanse scanner"},
    {"masscan/1.3 (https://github.com/robertdavidgraham/masscan)", "-", "-", "-", "-", "masscan scanner"},
    {"Mozilla/5.0 (compatible; Let's Encrypt validation server; +https://www.letsencrypt.org)",
     "-", "-", "-", "-", "Let's Encrypt validator"},
    {"Mozilla/5.0+(compatible;+UptimeRobot/2.0;+http://www.uptimerobot.com/)", "-", "-", "-", "-", "UptimeRobot monitor"},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; PerplexityBot/1.0; +https://perplexity.ai/perplexitybot)",
     "-", "-", "-", "-", "PerplexityBot Spider"},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; OAI-SearchBot/1.0; +https://openai.com/searchbot",
     "-", "-", "-", "-", "OAI-SearchBot Spider"},
    {"Mozilla/5.0 (compatible; coccocbot-web/1.0; +http://help.coccoc.com/searchengine)", "-", "-", "-", "-", "Coc Coc Spider"},
    {"Mozilla/5.0 (compatible; DuckDuckGo-Favicons-Bot/1.0; +http://duckduckgo.com)", "-", "-", "-", "-", "DuckDuckGo Favicons Bot"},
    {"LightspeedSystemsCrawler Mozilla/5.0 (Windows; U; Windows NT 6.1; en-US) AppleWebKit/534.26+ (KHTML, like Gecko) Version/5.0 Safari/534.26+",
     "-", "-", "-", "-", "Lightspeed Systems crawler"},
    // A crawler no row names keeps its agent string.
    {"ExampleBOT/1.0", "-", "-", "-", "-", "ExampleBOT/1.0"},
};
// clang-format on

TEST_F(UserAgentRowsTest, TodaysAgentsGiveTheirRows) {
    for (const SAgentCase& c : kAgentCases) {
        // The agent string is the only thing that tells the cases apart in a failure report, since
        // the checks below look the same for each of them.
        SCOPED_TRACE(c.pszAgent);
        // One day object serves all cases. An agent left from the case before would be counted
        // again and turn its maps into "several" wherever the two rows differ.
        m_day.userAgents.RemoveAll();
        // Indexing by the string creates the entry, and the single hit makes this agent the whole
        // traffic of the day, so whatever the maps hold afterwards comes from it.
        m_day.userAgents[std::string_view(c.pszAgent)].counters[SORTFIELD_HITS] = 1;
        // Just userAgents was emptied, so this call has to start the five result maps afresh;
        // otherwise the rows of the case before would still be in them and the checks would read
        // "several".
        m_day.mfn_v_GenerateAgentsMap();
        // These are EXPECT checks, so a wrong system does not hide a wrong browser or device of
        // the same agent, and the remaining agents are still tried.
        EXPECT_EQ(mfn_s_Row(m_day.platforms), c.pszOS);
        EXPECT_EQ(mfn_s_Row(m_day.browsers), c.pszBrowser);
        EXPECT_EQ(mfn_s_Row(m_day.mobileDevices), c.pszDevice);
        EXPECT_EQ(mfn_s_Row(m_day.browserLanguages), c.pszLanguage);
        // For the browsers, apps and tools this checks the opposite direction: the map must be
        // empty, so an ordinary visitor taken for a crawler is noticed here.
        EXPECT_EQ(mfn_s_Row(m_day.spiders), c.pszSpider);
    }
}

}  // namespace
