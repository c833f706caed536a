// Copyright (c) Kurmo Rivex developers.
#include "statdb/StatMaps.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "StatArchiveFixture.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/KException.h"

namespace {

using CStatMapsTest = CStatArchiveTest;

void fn_v_Flag(CWebBaseStatData& r, int64_t hits) {
    r.counters[SORTFIELD_HITS] = hits;
    r.saveFlag = kSaveFlagSave;
}

// Arena bytes the first insertion into an empty map of key "k" takes: the
// 17-bucket table and a 2-node block with its link (the short key's text
// is kept in its node).
template <class Map>
int64_t fn_i64_FirstInsertBytes() {
    Map map;
    const int64_t before = CFixedStrMapAllocator::allocBytes();
    if constexpr (std::is_integral_v<typename Map::key_type>)
        map[5];
    else
        map["k"];
    return CFixedStrMapAllocator::allocBytes() - before;
}

TEST_F(CStatMapsTest, NodeSizesOfTheInstances) {
    constexpr int64_t kTable = 17 * 8, kLink = 8;
    // clang-format off
    const struct { const char* name; int64_t node; int64_t bytes; } cases[] = {
        {"base",           104, fn_i64_FirstInsertBytes<CWebBaseStatMap>()},
        {"referrer",       120, fn_i64_FirstInsertBytes<CReferrerStatMap>()},
        {"referring URL",  152, fn_i64_FirstInsertBytes<CReferrerURLStatMap>()},
        {"referring site", 136, fn_i64_FirstInsertBytes<CReferrerSiteStatMap>()},
        {"user",           120, fn_i64_FirstInsertBytes<CUserStatMap>()},
        {"client host",    296, fn_i64_FirstInsertBytes<CClientHostStatMap>()},
        {"URL",            224, fn_i64_FirstInsertBytes<CWebFileStatMap>()},
        {"error",          144, fn_i64_FirstInsertBytes<CErrorStatMap>()},
        {"file referrer",  144, fn_i64_FirstInsertBytes<CFileReferrerStatMap>()},
        {"parameter",      144, fn_i64_FirstInsertBytes<CSplittedParameterStatMap>()},
        {"tracked file",   264, fn_i64_FirstInsertBytes<CTrackedFilesStatMap>()},
        {"region",         160, fn_i64_FirstInsertBytes<CRegionStatMap>()},
        {"unique visitor",  64, fn_i64_FirstInsertBytes<CUniqueVisitorMap>()},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bytes, kTable + kLink + 2 * c.node);
    }
    EXPECT_EQ(fn_i64_FirstInsertBytes<CIPClassMap>(), kTable + kLink + 2 * 80);
    EXPECT_EQ(fn_i64_FirstInsertBytes<CVisitLengthMap>(), kTable + kLink + 2 * 24);
}

TEST_F(CStatMapsTest, EmptyingNestedMapsReturnsTheWholeArena) {
    ASSERT_EQ(CFixedStrMapAllocator::blockCount(), 0u);
    {
        CClientHostStatMap hosts;
        CWebFileStatMap urls;
        CErrorStatMap errors;
        CTrackedFilesStatMap tracked;
        CRegionStatMap regions;
        for (int i = 0; i < 300; ++i) {
            const std::string key = "key" + std::to_string(i);
            CClientHostStatData& host = hosts[key];
            host.hostText = key.c_str();
            host.openVisitText = "http://www.example.com/";
            host.visitPages.resize(2);
            host.visitPages[0] = "/a";
            host.countedSet[static_cast<uint64_t>(i)] = i;
            urls[key].phrases["phrase"].counters[SORTFIELD_HITS] = 1;
            errors["404"].urls[key].referrers[key];
            tracked["/t"].parameters["p"].values[key];
            (*(*regions[""].subRegions)["Ohio"].subRegions)[key];
        }
        EXPECT_GT(CFixedStrMapAllocator::allocBytes(), 0);
        hosts.RemoveAll();
        urls.RemoveAll();
        errors.RemoveAll();
        tracked.RemoveAll();
        EXPECT_GT(CFixedStrMapAllocator::blockCount(), 0u);
        EXPECT_EQ(regions.tableSize, 17u);
    }  // the region map goes with its destructor
    EXPECT_EQ(CFixedStrMapAllocator::blockCount(), 0u);
    EXPECT_EQ(CFixedStrMapAllocator::allocBytes(), 0);
}

TEST_F(CStatMapsTest, MergeAppliesTheValueRuleAndInsertsMissingKeys) {
    CReferrerSiteStatMap target, source;
    target["www.example.com"].siteType = kSiteTypeOwnSite;
    target["www.example.com"].counters[SORTFIELD_HITS] = 1;
    source["www.example.com"].siteType = 4;
    source["www.example.com"].counters[SORTFIELD_HITS] = 2;
    source[""].singlePageVisits = 3;
    target.Merge(source);
    EXPECT_EQ(target.GetCount(), 2u);
    EXPECT_EQ(target["www.example.com"].siteType, 4);
    EXPECT_EQ(target["www.example.com"].mfn_i64_Hits(), 3);
    EXPECT_EQ(target[""].singlePageVisits, 3u);

    CUniqueVisitorMap visitors, more;
    visitors["a"] = 1;
    more["a"] = 2;
    more["b"] = 5;
    visitors.Merge(more);
    EXPECT_EQ(visitors["a"], 3);
    EXPECT_EQ(visitors["b"], 5);

    CIPClassMap classC, otherC;
    classC[0xC0000200].stayLength = 1;
    otherC[0xC0000200].stayLength = 2;
    otherC[0].multiPageVisits = 1;
    classC.Merge(otherC);
    EXPECT_EQ(classC[0xC0000200].stayLength, 3);
    EXPECT_EQ(classC[0].multiPageVisits, 1u);
}

TEST_F(CStatMapsTest, CopyKeepsTheBucketCountAndIsDeep) {
    CWebFileStatMap source;
    for (int i = 0; i < 200; ++i) source["/p" + std::to_string(i)].phrases["x"].counters[SORTFIELD_HITS] = i;
    ASSERT_EQ(source.tableSize, 683u);
    CWebFileStatMap copy;
    copy["/stale"];
    copy.Copy(source);
    EXPECT_EQ(copy.tableSize, 683u);
    EXPECT_EQ(copy.GetCount(), 200u);
    uint32_t hash = 0;
    EXPECT_EQ(copy.GetAssocAt("/stale", hash), nullptr);
    source["/p7"].phrases["x"].counters[SORTFIELD_HITS] = 1000;
    EXPECT_EQ(copy["/p7"].phrases["x"].mfn_i64_Hits(), 7);
}

TEST_F(CStatMapsTest, SaveFlagWalksCoverMapsAndVectors) {
    CErrorStatMap errors;
    errors["500"].urls["/x"].saveFlag = kSaveFlagSave;
    errors["404"].saveFlag = kSaveFlagSave;
    fn_v_CollectSaveFlags(errors);
    EXPECT_EQ(errors["500"].saveFlag, kSaveFlagSave);
    fn_v_ResetSaveFlags(errors);
    EXPECT_EQ(errors["404"].saveFlag, 0u);
    EXPECT_EQ(errors["500"].urls["/x"].saveFlag, 0u);

    kvector<CSearchEngineStatData> engines(2);
    engines[1].phrases["q"].saveFlag = kSaveFlagSave;
    fn_v_CollectSaveFlags(engines);
    EXPECT_EQ(engines[0].saveFlag, 0u);
    EXPECT_EQ(engines[1].saveFlag, kSaveFlagSave);
    fn_v_ResetSaveFlags(engines);
    EXPECT_EQ(engines[1].phrases["q"].saveFlag, 0u);
}

TEST_F(CStatMapsTest, OnlyFlaggedEntriesWithHitsAreWritten) {
    CWebBaseStatMap map;
    fn_v_Flag(map["/kept"], 3);
    map["/unflagged"].counters[SORTFIELD_HITS] = 9;
    map["/nohits"].saveFlag = kSaveFlagSave;
    fn_v_Flag(map["/negative"], -1);
    const std::string bytes = Written([&](CKArchive& ar) { EXPECT_TRUE(fn_b_WriteStatMap(ar, map)); });
    EXPECT_EQ(bytes, CBytes().key("/kept").counters(3, 0, 0, 0).i32(0).zeros(32).str());

    CWebBaseStatMap out;
    out["/old"];
    EXPECT_EQ(ReadFrom(bytes, [&](CKArchive& ar) { EXPECT_TRUE(fn_b_ReadStatMap(ar, out)); }), 0);
    EXPECT_EQ(out.GetCount(), 1u);
    EXPECT_EQ(out["/kept"].mfn_i64_Hits(), 3);
    EXPECT_EQ(out["/kept"].saveFlag, 0u);

    // All unflagged: the end entry alone, read back as an empty map.
    fn_v_ResetSaveFlags(map);
    const std::string empty = Written([&](CKArchive& ar) { fn_b_WriteStatMap(ar, map); });
    EXPECT_EQ(empty, CBytes().i32(0).zeros(32).str());
    EXPECT_EQ(ReadFrom(empty, [&](CKArchive& ar) { fn_b_ReadStatMap(ar, out); }), 0);
    EXPECT_TRUE(out.IsEmpty());
}

TEST_F(CStatMapsTest, EmptyKeyWithHitsIsAnOrdinaryEntry) {
    CUserStatMap users;
    fn_v_Flag(users[""], 5);
    users[""].stayLength = 12;
    fn_v_Flag(users["bob"], 1);
    CUserStatMap out;
    const std::string bytes = Written([&](CKArchive& ar) { fn_b_WriteStatMap(ar, users); });
    EXPECT_EQ(ReadFrom(bytes, [&](CKArchive& ar) { fn_b_ReadStatMap(ar, out); }), 0);
    ASSERT_EQ(out.GetCount(), 2u);
    EXPECT_EQ(out[""].mfn_i64_Hits(), 5);
    EXPECT_EQ(out[""].stayLength, 12);

    // A reader keeps the later of two equal keys and stops only at hits 0.
    const CBytes twice = CBytes()
                             .key("k")
                             .counters(1, 0, 0, 0)
                             .key("k")
                             .counters(2, 0, 0, 0)
                             .key("")
                             .counters(-4, 0, 0, 0)
                             .key("")
                             .zeros(32);
    CWebBaseStatMap base;
    EXPECT_EQ(ReadFrom(twice, [&](CKArchive& ar) { fn_b_ReadStatMap(ar, base); }), 0);
    EXPECT_EQ(base["k"].mfn_i64_Hits(), 2);
    EXPECT_EQ(base[""].mfn_i64_Hits(), -4);
}

// Keys and hits of map in its iteration order.
using CLayout = std::vector<std::pair<std::string, int64_t>>;
CLayout layout(const CWebBaseStatMap& map) {
    CLayout seen;
    map.mfn_v_ForEachAssoc([&](const CWebBaseStatMap::CAssoc* node) {
        seen.emplace_back(std::string(node->key.mfn_s_View()), node->value.mfn_i64_Hits());
    });
    return seen;
}

// A map read from a file is laid out as one filled key by key in the
// file's order (the iteration order the reports' ties follow), through
// the table's growth, into an empty map and into one that holds some of
// the keys already (their values replaced); once it holds holdFrom
// entries, as one whose table was then grown at once for every entry of
// the list. Key sets of several seeds, so that a growth one key early or
// late shows at some boundary.
TEST_F(CStatMapsTest, ReadMapIsLaidOutAsOneFilledKeyByKey) {
    for (int seed = 0; seed < 16; ++seed) {
        CWebBaseStatMap source;
        for (int i = 0; i < 3200; ++i) fn_v_Flag(source["/s" + std::to_string(seed) + "/" + std::to_string(i)], i % 9 + 1);
        const std::string bytes = Written([&](CKArchive& ar) { fn_b_WriteStatMap(ar, source); });
        const CLayout written = layout(source);
        // Held (first seed): the file's first 3,002 keys, one more than a
        // table of 3,001 buckets holds before it grows: the growth must
        // wait for the first new key, as an insertion's does.
        for (const size_t held : {size_t{0}, seed == 0 ? size_t{3002} : size_t{0}}) {
            // Each entry linked at once, all held to the end, or those after
            // the first 1,000.
            for (const uint32_t holdFrom : {statlist_detail::kHoldFromKeys, 0u, 1000u}) {
                CWebBaseStatMap read;
                CWebBaseStatMap filled;
                for (size_t i = 0; i < held; ++i) {
                    fn_v_Flag(read[written[i].first], 100);
                    fn_v_Flag(filled[written[i].first], 100);
                }
                bool sized = false;
                for (size_t i = 0; i < written.size(); ++i) {
                    if (!sized && filled.GetCount() >= holdFrom) {
                        filled.mfn_v_SizeForEntries(filled.GetCount() + static_cast<uint32_t>(written.size() - i));
                        sized = true;
                    }
                    fn_v_Flag(filled[written[i].first], written[i].second);
                }
                // The list reader, which does not empty the map first.
                EXPECT_EQ(ReadFrom(bytes,
                                   [&](CKArchive& ar) {
                                       fn_v_ReadStatList(ar, read, EStatListRule::eMap, {}, holdFrom);
                                   }),
                          0);
                ASSERT_EQ(read.GetCount(), filled.GetCount()) << seed << "/" << held;
                EXPECT_EQ(layout(read), layout(filled))
                    << "seed " << seed << ", " << held << " keys held before, held from " << holdFrom;
            }
        }
    }
}

// A list cut inside an entry throws; the entries read whole before it
// stay, with their values, whether they were linked at once or held.
TEST_F(CStatMapsTest, CutListKeepsTheEntriesReadWhole) {
    CWebBaseStatMap source;
    for (int i = 0; i < 3000; ++i) fn_v_Flag(source["/k" + std::to_string(i)], i % 7 + 1);
    const CLayout order = layout(source);
    const std::string bytes = Written([&](CKArchive& ar) { fn_b_WriteStatMap(ar, source); });
    // Cut inside the value of the 2,001st entry (its key is found whole).
    const size_t at = bytes.find(order[2000].first + std::string(1, '\0'));
    ASSERT_NE(at, std::string::npos);
    const std::string cut = bytes.substr(0, at + order[2000].first.size() + 12);
    for (const uint32_t holdFrom : {statlist_detail::kHoldFromKeys, 0u, 1000u}) {
        CWebBaseStatMap read;
        EXPECT_THROW(
            ReadFrom(cut, [&](CKArchive& ar) { fn_v_ReadStatList(ar, read, EStatListRule::eMap, {}, holdFrom); }),
            CKException)
            << holdFrom;
        ASSERT_EQ(read.GetCount(), 2000u) << holdFrom;
        for (size_t i = 0; i < 2000; ++i) {
            const CWebBaseStatMap::CAssoc* node = read.mfn_p_Peek(order[i].first);
            ASSERT_NE(node, nullptr) << holdFrom << " " << order[i].first;
            EXPECT_EQ(node->value.mfn_i64_Hits(), order[i].second);
        }
    }
}

TEST_F(CStatMapsTest, EndEntriesCarryFreshRecords) {
    CReferrerSiteStatMap sites;
    EXPECT_EQ(Written([&](CKArchive& ar) { fn_b_WriteStatMap(ar, sites); }),
              CBytes().i32(0).zeros(48).i32(-1000).str());
    CWebFileStatMap urls;
    EXPECT_EQ(Written([&](CKArchive& ar) { fn_b_WriteStatMap(ar, urls); }),
              CBytes().i32(0).zeros(32).zeros(12).i32(-2).zeros(16).i32(-1).zeros(8).i32(0).i64(0).str());
    CClientHostStatMap hosts;
    EXPECT_EQ(Written([&](CKArchive& ar) { fn_b_WriteStatMap(ar, hosts); }),
              CBytes().i32(0).zeros(32).i32(0).zeros(16).byte(0).i32(-1).byte(0).str());
    // A site end entry still reads as the end in a file of the oldest version.
    CReferrerSiteStatMap out;
    EXPECT_EQ(ReadFrom(CBytes().i32(0).zeros(32).i32(-1000), [&](CKArchive& ar) { fn_b_ReadStatMap(ar, out); },
                       0x10100),
              0);
}

TEST_F(CStatMapsTest, IPClassKeyZeroWithHitsSurvives) {
    CIPClassMap classB;
    fn_v_Flag(classB[0], 3);
    fn_v_Flag(classB[0xC6336400], 2);
    classB[0xC6336400].multiPageVisits = 1;
    classB[0xCB007100].counters[SORTFIELD_HITS] = 4;  // unflagged
    const std::string bytes = Written([&](CKArchive& ar) { ar << classB; });
    EXPECT_EQ(bytes.size(), 2 * (4 + 48) + 4 + 48u);
    EXPECT_EQ(bytes.substr(bytes.size() - 52), CBytes().i32(0).zeros(48).str());
    CIPClassMap out;
    out[77];
    EXPECT_EQ(ReadFrom(bytes, [&](CKArchive& ar) { ar >> out; }), 0);
    ASSERT_EQ(out.GetCount(), 2u);
    EXPECT_EQ(out[0].mfn_i64_Hits(), 3);
    EXPECT_EQ(out[0xC6336400].multiPageVisits, 1u);

    // Files before 0x10101 hold 32-byte values.
    const CBytes old = CBytes().i32(5).counters(1, 0, 0, 0).i32(0).zeros(32);
    EXPECT_EQ(ReadFrom(old, [&](CKArchive& ar) { ar >> out; }, 0x10100), 0);
    EXPECT_EQ(out[5].mfn_i64_Hits(), 1);
}

TEST_F(CStatMapsTest, UniqueVisitorMapIsWrittenWhole) {
    CUniqueVisitorMap visitors;
    visitors["192.0.2.1"] = 1;
    visitors[""] = 0;
    const std::string bytes = Written([&](CKArchive& ar) { EXPECT_TRUE(fn_b_WriteCountMap(ar, visitors)); });
    EXPECT_EQ(bytes.size(), 4 + (4 + 10 + 4) + (4 + 4u));
    CUniqueVisitorMap out;
    out["stale"] = 9;
    EXPECT_EQ(ReadFrom(bytes, [&](CKArchive& ar) { EXPECT_TRUE(fn_b_ReadCountMap(ar, out)); }), 0);
    ASSERT_EQ(out.GetCount(), 2u);
    EXPECT_EQ(out["192.0.2.1"], 1);
    EXPECT_EQ(out[""], 0);
}

TEST_F(CStatMapsTest, DamagedCountsAreRefusedBeforeAnythingIsSized) {
    CEventLogCapture log;
    CUniqueVisitorMap visitors;
    visitors["kept"] = 1;
    // clang-format off
    const struct { const char* name; std::string bytes; } cases[] = {
        {"huge",            CBytes().i32(0x40000000).key("a").i32(1)},
        {"one too many",    CBytes().i32(2).key("a").i32(1)},
        {"negative",        CBytes().i32(-3)},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ReadFrom(c.bytes, [&](CKArchive& ar) { fn_b_ReadCountMap(ar, visitors); }), CKException);
        EXPECT_EQ(visitors.GetCount(), 1u);
    }
    kvector<CRegionData> regions;
    EXPECT_THROW(ReadFrom(CBytes().i32(1000000).zeros(64), [&](CKArchive& ar) {
                     fn_v_ReadStatVector(ar, regions, 33);
                 }),
                 CKException);
    EXPECT_TRUE(regions.empty());
    EXPECT_NE(log.mfn_s_Text().find("damaged file"), std::string::npos);
}

TEST_F(CStatMapsTest, VectorsRoundTrip) {
    kvector<CRegionData> regions(3);
    regions[2].counters[SORTFIELD_HITS] = 4;
    regions[2].saveFlag = kSaveFlagSave;
    (*regions[2].subRegions)["Ohio"].counters[SORTFIELD_HITS] = 4;
    kvector<int64_t> values{1, -2, 1LL << 40};
    const std::string bytes = Written([&](CKArchive& ar) {
        fn_v_WriteStatVector(ar, regions);
        fn_v_WriteStatVector(ar, values);
    });
    kvector<CRegionData> regionsOut;
    kvector<int64_t> valuesOut(9);
    EXPECT_EQ(ReadFrom(bytes,
                       [&](CKArchive& ar) {
                           fn_v_ReadStatVector(ar, regionsOut, 33);
                           fn_v_ReadStatVector(ar, valuesOut, 8);
                       }),
              0);
    ASSERT_EQ(regionsOut.size(), 3u);
    EXPECT_EQ((*regionsOut[2].subRegions)["Ohio"].mfn_i64_Hits(), 4);
    EXPECT_EQ(valuesOut, values);
}

// A visit's counted set against a reference map: keys as the analyzer makes
// them (8-byte-aligned addresses, small indexes, 0 among them), through
// growth into heap tables, emptying, and back to the arena.
TEST_F(CStatMapsTest, CountedSetMatchesAMapThroughGrowthAndEmptying) {
    for (const uint32_t n : {1u, 6u, 7u, 100u, 100000u}) {
        SCOPED_TRACE(n);
        CCountedSet set;
        std::map<uint64_t, int64_t> reference;
        for (uint32_t round = 0; round < 2; ++round) {
            for (uint32_t i = 0; i < n; ++i) {
                const uint64_t key = i % 3 == 0 ? i : 0x7f0000001000ULL + 8ULL * i * (round + 1);
                bool inserted = false;
                int64_t& value = set.mfn_x_FindOrInsert(key, inserted);
                EXPECT_EQ(inserted, reference.count(key) == 0);
                value += i + 1;
                reference[key] += i + 1;
            }
            ASSERT_EQ(set.GetCount(), reference.size());
            EXPECT_LE(set.GetCount() * 4, set.mfn_dw_Capacity() * 3);
            for (const auto& [key, value] : reference) {
                const int64_t* found = set.mfn_p_Find(key);
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(*found, value);
            }
            EXPECT_EQ(set.mfn_p_Find(1), nullptr);
            const uint32_t capacity = set.mfn_dw_Capacity();
            set.mfn_v_EmptyKeepingMemory();
            reference.clear();
            EXPECT_TRUE(set.IsEmpty());
            EXPECT_EQ(set.mfn_dw_Capacity(), capacity);
            EXPECT_EQ(set.mfn_p_Find(0), nullptr);
        }
        set[5] = 9;
        EXPECT_EQ(*set.mfn_p_Find(5), 9);
    }
    // Every table came from the arena or went back to the heap: the arena
    // balances and lets its blocks go.
    EXPECT_EQ(CFixedStrMapAllocator::blockCount(), 0u);
}

}  // namespace
