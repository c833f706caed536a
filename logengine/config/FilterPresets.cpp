// Copyright (c) Kurmo Rivex developers.
#include "config/FilterPresets.h"

#include <string_view>

#include "config/CountryTables.h"
#include "config/FilterNode.h"
#include "config/IPRange.h"

namespace {

CFilterItem fn_x_Item(int32_t type, bool negate) {
    CFilterItem item;
    item.m_iType = type;
    item.m_bNot = negate;
    return item;
}

CFilterItem fn_x_IPRangeItem(const char* start, const char* end) {
    CFilterItem item = fn_x_Item(FILTER_CLIENTIP, true);
    fn_b_Ascii2Addr(start, item.m_xIPRange.m_xStart);
    fn_b_Ascii2Addr(end, item.m_xIPRange.m_xEnd);
    return item;
}

// The countries of East Europe, West Europe and Asia in the order the
// region table lists them, then the regions West Europe, East Europe, Asia.
CFilterItem fn_x_EuropeAndAsiaItem() {
    CFilterItem item = fn_x_Item(FILTER_COUNTRY, false);
    // The order counts: operator!= compares the number list element by element, and the summary
    // shows the name of its first entry.
    for (int32_t regionID : {1007, 1006, 1005}) {
        for (const SRegionEntry& region : fn_x_GetRegionTable()) {
            if (region.m_iID != regionID) continue;
            std::string_view codes(region.m_pszCountries);
            while (!codes.empty()) {
                // For "AA BB" the first pass takes "AA" and leaves "BB". The second finds no
                // blank, takes the rest and empties codes, which ends the loop.
                const size_t blank = codes.find(' ');
                const int32_t index = fn_i_GetCountryIndex(codes.substr(0, blank));
                // Index 0 is a valid entry; a negative one means the code was not found, and it is
                // left out.
                if (index >= 0) item.m_viDWArray.push_back(index);
                codes = blank == std::string_view::npos ? std::string_view() : codes.substr(blank + 1);
            }
        }
    }
    for (int32_t regionID : {1006, 1007, 1005}) item.m_viDWArray.push_back(regionID);
    return item;
}

}  // namespace

bool fn_b_IsVisitorFilterPreset(int32_t preset) { return preset == FILTERPRESET_GOOGLE_ORDER; }

std::vector<CFilterItem> fn_x_GetFilterPresetItems(int32_t preset, const CFileTypeList& fileTypes) {
    switch (preset) {
    case FILTERPRESET_INVALID_ACTIVITY: {
        std::vector<CFilterItem> items;
        for (int32_t part : {FILTERPRESET_SPIDERS, FILTERPRESET_ERRORS, FILTERPRESET_STOLEN_OBJECTS}) {
            // Recursion ends after one level, since none of the three parts is itself a group.
            // They yield one condition each, so three come back in this order.
            for (CFilterItem& item : fn_x_GetFilterPresetItems(part, fileTypes)) items.push_back(std::move(item));
        }
        return items;
    }
    case FILTERPRESET_SPIDERS: {
        CFilterItem spider = fn_x_Item(FILTER_SPIDER, true);
        // With the low byte set, mfn_b_IsAllSpiders holds and the item needs no list of names.
        spider.m_iFlags = 1;  // all spiders
        return {spider};
    }
    case FILTERPRESET_ERRORS: {
        CFilterItem codes = fn_x_Item(FILTER_RETURNCODE, true);
        codes.m_vsStrArray = {"4*", "5*"};
        return {codes};
    }
    case FILTERPRESET_STOLEN_OBJECTS: {
        CFilterItem stolen = fn_x_Item(FILTER_STOLENOBJECT, true);
        // With file-type ids 10 and 20 the list becomes {-1, 10, 20}, the id form that
        // fn_v_MigrateFilterTreeV41 also produces.
        stolen.m_viDWArray.push_back(-1);
        for (const CFileType& type : fileTypes) stolen.m_viDWArray.push_back(type.m_iID);
        return {stolen};
    }
    case FILTERPRESET_LOCAL_IP:
        return {fn_x_IPRangeItem("192.168.0.0", "192.168.255.255"), fn_x_IPRangeItem("172.16.0.0", "172.31.255.255"),
                fn_x_IPRangeItem("10.0.0.0", "10.255.255.255")};
    case FILTERPRESET_EUROPE_ASIA:
        return {fn_x_EuropeAndAsiaItem()};
    case FILTERPRESET_GOOGLE_ORDER: {
        // Any host of the search engine, in any country and scheme.
        CFilterItem referrer = fn_x_Item(FILTER_VISITREFERRER, false);
        referrer.m_vsStrArray = {"*.google.*"};
        CFilterItem file = fn_x_Item(FILTER_VISITFILE, false);
        file.m_vsStrArray = {"order.htm"};
        return {referrer, file};
    }
    default:
        return {};
    }
}

std::unique_ptr<CFilterNode> fn_p_BuildAndChain(const std::vector<CFilterItem>& items) {
    std::unique_ptr<CFilterNode> root;
    CFilterNode* tail = nullptr;
    for (const CFilterItem& item : items) {
        auto node = std::make_unique<CFilterNode>();
        node->m_xItem = item;
        // The raw pointer is taken first because node is empty once it has been moved into root or
        // into the link of tail.
        CFilterNode* raw = node.get();
        if (!tail) {
            root = std::move(node);
        } else {
            // The first node becomes the root and keeps null back links. For three items, the
            // third links back to the second and the second to the first; OR parents stay null
            // throughout.
            raw->m_pAndParent = tail;
            tail->m_pAndNext = std::move(node);
        }
        tail = raw;
    }
    return root;
}
