// Copyright (c) Kurmo Rivex developers.
//
// Local wall-clock time (CKTime), broken-down times and day indexes, and the
// three date forms of an HTTP "Last-Modified" header.
//
// CKTime counts seconds of local wall-clock time from 1970-01-01 00:00:00 with
// plain Gregorian arithmetic: no time zone, no daylight saving. Log records,
// statistics days, schedule items and report periods all use it; the engine
// never converts between zones. Broken-down times are std::tm values with
// tm_isdst 0 (tm_gmtoff 0, tm_zone null).
//
// Day indexes name report periods (kind as fn_i_GetDayIdxType returns it):
//   day   0  yyyy*10000 + mm*100 + dd   yyyy 1990-2099, mm 1-12, dd 1-31
//   month 1  yyyy*100 + mm              yyyy 1990-2099, mm 1-12
//   week  2  yyyy*100 + 20 + ww         yyyy 1990-2099, ww 0-54
//   year  3  yyyy                       1991-2099
//   -1 for anything else, 0 included.
// Week ww (from 1) of yyyy is the seven days from 00:00:00 of the ww-th
// Sunday of yyyy; the days of January before the first Sunday belong to the
// last week (52 or 53) of the previous year.
// Week 0 is never formed by mfn_id_GetWeekIdx but is a valid index: its range
// is the days of January before the first Sunday (empty when January 1 is a
// Sunday, see fn_b_GetTimeRangeByDayIdx).
//
// Thread-safety: everything here is a pure function of its arguments (the
// HTTP parsers also read the process time zone); any thread may call it.
// CKTime is a plain value type.
#pragma once

#include <compare>
#include <cstdint>
#include <ctime>

#include "foundation/KTypes.h"

class CKTime {
public:
    // 0: 1970-01-01 00:00:00, which also stands for "no time".
    CKTime() = default;
    explicit CKTime(int64_t seconds) : m_time(seconds) {}
    // fn_i64_MakeTime(tm); a result of -1 is stored as 0.
    explicit CKTime(const std::tm& tm);
    // The same from calendar fields (month 1-12, day 1-31); fields out of
    // range roll over as in fn_i64_MakeTime; -1 is stored as 0.
    CKTime(int year, int month, int day, int hour, int minute, int second);

    // The process's local wall-clock time now (localtime of the C library's
    // current time), or 0 when that conversion fails.
    static CKTime GetCurrentTime();

    int64_t GetTime() const { return m_time; }

    // Calendar fields through fn_x_TimeToTm (so times past 2106-02-07
    // 06:28:15 and before 1970 wrap).
    int GetYear() const;       // 1970 and later
    int GetMonth() const;      // 1-12
    int GetDay() const;        // 1-31
    int GetHour() const;       // 0-23
    int GetMinute() const;     // 0-59
    int GetSecond() const;     // 0-59
    int GetDayOfWeek() const;  // 1-7, Sunday = 1

    // yyyymmdd, yyyy*100 + 20 + ww (week rule above), yyyymm. The result is
    // formed for any time; it is a valid index only for years 1990-2099.
    int mfn_id_GetDayIdx() const;
    int mfn_id_GetWeekIdx() const;
    int mfn_id_GetMonthIdx() const;

    auto operator<=>(const CKTime& other) const = default;
    bool operator==(const CKTime& other) const = default;

    CKTime operator+(int64_t seconds) const { return CKTime(m_time + seconds); }
    CKTime operator-(int64_t seconds) const { return CKTime(m_time - seconds); }
    // Seconds from other to this.
    int64_t operator-(const CKTime& other) const { return m_time - other.m_time; }
    CKTime& operator+=(int64_t seconds) {
        m_time += seconds;
        return *this;
    }
    CKTime& operator-=(int64_t seconds) {
        m_time -= seconds;
        return *this;
    }

private:
    int64_t m_time = 0;
};

// Seconds of the broken-down time (tm_sec, tm_min, tm_hour, tm_mday, tm_mon,
// tm_year; the other fields are ignored). Never fails and never allocates.
// tm_mon and tm_year are taken as signed 16-bit values; months outside 0-11
// move whole years, and day, hour, minute and second enter the sum linearly,
// so out-of-range values roll over (January 32 is February 1). Years before
// 1970 are not supported (the result is then meaningless, not an error).
int64_t fn_i64_MakeTime(const std::tm& tm);

// The broken-down time of t: all fields filled, tm_isdst 0. Only the low 32
// bits of t are used as unsigned seconds, so times before 1970 or after
// 2106-02-07 06:28:15 wrap. Returns a private value; never allocates.
std::tm fn_x_TimeToTm(const CKTime& t);

// wYear = year, wMonth 1-12, wDayOfWeek 0-6 (Sunday 0), wDay, wHour,
// wMinute, wSecond from fn_x_TimeToTm; wMilliseconds 0.
void fn_v_Time2SystemTime(const CKTime& t, SYSTEMTIME& st);

// Kind of a day index: 0 day, 1 month, 2 week, 3 year, -1 invalid (table
// above). A day index is valid for any dd 1-31, whatever the month's length.
int fn_i_GetDayIdxType(int dayIdx);

// The day index of the day days days after the day dayIdx (before it when
// days is negative), counted from that day's noon in local time.
// REQUIRES: dayIdx names a day (kind 0).
int fn_i_DayIdxAfter(int dayIdx, int days);

// First and last second (both inclusive) of the period that dayIdx names.
// A day past the month's end rolls over into the next month (20090231 is
// 2009-03-03). Week ww >= 1 starts at 00:00:00 of the ww-th Sunday and lasts
// 604800 seconds. Week 0 runs from January 1 00:00:00 to the second before
// week 1; when January 1 is a Sunday it is empty: end = start - 1.
// Returns false, logs an "ERROR!" line and leaves start and end unchanged
// when fn_i_GetDayIdxType(dayIdx) is -1.
bool fn_b_GetTimeRangeByDayIdx(int dayIdx, CKTime& start, CKTime& end);

// HTTP date parsers. Each returns the C library's calendar time (time_t
// seconds) of the text, or -1 when the text gives no valid time. The fields
// are read with scanf's rules, ASCII only and independent of the locale;
// fields not reached keep 0, so a text of another form yields -1. Month names
// are "Jan".."Dec", case-sensitive; an unknown name counts as month 12
// (January of the next year). "GMT" is not honoured: the fields are converted
// as local time (mktime, tm_isdst 0). Times before 1970-01-01 00:00:00 UTC
// give -1. A null text gives -1.
//   RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT" (four-digit year)
//   RFC 850:  "Sunday, 06-Nov-94 08:49:37 GMT" (weekday up to the comma, at
//             most 15 characters; two-digit year: 94 is 1994)
//   asctime:  "Sun Nov  6 08:49:37 1994"
int64_t fn_i64_ParseRFC1123Time(const char* text);
int64_t fn_i64_ParseRFC850Time(const char* text);
int64_t fn_i64_ParseAsctimeTime(const char* text);
