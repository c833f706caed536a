// Copyright (c) Kurmo Rivex developers.
#include "foundation/FixedStrMapAllocator.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "foundation/EventLog.h"
#include "foundation/WorkerThreads.h"

namespace {

constexpr uint32_t kArenaCount = CFixedStrMapAllocator::kArenaCount;

// Plain data only, so the state is constant-initialised and stays usable for
// static destructors of other files that run after the exit release.
struct SArenaState {
    char** blocks = nullptr;   // malloc'd list of block pointers
    uint32_t blockCount = 0;
    uint32_t blockCapacity = 0;
    char* position = nullptr;  // next free byte in the last block
    int32_t allocCount = 0;
    int64_t allocBytes = 0;
    int32_t freeCount = 0;
    int64_t freeBytes = 0;
    int64_t chargedBytes = 0;  // mfn_v_ChargeBytes since the last release
    char* spare[16] = {};      // released blocks kept mapped for reuse
    uint32_t spareCount = 0;
    char** large = nullptr;    // malloc'd list of the mappings of pieces larger than a block
    uint32_t largeCount = 0;
    uint32_t largeCapacity = 0;
    // While shared, two threads may reach the arena: every change takes the
    // lock. Set and cleared by the thread that lends the arena, before it
    // starts and after it joins the borrower.
    std::atomic<bool> shared{false};
    std::atomic_flag lock;
};

constinit SArenaState g_arenas[kArenaCount];

uint32_t fn_u_Index(const SArenaState& arena) { return static_cast<uint32_t>(&arena - g_arenas); }
constinit bool g_closed = false;  // set by the exit release
thread_local SArenaState* t_pArena = &g_arenas[0];
// The calling thread's free batch, if any.
thread_local CFixedStrMapAllocator::CFreeBatch* t_pFreeBatch = nullptr;

// Takes the arena's lock while it is shared, or always.
class CArenaGuard {
public:
    explicit CArenaGuard(SArenaState& arena, bool always = false)
        : m_pArena(always || arena.shared.load(std::memory_order_relaxed) ? &arena : nullptr) {
        if (m_pArena)
            while (m_pArena->lock.test_and_set(std::memory_order_acquire)) {
            }
    }
    ~CArenaGuard() {
        if (m_pArena) m_pArena->lock.clear(std::memory_order_release);
    }
    CArenaGuard(const CArenaGuard&) = delete;
    CArenaGuard& operator=(const CArenaGuard&) = delete;

private:
    SArenaState* m_pArena;
};

// Freed pieces carry a negative prefix; a freed 0-byte piece gets INT32_MIN
// so that its second free is still recognised.
constexpr int32_t kFreedEmpty = INT32_MIN;

int32_t* fn_p_Prefix(void* p) { return static_cast<int32_t*>(p) - 1; }

// Blocks are mapped on block-size boundaries, so that a piece finds its
// block (and the arena number in the block's first 4 bytes) from its
// address; they are offered to transparent huge pages: map lookups jump all
// over the arena, and with 4 KiB pages most of them miss the TLB.
constexpr size_t kBlockAlign = CFixedStrMapAllocator::kBlockSize;
static_assert(kBlockAlign % 0x200000 == 0);

// size bytes (a multiple of the page size) mapped on a block boundary.
char* fn_p_MapAligned(size_t size) {
    void* mapped = ::mmap(nullptr, size + kBlockAlign, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    char* start = static_cast<char*>(mapped);
    char* block = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kBlockAlign - 1) & ~(kBlockAlign - 1));
    if (block > start) ::munmap(start, static_cast<size_t>(block - start));
    char* end = start + size + kBlockAlign;
    if (block + size < end) ::munmap(block + size, static_cast<size_t>(end - (block + size)));
    ::madvise(block, size, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
    return block;
}

char* fn_p_MapBlock() { return fn_p_MapAligned(CFixedStrMapAllocator::kBlockSize); }

// A mapping of its own for a piece larger than a block (a big map's bucket
// table): aligned as a block, the arena number in front, the piece at 8.
size_t fn_n_LargeMapping(uint64_t n) { return static_cast<size_t>((n + 8 + 4095) & ~uint64_t{4095}); }

// Unmaps what is left of every large piece's mapping: all of it while the
// piece is in use, its first page once freed.
void fn_v_DropLarge(SArenaState& arena) {
    for (uint32_t i = 0; i < arena.largeCount; ++i) {
        char* block = arena.large[i];
        const int32_t n = *reinterpret_cast<const int32_t*>(block + 4);
        ::munmap(block, n < 0 ? 4096 : fn_n_LargeMapping(static_cast<uint64_t>(n)));
    }
    arena.largeCount = 0;
}

// The arena a piece came from. Pieces start at least 8 bytes into their
// block and may end at its last byte, so p - 1 lies in the block.
SArenaState& fn_x_Owner(const void* p) {
    const auto block = (reinterpret_cast<uintptr_t>(p) - 1) & ~(uintptr_t{kBlockAlign} - 1);
    return g_arenas[*reinterpret_cast<const uint32_t*>(block)];
}

// Fresh blocks faulted in ahead of use by a helper thread: the first touch
// of a fresh page (the kernel zeroing it, on a virtual machine the host
// backing it) costs more than filling it, and a merge of many days takes
// one fresh block after another. The helper keeps a few ready while blocks
// are taken; only with more than one worker thread.
class CBlockReservoir {
public:
    // A ready block, or null; asks for the next ones either way.
    char* mfn_p_Take() {
        if (fn_i_GetWorkerThreadCount() < 2) return nullptr;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_bClosed) return nullptr;
        char* block = nullptr;
        if (!m_vReady.empty()) {
            block = m_vReady.back();
            m_vReady.pop_back();
        }
        m_bWanted = true;
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { mfn_v_Fill(); });
            } catch (const std::system_error&) {
                m_bClosed = true;  // no helper: blocks are mapped where needed
            }
        }
        m_cvWake.notify_one();
        return block;
    }
    // Gives back the ready blocks: the phase that took blocks is over.
    void mfn_v_Drop() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bWanted = false;
        for (char* block : m_vReady) ::munmap(block, CFixedStrMapAllocator::kBlockSize);
        m_vReady.clear();
    }
    // Program exit.
    void mfn_v_Close() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bClosed = true;
        }
        m_cvWake.notify_one();
        if (m_thread.joinable()) m_thread.join();
        mfn_v_Drop();
    }

private:
    static constexpr size_t kReady = 2;

    void mfn_v_Fill() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_cvWake.wait(lock, [this] { return m_bClosed || (m_bWanted && m_vReady.size() < kReady); });
            if (m_bClosed) return;
            lock.unlock();
            char* block = nullptr;
            try {
                block = fn_p_MapBlock();
                for (size_t at = 0; at < CFixedStrMapAllocator::kBlockSize; at += 4096) block[at] = 0;
            } catch (const std::bad_alloc&) {
            }
            lock.lock();
            if (!block) {
                m_bWanted = false;  // no memory now: the next take asks again
                continue;
            }
            if (m_bClosed || !m_bWanted) {
                ::munmap(block, CFixedStrMapAllocator::kBlockSize);
                continue;
            }
            m_vReady.push_back(block);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cvWake;
    std::vector<char*> m_vReady;
    bool m_bWanted = false;
    bool m_bClosed = false;
    std::thread m_thread;
};

// Never destroyed: the exit release closes it.
CBlockReservoir& fn_x_Reservoir() {
    static CBlockReservoir* reservoir = new CBlockReservoir();
    return *reservoir;
}

// Fresh blocks come from the reservoir once an arena holds this many (a
// day of a million lines takes three, and the blocks ready beside it would
// only add to the memory the analysis holds); never to the period merged
// beside an analysis, whose thread waits for nobody.
constexpr uint32_t kReservoirFrom = 4;
bool fn_b_UsesReservoir(const SArenaState& arena) {
    return arena.blockCount >= kReservoirFrom && fn_u_Index(arena) < CFixedStrMapAllocator::kMergeAheadArena;
}

// Blocks an arena released beyond its spare room, kept mapped for any
// arena's next blocks: the loads of the report that follows an analysis
// take the pages of the day it let go instead of fresh ones. Up to
// kPooledBlocks; given back at the end of a period merge and of a
// statistics manager (mfn_v_DropPooledBlocks).
constexpr uint32_t kPooledBlocks = 128;
class CBlockPool {
public:
    bool mfn_b_Put(char* block) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nCount == kPooledBlocks) return false;
        m_blocks[m_nCount++] = block;
        return true;
    }
    char* mfn_p_Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nCount ? m_blocks[--m_nCount] : nullptr;
    }
    void mfn_v_Drop() {
        while (char* block = mfn_p_Take()) ::munmap(block, CFixedStrMapAllocator::kBlockSize);
    }

private:
    std::mutex m_mutex;
    char* m_blocks[kPooledBlocks] = {};
    uint32_t m_nCount = 0;
};
constinit CBlockPool g_pool;

void fn_v_NewBlock(SArenaState& arena) {
    if (arena.blockCount == arena.blockCapacity) {
        uint32_t capacity = arena.blockCapacity ? arena.blockCapacity * 2 : 512;
        void* list = std::realloc(arena.blocks, capacity * sizeof(char*));
        if (!list) throw std::bad_alloc();
        arena.blocks = static_cast<char**>(list);
        arena.blockCapacity = capacity;
    }
    // The first blocks since a release are mapped here: a small job never
    // needs more, and the reservoir would fault in blocks nobody takes.
    char* block = arena.spareCount ? arena.spare[--arena.spareCount] : g_pool.mfn_p_Take();
    if (!block && fn_b_UsesReservoir(arena)) block = fn_x_Reservoir().mfn_p_Take();
    if (!block) block = fn_p_MapBlock();
    *reinterpret_cast<uint32_t*>(block) = fn_u_Index(arena);
    arena.blocks[arena.blockCount++] = block;
    arena.position = block;
}

// Unmaps a block, or keeps it for the next blocks (the arena's, else any
// arena's): the analysis empties the arena at every day switch, and mapping
// the blocks afresh makes the kernel fault in and zero every page again.
void fn_v_DropBlock(SArenaState& arena, char* block, bool keep) {
    if (keep && arena.spareCount < std::size(arena.spare))
        arena.spare[arena.spareCount++] = block;
    else if (!keep || !g_pool.mfn_b_Put(block))
        ::munmap(block, CFixedStrMapAllocator::kBlockSize);
}

void fn_v_ReleaseBlocks(SArenaState& arena, bool keepSpares) {
    for (uint32_t i = 0; i < arena.blockCount; ++i) fn_v_DropBlock(arena, arena.blocks[i], keepSpares);
    fn_v_DropLarge(arena);
    arena.blockCount = 0;
    arena.position = nullptr;
    arena.allocCount = 0;
    arena.allocBytes = 0;
    arena.freeCount = 0;
    arena.freeBytes = 0;
    arena.chargedBytes = 0;
}

// Program exit: release everything; frees arriving afterwards (maps with
// static storage in other files) are ignored.
struct CArenaExitRelease {
    ~CArenaExitRelease() {
        fn_x_Reservoir().mfn_v_Close();
        g_pool.mfn_v_Drop();
        for (SArenaState& arena : g_arenas) {
            fn_v_ReleaseBlocks(arena, false);
            while (arena.spareCount) fn_v_DropBlock(arena, arena.spare[--arena.spareCount], false);
            std::free(arena.blocks);
            arena.blocks = nullptr;
            arena.blockCapacity = 0;
            std::free(arena.large);
            arena.large = nullptr;
            arena.largeCapacity = 0;
        }
        g_closed = true;
    }
} g_arenaExitRelease;

}  // namespace

void* CFixedStrMapAllocator::alloc(uint32_t n) {
    if (n > kMaxPiece)
        KTHROW_SERIOUS(fn_s_Format("arena request of %u bytes exceeds the block size", static_cast<unsigned>(n)));
    SArenaState& arena = *t_pArena;
    CArenaGuard guard(arena);
    if (arena.blockCount == 0) fn_v_NewBlock(arena);
    char* start = arena.blocks[arena.blockCount - 1];
    // Round the data offset up to 8 with room for the prefix before it (a
    // fresh block's first piece starts at 8, after the arena number).
    uint64_t offset = static_cast<uint64_t>(arena.position - start);
    uint64_t dataOffset = (offset + 4 + 7) & ~uint64_t{7};
    if (dataOffset + n > kBlockSize) {
        fn_v_NewBlock(arena);
        start = arena.position;
        dataOffset = 8;
    }
    char* piece = start + dataOffset;
    *fn_p_Prefix(piece) = static_cast<int32_t>(n);
    arena.position = piece + n;
    arena.allocCount += 1;
    arena.allocBytes += n;
    return piece;
}

void* CFixedStrMapAllocator::mfn_p_AllocArray(uint64_t count, uint64_t elementSize, uint64_t extra) {
    if (elementSize != 0 && count > (kMaxPiece - (extra < kMaxPiece ? extra : kMaxPiece)) / elementSize)
        KTHROW_SERIOUS(fn_s_Format("arena request of %llu elements of %llu bytes exceeds the block size",
                                   static_cast<unsigned long long>(count),
                                   static_cast<unsigned long long>(elementSize)));
    return alloc(static_cast<uint32_t>(count * elementSize + extra));
}

void* CFixedStrMapAllocator::mfn_p_AllocTable(uint64_t count, uint64_t elementSize) {
    if (elementSize == 0 || count <= kMaxPiece / elementSize) return mfn_p_AllocArray(count, elementSize);
    if (count > static_cast<uint64_t>(INT32_MAX) / elementSize)
        KTHROW_SERIOUS(fn_s_Format("arena request of %llu elements of %llu bytes is too large",
                                   static_cast<unsigned long long>(count),
                                   static_cast<unsigned long long>(elementSize)));
    const uint64_t n = count * elementSize;
    SArenaState& arena = *t_pArena;
    CArenaGuard guard(arena);
    if (arena.largeCount == arena.largeCapacity) {
        const uint32_t capacity = arena.largeCapacity ? arena.largeCapacity * 2 : 8;
        void* list = std::realloc(arena.large, capacity * sizeof(char*));
        if (!list) throw std::bad_alloc();
        arena.large = static_cast<char**>(list);
        arena.largeCapacity = capacity;
    }
    char* block = fn_p_MapAligned(fn_n_LargeMapping(n));
    *reinterpret_cast<uint32_t*>(block) = fn_u_Index(arena);
    arena.large[arena.largeCount++] = block;
    char* piece = block + 8;
    *fn_p_Prefix(piece) = static_cast<int32_t>(n);
    arena.allocCount += 1;
    arena.allocBytes += static_cast<int64_t>(n);
    return piece;
}

namespace {

// Marks p freed and returns its bytes; -1 (after the debug "ERROR!" line)
// for a piece freed before. A large piece gives its pages back at once but
// the first, which keeps its arena number and prefix for a second free.
int32_t fn_i_MarkFreed(void* p) {
    int32_t* prefix = fn_p_Prefix(p);
    const int32_t n = *prefix;
    if (n < 0) {
        KLOG_ERROR("memmory was released");
        return -1;
    }
    *prefix = n ? -n : kFreedEmpty;
    if (static_cast<uint32_t>(n) > CFixedStrMapAllocator::kMaxPiece)
        ::munmap(static_cast<char*>(p) + 4088, fn_n_LargeMapping(static_cast<uint32_t>(n)) - 4096);
    return n;
}

// Counts frees of bytes in arena; the free that balances the counters
// releases every block. REQUIRES: the arena's lock held where needed.
void fn_v_CountFrees(SArenaState& arena, int32_t frees, int64_t bytes) {
    arena.freeCount += frees;
    arena.freeBytes += bytes;
    if (arena.freeCount == arena.allocCount && arena.freeBytes == arena.allocBytes) fn_v_ReleaseBlocks(arena, true);
}

}  // namespace

void CFixedStrMapAllocator::free(void* p) {
    if (!p || g_closed) return;
    SArenaState& arena = fn_x_Owner(p);
    if (CFreeBatch* batch = t_pFreeBatch) {
        const int32_t n = fn_i_MarkFreed(p);
        if (n < 0) return;
        const uint32_t index = fn_u_Index(arena);
        batch->m_aiCount[index] += 1;
        batch->m_ai64Bytes[index] += n;
        return;
    }
    CArenaGuard guard(arena);
    const int32_t n = fn_i_MarkFreed(p);
    if (n >= 0) fn_v_CountFrees(arena, 1, n);
}

CFixedStrMapAllocator::CFreeBatch::CFreeBatch() {
    if (t_pFreeBatch) KLOG_ERROR("nested free batch");
    t_pFreeBatch = this;
}

CFixedStrMapAllocator::CFreeBatch::~CFreeBatch() {
    t_pFreeBatch = nullptr;
    for (uint32_t index = 0; index < kArenaCount; ++index) {
        if (m_aiCount[index] == 0) continue;
        SArenaState& arena = g_arenas[index];
        // Other batches may end at the same time: locked whether or not the
        // arena is marked shared.
        CArenaGuard guard(arena, true);
        fn_v_CountFrees(arena, m_aiCount[index], m_ai64Bytes[index]);
    }
}

uint32_t CFixedStrMapAllocator::mfn_n_PieceBytes(const void* p) {
    return static_cast<uint32_t>(*fn_p_Prefix(const_cast<void*>(p)));
}

void CFixedStrMapAllocator::releaseAll() {
    SArenaState& arena = *t_pArena;
    CArenaGuard guard(arena);
    fn_v_ReleaseBlocks(arena, true);
}

int32_t CFixedStrMapAllocator::allocCount() { return t_pArena->allocCount; }
int64_t CFixedStrMapAllocator::allocBytes() { return t_pArena->allocBytes + t_pArena->chargedBytes; }

void CFixedStrMapAllocator::mfn_v_ChargeBytes(int64_t bytes) {
    SArenaState& arena = *t_pArena;
    CArenaGuard guard(arena);
    arena.chargedBytes += bytes;
}
int32_t CFixedStrMapAllocator::freeCount() { return t_pArena->freeCount; }
int64_t CFixedStrMapAllocator::freeBytes() { return t_pArena->freeBytes; }
uint32_t CFixedStrMapAllocator::blockCount() { return t_pArena->blockCount; }

uint32_t CFixedStrMapAllocator::mfn_u_GetArena() { return fn_u_Index(*t_pArena); }

void CFixedStrMapAllocator::mfn_v_SetArena(uint32_t index) { t_pArena = &g_arenas[index % kArenaCount]; }

void CFixedStrMapAllocator::mfn_v_SetArenaShared(uint32_t index, bool shared) {
    g_arenas[index % kArenaCount].shared.store(shared, std::memory_order_relaxed);
}

void CFixedStrMapAllocator::mfn_v_DropReadyBlocks() { fn_x_Reservoir().mfn_v_Drop(); }

void CFixedStrMapAllocator::mfn_v_DropPooledBlocks() { g_pool.mfn_v_Drop(); }

void CFixedStrMapAllocator::mfn_v_DropSpares(uint32_t index) {
    SArenaState& arena = g_arenas[index % kArenaCount];
    CArenaGuard guard(arena);
    while (arena.spareCount) fn_v_DropBlock(arena, arena.spare[--arena.spareCount], false);
}

void CFixedStrMapAllocator::mfn_v_TakeIdleSpares() {
    SArenaState& mine = *t_pArena;
    CArenaGuard guard(mine);
    for (SArenaState& arena : g_arenas) {
        if (&arena == &mine || arena.shared.load(std::memory_order_relaxed)) continue;
        // Pages already touched: reused, they cost no fault and no zeroing.
        while (arena.spareCount) fn_v_DropBlock(mine, arena.spare[--arena.spareCount], true);
    }
}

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
