// Copyright (c) Kurmo Rivex developers.
//
// The built-in search engines: one row per phrase key, merged into
// engines and specifications by fn_v_AddSearchEngineSpecification (rows of
// one engine and host key become one specification). Host keys match a
// whole word of the referrer's host; "alltheweb" is shared by two engines,
// and the later one in the sorted list owns it.
//
// Not thread-safe: new engines draw ids from the generator.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/BuiltinTables.h"

namespace {

// Named because two places need the same text: the Bing row in the table and the exported
// kBingHostKey. A change here reaches both, whereas a literal in the row could drift away from the
// key that other code compares with.
constexpr char kBingHost[] = "bing";
// Longer than the plain "google" key and used for an engine of its own. It has no row in
// kEngineHostRows, so fn_b_IsSearchHost accepts the hosts matched under it without looking at
// their labels.
constexpr char kImageSearchHost[] = "images.google";

// One phrase key of one engine on one host. An engine with several keys or hosts repeats its name
// and the other values: Google has five rows for the host key "google" and another for
// "216.239.5". All pointers refer to string literals, so rows can be passed around without thought
// for their lifetime.
struct SSearchEngineRow {
    // Rows belong to the same engine through this text, so it must be spelled alike in both
    // tables; "Qihoo" in kCurrentSearchEngineRows is meant to meet the "Qihoo" of
    // kSearchEngineRows and give it the further host "so.com".
    const char* pszName;
    // May be one label or several joined by dots, such as "yahoo" and "cn.yahoo". Where the key
    // also has a row in kEngineHostRows, the two texts must be equal.
    const char* pszHostKey;
    // The query parameter in front of the visitor's words, usually written with its "=". Case is
    // kept as given: the host key "msn" lists "MT=", while "spbasic.htm" lists "mt=".
    const char* pszPhraseKey;
    // A Windows code page number for the phrase, for example 65001 for UTF-8 or 936 for simplified
    // Chinese. Rows of one engine and host key carry the same value, because they end up in one
    // specification.
    int32_t iCodePage;
    // A query parameter in the same form as the phrase key, for example "ie=" for Google and "ei="
    // for Yahoo. It is passed on unchanged together with the code page.
    const char* pszCodePageKey;
};

// Room for the built-in engines and a few of the user's.
constexpr std::size_t kReservedEngines = 128;

// clang-format off
constexpr SSearchEngineRow kSearchEngineRows[] = {
    {"3721",                 "3721",               "name=",         936,    ""},
    {"3721",                 "3721",               "p=",            936,    ""},
    {"About",                "about.com",          "terms=",        0,      ""},
    {"Aladin",               "aladin",             "searchtext=",   0,      ""},
    {"All The Web",          "alltheweb",          "q=",            0,      ""},
    {"All The Web",          "alltheweb",          "query=",        0,      ""},
    {"AltaVista",            "altavista",          "q=",            65001,  ""},
    {"AltaVista",            "altavista",          "kw=",           65001,  ""},
    {"AltaVista",            "altavista",          "ss=",           65001,  ""},
    {"AltaVista",            "av.com",             "q=",            65001,  ""},
    {"AltaVista",            "raging",             "q=",            65001,  ""},
    {"AltaVista",            "uk.altavista",       "q=",            65001,  ""},
    {"AltaVista",            "de.altavista",       "q=",            65001,  ""},
    {"AOL",                  "aol",                "query=",        65001,  ""},
    {"AOL",                  "aol",                "search=",       65001,  ""},
    {"AOL",                  "aol",                "s=",            65001,  ""},
    {"Ask Jeeves",           "ask",                "ask=",          65001,  ""},
    {"Ask Jeeves",           "ask",                "q=",            65001,  ""},
    {"Ask Jeeves",           "ask",                "metaengine=",   65001,  ""},
    {"BaiDu",                "baidu",              "word=",         936,    "ie="},
    {"BaiDu",                "baidu",              "wd=",           936,    "ie="},
    {"BaiDu",                "baidu",              "kw=",           936,    "ie="},
    {"Bing",                 kBingHost,            "q=",            65001,  ""},
    {"China Search",         "chinasearch",        "word=",         0,      ""},
    {"CMPNet",               "cmpnet",             "querytext=",    0,      ""},
    {"CNET",                 "cnet",               "query=",        65001,  ""},
    {"CNET",                 "cnet",               "what=",         65001,  ""},
    {"CNET",                 "cnet",               "q=",            65001,  ""},
    {"Crawler",              "crawler.de",         "query=",        0,      ""},
    {"Cuil",                 "cuil",               "q=",            0,      ""},
    {"Cyworld",              "cyworld",            "query=",        949,    ""},
    {"Daum",                 "daum",               "q=",            949,    ""},
    {"Deja News",            "deja",               "qry=",          0,      ""},
    {"Dmoz",                 "dmoz",               "cat=",          65001,  ""},
    {"Dmoz",                 "dmoz",               "search=",       65001,  ""},
    {"Dogpile",              "dogpile",            "q=",            0,      ""},
    {"eBlast",               "eblast",             "searchwd=",     0,      ""},
    {"EuroSeek",             "euroseek",           "query=",        0,      ""},
    {"Excite",               "excite",             "search=",       0,      ""},
    {"Excite",               "excite",             "s=",            0,      ""},
    {"FastSearch",           "alltheweb",          "query=",        65001,  ""},
    {"FastSearch",           "alltheweb",          "q=",            65001,  ""},
    {"Froogle",              "froogle",            "q=",            65001,  ""},
    {"Gee-Wiz",              "geewiz",             "search=",       0,      ""},
    {"Google",               "google",             "q=",            65001,  "ie="},
    {"Google",               "google",             "as_q=",         65001,  "ie="},
    {"Google",               "google",             "query=",        65001,  "ie="},
    {"Google",               "google",             "p=",            65001,  "ie="},
    {"Google",               "google",             "as_epq",        65001,  "ie="},
    {"Google",               "216.239.5",          "q=",            65001,  "ie="},
    {"Google Image Search",  kImageSearchHost,     "q=",            65001,  "ie="},
    {"GoTo",                 "goto.com",           "keywords=",     0,      ""},
    {"HotBot",               "hotbot",             "query=",        65001,  ""},
    {"HotBot",               "hotbot",             "mt=",           65001,  ""},
    {"HotBot",               "hotbot",             "aw0=",          65001,  ""},
    {"iAsk",                 "iask",               "k=",            936,    ""},
    {"InfoSeek",             "infoseek",           "search=",       0,      ""},
    {"InfoSeek",             "infoseek",           "qt=",           0,      ""},
    {"Iwon",                 "iwon",               "searchfor=",    0,      ""},
    {"Iwon",                 "iwon",               "1b=",           0,      ""},
    {"Iwon",                 "iwon",               "2b=",           0,      ""},
    {"Live Search",          "live.com",           "q=",            65001,  ""},
    {"Look Smart",           "looksmart",          "key=",          0,      ""},
    {"Look Smart",           "looksmart",          "qt=",           0,      ""},
    {"Lycos",                "lycos",              "query=",        65001,  ""},
    {"Lycos",                "lycos",              "keword=",       65001,  ""},
    {"Magellan",             "magellan",           "query=",        0,      ""},
    {"Magellan",             "magellan",           "search=",       0,      ""},
    {"Mamma",                "mamma",              "query=",        0,      ""},
    {"MetaCrawler",          "metacrawler",        "q=",            0,      ""},
    {"MetaCrawler",          "metacrawler",        "general=",      0,      ""},
    {"MetaCrawler",          "go2net",             "general=",      0,      ""},
    {"MSN",                  "msn",                "q=",            65001,  ""},
    {"MSN",                  "msn",                "MT=",           65001,  ""},
    {"MSN",                  "msn",                "string=",       65001,  ""},
    {"MSN",                  "spbasic.htm",        "q=",            65001,  ""},
    {"MSN",                  "spbasic.htm",        "mt=",           65001,  ""},
    {"MSN",                  "spbasic.htm",        "qry=",          65001,  ""},
    {"MyStore",              "mystore",            "user_action=",  0,      ""},
    {"Naver",                "naver",              "query=",        949,    ""},
    {"NetEase",              "163.com",            "q=",            936,    ""},
    {"NetEase",              "163.com",            "key=",          936,    ""},
    {"Netscape",             "netscape",           "query=",        0,      ""},
    {"Netscape",             "netscape",           "search=",       0,      ""},
    {"Netscape",             "netcenter",          "query=",        0,      ""},
    {"NorthernLight",        "northernlight",      "qr=",           0,      ""},
    {"NorthernLight",        "northernlight",      "qt=",           0,      ""},
    {"NorthernLight",        "northernlight",      "qu=",           0,      ""},
    {"Overture",             "overture",           "Keywords=",     65001,  ""},
    {"Pathfinder",           "pathfinder",         "q=",            0,      ""},
    {"PKU Search",           "pku",                "word=",         0,      ""},
    {"PlanetSearch",         "planetsearch",       "text=",         0,      ""},
    {"Qihoo",                "qihoo",              "kw=",           936,    ""},
    {"Real Names",           "realnames",          "realname=",     0,      ""},
    {"REX Skyline",          "skyline",            "terms=",        0,      ""},
    {"SavvySearch",          "savvysearch",        "sortkey=",      0,      ""},
    {"SavvySearch",          "savvysearch",        "q=",            0,      ""},
    {"Scrub the Web",        "scrubtheweb",        "keyword=",      0,      ""},
    {"Searchhound",          "searchhound",        "quicktext=",    0,      ""},
    {"Searchopolis",         "searchopolis",       "request=",      0,      ""},
    {"Snap",                 "snap",               "keyword=",      0,      ""},
    {"Snap",                 "snap",               "kw=",           0,      ""},
    {"Snap",                 "snap",               "ak0=",          0,      ""},
    {"SuperShareware",       "supershareware",     "s=",            0,      ""},
    {"Teoma",                "teoma",              "q=",            65001,  ""},
    {"Thunderstone",         "thunderstone",       "q=",            0,      ""},
    {"Thunderstone",         "thunderstone",       "arg=",          0,      ""},
    {"Thunderstone",         "thunderstone",       "query=",        0,      ""},
    {"TuCowsSearch",         "tucows",             "word=",         0,      ""},
    {"Virgilio",             "virgilio",           "qs=",           0,      ""},
    {"WebCrawler",           "webcrawler",         "text=",         0,      ""},
    {"WebCrawler",           "webcrawler",         "searchtext=",   0,      ""},
    {"WebCrawler",           "webcrawler",         "search=",       0,      ""},
    {"Webtrends Net",        "webtrends",          "tugroup=",      0,      ""},
    {"Yahoo",                "yahoo",              "p=",            0,      "ei="},
    {"Yahoo",                "yahoo",              "va=",           0,      "ei="},
    {"Yahoo",                "cn.yahoo",           "keyword=",      936,    ""},
    {"sina.com.cn",          "sina",               "word=",         936,    ""},
    {"sina.com.cn",          "sina",               "keywords=",     936,    ""},
    {"sina.com.cn",          "sina",               "query=",        936,    ""},
    {"sina.com.cn",          "sina",               "_searchkey=",   936,    ""},
    {"sina.com.cn",          "sina.cn",            "key=",          936,    ""},
    {"sina.com.cn",          "sina.cn",            "k=",            936,    ""},
    {"Sogou",                "sogou",              "query=",        936,    "ie="},
    {"soso.com",             "soso",               "w=",            936,    ""},
    {"sohu.com",             "sohu",               "query=",        936,    ""},
    {"sohu.com",             "sohu",               "word=",         936,    ""},
    {"tom.com",              "tom.com",            "word=",         936,    ""},
    {"tom.com",              "tom.com",            "query=",        936,    ""},
    {"DuckDuckGo",           "duckduckgo",         "q=",            65001,  ""},
    {"search.ch",            "search.ch",          "q=",            0,      ""},
    {"voila.fr",             "voila",              "kw=",           0,      ""},
    {"voila.fr",             "voila",              "rdata=",        0,      ""},
    {"web.de",               "web.de",             "su=",           0,      ""},
    {"web.de",               "web.de",             "q=",            0,      ""},
};

// Engines of today's web, merged into older files' lists too.
constexpr SSearchEngineRow kCurrentSearchEngineRows[] = {
    {"Brave Search",         "search.brave",       "q=",            65001,  ""},
    {"Ecosia",               "ecosia",             "q=",            65001,  ""},
    {"Qwant",                "qwant",              "q=",            65001,  ""},
    {"Seznam",               "seznam",             "q=",            65001,  ""},
    {"Startpage",            "startpage",          "query=",        65001,  ""},
    {"Startpage",            "startpage",          "q=",            65001,  ""},
    {"Yandex",               "yandex",             "text=",         65001,  ""},
    {"Yandex",               "ya.ru",              "text=",         65001,  ""},
    {"Qihoo",                "so.com",             "q=",            65001,  ""},
    {"Sogou",                "sogou",              "query=",        936,    "ie="},
    {"Sogou",                "sogou",              "keyword=",      936,    "ie="},
    {"DuckDuckGo",           "duckduckgo",         "q=",            65001,  ""},
};

// Engines once named by their domain, and their names today.
struct SEngineRename {
    // Compared with the engine's whole name, case included, so an engine the user called "My
    // sogou.com" keeps its name.
    const char* pszOld;
    // Must be the name used in the engine tables. With another spelling, a renamed engine would
    // not meet its built-in rows by name, and the list would end up with two entries for one
    // service.
    const char* pszNew;
};
constexpr SEngineRename kEngineRenames[] = {
    {"duckduckgo.com",       "DuckDuckGo"},
    {"sogou.com",            "Sogou"},
};

// Hosts under an engine's host key that are other services of its maker
// (mail, documents, maps ...): referring sites, not searches. A row either
// lists such labels, or, with bSearchOnly, the labels of the only hosts
// that search. A label counts anywhere before the host key
// ("de.finance.yahoo.com").
struct SEngineHostRow {
    // Compared as a whole with the part of the host that matched, so it has to repeat the engine's
    // key exactly: "live.com", not "live".
    const char* pszHostKey;
    bool bSearchOnly;
    // Single host labels in lower case, without dots, because the host is cut at its dots before
    // the comparison, which respects case.
    const char* pszLabels;  // blank-separated
};
// Each host key may appear once, since fn_b_IsSearchHost decides by the first row that fits. A
// label list that runs over several literals is joined by the compiler without a separator, so
// each piece but the last must end in a blank; otherwise "developers" and "docs" would become the
// one word "developersdocs" and neither would be found.
constexpr SEngineHostRow kEngineHostRows[] = {
    {"google",     false, "accounts ads adwords analytics calendar chat classroom cloud console contacts developers "
                          "docs drive earth groups hangouts keep mail maps meet myaccount news photos play plus "
                          "sites support translate"},
    {"yahoo",      false, "answers finance groups login mail messenger news sports weather"},
    {"yandex",     false, "afisha direct disk mail maps market metrika music news passport translate webmaster zen"},
    {"naver",      false, "blog cafe comic dict kin mail map news"},
    {"daum",       false, "blog cafe dic mail map news"},
    {"baidu",      false, "baike fanyi map pan tieba wenku zhidao"},
    {"live.com",   false, "account login mail onedrive outlook people profile signup skydrive"},
    {"msn",        true,  "search"},
    {"aol",        false, "login mail my"},
    {"163.com",    false, "mail"},
    {"sina",       false, "mail"},
    {"sohu",       false, "mail"},
};

// App referrers ("android-app://<package>") that are an engine's search;
// any other app is a referring site.
constexpr std::string_view kSearchApps[] = {
    "com.google.android.googlequicksearchbox",
    "com.google.android.apps.searchlite",
    "com.microsoft.bing",
    "ru.yandex.searchplugin",
    "com.baidu.searchbox",
};
// clang-format on

bool fn_b_HasLabel(std::string_view labels, std::string_view label) {
    // Compares word by word instead of searching for the text, so that "map" is not found inside
    // "maps". For the list "login mail my" and the label "mail", the first round compares "login"
    // and cuts it off, and the second finds "mail". An empty list gives false at once, and an
    // empty label matches nothing as long as the words are separated by single blanks.
    while (!labels.empty()) {
        const size_t blank = labels.find(' ');
        if (labels.substr(0, blank) == label) return true;
        // The last word has no blank after it. Without this exit, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would not end.
        if (blank == std::string_view::npos) break;
        labels.remove_prefix(blank + 1);
    }
    return false;
}

// Takes a span so that both tables, which differ in length, go through the same code. Rows are
// handed over in table order; which of them start a new engine and which extend one is decided in
// fn_v_AddSearchEngineSpecification.
void fn_v_AddSearchEngineRows(CSearchEngineList& list, std::span<const SSearchEngineRow> rows) {
    for (const SSearchEngineRow& row : rows) {
        fn_v_AddSearchEngineSpecification(list, row.pszName, row.pszHostKey, row.pszPhraseKey, row.iCodePage,
                                          row.pszCodePageKey, 0);
    }
}

}  // namespace

// The same characters the table row uses, under a name for other code. A const object at namespace
// scope is visible to other source files only if an extern declaration comes before its
// definition, so the declaration has to stay in an included header.
const char* const kBingHostKey = kBingHost;
const char* const kImageSearchHostKey = kImageSearchHost;

// Builds the default list from both tables and sorts it at the end. Unlike
// fn_v_InitDefaultFileTypes it does not clear the list first, so engines already in it stay and
// take part in the merging and the sorting.
void fn_v_InitDefaultSearchEngines(CSearchEngineList& list) {
    list.reserve(kReservedEngines);
    fn_v_AddSearchEngineRows(list, kSearchEngineRows);
    // Some rows occur in both tables, for example "Sogou" with "query=", because the second table
    // must also be complete enough to update an older list alone. Here such rows meet the engines
    // just added.
    fn_v_AddCurrentSearchEngines(list);
    // Has to follow both additions, or the engines of the second table would stay at the end,
    // "Brave Search" behind "web.de". The order is more than display, since it settles which
    // engine owns a shared host key. The stable sort keeps engines that compare equal in the order
    // they were added. Elements move, so iterators or indexes taken earlier no longer point at the
    // same engine.
    std::stable_sort(list.begin(), list.end(),
                     [](const CSearchEngineData& a, const CSearchEngineData& b) { return fn_b_AgentNameLess(a, b); });
}

// Used both for the defaults and for updating an older list, and it leaves the list unsorted. On
// an older list fn_v_RenameSearchEngines should run first: these rows bring in "Sogou" and
// "DuckDuckGo", and once those names exist, the old entries are no longer renamed.
void fn_v_AddCurrentSearchEngines(CSearchEngineList& list) { fn_v_AddSearchEngineRows(list, kCurrentSearchEngineRows); }

// Changes names in place and leaves the order alone, so a list that must be sorted by name needs
// sorting afterwards. A second run finds no old names that it could still change and does nothing.
void fn_v_RenameSearchEngines(CSearchEngineList& list) {
    for (const SEngineRename& rename : kEngineRenames) {
        // Finds the first engine with exactly this name, or end() if there is none. It captures
        // the list by reference and is used for the old and the new name alike.
        auto named = [&list](const char* name) {
            return std::find_if(list.begin(), list.end(), [name](const CSearchEngineData& e) { return e.m_sName == name; });
        };
        const auto old = named(rename.pszOld);
        // The new name must still be free, so that no two engines end up with the same name. A
        // list with only "sogou.com" gets "Sogou"; a list that has both keeps both as they are.
        // The second search does not alter the list, so the iterator old is still valid for the
        // assignment.
        if (old != list.end() && named(rename.pszNew) == list.end()) old->m_sName = rename.pszNew;
    }
}

bool fn_b_IsSearchHost(std::string_view site, size_t keyStart, size_t keyEnd) {
    constexpr std::string_view kSeparator = "://";
    const size_t sep = site.find(kSeparator);
    // A site given without a scheme starts with its host, so the labels are then counted from the
    // first character.
    size_t hostStart = 0;
    // The separator counts only if it lies before the key. Were it found behind the key, hostStart
    // would be greater than keyStart, and the unsigned difference used for the labels below would
    // wrap to a huge length.
    if (sep != std::string_view::npos && keyStart >= sep + kSeparator.size()) {
        hostStart = sep + kSeparator.size();
        const std::string_view scheme = site.substr(0, sep);
        if (scheme == "android-app" || scheme == "ios-app") {
            // Everything after the separator is compared with the package names as a whole, so
            // site must end with the package; a slash or path behind it would make the comparison
            // fail.
            const std::string_view app = site.substr(hostStart);
            return std::find(std::begin(kSearchApps), std::end(kSearchApps), app) != std::end(kSearchApps);
        }
    }
    // The matched text itself selects the row. A longer key such as "cn.yahoo" is not equal to
    // "yahoo" and so does not come under that row's labels.
    const std::string_view key = site.substr(keyStart, keyEnd - keyStart);
    for (const SEngineHostRow& row : kEngineHostRows) {
        if (key != row.pszHostKey) continue;
        bool listed = false;
        // Only the part of the host before the key, including its last dot: "de.finance." in the
        // example above, and nothing for a bare "yahoo.com". What follows the key has no
        // influence.
        std::string_view labels = site.substr(hostStart, keyStart - hostStart);
        // Goes through the labels from the left and stops at the first listed one, so its position
        // does not matter. With no labels the loop is skipped and listed stays false.
        while (!labels.empty() && !listed) {
            const size_t dot = labels.find('.');
            listed = fn_b_HasLabel(row.pszLabels, labels.substr(0, dot));
            // Removes the label and its dot. Text without a further dot is removed completely,
            // because npos + 1 would be 0 and the loop would go round on the same label.
            labels.remove_prefix(dot == std::string_view::npos ? labels.size() : dot + 1);
        }
        return row.bSearchOnly ? listed : !listed;
    }
    // An engine without a row has no known side services, so each host that matched its key counts
    // as a search.
    return true;
}
