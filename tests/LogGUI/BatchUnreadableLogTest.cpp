// Copyright (c) Kurmo Rivex developers.
//
// krvx64 batch runs over logs that cannot be read (a folder, a fifo, a file
// without read permission among the matches of a wildcard) or downloaded
// (a refused URL, an FTP transfer confirmed after half the file): each run
// fails with exit code 1, names the file and the reason on standard error
// and in the event log, and counts (and reports) what it could read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "LoopbackServer.h"
#include "config/LogDataManager.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

namespace {

using ::testing::HasSubstr;


// What one case sets up: the project's log source, from a scratch folder
// and the loopback servers' ports.
struct CSetup {
    std::string scratch;
    int httpPort;
    int ftpPort;
    std::string serverRoot;  // the servers' root folder
};

struct CUnreadableCase {
    const char* m_pName;
    // Prepares the logs and returns the project's log source.
    std::function<CServerLogCfgData(const CSetup&)> m_fnSource;
    const char* m_pProblem;  // on standard error after "krvx64: " ({scratch}, {http}, {ftp} filled in)
    int64_t m_i64Hits;       // -1: no source could be read, the analysis does not finish
};

void PrintTo(const CUnreadableCase& input, std::ostream* out) { *out << input.m_pName; }

CServerLogCfgData fn_x_Local(const std::string& path) {
    CServerLogCfgData source;
    source.m_sName = "web";
    source.m_iType = CServerLogCfgData::eLocal;
    source.m_vsFile = {path};
    return source;
}

std::string fn_s_Fill(std::string text, const CSetup& setup) {
    const std::pair<std::string, std::string> fields[] = {
        {"{scratch}", setup.scratch},
        {"{http}", fn_s_Format("http://127.0.0.1:%d", setup.httpPort)},
        {"{ftp}", fn_s_Format("ftp://127.0.0.1:%d", setup.ftpPort)}};
    for (const auto& [key, value] : fields)
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

class BatchUnreadableLogTest : public ::testing::TestWithParam<CUnreadableCase> {
protected:
    CGuiTestHome home;
};

TEST_P(BatchUnreadableLogTest, FailsTheRunNamingTheFileAndTheReason) {
    const CUnreadableCase& input = GetParam();
    CSetup setup{home.mfn_s_Scratch(), 0, 0, home.mfn_s_Scratch() + "server/"};
    ASSERT_TRUE(fn_b_CheckDirectory((setup.serverRoot + "logs/").c_str()));
    CTempDir journal;
    CLoopbackServer http;
    CLoopbackServer ftp;
    std::string error;
    ASSERT_TRUE(http.mfn_b_Start(fn_s_ReadScript(KRVX_SERVER_DIR "http_log_server.py"),
                                 {setup.serverRoot, journal.file("http.txt"), "reader", "pw"}, error))
        << error;
    ASSERT_TRUE(ftp.mfn_b_Start(fn_s_ReadScript(KRVX_SERVER_DIR "ftp_log_server.py"),
                                {setup.serverRoot, journal.file("ftp.txt")}, error))
        << error;
    setup.httpPort = http.mfn_i_Port();
    setup.ftpPort = ftp.mfn_i_Port();

    CLogDataManager& root = *fn_p_GetLogDataManager();
    root.mfn_v_Clear();
    root.m_xOption.mfn_v_ResetToDefault();
    CProjectData* project =
        fn_p_AddTestProject(root, "Input", setup.scratch + "unused.log", root.mfn_s_GetDataDir(), setup.scratch + "out/");
    project->m_xLogFileCfg.m_vServers = {input.m_fnSource(setup)};
    ASSERT_TRUE(root.mfn_b_Save((root.mfn_s_GetDataDir() + "krvx.ml").c_str()));

    int code = -1;
    {
        CKrvx64Run run({"/project:Input"}, setup.scratch + "errors.txt");
        code = run.mfn_i_Wait();
    }
    EXPECT_EQ(code, 1);
    const std::string problem = fn_s_Fill(input.m_pProblem, setup);
    const std::string errors = fn_s_ReadWholeFile(setup.scratch + "errors.txt");
    EXPECT_THAT(errors, ::testing::StartsWith("krvx64: " + problem));
    const std::string log = fn_s_ReadWholeFile(home.mfn_s_DataDir() + "krvx64.log");
    EXPECT_THAT(log, HasSubstr("SERIOUS ERROR! "));
    EXPECT_THAT(log, HasSubstr(": " + problem));
    EXPECT_THAT(log, HasSubstr(" Failed in analyzing Input - General Profile: " + problem));
    if (input.m_i64Hits >= 0) {
        EXPECT_THAT(log, HasSubstr(fn_s_Format("Analyzing is Finished. %lld hits",
                                               static_cast<long long>(input.m_i64Hits))));
    } else {
        EXPECT_THAT(log, ::testing::Not(HasSubstr("Analyzing is Finished.")));
    }
}

// Takes from the runs this process starts the power to read past file
// permissions (root has it), so that a file without read permission cannot
// be opened also when the tests run as root. False when it cannot.
bool fn_b_DropPermissionOverride() {
    if (::geteuid() != 0) return true;
    return ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
           ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

// clang-format off
const CUnreadableCase kUnreadableCases[] = {
    {"Folder",
     [](const CSetup& s) {
         EXPECT_TRUE(fn_b_CheckDirectory((s.scratch + "access.log").c_str()));
         return fn_x_Local(s.scratch + "access.log");
     },
     "{scratch}access.log: the log file cannot be read: Is a directory", 0},
    {"Fifo",
     [](const CSetup& s) {
         EXPECT_EQ(::mkfifo((s.scratch + "access.log").c_str(), 0644), 0);
         return fn_x_Local(s.scratch + "access.log");
     },
     "{scratch}access.log: the log file cannot be read: not a regular file", 0},
    {"WildcardMemberWithoutReadPermission",
     [](const CSetup& s) {
         fn_v_WriteWholeFile(s.scratch + "access.log", fn_s_CombinedLines(10001, 20000));
         fn_v_WriteWholeFile(s.scratch + "access.log.1", fn_s_CombinedLines(1, 10000));
         EXPECT_EQ(::chmod((s.scratch + "access.log.1").c_str(), 0), 0);
         EXPECT_TRUE(fn_b_DropPermissionOverride());
         return fn_x_Local(s.scratch + "access.log*");
     },
     "{scratch}access.log.1: the log file cannot be read: Permission denied", 10000},
    {"HttpNotFound",
     [](const CSetup& s) {
         CServerLogCfgData source;
         source.m_sName = "web";
         source.m_iType = CServerLogCfgData::eHTTP;
         source.m_vsFile = {"/logs/missing.log"};
         source.m_xHttpServer.m_sServerURL = "127.0.0.1";
         source.m_xHttpServer.m_iPort = s.httpPort;
         source.m_xHttpServer.m_sUser = "reader";
         source.m_xHttpServer.m_sPassword = "pw";
         return source;
     },
     "HTTP log download of {http}/logs/missing.log failed: The requested URL returned error: 404", -1},
    {"FtpTransferConfirmedAfterHalfTheFile",
     [](const CSetup& s) {
         fn_v_WriteWholeFile(s.serverRoot + "logs/lie226.log", fn_s_CombinedLines(1, 100));
         CServerLogCfgData source;
         source.m_sName = "web";
         source.m_iType = CServerLogCfgData::eFTP;
         source.m_vsFile = {"/logs/*.log"};
         source.m_xFTPServer.m_sServer = "127.0.0.1";
         source.m_xFTPServer.m_iPort = s.ftpPort;
         source.m_xFTPServer.m_sUser = "loguser";
         source.m_xFTPServer.m_sPassword = "logpw";
         source.m_xDownloadCache.m_iType = 1;
         source.m_xDownloadCache.m_sLocation = s.scratch + "cache/";
         return source;
     },
     "FTP log download from {ftp} failed: /logs/lie226.log: the transfer ended after", -1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(BatchUnreadableLogTest, BatchUnreadableLogTest, ::testing::ValuesIn(kUnreadableCases),
                         [](const ::testing::TestParamInfo<CUnreadableCase>& input) { return input.param.m_pName; });

}  // namespace
