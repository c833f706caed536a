// Copyright (c) Kurmo Rivex developers.
#include "foundation/IPAddr.h"

#include <gtest/gtest.h>

#include <array>

#include "TestSupport.h"
#include "foundation/ConfigFileManager.h"
#include "foundation/EventLog.h"

namespace {

using Words = std::array<uint16_t, 8>;

// Copies the words into a std::array so that one EXPECT_EQ compares all eight and prints them on
// failure.
Words fn_x_Words(const CIPAddr& a) {
    Words w;
    for (int i = 0; i < 8; ++i) w[static_cast<size_t>(i)] = a.m_awWords[i];
    return w;
}

// Sets the type and the words directly, so expected addresses do not depend on the parsers under
// test. Word 0 is the leftmost group of the written address.
CIPAddr fn_x_V6(const Words& w) {
    CIPAddr a;
    a.m_iType = CIPAddr::eIPv6;
    for (int i = 0; i < 8; ++i) a.m_awWords[i] = w[static_cast<size_t>(i)];
    return a;
}

CIPAddr fn_x_V4(DWORD value) {
    CIPAddr a;
    a.mfn_v_SetIPv4(value);
    return a;
}

// GoogleTest builds a new fixture object for each test, so every test has its own log capture and
// directory objects.
class IPAddrTest : public ::testing::Test {
protected:
    std::string EventLog() { return m_log.mfn_s_Text(); }

    CEventLogCapture m_log;
    CTempDir m_dir;
};

// Refused texts are listed with the value 0, because the address is checked after a failure as
// well as after a success.
TEST_F(IPAddrTest, DottedTexts) {
    struct Case {
        const char* text;
        bool ok;
        DWORD value;
    };
    // clang-format off
    const Case cases[] = {
        {"192.168.0.1",     true,  0xC0A80001},
        {"255.255.255.255", true,  0xFFFFFFFF},
        {"10..0.1",         true,  0x0A000001},  // an empty part is 0
        {"1.2.3.",          true,  0x01020300},
        {"1.2.3.4.5",       true,  0x01020304},  // after the fourth part: ignored
        {"1.2.3.4.x y",     true,  0x01020304},
        {"192.168.0.256",   false, 0},
        {"192.168.0.1000",  false, 0},
        {"192.168.0.0001",  false, 0},
        {"192.168.0",       false, 0},
        {"192.168.a.1",     false, 0},
        {"1.2.3.4 ",        false, 0},  // any other character
        {"-1.2.3.4",        false, 0},
        {"0.0.0.0",         false, 0},  // refused as an address
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(fn_dw_ParseIPv4Addr(c.text), c.value) << c.text;
        // Starting from an IPv6 address with every word filled makes a leftover type or word
        // visible.
        CIPAddr a = fn_x_V6({1, 2, 3, 4, 5, 6, 7, 8});
        EXPECT_EQ(fn_b_Ascii2Addr(c.text, a), c.ok) << c.text;
        // The type and the value change even when the text is refused: the address is then IPv4
        // with value 0.
        EXPECT_EQ(a.m_iType, CIPAddr::eIPv4) << c.text;
        EXPECT_EQ(a.mfn_dw_GetIPv4(), c.value) << c.text;
        if (c.ok) {
            EXPECT_EQ(a, fn_x_V4(c.value)) << c.text << ": the other words are cleared";
        }
    }
    CIPAddr a;
    ASSERT_TRUE(fn_b_Ascii2Addr("192.168.0.1", a));
    EXPECT_EQ(a.mfn_s_GetAddrStr(), "192.168.0.1");
    // The highest byte is printed first, and a value with the top bit set must not come out
    // negative.
    EXPECT_EQ(fn_s_IPv4ToStr(0xFF00FF01), "255.0.255.1");
}

// Groups after "::" are placed from the end, by a count of the colons that follow it. In "fe80::1
// rest:2" one colon follows, so two groups are expected: the 1 goes to word 6, and word 7 stays 0
// because reading stopped at the blank.
TEST_F(IPAddrTest, ColonTexts) {
    struct Case {
        const char* text;
        bool ok;
        // Left empty in refused rows, where the words are not compared.
        Words words;
    };
    // clang-format off
    const Case cases[] = {
        {"::1",                      true,  {0, 0, 0, 0, 0, 0, 0, 1}},
        {"2001:db8::1",              true,  {0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}},
        {"FE80::A:b",                true,  {0xfe80, 0, 0, 0, 0, 0, 0xa, 0xb}},
        {"1:2:3:4:5:6:7:8",          true,  {1, 2, 3, 4, 5, 6, 7, 8}},
        {"1:2:3:4:5:6:7:8:9",        true,  {1, 2, 3, 4, 5, 6, 7, 8}},  // a ninth group is ignored
        {"1::12345",                 true,  {1, 0, 0, 0, 0, 0, 0, 0x2345}},  // low four digits
        {"1::",                      true,  {1, 0, 0, 0, 0, 0, 0, 0}},
        {"fe80::1%eth0",             true,  {0xfe80, 0, 0, 0, 0, 0, 0, 1}},
        {"fe80::1 rest",             true,  {0xfe80, 0, 0, 0, 0, 0, 0, 1}},  // a blank ends the groups
        // ... but the colons after "::" are counted to the end of the text.
        {"fe80::1 rest:2",           true,  {0xfe80, 0, 0, 0, 0, 0, 1, 0}},
        {"zz::1",                    true,  {0, 0, 0, 0, 0, 0, 0, 1}},  // not hexadecimal: 0
        // A dotted tail is read where the seventh group starts, after its
        // first part has filled the sixth word.
        {"1:2:3:4:5:1.2.3.4",        true,  {1, 2, 3, 4, 5, 1, 0x102, 0x304}},
        {"::1.2.3.4",                true,  {0, 0, 0, 0, 0, 1, 0x102, 0x304}},
        {"1:2:3:4:5:6:1.2.3.4",      false, {}},
        // IPv4-mapped: the first dotted part is read as a group.
        {"::ffff:192.168.0.1",       true,  {0, 0, 0, 0, 0xffff, 0x192, 0xc0a8, 0x0001}},
        {"::1:2:3:4:5:6:7",          true,  {0, 1, 2, 3, 4, 5, 6, 7}},
        {"::1:2:3:4:5:6:7:8",        true,  {1, 2, 3, 4, 5, 6, 7, 8}},  // seven colons after "::"
        {"::1:2:3:4:5:6:7:8:9",      false, {}},  // eight
        {"1:2:3.4.5.6",              false, {}},  // dotted tail not at the seventh group
    };
    // clang-format on
    for (const Case& c : cases) {
        // Starts as IPv4, so the IPv6 type seen below must come from the parse. It is set for
        // refused texts too.
        CIPAddr a = fn_x_V4(0x01020304);
        bool ok = fn_b_Ascii2Addr(c.text, a);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(a.m_iType, CIPAddr::eIPv6) << c.text;
        if (c.ok) {
            EXPECT_EQ(fn_x_Words(a), c.words) << c.text;
        }
    }
    CIPAddr a;
    ASSERT_TRUE(fn_b_Ascii2Addr("::1", a));
    // The printed form writes out every group and never shortens zeros to "::".
    EXPECT_EQ(a.mfn_s_GetAddrStr(), "0:0:0:0:0:0:0:1");
    ASSERT_TRUE(fn_b_ParseIPv6Addr("ABCDE::F", a));
    // Only the low four digits of "ABCDE" are kept, and digits are printed in lower case.
    EXPECT_EQ(a.mfn_s_GetAddrStr(), "bcde:0:0:0:0:0:0:f");
    // A type that is neither IPv4 nor IPv6 prints as empty text.
    a.m_iType = 5;
    EXPECT_EQ(a.mfn_s_GetAddrStr(), "");
}

// The first "." or ":" decides the kind, and it has to be among the first five characters. In
// "abcd:1" the colon is the fifth and counts; in "abcde:1" it is the sixth, so the text is
// refused.
TEST_F(IPAddrTest, KindIsDecidedWithinTheFirstFiveCharacters) {
    struct Case {
        const char* text;
        bool ok;
        int type;
    };
    // clang-format off
    const Case cases[] = {
        {"abcd:1",      true,  CIPAddr::eIPv6},
        {"abcde:1",     false, -1},
        {"abcdef:1",    false, -1},
        {"12345.1.2.3", false, -1},
        {"1.2:3::4",    false, CIPAddr::eIPv4},  // "." first: a bad dotted text
        {"",            false, -1},
        {"host",        false, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        CIPAddr a;
        // No kind has the value -1, so finding it unchanged shows that the text was refused before
        // a kind was chosen.
        a.m_iType = -1;
        EXPECT_EQ(fn_b_Ascii2Addr(c.text, a), c.ok) << c.text;
        EXPECT_EQ(a.m_iType, c.type) << c.text;
    }
    CIPAddr a;
    // A null text is refused with false, like an undecidable one.
    EXPECT_FALSE(fn_b_Ascii2Addr(static_cast<const char*>(nullptr), a));
}

TEST_F(IPAddrTest, ViewsEndAtTheirLength) {
    const std::string line = "10.0.0.1 - - [x]";
    CIPAddr a;
    // The blank after the fourth part makes the whole line a bad address.
    EXPECT_FALSE(fn_b_Ascii2Addr(line.c_str(), a));
    EXPECT_TRUE(fn_b_Ascii2Addr(std::string_view(line).substr(0, 8), a));
    EXPECT_EQ(a.mfn_s_GetAddrStr(), "10.0.0.1");
    const std::string v6 = "::ffff:1.2.3.4:9:9:9";
    ASSERT_TRUE(fn_b_Ascii2Addr(std::string_view(v6).substr(0, 14), a));
    EXPECT_EQ(fn_x_Words(a), (Words{0, 0, 0, 0, 0xffff, 1, 0x102, 0x304}));
}

// A signed comparison would take 0xC8000001 and 0x80000000 for negative numbers and turn the first
// two rows round. For IPv6 the leftmost differing word decides: {1, ..., 9} is less than {2, ...,
// 0}.
TEST_F(IPAddrTest, OrderIsUnsignedAndByTheReceiversType) {
    struct Case {
        CIPAddr a;
        CIPAddr b;
        bool less;
        bool greater;
    };
    // clang-format off
    const Case cases[] = {
        {fn_x_V4(0x0A000001), fn_x_V4(0xC8000001), true,  false},  // 10.0.0.1 < 200.0.0.1
        {fn_x_V4(0x80000000), fn_x_V4(0x7FFFFFFF), false, true},
        {fn_x_V4(0xC0A80001), fn_x_V4(0xC0A80001), false, false},
        {fn_x_V6({1, 0, 0, 0, 0, 0, 0, 9}), fn_x_V6({2, 0, 0, 0, 0, 0, 0, 0}), true, false},
        {fn_x_V6({0, 0, 0, 0, 0, 0, 0, 0x8000}), fn_x_V6({0, 0, 0, 0, 0, 0, 0, 0x7fff}), false, true},
        {fn_x_V6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), fn_x_V6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less) << c.a.mfn_s_GetAddrStr() << " " << c.b.mfn_s_GetAddrStr();
        EXPECT_EQ(c.a > c.b, c.greater) << c.a.mfn_s_GetAddrStr() << " " << c.b.mfn_s_GetAddrStr();
    }
    // An IPv4 receiver compares only the IPv4 values, whatever the other is.
    CIPAddr v6 = fn_x_V6({5, 0, 0xffff, 0, 0, 0, 0, 0});
    // The first two words of the IPv6 address read as the IPv4 value 5, and 4 is less than 5.
    EXPECT_TRUE(fn_x_V4(4) < v6);
    // Here the receiver is IPv6, so the words are compared: 5 against 4 in word 0.
    EXPECT_FALSE(v6 < fn_x_V4(4));
}

class IPAddrConfigTest : public IPAddrTest {
protected:
    // Saves a into node "ip" of a file and returns the file's text.
    std::string Saved(const CIPAddr& a) {
        CConfigFileManager file;
        EXPECT_TRUE(file.mfn_b_BeginSave(m_dir.file("ip.ml")));
        CConfigNode* node = file.m_root.mfn_p_AddChildNode("ip");
        EXPECT_TRUE(a.mfn_b_Save(node));
        // The node is ended before the save is, and the file is read only after both, when its
        // text is complete.
        node->mfn_b_EndNode();
        file.mfn_v_EndSave();
        return fn_s_ReadWholeFile(m_dir.file("ip.ml"));
    }
    // Loads node "ip" of a file with the given key lines into a.
    bool Loaded(const std::string& keys, CIPAddr& a) {
        // The key lines are inserted as they are and the closing tag follows directly, so each
        // line must bring its own line end.
        fn_v_WriteWholeFile(m_dir.file("in.ml"), "<ip>\r\n" + keys + "</ip>\r\n");
        CConfigFileManager file;
        EXPECT_TRUE(file.mfn_b_Read(m_dir.file("in.ml")));
        CConfigNode* node = file.m_root.mfn_p_FindChildNode("ip", nullptr);
        EXPECT_NE(node, nullptr);
        // EXPECT_NE records a failure but does not leave the function, so the pointer is tested
        // again before it is used.
        return node != nullptr && a.mfn_b_Load(node);
    }
};

// An IPv6 address is saved as four hexadecimal numbers, each made of two words with the first word
// in the low half: 0x2001 and 0xdb8 give db82001, and the last pair 0 and 1 gives 10000. IPv4 is
// saved as dotted text without a type line.
TEST_F(IPAddrConfigTest, SavedFormsAndTheirRoundTrip) {
    struct Case {
        CIPAddr a;
        const char* lines;
    };
    // clang-format off
    const Case cases[] = {
        {fn_x_V4(0xC0A80001), "\t<ip>\r\n\t\taddr=\"192.168.0.1\" \r\n\t</ip>\r\n"},
        {fn_x_V6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}),
         "\t<ip>\r\n\t\ttype=1\r\n\t\taddr=\"db82001 0 0 10000\" \r\n\t</ip>\r\n"},
        {fn_x_V6({0xffff, 0xffff, 0, 0, 0, 0, 0xabcd, 0}),
         "\t<ip>\r\n\t\ttype=1\r\n\t\taddr=\"ffffffff 0 0 abcd\" \r\n\t</ip>\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string text = Saved(c.a);
        EXPECT_NE(text.find(c.lines), std::string::npos) << text;
        // Nines in every word show whether loading replaces all of them.
        CIPAddr back = fn_x_V6({9, 9, 9, 9, 9, 9, 9, 9});
        // The 6 skips "<ip>" and its line end, so just the key lines are left; Loaded adds its own
        // tags around them.
        const std::string keys = text.substr(text.find("<ip>") + 6, text.find("\t</ip>") - text.find("<ip>") - 6);
        ASSERT_TRUE(Loaded(keys, back)) << keys;
        EXPECT_EQ(back, c.a) << keys;
    }
}

// Without a type line the address loads as IPv4, in dotted or in hexadecimal form. The first
// number fills words 0 and 1, low half first: c0a80001 becomes 0x0001 and 0xc0a8. A bad dotted
// text still loads, as address 0, and extra blanks between the numbers are skipped.
TEST_F(IPAddrConfigTest, LoadForms) {
    struct Case {
        const char* keys;
        int type;
        Words words;
    };
    // clang-format off
    const Case cases[] = {
        {"addr=\"192.168.0.1\"\r\n",                0, {{0x0001, 0xc0a8, 0, 0, 0, 0, 0, 0}}},
        {"addr=\"c0a80001 0 0 0\"\r\n",             0, {{0x0001, 0xc0a8, 0, 0, 0, 0, 0, 0}}},
        {"addr=\"1.2.3.999\"\r\n",                  0, {{0, 0, 0, 0, 0, 0, 0, 0}}},  // no error
        {"type=1\r\naddr=\"db82001 0 0 10000\"\r\n", 1, {{0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}}},
        {"type=1\r\naddr=\"  1  2 3 4 \"\r\n",      1, {{1, 0, 2, 0, 3, 0, 4, 0}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        CIPAddr a = fn_x_V6({9, 9, 9, 9, 9, 9, 9, 9});
        ASSERT_TRUE(Loaded(c.keys, a)) << c.keys;
        EXPECT_EQ(a.m_iType, c.type) << c.keys;
        EXPECT_EQ(fn_x_Words(a), c.words) << c.keys;
    }
    // A failed load is not undone: the type is already the new one while the address value is
    // still the old one.
    CIPAddr a = fn_x_V4(0x01020304);
    EXPECT_FALSE(Loaded("type=1\r\n", a)) << "\"addr\" is required";
    EXPECT_EQ(a.m_iType, 1) << "the type is read before \"addr\" is missed";
    EXPECT_EQ(a.mfn_dw_GetIPv4(), 0x01020304u);
}

// Four ways to be unreadable: too few numbers, no hexadecimal digits, text after a valid start,
// and a number of nine digits that does not fit 32 bits. Unlike a missing "addr", which returns
// false, these throw.
TEST_F(IPAddrConfigTest, UnreadableHexadecimalAddressThrows) {
    for (const char* keys : {"addr=\"1 2 3\"\r\n", "type=1\r\naddr=\"zz\"\r\n", "type=1\r\naddr=\"1 2 3 x\"\r\n",
                             "type=1\r\naddr=\"100000000 0 0 0\"\r\n"}) {
        CIPAddr a;
        // A plain try block is used because the message is checked too; reaching the line after
        // the call means nothing was thrown.
        try {
            Loaded(keys, a);
            ADD_FAILURE() << keys << ": no exception";
        } catch (const CKException& e) {
            EXPECT_STREQ(e.what(), "failed in reading ip address");
        }
    }
    EXPECT_TRUE(m_log.mfn_b_HasLine("SERIOUS ERROR!", "failed in reading ip address"));
}

}  // namespace
