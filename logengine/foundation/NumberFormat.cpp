// Copyright (c) Kurmo Rivex developers.
#include "foundation/NumberFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/EventLog.h"
#include "foundation/KTime.h"
#include "foundation/LanguageManager.h"
#include "foundation/LocaleTable.h"

namespace {

// Turns numbers, byte counts, durations, dates and months into text by the user's locale and
// format settings. The settings are resolved into one process-wide SFormatState, built from
// defaults on first use and replaced as a whole by fn_v_SetFormatSettings. Numbers are first
// printed as plain digits and then reshaped as text (rounded, grouped, signed), so counts, fixed
// decimals, percentages and bandwidths share one path. Dates and times take a second path that
// interprets picture strings letter by letter, with day and month names from the state's locale.
constexpr int kStyleCount = 6;

// Pictures of the styles for the date orders month-day-year, day-month-year,
// year-month-day.
// clang-format off
constexpr const char* kDatePictures[3][kStyleCount] = {
    {"MM-dd-yyyy", "MMMM-dd-yyyy", "dddd, MMMM dd, yyyy", "ddd, MM-dd-yyyy", "ddd, MMM-dd-yyyy", "MMM-dd-yyyy"},
    {"dd-MM-yyyy", "dd-MMMM-yyyy", "dddd, dd MMMM, yyyy", "ddd, dd-MM-yyyy", "ddd, dd-MMM-yyyy", "dd-MMM-yyyy"},
    {"yyyy-MM-dd", "yyyy-MMMM-dd", "dddd, yyyy, MMMM dd", "ddd, yyyy-MM-dd", "ddd, yyyy-MMM-dd", "yyyy-MMM-dd"},
};
// clang-format on

struct SFormatState {
    SFormatSettings settings;
    SNumberFormat numberFormat;
    // Points at the entry fn_x_FindLocaleInfo returned, which therefore has to outlive the state.
    // It supplies the names and pictures for dates, not the number format.
    const SLocaleInfo* locale = nullptr;
    // First index into kDatePictures, kept within 0 to 2.
    int dateOrder = 0;
    std::string datePictures[kStyleCount];
    std::string timePicture;  // forced to 24 hours
};

// "h" becomes "H"; the AM/PM marker goes with the blank that separates it.
std::string fn_s_Force24Hours(const std::string& picture) {
    std::string out;
    size_t i = 0;
    while (i < picture.size()) {
        const char c = picture[i];
        if (c == '\'') {
            const size_t end = picture.find('\'', i + 1);
            // The stop lies past the closing quote, so quoted text is copied with its quotes and
            // an "h" or "t" inside it is left alone. An unclosed quote takes the rest of the
            // picture.
            const size_t stop = end == std::string::npos ? picture.size() : end + 1;
            out.append(picture, i, stop - i);
            i = stop;
        } else if (c == 't') {
            while (i < picture.size() && picture[i] == 't') ++i;
            // "h:mm tt" loses the blank before the marker and gives "H:mm". With the marker in
            // front, as in "tt h:mm", nothing has been written yet, so the blanks after it are
            // skipped instead.
            if (!out.empty()) {
                while (!out.empty() && out.back() == ' ') out.pop_back();
            } else {
                while (i < picture.size() && picture[i] == ' ') ++i;
            }
        } else {
            out += (c == 'h') ? 'H' : c;
            ++i;
        }
    }
    return out;
}

// Resolves the settings into the pictures and number format that later calls use directly. Two
// locales may take part: numbers follow the user's locale, while dates, times and names follow
// dwLocale when it names a particular one.
SFormatState fn_x_BuildState(const SFormatSettings& settings) {
    SFormatState state;
    state.settings = settings;
    const uint32_t userLcid =
        settings.dwUserDefaultLocale != 0 ? settings.dwUserDefaultLocale : fn_dw_GetUserDefaultLocale();

    const SLocaleInfo& user = fn_x_FindLocaleInfo(userLcid);
    SNumberFormat& nf = state.numberFormat;
    nf.NumDigits = user.uDigits;
    nf.LeadingZero = user.uLeadingZero;
    nf.Grouping = static_cast<uint32_t>(std::strtoul(user.pszGrouping, nullptr, 10));  // "3;0" gives 3
    nf.DecimalSep = user.pszDecimal;
    nf.ThousandSep = user.pszThousand;
    nf.NegativeOrder = user.uNegNumber;

    const uint32_t lcid = settings.dwLocale;
    // Zero and the two default markers all mean that no particular locale was chosen, so the dates
    // then share the user's locale with the numbers.
    const bool isDefault = lcid == 0 || lcid == kLocaleUserDefault || lcid == kLocaleSystemDefault;
    state.locale = &fn_x_FindLocaleInfo(isDefault ? userLcid : lcid);

    // The options dialog's items: 1 "MM/DD/YY", 2 "DD/MM/YY", 3 "YY/MM/DD".
    switch (settings.iDateFormat) {
        case 1: state.dateOrder = 0; break;
        case 2: state.dateOrder = 1; break;
        case 3: state.dateOrder = 2; break;
        case 4: state.dateOrder = 0; break;
        default: state.dateOrder = state.locale->uDateOrder <= 1 ? static_cast<int>(state.locale->uDateOrder) : 2;
    }
    for (int style = 0; style < kStyleCount; ++style) state.datePictures[style] = kDatePictures[state.dateOrder][style];
    // Only without a fixed date order do the locale's own short and long pictures replace styles 0
    // and 1; styles 2 to 5 still come from the table row of the order found above.
    if (settings.iDateFormat == 0) {
        state.datePictures[0] = state.locale->pszShortDate;
        state.datePictures[1] = state.locale->pszLongDate;
    }
    state.timePicture = fn_s_Force24Hours(state.locale->pszTime);
    return state;
}

// The function-local static delays building until the first call. fn_x_BuildState must not call
// this function, or the initialisation would re-enter itself.
SFormatState& fn_x_State() {
    static SFormatState state = fn_x_BuildState(SFormatSettings());
    return state;
}

bool fn_b_IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits of number grouped from the right.
std::string fn_s_Group(const std::string& digits, const SNumberFormat& format) {
    uint32_t first = format.Grouping;
    uint32_t rest = format.Grouping;
    // 32 stands for a last group of three and groups of two before it: "1234567" becomes
    // "12,34,567" with a comma as separator.
    if (format.Grouping == 32) {
        first = 3;
        rest = 2;
    }
    if (first == 0 || first > 9) return digits;
    std::string out;
    out.reserve(digits.size() * 2);
    size_t remaining = digits.size();
    size_t group = first;
    // Groups are cut from the right and put in front. "1234567" in threes gives "567", then
    // "234,567", then "1,234,567". The strict comparison keeps a separator from leading a number
    // that divides evenly, so "123" stays "123".
    while (remaining > group) {
        out.insert(0, digits, remaining - group, group);
        out.insert(0, format.ThousandSep);
        remaining -= group;
        group = rest;
    }
    out.insert(0, digits, 0, remaining);
    return out;
}

// Works on the digits as text, so a 64-bit count loses no precision. Takes an optional "-",
// digits, and an optional "." with digits; numDigits is the number of decimals written, by
// rounding or by padding with zeros.
std::string fn_s_FormatNumberText(const std::string& number, const SNumberFormat& format, uint32_t numDigits) {
    size_t i = 0;
    bool negative = false;
    if (i < number.size() && number[i] == '-') {
        negative = true;
        ++i;
    }
    std::string whole;
    std::string fraction;
    while (i < number.size() && fn_b_IsDigit(number[i])) whole += number[i++];
    if (i < number.size() && number[i] == '.') {
        ++i;
        while (i < number.size() && fn_b_IsDigit(number[i])) fraction += number[i++];
    }
    // Anything left over, such as a blank, a "+" or an exponent, makes the whole input invalid and
    // gives an empty string, as does input without a digit.
    if (i != number.size() || (whole.empty() && fraction.empty())) return std::string();

    if (fraction.size() > numDigits) {
        // Only the first dropped digit decides, so a half rounds away from zero: "2.345" to two
        // decimals gives 2.35, and "-2.345" gives -2.35.
        const bool roundUp = fraction[numDigits] >= '5';
        fraction.resize(numDigits);
        if (roundUp) {
            // Joining both parts lets the carry cross the decimal point. "9.996" to two decimals
            // is cut to "999", turns into "000" and then "1000", and splits again into "10" and
            // "00".
            std::string all = whole + fraction;
            size_t k = all.size();
            while (k > 0 && all[k - 1] == '9') all[--k] = '0';
            if (k == 0) {
                all.insert(0, "1");
            } else {
                ++all[k - 1];
            }
            // Split by counting from the right, because the carry may have made the whole part one
            // digit longer.
            whole = all.substr(0, all.size() - numDigits);
            fraction = all.substr(all.size() - numDigits);
        }
    } else {
        fraction.append(numDigits - fraction.size(), '0');
    }
    const size_t firstNonZero = whole.find_first_not_of('0');
    whole.erase(0, firstNonZero == std::string::npos ? whole.size() : firstNonZero);
    // Must come after rounding: "-0.001" to two decimals has become zero by now and loses its
    // sign.
    if (whole.empty() && fraction.find_first_not_of('0') == std::string::npos) negative = false;

    std::string body = whole.empty() ? (format.LeadingZero ? "0" : "") : fn_s_Group(whole, format);
    if (numDigits > 0) body += format.DecimalSep + fraction;
    if (!negative) return body;
    switch (format.NegativeOrder) {
        case 0: return "(" + body + ")";
        case 2: return "- " + body;
        case 3: return body + "-";
        case 4: return body + " -";
        default: return "-" + body;
    }
}

std::string fn_s_FieldText(const char* english) { return fn_p_GetLanguageManager()->mfn_s_GetString("Field", english); }

// Each run of one letter is a field whose length picks its form; other characters are copied.
// timePicture decides which letters count, so a date picture ignores time letters and the reverse.
// Names come from the current state's locale, whatever picture is passed.
std::string fn_s_FormatPicture(const SYSTEMTIME& st, const std::string& picture, bool timePicture) {
    const SLocaleInfo& locale = *fn_x_State().locale;
    std::string out;
    char number[16];
    auto put = [&](const char* fmt, unsigned value) {
        std::snprintf(number, sizeof(number), fmt, value);
        out += number;
    };
    // A month outside 1 to 12 has no name to index, so a name field writes nothing for it, while a
    // numeric field still prints the value.
    const bool monthValid = st.wMonth >= 1 && st.wMonth <= 12;
    const unsigned dayOfWeek = st.wDayOfWeek % 7;
    size_t i = 0;
    while (i < picture.size()) {
        const char c = picture[i];
        if (c == '\'') {
            // Quoted text is copied; two quotes stand for one.
            ++i;
            while (i < picture.size()) {
                if (picture[i] == '\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                        out += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += picture[i++];
            }
            continue;
        }
        // Measures the run first, so that "MMMM" is read as one field with the full name and not
        // as four numbers.
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) ++run;
        i += run;
        if (!timePicture && c == 'd') {
            if (run <= 2) {
                put(run == 1 ? "%u" : "%02u", st.wDay);
            } else {
                out += run == 3 ? locale.abbrevDays[dayOfWeek] : locale.days[dayOfWeek];
            }
        } else if (!timePicture && c == 'M') {
            if (run <= 2) {
                put(run == 1 ? "%u" : "%02u", st.wMonth);
            } else if (monthValid) {
                out += run == 3 ? locale.abbrevMonths[st.wMonth - 1] : locale.months[st.wMonth - 1];
            }
        } else if (!timePicture && c == 'y') {
            if (run <= 2) {
                put(run == 1 ? "%u" : "%02u", st.wYear % 100u);
            } else {
                put("%u", st.wYear);
            }
        } else if (!timePicture && c == 'g') {
            // Era names are not used by any picture of the table.
        } else if (timePicture && (c == 'h' || c == 'H')) {
            // On the 12-hour clock, hours 0 and 12 both show as 12, and 13 shows as 1.
            const unsigned hour = c == 'H' ? st.wHour : (st.wHour % 12 == 0 ? 12u : st.wHour % 12u);
            put(run == 1 ? "%u" : "%02u", hour);
        } else if (timePicture && (c == 'm' || c == 's')) {
            put(run == 1 ? "%u" : "%02u", c == 'm' ? st.wMinute : st.wSecond);
        } else if (timePicture && c == 't') {
            out += st.wHour < 12 ? (run == 1 ? "A" : "AM") : (run == 1 ? "P" : "PM");
        } else {
            out.append(run, c);
        }
    }
    return out;
}

}  // namespace

// Assigns into the existing state, so a reference obtained earlier from fn_x_GetNumberFormat sees
// the new values. No lock is taken; callers must not format on another thread meanwhile.
void fn_v_SetFormatSettings(const SFormatSettings& settings) { fn_x_State() = fn_x_BuildState(settings); }

SFormatSettings fn_x_GetFormatSettings() { return fn_x_State().settings; }

// The text is read as hexadecimal, with or without "0x": "409" gives 1033. Text that does not
// start with a hexadecimal number selects the user's default locale.
uint32_t fn_dw_ParseLocaleOption(const std::string& text) {
    unsigned value = 0;
    if (std::sscanf(text.c_str(), "%x", &value) != 1) return kLocaleUserDefault;
    return value;
}

const SNumberFormat& fn_x_GetNumberFormat() { return fn_x_State().numberFormat; }

std::string fn_s_GetNumberFormat(const std::string& number, const SNumberFormat& format) {
    return fn_s_FormatNumberText(number, format, format.NumDigits);
}

std::string fn_s_FormatInt64(uint64_t n) {
    char text[32];
    std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(n));
    return fn_s_FormatNumberText(text, fn_x_GetNumberFormat(), 0);
}

std::string fn_s_FormatFixed(double x, int decimals) {
    // Infinity and NaN have no digits to group, so they give an empty string.
    if (!std::isfinite(x)) return std::string();
    // The width rule of the printed number only added leading blanks, which
    // the number formatting refuses; it is left out.
    const int printed = decimals < 0 ? 6 : (decimals > 99 ? 99 : decimals);
    // Large enough for the longest result: the greatest double has 309 whole digits, and with a
    // sign, a point and 99 decimals that makes 410 characters.
    char text[512];
    std::snprintf(text, sizeof(text), "%.*f", printed, x);
    const SNumberFormat& format = fn_x_GetNumberFormat();
    // A negative count asks for the locale's number of decimals; the six printed above are then
    // rounded or padded to it.
    return fn_s_FormatNumberText(text, format, decimals < 0 ? format.NumDigits : static_cast<uint32_t>(printed));
}

std::string fn_s_FormatDouble(double x, int decimals) {
    std::string text = fn_s_FormatFixed(x, decimals);
    // A locale without leading zeros yields ".50" for a half; this makes it "0.50".
    if (!text.empty() && (text[0] == '.' || text[0] == ',')) text.insert(0, "0");
    return text;
}

std::string fn_s_GetNumberStr(uint64_t n) { return fn_s_FormatInt64(n); }

std::string fn_s_FormatPercent(double fraction) {
    // Written as a negated comparison so that NaN, which fails every ordering test, also shows as
    // zero, along with negative and tiny fractions.
    if (!(fraction >= 0.00001)) return fn_s_FormatDouble(0.0, 2) + "%";
    return fn_s_FormatDouble(fraction * 100.0, 2) + "%";
}

// The unit is the largest one that the count reaches, in steps of 1024: 1536 bytes give 1.50 KB.
// The "&nbsp;" makes the result text for HTML, where it keeps number and unit on one line.
std::string fn_s_FormatBandwidth(uint64_t bytes) {
    constexpr uint64_t kKB = 1024;
    constexpr uint64_t kMB = kKB * 1024;
    constexpr uint64_t kGB = kMB * 1024;
    constexpr uint64_t kTB = kGB * 1024;
    const double value = static_cast<double>(bytes);
    if (bytes < kKB) return fn_s_FormatInt64(bytes) + "&nbsp;" + fn_s_FieldText("Bytes");
    if (bytes < kMB) return fn_s_FormatFixed(value / kKB, 2) + "&nbsp;" + fn_s_FieldText("KB");
    if (bytes < kGB) return fn_s_FormatFixed(value / kMB, 2) + "&nbsp;" + fn_s_FieldText("MB");
    if (bytes < kTB) return fn_s_FormatFixed(value / kGB, 2) + "&nbsp;" + fn_s_FieldText("GB");
    return fn_s_FormatFixed(value / kTB, 2) + "&nbsp;" + fn_s_FieldText("TB");
}

// Below an hour the minutes lead: 125 gives "2:05". From an hour on, 3725 gives "1:02:05", and the
// hours are grouped like other numbers. Negative durations count as zero.
std::string fn_s_FormatDuration(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const long long minutes = (seconds / 60) % 60;
    const long long secs = seconds % 60;
    if (seconds < 3600) return fn_s_Format("%lld:%02lld", static_cast<long long>(seconds / 60), secs);
    return fn_s_GetNumberStr(static_cast<uint64_t>(seconds / 3600)) + fn_s_Format(":%02lld:%02lld", minutes, secs);
}

std::string fn_s_GetDateFormat(const SYSTEMTIME& st, const std::string& picture) {
    return fn_s_FormatPicture(st, picture, false);
}

std::string fn_s_GetTimeFormat(const SYSTEMTIME& st, const std::string& picture) {
    return fn_s_FormatPicture(st, picture, true);
}

std::string fn_s_FormatDate(const CKTime& time, int style) {
    SYSTEMTIME st;
    fn_v_Time2SystemTime(time, st);
    // An unknown style falls back to the short date, which also keeps the index within
    // datePictures.
    if (style < 0 || style >= kStyleCount) style = 0;
    return fn_s_GetDateFormat(st, fn_x_State().datePictures[style]);
}

std::string fn_s_FormatDateTime(const CKTime& time) {
    SYSTEMTIME st;
    fn_v_Time2SystemTime(time, st);
    const SFormatState& state = fn_x_State();
    return fn_s_GetDateFormat(st, kDatePictures[state.dateOrder][4]) + " " + fn_s_GetTimeFormat(st, state.timePicture);
}

std::string fn_s_FormatMonth(const CKTime& time) {
    SYSTEMTIME st;
    fn_v_Time2SystemTime(time, st);
    return fn_s_GetDateFormat(st, fn_x_State().dateOrder == 2 ? "yyyy MMM" : "MMM yyyy");
}

int fn_i_GetDateOrder() { return fn_x_State().dateOrder; }

// Days count from 0 for Sunday, as in SYSTEMTIME's wDayOfWeek, which indexes the same name arrays
// in fn_s_FormatPicture.
std::string fn_s_GetWeekName(int day, bool abbreviated) {
    if (day < 0 || day > 6) {
        KLOG_ERROR(fn_s_Format("no name for day %d", day));
        return std::string();
    }
    const SLocaleInfo& locale = *fn_x_State().locale;
    return abbreviated ? locale.abbrevDays[day] : locale.days[day];
}

// Months count from 0 here, unlike SYSTEMTIME's wMonth, which starts at 1. The name returned is
// the abbreviated one.
std::string fn_s_GetMonthName(int month) {
    if (month < 0 || month > 11) {
        KLOG_ERROR(fn_s_Format("no name for month %d", month));
        return std::string();
    }
    return fn_x_State().locale->abbrevMonths[month];
}
