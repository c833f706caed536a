// Copyright (c) Kurmo Rivex developers.
//
// Install, start, stop and remove against a fake systemctl first on PATH.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "NTService.h"
#include "FakeSystemctl.h"
#include "ServiceTestSupport.h"
#include "TestSupport.h"
#include "foundation/DataDir.h"
#include "foundation/FileUtil.h"

namespace {

const std::string kName = "Schedule Service of Kurmo Rivex 4";
// The unit name derived from kName: lower case, with each blank turned into a hyphen and
// ".service" added. The two constants must be changed together, or UnitPath() looks for a file the
// install never writes.
const std::string kUnit = "schedule-service-of-kurmo-rivex-4.service";

// The smallest service that can be built: Run and OnControlStop do nothing because these tests
// only go through RunFromCommandLine. Messages are kept in a vector so that a test can compare
// them in order.
class CTestService : public CNTService {
public:
    CTestService() : CNTService(kName.c_str(), nullptr) {}
    void Run(int, char**) override {}
    void OnControlStop() override {}
    void AddToMessageLog(const std::string& message, int32_t /*type*/) override { m_vMessages.push_back(message); }
    std::vector<std::string> m_vMessages;
};

// Every test works in its own temporary folder, which holds the unit files and the files that
// steer the fake systemctl. A test creates such a file or sets a state, calls Run with switches,
// then compares the exit code, the printed text, the systemctl calls and the event log.
class ServiceControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // System scope, with the unit folder moved below the temporary folder. The folder is not
        // created here, so a test that writes a unit file itself has to create it first.
        m_service.m_unitScope = {true, m_dir.file("units/")};
    }

    // Runs the switches; the exit code, with what was printed in out.
    int Run(std::vector<const char*> args, std::string& out) {
        // The parser expects the program name at index 0, so the switches start at index 1.
        args.insert(args.begin(), "krvxsrv64");
        testing::internal::CaptureStdout();
        const int rc = m_service.RunFromCommandLine(static_cast<int>(args.size()), const_cast<char**>(args.data()));
        // Ends the capture begun above; gtest allows one capture of stdout at a time. As out is
        // replaced on each run, a comparison sees the text of the latest run only.
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
    std::string Calls() { return m_fake.mfn_s_GetCalls(); }
    std::string UnitPath() { return m_dir.file("units/") + kUnit; }
    void SetState(const std::string& state) { m_fake.mfn_v_SetState(state); }
    std::string State() { return m_fake.mfn_s_GetState(); }

    CTempDir m_dir;
    // Built from the path of m_dir, so m_dir has to stay declared before it.
    CFakeSystemctl m_fake{m_dir.path()};
    CEventLogCapture m_log;
    CTestService m_service;
};

TEST_F(ServiceControlTest, InstallWritesTheUnitAndEnablesIt) {
    std::string out;
    EXPECT_EQ(Run({"-i", "-l", "svc", "-p", "secret"}, out), 0);
    EXPECT_EQ(out, "-p is ignored: the service needs no password.\n" + kName + " installed.\n");
    EXPECT_EQ(Calls(), "daemon-reload\nenable " + kUnit + "\n");
    const std::string unit = fn_s_ReadWholeFile(UnitPath());
    EXPECT_NE(unit.find("Description=" + kName + "\n"), std::string::npos);
    EXPECT_NE(unit.find("ExecStart=\"" + fn_s_GetProgramPath() + "\"\n"), std::string::npos);
    EXPECT_NE(unit.find("User=svc\n"), std::string::npos);
    EXPECT_EQ(m_service.m_vMessages, std::vector<std::string>{"Service installed"});
    EXPECT_EQ(m_log.mfn_i_Count("Service installed"), 1u);
    // The password must not reach the unit file, the systemctl calls or the event log. The console
    // is covered by the exact comparison of out above.
    EXPECT_EQ((unit + Calls() + m_log.mfn_s_Text()).find("secret"), std::string::npos);

    // A second install changes nothing.
    EXPECT_EQ(Run({"-i"}, out), 1);
    EXPECT_EQ(out, "CreateService failed - File exists\n");
    // The second install named no account, so a rewritten unit would have lost its User line.
    EXPECT_NE(fn_s_ReadWholeFile(UnitPath()).find("User=svc\n"), std::string::npos);
    EXPECT_EQ(m_log.mfn_i_Count("Error: CreateService failed - File exists"), 1u);
}

TEST_F(ServiceControlTest, UserInstallUsesUserManagerWithoutAccount) {
    // Only the scope flag changes. The unit folder set in SetUp stays, so UnitPath() still finds
    // the file.
    m_service.m_unitScope.m_bSystem = false;
    std::string out;
    EXPECT_EQ(Run({"-lsvc", "-i"}, out), 0);
    EXPECT_EQ(out, "-l is ignored: a user service runs under the user's own account.\n" + kName + " installed.\n");
    EXPECT_EQ(Calls(), "--user daemon-reload\n--user enable " + kUnit + "\n");
    const std::string unit = fn_s_ReadWholeFile(UnitPath());
    EXPECT_EQ(unit.find("User="), std::string::npos);
    EXPECT_NE(unit.find("WantedBy=default.target\n"), std::string::npos);
}

TEST_F(ServiceControlTest, FailedEnableRemovesTheUnitAgain) {
    // The mere presence of this file makes the fake's enable fail; it has no content.
    fn_v_WriteWholeFile(m_dir.file("fail-enable"), "");
    std::string out;
    EXPECT_EQ(Run({"-x"}, out), 1);
    EXPECT_EQ(out, "CreateService failed - systemctl enable exited with code 1\n");
    // The unit file is written before it is enabled, so a failed enable has to take it away again.
    // If it stayed, the next install would end with "File exists".
    EXPECT_FALSE(fn_b_IsFileExist(UnitPath().c_str()));
    // The install failed, so nothing was started.
    EXPECT_EQ(Calls().find("start"), std::string::npos);
}

TEST_F(ServiceControlTest, InstallAndStartThenStopAndRemove) {
    std::string out;
    EXPECT_EQ(Run({"-x", "-l", "svc"}, out), 0);
    EXPECT_EQ(out, kName + " installed.\nStarting up " + kName + ".\n" + kName + " started.\n");
    EXPECT_EQ(State(), "active\n");

    EXPECT_EQ(Run({"-e"}, out), 0);
    EXPECT_EQ(out, "Stopping " + kName + ".\n" + kName + " stopped.\n");
    EXPECT_EQ(State(), "inactive\n");

    // A stopped service refuses the stop, silently.
    EXPECT_EQ(Run({"-e"}, out), 1);
    EXPECT_EQ(out, "");

    EXPECT_EQ(Run({"-u"}, out), 0);
    EXPECT_EQ(out, kName + " removed.\n");
    EXPECT_FALSE(fn_b_IsFileExist(UnitPath().c_str()));
    EXPECT_NE(Calls().find("disable " + kUnit + "\n"), std::string::npos);
    EXPECT_EQ(m_log.mfn_i_Count(kName + " removed."), 1u);

    // The unit file is gone by now, so the removal ends when the service is looked up and prints
    // no line about stopping.
    EXPECT_EQ(Run({"-u"}, out), 1);
    EXPECT_EQ(out, "OpenService failed - No such file or directory\n");
    EXPECT_EQ(m_log.mfn_i_Count("Error: OpenService failed - No such file or directory"), 1u);
}

TEST_F(ServiceControlTest, RemoveStopsARunningServicePrintingADotPerSecond) {
    ASSERT_EQ(fn_b_CheckDirectory(m_dir.file("units").c_str()), true);
    // A file with this name is enough for the service to count as installed, so no install is
    // needed first.
    fn_v_WriteWholeFile(UnitPath(), "[Unit]\n");
    SetState("active");
    fn_v_WriteWholeFile(m_dir.file("delay"), "1.5");
    std::string out;
    EXPECT_EQ(Run({"-u"}, out), 0);
    // The pattern wants at least two dots after the name: the one that a quick stop prints too,
    // and one or more for the seconds waited. The exact number depends on timing and is left open.
    // kName can go into the pattern as it is, since it has only letters, blanks and a digit.
    EXPECT_THAT(out, testing::MatchesRegex("Stopping " + kName + "\\.\\.+\n" + kName + " stopped\\.\n" + kName +
                                           " removed\\.\n"));
}

TEST_F(ServiceControlTest, StartFailures) {
    ASSERT_EQ(fn_b_CheckDirectory(m_dir.file("units").c_str()), true);
    std::string out;
    EXPECT_EQ(Run({"-s"}, out), 1);
    EXPECT_EQ(out, "OpenService failed - No such file or directory\n");

    fn_v_WriteWholeFile(UnitPath(), "[Unit]\n");
    // Two kinds of failure follow. Here systemctl itself returns an error, and its exit code 5
    // appears in the message; with "fail-start" below the message has no code.
    fn_v_WriteWholeFile(m_dir.file("refuse-start"), "");
    EXPECT_EQ(Run({"-s"}, out), 1);
    EXPECT_EQ(out, "Starting up " + kName + ".\n" + kName + " failed to start: systemctl start exited with code 5\n");

    // The refusal has to go first, or the next run would end with code 5 again and not reach the
    // second kind of failure.
    std::remove(m_dir.file("refuse-start").c_str());
    fn_v_WriteWholeFile(m_dir.file("fail-start"), "");
    EXPECT_EQ(Run({"-s"}, out), 1);
    EXPECT_EQ(out, "Starting up " + kName + ".\n" + kName + " failed to start.\n");
    EXPECT_EQ(m_log.mfn_i_Count(kName + " failed to start."), 1u);
}

TEST_F(ServiceControlTest, NoUnitFolder) {
    // With an empty unit folder both runs end before any unit is looked up or written, hence the
    // same message for stop and install.
    m_service.m_unitScope.m_sUnitDir.clear();
    std::string out;
    EXPECT_EQ(Run({"-e"}, out), 1);
    EXPECT_EQ(out, "OpenSCManager failed - No such file or directory\n");
    EXPECT_EQ(Run({"-i"}, out), 1);
    EXPECT_EQ(out, "OpenSCManager failed - No such file or directory\n");
    // Two runs have failed by now, yet the entry is expected once. Its text has no blank after the
    // colon, unlike the other error entries.
    EXPECT_EQ(m_log.mfn_i_Count("Error:OpenSCManager failed - No such file or directory"), 1u);
}

}  // namespace
