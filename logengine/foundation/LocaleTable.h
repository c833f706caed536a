// Copyright (c) Kurmo Rivex developers.
//
// The built-in table of Windows locale ids (LCIDs) that the report
// formatting knows: per locale its language name, number separators, date
// order, date and time pictures and day and month names (UTF-8). Formatting
// reads this table only, never the locales installed on the machine; an id
// the table lacks falls back to its primary language, then to English
// (United States). Also the user default locale, named by the environment.
//
// Thread-safety: the table is constant; the user default locale is read
// from the environment once, on first use (thread-safe static).
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Locale ids with a meaning of their own.
inline constexpr uint32_t kLocaleUserDefault = 0x400;
inline constexpr uint32_t kLocaleSystemDefault = 0x800;
inline constexpr uint32_t kLocaleEnglishUS = 0x409;

struct SLocaleInfo {
    uint32_t dwLcid;
    const char* pszTag;       // "en-US"
    const char* pszName;      // "English (United States)"
    uint32_t uDigits;         // decimals of a number
    uint32_t uLeadingZero;    // 1: "0.5", 0: ".5"
    const char* pszGrouping;  // "3;0"
    const char* pszDecimal;
    const char* pszThousand;
    uint32_t uNegNumber;      // 0 "(1.1)", 1 "-1.1", 2 "- 1.1", 3 "1.1-", 4 "1.1 -"
    uint32_t uDateOrder;      // 0 month-day-year, 1 day-month-year, 2 year-month-day
    const char* pszShortDate;
    const char* pszLongDate;
    const char* pszTime;
    const char* months[12];   // January first
    const char* abbrevMonths[12];
    const char* days[7];      // Sunday first
    const char* abbrevDays[7];
};

// Every row of the table, ordered by id.
std::span<const SLocaleInfo> fn_x_GetLocaleTable();

// The row for lcid: the exact id, else the first row of the same primary
// language (low 10 bits), else English (United States). kLocaleUserDefault,
// kLocaleSystemDefault and 0 stand for fn_dw_GetUserDefaultLocale(). Never
// null.
const SLocaleInfo& fn_x_FindLocaleInfo(uint32_t lcid);

// The id whose tag ("de-DE", also "de_DE") or language name equals text
// without regard to ASCII case; 0 when none does.
uint32_t fn_dw_GetLocaleIdByName(const std::string& text);

// The locale the environment names (LC_ALL, then LC_NUMERIC, then LANG,
// such as "de_DE.UTF-8"), matched by language and territory, else by
// language; English (United States) for "C", "POSIX", nothing or an unknown
// language. Read once.
uint32_t fn_dw_GetUserDefaultLocale();
// The same rule over one locale name (no caching).
uint32_t fn_dw_LocaleIdFromPosixName(const std::string& posixName);
