// Copyright (c) Kurmo Rivex developers.
//
// What krvx64 loads: a batch run, whether it succeeds or fails, maps no Qt
// library and not the desktop module (the dynamic loader's own trace,
// LD_DEBUG=libs, tells); an interactive start whose desktop module is
// missing or broken ends with exit code 1 and names the module on standard
// error and in the event log; no library is searched in a folder of the
// program's own. The interactive start with its module is
// run by the desktop-program tests (StartupTest). Likewise the network
// module: a batch run over a local log loads neither it nor libcurl, and a
// run whose log source is downloaded fails with exit code 1, naming the
// module, when the module is missing or broken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/LogDataManager.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"

namespace {

namespace fs = std::filesystem;

const char kLog[] = "192.0.2.10 - - [10/Mar/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200 5120 \"-\" \"Mozilla/5.0\"\n";

class ProgramLoadTest : public ::testing::Test {
protected:
    std::string Scratch(const std::string& name) const { return home.mfn_s_Scratch() + name; }
    // Runs program with args, the loader's trace on when trace is set;
    // standard error in the scratch file "err". The exit code.
    int Run(const std::string& program, const std::vector<std::string>& args, bool trace) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        if (trace) ::setenv("LD_DEBUG", "libs", 1);
        CBackgroundRun run(argv, std::string(), Scratch("err"));
        ::unsetenv("LD_DEBUG");
        return run.mfn_i_Wait();
    }
    std::string Err() const { return fn_s_ReadWholeFile(Scratch("err")); }
    // A copy of krvx64 alone in folder: without its modules.
    static std::string CopyProgram(const CTempDir& folder) {
        const std::string program = folder.file("krvx64");
        fs::copy_file(KRVX64_PATH, program);
        return program;
    }

    CTestHome home;
};

struct SBatchCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the scratch folder
    int code;
    const char* error;  // on standard error
};

TEST_F(ProgramLoadTest, BatchRunLoadsNoQtLibrary) {
    fn_v_WriteWholeFile(Scratch("access.log"), kLog);
    // clang-format off
    const SBatchCase cases[] = {
        {"report", {"/logfile:@access.log", "/output:@report"}, 0, ""},
        {"failed", {"/project:Nowhere"},                        1,
         "krvx64: the run failed: Not found the website named Nowhere"},
    };
    // clang-format on
    for (const SBatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (std::string arg : c.args) {
            if (const size_t at = arg.find('@'); at != std::string::npos) arg.replace(at, 1, home.mfn_s_Scratch());
            args.push_back(arg);
        }
        EXPECT_EQ(Run(KRVX64_PATH, args, true), c.code) << Err();
        const std::string trace = Err();
        EXPECT_NE(trace.find(c.error), std::string::npos) << trace;
        // The trace is there: the C library was traced as it loaded.
        EXPECT_NE(trace.find("calling init: "), std::string::npos) << trace;
        EXPECT_NE(trace.find("libc.so"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("libQt"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("libkrvx_gui"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("libkrvx_net"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("libcurl"), std::string::npos) << trace;
    }
    EXPECT_TRUE(fs::is_regular_file(Scratch("report/index.html")));
}

// The program's libraries come from the system's folders: the program
// carries no search path of its own (an empty entry would be the current
// folder, and every entry costs a search for each library at each start).
TEST_F(ProgramLoadTest, LibrariesAreSearchedInTheSystemFoldersOnly) {
    EXPECT_EQ(Run(KRVX64_PATH, {"--help"}, true), 0) << Err();
    const std::string trace = Err();
    EXPECT_NE(trace.find("search cache="), std::string::npos) << trace;
    EXPECT_EQ(trace.find("RUNPATH from file"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("RPATH from file"), std::string::npos) << trace;
}

TEST_F(ProgramLoadTest, InteractiveStartWithoutItsModuleFails) {
    // clang-format off
    const struct { const char* name; const char* module; } cases[] = {
        {"missing", nullptr},
        {"broken",  "not a shared object\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir folder;
        const std::string program = CopyProgram(folder);
        const std::string module = folder.file("libkrvx_gui.so");
        if (c.module) fn_v_WriteWholeFile(module, c.module);

        EXPECT_EQ(Run(program, {}, false), 1);
        const std::string text = "Failed in loading the desktop module " + module + ": ";
        EXPECT_EQ(Err().rfind("krvx64: " + text, 0), 0u) << Err();
        EXPECT_NE(fn_s_ReadWholeFile(home.mfn_s_DataDir() + "krvx64.log").find(text), std::string::npos);
    }
}

TEST_F(ProgramLoadTest, DownloadWithoutTheNetworkModuleFailsTheRun) {
    // A project whose only log source is on an HTTP server; the server is
    // never asked.
    CLogDataManager& root = *fn_p_GetLogDataManager();
    root.mfn_v_Clear();
    root.m_sDataDir.clear();
    std::unique_ptr<CProjectData> project =
        fn_p_MakeDefaultProject("Web", Scratch("unused.log"), root.mfn_s_GetDataDir());
    project->mfn_v_AssignID();
    CServerLogCfgData& source = project->m_xLogFileCfg.m_vServers.at(0);
    source.m_iType = CServerLogCfgData::eHTTP;
    source.m_vsFile = {"/logs/access.log"};
    source.m_xHttpServer.m_sServerURL = "127.0.0.1";
    source.m_xHttpServer.m_iPort = 9;
    root.m_vpProject.push_back(std::move(project));
    ASSERT_TRUE(root.mfn_b_Save((root.mfn_s_GetDataDir() + "krvx.ml").c_str()));
    root.mfn_v_Clear();

    // clang-format off
    const struct { const char* name; const char* module; const char* reason; } cases[] = {
        {"missing", nullptr,                  "cannot open shared object file: No such file or directory"},
        {"broken",  "not a shared object\n",  "file too short"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir folder;
        const std::string program = CopyProgram(folder);
        const std::string module = folder.file("libkrvx_net.so");
        if (c.module) fn_v_WriteWholeFile(module, c.module);

        EXPECT_EQ(Run(program, {"/project:Web"}, false), 1) << Err();
        const std::string text = fn_s_Format(
            "HTTP log download of http://127.0.0.1:9/logs/access.log failed: "
            "Failed in loading the network module %s: %s",
            module.c_str(), c.reason);
        // A line of its own (the copy has no IP address table beside it either).
        EXPECT_NE(("\n" + Err()).find("\nkrvx64: " + text), std::string::npos) << Err();
        EXPECT_NE(fn_s_ReadWholeFile(home.mfn_s_DataDir() + "krvx64.log").find(text), std::string::npos);
    }
}

}  // namespace
