// Copyright (c) Kurmo Rivex developers.
#include "analysis/LookupCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FixedStrMapAllocator.h"
#include "statdb/WebBaseStatData.h"

namespace {

using CMap = kfixed_stringmap<CWebBaseStatData>;

// Texts that share a cache slot or nearly: case variants, equal length,
// tail and middle with another start, and short texts (slot by length).
std::vector<std::string> fn_v_Texts() {
    const std::string tail = " (compatible; Example/1.0; +http://example.com/bot.html)";
    std::vector<std::string> texts = {
        "Mozilla/5.0" + tail, "mozilla/5.0" + tail, "MOZILLA/5.0" + tail, "Mozilla/5.1" + tail,
        "Xozilla/5.0" + tail, "10.0.0.1",           "10.0.0.2",           "10.0.0.10",
        "a",                  "",                   "A",                  "Mozilla/5.0" + tail + " ",
    };
    for (int i = 0; i < 40; ++i) texts.push_back("Agent " + std::to_string(i * 7919) + tail);
    return texts;
}

// Four texts of one chain in a table of 17 buckets, then the texts above.
std::vector<std::string> fn_v_ChainTexts() {
    std::vector<std::string> texts;
    uint32_t bucket = 0;
    for (int i = 0; texts.size() < 4; ++i) {
        std::string text = "Bot (compatible; +http://example.com/bot.html) " + std::to_string(i);
        const uint32_t b = fn_dw_HashKey(text) % 17;
        if (texts.empty()) bucket = b;
        if (b == bucket) texts.push_back(std::move(text));
    }
    for (std::string& text : fn_v_Texts()) texts.push_back(std::move(text));
    return texts;
}

// The map's walk: keys with their hit counts, in walk order.
std::vector<std::pair<std::string, int64_t>> fn_v_Walk(CMap& map) {
    std::vector<std::pair<std::string, int64_t>> walk;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        CMap::CAssoc* node = nullptr;
        map.GetNextAssoc(pos, node);
        walk.emplace_back(std::string(node->key.mfn_s_View()), node->value.counters[SORTFIELD_HITS]);
    }
    return walk;
}

class LookupCacheTest : public ::testing::Test {
protected:
    // Looks up `steps` texts of `count` (a fixed pseudo-random walk) in a
    // plain map and through a cache in a second map of the same start size.
    template <size_t N>
    void mfn_v_Compare(size_t count, uint32_t tableSize, int steps) {
        const std::vector<std::string> all = fn_v_ChainTexts();
        ASSERT_LE(count, all.size());
        CMap plain(tableSize), cached(tableSize);
        CLookupCache<CWebBaseStatData, N> cache;
        uint32_t seed = 12345;
        for (int i = 0; i < steps; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Runs of one text, as agents come in a log.
            const std::string& text = all[(seed >> 16) % count];
            for (int repeat = static_cast<int>(seed >> 30); repeat >= 0; --repeat) {
                plain[text.c_str()].counters[SORTFIELD_HITS] += 1;
                // Counted on both sides, so the walks also show that the
                // right entries were given (a map lookup here would reorder).
                cache.mfn_x_Get(cached, text.c_str(), 1).counters[SORTFIELD_HITS] += 1;
                ASSERT_EQ(fn_v_Walk(plain), fn_v_Walk(cached)) << "after step " << i << " (" << text << ")";
            }
        }
        EXPECT_EQ(plain.GetCount(), cached.GetCount());
    }
};

// The cached lookups give the same entries and leave the same chain order
// (walk order) as plain lookups: texts of one chain, few texts in a small
// table, and many texts across table growths.
TEST_F(LookupCacheTest, SameEntriesAndWalkOrderAsPlainLookups) {
    mfn_v_Compare<64>(4, 17, 200);
    mfn_v_Compare<4>(14, 3, 400);
    mfn_v_Compare<64>(16, 17, 400);
    mfn_v_Compare<8>(56, 17, 2000);
}

// A new generation forgets the slots: after the map is emptied, a text is
// inserted again instead of the old node being reused.
TEST_F(LookupCacheTest, NewGenerationAfterRemoveAllInsertsAgain) {
    CMap map;
    CLookupCache<CWebBaseStatData, 8> cache;
    cache.mfn_x_Get(map, "Mozilla/5.0 (X11; Linux x86_64)", 1).counters[SORTFIELD_HITS] += 5;
    map.RemoveAll();
    CWebBaseStatData& again = cache.mfn_x_Get(map, "Mozilla/5.0 (X11; Linux x86_64)", 2);
    EXPECT_EQ(again.counters[SORTFIELD_HITS], 0);
    EXPECT_EQ(map.GetCount(), 1u);
    uint32_t hash = 0;
    EXPECT_EQ(&map.GetAssocAt("Mozilla/5.0 (X11; Linux x86_64)", hash)->value, &again);
}

}  // namespace
