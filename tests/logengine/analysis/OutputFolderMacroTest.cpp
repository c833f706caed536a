// Copyright (c) Kurmo Rivex developers.
#include "analysis/ReportOutputFolderNameMacro.h"

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"

namespace {

// Goes through CKTime, so the tests and the manager count time the same way. The default hour of
// 10 keeps a date given without a time well away from midnight, where a small shift would change
// the day.
int64_t fn_i64_Time(int year, int month, int day, int hour = 10, int minute = 0, int second = 0) {
    return CKTime(year, month, day, hour, minute, second).GetTime();
}

// The overrides read public fields at the moment of the call, so a test can change the project
// name between two expansions and the second one sees the new value.
class CFakeContext : public CFolderMacroContext {
public:
    int64_t mfn_i64_GetLogStartTime() const override { return m_i64Start; }
    int64_t mfn_i64_GetLogEndTime() const override { return m_i64End; }
    std::string mfn_s_GetProjectName() const override { return m_sProject; }
    std::string mfn_s_GetProfileName() const override { return m_sProfile; }

    // The start lies after the end on purpose of contrast: start, end and the generation dates
    // differ in day and month, so a macro that read the wrong one of the three would give a
    // visibly different text.
    int64_t m_i64Start = fn_i64_Time(2012, 3, 1);
    int64_t m_i64End = fn_i64_Time(2011, 12, 30);
    // The space and the exclamation mark both turn into "_" when replacement is on, and both stay
    // when it is off.
    std::string m_sProject = "My Site!";
    std::string m_sProfile = "Daily";
};

class OutputFolderMacroTest : public ::testing::Test {
protected:
    // Expands text generated at now, with the fake context unless noContext.
    std::string mfn_s_Expand(const std::string& text, int64_t now, bool replace = true) {
        // The context is attached on every call, so a test that needs a manager without one must
        // call the manager directly instead of using this helper.
        m_manager.m_pContext = &m_context;
        m_manager.mfn_v_SetGenerationTime(now);
        std::string result;
        // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a
        // function returning void.
        EXPECT_TRUE(m_manager.mfn_b_CompileFolderMacro(text, result, replace)) << text;
        return result;
    }

    // Declared before m_manager and so destroyed after it: the manager holds a plain pointer to
    // this object.
    CFakeContext m_context;
    CReportOutputFolderNameMacroManager m_manager;
};

// Replacement works on the inserted name, not on the literal text, so the slashes of the path
// survive. One trailing slash is dropped from the result, and macro names match in any case.
TEST_F(OutputFolderMacroTest, ExpandsTheReportFolderExample) {
    const int64_t now = fn_i64_Time(2012, 1, 16);
    EXPECT_EQ(mfn_s_Expand("/reports/%projectname%/%yyyy%%mm%%dd%/", now), "/reports/My_Site_/20120116");
    EXPECT_EQ(mfn_s_Expand("/reports/%projectname%/%yyyy%%mm%%dd%/", now, false), "/reports/My Site!/20120116");
    EXPECT_EQ(mfn_s_Expand("/reports/%PROJECTNAME%/%YyYy%", now), "/reports/My_Site_/2012");
    EXPECT_EQ(mfn_s_Expand("%profilename%", now), "Daily");
}

TEST_F(OutputFolderMacroTest, NamesCannotLeaveTheFolderNorExpandAgain) {
    const int64_t now = fn_i64_Time(2012, 1, 16);
    // Only the slash is replaced and the dots stay, which leaves ".._x" as a single folder name. A
    // name that is nothing but ".." becomes "_" instead, since it would otherwise mean the parent
    // folder.
    m_context.m_sProject = "../x";
    EXPECT_EQ(mfn_s_Expand("/r/%projectname%/", now), "/r/.._x");
    m_context.m_sProject = "..";
    EXPECT_EQ(mfn_s_Expand("/r/%projectname%", now), "/r/_");
    // A value that looks like a macro is put in as text and not scanned again. With replacement
    // on, its percent signs become underscores too.
    m_context.m_sProject = "%yyyy%";
    EXPECT_EQ(mfn_s_Expand("%projectname%", now, false), "%yyyy%");
    EXPECT_EQ(mfn_s_Expand("%projectname%", now), "_yyyy_");
}

// A name containing a space is no macro, so its percent sign stays as text. In "a%b c%%dd%" the
// text "a%b c" is kept, the "%%" after it expands to nothing, and "dd%" is left without an opening
// sign, giving "a%b cdd%". Unknown names also expand to nothing, and the call still succeeds.
TEST_F(OutputFolderMacroTest, PlainTextAndStrayPercentSigns) {
    const int64_t now = fn_i64_Time(2012, 1, 16);
    struct Case {
        const char* text;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {"/var/www/report/",   "/var/www/report"},
        {"/var/www/report//",  "/var/www/report/"},
        {"/",                  "/"},
        {"rate 50%",           "rate 50%"},
        {"%proj name%x",       "%proj name%x"},
        {"a%b c%%dd%",         "a%b cdd%"},
        {"%%",                 ""},
        {"x%unknown%y",        "xy"},
        {"%yyyy.gd.x%",        ""},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(mfn_s_Expand(c.text, now), c.expected) << c.text;
}

TEST_F(OutputFolderMacroTest, DateParts) {
    // Saturday 1 January 2011, 13:05:09.
    const int64_t now = fn_i64_Time(2011, 1, 1, 13, 5, 9);
    struct Case {
        const char* text;
        std::string expected;
    };
    // %dy% counts from 0, so 1 January is "000". Month name, weekday name and full dates are taken
    // from the format helpers, so no particular wording is fixed here.
    const Case cases[] = {
        {"%yy%", "11"},     {"%yyyy%", "2011"}, {"%mm%", "01"},   {"%dd%", "01"},
        {"%dw%", "06"},     {"%dy%", "000"},    {"%hour%", "13"}, {"%min%", "05"},
        {"%sec%", "09"},    {"%wy%", "00"},     {"%wm%", "0"},    {"%am%", fn_s_GetMonthName(0)},
        {"%aw%", fn_s_GetWeekName(6, true)},    {"%generationdate%", fn_s_FormatDate(CKTime(now), 5)},
        {"%generationtime%", fn_s_FormatDate(CKTime(now), 5)},
    };
    for (const Case& c : cases) EXPECT_EQ(mfn_s_Expand(c.text, now), c.expected) << c.text;
}

// %wy% and %wm% equal the number of Sundays after the first day of the year or month, up to and
// including the date. For 16 January 2012 those are the 8th and the 15th, hence "2"; the 1st,
// itself a Sunday, does not count.
TEST_F(OutputFolderMacroTest, DayAndWeekIndexes) {
    struct Case {
        int year, month, day;
        const char* text;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {2011,  1,  1, "%dy%", "000"},
        {2012, 12, 31, "%dy%", "365"},  // leap year
        {2011, 12, 31, "%dy%", "364"},
        {2011,  1,  1, "%wy%", "00"},   // Saturday
        {2011,  1,  2, "%wy%", "01"},   // the first Sunday begins week 01
        {2012,  1,  1, "%wy%", "00"},   // 1 January a Sunday
        {2012,  1,  8, "%wy%", "01"},
        {2012,  1, 16, "%wm%", "2"},    // January 2012 begins on a Sunday
        {2011,  5, 31, "%wm%", "4"},    // May 2011 begins on a Sunday
        {2011,  6,  4, "%wm%", "0"},    // June 2011 begins on a Wednesday
        {2011,  6,  5, "%wm%", "1"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(mfn_s_Expand(c.text, fn_i64_Time(c.year, c.month, c.day)), c.expected)
            << c.text << " on " << c.year << "-" << c.month << "-" << c.day;
}

TEST_F(OutputFolderMacroTest, DayOffsetsApplyToLaterMacros) {
    const int64_t now = fn_i64_Time(2012, 1, 16);
    // A macro with an offset prints nothing and moves its own date for the macros to its right. In
    // the fourth-last style of row, "%dd.sd%" gives 01, the start then moves from 1 March to 29
    // February, and day and month follow as 29 and 02: "012902".
    struct Case {
        const char* text;
        const char* expected;
    };
    // Log start 2012-03-01, log end 2011-12-30.
    // clang-format off
    const Case cases[] = {
        {"%+1%%yyyy.gd%%mm.gd%%dd.gd%",           "20120117"},
        {"%dd.gd%%generationdate+1%%dd.gd%",      "1617"},
        {"%-2%%dd%",                              "14"},
        {"%dd.gd+5%",                             "16"},     // after another name: ignored
        {"%dd.sd%%logstartdate-1%%dd.sd%%mm.sd%", "012902"},
        {"%logenddate+2%%yyyy.ed%%mm.ed%%dd.ed%", "20120101"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(mfn_s_Expand(c.text, now), c.expected) << c.text;
    // A sign without digits is offset 0: the date itself.
    EXPECT_EQ(mfn_s_Expand("%logstartdate+x%", now), fn_s_FormatDate(CKTime(m_context.m_i64Start), 5));
    // A huge offset is cut and never overflows.
    EXPECT_FALSE(mfn_s_Expand("%+400000000000000000000%%yyyy%", now).empty());
    // One day after 28 February 2012 is the 29th, so the offset follows the calendar across a leap
    // day.
    EXPECT_EQ(mfn_s_Expand("%+1%%yyyy.gd%%mm.gd%%dd.gd%", fn_i64_Time(2012, 2, 28)), "20120229");
    // An earlier row moved the log start back by a day; that offset must not show in a later
    // expansion.
    EXPECT_EQ(mfn_s_Expand("%logstartdate%", now), fn_s_FormatDate(CKTime(m_context.m_i64Start), 5));
}

TEST_F(OutputFolderMacroTest, WithoutContextOnlyGenerationMacrosWork) {
    // Only the generation time is set and m_pContext is left alone, which is why mfn_s_Expand is
    // not used here.
    m_manager.mfn_v_SetGenerationTime(fn_i64_Time(2012, 1, 16));
    std::string result;
    EXPECT_TRUE(m_manager.mfn_b_CompileFolderMacro("/logs/ex%yy%%mm%%dd%.log", result, true));
    EXPECT_EQ(result, "/logs/ex120116.log");
    for (const char* text : {"/logs/%yyyy%/%projectname%/x", "/logs/%profilename%", "%yyyy.sd%", "%dd.ed%"})
        EXPECT_FALSE(m_manager.mfn_b_CompileFolderMacro(text, result, true)) << text;
    // Repeated outside the loop because result there holds the output of the last text. Expansion
    // stops at the project name, and the trailing slash that a successful call would drop is still
    // present.
    EXPECT_FALSE(m_manager.mfn_b_CompileFolderMacro("/logs/%yyyy%/%projectname%/x", result, true));
    EXPECT_EQ(result, "/logs/2012/");  // what was expanded so far
}

// Macro numbers run from 1 to 44. The numbers just outside, 0 and 45, give an empty name.
TEST_F(OutputFolderMacroTest, MacroTable) {
    EXPECT_EQ(m_manager.mfn_s_GetMacroName(1), "projectname");
    EXPECT_EQ(m_manager.mfn_s_GetMacroName(11), "yyyy.gd");
    EXPECT_EQ(m_manager.mfn_s_GetMacroName(44), "aw.gd");
    EXPECT_EQ(m_manager.mfn_s_GetMacroName(0), "");
    EXPECT_EQ(m_manager.mfn_s_GetMacroName(45), "");
}

}  // namespace
