// Copyright (c) Kurmo Rivex developers.
//
// The per-day charts of one statistics container: the leading items of a
// string-keyed map (directories, browsers, referrers, phrases, errors,
// status codes, tracked files ...) or of an id-indexed vector (countries,
// file types, search engines), chosen and ordered by their totals over the
// report period as in the top chart, followed day by day: one series per
// item, one column per calendar day of the period (a line chart, a column
// chart for a single day). The values come from the matching per-day
// container. Described through the report generator's chart generator,
// which writes the chart file and its page piece; nothing else is written.
// Also the day columns, which other per-day charts share.
//
// Thread-safety: none; runs on the thread that writes the report.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KContainers.h"
#include "foundation/KFixedStringMap.h"
#include "statdb/WebReportData.h"

class CChartGenerator;
class CKFile;
class CKTime;
class CReportGenerator;
class CReportOption;

// The calendar days of a report period.
struct CChartDayRange {
    int64_t first = 0;  // 00:00:00 of the first day
    int32_t count = 0;  // 0 when the times give no day range
};

// From the calendar day of start to that of end. A range that cannot be
// computed (a time that does not convert, end before start) has no days.
CChartDayRange fn_x_GetChartDayRange(const CKTime& start, const CKTime& end);
// The day index yyyymmdd of day (0-based) of range.
int32_t fn_id_GetChartDayIdx(const CChartDayRange& range, int32_t day);
// Column count = the days, the kind (line for more than one day, else
// column), the legend on, and each column labelled with its short date
// (UTF-8).
void fn_v_SetChartDayColumns(CChartGenerator& chart, const CChartDayRange& range);
// Adds series and sets its value for each day of range: metric's counter
// of that day's record in days, 0 for a day without a record or without
// days (null). Neither days nor anything else is changed.
void fn_v_AddChartDaySeries(CChartGenerator& chart, const std::string& series, const CChartDayRange& range,
                            const CPerDayBaseMap* days, ERptSortFieldType metric);

// Starts the per-day chart of option over the generator's current period:
// the metric of option's sort field (set into metric) as the value-axis
// title ("Pageview" for page views when singularPageview is set), the
// category caption off and the day columns of the period (set into range).
// Null, after an error line, without a generator, a chart generator or a
// current period.
CChartGenerator* fn_p_BeginDailyChart(CReportOption& option, CReportGenerator* generator, bool singularPageview,
                                      ERptSortFieldType& metric, CChartDayRange& range);

// Map form. One series per item of the node's top N by the metric of its
// sort field, named by its key (report 124 adds the status description,
// 203 converts the key to UTF-8; an empty key names an empty series);
// report 135 shows at most "trackfilelimit" items. daily holds each item's
// per-day records under the item's key; an item without them draws zeros.
// Both containers are read only. True, whatever the chart generator
// reports; false (error line, nothing drawn) without a chart generator or a
// current period.
// Instantiated for CWebBaseStatData, CReferrerStatData,
// CReferrerSiteStatData, CReferrerURLStatData, CErrorStatData and
// CTrackedFilesStatData.
template <class T>
bool fn_b_GenerateMapItemDailyChartReport(CReportOption& option, CKFile& page, kfixed_stringmap<T>& items,
                                          CDailyBaseMap& daily, CReportGenerator* generator);

// Vector form, for countries (report 54), file types (91) and search
// engines (105), named as in the top chart of the vector; daily holds the
// per-day records of element i at index i. A country or engine id without
// a name slot logs an error line and gets no series. False (error line, no
// chart written) when an item is listed for another report id; with no
// item listed the chart is written with its day columns only.
// Instantiated for CRegionData, CWebBaseStatData and CSearchEngineStatData.
template <class T>
bool fn_b_GenerateVectorItemDailyChartReport(CReportOption& option, CKFile& page, kvector<T>& items,
                                             kvector<CPerDayBaseMap>& daily, CReportGenerator* generator);
