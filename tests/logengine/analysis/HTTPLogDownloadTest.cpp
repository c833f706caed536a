// Copyright (c) Kurmo Rivex developers.
#include "analysis/HTTPLogDownload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/Progress.h"
#include "statdb/ExDayStatData.h"

namespace {

// Passed to downloads through mfn_i_Download so that a silent or stalled server ends a test within
// seconds instead of after the default 30 s.
const CNetTimeouts kShortTimeouts{2, 1, 2};
constexpr const char kUser[] = "reader";
constexpr const char kPassword[] = "s3cret-pw";


// Modification time in whole seconds, or -1 when stat fails, so a missing file can't pass for one
// with a real time.
int64_t fn_i64_MTime(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_mtime) : -1;
}

// Tests put files under m_xRoot, which the loopback server publishes, and download them into
// m_xCache as m_xSource describes. Results are judged from the return code, the local copies, the
// server's journal of requests and the captured event log.
class HTTPLogDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"logs", "other", "nolength"})
            ASSERT_TRUE(fn_b_CheckDirectory(m_xRoot.file(folder).c_str()));
        std::string error;
        ASSERT_TRUE(m_xServer.mfn_b_Start(fn_s_ReadScript(KRVX_SERVER_DIR "http_log_server.py"),
                                          {m_xRoot.path(), mfn_s_Journal(), kUser, kPassword}, error))
            << error;
        m_xSource.m_iType = CServerLogCfgData::eHTTP;
        m_xSource.m_xHttpServer.m_sServerURL = "127.0.0.1";
        // The port is known only once the server has started, so the source is filled in after the
        // start.
        m_xSource.m_xHttpServer.m_iPort = m_xServer.mfn_i_Port();
        m_xSource.m_xHttpServer.m_sUser = kUser;
        m_xSource.m_xHttpServer.m_sPassword = kPassword;
        m_xSource.m_xDownloadCache.m_iType = 1;
        m_xSource.m_xDownloadCache.m_sLocation = m_xCache.path();
    }
    std::string mfn_s_Journal() const { return m_xJournalDir.file("journal.txt"); }
    // Writing a file sets its time to now, so the time is set last. The fixed default gives files
    // put at different moments the same time, which the cache test relies on.
    void mfn_v_Put(const std::string& path, const std::string& bytes, int64_t mtime = 1230000000) {
        fn_v_WriteWholeFile(m_xRoot.file(path), bytes);
        fn_b_SetFileTime(m_xRoot.file(path), mtime);
    }
    // Reads m_xSource as it stands at the call: a test changes the account, port or type there
    // first, then downloads.
    int mfn_i_Download(const std::vector<std::string>& urls, kvector<std::string>& local) {
        return CURLFetcher::mfn_i_Download(kvector<std::string>(urls.begin(), urls.end()), m_xSource, local,
                                           m_xProgress, kShortTimeouts);
    }
    // An empty path gives the bare base address without a closing slash, the form
    // fn_s_GetRemoteCopyDir is given to find a copy's folder.
    std::string mfn_s_URL(const std::string& path) const {
        return fn_s_Format("http://127.0.0.1:%d%s", m_xServer.mfn_i_Port(), path.c_str());
    }

    // Members are destroyed in reverse order: the server goes before the folders it reads and
    // writes, and the log capture, declared first, outlasts them all.
    CEventLogCapture m_xLog;
    CTempDir m_xRoot;
    CTempDir m_xJournalDir;
    CTempDir m_xCache;
    CLoopbackServer m_xServer;
    CServerLogCfgData m_xSource;
    CSilentProgressCallbackData m_xProgress;
};

TEST(HTTPAddressTest, PortIsAddedOnlyWhereTheAddressHasNone) {
    struct SCase {
        const char* server;
        int32_t port;
        const char* base;
    };
    // clang-format off
    const SCase cases[] = {
        {"logs.example.com",                    8080, "http://logs.example.com:8080"},
        {"logs.example.com:81",                 8080, "http://logs.example.com:81"},
        {"http://logs.example.com",             80,   "http://logs.example.com:80"},
        {"https://logs.example.com/site",       8443, "https://logs.example.com:8443/site"},
        {"http://logs.example.com:81/site/",    8080, "http://logs.example.com:81/site/"},
        {"http://u:p@logs.example.com/",        8080, "http://u:p@logs.example.com:8080/"},
        {"http://[::1]",                        8080, "http://[::1]:8080"},
        {"logs.example.com",                    0,    "http://logs.example.com"},
    };
    // clang-format on
    for (const SCase& c : cases) EXPECT_EQ(fn_s_HttpBaseURL(c.server, c.port), c.base) << c.server;
}

TEST_F(HTTPLogDownloadTest, LengthAndTimeKeepTheCachedCopy) {
    mfn_v_Put("logs/ex0901.log", "first\n");
    mfn_v_Put("other/ex0901.log", "same name, other folder\n");
    mfn_v_Put("nolength/n.log", "no length\n");
    // The second URL lacks its leading slash and must still be fetched from the server's root. The
    // last repeats the first, so four URLs give three local files.
    const std::vector<std::string> urls = {"/logs/ex0901.log", "other/ex0901.log", "/nolength/n.log",
                                           "/logs/ex0901.log"};

    kvector<std::string> local;
    ASSERT_EQ(mfn_i_Download(urls, local), 0);
    ASSERT_EQ(local.size(), 3u);  // the URL named twice is fetched once
    // Both files are called ex0901.log, so the local path has to depend on the remote folder too,
    // or one copy would overwrite the other.
    EXPECT_NE(local[0], local[1]);
    EXPECT_EQ(fn_s_ReadWholeFile(local[0]), "first\n");
    EXPECT_EQ(fn_s_ReadWholeFile(local[1]), "same name, other folder\n");
    EXPECT_EQ(fn_s_ReadWholeFile(local[2]), "no length\n");
    // rfind with position 0 matches only at the start, which makes this a prefix test: each copy
    // lies below the cache folder.
    for (const std::string& path : local) EXPECT_EQ(path.rfind(m_xCache.path(), 0), 0u) << path;
    // The first and third files were put with the same time, so their copies must agree. The value
    // is also needed below to undo the time change that editing a copy causes.
    const int64_t copyTime = fn_i64_MTime(local[0]);
    EXPECT_EQ(fn_i64_MTime(local[2]), copyTime);

    // Same length and time: the copy is kept (a local change of the same
    // size stays). Without "Content-Length" the file is always fetched; a
    // changed time fetches it too.
    for (const std::string& path : local) {
        // One byte is replaced and the time put back, so length and time still match the server's
        // file. A '#' that survives the second download therefore proves that the copy was not
        // fetched again.
        std::string bytes = fn_s_ReadWholeFile(path);
        bytes[0] = '#';
        fn_v_WriteWholeFile(path, bytes);
        fn_b_SetFileTime(path, copyTime);
    }
    // The bytes are the same as before and only the time is newer, so the time alone has to
    // trigger this fetch.
    mfn_v_Put("other/ex0901.log", "same name, other folder\n", 1240000000);
    kvector<std::string> again;
    ASSERT_EQ(mfn_i_Download(urls, again), 0);
    EXPECT_EQ(again, local);
    EXPECT_EQ(fn_s_ReadWholeFile(local[0]), "#irst\n");
    EXPECT_EQ(fn_s_ReadWholeFile(local[1]), "same name, other folder\n");
    EXPECT_EQ(fn_s_ReadWholeFile(local[2]), "no length\n");
    EXPECT_EQ(m_xLog.mfn_s_Text().find(kPassword), std::string::npos);
}

TEST_F(HTTPLogDownloadTest, AuthorizationIsSentAndFailedGetsAreSkipped) {
    mfn_v_Put("logs/ex0901.log", "first\n");
    struct SCase {
        const char* user;
        const char* password;
        size_t fetched;
        const char* status;
    };
    // The missing file makes all three downloads return -1, so the number of local files is what
    // tells an accepted account from a refused one. The second and third cases cover a wrong
    // password and no account at all.
    const SCase cases[] = {{kUser, kPassword, 1, "200"}, {kUser, "wrong", 0, "401"}, {"", "", 0, "401"}};
    for (const SCase& c : cases) {
        m_xSource.m_xHttpServer.m_sUser = c.user;
        m_xSource.m_xHttpServer.m_sPassword = c.password;
        kvector<std::string> local;
        // A refused URL fails the download.
        EXPECT_EQ(mfn_i_Download({"/logs/ex0901.log", "/logs/missing.log"}, local), -1) << c.user;
        EXPECT_EQ(local.size(), c.fetched) << c.user;
        EXPECT_NE(fn_s_ReadWholeFile(mfn_s_Journal()).find(std::string("GET /logs/ex0901.log ") + c.status),
                  std::string::npos)
            << c.user;
    }
    const std::string log = m_xLog.mfn_s_Text();
    // 22 is libcurl's code for an HTTP error status, here the answer for the missing file.
    EXPECT_NE(log.find("failed in getting " + mfn_s_URL("/logs/missing.log") + " , err code: 22"), std::string::npos);
    // One line for the wrong password and one for the empty account; the accepted account adds
    // none.
    EXPECT_EQ(m_xLog.mfn_i_Count("failed in getting " + mfn_s_URL("/logs/ex0901.log")), 2u);

    // The account inside the server address is used and masked.
    m_xSource.m_xHttpServer.m_sServerURL = fn_s_Format("http://%s:%s@127.0.0.1", kUser, kPassword);
    // With the separate fields empty, the account in the address is the only one left, so the
    // single file fetched below shows that it was used.
    m_xSource.m_xHttpServer.m_sUser.clear();
    m_xSource.m_xHttpServer.m_sPassword.clear();
    kvector<std::string> local;
    EXPECT_EQ(mfn_i_Download({"/logs/ex0901.log", "/logs/missing.log"}, local), -1);
    EXPECT_EQ(local.size(), 1u);
    EXPECT_NE(m_xLog.mfn_s_Text().find(fn_s_Format("failed in getting http://***@127.0.0.1:%d/logs/missing.log",
                                                   m_xServer.mfn_i_Port())),
              std::string::npos);
    EXPECT_EQ(m_xLog.mfn_s_Text().find(kPassword), std::string::npos);
}

TEST_F(HTTPLogDownloadTest, LinkAtTheCopyEndsTheDownloadAndIsNotWrittenThrough) {
    mfn_v_Put("logs/ex0901.log", "first\n");
    mfn_v_Put("logs/ex0902.log", "second\n");
    // Built with the same base address and folder as the download uses, so this is the path where
    // the copy would appear.
    const std::string copy = fn_s_GetRemoteCopyDir(m_xCache.path(), mfn_s_URL(""), "/logs/") + "ex0901.log";
    const std::string victim = m_xCache.path() + "victim";
    fn_v_WriteWholeFile(victim, "keep");
    // The link sits at the ".part" name, where the body is written before it becomes the copy.
    // Following it would overwrite "keep" in the victim file.
    ASSERT_EQ(::symlink(victim.c_str(), (copy + ".part").c_str()), 0);
    kvector<std::string> local;
    EXPECT_EQ(mfn_i_Download({"/logs/ex0901.log", "/logs/ex0902.log"}, local), -1);
    EXPECT_TRUE(local.empty());
    EXPECT_TRUE(m_xLog.mfn_b_HasLine("SERIOUS ERROR!", copy + ".part: it is a symbolic link, which is not followed"));
    EXPECT_EQ(fn_s_ReadWholeFile(victim), "keep");
    EXPECT_FALSE(fn_b_IsFileExist(copy.c_str()));
    // The download ended there: the second URL was not asked for.
    EXPECT_EQ(fn_s_ReadWholeFile(mfn_s_Journal()), "GET /logs/ex0901.log 200\n");
}

TEST_F(HTTPLogDownloadTest, RefusedNamesWrongKindAndSilentServer) {
    // Nothing after the last slash, a colon, the parent folder and a backslash: none of these may
    // become a local file name.
    for (const char* path : {"/logs/", "/logs/a:b.log", "/logs/..", "/logs/a\\b.log"}) {
        kvector<std::string> local;
        EXPECT_EQ(mfn_i_Download({path}, local), -1) << path;
        EXPECT_TRUE(local.empty());
    }
    EXPECT_EQ(m_xLog.mfn_i_Count("refused the file name of "), 4u);
    EXPECT_TRUE(m_xLog.mfn_b_HasLine("SERIOUS ERROR!", "refused the file name of "));
    // An empty journal shows that the names were refused before a request went out.
    EXPECT_TRUE(fn_s_ReadWholeFile(mfn_s_Journal()).empty());

    kvector<std::string> local;
    // A source of another type gives its own code, -6, rather than the -1 of a failed download.
    // The type is set back because the next download has to get as far as the network.
    m_xSource.m_iType = CServerLogCfgData::eFTP;
    EXPECT_EQ(mfn_i_Download({"/logs/ex0901.log"}, local), -6);
    m_xSource.m_iType = CServerLogCfgData::eHTTP;

    CLoopbackServer silent;
    std::string error;
    ASSERT_TRUE(silent.mfn_b_Start(kSilentServerScript, {"mute"}, error)) << error;
    m_xSource.m_xHttpServer.m_iPort = silent.mfn_i_Port();
    EXPECT_EQ(mfn_i_Download({"/logs/ex0901.log"}, local), -1);
    EXPECT_TRUE(local.empty());
    // 28 is libcurl's code for a time-out. The short time-outs bring it about here, as this server
    // never answers.
    EXPECT_NE(m_xLog.mfn_s_Text().find(fn_s_Format(
                  "failed in getting http://127.0.0.1:%d/logs/ex0901.log , err code: 28", silent.mfn_i_Port())),
              std::string::npos);
    EXPECT_NE(m_xLog.mfn_s_Text().find(fn_s_Format("HTTP log download of http://127.0.0.1:%d/logs/ex0901.log failed: ",
                                                   silent.mfn_i_Port())),
              std::string::npos);
}

TEST_F(HTTPLogDownloadTest, FilesThatDoNotComeWholeFailAndKeepTheEarlierCopy) {
    // Starting a server and letting it go at the end of the block yields a port that was free a
    // moment ago and where nothing listens any more.
    int closedPort = 0;
    {
        CLoopbackServer gone;
        std::string error;
        ASSERT_TRUE(gone.mfn_b_Start(kSilentServerScript, {"mute"}, error)) << error;
        closedPort = gone.mfn_i_Port();
    }
    struct SCase {
        const char* folder;
        int port;  // 0: the log server
        const char* reason;
    };
    // clang-format off
    const SCase cases[] = {
        {"cut",       0,          "the body ended after 50 bytes: "},
        {"stall",     0,          "the body ended after 50 bytes: Operation too slow"},
        {"trickle",   0,          "Operation too slow. Less than 1024 bytes/sec"},
        {"status404", 0,          "The requested URL returned error: 404"},
        {"status500", 0,          "The requested URL returned error: 500"},
        {"status301", 0,          "the server answered with status 301"},
        {"logs",      closedPort, "onnect"},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = std::string("/") + c.folder + "/";
        ASSERT_TRUE(fn_b_CheckDirectory(m_xRoot.file(c.folder).c_str()));
        mfn_v_Put(std::string(c.folder) + "/ex.log", std::string(100, 'x'));
        m_xSource.m_xHttpServer.m_iPort = c.port ? c.port : m_xServer.mfn_i_Port();
        const std::string base = fn_s_Format("http://127.0.0.1:%d", m_xSource.m_xHttpServer.m_iPort);
        const std::string copy = fn_s_GetRemoteCopyDir(m_xCache.path(), base, folder) + "ex.log";
        // The earlier copy differs from the server's file in length (8 bytes against 100) and in
        // time, so it can't be kept as up to date and a transfer has to be tried.
        fn_v_WriteWholeFile(copy, "earlier\n");
        fn_b_SetFileTime(copy, 1200000000);
        kvector<std::string> local;
        EXPECT_EQ(mfn_i_Download({folder + "ex.log"}, local), -1);
        EXPECT_TRUE(local.empty());
        const std::string url = base + folder + "ex.log";
        EXPECT_NE(m_xLog.mfn_s_Text().find("HTTP log download of " + url + " failed: "), std::string::npos);
        // The log keeps growing over the cases, so the reason is looked for only from this case's
        // own URL onwards; an earlier case's message can't satisfy it.
        const size_t at = m_xLog.mfn_s_Text().find(url + " failed: ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(m_xLog.mfn_s_Text().find(c.reason, at), std::string::npos) << m_xLog.mfn_s_Text().substr(at, 200);
        // Bytes and time both stay as they were, and no part file is left: a failed transfer must
        // not touch the copy that the next run compares with.
        EXPECT_EQ(fn_s_ReadWholeFile(copy), "earlier\n");
        EXPECT_EQ(fn_i64_MTime(copy), 1200000000);
        EXPECT_FALSE(fn_b_IsFileExist((copy + ".part").c_str()));
    }
}

// A stop requested while the server holds the body back ends the download
// at once (the time-outs are the default 30 s): -1, the earlier copy kept,
// no part file, no failure line.
TEST_F(HTTPLogDownloadTest, StopEndsAStalledTransfer) {
    ASSERT_TRUE(fn_b_CheckDirectory(m_xRoot.file("stall").c_str()));
    mfn_v_Put("stall/ex.log", std::string(100, 'x'));
    const std::string copy = fn_s_GetRemoteCopyDir(m_xCache.path(), mfn_s_URL(""), "/stall/") + "ex.log";
    fn_v_ExpectStoppedDownload(copy, 50, [&](auto& progress, auto& local) {
        // Called without kShortTimeouts, unlike mfn_i_Download, so the long defaults apply and a
        // quick end can come only from the stop.
        return CURLFetcher::mfn_i_Download({"/stall/ex.log"}, m_xSource, local, progress);
    });
    EXPECT_EQ(m_xLog.mfn_i_Count("ERROR!"), 0u) << m_xLog.mfn_s_Text();
}

// A project that reads a local log and an HTTP log. The HTTP log grows
// between runs; a run whose download fails counts nothing of it and keeps
// its read state; the next good run reads on from there.
TEST_F(HTTPLogDownloadTest, FailedDownloadCountsNothingAndTheNextRunReadsOn) {
    CTempDir data;
    // The analyzer starts its downloads itself and takes no time-outs as an argument, so they are
    // set globally here and put back at the end of the test.
    fn_v_SetDownloadTimeouts(kShortTimeouts);
    fn_v_WriteWholeFile(data.file("local.log"), fn_s_CombinedLines(1, 10));
    for (const char* fault : {"cut", "stall", "trickle", "status404", "status500"}) {
        SCOPED_TRACE(fault);
        const std::string name = std::string(fault) + "/";
        ASSERT_TRUE(fn_b_CheckDirectory(data.file(name).c_str()));
        // Each fault gets its own database and cache folder, so its first run starts from nothing.
        auto project = fn_p_MakeDefaultProject("p", data.file("local.log"), data.file(name));
        m_xSource.m_sName = "web";
        m_xSource.m_vsFile = {"/logs/access.log"};
        m_xSource.m_xDownloadCache.m_sLocation = data.file(name);
        project->m_xLogFileCfg.m_vServers.push_back(m_xSource);

        struct SRun {
            int lines;  // of the server's log
            bool broken;
            int64_t records;
            int32_t errors;
        };
        std::unique_ptr<CLogFileAnalyzer> analyzer;
        const SRun runs[] = {{100, false, 110, 0}, {150, true, 0, 1}, {150, false, 50, 0}};
        for (const SRun& run : runs) {
            // The time moves with the length. The broken run and the one after it see the same
            // file, so a failed download must not be remembered as done, or the last run would
            // count 0.
            mfn_v_Put("logs/access.log", fn_s_CombinedLines(1, run.lines), 1230000000 + run.lines);
            // The server looks for the fault to play in this file. Removing it, which may find
            // nothing on the first run, makes the server answer normally again.
            if (run.broken)
                fn_v_WriteWholeFile(m_xRoot.file(".fault"), fault);
            else
                ::unlink(m_xRoot.file(".fault").c_str());
            // A new analyzer for each run means that the read position can come only from what the
            // previous run stored on disk.
            analyzer = std::make_unique<CLogFileAnalyzer>();
            CSilentProgressCallbackData progress;
            // A failed download doesn't fail the analysis: it still returns 0, and the input error
            // count is what reports it.
            ASSERT_EQ(analyzer->mfn_i_Analyze(*project, *project->m_vpProfile[0], progress), 0);
            EXPECT_EQ(analyzer->mfn_i64_GetTotalRecords(), run.records);
            EXPECT_EQ(analyzer->mfn_i_GetInputErrorCount(), run.errors);
        }
        CExDayStatData day;
        ASSERT_TRUE(analyzer->mfn_x_GetStatDataManager().mfn_b_LoadDayData(CKTime(2026, 10, 10, 0, 0, 0), day));
        // 10 local and 150 remote lines: nothing was lost in the broken run and nothing was
        // counted twice after it.
        EXPECT_EQ(day.totals.counters[DAYSTAT_HITS], 160);
    }
    // One broken run for each of the five faults.
    EXPECT_EQ(m_xLog.mfn_i_Count("HTTP log download of " + mfn_s_URL("/logs/access.log") + " failed: "), 5u);
    fn_v_SetDownloadTimeouts(CNetTimeouts());
}

}  // namespace
