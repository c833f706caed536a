// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include "shell/CommandLine.h"

namespace {

struct SParseCase {
    const char* name;
    const char* line;
    const char* project;
    const char* profile;
    const char* output;
    const char* logfile;
    const char* scheduleid;
    const char* templ;
    bool debug;
    bool batch;
};

// clang-format off
const SParseCase kCases[] = {
    {"plain values",        "/project:Site /profile:General",                 "Site", "General", "", "", "", "", false, true},
    {"quoted with blanks",  "/project:\"My Site\" /profile:\"All Visits\"",   "My Site", "All Visits", "", "", "", "", false, true},
    {"unclosed quote",      "/logfile:\"/var/log/my logs/access.log",         "", "", "", "/var/log/my logs/access.log", "", "", false, true},
    {"option at line end",  "/output:/tmp/out /project:",                     "", "", "/tmp/out", "", "", "", false, false},
    {"option inside value", "/logfile:\"/data/x/profile:Two/a.log\"",         "", "Two/a.log\"", "", "/data/x/profile:Two/a.log", "", "", false, true},
    {"names without case",  "/LOGFILE:/Logs/Access.LOG /Output:/Out/Dir",     "", "", "/Out/Dir", "/Logs/Access.LOG", "", "", false, true},
    {"debug 1",             "/scheduleid:12 /debug:1",                        "", "", "", "", "12", "", true, true},
    {"debug other value",   "/project:* /debug:10",                           "*", "", "", "", "", "", false, true},
    {"template only",       "/template:General /output:/x",                   "", "", "/x", "", "", "General", false, false},
    {"substring of a word", "x/project:abc",                                  "abc", "", "", "", "", "", false, true},
};
// clang-format on

class CommandLineParseTest : public ::testing::TestWithParam<SParseCase> {};

TEST_P(CommandLineParseTest, ReadsEveryOption) {
    const SParseCase& c = GetParam();
    CRVXCommandLineParameter commandLine;
    EXPECT_TRUE(commandLine.mfn_b_Parse(c.line));
    EXPECT_EQ(commandLine.m_sProject, c.project);
    EXPECT_EQ(commandLine.m_sProfile, c.profile);
    EXPECT_EQ(commandLine.m_sOutput, c.output);
    EXPECT_EQ(commandLine.m_sLogFile, c.logfile);
    EXPECT_EQ(commandLine.m_sScheduleID, c.scheduleid);
    EXPECT_EQ(commandLine.m_sTemplate, c.templ);
    EXPECT_EQ(commandLine.m_bDebug, c.debug);
    EXPECT_EQ(commandLine.mfn_b_IsBatchMode(), c.batch);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineParseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SParseCase>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(CommandLineTest, EmptyLineIsNotBatchAndClearsEarlierValues) {
    CRVXCommandLineParameter commandLine;
    ASSERT_TRUE(commandLine.mfn_b_Parse("/project:a /debug:1"));
    EXPECT_FALSE(commandLine.mfn_b_Parse(""));
    EXPECT_TRUE(commandLine.m_sProject.empty());
    EXPECT_FALSE(commandLine.m_bDebug);
    EXPECT_FALSE(commandLine.mfn_b_IsBatchMode());
}

TEST(CommandLineTest, GetValueEmptiesTheOutputWhenTheOptionIsMissing) {
    std::string value = "left over";
    EXPECT_FALSE(CRVXCommandLineParameter::mfn_b_GetValue("/a:1", "/a:1", "/b:", value));
    EXPECT_TRUE(value.empty());
}

// Arguments as the shell hands them over (quotes already removed) come back
// whole, blanks included, when joined into one line and parsed again.
TEST(CommandLineTest, JoinedArgumentsKeepTheirBlanksAndCase) {
    CRVXCommandLineParameter commandLine;
    ASSERT_TRUE(commandLine.mfn_b_Parse(
        fn_s_JoinCommandLine({"/logfile:/home/Me/My Logs/a.log", "/output:/home/Me/Out", "/project:Big Site"})));
    EXPECT_EQ(commandLine.m_sLogFile, "/home/Me/My Logs/a.log");
    EXPECT_EQ(commandLine.m_sOutput, "/home/Me/Out");
    EXPECT_EQ(commandLine.m_sProject, "Big Site");
}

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

}  // namespace
