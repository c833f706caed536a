// Copyright (c) Kurmo Rivex developers.
#include "statdb/OpenVisits.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "foundation/CheckedFile.h"
#include "foundation/EventLog.h"
#include "foundation/KArchive.h"
#include "foundation/KException.h"
#include "statdb/ExDayStatData.h"
#include "statdb/StatArchive.h"

namespace {

// The counted-set keys below this are server-attack indexes, from it on
// advertisement indexes (analysis/RecordCounterSteps.cpp), then record addresses.
constexpr uint64_t kAdvertisementKeys = 0x100000000ULL;

template <class T>
uint64_t fn_u64_Address(const T& record) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&record));
}

// Walks a string map in iteration order: fn(key, record).
template <class Map, class F>
void fn_v_Walk(Map& map, F fn) {
    map.mfn_v_ForEachAssoc([&fn](typename Map::CAssoc* node) { fn(node->key.mfn_s_View(), node->value); });
}
// The same for the records that pass wanted, still in iteration order; a
// map none of whose records passes is read once in address order only.
template <class Map, class P, class F>
void fn_v_WalkWanted(Map& map, P wanted, F fn) {
    bool any = false;
    map.mfn_v_ForEachAssocAnyOrder([&](typename Map::CAssoc* node) { any = any || wanted(node->value); });
    if (!any) return;
    fn_v_Walk(map, [&](std::string_view key, auto& record) {
        if (wanted(record)) fn(key, record);
    });
}
// The same in no particular order (address order when it can): for walks
// whose result does not depend on it.
template <class Map, class F>
void fn_v_WalkAnyOrder(Map& map, F fn) {
    map.mfn_v_ForEachAssocAnyOrder([&fn](typename Map::CAssoc* node) { fn(node->key.mfn_s_View(), node->value); });
}

// An entry an open visit names: its address, where it lives and its keys
// (views of the day's map keys, valid while the day is).
struct CCountPlace {
    uint64_t address = 0;
    int32_t kind = 0;
    std::string_view a, b, c;
};
// Sorted by address. Vectors, not hash tables: a day of a million URLs has
// open visits that name tens of thousands of entries, a node and an
// allocation each in a hash table.
using CCountIndex = std::vector<CCountPlace>;
using CWantedAddresses = std::vector<uint64_t>;  // sorted, unique

const CCountPlace* fn_p_FindPlace(const CCountIndex& index, uint64_t address) {
    const auto at = std::lower_bound(index.begin(), index.end(), address,
                                     [](const CCountPlace& place, uint64_t key) { return place.address < key; });
    return at != index.end() && at->address == address ? &*at : nullptr;
}

// Indexes the entries of day a visit can count once whose addresses are in
// wanted (a day may hold a million URLs, the open visits name a few).
void fn_v_IndexCountable(CExDayStatData& day, const CWantedAddresses& wanted, CCountIndex& index) {
    // A bit per hash of an address, in cache: most entries are not wanted
    // and pass with one test instead of a search of the wanted addresses.
    constexpr int kFilterBits = 20;
    const auto slot = [](uint64_t address) { return (address * 0x9E3779B97F4A7C15ULL) >> (64 - kFilterBits); };
    std::vector<uint64_t> filter(size_t{1} << (kFilterBits - 6));
    for (uint64_t address : wanted) filter[slot(address) >> 6] |= uint64_t{1} << (slot(address) & 63);
    index.reserve(wanted.size());
    const auto add = [&](uint64_t address, int32_t kind, std::string_view a, std::string_view b = {},
                         std::string_view c = {}) {
        if (!(filter[slot(address) >> 6] >> (slot(address) & 63) & 1) ||
            !std::binary_search(wanted.begin(), wanted.end(), address))
            return;
        index.push_back({address, kind, a, b, c});
    };
    fn_v_WalkAnyOrder(day.urls, [&](std::string_view k, auto& v) { add(fn_u64_Address(v), COpenVisitCount::eURL, k); });
    fn_v_WalkAnyOrder(day.directories, [&](std::string_view k, auto& v) { add(fn_u64_Address(v), COpenVisitCount::eDirectory, k); });
    fn_v_WalkAnyOrder(day.fileReferrers,
              [&](std::string_view k, auto& v) { add(fn_u64_Address(v), COpenVisitCount::eFileReferrer, k); });
    fn_v_WalkAnyOrder(day.trackedFiles, [&](std::string_view file, CTrackedFilesStatData& tracked) {
        add(fn_u64_Address(tracked), COpenVisitCount::eTrackedFile, file);
        fn_v_WalkAnyOrder(tracked.referrers,
                  [&](std::string_view k, auto& v) { add(fn_u64_Address(v), COpenVisitCount::eTrackedReferrer, file, k); });
        fn_v_WalkAnyOrder(tracked.visitReferrers, [&](std::string_view k, auto& v) {
            add(fn_u64_Address(v), COpenVisitCount::eTrackedVisitReferrer, file, k);
        });
        fn_v_WalkAnyOrder(tracked.parameters, [&](std::string_view name, CSplittedParameterStatData& parameter) {
            add(fn_u64_Address(parameter), COpenVisitCount::eParameter, file, name);
            fn_v_WalkAnyOrder(parameter.values, [&](std::string_view k, auto& v) {
                add(fn_u64_Address(v), COpenVisitCount::eParameterValue, file, name, k);
            });
        });
    });
    // Each record has one address: no two places share one.
    std::sort(index.begin(), index.end(),
              [](const CCountPlace& x, const CCountPlace& y) { return x.address < y.address; });
}

// The entry count names in day (created when missing); null for an
// advertisement.
CWebBaseStatData* fn_p_CountedEntry(CExDayStatData& day, const COpenVisitCount& count) {
    switch (count.kind) {
        case COpenVisitCount::eURL: return &day.urls[std::string_view(count.a)];
        case COpenVisitCount::eDirectory: return &day.directories[std::string_view(count.a)];
        case COpenVisitCount::eFileReferrer: return &day.fileReferrers[std::string_view(count.a)];
        case COpenVisitCount::eTrackedFile: return &day.trackedFiles[std::string_view(count.a)];
        case COpenVisitCount::eTrackedReferrer:
            return &day.trackedFiles[std::string_view(count.a)].referrers[std::string_view(count.b)];
        case COpenVisitCount::eTrackedVisitReferrer:
            return &day.trackedFiles[std::string_view(count.a)].visitReferrers[std::string_view(count.b)];
        case COpenVisitCount::eParameter:
            return &day.trackedFiles[std::string_view(count.a)].parameters[std::string_view(count.b)];
        case COpenVisitCount::eParameterValue:
            return &day.trackedFiles[std::string_view(count.a)]
                        .parameters[std::string_view(count.b)]
                        .values[std::string_view(count.c)];
        default: return nullptr;
    }
}

// Takes back what closing the visit added to day (CDayStatData::
// mfn_v_CountVisitEnd and mfn_v_CountVisitStay on the same state). The
// 32-bit counts wrap below 0 and come right when the day is added to its
// file, which holds the close.
void fn_v_TakeBackVisitEnd(CExDayStatData& day, CClientHostStatData& host, uint8_t stored) {
    // What the file did not keep is not taken back.
    CReferrerURLStatData* const referrer = (stored & kCloseOnReferrer) ? host.visitReferrer : nullptr;
    // A phrase the file did not keep still counted in the phrases' sums.
    CReferrerStatData dropped;
    CReferrerStatData* const phrase =
        !host.visitPhrase ? nullptr : (stored & kCloseOnPhrase) ? host.visitPhrase : &dropped;
    if (host.currentPage) {
        if (stored & kCloseOnPage) --host.currentPage->exits;
        if (host.pathNode && (stored & kCloseOnPath)) --host.pathNode->hits;
        // The file's path visits counted this close with the tree's other
        // items: taken back from them when its own item was not kept.
        if (host.pathNode && !(stored & kCloseOnPath)) --day.totals.counters[DAYSTAT_PATHVISITS];
        if (host.pathNode && host.pathNode->depth > 1) {
            if (referrer) --referrer->multiPageVisits;
            if (phrase) --phrase->multiPageVisits;
            --host.multiVisits;
        } else {
            if (stored & kCloseOnPage) --host.currentPage->bounces;
            if (referrer) --referrer->singlePageVisits;
            if (phrase) --phrase->singlePageVisits;
            --day.totals.counters[DAYSTAT_SINGLEPAGEVISITS];
            --host.singleVisits;
        }
    }
    const int64_t stay = host.lastAccess - host.visitStart;
    if (stay > 0) {
        host.stayLength -= stay;
        day.totals.counters[DAYSTAT_VISITDURATION] -= stay;
        if (referrer) referrer->stayLength -= stay;
        if (phrase) phrase->stayLength -= stay;
        --day.visitLengths[static_cast<uint32_t>(stay / 60)];
        const int hour = CKTime(host.visitStart).GetHour();
        if (hour >= 0 && static_cast<size_t>(hour) < day.hourly.size())
            day.hourly[static_cast<size_t>(hour)].counters[DAYSTAT_VISITDURATION] -= stay;
    }
    if (phrase == &dropped) {
        int64_t* sums = day.totals.counters + DAYSTAT_SEARCHPHRASES;
        sums[4] += static_cast<int32_t>(dropped.singlePageVisits);
        sums[5] += static_cast<int32_t>(dropped.multiPageVisits);
        sums[6] += dropped.stayLength;
    }
}

}  // namespace

void fn_v_TakeOpenVisits(CExDayStatData& day, int32_t dayIdx, int64_t endTime, int64_t keepFor,
                         COpenVisitState& state)
{
    state.dayIdx = dayIdx;
    state.endTime = endTime;
    state.visits.clear();
    state.users.clear();
    const auto kept = [&](CClientHostStatMap::CAssoc* node) {
        const CClientHostStatData& host = node->value;
        if (!node->key.data || node->key.length == 0) return false;
        if (host.mfn_i64_Hits() < 1 && !host.mfn_b_IsVisitOpen()) return false;
        return endTime - host.lastAccess < keepFor;
    };
    // The entries the kept visits name: their pages and what they counted.
    CWantedAddresses wanted;
    size_t keptCount = 0;
    day.clientHosts.mfn_v_ForEachAssoc([&](CClientHostStatMap::CAssoc* node) {
        if (!kept(node)) return;
        ++keptCount;
        CClientHostStatData& host = node->value;
        if (host.currentPage) wanted.push_back(fn_u64_Address(*host.currentPage));
        host.countedSet.mfn_v_ForEach([&](uint64_t key, int64_t) {
            if (key >= kAdvertisementKeys && key - kAdvertisementKeys >= day.advertisings.size()) wanted.push_back(key);
        });
    });
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // A visit is copied, not moved, when the vector grows.
    state.visits.reserve(keptCount);
    CCountIndex index;
    bool indexed = false;
    std::unordered_map<const CReferrerStatData*, std::pair<int32_t, std::string_view>> phrases;
    bool phrasesIndexed = false;
    day.clientHosts.mfn_v_ForEachAssoc([&](CClientHostStatMap::CAssoc* node) {
        if (!kept(node)) return;
        CClientHostStatData& host = node->value;
        COpenVisit visit;
        visit.key = node->key.mfn_s_View();
        visit.host = host;
        visit.host.mfn_v_ResetBase();
        // Written with its pages: those a visit carried over a change of
        // day keeps (a later one may go on without a page of its own).
        visit.host.saveFlag = kSaveFlagVisitOpen;
        if (host.pathNode) {
            kvector<CFixedStrMapKeyString> path;
            host.pathNode->mfn_v_GetPath(path);
            visit.pathPages.reserve(path.size());
            for (const CFixedStrMapKeyString& page : path)
                visit.pathPages.emplace_back(page.mfn_b_HasText() ? page.mfn_s_View() : std::string_view());
        }
        visit.lastPageTime = host.lastPageTime;
        visit.visitDepth = host.visitDepth;
        visit.pageEntry = host.currentPage;
        visit.pathEntry = host.pathNode;
        visit.phraseEntry = host.visitPhrase;
        visit.referrerEntry = host.visitReferrer;
        // A visit carried over a change of day links its referrer without
        // its site until a hit of the day names it again.
        if (host.visitReferrer && host.visitReferrer->siteRecord) visit.stored |= kReferrerClassified;
        if (host.currentPage) {
            if (!indexed) fn_v_IndexCountable(day, wanted, index);
            indexed = true;
            const CCountPlace* found = fn_p_FindPlace(index, fn_u64_Address(*host.currentPage));
            if (found && found->kind == COpenVisitCount::eURL) {
                visit.hasPage = true;
                visit.currentPage = found->a;
            }
        }
        if (host.visitPhrase) {
            if (!phrasesIndexed) {
                for (size_t engine = 0; engine < day.searchEngines.size(); ++engine)
                    fn_v_Walk(day.searchEngines[engine].phrases, [&](std::string_view text, CReferrerStatData& record) {
                        phrases[&record] = {static_cast<int32_t>(engine), text};
                    });
                phrasesIndexed = true;
            }
            const auto found = phrases.find(host.visitPhrase);
            if (found != phrases.end()) {
                visit.phraseEngine = found->second.first;
                visit.phrase = found->second.second;
            }
        }
        visit.counted.reserve(host.countedSet.GetCount());
        host.countedSet.mfn_v_ForEach([&](uint64_t key, int64_t value) {
            // A server attack starts a record of its own in the next run.
            if (key < kAdvertisementKeys) return;
            if (key - kAdvertisementKeys < day.advertisings.size()) {
                COpenVisitCount count;
                count.kind = COpenVisitCount::eAdvertisement;
                count.value = static_cast<int64_t>(key);
                visit.counted.push_back(std::move(count));
                return;
            }
            if (!indexed) fn_v_IndexCountable(day, wanted, index);
            indexed = true;
            const CCountPlace* found = fn_p_FindPlace(index, key);
            if (!found) return;
            COpenVisitCount& count = visit.counted.emplace_back();
            count.kind = found->kind;
            count.a = found->a;
            count.b = found->b;
            count.c = found->c;
            count.value = value;
        });
        // In a fixed order: the set's own follows the entries' addresses.
        std::sort(visit.counted.begin(), visit.counted.end(), [](const COpenVisitCount& x, const COpenVisitCount& y) {
            return std::tie(x.kind, x.a, x.b, x.c, x.value) < std::tie(y.kind, y.a, y.b, y.c, y.value);
        });
        state.visits.push_back(std::move(visit));
    });
    fn_v_Walk(day.users, [&](std::string_view key, CUserStatData& user) {
        if (user.mfn_i64_Hits() > 0 && endTime - user.lastAccess < keepFor) state.users.emplace_back(key, user.lastAccess);
    });
}

void fn_v_NoteStoredVisitEnds(COpenVisitState& state)
{
    for (COpenVisit& visit : state.visits) {
        // Written, or without hits and so kept aside.
        const auto held = [](const CWebBaseStatData* entry) {
            return entry && (entry->mfn_i64_Hits() == 0 || entry->mfn_b_IsSaveFlagged());
        };
        if (held(visit.pageEntry)) visit.stored |= kCloseOnPage;
        if (visit.pathEntry && (visit.pathEntry->saveFlag & 1)) visit.stored |= kCloseOnPath;
        // The phrases the file shows are the day's phrase table, made from
        // every engine's phrases with or without hits: a close on a phrase
        // is written with it or kept aside.
        if (visit.phraseEntry) visit.stored |= kCloseOnPhrase;
        // A referrer's close is written with it or, without hits in the
        // file as well, kept aside; its site has it, or the site takes it
        // once the URL is classified (CDayStatData::unsitedReferrers).
        if (visit.referrerEntry) visit.stored |= kCloseOnReferrer;
        visit.referrerEntry = nullptr;
        visit.pageEntry = nullptr;
        visit.pathEntry = nullptr;
        visit.phraseEntry = nullptr;
    }
}

void fn_v_TakeVisitFiguresAside(const CExDayStatData& day, COpenVisitState& state)
{
    state.aside.clear();
    const auto add = [&state](int32_t kind, int32_t engine, std::string_view key, int64_t a, int64_t b, int64_t c) {
        if (a == 0 && b == 0 && c == 0) return;
        COpenVisitAside aside;
        aside.kind = kind;
        aside.engine = engine;
        aside.key = key;
        aside.a = a;
        aside.b = b;
        aside.c = c;
        state.aside.push_back(std::move(aside));
    };
    const auto noHits = [](const auto& record) { return record.mfn_i64_Hits() == 0; };
    fn_v_WalkWanted(const_cast<CWebFileStatMap&>(day.urls), noHits, [&](std::string_view key, const CWebFileStatData& url) {
        add(COpenVisitAside::ePage, 0, key, url.exits, url.bounces, url.pageStay);
    });
    fn_v_WalkWanted(const_cast<CReferrerURLStatMap&>(day.referringURLs), noHits,
                    [&](std::string_view key, const CReferrerURLStatData& url) {
                        add(COpenVisitAside::eReferrer, 0, key, static_cast<int32_t>(url.singlePageVisits),
                            static_cast<int32_t>(url.multiPageVisits), url.stayLength);
                    });
    for (size_t engine = 0; engine < day.searchEngines.size(); ++engine)
        fn_v_WalkWanted(const_cast<CReferrerStatMap&>(day.searchEngines[engine].phrases), noHits,
                        [&](std::string_view key, const CReferrerStatData& phrase) {
                            add(COpenVisitAside::ePhrase, static_cast<int32_t>(engine), key,
                                static_cast<int32_t>(phrase.singlePageVisits),
                                static_cast<int32_t>(phrase.multiPageVisits), phrase.stayLength);
                        });
}

void fn_v_KeepAsideOnlyUnwritten(const CExDayStatData& day, COpenVisitState& state)
{
    // Entries with hits keep the figures; one without hits only when the
    // file stores it (fn_b_IsStoredInMap); phrases are stored in the day's
    // phrase table.
    const auto unwritten = [&day](const COpenVisitAside& aside) {
        const std::string_view key(aside.key);
        const auto notStored = [key](const auto* node) {
            return !node || (node->value.mfn_i64_Hits() == 0 && !fn_b_IsStoredInMap(key, node->value));
        };
        switch (aside.kind) {
            case COpenVisitAside::ePage: return notStored(day.urls.mfn_p_Peek(key));
            case COpenVisitAside::eReferrer: return notStored(day.referringURLs.mfn_p_Peek(key));
            case COpenVisitAside::ePhrase:
                if (aside.engine < 0 || static_cast<size_t>(aside.engine) >= day.searchEngines.size()) return true;
                if (const auto* node = day.searchEngines[static_cast<size_t>(aside.engine)].phrases.mfn_p_Peek(key))
                    if (node->value.mfn_i64_Hits() != 0) return false;
                return notStored(day.phrases.mfn_p_Peek(key));
            default: return true;
        }
    };
    std::vector<COpenVisitAside> kept;
    for (COpenVisitAside& aside : state.aside)
        if (unwritten(aside)) kept.push_back(std::move(aside));
    state.aside.swap(kept);
    state.unsited.clear();
    fn_v_Walk(const_cast<CReferrerStatMap&>(day.unsitedReferrers), [&state](std::string_view key, const CReferrerStatData& figures) {
        state.unsited.emplace_back(key, figures);
    });
    // By key: the same figures give the same file.
    std::sort(state.unsited.begin(), state.unsited.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
}

// Gives the figures aside back to their entries (see COpenVisitAside).
void fn_v_GiveBackAside(CExDayStatData& day, const COpenVisitState& state)
{
    for (const COpenVisitAside& aside : state.aside) {
        switch (aside.kind) {
            case COpenVisitAside::ePage: {
                CWebFileStatData& url = day.urls[std::string_view(aside.key)];
                url.exits += static_cast<uint32_t>(aside.a);
                url.bounces += static_cast<uint32_t>(aside.b);
                url.pageStay += aside.c;
                break;
            }
            case COpenVisitAside::eReferrer: {
                CReferrerURLStatData& url = day.referringURLs[std::string_view(aside.key)];
                url.singlePageVisits += static_cast<uint32_t>(aside.a);
                url.multiPageVisits += static_cast<uint32_t>(aside.b);
                url.stayLength += aside.c;
                break;
            }
            case COpenVisitAside::ePhrase: {
                if (aside.engine < 0 || static_cast<size_t>(aside.engine) >= day.searchEngines.size()) break;
                CReferrerStatData& phrase = day.searchEngines[static_cast<size_t>(aside.engine)].phrases[std::string_view(aside.key)];
                phrase.singlePageVisits += static_cast<uint32_t>(aside.a);
                phrase.multiPageVisits += static_cast<uint32_t>(aside.b);
                phrase.stayLength += aside.c;
                // The phrases' sums of the file counted them already.
                int64_t* sums = day.totals.counters + DAYSTAT_SEARCHPHRASES;
                sums[4] -= aside.a;
                sums[5] -= aside.b;
                sums[6] -= aside.c;
                break;
            }
            default: break;
        }
    }
}

void fn_v_ContinueOpenVisits(CExDayStatData& day, const COpenVisitState& state, int32_t maxDepth,
                             const COpenVisitPhraseNote& note)
{
    for (const COpenVisit& visit : state.visits) {
        const bool classified = (visit.stored & kReferrerClassified) != 0;
        CClientHostStatMap::CAssoc* node = day.clientHosts.mfn_p_FindOrInsertAssoc(std::string_view(visit.key));
        CClientHostStatData& host = node->value;
        host = visit.host;
        host.mfn_v_ResetBase();
        host.stayLength = 0;
        host.singleVisits = 0;
        host.multiVisits = 0;
        // Open, and carried on as a visitor with hits would be.
        host.saveFlag = kSaveFlagVisitOpen | kSaveFlagContinued;
        host.lastPageTime = visit.lastPageTime;
        // Linked through its path; then its pages as they stood.
        kvector<CFixedStrMapKeyString> pages;
        pages.swap(host.visitPages);
        host.visitPages.resize(visit.pathPages.size());
        for (size_t i = 0; i < visit.pathPages.size(); ++i) host.visitPages[i].mfn_v_Assign(std::string_view(visit.pathPages[i]));
        day.mfn_v_LinkCarriedVisitor(host, maxDepth);
        host.visitPages.swap(pages);
        host.visitDepth = visit.visitDepth;
        host.currentPage = nullptr;
        if (visit.hasPage) {
            CWebFileStatData& page = day.urls[std::string_view(visit.currentPage)];
            page.fileType = 0;
            host.currentPage = &page;
        }
        if (visit.phraseEngine >= 0 && static_cast<size_t>(visit.phraseEngine) < day.searchEngines.size()) {
            CReferrerStatMap& phrases = day.searchEngines[static_cast<size_t>(visit.phraseEngine)].phrases;
            CReferrerStatMap::CAssoc* phrase = phrases.mfn_p_FindOrInsertAssoc(std::string_view(visit.phrase));
            host.visitPhrase = &phrase->value;
            if (note) note(node, &phrase->value, visit.phraseEngine, phrase->key.mfn_s_View(), classified);
        } else if (note) {
            note(node, nullptr, -1, {}, classified);
        }
        for (const COpenVisitCount& count : visit.counted) {
            if (count.kind == COpenVisitCount::eAdvertisement) {
                host.countedSet[static_cast<uint64_t>(count.value)] = 1;
                continue;
            }
            if (CWebBaseStatData* entry = fn_p_CountedEntry(day, count))
                host.countedSet[fn_u64_Address(*entry)] = count.value;
        }
        fn_v_TakeBackVisitEnd(day, host, visit.stored);
    }
    for (const auto& [key, lastAccess] : state.users) day.users[std::string_view(key)].lastAccess = lastAccess;
    fn_v_GiveBackAside(day, state);
    for (const auto& [key, figures] : state.unsited) day.unsitedReferrers[std::string_view(key)] += figures;
}

void fn_v_SaveOpenVisitsFile(const std::string& path, const COpenVisitState& state)
{
    CCheckedFileWriter writer(path);
    {
        CKArchive ar(&writer.mfn_x_File(), CKArchive::eStore);
        ar << kOpenVisitsFileVersion << state.dayIdx;
        ar.mfn_v_WriteInt64(state.endTime);
        ar << static_cast<int32_t>(state.visits.size());
        for (const COpenVisit& visit : state.visits) {
            ar.WriteString(visit.key);
            ar << visit.host;
            ar << static_cast<int32_t>(visit.pathPages.size());
            for (const std::string& page : visit.pathPages) ar.WriteString(page);
            ar.mfn_v_WriteInt64(visit.lastPageTime);
            ar << visit.visitDepth << visit.hasPage;
            if (visit.hasPage) ar.WriteString(visit.currentPage);
            ar << visit.phraseEngine;
            if (visit.phraseEngine >= 0) ar.WriteString(visit.phrase);
            ar.Write(&visit.stored, 1);
            ar << static_cast<int32_t>(visit.counted.size());
            for (const COpenVisitCount& count : visit.counted) {
                ar << count.kind;
                ar.WriteString(count.a);
                ar.WriteString(count.b);
                ar.WriteString(count.c);
                ar.mfn_v_WriteInt64(count.value);
            }
        }
        ar << static_cast<int32_t>(state.users.size());
        for (const auto& [key, lastAccess] : state.users) {
            ar.WriteString(key);
            ar.mfn_v_WriteInt64(lastAccess);
        }
        ar << static_cast<int32_t>(state.aside.size());
        for (const COpenVisitAside& aside : state.aside) {
            ar << aside.kind << aside.engine;
            ar.WriteString(aside.key);
            ar.mfn_v_WriteInt64(aside.a);
            ar.mfn_v_WriteInt64(aside.b);
            ar.mfn_v_WriteInt64(aside.c);
        }
        ar << state.ledger.dayIdx << static_cast<int32_t>(state.ledger.hosts.size());
        // By key: the same ledger gives the same file.
        std::vector<const std::pair<const std::string, uint8_t>*> ledger;
        ledger.reserve(state.ledger.hosts.size());
        for (const auto& entry : state.ledger.hosts) ledger.push_back(&entry);
        std::sort(ledger.begin(), ledger.end(), [](const auto* x, const auto* y) { return x->first < y->first; });
        for (const auto* entry : ledger) {
            ar.WriteString(entry->first);
            ar.Write(&entry->second, 1);
        }
        ar << static_cast<int32_t>(state.unsited.size());
        for (const auto& [key, figures] : state.unsited) {
            ar.WriteString(key);
            for (const int64_t counter : figures.counters) ar.mfn_v_WriteInt64(counter);
            ar << figures.singlePageVisits << figures.multiPageVisits;
            ar.mfn_v_WriteInt64(figures.stayLength);
        }
    }
    writer.mfn_v_Commit(false);
}

bool fn_b_LoadOpenVisitsFile(const std::string& path, COpenVisitState& state)
{
    state = COpenVisitState();
    if (path.empty()) return false;
    const bool found = fn_b_ReadCheckedFile(path, [&state](CKArchive& ar) {
        uint32_t version = 0;
        ar >> version;
        if (version != kOpenVisitsFileVersion && version != 0x10000)
            KTHROW_SERIOUS(fn_s_Format("unknown version 0x%x", version));
        ar >> state.dayIdx;
        ar.mfn_v_ReadInt64(state.endTime);
        int32_t count = 0;
        ar >> count;
        fn_v_CheckStoredCount(ar, count, 16, "open visit");
        state.visits.resize(static_cast<size_t>(count));
        for (COpenVisit& visit : state.visits) {
            ar.ReadString(visit.key);
            ar >> visit.host;
            int32_t pages = 0;
            ar >> pages;
            fn_v_CheckStoredCount(ar, pages, 4, "visit page");
            visit.pathPages.resize(static_cast<size_t>(pages));
            for (std::string& page : visit.pathPages) ar.ReadString(page);
            ar.mfn_v_ReadInt64(visit.lastPageTime);
            ar >> visit.visitDepth >> visit.hasPage;
            if (visit.hasPage) ar.ReadString(visit.currentPage);
            ar >> visit.phraseEngine;
            if (visit.phraseEngine >= 0) ar.ReadString(visit.phrase);
            ar.Read(&visit.stored, 1);
            int32_t counted = 0;
            ar >> counted;
            fn_v_CheckStoredCount(ar, counted, 24, "counted entry");
            visit.counted.resize(static_cast<size_t>(counted));
            for (COpenVisitCount& entry : visit.counted) {
                ar >> entry.kind;
                ar.ReadString(entry.a);
                ar.ReadString(entry.b);
                ar.ReadString(entry.c);
                ar.mfn_v_ReadInt64(entry.value);
            }
        }
        ar >> count;
        fn_v_CheckStoredCount(ar, count, 12, "open user");
        state.users.resize(static_cast<size_t>(count));
        for (auto& [key, lastAccess] : state.users) {
            ar.ReadString(key);
            ar.mfn_v_ReadInt64(lastAccess);
        }
        ar >> count;
        fn_v_CheckStoredCount(ar, count, 36, "visit figure aside");
        state.aside.resize(static_cast<size_t>(count));
        for (COpenVisitAside& aside : state.aside) {
            ar >> aside.kind >> aside.engine;
            ar.ReadString(aside.key);
            ar.mfn_v_ReadInt64(aside.a);
            ar.mfn_v_ReadInt64(aside.b);
            ar.mfn_v_ReadInt64(aside.c);
        }
        ar >> state.ledger.dayIdx >> count;
        fn_v_CheckStoredCount(ar, count, 5, "visit depth");
        std::string key;
        for (int32_t i = 0; i < count; ++i) {
            ar.ReadString(key);
            uint8_t bucket = 0;
            ar.Read(&bucket, 1);
            if (bucket >= kVisitDepthBuckets) KTHROW_SERIOUS(fn_s_Format("visit depth bucket %d", bucket));
            state.ledger.hosts[key] = bucket;
        }
        if (version < 0x10001) return;
        ar >> count;
        fn_v_CheckStoredCount(ar, count, 52, "referrer without a site");
        state.unsited.resize(static_cast<size_t>(count));
        for (auto& [unsitedKey, figures] : state.unsited) {
            ar.ReadString(unsitedKey);
            for (int64_t& counter : figures.counters) ar.mfn_v_ReadInt64(counter);
            ar >> figures.singlePageVisits >> figures.multiPageVisits;
            ar.mfn_v_ReadInt64(figures.stayLength);
        }
    });
    return found;
}
