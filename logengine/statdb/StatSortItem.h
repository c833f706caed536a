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
#include <concepts>
#include <cstdint>
#include <utility>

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

// A keyed order ranks by a value read once per record: mfn_x_Key(record)
// and mfn_b_KeyBefore(a, b), its operator() being KeyBefore of the two keys.
// The sorts below then rank (key, record) pairs: the same comparisons at the
// same steps give the same permutation without reading the records again.
template <class ORDER, class T>
concept CKeyedOrder = requires(const T& record) {
    { ORDER::mfn_b_KeyBefore(ORDER::mfn_x_Key(record), ORDER::mfn_x_Key(record)) } -> std::same_as<bool>;
};

// Orders on the four counters: any record, and sort items by their record.
// Greatest value first, signed 64-bit.
template <int FIELD>
struct CByCounter {
    static int64_t mfn_x_Key(const CWebBaseStatData& record) { return record.counters[FIELD]; }
    static bool mfn_b_KeyBefore(int64_t a, int64_t b) { return a > b; }
    bool operator()(const CWebBaseStatData* a, const CWebBaseStatData* b) const {
        return mfn_b_KeyBefore(mfn_x_Key(*a), mfn_x_Key(*b));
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
// The member orders below are keyed (see CKeyedOrder): a ranking of many
// pages compares copied keys instead of reaching into every record. Greatest
// MEMBER first, compared as KEY.
template <class RECORD, class KEY, auto MEMBER>
struct CByMemberDescending {
    static KEY mfn_x_Key(const RECORD& record) { return static_cast<KEY>(record.*MEMBER); }
    static bool mfn_b_KeyBefore(KEY a, KEY b) { return a > b; }
    bool operator()(const RECORD* a, const RECORD* b) const { return mfn_b_KeyBefore(mfn_x_Key(*a), mfn_x_Key(*b)); }
};
struct ByEntries : CByMemberDescending<CBaseWebFileStatData, uint32_t, &CBaseWebFileStatData::entries> {};
struct ByExits : CByMemberDescending<CBaseWebFileStatData, uint32_t, &CBaseWebFileStatData::exits> {};
struct ByBounces : CByMemberDescending<CBaseWebFileStatData, uint32_t, &CBaseWebFileStatData::bounces> {};
struct ByPageStay : CByMemberDescending<CBaseWebFileStatData, int64_t, &CBaseWebFileStatData::pageStay> {};
struct ByTimeTaken : CByMemberDescending<CBaseWebFileStatData, int64_t, &CBaseWebFileStatData::timeTaken> {};
struct ByPhraseHits : CByMemberDescending<CWebFileStatData, uint32_t, &CWebFileStatData::phraseHits> {};

// Pages no robot requested (fileFlags bit 0 clear) first, then most hits.
struct ByRobotFreeThenHits {
    struct CKey {
        int64_t hits;
        bool robot;
    };
    static CKey mfn_x_Key(const CWebFileStatData& page) {
        return {page.counters[SORTFIELD_HITS], (page.fileFlags & kFileFlagRobot) != 0};
    }
    static bool mfn_b_KeyBefore(const CKey& a, const CKey& b) {
        if (a.robot != b.robot) return b.robot;
        return a.hits > b.hits;
    }
    bool operator()(const CWebFileStatData* a, const CWebFileStatData* b) const {
        return mfn_b_KeyBefore(mfn_x_Key(*a), mfn_x_Key(*b));
    }
};

// Highest bounces / entries first, in double; 0.0 for a page without entries.
struct ByBounceRate {
    static double mfn_x_Key(const CBaseWebFileStatData& page) {
        const uint32_t entries = page.entries;
        return entries == 0 ? 0.0 : static_cast<double>(uint32_t(page.bounces)) / static_cast<double>(entries);
    }
    static bool mfn_b_KeyBefore(double a, double b) { return a > b; }
    bool operator()(const CBaseWebFileStatData* a, const CBaseWebFileStatData* b) const {
        return mfn_b_KeyBefore(mfn_x_Key(*a), mfn_x_Key(*b));
    }
};

// Orders on visitors.
struct ByLastAccess {  // the latest visitor first
    static int64_t mfn_x_Key(const CClientHostStatData& host) { return host.lastAccess; }
    static bool mfn_b_KeyBefore(int64_t a, int64_t b) { return a > b; }
    bool operator()(const CClientHostStatData* a, const CClientHostStatData* b) const {
        return mfn_b_KeyBefore(mfn_x_Key(*a), mfn_x_Key(*b));
    }
};
struct ByStayLength {
    static int64_t mfn_x_Key(const CClientHostStatData& host) { return host.stayLength; }
    static bool mfn_b_KeyBefore(int64_t a, int64_t b) { return a > b; }
    bool operator()(const CClientHostStatData* a, const CClientHostStatData* b) const {
        return mfn_b_KeyBefore(mfn_x_Key(*a), mfn_x_Key(*b));
    }
};
// Highest stayLength / visits first, an integer quotient truncated toward
// zero (10 s in 3 visits ties with 3 s in 1). Visitors with visits <= 0 tie
// with each other after all others.
struct ByStayPerVisit {
    struct CKey {
        int64_t quotient;  // 0 without visits
        bool hasVisits;
    };
    static CKey mfn_x_Key(const CClientHostStatData& host) {
        const int64_t visits = host.counters[SORTFIELD_VISITS];
        return visits > 0 ? CKey{host.stayLength / visits, true} : CKey{0, false};
    }
    static bool mfn_b_KeyBefore(const CKey& a, const CKey& b) {
        if (!a.hasVisits) return false;
        if (!b.hasVisits) return true;
        return a.quotient > b.quotient;
    }
    bool operator()(const CClientHostStatData* a, const CClientHostStatData* b) const {
        return mfn_b_KeyBefore(mfn_x_Key(*a), mfn_x_Key(*b));
    }
};
// Robots (isRobot non-zero) first, then most hits.
struct ByRobotThenHits {
    struct CKey {
        int64_t hits;
        bool robot;
    };
    static CKey mfn_x_Key(const CClientHostStatData& host) {
        return {host.counters[SORTFIELD_HITS], host.isRobot != 0};
    }
    static bool mfn_b_KeyBefore(const CKey& a, const CKey& b) {
        if (a.robot != b.robot) return a.robot;
        return a.hits > b.hits;
    }
    bool operator()(const CClientHostStatData* a, const CClientHostStatData* b) const {
        return mfn_b_KeyBefore(mfn_x_Key(*a), mfn_x_Key(*b));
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

// The collectors' last argument, topCount: how much of the array has to be
// ranked. kRankAll: all of it. The size limiter only needs to know which
// records are the first topCount; an array of topCount records or fewer is
// then left in collection order (all of them are the first topCount).
constexpr uint64_t kRankAll = 0;

// Ranks records by a keyed order: (key, record) pairs that std::sort puts
// through the same comparisons at the same steps as the records themselves,
// hence into the same permutation, without reading a record twice. ITEM:
// what is ranked, the record itself or what holds it (a map entry).
template <class ORDER, class T, class ITEM = T>
class CKeyedRanking {
public:
    using CKey = decltype(ORDER::mfn_x_Key(std::declval<const T&>()));

    void mfn_v_Reserve(size_t count) { m_entries.reserve(count); }
    void mfn_v_Add(ITEM* record, const CKey& key) { m_entries.push_back({key, record}); }
    void mfn_v_Add(T* record)
        requires std::same_as<T, ITEM>
    {
        mfn_v_Add(record, ORDER::mfn_x_Key(*record));
    }
    size_t mfn_n_Size() const { return m_entries.size(); }
    // Sorts the pairs when sort, then replaces out by their records.
    void mfn_v_Emit(kvector<ITEM*>& out, bool sort) {
        if (sort) {
            std::sort(m_entries.begin(), m_entries.end(),
                      [](const CEntry& a, const CEntry& b) { return ORDER::mfn_b_KeyBefore(a.key, b.key); });
        }
        out.resize(m_entries.size());
        for (size_t i = 0; i < m_entries.size(); ++i) out[i] = m_entries[i].record;
    }

private:
    struct CEntry {
        CKey key;
        ITEM* record;
    };
    kvector<CEntry> m_entries;
};

// std::sort of records by order (through CKeyedRanking for a keyed order).
template <class ORDER, class T>
void fn_v_SortRecords(kvector<T*>& records, ORDER order) {
    if constexpr (CKeyedOrder<ORDER, T>) {
        CKeyedRanking<ORDER, T> ranking;
        ranking.mfn_v_Reserve(records.size());
        for (T* record : records) ranking.mfn_v_Add(record);
        ranking.mfn_v_Emit(records, true);
    } else {
        std::sort(records.begin(), records.end(), order);
    }
}

// The collectors' common part: calls forEach(fn) to hand fn every item,
// appends to the emptied out those whose record (recordOf(item)) keep
// accepts and order does not place level with a newly constructed T, then
// sorts out by order (see kRankAll). ITEM: the record, or what holds it.
template <class ORDER, class T, class ITEM, class KEEP, class FOREACH, class RECORDOF>
void fn_v_CollectRankedItems(FOREACH forEach, size_t count, kvector<ITEM*>& out, ORDER order, KEEP keep,
                             uint64_t topCount, RECORDOF recordOf) {
    out.clear();
    const T empty;
    if constexpr (CKeyedOrder<ORDER, T>) {
        const auto none = ORDER::mfn_x_Key(empty);
        CKeyedRanking<ORDER, T, ITEM> ranking;
        ranking.mfn_v_Reserve(count);
        forEach([&](ITEM* item) {
            const T& record = recordOf(item);
            if (!keep(record)) return;
            const auto key = ORDER::mfn_x_Key(record);
            if (ORDER::mfn_b_KeyBefore(key, none) || ORDER::mfn_b_KeyBefore(none, key)) ranking.mfn_v_Add(item, key);
        });
        ranking.mfn_v_Emit(out, ranking.mfn_n_Size() > topCount);
    } else {
        out.reserve(count);
        forEach([&](ITEM* item) {
            const T* record = &recordOf(item);
            if (keep(*record) && (order(record, &empty) || order(&empty, record))) out.push_back(item);
        });
        if (out.size() > topCount)
            std::sort(out.begin(), out.end(), [&](ITEM* a, ITEM* b) { return order(&recordOf(a), &recordOf(b)); });
    }
}

// The same over the records themselves.
template <class ORDER, class T, class KEEP, class FOREACH>
void fn_v_CollectRanked(FOREACH forEach, size_t count, kvector<T*>& out, ORDER order, KEEP keep,
                        uint64_t topCount) {
    fn_v_CollectRankedItems<ORDER, T>(forEach, count, out, order, keep, topCount,
                                      [](T* record) -> const T& { return *record; });
}

// The collector. Empties out (keeping its capacity), appends, in the map's
// iteration order, a pointer to every record that keep accepts and that
// order does not place level with a newly constructed T (for a one-value
// order: every record whose value is not 0), then sorts out by order (see
// kRankAll). out points into map's nodes.
template <class ORDER, class T, class KEEP = CKeepAllRecords>
void fn_v_GetSortedRecordArray(kfixed_stringmap<T>& map, kvector<T*>& out, ORDER order = ORDER(),
                               KEEP keep = KEEP(), uint64_t topCount = kRankAll) {
    const auto forEach = [&map](auto&& fn) {
        map.mfn_v_ForEachAssoc([&fn](typename kfixed_stringmap<T>::CAssoc* node) { fn(&node->value); });
    };
    fn_v_CollectRanked(forEach, map.GetCount(), out, order, keep, topCount);
}
// The same over records collected before (in a map's iteration order, so
// that the result equals the map's): for callers that rank one map by
// several orders and walk it once.
template <class ORDER, class T, class KEEP = CKeepAllRecords>
void fn_v_GetSortedRecordArray(const kvector<T*>& records, kvector<T*>& out, ORDER order = ORDER(),
                               KEEP keep = KEEP(), uint64_t topCount = kRankAll) {
    const auto forEach = [&records](auto&& fn) {
        for (T* record : records) fn(record);
    };
    fn_v_CollectRanked(forEach, records.size(), out, order, keep, topCount);
}

// The collector by sort field for the records of the plain maps (any class
// with the base counters): fields 0 to 3 with their counter orders. False,
// with out empty, for any other field. topCount: as kRankAll says.
// MAP: the map, or its records collected in iteration order.
template <class MAP, class T, class KEEP = CKeepAllRecords>
bool fn_b_GetSortedCounterArray(MAP& map, kvector<T*>& out, ERptSortFieldType field, KEEP keep = KEEP(),
                                uint64_t topCount = kRankAll) {
    switch (field) {
        case SORTFIELD_HITS: fn_v_GetSortedRecordArray(map, out, ByHits(), keep, topCount); return true;
        case SORTFIELD_VISITS: fn_v_GetSortedRecordArray(map, out, ByVisits(), keep, topCount); return true;
        case SORTFIELD_BANDWIDTH: fn_v_GetSortedRecordArray(map, out, ByBandwidth(), keep, topCount); return true;
        case SORTFIELD_PAGEVIEWS: fn_v_GetSortedRecordArray(map, out, ByPageviews(), keep, topCount); return true;
        default: out.clear(); return false;
    }
}

// Calls fn(order) with the page order of a sort field and type. With
// kSortTypeDescending: 0 ByHits, 1 ByVisits, 2 ByBandwidth, 4 ByEntries,
// 5 ByExits, 7 ByPageStay, 12 ByTimeTaken, 16 ByRobotFreeThenHits,
// 17 ByPhraseHits, 19 ByBounces, 20 ByBounceRate. With any other sort type:
// 0 ByHitsAscending. False, without a call, for every other combination.
template <class FN>
bool fn_b_WithWebFileOrder(ERptSortFieldType field, int32_t sortType, FN&& fn) {
    if (sortType != kSortTypeDescending) {
        if (field != SORTFIELD_HITS) return false;
        fn(ByHitsAscending());
        return true;
    }
    // clang-format off
    switch (field) {
        case SORTFIELD_HITS:          fn(ByHits()); return true;
        case SORTFIELD_VISITS:        fn(ByVisits()); return true;
        case SORTFIELD_BANDWIDTH:     fn(ByBandwidth()); return true;
        case SORTFIELD_ENTRIES:       fn(ByEntries()); return true;
        case SORTFIELD_EXITS:         fn(ByExits()); return true;
        case SORTFIELD_STAYLENGTH:    fn(ByPageStay()); return true;
        case SORTFIELD_TIMETAKEN:     fn(ByTimeTaken()); return true;
        case SORTFIELD_NEVERSPIDERED: fn(ByRobotFreeThenHits()); return true;
        case SORTFIELD_SEARCHED:      fn(ByPhraseHits()); return true;
        case SORTFIELD_BOUNCES:       fn(ByBounces()); return true;
        case SORTFIELD_BOUNCERATE:    fn(ByBounceRate()); return true;
        default:                      return false;
    }
    // clang-format on
}

// The collector by sort field for pages, with the orders of
// fn_b_WithWebFileOrder. False, with out empty, for a combination it does
// not know. keep is an extra test (the size limiter leaves out alias pages
// and other file types); topCount: as kRankAll says.
// SOURCE: the map, or its records collected in iteration order.
template <class KEEP = CKeepAllRecords, class SOURCE>
bool fn_b_GetSortedWebFileArray(SOURCE& map, kvector<CWebFileStatData*>& out,
                                ERptSortFieldType field, int32_t sortType, KEEP keep = KEEP(),
                                uint64_t topCount = kRankAll) {
    if (fn_b_WithWebFileOrder(field, sortType,
                              [&](auto order) { fn_v_GetSortedRecordArray(map, out, order, keep, topCount); }))
        return true;
    out.clear();
    return false;
}

// The first topCount records of an order among those offered one at a
// time, without ranking the others: a bounded heap, so an offer that does
// not enter costs one comparison. Records the order ranks level go in the
// order they were offered, so the selection is the same whatever else the
// caller does (a total order: no tie is left to the algorithm). ITEM: what
// is offered, the record itself or the map entry that holds it.
template <class ORDER, class T, class ITEM = T>
class CTopRanking {
public:
    explicit CTopRanking(uint64_t topCount, ORDER order = ORDER()) : m_u64Top(topCount), m_xOrder(order) {}

    // False, and not taken, for a record the order places level with a
    // newly constructed T (no value to rank). item must outlive Emit.
    bool mfn_b_Offer(ITEM* item) {
        const T* record = fn_p_Record(item);
        if (!m_xOrder(record, &m_xEmpty) && !m_xOrder(&m_xEmpty, record)) return false;
        const CEntry entry{item, m_u64Offered++};
        if (m_heap.size() < m_u64Top) {
            m_heap.push_back(entry);
            std::push_heap(m_heap.begin(), m_heap.end(), mfn_x_Before());
        } else if (!m_heap.empty() && mfn_x_Before()(entry, m_heap.front())) {
            std::pop_heap(m_heap.begin(), m_heap.end(), mfn_x_Before());
            m_heap.back() = entry;
            std::push_heap(m_heap.begin(), m_heap.end(), mfn_x_Before());
        }
        return true;
    }
    // Replaces out by the selected items, first first; the selection is
    // emptied.
    void mfn_v_Emit(kvector<ITEM*>& out) {
        std::sort_heap(m_heap.begin(), m_heap.end(), mfn_x_Before());
        out.resize(m_heap.size());
        for (size_t i = 0; i < m_heap.size(); ++i) out[i] = m_heap[i].item;
        m_heap.clear();
    }

private:
    struct CEntry {
        ITEM* item;
        uint64_t offered;  // offer number: the tie-break
    };
    static const T* fn_p_Record(const ITEM* item) {
        if constexpr (std::same_as<ITEM, T>)
            return item;
        else
            return &item->value;
    }
    auto mfn_x_Before() const {
        return [this](const CEntry& a, const CEntry& b) {
            const T* x = fn_p_Record(a.item);
            const T* y = fn_p_Record(b.item);
            if (m_xOrder(x, y)) return true;
            return !m_xOrder(y, x) && a.offered < b.offered;
        };
    }

    const uint64_t m_u64Top;
    const ORDER m_xOrder;
    const T m_xEmpty;
    uint64_t m_u64Offered = 0;
    kvector<CEntry> m_heap;  // a heap under mfn_x_Before: the last selected on top
};

// The collector by sort field for visitors: 0 ByHits, 1 ByVisits,
// 2 ByBandwidth, 3 ByPageviews, 6 ByLastAccess, 7 ByStayLength,
// 10 ByStayPerVisit, 15 ByRobotThenHits. False, with out empty, for any
// other field. topCount: as kRankAll says.
bool fn_b_GetSortedClientHostArray(kfixed_stringmap<CClientHostStatData>& map, kvector<CClientHostStatData*>& out,
                                   ERptSortFieldType field, uint64_t topCount = kRankAll);
// The same over the map's records collected in its iteration order.
bool fn_b_GetSortedClientHostArray(const kvector<CClientHostStatData*>& hosts, kvector<CClientHostStatData*>& out,
                                   ERptSortFieldType field, uint64_t topCount = kRankAll);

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
