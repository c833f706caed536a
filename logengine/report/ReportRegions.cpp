// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the most active US states, Chinese provinces and cities
// of a period, as a chart or a table. Chinese region and city names are
// stored as GB2312 bytes: they are converted to UTF-8 with iconv, and for a
// report language other than Simplified Chinese the 31 provinces show their
// English names and other Chinese names their pinyin spelling.
#include <algorithm>
#include <string>
#include <string_view>

#include "config/CountryTables.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KFile.h"
#include "foundation/LanguageManager.h"
#include "report/ReportGenerator.h"
#include "report/TopChartSection.h"
#include "report/TopGridCommon.h"
#include "statdb/WebReportData.h"

namespace {

// The two country indexes are positions in the period's regions list, which
// mfn_b_GenerateRegionReport subscripts with them. They also travel in SRegionItem::country, where
// they choose the character set and the form of the label, so they must stay in step with the
// order of that list.
constexpr int32_t kChinaIndex = 44;
constexpr int32_t kUnitedStatesIndex = 225;
constexpr int32_t kGB2312CodePage = 936;

// The level chooses how fn_s_RegionLabel builds a name; it comes from the report ID, not from the
// item.
enum ERegionLevel : int32_t { LEVEL_STATE, LEVEL_PROVINCE, LEVEL_CITY };

// One listed region or city.
struct SRegionItem {
    // Borrowed from the period's statistics, as are the two key views below: an item is usable
    // only while the region maps stay unchanged. The lists of items live no longer than one report
    // call.
    const CRegionData* record;
    std::string_view regionKey;
    std::string_view cityKey;  // empty for states and provinces
    // Index into the period's regions list; a city takes it over from its region.
    int32_t country;
};

// Works by ranges, so it depends on the order of the report IDs: states first, then provinces,
// with every higher ID taken as a city report. An ID added out of that order would get the wrong
// kind of label.
ERegionLevel fn_e_GetRegionLevel(int32_t id) {
    return id <= RPTID_MOSTACTIVEUSSTATES_TABLE         ? LEVEL_STATE
           : id <= RPTID_MOSTACTIVECHINAPROVINCES_TABLE ? LEVEL_PROVINCE
                                                        : LEVEL_CITY;
}

// The key text of a region of country in UTF-8: Chinese keys are GB2312.
std::string fn_s_RegionKeyToUTF8(std::string_view key, int32_t country) {
    if (key.empty()) return std::string();
    if (country != kChinaIndex) return CCharsetUtil::mfn_s_AnsiToUTF8(std::string(key));
    // Three bytes of room for each input byte, plus four. A name of two Chinese characters is 4
    // bytes in GB2312 and gets a buffer of 16, while its UTF-8 form needs 6.
    std::string out(key.size() * 3 + 4, '\0');
    const int written = CCharsetUtil::mfn_i_ConvertToUTF8(key.data(), static_cast<int>(key.size()), out.data(),
                                                          static_cast<int>(out.size()), kGB2312CodePage);
    // Cuts the buffer to the bytes written; a zero or negative result of the conversion becomes an
    // empty name.
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

// The English name of a province's GB2312 short name; null when none.
const char* fn_p_GetProvinceEnglishName(std::string_view key) {
    // An exact comparison of bytes, so the key must be passed as stored, before any conversion to
    // UTF-8.
    for (const SProvinceEntry& province : fn_x_GetProvinceTable())
        if (key == province.m_pszChineseName) return province.m_pszName;
    return nullptr;
}

// A province of country: the English name outside a GB2312 report language
// when the province is one of China's 31, else its converted name.
std::string fn_s_ProvinceLabel(std::string_view key, int32_t country, bool gb2312) {
    // The English name is looked up first, with the stored bytes. A Chinese key that is not in the
    // table falls through to the general conversion below.
    if (!gb2312 && country == kChinaIndex) {
        if (const char* english = fn_p_GetProvinceEnglishName(key)) return english;
    }
    // The order matters: the language manager gets the stored bytes, and its answer is still read
    // in the country's own character set for the step to UTF-8.
    return fn_s_RegionKeyToUTF8(fn_p_GetLanguageManager()->mfn_s_ConvertGB2312Str(std::string(key)), country);
}

// States and provinces show their own name alone. A city is followed by its country, and in the
// United States and China also by its region, since city names repeat between regions there.
std::string fn_s_RegionLabel(const SRegionItem& item, ERegionLevel level, bool gb2312) {
    switch (level) {
        case LEVEL_STATE: return fn_s_RegionKeyToUTF8(item.regionKey, item.country);
        case LEVEL_PROVINCE: return fn_s_ProvinceLabel(item.regionKey, item.country, gb2312);
        case LEVEL_CITY: break;
    }
    const std::string country = fn_s_GetRegionName(item.country);
    std::string region = fn_s_RegionKeyToUTF8(item.regionKey, item.country);
    std::string city = fn_s_RegionKeyToUTF8(item.cityKey, item.country);
    // Without a region name the short form below is used, which avoids an empty part between two
    // commas.
    if ((item.country == kUnitedStatesIndex || item.country == kChinaIndex) && !region.empty()) {
        if (item.country == kChinaIndex) {
            // For China both plain conversions made above are replaced, so that region and city
            // follow the report language in the same way as the province reports.
            region = fn_s_ProvinceLabel(item.regionKey, item.country, gb2312);
            city = fn_s_RegionKeyToUTF8(fn_p_GetLanguageManager()->mfn_s_ConvertGB2312Str(std::string(item.cityKey)),
                                        item.country);
        }
        return city + ", " + region + ", " + country;
    }
    return city + ", " + country;
}

// Appends the direct children of country that have at least minVisits visits, in map order;
// sorting is left to the caller. The city key stays empty, and index is stored as the country of
// each item.
void fn_v_CollectRegions(const CRegionData& country, int32_t index, int32_t minVisits, kvector<SRegionItem>& items) {
    for (POSITION pos = (*country.subRegions).GetStartPosition(); pos;) {
        const CStatEntry<CRegionData>* region = nullptr;
        (*country.subRegions).GetNextAssoc(pos, region);
        if (region->value.counters[SORTFIELD_VISITS] >= minVisits)
            items.push_back({&region->value, region->key.mfn_s_View(), {}, index});
    }
}

// Goes down from country to region to city, and prunes on the way: a country without visits is
// skipped whole, and a city is reached only through a region that has a visit itself.
void fn_v_CollectCities(const kvector<CRegionData>& countries, kvector<SRegionItem>& items) {
    for (size_t index = 0; index < countries.size(); ++index) {
        if (countries[index].counters[SORTFIELD_VISITS] <= 0) continue;
        kvector<SRegionItem> regions;
        fn_v_CollectRegions(countries[index], static_cast<int32_t>(index), 1, regions);
        for (const SRegionItem& region : regions) {
            const CRegionMap& cities = region.record->subRegions;
            for (POSITION pos = (*cities).GetStartPosition(); pos;) {
                const CStatEntry<CRegionData>* city = nullptr;
                (*cities).GetNextAssoc(pos, city);
                // The item keeps the key of its region beside its own, because the city's record
                // alone does not tell which region to show in the label.
                if (city->value.counters[SORTFIELD_VISITS] >= 1)
                    items.push_back({&city->value, region.regionKey, city->key.mfn_s_View(), region.country});
            }
        }
    }
}

bool fn_b_WriteRegionChart(CReportGenerator& generator, CReportOption& option, CKFile& page,
                           const kvector<SRegionItem>& items) {
    CChartGenerator& chart = *generator.mfn_p_GetChartGenerator();
    chart.mfn_v_Begin(option);
    // The metric drawn is derived from the sort field by its own function, apart from the choice
    // of counter that ordered the items in mfn_b_GenerateRegionReport. Keep the two in agreement,
    // or the columns will not fall from left to right.
    const ERptSortFieldType metric = fn_e_GetChartMetric(option.m_eSortFieldType);
    const std::string series = fn_s_GetChartMetricName(metric);
    // The series is added before any value, and the same string is the key of each mfn_b_SetValue
    // call below.
    chart.mfn_v_AddSeries(series);
    chart.mfn_v_SetYAxisTitle(series);
    chart.mfn_v_SetType(fn_i_GetChartTypeByReportType(option.m_eType));

    const bool gb2312 = fn_p_GetLanguageManager()->mfn_b_IsGB2312();
    const ERegionLevel level = fn_e_GetRegionLevel(option.m_eID);
    // Only the three bar reports name their columns; for other chart reports the labels are not
    // even built.
    const bool labelled = option.m_eID == RPTID_MOSTACTIVEUSSTATES_BAR ||
                          option.m_eID == RPTID_MOSTACTIVECHINAPROVINCES_BAR ||
                          option.m_eID == RPTID_MOSTACTIVECITIES_BAR;
    const int32_t count = fn_i_GetTopCount(items.size(), option.m_iItemCount);
    chart.mfn_v_SetColumnCount(count);
    for (int32_t i = 0; i < count; ++i) {
        const SRegionItem& item = items[static_cast<size_t>(i)];
        if (labelled) chart.mfn_b_SetColumnName(i, fn_s_RegionLabel(item, level, gb2312));
        chart.mfn_b_SetValue(series, i, static_cast<double>(item.record->counters[metric]));
    }
    // On a page task the generator is a CChartRecorder: the calls above were only kept, and this
    // one has them replayed on the calling thread while the task waits. The page must therefore
    // stay open and untouched until it returns.
    chart.mfn_b_GenerateChart(generator.m_sCurReportFolder, page);
    return true;
}

// Columns 2 to 7 of a region table row.
void fn_v_SetRegionCells(CGridGenerator& grid, int32_t row, const STopGridCounts& counts) {
    grid.mfn_v_SetIntValue(row, 2, counts.hits);
    grid.mfn_v_SetIntValue(row, 3, counts.visits);
    grid.mfn_v_SetSizeValue(row, 4, counts.bandwidth);
    // The ratios are worked out from the counts of the row, so summary rows get true ratios, not
    // averages of the rows above. Rows with 10 views in 2 visits and 6 views in 6 visits give 16 /
    // 8 = 2, where the mean of 5 and 1 would be 3.
    grid.mfn_v_SetValue(row, 5, fn_s_GetPerVisit(counts.pageviews, counts.visits));
    grid.mfn_v_SetValue(row, 6, fn_s_GetStayPerVisit(counts.stayLength, counts.visits));
    grid.mfn_v_SetPercentValue(row, 7, fn_d_GetBounceRate(counts.bounceVisits, counts.otherVisits));
}

bool fn_b_WriteRegionGrid(CReportGenerator& generator, CReportOption& option, CKFile& page,
                          const kvector<SRegionItem>& items) {
    const int32_t id = option.m_eID;
    const char* heading = id == RPTID_MOSTACTIVEUSSTATES_TABLE         ? "State"
                          : id == RPTID_MOSTACTIVECHINAPROVINCES_TABLE ? "Province"
                          : id == RPTID_MOSTACTIVECITIES_TABLE         ? "City"
                                                                       : nullptr;
    // Only the three table reports have a heading; any other ID ends here, before the grid is
    // touched.
    if (!heading) {
        KLOG_ERROR("");
        return false;
    }
    // clang-format off
    static const STopGridColumn kColumns[] = {
        {"Hits", TOPCOL_COUNT}, {"Visits", TOPCOL_COUNT}, {"Bandwidth", TOPCOL_COUNT},
        {"Pageview&nbsp; per Visit", TOPCOL_RATIO}, {"Stay Length per Visit", TOPCOL_RATIO},
        {"Bounce Rate", TOPCOL_RATIO},
    };
    // clang-format on
    CGridGenerator& grid = *generator.mfn_p_GetGridGenerator();
    fn_v_BeginTopGrid(grid, option);
    // Added before the shared columns, since the name goes to column 1 and the counts start at
    // column 2.
    fn_v_AddTopGridColumn(grid, heading, TOPCOL_ITEM);
    fn_v_AddTopGridColumns(grid, kColumns);

    const bool gb2312 = fn_p_GetLanguageManager()->mfn_b_IsGB2312();
    const ERegionLevel level = fn_e_GetRegionLevel(option.m_eID);
    const int32_t count = fn_i_GetTopCount(items.size(), option.m_iItemCount);
    // Two more rows than items: with 10 items, rows 0 to 9 hold them, row 10 the subtotal and row
    // 11 the total.
    grid.mfn_v_InitRows(count, 2);
    STopGridCounts subtotal;
    for (int32_t i = 0; i < count; ++i) {
        const SRegionItem& item = items[static_cast<size_t>(i)];
        const STopGridCounts counts = fn_x_GetRecordCounts(*item.record);
        // Covers the listed rows only, not the items cut off by the item count.
        subtotal += counts;
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        grid.mfn_v_SetValue(i, 1, fn_s_EscapeHtml(fn_s_RegionLabel(item, level, gb2312)));
        fn_v_SetRegionCells(grid, i, counts);
    }
    fn_v_SetSummaryLabel(grid, count, "Subtotal");
    fn_v_SetRegionCells(grid, count, subtotal);

    const CWebReportData& data = *generator.m_pCurReportData;
    // Taken from the whole period, not from the collected items, so it also counts visits from
    // places this report does not list.
    STopGridCounts total = fn_x_GetPeriodCounts(data);
    // The period's bounce rate: bounces over the visits that began at a page.
    total.bounceVisits = data.totals.counters[DAYSTAT_SINGLEPAGEVISITS];
    // The rate function takes bounces and other visits apart: 100 page visits with 40 bounces are
    // passed as 40 and 60.
    total.otherVisits = data.totals.counters[DAYSTAT_PAGEVISITS] - total.bounceVisits;
    fn_v_SetSummaryLabel(grid, count + 1, "Total");
    fn_v_SetRegionCells(grid, count + 1, total);
    grid.mfn_b_GenerateGrid(page);
    return true;
}

}  // namespace

bool CReportGenerator::mfn_b_GenerateRegionReport(CReportOption& option, CKFile& page) {
    const int32_t id = option.m_eID;
    const kvector<CRegionData>& countries = m_pCurReportData->regions;
    kvector<SRegionItem> items;
    // Another test by ID range: state and province reports read one country's regions, and all
    // other IDs collect cities from every country.
    if (id >= RPTID_MOSTACTIVEUSSTATES_BAR && id <= RPTID_MOSTACTIVECHINAPROVINCES_TABLE) {
        const int32_t country = id <= RPTID_MOSTACTIVEUSSTATES_TABLE ? kUnitedStatesIndex : kChinaIndex;
        // A regions list too short to hold the country is logged, but the report still ends as a
        // success with nothing written.
        if (static_cast<size_t>(country) >= countries.size()) {
            KLOG_ERROR("");
            return true;
        }
        fn_v_CollectRegions(countries[static_cast<size_t>(country)], country, 1, items);
    } else {
        fn_v_CollectCities(countries, items);
    }
    const ERptSortFieldType field = option.m_eSortFieldType;
    // The field serves as an index into the counters of a record, so only these fields are let
    // through; any other sort field falls back to visits.
    const int32_t counter = field == SORTFIELD_HITS || field == SORTFIELD_BANDWIDTH || field == SORTFIELD_PAGEVIEWS
                                ? field
                                : SORTFIELD_VISITS;
    // Largest first. The sort is not stable, so items with equal counts may come in any order.
    std::sort(items.begin(), items.end(), [counter](const SRegionItem& a, const SRegionItem& b) {
        return a.record->counters[counter] > b.record->counters[counter];
    });
    const bool chart = option.m_eType != RPTTYPE_TABLE;
    // Only the generator this report needs is tested, before the writers dereference it.
    if (chart ? !m_pChartGenerator : !m_pGridGenerator) {
        KLOG_ERROR("no chart or grid generator");
        return false;
    }
    if (chart) return fn_b_WriteRegionChart(*this, option, page, items);
    return fn_b_WriteRegionGrid(*this, option, page, items);
}
