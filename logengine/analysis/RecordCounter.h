// Copyright (c) Kurmo Rivex developers.
//
// CRecordCounter: counts records into the tables of the day it is given
// (the per-record steps of an analysis: advertisements, visitor key and
// bucket, the hit filter, errors, URLs, agents, visitors, hours, referrers,
// users, visits, servers), with the scratch, lookup caches and visit
// phrases those steps keep. CLogFileAnalyzer (LogFileAnalyzer.h) decides
// which day a record goes to, opens, parks and closes the days and tells
// the counter; the counter keeps no day of its own.
//
// The per-record path parses in place (it may cut or lower-case texts of
// the record, which belongs to its reader or to the record stream's batch)
// and allocates nothing from the general heap except new statistics entries
// in the string arena. User agents and server names, a few texts that make
// most hits, are looked up through small caches of the day's entries
// (LookupCache.h).
//
// The steps are in RecordCounter.cpp (the flow, the visitor bucket and the
// simpler dimensions) and RecordCounterSteps.cpp (URLs, tracked files,
// visitors, queries, referrers and visits).
//
// Thread-safety: none; one thread counts through a counter at a time, and
// the string arena is the calling thread's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analysis/FilterData.h"
#include "analysis/LookupCache.h"
#include "analysis/PatternListMatch.h"
#include "analysis/SearchPhrase.h"
#include "foundation/KContainers.h"
#include "statdb/ExDayStatData.h"
#include "statdb/URLSplitter.h"

class CKField;
class CProfileData;
class CProjectData;
class CStatDataManager;
class CWebLogOption;
struct CCarriedDayState;
struct COpenVisitState;

class CRecordCounter {
public:
    // Size of the scratch text: the URL key in its lower half (longer keys are
    // cut), lower-cased site and path texts in its upper half.
    static constexpr int32_t kScratchSize = 262144;

    CRecordCounter();
    ~CRecordCounter();
    CRecordCounter(const CRecordCounter&) = delete;
    CRecordCounter& operator=(const CRecordCounter&) = delete;

    // Set-up for a run: the project, profile and options (which outlive the
    // run) and the statistics manager whose parked days carry visits over.
    // No day afterwards. REQUIRES: the keyword table's agent tree is built.
    void mfn_v_Start(CProjectData& project, CProfileData& profile, CWebLogOption& option,
                     const CStatDataManager& manager);

    // The day counted into, dayIdx its day (null: none). The lookup caches
    // start a new generation.
    void mfn_v_SetDay(CExDayStatData* day, int32_t dayIdx) {
        m_pCurDay = day;
        m_iCurDayIdx = dayIdx;
        mfn_v_NewMapGeneration();
    }
    // As mfn_v_SetDay, for a change between days open at once: the visit
    // phrases noted on the day left are kept with it and those of day are
    // taken back.
    void mfn_v_ActivateDay(CExDayStatData* day, int32_t dayIdx);
    // Invalidates the lookup caches: the day's maps are replaced or may lose
    // entries.
    void mfn_v_NewMapGeneration() { ++m_u64MapGeneration; }

    // Counts record at time (engine seconds) into the day; severalOpenDays:
    // other days are open beside it (a visitor new to the day may then go on
    // with a visit of the parked day before).
    // REQUIRES: a day is set and initialised; record is in the run's time
    // window. Throws what the steps throw (counts made before stay).
    void mfn_v_Count(CKField* record, int64_t time, bool severalOpenDays);

    // The visits the last run left open go on in the day (opened again as
    // the current day), their phrases noted and their referrers classified
    // again. maxDepth: "maxpathdepth".
    void mfn_v_ContinueOpenVisits(const COpenVisitState& open, int32_t maxDepth);

    // The visitor filter's pending visits of the day: those whose visit
    // ended (all when final) go into the day when they pass the filter.
    void mfn_v_ApplyVisitorFilter(bool final);

    // ---- Visit phrases across a change of day. "live.dat" stores a visit's
    // referrer but not its phrase: the phrases of the open day's visitors are
    // stashed by visitor key and given back to the visitors the next day took
    // over. Only the visitors noted as they took a phrase are read.
    void mfn_v_StashVisitPhrases();
    // The stash of the visitors noted on day dayIdx (the current day's, or
    // those kept with a parked day), which stay noted.
    void mfn_v_StashPhrasesOfDay(int32_t dayIdx);
    // Gives the stashed phrases to the day's visitors just carried over and
    // empties the stash.
    void mfn_v_RelinkCarriedVisitors();
    void mfn_v_ClearCarriedPhrases() { m_mapCarriedPhrases.clear(); }
    // The stash as a checkpoint keeps it, and back from one.
    void mfn_v_GetCarriedPhrases(CCarriedDayState& carried) const;
    void mfn_v_SetCarriedPhrases(const CCarriedDayState& carried);
    // Forgets the visitors noted on the day (not those kept with parked days).
    void mfn_v_ForgetDayPhraseVisitors() { m_vPhraseVisitors.clear(); }

private:
    // One advertising request: path, query, view flag (1 view, 0 click).
    struct CAdMatchEntry {
        std::string path;
        std::string query;
        uint8_t view = 0;
        int32_t index = 0;
    };
    class CFilterBucket;
    // A visit phrase set on a visitor of the current day. Nodes and map
    // texts stay put until the day is released, which the stash precedes.
    struct CPhraseVisitor {
        CClientHostStatMap::CAssoc* node;
        const CReferrerStatData* phrase;
        int32_t engine;
        std::string_view text;
    };

    void mfn_v_StashPhrasesOf(const kvector<CPhraseVisitor>& noted);
    // Notes that the current day's visitor node took phrase (of engine, its
    // text the phrase map's key) as its visit phrase.
    void mfn_v_NotePhraseVisitor(CClientHostStatMap::CAssoc* node, CReferrerStatData* phrase, int32_t engine,
                                 std::string_view text) {
        m_vPhraseVisitors.push_back({node, phrase, engine, text});
    }
    // A visitor new to the current day whose visit was still open in the
    // day before when the current day's first record came: the visit goes
    // on here, as a sorted log would carry it over.
    void mfn_v_CarryParkedVisitor(CClientHostStatMap::CAssoc* node);
    void mfn_v_ResetRecordTmpData();
    // map[text] through cache when map belongs to the current day.
    template <size_t N>
    CWebBaseStatData& mfn_x_CachedEntry(CLookupCache<CWebBaseStatData, N>& cache, CDayStatData* bucket,
                                        kfixed_stringmap<CWebBaseStatData>& map, const char* text) {
        return bucket == m_pCurDay ? cache.mfn_x_Get(map, text, m_u64MapGeneration) : map[text];
    }
    void mfn_v_UpdateDayTimes();
    const char* mfn_p_GetVisitorKey(CKField* record);
    CDayStatData* mfn_p_GetVisitorBucket(const char* key);
    bool mfn_b_PassesVisitorFilter(CDayStatData& pending);
    void mfn_v_MatchAdvertising(const CKField* record, int32_t& index, uint8_t& view);
    void mfn_v_ProcessErrors(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessWin32Error(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessTimeSlots(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessUser(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessServers(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessAgent(CKField* record, CDayStatData* bucket);

    // ---- URL, visitor, referrer and visit-level steps (RecordCounterSteps.cpp)
    void mfn_v_ProcessFile(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessTrackedFiles(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessVisitor(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessQuery(CKField* record);
    // The referring-URL entry of referrer, its site classified once (own
    // site, other site or search engine) with the phrase it carries.
    void mfn_v_ClassifyReferrer(const char* referrer, CDayStatData* bucket);
    void mfn_v_ProcessReferrer(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessVisits(CKField* record, CDayStatData* bucket);
    // The first server attack with a pattern in path lower-cased, -1 when none.
    int32_t mfn_i_GetServerAttackIndex(const char* path);
    // The record's query string as its URL key takes it: null without one
    // or with "ignoreparameter".
    const char* mfn_psz_KeyQuery(const CKField* record) const;
    // The URL key of the record in the scratch text (path, "?" query unless
    // "ignoreparameter"); cut at the scratch size. Its length.
    int32_t mfn_i_BuildURLKey(const CKField* record);
    // The URL entry of the key in the scratch text, classified on its first
    // sight in the bucket; follows a default-page alias (cutting the path
    // and the key). Null without a URL path.
    CWebFileStatData* mfn_p_GetURLRecord(CKField* record, CDayStatData* bucket);
    // Queues the title of the project's home page + path when the profile
    // asks for titles and a picker is installed.
    void mfn_v_RequestTitle(std::string_view path, std::string_view query = {});
    // True (once per visit) when key was not yet counted in the visit.
    bool mfn_b_FirstInVisit(uint64_t key);
    // Builds the record's URL key unless it is built already.
    void mfn_v_BuildURLKeyOnce(CKField* record) {
        if (m_bURLKeyBuilt) return;
        m_iURLKeyLength = mfn_i_BuildURLKey(record);
        m_bURLKeyBuilt = true;
    }
    // The URL key built in the scratch text (mfn_i_BuildURLKey).
    std::string_view mfn_s_URLKey() const {
        return std::string_view(m_pScratch.get(), static_cast<size_t>(m_iURLKeyLength));
    }
    // Computes the URL key and the hashes of the URL key, visitor key and
    // referrer, and prefetches their entries of bucket's maps.
    void mfn_v_PrefetchEntries(CKField* record, CDayStatData* bucket);

    // clang-format off
    CProjectData* m_pProject = nullptr;                    // for the run, not owned
    CProfileData* m_pProfile = nullptr;
    CWebLogOption* m_pOption = nullptr;                    // the data root's options
    const CStatDataManager* m_pManager = nullptr;
    CExDayStatData* m_pCurDay = nullptr;                   // the day counted into, not owned
    CDayStatData* m_pBucket = nullptr;                     // where the record is counted
    int32_t m_iCurDayIdx = 0;
    int64_t m_i64RecordTime = 0;
    kvector<CAdMatchEntry> m_vAdMatch;                     // sorted by path, then query
    // Visitor key -> (search-engine index, phrase), see mfn_v_StashVisitPhrases.
    std::unordered_map<std::string, std::pair<int32_t, std::string>> m_mapCarriedPhrases;
    kvector<CPhraseVisitor> m_vPhraseVisitors;             // emptied by the stash
    std::unordered_map<int32_t, kvector<CPhraseVisitor>> m_mapParkedPhraseVisitors;
    std::string m_sHomePage;                               // title requests: home page URL
    bool m_bRequestTitles = false;                         // "getpagetitle" and a picker installed
    std::unique_ptr<CAgentRecognizer> m_pAgents;
    std::unique_ptr<CFilterEvaluator> m_pFilter;
    std::unique_ptr<CFilterBucket> m_pFilterBucket;
    CPatternListMatch m_xAttackMatch;                      // the server attacks' patterns
    // Generation of the current day's maps for the lookup caches; a new one
    // at every day switch, flush and run (see mfn_v_NewMapGeneration).
    uint64_t m_u64MapGeneration = 1;
    CLookupCache<CWebBaseStatData, 64> m_xAgentCache;      // the day's userAgents
    // The day's servers, sites, ipPorts, hosts and computers (few texts each).
    CLookupCache<CWebBaseStatData, 8> m_axServerCaches[5];

    // A key text of the record with its map key hash, so that a text
    // looked up in several maps is hashed once. The text must not change
    // in place while it is held.
    struct CHashedText {
        std::string_view text;
        uint32_t hash = 0;
        std::string_view mfn_s_Of(std::string_view key) {
            if (key.data() != text.data() || key.size() != text.size()) {
                text = key;
                hash = fn_dw_HashKey(key);
            }
            return text;
        }
        // A NUL-ended text: measured only when it is not the one held.
        std::string_view mfn_s_Of(const char* key) {
            if (key == text.data() && key != nullptr) return text;
            return mfn_s_Of(std::string_view(key));
        }
        // map's entry of key, hashed first (a call that passed mfn_s_Of (key)
        // and hash as two arguments could read the hash before it is taken).
        template <class Map, class Key>
        auto& mfn_x_FindOrInsertIn(Map& map, Key key) {
            const std::string_view held = mfn_s_Of(key);
            return map.mfn_x_FindOrInsertHashed(held, hash);
        }
    };

    // Per-record scratch, cleared by mfn_v_ResetRecordTmpData.
    CKField* m_pRecord = nullptr;
    bool m_bSeveralOpenDays = false;
    uint8_t m_bError = 0;
    uint8_t m_bNewVisit = 0;
    int32_t m_iPageFlag = 0;
    int32_t m_iAdIndex = -1;
    uint8_t m_bAdView = 0;
    const char* m_pszVisitorKey = nullptr;
    int32_t m_iURLKeyLength = 0;
    bool m_bURLKeyBuilt = false;
    CWebFileStatData* m_pURLRecord = nullptr;
    CClientHostStatData* m_pVisitorRecord = nullptr;
    CClientHostStatMap::CAssoc* m_pVisitorNode = nullptr;  // m_pVisitorRecord's node
    CWebBaseStatData* m_pAgentRecord = nullptr;
    CTrackedFilesStatData* m_pTrackedFile = nullptr;
    CWebBaseStatData* m_pTrackedQuery = nullptr;
    CWebBaseStatData* m_pTrackedReferrer = nullptr;
    CFileReferrerStataData* m_pFileReferrer = nullptr;
    CWebBaseStatData* m_pFileReferrerEntry = nullptr;
    CReferrerURLStatData* m_pReferrerURL = nullptr;
    CReferrerSiteStatData* m_pReferrerSite = nullptr;
    CReferrerStatData* m_pPhraseRecord = nullptr;
    std::string_view m_xPhraseText;  // m_pPhraseRecord's text
    CHashedText m_xURLKey;           // in the scratch text
    CHashedText m_xVisitorKey;
    CHashedText m_xReferrer;

    std::unique_ptr<char[]> m_pScratch;                    // kScratchSize bytes; last byte 0
    std::unique_ptr<CSEPhraseBuffer> m_pPhrase;            // reused phrase buffer
    CFileItemData m_xFileItem;
    // clang-format on
};
