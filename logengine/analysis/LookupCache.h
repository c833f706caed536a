// Copyright (c) Kurmo Rivex developers.
//
// CLookupCache: the entries of recently looked-up texts of one string map,
// so that a text that comes again (the few user agents or server names that
// make most hits of a log) is not hashed and searched again. A lookup
// through the cache gives the entry map[text] gives and leaves the map as
// that lookup would: a slot is used only while its node heads its chain (a
// map lookup moves the node it finds to the front, which decides the map's
// walk order), otherwise the map is asked.
//
// Slots name nodes of the map, so they hold for one generation, a number the
// owner changes whenever the map may lose entries or be replaced (cleared,
// released, another map looked up through the same cache).
//
// Thread-safety: none; the map's own rules apply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/KFixedStringMap.h"

template <class T, size_t N>
class CLookupCache {
    static_assert(N > 0 && (N & (N - 1)) == 0, "a power of two");

public:
    // map[text]: the value of text, inserted (value-initialised) when
    // missing. Throws what map[text] throws.
    // REQUIRES: text not null; generation not 0; since a slot was filled
    // with this generation, map is the same map and lost no entry.
    T& mfn_x_Get(kfixed_stringmap<T>& map, const char* text, uint64_t generation) {
        const std::string_view key(text);
        CSlot& slot = m_aSlots[fn_u_SlotIndex(key)];
        typename kfixed_stringmap<T>::CAssoc* node = slot.node;
        if (node && slot.generation == generation && map.table && slot.bucket < map.tableSize &&
            map.table[slot.bucket] == node && node->key.data &&
            node->key.length == static_cast<int64_t>(key.size()) &&
            std::memcmp(node->key.data, key.data(), key.size()) == 0)
            return node->value;
        const uint32_t hash = fn_dw_HashKey(key);
        node = map.mfn_p_FindOrInsertAssoc(key, hash);  // now at the front of its chain
        // A node heads exactly one chain, so a later match of this bucket
        // proves the node is at the front whatever the map's bucket rule.
        slot = {node, generation, map.tableSize ? hash % map.tableSize : 0};
        return node->value;
    }

private:
    struct CSlot {
        typename kfixed_stringmap<T>::CAssoc* node = nullptr;
        uint64_t generation = 0;
        uint32_t bucket = 0;
    };

    // From the length and the last and middle eight bytes: repeated texts
    // (agents) share their starts, not their ends.
    static size_t fn_u_SlotIndex(std::string_view key) {
        const size_t length = key.size();
        uint64_t tail = 0, middle = 0;
        if (length >= 16) {
            std::memcpy(&tail, key.data() + length - 8, 8);
            std::memcpy(&middle, key.data() + length / 2 - 4, 8);
        }
        const uint64_t mix = (tail ^ (middle * 0x9E3779B97F4A7C15ull) ^ length) * 0xBF58476D1CE4E5B9ull;
        return static_cast<size_t>(mix >> 40) & (N - 1);
    }

    CSlot m_aSlots[N];
};
