// Copyright (c) Kurmo Rivex developers.
#include "analysis/VisitorShards.h"

#include <algorithm>
#include <utility>

#include "foundation/KFixedStringMap.h"
#include "statdb/PeriodStatData.h"

namespace {

// A hit more than sessionMinutes after last starts a new visit (the users'
// rule of the counting).
bool fn_b_StartsVisit(int64_t time, int64_t last, int32_t sessionMinutes) {
    // The division drops the odd seconds, so the gap must reach a further whole minute. With a
    // time-out of 30, hits 1859 seconds apart give 30 and stay in one visit, while 1860 seconds
    // give 31 and start a new one.
    return (time - last) / 60 > sessionMinutes;
}

// The keys of entries ordered by their first record, beyond the first keep:
// what the merge removes.
template <class Map>
kvector<std::string_view> fn_x_LaterThan(const Map& firsts, size_t keep) {
    if (firsts.size() <= keep) return {};
    // Record number first, key second: two entries with the same record are ordered by key text,
    // so the outcome does not depend on the hash map's iteration order. The views point at the
    // keys of firsts, so that map must keep its entries while the result is in use.
    kvector<std::pair<int64_t, std::string_view>> order;
    order.reserve(firsts.size());
    for (const auto& [key, first] : firsts) order.emplace_back(first, key);
    std::sort(order.begin(), order.end());
    kvector<std::string_view> later;
    for (size_t i = keep; i < order.size(); ++i) later.push_back(order[i].second);
    return later;
}

}  // namespace

int32_t fn_i_VisitorShard(std::string_view visitorKey) {
    // Mixed, so that the shard does not follow the map buckets' hash.
    const uint32_t mixed = fn_dw_HashKey(visitorKey) * 2654435761u;
    // Scales the 32-bit value to 0..kVisitorShards-1 by its high bits: with 4 shards, a mixed
    // value of 0x80000000 times 4, shifted right by 32, is shard 2. The product needs 64 bits.
    return static_cast<int32_t>((static_cast<uint64_t>(mixed) * kVisitorShards) >> 32);
}

void CShardDayNotes::mfn_v_NoteTrackedFile(std::string_view key, int64_t record) {
    auto found = m_mapFiles.find(key);
    if (found == m_mapFiles.end()) found = m_mapFiles.emplace(std::string(key), CFileNote{record, {}}).first;
    found->second.first = std::min(found->second.first, record);
}

// A query may be noted before its file: the file's note is then created with this record as its
// first. In a note that exists already, the file's own first record is left alone;
// mfn_v_NoteTrackedFile lowers it.
void CShardDayNotes::mfn_v_NoteTrackedQuery(std::string_view key, std::string_view query, int64_t record) {
    auto file = m_mapFiles.find(key);
    if (file == m_mapFiles.end()) file = m_mapFiles.emplace(std::string(key), CFileNote{record, {}}).first;
    CTextMap<int64_t>& queries = file->second.queries;
    const auto found = queries.find(query);
    if (found == queries.end())
        queries.emplace(std::string(query), record);
    else
        found->second = std::min(found->second, record);
}

void CShardDayNotes::mfn_v_NoteUserHit(std::string_view user, int64_t time, int32_t sessionMinutes) {
    auto found = m_mapUsers.find(user);
    if (found == m_mapUsers.end()) found = m_mapUsers.emplace(std::string(user), kvector<CRun>()).first;
    kvector<CRun>& runs = found->second;
    // With a time-out of 30 minutes, hits at 0, 600 and 4000 seconds give the runs {0, 600} and
    // {4000, 4000}, as 3400 seconds make 56 whole minutes.
    if (runs.empty() || fn_b_StartsVisit(time, runs.back().last, sessionMinutes))
        runs.push_back({time, time});
    else
        runs.back().last = time;
}

void CShardDayNotes::mfn_v_Clear() {
    m_mapFiles.clear();
    m_mapUsers.clear();
}

void fn_v_MergeShardDays(const kvector<CDayStatData*>& shards, const kvector<const CShardDayNotes*>& notes,
                         CDayStatData& day, int32_t trackLimit, uint32_t queryLimit, int32_t sessionMinutes) {
    // The sum comes first and holds too much: each file and query that a shard kept. The steps
    // below cut it down by the notes and overwrite the users' visits and stay.
    for (const CDayStatData* shard : shards) day += *shard;

    // Each file's and query's first record across the shards.
    CShardDayNotes::CTextMap<int64_t> fileFirsts;
    // The keys are views of the strings in fileFirsts (at->first). Its nodes stay in place when it
    // grows, and nothing is erased from it, so the views hold to the end of the merge.
    std::unordered_map<std::string_view, CShardDayNotes::CTextMap<int64_t>> queryFirsts;
    CShardDayNotes::CTextMap<kvector<CShardDayNotes::CRun>> userRuns;
    for (const CShardDayNotes* note : notes) {
        for (const auto& [key, file] : note->mfn_x_Files()) {
            const auto [at, added] = fileFirsts.emplace(key, file.first);
            if (!added) at->second = std::min(at->second, file.first);
            CShardDayNotes::CTextMap<int64_t>& queries = queryFirsts[at->first];
            for (const auto& [query, first] : file.queries) {
                const auto [q, fresh] = queries.emplace(query, first);
                if (!fresh) q->second = std::min(q->second, first);
            }
        }
        for (const auto& [user, runs] : note->mfn_x_Users()) {
            kvector<CShardDayNotes::CRun>& all = userRuns[user];
            all.insert(all.end(), runs.begin(), runs.end());
        }
    }

    // A negative limit becomes the number of files, for which fn_x_LaterThan returns nothing to
    // remove.
    const size_t fileLimit = trackLimit < 0 ? fileFirsts.size() : static_cast<size_t>(trackLimit);
    for (std::string_view key : fn_x_LaterThan(fileFirsts, fileLimit)) {
        day.trackedFiles.RemoveKey(key);
        // A removed file needs no trimming of its queries, so the next loop does not look it up.
        queryFirsts.erase(key);
    }
    for (const auto& [key, queries] : queryFirsts) {
        uint32_t hash = 0;
        CTrackedFilesStatMap::CAssoc* file = day.trackedFiles.GetAssocAt(key, hash);
        if (!file) continue;
        for (std::string_view query : fn_x_LaterThan(queries, queryLimit)) file->value.queries.RemoveKey(query);
    }

    for (auto& [user, runs] : userRuns) {
        // Runs were appended shard by shard; joining needs them by start time, since each run is
        // compared only with the visit built so far.
        std::sort(runs.begin(), runs.end(), [](const CShardDayNotes::CRun& a, const CShardDayNotes::CRun& b) {
            return a.first != b.first ? a.first < b.first : a.last < b.last;
        });
        int64_t visits = 0, stay = 0;
        CShardDayNotes::CRun joined;
        for (const CShardDayNotes::CRun& run : runs) {
            // With a time-out of 30 minutes, the runs {0, 600}, {1200, 1500} and {5000, 5000} give
            // two visits: the second run starts 10 minutes after the first ends and joins it, the
            // third starts 58 minutes after 1500. The stay is 1500 + 0 seconds.
            if (visits == 0 || fn_b_StartsVisit(run.first, joined.last, sessionMinutes)) {
                if (visits > 0) stay += joined.last - joined.first;
                joined = run;
                ++visits;
            } else {
                // A run can lie inside the joined one: {600, 900} after {0, 3000} must not pull
                // the end back to 900.
                joined.last = std::max(joined.last, run.last);
            }
        }
        // The loop adds a visit's length only when the next visit starts, so the last one is added
        // here.
        if (visits > 0) stay += joined.last - joined.first;
        CUserStatData& entry = day.users[user];
        // Assigned, not added: a visit whose hits are spread over two shards would count twice in
        // a sum.
        entry.counters[SORTFIELD_VISITS] = visits;
        entry.stayLength = stay;
    }
}
