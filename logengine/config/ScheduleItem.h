// Copyright (c) Kurmo Rivex developers.
//
// CScheduleItem: one entry of the schedule - when it runs first, how often
// it repeats, its priority, the projects and profiles it analyses
// (CAnalyseItem, by id only) and the commands run before and after - with
// its ".ml" node form and the next-run-time rule. The schedule as a whole
// and its file are in ScheduleData.h.
//
// Times are engine times (KTime.h): local wall-clock seconds.
//
// Thread-safety: plain value types without locks; the owner serialises
// access (the service holds its own lock around its schedule).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/CommandItem.h"
#include "config/IDObj.h"

class CConfigNode;

// One target of a schedule item: a whole project, or one of its profiles.
class CAnalyseItem {
public:
    // Writes "issite", "siteid", "profileid". True; a failed write throws
    // CKException.
    bool mfn_b_Save(CConfigNode* node) const;
    // Requires the three keys; false after an error line naming the missing
    // key.
    bool mfn_b_Load(CConfigNode* node);

    bool operator==(const CAnalyseItem& other) const = default;

    bool m_bIsSite = false;     // the whole project
    int32_t m_iSiteID = 0;      // project id
    int32_t m_iProfileID = 0;   // profile id, used when m_bIsSite is false
};

class CScheduleItem : public CIDObj {
public:
    // Values of m_iSpanUnit.
    enum ESpanUnit : int32_t { kMinutes = 0, kHours = 1, kDays = 2, kWeeks = 3, kMonths = 4 };
    // Values of m_iPriority.
    enum EPriority : int32_t { kLow = 0, kNormal = 1, kHigh = 2 };

    CScheduleItem() = default;
    CScheduleItem(const CScheduleItem&) = default;
    CScheduleItem& operator=(const CScheduleItem&) = default;
    ~CScheduleItem() override;

    // Writes "sysid", "name", "starttime", "nextruntime", "span",
    // "spanunit", "priority", "analyseall", "delaybetweenprofiles", then one
    // child "analyseitem" per target and one "preprocessingcommand" /
    // "postprocessingcommand" per command, in list order. True; false after
    // an error line when a child fails; a failed write throws CKException.
    bool mfn_b_Save(CConfigNode* node) const;
    // Empties the three lists, requires the nine keys above, then appends
    // every "analyseitem", "preprocessingcommand" and "postprocessingcommand"
    // child in file order. False after an error line naming the missing key
    // or the failing child. May throw CKException for a time value that is
    // not a number.
    bool mfn_b_Load(CConfigNode* node);

    // m_i64NextRunTime = the first point of starttime, starttime + step,
    // starttime + 2 steps, ... that is not before now (engine time). Steps:
    // span minutes, hours, days (also any unknown unit) or weeks; for months
    // span calendar months, the day being starttime's day of month lowered
    // to the new month's length, the time of day kept. A span of 0 or less
    // does not repeat: next run time = starttime. A point past the year
    // 9999 gives INT64_MAX (never due). Logs the debug line "Refresh
    // schedule item <name> next run time".
    void mfn_v_RefreshNextRunTime(int64_t now);
    // The same with the current local wall-clock time.
    void mfn_v_RefreshNextRunTime();

    bool operator==(const CScheduleItem& other) const;

    std::string m_sName;
    int64_t m_i64StartTime = 0;
    int64_t m_i64NextRunTime = 0;
    int32_t m_iSpan = 1;
    int32_t m_iSpanUnit = kDays;
    int32_t m_iPriority = kLow;
    bool m_bAnalyseAll = false;
    int32_t m_iDelayBetweenProfiles = 0;  // seconds
    std::vector<CAnalyseItem> m_vAnalyseItems;
    std::vector<CCommandItem> m_vPreProcessingCommands;
    std::vector<CCommandItem> m_vPostProcessingCommands;
};

// Engine time of the month step of a monthly item: start moved by months
// calendar months (may be negative), day clipped to the month's length,
// time of day kept. INT64_MAX when the year would pass 9999.
int64_t fn_i64_AddMonthsClipped(int64_t start, int64_t months);
