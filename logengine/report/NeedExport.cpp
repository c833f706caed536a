// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator::mfn_v_RefreshNeedExportReportFlags: whether a period's
// statistics hold anything for each selected report. One row per range of
// report ids.
#include <string_view>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/EventLog.h"
#include "report/ReportGenerator.h"
#include "statdb/StatMapWalk.h"
#include "statdb/WebReportData.h"

namespace {

// File-type groups of the built-in list; element kind + 1 of the vector.
// Reports 74-76 are the video pages, 77-79 the audio pages.
constexpr int32_t kFileKindPage = 0;
// The gap of one between kind and element runs through all these constants: downloads, kind 1, are
// counted in element 2 of fileTypes. Only fn_b_KindHasHits does the shift, so pass it the plain
// kind.
constexpr int32_t kFileKindDownload = 1;
constexpr int32_t kFileKindImage = 2;
constexpr int32_t kFileKindVideo = 3;
constexpr int32_t kFileKindAudio = 4;
constexpr int32_t kFileKindFlash = 5;
// This value and kChina are element indexes into the regions vector, used by fn_b_HasSubRegion.
// They must stay in step with the order in which that vector is filled, or the state and province
// reports would be judged by another country.
constexpr int32_t kUnitedStates = 225;
constexpr int32_t kChina = 44;

// Bundles what a rule may look at with the two flags it may also set, so that every rule fits one
// function signature. It holds references only and must not outlive the call that builds it.
struct CNeedContext {
    const CWebReportData& data;
    const CProfileData& profile;
    const CProjectData& project;
    // Reference to the generator's own member: a rule that writes it changes the generator at
    // once, beside the flag of the report being tested. The rules about spiders use it.
    bool& spiderReport;
    // Written only by fn_b_HasStolenObjects, and there only when the project has a site address.
    bool& stolenObjectReport;
};

using CNeedRule = bool (*)(CNeedContext&);

// Walks the map until pred accepts a key and stops there, so the order of the entries does not
// matter. An empty map gives false. pred is a plain function pointer, so a lambda passed here
// cannot capture anything.
template <class Map>
bool fn_b_AnyKey(const Map& map, bool (*pred)(std::string_view)) {
    // The loop header has no step because GetNextAssoc itself moves pos on; it turns null after
    // the last entry and ends the walk.
    for (POSITION pos = map.GetStartPosition(); pos;) {
        const typename Map::CAssoc* node = nullptr;
        map.GetNextAssoc(pos, node);
        if (pred(node->key.mfn_s_View())) return true;
    }
    return false;
}

// Scans the records from index first on and stops at the first whose chosen counter is above zero.
// The countries rule passes 1 and so leaves element 0 out, while file types and search engines
// start at 0. A vector no longer than first gives false.
template <class T>
bool fn_b_AnyHits(const kvector<T>& records, size_t first, int32_t counter) {
    for (size_t i = first; i < records.size(); ++i)
        if (records[i].counters[counter] > 0) return true;
    return false;
}

// Tests one file-type group for hits. The report rules for pages, downloads, images, video, audio
// and flash all come through here, and so do the bounce rules by way of fn_b_PagesHaveHits.
bool fn_b_KindHasHits(const CWebReportData& d, int32_t kind) {
    const size_t element = static_cast<size_t>(kind) + 1;
    // The size test comes first because the vector may be shorter than the list of kinds. For
    // flash, kind 5, element 6 is read, which needs at least 7 elements; with fewer, the report
    // simply counts as having no data.
    return element < d.fileTypes.size() && d.fileTypes[element].mfn_i64_Hits() > 0;
}

// Reads one counter of the period's totals. counter is used as an index without a range check, so
// pass a DAYSTAT_ constant.
int64_t fn_i64_Total(const CWebReportData& d, int32_t counter) { return d.totals.counters[counter]; }

// Takes the context rather than the data so that it can stand in the rule table directly and also
// be called from other rules.
bool fn_b_PagesHaveHits(CNeedContext& c) { return fn_b_KindHasHits(c.data, kFileKindPage); }

// True when the given country has at least one sub-region recorded. Hits are not looked at: an
// entry in the map is enough.
bool fn_b_HasSubRegion(const CWebReportData& d, int32_t country) {
    const size_t element = static_cast<size_t>(country);
    // Index and size are compared before the element is read: China, 44, needs at least 45
    // elements. subRegions is then dereferenced without a test, so each region in the vector must
    // have its map set.
    return d.regions.size() > element && d.regions[element].subRegions->GetCount() > 0;
}

// Cities sit on the third level: a region holds sub-regions, and each of these holds a map of its
// own. The nested walk looks for one sub-region whose map is not empty, in whatever country it
// lies.
bool fn_b_HasCity(const CWebReportData& d) {
    return fn_b_AnyStatValue(d.regions, [](const CRegionData& region) {
        return fn_b_AnyStatValue(*region.subRegions,
                                 [](const CRegionData& sub) { return sub.subRegions->GetCount() > 0; });
    });
}

// Own-site referrers are dropped from the sites when "ignoreinternalreferrer"
// is on, so they make the referrer reports worth writing only when it is off.
bool fn_b_HasReferrers(CNeedContext& c) {
    // These options come from the global log data manager, not from the profile or project in the
    // context, so changing them alters the answer for the same statistics.
    const CWebLogOption& option = fn_p_GetLogDataManager()->m_xOption;
    const int32_t flags = c.data.flags;
    // A non-empty site map is not enough; at least one bit of flags must count under the current
    // options. With flags 2 and internal referrers ignored the result is false, although sites
    // were recorded. With flags 6 and m_bShowSEInReferrer on, bit 4 still makes it true. Bit 1
    // counts under any setting.
    return c.data.referringSites.GetCount() > 0 &&
           ((flags & 1) != 0 || ((flags & 2) != 0 && !option.m_bIgnoreInternalReferrer) ||
            ((flags & 4) != 0 && option.m_bShowSEInReferrer));
}

// Looks for one client host marked as a robot, and records the find for the generator as well as
// for this report.
bool fn_b_HasSpiderVisitor(CNeedContext& c) {
    const bool found =
        fn_b_AnyStatValue(c.data.clientHosts, [](const CClientHostStatData& host) { return host.isRobot != 0; });
    // Or-ing keeps a true value that is already in the flag: finding no robot host here must not
    // cancel what was set before.
    c.spiderReport = c.spiderReport || found;
    return found;
}

// Needs two things: spiders in the period, and a page that none of them fetched. Without the first
// test, a period with no spider at all would list every page as never accessed.
bool fn_b_HasPageNeverBySpider(CNeedContext& c) {
    // The map count is the cheap test and comes first, so the walk over all URLs is skipped when
    // there are no spiders. In the walk, only entries of the page kind with bit 1 of fileFlags
    // clear qualify; images or downloads do not make the report worth writing.
    const bool found = c.data.spiders.GetCount() > 0 && fn_b_AnyStatValue(c.data.urls, [](const CWebFileStatData& url) {
                           return url.fileType == kFileKindPage && (url.fileFlags & 1) == 0;
                       });
    // Same or-ing as in fn_b_HasSpiderVisitor, so a false result leaves the flag as it was.
    c.spiderReport = c.spiderReport || found;
    return found;
}

// One URL with a search phrase hit is enough, and the walk stops there. It changes neither of the
// context's flags.
bool fn_b_HasSearchedFile(CNeedContext& c) {
    return fn_b_AnyStatValue(c.data.urls, [](const CWebFileStatData& url) { return url.phraseHits > 0; });
}

// Without a site address nothing can be stolen: a period with hits keeps the
// pages to say so, but the time charts get no stolen series.
bool fn_b_HasStolenObjects(CNeedContext& c) {
    // This early return comes before stolenObjectReport is written, so only the report's own flag
    // depends on the hits here.
    if (c.project.m_xSiteInfo.m_vsURL.empty()) return fn_i64_Total(c.data, DAYSTAT_HITS) > 0;
    // With an address, both results are the same value: the generator's flag follows fileReferrers
    // in both directions and is cleared when that map is empty.
    c.stolenObjectReport = c.data.fileReferrers.GetCount() > 0;
    return c.stolenObjectReport;
}

// Judges by the spiders map alone, not by robot marks on client hosts, and hands the same answer
// to the report and to the generator's flag.
bool fn_b_HasSpiders(CNeedContext& c) {
    c.spiderReport = c.data.spiders.GetCount() > 0;
    return c.spiderReport;
}

// True when any recorded status is a client or server error. The errors map also holds other
// codes, since the status code reports are judged by its mere count, so the keys have to be
// examined.
bool fn_b_HasErrorStatus(CNeedContext& c) {
    // Only the first character decides: "403" and "500" match, "302" does not. The empty test must
    // stay in front, because k[0] of an empty view is not allowed.
    return fn_b_AnyKey(c.data.errors, [](std::string_view k) { return !k.empty() && (k[0] == '4' || k[0] == '5'); });
}

// Compares the first three characters, so a key with more text after the code is accepted too. The
// rule for other client errors in the table uses the same prefix to leave these keys out; change
// both together.
bool fn_b_Has404(CNeedContext& c) {
    return fn_b_AnyKey(c.data.errors, [](std::string_view k) { return k.size() >= 3 && k.substr(0, 3) == "404"; });
}

// A bounce needs page views as well as a visit of a single page. Testing the pages first keeps the
// bounce reports off when a period has only hits on other kinds of files.
bool fn_b_HasBounces(CNeedContext& c) {
    return fn_b_PagesHaveHits(c) && fn_i64_Total(c.data, DAYSTAT_SINGLEPAGEVISITS) > 0;
}

// One range of report ids with the rule they share. Both ends are inclusive, and a range of a
// single id repeats it in first and last.
struct CNeedRow {
    int32_t first;
    int32_t last;
    // Being a plain function pointer, it takes the named functions above as well as lambdas
    // without captures; whatever a rule needs must therefore come in through CNeedContext.
    CNeedRule rule;  // null: the flag is left unchanged
};

// clang-format off
const CNeedRow kNeedRows[] = {
    {RPTID_GENERALSTATISTICS,               RPTID_SUMMARY,                         [](CNeedContext&) { return true; }},
    {RPTID_SEC_VISITS,                      RPTID_SEC_VISITS,                      [](CNeedContext&) { return true; }},
    {RPTID_UNNAMED_2,                       RPTID_UNNAMED_3,                       nullptr},
    {RPTID_DAILYVISITS,                     RPTID_DAILYHITS,                       [](CNeedContext& c) { return !c.data.dayTotals.empty(); }},
    {RPTID_DAILYBANDWIDTH,                  RPTID_DAILYACTIVITY,                   [](CNeedContext& c) { return !c.data.dayTotals.empty(); }},
    {RPTID_DAILYUNIQUEVISITORS,             RPTID_DAILYUNIQUEVISITORS,             [](CNeedContext& c) { return !c.data.dayTotals.empty(); }},
    {RPTID_UNNAMED_6,                       RPTID_DAILYSTAYLENGTHPERVISIT,         [](CNeedContext& c) { return c.data.visitLengths.GetCount() > 0; }},
    {RPTID_STAYLENGTHBYMONTH,               RPTID_STAYLENGTHPERVISITBYMONTH,       [](CNeedContext& c) { return c.data.visitLengths.GetCount() > 0; }},
    {RPTID_UNNAMED_25,                      RPTID_UNNAMED_26,                      [](CNeedContext& c) { return c.data.visitLengths.GetCount() > 0; }},
    {RPTID_UNNAMED_35,                      RPTID_UNNAMED_36,                      [](CNeedContext& c) { return c.data.visitLengths.GetCount() > 0; }},
    {RPTID_DAILYPAGEVIEWS,                  RPTID_DAILYPAGEVIEWPERVISIT,           fn_b_PagesHaveHits},
    {RPTID_PAGEVIEWSBYMONTH,                RPTID_PAGEVIEWSBYMONTH,                fn_b_PagesHaveHits},
    {RPTID_UNNAMED_27,                      RPTID_UNNAMED_27,                      fn_b_PagesHaveHits},
    {RPTID_UNNAMED_37,                      RPTID_UNNAMED_37,                      fn_b_PagesHaveHits},
    {RPTID_TOPPAGEACCESS_BAR,               RPTID_DAILYPAGEACCESS,                 fn_b_PagesHaveHits},
    {RPTID_DAILYENTRYPAGEACCESS,            RPTID_TOPEXITPAGEACCESS_TABLE,         fn_b_PagesHaveHits},
    {RPTID_PAGEVIEWPERVISITBYMONTH,         RPTID_PAGEVIEWPERVISITBYMONTH,         fn_b_PagesHaveHits},
    {RPTID_VISITSBYMONTH,                   RPTID_HITSBYMONTH,                     [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_HITS) > 0; }},
    {RPTID_BANDWIDTHBYMONTH,                RPTID_VISITSBYDAYOFWEEK,               [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_HITS) > 0; }},
    {RPTID_BANDWIDTHBYDAYOFWEEK,            RPTID_VISITSBYHOUROFDAY,               [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_HITS) > 0; }},
    {RPTID_BANDWIDTHBYHOUROFDAY,            RPTID_MOSTRECENTVISITS,                [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_HITS) > 0; }},
    {RPTID_TOPAUTHENTICATEDUSERS,           RPTID_TOPAUTHENTICATEDUSERS,           [](CNeedContext& c) { return c.data.users.GetCount() > 0; }},
    {RPTID_VISITORSWHOHADTHEMOSTHITS,       RPTID_DEPTHOFVISITS_TABLE,             [](CNeedContext& c) { return c.data.clientHosts.GetCount() > 0; }},
    {RPTID_VISITORSWHOSPENTTHEMOSTTIME,     RPTID_STAYLENGTHOFVISITS_TABLE,        [](CNeedContext& c) { return c.data.clientHosts.GetCount() > 0; }},
    {RPTID_VISITORSWHOUSEDTHEMOSTBANDWIDTH, RPTID_VISITORSWHOUSEDTHEMOSTBANDWIDTH, [](CNeedContext& c) { return c.data.clientHosts.GetCount() > 0 &&
                   fn_i64_Total(c.data, DAYSTAT_BYTESSENT) + fn_i64_Total(c.data, DAYSTAT_BYTESRECEIVED) > 0; }},
    {RPTID_MOSTACTIVECOUNTRIES_PIE,               RPTID_MOSTACTIVECOUNTRIES_TABLE,             [](CNeedContext& c) { return fn_b_AnyHits(c.data.regions, 1, SORTFIELD_HITS); }},
    {RPTID_MOSTACTIVEUSSTATES_BAR,                RPTID_MOSTACTIVEUSSTATES_TABLE,              [](CNeedContext& c) { return fn_b_HasSubRegion(c.data, kUnitedStates); }},
    {RPTID_MOSTACTIVECHINAPROVINCES_BAR,          RPTID_MOSTACTIVECHINAPROVINCES_TABLE,        [](CNeedContext& c) { return fn_b_HasSubRegion(c.data, kChina); }},
    {RPTID_MOSTACTIVECITIES_BAR,                  RPTID_MOSTACTIVECITIES_TABLE,                [](CNeedContext& c) { return fn_b_HasCity(c.data); }},
    {RPTID_DAILYURLACCESS,                        RPTID_TOPURLACCESS_TABLE,                    [](CNeedContext& c) { return c.data.urls.GetCount() > 0; }},
    {RPTID_DAILYDOWNLOADEDFILEACCESS,             RPTID_TOPDOWNLOADEDFILEACCESS_TABLE,         [](CNeedContext& c) { return fn_b_KindHasHits(c.data, kFileKindDownload); }},
    {RPTID_DAILYIMAGEACCESS,                      RPTID_TOPIMAGEACCESS_TABLE,                  [](CNeedContext& c) { return fn_b_KindHasHits(c.data, kFileKindImage); }},
    {RPTID_DAILYVIDEOFILEACCESS,                  RPTID_TOPVIDEOFILEACCESS_TABLE,              [](CNeedContext& c) { return fn_b_KindHasHits(c.data, kFileKindVideo); }},
    {RPTID_DAILYAUDIOFILEACCESS,                  RPTID_TOPAUDIOFILEACCESS_TABLE,              [](CNeedContext& c) { return fn_b_KindHasHits(c.data, kFileKindAudio); }},
    {RPTID_DAILYFLASHFILEACCESS,                  RPTID_TOPFLASHFILEACCESS_TABLE,              [](CNeedContext& c) { return fn_b_KindHasHits(c.data, kFileKindFlash); }},
    {RPTID_DAILYDIRECTORYACCESS,                  RPTID_TOPDIRECTORYACCESS_TABLE,              [](CNeedContext& c) { return c.data.directories.GetCount() > 0; }},
    {RPTID_TOPBOUNCEPAGES_BAR,                    RPTID_TOPBOUNCEPAGES_TABLE,                  fn_b_HasBounces},
    {RPTID_DAILYBOUNCEPAGES,                      RPTID_DAILYBOUNCERATE,                       fn_b_HasBounces},
    {RPTID_BOUNCERATEBYMONTH,                     RPTID_BOUNCERATEBYMONTH,                     fn_b_HasBounces},
    {RPTID_DAILYFILETYPEACCESS,                   RPTID_TOPFILETYPEACCESS_TABLE,               [](CNeedContext& c) { return fn_b_AnyHits(c.data.fileTypes, 0, SORTFIELD_HITS); }},
    {RPTID_DAILYFILEEXTENSIONACCESS,              RPTID_TOPFILEEXTENSIONACCESS_TABLE,          [](CNeedContext& c) { return c.data.extensions.GetCount() > 0; }},
    {RPTID_TOPPATHTHROUGHACCESS,                  RPTID_TOPPATHTHROUGHACCESS,                  [](CNeedContext& c) { return c.data.visitPathRoot.children().GetCount() > 0; }},
    {RPTID_TOPREFERRINGSITES_BAR,                 RPTID_TOPREFERRINGURL_TABLE,                 fn_b_HasReferrers},
    {RPTID_TOPSEARCHENGINES_BAR,                  RPTID_TOPSEARCHENGINES_TABLE,                [](CNeedContext& c) { return fn_b_AnyHits(c.data.searchEngines, 0, SORTFIELD_VISITS); }},
    {RPTID_PHRASEBYSEARCHENGINES,                 RPTID_TOPSEARCHPHRASES_TABLE,                [](CNeedContext& c) { return c.data.phrases.GetCount() > 0; }},
    {RPTID_TOPSEARCHKEYWORDS_BAR,                 RPTID_TOPSEARCHKEYWORDS_TABLE,               [](CNeedContext& c) { return c.data.keywords.GetCount() > 0; }},
    {RPTID_TOPBROWSERS_PIE,                       RPTID_TOPBROWSERS_TABLE,                     [](CNeedContext& c) { return c.data.browsers.GetCount() > 0; }},
    {RPTID_TOPPLATFORMS_PIE,                      RPTID_TOPPLATFORMS_TABLE,                    [](CNeedContext& c) { return c.data.platforms.GetCount() > 0; }},
    {RPTID_TOPSPIDERS_BAR,                        RPTID_TOPSPIDERS_TABLE,                      fn_b_HasSpiders},
    {RPTID_TOPERRORS_PIE,                         RPTID_TOPERRORS_TABLE,                       fn_b_HasErrorStatus},
    {RPTID_UNNAMED_128,                           RPTID_UNNAMED_128,                           fn_b_HasErrorStatus},
    {RPTID_WINDOWSERRORS,                         RPTID_WINDOWSERRORS,                         [](CNeedContext& c) { return c.data.windowsErrors.GetCount() > 0; }},
    {RPTID_WINDOWSERRORS_DETAIL,                  RPTID_WINDOWSERRORS_DETAIL,                  [](CNeedContext& c) { return c.data.windowsErrors.GetCount() > 0; }},
    {RPTID_404PAGENOTFOUNDERRORS,                 RPTID_404PAGENOTFOUNDERRORS,                 fn_b_Has404},
    {RPTID_UNNAMED_129,                           RPTID_UNNAMED_129,                           fn_b_Has404},
    {RPTID_OTHERCLIENTERRORS,                     RPTID_OTHERCLIENTERRORS,                     [](CNeedContext& c) { return fn_b_AnyKey(c.data.errors, [](std::string_view k) { return k.size() >= 3 && k[0] == '4' && k.substr(0, 3) != "404"; }); }},
    {RPTID_SERVERERRORS,                          RPTID_SERVERERRORS,                          [](CNeedContext& c) { return fn_b_AnyKey(c.data.errors, [](std::string_view k) { return k.size() >= 3 && k[0] == '5'; }); }},
    {RPTID_TOPTRACKEDFILESACCESS_BAR,             RPTID_TOPTRACKEDFILESACCESS_TABLE,           [](CNeedContext& c) { return c.data.trackedFiles.GetCount() > 0; }},
    {RPTID_GENERALSTATISTICS_FILE,                RPTID_REFERRERSOFVISITSWHOACCESSEDFILE,      [](CNeedContext& c) { return c.data.trackedFiles.GetCount() > 0; }},
    {RPTID_TOPPARAMETERS,                         RPTID_TOPPATHINCLUDEFILE,                    [](CNeedContext& c) { return c.data.trackedFiles.GetCount() > 0; }},
    {RPTID_ADVERTISINGVIEWSANDCLICKS,             RPTID_ADVERTISINGCLICKS_TABLE,               [](CNeedContext& c) { return !c.data.advertisings.empty(); }},
    {RPTID_TOPSTOLENOBJECT_BAR,                   RPTID_TOPSTOLENOBJECT_TABLE,                 fn_b_HasStolenObjects},
    {RPTID_TOPCLASSAIP_BAR,                       RPTID_TOPCLASSCIP_TABLE,                     [](CNeedContext& c) { return c.data.classC.GetCount() > 0; }},
    {RPTID_MOSTRECENTSERVERATTACK,                RPTID_MOSTRECENTSERVERATTACK,                [](CNeedContext& c) { return !c.data.serverAttacks.empty(); }},
    {RPTID_TOPIPTYPE_PIE,                         RPTID_TOPIPTYPE_TABLE,                       [](CNeedContext& c) { return c.data.ipv4Totals.mfn_i64_Hits() > 0 || c.data.ipv6Totals.mfn_i64_Hits() > 0; }},
    {RPTID_TOPDOMAINNAMES_BAR,                    RPTID_TOPDOMAINNAMES_TABLE,                  [](CNeedContext& c) { return c.data.domains.GetCount() > 0; }},
    {RPTID_TOPLEVELDOMAINBYVISITS,                RPTID_TOPLEVELDOMAIN_TABLE,                  [](CNeedContext& c) { return c.data.topLevelDomains.GetCount() > 0; }},
    {RPTID_TOPISP_BAR,                            RPTID_TOPISP_TABLE,                          [](CNeedContext& c) { return c.data.isps.GetCount() > 0; }},
    {RPTID_DAILYTIMETAKENURLS,                    RPTID_TOPTIMETAKENURLS_TABLE,                [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_TIMETAKEN) > 0; }},
    {RPTID_DAILYTIMETAKENPAGES,                   RPTID_DAILYAVERAGEPAGETIMETAKEN,             [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_PAGETIMETAKEN) > 0; }},
    {RPTID_AVERAGEPAGETIMETAKENBYMONTH,           RPTID_AVERAGEPAGETIMETAKENBYMONTH,           [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_PAGETIMETAKEN) > 0; }},
    {RPTID_DAILYSERVERS,                          RPTID_TOPSERVERS_TABLE,                      [](CNeedContext& c) { return c.data.servers.GetCount() >= 2; }},
    {RPTID_DAILYSITES,                            RPTID_TOPSITES_TABLE,                        [](CNeedContext& c) { return c.data.sites.GetCount() >= 1; }},
    {RPTID_DAILYIPPORT,                           RPTID_TOPIPPORT_TABLE,                       [](CNeedContext& c) { return c.data.ipPorts.GetCount() >= 1; }},
    {RPTID_DAILYCOMPUTERS,                        RPTID_TOPCOMPUTERS_TABLE,                    [](CNeedContext& c) { return c.data.computers.GetCount() >= 1; }},
    {RPTID_DAILYHOST,                             RPTID_TOPHOST_TABLE,                         [](CNeedContext& c) { return c.data.hosts.GetCount() >= 1; }},
    {RPTID_DAILYDEPT,                             RPTID_TOPDEPT_TABLE,                         [](CNeedContext& c) { return c.data.departments.GetCount() >= 1; }},
    {RPTID_DAILYSTAYLENGTH,                       RPTID_DAILYSTAYLENGTH,                       [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_VISITDURATION) > 0; }},
    {RPTID_DAILYSTAYLENGTHPAGES,                  RPTID_TOPSTAYLENGTHPAGES_TABLE,              [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_VISITDURATION) > 0 && fn_b_PagesHaveHits(c); }},
    {RPTID_TOPSPIDERIP,                           RPTID_TOPSPIDERIP,                           fn_b_HasSpiderVisitor},
    {RPTID_TOPPAGESWHICHARENEVERACCESSEDBYSPIDER, RPTID_TOPPAGESWHICHARENEVERACCESSEDBYSPIDER, fn_b_HasPageNeverBySpider},
    {RPTID_TOPSEARCHEDFILES,                      RPTID_TOPSEARCHEDFILESANDPHRASE,             fn_b_HasSearchedFile},
    {RPTID_NUMBEROFVISITS_BAR,                    RPTID_NUMBEROFVISITS_TABLE,                  [](CNeedContext& c) { return c.profile.m_bUniqueVisitorStat; }},
    {RPTID_TOPSTATUSCODES_CHART,                  RPTID_TOPSTATUSCODES_TABLE,                  [](CNeedContext& c) { return c.data.errors.GetCount() > 0; }},
    {RPTID_TOPMOBILEDEVICE_PIE,                   RPTID_TOPMOBILEDEVICE_TABLE,                 [](CNeedContext& c) { return c.data.mobileDevices.GetCount() > 0; }},
    {RPTID_TOPBROWSERLANGUAGE_PIE,                RPTID_TOPBROWSERLANGUAGE_TABLE,              [](CNeedContext& c) { return c.data.browserLanguages.GetCount() > 0; }},
};
// clang-format on

void fn_v_RefreshLeaves(CReportOption& node, CNeedContext& context) {
    // A node with children is only a group: its own m_bNeedExport is not touched, and the work
    // goes on below it. A node without children is treated as a report, so a group that has lost
    // all its children is looked up by id like one.
    if (!node.m_vChildren.empty()) {
        // Children that are not selected are skipped with everything below them. Their flags keep
        // the values of an earlier run, so m_bNeedExport means something only together with
        // m_bIsExport.
        for (CReportOption& child : node.m_vChildren)
            if (child.m_bIsExport) fn_v_RefreshLeaves(child, context);
        // Without this return the group's own id would be looked up in the table as well.
        return;
    }
    const int32_t id = node.m_eID;
    // A linear search in table order in which the first range holding the id wins. If ranges ever
    // overlap, the narrower one has to stand first, or it is never reached.
    for (const CNeedRow& row : kNeedRows) {
        // Both comparisons leave the end points inside the range, so a row with equal ends matches
        // exactly that id.
        if (id < row.first || id > row.last) continue;
        // The rule runs once for each selected leaf, not once per range, so a rule that walks a
        // large map is repeated for the bar and the table of the same subject. Rules must
        // therefore give the same answer when called again.
        if (row.rule) node.m_bNeedExport = row.rule(context);
        // Ends the search also for a row without a rule. Such rows exist so that their ids count
        // as known and do not reach the error line below.
        return;
    }
    // Reached only when no range holds the leaf's id. The flag stays as it was, so a new report id
    // needs a row in kNeedRows before its flag can follow the data.
    KLOG_ERROR("");
}

}  // namespace

// Entry point for one period: sets m_bNeedExport on the selected reports below node. The
// m_bIsExport of node itself is not tested; the caller decides whether the tree is wanted. The
// generator's spider and stolen-object flags may change as a side effect.
void CReportGenerator::mfn_v_RefreshNeedExportReportFlags(CReportOption& node, const CWebReportData* data) {
    // Without statistics nothing can be judged: the error is logged, and all flags in the tree and
    // the generator stay unchanged.
    if (!data) {
        KLOG_ERROR("");
        return;
    }
    // The initializers follow the declaration order of CNeedContext. The two flags at the end are
    // both bool references, so swapping them would still compile and send each result to the wrong
    // member.
    CNeedContext context{*data, m_rProfile, m_rProject, m_bSpiderReport, m_bStolenObjectReport};
    fn_v_RefreshLeaves(node, context);
}
