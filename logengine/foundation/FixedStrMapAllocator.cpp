// Copyright (c) Kurmo Rivex developers.
#include "foundation/FixedStrMapAllocator.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include <sys/mman.h>

#include "foundation/EventLog.h"

namespace {

// Plain data only, so the state is constant-initialised and stays usable for
// static destructors of other files that run after the exit release.
struct SArenaState {
    char** blocks;          // malloc'd list of block pointers
    uint32_t blockCount;
    uint32_t blockCapacity;
    char* position;         // next free byte in the last block
    int32_t allocCount;
    int64_t allocBytes;
    int32_t freeCount;
    int64_t freeBytes;
    bool closed;            // set by the exit release
    char* spare[16];        // released blocks kept mapped for reuse
    uint32_t spareCount;
};

SArenaState g_arena{};

// Freed pieces carry a negative prefix; a freed 0-byte piece gets INT32_MIN
// so that its second free is still recognised.
constexpr int32_t kFreedEmpty = INT32_MIN;

int32_t* fn_p_Prefix(void* p) { return static_cast<int32_t*>(p) - 1; }

// Blocks are mapped on 2 MiB boundaries and offered to transparent huge
// pages: map lookups jump all over the arena, and with 4 KiB pages most of
// them miss the TLB.
constexpr size_t kHugePage = 0x200000;
static_assert(CFixedStrMapAllocator::kBlockSize % kHugePage == 0);

char* fn_p_MapBlock() {
    const size_t size = CFixedStrMapAllocator::kBlockSize;
    void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    char* start = static_cast<char*>(mapped);
    char* block = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
    if (block > start) ::munmap(start, static_cast<size_t>(block - start));
    char* end = start + size + kHugePage;
    if (block + size < end) ::munmap(block + size, static_cast<size_t>(end - (block + size)));
    ::madvise(block, size, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
    return block;
}

void fn_v_NewBlock() {
    if (g_arena.blockCount == g_arena.blockCapacity) {
        uint32_t capacity = g_arena.blockCapacity ? g_arena.blockCapacity * 2 : 512;
        void* list = std::realloc(g_arena.blocks, capacity * sizeof(char*));
        if (!list) throw std::bad_alloc();
        g_arena.blocks = static_cast<char**>(list);
        g_arena.blockCapacity = capacity;
    }
    char* block = g_arena.spareCount ? g_arena.spare[--g_arena.spareCount] : fn_p_MapBlock();
    g_arena.blocks[g_arena.blockCount++] = block;
    g_arena.position = block;
}

// Unmaps a block, or keeps it for the next blocks: the analysis empties the
// arena at every day switch, and mapping the blocks afresh makes the kernel
// fault in and zero every page again.
void fn_v_DropBlock(char* block, bool keep) {
    if (keep && g_arena.spareCount < std::size(g_arena.spare))
        g_arena.spare[g_arena.spareCount++] = block;
    else
        ::munmap(block, CFixedStrMapAllocator::kBlockSize);
}

void fn_v_ReleaseBlocks(bool keepSpares) {
    for (uint32_t i = 0; i < g_arena.blockCount; ++i) fn_v_DropBlock(g_arena.blocks[i], keepSpares);
    g_arena.blockCount = 0;
    g_arena.position = nullptr;
    g_arena.allocCount = 0;
    g_arena.allocBytes = 0;
    g_arena.freeCount = 0;
    g_arena.freeBytes = 0;
}

// Program exit: release everything; frees arriving afterwards (maps with
// static storage in other files) are ignored.
struct CArenaExitRelease {
    ~CArenaExitRelease() {
        fn_v_ReleaseBlocks(false);
        while (g_arena.spareCount) fn_v_DropBlock(g_arena.spare[--g_arena.spareCount], false);
        std::free(g_arena.blocks);
        g_arena.blocks = nullptr;
        g_arena.blockCapacity = 0;
        g_arena.closed = true;
    }
} g_arenaExitRelease;

}  // namespace

void* CFixedStrMapAllocator::alloc(uint32_t n) {
    if (n > kMaxPiece)
        KTHROW_SERIOUS(fn_s_Format("arena request of %u bytes exceeds the block size", static_cast<unsigned>(n)));
    if (g_arena.blockCount == 0) fn_v_NewBlock();
    char* start = g_arena.blocks[g_arena.blockCount - 1];
    // Block starts are 16-aligned: round the data offset up to 8 with room
    // for the prefix before it.
    uint64_t offset = static_cast<uint64_t>(g_arena.position - start);
    uint64_t dataOffset = (offset + 4 + 7) & ~uint64_t{7};
    if (dataOffset + n > kBlockSize) {
        fn_v_NewBlock();
        start = g_arena.position;
        dataOffset = 8;
    }
    char* piece = start + dataOffset;
    *fn_p_Prefix(piece) = static_cast<int32_t>(n);
    g_arena.position = piece + n;
    g_arena.allocCount += 1;
    g_arena.allocBytes += n;
    return piece;
}

void* CFixedStrMapAllocator::mfn_p_AllocArray(uint64_t count, uint64_t elementSize, uint64_t extra) {
    if (elementSize != 0 && count > (kMaxPiece - (extra < kMaxPiece ? extra : kMaxPiece)) / elementSize)
        KTHROW_SERIOUS(fn_s_Format("arena request of %llu elements of %llu bytes exceeds the block size",
                                   static_cast<unsigned long long>(count),
                                   static_cast<unsigned long long>(elementSize)));
    return alloc(static_cast<uint32_t>(count * elementSize + extra));
}

void CFixedStrMapAllocator::free(void* p) {
    if (!p || g_arena.closed) return;
    int32_t* prefix = fn_p_Prefix(p);
    int32_t n = *prefix;
    if (n < 0) {
        KLOG_ERROR("memmory was released");
        return;
    }
    *prefix = n ? -n : kFreedEmpty;
    g_arena.freeCount += 1;
    g_arena.freeBytes += n;
    if (g_arena.freeCount == g_arena.allocCount && g_arena.freeBytes == g_arena.allocBytes) releaseAll();
}

uint32_t CFixedStrMapAllocator::mfn_n_PieceBytes(const void* p) {
    return static_cast<uint32_t>(*fn_p_Prefix(const_cast<void*>(p)));
}

void CFixedStrMapAllocator::releaseAll() { fn_v_ReleaseBlocks(true); }

int32_t CFixedStrMapAllocator::allocCount() { return g_arena.allocCount; }
int64_t CFixedStrMapAllocator::allocBytes() { return g_arena.allocBytes; }
int32_t CFixedStrMapAllocator::freeCount() { return g_arena.freeCount; }
int64_t CFixedStrMapAllocator::freeBytes() { return g_arena.freeBytes; }
uint32_t CFixedStrMapAllocator::blockCount() { return g_arena.blockCount; }

// ---------------------------------------------------------------------------

CFixedStrMapKeyString::CFixedStrMapKeyString(const CFixedStrMapKeyString& other) {
    mfn_v_Assign(other.mfn_s_View());
}

CFixedStrMapKeyString::CFixedStrMapKeyString(CFixedStrMapKeyString&& other) noexcept
    : data(other.data), length(other.length) {
    other.data = nullptr;
    other.length = 0;
}

CFixedStrMapKeyString& CFixedStrMapKeyString::operator=(const CFixedStrMapKeyString& other) {
    if (this != &other) mfn_v_Assign(other.mfn_s_View());
    return *this;
}

CFixedStrMapKeyString& CFixedStrMapKeyString::operator=(CFixedStrMapKeyString&& other) noexcept {
    if (this != &other) {
        Empty();
        data = other.data;
        length = other.length;
        other.data = nullptr;
        other.length = 0;
    }
    return *this;
}

CFixedStrMapKeyString& CFixedStrMapKeyString::operator=(const char* text) {
    mfn_v_Assign(text ? std::string_view(text) : std::string_view());
    return *this;
}

void CFixedStrMapKeyString::mfn_v_Assign(std::string_view text) {
    if (text.data() == nullptr) {
        Empty();
        return;
    }
    const uint64_t n = text.size();
    if (data && n < static_cast<uint64_t>(length)) {
        std::memmove(data, text.data(), n);  // the text may lie inside the buffer
        data[n] = '\0';
        length = static_cast<int64_t>(n);
        return;
    }
    // Take the new piece before freeing the old one: the text may be the old
    // buffer, and the free could release the whole arena.
    char* buffer = static_cast<char*>(CFixedStrMapAllocator::mfn_p_AllocArray(n, 1, 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    CFixedStrMapAllocator::free(data);
    data = buffer;
    length = static_cast<int64_t>(n);
}

void CFixedStrMapKeyString::Empty() {
    CFixedStrMapAllocator::free(data);
    data = nullptr;
    length = 0;
}
