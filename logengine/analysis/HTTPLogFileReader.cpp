// Copyright (c) Kurmo Rivex developers.
#include "analysis/HTTPLogFileReader.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "analysis/LogLineScan.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"

namespace {

// clang-format off
// Client, user, date, time, service (ignored), server name, server IP, time
// taken, bytes received, bytes sent, status, Windows status, method, stem,
// query.
const int32_t kIISOrder[] = {0, 2, 14, 13, -1, 4, 7, 26, 17, 16, 22, 24, 9, 21, 19};
// The first seven entries of kCombinedOrder; a common line ends with the bytes sent.
const int32_t kCommonOrder[] = {0, 1, 2, 12, 18, 22, 16};
// Host, log name, user, bracketed date-time, request line, status, bytes
// sent, referrer, agent.
const int32_t kCombinedOrder[] = {0, 1, 2, 12, 18, 22, 16, 27, 28};
// kCombinedOrder with the server name put in front, which moves the bracketed date from index 3 to
// index 4.
const int32_t kVirtualHostOrder[] = {6, 0, 1, 2, 12, 18, 22, 16, 27, 28};
// kCombinedOrder with the server name at index 7, between the bytes sent and the referrer.
const int32_t kHostAfterBytesOrder[] = {0, 1, 2, 12, 18, 22, 16, 6, 27, 28};

struct SW3CField {
    const char* name;
    int32_t type;
};
// Searched from the top by fn_i_GetW3CFieldType, so the order of the rows carries no meaning as
// long as the names stay distinct.
const SW3CField kW3CFields[] = {
    {"c-ip",           0},  {"cs-username",     2},
    {"cs-method",      9},  {"s-ip",            7},
    {"cs-uri-stem",    21}, {"s-port",          8},
    {"cs-uri-query",   19}, {"s-sitename",      3},
    {"sc-status",      22}, {"s-computername",  4},
    {"sc-bytes",       16}, {"cs-version",      11},
    {"cs-bytes",       17}, {"sc-win32-status", 24},
    {"time-taken",     26}, {"cs-host",         6},
    {"cs(cookie)",     29}, {"date",            14},
    {"cs(referer)",    27}, {"time",            13},
    {"cs(user-agent)", 28}, {"sc-substatus",    23},
};

// The custom format directive "%c": its type; -1 for any other character.
int32_t fn_i_CustomDirectiveType(char c) {
    // Several directives share a type: %b, %B, %O and %w all give 16. %D (31) and %T (32) stay
    // apart here; fn_v_BuildCustomFieldOrder settles which of them counts.
    switch (c) {
    case 'a': case 'h':                     return 0;
    case 'l':                               return 1;
    case 'u':                               return 2;
    case 'V': case 'v':                     return 6;
    case 'A':                               return 7;
    case 'p':                               return 8;
    case 'm':                               return 9;
    case 'H':                               return 10;
    case 't':                               return 12;
    case 'B': case 'O': case 'b': case 'w': return 16;
    case 'I':                               return 17;
    case 'r':                               return 18;
    case 'q':                               return 19;
    case 'U':                               return 20;
    case 'f':                               return 21;
    case 's':                               return 22;
    case 'P':                               return 30;
    case 'D':                               return 31;
    case 'T':                               return 32;
    case 'C':                               return 29;
    default:                                return -1;
    }
}
// clang-format on

template <size_t N>
void fn_v_Assign(kvector<int32_t>& order, const int32_t (&fields)[N]) {
    order.assign(fields, fields + N);
}

// The first occurrence of lowerNeedle in [p, limit), comparing ASCII
// letters without case; null when there is none.
const char* fn_pch_FindNoCase(const char* p, const char* limit, const char* lowerNeedle) {
    // Letters of the text are folded but those of the needle are not, so a capital in lowerNeedle
    // would never match.
    const size_t n = std::strlen(lowerNeedle);
    // Must come before limit - n is formed: in a range shorter than the needle, that pointer would
    // lie in front of p.
    if (limit - p < static_cast<std::ptrdiff_t>(n)) return nullptr;
    for (const char* last = limit - n; p <= last; ++p) {
        size_t i = 0;
        while (i < n && (p[i] >= 'A' && p[i] <= 'Z' ? p[i] + ('a' - 'A') : p[i]) == lowerNeedle[i]) ++i;
        if (i == n) return p;
    }
    return nullptr;
}

}  // namespace

bool fn_b_GetFixedFieldOrder(int32_t format, kvector<int32_t>& order) {
    switch (format) {
    case emLFFW3CExtended:
    case emLFFIISLog:
        fn_v_Assign(order, kIISOrder);
        return true;
    case emLFFNCSACommon:
        fn_v_Assign(order, kCommonOrder);
        return true;
    case emLFFNCSACombined:
        fn_v_Assign(order, kCombinedOrder);
        return true;
    default:
        order.clear();
        return false;
    }
}

bool fn_b_BuildApacheFieldOrder(const kvector<std::string>& tokens, kvector<int32_t>& order) {
    order.clear();
    const size_t n = tokens.size();
    // Indexes count from 0, so bracketed(3) looks at the fourth token. The bounds test makes a
    // missing token answer false.
    auto bracketed = [&](size_t i) { return i < n && !tokens[i].empty() && tokens[i][0] == '['; };
    // Success with an empty order, so a caller cannot take true to mean that fields were found.
    if (n < 7) return true;
    // Seven tokens have the length of a common line, yet get the combined order: its first seven
    // entries are the same, and the last two have no token in such a line.
    if (n == 7) {
        fn_v_Assign(order, kCombinedOrder);
    } else if (n == 8) {
        // Index 3 alone decides here; the date is not looked for at index 4, unlike for the longer
        // lines below.
        if (bracketed(3))
            fn_v_Assign(order, kCombinedOrder);
        else
            fn_v_Assign(order, kVirtualHostOrder);
    } else if (n == 11 && tokens[7].find('.') != std::string::npos && tokens[7].find('/') == std::string::npos) {
        // Has to be tested before bracketed(3), since this layout has its date at index 3 as well.
        // A dot without a slash marks token 7 as a host name; a referrer URL holds slashes and a
        // "-" has no dot, so both go on to the tests below.
        fn_v_Assign(order, kHostAfterBytesOrder);
    } else if (bracketed(3)) {
        fn_v_Assign(order, kCombinedOrder);
    } else if (bracketed(4)) {
        fn_v_Assign(order, kVirtualHostOrder);
    } else {
        return false;
    }
    return true;
}

int32_t fn_i_GetW3CFieldType(std::string_view name) {
    for (const SW3CField& field : kW3CFields) {
        // The lengths are compared first because strncasecmp over name.size() characters alone
        // would let "c" match "c-ip"; name also need not end with a NUL.
        if (std::strlen(field.name) == name.size() && strncasecmp(field.name, name.data(), name.size()) == 0)
            return field.type;
    }
    return -1;
}

bool fn_b_ParseW3CFieldNames(const char* p, const char* limit, kvector<int32_t>& order) {
    order.clear();
    auto endsName = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\0'; };
    while (p < limit && *p == ' ') ++p;
    // Rejects a list of nothing but spaces, so the loop below starts on a name character.
    if (p >= limit || *p == '\0' || *p == '\n' || *p == '\r') return false;
    for (;;) {
        const char* name = p;
        while (p < limit && !endsName(*p)) ++p;
        // Names added before the dropped one stay in the order, so the result is still true when
        // at least one was complete.
        if (p >= limit || *p == '\0') break;
        // An unknown name adds -1 instead of being left out, which keeps the later fields in their
        // columns: "date x-a time" gives 14, -1, 13.
        order.push_back(fn_i_GetW3CFieldType(std::string_view(name, static_cast<size_t>(p - name))));
        if (*p != ' ') break;
        while (p < limit && *p == ' ') ++p;
        // Without this test, spaces before the line end would start another round with an empty
        // name and add a -1 for it.
        if (p >= limit || *p == '\n' || *p == '\r') break;
    }
    return !order.empty();
}

void fn_v_BuildCustomFieldOrder(const std::string& format, kvector<int32_t>& order) {
    order.clear();
    const size_t n = format.size();
    bool microseconds = false;
    size_t i = 0;
    while (i < n) {
        // Quotes, spaces and other literal text add no entry: "%h [%t] %b" gives 0, 12, 16.
        if (format[i] != '%') {
            ++i;
            continue;
        }
        // A "%" as the last character has no directive letter to read.
        if (i + 1 >= n) break;
        const char c = format[i + 1];
        if (c == '>') {
            // "%>s" is the final status; "%>" before anything else adds
            // nothing and that character is passed over.
            if (i + 2 < n && format[i + 2] == 's') order.push_back(emLFFTHTTPStatus);
            i += 3;
        } else if (c == '{') {
            // Besides "}", a space, a control character or a byte outside ASCII ends the name, so
            // an unclosed brace reaches no further than the next space.
            size_t end = i + 2;
            while (end < n && format[end] != '}' && static_cast<unsigned char>(format[end]) > 0x20 &&
                   static_cast<unsigned char>(format[end]) < 0x80)
                ++end;
            std::string name = format.substr(i + 2, end - (i + 2));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch; });
            if (name == "referer")
                order.push_back(emLFFTReferrer);
            else if (name == "user-agent")
                order.push_back(emLFFTUserAgent);
            else if (name == "sanecookie" || name == "cookie")
                order.push_back(emLFFTCookie);
            // Passes the character that ended the name. The letter after "}" is then skipped as
            // literal text, so it has no influence on the entry. When end is n, i becomes n + 1
            // and the loop ends.
            i = end + 1;
        } else {
            if (c == 'D') microseconds = true;
            order.push_back(fn_i_CustomDirectiveType(c));
            i += 2;
        }
    }
    // Done after the scan because %D may follow %T: "%h %T %D" first gives 0, 32, 31 and ends as
    // 0, -1, 31. The entry is overwritten, not erased, so the fields after it keep their places.
    if (microseconds) std::replace(order.begin(), order.end(), static_cast<int32_t>(emLFFTTimeTakenInSeconds), -1);
}

CHTTPLogFileReader::~CHTTPLogFileReader() = default;

bool CHTTPLogFileReader::mfn_b_CheckLogFileFormat(ELogFileFormat& format) {
    // Set before the first return, so a failure does not leave an earlier value in format.
    format = emLFFNone;
    const char* p = nullptr;
    const char* end = nullptr;
    if (!mfn_b_GetDataRange(p, end)) return false;
    const char* const limit = std::min(end, p + kDetectBytes);
    if (fn_pch_FindNoCase(p, limit, "internet information serv") || fn_pch_FindNoCase(p, limit, "#fields:")) {
        format = emLFFW3CExtended;
        return true;
    }
    // A copy is advanced here, since p must stay at the start of the data for
    // mfn_b_TokenizeSampleLine.
    const char* second = p;
    if (!mfn_b_NextLine(second, static_cast<int>(end - p)) || second >= end) {
        KLOG_ERROR("the log has one line");
        format = emLFFApache;
        return true;
    }
    kvector<std::string> tokens;
    if (!mfn_b_TokenizeSampleLine(p, end, 2, tokens)) return false;
    // No tokens at all count as Apache. An empty first token fits neither branch: format stays
    // emLFFNone while the result is true. Otherwise the comma kept at the end of the token
    // decides.
    if (tokens.empty())
        format = emLFFApache;
    else if (!tokens[0].empty())
        format = tokens[0].back() == ',' ? emLFFIISLog : emLFFApache;
    return true;
}

bool CHTTPLogFileReader::mfn_b_BuildFieldArray() {
    // Emptied first, so that a failure below does not leave an earlier field order in use.
    m_aiFieldOrder.clear();
    // Filling the order allocates and may throw; the catch turns that into a logged false.
    try {
        switch (m_iDetectedFormat) {
        case emLFFApache:
            return mfn_b_BuildFieldArrayFromApacheLogFile();
        case emLFFW3CExtended:
            return mfn_b_BuildFieldArrayFromIISLogFile();
        // These formats have one set layout each, so no line of the file is looked at.
        case emLFFIISLog:
        case emLFFNCSACommon:
        case emLFFNCSACombined:
            return fn_b_GetFixedFieldOrder(m_iDetectedFormat, m_aiFieldOrder);
        case emLFFCustom:
            return mfn_b_BuildFieldArrayFromCustomFormat();
        default:
            KLOG_ERROR(fn_s_Format("unknown log format %d", m_iDetectedFormat));
            return false;
        }
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return false;
}

bool CHTTPLogFileReader::mfn_b_BuildFieldArrayFromApacheLogFile() {
    const char* p = nullptr;
    const char* end = nullptr;
    if (!mfn_b_GetDataRange(p, end)) return false;
    kvector<std::string> tokens;
    if (!mfn_b_TokenizeSampleLine(p, end, 1, tokens)) return false;
    // Also true for a line of fewer than seven tokens; the order is then empty and this method
    // still succeeds.
    if (!fn_b_BuildApacheFieldOrder(tokens, m_aiFieldOrder)) {
        KLOG_ERROR(fn_s_Format("no bracketed date in a line of %d fields", static_cast<int>(tokens.size())));
        return false;
    }
    return true;
}

bool CHTTPLogFileReader::mfn_b_BuildFieldArrayFromIISLogFile() {
    const char* p = nullptr;
    const char* end = nullptr;
    if (!mfn_b_GetDataRange(p, end)) return false;
    const char* const limit = std::min(end, p + kDetectBytes);
    // Takes the first match from the reader's present position. That lets mfn_b_SkipComments call
    // this again at a later "#Fields:" line and get the names of that line.
    const char* fields = fn_pch_FindNoCase(p, limit, "#fields:");
    if (fields == nullptr) return fn_b_GetFixedFieldOrder(emLFFIISLog, m_aiFieldOrder);
    // The 8 is the length of "#fields:". The names are bounded by the same limit as the search, so
    // a list that crosses it loses its tail.
    if (!fn_b_ParseW3CFieldNames(fields + 8, limit, m_aiFieldOrder)) {
        KLOG_ERROR("no field names after #Fields:");
        return false;
    }
    return true;
}

bool CHTTPLogFileReader::mfn_b_BuildFieldArrayFromCustomFormat() {
    // A text without any directive gives an empty order, which still counts as success.
    fn_v_BuildCustomFieldOrder(m_xLogFormat.m_sCustomLogFormat, m_aiFieldOrder);
    return true;
}

// Leaves cursor on the first line that does not start with "#" and returns true. When a file runs
// out, the outer loop opens the next one and passes its leading comments the same way; false comes
// when mfn_b_OpenNextFile gives no further file.
bool CHTTPLogFileReader::mfn_b_SkipComments(char*& cursor) {
    for (;;) {
        // A null cursor means that the current file has no more lines.
        while (cursor != nullptr) {
            if (*cursor != '#') return true;
            if (std::strncmp(cursor, "#Fields:", 8) == 0) {
                mfn_b_BuildFieldArrayFromIISLogFile();
                // A date format fixed in the configuration stays in force; with emLDFDetect it is
                // worked out again for the lines under the new field list.
                if (m_xLogFormat.m_iDateFormat == emLDFDetect) {
                    ELogDateFormat order = emLDFNone;
                    if (!mfn_b_CheckLogFileDateFormat(order)) {
                        KLOG_ERROR("Failed in checking date format");
                        // Gives up the rest of this file: the break leaves the inner loop, and the
                        // next file is opened.
                        cursor = nullptr;
                        break;
                    }
                    m_iDetectedDateFormat = order;
                }
                // Goes on from m_pchCursor, not from the pointer held before the detection calls
                // above.
                cursor = m_pchCursor;
            }
            // The "\n" after the data ends the last line.
            cursor = mfn_pch_SkipLineEnds(std::min(logscan::fn_pch_FindLineEnd(cursor), mfn_pch_GetDataEnd()), true);
        }
        if (!mfn_b_OpenNextFile()) return false;
        cursor = mfn_pch_SkipLineEnds(mfn_pch_GetCurDataPointer(), true);
    }
}
