// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the two summary tables at the head of every period, the
// general statistics (id 0) and the activity summary (id 1). They write
// their two-column rows themselves between the template's grid pieces,
// without the grid generator.
#include <cstdio>

#include "config/ProfileData.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/KFile.h"
#include "foundation/KTime.h"
#include "foundation/LanguageManager.h"
#include "foundation/NumberFormat.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplate.h"
#include "statdb/StatDataManager.h"
#include "statdb/WebReportData.h"

namespace {

// Shown as the lower bound for unique visitors when the statistics manager no longer counts them;
// the stored counter is not used in that case.
constexpr int64_t kUniqueVisitorLimit = 100000000;

// clang-format off
enum class ERowKind {
    // The values index kRowFormats, so both lists must keep the same order and a new kind needs
    // its format at the same place.
    kHeading,      // class solidrow, the label across both cells
    kValue,
    kValueOpenP,   // the value's paragraph is left open
    kLowerBound,   // "&gt;" before the value, paragraph left open
};

// A heading format takes two strings, class and label. The others take class, a percent character,
// label, a percent character and value. The percent signs of the widths come in through %c, so the
// arguments in fn_b_WriteSummaryTable must keep this order; the format is picked at run time, and
// a mismatch would be undefined behaviour.
const char* const kRowFormats[] = {
    "<tr class=\"%s\">\n<td colspan=\"2\">&nbsp;%s</td>\n</tr>\n",
    "<tr class=\"%s\">\n<td width=\"100%c\">&nbsp;%s&nbsp;</td>\n<td width=\"0%c\" nowrap><p align=\"right\">&nbsp;%s&nbsp;</p></td>\n</tr>\n",
    "<tr class=\"%s\">\n<td width=\"100%c\">&nbsp;%s&nbsp;</td>\n<td width=\"0%c\" nowrap><p align=\"right\">&nbsp;%s&nbsp;</td>\n</tr>\n",
    "<tr class=\"%s\">\n<td width=\"100%c\">&nbsp;%s&nbsp;</td>\n<td width=\"0%c\" nowrap><p align=\"right\">&nbsp;&gt;%s&nbsp;</td>\n</tr>\n",
};
// clang-format on

struct CSummaryRow {
    ERowKind kind;
    // Also the key for the translation, so rewording a label here means looking up another string.
    // Only the pointer is kept, and the text must outlive the row, as string literals do.
    const char* label;  // English text of section "Field"
    // Finished display text, already formatted; a heading leaves it empty and its format has no
    // place for it.
    std::string value;
};

// Negative counts are shown as 0, since the cast to unsigned would turn -1 into
// 18446744073709551615. They can come from the differences below: 10 hits less 7 spider hits and 5
// stolen ones is -2.
std::string fn_s_Count(int64_t n) { return fn_s_GetNumberStr(static_cast<uint64_t>(n < 0 ? 0 : n)); }
// The same floor at 0 for byte counts, which are also built by subtraction for the normal
// bandwidth.
std::string fn_s_Size(int64_t bytes) { return fn_s_FormatBandwidth(static_cast<uint64_t>(bytes < 0 ? 0 : bytes)); }
std::string fn_s_Ratio(double x) { return fn_s_FormatDouble(x, 2); }

CSummaryRow fn_x_Heading(const char* label) { return {ERowKind::kHeading, label, std::string()}; }
CSummaryRow fn_x_Value(const char* label, std::string value) { return {ERowKind::kValue, label, std::move(value)}; }

// Writes rows between the grid pieces; value rows alternate between the
// two classes starting with firstClass, heading rows do not break the turn.
bool fn_b_WriteSummaryTable(CReportGenerator& generator, CReportOption& option, CKFile& page,
                            const kvector<CSummaryRow>& rows, bool startOdd) {
    // The template is needed for its row classes. Testing it before the grid is begun means that
    // nothing has been written when this returns false.
    if (!generator.m_pTemplate) {
        KLOG_ERROR("");
        return false;
    }
    if (!generator.mfn_b_BeginGrid(option, page)) {
        KLOG_ERROR("");
        return false;
    }
    const CTableStyle& style = generator.m_pTemplate->m_xTableStyle;
    CLanguageManager* language = fn_p_GetLanguageManager();
    // With startOdd true, the rows heading, value, value, heading, value get solid, odd, even,
    // solid, odd.
    bool odd = startOdd;
    for (const CSummaryRow& row : rows) {
        const std::string label = language->mfn_s_GetString("Field", row.label);
        // The cast is in range only as long as each kind has an entry in kRowFormats.
        const char* format = kRowFormats[static_cast<int>(row.kind)];
        if (row.kind == ERowKind::kHeading) {
            std::fprintf(page.m_pStream, format, style.m_sSolidRow.c_str(), label.c_str());
            // Leaves the loop body before odd is flipped, which is why a heading does not disturb
            // the alternation.
            continue;
        }
        const std::string& rowClass = odd ? style.m_sOddRow : style.m_sEvenRow;
        odd = !odd;
        std::fprintf(page.m_pStream, format, rowClass.c_str(), '%', label.c_str(), '%', row.value.c_str());
    }
    // The rows are in the page by now, so a failure here is reported to the caller but takes
    // nothing back.
    if (!generator.mfn_b_EndGrid(option, page)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

// Days the per-day averages divide by: the days holding data, as in the
// daily table's average row, at least 1. Calendar days would give a sparse
// log over many years an average below one hit.
int64_t fn_i64_PeriodDays(const CWebReportData& data) {
    // The result is at least 1, and the callers rely on it: they divide integers by it without a
    // test. 500 hits on 10 days with data give 50 a day, however many calendar days lie between
    // them.
    const auto days = static_cast<int64_t>(data.dayTotals.size());
    return days < 1 ? 1 : days;
}

// Per-visit and per-hit averages: 0 when there is nothing to divide by.
double fn_d_PerUnit(int64_t total, int64_t divisor) {
    // Converts before dividing to keep the fraction: 7 hits in 2 visits give 3.5, and no visits
    // give 0 instead of infinity.
    return divisor > 0 ? static_cast<double>(total) / static_cast<double>(divisor) : 0.0;
}
// Whole units for durations and bytes, rounded toward zero: 125 over 2 gives 62. The test also
// guards against an integer division by zero, which is undefined.
int64_t fn_i64_PerUnit(int64_t total, int64_t divisor) { return divisor > 0 ? total / divisor : 0; }

// The long date of a day number yyyymmdd; an invalid number is time 0.
std::string fn_s_LongDate(int32_t dayNumber) {
    // 20240315 splits into year 2024, then 315 / 100 = 3 for the month and 15 for the day. A
    // marker such as -1 gives year 0, fails the test below and leaves time at its default.
    const int year = dayNumber / 10000;
    const int month = dayNumber % 10000 / 100;
    const int day = dayNumber % 100;
    CKTime time;
    if (year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= 31) time = CKTime(year, month, day, 0, 0, 0);
    return CCharsetUtil::mfn_s_AnsiToUTF8(fn_s_FormatDate(time, 2));
}

// The summary marks "none" as -1; that shows as an empty cell.
std::string fn_s_WeekdayText(int32_t day) { return day >= 0 && day <= 6 ? fn_s_GetWeekName(day, false) : ""; }
// Hour 9 becomes "09:00 - 09:59"; values outside 0 to 23 give an empty cell, so no invented hour
// appears.
std::string fn_s_HourText(int32_t hour) {
    return hour >= 0 && hour <= 23 ? fn_s_Format("%02d:00 - %02d:59", hour, hour) : "";
}

}  // namespace

bool CReportGenerator::mfn_b_GenerateSummaryStaticReport(CReportOption& option, CKFile& page) {
    if (!m_pCurReportData) {
        KLOG_ERROR("");
        return false;
    }
    const CWebReportData& data = *m_pCurReportData;
    // A pointer into the totals of the current period, not a copy; the DAYSTAT_ constants are
    // positions in this array.
    const int64_t* c = data.totals.counters;
    const int64_t days = fn_i64_PeriodDays(data);
    const int64_t hits = c[DAYSTAT_HITS];
    const int64_t visits = c[DAYSTAT_VISITS];
    const int64_t pageViews = c[DAYSTAT_PAGEHITS];
    const int64_t stay = c[DAYSTAT_VISITDURATION];
    // Sent and received bytes count together, and the bandwidth averages below are taken from this
    // sum.
    const int64_t bandwidth = c[DAYSTAT_BYTESSENT] + c[DAYSTAT_BYTESRECEIVED];
    const int64_t spiderHits = c[DAYSTAT_SPIDERS];
    // The spider group lies in consecutive counters: hits at its base, visits at base + 1, bytes
    // at base + 3.
    const int64_t spiderVisits = c[DAYSTAT_SPIDERS + 1];
    const int64_t spiderBytes = c[DAYSTAT_SPIDERS + 3];
    const int64_t stolenHits = c[DAYSTAT_FILEREFERRERS];
    // Unlike the spider visits, these come from a counter of their own and not from base + 1 of
    // the group; only hits and bytes are read from the DAYSTAT_FILEREFERRERS group.
    const int64_t stolenVisits = c[DAYSTAT_STOLENOBJECTVISITS];
    const int64_t stolenBytes = c[DAYSTAT_FILEREFERRERS + 3];
    // The pages group is element 1 of the file-type vector.
    const int64_t uniquePageViews = data.fileTypes.size() > 1 ? data.fileTypes[1].counters[SORTFIELD_VISITS] : 0;

    kvector<CSummaryRow> rows;
    rows.push_back(fn_x_Heading("Hits"));
    rows.push_back(fn_x_Value("Total Hits", fn_s_Count(hits)));
    // Normal means neither spider nor stolen: 100 hits with 20 from spiders and 5 stolen leave 75.
    // Visits and bandwidth are split the same way further down.
    rows.push_back(fn_x_Value("Normal Hits", fn_s_Count(hits - spiderHits - stolenHits)));
    rows.push_back(fn_x_Value("Spider Hits", fn_s_Count(spiderHits)));
    rows.push_back(fn_x_Value("Stolen Object Hits", fn_s_Count(stolenHits)));
    // An integer division, so 7 hits over 2 days show 3; the averages per visit keep two decimals
    // instead.
    rows.push_back(fn_x_Value("Average Hits per Day", fn_s_Count(hits / days)));
    rows.push_back(fn_x_Value("Average Hits per Visit", fn_s_Ratio(fn_d_PerUnit(hits, visits))));
    rows.push_back(fn_x_Value("Cached Requests", fn_s_Count(c[DAYSTAT_HITS304])));
    rows.push_back(fn_x_Value("Failed Requests", fn_s_Count(c[DAYSTAT_ERRORHITS])));

    rows.push_back(fn_x_Heading("Page Views"));
    rows.push_back(fn_x_Value("Total Page Views", fn_s_Count(pageViews)));
    rows.push_back(fn_x_Value("Average Page Views per Day", fn_s_Count(pageViews / days)));
    rows.push_back(fn_x_Value("Average Page Views per Visit", fn_s_Ratio(fn_d_PerUnit(pageViews, visits))));
    rows.push_back(fn_x_Value("Unique Page Views", fn_s_Count(uniquePageViews)));

    rows.push_back(fn_x_Heading("Visits"));
    rows.push_back(fn_x_Value("Total Visits", fn_s_Count(visits)));
    rows.push_back(fn_x_Value("Normal Visits", fn_s_Count(visits - spiderVisits - stolenVisits)));
    rows.push_back(fn_x_Value("Spider Visits", fn_s_Count(spiderVisits)));
    rows.push_back(fn_x_Value("Stolen Object Visits", fn_s_Count(stolenVisits)));
    rows.push_back(fn_x_Value("Average Visits per Day", fn_s_Count(visits / days)));
    // Without this row the classes after it shift by one. 17 value rows come before it, so it is
    // the 18th and even; the stay length after it is odd when the row is there and even when it is
    // not.
    if (m_rProfile.m_bUniqueVisitorStat) {
        // Without a statistics manager (a writer used on its own) the count
        // is taken as complete.
        if (!m_pStatDataManager || m_pStatDataManager->mfn_b_IsUniqueVisitorCounting())
            rows.push_back({ERowKind::kValueOpenP, "Total Unique Visitors", fn_s_Count(c[DAYSTAT_UNIQUEVISITORS])});
        else
            rows.push_back({ERowKind::kLowerBound, "Total Unique Visitors", fn_s_Count(kUniqueVisitorLimit)});
    }
    rows.push_back(fn_x_Value("Total Visitor Stay Length", fn_s_FormatDuration(stay)));
    // Whole units per visit, and 0 when the period has no visits. This row uses the format that
    // leaves its paragraph open, unlike the total above it.
    rows.push_back({ERowKind::kValueOpenP, "Average Visitor Stay Length", fn_s_FormatDuration(fn_i64_PerUnit(stay, visits))});

    rows.push_back(fn_x_Heading("Bandwidth"));
    rows.push_back(fn_x_Value("Total Bandwidth", fn_s_Size(bandwidth)));
    rows.push_back(fn_x_Value("Normal Bandwidth", fn_s_Size(bandwidth - spiderBytes - stolenBytes)));
    rows.push_back(fn_x_Value("Spider Bandwidth", fn_s_Size(spiderBytes)));
    rows.push_back(fn_x_Value("Stolen Object Bandwidth", fn_s_Size(stolenBytes)));
    rows.push_back(fn_x_Value("Average Bandwidth per Day", fn_s_Size(bandwidth / days)));
    rows.push_back(fn_x_Value("Average Bandwidth per Hit", fn_s_Size(fn_i64_PerUnit(bandwidth, hits))));
    rows.push_back(fn_x_Value("Average Bandwidth per Visit", fn_s_Size(fn_i64_PerUnit(bandwidth, visits))));
    // The first value row takes the odd class here, while the activity summary starts with the
    // even one.
    return fn_b_WriteSummaryTable(*this, option, page, rows, true);
}

// Nothing is calculated here: the averages and extremes are read ready-made from the period's
// CActivitySummary and only turned into text. The helpers deal with missing values: a weekday or
// hour out of range gives an empty cell, a negative count 0.
bool CReportGenerator::mfn_b_GenerateActivitySummaryReport(CReportOption& option, CKFile& page) {
    // The period is tested before the summary is taken from it by reference; false here means the
    // page is untouched.
    if (!m_pCurReportData) {
        KLOG_ERROR("");
        return false;
    }
    const CActivitySummary& s = m_pCurReportData->summary;
    // clang-format off
    const kvector<CSummaryRow> rows = {
        fn_x_Heading("Summary of Activity"),
        fn_x_Value("Average Number of Visits per Day on Weekdays", fn_s_Count(s.weekdayVisitsAverage)),
        fn_x_Value("Average Number of Hits per Day on Weekdays",   fn_s_Count(s.weekdayHitsAverage)),
        fn_x_Value("Average Number of Visits per Weekend",         fn_s_Count(s.weekendVisitsAverage)),
        fn_x_Value("Average Number of Hits per Weekend",           fn_s_Count(s.weekendHitsAverage)),
        fn_x_Value("Most Active Day of the Week",                  fn_s_WeekdayText(s.mostActiveWeekday)),
        fn_x_Value("Least Active Day of the Week",                 fn_s_WeekdayText(s.leastActiveWeekday)),
        fn_x_Value("Most Active Date",                             fn_s_LongDate(s.mostActiveDate)),
        fn_x_Value("Number of Hits on Most Active Date",           fn_s_Count(s.mostActiveDateHits)),
        fn_x_Value("Number of Visits on Most Active Date",         fn_s_Count(s.mostActiveDateVisits)),
        fn_x_Value("BandWidth on Most Active Date",                fn_s_Size(s.mostActiveDateBandwidth)),
        fn_x_Value("Least Active Date",                            fn_s_LongDate(s.leastActiveDate)),
        fn_x_Value("Number of Hits on Least Active Date",          fn_s_Count(s.leastActiveDateHits)),
        fn_x_Value("Number of Visits on Least Active Date",        fn_s_Count(s.leastActiveDateVisits)),
        fn_x_Value("BandWidth on Least Active Date",               fn_s_Size(s.leastActiveDateBandwidth)),
        fn_x_Value("Most Active Hour of the Day",                  fn_s_HourText(s.mostActiveHour)),
        fn_x_Value("Least Active Hour of the Day",                 fn_s_HourText(s.leastActiveHour)),
    };
    // clang-format on
    return fn_b_WriteSummaryTable(*this, option, page, rows, false);
}
