// Copyright (c) Kurmo Rivex developers.
//
// The visits still open when an analysis ends, carried into the next run
// of the same database ("visits.dat"), so that a log read in several runs
// gives the visits of one run over the whole log.
//
// A run that ends closes every visit (its day file shows them as a report
// of the log up to there would). Before it does, the visits that a later
// record could still continue are taken as they stand: the visitor's
// state, the entries its visit already counted once, the pages of its path,
// its referrer and phrase. The next run opens that day again with those
// visitors and takes back what the close added (exits, bounces, single and
// multi-page visits, the stay, the visit length, the path's end): the visit
// goes on as if the log had never ended, and a change of day closes it or
// carries it into the next day through "live.dat" as one run would.
//
// The day's visit depths count every visitor once, at the depth of its
// latest visit. CVisitDepthLedger remembers the bucket each visitor of the
// last day was counted in, so that a visitor seen again by the next run
// moves to its new bucket instead of counting twice.
//
// Thread-safety: none (the day's maps live in the global string arena).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "statdb/ClientHostStatData.h"
#include "statdb/StatMaps.h"
#include "statdb/WebVisitPathItem.h"

class CExDayStatData;
class CReferrerStatData;

// clang-format off
constexpr const char* kOpenVisitsFileName    = "visits.dat";
constexpr uint32_t    kOpenVisitsFileVersion = 0x10001;  // 0x10000 read as well
// clang-format on

// Visitor key -> visit-depth bucket it is counted in, for one day.
struct CVisitDepthLedger {
    int32_t dayIdx = 0;  // 0: none
    std::unordered_map<std::string, uint8_t> hosts;
};

// An entry an open visit counted once, named by where it lives.
struct COpenVisitCount {
    // clang-format off
    enum EKind : int32_t {
        eURL = 1,              // urls[a]
        eDirectory,            // directories[a]
        eFileReferrer,         // fileReferrers[a]
        eTrackedFile,          // trackedFiles[a]
        eTrackedReferrer,      // trackedFiles[a].referrers[b]
        eTrackedVisitReferrer, // trackedFiles[a].visitReferrers[b]
        eParameter,            // trackedFiles[a].parameters[b]
        eParameterValue,       // trackedFiles[a].parameters[b].values[c]
        eAdvertisement,        // the counted-set key itself (value)
    };
    // clang-format on
    int32_t kind = 0;
    std::string a, b, c;
    int64_t value = 0;
};

// One visit open at the end of a run.
struct COpenVisit {
    std::string key;                 // the visitor key
    CClientHostStatData host;        // stored form: times, its pages as they stood, referrer text
    std::vector<std::string> pathPages;  // the path to its pathNode
    int64_t lastPageTime = 0;
    int32_t visitDepth = 0;
    bool hasPage = false;            // currentPage set
    std::string currentPage;         // its URL key
    int32_t phraseEngine = -1;       // visitPhrase: search-engine index, -1 none
    std::string phrase;
    std::vector<COpenVisitCount> counted;
    // What of the close reached the day's file (kClose... bits): the end
    // is taken back only from there.
    uint8_t stored = 0;
    // While the day of the close is held (not stored): its page and path
    // item, for fn_v_NoteStoredVisitEnds.
    const CWebFileStatData* pageEntry = nullptr;
    const CWebVisitPathItem* pathEntry = nullptr;
    const CReferrerStatData* phraseEntry = nullptr;
    const CReferrerURLStatData* referrerEntry = nullptr;
};
// clang-format off
constexpr uint8_t kCloseOnPage     = 1;  // exits and bounce of the page (written with it)
constexpr uint8_t kCloseOnPath     = 2;  // the path item's visit (written with it)
constexpr uint8_t kCloseOnReferrer = 4;  // the referrer's visit and stay
constexpr uint8_t kReferrerClassified = 8;  // not a close: the referrer's site was known
constexpr uint8_t kCloseOnPhrase   = 16; // the phrase's visit and stay (written with it)
// clang-format on

// Visit figures of the day that its file could not hold: counted on an
// entry without a hit there (the end of a visit carried over midnight on a
// page, referrer or phrase no hit of this run's part of the day named). A
// later run of the same day gives them back to the entry, which its hits
// then write, as one run over the whole day would have.
struct COpenVisitAside {
    // clang-format off
    enum EKind : int32_t {
        ePage = 1,      // urls[key]: exits, bounces, pageStay
        eReferrer,      // referringURLs[key]: single, multi, stay
        ePhrase,        // searchEngines[engine].phrases[key]: single, multi, stay
    };
    // clang-format on
    int32_t kind = 0;
    int32_t engine = 0;
    std::string key;
    int64_t a = 0, b = 0, c = 0;
};

// What "visits.dat" holds.
struct COpenVisitState {
    int32_t dayIdx = 0;       // the day the visits were open in; 0 none
    int64_t endTime = 0;      // the last record time of that day
    std::vector<COpenVisit> visits;
    // Users whose visit may go on: key -> last access.
    std::vector<std::pair<std::string, int64_t>> users;
    std::vector<COpenVisitAside> aside;
    CVisitDepthLedger ledger;
    // Referring URL -> what the day's file holds of it that reached no site
    // (CDayStatData::unsitedReferrers); from version 0x10001.
    std::vector<std::pair<std::string, CReferrerStatData>> unsited;
};

// Takes the visits of day (the day dayIdx, its last record at endTime) that
// a record after endTime could continue: visitors with a key, hits (or a
// visit carried into the day) and a last access less than keepFor seconds
// before endTime; and the users of the same window.
// REQUIRES: before the visits are closed; day without a visitor filter.
void fn_v_TakeOpenVisits(CExDayStatData& day, int32_t dayIdx, int64_t endTime, int64_t keepFor,
                         COpenVisitState& state);

// After the day of the close was saved (merged with its file, limited and
// written, the object still held): notes which of the visits' pages, path
// items, referrers and phrases hold the close, in the file or aside
// (fn_v_TakeVisitFiguresAside: an entry without hits).
void fn_v_NoteStoredVisitEnds(COpenVisitState& state);
// Before the save: the figures day (this run's part of it) holds on
// entries without hits (COpenVisitAside) into state.aside; after the save
// (the day merged with its file), fn_v_KeepAsideOnlyUnwritten keeps those
// whose entry still has no hit, which the file therefore does not hold,
// and takes the day's referrer figures that reached no site.
void fn_v_TakeVisitFiguresAside(const CExDayStatData& day, COpenVisitState& state);
void fn_v_KeepAsideOnlyUnwritten(const CExDayStatData& day, COpenVisitState& state);

// Called for every continued visit: its node, its phrase record (null
// without one) with the engine index and the phrase as the map holds it,
// and whether its referrer's site was known (classified) when it was taken.
using COpenVisitPhraseNote =
    std::function<void(CClientHostStatMap::CAssoc*, CReferrerStatData*, int32_t, std::string_view, bool)>;

// Puts the visits of state into day (the day state.dayIdx, opened empty):
// each visitor with zero counters, its visit open as it stood, linked to
// day's entries (created without hits), and what closing it added to the
// day taken back. Users get their last access. maxDepth: "maxpathdepth".
void fn_v_ContinueOpenVisits(CExDayStatData& day, const COpenVisitState& state, int32_t maxDepth,
                             const COpenVisitPhraseNote& note);

// "visits.dat": uint32 0x10000, int32 day, int64 end time, int32 count and
// the visits (key, client-host form with its pages, int32 count and the
// path's pages, int64 last page time,
// int32 depth, byte and current page, int32 engine and phrase, int32 count
// and the counted entries: int32 kind, three strings, int64 value), int32
// count and the users (key, int64 last access), int32 count and the
// figures aside (int32 kind, int32 engine, key, three int64), int32 ledger
// day, int32 count and the ledger (key, byte bucket); from 0x10001 int32
// count and the referrer figures without a site (key, four int64
// counters, uint32 single and multi-page visits, int64 stay). Written through a checked writer
// (throws CKFatalException naming path); the reader returns false when the
// file does not exist and throws like the other statistics files.
void fn_v_SaveOpenVisitsFile(const std::string& path, const COpenVisitState& state);
bool fn_b_LoadOpenVisitsFile(const std::string& path, COpenVisitState& state);
