// Copyright (c) Kurmo Rivex developers.
//
// The detection side of CLogLineParser: the copying tokenizer used on the
// first data line of a file and the date-order rules.
#include <algorithm>
#include <cstring>

#include "analysis/LogLineParser.h"
#include "foundation/EventLog.h"

namespace {

// The detection tokens pass through a scratch of this size (text + NUL).
constexpr size_t kScratchBytes = 16384;

inline bool fn_b_IsLineEnd(char c) { return c == '\n' || c == '\r'; }
inline bool fn_b_IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool fn_b_IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Copies the bytes from "from" up to, not including, "to", cut at 16383 bytes and at the first NUL
// within them. An empty range still adds an empty token, which keeps the later tokens at their
// column index.
void fn_v_AppendToken(kvector<std::string>& tokens, const char* from, const char* to) {
    size_t length = std::min(static_cast<size_t>(to - from), kScratchBytes - 1);
    if (const void* nul = std::memchr(from, '\0', length)) length = static_cast<const char*>(nul) - from;
    tokens.emplace_back(from, length);
}

// sscanf("%d")'s value of a part made of letters and digits: its leading
// digits, 0 when it starts with a letter or is empty.
int32_t fn_i_PartNumber(const std::string& part) {
    int32_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') break;
        // Digits past the ninth significant one are dropped: the largest result is 99999999 * 10 +
        // 9 = 999999999, so int32_t cannot overflow.
        if (value < 100000000) value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

ELogDateFormat fn_e_GetUserLocaleDateOrder() {
    switch (fn_i_GetLocaleDateOrder()) {
    case 1:
        return emLDFDayMonthYear;
    case 2:
        return emLDFYearMonthDay;
    default:
        return emLDFMonthDayYear;
    }
}

// Splits at single blanks outside quotes and brackets, so two blanks in a row give an empty token
// between them. Quotes are stripped while brackets stay in the token: a "b c" [d e] gives a, b c
// and [d e].
bool CLogLineParser::mfn_b_ParseOneLine(const char* line, kvector<std::string>& tokens, int length) {
    tokens.clear();
    tokens.reserve(5);
    if (line == nullptr || length <= 0) {
        KLOG_ERROR(fn_s_Format("invalid line length %d", length));
        return false;
    }
    const char* const end = line + length;
    const char* q = line;
    while (q < end && fn_b_IsBlank(*q)) ++q;
    if (q == end || fn_b_IsLineEnd(*q)) {
        KLOG_ERROR("empty line");
        return false;
    }

    // "\r" ends the line like "\n": a line with CR LF must not gain an empty
    // last token.
    const char* p = q;
    bool inQuote = false;
    bool inBracket = false;
    while (q < end) {
        const char c = *q;
        // Tested before the quote and bracket states, so an unclosed quote or bracket ends with
        // the line and its text still becomes a token.
        if (fn_b_IsLineEnd(c)) {
            fn_v_AppendToken(tokens, p, q);
            return true;
        }
        if (c == '"') {
            if (!inQuote) {
                inQuote = true;
                p = ++q;
                continue;
            }
            fn_v_AppendToken(tokens, p, q);
            inQuote = false;
            // Stepping over the separator here keeps the blank branch below from adding an empty
            // token after each quoted one.
            ++q;  // the byte after the quote: a separator or the line end
            if (q >= end || fn_b_IsLineEnd(*q)) return true;
            p = ++q;
            continue;
        }
        if (inQuote) {
            ++q;
            continue;
        }
        if (c == '[') {
            inBracket = true;
        } else if (inBracket) {
            if (c == ']') inBracket = false;
        } else if (fn_b_IsBlank(c)) {
            fn_v_AppendToken(tokens, p, q);
            p = q + 1;
        }
        ++q;
    }
    // Reached when length ends before any line end; after a trailing separator p equals end and no
    // empty token is added.
    if (p < end) fn_v_AppendToken(tokens, p, end);
    return true;
}

// False only when the line cannot be split. A line without a date column returns true with order
// still emLDFNone, and an unreadable date falls back to the locale's order.
bool CLogLineParser::mfn_b_CheckDateFormatOfLine(const char* line, int length, ELogDateFormat& order) {
    order = emLDFNone;
    kvector<std::string> tokens;
    if (!mfn_b_ParseOneLine(line, tokens, length)) {
        KLOG_ERROR("failed in parsing the first data line");
        return false;
    }
    // Tokens and field order are matched by index, so the shorter of the two bounds the loop.
    const size_t count = std::min(tokens.size(), m_aiFieldOrder.size());
    for (size_t i = 0; i < count; ++i) {
        if (m_aiFieldOrder[i] != emLFFTDate && m_aiFieldOrder[i] != emLFFTCLFTime) continue;
        if (!mfn_b_CheckLogFileDateFormatFromDateStr(tokens[i], order)) {
            KLOG_ERROR(fn_s_Format("date order of \"%s\" unknown, using the user's", tokens[i].c_str()));
            order = m_eLocaleDateOrder;
        }
        // The first date column decides, even when its text could not be read.
        break;
    }
    return true;
}

bool CLogLineParser::mfn_b_CheckLogFileDateFormatFromDateStr(const std::string& date, ELogDateFormat& order) {
    order = emLDFNone;
    kvector<std::string> parts;
    if (!mfn_b_ParseDateStr(date, parts)) return false;
    // Catches missing parts and also doubled separators, as in 10//2000, whose middle part is
    // empty.
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& part) { return part.empty(); })) {
        KLOG_ERROR(fn_s_Format("fewer than three date parts in \"%s\"", date.c_str()));
        return false;
    }

    // Part lengths decide first: four characters are taken as a year, three as a month name. With
    // a leading year, 2024-25-03 gives year-day-month because 25 exceeds 12, while 2024-03-04
    // gives year-month-day.
    if (parts[0].size() == 4) {
        if (parts[1].size() == 3)
            order = emLDFYearMonthDay;
        else if (parts[2].size() == 3)
            order = emLDFYearDayMonth;
        else
            order = fn_i_PartNumber(parts[1]) <= 12 ? emLDFYearMonthDay : emLDFYearDayMonth;
    } else if (parts[0].size() == 3) {
        order = emLDFMonthDayYear;
    } else if (parts[1].size() == 3) {
        order = emLDFDayMonthYear;
    } else {
        // With no year in front and no month name, 25/03/24 is day first and 03/25/24 month first.
        // 03/04/24 fits both, so the locale decides, and a year-first locale counts as month
        // first.
        const int32_t first = fn_i_PartNumber(parts[0]);
        const int32_t second = fn_i_PartNumber(parts[1]);
        if (first >= 13 && first <= 31)
            order = emLDFDayMonthYear;
        else if (second > 12)
            order = emLDFMonthDayYear;
        else
            order = m_eLocaleDateOrder == emLDFDayMonthYear ? emLDFDayMonthYear : emLDFMonthDayYear;
    }
    return true;
}

bool CLogLineParser::mfn_b_ParseDateStr(const std::string& date, kvector<std::string>& parts) {
    if (date.empty()) {
        KLOG_ERROR("empty date text");
        return false;
    }
    // There are always three parts on success, those not found staying empty, so callers may index
    // 0 to 2 but must check for empty text.
    parts.assign(3, std::string());
    size_t part = 0;
    // The tokenizer leaves the bracket on, so it is skipped here. [10/Oct/2000:13:55:36 gives 10,
    // Oct and 2000; the colon closes the third part and the time is never read.
    for (size_t i = date[0] == '[' ? 1 : 0; i < date.size(); ++i) {
        if (fn_b_IsAsciiAlnum(date[i]))
            parts[part] += date[i];
        else if (++part == parts.size())
            break;
    }
    return true;
}
