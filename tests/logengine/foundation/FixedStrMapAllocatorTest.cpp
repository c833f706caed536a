// Copyright (c) Kurmo Rivex developers.
#include "foundation/FixedStrMapAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "foundation/EventLog.h"
#include "foundation/KPlex.h"

namespace {

using Arena = CFixedStrMapAllocator;

// The length of a piece is a signed 32-bit number in the four bytes in front of it. It may be read
// after the piece is freed only while the arena still holds the block, which is why the tests keep
// another piece alive when they look at freed ones.
int32_t fn_i_Prefix(const void* p) { return *(static_cast<const int32_t*>(p) - 1); }
// Used for remainders and for distances between pieces, where plain pointer arithmetic would not
// be allowed across separate blocks.
uintptr_t fn_u_Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The counters belong to the arena and outlive a test, so both hooks clear them; otherwise pieces
// left by a failed test would spoil the next one.
class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override { Arena::releaseAll(); }
    void TearDown() override { Arena::releaseAll(); }

    // When the last open piece is freed, the arena gives up its blocks and sets both sides of the
    // count to zero. After that point the totals can no longer be compared, so tests read them
    // while a piece is still open.
    static void ExpectReleased() {
        EXPECT_EQ(Arena::blockCount(), 0u);
        EXPECT_EQ(Arena::allocCount(), 0);
        EXPECT_EQ(Arena::allocBytes(), 0);
        EXPECT_EQ(Arena::freeCount(), 0);
        EXPECT_EQ(Arena::freeBytes(), 0);
    }
};

TEST_F(ArenaTest, PiecesAreEightAlignedPrefixedAndCounted) {
    const uint32_t sizes[] = {1, 3, 8, 13, 0, 40};
    std::vector<char*> pieces;
    int64_t bytes = 0;
    for (uint32_t n : sizes) {
        char* p = static_cast<char*>(Arena::alloc(n));
        EXPECT_EQ(fn_u_Addr(p) % 8, 0u) << n;
        EXPECT_EQ(fn_i_Prefix(p), static_cast<int32_t>(n));
        if (!pieces.empty()) {
            // The new piece begins with its length, four bytes before p, so it is that address
            // which must not lie before the end of the previous piece.
            EXPECT_GE(p - 4, pieces.back() + sizes[pieces.size() - 1]) << "pieces overlap";
        }
        pieces.push_back(p);
        bytes += n;
    }
    EXPECT_EQ(Arena::allocCount(), 6);
    // Counts the bytes asked for, 1 + 3 + 8 + 13 + 0 + 40 = 65, without length fields or the gaps
    // left by alignment.
    EXPECT_EQ(Arena::allocBytes(), bytes);
    EXPECT_EQ(Arena::blockCount(), 1u);
    Arena::free(pieces[2]);
    // Freeing marks the piece by negating its length, 8 to -8. The five pieces still open keep the
    // block, so the mark can be read.
    EXPECT_EQ(fn_i_Prefix(pieces[2]), -8);
    EXPECT_EQ(Arena::freeBytes(), 8);
    for (size_t i = 0; i < pieces.size(); ++i)
        if (i != 2) Arena::free(pieces[i]);
    ExpectReleased();
}

TEST_F(ArenaTest, ExactFitStaysInTheBlockOneMoreByteOpensANewOne) {
    struct Case {
        uint32_t n;
        uint32_t blocks;
    };
    // After an 8-byte piece at offset 8 the next piece starts at offset 24.
    for (Case c : {Case{Arena::kBlockSize - 24, 1}, Case{Arena::kBlockSize - 23, 2}}) {
        // This piece lies at offsets 8 to 15. The next length field needs four bytes from 16, and
        // rounding 20 up to a multiple of 8 gives 24, so kBlockSize - 24 bytes are left for the
        // second piece.
        char* first = static_cast<char*>(Arena::alloc(8));
        char* second = static_cast<char*>(Arena::alloc(c.n));
        EXPECT_EQ(Arena::blockCount(), c.blocks) << c.n;
        if (c.blocks == 1) {
            EXPECT_EQ(second, first + 16);
        } else {
            EXPECT_EQ(fn_i_Prefix(first), 8) << "the new block must leave the old one alone";
        }
        Arena::free(first);
        Arena::free(second);
        ExpectReleased();
    }
    // The largest piece fills a fresh block; one byte more is refused.
    void* whole = Arena::alloc(Arena::kMaxPiece);
    EXPECT_EQ(Arena::blockCount(), 1u);
    EXPECT_THROW(Arena::alloc(Arena::kMaxPiece + 1), CKException);
    // The product has to be checked in 64 bits: 2^32 * 8 cut to 32 bits is 0 and would pass as an
    // empty piece.
    EXPECT_THROW(Arena::mfn_p_AllocArray(uint64_t{1} << 32, 8), CKException);
    // The refused requests changed nothing: the count still shows just the large piece.
    EXPECT_EQ(Arena::allocCount(), 1);
    EXPECT_EQ(Arena::blockCount(), 1u);
    Arena::free(whole);
    ExpectReleased();
}

TEST_F(ArenaTest, TableLargerThanABlockIsAPieceOfItsOwn) {
    // The smallest count of 8-byte entries whose total is greater than kMaxPiece, so the table
    // cannot fit in a block.
    const uint64_t count = Arena::kMaxPiece / 8 + 1;
    void* small = Arena::mfn_p_AllocTable(16, 8);
    EXPECT_EQ(Arena::blockCount(), 1u) << "a table that fits is an ordinary piece";
    char* large = static_cast<char*>(Arena::mfn_p_AllocTable(count, 8));
    // The large table adds no block, yet it has the same length field and goes into the same
    // counters. The 128 bytes below are the 16 * 8 of the small table.
    EXPECT_EQ(Arena::blockCount(), 1u);
    EXPECT_EQ(fn_u_Addr(large) % 8, 0u);
    EXPECT_EQ(fn_i_Prefix(large), static_cast<int32_t>(count * 8));
    EXPECT_EQ(Arena::allocCount(), 2);
    EXPECT_EQ(Arena::allocBytes(), static_cast<int64_t>(count * 8 + 128));
    large[0] = 1;
    // Writing the last byte as well as the first shows that the whole length can be used.
    large[count * 8 - 1] = 2;
    Arena::free(large);
    Arena::free(large);  // refused as a second free, not a crash
    // The small table is still open, so the counters have not been reset and a second free that
    // was counted would show here as 2.
    EXPECT_EQ(Arena::freeCount(), 1);
    EXPECT_EQ(Arena::freeBytes(), static_cast<int64_t>(count * 8));
    EXPECT_THROW(Arena::mfn_p_AllocTable(uint64_t{1} << 31, 8), CKException);
    Arena::free(small);
    ExpectReleased();
}

// Release depends on the number of open pieces and not on their order. The loop frees all but the
// last piece of each order and expects the block to stay until then.
TEST_F(ArenaTest, ReleasedWhenBalancedWhateverTheFreeOrder) {
    const uint32_t sizes[] = {5, 100, 1, 4000};
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}};
    for (const auto& order : orders) {
        void* pieces[4];
        for (int i = 0; i < 4; ++i) pieces[i] = Arena::alloc(sizes[i]);
        for (size_t k = 0; k + 1 < order.size(); ++k) {
            Arena::free(pieces[order[k]]);
            EXPECT_EQ(Arena::blockCount(), 1u) << "released before the last free";
        }
        // Frees do not lower this total: it remains 5 + 100 + 1 + 4000 = 4106 until the arena is
        // released.
        EXPECT_EQ(Arena::allocBytes(), 4106);
        Arena::free(pieces[order.back()]);
        ExpectReleased();
    }
    Arena::free(nullptr);
    ExpectReleased();
}

TEST_F(ArenaTest, DoubleFreeIsLoggedOnceAndChangesNoCounter) {
    CTempDir dir;
    CEventLogManager* log = fn_p_GetEventLogManager();
    log->m_sLogFilePath = dir.file("arena.log");
    ASSERT_TRUE(log->mfn_b_StartLog());
    fn_v_SetDebugLevel(1);

    void* a = Arena::alloc(16);
    void* b = Arena::alloc(0);
    // This piece stays open through the repeated frees. Without it the arena would be released
    // after the second free, and there would be no mark left to recognise.
    void* c = Arena::alloc(24);
    Arena::free(a);
    Arena::free(b);
    const int32_t freeCount = Arena::freeCount();
    const int64_t freeBytes = Arena::freeBytes();
    Arena::free(a);
    EXPECT_EQ(Arena::freeCount(), freeCount);
    EXPECT_EQ(Arena::freeBytes(), freeBytes);
    // A second free must not negate the length again; at +16 the piece would look open and a third
    // free would count.
    EXPECT_EQ(fn_i_Prefix(a), -16);
    // Read before the second free of b, so the text holds only what the frees of a have logged.
    const std::string once = fn_s_ReadWholeFile(log->m_sLogFilePath);
    // Zero has no negative, so a freed empty piece needs a mark other than its negated length.
    Arena::free(b);  // an empty piece is recognised too
    EXPECT_EQ(Arena::freeCount(), freeCount);
    Arena::free(c);
    ExpectReleased();

    log->mfn_v_StopLog(false);
    fn_v_SetDebugLevel(0);
    EXPECT_NE(once.find("message: memmory was released"), std::string::npos);
    // Searches on from just behind the first hit, so a second message for the same free would be
    // found.
    EXPECT_EQ(once.find("memmory was released", once.find("memmory was released") + 1), std::string::npos);
}

TEST_F(ArenaTest, KeyStringAssignmentReusesShorterAndRenewsLonger) {
    {
        CFixedStrMapKeyString key;
        EXPECT_FALSE(key.mfn_b_HasText());
        key = "abcdef";
        char* buffer = key.data;
        // Seven bytes are the six letters and the closing zero.
        EXPECT_EQ(fn_i_Prefix(buffer), 7);
        key = "xyz";  // shorter: same buffer
        EXPECT_EQ(key.data, buffer);
        EXPECT_EQ(key.mfn_s_View(), "xyz");
        EXPECT_EQ(Arena::allocCount(), 1);
        // Only a strictly shorter text reuses the buffer. The test goes by the current text and
        // not by the room in the piece: "xyz" would fit the seven bytes, but its length equals
        // that of the present text, so a piece of 4 is taken and the old one freed.
        key = "xyz";  // not shorter: a new piece of length + 1
        EXPECT_NE(key.data, buffer);
        EXPECT_EQ(fn_i_Prefix(key.data), 4);
        EXPECT_EQ(Arena::freeCount(), 1);
        // The source overlaps the buffer being written, as "yz" is shorter and stays in the same
        // piece, so the characters must be moved in a way that allows overlap.
        key = key.data + 1;  // a text inside the key itself
        EXPECT_STREQ(key.data, "yz");
        key = "";  // shorter: the buffer is kept
        EXPECT_EQ(key.length, 0);
        // The length is now 0 while the piece still has its four bytes, so the two numbers must
        // not be taken for each other.
        EXPECT_EQ(fn_i_Prefix(key.data), 4);
        key = nullptr;
        EXPECT_FALSE(key.mfn_b_HasText());
        EXPECT_EQ(key.length, 0);
        // Null and "" are different states: null leaves the key without a piece, "" gives it one
        // that holds just the closing zero.
        key = "";  // a key without text takes a 1-byte piece for ""
        ASSERT_TRUE(key.mfn_b_HasText());
        EXPECT_EQ(key.length, 0);
        EXPECT_EQ(fn_i_Prefix(key.data), 1);

        key = "copied";
        CFixedStrMapKeyString copy(key);
        EXPECT_NE(copy.data, key.data);
        EXPECT_EQ(copy.mfn_s_View(), "copied");
        // The move takes over the piece and leaves the source without text, so the two destructors
        // do not free it twice.
        CFixedStrMapKeyString moved(std::move(copy));
        EXPECT_EQ(moved.mfn_s_View(), "copied");
        EXPECT_FALSE(copy.mfn_b_HasText());
        CFixedStrMapKeyString none;
        // Assigning a key without text clears the target instead of giving it an empty text.
        moved = none;
        EXPECT_FALSE(moved.mfn_b_HasText());
    }
    // The inner scope has ended, so the keys have given back their pieces; one that was lost would
    // keep the arena from being released.
    ExpectReleased();
}

TEST_F(ArenaTest, PlexBlocksChainAndRefuseZeroCount) {
    CKPlex* head = nullptr;
    // A count of zero is refused before anything is allocated and before head changes.
    EXPECT_THROW(CKPlex::Create(head, 0, 40), CKException);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(Arena::allocCount(), 0);

    // Create puts the new block in front and stores it in head, so the chain runs from the newest
    // to the oldest.
    CKPlex* first = CKPlex::Create(head, 16, 40);
    CKPlex* second = CKPlex::Create(head, 32, 40);
    EXPECT_EQ(head, second);
    EXPECT_EQ(second->pNext, first);
    EXPECT_EQ(first->pNext, nullptr);
    // 16 elements of 40 bytes and 8 bytes for the link in front of them make 648.
    EXPECT_EQ(fn_i_Prefix(first), 16 * 40 + 8);
    EXPECT_EQ(fn_u_Addr(second->data()) % 8, 0u);
    // 0x10000000 * 0x100 is 2^36, whose low 32 bits are 0. Without the check a tiny block would be
    // handed out for a huge request, and head must still point to the last good block.
    EXPECT_THROW(CKPlex::Create(head, 0x10000000, 0x100), CKException);  // wraps in 32 bits
    EXPECT_EQ(head, second);
    CKPlex::FreeDataChain(head);
    ExpectReleased();
}

}  // namespace

namespace {

// Restores the thread's arena and the shared marks.
class ArenaChoiceTest : public ArenaTest {
protected:
    // releaseAll works on the chosen arena, so each one is chosen in turn after its shared mark is
    // taken off. Arena 0 is chosen again at the end because later tests on this thread expect it.
    void TearDown() override {
        for (uint32_t i = 0; i < Arena::kArenaCount; ++i) {
            Arena::mfn_v_SetArenaShared(i, false);
            Arena::mfn_v_SetArena(i);
            Arena::releaseAll();
        }
        Arena::mfn_v_SetArena(0);
    }
};

TEST_F(ArenaChoiceTest, FreesGoBackToTheArenaOfThePieceWhicheverIsChosen) {
    // Pieces at both ends of a block: the first after the arena number, a
    // zero-byte one right at the block's end.
    char* first = static_cast<char*>(Arena::alloc(8));
    // Starts at offset 24 and ends 8 bytes before the end of the block. The next length field
    // fills the last four bytes, which puts the empty piece exactly at the end.
    char* filler = static_cast<char*>(Arena::alloc(Arena::kBlockSize - 32));
    char* atEnd = static_cast<char*>(Arena::alloc(0));
    ASSERT_EQ(Arena::blockCount(), 1u);
    // The first piece lies at offset 8, so adding 8 to the distance measures from the start of the
    // block. The empty piece has its address just behind the block, and only its length field is
    // inside.
    ASSERT_EQ(fn_u_Addr(atEnd) - fn_u_Addr(first) + 8, Arena::kBlockSize);

    Arena::mfn_v_SetArena(1);
    EXPECT_EQ(Arena::mfn_u_GetArena(), 1u);
    char* other = static_cast<char*>(Arena::alloc(16));
    for (char* p : {first, filler, atEnd}) Arena::free(p);
    // The counters shown are those of the chosen arena, so the three frees must not appear here.
    EXPECT_EQ(Arena::allocCount(), 1) << "arena 1 keeps its own piece and counts no other";
    EXPECT_EQ(Arena::freeCount(), 0);
    Arena::mfn_v_SetArena(0);
    ExpectReleased();  // balanced by frees made while arena 1 was chosen

    Arena::free(other);
    Arena::mfn_v_SetArena(1);
    ExpectReleased();
}

// Blocks released beyond an arena's spare room serve another arena's next
// blocks (pages already touched), and count as that arena's.
TEST_F(ArenaChoiceTest, BlocksBeyondTheSpareRoomServeAnotherArena) {
    // Arena 1 starts without blocks of its own or pooled ones, so what it gets later can only be
    // what arena 0 let go or fresh memory.
    Arena::mfn_v_DropPooledBlocks();
    Arena::mfn_v_DropSpares(1);
    std::vector<uintptr_t> blocks;
    // A piece of kMaxPiece fills a block and starts at offset 8, so this makes 20 blocks and
    // records where each begins.
    for (int i = 0; i < 20; ++i) blocks.push_back(fn_u_Addr(Arena::alloc(Arena::kMaxPiece)) - 8);
    ASSERT_EQ(Arena::blockCount(), 20u);
    Arena::releaseAll();
    Arena::mfn_v_DropSpares(0);  // the 16 it keeps for itself

    Arena::mfn_v_SetArena(1);
    std::vector<void*> pieces;
    for (int i = 0; i < 4; ++i) {
        pieces.push_back(Arena::alloc(Arena::kMaxPiece));
        // Of the 20 blocks the first 16 stayed with arena 0 and were dropped, so only the last
        // four, from index 16 on, can turn up. The loop takes exactly these four.
        EXPECT_NE(std::find(blocks.begin() + 16, blocks.end(), fn_u_Addr(pieces.back()) - 8), blocks.end())
            << "block " << i << " is one arena 0 let go";
    }
    Arena::mfn_v_SetArena(0);
    for (void* p : pieces) Arena::free(p);  // back to arena 1, whoever frees
    Arena::mfn_v_SetArena(1);
    ExpectReleased();
    Arena::mfn_v_DropSpares(1);
    Arena::mfn_v_DropPooledBlocks();
}

// A lent arena: a borrower thread allocates and frees in it while the owner
// frees pieces of it, as a day save runs beside the counting.
TEST_F(ArenaChoiceTest, SharedArenaStaysConsistentUnderTwoThreads) {
    constexpr int kPieces = 20000;
    std::vector<void*> ownerPieces;
    for (int i = 0; i < kPieces; ++i) ownerPieces.push_back(Arena::alloc(static_cast<uint32_t>(i % 50)));
    void* keep = Arena::alloc(8);  // holds the arena until the end
    // The mark has to be set before the second thread starts and may be taken off only after it
    // has been joined, as it covers the time in which both use the arena.
    Arena::mfn_v_SetArenaShared(0, true);
    std::thread borrower([] {
        // The choice of arena belongs to the thread, so the borrower has to make its own.
        Arena::mfn_v_SetArena(0);
        std::vector<void*> mine;
        for (int i = 0; i < kPieces; ++i) {
            mine.push_back(Arena::alloc(static_cast<uint32_t>(i % 70)));
            // Every third piece is freed at once, so that allocations and frees of this thread mix
            // with the frees of the owner.
            if (i % 3 == 0) {
                Arena::free(mine.back());
                mine.pop_back();
            }
        }
        for (void* p : mine) Arena::free(p);
    });
    Arena::mfn_v_SetArena(1);
    for (void* p : ownerPieces) Arena::free(p);
    borrower.join();
    Arena::mfn_v_SetArenaShared(0, false);
    Arena::mfn_v_SetArena(0);
    // The borrower and the owner allocated 20000 pieces each and freed them all, so only the extra
    // piece is open: 40001 against 40000. A lost update in either counter would change the
    // difference.
    EXPECT_EQ(Arena::allocCount() - Arena::freeCount(), 1);
    Arena::free(keep);
    ExpectReleased();
}

// Threads that free one arena's pieces in batches while its owner waits:
// each free is marked at once, counted when its batch ends; the arena keeps
// its blocks until the last batch ends, then releases them; a double free
// inside a batch changes nothing.
TEST_F(ArenaChoiceTest, BatchedFreesCountWhenTheirBatchEnds) {
    constexpr int kThreads = 4;
    constexpr int kPieces = 20000;
    std::vector<std::vector<void*>> parts(kThreads);
    for (int i = 0; i < kPieces; ++i) parts[i % kThreads].push_back(Arena::alloc(static_cast<uint32_t>(i % 60)));
    void* other = nullptr;
    Arena::mfn_v_SetArena(1);
    other = Arena::alloc(8);  // a piece of another arena, freed in a batch
    Arena::mfn_v_SetArena(0);
    const int32_t allocCount = Arena::allocCount();

    std::atomic<int> marked{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Lives until the thread function returns, so the batch is still open while the thread
            // waits for go.
            Arena::CFreeBatch batch;
            for (void* p : parts[t]) Arena::free(p);
            Arena::free(parts[t].front());  // again: ignored
            if (t == 0) Arena::free(other);
            ++marked;
            while (!go) std::this_thread::yield();  // the batch ends later
        });
    }
    while (marked < kThreads) std::this_thread::yield();
    // The last piece of part 1 is number 19997, with 19997 % 60 = 17 bytes, so its length now
    // reads -17. A size of 0 would not show a negative number.
    EXPECT_LT(fn_i_Prefix(parts[1].back()), 0) << "marked at the free";
    EXPECT_EQ(Arena::freeCount(), 0) << "counted only when the batch ends";
    // All pieces are marked as freed, but the open batches have not been counted, so the block
    // must stay.
    EXPECT_EQ(Arena::blockCount(), 1u);
    go = true;
    for (std::thread& thread : threads) thread.join();
    ExpectReleased();
    EXPECT_GT(allocCount, 0);
    // The piece of arena 1 was freed in the batch of a thread that never chose that arena; it
    // still has to be counted there.
    Arena::mfn_v_SetArena(1);
    ExpectReleased();
    Arena::mfn_v_SetArena(0);
}

}  // namespace
