// Copyright (c) Kurmo Rivex developers.
//
// The URL, tracked-file, visitor, query, referrer and visit-level steps of
// CRecordCounter (the per-record flow that calls them is in
// RecordCounter.cpp), and the visit phrases kept across a change of day.
// Classification is done once per distinct key and cached in the entry;
// counting an entry once per visit goes through the visitor's countedSet,
// keyed by the entry's address.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "analysis/RecordCounter.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "statdb/KField.h"
#include "statdb/PageTitlePicker.h"
#include "statdb/StatDataFiles.h"

namespace {

// Treats a null pointer and an empty text alike, so callers need one test before they use a field
// as a map key or take its length.
bool fn_b_HasText(const char* text) { return text && *text; }

// Query strings a tracked file keeps per day.
constexpr uint32_t kMaxTrackedQueries = 5000;

// Turns an entry's address into its key in a visitor's countedSet. The key means the same entry
// only while that entry stays where it is, so an entry must not move in memory during a visit that
// has counted it.
template <class T>
uint64_t fn_u64_Key(const T* record) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record));
}

// Adds one hit and its bytes, but no visit. Visits are raised separately, mostly behind
// mfn_b_FirstInVisit, because an entry can be hit many times in one visit.
void fn_v_Count(CWebBaseStatData& entry, int64_t bytes) {
    entry.counters[SORTFIELD_HITS] += 1;
    entry.counters[SORTFIELD_BANDWIDTH] += bytes;
}

}  // namespace

// Callers test the result for null, not for empty text: a query that is present but empty still
// puts a "?" into the key and rules out the default-page alias.
const char* CRecordCounter::mfn_psz_KeyQuery(const CKField* record) const {
    return m_pOption->m_xAnalyzeOption.m_bIgnoreParameter ? nullptr : record->mfn_psz_GetText(emLFFTQueryString);
}

// Requires a non-null path, which both routes to it check before they call mfn_v_BuildURLKeyOnce.
// The room is 262144 / 2 - 2 = 131070 bytes: after a path of 131060 bytes, "?" and the first 9
// bytes of the query still fit and the rest is dropped. Longer URLs that agree in their first
// 131070 bytes therefore share one entry.
int32_t CRecordCounter::mfn_i_BuildURLKey(const CKField* record) {
    char* out = m_pScratch.get();
    // The lower half only: the upper half holds lower-cased texts.
    const int32_t room = kScratchSize / 2 - 2;
    int32_t length = 0;
    // Copies only what still fits. Once the room is used up, room - length is 0 and further calls
    // add nothing, so length never passes room and the closing NUL stays in the lower half.
    auto append = [&](const char* text) {
        const size_t n = std::min(std::strlen(text), static_cast<size_t>(room - length));
        std::memcpy(out + length, text, n);
        length += static_cast<int32_t>(n);
    };
    append(record->mfn_psz_GetText(emLFFTFileName));
    if (const char* query = mfn_psz_KeyQuery(record)) {
        append("?");
        append(query);
    }
    out[length] = '\0';
    return length;
}

// Lower-cases only A to Z and leaves other bytes as they are. The upper half is shared with the
// site text of mfn_v_ClassifyReferrer, so neither text may be expected to survive a call of the
// other.
int32_t CRecordCounter::mfn_i_GetServerAttackIndex(const char* path) {
    // Lower-cased into the upper half of the scratch text, which the URL key
    // never reaches; cut to that half.
    char* lower = m_pScratch.get() + kScratchSize / 2;
    size_t n = 0;
    for (; path[n] && n < kScratchSize / 2 - 2; ++n) {
        const char c = path[n];
        lower[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    lower[n] = '\0';
    return m_xAttackMatch.mfn_i_Find(std::string_view(lower, n));
}

// Finds or creates the entry for the key, then may swap it for the entry of its directory when the
// file is a default page. It counts nothing itself: mfn_v_ProcessFile raises the hits afterwards,
// and the zero-hits test below relies on that order.
CWebFileStatData* CRecordCounter::mfn_p_GetURLRecord(CKField* record, CDayStatData* bucket) {
    char* path = record->mfn_psz_GetText(emLFFTFileName);
    if (!fn_b_HasText(path)) return nullptr;
    mfn_v_BuildURLKeyOnce(record);
    char* key = m_pScratch.get();
    if (!m_pURLRecord)
        m_pURLRecord = &m_xURLKey.mfn_x_FindOrInsertIn(bucket->urls, mfn_s_URLKey());
    CWebFileStatData* url = m_pURLRecord;
    if (url->mfn_i64_Hits() == 0) {
        url->attackIndex = mfn_i_GetServerAttackIndex(path);
        if (m_xFileItem.mfn_b_ParseFileURL(path)) {
            url->directoryRecord = &bucket->directories[m_xFileItem.directory];
            const char* extension = nullptr;
            // The file name is the tail of the path, so its start is the path length less the name
            // length. For "/docs/a.gif" that is 11 - 5 = 6, which points at "a.gif".
            const char* fileName = path + (std::strlen(path) - m_xFileItem.fileName.size());
            url->fileType = m_pOption->mfn_i_GetFileTypeIndex(fileName, &extension);
            if (fn_b_HasText(extension)) url->extensionRecord = &bucket->extensions[extension];
        }
        const kvector<std::string>& homePages = m_pProject->m_xSiteInfo.m_vsHomePage;
        const bool noQuery = !mfn_psz_KeyQuery(record);
        // An alias is made only for a page whose key holds no query, because then the key is the
        // path alone and one cut offset fits both texts. With a query in the key, the URL keeps
        // its own entry.
        if (noQuery && !homePages.empty() && url->fileType == 0 && !m_xFileItem.fileName.empty()) {
            for (const std::string& home : homePages) {
                if (m_xFileItem.fileName != home) continue;
                // With home page "index.html", "/docs/index.html" gives 16 - 10 = 6 and the path
                // becomes "/docs/". The record's own text is cut, so later steps that read the
                // file name, such as the tracked-file patterns, see the directory form.
                const int32_t cut = static_cast<int32_t>(std::strlen(path) - m_xFileItem.fileName.size());
                url->aliasCut = cut;
                path[cut] = '\0';
                CWebFileStatData* alias = &bucket->urls[path];
                alias->fileType = 0;
                if (alias != url) {
                    url->aliasRecord = alias;
                    // The key has to shrink with the path, since later steps use it for the visit
                    // path and the tracked files. The shorter length also makes m_xURLKey hash it
                    // again, because mfn_s_Of compares address and size.
                    if (cut < m_iURLKeyLength) {
                        key[cut] = '\0';
                        m_iURLKeyLength = cut;
                    }
                    url = alias;
                }
                break;
            }
        }
        if (m_bRequestTitles && url->fileType == 0 && m_bError == 0)
            mfn_v_RequestTitle(mfn_s_URLKey());
    } else if (url->aliasRecord) {
        const int32_t cut = url->aliasCut;
        if (cut < static_cast<int32_t>(std::strlen(path))) path[cut] = '\0';
        if (cut < m_iURLKeyLength) {
            key[cut] = '\0';
            m_iURLKeyLength = cut;
        }
        url = url->aliasRecord;
    }
    return url;
}

// Runs before the visitor, referrer and visit steps, which read the m_pURLRecord, m_iPageFlag and
// m_pTrackedFile it leaves behind. A record without a path leaves all of them untouched here.
void CRecordCounter::mfn_v_ProcessFile(CKField* record, CDayStatData* bucket) {
    CWebFileStatData* url = mfn_p_GetURLRecord(record, bucket);
    if (!url) return;
    // The entry returned may be the alias rather than the one looked up; storing it makes the
    // later steps count for the same entry as this one.
    m_pURLRecord = url;
    const int64_t bytes = record->mfn_i_GetInt(emLFFTBytes);
    const int32_t timeTaken = record->mfn_i_GetInt(emLFFTTimeTakenInMilliseconds);
    url->counters[SORTFIELD_HITS] += 1;
    // File type 0 marks a page. The flag is added as a number to the page view counters later, so
    // it must stay 0 or 1, and it has to be set before the page time is added below.
    if (url->fileType == 0) m_iPageFlag = 1;
    url->counters[SORTFIELD_BANDWIDTH] += record->mfn_i_GetInt(emLFFTSCBytes);
    if (url->extensionRecord) fn_v_Count(*url->extensionRecord, bytes);
    if (url->directoryRecord) fn_v_Count(*url->directoryRecord, bytes);
    url->timeTaken += timeTaken;
    bucket->totals.counters[DAYSTAT_TIMETAKEN] += timeTaken;
    if (m_iPageFlag) bucket->totals.counters[DAYSTAT_PAGETIMETAKEN] += timeTaken;
    if (m_bError == 0) mfn_v_ProcessTrackedFiles(record, bucket);
}

// Counts the record for at most one tracked file: the first item whose patterns match and whose
// key has or gets an entry ends the loop. If the limit refuses a new key, the following items are
// still tried.
void CRecordCounter::mfn_v_ProcessTrackedFiles(CKField* record, CDayStatData* bucket) {
    const char* path = record->mfn_psz_GetText(emLFFTFileName);
    const char* query = record->mfn_psz_GetText(emLFFTQueryString);
    const char* referrer = record->mfn_psz_GetText(emLFFTReferrer);
    const bool caseSensitive = !m_pOption->m_xAnalyzeOption.m_bConvertFileNameToLowCase;
    const int64_t bytes = record->mfn_i_GetInt(emLFFTBytes);
    for (const CTrackedFileItem& item : m_pProfile->m_vTrackFiles) {
        if (!item.m_xFileName.mfn_b_IsMatch(path, caseSensitive, false)) continue;
        const bool hasParam = !item.m_xParam.mfn_s_GetSearchText().empty();
        // A record without a query is matched as an empty text, so an item with a parameter
        // pattern counts it only if that pattern accepts an empty text.
        if (hasParam && !item.m_xParam.mfn_b_IsMatch(query ? query : "", query ? caseSensitive : true, false))
            continue;
        // The key: the URL key, or with "ignoreparameter" the path and the
        // query the parameter pattern matched (appended after the key).
        std::string_view key = mfn_s_URLKey();
        char* scratch = m_pScratch.get();
        if (hasParam && m_pOption->m_xAnalyzeOption.m_bIgnoreParameter && query) {
            // The query may use only what the URL key left of the lower half. With a key of 131000
            // bytes, room is 70, so at most 70 bytes of the query follow the "?" and the upper
            // half is not touched.
            const size_t room = kScratchSize / 2 - 2 - static_cast<size_t>(m_iURLKeyLength);
            const size_t n = std::min(std::strlen(query), room);
            scratch[m_iURLKeyLength] = '?';
            std::memcpy(scratch + m_iURLKeyLength + 1, query, n);
            key = std::string_view(scratch, static_cast<size_t>(m_iURLKeyLength) + 1 + n);
        }
        // The day keeps the files hit first, up to the limit, each with all
        // its hits (a negative limit keeps every file).
        CTrackedFilesStatMap& files = bucket->trackedFiles;
        uint32_t hash = 0;
        // The lookup also yields the hash, which the insertion below takes over, so a new key is
        // hashed once.
        CTrackedFilesStatMap::CAssoc* node = files.GetAssocAt(key, hash);
        // The cast is what makes a negative limit mean no limit: -1 becomes 4294967295, which the
        // count stays below. A limit of 0 admits no new file.
        if (!node && files.GetCount() < static_cast<uint32_t>(m_pOption->m_xAnalyzeOption.m_iTrackFileLimit))
            node = files.mfn_p_FindOrInsertAssoc(key, hash);
        // Puts back the terminator that the "?" may have overwritten, so the scratch text ends at
        // the URL key again for the next item and the later steps. It comes after the insertion
        // because key may still point at the longer text.
        scratch[m_iURLKeyLength] = '\0';
        if (node) {
            CTrackedFilesStatData& entry = node->value;
            // The title is requested on the entry's first hit only, so this test has to come
            // before the hit is counted.
            if (m_bRequestTitles && entry.mfn_i64_Hits() == 0 && m_pURLRecord && m_pURLRecord->fileType == 0)
                mfn_v_RequestTitle(path, hasParam && query ? std::string_view(query) : std::string_view());
            fn_v_Count(entry, bytes);
            m_pTrackedFile = &entry;
            if (fn_b_HasText(referrer)) {
                m_pTrackedReferrer =
                    &m_xReferrer.mfn_x_FindOrInsertIn(entry.referrers, referrer);
                fn_v_Count(*m_pTrackedReferrer, bytes);
            }
            return;
        }
    }
}

// The hashes taken here stay in the three CHashedText members, so the later lookups of the same
// texts do not hash them again. Keys whose entries are already known for the record are left out.
void CRecordCounter::mfn_v_PrefetchEntries(CKField* record, CDayStatData* bucket) {
    // Most records miss the cache in these three maps; started together,
    // the misses overlap instead of following one another.
    const bool url = !m_pURLRecord && fn_b_HasText(record->mfn_psz_GetText(emLFFTFileName));
    if (url) {
        mfn_v_BuildURLKeyOnce(record);
        m_xURLKey.mfn_s_Of(mfn_s_URLKey());
    }
    if (m_pszVisitorKey) m_xVisitorKey.mfn_s_Of(m_pszVisitorKey);
    const char* referrer = record->mfn_psz_GetText(emLFFTReferrer);
    const bool refURL = !m_pReferrerURL && fn_b_HasText(referrer);
    if (refURL) m_xReferrer.mfn_s_Of(referrer);
    // The loop over the maps is inside the loop over the stages: the first stage is started for
    // all three before the second begins. Doing both stages map by map would bring back the
    // waiting in sequence.
    for (const bool node : {false, true}) {
        if (url) bucket->urls.mfn_v_Prefetch(m_xURLKey.text, m_xURLKey.hash, node);
        if (m_pszVisitorKey) bucket->clientHosts.mfn_v_Prefetch(m_xVisitorKey.text, m_xVisitorKey.hash, node);
        if (refURL) bucket->referringURLs.mfn_v_Prefetch(m_xReferrer.text, m_xReferrer.hash, node);
    }
}

// Requires m_pVisitorRecord, so it may be called only after mfn_v_ProcessVisitor has set it. The
// answer comes from inserting the key: the first call in a visit inserts it and returns true,
// later ones find it and return false until a new visit empties the set.
bool CRecordCounter::mfn_b_FirstInVisit(uint64_t key) {
    bool inserted = false;
    int64_t& value = m_pVisitorRecord->countedSet.mfn_x_FindOrInsert(key, inserted);
    if (inserted) value = 1;
    return inserted;
}

// Finds the visitor, decides whether the record opens a new visit, then counts the URL within that
// visit. It uses the agent and URL entries of the same record, so those must be known by now, and
// it sets the visitor record that the referrer and visit steps need.
void CRecordCounter::mfn_v_ProcessVisitor(CKField* record, CDayStatData* bucket) {
    if (!m_pszVisitorKey) return;
    const char* host = record->mfn_psz_GetText(emLFFTRemoteHost);
    const int64_t bytes = record->mfn_i_GetInt(emLFFTBytes);
    const int32_t session = m_pOption->m_iSessionLength;
    // The node too: it names the visitor in mfn_v_StashVisitPhrases.
    const std::string_view visitorKey = m_xVisitorKey.mfn_s_Of(m_pszVisitorKey);
    CClientHostStatMap::CAssoc* visitorNode =
        bucket->clientHosts.mfn_p_FindOrInsertAssoc(visitorKey, m_xVisitorKey.hash);
    CClientHostStatData& v = visitorNode->value;
    // Only an entry without hits and without an open visit may take over a parked one. This must
    // precede the first hit count and the session test, which then compares against the carried
    // visit's last access instead of starting a new visit.
    if (m_bSeveralOpenDays && bucket == m_pCurDay && v.counters[SORTFIELD_HITS] == 0 && !v.mfn_b_IsVisitOpen())
        mfn_v_CarryParkedVisitor(visitorNode);
    m_pVisitorNode = visitorNode;
    m_pVisitorRecord = &v;
    // The visit's set is looked up for the URL below, after the address and
    // path lookups: its cache miss overlaps theirs.
    if (m_pURLRecord) v.countedSet.mfn_v_Prefetch(fn_u64_Key(m_pURLRecord));
    v.counters[SORTFIELD_HITS] += 1;
    v.counters[SORTFIELD_BANDWIDTH] += bytes;
    v.counters[SORTFIELD_PAGEVIEWS] += m_iPageFlag;
    // Address, range and robot mark are taken from the visitor's first hit of the day and are not
    // looked up again for later hits.
    if (v.counters[SORTFIELD_HITS] == 1) {
        if (host) {
            v.hostText.mfn_v_Assign(host);
            v.rangeData = fn_p_GetLogDataManager()->m_xIPInfo.mfn_p_GetIPRangeData(host);
        }
        if (m_pAgentRecord && (m_pAgentRecord->saveFlag & kSaveFlagRobot)) {
            v.isRobot = 1;
            // The robot's index is kept above the low 16 bits of saveFlag: a value of 0x00050000
            // plus flag bits gives index 5.
            v.robotIndex = static_cast<int32_t>(m_pAgentRecord->saveFlag >> 16);
        }
    }
    CWebBaseStatData* ipRecord = nullptr;
    if (host) {
        // Mostly the visitor key itself: its entry is found once a day.
        if (host == m_pszVisitorKey) {
            if (!v.addressRecord)
                v.addressRecord = &bucket->clientAddresses.mfn_x_FindOrInsertHashed(visitorKey, m_xVisitorKey.hash);
            ipRecord = v.addressRecord;
        } else {
            ipRecord = &bucket->clientAddresses[host];
        }
        ipRecord->counters[SORTFIELD_HITS] += 1;
        ipRecord->counters[SORTFIELD_BANDWIDTH] += bytes;
        ipRecord->counters[SORTFIELD_PAGEVIEWS] += m_iPageFlag;
    }
    // Whole minutes, rounded towards zero. With a session length of 30, a gap of 1799 seconds
    // gives 29 and continues the visit, while 1800 gives 30 and opens a new one. Records out of
    // order are tolerated: 1859 seconds earlier gives -30 and still belongs to the visit, 1860
    // gives -31 and does not.
    const int64_t minutes = (m_i64RecordTime - v.lastAccess) / 60;
    if (minutes >= session || minutes < -session) {
        m_bNewVisit = 1;
        v.countedSet.mfn_v_EmptyKeepingMemory();
        // The ended visit is closed before its fields are reset: its end is counted while
        // currentPage still names the last page, and its stay below while visitStart still holds
        // the old start.
        if (v.currentPage) bucket->mfn_v_CountVisitEnd(v);
        v.currentPage = nullptr;
        v.pathNode = nullptr;
        // The pages a carried visit brought belong to it: a new visit
        // without a page is carried on without them.
        if (!v.visitPages.empty()) v.visitPages.clear();
        v.visitDepth = 0;
        bucket->mfn_v_CountVisitStay(v);
        bucket->totals.counters[DAYSTAT_VISITS] += 1;
        v.counters[SORTFIELD_VISITS] += 1;
        if (ipRecord) ipRecord->counters[SORTFIELD_VISITS] += 1;
        v.visitStart = m_i64RecordTime;
        v.visitReferrer = nullptr;
        // A phrase belongs to the visit it brought, like the visit referrer.
        v.visitPhrase = nullptr;
        // Assigned (not emptied): an assigned empty text carries "no
        // referrer" through "live.dat".
        v.openVisitText.mfn_v_Assign(std::string_view("", 0));
    }
    // Set only after the gap was measured; setting it earlier would make every gap 0 and no visit
    // would ever end.
    v.lastAccess = m_i64RecordTime;

    CWebFileStatData* url = m_pURLRecord;
    if (url) {
        if (url->fileType == 0) {
            // The key as the URL map hashed it (re-hashed when an alias cut it).
            const std::string_view key = m_xURLKey.mfn_s_Of(mfn_s_URLKey());
            // The first page of a visit is its entry page. A visit may open with an image or
            // another file, so this can happen on a later record than the one that set
            // m_bNewVisit.
            if (!v.currentPage) {
                v.currentPage = url;
                url->entries += 1;
                bucket->totals.counters[DAYSTAT_PAGEVISITS] += 1;
            }
            // The first page hangs below the root, and each different page after it goes one level
            // deeper. A reload of the same page adds no step, and at the maximum depth the node
            // stays where it is, so long visits share the path of their first pages.
            if (!v.pathNode) {
                v.pathNode = bucket->visitPathRoot.mfn_p_GetChild(key, m_xURLKey.hash);
            } else if (v.currentPage != url && v.pathNode->depth < m_pOption->m_xAnalyzeOption.m_iMaxPathDepth) {
                v.pathNode = v.pathNode->mfn_p_GetChild(key, m_xURLKey.hash);
            }
            if (v.pathNode) v.visitDepth = v.pathNode->depth;
            // The time goes to the page being left, so currentPage must change only afterwards:
            // page A at 100 and page B at 160 give A 60 seconds. The test against visitStart drops
            // times of an earlier visit: if an image opens this visit at 5000 and the last page
            // was at 2000, the 3000 seconds between are not counted.
            if (v.currentPage && !m_bNewVisit && v.lastPageTime >= v.visitStart && m_i64RecordTime > v.lastPageTime)
                v.currentPage->pageStay += m_i64RecordTime - v.lastPageTime;
            v.lastPageTime = m_i64RecordTime;
            v.currentPage = url;
        }
        if (mfn_b_FirstInVisit(fn_u64_Key(url))) url->counters[SORTFIELD_VISITS] += 1;
        if (url->directoryRecord && mfn_b_FirstInVisit(fn_u64_Key(url->directoryRecord)))
            url->directoryRecord->counters[SORTFIELD_VISITS] += 1;
        if (url->attackIndex >= 0 && host) {
            const uint64_t attackKey = static_cast<uint64_t>(url->attackIndex);
            // For an attack the set holds a position in serverAttacks, not a mark. The position is
            // checked against the list's size before use, and -1 as the gap stands for no earlier
            // item.
            const int64_t* at = v.countedSet.mfn_p_Find(attackKey);
            CServerAttackItem* item = nullptr;
            if (at && *at >= 0 && static_cast<size_t>(*at) < bucket->serverAttacks.size())
                item = &bucket->serverAttacks[static_cast<size_t>(*at)];
            const int64_t gap = item ? (m_i64RecordTime - item->lastTime) / 60 : -1;
            // Hits of the same attack from the same host extend one item as long as the pause is
            // within the session length. With 30, a hit 20 minutes after the last one moves
            // lastTime; one after 31 minutes adds a new item. The host is compared because the
            // visitor key need not be the host.
            if (item && item->hostText == host && gap >= 0 && gap <= session) {
                item->lastTime = m_i64RecordTime;
            } else {
                const CAgentList& attacks = m_pOption->m_vAgentList[AGENT_SERVERATTACK];
                CServerAttackItem added;
                added.hostText = host;
                added.firstTime = added.lastTime = m_i64RecordTime;
                if (static_cast<size_t>(url->attackIndex) < attacks.size())
                    added.attackId = attacks[static_cast<size_t>(url->attackIndex)].m_iID;
                bucket->serverAttacks.push_back(std::move(added));
                // Taken after the push, so size - 1 is the new item's position. It replaces any
                // older position, and the next hit of this visit extends the newest item.
                v.countedSet[attackKey] = static_cast<int64_t>(bucket->serverAttacks.size() - 1);
            }
        }
    }
    mfn_v_ProcessQuery(record);
}

// Cuts the record's query text at each "=" and "&", so it comes last in mfn_v_ProcessVisitor; a
// step that needs the whole query has to run earlier. Only records with a tracked file get this
// far.
void CRecordCounter::mfn_v_ProcessQuery(CKField* record) {
    char* query = record->mfn_psz_GetText(emLFFTQueryString);
    if (!fn_b_HasText(query) || !m_pTrackedFile) return;
    const int64_t bytes = record->mfn_i_GetInt(emLFFTBytes);
    // The file keeps the query strings sent first, up to kMaxTrackedQueries,
    // each with all its hits.
    kfixed_stringmap<CWebBaseStatData>& queries = m_pTrackedFile->queries;
    // The whole query has to be looked up before the loop below writes NULs into it. Past the
    // limit a new query gets no entry of its own and m_pTrackedQuery stays null, but its
    // parameters are still counted.
    const std::string_view whole(query);
    uint32_t hash = 0;
    auto* node = queries.GetAssocAt(whole, hash);
    if (!node && queries.GetCount() < kMaxTrackedQueries) node = queries.mfn_p_FindOrInsertAssoc(whole, hash);
    if (node) {
        m_pTrackedQuery = &node->value;
        fn_v_Count(*m_pTrackedQuery, bytes);
    }
    auto countOnce = [&](CWebBaseStatData& entry) {
        entry.counters[SORTFIELD_HITS] += 1;
        if (mfn_b_FirstInVisit(fn_u64_Key(&entry))) entry.counters[SORTFIELD_VISITS] += 1;
    };
    CSplittedParameterStatData* name = nullptr;
    char* text = query;
    // For "id=7&x", "=" makes "id" the name, "&" counts "7" among its values and clears the name,
    // and the end counts "x" as a parameter without a value. An empty value, as in "id=&x", counts
    // only the name. The separator is kept in c, since the text itself is overwritten before c is
    // tested.
    for (char* p = query;; ++p) {
        const char c = *p;
        if (c != '=' && c != '&' && c != '\0') continue;
        *p = '\0';
        if (c == '=') {
            name = &m_pTrackedFile->parameters[text];
            countOnce(*name);
        } else if (*text) {
            if (name)
                countOnce(name->values[text]);
            else
                countOnce(m_pTrackedFile->parameters[text]);
            name = nullptr;
        } else {
            name = nullptr;
        }
        if (c == '\0') break;
        text = p + 1;
    }
}

// Leaves the referrer's URL, site and phrase entries in the members that mfn_v_ProcessReferrer
// reads. A URL entry that already has its site takes the short way and is not parsed again, so
// whatever a later hit needs must be stored in the entry here.
void CRecordCounter::mfn_v_ClassifyReferrer(const char* referrer, CDayStatData* bucket) {
    if (m_pReferrerURL) return;
    CReferrerURLStatData& refURL =
        m_xReferrer.mfn_x_FindOrInsertIn(bucket->referringURLs, referrer);
    m_pReferrerURL = &refURL;
    if (refURL.siteRecord) {
        m_pReferrerSite = refURL.siteRecord;
        m_pPhraseRecord = refURL.phraseRecord;
        m_xPhraseText = refURL.phraseText;
        return;
    }
    CRefererItemData parts;
    fn_b_ParseRefererURL(referrer, parts);
    // Lower-cased site in the upper half of the scratch text.
    char* site = m_pScratch.get() + kScratchSize / 2;
    const size_t n = std::min(parts.site.size(), static_cast<size_t>(kScratchSize / 2 - 2));
    for (size_t i = 0; i < n; ++i) {
        const char c = parts.site[i];
        site[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    site[n] = '\0';
    const std::string_view siteView(site, n);
    CReferrerSiteStatData& siteRecord = bucket->referringSites[siteView];
    // The site is classified once even when many URLs point to it; a second URL of the same site
    // finds the type already set.
    if (siteRecord.mfn_i64_Hits() == 0 && siteRecord.siteType == kSiteTypeUnclassified) {
        // Own addresses are tried first and win over the search engines. Each try overwrites
        // siteType, so after a failed loop it holds only the last answer, which the engine lookup
        // below replaces.
        for (const std::string& own : m_pProject->m_xSiteInfo.m_vsURL) {
            siteRecord.siteType = fn_i_CheckIsInternalSite(own, siteView);
            if (siteRecord.siteType == kSiteTypeOwnSite) {
                bucket->flags |= 2;
                break;
            }
        }
        if (siteRecord.siteType != kSiteTypeOwnSite)
            siteRecord.siteType =
                fn_i_GetSearchEngineIndex(fn_p_GetLogDataManager()->m_xKeywordTable, siteView, siteRecord.engineParam);
    }
    refURL.siteRecord = &siteRecord;
    m_pReferrerSite = &siteRecord;
    // A type of 0 or more is an index into searchEngines. It is checked against the day's list
    // before use; without a matching engine or a phrase, the site still counts as a search engine
    // in the flags, only without a phrase entry.
    if (siteRecord.siteType >= 0) {
        if (!parts.path.empty() && static_cast<size_t>(siteRecord.siteType) < bucket->searchEngines.size() &&
            fn_b_GetSEPhrase(*m_pOption, siteRecord, parts.path, *m_pPhrase) && m_pPhrase->m_iLength > 0) {
            CSearchEngineStatData& engine = bucket->searchEngines[static_cast<size_t>(siteRecord.siteType)];
            CReferrerStatMap::CAssoc* entry = engine.phrases.mfn_p_FindOrInsertAssoc(m_pPhrase->mfn_s_View());
            m_pPhraseRecord = &entry->value;
            refURL.phraseRecord = m_pPhraseRecord;
            // The map's copy of the text: a later hit from this referrer
            // names the phrase without parsing it again.
            refURL.phraseText = entry->key.mfn_s_View();
            m_xPhraseText = refURL.phraseText;
        }
        bucket->flags |= 4;
    } else if (siteRecord.siteType == kSiteTypeOtherSite) {
        bucket->flags |= 1;
    }
}

// Runs after the visitor step, so that the phrase and referrer attach to the visit this record
// belongs to, and before mfn_v_ProcessVisits, which credits hits to them.
void CRecordCounter::mfn_v_ProcessReferrer(CKField* record, CDayStatData* bucket) {
    const char* referrer = record->mfn_psz_GetText(emLFFTReferrer);
    if (!fn_b_HasText(referrer)) return;
    mfn_v_ClassifyReferrer(referrer, bucket);
    const int32_t siteType = m_pReferrerSite->siteType;
    const int64_t bytes = record->mfn_i_GetInt(emLFFTBytes);
    if (m_pPhraseRecord) {
        // The phrase gets a visit when the visitor takes it, not on each hit: further hits with
        // the same phrase find it already set. Only visitors of the current day are noted, not
        // those of another bucket.
        if (m_pVisitorRecord && m_pVisitorRecord->visitPhrase != m_pPhraseRecord) {
            m_pVisitorRecord->visitPhrase = m_pPhraseRecord;
            m_pPhraseRecord->counters[SORTFIELD_VISITS] += 1;
            if (bucket == m_pCurDay && m_pVisitorNode)
                mfn_v_NotePhraseVisitor(m_pVisitorNode, m_pPhraseRecord, m_pReferrerSite->siteType, m_xPhraseText);
        }
        if (m_pURLRecord) {
            m_pURLRecord->phraseHits += 1;
            m_pURLRecord->phrases[m_xPhraseText].counters[SORTFIELD_HITS] += 1;
        }
    }
    // Without the site's address every referrer looks foreign: nothing can
    // be told stolen.
    const bool siteKnown = !m_pProject->m_xSiteInfo.m_vsURL.empty();
    // Counts files other than pages that were requested from a foreign site. Pages are left out,
    // since a link from another site to a page is an ordinary referral.
    if (m_pURLRecord && m_pURLRecord->fileType != 0 && siteType != kSiteTypeOwnSite && siteKnown) {
        CFileReferrerStataData& fileRef = m_xURLKey.mfn_x_FindOrInsertIn(bucket->fileReferrers, mfn_s_URLKey());
        fn_v_Count(fileRef, bytes);
        m_pFileReferrer = &fileRef;
        m_pFileReferrerEntry = &m_xReferrer.mfn_x_FindOrInsertIn(fileRef.referrers, referrer);
        fn_v_Count(*m_pFileReferrerEntry, bytes);
    }
    if (siteType != kSiteTypeOwnSite && m_pVisitorRecord) {
        // Tested before visitReferrer is set below, so only the first foreign referrer of a visit
        // gets the visit.
        if (!m_pVisitorRecord->visitReferrer) m_pReferrerURL->counters[SORTFIELD_VISITS] += 1;
        // Without the site's address its own pages look foreign, and the
        // links followed inside the site would take the visit from the
        // referrer that brought it: the first one stays.
        const bool replaces = !m_pVisitorRecord->visitReferrer || siteKnown;
        if (replaces && m_pVisitorRecord->visitReferrer != m_pReferrerURL) {
            m_pVisitorRecord->visitReferrer = m_pReferrerURL;
            // Its text: the tracked files' visit referrers and "live.dat".
            m_pVisitorRecord->openVisitText.mfn_v_Assign(referrer);
        }
    }
}

// Credits the record to what brought the visit. The visit's referrer and phrase get every hit,
// also of records that carry no referrer: a visit of 10 records after one search adds 10 hits to
// that phrase.
void CRecordCounter::mfn_v_ProcessVisits(CKField* record, CDayStatData* bucket) {
    CClientHostStatData* v = m_pVisitorRecord;
    if (!v) return;
    const int64_t bytes = record->mfn_i_GetInt(emLFFTBytes);
    auto countHit = [&](CWebBaseStatData& entry) {
        fn_v_Count(entry, bytes);
        entry.counters[SORTFIELD_PAGEVIEWS] += m_iPageFlag;
    };
    if (v->visitReferrer) countHit(*v->visitReferrer);
    if (v->visitPhrase) countHit(*v->visitPhrase);
    // The offset keeps advertisement keys apart from the attack indexes in the same set:
    // advertisement 3 is 0x100000003, attack 3 is 3. The range check comes first, so an index
    // outside the list leaves no key behind.
    if (m_iAdIndex >= 0 && static_cast<size_t>(m_iAdIndex) < bucket->advertisings.size() &&
        mfn_b_FirstInVisit(static_cast<uint64_t>(0x100000000ULL) + static_cast<uint64_t>(m_iAdIndex))) {
        CAdvertisingStatData& ad = bucket->advertisings[static_cast<size_t>(m_iAdIndex)];
        (m_bAdView == 1 ? ad.views : ad.clicks).counters[SORTFIELD_VISITS] += 1;
    }
    if (m_pFileReferrer && mfn_b_FirstInVisit(fn_u64_Key(m_pFileReferrer))) {
        m_pFileReferrer->counters[SORTFIELD_VISITS] += 1;
        if (m_pFileReferrerEntry) m_pFileReferrerEntry->counters[SORTFIELD_VISITS] += 1;
        // Raised only when the record that opens the visit is itself such a file request, not when
        // one follows later in the visit.
        if (m_bNewVisit) bucket->totals.counters[DAYSTAT_STOLENOBJECTVISITS] += 1;
    }
    if (m_pTrackedFile) {
        if (mfn_b_FirstInVisit(fn_u64_Key(m_pTrackedFile))) {
            m_pTrackedFile->counters[SORTFIELD_VISITS] += 1;
            if (m_pTrackedQuery) m_pTrackedQuery->counters[SORTFIELD_VISITS] += 1;
        }
        if (m_pTrackedReferrer && mfn_b_FirstInVisit(fn_u64_Key(m_pTrackedReferrer)))
            m_pTrackedReferrer->counters[SORTFIELD_VISITS] += 1;
        if (v->visitReferrer && v->openVisitText.length > 0) {
            const std::string_view referrer = v->openVisitText.mfn_s_View();
            uint32_t hash = 0;
            auto* found = m_pTrackedFile->referrers.GetAssocAt(referrer, hash);
            // If the visit's referrer is the one this very record sent, it was already counted
            // among the file's referrers, so it is not counted as a visit referrer as well. The
            // lookup inserts nothing.
            if (!found || &found->value != m_pTrackedReferrer) {
                CWebBaseStatData& visitRef = m_pTrackedFile->visitReferrers[referrer];
                fn_v_Count(visitRef, bytes);
                if (mfn_b_FirstInVisit(fn_u64_Key(&visitRef))) visitRef.counters[SORTFIELD_VISITS] += 1;
            }
        }
    }
    if (m_pAgentRecord) {
        if (m_bNewVisit) m_pAgentRecord->counters[SORTFIELD_VISITS] += 1;
        if ((m_pAgentRecord->saveFlag & kSaveFlagRobot) && m_pURLRecord) m_pURLRecord->fileFlags |= kFileFlagRobot;
    }
}

// Requires an installed picker, as the global is used without a test; both callers check
// m_bRequestTitles first. An empty query adds no "?".
void CRecordCounter::mfn_v_RequestTitle(std::string_view path, std::string_view query) {
    std::string url = m_sHomePage;
    url.append(path);
    if (!query.empty()) url.append("?").append(query);
    g_pPageTitlePicker->mfn_v_RequestTitle(url);
}

// Replaces the stash instead of adding to it. Keys and phrases are copied into strings, so the
// stash no longer depends on the day's maps once this returns.
void CRecordCounter::mfn_v_StashPhrasesOf(const kvector<CPhraseVisitor>& noted) {
    m_mapCarriedPhrases.clear();
    // A visitor noted more than once gives the same phrase each time it
    // still holds it; one whose phrase changed since is skipped.
    for (const CPhraseVisitor& entry : noted)
        if (entry.node->value.visitPhrase == entry.phrase)
            m_mapCarriedPhrases[std::string(entry.node->key.mfn_s_View())] = {entry.engine, std::string(entry.text)};
}

// The current day's visitors are still in m_vPhraseVisitors, while those of a parked day are kept
// under its index, hence the two sources.
void CRecordCounter::mfn_v_StashPhrasesOfDay(int32_t dayIdx) {
    if (dayIdx == m_iCurDayIdx) {
        mfn_v_StashPhrasesOf(m_vPhraseVisitors);
        return;
    }
    const auto noted = m_mapParkedPhraseVisitors.find(dayIdx);
    if (noted != m_mapParkedPhraseVisitors.end()) mfn_v_StashPhrasesOf(noted->second);
}

// Appends to the entries already in carried, in no particular order.
void CRecordCounter::mfn_v_GetCarriedPhrases(CCarriedDayState& carried) const {
    for (const auto& [visitor, phrase] : m_mapCarriedPhrases) carried.entries.push_back({visitor, phrase.first, phrase.second});
}

// Replaces the stash; if a visitor occurs twice in carried, the later entry wins.
void CRecordCounter::mfn_v_SetCarriedPhrases(const CCarriedDayState& carried) {
    m_mapCarriedPhrases.clear();
    for (const CCarriedPhrase& entry : carried.entries) m_mapCarriedPhrases[entry.visitor] = {entry.engine, entry.phrase};
}

// Without a current day the noted nodes are not read, only forgotten. The list is emptied in both
// cases because its pointers lead into the day being left.
void CRecordCounter::mfn_v_StashVisitPhrases() {
    if (m_pCurDay)
        mfn_v_StashPhrasesOf(m_vPhraseVisitors);
    else
        m_mapCarriedPhrases.clear();
    m_vPhraseVisitors.clear();
}

// Must run after the visitors are carried over and before the day's first record is counted, as a
// visitor with a hit is passed over. The phrase entries get neither hits nor visits here.
void CRecordCounter::mfn_v_RelinkCarriedVisitors() {
    if (!m_pCurDay || m_mapCarriedPhrases.empty()) return;
    for (POSITION pos = m_pCurDay->clientHosts.GetStartPosition(); pos;) {
        CClientHostStatMap::CAssoc* node = nullptr;
        m_pCurDay->clientHosts.GetNextAssoc(pos, node);
        // Only visitors just carried over (no hit of this day yet).
        if (!node || !node->value.mfn_b_IsVisitOpen() || node->value.mfn_i64_Hits() > 0) continue;
        const auto found = m_mapCarriedPhrases.find(std::string(node->key.mfn_s_View()));
        if (found == m_mapCarriedPhrases.end()) continue;
        // The cast also turns a negative engine number into a huge one, so a single comparison
        // rejects both ends of the range.
        const size_t engine = static_cast<size_t>(found->second.first);
        if (engine >= m_pCurDay->searchEngines.size()) continue;
        CReferrerStatMap& phrases = m_pCurDay->searchEngines[engine].phrases;
        CReferrerStatMap::CAssoc* phrase = phrases.mfn_p_FindOrInsertAssoc(std::string_view(found->second.second));
        node->value.visitPhrase = &phrase->value;
        // Noted again so that the next change of day can pass the phrase on. The text is taken
        // from the phrase map's key and not from the stash, which is emptied below.
        mfn_v_NotePhraseVisitor(node, &phrase->value, found->second.first, phrase->key.mfn_s_View());
    }
    m_mapCarriedPhrases.clear();
}
