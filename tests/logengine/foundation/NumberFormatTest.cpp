// Copyright (c) Kurmo Rivex developers.
#include "foundation/NumberFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "TestSupport.h"
#include "foundation/KTime.h"
#include "foundation/LanguageManager.h"
#include "foundation/LocaleTable.h"

namespace {

// Windows locale ids: the low ten bits hold the language and the bits above them the regional
// variant, so 0x0407 is language 0x07, variant 1.
constexpr uint32_t kGerman = 0x0407;
constexpr uint32_t kJapanese = 0x0411;

// The settings are shared by all the formatting functions, so a test calls this before it formats.
// dwLocale stays at "user default" and the locale under test is given as that default, which makes
// numbers and dates both follow it, whatever the machine is set to.
void fn_v_UseLocale(uint32_t lcid, int32_t dateFormat = 0) {
    SFormatSettings settings;
    settings.dwLocale = kLocaleUserDefault;
    settings.iDateFormat = dateFormat;
    settings.dwUserDefaultLocale = lcid;
    fn_v_SetFormatSettings(settings);
}

// The three inputs in a row are independent of each other; they share a row to be formatted under
// the same locale.
struct SNumberCase {
    uint32_t lcid;
    uint64_t count;
    const char* grouped;
    double fraction;
    const char* percent;
    uint64_t bytes;
    const char* bandwidth;
};

// clang-format off
const SNumberCase kNumberCases[] = {
    {kLocaleEnglishUS, 0,          "0",             0.5,       "50.00%",  1023,               "1,023&nbsp;Bytes"},
    {kLocaleEnglishUS, 999,        "999",           0.000001,  "0.00%",   1024,               "1.00&nbsp;KB"},
    {kLocaleEnglishUS, 1000,       "1,000",         -0.25,     "0.00%",   1536,               "1.50&nbsp;KB"},
    {kLocaleEnglishUS, 1234567,    "1,234,567",     0.123456,  "12.35%",  1048576,            "1.00&nbsp;MB"},
    {kLocaleEnglishUS, UINT64_MAX, "18,446,744,073,709,551,615", 1.0, "100.00%", 1073741824ULL * 5 / 2, "2.50&nbsp;GB"},
    {kLocaleEnglishUS, 12,         "12",            0.00001,   "0.00%",   1099511627776ULL * 3, "3.00&nbsp;TB"},
    {kGerman,          1234567,    "1.234.567",     0.5,       "50,00%",  1023,               "1.023&nbsp;Bytes"},
    {kGerman,          999,        "999",           0.123456,  "12,35%",  1536,               "1,50&nbsp;KB"},
    {kGerman,          UINT64_MAX, "18.446.744.073.709.551.615", 12.5, "1.250,00%", 1048576 * 10, "10,00&nbsp;MB"},
};
// clang-format on

TEST(NumberFormatTest, CountsPercentsAndSizesFollowTheUserLocale) {
    // Sizes step by 1024: 1023 stays in whole bytes without decimals, 1024 becomes 1.00 KB and
    // 1536 / 1024 gives 1.50. A negative fraction prints as 0.00%, but one above 1 is not capped:
    // 12.5 is 1.250,00% in German. UINT64_MAX shows that counts are taken as unsigned.
    for (const SNumberCase& c : kNumberCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.lcid << std::dec << " " << c.count);
        fn_v_UseLocale(c.lcid);
        EXPECT_EQ(fn_s_FormatInt64(c.count), c.grouped);
        // Both names must give the same text for the same count.
        EXPECT_EQ(fn_s_GetNumberStr(c.count), c.grouped);
        EXPECT_EQ(fn_s_FormatPercent(c.fraction), c.percent);
        EXPECT_EQ(fn_s_FormatBandwidth(c.bytes), c.bandwidth);
    }
}

// -1 decimals stands for the default of two, so 3.14159 gives 3.14. Rounding may carry into a new
// digit, as in 9.999 to 10.00, and a negative value that rounds to zero loses its sign, as in
// -0.001 to 0.00.
TEST(NumberFormatTest, FixedKeepsTheAskedDecimals) {
    fn_v_UseLocale(kLocaleEnglishUS);
    struct {
        double x;
        int decimals;
        const char* text;
    } const cases[] = {
        {1234.5678, 2, "1,234.57"}, {7.0, 0, "7"},          {1234.4, 0, "1,234"},  {3.14159, -1, "3.14"},
        {-1234.5, 1, "-1,234.5"},   {0.25, 2, "0.25"},      {9.999, 2, "10.00"},   {-0.001, 2, "0.00"},
        {1e6, 3, "1,000,000.000"},  {0.5, 4, "0.5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " / " << c.decimals);
        EXPECT_EQ(fn_s_FormatFixed(c.x, c.decimals), c.text);
        EXPECT_EQ(fn_s_FormatDouble(c.x, c.decimals), c.text);
    }
    // Not a number has no digits to show, so the text is empty.
    EXPECT_EQ(fn_s_FormatFixed(std::numeric_limits<double>::quiet_NaN(), 2), "");
}

// The number is passed as text and must consist of an optional minus, digits and at most one
// point. A space, a letter, a second point, a lone minus or nothing at all gives an empty result.
// Leading zeros are dropped, so "0001234" becomes 1,234.00.
TEST(NumberFormatTest, NumberFormattingRulesOfThePlatformCall) {
    SNumberFormat format;
    format.NumDigits = 2;
    // With 0 the zero before the separator is left out: "0.25" prints as ".25".
    format.LeadingZero = 0;
    // Each digit is a group size counted from the right. 3 repeats groups of three, 32 makes one
    // group of three and then groups of two (12,34,567), and 0 means no grouping.
    format.Grouping = 3;
    format.DecimalSep = ".";
    format.ThousandSep = ",";
    // Chooses how a negative number is marked, from 0 for parentheses to 4 for a minus behind the
    // number after a space.
    format.NegativeOrder = 1;
    struct {
        const char* number;
        uint32_t grouping;
        uint32_t negativeOrder;
        const char* text;
    } const cases[] = {
        {"0.25", 3, 1, ".25"},          {"1234567", 32, 1, "12,34,567.00"}, {"1234567", 0, 1, "1234567.00"},
        {"-12.5", 3, 0, "(12.50)"},     {"-12.5", 3, 2, "- 12.50"},         {"-12.5", 3, 3, "12.50-"},
        {"-12.5", 3, 4, "12.50 -"},     {"999.995", 3, 1, "1,000.00"},      {"0001234", 3, 1, "1,234.00"},
        {" 1", 3, 1, ""},               {"1a", 3, 1, ""},                   {"", 3, 1, ""},
        {"-", 3, 1, ""},                {"1.2.3", 3, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // Grouping and NegativeOrder are set anew for each row; the other fields keep the values
        // given above.
        format.Grouping = c.grouping;
        format.NegativeOrder = c.negativeOrder;
        EXPECT_EQ(fn_s_GetNumberFormat(c.number, format), c.text);
    }
}

TEST(NumberFormatTest, DurationsClampNegativeAndGroupHours) {
    fn_v_UseLocale(kLocaleEnglishUS);
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0:00"},          {59, "0:59"},         {65, "1:05"},   {3599, "59:59"},
        {3600, "1:00:00"},    {7384, "2:03:04"},    {-5, "0:00"},   {3600LL * 1234 + 61, "1,234:01:01"},
    };
    // 7384 is 2 * 3600 + 3 * 60 + 4, hence "2:03:04". Below one hour the hours are left out and
    // the minutes are not padded, as 65 gives "1:05". Hours are not split into days but grouped
    // like a count: "1,234:01:01".
    for (const auto& [seconds, text] : cases) EXPECT_EQ(fn_s_FormatDuration(seconds), text) << seconds;
}

// dateFormat gives the order of the parts, with 0 leaving it to the locale, and style gives their
// form. In the month-day-year rows style 0 is digits, 1 the full month name, 2 full weekday and
// month, 3 short weekday with digits, 4 short weekday and month, 5 the short month. The unknown
// style 9 prints like 0.
struct SDateCase {
    uint32_t lcid;
    int32_t dateFormat;
    int style;
    const char* text;
};

// Saturday 2009-03-07 09:05:07.
// clang-format off
const SDateCase kDateCases[] = {
    // month-day-year (option 1 "MM/DD/YY"; 4 in older files)
    {kLocaleEnglishUS, 1, 0, "03-07-2009"},   {kLocaleEnglishUS, 1, 1, "March-07-2009"},
    {kLocaleEnglishUS, 1, 2, "Saturday, March 07, 2009"}, {kLocaleEnglishUS, 1, 3, "Sat, 03-07-2009"},
    {kLocaleEnglishUS, 1, 4, "Sat, Mar-07-2009"}, {kLocaleEnglishUS, 1, 5, "Mar-07-2009"},
    {kLocaleEnglishUS, 1, 9, "03-07-2009"},   {kLocaleEnglishUS, 4, 0, "03-07-2009"},
    // day-month-year (option 2 "DD/MM/YY")
    {kLocaleEnglishUS, 2, 0, "07-03-2009"},   {kLocaleEnglishUS, 2, 1, "07-March-2009"},
    {kLocaleEnglishUS, 2, 2, "Saturday, 07 March, 2009"}, {kLocaleEnglishUS, 2, 4, "Sat, 07-Mar-2009"},
    // year-month-day (option 3 "YY/MM/DD")
    {kLocaleEnglishUS, 3, 0, "2009-03-07"},   {kLocaleEnglishUS, 3, 1, "2009-March-07"},
    {kLocaleEnglishUS, 3, 2, "Saturday, 2009, March 07"}, {kLocaleEnglishUS, 3, 5, "2009-Mar-07"},
    // auto: the locale's own short and long dates, its order for the rest
    {kLocaleEnglishUS, 0, 0, "3/7/2009"},     {kLocaleEnglishUS, 0, 1, "Saturday, March 7, 2009"},
    {kLocaleEnglishUS, 0, 4, "Sat, Mar-07-2009"},
    {kGerman, 0, 0, "07.03.2009"},            {kGerman, 0, 1, "Samstag, 7. März 2009"},
    {kGerman, 0, 3, "Sa, 07-03-2009"},        {kJapanese, 0, 1, "2009年3月7日"},
    {kJapanese, 0, 5, "2009-3月-07"},
    // an explicit order overrides the locale's
    {kGerman, 3, 2, "Samstag, 2009, März 07"}, {kJapanese, 1, 0, "03-07-2009"}, {kJapanese, 2, 0, "07-03-2009"},
};
// clang-format on

TEST(NumberFormatTest, DatesInEachOrderAndLocale) {
    // Month and day have one digit each, which shows where a zero is added: "03-07-2009" in a
    // fixed order, but "3/7/2009" in the US locale's own short form.
    const CKTime time(2009, 3, 7, 9, 5, 7);
    for (const SDateCase& c : kDateCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.lcid << std::dec << " option " << c.dateFormat << " style "
                                        << c.style);
        fn_v_UseLocale(c.lcid, c.dateFormat);
        EXPECT_EQ(fn_s_FormatDate(time, c.style), c.text);
    }
}

TEST(NumberFormatTest, DateTimeMonthAndNames) {
    const CKTime morning(2009, 3, 7, 9, 5, 7);
    // The same day twelve hours later. Without an AM/PM marker the hour itself has to tell the two
    // apart, so it prints as 21 in each locale.
    const CKTime evening(2009, 3, 7, 21, 5, 7);
    struct {
        uint32_t lcid;
        const char* morning;
        const char* evening;
        const char* month;
        const char* sunday;
        const char* saturday;
        const char* january;
    } const cases[] = {
        // en-US "h:mm:ss tt" and zh-TW "tt hh:mm:ss" lose their AM/PM marker.
        {kLocaleEnglishUS, "Sat, Mar-07-2009 9:05:07", "Sat, Mar-07-2009 21:05:07", "Mar 2009", "Sun", "Saturday", "Jan"},
        {kGerman, "Sa, 07-Mär-2009 09:05:07", "Sa, 07-Mär-2009 21:05:07", "Mär 2009", "So", "Samstag", "Jan"},
        {kJapanese, "土, 2009-3月-07 9:05:07", "土, 2009-3月-07 21:05:07", "2009 3月", "日", "土曜日", "1月"},
        {0x0404, "週六, 2009-3月-07 09:05:07", "週六, 2009-3月-07 21:05:07", "2009 3月", "週日", "星期六", "1月"},
    };
    // Whether the hour is padded follows the locale: 9:05:07 in English and Japanese, 09:05:07 in
    // German.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.lcid);
        fn_v_UseLocale(c.lcid);
        EXPECT_EQ(fn_s_FormatDateTime(morning), c.morning);
        EXPECT_EQ(fn_s_FormatDateTime(evening), c.evening);
        EXPECT_EQ(fn_s_FormatMonth(morning), c.month);
        // Weekdays count from 0 for Sunday, and months count from 0 for January, unlike the month
        // given to CKTime, where 3 is March.
        EXPECT_EQ(fn_s_GetWeekName(0, true), c.sunday);
        EXPECT_EQ(fn_s_GetWeekName(6, false), c.saturday);
        EXPECT_EQ(fn_s_GetMonthName(0), c.january);
    }
    // An index outside the range gives an empty text instead of reading past the table.
    EXPECT_EQ(fn_s_GetWeekName(7, true), "");
    EXPECT_EQ(fn_s_GetWeekName(-1, false), "");
    EXPECT_EQ(fn_s_GetMonthName(12), "");
}

TEST(NumberFormatTest, LocaleOptionChangesDatesButNotNumberSeparators) {
    SFormatSettings settings;
    settings.dwUserDefaultLocale = kLocaleEnglishUS;
    // The option is read as hexadecimal, so "407" is 0x407, German, while the user default stays
    // English. Dates then take German order and dots, but the count keeps its commas.
    settings.dwLocale = fn_dw_ParseLocaleOption("407");
    fn_v_SetFormatSettings(settings);
    EXPECT_EQ(fn_s_FormatInt64(1234567), "1,234,567");
    EXPECT_EQ(fn_s_FormatDate(CKTime(2009, 3, 7, 0, 0, 0), 0), "07.03.2009");
    EXPECT_EQ(fn_x_GetFormatSettings().dwLocale, 0x407u);
}

TEST(NumberFormatTest, LocaleIdsAndNames) {
    // An empty option, or one that is not hexadecimal, falls back to the user default.
    EXPECT_EQ(fn_dw_ParseLocaleOption(""), kLocaleUserDefault);
    EXPECT_EQ(fn_dw_ParseLocaleOption("zz"), kLocaleUserDefault);
    EXPECT_EQ(fn_dw_ParseLocaleOption("0c0a"), 0x0C0Au);
    // An id the table lacks: its language's row, else English.
    EXPECT_EQ(fn_x_FindLocaleInfo(0x0807).dwLcid, 0x0407u);
    // 0x0807 shares language 0x07 with the German row and gets that one; 0x0436 has a language
    // without a row and gets English.
    EXPECT_EQ(fn_x_FindLocaleInfo(0x0436).dwLcid, kLocaleEnglishUS);
    const std::pair<const char*, uint32_t> posix[] = {
        {"de_DE.UTF-8", 0x0407}, {"de_AT", 0x0407},     {"en_GB.UTF-8@euro", 0x0809}, {"pt_PT", 0x0416},
        {"C", kLocaleEnglishUS}, {"POSIX", kLocaleEnglishUS}, {"xx_YY", kLocaleEnglishUS}, {"", kLocaleEnglishUS},
    };
    // What follows "." or "@" is ignored. A country without a row falls back to its language, as
    // de_AT does to 0x0407, and an unknown language, "C" or an empty name gives US English.
    for (const auto& [name, id] : posix) EXPECT_EQ(fn_dw_LocaleIdFromPosixName(name), id) << name;
    EXPECT_EQ(fn_dw_GetLocaleIdByName("german (germany)"), 0x0407u);
    EXPECT_EQ(fn_dw_GetLocaleIdByName("ja_jp"), 0x0411u);
    // Unlike the POSIX lookup, this one reports an unknown name with 0 instead of falling back to
    // English. Both lookups above ignore case.
    EXPECT_EQ(fn_dw_GetLocaleIdByName("Klingon"), 0u);
    for (const SLocaleInfo& row : fn_x_GetLocaleTable()) {
        SCOPED_TRACE(row.pszTag);
        // An empty name would leave a hole in a formatted date without any error, so each row is
        // checked for month and day names.
        for (const char* name : row.abbrevMonths) EXPECT_NE(std::string(name), "");
        for (const char* name : row.days) EXPECT_NE(std::string(name), "");
    }
}

TEST(NumberFormatTest, BandwidthUnitComesFromTheCurrentLanguage) {
    CTempDir dir;
    fn_v_WriteWholeFile(dir.file("krvxfr.lng"),
                        "[info]\r\nlang name=Test\r\ncharset=utf-8\r\n[Field]\r\nKB=Ko\r\nBytes=octets\r\n");
    // The file has to be written before this call, which loads it as the current language for
    // everything that asks the manager.
    ASSERT_TRUE(fn_p_GetLanguageManager()->mfn_b_SetCurLang(dir.file("krvxfr.lng").c_str()));
    fn_v_UseLocale(kLocaleEnglishUS);
    EXPECT_EQ(fn_s_FormatBandwidth(2048), "2.00&nbsp;Ko");
    EXPECT_EQ(fn_s_FormatBandwidth(10), "10&nbsp;octets");
    // The language file names no MB, so the built-in unit is used.
    EXPECT_EQ(fn_s_FormatBandwidth(1048576), "1.00&nbsp;MB");
}

}  // namespace
