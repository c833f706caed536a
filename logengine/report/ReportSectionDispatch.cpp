// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the reports written by the section templates (top
// charts, daily charts and top tables of the period's statistics maps and
// vectors), one row per report id with the containers it reads.
#include <algorithm>
#include <iterator>

#include "config/ReportOption.h"
#include "foundation/EventLog.h"
#include "foundation/KFile.h"
#include "report/DailyChartSection.h"
#include "report/MapTopGridSection.h"
#include "report/ReferrerMapTopGridSection.h"
#include "report/ReportGenerator.h"
#include "report/TopChartSection.h"
#include "report/VectorTopGridSection.h"
#include "statdb/NestedStatData.h"
#include "statdb/ReferrerSiteStatData.h"
#include "statdb/ReferrerStatData.h"
#include "statdb/ReferrerURLStatData.h"
#include "statdb/WebReportData.h"

namespace {

using R = CWebReportData;
using FSectionWriter = bool (*)(CReportOption&, CKFile&, CReportGenerator*);

// One writer each, bound to the period container(s) it reads.
// clang-format off
template <auto Items> bool fn_b_MapTopChart(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateMapItemTopChartReport(o, p, g->m_pCurReportData->*Items, g); }
template <auto Items> bool fn_b_MapTopGrid(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateMapItemTopGridReport(o, p, g->m_pCurReportData->*Items, g); }
template <auto Items> bool fn_b_ReferrerMapTopGrid(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateReferrerMapItemTopGridReport(o, p, g->m_pCurReportData->*Items, g); }
template <auto Items, auto Daily> bool fn_b_MapDailyChart(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateMapItemDailyChartReport(o, p, g->m_pCurReportData->*Items, g->m_pCurReportData->*Daily, g); }
template <auto Items> bool fn_b_VectorTopChart(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateVectorItemTopChartReport(o, p, g->m_pCurReportData->*Items, g); }
template <auto Items> bool fn_b_VectorTopGrid(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateVectorItemTopGridReport(o, p, g->m_pCurReportData->*Items, g); }
template <auto Items> bool fn_b_ReferrerVectorTopGrid(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateReferrerVectorItemTopGridReport(o, p, g->m_pCurReportData->*Items, g); }
template <auto Items, auto Daily> bool fn_b_VectorDailyChart(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateVectorItemDailyChartReport(o, p, g->m_pCurReportData->*Items, g->m_pCurReportData->*Daily, g); }

struct SSectionRow {
    int32_t id;
    FSectionWriter write;
};

constexpr SSectionRow kSectionRows[] = {
    // Countries, file types, search engines
    {53,  fn_b_VectorTopChart<&R::regions>},
    {54,  fn_b_VectorDailyChart<&R::regions, &R::countrySeries>},
    {55,  fn_b_ReferrerVectorTopGrid<&R::regions>},
    {91,  fn_b_VectorDailyChart<&R::fileTypes, &R::fileTypeSeries>},
    {92,  fn_b_VectorTopChart<&R::fileTypes>},
    {93,  fn_b_VectorTopGrid<&R::fileTypes>},
    {104, fn_b_VectorTopChart<&R::searchEngines>},
    {105, fn_b_VectorDailyChart<&R::searchEngines, &R::searchEngineSeries>},
    {106, fn_b_ReferrerVectorTopGrid<&R::searchEngines>},
    // Maps with a daily chart
    {80,  fn_b_MapDailyChart<&R::directories, &R::dailyDirectories>},
    {81,  fn_b_MapTopChart<&R::directories>},
    {82,  fn_b_MapTopGrid<&R::directories>},
    {94,  fn_b_MapDailyChart<&R::extensions, &R::dailyExtensions>},
    {95,  fn_b_MapTopChart<&R::extensions>},
    {96,  fn_b_MapTopGrid<&R::extensions>},
    {111, fn_b_MapTopChart<&R::keywords>},
    {112, fn_b_MapDailyChart<&R::keywords, &R::dailyKeywords>},
    {113, fn_b_MapTopGrid<&R::keywords>},
    {114, fn_b_MapTopChart<&R::browsers>},
    {115, fn_b_MapDailyChart<&R::browsers, &R::dailyBrowsers>},
    {116, fn_b_MapTopGrid<&R::browsers>},
    {117, fn_b_MapTopChart<&R::platforms>},
    {118, fn_b_MapDailyChart<&R::platforms, &R::dailyPlatforms>},
    {119, fn_b_MapTopGrid<&R::platforms>},
    {120, fn_b_MapTopChart<&R::spiders>},
    {121, fn_b_MapDailyChart<&R::spiders, &R::dailySpiders>},
    {122, fn_b_MapTopGrid<&R::spiders>},
    {179, fn_b_MapDailyChart<&R::servers, &R::dailyServers>},
    {180, fn_b_MapTopChart<&R::servers>},
    {181, fn_b_MapTopGrid<&R::servers>},
    {182, fn_b_MapDailyChart<&R::sites, &R::dailySites>},
    {183, fn_b_MapTopChart<&R::sites>},
    {184, fn_b_MapTopGrid<&R::sites>},
    {185, fn_b_MapDailyChart<&R::ipPorts, &R::dailyIPPorts>},
    {186, fn_b_MapTopChart<&R::ipPorts>},
    {187, fn_b_MapTopGrid<&R::ipPorts>},
    {192, fn_b_MapDailyChart<&R::computers, &R::dailyComputers>},
    {193, fn_b_MapTopChart<&R::computers>},
    {194, fn_b_MapTopGrid<&R::computers>},
    {195, fn_b_MapDailyChart<&R::hosts, &R::dailyHosts>},
    {196, fn_b_MapTopChart<&R::hosts>},
    {197, fn_b_MapTopGrid<&R::hosts>},
    {220, fn_b_MapTopChart<&R::mobileDevices>},
    {221, fn_b_MapDailyChart<&R::mobileDevices, &R::dailyMobileDevices>},
    {222, fn_b_MapTopGrid<&R::mobileDevices>},
    {223, fn_b_MapTopChart<&R::browserLanguages>},
    {224, fn_b_MapDailyChart<&R::browserLanguages, &R::dailyBrowserLanguages>},
    {225, fn_b_MapTopGrid<&R::browserLanguages>},
    // Maps without a daily chart
    {164, fn_b_MapTopChart<&R::domains>},
    {165, fn_b_MapTopGrid<&R::domains>},
    {166, fn_b_MapTopChart<&R::topLevelDomains>},
    {167, fn_b_MapTopChart<&R::topLevelDomains>},
    {168, fn_b_MapTopGrid<&R::topLevelDomains>},
    {169, fn_b_MapTopChart<&R::isps>},
    {170, fn_b_MapTopGrid<&R::isps>},
    // Referrers, search phrases, departments
    {98,  fn_b_MapTopChart<&R::referringSites>},
    {99,  fn_b_MapDailyChart<&R::referringSites, &R::dailyReferringSites>},
    {102, fn_b_ReferrerMapTopGrid<&R::referringSites>},
    {100, fn_b_MapTopChart<&R::referringURLs>},
    {101, fn_b_MapDailyChart<&R::referringURLs, &R::dailyReferringURLs>},
    {103, fn_b_ReferrerMapTopGrid<&R::referringURLs>},
    {108, fn_b_MapTopChart<&R::phrases>},
    {109, fn_b_MapDailyChart<&R::phrases, &R::dailyPhrases>},
    {110, fn_b_ReferrerMapTopGrid<&R::phrases>},
    {203, fn_b_MapDailyChart<&R::departments, &R::dailyDepartments>},
    {204, fn_b_MapTopChart<&R::departments>},
    {205, fn_b_MapTopGrid<&R::departments>},
    // Errors and status codes, tracked files
    {123, fn_b_MapTopChart<&R::errors>},
    {124, fn_b_MapDailyChart<&R::errors, &R::dailyErrors>},
    {125, fn_b_MapTopGrid<&R::errors>},
    {126, fn_b_MapTopGrid<&R::windowsErrors>},
    {217, fn_b_MapTopChart<&R::errors>},
    {218, fn_b_MapDailyChart<&R::errors, &R::dailyErrors>},
    {219, fn_b_MapTopGrid<&R::errors>},
    {134, fn_b_MapTopChart<&R::trackedFiles>},
    {135, fn_b_MapDailyChart<&R::trackedFiles, &R::dailyTrackedFiles>},
    {136, fn_b_MapTopGrid<&R::trackedFiles>},
};
// clang-format on

}  // namespace

bool CReportGenerator::mfn_b_GenerateSectionTemplateReport(CReportOption& option, CKFile& page) {
    const auto row = std::find_if(std::begin(kSectionRows), std::end(kSectionRows),
                                  [&option](const SSectionRow& r) { return r.id == option.m_eID; });
    if (row == std::end(kSectionRows)) return false;
    if (!m_pCurReportData) {
        KLOG_ERROR("no report period");
        return true;
    }
    row->write(option, page, this);  // a writer's failures stay inside it
    return true;
}
