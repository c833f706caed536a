// Copyright (c) Kurmo Rivex developers.
#include "foundation/AsciiStrSearchTreeItem.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class AsciiStrSearchTreeItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root.mfn_v_AddString("Opera", "Opera", 2);
        m_root.mfn_v_AddString("Opera Mini", "Opera Mini", 4);
        m_root.mfn_v_AddString("MSIE", "Internet Explorer", 2);
        m_root.mfn_v_AddString("Linux", "Linux", 0);
        m_root.mfn_v_AddString("Linux*CentOS", "CentOS", 0);
        m_root.mfn_v_AddString("Net\x80" "Front", "NetFront", 4);
        m_root.mfn_v_AddString("Foo+Bar", "Foo Bar", 1);
    }

    CAsciiStrSearchTreeItem m_root;
};

TEST_F(AsciiStrSearchTreeItemTest, FindsTheLongestKeywordFollowedByANonLetter) {
    struct Case {
        const char* text;
        size_t start;
        const char* found;  // nullptr: nothing
        size_t matchEnd;    // offset in text
    };
    // clang-format off
    const Case cases[] = {
        {"Opera Mini 4",        0, "Opera Mini", 10},
        {"Opera 9",             0, "Opera",       5},
        {"Operator",            0, nullptr,       0},
        {"Opera+Mini",          0, "Opera Mini", 10},  // "+" reads as a blank
        {"Opera",               0, "Opera",       5},  // the end is a non-letter
        {"Opera Minimal",       0, "Opera",       5},  // longer try fails, shorter wins
        {"OperaMini",           0, nullptr,       0},
        {"Opera\xE9",           0, "Opera",       5},  // bytes >= 128 end a word
        {"opera 9",             0, nullptr,       0},  // no case folding
        {"MSIE6.0",             0, "Internet Explorer", 4},
        {"X11; Linux i686",     5, "Linux",      10},
        {"Linux; U; CentOS 5",  0, "CentOS",     16},  // rest after any gap
        {"LinuxCentOS",         0, "CentOS",     11},  // gap may be empty
        {"Linux x86_64",        0, "Linux",       5},
        {"Linuxoid 2",          0, nullptr,       0},
        {"Linux; CentOSX",      0, "Linux",       5},  // wildcard rest needs a word end too
        {"Net",                 0, "NetFront",    3},  // keyword cut at byte 128
        {"Net\x80" "Front",     0, "NetFront",    3},
        {"NetFront",            0, nullptr,       0},
        {"Foo+Bar",             0, nullptr,       0},  // "+" in a keyword is unreachable
        {"Foo Bar",             0, nullptr,       0},
        {"",                    0, nullptr,       0},
    };
    // clang-format on
    for (const Case& c : cases) {
        const char* text = c.text;
        const char* end = reinterpret_cast<const char*>(0x1);  // must be overwritten on success only
        CAsciiStrSearchTreeItem* node = m_root.mfn_p_Search(text + c.start, nullptr, &end);
        if (c.found == nullptr) {
            EXPECT_EQ(node, nullptr) << c.text;
            EXPECT_EQ(end, reinterpret_cast<const char*>(0x1)) << c.text;
            continue;
        }
        ASSERT_NE(node, nullptr) << c.text;
        EXPECT_EQ(node->mfn_s_GetValueText(), c.found) << c.text;
        EXPECT_EQ(end, text + c.matchEnd) << c.text;
    }
}

TEST_F(AsciiStrSearchTreeItemTest, NodesCarryValueDepthAndWildcard) {
    const char* text = "Linux CentOS";
    CAsciiStrSearchTreeItem* centos = m_root.mfn_p_Search(text);
    ASSERT_NE(centos, nullptr);
    EXPECT_EQ(centos->mfn_i_GetDepth(), 11) << "\"*\" adds no depth";
    EXPECT_EQ(centos->mfn_i_GetValue(), 0);
    CAsciiStrSearchTreeItem* linuxNode = m_root.mfn_p_Search("Linux");
    ASSERT_NE(linuxNode, nullptr);
    EXPECT_TRUE(linuxNode->mfn_b_IsWildcard());
    EXPECT_EQ(linuxNode->mfn_i_GetDepth(), 5);

    CAsciiStrSearchTreeItem* mini = m_root.mfn_p_Search("Opera Mini");
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(mini->mfn_i_GetValue(), 4);
    EXPECT_EQ(mini->mfn_i_GetDepth(), 10);
    EXPECT_FALSE(mini->mfn_b_IsWildcard());
    EXPECT_FALSE(m_root.mfn_b_HasKeyword());
}

TEST_F(AsciiStrSearchTreeItemTest, AddingAKeywordAgainReplacesItsEntry) {
    m_root.mfn_v_AddString("Opera", "Opera 2", 9);
    CAsciiStrSearchTreeItem* node = m_root.mfn_p_Search("Opera 9");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mfn_s_GetValueText(), "Opera 2");
    EXPECT_EQ(node->mfn_i_GetValue(), 9);
    ASSERT_NE(m_root.mfn_p_Search("Opera Mini"), nullptr);
    EXPECT_EQ(m_root.mfn_p_Search("Opera Mini")->mfn_s_GetValueText(), "Opera Mini");
}

TEST_F(AsciiStrSearchTreeItemTest, SearchFromAFirstCharacterSlotAndWithinABoundedText) {
    const char* text = "Opera Mini 4";
    CAsciiStrSearchTreeItem* slot = m_root.mfn_p_GetChild(static_cast<unsigned char>('O' + 128));
    ASSERT_EQ(slot, m_root.mfn_p_GetChild('O')) << "bytes share the slot of their low 7 bits";
    ASSERT_NE(slot, nullptr);
    CAsciiStrSearchTreeItem* node = slot->mfn_p_Search(text + 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mfn_s_GetValueText(), "Opera Mini");

    // A text bounded before the end of the buffer: the bound is the end.
    const char* matchEnd = nullptr;
    node = m_root.mfn_p_Search(text, text + 8, &matchEnd);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mfn_s_GetValueText(), "Opera");
    EXPECT_EQ(matchEnd, text + 5);
    const char* centos = "Linux CentOS";
    node = m_root.mfn_p_Search(centos, centos + 7);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mfn_s_GetValueText(), "Linux");
}

TEST_F(AsciiStrSearchTreeItemTest, StartDepthAndDeletingTheSlots) {
    CAsciiStrSearchTreeItem root;
    EXPECT_FALSE(root.mfn_b_HasChildren());
    root.mfn_v_AddString("bot", "Bot", 1, 3);
    ASSERT_TRUE(root.mfn_b_HasChildren());
    CAsciiStrSearchTreeItem* node = root.mfn_p_Search("bot/1.0");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mfn_i_GetDepth(), 6);
    root.mfn_v_DeleteChildren();
    EXPECT_FALSE(root.mfn_b_HasChildren());
    EXPECT_EQ(root.mfn_p_Search("bot/1.0"), nullptr);

    // A node below drops its own subtrees only; the root's own keyword (an
    // empty one) stays when the root's children go.
    root.mfn_v_AddString("", "Root", 7);
    root.mfn_v_AddString("ab", "AB", 2);
    root.mfn_v_AddString("xy", "XY", 3);
    root.mfn_p_GetChild('a')->mfn_v_DeleteChildren();
    EXPECT_EQ(root.mfn_p_Search("ab"), nullptr);
    ASSERT_NE(root.mfn_p_Search("xy"), nullptr);
    EXPECT_EQ(root.mfn_p_Search("xy")->mfn_s_GetValueText(), "XY");
    root.mfn_v_DeleteChildren();
    EXPECT_EQ(root.mfn_p_Search("xy"), nullptr);
    EXPECT_EQ(root.mfn_s_GetValueText(), "Root");
    EXPECT_EQ(root.mfn_p_Search(" "), &root);
}

// A node with many children (a list of codes, then a slot index) finds each
// of them at every size, bytes of 128 and more in the slot of their low 7
// bits, and nothing for a code it does not have.
TEST(AsciiStrSearchTreeItemWideTest, ANodeWithManyChildrenFindsEachOne) {
    CAsciiStrSearchTreeItem root;
    const std::string codes = "abcdefghijklmnopqrstuvwxyz0123456789-_";
    for (size_t i = 0; i < codes.size(); ++i) {
        root.mfn_v_AddString((codes.substr(i, 1) + "k").c_str(), "K" + codes.substr(i, 1), static_cast<int32_t>(i));
        for (size_t j = 0; j <= i; ++j) {
            SCOPED_TRACE(testing::Message() << i << " children, code " << codes[j]);
            CAsciiStrSearchTreeItem* found = root.mfn_p_Search((codes.substr(j, 1) + "k rest").c_str());
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->mfn_i_GetValue(), static_cast<int32_t>(j));
            const unsigned char high = static_cast<unsigned char>(codes[j]) | 0x80;
            EXPECT_EQ(root.mfn_p_GetChild(high), root.mfn_p_GetChild(static_cast<unsigned char>(codes[j])));
        }
        EXPECT_EQ(root.mfn_p_GetChild('!'), nullptr);
        EXPECT_EQ(root.mfn_p_Search("!k"), nullptr);
    }
    root.mfn_v_DeleteChildren();
    EXPECT_FALSE(root.mfn_b_HasChildren());
    EXPECT_EQ(root.mfn_p_GetChild('a'), nullptr);
    root.mfn_v_AddString("ak", "again", 1);
    EXPECT_NE(root.mfn_p_Search("ak"), nullptr);
}

}  // namespace
