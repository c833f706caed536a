// Copyright (c) Kurmo Rivex developers.
//
// "cmake --install" of this build into a temporary prefix: the program
// folder <prefix>/lib/krvx64 with its files, links in <prefix>/bin, and
// the installed krvx64 run through its link finds its template.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/FileUtil.h"

namespace {

namespace fs = std::filesystem;

const char kLog[] =
    "192.0.2.10 - - [10/Mar/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200 5120 \"-\" \"Mozilla/5.0 (X11; Linux x86_64)\"\n"
    "198.51.100.7 - - [10/Mar/2024:10:05:11 +0000] \"GET /missing.html HTTP/1.1\" 404 312 \"-\" "
    "\"Mozilla/5.0 (Windows NT 10.0; Win64; x64)\"\n";

class InstallTest : public ::testing::Test {
protected:
    // Runs args, output into the scratch files "out" and "err"; the exit code.
    int Run(const std::vector<std::string>& args) {
        CBackgroundRun run(args, Scratch("out"), Scratch("err"));
        return run.mfn_i_Wait();
    }
    std::string Scratch(const std::string& name) const { return home.mfn_s_Scratch() + name; }
    std::string Out() const { return fn_s_ReadWholeFile(Scratch("out")); }
    std::string Err() const { return fn_s_ReadWholeFile(Scratch("err")); }

    CTestHome home;
    CTempDir prefix;
};

TEST_F(InstallTest, InstalledProgramsRunFromTheirLinks) {
    ASSERT_EQ(Run({KRVX_CMAKE_COMMAND, "--install", KRVX_BUILD_DIR, "--prefix", prefix.path()}), 0) << Err();
    const std::string programDir = prefix.file("lib/krvx64/");
    for (const char* file : {"krvx64", "libkrvx_gui.so", "libkrvx_net.so", "krvxsrv64", "sample.log",
                             "Template/General/index.html", "Template/General/main.xml", "help/index.htm",
                             "help/help.css", "help/schedule.htm"})
        EXPECT_TRUE(fs::is_regular_file(programDir + file)) << file;
    // The IP data is there when the build made it.
    EXPECT_EQ(fs::exists(programDir + "rvxman.dll"), fs::exists(KRVX_PROGRAM_DIR "rvxman.dll"));
    for (const char* program : {"krvx64", "krvxsrv64"}) {
        SCOPED_TRACE(program);
        const fs::path link = prefix.file("bin/") + program;
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), fs::path("../lib/krvx64") / program);
        EXPECT_EQ(Run({link.string(), "--help"}), 0) << Err();
        EXPECT_EQ(Out().rfind(std::string("Usage: ") + program, 0), 0u) << Out();
    }

    // A batch run through the link: the template comes from the program
    // folder the link leads to.
    fn_v_WriteWholeFile(Scratch("access.log"), kLog);
    ASSERT_EQ(Run({prefix.file("bin/krvx64"), "/logfile:" + Scratch("access.log"), "/output:" + Scratch("report")}),
              0)
        << Err();
    EXPECT_TRUE(fs::is_regular_file(Scratch("report/index.html")));
    EXPECT_TRUE(fs::is_regular_file(Scratch("report/report.css")));

    // Installing again over the first install works.
    EXPECT_EQ(Run({KRVX_CMAKE_COMMAND, "--install", KRVX_BUILD_DIR, "--prefix", prefix.path()}), 0) << Err();
    EXPECT_TRUE(fs::is_symlink(prefix.file("bin/krvx64")));
}

// Every page the help links to, and every stylesheet, is in the help
// folder (names are case-sensitive here).
TEST(HelpPages, LocalLinksResolve) {
    const fs::path help = fs::path(KRVX_PROGRAM_DIR) / "help";
    const std::regex link(R"re((?:href|src)="([^"#:]+)(?:#[^"]*)?")re");
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(help)) {
        if (entry.path().extension() != ".htm") continue;
        ++pages;
        const std::string text = fn_s_ReadWholeFile(entry.path().string());
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it)
            EXPECT_TRUE(fs::is_regular_file(help / (*it)[1].str())) << entry.path().filename() << " -> " << (*it)[1];
    }
    EXPECT_GE(pages, 10);
}

}  // namespace
