// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QSignalSpy>
#include <csignal>

#include "GuiTestSupport.h"
#include "config/LogDataManager.h"
#include "config/ProjectData.h"
#include "foundation/ChildProcess.h"
#include "foundation/FileUtil.h"
#include "shell/Startup.h"
#include "win32/Win32SingleInstance.h"

namespace {

class StartupTest : public ::testing::Test {
protected:
    // A configuration file holding one project named name.
    std::string mfn_s_ConfigWithProject(const std::string& name) {
        CLogDataManager& root = *fn_p_GetLogDataManager();
        root.mfn_v_Clear();
        root.m_xOption.mfn_v_ResetToDefault();
        fn_p_AddTestProject(root, name, fn_s_SampleLogPath(), home.mfn_s_Scratch(), home.mfn_s_Scratch() + "out/");
        const std::string path = home.mfn_s_Scratch() + name + ".ml";
        EXPECT_TRUE(root.mfn_b_Save(path.c_str()));
        root.mfn_v_Clear();
        return fn_s_ReadWholeFile(path);
    }
    std::string mfn_s_OnlyProjectName() {
        const CLogDataManager& root = *fn_p_GetLogDataManager();
        return root.m_vpProject.size() == 1 ? root.m_vpProject[0]->m_xSiteInfo.m_sName : std::string("?");
    }

    CGuiTestHome home;
    CEventLogCapture log;
};

TEST_F(StartupTest, CorruptConfigurationLoadsTheBackupCopy) {
    const std::string good = mfn_s_ConfigWithProject("FromBackup");
    fn_b_CheckDirectory(home.mfn_s_DataDir().c_str());
    fn_v_WriteWholeFile(home.mfn_s_DataDir() + "krvx.ml", "this is not a configuration file {");
    fn_v_WriteWholeFile(home.mfn_s_DataDir() + "krvx.ml.bk", good);

    CStartupResult result;
    ASSERT_TRUE(fn_b_InitDataRoot(*fn_p_GetLogDataManager(), result));
    EXPECT_FALSE(result.m_bLoadFailed);
    EXPECT_EQ(mfn_s_OnlyProjectName(), "FromBackup");
    EXPECT_TRUE(result.m_sKeptAside.empty());
}

TEST_F(StartupTest, BothCopiesCorruptKeepsTheFileAsideAndStartsEmpty) {
    fn_b_CheckDirectory(home.mfn_s_DataDir().c_str());
    const std::string bad = "broken {{{";
    fn_v_WriteWholeFile(home.mfn_s_DataDir() + "krvx.ml", bad);
    fn_v_WriteWholeFile(home.mfn_s_DataDir() + "krvx.ml.bk", "also broken");

    CStartupResult result;
    ASSERT_TRUE(fn_b_InitDataRoot(*fn_p_GetLogDataManager(), result));
    EXPECT_TRUE(result.m_bLoadFailed);
    EXPECT_TRUE(fn_p_GetLogDataManager()->m_vpProject.empty());
    EXPECT_EQ(result.m_sKeptAside, home.mfn_s_DataDir() + "krvx.ml.corrupt");
    EXPECT_EQ(fn_s_ReadWholeFile(result.m_sKeptAside), bad);
    EXPECT_FALSE(fn_b_IsFileExist((home.mfn_s_DataDir() + "krvx.ml").c_str()));
    EXPECT_EQ(log.mfn_i_Count(result.m_sKeptAside), 1u);
    // The options are the defaults, ready for a first start.
    EXPECT_FALSE(fn_p_GetLogDataManager()->m_xOption.m_vFileType.empty());
}

TEST_F(StartupTest, VersionThreeFolderIsMigrated) {
    const std::string old = mfn_s_ConfigWithProject("Version3");
    const std::string v3 = home.mfn_s_XdgDataHome() + "Kurmo Rivex 3/";
    fn_b_CheckDirectory(v3.c_str());
    fn_v_WriteWholeFile(v3 + "krvx.ml", old);

    CStartupResult result;
    ASSERT_TRUE(fn_b_InitDataRoot(*fn_p_GetLogDataManager(), result));
    EXPECT_TRUE(result.m_bMigrated);
    EXPECT_EQ(mfn_s_OnlyProjectName(), "Version3");
    // Nothing is written back at start-up.
    EXPECT_FALSE(fn_b_IsFileExist((home.mfn_s_DataDir() + "krvx.ml").c_str()));
}

TEST_F(StartupTest, NoOlderInstallationStartsWithDefaults) {
    CStartupResult result;
    ASSERT_TRUE(fn_b_InitDataRoot(*fn_p_GetLogDataManager(), result));
    EXPECT_FALSE(result.m_bMigrated);
    EXPECT_FALSE(result.m_bLoadFailed);
    EXPECT_TRUE(fn_p_GetLogDataManager()->m_vpProject.empty());
    EXPECT_EQ(result.m_sConfigPath, home.mfn_s_DataDir() + "krvx.ml");
}

TEST_F(StartupTest, ExitSaveCopiesTheOldFileToBackupThenWrites) {
    const std::string before = mfn_s_ConfigWithProject("Before");
    fn_b_CheckDirectory(home.mfn_s_DataDir().c_str());
    const std::string path = home.mfn_s_DataDir() + "krvx.ml";
    fn_v_WriteWholeFile(path, before);
    CStartupResult result;
    ASSERT_TRUE(fn_b_InitDataRoot(*fn_p_GetLogDataManager(), result));
    fn_p_GetLogDataManager()->m_vpProject[0]->m_xSiteInfo.m_sName = "After";

    ASSERT_TRUE(fn_b_SaveConfigOnExit(*fn_p_GetLogDataManager(), path));
    EXPECT_EQ(fn_s_ReadWholeFile(path + ".bk"), before);
    EXPECT_NE(fn_s_ReadWholeFile(path).find("After"), std::string::npos);
}

TEST_F(StartupTest, SecondInstanceHandsCommandToTheFirst) {
    CWin32SingleInstance first(QString::fromStdString(home.mfn_s_RuntimeDir()));
    ASSERT_TRUE(first.mfn_b_TryAcquire());
    QSignalSpy received(&first, &CWin32SingleInstance::commandReceived);

    CWin32SingleInstance second(QString::fromStdString(home.mfn_s_RuntimeDir()));
    EXPECT_FALSE(second.mfn_b_TryAcquire());
    EXPECT_TRUE(second.mfn_b_SendCommand(1003));
    ASSERT_TRUE(received.wait(10000));
    EXPECT_EQ(received.at(0).at(0).toInt(), 1003);
}

// A second interactive krvx64 ends at once (exit 0) while the first runs.
TEST_F(StartupTest, SecondInteractiveProgramEnds) {
    CChildProcess first;
    CChildOptions options;
    options.m_bDiscardOutput = true;
    ASSERT_TRUE(first.mfn_b_Start({fn_s_Krvx64Path()}, options));
    const std::string lock = home.mfn_s_RuntimeDir() + "/Kurmo Rivex 4";
    for (int i = 0; i < 600 && !fn_b_IsFileExist(lock.c_str()); ++i) usleep(100000);
    ASSERT_TRUE(fn_b_IsFileExist(lock.c_str()));

    EXPECT_EQ(fn_i_RunKrvx64({}), 0);
    EXPECT_FALSE(first.mfn_b_WaitFor(0));  // the first one still runs
    kill(first.mfn_i_GetPid(), SIGTERM);
    first.mfn_i_Wait();
}

}  // namespace
