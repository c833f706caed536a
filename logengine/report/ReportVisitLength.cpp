// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: how the visits of a period spread over fixed classes:
// stay length in minutes, visits per visitor and pages per visit. Each
// report is a bar chart (one id) or a three-column table (the other id) of
// the same classes.
#include <cstdint>
#include <iterator>

#include "config/ReportOption.h"
#include "foundation/EventLog.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"
#include "report/TopGridCommon.h"
#include "statdb/WebReportData.h"

namespace {

// clang-format off
struct CStayClass {
    const char* label;
    // An exclusive bound: a key equal to it belongs to the next class.
    uint32_t upperBound;  // minutes; the class takes the keys below it
};
// The bounds must ascend, because the search takes the first class whose bound exceeds the key.
// The labels run one above the keys: keys 1 to 3 are below 4 and land in "2-4 ", key 4 lands in
// "5-9 ". The trailing space separates the label from the unit text appended to it.
constexpr CStayClass kStayClasses[] = {
    {"1 ", 1},        {"2-4 ", 4},      {"5-9 ", 9},     {"10-19 ", 19},
    {"20-29 ", 29},   {"30-44 ", 44},   {"45-59 ", 59},  {"60-89 ", 89},
    {"90-119 ", 119}, {"120-179 ", 179}, {"180+ ", 4294967295u},
};
// Taken from the array, so the counters and rows of the stay report follow when a class is added.
constexpr int32_t kStayClassCount = static_cast<int32_t>(std::size(kStayClasses));

// What distinguishes the three reports.
struct CDistribution {
    int32_t chartID;
    int32_t tableID;
    // Used by the table form, in column order: class, count, share.
    const char* headings[3];
};
constexpr CDistribution kStayLength    = {51,  52,  {"Stay length",    "Visits",   "% of Total &nbsp;Visits"}};
constexpr CDistribution kVisitCount    = {212, 213, {"Visits",         "Visitors", "% of Total Visitors"}};
constexpr CDistribution kDepthOfVisits = {47,  48,  {"Depth of Visit", "Visits",   "% of &nbsp;Total"}};
// clang-format on

// The classes of one report: label and count of each; rows beyond the
// counts stay empty.
struct CClassTable {
    // Set apart from labels, because a report may reserve more columns than it labels. The writers
    // loop over labels, so labels must not outnumber columns.
    int32_t columns = 0;  // chart columns and table rows
    // Runs parallel to counts: the writers index both with the same position, so a label and its
    // count are pushed together.
    kvector<std::string> labels;
    kvector<int64_t> counts;
};

void fn_v_WriteChart(CReportGenerator& generator, CReportOption& option, CKFile& page, const CClassTable& table) {
    CChartGenerator* chart = generator.mfn_p_GetChartGenerator();
    // Without a chart generator the page is left as it is, and the calling report still returns
    // true.
    if (!chart) return;
    chart->mfn_v_Begin(option);
    // The series is addressed by its text, so the same string must serve for adding it and for
    // setting its values.
    const std::string series = fn_s_GetFieldText("Visits");
    chart->mfn_v_AddSeries(series);
    chart->mfn_v_SetYAxisTitle(series);
    chart->mfn_v_SetType(CHARTKIND_BAR);
    chart->mfn_v_SetColumnCount(table.columns);
    for (size_t i = 0; i < table.labels.size(); ++i) {
        chart->mfn_b_SetColumnName(static_cast<int32_t>(i), table.labels[i]);
        chart->mfn_b_SetValue(series, static_cast<int32_t>(i), static_cast<double>(table.counts[i]));
    }
    chart->mfn_b_GenerateChart(generator.m_sCurReportFolder, page);
}

// divisor: the period total the shares are taken of (0 or less: shares 0).
void fn_v_WriteTable(CReportGenerator& generator, CReportOption& option, CKFile& page, const CClassTable& table,
                     const CDistribution& report, int64_t divisor) {
    CGridGenerator* grid = generator.mfn_p_GetGridGenerator();
    if (!grid) return;
    grid->mfn_v_Reset(option);
    grid->mfn_v_AddColumn(report.headings[0], "100%", "center", false, true);
    grid->mfn_v_AddColumn(report.headings[1], "0%", "right", true, true);
    grid->mfn_v_AddColumn(report.headings[2], "0%", "right", true, true);
    // No extra rows after the classes: these tables have no Subtotal or Total.
    grid->mfn_v_InitRows(table.columns, 0);
    for (size_t i = 0; i < table.labels.size(); ++i) {
        const int32_t row = static_cast<int32_t>(i);
        const int64_t count = table.counts[i];
        grid->mfn_v_SetValue(row, 0, table.labels[i]);
        grid->mfn_v_SetIntValue(row, 1, count);
        // The share is taken of the caller's period total and not of the sum of the counts, so the
        // column need not add up to 100%.
        grid->mfn_v_SetPercentValue(row, 2, fn_d_GetShare(count, divisor));
    }
    // Begin and end enclose the title row and the data rows; keep the four calls in this order.
    generator.mfn_b_BeginGrid(option, page);
    grid->mfn_b_GenerateTitleRow(page);
    grid->mfn_b_GenerateDataGrid(page);
    generator.mfn_b_EndGrid(option, page);
}

void fn_v_Write(CReportGenerator& generator, CReportOption& option, CKFile& page, const CClassTable& table,
                const CDistribution& report, int64_t divisor) {
    // The option's id picks the form: for the stay report 51 draws the chart and 52 writes the
    // table. Any other id writes nothing.
    if (option.m_eID == report.chartID)
        fn_v_WriteChart(generator, option, page, table);
    else if (option.m_eID == report.tableID)
        fn_v_WriteTable(generator, option, page, table, report, divisor);
}

}  // namespace

bool CReportGenerator::mfn_b_GenerateStayLengthReport(CReportOption& option, CKFile& page) {
    // No data for the period counts as success with nothing written.
    if (!m_pCurReportData) return true;
    uint32_t counts[kStayClassCount] = {};
    CVisitLengthMap& lengths = m_pCurReportData->visitLengths;
    // GetNextAssoc moves pos on, and a null pos ends the walk. The map's order does not matter,
    // since the entries are just added up.
    for (POSITION pos = lengths.GetStartPosition(); pos;) {
        CVisitLengthMap::CAssoc* entry = nullptr;
        lengths.GetNextAssoc(pos, entry);
        for (int32_t c = 0; c < kStayClassCount; ++c) {
            // A key of 30 is not below 29 but is below 44, so its visits go to "30-44 ".
            if (entry->key < kStayClasses[c].upperBound) {
                counts[c] += entry->value;
                // A key below one bound is below the later ones too; without the break its visits
                // would be counted again in the following classes.
                break;
            }
        }
    }
    CClassTable table;
    table.columns = kStayClassCount;
    const std::string mins = fn_s_GetFieldText("mins");
    for (int32_t c = 0; c < kStayClassCount; ++c) {
        table.labels.push_back(kStayClasses[c].label + mins);
        table.counts.push_back(counts[c]);
    }
    fn_v_Write(*this, option, page, table, kStayLength, m_pCurReportData->totals.counters[DAYSTAT_VISITS]);
    return true;
}

bool CReportGenerator::mfn_b_GenerateByNumberOfVisitsReport(CReportOption& option, CKFile& page) {
    if (!m_pCurReportData) return true;
    const kvector<int64_t>& visitors = m_pCurReportData->visitsPerVisitor;
    // The loop below reads a fixed number of buckets, so a shorter vector is refused before it is
    // indexed. A longer one passes, and its surplus becomes rows without label or count.
    if (visitors.size() < static_cast<size_t>(kVisitsPerVisitorBuckets)) {
        KLOG_ERROR("");
        return false;
    }
    CClassTable table;
    table.columns = static_cast<int32_t>(visitors.size());
    const std::string visits = fn_s_GetFieldText("Visits");
    for (int32_t c = 0; c < kVisitsPerVisitorBuckets; ++c) {
        // The first nine buckets stand for exactly one to nine visits, so bucket 0 is labelled 1.
        if (c < 9) {
            table.labels.push_back(fn_s_Format("%d %s", c + 1, visits.c_str()));
        } else if (c < kVisitsPerVisitorBuckets - 1) {
            // A range ends one below the start of the next: bucket 9 runs from bound 0 to bound 1
            // less one.
            table.labels.push_back(fn_s_Format("%d-%d %s", kVisitsPerVisitorBounds[c - 9],
                                               kVisitsPerVisitorBounds[c - 8] - 1, visits.c_str()));
        } else {
            // The last bucket has no following bound, so it shows its start and a plus sign.
            table.labels.push_back(fn_s_Format("%d+ %s", kVisitsPerVisitorBounds[c - 9], visits.c_str()));
        }
        table.counts.push_back(visitors[static_cast<size_t>(c)]);
    }
    fn_v_Write(*this, option, page, table, kVisitCount, m_pCurReportData->totals.counters[DAYSTAT_UNIQUEVISITORS]);
    return true;
}

bool CReportGenerator::mfn_b_GenerateDepthOfVisitReport(CReportOption& option, CKFile& page) {
    if (!m_pCurReportData) return true;
    const kvector<int64_t>& depths = m_pCurReportData->visitDepths;
    CClassTable table;
    table.columns = static_cast<int32_t>(depths.size());
    const std::string pages = fn_s_GetFieldText("pages");
    for (size_t i = 0; i < depths.size(); ++i) {
        // The last element is labelled as open-ended. Four elements give 0, 1, 2 and 3+; an empty
        // vector gives no rows at all.
        const bool last = i + 1 == depths.size();
        table.labels.push_back(fn_s_Format(last ? "%d+ %s" : "%d %s", static_cast<int>(i), pages.c_str()));
        table.counts.push_back(depths[i]);
    }
    fn_v_Write(*this, option, page, table, kDepthOfVisits, m_pCurReportData->totals.counters[DAYSTAT_VISITS]);
    return true;
}
