// Copyright (c) Kurmo Rivex developers.
//
// The agent rows of today's web: Windows 8 to 11, iOS by version, Chrome OS
// and Ubuntu's Firefox among the operating systems; apps and HTTP libraries
// among the browsers (browsers that name themselves by a version token are
// recognised by the agent lookup's guess); current crawlers, link
// previewers and feed readers among the spiders; current phones among the
// mobile devices; scanners and monitors of a later version. The builders add them after their own rows, and the
// options load merges them into older files' lists.
//
// Not thread-safe.
#include "config/BuiltinAgentRows.h"
#include "config/BuiltinTables.h"

namespace {

// clang-format off
constexpr SAgentRow kCurrentOSRows[] = {
    {"Windows 8",     "Windows NT 6.2"},
    {"Windows 8.1",   "Windows NT 6.3"},
    // Windows 11 sends the same token as Windows 10.
    {"Windows 10/11", "Windows NT 10.0"},
    {"Chrome OS",     "CrOS"},
    // Firefox on Ubuntu: "X11; Ubuntu; Linux x86_64".
    {"Linux Ubuntu",  "Ubuntu; Linux"},
    // iPhones say "CPU iPhone OS 17_1", iPads "CPU OS 17_1". A longer
    // version wins over "iPhone OS 2" of iOS 2 ("iPhone OS 26_0").
    {"iOS 5",  "iPhone OS 5"},  {"iOS 5",  "CPU OS 5"},
    {"iOS 6",  "iPhone OS 6"},  {"iOS 6",  "CPU OS 6"},
    {"iOS 7",  "iPhone OS 7"},  {"iOS 7",  "CPU OS 7"},
    {"iOS 8",  "iPhone OS 8"},  {"iOS 8",  "CPU OS 8"},
    {"iOS 9",  "iPhone OS 9"},  {"iOS 9",  "CPU OS 9"},
    {"iOS 10", "iPhone OS 10"}, {"iOS 10", "CPU OS 10"},
    {"iOS 11", "iPhone OS 11"}, {"iOS 11", "CPU OS 11"},
    {"iOS 12", "iPhone OS 12"}, {"iOS 12", "CPU OS 12"},
    {"iOS 13", "iPhone OS 13"}, {"iOS 13", "CPU OS 13"},
    {"iOS 14", "iPhone OS 14"}, {"iOS 14", "CPU OS 14"},
    {"iOS 15", "iPhone OS 15"}, {"iOS 15", "CPU OS 15"},
    {"iOS 16", "iPhone OS 16"}, {"iOS 16", "CPU OS 16"},
    {"iOS 17", "iPhone OS 17"}, {"iOS 17", "CPU OS 17"},
    {"iOS 18", "iPhone OS 18"}, {"iOS 18", "CPU OS 18"},
    {"iOS 26", "iPhone OS 26"}, {"iOS 26", "CPU OS 26"},
};

// Agents that carry no browser token of their own.
constexpr SAgentRow kCurrentBrowserRows[] = {
    {"Facebook app",             "FBAN",            "http://www.facebook.com/"},
    {"Facebook app",             "FB_IAB",          "http://www.facebook.com/"},
    {"Instagram app",            "Instagram",       "http://www.instagram.com/"},
    {"Android app (Dalvik)",     "Dalvik",          "http://developer.android.com/"},
    {"Android app (OkHttp)",     "okhttp",          "http://square.github.io/okhttp/"},
    {"Apple app (CFNetwork)",    "CFNetwork",       "http://developer.apple.com/"},
    {"curl",                     "curl",            "http://curl.se/"},
    {"Python requests",          "python-requests", "http://requests.readthedocs.io/"},
    {"Go HTTP client",           "Go-http-client",  "http://pkg.go.dev/net/http"},
    {"Java HTTP client",         "Java",            "http://openjdk.org/"},
    {"Apache HttpClient",        "Apache-HttpClient", "http://hc.apache.org/"},
};

// A row gives the display name, the text looked for in the agent string and a home page. The
// second value has to be spelled as the agent sends it, blanks and punctuation included, as in
// "Tiny Tiny RSS" or "inoreader.com", while the first is free text for reports. Rows added here
// reach a list only through fn_v_AddCurrentAgentRows; a list that is brought up to date by
// fn_v_AddLaterAgentRows alone does not get them, so the choice between this table and
// kLaterSpiderRows matters.
constexpr SAgentRow kCurrentSpiderRows[] = {
    {"AhrefsBot Spider",            "AhrefsBot",             "http://ahrefs.com/robot/"},
    {"Amazonbot Spider",            "Amazonbot",             "http://developer.amazon.com/amazonbot"},
    {"Applebot Spider",             "Applebot",              "http://www.apple.com/go/applebot"},
    {"Bing Preview",                "BingPreview",           "http://www.bing.com/webmaster/help/which-crawlers-does-bing-use-8c184ec0"},
    {"BLEXBot Spider",              "BLEXBot",               "http://webmeup-crawler.com/"},
    {"Bytespider Spider",           "Bytespider",            "http://www.bytedance.com/"},
    {"ClaudeBot Spider",            "ClaudeBot",             "http://www.anthropic.com/"},
    {"Common Crawl Spider",         "CCBot",                 "http://commoncrawl.org/faq"},
    {"DataForSeoBot Spider",        "DataForSeoBot",         "http://dataforseo.com/dataforseo-bot"},
    {"Discord link preview",        "Discordbot",            "http://discord.com/"},
    {"DotBot Spider",               "DotBot",                "http://moz.com/help/moz-procedures/crawlers/dotbot"},
    {"DuckDuckGo Spider",           "DuckDuckBot",           "http://duckduckgo.com/duckduckbot"},
    {"Ezooms Spider",               "Ezooms",                "http://moz.com/"},
    {"FeedBurner Feed Fetcher",     "FeedBurner",            "http://www.feedburner.com/"},
    {"Feedbin Feed Fetcher",        "Feedbin",               "http://feedbin.com/"},
    {"Feedly Feed Fetcher",         "Feedly",                "http://www.feedly.com/fetcher.html"},
    {"FreshRSS Feed Fetcher",       "FreshRSS",              "http://freshrss.org/"},
    {"Google Inspection Tool",      "Google-InspectionTool", "http://developers.google.com/search/docs/crawling-indexing/google-common-crawlers"},
    {"Google Spider",               "Googlebot-Mobile",      "http://www.google.com/bot.html"},
    {"Google Web Preview",          "Google Web Preview",    "http://www.google.com/"},
    {"GPTBot Spider",               "GPTBot",                "http://openai.com/gptbot"},
    {"Inoreader Feed Fetcher",      "inoreader.com",         "http://www.inoreader.com/"},
    {"LinkedIn link preview",       "LinkedInBot",           "http://www.linkedin.com/"},
    {"Mastodon link preview",       "Mastodon",              "http://joinmastodon.org/"},
    {"Meta crawler",                "meta-externalagent",    "http://developers.facebook.com/docs/sharing/webmasters/web-crawlers"},
    {"Miniflux Feed Fetcher",       "Miniflux",              "http://miniflux.app/"},
    {"NetNewsWire Feed Fetcher",    "NetNewsWire",           "http://netnewswire.com/"},
    {"NewsBlur Feed Fetcher",       "NewsBlur",              "http://www.newsblur.com/"},
    {"PetalBot Spider",             "PetalBot",              "http://webmaster.petalsearch.com/site/petalbot"},
    {"SemrushBot Spider",           "SemrushBot",            "http://www.semrush.com/bot.html"},
    {"SiteExplorer Spider",         "SiteExplorer",          "http://siteexplorer.info/"},
    {"Slack link preview",          "Slackbot",              "http://api.slack.com/robots"},
    {"Telegram link preview",       "TelegramBot",           "http://telegram.org/"},
    {"Tiny Tiny RSS Feed Fetcher",  "Tiny Tiny RSS",         "http://tt-rss.org/"},
    {"Twitterbot",                  "Twitterbot",            "http://developer.x.com/"},
    {"Universal Feed Parser",       "UniversalFeedParser",   "http://feedparser.readthedocs.io/"},
    {"WhatsApp link preview",       "WhatsApp",              "http://www.whatsapp.com/"},
};

// Rows of a later version: port scanners, certificate validators, uptime
// monitors and crawlers that count as robots rather than visitors.
constexpr SAgentRow kLaterSpiderRows[] = {
    {"Censys scanner",              "CensysInspect",         "http://about.censys.io/"},
    {"Coc Coc Spider",              "coccocbot",             "http://help.coccoc.com/searchengine"},
    {"DuckDuckGo Favicons Bot",     "DuckDuckGo-Favicons-Bot", "http://duckduckgo.com/"},
    {"Expanse scanner",             "Expanse, a Palo Alto Networks company", "http://www.paloaltonetworks.com/"},
    {"Let's Encrypt validator",     "Let's Encrypt validation server", "http://letsencrypt.org/"},
    {"Lightspeed Systems crawler",  "LightspeedSystemsCrawler", "http://www.lightspeedsystems.com/"},
    {"masscan scanner",             "masscan",               "http://github.com/robertdavidgraham/masscan"},
    {"OAI-SearchBot Spider",        "OAI-SearchBot",         "http://openai.com/searchbot"},
    {"PerplexityBot Spider",        "PerplexityBot",         "http://perplexity.ai/perplexitybot"},
    {"UptimeRobot monitor",         "UptimeRobot",           "http://uptimerobot.com/"},
    {"zgrab scanner",               "zgrab",                 "http://github.com/zmap/zgrab2"},
};

// Phones are recognised by the model text in the agent string, so one phone may need several rows:
// "SM-S911B" and "SM-S911U" are both reported as "Samsung Galaxy S23" because they carry the same
// name. "Pixel 7" is also the beginning of "Pixel 7 Pro", so an agent of the Pro contains both
// tokens, and the right name depends on the longer token winning, as with the iOS rows.
constexpr SAgentRow kCurrentMobileDeviceRows[] = {
    {"Google Pixel 7",           "Pixel 7"},
    {"Google Pixel 7 Pro",       "Pixel 7 Pro"},
    {"Google Pixel 8",           "Pixel 8"},
    {"Google Pixel 8 Pro",       "Pixel 8 Pro"},
    {"Google Pixel 9",           "Pixel 9"},
    {"Samsung Galaxy A54",       "SM-A546B"},
    {"Samsung Galaxy S23",       "SM-S911B"},
    {"Samsung Galaxy S23",       "SM-S911U"},
    {"Samsung Galaxy S23 Ultra", "SM-S918B"},
    {"Samsung Galaxy S23 Ultra", "SM-S918U"},
    {"Samsung Galaxy S24",       "SM-S921B"},
    {"Samsung Galaxy S24",       "SM-S921U"},
    {"Samsung Galaxy S24 Ultra", "SM-S928B"},
    {"Samsung Galaxy S24 Ultra", "SM-S928U"},
};
// clang-format on

}  // namespace

// Picks the table by agentList and hands it to fn_v_AddAgentRows, then adds the later rows as
// well, so one call brings a list fully up to date. The list is not cleared here; rows it already
// holds are left to fn_v_AddAgentRows. Nothing checks that list is of the kind agentList names:
// passing AGENT_OS with the spider list would put operating systems among the spiders.
void fn_v_AddCurrentAgentRows(int32_t agentList, CAgentList& list) {
    switch (agentList) {
        // The iOS versions need two rows each because neither token covers both devices: "CPU
        // iPhone OS 17_1" contains "iPhone OS 17" but not "CPU OS 17", and "CPU OS 17_1" the
        // reverse. The shared name brings both under "iOS 17".
        case AGENT_OS: fn_v_AddAgentRows(list, kCurrentOSRows); break;
        // This is the first of two batches for spiders. The break leaves only the switch, so
        // control still reaches the call below it that adds kLaterSpiderRows.
        case AGENT_SPIDER: fn_v_AddAgentRows(list, kCurrentSpiderRows); break;
        // Tokens of this table can occur together: an agent that reads "Apache-HttpClient (Java)"
        // contains both "Java" and "Apache-HttpClient". A short token added here competes with the
        // longer ones in the same way.
        case AGENT_BROWSER: fn_v_AddAgentRows(list, kCurrentBrowserRows); break;
        case AGENT_MOBILEDEVICE: fn_v_AddAgentRows(list, kCurrentMobileDeviceRows); break;
        // A list kind without a table here is left as it is and no error is raised, so a caller
        // may pass any kind without checking first.
        default: break;
    }
    // Stands outside the switch so that it runs for whatever kind was passed; the called function
    // decides whether it has rows for it. Calling it from here keeps the later rows in one place,
    // and a full build cannot forget them.
    fn_v_AddLaterAgentRows(agentList, list);
}

// A separate entry for lists that already hold the current rows and lack only the later ones.
// Since fn_v_AddCurrentAgentRows ends with this call, a caller needs one or the other: using both
// on the same spider list hands over kLaterSpiderRows twice.
void fn_v_AddLaterAgentRows(int32_t agentList, CAgentList& list) {
    // Only spiders have later rows. Another kind would need its own table and its own test here,
    // and would then also be covered by fn_v_AddCurrentAgentRows without a change there.
    if (agentList == AGENT_SPIDER) fn_v_AddAgentRows(list, kLaterSpiderRows);
}
