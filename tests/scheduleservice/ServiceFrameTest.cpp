// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NTService.h"
#include "SystemdUnit.h"

namespace {

using EOp = CServiceCommandLine::EOperation;

// One command line and what the parser must make of it. The rows fix these rules: a later
// operation replaces an earlier one ("-i -s" starts), but nothing after -x replaces it; -d, -f,
// help and unknown switches end the reading, so "-f -lsvc" has no account. The first letter
// decides, so "-install" is -i, while "-I" and "--install" are unknown.
struct CSwitchCase {
    std::vector<const char*> args;  // after the program name
    EOp operation;
    // False also when -l is the last argument and so has no value. Otherwise the next argument is
    // taken whatever it looks like: "-l -i" gives the account "-i" and no operation.
    bool hasAccount;
    const char* account;
    // Tells whether -p came with a value, attached or as the next argument; "-i -p" leaves it
    // false.
    bool passwordGiven;
};

// clang-format off
const CSwitchCase kSwitchCases[] = {
    {{},                                    CServiceCommandLine::kNone,            false, "",      false},
    {{"-i", "-s"},                          CServiceCommandLine::kStart,           false, "",      false},
    {{"-s", "-i"},                          CServiceCommandLine::kInstall,         false, "",      false},
    {{"-e"},                                CServiceCommandLine::kStop,            false, "",      false},
    {{"-u", "stray", "-"},                  CServiceCommandLine::kRemove,          false, "",      false},
    {{"-install"},                          CServiceCommandLine::kInstall,         false, "",      false},
    {{"-lsvc", "-i"},                       CServiceCommandLine::kInstall,         true,  "svc",   false},
    {{"-l", "svc", "-i"},                   CServiceCommandLine::kInstall,         true,  "svc",   false},
    {{"-l", "-i"},                          CServiceCommandLine::kNone,            true,  "-i",    false},
    {{"-i", "-l"},                          CServiceCommandLine::kInstall,         false, "",      false},
    {{"-i", "-p"},                          CServiceCommandLine::kInstall,         false, "",      false},
    {{"-psecret", "-l", "svc", "-s"},       CServiceCommandLine::kStart,           true,  "svc",   true},
    {{"-x"},                                CServiceCommandLine::kInstallAndStart, false, "",      false},
    {{"-x", "-l", "svc", "-p", "secret"},   CServiceCommandLine::kInstallAndStart, true,  "svc",   true},
    {{"-lfirst", "-x", "-s", "-u", "-d"},   CServiceCommandLine::kInstallAndStart, true,  "first", false},
    {{"-i", "-d", "-s"},                    CServiceCommandLine::kDebug,           false, "",      false},
    {{"-f", "-lsvc"},                       CServiceCommandLine::kDebugNoConsole,  false, "",      false},
    {{"-i", "--help", "-d"},                CServiceCommandLine::kHelp,            false, "",      false},
    {{"-h"},                                CServiceCommandLine::kHelp,            false, "",      false},
    {{"-?"},                                CServiceCommandLine::kHelp,            false, "",      false},
    {{"-u", "-I"},                          CServiceCommandLine::kUnknown,         false, "",      false},
    {{"-x", "-z", "-lsvc"},                 CServiceCommandLine::kUnknown,         false, "",      false},
    {{"--install"},                         CServiceCommandLine::kUnknown,         false, "",      false},
    {{"-d", "--help"},                      CServiceCommandLine::kDebug,           false, "",      false},
};
// clang-format on

TEST(ServiceFrameTest, SwitchTable) {
    for (const CSwitchCase& c : kSwitchCases) {
        // The list gets no closing null pointer, so the parser has to go by the count. The rows
        // that end in -l or -p test just that end.
        std::vector<const char*> argv{"krvxsrv64"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string label;
        for (const char* arg : c.args) label += std::string(arg) + " ";
        // Names the failing row by its arguments, as all rows share the same checks.
        SCOPED_TRACE(label);
        const CServiceCommandLine line = fn_x_ParseServiceCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.m_eOperation, c.operation);
        EXPECT_EQ(line.m_bHasAccount, c.hasAccount);
        EXPECT_EQ(line.m_sAccount, c.account);
        EXPECT_EQ(line.m_bPasswordGiven, c.passwordGiven);
    }
}

TEST(ServiceFrameTest, UnitName) {
    EXPECT_EQ(fn_s_GetUnitName("Schedule Service of Kurmo Rivex 4"), "schedule-service-of-kurmo-rivex-4.service");
    // Runs of blanks, underscores and hyphens shrink to one hyphen, and those at either end
    // vanish: "  A__b--C  " becomes "a-b-c".
    EXPECT_EQ(fn_s_GetUnitName("  A__b--C  "), "a-b-c.service");
}

TEST(ServiceFrameTest, SystemUnitFile) {
    std::string text;
    ASSERT_TRUE(fn_b_BuildUnitFile("Schedule Service of Kurmo Rivex 4", "/opt/krvx/krvxsrv64", "svc", true, text));
    // Compared as a whole, so the order of the lines counts too. Type=notify makes systemd wait
    // for the READY=1 message of the service. KillMode=mixed sends the first stop signal to the
    // main process alone, and the endless stop timeout leaves a running schedule item time to
    // finish.
    EXPECT_EQ(text,
              "[Unit]\n"
              "Description=Schedule Service of Kurmo Rivex 4\n"
              "\n"
              "[Service]\n"
              "Type=notify\n"
              "ExecStart=\"/opt/krvx/krvxsrv64\"\n"
              "User=svc\n"
              "KillMode=mixed\n"
              "TimeoutStopSec=infinity\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
}

TEST(ServiceFrameTest, UserUnitFileQuotesThePathAndHasNoUser) {
    std::string text;
    // The path holds a blank, a percent sign, a dollar sign, a backslash and a quote, each of
    // which means something to systemd in ExecStart. An account is passed as well, to show that a
    // user unit leaves it out.
    ASSERT_TRUE(fn_b_BuildUnitFile("50% \"d\"", "/home/a b/100%/$x\\\"krvxsrv64", "svc", false, text));
    // In the description only the percent sign is doubled, since systemd expands specifiers there;
    // the quotes stay as they are.
    EXPECT_NE(text.find("Description=50%% \"d\"\n"), std::string::npos);
    // Without the C++ escapes the end of the path goes from 100%/$x\" to 100%%/$$x\\\": percent
    // and dollar are doubled, backslash and quote get a backslash in front. The blank needs
    // nothing, as the whole path is quoted.
    EXPECT_NE(text.find("ExecStart=\"/home/a b/100%%/$$x\\\\\\\"krvxsrv64\"\n"), std::string::npos);
    EXPECT_EQ(text.find("User="), std::string::npos);
    EXPECT_NE(text.find("WantedBy=default.target\n"), std::string::npos);
}

TEST(ServiceFrameTest, UnitFileRefusesWhatWouldInjectLines) {
    // A marker value: the last comparison shows that a refused call leaves the caller's text
    // alone.
    std::string text = "untouched";
    // Refused in turn: a line break, a blank, a leading hyphen, a backslash, a percent sign, and a
    // name of 34 characters.
    for (const char* account : {"svc\nExecStartPre=/bin/sh", "a b", "-svc", "EXAMPLE\\svc", "%n",
                                "x123456789012345678901234567890123"})
        EXPECT_FALSE(fn_b_BuildUnitFile("d", "/opt/krvxsrv64", account, true, text)) << account;
    // No account is given here, so the line break in the path is what gets refused; in the next
    // call it is the carriage return in the description.
    EXPECT_FALSE(fn_b_BuildUnitFile("d", "/opt/x\n[Service]", "", true, text));
    EXPECT_FALSE(fn_b_BuildUnitFile("d\r", "/opt/krvxsrv64", "", true, text));
    EXPECT_EQ(text, "untouched");
    // Hyphen, digit, dot, underscore, at sign and a closing dollar sign are all allowed after the
    // first letter.
    EXPECT_TRUE(fn_b_IsValidUnitAccount("svc-1.b_c@d$"));
}

}  // namespace
