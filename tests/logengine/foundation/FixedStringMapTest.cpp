// Copyright (c) Kurmo Rivex developers.
#include "foundation/KFixedStringMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using Arena = CFixedStrMapAllocator;
using IntMap = kfixed_stringmap<int32_t, int32_t>;
using CountMap = CPtrMap<uint32_t, uint32_t, uint32_t, uint32_t>;

// The members add up to 8 + 4 + 28 + 16 + 4 = 60 bytes, and the 8-byte alignment of the pointers
// rounds that up to 64. Changing the inline text size or the member order shifts this sum.
static_assert(sizeof(IntMap::CAssoc) == 64, "next, hash, short key text, key (pointer + int64), value");
// Here 8 + 4 + 4 + 4 = 20 bytes, padded to 24 because the next pointer needs 8-byte alignment. An
// integer key has no inline text.
static_assert(sizeof(CountMap::CAssoc) == 24, "next, hash, key, value");

// Gives a distinct key for each number. With up to three digits the text is at most 17 bytes, so
// these keys fit inside their node unless a test lengthens them.
std::string fn_s_Key(int i) { return "/dir/page" + std::to_string(i) + ".html"; }

// Reads the chain straight from the table, head first, without a lookup. A lookup would move the
// found node to the front and so change the order being checked. The map must already have a
// table, as the bucket is indexed without a null check.
template <class Map>
std::vector<typename Map::CAssoc*> fn_v_Chain(const Map& map, uint32_t bucket) {
    std::vector<typename Map::CAssoc*> chain;
    for (auto* node = map.table[bucket]; node; node = node->next) chain.push_back(node);
    return chain;
}

// Every map of a test is gone at its end, so each test starts and ends with
// an empty arena.
class FixedStringMapTest : public ::testing::Test {
protected:
    // Runs before the test body, so that block and piece counts read in a test come from its own
    // maps.
    void SetUp() override { Arena::releaseAll(); }
    void TearDown() override { EXPECT_EQ(Arena::allocCount(), 0) << "arena pieces left over"; }
};

// The rule is h = h * 33 + byte, starting at 0. For "abc": 97, then 97 * 33 + 98 = 3299, then 3299
// * 33 + 99 = 108966. The byte E9 counts as signed, -23, which wraps to 2^32 - 23 = 4294967273.
TEST_F(FixedStringMapTest, HashOfKeysAndTheirBuckets) {
    struct Case {
        const char* key;
        uint32_t hash;
    };
    for (Case c : {Case{"", 0}, Case{"a", 97}, Case{"abc", 108966}, Case{"\xE9", 4294967273u}}) {
        EXPECT_EQ(fn_dw_HashKey(c.key), c.hash) << c.key;
        IntMap map;
        // Starts at a value none of the cases hashes to, so even the 0 of the empty key proves
        // that the lookup wrote the hash.
        uint32_t hash = 1;
        EXPECT_EQ(map.GetAssocAt(c.key, hash), nullptr);
        EXPECT_EQ(hash, c.hash) << "the hash is handed out without a table";
    }
    IntMap small;
    small["abc"] = 1;
    // 108966 = 17 * 6409 + 13, so "abc" lands in bucket 13 of the default table. With 163 buckets
    // it is 163 * 668 + 82, hence bucket 82 below.
    ASSERT_EQ(fn_v_Chain(small, 13).size(), 1u);
    EXPECT_STREQ(small.table[13]->key.data, "abc");
    IntMap large(163);
    large["abc"] = 1;
    ASSERT_EQ(fn_v_Chain(large, 82).size(), 1u);
    EXPECT_EQ(large.table[82]->hash, 108966u);
}

// The hash of every length a wide step, a narrow step and the byte steps
// take apart, with ASCII bytes, high (negative) bytes and NULs, equals the
// one-byte-at-a-time rule.
TEST_F(FixedStringMapTest, HashEqualsTheByteRuleAtEveryLength) {
    // The slow reference for the hash. Casting through int8_t sign-extends bytes from 0x80 up
    // whether or not plain char is signed, and the unsigned sum wraps modulo 2^32.
    const auto byteRule = [](std::string_view key) {
        uint32_t h = 0;
        for (char c : key) h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
        return h;
    };
    // The fixed seed gives the same keys on each run, so a failing length and kind can be
    // reproduced.
    std::mt19937 random(7);
    for (size_t length = 0; length <= 80; ++length) {
        for (const int kind : {0, 1, 2}) {
            std::string key(length, '\0');
            for (char& c : key) {
                const uint32_t r = random();
                // Kind 0 yields printable bytes 0x20 to 0x7E, kind 1 yields 0x80 to 0xFF, which
                // are negative as signed bytes, and kind 2 yields any byte, NUL included. The key
                // is passed as a whole string, so a NUL does not end it.
                c = static_cast<char>(kind == 0 ? 0x20 + r % 0x5F : kind == 1 ? 0x80 | (r & 0x7F) : r & 0xFF);
            }
            EXPECT_EQ(fn_dw_HashKey(key), byteRule(key)) << "length " << length << ", kind " << kind;
        }
    }
    // Requires the hash to stay usable in constant expressions, and checks that evaluation there
    // gives the value of the same rule.
    static_assert(fn_dw_HashKey("abcdefghijklmnopqrstuvwxyz") == 0x99CBECBFu, "the rule at compile time");
}

TEST_F(FixedStringMapTest, TableModIsTheRemainderForEverySize) {
    // The listed values sit at the edges: zero, both sides of the smallest table size 17, the two
    // sides of the sign bit, and the top of the 32-bit range. The loop then fills up to 2000
    // values with a wrapping multiply-and-add sequence.
    std::vector<uint32_t> xs = {0, 1, 16, 17, 18, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (uint32_t x = 12345; xs.size() < 2000; x = x * 2654435761u + 1) xs.push_back(x);
    for (const CTableDivisor& divisor : kTableDivisors) {
        const uint32_t size = divisor.size;
        const uint32_t slot = fn_dw_TableDivisorSlot(size);
        for (uint32_t x : xs) EXPECT_EQ(fn_dw_TableMod(x, size, slot), x % size) << x << " % " << size;
        // The value just below a multiple leaves the largest possible remainder, and a quotient
        // that came out one too high would show here. For size 17 the values are 16, 33 and 50,
        // each leaving 16.
        for (uint32_t k = 1; k < 4; ++k) EXPECT_EQ(fn_dw_TableMod(k * size - 1, size, slot), size - 1) << size;
    }
    EXPECT_EQ(fn_dw_TableMod(1000, 20, fn_dw_TableDivisorSlot(20)), 0u) << "another size divides";
    // 1007 is 19 * 53, so the remainder is 0. The slot is given outright as 0 here instead of
    // being looked up for 19.
    EXPECT_EQ(fn_dw_TableMod(1007, 19, 0), 0u);
}

TEST_F(FixedStringMapTest, TableBuiltAtFirstInsertGrowsAtThe19thAndThe165th) {
    IntMap map;
    EXPECT_EQ(map.table, nullptr);
    EXPECT_EQ(map.tableSize, 17u);
    // Growth is decided before an insertion, when the count already exceeds the table size. With
    // 17 buckets the 18th key still fits, and the 19th finds 18 entries and grows the table to
    // 163. Likewise the 165th finds 164 and grows it to 683.
    const std::map<int, uint32_t> sizeAfter = {{1, 17}, {18, 17}, {19, 163}, {164, 163}, {165, 683}, {300, 683}};
    for (int i = 1; i <= 300; ++i) {
        map[fn_s_Key(i).c_str()] = i;
        auto expected = sizeAfter.find(i);
        if (expected != sizeAfter.end()) {
            EXPECT_EQ(map.tableSize, expected->second) << "after insert " << i;
        }
    }
    EXPECT_EQ(map.count, 300u);
    for (int i = 1; i <= 300; ++i) {
        uint32_t hash = 0;
        auto* node = map.GetAssocAt(fn_s_Key(i).c_str(), hash);
        ASSERT_NE(node, nullptr) << i;
        EXPECT_EQ(node->value, i);
        // Holds even where keys share a bucket, because the lookup two lines up has just moved the
        // found node to the head of its chain.
        EXPECT_EQ(node, map.table[hash % 683]) << "stored in bucket hash mod size";
    }
}

// Pairs such as 37 and 38, 163 and 164, or 12007 and 12008 pin a threshold from both sides. Sizes
// that are no table size, such as 200000, are accepted too. At the largest table size the result
// stays the same, and a size above it is handed back unchanged.
TEST_F(FixedStringMapTest, GrowthRuleUpToTheLargestTable) {
    // clang-format off
    const std::pair<uint32_t, uint32_t> steps[] = {
        {17, 163}, {37, 163}, {38, 683}, {163, 683}, {164, 3001}, {683, 3001}, {3001, 12007},
        {12007, 48017}, {12008, 90523}, {48017, 90523}, {90522, 90523}, {90523, 196613}, {200000, 393241},
        {786433, 1572869}, {100663319, kMaxHashTableSize}, {kMaxHashTableSize, kMaxHashTableSize},
        {kMaxHashTableSize + 1, kMaxHashTableSize + 1}};
    // clang-format on
    for (auto [from, to] : steps) EXPECT_EQ(fn_dw_GrownTableSize(from), to) << from;
}

TEST_F(FixedStringMapTest, LargeMapsKeepGrowingPastOneArenaBlock) {
    // 393241 buckets fill most of a block; the next table (786433 buckets,
    // 6 MiB) is a piece of its own.
    CountMap map(393241);
    // Two more keys than buckets: the last insertion finds 393242 entries in 393241 buckets, so it
    // is the one that grows the table.
    const uint32_t keys = 393241 + 2;
    for (uint32_t key = 0; key < keys; ++key) map[key * 7] = key;
    EXPECT_EQ(map.tableSize, 786433u);
    EXPECT_EQ(map.count, keys);
    const int64_t bytes = Arena::allocBytes();
    EXPECT_GE(bytes, int64_t{786433} * 8) << "the table is counted as arena memory";
    size_t longest = 0;
    // Walks the chains directly to measure them. 7 does not divide the table size 786433, so two
    // keys k * 7 share a bucket only if their k differ by a multiple of 786433, and here k stays
    // below 393243.
    for (uint32_t b = 0; b < map.tableSize; ++b) longest = std::max(longest, fn_v_Chain(map, b).size());
    EXPECT_EQ(longest, 1u) << "multiples of 7 below the size fall in distinct buckets";
    for (uint32_t key = 0; key < keys; ++key) {
        uint32_t hash = 0;
        const auto* node = map.GetAssocAt(key * 7, hash);
        ASSERT_NE(node, nullptr) << key;
        EXPECT_EQ(node->value, key);
    }
    CountMap copy;
    copy.Copy(map);
    EXPECT_EQ(copy.tableSize, 786433u);
    // Emptying the source before reading the copy shows that the copy shares no nodes or table
    // with it.
    map.RemoveAll();
    EXPECT_EQ(copy.count, keys);
    uint32_t hash = 0;
    EXPECT_EQ(copy.GetAssocAt(keys * 7 - 7, hash)->value, keys - 1);
}

// Callers keep entry pointers: an entry stays where it was put, with its
// value, however far the map grows after it.
TEST_F(FixedStringMapTest, EntriesStayWhereTheyArePutAsTheMapGrows) {
    IntMap map;
    std::vector<IntMap::CAssoc*> nodes;
    // 900 insertions pass through three growths, at the 19th, 165th and 685th key. Growing must
    // therefore relink the existing nodes into the new table; moving them would leave the saved
    // pointers dangling.
    for (int i = 0; i < 900; ++i) {
        uint32_t hash = 0;
        map[fn_s_Key(i).c_str()] = i;
        nodes.push_back(map.GetAssocAt(fn_s_Key(i).c_str(), hash));
        ASSERT_NE(nodes.back(), nullptr);
    }
    EXPECT_EQ(map.count, 900u);
    for (int i = 0; i < 900; ++i) {
        uint32_t hash = 0;
        IntMap::CAssoc* node = map.GetAssocAt(fn_s_Key(i).c_str(), hash);
        EXPECT_EQ(node, nodes[i]) << i;
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->value, i);
        EXPECT_STREQ(node->key.data, fn_s_Key(i).c_str());
    }
}

TEST_F(FixedStringMapTest, FoundNodeMovesToTheFrontOfItsChain) {
    IntMap map;
    std::vector<std::string> keys;  // three keys of one bucket of 17
    // Tries numbered keys until three hash to bucket 4 of the default 17, since the order within a
    // chain needs several nodes in one bucket.
    for (int i = 0; keys.size() < 3; ++i)
        if (fn_dw_HashKey(fn_s_Key(i)) % 17 == 4) keys.push_back(fn_s_Key(i));
    for (const auto& key : keys) map[key.c_str()] = 1;
    // Collects the keys of the chain through fn_v_Chain, so that checking the order does not
    // itself reorder the nodes.
    auto chainKeys = [&] {
        std::vector<std::string> out;
        for (auto* node : fn_v_Chain(map, 4)) out.push_back(node->key.data);
        return out;
    };
    // New nodes are put at the head, so the chain lists the keys from last inserted to first.
    EXPECT_EQ(chainKeys(), (std::vector<std::string>{keys[2], keys[1], keys[0]}));
    uint32_t hash = 0;
    map.GetAssocAt(keys[0].c_str(), hash);
    EXPECT_EQ(chainKeys(), (std::vector<std::string>{keys[0], keys[2], keys[1]}));
    map[keys[0].c_str()] += 1;  // already the head: stays
    // An index access to an existing key moves its node like GetAssocAt does. The order goes from
    // 0, 2, 1 to 1, 0, 2, so the nodes passed over keep their relative order.
    map[keys[1].c_str()] += 1;
    EXPECT_EQ(chainKeys(), (std::vector<std::string>{keys[1], keys[0], keys[2]}));
    EXPECT_EQ(map.count, 3u);
}

TEST_F(FixedStringMapTest, EmptyTextIsOneKeyWithHashZero) {
    IntMap map;
    map[""] = 5;
    map[""] += 1;
    // A null key pointer counts as the empty text. Together with the two accesses above and the
    // one below, the value becomes 5 + 1 + 1 + 1 = 8.
    map[static_cast<const char*>(nullptr)] += 1;
    map[std::string_view("")] += 1;
    map["a"] = 2;
    EXPECT_EQ(map.count, 2u);
    uint32_t hash = 99;
    auto* node = map.GetAssocAt("", hash);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(hash, 0u);
    EXPECT_EQ(node->value, 8);
    // A node with the empty key has a text pointer with length 0. That sets it apart from a node
    // without key text, which no lookup matches.
    EXPECT_NE(node->key.data, nullptr);
    EXPECT_EQ(node->key.length, 0);
}

TEST_F(FixedStringMapTest, SameBytesComparesExactlyTheGivenBytes) {
    // Exact-size heap copies: a read past either run shows under ASan.
    for (size_t n = 0; n <= 40; ++n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
        auto a = std::make_unique<char[]>(n + 1);
        auto b = std::make_unique<char[]>(n + 1);
        std::memcpy(a.get(), text.data(), n);
        std::memcpy(b.get(), text.data(), n);
        EXPECT_TRUE(kmap_detail::fn_b_SameBytes(a.get(), b.get(), n)) << n;
        for (size_t i = 0; i < n; ++i) {
            // Flipping the top bit makes the byte differ for certain, whatever letter it holds.
            // Trying each position in turn reaches the first, last and middle bytes of the wide
            // and narrow compare steps, and the byte is then restored from the other copy.
            b[i] = static_cast<char>(b[i] ^ 0x80);
            EXPECT_FALSE(kmap_detail::fn_b_SameBytes(a.get(), b.get(), n)) << n << " differing at " << i;
            b[i] = a[i];
        }
    }
}

TEST_F(FixedStringMapTest, KeysOfOneHashAreToldApartAtEveryLength) {
    // "aa" and "b@" hash alike, and so does anything wrapped around them the
    // same way: every pair below shares hash and length, texts in the node
    // and in the arena alike.
    IntMap map;
    std::vector<std::string> keys;
    // 'a' * 33 + 'a' = 97 * 34 = 3298 and 'b' * 33 + '@' = 98 * 33 + 64 = 3298. An equal prefix
    // and suffix keep the two hashes equal, so neither hash nor length can decide and the bytes
    // must be compared. The lengths run from 2 to 63 and cross the inline limit.
    for (size_t prefix = 0; prefix <= 36; prefix += 3)
        for (size_t suffix : {0, 1, 7, 25}) {
            const std::string before(prefix, 'p'), after(suffix, 's');
            keys.push_back(before + "aa" + after);
            keys.push_back(before + "b@" + after);
            ASSERT_EQ(fn_dw_HashKey(keys.back()), fn_dw_HashKey(keys[keys.size() - 2]));
        }
    keys.push_back("");
    keys.push_back(std::string(300, 'L'));
    for (size_t i = 0; i < keys.size(); ++i) map[keys[i]] = static_cast<int32_t>(i);
    EXPECT_EQ(map.count, keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        uint32_t hash = 0;
        IntMap::CAssoc* node = map.GetAssocAt(keys[i], hash);
        ASSERT_NE(node, nullptr) << keys[i];
        EXPECT_EQ(node->value, static_cast<int32_t>(i)) << keys[i];
        EXPECT_EQ(node->key.mfn_s_View(), keys[i]);
        EXPECT_EQ(node->key.data[keys[i].size()], '\0') << "texts stay NUL-terminated";
    }
    uint32_t hash = 0;
    // Both misses are stored keys cut short by one byte: the 300 letters L, and 27 letters p
    // followed by "aa". A text that is merely the beginning of a stored key must not match.
    EXPECT_EQ(map.GetAssocAt(std::string(299, 'L'), hash), nullptr);
    EXPECT_EQ(map.GetAssocAt(std::string(27, 'p') + "a", hash), nullptr);
}

TEST_F(FixedStringMapTest, ShortKeyTextsLiveInTheirNode) {
    IntMap map;
    // The inline buffer also holds the terminating NUL, so its size less one is the longest text
    // that stays in the node, and one byte more moves the text to the arena.
    const std::string longest(kInlineKeyBytes - 1, 'x'), tooLong(kInlineKeyBytes, 'y');
    map[longest] = 1;
    map[tooLong] = 2;
    const int32_t pieces = Arena::allocCount();
    uint32_t hash = 0;
    // Tells whether the text pointer falls inside the node's own bytes.
    auto inNode = [](const IntMap::CAssoc* node) {
        const char* begin = reinterpret_cast<const char*>(node);
        return node->key.data >= begin && node->key.data < begin + sizeof(*node);
    };
    EXPECT_TRUE(inNode(map.GetAssocAt(longest, hash)));
    EXPECT_FALSE(inNode(map.GetAssocAt(tooLong, hash)));
    // A reused node switches between the two kinds; the arena still
    // balances when everything is gone (see TearDown).
    EXPECT_TRUE(map.RemoveKey(tooLong));
    // Reuses the node the long key has just left, so its text pointer must now point at the inline
    // buffer and no longer at the arena text.
    map["z"] = 3;
    EXPECT_TRUE(inNode(map.GetAssocAt("z", hash)));
    EXPECT_TRUE(map.RemoveKey("z"));
    map[tooLong + "z"] = 4;
    EXPECT_EQ(Arena::allocCount(), pieces + 1) << "only the long text took a piece";
    EXPECT_EQ(map[longest], 1);
    EXPECT_EQ(map[tooLong + "z"], 4);
}

TEST_F(FixedStringMapTest, NodeWithoutKeyTextNeverMatches) {
    IntMap map;
    map["a"] = 1;
    // NewAssoc already counts the node but does not link it, so the test links it by hand. The
    // insertion of "a" came first because the table must exist by then.
    IntMap::CAssoc* bare = map.NewAssoc();  // hash 0, no key text, bucket 0
    bare->value = 9;
    bare->next = map.table[0];
    map.table[0] = bare;
    // Hash 0 selects bucket 0, where this lookup meets the bare node with the same hash. It must
    // pass it by and insert a new entry, which gives the value 0 rather than 9 and brings the
    // count to 3.
    EXPECT_EQ(map[""], 0) << "\"\" must not find the node without text";
    EXPECT_EQ(map.count, 3u);
    IntMap copy;
    copy.Copy(map);
    EXPECT_EQ(copy.count, 3u) << "the bare node is copied as it is";
    uint32_t hash = 0;
    EXPECT_EQ(copy.GetAssocAt("", hash)->value, 0);
}

TEST_F(FixedStringMapTest, RemoveAllReturnsEverythingAndKeepsTheTableSize) {
    IntMap map;
    for (int i = 0; i < 200; ++i) map[fn_s_Key(i).c_str()] = i;
    ASSERT_EQ(map.tableSize, 683u);
    // The table size survives although the table itself is returned, so the next insertion builds
    // one of 683 buckets at once instead of growing again from 17.
    map.RemoveAll();
    EXPECT_EQ(map.table, nullptr);
    EXPECT_EQ(map.blocks, nullptr);
    EXPECT_EQ(map.freeList, nullptr);
    EXPECT_EQ(map.count, 0u);
    EXPECT_EQ(Arena::blockCount(), 0u) << "keys, table and blocks all returned";
    map["again"] = 1;
    EXPECT_EQ(map.tableSize, 683u);
    EXPECT_NE(map.table, nullptr);
    EXPECT_EQ(map.GetStartPosition(), kBeforeStartPosition);
}

// A value that records its destruction.
struct SRecorded {
    // A multiset keeps repeats, so a value destroyed twice shows up as an extra element where a
    // set would hide it.
    static std::multiset<int>& Destroyed() {
        static std::multiset<int> destroyed;
        return destroyed;
    }
    ~SRecorded() {
        // Values that never got an id are left out, so default-constructed ones do not disturb the
        // expected list.
        if (id >= 0) Destroyed().insert(id);
    }
    int id = -1;
};

TEST_F(FixedStringMapTest, RemoveAllDestroysEveryEntryInUseExactlyOnce) {
    using RecordedMap = kfixed_stringmap<SRecorded>;
    // Long keys have arena texts of their own, which must be returned too.
    const auto key = [](int i) { return fn_s_Key(i) + std::string(i % 2 ? 40 : 0, 'x'); };
    struct Case {
        const char* name;
        int inserted;
        std::vector<int> removed;  // removed in this order, then one more insert
    };
    // The cases vary how the blocks are filled when RemoveAll walks them. In the last one, three
    // nodes are given back and one insertion follows, so two unused nodes still lie among the live
    // ones. Their values are already destroyed and must not be destroyed again.
    for (const Case& c : {Case{"one partly used block", 1, {}}, Case{"blocks of every size", 1000, {}},
                          Case{"a newest block just filled", 40, {}},
                          Case{"nodes given back and reused", 41, {2, 40, 39}}}) {
        SCOPED_TRACE(c.name);
        SRecorded::Destroyed().clear();
        std::multiset<int> expected;  // destroyed so far
        std::set<int> live;           // in the map
        {
            RecordedMap map;
            for (int i = 0; i < c.inserted; ++i) {
                map[key(i)].id = i;
                live.insert(i);
            }
            for (int i : c.removed) {
                ASSERT_TRUE(map.RemoveKey(key(i)));
                live.erase(i);
                expected.insert(i);
            }
            if (!c.removed.empty()) {
                map[key(c.inserted)].id = c.inserted;
                live.insert(c.inserted);
            }
            // Up to here only the removed values may have been destroyed: inserting and growing
            // must not create and drop copies that carry an id.
            ASSERT_EQ(SRecorded::Destroyed(), expected);
            map.RemoveAll();
            expected.insert(live.begin(), live.end());
            EXPECT_EQ(SRecorded::Destroyed(), expected);
            EXPECT_EQ(Arena::blockCount(), 0u) << "keys, table and blocks all returned";
            // Emptied, the map walks its blocks again.
            map[key(0)].id = 0;
        }
        // The entry inserted after RemoveAll is destroyed by the map's own destructor, so id 0 is
        // expected once more than before.
        expected.insert(0);
        EXPECT_EQ(SRecorded::Destroyed(), expected);
    }
}

TEST_F(FixedStringMapTest, EmptyKeepingMemoryDestroysEntriesAndRefillsWithoutNewPieces) {
    using RecordedMap = kfixed_stringmap<SRecorded>;
    const auto key = [](int i) { return fn_s_Key(i) + std::string(i % 2 ? 40 : 0, 'x'); };
    for (const int inserted : {0, 1, 40, 300}) {
        SCOPED_TRACE(inserted);
        SRecorded::Destroyed().clear();
        std::multiset<int> expected;
        {
            RecordedMap map;
            for (int i = 0; i < inserted; ++i) map[key(i)].id = i;
            const uint32_t tableSize = map.tableSize;
            // Runs the destructors of the entries but keeps nodes and table for reuse, unlike
            // RemoveAll, which returns both to the arena.
            map.mfn_v_EmptyKeepingMemory();
            for (int i = 0; i < inserted; ++i) expected.insert(i);
            EXPECT_EQ(SRecorded::Destroyed(), expected) << "each entry once";
            EXPECT_EQ(map.count, 0u);
            EXPECT_EQ(map.GetStartPosition(), nullptr);
            EXPECT_EQ(map.mfn_p_Peek(key(0)), nullptr);
            EXPECT_EQ(map.tableSize, tableSize);

            // Refilled with short keys (no text pieces): the nodes and the
            // table come back, no arena piece is taken.
            const int32_t pieces = Arena::allocCount();
            std::set<int> seen;
            // As many entries as before, so the kept nodes suffice and the table need not grow.
            // Ids from 1000 up tell the new values from the destroyed ones.
            for (int i = 0; i < inserted; ++i) map[std::to_string(i)].id = 1000 + i;
            EXPECT_EQ(Arena::allocCount(), pieces);
            map.mfn_v_ForEachAssocAnyOrder([&seen](RecordedMap::CAssoc* node) { seen.insert(node->value.id); });
            EXPECT_EQ(seen.size(), static_cast<size_t>(inserted)) << "a walk sees the new entries only";
            // With nothing inserted, the index access would itself add an entry, so the check is
            // limited to filled maps.
            if (inserted > 0) {
                EXPECT_EQ(map["0"].id, 1000);
            }
            for (int i = 0; i < inserted; ++i) expected.insert(1000 + i);
        }
        EXPECT_EQ(SRecorded::Destroyed(), expected);
    }
}

// A value that asks for its map's table at the second entry.
struct SLateTable : SRecorded {
    // Being static, the flag adds nothing to the size of the value. Its base still records
    // destruction, so both kinds of map can be compared by the same ids.
    static constexpr bool kTableOnSecondEntry = true;
};

// The same steps on a map with its table from the start and on one that
// takes it at the second entry: the same entries in the same order (walks,
// chains after lookups, growth), each value destroyed once, and a table
// only once a second entry came since the map was emptied.
TEST_F(FixedStringMapTest, TableTakenAtTheSecondEntryKeepsTheOrderOfATableFromTheStart) {
    using EarlyMap = kfixed_stringmap<SRecorded>;
    using LateMap = kfixed_stringmap<SLateTable>;
    // Steps: "+k" inserts (or finds) k, "?k" looks k up, "-k" removes k,
    // "0" RemoveAll, "e" empties keeping memory, "c" copies into a new map.
    // Keys of 28 bytes and more have arena texts of their own.
    const std::string longKey = "/a/page/whose/name/is/longer/than/a/node/holds.html";
    struct Case {
        const char* name;
        std::vector<std::string> steps;
    };
    std::vector<std::string> many;
    // 40 keys take both maps through the growth at the 19th insertion. The lookup and the removal
    // afterwards then work on the grown table.
    for (int i = 0; i < 40; ++i) many.push_back("+" + fn_s_Key(i));
    many.push_back("?" + fn_s_Key(3));
    many.push_back("-" + fn_s_Key(7));
    // In the case with one bucket, the second key is the letter 17 places after 'a', which is 'r'.
    // 97 and 114 both leave 12 modulo 17, so the first entry and the one that brings the table
    // must be chained in the right order.
    for (const Case& c :
         {Case{"one entry", {"+a"}}, Case{"one long entry", {"+" + longKey, "?" + longKey}},
          Case{"second entry", {"+a", "?x", "+b", "?a"}},
          Case{"one bucket", {"+a", "+" + std::string(1, 'a' + 17), "?a"}},
          Case{"the one removed, then another", {"+a", "-x", "-a", "+b", "+a"}},
          Case{"back to one by removal", {"+a", "+b", "-a", "+c"}},
          Case{"emptied and refilled", {"+a", "0", "+b", "e", "+c", "+" + longKey, "e", "+d"}},
          Case{"copied", {"+" + longKey, "c", "+b", "c"}}, Case{"grown past 17", many}}) {
        SCOPED_TRACE(c.name);
        SRecorded::Destroyed().clear();
        int id = 0;
        {
            auto early = std::make_unique<EarlyMap>();
            auto late = std::make_unique<LateMap>();
            bool hadTwo = false;  // two entries since the late map was last emptied
            for (const std::string& step : c.steps) {
                SCOPED_TRACE(step);
                const std::string key = step.substr(1);
                switch (step[0]) {
                    case '+': {
                        SRecorded& a = (*early)[key];
                        SRecorded& b = (*late)[key];
                        // A negative id marks a value that was just inserted. Both maps get the
                        // same id, which the counting at the end relies on, and a key found again
                        // keeps the one it has.
                        if (a.id < 0) a.id = b.id = id++;
                        break;
                    }
                    case '?': {
                        uint32_t hash = 0;
                        EXPECT_EQ(early->GetAssocAt(key.c_str(), hash) != nullptr,
                                  late->GetAssocAt(key.c_str(), hash) != nullptr);
                        EXPECT_EQ(early->mfn_p_Peek(key) != nullptr, late->mfn_p_Peek(key) != nullptr);
                        break;
                    }
                    case '-':
                        EXPECT_EQ(early->RemoveKey(key.c_str()), late->RemoveKey(key.c_str()));
                        break;
                    case '0':
                        early->RemoveAll();
                        late->RemoveAll();
                        break;
                    case 'e':
                        early->mfn_v_EmptyKeepingMemory();
                        late->mfn_v_EmptyKeepingMemory();
                        break;
                    case 'c': {
                        auto earlyCopy = std::make_unique<EarlyMap>();
                        auto lateCopy = std::make_unique<LateMap>();
                        earlyCopy->Copy(*early);
                        lateCopy->Copy(*late);
                        // After the swap the maps in use are the copies, and the old ones are
                        // destroyed at the end of this case. Later steps would therefore show a
                        // copy that still leaned on its source.
                        early.swap(earlyCopy);
                        late.swap(lateCopy);
                        break;
                    }
                }
                ASSERT_EQ(early->count, late->count);
                // RemoveAll, copying and removing the last entry all lead back to a map without a
                // table. Step 'e' is left out on purpose, because emptying while keeping memory
                // keeps the table, and so does going from two entries back to one. A copy of two
                // entries sets the flag again on the next line.
                if (step[0] == '0' || step[0] == 'c' || (step[0] == '-' && late->count == 0)) hadTwo = false;
                hadTwo = hadTwo || late->count >= 2;
                EXPECT_EQ(late->table != nullptr, hadTwo) << "a table once a second entry came";
                const auto entries = [](auto& map) {
                    std::vector<std::pair<std::string, int>> out;
                    // The position starts non-null for a filled map, and GetNextAssoc hands out a
                    // node and moves the position on, until it is null after the last.
                    for (POSITION pos = map.GetStartPosition(); pos;) {
                        typename std::remove_reference_t<decltype(map)>::CAssoc* node = nullptr;
                        map.GetNextAssoc(pos, node);
                        out.emplace_back(node->key.data, node->value.id);
                    }
                    return out;
                };
                const auto a = entries(*early);
                const auto b = entries(*late);
                std::vector<std::pair<std::string, int>> walked;
                late->mfn_v_ForEachAssoc(
                    [&walked](LateMap::CAssoc* node) { walked.emplace_back(node->key.data, node->value.id); });
                EXPECT_EQ(a, b);
                EXPECT_EQ(walked, b);
                size_t anyOrder = 0;
                late->mfn_v_ForEachAssocAnyOrder([&anyOrder](LateMap::CAssoc*) { ++anyOrder; });
                EXPECT_EQ(anyOrder, b.size());
            }
        }
        // Each map destroyed each of its values (copies included) once.
        const std::set<int> ids(SRecorded::Destroyed().begin(), SRecorded::Destroyed().end());
        // Each id lives in both maps, and each copy step adds one more value on either side, so
        // the total is even. In the copied case the first id is destroyed 3 times per map, 6 in
        // all. A value missed or destroyed twice by one map makes the count odd.
        for (int destroyed : ids) EXPECT_EQ(SRecorded::Destroyed().count(destroyed) % 2, 0u) << destroyed;
        EXPECT_EQ(ids.size(), static_cast<size_t>(id)) << "every value destroyed";
        EXPECT_EQ(Arena::blockCount(), 0u) << "every piece returned";
    }
}

TEST_F(FixedStringMapTest, RemoveKeyReusesTheNodeAndEmptiesTheMapAtTheLast) {
    IntMap map(163);
    EXPECT_FALSE(map.RemoveKey("absent"));
    map["a"] = 1;
    map["b"] = 7;
    map["c"] = 3;
    uint32_t hash = 0;
    IntMap::CAssoc* b = map.GetAssocAt("b", hash);
    EXPECT_TRUE(map.RemoveKey("b"));
    EXPECT_FALSE(map.RemoveKey("b"));
    EXPECT_EQ(map.count, 2u);
    // The removed node becomes the head of the free list, and the next insertion takes it from
    // there. That is why "d" later gets the same address as "b" had.
    EXPECT_EQ(map.freeList, b);
    // The old value was 7, so 0 shows that the value is built anew on reuse.
    EXPECT_EQ(map["d"], 0) << "a reused node starts from a fresh value";
    EXPECT_EQ(map.GetAssocAt("d", hash), b);
    EXPECT_EQ(map["a"], 1);
    EXPECT_EQ(map["c"], 3);

    // Removing the last entry has the effect of RemoveAll: table and blocks go back to the arena,
    // while the chosen table size of 163 stays for the next insertion.
    for (const char* key : {"a", "c", "d"}) EXPECT_TRUE(map.RemoveKey(key));
    EXPECT_EQ(map.table, nullptr);
    EXPECT_EQ(map.blocks, nullptr);
    EXPECT_EQ(Arena::blockCount(), 0u);
    map["e"] = 1;
    EXPECT_EQ(map.tableSize, 163u);
}

TEST_F(FixedStringMapTest, NewValuesAreValueInitialised) {
    kfixed_stringmap<khash_map<int32_t, int32_t>> days;
    auto& nested = days["/index.html"];
    EXPECT_TRUE(nested.empty());
    EXPECT_GE(nested.bucket_count(), 8u);
    EXPECT_EQ(nested.max_load_factor(), 1.0f);
    nested[3] = 1;
    kfixed_stringmap<std::string> texts;
    EXPECT_EQ(texts["k"], "");
    texts["k"] = std::string(100, 'x');  // heap-owning values are destroyed with the map
}

TEST_F(FixedStringMapTest, IterationVisitsEveryEntryOnceInBucketOrder) {
    IntMap map;
    EXPECT_EQ(map.GetStartPosition(), nullptr);
    for (int i = 0; i < 100; ++i) map[fn_s_Key(i).c_str()] = i;
    std::set<int> seen;
    uint32_t lastBucket = 0;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        IntMap::CAssoc* node = nullptr;
        map.GetNextAssoc(pos, node);
        ASSERT_NE(node, nullptr);
        // Bucket numbers may repeat along a chain but must not fall, which is what visiting the
        // table from first to last bucket gives.
        EXPECT_GE(node->hash % map.tableSize, lastBucket);
        lastBucket = node->hash % map.tableSize;
        EXPECT_TRUE(seen.insert(node->value).second) << "visited twice: " << node->value;
    }
    EXPECT_EQ(seen.size(), 100u);
}

// The any-walk asks nodes in the walk's order and stops at the first match;
// an empty map asks none, a map holding its one entry outside a table asks
// that one.
TEST_F(FixedStringMapTest, AnyAssocStopsAtTheFirstMatchInWalkOrder) {
    IntMap map;
    int asked = 0;
    // The comma expression counts the call and then yields true. The result must still be false,
    // since an empty map has no node to ask.
    EXPECT_FALSE(map.mfn_b_AnyAssoc([&](const IntMap::CAssoc*) { return ++asked, true; }));
    EXPECT_EQ(asked, 0);
    for (int i = 0; i < 100; ++i) map[fn_s_Key(i).c_str()] = i;
    std::vector<int> order;
    map.mfn_v_ForEachAssoc([&](IntMap::CAssoc* node) { order.push_back(node->value); });
    // The positions are the first, a middle and the last node, and 100 stands for no match at all.
    // A match at 37 asks 38 nodes, while no match asks all 100 and not 101, hence the minimum
    // below.
    for (const int at : {0, 37, 99, 100}) {
        SCOPED_TRACE(at);
        asked = 0;
        const bool found = std::as_const(map).mfn_b_AnyAssoc([&](const IntMap::CAssoc* node) {
            EXPECT_EQ(node->value, order[static_cast<size_t>(asked)]);
            // Testing the position first keeps 100 from being used as an index into the 100
            // recorded values.
            return ++asked, at < 100 && node->value == order[static_cast<size_t>(at)];
        });
        EXPECT_EQ(found, at < 100);
        EXPECT_EQ(asked, std::min(at + 1, 100));
    }
    kfixed_stringmap<SLateTable> single;
    single["a"].id = 5;
    asked = 0;
    EXPECT_TRUE(single.mfn_b_AnyAssoc([&](const auto* node) { return ++asked, node->value.id == 5; }));
    EXPECT_EQ(asked, 1);
}

TEST_F(FixedStringMapTest, CopyTakesTheSourceTableSizeAndEntries) {
    struct Case {
        int sourceKeys;
        int targetKeys;
        uint32_t size;
    };
    // The target starts larger, smaller or filled against an empty source. In the second case it
    // has grown to 683 and must come back to the source's 163, so Copy replaces size and entries
    // instead of adding to them.
    for (Case c : {Case{200, 20, 683}, Case{20, 200, 163}, Case{0, 5, 17}}) {
        IntMap source;
        IntMap target;
        for (int i = 0; i < c.sourceKeys; ++i) source[fn_s_Key(i).c_str()] = i;
        if (c.sourceKeys) source[""] = -1;
        for (int i = 0; i < c.targetKeys; ++i) target[("old" + std::to_string(i)).c_str()] = i;
        target.Copy(source);
        EXPECT_EQ(target.tableSize, c.size);
        EXPECT_EQ(target.count, source.count);
        uint32_t hash = 0;
        EXPECT_EQ(target.GetAssocAt("old1", hash), nullptr);
        for (int i = 0; i < c.sourceKeys; ++i) EXPECT_EQ(target[fn_s_Key(i).c_str()], i);
        if (c.sourceKeys) {
            EXPECT_EQ(target[""], -1);
        }
    }
}

struct SHits {
    int64_t hits = 0;
    int32_t merges = 0;
    void Merge(const SHits& other) {
        hits += other.hits;
        // Counts calls and ignores the other side's counter, so a test can tell a merge from a
        // plain copy of the value.
        ++merges;
    }
};

TEST_F(FixedStringMapTest, MergeAddsOrCallsTheValueMerge) {
    IntMap total;
    IntMap day;
    total["a"] = 1;
    total["b"] = 2;
    day["b"] = 10;
    day["c"] = 20;
    // "b" is in both maps and becomes 2 + 10 = 12, "c" is new and arrives as 20, and "a" is
    // missing from the source and stays 1.
    total.Merge(day);
    EXPECT_EQ(total.count, 3u);
    EXPECT_EQ(total["a"], 1);
    EXPECT_EQ(total["b"], 12);
    EXPECT_EQ(total["c"], 20);
    // The given function replaces the addition: max(12, 10) = 12 and max(20, 20) = 20, where
    // adding again would give 22 and 40.
    total.Merge(day, [](int32_t& target, const int32_t& source) { target = std::max(target, source); });
    EXPECT_EQ(total["b"], 12);
    EXPECT_EQ(total["c"], 20);

    kfixed_stringmap<SHits> records;
    kfixed_stringmap<SHits> more;
    more["x"].hits = 4;
    // "x" is new to the target here, yet it is created fresh and then passed to Merge. That is why
    // two rounds give 8 hits and 2 merges; copying the new entry would leave 1.
    records.Merge(more);
    records.Merge(more);
    EXPECT_EQ(records["x"].hits, 8);
    EXPECT_EQ(records["x"].merges, 2);
}

TEST_F(FixedStringMapTest, IntegerMapBucketsByKeyAndBehavesAlike) {
    CountMap lengths;
    lengths[0] = 3;  // 0 is a key like any other
    lengths[20] = 1;
    // The integer key serves as its own hash, and 20 leaves 3 modulo 17, apart from key 0 in
    // bucket 0.
    ASSERT_EQ(fn_v_Chain(lengths, 3).size(), 1u);
    EXPECT_EQ(lengths.table[3]->key, 20u);
    EXPECT_EQ(lengths.table[3]->hash, 20u);
    // 17 new keys on top of the two present make 19 entries, enough for the first growth.
    for (uint32_t key = 100; key < 117; ++key) lengths[key] += 1;
    EXPECT_EQ(lengths.tableSize, 163u) << "the 19th insertion grows the table";
    uint32_t hash = 0;
    EXPECT_EQ(lengths.GetAssocAt(0, hash)->value, 3u);

    CountMap other;
    other[0] = 2;
    other[7] = 5;
    lengths.Merge(other);
    EXPECT_EQ(lengths[0], 5u);
    EXPECT_EQ(lengths[7], 5u);
    EXPECT_TRUE(lengths.RemoveKey(7));
    EXPECT_FALSE(lengths.RemoveKey(7));
    CountMap copy;
    copy.Copy(lengths);
    EXPECT_EQ(copy.tableSize, 163u);
    EXPECT_EQ(copy.count, lengths.count);
    uint32_t sum = 0;
    for (POSITION pos = copy.GetStartPosition(); pos;) {
        uint32_t* value = nullptr;
        copy.GetNextAssoc(pos, value);
        sum += *value;
    }
    // Key 0 holds 3 + 2 = 5 after the merge, key 20 holds 1, and the 17 keys from 100 hold 1 each.
    // Key 7 was removed before the copy.
    EXPECT_EQ(sum, 5u + 1u + 17u);
}

TEST_F(FixedStringMapTest, HashedLookupsMatchOperatorIndexAndPrefetchChangesNothing) {
    IntMap plain;
    IntMap hashed;
    for (int i = 1; i <= 40; ++i) {  // through the growth at the 19th insert
        const std::string key = fn_s_Key(i);
        plain[key.c_str()] = i;
        const uint32_t hash = fn_dw_HashKey(key);
        // In the first round the map has no table yet, so a prefetch must cope with that as well
        // as with a key not yet stored.
        hashed.mfn_v_Prefetch(key, hash, false);
        hashed.mfn_v_Prefetch(key, hash, true);
        IntMap::CAssoc* node = hashed.mfn_p_FindOrInsertAssoc(key, hash);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->key.mfn_s_View(), key) << "the node of the key just inserted";
        node->value = i;
        // This second access finds the node already at the head of its chain, so it leaves the
        // order alone and the chains can still be compared with the plain map's.
        EXPECT_EQ(&hashed.mfn_x_FindOrInsertHashed(key, hash), &node->value) << "found, not inserted again";
    }
    ASSERT_EQ(hashed.count, plain.count);
    ASSERT_EQ(hashed.tableSize, plain.tableSize);
    for (uint32_t b = 0; b < plain.tableSize; ++b) {
        const auto expected = fn_v_Chain(plain, b);
        const auto chain = fn_v_Chain(hashed, b);
        ASSERT_EQ(chain.size(), expected.size()) << b;
        for (size_t i = 0; i < chain.size(); ++i) {
            EXPECT_EQ(chain[i]->key.mfn_s_View(), expected[i]->key.mfn_s_View()) << "same chain order";
            EXPECT_EQ(chain[i]->value, expected[i]->value);
        }
    }
}

TEST_F(FixedStringMapTest, WideIntegerKeysUseTheirLow32BitsForTheBucket) {
    CPtrMap<uint64_t, uint64_t, int64_t> set;
    const uint64_t low = 5;
    // 2^32 + 5 has the same low 32 bits as 5, so both keys get the same hash and bucket. Finding
    // the right one depends on comparing the full 64-bit key.
    const uint64_t high = (uint64_t{1} << 32) + 5;
    set[low] = 1;
    set[high] = 2;
    ASSERT_EQ(fn_v_Chain(set, 5).size(), 2u) << "both in bucket 5";
    EXPECT_EQ(set[low], 1);
    EXPECT_EQ(set[high], 2);
    EXPECT_TRUE(set.RemoveKey(high));
    EXPECT_EQ(set.count, 1u);
}

}  // namespace
