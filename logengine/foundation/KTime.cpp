// Copyright (c) Kurmo Rivex developers.
//
// Local time arithmetic, day indexes and HTTP date parsing (see KTime.h).
#include "foundation/KTime.h"

#include <cstring>

#include "foundation/EventLog.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days before each month in a common year.
constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

constexpr bool fn_b_IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::tm fn_x_MakeTm(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return tm;
}

// Every stored time goes through here: -1 is the "no time" of the C library
// and becomes 0.
CKTime fn_x_TimeOf(int year, int month, int day, int hour, int minute, int second) {
    return CKTime(fn_x_MakeTm(year, month, day, hour, minute, second));
}

// Week index of a day given its year, day of year and day of week.
int fn_id_WeekIdx(int year, int yday, int wday) {
    if (yday >= wday) return year * 100 + 20 + (yday - wday) / 7 + 1;
    // The week began on a Sunday in late December of the previous year;
    // that Sunday's day of year is counted from here rather than by
    // building its time, so that early January 1970 does not wrap.
    const int prevYear = year - 1;
    const int sundayYday = (fn_b_IsLeapYear(prevYear) ? 366 : 365) + yday - wday;
    return prevYear * 100 + 20 + sundayYday / 7 + 1;
}

// A scanf-like reader over an ASCII text with the C locale's rules: each
// read skips what scanf would skip and fails when scanf would stop. Callers
// chain reads with && so that the first failure ends the scan and the
// remaining fields keep their zero values.
class CFieldReader {
public:
    explicit CFieldReader(const char* text) : m_p(text) {}

    // A white-space directive: any amount of white space, none included.
    bool mfn_b_Space() {
        while (fn_b_IsSpace(*m_p)) ++m_p;
        return true;
    }
    // An ordinary character of the format: matched exactly, nothing skipped.
    bool mfn_b_Char(char c) {
        if (*m_p != c) return false;
        ++m_p;
        return true;
    }
    // %<width>s: skips white space, then 1 to width non-space characters,
    // stored NUL-terminated in out (REQUIRES: out holds width + 1 bytes).
    bool mfn_b_Word(char* out, int width) {
        mfn_b_Space();
        int n = 0;
        while (n < width && *m_p != '\0' && !fn_b_IsSpace(*m_p)) out[n++] = *m_p++;
        out[n] = '\0';
        return n > 0;
    }
    // %<width>[^stop], discarded: 1 to width characters other than stop.
    bool mfn_b_SkipUntil(char stop, int width) {
        int n = 0;
        while (n < width && *m_p != '\0' && *m_p != stop) {
            ++m_p;
            ++n;
        }
        return n > 0;
    }
    // %<width>d: skips white space, optional sign, at least one digit; the
    // sign counts towards the width. out is set only on success.
    bool mfn_b_Int(int& out, int width) {
        mfn_b_Space();
        const char* p = m_p;
        int used = 0;
        bool negative = false;
        if ((*p == '+' || *p == '-') && used < width) {
            negative = *p == '-';
            ++p;
            ++used;
        }
        int value = 0;
        int digits = 0;
        while (used < width && *p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            ++p;
            ++used;
            ++digits;
        }
        if (digits == 0) return false;
        m_p = p;
        out = negative ? -value : value;
        return true;
    }

private:
    static bool fn_b_IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    const char* m_p;
};

// 0-11 for "Jan".."Dec" (exact), 12 for anything else.
int fn_i_MonthOfName(const char* name) {
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int i = 0;
    while (i < 12 && std::strcmp(name, kMonths[i]) != 0) ++i;
    return i;
}

// Local-time conversion of the parsed fields. glibc's mktime accepts times
// before the epoch, which the HTTP date handling has always refused.
int64_t fn_i64_LocalMakeTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = 0;
    const time_t t = std::mktime(&tm);
    if (t < 0) return -1;
    return static_cast<int64_t>(t);
}

}  // namespace

int64_t fn_i64_MakeTime(const std::tm& tm) {
    int16_t monthField = static_cast<int16_t>(tm.tm_mon);
    int64_t year = 1900 + static_cast<int64_t>(static_cast<int16_t>(tm.tm_year)) + monthField / 12;
    int month = monthField % 12;
    if (month < 0) {
        month += 12;
        --year;
    }
    int64_t days = (year - 1970) * 365 + kDaysBeforeMonth[month];
    const int64_t leapYear = month < 2 ? year - 1 : year;
    days += (leapYear - 1968) / 4 - (leapYear - 1900) / 100 + (leapYear - 1600) / 400;
    days += static_cast<int64_t>(tm.tm_mday) - 1;
    return ((days * 24 + tm.tm_hour) * 60 + tm.tm_min) * 60 + tm.tm_sec;
}

std::tm fn_x_TimeToTm(const CKTime& t) {
    const uint32_t s = static_cast<uint32_t>(static_cast<uint64_t>(t.GetTime()));
    std::tm tm{};
    const uint32_t secondOfDay = s % kSecondsPerDay;
    const uint32_t days = s / kSecondsPerDay;
    tm.tm_sec = static_cast<int>(secondOfDay % 60);
    tm.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    tm.tm_hour = static_cast<int>(secondOfDay / 3600);
    tm.tm_wday = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday

    // Civil date from a day count in constant time (eras of 400 years,
    // years starting on March 1 so that the leap day ends the year); the
    // same result as subtracting years and months one by one.
    const uint32_t z = days + 719468;  // days from 0000-03-01
    const uint32_t era = z / 146097;
    const uint32_t dayOfEra = z - era * 146097;
    const uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const uint32_t dayOfMarchYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const uint32_t marchMonth = (5 * dayOfMarchYear + 2) / 153;  // 0 = March
    const int day = static_cast<int>(dayOfMarchYear - (153 * marchMonth + 2) / 5 + 1);
    const int month = static_cast<int>(marchMonth < 10 ? marchMonth + 2 : marchMonth - 10);  // 0-11
    const int year = static_cast<int>(yearOfEra + era * 400) + (month < 2 ? 1 : 0);

    tm.tm_mday = day;
    tm.tm_mon = month;
    tm.tm_year = year - 1900;
    tm.tm_yday = kDaysBeforeMonth[month] + (month >= 2 && fn_b_IsLeapYear(year) ? 1 : 0) + day - 1;
    tm.tm_isdst = 0;
    return tm;
}

CKTime::CKTime(const std::tm& tm) {
    const int64_t t = fn_i64_MakeTime(tm);
    m_time = t == -1 ? 0 : t;
}

CKTime::CKTime(int year, int month, int day, int hour, int minute, int second)
    : CKTime(fn_x_MakeTm(year, month, day, hour, minute, second)) {}

CKTime CKTime::GetCurrentTime() {
    const time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) return CKTime();
    return CKTime(local);
}

int CKTime::GetYear() const { return fn_x_TimeToTm(*this).tm_year + 1900; }
int CKTime::GetMonth() const { return fn_x_TimeToTm(*this).tm_mon + 1; }
int CKTime::GetDay() const { return fn_x_TimeToTm(*this).tm_mday; }
int CKTime::GetHour() const {
    // fn_x_TimeToTm's hour without the date (the analyzer asks per record).
    const uint32_t s = static_cast<uint32_t>(static_cast<uint64_t>(GetTime()));
    return static_cast<int>(s % kSecondsPerDay / 3600);
}
int CKTime::GetMinute() const { return fn_x_TimeToTm(*this).tm_min; }
int CKTime::GetSecond() const { return fn_x_TimeToTm(*this).tm_sec; }
int CKTime::GetDayOfWeek() const { return fn_x_TimeToTm(*this).tm_wday + 1; }

int CKTime::mfn_id_GetDayIdx() const {
    const std::tm tm = fn_x_TimeToTm(*this);
    return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

int CKTime::mfn_id_GetWeekIdx() const {
    const std::tm tm = fn_x_TimeToTm(*this);
    return fn_id_WeekIdx(tm.tm_year + 1900, tm.tm_yday, tm.tm_wday);
}

int CKTime::mfn_id_GetMonthIdx() const {
    const std::tm tm = fn_x_TimeToTm(*this);
    return (tm.tm_year + 1900) * 100 + tm.tm_mon + 1;
}

void fn_v_Time2SystemTime(const CKTime& t, SYSTEMTIME& st) {
    const std::tm tm = fn_x_TimeToTm(t);
    st.wYear = static_cast<WORD>(tm.tm_year + 1900);
    st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st.wDay = static_cast<WORD>(tm.tm_mday);
    st.wHour = static_cast<WORD>(tm.tm_hour);
    st.wMinute = static_cast<WORD>(tm.tm_min);
    st.wSecond = static_cast<WORD>(tm.tm_sec);
    st.wMilliseconds = 0;
}

int fn_i_GetDayIdxType(int dayIdx) {
    if (dayIdx >= 1991 && dayIdx <= 2099) return 3;
    const int head = dayIdx / 100;
    const int tail = dayIdx % 100;
    if (head >= 1990 && head <= 2099) {
        if (tail >= 1 && tail <= 12) return 1;
        if (tail >= 20 && tail <= 74) return 2;
        return -1;
    }
    const int year = dayIdx / 10000;
    const int month = head % 100;
    if (year >= 1990 && year <= 2099 && month >= 1 && month <= 12 && tail >= 1 && tail <= 31) return 0;
    return -1;
}

int fn_i_DayIdxAfter(int dayIdx, int days) {
    return (CKTime(dayIdx / 10000, dayIdx / 100 % 100, dayIdx % 100, 12, 0, 0) + static_cast<int64_t>(days) * 86400)
        .mfn_id_GetDayIdx();
}

bool fn_b_GetTimeRangeByDayIdx(int dayIdx, CKTime& start, CKTime& end) {
    switch (fn_i_GetDayIdxType(dayIdx)) {
    case 0: {
        const int year = dayIdx / 10000;
        const int month = dayIdx / 100 % 100;
        const int day = dayIdx % 100;
        start = fn_x_TimeOf(year, month, day, 0, 0, 0);
        end = fn_x_TimeOf(year, month, day, 23, 59, 59);
        return true;
    }
    case 1: {
        const int year = dayIdx / 100;
        const int month = dayIdx % 100;
        start = fn_x_TimeOf(year, month, 1, 0, 0, 0);
        end = month == 12 ? fn_x_TimeOf(year, 12, 31, 23, 59, 59) : fn_x_TimeOf(year, month + 1, 1, 0, 0, 0) - 1;
        return true;
    }
    case 2: {
        const int year = dayIdx / 100;
        const int week = dayIdx % 100 - 20;
        const int jan1 = fn_x_TimeOf(year, 1, 1, 0, 0, 0).GetDayOfWeek();
        const int toFirstSunday = jan1 == 1 ? 0 : 8 - jan1;
        if (week == 0) {
            start = fn_x_TimeOf(year, 1, 1, 0, 0, 0);
            end = fn_x_TimeOf(year, 1, 1 + toFirstSunday, 0, 0, 0) - 1;
            return true;
        }
        start = fn_x_TimeOf(year, 1, 1 + (week - 1) * 7 + toFirstSunday, 0, 0, 0);
        end = start + 604799;
        return true;
    }
    case 3:
        start = fn_x_TimeOf(dayIdx, 1, 1, 0, 0, 0);
        end = fn_x_TimeOf(dayIdx, 12, 31, 23, 59, 59);
        return true;
    default:
        KLOG_ERROR("");
        return false;
    }
}

int64_t fn_i64_ParseRFC1123Time(const char* text) {
    if (text == nullptr) return -1;
    // "%3s, %02d %3s %4d %02d:%02d:%02d GMT"
    char weekday[4] = "";
    char monthName[4] = "";
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    CFieldReader r(text);
    (void)(r.mfn_b_Word(weekday, 3) && r.mfn_b_Char(',') && r.mfn_b_Space() && r.mfn_b_Int(day, 2) &&
           r.mfn_b_Space() && r.mfn_b_Word(monthName, 3) && r.mfn_b_Space() && r.mfn_b_Int(year, 4) &&
           r.mfn_b_Space() && r.mfn_b_Int(hour, 2) && r.mfn_b_Char(':') && r.mfn_b_Int(minute, 2) &&
           r.mfn_b_Char(':') && r.mfn_b_Int(second, 2));
    return fn_i64_LocalMakeTime(year - 1900, fn_i_MonthOfName(monthName), day, hour, minute, second);
}

int64_t fn_i64_ParseRFC850Time(const char* text) {
    if (text == nullptr) return -1;
    // "%15[^,], %2d-%3s-%2d %2d:%2d:%2d GMT" after leading white space
    char monthName[4] = "";
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    CFieldReader r(text);
    (void)(r.mfn_b_Space() && r.mfn_b_SkipUntil(',', 15) && r.mfn_b_Char(',') && r.mfn_b_Space() &&
           r.mfn_b_Int(day, 2) && r.mfn_b_Char('-') && r.mfn_b_Word(monthName, 3) && r.mfn_b_Char('-') &&
           r.mfn_b_Int(year, 2) && r.mfn_b_Space() && r.mfn_b_Int(hour, 2) && r.mfn_b_Char(':') &&
           r.mfn_b_Int(minute, 2) && r.mfn_b_Char(':') && r.mfn_b_Int(second, 2));
    return fn_i64_LocalMakeTime(year, fn_i_MonthOfName(monthName), day, hour, minute, second);
}

int64_t fn_i64_ParseAsctimeTime(const char* text) {
    if (text == nullptr) return -1;
    // "%3s %3s %2d %2d:%2d:%2d %4d"
    char weekday[4] = "";
    char monthName[4] = "";
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    CFieldReader r(text);
    (void)(r.mfn_b_Word(weekday, 3) && r.mfn_b_Space() && r.mfn_b_Word(monthName, 3) && r.mfn_b_Space() &&
           r.mfn_b_Int(day, 2) && r.mfn_b_Space() && r.mfn_b_Int(hour, 2) && r.mfn_b_Char(':') &&
           r.mfn_b_Int(minute, 2) && r.mfn_b_Char(':') && r.mfn_b_Int(second, 2) && r.mfn_b_Space() &&
           r.mfn_b_Int(year, 4));
    return fn_i64_LocalMakeTime(year - 1900, fn_i_MonthOfName(monthName), day, hour, minute, second);
}
