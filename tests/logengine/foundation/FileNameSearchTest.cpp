// Copyright (c) Kurmo Rivex developers.
#include "foundation/FileNameSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/ConfigFileManager.h"
#include "foundation/EventLog.h"

namespace {

using std::string;

// Checks file name patterns with * and ?, and the splitting of a typed search text into a folder
// and such patterns. A table drives the matching rules; further tests cover copying, the wildcard
// flag and the way through a configuration file. The parser tests then take whole search texts,
// let CFileNameSearchParser fill a list of CFileNameSearchString objects and compare folder,
// remaining text and patterns. Throughout, the wildcard flag is separate from the text and changes
// only on request.
struct MatchCase {
    const char* pattern;
    const char* name;
    // False folds the letters of pattern and name alike. Only ASCII letters are folded, so the two
    // UTF-8 forms of one accented letter at the end of the table stay different.
    bool caseSensitive;
    // True lets the pattern match anywhere inside the name, which is why an empty pattern then
    // fits everything; false demands that it covers the whole name.
    bool substring;
    bool expected;
};

// clang-format off
const MatchCase kMatchCases[] = {
    // pattern        name                   case   substr  match
    {"ex*.log",       "ex120101.log",        true,  false,  true},
    {"ex*.log",       "ex120101.txt",        true,  false,  false},
    {"ex*.log",       "ex.log",              true,  false,  true},
    // A star retries later occurrences of the run after it.
    {"*.log",         "a.log.log",           true,  false,  true},
    {"*.php",         "/a.php/b.php",        true,  false,  true},
    {"*a?",           "aab",                 true,  false,  true},
    {"*a*b*c",        "aaabbbccc",           true,  false,  true},
    {"*a*a*a*b",      "aaaaaaaaaaaaaaaaaaa", true,  false,  false},
    {"a*a",           "a",                   true,  false,  false},
    {"a*a",           "aa",                  true,  false,  true},
    // "?" takes exactly one character, never ".".
    {"a?b",           "a.b",                 true,  false,  false},
    {"a*b",           "a.b",                 true,  false,  true},
    {"a?b",           "axb",                 true,  false,  true},
    {"a?b",           "ab",                  true,  false,  false},
    {"?",             "",                    true,  false,  false},
    {"*?",            "a.",                  true,  false,  false},
    {"*.*",           "noext",               true,  false,  false},
    {"*.*",           "a.b",                 true,  false,  true},
    // Stars at the end take any rest, the empty one too.
    {"ex*",           "ex",                  true,  false,  true},
    {"ex**",          "ex1.log",             true,  false,  true},
    {"*",             "",                    true,  false,  true},
    {"*",             "anything.at/all",     true,  false,  true},
    // Without wildcards the whole name must be equal.
    {"abc",           "abc",                 true,  false,  true},
    {"abc",           "abcd",                true,  false,  false},
    {"abc",           "xabc",                true,  false,  false},
    {"",              "",                    true,  false,  true},
    {"",              "a",                   true,  false,  false},
    // Substring form.
    {"log",           "access.log.gz",       true,  true,   true},
    {"log",           "access.txt",          true,  true,   false},
    {"",              "anything",            true,  true,   true},
    {"a?c",           "xxabcxx",             true,  true,   true},
    {"a?c",           "xa.cx",               true,  true,   false},
    {"/img/*.gif",    "GET /img/a/b.gif?x=1",true,  true,   true},
    // Case folding of ASCII letters only.
    {"EX*.LOG",       "ex1.log",             false, false,  true},
    {"EX*.LOG",       "ex1.log",             true,  false,  false},
    {"ex*.log",       "EX1.LOG",             false, false,  true},
    {"LOG",           "access.log",          false, true,   true},
    {"\xC3\x84",      "\xC3\xA4",            false, false,  false},
};
// clang-format on

TEST(FileNameSearchStringTest, MatchTable) {
    for (const MatchCase& c : kMatchCases) {
        const CFileNameSearchString pattern{string(c.pattern)};
        // CheckWildcard is not called here, so matching must not depend on the flag. A star gives
        // way when the rest fails: for "*.log" and "a.log.log" the first .log leaves text over, so
        // the star takes "a.log" and the second one fits. For "*a?" and "aab" the second a must be
        // tried, because after the first one the b is left over.
        EXPECT_EQ(pattern.mfn_b_IsMatch(c.name, c.caseSensitive, c.substring), c.expected)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\" case " << c.caseSensitive << " substring "
            << c.substring;
    }
}

TEST(FileNameSearchStringTest, CopiesAndNewTextsMatchTheirOwnPattern) {
    CFileNameSearchString original{string("*.LOG")};
    original.mfn_v_CheckWildcard();
    const CFileNameSearchString copy(original);
    // Changed after the copy was made: the checks below fail if the two objects share their text
    // or anything worked out from it.
    original.mfn_v_SetSearchText("*.txt");

    EXPECT_TRUE(copy.mfn_b_IsMatch("a.log", false, false));
    EXPECT_FALSE(copy.mfn_b_IsMatch("a.txt", false, false));
    // The flag is copied along with the text, so a copy needs no new CheckWildcard.
    EXPECT_TRUE(copy.mfn_b_HasWildcard());
    // The text keeps its capitals although matching ignored them above; folding must not alter
    // what is shown or saved.
    EXPECT_EQ(copy.mfn_s_GetSearchText(), "*.LOG");

    EXPECT_TRUE(original.mfn_b_IsMatch("a.txt", true, false));
    EXPECT_FALSE(original.mfn_b_IsMatch("a.log", false, false));

    CFileNameSearchString assigned;
    assigned = copy;
    // Assigned over a default-made object, which must take the whole pattern: B.Log fits *.LOG
    // once case is ignored.
    EXPECT_TRUE(assigned.mfn_b_IsMatch("B.Log", false, false));
}

TEST(FileNameSearchStringTest, WildcardFlagIsSetOnlyByCheckWildcard) {
    CFileNameSearchString search{string("ex*.log")};
    // Not even the constructor looks for wildcards, although the text holds a star.
    EXPECT_FALSE(search.mfn_b_HasWildcard());
    search.mfn_v_CheckWildcard();
    EXPECT_TRUE(search.mfn_b_HasWildcard());

    search.mfn_v_SetSearchText("plain.log");
    // Until CheckWildcard runs again the flag describes the old text, so code that reads it has to
    // make that call after each SetSearchText.
    EXPECT_TRUE(search.mfn_b_HasWildcard()) << "a new text leaves the flag alone";
    search.mfn_v_CheckWildcard();
    EXPECT_FALSE(search.mfn_b_HasWildcard());

    search.mfn_v_SetSearchText("a?");
    search.mfn_v_CheckWildcard();
    // A question mark alone is enough to set the flag.
    EXPECT_TRUE(search.mfn_b_HasWildcard());
}

TEST(FileNameSearchStringTest, SaveAndLoadKeepTheTextNotTheFlag) {
    CTempDir dir;
    CEventLogManager* log = fn_p_GetEventLogManager();
    log->m_sLogFilePath = dir.file("test.log");
    ASSERT_TRUE(log->mfn_b_StartLog());
    // The error line expected at the end is a debug-level one and would not be written at level 0.
    fn_v_SetDebugLevel(1);

    // Contains quotes and a #, both special in the file format, so the text survives only if
    // saving escapes them.
    CFileNameSearchString saved{string("/shop/*.php?id=\"#1\"")};
    // Sets the flag before saving, so that the check after loading can show that it was not
    // stored.
    saved.mfn_v_CheckWildcard();
    {
        // Kept in a block of its own, so the writer is gone before the reader opens the same file.
        CConfigFileManager writer;
        writer.mfn_b_BeginSave(dir.file("s.ml"));
        CConfigNode* node = writer.m_root.mfn_p_AddChildNode("trackfile");
        EXPECT_TRUE(saved.mfn_b_Save(node));
        // Save only adds to the node it is given; closing the node and then the file is left to
        // the caller, in this order.
        node->mfn_b_EndNode();
        writer.mfn_v_EndSave();
    }
    CConfigFileManager reader;
    ASSERT_TRUE(reader.mfn_b_Read(dir.file("s.ml")));
    CConfigNode* node = reader.m_root.mfn_p_FindChildNode("trackfile", nullptr);
    ASSERT_NE(node, nullptr);

    CFileNameSearchString loaded;
    ASSERT_TRUE(loaded.mfn_b_Load(node));
    EXPECT_EQ(loaded.mfn_s_GetSearchText(), saved.mfn_s_GetSearchText());
    // Load does not work the flag out again; a caller that needs it has to call CheckWildcard.
    EXPECT_FALSE(loaded.mfn_b_HasWildcard());
    // The ? of the stored text is a wildcard in matching and here takes the literal ? of the name,
    // while the star takes "cart".
    EXPECT_TRUE(loaded.mfn_b_IsMatch("/shop/cart.php?id=\"#1\"", true, false));

    // A node without the key: false, empty text, an error line naming the load.
    CFileNameSearchString missing{string("old")};
    // The text was saved under trackfile, so the root does not have the key.
    EXPECT_FALSE(missing.mfn_b_Load(&reader.m_root));
    // A failed load empties the old text, so the object cannot go on matching what it held before.
    EXPECT_EQ(missing.mfn_s_GetSearchText(), "");
    EXPECT_FALSE(missing.mfn_b_IsMatch("old", true, false));
    // Stopped first, so that the file is complete when it is read. The method name gets into the
    // error line through the function signature.
    log->mfn_v_StopLog(false);
    EXPECT_NE(fn_s_ReadWholeFile(log->m_sLogFilePath).find("mfn_b_Load"), string::npos);
}

struct ParseCase {
    const char* text;
    // Expected without its final slash, and with backslashes turned into slashes; empty if the
    // text names no folder.
    const char* folder;
    // The part after the folder, still in one piece: outer blanks are gone, but quotes and
    // separators are kept.
    const char* rest;
    std::vector<string> patterns;
};

TEST(FileNameSearchParserTest, ParseTable) {
    // clang-format off
    const ParseCase cases[] = {
        {"C:/logs/ex*.log; ex*.txt",     "C:/logs",  "ex*.log; ex*.txt", {"ex*.log", "ex*.txt"}},
        {"  C:\\logs\\ex*.log  ",        "C:/logs",  "ex*.log",          {"ex*.log"}},
        {"/var/log/\"my access.log\"",   "/var/log", "\"my access.log\"",{"my access.log"}},
        {"ex*.log",                      "",         "ex*.log",          {"ex*.log"}},
        {"a,,b;;c  d",                   "",         "a,,b;;c  d",       {"a", "b", "c", "d"}},
        {"a, b;,c ,",                    "",         "a, b;,c ,",        {"a", "b", "c"}},
        {"x\"a b\"y",                    "",         "x\"a b\"y",        {"x", "a b", "y"}},
        {"\"\"a",                        "",         "\"\"a",            {"a"}},
        {"",                             "",         "",                 {}},
        {"logs/",                        "logs",     "",                 {}},
    };
    // clang-format on
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        CFileNameSearchParser parser(c.text);
        // Starts with an old entry, so the rows that expect no pattern also show that the list is
        // emptied first.
        kvector<CFileNameSearchString> patterns{CFileNameSearchString(string("stale"))};
        // The result is 0 for every row, the empty text included, so it does not tell how many
        // patterns were found.
        EXPECT_EQ(parser.mfn_i_ParseSearchString(patterns), 0);
        EXPECT_EQ(parser.m_sFolder, c.folder);
        EXPECT_EQ(parser.m_sSearchText, c.rest);
        std::vector<string> texts;
        for (const CFileNameSearchString& p : patterns) {
            texts.push_back(p.mfn_s_GetSearchText());
            EXPECT_FALSE(p.mfn_b_HasWildcard());
        }
        // Blanks, commas and semicolons separate patterns, and several in a row give no empty
        // ones: "a,,b;;c  d" yields four. Quotes protect blanks and also end the pattern before
        // them, so x\"a b\"y gives x, \"a b\" and y, while an empty pair of quotes gives nothing.
        EXPECT_EQ(texts, c.patterns);
    }
}

// A missing right quote is no error here: the rest of the text, blanks included, becomes the last
// pattern.
TEST(FileNameSearchParserTest, UnclosedQuoteKeepsTheRest) {
    CFileNameSearchParser parser("a \"b c");
    kvector<CFileNameSearchString> patterns;
    parser.mfn_i_ParseSearchString(patterns);
    // ASSERT, because the two lines below would index past the end of a shorter list.
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_EQ(patterns[0].mfn_s_GetSearchText(), "a");
    EXPECT_EQ(patterns[1].mfn_s_GetSearchText(), "b c");
}

}  // namespace
