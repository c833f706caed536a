// Copyright (c) Kurmo Rivex developers.
//
// Counting split into a fixed number of shards keyed by visitor: the shard
// of a visitor key, what a shard notes beside its day tables, and the merge
// of the shards' day tables into the day in shard order.
//
// Every table entry keyed by visitor (client hosts, pending visitors, open
// and carried visits) lives in one shard only; the other tables are the sums
// of the shards' tables (CDayStatData::operator+=), except three things one
// counting of the day decides in record order, which the merge decides
// again from the notes:
// - the tracked files kept (those hit first, up to the limit) and each
//   file's query strings kept (those sent first, up to the query limit): a
//   shard keeps every file and query it sees and notes the number of the
//   record that hit it first; the merge keeps the earliest across shards;
// - a user's visits and stay, as a user's hits come from several visitors:
//   a shard notes the runs of each user's hits (hits no more than the visit
//   time-out apart), the merge joins the runs of all shards by time;
// - the order of server attacks: merged by first time, ties in shard order.
// The merged day then holds what one counting of the day's records holds,
// whatever the shard count (a user's hits taken in time order), when each
// shard's counting follows the times of all the day's records (the change
// of day, the day's first record), not only of its own.
//
// Thread-safety: none; a shard's notes belong to the thread counting it,
// the merge to the thread that owns the day.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/KContainers.h"

class CDayStatData;

// Shards of a day, whatever the number of threads that count them.
constexpr int32_t kVisitorShards = 4;

// The shard of a visitor key: the same in every run and build.
int32_t fn_i_VisitorShard(std::string_view visitorKey);

class CShardDayNotes {
public:
    // One run of a user's hits: first and latest hit time.
    struct CRun {
        int64_t first = 0;
        int64_t last = 0;
    };

    // A hit of tracked file key (its key in the day's tracked files) from
    // record number record (numbered in record order across the shards).
    void mfn_v_NoteTrackedFile(std::string_view key, int64_t record);
    // A hit of tracked file key with the query string query.
    void mfn_v_NoteTrackedQuery(std::string_view key, std::string_view query, int64_t record);
    // A hit of user at time (engine seconds), sessionMinutes the visit
    // time-out. A hit more than the time-out after the latest one starts a
    // run, as it starts a user's visit.
    void mfn_v_NoteUserHit(std::string_view user, int64_t time, int32_t sessionMinutes);
    // Forgets everything (the shard's day was merged).
    void mfn_v_Clear();

    // Text keys looked up without a copy.
    struct CTextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    template <class V>
    using CTextMap = std::unordered_map<std::string, V, CTextHash, std::equal_to<>>;

    // File key -> first record, and its queries' first records.
    struct CFileNote {
        int64_t first = 0;
        CTextMap<int64_t> queries;
    };
    const CTextMap<CFileNote>& mfn_x_Files() const { return m_mapFiles; }
    const CTextMap<kvector<CRun>>& mfn_x_Users() const { return m_mapUsers; }

private:
    CTextMap<CFileNote> m_mapFiles;
    CTextMap<kvector<CRun>> m_mapUsers;
};

// Adds the shards' days to day in shard order, then keeps the tracked files
// hit first (trackLimit of them; a negative limit keeps every file) and of
// each file the queryLimit queries sent first, and sets the visits and stay
// of each noted user from the runs of all shards joined by time
// (sessionMinutes the visit time-out). notes[i] belongs to shards[i].
// REQUIRES: day is emptied (it holds no tracked file or user); the shards
// are neither day nor each other.
void fn_v_MergeShardDays(const kvector<CDayStatData*>& shards, const kvector<const CShardDayNotes*>& notes,
                         CDayStatData& day, int32_t trackLimit, uint32_t queryLimit, int32_t sessionMinutes);
