// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the charts of a period's activity over time, by day,
// by month, by day of the week and by hour of the day, for one counter
// each (the counter number the dispatch passes). They only describe the
// chart; the chart generator writes the file and its page piece. Also the
// month range of a period, which the monthly grid shares.
#include <algorithm>

#include "charts/ChartGenerator.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/KFile.h"
#include "foundation/KTime.h"
#include "foundation/LanguageManager.h"
#include "foundation/NumberFormat.h"
#include "report/DailyChartSection.h"
#include "report/ReportGenerator.h"
#include "statdb/WebReportData.h"

namespace {

constexpr int32_t kMaxMonths = 10000;
constexpr int64_t kMegabyteUnitFrom = 10485760;  // largest daily bandwidth of 10 MiB

// What a series shows of a totals record.
enum class EPeriodValue {
    kTotal, kNormal, kSpider, kStolen,  // of hits (counter 0) or visits (1)
    kSent, kReceived,
    kPageViews, kTimePerPage, kStay, kUnique, kPagesPerVisit, kStayPerVisit, kBounceRate,
};

struct CPeriodSeries {
    std::string name;  // translated
    EPeriodValue value;
};

// The single-series counters 3 to 9: unit, series of the daily and of the
// monthly chart, value.
struct CSingleCounter {
    const char* unit;
    const char* dailySeries;
    const char* monthlySeries;
    EPeriodValue value;
};

// clang-format off
const CSingleCounter kSingleCounters[] = {
    /* 3 */ {"",   "Pageview",        "Pageviews",       EPeriodValue::kPageViews},
    /* 4 */ {"ms", "Time",            "Time",            EPeriodValue::kTimePerPage},
    /* 5 */ {"s",  "Stay Length",     "Stay Length",     EPeriodValue::kStay},
    /* 6 */ {"",   "Unique Visitors", "Unique Visitors", EPeriodValue::kUnique},
    /* 7 */ {"",   "Pageview",        "Pageviews",       EPeriodValue::kPagesPerVisit},
    /* 8 */ {"s",  "Stay Length",     "Stay Length",     EPeriodValue::kStayPerVisit},
    /* 9 */ {"%",  "Bounce Rate",     "Bounce Rate",     EPeriodValue::kBounceRate},
};
// Series of the weekly and hourly charts, by counter 0 to 3.
const char* const kWeekHourSeries[] = {"Hits", "Visits", "Bandwidth", "Pageview"};
// clang-format on

std::string fn_s_Field(const char* text) { return fn_p_GetLanguageManager()->mfn_s_GetString("Field", text); }

double fn_d_Ratio(int64_t numerator, int64_t denominator) {
    return denominator != 0 ? static_cast<double>(numerator) / static_cast<double>(denominator) : 0.0;
}

// Value of a series in record; counter tells hits from visits, divisor
// scales the byte counts.
double fn_d_PeriodValue(EPeriodValue value, int counter, const CDayStatBasicData& record, double divisor) {
    const int64_t* c = record.counters;
    const bool hits = counter == COUNTER_HITS;
    const int64_t total = hits ? c[DAYSTAT_HITS] : c[DAYSTAT_VISITS];
    const int64_t spider = hits ? c[DAYSTAT_SPIDERS] : c[DAYSTAT_SPIDERS + 1];
    const int64_t stolen = hits ? c[DAYSTAT_FILEREFERRERS] : c[DAYSTAT_STOLENOBJECTVISITS];
    switch (value) {
        case EPeriodValue::kTotal: return static_cast<double>(total);
        case EPeriodValue::kNormal: return static_cast<double>(total - spider - stolen);
        case EPeriodValue::kSpider: return static_cast<double>(spider);
        case EPeriodValue::kStolen: return static_cast<double>(stolen);
        case EPeriodValue::kSent: return static_cast<double>(c[DAYSTAT_BYTESSENT]) / divisor;
        case EPeriodValue::kReceived: return static_cast<double>(c[DAYSTAT_BYTESRECEIVED]) / divisor;
        case EPeriodValue::kPageViews: return static_cast<double>(c[DAYSTAT_PAGEHITS]);
        case EPeriodValue::kTimePerPage: return fn_d_Ratio(c[DAYSTAT_PAGETIMETAKEN], c[DAYSTAT_PAGEHITS]);
        case EPeriodValue::kStay: return static_cast<double>(c[DAYSTAT_VISITDURATION]);
        case EPeriodValue::kUnique: return static_cast<double>(c[DAYSTAT_UNIQUEVISITORS]);
        case EPeriodValue::kPagesPerVisit: return fn_d_Ratio(c[DAYSTAT_PAGEHITS], c[DAYSTAT_VISITS]);
        case EPeriodValue::kStayPerVisit: return fn_d_Ratio(c[DAYSTAT_VISITDURATION], c[DAYSTAT_VISITS]);
        case EPeriodValue::kBounceRate: return fn_d_Ratio(c[DAYSTAT_SINGLEPAGEVISITS] * 100, c[DAYSTAT_PAGEVISITS]);
    }
    return 0.0;
}

// The unit text and divisor of byte counts: MB from a largest daily
// bandwidth of 10 MiB, else KB.
double fn_d_SetBandwidthUnit(CChartGenerator& chart, const CWebReportData& data) {
    const bool megabytes = data.summary.maxDayBandwidth >= kMegabyteUnitFrom;
    chart.mfn_v_SetUnitText(megabytes ? "MB" : "KB");
    return megabytes ? 1048576.0 : 1024.0;
}

// The chart generator and period of a chart, or false after an error line.
bool fn_b_GetChartInput(CReportGenerator& generator, CChartGenerator*& chart, const CWebReportData*& data) {
    chart = generator.mfn_p_GetChartGenerator();
    data = generator.m_pCurReportData;
    if (chart && data) return true;
    KLOG_ERROR("");
    return false;
}

// Steps shared by the daily and monthly charts: the series of counter,
// added to the chart, with the legend they call for. False (error line)
// for a counter outside 0 to 9.
bool fn_b_AddPeriodSeries(CReportGenerator& generator, CChartGenerator& chart, const CWebReportData& data,
                          int counter, bool monthly, kvector<CPeriodSeries>& series, bool& legend,
                          double& divisor) {
    series.clear();
    legend = false;
    divisor = 1.0;
    if (counter == COUNTER_HITS || counter == COUNTER_VISITS) {
        series.push_back({fn_s_Field("Total"), EPeriodValue::kTotal});
        if (generator.m_bSpiderReport || generator.m_bStolenObjectReport)
            series.push_back({fn_s_Field("Normal"), EPeriodValue::kNormal});
        if (generator.m_bSpiderReport) series.push_back({fn_s_Field("Spider"), EPeriodValue::kSpider});
        if (generator.m_bStolenObjectReport) series.push_back({fn_s_Field("Stolen"), EPeriodValue::kStolen});
        chart.mfn_v_SetYAxisTitle(fn_s_Field(counter == COUNTER_HITS ? "Hits" : "Visits"));
        chart.mfn_v_SetFlag2(false);
        legend = series.size() > 1;
    } else if (counter == COUNTER_BANDWIDTH) {
        divisor = fn_d_SetBandwidthUnit(chart, data);
        series.push_back({fn_s_Field("Sent"), EPeriodValue::kSent});
        if (data.totals.counters[DAYSTAT_BYTESRECEIVED] > 0) {
            series.push_back({fn_s_Field("Receive"), EPeriodValue::kReceived});
            legend = true;
        }
    } else if (counter >= COUNTER_PAGEVIEWS && counter <= COUNTER_BOUNCERATE) {
        const CSingleCounter& single = kSingleCounters[counter - COUNTER_PAGEVIEWS];
        if (*single.unit) chart.mfn_v_SetUnitText(single.unit);
        series.push_back({fn_s_Field(monthly ? single.monthlySeries : single.dailySeries), single.value});
    } else {
        KLOG_ERROR("");
        return false;
    }
    for (const CPeriodSeries& item : series) chart.mfn_v_AddSeries(item.name);
    return true;
}

// The legend by the rule of the series; the pages-per-visit chart shows
// four decimals.
void fn_v_ApplyLegend(CChartGenerator& chart, int counter, bool legend) {
    chart.mfn_v_SetShowLegend(legend);
    if (counter == COUNTER_PAGEVIEWSPERVISIT) chart.m_iDecimals = 4;
}

void fn_v_SetPeriodValues(CChartGenerator& chart, const kvector<CPeriodSeries>& series, int counter,
                          int32_t column, const CDayStatBasicData& record, double divisor) {
    for (const CPeriodSeries& item : series)
        chart.mfn_b_SetValue(item.name, column, fn_d_PeriodValue(item.value, counter, record, divisor));
}

// The weekly and hourly charts: one column per record of totals.
bool fn_b_WriteWeekHourChart(CReportGenerator& generator, CReportOption& option, CKFile& page, int counter,
                             bool hourly) {
    CChartGenerator* chart = nullptr;
    const CWebReportData* data = nullptr;
    if (!fn_b_GetChartInput(generator, chart, data)) return false;
    chart->mfn_v_Begin(option);
    if (counter < COUNTER_HITS || counter > COUNTER_PAGEVIEWS) {
        KLOG_ERROR("");
        return false;
    }
    const std::string name = fn_s_Field(kWeekHourSeries[counter]);
    const double divisor = counter == COUNTER_BANDWIDTH ? fn_d_SetBandwidthUnit(*chart, *data) : 1.0;
    chart->mfn_v_SetType(CHARTKIND_COLUMN);
    chart->mfn_v_SetXAxisTitle(hourly ? fn_s_Field("Hour") : std::string());
    chart->mfn_v_SetYAxisTitle(name);
    chart->mfn_v_AddSeries(name);
    chart->mfn_v_SetShowLegend(false);
    if (!hourly) chart->mfn_v_SetFlag2(false);

    const kvector<CDayStatBasicData>& records = hourly ? data->hourly : data->weekdayTotals;
    const int32_t columns = hourly ? 24 : 7;
    chart->mfn_v_SetColumnCount(columns);
    const int32_t count = std::min(columns, static_cast<int32_t>(records.size()));
    for (int32_t i = 0; i < count; ++i) {
        chart->mfn_b_SetColumnName(i, hourly ? fn_s_GetNumberStr(static_cast<uint64_t>(i)) : fn_s_GetWeekName(i, false));
        const int64_t* c = records[static_cast<size_t>(i)].counters;
        double value = 0;
        switch (counter) {
            case COUNTER_HITS: value = static_cast<double>(c[DAYSTAT_HITS]); break;
            case COUNTER_VISITS: value = static_cast<double>(c[DAYSTAT_VISITS]); break;
            case COUNTER_BANDWIDTH:
                value = static_cast<double>(c[DAYSTAT_BYTESSENT] + c[DAYSTAT_BYTESRECEIVED]) / divisor; break;
            default: value = static_cast<double>(c[DAYSTAT_PAGEHITS]); break;
        }
        chart->mfn_b_SetValue(name, i, value);
    }
    chart->mfn_b_GenerateChart(generator.m_sCurReportFolder, page);
    return true;
}

}  // namespace

int32_t CReportGenerator::mfn_i_GetPeriodMonths(const CWebReportData& data, int32_t& firstYear, int32_t& firstMonth) {
    firstYear = data.firstTime.GetYear();
    firstMonth = data.firstTime.GetMonth();
    const int64_t months = (static_cast<int64_t>(data.lastTime.GetYear()) - firstYear) * 12 +
                           (data.lastTime.GetMonth() - firstMonth) + 1;
    return static_cast<int32_t>(std::clamp<int64_t>(months, 1, kMaxMonths));
}

bool CReportGenerator::mfn_b_GenerateDailyChartReport(CReportOption& option, CKFile& page, int counter) {
    CChartGenerator* chart = nullptr;
    const CWebReportData* data = nullptr;
    if (!fn_b_GetChartInput(*this, chart, data)) return false;
    chart->mfn_v_Begin(option);
    chart->mfn_v_SetXAxisTitle(fn_s_Field("Date"));
    kvector<CPeriodSeries> series;
    bool legend = false;
    double divisor = 1.0;
    if (!fn_b_AddPeriodSeries(*this, *chart, *data, counter, false, series, legend, divisor)) return false;
    fn_v_ApplyLegend(*chart, counter, legend);

    // Column count, kind and the short-date labels of the calendar days;
    // the kind may turn the legend on, so the rule is applied again.
    const CChartDayRange range = fn_x_GetChartDayRange(data->firstTime, data->lastTime);
    fn_v_SetChartDayColumns(*chart, range);
    fn_v_ApplyLegend(*chart, counter, legend);
    for (int32_t day = 0; day < range.count; ++day) {
        const auto record = data->dayTotals.find(fn_id_GetChartDayIdx(range, day));
        if (record != data->dayTotals.end()) fn_v_SetPeriodValues(*chart, series, counter, day, record->second, divisor);
    }
    chart->mfn_b_GenerateChart(m_sCurReportFolder, page);
    return true;
}

bool CReportGenerator::mfn_b_GenerateMonthlyChartReport(CReportOption& option, CKFile& page, int counter) {
    CChartGenerator* chart = nullptr;
    const CWebReportData* data = nullptr;
    if (!fn_b_GetChartInput(*this, chart, data)) return false;
    chart->mfn_v_Begin(option);
    kvector<CPeriodSeries> series;
    bool legend = false;
    double divisor = 1.0;
    if (!fn_b_AddPeriodSeries(*this, *chart, *data, counter, true, series, legend, divisor)) return false;
    fn_v_ApplyLegend(*chart, counter, legend);

    int32_t year = 0;
    int32_t month = 0;
    const int32_t months = mfn_i_GetPeriodMonths(*data, year, month);
    chart->mfn_v_SetType(months > 12 ? CHARTKIND_LINE : CHARTKIND_COLUMN);
    chart->mfn_v_SetXAxisTitle(fn_s_Field("Month"));
    fn_v_ApplyLegend(*chart, counter, legend);
    chart->mfn_v_SetColumnCount(months);
    for (int32_t i = 0; i < months; ++i) {
        chart->mfn_b_SetColumnName(i, fn_s_GetMonthName(month - 1));
        const auto record = data->monthTotals.find(year * 100 + month);
        if (record != data->monthTotals.end()) fn_v_SetPeriodValues(*chart, series, counter, i, record->second, divisor);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    chart->mfn_b_GenerateChart(m_sCurReportFolder, page);
    return true;
}

bool CReportGenerator::mfn_b_GenerateWeeklyChartReport(CReportOption& option, CKFile& page, int counter) {
    return fn_b_WriteWeekHourChart(*this, option, page, counter, false);
}

bool CReportGenerator::mfn_b_GenerateHourlyChartReport(CReportOption& option, CKFile& page, int counter) {
    return fn_b_WriteWeekHourChart(*this, option, page, counter, true);
}
