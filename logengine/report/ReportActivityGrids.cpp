// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the activity tables of a period, one row per day, per
// month, per day of the week and per hour of the day, each followed by an
// "Average" and a "Total" row. Written through the grid generator.
#include <algorithm>
#include <unordered_set>

#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/KFile.h"
#include "foundation/KTime.h"
#include "foundation/LanguageManager.h"
#include "foundation/NumberFormat.h"
#include "report/DailyChartSection.h"
#include "report/GridGenerator.h"
#include "report/ReportGenerator.h"
#include "statdb/StatDataManager.h"
#include "statdb/WebReportData.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// The counters a row of these tables shows.
struct CActivityValues {
    int64_t hits = 0;
    int64_t pages = 0;
    int64_t visits = 0;
    int64_t stay = 0;  // seconds
    int64_t sent = 0;
    int64_t received = 0;
    int64_t unique = 0;
    int64_t errors = 0;

    int64_t mfn_i64_Bandwidth() const { return sent + received; }
};

CActivityValues fn_x_Values(const CDayStatBasicData& record) {
    const int64_t* c = record.counters;
    CActivityValues v;
    v.hits = c[DAYSTAT_HITS];
    v.pages = c[DAYSTAT_PAGEHITS];
    v.visits = c[DAYSTAT_VISITS];
    v.stay = c[DAYSTAT_VISITDURATION];
    v.sent = c[DAYSTAT_BYTESSENT];
    v.received = c[DAYSTAT_BYTESRECEIVED];
    v.unique = c[DAYSTAT_UNIQUEVISITORS];
    v.errors = c[DAYSTAT_ERRORHITS];
    return v;
}

std::string fn_s_Field(const char* text) { return fn_p_GetLanguageManager()->mfn_s_GetString("Field", text); }

// The stay per visit; "0:00" without visits.
std::string fn_s_StayPerVisit(int64_t stay, int64_t visits) {
    return fn_s_FormatDuration(visits > 0 ? stay / visits : 0);
}

// The grid of the current period, reset for option; null (error line)
// without a grid or a period.
CGridGenerator* fn_p_StartGrid(CReportGenerator& generator, CReportOption& option) {
    CGridGenerator* grid = generator.mfn_p_GetGridGenerator();
    if (!grid || !generator.m_pCurReportData) {
        KLOG_ERROR("");
        return nullptr;
    }
    grid->mfn_v_Reset(option);
    return grid;
}

// The columns of the monthly, weekly and hourly tables.
void fn_v_AddPeriodColumns(CGridGenerator& grid, const char* firstHeading) {
    grid.mfn_v_AddColumn(firstHeading, "100%", "center", true, true);
    grid.mfn_v_AddColumn("Hits", "0%", "", true, true);
    for (const char* heading : {"Pages", "Visits", "Average Visit Length", "Bandwidth"})
        grid.mfn_v_AddColumn(heading, "", "", true, true);
}

// Columns 1-5 of the monthly, weekly and hourly tables.
void fn_v_SetPeriodCells(CGridGenerator& grid, int32_t row, int64_t hits, int64_t pages, int64_t visits,
                         const std::string& stayText, int64_t bandwidth) {
    grid.mfn_v_SetIntValue(row, 1, hits);
    grid.mfn_v_SetIntValue(row, 2, pages);
    grid.mfn_v_SetIntValue(row, 3, visits);
    grid.mfn_v_SetValue(row, 4, stayText);
    grid.mfn_v_SetSizeValue(row, 5, bandwidth);
}

// The weekly and hourly tables: one row per record, the average over the
// constant row count whatever the period's length.
bool fn_b_WriteWeekHourGrid(CReportGenerator& generator, CReportOption& option, CKFile& page, bool hourly) {
    CGridGenerator* grid = fn_p_StartGrid(generator, option);
    if (!grid) return true;
    const CWebReportData& data = *generator.m_pCurReportData;
    fn_v_AddPeriodColumns(*grid, hourly ? "Hour" : "Day Of Week");
    const int32_t rows = hourly ? 24 : 7;
    grid->mfn_v_InitRows(rows, 2);
    const kvector<CDayStatBasicData>& records = hourly ? data.hourly : data.weekdayTotals;
    const int32_t count = std::min(rows, static_cast<int32_t>(records.size()));
    for (int32_t i = 0; i < count; ++i) {
        grid->mfn_v_SetValue(i, 0, hourly ? fn_s_Format("%02d:00 - %02d:59", i, i) : fn_s_GetWeekName(i, false));
        const CActivityValues v = fn_x_Values(records[static_cast<size_t>(i)]);
        fn_v_SetPeriodCells(*grid, i, v.hits, v.pages, v.visits, fn_s_StayPerVisit(v.stay, v.visits),
                            v.mfn_i64_Bandwidth());
    }
    const CActivityValues total = fn_x_Values(data.totals);
    grid->mfn_v_SetValue(rows, 0, fn_s_Field("Average"));
    fn_v_SetPeriodCells(*grid, rows, total.hits / rows, total.pages / rows, total.visits / rows,
                        fn_s_StayPerVisit(total.stay, total.visits), total.mfn_i64_Bandwidth() / rows);
    grid->mfn_v_SetValue(rows + 1, 0, fn_s_Field("Total"));
    fn_v_SetPeriodCells(*grid, rows + 1, total.hits, total.pages, total.visits, "N/A", total.mfn_i64_Bandwidth());
    grid->mfn_b_GenerateGrid(page);
    return true;
}

}  // namespace

bool CReportGenerator::mfn_b_GenerateDailyActivityReport(CReportOption& option, CKFile& page) {
    CGridGenerator* grid = fn_p_StartGrid(*this, option);
    if (!grid) return true;
    const CWebReportData& data = *m_pCurReportData;
    const bool split = data.totals.counters[DAYSTAT_BYTESRECEIVED] > 0;
    grid->mfn_v_AddColumn("Date", "100%", "center", true, true);
    grid->mfn_v_AddColumn("Hits", "0%", "", true, true);
    for (const char* heading : {"Pages", "Visits", "Stay Length"}) grid->mfn_v_AddColumn(heading, "", "", true, true);
    if (split) {
        grid->mfn_v_AddColumn("Bandwidth&nbsp;(Sent)", "", "right", true, false);
        grid->mfn_v_AddColumn("Bandwidth&nbsp;(Receive)", "", "right", true, false);
    } else {
        grid->mfn_v_AddColumn("Bandwidth", "", "", true, true);
    }
    grid->mfn_v_AddColumn("Unique Visitors", "", "", true, true);
    grid->mfn_v_AddColumn("Errors", "", "", true, true);

    const CChartDayRange range = fn_x_GetChartDayRange(data.firstTime, data.lastTime);
    const int32_t days = range.count;
    if (days <= 0) {
        KLOG_ERROR("");
        return true;
    }
    // Cells 1 to the end of a row; the unique-visitor cell given as text.
    const auto setCells = [&](int32_t row, const CActivityValues& v, const std::string& stayText,
                              const std::string& uniqueText) {
        int32_t column = 1;
        grid->mfn_v_SetIntValue(row, column++, v.hits);
        grid->mfn_v_SetIntValue(row, column++, v.pages);
        grid->mfn_v_SetIntValue(row, column++, v.visits);
        grid->mfn_v_SetValue(row, column++, stayText);
        grid->mfn_v_SetSizeValue(row, column++, v.sent);
        if (split) grid->mfn_v_SetSizeValue(row, column++, v.received);
        grid->mfn_v_SetValue(row, column++, uniqueText);
        grid->mfn_v_SetIntValue(row, column, v.errors);
    };

    // Days whose statistics file was damaged, also by the loads of this
    // report: not days without hits.
    std::unordered_set<int32_t> missingDays;
    if (m_pStatDataManager)
        for (const CDamagedDayFile& day : m_pStatDataManager->mfn_x_GetMissingDays()) missingDays.insert(day.dayIdx);
    grid->mfn_v_InitRows(days, 2);
    int64_t daysWithData = 0;
    int64_t uniqueSum = 0;
    for (int32_t i = 0; i < days; ++i) {
        const CKTime time(range.first + i * kSecondsPerDay);
        grid->mfn_v_SetValue(i, 0, CCharsetUtil::mfn_s_AnsiToUTF8(fn_s_FormatDate(time, 3)));
        const int dayOfWeek = time.GetDayOfWeek();
        if (dayOfWeek == 1 || dayOfWeek == 7) grid->mfn_b_SetRowType(i, GRIDROW_WEEKEND);
        const int32_t dayIdx = fn_id_GetChartDayIdx(range, i);
        if (missingDays.count(dayIdx)) {
            const std::string missing = fn_s_Field("missing");
            for (int32_t column = 1; column < static_cast<int32_t>(grid->mfn_x_GetColumns().size()); ++column)
                grid->mfn_v_SetValue(i, column, missing);
            continue;
        }
        const auto record = data.dayTotals.find(dayIdx);
        CActivityValues v;
        if (record != data.dayTotals.end()) {
            v = fn_x_Values(record->second);
            uniqueSum += v.unique;
            ++daysWithData;
        }
        setCells(i, v, fn_s_FormatDuration(v.stay), fn_s_GetNumberStr(static_cast<uint64_t>(std::max<int64_t>(v.unique, 0))));
    }

    const CActivityValues total = fn_x_Values(data.totals);
    grid->mfn_v_SetValue(days, 0, fn_s_Field("Average"));
    if (daysWithData > 0) {
        const int64_t d = daysWithData;
        CActivityValues average;
        average.hits = total.hits / d;
        average.pages = total.pages / d;
        average.visits = total.visits / d;
        average.sent = total.sent / d;
        average.received = total.received / d;
        average.errors = total.errors / d;
        setCells(days, average, fn_s_FormatDuration(total.stay / d),
                 fn_s_GetNumberStr(static_cast<uint64_t>(std::max<int64_t>(uniqueSum / d, 0))));
    } else {
        KLOG_ERROR("");
    }
    grid->mfn_v_SetValue(days + 1, 0, fn_s_Field("Total"));
    setCells(days + 1, total, fn_s_FormatDuration(total.stay), "N/A");
    grid->mfn_b_GenerateGrid(page);
    return true;
}

bool CReportGenerator::mfn_b_GenerateMonthlyGridReport(CReportOption& option, CKFile& page) {
    CGridGenerator* grid = fn_p_StartGrid(*this, option);
    if (!grid) return true;
    const CWebReportData& data = *m_pCurReportData;
    fn_v_AddPeriodColumns(*grid, "Month");
    int32_t year = 0;
    int32_t month = 0;
    const int32_t months = mfn_i_GetPeriodMonths(data, year, month);
    grid->mfn_v_InitRows(months, 2);
    for (int32_t i = 0; i < months; ++i) {
        grid->mfn_v_SetValue(i, 0, CCharsetUtil::mfn_s_AnsiToUTF8(fn_s_FormatMonth(CKTime(year, month, 1, 1, 1, 1))));
        const auto record = data.monthTotals.find(year * 100 + month);
        if (record != data.monthTotals.end()) {
            const CActivityValues v = fn_x_Values(record->second);
            fn_v_SetPeriodCells(*grid, i, v.hits, v.pages, v.visits, fn_s_StayPerVisit(v.stay, v.visits),
                                v.mfn_i64_Bandwidth());
        } else {
            fn_v_SetPeriodCells(*grid, i, 0, 0, 0, fn_s_FormatDuration(0), 0);
        }
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }

    const CActivityValues total = fn_x_Values(data.totals);
    // Averages are over the months holding data; without any, the average
    // cells stay empty.
    const auto monthsWithData = static_cast<int64_t>(data.monthTotals.size());
    grid->mfn_v_SetValue(months, 0, fn_s_Field("Average"));
    if (monthsWithData > 0) {
        fn_v_SetPeriodCells(*grid, months, total.hits / monthsWithData, total.pages / monthsWithData,
                            total.visits / monthsWithData, fn_s_StayPerVisit(total.stay, total.visits),
                            total.mfn_i64_Bandwidth() / monthsWithData);
    }
    grid->mfn_v_SetValue(months + 1, 0, fn_s_Field("Total"));
    fn_v_SetPeriodCells(*grid, months + 1, total.hits, total.pages, total.visits, "N/A", total.mfn_i64_Bandwidth());
    grid->mfn_b_GenerateGrid(page);
    return true;
}

bool CReportGenerator::mfn_b_GenerateWeeklyGridReport(CReportOption& option, CKFile& page) {
    return fn_b_WriteWeekHourGrid(*this, option, page, false);
}

bool CReportGenerator::mfn_b_GenerateHourlyGridReport(CReportOption& option, CKFile& page) {
    return fn_b_WriteWeekHourGrid(*this, option, page, true);
}
