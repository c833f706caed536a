// Copyright (c) Kurmo Rivex developers.
#include "config/TimeRange.h"

#include <gtest/gtest.h>

#include "ConfigNodeText.h"
#include "foundation/KTime.h"

namespace {

// Turns calendar fields into the time value the ranges work in. The references and the expected
// bounds both pass through it, so the table compares like with like. Months count from 1: the 3 in
// kRef is March.
int64_t T(int year, int month, int day, int hour, int minute, int second) {
    return CKTime(year, month, day, hour, minute, second).GetTime();
}

// Wednesday 2010-03-17 14:25:36.
const int64_t kRef = T(2010, 3, 17, 14, 25, 36);
// First day of the week that kSaturday closes. Weeks run Sunday to Saturday, so mode 6 must give
// 14 to 20 March for both.
const int64_t kSunday = T(2010, 3, 14, 10, 0, 0);
const int64_t kSaturday = T(2010, 3, 20, 10, 0, 0);
// Close enough to New Year that earlier periods fall in 2009: the week before it, for mode 7, runs
// from 27 December to 2 January.
const int64_t kJanuary = T(2010, 1, 6, 8, 0, 0);  // a Wednesday
// Makes the half year of mode 36 cross into the next year, from 1 August 2010 to 31 January 2011.
const int64_t kAugust = T(2010, 8, 10, 8, 0, 0);
// For mode 32 the end of the month is also the end of the year here, so finding it must cope with
// the step from December to January.
const int64_t kDecember = T(2010, 12, 5, 8, 0, 0);

// One row sets a mode, passes a reference time and gives the exact bounds expected back. A mode
// may appear in several rows with different references.
struct SCase {
    int32_t mode;
    int64_t reference;
    // Day-based modes start at midnight. Mode 11 goes back 30 days from 17 March to 15 February,
    // so with the reference day itself it covers 31 calendar days.
    int64_t min;
    // The bound is the last second inside the range, hence 23:59:59. Mode 33 counts the reference
    // day as the first of its 30, so it ends on 15 April. Mode 40 ends a full 15 minutes after the
    // reference, at 14:40:36.
    int64_t max;
};

// clang-format off
const SCase kCases[] = {
    // Around the reference time of a Wednesday in March.
    { 1, kRef, T(2010,  3, 17, 13, 25, 36), kRef},
    { 2, kRef, T(2010,  3, 17,  2, 25, 36), kRef},
    { 3, kRef, T(2010,  3, 17,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    { 4, kRef, T(2010,  3, 16,  0,  0,  0), T(2010,  3, 16, 23, 59, 59)},
    { 5, kRef, T(2010,  3, 16, 14, 25, 36), kRef},
    { 6, kRef, T(2010,  3, 14,  0,  0,  0), T(2010,  3, 20, 23, 59, 59)},
    { 7, kRef, T(2010,  3,  7,  0,  0,  0), T(2010,  3, 13, 23, 59, 59)},
    { 8, kRef, T(2010,  3, 10,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    { 9, kRef, T(2010,  3,  1,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    {10, kRef, T(2010,  2,  1,  0,  0,  0), T(2010,  2, 28, 23, 59, 59)},
    {11, kRef, T(2010,  2, 15,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    {12, kRef, T(2010,  1,  1,  0,  0,  0), T(2010,  3, 31, 23, 59, 59)},
    {13, kRef, T(2009, 10,  1,  0,  0,  0), T(2009, 12, 31, 23, 59, 59)},
    {14, kRef, T(2009, 12, 17,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    {15, kRef, T(2009,  9,  1,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    {16, kRef, T(2010,  1,  1,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    {17, kRef, T(2009,  1,  1,  0,  0,  0), T(2009, 12, 31, 23, 59, 59)},
    // "... of log" from the last record: as 3, 5, 6, 8, 9, 11, 12, 14, 15, 16.
    {18, kRef, T(2010,  3, 17,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    {19, kRef, T(2010,  3, 16, 14, 25, 36), kRef},
    {20, kRef, T(2010,  3, 14,  0,  0,  0), T(2010,  3, 20, 23, 59, 59)},
    {21, kRef, T(2010,  3, 10,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    {22, kRef, T(2010,  3,  1,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    {23, kRef, T(2010,  2, 15,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    {24, kRef, T(2010,  1,  1,  0,  0,  0), T(2010,  3, 31, 23, 59, 59)},
    {25, kRef, T(2009, 12, 17,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    {26, kRef, T(2009,  9,  1,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    {27, kRef, T(2010,  1,  1,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    // From the first record; the spans end one second before the next.
    {28, kRef, T(2010,  3, 17,  0,  0,  0), T(2010,  3, 17, 23, 59, 59)},
    {29, kRef, kRef,                        T(2010,  3, 18, 14, 25, 35)},
    {30, kRef, T(2010,  3, 14,  0,  0,  0), T(2010,  3, 20, 23, 59, 59)},
    {31, kRef, T(2010,  3, 17,  0,  0,  0), T(2010,  3, 23, 23, 59, 59)},
    {32, kRef, T(2010,  3, 17,  0,  0,  0), T(2010,  3, 31, 23, 59, 59)},
    {33, kRef, T(2010,  3, 17,  0,  0,  0), T(2010,  4, 15, 23, 59, 59)},
    {34, kRef, T(2010,  1,  1,  0,  0,  0), T(2010,  3, 31, 23, 59, 59)},
    {35, kRef, T(2010,  3, 17,  0,  0,  0), T(2010,  6, 14, 23, 59, 59)},
    {36, kRef, T(2010,  3,  1,  0,  0,  0), T(2010,  8, 31, 23, 59, 59)},
    {37, kRef, T(2010,  1,  1,  0,  0,  0), T(2010, 12, 31, 23, 59, 59)},
    {38, kRef, T(2010,  3, 17, 14, 10, 36), kRef},
    {39, kRef, T(2010,  3, 17, 13, 25, 36), kRef},
    {40, kRef, kRef,                        T(2010,  3, 17, 14, 40, 36)},
    {41, kRef, kRef,                        T(2010,  3, 17, 15, 25, 35)},
    // Week edges, year and month wraps.
    { 6, kSunday,   T(2010,  3, 14,  0,  0,  0), T(2010,  3, 20, 23, 59, 59)},
    { 6, kSaturday, T(2010,  3, 14,  0,  0,  0), T(2010,  3, 20, 23, 59, 59)},
    { 7, kJanuary,  T(2009, 12, 27,  0,  0,  0), T(2010,  1,  2, 23, 59, 59)},
    { 4, T(2010, 1, 1, 0, 0, 0), T(2009, 12, 31, 0, 0, 0), T(2009, 12, 31, 23, 59, 59)},
    {10, kJanuary,  T(2009, 12,  1,  0,  0,  0), T(2009, 12, 31, 23, 59, 59)},
    {13, kJanuary,  T(2009, 10,  1,  0,  0,  0), T(2009, 12, 31, 23, 59, 59)},
    {15, kJanuary,  T(2009,  7,  1,  0,  0,  0), T(2010,  1,  6, 23, 59, 59)},
    {15, kAugust,   T(2010,  2,  1,  0,  0,  0), T(2010,  8, 10, 23, 59, 59)},
    {32, kDecember, T(2010, 12,  5,  0,  0,  0), T(2010, 12, 31, 23, 59, 59)},
    {36, kAugust,   T(2010,  8,  1,  0,  0,  0), T(2011,  1, 31, 23, 59, 59)},
    {36, kJanuary,  T(2010,  1,  1,  0,  0,  0), T(2010,  6, 30, 23, 59, 59)},
};
// clang-format on

TEST(TimeRangeTest, EveryModeAgainstFixedReferences) {
    for (const SCase& c : kCases) {
        // Modes such as 6, 15 and 36 occur more than once, so the reference is needed to tell
        // which row failed.
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " reference " << c.reference);
        CTimeRange range;
        range.m_iMode = c.mode;
        // No row expects 1 or 2, so a mode that wrongly copied the stored bounds would fail.
        range.m_i64MinTime = 1;  // only mode -1 reads them
        range.m_i64MaxTime = 2;
        // No expected bound is -7 either, which exposes a mode that leaves its outputs unwritten.
        int64_t min = -7, max = -7;
        range.mfn_v_GetTimeRange(c.reference, min, max);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(max, c.max);
    }
}

// Modes without a span of their own must leave the caller's values as they were, while mode -1
// hands back the stored bounds and ignores the reference.
TEST(TimeRangeTest, SpecifiedAllAndUnknownModes) {
    CTimeRange range;
    range.m_i64MinTime = T(2009, 5, 1, 0, 0, 0);
    range.m_i64MaxTime = T(2009, 5, 2, 0, 0, 0);
    // -2 and 42 lie just outside the modes in use, which run from -1 to 41; 0 lies inside them but
    // sets no limit.
    for (int32_t mode : {0, -2, 42, 1000}) {
        range.m_iMode = mode;
        // Two different start values, so that writing one output into the other would show as
        // well.
        int64_t min = -7, max = -8;
        range.mfn_v_GetTimeRange(kRef, min, max);
        EXPECT_EQ(min, -7) << mode;
        EXPECT_EQ(max, -8) << mode;
    }
    range.m_iMode = -1;
    int64_t min = 0, max = 0;
    range.mfn_v_GetTimeRange(kRef, min, max);
    EXPECT_EQ(min, range.m_i64MinTime);
    EXPECT_EQ(max, range.m_i64MaxTime);
}

TEST(TimeRangeTest, SaveAndLoad) {
    CTimeRange range;
    range.m_iMode = -1;
    // Cut to 32 bits this would come back as 705032704, so the round trip fails if any step
    // narrows the value.
    range.m_i64MinTime = 5000000000;  // past 32 bits
    range.m_i64MaxTime = 5000086399;
    const std::string text = fn_s_SaveNode("timerange", range);
    // Fixes the order of the keys as well as their values. The missing-key cases below rely on
    // mode being read first and maxtime last.
    EXPECT_NE(text.find("\t\tmode=-1\r\n\t\tmintime=5000000000\r\n\t\tmaxtime=5000086399\r\n"), std::string::npos)
        << text;
    CTimeRange loaded;
    ASSERT_TRUE(fn_b_LoadNode(text, "timerange", loaded));
    EXPECT_EQ(loaded, range);

    // A missing key fails the load; the values read before it stay.
    const CTimeRange fresh;
    // The flags say which fields were already read when the load reached the missing key. Without
    // mintime, for example, only the mode has been taken over.
    struct SMissing {
        const char* key;
        bool modeRead;
        bool minRead;
    };
    for (const SMissing& c :
         {SMissing{"mode", false, false}, SMissing{"mintime", true, false}, SMissing{"maxtime", true, true}}) {
        std::string damaged = text;
        const size_t at = damaged.find(std::string("\t\t") + c.key + "=");
        // Removes the whole line with its tabs and line end. For "\t\tmode=-1\r\n" that is 11
        // characters: the line end is found at offset 9, plus 2 for itself.
        damaged.erase(at, damaged.find("\r\n", at) + 2 - at);
        CTimeRange partial;
        EXPECT_FALSE(fn_b_LoadNode(damaged, "timerange", partial)) << c.key;
        EXPECT_EQ(partial.m_iMode, c.modeRead ? range.m_iMode : fresh.m_iMode) << c.key;
        EXPECT_EQ(partial.m_i64MinTime, c.minRead ? range.m_i64MinTime : fresh.m_i64MinTime) << c.key;
        // maxtime is the last key, so it keeps its default in all three cases.
        EXPECT_EQ(partial.m_i64MaxTime, fresh.m_i64MaxTime) << c.key;
    }
}

}  // namespace
