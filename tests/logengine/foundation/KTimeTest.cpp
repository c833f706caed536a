// Copyright (c) Kurmo Rivex developers.
#include "foundation/KTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "foundation/EventLog.h"

namespace {

// Sets TZ for the scope of a test and restores the previous value.
class CScopedTimeZone {
public:
    // The environment and the C library's zone data belong to the whole process, so the change
    // reaches all code that runs while the object lives. tzset makes the library take up the new
    // value.
    explicit CScopedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        // Copied before setenv, which may invalidate the pointer getenv returned.
        if (m_hadOld) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Removes TZ when it was not set before, because an empty TZ is not the same as a missing one.
    // The second tzset is needed so that later tests see the old zone again.
    ~CScopedTimeZone() {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from one set to an empty text, which m_old alone could not.
    bool m_hadOld = false;
    std::string m_old;
};

// Takes a calendar year and a month from 1, and does no range check or normalizing: month 0
// becomes tm_mon -1. The rollover tests need such raw fields to reach the code under test.
// Weekday, day of year and the DST flag stay zero.
std::tm fn_x_Tm(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return tm;
}

// The C library's UTC conversion is the same plain Gregorian arithmetic.
int64_t fn_i64_TimeGm(std::tm tm) { return static_cast<int64_t>(timegm(&tm)); }

// Goes back through fn_x_TimeToTm, so a test that compares this text checks that conversion as
// well as the one that produced the time.
std::string fn_s_Text(const CKTime& t) {
    std::tm tm = fn_x_TimeToTm(t);
    return fn_s_Format("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

TEST(KTimeConversion, TimeToTmMatchesGmtimeOverThe32BitRange) {
    // Visits each day the unsigned 32-bit range covers, day 0 to day 49710.
    for (int64_t day = 0; day <= 4294967295LL / 86400; ++day) {
        // Moves the time of day by 7919 seconds per day, modulo a day, so hours, minutes and
        // seconds vary too: day 1 is checked at 02:11:59, day 11 at 00:11:49.
        const int64_t t = day * 86400 + (day * 7919) % 86400;
        const time_t tt = static_cast<time_t>(t);
        std::tm want{};
        ASSERT_NE(gmtime_r(&tt, &want), nullptr);
        const std::tm got = fn_x_TimeToTm(CKTime(t));
        ASSERT_EQ(got.tm_year, want.tm_year) << t;
        ASSERT_EQ(got.tm_mon, want.tm_mon) << t;
        ASSERT_EQ(got.tm_mday, want.tm_mday) << t;
        ASSERT_EQ(got.tm_hour, want.tm_hour) << t;
        ASSERT_EQ(got.tm_min, want.tm_min) << t;
        ASSERT_EQ(got.tm_sec, want.tm_sec) << t;
        ASSERT_EQ(got.tm_wday, want.tm_wday) << t;
        ASSERT_EQ(got.tm_yday, want.tm_yday) << t;
        ASSERT_EQ(got.tm_isdst, 0);
    }
}

// Only the low 32 bits of the stored value count in this conversion: 4294967296 becomes 0, and -1
// becomes 4294967295, which is why both ends show the same last second.
TEST(KTimeConversion, TimeToTmWrapsAtThirtyTwoBits) {
    EXPECT_EQ(fn_s_Text(CKTime(4294967295LL)), "2106-02-07 06:28:15");
    EXPECT_EQ(fn_s_Text(CKTime(4294967296LL)), "1970-01-01 00:00:00");
    EXPECT_EQ(fn_s_Text(CKTime(-1)), "2106-02-07 06:28:15");
    EXPECT_EQ(fn_x_TimeToTm(CKTime(0)).tm_wday, 4);  // Thursday
}

TEST(KTimeConversion, MakeTimeMatchesTimegm) {
    // Days stop at 28 so that each date exists in each month and no rollover is involved; that has
    // its own test below. The last year is 2105 because the 32-bit range ends early in 2106.
    for (int year = 1970; year <= 2105; ++year)
        for (int month = 1; month <= 12; ++month)
            for (int day : {1, 15, 28})
                ASSERT_EQ(fn_i64_MakeTime(fn_x_Tm(year, month, day, 13, 7, 42)),
                          fn_i64_TimeGm(fn_x_Tm(year, month, day, 13, 7, 42)))
                    << year << "-" << month << "-" << day;
}

// A field outside its range carries into the next larger one, in both directions. Month -12 is
// tm_mon -13, thirteen months before January 2009, so December 2007. February 29 stays in 2000 but
// becomes March 1 in 2100, which is no leap year.
TEST(KTimeConversion, MakeTimeRollsFieldsOver) {
    struct Case {
        std::tm in;
        const char* want;
    };
    std::tm shortMonth = fn_x_Tm(2009, 1, 1);
    shortMonth.tm_mon = 65536 + 5;  // 16-bit month field: June
    std::tm shortYear = fn_x_Tm(2009, 1, 1);
    shortYear.tm_year = 65536 + 109;  // 16-bit year field: 2009
    // clang-format off
    const Case cases[] = {
        {fn_x_Tm(2009, 2, 28, 23, 59, 60),  "2009-03-01 00:00:00"},
        {fn_x_Tm(2008, 2, 29),              "2008-02-29 00:00:00"},
        {fn_x_Tm(2100, 2, 29),              "2100-03-01 00:00:00"},
        {fn_x_Tm(2000, 2, 29),              "2000-02-29 00:00:00"},
        {fn_x_Tm(2009, 1, 32),              "2009-02-01 00:00:00"},
        {fn_x_Tm(2009, 0, 15),              "2008-12-15 00:00:00"},
        {fn_x_Tm(2009, -11, 15),            "2008-01-15 00:00:00"},
        {fn_x_Tm(2009, -12, 15),            "2007-12-15 00:00:00"},
        {fn_x_Tm(2009, 13, 15),             "2010-01-15 00:00:00"},
        {fn_x_Tm(2009, 3, 0),               "2009-02-28 00:00:00"},
        {fn_x_Tm(2009, 3, 1, -1, 0, 0),     "2009-02-28 23:00:00"},
        {fn_x_Tm(2009, 3, 1, 0, 0, 86400),  "2009-03-02 00:00:00"},
        {shortMonth,                        "2009-06-01 00:00:00"},
        {shortYear,                         "2009-01-01 00:00:00"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(fn_s_Text(CKTime(fn_i64_MakeTime(c.in))), c.want) << c.want;
    EXPECT_EQ(CKTime(2009, 2, 28, 23, 59, 59) + 1, CKTime(2009, 3, 1, 0, 0, 0));
}

// Building a CKTime from calendar fields turns a result of -1 into 0. Just that one value is
// special: one second earlier stays -2. The constructor that takes a number keeps -1, as the wrap
// test above relies on.
TEST(KTimeConversion, MinusOneIsStoredAsNoTime) {
    std::tm lastSecondOf1969 = fn_x_Tm(1969, 12, 31, 23, 59, 59);
    EXPECT_EQ(fn_i64_MakeTime(lastSecondOf1969), -1);
    EXPECT_EQ(CKTime(lastSecondOf1969).GetTime(), 0);
    EXPECT_EQ(CKTime(1969, 12, 31, 23, 59, 58).GetTime(), -2);
    EXPECT_EQ(CKTime().GetTime(), 0);
}

TEST(KTimeConversion, AccessorsAndSystemTime) {
    const CKTime t(2011, 1, 1, 7, 8, 9);  // a Saturday
    EXPECT_EQ(t.GetYear(), 2011);
    EXPECT_EQ(t.GetMonth(), 1);
    EXPECT_EQ(t.GetDay(), 1);
    EXPECT_EQ(t.GetHour(), 7);
    EXPECT_EQ(t.GetMinute(), 8);
    EXPECT_EQ(t.GetSecond(), 9);
    // GetDayOfWeek counts from Sunday = 1 to Saturday = 7, while wDayOfWeek below counts from
    // Sunday = 0, so Friday is 5 there.
    EXPECT_EQ(t.GetDayOfWeek(), 7);
    EXPECT_EQ(CKTime(2011, 1, 2, 0, 0, 0).GetDayOfWeek(), 1);

    SYSTEMTIME st;
    // Preset to a nonzero value so that the last check proves the conversion clears the
    // milliseconds.
    st.wMilliseconds = 999;
    fn_v_Time2SystemTime(CKTime(2008, 2, 29, 23, 59, 58), st);  // a Friday
    EXPECT_EQ(st.wYear, 2008);
    EXPECT_EQ(st.wMonth, 2);
    EXPECT_EQ(st.wDay, 29);
    EXPECT_EQ(st.wDayOfWeek, 5);
    EXPECT_EQ(st.wHour, 23);
    EXPECT_EQ(st.wMinute, 59);
    EXPECT_EQ(st.wSecond, 58);
    EXPECT_EQ(st.wMilliseconds, 0);
}

TEST(KTimeConversion, ArithmeticAndOrder) {
    const CKTime a(100), b(160);
    EXPECT_LT(a, b);
    // Subtracting two times gives a count of seconds; subtracting a count gives a time.
    EXPECT_EQ(b - a, 60);
    EXPECT_EQ(a + 60, b);
    EXPECT_EQ(b - 60, a);
    CKTime c = a;
    c += 60;
    EXPECT_EQ(c, b);
    c -= 60;
    EXPECT_EQ(c, a);
}

TEST(KTimeConversion, CurrentTimeIsLocalWallClock) {
    // POSIX zone texts state what to add to local time to reach UTC, so the minus sign means ahead
    // of UTC.
    CScopedTimeZone zone("UTC-2");  // two hours east of UTC
    // The clock may tick during the test, so the value is held between two readings instead of
    // being compared with one. Both bounds carry the 7200 seconds of offset, because
    // GetCurrentTime stores the local wall clock as if it were UTC.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const int64_t now = CKTime::GetCurrentTime().GetTime();
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    EXPECT_GE(now, before + 7200);
    EXPECT_LE(now, after + 7200);
}

// A day index is yyyymmdd, a month index yyyymm, and a week index is the year followed by 20 plus
// the week number, so 201121 is week 1 of 2011. Weeks start on Sunday and week 1 starts on the
// first Sunday of January. Days before it belong to the last week of the previous year: Saturday
// 2011-01-01 is in 201072, week 52 of 2010.
TEST(KTimeDayIndex, IndexesOfDays) {
    struct Case {
        CKTime t;
        int day, week, month;
    };
    // clang-format off
    const Case cases[] = {
        {CKTime(2010, 12, 26,  0,  0,  0), 20101226, 201072, 201012},  // Sunday
        {CKTime(2011,  1,  1, 23, 59, 59), 20110101, 201072, 201101},  // Saturday
        {CKTime(2011,  1,  2,  0,  0,  0), 20110102, 201121, 201101},  // first Sunday
        {CKTime(2011,  1,  8, 23, 59, 59), 20110108, 201121, 201101},
        {CKTime(2011,  1,  9,  0,  0,  0), 20110109, 201122, 201101},
        {CKTime(2012,  1,  1, 12,  0,  0), 20120101, 201221, 201201},  // a Sunday
        {CKTime(2012, 12, 30,  0,  0,  0), 20121230, 201273, 201212},  // week 53
        {CKTime(2012, 12, 31, 23, 59, 59), 20121231, 201273, 201212},
        {CKTime(2013,  1,  5,  0,  0,  0), 20130105, 201273, 201301},
        {CKTime(2005,  1,  1,  0,  0,  0), 20050101, 200472, 200501},  // after a leap year
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(c.t.mfn_id_GetDayIdx(), c.day);
        EXPECT_EQ(c.t.mfn_id_GetWeekIdx(), c.week) << c.day;
        EXPECT_EQ(c.t.mfn_id_GetMonthIdx(), c.month) << c.day;
    }
}

// Kinds are 0 for a day, 1 for a month, 2 for a week, 3 for a year and -1 for no valid index.
// Months and weeks both have six digits and are told apart by the last two: 01 to 12 is a month,
// 20 to 74 a week. A day number up to 31 passes in each month, so 20090231 counts as a day. The
// plain year 1990 is refused although days and weeks of 1990 are accepted.
TEST(KTimeDayIndex, KindOfIndex) {
    struct Case {
        int index, kind;
    };
    // clang-format off
    const Case cases[] = {
        {1990, -1}, {1991, 3}, {2099, 3}, {2100, -1}, {0, -1}, {-2009, -1},
        {200901, 1}, {200912, 1}, {200900, -1}, {200913, -1}, {198912, -1}, {210001, -1},
        {200920, 2}, {200921, 2}, {200974, 2}, {200975, -1}, {200919, -1}, {199020, 2},
        {20090231, 0}, {20091231, 0}, {19900101, 0}, {20990131, 0}, {20090132, -1},
        {20090100, -1}, {20091301, -1}, {19891231, -1}, {21000101, -1}, {-20090101, -1},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(fn_i_GetDayIdxType(c.index), c.kind) << c.index;
}

// Both ends belong to the range, so it ends at 23:59:59. A week starts seven days times (number -
// 1) after the first Sunday: 201273 is 52 weeks after 2012-01-01, thus 2012-12-30. Week 0 holds
// the days from January 1 to the first Saturday; GetWeekIdx gives those days the previous year's
// last week instead.
TEST(KTimeDayIndex, TimeRangeOfIndex) {
    struct Case {
        int index;
        const char* start;
        const char* end;
    };
    // clang-format off
    const Case cases[] = {
        {20090228, "2009-02-28 00:00:00", "2009-02-28 23:59:59"},
        {20090231, "2009-03-03 00:00:00", "2009-03-03 23:59:59"},  // rolls over
        {200902,   "2009-02-01 00:00:00", "2009-02-28 23:59:59"},
        {200802,   "2008-02-01 00:00:00", "2008-02-29 23:59:59"},
        {200912,   "2009-12-01 00:00:00", "2009-12-31 23:59:59"},
        {201121,   "2011-01-02 00:00:00", "2011-01-08 23:59:59"},
        {201072,   "2010-12-26 00:00:00", "2011-01-01 23:59:59"},
        {201221,   "2012-01-01 00:00:00", "2012-01-07 23:59:59"},  // January 1 a Sunday
        {201273,   "2012-12-30 00:00:00", "2013-01-05 23:59:59"},
        {201120,   "2011-01-01 00:00:00", "2011-01-01 23:59:59"},  // week 0
        {201320,   "2013-01-01 00:00:00", "2013-01-05 23:59:59"},
        {2009,     "2009-01-01 00:00:00", "2009-12-31 23:59:59"},
    };
    // clang-format on
    for (const Case& c : cases) {
        CKTime start, end;
        ASSERT_TRUE(fn_b_GetTimeRangeByDayIdx(c.index, start, end)) << c.index;
        EXPECT_EQ(fn_s_Text(start), c.start) << c.index;
        EXPECT_EQ(fn_s_Text(end), c.end) << c.index;
    }
}

TEST(KTimeDayIndex, WeekZeroIsEmptyWhenJanuaryFirstIsSunday) {
    CKTime start, end;
    ASSERT_TRUE(fn_b_GetTimeRangeByDayIdx(201220, start, end));
    EXPECT_EQ(start, CKTime(2012, 1, 1, 0, 0, 0));
    // The call succeeds, but the end lies one second before the start. Code that uses such a range
    // must accept an end smaller than its start.
    EXPECT_EQ(end, start - 1);
}

// Every day's own day, week and month indexes are valid and their ranges
// contain it; weeks are numbered 1-53 and tile the calendar.
TEST(KTimeDayIndex, EveryDayLiesInTheRangesOfItsIndexes) {
    // Negative until the first Sunday has been seen, so that the first week is not compared with a
    // predecessor.
    int64_t previousWeekEnd = -1;
    // Starts on a Sunday at noon and steps by whole days, so t stays at 12:00.
    for (CKTime t(1991, 1, 6, 12, 0, 0); t < CKTime(2099, 12, 25, 0, 0, 0); t += 86400) {
        const int indexes[] = {t.mfn_id_GetDayIdx(), t.mfn_id_GetWeekIdx(), t.mfn_id_GetMonthIdx(), t.GetYear()};
        // In the order of indexes above: day, week, month, year.
        const int kinds[] = {0, 2, 1, 3};
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(fn_i_GetDayIdxType(indexes[i]), kinds[i]) << indexes[i];
            CKTime start, end;
            ASSERT_TRUE(fn_b_GetTimeRangeByDayIdx(indexes[i], start, end));
            ASSERT_LE(start, t) << indexes[i];
            ASSERT_LE(t, end) << indexes[i];
        }
        // Takes the week number back out of the index: 201072 gives 72 - 20 = 52.
        const int week = indexes[1] % 100 - 20;
        ASSERT_GE(week, 1);
        ASSERT_LE(week, 53);
        // On Sundays t is noon of the week's first day, so the week must start 12 hours earlier.
        // It must also start one second after the previous week's end, across New Year too, which
        // excludes gaps and overlaps.
        if (t.GetDayOfWeek() == 1) {
            CKTime start, end;
            ASSERT_TRUE(fn_b_GetTimeRangeByDayIdx(indexes[1], start, end));
            ASSERT_EQ(start.GetTime(), t.GetTime() - 12 * 3600);
            if (previousWeekEnd >= 0) {
                ASSERT_EQ(start.GetTime(), previousWeekEnd + 1);
            }
            previousWeekEnd = end.GetTime();
        }
    }
}

TEST(KTimeDayIndex, InvalidIndexFailsAndLogs) {
    CTempDir dir;
    CEventLogManager* log = fn_p_GetEventLogManager();
    log->m_sLogFilePath = dir.file("time.log");
    ASSERT_TRUE(log->mfn_b_StartLog());
    fn_v_SetDebugLevel(1);
    for (int index : {0, 1990, 200913, 20090132}) {
        // Marker values that show a failed call leaves both outputs alone.
        CKTime start(11), end(22);
        EXPECT_FALSE(fn_b_GetTimeRangeByDayIdx(index, start, end)) << index;
        EXPECT_EQ(start.GetTime(), 11);
        EXPECT_EQ(end.GetTime(), 22);
    }
    // The log is stopped before its file is read back.
    log->mfn_v_StopLog(false);
    fn_v_SetDebugLevel(0);
    const std::string text = fn_s_ReadWholeFile(dir.file("time.log"));
    EXPECT_NE(text.find("fn_b_GetTimeRangeByDayIdx"), std::string::npos) << text;
}

// The three forms of the same instant.
const char kRfc1123[] = "Sun, 06 Nov 1994 08:49:37 GMT";
// Has the full weekday name and a two-digit year.
const char kRfc850[] = "Sunday, 06-Nov-94 08:49:37 GMT";
// Pads a one-digit day with a space and puts the year last, without a zone.
const char kAsctime[] = "Sun Nov  6 08:49:37 1994";
constexpr int64_t kExampleUtc = 784111777;  // 1994-11-06 08:49:37 UTC

using FHttpParser = int64_t (*)(const char*);

// Tries each parser on each text; only the matching pairs may give the time, the others must fail
// with -1. The zone is UTC because the parsers read the fields as local time.
TEST(KTimeHttpDate, EachParserAcceptsOnlyItsForm) {
    CScopedTimeZone zone("UTC");
    const FHttpParser parsers[] = {fn_i64_ParseRFC1123Time, fn_i64_ParseRFC850Time, fn_i64_ParseAsctimeTime};
    const char* texts[] = {kRfc1123, kRfc850, kAsctime};
    for (int p = 0; p < 3; ++p)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(parsers[p](texts[x]), p == x ? kExampleUtc : -1) << "parser " << p << " text " << texts[x];
}

TEST(KTimeHttpDate, FieldsAreReadAsLocalTime) {
    // The GMT suffix does not change the result. A clock two hours ahead of UTC shows 08:49:37
    // when UTC is 06:49:37, hence 7200 seconds less.
    CScopedTimeZone zone("UTC-2");  // two hours east of UTC
    EXPECT_EQ(fn_i64_ParseRFC1123Time(kRfc1123), kExampleUtc - 7200);
    EXPECT_EQ(fn_i64_ParseRFC850Time(kRfc850), kExampleUtc - 7200);
    EXPECT_EQ(fn_i64_ParseAsctimeTime(kAsctime), kExampleUtc - 7200);
}

TEST(KTimeHttpDate, EdgeCases) {
    CScopedTimeZone zone("UTC");
    // A result of -1 stands both for unreadable text and for a date before 1970. Two-digit years
    // count from 1900, so 69 fails, and 1994 in that place is read as 19, the year 1919, and fails
    // as well. Without a time the result is midnight: 08:49:37 is 31777 seconds into the day.
    struct Case {
        FHttpParser parse;
        const char* text;
        int64_t want;
    };
    // An unknown month name gives tm_mon 12, one past December, which rolls over to January of the
    // next year.
    const int64_t jan6of1995 = fn_i64_TimeGm(fn_x_Tm(1995, 1, 6, 8, 49, 37));
    // clang-format off
    const Case cases[] = {
        {fn_i64_ParseRFC1123Time, "Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {fn_i64_ParseRFC1123Time, "Wed, 31 Dec 1969 23:59:59 GMT", -1},  // before 1970
        {fn_i64_ParseRFC1123Time, "Sun, 06 nov 1994 08:49:37 GMT", jan6of1995},  // unknown month = 12
        {fn_i64_ParseRFC1123Time, "Sun, 06 Nov 1994",              kExampleUtc - 31777},  // missing time = 0
        {fn_i64_ParseRFC1123Time, "Sun, 06 Nov 1994 08:49:37",     kExampleUtc},
        {fn_i64_ParseRFC1123Time, "",                              -1},
        {fn_i64_ParseRFC1123Time, nullptr,                         -1},
        {fn_i64_ParseRFC850Time,  "Sun, 06-Nov-94 08:49:37 GMT",   kExampleUtc},
        {fn_i64_ParseRFC850Time,  "Wednesday, 06-Nov-94 08:49:37 GMT", kExampleUtc},  // weekday ignored
        {fn_i64_ParseRFC850Time,  "Sundaysundaysunday, 06-Nov-94 08:49:37 GMT", -1},  // weekday too long
        {fn_i64_ParseRFC850Time,  "Sunday, 06-Nov-1994 08:49:37 GMT", -1},  // two-digit year: 19
        {fn_i64_ParseRFC850Time,  "Sunday, 06-Nov-69 08:49:37 GMT", -1},
        {fn_i64_ParseRFC850Time,  nullptr,                         -1},
        {fn_i64_ParseAsctimeTime, "Sun Nov 06 08:49:37 1994",      kExampleUtc},
        {fn_i64_ParseAsctimeTime, "Sun Nov  6 08:49:37",           -1},  // no year
        {fn_i64_ParseAsctimeTime, nullptr,                         -1},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(c.parse(c.text), c.want) << (c.text ? c.text : "(null)");
}

// Cuts each text at each length, from empty to one character short, and gives every piece to all
// three parsers. Only a lower bound is checked, because some pieces still parse: "Sun, 06 Nov
// 1994" is a valid date without a time.
TEST(KTimeHttpDate, TruncatedTextsAreSafe) {
    CScopedTimeZone zone("UTC");
    for (const char* full : {kRfc1123, kRfc850, kAsctime}) {
        const std::string text(full);
        for (size_t n = 0; n < text.size(); ++n) {
            const std::string prefix = text.substr(0, n);
            for (FHttpParser parse : {fn_i64_ParseRFC1123Time, fn_i64_ParseRFC850Time, fn_i64_ParseAsctimeTime})
                EXPECT_GE(parse(prefix.c_str()), -1) << prefix;
        }
    }
}

}  // namespace
