// Copyright (c) Kurmo Rivex developers.
//
// The tokenizer's fast paths against plain references: the block scans at
// every alignment, the memo of the last date text, and a line with more
// fields than the tokenizer collects before storing them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis/LogLineParser.h"
#include "analysis/LogLineScan.h"

namespace {

// The first byte of stops (or the NUL) from p, byte by byte.
size_t fn_i_ReferenceFind(const char* p, const std::string& stops) { return std::strcspn(p, stops.c_str()); }

size_t fn_i_ReferenceBlank(const char* p) {
    size_t n = 0;
    while (static_cast<unsigned char>(p[n]) > 0x20) ++n;
    return n;
}

// The first "\n" or "\r" from p, NULs passed.
size_t fn_i_ReferenceLineEnd(const char* p) {
    size_t n = 0;
    while (p[n] != '\n' && p[n] != '\r') ++n;
    return n;
}

}  // namespace

TEST(LogLineScanTest, ScansStopAtTheFirstWantedByteAtEveryAlignment) {
    // Wanted bytes before the start must not count; high bytes are above
    // 0x20 whatever the signedness of char.
    const std::string filler = "ab\x80\xff!~";
    for (size_t start = 0; start < 32; ++start) {
        for (size_t length = 0; length < 40; ++length) {
            for (const char stop : {'"', '\n', '\\', '\0', ' ', '\t', '\x01', '\r'}) {
                SCOPED_TRACE(testing::Message() << start << " " << length << " " << int(stop));
                std::vector<char> bytes(128, '"');
                std::fill(bytes.begin() + 16, bytes.end(), ' ');
                bytes.back() = '\n';  // ends the line-end scan, which passes NULs
                char* text = bytes.data() + 16 + start;
                std::memset(bytes.data() + 16, '\n', start);  // stops before the text
                for (size_t i = 0; i < length; ++i) text[i] = filler[i % filler.size()];
                text[length] = stop;
                text[length + 1] = '\0';
                const std::string quoteStops = std::string("\"\n\\");
                EXPECT_EQ(static_cast<size_t>(logscan::fn_pch_FindAny(text, '"', '\n', '\\') - text),
                          fn_i_ReferenceFind(text, quoteStops));
                EXPECT_EQ(static_cast<size_t>(logscan::fn_pch_FindAny(text, ']', '\n', '\n') - text),
                          fn_i_ReferenceFind(text, "]\n"));
                EXPECT_EQ(static_cast<size_t>(logscan::fn_pch_FindBlankOrControl(text) - text),
                          fn_i_ReferenceBlank(text));
                EXPECT_EQ(static_cast<size_t>(logscan::fn_pch_FindLineEnd(text) - text), fn_i_ReferenceLineEnd(text));
            }
        }
    }
}

TEST(LogLineScanTest, DateMemoGivesTheTimesOfAFreshParser) {
    struct Step {
        int32_t type;
        int32_t order;
        const char* text;
    };
    // One parser reads the texts in turn, so each may meet the memo of the
    // one before it.
    const Step steps[] = {
        {emLFFTCLFTime, emLDFDayMonthYear, "[10/Oct/2000:13:55:36 -0700"},
        {emLFFTCLFTime, emLDFDayMonthYear, "[10/Oct/2000:13:55:37 -0700"},
        {emLFFTCLFTime, emLDFDayMonthYear, "10/Oct/2000:23:59:59"},
        {emLFFTCLFTime, emLDFDayMonthYear, "10/Oct/20001:00:00:00"},  // longer year
        {emLFFTCLFTime, emLDFDayMonthYear, "10/Oct/2000"},            // ends after the date
        {emLFFTCLFTime, emLDFDayMonthYear, "10/Oct/200"},             // ends inside the memo
        {emLFFTCLFTime, emLDFDayMonthYear, "10/Oct/2000:24:60:60"},
        {emLFFTCLFTime, emLDFDayMonthYear, "29/Feb/2023:10:00:00"},
        {emLFFTCLFTime, emLDFDayMonthYear, "29/Feb/2024:10:00:00"},
        {emLFFTCLFTime, emLDFMonthDayYear, "10/Oct/2000:13:55:36"},  // other order
        {emLFFTCLFTime, emLDFNone, "12/31/1999 23:59:59"},
        {emLFFTCLFTime, emLDFNone, "12/31/1999 00:00:01"},
        {emLFFTDate, emLDFNone, "12/31/1999"},
        {emLFFTDate, emLDFNone, "12/31/1999 x"},
        {emLFFTDate, emLDFYearMonthDay, "2011-02-03"},
        {emLFFTDate, emLDFYearMonthDay, "2011-02-03"},
        {emLFFTDate, emLDFYearMonthDay, "2011-02-3"},
        {emLFFTDate, emLDFYearMonthDay, "2011-02-30"},
        {emLFFTDate, emLDFDayMonthYear, "01/02/70"},
        {emLFFTDate, emLDFDayMonthYear, "01/02/71"},
        {emLFFTDate, emLDFDayMonthYear, "01/02/0000000000000000000071"},  // longer than the memo
        {emLFFTDate, emLDFDayMonthYear, "01/02/0000000000000000000071"},
        {emLFFTDate, emLDFDayMonthYear, "01/02/0000000000000000000070"},
        {emLFFTCLFTime, emLDFDayMonthYear, "01/Jan/2051:00:00:00"},
        {emLFFTCLFTime, emLDFDayMonthYear, "01/Jan/2050:00:00:00"},
        {emLFFTCLFTime, emLDFDayMonthYear, "01/Jan/2050:7:5:3"},
        {emLFFTCLFTime, emLDFDayMonthYear, "01/Jan/2050:123:5:3"},
        {emLFFTCLFTime, emLDFDayMonthYear, "01/Jan"},
        {emLFFTCLFTime, emLDFDayMonthYear, "01/Jan/2050:00:00:00"},
    };
    CLogLineParser memo;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        CLogLineParser fresh;
        fresh.m_iDetectedDateFormat = step.order;
        memo.m_iDetectedDateFormat = step.order;
        std::string a = step.text;
        std::string b = step.text;
        fresh.mfn_v_SetItemValue(step.type, a.data());
        memo.mfn_v_SetItemValue(step.type, b.data());
        EXPECT_EQ(memo.m_record.mfn_i64_GetTime(step.type), fresh.m_record.mfn_i64_GetTime(step.type));
    }
}

TEST(LogLineScanTest, LineWithMoreFieldsThanOneBatchKeepsEveryValue) {
    // 40 fields, the last five stored; the ignored ones are cut all the same.
    CLogLineParser parser;
    parser.m_iDetectedFormat = emLFFW3CExtended;
    parser.mfn_v_InitDelimiters();
    parser.m_aiFieldOrder.assign(35, emLFFTIgnored);
    const int32_t stored[] = {emLFFTRemoteHost, emLFFTSiteName, emLFFTFirstLineofRequest, emLFFTSCBytes,
                              emLFFTUserAgent};
    parser.m_aiFieldOrder.insert(parser.m_aiFieldOrder.end(), std::begin(stored), std::end(stored));
    std::string line;
    size_t lastIgnored = 0;
    for (int i = 0; i < 35; ++i) {
        lastIgnored = line.size();
        line += "f" + std::to_string(i) + " ";
    }
    line += "host site GET+/x 1234 agent\r\n";
    line.push_back('\0');
    bool ended = false;
    char* end = parser.mfn_pch_TokenizeLine(line.data(), ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(end, line.data() + line.size() - 3);  // on the CR
    EXPECT_STREQ(parser.m_record.mfn_psz_GetText(emLFFTRemoteHost), "host");
    EXPECT_STREQ(parser.m_record.mfn_psz_GetText(emLFFTSiteName), "site");
    EXPECT_STREQ(parser.m_record.mfn_psz_GetText(emLFFTMethod), "GET+/x");
    EXPECT_EQ(parser.m_record.mfn_i_GetInt(emLFFTSCBytes), 1234);
    EXPECT_STREQ(parser.m_record.mfn_psz_GetText(emLFFTUserAgent), "agent");
    EXPECT_STREQ(line.data() + lastIgnored, "f34") << "an ignored field is cut";
}
