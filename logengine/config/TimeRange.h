// Copyright (c) Kurmo Rivex developers.
//
// CTimeRange: a profile's time range - which log records the analysis and
// the reports use - with its keys in the configuration file and the
// computation of its inclusive limits from a mode and a reference time.
// Times are engine times (KTime.h: seconds of local wall-clock time). The
// display names of the modes are fn_s_GetTimeRangeTypeName (DataDir.h).
//
// Plain value; not thread-safe. mfn_v_GetTimeRange is const and may be
// called from any thread on a range nobody changes.
#pragma once

#include <cstdint>

class CConfigNode;

// clang-format off
// Modes; the numbers are stored in configuration files. The reference time
// is the current time for modes below 18 and above 41, the first log
// record's for 28-37, 40 and 41, the last log record's for 18-27, 38, 39.
enum ETimeRangeMode : int32_t {
    TIMERANGE_SPECIFIED          = -1,  // mintime .. maxtime
    TIMERANGE_ALL                = 0,   // limits left untouched
    TIMERANGE_LASTFULLHOUR       = 1,
    TIMERANGE_LAST12HOURS        = 2,
    TIMERANGE_TODAY              = 3,
    TIMERANGE_YESTERDAY          = 4,
    TIMERANGE_LAST24HOURS        = 5,
    TIMERANGE_THISWEEK           = 6,
    TIMERANGE_LASTWEEK           = 7,
    TIMERANGE_LAST7DAYS          = 8,
    TIMERANGE_THISMONTH          = 9,
    TIMERANGE_LASTMONTH          = 10,
    TIMERANGE_LAST30DAYS         = 11,
    TIMERANGE_THISQUARTER        = 12,
    TIMERANGE_LASTQUARTER        = 13,
    TIMERANGE_LAST90DAYS         = 14,
    TIMERANGE_LAST6MONTHS        = 15,
    TIMERANGE_THISYEAR           = 16,
    TIMERANGE_LASTYEAR           = 17,
    TIMERANGE_LOG_LASTDAY        = 18,
    TIMERANGE_LOG_LAST24HOURS    = 19,
    TIMERANGE_LOG_LASTWEEK       = 20,
    TIMERANGE_LOG_LAST7DAYS      = 21,
    TIMERANGE_LOG_LASTMONTH      = 22,
    TIMERANGE_LOG_LAST30DAYS     = 23,
    TIMERANGE_LOG_LASTQUARTER    = 24,
    TIMERANGE_LOG_LAST90DAYS     = 25,
    TIMERANGE_LOG_LAST6MONTHS    = 26,
    TIMERANGE_LOG_LASTYEAR       = 27,
    TIMERANGE_LOG_FIRSTDAY       = 28,
    TIMERANGE_LOG_FIRST24HOURS   = 29,
    TIMERANGE_LOG_FIRSTWEEK      = 30,
    TIMERANGE_LOG_FIRST7DAYS     = 31,
    TIMERANGE_LOG_FIRSTMONTH     = 32,
    TIMERANGE_LOG_FIRST30DAYS    = 33,
    TIMERANGE_LOG_FIRSTQUARTER   = 34,
    TIMERANGE_LOG_FIRST90DAYS    = 35,
    TIMERANGE_LOG_FIRST6MONTHS   = 36,
    TIMERANGE_LOG_FIRSTYEAR      = 37,
    TIMERANGE_LOG_LAST15MINUTES  = 38,  // 38-40 have no display name
    TIMERANGE_LOG_LASTHOUR       = 39,
    TIMERANGE_LOG_FIRST15MINUTES = 40,
    TIMERANGE_LOG_FIRSTHOUR      = 41,
};
// clang-format on

class CTimeRange {
public:
    // Mode 0, both times 0.
    void mfn_v_Clear() { *this = CTimeRange(); }

    // Writes "mode", "mintime" and "maxtime". True; a failed write throws
    // CKException.
    bool mfn_b_Save(CConfigNode* node) const;
    // Requires all three keys; false after an error line naming the
    // missing key (values read before it stay).
    bool mfn_b_Load(CConfigNode* node);

    // Sets min and max, both inclusive, for the mode and the reference time
    // (S and E below are 00:00:00 and 23:59:59 of the reference's day).
    // Mode 0 and unknown modes leave both untouched. The spans that start
    // at the first record (29 one day, 31 seven days, 33 thirty days, 35
    // ninety days, 41 one hour) end one second before the next span starts;
    // 40 keeps reference + 900 as its end. Cannot fail.
    void mfn_v_GetTimeRange(int64_t reference, int64_t& min, int64_t& max) const;

    bool operator==(const CTimeRange& other) const = default;

    int32_t m_iMode = TIMERANGE_ALL;
    // Used by mode -1 only.
    int64_t m_i64MinTime = 0;
    int64_t m_i64MaxTime = 0;
};
