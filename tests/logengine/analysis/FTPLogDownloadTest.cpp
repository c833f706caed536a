// Copyright (c) Kurmo Rivex developers.
#include "analysis/FTPLogDownload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LogReaderTestUtil.h"
#include "LoopbackServer.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "analysis/NetTransfer.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "foundation/NoFollow.h"
#include "foundation/Progress.h"
#include "statdb/ExDayStatData.h"

namespace {

using namespace logtest;

// Short waits: a silent server is given up on in a second or two.
const CNetTimeouts kShortTimeouts{2, 1, 2};

int64_t fn_i64_MTime(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_mtime) : -1;
}

// The time a copy gets for a server file of mtime: the server's MDTM text
// (UTC) read as local time.
int64_t fn_i64_CopyTime(int64_t mtime) {
    const time_t t = static_cast<time_t>(mtime);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fn_t_LocalTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string fn_s_Name(const std::string& path) { return fn_pch_cfPathFindFileName(path.c_str(), '/'); }


class FTPLogDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"logs", "other", "fail1", "fail3", "del", "hostile"})
            ASSERT_TRUE(fn_b_CheckDirectory(m_xRoot.file(folder).c_str()));
        std::string error;
        ASSERT_TRUE(m_xServer.mfn_b_Start(fn_s_ReadScript(KRVX_SERVER_DIR "ftp_log_server.py"),
                                          {m_xRoot.path(), m_xJournal.file("journal.txt")}, error))
            << error;
        m_xSource.m_sName = "ftp1";
        m_xSource.m_iType = CServerLogCfgData::eFTP;
        m_xSource.m_xFTPServer.m_sServer = "127.0.0.1";
        m_xSource.m_xFTPServer.m_iPort = m_xServer.mfn_i_Port();
        m_xSource.m_xFTPServer.m_sUser = "loguser";
        m_xSource.m_xFTPServer.m_sPassword = "logpw";
        m_xSource.m_xDownloadCache.m_iType = 1;
        m_xSource.m_xDownloadCache.m_sLocation = m_xCache.path();
    }
    // Writes a file below the server's root with the given modification time.
    void mfn_v_Put(const std::string& path, const std::string& bytes, int64_t mtime = 1230000000) {
        fn_v_WriteWholeFile(m_xRoot.file(path), bytes);
        fn_b_SetFileTime(m_xRoot.file(path), mtime);
    }
    int mfn_i_Download(const std::vector<std::string>& paths, kvector<std::string>& local) {
        return CFTPManager::mfn_i_Download(kvector<std::string>(paths.begin(), paths.end()), m_xSource, local,
                                           m_xProgress, kShortTimeouts);
    }
    // The local folder of the copies of the server's remote folder.
    std::string mfn_s_CopyDir(const std::string& folder) const {
        return fn_s_GetRemoteCopyDir(m_xCache.path(), fn_s_Format("127.0.0.1:%d", m_xServer.mfn_i_Port()), folder);
    }
    std::string mfn_s_Thrown(const std::vector<std::string>& paths) {
        kvector<std::string> local;
        try {
            mfn_i_Download(paths, local);
        } catch (const CKException& e) {
            return e.what();
        }
        return "<no exception>";
    }

    CEventLogCapture m_xLog;
    CTempDir m_xRoot;
    CTempDir m_xJournal;
    CTempDir m_xCache;
    CLoopbackServer m_xServer;
    CServerLogCfgData m_xSource;
    CSilentProgressCallbackData m_xProgress;
};

TEST(FTPAddressTest, HostTextsTimesAndMasks) {
    struct SHost {
        const char* server;
        int32_t port;
        const char* host;
    };
    // clang-format off
    const SHost hosts[] = {
        {"logs",                      2121, "logs:2121"},
        {"logs:21",                   2121, "logs:21"},
        {"logs",                      0,    "logs"},
        {"ftp://logs/",               21,   "logs:21"},
        {"FTP://logs",                21,   "logs:21"},
        {"user:secret@logs",          2121, "user:secret@logs:2121"},
        {"[::1]",                     21,   "[::1]:21"},
        {"[::1]:2121",                21,   "[::1]:2121"},
    };
    // clang-format on
    for (const SHost& c : hosts) EXPECT_EQ(fn_s_FTPHostText(c.server, c.port), c.host) << c.server;

    int64_t time = 0;
    ASSERT_TRUE(fn_b_TranFTPTime2UnixTime("20090105123456.789", time));
    EXPECT_EQ(time, fn_t_LocalTime(2009, 1, 5, 12, 34, 56));
    EXPECT_FALSE(fn_b_TranFTPTime2UnixTime("2009010512", time));
    EXPECT_FALSE(fn_b_TranFTPTime2UnixTime("20091305123456", time));

    EXPECT_EQ(fn_s_MaskAddress("ftp://user:secret@logs:21/x"), "ftp://***@logs:21/x");
    EXPECT_EQ(fn_s_MaskAddress("user:secret@logs"), "***@logs");
    EXPECT_EQ(fn_s_MaskAddress("http://logs/a@b"), "http://logs/a@b");

    for (const char* name : {"ex0901.log", "a b.log", "x.log.gz"}) EXPECT_TRUE(fn_b_IsSafeRemoteName(name)) << name;
    for (const char* name : {"", ".", "..", "../x.log", "a/b", "a\\b", "c:d", "a..b", "a\rb"})
        EXPECT_FALSE(fn_b_IsSafeRemoteName(name)) << name;
    EXPECT_FALSE(fn_b_IsSafeRemoteName(std::string_view("a\0b", 3)));
}

TEST_F(FTPLogDownloadTest, WildcardsIgnoreCaseAndUnchangedCopiesAreKept) {
    mfn_v_Put("logs/ex0901.log", "first\n");
    mfn_v_Put("logs/EX0902.LOG", "second\n");
    mfn_v_Put("logs/access.log", "not matched\n");
    mfn_v_Put("other/ex0901.log", "same name, other folder\n");

    kvector<std::string> local;
    ASSERT_EQ(mfn_i_Download({"/logs/ex*.log", "/other/ex0901.log", "/logs/EX09*.log"}, local), 0);
    ASSERT_EQ(local.size(), 3u);  // "/logs/EX0902.LOG", matched twice, is copied once
    EXPECT_EQ(fn_s_Name(local[0]), "EX0902.LOG");
    EXPECT_EQ(fn_s_Name(local[1]), "ex0901.log");
    EXPECT_EQ(fn_s_Name(local[2]), "ex0901.log");
    EXPECT_NE(local[1], local[2]);
    EXPECT_EQ(fn_s_ReadWholeFile(local[1]), "first\n");
    EXPECT_EQ(fn_s_ReadWholeFile(local[2]), "same name, other folder\n");
    for (const std::string& path : local) {
        EXPECT_EQ(path.rfind(m_xCache.path(), 0), 0u) << path;
        EXPECT_EQ(fn_i64_MTime(path), fn_i64_CopyTime(1230000000));
    }
    EXPECT_EQ(m_xLog.mfn_i_Count("is not exist"), 3u);

    // A copy with the server's time and size is not fetched again: a local
    // change of the same size stays.
    fn_v_WriteWholeFile(local[1], "FIRST\n");
    fn_b_SetFileTime(local[1], fn_i64_CopyTime(1230000000));
    // A file whose size changed on the server is.
    mfn_v_Put("other/ex0901.log", "same name, other folder, grown\n");
    kvector<std::string> again;
    ASSERT_EQ(mfn_i_Download({"/logs/ex*.log", "/other/ex0901.log"}, again), 0);
    EXPECT_EQ(again, local);
    EXPECT_EQ(fn_s_ReadWholeFile(local[1]), "FIRST\n");
    EXPECT_EQ(fn_s_ReadWholeFile(local[2]), "same name, other folder, grown\n");
    EXPECT_EQ(m_xLog.mfn_i_Count("are different."), 1u);

    // Without the cache every file is fetched into the temporary folder.
    m_xSource.m_xDownloadCache.m_iType = 0;
    kvector<std::string> temp;
    ASSERT_EQ(mfn_i_Download({"/logs/ex0901.log"}, temp), 0);
    ASSERT_EQ(temp.size(), 1u);
    EXPECT_EQ(temp[0].rfind(fn_s_GetTempDir(), 0), 0u);
    EXPECT_EQ(fn_s_ReadWholeFile(temp[0]), "first\n");
    EXPECT_EQ(m_xLog.mfn_s_Text().find("logpw"), std::string::npos);
}

TEST_F(FTPLogDownloadTest, ThreeFailedFilesEndTheDownloadFewerAreLeftOut) {
    for (const char* name : {"a1.log", "a2_nomdtm.log", "a3.log", "a4.log", "a5.log"})
        mfn_v_Put(std::string("fail1/") + name, "x\n");
    for (const char* name : {"b1_nomdtm.log", "b2_nomdtm.log", "b3.log", "b4_nomdtm.log", "b5.log"})
        mfn_v_Put(std::string("fail3/") + name, "x\n");

    kvector<std::string> local;
    ASSERT_EQ(mfn_i_Download({"/fail1/*.log"}, local), 0);
    std::vector<std::string> names;
    for (const std::string& path : local) names.push_back(fn_s_Name(path));
    EXPECT_EQ(names, (std::vector<std::string>{"a1.log", "a3.log", "a4.log", "a5.log"}));

    EXPECT_EQ(mfn_s_Thrown({"/fail3/*.log"}), "Failed in getting last modified time of /fail3/b1_nomdtm.log\n"
                                              "Failed in getting last modified time of /fail3/b2_nomdtm.log\n"
                                              "Failed in getting last modified time of /fail3/b4_nomdtm.log\n");
    // Nothing matched, a folder that cannot be listed.
    EXPECT_EQ(mfn_s_Thrown({"/logs/none*.log"}), "Failed in downloading log files via ftp");
    EXPECT_EQ(mfn_s_Thrown({"/missing/*.log"}), "failed in downloading /missing/*.log");
}

TEST_F(FTPLogDownloadTest, DeleteFlagDeletesOnlyCompleteCopies) {
    mfn_v_Put("del/full.log", "all of it\n");
    mfn_v_Put("del/short.log", "the server claims ten bytes more\n");
    m_xSource.m_xFTPServer.m_bDelete = true;

    // The copy that came short ends the download: it is not kept, and the
    // file stays on the server.
    EXPECT_THAT(mfn_s_Thrown({"/del/*.log"}),
                ::testing::StartsWith("/del/short.log: the transfer ended after 33 of 43 bytes"));
    const std::string copyDir = mfn_s_CopyDir("/del/");
    EXPECT_EQ(fn_s_ReadWholeFile(copyDir + "full.log"), "all of it\n");
    EXPECT_FALSE(fn_b_IsFileExist((copyDir + "short.log").c_str()));
    EXPECT_EQ(fn_s_ReadWholeFile(m_xJournal.file("journal.txt")), "DELE /del/full.log\n");
    EXPECT_FALSE(fn_b_IsFileExist(m_xRoot.file("del/full.log").c_str()));
    EXPECT_TRUE(fn_b_IsFileExist(m_xRoot.file("del/short.log").c_str()));
    for (const char* name : {"full.log.part", "short.log.part"})
        EXPECT_FALSE(fn_b_IsFileExist((copyDir + name).c_str())) << name;
}

TEST_F(FTPLogDownloadTest, TransfersThatEndIncompleteFailAndKeepTheEarlierCopy) {
    struct SCase {
        const char* file;
        const char* reason;  // in the thrown text after "ended after N of M bytes: "
    };
    // clang-format off
    const SCase cases[] = {
        {"lie226.log", "transfer closed with 50 bytes remaining to read"},  // 226 after half the file
        {"cut426.log", "transfer closed with 50 bytes remaining to read"},  // 426 after half the file
        {"stall.log",  "Operation too slow"},                               // half the file, then nothing
        {"trickle.log", "Operation too slow. Less than 1024 bytes/sec"},    // 10 bytes a second
        {"short.log",  "transfer closed with 10 bytes remaining to read"},  // SIZE says 10 bytes more
    };
    // clang-format on
    const std::string bytes(100, 'x');
    const std::string copyDir = mfn_s_CopyDir("/logs/");
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.file);
        mfn_v_Put(std::string("logs/") + c.file, bytes);
        // The copy of an earlier run, with its own time.
        const std::string copy = copyDir + c.file;
        fn_v_WriteWholeFile(copy, "earlier\n");
        fn_b_SetFileTime(copy, 1200000000);
        const std::string thrown = mfn_s_Thrown({std::string("/logs/") + c.file});
        const bool isShort = std::string(c.file) == "short.log";
        if (std::string(c.file) == "trickle.log")  // some bytes of 100
            EXPECT_THAT(thrown, ::testing::ContainsRegex("^/logs/trickle.log: the transfer ended after [0-9]+ of 100 "));
        else
            EXPECT_THAT(thrown, ::testing::StartsWith(fn_s_Format("/logs/%s: the transfer ended after %d of %d bytes: ",
                                                                  c.file, isShort ? 100 : 50, isShort ? 110 : 100)));
        EXPECT_THAT(thrown, ::testing::HasSubstr(c.reason));
        EXPECT_EQ(fn_s_ReadWholeFile(copy), "earlier\n");
        EXPECT_EQ(fn_i64_MTime(copy), 1200000000);
        EXPECT_FALSE(fn_b_IsFileExist((copy + ".part").c_str()));
        // The next download from a good server gets the whole file.
        fn_v_WriteWholeFile(m_xRoot.file("logs/good.log"), bytes);
        kvector<std::string> local;
        ASSERT_EQ(mfn_i_Download({"/logs/good.log"}, local), 0);
        ASSERT_EQ(local.size(), 1u);
        EXPECT_EQ(fn_s_ReadWholeFile(local[0]), bytes);
        ASSERT_EQ(::unlink(m_xRoot.file(std::string("logs/") + c.file).c_str()), 0);
    }
}

// A stop requested while the server holds a transfer open ends the
// download at once (the time-outs are the default 30 s): -1, the earlier
// copy kept, no part file, no failure line.
TEST_F(FTPLogDownloadTest, StopEndsAStalledTransfer) {
    mfn_v_Put("logs/stall.log", std::string(100, 'x'));
    fn_v_ExpectStoppedDownload(mfn_s_CopyDir("/logs/") + "stall.log", 50, [&](auto& progress, auto& local) {
        return CFTPManager::mfn_i_Download({"/logs/stall.log"}, m_xSource, local, progress);
    });
    EXPECT_EQ(m_xLog.mfn_i_Count("ERROR!"), 0u) << m_xLog.mfn_s_Text();
}

// A project that reads a local log and an FTP log. The FTP log grows
// between runs; a run whose transfer breaks counts nothing of it and keeps
// its read state; the next good run reads on from there: the totals are
// those of every line once.
TEST_F(FTPLogDownloadTest, BrokenTransferCountsNothingAndTheNextRunReadsOn) {
    CTempDir data;
    fn_v_SetDownloadTimeouts(kShortTimeouts);
    fn_v_WriteWholeFile(data.file("local.log"), fn_s_CombinedLines(1, 10));
    size_t failures = 0;
    for (const char* fault : {"lie226", "cut426", "stall", "trickle"}) {
        SCOPED_TRACE(fault);
        const std::string name = std::string(fault) + "/";
        ASSERT_TRUE(fn_b_CheckDirectory(data.file(name).c_str()));
        auto project = fn_p_MakeDefaultProject("p", data.file("local.log"), data.file(name));
        m_xSource.m_vsFile = {"/logs/access.log"};
        m_xSource.m_xDownloadCache.m_sLocation = data.file(name);
        project->m_xLogFileCfg.m_vServers.push_back(m_xSource);
        ::unlink(m_xRoot.file(".fault").c_str());

        struct SRun {
            int from, to;  // lines of the server's log
            bool broken;
            int64_t records;
            int32_t errors;
        };
        std::unique_ptr<CLogFileAnalyzer> analyzer;
        const SRun runs[] = {{1, 100, false, 110, 0}, {1, 150, true, 0, 1}, {1, 150, false, 50, 0}};
        for (const SRun& run : runs) {
            mfn_v_Put("logs/access.log", fn_s_CombinedLines(run.from, run.to), 1230000000 + run.to);
            if (run.broken) fn_v_WriteWholeFile(m_xRoot.file(".fault"), fault);
            else ::unlink(m_xRoot.file(".fault").c_str());
            analyzer = std::make_unique<CLogFileAnalyzer>();
            CSilentProgressCallbackData progress;
            ASSERT_EQ(analyzer->mfn_i_Analyze(*project, *project->m_vpProfile[0], progress), 0);
            EXPECT_EQ(analyzer->mfn_i64_GetTotalRecords(), run.records);
            EXPECT_EQ(analyzer->mfn_i_GetInputErrorCount(), run.errors);
        }
        // One failure line for each fault so far.
        ++failures;
        EXPECT_EQ(m_xLog.mfn_i_Count(fn_s_Format("FTP log download from ftp://127.0.0.1:%d failed: "
                                                 "/logs/access.log: the transfer ended after",
                                                 m_xServer.mfn_i_Port())),
                  failures);
        CExDayStatData day;
        ASSERT_TRUE(analyzer->mfn_x_GetStatDataManager().mfn_b_LoadDayData(CKTime(2026, 10, 10, 0, 0, 0), day));
        EXPECT_EQ(day.totals.counters[DAYSTAT_HITS], 160);
    }
    fn_v_SetDownloadTimeouts(CNetTimeouts());
}

TEST_F(FTPLogDownloadTest, ListedNamesThatAreNoPlainFileNamesAreRefused) {
    mfn_v_Put("hostile/ok.log", "fine\n");
    mfn_v_Put("x.log", "outside the folder\n");
    kvector<std::string> local;
    ASSERT_EQ(mfn_i_Download({"/hostile/*"}, local), 0);
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(fn_s_Name(local[0]), "ok.log");
    for (const char* name : {"../x.log", "sub/../y.log", "c:d.log", "e\\f.log"})
        EXPECT_NE(m_xLog.mfn_s_Text().find(std::string("refused the listed name ") + name), std::string::npos) << name;
    // Nothing landed outside the copy folder.
    EXPECT_FALSE(fn_b_IsFileExist(m_xCache.file("x.log").c_str()));
}

TEST_F(FTPLogDownloadTest, ReaderReadsTheCopiesAndMasksTheAddress) {
    const std::string log = fn_s_ReadWholeFile(kLogDir + "apache-common.log");
    mfn_v_Put("logs/access.log", log);
    fn_v_WriteWholeFile(m_xCache.file("local.log"), log);

    // The account inside the server text; the record's user is empty.
    m_xSource.m_xFTPServer.m_sServer = "ftp://loguser:logpw@127.0.0.1";
    m_xSource.m_xFTPServer.m_sUser.clear();
    m_xSource.m_xFTPServer.m_sPassword.clear();
    m_xSource.m_vsFile = {"/logs/access.log"};
    auto remote = fn_p_MakeReader(fn_x_Format(), m_xSource);
    auto local = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({m_xCache.file("local.log")}, "ftp1"));
    const std::vector<Snapshot> records = fn_v_ReadAll(*remote);
    EXPECT_FALSE(records.empty());
    EXPECT_EQ(records, fn_v_ReadAll(*local));
    EXPECT_EQ(m_xLog.mfn_s_Text().find("logpw"), std::string::npos);

    // A failed download fails the reader's initialisation without throwing
    // (the run's other sources are still read).
    m_xSource.m_vsFile = {"/logs/none*.log"};
    CHTTPLogFileReader failing;
    EXPECT_FALSE(failing.mfn_b_Init(fn_x_Format(), m_xSource, m_xProgress));
    EXPECT_TRUE(failing.mfn_b_IsInitFailed());

    // So does a file the download had to leave out: the source is read
    // whole or not at all.
    mfn_v_Put("fail1/a1.log", log);
    mfn_v_Put("fail1/a2_nomdtm.log", log);
    m_xSource.m_vsFile = {"/fail1/*.log"};
    CHTTPLogFileReader partial;
    EXPECT_FALSE(partial.mfn_b_Init(fn_x_Format(), m_xSource, m_xProgress));
    EXPECT_TRUE(partial.mfn_b_IsInitFailed());
    const std::string failed = fn_s_Format("FTP log download from ftp://***@127.0.0.1:%d failed: ", m_xServer.mfn_i_Port());
    EXPECT_TRUE(m_xLog.mfn_b_HasLine("SERIOUS ERROR!", failed + "Failed in downloading log files via ftp"));
    EXPECT_EQ(m_xLog.mfn_i_Count(fn_s_Format("FTP log download from ftp://***@127.0.0.1:%d failed: Failed in getting "
                                             "last modified time of /fail1/a2_nomdtm.log",
                                             m_xServer.mfn_i_Port())),
              1u);
}

TEST_F(FTPLogDownloadTest, LocalWriteFailuresNameTheFileAndTheReason) {
    mfn_v_Put("logs/ex0901.log", "first\n");
    const std::string copyDir =
        fn_s_GetRemoteCopyDir(m_xCache.path(), fn_s_Format("127.0.0.1:%d", m_xServer.mfn_i_Port()), "/logs/");
    const std::string copy = copyDir + "ex0901.log";
    const std::string part = copy + ".part";

    // A folder where the copy is written; a link there, never written through.
    ASSERT_TRUE(fn_b_CheckDirectory(part.c_str()));
    EXPECT_EQ(mfn_s_Thrown({"/logs/ex0901.log"}), "Failed in creating file " + copy);
    EXPECT_NE(m_xLog.mfn_s_Text().find(part + ": Is a directory"), std::string::npos);
    ASSERT_EQ(::rmdir(part.c_str()), 0);
    const std::string victim = m_xCache.path() + "victim";
    fn_v_WriteWholeFile(victim, "keep");
    ASSERT_EQ(::symlink(victim.c_str(), part.c_str()), 0);
    EXPECT_EQ(mfn_s_Thrown({"/logs/ex0901.log"}), "Failed in creating file " + copy);
    EXPECT_NE(m_xLog.mfn_s_Text().find(part + ": it is a symbolic link, which is not followed"), std::string::npos);
    EXPECT_EQ(fn_s_ReadWholeFile(victim), "keep");
    EXPECT_FALSE(fn_b_IsFileExist(copy.c_str()));
}

// A link in place of the copy folder in the cache: refused by name, and
// nothing is written where it leads.
TEST_F(FTPLogDownloadTest, LinkAtTheCopyFolderIsRefusedByName) {
    mfn_v_Put("logs/ex0901.log", "first\n");
    std::string folder =
        fn_s_GetRemoteCopyDir(m_xCache.path(), fn_s_Format("127.0.0.1:%d", m_xServer.mfn_i_Port()), "/logs/");
    folder.pop_back();
    const std::string victim = m_xCache.path() + "victim";
    ASSERT_TRUE(fn_b_CheckDirectory(victim.c_str()));
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), folder.c_str()), 0);
    EXPECT_EQ(mfn_s_Thrown({"/logs/ex0901.log"}), "Failed in creating file ex0901.log");
    EXPECT_NE(m_xLog.mfn_s_Text().find("failed in creating folder " + folder + ": " + kLinkRefusedText),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(victim));
}

// The copy folder swapped for a link while a copy is written: the copy
// still lands in the folder it was begun in.
TEST(DownloadFileTest, CopyLandsInItsFolderSwappedForALink) {
    CTempDir dir;
    const std::string folder = dir.file("copies");
    const std::string victim = dir.file("victim");
    ASSERT_TRUE(fn_b_CheckDirectory(folder.c_str()));
    ASSERT_TRUE(fn_b_CheckDirectory(victim.c_str()));
    CDownloadFile copy;
    ASSERT_TRUE(copy.mfn_b_Create(folder + "/ex0901.log")) << copy.mfn_s_GetReason();
    ASSERT_EQ(::rename(folder.c_str(), dir.file("moved").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), folder.c_str()), 0);
    CSilentProgressCallbackData progress;
    ASSERT_TRUE(copy.mfn_b_Append("first\n", 6, progress));
    ASSERT_TRUE(copy.mfn_b_Commit()) << copy.mfn_s_GetReason();
    EXPECT_EQ(fn_s_ReadWholeFile(dir.file("moved/ex0901.log")), "first\n");
    EXPECT_TRUE(std::filesystem::is_empty(victim));
}

TEST_F(FTPLogDownloadTest, SilentServerEndsInATimeOut) {
    for (const char* mode : {"greet", "mute"}) {
        CLoopbackServer silent;
        std::string error;
        ASSERT_TRUE(silent.mfn_b_Start(kSilentServerScript, {mode}, error)) << error;
        m_xSource.m_xFTPServer.m_iPort = silent.mfn_i_Port();
        EXPECT_THAT(mfn_s_Thrown({"/logs/*.log"}), ::testing::StartsWith("failed in connecting to 127.0.0.1: "))
            << mode;
        EXPECT_NE(m_xLog.mfn_s_Text().find(fn_s_Format("time-out on ftp://127.0.0.1:%d", silent.mfn_i_Port())),
                  std::string::npos)
            << mode;
    }
    // Nothing listening: the port of a server that has stopped.
    int port = 0;
    {
        CLoopbackServer gone;
        std::string error;
        ASSERT_TRUE(gone.mfn_b_Start(kSilentServerScript, {"mute"}, error)) << error;
        port = gone.mfn_i_Port();
    }
    m_xSource.m_xFTPServer.m_iPort = port;
    EXPECT_THAT(mfn_s_Thrown({"/logs/*.log"}), ::testing::AllOf(::testing::StartsWith("failed in connecting to 127.0.0.1: "),
                                                                 ::testing::HasSubstr("connect")));
}

}  // namespace
