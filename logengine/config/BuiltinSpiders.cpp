// Copyright (c) Kurmo Rivex developers.
//
// The built-in spiders (agent list 1): search-engine crawlers, link
// checkers and site monitors, then the feed fetchers and later crawlers.
// Patterns that are host names match the contact address many crawlers put
// into their agent string.
//
// Not thread-safe.
#include "config/BuiltinAgentRows.h"
#include "config/BuiltinTables.h"

namespace {

// clang-format off
constexpr SAgentRow kSpiderRows[] = {
    {"Abacho.de Spider",                            "AbachoBOT",                "http://www.abacho.de/"},
    {"Acoon.de Spider",                             "Acoon",                    "http://www.acoon.de/"},
    {"Alexa crawler",                               "alexa.com",                "http://www.alexa.com/"},
    {"Alexa Spider",                                "ia_archiver",              "http://www.alexa.com/"},
    {"Altavista Spider",                            "AltaVista",                "http://www.altavista.com/"},
    {"Altavista Spider",                            "Scooter",                  "http://www.altavista.com/"},
    {"Altavista Spider",                            "Scooter ",                 "http://www.altavista.com/"},
    {"Altavista Spider",                            "Mercator",                 "http://www.altavista.com/"},
    {"AOL Sureseeker search plugin",                "sureseeker.com",           nullptr},
    {"Aport Spider",                                "Aport",                    "http://www.aport.ru/"},
    {"Archive.org Spider",                          "archive.org_bot",          "http://www.archive.org/details/archive.org_bot"},
    {"Ask Jeeves Spider",                           "Ask Jeeves",               "http://www.ask.com/"},
    {"ASPSeek search engine software Spider",       "ASPSeek",                  "http://www.aspseek.org/"},
    {"BaiDu Spider",                                "BaiDuSpider",              "http://www.baidu.com/search/spider.html"},
    {"BaiDu Spider",                                "Baiduspider",              "http://www.baidu.com/search/spider.html"},
    {"Bigfoot Spider",                              "bigfoot.com",              "http://www.bigfoot.com/"},
    {"CazoodleBot Spider",                          "CazoodleBot",              "http://www.cazoodle.com/"},
    {"Charlotte",                                   "Charlotte",                nullptr},
    {"Cogent user Spider",                          "flunky",                   nullptr},
    {"Daum.net Spider",                             "Daumoa",                   "http://www.daum.net/"},
    {"Diggit! Spider",                              "Digger",                   nullptr},
    {"Direct Hit Robot",                            "EZResult",                 "http://www.directhit.com/"},
    {"DMOZ Open Directory link crawler",            "loopimprovements",         "http://www.dmoz.org/"},
    {"DMOZ Open Directory link crawler",            "Robozilla",                "http://www.dmoz.org/"},
    {"DoCoMo Spider",                               "DoCoMo",                   "http://www.nttdocomo.co.jp/"},
    {"Dream Train Internet search Spider",          "Internet Ninja",           nullptr},
    {"EroCrawler adult search Spider",              "EroCrawler",               nullptr},
    {"Euroseek spider",                             "euroseek.com",             "http://www.euroseek.com/"},
    {"Exalead.com Spider",                          "Exabot",                   "http://www.exalead.com/"},
    {"Excite Spider",                               "ArchitextSpider",          "http://www.excite.com/"},
    {"Fast/Alltheweb crawler",                      "FAST-WebCrawler",          "http://www.alltheweb.com/"},
    {"Fast/Alltheweb crawler",                      "FastCrawler",              "http://www.alltheweb.com/"},
    {"Findsame / Digital-Integrity Spider",         "DIIbot",                   "http://www.findsame.com/"},
    {"Fireball Spider",                             "KIT-Fireball",             "http://www.fireball.de/"},
    {"Galaxy Spider",                               "galaxy.com",               "http://www.galaxy.com/"},
    {"GeoHasher web crawler",                       "GeoHasher",                nullptr},
    {"Gigabot Spider",                              "Gigabot",                  "http://www.gigablast.com/spider.html"},
    {"Goo.ne.jp Spider",                            "ichiro",                   "http://help.goo.ne.jp/door/crawler.html"},
    {"Google image crawler",                        "Googlebot-Image",          "http://www.google.com/bot.html"},
    {"Google Spider",                               "Googlebot/",               "http://www.google.com/bot.html"},
    {"Google WAP Spider",                           "WAPToolkit/1.2 googlebot", "http://www.google.com/bot.html"},
    {"Gseek Spider",                                "LEIA",                     nullptr},
    {"HomePageSearch Spider",                       "HomePageSearch",           nullptr},
    {"icerocket web crawler",                       "icerocket",                "http://www.icerocket.com/"},
    {"Indonesia Interactive Web-portal Spider",     "Indonesia Interactive",    nullptr},
    {"Infoseek Spider",                             "InfoSeek",                 "http://www.infoseek.com/"},
    {"Infoseek Spider",                             "Ultraseek",                "http://www.infoseek.com/"},
    {"Inktomi ( Hotbot, Snap etc.) Spider",         "BSDSeek",                  "http://www.inktomi.com/"},
    {"Inktomi ( Hotbot, Snap etc.) Spider",         "Inktomi",                  "http://www.inktomi.com/"},
    {"Inktomi ( Hotbot, Snap etc.) Spider",         "inktomi",                  "http://www.inktomi.com/"},
    {"Inria Spider",                                "inria.fr",                 "http://www.inria.fr/"},
    {"Inria Spider",                                "inrialpes.fr",             "http://www.inria.fr/"},
    {"Internetseer Web site monitoring Spider",     "InternetSeer",             "http://www.internetseer.com/"},
    {"Internetseer Web site monitoring Spider",     "InternetSeer.com",         "http://www.internetseer.com/"},
    {"Internetseer Web site monitoring Spider",     "internetseer",             "http://www.internetseer.com/"},
    {"Kenjin Spider",                               "Kenjin",                   nullptr},
    {"Korea Telecom Search Spider",                 "NABOT",                    "http://www.kt.co.kr/"},
    {"Korea Telecom Search Spider",                 "nabot",                    "http://www.kt.co.kr/"},
    {"Korea Telecom Search Spider",                 "kt.co.kr",                 "http://www.kt.co.kr/"},
    {"Lexibot (exMataHari) search software Spider", "LexiBot",                  "http://www.lexibot.com/"},
    {"Lexibot (exMataHari) search software Spider", "Mata Hari",                "http://www.lexibot.com/"},
    {"Links2Go Spider",                             "Links2Go",                 "http://www.links2go.com/"},
    {"Lycos spider",                                "Lycos",                    "http://www.lycos.com/"},
    {"Mail.ru Spider",                              "Mail.RU_Bot",              "http://go.mail.ru/help/robots"},
    {"Majestic12.co.uk Spider",                     "MJ12bot",                  "http://www.majestic12.co.uk/bot.php"},
    {"Media Find crawler",                          "MediaCrawler",             nullptr},
    {"Media Search Spider",                         "MediaSearch",              nullptr},
    {"MSIECrawler",                                 "MSIECrawler",              nullptr},
    {"MSN Spider",                                  "msnbot",                   "http://search.msn.com/msnbot.htm"},
    {"Naver.com Spider",                            "Yeti",                     "http://help.naver.com/robots/"},
    {"NEC Spider",                                  "NEC",                      nullptr},
    {"Northernlight Spider",                        "Gulliver",                 "http://www.northernlight.com/"},
    {"NTT Directory Spider",                        "nttdirectory",             nullptr},
    {"Openfind bot",                                "Openfind",                 "http://www.openfind.com/"},
    {"OpenPortal4U Spider",                         "DigOut4U",                 nullptr},
    {"OpenText crawler",                            "OpenTextSiteCrawler",      "http://www.opentext.com/"},
    {"PSbot Spider",                                "psbot",                    "http://www.picsearch.com/bot.html"},
    {"Rambler.ru Spider",                           "StackRambler",             "http://www.rambler.ru/"},
    {"SBIder",                                      "SBIder",                   "http://www.sitesell.com/sbider.html"},
    {"ScoutJet web crawler",                        "ScoutJet",                 "http://www.scoutjet.com/"},
    {"Search4free Spider",                          "lwp-trivial",              nullptr},
    {"Seed Search Spider",                          "GAIS Robot",               nullptr},
    {"Seznam.cz Spider",                            "SeznamBot",                "http://www.seznam.cz/"},
    {"Sogou Spider",                                "Sogou",                    "http://www.sogou.com/docs/help/webmasters.htm"},
    {"Sogou Spider",                                "sogou",                    "http://www.sogou.com/docs/help/webmasters.htm"},
    {"Soso spider",                                 "Sosospider",               "http://help.soso.com/webspider.htm"},
    {"Speedy Spider",                               "Speedy",                   "http://www.entireweb.com/about/search_tech/speedy_spider/"},
    {"Supersnooper Spider",                         "SuperSnooper",             nullptr},
    {"Voila.fr Spider",                             "VoilaBot",                 "http://www.voila.fr/"},
    {"W3C HTML-Code Validator",                     "W3C_Validator",            "http://validator.w3.org/"},
    {"WhatUSeek / Chubba Spider",                   "whatUseek",                "http://www.whatuseek.com/"},
    {"Wholeweb Spider",                             "wholeweb",                 nullptr},
    {"Wisenut Spider",                              "ZyBorg",                   "http://www.wisenutbot.com/"},
    {"Wisewire domain checker",                     "WiseWire",                 nullptr},
    {"Yahoo Spider",                                "Slurp",                    "http://help.yahoo.com/help/us/ysearch/slurp"},
    {"Yahoo-MMCrawler",                             "Yahoo-MMCrawler",          nullptr},
    {"Yandex Images Spider",                        "YandexImages",             "http://yandex.com/bots"},
    {"YodaoBot Spider",                             "YodaoBot",                 "http://www.youdao.com/help/webmaster/spider/"},
    {"YodaoBot Spider",                             "YoudaoBot",                "http://www.youdao.com/help/webmaster/spider/"},
    {"Zeus Spider",                                 "zeus",                     nullptr},
};

// Ten rows in the column order of kSpiderRows: the entry's name, the text looked for in the agent
// string, and an address, which each row here has. No name occurs twice in this table or also in
// kSpiderRows, so merged after it they add ten entries of their own instead of extending earlier
// ones. "Yandex Spider" (YandexBot), for example, stays apart from "Yandex Images Spider"
// (YandexImages). Giving a row a name already used in kSpiderRows would instead hand its pattern
// to that entry. The name is therefore the key of the merge and not only a label.
constexpr SAgentRow kFeedFetcherRows[] = {
    {"163BLOG  RSS Spider",    "163BLOG",             "http://blog.163.com/"},
    {"Bing Spider",            "bingbot",             "http://www.bing.com/bingbot.htm"},
    {"Facebook external hit",  "facebookexternalhit", "http://www.facebook.com/externalhit_uatext.php"},
    {"Feedsky Feed Fetcher",   "Feedsky",             "http://www.feedsky.com/"},
    {"Google Feedfetcher",     "Feedfetcher-Google",  "http://www.google.com/feedfetcher.html"},
    {"RSS-reader of Mac OS X", "Apple-PubSub",        "http://www.apple.com/"},
    {"Xianguo Feed Fetcher",   "xianguo.com",         "http://www.xianguo.com/"},
    {"Yandex Spider",          "YandexBot",           "http://yandex.com/bots"},
    {"Youdao Feed Fetcher",    "YoudaoFeedFetcher",   "http://www.youdao.com/"},
    {"Zhuaxia spider",         "Zhuaxia/spider",      "http://www.zhuaxia.com/"},
};
// clang-format on

void fn_v_AddDefaultFeedFetchers(CAgentList& list) { fn_v_AddAgentRows(list, kFeedFetcherRows); }

}  // namespace

// Rebuilds the spider list in a fixed order: empty it, merge three groups of rows, sort once. The
// merge joins rows by name, so the finished list is shorter than the tables: the three rows named
// "Inktomi ( Hotbot, Snap etc.) Spider" end as one entry that holds the patterns BSDSeek, Inktomi
// and inktomi. Since nothing of the old content is read, the result does not depend on what the
// caller passes in, and a second call gives the same list again. The caller must keep other
// threads away from the list meanwhile, because it is empty or unsorted between the steps.
void fn_v_InitDefaultSpiders(CAgentList& list) {
    // This has to come first, because the calls below only merge and take nothing out. Without it,
    // entries already in the list would survive a return to the defaults, and a built-in name the
    // user had edited would keep its extra patterns beside the built-in ones. It also means that
    // the user's own entries are lost here. Code that wants to bring a list up to date and keep
    // them calls fn_v_AddCurrentAgentRows on the existing list instead of this function.
    list.clear();
    // Rows that share a name become one entry with several patterns: "Korea Telecom Search Spider"
    // has three rows and gives a single entry for NABOT, nabot and kt.co.kr. Spellings that differ
    // only in case have rows of their own here, as with Sogou and sogou, so a row that looks like
    // a repeat should not be dropped without checking how patterns are compared. No row count is
    // passed, so a row can be added to the table without changing this call. A null third column
    // marks an entry for which the table has no address.
    fn_v_AddAgentRows(list, kSpiderRows);
    // The helper only merges kFeedFetcherRows; it neither empties nor sorts the list, so it
    // belongs between the clear above and the sort below. The table holds more than feed readers:
    // bingbot, facebookexternalhit and YandexBot are in it too, and leaving out this call would
    // take their rows out of this builder's own tables. As its names differ from those of
    // kSpiderRows, swapping this call with the one before would change the order of insertion but
    // not which patterns each entry of the two tables gets.
    fn_v_AddDefaultFeedFetchers(list);
    // Adds the rows for today's crawlers, the same ones an options load merges into older files,
    // so that a fresh list and an upgraded one both receive them. The number selects the group of
    // rows and must fit the list being filled: another agent list's number would merge, say,
    // browser rows into the spiders, and 3 or 5 would add nothing. The rows of the later version
    // come along with this call, so fn_v_AddLaterAgentRows needs no call of its own. A name that
    // the tables above already brought in gains patterns here instead of a second entry.
    fn_v_AddCurrentAgentRows(AGENT_SPIDER, list);
    // Sorting comes last because the merges follow the order of the tables, not of the names.
    // "Bing Spider" comes from the second table and would otherwise stand behind "Zeus Spider",
    // the last row of the first; sorted, it lies after "Bigfoot Spider" and before "CazoodleBot
    // Spider". Rows merged after this point would leave the list out of order again, so a new
    // group of rows goes above this line. One sort at the end serves all three groups. Entries
    // whose names compare equal keep the order in which they were added.
    fn_v_SortAgentList(list);
}
