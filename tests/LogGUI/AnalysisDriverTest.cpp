// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "GuiTestSupport.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/Progress.h"
#include "report/ReportTemplateManager.h"
#include "shell/AnalysisDriver.h"

namespace {

// Runs the analysis driver over a project "Site" with three profiles and checks which ones ran,
// what was counted as a failure and what the event log says. SetUp builds the project anew for a
// test; the test queues tasks in m_vTasks, runs them, then compares the recorded names, pauses and
// log text. Many tests go through mfn_v_Run, which replaces the profile run and the sleep by
// recorders, so neither a log is read nor time spent. Others leave the driver's own profile run in
// place to reach the real analysis and report steps.
class AnalysisDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The data manager is shared by the tests of a process, so projects and options left by an
        // earlier test, such as m_bHaltOnError, have to go before the new project is added.
        CLogDataManager& root = *fn_p_GetLogDataManager();
        root.mfn_v_Clear();
        root.m_xOption.mfn_v_ResetToDefault();
        m_pProject = fn_p_AddTestProject(root, "Site", fn_s_SampleLogPath(), root.mfn_s_GetDataDir(),
                                         home.mfn_s_Scratch() + "out/");
        // The vector holds pointers to the profiles, so this address stays good while the copies
        // join the project.
        CProfileData* first = m_pProject->m_vpProfile[0].get();
        for (const char* name : {"Second", "Third"}) {
            // The copy gets its new name before it is placed, since its position depends on that
            // name. The final order is General Profile, Second, Third, and the tests rely on it
            // for both indexes and run order.
            CProfileData* copy = m_pProject->mfn_p_CopyProfile(first);
            copy->m_sName = name;
            m_pProject->mfn_i_PlaceProfile(copy);  // renamed: to its place by name
        }
    }
    // Runs the driver's task list on this thread with a recording profile
    // run that answers result(name).
    void mfn_v_Run(CAnalysisDriver& driver, const std::function<bool(const std::string&, CProgressCallbackData&)>& result) {
        // The recorder refers to result, which lives no longer than this call, so a test must not
        // start the driver again afterwards without setting a new function. The name is noted
        // before result is asked, so a profile that fails or throws still counts as run.
        driver.m_fnAnalyzeProfile = [&](CProjectData&, CProfileData& profile, CProgressCallbackData& progress) {
            m_vsRan.push_back(profile.m_sName);
            return result(profile.m_sName, progress);
        };
        // Keeps the requested milliseconds instead of waiting; the delay test would otherwise take
        // two hours.
        driver.m_fnSleep = [this](int32_t ms) { m_viSlept.push_back(ms); };
        CSilentProgressCallbackData progress;
        driver.mfn_v_Analyze(progress);
    }
    // Index 0 is General Profile, 1 is Second and 2 is Third, following the order by name from
    // SetUp.
    int32_t ProfileId(int index) const { return m_pProject->m_vpProfile[static_cast<size_t>(index)]->m_iID; }

    // Declared before the log capture, so it is set up first and torn down last.
    CGuiTestHome home;
    CEventLogCapture log;
    CProjectData* m_pProject = nullptr;
    std::vector<std::string> m_vsRan;
    std::vector<int32_t> m_viSlept;
};

TEST_F(AnalysisDriverTest, ProjectAndOneOfItsProfilesGiveOneProjectTask) {
    CAnalysisDriver driver(*fn_p_GetLogDataManager(), true, nullptr);
    // A pair holds a project id and a profile id, with 0 standing for the whole project. The
    // project already covers its second profile, so the two pairs give one task.
    driver.mfn_v_BuildTaskList({{m_pProject->m_iID, 0}, {m_pProject->m_iID, ProfileId(1)}});
    ASSERT_EQ(driver.m_vTasks.size(), 1u);
    EXPECT_EQ(driver.m_vTasks[0].m_iKind, CAnalyzeTaskItem::eProject);

    // Building again replaces the earlier list. The unknown project 999 and the unknown profile
    // 999 are dropped without a task, which leaves the one for Third.
    driver.mfn_v_BuildTaskList({{m_pProject->m_iID, ProfileId(2)}, {999, 0}, {m_pProject->m_iID, 999}});
    ASSERT_EQ(driver.m_vTasks.size(), 1u);
    EXPECT_EQ(driver.m_vTasks[0].m_iKind, CAnalyzeTaskItem::eProfile);
    EXPECT_EQ(driver.m_vTasks[0].m_pProfile->m_sName, "Third");
}

TEST_F(AnalysisDriverTest, CancelDuringTheFirstProfileStartsNoOtherAndLogsEachSkippedOne) {
    CAnalysisDriver driver(*fn_p_GetLogDataManager(), false, nullptr);
    driver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, m_pProject, nullptr});
    // Second is queued twice, within the project and by itself, so that the skip lines can be
    // counted per task: two for Second, one for Third.
    driver.m_vTasks.push_back({CAnalyzeTaskItem::eProfile, m_pProject, m_pProject->m_vpProfile[1].get()});
    mfn_v_Run(driver, [](const std::string&, CProgressCallbackData& progress) {
        progress.mfn_v_RequestStop();
        // The same false without a stop request would be a failure; after one it is taken as the
        // cancel, and the failed count stays 0.
        return false;
    });
    EXPECT_EQ(m_vsRan, (std::vector<std::string>{"General Profile"}));
    EXPECT_EQ(driver.mfn_i_GetFailedCount(), 0);
    EXPECT_EQ(log.mfn_i_Count("failed in analyzing"), 0u);
    EXPECT_EQ(log.mfn_i_Count(" Skipped Site - Second: the run was cancelled\r\n"), 2u);  // in both tasks
    EXPECT_EQ(log.mfn_i_Count(" Skipped Site - Third: the run was cancelled\r\n"), 1u);
    EXPECT_EQ(log.mfn_i_Count("Skipped Site - General Profile"), 0u);
    EXPECT_EQ(log.mfn_i_Count(" The analysis run was cancelled\r\n"), 1u);
}

TEST_F(AnalysisDriverTest, RunCancelledBeforeItStartsLogsEveryProfileSkipped) {
    CAnalysisDriver driver(*fn_p_GetLogDataManager(), true, nullptr);
    driver.m_vTasks.push_back({CAnalyzeTaskItem::eProfile, m_pProject, m_pProject->m_vpProfile[2].get()});
    // Set by hand, because mfn_v_Run makes its own progress object and this test needs one that is
    // stopped before the run begins.
    driver.m_fnAnalyzeProfile = [&](CProjectData&, CProfileData& profile, CProgressCallbackData&) {
        m_vsRan.push_back(profile.m_sName);
        return true;
    };
    CSilentProgressCallbackData progress;
    progress.mfn_v_RequestStop();
    driver.mfn_v_Analyze(progress);
    EXPECT_TRUE(m_vsRan.empty());
    EXPECT_EQ(log.mfn_i_Count(" Skipped Site - Third: the run was cancelled\r\n"), 1u);
}

// A silent progress that asks to stop when a message starting with prefix
// is shown.
class CStopAtMessage : public CSilentProgressCallbackData {
public:
    explicit CStopAtMessage(std::string prefix) : m_sPrefix(std::move(prefix)) {}
    void mfn_v_SetMessage(const std::string& text) override {
        // A search limited to position 0 matches at the start of the text and nowhere else.
        if (text.rfind(m_sPrefix, 0) == 0) mfn_v_RequestStop();
    }

private:
    std::string m_sPrefix;
};

// One row of the cancel test. The name becomes part of the test's name, so it may hold letters and
// digits but no spaces.
struct SCancelCase {
    const char* name;
    const char* stopAt;     // progress message at which the user cancels
    const char* cancelLine; // what the event log says of the profile
};

class AnalysisCancelTest : public AnalysisDriverTest, public ::testing::WithParamInterface<SCancelCase> {};

// A real run of the sample log cancelled while the first of three
// profiles is analysed or its report written: no success line, the cancel
// named, the two other profiles logged as skipped.
TEST_P(AnalysisCancelTest, CancelIsLoggedInsteadOfSuccess) {
    // The report stage needs an installed template: without one the generator throws, and the log
    // would tell of a failure instead of the cancel.
    ASSERT_TRUE(CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(std::string(KRVX_PROGRAM_DIR) +
                                                                                    "Template/"));
    CAnalysisDriver driver(*fn_p_GetLogDataManager(), true, nullptr);
    driver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, m_pProject, nullptr});
    CStopAtMessage progress(GetParam().stopAt);
    driver.mfn_v_Analyze(progress);
    EXPECT_EQ(log.mfn_i_Count("Succeeded in generating report"), 0u);
    EXPECT_EQ(log.mfn_i_Count("failed in generating report"), 0u);
    // The leading space and the line end pin the message down to its last character, so a longer
    // line that merely contains it is not counted.
    EXPECT_EQ(log.mfn_i_Count(std::string(" ") + GetParam().cancelLine + "\r\n"), 1u) << log.mfn_s_Text();
    EXPECT_EQ(log.mfn_i_Count("Start analyzing Site - Second"), 0u);
    EXPECT_EQ(log.mfn_i_Count(" Skipped Site - Second: the run was cancelled\r\n"), 1u);
    EXPECT_EQ(log.mfn_i_Count(" Skipped Site - Third: the run was cancelled\r\n"), 1u);
    EXPECT_EQ(driver.mfn_i_GetFailedCount(), 0);
}

// The first row stops during the analysis, before a report exists; the second stops once report
// writing has begun, so a partial report may be left and the line calls it incomplete.
INSTANTIATE_TEST_SUITE_P(
    Stages, AnalysisCancelTest,
    ::testing::Values(
        SCancelCase{"Analysis", "Analyzing ", "Cancelled analyzing Site - General Profile: no report was generated"},
        SCancelCase{"Report", "Generating Report",
                    "Cancelled generating the report of Site - General Profile: the report is incomplete"}),
    [](const ::testing::TestParamInfo<SCancelCase>& param) { return std::string(param.param.name); });

TEST_F(AnalysisDriverTest, FailedProfileIsLoggedWithItsReasonAndTheRunGoesOn) {
    CAnalysisDriver driver(*fn_p_GetLogDataManager(), true, nullptr);
    driver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, m_pProject, nullptr});
    // General Profile fails with a logged error, Second fails without a word and Third succeeds,
    // which makes three runs and two failures.
    mfn_v_Run(driver, [](const std::string& name, CProgressCallbackData&) {
        if (name == "General Profile") KLOG_SERIOUS("failed in writing /out/Daily.html: No space left on device");
        return name == "Third";
    });
    EXPECT_EQ(m_vsRan.size(), 3u);
    EXPECT_EQ(driver.mfn_i_GetFailedCount(), 2);
    EXPECT_EQ(log.mfn_i_Count("failed in analyzing"), 2u);
    // Each profile's own reason, none when it wrote none.
    EXPECT_EQ(log.mfn_i_Count(" Failed in analyzing Site - General Profile: failed in writing /out/Daily.html: No "
                              "space left on device\r\n"),
              1u);
    // The line end directly after the name proves that the reason logged for General Profile did
    // not carry over to Second.
    EXPECT_EQ(log.mfn_i_Count(" Failed in analyzing Site - Second\r\n"), 1u);
}

// An exception that ends the task loop fails the run (a batch run exits
// with 1), though no profile said so.
TEST_F(AnalysisDriverTest, ExceptionThatEndsTheTaskLoopIsAFailure) {
    CAnalysisDriver driver(*fn_p_GetLogDataManager(), true, nullptr);
    driver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, m_pProject, nullptr});
    // The return type is spelled out because a lambda that just throws would be deduced as void
    // and not fit the expected function.
    mfn_v_Run(driver, [](const std::string&, CProgressCallbackData&) -> bool { throw std::bad_alloc(); });
    // The exception leaves the loop at the first profile, so the other two are not started, and
    // the run as a whole counts as one failure.
    EXPECT_EQ(m_vsRan.size(), 1u);
    EXPECT_EQ(driver.mfn_i_GetFailedCount(), 1);
    EXPECT_EQ(log.mfn_i_Count(" The analysis run ended early: std::bad_alloc\r\n"), 1u);
}

TEST_F(AnalysisDriverTest, InteractiveRunHaltsOnErrorWhenAsked) {
    fn_p_GetLogDataManager()->m_xOption.m_bHaltOnError = true;
    CAnalysisDriver driver(*fn_p_GetLogDataManager(), false, nullptr);
    driver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, m_pProject, nullptr});
    // Second fails, so Third is not reached.
    mfn_v_Run(driver, [](const std::string& name, CProgressCallbackData&) { return name != "Second"; });
    EXPECT_EQ(m_vsRan, (std::vector<std::string>{"General Profile", "Second"}));
}

// What the desktop was asked to show.
class CRecordingUI : public CAnalysisUI {
public:
    // Declines to open the report and leaves the flag as it was.
    bool mfn_b_ConfirmViewReport(const std::string&, const std::string&, bool&) override { return false; }
    void mfn_v_OpenReport(const std::string&) override {}
    void mfn_v_ShowMessage(const std::string& text) override { m_vsMessages.push_back(text); }
    void mfn_v_ViewLogs() override { ++m_iViewLogs; }
    CReportSendMessageSink* mfn_p_GetSendSink() override { return nullptr; }
    std::vector<std::string> m_vsMessages;
    int m_iViewLogs = 0;
};

// A failed profile is never silent in the window: the log viewer at the end
// of the run, or with "haltonerror" a message box naming it as the run
// stops. A batch run shows nothing (its exit code and standard error tell).
TEST_F(AnalysisDriverTest, FailureIsShownInTheWindow) {
    // The rows give the mode, the option, the failing profile and the expected outcome. An empty
    // failing name matches no profile, so that row is the run without failures. The last row shows
    // that a batch run ignores the option and goes on to Third, and that it leaves the window
    // alone even though it was given one.
    struct SCase {
        bool batch;
        bool halt;
        const char* failing;
        std::vector<std::string> ran;
        int viewLogs;
        std::vector<std::string> messages;
    } cases[] = {
        {false, false, "Second", {"General Profile", "Second", "Third"}, 1, {}},
        {false, true, "Second", {"General Profile", "Second"}, 0, {"Failed in analyzing Site - Second: no log"}},
        {false, false, "", {"General Profile", "Second", "Third"}, 0, {}},
        {true, true, "Second", {"General Profile", "Second", "Third"}, 0, {}},
    };
    for (const SCase& c : cases) {
        // The second row, for example, is traced as "01Second".
        SCOPED_TRACE(std::to_string(c.batch) + std::to_string(c.halt) + c.failing);
        fn_p_GetLogDataManager()->m_xOption.m_bHaltOnError = c.halt;
        // A new recorder for a row starts with no messages and a zero count; it is declared before
        // the driver that points to it, and so outlives it.
        CRecordingUI ui;
        CAnalysisDriver driver(*fn_p_GetLogDataManager(), c.batch, &ui);
        driver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, m_pProject, nullptr});
        // The rows share one fixture. Without this the second row would compare five names, three
        // of them from the first row, with its expected two.
        m_vsRan.clear();
        mfn_v_Run(driver, [&](const std::string& name, CProgressCallbackData&) {
            if (name != c.failing) return true;
            // The noted reason ends up behind the profile's name, as in "Failed in analyzing Site
            // - Second: no log".
            fn_v_NoteFailureReason("no log");
            return false;
        });
        EXPECT_EQ(m_vsRan, c.ran);
        EXPECT_EQ(ui.m_iViewLogs, c.viewLogs);
        EXPECT_EQ(ui.m_vsMessages, c.messages);
    }
}

// A project with nothing to read fails each profile, in the window and in
// batch runs alike, instead of a report of nothing.
TEST_F(AnalysisDriverTest, ProjectWithoutLogFilesFails) {
    // An ODBC source without files and a local source whose names are empty or blank both count as
    // nothing to read.
    CServerLogCfgData odbc;
    odbc.m_iType = CServerLogCfgData::eODBC;
    CServerLogCfgData blank;
    blank.m_iType = CServerLogCfgData::eLocal;
    blank.m_vsFile = {"", "  "};
    // The first pass has no source at all, the second has the two useless ones. Both fail before
    // the analysis starts, hence two failure lines in the shared log and no start line.
    for (const auto& sources : {kvector<CServerLogCfgData>{}, kvector<CServerLogCfgData>{odbc, blank}}) {
        m_pProject->m_xLogFileCfg.m_vServers = sources;
        CAnalysisDriver driver(*fn_p_GetLogDataManager(), true, nullptr);
        driver.m_vTasks.push_back({CAnalyzeTaskItem::eProfile, m_pProject, m_pProject->m_vpProfile[0].get()});
        CSilentProgressCallbackData progress;
        driver.mfn_v_Analyze(progress);
        EXPECT_EQ(driver.mfn_i_GetFailedCount(), 1);
    }
    EXPECT_EQ(log.mfn_i_Count(" Failed in analyzing Site - General Profile: the project has no log file to analyse\r\n"),
              2u);
    EXPECT_EQ(log.mfn_i_Count("Start analyzing"), 0u);
}

TEST_F(AnalysisDriverTest, DelayIsCappedAndWaitedOnlyBetweenProfilesOfAProject) {
    CAnalysisDriver driver(*fn_p_GetLogDataManager(), true, nullptr);
    // In seconds, and above the cap of 3600.
    driver.m_iDelayBetweenProfiles = 5000;
    driver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, m_pProject, nullptr});
    driver.m_vTasks.push_back({CAnalyzeTaskItem::eProfile, m_pProject, m_pProject->m_vpProfile[0].get()});
    driver.m_vTasks.push_back({CAnalyzeTaskItem::eProfile, m_pProject, m_pProject->m_vpProfile[1].get()});
    mfn_v_Run(driver, [](const std::string&, CProgressCallbackData&) { return true; });
    EXPECT_EQ(m_vsRan.size(), 5u);
    // The project's three profiles have two gaps, and the single-profile tasks add none, though
    // five profiles run. A gap is slept in steps of 1000 ms, so two capped gaps give 7200 entries.
    // The parentheses matter: braces would make a list of two numbers.
    EXPECT_EQ(m_viSlept, std::vector<int32_t>(2 * 3600, 1000));
}

// Batch runs too: a stop signal must not wait out an hour.
TEST_F(AnalysisDriverTest, DelayStopsAtCancel) {
    for (const bool batch : {false, true}) {
        CAnalysisDriver driver(*fn_p_GetLogDataManager(), batch, nullptr);
        driver.m_iDelayBetweenProfiles = 10;
        CSilentProgressCallbackData progress;
        // Without this the second pass would begin with three entries, step past the size at which
        // the stop is requested and sleep the full ten seconds' worth.
        m_viSlept.clear();
        driver.m_fnSleep = [&](int32_t ms) {
            m_viSlept.push_back(ms);
            // The stop comes during the third of ten steps; the driver must notice it before a
            // fourth.
            if (m_viSlept.size() == 3) progress.mfn_v_RequestStop();
        };
        driver.mfn_v_WaitBetweenProfiles(progress);
        EXPECT_EQ(m_viSlept, (std::vector<int32_t>{1000, 1000, 1000})) << batch;
    }
}

// No report template is loaded in this process, so the report generator
// throws: a batch run counts it and goes on, "haltonerror" or not.
TEST_F(AnalysisDriverTest, ExceptionInBatchRunIsCountedAndLogged) {
    fn_p_GetLogDataManager()->m_xOption.m_bHaltOnError = true;
    CAnalysisDriver driver(*fn_p_GetLogDataManager(), true, nullptr);
    driver.m_vTasks.push_back({CAnalyzeTaskItem::eProfile, m_pProject, m_pProject->m_vpProfile[0].get()});
    CSilentProgressCallbackData progress;
    // Atomic, as the callback belongs to a run on another thread.
    std::atomic<bool> ended{false};
    ASSERT_TRUE(driver.mfn_b_StartThread(progress, [&] { ended = true; }));
    EXPECT_FALSE(driver.mfn_b_StartThread(progress, nullptr));  // one run at a time
    // The run uses progress and ended, which are locals here, so it has to be over before they go
    // out of scope; the counts below are final from this point too.
    driver.mfn_v_Join();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(driver.mfn_b_IsRunning());
    EXPECT_EQ(driver.mfn_i_GetErrorCount(), 1);
    EXPECT_TRUE(log.mfn_b_HasLine("error type: CKException message: ",
                                  "The template General cannot be used: no template of that name is installed"));
    // The hits were counted to the end, so the exception came from the report stage and not from
    // reading the log.
    EXPECT_EQ(log.mfn_i_Count("Analyzing is Finished. 7381 hits"), 1u);
    EXPECT_EQ(log.mfn_i_Count(" Failed in generating the report of Site - General Profile: The template General cannot "
                              "be used: no template of that name is installed\r\n"),
              1u);
}

}  // namespace
