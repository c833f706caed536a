// Copyright (c) Kurmo Rivex developers.
#include "report/DailyChartSection.h"

#include <algorithm>
#include <ctime>

#include "charts/ChartGenerator.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"
#include "report/ReportGenerator.h"
#include "report/SortedView.h"
#include "report/TopChartSection.h"
#include "report/TopGridCommon.h"
#include "statdb/NestedStatData.h"
#include "statdb/ReferrerSiteStatData.h"
#include "statdb/ReferrerStatData.h"
#include "statdb/ReferrerURLStatData.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// The calendar day of time at hour:minute:second; -1 when it does not convert.
int64_t fn_i64_DayTime(const CKTime& time, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = time.GetYear() - 1900;
    tm.tm_mon = time.GetMonth() - 1;
    tm.tm_mday = time.GetDay();
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return fn_i64_MakeTime(tm);
}

// The name shown in the legend, built from the map key. For the daily errors report the key is the
// status code as text, which is also what its description is looked up by.
std::string fn_s_GetDailySeriesName(int32_t reportId, const CFixedStrMapKeyString& key) {
    std::string text(key.mfn_s_View());
    if (reportId == RPTID_DAILYERRORS) return text + " " + fn_s_GetHttpStatusDesc(text);
    if (reportId == RPTID_DAILYDEPT) return CCharsetUtil::mfn_s_AnsiToUTF8(text);
    return text;
}

// Selects which set of names fn_e_GetVectorItemLabel uses for an id. A report id not listed here
// gives None.
EVectorKind fn_e_GetDailyChartVectorKind(int32_t reportId) {
    switch (reportId) {
        case RPTID_DAILYVISITORCOUNTRIES: return EVectorKind::Countries;
        case RPTID_DAILYFILETYPEACCESS: return EVectorKind::FileTypes;
        case RPTID_DAILYSEARCHENGINES: return EVectorKind::SearchEngines;
        default: return EVectorKind::None;
    }
}

}  // namespace

// Measuring from the first midnight to the last second of the last day makes the division count
// whole days. One day gives 86399 / 86400 = 0, plus 1 is 1; three days give 259199 / 86400 = 2,
// plus 1 is 3.
CChartDayRange fn_x_GetChartDayRange(const CKTime& start, const CKTime& end) {
    const int64_t first = fn_i64_DayTime(start, 0, 0, 0);
    const int64_t last = fn_i64_DayTime(end, 23, 59, 59);
    CChartDayRange range;
    // Covers both failures: a start that does not convert is -1, and an end that does not convert
    // is -1 too and so lies before any valid first. The default range has count 0, so the loops
    // over its days do nothing.
    if (first < 0 || last < first) return range;
    range.first = first;
    range.count = static_cast<int32_t>((last - first) / kSecondsPerDay + 1);
    return range;
}

int32_t fn_id_GetChartDayIdx(const CChartDayRange& range, int32_t day) {
    // day is 32 bits wide but kSecondsPerDay is 64, so the product is computed in 64 bits and does
    // not overflow for long periods.
    return CKTime(range.first + day * kSecondsPerDay).mfn_id_GetDayIdx();
}

void fn_v_SetChartDayColumns(CChartGenerator& chart, const CChartDayRange& range) {
    chart.mfn_v_SetColumnCount(range.count);
    // A line needs two points to be visible, so a single day is drawn as a column. An empty range
    // takes the column kind as well.
    chart.mfn_v_SetType(range.count > 1 ? CHARTKIND_LINE : CHARTKIND_COLUMN);
    chart.mfn_v_SetShowLegend(true);
    for (int32_t day = 0; day < range.count; ++day) {
        const CKTime time(range.first + day * kSecondsPerDay);
        chart.mfn_b_SetColumnName(day, CCharsetUtil::mfn_s_AnsiToUTF8(fn_s_FormatDate(time, 0)));
    }
}

void fn_v_AddChartDaySeries(CChartGenerator& chart, const std::string& series, const CChartDayRange& range,
                            const CPerDayBaseMap* days, ERptSortFieldType metric) {
    // The series is added before the loop, since the values below are addressed by its name. An
    // item without records still gets its legend entry and a row of zeros.
    chart.mfn_v_AddSeries(series);
    for (int32_t day = 0; day < range.count; ++day) {
        int64_t value = 0;
        if (days) {
            // Looked up with find because operator[] would insert an empty record for each day
            // without data, and days is const here. The key is the yyyymmdd index, not the 0-based
            // column number.
            const auto record = days->find(fn_id_GetChartDayIdx(range, day));
            if (record != days->end()) value = record->second.counters[metric];
        }
        // The chart takes doubles; counters up to 2^53 are passed on exactly.
        chart.mfn_b_SetValue(series, day, static_cast<double>(value));
    }
}

// Common start of the map and the vector chart. It fills metric and range, which the callers then
// need to sort the items and to add their series, so they must not use either when null comes
// back.
CChartGenerator* fn_p_BeginDailyChart(CReportOption& option, CReportGenerator* generator, bool singularPageview,
                                      ERptSortFieldType& metric, CChartDayRange& range) {
    const CWebReportData* period = generator ? generator->m_pCurReportData : nullptr;
    if (!period) {
        KLOG_ERROR("no report period");
        return nullptr;
    }
    CChartGenerator* chart = fn_p_BeginSectionChart(option, generator);
    if (!chart) return nullptr;
    metric = fn_e_GetChartMetric(option.m_eSortFieldType);
    chart->mfn_v_SetYAxisTitle(fn_s_GetChartMetricName(metric, singularPageview));
    chart->mfn_v_SetFlag2(false);
    range = fn_x_GetChartDayRange(period->firstTime, period->lastTime);
    // The columns have to exist before the callers add series, because each value is set by column
    // number.
    fn_v_SetChartDayColumns(*chart, range);
    return chart;
}

// Sorts the items by their totals over the period, then looks each of the leading ones up by key
// in daily and adds its series. The chart is written once, after the last series.
template <class T>
bool fn_b_GenerateMapItemDailyChartReport(CReportOption& option, CKFile& page, kfixed_stringmap<T>& items,
                                          CDailyBaseMap& daily, CReportGenerator* generator) {
    ERptSortFieldType metric = SORTFIELD_VISITS;
    CChartDayRange range;
    CChartGenerator* chart = fn_p_BeginDailyChart(option, generator, false, metric, range);
    if (!chart) return false;

    CStatEntryArray<T> list;
    // list refers to entries that live in items, so items must not change until the loop below is
    // done.
    fn_v_GetSortedItemArrayBySortField(items, metric, list, option.m_iItemCount);
    int32_t shown = fn_i_GetTopCount(list.size(), option.m_iItemCount);
    // The tracked-file limit can lower the count but not raise it: with 20 items to show and a
    // limit of 10, 10 are drawn.
    if (option.m_eID == RPTID_DAILYTRACKEDFILESACCESS) shown = std::min(shown, fn_i_GetTrackedFileLimit());
    for (int32_t i = 0; i < shown; ++i) {
        const CStatEntry<T>& entry = *list[static_cast<size_t>(i)];
        // Read without inserting: an item without per-day records draws zeros.
        CPerDayBaseMap scratch;
        // days may point into scratch or into the container, so it is valid for this pass of the
        // loop at most; the series copies what it needs before scratch goes. A key without data is
        // looked up as the empty string.
        const CPerDayBaseMap* days = generator->m_pCurReportData->mfn_p_FindDailyRecords(
            daily, entry.key.data ? entry.key.mfn_s_View() : std::string_view(""), scratch);
        fn_v_AddChartDaySeries(*chart, fn_s_GetDailySeriesName(option.m_eID, entry.key), range, days, metric);
    }
    chart->mfn_b_GenerateChart(generator->m_sCurReportFolder, page);
    return true;
}

// Same course as the map form, but an item is known by its index: the sorted list holds ids, and
// the id picks both the name and the per-day records.
template <class T>
bool fn_b_GenerateVectorItemDailyChartReport(CReportOption& option, CKFile& page, kvector<T>& items,
                                             kvector<CPerDayBaseMap>& daily, CReportGenerator* generator) {
    ERptSortFieldType metric = SORTFIELD_VISITS;
    CChartDayRange range;
    CChartGenerator* chart = fn_p_BeginDailyChart(option, generator, true, metric, range);
    if (!chart) return false;

    kvector<int32_t> list;
    // No item count goes into this sort; the top N is cut from the sorted ids on the next line.
    fn_v_GetSortedVectorItemArrayBySortField(items, metric, list);
    const int32_t shown = fn_i_GetTopCount(list.size(), option.m_iItemCount);
    const EVectorKind kind = fn_e_GetDailyChartVectorKind(option.m_eID);
    std::string series;
    for (int32_t i = 0; i < shown; ++i) {
        const int32_t id = list[static_cast<size_t>(i)];
        // Writes the name into series, which is reused from one pass to the next, and reports
        // whether the item can be drawn at all.
        const EVectorItemLabel named = fn_e_GetVectorItemLabel(kind, id, series);
        // Leaves before mfn_b_GenerateChart, so series added so far are not written to any file.
        if (named == EVectorItemLabel::UnknownReport) return false;
        // A skipped item has already used up its place: with 10 to show and one of them skipped,
        // the chart has 9 series.
        if (named == EVectorItemLabel::SkipItem) continue;
        // daily may be shorter than items. An id past its end gives null, which
        // fn_v_AddChartDaySeries draws as zeros.
        const CPerDayBaseMap* days = static_cast<size_t>(id) < daily.size() ? &daily[static_cast<size_t>(id)] : nullptr;
        fn_v_AddChartDaySeries(*chart, series, range, days, metric);
    }
    chart->mfn_b_GenerateChart(generator->m_sCurReportFolder, page);
    return true;
}

// clang-format off
#define KRVX_MAP_DAILY_CHART(T) \
    template bool fn_b_GenerateMapItemDailyChartReport<T>(CReportOption&, CKFile&, kfixed_stringmap<T>&, CDailyBaseMap&, CReportGenerator*);
// The template bodies live in this source file, so each type used elsewhere must be instantiated
// here; a new one without its line compiles but fails to link.
KRVX_MAP_DAILY_CHART(CWebBaseStatData)
KRVX_MAP_DAILY_CHART(CReferrerStatData)
KRVX_MAP_DAILY_CHART(CReferrerSiteStatData)
KRVX_MAP_DAILY_CHART(CReferrerURLStatData)
KRVX_MAP_DAILY_CHART(CErrorStatData)
KRVX_MAP_DAILY_CHART(CTrackedFilesStatData)
#undef KRVX_MAP_DAILY_CHART

template bool fn_b_GenerateVectorItemDailyChartReport<CRegionData>(CReportOption&, CKFile&, kvector<CRegionData>&, kvector<CPerDayBaseMap>&, CReportGenerator*);
// These lines do the same for the vector form and are spelled out, without a macro.
template bool fn_b_GenerateVectorItemDailyChartReport<CWebBaseStatData>(CReportOption&, CKFile&, kvector<CWebBaseStatData>&, kvector<CPerDayBaseMap>&, CReportGenerator*);
template bool fn_b_GenerateVectorItemDailyChartReport<CSearchEngineStatData>(CReportOption&, CKFile&, kvector<CSearchEngineStatData>&, kvector<CPerDayBaseMap>&, CReportGenerator*);
// clang-format on
