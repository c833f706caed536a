// Copyright (c) Kurmo Rivex developers.
//
// The merge of shard days: users' visits joined by time across shards, the
// tracked files and queries kept by first hit across shards, server attacks
// ordered by first time with ties in shard order, and the shard of a key.
#include "analysis/VisitorShards.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "statdb/PeriodStatData.h"

namespace {

constexpr int64_t kBase = 1700000000;  // engine seconds of the first hit
constexpr int32_t kSession = 30;       // visit time-out, minutes

// Shard days and their notes, merged into a fresh day.
struct CShards {
    std::vector<std::unique_ptr<CDayStatData>> days;
    std::vector<CShardDayNotes> notes;
    CShards() : notes(kVisitorShards) {
        for (int32_t i = 0; i < kVisitorShards; ++i) days.push_back(std::make_unique<CDayStatData>());
    }
    std::unique_ptr<CDayStatData> mfn_p_Merge(int32_t trackLimit, uint32_t queryLimit) {
        kvector<CDayStatData*> shards;
        kvector<const CShardDayNotes*> shardNotes;
        for (int32_t i = 0; i < kVisitorShards; ++i) {
            shards.push_back(days[static_cast<size_t>(i)].get());
            shardNotes.push_back(&notes[static_cast<size_t>(i)]);
        }
        auto day = std::make_unique<CDayStatData>();
        fn_v_MergeShardDays(shards, shardNotes, *day, trackLimit, queryLimit, kSession);
        return day;
    }
};

// A user's hits: seconds after kBase and the shard counting each.
struct CUserHit {
    int64_t at;
    int32_t shard;
};

struct CUserCase {
    const char* name;
    std::vector<CUserHit> hits;  // in time order
    int64_t visits;              // as one counting of all hits gives them
    int64_t stay;
};

TEST(VisitorShardsTest, UserVisitsJoinRunsOfAllShardsByTime) {
    const std::vector<CUserCase> cases = {
        {"one shard", {{0, 0}, {600, 0}}, 1, 600},
        {"a shard bridges another's gap", {{0, 0}, {1500, 1}, {3000, 0}}, 1, 3000},
        {"apart", {{0, 0}, {5000, 1}}, 2, 0},
        {"interleaved, then a second visit", {{0, 0}, {100, 1}, {200, 0}, {300, 1}, {10000, 2}, {10060, 2}}, 2, 360},
        {"time-out not passed", {{0, 0}, {1859, 1}}, 1, 1859},
        {"time-out passed", {{0, 0}, {1860, 1}}, 2, 0},
        {"three shards chained", {{0, 2}, {1800, 1}, {3600, 0}, {5400, 3}}, 1, 5400},
    };
    for (const CUserCase& c : cases) {
        SCOPED_TRACE(c.name);
        CShards shards;
        for (const CUserHit& hit : c.hits) {
            // The shard's own entry, as its counting leaves it.
            CUserStatData& user = shards.days[static_cast<size_t>(hit.shard)]->users["ann"];
            const int64_t time = kBase + hit.at;
            user.counters[SORTFIELD_HITS] += 1;
            if ((time - user.lastAccess) / 60 > kSession)
                user.counters[SORTFIELD_VISITS] += 1;
            else
                user.stayLength += time - user.lastAccess;
            user.lastAccess = time;
            shards.notes[static_cast<size_t>(hit.shard)].mfn_v_NoteUserHit("ann", time, kSession);
        }
        const std::unique_ptr<CDayStatData> day = shards.mfn_p_Merge(-1, 5000);
        ASSERT_EQ(day->users.GetCount(), 1u);
        const CUserStatData& user = day->users["ann"];
        EXPECT_EQ(user.counters[SORTFIELD_HITS], static_cast<int64_t>(c.hits.size()));
        EXPECT_EQ(user.counters[SORTFIELD_VISITS], c.visits);
        EXPECT_EQ(user.stayLength, c.stay);
        EXPECT_EQ(user.lastAccess, kBase + c.hits.back().at);
    }
}

// A hit of a tracked file: record number, shard, file, query ("" none).
struct CTrackedHit {
    int64_t record;
    int32_t shard;
    const char* file;
    const char* query;
};

struct CTrackedCase {
    const char* name;
    int32_t fileLimit;
    uint32_t queryLimit;
    std::map<std::string, int64_t> files;    // file -> hits kept
    std::map<std::string, int64_t> queries;  // "file?query" -> hits kept
};

TEST(VisitorShardsTest, TrackedFilesAndQueriesKeptByFirstHitAcrossShards) {
    // Record order: /a first (shard 0), /b (shard 1), /c last (shard 0),
    // though shard 0 sees /c before it sees /b, and shard 1 /b before /a.
    const std::vector<CTrackedHit> hits = {
        {1, 0, "/a", "q=1"}, {2, 1, "/b", ""},    {3, 1, "/a", "q=2"}, {4, 0, "/c", ""},
        {5, 0, "/b", ""},    {6, 0, "/a", "q=3"}, {7, 1, "/a", "q=3"}, {8, 1, "/a", "q=1"},
    };
    const std::vector<CTrackedCase> cases = {
        {"no limits", -1, 5000, {{"/a", 5}, {"/b", 2}, {"/c", 1}}, {{"/a?q=1", 2}, {"/a?q=2", 1}, {"/a?q=3", 2}}},
        {"two files", 2, 5000, {{"/a", 5}, {"/b", 2}}, {{"/a?q=1", 2}, {"/a?q=2", 1}, {"/a?q=3", 2}}},
        {"one file, two queries", 1, 2, {{"/a", 5}}, {{"/a?q=1", 2}, {"/a?q=2", 1}}},
        {"no file", 0, 5000, {}, {}},
    };
    for (const CTrackedCase& c : cases) {
        SCOPED_TRACE(c.name);
        CShards shards;
        for (const CTrackedHit& hit : hits) {
            CDayStatData& day = *shards.days[static_cast<size_t>(hit.shard)];
            CShardDayNotes& notes = shards.notes[static_cast<size_t>(hit.shard)];
            CTrackedFilesStatData& file = day.trackedFiles[hit.file];
            file.counters[SORTFIELD_HITS] += 1;
            notes.mfn_v_NoteTrackedFile(hit.file, hit.record);
            if (*hit.query) {
                file.queries[hit.query].counters[SORTFIELD_HITS] += 1;
                notes.mfn_v_NoteTrackedQuery(hit.file, hit.query, hit.record);
            }
        }
        std::unique_ptr<CDayStatData> day = shards.mfn_p_Merge(c.fileLimit, c.queryLimit);
        std::map<std::string, int64_t> files, queries;
        day->trackedFiles.mfn_v_ForEachAssocAnyOrder([&](auto* node) {
            const std::string file(node->key.mfn_s_View());
            files[file] = node->value.mfn_i64_Hits();
            node->value.queries.mfn_v_ForEachAssocAnyOrder([&](auto* query) {
                queries[file + "?" + std::string(query->key.mfn_s_View())] = query->value.mfn_i64_Hits();
            });
        });
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(queries, c.queries);
    }
}

TEST(VisitorShardsTest, ServerAttacksOrderedByFirstTimeTiesInShardOrder) {
    CShards shards;
    auto attack = [&](int32_t shard, const char* host, int64_t first) {
        CServerAttackItem item;
        item.hostText = host;
        item.firstTime = item.lastTime = kBase + first;
        shards.days[static_cast<size_t>(shard)]->serverAttacks.push_back(item);
    };
    attack(0, "10.0.0.1", 10);
    attack(0, "10.0.0.1", 40);
    attack(1, "10.0.0.2", 5);
    attack(1, "10.0.0.2", 10);
    attack(3, "10.0.0.4", 10);
    const std::unique_ptr<CDayStatData> day = shards.mfn_p_Merge(-1, 5000);
    std::vector<std::string> order;
    for (const CServerAttackItem& item : day->serverAttacks)
        order.push_back(item.hostText + "@" + std::to_string(item.firstTime - kBase));
    EXPECT_EQ(order,
              (std::vector<std::string>{"10.0.0.2@5", "10.0.0.1@10", "10.0.0.2@10", "10.0.0.4@10", "10.0.0.1@40"}));
}

TEST(VisitorShardsTest, ShardOfAKeyIsFixedAndKeysSpreadOverAllShards) {
    // Fixed for every run and build: the order of stored entries follows
    // the shards.
    const std::vector<std::pair<std::string, int32_t>> fixed = {
        {"10.0.0.1", 1}, {"192.0.2.7", 1}, {"", 0}, {"2001:db8::1", 2}, {"visitor-cookie-42", 3}};
    for (const auto& [key, shard] : fixed) EXPECT_EQ(fn_i_VisitorShard(key), shard) << key;
    std::vector<int32_t> counts(kVisitorShards);
    for (int i = 0; i < 4000; ++i) {
        const int32_t shard = fn_i_VisitorShard("192.168." + std::to_string(i / 256) + "." + std::to_string(i % 256));
        ASSERT_GE(shard, 0);
        ASSERT_LT(shard, kVisitorShards);
        ++counts[static_cast<size_t>(shard)];
    }
    for (int32_t count : counts) {
        EXPECT_GT(count, 4000 / kVisitorShards * 8 / 10);
        EXPECT_LT(count, 4000 / kVisitorShards * 12 / 10);
    }
}

}  // namespace
