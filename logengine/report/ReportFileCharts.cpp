// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the top and daily charts of requested files, the chart
// of the top stolen objects (files of the site requested from other sites'
// pages) and the table of stolen objects with their referring pages.
#include <algorithm>
#include <string>

#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KFile.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"
#include "report/ReportGenerator.h"
#include "report/SortedView.h"
#include "report/TopChartSection.h"
#include "report/TopGridCommon.h"
#include "statdb/WebReportData.h"

namespace {

// What a file chart draws for a sort field.
struct SFileChartField {
    // The key of the table. A field without an entry here cannot be drawn as a file chart.
    ERptSortFieldType field;
    const char* topName;    // series of the top chart
    // It differs from the top name only for bounces, where the daily chart shows a rate in percent
    // and the top chart a plain count.
    const char* dailyName;  // y-axis title of the daily chart
    const char* unit;       // "s" is translated, "%" is not
    const char* dailyUnit;
};

// clang-format off
const SFileChartField kFileChartFields[] = {
    {SORTFIELD_HITS,       "Hits",        "Hits",        "",  ""},
    {SORTFIELD_VISITS,     "Visits",      "Visits",      "",  ""},
    {SORTFIELD_ENTRIES,    "Entries",     "Entries",     "",  ""},
    {SORTFIELD_EXITS,      "Exits",       "Exits",       "",  ""},
    {SORTFIELD_STAYLENGTH, "Stay Length", "Stay Length", "s", "s"},
    {SORTFIELD_TIMETAKEN,  "Time",        "Time",        "s", "s"},
    {SORTFIELD_BOUNCES,    "Bounces",     "Bounce Rate", "",  "%"},
};

const STopGridColumn kStolenObjectColumns[] = {
    {"Object/Referrer", TOPCOL_ITEM}, {"Hits", TOPCOL_COUNT}, {"Visits", TOPCOL_COUNT}, {"Bandwidth", TOPCOL_COUNT}};
// clang-format on

constexpr int64_t kSecondsPerDay = 86400;

std::string fn_s_Unit(const char* unit) {
    // Building a string compares the characters; comparing the two pointers would not reliably do
    // so.
    return std::string(unit) == "s" ? fn_s_GetFieldText(unit) : std::string(unit);
}

const SFileChartField* fn_p_FindFileChartField(ERptSortFieldType field) {
    for (const SFileChartField& entry : kFileChartFields)
        if (entry.field == field) return &entry;
    // Null tells fn_p_BeginFileChart that the field cannot be drawn.
    return nullptr;
}

// The series name of the hit count: page views for pages.
std::string fn_s_SeriesName(const char* name, ERptSortFieldType field, int fileKind) {
    // Only the hit count of pages is renamed. Other fields, and hits of other file kinds, keep the
    // name given in the table.
    return fn_s_GetFieldText(field == SORTFIELD_HITS && fileKind == FILEKIND_PAGE ? "Pageview" : name);
}

// The value a file chart draws; daily is the per-day form (bounce rate).
// R: a URL's record or its record of one day.
template <class R>
double fn_d_FileChartValue(const R& file, ERptSortFieldType field, bool daily) {
    // Works on both record types because they use the same member names. A field added to
    // kFileChartFields needs a case here too, or it is drawn as 0.
    switch (field) {
        case SORTFIELD_HITS: return static_cast<double>(file.counters[SORTFIELD_HITS]);
        case SORTFIELD_VISITS: return static_cast<double>(file.counters[SORTFIELD_VISITS]);
        case SORTFIELD_ENTRIES: return file.entries;
        case SORTFIELD_EXITS: return file.exits;
        case SORTFIELD_STAYLENGTH: return static_cast<double>(file.pageStay);
        // Scaled by a thousandth to match the unit "s" in the table: a stored 2500 is drawn as
        // 2.5.
        case SORTFIELD_TIMETAKEN: return static_cast<double>(file.timeTaken) * 0.001;
        case SORTFIELD_BOUNCES:
            if (!daily) return file.bounces;
            // With 3 bounces on 12 entries the rate is 25. A day without entries gives 0 and
            // avoids a division by zero, and the 100.0 makes the calculation floating point.
            return file.entries > 0 ? file.bounces * 100.0 / file.entries : 0.0;
        default: return 0.0;
    }
}

// Starts a file chart: the drawing of option's sort field; null after an
// error line without a chart generator or for a field that is not drawn.
const SFileChartField* fn_p_BeginFileChart(CReportGenerator& generator, CReportOption& option) {
    // The section is started before the field is looked up. Both file charts use the chart
    // generator only after this function has returned an entry.
    if (!fn_p_BeginSectionChart(option, &generator)) return nullptr;
    const SFileChartField* drawn = fn_p_FindFileChartField(option.m_eSortFieldType);
    if (!drawn) KLOG_ERROR("");
    return drawn;
}

CKTime fn_x_StartOfDay(const CKTime& time) {
    // Dropping the time of day lets the daily chart count calendar days instead of spans of 24
    // hours.
    return CKTime(time.GetYear(), time.GetMonth(), time.GetDay(), 0, 0, 0);
}

// One stolen object requested from one referring page.
struct SStolenPair {
    // This pointer and the two views refer to entries of the period's map, so a pair is valid only
    // as long as that map is not changed.
    const CWebBaseStatData* referrer;
    std::string_view referrerUrl;
    std::string_view objectPath;
};

// Every (object, referrer) pair; sorted by the referrer's hits (0), visits
// (1) or bandwidth (2), most first; any other field keeps the map order.
void fn_v_GetSortedPairArray(CFileReferrerStatMap& objects, kvector<SStolenPair>& out, ERptSortFieldType field) {
    out.clear();
    // Capacity for the start only; the list can grow past it.
    out.reserve(100000);
    for (POSITION pos = objects.GetStartPosition(); pos;) {
        CStatEntry<CFileReferrerStataData>* object = nullptr;
        objects.GetNextAssoc(pos, object);
        kfixed_stringmap<CWebBaseStatData>& referrers = object->value.referrers;
        for (POSITION inner = referrers.GetStartPosition(); inner;) {
            CStatEntry<CWebBaseStatData>* referrer = nullptr;
            referrers.GetNextAssoc(inner, referrer);
            out.push_back({&referrer->value, referrer->key.mfn_s_View(), object->key.mfn_s_View()});
        }
    }
    // The field is used as an index into the counters below, so values outside the three sortable
    // ones must not get that far.
    if (field < SORTFIELD_HITS || field > SORTFIELD_BANDWIDTH) return;
    std::sort(out.begin(), out.end(), [field](const SStolenPair& a, const SStolenPair& b) {
        // The order depends on the referrer's own counters, so the pairs of one object can be
        // scattered over the list.
        return a.referrer->counters[field] > b.referrer->counters[field];
    });
}

}  // namespace

bool CReportGenerator::mfn_b_GeneerateFileTopChartReport(CReportOption& option, CKFile& page, int fileKind) {
    const ERptSortFieldType field = option.m_eSortFieldType;
    const SFileChartField* drawn = fn_p_BeginFileChart(*this, option);
    if (!drawn) return false;
    CChartGenerator& chart = *m_pChartGenerator;
    // The series is later addressed by this text, so mfn_b_SetValue must receive the same string
    // as mfn_v_AddSeries.
    const std::string series = fn_s_SeriesName(drawn->topName, field, fileKind);
    chart.mfn_v_SetType(CHARTKIND_BAR);
    chart.mfn_v_AddSeries(series);
    chart.mfn_v_SetYAxisTitle(series);
    chart.mfn_v_SetUnitText(fn_s_Unit(drawn->unit));
    chart.mfn_v_SetShowLegend(false);

    CStatEntryArray<CWebFileStatData> files;
    // The files are ranked by the same field that is drawn, so the bars follow the ranking.
    mfn_v_GetRankedURLs(fileKind, field, option.m_iItemCount, files);
    const int32_t count =
        fn_i_GetTopCount(files.size(), option.m_iItemCount);
    chart.mfn_v_SetColumnCount(count);
    for (int32_t i = 0; i < count; ++i) {
        const CStatEntry<CWebFileStatData>& file = *files[static_cast<size_t>(i)];
        chart.mfn_b_SetColumnName(i, std::string(file.key.mfn_s_View()));
        // The last argument asks for the whole-period value, so bounces are drawn here as a count
        // and not as a rate.
        chart.mfn_b_SetValue(series, i, fn_d_FileChartValue(file.value, field, false));
    }
    chart.mfn_b_GenerateChart(m_sCurReportFolder, page);
    return true;
}

bool CReportGenerator::mfn_b_GeneerateFileDailyChartReport(CReportOption& option, CKFile& page, int fileKind) {
    const ERptSortFieldType field = option.m_eSortFieldType;
    const SFileChartField* drawn = fn_p_BeginFileChart(*this, option);
    if (!drawn) return false;
    CChartGenerator& chart = *m_pChartGenerator;
    chart.mfn_v_SetYAxisTitle(fn_s_SeriesName(drawn->dailyName, field, fileKind));
    chart.mfn_v_SetUnitText(fn_s_Unit(drawn->dailyUnit));

    const CKTime first = fn_x_StartOfDay(m_pCurReportData->firstTime);
    const CKTime last = fn_x_StartOfDay(m_pCurReportData->lastTime);
    // Both ends count. From the 3rd at 15:00 to the 5th at 02:00, the day starts lie 172800
    // seconds apart, which gives 2 + 1 = 3 days. The raw times, 35 hours apart, would give only 2.
    // A period that ends before it starts gives 0 columns.
    const int32_t days = last < first ? 0 : static_cast<int32_t>((last - first) / kSecondsPerDay + 1);
    chart.mfn_v_SetColumnCount(days);
    // A line needs at least two points, so a single day is drawn as a column.
    chart.mfn_v_SetType(days > 1 ? CHARTKIND_LINE : CHARTKIND_COLUMN);
    // Flags after the kind, which may reset them.
    chart.mfn_v_SetFlag2(false);
    chart.mfn_v_SetShowLegend(true);
    // The day indexes are worked out once and then used for every file, as keys into its daily
    // records.
    kvector<int32_t> dayIdx(static_cast<size_t>(days));
    for (int32_t day = 0; day < days; ++day) {
        const CKTime time = first + day * kSecondsPerDay;
        dayIdx[static_cast<size_t>(day)] = time.mfn_id_GetDayIdx();
        chart.mfn_b_SetColumnName(day, CCharsetUtil::mfn_s_AnsiToUTF8(fn_s_FormatDate(time, 0)));
    }

    CStatEntryArray<CWebFileStatData> files;
    // The ranking uses the whole period, so the files with the highest overall figures get a line,
    // whatever their order on a single day.
    mfn_v_GetRankedURLs(fileKind, field, option.m_iItemCount, files);
    const auto count = static_cast<size_t>(fn_i_GetTopCount(files.size(), option.m_iItemCount));
    for (size_t i = 0; i < count; ++i) {
        // The URL is at once the name of the series and the key for finding the daily records.
        const std::string name(files[i]->key.mfn_s_View());
        chart.mfn_v_AddSeries(name);
        // Days without a record of the file draw 0; the lookup adds nothing.
        CPerDayMap<CDayFileStatData> scratch;
        const CPerDayMap<CDayFileStatData>* daily =
            m_pCurReportData->mfn_p_FindDailyRecords(m_pCurReportData->dailyURLs, name, scratch);
        for (int32_t day = 0; day < days; ++day) {
            const CDayFileStatData empty;
            // Starts at the empty record and is redirected only when the day is found, so each
            // file gets a value for each day and its line has no gaps.
            const CDayFileStatData* record = &empty;
            if (daily) {
                // A lookup with find leaves the map as it is, and the map is const here.
                const auto found = daily->find(dayIdx[static_cast<size_t>(day)]);
                if (found != daily->end()) record = &found->second;
            }
            chart.mfn_b_SetValue(name, day, fn_d_FileChartValue(*record, field, true));
        }
    }
    chart.mfn_b_GenerateChart(m_sCurReportFolder, page);
    return true;
}

bool CReportGenerator::mfn_b_GenerateStolenObjectReport(CReportOption& option, CKFile& page) {
    // Without a site address nothing is counted as stolen: the section stays
    // empty and says why.
    if (m_rProject.m_xSiteInfo.m_vsURL.empty()) return true;
    // Must come before the chart generator is dereferenced, because it reports a missing one by
    // returning false.
    if (!fn_p_BeginSectionChart(option, this)) return false;
    CChartGenerator& chart = *m_pChartGenerator;
    // clang-format off
    static const char* const kSeries[] = {"Hits", "Visits", "Bandwidth", "Pageviews"};
    // clang-format on
    const ERptSortFieldType field = option.m_eSortFieldType;
    // The field is about to index both kSeries and the counters, so it has to lie within the four
    // names. Their order follows the values of the sort fields from hits to pageviews.
    if (field < SORTFIELD_HITS || field > SORTFIELD_PAGEVIEWS) {
        KLOG_ERROR("");
        return false;
    }
    const std::string series = fn_s_GetFieldText(kSeries[field]);
    chart.mfn_v_AddSeries(series);
    chart.mfn_v_SetYAxisTitle(series);
    chart.mfn_v_SetType(CHARTKIND_BAR);

    CStatEntryArray<CFileReferrerStataData> objects;
    // Here each object is one bar with its own counters summed over no pairs; the table version
    // below ranks single object and referrer pairs instead, so the two can list objects in a
    // different order.
    fn_v_GetSortedItemArrayBySortField(m_pCurReportData->fileReferrers, field, objects, option.m_iItemCount);
    const int32_t count =
        fn_i_GetTopCount(objects.size(), option.m_iItemCount);
    chart.mfn_v_SetColumnCount(count);
    for (int32_t i = 0; i < count; ++i) {
        const CStatEntry<CFileReferrerStataData>& object = *objects[static_cast<size_t>(i)];
        chart.mfn_b_SetColumnName(i, std::string(object.key.mfn_s_View()));
        chart.mfn_b_SetValue(series, i, static_cast<double>(object.value.counters[field]));
    }
    chart.mfn_b_GenerateChart(m_sCurReportFolder, page);
    return true;
}

bool CReportGenerator::mfn_b_GenerateStolenObjectGridReport(CReportOption& option, CKFile& page) {
    // The same rule as in the chart: without a site address the section is left empty and counts
    // as done.
    if (m_rProject.m_xSiteInfo.m_vsURL.empty()) return true;
    if (!m_pGridGenerator) {
        KLOG_ERROR("no grid generator");
        return true;
    }
    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    fn_v_AddTopGridColumns(grid, kStolenObjectColumns);

    kvector<SStolenPair> pairs;
    fn_v_GetSortedPairArray(m_pCurReportData->fileReferrers, pairs, option.m_eSortFieldType);
    const int32_t count =
        fn_i_GetTopCount(pairs.size(), option.m_iItemCount);
    // The grid is set up even when there are no pairs; the two summary rows then stand at rows 0
    // and 1.
    grid.mfn_v_InitRows(count, 2);
    const std::string home = m_rProject.mfn_s_GetHomePage();
    int64_t hits = 0;
    int64_t bandwidth = 0;
    for (int32_t i = 0; i < count; ++i) {
        const SStolenPair& pair = pairs[static_cast<size_t>(i)];
        const CWebBaseStatData& referrer = *pair.referrer;
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        // Hits and bandwidth are summed for the subtotal. Visits are not, and both summary rows
        // show N/A in that column.
        hits += referrer.counters[SORTFIELD_HITS];
        bandwidth += referrer.counters[SORTFIELD_BANDWIDTH];
        const std::string object(pair.objectPath);
        const std::string referrerUrl(pair.referrerUrl);
        // The object is shown by its path, but its link needs the home page in front. The referrer
        // is linked under its own text.
        grid.mfn_v_SetValue(i, 1, CGridGenerator::mfn_s_LinkText(object, home + object) + "&nbsp;<br />\n&nbsp;" +
                                      CGridGenerator::mfn_s_LinkText(referrerUrl, referrerUrl));
        grid.mfn_v_SetIntValue(i, 2, referrer.counters[SORTFIELD_HITS]);
        grid.mfn_v_SetIntValue(i, 3, referrer.counters[SORTFIELD_VISITS]);
        grid.mfn_v_SetSizeValue(i, 4, referrer.counters[SORTFIELD_BANDWIDTH]);
    }
    const int64_t* totals = m_pCurReportData->totals.counters;
    // Row 0 holds the sums of the listed pairs and row 1 the period's totals. The totals are read
    // at offsets 0 and 3 from the group's start; these are not the sort field indexes used on a
    // referrer's counters.
    const int64_t summary[2][2] = {{hits, bandwidth},
                                   {totals[DAYSTAT_FILEREFERRERS + 0], totals[DAYSTAT_FILEREFERRERS + 3]}};
    static const char* const kSummaryNames[2] = {"Subtotal", "Total"};
    for (int32_t s = 0; s < 2; ++s) {
        // The summary rows follow directly after the listed pairs: with 10 pairs they are rows 10
        // and 11.
        const int32_t row = count + s;
        fn_v_SetSummaryLabel(grid, row, kSummaryNames[s]);
        grid.mfn_v_SetIntValue(row, 2, summary[s][0]);
        grid.mfn_v_SetValue(row, 3, "N/A");
        grid.mfn_v_SetSizeValue(row, 4, summary[s][1]);
    }
    grid.mfn_b_GenerateGrid(page);
    return true;
}
