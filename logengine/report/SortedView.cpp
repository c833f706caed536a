// Copyright (c) Kurmo Rivex developers.
#include "report/SortedView.h"

void fn_v_GetSortedAdvertItemArrayByAdvertView(const kvector<CAdvertStatData>& adverts, kvector<int32_t>& out,
                                               ByAdvertViews order) {
    // The final true keeps adverts without views, which a ranking would otherwise drop. Views of
    // 5, 0 and 9 give the indexes 2, 0, 1.
    fn_v_GetSortedIndexArray(adverts, out, order, true);
}

void fn_v_GetSortedAdvertItemArrayByAdvertClick(const kvector<CAdvertStatData>& adverts, kvector<int32_t>& out,
                                                ByAdvertClicks order) {
    // Ranks by the second record of each pair, the clicks, and likewise keeps adverts that have
    // none.
    fn_v_GetSortedIndexArray(adverts, out, order, true);
}

// For visitors this plain function is preferred to the header's template of the same name, which
// has no orders for last access, stay length or spiders.
void fn_v_GetSortedItemArrayBySortField(kfixed_stringmap<CClientHostStatData>& map, ERptSortFieldType field,
                                        CStatEntryArray<CClientHostStatData>& out, int32_t lead) {
    // clang-format off
    switch (field) {
        // The empty braces stand for the order argument, which carries no data and must be filled
        // to reach lead.
        case SORTFIELD_HITS:           fn_v_GetSortedItemArrayByHits(map, out, {}, lead); break;
        case SORTFIELD_BANDWIDTH:      fn_v_GetSortedItemArrayByBandwidth(map, out, {}, lead); break;
        case SORTFIELD_LASTACCESSTIME: fn_v_GetSortedItemArrayByTimeOfLastAccess(map, out, {}, lead); break;
        case SORTFIELD_STAYLENGTH:     fn_v_GetSortedItemArrayByStayLength(map, out, {}, lead); break;
        case SORTFIELD_SPIDERFIRST:    fn_v_GetSortedItemArrayBySortField15(map, out, {}, lead); break;
        // Takes SORTFIELD_VISITS as well as fields that have no visitor order.
        default:                       fn_v_GetSortedItemArrayByVisits(map, out, {}, lead); break;
    }
    // clang-format on
}

// The file type is checked before an entry is ranked, so lead counts pages of that type and other
// pages take up no places.
void fn_v_GetSortedItemArrayBySortField(kfixed_stringmap<CWebFileStatData>& map, int32_t fileType,
                                        ERptSortFieldType field, CStatEntryArray<CWebFileStatData>& out,
                                        int32_t lead) {
    // clang-format off
    switch (field) {
        case SORTFIELD_HITS:          fn_v_GetSortedItemArrayByHits(map, fileType, out, {}, lead); break;
        case SORTFIELD_BANDWIDTH:     fn_v_GetSortedItemArrayByBandwidth(map, fileType, out, {}, lead); break;
        case SORTFIELD_ENTRIES:       fn_v_GetSortedItemArrayByEntries(map, fileType, out, {}, lead); break;
        case SORTFIELD_EXITS:         fn_v_GetSortedItemArrayByExits(map, fileType, out, {}, lead); break;
        case SORTFIELD_STAYLENGTH:    fn_v_GetSortedItemArrayByStayLength(map, fileType, out, {}, lead); break;
        case SORTFIELD_TIMETAKEN:     fn_v_GetSortedItemArrayByTimeTaken(map, fileType, out, {}, lead); break;
        case SORTFIELD_NEVERSPIDERED: fn_v_GetSortedItemArrayBySortField16(map, fileType, out, {}, lead); break;
        case SORTFIELD_SEARCHED:      fn_v_GetSortedItemArrayBySortField17(map, fileType, out, {}, lead); break;
        case SORTFIELD_BOUNCES:       fn_v_GetSortedItemArrayBySortField19(map, fileType, out, {}, lead); break;
        case SORTFIELD_BOUNCERATE:    fn_v_GetSortedItemArrayBySortField20(map, fileType, out, {}, lead); break;
        // Visits, also for fields without a page order.
        default:                      fn_v_GetSortedItemArrayByVisits(map, fileType, out, {}, lead); break;
    }
    // clang-format on
}

void fn_v_GetSortedAdvertItemArrayBySortField(const kvector<CAdvertStatData>& adverts, ERptSortFieldType field,
                                              kvector<int32_t>& out) {
    // There is no lead here: the full list of indexes is returned, and a caller that shows fewer
    // must cut it.
    if (field == SORTFIELD_ADVERTCLICK)
        fn_v_GetSortedAdvertItemArrayByAdvertClick(adverts, out);
    else
        fn_v_GetSortedAdvertItemArrayByAdvertView(adverts, out);
}
