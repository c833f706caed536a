// Copyright (c) Kurmo Rivex developers.
//
// krvx64 started in batch mode in a private data folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "GuiTestSupport.h"
#include "LogGenerator.h"
#include "LoopbackServer.h"
#include "config/CommandItem.h"
#include "config/ConfigVersion.h"
#include "config/EmailServerOptionData.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ScheduleData.h"
#include "config/ScheduleItem.h"
#include "foundation/CheckedFile.h"
#include "foundation/FileUtil.h"
#include "shell/BatchRunner.h"

namespace {

// The version line a save writes.
const std::string kCurrentVerLine = "ver=" + std::to_string(kCurrentConfigVersion);

using ::testing::HasSubstr;
using ::testing::Not;

// Polls done until it answers true or a minute has passed; its last answer.
bool fn_b_WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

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
    // Clears the configuration and adds the project "Alpha" whose report
    // keeps no local copy and is uploaded to 127.0.0.1:port; returns its
    // destinations, for the caller to fill in further and save.
    CReportDestinationOption& mfn_x_UploadOnly(int port) {
        CLogDataManager& root = *fn_p_GetLogDataManager();
        root.mfn_v_Clear();
        root.m_xOption.mfn_v_ResetToDefault();
        m_pAlpha = fn_p_AddTestProject(root, "Alpha", fn_s_SampleLogPath(), root.mfn_s_GetDataDir(), Scratch("alpha/"));
        CReportDestinationOption& destination = m_pAlpha->m_vpProfile.front()->m_xDestination;
        destination.m_bIsLocal = false;
        destination.m_bIsFTP = true;
        destination.m_xFTPOption.m_xServer.m_sServer = "127.0.0.1";
        destination.m_xFTPOption.m_xServer.m_iPort = port;
        return destination;
    }
    // Adds to the saved configuration the project "Big" over a log of
    // 1,500,000 lines (a few seconds of analysis; report in scratch/big/)
    // and the schedule item 7 that analyses it.
    void mfn_v_WriteBigConfiguration() {
        CLogGeneratorOptions options;
        options.m_i64Lines = 1500000;
        options.m_iDays = 10;
        ASSERT_TRUE(fn_b_WriteCombinedLog(Scratch("big.log"), options));
        mfn_s_WriteConfiguration();
        CLogDataManager& root = *fn_p_GetLogDataManager();
        const std::string dataDir = root.mfn_s_GetDataDir();
        CProjectData* big = fn_p_AddTestProject(root, "Big", Scratch("big.log"), dataDir, Scratch("big/"));
        ASSERT_TRUE(root.mfn_b_Save((dataDir + "krvx.ml").c_str()));
        mfn_v_WriteSchedule({}, big->m_iID);
    }
    // Saves the schedule item 7 over the project id with pre as its
    // pre-processing command (none when empty) and one post-processing
    // command that makes scratch/post.
    void mfn_v_WriteSchedule(const std::string& pre, int32_t projectId) {
        CScheduleItem item;
        item.m_iID = 7;
        item.m_sName = "nightly";
        item.m_vAnalyseItems.push_back({true, projectId, 0});
        if (!pre.empty()) item.m_vPreProcessingCommands.push_back({pre, "", ""});
        item.m_vPostProcessingCommands.push_back({"/usr/bin/touch", "", Scratch("post")});
        CScheduleData schedule;
        schedule.m_vItems = {item};
        ASSERT_TRUE(fn_b_SaveScheduleData(home.mfn_s_DataDir() + "schedule.ml", schedule));
    }
    // An executable shell script in the scratch folder; its path.
    std::string mfn_s_WriteScript(const std::string& name, const std::string& body) {
        const std::string path = Scratch(name);
        fn_v_WriteWholeFile(path, "#!/bin/sh\n" + body);
        EXPECT_EQ(::chmod(path.c_str(), 0700), 0);
        return path;
    }
    // The folders under the parent of the "/logfile:" runs' folders.
    std::string RunParent() const { return home.mfn_s_DataDir() + CLogFileRunFolder::kParentName + "/"; }
    std::vector<std::string> RunFolders() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(RunParent(), error))
            if (entry.is_directory()) names.push_back(entry.path().filename().string());
        return names;
    }
    std::string Scratch(const std::string& name) const { return home.mfn_s_Scratch() + name; }
    // "{scratch}", "{data}", "{sample}", "{stats}" (Alpha's statistics
    // folder) and "{project}" (Alpha's folder, without the final "/") in
    // text replaced by the test's folders and the sample log.
    std::string Expand(std::string text) const {
        const std::pair<std::string, std::string> names[] = {
            {"{scratch}", home.mfn_s_Scratch()},
            {"{data}", home.mfn_s_DataDir()},
            {"{sample}", fn_s_SampleLogPath()},
            {"{stats}", m_pAlpha ? m_pAlpha->m_vpProfile.front()->m_sDataFolder : std::string()},
            {"{project}",
             m_pAlpha ? std::filesystem::path(m_pAlpha->m_sDataFolder).parent_path().string() : std::string()}};
        for (const auto& [name, value] : names)
            for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
        return text;
    }
    std::vector<std::string> Expand(const std::vector<std::string>& args) const {
        std::vector<std::string> expanded;
        for (const std::string& arg : args) expanded.push_back(Expand(arg));
        return expanded;
    }
    std::string Errors() const { return fn_s_ReadWholeFile(Scratch("errors.txt")); }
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
    EXPECT_TRUE(Exists(RunParent()));
    EXPECT_THAT(RunFolders(), ::testing::IsEmpty());
}

// Each argument is one switch: an option name inside a value is part of it.
TEST_F(BatchRunTest, ValueHoldingAnOptionNameStaysWhole) {
    const std::string log = Scratch("in/output:elsewhere/access.log");
    ASSERT_TRUE(fn_b_CheckDirectory(Scratch("in/output:elsewhere").c_str()));
    fn_v_WriteWholeFile(log, fn_s_ReadWholeFile(fn_s_SampleLogPath()));
    const std::string out = Scratch("out");
    ASSERT_EQ(fn_i_RunKrvx64({"/logfile:" + log, "/output:" + out}), 0);
    EXPECT_TRUE(Exists(out + "/index.html"));
    EXPECT_FALSE(Exists(Scratch("in/output:elsewhere/index.html")));
    EXPECT_FALSE(Exists("elsewhere"));
}

TEST_F(BatchRunTest, LogFileThatDoesNotExistFailsAndLeavesNoDatabase) {
    EXPECT_NE(fn_i_RunKrvx64({"/logfile:" + Scratch("missing.log"), "/output:" + Scratch("out")}), 0);
    EXPECT_TRUE(Exists(RunParent()));
    EXPECT_THAT(RunFolders(), ::testing::IsEmpty());
}

TEST_F(BatchRunTest, LogFileRunRemovesTheFoldersOfKilledRunsButNotOfLiveOnes) {
    // A killed run's folder with its lock file, one killed before it made
    // its lock file, and the folder of a run still going.
    for (const char* name : {"run-killed", "run-unlocked", "run-live"}) {
        ASSERT_TRUE(fn_b_CheckDirectory((RunParent() + name + "/temp/General Profile").c_str()));
        fn_v_WriteWholeFile(RunParent() + name + "/temp/General Profile/main.dat", "x");
    }
    fn_v_WriteWholeFile(RunParent() + "run-killed/" + CLogFileRunFolder::kLockFileName, "");
    CFileLock live;
    ASSERT_EQ(live.mfn_e_Lock(RunParent() + "run-live/" + CLogFileRunFolder::kLockFileName, 0, nullptr),
              CFileLock::eLocked);

    ASSERT_EQ(fn_i_RunKrvx64({"/logfile:" + fn_s_SampleLogPath(), "/output:" + Scratch("out")}), 0);
    EXPECT_THAT(RunFolders(), ::testing::ElementsAre("run-live"));
    EXPECT_TRUE(Exists(RunParent() + "run-live/temp/General Profile/main.dat"));
}

TEST_F(BatchRunTest, DatabaseHeldByAnotherRunIsNamedOnStandardErrorAndASignalEndsTheWait) {
    mfn_s_WriteConfiguration();
    const std::string folder = m_pAlpha->m_vpProfile.front()->m_sDataFolder;
    ASSERT_TRUE(fn_b_CheckDirectory(folder.c_str()));
    CFileLock held;
    ASSERT_EQ(held.mfn_e_Lock(folder + "/" + kStatLockFileName, 0, nullptr), CFileLock::eLocked);

    CKrvx64Run run({"/project:Alpha"}, Scratch("errors.txt"));
    ASSERT_GT(run.mfn_i_GetPid(), 0);
    ASSERT_TRUE(
        fn_b_WaitUntil([&] { return run.mfn_b_HasEnded() || EventLog().find("waiting up to") != std::string::npos; }));
    ASSERT_FALSE(run.mfn_b_HasEnded());
    ASSERT_EQ(::kill(run.mfn_i_GetPid(), SIGTERM), 0);
    EXPECT_EQ(run.mfn_i_Wait(), 1);
    EXPECT_THAT(Errors(), ::testing::StartsWith("krvx64: "));
    EXPECT_THAT(Errors(), HasSubstr(folder));
    EXPECT_THAT(Errors(), HasSubstr("krvx64: cancelled\n"));
}

// A stop signal that comes before the analysis (here from the schedule
// item's pre-processing command) keeps it and the remaining commands from
// running.
TEST_F(BatchRunTest, StopSignalBeforeTheAnalysisStartsNothingMore) {
    mfn_s_WriteConfiguration();
    mfn_v_WriteSchedule(mfn_s_WriteScript("stop.sh", "kill -TERM $PPID\n"), m_pAlpha->m_iID);
    {
        CKrvx64Run run({"/scheduleid:7"}, Scratch("errors.txt"));
        EXPECT_EQ(run.mfn_i_Wait(), 1);
    }
    EXPECT_THAT(Errors(), HasSubstr("krvx64: cancelled\n"));
    const std::string log = EventLog("krvxsrv.log");
    EXPECT_THAT(log, HasSubstr(" cancelled\r\n"));
    EXPECT_THAT(log, Not(HasSubstr("begin analyzing")));
    EXPECT_FALSE(Exists(Scratch("post")));
    EXPECT_FALSE(Exists(Scratch("alpha/index.html")));
}

TEST_F(BatchRunTest, SecondStopSignalEndsTheProcessAtOnce) {
    mfn_s_WriteConfiguration();
    mfn_v_WriteSchedule(mfn_s_WriteScript("stop.sh", "kill -INT $PPID\nkill -TERM $PPID\n"), m_pAlpha->m_iID);
    int code = 0;
    {
        CKrvx64Run run({"/scheduleid:7"}, Scratch("errors.txt"));
        code = run.mfn_i_Wait();
    }
    EXPECT_TRUE(code == 128 + SIGINT || code == 128 + SIGTERM) << code;
    EXPECT_THAT(Errors(), Not(HasSubstr("cancelled")));
    EXPECT_FALSE(Exists(Scratch("post")));
}

TEST_F(BatchRunTest, UnknownProjectFailsWithItsMessage) {
    const std::string config = mfn_s_WriteConfiguration();
    EXPECT_NE(fn_i_RunKrvx64({"/project:Gamma", "/debug:1"}), 0);
    EXPECT_NE(EventLog().find("Not found the website named Gamma"), std::string::npos);
    EXPECT_NE(fn_i_RunKrvx64({"/project:alpha", "/profile:Nope", "/debug:1"}), 0);
    EXPECT_NE(EventLog().find("Not found the profile named Nope"), std::string::npos);
    EXPECT_EQ(fn_s_ReadWholeFile(home.mfn_s_DataDir() + "krvx.ml"), config);
}

// A profile without a local copy whose mail and upload both fail (nothing
// listens on their ports): the run fails, the event log names each
// destination and why, and the report is kept in the data folder.
TEST_F(BatchRunTest, FailedDeliveryFailsTheRunAndKeepsTheReport) {
    CLogDataManager& root = *fn_p_GetLogDataManager();
    const std::string dataDir = root.mfn_s_GetDataDir();
    CReportDestinationOption& destination = mfn_x_UploadOnly(1);
    destination.m_bIsEmail = true;
    destination.m_xEmailOption.m_sTo = "ops@example.com";
    CEmailServerOptionData& mail = root.m_xOption.m_xEmailServerOption;
    mail.m_sServer = "127.0.0.1:1";
    mail.m_sMailFrom = "robot@example.com";
    mail.m_sAccount = "robot";
    mail.m_sPassword = "mail-secret";
    ASSERT_TRUE(root.mfn_b_Save((dataDir + "krvx.ml").c_str()));
    EXPECT_EQ(fn_s_ReadWholeFile(dataDir + "krvx.ml").find("mail-secret"), std::string::npos);

    {
        CKrvx64Run run({"/project:Alpha"}, Scratch("errors.txt"));
        EXPECT_EQ(run.mfn_i_Wait(), 1);
    }
    const std::string log = EventLog();
    EXPECT_THAT(log, HasSubstr("Failed in mailing the report of Alpha - General Profile: An error occured in sending "
                               "email  to ops@example.com, Error:7"));
    EXPECT_THAT(log, HasSubstr("Failed in uploading the report of Alpha - General Profile: Failed to connect to "
                               "127.0.0.1!: "));
    EXPECT_THAT(log, HasSubstr("The report of Alpha - General Profile was not delivered; it is kept in " + dataDir +
                               "Undelivered Reports/Alpha/General Profile/"));
    EXPECT_THAT(log, HasSubstr("Failed in sending the report of Alpha - General Profile\r\n"));
    EXPECT_THAT(log, Not(HasSubstr("Failed in analyzing")));
    EXPECT_THAT(log, Not(HasSubstr("mail-secret")));
    EXPECT_THAT(Errors(), HasSubstr("krvx64: the run failed: Failed in mailing the report of Alpha"));
    std::vector<std::string> kept;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDir + "Undelivered Reports", error))
        if (entry.path().filename() == "index.html") kept.push_back(entry.path().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_THAT(kept[0], HasSubstr("Undelivered Reports/Alpha/General Profile/"));
}

// The statistics files of folder (names), for checking that none went.
std::vector<std::string> fn_v_StatFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".dat") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// text with its first from replaced by to; from must be there.
std::string fn_s_ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A damaged version line refuses the file: exit code 1 with the reason, the
// file and every statistics file stay; a sound backup is taken instead, and
// the run says so.
TEST_F(BatchRunTest, DamagedVersionLineIsRefusedAndKeepsTheStatistics) {
    const std::string config = mfn_s_WriteConfiguration();
    const std::string folder = m_pAlpha->m_vpProfile[0]->m_sDataFolder;
    const std::string path = home.mfn_s_DataDir() + "krvx.ml";
    ASSERT_EQ(fn_i_RunKrvx64({"/project:Alpha"}), 0);
    const std::vector<std::string> statistics = fn_v_StatFiles(folder);
    ASSERT_THAT(statistics, ::testing::Contains("main.dat"));
    const struct {
        const char* ver;
        const char* reason;
    } cases[] = {
        {"", "it has no version line"},
        {"ver=", "its version \"\" is not a number"},
        {"ver=2688O0", "its version \"2688O0\" is not a number"},
        {"ver=0", "its version 0 is not one this program ever wrote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ver);
        const std::string damaged = fn_s_ReplaceOnce(config, kCurrentVerLine, c.ver);
        fn_v_WriteWholeFile(path, damaged);
        std::filesystem::remove(path + ".bk");
        {
            CKrvx64Run run({"/project:Alpha"}, Scratch("errors.txt"));
            EXPECT_EQ(run.mfn_i_Wait(), 1);
        }
        EXPECT_THAT(Errors(), HasSubstr("krvx64: the run failed: Failed in loading configuration file " + path +
                                        ": " + path + " is damaged: " + c.reason));
        EXPECT_EQ(fn_s_ReadWholeFile(path), damaged);
        EXPECT_FALSE(Exists(path + ".corrupt"));
        EXPECT_EQ(fn_v_StatFiles(folder), statistics);

        fn_v_WriteWholeFile(path + ".bk", config);
        {
            CKrvx64Run run({"/project:Alpha"}, Scratch("errors.txt"));
            EXPECT_EQ(run.mfn_i_Wait(), 0);
        }
        EXPECT_THAT(Errors(), HasSubstr("krvx64: " + path + " could not be loaded: " + path + " is damaged: " +
                                        c.reason + "; loaded its copy " + path + ".bk"));
        EXPECT_EQ(fn_v_StatFiles(folder), statistics);
    }
}

// The statistics of a genuinely old version are moved aside, once: the file
// is saved at the current version.
TEST_F(BatchRunTest, OldVersionMovesTheStatisticsAsideOnce) {
    const std::string config = mfn_s_WriteConfiguration();
    std::string folder = m_pAlpha->m_vpProfile[0]->m_sDataFolder;
    while (folder.back() == '/') folder.pop_back();
    const std::string path = home.mfn_s_DataDir() + "krvx.ml";
    ASSERT_EQ(fn_i_RunKrvx64({"/project:Alpha"}), 0);
    const std::vector<std::string> statistics = fn_v_StatFiles(folder);
    const std::string old = fn_s_ReplaceOnce(config, kCurrentVerLine, "ver=65548");
    fn_v_WriteWholeFile(path, old);
    {
        CKrvx64Run run({"/project:Alpha"}, Scratch("errors.txt"));
        EXPECT_EQ(run.mfn_i_Wait(), 0);
    }
    EXPECT_THAT(Errors(), HasSubstr("krvx64: The statistics " + folder +
                                    " are of the old version 1.0.0.12, which this version cannot read; they were "
                                    "moved aside as " + folder + ".old\n"));
    EXPECT_EQ(fn_v_StatFiles(folder + ".old"), statistics);
    EXPECT_EQ(fn_s_ReadWholeFile(path + ".1.0.0.12.bk"), old);
    EXPECT_THAT(fn_s_ReadWholeFile(path), HasSubstr(kCurrentVerLine));

    {
        CKrvx64Run run({"/project:Alpha"}, Scratch("errors.txt"));
        EXPECT_EQ(run.mfn_i_Wait(), 0);
    }
    EXPECT_THAT(Errors(), Not(HasSubstr("moved aside")));
    EXPECT_FALSE(Exists(folder + ".old1"));
    EXPECT_EQ(fn_v_StatFiles(folder + ".old"), statistics);
}

// Alpha over log, a copy of the sample log, with its report in report,
// analysed once; then a day file in the middle of the log's days damaged.
// The day's file name (its folder in folder).
std::string fn_s_DamageADay(const std::string& log, const std::string& report, std::string& folder) {
    fn_v_WriteWholeFile(log, fn_s_ReadWholeFile(fn_s_SampleLogPath()));
    CLogDataManager& root = *fn_p_GetLogDataManager();
    root.mfn_v_Clear();
    root.m_xOption.mfn_v_ResetToDefault();
    const std::string dataDir = root.mfn_s_GetDataDir();
    const CProjectData* alpha = fn_p_AddTestProject(root, "Alpha", log, dataDir, report);
    folder = alpha->m_vpProfile[0]->m_sDataFolder;
    if (folder.back() != '/') folder += '/';
    EXPECT_TRUE(root.mfn_b_Save((dataDir + "krvx.ml").c_str()));
    EXPECT_EQ(fn_i_RunKrvx64({"/project:Alpha"}), 0);
    std::vector<std::string> days;
    for (const std::string& name : fn_v_StatFiles(folder))
        if (name.size() == 12 && name[0] == '2') days.push_back(name);
    EXPECT_GE(days.size(), 3u);
    if (days.size() < 3) return "";
    const std::string day = days[days.size() / 2];
    std::string bytes = fn_s_ReadWholeFile(folder + day);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    fn_v_WriteWholeFile(folder + day, bytes);
    return day;
}

// A day whose file was damaged and whose log is gone (a new log in its
// place) stays missing, and every run says so with exit code 1, until
// "/cleardamaged:1" gives it up.
TEST_F(BatchRunTest, DamagedDayStaysMissingUntilGivenUp) {
    const std::string log = Scratch("access.log");
    const std::string lines = fn_s_ReadWholeFile(fn_s_SampleLogPath());
    std::string folder;
    const std::string day = fn_s_DamageADay(log, Scratch("alpha/"), folder);
    ASSERT_FALSE(day.empty());
    const std::string shown = day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
    const std::string lastLine = lines.substr(lines.rfind('\n', lines.size() - 2) + 1);
    fn_v_WriteWholeFile(log, lastLine);

    const std::string missing = "Alpha - General Profile: the day " + shown +
                                " is missing from the statistics: its file was damaged and is kept as " + folder +
                                day + ".damaged";
    // New lines (the report is read again and finds the damage), none, new
    // lines again: each run says the day is missing and fails.
    for (const bool newLines : {true, false, true}) {
        SCOPED_TRACE(newLines ? "new lines" : "no new lines");
        if (newLines) fn_v_WriteWholeFile(log, fn_s_ReadWholeFile(log) + lastLine);
        {
            CKrvx64Run run({"/project:Alpha"}, Scratch("errors.txt"));
            EXPECT_EQ(run.mfn_i_Wait(), 1);
        }
        EXPECT_THAT(Errors(), HasSubstr("krvx64: " + missing));
        EXPECT_THAT(EventLog(), HasSubstr(missing));
        EXPECT_THAT(fn_s_ReadWholeFile(Scratch("alpha/Daily.html")), HasSubstr("&nbsp;missing&nbsp;"));
        EXPECT_TRUE(Exists(folder + day + ".damaged"));
    }
    // The runs after the one that found the damage looked for the day's log.
    EXPECT_THAT(Errors(), HasSubstr("Alpha - General Profile: the day " + shown +
                                    " cannot be counted again from the logs: the log file " + log));

    {
        CKrvx64Run run({"/project:Alpha", "/cleardamaged:1"}, Scratch("errors.txt"));
        EXPECT_EQ(run.mfn_i_Wait(), 0);
    }
    EXPECT_THAT(Errors(), HasSubstr("krvx64: The day " + shown + " is no longer marked as missing: what its "
                                    "damaged file " + folder + day + ".damaged held is lost"));
    EXPECT_FALSE(Exists(folder + day + ".damaged"));
    EXPECT_THAT(fn_s_ReadWholeFile(Scratch("alpha/Daily.html")), Not(HasSubstr("&nbsp;missing&nbsp;")));
    {
        CKrvx64Run run({"/project:Alpha"}, Scratch("errors.txt"));
        EXPECT_EQ(run.mfn_i_Wait(), 0);
    }
    EXPECT_EQ(Errors(), "");
}

// A day whose file was damaged is counted again at the run after the one
// that found the damage, while its log is still there: exit code 0, the
// day no longer missing.
TEST_F(BatchRunTest, DamagedDayIsCountedAgainFromItsLog) {
    const std::string log = Scratch("access.log");
    std::string folder;
    const std::string day = fn_s_DamageADay(log, Scratch("alpha/"), folder);
    ASSERT_FALSE(day.empty());
    const std::string shown = day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
    // A new line: the report is written again and finds the damage.
    const std::string lines = fn_s_ReadWholeFile(log);
    fn_v_WriteWholeFile(log, lines + lines.substr(lines.rfind('\n', lines.size() - 2) + 1));
    {
        CKrvx64Run run({"/project:Alpha"}, Scratch("errors.txt"));
        EXPECT_EQ(run.mfn_i_Wait(), 1);
    }
    EXPECT_TRUE(Exists(folder + day + ".damaged"));
    {
        CKrvx64Run run({"/project:Alpha"}, Scratch("errors.txt"));
        EXPECT_EQ(run.mfn_i_Wait(), 0);
    }
    const std::string counted = "Alpha - General Profile: " + shown + ": counted again from " + log;
    EXPECT_THAT(Errors(), HasSubstr("krvx64: " + counted));
    EXPECT_THAT(EventLog(), HasSubstr(counted));
    EXPECT_FALSE(Exists(folder + day + ".damaged"));
    EXPECT_THAT(fn_s_ReadWholeFile(Scratch("alpha/Daily.html")), Not(HasSubstr("&nbsp;missing&nbsp;")));
}

// A stop signal while the upload waits on a server that greeted and then
// fell silent ends the run at once, long before the 30 s time-out: the run
// is cancelled, not failed, and the report is kept as undelivered.
TEST_F(BatchRunTest, StopSignalEndsAnUploadWaitingOnASilentServer) {
    CLoopbackServer silent;
    std::string error;
    ASSERT_TRUE(silent.mfn_b_Start(kSilentServerScript, {"greet"}, error)) << error;
    CLogDataManager& root = *fn_p_GetLogDataManager();
    const std::string dataDir = root.mfn_s_GetDataDir();
    mfn_x_UploadOnly(silent.mfn_i_Port());
    ASSERT_TRUE(root.mfn_b_Save((dataDir + "krvx.ml").c_str()));

    CKrvx64Run run({"/project:Alpha"}, Scratch("errors.txt"));
    ASSERT_GT(run.mfn_i_GetPid(), 0);
    ASSERT_TRUE(fn_b_WaitUntil(
        [&] { return run.mfn_b_HasEnded() || EventLog().find("Start uploading report") != std::string::npos; }));
    ASSERT_FALSE(run.mfn_b_HasEnded());
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(run.mfn_i_GetPid(), SIGTERM), 0);
    EXPECT_EQ(run.mfn_i_Wait(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(15));
    EXPECT_THAT(Errors(), HasSubstr("krvx64: cancelled\n"));
    const std::string log = EventLog();
    EXPECT_THAT(log, HasSubstr("Stopped uploading report to ftp://127.0.0.1"));
    EXPECT_THAT(log, HasSubstr("Cancelled sending the report of Alpha - General Profile"));
    EXPECT_THAT(log, HasSubstr("The report of Alpha - General Profile was not delivered; it is kept in " + dataDir +
                               "Undelivered Reports/Alpha/General Profile/"));
    EXPECT_THAT(log, Not(HasSubstr("Failed in")));
}

// A batch run that fails at the normal debug level names why on its
// standard error and in the event log. "{scratch}", "{data}" and "{sample}"
// in the texts stand for the test's folders and the sample log.
struct CFailureCase {
    enum ESetUp { eNothing, eConfiguration, eSchedule, eUnwritablePage, eUnreadableConfiguration };
    const char* m_pName;
    ESetUp m_eSetUp;
    std::vector<std::string> m_vArgs;
    const char* m_pReason;
    const char* m_pEventLog;
};

void PrintTo(const CFailureCase& failure, std::ostream* out) { *out << failure.m_pName; }

class BatchRunFailureTest : public BatchRunTest, public ::testing::WithParamInterface<CFailureCase> {};

TEST_P(BatchRunFailureTest, NamesTheReasonOnStandardErrorAndInTheEventLog) {
    const CFailureCase& failure = GetParam();
    switch (failure.m_eSetUp) {
    case CFailureCase::eNothing: break;
    case CFailureCase::eConfiguration: mfn_s_WriteConfiguration(); break;
    case CFailureCase::eSchedule:
        mfn_s_WriteConfiguration();
        ASSERT_NO_FATAL_FAILURE(mfn_v_WriteSchedule({}, m_pAlpha->m_iID));
        break;
    case CFailureCase::eUnwritablePage:
        // A folder where a page goes: the page cannot be made.
        mfn_s_WriteConfiguration();
        ASSERT_TRUE(fn_b_CheckDirectory(Scratch("alpha/Daily.html").c_str()));
        break;
    case CFailureCase::eUnreadableConfiguration:
        mfn_s_WriteConfiguration();
        fn_v_WriteWholeFile(home.mfn_s_DataDir() + "krvx.ml", "not a configuration {\n");
        break;
    }
    {
        CKrvx64Run run(Expand(failure.m_vArgs), Scratch("errors.txt"));
        EXPECT_EQ(run.mfn_i_Wait(), 1);
    }
    const std::string reason = Expand(failure.m_pReason);
    const std::string log = EventLog(failure.m_pEventLog);
    EXPECT_THAT(Errors(), HasSubstr("krvx64: the run failed: " + reason));
    EXPECT_THAT(Errors(), HasSubstr(home.mfn_s_DataDir() + failure.m_pEventLog));
    EXPECT_THAT(log, HasSubstr(" " + reason));
    // Written at the normal level: no debug-level error line is there.
    EXPECT_THAT(log, Not(HasSubstr(": message: ")));
}

// clang-format off
const CFailureCase kFailureCases[] = {
    {"UnknownProject",     CFailureCase::eConfiguration, {"/project:Gamma"},
     "Not found the website named Gamma", "krvx64.log"},
    {"UnknownProfile",     CFailureCase::eConfiguration, {"/project:alpha", "/profile:Nope"},
     "Not found the profile named Nope", "krvx64.log"},
    {"UnknownScheduleId",  CFailureCase::eSchedule, {"/scheduleid:9"},
     "No schedule item has the id 9 in {data}schedule.ml", "krvxsrv.log"},
    {"RefusedTemplate",    CFailureCase::eNothing, {"/logfile:{sample}", "/output:{scratch}out", "/template:../Default"},
     "Refused the template name ../Default", "krvx64.log"},
    {"UnwritablePage",     CFailureCase::eUnwritablePage, {"/project:Alpha"},
     "Failed in generating the report of Alpha - General Profile: failed in creating {scratch}alpha/Daily.html: Is a "
     "directory", "krvx64.log"},
    {"MissingTemplate",    CFailureCase::eNothing, {"/logfile:{sample}", "/output:{scratch}out", "/template:NoSuchTemplate"},
     "Failed in generating the report of temp - General Profile: The template NoSuchTemplate cannot be used: no "
     "template of that name is installed in ", "krvx64.log"},
    {"MissingLogFile",     CFailureCase::eNothing, {"/logfile:{scratch}missing.log", "/output:{scratch}out"},
     "Failed in analyzing temp - General Profile: failed in opening file {scratch}missing.log", "krvx64.log"},
    {"UnreadableConfiguration", CFailureCase::eUnreadableConfiguration, {"/project:Alpha"},
     "Failed in loading configuration file {data}krvx.ml: failed in parsing data file {data}krvx.ml", "krvx64.log"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(BatchRunTest, BatchRunFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<CFailureCase>& failure) { return failure.param.m_pName; });

// A fallback the run takes is said where the user looks.
TEST_F(BatchRunTest, FallbackToTheDefaultsIsSaidOnStandardErrorAndInTheEventLog) {
    mfn_s_WriteConfiguration();
    {
        CKrvx64Run run({"/logfile:" + fn_s_SampleLogPath(), "/output:" + Scratch("out"), "/project:Nope"},
                       Scratch("errors.txt"));
        EXPECT_EQ(run.mfn_i_Wait(), 0);
    }
    EXPECT_THAT(Errors(), HasSubstr("krvx64: Project name Nope is not exist; the defaults are used\n"));
    EXPECT_THAT(EventLog(), HasSubstr(" Project name Nope is not exist; the defaults are used\r\n"));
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

// A symbolic link planted where a run writes, locks, sweeps or removes, to
// victim/ or a file in it. The run refuses it by name, or replaces a report
// file with a new one; nothing in victim/ is written, created or removed.
struct CLinkCase {
    enum ESetUp { eConfiguration, eSchedule, eChartDrawn, eMonthlyReports };
    const char* m_pName;
    ESetUp m_eSetUp;
    const char* m_pLink;    // eChartDrawn: appended to the chart's path
    const char* m_pTarget;  // under victim/, "" for the folder itself
    std::vector<std::string> m_vArgs;
    int m_iExitCode;
    const char* m_pMessage;  // on standard error with "{link}" for the link's path; "" none
};

void PrintTo(const CLinkCase& linkCase, std::ostream* out) { *out << linkCase.m_pName; }

class BatchRunLinkTest : public BatchRunTest, public ::testing::WithParamInterface<CLinkCase> {
protected:
    std::string Victim(const char* name) const { return Scratch("victim/") + name; }
    // A chart of Alpha's report, drawn once; "" when there is none.
    std::string mfn_s_FirstChart() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Scratch("alpha"), error))
            if (entry.path().extension() == ".png") return entry.path().string();
        return std::string();
    }
};

TEST_P(BatchRunLinkTest, IsRefusedByNameOrReplacedAndNothingIsWrittenThroughIt) {
    const CLinkCase& linkCase = GetParam();
    ASSERT_TRUE(fn_b_CheckDirectory(Victim("run-old").c_str()));
    for (const char* name : {"keep.txt", "main.dat", "run-old/keep.txt"}) fn_v_WriteWholeFile(Victim(name), "keep");
    mfn_s_WriteConfiguration();
    std::string link = Expand(linkCase.m_pLink);
    switch (linkCase.m_eSetUp) {
    case CLinkCase::eConfiguration: break;
    case CLinkCase::eSchedule: ASSERT_NO_FATAL_FAILURE(mfn_v_WriteSchedule({}, m_pAlpha->m_iID)); break;
    case CLinkCase::eMonthlyReports: {
        m_pAlpha->m_vpProfile.front()->m_xDestination.m_bMonthly = true;
        ASSERT_TRUE(fn_p_GetLogDataManager()->mfn_b_Save((home.mfn_s_DataDir() + "krvx.ml").c_str()));
        break;
    }
    case CLinkCase::eChartDrawn: {
        // Drawn again only when the chart is gone (or a link): the link is
        // the chart or its temporary.
        ASSERT_EQ(fn_i_RunKrvx64({"/project:Alpha"}), 0);
        const std::string chart = mfn_s_FirstChart();
        ASSERT_NE(chart, "");
        ASSERT_EQ(::unlink(chart.c_str()), 0);
        link = chart + linkCase.m_pLink;
        break;
    }
    }
    // The statistics folders are made with the configuration.
    std::error_code removed;
    std::filesystem::remove_all(link, removed);
    std::string parent;
    fn_v_GetParentDir(link.c_str(), parent);
    ASSERT_TRUE(fn_b_CheckDirectory(parent.c_str()));
    ASSERT_EQ(::symlink(Victim(linkCase.m_pTarget).c_str(), link.c_str()), 0);
    ::setenv("TMPDIR", Scratch("").c_str(), 1);
    {
        CKrvx64Run run(Expand(linkCase.m_vArgs), Scratch("errors.txt"));
        EXPECT_EQ(run.mfn_i_Wait(), linkCase.m_iExitCode);
    }
    ::unsetenv("TMPDIR");
    std::string message = linkCase.m_pMessage;
    for (size_t at; (at = message.find("{link}")) != std::string::npos;) message.replace(at, 6, link);
    if (!message.empty()) {
        EXPECT_THAT(Errors(), HasSubstr(message));
    }
    for (const char* name : {"keep.txt", "main.dat", "run-old/keep.txt"})
        EXPECT_EQ(fn_s_ReadWholeFile(Victim(name)), "keep") << name;
    // A report file's link is replaced by the run that writes the report.
    if (linkCase.m_iExitCode == 0 && link.starts_with(Scratch("alpha/"))) {
        EXPECT_FALSE(std::filesystem::is_symlink(link)) << link;
    }
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(Victim("")))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"keep.txt", "main.dat", "run-old"})) << "nothing made there";
}

// clang-format off
const CLinkCase kLinkCases[] = {
    {"ReportPage",       CLinkCase::eConfiguration, "{scratch}alpha/Daily.html", "keep.txt", {"/project:Alpha"}, 0, ""},
    {"Chart",            CLinkCase::eChartDrawn, "", "keep.txt", {"/project:Alpha"}, 0, ""},
    {"ChartTemporary",   CLinkCase::eChartDrawn, ".tmp", "keep.txt", {"/project:Alpha"}, 0, ""},
    {"TemplateCopy",     CLinkCase::eConfiguration, "{scratch}alpha/report.css", "keep.txt", {"/project:Alpha"}, 0, ""},
    {"DayFile",          CLinkCase::eConfiguration, "{stats}/20260305.dat", "keep.txt", {"/project:Alpha"}, 1,
     "failed in opening {link}: it is a symbolic link, which is not followed"},
    {"JournalFile",      CLinkCase::eConfiguration, "{stats}/journal/commit", "keep.txt", {"/project:Alpha"}, 1,
     "failed in opening {link}: it is a symbolic link, which is not followed"},
    {"StatisticsFolder", CLinkCase::eConfiguration, "{stats}", "", {"/project:Alpha"}, 1,
     "failed in opening {link}: it is a symbolic link, which is not followed"},
    {"Journal",          CLinkCase::eConfiguration, "{stats}/journal", "", {"/project:Alpha"}, 1,
     "failed in opening the journal {link}: it is a symbolic link, which is not followed"},
    {"DatabaseLock",     CLinkCase::eConfiguration, "{stats}/db.lock", "absent", {"/project:Alpha"}, 1,
     "failed in locking {link}: it is a symbolic link, which is not followed"},
    {"EventLog",         CLinkCase::eConfiguration, "{data}krvx64.log", "keep.txt", {"/project:Alpha"}, 0,
     "the event log {link} is not written: it is a symbolic link, which is not followed"},
    {"ServiceEventLog",  CLinkCase::eSchedule, "{data}krvxsrv.log", "keep.txt", {"/scheduleid:7"}, 0,
     "the event log {link} is not written: it is a symbolic link, which is not followed"},
    {"LogFileRuns",      CLinkCase::eConfiguration, "{data}logfile-runs", "", {"/logfile:{sample}", "/output:{scratch}out"}, 1,
     "failed in creating {link}: it is a symbolic link, which is not followed"},
    {"TemporaryFolder",  CLinkCase::eConfiguration, "{scratch}krvx.linked", "", {"/project:Alpha"}, 0, ""},
    {"ProjectFolder",    CLinkCase::eConfiguration, "{project}", "", {"/project:Alpha"}, 1,
     "failed in opening {link}: it is a symbolic link, which is not followed"},
    {"ReportSubfolder",  CLinkCase::eMonthlyReports, "{scratch}alpha/month", "", {"/project:Alpha"}, 1,
     "failed in creating directory {link}: it is a symbolic link, which is not followed"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(BatchRunTest, BatchRunLinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<CLinkCase>& linkCase) { return linkCase.param.m_pName; });

// A run killed in its report phase leaves its temporary folder with the
// report's; the next run removes it, though it makes none of its own.
TEST_F(BatchRunTest, TemporaryFolderOfAKilledRunGoesAtTheNextRun) {
    mfn_s_WriteConfiguration();
    const std::string killed = Scratch(std::string("tmp/") + kTempDirPrefix + "Ab12Cd/");
    ASSERT_TRUE(fn_b_CheckDirectory((killed + "report-Ef34Gh").c_str()));
    fn_v_WriteWholeFile(killed + "report-Ef34Gh/index.html", "part");
    fn_v_WriteWholeFile(killed + kTempLockFileName, "");
    ::setenv("TMPDIR", Scratch("tmp").c_str(), 1);
    const int code = fn_i_RunKrvx64({"/project:Alpha"});
    ::unsetenv("TMPDIR");
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(Exists(killed));
}

// A run over a big log stopped by a signal while it analyses.
struct CStopCase {
    const char* m_pName;
    int m_iSignal;
    std::vector<std::string> m_vArgs;
    const char* m_pEventLog;
};

void PrintTo(const CStopCase& stopCase, std::ostream* out) { *out << stopCase.m_pName; }

class BatchRunSignalTest : public BatchRunTest, public ::testing::WithParamInterface<CStopCase> {};

TEST_P(BatchRunSignalTest, StopsTheRunAndTheNextRunCompletes) {
    const CStopCase& stop = GetParam();
    ASSERT_NO_FATAL_FAILURE(mfn_v_WriteBigConfiguration());
    {
        CKrvx64Run run(stop.m_vArgs, Scratch("errors.txt"));
        ASSERT_GT(run.mfn_i_GetPid(), 0);
        ASSERT_TRUE(fn_b_WaitUntil([&] {
            return run.mfn_b_HasEnded() || EventLog(stop.m_pEventLog).find("Start analyzing Big") != std::string::npos;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (run.mfn_b_HasEnded()) GTEST_SKIP() << "the run ended before the signal";
        ASSERT_EQ(::kill(run.mfn_i_GetPid(), stop.m_iSignal), 0);
        EXPECT_EQ(run.mfn_i_Wait(), 1);
    }
    EXPECT_THAT(Errors(), HasSubstr("krvx64: cancelled\n"));
    EXPECT_THAT(EventLog(stop.m_pEventLog), HasSubstr(" cancelled\r\n"));
    EXPECT_FALSE(Exists(Scratch("post")));

    EXPECT_EQ(fn_i_RunKrvx64(stop.m_vArgs), 0);
    EXPECT_TRUE(Exists(Scratch("big/index.html")));
}

// clang-format off
const CStopCase kStopCases[] = {
    {"InterruptedProject",  SIGINT,  {"/project:Big"},  "krvx64.log"},
    {"TerminatedProject",   SIGTERM, {"/project:Big"},  "krvx64.log"},
    {"TerminatedSchedule",  SIGTERM, {"/scheduleid:7"}, "krvxsrv.log"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(BatchRunTest, BatchRunSignalTest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<CStopCase>& stopCase) { return stopCase.param.m_pName; });

}  // namespace
