// Copyright (c) Kurmo Rivex developers.
#include "analysis/LogLineParser.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/LogLineScan.h"
#include "foundation/EventLog.h"
#include "foundation/KTime.h"

namespace {

constexpr uint8_t kLineEnd = 1;
constexpr uint8_t kSeparator = 2;
constexpr uint8_t kOpenQuote = 4;
constexpr uint8_t kEscOpenQuote = 8;

// A date or time part that does not start with a digit; fails every range
// test.
constexpr int32_t kMissingPart = 5000;
// Digit runs saturate here, far above any valid part.
constexpr int32_t kPartCap = 1000000000;

inline uint8_t fn_uc(char c) { return static_cast<uint8_t>(c); }
inline bool fn_b_IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool fn_b_IsCRLF(char c) { return c == '\n' || c == '\r'; }
// The first blank or the NUL.
inline char* fn_pch_FindSpace(char* p) { return logscan::fn_pch_FindAny(p, ' ', ' ', ' '); }

// strtol's reading of a base-10 number (leading white space, a sign, the
// leading digits), saturated at the int32 range instead of the long range.
int32_t fn_i_ParseInt32(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t value = 0;
    for (; fn_b_IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(value > 2147483647LL ? 2147483647LL : value);
}

inline int32_t fn_i_ClampInt32(int64_t value) {
    if (value > 2147483647LL) return 2147483647;
    if (value < -2147483648LL) return static_cast<int32_t>(-2147483648LL);
    return static_cast<int32_t>(value);
}

// A run of digits, or kMissingPart without consuming anything.
inline int32_t fn_i_ParsePart(const char*& p) {
    if (!fn_b_IsDigit(*p)) return kMissingPart;
    if (fn_b_IsDigit(p[1]) && !fn_b_IsDigit(p[2])) {  // the usual two digits
        const int32_t value = (p[0] - '0') * 10 + (p[1] - '0');
        p += 2;
        return value;
    }
    int32_t value = 0;
    for (; fn_b_IsDigit(*p); ++p) value = value >= kPartCap / 10 ? kPartCap : value * 10 + (*p - '0');
    return value;
}

// Steps over the one byte between two parts; never over the text's end.
inline void fn_v_StepOne(const char*& p) {
    if (*p) ++p;
}

// A number, or three bytes compared case-sensitively with "Jan".."Dec"
// (1-12, 0 for none).
int32_t fn_i_ParseMonth(const char*& p) {
    if (fn_b_IsDigit(*p)) return fn_i_ParsePart(p);
    uint32_t key = 0;
    int n = 0;
    for (; n < 3 && p[n]; ++n) key = key << 8 | fn_uc(p[n]);
    p += n;
    if (n < 3) return 0;
    // clang-format off
    static constexpr uint32_t kMonths[12] = {
        0x4A616E, 0x466562, 0x4D6172, 0x417072, 0x4D6179, 0x4A756E,  // Jan Feb Mar Apr May Jun
        0x4A756C, 0x417567, 0x536570, 0x4F6374, 0x4E6F76, 0x446563,  // Jul Aug Sep Oct Nov Dec
    };
    // clang-format on
    for (int32_t i = 0; i < 12; ++i)
        if (kMonths[i] == key) return i + 1;
    return 0;
}

struct SLogDate {
    int32_t year;
    int32_t month;
    int32_t day;
};

// Reads the three parts in the given order, stepping over exactly one byte
// between two parts.
SLogDate fn_x_ParseDate(const char*& p, int32_t order) {
    // clang-format off
    // Position of year, month and day in the text per order (any other
    // order: month, day, year).
    static constexpr int8_t kPositions[5][3] = {
        {2, 0, 1},  // month, day, year
        {0, 1, 2},  // 1 year, month, day
        {0, 2, 1},  // 2 year, day, month
        {2, 1, 0},  // 3 day, month, year
        {2, 0, 1},  // 4 month, day, year
    };
    // clang-format on
    const int8_t* at = kPositions[order >= 1 && order <= 4 ? order : 0];
    int32_t parts[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) fn_v_StepOne(p);
        parts[i] = i == at[1] ? fn_i_ParseMonth(p) : fn_i_ParsePart(p);
    }
    SLogDate date{parts[at[0]], parts[at[1]], parts[at[2]]};
    if (date.year < 100) date.year += date.year <= 70 ? 2000 : 1900;
    return date;
}

struct SLogClock {
    int32_t hour;
    int32_t minute;
    int32_t second;
    // Second 60 is a leap second.
    bool mfn_b_InRange() const { return hour <= 23 && minute <= 59 && second <= 60; }
    int64_t mfn_i64_Seconds() const { return (static_cast<int64_t>(hour) * 60 + minute) * 60 + second; }
};

// Inline: a returned SLogClock goes through the stack as two halves and is
// read back whole, which stalls.
[[gnu::always_inline]] inline SLogClock fn_x_ParseTime(const char*& p) {
    SLogClock clock{};
    clock.hour = fn_i_ParsePart(p);
    fn_v_StepOne(p);
    clock.minute = fn_i_ParsePart(p);
    fn_v_StepOne(p);
    clock.second = fn_i_ParsePart(p);
    return clock;
}

// The date exists: month 1-12, day 1 to the length of the month (29 February
// in leap years only).
inline bool fn_b_DayInRange(const SLogDate& date) {
    static constexpr int8_t kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > kMonthDays[date.month - 1]) return false;
    const bool leap = date.year % 4 == 0 && (date.year % 100 != 0 || date.year % 400 == 0);
    return date.month != 2 || date.day <= 28 || leap;
}

int64_t fn_i64_Midnight(const SLogDate& date) {
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    return fn_i64_MakeTime(tm);
}

}  // namespace

const CLogLineParser::SDateMemo& CLogLineParser::mfn_x_ReadDate(const char*& p) {
    SDateMemo& memo = m_xDateMemo;
    if (memo.keyLength > 0 && memo.order == m_iDetectedDateFormat) {
        // Byte by byte: the text may end (NUL) before the key does.
        int32_t i = 0;
        while (i < memo.keyLength && p[i] == memo.key[i]) ++i;
        if (i == memo.keyLength) {
            p += memo.consumed;
            return memo;
        }
    }
    const char* const start = p;
    const SLogDate date = fn_x_ParseDate(p, m_iDetectedDateFormat);
    memo.consumed = static_cast<int32_t>(p - start);
    memo.order = m_iDetectedDateFormat;
    memo.year = date.year;
    memo.dayInRange = fn_b_DayInRange(date);
    memo.midnight = fn_i64_Midnight(date);
    // The parse reads nothing past the byte after what it consumed, and
    // never steps over a NUL, so equal key bytes give the same result.
    memo.keyLength = memo.consumed < SDateMemo::kKeyBytes ? memo.consumed + 1 : 0;
    std::memcpy(memo.key, start, static_cast<size_t>(memo.keyLength));
    return memo;
}

CLogLineParser::CLogLineParser() : m_eLocaleDateOrder(fn_e_GetUserLocaleDateOrder()) {
    for (int32_t type = 0; type < CKField::kSlotCount; ++type)
        m_aiSlotKind[type] = static_cast<int8_t>(fn_i_GetLogFieldKind(type));
    mfn_v_InitDelimiters();
}

CLogLineParser::~CLogLineParser() = default;

void CLogLineParser::mfn_v_InitDelimiters() {
    // Copies of whole strings: assigning literals here trips a false
    // -Wrestrict of g++ 12 at -O2.
    static const std::string kLineEnds = "\n\r";
    static const std::string kW3CSeparators = " \t";
    static const std::string kIISSeparators = ",";
    static const std::string kOtherSeparators = " \t,";
    static const std::string kOpenQuotes = "\"[";
    static const std::string kCloseQuotes = "\"]";
    static const std::string kEscapedQuotes = "\"";
    static const std::string kNone;

    const bool w3c = m_iDetectedFormat == emLFFW3CExtended;
    m_sLineEnds = kLineEnds;
    m_sSeparators = w3c ? kW3CSeparators : (m_iDetectedFormat == emLFFIISLog ? kIISSeparators : kOtherSeparators);
    m_sOpenQuotes = w3c ? kNone : kOpenQuotes;
    m_sCloseQuotes = w3c ? kNone : kCloseQuotes;
    m_sEscOpenQuotes = w3c ? kNone : kEscapedQuotes;
    m_sEscCloseQuotes = w3c ? kNone : kEscapedQuotes;

    std::memset(m_aucClass, 0, sizeof(m_aucClass));
    std::memset(m_acCloseQuote, 0, sizeof(m_acCloseQuote));
    std::memset(m_acEscCloseQuote, 0, sizeof(m_acEscCloseQuote));
    for (char c : m_sLineEnds) m_aucClass[fn_uc(c)] |= kLineEnd;
    for (char c : m_sSeparators) m_aucClass[fn_uc(c)] |= kSeparator;
    for (size_t i = 0; i < m_sOpenQuotes.size() && i < m_sCloseQuotes.size(); ++i) {
        m_aucClass[fn_uc(m_sOpenQuotes[i])] |= kOpenQuote;
        m_acCloseQuote[fn_uc(m_sOpenQuotes[i])] = m_sCloseQuotes[i];
    }
    for (size_t i = 0; i < m_sEscOpenQuotes.size() && i < m_sEscCloseQuotes.size(); ++i) {
        m_aucClass[fn_uc(m_sEscOpenQuotes[i])] |= kEscOpenQuote;
        m_acEscCloseQuote[fn_uc(m_sEscOpenQuotes[i])] = m_sEscCloseQuotes[i];
    }
}

void CLogLineParser::mfn_v_CopyFormat(const CLogLineParser& other) {
    m_iDetectedFormat = other.m_iDetectedFormat;
    m_iDetectedDateFormat = other.m_iDetectedDateFormat;
    m_aiFieldOrder = other.m_aiFieldOrder;
    m_eLocaleDateOrder = other.m_eLocaleDateOrder;
    m_sLineEnds = other.m_sLineEnds;
    m_sSeparators = other.m_sSeparators;
    m_sOpenQuotes = other.m_sOpenQuotes;
    m_sCloseQuotes = other.m_sCloseQuotes;
    m_sEscOpenQuotes = other.m_sEscOpenQuotes;
    m_sEscCloseQuotes = other.m_sEscCloseQuotes;
    std::memcpy(m_aucClass, other.m_aucClass, sizeof(m_aucClass));
    std::memcpy(m_acCloseQuote, other.m_acCloseQuote, sizeof(m_acCloseQuote));
    std::memcpy(m_acEscCloseQuote, other.m_acEscCloseQuote, sizeof(m_acEscCloseQuote));
}

char* CLogLineParser::mfn_pch_TokenizeLine(char* line, bool& lineEnded) {
    lineEnded = false;
    char* p = nullptr;
    switch (m_iDetectedFormat) {
    case emLFFApache:
    case emLFFNCSACommon:
    case emLFFNCSACombined:
    case emLFFCustom:
        p = mfn_pch_TokenizeQuoting<true>(line, lineEnded);
        break;
    case emLFFW3CExtended:
        p = mfn_pch_TokenizeW3C(line, lineEnded);
        break;
    default:
        p = mfn_pch_TokenizeQuoting<false>(line, lineEnded);
        break;
    }
    // Before the field ends are written: one of them may be this byte.
    m_cLineEnd = *p;
    mfn_v_StoreFoundFields();
    return p;
}

void CLogLineParser::mfn_v_ClearRecord() {
    // CKField::mfn_v_Clear as plain vector stores: g++ makes the fixed-size
    // memset a "rep stos", whose start-up costs more than the clear itself.
    static_assert(std::is_trivially_copyable_v<CKField>);
#if defined(__SSE2__)
    char* const bytes = reinterpret_cast<char*>(&m_record);
    constexpr size_t kBlocks = sizeof(CKField) / 16;
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 32
    for (size_t i = 0; i < kBlocks; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * i), zero);
    if constexpr (sizeof(CKField) % 16 != 0) {
        static_assert(sizeof(CKField) % 16 == 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 16 * kBlocks), zero);
    }
#else
    m_record.mfn_v_Clear();
#endif
}

char* CLogLineParser::mfn_pch_CutLine(char* line, char* end, int64_t timeShift, char& lineEnd) {
    bool lineEnded = false;
    char* q = mfn_pch_TokenizeLine(line, lineEnded);
    if (q > end) q = end;
    lineEnd = m_cLineEnd;
    if (!lineEnded) {
        // More fields than the field order: the rest of the line is passed
        // over. The field ends written in it are NULs; the "\n" after the
        // data stops the search.
        q = logscan::fn_pch_FindLineEnd(q);
        if (q > end) q = end;
        lineEnd = *q;
    }
    m_record.mfn_v_Complete(timeShift);
    if (m_bImpossibleTime) {
        // Outside every time window: the line is rejected.
        m_bImpossibleTime = false;
        m_record.mfn_v_SetTime(emLFFTCLFTime, 0);
    }
    return q;
}

std::string CLogLineParser::mfn_s_RestoreLine(const char* begin, const char* end, size_t max) const {
    if (begin == nullptr || end <= begin) return std::string();
    std::string text(begin, std::min(static_cast<size_t>(end - begin), max));
    for (int32_t i = 0; i < m_iStoredCount; ++i) {
        const char* at = m_axFound[i].end;
        if (at >= begin && static_cast<size_t>(at - begin) < text.size()) text[static_cast<size_t>(at - begin)] = m_axFound[i].saved;
    }
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

void CLogLineParser::mfn_v_StoreFoundFields() {
    // All ends first: a value is read only up to its own end, and no scan
    // reads a byte that an earlier field ends on, so the order of the
    // writes cannot change a value.
    const int32_t count = m_iFoundCount;
    m_iFoundCount = 0;
    m_iStoredCount = count;
    for (int32_t i = 0; i < count; ++i) {
        m_axFound[i].saved = *m_axFound[i].end;
        *m_axFound[i].end = '\0';
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t type = m_axFound[i].type;
        char* const text = m_axFound[i].text;
        // Plain texts, most fields of a line, without the call.
        if (CKField::mfn_b_HasSlot(type) && m_aiSlotKind[type] == emLFKText && type != emLFFTFirstLineofRequest &&
            type != emLFFTRequestURL) {
            if (text[0] != '\0' && (text[0] != '-' || text[1] != '\0')) m_record.mfn_v_SetText(type, text);
        } else if (CKField::mfn_b_HasSlot(type) && m_aiSlotKind[type] == emLFKDateTime) {
            // Its length is known here: no strlen before the memo's compare.
            if (text[0] != '\0' && (text[0] != '-' || text[1] != '\0'))
                mfn_v_SetDateTime(type, text, static_cast<size_t>(m_axFound[i].end - text));
        } else {
            mfn_v_SetItemValue(type, text);
        }
    }
}

[[gnu::always_inline]] inline char* CLogLineParser::mfn_pch_StoreUnquoted(char* text, char* p, int32_t type,
                                                                          bool& lineEnded) {
    const bool endsLine = fn_b_IsCRLF(*p);
    mfn_v_AddFoundField(text, p, type);
    if (endsLine) {
        lineEnded = true;
        return p;
    }
    ++p;
    if (fn_b_IsCRLF(*p)) lineEnded = true;
    return p;
}

[[gnu::always_inline]] inline char* CLogLineParser::mfn_pch_TakeBareField(char* p, int32_t type, bool& lineEnded) {
    while (*p == ' ') ++p;
    char* text = p;
    p = logscan::fn_pch_FindBlankOrControl(p);
    return mfn_pch_StoreUnquoted(text, p, type, lineEnded);
}

char* CLogLineParser::mfn_pch_TakeEscapedQuoted(char* p, int32_t type, bool& lineEnded) {
    const char close = m_acEscCloseQuote[fn_uc(p[1])];
    char* text = p + 2;
    for (p = text; *p != '\n'; ++p) {
        if (*p == '\\' && p[1] == close) break;
    }
    const bool endsLine = *p == '\n';
    mfn_v_AddFoundField(text, p, type);
    if (endsLine) {
        lineEnded = true;
        return p;
    }
    ++p;  // the quote
    // A line end right after the quote ends the line; stepping over it as a
    // separator would run into the next line.
    if (fn_b_IsCRLF(p[1])) {
        lineEnded = true;
        return p + 1;
    }
    return p + 2;
}

// Inline: most fields of a combined line are quoted, and the call costs
// more than the field.
template <bool kBackslashEscapes>
[[gnu::always_inline]] inline char* CLogLineParser::mfn_pch_TakeQuoted(char* p, int32_t type, bool& lineEnded) {
    const char close = m_acCloseQuote[fn_uc(*p)];
    char* text = ++p;
    // The scan also stops at a NUL byte, which the field steps over. Inside
    // quotes a CR is data: only "\n" ends the line there.
    const char escape = kBackslashEscapes ? '\\' : '\n';
    for (;;) {
        // The usual closing bytes as constants: no broadcast per field.
        if (close == '"')
            p = logscan::fn_pch_FindAny(p, '"', '\n', escape);
        else if (close == ']')
            p = logscan::fn_pch_FindAny(p, ']', '\n', escape);
        else
            p = logscan::fn_pch_FindAny(p, close, '\n', escape);
        if (*p == close || *p == '\n') break;
        // A backslash takes the next printable byte along, so that an
        // escaped quote stays inside the field.
        if (kBackslashEscapes && *p == '\\' && fn_uc(p[1]) >= 0x20) ++p;
        ++p;
    }
    const bool endsLine = *p == '\n';
    mfn_v_AddFoundField(text, p, type);
    if (endsLine) {
        lineEnded = true;
        return p;
    }
    ++p;
    if (fn_b_IsCRLF(*p)) {
        lineEnded = true;
        return p;
    }
    return p + 1;  // over the separator
}

char* CLogLineParser::mfn_pch_TakeSeparatedField(char* p, int32_t type, bool& lineEnded) {
    while (m_aucClass[fn_uc(*p)] & kSeparator) ++p;
    if (*p == ' ') ++p;  // one blank after a separator such as ","
    char* text = p;
    while (!(m_aucClass[fn_uc(*p)] & kSeparator) && !fn_b_IsCRLF(*p)) ++p;
    return mfn_pch_StoreUnquoted(text, p, type, lineEnded);
}

template <bool kApache>
char* CLogLineParser::mfn_pch_TokenizeQuoting(char* p, bool& lineEnded) {
    const size_t count = m_aiFieldOrder.size();
    for (size_t i = 0; i < count && !lineEnded; ++i) {
        const int32_t type = m_aiFieldOrder[i];
        const uint8_t c = fn_uc(*p);
        if (m_aucClass[c] & kOpenQuote)
            p = mfn_pch_TakeQuoted<kApache>(p, type, lineEnded);
        else if (c == '\\' && (m_aucClass[fn_uc(p[1])] & kEscOpenQuote))
            p = mfn_pch_TakeEscapedQuoted(p, type, lineEnded);
        else if (kApache)
            p = mfn_pch_TakeBareField(p, type, lineEnded);
        else
            p = mfn_pch_TakeSeparatedField(p, type, lineEnded);
    }
    return p;
}

char* CLogLineParser::mfn_pch_TokenizeW3C(char* p, bool& lineEnded) {
    const size_t count = m_aiFieldOrder.size();
    for (size_t i = 0; i < count && !lineEnded; ++i) p = mfn_pch_TakeBareField(p, m_aiFieldOrder[i], lineEnded);
    return p;
}

void CLogLineParser::mfn_v_SetItemValue(int32_t type, char* text) {
    if (!CKField::mfn_b_HasSlot(type) || text == nullptr) return;
    if (text[0] == '\0' || (text[0] == '-' && text[1] == '\0')) return;

    const char* p = text;
    switch (m_aiSlotKind[type]) {
    case emLFKText:
        m_record.mfn_v_SetText(type, text);
        if (type == emLFFTFirstLineofRequest) {
            mfn_v_SplitRequestLine(text);
        } else if (type == emLFFTRequestURL) {
            char* cut = logscan::fn_pch_FindAny(text, ' ', '?', ' ');
            m_record.mfn_v_SetText(emLFFTFileName, text);
            if (*cut == '?') {
                char* query = cut + 1;
                *fn_pch_FindSpace(query) = '\0';
                m_record.mfn_v_SetText(emLFFTQueryString, query);
            }
            *cut = '\0';
        }
        break;
    case emLFKInteger: {
        const int64_t value = fn_i_ParseInt32(text);
        if (type == emLFFTTimeTakenInMicroseconds)
            m_record.mfn_v_SetInt(emLFFTTimeTakenInMilliseconds, fn_i_ClampInt32((value + 500) / 1000));
        else if (type == emLFFTTimeTakenInSeconds)
            m_record.mfn_v_SetInt(emLFFTTimeTakenInMilliseconds, fn_i_ClampInt32(value * 1000));
        else
            m_record.mfn_v_SetInt(type, static_cast<int32_t>(value));
        break;
    }
    case emLFKTimeOfDay: {
        const SLogClock clock = fn_x_ParseTime(p);
        const bool valid = clock.mfn_b_InRange();
        m_record.mfn_v_SetInt(type, valid ? (clock.hour * 60 + clock.minute) * 60 + clock.second : 0);
        if (!valid) m_bImpossibleTime = true;
        break;
    }
    case emLFKDate: {
        const SDateMemo& date = mfn_x_ReadDate(p);
        m_record.mfn_v_SetTime(type, date.dayInRange ? date.midnight : 0);
        break;
    }
    case emLFKDateTime:
        mfn_v_SetDateTime(type, text, std::strlen(text));
        break;
    default:
        KLOG_ERROR("invalid parameter");
        break;
    }
}

void CLogLineParser::mfn_v_SetDateTime(int32_t type, const char* text, size_t length) {
    SClockMemo& memo = m_xClockMemo;
    const char* p = text;
    SLogClock clock{};
    if (memo.keyLength > 0 && memo.order == m_iDetectedDateFormat && static_cast<size_t>(memo.keyLength) <= length &&
        std::memcmp(text, memo.key, static_cast<size_t>(memo.keyLength)) == 0) {
        p += memo.keyLength;
        clock = {memo.hour, memo.minute, fn_i_ParsePart(p)};
    } else {
        if (*p == '[') ++p;
        const SDateMemo& date = mfn_x_ReadDate(p);
        fn_v_StepOne(p);
        clock.hour = fn_i_ParsePart(p);
        fn_v_StepOne(p);
        clock.minute = fn_i_ParsePart(p);
        // The parse reads nothing past the byte after the minute and never
        // steps over a NUL: equal key bytes give the same date, hour and
        // minute. That byte is stepped over before the seconds.
        const int32_t read = static_cast<int32_t>(p - text);
        memo.keyLength = *p != '\0' && read < SClockMemo::kKeyBytes ? read + 1 : 0;
        std::memcpy(memo.key, text, static_cast<size_t>(memo.keyLength));
        memo.order = m_iDetectedDateFormat;
        memo.dateValid = date.year <= 2050 && date.dayInRange;
        memo.hour = clock.hour;
        memo.minute = clock.minute;
        memo.midnight = date.midnight;
        fn_v_StepOne(p);
        clock.second = fn_i_ParsePart(p);
    }
    const bool valid = memo.dateValid && clock.mfn_b_InRange();
    // The engine time is linear in the time of day (fn_i64_MakeTime).
    m_record.mfn_v_SetTime(type, valid ? memo.midnight + clock.mfn_i64_Seconds() : 0);
}

void CLogLineParser::mfn_v_SplitRequestLine(char* text) {
    if (text == nullptr) return;
    // Every cut is found before any is written: no scan reads an earlier
    // cut, and a wide load over a byte just stored would wait for it.
    char* const space = fn_pch_FindSpace(text);
    m_record.mfn_v_SetText(emLFFTMethod, text);
    if (*space == '\0') return;

    char* const stem = space + 1;
    char* const stemEnd = logscan::fn_pch_FindAny(stem, ' ', '?', ' ');
    m_record.mfn_v_SetText(emLFFTFileName, stem);
    if (*stemEnd == '\0') {
        *space = '\0';
        return;
    }
    char* rest = stemEnd + 1;
    char* queryEnd = nullptr;
    if (*stemEnd == '?') {
        queryEnd = fn_pch_FindSpace(rest);
        m_record.mfn_v_SetText(emLFFTQueryString, rest);
        rest = queryEnd + 1;
    }
    char* protocolEnd = nullptr;
    if (queryEnd == nullptr || *queryEnd != '\0') {
        protocolEnd = fn_pch_FindSpace(rest);
        m_record.mfn_v_SetText(emLFFTRequestProtocol, rest);
    }
    *space = '\0';
    *stemEnd = '\0';
    if (queryEnd != nullptr) *queryEnd = '\0';
    if (protocolEnd != nullptr) *protocolEnd = '\0';
}
