// Copyright (c) Kurmo Rivex developers.
#include "foundation/CharsetUtil.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "foundation/EventLog.h"

namespace {

// Sends the event log to a private file so that tests can count its lines.
class CharsetTest : public ::testing::Test {
protected:
    int LogCount(const std::string& text) { return static_cast<int>(m_log.mfn_i_Count(text)); }

    CEventLogCapture m_log;
};

// Convenience wrapper over the buffer interface; "<fail>" on -1.
std::string ToUtf8(const std::string& in, int codePage, int dstSize = 1024) {
    std::vector<char> buf(static_cast<size_t>(dstSize) + 1);
    const int n = CCharsetUtil::mfn_i_ConvertToUTF8(in.data(), static_cast<int>(in.size()), buf.data(), dstSize, codePage);
    return n < 0 ? "<fail>" : std::string(buf.data(), static_cast<size_t>(n));
}

const char kBeijingGb[] = "\xB1\xB1\xBE\xA9";
const char kBeijingUtf8[] = "\xE5\x8C\x97\xE4\xBA\xAC";

TEST_F(CharsetTest, CharsetNameTableKeepsItsNumbers) {
    struct Case {
        const char* name;
        int codePage;
    };
    // clang-format off
    const Case cases[] = {
        {"asmo-708", 708}, {"dos-720", 720}, {"iso-8859-6", 28596}, {"windows-1256", 1256},
        {"iso-8859-4", 1257}, {"ibm852", 852}, {"iso-8859-2", 28592}, {"gb2312", 936}, {"euc-cn", 936},
        {"gbk", 936}, {"gb", 936}, {"hz-gb-2312", 52936}, {"big5", 950}, {"cp866", 866},
        {"iso-8859-5", 28595}, {"koi8-r", 20866}, {"koi8-ru", 21866}, {"iso-8859-7", 1253},
        {"dos-862", 862}, {"iso-8859-8-i", 38598}, {"iso-8859-8", 1255}, {"_autodetect", 50932},
        {"euc-jp", 51932}, {"iso-2022-jp", 932}, {"euc-kr", 949}, {"windows-874", 874},
        {"iso-8859-9", 1254}, {"utf-8", 65001}, {"utf8", 65001}, {"x-user-defined", 50000},
        {"windows-1258", 1258}, {"windows-1252", 1252}, {"iso-8859-1", 1252},
        // any mix of case
        {"GB2312", 936}, {"Gb2312", 936}, {"UTF-8", 65001}, {"ISO-8859-1", 1252},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(CCharsetUtil::mfn_i_GetCodepageIDByName(c.name), c.codePage) << c.name;
        // Each page a charset name maps to is in the code-page list.
        EXPECT_NE(CCharsetUtil::mfn_s_GetComplexNameByCodepageID(c.codePage), "") << c.name;
    }
    EXPECT_EQ(LogCount("wrong code page"), 0);

    EXPECT_EQ(CCharsetUtil::mfn_i_GetCodepageIDByName("latin-1"), 0);
    EXPECT_EQ(CCharsetUtil::mfn_i_GetCodepageIDByName(nullptr), 0);
    EXPECT_EQ(LogCount(": wrong code page name:latin-1"), 1);
    EXPECT_EQ(LogCount("wrong code page name:"), 2);
}

TEST_F(CharsetTest, DescriptiveNamesRoundTrip) {
    EXPECT_EQ(CCharsetUtil::mfn_s_GetComplexNameByCodepageID(1252), "Western European (Windows)(iso-8859-1)");
    EXPECT_EQ(CCharsetUtil::mfn_i_GetCodepageIDByComplexName("Western European (Windows)(iso-8859-1)"), 1252);
    EXPECT_EQ(CCharsetUtil::mfn_s_GetComplexNameByCodepageID(0), "Auto detect");
    EXPECT_EQ(CCharsetUtil::mfn_i_GetCodepageIDByComplexName("Auto detect"), 0);
    ASSERT_GT(CCharsetUtil::mfn_i_GetCodepageCount(), 30);
    for (int i = 0; i < CCharsetUtil::mfn_i_GetCodepageCount(); ++i) {
        const int id = CCharsetUtil::mfn_i_GetCodepageIDAt(i);
        const std::string name = CCharsetUtil::mfn_s_GetComplexNameByCodepageID(id);
        EXPECT_EQ(CCharsetUtil::mfn_i_GetCodepageIDByComplexName(name.c_str()), id) << name;
    }
    EXPECT_EQ(LogCount("wrong code page"), 0);

    EXPECT_EQ(CCharsetUtil::mfn_i_GetCodepageIDByComplexName("western european (windows)(iso-8859-1)"), 0);
    EXPECT_EQ(CCharsetUtil::mfn_s_GetComplexNameByCodepageID(12345), "");
    EXPECT_EQ(LogCount("wrong code page complex name:western european"), 1);
    EXPECT_EQ(LogCount(": wrong code page id"), 1);
}

TEST_F(CharsetTest, EveryIconvNameOfTheListOpens) {
    int convertible = 0;
    for (int i = 0; i < CCharsetUtil::mfn_i_GetCodepageCount(); ++i) {
        const int id = CCharsetUtil::mfn_i_GetCodepageIDAt(i);
        const std::string name = CCharsetUtil::mfn_s_GetIconvName(id);
        if (name.empty()) continue;
        iconv_t cd = iconv_open("UTF-8", name.c_str());
        EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << id << " " << name;
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        ++convertible;
    }
    EXPECT_GT(convertible, 30);
}

TEST_F(CharsetTest, CodePageToUtf8) {
    struct Case {
        int codePage;
        std::string native;
        std::string utf8;
    };
    const Case cases[] = {
        {936, kBeijingGb, kBeijingUtf8},
        {936, std::string("ab") + kBeijingGb + "c", std::string("ab") + kBeijingUtf8 + "c"},
        {1252, "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
        {20866, "\xF6", "\xD0\x96"},
        {50220, "\x1B$BF|K\\\x1B(B", "\xE6\x97\xA5\xE6\x9C\xAC"},  // stateful: the shift back is written
        {65001, kBeijingUtf8, kBeijingUtf8},
        {0, kBeijingUtf8, kBeijingUtf8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(c.native, c.codePage), c.utf8) << c.codePage;
    }
    EXPECT_EQ(LogCount("Failed"), 0);
}

TEST_F(CharsetTest, ConversionLengthsNulAndInPlace) {
    char buf[64];
    // A length below 0: NUL-terminated, the NUL converted and counted.
    EXPECT_EQ(CCharsetUtil::mfn_i_ConvertToUTF8(kBeijingGb, -1, buf, sizeof buf, 936), 7);
    EXPECT_STREQ(buf, kBeijingUtf8);
    // Empty and NULL sources give an empty text.
    buf[0] = 'x';
    EXPECT_EQ(CCharsetUtil::mfn_i_ConvertToUTF8(nullptr, 5, buf, sizeof buf, 936), 0);
    EXPECT_EQ(buf[0], '\0');
    buf[0] = 'x';
    EXPECT_EQ(CCharsetUtil::mfn_i_ConvertToUTF8("", -1, buf, sizeof buf, 936), 0);
    EXPECT_EQ(buf[0], '\0');
    // In place, as the search-phrase decoder does.
    std::strcpy(buf, kBeijingGb);
    EXPECT_EQ(CCharsetUtil::mfn_i_ConvertToUTF8(buf, 4, buf, sizeof buf, 936), 6);
    EXPECT_EQ(std::string(buf, 6), kBeijingUtf8);
    EXPECT_EQ(LogCount("Failed"), 0);
}

TEST_F(CharsetTest, ConversionFailures) {
    // Bytes the page does not define become U+FFFD, as the system does.
    EXPECT_EQ(ToUtf8("a\xFF" "b", 936), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(ToUtf8("a\xB1", 936), "a\xEF\xBF\xBD");  // cut after a lead byte
    EXPECT_EQ(ToUtf8("a\xFF" "b", 65001), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(LogCount("Failed"), 0);

    // A page iconv has no converter for.
    EXPECT_EQ(ToUtf8("abc", 50000), "<fail>");
    EXPECT_EQ(ToUtf8("abc", 4242), "<fail>");
    EXPECT_EQ(LogCount(": Failed in MultiByteToWideChar: abc"), 2);
    // Output that does not fit dst; dst left as it was.
    char small[4] = {'k', 'e', 'e', 'p'};
    EXPECT_EQ(CCharsetUtil::mfn_i_ConvertToUTF8(kBeijingGb, 4, small, 4, 936), -1);
    EXPECT_EQ(std::string(small, 4), "keep");
    EXPECT_EQ(LogCount("Failed in WideCharToMultiByte "), 1);
    // The 4096-unit work buffer.
    EXPECT_EQ(ToUtf8(std::string(4096, 'a'), 1252, 8192), std::string(4096, 'a'));
    EXPECT_EQ(ToUtf8(std::string(4097, 'a'), 1252, 8192), "<fail>");
}

TEST_F(CharsetTest, ConversionsFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 300; ++i) {
                if (ToUtf8(kBeijingGb, 936) != kBeijingUtf8) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST_F(CharsetTest, Utf8ToWide) {
    char16_t buf[4096];
    const char text[] = "a\xC3\xA9\xF0\x9F\x98\x80";
    ASSERT_EQ(CCharsetUtil::mfn_i_UTF8ToWide(text, 7, buf), 4);
    EXPECT_EQ(std::u16string(buf, 4), u"a\u00E9\U0001F600");
    EXPECT_EQ(CCharsetUtil::mfn_i_UTF8ToWide(text, -1, buf), 5);
    EXPECT_EQ(buf[4], u'\0');
    ASSERT_EQ(CCharsetUtil::mfn_i_UTF8ToWide("x\x80", 2, buf), 2);
    EXPECT_EQ(buf[1], u'\uFFFD');

    const std::string limit(4095, 'a');
    EXPECT_EQ(CCharsetUtil::mfn_i_UTF8ToWide(limit.data(), 4095, buf), 4095);
    EXPECT_EQ(CCharsetUtil::mfn_i_UTF8ToWide(limit.c_str(), -1, buf), -1);  // the NUL makes 4096
    EXPECT_EQ(LogCount("Failed in MultiByteToWideChar: aaa"), 1);
}

TEST_F(CharsetTest, AnsiIsUtf8PassedThroughUncapped) {
    const std::string accents = "\xC3\xA9\xC3\xA8";
    EXPECT_EQ(CCharsetUtil::mfn_s_AnsiToUTF8(accents), accents);
    EXPECT_EQ(CCharsetUtil::mfn_s_UTF8ToAnsi(accents), accents);
    EXPECT_EQ(CCharsetUtil::mfn_s_AnsiToUTF8(""), "");
    std::string longText;
    for (int i = 0; i < 3000; ++i) longText += "\xC3\xA9";  // 6000 bytes: no 2047-byte cap
    EXPECT_EQ(CCharsetUtil::mfn_s_AnsiToUTF8(longText), longText);
    EXPECT_EQ(CCharsetUtil::mfn_s_AnsiToUTF8(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(LogCount("Failed"), 0);

    // Malformed input: empty result and one line each. Overlong forms are
    // refused here although mfn_b_IsInvalidUTF8 accepts them.
    EXPECT_EQ(CCharsetUtil::mfn_s_AnsiToUTF8("caf\xE9"), "");
    EXPECT_EQ(CCharsetUtil::mfn_s_UTF8ToAnsi("\xC0\xAF"), "");
    EXPECT_EQ(LogCount("Failed in MultiByteToWideChar: "), 2);
}

TEST_F(CharsetTest, IsInvalidUtf8) {
    struct Case {
        const char* text;
        bool invalid;
    };
    const Case cases[] = {
        {"", false},
        {"plain ascii", false},
        {"\xC3\xA9\xC3\xA8", false},                  // two accented letters in a row
        {"\xE4\xB8\xAD", false},                      // three-byte character
        {"\xC0\x80", false},                          // overlong counts as well-formed
        {"\xED\xA0\x80", false},                      // so does a surrogate
        {"\xFE\x80\x80\x80\x80\x80\x80", false},      // seven-byte lead
        {"\x80", true},                               // lone continuation byte
        {"\xE4\xB8", true},                           // three-byte lead, one continuation, NUL
        {"\xC3" "A", true},                           // bad continuation
        {"\xFF", true},                               // never a lead
        {"ok \xC3\xA9 then \xBF", true},
    };
    for (const Case& c : cases) EXPECT_EQ(CCharsetUtil::mfn_b_IsInvalidUTF8(c.text), c.invalid) << c.text;
    EXPECT_FALSE(CCharsetUtil::mfn_b_IsInvalidUTF8(nullptr));
}

TEST_F(CharsetTest, Utf8CharLen) {
    struct Case {
        std::string text;
        int pos;
        int length;
    };
    const Case cases[] = {
        {"abc", 1, 1},
        {"\xC3" "A", 0, 2},                  // bad continuation: taken as double-byte
        {"A\xC3", 1, 1},                     // cut off at the last byte
        {"\xE4\xB8\xAD" "x", 0, 3},
        {"\xE4\xB8", 0, 2},                  // cut off, not at the last byte
        {"\x80" "x", 0, 2},                  // not a lead
        {"\xF0\x9F\x98\x80", 0, 4},
        {"\xFE\x80\x80\x80\x80\x80\x80", 0, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(CCharsetUtil::mfn_i_GetUTF8CharLen(c.text, c.pos), c.length) << c.text;
    // Positions outside the text: no character.
    EXPECT_EQ(CCharsetUtil::mfn_i_GetUTF8CharLen("abc", 3), 0);
    EXPECT_EQ(CCharsetUtil::mfn_i_GetUTF8CharLen("abc", -1), 0);
    EXPECT_EQ(CCharsetUtil::mfn_i_GetUTF8CharLen("", 0), 0);
}

}  // namespace
