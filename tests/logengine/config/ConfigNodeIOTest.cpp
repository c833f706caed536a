// Copyright (c) Kurmo Rivex developers.
#include "config/ConfigNodeIO.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ConfigNodeText.h"
#include "TestSupport.h"
#include "foundation/ConfigFileManager.h"

namespace {

// A record of one required number, for the list helpers.
struct SNumber {
    // The load fails only when the key v is missing, which lets a test break one element by
    // renaming its key.
    bool mfn_b_Save(CConfigNode* node) const { return node->mfn_b_AddIntValue("v", m_iValue); }
    bool mfn_b_Load(CConfigNode* node) { return fn_b_GetRequired(node, "v", m_iValue); }
    // Needed so that whole lists can be compared with EXPECT_EQ.
    bool operator==(const SNumber& other) const = default;

    int32_t m_iValue = 0;
};

struct SNumbers {
    // Each element becomes its own child node called item, written and read through the element's
    // own save and load.
    bool mfn_b_Save(CConfigNode* node) const { return fn_b_SaveChildNodes(node, "item", m_vItems); }
    bool mfn_b_Load(CConfigNode* node) { return fn_b_LoadChildNodes(node, "item", m_vItems); }

    kvector<SNumber> m_vItems;
};

// One key for each type the required getters read. The value of w is above 2147483647, so it would
// not survive a 32-bit read.
const char kKeys[] =
    "<rec>\n"
    "s=\"secret text\"\nl=\"a\" \"b\" \ni=-7\nw=12345678901\nb=1\n"
    "</rec>\n";

TEST(ConfigNodeIOTest, RequiredKeysReadOrLogOnlyTheKeyAndNode) {
    CConfigFileManager manager;
    ASSERT_TRUE(fn_b_ReadConfigText(kKeys, manager));
    CConfigNode* node = manager.m_root.mfn_p_FindChildNode("rec", nullptr);
    ASSERT_NE(node, nullptr);
    CEventLogCapture log;
    std::string text;
    kvector<std::string> list;
    int32_t number = 0;
    int64_t wide = 0;
    bool flag = false;
    // The chain stops at the first getter that fails, and the variables after it keep their
    // starting values.
    EXPECT_TRUE(fn_b_GetRequired(node, "s", text) && fn_b_GetRequired(node, "l", list) &&
                fn_b_GetRequired(node, "i", number) && fn_b_GetRequired(node, "w", wide) &&
                fn_b_GetRequired(node, "b", flag));
    EXPECT_EQ(text, "secret text");
    EXPECT_EQ(list, (kvector<std::string>{"a", "b"}));
    EXPECT_EQ(number, -7);
    EXPECT_EQ(wide, 12345678901);
    EXPECT_TRUE(flag);
    EXPECT_EQ(log.mfn_i_Count("missing key"), 0u);

    // Missing keys: false, numbers and booleans untouched, texts emptied.
    EXPECT_FALSE(fn_b_GetRequired(node, "s2", text));
    // The list still holds a and b from the reads above, so finding it empty later proves that the
    // failed read cleared it.
    EXPECT_FALSE(fn_b_GetRequired(node, "l2", list));
    EXPECT_FALSE(fn_b_GetRequired(node, "i2", number));
    EXPECT_FALSE(fn_b_GetRequired(node, "w2", wide));
    EXPECT_FALSE(fn_b_GetRequired(node, "b2", flag));
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(number, -7);
    EXPECT_EQ(wide, 12345678901);
    EXPECT_TRUE(flag);
    // Exactly one line is expected for each missing key, so neither a silent failure nor a
    // repeated message passes.
    for (const char* key : {"s2", "l2", "i2", "w2", "b2"})
        EXPECT_EQ(log.mfn_i_Count(fn_s_Format("message: missing key %s in node rec\r\n", key)), 1u) << key;
    // The text read under s contains this word. Neither the successful reads nor the failed ones
    // may put a value into the log.
    EXPECT_EQ(log.mfn_i_Count("secret"), 0u);
}

TEST(ConfigNodeIOTest, ListsSaveInOrderAndStopAtTheFirstBadElement) {
    SNumbers numbers;
    // The numbers are out of order on purpose: a save or load that sorted them would be noticed.
    numbers.m_vItems = {{3}, {1}, {2}};
    const std::string text = fn_s_SaveNode("list", numbers);
    EXPECT_EQ(text,
              "\t<list>\r\n"
              "\t\t<item>\r\n\t\t\tv=3\r\n\t\t</item>\r\n"
              "\t\t<item>\r\n\t\t\tv=1\r\n\t\t</item>\r\n"
              "\t\t<item>\r\n\t\t\tv=2\r\n\t\t</item>\r\n"
              "\t</list>\r\n");
    SNumbers loaded;
    ASSERT_TRUE(fn_b_LoadNode(text, "list", loaded));
    EXPECT_EQ(loaded.m_vItems, numbers.m_vItems);

    CEventLogCapture log;
    SNumbers broken;
    std::string bad = text;
    // Turns the key of the second item into x, so v is missing there. Loading takes 3 from the
    // first item, fails at the second and never reaches the third.
    bad.replace(bad.find("v=1"), 1, "x");
    EXPECT_FALSE(fn_b_LoadNode(bad, "list", broken));
    EXPECT_EQ(broken.m_vItems, (kvector<SNumber>{{3}}));  // the elements before the bad one stay
    // Two messages describe one failure: the getter names the key, and the list helper names the
    // element's node.
    EXPECT_EQ(log.mfn_i_Count("message: failed in loading item\r\n"), 1u);
    EXPECT_EQ(log.mfn_i_Count("missing key v in node item"), 1u);
}

TEST(ConfigNodeIOTest, BoolValuesAndSingleChildren) {
    SNumber number{9};
    // Booleans are stored as the numbers 1 and 0, and a single child is written the same way as
    // one element of a list.
    const std::string text = fn_s_SaveConfigText([&](CConfigNode& root) {
        fn_b_AddBoolValue(&root, "on", true);
        fn_b_AddBoolValue(&root, "off", false);
        EXPECT_TRUE(fn_b_SaveChildNode(&root, "one", number));
    });
    EXPECT_EQ(text, "\ton=1\r\n\toff=0\r\n\t<one>\r\n\t\tv=9\r\n\t</one>\r\n");
    CConfigFileManager manager;
    ASSERT_TRUE(fn_b_ReadConfigText(text, manager));
    SNumber loaded;
    EXPECT_TRUE(fn_b_LoadChildNode(&manager.m_root, "one", loaded));
    EXPECT_EQ(loaded.m_iValue, 9);
    // Changed from the loaded 9, so that the check after the failed load can tell an untouched
    // record from one filled again.
    loaded.m_iValue = 4;
    EXPECT_FALSE(fn_b_LoadChildNode(&manager.m_root, "two", loaded));
    EXPECT_EQ(loaded.m_iValue, 4);  // no such node: untouched
}

}  // namespace
