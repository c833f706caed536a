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
// The container is a template argument, a pointer to a member of CWebReportData, so each instance
// is a plain function with the FSectionWriter signature and fits the table without a capture. The
// member's type comes with the pointer, so one wrapper serves containers of different types, and a
// container the writer cannot take fails at compile time.
template <auto Items> bool fn_b_MapTopGrid(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateMapItemTopGridReport(o, p, g->m_pCurReportData->*Items, g); }
// Same binding as the plain map grid, but it goes to the referrer grid writer. Which of the two a
// table report gets is decided only by its row: referring sites, referring URLs and search phrases
// use this one, browsers or directories the plain one.
template <auto Items> bool fn_b_ReferrerMapTopGrid(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateReferrerMapItemTopGridReport(o, p, g->m_pCurReportData->*Items, g); }
// Two members are bound here, the items of the whole period first and their daily data second.
// Both must describe the same subject. The template accepts two unrelated members if the writer
// can take their types, so a mixed-up pair in the table may still compile.
template <auto Items, auto Daily> bool fn_b_MapDailyChart(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateMapItemDailyChartReport(o, p, g->m_pCurReportData->*Items, g->m_pCurReportData->*Daily, g); }
// The period pointer is read when the writer runs, not when the table is built, so the same
// constant table serves whatever period m_pCurReportData points to at that moment. It is
// dereferenced without a test, as in the other wrappers, so callers must have checked it for null.
template <auto Items> bool fn_b_VectorTopChart(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateVectorItemTopChartReport(o, p, g->m_pCurReportData->*Items, g); }
// In the table only the file types use this plain vector grid; countries and search engines go to
// the referrer variant below.
template <auto Items> bool fn_b_VectorTopGrid(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateVectorItemTopGridReport(o, p, g->m_pCurReportData->*Items, g); }
// The vector counterpart of the referrer map grid. The items must be a vector here, because the
// map and vector writers are separate functions and the wrapper does no conversion between them.
template <auto Items> bool fn_b_ReferrerVectorTopGrid(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateReferrerVectorItemTopGridReport(o, p, g->m_pCurReportData->*Items, g); }
// As with the map version, the order of the arguments counts: period items, then the series per
// day. For example, RPTID_DAILYFILETYPEACCESS passes fileTypes and fileTypeSeries.
template <auto Items, auto Daily> bool fn_b_VectorDailyChart(CReportOption& o, CKFile& p, CReportGenerator* g) { return fn_b_GenerateVectorItemDailyChartReport(o, p, g->m_pCurReportData->*Items, g->m_pCurReportData->*Daily, g); }

// Ties a report id to its writer. A row holds nothing that depends on a period, a page or a
// generator, which is what lets the whole table be constexpr.
struct SSectionRow {
    // Compared with the option's m_eID. Ids should be unique in the table, since the search stops
    // at the first match and a second row with the same id would not be reached.
    int32_t id;
    // Called without a null test, so a row must name a writer.
    FSectionWriter write;
};

// To add a section report, add a row here; the order of rows decides nothing but which of two
// equal ids wins. Several ids may share a container: the error and the status code reports both
// read errors, and both top level domain charts read topLevelDomains. As an example,
// RPTID_DAILYBROWSERS finds the instance bound to browsers and dailyBrowsers, which hands both
// containers of the current period to the daily chart writer.
constexpr SSectionRow kSectionRows[] = {
    // Countries, file types, search engines
    {RPTID_MOSTACTIVECOUNTRIES_PIE,   fn_b_VectorTopChart<&R::regions>},
    {RPTID_DAILYVISITORCOUNTRIES,     fn_b_VectorDailyChart<&R::regions, &R::countrySeries>},
    {RPTID_MOSTACTIVECOUNTRIES_TABLE, fn_b_ReferrerVectorTopGrid<&R::regions>},
    {RPTID_DAILYFILETYPEACCESS,       fn_b_VectorDailyChart<&R::fileTypes, &R::fileTypeSeries>},
    {RPTID_TOPFILETYPEACCESS_PIE,     fn_b_VectorTopChart<&R::fileTypes>},
    {RPTID_TOPFILETYPEACCESS_TABLE,   fn_b_VectorTopGrid<&R::fileTypes>},
    {RPTID_TOPSEARCHENGINES_BAR,      fn_b_VectorTopChart<&R::searchEngines>},
    {RPTID_DAILYSEARCHENGINES,        fn_b_VectorDailyChart<&R::searchEngines, &R::searchEngineSeries>},
    {RPTID_TOPSEARCHENGINES_TABLE,    fn_b_ReferrerVectorTopGrid<&R::searchEngines>},
    // Maps with a daily chart
    {RPTID_DAILYDIRECTORYACCESS,         fn_b_MapDailyChart<&R::directories, &R::dailyDirectories>},
    {RPTID_TOPDIRECTORYACCESS_BAR,       fn_b_MapTopChart<&R::directories>},
    {RPTID_TOPDIRECTORYACCESS_TABLE,     fn_b_MapTopGrid<&R::directories>},
    {RPTID_DAILYFILEEXTENSIONACCESS,     fn_b_MapDailyChart<&R::extensions, &R::dailyExtensions>},
    {RPTID_TOPFILEEXTENSIONACCESS_BAR,   fn_b_MapTopChart<&R::extensions>},
    {RPTID_TOPFILEEXTENSIONACCESS_TABLE, fn_b_MapTopGrid<&R::extensions>},
    {RPTID_TOPSEARCHKEYWORDS_BAR,        fn_b_MapTopChart<&R::keywords>},
    {RPTID_DAILYSEARCHKEYWORDS,          fn_b_MapDailyChart<&R::keywords, &R::dailyKeywords>},
    {RPTID_TOPSEARCHKEYWORDS_TABLE,      fn_b_MapTopGrid<&R::keywords>},
    {RPTID_TOPBROWSERS_PIE,              fn_b_MapTopChart<&R::browsers>},
    {RPTID_DAILYBROWSERS,                fn_b_MapDailyChart<&R::browsers, &R::dailyBrowsers>},
    {RPTID_TOPBROWSERS_TABLE,            fn_b_MapTopGrid<&R::browsers>},
    {RPTID_TOPPLATFORMS_PIE,             fn_b_MapTopChart<&R::platforms>},
    {RPTID_DAILYPLATFORMS,               fn_b_MapDailyChart<&R::platforms, &R::dailyPlatforms>},
    {RPTID_TOPPLATFORMS_TABLE,           fn_b_MapTopGrid<&R::platforms>},
    {RPTID_TOPSPIDERS_BAR,               fn_b_MapTopChart<&R::spiders>},
    {RPTID_DAILYSPIDERACTIVITY,          fn_b_MapDailyChart<&R::spiders, &R::dailySpiders>},
    {RPTID_TOPSPIDERS_TABLE,             fn_b_MapTopGrid<&R::spiders>},
    {RPTID_DAILYSERVERS,                 fn_b_MapDailyChart<&R::servers, &R::dailyServers>},
    {RPTID_TOPSERVERS_BAR,               fn_b_MapTopChart<&R::servers>},
    {RPTID_TOPSERVERS_TABLE,             fn_b_MapTopGrid<&R::servers>},
    {RPTID_DAILYSITES,                   fn_b_MapDailyChart<&R::sites, &R::dailySites>},
    {RPTID_TOPSITES_BAR,                 fn_b_MapTopChart<&R::sites>},
    {RPTID_TOPSITES_TABLE,               fn_b_MapTopGrid<&R::sites>},
    {RPTID_DAILYIPPORT,                  fn_b_MapDailyChart<&R::ipPorts, &R::dailyIPPorts>},
    {RPTID_TOPIPPORT_BAR,                fn_b_MapTopChart<&R::ipPorts>},
    {RPTID_TOPIPPORT_TABLE,              fn_b_MapTopGrid<&R::ipPorts>},
    {RPTID_DAILYCOMPUTERS,               fn_b_MapDailyChart<&R::computers, &R::dailyComputers>},
    {RPTID_TOPCOMPUTERS_BAR,             fn_b_MapTopChart<&R::computers>},
    {RPTID_TOPCOMPUTERS_TABLE,           fn_b_MapTopGrid<&R::computers>},
    {RPTID_DAILYHOST,                    fn_b_MapDailyChart<&R::hosts, &R::dailyHosts>},
    {RPTID_TOPHOST_BAR,                  fn_b_MapTopChart<&R::hosts>},
    {RPTID_TOPHOST_TABLE,                fn_b_MapTopGrid<&R::hosts>},
    {RPTID_TOPMOBILEDEVICE_PIE,          fn_b_MapTopChart<&R::mobileDevices>},
    {RPTID_DAILYMOBILEDEVICEACTIVITY,    fn_b_MapDailyChart<&R::mobileDevices, &R::dailyMobileDevices>},
    {RPTID_TOPMOBILEDEVICE_TABLE,        fn_b_MapTopGrid<&R::mobileDevices>},
    {RPTID_TOPBROWSERLANGUAGE_PIE,       fn_b_MapTopChart<&R::browserLanguages>},
    {RPTID_DAILYBROWSERLANGUAGEACTIVITY, fn_b_MapDailyChart<&R::browserLanguages, &R::dailyBrowserLanguages>},
    {RPTID_TOPBROWSERLANGUAGE_TABLE,     fn_b_MapTopGrid<&R::browserLanguages>},
    // Maps without a daily chart
    {RPTID_TOPDOMAINNAMES_BAR,     fn_b_MapTopChart<&R::domains>},
    {RPTID_TOPDOMAINNAMES_TABLE,   fn_b_MapTopGrid<&R::domains>},
    {RPTID_TOPLEVELDOMAINBYVISITS, fn_b_MapTopChart<&R::topLevelDomains>},
    {RPTID_TOPLEVELDOMAIN_BAR,     fn_b_MapTopChart<&R::topLevelDomains>},
    {RPTID_TOPLEVELDOMAIN_TABLE,   fn_b_MapTopGrid<&R::topLevelDomains>},
    {RPTID_TOPISP_BAR,             fn_b_MapTopChart<&R::isps>},
    {RPTID_TOPISP_TABLE,           fn_b_MapTopGrid<&R::isps>},
    // Referrers, search phrases, departments
    {RPTID_TOPREFERRINGSITES_BAR,   fn_b_MapTopChart<&R::referringSites>},
    {RPTID_DAILYREFERRINGSITES,     fn_b_MapDailyChart<&R::referringSites, &R::dailyReferringSites>},
    {RPTID_TOPREFERRINGSITES_TABLE, fn_b_ReferrerMapTopGrid<&R::referringSites>},
    {RPTID_TOPREFERRINGURL_BAR,     fn_b_MapTopChart<&R::referringURLs>},
    {RPTID_DAILYREFERRINGURL,       fn_b_MapDailyChart<&R::referringURLs, &R::dailyReferringURLs>},
    {RPTID_TOPREFERRINGURL_TABLE,   fn_b_ReferrerMapTopGrid<&R::referringURLs>},
    {RPTID_TOPSEARCHPHRASES_BAR,    fn_b_MapTopChart<&R::phrases>},
    {RPTID_DAILYSEARCHPHRASES,      fn_b_MapDailyChart<&R::phrases, &R::dailyPhrases>},
    {RPTID_TOPSEARCHPHRASES_TABLE,  fn_b_ReferrerMapTopGrid<&R::phrases>},
    {RPTID_DAILYDEPT,               fn_b_MapDailyChart<&R::departments, &R::dailyDepartments>},
    {RPTID_TOPDEPT_BAR,             fn_b_MapTopChart<&R::departments>},
    {RPTID_TOPDEPT_TABLE,           fn_b_MapTopGrid<&R::departments>},
    // Errors and status codes, tracked files
    {RPTID_TOPERRORS_PIE,               fn_b_MapTopChart<&R::errors>},
    {RPTID_DAILYERRORS,                 fn_b_MapDailyChart<&R::errors, &R::dailyErrors>},
    {RPTID_TOPERRORS_TABLE,             fn_b_MapTopGrid<&R::errors>},
    {RPTID_WINDOWSERRORS,               fn_b_MapTopGrid<&R::windowsErrors>},
    {RPTID_TOPSTATUSCODES_CHART,        fn_b_MapTopChart<&R::errors>},
    {RPTID_DAILYSTATUSCODES,            fn_b_MapDailyChart<&R::errors, &R::dailyErrors>},
    {RPTID_TOPSTATUSCODES_TABLE,        fn_b_MapTopGrid<&R::errors>},
    {RPTID_TOPTRACKEDFILESACCESS_BAR,   fn_b_MapTopChart<&R::trackedFiles>},
    {RPTID_DAILYTRACKEDFILESACCESS,     fn_b_MapDailyChart<&R::trackedFiles, &R::dailyTrackedFiles>},
    {RPTID_TOPTRACKEDFILESACCESS_TABLE, fn_b_MapTopGrid<&R::trackedFiles>},
};
// clang-format on

}  // namespace

// The result tells whether the id belongs to this table, not whether the report was written. It is
// false only for an id without a row, and in that case page has not been touched.
bool CReportGenerator::mfn_b_GenerateSectionTemplateReport(CReportOption& option, CKFile& page) {
    // A linear search is enough for a table this short, and it leaves the rows free to be grouped
    // by subject instead of sorted by id.
    const auto row = std::find_if(std::begin(kSectionRows), std::end(kSectionRows),
                                  [&option](const SSectionRow& r) { return r.id == option.m_eID; });
    // This test comes before the one for the period, so an unknown id gives false even when there
    // is no period to report on.
    if (row == std::end(kSectionRows)) return false;
    // The one null check for all the wrappers above, which go through this pointer at once. The id
    // is known at this point, so the answer stays true although nothing is written.
    if (!m_pCurReportData) {
        KLOG_ERROR("no report period");
        return true;
    }
    // The writer's bool is dropped on purpose of the contract above: passing it on would make a
    // failed report look like an id that has no row.
    row->write(option, page, this);  // a writer's failures stay inside it
    return true;
}
