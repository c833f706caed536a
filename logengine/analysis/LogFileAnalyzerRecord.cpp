// Copyright (c) Kurmo Rivex developers.
//
// The per-record flow of CLogFileAnalyzer: the day switch, the time window,
// visitor keys and buckets (with the visitor filter's pending visits), the
// hit filter, and the simpler dimensions (errors, hours, users, servers,
// advertisements, agents). The URL, visitor, referrer and visit-level steps
// are in LogFileAnalyzerCount.cpp, the driver in LogFileAnalyzer.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "analysis/LogFileAnalyzer.h"
#include "analysis/LogFileManager.h"
#include "analysis/RecordStream.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/KException.h"
#include "statdb/KField.h"

namespace {

constexpr uint32_t kSecondsPerDay = 86400;

bool fn_b_HasText(const char* text) { return text && *text; }

// A hit on an error entry, its URL (absent: "") and that URL's referrer.
void fn_v_CountError(CErrorStatData& error, const CKField& record) {
    error.counters[SORTFIELD_HITS] += 1;
    CFileReferrerStataData& url = error.urls[record.mfn_psz_GetText(emLFFTFileName)];
    url.counters[SORTFIELD_HITS] += 1;
    url.referrers[record.mfn_psz_GetText(emLFFTReferrer)].counters[SORTFIELD_HITS] += 1;
}

}  // namespace


// The bucket entries the hit filter asks for, remembered in the analyzer's
// per-record scratch so that the counting steps reuse them.
class CLogFileAnalyzer::CFilterBucket : public CHitFilterBucket {
public:
    explicit CFilterBucket(CLogFileAnalyzer& owner) : m_rOwner(owner) {}
    CClientHostStatData* mfn_p_GetClientHostEntry() override {
        return &m_rOwner.m_pBucket->clientHosts[m_rOwner.m_pRecord->mfn_psz_GetText(emLFFTRemoteHost)];
    }
    CWebBaseStatData* mfn_p_GetUserAgentEntry() override {
        if (!m_rOwner.m_pAgentRecord)
            m_rOwner.m_pAgentRecord =
                &m_rOwner.m_pBucket->userAgents[m_rOwner.m_pRecord->mfn_psz_GetText(emLFFTUserAgent)];
        return m_rOwner.m_pAgentRecord;
    }
    CWebFileStatData* mfn_p_GetURLEntry() override {
        if (!m_rOwner.m_pURLRecord) {
            if (!fn_b_HasText(m_rOwner.m_pRecord->mfn_psz_GetText(emLFFTFileName))) return nullptr;
            m_rOwner.mfn_v_BuildURLKeyOnce(m_rOwner.m_pRecord);
            m_rOwner.m_pURLRecord = &m_rOwner.m_pBucket->urls[m_rOwner.mfn_s_URLKey()];
        }
        return m_rOwner.m_pURLRecord;
    }
    const CReferrerSiteStatData* mfn_p_GetReferrerSite() override {
        const char* referrer = m_rOwner.m_pRecord->mfn_psz_GetText(emLFFTReferrer);
        if (!referrer || !*referrer) return nullptr;
        m_rOwner.mfn_v_ClassifyReferrer(referrer, m_rOwner.m_pBucket);
        return m_rOwner.m_pReferrerSite;
    }

private:
    CLogFileAnalyzer& m_rOwner;
};

CLogFileAnalyzer::CLogFileAnalyzer() = default;
CLogFileAnalyzer::~CLogFileAnalyzer() = default;

void CLogFileAnalyzer::mfn_v_InitRecordTmpData() { m_pFilterBucket = std::make_unique<CFilterBucket>(*this); }

// ---- Per-record flow

bool CLogFileAnalyzer::mfn_b_ProcessRecord(CKField* record) {
    try {
        return mfn_b_CountRecord(record);
    } catch (const CKFatalException&) {
        throw;  // the database cannot take the run: it ends
    } catch (...) {
        KLOG_CAUGHT_KEXCEPTION();
    }
    return false;
}

bool CLogFileAnalyzer::mfn_b_CountRecord(CKField* record) {
    mfn_v_ResetRecordTmpData();
    m_pRecord = record;
    m_i64RecordTime = record->mfn_i64_GetRecordTime();
    // The day index changes with the day number (as CKTime counts days).
    const uint32_t dayNumber = static_cast<uint32_t>(static_cast<uint64_t>(m_i64RecordTime)) / kSecondsPerDay;
    if (dayNumber != m_uCachedDayNumber || m_iCachedDayIdx == 0) {
        m_uCachedDayNumber = dayNumber;
        m_iCachedDayIdx = CKTime(m_i64RecordTime).mfn_id_GetDayIdx();
    }
    const int32_t dayIdx = m_iCachedDayIdx;
    if (!m_pCurDay) {
        m_i64RecordsSinceFlush = 0;
        m_vPhraseVisitors.clear();
        // A run stopped at the start of this day left the phrases of the
        // visits it carried into it.
        m_mapCarriedPhrases.clear();
        for (const CCarriedPhrase& entry : m_xStatManager.mfn_x_TakeCarriedDayState(dayIdx).entries)
            m_mapCarriedPhrases[entry.visitor] = {entry.engine, entry.phrase};
        if (!mfn_b_ContinueOpenVisits(dayIdx)) {
            m_pCurDay = m_xStatManager.mfn_p_SetCurDay(dayIdx);
            m_iCurDayIdx = dayIdx;
            m_mapOpenDays.try_emplace(dayIdx, true);
            mfn_v_NewMapGeneration();
            mfn_v_RelinkCarriedVisitors();
        } else if (dayIdx != m_iCurDayIdx) {
            mfn_v_ChangeDay(dayIdx);
        }
    } else if (dayIdx != m_iCurDayIdx) {
        mfn_v_ChangeDay(dayIdx);
    }
    if (m_pCurDay->hourly.empty()) {
        m_pCurDay->mfn_v_Init(*m_pProject, *m_pProfile);
        mfn_v_NewMapGeneration();
    }
    if (m_pOption->m_xAnalyzeOption.m_bConvertFileNameToLowCase) {
        for (int32_t type : {emLFFTFileName, emLFFTRemoteUserName})
            if (char* text = record->mfn_psz_GetText(type))
                for (; *text; ++text)
                    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
    }
    if (m_pProfile->m_xTimeRange.m_iMode != 0 && m_bTimeWindowSet &&
        (m_i64RecordTime < m_i64MinTime || m_i64RecordTime > m_i64MaxTime))
        return true;
    mfn_v_MatchAdvertising(record, m_iAdIndex, m_bAdView);
    m_pszVisitorKey = mfn_p_GetVisitorKey(record);
    CDayStatData* bucket = mfn_p_GetVisitorBucket(m_pszVisitorKey);
    m_pBucket = bucket;
    if (const CFilterNode* hitFilter = m_pProfile->m_pHitsFilter.get())
        if (!m_pFilter->mfn_b_IsAccordHitFilterNode(hitFilter, *record, m_iAdIndex, *m_pFilterBucket)) return true;

    mfn_v_PrefetchEntries(record, bucket);
    mfn_v_UpdateDayTimes();
    mfn_v_ProcessErrors(record, bucket);
    mfn_v_ProcessWin32Error(record, bucket);
    bucket->totals.counters[DAYSTAT_HITS] += 1;
    bucket->totals.counters[DAYSTAT_BYTESSENT] += record->mfn_i_GetInt(emLFFTSCBytes);
    bucket->totals.counters[DAYSTAT_BYTESRECEIVED] += record->mfn_i_GetInt(emLFFTCSBytes);

    mfn_v_ProcessFile(record, bucket);
    mfn_v_ProcessAgent(record, bucket);
    mfn_v_ProcessVisitor(record, bucket);
    mfn_v_ProcessTimeSlots(record, bucket);
    mfn_v_ProcessReferrer(record, bucket);
    mfn_v_ProcessUser(record, bucket);
    if (m_iAdIndex >= 0 && static_cast<size_t>(m_iAdIndex) < bucket->advertisings.size()) {
        CAdvertisingStatData& ad = bucket->advertisings[static_cast<size_t>(m_iAdIndex)];
        (m_bAdView == 1 ? ad.views : ad.clicks).counters[SORTFIELD_HITS] += 1;
    }
    mfn_v_ProcessVisits(record, bucket);
    mfn_v_ProcessServers(record, bucket);
    return true;
}

bool CLogFileAnalyzer::mfn_b_ContinueOpenVisits(int32_t dayIdx) {
    if (m_bOpenVisitsTaken) return false;
    m_bOpenVisitsTaken = true;
    COpenVisitState open;
    if (!m_xStatManager.mfn_b_TakeOpenVisits(open)) return false;
    // A pending visit of the visitor filter is decided when its run ends;
    // logs that start before the day the last run ended in keep its close.
    if (m_pProfile->m_pVisitorFilter || dayIdx < open.dayIdx) return false;
    if (dayIdx != open.dayIdx && open.visits.empty()) return false;
    m_pCurDay = m_xStatManager.mfn_p_ReopenDay(open.dayIdx);
    m_iCurDayIdx = open.dayIdx;
    m_mapOpenDays.try_emplace(open.dayIdx, true);
    mfn_v_NewMapGeneration();
    kvector<CClientHostStatMap::CAssoc*> continued;
    fn_v_ContinueOpenVisits(*m_pCurDay, open, std::max(m_pOption->m_xAnalyzeOption.m_iMaxPathDepth, 0),
                            [&](CClientHostStatMap::CAssoc* node, CReferrerStatData* phrase, int32_t engine,
                                std::string_view text, bool classified) {
                                if (phrase) mfn_v_NotePhraseVisitor(node, phrase, engine, text);
                                if (classified) continued.push_back(node);
                            });
    // The referrer that brought a visit is classified again (its site,
    // engine and phrase) when it was, so that its hits reach its site.
    for (CClientHostStatMap::CAssoc* node : continued) {
        const CClientHostStatData& host = node->value;
        if (!host.visitReferrer || !host.openVisitText.mfn_b_HasText() || host.openVisitText.length == 0) continue;
        const std::string referrer(host.openVisitText.mfn_s_View());
        // Hashed first: the lookup takes the text and its hash together.
        m_xReferrer.mfn_s_Of(referrer.c_str());
        mfn_v_ClassifyReferrer(referrer.c_str(), m_pCurDay);
        // The record's scratch is its own again.
        m_pReferrerURL = nullptr;
        m_pReferrerSite = nullptr;
        m_pPhraseRecord = nullptr;
        m_xPhraseText = {};
        m_xReferrer = {};
    }
    return true;
}

void CLogFileAnalyzer::mfn_v_ResetRecordTmpData() {
    m_pRecord = nullptr;
    m_bError = 0;
    m_bNewVisit = 0;
    m_iPageFlag = 0;
    m_iAdIndex = -1;
    m_bAdView = 0;
    m_pszVisitorKey = nullptr;
    m_iURLKeyLength = 0;
    m_bURLKeyBuilt = false;
    m_pURLRecord = nullptr;
    m_pVisitorRecord = nullptr;
    m_pVisitorNode = nullptr;
    m_pAgentRecord = nullptr;
    m_pTrackedFile = nullptr;
    m_pTrackedQuery = nullptr;
    m_pTrackedReferrer = nullptr;
    m_pFileReferrer = nullptr;
    m_pFileReferrerEntry = nullptr;
    m_pReferrerURL = nullptr;
    m_pReferrerSite = nullptr;
    m_pPhraseRecord = nullptr;
    m_xPhraseText = {};
    m_xURLKey = {};
    m_xVisitorKey = {};
    m_xReferrer = {};
}

namespace {

// Whole days from the day index a to the day index b.
int64_t fn_i64_DaysBetween(int32_t a, int32_t b) {
    const auto start = [](int32_t day) {
        return CKTime(day / 10000, day / 100 % 100, day % 100, 0, 0, 0).GetTime();
    };
    return (start(b) - start(a)) / kSecondsPerDay;
}

int32_t fn_i_NextDay(int32_t dayIdx) {
    return (CKTime(dayIdx / 10000, dayIdx / 100 % 100, dayIdx % 100, 12, 0, 0) + kSecondsPerDay).mfn_id_GetDayIdx();
}

int32_t fn_i_PreviousDay(int32_t dayIdx) {
    return (CKTime(dayIdx / 10000, dayIdx / 100 % 100, dayIdx % 100, 12, 0, 0) - kSecondsPerDay).mfn_id_GetDayIdx();
}

}  // namespace

void CLogFileAnalyzer::mfn_v_ChangeDay(int32_t dayIdx) {
    if (m_mapOpenDays.size() <= 1) {
        // A step back into one of the last days: the records jump between
        // days, which then stay open instead of being saved and reloaded at
        // every jump. Otherwise one day is open, as the log is sorted.
        if (dayIdx < m_iCurDayIdx && fn_i64_DaysBetween(dayIdx, m_iCurDayIdx) < kOpenDays) {
            m_bOlderDayUsed = true;
            mfn_v_ActivateDay(dayIdx);
        } else {
            mfn_v_SwitchDay(dayIdx);
        }
        return;
    }
    const int32_t newest = m_mapOpenDays.rbegin()->first;
    if (dayIdx > newest) {
        if (!m_bOlderDayUsed) {
            // The records have left the older days: one open day again.
            mfn_v_CloseOpenDays(false);
            mfn_v_SwitchDay(dayIdx);
            return;
        }
        m_bOlderDayUsed = false;
        // The visits open in the day before go on in the new day (the
        // statistics manager carries them over as the day opens).
        const int32_t before = fn_i_PreviousDay(dayIdx);
        if (before == m_iCurDayIdx) {
            mfn_v_StashPhrasesOf(m_vPhraseVisitors);
        } else {
            const auto noted = m_mapParkedPhraseVisitors.find(before);
            if (noted != m_mapParkedPhraseVisitors.end()) mfn_v_StashPhrasesOf(noted->second);
        }
        mfn_v_ActivateDay(dayIdx);
        mfn_v_RelinkCarriedVisitors();
        m_mapCarriedPhrases.clear();
        for (const auto& [day, unused] : std::map<int32_t, bool>(m_mapOpenDays))
            if (fn_i64_DaysBetween(day, dayIdx) >= kOpenDays) mfn_v_CloseOpenDay(day);
        return;
    }
    if (dayIdx != newest) m_bOlderDayUsed = true;
    mfn_v_ActivateDay(dayIdx);
    while (static_cast<int32_t>(m_mapOpenDays.size()) > kOpenDays) {
        const int32_t oldest = m_mapOpenDays.begin()->first != dayIdx ? m_mapOpenDays.begin()->first
                                                                       : std::next(m_mapOpenDays.begin())->first;
        mfn_v_CloseOpenDay(oldest);
    }
}

void CLogFileAnalyzer::mfn_v_ActivateDay(int32_t dayIdx) {
    if (m_pCurDay && !m_vPhraseVisitors.empty()) m_mapParkedPhraseVisitors[m_iCurDayIdx] = std::move(m_vPhraseVisitors);
    m_vPhraseVisitors.clear();
    m_pCurDay = m_xStatManager.mfn_p_ParkCurDay(dayIdx, m_i64RecordTime);
    m_iCurDayIdx = dayIdx;
    m_mapOpenDays.try_emplace(dayIdx, true);
    const auto found = m_mapParkedPhraseVisitors.find(dayIdx);
    if (found != m_mapParkedPhraseVisitors.end()) {
        m_vPhraseVisitors = std::move(found->second);
        m_mapParkedPhraseVisitors.erase(found);
    }
    mfn_v_NewMapGeneration();
}

void CLogFileAnalyzer::mfn_v_CloseOpenDay(int32_t dayIdx) {
    const int32_t back = m_iCurDayIdx;
    // A sorted log would have closed the day at the first record after it.
    int64_t closeTime = m_i64RecordTime;
    for (auto it = m_mapOpenDays.upper_bound(dayIdx); it != m_mapOpenDays.end(); ++it) {
        const CExDayStatData* day =
            it->first == m_iCurDayIdx ? m_pCurDay : m_xStatManager.mfn_p_GetParkedDay(it->first);
        if (day && day->hasTimes) closeTime = std::min(closeTime, day->firstTime.GetTime());
    }
    mfn_v_ActivateDay(dayIdx);
    if (m_pCurDay->hasTimes) {
        mfn_v_ApplyVisitorFilter(true);
        mfn_v_TakeDayUniqueVisitors(back);
    }
    mfn_v_StashVisitPhrases();
    m_xStatManager.mfn_v_CloseCurDay(CKTime(closeTime));
    m_mapOpenDays.erase(dayIdx);
    m_pCurDay = nullptr;
    m_iCurDayIdx = 0;
    const int32_t next = fn_i_NextDay(dayIdx);
    if (m_xStatManager.mfn_b_IsDayParked(next)) {
        mfn_v_ActivateDay(next);
        mfn_v_RelinkCarriedVisitors();
    }
    m_mapCarriedPhrases.clear();
    if (back != dayIdx && back != m_iCurDayIdx) mfn_v_ActivateDay(back);
}

void CLogFileAnalyzer::mfn_v_CloseOpenDays(bool all) {
    const int32_t current = m_iCurDayIdx;
    for (const auto& [day, unused] : std::map<int32_t, bool>(m_mapOpenDays))
        if (all || day != current) mfn_v_CloseOpenDay(day);
}

void CLogFileAnalyzer::mfn_v_CarryParkedVisitor(CClientHostStatMap::CAssoc* node) {
    const int32_t before = fn_i_PreviousDay(m_iCurDayIdx);
    const CClientHostStatData* from = m_xStatManager.mfn_p_FindParkedVisitor(before, node->key.mfn_s_View());
    if (!from || (from->mfn_i64_Hits() < 1 && !(from->saveFlag & kSaveFlagContinued))) return;
    const int64_t dayOpened = m_pCurDay->hasTimes ? m_pCurDay->firstTime.GetTime() : m_i64RecordTime;
    if (dayOpened - from->lastAccess >= static_cast<int64_t>(m_pOption->m_iSessionLength) * 60) return;
    m_pCurDay->mfn_v_CarryVisitor(node->value, *from);
    // The visit's phrase comes along, as the stash carries it.
    const auto noted = m_mapParkedPhraseVisitors.find(before);
    if (noted == m_mapParkedPhraseVisitors.end()) return;
    for (const CPhraseVisitor& entry : noted->second) {
        if (&entry.node->value != from || from->visitPhrase != entry.phrase) continue;
        if (static_cast<size_t>(entry.engine) >= m_pCurDay->searchEngines.size()) return;
        CReferrerStatMap& phrases = m_pCurDay->searchEngines[static_cast<size_t>(entry.engine)].phrases;
        CReferrerStatMap::CAssoc* phrase = phrases.mfn_p_FindOrInsertAssoc(entry.text);
        node->value.visitPhrase = &phrase->value;
        mfn_v_NotePhraseVisitor(node, &phrase->value, entry.engine, phrase->key.mfn_s_View());
        return;
    }
}

void CLogFileAnalyzer::mfn_v_TakeDayUniqueVisitors(int32_t nextDayIdx) {
    if (m_pProfile->m_bUniqueVisitorStat) return;
    CUniqueVisitorMap& unique = m_xStatManager.mfn_x_GetUniqueIPSet();
    // The set may belong to another open day.
    if (unique.IsEmpty() || m_xStatManager.mfn_i_GetUniqueIPDay() != m_iCurDayIdx) {
        m_pCurDay->totals.counters[DAYSTAT_UNIQUEVISITORS] = m_pCurDay->clientAddresses.GetCount();
        return;
    }
    mfn_v_AddDayUniqueIPs();
    m_pCurDay->totals.counters[DAYSTAT_UNIQUEVISITORS] = unique.GetCount();
    if (nextDayIdx < m_iCurDayIdx && m_pCurDay->lastTime.GetTime() > mfn_i64_Now() - 48 * 3600 &&
        m_xStatManager.mfn_i_GetUniqueIPDay() >= m_xStatManager.mfn_i_GetStoredUniqueIPDay())
        m_xStatManager.mfn_b_SaveUniqueIPData();
    unique.RemoveAll();
}

void CLogFileAnalyzer::mfn_v_SwitchDay(int32_t dayIdx) {
    mfn_v_ApplyVisitorFilter(true);
    mfn_v_TakeDayUniqueVisitors(dayIdx);
    m_i64RecordsSinceFlush = 0;
    mfn_v_StashVisitPhrases();
    m_pCurDay = m_xStatManager.mfn_p_SetCurDay(dayIdx);
    m_mapOpenDays.clear();
    m_mapOpenDays.emplace(dayIdx, true);
    m_iCurDayIdx = dayIdx;
    mfn_v_NewMapGeneration();
    mfn_v_SetDayCheckpoint(dayIdx);
    mfn_v_RelinkCarriedVisitors();
}

void CLogFileAnalyzer::mfn_v_SetDayCheckpoint(int32_t dayIdx) {
    if (!m_pRecords) return;
    // The record that opened the day is not counted yet.
    const kvector<CReadCheckpoint>* beforeRecord = m_pRecords->mfn_p_Checkpoints();
    if (!beforeRecord) {
        // Lines put back in order across midnight: no read position leaves
        // out exactly the records counted. The earlier checkpoint stays,
        // whole.
        fn_v_LogDebugMsg("no read position at the change of day to %d: the lines around midnight interleave", dayIdx);
        return;
    }
    m_vReadCheckpoints = *beforeRecord;
    if (!m_pRecount && m_xStatManager.mfn_b_WantsDayStart(dayIdx)) {
        kvector<CLogFileReadState> scratch;
        mfn_v_NoteDayStart(dayIdx, m_pRecords->mfn_r_ReadStates(scratch));
    }
    CCarriedDayState carried;
    carried.dayIdx = dayIdx;
    for (const auto& [visitor, phrase] : m_mapCarriedPhrases) carried.entries.push_back({visitor, phrase.first, phrase.second});
    m_xStatManager.mfn_v_SetCheckpoint(carried);
    m_iCheckpointDay = dayIdx;
    m_i64CheckpointRecords = m_i64TotalRecords;
}

void CLogFileAnalyzer::mfn_v_UpdateDayTimes() {
    for (CDayStatData* data : {static_cast<CDayStatData*>(m_pCurDay), m_pBucket}) {
        if (!data->hasTimes) {
            data->firstTime = CKTime(m_i64RecordTime);
            data->lastTime = CKTime(m_i64RecordTime);
            data->hasTimes = 1;
        } else {
            if (m_i64RecordTime < data->firstTime.GetTime()) data->firstTime = CKTime(m_i64RecordTime);
            if (m_i64RecordTime > data->lastTime.GetTime()) data->lastTime = CKTime(m_i64RecordTime);
        }
        if (data == m_pCurDay && m_pBucket == m_pCurDay) break;
    }
}

void CLogFileAnalyzer::mfn_v_AddDayUniqueIPs() {
    if (!m_pCurDay) return;
    CUniqueVisitorMap& unique = m_xStatManager.mfn_x_GetUniqueIPSet();
    if (m_iCurDayIdx != m_xStatManager.mfn_i_GetUniqueIPDay()) unique.RemoveAll();
    m_xStatManager.mfn_v_SetUniqueIPDay(m_iCurDayIdx);
    for (POSITION pos = m_pCurDay->clientAddresses.GetStartPosition(); pos;) {
        CWebBaseStatMap::CAssoc* node = nullptr;
        m_pCurDay->clientAddresses.GetNextAssoc(pos, node);
        if (node) unique[node->key.mfn_s_View()] = 1;
    }
}

const char* CLogFileAnalyzer::mfn_p_GetVisitorKey(CKField* record) {
    char* cookie = record->mfn_psz_GetText(emLFFTCookie);
    const CCookieOption& option = m_pProject->m_xCookieOption;
    if (cookie) {
        if (option.m_iVisitorIDMode == 1) return cookie;
        if (option.m_iVisitorIDMode == 2 && !option.m_sIdentText.empty()) {
            if (char* found = std::strstr(cookie, option.m_sIdentText.c_str())) {
                char* value = found + option.m_sIdentText.size();
                if (*value == '=') ++value;
                if (char* end = std::strchr(value, ';')) *end = '\0';
                return value;
            }
        }
    }
    return record->mfn_psz_GetText(emLFFTRemoteHost);
}

bool CLogFileAnalyzer::mfn_b_PassesVisitorFilter(CDayStatData& pending) {
    CVisitFilterData visit;
    visit.m_pVisitPath = &pending.visitPathRoot;
    visit.m_pClientHosts = &pending.clientHosts;
    visit.m_pURLs = &pending.urls;
    visit.m_pReferrerURLs = &pending.referringURLs;
    visit.m_pSearchEngines = &pending.searchEngines;
    return m_pFilter->mfn_b_IsAccordVisitsFilterNode(m_pProfile->m_pVisitorFilter.get(), visit);
}

CDayStatData* CLogFileAnalyzer::mfn_p_GetVisitorBucket(const char* key) {
    CDayStatData* bucket = m_pCurDay;
    if (m_pProfile->m_pVisitorFilter && key) {
        CDayStatData& pending = m_pCurDay->pendingVisitors[key];
        if (pending.hasTimes) {
            const int32_t minutes = static_cast<int32_t>((m_i64RecordTime - pending.lastTime.GetTime()) / 60);
            const int32_t session = m_pOption->m_iSessionLength;
            if (minutes >= session || minutes < -session) {
                if (mfn_b_PassesVisitorFilter(pending)) {
                    pending.mfn_v_RefreshVisitorBeforeAdd();
                    *static_cast<CDayStatData*>(m_pCurDay) += pending;
                }
                pending.mfn_v_Clear();
            }
        }
        bucket = &pending;
    }
    if (bucket->hourly.empty()) bucket->mfn_v_Init(*m_pProject, *m_pProfile);
    return bucket;
}

void CLogFileAnalyzer::mfn_v_ApplyVisitorFilter(bool final) {
    if (!m_pProfile || !m_pProfile->m_pVisitorFilter || !m_pCurDay) return;
    try {
        auto& pendingMap = m_pCurDay->pendingVisitors;
        const int64_t dayLast = m_pCurDay->lastTime.GetTime();
        kvector<std::string> decided;
        for (POSITION pos = pendingMap.GetStartPosition(); pos;) {
            kfixed_stringmap<CDayStatData>::CAssoc* node = nullptr;
            pendingMap.GetNextAssoc(pos, node);
            if (!node) break;
            CDayStatData& pending = node->value;
            if (!final && (dayLast - pending.lastTime.GetTime()) / 60 < m_pOption->m_iSessionLength) continue;
            if (pending.hasTimes && mfn_b_PassesVisitorFilter(pending)) {
                pending.mfn_v_RefreshVisitorBeforeAdd();
                *static_cast<CDayStatData*>(m_pCurDay) += pending;
            }
            if (!final) decided.emplace_back(node->key.mfn_s_View());
        }
        // Removed after the walk: removing the last entry empties the table.
        for (const std::string& key : decided) pendingMap.RemoveKey(std::string_view(key));
        if (final) pendingMap.RemoveAll();
    } catch (...) {
        KLOG_CAUGHT_IN("Apply Visitor Filter failed");
    }
}

void CLogFileAnalyzer::mfn_v_ProcessErrors(CKField* record, CDayStatData* bucket) {
    const char* status = record->mfn_psz_GetText(emLFFTHTTPStatus);
    if (!status) return;
    if (status[0] == '3' && status[1] == '0' && status[2] == '4' && status[3] == '\0')
        bucket->totals.counters[DAYSTAT_HITS304] += 1;
    if (status[0] != '4' && status[0] != '5') return;
    m_bError = 1;
    bucket->totals.counters[DAYSTAT_ERRORHITS] += 1;
    const char* sub = record->mfn_psz_GetText(emLFFTSubStatus);
    char key[128];
    // "status.sub" or "status", cut to the key buffer: status keys are
    // short; a longer one is damage.
    size_t length = 0;
    auto append = [&](const char* text) {
        for (; *text && length < sizeof(key) - 1; ++text) key[length++] = *text;
    };
    append(status);
    if (sub) {
        append(".");
        append(sub);
    }
    fn_v_CountError(bucket->errors[std::string_view(key, length)], *record);
}

void CLogFileAnalyzer::mfn_v_ProcessWin32Error(CKField* record, CDayStatData* bucket) {
    const char* status = record->mfn_psz_GetText(emLFFTWin32Status);
    if (!status || (status[0] == '0' && status[1] == '\0')) return;
    fn_v_CountError(bucket->windowsErrors[status], *record);
}

void CLogFileAnalyzer::mfn_v_ProcessTimeSlots(CKField* record, CDayStatData* bucket) {
    const int hour = CKTime(m_i64RecordTime).GetHour();
    if (hour < 0 || static_cast<size_t>(hour) >= bucket->hourly.size()) return;
    int64_t* c = bucket->hourly[static_cast<size_t>(hour)].counters;
    const int32_t timeTaken = record->mfn_i_GetInt(emLFFTTimeTakenInMilliseconds);
    c[DAYSTAT_HITS] += 1;
    c[DAYSTAT_BYTESSENT] += record->mfn_i_GetInt(emLFFTSCBytes);
    c[DAYSTAT_BYTESRECEIVED] += record->mfn_i_GetInt(emLFFTCSBytes);
    c[DAYSTAT_PAGEHITS] += m_iPageFlag;
    c[DAYSTAT_TIMETAKEN] += timeTaken;
    if (m_iPageFlag) c[DAYSTAT_PAGETIMETAKEN] += timeTaken;
    c[DAYSTAT_VISITS] += m_bNewVisit;
    c[DAYSTAT_ERRORHITS] += m_bError;
}

void CLogFileAnalyzer::mfn_v_ProcessUser(CKField* record, CDayStatData* bucket) {
    const char* user = record->mfn_psz_GetText(emLFFTRemoteUserName);
    if (!user) return;
    CUserStatData& data = bucket->users[user];
    data.counters[SORTFIELD_HITS] += 1;
    data.counters[SORTFIELD_BANDWIDTH] += record->mfn_i_GetInt(emLFFTBytes);
    data.counters[SORTFIELD_PAGEVIEWS] += m_iPageFlag;
    if ((m_i64RecordTime - data.lastAccess) / 60 > m_pOption->m_iSessionLength)
        data.counters[SORTFIELD_VISITS] += 1;
    else
        data.stayLength += m_i64RecordTime - data.lastAccess;
    data.lastAccess = m_i64RecordTime;
}

void CLogFileAnalyzer::mfn_v_ProcessServers(CKField* record, CDayStatData* bucket) {
    auto count = [&](CWebBaseStatData& entry) {
        entry.counters[SORTFIELD_HITS] += 1;
        entry.counters[SORTFIELD_VISITS] += m_bNewVisit;
        entry.counters[SORTFIELD_BANDWIDTH] += record->mfn_i_GetInt(emLFFTBytes);
        entry.counters[SORTFIELD_PAGEVIEWS] += m_iPageFlag;
    };
    // Few distinct texts each: through the lookup caches.
    CLookupCache<CWebBaseStatData, 8>* caches = m_axServerCaches;
    if (const char* t = record->mfn_psz_GetText(emLFFTLoadBalanceServerName))
        count(mfn_x_CachedEntry(caches[0], bucket, bucket->servers, t));
    if (const char* t = record->mfn_psz_GetText(emLFFTSiteName))
        count(mfn_x_CachedEntry(caches[1], bucket, bucket->sites, t));
    if (const char* ip = record->mfn_psz_GetText(emLFFTServerIP)) {
        const char* port = record->mfn_psz_GetText(emLFFTServerPort);
        if (port) {
            char key[256];
            if (std::snprintf(key, sizeof(key), "%s:%s", ip, port) < 0) key[0] = '\0';
            count(mfn_x_CachedEntry(caches[2], bucket, bucket->ipPorts, key));
        } else {
            count(mfn_x_CachedEntry(caches[2], bucket, bucket->ipPorts, ip));
        }
    }
    if (const char* t = record->mfn_psz_GetText(emLFFTCSHostName))
        count(mfn_x_CachedEntry(caches[3], bucket, bucket->hosts, t));
    if (const char* t = record->mfn_psz_GetText(emLFFTServerName))
        count(mfn_x_CachedEntry(caches[4], bucket, bucket->computers, t));
}

void CLogFileAnalyzer::mfn_v_ProcessAgent(CKField* record, CDayStatData* bucket) {
    const char* agent = record->mfn_psz_GetText(emLFFTUserAgent);
    if (!agent) return;
    if (!m_pAgentRecord) m_pAgentRecord = &mfn_x_CachedEntry(m_xAgentCache, bucket, bucket->userAgents, agent);
    m_pAgents->mfn_v_ProcessAgent(*m_pAgentRecord, *record, m_iPageFlag);
}
