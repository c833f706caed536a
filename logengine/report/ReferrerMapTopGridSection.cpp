// Copyright (c) Kurmo Rivex developers.
#include "report/ReferrerMapTopGridSection.h"

#include "config/LogDataManager.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "report/GridGenerator.h"
#include "statdb/WebReportData.h"

namespace {

constexpr int32_t kReferringSiteReport = 102;
constexpr int32_t kReferringURLReport = 103;
constexpr int32_t kSearchPhraseReport = 110;

// clang-format off
constexpr STopGridColumn kReferrerColumns[] = {
    {"URL", TOPCOL_ITEM}, {"Visits", TOPCOL_COUNT}, {"% of Total &nbsp;Visits", TOPCOL_RATIO},
    {"Pageviews", TOPCOL_RATIO}, {"% of Total &nbsp;Pageviews", TOPCOL_RATIO}, {"Bandwidth", TOPCOL_COUNT},
    {"% of Total &nbsp;Bandwidth", TOPCOL_RATIO}, {"Stay Length per Visit", TOPCOL_RATIO},
    {"Bounce Rate", TOPCOL_RATIO},
};
constexpr STopGridColumn kPhraseColumns[] = {
    {"Search Phrase", TOPCOL_ITEM}, {"Visits", TOPCOL_COUNT}, {"Pageview", TOPCOL_COUNT},
    {"Pageview&nbsp; per Visit", TOPCOL_RATIO}, {"Bandwidth", TOPCOL_COUNT},
    {"Bandwidth&nbsp; &nbsp;per Visit", TOPCOL_RATIO}, {"Stay Length per Visit", TOPCOL_RATIO},
    {"Bounce Rate", TOPCOL_RATIO},
};
// clang-format on

// Columns 2 and on of the search-phrase table.
void fn_v_SetPhraseCells(CGridGenerator& grid, int32_t row, const STopGridCounts& counts) {
    grid.mfn_v_SetIntValue(row, 2, counts.visits);
    grid.mfn_v_SetIntValue(row, 3, counts.pageviews);
    grid.mfn_v_SetValue(row, 4, fn_s_GetPerVisit(counts.pageviews, counts.visits));
    grid.mfn_v_SetSizeValue(row, 5, counts.bandwidth);
    grid.mfn_v_SetSizeValue(row, 6, counts.visits > 0 ? counts.bandwidth / counts.visits : 0);
    grid.mfn_v_SetValue(row, 7, fn_s_GetStayPerVisit(counts.stayLength, counts.visits));
    grid.mfn_v_SetPercentValue(row, 8, fn_d_GetBounceRate(counts.bounceVisits, counts.otherVisits));
}

// The visits that came without a referrer: the period's less those with a
// referrer, and less those from search engines unless search engines are
// counted among the referrers. The bounce rate is the period's bounces
// less theirs over its entries less their visits.
STopGridCounts fn_x_GetNoReferrerCounts(const CWebReportData& data) {
    const STopGridCounts period = fn_x_GetPeriodCounts(data);
    STopGridCounts others = fn_x_GetGroupCounts(data, DAYSTAT_REFERRINGSITES, true);
    if (!fn_p_GetLogDataManager()->m_xOption.m_bShowSEInReferrer)
        others += fn_x_GetGroupCounts(data, DAYSTAT_SEARCHENGINES, true);
    STopGridCounts counts;
    counts.visits = period.visits - others.visits;
    counts.pageviews = period.pageviews - others.pageviews;
    counts.bandwidth = period.bandwidth - others.bandwidth;
    counts.stayLength = period.stayLength - others.stayLength;
    const int64_t bounces = data.totals.counters[DAYSTAT_SINGLEPAGEVISITS] - others.bounceVisits;
    const int64_t entries =
        data.totals.counters[DAYSTAT_PAGEVISITS] - others.bounceVisits - others.otherVisits;
    counts.bounceVisits = bounces;
    counts.otherVisits = entries - bounces;
    return counts;
}

}  // namespace

bool fn_b_WriteReferrerMapTopGrid(CReportOption& option, CKFile& page, const kvector<STopGridItem>& items,
                                  CReportGenerator* generator) {
    CGridGenerator& grid = *generator->mfn_p_GetGridGenerator();
    const CWebReportData& data = *generator->m_pCurReportData;
    const bool referrer = option.m_eID == kReferringSiteReport || option.m_eID == kReferringURLReport;
    const bool phrase = option.m_eID == kSearchPhraseReport;

    fn_v_BeginTopGrid(grid, option);
    if (referrer) fn_v_AddTopGridColumns(grid, kReferrerColumns);
    if (phrase) fn_v_AddTopGridColumns(grid, kPhraseColumns);
    const int32_t count = static_cast<int32_t>(items.size());
    if (count <= 0) {
        KLOG_ERROR("zero items");
        return true;
    }
    grid.mfn_v_InitRows(count, referrer ? 3 : 2);

    const STopGridCounts period = fn_x_GetPeriodCounts(data);
    STopGridCounts subtotal;
    for (int32_t i = 0; i < count; ++i) {
        const STopGridItem& item = items[i];
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        subtotal += item.counts;
        if (referrer) {
            grid.mfn_v_SetLinkValue(i, item.key, item.key);
            fn_v_SetVisitShareCells(grid, i, 2, item.counts, period);
        } else if (phrase) {
            grid.mfn_v_SetValue(i, 1, fn_s_EscapeHtmlBreakable(item.key));
            fn_v_SetPhraseCells(grid, i, item.counts);
        }
    }

    fn_v_SetSummaryLabel(grid, count, "Subtotal");
    fn_v_SetSummaryLabel(grid, count + 1, "Total");
    if (referrer) {
        fn_v_SetVisitShareCells(grid, count, 2, subtotal, period);
        fn_v_SetVisitShareCells(grid, count + 1, 2, fn_x_GetGroupCounts(data, DAYSTAT_REFERRINGSITES, true), period);
        fn_v_SetSummaryLabel(grid, count + 2, "No Referrer");
        fn_v_SetVisitShareCells(grid, count + 2, 2, fn_x_GetNoReferrerCounts(data), period);
    } else if (phrase) {
        fn_v_SetPhraseCells(grid, count, subtotal);
        fn_v_SetPhraseCells(grid, count + 1, fn_x_GetGroupCounts(data, DAYSTAT_SEARCHPHRASES, true));
    }
    grid.mfn_b_GenerateGrid(page);
    return true;
}
