// Copyright (c) Kurmo Rivex developers.
#include "statdb/CountedSet.h"

#include <bit>

#include "foundation/FixedStrMapAllocator.h"

// Allocates, grows and empties the flat hash table behind the set. An insert probes first, grows
// the table if one more key would pass the fill limit, then probes again, as every key may have
// moved. Capacity alone tells arena tables from heap ones, so a table must be freed with the
// capacity it was allocated with.
CCountedSet::CSlot* CCountedSet::mfn_p_NewTable(uint32_t capacity) {
    CSlot* slots = capacity <= kArenaSlots
                       ? static_cast<CSlot*>(CFixedStrMapAllocator::mfn_p_AllocArray(capacity, sizeof(CSlot)))
                       : new CSlot[capacity];
    for (uint32_t i = 0; i < capacity; ++i) slots[i].key = kNoKey;
    return slots;
}

void CCountedSet::mfn_v_FreeTable(CSlot* slots, uint32_t capacity) {
    if (capacity <= kArenaSlots)
        CFixedStrMapAllocator::free(slots);
    else
        delete[] slots;
}

void CCountedSet::mfn_v_Grow() {
    const uint32_t capacity = m_pSlots ? m_dwCapacity * 2 : kFirstCapacity;
    CSlot* fresh = mfn_p_NewTable(capacity);
    CSlot* old = m_pSlots;
    const uint32_t oldCapacity = m_dwCapacity;
    m_pSlots = fresh;
    m_dwCapacity = capacity;
    // Leaves the top log2(capacity) bits of the hash: 16 slots give a shift of 60 and homes 0 to
    // 15.
    m_u8Shift = static_cast<uint8_t>(64 - std::countr_zero(capacity));
    for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i].key != kNoKey) fresh[mfn_dw_Probe(old[i].key)] = old[i];
    if (old) mfn_v_FreeTable(old, oldCapacity);
}

int64_t& CCountedSet::mfn_x_FindOrInsert(uint64_t key, bool& inserted) {
    inserted = false;
    uint32_t at = m_pSlots ? mfn_dw_Probe(key) : 0;
    if (m_pSlots && m_pSlots[at].key == key) return m_pSlots[at].value;
    // At most three quarters full: probes stay short and one slot is
    // always free, which ends every lookup.
    if ((m_dwCount + 1) * 4 > m_dwCapacity * 3) {
        mfn_v_Grow();
        at = mfn_dw_Probe(key);
    }
    m_pSlots[at] = {key, 0};
    ++m_dwCount;
    inserted = true;
    return m_pSlots[at].value;
}

void CCountedSet::mfn_v_EmptyKeepingMemory() {
    if (m_dwCount == 0) return;
    for (uint32_t i = 0; i < m_dwCapacity; ++i) m_pSlots[i].key = kNoKey;
    m_dwCount = 0;
}

void CCountedSet::RemoveAll() {
    if (m_pSlots) mfn_v_FreeTable(m_pSlots, m_dwCapacity);
    m_pSlots = nullptr;
    m_dwCapacity = 0;
    m_dwCount = 0;
    m_u8Shift = 0;
}
