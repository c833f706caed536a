// Copyright (c) Kurmo Rivex developers.
#include "config/TimeRange.h"

#include "config/ConfigNodeIO.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KTime.h"

namespace {

// Fixed lengths are enough because engine times count local wall-clock seconds: subtracting kDay
// gives the same time on the day before, with no daylight-saving shift to correct.
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;
constexpr int64_t kWeek = 7 * kDay;

// 00:00:00 on day 1 of month (any value: it moves whole years) of year.
int64_t fn_i64_MonthStart(int year, int month) {
    // Division truncates toward zero, so 11 is taken off a negative month - 1 to round down
    // instead. Month 0 gives -12 / 12 = -1, the year before; month 13 gives 12 / 12 = 1, the year
    // after. This must run before month is reduced, as it needs the original value.
    year += (month - 1 >= 0 ? month - 1 : month - 12) / 12;
    month = (month - 1) % 12;
    // The remainder keeps the sign of the dividend: month 0 leaves -1, which becomes 11 and, with
    // the + 1 below, December.
    if (month < 0) month += 12;
    return CKTime(year, month + 1, 1, 0, 0, 0).GetTime();
}

// The calendar fields of a reference time with S and E of its day.
struct SRefDay {
    // The reference is split once, and both day limits are built from the same date. The end is
    // the last second that belongs to the day, since limits are inclusive.
    explicit SRefDay(int64_t reference) {
        const CKTime time(reference);
        year = time.GetYear();
        month = time.GetMonth();
        weekday = time.GetDayOfWeek();
        start = CKTime(year, month, time.GetDay(), 0, 0, 0).GetTime();
        end = CKTime(year, month, time.GetDay(), 23, 59, 59).GetTime();
    }
    int year;
    int month;
    int weekday;  // 1 Sunday .. 7 Saturday
    int64_t start;
    int64_t end;
};

}  // namespace

bool CTimeRange::mfn_b_Save(CConfigNode* node) const {
    return node->mfn_b_AddIntValue("mode", m_iMode) && node->mfn_b_AddInt64Value("mintime", m_i64MinTime) &&
           node->mfn_b_AddInt64Value("maxtime", m_i64MaxTime);
}

// The mode is not checked against the enumeration. An unknown number loads normally and later
// reaches the default case of mfn_v_GetTimeRange.
bool CTimeRange::mfn_b_Load(CConfigNode* node) {
    return fn_b_GetRequired(node, "mode", m_iMode) && fn_b_GetRequired(node, "mintime", m_i64MinTime) &&
           fn_b_GetRequired(node, "maxtime", m_i64MaxTime);
}

// Since some modes write neither limit, a caller has to fill min and max beforehand with the
// limits it wants for an unrestricted range.
void CTimeRange::mfn_v_GetTimeRange(int64_t reference, int64_t& min, int64_t& max) const {
    const SRefDay ref(reference);
    switch (m_iMode) {
        // The stored limits are returned as they are; the reference plays no part and their order
        // is not checked.
        case TIMERANGE_SPECIFIED:
            min = m_i64MinTime;
            max = m_i64MaxTime;
            break;
        // The limits are not rounded to clock hours: a reference of 14:20:00 gives 13:20:00 to
        // 14:20:00.
        case TIMERANGE_LASTFULLHOUR:
        case TIMERANGE_LOG_LASTHOUR:
            min = reference - kHour;
            max = reference;
            break;
        case TIMERANGE_LAST12HOURS:
            min = reference - 12 * kHour;
            max = reference;
            break;
        case TIMERANGE_TODAY:
        case TIMERANGE_LOG_LASTDAY:
        case TIMERANGE_LOG_FIRSTDAY:
            min = ref.start;
            max = ref.end;
            break;
        // Moves the reference back one day and lets the one-day mode find the limits, so month and
        // year changes need no code here.
        case TIMERANGE_YESTERDAY:
            CTimeRange{TIMERANGE_TODAY}.mfn_v_GetTimeRange(reference - kDay, min, max);
            break;
        case TIMERANGE_LAST24HOURS:
        case TIMERANGE_LOG_LAST24HOURS:
            min = reference - kDay;
            max = reference;
            break;
        // Weeks run from Sunday to Saturday. For a Wednesday, weekday is 4: the start moves back 3
        // days and the end forward 3 days. A Sunday moves them by 0 and 6.
        case TIMERANGE_THISWEEK:
        case TIMERANGE_LOG_LASTWEEK:
        case TIMERANGE_LOG_FIRSTWEEK:
            min = ref.start - (ref.weekday - 1) * kDay;
            max = ref.end + (7 - ref.weekday) * kDay;
            break;
        case TIMERANGE_LASTWEEK:
            CTimeRange{TIMERANGE_THISWEEK}.mfn_v_GetTimeRange(reference - kWeek, min, max);
            break;
        // The seven days are counted back from the start of the reference's day, which is itself
        // included: a reference on the 15th gives the 8th at 00:00:00 to the 15th at 23:59:59. The
        // 30 and 90 day modes count in the same way.
        case TIMERANGE_LAST7DAYS:
        case TIMERANGE_LOG_LAST7DAYS:
            min = ref.start - kWeek;
            max = ref.end;
            break;
        // Ends with the reference's day, not with the month.
        case TIMERANGE_THISMONTH:
        case TIMERANGE_LOG_LASTMONTH:
            min = fn_i64_MonthStart(ref.year, ref.month);
            max = ref.end;
            break;
        // The end comes first, because the second before this month lies in the month wanted. A
        // reference in January 2024 gives 31 December 2023 23:59:59, and the year and month of
        // that time give the start, 1 December 2023.
        case TIMERANGE_LASTMONTH:
            max = fn_i64_MonthStart(ref.year, ref.month) - 1;
            min = fn_i64_MonthStart(CKTime(max).GetYear(), CKTime(max).GetMonth());
            break;
        case TIMERANGE_LAST30DAYS:
        case TIMERANGE_LOG_LAST30DAYS:
            min = ref.start - 30 * kDay;
            max = ref.end;
            break;
        case TIMERANGE_THISQUARTER:
        case TIMERANGE_LOG_LASTQUARTER:
        case TIMERANGE_LOG_FIRSTQUARTER:
            fn_v_GetQuarterTimeRange(CKTime(reference), min, max);
            break;
        case TIMERANGE_LASTQUARTER:
            fn_v_GetPrevQuarterTimeRange(CKTime(reference), min, max);
            break;
        case TIMERANGE_LAST90DAYS:
        case TIMERANGE_LOG_LAST90DAYS:
            min = ref.start - 90 * kDay;
            max = ref.end;
            break;
        // The month may drop to zero or below, which fn_i64_MonthStart accepts: March gives 3 - 6
        // = -3, September of the year before. The range is six whole months plus the current one
        // up to the reference's day.
        case TIMERANGE_LAST6MONTHS:
        case TIMERANGE_LOG_LAST6MONTHS:
            min = fn_i64_MonthStart(ref.year, ref.month - 6);
            max = ref.end;
            break;
        case TIMERANGE_THISYEAR:
        case TIMERANGE_LOG_LASTYEAR:
            min = fn_i64_MonthStart(ref.year, 1);
            max = ref.end;
            break;
        case TIMERANGE_LASTYEAR:
            min = fn_i64_MonthStart(ref.year - 1, 1);
            max = fn_i64_MonthStart(ref.year, 1) - 1;
            break;
        // The "first ... of log" spans end one second before the next span.
        case TIMERANGE_LOG_FIRST24HOURS:
            min = reference;
            max = reference + kDay - 1;
            break;
        case TIMERANGE_LOG_FIRST7DAYS:
            min = ref.start;
            max = ref.start + kWeek - 1;
            break;
        // Starts at the first record's day but ends with its calendar month. In December the
        // argument is 13, which fn_i64_MonthStart turns into January of the next year.
        case TIMERANGE_LOG_FIRSTMONTH:
            min = ref.start;
            max = fn_i64_MonthStart(ref.year, ref.month + 1) - 1;
            break;
        case TIMERANGE_LOG_FIRST30DAYS:
            min = ref.start;
            max = ref.start + 30 * kDay - 1;
            break;
        case TIMERANGE_LOG_FIRST90DAYS:
            min = ref.start;
            max = ref.start + 90 * kDay - 1;
            break;
        // Unlike the one-month case, this starts at the first of the month. October gives 10 + 6 =
        // 16, April of the next year, so the range ends on 31 March at 23:59:59.
        case TIMERANGE_LOG_FIRST6MONTHS:
            min = fn_i64_MonthStart(ref.year, ref.month);
            max = fn_i64_MonthStart(ref.year, ref.month + 6) - 1;
            break;
        case TIMERANGE_LOG_FIRSTYEAR:
            min = fn_i64_MonthStart(ref.year, 1);
            max = fn_i64_MonthStart(ref.year + 1, 1) - 1;
            break;
        case TIMERANGE_LOG_LAST15MINUTES:
            min = reference - 900;
            max = reference;
            break;
        case TIMERANGE_LOG_FIRST15MINUTES:
            min = reference;
            max = reference + 900;
            break;
        case TIMERANGE_LOG_FIRSTHOUR:
            min = reference;
            max = reference + kHour - 1;
            break;
        default:  // 0 "All of log" and unknown modes
            break;
    }
}
