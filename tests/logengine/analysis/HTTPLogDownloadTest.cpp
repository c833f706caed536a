// Copyright (c) Kurmo Rivex developers.
#include "analysis/HTTPLogDownload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/Progress.h"

namespace {

const CNetTimeouts kShortTimeouts{2, 1, 2};
constexpr const char kUser[] = "reader";
constexpr const char kPassword[] = "s3cret-pw";

int64_t fn_i64_MTime(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_mtime) : -1;
}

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
        m_xSource.m_xHttpServer.m_iPort = m_xServer.mfn_i_Port();
        m_xSource.m_xHttpServer.m_sUser = kUser;
        m_xSource.m_xHttpServer.m_sPassword = kPassword;
        m_xSource.m_xDownloadCache.m_iType = 1;
        m_xSource.m_xDownloadCache.m_sLocation = m_xCache.path();
    }
    std::string mfn_s_Journal() const { return m_xJournalDir.file("journal.txt"); }
    void mfn_v_Put(const std::string& path, const std::string& bytes, int64_t mtime = 1230000000) {
        fn_v_WriteWholeFile(m_xRoot.file(path), bytes);
        fn_b_SetFileTime(m_xRoot.file(path), mtime);
    }
    int mfn_i_Download(const std::vector<std::string>& urls, kvector<std::string>& local) {
        return CURLFetcher::mfn_i_Download(kvector<std::string>(urls.begin(), urls.end()), m_xSource, local,
                                           m_xProgress, kShortTimeouts);
    }
    std::string mfn_s_URL(const std::string& path) const {
        return fn_s_Format("http://127.0.0.1:%d%s", m_xServer.mfn_i_Port(), path.c_str());
    }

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
    const std::vector<std::string> urls = {"/logs/ex0901.log", "other/ex0901.log", "/nolength/n.log",
                                           "/logs/ex0901.log"};

    kvector<std::string> local;
    ASSERT_EQ(mfn_i_Download(urls, local), 0);
    ASSERT_EQ(local.size(), 3u);  // the URL named twice is fetched once
    EXPECT_NE(local[0], local[1]);
    EXPECT_EQ(fn_s_ReadWholeFile(local[0]), "first\n");
    EXPECT_EQ(fn_s_ReadWholeFile(local[1]), "same name, other folder\n");
    EXPECT_EQ(fn_s_ReadWholeFile(local[2]), "no length\n");
    for (const std::string& path : local) EXPECT_EQ(path.rfind(m_xCache.path(), 0), 0u) << path;
    const int64_t copyTime = fn_i64_MTime(local[0]);
    EXPECT_EQ(fn_i64_MTime(local[2]), copyTime);

    // Same length and time: the copy is kept (a local change of the same
    // size stays). Without "Content-Length" the file is always fetched; a
    // changed time fetches it too.
    for (const std::string& path : local) {
        std::string bytes = fn_s_ReadWholeFile(path);
        bytes[0] = '#';
        fn_v_WriteWholeFile(path, bytes);
        fn_b_SetFileTime(path, copyTime);
    }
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
    const SCase cases[] = {{kUser, kPassword, 1, "200"}, {kUser, "wrong", 0, "401"}, {"", "", 0, "401"}};
    for (const SCase& c : cases) {
        m_xSource.m_xHttpServer.m_sUser = c.user;
        m_xSource.m_xHttpServer.m_sPassword = c.password;
        kvector<std::string> local;
        EXPECT_EQ(mfn_i_Download({"/logs/ex0901.log", "/logs/missing.log"}, local), 0) << c.user;
        EXPECT_EQ(local.size(), c.fetched) << c.user;
        EXPECT_NE(fn_s_ReadWholeFile(mfn_s_Journal()).find(std::string("GET /logs/ex0901.log ") + c.status),
                  std::string::npos)
            << c.user;
    }
    const std::string log = m_xLog.mfn_s_Text();
    EXPECT_NE(log.find("failed in getting " + mfn_s_URL("/logs/missing.log") + " , err code: 22"), std::string::npos);
    EXPECT_EQ(m_xLog.mfn_i_Count("failed in getting " + mfn_s_URL("/logs/ex0901.log")), 2u);

    // The account inside the server address is used and masked.
    m_xSource.m_xHttpServer.m_sServerURL = fn_s_Format("http://%s:%s@127.0.0.1", kUser, kPassword);
    m_xSource.m_xHttpServer.m_sUser.clear();
    m_xSource.m_xHttpServer.m_sPassword.clear();
    kvector<std::string> local;
    EXPECT_EQ(mfn_i_Download({"/logs/ex0901.log", "/logs/missing.log"}, local), 0);
    EXPECT_EQ(local.size(), 1u);
    EXPECT_NE(m_xLog.mfn_s_Text().find(fn_s_Format("failed in getting http://***@127.0.0.1:%d/logs/missing.log",
                                                   m_xServer.mfn_i_Port())),
              std::string::npos);
    EXPECT_EQ(m_xLog.mfn_s_Text().find(kPassword), std::string::npos);
}

TEST_F(HTTPLogDownloadTest, CopyOnAFullDiskEndsTheDownload) {
    mfn_v_Put("logs/ex0901.log", "first\n");
    mfn_v_Put("logs/ex0902.log", "second\n");
    const std::string copy = fn_s_GetRemoteCopyDir(m_xCache.path(), mfn_s_URL(""), "/logs/") + "ex0901.log";
    ASSERT_EQ(::symlink("/dev/full", (copy + ".part").c_str()), 0);
    kvector<std::string> local;
    EXPECT_EQ(mfn_i_Download({"/logs/ex0901.log", "/logs/ex0902.log"}, local), -1);
    EXPECT_TRUE(local.empty());
    EXPECT_NE(m_xLog.mfn_s_Text().find("SERIOUS ERROR!"), std::string::npos);
    EXPECT_NE(m_xLog.mfn_s_Text().find(copy + ".part: No space left on device"), std::string::npos);
    EXPECT_FALSE(fn_b_IsFileExist(copy.c_str()));
    // The download ended there: the second URL was not asked for.
    EXPECT_EQ(fn_s_ReadWholeFile(mfn_s_Journal()), "GET /logs/ex0901.log 200\n");
}

TEST_F(HTTPLogDownloadTest, RefusedNamesWrongKindAndSilentServer) {
    kvector<std::string> local;
    EXPECT_EQ(mfn_i_Download({"/logs/", "/logs/a:b.log", "/logs/..", "/logs/a\\b.log"}, local), 0);
    EXPECT_TRUE(local.empty());
    EXPECT_EQ(m_xLog.mfn_i_Count("refused the file name of "), 4u);
    EXPECT_TRUE(fn_s_ReadWholeFile(mfn_s_Journal()).empty());

    m_xSource.m_iType = CServerLogCfgData::eFTP;
    EXPECT_EQ(mfn_i_Download({"/logs/ex0901.log"}, local), -6);
    m_xSource.m_iType = CServerLogCfgData::eHTTP;

    CLoopbackServer silent;
    std::string error;
    ASSERT_TRUE(silent.mfn_b_Start(kSilentServerScript, {"mute"}, error)) << error;
    m_xSource.m_xHttpServer.m_iPort = silent.mfn_i_Port();
    EXPECT_EQ(mfn_i_Download({"/logs/ex0901.log"}, local), 0);
    EXPECT_TRUE(local.empty());
    EXPECT_NE(m_xLog.mfn_s_Text().find(fn_s_Format(
                  "failed in getting http://127.0.0.1:%d/logs/ex0901.log , err code: 28", silent.mfn_i_Port())),
              std::string::npos);
}

}  // namespace
