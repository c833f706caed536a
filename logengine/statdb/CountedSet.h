// Copyright (c) Kurmo Rivex developers.
//
// CCountedSet: what a visitor's current visit has counted already (record
// addresses, attack and advertisement indexes) with a value the analyzer
// chooses. Emptied at every new visit and looked up several times per hit,
// so it is one flat table: open addressing with linear probing, a
// power-of-two capacity from 16 slots, at most three quarters full. A lookup
// reads one or two cache lines; emptying rewrites the keys of the table in
// one pass and keeps it for the next visit.
//
// Tables of up to kArenaSlots slots come from the string arena (they count
// in the day's memory and go with it); the few larger ones (a robot's
// visit over a whole site) from the heap.
//
// Thread-safety: none.
#pragma once

#include <cstdint>

#include "foundation/Prefetch.h"

class CCountedSet {
public:
    // The one key the set cannot hold (no record address, index or
    // advertisement key takes it).
    static constexpr uint64_t kNoKey = UINT64_MAX;
    // A page counts its URL and its directory: 16 slots hold a visit of
    // six pages. A first table of 8 grew for many visitors, and a table
    // outgrown stays in the arena until the day goes.
    static constexpr uint32_t kFirstCapacity = 16;
    // Largest table taken from the arena (2 MiB).
    static constexpr uint32_t kArenaSlots = 131072;

    CCountedSet() noexcept = default;
    ~CCountedSet() { RemoveAll(); }
    CCountedSet(const CCountedSet&) = delete;
    CCountedSet& operator=(const CCountedSet&) = delete;

    uint32_t GetCount() const { return m_dwCount; }
    bool IsEmpty() const { return m_dwCount == 0; }
    uint32_t mfn_dw_Capacity() const { return m_dwCapacity; }

    // The value of key, or null. REQUIRES for all lookups: key != kNoKey.
    int64_t* mfn_p_Find(uint64_t key) {
        if (!m_pSlots) return nullptr;
        CSlot& slot = m_pSlots[mfn_dw_Probe(key)];
        return slot.key == key ? &slot.value : nullptr;
    }
    // The value of key; a missing key is inserted with 0 (inserted tells).
    // May grow the table first. Throws std::bad_alloc when memory runs out.
    int64_t& mfn_x_FindOrInsert(uint64_t key, bool& inserted);
    int64_t& operator[](uint64_t key) {
        bool inserted = false;
        return mfn_x_FindOrInsert(key, inserted);
    }
    // Starts loading the slot a lookup of key reads first.
    void mfn_v_Prefetch(uint64_t key) const {
        if (m_pSlots) fn_v_Prefetch(&m_pSlots[mfn_dw_Home(key)]);
    }

    // Calls fn(key, value) for every key held, in table order.
    template <class F>
    void mfn_v_ForEach(F fn) const {
        for (uint32_t i = 0; m_pSlots && i < m_dwCapacity; ++i)
            if (m_pSlots[i].key != kNoKey) fn(m_pSlots[i].key, m_pSlots[i].value);
    }

    // Removes every key, keeping the table.
    void mfn_v_EmptyKeepingMemory();
    // Removes every key and gives the table back.
    void RemoveAll();

private:
    struct CSlot {
        uint64_t key;
        int64_t value;
    };
    uint32_t mfn_dw_Home(uint64_t key) const {
        return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ULL) >> m_u8Shift);
    }
    // The slot of key, or the free slot that ends its probe.
    // REQUIRES: a table.
    uint32_t mfn_dw_Probe(uint64_t key) const {
        uint32_t i = mfn_dw_Home(key);
        while (m_pSlots[i].key != key && m_pSlots[i].key != kNoKey) i = (i + 1) & (m_dwCapacity - 1);
        return i;
    }
    void mfn_v_Grow();
    static CSlot* mfn_p_NewTable(uint32_t capacity);
    static void mfn_v_FreeTable(CSlot* slots, uint32_t capacity);

    CSlot* m_pSlots = nullptr;
    uint32_t m_dwCapacity = 0;
    uint32_t m_dwCount = 0;
    uint8_t m_u8Shift = 0;  // 64 - log2(capacity) once there is a table
};
