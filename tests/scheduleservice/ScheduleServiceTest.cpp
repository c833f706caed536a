// Copyright (c) Kurmo Rivex developers.
//
// The run loop in this process: ticks with a fixed clock, a fake krvx64,
// the reload after a change of "schedule.ml", pause, continue and stop.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScheduleService.h"
#include "ServiceTestSupport.h"
#include "TestSupport.h"
#include "foundation/EventLog.h"
#include "foundation/KTime.h"

namespace {

// Drives the schedule service against a temporary directory and judges it by what it leaves there:
// the lines the fake program writes to "runs", the saved schedule file and the captured log. A
// test saves a schedule, lets mfn_v_InitializeData load it, then calls mfn_v_CheckScheduleItem for
// one tick, which runs the due items, moves their next run time and saves. Initialising has to
// come first, as the tick works on the loaded items. The last test leaves the ticks to the
// service's own run loop in a second thread.
const int64_t kStart = CKTime(2024, 3, 1, 2, 0, 0).GetTime();
const int64_t kDay = 86400;
// Ten days and one hour after kStart. Grid point 10 is an hour past, so the next one is kStart +
// 11 days.
const int64_t kNow = kStart + 10 * kDay + 3600;
const int64_t kNextAfterNow = kStart + 11 * kDay;  // daily grid, first point not before kNow

class ScheduleServiceTest : public ::testing::Test {
protected:
    // The debug level is global to the process and some tests raise it, so it is set to 0 before
    // and after each test. The fake program is written here because the service looks for it as
    // soon as it is initialised.
    void SetUp() override {
        fn_v_SetDebugLevel(0);
        fn_v_WriteFakeKrvx64(m_dir.path());
    }
    void TearDown() override { fn_v_SetDebugLevel(0); }

    // The default tick is one hour, longer than a test takes, so the timer does not interfere with
    // the ticks the tests make by direct calls.
    std::unique_ptr<CScheduleService> MakeService(int64_t tickMs = 3600000) {
        CScheduleServiceSettings settings;
        settings.m_sDataDir = m_dir.path();
        settings.m_sProgramDir = m_dir.path();
        settings.m_i64TickMs = tickMs;
        // The service asks for the time through this function, so a test moves the clock by
        // setting m_now. It refers to the fixture, which outlives the service created in a test
        // body.
        settings.m_fnNow = [this] { return m_now.load(); };
        return std::make_unique<CScheduleService>(settings);
    }
    void Save(const CScheduleData& data) { ASSERT_TRUE(fn_b_SaveScheduleData(m_dir.file("schedule.ml"), data)); }
    // Uses EXPECT, since ASSERT needs a function that returns nothing. If loading fails, the
    // caller goes on with whatever data holds.
    CScheduleData Load() {
        CScheduleData data;
        EXPECT_TRUE(fn_b_LoadScheduleData(m_dir.file("schedule.ml"), data));
        return data;
    }
    std::vector<std::string> Runs() { return fn_v_ReadLines(m_dir.file("runs")); }
    // Saving puts a new file in place, which changes the inode number. An equal number therefore
    // means that nothing was saved in between, even if the contents would be the same.
    std::string Inode() {
        struct stat st {};
        ::stat(m_dir.file("schedule.ml").c_str(), &st);
        return std::to_string(st.st_ino);
    }
    static CScheduleData Schedule(const std::vector<CScheduleItem>& items, bool debug = false) {
        CScheduleData data;
        data.m_vItems = items;
        data.m_bDebugMode = debug;
        return data;
    }

    CTempDir m_dir;
    CEventLogCapture m_log;
    // Atomic because the service may read the clock in another thread than the one that sets it.
    std::atomic<int64_t> m_now{kNow};
};

TEST_F(ScheduleServiceTest, DueItemRunsTheProgramMovesItsTimeAndSaves) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        // Both rounds share the directory, so the lines of the first must go before the second is
        // checked. The captured log is not cleared.
        std::remove(m_dir.file("runs").c_str());
        fn_v_SetDebugLevel(0);
        Save(Schedule({fn_x_MakeItem(7, "nightly", kStart, kNow - 60)}, debug));
        const std::string inode = Inode();
        auto service = MakeService();
        service->mfn_v_InitializeData();
        service->mfn_v_CheckScheduleItem();

        const std::string args = debug ? "/scheduleid:7 /debug:1" : "/scheduleid:7";
        // The fake program reports the inode it sees at its start. It equals the one taken before
        // the tick, so the new time is saved after the program has started and not before.
        EXPECT_EQ(Runs(), (std::vector<std::string>{"start " + args + " nice=0 inode=" + inode, "end " + args}));
        EXPECT_EQ(Load().m_vItems.at(0).m_i64NextRunTime, kNextAfterNow);
        // The count runs over both rounds, one message each. The next message contains the
        // arguments, which differ between the rounds, so it is found once.
        EXPECT_EQ(m_log.mfn_i_Count("Analyze schedule item : nightly"), debug ? 2u : 1u);
        EXPECT_EQ(m_log.mfn_i_Count("CreateProcess : \"" + m_dir.file("krvx64") + "\" " + args + " \r\n"), 1u);
        service->mfn_v_StopScheduleCheck();
        EXPECT_EQ(service->mfn_x_GetSchedule().m_vItems.at(0).m_i64NextRunTime, kNextAfterNow);
    }
}

TEST_F(ScheduleServiceTest, FailedRunIsLoggedWithItsExitCodeAndTheRunTimeStillMoves) {
    // The file "fail" makes the fake program end with the exit code written in it, here 3.
    fn_v_WriteWholeFile(m_dir.file("fail"), "3");
    Save(Schedule({fn_x_MakeItem(7, "nightly", kStart, kNow - 60)}));
    auto service = MakeService();
    service->mfn_v_InitializeData();
    service->mfn_v_CheckScheduleItem();
    EXPECT_EQ(m_log.mfn_i_Count(" Schedule item nightly failed with exit code 3; " + m_dir.file("krvxsrv.log") +
                                " tells why\r\n"),
              1u);
    // The time moves after a failure too, so the item waits for its next grid point and is not
    // started again at each tick.
    EXPECT_EQ(Load().m_vItems.at(0).m_i64NextRunTime, kNextAfterNow);
}

TEST_F(ScheduleServiceTest, ItemDueExactlyNowRunsAtTheNextTick) {
    Save(Schedule({fn_x_MakeItem(3, "now", kStart, kNow)}));
    const std::string inode = Inode();
    auto service = MakeService();
    service->mfn_v_InitializeData();
    // An item is due when its time lies before now, not when it equals it. At kNow nothing
    // happens; one second later the same item runs.
    service->mfn_v_CheckScheduleItem();
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(Inode(), inode);  // nothing saved

    m_now = kNow + 1;
    service->mfn_v_CheckScheduleItem();
    EXPECT_EQ(Runs().size(), 2u);
    EXPECT_EQ(Load().m_vItems.at(0).m_i64NextRunTime, kNextAfterNow);
}

TEST_F(ScheduleServiceTest, TwoDueItemsRunInFileOrderOneAfterTheOtherWithOneSave) {
    // The ids fall from 9 to 4, so running in order of id would show. The first item missed five
    // days but runs once, and its time goes straight to the next point after now.
    Save(Schedule({fn_x_MakeItem(9, "first", kStart, kNow - 5 * kDay), fn_x_MakeItem(4, "second", kStart, kNow - 1)}));
    // Makes each run last 0.2 seconds, so two programs running together would mix their start and
    // end lines.
    fn_v_WriteWholeFile(m_dir.file("sleep"), "0.2");
    const std::string inode = Inode();
    auto service = MakeService();
    service->mfn_v_InitializeData();
    service->mfn_v_CheckScheduleItem();

    // Both programs saw the file as it was before the tick.
    EXPECT_EQ(Runs(), (std::vector<std::string>{"start /scheduleid:9 nice=0 inode=" + inode, "end /scheduleid:9",
                                                "start /scheduleid:4 nice=0 inode=" + inode, "end /scheduleid:4"}));
    EXPECT_NE(Inode(), inode);
    const CScheduleData saved = Load();
    EXPECT_EQ(saved.m_vItems.at(0).m_i64NextRunTime, kNextAfterNow);
    EXPECT_EQ(saved.m_vItems.at(1).m_i64NextRunTime, kNextAfterNow);
}

TEST_F(ScheduleServiceTest, SaveKeepsWhatTheDesktopProgramChangedMeanwhile) {
    Save(Schedule({fn_x_MakeItem(1, "a", kStart, kNow - 60), fn_x_MakeItem(2, "b", kStart, kNow + 100)}));
    auto service = MakeService();
    service->mfn_v_InitializeData();

    // While item 1 runs, the desktop program renames it, changes item 2
    // and adds item 3.
    CScheduleData desktop = Schedule({fn_x_MakeItem(1, "a renamed", kStart, kNow - 60),
                                      fn_x_MakeItem(2, "b", kStart, kNow + 100),
                                      fn_x_MakeItem(3, "c", kStart, kNow + 7 * kDay)});
    // Item 2 is not due in this tick, so its changed span can be lost only if the service writes
    // back its own older copy.
    desktop.m_vItems[1].m_iSpan = 3;
    // The new version waits under another name so that the schedule file changes during the run
    // and not before the tick.
    ASSERT_TRUE(fn_b_SaveScheduleData(m_dir.file("desktop.ml"), desktop));
    service->mfn_v_CheckScheduleItem();

    // The saved file must be the desktop version with one change, the new time of item 1. The item
    // is found again although its name is different.
    CScheduleData expected = desktop;
    expected.m_vItems[0].m_i64NextRunTime = kNextAfterNow;
    EXPECT_EQ(Load(), expected);
}

// Records the message-log (syslog) entries instead of sending them.
class CMessageLogService : public CScheduleService {
public:
    using CScheduleService::CScheduleService;
    void AddToMessageLog(const std::string& message, int32_t type) override {
        m_vMessages.push_back(std::to_string(type) + " " + message);
    }
    std::vector<std::string> m_vMessages;
};

// A missing krvx64 is told at the start and at each item, on standard
// error and in syslog as well as in the event log.
TEST_F(ScheduleServiceTest, ProgramThatCannotStartIsReportedAndStillMovesTheRunTime) {
    // Debug level 1 alone puts /debug:1 in the command line checked below; the saved schedule does
    // not have debug mode on.
    fn_v_SetDebugLevel(1);
    std::remove(m_dir.file("krvx64").c_str());
    Save(Schedule({fn_x_MakeItem(5, "missing", kStart, kNow - 60)}));
    CScheduleServiceSettings settings;
    settings.m_sDataDir = settings.m_sProgramDir = m_dir.path();
    settings.m_i64TickMs = 3600000;
    settings.m_fnNow = [this] { return m_now.load(); };
    CMessageLogService service(settings);
    ::testing::internal::CaptureStderr();
    service.mfn_v_InitializeData();
    // There is one item, so -1 and 1 lie just outside on either side. They are logged and give 0,
    // while an item whose program cannot start gives -1.
    EXPECT_EQ(service.mfn_i_AnalyseScheduleItem(-1), 0);
    EXPECT_EQ(service.mfn_i_AnalyseScheduleItem(1), 0);
    EXPECT_EQ(m_log.mfn_i_Count("Schedule item index is out of range"), 2u);
    EXPECT_EQ(service.mfn_i_AnalyseScheduleItem(0), -1);
    // The direct call above left the run time as it was, so this tick finds the item still due and
    // tries it again. That makes two failed starts, and this one moves the time.
    service.mfn_v_CheckScheduleItem();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    service.mfn_v_StopScheduleCheck();

    EXPECT_EQ(m_log.mfn_i_Count("Error: CreateProcess Failed: \"" + m_dir.file("krvx64") +
                                "\" /scheduleid:5 /debug:1 No such file or directory"),
              2u);
    const std::string message = "cannot find krvx64: " + m_dir.file("krvx64") + " does not exist; no schedule item can run";
    EXPECT_EQ(m_log.mfn_i_Count("Error: " + message), 3u);  // the start and two items
    EXPECT_EQ(service.m_vMessages, std::vector<std::string>(3, "1 " + message));
    std::string expected;
    for (int i = 0; i < 3; ++i) expected += "krvxsrv64: " + message + "\n";
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(Load().m_vItems.at(0).m_i64NextRunTime, kNextAfterNow);
}

TEST_F(ScheduleServiceTest, PriorityBecomesTheProgramsNiceValue) {
    // The expected values 10 and 0 assume that the test process itself has nice value 0, since the
    // items start from the service's own value.
    if (::getpriority(PRIO_PROCESS, 0) != 0) GTEST_SKIP() << "the test process runs with a nice value";
    CScheduleItem low = fn_x_MakeItem(1, "low", kStart, kNow - 60);
    low.m_iPriority = CScheduleItem::kLow;
    CScheduleItem high = fn_x_MakeItem(3, "high", kStart, kNow - 60);
    high.m_iPriority = CScheduleItem::kHigh;
    Save(Schedule({low, fn_x_MakeItem(2, "normal", kStart, kNow - 60), high}));
    const std::string inode = Inode();
    auto service = MakeService();
    service->mfn_v_InitializeData();
    service->mfn_v_CheckScheduleItem();
    // Raising the priority needs the right to; without it the item runs
    // at the service's own value.
    const std::string highNice = ::geteuid() == 0 ? "-10" : "0";
    const std::vector<std::string> runs = Runs();
    // Three runs give six lines, with the start lines at 0, 2 and 4. The size is asserted because
    // the indexes below rely on it.
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[0], "start /scheduleid:1 nice=10 inode=" + inode);
    EXPECT_EQ(runs[2], "start /scheduleid:2 nice=0 inode=" + inode);
    EXPECT_EQ(runs[4], "start /scheduleid:3 nice=" + highNice + " inode=" + inode);
    // The priority is set for the started program alone; the process of the service keeps its own.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), 0);
}

TEST_F(ScheduleServiceTest, ChangedFileIsReloadedAboutThreeSecondsLater) {
    fn_v_SetDebugLevel(1);
    auto service = MakeService();
    // A missing file is logged and leaves an empty schedule, but the service goes on watching and
    // picks up the file once it appears.
    service->mfn_v_InitializeData();  // no file yet
    EXPECT_EQ(m_log.mfn_i_Count("Error: Failed in loading data"), 1u);
    EXPECT_TRUE(service->mfn_x_GetSchedule().m_vItems.empty());

    Save(Schedule({fn_x_MakeItem(8, "new", kStart, kNow - 60)}));
    ASSERT_TRUE(fn_b_WaitUntil([&] { return m_log.mfn_i_Count("data file is modified") > 0; }));
    const auto noticed = std::chrono::steady_clock::now();
    ASSERT_TRUE(fn_b_WaitUntil([&] { return m_log.mfn_i_Count("Success in reloading modified data file") > 0; }));
    // The clock starts when the test sees the message, a little after the service wrote it, so the
    // measured wait can be slightly under three seconds. Hence the bound of 2900 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - noticed, std::chrono::milliseconds(2900));
    ASSERT_EQ(service->mfn_x_GetSchedule().m_vItems.size(), 1u);
    // The reload takes the next run time as the file has it.
    EXPECT_EQ(service->mfn_x_GetSchedule().m_vItems[0].m_i64NextRunTime, kNow - 60);
}

TEST_F(ScheduleServiceTest, FailedReloadEmptiesTheSchedule) {
    fn_v_SetDebugLevel(1);
    Save(Schedule({fn_x_MakeItem(8, "old", kStart, kNow + 60)}));
    auto service = MakeService();
    service->mfn_v_InitializeData();
    // An item that is opened and never closed makes the load fail. The old item is not kept: the
    // schedule is empty afterwards.
    fn_v_WriteWholeFile(m_dir.file("schedule.ml"), "\t<scheduleitem>\r\n");
    ASSERT_TRUE(fn_b_WaitUntil([&] { return m_log.mfn_i_Count("Failed in reloading modified data file") > 0; }));
    EXPECT_TRUE(service->mfn_x_GetSchedule().m_vItems.empty());
}

TEST_F(ScheduleServiceTest, StopDuringTheReloadWaitAbandonsTheReload) {
    fn_v_SetDebugLevel(1);
    Save(Schedule({fn_x_MakeItem(8, "old", kStart, kNow + 60)}));
    auto service = MakeService();
    service->mfn_v_InitializeData();
    Save(Schedule({fn_x_MakeItem(8, "old", kStart, kNow + 60), fn_x_MakeItem(9, "new", kStart, kNow + 60)}));
    ASSERT_TRUE(fn_b_WaitUntil([&] { return m_log.mfn_i_Count("data file is modified") > 0; }));
    // Comes within the wait of about three seconds between noticing the change and reading the
    // file, so the schedule in memory keeps its one old item.
    service->mfn_v_StopScheduleCheck();
    EXPECT_EQ(service->mfn_x_GetSchedule().m_vItems.size(), 1u);
    // This text is part of both the success and the failure message, so 0 means that no reload was
    // even tried.
    EXPECT_EQ(m_log.mfn_i_Count("reloading modified data file"), 0u);
}

TEST_F(ScheduleServiceTest, ItemsRunWhilePausedAndStopEndsTheRun) {
    m_now = CKTime::GetCurrentTime().GetTime();
    Save(Schedule({fn_x_MakeItem(6, "paused", kStart, m_now - 60)}));
    // With a tick of 50 ms the service's own timer runs the item; this test makes no direct call
    // for a tick.
    auto service = MakeService(50);
    // Run returns after the stop, so it needs a thread of its own while the test sends the
    // controls.
    std::thread body([&] { service->Run(0, nullptr); });
    ASSERT_TRUE(fn_b_WaitUntil([&] { return service->mfn_i_GetCurrentState() == CNTService::kRunning; }));
    service->ServiceControlHandler(CNTService::kControlPause);
    EXPECT_EQ(service->mfn_i_GetCurrentState(), CNTService::kPaused);
    EXPECT_TRUE(fn_b_WaitUntil([&] { return Runs().size() == 2; }));
    service->ServiceControlHandler(CNTService::kControlContinue);
    EXPECT_EQ(service->mfn_i_GetCurrentState(), CNTService::kRunning);
    service->ServiceControlHandler(CNTService::kControlStop);
    EXPECT_EQ(service->mfn_i_GetCurrentState(), CNTService::kStopPending);
    body.join();
    // Still one start and one end line after several short ticks: the first run moved the item's
    // time past the fixed clock, so it did not become due again.
    EXPECT_EQ(Runs().size(), 2u);
}

}  // namespace
