// Copyright (c) Kurmo Rivex developers.
#include "foundation/PasswordCipher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "foundation/EventLog.h"

namespace {

using std::string;

// The fields are std::string because text may hold NUL bytes. Each byte of text is combined by XOR
// with the key byte at its place and stored as two hex digits: 'a' is 0x61, and 0x61 ^ 0x01 gives
// "60".
struct SCipherCase {
    string text;
    string key;
    string stored;
};

// clang-format off
const SCipherCase kCipherCases[] = {
    // text                      key              stored
    {"abc",                      "\x01",          "606362"},
    {"abc",                      "abc",           "000000"},
    {"abcd",                     "ab",            "00000206"},   // key repeats
    {"a",                        "abc",           "00"},         // key longer than text
    {"\xff\x80",                 "\x7f",          "80ff"},       // high bytes in text
    {"A",                        "\xc1",          "80"},         // high byte in key
    {"\xff",                     "\x01",          "fe"},         // lower-case digits
    {string("\0x", 2),           "x",             "7800"},       // NUL in text
    {"",                         "user",          ""},
};
// clang-format on

TEST(PasswordCipherTest, EncryptsToHexAndBack) {
    // XOR undoes itself, so each row is checked in both directions. The key starts again when it
    // runs out: "abcd" under "ab" ends in 0x63 ^ 0x61 = 02 and 0x64 ^ 0x62 = 06.
    for (const SCipherCase& c : kCipherCases) {
        SCOPED_TRACE("stored " + c.stored);
        EXPECT_EQ(fn_s_EncryptPassword(c.text, c.key), c.stored);
        EXPECT_EQ(fn_s_DecryptPassword(c.stored, c.key), c.text);
    }
}

TEST(PasswordCipherTest, EveryByteValueRoundTrips) {
    string text;
    for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
    // Five bytes, two of them above 0x7f, so sign extension of a char would show.
    const string key = "us\x80r\xfe";
    const string stored = fn_s_EncryptPassword(text, key);
    ASSERT_EQ(stored.size(), 512u);
    EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), string::npos);
    EXPECT_EQ(fn_s_DecryptPassword(stored, key), text);
}

TEST(PasswordCipherTest, ReadsUpperCaseAndCountsOtherCharactersAsZero) {
    EXPECT_EQ(fn_s_DecryptPassword("FE", "\x01"), "\xff");
    EXPECT_EQ(fn_s_DecryptPassword("fE7f", "\x01"), "\xff~");
    EXPECT_EQ(fn_s_DecryptPassword("zz", "\x01"), "\x01");
    // 'g' counts as 0, so "g1" is 0x01, and 0x01 ^ 0x01 is a NUL; the length is given because a
    // plain literal would end there.
    EXPECT_EQ(fn_s_DecryptPassword("g1", "\x01"), string("\0", 1));
}

TEST(PasswordCipherTest, EmptyKeyKeepsPasswordInClear) {
    EXPECT_EQ(fn_s_EncryptPassword("secret", ""), "secret");
    EXPECT_EQ(fn_s_DecryptPassword("secret", ""), "secret");
    EXPECT_EQ(fn_s_DecryptPassword("", "user"), "");
}

TEST(PasswordCipherTest, OddLengthComesBackUnchanged) {
    // Hex pairs have an even length, so this cannot be a stored password, even though its
    // characters are all hex digits.
    EXPECT_EQ(fn_s_DecryptPassword("abc", "user"), "abc");
    EXPECT_EQ(fn_s_DecryptPassword("0", "user"), "0");
}

}  // namespace
