// Copyright (c) Kurmo Rivex developers.
#include "statdb/PeriodStatData.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/KArchive.h"
#include "foundation/TaskPool.h"
#include "foundation/WorkerThreads.h"

// ---------------------------------------------------------------------------
// Totals block

CBaseSumData CDayStatBasicData::mfn_x_GetGroup(int32_t first) const
{
    // A group is a run of four counters starting at first, in the order hits, visits, pageviews,
    // bandwidth. mfn_v_AddGroup writes the same order, so the two must change together. first must
    // be the start of a group; it is not checked here.
    CBaseSumData sum;
    sum.hits = counters[first];
    sum.visits = counters[first + 1];
    sum.pageviews = counters[first + 2];
    sum.bandwidth = counters[first + 3];
    return sum;
}

// Reads the four base counters through mfn_x_GetGroup, then the three that follow them, so first
// must start a group of seven: first + 6 is the last index read.
CExSumData CDayStatBasicData::mfn_x_GetExGroup(int32_t first) const
{
    CExSumData sum;
    static_cast<CBaseSumData&>(sum) = mfn_x_GetGroup(first);
    sum.singlePageVisits = counters[first + 4];
    sum.multiPageVisits = counters[first + 5];
    sum.stayLength = counters[first + 6];
    return sum;
}

void CDayStatBasicData::mfn_v_AddGroup(int32_t first, const CBaseSumData& sum)
{
    counters[first] += sum.hits;
    counters[first + 1] += sum.visits;
    counters[first + 2] += sum.pageviews;
    counters[first + 3] += sum.bandwidth;
}

// The counterpart of mfn_x_GetExGroup. The sums are added to what the counters hold, so calling it
// twice with the same sum counts it twice.
void CDayStatBasicData::mfn_v_AddExGroup(int32_t first, const CExSumData& sum)
{
    mfn_v_AddGroup(first, sum);
    counters[first + 4] += sum.singlePageVisits;
    counters[first + 5] += sum.multiPageVisits;
    counters[first + 6] += sum.stayLength;
}

void fn_v_DayStatBasicData_Init(CDayStatBasicData& data) { std::fill(std::begin(data.counters), std::end(data.counters), 0); }

void fn_v_DayStatBasicData_Add(CDayStatBasicData& to, const CDayStatBasicData& from)
{
    for (int i = 0; i < DAYSTAT_COUNT; ++i) to.counters[i] += from.counters[i];
}

namespace {

const CWebLogOption& fn_x_Options() { return fn_p_GetLogDataManager()->m_xOption; }

// Adds one to the counter that field selects. A null record is skipped, so callers can pass a
// visit's referrer or phrase without testing whether it has one.
void fn_v_AddHostVisitFields(CReferrerStatData* record, uint32_t CReferrerStatData::*field)
{
    if (record) ++(record->*field);
}

// Adds other's elements into to when both have the same size.
template <class T, class F>
void fn_v_AddVectors(kvector<T>& to, const kvector<T>& other, F add)
{
    // Elements are matched by position alone, so vectors of different sizes cannot be paired. In
    // that case the mismatch is logged and to stays as it was, rather than being added in part.
    if (to.size() != other.size()) {
        KLOG_ERROR("invalid parameter");
        return;
    }
    for (size_t i = 0; i < to.size(); ++i) add(to[i], other[i]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Day

CDayStatData::CDayStatData() { CDayStatData::mfn_v_Clear(); }

CDayStatData::~CDayStatData() = default;

void CDayStatData::mfn_v_Clear()
{
    firstTime = CKTime();
    lastTime = CKTime();
    hasTimes = 0;
    reserved = -1;
    flags = 0;
    fn_v_DayStatBasicData_Init(totals);
    // Client hosts first: they point into the other maps and the tree.
    clientHosts.RemoveAll();
    computers.RemoveAll();
    hosts.RemoveAll();
    ipPorts.RemoveAll();
    servers.RemoveAll();
    sites.RemoveAll();
    clientAddresses.RemoveAll();
    users.RemoveAll();
    urls.RemoveAll();
    directories.RemoveAll();
    extensions.RemoveAll();
    userAgents.RemoveAll();
    errors.RemoveAll();
    windowsErrors.RemoveAll();
    fileReferrers.RemoveAll();
    referringURLs.RemoveAll();
    referringSites.RemoveAll();
    trackedFiles.RemoveAll();
    visitLengths.RemoveAll();
    // The vectors drop to size 0 here, and mfn_v_Init gives the configured ones their sizes again.
    // Until then fn_v_AddVectors refuses to add a sized day to this one.
    fileTypes.clear();
    searchEngines.clear();
    serverAttacks.clear();
    advertisings.clear();
    hourly.clear();
    visitPathRoot.mfn_v_Reset();
    unsitedReferrers.RemoveAll();
}

void CDayStatData::mfn_v_Init(const CProjectData& project, const CProfileData& /*profile*/)
{
    const CWebLogOption& option = fn_x_Options();
    // The sizes follow the lists in the options and the project, and an element's position is its
    // only identity. Days that are added together therefore need the same lists in the same order.
    // fileTypes has one entry more than its list.
    fileTypes.resize(option.m_vFileType.size() + 1);
    searchEngines.resize(option.m_vSearchEngine.size());
    advertisings.resize(project.m_vAdvertising.size());
    hourly.resize(24);
}

// The flag-carrying members, for the two walks.
template <class F>
static void fn_v_ForEachFlaggedMember(CDayStatData& day, F walk)
{
    // A member that carries save flags has to be listed here, or the reset and collect walks pass
    // it by. searchEngines is a vector while its neighbours are maps, so a walk must accept both.
    // The visit path tree is not listed; ResetSaveFlag and CollectSaveFlag handle it themselves.
    walk(day.clientHosts);
    walk(day.clientAddresses);
    walk(day.users);
    walk(day.urls);
    walk(day.directories);
    walk(day.extensions);
    walk(day.userAgents);
    walk(day.errors);
    walk(day.windowsErrors);
    walk(day.fileReferrers);
    walk(day.referringURLs);
    walk(day.referringSites);
    walk(day.trackedFiles);
    walk(day.searchEngines);
    walk(day.servers);
    walk(day.sites);
    walk(day.ipPorts);
    walk(day.computers);
    walk(day.hosts);
}

void CDayStatData::mfn_v_EmptyLargeParts()
{
    // The client hosts hold pointers to path nodes and to records of the other maps, so they go
    // before the tree and the maps.
    clientHosts.RemoveAll();
    fn_v_EmptyVisitPathTree(visitPathRoot);
    mfn_v_EmptyLargeMaps();
}

// Works in three steps: collect the large maps, destroy their nodes on a task pool, then drop the
// emptied tables on the calling thread. It only saves time: when it returns early, the maps keep
// their contents and are emptied later in the ordinary way.
void CDayStatData::mfn_v_EmptyLargeMaps()
{
    const int threads = fn_i_GetWalkThreadCount();
    if (threads < 1) return;
    // Each large map: its nodes destroyed in runs (the parts of its walk),
    // then its table and blocks given back.
    struct CLargeMap {
        std::function<void(size_t run, size_t runs)> destroyRun;
        std::function<void()> removeDestroyed;
    };
    std::vector<CLargeMap> maps;
    fn_v_ForEachFlaggedMember(*this, [&](auto& member) {
        using CMember = std::remove_reference_t<decltype(member)>;
        // Members without mfn_v_RemoveDestroyed, such as the searchEngines vector, cannot be
        // emptied in two steps and are left alone.
        if constexpr (requires { &CMember::mfn_v_RemoveDestroyed; }) {
            // Maps below kThreadedEmptyEntries, or without a table, are left to the ordinary
            // emptying.
            if (member.GetCount() < kThreadedEmptyEntries || !member.table) return;
            maps.push_back({[&member](size_t run, size_t runs) {
                                // The run's frees, given to their arena once.
                                CFixedStrMapAllocator::CFreeBatch batch;
                                member.mfn_v_ForEachAssocInPart(run, runs, [](typename CMember::CAssoc* node) {
                                    // The node is destroyed but not unlinked, so the map's table
                                    // still leads to dead nodes. Nothing may look into the map
                                    // until its removeDestroyed has run.
                                    CMember::mfn_v_DestroyElement(node);
                                });
                            },
                            [&member] { member.mfn_v_RemoveDestroyed(); }});
        }
    });
    if (maps.empty()) return;
    // The pool is created before any node is destroyed, so a failure here leaves every map whole.
    std::unique_ptr<CTaskPool> pool;
    try {
        pool = std::make_unique<CTaskPool>(threads);
    } catch (...) {
        return;  // the maps are emptied one by one with the object
    }
    // From here on every run is done: one that cannot be queued runs here.
    const size_t runs = fn_n_GetWalkRuns(threads);
    // The queued tasks refer to elements of maps, so that vector must not change or go away before
    // the pool has finished. run and runs are copied into each task because the loop moves on.
    for (const CLargeMap& map : maps) {
        for (size_t run = 0; run < runs; ++run) {
            try {
                pool->mfn_v_Run([&map, run, runs] { map.destroyRun(run, runs); });
            } catch (...) {
                map.destroyRun(run, runs);
            }
        }
    }
    pool.reset();  // waits for every run
    // Must come after the pool is gone: a run still walking a map would otherwise lose the table
    // under it.
    for (const CLargeMap& map : maps) map.removeDestroyed();
}

void CDayStatData::ResetSaveFlag()
{
    mfn_v_ResetRecordSaveFlags();
    visitPathRoot.ResetSaveFlag();
}

void CDayStatData::CollectSaveFlag()
{
    mfn_v_CollectRecordSaveFlags();
    visitPathRoot.CollectSaveFlag();
}

void CDayStatData::mfn_v_ResetRecordSaveFlags()
{
    fn_v_ForEachFlaggedMember(*this, [](auto& records) { fn_v_ResetSaveFlags(records); });
}

void CDayStatData::mfn_v_CollectRecordSaveFlags()
{
    fn_v_ForEachFlaggedMember(*this, [](auto& records) { fn_v_CollectSaveFlags(records); });
}

CDayStatData& CDayStatData::operator+=(const CDayStatData& other)
{
    // The times mean something only when hasTimes is set, so a day without them must not take part
    // in the minimum and maximum. For example, 08:00 to 12:00 plus 10:00 to 23:00 gives 08:00 to
    // 23:00, while a day without times takes over the other's as they are.
    if (hasTimes && other.hasTimes) {
        firstTime = std::min(firstTime, other.firstTime);
        lastTime = std::max(lastTime, other.lastTime);
    } else if (other.hasTimes) {
        firstTime = other.firstTime;
        lastTime = other.lastTime;
        hasTimes = other.hasTimes;
    }
    flags |= other.flags;
    fn_v_DayStatBasicData_Add(totals, other.totals);

    clientHosts.Merge(other.clientHosts);
    clientAddresses.Merge(other.clientAddresses);
    users.Merge(other.users);
    urls.Merge(other.urls);
    directories.Merge(other.directories);
    extensions.Merge(other.extensions);
    userAgents.Merge(other.userAgents);
    errors.Merge(other.errors);
    windowsErrors.Merge(other.windowsErrors);
    fileReferrers.Merge(other.fileReferrers);
    referringURLs.Merge(other.referringURLs);
    referringSites.Merge(other.referringSites);
    trackedFiles.Merge(other.trackedFiles);
    visitLengths.Merge(other.visitLengths);

    fn_v_AddVectors(fileTypes, other.fileTypes, [](auto& to, const auto& from) { to += from; });
    fn_v_AddVectors(searchEngines, other.searchEngines, [](auto& to, const auto& from) { to += from; });
    mfn_v_MergeServerAttackItems(other.serverAttacks);
    fn_v_AddVectors(advertisings, other.advertisings, [](auto& to, const auto& from) {
        to.views += from.views;
        to.clicks += from.clicks;
    });
    fn_v_AddVectors(hourly, other.hourly, [](auto& to, const auto& from) { fn_v_DayStatBasicData_Add(to, from); });
    visitPathRoot += other.visitPathRoot;

    ipPorts.Merge(other.ipPorts);
    sites.Merge(other.sites);
    servers.Merge(other.servers);
    computers.Merge(other.computers);
    hosts.Merge(other.hosts);
    return *this;
}

// REQUIRES: both lists are already ordered by firstTime. For equal times this object's entries
// come first: 10:00 and 12:00 merged with 11:00 and 12:00 gives 10:00, 11:00, own 12:00, other's
// 12:00.
void CDayStatData::mfn_v_MergeServerAttackItems(const kvector<CServerAttackItem>& other)
{
    if (other.empty()) return;
    // A stable merge keeps the list ordered by firstTime, so that keeping
    // the last N entries keeps the newest.
    kvector<CServerAttackItem> merged;
    merged.reserve(serverAttacks.size() + other.size());
    std::merge(serverAttacks.begin(), serverAttacks.end(), other.begin(), other.end(), std::back_inserter(merged),
               [](const CServerAttackItem& a, const CServerAttackItem& b) { return a.firstTime < b.firstTime; });
    // The result is built aside and swapped in, so serverAttacks is unchanged if building it
    // throws.
    serverAttacks.swap(merged);
}

// Counts one visit end per call and marks nothing on the host to show it, so it must be called
// once for each end. mfn_v_CountVisitStay, by contrast, moves visitStart and can be repeated.
void CDayStatData::mfn_v_CountVisitEnd(CClientHostStatData& host)
{
    // Without a page there is no exit, bounce or path end to count.
    if (!host.currentPage) return;
    ++host.currentPage->exits;
    if (host.pathNode) ++host.pathNode->hits;
    // The depth of the path node decides the kind of visit: depth 3 counts as multi-page, depth 1
    // as a bounce. A host without a path node also counts as single-page.
    if (host.pathNode && host.pathNode->depth > 1) {
        fn_v_AddHostVisitFields(host.visitReferrer, &CReferrerStatData::multiPageVisits);
        fn_v_AddHostVisitFields(host.visitPhrase, &CReferrerStatData::multiPageVisits);
        ++host.multiVisits;
    } else {
        ++host.currentPage->bounces;
        fn_v_AddHostVisitFields(host.visitReferrer, &CReferrerStatData::singlePageVisits);
        fn_v_AddHostVisitFields(host.visitPhrase, &CReferrerStatData::singlePageVisits);
        ++totals.counters[DAYSTAT_SINGLEPAGEVISITS];
        ++host.singleVisits;
    }
}

// Books the time from visitStart to lastAccess on the host, the totals, the visit's referrer and
// phrase, the length table and the hour.
void CDayStatData::mfn_v_CountVisitStay(CClientHostStatData& host)
{
    const int64_t stay = host.lastAccess - host.visitStart;
    // A stay of 0 or less adds nothing, but visitStart still moves to lastAccess below.
    if (stay > 0) {
        host.stayLength += stay;
        totals.counters[DAYSTAT_VISITDURATION] += stay;
        if (host.visitReferrer) host.visitReferrer->stayLength += stay;
        if (host.visitPhrase) host.visitPhrase->stayLength += stay;
        // The division rounds down: a stay of 150 goes to key 2, one of 59 to key 0.
        ++visitLengths[static_cast<uint32_t>(stay / 60)];
        // The whole stay goes to the hour in which it began: a visit from 09:50 to 10:10 counts
        // entirely for hour 9.
        const int hour = CKTime(host.visitStart).GetHour();
        // Also skips the hour when hourly is still empty, as it is between mfn_v_Clear and
        // mfn_v_Init.
        if (hour >= 0 && static_cast<size_t>(hour) < hourly.size())
            hourly[static_cast<size_t>(hour)].counters[DAYSTAT_VISITDURATION] += stay;
    }
    // The counted part is never counted again (at a later save or merge).
    host.visitStart = host.lastAccess;
}

// Ends every visitor's visit in the counts, then rolls the referrers up. The order matters: the
// visitor walk still adds visit ends and stay to referrer records, and the roll-up has to see
// them. An exception is logged and not passed on; what was counted before it stays.
void CDayStatData::mfn_v_RefreshVisitorBeforeAdd()
{
    try {
        fn_v_ForEachStatValue(clientHosts, [this](CClientHostStatData& host) {
            if (host.mfn_i64_Hits() < 1) return;
            host.visitDepth = host.pathNode ? host.pathNode->depth : 0;
            mfn_v_CountVisitEnd(host);
            mfn_v_CountVisitStay(host);
        });
        mfn_v_RefreshRefererSiteData();
    } catch (...) {
        KLOG_CAUGHT("");
    }
}

// Zeroes what a referrer record counts.
static void fn_v_ZeroReferrer(CReferrerStatData& record)
{
    // Only the counting members are cleared. What a derived record adds, such as a site's siteType
    // and mergeCount, is kept.
    for (int64_t& counter : record.counters) counter = 0;
    record.singlePageVisits = 0;
    record.multiPageVisits = 0;
    record.stayLength = 0;
}

// Runs in two passes: URLs into their sites, then sites into the search engines and the totals.
// The second pass needs the complete sites of the first. Each call adds the URL counts to the
// sites again, so it must run once for the counts a day holds.
void CDayStatData::mfn_v_RefreshRefererSiteData()
{
    try {
        const CWebLogOption& option = fn_x_Options();
        const bool ignoreInternal = option.m_bIgnoreInternalReferrer;
        const bool showEngines = option.m_bShowSEInReferrer;

        // Removed before the walk, so that these entries reach neither a site nor
        // unsitedReferrers.
        referringURLs.RemoveKey("about:blank");
        referringURLs.RemoveKey("");
        referringURLs.mfn_v_ForEachAssoc([&](CReferrerURLStatMap::CAssoc* node) {
            CReferrerURLStatData& url = node->value;
            // What earlier runs of the day left of this URL without a site.
            uint32_t hash = 0;
            CReferrerStatMap::CAssoc* unsited =
                unsitedReferrers.IsEmpty() ? nullptr : unsitedReferrers.GetAssocAt(node->key.mfn_s_View(), hash);
            // An entry without hits of its own may hold a visit end that a
            // continued visit took back (below 0, OpenVisits.h): its site
            // takes it back too.
            const bool takenBack = static_cast<int32_t>(url.singlePageVisits) < 0 ||
                                   static_cast<int32_t>(url.multiPageVisits) < 0 || url.stayLength < 0;
            // Skips an entry that has nothing to pass on: no hits, nothing taken back, and no
            // earlier unsited counts that a site could now receive. The visit counts are unsigned,
            // so one taken back below 0 reads 4294967295, and the cast above turns it into -1.
            if (url.mfn_i64_Hits() <= 0 && !takenBack && !(unsited && url.siteRecord)) return;
            // clear does not keep the counts from the site. They are added first, and the URL's
            // own record is zeroed at the end.
            bool clear = ignoreInternal && (url.saveFlag & 4) != 0;
            CReferrerStatData earlier;
            if (CReferrerSiteStatData* site = url.siteRecord) {
                // A copy, so that adding the earlier counts enlarges the site's share without
                // changing the URL record.
                CReferrerStatData share = url;
                if (unsited) {
                    // Copied out before RemoveKey destroys the entry, because the clearing step
                    // below still needs the values.
                    earlier = unsited->value;
                    share += earlier;
                    unsitedReferrers.RemoveKey(node->key.mfn_s_View());
                }
                // Added through the base class, so only the counts change and the site's own
                // members stay as they are.
                static_cast<CReferrerStatData&>(*site) += share;
                // A search engine's referrer counts for its engine with or without a phrase.
                if (url.phraseRecord || site->siteType >= 0) {
                    // Kept at 1 or more, because the second pass hands a site to its engine only
                    // when mergeCount is above 0. From 0, a share without visits gives 1; from 3,
                    // a share with 4 visits gives 7.
                    site->mergeCount = static_cast<int32_t>(
                        std::max<int64_t>(1, site->mergeCount + share.counters[SORTFIELD_VISITS]));
                    if (!showEngines) clear = true;
                }
            } else {
                // Held by the file without a site: a later run of the day
                // that classifies the URL gives it to the site.
                CReferrerStatData& held = unsited ? unsited->value : unsitedReferrers[node->key.mfn_s_View()];
                held += url;
                held.saveFlag = 0;
            }
            if (clear) {
                // Zeroed; what the file holds of it goes as well, so that the
                // entry adds up to 0 there.
                for (size_t i = 0; i < std::size(url.counters); ++i) url.counters[i] = -earlier.counters[i];
                // The unsigned wrap is intended: for 3 earlier visits this stores 4294967293, and
                // adding the 3 back in 32 bits gives 0. Without earlier counts the result is plain
                // 0.
                url.singlePageVisits = 0u - earlier.singlePageVisits;
                url.multiPageVisits = 0u - earlier.multiPageVisits;
                url.stayLength = -earlier.stayLength;
            }
        });

        // Done only after the URL walk, which follows siteRecord pointers into this map.
        referringSites.RemoveKey("about:blank");
        referringSites.RemoveKey("");
        CExSumData counted;
        fn_v_ForEachStatValue(referringSites, [&](CReferrerSiteStatData& site) {
            bool isCounted = true;
            // Own sites are left out when internal referrers are ignored. Of the rest, sites with
            // a search engine index (siteType 0 or above) count only while engines are shown among
            // the referrers.
            if (ignoreInternal && site.siteType == kSiteTypeOwnSite)
                isCounted = false;
            else if (!showEngines)
                isCounted = site.siteType < 0;
            // Must come before the zeroing below: an engine's site that is hidden from the
            // referrers still has to give its counts to the engine.
            if (site.siteType >= 0 && site.mergeCount > 0) {
                if (static_cast<size_t>(site.siteType) < searchEngines.size())
                    static_cast<CReferrerStatData&>(searchEngines[static_cast<size_t>(site.siteType)]) += site;
                else
                    KLOG_ERROR("invalid parameter");
            }
            if (isCounted) {
                counted.mfn_v_AddCounters(site);
                // The signed cast makes a count that was taken back below 0 lower the sum:
                // 4294967295 is added as -1.
                counted.singlePageVisits += static_cast<int32_t>(site.singlePageVisits);
                counted.multiPageVisits += static_cast<int32_t>(site.multiPageVisits);
                counted.stayLength += site.stayLength;
            } else {
                // Zeroed rather than removed, so that the map is not changed during its own walk
                // and URL records can still point to the site.
                fn_v_ZeroReferrer(site);
            }
        });
        // Added once, after the walk, so the totals hold the counted sites only and receive
        // nothing if the walk throws.
        totals.mfn_v_AddExGroup(DAYSTAT_REFERRINGSITES, counted);
    } catch (...) {
        KLOG_CAUGHT("");
    }
}
