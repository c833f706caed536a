// Copyright (c) Kurmo Rivex developers.
#include "config/CommandItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Exercises a command item from its parameter text to its exit code and its log. The splitter
// turns the text into the argument vector that the started program receives, so the first test
// fixes the quoting rules which the later ones use. The run tests then start real programs and
// check the returned code, the child's folder and descriptors, and what the log says. Every item
// gets its fields set before its run, since the run reads them.
TEST(CommandItemTest, SplitsParametersLikeACommandLine) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"a b\t c", {"a", "b", "c"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"("" x)", {"", "x"}},
        {R"("a""b")", {"a\"b"}},
        {R"(C:\path\to\ "x\"y")", {R"(C:\path\to\)", "x\"y"}},
        {R"(\\\\"a b")", {R"(\\a b)"}},
        {R"('$HOME;rm' * `id`)", {"'$HOME;rm'", "*", "`id`"}},
    };
    for (const Case& c : cases) {
        // The old entry must be gone afterwards, even for empty text, so a splitter that only
        // appends would fail.
        std::vector<std::string> out{"stale"};
        fn_v_SplitCommandLine(c.text, out);
        EXPECT_EQ(out, c.args) << c.text;
    }
}

TEST(CommandItemTest, ReturnsTheExitCode) {
    struct Case {
        const char* app;
        const char* param;
        int32_t code;
    };
    // A program ended by a signal reports 128 plus the signal number, as shells do: SIGTERM is 15,
    // so the last row gives 143.
    const Case cases[] = {
        {"/bin/true", "", 0},
        {"/bin/false", "", 1},
        {"/bin/sh", R"(-c "exit 3")", 3},
        // Arguments arrive as one vector entry each; no shell expands them.
        {"/bin/sh", R"(-c "test \"$1\" = 'a b;*'" argv0 "a b;*")", 0},
        {"/bin/sh", R"(-c "kill -TERM $$")", 128 + 15},
    };
    for (const Case& c : cases) {
        CCommandItem item;
        item.m_sApp = c.app;
        item.m_sParam = c.param;
        EXPECT_EQ(item.mfn_i_Run(), c.code) << c.app << " " << c.param;
    }
}

// The child's folder, standard input and output, and whether a descriptor
// of this process reached it.
TEST(CommandItemTest, ChildRunsDetachedInItsFolder) {
    CTempDir dir;
    ASSERT_EQ(::mkdir(dir.file("bin").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("work").c_str(), 0700), 0);
    const std::string script = dir.file("bin/probe.sh");
    fn_v_WriteWholeFile(script,
                        "#!/bin/sh\n"
                        "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
                        "if [ -e /proc/$$/fd/40 ]; then fd=leaked; else fd=closed; fi\n"
                        "printf '%s\\n' \"$(pwd -P)\" \"$in\" \"$out\" \"$fd\" > \"$1\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    // The descriptor gets the fixed number 40 so that the script can look for it by name. dup2
    // leaves close-on-exec off on the copy, so it would reach the child unless the run closes it.
    const int leak = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leak, 0);
    ASSERT_EQ(::dup2(leak, 40), 40);
    ::close(leak);

    char real[PATH_MAX];
    // The script prints its folder with symbolic links resolved, so the expected path has to be
    // resolved as well.
    ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
    const std::string base = std::string(real) + "/";
    // With no folder set, the child runs in the folder of its program, here bin.
    const struct {
        const char* folder;
        std::string expected;
    } cases[] = {{"", base + "bin"}, {"work", base + "work"}};
    for (const auto& c : cases) {
        CCommandItem item;
        item.m_sApp = script;
        item.m_sFolder = *c.folder ? dir.file(c.folder) : "";
        item.m_sParam = "\"" + dir.file("out.txt") + "\"";
        ASSERT_EQ(item.mfn_i_Run(), 0);
        EXPECT_EQ(fn_s_ReadWholeFile(dir.file("out.txt")), c.expected + "\n/dev/null\n/dev/null\nclosed\n");
    }
    ::close(40);
}

TEST(CommandItemTest, LogNeverShowsParameters) {
    struct Case {
        const char* app;
        const char* param;
        int32_t code;
        const char* lines;
    };
    // A code of -1 means that the program could not be started. The form -phunter2 has no blank
    // before the value, so hiding only separate words would not be enough.
    const Case cases[] = {
        {"/bin/true", "-p hunter2", 0, "Running command item = /bin/true ( parameters are hidden, for security )"},
        {"/bin/true", "-phunter2", 0, "Running command item = /bin/true ( parameters are hidden, for security )"},
        {"/bin/true", "", 0, "Running command item = /bin/true \r\n"},
        {"/no/such/program", "--key hunter2", -1,
         "Failed in creating command item process: /no/such/program ( parameters are hidden, for security ), "
         "No such file or directory\r\n"},
        {"/no/such/program", "", -1,
         "Failed in creating command item process: \"/no/such/program\"  , No such file or directory\r\n"},
    };
    for (const Case& c : cases) {
        CEventLogCapture log;
        CCommandItem item;
        item.m_sApp = c.app;
        item.m_sParam = c.param;
        EXPECT_EQ(item.mfn_i_Run(), c.code) << c.param;
        const std::string text = log.mfn_s_Text();
        EXPECT_NE(text.find(c.lines), std::string::npos) << text;
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        // Error 2 is ENOENT, the same error that the text "No such file or directory" names.
        if (c.code == -1) {
            EXPECT_NE(text.find("GetLastError = 2\r\n"), std::string::npos) << text;
        }
    }
}

}  // namespace
