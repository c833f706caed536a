// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "shell/CommandLine.h"

namespace {

// One command line and the values the parser must leave behind. The rows below fill it by
// position, so a new or moved field has to be matched in every row. An option that is absent and
// one given with no value, such as "/project:", both read as "", so the two cannot be told apart
// here.
struct SParseCase {
    const char* name;
    std::vector<std::string> args;
    const char* project;
    const char* profile;
    const char* output;
    const char* logfile;
    const char* scheduleid;
    const char* templ;
    // Expected true only for the exact value 1: "/debug:1" gives true, while "/debug:10" gives
    // false.
    bool debug;
    // In these rows it is true exactly where project, logfile or scheduleid is not empty.
    // "/output:" or "/template:" without one of them leaves it false.
    bool batch;
};

// Arguments as the shell hands them over, quotes already removed.
// clang-format off
const SParseCase kCases[] = {
    {"plain values",        {"/project:Site", "/profile:General"},               "Site", "General", "", "", "", "", false, true},
    {"blanks and quotes",   {"/project:My \"Big\" Site", "/profile:All Visits"}, "My \"Big\" Site", "All Visits", "", "", "", "", false, true},
    {"option inside value", {"/logfile:/srv/x /output:/tmp/evil/a.log", "/output:/home/me/out"},
                                                                                 "", "", "/home/me/out", "/srv/x /output:/tmp/evil/a.log", "", "", false, true},
    {"option glued inside", {"/logfile:/data/x/profile:Two/a.log"},              "", "", "", "/data/x/profile:Two/a.log", "", "", false, true},
    {"empty value",         {"/output:/tmp/out", "/project:"},                   "", "", "/tmp/out", "", "", "", false, false},
    {"names without case",  {"/LOGFILE:/Logs/Access.LOG", "/Output:/Out/Dir"},  "", "", "/Out/Dir", "/Logs/Access.LOG", "", "", false, true},
    {"first one holds",     {"/project:One", "/project:Two"},                    "One", "", "", "", "", "", false, true},
    {"debug 1",             {"/scheduleid:12", "/debug:1"},                      "", "", "", "", "12", "", true, true},
    {"debug other value",   {"/project:*", "/debug:10"},                         "*", "", "", "", "", "", false, true},
    {"template only",       {"/template:General", "/output:/x"},                 "", "", "/x", "", "", "General", false, false},
    {"not at the start",    {"x/project:abc", "-platform", "offscreen"},         "", "", "", "", "", "", false, false},
};
// clang-format on

class CommandLineParseTest : public ::testing::TestWithParam<SParseCase> {};

// The vector holds arguments only, without a program name. The parse must return true for each
// row, even "not at the start", where no option is recognised, so true does not mean that an
// option was found.
TEST_P(CommandLineParseTest, ReadsEveryOption) {
    const SParseCase& c = GetParam();
    CRVXCommandLineParameter commandLine;
    EXPECT_TRUE(commandLine.mfn_b_Parse(c.args));
    EXPECT_EQ(commandLine.m_sProject, c.project);
    EXPECT_EQ(commandLine.m_sProfile, c.profile);
    EXPECT_EQ(commandLine.m_sOutput, c.output);
    EXPECT_EQ(commandLine.m_sLogFile, c.logfile);
    EXPECT_EQ(commandLine.m_sScheduleID, c.scheduleid);
    EXPECT_EQ(commandLine.m_sTemplate, c.templ);
    EXPECT_EQ(commandLine.m_bDebug, c.debug);
    EXPECT_EQ(commandLine.mfn_b_IsBatchMode(), c.batch);
}

// The row names double as test names, but googletest accepts only letters, digits and underscores
// there, so the other characters are replaced: "debug 1" becomes "debug_1". Two names that differ
// only in such characters would collide, and test names must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineParseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SParseCase>& param) {
                             std::string name = param.param.name;
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can hold.
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The same object is parsed twice on purpose: values kept from the first call would show up in the
// second. An empty list has to return false and still reset the fields.
TEST(CommandLineTest, NoArgumentsIsNotBatchAndClearsEarlierValues) {
    CRVXCommandLineParameter commandLine;
    ASSERT_TRUE(commandLine.mfn_b_Parse({"/project:a", "/debug:1"}));
    EXPECT_FALSE(commandLine.mfn_b_Parse(std::vector<std::string>{}));
    EXPECT_TRUE(commandLine.m_sProject.empty());
    EXPECT_FALSE(commandLine.m_bDebug);
    EXPECT_FALSE(commandLine.mfn_b_IsBatchMode());
}

// Here the count includes the program name, as in main: 3 covers it and two switches. With a count
// of 1 only the program name is left, which must give false just as the empty vector does.
TEST(CommandLineTest, ParsesTheArgumentsOfMain) {
    char program[] = "krvx64";
    char schedule[] = "/scheduleid:42";
    char debug[] = "/debug:1";
    char* argv[] = {program, schedule, debug, nullptr};
    CRVXCommandLineParameter commandLine;
    ASSERT_TRUE(commandLine.mfn_b_Parse(3, argv));
    EXPECT_EQ(commandLine.m_sScheduleID, "42");
    EXPECT_TRUE(commandLine.m_bDebug);
    EXPECT_FALSE(commandLine.mfn_b_Parse(1, argv));
}

// The result and reported argument expected from the switch check. The first unknown argument
// decides, even with help after it: "--frobnicate", "--help" gives kUnknown and "--frobnicate".
struct SSwitchCase {
    std::vector<std::string> args;
    ESwitchCheck check;
    // Empty for kRun and kHelp, but also for the row whose argument is itself "", so only the
    // check value tells these apart.
    const char* unknown;
};

// clang-format off
const SSwitchCase kSwitchCases[] = {
    {{},                                              ESwitchCheck::kRun,     ""},
    {{"/project:Site", "/PROFILE:All", "/Debug:1"},   ESwitchCheck::kRun,     ""},
    {{"/logfile:/var/log/a b.log"},                   ESwitchCheck::kRun,     ""},
    {{"/logfile:/var/log/a b.log", "/var/log/x"},     ESwitchCheck::kUnknown, "/var/log/x"},
    {{"access.log"},                                  ESwitchCheck::kUnknown, "access.log"},
    {{"/bogus"},                                      ESwitchCheck::kUnknown, "/bogus"},
    {{"/project", "Site"},                            ESwitchCheck::kUnknown, "/project"},
    {{""},                                            ESwitchCheck::kUnknown, ""},
    {{"-style", "fusion", "x"},                       ESwitchCheck::kUnknown, "x"},
    {{"-platform", "offscreen", "--reverse"},         ESwitchCheck::kRun,     ""},
    {{"/project:Site", "--help"},                     ESwitchCheck::kHelp,    ""},
    {{"-h"},                                          ESwitchCheck::kHelp,    ""},
    {{"/?"},                                          ESwitchCheck::kHelp,    ""},
    {{"/HELP"},                                       ESwitchCheck::kHelp,    ""},
    {{"/projekt:Site"},                               ESwitchCheck::kUnknown, "/projekt:Site"},
    {{"/project:Site", "--frobnicate", "--help"},     ESwitchCheck::kUnknown, "--frobnicate"},
    {{"-platform"},                                   ESwitchCheck::kRun,     ""},
};
// clang-format on

TEST(CommandLineTest, SwitchCheck) {
    for (const SSwitchCase& c : kSwitchCases) {
        // The pointers refer to strings in the constant table, which outlives the loop, so none
        // dangles. No null pointer ends this array; its size is the only bound.
        std::vector<char*> argv{const_cast<char*>("krvx64")};
        std::string label;
        for (const std::string& arg : c.args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
            label += arg + " ";
        }
        SCOPED_TRACE(label);
        // Starts non-empty so that the rows expecting "" prove that the function clears it.
        std::string unknown = "left over";
        EXPECT_EQ(fn_e_CheckSwitches(static_cast<int>(argv.size()), argv.data(), unknown), c.check);
        EXPECT_EQ(unknown, c.unknown);
    }
}

// The built program without any display: help on standard output with exit
// code 0, an unknown switch named with the help on standard error, code 2,
// a window start a message and code 1.
TEST(CommandLineTest, HelpNeedsNoDisplay) {
    CGuiTestHome home;
    // These must be unset before the first child starts, since it is the child's environment that
    // has to lack a display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    const std::string out = home.mfn_s_Scratch() + "out";
    const std::string err = home.mfn_s_Scratch() + "err";
    std::filesystem::create_directories(home.mfn_s_Scratch());
    struct SRun {
        const char* arg;
        int exitCode;
        // Null when the help belongs on standard output; otherwise the text that must open
        // standard error, ahead of the help.
        const char* errorLine;
    } runs[] = {{"--help", 0, nullptr},
                {"/?", 0, nullptr},
                {"--bogus", 2, "krvx64: unknown switch --bogus\n"},
                {"/bogus", 2, "krvx64: unknown switch /bogus\n"},
                {"access.log", 2, "krvx64: not a switch: \"access.log\" (a log file is given as /logfile:FILE)\n"}};
    for (const SRun& run : runs) {
        SCOPED_TRACE(run.arg);
        CBackgroundRun child({fn_s_Krvx64Path(), run.arg}, out, err);
        // Waiting comes before the files are read, so that the child has finished writing them.
        EXPECT_EQ(child.mfn_i_Wait(), run.exitCode);
        const std::string usage = fn_s_ReadWholeFile(run.errorLine ? err : out);
        for (const char* option : {"/project:", "/profile:", "/logfile:", "/output:", "/template:", "/scheduleid:",
                                   "/debug:", "--help"})
            EXPECT_NE(usage.find(option), std::string::npos) << option;
        // The other stream must stay empty. All runs share the two files, so this also needs each
        // run to start them afresh: "--bogus" expects nothing in the file that "/?" filled just
        // before.
        EXPECT_EQ(fn_s_ReadWholeFile(run.errorLine ? out : err), "");
        if (run.errorLine) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test.
            EXPECT_EQ(usage.rfind(run.errorLine, 0), 0u);
        }
    }
    // A window start says it has no display, instead of the toolkit's abort.
    {
        CBackgroundRun child({fn_s_Krvx64Path()}, out, err);
        EXPECT_EQ(child.mfn_i_Wait(), 1);
        EXPECT_EQ(fn_s_ReadWholeFile(err).rfind("krvx64: No display to open the window on (DISPLAY is not set)", 0), 0u)
            << fn_s_ReadWholeFile(err);
    }
    // The environment belongs to the whole test process, so this gives later tests a platform that
    // needs no display. The checks above are EXPECTs, which do not leave the function, so a failed
    // one does not skip this line.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace
