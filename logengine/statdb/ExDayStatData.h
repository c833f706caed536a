// Copyright (c) Kurmo Rivex developers.
//
// CExDayStatData: the day the analyzer fills and the statistics manager
// saves and loads. Adds to CDayStatData the maps derived from the raw data
// just before a save (phrases, keywords, agents, domains, ISPs, departments,
// IP classes, regions, visit depths, unique visitors), the pending visitors
// of the visitor filter, the closing of idle visits and the carrying of
// open visitors into the next day through "live.dat".
//
// "live.dat": no header, no version; entries of key (archive string) and
// CClientHostStatData form; the end mark is the empty key (int32 0).
//
// Options come from the data root (fn_p_GetLogDataManager()). Thread-safety:
// none (the string arena is global and unlocked).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "statdb/PeriodStatData.h"

class CKArchive;
struct CVisitDepthLedger;

// Number of region records: one per country number of the IP table.
constexpr int32_t kRegionCount = 243;
// Visit-depth buckets; the last holds depth 20 and more.
constexpr int32_t kVisitDepthBuckets = 21;

class CExDayStatData : public CDayStatData {
public:
    CExDayStatData();
    ~CExDayStatData() override;

    // The base's, then every added map, the visit depths and regions emptied
    // (size 0), the address totals 0.
    void mfn_v_Clear() override;
    // The base's, then 243 regions and 21 visit-depth buckets.
    void mfn_v_Init(const CProjectData& project, const CProfileData& profile) override;
    // The base's, then the nine string maps, the class maps (reset only),
    // the regions, mobile devices and browser languages.
    void mfn_v_ResetRecordSaveFlags() override;
    void mfn_v_CollectRecordSaveFlags() override;

    // The base's addition, then the added maps merged, visit depths and
    // address totals added, regions merged when both hold 243 (else
    // "invalid parameter", regions unchanged), unique visitors added per key
    // (then totals 2 := their count when not empty).
    // REQUIRES: &other != this.
    CExDayStatData& operator+=(const CExDayStatData& other);

    // Builds every derived map, in order: referrer sites (without a visitor
    // filter), departments, IP classes, phrases, keywords, agents, domains,
    // regions, ISPs, visit depths, unique visitors ("uniquevisitorstat").
    void mfn_v_RefreshBeforeSave(const CProfileData& profile);
    // Fills the derived counters of the totals block; every sum is added to
    // what a counter holds (counter 10 is set). pathVisits false leaves
    // out counter 125 (the hits of the visit-path tree) for the caller.
    void mfn_v_GenerateSumData(bool pathVisits = true);
    // For every client host with hits or an open visit carried from the day
    // before: closes the visit when it was idle for the visit time-out at
    // time (every visit when final), else keeps it open (saveFlag bit 1,
    // visitPages rebuilt); then counts the stay not yet counted.
    // open, when given, receives the nodes of the visitors left open with
    // hits, in the map's order (what mfn_s_OpenVisitorEntries writes).
    // dayEnds: the object is saved and emptied next; a closed visit's pages
    // and referrer text are left to that emptying (nothing reads them).
    using COpenVisitors = kvector<CClientHostStatMap::CAssoc*>;
    void mfn_v_ProcessClientHostData(const CKTime& time, bool final, COpenVisitors* open = nullptr,
                                     bool dayEnds = false);

    // Entries of "live.dat" (key, visitor).
    using CLiveVisitorList = std::vector<std::pair<std::string, CClientHostStatData>>;
    // visitors := the entries of path ("" or missing: none) whose last
    // access lies on the day before dayStart. Throws CKDamagedFileException
    // when path is damaged.
    static void mfn_v_ReadDayBeforeVisitors(const std::string& path, const CKTime& dayStart,
                                            CLiveVisitorList& visitors);
    // The entries' bytes as "live.dat" holds them.
    static std::string mfn_s_LiveEntries(const CLiveVisitorList& visitors);
    // The entries' bytes of the open visitors (those of open with hits, a
    // key and bit 1; open: the list mfn_v_ProcessClientHostData gave for the
    // map as it is), each marked as saved.
    std::string mfn_s_OpenVisitorEntries(const COpenVisitors& open);
    // Writes kept (entries' bytes, as an earlier file holds them), then open
    // (mfn_s_OpenVisitorEntries), then the end mark to path, through a
    // checked writer (CheckedFile.h); throws CKFatalException naming path
    // and the reason when it cannot be written.
    static void mfn_v_WriteLiveFile(const std::string& path, std::string_view kept, std::string_view open);
    // Takes the visitors of path over with zero counters (saveFlag: only
    // the visit-open bit, so that a visitor who does not come back is still
    // closed) and links them to this day's maps. Only visitors whose last
    // access lies on the day directly before dayStart are taken: the file
    // carries into the directly following day only. A missing file or an
    // empty path is true (nothing carried). A file that fails its check or
    // does not parse to its end throws CKDamagedFileException (entries read
    // so far stay: the caller clears the day); one that cannot be read
    // CKFatalException.
    // REQUIRES: dayStart is 00:00:00 of this day (the period's start), or of
    // the day after it to take this day's own open visits back after a flush.
    bool mfn_b_LoadLiveVisitorData(const std::string& path, const CKTime& dayStart);
    // The same from entries' bytes as mfn_s_OpenVisitorEntries returns
    // them (without the end mark), held in memory.
    void mfn_v_LoadLiveVisitorEntries(std::string_view entries, const CKTime& dayStart);

    // The steps of mfn_v_RefreshBeforeSave.
    void mfn_v_GenerateDepartmentMap();
    void mfn_v_GenerateIPClassMaps();
    void mfn_v_GeneratePhraseMap();
    void mfn_v_GenerateKeywordMap();
    void mfn_v_GenerateAgentsMap();
    void mfn_v_GenerateDomainMaps();
    void mfn_v_GenerateRegionData();
    void mfn_v_GenerateISPMap();
    void mfn_v_GenerateVisitDepthData();
    // With "uniquevisitorstat": key -> visits of every client host with a
    // visit of this day (visits above 0, visitStart not before firstTime);
    // totals 2 := the count when not empty.
    void mfn_v_GenerateUniqueVisitorMap(const CProfileData& profile);

    // Carries the open visit of from (a visitor of the day before, its
    // stay counted there up to its last access) into host, as "live.dat"
    // would: zero counters, only the visit-open bit, linked to this day.
    void mfn_v_CarryVisitor(CClientHostStatData& host, const CClientHostStatData& from);
    // Carries every visit of the day before still open at time (its last
    // access less than the visit time-out before) whose visitor this day
    // does not hold yet, in the day before's order.
    void mfn_v_CarryVisitorsFrom(const CExDayStatData& dayBefore, int64_t time);

    // Links a visitor read from "live.dat" to this day: its referring URL,
    // the path item of its pages (at most maxDepth steps) and its page.
    void mfn_v_LinkCarriedVisitor(CClientHostStatData& host, int32_t maxDepth);

    // clang-format off
    kfixed_stringmap<CDayStatData> pendingVisitors;  // per visitor key; not added, not stored
    CWebBaseStatMap keywords;          // kind 28
    CReferrerStatMap phrases;          // kind 27
    CWebBaseStatMap platforms;         // kind 13
    CWebBaseStatMap spiders;           // kind 11
    CWebBaseStatMap browsers;          // kind 12
    CWebBaseStatMap topLevelDomains;   // kind 31
    CWebBaseStatMap domains;           // kind 32
    CWebBaseStatMap isps;              // kind 33
    CReferrerStatMap departments;      // kind 39
    CIPClassMap classC;                // kind 29: last octet 0
    CIPClassMap classB;                // kind 30: last two octets 0
    CIPClassMap classA;                // last three octets 0; kept whole
    kvector<int64_t> visitDepths;      // 21 buckets
    CWebBaseStatData ipv4Totals;
    CWebBaseStatData ipv6Totals;       // outside 2002::/16
    CWebBaseStatData sixToFourTotals;  // 2002::/16
    kvector<CRegionData> regions;      // 243, by country number (kind 26 cities)
    CUniqueVisitorMap uniqueVisitors;  // visitor key -> visits
    CWebBaseStatMap mobileDevices;     // kind 42
    CWebBaseStatMap browserLanguages;  // kind 43
    // Set by the statistics manager around a save (not owned): the visit
    // depths then move a visitor it holds from its earlier bucket to its
    // latest (OpenVisits.h), and it learns the buckets counted.
    CVisitDepthLedger* depthLedger = nullptr;
    // 1 while the day holds visits an earlier run left open (OpenVisits.h):
    // it is closed and saved like a day with hits. Cleared with the day.
    uint8_t continuedVisits = 0;
    // clang-format on

private:
    // The live visitors from an archive at the first entry, to the end mark
    // (mfn_b_LoadLiveVisitorData, mfn_v_LoadLiveVisitorEntries).
    void mfn_v_TakeLiveVisitors(CKArchive& ar, const CKTime& dayStart);
};

// The CExDayStatData part of a day file (and of "tmp.dat"): the added maps
// and vectors in file order; unique visitors from version 0x10100, mobile
// devices and browser languages from 0x10104 (the global archive version).
// After the unique visitors, a non-empty map sets totals 2. Only this part:
// a whole day is the CDayStatData part followed by this one. Throws
// CKException on a short read or a count the file cannot hold.
CKArchive& operator<<(CKArchive& ar, const CExDayStatData& day);
CKArchive& operator>>(CKArchive& ar, CExDayStatData& day);
