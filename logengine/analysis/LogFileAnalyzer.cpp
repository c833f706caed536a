// Copyright (c) Kurmo Rivex developers.
//
// TODO(analyzer): state of this file, LogFileAnalyzerCount.cpp and
// LogFileAnalyzerSetup.cpp.
//   Done: driver (set-up, record loop with progress, cancel and memory
//   flush, end steps, time window), per-record flow (day switch, unique IPs,
//   visitor keys, visitor-filter buckets, hit filter, errors, Windows
//   errors, hours, users, servers, advertising, agents), the URL, tracked-
//   file, visitor, query, referrer/phrase and visit-level steps; the console
//   driver tools/krvx_analyze.cpp (totals and top URLs).
//   Not done: page-title requests (g_pPageTitlePicker is never called); the
//   tracked file's visitReferrers only when the visit referrer is this
//   hit's; the event log is not flushed (no flush call exists) and the
//   manager's period kind is not cleared at the end (no setter exists); no
//   tests yet for the memory flush, visitor and hit filters, advertising,
//   tracked files, cookies, time window, going back in time (ip.dat); no
//   golden ~50-line log, no benchmark under bench/; the driver prints no
//   phrases, 404s, tracked files or spiders yet.

#include "analysis/LogFileAnalyzer.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <ctime>

#include "analysis/LogFileManager.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/KException.h"
#include "foundation/Progress.h"
#include "statdb/KField.h"

namespace {

constexpr int64_t kProgressStep = 10000;
constexpr int64_t kMinRecordsBeforeFlush = 500000;

int64_t fn_i64_Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return 0;
    const int64_t t = fn_i64_MakeTime(local);
    return t < 0 ? 0 : t;
}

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
            m_rOwner.m_iURLKeyLength = m_rOwner.mfn_i_BuildURLKey(m_rOwner.m_pRecord);
            m_rOwner.m_bURLKeyBuilt = true;
            m_rOwner.m_pURLRecord = &m_rOwner.m_pBucket->urls[std::string_view(
                m_rOwner.m_pScratch.get(), static_cast<size_t>(m_rOwner.m_iURLKeyLength))];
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

int CLogFileAnalyzer::mfn_i_Analyze(CProjectData& project, CProfileData& profile, CProgressCallbackData& progress) {
    CEventLogIndentScope indent;
    if (profile.m_xDatabase.m_iMode == 1) fn_b_RemoveDir(profile.m_sDataFolder);
    CHTTPLogFileManager manager;
    m_xStatManager.mfn_v_Init(project, profile);
    // A local path that matches nothing throws out of the readers' set-up:
    // the manager did not start either way.
    try {
        if (!manager.mfn_b_Init(project.m_xLogFileCfg, progress)) return -1;
    } catch (const CKException& e) {
        KLOG_ERROR(e.what());
        return -1;
    }
    manager.mfn_v_SetLogFileReadStates(m_xStatManager.mfn_x_GetReadStates());

    m_pScratch = std::make_unique<char[]>(kScratchSize);
    m_pScratch[kScratchSize - 1] = '\0';
    if (!m_pPhrase) m_pPhrase = std::make_unique<CSEPhraseBuffer>();
    m_pProject = &project;
    m_pProfile = &profile;
    m_pCurDay = nullptr;
    m_pBucket = nullptr;
    m_iCurDayIdx = 0;

    CLogDataManager& root = *fn_p_GetLogDataManager();
    m_pOption = &root.m_xOption;
    // Rebuilds the search-engine and agent tables when their lists changed.
    root.m_xKeywordTable.mfn_b_Refresh(root.m_xOption);
    if (!root.m_xKeywordTable.mfn_b_IsAgentTableBuilt()) root.m_xKeywordTable.mfn_v_BuildAgentSearchTree(root.m_xOption);
    root.m_xOption.mfn_v_FindImageSearchEngine();
    mfn_v_InitAdvertisingTmpData(&project);
    mfn_v_RefreshLimitTime(manager, progress);
    fn_v_InitFilterTempData(&profile, &project, root.m_xOption);
    mfn_v_InitTrackingFileTmpData();
    m_pAgents = std::make_unique<CAgentRecognizer>(root.m_xKeywordTable);
    m_pAgents->mfn_v_InitSpiderTmpData(root.m_xOption);
    m_pFilter = std::make_unique<CFilterEvaluator>(root.m_xOption, root.m_xIPInfo, *m_pAgents);
    m_pFilterBucket = std::make_unique<CFilterBucket>(*this);

    CStatDataManager::CAnalyzingGuard analyzing(m_xStatManager);
    m_i64TotalRecords = 0;
    m_i64RecordsSinceFlush = 0;
    manager.mfn_v_SetPerformanceCounter(m_pPerformanceCounter);

    while (CKField* record = manager.mfn_p_GetNextRecord()) {
        if (m_i64TotalRecords % kProgressStep == 0) {
            mfn_v_ShowProgress(manager, progress);
            if (progress.mfn_b_IsStopped()) break;
            if (CFixedStrMapAllocator::allocBytes() > static_cast<int64_t>(*fn_p_GetTotalPhysMemory() / 4) &&
                m_i64RecordsSinceFlush >= kMinRecordsBeforeFlush)
                mfn_v_FlushMemory(manager, *record);
        }
        mfn_b_ProcessRecord(record);
        ++m_i64TotalRecords;
        ++m_i64RecordsSinceFlush;
        m_xStatManager.mfn_v_SetTotalRecordCount(m_i64TotalRecords);
    }
    mfn_v_EndSteps(manager, progress);
    return 0;
}

void CLogFileAnalyzer::mfn_v_ShowProgress(CLogFileManager& manager, CProgressCallbackData& progress) {
    progress.mfn_v_SetMessage(fn_s_Format("Analyzing %s\n%lld lines",
                                          (m_pProject->m_xSiteInfo.m_sName + " - " + m_pProfile->m_sName).c_str(),
                                          static_cast<long long>(m_i64TotalRecords)));
    progress.mfn_v_SetRange(0, manager.mfn_i64_GetTotalLength());
    progress.mfn_v_SetPos(manager.mfn_i64_GetAnalyzePos());
}

void CLogFileAnalyzer::mfn_v_FlushMemory(CLogFileManager& manager, const CKField& next) {
    mfn_v_ApplyVisitorFilter(false);
    if (!m_pProfile->m_bUniqueVisitorStat) mfn_v_AddDayUniqueIPs();
    m_xStatManager.mfn_b_EndAnalyze(CKTime(next.mfn_i64_GetRecordTime()), false);
    m_i64RecordsSinceFlush = 0;
    manager.mfn_v_GetLogFileReadStates(m_xStatManager.mfn_x_GetReadStates());
    m_xStatManager.mfn_b_SaveInfoData();
}

void CLogFileAnalyzer::mfn_v_EndSteps(CLogFileManager& manager, CProgressCallbackData& progress) {
    progress.mfn_v_SetPos(manager.mfn_i64_GetAnalyzePos());
    const bool dayHasRecords = m_pCurDay && m_pCurDay->hasTimes;
    if (dayHasRecords) {
        mfn_v_ApplyVisitorFilter(true);
        if (!m_pProfile->m_bUniqueVisitorStat) {
            mfn_v_AddDayUniqueIPs();
            m_pCurDay->totals.counters[DAYSTAT_UNIQUEVISITORS] = m_xStatManager.mfn_x_GetUniqueIPSet().GetCount();
            m_xStatManager.mfn_b_SaveUniqueIPData();
        }
    }
    if (m_i64TotalRecords > 0) {
        if (dayHasRecords) m_xStatManager.mfn_b_EndAnalyze(m_pCurDay->lastTime, true);
        manager.mfn_v_GetLogFileReadStates(m_xStatManager.mfn_x_GetReadStates());
        m_xStatManager.mfn_b_SaveInfoData();
    }
}

void CLogFileAnalyzer::mfn_v_RefreshLimitTime(CLogFileManager& manager, CProgressCallbackData& progress) {
    const int32_t mode = m_pProfile->m_xTimeRange.m_iMode;
    int64_t reference = 0;
    if ((mode >= 18 && mode <= 27) || mode == 38 || mode == 39) {
        manager.mfn_v_Rewind();
        int64_t count = 0;
        while (CKField* record = manager.mfn_p_GetNextRecord()) {
            if (count++ % kProgressStep == 0) {
                progress.mfn_v_SetMessage("Reading data");
                progress.mfn_v_SetRange(0, manager.mfn_i64_GetTotalLength());
                progress.mfn_v_SetPos(manager.mfn_i64_GetAnalyzePos());
                if (progress.mfn_b_IsStopped()) break;
            }
            reference = std::max(reference, record->mfn_i64_GetRecordTime());
        }
        manager.mfn_v_Rewind();
    } else if ((mode >= 28 && mode <= 37) || mode == 40 || mode == 41) {
        manager.mfn_v_Rewind();
        CKField* first = manager.mfn_p_GetNextRecord();
        if (first) reference = first->mfn_i64_GetRecordTime();
        manager.mfn_v_Rewind();
        if (!first) {
            KLOG_ERROR("failed in reading log data");
            return;
        }
    } else {
        reference = fn_i64_Now();
    }
    m_pProfile->m_xTimeRange.mfn_v_GetTimeRange(reference, m_i64MinTime, m_i64MaxTime);
    m_bTimeWindowSet = true;
}

void CLogFileAnalyzer::mfn_v_InitTrackingFileTmpData() {
    if (!m_pProfile) {
        KLOG_ERROR("invalid profile");
        return;
    }
    for (CTrackedFileItem& item : m_pProfile->m_vTrackFiles) {
        item.m_xFileName.mfn_v_CheckWildcard();
        item.m_xParam.mfn_v_CheckWildcard();
    }
}

void CLogFileAnalyzer::mfn_v_InitAdvertisingTmpData(CProjectData* project) {
    m_vAdMatch.clear();
    for (size_t i = 0; i < project->m_vAdvertising.size(); ++i) {
        CAdvertisingDefinition& ad = project->m_vAdvertising[i];
        ad.mfn_v_SplitURLs();
        m_vAdMatch.push_back({ad.m_sFilePath, ad.m_sFileQuery, 1, static_cast<int32_t>(i)});
        m_vAdMatch.push_back({ad.m_sClickPath, ad.m_sClickQuery, 0, static_cast<int32_t>(i)});
    }
    std::stable_sort(m_vAdMatch.begin(), m_vAdMatch.end(), [](const CAdMatchEntry& a, const CAdMatchEntry& b) {
        return a.path != b.path ? a.path < b.path : a.query < b.query;
    });
}

void CLogFileAnalyzer::mfn_v_MatchAdvertising(const CKField* record, int32_t& index, uint8_t& view) {
    index = -1;
    const char* path = record->mfn_psz_GetText(emLFFTFileName);
    if (m_vAdMatch.empty() || !path) return;
    const char* query = record->mfn_psz_GetText(emLFFTQueryString);
    const std::string_view key(path), keyQuery(query ? query : "");
    auto it = std::lower_bound(m_vAdMatch.begin(), m_vAdMatch.end(), key, [&](const CAdMatchEntry& e, std::string_view) {
        return e.path != key ? std::string_view(e.path) < key : std::string_view(e.query) < keyQuery;
    });
    if (it != m_vAdMatch.end() && it->path == key && it->query == keyQuery) {
        index = it->index;
        view = it->view;
    }
}

// ---- Per-record flow

bool CLogFileAnalyzer::mfn_b_ProcessRecord(CKField* record) {
    try {
        return mfn_b_CountRecord(record);
    } catch (const CKException& e) {
        KLOG_ERROR("exception catched");
        KLOG_ERROR(e.what());
    } catch (...) {
        KLOG_ERROR("exception catched");
    }
    return false;
}

bool CLogFileAnalyzer::mfn_b_CountRecord(CKField* record) {
    mfn_v_ResetRecordTmpData();
    m_pRecord = record;
    m_i64RecordTime = record->mfn_i64_GetRecordTime();
    const int32_t dayIdx = CKTime(m_i64RecordTime).mfn_id_GetDayIdx();
    if (!m_pCurDay) {
        m_i64RecordsSinceFlush = 0;
        m_pCurDay = m_xStatManager.mfn_p_SetCurDay(dayIdx);
        m_iCurDayIdx = dayIdx;
    } else if (dayIdx != m_iCurDayIdx) {
        mfn_v_SwitchDay(dayIdx);
    }
    if (m_pCurDay->hourly.empty()) m_pCurDay->mfn_v_Init(*m_pProject, *m_pProfile);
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
    m_pAgentRecord = nullptr;
    m_pTrackedFile = nullptr;
    m_pTrackedQuery = nullptr;
    m_pTrackedReferrer = nullptr;
    m_pFileReferrer = nullptr;
    m_pFileReferrerEntry = nullptr;
    m_pReferrerURL = nullptr;
    m_pReferrerSite = nullptr;
    m_pPhraseRecord = nullptr;
}

void CLogFileAnalyzer::mfn_v_SwitchDay(int32_t dayIdx) {
    mfn_v_ApplyVisitorFilter(true);
    if (!m_pProfile->m_bUniqueVisitorStat) {
        CUniqueVisitorMap& unique = m_xStatManager.mfn_x_GetUniqueIPSet();
        if (unique.IsEmpty()) {
            m_pCurDay->totals.counters[DAYSTAT_UNIQUEVISITORS] = m_pCurDay->clientAddresses.GetCount();
        } else {
            mfn_v_AddDayUniqueIPs();
            m_pCurDay->totals.counters[DAYSTAT_UNIQUEVISITORS] = unique.GetCount();
            if (dayIdx < m_iCurDayIdx && m_pCurDay->lastTime.GetTime() > fn_i64_Now() - 48 * 3600 &&
                m_xStatManager.mfn_i_GetUniqueIPDay() >= m_xStatManager.mfn_i_GetStoredUniqueIPDay())
                m_xStatManager.mfn_b_SaveUniqueIPData();
            unique.RemoveAll();
        }
    }
    m_i64RecordsSinceFlush = 0;
    m_pCurDay = m_xStatManager.mfn_p_SetCurDay(dayIdx);
    m_iCurDayIdx = dayIdx;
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
        KLOG_ERROR("Apply Visitor Filter failed");
    }
}

void CLogFileAnalyzer::mfn_v_ProcessErrors(CKField* record, CDayStatData* bucket) {
    const char* status = record->mfn_psz_GetText(emLFFTHTTPStatus);
    if (!status) return;
    if (std::strcmp(status, "304") == 0) bucket->totals.counters[DAYSTAT_HITS304] += 1;
    if (status[0] != '4' && status[0] != '5') return;
    m_bError = 1;
    bucket->totals.counters[DAYSTAT_ERRORHITS] += 1;
    const char* sub = record->mfn_psz_GetText(emLFFTSubStatus);
    char key[128];
    // Cut to the key buffer: status keys are short; a longer one is damage.
    const int written = sub ? std::snprintf(key, sizeof(key), "%s.%s", status, sub)
                            : std::snprintf(key, sizeof(key), "%s", status);
    if (written < 0) key[0] = '\0';
    fn_v_CountError(bucket->errors[key], *record);
}

void CLogFileAnalyzer::mfn_v_ProcessWin32Error(CKField* record, CDayStatData* bucket) {
    const char* status = record->mfn_psz_GetText(emLFFTWin32Status);
    if (!status || std::strcmp(status, "0") == 0) return;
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
    if (const char* t = record->mfn_psz_GetText(emLFFTLoadBalanceServerName)) count(bucket->servers[t]);
    if (const char* t = record->mfn_psz_GetText(emLFFTSiteName)) count(bucket->sites[t]);
    if (const char* ip = record->mfn_psz_GetText(emLFFTServerIP)) {
        const char* port = record->mfn_psz_GetText(emLFFTServerPort);
        if (port) {
            char key[256];
            if (std::snprintf(key, sizeof(key), "%s:%s", ip, port) < 0) key[0] = '\0';
            count(bucket->ipPorts[key]);
        } else {
            count(bucket->ipPorts[ip]);
        }
    }
    if (const char* t = record->mfn_psz_GetText(emLFFTCSHostName)) count(bucket->hosts[t]);
    if (const char* t = record->mfn_psz_GetText(emLFFTServerName)) count(bucket->computers[t]);
}

void CLogFileAnalyzer::mfn_v_ProcessAgent(CKField* record, CDayStatData* bucket) {
    const char* agent = record->mfn_psz_GetText(emLFFTUserAgent);
    if (!agent) return;
    if (!m_pAgentRecord) m_pAgentRecord = &bucket->userAgents[agent];
    m_pAgents->mfn_v_ProcessAgent(*m_pAgentRecord, *record, m_iPageFlag);
}
