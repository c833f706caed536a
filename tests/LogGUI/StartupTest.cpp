// Copyright (c) Kurmo Rivex developers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QSignalSpy>
#include <csignal>
#include <functional>

#include "GuiTestSupport.h"
#include "config/LogDataManager.h"
#include "config/ProjectData.h"
#include "foundation/ChildProcess.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "shell/Startup.h"
#include "win32/Win32SingleInstance.h"

namespace {

// Checks which configuration a start loads, how the exit save keeps a backup, and how a second
// start finds the first. The configuration tests write files into a temporary home, call
// fn_b_InitDataRoot and look at both its CStartupResult and the data manager. That manager is
// global, so the helper that produces a valid configuration text clears it again before the load
// under test. The instance tests cover the lock, the command passed to the first instance and the
// choice of runtime folder, partly with objects in this process and partly with the real program
// as a child.
class StartupTest : public ::testing::Test {
protected:
    // A configuration file holding one project named name.
    std::string mfn_s_ConfigWithProject(const std::string& name) {
        CLogDataManager& root = *fn_p_GetLogDataManager();
        // The manager is cleared before and after. A project left from earlier would be saved
        // along with the named one, and one left behind here could pass for the result of the
        // later load.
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
        // Gives "?" unless exactly one project is loaded, so comparing with a name also fails when
        // there are none or several.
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
    // Loading the backup counts as a success: the failure flag stays off and the unreadable main
    // file is not put aside.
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
    // The call returns true although neither copy can be read, since the program can still start
    // empty. The failure is told through m_bLoadFailed.
    ASSERT_TRUE(fn_b_InitDataRoot(*fn_p_GetLogDataManager(), result));
    EXPECT_TRUE(result.m_bLoadFailed);
    EXPECT_TRUE(fn_p_GetLogDataManager()->m_vpProject.empty());
    EXPECT_EQ(result.m_sKeptAside, home.mfn_s_DataDir() + "krvx.ml.corrupt");
    EXPECT_EQ(fn_s_ReadWholeFile(result.m_sKeptAside), bad);
    // The file is moved and not copied: its text is found under the new name and the old name is
    // gone.
    EXPECT_FALSE(fn_b_IsFileExist((home.mfn_s_DataDir() + "krvx.ml").c_str()));
    EXPECT_EQ(log.mfn_i_Count(result.m_sKeptAside), 1u);
    // The options are the defaults, ready for a first start.
    EXPECT_FALSE(fn_p_GetLogDataManager()->m_xOption.m_vFileType.empty());
}

TEST_F(StartupTest, ConfigurationMissingAKeyNamesItInTheFailure) {
    std::string text = mfn_s_ConfigWithProject("NoDefaultPage");
    const size_t at = text.find("defaultpage=");
    ASSERT_NE(at, std::string::npos);
    // Cuts the whole line with its newline. With the key at 100 and the newline at 115 the length
    // is 115 + 1 - 100 = 16, which removes 100 to 115 and leaves the neighboring lines whole.
    text.erase(at, text.find('\n', at) + 1 - at);
    fn_b_CheckDirectory(home.mfn_s_DataDir().c_str());
    fn_v_WriteWholeFile(home.mfn_s_DataDir() + "krvx.ml", text);
    // Only the first failure is kept, so an earlier one has to be cleared or it would hide the
    // message about the missing key.
    fn_v_ClearFirstFailure();

    CStartupResult result;
    ASSERT_TRUE(fn_b_InitDataRoot(*fn_p_GetLogDataManager(), result));
    EXPECT_TRUE(result.m_bLoadFailed);
    EXPECT_THAT(fn_s_GetFirstFailure(), ::testing::HasSubstr("Failed in loading configuration file " +
                                                             home.mfn_s_DataDir() + "krvx.ml: missing key defaultpage"));
}

TEST_F(StartupTest, VersionThreeFolderIsMigrated) {
    const std::string old = mfn_s_ConfigWithProject("Version3");
    const std::string v3 = home.mfn_s_XdgDataHome() + "Kurmo Rivex 3/";
    fn_b_CheckDirectory(v3.c_str());
    fn_v_WriteWholeFile(v3 + "krvx.ml", old);

    CStartupResult result;
    // The current data folder holds no krvx.ml at this point, so the project can only come from
    // the older folder.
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
    // The path is filled in even though no such file exists yet; it names the place in the current
    // data folder.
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
    // The backup has to equal the text from before the save, so the copy must be made before the
    // new file is written. In the other order both files would hold "After".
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
    // The command reaches the first instance through its event loop, which runs inside wait. The
    // 10 seconds are an upper limit; wait returns as soon as the signal comes.
    ASSERT_TRUE(received.wait(10000));
    EXPECT_EQ(received.at(0).at(0).toInt(), 1003);
}

// Starts over another data folder or on another display are instances of
// their own.
TEST_F(StartupTest, InstanceNameTellsDataFolderAndDisplayApart) {
    const QString base = CWin32SingleInstance::mfn_s_GetInstanceName("/home/a/data/", QStringLiteral(":0"));
    EXPECT_TRUE(base.startsWith(QStringLiteral("Kurmo Rivex 4-"))) << base.toStdString();
    // The prefix has 14 characters and the key 12. The wait for the socket in
    // SecondInteractiveProgramEnds uses a pattern with the same twelve places, so change both
    // together.
    EXPECT_EQ(base.size(), 14 + 12);
    // The same folder and display have to give the same name each time, or a second start could
    // not find the first.
    EXPECT_EQ(CWin32SingleInstance::mfn_s_GetInstanceName("/home/a/data/", QStringLiteral(":0")), base);
    EXPECT_NE(CWin32SingleInstance::mfn_s_GetInstanceName("/home/b/data/", QStringLiteral(":0")), base);
    EXPECT_NE(CWin32SingleInstance::mfn_s_GetInstanceName("/home/a/data/", QStringLiteral(":1")), base);
}

// The fallback runtime folder "krvx-<uid>" in the temporary folder, as
// someone may have left it there before the user's first start.
struct CRuntimeFolderCase {
    const char* m_pName;
    bool m_bOtherUser;  // made by someone other than the user asking
    // May be null, in which case nothing is put at the path before the call.
    std::function<void(const std::string& path)> m_fnMake;
    bool m_bUsed;       // used as it is; else a private folder
};

// GoogleTest finds this by argument type and prints the case name; without it a failure would show
// the raw bytes of the struct.
void PrintTo(const CRuntimeFolderCase& folderCase, std::ostream* out) { *out << folderCase.m_pName; }

void fn_v_MakeFolder(const std::string& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    // mkdir applies the umask to its mode, so chmod sets the exact one. Under umask 022 a folder
    // asked for with 0770 would become 0750 and would no longer be writable by the group.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

class RuntimeFolderTest : public StartupTest, public ::testing::WithParamInterface<CRuntimeFolderCase> {};

TEST_P(RuntimeFolderTest, SharedNameIsUsedOnlyWhenItIsTheUsersOwnSafeFolder) {
    const CRuntimeFolderCase& folderCase = GetParam();
    const std::string temp = home.mfn_s_Scratch() + "tmp";
    ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
    // A uid that is not ours stands for another user, whose name the folder
    // we make here then bears.
    const uid_t uid = folderCase.m_bOtherUser ? ::getuid() + 1 : ::getuid();
    const std::string shared = temp + "/krvx-" + std::to_string(uid);
    if (folderCase.m_fnMake) {
        // An ASSERT that fails inside the maker ends only the maker. This macro then ends the test
        // too, so it does not go on with a half-made folder.
        ASSERT_NO_FATAL_FAILURE(folderCase.m_fnMake(shared));
    }

    bool isPrivate = true;
    const std::string folder =
        CWin32SingleInstance::mfn_s_GetFallbackRuntimeDir(QString::fromStdString(temp), uid, isPrivate).toStdString();
    if (folderCase.m_bUsed) {
        EXPECT_EQ(folder, shared);
        EXPECT_FALSE(isPrivate);
        // In the case "Missing" nothing was made beforehand, so the call itself has to create the
        // folder.
        EXPECT_TRUE(fn_b_IsDir(folder));
        return;
    }
    EXPECT_TRUE(isPrivate);
    EXPECT_EQ(folder.rfind(shared + "-", 0), 0u) << folder;
    struct stat info {};
    // lstat does not follow links, so a link in place of the folder would be seen as a link and
    // fail the directory check.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    // The mask covers the bits of the group and of others: 0700 leaves 0, while 0750 would leave
    // 050.
    EXPECT_EQ(info.st_mode & 077, 0u);
}

// clang-format off
const CRuntimeFolderCase kRuntimeFolderCases[] = {
    {"Missing",              false, nullptr,                                              true},
    {"Private",              false, [](const std::string& p) { fn_v_MakeFolder(p, 0700); }, true},
    {"ReadableByOthers",     false, [](const std::string& p) { fn_v_MakeFolder(p, 0755); }, true},
    {"WritableByGroup",      false, [](const std::string& p) { fn_v_MakeFolder(p, 0770); }, false},
    {"WritableByEveryone",   false, [](const std::string& p) { fn_v_MakeFolder(p, 01777); }, false},
    {"OtherUsersFolder",     true,  [](const std::string& p) { fn_v_MakeFolder(p, 0700); }, false},
    {"LinkToAnOwnFolder",    false, [](const std::string& p) {
         // The target alone would be accepted, as the case "Private" shows, so the refusal has to
         // come from the link itself.
         fn_v_MakeFolder(p + "-target", 0700);
         ASSERT_EQ(::symlink((p + "-target").c_str(), p.c_str()), 0);
     }, false},
    {"File",                 false, [](const std::string& p) { fn_v_WriteWholeFile(p, ""); }, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(StartupTest, RuntimeFolderTest, ::testing::ValuesIn(kRuntimeFolderCases),
                         [](const ::testing::TestParamInfo<CRuntimeFolderCase>& c) { return c.param.m_pName; });

// Without XDG_RUNTIME_DIR and with a shared folder others may write, the
// instance keeps its lock in a private folder and removes it at its end.
TEST_F(StartupTest, UnsafeSharedFolderGivesAPrivateFolderRemovedAtTheEnd) {
    const std::string temp = home.mfn_s_Scratch() + "tmp";
    ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
    const std::string shared = temp + "/krvx-" + std::to_string(::getuid());
    ASSERT_NO_FATAL_FAILURE(fn_v_MakeFolder(shared, 01777));
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", temp.c_str(), 1);
    std::string folder;
    {
        // Built without a folder, the instance has to find one from the environment, which is why
        // the variables are set beforehand. The block ends its life before the last check, as its
        // end is what removes the folder.
        CWin32SingleInstance instance;
        EXPECT_TRUE(instance.mfn_b_TryAcquire());
        QDir dir(QString::fromStdString(temp));
        // The second hyphen in the pattern leaves out the shared folder, whose name has only one,
        // so just the private one is counted.
        const QStringList made = dir.entryList({QStringLiteral("krvx-*-*")}, QDir::Dirs);
        ASSERT_EQ(made.size(), 1);
        folder = temp + "/" + made.front().toStdString();
        const std::string lock = "/" + instance.mfn_s_GetName().toStdString() + ".lock";
        EXPECT_TRUE(fn_b_IsFileExist((folder + lock).c_str()));
        EXPECT_FALSE(fn_b_IsFileExist((shared + lock).c_str()));
    }
    EXPECT_FALSE(fn_b_IsDir(folder));
    ::unsetenv("TMPDIR");
    ::setenv("XDG_RUNTIME_DIR", home.mfn_s_RuntimeDir().c_str(), 1);
}

// A second interactive krvx64 ends at once (exit 0) while the first runs.
TEST_F(StartupTest, SecondInteractiveProgramEnds) {
    CChildProcess first;
    CChildOptions options;
    options.m_bDiscardOutput = true;
    ASSERT_TRUE(first.mfn_b_Start({fn_s_Krvx64Path()}, options));
    // The socket "Kurmo Rivex 4-<key>" beside its lock file.
    const QDir runtime(QString::fromStdString(home.mfn_s_RuntimeDir()));
    const QStringList socket{QStringLiteral("Kurmo Rivex 4-????????????")};
    // The socket shows that the first program is ready to be found. The loop looks every 0.1
    // seconds for at most 600 rounds, about a minute; QDir::System is needed because Qt lists
    // sockets as system files.
    for (int i = 0; i < 600 && runtime.entryList(socket, QDir::System).isEmpty(); ++i) usleep(100000);
    ASSERT_EQ(runtime.entryList(socket, QDir::System).size(), 1);

    EXPECT_EQ(fn_i_RunKrvx64({}), 0);
    // Waiting for 0 only asks whether the child has ended.
    EXPECT_FALSE(first.mfn_b_WaitFor(0));  // the first one still runs
    // SIGTERM closes the window as Exit does: a normal end.
    kill(first.mfn_i_GetPid(), SIGTERM);
    EXPECT_EQ(first.mfn_i_Wait(), 0);
}

}  // namespace
