// Copyright (c) Kurmo Rivex developers.
//
// Formatting of report cells: counts, byte sizes, percentages, durations,
// dates, day and month names. Results are UTF-8 (the "ANSI" code page is
// UTF-8 here, so ANSI and UTF-8 results are the same bytes). Everything is
// formatted from the built-in locale table (LocaleTable.h), never through
// the locales installed on the machine.
//
// Two process-wide values drive it, both built once by
// fn_v_SetFormatSettings (or from the defaults on first use), never per cell:
// - the number format, from the user default locale (so the "locale" option
//   changes dates and names, not the separators of numbers);
// - the formatting locale and the date order, from the global options
//   "locale" and report "dateformat", with the date pictures they select.
//
// Thread-safety: fn_v_SetFormatSettings is called at start, before any
// formatting runs on another thread; afterwards every function only reads
// and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KTypes.h"

class CKTime;

// The global options this file reads, as a value set at start. The
// defaults are those of the options: "locale" empty (the user default
// locale), "dateformat" 0 (auto).
struct SFormatSettings {
    // Option "locale" (see fn_dw_ParseLocaleOption); kLocaleUserDefault
    // (0x400) for the user default locale.
    uint32_t dwLocale = 0x400;
    // Report option "dateformat", the index of the options dialog's list:
    // 0 auto (the locale's order and dates), 1 month-day-year, 2 day-month-
    // year, 3 year-month-day; 4 (older files) month-day-year.
    int32_t iDateFormat = 0;
    // The user default locale; 0 takes the one the environment names
    // (fn_dw_GetUserDefaultLocale). Tests and the shell may fix it.
    uint32_t dwUserDefaultLocale = 0;
};

// Replaces the settings and rebuilds the number format and date pictures.
// REQUIRES: no other thread is formatting.
void fn_v_SetFormatSettings(const SFormatSettings& settings);
SFormatSettings fn_x_GetFormatSettings();

// The "locale" option text read with "%x": "" or a text without hex digits
// gives kLocaleUserDefault.
uint32_t fn_dw_ParseLocaleOption(const std::string& text);

// The fields of a number format, as the platform's GetNumberFormat takes
// them. Grouping: digits per group, 0 none, 32 for 3 then groups of 2.
struct SNumberFormat {
    uint32_t NumDigits = 0;
    uint32_t LeadingZero = 0;
    uint32_t Grouping = 0;
    std::string DecimalSep;
    std::string ThousandSep;
    uint32_t NegativeOrder = 0;  // 0 "(1.1)", 1 "-1.1", 2 "- 1.1", 3 "1.1-", 4 "1.1 -"
};

// The number format built from the user default locale (see above).
const SNumberFormat& fn_x_GetNumberFormat();

// ---- Numbers

// number ("-"? digits ("." digits)?) formatted with format: rounded half
// away from zero, or padded with zeros, to NumDigits decimals; grouped;
// "" for any other text (blanks included).
std::string fn_s_GetNumberFormat(const std::string& number, const SNumberFormat& format);
// n grouped, no decimals ("1,234,567" in English).
std::string fn_s_FormatInt64(uint64_t n);
// x with decimals decimals (a negative count keeps the locale's number of
// decimals); 0 decimals give the rounded integer. "" for NaN and infinities.
std::string fn_s_FormatFixed(double x, int decimals);
// fn_s_FormatFixed with "0" put before a result that begins with "." or ",".
std::string fn_s_FormatDouble(double x, int decimals);
// fn_s_FormatInt64.
std::string fn_s_GetNumberStr(uint64_t n);
// fraction * 100 with 2 decimals and "%"; below 0.00001 the text of 0.
std::string fn_s_FormatPercent(double fraction);
// number, "&nbsp;", unit: below 1024 the grouped count and "Bytes", then
// 2 decimals of "KB", "MB", "GB", "TB". The unit is translated through
// section "Field" of the current language.
std::string fn_s_FormatBandwidth(uint64_t bytes);
// "m:ss" below one hour, "h:mm:ss" from then on (hours grouped); a negative
// duration counts as 0.
std::string fn_s_FormatDuration(int64_t seconds);

// ---- Dates

// st formatted with a date picture (d dd ddd dddd, M MM MMM MMMM, y yy yyyy,
// 'quoted text', anything else copied) in the formatting locale.
std::string fn_s_GetDateFormat(const SYSTEMTIME& st, const std::string& picture);
// st formatted with a time picture (h hh H HH m mm s ss t tt).
std::string fn_s_GetTimeFormat(const SYSTEMTIME& st, const std::string& picture);

// The date in picture style 0-5 (any other style is 0): with "dateformat"
// auto, style 0 and 1 are the locale's short and long date; otherwise
// "MM-dd-yyyy", "MMMM-dd-yyyy", "dddd, MMMM dd, yyyy", "ddd, MM-dd-yyyy",
// "ddd, MMM-dd-yyyy", "MMM-dd-yyyy" in the date order.
std::string fn_s_FormatDate(const CKTime& time, int style);
// Style 4, a blank and the locale's time picture forced to 24 hours.
std::string fn_s_FormatDateTime(const CKTime& time);
// "MMM yyyy", or "yyyy MMM" in year-month-day order.
std::string fn_s_FormatMonth(const CKTime& time);
// The date order in use: 0 month-day-year, 1 day-month-year, 2 year-month-day.
int fn_i_GetDateOrder();

// Day 0 Sunday .. 6 Saturday, full or abbreviated; month 0 January .. 11,
// abbreviated. Out of range: an "ERROR!" line and "".
std::string fn_s_GetWeekName(int day, bool abbreviated);
std::string fn_s_GetMonthName(int month);
