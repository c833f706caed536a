// Copyright (c) Kurmo Rivex developers.
//
// The built krvxsrv64 as a child process: foreground runs ended by
// signals, and the run under systemd with its notify messages.
#include <gtest/gtest.h>

#include <regex>

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ChildProcess.h"
#include "ServiceTestSupport.h"
#include "TestSupport.h"
#include "foundation/KTime.h"

namespace {

// Has to equal the name built into krvxsrv64, because the console output is compared with it.
const std::string kName = "Schedule Service of Kurmo Rivex 4";

// Runs the real service against a fake krvx64 and watches it from outside: through the "runs" file
// the fake appends to, the next run time saved in schedule.ml, the captured output and the exit
// code. Tests wait for one of these before they send a signal, so that the signal meets the
// service in a known state.
class ServiceProcessTest : public ::testing::Test {
protected:
    // A program folder of its own: a copy of krvxsrv64, the fake krvx64,
    // and "krvx.dat", which makes it the data folder too.
    void SetUp() override {
        std::filesystem::copy_file(KRVXSRV64_PATH, m_dir.file("krvxsrv64"));
        ::chmod(m_dir.file("krvxsrv64").c_str(), 0755);
        fn_v_WriteWholeFile(m_dir.file("krvx.dat"), "");
        fn_v_WriteFakeKrvx64(m_dir.path());
        m_now = CKTime::GetCurrentTime().GetTime();
        CScheduleData data;
        // The item has been due for a minute, so the service can run it at once. It repeats daily,
        // so its next run then lies after m_now; that is how the tests see that a run was finished
        // and saved.
        data.m_vItems = {fn_x_MakeItem(7, "due", m_now - 60, m_now - 60)};
        ASSERT_TRUE(fn_b_SaveScheduleData(m_dir.file("schedule.ml"), data));
    }

    // Starts the copy with args; KRVX_SERVICE_TICK_MS makes a tick 100 ms.
    void Start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{m_dir.file("krvxsrv64")};
        argv.insert(argv.end(), args.begin(), args.end());
        CChildOptions options;
        options.m_bCaptureOutput = true;
        // The child inherits the environment when it starts, so the variable is set just for that
        // moment and then removed from the test process.
        setenv("KRVX_SERVICE_TICK_MS", "100", 1);
        ASSERT_TRUE(m_service.mfn_b_Start(argv, options));
        unsetenv("KRVX_SERVICE_TICK_MS");
    }
    void Signal(int number) { ASSERT_EQ(::kill(m_service.mfn_i_GetPid(), number), 0); }
    std::vector<std::string> Runs() { return fn_v_ReadLines(m_dir.file("runs")); }
    // Gives 0 when the file cannot be loaded, which is less than m_now, so a waiting test simply
    // polls again.
    int64_t NextRunTime() {
        CScheduleData data;
        return fn_b_LoadScheduleData(m_dir.file("schedule.ml"), data) ? data.m_vItems.at(0).m_i64NextRunTime : 0;
    }

    CTempDir m_dir;
    // Declared after m_dir, so it is destroyed before the folder its program lives in.
    CChildProcess m_service;
    int64_t m_now = 0;
};

TEST_F(ServiceProcessTest, DebugRunsTheServiceInTheForegroundUntilSigint) {
    Start({"-d"});
    // The new run time is saved after the program has ended, so SIGINT comes when no item is
    // running.
    ASSERT_TRUE(fn_b_WaitUntil([&] { return NextRunTime() > m_now; }));
    Signal(SIGINT);
    EXPECT_EQ(m_service.mfn_i_Wait(), 0);
    // Each item it starts is told on the console, with its end.
    const std::string output = m_service.mfn_s_GetOutput();
    // regex_match has to cover the whole output, so an extra line would fail too. Only the process
    // id is left open.
    EXPECT_TRUE(std::regex_match(output, std::regex("Debugging " + kName +
                                                    "\\.\nSchedule item due started \\(process [0-9]+\\)\n"
                                                    "Schedule item due ended with exit code 0\nStopping " +
                                                    kName + "\\.\n")))
        << output;
    // The first line is compared with itself because its nice value and inode differ between runs.
    // What is checked is that there are exactly two lines and that the second is the end of item
    // 7.
    EXPECT_EQ(Runs(), (std::vector<std::string>{Runs().at(0), "end /scheduleid:7"}));
    EXPECT_NE(fn_s_ReadWholeFile(m_dir.file("krvxsrv64.log")).find("Analyze schedule item : due"), std::string::npos);
}

TEST_F(ServiceProcessTest, SigtermWhileAnItemRunsStopsAfterItsProgramEnded) {
    // Makes the fake sleep one second between its "start" and "end" lines, which leaves time for
    // the signal to arrive in between.
    fn_v_WriteWholeFile(m_dir.file("sleep"), "1");
    Start({"-f"});
    ASSERT_TRUE(fn_b_WaitUntil([&] { return !Runs().empty(); }));
    Signal(SIGTERM);
    EXPECT_EQ(m_service.mfn_i_Wait(), 0);
    // The program had ended and the run time was saved before the exit.
    EXPECT_EQ(Runs().size(), 2u);
    EXPECT_GT(NextRunTime(), m_now);
    EXPECT_EQ(m_service.mfn_s_GetOutput(), "");
}

TEST_F(ServiceProcessTest, WithoutSwitchesOutsideSystemdItFails) {
    // A socket name inherited from the environment of the test run would make the service believe
    // that systemd started it.
    unsetenv("NOTIFY_SOCKET");
    Start({});
    EXPECT_EQ(m_service.mfn_i_Wait(), 1);
    EXPECT_EQ(m_service.mfn_s_GetOutput(), "");
    EXPECT_TRUE(Runs().empty());
}

// The test plays the part of systemd: it binds a datagram socket, names it in NOTIFY_SOCKET and
// reads the messages in order. The socket must be bound before the service starts, or the first
// messages would have no receiver.
TEST_F(ServiceProcessTest, UnderSystemdItReportsItsStatesAndStopsOnSigterm) {
    const std::string socketPath = m_dir.file("notify");
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds, so the zeroed last byte still ends the
    // path.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Ten seconds at most for each message. After that next() returns "(nothing)", and the
    // comparison fails instead of the test hanging.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    auto next = [&] {
        char buffer[256];
        // A datagram socket keeps message borders, so one call returns exactly one notification
        // even if several are waiting.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("(nothing)");
    };

    setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
    Start({});
    unsetenv("NOTIFY_SOCKET");
    EXPECT_EQ(next(), "STATUS=Starting");
    EXPECT_EQ(next(), "STATUS=Starting");
    EXPECT_EQ(next(), "READY=1\nSTATUS=Running");
    // Sent only after the running state was read. The default action of SIGUSR1 ends a process, so
    // it must not arrive before the service handles it.
    Signal(SIGUSR1);
    EXPECT_EQ(next(), "STATUS=Pausing");
    EXPECT_EQ(next(), "STATUS=Paused");
    Signal(SIGUSR2);
    EXPECT_EQ(next(), "STATUS=Continuing");
    EXPECT_EQ(next(), "READY=1\nSTATUS=Running");
    Signal(SIGTERM);
    EXPECT_EQ(next(), "STOPPING=1\nSTATUS=Stopping");
    EXPECT_EQ(next(), "STATUS=Stopped");
    EXPECT_EQ(m_service.mfn_i_Wait(), 0);
    ::close(fd);
}

struct SHelpCase {
    const char* arg;
    int exitCode;
    bool usageOnStdout;  // else on standard error, after the switch named
};

// Help and unknown switches need no display and no service manager.
TEST(ServiceHelpTest, PrintsTheSwitches) {
    // Help that was asked for ends with 0 and goes to standard output; an unknown switch, which
    // "--version" is too, ends with 2 and gets the same list on standard error.
    const SHelpCase cases[] = {{"--help", 0, true}, {"-h", 0, true}, {"-z", 2, false}, {"--version", 2, false}};
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    CTempDir dir;
    const std::string dataHome = dir.file("share");
    const char* savedDataHome = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may make the pointer from getenv invalid. Afterwards the pointer only
    // tells whether the variable was set at all.
    const std::string saved = savedDataHome ? savedDataHome : "";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    for (const SHelpCase& c : cases) {
        SCOPED_TRACE(c.arg);
        CBackgroundRun run({KRVXSRV64_PATH, c.arg}, dir.file("out"), dir.file("err"));
        EXPECT_EQ(run.mfn_i_Wait(), c.exitCode);
        const std::string out = fn_s_ReadWholeFile(dir.file("out"));
        const std::string err = fn_s_ReadWholeFile(dir.file("err"));
        const std::string& usage = c.usageOnStdout ? out : err;
        for (const char* line : {"Usage: krvxsrv64", "  -i ", "  -u ", "  -s ", "  -e ", "  -x ", "  -l ACCOUNT",
                                 "  -p PASSWORD", "  -d ", "  -f ", "--help"})
            EXPECT_NE(usage.find(line), std::string::npos) << line;
        EXPECT_EQ((c.usageOnStdout ? err : out), "");
        if (!c.usageOnStdout) {
            // rfind with position 0 can match only at the very start, so the line naming the
            // switch must come before the usage text.
            EXPECT_EQ(err.rfind(std::string("krvxsrv64: unknown switch ") + c.arg + "\n", 0), 0u);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dataHome));  // no event log opened
    if (savedDataHome)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
