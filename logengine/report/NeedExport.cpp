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
constexpr int32_t kFileKindDownload = 1;
constexpr int32_t kFileKindImage = 2;
constexpr int32_t kFileKindVideo = 3;
constexpr int32_t kFileKindAudio = 4;
constexpr int32_t kFileKindFlash = 5;
constexpr int32_t kUnitedStates = 225;
constexpr int32_t kChina = 44;

struct CNeedContext {
    const CWebReportData& data;
    const CProfileData& profile;
    const CProjectData& project;
    bool& spiderReport;
    bool& stolenObjectReport;
};

using CNeedRule = bool (*)(CNeedContext&);

template <class Map>
bool fn_b_AnyKey(const Map& map, bool (*pred)(std::string_view)) {
    for (POSITION pos = map.GetStartPosition(); pos;) {
        const typename Map::CAssoc* node = nullptr;
        map.GetNextAssoc(pos, node);
        if (pred(node->key.mfn_s_View())) return true;
    }
    return false;
}

template <class T>
bool fn_b_AnyHits(const kvector<T>& records, size_t first, int32_t counter) {
    for (size_t i = first; i < records.size(); ++i)
        if (records[i].counters[counter] > 0) return true;
    return false;
}

bool fn_b_KindHasHits(const CWebReportData& d, int32_t kind) {
    const size_t element = static_cast<size_t>(kind) + 1;
    return element < d.fileTypes.size() && d.fileTypes[element].mfn_i64_Hits() > 0;
}

int64_t fn_i64_Total(const CWebReportData& d, int32_t counter) { return d.totals.counters[counter]; }

bool fn_b_PagesHaveHits(CNeedContext& c) { return fn_b_KindHasHits(c.data, kFileKindPage); }

bool fn_b_HasSubRegion(const CWebReportData& d, int32_t country) {
    const size_t element = static_cast<size_t>(country);
    return d.regions.size() > element && d.regions[element].subRegions->GetCount() > 0;
}

bool fn_b_HasCity(const CWebReportData& d) {
    for (const CRegionData& region : d.regions) {
        bool found = false;
        fn_v_ForEachStatValue(*region.subRegions,
                              [&](const CRegionData& sub) { found = found || sub.subRegions->GetCount() > 0; });
        if (found) return true;
    }
    return false;
}

// Own-site referrers are dropped from the sites when "ignoreinternalreferrer"
// is on, so they make the referrer reports worth writing only when it is off.
bool fn_b_HasReferrers(CNeedContext& c) {
    const CWebLogOption& option = fn_p_GetLogDataManager()->m_xOption;
    const int32_t flags = c.data.flags;
    return c.data.referringSites.GetCount() > 0 &&
           ((flags & 1) != 0 || ((flags & 2) != 0 && !option.m_bIgnoreInternalReferrer) ||
            ((flags & 4) != 0 && option.m_bShowSEInReferrer));
}

bool fn_b_HasSpiderVisitor(CNeedContext& c) {
    bool found = false;
    fn_v_ForEachStatValue(c.data.clientHosts,
                          [&](const CClientHostStatData& host) { found = found || host.isRobot != 0; });
    c.spiderReport = c.spiderReport || found;
    return found;
}

bool fn_b_HasPageNeverBySpider(CNeedContext& c) {
    bool found = false;
    if (c.data.spiders.GetCount() > 0)
        fn_v_ForEachStatValue(c.data.urls, [&](const CWebFileStatData& url) {
            found = found || (url.fileType == kFileKindPage && (url.fileFlags & 1) == 0);
        });
    c.spiderReport = c.spiderReport || found;
    return found;
}

bool fn_b_HasSearchedFile(CNeedContext& c) {
    bool found = false;
    fn_v_ForEachStatValue(c.data.urls, [&](const CWebFileStatData& url) { found = found || url.phraseHits > 0; });
    return found;
}

// Without a site address nothing can be stolen: a period with hits keeps the
// pages to say so, but the time charts get no stolen series.
bool fn_b_HasStolenObjects(CNeedContext& c) {
    if (c.project.m_xSiteInfo.m_vsURL.empty()) return fn_i64_Total(c.data, DAYSTAT_HITS) > 0;
    c.stolenObjectReport = c.data.fileReferrers.GetCount() > 0;
    return c.stolenObjectReport;
}

bool fn_b_HasSpiders(CNeedContext& c) {
    c.spiderReport = c.data.spiders.GetCount() > 0;
    return c.spiderReport;
}

bool fn_b_HasErrorStatus(CNeedContext& c) {
    return fn_b_AnyKey(c.data.errors, [](std::string_view k) { return !k.empty() && (k[0] == '4' || k[0] == '5'); });
}

bool fn_b_Has404(CNeedContext& c) {
    return fn_b_AnyKey(c.data.errors, [](std::string_view k) { return k.size() >= 3 && k.substr(0, 3) == "404"; });
}

bool fn_b_HasBounces(CNeedContext& c) {
    return fn_b_PagesHaveHits(c) && fn_i64_Total(c.data, DAYSTAT_SINGLEPAGEVISITS) > 0;
}

struct CNeedRow {
    int32_t first;
    int32_t last;
    CNeedRule rule;  // null: the flag is left unchanged
};

// clang-format off
const CNeedRow kNeedRows[] = {
    {0, 1,     [](CNeedContext&) { return true; }},
    {10068, 10068, [](CNeedContext&) { return true; }},
    {2, 3,     nullptr},
    {4, 5,     [](CNeedContext& c) { return !c.data.dayTotals.empty(); }},
    {10, 12,   [](CNeedContext& c) { return !c.data.dayTotals.empty(); }},
    {198, 198, [](CNeedContext& c) { return !c.data.dayTotals.empty(); }},
    {6, 7,     [](CNeedContext& c) { return c.data.visitLengths.GetCount() > 0; }},
    {15, 16,   [](CNeedContext& c) { return c.data.visitLengths.GetCount() > 0; }},
    {25, 26,   [](CNeedContext& c) { return c.data.visitLengths.GetCount() > 0; }},
    {35, 36,   [](CNeedContext& c) { return c.data.visitLengths.GetCount() > 0; }},
    {8, 9,     fn_b_PagesHaveHits},
    {17, 17,   fn_b_PagesHaveHits},
    {27, 27,   fn_b_PagesHaveHits},
    {37, 37,   fn_b_PagesHaveHits},
    {65, 67,   fn_b_PagesHaveHits},
    {85, 90,   fn_b_PagesHaveHits},
    {208, 208, fn_b_PagesHaveHits},
    {13, 14,   [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_HITS) > 0; }},
    {18, 24,   [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_HITS) > 0; }},
    {28, 34,   [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_HITS) > 0; }},
    {38, 43,   [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_HITS) > 0; }},
    {44, 44,   [](CNeedContext& c) { return c.data.users.GetCount() > 0; }},
    {45, 48,   [](CNeedContext& c) { return c.data.clientHosts.GetCount() > 0; }},
    {50, 52,   [](CNeedContext& c) { return c.data.clientHosts.GetCount() > 0; }},
    {49, 49,   [](CNeedContext& c) { return c.data.clientHosts.GetCount() > 0 &&
                   fn_i64_Total(c.data, DAYSTAT_BYTESSENT) + fn_i64_Total(c.data, DAYSTAT_BYTESRECEIVED) > 0; }},
    {53, 55,   [](CNeedContext& c) { return fn_b_AnyHits(c.data.regions, 1, SORTFIELD_HITS); }},
    {56, 57,   [](CNeedContext& c) { return fn_b_HasSubRegion(c.data, kUnitedStates); }},
    {58, 59,   [](CNeedContext& c) { return fn_b_HasSubRegion(c.data, kChina); }},
    {60, 61,   [](CNeedContext& c) { return fn_b_HasCity(c.data); }},
    {62, 64,   [](CNeedContext& c) { return c.data.urls.GetCount() > 0; }},
    {68, 70,   [](CNeedContext& c) { return fn_b_KindHasHits(c.data, kFileKindDownload); }},
    {71, 73,   [](CNeedContext& c) { return fn_b_KindHasHits(c.data, kFileKindImage); }},
    {74, 76,   [](CNeedContext& c) { return fn_b_KindHasHits(c.data, kFileKindVideo); }},
    {77, 79,   [](CNeedContext& c) { return fn_b_KindHasHits(c.data, kFileKindAudio); }},
    {214, 216, [](CNeedContext& c) { return fn_b_KindHasHits(c.data, kFileKindFlash); }},
    {80, 82,   [](CNeedContext& c) { return c.data.directories.GetCount() > 0; }},
    {83, 84,   fn_b_HasBounces},
    {206, 207, fn_b_HasBounces},
    {209, 209, fn_b_HasBounces},
    {91, 93,   [](CNeedContext& c) { return fn_b_AnyHits(c.data.fileTypes, 0, SORTFIELD_HITS); }},
    {94, 96,   [](CNeedContext& c) { return c.data.extensions.GetCount() > 0; }},
    {97, 97,   [](CNeedContext& c) { return c.data.visitPathRoot.children().GetCount() > 0; }},
    {98, 103,  fn_b_HasReferrers},
    {104, 106, [](CNeedContext& c) { return fn_b_AnyHits(c.data.searchEngines, 0, SORTFIELD_VISITS); }},
    {107, 110, [](CNeedContext& c) { return c.data.phrases.GetCount() > 0; }},
    {111, 113, [](CNeedContext& c) { return c.data.keywords.GetCount() > 0; }},
    {114, 116, [](CNeedContext& c) { return c.data.browsers.GetCount() > 0; }},
    {117, 119, [](CNeedContext& c) { return c.data.platforms.GetCount() > 0; }},
    {120, 122, fn_b_HasSpiders},
    {123, 125, fn_b_HasErrorStatus},
    {128, 128, fn_b_HasErrorStatus},
    {126, 126, [](CNeedContext& c) { return c.data.windowsErrors.GetCount() > 0; }},
    {132, 132, [](CNeedContext& c) { return c.data.windowsErrors.GetCount() > 0; }},
    {127, 127, fn_b_Has404},
    {129, 129, fn_b_Has404},
    {130, 130, [](CNeedContext& c) { return fn_b_AnyKey(c.data.errors, [](std::string_view k) { return k.size() >= 3 && k[0] == '4' && k.substr(0, 3) != "404"; }); }},
    {131, 131, [](CNeedContext& c) { return fn_b_AnyKey(c.data.errors, [](std::string_view k) { return k.size() >= 3 && k[0] == '5'; }); }},
    {134, 136, [](CNeedContext& c) { return c.data.trackedFiles.GetCount() > 0; }},
    {138, 142, [](CNeedContext& c) { return c.data.trackedFiles.GetCount() > 0; }},
    {159, 163, [](CNeedContext& c) { return c.data.trackedFiles.GetCount() > 0; }},
    {143, 147, [](CNeedContext& c) { return !c.data.advertisings.empty(); }},
    {148, 149, fn_b_HasStolenObjects},
    {150, 155, [](CNeedContext& c) { return c.data.classC.GetCount() > 0; }},
    {156, 156, [](CNeedContext& c) { return !c.data.serverAttacks.empty(); }},
    {157, 158, [](CNeedContext& c) { return c.data.ipv4Totals.mfn_i64_Hits() > 0 || c.data.ipv6Totals.mfn_i64_Hits() > 0; }},
    {164, 165, [](CNeedContext& c) { return c.data.domains.GetCount() > 0; }},
    {166, 168, [](CNeedContext& c) { return c.data.topLevelDomains.GetCount() > 0; }},
    {169, 170, [](CNeedContext& c) { return c.data.isps.GetCount() > 0; }},
    {172, 174, [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_TIMETAKEN) > 0; }},
    {175, 178, [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_PAGETIMETAKEN) > 0; }},
    {210, 210, [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_PAGETIMETAKEN) > 0; }},
    {179, 181, [](CNeedContext& c) { return c.data.servers.GetCount() >= 2; }},
    {182, 184, [](CNeedContext& c) { return c.data.sites.GetCount() >= 1; }},
    {185, 187, [](CNeedContext& c) { return c.data.ipPorts.GetCount() >= 1; }},
    {192, 194, [](CNeedContext& c) { return c.data.computers.GetCount() >= 1; }},
    {195, 197, [](CNeedContext& c) { return c.data.hosts.GetCount() >= 1; }},
    {203, 205, [](CNeedContext& c) { return c.data.departments.GetCount() >= 1; }},
    {188, 188, [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_VISITDURATION) > 0; }},
    {189, 191, [](CNeedContext& c) { return fn_i64_Total(c.data, DAYSTAT_VISITDURATION) > 0 && fn_b_PagesHaveHits(c); }},
    {199, 199, fn_b_HasSpiderVisitor},
    {200, 200, fn_b_HasPageNeverBySpider},
    {201, 202, fn_b_HasSearchedFile},
    {212, 213, [](CNeedContext& c) { return c.profile.m_bUniqueVisitorStat; }},
    {217, 219, [](CNeedContext& c) { return c.data.errors.GetCount() > 0; }},
    {220, 222, [](CNeedContext& c) { return c.data.mobileDevices.GetCount() > 0; }},
    {223, 225, [](CNeedContext& c) { return c.data.browserLanguages.GetCount() > 0; }},
};
// clang-format on

void fn_v_RefreshLeaves(CReportOption& node, CNeedContext& context) {
    if (!node.m_vChildren.empty()) {
        for (CReportOption& child : node.m_vChildren)
            if (child.m_bIsExport) fn_v_RefreshLeaves(child, context);
        return;
    }
    const int32_t id = node.m_eID;
    for (const CNeedRow& row : kNeedRows) {
        if (id < row.first || id > row.last) continue;
        if (row.rule) node.m_bNeedExport = row.rule(context);
        return;
    }
    KLOG_ERROR("");
}

}  // namespace

void CReportGenerator::mfn_v_RefreshNeedExportReportFlags(CReportOption& node, const CWebReportData* data) {
    if (!data) {
        KLOG_ERROR("");
        return;
    }
    CNeedContext context{*data, m_rProfile, m_rProject, m_bSpiderReport, m_bStolenObjectReport};
    fn_v_RefreshLeaves(node, context);
}
