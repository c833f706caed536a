// Copyright (c) Kurmo Rivex developers.
#include "statdb/ExDayStatData.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "foundation/CheckedFile.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/IPAddr.h"
#include "foundation/KArchive.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/Prefetch.h"
#include "foundation/StringUtil.h"
#include "statdb/OpenVisits.h"

namespace {

// The global data root is dereferenced without a null test, so it must exist before a method that
// reads options, the IP table or the agent table is called.
CLogDataManager& fn_x_Root() { return *fn_p_GetLogDataManager(); }

// The four counters and the flag word of a record.
void fn_v_AddBase(CWebBaseStatData& to, const CWebBaseStatData& from) { to.CWebBaseStatData::operator+=(from); }

// The host's values in a referrer-type record: counters, flags, and its
// closed visits into the three visit fields.
void fn_v_AddHost(CReferrerStatData& to, const CClientHostStatData& host)
{
    // The call names the base class operator through fn_v_AddBase, so a derived record's own +=
    // does not run here. The three visit fields are therefore added by hand below.
    fn_v_AddBase(to, host);
    to.singlePageVisits += static_cast<uint32_t>(host.singleVisits);
    to.multiPageVisits += static_cast<uint32_t>(host.multiVisits);
    to.stayLength += host.stayLength;
}

// A visitor needs a key to be stored: the live data is a run of key and record pairs that ends at
// the first empty key, so a host written without one would cut off the entries behind it.
bool fn_b_HasKey(const CClientHostStatMap::CAssoc& node) { return node.key.data && node.key.length > 0; }

// Calls fn(key, host) for every client host with at least one hit, or that
// ended a visit carried over from the day before (counted in the day's
// totals as well); keyed: only hosts with a non-empty key.
template <class F>
void fn_v_ForEachCountedHost(CClientHostStatMap& hosts, bool keyed, F fn)
{
    // The hosts are gathered first, so that the address texts (arena
    // pieces apart from the nodes) can be loaded a few hosts ahead.
    kvector<CClientHostStatMap::CAssoc*> counted;
    counted.reserve(hosts.GetCount());
    hosts.mfn_v_ForEachAssoc([&](CClientHostStatMap::CAssoc* node) {
        const CClientHostStatData& host = node->value;
        // A host with no hits and no closed visit, such as a carried visitor whose visit is still
        // open, is left out. With 0 hits but singleVisits 1 it is passed on, so that the ended
        // visit reaches the derived maps.
        if (host.mfn_i64_Hits() < 1 && host.singleVisits + host.multiVisits == 0) return;
        if (keyed && !fn_b_HasKey(*node)) return;
        counted.push_back(node);
    });
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < counted.size(); ++i) {
        // The bound check comes first because the last eight hosts have no host that far ahead of
        // them.
        if (i + kAhead < counted.size()) fn_v_Prefetch(counted[i + kAhead]->value.hostText.data);
        CClientHostStatMap::CAssoc* node = counted[i];
        fn(node->key.mfn_s_View(), node->value);
    }
}

// The host's address: the text of its first hit, else its key.
bool fn_b_ParseHostAddr(std::string_view key, const CClientHostStatData& host, CIPAddr& address)
{
    // The result is false when the text is no address. The department and IP-class steps then
    // leave the host out of their maps.
    const std::string_view text = host.hostText.mfn_b_HasText() ? host.hostText.mfn_s_View() : key;
    return fn_b_Ascii2Addr(text, address);
}

// A name of the IP table, or NULL.
const std::string_view* fn_p_IPName(int32_t index) { return fn_x_Root().m_xIPInfo.mfn_p_GetName(index); }

}  // namespace

CExDayStatData::CExDayStatData() = default;

CExDayStatData::~CExDayStatData() = default;

// Emptying regions and visitDepths also takes away their slots. mfn_v_Init has to run before data
// is merged in again, because += matches both arrays by position.
void CExDayStatData::mfn_v_Clear()
{
    CDayStatData::mfn_v_Clear();
    pendingVisitors.RemoveAll();
    keywords.RemoveAll();
    phrases.RemoveAll();
    platforms.RemoveAll();
    spiders.RemoveAll();
    browsers.RemoveAll();
    topLevelDomains.RemoveAll();
    domains.RemoveAll();
    isps.RemoveAll();
    departments.RemoveAll();
    classC.RemoveAll();
    classB.RemoveAll();
    classA.RemoveAll();
    uniqueVisitors.RemoveAll();
    mobileDevices.RemoveAll();
    browserLanguages.RemoveAll();
    visitDepths.clear();
    regions.clear();
    continuedVisits = 0;
    ipv4Totals.mfn_v_ResetBase();
    ipv6Totals.mfn_v_ResetBase();
    sixToFourTotals.mfn_v_ResetBase();
}

// Gives regions one slot per country number and visitDepths one per depth bucket. The later steps
// index both arrays directly and rely on these sizes.
void CExDayStatData::mfn_v_Init(const CProjectData& project, const CProfileData& profile)
{
    CDayStatData::mfn_v_Init(project, profile);
    regions.resize(kRegionCount);
    visitDepths.resize(kVisitDepthBuckets);
}

// The added members that both save-flag walks visit.
template <class F>
static void fn_v_ForEachExFlaggedMember(CExDayStatData& day, F walk)
{
    walk(day.keywords);
    walk(day.phrases);
    walk(day.platforms);
    walk(day.spiders);
    walk(day.browsers);
    walk(day.topLevelDomains);
    walk(day.domains);
    walk(day.isps);
    walk(day.departments);
    walk(day.regions);
    walk(day.mobileDevices);
    walk(day.browserLanguages);
}

// The IP-class maps are reset here but take no part in the collecting walk, which is why they stay
// out of the shared member list. Unique visitors and visit depths are plain numbers and carry no
// flag.
void CExDayStatData::mfn_v_ResetRecordSaveFlags()
{
    CDayStatData::mfn_v_ResetRecordSaveFlags();
    fn_v_ForEachExFlaggedMember(*this, [](auto& records) { fn_v_ResetSaveFlags(records); });
    fn_v_ResetSaveFlags(classC);
    fn_v_ResetSaveFlags(classB);
    fn_v_ResetSaveFlags(classA);
}

// Has to run after the limiter has set its flags: parents take over what their children hold at
// this moment, so a child flagged later would not be seen by its parent.
void CExDayStatData::mfn_v_CollectRecordSaveFlags()
{
    CDayStatData::mfn_v_CollectRecordSaveFlags();
    fn_v_ForEachExFlaggedMember(*this, [](auto& records) { fn_v_CollectSaveFlags(records); });
}

// Adds another day or period member by member. Maps are merged by key, while depth buckets and
// regions are matched by position, so both sides need the array sizes set by mfn_v_Init.
CExDayStatData& CExDayStatData::operator+=(const CExDayStatData& other)
{
    CDayStatData::operator+=(other);
    keywords.Merge(other.keywords);
    phrases.Merge(other.phrases);
    platforms.Merge(other.platforms);
    spiders.Merge(other.spiders);
    browsers.Merge(other.browsers);
    topLevelDomains.Merge(other.topLevelDomains);
    domains.Merge(other.domains);
    isps.Merge(other.isps);
    departments.Merge(other.departments);
    classA.Merge(other.classA);
    classB.Merge(other.classB);
    classC.Merge(other.classC);
    // Arrays of different length are added over their common part; buckets beyond the shorter one
    // stay as they are.
    const size_t depths = std::min(visitDepths.size(), other.visitDepths.size());
    for (size_t i = 0; i < depths; ++i) visitDepths[i] += other.visitDepths[i];
    fn_v_AddBase(ipv4Totals, other.ipv4Totals);
    fn_v_AddBase(ipv6Totals, other.ipv6Totals);
    fn_v_AddBase(sixToFourTotals, other.sixToFourTotals);
    // Regions are matched by country number. On different sizes they are left unmerged with an
    // ERROR line, and the remaining members are still merged.
    if (regions.size() == other.regions.size()) {
        for (size_t i = 0; i < regions.size(); ++i) regions[i] += other.regions[i];
    } else {
        KLOG_ERROR("invalid parameter");
    }
    uniqueVisitors.Merge(other.uniqueVisitors);
    // Distinct visitors cannot be summed over days: with A and B on one day and B and C on the
    // next, adding gives 4, while the merged map holds 3. The total is therefore taken from the
    // map again, unless the map is empty.
    if (!uniqueVisitors.IsEmpty()) totals.counters[DAYSTAT_UNIQUEVISITORS] = uniqueVisitors.GetCount();
    mobileDevices.Merge(other.mobileDevices);
    browserLanguages.Merge(other.browserLanguages);
    return *this;
}

// ---------------------------------------------------------------------------
// Derived maps

void CExDayStatData::mfn_v_RefreshBeforeSave(const CProfileData& profile)
{
    if (!profile.m_pVisitorFilter) mfn_v_RefreshRefererSiteData();
    // The order matters. This step stores the department record in each matching host, and the
    // domain, region and ISP steps read it. Likewise the phrase map must be built before the
    // keyword map, which splits its phrases.
    mfn_v_GenerateDepartmentMap();
    mfn_v_GenerateIPClassMaps();
    mfn_v_GeneratePhraseMap();
    mfn_v_GenerateKeywordMap();
    mfn_v_GenerateAgentsMap();
    mfn_v_GenerateDomainMaps();
    mfn_v_GenerateRegionData();
    mfn_v_GenerateISPMap();
    mfn_v_GenerateVisitDepthData();
    mfn_v_GenerateUniqueVisitorMap(profile);
}

void CExDayStatData::mfn_v_GenerateDepartmentMap()
{
    const CIntranetOption& intranet = fn_x_Root().m_xOption.m_xIntranetOption;
    if (intranet.m_vRecords.empty()) return;
    departments.RemoveAll();
    // Hosts without a key take part too, since the address can come from the host text alone.
    fn_v_ForEachCountedHost(clientHosts, false, [&](std::string_view key, CClientHostStatData& host) {
        CIPAddr address;
        if (!fn_b_ParseHostAddr(key, host, address)) return;
        // The record is kept in the host even when it has no department name. It then adds no
        // department row, but its domain, ISP and location still serve the later steps.
        host.departmentRecord = intranet.mfn_p_FindIPRecord(address);
        if (host.departmentRecord && !host.departmentRecord->m_sDeptName.empty())
            fn_v_AddHost(departments[std::string_view(host.departmentRecord->m_sDeptName)], host);
    });
}

void CExDayStatData::mfn_v_GenerateIPClassMaps()
{
    classC.RemoveAll();
    classB.RemoveAll();
    classA.RemoveAll();
    // Sorts counted hosts by address family and adds each one with an IPv4 address, plain or
    // embedded, to one class C, one class B and one class A row. Other IPv6 hosts reach the IPv6
    // total only.
    fn_v_ForEachCountedHost(clientHosts, true, [&](std::string_view key, CClientHostStatData& host) {
        CIPAddr address;
        if (!fn_b_ParseHostAddr(key, host, address)) return;
        uint32_t ipv4 = 0;
        if (address.m_iType == CIPAddr::eIPv6) {
            // The prefix 0x2002 marks a 6to4 address, which carries an IPv4 address in its next
            // two words.
            if (address.m_awWords[0] != 0x2002) {
                fn_v_AddBase(ipv6Totals, host);
                return;
            }
            fn_v_AddBase(sixToFourTotals, host);
            // For example, words 0x0A01 and 0x0203 give 0x0A010203. The rows below then get the
            // keys 0x0A010200 for class C, 0x0A010000 for class B and 0x0A000000 for class A.
            ipv4 = static_cast<uint32_t>(address.m_awWords[1]) << 16 | address.m_awWords[2];
        } else {
            fn_v_AddBase(ipv4Totals, host);
            ipv4 = address.mfn_dw_GetIPv4();
        }
        fn_v_AddHost(classC[ipv4 & 0xFFFFFF00u], host);
        fn_v_AddHost(classB[ipv4 & 0xFFFF0000u], host);
        fn_v_AddHost(classA[ipv4 & 0xFF000000u], host);
    });
}

void CExDayStatData::mfn_v_GeneratePhraseMap()
{
    phrases.RemoveAll();
    // A phrase used on several engines becomes one row: 3 visits from one engine and 2 from
    // another give 5.
    for (const CSearchEngineStatData& engine : searchEngines) phrases.Merge(engine.phrases);
}

void CExDayStatData::mfn_v_GenerateKeywordMap()
{
    if (phrases.IsEmpty()) return;
    keywords.RemoveAll();
    for (POSITION pos = phrases.GetStartPosition(); pos;) {
        const CReferrerStatMap::CAssoc* node = nullptr;
        phrases.GetNextAssoc(pos, node);
        const std::string_view phrase = node->key.mfn_s_View();
        size_t start = 0;
        // The bound includes the end of the phrase, so a trailing separator gives one more empty
        // piece and the loop then stops. The phrase red "blue car" splits into red, an empty
        // piece, blue, car and a last empty piece; the empty ones are dropped below.
        while (start <= phrase.size()) {
            size_t end = phrase.find_first_of(" \"", start);
            if (end == std::string_view::npos) end = phrase.size();
            const std::string word = fn_s_Trim(std::string(phrase.substr(start, end - start)));
            // Each word gets the full counters of its phrase, so the keyword sums can exceed the
            // phrase sums: a phrase of two words with 5 hits adds 5 to both words. A word that
            // occurs twice in a phrase is added twice.
            if (!word.empty() && word != "\"") fn_v_AddBase(keywords[std::string_view(word)], node->value);
            start = end + 1;
        }
    }
}

void CExDayStatData::mfn_v_GenerateAgentsMap()
{
    CLogDataManager& root = fn_x_Root();
    // The agent table is built on first use and then kept in the data root, so later days do not
    // pay for it again.
    if (!root.m_xKeywordTable.mfn_b_IsAgentTableBuilt()) root.m_xKeywordTable.mfn_v_BuildAgentSearchTree(root.m_xOption);
    platforms.RemoveAll();
    spiders.RemoveAll();
    browsers.RemoveAll();
    mobileDevices.RemoveAll();
    browserLanguages.RemoveAll();
    // clang-format off
    CWebBaseStatMap* const target[AGENT_LISTCOUNT] = {
        &platforms, &spiders, &browsers, nullptr, &mobileDevices, &browserLanguages,
    };
    // clang-format on
    CUserAgentInfo info;
    // One user agent can add its counters to several maps: 10 hits from an agent with a platform,
    // a browser and a language count 10 in each of the three. The target array is indexed by the
    // AGENT_ list numbers, so its order must follow them.
    for (POSITION pos = userAgents.GetStartPosition(); pos;) {
        const CWebBaseStatMap::CAssoc* node = nullptr;
        userAgents.GetNextAssoc(pos, node);
        root.m_xKeywordTable.mfn_v_ParseUserAgent(node->key.mfn_s_View(), info);
        // A spider counts on the spiders' page only: its platform, browser and
        // language tokens are a disguise, not a visitor's.
        const bool spider = info.mfn_b_Has(AGENT_SPIDER);
        for (int32_t list = 0; list < AGENT_LISTCOUNT; ++list) {
            if (!info.mfn_b_Has(list) || (spider && list != AGENT_SPIDER)) continue;
            // One list has no map in this class. An agent that reports a value for it gives an
            // ERROR line, and its other lists are still counted.
            if (!target[list]) {
                KLOG_ERROR("");
                continue;
            }
            fn_v_AddBase((*target[list])[info.mfn_s_Get(list)], node->value);
        }
    }
}

void CExDayStatData::mfn_v_GenerateDomainMaps()
{
    domains.RemoveAll();
    topLevelDomains.RemoveAll();
    fn_v_ForEachCountedHost(clientHosts, false, [&](std::string_view, CClientHostStatData& host) {
        std::string_view name;
        // The department's domain goes before the one of the address range. A department record
        // without a domain falls back to the range, and a host with neither is left out of both
        // maps.
        if (host.departmentRecord && !host.departmentRecord->m_sDomain.empty()) {
            name = host.departmentRecord->m_sDomain;
        } else {
            const std::string_view* domain = host.rangeData ? fn_p_IPName(host.rangeData->m_iDomain) : nullptr;
            if (!domain) return;
            name = *domain;
        }
        fn_v_AddBase(domains[name], host);
        // An empty name is a value of its own here and gets a row in both maps, so these hosts
        // stay in the sums.
        if (name.empty()) {
            fn_v_AddBase(topLevelDomains[name], host);
            return;
        }
        const size_t dot = name.find('.');
        // The part after the first dot is taken, not the part after the last: example.com gives
        // com, and example.co.uk gives co.uk. A name without a dot, or with nothing behind its
        // first dot, has a domain row but no top-level row.
        if (dot != std::string_view::npos && dot + 1 < name.size())
            fn_v_AddBase(topLevelDomains[name.substr(dot + 1)], host);
    });
}

void CExDayStatData::mfn_v_GenerateRegionData()
{
    regions.clear();
    // Clearing first makes the resize create fresh records, so that a second call does not add to
    // the regions of the first.
    regions.resize(kRegionCount);
    const CIPInfo& ipInfo = fn_x_Root().m_xIPInfo;
    fn_v_ForEachCountedHost(clientHosts, true, [&](std::string_view, CClientHostStatData& host) {
        int32_t country = 0;
        std::string_view state;
        std::string_view city;
        // A department record decides the whole location: if its state or city is empty, the
        // address range is not asked. The domain and ISP steps differ, as they fall back to the
        // range for an empty field.
        if (const CIPRecord* department = host.departmentRecord) {
            country = department->m_iCountry;
            state = department->m_sState;
            city = department->m_sCity;
        } else if (host.rangeData) {
            country = ipInfo.mfn_i_GetCountry(host.rangeData);
            if (const CIPLocationData* location = ipInfo.mfn_p_GetLocation(*host.rangeData)) {
                if (const std::string_view* name = fn_p_IPName(location->m_iRegion)) state = *name;
                if (const std::string_view* name = fn_p_IPName(location->m_iCity)) city = *name;
            }
        } else {
            return;
        }
        // The country number is used as an index, so a host whose number lies outside the table is
        // left out before the access.
        if (country < 0 || country >= kRegionCount) return;
        CRegionData& region = regions[static_cast<size_t>(country)];
        fn_v_AddHost(region, host);
        // A city can be stored only below a state, so without a state the host counts for its
        // country alone. The sum over a region's states can therefore be lower than the region's
        // own row.
        if (state.empty()) return;
        CRegionData& stateRecord = (*region.subRegions)[state];
        fn_v_AddHost(stateRecord, host);
        if (!city.empty()) fn_v_AddHost((*stateRecord.subRegions)[city], host);
    });
}

void CExDayStatData::mfn_v_GenerateISPMap()
{
    isps.RemoveAll();
    fn_v_ForEachCountedHost(clientHosts, true, [&](std::string_view, CClientHostStatData& host) {
        // As with domains, an empty ISP in the department record falls through to the provider of
        // the address range.
        if (host.departmentRecord && !host.departmentRecord->m_sISP.empty()) {
            fn_v_AddBase(isps[std::string_view(host.departmentRecord->m_sISP)], host);
            return;
        }
        const std::string_view* isp = host.rangeData ? fn_p_IPName(host.rangeData->m_iProvider) : nullptr;
        if (isp) fn_v_AddBase(isps[std::string_view(*isp)], host);
    });
}

void CExDayStatData::mfn_v_GenerateVisitDepthData()
{
    // The buckets are not emptied, because a day can be saved several times. The ledger remembers
    // which bucket holds a visitor, so that a later save can move the visitor instead of counting
    // it twice.
    visitDepths.resize(kVisitDepthBuckets);
    CVisitDepthLedger* ledger = depthLedger;
    std::string key;
    const auto count = [&](std::string_view view, CClientHostStatData& host) {
        if (ledger) {
            // Counted by an earlier save of the day: this one holds the
            // visitor's latest visit.
            key.assign(view);
            const auto found = ledger->hosts.find(key);
            if (found != ledger->hosts.end()) {
                // For example, a visitor stored in bucket 3 whose latest visit has ended at depth
                // 5 leaves bucket 3 here and enters bucket 5 below. If the latest visit is still
                // open, the visitor is only taken out and waits for a later save.
                --visitDepths[found->second];
                ledger->hosts.erase(found);
            }
        }
        if (host.mfn_b_IsVisitOpen()) return;
        // The node in the path tree gives the depth when the visit has one; otherwise the stored
        // visitDepth stands in.
        int32_t depth = host.pathNode ? host.pathNode->depth : host.visitDepth;
        if (depth < 1) depth = 0;
        // The last bucket collects all greater depths: with 20 buckets, depth 35 goes to bucket
        // 19. The ledger stores the number in 8 bits, so there may be no more than 256 buckets.
        const int32_t bucket = std::min(depth, kVisitDepthBuckets - 1);
        ++visitDepths[static_cast<size_t>(bucket)];
        if (ledger) ledger->hosts.emplace(key, static_cast<uint8_t>(bucket));
    };
    fn_v_ForEachCountedHost(clientHosts, true, count);
    // A visit an earlier run left open that ends or goes on without a hit
    // here: it leaves its visitor's depth where that run counted it (ended)
    // or takes it back (carried on).
    if (!ledger) return;
    clientHosts.mfn_v_ForEachAssoc([&](CClientHostStatMap::CAssoc* node) {
        CClientHostStatData& host = node->value;
        if (!(host.saveFlag & kSaveFlagContinued) || !fn_b_HasKey(*node)) return;
        if (host.mfn_i64_Hits() >= 1 || host.singleVisits + host.multiVisits != 0) return;  // counted above
        count(node->key.mfn_s_View(), host);
    });
}

void CExDayStatData::mfn_v_GenerateUniqueVisitorMap(const CProfileData& profile)
{
    // With the option off, both the map and the total stay as they are.
    if (!profile.m_bUniqueVisitorStat) return;
    uniqueVisitors.RemoveAll();
    for (POSITION pos = clientHosts.GetStartPosition(); pos;) {
        const CClientHostStatMap::CAssoc* node = nullptr;
        clientHosts.GetNextAssoc(pos, node);
        const CClientHostStatData& host = node->value;
        // A visitor carried from the day before that only continues its
        // visit has no visit of this day.
        if (host.visitStart < firstTime.GetTime() || host.counters[SORTFIELD_VISITS] <= 0) continue;
        // The value is the visitor's number of visits, while the total below counts the keys: two
        // visitors with 3 visits and 1 visit give a total of 2.
        uniqueVisitors[node->key.mfn_s_View()] = static_cast<int32_t>(host.counters[SORTFIELD_VISITS]);
    }
    if (!uniqueVisitors.IsEmpty()) totals.counters[DAYSTAT_UNIQUEVISITORS] = uniqueVisitors.GetCount();
}

void CExDayStatData::mfn_v_GenerateSumData(bool pathVisits)
{
    const CWebLogOption& option = fn_x_Root().m_xOption;
    CBaseSumData errorSum;
    fn_v_SumMapCounters(errors, errorSum);
    totals.counters[DAYSTAT_ERRORHITS] = errorSum.hits;
    CBaseSumData windowsErrorSum;
    fn_v_SumMapCounters(windowsErrors, windowsErrorSum);
    totals.counters[DAYSTAT_WINERRORHITS] += windowsErrorSum.hits;

    // The array has one slot more than there are configured file types, because a type is stored
    // at its number plus 1 and type -1 uses slot 0. With 6 types there are 7 slots, for types -1
    // to 5.
    if (fileTypes.size() != option.m_vFileType.size() + 1) fileTypes.resize(option.m_vFileType.size() + 1);
    CBaseSumData urlSum;
    // Sums: the nodes in address order, not the table's scattered order.
    urls.mfn_v_ForEachAssocAnyOrder([&](const CWebFileStatMap::CAssoc* node) {
        const CWebFileStatData& url = node->value;
        // Alias records are default pages linked to their directory. They stay out of the URL sum
        // and the file types, just as the size limiter does not rank them.
        if (url.aliasRecord) return;
        urlSum.mfn_v_AddCounters(url);
        const int64_t index = static_cast<int64_t>(url.fileType) + 1;
        if (index < 0 || index >= static_cast<int64_t>(fileTypes.size())) {
            KLOG_ERROR(std::string(node->key.mfn_s_View()));
            return;
        }
        fn_v_AddBase(fileTypes[static_cast<size_t>(index)], url);
    });
    totals.mfn_v_AddGroup(DAYSTAT_URLS, urlSum);
    // Slots 1 to 3 hold types 0 to 2: pages, downloads and images. Their totals must follow
    // DAYSTAT_PAGEHITS in this order, as the counter is found by adding the type.
    for (int32_t type = 0; type < 3 && static_cast<size_t>(type) + 1 < fileTypes.size(); ++type)
        totals.counters[DAYSTAT_PAGEHITS + type] += fileTypes[static_cast<size_t>(type) + 1].mfn_i64_Hits();

    // clang-format off
    const auto addGroup   = [this](int32_t first, const auto& records) {
        CBaseSumData sum;
        fn_v_SumMapCounters(records, sum);
        totals.mfn_v_AddGroup(first, sum);
    };
    const auto addExGroup = [this](int32_t first, const auto& records) {
        CExSumData sum;
        fn_v_SumMapCounters(records, sum);
        totals.mfn_v_AddExGroup(first, sum);
    };
    // Many of these maps are derived by mfn_v_RefreshBeforeSave, so that has to run first for
    // their sums to cover the current hosts, agents and phrases. The fileTypes group also needs
    // the URL walk above.
    addGroup  (DAYSTAT_DIRECTORIES,      directories);
    addGroup  (DAYSTAT_EXTENSIONS,       extensions);
    addGroup  (DAYSTAT_FILEREFERRERS,    fileReferrers);
    addGroup  (DAYSTAT_TRACKEDFILES,     trackedFiles);
    addGroup  (DAYSTAT_PLATFORMS,        platforms);
    addGroup  (DAYSTAT_BROWSERS,         browsers);
    addGroup  (DAYSTAT_SPIDERS,          spiders);
    addGroup  (DAYSTAT_TOPLEVELDOMAINS,  topLevelDomains);
    addGroup  (DAYSTAT_DOMAINS,          domains);
    addGroup  (DAYSTAT_ISPS,             isps);
    addGroup  (DAYSTAT_FILETYPES,        fileTypes);
    addGroup  (DAYSTAT_KEYWORDS,         keywords);
    addExGroup(DAYSTAT_DEPARTMENTS,      departments);
    addExGroup(DAYSTAT_SEARCHENGINES,    searchEngines);
    addExGroup(DAYSTAT_SEARCHPHRASES,    phrases);
    addExGroup(DAYSTAT_USERS,            users);
    addGroup  (DAYSTAT_SERVERS,          servers);
    addGroup  (DAYSTAT_SITES,            sites);
    addGroup  (DAYSTAT_IPPORTS,          ipPorts);
    addGroup  (DAYSTAT_COMPUTERS,        computers);
    addGroup  (DAYSTAT_HOSTS,            hosts);
    addGroup  (DAYSTAT_MOBILEDEVICES,    mobileDevices);
    addGroup  (DAYSTAT_BROWSERLANGUAGES, browserLanguages);
    // clang-format on
    // A day's own tree: signed (OpenVisits.h).
    if (pathVisits) totals.counters[DAYSTAT_PATHVISITS] += visitPathRoot.mfn_i64_GetSignedHits();
    // The single-page figure is added whatever pathVisits says; the flag governs the path visits
    // alone.
    totals.counters[DAYSTAT_PATHSINGLEPAGE] += visitPathRoot.mfn_i64_GetSignedChildrenHits();
}

// ---------------------------------------------------------------------------
// Visits across the day change

void CExDayStatData::mfn_v_ProcessClientHostData(const CKTime& time, bool final, COpenVisitors* open, bool dayEnds)
{
    // The list holds pointers to nodes of clientHosts, so it can be used only while those nodes
    // exist.
    if (open) open->clear();
    const CWebLogOption& option = fn_x_Root().m_xOption;
    // The session length is set in minutes and the access times are in seconds: 30 minutes give
    // 1800, and a visit whose last access is exactly 1800 seconds old is closed.
    const int64_t timeout = static_cast<int64_t>(option.m_iSessionLength) * 60;
    // One page more than the path depth is kept, so that a path cut at the greatest depth can
    // still name a page behind it.
    const size_t maxPages = static_cast<size_t>(std::max(option.m_xAnalyzeOption.m_iMaxPathDepth, 0)) + 1;
    for (POSITION pos = clientHosts.GetStartPosition(); pos;) {
        CClientHostStatMap::CAssoc* node = nullptr;
        clientHosts.GetNextAssoc(pos, node);
        CClientHostStatData& host = node->value;
        // A carried visitor has no hits of this day but still has its visit
        // to close.
        if ((host.mfn_i64_Hits() < 1 && !host.mfn_b_IsVisitOpen()) || !fn_b_HasKey(*node)) continue;
        if (final || time.GetTime() - host.lastAccess >= timeout) {
            mfn_v_CountVisitEnd(host);
            host.saveFlag &= ~kSaveFlagVisitOpen;
            if (!dayEnds) {
                host.visitPages.clear();
                host.openVisitText.Empty();
            }
        } else {
            host.saveFlag |= kSaveFlagVisitOpen;
            if (host.pathNode) {
                // The tree node is turned into a list of pages because a pointer into this day's
                // tree means nothing in the live data. mfn_v_LinkCarriedVisitor walks the list
                // again to find the node in the next day's tree.
                host.visitPages.clear();
                host.pathNode->mfn_v_GetPath(host.visitPages);
                if (host.visitPages.size() > maxPages) {
                    KLOG_ERROR("");
                    host.visitPages.resize(maxPages);
                }
            }
            // A carried visitor that has neither a hit here nor the continued flag keeps its visit
            // open but is not listed.
            if (open && (host.mfn_i64_Hits() >= 1 || (host.saveFlag & kSaveFlagContinued))) open->push_back(node);
        }
        mfn_v_CountVisitStay(host);
    }
}

void CExDayStatData::mfn_v_ReadDayBeforeVisitors(const std::string& path, const CKTime& dayStart,
                                                 CLiveVisitorList& visitors)
{
    visitors.clear();
    if (path.empty()) return;
    // The window is the 86400 seconds before the day starts: a last access exactly at dayStart is
    // outside, one exactly a day earlier is inside.
    const int64_t from = dayStart.GetTime() - 86400;
    fn_b_ReadCheckedFile(path, [&](CKArchive& ar) {
        std::string key;
        for (;;) {
            ar.ReadString(key);
            if (key.empty()) return;
            CClientHostStatData read;
            ar >> read;
            if (read.lastAccess < from || read.lastAccess >= dayStart.GetTime()) continue;
            read.saveFlag |= kSaveFlagVisitOpen;  // written with its pages again
            visitors.emplace_back(key, read);
        }
    });
}

namespace {

// What write puts into an archive, as bytes.
template <class F>
std::string fn_s_ArchiveBytes(F&& write)
{
    char* data = nullptr;
    size_t size = 0;
    CKFile memory;
    memory.m_pStream = ::open_memstream(&data, &size);
    if (!memory.m_pStream) throw std::bad_alloc();
    {
        // The archive has a block of its own so that it is finished before the stream is flushed
        // and checked.
        CKArchive ar(&memory, CKArchive::eStore);
        write(ar);
    }
    // The pointer and size of open_memstream are valid only after a flush or close, so they are
    // read below this line. The buffer comes from malloc and has to be released with free on
    // success and failure alike.
    const bool failed = std::fflush(memory.m_pStream) != 0 || std::ferror(memory.m_pStream);
    memory.mfn_v_Close();
    std::string bytes;
    if (!failed) bytes.assign(data, size);
    std::free(data);
    if (failed) throw std::bad_alloc();
    return bytes;
}

}  // namespace

std::string CExDayStatData::mfn_s_LiveEntries(const CLiveVisitorList& visitors)
{
    return fn_s_ArchiveBytes([&](CKArchive& ar) {
        for (const auto& [key, host] : visitors) {
            ar.WriteString(key);
            ar << host;
        }
    });
}

std::string CExDayStatData::mfn_s_OpenVisitorEntries(const COpenVisitors& open)
{
    return fn_s_ArchiveBytes([&](CKArchive& ar) {
        for (CClientHostStatMap::CAssoc* node : open) {
            CClientHostStatData& host = node->value;
            const bool counted = host.mfn_i64_Hits() >= 1 || (host.saveFlag & kSaveFlagContinued);
            // The conditions are tested again because the list holds live nodes, whose flags and
            // hits can have changed since they were gathered.
            if (!counted || !fn_b_HasKey(*node) || !host.mfn_b_IsVisitOpen()) continue;
            host.saveFlag |= kSaveFlagSave;
            ar.WriteString(node->key);
            ar << host;
        }
    });
}

void CExDayStatData::mfn_v_WriteLiveFile(const std::string& path, std::string_view kept, std::string_view open)
{
    CCheckedFileWriter writer(path);
    CKArchive ar(&writer.mfn_x_File(), CKArchive::eStore);
    // The open visitors are written after the kept ones. When a key occurs in both,
    // mfn_v_TakeLiveVisitors reads the open entry last, and that one replaces the other.
    ar.Write(kept.data(), static_cast<uint32_t>(kept.size()));
    ar.Write(open.data(), static_cast<uint32_t>(open.size()));
    // A zero length reads back as an empty key, which is where the readers stop.
    ar << int32_t{0};
    writer.mfn_v_Commit(false);
}

bool CExDayStatData::mfn_b_LoadLiveVisitorData(const std::string& path, const CKTime& dayStart)
{
    if (path.empty()) return true;
    fn_b_ReadCheckedFile(path, [&](CKArchive& ar) { mfn_v_TakeLiveVisitors(ar, dayStart); });
    return true;
}

void CExDayStatData::mfn_v_LoadLiveVisitorEntries(std::string_view entries, const CKTime& dayStart)
{
    if (entries.empty()) return;
    // The entries are copied because the end mark has to follow them in the same buffer. The copy
    // is declared before the stream, so it outlives the stream that reads from it.
    std::string data(entries);
    data.append(4, '\0');  // the end mark
    CKFile memory;
    memory.m_pStream = ::fmemopen(data.data(), data.size(), "rb");
    if (!memory.m_pStream) throw std::bad_alloc();
    CKArchive ar(&memory, CKArchive::eLoad);
    ar.mfn_v_SetLoadEnd(static_cast<int64_t>(data.size()));
    mfn_v_TakeLiveVisitors(ar, dayStart);
}

void CExDayStatData::mfn_v_TakeLiveVisitors(CKArchive& ar, const CKTime& dayStart)
{
    const CWebLogOption& option = fn_x_Root().m_xOption;
    const int32_t maxDepth = std::max(option.m_xAnalyzeOption.m_iMaxPathDepth, 0);
    // Only the visitors of the day before can continue their visits here.
    const int64_t carriedFrom = dayStart.GetTime() - 86400;
    std::string key;
    CClientHostStatData read;
    for (;;) {
        ar.ReadString(key);
        if (key.empty()) return;
        ar >> read;
        if (read.lastAccess < carriedFrom || read.lastAccess >= dayStart.GetTime()) continue;
        CClientHostStatData& host = clientHosts[std::string_view(key)];
        host = read;
        // The counters and the stay belong to the day before. Starting from zero keeps them from
        // being counted again here, while the time of the last access and the pages stay to carry
        // the visit on.
        host.mfn_v_ResetBase();
        host.stayLength = 0;
        host.saveFlag = kSaveFlagVisitOpen;
        mfn_v_LinkCarriedVisitor(host, maxDepth);
    }
}

void CExDayStatData::mfn_v_CarryVisitor(CClientHostStatData& host, const CClientHostStatData& from)
{
    const CWebLogOption& option = fn_x_Root().m_xOption;
    const int32_t maxDepth = std::max(option.m_xAnalyzeOption.m_iMaxPathDepth, 0);
    host = from;
    if (from.pathNode) {
        host.visitPages.clear();
        // The copied node belongs to the other day's tree. Its path is written out as pages, so
        // that mfn_v_LinkCarriedVisitor can set a node of this object's own tree.
        from.pathNode->mfn_v_GetPath(host.visitPages);
        if (host.visitPages.size() > static_cast<size_t>(maxDepth) + 1) host.visitPages.resize(static_cast<size_t>(maxDepth) + 1);
    }
    host.mfn_v_ResetBase();
    host.stayLength = 0;
    // The day before counts the stay up to the last access.
    host.visitStart = host.lastAccess;
    host.saveFlag = kSaveFlagVisitOpen;
    mfn_v_LinkCarriedVisitor(host, maxDepth);
}

void CExDayStatData::mfn_v_CarryVisitorsFrom(const CExDayStatData& dayBefore, int64_t time)
{
    const int64_t timeout = static_cast<int64_t>(fn_x_Root().m_xOption.m_iSessionLength) * 60;
    for (POSITION pos = dayBefore.clientHosts.GetStartPosition(); pos;) {
        const CClientHostStatMap::CAssoc* node = nullptr;
        dayBefore.clientHosts.GetNextAssoc(pos, node);
        const CClientHostStatData& from = node->value;
        const bool counted = from.mfn_i64_Hits() >= 1 || (from.saveFlag & kSaveFlagContinued);
        // Uses the same rule as mfn_v_ProcessClientHostData: a visit whose last access is at least
        // one session length before time has ended and is not carried.
        if (!counted || !fn_b_HasKey(*node) || time - from.lastAccess >= timeout) continue;
        bool inserted = false;
        CClientHostStatData& host = clientHosts.mfn_x_FindOrInsert(node->key.mfn_s_View(), inserted);
        // A visitor already present keeps its record; copying over it would lose the hits counted
        // here.
        if (inserted) mfn_v_CarryVisitor(host, from);
    }
}

void CExDayStatData::mfn_v_LinkCarriedVisitor(CClientHostStatData& host, int32_t maxDepth)
{
    // "live.dat" does not keep the address's range: looked up again, as the
    // visitor's first hit of a day looks it up.
    if (!host.rangeData && host.hostText.mfn_b_HasText())
        host.rangeData = fn_x_Root().m_xIPInfo.mfn_p_GetIPRangeData(host.hostText.mfn_s_View());
    if (!host.openVisitText.mfn_b_HasText())
        host.visitReferrer = &referringURLs[std::string_view("")];
    else if (host.openVisitText.length > 0)
        host.visitReferrer = &referringURLs[host.openVisitText.mfn_s_View()];
    if (host.visitPages.empty()) return;
    CWebVisitPathItem* item = &visitPathRoot;
    // The tree takes at most maxDepth pages, while the current page is the last of the whole list.
    // With maxDepth 2 and pages A, B and C, the visit stands at node A, B and its current page is
    // C.
    const size_t steps = std::min(host.visitPages.size(), static_cast<size_t>(maxDepth));
    for (size_t i = 0; i < steps && item; ++i) {
        const CFixedStrMapKeyString& page = host.visitPages[i];
        item = item->mfn_p_GetChild(page.mfn_b_HasText() ? page.mfn_s_View() : std::string_view(""));
    }
    host.pathNode = item;
    const CFixedStrMapKeyString& last = host.visitPages.back();
    // The lookup adds the page when this day has no record of it yet, so the next hit of the visit
    // finds a record to which it can add the time spent.
    CWebFileStatData& page = urls[last.mfn_b_HasText() ? last.mfn_s_View() : std::string_view("")];
    page.fileType = 0;
    host.currentPage = &page;
}
