// Copyright (c) Kurmo Rivex developers.
#include "foundation/KPlex.h"

#include "foundation/EventLog.h"
#include "foundation/FixedStrMapAllocator.h"

CKPlex* CKPlex::Create(CKPlex*& head, uint32_t count, uint32_t elementSize) {
    if (count == 0) KTHROW_SERIOUS("invalid parameter");
    // Sized in 64 bits so that an oversized block is refused, not truncated.
    void* memory = CFixedStrMapAllocator::mfn_p_AllocArray(count, elementSize, sizeof(CKPlex));
    CKPlex* block = static_cast<CKPlex*>(memory);
    block->pNext = head;
    head = block;
    return block;
}

void CKPlex::FreeDataChain(CKPlex* first) {
    while (first) {
        CKPlex* next = first->pNext;  // read before the free may release the arena
        CFixedStrMapAllocator::free(first);
        first = next;
    }
}
