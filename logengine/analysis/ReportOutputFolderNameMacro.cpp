// Copyright (c) Kurmo Rivex developers.
#include "analysis/ReportOutputFolderNameMacro.h"

#include <ctime>
#include <string_view>

#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"

namespace {

// One row of the macro table: id 1-44, name, the settings pages' menu
// command and caption.
struct SFolderMacroInfo {
    // From 6 on, ids run in triples in the order start, end, generation. The remainder of the id
    // by 3 picks the time and (id - 6) / 3 picks the date part, so a row inserted or moved within
    // the table changes what other macros print.
    int32_t m_iID;
    const char* m_pszName;
    int32_t m_iMenuCommand;
    const char* m_pszMenuText;
};

// clang-format off
constexpr SFolderMacroInfo kMacroTable[] = {
    { 1, "projectname",    32822, "Project Name"},
    { 2, "profilename",    32823, "Profile Name"},
    { 3, "logstartdate",   32824, "Log Start Date"},
    { 4, "logenddate",     32825, "Log End Date"},
    { 5, "generationdate", 32826, "Generation Date"},
    { 6, "yy.sd",          32807, "Last two digits of the year"},
    { 7, "yy.ed",          32827, "Last two digits of the year"},
    { 8, "yy.gd",          32847, "Last two digits of the year"},
    { 9, "yyyy.sd",        32808, "All four digits of the year"},
    {10, "yyyy.ed",        32828, "All four digits of the year"},
    {11, "yyyy.gd",        32848, "All four digits of the year"},
    {12, "am.sd",          32809, "Abbreviated text of the month"},
    {13, "am.ed",          32829, "Abbreviated text of the month"},
    {14, "am.gd",          32849, "Abbreviated text of the month"},
    {15, "mm.sd",          32819, "Two digits that represent the month"},
    {16, "mm.ed",          32820, "Two digits that represent the month"},
    {17, "mm.gd",          32821, "Two digits that represent the month"},
    {18, "dd.sd",          32810, "Two digits that represent the day"},
    {19, "dd.ed",          32830, "Two digits that represent the day"},
    {20, "dd.gd",          32850, "Two digits that represent the day"},
    {21, "dw.sd",          32811, "Index to the day in the week"},
    {22, "dw.ed",          32831, "Index to the day in the week"},
    {23, "dw.gd",          32851, "Index to the day in the week"},
    {24, "dy.sd",          32812, "Index to the day in the year"},
    {25, "dy.ed",          32832, "Index to the day in the year"},
    {26, "dy.gd",          32852, "Index to the day in the year"},
    {27, "hour.sd",        32813, "Hour"},
    {28, "hour.ed",        32833, "Hour"},
    {29, "hour.gd",        32853, "Hour"},
    {30, "min.sd",         32814, "Minute"},
    {31, "min.ed",         32834, "Minute"},
    {32, "min.gd",         32854, "Minute"},
    {33, "sec.sd",         32815, "Second"},
    {34, "sec.ed",         32835, "Second"},
    {35, "sec.gd",         32855, "Second"},
    {36, "wy.sd",          32816, "Index to the week in the year"},
    {37, "wy.ed",          32836, "Index to the week in the year"},
    {38, "wy.gd",          32856, "Index to the week in the year"},
    {39, "wm.sd",          32817, "Index to the week in the month"},
    {40, "wm.ed",          32837, "Index to the week in the month"},
    {41, "wm.gd",          32857, "Index to the week in the month"},
    {42, "aw.sd",          32818, "Abbreviated text of the weekday"},
    {43, "aw.ed",          32838, "Abbreviated text of the weekday"},
    {44, "aw.gd",          32858, "Abbreviated text of the weekday"},
};
// clang-format on

constexpr int32_t kIDProjectName = 1;
constexpr int32_t kIDProfileName = 2;
// Ids 3, 4 and 5 are consecutive and follow the order of ETimeBase, so an id minus this one is the
// index of its day offset.
constexpr int32_t kIDLogStartDate = 3;
constexpr int32_t kIDGenerationDate = 5;
constexpr int32_t kFirstDatePartID = 6;
constexpr int64_t kSecondsPerDay = 86400;
// Offsets beyond this many days (some 270 000 years) are cut so that the
// seconds never overflow.
constexpr int64_t kMaxDayOffset = 100000000;

// The values index offsetDays and must stay 0 to 2 in this order.
enum ETimeBase { eStart = 0, eEnd = 1, eGeneration = 2 };

// Ids 3, 6, ..., 42 start; 4, 7, ..., 43 end; every other id generation.
ETimeBase fn_e_GetTimeBase(int32_t id) {
    // The lower bound keeps id 0, the unknown name, out of the start group. Likewise the bound of
    // 4 below keeps id 1, the project name, out of the end group.
    if (id >= 3 && id % 3 == 0) return eStart;
    if (id >= 4 && id % 3 == 1) return eEnd;
    return eGeneration;
}

// Signs are missing here because the token scan handles them first. A blank or a slash fails the
// test, so two stray '%' in different folder levels are not taken for one macro.
inline bool fn_b_IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// strtol from the sign on (digits after it, 0 when none), cut to the bound.
int64_t fn_i64_ParseDayOffset(std::string_view text) {
    // The first character is taken to be the sign, so digits are read from index 1: "-12" gives
    // -12, and "+" alone gives 0.
    const bool negative = !text.empty() && text[0] == '-';
    int64_t value = 0;
    for (size_t i = 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Cutting after each digit, not once at the end, keeps the next multiplication by ten
        // small however many digits are typed.
        if (value > kMaxDayOffset) value = kMaxDayOffset;
    }
    return negative ? -value : value;
}

// Weeks begin on Sunday; the first day of the year or month is day 0 of its
// period, and the days before its first Sunday are week 0.
int fn_i_WeekOfPeriod(int dayInPeriod, int weekday) {
    // Weekday of the period's day 0. The remainder of a negative number is negative or zero in
    // C++, hence the added 7. For Wednesday the 10th, day 9 and weekday 3 give -6, then 1: the
    // month began on a Monday. The result is (9 + 1) / 7 = week 1. A period that begins on a
    // Sunday has its first seven days in week 0.
    const int firstWeekday = ((weekday - dayInPeriod) % 7 + 7) % 7;
    return (dayInPeriod + firstWeekday) / 7;
}

// The text of a date-part macro (ids 6-44) for time.
std::string fn_s_DatePart(int32_t id, int64_t time) {
    const std::tm tm = fn_x_TimeToTm(CKTime(time));
    const int year = tm.tm_year + 1900;
    // Each triple of ids shares one case: 24, 25 and 26 all give 6, the day of the year. Which of
    // the three times applies was already settled by the caller through the time argument.
    switch ((id - kFirstDatePartID) / 3) {
        case 0: {
            // 2024 gives "24".
            const std::string digits = fn_s_Format("%d", year);
            return digits.size() > 2 ? digits.substr(digits.size() - 2) : digits;
        }
        case 1: return fn_s_Format("%d", year);
        // The month name takes the zero-based month as it is, while the number below adds one.
        case 2: return CCharsetUtil::mfn_s_UTF8ToAnsi(fn_s_GetMonthName(tm.tm_mon));
        case 3: return fn_s_Format("%02d", tm.tm_mon + 1);
        case 4: return fn_s_Format("%02d", tm.tm_mday);
        // Sunday is "00", as struct tm counts weekdays from 0.
        case 5: return fn_s_Format("%02d", tm.tm_wday);
        // Counted from zero as well: January 1 is "000".
        case 6: return fn_s_Format("%03d", tm.tm_yday);
        case 7: return fn_s_Format("%02d", tm.tm_hour);
        case 8: return fn_s_Format("%02d", tm.tm_min);
        case 9: return fn_s_Format("%02d", tm.tm_sec);
        case 10: return fn_s_Format("%02d", fn_i_WeekOfPeriod(tm.tm_yday, tm.tm_wday));
        // The day of the month starts at 1, so it is lowered to the zero-based day that the helper
        // expects; the day of the year above already is zero-based.
        case 11: return fn_s_Format("%d", fn_i_WeekOfPeriod(tm.tm_mday - 1, tm.tm_wday));
        case 12: return CCharsetUtil::mfn_s_UTF8ToAnsi(fn_s_GetWeekName(tm.tm_wday, true));
        default: return std::string();
    }
}

// The keys of the id table are lower case, so a token must pass through here before the lookup.
// Only ASCII letters change, whatever the locale.
std::string fn_s_ToLowerTrimmed(std::string_view token) {
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    std::string lower(token);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace

CFolderMacroContext::~CFolderMacroContext() = default;

CReportOutputFolderNameMacroManager::CReportOutputFolderNameMacroManager() = default;

CReportOutputFolderNameMacroManager::~CReportOutputFolderNameMacroManager() = default;

void CReportOutputFolderNameMacroManager::mfn_v_InitMacroNameMap() {
    m_mapName.clear();
    for (const SFolderMacroInfo& row : kMacroTable) m_mapName[row.m_iID] = row.m_pszName;
}

// Reads the name table, so that one must be filled first.
void CReportOutputFolderNameMacroManager::mfn_v_InitMacroIDMap() {
    m_mapID.clear();
    for (const auto& [id, name] : m_mapName) {
        m_mapID[name] = id;
        const size_t suffix = name.size() >= 3 ? name.size() - 3 : std::string::npos;
        // The short form means the generation time: "yy.gd" is also entered as "yy", so %yy% is
        // the year of generation.
        if (suffix != std::string::npos && name.compare(suffix, 3, ".gd") == 0) m_mapID[name.substr(0, suffix)] = id;
    }
    m_mapID["generationtime"] = kIDGenerationDate;
}

std::string CReportOutputFolderNameMacroManager::mfn_s_GetMacroName(int id) {
    if (m_mapName.empty()) mfn_v_InitMacroNameMap();
    const auto found = m_mapName.find(id);
    return found == m_mapName.end() ? std::string() : found->second;
}

bool CReportOutputFolderNameMacroManager::mfn_b_CompileFolderMacro(const std::string& text, std::string& result,
                                                                   bool replaceNameChars) {
    // text must not be the same string as result, since it would be emptied before it is read.
    result.clear();
    // Read once, so all generation macros of one expansion agree even if the clock ticks
    // meanwhile.
    const int64_t now = m_optGenerationTime ? *m_optGenerationTime : CKTime::GetCurrentTime().GetTime();
    if (m_mapName.empty()) {
        mfn_v_InitMacroNameMap();
        mfn_v_InitMacroIDMap();
    }
    // Local to the call: shifts act from left to right and end with this expansion. A later shift
    // of the same time replaces the earlier one and does not add to it.
    int64_t offsetDays[3] = {0, 0, 0};  // by ETimeBase

    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != '%') {
            result += text[pos++];
            continue;
        }
        const size_t close = text.find('%', pos + 1);
        if (close == std::string::npos) {
            result.append(text, pos, std::string::npos);
            break;
        }
        std::string_view token(text.data() + pos + 1, close - pos - 1);
        int64_t tokenOffset = 0;
        bool valid = true;
        for (size_t k = 0; k < token.size(); ++k) {
            const char c = token[k];
            if (c == '+' || c == '-') {
                // Everything from the sign to the closing '%' belongs to the offset and is not
                // checked for token characters.
                tokenOffset = fn_i64_ParseDayOffset(token.substr(k));
                // With no name before the sign, the offset goes to the generation time at once.
                // The token is then empty and writes nothing, and "%+0%" takes the shift back.
                if (k == 0) offsetDays[eGeneration] = tokenOffset;
                token = token.substr(0, k);
                break;
            }
            if (!fn_b_IsTokenChar(c)) {
                valid = false;
                break;
            }
        }
        if (!valid) {
            result += '%';
            // Moves past the first '%' only, so the closing one can still open a macro: in "50% of
            // %yy%" the token " of " is rejected and %yy% is expanded.
            ++pos;
            continue;
        }

        const auto found = m_mapID.find(fn_s_ToLowerTrimmed(token));
        // Id 0 stands for an unknown or empty name. It falls to the generation time, needs no
        // context and matches no branch below.
        const int32_t id = found == m_mapID.end() ? 0 : found->second;
        const ETimeBase base = fn_e_GetTimeBase(id);
        int64_t time = now;
        if (base != eGeneration) {
            // Also reached by a token that only sets a shift, so "%logstartdate+1%" fails without
            // a context too.
            if (m_pContext == nullptr) {
                KLOG_ERROR(base == eStart ? "no statistics context for a log start time macro"
                                          : "no statistics context for a log end time macro");
                return false;
            }
            time = base == eStart ? m_pContext->mfn_i64_GetLogStartTime() : m_pContext->mfn_i64_GetLogEndTime();
        }
        time += offsetDays[base] * kSecondsPerDay;

        if (id == kIDProjectName || id == kIDProfileName) {
            // The name macros count as generation macros above, so their need for a context is
            // tested here.
            if (m_pContext == nullptr) {
                KLOG_ERROR(id == kIDProjectName ? "no statistics context for the project name macro"
                                                : "no statistics context for the profile name macro");
                return false;
            }
            const std::string name =
                id == kIDProjectName ? m_pContext->mfn_s_GetProjectName() : m_pContext->mfn_s_GetProfileName();
            result += replaceNameChars ? fn_s_GetValidFileName(name, ".") : name;
        } else if (id >= kIDLogStartDate && id <= kIDGenerationDate) {
            // A shift takes effect from the next macro on: "%logstartdate+1%%dd.sd%" writes just
            // the day after the log start. An offset of zero counts as none, so the date is
            // written.
            if (tokenOffset != 0)
                offsetDays[id - kIDLogStartDate] = tokenOffset;
            else
                result += fn_s_FormatDate(CKTime(time), 5);
        } else if (id >= kFirstDatePartID) {
            result += fn_s_DatePart(id, time);
        }
        pos = close + 1;
    }

    // The slash may be left by a macro that wrote nothing: "reports/%foo%" becomes "reports/" and
    // then "reports".
    if (result.size() > 1 && result.back() == '/') result.pop_back();
    fn_v_LogDebugMsg("new folder path : %s", result.c_str());
    return true;
}
