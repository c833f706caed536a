// Copyright (c) Kurmo Rivex developers.
//
// krvx64 started in batch mode in a private data folder.
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "config/CommandItem.h"
#include "config/LogDataManager.h"
#include "config/ProjectData.h"
#include "config/ScheduleData.h"
#include "config/ScheduleItem.h"
#include "foundation/FileUtil.h"

namespace {

class BatchRunTest : public ::testing::Test {
protected:
    // Saves a configuration with the projects "Alpha" and "Beta" (reports
    // in scratch/alpha/ and scratch/beta/); returns the file's bytes.
    std::string mfn_s_WriteConfiguration() {
        CLogDataManager& root = *fn_p_GetLogDataManager();
        root.mfn_v_Clear();
        root.m_xOption.mfn_v_ResetToDefault();
        const std::string dataDir = root.mfn_s_GetDataDir();
        m_pAlpha = fn_p_AddTestProject(root, "Alpha", fn_s_SampleLogPath(), dataDir, Scratch("alpha/"));
        fn_p_AddTestProject(root, "Beta", fn_s_SampleLogPath(), dataDir, Scratch("beta/"));
        EXPECT_TRUE(root.mfn_b_Save((dataDir + "krvx.ml").c_str()));
        return fn_s_ReadWholeFile(dataDir + "krvx.ml");
    }
    std::string Scratch(const std::string& name) const { return home.mfn_s_Scratch() + name; }
    bool Exists(const std::string& path) const { return fn_b_IsFileExist(path.c_str()); }
    std::string EventLog(const char* name = "krvx64.log") const {
        return fn_s_ReadWholeFile(home.mfn_s_DataDir() + name);
    }

    CGuiTestHome home;
    CProjectData* m_pAlpha = nullptr;
};

TEST_F(BatchRunTest, LogFileRunWritesACompleteReportAndSavesNothing) {
    const std::string out = Scratch("My Report");
    ASSERT_EQ(fn_i_RunKrvx64({"/logfile:" + fn_s_SampleLogPath(), "/output:" + out}), 0);
    for (const char* page : {"index.html", "Daily.html", "404_Errors.html", "By_Hour_Of_Day.html"})
        EXPECT_TRUE(Exists(out + "/" + page)) << page;
    EXPECT_FALSE(Exists(home.mfn_s_DataDir() + "krvx.ml"));
    // The temporary project's database goes with its run.
    EXPECT_FALSE(Exists(home.mfn_s_DataDir() + "temp"));
}

TEST_F(BatchRunTest, LogFileThatDoesNotExistFails) {
    EXPECT_NE(fn_i_RunKrvx64({"/logfile:" + Scratch("missing.log"), "/output:" + Scratch("out")}), 0);
}

TEST_F(BatchRunTest, UnknownProjectFailsWithItsMessage) {
    const std::string config = mfn_s_WriteConfiguration();
    EXPECT_NE(fn_i_RunKrvx64({"/project:Gamma", "/debug:1"}), 0);
    EXPECT_NE(EventLog().find("Not found the website named Gamma"), std::string::npos);
    EXPECT_NE(fn_i_RunKrvx64({"/project:alpha", "/profile:Nope", "/debug:1"}), 0);
    EXPECT_NE(EventLog().find("Not found the profile named Nope"), std::string::npos);
    EXPECT_EQ(fn_s_ReadWholeFile(home.mfn_s_DataDir() + "krvx.ml"), config);
}

TEST_F(BatchRunTest, StarAnalysesEveryProject) {
    const std::string config = mfn_s_WriteConfiguration();
    ASSERT_EQ(fn_i_RunKrvx64({"/project:*"}), 0);
    EXPECT_TRUE(Exists(Scratch("alpha/index.html")));
    EXPECT_TRUE(Exists(Scratch("beta/index.html")));
    const std::string log = EventLog();
    EXPECT_NE(log.find("Start analyzing Alpha - General Profile"), std::string::npos);
    EXPECT_NE(log.find("Start analyzing Beta - General Profile"), std::string::npos);
    EXPECT_EQ(fn_s_ReadWholeFile(home.mfn_s_DataDir() + "krvx.ml"), config);
}

TEST_F(BatchRunTest, ProjectNamesMatchWithoutCase) {
    mfn_s_WriteConfiguration();
    ASSERT_EQ(fn_i_RunKrvx64({"/project:BETA", "/profile:general profile"}), 0);
    EXPECT_TRUE(Exists(Scratch("beta/index.html")));
    EXPECT_FALSE(Exists(Scratch("alpha/index.html")));
}

TEST_F(BatchRunTest, ScheduleRunsTheFirstItemWithItsCommands) {
    const std::string config = mfn_s_WriteConfiguration();
    CScheduleData schedule;
    CScheduleItem first;
    first.m_iID = 7;
    first.m_sName = "nightly";
    first.m_vAnalyseItems.push_back({true, m_pAlpha->m_iID, 0});
    first.m_vPreProcessingCommands.push_back({"/usr/bin/touch", "", Scratch("pre")});
    first.m_vPostProcessingCommands.push_back({"/usr/bin/touch", "", Scratch("post")});
    CScheduleItem second = first;
    second.m_sName = "same id";
    second.m_vPreProcessingCommands = {{"/usr/bin/touch", "", Scratch("second")}};
    schedule.m_vItems = {first, second};
    ASSERT_TRUE(fn_b_SaveScheduleData(home.mfn_s_DataDir() + "schedule.ml", schedule));
    const std::string scheduleBytes = fn_s_ReadWholeFile(home.mfn_s_DataDir() + "schedule.ml");

    ASSERT_EQ(fn_i_RunKrvx64({"/scheduleid:7", "/debug:1"}), 0);
    EXPECT_TRUE(Exists(Scratch("pre")));
    EXPECT_TRUE(Exists(Scratch("post")));
    EXPECT_FALSE(Exists(Scratch("second")));
    EXPECT_TRUE(Exists(Scratch("alpha/index.html")));
    EXPECT_FALSE(Exists(Scratch("beta/index.html")));
    const std::string log = EventLog("krvxsrv.log");
    EXPECT_NE(log.find("Schedule index = 0, name = nightly"), std::string::npos);
    EXPECT_NE(log.find("Post process command"), std::string::npos);
    EXPECT_EQ(fn_s_ReadWholeFile(home.mfn_s_DataDir() + "krvx.ml"), config);
    EXPECT_EQ(fn_s_ReadWholeFile(home.mfn_s_DataDir() + "schedule.ml"), scheduleBytes);
}

TEST_F(BatchRunTest, UnreadableScheduleFails) {
    mfn_s_WriteConfiguration();
    fn_v_WriteWholeFile(home.mfn_s_DataDir() + "schedule.ml", "not a schedule {");
    EXPECT_NE(fn_i_RunKrvx64({"/scheduleid:7"}), 0);
}

}  // namespace
