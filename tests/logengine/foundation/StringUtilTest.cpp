// Copyright (c) Kurmo Rivex developers.
#include "foundation/StringUtil.h"

#include <gtest/gtest.h>

namespace {

// One input and what trimming its left side, its right side and both sides must give.
struct STrimCase {
    const char* text;
    const char* left;
    const char* right;
    const char* both;
};

// clang-format off
const STrimCase kTrimCases[] = {
    // text             left            right           both
    {"  a b  ",         "a b  ",        "  a b",        "a b"},
    {"\ta ",            "\ta ",         "\ta",          "\ta"},
    {" a\t",            "a\t",          " a\t",         "a\t"},
    {" a\r\n",          "a\r\n",        " a\r\n",       "a\r\n"},
    {"   ",             "",             "",             ""},
    {"",                "",             "",             ""},
    {"x",               "x",            "x",            "x"},
    {" \t ",            "\t ",          " \t",          "\t"},
};
// clang-format on

TEST(StringUtilTest, TrimsBlanksOnlyOnTheirSide) {
    for (const STrimCase& c : kTrimCases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        // Only the space is a blank. In " a\t" the tab is kept, and in " a\r\n" the line end stops
        // the right trim, so that result equals the input.
        EXPECT_EQ(fn_s_TrimLeft(c.text), c.left);
        EXPECT_EQ(fn_s_TrimRight(c.text), c.right);
        EXPECT_EQ(fn_s_Trim(c.text), c.both);
    }
}

TEST(StringUtilTest, KeepsEmbeddedNulBytes) {
    // The length 5 is needed: built from the literal alone, the string would end at the zero byte
    // and hold just " a".
    const std::string text(" a\0b ", 5);
    EXPECT_EQ(fn_s_Trim(text), std::string("a\0b", 3));
}

}  // namespace
