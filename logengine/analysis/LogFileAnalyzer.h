// Copyright (c) Kurmo Rivex developers.
//
// CLogFileAnalyzer: analyses the logs of one profile of one project into the
// profile's statistics database. The driver (LogFileAnalyzer.cpp) pulls the
// records of every log source in time order from the log file manager and
// counts each one into the statistics of its day (per-record flow, day
// switch, visitor buckets, errors, hours, users, servers, advertisements);
// the URL, visitor, referrer and visit-level steps are in
// LogFileAnalyzerCount.cpp, the per-record flow in LogFileAnalyzerRecord.cpp.
// Visits still open at a memory flush go on after it (through "live.dat"),
// so a flush changes no visit, bounce or referrer count; those still open
// when a run ends go on in the next run (through "visits.dat",
// statdb/OpenVisits.h). The statistics live in the CStatDataManager the
// analyzer owns; the caller sees them through the database files.
//
// The per-record path parses in place (it may cut or lower-case texts of
// the record, which belongs to its reader or to the record stream's batch)
// and allocates nothing from the general heap except new statistics entries
// in the string arena. User agents and server names, a few texts that make
// most hits, are looked up through small caches of the current day's
// entries (LookupCache.h).
//
// Thread-safety: none. One analysis per process at a time (the string
// arena is global and unlocked); the counting runs on the caller's thread,
// the logs may be read ahead on a thread of the record stream
// (RecordStream.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analysis/FilterData.h"
#include "analysis/LogFileReader.h"
#include "analysis/LookupCache.h"
#include "analysis/SearchPhrase.h"
#include "foundation/KContainers.h"
#include "statdb/ExDayStatData.h"
#include "statdb/StatDataManager.h"
#include "statdb/URLSplitter.h"

class CKField;
class CLogFileManager;
class CPerformanceCounter;
class CRecordStream;
class CProfileData;
class CProgressCallbackData;
class CProjectData;
class CWebLogOption;

class CLogFileAnalyzer {
public:
    // Size of the scratch text: the URL key in its lower half (longer keys are
    // cut), lower-cased site and path texts in its upper half.
    static constexpr int32_t kScratchSize = 262144;

    CLogFileAnalyzer();
    virtual ~CLogFileAnalyzer();
    CLogFileAnalyzer(const CLogFileAnalyzer&) = delete;
    CLogFileAnalyzer& operator=(const CLogFileAnalyzer&) = delete;

    // Not owned; handed to the log file manager. May stay null.
    void mfn_v_SetPerformanceCounter(CPerformanceCounter* counter) { m_pPerformanceCounter = counter; }

    // How long the run waits for another run of the same profile to let its
    // database go (0, the default: it is refused at once).
    void mfn_v_SetLockWait(int32_t seconds) { m_iLockWaitSeconds = seconds; }

    // Analyses the profile's logs (project and profile must outlive the
    // call) and commits what it counted with the logs' read positions, as
    // one transaction (statdb/StatTransaction.h). 0 when the run reached
    // its end or was cancelled through progress (a cancelled run commits
    // what it counted up to the start of the day it was reading, with the
    // positions of that moment, so that the next run goes on as this one
    // would have; nothing without a change of day); -1 when the log file
    // manager failed to start
    // (nothing changed, also with database mode 1, which otherwise starts
    // from an empty database). CKFatalException passes (a file that cannot
    // be written, the database held by another run, a damaged "main.dat"):
    // nothing of the run is committed.
    int mfn_i_Analyze(CProjectData& project, CProfileData& profile, CProgressCallbackData& progress);

    // Before its records, a run counts again each day whose file was moved
    // aside as damaged when where the day began in the logs is known
    // ("starts.dat") and those logs still hold it (found by their first
    // bytes, as the read states find them): a second analyzer reads them
    // from the day's start up to where this database's reading stands,
    // counts only that day's records into a scratch database, and the day
    // file it writes replaces the day's (CStatDataManager::mfn_v_ReplaceDay),
    // committed with the rest of the run. Each day counted again, or not
    // and why, is said in the event log and on standard error. Not with
    // database mode 1 (the run counts everything anew).
    void mfn_v_RecountDamagedDays(CProgressCallbackData& progress);

    // Counts one record into its day. True when handled (counted, or passed
    // over by the time window or the hit filter); false when an exception
    // was caught and logged (counts made before it stay).
    // REQUIRES: inside mfn_i_Analyze (set-up done).
    bool mfn_b_ProcessRecord(CKField* record);

    // The statistics of the run (valid until the analyzer is destroyed).
    CStatDataManager& mfn_x_GetStatDataManager() { return m_xStatManager; }
    // Records handed to mfn_b_ProcessRecord in the last run; after a
    // cancel, those of them the database kept.
    int64_t mfn_i64_GetTotalRecords() const { return m_i64TotalRecords; }
    // Memory flushes made in the last run.
    int32_t mfn_i_GetFlushCount() const { return m_iFlushCount; }
    // Input errors of the last run that reached its end: damaged compressed
    // logs, and logs with lines of which none could be counted (see
    // CLogFileManager::mfn_i_ReportInput). The run counted what it could.
    int32_t mfn_i_GetInputErrorCount() const { return m_iInputErrorCount; }

private:
    // One advertising request: path, query, view flag (1 view, 0 click).
    struct CAdMatchEntry {
        std::string path;
        std::string query;
        uint8_t view = 0;
        int32_t index = 0;
    };
    class CFilterBucket;
    struct CPhraseVisitor;
    // What an analyzer that counts one day again is given and gives back.
    struct CRecount {
        int32_t dayIdx = 0;
        kvector<CLogFileReadState> states;  // where to begin and stop in each log
        std::string folder;                 // the scratch database
        int64_t minTime = 0, maxTime = 0;   // the profile's time window of the run
        bool timeWindowSet = false;
        std::string refusal;                // why the logs cannot give the day
        kvector<std::string> files;         // the logs read
    };
    // Counts day dayIdx again from the logs as start says they held it;
    // true when it replaced the day, else why.
    bool mfn_b_RecountDay(int32_t dayIdx, const CDayStart& start, CProgressCallbackData& progress, std::string& why);
    // Notes where day dayIdx began: the readers' positions at the day's
    // checkpoint, from their read states there.
    void mfn_v_NoteDayStart(int32_t dayIdx, const kvector<CLogFileReadState>& states);

    // ---- Driver (LogFileAnalyzer.cpp)
    // Now as local seconds (0 when the clock cannot be read).
    static int64_t mfn_i64_Now();
    void mfn_v_RefreshLimitTime(CLogFileManager& manager, CProgressCallbackData& progress);
    void mfn_v_ShowProgress(CRecordStream& records, CProgressCallbackData& progress);
    void mfn_v_FlushMemory(CRecordStream& records, const CKField& next);
    void mfn_v_EndSteps(CLogFileManager& manager, CProgressCallbackData& progress);
    void mfn_v_InitTrackingFileTmpData();
    void mfn_v_InitAdvertisingTmpData(CProjectData* project);

    // ---- Per-record flow (LogFileAnalyzerRecord.cpp)
    void mfn_v_InitRecordTmpData();
    // Around a day switch or a memory flush: the open day's visit phrases
    // by visitor key, given back to the visitors the next day took over
    // from "live.dat" (which stores the visit referrer but not the phrase).
    // Only the visitors of m_vPhraseVisitors are read.
    void mfn_v_StashVisitPhrases();
    // The stash of the visitors noted (which stay noted).
    void mfn_v_StashPhrasesOf(const kvector<CPhraseVisitor>& noted);
    // Notes that the current day's visitor node took phrase (of engine,
    // its text the phrase map's key) as its visit phrase.
    void mfn_v_NotePhraseVisitor(CClientHostStatMap::CAssoc* node, CReferrerStatData* phrase, int32_t engine,
                                 std::string_view text) {
        m_vPhraseVisitors.push_back({node, phrase, engine, text});
    }
    void mfn_v_RelinkCarriedVisitors();
    // At the run's first record (of day dayIdx): the visits the last run
    // left open ("visits.dat") go on in their day, opened again as the
    // current day. False when there are none to continue (nothing opened).
    bool mfn_b_ContinueOpenVisits(int32_t dayIdx);
    bool mfn_b_CountRecord(CKField* record);
    void mfn_v_ResetRecordTmpData();
    // Invalidates the lookup caches: the current day's maps are replaced or
    // may lose entries.
    void mfn_v_NewMapGeneration() { ++m_u64MapGeneration; }
    // map[text] through cache when map belongs to the current day.
    template <size_t N>
    CWebBaseStatData& mfn_x_CachedEntry(CLookupCache<CWebBaseStatData, N>& cache, CDayStatData* bucket,
                                        kfixed_stringmap<CWebBaseStatData>& map, const char* text) {
        return bucket == m_pCurDay ? cache.mfn_x_Get(map, text, m_u64MapGeneration) : map[text];
    }
    // A record of another day than the current one. In a sorted log one day
    // is open: the finished day is saved as the next opens (mfn_v_SwitchDay).
    // When the records step back into one of the last kOpenDays days (lines
    // of several servers in one file), the days stay open in memory instead
    // of being saved and reloaded at every jump, up to kOpenDays of them; a
    // day is closed (saved) when it falls kOpenDays days behind the newest.
    // When a newer day opens and no record went to an older one since the
    // newest opened, the older days are closed: one open day again.
    void mfn_v_ChangeDay(int32_t dayIdx);
    void mfn_v_SwitchDay(int32_t dayIdx);
    // The statistics manager's checkpoint at the start of day dayIdx, which
    // the current record opened (see CStatDataManager::mfn_v_SetCheckpoint).
    // Taken only when one day is open, so that every earlier day is saved.
    void mfn_v_SetDayCheckpoint(int32_t dayIdx);
    // Takes the day's unique-visitor count before it is closed; nextDayIdx
    // is the day the records move to.
    void mfn_v_TakeDayUniqueVisitors(int32_t nextDayIdx);
    // Makes the open day dayIdx current (opened when it is not), keeping
    // the current one open.
    void mfn_v_ActivateDay(int32_t dayIdx);
    // Closes the open day dayIdx as the change of day into the next day
    // after it would have (its open visits carried over); the current day
    // stays current.
    void mfn_v_CloseOpenDay(int32_t dayIdx);
    // Closes the open days, oldest first: all, or all but the current one.
    void mfn_v_CloseOpenDays(bool all);
    // A visitor new to the current day whose visit was still open in the
    // day before when the current day's first record came: the visit goes
    // on here, as a sorted log would carry it over.
    void mfn_v_CarryParkedVisitor(CClientHostStatMap::CAssoc* node);
    void mfn_v_UpdateDayTimes();
    void mfn_v_AddDayUniqueIPs();
    const char* mfn_p_GetVisitorKey(CKField* record);
    CDayStatData* mfn_p_GetVisitorBucket(const char* key);
    void mfn_v_ApplyVisitorFilter(bool final);
    bool mfn_b_PassesVisitorFilter(CDayStatData& pending);
    void mfn_v_MatchAdvertising(const CKField* record, int32_t& index, uint8_t& view);
    void mfn_v_ProcessErrors(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessWin32Error(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessTimeSlots(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessUser(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessServers(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessAgent(CKField* record, CDayStatData* bucket);

    // ---- URL, visitor, referrer and visit-level steps (LogFileAnalyzerCount.cpp)
    void mfn_v_ProcessFile(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessTrackedFiles(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessVisitor(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessQuery(CKField* record);
    // The referring-URL entry of referrer, its site classified once (own
    // site, other site or search engine) with the phrase it carries.
    void mfn_v_ClassifyReferrer(const char* referrer, CDayStatData* bucket);
    void mfn_v_ProcessReferrer(CKField* record, CDayStatData* bucket);
    void mfn_v_ProcessVisits(CKField* record, CDayStatData* bucket);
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
    CStatDataManager m_xStatManager;
    CRecount* m_pRecount = nullptr;                        // set while counting a day again
    CPerformanceCounter* m_pPerformanceCounter = nullptr;  // not owned
    int32_t m_iLockWaitSeconds = 0;
    CProjectData* m_pProject = nullptr;                    // kept for the run, not owned
    CProfileData* m_pProfile = nullptr;
    CWebLogOption* m_pOption = nullptr;                    // the data root's options
    CExDayStatData* m_pCurDay = nullptr;                   // owned by m_xStatManager
    CDayStatData* m_pBucket = nullptr;                     // where the record is counted
    int32_t m_iCurDayIdx = 0;
    uint32_t m_uCachedDayNumber = 0;                       // day number of m_iCachedDayIdx
    int32_t m_iCachedDayIdx = 0;                           // 0: nothing cached
    int64_t m_i64RecordTime = 0;
    kvector<CAdMatchEntry> m_vAdMatch;                     // sorted by path, then query
    int64_t m_i64MinTime = 0;
    int64_t m_i64MaxTime = 0;
    bool m_bTimeWindowSet = false;
    int64_t m_i64TotalRecords = 0;
    int64_t m_i64RecordsSinceFlush = 0;
    int32_t m_iFlushCount = 0;
    int32_t m_iInputErrorCount = 0;
    bool m_bOpenVisitsTaken = false;                       // "visits.dat" looked at in this run
    // Visitor key -> (search-engine index, phrase), see mfn_v_StashVisitPhrases.
    std::unordered_map<std::string, std::pair<int32_t, std::string>> m_mapCarriedPhrases;
    // The run's records (for the read states of a checkpoint); null outside
    // mfn_i_Analyze.
    CRecordStream* m_pRecords = nullptr;
    // The day, the records counted before it and the readers' positions at
    // the last checkpoint.
    int32_t m_iCheckpointDay = 0;
    int64_t m_i64CheckpointRecords = 0;
    kvector<CReadCheckpoint> m_vReadCheckpoints;
    // A visit phrase set on a visitor of the current day. Nodes and map
    // texts stay put until the day is released, which the stash precedes.
    struct CPhraseVisitor {
        CClientHostStatMap::CAssoc* node;
        const CReferrerStatData* phrase;
        int32_t engine;
        std::string_view text;
    };
    kvector<CPhraseVisitor> m_vPhraseVisitors;             // emptied by the stash
    // The open days (see mfn_v_ChangeDay), the current one among them.
    static constexpr int32_t kOpenDays = 3;
    std::map<int32_t, bool> m_mapOpenDays;
    bool m_bOlderDayUsed = false;  // a record went to an older day since the newest opened
    std::unordered_map<int32_t, kvector<CPhraseVisitor>> m_mapParkedPhraseVisitors;
    std::string m_sHomePage;                               // title requests: home page URL
    bool m_bRequestTitles = false;                         // "getpagetitle" and a picker installed
    std::unique_ptr<CAgentRecognizer> m_pAgents;
    std::unique_ptr<CFilterEvaluator> m_pFilter;
    std::unique_ptr<CFilterBucket> m_pFilterBucket;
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

// A project named name with one local log source (logPath, may hold
// wildcards), format detected, data folder dataDir + name + "/", and the
// default profile ("General Profile", its database below that folder).
// For the console driver and tests. REQUIRES: dataDir ends with "/".
std::unique_ptr<CProjectData> fn_p_MakeDefaultProject(const std::string& name, const std::string& logPath,
                                                      const std::string& dataDir);
