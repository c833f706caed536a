// Copyright (c) Kurmo Rivex developers.
#include "foundation/ConfigFileManager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "foundation/EventLog.h"

namespace {

// The tree of the golden file, written into root, and its bytes.
void fn_v_WriteGoldenTree(CConfigNode& r) {
    // In the golden text the entries stand in the order of these calls, so moving a call here
    // means moving its line in kGolden too.
    r.mfn_b_AddIntValue("ver", 268544);
    // The line break splits the comment in two, and each part gets its own "# " prefix in the
    // file.
    r.mfn_b_AddComment("Saved by test\nsecond line");
    CConfigNode* p = r.mfn_p_AddChildNode("project");
    // The quoted form puts a backslash before '#' as well as before the quotes, since a bare '#'
    // starts a comment when the file is read. The value comes out as "Site \#1 \"main\"".
    p->mfn_b_AddStrValue("name", "Site #1 \"main\"");
    // This value is written as given, with no quotes or trailing space, and is later read back as
    // a bool.
    p->mfn_b_AddUnCheckStr("enabled", "1");
    p->mfn_b_AddStrListValue("files", {"C:\\logs\\", "a\"b"});
    p->mfn_b_AddComment("child comment");
    CConfigNode* prof = p->mfn_p_AddChildNode("Profile");
    // The value lies outside the 32-bit range, so a size cut to int on the way out or back would
    // show.
    prof->mfn_b_AddInt64Value("size", -5000000000);
    // This call and the next take no key: the values land under the fixed names dwarray and
    // chartpalette. Colours are written as eight hex digits, so 0x1 becomes 00000001.
    prof->mfn_b_AddDWordArray({1, 2, 3});
    prof->mfn_b_AddChartPalette({0xff0000, 0x1});
    // Each mfn_b_EndNode writes a closing tag, so the inner node has to be ended before its
    // parent.
    prof->mfn_b_EndNode();
    p->mfn_b_EndNode();
}
// The exact bytes of a save, with C++ escaping on top of the file's own: \\# here is \# in the
// file. Lines end in CRLF, and values are indented one tab deeper than the tag of their node,
// while a comment stands level with that tag.
const char* const kGolden =
    "\tver=268544\r\n"
    "# Saved by test\r\n"
    "# second line\r\n"
    "\t<project>\r\n"
    "\t\tname=\"Site \\#1 \\\"main\\\"\" \r\n"
    "\t\tenabled=1\r\n"
    "\t\tfiles=\"C:\\\\logs\\\\\" \"a\\\"b\" \r\n"
    "\t# child comment\r\n"
    "\t\t<Profile>\r\n"
    "\t\t\tsize=-5000000000\r\n"
    "\t\t\tdwarray=1 2 3 \r\n"
    "\t\t\tchartpalette=00ff0000 00000001 \r\n"
    "\t\t</Profile>\r\n"
    "\t</project>\r\n";

// Gives each test an empty folder for its files and a running event log in a second folder, so
// that log messages can be checked as well as results.
class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        CEventLogManager* log = fn_p_GetEventLogManager();
        // The path is set before the log starts, so that the log opens in the test's own folder.
        log->m_sLogFilePath = m_logDir.file("event.log");
        ASSERT_TRUE(log->mfn_b_StartLog());
        fn_v_SetDebugLevel(1);
    }
    void TearDown() override {
        fn_p_GetEventLogManager()->mfn_v_StopLog(false);
        fn_v_SetDebugLevel(0);
    }
    std::string EventLog() { return fn_s_ReadWholeFile(m_logDir.file("event.log")); }
    std::string Path() { return m_dir.file("test.ml"); }
    // Directory iteration has no fixed order, so callers compare the whole list only when they
    // expect one name or none, and otherwise check just its size.
    std::vector<std::string> FolderEntries() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
            names.push_back(e.path().filename().string());
        return names;
    }
    // A missing key is reported as a test failure naming the key, but the test goes on with
    // whatever v holds.
    std::string Value(CConfigNode& node, const char* key) {
        std::string v;
        EXPECT_TRUE(node.mfn_b_GetOrigValue(key, v)) << key;
        return v;
    }

    CTempDir m_dir;     // the files under test, nothing else
    // Kept apart from m_dir because several tests compare the full list of entries there, and a
    // log file would add one.
    CTempDir m_logDir;  // the event log
};

TEST_F(ConfigFileTest, GoldenFileWrittenByteForByteAndReadBack) {
    {
        CConfigFileManager m;
        m.mfn_b_BeginSave(Path());
        fn_v_WriteGoldenTree(m.m_root);
        m.mfn_v_EndSave();
    }
    const std::string golden = kGolden;
    EXPECT_EQ(fn_s_ReadWholeFile(Path()), golden);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"test.ml"});
    struct stat st {};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    // No mode was passed to mfn_b_BeginSave, so this is the default: access for the owner only.
    // The mask drops the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CConfigFileManager in;
    ASSERT_TRUE(in.mfn_b_Read(Path()));
    int32_t ver = 0;
    EXPECT_TRUE(in.m_root.mfn_b_GetIntValue("ver", ver));
    EXPECT_EQ(ver, 268544);
    CConfigNode* p = in.m_root.mfn_p_FindChildNode("project", nullptr);
    ASSERT_NE(p, nullptr);
    std::string name;
    std::vector<std::string> files;
    bool enabled = false;
    EXPECT_TRUE(p->mfn_b_GetStrValue("name", name));
    EXPECT_EQ(name, "Site #1 \"main\"");
    EXPECT_TRUE(p->mfn_b_GetBoolValue("enabled", enabled));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(p->mfn_b_GetStrListValue("files", files));
    EXPECT_EQ(files, (std::vector<std::string>{"C:\\logs\\", "a\"b"}));
    // The node was saved as "Profile", so finding it as "profile" shows that the lookup ignores
    // case.
    CConfigNode* prof = p->mfn_p_FindChildNode("profile", nullptr);
    ASSERT_NE(prof, nullptr);
    // The root counts as depth 0, project as 1 and Profile as 2.
    EXPECT_EQ(prof->mfn_i_GetDepth(), 2);
    int64_t size = 0;
    std::vector<int32_t> words;
    std::vector<uint32_t> colors;
    EXPECT_TRUE(prof->mfn_b_GetValue("size", size));
    EXPECT_EQ(size, -5000000000);
    EXPECT_TRUE(prof->mfn_b_GetDWordArray(words));
    EXPECT_EQ(words, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(prof->mfn_b_GetChartPalette(colors));
    EXPECT_EQ(colors, (std::vector<uint32_t>{0xff0000, 0x1}));
}

TEST_F(ConfigFileTest, ReadingRules) {
    struct Case {
        std::string text;
        const char* key;
        const char* value;
    };
    // Among the rules: the key ends at the first blank, so "a stray word = 5" gives a; spaces
    // around a value are trimmed but a tab after '=' stays; a bare '#' starts a comment while \#
    // is a plain character; \n and \r are decoded, and an unknown escape such as \q just loses its
    // backslash. The last case passes its length, 8, because the literal would otherwise stop at
    // the NUL.
    const std::vector<Case> cases = {
        {"a = 5\n", "a", "5"},
        {"a stray word = 5\n", "a", "5"},
        {"a=\tx\n", "a", "\tx"},
        {"a=x # comment\nb=2\n", "b", "2"},
        {"a=x # comment\n", "a", "x"},
        {"a=x\\#y # c\n", "a", "x#y"},
        {"a=  x  \r\n", "a", "x"},
        {"=v\n", "", "v"},
        {"a=last line without line end", "a", "last line without line end"},
        {"<?xml version=\"1.0\"?>\r\n<!-- note -->\r\na=1\r\n", "a", "1"},
        {"a=l1\\nl2\\rl3\\q\n", "a", "l1\nl2\rl3q"},
        {"  \t a=1\n", "a", "1"},
        {"# a=1\na=2\n", "a", "2"},
        {"a=\\\\\n", "a", "\\"},
        {std::string("a=1\0b=2\n", 8), "a", "1"},
    };
    for (const Case& c : cases) {
        fn_v_WriteWholeFile(Path(), c.text);
        CConfigFileManager m;
        ASSERT_TRUE(m.mfn_b_Read(Path())) << c.text;
        EXPECT_EQ(Value(m.m_root, c.key), c.value) << c.text;
        // The XML declaration and the <!-- --> line must be skipped, not turned into child nodes.
        EXPECT_TRUE(m.m_root.m_vpChildren.empty()) << c.text;
    }
    // Nothing after a NUL byte is read.
    CConfigFileManager m;
    fn_v_WriteWholeFile(Path(), std::string("a=1\0b=2\n", 8));
    ASSERT_TRUE(m.mfn_b_Read(Path()));
    EXPECT_EQ(m.m_root.m_vValues.size(), 1u);
}

TEST_F(ConfigFileTest, EmptyFileAndEarlyRootCloseSucceed) {
    CConfigFileManager m;
    fn_v_WriteWholeFile(Path(), "");
    EXPECT_TRUE(m.mfn_b_Read(Path()));
    EXPECT_TRUE(m.m_root.m_vValues.empty());
    EXPECT_TRUE(m.m_root.m_vpChildren.empty());
    // A closing tag with an empty name outside any node ends the read.
    fn_v_WriteWholeFile(Path(), "a=1\n</>\nb=2\n<<<\n");
    EXPECT_TRUE(m.mfn_b_Read(Path()));
    // The same manager is read into repeatedly; a count of one shows that b=2 was not reached.
    EXPECT_EQ(m.m_root.m_vValues.size(), 1u);
    // The end of the text closes every open node.
    fn_v_WriteWholeFile(Path(), "<a>\n<b>\nk=1\n");
    EXPECT_TRUE(m.mfn_b_Read(Path()));
    CConfigNode* a = m.m_root.mfn_p_FindChildNode("a", nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->mfn_p_FindChildNode("b", nullptr), nullptr);
}

TEST_F(ConfigFileTest, LoneTrailingBackslashIsDroppedAndLogged) {
    fn_v_WriteWholeFile(Path(), "a=x\\\n");
    CConfigFileManager m;
    ASSERT_TRUE(m.mfn_b_Read(Path()));
    EXPECT_EQ(Value(m.m_root, "a"), "x");
    // The log shows the value as it stood in the file, with the backslash that the decoded value
    // has lost.
    EXPECT_NE(EventLog().find("invalid encoded string: x\\"), std::string::npos) << EventLog();
}

// Each fault is reported in one of two ways: a serious one throws CKException, the others make the
// read return false. Both leave the same message in the event log.
TEST_F(ConfigFileTest, MalformedInputs) {
    struct Case {
        const char* text;
        std::string message;
        bool serious;
        int line;
    };
    const std::vector<Case> cases = {
        {"<a>\n</b>\n", "node name b and a are not match", true, 1},
        {"</x>\n", "node name x and  are not match", true, 0},
        {"a=1\nb=2\nkey\n", "Invalid char", true, 2},
        {"k-y=1\n", "Invalid char", true, 0},
        {"key \n", "miss '='", true, 0},
        {"a=1\r\nkey x # =\r\n", "miss '='", true, 1},
        {"<a>\n</a\n", "<> is not match", true, 1},
        {"<!doctype\n", "<> is not match", true, 0},
        {"<a\n", "<> is not match", false, 0},
        {"<a>\n# c\n<b\n</a>\n", "<> is not match", false, 2},
    };
    for (const Case& c : cases) {
        fn_v_WriteWholeFile(Path(), c.text);
        const std::string expected = "failed in parsing data file " + Path() + ", line:" + std::to_string(c.line) +
                                     ". msg: " + c.message;
        CConfigFileManager m;
        if (c.serious) {
            try {
                m.mfn_b_Read(Path());
                ADD_FAILURE() << c.text;
            } catch (const CKException& e) {
                EXPECT_EQ(e.what(), expected) << c.text;
            }
        } else {
            EXPECT_FALSE(m.mfn_b_Read(Path())) << c.text;
        }
        // The line naming the file, line and fault is a serious one exactly when the read throws.
        const std::string log = EventLog();
        // The log grows over all the cases, so the search runs from the end to find the newest
        // entry.
        const size_t at = log.rfind(expected);
        ASSERT_NE(at, std::string::npos) << c.text;
        // On the first line of the log rfind gives npos, and adding 1 wraps it to 0, the start of
        // the text.
        const size_t lineStart = log.rfind('\n', at) + 1;
        EXPECT_EQ(log.substr(lineStart, at - lineStart).find("SERIOUS ERROR! ") != std::string::npos, c.serious)
            << c.text;
    }
}

TEST_F(ConfigFileTest, DeepNestingIsRefused) {
    // Builds one tag per line, so nested(2) is <n>, <n>, k=1, </n>, </n>.
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "<n>\n";
        text += "k=1\n";
        for (int i = 0; i < levels; ++i) text += "</n>\n";
        return text;
    };
    const int32_t limit = CConfigFileManager::kMaxNodeDepth;
    fn_v_WriteWholeFile(Path(), nested(limit));
    CConfigFileManager m;
    ASSERT_TRUE(m.mfn_b_Read(Path()));
    CConfigNode* p = &m.m_root;
    for (int i = 0; i < limit; ++i) p = p->mfn_p_FindChildNode("n", nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mfn_i_GetDepth(), limit);

    fn_v_WriteWholeFile(Path(), nested(limit + 1));
    CConfigFileManager deep;
    try {
        deep.mfn_b_Read(Path());
        ADD_FAILURE();
    } catch (const CKException& e) {
        EXPECT_EQ(std::string(e.what()), "failed in parsing data file " + Path() + ", line:" + std::to_string(limit) +
                                             ". msg: nesting is too deep");
    }
}

TEST_F(ConfigFileTest, MissingAndOversizedFilesAreNotRead) {
    CConfigFileManager m;
    EXPECT_FALSE(m.mfn_b_Read(m_dir.file("missing.ml")));
    EXPECT_NE(EventLog().find("failed in opening " + m_dir.file("missing.ml")), std::string::npos);
    // A sparse file one byte over the limit.
    fn_v_WriteWholeFile(Path(), "a=1\n");
    // Growing the file with truncate adds zero bytes without writing them out. The valid "a=1" at
    // the start leaves the size as the reason for the refusal.
    ASSERT_EQ(::truncate(Path().c_str(), static_cast<off_t>(CConfigFileManager::kMaxFileSize) + 1), 0);
    EXPECT_FALSE(m.mfn_b_Read(Path()));
    EXPECT_NE(EventLog().find("failed in opening " + Path()), std::string::npos);
}

TEST_F(ConfigFileTest, FileAbove32MiBIsReadWhole) {
    std::string text = "<a>\r\n# ";
    // One comment line of 33 MiB (34603008 bytes); the values behind it are found only if reading
    // goes on past it.
    text.append(33u << 20, 'x');
    text += "\r\nk=1\r\n</a>\r\nlast=2\r\n";
    fn_v_WriteWholeFile(Path(), text);
    CConfigFileManager m;
    ASSERT_TRUE(m.mfn_b_Read(Path()));
    CConfigNode* a = m.m_root.mfn_p_FindChildNode("a", nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Value(*a, "k"), "1");
    EXPECT_EQ(Value(m.m_root, "last"), "2");
}

TEST_F(ConfigFileTest, TextMode) {
    fn_v_WriteWholeFile(Path(),
                        "<html>\r\n"
                        "  first line  \r\n"
                        "  # a comment\r\n"
                        "\ta = b # kept\r\n"
                        "<p>para \\<b\\> </p>\r\n"
                        "</html>\r\n");
    CConfigFileManager m;
    // Must be set before the read. With 0, a line of text becomes a value with an empty key
    // instead of being split at '='.
    m.m_iKeyValueMode = 0;
    ASSERT_TRUE(m.mfn_b_Read(Path()));
    CConfigNode* html = m.m_root.mfn_p_FindChildNode("html", nullptr);
    ASSERT_NE(html, nullptr);
    using Pair = std::pair<std::string, std::string>;
    // Outer blanks are trimmed and a line starting with '#' is dropped, but a '#' further along
    // stays part of the text.
    EXPECT_EQ(html->m_vValues, (std::vector<Pair>{{"", "first line"}, {"", "a = b # kept"}}));
    // Two values share the empty key here, and the lookup returns the later one.
    EXPECT_EQ(Value(*html, ""), "a = b # kept");
    CConfigNode* p = html->mfn_p_FindChildNode("p", nullptr);
    ASSERT_NE(p, nullptr);
    // \< and \> are decoded to plain characters and do not open a tag.
    EXPECT_EQ(p->m_vValues, (std::vector<Pair>{{"", "para <b>"}}));
}

// ---- Saving ----

TEST_F(ConfigFileTest, UnfinishedSaveLeavesTheOldFile) {
    fn_v_WriteWholeFile(Path(), "old=1\r\n");
    {
        CConfigFileManager m;
        m.mfn_b_BeginSave(Path());
        m.m_root.mfn_b_AddIntValue("new", 2);
        // The new content goes to a second file beside the target, which stays untouched until
        // mfn_v_EndSave.
        EXPECT_EQ(FolderEntries().size(), 2u);  // the old file and the temporary one
    }  // destroyed without mfn_v_EndSave
    EXPECT_EQ(fn_s_ReadWholeFile(Path()), "old=1\r\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"test.ml"});

    CConfigFileManager m;
    m.mfn_b_BeginSave(Path());
    m.m_root.mfn_b_AddIntValue("new", 2);
    m.mfn_v_CancelSave();
    m.mfn_v_EndSave();  // nothing in progress: no effect on the file
    EXPECT_EQ(fn_s_ReadWholeFile(Path()), "old=1\r\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"test.ml"});
}

TEST_F(ConfigFileTest, SaveToTextHoldsTheBytesOfAFileSave) {
    CConfigFileManager m;
    m.mfn_v_BeginSaveToText();
    fn_v_WriteGoldenTree(m.m_root);
    EXPECT_EQ(m.mfn_s_EndSaveToText(), kGolden);
    // A save to text creates no file, not even a temporary one.
    EXPECT_TRUE(FolderEntries().empty());
    // A cancelled one gives nothing; the manager then saves a file as before.
    m.mfn_v_BeginSaveToText();
    m.m_root.mfn_b_AddIntValue("new", 2);
    m.mfn_v_CancelSave();
    m.mfn_b_BeginSave(Path());
    // The value added before the cancel must not turn up in this file, which has to equal the
    // golden text again.
    fn_v_WriteGoldenTree(m.m_root);
    m.mfn_v_EndSave();
    EXPECT_EQ(fn_s_ReadWholeFile(Path()), kGolden);
    m.mfn_v_BeginSaveToText();
    m.mfn_v_EndSave();  // not a file save: nothing in progress for it
    EXPECT_EQ(fn_s_ReadWholeFile(Path()), kGolden);
}

TEST_F(ConfigFileTest, WriteFailureLeavesTheOldFile) {
    fn_v_WriteWholeFile(Path(), "old=1\r\n");
    // Writes beyond 64 KiB fail with EFBIG while the limit is set.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; when it is ignored, the oversized write returns an
    // error that the save can report.
    void (*savedHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 65536;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is only noted here and checked after the limit and signal handler are restored,
    // since both apply to the whole test process.
    bool thrown = false;
    {
        CConfigFileManager m;
        try {
            m.mfn_b_BeginSave(Path());
            // 2000 values of 100 characters come to over 200000 bytes, well past the 65536 limit.
            // The error may surface in one of these calls or in mfn_v_EndSave, so both are inside
            // the try.
            for (int i = 0; i < 2000; ++i) m.m_root.mfn_b_AddStrValue("k" + std::to_string(i), std::string(100, 'v'));
            m.mfn_v_EndSave();
        } catch (const CKException&) {
            thrown = true;
        }
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedHandler);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(fn_s_ReadWholeFile(Path()), "old=1\r\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"test.ml"});
}

TEST_F(ConfigFileTest, FailedRenameAndMissingFolder) {
    // The target is a folder that holds a file: the rename fails.
    const std::string folder = m_dir.file("target.ml");
    std::filesystem::create_directory(folder);
    fn_v_WriteWholeFile(folder + "/keep", "x");
    CConfigFileManager m;
    // Starting the save succeeds because the target itself is not opened yet; the fault shows only
    // when the finished file is moved over it.
    m.mfn_b_BeginSave(folder);
    m.m_root.mfn_b_AddIntValue("k", 1);
    try {
        m.mfn_v_EndSave();
        ADD_FAILURE();
    } catch (const CKException& e) {
        EXPECT_EQ(std::string(e.what()), "failed in writing " + folder);
    }
    // The temporary file must be gone as soon as the save has failed, while the manager still
    // exists.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"target.ml"});
    EXPECT_EQ(fn_s_ReadWholeFile(folder + "/keep"), "x");

    const std::string nowhere = m_dir.file("no/such/folder.ml");
    try {
        // With the parent folders missing there is nowhere to create the temporary file, so the
        // error comes at the start of the save.
        m.mfn_b_BeginSave(nowhere);
        ADD_FAILURE();
    } catch (const CKException& e) {
        EXPECT_EQ(std::string(e.what()), "failed in opening " + nowhere);
    }
}

TEST_F(ConfigFileTest, SavedFileModes) {
    fn_v_WriteWholeFile(Path(), "old=1\r\n");
    ::chmod(Path().c_str(), 0644);
    struct Case {
        unsigned requested;
        unsigned expected;
    };
    // The old file has mode 0644, so the first case shows that the mode is not taken over from the
    // file being replaced. The last one shows the same after a save that asked for 0644.
    for (Case c : {Case{0600, 0600}, Case{0644, 0644}, Case{0600, 0600}}) {
        CConfigFileManager m;
        // 0600 is requested by leaving the argument out, which tests the default.
        if (c.requested == 0600) {
            m.mfn_b_BeginSave(Path());
        } else {
            m.mfn_b_BeginSave(Path(), c.requested);
        }
        m.m_root.mfn_b_AddIntValue("k", 1);
        m.mfn_v_EndSave();
        struct stat st {};
        ASSERT_EQ(::stat(Path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.expected);
    }
    EXPECT_EQ(fn_s_ReadWholeFile(Path()), "\tk=1\r\n");
}

}  // namespace
