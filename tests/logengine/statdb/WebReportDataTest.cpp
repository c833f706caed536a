// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "StatArchiveFixture.h"
#include "TestSupport.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/KTime.h"
#include "statdb/DayPrefetch.h"
#include "statdb/StatDataFiles.h"
#include "statdb/WebReportData.h"

namespace {

// 2024-01-15 is a Monday.
constexpr int kMonday = 15;

// Gives a time in January 2024 with zero seconds, so the tests' keys follow from the day number:
// day 15 becomes date 20240115 and month 202401.
CKTime fn_x_Jan(int day, int hour, int minute = 0) { return CKTime(2024, 1, day, hour, minute, 0); }

// The tests build one day at a time in m_day, add it to m_period with +=, and read the sums from
// m_period. Both objects are initialised with the same project and profile. m_day is reused for
// each day, so a day has to be added or saved before the next one is built.
class WebReportDataTest : public CStatArchiveTest {
protected:
    void SetUp() override {
        mfn_v_Reset(m_period);
        mfn_v_Reset(m_day);
    }

    // Clear comes before Init because a test may call this in mid-run on an object that already
    // holds figures, as the histogram test does for its second period.
    void mfn_v_Reset(CExDayStatData& data) {
        data.mfn_v_Clear();
        data.mfn_v_Init(m_project, m_profile);
    }

    // A day of [first, last] with hits, visits and bytes sent in its totals
    // and all its hits in hour.
    CExDayStatData& mfn_x_Day(const CKTime& first, const CKTime& last, int64_t hits, int64_t visits = 0,
                              int64_t bytes = 0, int hour = 12) {
        // The same object serves every day. Without this reset the URLs, regions and counters of
        // the previous day would be added to the period a second time. The reference returned
        // below therefore shows the new day after the next call, also to a caller that still holds
        // the old name.
        mfn_v_Reset(m_day);
        m_day.firstTime = first;
        m_day.lastTime = last;
        m_day.hasTimes = 1;
        m_day.totals.counters[DAYSTAT_HITS] = hits;
        m_day.totals.counters[DAYSTAT_VISITS] = visits;
        m_day.totals.counters[DAYSTAT_BYTESSENT] = bytes;
        // hour is used directly as an index, so callers pass an hour of the day from 0 to 23. It
        // is independent of first and last: a day from 1:00 to 2:00 still has its hits in hour 12
        // by default.
        m_day.hourly[static_cast<size_t>(hour)].counters[DAYSTAT_HITS] = hits;
        return m_day;
    }

    // A whole day of date with a URL entry and a country slot.
    void mfn_v_AddDay(int day, const char* url, int64_t hits) {
        // Two calls for the same date act like two files of that date, since each call builds a
        // fresh day and adds it. Visits and bytes stay 0 here.
        CExDayStatData& data = mfn_x_Day(fn_x_Jan(day, 0, 10), fn_x_Jan(day, 23, 50), hits);
        CWebFileStatData& page = data.urls[url];
        page.counters[SORTFIELD_HITS] = hits;
        // fileType and entries are not counters. They are set so that a test can check that these
        // fields reach the per-day records as well.
        page.fileType = 0;
        page.entries = 1;
        // Region 7 gets the hits of whichever URL is added, so its series holds the sum over the
        // URLs of a date, for example 5 + 1 = 6 for two calls.
        data.regions[7].counters[SORTFIELD_HITS] = hits;
        m_period += data;
    }

    // Declared before the two data objects that are initialised with them, so project and profile
    // are destroyed after those objects.
    CProjectData m_project;
    CProfileData m_profile;
    CWebReportData m_period;
    CExDayStatData m_day;
};

TEST_F(WebReportDataTest, MondayToWednesdayActivitySummary) {
    // Monday 100 hits, Tuesday the fewest, Wednesday in between.
    m_period += mfn_x_Day(fn_x_Jan(kMonday, 0, 5), fn_x_Jan(kMonday, 23, 55), 100, 10, 5000, 9);
    // Tuesday has the fewest hits but the most bytes. The largest bandwidth of a day, 9000, must
    // therefore be found separately from the most active date, which has 5000.
    m_period += mfn_x_Day(fn_x_Jan(kMonday + 1, 0, 5), fn_x_Jan(kMonday + 1, 23, 55), 10, 4, 9000, 9);
    m_period += mfn_x_Day(fn_x_Jan(kMonday + 2, 0, 5), fn_x_Jan(kMonday + 2, 23, 55), 50, 7, 100, 14);
    m_period.mfn_v_GenerateActivitySummaryData();

    const CActivitySummary& s = m_period.summary;
    // Weekdays are indexes with Sunday as 0, so 1 is Monday and 2 is Tuesday.
    EXPECT_EQ(s.mostActiveWeekday, 1);
    // Thursday to Sunday hold 0 hits but are not in the period.
    EXPECT_EQ(s.leastActiveWeekday, 2);
    EXPECT_EQ(s.mostActiveDate, 20240115);
    EXPECT_EQ(s.mostActiveDateHits, 100);
    EXPECT_EQ(s.mostActiveDateVisits, 10);
    EXPECT_EQ(s.mostActiveDateBandwidth, 5000);
    EXPECT_EQ(s.leastActiveDate, 20240116);
    EXPECT_EQ(s.leastActiveDateHits, 10);
    EXPECT_EQ(s.leastActiveDateBandwidth, 9000);
    EXPECT_EQ(s.maxDayBandwidth, 9000);
    // Hits add up to 100 + 10 + 50 = 160 and visits to 10 + 4 + 7 = 21, each divided by the three
    // weekday dates in the period. The hits average is cut to the whole number 53.
    EXPECT_EQ(s.weekdayHitsAverage, 160 / 3);
    EXPECT_EQ(s.weekdayVisitsAverage, 21 / 3);
    // No weekend date: no division, the averages stay 0.
    EXPECT_EQ(s.weekendHitsAverage, 0);
    EXPECT_EQ(s.weekendVisitsAverage, 0);
    // More than a day: every hour is present, the first empty one is least.
    EXPECT_EQ(s.mostActiveHour, 9);
    EXPECT_EQ(s.leastActiveHour, 0);
}

// Runs the summary first on a period without a day, then on one that has times but no hits.
// Weekday and hour use -1 for "none" because 0 is a real value for both, Sunday and midnight;
// dates use 0.
TEST_F(WebReportDataTest, ActiveSlotsWithoutAndWithPresentTimes) {
    m_period.mfn_v_GenerateActivitySummaryData();
    EXPECT_EQ(m_period.summary.mostActiveWeekday, -1);
    EXPECT_EQ(m_period.summary.leastActiveWeekday, -1);
    EXPECT_EQ(m_period.summary.mostActiveHour, -1);
    EXPECT_EQ(m_period.summary.leastActiveHour, -1);
    EXPECT_EQ(m_period.summary.mostActiveDate, 0);
    EXPECT_EQ(m_period.summary.leastActiveDate, 0);

    // A day from 10:20 to 12:30 without hits: 10, 11 and 12 are present.
    m_period += mfn_x_Day(fn_x_Jan(kMonday, 10, 20), fn_x_Jan(kMonday, 12, 30), 0);
    // Generating again after adding a day must replace the earlier results. Least active now has
    // an answer, because a present slot with 0 hits can be the least, while most active stays -1
    // without a hit.
    m_period.mfn_v_GenerateActivitySummaryData();
    EXPECT_EQ(m_period.summary.mostActiveHour, -1);
    EXPECT_EQ(m_period.summary.leastActiveHour, 10);
    EXPECT_EQ(m_period.summary.mostActiveWeekday, -1);
    EXPECT_EQ(m_period.summary.leastActiveWeekday, 1);
}

// The 20th is added before the 18th with the same 30 hits, so the expected 18th shows that the
// date decides a tie and not the order of adding.
TEST_F(WebReportDataTest, EqualHitsKeepTheEarlierDateMostActive) {
    m_period += mfn_x_Day(fn_x_Jan(20, 1), fn_x_Jan(20, 2), 30);
    m_period += mfn_x_Day(fn_x_Jan(18, 1), fn_x_Jan(18, 2), 30);
    m_period += mfn_x_Day(fn_x_Jan(19, 1), fn_x_Jan(19, 2), 5);
    m_period.mfn_v_GenerateActivitySummaryData();
    EXPECT_EQ(m_period.summary.mostActiveDate, 20240118);
    EXPECT_EQ(m_period.summary.leastActiveDate, 20240119);
}

TEST_F(WebReportDataTest, DaySpanningMidnightCountsUnderItsFirstDate) {
    CEventLogCapture log;
    // The day runs for twenty minutes over midnight. Its hits are not split between the dates: all
    // 4 go to Monday the 15th, in the day, month, weekday and URL figures, and one message is
    // logged.
    CExDayStatData& day = mfn_x_Day(fn_x_Jan(kMonday, 23, 50), fn_x_Jan(kMonday + 1, 0, 10), 4);
    day.urls["/a"].counters[SORTFIELD_HITS] = 4;
    m_period += day;

    EXPECT_EQ(log.mfn_i_Count("wrong date range"), 1u);
    ASSERT_EQ(m_period.dayTotals.size(), 1u);
    EXPECT_EQ(m_period.dayTotals[20240115].counters[DAYSTAT_HITS], 4);
    EXPECT_EQ(m_period.monthTotals[202401].counters[DAYSTAT_HITS], 4);
    EXPECT_EQ(m_period.weekdayTotals[1].counters[DAYSTAT_HITS], 4);
    EXPECT_EQ(m_period.weekdayTotals[2].counters[DAYSTAT_HITS], 0);
    uint32_t hash = 0;
    // GetAssocAt returns null for an absent key, so the test can ask without adding an entry. The
    // hash it takes as its second argument is of no interest here.
    const auto* url = m_period.dailyURLs.GetAssocAt("/a", hash);
    ASSERT_NE(url, nullptr);
    ASSERT_EQ(url->value.size(), 1u);
    EXPECT_EQ(url->value.at(20240115).counters[SORTFIELD_HITS], 4);
}

TEST_F(WebReportDataTest, DailyTablesKeepEachDaysRecords) {
    mfn_v_AddDay(kMonday, "/a", 3);
    mfn_v_AddDay(kMonday + 1, "/a", 5);
    mfn_v_AddDay(kMonday + 1, "/b", 1);  // a second file of the same date adds up

    // The period's own table holds the sum, 3 + 5 = 8, while dailyURLs holds the same hits split
    // by date.
    EXPECT_EQ(m_period.urls["/a"].counters[SORTFIELD_HITS], 8);
    uint32_t hash = 0;
    const auto& perDay = m_period.dailyURLs.GetAssocAt("/a", hash)->value;
    EXPECT_EQ(perDay.at(20240115).counters[SORTFIELD_HITS], 3);
    EXPECT_EQ(perDay.at(20240116).counters[SORTFIELD_HITS], 5);
    EXPECT_EQ(perDay.at(20240116).fileType, 0);
    EXPECT_EQ(perDay.at(20240116).entries, 1u);
    // The 16th came as two days, 5 hits for /a and 1 for /b, and has one total of 6. The /a record
    // of that date is still 5, as the second one brought no /a.
    EXPECT_EQ(m_period.dayTotals[20240116].counters[DAYSTAT_HITS], 6);
    EXPECT_EQ(m_period.countrySeries[7].at(20240116).counters[SORTFIELD_HITS], 6);
    // Regions without figures that day keep no record of it.
    EXPECT_EQ(m_period.countrySeries[7].size(), 2u);
    EXPECT_TRUE(m_period.countrySeries[8].empty());
}

// A one-day period taken as its file loads (its own tables standing for the
// daily tables) reads as the same day added to an empty period, and goes on
// as one when a later day is added.
TEST_F(WebReportDataTest, ADayTakenAsLoadedReadsAsTheDayAdded) {
    CTempDir dir;
    const std::string path = dir.file("day.dat");
    CExDayStatData& day = mfn_x_Day(fn_x_Jan(kMonday, 0, 10), fn_x_Jan(kMonday, 23, 50), 9, 4, 700);
    for (const auto& [url, hits] : {std::pair{"/a", 5}, std::pair{"/b", 4}}) {
        CWebFileStatData& page = day.urls[url];
        page.counters[SORTFIELD_HITS] = hits;
        page.fileType = 0;
        // Values other than 0 make the comparison of entries further down meaningful, as a record
        // that lost them would read 0.
        page.entries = 2;
        page.exits = 1;
        page.SetSaveFlag(kSaveFlagSave);
    }
    day.referringURLs["http://r.example/"].counters[SORTFIELD_HITS] = 3;
    day.referringURLs["http://r.example/"].SetSaveFlag(kSaveFlagSave);
    day.trackedFiles["/a"].counters[SORTFIELD_HITS] = 5;
    day.trackedFiles["/a"].SetSaveFlag(kSaveFlagSave);
    day.regions[7].counters[SORTFIELD_HITS] = 9;
    // The file is written and the day is added while m_day still holds it, so both periods start
    // from the same figures. The second day built below overwrites this object.
    fn_v_SaveDayFile(path, day);
    m_period += day;

    CWebReportData taken;
    std::exception_ptr error;
    ASSERT_TRUE(fn_b_LoadDayInto(path, taken, &m_project, &m_profile, error));
    // Has to follow the load, as it works on the tables just read. Afterwards the period has all
    // figures of the day but no entry in dailyURLs, which is what the next two checks pin down.
    taken.mfn_v_TakeLoadedDay();
    ASSERT_TRUE(taken.mfn_b_DailyFromOwnTables());
    EXPECT_EQ(taken.dailyURLs.GetCount(), 0u);

    // An ASSERT inside a lambda leaves just the lambda, so a null or a wrong size here does not
    // stop the caller. Equal sizes are asserted first because the loop below tests the end of a
    // alone while it moves both iterators.
    const auto sameDays = [](const auto* a, const auto* b) {
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(a->size(), b->size());
        for (auto i = a->begin(), j = b->begin(); i != a->end(); ++i, ++j) {
            EXPECT_EQ(i->first, j->first);
            for (int c = 0; c < 4; ++c) EXPECT_EQ(i->second.counters[c], j->second.counters[c]) << i->first;
        }
    };
    const auto sameReading = [&](CWebReportData& x, CWebReportData& y) {
        // A period without filled daily tables still has to give per-day records, and the passed
        // map is the place for them. Each side gets its own map, so the answer for y cannot
        // overwrite the answer for x before the two are compared.
        CPerDayMap<CDayFileStatData> fx, fy;
        for (const char* url : {"/a", "/b"}) {
            const auto* a = x.mfn_p_FindDailyRecords(x.dailyURLs, url, fx);
            const auto* b = y.mfn_p_FindDailyRecords(y.dailyURLs, url, fy);
            sameDays(a, b);
            // sameDays may have returned early on a null pointer, so both are tested again before
            // they are used.
            if (a && b) {
                EXPECT_EQ(a->begin()->second.entries, b->begin()->second.entries);
            }
        }
        EXPECT_EQ(x.mfn_p_FindDailyRecords(x.dailyURLs, "/none", fx), nullptr);
        EXPECT_EQ(y.mfn_p_FindDailyRecords(y.dailyURLs, "/none", fy), nullptr);
        CPerDayBaseMap bx, by;
        sameDays(x.mfn_p_FindDailyRecords(x.dailyReferringURLs, "http://r.example/", bx),
                 y.mfn_p_FindDailyRecords(y.dailyReferringURLs, "http://r.example/", by));
        sameDays(x.mfn_p_FindDailyRecords(x.dailyTrackedFiles, "/a", bx),
                 y.mfn_p_FindDailyRecords(y.dailyTrackedFiles, "/a", by));
        // /b is a URL of the day but not a tracked file. The null shows that the lookup goes by
        // the table it is given and does not fall back on the URLs.
        EXPECT_EQ(x.mfn_p_FindDailyRecords(x.dailyTrackedFiles, "/b", bx), nullptr);
        // The 16th is also read in the first round, when neither period has figures for it, and
        // must then agree as well.
        for (const int32_t dayIdx : {20240115, 20240116})
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(x.dayTotals[dayIdx].counters[c], y.dayTotals[dayIdx].counters[c]) << dayIdx;
        EXPECT_EQ(x.monthTotals[202401].counters[DAYSTAT_HITS], y.monthTotals[202401].counters[DAYSTAT_HITS]);
        for (size_t w = 0; w < 7; ++w)
            EXPECT_EQ(x.weekdayTotals[w].counters[DAYSTAT_HITS], y.weekdayTotals[w].counters[DAYSTAT_HITS]) << w;
        // The country series is read directly and not through a lookup, so a day taken as loaded
        // must already have its record in it.
        sameDays(&x.countrySeries[7], &y.countrySeries[7]);
        EXPECT_EQ(x.totals.counters[DAYSTAT_HITS], y.totals.counters[DAYSTAT_HITS]);
    };
    sameReading(m_period, taken);

    // A second day fills the daily tables first.
    CExDayStatData& next = mfn_x_Day(fn_x_Jan(kMonday + 1, 0, 10), fn_x_Jan(kMonday + 1, 23, 50), 2);
    next.urls["/a"].counters[SORTFIELD_HITS] = 2;
    next.regions[7].counters[SORTFIELD_HITS] = 2;
    m_period += next;
    taken += next;
    EXPECT_FALSE(taken.mfn_b_DailyFromOwnTables());
    // Tuesday has just /a, so the second entry, /b, can have come only from the first day. That
    // shows the first day was carried into the daily tables before Tuesday was added.
    EXPECT_EQ(taken.dailyURLs.GetCount(), 2u);
    sameReading(m_period, taken);
    CPerDayMap<CDayFileStatData> scratch;
    EXPECT_EQ(taken.mfn_p_FindDailyRecords(taken.dailyURLs, "/a", scratch)->size(), 2u);
}

TEST_F(WebReportDataTest, VisitsPerVisitorHistogram) {
    // The values sit on the edges of the ranges: 9 and 10, 15 and 16, 399 and 400. With 0 and -3
    // there are ten visitors, but the expected counts add up to 8, since those two are counted
    // nowhere.
    const int32_t visits[] = {1, 9, 10, 15, 16, 399, 400, 5000, 0, -3};
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(visits)); ++i)
        m_period.uniqueVisitors[fn_s_Format("v%d", i).c_str()] = visits[i];
    m_period.mfn_v_GenerateVisitsPerVisitorData();

    // Comparing whole vectors also fixes the length at 16. Single values have their own slot at
    // the low end, 1 in slot 0 and 9 in slot 8; then ranges begin, 10 to 15 sharing slot 9, and
    // 400 and above share the last.
    std::vector<int64_t> expected(16, 0);
    expected[0] = 1;   // 1
    expected[8] = 1;   // 9
    expected[9] = 2;   // 10, 15
    expected[10] = 1;  // 16
    expected[14] = 1;  // 399
    expected[15] = 2;  // 400, 5000
    EXPECT_EQ(m_period.visitsPerVisitor, expected);

    // The next period without unique visitors has no histogram.
    mfn_v_Reset(m_period);
    // Without visitors the result is an empty vector and not sixteen zeros, so a reader can tell
    // that there is no histogram.
    m_period.mfn_v_GenerateVisitsPerVisitorData();
    EXPECT_TRUE(m_period.visitsPerVisitor.empty());
}

TEST_F(WebReportDataTest, TrackedFileArrayKeepsTheMostVisitedByNameDescending) {
    // The limit is read when the array is built, so the test can change it between two builds.
    fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption.m_iTrackFileLimit = 2;
    // A, B and C have equal hits, so hits cannot decide who stays. By visits B (30) and C (20)
    // beat A (10), and the two are then ordered by name from high to low, C before B. D has the
    // most visits but no hits and is left out.
    const struct {
        const char* name;
        int64_t hits;
        int64_t visits;
    } files[] = {{"A", 5, 10}, {"B", 5, 30}, {"C", 5, 20}, {"D", 0, 99}};
    for (const auto& file : files) {
        CTrackedFilesStatData& record = m_period.trackedFiles[file.name];
        record.counters[SORTFIELD_HITS] = file.hits;
        record.counters[SORTFIELD_VISITS] = file.visits;
    }
    m_period.mfn_v_BuildTrackedFileArray();

    ASSERT_EQ(m_period.trackedFileArray.size(), 2u);
    EXPECT_EQ(m_period.trackedFileArray[0].name, "C");
    EXPECT_EQ(m_period.trackedFileArray[1].name, "B");
    EXPECT_EQ(m_period.trackedFileArray[1].record->counters[SORTFIELD_VISITS], 30);

    // Within the limit nothing is cut; a longer name sorts before its prefix.
    fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption.m_iTrackFileLimit = 50;
    m_period.trackedFiles["Ax"].counters[SORTFIELD_HITS] = 1;
    // A second build replaces the array: four names are expected, not the earlier two followed by
    // four. D stays out although the limit now has room for it, so the missing hits exclude it and
    // not the cut.
    m_period.mfn_v_BuildTrackedFileArray();
    std::vector<std::string> names;
    for (const CTrackedFileArrayItem& item : m_period.trackedFileArray) names.push_back(item.name);
    EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "Ax", "A"}));
}

TEST_F(WebReportDataTest, TrimFormKeepsFlaggedEntriesWithAllTheirDays) {
    mfn_v_AddDay(kMonday, "/keep", 7);
    mfn_v_AddDay(kMonday, "/drop", 1);
    mfn_v_AddDay(kMonday + 1, "/keep", 2);
    mfn_v_AddDay(kMonday + 1, "/drop", 1);
    // Clears the flags first, so that the one set on /keep below is the sole reason for an entry
    // to be written. The flag sits on the period's entry and decides for all days of that URL at
    // once.
    m_period.ResetSaveFlag();
    m_period.urls["/keep"].SetSaveFlag(kSaveFlagSave);

    const std::string bytes = Written([this](CKArchive& ar) { EXPECT_TRUE(m_period.mfn_b_WriteDailyStringMaps(ar)); });
    mfn_v_AddDay(kMonday + 5, "/stale", 1);  // reading replaces everything
    EXPECT_EQ(ReadFrom(bytes, [this](CKArchive& ar) { EXPECT_TRUE(m_period.mfn_b_ReadDailyStringMaps(ar)); }), 0);

    uint32_t hash = 0;
    // One entry is left: /drop was not written, and /stale, added after writing, was removed by
    // reading.
    EXPECT_EQ(m_period.dailyURLs.GetCount(), 1u);
    const auto* kept = m_period.dailyURLs.GetAssocAt("/keep", hash);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->value.size(), 2u);
    EXPECT_EQ(kept->value.at(20240116).counters[SORTFIELD_HITS], 2);
    EXPECT_EQ(kept->value.at(20240116).fileType, 0);
    EXPECT_EQ(m_period.urls["/keep"].counters[SORTFIELD_HITS], 9);
    EXPECT_EQ(m_period.urls.GetAssocAt("/drop", hash), nullptr);
    // Totals are not trimmed with the URLs. The 15th keeps 7 + 1 = 8 hits and the month 7 + 1 + 2
    // + 1 = 11, with the hits of /drop included; the 20th, which came with /stale, is gone.
    EXPECT_EQ(m_period.dayTotals.size(), 2u);
    EXPECT_EQ(m_period.dayTotals[20240115].counters[DAYSTAT_HITS], 8);
    EXPECT_EQ(m_period.monthTotals[202401].counters[DAYSTAT_HITS], 11);
    ASSERT_EQ(m_period.weekdayTotals.size(), 7u);
    EXPECT_EQ(m_period.weekdayTotals[2].counters[DAYSTAT_HITS], 3);
    ASSERT_EQ(m_period.countrySeries.size(), static_cast<size_t>(kRegionCount));
    EXPECT_EQ(m_period.countrySeries[7].at(20240115).counters[SORTFIELD_HITS], 8);
    EXPECT_EQ(m_period.totals.counters[DAYSTAT_HITS], 11);
}

TEST_F(WebReportDataTest, TruncatedTrimFileThrows) {
    mfn_v_AddDay(kMonday, "/keep", 7);
    m_period.ResetSaveFlag();
    m_period.urls["/keep"].SetSaveFlag(kSaveFlagSave);
    const std::string bytes = Written([this](CKArchive& ar) { m_period.mfn_b_WriteDailyStringMaps(ar); });
    CEventLogCapture log;
    // Three bytes short, the data ends before the reader has all it needs. The read must throw a
    // CKException; a normal return or an exception of another type fails the test.
    EXPECT_THROW(ReadFrom(bytes.substr(0, bytes.size() - 3),
                          [this](CKArchive& ar) { m_period.mfn_b_ReadDailyStringMaps(ar); }),
                 CKException);
}

}  // namespace

TEST(PerDayMapTest, DaysStayInOrderWhateverOrderTheyCameIn) {
    CPerDayMap<CWebBaseStatData> days;
    // The dates come unsorted and the 1st comes twice, so the second += has to find the existing
    // record and raise it to 2 instead of adding another.
    for (const int32_t day : {20240305, 20240301, 20240309, 20240303, 20240301})
        days[day].counters[SORTFIELD_HITS] += 1;
    std::vector<std::pair<int32_t, int64_t>> seen;
    for (const auto& [day, record] : days) seen.emplace_back(day, record.counters[SORTFIELD_HITS]);
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int64_t>>{
                        {20240301, 2}, {20240303, 1}, {20240305, 1}, {20240309, 1}}));
    // One absent day lies between two present ones and the other after the last. find answers with
    // end() and at throws; neither adds a record.
    EXPECT_EQ(days.find(20240304), days.end());
    EXPECT_EQ(days.at(20240309).counters[SORTFIELD_HITS], 1);
    EXPECT_THROW(days.at(20240310), std::out_of_range);
    days.clear();
    EXPECT_TRUE(days.empty());
}

// Copies and moves give the same records whether they are held in place (no
// record, one) or on the heap (three, one of them put before the first);
// the moved-from map is empty and takes records again.
TEST(PerDayMapTest, CopiesAndMovesKeepTheRecordsInPlaceOrOnTheHeap) {
    const auto records = [](const CPerDayMap<CWebBaseStatData>& days) {
        std::vector<std::pair<int32_t, int64_t>> seen;
        for (const auto& [day, record] : days) seen.emplace_back(day, record.counters[SORTFIELD_HITS]);
        return seen;
    };
    for (const std::vector<int32_t>& added : {std::vector<int32_t>{}, std::vector<int32_t>{20240302},
                                              std::vector<int32_t>{20240302, 20240301, 20240303}}) {
        CPerDayMap<CWebBaseStatData> days;
        // The count is taken from the day, 2 for 20240302 and 1 for 20240301, so a record that
        // ended up under the wrong date would show.
        for (const int32_t day : added) days[day].counters[SORTFIELD_HITS] += day % 100;
        const auto expected = records(days);
        ASSERT_EQ(expected.size(), added.size());
        ASSERT_TRUE(std::is_sorted(expected.begin(), expected.end()));
        CPerDayMap<CWebBaseStatData> copied(days);
        CPerDayMap<CWebBaseStatData> assigned;
        // The target starts with a record of its own, which the assignment must drop and not
        // merge.
        assigned[20240101].counters[SORTFIELD_HITS] = 9;
        assigned = days;
        EXPECT_EQ(records(copied), expected);
        EXPECT_EQ(records(assigned), expected);
        CPerDayMap<CWebBaseStatData> moved(std::move(copied));
        EXPECT_EQ(records(moved), expected);
        EXPECT_TRUE(copied.empty());
        copied[20240105].counters[SORTFIELD_HITS] = 5;
        EXPECT_EQ(records(copied), (std::vector<std::pair<int32_t, int64_t>>{{20240105, 5}}));
        assigned = std::move(moved);
        EXPECT_EQ(records(assigned), expected);
        // The source is compared last, after its copies were moved from and written to, to show
        // that they share no records with it.
        EXPECT_EQ(records(days), expected);
    }
}

// An item added day by day with the count of the period's days still to
// come ends with room for no more records than the period has days, and
// with the records operator[] gives.
TEST(PerDayMapTest, RoomStaysWithinThePeriodsDays) {
    struct SCase {
        int32_t days;
        int32_t every;  // the item is seen every so many days
        size_t reserved;  // room the records start with (a cache read)
    };
    // The last case starts with room for 299 records, one less than needed, so the final growth
    // must go to exactly 300.
    for (const SCase& c : {SCase{300, 1, 0}, SCase{300, 3, 0}, SCase{7, 1, 0}, SCase{31, 2, 0}, SCase{300, 1, 299}}) {
        CPerDayMap<CWebBaseStatData> bounded;
        CPerDayMap<CWebBaseStatData> plain;
        bounded.reserve(c.reserved);
        for (int32_t d = 0; d < c.days; ++d) {
            if (d % c.every) continue;
            // Counts the days after this one: with 7 days, the first call passes 6 and the last 0.
            const auto daysToCome = static_cast<size_t>(c.days - d - 1);
            bounded.mfn_r_Day(20240000 + d, daysToCome).counters[SORTFIELD_HITS] += d + 1;
            plain[20240000 + d].counters[SORTFIELD_HITS] += d + 1;
        }
        SCOPED_TRACE(testing::Message() << c.days << " days, every " << c.every);
        // For an item seen each third of 300 days the bound is still 300, although it has 100
        // records. The exact room is demanded below just for items seen each day.
        EXPECT_LE(bounded.capacity(), std::max<size_t>(static_cast<size_t>(c.days), c.reserved));
        if (c.every == 1) {
            EXPECT_EQ(bounded.capacity(), static_cast<size_t>(c.days));
        }
        ASSERT_EQ(bounded.size(), plain.size());
        for (auto b = bounded.begin(), p = plain.begin(); b != bounded.end(); ++b, ++p) {
            EXPECT_EQ(b->first, p->first);
            EXPECT_EQ(b->second.counters[SORTFIELD_HITS], p->second.counters[SORTFIELD_HITS]);
        }
    }
}

// The room an item takes follows its rate since its first day: an item of
// every day (or every other day) reaches its final room in a few steps
// (doubling takes ten), and one that stops early or is seldom seen holds
// little more than its records.
TEST(PerDayMapTest, RoomFollowsTheItemsRate) {
    struct SCase {
        int32_t from, until, every;  // seen on days from, from + every, ... before until
        size_t steps;                // at most this many blocks taken
        size_t room;                 // and at most this room at the end
    };
    constexpr int32_t kDays = 300;
    // An item seen every other day has 150 records and may end with room for 152. One seen each 50
    // days has 6 records, on days 0 to 250, and may have room for 8.
    for (const SCase& c : {SCase{0, kDays, 1, 7, kDays}, SCase{0, kDays, 2, 6, kDays / 2 + 2},
                           SCase{100, kDays, 1, 6, kDays - 100}, SCase{0, 10, 1, 4, 16}, SCase{0, kDays, 50, 4, 8}}) {
        CPerDayMap<CWebBaseStatData> days;
        size_t steps = 0;
        for (int32_t d = c.from; d < c.until; d += c.every) {
            const size_t before = days.capacity();
            // Dates that cross month and year ends (the rate counts days).
            const CKTime date = CKTime(2023, 12, 1, 12, 0, 0) + static_cast<int64_t>(d) * 86400;
            // The days to come are counted to the end of the period and not to c.until, so the map
            // is not told that an item will stop early. Starting at noon keeps the 86400-second
            // steps well away from midnight.
            days.mfn_r_Day(date.mfn_id_GetDayIdx(), static_cast<size_t>(kDays - d - 1)).counters[SORTFIELD_HITS]++;
            // A changed capacity stands for a new block, so steps counts how often the records had
            // to move.
            steps += days.capacity() != before ? 1 : 0;
        }
        SCOPED_TRACE(testing::Message() << "from " << c.from << " until " << c.until << " every " << c.every);
        EXPECT_LE(steps, c.steps);
        EXPECT_LE(days.capacity(), c.room);
        EXPECT_GE(days.capacity(), days.size());
    }
}
