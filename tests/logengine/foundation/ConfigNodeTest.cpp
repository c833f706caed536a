// Copyright (c) Kurmo Rivex developers.
#include "foundation/ConfigNode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <functional>
#include <limits>
#include <locale>

#include "TestSupport.h"
#include "foundation/ConfigFileManager.h"
#include "foundation/EventLog.h"

namespace {

// Checks how a configuration tree is written to and read from text files, with real files in a
// temporary folder. A test either gives Parse a hand-written file text, or has RoundTrip save
// values through a separate writer and read them back, so that reading and writing are checked
// both alone and together. Parse and RoundTrip return the root of the one m_reader, so a second
// call changes the tree behind a reference from an earlier call. What the getters report is read
// from the captured log, and the exact bytes of a save from Saved.
class ConfigNodeTest : public ::testing::Test {
protected:
    // Text logged since the capture began; it is not emptied between the steps of a test.
    std::string EventLog() { return m_log.mfn_s_Text(); }

    // Reads text as a whole file; the tree lives as long as the test.
    CConfigNode& Parse(const std::string& text) {
        fn_v_WriteWholeFile(m_dir.file("in.ml"), text);
        // EXPECT and not ASSERT: the ASSERT macros return without a value and do not compile in a
        // function that returns a reference. After a failed read the test therefore goes on with
        // whatever the root holds.
        EXPECT_TRUE(m_reader.mfn_b_Read(m_dir.file("in.ml")));
        return m_reader.m_root;
    }
    // Saves what write puts into the root, then reads the file back.
    CConfigNode& RoundTrip(const std::function<void(CConfigNode&)>& write) {
        // A manager of its own, so that nothing the reader finds can come from memory instead of
        // from the file.
        CConfigFileManager writer;
        writer.mfn_b_BeginSave(m_dir.file("out.ml"));
        write(writer.m_root);
        // The save has to be ended before the same file is opened for reading, or the reader could
        // meet an unfinished file.
        writer.mfn_v_EndSave();
        EXPECT_TRUE(m_reader.mfn_b_Read(m_dir.file("out.ml")));
        return m_reader.m_root;
    }
    std::string Saved() { return fn_s_ReadWholeFile(m_dir.file("out.ml")); }

    // Members are destroyed in reverse order: first the reader, then the folder with its files,
    // and the log capture last. Whatever the other two log while they are destroyed still finds
    // the capture alive.
    CEventLogCapture m_log;
    CTempDir m_dir;
    CConfigFileManager m_reader;
};

TEST_F(ConfigNodeTest, MissingKeyLeavesNumbersAndEmptiesTextsAndLists) {
    CConfigNode& root = Parse("other=1\n");
    // Each variable starts with a value that differs from an empty or zero one, so the checks can
    // tell "left alone" from "cleared". A caller can thus preset a default for a number or bool,
    // but not for a text or list.
    std::string orig = "x", str = "x";
    bool b = true;
    int32_t i = 7;
    int64_t v = -9;
    double d = 1.5;
    std::vector<std::string> list{"x"};
    std::vector<int32_t> words{1};
    std::vector<uint32_t> colors{1};
    EXPECT_FALSE(root.mfn_b_GetOrigValue("missing", orig));
    EXPECT_FALSE(root.mfn_b_GetStrValue("missing", str));
    EXPECT_FALSE(root.mfn_b_GetBoolValue("missing", b));
    EXPECT_FALSE(root.mfn_b_GetIntValue("missing", i));
    EXPECT_FALSE(root.mfn_b_GetValue("missing", v));
    // Takes no key because the getter looks up a fixed one. The tests below write these keys as
    // cpupercent, dwarray and chartpalette.
    EXPECT_FALSE(root.mfn_b_GetCPUPercent(d));
    EXPECT_FALSE(root.mfn_b_GetStrListValue("missing", list));
    EXPECT_FALSE(root.mfn_b_GetDWordArray(words));
    EXPECT_FALSE(root.mfn_b_GetChartPalette(colors));
    EXPECT_EQ(orig, "");
    EXPECT_EQ(str, "");
    EXPECT_TRUE(b);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(v, -9);
    EXPECT_EQ(d, 1.5);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(words.empty());
    EXPECT_TRUE(colors.empty());
}

TEST_F(ConfigNodeTest, BoolIntAndInt64Readings) {
    CConfigNode& root = Parse(
        "b1=1\nb0=0\nbword=true\nbempty=\nbtwo=11\n"
        "i1=42\ni2=  -17xyz\ni3=+8\ni4=abc\ni5=\ni6=99999999999\ni7=-99999999999\ni8=\t5\n"
        "v1=9223372036854775807\nv2=-12 rest\nv3=\t7\nv4=-9223372036854775808\n");
    // A present key gives true as the return value whatever its text is; the reading itself goes
    // to b. Of these texts only a plain 1 reads as true: the word true and the number 11 both read
    // as false.
    for (auto [key, expected] : {std::pair{"b1", true}, {"b0", false}, {"bword", false}, {"bempty", false},
                                 {"btwo", false}}) {
        // Starts as the opposite of the expected value, so a getter that leaves b untouched fails
        // the check.
        bool b = !expected;
        EXPECT_TRUE(root.mfn_b_GetBoolValue(key, b)) << key;
        EXPECT_EQ(b, expected) << key;
    }
    // 99999999999 does not fit in 32 bits, so i6 must stop at 2147483647 and i7 at -2147483648
    // instead of wrapping round.
    const int32_t imax = std::numeric_limits<int32_t>::max(), imin = std::numeric_limits<int32_t>::min();
    // Leading blanks and tabs are skipped and reading stops at the first character that is no
    // digit: "  -17xyz" gives -17. With no digit at all, as in i4 and i5, the result is 0 and the
    // getter still returns true.
    for (auto [key, expected] : {std::pair{"i1", 42}, {"i2", -17}, {"i3", 8}, {"i4", 0}, {"i5", 0}, {"i6", imax},
                                 {"i7", imin}, {"i8", 5}}) {
        int32_t i = 12345;
        EXPECT_TRUE(root.mfn_b_GetIntValue(key, i)) << key;
        EXPECT_EQ(i, expected) << key;
    }
    // Both ends of the 64-bit range must be read exactly, and text after the number is ignored, so
    // "-12 rest" gives -12.
    for (auto [key, expected] : {std::pair{"v1", std::numeric_limits<int64_t>::max()}, {"v2", int64_t{-12}},
                                 {"v3", int64_t{7}}, {"v4", std::numeric_limits<int64_t>::min()}}) {
        int64_t v = 0;
        EXPECT_TRUE(root.mfn_b_GetValue(key, v)) << key;
        EXPECT_EQ(v, expected) << key;
    }
}

// The two integer getters differ on purpose-built bad input: for a present value without digits
// the 64-bit one throws, while the 32-bit one stores 0 and returns true. A caller that changes
// from one to the other has to handle this.
TEST_F(ConfigNodeTest, Int64GetterThrowsOnValueThatIsNoNumber) {
    CConfigNode& root = Parse("<opt>\nempty=\nword=abc\nsign=-\n</opt>\n");
    CConfigNode* node = root.mfn_p_FindChildNode("opt", nullptr);
    ASSERT_NE(node, nullptr);
    for (const char* key : {"empty", "word", "sign"}) {
        int64_t v = 5;
        try {
            node->mfn_b_GetValue(key, v);
            ADD_FAILURE() << key;
        } catch (const CKException& e) {
            // The message joins node name and key, for example "failed in reading opt->word", so a
            // user can find the place in the file.
            EXPECT_EQ(std::string(e.what()), std::string("failed in reading opt->") + key);
        }
        // The exception leaves the output as it was before the call.
        EXPECT_EQ(v, 5);
        int32_t i = 5;
        EXPECT_TRUE(node->mfn_b_GetIntValue(key, i));
        EXPECT_EQ(i, 0);
        // The same text is logged as a serious error as well, so it is on record even where a
        // caller swallows the exception.
        EXPECT_TRUE(m_log.mfn_b_HasLine("SERIOUS ERROR!", std::string("failed in reading opt->") + key)) << key;
    }
}

TEST_F(ConfigNodeTest, DuplicateKeysKeepBothPairsAndGettersTakeTheLater) {
    CConfigNode& root = Parse("k=1\nother=x\nK=2\n");
    // Pairs are kept in file order and none is merged or dropped. The key K is stored as k, which
    // makes it a duplicate of the first line.
    ASSERT_EQ(root.m_vValues.size(), 3u);
    EXPECT_EQ(root.m_vValues[0], (std::pair<std::string, std::string>("k", "1")));
    EXPECT_EQ(root.m_vValues[2], (std::pair<std::string, std::string>("k", "2")));
    int32_t i = 0;
    EXPECT_TRUE(root.mfn_b_GetIntValue("k", i));
    // The later pair wins: k=1 stands first, but the getter gives 2.
    EXPECT_EQ(i, 2);
}

TEST_F(ConfigNodeTest, SameNameChildrenFormAChain) {
    CConfigNode& root = Parse(
        "<item>\na=1\n</item>\n<other>\n</other>\n<ITEM>\na=2\n</item>\n<Item >\na=3\n</ item>\n");
    // Three item nodes and one other node take only two places, because nodes of the same name
    // share the place of the first one. The blanks in "<Item >" and "</ item>" do not make a
    // different name.
    ASSERT_EQ(root.m_vpChildren.size(), 2u);
    EXPECT_EQ(root.mfn_p_GetChildNode(1, nullptr)->mfn_s_GetName(), "other");
    std::vector<int32_t> seen;
    // A null previous node starts at the first node of that name; passing the last result moves
    // one step along the chain, and null ends it. Without handing back p the loop would find the
    // first item for ever.
    for (CConfigNode* p = root.mfn_p_FindChildNode("iTem", nullptr); p; p = root.mfn_p_FindChildNode("item", p)) {
        EXPECT_EQ(p->mfn_s_GetName(), "item");
        EXPECT_EQ(p->mfn_i_GetDepth(), 1);
        int32_t a = 0;
        EXPECT_TRUE(p->mfn_b_GetIntValue("a", a));
        seen.push_back(a);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    CConfigNode* first = root.mfn_p_GetChildNode(0, nullptr);
    // With a previous node the position is ignored.
    EXPECT_EQ(root.mfn_p_GetChildNode(99, first), root.mfn_p_FindChildNode("item", first));
    EXPECT_EQ(root.mfn_p_FindChildNode("missing", nullptr), nullptr);
    EXPECT_EQ(root.mfn_p_FindChildNode("missing", first), nullptr);
    // With two places the valid positions are 0 and 1. The first one past the end and a negative
    // one both throw instead of giving null, unlike a name that is not found.
    for (int32_t bad : {2, -1}) {
        try {
            root.mfn_p_GetChildNode(bad, nullptr);
            ADD_FAILURE() << bad;
        } catch (const CKException& e) {
            EXPECT_STREQ(e.what(), "wrong index");
        }
    }
}

TEST_F(ConfigNodeTest, NamesAndKeysIgnoreCase) {
    CConfigNode& root = Parse("<Project>\nMaxRows=5\n</PROJECT>\n");
    CConfigNode* p = root.mfn_p_FindChildNode("PROJECT", nullptr);
    ASSERT_NE(p, nullptr);
    // Names and keys are held in lower case, whatever the file used, and a lookup ignores the case
    // of its argument. Code that goes through m_vValues directly must compare with lower-case
    // keys.
    EXPECT_EQ(p->mfn_s_GetName(), "project");
    EXPECT_EQ(p->m_vValues[0].first, "maxrows");
    for (const char* key : {"maxrows", "MAXROWS", "MaxRows"}) {
        int32_t n = 0;
        EXPECT_TRUE(p->mfn_b_GetIntValue(key, n)) << key;
        EXPECT_EQ(n, 5) << key;
    }
}

TEST_F(ConfigNodeTest, TextsComeBackUnchanged) {
    // Each text holds something that has a meaning in the file format: enclosing quotes,
    // backslashes, tags, line ends, the equals sign, or # as the start of a comment. The literal
    // \\# must also stay distinct from a # that was escaped while saving.
    const std::vector<std::string> texts = {
        " lead and trail ", "say \"hi\"", "C:\\logs\\", "a<b>c</b>", "line1\r\nline2\n", "http://example.com/#frag",
        "#", "\\#", "\t tab", "", "\"", "\\", "=", "a=b # c"};
    CConfigNode& root = RoundTrip([&](CConfigNode& out) {
        for (size_t i = 0; i < texts.size(); ++i) out.mfn_b_AddStrValue("t" + std::to_string(i), texts[i]);
    });
    for (size_t i = 0; i < texts.size(); ++i) {
        // The stale text matters for t9, which is empty: only a getter that really writes its
        // output passes there.
        std::string s = "stale";
        EXPECT_TRUE(root.mfn_b_GetStrValue("t" + std::to_string(i), s));
        EXPECT_EQ(s, texts[i]) << i;
    }
    // Shows the stored form of t5: a tab, the quoted text with # escaped, a blank, then CR LF. A
    // bare # could otherwise be taken for a comment when the file is read.
    EXPECT_NE(Saved().find("\tt5=\"http://example.com/\\#frag\" \r\n"), std::string::npos) << Saved();
}

TEST_F(ConfigNodeTest, StrValueRemovesOnlyOneEnclosingPair) {
    CConfigNode& root = Parse("one=\"\ntwo=\"\"\nopen=\"x\nmid=\"x\"y\"\nplain=x\n");
    // Quotes are removed only as a pair at both ends. A lone quote cannot be both and stays, "x
    // without its partner stays whole, and \"x\"y\" loses the outer two but keeps the inner one.
    for (auto [key, expected] : {std::pair{"one", "\""}, {"two", ""}, {"open", "\"x"}, {"mid", "x\"y"},
                                 {"plain", "x"}}) {
        std::string s;
        EXPECT_TRUE(root.mfn_b_GetStrValue(key, s)) << key;
        EXPECT_EQ(s, expected) << key;
    }
}

TEST_F(ConfigNodeTest, QuotedListsAsStored) {
    CConfigNode& root = Parse(
        "two=\"one\" \"two\" \nnogap=\"a\"\"b\"\nloose=x y\"\nempty=\nopen=\"one\" \"tw\n"
        "escaped=\"a\\\"b\" \"c\\\\\" \n");
    struct Case {
        const char* key;
        bool result;
        std::vector<std::string> items;
    };
    // Items are what stands between quotes, with or without a blank between them. Unquoted text
    // and an empty value give an empty list and still true. An item without its right quote gives
    // false, yet the items before it are kept, so open returns {"one"}.
    for (const Case& c : {Case{"two", true, {"one", "two"}}, Case{"nogap", true, {"a", "b"}},
                          Case{"loose", true, {}}, Case{"empty", true, {}}, Case{"open", false, {"one"}},
                          Case{"escaped", true, {"a\"b", "c\\"}}}) {
        std::vector<std::string> items{"stale"};
        EXPECT_EQ(root.mfn_b_GetStrListValue(c.key, items), c.result) << c.key;
        EXPECT_EQ(items, c.items) << c.key;
    }
    // Not serious: an error line naming the file and the line counter.
    const std::string log = EventLog();
    // The counter says 6, the number of lines in the file, and not 5, where the open key stands:
    // the list is taken apart only when the getter is called, after the whole file has been read.
    EXPECT_NE(log.find("failed in parsing data file " + m_dir.file("in.ml") + ", line:6. msg: miss right \"  "),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("SERIOUS"), std::string::npos);
}

TEST_F(ConfigNodeTest, ListItemsWithQuotesBackslashesAndHashSurvive) {
    // Quotes and backslashes inside an item have to be escaped, or the item would end too early;
    // the last one, \\\", holds both next to each other.
    const std::vector<std::string> items = {"plain", "with \"quote\"", "ends with \\", "#hash", "", "<tag>",
                                            "two  blanks", "\"", "\\\""};
    CConfigNode& root = RoundTrip([&](CConfigNode& out) {
        out.mfn_b_AddStrListValue("list", items);
        out.mfn_b_AddStrListValue("none", {});
    });
    std::vector<std::string> got;
    EXPECT_TRUE(root.mfn_b_GetStrListValue("list", got));
    EXPECT_EQ(got, items);
    // got still holds the items of the first list here, so an empty result proves that the getter
    // clears it. An empty list is saved as a key without a value and is found again, unlike a
    // missing key.
    EXPECT_TRUE(root.mfn_b_GetStrListValue("none", got));
    EXPECT_TRUE(got.empty());
    EXPECT_NE(Saved().find("\tnone=\r\n"), std::string::npos);
}

TEST_F(ConfigNodeTest, NumberListsRoundTripAndSplitAtBlanks) {
    const std::vector<int32_t> words = {1, -2, 300, 0, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()};
    const std::vector<uint32_t> colors = {0, 0xff, 0x12345678, 0xffffffff};
    CConfigNode& root = RoundTrip([&](CConfigNode& out) {
        out.mfn_b_AddDWordArray(words);
        out.mfn_b_AddChartPalette(colors);
        out.mfn_b_AddSortFieldList({3, -1});
        // The empty array goes into a child node because the key dwarray is fixed: in the root it
        // would be a later duplicate and hide the numbers. The child is closed before the save
        // ends.
        CConfigNode* empty = out.mfn_p_AddChildNode("empty");
        empty->mfn_b_AddDWordArray({});
        empty->mfn_b_EndNode();
    });
    // Colors are stored as eight hexadecimal digits each, so 0xff becomes 000000ff, while the sort
    // fields below are plain decimal numbers. A blank follows each number, the last one too.
    EXPECT_NE(Saved().find("\tchartpalette=00000000 000000ff 12345678 ffffffff \r\n"), std::string::npos);
    EXPECT_NE(Saved().find("\tacceptedsortfield=3 -1 \r\n"), std::string::npos);
    std::vector<int32_t> gotWords;
    std::vector<uint32_t> gotColors;
    EXPECT_TRUE(root.mfn_b_GetDWordArray(gotWords));
    EXPECT_EQ(gotWords, words);
    EXPECT_TRUE(root.mfn_b_GetChartPalette(gotColors));
    EXPECT_EQ(gotColors, colors);
    // gotWords still holds the six numbers read above, so this also shows that an empty stored
    // array clears the output.
    EXPECT_TRUE(root.mfn_p_GetChildNode(0, nullptr)->mfn_b_GetDWordArray(gotWords));
    EXPECT_TRUE(gotWords.empty());

    // A doubled blank adds nothing; a tab separates too; the last number
    // needs no blank after it.
    CConfigNode& hand = Parse("dwarray=1  2\t3\nchartpalette=ff  0x10\tAB\n");
    // Parse has refilled m_reader, so root now names this new tree too and must not be used for
    // the saved values any more.
    EXPECT_TRUE(hand.mfn_b_GetDWordArray(gotWords));
    EXPECT_EQ(gotWords, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(hand.mfn_b_GetChartPalette(gotColors));
    // Colors are read as hexadecimal with or without 0x and in either letter case: ff, 0x10 and AB
    // give 255, 16 and 171.
    EXPECT_EQ(gotColors, (std::vector<uint32_t>{0xff, 0x10, 0xab}));
}

// Grouping and a decimal comma in the C++ global locale (and the C locale,
// when such a locale is installed) must not reach the file format.
struct SCommaNumpunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits: a stream that uses this locale writes 1234567 as 1.234.567, which
    // the file must not contain.
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(ConfigNodeTest, NumbersIgnoreTheProcessLocale) {
    // The locale object owns the facet and deletes it, so the plain new needs no delete. From here
    // to the restore the test must not return early, which is why it uses no ASSERT; otherwise the
    // changed locale would reach the tests after it.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new SCommaNumpunct));
    // Copied into a string, because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    // A name that is not installed gives null and changes nothing. If none of the three exists,
    // the test still runs with the C++ locale alone.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name)) break;

    CConfigNode& root = RoundTrip([](CConfigNode& out) {
        out.mfn_b_AddIntValue("n", 1234567);
        out.mfn_b_AddInt64Value("big", -1234567890123);
        out.mfn_b_AddDWordArray({1000000});
        // Put in as ready text. A reading that follows a decimal-comma locale would stop at the
        // point and give 12 instead of 12.5.
        out.mfn_b_AddUnCheckStr("cpupercent", "12.5");
    });
    const std::string text = Saved();
    int32_t n = 0;
    int64_t big = 0;
    double cpu = 0;
    EXPECT_TRUE(root.mfn_b_GetIntValue("n", n));
    EXPECT_TRUE(root.mfn_b_GetValue("big", big));
    // All values have to be fetched before the Parse below, which replaces the tree that root
    // refers to.
    EXPECT_TRUE(root.mfn_b_GetCPUPercent(cpu));
    CConfigNode& other = Parse("cpupercent= 7\n");
    double cpu2 = 1;
    EXPECT_TRUE(other.mfn_b_GetCPUPercent(cpu2));

    // Both locales are put back before the results are compared; the values were gathered in local
    // variables for that.
    std::setlocale(LC_ALL, savedC.c_str());
    std::locale::global(saved);
    EXPECT_NE(text.find("\tn=1234567\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tbig=-1234567890123\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tdwarray=1000000 \r\n"), std::string::npos) << text;
    EXPECT_EQ(n, 1234567);
    EXPECT_EQ(big, -1234567890123);
    EXPECT_EQ(cpu, 12.5);
    EXPECT_EQ(cpu2, 7.0);
}

TEST_F(ConfigNodeTest, KeyLineWithoutOpenSaveThrows) {
    CConfigNode loose;
    try {
        // This node belongs to no manager with an open save, so there is no file for the line. A
        // key line must not get lost silently, hence the exception.
        loose.mfn_b_AddIntValue("k", 1);
        ADD_FAILURE();
    } catch (const CKException& e) {
        EXPECT_STREQ(e.what(), "failed in writing config file");
    }
    // Tag and comment lines ignore the missing file.
    EXPECT_TRUE(loose.mfn_b_AddComment("x"));
    EXPECT_TRUE(loose.mfn_b_EndNode());
}

}  // namespace
