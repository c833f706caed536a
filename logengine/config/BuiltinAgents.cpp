// Copyright (c) Kurmo Rivex developers.
//
// The built-in server-attack signatures (agent list 3), operating systems
// (list 0) and browsers (list 2), and the row helpers every agent table
// shares. Spiders, mobile devices and languages have files of their own.
//
// Not thread-safe.
#include <algorithm>

#include "config/BuiltinAgentRows.h"
#include "config/BuiltinTables.h"

// Builds the default lists of server attacks, operating systems and browsers from constant tables
// of names and patterns. Each of the three builders at the end clears the caller's list, feeds its
// tables through this helper row by row, and sorts the result by name as its last step. Operating
// systems and browsers combine a general table, a mobile table and the rows of
// fn_v_AddCurrentAgentRows in one list; the attack list has a single table. Nothing is kept
// between calls, so the caller's list is the one thing changed.
void fn_v_AddAgentRows(CAgentList& list, std::span<const SAgentRow> rows) {
    // A row without a home page passes its null pointer on unchanged. The strings in this file's
    // tables are literals, so their pointers stay valid for the whole run of the program.
    for (const SAgentRow& row : rows) fn_v_AddAgentSpecialData(list, row.pszName, row.pszPattern, row.pszURL);
}

// Reorders the entries in place, so an index taken before the call may name a different entry
// afterwards. Builders call it after their last addition; entries added later would stand outside
// the name order.
void fn_v_SortAgentList(CAgentList& list) {
    // Names that differ only in ASCII case compare as equal, and a stable sort leaves such entries
    // in the order in which they were added. The result is therefore the same on each run and with
    // each standard library, which std::sort would not promise.
    std::stable_sort(list.begin(), list.end(),
                     [](const CAgentSpecialData& a, const CAgentSpecialData& b) { return fn_b_AgentNameLess(a, b); });
}

namespace {

// clang-format off
// Patterns are searched for in the requested URL, not in the agent string.
constexpr SAgentRow kServerAttackRows[] = {
    {"Possible Code Red Attack",                            "default.ida"},
    {"Possible Code Red Attack",                            "/null.idq"},
    {"Possible Nimda Attack",                               "cmd.exe"},
    {"Possible Nimda Attack",                               "root.exe"},
    {"Possible NSIISlog.DLL Remote Buffer Overflow Attack", "/nsiislog.dll"},
    {"Possible NSIISlog.DLL Remote Buffer Overflow Attack", "/sumthin"},
};

// Rows that repeat a name add further spellings to one entry, such as the three for Linux RedHat
// with a space, an underscore and a plus sign. Patterns may contain one another: "Windows NT 5.1"
// includes "Windows NT", and "Windows 98; Win 9x 4.90" for Windows ME includes "Windows 98".
// Moving a row up does not give its entry precedence, because the list is sorted by name
// afterwards; Windows 2000 comes before Windows NT wherever its row stands.
constexpr SAgentRow kOSRows[] = {
    {"AIX",                        "AIX"},
    {"Amiga",                      "AmigaOS"},
    {"BeOS",                       "BEOS"},
    {"FreeBSD",                    "FreeBSD"},
    {"Google Android",             "Android"},
    {"HP Unix",                    "HP-UX"},
    {"IRIX",                       "IRIX"},
    {"Linux",                      "Linux"},
    {"Linux CentOS",               "Linux*CentOS"},
    {"Linux Mandrake",             "Linux*Mandrake"},
    {"Linux Mandriva",             "Linux*Mandriva"},
    {"Linux RedHat",               "Linux*Red Hat"},
    {"Linux RedHat",               "Linux*Red_Hat"},
    {"Linux RedHat",               "Linux*Red+Hat"},
    {"Linux Suse",                 "Linux*Suse"},
    {"Linux Ubuntu",               "Linux*Ubuntu"},
    {"Mac OS",                     "Macintosh"},
    {"Mac OS",                     "Mac_PowerPC"},
    {"Mac OS",                     "Mac_PPC"},
    {"Mac OS",                     "Mac_68000"},
    {"MSN TV (WebTV)",             "WebTV"},
    {"OpenBSD",                    "OpenBSD"},
    {"OS/2",                       "OS/2"},
    {"OSF1",                       "OSF1"},
    {"PlayStation",                "PLAYSTATION"},
    {"PSP (PlayStation Portable)", "PlayStation Portable"},
    {"Sun OS",                     "SUN"},
    {"SymbianOS 6.0",              "SymbianOS/6.0"},
    {"SymbianOS 6.1",              "SymbianOS/6.1"},
    {"SymbianOS 7.0",              "SymbianOS/7.0"},
    {"SymbianOS 8.0",              "SymbianOS/8.0"},
    {"SymbianOS 8.1",              "SymbianOS/8.1"},
    {"SymbianOS 9.0",              "SymbianOS/9.0"},
    {"SymbianOS 9.1",              "SymbianOS/9.1"},
    {"Windows 2000",               "Windows NT 5.0"},
    {"Windows 2003",               "Windows NT 5.2"},
    {"Windows 3.x",                "Windows 3.1"},
    {"Windows 3.x",                "Win16"},
    {"Windows 7",                  "Windows NT 6.1"},
    {"Windows 95",                 "Windows 95"},
    {"Windows 95",                 "Win95"},
    {"Windows 98",                 "Windows 98"},
    {"Windows 98",                 "Win98"},
    {"Windows Blackcomb",          "Blackcomb"},
    {"Windows Longhorn",           "Longhorn"},
    {"Windows ME",                 "Windows ME"},
    {"Windows ME",                 "WinME"},
    {"Windows ME",                 "Windows 98; Win 9x 4.90"},
    {"Windows NT",                 "Windows NT"},
    {"Windows NT",                 "WinNT4"},
    {"Windows Vista",              "Windows NT 6.0"},
    {"Windows Win32s",             "Win32"},
    {"Windows XP",                 "Windows NT 5.1"},
    {"Windows XP",                 "Windows XP"},
    {"Windows XP",                 "WinXP"},
    {"X Windows",                  "X Window"},
};

// Mobile operating systems. "Android" repeats a row of the table above.
constexpr SAgentRow kMobileOSRows[] = {
    {"Android 1.0",       "Android 1.0"},
    {"Android 1.1",       "Android 1.1"},
    {"Android 1.5",       "Android 1.5"},
    {"Android 1.6",       "Android 1.6"},
    {"Android 2.0",       "Android 2.0"},
    {"Android 2.01",      "Android 2.0.1"},
    {"Android 2.1",       "Android 2.1"},
    {"Android 2.2",       "Android 2.2"},
    {"Android 3.0",       "Android 3.0"},
    {"Google Android",    "Android"},
    {"iOS 1",             "iPhone; U; CPU like Mac OS X"},
    {"iOS 2",             "iPhone OS 2"},
    {"iOS 3",             "iPhone OS 3"},
    {"iOS 4",             "iPhone OS 4"},
    {"Maemo",             "Maemo"},
    {"MeeGo",             "MeeGo"},
    {"Palm",              "PalmOS"},
    {"Palm",              "Palm"},
    {"Palm",              "PalmSource"},
    {"Palm WebOS",        "webOS"},
    {"Symbian OS",        "Symbian OS"},
    {"Windows CE",        "Windows CE"},
    {"Windows Phone",     "Windows Phone OS"},
    {"Windows Phone 6.5", "Windows Phone 6.5"},
    {"Windows Phone 7",   "Windows Phone OS 7"},
    {"Windows Phone 7",   "Windows Phone 7"},
};

// Columns are the name, the pattern and the home page, with nullptr where there is no page. The
// name decides which rows merge and where the entry is sorted, so a new pattern for an existing
// browser must repeat the name exactly, or it becomes an entry of its own. "Proxy Server" collects
// four patterns this way. Rows that share a name here also have the same home page, or none, so
// the merged entry does not depend on which row supplies it; keep that when adding rows.
constexpr SAgentRow kBrowserRows[] = {
    {"Avant Browser",                               "Avant Browser",        "http://www.avantbrowser.com/"},
    {"AvantGo",                                     "AvantGo",              "http://www.avantgo.com/"},
    {"Download Demon/Netzip download manager",      "Download Demon",       nullptr},
    {"Download Express download manager",           "Download Express",     "http://www.metaproducts.com/"},
    {"Download Mage download manager",              "DnloadMage",           nullptr},
    {"Download Wonder download manager",            "Download Wonder",      nullptr},
    {"Downloadaccelerator",                         "DA",                   "http://www.speedbit.com/"},
    {"eCatch offline browser",                      "eCatch",               nullptr},
    {"Elinks Unix/Linux text-based browser",        "Elinks",               "http://elinks.or.cz/"},
    {"EMailWolf E-mail collector",                  "EmailWolf",            nullptr},
    {"Express Web Pictures image browser",          "Express WebPictures",  nullptr},
    {"FairAd user",                                 "FairAd",               nullptr},
    {"FileHound download manager",                  "FileHound",            nullptr},
    {"Galeon",                                      "Galeon",               "http://galeon.sourceforge.net/"},
    {"GetRight download manager",                   "GetRight",             "http://www.getright.com/"},
    {"GNU file downloader",                         "Wget",                 "http://www.gnu.org/software/wget/"},
    {"Go!Zilla download manager",                   "Go!Zilla",             "http://www.gozilla.com/"},
    {"GotIt Web accelerator",                       "Go-Ahead-Got-It",      nullptr},
    {"HTTPClient for Linux",                        "HTTPClient",           nullptr},
    {"iCab MAC Web browser",                        "iCab",                 "http://www.icab.de/"},
    {"InstallShield DigitalWizard",                 "InstallShield",        "http://www.installshield.com/"},
    {"JetCar/FlashGet download manager",            "FlashGet",             "http://www.flashget.com/"},
    {"JetCar/FlashGet download manager",            "JetCar",               "http://www.flashget.com/"},
    {"Jobo website downloading program",            "JoBo",                 nullptr},
    {"Konqueror",                                   "Konqueror",            "http://www.konqueror.org/"},
    {"Link checking software via MNi-Net cable TV", "InternetLinkAgent",    nullptr},
    {"Linkalarm link validation",                   "LinkAlarm",            "http://www.linkalarm.com/"},
    {"Linkguard link validation",                   "Linkguard",            nullptr},
    {"Links SQL directory management program",      "gossamer-threads.com", "http://www.gossamer-threads.com/"},
    {"Lotus Notes browser",                         "Lotus-Notes",          "http://www.lotus.com/"},
    {"Lynx Browser",                                "Lynx",                 "http://lynx.browser.org/"},
    {"Mass Downloader download manager",            "Mass Downloader",      "http://www.metaproducts.com/"},
    {"Maxthon",                                     "Maxthon",              "http://www.maxthon.com/"},
    {"Megaproxy user",                              "megaproxy.com",        "http://www.megaproxy.com/"},
    {"Meta Products Offlinebrowser ",               "Offline Explorer",     "http://www.metaproducts.com/"},
    {"MS Frontpage",                                "Frontpage",            "http://www.microsoft.com/frontpage/"},
    {"MS Frontpage",                                "FrontPage",            "http://www.microsoft.com/frontpage/"},
    {"MyIE",                                        "MyIE",                 nullptr},
    {"NetAnts download manager",                    "NetAnts",              nullptr},
    {"Netcraft Web Server Survey",                  "Netcraft Web Server",  "http://www.netcraft.com/"},
    {"Netlookout Internet notifier",                "NetLookout",           nullptr},
    {"NetMechanic link checker",                    "NetMechanic",          "http://www.netmechanic.com/"},
    {"Netprospector metasearch software",           "Netprospector",        nullptr},
    {"Novell Border Manager security suite",        "BorderManager",        "http://www.novell.com/"},
    {"OmniWeb Mac browser",                         "OmniWeb",              "http://www.omnigroup.com/"},
    {"Opera",                                       "Opera",                "http://www.opera.com/"},
    {"PagmIEDownload",                              "PagmIEDownload",       nullptr},
    {"Pavuk web downloading program",               "pavuk",                "http://www.pavuk.org/"},
    {"PerMan Surfer",                               "PerMan Surfer",        nullptr},
    {"Powermarks bookmark manager",                 "Powermarks",           "http://www.kaylon.com/"},
    {"Proxy Server",                                "Dual Proxy",           nullptr},
    {"Proxy Server",                                "MSProxy",              nullptr},
    {"Proxy Server",                                "Planet-Share",         nullptr},
    {"Proxy Server",                                "Proxy Server",         nullptr},
    {"Python URL fetcher",                          "Python",               "http://www.python.org/"},
    {"RealDownload download manager",               "RealDownload",         "http://www.real.com/"},
    {"SiteKiosk public terminal browser",           "SiteKiosk",            "http://www.sitekiosk.com/"},
    {"Smartdownload download manager",              "SmartDownload",        nullptr},
    {"Snap Home server",                            "Snap.home",            nullptr},
    {"SQ Webscanner Mac download manager",          "SQ Webscanner",        nullptr},
    {"Stamina donwload manager",                    "Stamina",              nullptr},
    {"TafWeb link checking program",                "LinkProver",           nullptr},
    {"Targetblaster user link validation",          "targetblaster",        nullptr},
    {"Teleport download manager",                   "Teleport Pro",         "http://www.tenmax.com/"},
    {"URL Search+ search software",                 "Search+",              nullptr},
    {"Web Bandit personal search software",         "webbandit",            nullptr},
    {"Web Thief Site Grabber",                      "UtilMind",             "http://www.utilmind.com/"},
    {"Web Trends link analyzer",                    "WebTrends",            "http://www.webtrends.com/"},
    {"WebCapture",                                  "WebCapture",           nullptr},
    {"WebCollector",                                "NEWT ActiveX",         nullptr},
    {"WebCopier offline browser",                   "WebCopier",            "http://www.maximumsoft.com/"},
    {"Webreaper download manager",                  "WebReaper",            "http://www.webreaper.net/"},
    {"Webster Pro Web Browser Control Object",      "Webster Pro",          nullptr},
    {"WebTV",                                       "WebTV",                nullptr},
    {"WebWasher ad filter",                         "WebWasher",            "http://www.webwasher.com/"},
    {"WebZip offline browser",                      "WebZIP",               "http://www.spidersoft.com/"},
    {"Windows HTTP Services",                       "WinHttpRequest",       "http://msdn.microsoft.com/"},
    {"WWWoffle download manager",                   "WWWOFFLE",             "http://www.gedanken.org.uk/software/wwwoffle/"},
};

// None of these names occurs in the table above, so each row makes a new entry instead of adding a
// pattern to a desktop browser. One pattern does begin with a whole pattern from that table, so an
// agent string holding the longer one also holds the shorter one, and both entries can apply to
// it.
constexpr SAgentRow kMobileBrowserRows[] = {
    {"Mozilla Fennec (Mobile Firefox)", "Fennec",     "http://www.mozilla.org/mobile/"},
    {"NetFront",                        "NetFront",   "http://www.access-company.com/"},
    {"Opera Mini",                      "Opera Mini", "http://www.opera.com/mini/"},
    {"Palm Blazer",                     "Blazer",     "http://www.palm.com/"},
    {"Palm Web Pro",                    "WebPro",     "http://www.palm.com/"},
    {"UCWeb",                           "UCWEB",      "http://www.ucweb.com/"},
};
// clang-format on

void fn_v_AddDefaultMobileOSList(CAgentList& list) { fn_v_AddAgentRows(list, kMobileOSRows); }

// Appends without clearing, so it can extend a list that already holds the general browsers. It
// must run after the clear and before the sort in fn_v_InitDefaultBrowsers.
void fn_v_AddDefaultMobileBrowsers(CAgentList& list) { fn_v_AddAgentRows(list, kMobileBrowserRows); }

}  // namespace

// Turns six rows into three entries with two patterns each, since every name appears twice. Unlike
// the two builders below, it adds no rows from fn_v_AddCurrentAgentRows, so a new signature for
// this list belongs in the table above.
void fn_v_InitDefaultServerAttacks(CAgentList& list) {
    list.clear();
    // The array converts to a span of its full length, so a row added to the table is picked up
    // without a count to update.
    fn_v_AddAgentRows(list, kServerAttackRows);
    fn_v_SortAgentList(list);
}

// Rebuilds the whole list, so entries the caller had added before are lost. Additions of its own
// have to follow this call, and need another fn_v_SortAgentList to come into name order.
void fn_v_InitDefaultOSList(CAgentList& list) {
    // Without this, a second call would merge the defaults into the entries of the first, and any
    // changes made to those would survive.
    list.clear();
    fn_v_AddAgentRows(list, kOSRows);
    // Mobile systems share the list with the general ones. The repeated Google Android row falls
    // under the entry the general table has already made, while versions such as "Android 2.1"
    // become entries of their own. Sorting then places these under A and the general entry under
    // G, although the pattern "Android" is part of each versioned one.
    fn_v_AddDefaultMobileOSList(list);
    // The kind AGENT_OS must match the list being built. The call comes after both tables, so a
    // row of a name they already contain meets an existing entry.
    fn_v_AddCurrentAgentRows(AGENT_OS, list);
    // Has to stay last: it brings the entries of all three sources into one name order, where they
    // would otherwise stand source by source.
    fn_v_SortAgentList(list);
}

// Works like fn_v_InitDefaultOSList, with the browser tables and the kind AGENT_BROWSER. The two
// builders must be kept in step: a source added to one list is not seen by the other.
void fn_v_InitDefaultBrowsers(CAgentList& list) {
    list.clear();
    fn_v_AddAgentRows(list, kBrowserRows);
    // Runs before the sort, so mobile browsers end up among the desktop ones by name and can no
    // longer be told apart by their position.
    fn_v_AddDefaultMobileBrowsers(list);
    fn_v_AddCurrentAgentRows(AGENT_BROWSER, list);
    fn_v_SortAgentList(list);
}
