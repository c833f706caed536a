// Copyright (c) Kurmo Rivex developers.
#include "report/TopChartSection.h"

#include <algorithm>

#include "charts/ChartGenerator.h"
#include "config/LogDataManager.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "report/ReportGenerator.h"
#include "report/SortedView.h"
#include "report/TopGridCommon.h"
#include "statdb/ExDayStatData.h"
#include "statdb/NestedStatData.h"
#include "statdb/ReferrerSiteStatData.h"
#include "statdb/ReferrerStatData.h"
#include "statdb/ReferrerURLStatData.h"

namespace {

// Reports whose items may carry an empty key that stands for "not known"
// (a visitor without a domain, a top-level domain or an ISP).
bool fn_b_LabelsEmptyKeyUnknown(int32_t reportId) {
    return reportId == RPTID_TOPDOMAINNAMES_BAR || reportId == RPTID_TOPLEVELDOMAINBYVISITS ||
           reportId == RPTID_TOPLEVELDOMAIN_BAR || reportId == RPTID_TOPISP_BAR;
}

// The None returned for other report ids makes fn_e_GetVectorItemLabel answer UnknownReport, on
// which the vector chart gives up at its first item. A new vector report therefore needs a case
// here as well as a labelling case there.
EVectorKind fn_e_GetTopChartVectorKind(int32_t reportId) {
    switch (reportId) {
        case RPTID_MOSTACTIVECOUNTRIES_PIE: return EVectorKind::Countries;
        case RPTID_TOPFILETYPEACCESS_PIE: return EVectorKind::FileTypes;
        case RPTID_TOPSEARCHENGINES_BAR: return EVectorKind::SearchEngines;
        default: return EVectorKind::None;
    }
}

// The order of the tests matters: the status and department reports return before the empty-key
// check, so an empty key in them gets neither "Unknown" nor an error line.
std::string fn_s_GetTopChartLabel(int32_t reportId, const CFixedStrMapKeyString& key) {
    std::string text(key.mfn_s_View());
    if (reportId == RPTID_TOPERRORS_PIE) return text + " " + fn_s_GetHttpStatusDesc(text);
    if (reportId == RPTID_TOPDEPT_BAR) return CCharsetUtil::mfn_s_AnsiToUTF8(text);
    // Only a key that has data but no characters is treated as empty here; a key with null data
    // falls through to the plain return without an error line.
    if (key.data != nullptr && text.empty()) {
        if (fn_b_LabelsEmptyKeyUnknown(reportId)) return fn_s_GetFieldText("Unknown");
        KLOG_ERROR("");
    }
    return text;
}

// The metric of a top chart and its one series, named after the metric.
struct STopChart {
    // Placeholder until fn_p_BeginTopChart sets it. Both chart writers use the value as an index
    // into the record's counters.
    ERptSortFieldType metric = SORTFIELD_VISITS;
    // Values are later stored under this text, so it must stay the same string that was passed to
    // mfn_v_AddSeries.
    std::string series;
};

}  // namespace

int32_t fn_i_GetChartTypeByReportType(EReportType type) {
    switch (type) {
        case RPTTYPE_PIE: return CHARTKIND_PIE;
        case RPTTYPE_LINE: return CHARTKIND_LINE;
        case RPTTYPE_COLUMN: return CHARTKIND_COLUMN;
        case RPTTYPE_BAR: return CHARTKIND_BAR;
        default: KLOG_ERROR(""); return -1;
    }
}

// The result indexes the counters array of the records, so a field may pass through unchanged only
// if it is one of those indexes. A field added here also needs a name in fn_s_GetChartMetricName,
// whose default would title it "Visits".
ERptSortFieldType fn_e_GetChartMetric(ERptSortFieldType field) {
    switch (field) {
        case SORTFIELD_HITS:
        case SORTFIELD_VISITS:
        case SORTFIELD_BANDWIDTH:
        case SORTFIELD_PAGEVIEWS: return field;
        default: KLOG_ERROR(""); return SORTFIELD_VISITS;
    }
}

std::string fn_s_GetChartMetricName(ERptSortFieldType metric, bool singularPageview) {
    switch (metric) {
        case SORTFIELD_HITS: return fn_s_GetFieldText("Hits");
        case SORTFIELD_BANDWIDTH: return fn_s_GetFieldText("Bandwidth");
        case SORTFIELD_PAGEVIEWS: return fn_s_GetFieldText(singularPageview ? "Pageview" : "Pageviews");
        default: return fn_s_GetFieldText("Visits");
    }
}

int32_t fn_i_GetTrackedFileLimit() {
    // The clamp keeps the column count from going negative when the map chart takes the minimum
    // with this value: an option of -5 gives 0 columns.
    return std::max(fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption.m_iTrackFileLimit, 0);
}

CChartGenerator* fn_p_BeginSectionChart(CReportOption& option, CReportGenerator* generator) {
    CChartGenerator* chart = generator ? generator->mfn_p_GetChartGenerator() : nullptr;
    if (!chart) {
        KLOG_ERROR("no chart generator");
        return nullptr;
    }
    // Series, columns and values have to be set after this call, because the reset would discard
    // earlier ones.
    chart->mfn_v_Begin(option);
    return chart;
}

// label is written only when the result is Labelled. Otherwise it keeps its old content, which in
// the vector chart's loop is the previous item's name, so callers must test the result before
// using it.
EVectorItemLabel fn_e_GetVectorItemLabel(EVectorKind kind, int32_t id, std::string& label) {
    const CLogDataManager& root = *fn_p_GetLogDataManager();
    switch (kind) {
        case EVectorKind::Countries: {
            if (id < 0 || id >= kRegionCount) break;
            label = fn_s_GetRegionName(id);  // 242 has no name of its own: empty
            return EVectorItemLabel::Labelled;
        }
        case EVectorKind::FileTypes: {
            // Element 0 counts the files of no known type, element i + 1 file type i.
            const CFileTypeList& types = root.m_xOption.m_vFileType;
            // With 5 file types, id 5 reads types[4], while ids 0 and 6 get the unknown text.
            // Testing id >= 1 first keeps a negative id from being cast to a huge unsigned index.
            label = id >= 1 && static_cast<size_t>(id) <= types.size()
                        ? CCharsetUtil::mfn_s_AnsiToUTF8(types[static_cast<size_t>(id) - 1].m_sName)
                        : fn_s_GetFieldText("Unknown File Type");
            return EVectorItemLabel::Labelled;
        }
        case EVectorKind::SearchEngines: {
            const CSearchEngineList& engines = root.m_xOption.m_vSearchEngine;
            // Engine ids index the list directly, without the offset of one that file types have:
            // id 0 is the first engine.
            if (id < 0 || static_cast<size_t>(id) >= engines.size()) break;
            label = CCharsetUtil::mfn_s_AnsiToUTF8(engines[static_cast<size_t>(id)].m_sName);
            return EVectorItemLabel::Labelled;
        }
        // Returns at once instead of breaking, so that callers can tell a report with no labelling
        // rule from a single bad id.
        case EVectorKind::None: KLOG_ERROR(""); return EVectorItemLabel::UnknownReport;
    }
    // Reached by the breaks above, for a country or engine id out of range.
    KLOG_ERROR("");
    return EVectorItemLabel::SkipItem;
}

namespace {

// Starts the top chart of option: the series of the metric (also the
// value-axis title) and the chart kind of the presentation.
CChartGenerator* fn_p_BeginTopChart(CReportOption& option, CReportGenerator* generator, STopChart& top) {
    CChartGenerator* chart = fn_p_BeginSectionChart(option, generator);
    if (!chart) return nullptr;
    // The metric is settled before the series, whose name derives from it; top stays untouched
    // when no chart could be started.
    top.metric = fn_e_GetChartMetric(option.m_eSortFieldType);
    top.series = fn_s_GetChartMetricName(top.metric);
    chart->mfn_v_AddSeries(top.series);
    chart->mfn_v_SetYAxisTitle(top.series);
    chart->mfn_v_SetType(fn_i_GetChartTypeByReportType(option.m_eType));
    return chart;
}

}  // namespace

template <class T>
bool fn_b_GenerateMapItemTopChartReport(CReportOption& option, CKFile& page, kfixed_stringmap<T>& items,
                                        CReportGenerator* generator) {
    STopChart top;
    CChartGenerator* chart = fn_p_BeginTopChart(option, generator, top);
    if (!chart) return false;
    CStatEntryArray<T> list;
    // The sort gets the metric, not the raw sort field, so the order matches the drawn values even
    // when the field fell back to visits.
    fn_v_GetSortedItemArrayBySortField(items, top.metric, list, option.m_iItemCount);
    int32_t shown = fn_i_GetTopCount(list.size(), option.m_iItemCount);
    // Applied after the top count, so it can only lower it: 10 items with a limit of 4 give 4
    // columns, and a limit of 0 gives none.
    if (option.m_eID == RPTID_TOPTRACKEDFILESACCESS_BAR) shown = std::min(shown, fn_i_GetTrackedFileLimit());
    chart->mfn_v_SetColumnCount(shown);
    for (int32_t i = 0; i < shown; ++i) {
        const CStatEntry<T>& entry = *list[static_cast<size_t>(i)];
        chart->mfn_b_SetColumnName(i, fn_s_GetTopChartLabel(option.m_eID, entry.key));
        // A double holds whole numbers exactly up to 2^53, about 9.0e15; larger counters are
        // rounded.
        chart->mfn_b_SetValue(top.series, i, static_cast<double>(entry.value.counters[top.metric]));
    }
    // Also runs when nothing was listed, with a column count of 0.
    chart->mfn_b_GenerateChart(generator->m_sCurReportFolder, page);
    return true;
}

template <class T>
bool fn_b_GenerateVectorItemTopChartReport(CReportOption& option, CKFile& page, kvector<T>& items,
                                           CReportGenerator* generator) {
    STopChart top;
    CChartGenerator* chart = fn_p_BeginTopChart(option, generator, top);
    if (!chart) return false;
    kvector<int32_t> list;
    // Yields element indexes, not records. Unlike the map form it is given no item count, so the
    // cut to the top N rests on fn_i_GetTopCount alone.
    fn_v_GetSortedVectorItemArrayBySortField(items, top.metric, list);
    const int32_t shown = fn_i_GetTopCount(list.size(), option.m_iItemCount);
    chart->mfn_v_SetColumnCount(shown);
    const EVectorKind kind = fn_e_GetTopChartVectorKind(option.m_eID);
    std::string label;
    for (int32_t i = 0; i < shown; ++i) {
        const int32_t id = list[static_cast<size_t>(i)];
        const EVectorItemLabel labelled = fn_e_GetVectorItemLabel(kind, id, label);
        // Leaves before mfn_b_GenerateChart, so the columns set so far are not written. With an
        // empty list the loop never gets here, and even an unsupported report generates its chart
        // and returns true.
        if (labelled == EVectorItemLabel::UnknownReport) return false;
        // The column count is already fixed and i still advances, so later items keep their
        // places: with 5 shown and a bad id at position 2, columns 0, 1, 3 and 4 are filled.
        if (labelled == EVectorItemLabel::SkipItem) continue;
        chart->mfn_b_SetColumnName(i, label);
        const T& record = items[static_cast<size_t>(id)];
        chart->mfn_b_SetValue(top.series, i, static_cast<double>(record.counters[top.metric]));
    }
    chart->mfn_b_GenerateChart(generator->m_sCurReportFolder, page);
    return true;
}

// clang-format off
#define KRVX_MAP_TOP_CHART(T) \
    template bool fn_b_GenerateMapItemTopChartReport<T>(CReportOption&, CKFile&, kfixed_stringmap<T>&, CReportGenerator*);
// The template bodies live in this source file, so other sources can link only against the types
// instantiated here. A new record type needs its own line, and its counters must be indexable by
// the sort field.
KRVX_MAP_TOP_CHART(CWebBaseStatData)
KRVX_MAP_TOP_CHART(CReferrerStatData)
KRVX_MAP_TOP_CHART(CReferrerSiteStatData)
KRVX_MAP_TOP_CHART(CReferrerURLStatData)
KRVX_MAP_TOP_CHART(CErrorStatData)
KRVX_MAP_TOP_CHART(CTrackedFilesStatData)
#undef KRVX_MAP_TOP_CHART

template bool fn_b_GenerateVectorItemTopChartReport<CRegionData>(CReportOption&, CKFile&, kvector<CRegionData>&, CReportGenerator*);
template bool fn_b_GenerateVectorItemTopChartReport<CWebBaseStatData>(CReportOption&, CKFile&, kvector<CWebBaseStatData>&, CReportGenerator*);
template bool fn_b_GenerateVectorItemTopChartReport<CSearchEngineStatData>(CReportOption&, CKFile&, kvector<CSearchEngineStatData>&, CReportGenerator*);
// clang-format on
