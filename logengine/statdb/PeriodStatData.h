// Copyright (c) Kurmo Rivex developers.
//
// The statistics of one day: CDayStatBasicData (the block of 135 additive
// 64-bit totals, also kept once per hour) and CDayStatData (first and last
// record time, the totals, one map per statistics kind, the vectors indexed
// by position, the visit-path tree and the server-attack records), with
// adding one day to another and the closing of a pending visitor's visits.
// The derived maps, live visitors and the day-file forms of the whole day
// are in ExDayStatData.h and StatDataFiles.h.
//
// A day is the analyzer's open day, a day read from its file, and (through
// CExDayStatData and CWebReportData) a report period. Options are read from
// the data root (fn_p_GetLogDataManager()->m_xOption).
//
// Thread-safety: none. Keys, tables and nodes live in the global, unlocked
// string arena; one thread per process uses statistics objects.
#pragma once

#include <cstdint>

#include "foundation/KContainers.h"
#include "foundation/KTime.h"
#include "statdb/ServerAttackItem.h"
#include "statdb/StatMaps.h"
#include "statdb/StatSums.h"
#include "statdb/WebVisitPathItem.h"

class CKArchive;
class CProjectData;
class CProfileData;

// Indexes of the totals block. A group holds hits, visits, pageviews,
// bandwidth at first + 0..3; a referrer group adds singlePageVisits,
// multiPageVisits and stayLength at first + 4..6.
// clang-format off
enum EDayStatCounter : int32_t {
    DAYSTAT_HITS                = 0,
    DAYSTAT_VISITS              = 1,
    DAYSTAT_UNIQUEVISITORS      = 2,    // set, not added
    DAYSTAT_HITS304             = 3,
    DAYSTAT_BYTESSENT           = 4,
    DAYSTAT_BYTESRECEIVED       = 5,
    DAYSTAT_VISITDURATION       = 6,    // seconds
    DAYSTAT_PAGEHITS            = 7,    // file type 0 (page views)
    DAYSTAT_DOWNLOADHITS        = 8,    // file type 1
    DAYSTAT_IMAGEHITS           = 9,    // file type 2
    DAYSTAT_ERRORHITS           = 10,
    DAYSTAT_WINERRORHITS        = 11,
    DAYSTAT_PAGEVISITS          = 12,   // visits that reached a page
    DAYSTAT_SINGLEPAGEVISITS    = 13,
    DAYSTAT_RESERVED14          = 14,   // carried, never filled
    DAYSTAT_TIMETAKEN           = 15,   // milliseconds, all hits
    DAYSTAT_PAGETIMETAKEN       = 16,   // milliseconds, page hits
    DAYSTAT_STOLENOBJECTVISITS  = 17,
    DAYSTAT_URLS                = 18,   // group
    DAYSTAT_DIRECTORIES         = 22,
    DAYSTAT_EXTENSIONS          = 26,
    DAYSTAT_FILEREFERRERS       = 30,
    DAYSTAT_TRACKEDFILES        = 34,
    DAYSTAT_PLATFORMS           = 38,
    DAYSTAT_BROWSERS            = 42,
    DAYSTAT_SPIDERS             = 46,
    DAYSTAT_TOPLEVELDOMAINS     = 50,
    DAYSTAT_DOMAINS             = 54,
    DAYSTAT_ISPS                = 58,
    DAYSTAT_FILETYPES           = 62,
    DAYSTAT_KEYWORDS            = 66,
    DAYSTAT_DEPARTMENTS         = 70,   // referrer group
    DAYSTAT_SEARCHENGINES       = 77,   // referrer group
    DAYSTAT_SEARCHPHRASES       = 84,   // referrer group
    DAYSTAT_REFERRINGSITES      = 91,   // referrer group
    DAYSTAT_USERS               = 98,   // referrer group (visit counts stay 0)
    DAYSTAT_SERVERS             = 105,
    DAYSTAT_SITES               = 109,
    DAYSTAT_IPPORTS             = 113,
    DAYSTAT_COMPUTERS           = 117,
    DAYSTAT_HOSTS               = 121,
    DAYSTAT_PATHVISITS          = 125,  // visits in the visit-path tree
    DAYSTAT_PATHSINGLEPAGE      = 126,  // of those, ended on their first page
    DAYSTAT_MOBILEDEVICES       = 127,
    DAYSTAT_BROWSERLANGUAGES    = 131,
    DAYSTAT_COUNT               = 135,
};
// clang-format on

struct CDayStatBasicData {
    int64_t counters[DAYSTAT_COUNT] = {};

    // The group starting at first as a sum record, and adding one into it.
    CBaseSumData mfn_x_GetGroup(int32_t first) const;
    CExSumData mfn_x_GetExGroup(int32_t first) const;
    void mfn_v_AddGroup(int32_t first, const CBaseSumData& sum);
    void mfn_v_AddExGroup(int32_t first, const CExSumData& sum);
};

void fn_v_DayStatBasicData_Init(CDayStatBasicData& data);                                 // all 0
void fn_v_DayStatBasicData_Add(CDayStatBasicData& to, const CDayStatBasicData& from);     // counter by counter

// The totals block of a day file: all int64, in the file's order (counters
// 0-12; 14, 15, 16, 13, 17; 125, 126; 18-33; 91-97; 34-61; 98-104; 84-90;
// 66-69; 77-83; 62-65; 105-124; 70-76; 127-134). The reader gates on the
// archive version: the extras of the referrer groups from 0x10102, users'
// extras from 0x10103, 127-134 from 0x10104; left-out counters read as 0.
// The reader replaces the whole block; throws CKException on a short read.
CKArchive& operator<<(CKArchive& ar, const CDayStatBasicData& data);
CKArchive& operator>>(CKArchive& ar, CDayStatBasicData& data);

// One advertising definition's records: hits on its file (views) and on its
// click string (clicks).
struct CAdvertisingStatData {
    CWebBaseStatData views;
    CWebBaseStatData clicks;
};

// Two counters forms: views, clicks.
CKArchive& operator<<(CKArchive& ar, const CAdvertisingStatData& data);
CKArchive& operator>>(CKArchive& ar, CAdvertisingStatData& data);

class CDayStatData {
public:
    // Maps with 17 buckets, vectors empty, the path root empty; then cleared.
    CDayStatData();
    virtual ~CDayStatData();
    // The path tree's items never move, so a day is never copied.
    CDayStatData(const CDayStatData&) = delete;
    CDayStatData& operator=(const CDayStatData&) = delete;

    // Times 0, hasTimes 0, reserved -1, flags 0, totals 0, every map and
    // vector emptied (size 0), the path tree emptied.
    virtual void mfn_v_Clear();
    // The first part of mfn_v_Clear, faster: the client hosts (which point
    // into the path tree), then the tree, a wide or deep one on several
    // threads (fn_v_EmptyVisitPathTree), then mfn_v_EmptyLargeMaps.
    // REQUIRES: as that function.
    void mfn_v_EmptyLargeParts();
    // Each map of at least kThreadedEmptyEntries entries emptied, its nodes
    // destroyed by runs on several threads. Throws only before it destroys
    // anything (the maps are then as they were). REQUIRES: nothing else
    // uses the maps' arenas meanwhile.
    void mfn_v_EmptyLargeMaps();
    static constexpr uint32_t kThreadedEmptyEntries = 65536;
    // Sizes the vectors: file types of the options + 1, search engines of
    // the options, the project's advertising definitions, 24 hours. Every
    // user calls it after mfn_v_Clear, before the day is filled or read.
    virtual void mfn_v_Init(const CProjectData& project, const CProfileData& profile);
    // Save-flag walks over the flag-carrying members: the thirteen maps from
    // clientHosts to trackedFiles, the search-engine records, the path tree,
    // servers, sites, ipPorts, computers, hosts.
    void ResetSaveFlag();
    void CollectSaveFlag();
    // The same walks without the path tree, for the size limiter, which
    // handles the tree in a walk of its own. A derived day adds its members.
    virtual void mfn_v_ResetRecordSaveFlags();
    virtual void mfn_v_CollectRecordSaveFlags();

    // Adds another day or period: times widened, flags ORed, totals added,
    // maps merged with each record's rule, vectors element by element (a
    // vector of another size logs "invalid parameter" and stays as it
    // was), server attacks merged by firstTime (stable: of equal times this
    // list's come first), path trees merged.
    // REQUIRES: &other != this.
    CDayStatData& operator+=(const CDayStatData& other);

    // Closes the visits of a pending visitor's data before it is added to
    // the day (for every client host with hits: visitDepth from pathNode,
    // mfn_v_CountVisitEnd, mfn_v_CountVisitStay), then
    // mfn_v_RefreshRefererSiteData. Exceptions are logged.
    void mfn_v_RefreshVisitorBeforeAdd();
    // Drops the "about:blank" and "" referrers, moves the referring URLs
    // into their sites and the counted sites into totals 91-97 (options
    // "ignoreinternalreferrer", "showseinreferrer"). Exceptions are logged.
    void mfn_v_RefreshRefererSiteData();
    // The stable merge of server-attack lists ordered by firstTime.
    void mfn_v_MergeServerAttackItems(const kvector<CServerAttackItem>& other);

    // The end of a visit: when the host has a currentPage, its exits and
    // the pathNode's hits go up; a path deeper than 1 counts a multi-page
    // visit (visitReferrer, visitPhrase, host), else a bounce (page,
    // visitReferrer, visitPhrase, totals 13, host).
    void mfn_v_CountVisitEnd(CClientHostStatData& host);
    // Counts d = lastAccess - visitStart when above 0 (host, totals 6,
    // visitReferrer, visitPhrase, visit length d / 60, hourly block of
    // visitStart's hour), then visitStart := lastAccess, so that the same
    // stay is never counted twice.
    void mfn_v_CountVisitStay(CClientHostStatData& host);
    // True when the day counted at least one hit.
    bool mfn_b_HasHits() const { return totals.counters[DAYSTAT_HITS] > 0; }

    // clang-format off
    CKTime firstTime;                  // earliest record counted
    CKTime lastTime;                   // latest record counted
    uint8_t hasTimes = 0;              // 1 once a record was counted
    int32_t reserved = -1;             // stored and read, never added
    int32_t flags = 0;                 // referrer kinds seen: 1 other site, 2 own site, 4 search engine
    CDayStatBasicData totals;

    CWebBaseStatMap computers;         // kind 37
    CWebBaseStatMap hosts;             // kind 38: requested host names
    CWebBaseStatMap ipPorts;           // kind 36: "address:port"
    CWebBaseStatMap servers;           // kind 34: log source names
    CWebBaseStatMap sites;             // kind 35
    CClientHostStatMap clientHosts;    // kind 0: per visitor key
    CWebBaseStatMap clientAddresses;   // per address; never kept in a file
    CUserStatMap users;                // kind 2
    CWebFileStatMap urls;              // kinds 3-8, 40
    CWebBaseStatMap directories;       // kind 9
    CWebBaseStatMap extensions;        // kind 10
    CWebBaseStatMap userAgents;        // never kept in a file
    CErrorStatMap errors;              // kinds 24, 41: by status text
    CErrorStatMap windowsErrors;       // kind 25
    CFileReferrerStatMap fileReferrers;// kind 14: stolen objects
    CReferrerURLStatMap referringURLs; // kind 15
    CReferrerSiteStatMap referringSites;// kind 16
    CTrackedFilesStatMap trackedFiles; // kind 17
    CVisitLengthMap visitLengths;      // minutes -> visits
    kvector<CWebBaseStatData> fileTypes;            // 0: no known type; i + 1: option file type i
    kvector<CSearchEngineStatData> searchEngines;   // by the options' search-engine order (kind 27 phrases)
    kvector<CServerAttackItem> serverAttacks;       // kind 23, ordered by firstTime
    kvector<CAdvertisingStatData> advertisings;     // by the project's definitions
    kvector<CDayStatBasicData> hourly;              // 24 blocks
    CWebVisitPathItem visitPathRoot;                // kind 1
    // Referring URL -> what the day's file holds of it that reached no
    // site (a visit carried into the day counts on its referrer without
    // classifying it). Left by an earlier run of the day (OpenVisits.h);
    // mfn_v_RefreshRefererSiteData gives an entry to its URL's site once
    // the URL is classified and adds the URLs left without a site. Not
    // added, not stored.
    CReferrerStatMap unsitedReferrers;
    // clang-format on
};

// The CDayStatData part of a day file (the fields above in file order; the
// string maps in their stored form, so only flagged entries with hits are
// written). The reader replaces every member it reads; the per-file-type
// vector is lengthened to the options' file types + 1 when shorter. Throws
// CKException on a short read or a count the file cannot hold.
CKArchive& operator<<(CKArchive& ar, const CDayStatData& day);
CKArchive& operator>>(CKArchive& ar, CDayStatData& day);
