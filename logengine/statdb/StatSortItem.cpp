// Copyright (c) Kurmo Rivex developers.
#include "statdb/StatSortItem.h"

namespace {

// Ranks visitor records by a field chosen at run time: the switch picks an order and the header's
// collectors empty out, fill it and sort. SOURCE lets one body serve both a map and a vector of
// collected records.
template <class SOURCE>
bool fn_b_SortClientHosts(SOURCE& map, kvector<CClientHostStatData*>& out, ERptSortFieldType field,
                          uint64_t topCount) {
    const CKeepAllRecords all;
    // clang-format off
    switch (field) {
        case SORTFIELD_HITS:
        case SORTFIELD_VISITS:
        case SORTFIELD_BANDWIDTH:
        // With topCount 10, 8 kept records stay in collection order, while 11 are all sorted and
        // none is cut off.
        case SORTFIELD_PAGEVIEWS:          return fn_b_GetSortedCounterArray(map, out, field, all, topCount);
        case SORTFIELD_LASTACCESSTIME:     fn_v_GetSortedRecordArray(map, out, ByLastAccess(), all, topCount); return true;
        case SORTFIELD_STAYLENGTH:         fn_v_GetSortedRecordArray(map, out, ByStayLength(), all, topCount); return true;
        case SORTFIELD_STAYLENGTHPERVISIT: fn_v_GetSortedRecordArray(map, out, ByStayPerVisit(), all, topCount); return true;
        case SORTFIELD_SPIDERFIRST:        fn_v_GetSortedRecordArray(map, out, ByRobotThenHits(), all, topCount); return true;
        // Emptying out here keeps an unsupported field from leaving the previous ranking's
        // pointers behind.
        default:                           out.clear(); return false;
    }
    // clang-format on
}

}  // namespace

bool fn_b_GetSortedClientHostArray(kfixed_stringmap<CClientHostStatData>& map, kvector<CClientHostStatData*>& out,
                                   ERptSortFieldType field, uint64_t topCount) {
    return fn_b_SortClientHosts(map, out, field, topCount);
}

// hosts and out must be different vectors: out is cleared before hosts is read.
bool fn_b_GetSortedClientHostArray(const kvector<CClientHostStatData*>& hosts, kvector<CClientHostStatData*>& out,
                                   ERptSortFieldType field, uint64_t topCount) {
    return fn_b_SortClientHosts(hosts, out, field, topCount);
}

// Sorts in place and drops nothing; origin moves with its record, so an item still leads back to
// its entry or index.
void fn_v_SortStatItemArray(kvector<CStatSortItem>& items, ERptSortFieldType field) {
    // Every field but hits and bandwidth ranks by visits, pageviews included:
    // the sub-map reports that use this have no other orders.
    switch (field) {
        case SORTFIELD_HITS: std::sort(items.begin(), items.end(), ByHits()); break;
        case SORTFIELD_BANDWIDTH: std::sort(items.begin(), items.end(), ByBandwidth()); break;
        default: std::sort(items.begin(), items.end(), ByVisits()); break;
    }
}
