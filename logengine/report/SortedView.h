// Copyright (c) Kurmo Rivex developers.
//
// Sorted views of a report period's statistics containers: the entries of
// a string-keyed map, or the element indexes of a vector, that have a value
// for one order, greatest first. The report writers take their top N from
// these. The orders are the ranking orders of statdb/StatSortItem.h (one
// comparator per sort field); a view applies one to a container.
//
// A view copies no record: map views hold pointers to the map's entries
// (key text, null when absent, and record), valid while the map is neither
// changed nor emptied; vector views hold indexes. Every view empties its
// output first. An entry that the order places level with a newly built
// record (for a one-value order: value 0) is left out. Map views keep
// equal entries in the map's iteration order and take, last, how many
// leading entries the caller shows (lead, kAllEntries for all); in vector
// views equal elements come in no defined order. No view fails.
//
// Names: map form fn_v_GetSortedItemArrayBy<order>, vector form
// fn_v_GetSortedVectorItemArrayBy<order>; the order argument carries no
// data (pass none). The page views (CWebFileStatData) take a file type
// after the map: kAnyFileType for all.
//
// Thread-safety: none; a view belongs to the thread that writes the report.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <utility>

#include "config/ReportCatalogue.h"
#include "foundation/KContainers.h"
#include "foundation/KFixedStringMap.h"
#include "statdb/ClientHostStatData.h"
#include "statdb/FileItemData.h"
#include "statdb/StatSortItem.h"
#include "statdb/WebBaseStatData.h"

template <class T>
using CStatEntry = typename kfixed_stringmap<T>::CAssoc;
template <class T>
using CStatEntryArray = kvector<CStatEntry<T>*>;

// The file-type argument of the page views that keeps every file type.
constexpr int32_t kAnyFileType = -2;

// One advertisement of a period: views, then clicks (the hits of each are
// the count).
using CAdvertStatData = std::pair<CWebBaseStatData, CWebBaseStatData>;

// Records of the plain map views: any record but a page.
template <class T>
concept CCounterRecord = std::derived_from<T, CWebBaseStatData> && !std::derived_from<T, CBaseWebFileStatData>;

// Orders on advertisements: most views (or clicks) first.
struct ByAdvertViews {
    bool operator()(const CAdvertStatData* a, const CAdvertStatData* b) const {
        return a->first.counters[SORTFIELD_HITS] > b->first.counters[SORTFIELD_HITS];
    }
};
struct ByAdvertClicks {
    bool operator()(const CAdvertStatData* a, const CAdvertStatData* b) const {
        return a->second.counters[SORTFIELD_HITS] > b->second.counters[SORTFIELD_HITS];
    }
};

// Keeps the pages of one file type (all for kAnyFileType).
struct CFileTypeFilter {
    int32_t fileType = kAnyFileType;
    bool operator()(const CBaseWebFileStatData& page) const {
        return fileType == kAnyFileType || page.fileType == fileType;
    }
};

// ---- The two procedures

// The lead argument of the map views that keeps every entry.
constexpr int32_t kAllEntries = INT32_MAX;

// Map form: the first lead entries (none for lead <= 0) of those whose
// record keep accepts and has a value for order, sorted by order; entries
// the order places level come in the map's iteration order. out points
// into map's nodes. A bounded heap: an entry that does not enter costs one
// comparison, so a long map's first rows cost one walk of it.
template <class T, class ORDER, class KEEP = CKeepAllRecords>
void fn_v_GetSortedEntryArray(kfixed_stringmap<T>& map, CStatEntryArray<T>& out, ORDER order, KEEP keep = KEEP(),
                              int32_t lead = kAllEntries) {
    out.clear();
    if (lead <= 0) return;
    CTopRanking<ORDER, T, CStatEntry<T>> top(std::min<uint64_t>(static_cast<uint64_t>(lead), map.GetCount()), order);
    map.mfn_v_ForEachAssoc([&](CStatEntry<T>* entry) {
        if (keep(entry->value)) top.mfn_b_Offer(entry);
    });
    top.mfn_v_Emit(out);
}

// Vector form: the indexes of the elements that have a value for order
// (of all elements when keepEmpty is set), sorted by order.
template <class T, class ORDER>
void fn_v_GetSortedIndexArray(const kvector<T>& records, kvector<int32_t>& out, ORDER order, bool keepEmpty = false) {
    out.clear();
    kvector<std::pair<const T*, int32_t>> items;
    items.reserve(records.size());
    const T empty;
    for (size_t i = 0; i < records.size(); ++i) {
        const T* record = &records[i];
        if (keepEmpty || order(record, &empty) || order(&empty, record))
            items.emplace_back(record, static_cast<int32_t>(i));
    }
    std::sort(items.begin(), items.end(), [&order](const auto& a, const auto& b) { return order(a.first, b.first); });
    out.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) out[i] = items[i].second;
}

// ---- Map views on the records with the four counters

// clang-format off
template <CCounterRecord T> void fn_v_GetSortedItemArrayByHits(kfixed_stringmap<T>& map, CStatEntryArray<T>& out, ByHits order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CKeepAllRecords(), lead); }
template <CCounterRecord T> void fn_v_GetSortedItemArrayByVisits(kfixed_stringmap<T>& map, CStatEntryArray<T>& out, ByVisits order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CKeepAllRecords(), lead); }
template <CCounterRecord T> void fn_v_GetSortedItemArrayByBandwidth(kfixed_stringmap<T>& map, CStatEntryArray<T>& out, ByBandwidth order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CKeepAllRecords(), lead); }
template <CCounterRecord T> void fn_v_GetSortedItemArrayByPageviews(kfixed_stringmap<T>& map, CStatEntryArray<T>& out, ByPageviews order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CKeepAllRecords(), lead); }

// ---- Visitors (besides hits, visits and bandwidth)

// Most recent first.
template <std::same_as<CClientHostStatData> T> void fn_v_GetSortedItemArrayByTimeOfLastAccess(kfixed_stringmap<T>& map, CStatEntryArray<T>& out, ByLastAccess order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CKeepAllRecords(), lead); }
template <std::same_as<CClientHostStatData> T> void fn_v_GetSortedItemArrayByStayLength(kfixed_stringmap<T>& map, CStatEntryArray<T>& out, ByStayLength order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CKeepAllRecords(), lead); }
// Spiders first (every spider, also without hits), then most hits.
template <std::same_as<CClientHostStatData> T> void fn_v_GetSortedItemArrayBySortField15(kfixed_stringmap<T>& map, CStatEntryArray<T>& out, ByRobotThenHits order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CKeepAllRecords(), lead); }

// ---- Pages of one file type

template <std::same_as<CWebFileStatData> T> void fn_v_GetSortedItemArrayByHits(kfixed_stringmap<T>& map, int32_t fileType, CStatEntryArray<T>& out, ByHits order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CFileTypeFilter{fileType}, lead); }
template <std::same_as<CWebFileStatData> T> void fn_v_GetSortedItemArrayByVisits(kfixed_stringmap<T>& map, int32_t fileType, CStatEntryArray<T>& out, ByVisits order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CFileTypeFilter{fileType}, lead); }
template <std::same_as<CWebFileStatData> T> void fn_v_GetSortedItemArrayByBandwidth(kfixed_stringmap<T>& map, int32_t fileType, CStatEntryArray<T>& out, ByBandwidth order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CFileTypeFilter{fileType}, lead); }
template <std::same_as<CWebFileStatData> T> void fn_v_GetSortedItemArrayByEntries(kfixed_stringmap<T>& map, int32_t fileType, CStatEntryArray<T>& out, ByEntries order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CFileTypeFilter{fileType}, lead); }
template <std::same_as<CWebFileStatData> T> void fn_v_GetSortedItemArrayByExits(kfixed_stringmap<T>& map, int32_t fileType, CStatEntryArray<T>& out, ByExits order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CFileTypeFilter{fileType}, lead); }
template <std::same_as<CWebFileStatData> T> void fn_v_GetSortedItemArrayByStayLength(kfixed_stringmap<T>& map, int32_t fileType, CStatEntryArray<T>& out, ByPageStay order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CFileTypeFilter{fileType}, lead); }
template <std::same_as<CWebFileStatData> T> void fn_v_GetSortedItemArrayByTimeTaken(kfixed_stringmap<T>& map, int32_t fileType, CStatEntryArray<T>& out, ByTimeTaken order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CFileTypeFilter{fileType}, lead); }
// Pages no spider requested (by hits) first, then every page a spider requested.
template <std::same_as<CWebFileStatData> T> void fn_v_GetSortedItemArrayBySortField16(kfixed_stringmap<T>& map, int32_t fileType, CStatEntryArray<T>& out, ByRobotFreeThenHits order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CFileTypeFilter{fileType}, lead); }
// Searched count.
template <std::same_as<CWebFileStatData> T> void fn_v_GetSortedItemArrayBySortField17(kfixed_stringmap<T>& map, int32_t fileType, CStatEntryArray<T>& out, ByPhraseHits order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CFileTypeFilter{fileType}, lead); }
// Bounces.
template <std::same_as<CWebFileStatData> T> void fn_v_GetSortedItemArrayBySortField19(kfixed_stringmap<T>& map, int32_t fileType, CStatEntryArray<T>& out, ByBounces order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CFileTypeFilter{fileType}, lead); }
// Bounce rate (bounces / entries); pages without bounces or entries are left out.
template <std::same_as<CWebFileStatData> T> void fn_v_GetSortedItemArrayBySortField20(kfixed_stringmap<T>& map, int32_t fileType, CStatEntryArray<T>& out, ByBounceRate order = {}, int32_t lead = kAllEntries) { fn_v_GetSortedEntryArray(map, out, order, CFileTypeFilter{fileType}, lead); }

// ---- Vector views: regions, search engines, file types

template <std::derived_from<CWebBaseStatData> T> void fn_v_GetSortedVectorItemArrayByHits(const kvector<T>& records, kvector<int32_t>& out, ByHits order = {}) { fn_v_GetSortedIndexArray(records, out, order); }
template <std::derived_from<CWebBaseStatData> T> void fn_v_GetSortedVectorItemArrayByVisits(const kvector<T>& records, kvector<int32_t>& out, ByVisits order = {}) { fn_v_GetSortedIndexArray(records, out, order); }
template <std::derived_from<CWebBaseStatData> T> void fn_v_GetSortedVectorItemArrayByBandwidth(const kvector<T>& records, kvector<int32_t>& out, ByBandwidth order = {}) { fn_v_GetSortedIndexArray(records, out, order); }
template <std::derived_from<CWebBaseStatData> T> void fn_v_GetSortedVectorItemArrayByPageviews(const kvector<T>& records, kvector<int32_t>& out, ByPageviews order = {}) { fn_v_GetSortedIndexArray(records, out, order); }
// clang-format on

// ---- Advertisements: every advertisement is listed, none left out.

void fn_v_GetSortedAdvertItemArrayByAdvertView(const kvector<CAdvertStatData>& adverts, kvector<int32_t>& out,
                                               ByAdvertViews order = {});
void fn_v_GetSortedAdvertItemArrayByAdvertClick(const kvector<CAdvertStatData>& adverts, kvector<int32_t>& out,
                                                ByAdvertClicks order = {});

// ---- The view of a report option's sort field

// Records with the four counters (and the vectors): 0 hits, 2 bandwidth,
// 3 page views, any other field visits.
template <CCounterRecord T>
void fn_v_GetSortedItemArrayBySortField(kfixed_stringmap<T>& map, ERptSortFieldType field, CStatEntryArray<T>& out,
                                        int32_t lead = kAllEntries) {
    switch (field) {
        case SORTFIELD_HITS: fn_v_GetSortedItemArrayByHits(map, out, {}, lead); break;
        case SORTFIELD_BANDWIDTH: fn_v_GetSortedItemArrayByBandwidth(map, out, {}, lead); break;
        case SORTFIELD_PAGEVIEWS: fn_v_GetSortedItemArrayByPageviews(map, out, {}, lead); break;
        default: fn_v_GetSortedItemArrayByVisits(map, out, {}, lead); break;
    }
}
template <std::derived_from<CWebBaseStatData> T>
void fn_v_GetSortedVectorItemArrayBySortField(const kvector<T>& records, ERptSortFieldType field,
                                              kvector<int32_t>& out) {
    switch (field) {
        case SORTFIELD_HITS: fn_v_GetSortedVectorItemArrayByHits(records, out); break;
        case SORTFIELD_BANDWIDTH: fn_v_GetSortedVectorItemArrayByBandwidth(records, out); break;
        case SORTFIELD_PAGEVIEWS: fn_v_GetSortedVectorItemArrayByPageviews(records, out); break;
        default: fn_v_GetSortedVectorItemArrayByVisits(records, out); break;
    }
}
// Visitors: 0, 1, 2, 6, 7 and 15 their orders; any other field visits.
void fn_v_GetSortedItemArrayBySortField(kfixed_stringmap<CClientHostStatData>& map, ERptSortFieldType field,
                                        CStatEntryArray<CClientHostStatData>& out, int32_t lead = kAllEntries);
// Pages of fileType: 0, 1, 2, 4, 5, 7, 12, 16, 17, 19 and 20 their orders;
// any other field visits.
void fn_v_GetSortedItemArrayBySortField(kfixed_stringmap<CWebFileStatData>& map, int32_t fileType,
                                        ERptSortFieldType field, CStatEntryArray<CWebFileStatData>& out,
                                        int32_t lead = kAllEntries);
// Advertisements: 14 clicks, any other field views.
void fn_v_GetSortedAdvertItemArrayBySortField(const kvector<CAdvertStatData>& adverts, ERptSortFieldType field,
                                              kvector<int32_t>& out);
