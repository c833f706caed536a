// Copyright (c) Kurmo Rivex developers.
//
// The built krvxsrv64 in the program folder of the build, beside the built
// krvx64: a due schedule item is analysed by the real program and its
// report written. A copy of the service alone says that krvx64 is missing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ServiceTestSupport.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/FileUtil.h"
#include "foundation/KTime.h"

namespace {

const char kLog[] =
    "192.0.2.10 - - [10/Mar/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200 5120 \"-\" \"Mozilla/5.0 (X11; Linux x86_64)\"\n"
    "192.0.2.10 - - [10/Mar/2024:10:00:02 +0000] \"GET /style.css HTTP/1.1\" 200 812 \"http://www.example.com/\" "
    "\"Mozilla/5.0 (X11; Linux x86_64)\"\n"
    "198.51.100.7 - - [10/Mar/2024:10:05:11 +0000] \"GET /missing.html HTTP/1.1\" 404 312 \"-\" "
    "\"Mozilla/5.0 (Windows NT 10.0; Win64; x64)\"\n";

// Starts path with "-f" and a 100 ms tick; standard output and error go
// to the scratch files "out" and "err".
std::unique_ptr<CBackgroundRun> fn_p_StartService(const std::string& path, const CTestHome& home) {
    ::setenv("KRVX_SERVICE_TICK_MS", "100", 1);
    auto run = std::make_unique<CBackgroundRun>(std::vector<std::string>{path, "-f"}, home.mfn_s_Scratch() + "out",
                                                home.mfn_s_Scratch() + "err");
    ::unsetenv("KRVX_SERVICE_TICK_MS");
    return run;
}

// Stops the service as systemd does; its exit code.
int fn_i_StopService(CBackgroundRun& service) {
    ::kill(service.mfn_i_GetPid(), SIGTERM);
    return service.mfn_i_Wait();
}

TEST(ServiceProgramFolderTest, DueItemIsAnalysedByTheKrvx64BesideTheService) {
    CTestHome home;
    const std::string dataDir = home.mfn_s_DataDir();
    ASSERT_EQ(::mkdir(dataDir.c_str(), 0700), 0);
    const std::string logPath = home.mfn_s_Scratch() + "access.log";
    const std::string reportDir = home.mfn_s_Scratch() + "report/";
    fn_v_WriteWholeFile(logPath, kLog);

    CLogDataManager& root = *fn_p_GetLogDataManager();
    root.mfn_v_Clear();
    root.m_xOption.mfn_v_ResetToDefault();
    std::unique_ptr<CProjectData> project = fn_p_MakeDefaultProject("Site", logPath, dataDir);
    project->mfn_v_AssignID();
    for (auto& profile : project->m_vpProfile) profile->m_xDestination.m_sExportFolder = reportDir;
    const int32_t projectId = project->m_iID;
    root.m_vpProject.push_back(std::move(project));
    ASSERT_TRUE(root.mfn_b_Save((dataDir + "krvx.ml").c_str()));

    const int64_t now = CKTime::GetCurrentTime().GetTime();
    CScheduleItem item = fn_x_MakeItem(7, "nightly", now - 60, now - 60);
    item.m_vAnalyseItems.push_back({true, projectId, 0});
    CScheduleData schedule;
    schedule.m_vItems = {item};
    ASSERT_TRUE(fn_b_SaveScheduleData(dataDir + "schedule.ml", schedule));
    auto nextRunTime = [&] {
        CScheduleData data;
        return fn_b_LoadScheduleData(dataDir + "schedule.ml", data) ? data.m_vItems.at(0).m_i64NextRunTime : 0;
    };

    // Sanitizer builds: no suppression statistics on stderr at exit.
    setenv("LSAN_OPTIONS", "print_suppressions=0", 0);
    auto service = fn_p_StartService(std::string(KRVX_PROGRAM_DIR) + "krvxsrv64", home);
    // The run time moves when krvx64 has ended.
    ASSERT_TRUE(fn_b_WaitUntil([&] { return nextRunTime() > now; }, 120000));
    EXPECT_EQ(fn_i_StopService(*service), 0);

    EXPECT_TRUE(fn_b_IsFileExist((reportDir + "index.html").c_str()));
    const std::string serviceLog = fn_s_ReadWholeFile(dataDir + "krvxsrv64.log");
    EXPECT_NE(serviceLog.find("CreateProcess : \"" + std::string(KRVX_PROGRAM_DIR) + "krvx64\" /scheduleid:7"),
              std::string::npos);
    EXPECT_EQ(serviceLog.find("failed with exit code"), std::string::npos) << serviceLog;
    EXPECT_TRUE(fn_b_IsFileExist((dataDir + "krvxsrv.log").c_str()));  // the scheduled run's own log
    EXPECT_EQ(fn_s_ReadWholeFile(home.mfn_s_Scratch() + "err"), "");
}

TEST(ServiceProgramFolderTest, ServiceWithoutKrvx64SaysSoOnStandardError) {
    CTestHome home;
    CTempDir programDir;
    std::filesystem::copy_file(std::string(KRVX_PROGRAM_DIR) + "krvxsrv64", programDir.file("krvxsrv64"));
    ::chmod(programDir.file("krvxsrv64").c_str(), 0755);

    auto service = fn_p_StartService(programDir.file("krvxsrv64"), home);
    const std::string errPath = home.mfn_s_Scratch() + "err";
    ASSERT_TRUE(fn_b_WaitUntil([&] { return fn_s_ReadWholeFile(errPath).find('\n') != std::string::npos; }));
    EXPECT_EQ(fn_i_StopService(*service), 0);
    const std::string message =
        "cannot find krvx64: " + programDir.file("krvx64") + " does not exist; no schedule item can run";
    EXPECT_EQ(fn_s_ReadWholeFile(errPath), "krvxsrv64: " + message + "\n");
    EXPECT_NE(fn_s_ReadWholeFile(home.mfn_s_DataDir() + "krvxsrv64.log").find("Error: " + message),
              std::string::npos);
}

}  // namespace
