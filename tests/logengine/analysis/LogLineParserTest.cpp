// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "analysis/LogLineParser.h"
#include "foundation/KTime.h"

namespace {

// Plain text slots without side effects, so field i lands in kTextSlots[i].
constexpr int32_t kTextSlots[] = {emLFFTRemoteHost, emLFFTRemoteLogName, emLFFTRemoteUserName,
                                  emLFFTSiteName,   emLFFTServerName,    emLFFTCSHostName,
                                  emLFFTServerIP,   emLFFTServerPort,    emLFFTProtocolVersion};

using Fields = std::vector<std::optional<std::string>>;
// Stands for a slot whose text reads back as null, either because the line ran out of fields or
// because the field was a lone dash. An empty string is a different result and is written as "".
constexpr std::nullopt_t kNone = std::nullopt;

// A line in a buffer the way the reader holds it: the data followed by "\n"
// and a NUL.
struct CLineBuffer {
    // Copies the line by its iterators, so a CR in the middle comes along unchanged. The "\n" goes
    // in before the NUL: the tokenizer reports its stop as the line-end byte, and the NUL behind
    // it closes the buffer.
    explicit CLineBuffer(const std::string& line) : bytes(line.begin(), line.end()) {
        bytes.push_back('\n');
        bytes.push_back('\0');
    }
    // Hands out writable memory because the tokenizer cuts fields by writing into the line. The
    // pointer holds only while bytes is neither resized nor destroyed.
    char* data() { return bytes.data(); }
    std::vector<char> bytes;
};

// What one tokenizer run left behind, copied out so that it can be compared after the parser and
// the buffer are gone.
struct CTokenized {
    Fields fields;
    // True when the last thing read ran up to the line end, even if that field also filled the
    // order. It stays false only when text remains after the last ordered field, as with seven
    // fields read under an order of two.
    bool lineEnded = false;
    // Offset of the returned pointer from the start of the buffer, which keeps its meaning once
    // the buffer is freed.
    size_t cursor = 0;
};

// Runs one line through a new parser whose order is the first fieldCount entries of kTextSlots,
// then reads those same slots back in that order. fieldCount must not exceed the nine entries of
// kTextSlots, since the pointer arithmetic does not check it.
CTokenized fn_x_Tokenize(int32_t format, const std::string& line, size_t fieldCount) {
    CLogLineParser parser;
    parser.m_iDetectedFormat = format;
    // Takes no argument and works from the parser's own state, so the format has to be set before
    // this call.
    parser.mfn_v_InitDelimiters();
    parser.m_aiFieldOrder.assign(kTextSlots, kTextSlots + fieldCount);
    CLineBuffer buffer(line);
    CTokenized out;
    char* end = parser.mfn_pch_TokenizeLine(buffer.data(), out.lineEnded);
    out.cursor = static_cast<size_t>(end - buffer.data());
    for (size_t i = 0; i < fieldCount; ++i) {
        const char* text = parser.m_record.mfn_psz_GetText(kTextSlots[i]);
        // The slot's text may point into the local buffer, so it is copied into a string here. A
        // null is turned into kNone first, because building a std::string from a null pointer is
        // undefined.
        out.fields.push_back(text ? std::optional<std::string>(text) : kNone);
    }
    return out;
}

// Builds the expected value through CKTime from plain calendar parts. No zone offset goes in, so a
// text ending in -0700 is expected to keep its written clock time: 13:55:36 stays 13:55:36.
int64_t fn_i64_At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return CKTime(year, month, day, hour, minute, second).GetTime();
}

}  // namespace

TEST(LogLineParserTest, TokenizersSplitFieldsInPlace) {
    struct Case {
        const char* what;
        int32_t format;
        std::string line;
        size_t fieldCount;
        // One entry per ordered slot, so its length must equal fieldCount; slots the line never
        // reached are listed as kNone.
        Fields want;
        bool lineEnded;
    };
    const std::string common = "1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] \"GET /a.html HTTP/1.0\" 200 2326";
    // The same text can split differently by format. In a "x \"y\" z" b, Apache treats the
    // backslashed quotes as data and gives x \"y\" z, while the generic format closes at the first
    // quote and gives x followed by a blank and a backslash. A CR ends the line outside quotes but
    // is data inside them, so a "b"\rc d stops after b, while "b\rc" is one field. Runs of
    // separators count as one for W3C and IIS, and W3C splits "a b" at the blank, quotes kept.
    const Case cases[] = {
        {"common log line", emLFFApache, common, 7,
         {"1.2.3.4", kNone, kNone, "10/Oct/2000:13:55:36 -0700", "GET /a.html HTTP/1.0", "200", "2326"}, true},
        {"more fields than the order", emLFFNCSACommon, common, 2, {"1.2.3.4", kNone}, false},
        {"fewer fields than the order", emLFFNCSACombined, "a b", 4, {"a", "b", kNone, kNone}, true},
        {"escaped quote kept by Apache", emLFFApache, "a \"x \\\"y\\\" z\" b", 3, {"a", "x \\\"y\\\" z", "b"}, true},
        {"escaped quote cuts generic", emLFFAutoDetect, "a \"x \\\"y\\\" z\" b", 3, {"a", "x \\", " z\" b"}, true},
        {"escaped-quote field", emLFFApache, "\\\"q r\\\" s", 2, {"q r", "s"}, true},
        {"escaped-quote field last", emLFFApache, "a \\\"q\\\"", 3, {"a", "q", kNone}, true},
        {"bracket closes bracket", emLFFCustom, "[x \"y] z", 2, {"x \"y", "z"}, true},
        {"unterminated quote", emLFFApache, "a \"b c", 3, {"a", "b c", kNone}, true},
        {"quote before CR LF", emLFFApache, "a \"b c\"\r", 3, {"a", "b c", kNone}, true},
        {"lone CR after a quote", emLFFApache, "a \"b\"\rc d", 3, {"a", "b", kNone}, true},
        {"lone CR after an escaped quote", emLFFApache, "a \\\"b\\\"\rc d", 3, {"a", "b", kNone}, true},
        {"lone CR after a generic quote", emLFFIISLog, "a,\"b\"\rc,d", 3, {"a", "b", kNone}, true},
        {"lone CR after a bare field", emLFFApache, "a b\rc d", 3, {"a", "b", kNone}, true},
        {"CR inside quotes is data", emLFFApache, "a \"b\rc\" d", 3, {"a", "b\rc", "d"}, true},
        {"bare field before CR LF", emLFFApache, "a b\r", 3, {"a", "b", kNone}, true},
        {"IIS drops one blank", emLFFIISLog, "1.2.3.4, -, 1/1/00, 10:00:00,", 5,
         {"1.2.3.4", kNone, "1/1/00", "10:00:00", kNone}, true},
        {"IIS passes doubled separators", emLFFIISLog, "a,,b", 2, {"a", "b"}, true},
        {"W3C tabs and spaces", emLFFW3CExtended, "a\tb  c", 4, {"a", "b", "c", kNone}, true},
        {"W3C ignores quotes", emLFFW3CExtended, "\"a b\"", 2, {"\"a", "b\""}, true},
        {"leading blanks", emLFFApache, "   a", 2, {"a", kNone}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CTokenized got = fn_x_Tokenize(c.format, c.line, c.fieldCount);
        EXPECT_EQ(got.fields, c.want);
        EXPECT_EQ(got.lineEnded, c.lineEnded);
    }
}

// Checks the returned position, from which a caller can tell what is left of the line.
TEST(LogLineParserTest, TokenizerStopsOnTheLineEndAndLeavesTheRest) {
    // Ended: the cursor is on the line-end byte; not ended: where the next
    // field would start.
    EXPECT_EQ(fn_x_Tokenize(emLFFApache, "a b", 5).cursor, 3u);
    // The closing quote sits at offset 4, so the cursor must step past it to the "\n" at 5.
    EXPECT_EQ(fn_x_Tokenize(emLFFApache, "a \"b\"", 5).cursor, 5u);
    // The order is full after b, so the cursor rests on the c at offset 4 instead of the blank at
    // 3.
    EXPECT_EQ(fn_x_Tokenize(emLFFApache, "a b c", 2).cursor, 4u);

    // Two lines in one buffer: the first line's fields never take bytes of
    // the second.
    CLogLineParser parser;
    parser.m_iDetectedFormat = emLFFApache;
    parser.mfn_v_InitDelimiters();
    parser.m_aiFieldOrder.assign(kTextSlots, kTextSlots + 4);
    // The line end follows directly on an escaped closing quote. The order has room for four
    // fields, so a tokenizer that stepped over the "\n" would put c into the third slot.
    CLineBuffer buffer("a \\\"b\\\"\nc d");
    bool ended = false;
    parser.mfn_pch_TokenizeLine(buffer.data(), ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(parser.m_record.mfn_psz_GetText(kTextSlots[2]), nullptr);
}

// Feeds one text per case to a new parser and reads the result as a 64-bit value, whatever kind of
// field it was.
TEST(LogLineParserTest, SetItemValueConvertsEachKind) {
    struct Case {
        const char* what;
        int32_t type;
        int32_t dateOrder;
        const char* text;
        // Slot to read back, which can differ from the type passed in: times taken in microseconds
        // or seconds are both stored in the millisecond slot.
        int32_t slot;
        // Zero covers both a refused text and a slot that was never written, because a new record
        // reads 0.
        int64_t want;
    };
    // Two-digit years turn over between 70 and 71: 70 gives 2070 and 71 gives 1971. 13:55:36 is
    // 13*3600 + 55*60 + 36 = 50136, and second 60 is accepted, so 23:59:60 gives 86400.
    // Microseconds round to the nearest millisecond, 1499 to 1 and 1500 to 2. Integers clamp to 32
    // bits; the lowest one reads back as 0x80000000, a positive number, because the 64-bit read
    // does not extend the sign.
    const Case cases[] = {
        {"bracketed, day first", emLFFTCLFTime, emLDFDayMonthYear, "[10/Oct/2000:13:55:36 -0700", emLFFTCLFTime,
         fn_i64_At(2000, 10, 10, 13, 55, 36)},
        {"bracketed, wrong order", emLFFTCLFTime, emLDFYearMonthDay, "[10/Oct/2000:13:55:36 -0700", emLFFTCLFTime, 0},
        {"bracketed, no year", emLFFTCLFTime, emLDFDayMonthYear, "[10/Oct", emLFFTCLFTime, 0},
        {"bracketed after 2050", emLFFTCLFTime, emLDFDayMonthYear, "01/Jan/2051:00:00:00", emLFFTCLFTime, 0},
        {"month names count case", emLFFTCLFTime, emLDFDayMonthYear, "10/oct/2000:13:55:36", emLFFTCLFTime, 0},
        {"bracketed, numeric month", emLFFTCLFTime, emLDFNone, "12/31/1999 23:59:59", emLFFTCLFTime,
         fn_i64_At(1999, 12, 31, 23, 59, 59)},
        {"date, two-digit 70", emLFFTDate, emLDFDayMonthYear, "01/02/70", emLFFTDate, fn_i64_At(2070, 2, 1)},
        {"date, two-digit 71", emLFFTDate, emLDFDayMonthYear, "01/02/71", emLFFTDate, fn_i64_At(1971, 2, 1)},
        {"date, year first", emLFFTDate, emLDFYearMonthDay, "2011-02-03", emLFFTDate, fn_i64_At(2011, 2, 3)},
        {"date, year day month", emLFFTDate, emLDFYearDayMonth, "2011-03-02", emLFFTDate, fn_i64_At(2011, 2, 3)},
        {"date, month first", emLFFTDate, emLDFMonthDayYear, "Feb/03/2011", emLFFTDate, fn_i64_At(2011, 2, 3)},
        {"date, day 32", emLFFTDate, emLDFDayMonthYear, "32/01/2011", emLFFTDate, 0},
        {"date, no year", emLFFTDate, emLDFDayMonthYear, "10/10", emLFFTDate, fn_i64_At(5000, 10, 10)},
        {"time of day", emLFFTTime, 0, "13:55:36", emLFFTTime, 50136},
        {"time of day at the limits", emLFFTTime, 0, "23:59:60", emLFFTTime, 86400},
        {"time of day out of range", emLFFTTime, 0, "25:00:00", emLFFTTime, 0},
        {"time of day without seconds", emLFFTTime, 0, "10:00", emLFFTTime, 0},
        {"microseconds round down", emLFFTTimeTakenInMicroseconds, 0, "1499", emLFFTTimeTakenInMilliseconds, 1},
        {"microseconds round up", emLFFTTimeTakenInMicroseconds, 0, "1500", emLFFTTimeTakenInMilliseconds, 2},
        {"seconds", emLFFTTimeTakenInSeconds, 0, "3", emLFFTTimeTakenInMilliseconds, 3000},
        {"integer leading digits", emLFFTSCBytes, 0, " +42abc", emLFFTSCBytes, 42},
        {"integer saturates high", emLFFTSCBytes, 0, "99999999999", emLFFTSCBytes, 2147483647},
        {"integer saturates low", emLFFTSCBytes, 0, "-99999999999", emLFFTSCBytes, 0x80000000LL},
        {"dash stores nothing", emLFFTSCBytes, 0, "-", emLFFTSCBytes, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogLineParser parser;
        parser.m_iDetectedDateFormat = c.dateOrder;
        // The setter takes a writable pointer, so the literal is copied first; writing into a
        // string literal is undefined.
        std::string text = c.text;
        parser.mfn_v_SetItemValue(c.type, text.data());
        EXPECT_EQ(parser.m_record.mfn_i64_GetTime(c.slot), c.want);
    }
}

// Lines of one minute share the parse of their date, hour and minute: a
// parser that has read other date-times before gives each text what a fresh
// parser gives, through mfn_v_SetItemValue and through the tokenizer (which
// drops the bracket).
TEST(LogLineParserTest, DateTimesReadInARowEqualFreshReads) {
    // The order of the texts matters, since each is read with whatever the one before it left in
    // the parser. Neighbours share a minute but differ in the seconds (36, 37, then 61), break off
    // early, or change only one digit or separator. The impossible 29 February 2023 comes twice in
    // a row, so a refusal has to hold on the second read too. The first text returns at the end,
    // after year-first ones.
    const char* const texts[] = {
        "[10/Oct/2000:13:55:36 -0700", "[10/Oct/2000:13:55:37 -0700", "[10/Oct/2000:13:55:61 -0700",
        "[10/Oct/2000:13:55:60",       "[10/Oct/2000:13:55",          "[10/Oct/2000:13:55:",
        "[10/Oct/2000:13:55:5",        "[10/Oct/2000:13:55x36",       "[10/Oct/2000:13:56:00",
        "[10/Oct/2000:13:5",           "[10/Oct/2000:13:555:36",      "[10/Oct/2000:1:2:3",
        "10/Oct/2000:13:55:36",        "[11/Oct/2000:13:55:36",       "[29/Feb/2023:10:00:00",
        "[29/Feb/2023:10:00:01",       "[01/Jan/2051:00:00:00",       "[01/Jan/2051:00:00:01",
        "[10/Oct/2000 13:55:36",       "[2000/10/10:13:55:36",        "[2000/10/10:13:55:37",
        "[10/Oct/2000:13:55:36 -0700",
    };
    // Gives the reference value: a parser with no earlier reads takes a private copy of the text
    // and returns what its slot holds.
    const auto fresh = [](int32_t order, const std::string& text) {
        CLogLineParser parser;
        parser.m_iDetectedDateFormat = order;
        std::string copy = text;
        parser.mfn_v_SetItemValue(emLFFTCLFTime, copy.data());
        return parser.m_record.mfn_i64_GetTime(emLFFTCLFTime);
    };
    // These two parsers live through all the rounds, one for each way in, so that what they
    // remember carries over from text to text.
    CLogLineParser direct;
    CLogLineParser tokenizing;
    tokenizing.m_iDetectedFormat = emLFFNCSACombined;
    tokenizing.mfn_v_InitDelimiters();
    // The date is the second field, so the tokenizer has to cut the address before it reaches the
    // bracket.
    tokenizing.m_aiFieldOrder = {emLFFTRemoteHost, emLFFTCLFTime};
    // Day-first comes back after year-first, so a result remembered under one order must not
    // answer for the other, in either direction of the change.
    for (const int32_t order : {emLDFDayMonthYear, emLDFYearMonthDay, emLDFDayMonthYear}) {
        direct.m_iDetectedDateFormat = order;
        tokenizing.m_iDetectedDateFormat = order;
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(text) + ", order " + std::to_string(order));
            std::string copy = text;
            direct.mfn_v_SetItemValue(emLFFTCLFTime, copy.data());
            // The slot is not reset between texts, so a refused text must overwrite the time of
            // the one before it with 0 to match the fresh parser.
            EXPECT_EQ(direct.m_record.mfn_i64_GetTime(emLFFTCLFTime), fresh(order, text));

            // The tokenizer needs a closed bracket pair to keep a text with a blank in it, such as
            // the one ending in -0700, as one field. Texts without an opening bracket get both.
            const std::string bracketed = text[0] == '[' ? std::string(text) + "]" : "[" + std::string(text) + "]";
            CLineBuffer line("1.2.3.4 " + bracketed);
            // No expected value is -1, so a tokenizer run that leaves the slot alone shows up as a
            // mismatch. This includes refused dates, where it must write 0.
            tokenizing.m_record.mfn_v_SetTime(emLFFTCLFTime, -1);
            bool lineEnded = false;
            tokenizing.mfn_pch_TokenizeLine(line.data(), lineEnded);
            // Drops the first and last character, the two brackets, so the reference parser sees
            // just the text between them.
            const std::string inside = bracketed.substr(1, bracketed.size() - 2);
            EXPECT_EQ(tokenizing.m_record.mfn_i64_GetTime(emLFFTCLFTime), fresh(order, inside));
        }
    }
}

TEST(LogLineParserTest, ImpossibleDatesAndTimesStoreNothingValid) {
    struct Case {
        const char* text;
        int32_t type;
        int64_t want;  // 0: refused
    };
    // February follows the full leap-year rule: 2024 has a 29th, 1900 does not because it divides
    // by 100 but not by 400, and 2000 does because it divides by 400. The limits are tried from
    // both sides, with 30 April accepted and 31 April refused. Hour 24, minute 60 and second 61
    // each refuse the whole date-time instead of rolling over into the next unit.
    const Case cases[] = {
        {"[28/Feb/2023:10:00:00 +0000]", emLFFTCLFTime, fn_i64_At(2023, 2, 28, 10)},
        {"[29/Feb/2023:10:00:00 +0000]", emLFFTCLFTime, 0},
        {"[29/Feb/2024:10:00:00 +0000]", emLFFTCLFTime, fn_i64_At(2024, 2, 29, 10)},
        {"[29/Feb/1900:10:00:00 +0000]", emLFFTCLFTime, 0},
        {"[29/Feb/2000:10:00:00 +0000]", emLFFTCLFTime, fn_i64_At(2000, 2, 29, 10)},
        {"[31/Apr/2024:10:00:00 +0000]", emLFFTCLFTime, 0},
        {"[30/Apr/2024:10:00:00 +0000]", emLFFTCLFTime, fn_i64_At(2024, 4, 30, 10)},
        {"[31/Dec/2024:10:00:00 +0000]", emLFFTCLFTime, fn_i64_At(2024, 12, 31, 10)},
        {"[01/Jan/2024:24:00:00 +0000]", emLFFTCLFTime, 0},
        {"[01/Jan/2024:23:60:00 +0000]", emLFFTCLFTime, 0},
        {"[01/Jan/2024:23:59:61 +0000]", emLFFTCLFTime, 0},
        {"31/06/2024", emLFFTDate, 0},
        {"29/02/2023", emLFFTDate, 0},
        {"29/02/2024", emLFFTDate, fn_i64_At(2024, 2, 29)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CLogLineParser parser;
        parser.m_iDetectedDateFormat = emLDFDayMonthYear;
        std::string text = c.text;
        parser.mfn_v_SetItemValue(c.type, text.data());
        EXPECT_EQ(parser.m_record.mfn_i64_GetTime(c.type), c.want);
    }

    // A time of day cannot say "none" in its slot (0 is midnight): it marks
    // the line instead.
    for (const char* time : {"24:00:00", "10:60:00", "25:00:00"}) {
        SCOPED_TRACE(time);
        CLogLineParser parser;
        std::string text = time;
        parser.mfn_v_SetItemValue(emLFFTTime, text.data());
        EXPECT_TRUE(parser.m_bImpossibleTime);
    }
    // A new parser, so the flag cannot come from the loop above; the last ordinary second of the
    // day must leave it unset.
    CLogLineParser parser;
    std::string text = "23:59:59";
    parser.mfn_v_SetItemValue(emLFFTTime, text.data());
    EXPECT_FALSE(parser.m_bImpossibleTime);
}

TEST(LogLineParserTest, TextFieldsSplitRequestsAndUrlsInPlace) {
    struct Case {
        int32_t type;
        const char* text;
        Fields want;  // method, stem, query, protocol
    };
    // A part that is present but empty differs from one that is absent: "GET /a?" gives an empty
    // query, "GET /a" gives none, and "GET " gives an empty stem. Text after the protocol is
    // dropped, so junk appears in no part. A bare URL is cut at its first blank and fills neither
    // method nor protocol.
    const Case cases[] = {
        {emLFFTFirstLineofRequest, "GET /a/b.html?x=1 HTTP/1.1", {"GET", "/a/b.html", "x=1", "HTTP/1.1"}},
        {emLFFTFirstLineofRequest, "GET", {"GET", kNone, kNone, kNone}},
        {emLFFTFirstLineofRequest, "GET /a", {"GET", "/a", kNone, kNone}},
        {emLFFTFirstLineofRequest, "GET ", {"GET", "", kNone, kNone}},
        {emLFFTFirstLineofRequest, "GET /a?", {"GET", "/a", "", kNone}},
        {emLFFTFirstLineofRequest, "GET /a?q=1", {"GET", "/a", "q=1", kNone}},
        {emLFFTFirstLineofRequest, "GET /a HTTP/1.0 junk", {"GET", "/a", kNone, "HTTP/1.0"}},
        {emLFFTFirstLineofRequest, "-", {kNone, kNone, kNone, kNone}},
        {emLFFTRequestURL, "/p?q=1 x", {kNone, "/p", "q=1", kNone}},
        {emLFFTRequestURL, "/p x", {kNone, "/p", kNone, kNone}},
    };
    // Must keep the order of the entries in want, because the two lists are compared position by
    // position.
    const int32_t parts[] = {emLFFTMethod, emLFFTFileName, emLFFTQueryString, emLFFTRequestProtocol};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CLogLineParser parser;
        std::string text = c.text;
        parser.mfn_v_SetItemValue(c.type, text.data());
        Fields got;
        for (int32_t slot : parts) {
            const char* value = parser.m_record.mfn_psz_GetText(slot);
            got.push_back(value ? std::optional<std::string>(value) : kNone);
        }
        EXPECT_EQ(got, c.want);
        // The whole-field slot now reads as its first part.
        const std::optional<std::string>& first = c.want[c.type == emLFFTFirstLineofRequest ? 0 : 1];
        // A dash leaves the slot null, and there is then nothing to compare.
        if (const char* whole = parser.m_record.mfn_psz_GetText(c.type)) {
            EXPECT_EQ(whole, first);
        }
    }

    CLogLineParser parser;
    std::string empty;
    // An empty text counts as no value: the slot must stay null instead of pointing at an empty
    // string.
    parser.mfn_v_SetItemValue(emLFFTUserAgent, empty.data());
    parser.mfn_v_SetItemValue(emLFFTClientIP, empty.data());
    std::string agent = "Mozilla/5.0 (X11)";
    // Neither of these two types may write to the user agent slot, which is still expected to be
    // null below.
    parser.mfn_v_SetItemValue(emLFFTIgnored, agent.data());
    parser.mfn_v_SetItemValue(emLFFTSenderAddress, agent.data());
    EXPECT_EQ(parser.m_record.mfn_psz_GetText(emLFFTUserAgent), nullptr);
    parser.mfn_v_SetItemValue(emLFFTUserAgent, agent.data());
    // Both sides are character pointers, so this compares addresses, not contents. The record
    // keeps the caller's pointer, and the text has to outlive every read of the slot.
    EXPECT_EQ(parser.m_record.mfn_psz_GetText(emLFFTUserAgent), agent.data());
}

// Unlike the in-place tokenizer, this one takes const text and an explicit length and fills a
// vector of strings, so the input stays whole and can be parsed again.
TEST(LogLineParserTest, DetectionTokenizerCopiesTokens) {
    CLogLineParser parser;
    std::vector<std::string> tokens;
    const std::string line = "a  b \"c d\" [e f] \"\" g\tX\r\nnext line";
    ASSERT_TRUE(parser.mfn_b_ParseOneLine(line.c_str(), tokens, static_cast<int>(line.size())));
    // Two blanks in a row give an empty token between a and b. Quotes are removed, so "" gives an
    // empty token as well, while brackets stay on as [e f]. A tab separates like a blank, and
    // nothing after the CR LF is read.
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "", "b", "c d", "[e f]", "", "g", "X"}));

    const std::string quotedLast = "1 \"agent x\"\r\n";
    // The vector still holds the eight tokens of the first line, so the call must replace its
    // contents, not append to them.
    ASSERT_TRUE(parser.mfn_b_ParseOneLine(quotedLast.c_str(), tokens, static_cast<int>(quotedLast.size())));
    EXPECT_EQ(tokens, (std::vector<std::string>{"1", "agent x"}));

    const std::string blank = " \t\n";
    // A line of nothing but blanks fails instead of returning empty tokens, and so does a length
    // of 0, whatever the text holds.
    EXPECT_FALSE(parser.mfn_b_ParseOneLine(blank.c_str(), tokens, static_cast<int>(blank.size())));
    EXPECT_FALSE(parser.mfn_b_ParseOneLine(line.c_str(), tokens, 0));

    const std::string huge = std::string(20000, 'x') + " y\n";
    ASSERT_TRUE(parser.mfn_b_ParseOneLine(huge.c_str(), tokens, static_cast<int>(huge.size())));
    ASSERT_EQ(tokens.size(), 2u);
    // A token is capped at 16383 characters and the rest of it is thrown away, not carried into a
    // further token: the 20000 x's still count as one and y is the second.
    EXPECT_EQ(tokens[0].size(), 16383u);
}

TEST(LogLineParserTest, DateOrderFromOneDateText) {
    struct Case {
        const char* date;
        // The user's own order, which matters only when the numbers fit both day-first and
        // month-first.
        ELogDateFormat locale;
        bool ok;
        ELogDateFormat want;
    };
    // A leading four-digit year or a month name settles the order, and so does a number above 12:
    // 13/01/2011 must be day-first and 2011-13-01 must be year, day, month. 01/02/2011 fits both
    // ways and follows the locale. A year-first locale cannot apply to it, so month-first is
    // taken. With fewer than three parts the call fails.
    const Case cases[] = {
        {"2011-02-03", emLDFMonthDayYear, true, emLDFYearMonthDay},
        {"2011-13-01", emLDFMonthDayYear, true, emLDFYearDayMonth},
        {"2000/Oct/10", emLDFMonthDayYear, true, emLDFYearMonthDay},
        {"2000/10/Oct", emLDFMonthDayYear, true, emLDFYearDayMonth},
        {"Oct/10/2000", emLDFDayMonthYear, true, emLDFMonthDayYear},
        {"[10/Oct/2000:13:55:36 -0700]", emLDFMonthDayYear, true, emLDFDayMonthYear},
        {"13/01/2011", emLDFMonthDayYear, true, emLDFDayMonthYear},
        {"01/13/2011", emLDFDayMonthYear, true, emLDFMonthDayYear},
        {"01/02/2011", emLDFDayMonthYear, true, emLDFDayMonthYear},
        {"01/02/2011", emLDFMonthDayYear, true, emLDFMonthDayYear},
        {"01/02/2011", emLDFYearMonthDay, true, emLDFMonthDayYear},
        {"2011-02", emLDFMonthDayYear, false, emLDFNone},
        {"", emLDFMonthDayYear, false, emLDFNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        CLogLineParser parser;
        parser.m_eLocaleDateOrder = c.locale;
        // Starts at a value that no case expects, so the failing cases also prove that the call
        // writes emLDFNone into its output.
        ELogDateFormat order = emLDFDetect;
        EXPECT_EQ(parser.mfn_b_CheckLogFileDateFormatFromDateStr(c.date, order), c.ok);
        EXPECT_EQ(order, c.want);
    }
}

TEST(LogLineParserTest, DateOrderOfALineUsesTheDateFieldOrTheUsersOrder) {
    CLogLineParser parser;
    // The date is the fourth entry here and the bracketed text is the fourth token of the line, so
    // the call finds it by its position in the order.
    parser.m_aiFieldOrder = {emLFFTRemoteHost, emLFFTRemoteLogName, emLFFTRemoteUserName, emLFFTCLFTime,
                             emLFFTFirstLineofRequest};
    const std::string apache = "1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 200 1\n";
    ELogDateFormat order = emLDFDetect;
    ASSERT_TRUE(parser.mfn_b_CheckDateFormatOfLine(apache.c_str(), static_cast<int>(apache.size()), order));
    EXPECT_EQ(order, emLDFDayMonthYear);

    parser.m_aiFieldOrder = {emLFFTDate, emLFFTTime, emLFFTRemoteHost};
    const std::string ambiguous = "01/02/2011 10:00:00 1.2.3.4\n";
    // The same line is read under both locales, so the answer can only come from the locale and
    // not from the text.
    for (ELogDateFormat locale : {emLDFDayMonthYear, emLDFMonthDayYear}) {
        parser.m_eLocaleDateOrder = locale;
        ASSERT_TRUE(parser.mfn_b_CheckDateFormatOfLine(ambiguous.c_str(), static_cast<int>(ambiguous.size()), order));
        EXPECT_EQ(order, locale);
    }
    // A date text of no known shape takes the user's order as it is.
    parser.m_eLocaleDateOrder = emLDFYearMonthDay;
    const std::string broken = "x 10:00:00 1.2.3.4\n";
    // Here the call succeeds although the text is no date, and year-first is passed on unchanged,
    // where an ambiguous but well-formed date would have turned it into month-first.
    ASSERT_TRUE(parser.mfn_b_CheckDateFormatOfLine(broken.c_str(), static_cast<int>(broken.size()), order));
    EXPECT_EQ(order, emLDFYearMonthDay);

    // With no date field in the order there is nothing to decide. The call still succeeds and
    // resets order, which holds year-first from the step before, to emLDFNone.
    parser.m_aiFieldOrder = {emLFFTRemoteHost};
    ASSERT_TRUE(parser.mfn_b_CheckDateFormatOfLine(ambiguous.c_str(), static_cast<int>(ambiguous.size()), order));
    EXPECT_EQ(order, emLDFNone);
}

TEST(LogLineParserTest, UsersDateOrderComesFromLcTimeAndDefaultsToMonthFirst) {
    // The C locale writes dates as %m/%d/%y.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(fn_e_GetUserLocaleDateOrder(), emLDFMonthDayYear);
    // A newly built parser already carries the user's order, which is why the tests above assign
    // the member when they need another one.
    EXPECT_EQ(CLogLineParser().m_eLocaleDateOrder, emLDFMonthDayYear);
}
