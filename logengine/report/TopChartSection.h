// Copyright (c) Kurmo Rivex developers.
//
// The top-N charts of one statistics container: the leading items of a
// string-keyed map (directories, browsers, domains, referrers, phrases,
// errors, status codes, tracked files ...) or of an id-indexed vector
// (countries, file types, search engines), one column per item, one series
// for the metric the report node's sort field names. The charts are
// described through the report generator's chart generator, which writes
// the chart file and its page piece; nothing else is written. Also the
// helpers the other chart writers share: the chart kind of a presentation
// and the metric of a sort field.
//
// Thread-safety: none; runs on the thread that writes the report.
#pragma once

#include <cstdint>
#include <string>

#include "config/ReportCatalogue.h"
#include "foundation/KContainers.h"
#include "foundation/KFixedStringMap.h"

class CChartGenerator;
class CKFile;
class CReportGenerator;
class CReportOption;

// The chart kind (EChartKind) of a presentation: pie 0, line 1, column 2,
// bar 3; -1 after an error line for a presentation that is no chart.
int32_t fn_i_GetChartTypeByReportType(EReportType type);

// The counter a chart of the four-counter records draws for a sort field:
// hits, bandwidth and page views as they are; visits for 1 and, after an
// error line, for any other field.
ERptSortFieldType fn_e_GetChartMetric(ERptSortFieldType field);
// The metric's name translated in section "Field": "Hits", "Visits",
// "Bandwidth", "Pageviews" ("Pageview" when singularPageview is set, as
// the per-day charts of vectors name it).
// REQUIRES: metric is one that fn_e_GetChartMetric returns.
std::string fn_s_GetChartMetricName(ERptSortFieldType metric, bool singularPageview = false);

// The analysis option "trackfilelimit" (a negative value as 0): the most
// tracked files a chart of them shows.
int32_t fn_i_GetTrackedFileLimit();

// Starts a chart of option: resets generator's chart generator and makes
// option its current report node. Null, after an error line, when there is
// no generator or no chart generator.
CChartGenerator* fn_p_BeginSectionChart(CReportOption& option, CReportGenerator* generator);

// Map form. Charts the items of the node's top N (only items with a value
// for the metric, largest first; ties in no defined order) into one column
// each, labelled by their key: report 123 adds the status description,
// 204 converts the key to UTF-8, 164, 166, 167 and 169 label an empty key
// "Unknown" (other reports log an error line and leave the label empty).
// Report 134 shows at most "trackfilelimit" items. True, whatever the chart
// generator reports; false (error line, nothing drawn) without a generator
// or chart generator.
// Instantiated for CWebBaseStatData, CReferrerStatData,
// CReferrerSiteStatData, CReferrerURLStatData, CErrorStatData and
// CTrackedFilesStatData. The map is read only.
template <class T>
bool fn_b_GenerateMapItemTopChartReport(CReportOption& option, CKFile& page, kfixed_stringmap<T>& items,
                                        CReportGenerator* generator);

// Vector form, for countries (report 53: region names), file types (92:
// the options' file-type names, "Unknown File Type" for element 0 and any
// other id) and search engines (104: the options' engine names). A country
// or engine id with no name slot logs an error line and leaves its column
// without label and value. False (error line) when an item is listed for
// another report id: no chart is written then; false (error line) also
// without a generator or chart generator. True otherwise, whatever the
// chart generator reports.
// Instantiated for CRegionData, CWebBaseStatData and CSearchEngineStatData.
template <class T>
bool fn_b_GenerateVectorItemTopChartReport(CReportOption& option, CKFile& page, kvector<T>& items,
                                           CReportGenerator* generator);

// The statistics vectors charted by item, and how an element is labelled.
enum class EVectorKind { None, Countries, FileTypes, SearchEngines };
enum class EVectorItemLabel { Labelled, SkipItem, UnknownReport };
// The label of element id of a vector of kind, converted to UTF-8:
// countries the region name (242 and ids without a name: empty), file
// types the name of file type id - 1 of the options ("Unknown File Type"
// for 0 and ids past the list), search engines the engine's name:
// Labelled. SkipItem (error line) for a country or engine id without a
// name slot; UnknownReport (error line) for kind None.
EVectorItemLabel fn_e_GetVectorItemLabel(EVectorKind kind, int32_t id, std::string& label);
