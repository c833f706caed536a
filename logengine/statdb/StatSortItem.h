// Copyright (c) Kurmo Rivex developers.
//
// Ranking of statistics entries: the orders (comparator objects, one per
// sort field and record kind), the sort item that pairs a record with the
// map entry or vector slot it came from, and the collectors that fill an
// array from a map and sort it. The reports and the size limiter take their
// top entries from here, so both see the same entries.
//
// Every order is a strict weak ordering ("a comes before b"); the sort is
// unstable and no order breaks ties: equal records come out in any relative
// order. Arrays hold pointers into map nodes; they stay valid while the map
// is neither changed nor emptied. The orders hold no state; any thread may
// use them, but a ranked map belongs to one thread (maps have no lock).
#pragma once

#include <algorithm>
#include <cstdint>

#include "config/ReportCatalogue.h"
#include "foundation/KContainers.h"
#include "foundation/KFixedStringMap.h"
#include "statdb/ClientHostStatData.h"
#include "statdb/FileItemData.h"
#include "statdb/WebBaseStatData.h"

// A record to rank and where it came from.
struct CStatSortItem {
    // The map entry (a kfixed_stringmap or CPtrMap node) whose value record is.
    template <class ASSOC>
    static CStatSortItem mfn_x_FromEntry(ASSOC* entry) {
        return {&entry->value, reinterpret_cast<std::uintptr_t>(entry)};
    }
    // Element index of a vector.
    static CStatSortItem mfn_x_FromIndex(CWebBaseStatData* record, size_t index) { return {record, index}; }

    // The entry the item was made from. REQUIRES: made by mfn_x_FromEntry
    // from a node of MAP.
    template <class MAP>
    typename MAP::CAssoc* mfn_p_GetEntry() const {
        return reinterpret_cast<typename MAP::CAssoc*>(origin);
    }
    // REQUIRES: made by mfn_x_FromIndex.
    size_t mfn_i_GetIndex() const { return static_cast<size_t>(origin); }

    CWebBaseStatData* record = nullptr;  // not owned
    std::uintptr_t origin = 0;           // the entry's address, or the vector index
};

// Orders on the four counters: any record, and sort items by their record.
// Greatest value first, signed 64-bit.
template <int FIELD>
struct CByCounter {
    bool operator()(const CWebBaseStatData* a, const CWebBaseStatData* b) const {
        return a->counters[FIELD] > b->counters[FIELD];
    }
    bool operator()(const CStatSortItem& a, const CStatSortItem& b) const { return (*this)(a.record, b.record); }
};
using ByHits = CByCounter<SORTFIELD_HITS>;
using ByVisits = CByCounter<SORTFIELD_VISITS>;
using ByBandwidth = CByCounter<SORTFIELD_BANDWIDTH>;
using ByPageviews = CByCounter<SORTFIELD_PAGEVIEWS>;

// Orders on pages (those on the members of CBaseWebFileStatData also rank
// the per-day file records of a period). Counts of visits (entries, exits,
// bounces, phraseHits) compare as unsigned 32-bit values.
struct ByHitsAscending {  // the fewest hits first
    bool operator()(const CBaseWebFileStatData* a, const CBaseWebFileStatData* b) const {
        return a->counters[SORTFIELD_HITS] < b->counters[SORTFIELD_HITS];
    }
};
struct ByEntries {
    bool operator()(const CBaseWebFileStatData* a, const CBaseWebFileStatData* b) const {
        return uint32_t(a->entries) > uint32_t(b->entries);
    }
};
struct ByExits {
    bool operator()(const CBaseWebFileStatData* a, const CBaseWebFileStatData* b) const {
        return uint32_t(a->exits) > uint32_t(b->exits);
    }
};
struct ByBounces {
    bool operator()(const CBaseWebFileStatData* a, const CBaseWebFileStatData* b) const {
        return uint32_t(a->bounces) > uint32_t(b->bounces);
    }
};
struct ByPageStay {
    bool operator()(const CBaseWebFileStatData* a, const CBaseWebFileStatData* b) const {
        return a->pageStay > b->pageStay;
    }
};
struct ByTimeTaken {
    bool operator()(const CBaseWebFileStatData* a, const CBaseWebFileStatData* b) const {
        return a->timeTaken > b->timeTaken;
    }
};
struct ByPhraseHits {
    bool operator()(const CWebFileStatData* a, const CWebFileStatData* b) const {
        return uint32_t(a->phraseHits) > uint32_t(b->phraseHits);
    }
};

// Pages no robot requested (fileFlags bit 0 clear) first, then most hits.
struct ByRobotFreeThenHits {
    bool operator()(const CWebFileStatData* a, const CWebFileStatData* b) const {
        const bool robotA = (a->fileFlags & kFileFlagRobot) != 0;
        const bool robotB = (b->fileFlags & kFileFlagRobot) != 0;
        if (robotA != robotB) return robotB;
        return a->counters[SORTFIELD_HITS] > b->counters[SORTFIELD_HITS];
    }
};

// Highest bounces / entries first, in double; 0.0 for a page without entries.
struct ByBounceRate {
    static double mfn_d_Rate(const CBaseWebFileStatData& page) {
        const uint32_t entries = page.entries;
        return entries == 0 ? 0.0 : static_cast<double>(uint32_t(page.bounces)) / static_cast<double>(entries);
    }
    bool operator()(const CBaseWebFileStatData* a, const CBaseWebFileStatData* b) const {
        return mfn_d_Rate(*a) > mfn_d_Rate(*b);
    }
};

// Orders on visitors.
struct ByLastAccess {  // the latest visitor first
    bool operator()(const CClientHostStatData* a, const CClientHostStatData* b) const {
        return a->lastAccess > b->lastAccess;
    }
};
struct ByStayLength {
    bool operator()(const CClientHostStatData* a, const CClientHostStatData* b) const {
        return a->stayLength > b->stayLength;
    }
};
// Highest stayLength / visits first, an integer quotient truncated toward
// zero (10 s in 3 visits ties with 3 s in 1). Visitors with visits <= 0 tie
// with each other after all others.
struct ByStayPerVisit {
    bool operator()(const CClientHostStatData* a, const CClientHostStatData* b) const {
        const int64_t visitsA = a->counters[SORTFIELD_VISITS];
        const int64_t visitsB = b->counters[SORTFIELD_VISITS];
        if (visitsA <= 0) return false;
        if (visitsB <= 0) return true;
        return a->stayLength / visitsA > b->stayLength / visitsB;
    }
};
// Robots (isRobot non-zero) first, then most hits.
struct ByRobotThenHits {
    bool operator()(const CClientHostStatData* a, const CClientHostStatData* b) const {
        const bool robotA = a->isRobot != 0;
        const bool robotB = b->isRobot != 0;
        if (robotA != robotB) return robotA;
        return a->counters[SORTFIELD_HITS] > b->counters[SORTFIELD_HITS];
    }
};

// Visit-path items (CWebVisitPathItem): most hits first, unsigned 32-bit.
struct ByPathHits {
    template <class ITEM>
    bool operator()(const ITEM* a, const ITEM* b) const {
        return uint32_t(a->hits) > uint32_t(b->hits);
    }
};

// The report's sort type (CReportOption "sorttype") that ranks greatest
// first; its default.
constexpr int32_t kSortTypeDescending = 1;

// Keeps every record: the default extra test of the collectors.
struct CKeepAllRecords {
    template <class T>
    bool operator()(const T&) const {
        return true;
    }
};

// The collector. Empties out (keeping its capacity), reserves the map's
// count, appends, in the map's iteration order, a pointer to every record
// that keep accepts and that order does not place level with a newly
// constructed T (for a one-value order: every record whose value is not 0),
// then sorts out by order. out points into map's nodes.
template <class ORDER, class T, class KEEP = CKeepAllRecords>
void fn_v_GetSortedRecordArray(kfixed_stringmap<T>& map, kvector<T*>& out, ORDER order = ORDER(),
                               KEEP keep = KEEP()) {
    out.clear();
    out.reserve(map.GetCount());
    const T empty;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        T* record = nullptr;
        map.GetNextAssoc(pos, record);
        if (keep(*record) && (order(record, &empty) || order(&empty, record))) out.push_back(record);
    }
    std::sort(out.begin(), out.end(), order);
}
// The same over records collected before (in a map's iteration order, so
// that the result equals the map's): for callers that rank one map by
// several orders and walk it once.
template <class ORDER, class T, class KEEP = CKeepAllRecords>
void fn_v_GetSortedRecordArray(const kvector<T*>& records, kvector<T*>& out, ORDER order = ORDER(),
                               KEEP keep = KEEP()) {
    out.clear();
    out.reserve(records.size());
    const T empty;
    for (T* record : records)
        if (keep(*record) && (order(record, &empty) || order(&empty, record))) out.push_back(record);
    std::sort(out.begin(), out.end(), order);
}

// The collector by sort field for the records of the plain maps (any class
// with the base counters): fields 0 to 3 with their counter orders. False,
// with out empty, for any other field.
// MAP: the map, or its records collected in iteration order.
template <class MAP, class T, class KEEP = CKeepAllRecords>
bool fn_b_GetSortedCounterArray(MAP& map, kvector<T*>& out, ERptSortFieldType field, KEEP keep = KEEP()) {
    switch (field) {
        case SORTFIELD_HITS: fn_v_GetSortedRecordArray(map, out, ByHits(), keep); return true;
        case SORTFIELD_VISITS: fn_v_GetSortedRecordArray(map, out, ByVisits(), keep); return true;
        case SORTFIELD_BANDWIDTH: fn_v_GetSortedRecordArray(map, out, ByBandwidth(), keep); return true;
        case SORTFIELD_PAGEVIEWS: fn_v_GetSortedRecordArray(map, out, ByPageviews(), keep); return true;
        default: out.clear(); return false;
    }
}

// The collector by sort field for pages. With kSortTypeDescending: 0
// ByHits, 1 ByVisits, 2 ByBandwidth, 4 ByEntries, 5 ByExits, 7 ByPageStay,
// 12 ByTimeTaken, 16 ByRobotFreeThenHits, 17 ByPhraseHits, 19 ByBounces,
// 20 ByBounceRate. With any other sort type: 0 ByHitsAscending. False, with
// out empty, for every other combination. keep is an extra test (the size
// limiter leaves out alias pages and other file types).
// SOURCE: the map, or its records collected in iteration order.
template <class KEEP = CKeepAllRecords, class SOURCE>
bool fn_b_GetSortedWebFileArray(SOURCE& map, kvector<CWebFileStatData*>& out,
                                ERptSortFieldType field, int32_t sortType, KEEP keep = KEEP()) {
    if (sortType != kSortTypeDescending) {
        if (field != SORTFIELD_HITS) {
            out.clear();
            return false;
        }
        fn_v_GetSortedRecordArray(map, out, ByHitsAscending(), keep);
        return true;
    }
    // clang-format off
    switch (field) {
        case SORTFIELD_HITS:          fn_v_GetSortedRecordArray(map, out, ByHits(), keep); return true;
        case SORTFIELD_VISITS:        fn_v_GetSortedRecordArray(map, out, ByVisits(), keep); return true;
        case SORTFIELD_BANDWIDTH:     fn_v_GetSortedRecordArray(map, out, ByBandwidth(), keep); return true;
        case SORTFIELD_ENTRIES:       fn_v_GetSortedRecordArray(map, out, ByEntries(), keep); return true;
        case SORTFIELD_EXITS:         fn_v_GetSortedRecordArray(map, out, ByExits(), keep); return true;
        case SORTFIELD_STAYLENGTH:    fn_v_GetSortedRecordArray(map, out, ByPageStay(), keep); return true;
        case SORTFIELD_TIMETAKEN:     fn_v_GetSortedRecordArray(map, out, ByTimeTaken(), keep); return true;
        case SORTFIELD_NEVERSPIDERED: fn_v_GetSortedRecordArray(map, out, ByRobotFreeThenHits(), keep); return true;
        case SORTFIELD_SEARCHED:      fn_v_GetSortedRecordArray(map, out, ByPhraseHits(), keep); return true;
        case SORTFIELD_BOUNCES:       fn_v_GetSortedRecordArray(map, out, ByBounces(), keep); return true;
        case SORTFIELD_BOUNCERATE:    fn_v_GetSortedRecordArray(map, out, ByBounceRate(), keep); return true;
        default:                      out.clear(); return false;
    }
    // clang-format on
}

// The collector by sort field for visitors: 0 ByHits, 1 ByVisits,
// 2 ByBandwidth, 3 ByPageviews, 6 ByLastAccess, 7 ByStayLength,
// 10 ByStayPerVisit, 15 ByRobotThenHits. False, with out empty, for any
// other field.
bool fn_b_GetSortedClientHostArray(kfixed_stringmap<CClientHostStatData>& map, kvector<CClientHostStatData*>& out,
                                   ERptSortFieldType field);
// The same over the map's records collected in its iteration order.
bool fn_b_GetSortedClientHostArray(const kvector<CClientHostStatData*>& hosts, kvector<CClientHostStatData*>& out,
                                   ERptSortFieldType field);

// Sorts items by field: 0 ByHits, 2 ByBandwidth, any other value ByVisits.
void fn_v_SortStatItemArray(kvector<CStatSortItem>& items, ERptSortFieldType field);

// Empties out (keeping its capacity), reserves the map's count, appends an
// item (record and entry) for every record whose visits are above 0 (for
// every field), in the map's iteration order, then sorts by field as
// fn_v_SortStatItemArray. REQUIRES: T derives from CWebBaseStatData.
template <class T>
void fn_v_GetSortedStatItemArray(kfixed_stringmap<T>& map, kvector<CStatSortItem>& out, ERptSortFieldType field) {
    out.clear();
    out.reserve(map.GetCount());
    for (POSITION pos = map.GetStartPosition(); pos;) {
        typename kfixed_stringmap<T>::CAssoc* entry = nullptr;
        map.GetNextAssoc(pos, entry);
        if (entry->value.counters[SORTFIELD_VISITS] > 0) out.push_back(CStatSortItem::mfn_x_FromEntry(entry));
    }
    fn_v_SortStatItemArray(out, field);
}
