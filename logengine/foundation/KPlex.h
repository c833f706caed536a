// Copyright (c) Kurmo Rivex developers.
//
// CKPlex: a block of map nodes carved from the string arena. A block is a
// link to the next block followed directly by its elements; the blocks of a
// map form a chain that is returned to the arena as a whole. The elements
// start 8 bytes after the block, so they are 8-byte aligned.
//
// Thread-safety: none (the arena is global and unlocked).
#pragma once

#include <cstdint>

struct CKPlex {
    CKPlex* pNext;  // the block carved before this one, or NULL

    // The first element of the block.
    void* data() { return this + 1; }

    // Takes count * elementSize bytes plus the link from the arena, links the
    // block in front of head and returns it. Throws CKException (after the
    // SERIOUS ERROR line "invalid parameter") when count is 0, and when the
    // block would exceed an arena block; head is unchanged then.
    static CKPlex* Create(CKPlex*& head, uint32_t count, uint32_t elementSize);

    // Returns every block of the chain starting at first (NULL allowed) to
    // the arena. The elements must have been destroyed.
    static void FreeDataChain(CKPlex* first);
};

static_assert(sizeof(CKPlex) == 8, "elements start 8 bytes into a block");
