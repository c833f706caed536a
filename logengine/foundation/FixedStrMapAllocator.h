// Copyright (c) Kurmo Rivex developers.
//
// The process-wide string arena behind the statistics maps, and the key
// string that lives in it.
//
// CFixedStrMapAllocator hands out pieces from 4 MiB blocks (a bucket table
// larger than a block from a mapping of its own). A piece is never reused:
// freeing only marks it; when every piece handed out has been freed
// (counts and bytes balance), all blocks are released at once. The bucket
// tables, node blocks (CKPlex) and key texts of kfixed_stringmap and CPtrMap
// come from here.
//
// Layout (memory only): each piece is preceded by an int32 length prefix
// holding n while in use and -n once freed; the pointer handed out is a
// multiple of 8, the prefix occupies the 4 bytes just before it.
//
// There are kArenaCount arenas. A thread allocates from its own choice of
// arena (arena 0 unless it sets another); a free goes back to the arena the
// piece came from, whichever thread frees it. Blocks are aligned to their
// size and carry their arena's number, so a free finds its arena from the
// address.
//
// Thread-safety: an arena is used by one thread at a time, unlocked, except
// while it is marked shared: its owner may then lend it to one other thread
// (the day saves of an analysis, half of each day a period merge adds), and
// every alloc or free on it takes its lock.
#pragma once

#include <cstdint>
#include <string_view>

class CFixedStrMapAllocator {
public:
    CFixedStrMapAllocator() = delete;

    static constexpr uint32_t kBlockSize = 0x400000;  // 4 MiB
    // Arenas 0 and 1 take turns for the days of an analysis (see
    // mfn_u_OtherDayArena); the kLoaderArenas from kFirstLoaderArena on
    // belong to the loader threads of a period merge, one each; then one
    // to the read-ahead of a period cache (PeriodCachePreload.h) and two to
    // the period merged beside an analysis (PeriodMergeAhead.h).
    static constexpr uint32_t kFirstLoaderArena = 2;
    static constexpr uint32_t kLoaderArenas = 3;
    static constexpr uint32_t kPreloadArena = kFirstLoaderArena + kLoaderArenas;
    static constexpr uint32_t kMergeAheadArena = kPreloadArena + 1;
    static constexpr uint32_t kMergeAheadDayArena = kMergeAheadArena + 1;
    static constexpr uint32_t kArenaCount = kMergeAheadDayArena + 1;
    // The largest request: one piece alone in a fresh block.
    static constexpr uint32_t kMaxPiece = kBlockSize - 8;

    // n bytes, 8-byte aligned, contents undefined. A piece that does not fit
    // in the rest of the current block opens a new block (the rest stays
    // unused). Throws CKException (after a SERIOUS ERROR line) when
    // n > kMaxPiece; std::bad_alloc when a block cannot be allocated.
    static void* alloc(uint32_t n);
    // Same for count * elementSize + extra bytes, computed without overflow;
    // throws CKException when the total exceeds kMaxPiece.
    static void* mfn_p_AllocArray(uint64_t count, uint64_t elementSize, uint64_t extra = 0);
    // Same for a bucket table, which may be larger than a block: such a piece
    // gets a mapping of its own, which its free gives back to the system at
    // once. Throws CKException beyond 2 GiB.
    static void* mfn_p_AllocTable(uint64_t count, uint64_t elementSize);

    // Returns a piece. NULL is ignored. A piece freed before logs the debug
    // "ERROR!" line "memmory was released" and changes nothing. The free that
    // balances the counters releases every block (releaseAll).
    // REQUIRES: p came from alloc since the last releaseAll.
    static void free(void* p);

    // While one lives on a thread, that thread's frees are marked at once
    // but counted in the batch, and given to their arenas when it ends,
    // under each arena's lock: threads that empty parts of one structure
    // side by side take each lock once, not at every free. An arena does
    // not release its blocks before the batches freeing into it have ended.
    // REQUIRES: while batches free into an arena, its other users (its
    // owner included) wait; batches do not nest.
    class CFreeBatch {
    public:
        CFreeBatch();
        ~CFreeBatch();
        CFreeBatch(const CFreeBatch&) = delete;
        CFreeBatch& operator=(const CFreeBatch&) = delete;

    private:
        friend class CFixedStrMapAllocator;
        int32_t m_aiCount[kArenaCount] = {};
        int64_t m_ai64Bytes[kArenaCount] = {};
    };

    // Gives up every block of the calling thread's arena and zeroes its
    // position and its four counters.
    // Up to 16 blocks stay mapped for the next allocations (the analysis
    // empties the arena at every day), up to 128 more for any arena's (see
    // mfn_v_DropPooledBlocks); the rest go back to the system.
    // REQUIRES: no piece is still used (pointers into the arena dangle).
    static void releaseAll();

    // The n of the alloc that returned p (0 for a zero-byte piece).
    // REQUIRES: p is a piece in use.
    static uint32_t mfn_n_PieceBytes(const void* p);

    // The calling thread's arena: counters since its last release;
    // allocBytes is the store's measure of memory use (charged bytes
    // included).
    static int32_t allocCount();
    static int64_t allocBytes();
    // Counts bytes more in the calling thread's allocBytes until its arena's
    // next release, as if pieces of that size had been taken from it: for
    // pieces another arena holds in its stead (a period read ahead).
    static void mfn_v_ChargeBytes(int64_t bytes);
    static int32_t freeCount();
    static int64_t freeBytes();
    // Blocks currently held.
    static uint32_t blockCount();

    // The calling thread's arena (0 for a new thread), and its choice.
    static uint32_t mfn_u_GetArena();
    static void mfn_v_SetArena(uint32_t index);
    // Marks an arena shared (locked operations) while another thread may
    // use it besides its owner. Set before the other thread starts, cleared
    // after it is joined.
    static void mfn_v_SetArenaShared(uint32_t index, bool shared);
    // Moves the spare blocks of the arenas that are neither the calling
    // thread's nor shared to the calling thread's arena (those beyond its
    // spare room are unmapped): after the last day save of an analysis.
    static void mfn_v_TakeIdleSpares();
    // The day arena (0 or 1) that is not the calling thread's.
    static uint32_t mfn_u_OtherDayArena() { return mfn_u_GetArena() == 0 ? 1 : 0; }
    // Unmaps the spare blocks of arena index. REQUIRES: no other thread uses
    // that arena (a loader arena after its thread is joined).
    static void mfn_v_DropSpares(uint32_t index);
    // With more than one worker thread, a helper thread faults fresh blocks
    // in ahead of use once an arena has taken one; this gives back those
    // still unused (at the end of a phase that took many).
    static void mfn_v_DropReadyBlocks();
    // Unmaps the blocks that arenas released beyond their spare room and
    // left for any arena to take (at most 128): at the end of a period merge
    // and of a statistics manager.
    static void mfn_v_DropPooledBlocks();
};

// The key of a map node: a NUL-terminated text in the arena. data is NULL
// when the key holds no text; "" is a text (a 1-byte piece), so a key
// assigned "" differs from an empty (null) key. length excludes the NUL.
//
// Copies are deep (new arena text); moves take the text over.
class CFixedStrMapKeyString {
public:
    CFixedStrMapKeyString() = default;
    ~CFixedStrMapKeyString() { Empty(); }
    CFixedStrMapKeyString(const CFixedStrMapKeyString& other);
    CFixedStrMapKeyString(CFixedStrMapKeyString&& other) noexcept;
    CFixedStrMapKeyString& operator=(const CFixedStrMapKeyString& other);
    CFixedStrMapKeyString& operator=(CFixedStrMapKeyString&& other) noexcept;

    // Copies text into the arena. NULL empties the key. A text shorter than
    // the current one reuses the buffer; otherwise length + 1 new bytes are
    // taken and the old buffer freed. The text may point into this key.
    // Throws CKException when the text is longer than kMaxPiece - 1 bytes.
    CFixedStrMapKeyString& operator=(const char* text);
    // Same for a view: a view whose data() is NULL empties the key, any other
    // (also an empty one) is stored. REQUIRES: the view holds no NUL byte.
    void mfn_v_Assign(std::string_view text);

    // Frees the text; the key holds no text afterwards.
    void Empty();

    bool mfn_b_HasText() const { return data != nullptr; }
    std::string_view mfn_s_View() const {
        return data ? std::string_view(data, static_cast<size_t>(length)) : std::string_view();
    }

    char* data = nullptr;
    int64_t length = 0;
};
