// Copyright (c) Kurmo Rivex developers.
//
// Walks over every record of a statistics map or vector: the save-flag
// walks the size limiter uses and the iteration behind the sums. Maps are
// walked in iteration order (bucket index, then chain), or in no particular
// order where the result cannot depend on it; nothing is sorted.
//
// Templates only. Thread-safety: none.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "foundation/KContainers.h"
#include "foundation/KFixedStringMap.h"

// Calls fn(value) for every value of a kfixed_stringmap or CPtrMap.
template <class Map, class F>
void fn_v_ForEachStatValue(Map& map, F&& fn) {
    map.mfn_v_ForEachAssoc([&fn](typename Map::CAssoc* node) { fn(node->value); });
}
template <class Map, class F>
void fn_v_ForEachStatValue(const Map& map, F&& fn) {
    map.mfn_v_ForEachAssoc([&fn](const typename Map::CAssoc* node) { fn(node->value); });
}
template <class T, class F>
void fn_v_ForEachStatValue(kvector<T>& records, F&& fn) {
    for (T& record : records) fn(record);
}
template <class T, class F>
void fn_v_ForEachStatValue(const kvector<T>& records, F&& fn) {
    for (const T& record : records) fn(record);
}

// True when pred(record) holds for a record of a map or vector; the walk
// stops at the first.
template <class Map, class F>
bool fn_b_AnyStatValue(const Map& map, F&& pred) {
    return map.mfn_b_AnyAssoc([&pred](const typename Map::CAssoc* node) { return pred(node->value); });
}
template <class T, class F>
bool fn_b_AnyStatValue(const kvector<T>& records, F&& pred) {
    for (const T& record : records)
        if (pred(record)) return true;
    return false;
}

// The same in an unspecified order (a map's nodes in address order when it
// can): for walks whose result does not depend on the order.
template <class Records, class F>
void fn_v_ForEachStatValueAnyOrder(Records& records, F&& fn) {
    if constexpr (requires { records.mfn_v_ForEachAssocAnyOrder([](auto*) {}); })
        records.mfn_v_ForEachAssocAnyOrder([&fn](auto* node) { fn(node->value); });
    else
        fn_v_ForEachStatValue(records, fn);
}

// ResetSaveFlag of every record.
template <class Records>
void fn_v_ResetSaveFlags(Records& records) {
    fn_v_ForEachStatValueAnyOrder(records, [](auto& record) { record.ResetSaveFlag(); });
}

class CWebBaseStatData;

// The record type of a map or vector (declarations only).
template <class T>
T fn_x_RecordOf(const kvector<T>&);
template <class Map>
std::remove_cvref_t<decltype(std::declval<typename Map::CAssoc&>().value)> fn_x_RecordOf(const Map&);

// True when Record's CollectSaveFlag is CWebBaseStatData's, which does
// nothing: collecting such records needs no walk.
template <class Record>
constexpr bool kCollectsNothing =
    requires { requires std::is_same_v<decltype(&Record::CollectSaveFlag), void (CWebBaseStatData::*)()>; };

// CollectSaveFlag of every record.
template <class Records>
void fn_v_CollectSaveFlags(Records& records) {
    if constexpr (!kCollectsNothing<decltype(fn_x_RecordOf(records))>)
        fn_v_ForEachStatValueAnyOrder(records, [](auto& record) { record.CollectSaveFlag(); });
}

// The OR of every record's saveFlag (the records are not asked to collect).
template <class Records>
uint32_t fn_dw_OrSaveFlags(const Records& records) {
    uint32_t flags = 0;
    fn_v_ForEachStatValueAnyOrder(records, [&flags](const auto& record) { flags |= record.saveFlag; });
    return flags;
}
