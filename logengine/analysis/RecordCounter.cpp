// Copyright (c) Kurmo Rivex developers.
//
// The per-record flow of CRecordCounter: advertisements, visitor keys and
// buckets (with the visitor filter's pending visits), the hit filter, and
// the simpler dimensions (errors, hours, users, servers, agents); the visits
// the last run left open and those carried from a parked day. The URL,
// visitor, referrer and visit-level steps are in RecordCounterSteps.cpp.
#include "analysis/RecordCounter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/CaughtException.h"
#include "statdb/KField.h"
#include "statdb/OpenVisits.h"
#include "statdb/PageTitlePicker.h"
#include "statdb/StatDataManager.h"

namespace {

bool fn_b_HasText(const char* text) { return text && *text; }

// A hit on an error entry, its URL (absent: "") and that URL's referrer.
void fn_v_CountError(CErrorStatData& error, const CKField& record) {
    // Three levels are counted by one call: the error, the URL under it and the referrer under
    // that URL. Through this function an error's hits therefore stay equal to the sum of its URLs'
    // hits, and a URL's to the sum of its referrers'. Keep the three increments together.
    error.counters[SORTFIELD_HITS] += 1;
    CFileReferrerStataData& url = error.urls[record.mfn_psz_GetText(emLFFTFileName)];
    url.counters[SORTFIELD_HITS] += 1;
    url.referrers[record.mfn_psz_GetText(emLFFTReferrer)].counters[SORTFIELD_HITS] += 1;
}

}  // namespace

// The bucket entries the hit filter asks for, remembered in the counter's
// per-record scratch so that the counting steps reuse them.
class CRecordCounter::CFilterBucket : public CHitFilterBucket {
public:
    // Reads the owner's m_pRecord and m_pBucket at the time of the call, so mfn_v_Count must have
    // set both for the current record before it runs the hit filter.
    explicit CFilterBucket(CRecordCounter& owner) : m_rOwner(owner) {}
    CClientHostStatData* mfn_p_GetClientHostEntry() override {
        return &m_rOwner.m_pBucket->clientHosts[m_rOwner.m_pRecord->mfn_psz_GetText(emLFFTRemoteHost)];
    }
    CWebBaseStatData* mfn_p_GetUserAgentEntry() override {
        // Looked up once per record: mfn_v_ProcessAgent finds m_pAgentRecord set and skips its own
        // lookup. When the filter never asks for the agent, the pointer stays null and that step
        // does the lookup.
        if (!m_rOwner.m_pAgentRecord)
            m_rOwner.m_pAgentRecord =
                &m_rOwner.m_pBucket->userAgents[m_rOwner.m_pRecord->mfn_psz_GetText(emLFFTUserAgent)];
        return m_rOwner.m_pAgentRecord;
    }
    CWebFileStatData* mfn_p_GetURLEntry() override {
        if (!m_rOwner.m_pURLRecord) {
            // A hit without a file name gets a null entry here, so no entry with an empty key is
            // made for it.
            if (!fn_b_HasText(m_rOwner.m_pRecord->mfn_psz_GetText(emLFFTFileName))) return nullptr;
            // The key must be built before mfn_s_URLKey is read below.
            m_rOwner.mfn_v_BuildURLKeyOnce(m_rOwner.m_pRecord);
            m_rOwner.m_pURLRecord = &m_rOwner.m_pBucket->urls[m_rOwner.mfn_s_URLKey()];
        }
        return m_rOwner.m_pURLRecord;
    }
    const CReferrerSiteStatData* mfn_p_GetReferrerSite() override {
        const char* referrer = m_rOwner.m_pRecord->mfn_psz_GetText(emLFFTReferrer);
        if (!referrer || !*referrer) return nullptr;
        // The classification leaves its result in m_pReferrerSite, which mfn_v_ResetRecordTmpData
        // cleared at the start of the record. Nothing is returned from it directly.
        m_rOwner.mfn_v_ClassifyReferrer(referrer, m_rOwner.m_pBucket);
        return m_rOwner.m_pReferrerSite;
    }

private:
    CRecordCounter& m_rOwner;
};

CRecordCounter::CRecordCounter() = default;
// Defined after CFilterBucket, so that the type is complete where the members held by unique_ptr
// are destroyed.
CRecordCounter::~CRecordCounter() = default;

// Prepares the counter for a run. The scratch and phrase buffers are allocated at the first start
// and reused later, while the matchers, the recognizer and the filter are rebuilt from the given
// project and options. The four arguments are kept as pointers, so they must outlive the counting.
void CRecordCounter::mfn_v_Start(CProjectData& project, CProfileData& profile, CWebLogOption& option,
                                 const CStatDataManager& manager) {
    m_pProject = &project;
    m_pProfile = &profile;
    m_pOption = &option;
    m_pManager = &manager;
    if (!m_pScratch) {
        m_pScratch = std::make_unique<char[]>(kScratchSize);
        m_pScratch[kScratchSize - 1] = '\0';
    }
    if (!m_pPhrase) m_pPhrase = std::make_unique<CSEPhraseBuffer>();
    m_bRequestTitles = profile.m_bGetPageTitle && g_pPageTitlePicker;
    m_sHomePage = m_bRequestTitles ? project.mfn_s_GetHomePage() : std::string();
    m_vAdMatch.clear();
    for (size_t i = 0; i < project.m_vAdvertising.size(); ++i) {
        CAdvertisingDefinition& ad = project.m_vAdvertising[i];
        // Splits the URLs into the path and query fields that the two entries below read, so it
        // has to come first.
        ad.mfn_v_SplitURLs();
        // An advertisement gives two entries, the view (1) and the click (0), both carrying its
        // position i in m_vAdvertising. mfn_v_Count uses that position as the index into the
        // bucket's advertisings.
        m_vAdMatch.push_back({ad.m_sFilePath, ad.m_sFileQuery, 1, static_cast<int32_t>(i)});
        m_vAdMatch.push_back({ad.m_sClickPath, ad.m_sClickQuery, 0, static_cast<int32_t>(i)});
    }
    // Ordered by path, then query, as the binary search in mfn_v_MatchAdvertising requires. Being
    // stable, the sort keeps equal pairs in insertion order, so the earlier advertisement wins,
    // and within one advertisement its view wins over its click.
    std::stable_sort(m_vAdMatch.begin(), m_vAdMatch.end(), [](const CAdMatchEntry& a, const CAdMatchEntry& b) {
        return a.path != b.path ? a.path < b.path : a.query < b.query;
    });
    CLogDataManager& root = *fn_p_GetLogDataManager();
    m_pAgents = std::make_unique<CAgentRecognizer>(root.m_xKeywordTable);
    m_pAgents->mfn_v_InitSpiderTmpData(option);
    // The evaluator is handed the recognizer, so the recognizer is made and initialized first.
    m_pFilter = std::make_unique<CFilterEvaluator>(option, root.m_xIPInfo, *m_pAgents);
    m_pFilterBucket = std::make_unique<CFilterBucket>(*this);
    const CAgentList& attacks = option.m_vAgentList[AGENT_SERVERATTACK];
    // The return type is spelled out as a reference; a plain lambda would return a copy of the
    // pattern list on each call. The index that a later search gives is the position in this
    // attack list.
    m_xAttackMatch.mfn_v_Build(attacks.size(), [&](size_t i) -> const kvector<std::string>& {
        return attacks[i].m_vsIDString;
    });
    m_mapCarriedPhrases.clear();
    m_vPhraseVisitors.clear();
    m_mapParkedPhraseVisitors.clear();
    // Starts with no day. One must be activated before mfn_v_Count, which uses m_pCurDay without
    // testing it.
    mfn_v_SetDay(nullptr, 0);
}

// Counts one record. The order of steps matters: the error step sets m_bError for the hourly step,
// and the agent, hourly, user and server steps use m_iPageFlag or m_bNewVisit as the steps before
// them left it. The per-record pointers stay valid only until the next reset.
void CRecordCounter::mfn_v_Count(CKField* record, int64_t time, bool severalOpenDays) {
    mfn_v_ResetRecordTmpData();
    m_pRecord = record;
    m_i64RecordTime = time;
    m_bSeveralOpenDays = severalOpenDays;
    mfn_v_MatchAdvertising(record, m_iAdIndex, m_bAdView);
    m_pszVisitorKey = mfn_p_GetVisitorKey(record);
    // Choosing the bucket may close the visitor's previous pending visit. It compares with the
    // last hit's time, so it must run before mfn_v_UpdateDayTimes moves that time forward.
    CDayStatData* bucket = mfn_p_GetVisitorBucket(m_pszVisitorKey);
    m_pBucket = bucket;
    // A rejected hit leaves here before the day's times and totals are touched. The advertisement
    // index is already known, since the filter takes it as an argument.
    if (const CFilterNode* hitFilter = m_pProfile->m_pHitsFilter.get())
        if (!m_pFilter->mfn_b_IsAccordHitFilterNode(hitFilter, *record, m_iAdIndex, *m_pFilterBucket)) return;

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
    // The index is -1 when no advertisement matched. The upper bound guards against a bucket that
    // holds fewer advertisements than the match table was built from.
    if (m_iAdIndex >= 0 && static_cast<size_t>(m_iAdIndex) < bucket->advertisings.size()) {
        CAdvertisingStatData& ad = bucket->advertisings[static_cast<size_t>(m_iAdIndex)];
        (m_bAdView == 1 ? ad.views : ad.clicks).counters[SORTFIELD_HITS] += 1;
    }
    mfn_v_ProcessVisits(record, bucket);
    mfn_v_ProcessServers(record, bucket);
}

void CRecordCounter::mfn_v_ContinueOpenVisits(const COpenVisitState& open, int32_t maxDepth) {
    // The nodes are only collected during the call; their referrers are classified after it has
    // returned, in the loop below.
    kvector<CClientHostStatMap::CAssoc*> continued;
    fn_v_ContinueOpenVisits(*m_pCurDay, open, maxDepth,
                            [&](CClientHostStatMap::CAssoc* node, CReferrerStatData* phrase, int32_t engine,
                                std::string_view text, bool classified) {
                                if (phrase) mfn_v_NotePhraseVisitor(node, phrase, engine, text);
                                if (classified) continued.push_back(node);
                            });
    // The referrer that brought a visit is classified again (its site,
    // engine and phrase) when it was, so that its hits reach its site.
    for (CClientHostStatMap::CAssoc* node : continued) {
        const CClientHostStatData& host = node->value;
        // Skipped unless the visit has a referrer and a text that is both present and not empty.
        if (!host.visitReferrer || !host.openVisitText.mfn_b_HasText() || host.openVisitText.length == 0) continue;
        // Copied into a string because the calls below need a NUL-terminated text, which a view
        // does not promise.
        const std::string referrer(host.openVisitText.mfn_s_View());
        // Hashed first: the lookup takes the text and its hash together.
        m_xReferrer.mfn_s_Of(referrer.c_str());
        mfn_v_ClassifyReferrer(referrer.c_str(), m_pCurDay);
        // The record's scratch is its own again.
        mfn_v_ResetRecordTmpData();
    }
}

// Forgets what the last record found. The entry pointers matter most: steps such as
// mfn_v_ProcessAgent look an entry up only when its pointer is null, so a stale one would credit
// this hit to the previous record's entry. A new per-record member has to be reset here too.
void CRecordCounter::mfn_v_ResetRecordTmpData() {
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

// Switches the current day and keeps the phrase notes with the day they belong to. Going from day
// 5 to day 6 parks the notes under 5; coming back to day 5 moves them out of the map again.
void CRecordCounter::mfn_v_ActivateDay(CExDayStatData* day, int32_t dayIdx) {
    // Must run before mfn_v_SetDay, while m_iCurDayIdx still names the day being left. The clear
    // after it leaves the list empty whether or not it was moved from.
    if (m_pCurDay && !m_vPhraseVisitors.empty()) m_mapParkedPhraseVisitors[m_iCurDayIdx] = std::move(m_vPhraseVisitors);
    m_vPhraseVisitors.clear();
    mfn_v_SetDay(day, dayIdx);
    const auto found = m_mapParkedPhraseVisitors.find(dayIdx);
    if (found != m_mapParkedPhraseVisitors.end()) {
        m_vPhraseVisitors = std::move(found->second);
        m_mapParkedPhraseVisitors.erase(found);
    }
}

// Continues in the current day a visit that was still open in the parked day before it. Node is
// the visitor's entry in the current day; it stays untouched when there is no such visitor, no
// hits to continue or too long a gap.
void CRecordCounter::mfn_v_CarryParkedVisitor(CClientHostStatMap::CAssoc* node) {
    const int32_t before = fn_i_DayIdxAfter(m_iCurDayIdx, -1);
    const CClientHostStatData* from = m_pManager->mfn_p_FindParkedVisitor(before, node->key.mfn_s_View());
    // An entry without hits is no visit to carry, unless it is flagged as continued from earlier.
    if (!from || (from->mfn_i64_Hits() < 1 && !(from->saveFlag & kSaveFlagContinued))) return;
    // The gap is measured to the day's first time, or to this record when the day has none yet.
    // With a session of 30 minutes the limit is 1800 seconds: last access 23:45 and first time
    // 00:10 give 1500, so the visit is carried; first time 00:15 gives 1800, and it is not.
    const int64_t dayOpened = m_pCurDay->hasTimes ? m_pCurDay->firstTime.GetTime() : m_i64RecordTime;
    if (dayOpened - from->lastAccess >= static_cast<int64_t>(m_pOption->m_iSessionLength) * 60) return;
    m_pCurDay->mfn_v_CarryVisitor(node->value, *from);
    // The visit's phrase comes along, as the stash carries it.
    const auto noted = m_mapParkedPhraseVisitors.find(before);
    if (noted == m_mapParkedPhraseVisitors.end()) return;
    for (const CPhraseVisitor& entry : noted->second) {
        // Notes are matched by address, not by key: the entry must be this very parked visitor,
        // and the phrase the one its visit currently points to.
        if (&entry.node->value != from || from->visitPhrase != entry.phrase) continue;
        // The cast turns a negative engine number into a huge one, so this single test rejects
        // both ends of the range.
        if (static_cast<size_t>(entry.engine) >= m_pCurDay->searchEngines.size()) return;
        CReferrerStatMap& phrases = m_pCurDay->searchEngines[static_cast<size_t>(entry.engine)].phrases;
        // The phrase is found or added in the current day's own map, so that the visitor points to
        // an entry of this day and not to one of the parked day.
        CReferrerStatMap::CAssoc* phrase = phrases.mfn_p_FindOrInsertAssoc(entry.text);
        node->value.visitPhrase = &phrase->value;
        mfn_v_NotePhraseVisitor(node, &phrase->value, entry.engine, phrase->key.mfn_s_View());
        return;
    }
}

void CRecordCounter::mfn_v_UpdateDayTimes() {
    // Widens the time range of the day and, under a visitor filter, of the pending bucket as well.
    // Records may come out of order, so both ends are compared.
    for (CDayStatData* data : {static_cast<CDayStatData*>(m_pCurDay), m_pBucket}) {
        if (!data->hasTimes) {
            data->firstTime = CKTime(m_i64RecordTime);
            data->lastTime = CKTime(m_i64RecordTime);
            data->hasTimes = 1;
        } else {
            if (m_i64RecordTime < data->firstTime.GetTime()) data->firstTime = CKTime(m_i64RecordTime);
            if (m_i64RecordTime > data->lastTime.GetTime()) data->lastTime = CKTime(m_i64RecordTime);
        }
        // Without a visitor filter both pointers name the same day, and a second round would only
        // repeat the first.
        if (data == m_pCurDay && m_pBucket == m_pCurDay) break;
    }
}

// The result points into the record's own text and lives no longer than that. It is null when the
// record has neither a usable cookie nor a remote host.
const char* CRecordCounter::mfn_p_GetVisitorKey(CKField* record) {
    char* cookie = record->mfn_psz_GetText(emLFFTCookie);
    const CCookieOption& option = m_pProject->m_xCookieOption;
    if (cookie) {
        if (option.m_iVisitorIDMode == 1) return cookie;
        // An empty identifier is excluded because strstr would find it at the start of any cookie.
        // When the identifier is empty or not found, the remote host is the key.
        if (option.m_iVisitorIDMode == 2 && !option.m_sIdentText.empty()) {
            if (char* found = std::strstr(cookie, option.m_sIdentText.c_str())) {
                // With the identifier "SID" and the cookie "a=1;SID=42;b=2", value first points to
                // "=42;b=2", then past the equals sign, and ends at the semicolon: "42". The end
                // is written into the record, so later readers of the cookie see it cut there.
                char* value = found + option.m_sIdentText.size();
                if (*value == '=') ++value;
                if (char* end = std::strchr(value, ';')) *end = '\0';
                return value;
            }
        }
    }
    return record->mfn_psz_GetText(emLFFTRemoteHost);
}

// Lends the filter pointers to the pending bucket's own maps; nothing is copied. Callers check
// first that a visitor filter is set.
bool CRecordCounter::mfn_b_PassesVisitorFilter(CDayStatData& pending) {
    CVisitFilterData visit;
    visit.m_pVisitPath = &pending.visitPathRoot;
    visit.m_pClientHosts = &pending.clientHosts;
    visit.m_pURLs = &pending.urls;
    visit.m_pReferrerURLs = &pending.referringURLs;
    visit.m_pSearchEngines = &pending.searchEngines;
    return m_pFilter->mfn_b_IsAccordVisitsFilterNode(m_pProfile->m_pVisitorFilter.get(), visit);
}

// Without a visitor filter, or without a key, hits go straight to the day. Otherwise they gather
// in a pending bucket per visitor, which is added to the day only when the finished visit passes
// the filter.
CDayStatData* CRecordCounter::mfn_p_GetVisitorBucket(const char* key) {
    CDayStatData* bucket = m_pCurDay;
    if (m_pProfile->m_pVisitorFilter && key) {
        CDayStatData& pending = m_pCurDay->pendingVisitors[key];
        if (pending.hasTimes) {
            const int32_t minutes = static_cast<int32_t>((m_i64RecordTime - pending.lastTime.GetTime()) / 60);
            const int32_t session = m_pOption->m_iSessionLength;
            // The division drops the fraction and rounds toward zero. With a session of 30, a gap
            // of 1799 seconds is 29 minutes and stays in the visit; 1800 is 30 and closes it.
            // Backwards, -30 minutes still belongs to the visit and -31 closes it.
            if (minutes >= session || minutes < -session) {
                if (mfn_b_PassesVisitorFilter(pending)) {
                    pending.mfn_v_RefreshVisitorBeforeAdd();
                    *static_cast<CDayStatData*>(m_pCurDay) += pending;
                }
                // Cleared whether the visit passed or not: a rejected one is dropped here, and the
                // bucket starts over for the new visit.
                pending.mfn_v_Clear();
            }
        }
        bucket = &pending;
    }
    // An empty hourly table marks a bucket that is not set up yet.
    if (bucket->hourly.empty()) bucket->mfn_v_Init(*m_pProject, *m_pProfile);
    return bucket;
}

// Decides the pending visits. With final set, the whole map is judged and emptied; otherwise only
// visits idle for a full session are, and the rest stay pending.
void CRecordCounter::mfn_v_ApplyVisitorFilter(bool final) {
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
            // Idle time is taken against the day's latest record, not the clock. With a session of
            // 30 and a day that has reached 12:00, a visit last seen at 11:31 waits and one last
            // seen at 11:30 is decided.
            if (!final && (dayLast - pending.lastTime.GetTime()) / 60 < m_pOption->m_iSessionLength) continue;
            if (pending.hasTimes && mfn_b_PassesVisitorFilter(pending)) {
                pending.mfn_v_RefreshVisitorBeforeAdd();
                *static_cast<CDayStatData*>(m_pCurDay) += pending;
            }
            // The key is copied, since the node that holds it goes away with the removal below.
            // Visits that failed the filter are listed too and so dropped.
            if (!final) decided.emplace_back(node->key.mfn_s_View());
        }
        // Removed after the walk: removing the last entry empties the table.
        for (const std::string& key : decided) pendingMap.RemoveKey(std::string_view(key));
        if (final) pendingMap.RemoveAll();
    } catch (...) {
        KLOG_CAUGHT_IN("Apply Visitor Filter failed");
    }
}

void CRecordCounter::mfn_v_MatchAdvertising(const CKField* record, int32_t& index, uint8_t& view) {
    // Only the index tells whether there was a match; view is left as it was when there is none.
    index = -1;
    const char* path = record->mfn_psz_GetText(emLFFTFileName);
    if (m_vAdMatch.empty() || !path) return;
    const char* query = record->mfn_psz_GetText(emLFFTQueryString);
    const std::string_view key(path), keyQuery(query ? query : "");
    // The comparison ignores its second argument and uses the captured path and query as one pair.
    // Among ("/a", ""), ("/a", "x=1") and ("/b", ""), a search for "/a" with "x=1" passes the
    // first and stops at the second. An absent query counts as empty.
    auto it = std::lower_bound(m_vAdMatch.begin(), m_vAdMatch.end(), key, [&](const CAdMatchEntry& e, std::string_view) {
        return e.path != key ? std::string_view(e.path) < key : std::string_view(e.query) < keyQuery;
    });
    // The search gives the first entry not below the pair, which may be a different one, so
    // equality is checked here.
    if (it != m_vAdMatch.end() && it->path == key && it->query == keyQuery) {
        index = it->index;
        view = it->view;
    }
}

void CRecordCounter::mfn_v_ProcessErrors(CKField* record, CDayStatData* bucket) {
    const char* status = record->mfn_psz_GetText(emLFFTHTTPStatus);
    if (!status) return;
    // Compared character by character: a shorter status fails at its terminator, and nothing past
    // it is read.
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
        // At most 127 characters are kept. "404" with the substatus "2" gives "404.2", length 5;
        // the key is passed on with its length, so it needs no terminator.
        for (; *text && length < sizeof(key) - 1; ++text) key[length++] = *text;
    };
    append(status);
    if (sub) {
        append(".");
        append(sub);
    }
    fn_v_CountError(bucket->errors[std::string_view(key, length)], *record);
}

void CRecordCounter::mfn_v_ProcessWin32Error(CKField* record, CDayStatData* bucket) {
    const char* status = record->mfn_psz_GetText(emLFFTWin32Status);
    // Only the exact text "0" means no error. This list is independent of the HTTP status: a hit
    // counted here does not set m_bError or add to the error hits.
    if (!status || (status[0] == '0' && status[1] == '\0')) return;
    fn_v_CountError(bucket->windowsErrors[status], *record);
}

void CRecordCounter::mfn_v_ProcessTimeSlots(CKField* record, CDayStatData* bucket) {
    const int hour = CKTime(m_i64RecordTime).GetHour();
    // An hour outside the table adds to no slot; the bucket's totals have the hit already.
    if (hour < 0 || static_cast<size_t>(hour) >= bucket->hourly.size()) return;
    int64_t* c = bucket->hourly[static_cast<size_t>(hour)].counters;
    const int32_t timeTaken = record->mfn_i_GetInt(emLFFTTimeTakenInMilliseconds);
    c[DAYSTAT_HITS] += 1;
    c[DAYSTAT_BYTESSENT] += record->mfn_i_GetInt(emLFFTSCBytes);
    c[DAYSTAT_BYTESRECEIVED] += record->mfn_i_GetInt(emLFFTCSBytes);
    c[DAYSTAT_PAGEHITS] += m_iPageFlag;
    c[DAYSTAT_TIMETAKEN] += timeTaken;
    // Page time is a part of the time added above, not an addition to it.
    if (m_iPageFlag) c[DAYSTAT_PAGETIMETAKEN] += timeTaken;
    c[DAYSTAT_VISITS] += m_bNewVisit;
    c[DAYSTAT_ERRORHITS] += m_bError;
}

void CRecordCounter::mfn_v_ProcessUser(CKField* record, CDayStatData* bucket) {
    const char* user = record->mfn_psz_GetText(emLFFTRemoteUserName);
    if (!user) return;
    CUserStatData& data = bucket->users[user];
    data.counters[SORTFIELD_HITS] += 1;
    data.counters[SORTFIELD_BANDWIDTH] += record->mfn_i_GetInt(emLFFTBytes);
    data.counters[SORTFIELD_PAGEVIEWS] += m_iPageFlag;
    // A user's visits are told from the user's own last access, not from m_bNewVisit. With a
    // session of 30, 1859 seconds are 30 minutes and extend the stay by 1859; 1860 are 31 and
    // count a new visit, whose gap is not added to the stay.
    if ((m_i64RecordTime - data.lastAccess) / 60 > m_pOption->m_iSessionLength)
        data.counters[SORTFIELD_VISITS] += 1;
    else
        data.stayLength += m_i64RecordTime - data.lastAccess;
    // Set last, because both branches above need the previous access.
    data.lastAccess = m_i64RecordTime;
}

void CRecordCounter::mfn_v_ProcessServers(CKField* record, CDayStatData* bucket) {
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
            // A longer pair is cut to 255 characters; if formatting fails, the key is empty.
            if (std::snprintf(key, sizeof(key), "%s:%s", ip, port) < 0) key[0] = '\0';
            count(mfn_x_CachedEntry(caches[2], bucket, bucket->ipPorts, key));
        } else {
            // Without a port the IP alone is the key, in the same map as the pairs.
            count(mfn_x_CachedEntry(caches[2], bucket, bucket->ipPorts, ip));
        }
    }
    if (const char* t = record->mfn_psz_GetText(emLFFTCSHostName))
        count(mfn_x_CachedEntry(caches[3], bucket, bucket->hosts, t));
    if (const char* t = record->mfn_psz_GetText(emLFFTServerName))
        count(mfn_x_CachedEntry(caches[4], bucket, bucket->computers, t));
}

void CRecordCounter::mfn_v_ProcessAgent(CKField* record, CDayStatData* bucket) {
    const char* agent = record->mfn_psz_GetText(emLFFTUserAgent);
    if (!agent) return;
    if (!m_pAgentRecord) m_pAgentRecord = &mfn_x_CachedEntry(m_xAgentCache, bucket, bucket->userAgents, agent);
    // Takes the page flag, so this step has to follow mfn_v_ProcessFile.
    m_pAgents->mfn_v_ProcessAgent(*m_pAgentRecord, *record, m_iPageFlag);
}
