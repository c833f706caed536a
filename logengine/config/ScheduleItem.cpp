// Copyright (c) Kurmo Rivex developers.
#include "config/ScheduleItem.h"

#include <limits>

#include "config/ConfigNodeIO.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/KTime.h"

namespace {

// month counts from 0 as in tm_mon, and year is the full year. February has 29 days in 2000
// (divisible by 400) but 28 in 1900.
int fn_i_DaysInMonth(int64_t year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 1 && leap ? 29 : kDays[month];
}

}  // namespace

// ---- CAnalyseItem ----

bool CAnalyseItem::mfn_b_Save(CConfigNode* node) const {
    fn_b_AddBoolValue(node, "issite", m_bIsSite);
    node->mfn_b_AddIntValue("siteid", m_iSiteID);
    node->mfn_b_AddIntValue("profileid", m_iProfileID);
    return true;
}

bool CAnalyseItem::mfn_b_Load(CConfigNode* node) {
    // Stops at the first key that fails; the members after it keep their earlier values.
    return fn_b_GetRequired(node, "issite", m_bIsSite) && fn_b_GetRequired(node, "siteid", m_iSiteID) &&
           fn_b_GetRequired(node, "profileid", m_iProfileID);
}

// ---- CScheduleItem ----

CScheduleItem::~CScheduleItem() = default;

// Compares field by field, with m_iID from the base class. A new field must be added here, or
// items differing only in it count as equal.
bool CScheduleItem::operator==(const CScheduleItem& other) const {
    return m_iID == other.m_iID && m_sName == other.m_sName && m_i64StartTime == other.m_i64StartTime &&
           m_i64NextRunTime == other.m_i64NextRunTime && m_iSpan == other.m_iSpan &&
           m_iSpanUnit == other.m_iSpanUnit && m_iPriority == other.m_iPriority &&
           m_bAnalyseAll == other.m_bAnalyseAll && m_iDelayBetweenProfiles == other.m_iDelayBetweenProfiles &&
           m_vAnalyseItems == other.m_vAnalyseItems && m_vPreProcessingCommands == other.m_vPreProcessingCommands &&
           m_vPostProcessingCommands == other.m_vPostProcessingCommands;
}

bool CScheduleItem::mfn_b_Save(CConfigNode* node) const {
    node->mfn_b_AddIntValue("sysid", m_iID);
    node->mfn_b_AddStrValue("name", m_sName);
    node->mfn_b_AddInt64Value("starttime", m_i64StartTime);
    node->mfn_b_AddInt64Value("nextruntime", m_i64NextRunTime);
    node->mfn_b_AddIntValue("span", m_iSpan);
    node->mfn_b_AddIntValue("spanunit", m_iSpanUnit);
    node->mfn_b_AddIntValue("priority", m_iPriority);
    fn_b_AddBoolValue(node, "analyseall", m_bAnalyseAll);
    node->mfn_b_AddIntValue("delaybetweenprofiles", m_iDelayBetweenProfiles);
    return fn_b_SaveChildNodes(node, "analyseitem", m_vAnalyseItems) &&
           fn_b_SaveChildNodes(node, "preprocessingcommand", m_vPreProcessingCommands) &&
           fn_b_SaveChildNodes(node, "postprocessingcommand", m_vPostProcessingCommands);
}

bool CScheduleItem::mfn_b_Load(CConfigNode* node) {
    // The lists are emptied because the child loads append; the plain fields need no reset, as a
    // successful load overwrites each of them.
    m_vAnalyseItems.clear();
    m_vPreProcessingCommands.clear();
    m_vPostProcessingCommands.clear();
    return fn_b_GetRequired(node, "sysid", m_iID) && fn_b_GetRequired(node, "name", m_sName) &&
           fn_b_GetRequired(node, "starttime", m_i64StartTime) &&
           fn_b_GetRequired(node, "nextruntime", m_i64NextRunTime) && fn_b_GetRequired(node, "span", m_iSpan) &&
           fn_b_GetRequired(node, "spanunit", m_iSpanUnit) && fn_b_GetRequired(node, "priority", m_iPriority) &&
           fn_b_GetRequired(node, "analyseall", m_bAnalyseAll) &&
           fn_b_GetRequired(node, "delaybetweenprofiles", m_iDelayBetweenProfiles) &&
           fn_b_LoadChildNodes(node, "analyseitem", m_vAnalyseItems) &&
           fn_b_LoadChildNodes(node, "preprocessingcommand", m_vPreProcessingCommands) &&
           fn_b_LoadChildNodes(node, "postprocessingcommand", m_vPostProcessingCommands);
}

int64_t fn_i64_AddMonthsClipped(int64_t start, int64_t months) {
    std::tm tm = fn_x_TimeToTm(CKTime(start));
    // Counts months from year 0 so that year and month carry together. 31 January 2024 plus 1
    // gives 2024 * 12 + 0 + 1 = 24289, hence year 2024, month 1, and the day is clipped to 29
    // February. Minus 1 gives 24287, hence December 2023.
    const int64_t index = (static_cast<int64_t>(tm.tm_year) + 1900) * 12 + tm.tm_mon + months;
    const int64_t year = index / 12;
    const int month = static_cast<int>(index % 12);
    // Tested before the year is narrowed to int; the returned maximum also ends the search loop in
    // mfn_v_RefreshNextRunTime, since it is not below any now.
    if (year > 9999) return std::numeric_limits<int64_t>::max();
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = month;
    const int last = fn_i_DaysInMonth(year, month);
    if (tm.tm_mday > last) tm.tm_mday = last;
    return fn_i64_MakeTime(tm);
}

void CScheduleItem::mfn_v_RefreshNextRunTime(int64_t now) {
    fn_v_LogDebugMsg("Refresh schedule item %s next run time", m_sName.c_str());
    // Set first, so a start not yet past and a span that does not repeat both keep the start time.
    // The test below also keeps zero out of the divisions by m_iSpan and step.
    m_i64NextRunTime = m_i64StartTime;
    if (m_i64StartTime >= now || m_iSpan <= 0) return;

    if (m_iSpanUnit == kMonths) {
        // Each point is taken from starttime itself, so a day clipped in a
        // short month comes back in the longer months after it.
        const std::tm from = fn_x_TimeToTm(CKTime(m_i64StartTime));
        const std::tm to = fn_x_TimeToTm(CKTime(now));
        // Calendar months only, with day and time of day ignored; the loop below makes up for
        // that.
        const int64_t monthsApart =
            (static_cast<int64_t>(to.tm_year) - from.tm_year) * 12 + (to.tm_mon - from.tm_mon);
        // Rounded down, so the first guess falls in now's month or earlier and skips no due point;
        // at most one more step is needed. Start 31 January 10:00, span 1, now 30 April 12:00: 3
        // steps give 30 April 10:00, which is past, so the fourth gives 31 May 10:00.
        int64_t steps = monthsApart > 0 ? monthsApart / m_iSpan : 0;
        int64_t next = fn_i64_AddMonthsClipped(m_i64StartTime, steps * m_iSpan);
        while (next < now) next = fn_i64_AddMonthsClipped(m_i64StartTime, ++steps * m_iSpan);
        m_i64NextRunTime = next;
        return;
    }

    // Days are the fallback, so kDays needs no branch.
    int64_t unit = 86400;
    if (m_iSpanUnit == kMinutes) unit = 60;
    else if (m_iSpanUnit == kHours) unit = 3600;
    else if (m_iSpanUnit == kWeeks) unit = 604800;
    // Widened before multiplying: 4000 weeks are 2419200000 seconds, more than an int32_t holds.
    const uint64_t step = static_cast<uint64_t>(m_iSpan) * static_cast<uint64_t>(unit);
    // Unsigned, so that any start before now gives the true distance.
    const uint64_t distance = static_cast<uint64_t>(now) - static_cast<uint64_t>(m_i64StartTime);
    // Division rounded up, so a point equal to now still counts. With start 1000 and step 900, now
    // 3000 gives distance 2000, count 3 and next run 3700; now 2800 gives count 2 and next run
    // 2800 itself.
    const uint64_t count = distance / step + (distance % step != 0);
    m_i64NextRunTime = static_cast<int64_t>(static_cast<uint64_t>(m_i64StartTime) + count * step);
}

void CScheduleItem::mfn_v_RefreshNextRunTime() { mfn_v_RefreshNextRunTime(CKTime::GetCurrentTime().GetTime()); }
