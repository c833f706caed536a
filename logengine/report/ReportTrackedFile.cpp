// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the sections of one tracked file that read the file's
// own statistics record: general statistics, daily activity (chart and
// table), the referrer and query-string lists and the parameter analysis;
// and the dispatch of every tracked-file section. The previous and next
// pages and the paths through the file are in ReportTrackedFilePath.cpp.
#include <cstdio>

#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KFile.h"
#include "foundation/NumberFormat.h"
#include "report/DailyChartSection.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplate.h"
#include "report/TopChartSection.h"
#include "report/TopGridCommon.h"
#include "statdb/PageTitlePicker.h"
#include "statdb/StatSortItem.h"
#include "statdb/WebReportData.h"

namespace {

// Query-string lists at least this long are not written: every entry
// would be sorted and linked.
constexpr uint32_t kMaxQueryEntries = 5000;

// clang-format off
constexpr STopGridColumn kReferrerColumns[] = {
    {"URL",                     TOPCOL_ITEM},
    {"Visits",                  TOPCOL_COUNT},
    {"% of Total &nbsp;Visits", TOPCOL_RATIO},
};
// Shared by the query-string list and the parameter analysis. Column 0 holds the row number, so
// these five land in columns 1 to 5, and their order has to match fn_v_SetFileShareCells, which
// writes to columns 2 to 5 by fixed index.
constexpr STopGridColumn kParameterColumns[] = {
    {"Parameters",             TOPCOL_ITEM},
    {"Hits",                   TOPCOL_COUNT},
    {"% of File &nbsp;Hits",   TOPCOL_RATIO},
    {"Visits",                 TOPCOL_COUNT},
    {"% of File &nbsp;Visits", TOPCOL_RATIO},
};
// clang-format on

// Calendar days from the period's first to its last time, at least 1.
int64_t fn_i64_GetPeriodDays(const CWebReportData& data) {
    // Works on elapsed seconds, rounded up to whole days: 90000 seconds give (90000 + 86399) /
    // 86400 = 2, and exactly 86400 give 1. A last time at or before the first gives 0, which the
    // return raises to 1, so callers can divide by the result.
    const int64_t seconds = data.lastTime - data.firstTime;
    const int64_t days = seconds > 0 ? (seconds + 86399) / 86400 : 0;
    return days < 1 ? 1 : days;
}

// value / divisor with two decimals; 0 when the divisor is 0 or less.
std::string fn_s_Ratio(double value, double divisor) {
    // The quotient is not scaled, so callers that want a percentage multiply value by 100 first. 7
    // hits in 2 visits give 3.50; with 0 visits the result is 0.00 and nothing is divided.
    return fn_s_FormatDouble(divisor > 0 ? value / divisor : 0.0, 2);
}

// hits, share of the file's hits, visits, share of the file's visits from
// column 2 on.
void fn_v_SetFileShareCells(CGridGenerator& grid, int32_t row, const CWebBaseStatData& counts,
                            const CWebBaseStatData& file) {
    // Shares are taken against the file's own counts, not the period's: 30 hits of a file with 120
    // are a quarter. Column 1 is left to the caller, as it may be a link or plain text.
    grid.mfn_v_SetIntValue(row, 2, counts.counters[SORTFIELD_HITS]);
    grid.mfn_v_SetPercentValue(row, 3, fn_d_GetShare(counts.counters[SORTFIELD_HITS], file.counters[SORTFIELD_HITS]));
    grid.mfn_v_SetIntValue(row, 4, counts.counters[SORTFIELD_VISITS]);
    grid.mfn_v_SetPercentValue(row, 5,
                               fn_d_GetShare(counts.counters[SORTFIELD_VISITS], file.counters[SORTFIELD_VISITS]));
}

// The link of a query string: the tracked file's path (without a query of
// its own) with the query string.
std::string fn_s_QueryLink(const std::string& home, const std::string& file, std::string_view query) {
    // Without a question mark find returns npos and substr keeps the whole name. A file /a.asp?x=1
    // with the query y=2 gives home followed by /a.asp?y=2: the file's own query is replaced, not
    // extended.
    return home + file.substr(0, file.find('?')) + "?" + std::string(query);
}

}  // namespace

// The results of the section methods are dropped, so the return is true whatever a section does.
// The null test here also covers the section methods that dereference file.record without a test
// of their own.
bool CReportGenerator::mfn_b_GenerateTrackedFileReport(CReportOption& option, CKFile& page,
                                                       const CTrackedFileArrayItem& file) {
    if (!file.record) return true;
    CTrackedFilesStatData& record = *file.record;
    switch (static_cast<int32_t>(option.m_eID)) {
        case RPTID_GENERALSTATISTICS_FILE: mfn_b_GenerateTrackedFileGeneralStaticReport(option, page, file); break;
        case RPTID_DAILYACTIVITY_FILE_LINE: mfn_b_GenerateDailyActivityTrackedFileReport(option, page, file); break;
        case RPTID_DAILYACTIVITY_FILE_TABLE:
            mfn_b_GenerateDailyActivityTrackedFileStaticReport(option, page, file); break;
        case RPTID_REFERRERSOFFILE: mfn_b_GenerateTrackedFileTopListReport(option, page, record.referrers, file); break;
        case RPTID_REFERRERSOFVISITSWHOACCESSEDFILE:
            mfn_b_GenerateTrackedFileTopListReport(option, page, record.visitReferrers, file); break;
        // A list of 5000 entries or more is skipped whole, not cut; one of 4999 is still sorted
        // and written. The referrer lists above have no such limit.
        case RPTID_TOPPARAMETERS:
            if (record.queries.GetCount() < kMaxQueryEntries)
                mfn_b_GenerateTrackedFileTopListReport(option, page, record.queries, file);
            break;
        case RPTID_PARAMETERANALYSIS: mfn_b_GenerateTrackedFileParameterReport(option, page, file); break;
        case RPTID_TOPPREVIOUSPAGE:
        case RPTID_TOPNEXTPAGE: mfn_b_GenerateTopTrackedFileEntryExitPageStaticReport(option, page, file); break;
        case RPTID_TOPPATHINCLUDEFILE: mfn_b_GenerateTrackedFilePathReport(option, page, file); break;
        default: break;
    }
    return true;
}

// Prints its rows straight to the page stream between mfn_b_BeginGrid and mfn_b_EndGrid, where the
// other tables here fill the grid generator first. Needs a non-null file.record.
bool CReportGenerator::mfn_b_GenerateTrackedFileGeneralStaticReport(CReportOption& option, CKFile& page,
                                                                    const CTrackedFileArrayItem& file) {
    // mfn_b_BeginGrid stands last so that it runs only once template, data and stream are known to
    // be there. After it succeeds there is no return before mfn_b_EndGrid, which keeps the two
    // calls paired; a new early exit would have to close the grid too.
    if (!m_pTemplate || !m_pCurReportData || !page.m_pStream || !mfn_b_BeginGrid(option, page)) {
        KLOG_ERROR("");
        return false;
    }
    const CTableStyle& style = m_pTemplate->m_xTableStyle;
    FILE* out = page.m_pStream;
    // A row across both columns. The label goes into the HTML as it is, so the caller has to
    // escape it where needed, as is done for the page title.
    const auto caption = [out](const std::string& rowClass, const std::string& label) {
        std::fprintf(out, "<tr class=\"%s\">\n<td colspan=\"2\">&nbsp;%s&nbsp;</td>\n</tr>\n", rowClass.c_str(),
                     label.c_str());
    };
    // Unlike caption, this translates the label itself; text is printed unchanged. The '%'
    // arguments feed the %c conversions, so the widths come out as 100% and 0%.
    const auto value = [out](const std::string& rowClass, const char* label, const std::string& text) {
        std::fprintf(out,
                     "<tr class=\"%s\">\n<td width=\"100%c\">&nbsp;%s&nbsp;</td>\n<td width=\"0%c\" nowrap><p "
                     "align=\"right\">&nbsp;%s&nbsp;</p></td>\n</tr>\n",
                     rowClass.c_str(), '%', fn_s_GetFieldText(label).c_str(), '%', text.c_str());
    };

    // The title rows appear only if titles are enabled, the picker exists, the lookup succeeds and
    // the title is not empty. The order of the tests matters: the picker pointer is checked before
    // it is used.
    std::string title;
    if (m_rProfile.m_bGetPageTitle && g_pPageTitlePicker &&
        g_pPageTitlePicker->mfn_b_GetTitle(m_rProject.mfn_s_GetHomePage() + fn_s_ReplaceAngleBrackets(file.name),
                                           title) &&
        !title.empty()) {
        caption(style.m_sTitleRow, fn_s_GetFieldText("Title"));
        caption(style.m_sSolidRow, fn_s_EscapeHtml(title));
    }

    const CWebReportData& data = *m_pCurReportData;
    // At least 1, so the per-day figures can divide by it, including the integer division of the
    // bandwidth, where a zero would be fatal.
    const double days = static_cast<double>(fn_i64_GetPeriodDays(data));
    const int64_t hits = file.record->counters[SORTFIELD_HITS];
    const int64_t visits = file.record->counters[SORTFIELD_VISITS];
    const int64_t bytes = file.record->counters[SORTFIELD_BANDWIDTH];
    const STopGridCounts period = fn_x_GetPeriodCounts(data);

    caption(style.m_sTitleRow, fn_s_GetFieldText("Hits"));
    // A negative count is raised to 0 before the cast, since as uint64_t it would print as a huge
    // number. The averages work in double and take the count as it is.
    value(style.m_sSolidRow, "Hits", fn_s_GetNumberStr(static_cast<uint64_t>(std::max<int64_t>(hits, 0))));
    value(style.m_sOddRow, "Average Hits per Day", fn_s_Ratio(static_cast<double>(hits), days));
    value(style.m_sSolidRow, "Average Hits per Visit",
          fn_s_Ratio(static_cast<double>(hits), static_cast<double>(visits)));
    // The factor 100 turns the plain ratio into a percentage: 25 hits in a period of 200 give
    // 12.50%. A period without hits gives 0.00%.
    value(style.m_sOddRow, "% of Total Hits",
          fn_s_Ratio(static_cast<double>(hits) * 100, static_cast<double>(period.hits)) + "%");

    caption(style.m_sTitleRow, fn_s_GetFieldText("Visits"));
    value(style.m_sSolidRow, "Visits", fn_s_GetNumberStr(static_cast<uint64_t>(std::max<int64_t>(visits, 0))));
    value(style.m_sOddRow, "Average Visits per Day", fn_s_Ratio(static_cast<double>(visits), days));
    value(style.m_sSolidRow, "% of Total &nbsp;Visits",
          fn_s_Ratio(static_cast<double>(visits) * 100, static_cast<double>(period.visits)) + "%");

    std::fprintf(out, "<tr class=\"%s\">\n<td colspan=\"2\">&nbsp;Bandwidth</td>\n</tr>\n", style.m_sTitleRow.c_str());
    const uint64_t positiveBytes = static_cast<uint64_t>(std::max<int64_t>(bytes, 0));
    value(style.m_sSolidRow, "Bandwidth", fn_s_FormatBandwidth(positiveBytes));
    value(style.m_sOddRow, "Average Bandwidth per Day",
          fn_s_FormatBandwidth(positiveBytes / static_cast<uint64_t>(days)));
    value(style.m_sSolidRow, "% of Total &nbsp;Bandwidth",
          fn_s_Ratio(static_cast<double>(bytes) * 100, static_cast<double>(period.bandwidth)) + "%");

    // The rows are already written at this point, so a failure here does not take them back; it
    // shows in the log and the return value.
    if (!mfn_b_EndGrid(option, page)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

// Draws one series, named after the file, over the days of the period. The option's sort field
// selects the metric, which both titles the Y axis and picks the values, so the two agree.
bool CReportGenerator::mfn_b_GenerateDailyActivityTrackedFileReport(CReportOption& option, CKFile& page,
                                                                    const CTrackedFileArrayItem& file) {
    if (!m_pCurReportData) return true;
    CChartGenerator* chart = fn_p_BeginSectionChart(option, this);
    if (!chart) return true;
    const ERptSortFieldType metric = fn_e_GetChartMetric(option.m_eSortFieldType);
    chart->mfn_v_SetYAxisTitle(fn_s_GetChartMetricName(metric));
    chart->mfn_v_SetFlag2(false);
    const CChartDayRange range = fn_x_GetChartDayRange(m_pCurReportData->firstTime, m_pCurReportData->lastTime);
    fn_v_SetChartDayColumns(*chart, range);
    // Has to follow fn_v_SetChartDayColumns: that step sets the chart kind, which may turn the
    // legend on.
    chart->mfn_v_SetShowLegend(false);
    CPerDayBaseMap scratch;
    const CPerDayBaseMap* days =
        m_pCurReportData->mfn_p_FindDailyRecords(m_pCurReportData->dailyTrackedFiles, file.name, scratch);
    fn_v_AddChartDaySeries(*chart, file.name, range, days, metric);
    chart->mfn_b_GenerateChart(m_sCurReportFolder, page);
    return true;
}

bool CReportGenerator::mfn_b_GenerateDailyActivityTrackedFileStaticReport(CReportOption& option, CKFile& page,
                                                                          const CTrackedFileArrayItem& file) {
    if (!m_pCurReportData || !m_pGridGenerator) return true;
    const CChartDayRange range = fn_x_GetChartDayRange(m_pCurReportData->firstTime, m_pCurReportData->lastTime);
    // The day count is the divisor of the averages at the end, so an empty range has to stop here.
    if (range.count <= 0) {
        KLOG_ERROR("");
        return true;
    }
    CGridGenerator& grid = *m_pGridGenerator;
    grid.mfn_v_Reset(option);
    grid.mfn_v_AddColumn("Date", "", "center", true, true);
    grid.mfn_v_AddColumn("Hits", "0%", "", true, true);
    grid.mfn_v_AddColumn("Visits", "", "", true, true);
    grid.mfn_v_AddColumn("Bandwidth", "", "", true, true);
    const int32_t n = range.count;
    // n day rows plus two summary rows at n and n + 1: for 30 days the average is row 30 and the
    // total row 31.
    grid.mfn_v_InitRows(n, 2);

    CPerDayBaseMap scratch;
    const CPerDayBaseMap* days =
        m_pCurReportData->mfn_p_FindDailyRecords(m_pCurReportData->dailyTrackedFiles, file.name, scratch);
    for (int32_t i = 0; i < n; ++i) {
        grid.mfn_v_SetValue(i, 0,
                            CCharsetUtil::mfn_s_AnsiToUTF8(fn_s_FormatDate(CKTime(range.first + i * 86400LL), 3)));
        // Declared inside the loop so that a day without a record shows default counts and not
        // those of the day before. Such days still get their row.
        CWebBaseStatData day;
        if (days) {
            const auto found = days->find(fn_id_GetChartDayIdx(range, i));
            if (found != days->end()) day = found->second;
        }
        grid.mfn_v_SetIntValue(i, 1, day.counters[SORTFIELD_HITS]);
        grid.mfn_v_SetIntValue(i, 2, day.counters[SORTFIELD_VISITS]);
        grid.mfn_v_SetSizeValue(i, 3, day.counters[SORTFIELD_BANDWIDTH]);
    }
    // Average and total come from the file's own record, not from adding up the day rows. The
    // averages use integer division, so 100 hits in 30 days show as 3.
    const CWebBaseStatData& total = *file.record;
    grid.mfn_v_SetValue(n, 0, fn_s_GetFieldText("Average"));
    grid.mfn_v_SetIntValue(n, 1, total.counters[SORTFIELD_HITS] / n);
    grid.mfn_v_SetIntValue(n, 2, total.counters[SORTFIELD_VISITS] / n);
    grid.mfn_v_SetSizeValue(n, 3, total.counters[SORTFIELD_BANDWIDTH] / n);
    grid.mfn_v_SetValue(n + 1, 0, fn_s_GetFieldText("Total"));
    grid.mfn_v_SetIntValue(n + 1, 1, total.counters[SORTFIELD_HITS]);
    grid.mfn_v_SetIntValue(n + 1, 2, total.counters[SORTFIELD_VISITS]);
    grid.mfn_v_SetSizeValue(n + 1, 3, total.counters[SORTFIELD_BANDWIDTH]);
    grid.mfn_b_GenerateGrid(page);
    return true;
}

// Serves the two referrer lists and the query strings. The report ID picks the layout and the way
// a row is filled, while sorting, item limit and row numbers are shared.
bool CReportGenerator::mfn_b_GenerateTrackedFileTopListReport(CReportOption& option, CKFile& page,
                                                              kfixed_stringmap<CWebBaseStatData>& items,
                                                              const CTrackedFileArrayItem& file) {
    if (!m_pCurReportData || !m_pGridGenerator) return true;
    kvector<CStatSortItem> sorted;
    fn_v_GetSortedStatItemArray(items, sorted, option.m_eSortFieldType);
    const int32_t count = fn_i_GetTopCount(sorted.size(), option.m_iItemCount);
    // Tested before the grid is started, so an empty list writes nothing, not even a table head.
    if (count == 0) return true;

    const bool queries = option.m_eID == RPTID_TOPPARAMETERS;
    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    if (queries)
        fn_v_AddTopGridColumns(grid, kParameterColumns);
    else
        fn_v_AddTopGridColumns(grid, kReferrerColumns);
    grid.mfn_v_InitRows(count, 1);

    const CWebBaseStatData& fileCounts = *file.record;
    const std::string home = m_rProject.mfn_s_GetHomePage();
    // Adds up the listed rows only, so an item limit lowers the subtotal when it cuts entries off.
    CWebBaseStatData sum;
    for (int32_t i = 0; i < count; ++i) {
        const auto* entry = sorted[static_cast<size_t>(i)].mfn_p_GetEntry<kfixed_stringmap<CWebBaseStatData>>();
        const std::string key(entry->key.mfn_s_View());
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        sum += entry->value;
        if (queries) {
            grid.mfn_v_SetLinkValue(i, key, fn_s_QueryLink(home, file.name, key));
            fn_v_SetFileShareCells(grid, i, entry->value, fileCounts);
            continue;
        }
        const int64_t visits = entry->value.counters[SORTFIELD_VISITS];
        grid.mfn_v_SetLinkValue(i, key, key);
        grid.mfn_v_SetIntValue(i, 2, visits);
        grid.mfn_v_SetPercentValue(i, 3, fn_d_GetShare(visits, fileCounts.counters[SORTFIELD_VISITS]));
    }
    fn_v_SetSummaryLabel(grid, count, "Subtotal");
    if (queries) {
        fn_v_SetFileShareCells(grid, count, sum, fileCounts);
    } else {
        grid.mfn_v_SetIntValue(count, 2, sum.counters[SORTFIELD_VISITS]);
        grid.mfn_v_SetPercentValue(
            count, 3, fn_d_GetShare(sum.counters[SORTFIELD_VISITS], m_pCurReportData->totals.counters[DAYSTAT_VISITS]));
    }
    grid.mfn_b_GenerateGrid(page);
    return true;
}

// Two levels: a caption row for a parameter, its values below it, then a total and a separator.
// The number of rows depends on how many values each parameter has, so rows are added as they come
// and mfn_v_InitRows is not used.
bool CReportGenerator::mfn_b_GenerateTrackedFileParameterReport(CReportOption& option, CKFile& page,
                                                                const CTrackedFileArrayItem& file) {
    if (!m_pGridGenerator) return true;
    using CParameterMap = kfixed_stringmap<CSplittedParameterStatData>;
    using CValueMap = kfixed_stringmap<CWebBaseStatData>;
    kvector<CStatSortItem> parameters;
    fn_v_GetSortedStatItemArray(file.record->parameters, parameters, option.m_eSortFieldType);
    const int32_t count = fn_i_GetTopCount(parameters.size(), option.m_iItemCount);
    if (count == 0) return true;

    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    fn_v_AddTopGridColumns(grid, kParameterColumns);
    const CWebBaseStatData& fileCounts = *file.record;
    const std::string notApplicable = "N/A";
    kvector<CStatSortItem> values;
    for (int32_t p = 0; p < count; ++p) {
        auto* parameter = parameters[static_cast<size_t>(p)].mfn_p_GetEntry<CParameterMap>();
        grid.mfn_v_AddCaptionRow(fn_s_EscapeHtmlBreakable(std::string(parameter->key.mfn_s_View())));
        fn_v_GetSortedStatItemArray(parameter->value.values, values, option.m_eSortFieldType);
        // The item limit applies twice, to the parameters and again to the values of each: a limit
        // of 10 allows up to 10 parameters with up to 10 values each.
        const int32_t valueCount = fn_i_GetTopCount(values.size(), option.m_iItemCount);
        for (int32_t j = 0; j < valueCount; ++j) {
            const auto* value = values[static_cast<size_t>(j)].mfn_p_GetEntry<CValueMap>();
            // Index just past the last row, read again for each value because captions, totals and
            // separators take up rows too.
            const int32_t row = static_cast<int32_t>(grid.mfn_x_GetRows().size());
            grid.mfn_v_SetIntValue(row, 0, j + 1);
            grid.mfn_v_SetValue(row, 1, fn_s_EscapeHtmlBreakable(std::string(value->key.mfn_s_View())));
            fn_v_SetFileShareCells(grid, row, value->value, fileCounts);
        }
        grid.mfn_v_AddRow(GRIDROW_SUMMARY);
        // mfn_v_AddRow has already appended this row, hence size - 1 here against the plain size
        // for the value rows.
        const int32_t total = static_cast<int32_t>(grid.mfn_x_GetRows().size()) - 1;
        // Read from the parameter's own counters and not summed over the rows, so the total does
        // not depend on how many values are listed.
        const int64_t hits = parameter->value.counters[SORTFIELD_HITS];
        grid.mfn_v_SetValue(total, 1, fn_s_GetFieldText("Total"));
        grid.mfn_v_SetIntValue(total, 2, hits);
        grid.mfn_v_SetPercentValue(total, 3, fn_d_GetShare(hits, fileCounts.counters[SORTFIELD_HITS]));
        grid.mfn_v_SetValue(total, 4, notApplicable);
        grid.mfn_v_SetValue(total, 5, notApplicable);
        grid.mfn_v_AddRow(GRIDROW_SEPARATOR);
    }
    grid.mfn_b_GenerateGrid(page);
    return true;
}
