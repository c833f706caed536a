// Copyright (c) Kurmo Rivex developers.
//
// CWebReportData: the statistics of one report period (a day, week, month,
// year, the whole database or the profile's own range) as the report
// writers read them. The CExDayStatData part is the sum of the period's
// days; on top of it: totals per day, month and day of the week, the daily
// tables (per-day records of every entry of twenty maps and of the
// file-type, search-engine and country vectors) behind the per-day charts
// (a period of one day reads its own tables instead: mfn_v_TakeLoadedDay),
// the activity summary, the tracked files to report and the histogram of
// visitors by their number of visits. Also the trim form ("tmp.dat") that
// keeps only the entries the size limiter flagged, with all their per-day
// records.
//
// The statistics manager owns one such object: the open day of an analysis
// (only the CExDayStatData part is used then) or the loaded period.
//
// Thread-safety: none. Keys of the daily tables live in the global,
// unlocked string arena; the per-day maps are heap hash maps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/KContainers.h"
#include "foundation/KFixedStringMap.h"
#include "statdb/ExDayStatData.h"
#include "statdb/FileItemData.h"
#include "statdb/NestedStatData.h"
#include "statdb/PerDayMap.h"
#include "statdb/StatDataType.h"

class CKArchive;

// Per entry key of a day map, its per-day records.
template <class TDay>
using CDailyStringMap = kfixed_stringmap<CPerDayMap<TDay>>;

// clang-format off
using CPerDayBaseMap  = CPerDayMap<CWebBaseStatData>;
using CDailyBaseMap   = CDailyStringMap<CWebBaseStatData>;
using CDailyFileMap   = CDailyStringMap<CDayFileStatData>;       // URLs
using CDayTotalsMap   = khash_map<int32_t, CDayStatBasicData>;   // day or month index -> totals
// clang-format on

// A tracked file of the report: its name and the record inside the period's
// own tracked-file map (not owned; valid until that map changes).
struct CTrackedFileArrayItem {
    std::string name;
    CTrackedFilesStatData* record = nullptr;
};

// Weekdays are 0 Sunday ... 6 Saturday, dates yyyymmdd, hours 0-23;
// -1 / 0 mean none.
struct CActivitySummary {
    int64_t weekdayVisitsAverage = 0;  // per Monday-Friday date of the period
    int64_t weekdayHitsAverage = 0;
    int64_t weekendVisitsAverage = 0;  // per Saturday or Sunday date
    int64_t weekendHitsAverage = 0;
    int32_t mostActiveWeekday = -1;
    int32_t leastActiveWeekday = -1;
    int32_t mostActiveDate = 0;
    int64_t mostActiveDateHits = 0;
    int64_t mostActiveDateVisits = 0;
    int64_t mostActiveDateBandwidth = 0;  // bytes sent + received
    int32_t leastActiveDate = 0;
    int64_t leastActiveDateHits = 0;
    int64_t leastActiveDateVisits = 0;
    int64_t leastActiveDateBandwidth = 0;
    int32_t mostActiveHour = -1;
    int32_t leastActiveHour = -1;
    int64_t maxDayBandwidth = 0;  // the largest bandwidth of one date
};

// Buckets of the visits-per-visitor histogram: 1 to 9 visits one each, then
// the ranges from these bounds (10-15, 16-25, 26-49, 50-99, 100-199,
// 200-399, 400 and more). The report labels its rows from the same table.
constexpr int32_t kVisitsPerVisitorBounds[] = {10, 16, 26, 50, 100, 200, 400, 0};
constexpr int32_t kVisitsPerVisitorBuckets = 16;

class CWebReportData : public CExDayStatData {
public:
    CWebReportData();
    ~CWebReportData() override;

    // The base's clear, then every member below emptied (the totals maps
    // back to 8 buckets, the daily tables returning their arena memory), the
    // summary reset.
    void mfn_v_Clear() override;
    // CExDayStatData's init, then the file-type, search-engine and country
    // series sized like the matching vectors of the base, 7 weekday blocks.
    void mfn_v_Init(const CProjectData& project, const CProfileData& profile) override;

    // Adds one loaded day: to the base part, to the day, month and weekday
    // totals, and to the per-day records of every daily table under the
    // day index of day.firstTime. A day whose last time lies on another
    // date logs "wrong date range" and is still added under its first date.
    // REQUIRES: &day != this.
    CWebReportData& operator+=(const CExDayStatData& day);
    // The two halves of operator+=: the base part with the day, month and
    // weekday totals; the per-day records of the daily tables and series.
    // Neither touches a member of the other, both only read day, so they
    // may run on two threads at once (their arena shared meanwhile).
    // REQUIRES: !mfn_b_DailyFromOwnTables() (mfn_v_FillDailyTables first).
    void mfn_v_AddDayTables(const CExDayStatData& day);
    void mfn_v_AddDailyRecords(const CExDayStatData& day);

    // Makes this object, into which one day file was just loaded
    // (fn_b_LoadDayInto), the period of that day alone: its day, month and
    // weekday totals and its series as adding the day to an empty period
    // gives them. The daily tables stay empty: an entry's record of the
    // day is its entry in this object's own tables (mfn_p_FindDailyRecords),
    // so a day of a million URLs is not copied into a million per-day
    // records. A day whose last time lies on another date logs "wrong date
    // range" and is taken under its first date.
    void mfn_v_TakeLoadedDay();
    // True from mfn_v_TakeLoadedDay to the next clear or fill.
    bool mfn_b_DailyFromOwnTables() const { return m_bDailyFromOwnTables; }
    // Gives the daily tables the records that the own tables stood for;
    // nothing when they did not.
    void mfn_v_FillDailyTables();
    // The per-day records of key in daily, one of this object's twenty
    // daily tables; null when it has none. While the own tables stand for
    // the daily tables, the record is built into scratch from the entry of
    // key in daily's source map (as adding the day would have built it).
    // Looks up without inserting or reordering.
    template <class TDay>
    const CPerDayMap<TDay>* mfn_p_FindDailyRecords(const CDailyStringMap<TDay>& daily, std::string_view key,
                                                   CPerDayMap<TDay>& scratch) const;
    // How many later days the period may still add after the next one: the
    // per-day records grow no further than these can fill. Unlimited (the
    // vector's own growth) until set; any count is correct, a smaller one
    // only costs more copies.
    void mfn_v_SetDaysToCome(size_t days) { m_uDaysToCome = days; }

    // The histogram from the unique-visitor map (16 counts); nothing when
    // the map is empty.
    void mfn_v_GenerateVisitsPerVisitorData();
    // Fills summary from the day, weekday and hourly totals. Ties go to the
    // earlier date, weekday or hour. An exception is logged and ends the
    // computation with what was reached.
    void mfn_v_GenerateActivitySummaryData();
    // The tracked files with hits: the "trackfilelimit" (analysis options of
    // the data root) with the most visits, sorted by name in descending
    // byte order.
    void mfn_v_BuildTrackedFileArray();

    // The trim form: the whole day part (flagged entries only), the totals
    // maps and vectors, the series, then every daily table whose entry is
    // flagged in this object's own map of the same kind. Always true.
    // REQUIRES: the size limiter ran over this object.
    bool mfn_b_WriteDailyStringMaps(CKArchive& ar);
    // Clears this object and reads the trim form back. The daily tables of
    // mobile devices and browser languages are read only when the global
    // archive version is 0x10104 or more. True; throws CKException on a
    // short read or a count the file cannot hold (the object then holds
    // what was read).
    bool mfn_b_ReadDailyStringMaps(CKArchive& ar);

    // clang-format off
    CDayTotalsMap dayTotals;                      // day index -> sum of the days added
    CDayTotalsMap monthTotals;                    // month index yyyymm
    kvector<CDayStatBasicData> weekdayTotals;     // 7: 0 Sunday ... 6 Saturday
    CDailyBaseMap dailyServers;                   // kind 34
    CDailyBaseMap dailySites;                     // kind 35
    CDailyBaseMap dailyIPPorts;                   // kind 36
    CDailyBaseMap dailyComputers;                 // kind 37
    CDailyBaseMap dailyHosts;                     // kind 38
    CDailyFileMap dailyURLs;                      // kind 3
    CDailyBaseMap dailyDirectories;               // kind 9
    CDailyBaseMap dailyExtensions;                // kind 10
    CDailyBaseMap dailyErrors;                    // kinds 24, 41
    CDailyBaseMap dailyReferringURLs;             // kind 15
    CDailyBaseMap dailyReferringSites;            // kind 16
    CDailyBaseMap dailyTrackedFiles;              // kind 17
    kvector<CPerDayBaseMap> fileTypeSeries;       // like fileTypes
    kvector<CPerDayBaseMap> searchEngineSeries;   // like searchEngines
    CDailyBaseMap dailyKeywords;                  // kind 28
    CDailyBaseMap dailyPhrases;                   // kind 27
    CDailyBaseMap dailyPlatforms;                 // kind 13
    CDailyBaseMap dailySpiders;                   // kind 11
    CDailyBaseMap dailyBrowsers;                  // kind 12
    CDailyBaseMap dailyDepartments;               // kind 39
    kvector<CPerDayBaseMap> countrySeries;        // like regions (243)
    kvector<CTrackedFileArrayItem> trackedFileArray;
    CDailyBaseMap dailyMobileDevices;             // kind 42
    CDailyBaseMap dailyBrowserLanguages;          // kind 43
    kvector<int64_t> visitsPerVisitor;            // empty or kVisitsPerVisitorBuckets counts
    CActivitySummary summary;
    // clang-format on

private:
    size_t m_uDaysToCome = SIZE_MAX;
    bool m_bDailyFromOwnTables = false;
    int32_t m_iOwnTablesDay = 0;  // the day index of the own tables' records

    // The per-day records of day's entries in the twenty daily tables.
    void mfn_v_AddDailyEntries(const CExDayStatData& day, int32_t dayIdx);
    // day's totals added to the day (dayIdx), month and weekday totals.
    void mfn_v_AddDayTotals(const CExDayStatData& day, int32_t dayIdx);
    // day's file-type, search-engine and country records added to the
    // series under dayIdx (room for daysToCome more days).
    void mfn_v_AddDaySeries(const CExDayStatData& day, int32_t dayIdx, size_t daysToCome);

    // Calls fn(daily table, its source map in source, kind) for the twenty
    // daily tables in their stored order.
    template <class Self, class Source, class F>
    static void fn_v_ForEachDailyMap(Self& self, Source& source, F&& fn);
};
