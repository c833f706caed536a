// Copyright (c) Kurmo Rivex developers.
#include "statdb/WebReportData.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <type_traits>

#include "config/LogDataManager.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/KArchive.h"
#include "statdb/StatArchive.h"

namespace {

// Smallest stored size of one per-day entry: the day index and the record.
template <class TDay>
constexpr int64_t fn_i64_MinPerDayEntryBytes() {
    // The first 4 bytes are the day index, so a plain record takes 36 bytes and a page-file record
    // at least 72. Keep this in step with the record writers, since the check of stored counts
    // relies on it.
    return std::is_same_v<TDay, CDayFileStatData> ? 4 + 68 : 4 + 32;
}

// A key without a text buffer is looked up as the empty text, so no view is built from a null
// pointer.
std::string_view fn_s_LookupKey(const CFixedStrMapKeyString& key) {
    return key.data ? key.mfn_s_View() : std::string_view("");
}

// Adds one day's entries of source into the per-day records of daily.
template <class TDay, class T>
void fn_v_AddDailyEntries(CDailyStringMap<TDay>& daily, const kfixed_stringmap<T>& source, int32_t dayIdx,
                          size_t daysToCome) {
    using Traits = kmap_detail::CStringKeyTraits;
    source.mfn_v_ForEachAssoc([&](const typename kfixed_stringmap<T>::CAssoc* node) {
        // The source's hash of a key with text serves the lookup here.
        const std::string_view key = Traits::LookupOf(node->key);
        // A key without text is hashed anew from its lookup form, so that the hash passed on
        // belongs to the very text being looked up.
        const uint32_t hash = Traits::HasText(node->key) ? node->hash : Traits::Hash(key);
        // TDay's own merge: the counters and flag, and for page files the
        // visit fields with fileType and attackIndex taken over.
        daily.mfn_x_FindOrInsertHashed(key, hash).mfn_r_Day(dayIdx, daysToCome) += node->value;
    });
}

// Stored as an int32 count followed by pairs of day index and record, in the container's own
// order.
template <class TDay>
void fn_v_WritePerDayMap(CKArchive& ar, const CPerDayMap<TDay>& perDay) {
    ar << static_cast<int32_t>(perDay.size());
    for (const auto& [dayIdx, record] : perDay) ar << dayIdx << record;
}

// Replaces what perDay held. An exception on a short read leaves the entries read so far in place.
template <class TDay>
void fn_v_ReadPerDayMap(CKArchive& ar, CPerDayMap<TDay>& perDay) {
    perDay.clear();
    int32_t count = 0;
    ar >> count;
    // Checked before the cast below, where a negative count would turn into a huge reservation.
    fn_v_CheckStoredCount(ar, count, fn_i64_MinPerDayEntryBytes<TDay>(), "per-day record");
    perDay.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t dayIdx = 0;
        ar >> dayIdx;
        // The index operator creates the day's record, which is then filled in place.
        ar >> perDay[dayIdx];
    }
}

void fn_v_WriteTotalsMap(CKArchive& ar, const CDayTotalsMap& totals) {
    ar << static_cast<int32_t>(totals.size());
    for (const auto& [index, block] : totals) ar << index << block;
}

void fn_v_ReadTotalsMap(CKArchive& ar, CDayTotalsMap& totals) {
    totals = CDayTotalsMap();
    int32_t count = 0;
    ar >> count;
    // An entry is a 4-byte index and a block of at least 8 bytes; the weekday totals, stored
    // without an index, are checked with 8 alone.
    fn_v_CheckStoredCount(ar, count, 4 + 8, "totals block");
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = 0;
        ar >> index;
        ar >> totals[index];
    }
}

// Elements are told apart by position alone, so empty ones are written too, each as a count of 0.
void fn_v_WriteSeries(CKArchive& ar, const kvector<CPerDayBaseMap>& series) {
    ar << static_cast<int32_t>(series.size());
    for (const CPerDayBaseMap& perDay : series) fn_v_WritePerDayMap(ar, perDay);
}

void fn_v_ReadSeries(CKArchive& ar, kvector<CPerDayBaseMap>& series) {
    int32_t count = 0;
    ar >> count;
    // The smallest element is an empty per-day map, which is just its 4-byte count.
    fn_v_CheckStoredCount(ar, count, 4, "series element");
    series.clear();
    // The length comes from the file, not from the option lists, so it may differ from the base's
    // vectors; mfn_v_AddDaySeries stops at the shorter of the two.
    series.resize(static_cast<size_t>(count));
    for (CPerDayBaseMap& perDay : series) fn_v_ReadPerDayMap(ar, perDay);
}

// No count precedes the entries, because the writer leaves out unflagged keys while it walks the
// map. Instead a byte of 1 announces each entry and a byte of 0 ends the table, which lets the
// next table start right after it.
template <class TDay>
void fn_v_ReadDailyStringMap(CKArchive& ar, CDailyStringMap<TDay>& daily) {
    daily.RemoveAll();
    std::string key;
    for (;;) {
        bool more = false;
        ar >> more;
        if (!more) return;
        ar.ReadString(key);
        fn_v_ReadPerDayMap(ar, daily[std::string_view(key)]);
    }
}

// The weekday slot (0 Sunday ... 6 Saturday) of a time; -1 when the
// conversion failed.
int32_t fn_i_WeekdaySlot(const CKTime& time) { return time.GetDayOfWeek() - 1; }

// Most and least active slot of blocks over the present slots; the first of
// equal counts wins.
void fn_v_PickActiveSlots(const kvector<CDayStatBasicData>& blocks, const bool* present, int32_t slots,
                          int32_t& most, int32_t& least) {
    // With hits 5, 9, 9 in three present slots, most becomes 1 and least becomes 0. Both
    // comparisons are strict, so slot 2 does not displace slot 1. If no slot has hits, most keeps
    // the value the caller passed in.
    int64_t mostHits = 0;
    int64_t leastHits = 0;
    for (int32_t j = 0; j < slots && j < static_cast<int32_t>(blocks.size()); ++j) {
        const int64_t hits = blocks[static_cast<size_t>(j)].counters[DAYSTAT_HITS];
        if (hits > mostHits) {
            mostHits = hits;
            most = j;
        }
        // A least of -1 means that no slot is chosen yet, so the caller must pass -1 in. This lets
        // a present slot with 0 hits be picked, while absent slots are kept from winning with
        // their 0.
        if (present[j] && (least == -1 || hits < leastHits)) {
            leastHits = hits;
            least = j;
        }
    }
}

// Writes daily's entries whose key is flagged in own: byte 1, the key, the
// per-day records; then byte 0. A key missing from own is an ERROR line and
// is skipped. Always true.
template <class TDay, class T>
bool fn_b_SaveDailyStringMapData(CKArchive& ar, const CDailyStringMap<TDay>& daily, kfixed_stringmap<T>& own) {
    for (POSITION pos = daily.GetStartPosition(); pos;) {
        const typename CDailyStringMap<TDay>::CAssoc* node = nullptr;
        daily.GetNextAssoc(pos, node);
        uint32_t hash = 0;
        // The save flag that decides is the one on the period's own record; the per-day records
        // are not asked.
        const auto* entry = own.GetAssocAt(fn_s_LookupKey(node->key), hash);
        if (!entry) {
            KLOG_ERROR("");
            continue;
        }
        if (!entry->value.mfn_b_IsSaveFlagged()) continue;
        ar << true;
        ar.WriteString(node->key);
        fn_v_WritePerDayMap(ar, node->value);
    }
    // Ends the table for fn_v_ReadDailyStringMap, and is written even when no entry was.
    ar << false;
    return true;
}

}  // namespace

// Pairs each per-day table with the table of the same kind in source and calls fn for one pair
// after another. The writer and the reader both walk this list, so its order is the order of the
// tables in the file: moving a line or inserting one in the middle makes stored files unreadable.
// Self and Source may be the same object, and either may be const.
template <class Self, class Source, class F>
void CWebReportData::fn_v_ForEachDailyMap(Self& self, Source& source, F&& fn) {
    // clang-format off
    fn(self.dailyServers,          source.servers,          STATTYPE_SERVERS);
    fn(self.dailySites,            source.sites,            STATTYPE_SITES);
    fn(self.dailyIPPorts,          source.ipPorts,          STATTYPE_IPPORTS);
    fn(self.dailyComputers,        source.computers,        STATTYPE_COMPUTERS);
    fn(self.dailyHosts,            source.hosts,            STATTYPE_HOSTS);
    fn(self.dailyURLs,             source.urls,             STATTYPE_URLS);
    fn(self.dailyDirectories,      source.directories,      STATTYPE_DIRECTORIES);
    fn(self.dailyExtensions,       source.extensions,       STATTYPE_EXTENSIONS);
    fn(self.dailyErrors,           source.errors,           STATTYPE_ERRORS);
    fn(self.dailyReferringURLs,    source.referringURLs,    STATTYPE_REFERRINGURLS);
    fn(self.dailyReferringSites,   source.referringSites,   STATTYPE_REFERRINGSITES);
    fn(self.dailyTrackedFiles,     source.trackedFiles,     STATTYPE_TRACKEDFILES);
    fn(self.dailyKeywords,         source.keywords,         STATTYPE_SEARCHKEYWORDS);
    fn(self.dailyPhrases,          source.phrases,          STATTYPE_SEARCHPHRASES);
    fn(self.dailyPlatforms,        source.platforms,        STATTYPE_PLATFORMS);
    fn(self.dailySpiders,          source.spiders,          STATTYPE_SPIDERS);
    fn(self.dailyBrowsers,         source.browsers,         STATTYPE_BROWSERS);
    fn(self.dailyDepartments,      source.departments,      STATTYPE_DEPARTMENTS);
    // This table and the next are absent from files before archive version 0x10104. They stand
    // last, so the reader can pass over them without disturbing the tables before them.
    fn(self.dailyMobileDevices,    source.mobileDevices,    STATTYPE_MOBILEDEVICES);
    fn(self.dailyBrowserLanguages, source.browserLanguages, STATTYPE_BROWSERLANGUAGES);
    // clang-format on
}

CWebReportData::CWebReportData() = default;

CWebReportData::~CWebReportData() = default;

void CWebReportData::mfn_v_Clear()
{
    CExDayStatData::mfn_v_Clear();
    // Without this, a later mfn_v_FillDailyTables would still treat the object as a loaded day and
    // book its tables under the old date. m_iOwnTablesDay needs no reset, as it is used only while
    // the flag is set.
    m_bDailyFromOwnTables = false;
    dayTotals = CDayTotalsMap();
    monthTotals = CDayTotalsMap();
    weekdayTotals.clear();
    fileTypeSeries.clear();
    searchEngineSeries.clear();
    countrySeries.clear();
    trackedFileArray.clear();
    fn_v_ForEachDailyMap(*this, *this, [](auto& daily, const auto&, EStatDataType) { daily.RemoveAll(); });
    visitsPerVisitor.clear();
    summary = CActivitySummary();
}

void CWebReportData::mfn_v_Init(const CProjectData& project, const CProfileData& profile)
{
    // Must come first: the sizes below are taken from vectors that the base sets up.
    CExDayStatData::mfn_v_Init(project, profile);
    // Sized from the base's vectors, which come from the same option lists
    // as those of every day added.
    countrySeries.resize(regions.size());
    fileTypeSeries.resize(fileTypes.size());
    searchEngineSeries.resize(searchEngines.size());
    // One slot per weekday, Sunday first. While the vector is empty, mfn_v_AddDayTotals skips the
    // weekday part.
    weekdayTotals.resize(7);
}

CWebReportData& CWebReportData::operator+=(const CExDayStatData& day)
{
    // A loaded day still waiting in the own tables has to be moved out before the merge below
    // mixes them with the new day. Say a key has 5 hits on the loaded day and 3 on the added one:
    // filling first books 5 and 3, while filling after the merge would book 8 under the loaded
    // day.
    mfn_v_FillDailyTables();
    mfn_v_AddDayTables(day);
    mfn_v_AddDailyRecords(day);
    return *this;
}

// Merges the period's own tables and totals, but not the per-day records, which
// mfn_v_AddDailyRecords adds. Code that calls the two halves itself must call
// mfn_v_FillDailyTables before this one, for the reason given in operator+=.
void CWebReportData::mfn_v_AddDayTables(const CExDayStatData& day)
{
    const int32_t dayIdx = day.firstTime.mfn_id_GetDayIdx();
    // A day that spans two dates is only logged. The merge goes on, and all its figures are booked
    // under the date of firstTime.
    if (day.lastTime.mfn_id_GetDayIdx() != dayIdx) KLOG_ERROR("wrong date range");

    CExDayStatData::operator+=(day);
    mfn_v_AddDayTotals(day, dayIdx);
}

// Books the day's totals three times: under its date, its month and its weekday. For 15 March
// 2024, a Friday, GetDayOfWeek gives 6, so the weekday block is slot 5.
void CWebReportData::mfn_v_AddDayTotals(const CExDayStatData& day, int32_t dayIdx)
{
    fn_v_DayStatBasicData_Add(dayTotals[dayIdx], day.totals);
    fn_v_DayStatBasicData_Add(monthTotals[day.firstTime.mfn_id_GetMonthIdx()], day.totals);
    // A failed conversion gives weekday 0, which has no slot.
    const int32_t weekday = fn_i_WeekdaySlot(day.firstTime);
    // The upper bound also covers an object whose weekday blocks have not been sized yet.
    if (weekday >= 0 && weekday < static_cast<int32_t>(weekdayTotals.size()))
        fn_v_DayStatBasicData_Add(weekdayTotals[static_cast<size_t>(weekday)], day.totals);
}

void CWebReportData::mfn_v_AddDailyEntries(const CExDayStatData& day, int32_t dayIdx)
{
    // Copied to a local so that the lambda can capture it by value; it is handed to mfn_r_Day
    // together with the day.
    const size_t daysToCome = m_uDaysToCome;
    fn_v_ForEachDailyMap(*this, day, [dayIdx, daysToCome](auto& daily, const auto& source, EStatDataType) {
        fn_v_AddDailyEntries(daily, source, dayIdx, daysToCome);
    });
}

// Changes neither the own tables nor the totals, so it can follow mfn_v_AddDayTables without
// counting anything twice there.
void CWebReportData::mfn_v_AddDailyRecords(const CExDayStatData& day)
{
    const int32_t dayIdx = day.firstTime.mfn_id_GetDayIdx();
    mfn_v_AddDailyEntries(day, dayIdx);
    mfn_v_AddDaySeries(day, dayIdx, m_uDaysToCome);
}

void CWebReportData::mfn_v_AddDaySeries(const CExDayStatData& day, int32_t dayIdx, size_t daysToCome)
{
    // Every region, file type and engine has an entry each day: one without
    // figures adds no record (a chart reads a day without one as 0), or a
    // period of years would hold one for each of them every day.
    const auto addSeries = [dayIdx, daysToCome](kvector<CPerDayBaseMap>& series, const auto& records) {
        // Series and records are matched by index, so both must come from the same option lists;
        // surplus elements on either side are left out.
        for (size_t i = 0; i < records.size() && i < series.size(); ++i) {
            // Bound to the base type on purpose of the test below: mfn_b_HasFigures is not
            // virtual, so just the four counters decide, and those are also what the series
            // records add up.
            const CWebBaseStatData& record = records[i];
            if (record.mfn_b_HasFigures()) series[i].mfn_r_Day(dayIdx, daysToCome) += record;
        }
    };
    addSeries(fileTypeSeries, day.fileTypes);
    addSeries(searchEngineSeries, day.searchEngines);
    addSeries(countrySeries, day.regions);
}

// Turns an object whose own tables hold one loaded day into a period of that day. Totals and
// series are built at once, but the string tables are left where they are and merely marked, which
// saves copying each key. Calling it twice would add the totals and series twice.
void CWebReportData::mfn_v_TakeLoadedDay()
{
    const int32_t dayIdx = firstTime.mfn_id_GetDayIdx();
    if (lastTime.mfn_id_GetDayIdx() != dayIdx) KLOG_ERROR("wrong date range");
    mfn_v_AddDayTotals(*this, dayIdx);
    // The period holds this day alone: its series take room for one.
    mfn_v_AddDaySeries(*this, dayIdx, 0);
    // From here until mfn_v_FillDailyTables runs, the daily string tables lack this day;
    // mfn_p_FindDailyRecords answers from the own tables instead.
    m_bDailyFromOwnTables = true;
    m_iOwnTablesDay = dayIdx;
}

// Does the copying that mfn_v_TakeLoadedDay put off. Clearing the flag makes a second call do
// nothing, so the day is not added twice.
void CWebReportData::mfn_v_FillDailyTables()
{
    if (!m_bDailyFromOwnTables) return;
    m_bDailyFromOwnTables = false;
    mfn_v_AddDailyEntries(*this, m_iOwnTablesDay);
}

// Returns a key's per-day records, or null when the key is unknown. Normally the result points
// into daily; for a loaded day it points to scratch, so it lasts only as long as scratch is
// neither changed nor destroyed. Callers should treat both cases as the shorter-lived one.
template <class TDay>
const CPerDayMap<TDay>* CWebReportData::mfn_p_FindDailyRecords(const CDailyStringMap<TDay>& daily,
                                                               std::string_view key,
                                                               CPerDayMap<TDay>& scratch) const
{
    if (!m_bDailyFromOwnTables) {
        const auto* node = daily.mfn_p_Peek(key);
        return node ? &node->value : nullptr;
    }
    const CPerDayMap<TDay>* found = nullptr;
    fn_v_ForEachDailyMap(*this, *this, [&](const auto& table, const auto& source, EStatDataType) {
        // The list mixes two record types; this keeps the body from being compiled for tables
        // whose records do not fit scratch.
        if constexpr (std::is_same_v<std::decay_t<decltype(table)>, CDailyStringMap<TDay>>) {
            // The table is recognised by its address, so daily must be a member of this very
            // object; a copy finds nothing.
            if (&table != &daily) return;
            const auto* node = source.mfn_p_Peek(key);
            if (!node) return;
            // Scratch may be reused between lookups, and the += below would otherwise add to the
            // previous key's figures.
            scratch.clear();
            scratch.mfn_r_Day(m_iOwnTablesDay, 0) += node->value;
            found = &scratch;
        }
    });
    return found;
}

// The template is defined in this source file, so these instantiations for both record types are
// what other sources link against.
template const CPerDayMap<CWebBaseStatData>* CWebReportData::mfn_p_FindDailyRecords(
    const CDailyBaseMap&, std::string_view, CPerDayMap<CWebBaseStatData>&) const;
template const CPerDayMap<CDayFileStatData>* CWebReportData::mfn_p_FindDailyRecords(
    const CDailyFileMap&, std::string_view, CPerDayMap<CDayFileStatData>&) const;

void CWebReportData::mfn_v_GenerateVisitsPerVisitorData()
{
    // Leaves visitsPerVisitor as it was; it is not emptied here.
    if (uniqueVisitors.IsEmpty()) return;
    constexpr int32_t kCounts = 401;  // the last bound + 1
    kvector<int64_t> counts(kCounts, 0);
    fn_v_ForEachStatValue(uniqueVisitors, [&counts](int32_t visits) {
        if (visits < 0) return;
        // Slot n counts the visitors with n visits, and the last slot takes everyone from 400 up:
        // 1000 visits land in slot 400. Slot 0 is filled too, but no bucket reads it.
        ++counts[static_cast<size_t>(std::min(visits, kCounts - 1))];
    });

    // The bucket constant must equal the first bound minus 1, plus the number of bounds before the
    // closing 0: single-count buckets, then ranges, then the open end. Changing the bounds means
    // changing it and kCounts as well.
    visitsPerVisitor.assign(kVisitsPerVisitorBuckets, 0);
    size_t bucket = 0;
    for (int32_t visits = 1; visits < kVisitsPerVisitorBounds[0]; ++visits)
        visitsPerVisitor[bucket++] = counts[static_cast<size_t>(visits)];
    // Each bucket includes its lower bound and excludes its upper one: bounds of 10 and 20, for
    // instance, would sum slots 10 to 19. The 0 that ends the bounds stops the loop before the
    // last bound, which has no upper neighbour.
    for (size_t b = 0; kVisitsPerVisitorBounds[b + 1] != 0; ++b, ++bucket) {
        for (int32_t visits = kVisitsPerVisitorBounds[b]; visits < kVisitsPerVisitorBounds[b + 1]; ++visits)
            visitsPerVisitor[bucket] += counts[static_cast<size_t>(visits)];
    }
    // The open-ended bucket: visitors with 400 visits or more.
    visitsPerVisitor[bucket] = counts[kCounts - 1];
}

// Derives the summary from dayTotals, weekdayTotals and hourly, so it has to run again after
// further days are added.
void CWebReportData::mfn_v_GenerateActivitySummaryData()
{
    try {
        const int64_t span = lastTime - firstTime;

        // Ascending dates, so that of equal counts the earlier date wins.
        kvector<int32_t> dates;
        dates.reserve(dayTotals.size());
        // Day indexes read as yyyymmdd, so this keeps dates from 1995 on and drops smaller
        // indexes.
        for (const auto& entry : dayTotals)
            if (entry.first > 19949999) dates.push_back(entry.first);
        std::sort(dates.begin(), dates.end());

        summary = CActivitySummary();
        int64_t weekdayDates = 0;
        int64_t weekendDates = 0;
        for (const int32_t date : dates) {
            const CDayStatBasicData& block = dayTotals[date];
            const int64_t hits = block.counters[DAYSTAT_HITS];
            const int64_t visits = block.counters[DAYSTAT_VISITS];
            const int64_t bandwidth = block.counters[DAYSTAT_BYTESSENT] + block.counters[DAYSTAT_BYTESRECEIVED];
            if (summary.mostActiveDateHits == 0 || summary.mostActiveDateHits < hits) {
                summary.mostActiveDate = date;
                summary.mostActiveDateHits = hits;
                summary.mostActiveDateVisits = visits;
                summary.mostActiveDateBandwidth = bandwidth;
            }
            // A date of 0 means none chosen yet. With hits 7, 3, 3 on three dates the second is
            // the least active, since the third is not smaller.
            if (summary.leastActiveDate == 0 || summary.leastActiveDateHits > hits) {
                summary.leastActiveDate = date;
                summary.leastActiveDateHits = hits;
                summary.leastActiveDateVisits = visits;
                summary.leastActiveDateBandwidth = bandwidth;
            }
            summary.maxDayBandwidth = std::max(summary.maxDayBandwidth, bandwidth);
            // Takes the index apart: 20240315 gives 20240315 / 10000 = 2024, 202403 % 100 = 3 and
            // 20240315 % 100 = 15.
            const CKTime midnight(date / 10000, date / 100 % 100, date % 100, 0, 0, 0);
            const int dayOfWeek = midnight.GetDayOfWeek();
            if (dayOfWeek == 1 || dayOfWeek == 7)
                ++weekendDates;
            else
                ++weekdayDates;
        }

        bool weekdayPresent[7] = {};
        // A period under seven full days may not touch every weekday, and one it never reached
        // must not count as the least active. The walk goes in steps of a day from firstTime: two
        // and a half days mark three slots. If both times are equal, none is marked.
        if (span / 86400 < 7) {
            int steps = 0;
            for (CKTime t = firstTime; t < lastTime && steps < 7; t += 86400, ++steps) {
                const int32_t slot = fn_i_WeekdaySlot(t);
                if (slot >= 0) weekdayPresent[slot] = true;
            }
        } else {
            std::fill(std::begin(weekdayPresent), std::end(weekdayPresent), true);
        }
        fn_v_PickActiveSlots(weekdayTotals, weekdayPresent, 7, summary.mostActiveWeekday,
                             summary.leastActiveWeekday);

        int64_t weekdayVisits = 0, weekdayHits = 0, weekendVisits = 0, weekendHits = 0;
        for (size_t j = 0; j < weekdayTotals.size() && j < 7; ++j) {
            const CDayStatBasicData& block = weekdayTotals[j];
            const bool weekend = j == 0 || j == 6;
            (weekend ? weekendVisits : weekdayVisits) += block.counters[DAYSTAT_VISITS];
            (weekend ? weekendHits : weekdayHits) += block.counters[DAYSTAT_HITS];
        }
        // The divisor is the number of dates with a totals block, not the calendar length of the
        // period. The division drops the fraction: 10 visits on 4 dates give 2. Without such dates
        // the averages keep their reset values.
        if (weekdayDates != 0) {
            summary.weekdayVisitsAverage = weekdayVisits / weekdayDates;
            summary.weekdayHitsAverage = weekdayHits / weekdayDates;
        }
        if (weekendDates != 0) {
            summary.weekendVisitsAverage = weekendVisits / weekendDates;
            summary.weekendHitsAverage = weekendHits / weekendDates;
        }

        bool hourPresent[24] = {};
        // The same idea by hours: from 10:30 to 12:45 the steps fall on 10:30, 11:30 and 12:30 and
        // mark hours 10, 11 and 12.
        if (span / 3600 < 24) {
            int steps = 0;
            for (CKTime t = firstTime; t < lastTime && steps < 24; t += 3600, ++steps) hourPresent[t.GetHour()] = true;
        } else {
            std::fill(std::begin(hourPresent), std::end(hourPresent), true);
        }
        fn_v_PickActiveSlots(hourly, hourPresent, 24, summary.mostActiveHour, summary.leastActiveHour);
    } catch (...) {
        // The exception ends here, so the caller goes on with whatever the summary held at that
        // point.
        KLOG_CAUGHT("");
    }
}

// The items copy the names but point to the records inside trackedFiles, so the array must be
// rebuilt once that map is cleared or loaded anew.
void CWebReportData::mfn_v_BuildTrackedFileArray()
{
    trackedFileArray.clear();
    trackedFileArray.reserve(trackedFiles.GetCount());
    for (POSITION pos = trackedFiles.GetStartPosition(); pos;) {
        CTrackedFilesStatMap::CAssoc* node = nullptr;
        trackedFiles.GetNextAssoc(pos, node);
        if (node->value.mfn_i64_Hits() > 0)
            trackedFileArray.push_back({std::string(node->key.mfn_s_View()), &node->value});
    }

    const int32_t limit = fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption.m_iTrackFileLimit;
    // A negative limit means no cut, and 0 leaves the array empty.
    if (limit >= 0 && trackedFileArray.size() > static_cast<size_t>(limit)) {
        std::sort(trackedFileArray.begin(), trackedFileArray.end(),
                  [](const CTrackedFileArrayItem& a, const CTrackedFileArrayItem& b) {
                      // Ranks by visits just to decide who stays; the sort after the cut sets the
                      // final order. std::sort is not stable, so which of several files with equal
                      // visits survives at the edge is not fixed.
                      return a.record->counters[SORTFIELD_VISITS] > b.record->counters[SORTFIELD_VISITS];
                  });
        trackedFileArray.resize(static_cast<size_t>(limit));
    }
    // std::string compares bytes as unsigned and puts a prefix first, so the
    // descending order puts the longer of two such names first.
    std::sort(trackedFileArray.begin(), trackedFileArray.end(),
              [](const CTrackedFileArrayItem& a, const CTrackedFileArrayItem& b) { return a.name > b.name; });
}

bool CWebReportData::mfn_b_WriteDailyStringMaps(CKArchive& ar)
{
    // The save below walks the daily tables, which lack a loaded day until this has run.
    mfn_v_FillDailyTables();
    // The order from here on is the file layout and must match mfn_b_ReadDailyStringMaps step by
    // step.
    ar << static_cast<const CDayStatData&>(*this) << static_cast<const CExDayStatData&>(*this);
    fn_v_WriteTotalsMap(ar, dayTotals);
    fn_v_WriteTotalsMap(ar, monthTotals);
    ar << static_cast<int32_t>(weekdayTotals.size());
    for (const CDayStatBasicData& block : weekdayTotals) ar << block;
    fn_v_WriteSeries(ar, fileTypeSeries);
    fn_v_WriteSeries(ar, searchEngineSeries);
    fn_v_WriteSeries(ar, countrySeries);
    // The own table supplies the save flags, so the flags must be set before this is called;
    // unflagged keys lose their per-day records in the file.
    fn_v_ForEachDailyMap(*this, *this, [&ar](const auto& daily, auto& own, EStatDataType) {
        fn_b_SaveDailyStringMapData(ar, daily, own);
    });
    return true;
}

bool CWebReportData::mfn_b_ReadDailyStringMaps(CKArchive& ar)
{
    // Also drops the mark of a loaded day, since the daily tables now come from the file itself.
    mfn_v_Clear();
    ar >> static_cast<CDayStatData&>(*this) >> static_cast<CExDayStatData&>(*this);
    fn_v_ReadTotalsMap(ar, dayTotals);
    fn_v_ReadTotalsMap(ar, monthTotals);
    int32_t count = 0;
    ar >> count;
    fn_v_CheckStoredCount(ar, count, 8, "weekday totals");
    // Takes the stored number of blocks, replacing whatever size mfn_v_Init gave.
    weekdayTotals.assign(static_cast<size_t>(count), CDayStatBasicData());
    for (CDayStatBasicData& block : weekdayTotals) ar >> block;
    fn_v_ReadSeries(ar, fileTypeSeries);
    fn_v_ReadSeries(ar, searchEngineSeries);
    fn_v_ReadSeries(ar, countrySeries);
    const bool hasAgentExtras = fn_b_ArchiveVersionAtLeast(0x10104);
    fn_v_ForEachDailyMap(*this, *this, [&ar, hasAgentExtras](auto& daily, const auto&, EStatDataType kind) {
        if (kind == STATTYPE_MOBILEDEVICES || kind == STATTYPE_BROWSERLANGUAGES) {
            // Returns before reading a byte, because an older file has not even the closing 0 for
            // these tables; they stay empty from the clear above.
            if (!hasAgentExtras) return;
        }
        fn_v_ReadDailyStringMap(ar, daily);
    });
    return true;
}
