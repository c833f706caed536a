// Copyright (c) Kurmo Rivex developers.
#include "report/FTPReportSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "SenderTestSupport.h"
#include "TestSupport.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/Progress.h"

namespace {

// An FTP server (pyftpdlib) on loopback serving argv[1]. User "uploader",
// password "secret", logged in to "/home/uploader" (not the root). It appends
// to argv[2] "CONNECT" for each control connection, "LOGIN" for each log-in,
// "MKD <folder>" for each folder made, "STORED <file>" for each file
// received (server paths) and "LATE <seconds>" for each data connection that
// came more than half a second after the server's PASV/EPSV reply. With argv[3], its disk is full once
// that many bytes were stored: the transfer that goes past it ends with
// "452 Insufficient storage space.". Silent servers: a STOR of a file named
// "silent-stor*" is never answered, the 226 of one named "silent-226*" never
// comes (both note "STALLED"); user "quiet" (password "secret") is logged
// in and then never answered.
constexpr const char kFTPServer[] = R"PY(
import logging, os, sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, PassiveDTP
from pyftpdlib.servers import FTPServer
root, log = sys.argv[1], sys.argv[2]
room = [int(sys.argv[3]) if len(sys.argv) > 3 else -1]
def note(text):
    with open(log, 'a') as f:
        f.write(text + '\n')
class FullDiskDTP(DTPHandler):
    def handle_read(self):
        if room[0] < 0:
            return super().handle_read()
        chunk = self.recv(self.ac_in_buffer_size)
        self.tot_bytes_received += len(chunk)
        if not chunk:
            self.transfer_finished = True
            return
        if len(chunk) > room[0]:
            self.file_obj.write(chunk[:room[0]])
            room[0] = 0
            self._resp = ('452 Insufficient storage space.', logging.debug)
            self.close()
            return
        room[0] -= len(chunk)
        self.file_obj.write(chunk)
    handle_read_event = handle_read
    def close(self):
        if getattr(self.cmd_channel, 'silent226', False) and not self._closed:
            self._resp = None
            note('STALLED')
        super().close()
class TimedPassiveDTP(PassiveDTP):
    def handle_accepted(self, sock, addr):
        waited = time.monotonic() - self.cmd_channel.passive_since
        if waited > 0.5:
            note('LATE %.3f' % waited)
        return super().handle_accepted(sock, addr)
class Handler(FTPHandler):
    passive_since = 0.0
    def _make_epasv(self, extmode=False):
        super()._make_epasv(extmode)
        self.passive_since = time.monotonic()
    def on_connect(self):
        note('CONNECT')
    def on_login(self, username):
        note('LOGIN')
        self.fs.cwd = '/home/uploader'
    def ftp_MKD(self, path):
        made = super().ftp_MKD(path)
        if made:
            note('MKD ' + self.fs.fs2ftp(path))
        return made
    def on_file_received(self, file):
        note('STORED ' + self.fs.fs2ftp(file))
    def ftp_STOR(self, file, mode='w'):
        name = os.path.basename(file)
        self.silent226 = name.startswith('silent-226')
        if name.startswith('silent-stor'):
            note('STALLED')
            return
        return super().ftp_STOR(file, mode)
    def ftp_PWD(self, line):
        if self.username == 'quiet':
            return
        return super().ftp_PWD(line)
logging.basicConfig(level=logging.CRITICAL)
authorizer = DummyAuthorizer()
authorizer.add_user('uploader', 'secret', root, perm='elradfmwMT')
authorizer.add_user('quiet', 'secret', root, perm='elradfmwMT')
Handler.authorizer = authorizer
Handler.dtp_handler = FullDiskDTP
Handler.passive_dtp = TimedPassiveDTP
Handler.auth_failed_timeout = 0
server = FTPServer(('127.0.0.1', 0), Handler)
print(server.address[1], flush=True)
server.serve_forever()
)PY";

class FTPReportSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fn_b_CheckDirectory((m_xServerRoot.path() + "home/uploader").c_str()));
        mfn_v_StartServer({});
        CReportDestinationOption& destination = m_xSource.m_xProfile.m_xDestination;
        destination.m_bIsFTP = true;
        destination.m_xFTPOption.m_xServer.m_sServer = "127.0.0.1";
        destination.m_xFTPOption.m_xServer.m_iPort = m_xServer.mfn_i_Port();
        destination.m_xFTPOption.m_xServer.m_sUser = "uploader";
        destination.m_xFTPOption.m_xServer.m_sPassword = "secret";
        m_xSource.m_xProfile.m_sName = "Shop";
        const std::string root = m_xReportDir.path();
        m_xSource.mfn_v_AddFile(root, 0, "index.html", "main");
        m_xSource.mfn_v_AddFile(root, 0, "menu.js", "menu");
        m_xSource.mfn_v_AddFile(root, 0, "chart1.xml", "<chart/>", true);
        m_xSource.mfn_v_AddFile(root, 0, "flashchart/player.swf", "SWF", true);
        m_xSource.mfn_v_AddFile(root, 20240105, "daily/20240105/index.html", "day 5");
        m_xSource.mfn_v_AddFile(root, 202401, "month/202401/index.html", "January");
    }
    // extra: the server's further arguments (the room on its disk).
    void mfn_v_StartServer(const std::vector<std::string>& extra) {
        m_xServer.mfn_v_Stop();
        std::vector<std::string> args{m_xServerRoot.path(), mfn_s_JournalPath()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        ASSERT_TRUE(m_xServer.mfn_b_Start(kFTPServer, args, error)) << error;
    }

    std::string mfn_s_JournalPath() const { return m_xJournalDir.file("journal.txt"); }
    // Journal lines of kind ("CONNECT", "LOGIN", "MKD" or "STORED") since
    // the last skip, without the kind.
    std::vector<std::string> mfn_v_Take(const std::string& kind) {
        std::vector<std::string> taken;
        const std::vector<std::string> lines = fn_v_ReadLines(mfn_s_JournalPath());
        for (size_t i = m_iJournalSeen; i < lines.size(); ++i) {
            if (lines[i] == kind) taken.emplace_back();
            else if (lines[i].rfind(kind + " ", 0) == 0) taken.push_back(lines[i].substr(kind.size() + 1));
        }
        return taken;
    }
    void mfn_v_SkipJournal() { m_iJournalSeen = fn_v_ReadLines(mfn_s_JournalPath()).size(); }
    bool mfn_b_Upload(const std::string& path, const CNetTimeouts& timeouts = CNetTimeouts()) {
        m_xSource.m_xProfile.m_xDestination.m_xFTPOption.m_sPath = path;
        CFTPReportSender sender(&m_xSink, timeouts);
        const bool sent = sender.mfn_b_SendReport(eSendEverything, m_xSource, m_xProgress);
        m_sFailureReason = sender.mfn_s_GetFailureReason();
        return sent;
    }
    static std::set<std::string> mfn_x_Below(const std::string& folder, const std::vector<std::string>& names) {
        std::set<std::string> paths;
        for (const std::string& name : names) paths.insert(folder + name);
        return paths;
    }

    CEventLogCapture m_xLog;
    CTempDir m_xServerRoot;
    CTempDir m_xJournalDir;
    CTempDir m_xReportDir;
    CLoopbackServer m_xServer;
    CFakeReportSource m_xSource;
    CSilentProgressCallbackData m_xProgress;
    CCollectingSink m_xSink;
    size_t m_iJournalSeen = 0;
    std::string m_sFailureReason;  // of the last upload
};

const std::vector<std::string> kReportFiles = {"index.html",
                                               "menu.js",
                                               "chart1.xml",
                                               "flashchart/player.swf",
                                               "daily/20240105/index.html",
                                               "month/202401/index.html"};

TEST_F(FTPReportSenderTest, RemotePathIsTakenFromTheLoginFolderWithoutNesting) {
    struct SCase {
        const char* path;
        const char* folder;  // where the report lands
    };
    const SCase cases[] = {
        {"%profilename%/reports", "/home/uploader/Shop/reports/"},
        {"", "/home/uploader/"},
        {"/www/", "/www/"},
    };
    for (const SCase& c : cases) {
        ASSERT_TRUE(mfn_b_Upload(c.path)) << c.path;
        const std::vector<std::string> stored = mfn_v_Take("STORED");
        EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), mfn_x_Below(c.folder, kReportFiles)) << c.path;
        EXPECT_EQ(stored.size(), kReportFiles.size());
        mfn_v_SkipJournal();
    }
    EXPECT_TRUE(m_xSink.m_vTexts.empty());
}

TEST_F(FTPReportSenderTest, MissingFoldersAreCreatedOneLevelAtATime) {
    ASSERT_TRUE(mfn_b_Upload("site/reports"));
    EXPECT_EQ(mfn_v_Take("MKD"), (std::vector<std::string>{
                                     "/home/uploader/site",
                                     "/home/uploader/site/reports",
                                     "/home/uploader/site/reports/flashchart",
                                     "/home/uploader/site/reports/month",
                                     "/home/uploader/site/reports/month/202401",
                                     "/home/uploader/site/reports/daily",
                                     "/home/uploader/site/reports/daily/20240105",
                                 }));
    const std::string log = m_xLog.mfn_s_Text();
    EXPECT_NE(log.find("Start uploading report to ftp://127.0.0.1site/reports"), std::string::npos);
    EXPECT_TRUE(std::regex_search(
        log, std::regex("\n\t[^\n]*Succeeded in uploading report to ftp://127.0.0.1site/reports\\. time taken: ")));
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(FTPReportSenderTest, SecondRunUploadsOnlyTheMainReportAndTheNewDay) {
    ASSERT_TRUE(mfn_b_Upload("reports"));
    mfn_v_SkipJournal();

    // The next run writes the main report and one new day only.
    m_xSource.m_setWritten = {};
    m_xSource.mfn_v_AddFile(m_xReportDir.path(), 20240106, "daily/20240106/index.html", "day 6");
    m_xSource.m_setWritten.insert(0);
    ASSERT_TRUE(mfn_b_Upload("reports"));

    EXPECT_EQ(mfn_v_Take("MKD"), std::vector<std::string>{"/home/uploader/reports/daily/20240106"});
    const std::vector<std::string> stored = mfn_v_Take("STORED");
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()),
              mfn_x_Below("/home/uploader/reports/", {"index.html", "menu.js", "chart1.xml", "flashchart/player.swf",
                                                      "daily/20240106/index.html"}));
}

// Regression: libcurl 7.88's easy loop could sleep a second between an EPSV
// reply and its data connection (on some machines after every one), so a
// report of a few hundred small files took minutes. All files go over one
// control connection and one log-in, each checked against the server's
// final reply and its size. The server notes data connections that came
// late; the overall bound is far above a sound upload (well under a second)
// and far below a second a file.
TEST_F(FTPReportSenderTest, ManySmallFilesGoUpWholeOverOneLoginWithoutStalls) {
    constexpr int kFiles = 200;
    m_xSource.m_vFiles.clear();
    for (int i = 0; i < kFiles; ++i) {
        const std::string folder = i % 4 == 0 ? "" : fn_s_Format("daily/202401%02d/", i % 4);
        // Every file differs; some hold CR, LF and NUL bytes that only an
        // image-mode transfer keeps.
        std::string content = fn_s_Format("file %d ", i) + std::string(static_cast<size_t>(i * 37 % 3000), 'a' + i % 26);
        if (i % 5 == 0) content += std::string("\r\n\0\n\xff", 5);
        m_xSource.mfn_v_AddFile(m_xReportDir.path(), i % 4 == 0 ? 0 : 20240100 + i % 4,
                                folder + fn_s_Format("page%03d.html", i), content);
    }
    mfn_v_SkipJournal();

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(mfn_b_Upload("reports")) << m_sFailureReason;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    EXPECT_EQ(mfn_v_Take("LATE"), std::vector<std::string>{}) << "seconds from a PASV/EPSV reply to the data connection";
    EXPECT_EQ(mfn_v_Take("CONNECT").size(), 1u);
    EXPECT_EQ(mfn_v_Take("LOGIN").size(), 1u);
    EXPECT_EQ(mfn_v_Take("STORED").size(), static_cast<size_t>(kFiles));
    for (const CReportFileEntry& file : m_xSource.m_vFiles) {
        EXPECT_EQ(fn_s_ReadWholeFile(m_xServerRoot.path() + "home/uploader/reports/" + file.m_sRelPath),
                  fn_s_ReadWholeFile(file.m_sLocalPath))
            << file.m_sRelPath;
    }
    EXPECT_TRUE(m_xSink.m_vTexts.empty());
}

TEST_F(FTPReportSenderTest, FailuresEndTheUploadWithTheirMessages) {
    // A file that went missing.
    m_xSource.m_vFiles[1].m_sLocalPath = m_xReportDir.file("gone.js");
    EXPECT_FALSE(mfn_b_Upload("reports"));
    ASSERT_EQ(m_xSink.m_vTexts.size(), 1u);
    EXPECT_EQ(m_xSink.m_vTexts[0].rfind("Failed in uploading " + m_xReportDir.file("gone.js") + " to 127.0.0.1: cannot open", 0), 0u)
        << m_xSink.m_vTexts[0];
    EXPECT_EQ(m_sFailureReason, m_xSink.m_vTexts[0]);

    // A refused login: no message box, the server's reply as the reason, no
    // password in the log.
    m_xSink.m_vTexts.clear();
    m_xSource.m_xProfile.m_xDestination.m_xFTPOption.m_xServer.m_sPassword = "wrong-secret";
    EXPECT_FALSE(mfn_b_Upload("reports"));
    EXPECT_TRUE(m_xSink.m_vTexts.empty());
    EXPECT_EQ(m_sFailureReason.rfind("An error occured in uploading report to ftp://127.0.0.1reports. 530", 0), 0u)
        << m_sFailureReason;
    const std::string log = m_xLog.mfn_s_Text();
    EXPECT_EQ(log.find("secret"), std::string::npos);

    // No server on the port.
    m_xServer.mfn_v_Stop();
    EXPECT_FALSE(mfn_b_Upload("reports"));
    ASSERT_EQ(m_xSink.m_vTexts.size(), 1u);
    EXPECT_EQ(m_xSink.m_vTexts[0].rfind("Failed to connect to 127.0.0.1!: ", 0), 0u) << m_xSink.m_vTexts[0];
}

// A server whose disk fills up during the upload refuses the rest of a
// file with 452 after taking part of it: that file fails the upload, named
// with the server's reply; files before it were stored whole.
TEST_F(FTPReportSenderTest, DiskFullOnTheServerFailsTheUploadWithItsReply) {
    m_xSource.mfn_v_AddFile(m_xReportDir.path(), 0, "big.html", std::string(300, 'x'));
    mfn_v_StartServer({"100"});
    m_xSource.m_xProfile.m_xDestination.m_xFTPOption.m_xServer.m_iPort = m_xServer.mfn_i_Port();
    EXPECT_FALSE(mfn_b_Upload("reports"));
    ASSERT_EQ(m_xSink.m_vTexts.size(), 1u);
    EXPECT_TRUE(std::regex_match(m_xSink.m_vTexts[0],
                                 std::regex("Failed in uploading .* to 127\\.0\\.0\\.1: 452 Insufficient storage space\\..*")))
        << m_xSink.m_vTexts[0];
    EXPECT_EQ(m_sFailureReason, m_xSink.m_vTexts[0]);
    EXPECT_EQ(m_xLog.mfn_s_Text().find("Succeeded in uploading"), std::string::npos);

    // With room for everything the same report goes up whole.
    mfn_v_StartServer({"10000000"});
    m_xSource.m_xProfile.m_xDestination.m_xFTPOption.m_xServer.m_iPort = m_xServer.mfn_i_Port();
    m_xSink.m_vTexts.clear();
    ASSERT_TRUE(mfn_b_Upload("reports"));
    EXPECT_TRUE(m_xSink.m_vTexts.empty());
    for (const CReportFileEntry& file : m_xSource.m_vFiles) {
        EXPECT_EQ(fn_s_ReadWholeFile(m_xServerRoot.path() + "home/uploader/reports/" + file.m_sRelPath),
                  fn_s_ReadWholeFile(file.m_sLocalPath))
            << file.m_sRelPath;
    }
}

TEST_F(FTPReportSenderTest, SilentServerEndsInATimeOut) {
    for (const char* mode : {"greet", "mute"}) {
        CLoopbackServer silent;
        std::string error;
        ASSERT_TRUE(silent.mfn_b_Start(kSilentServerScript, {mode}, error)) << error;
        m_xSource.m_xProfile.m_xDestination.m_xFTPOption.m_xServer.m_iPort = silent.mfn_i_Port();
        m_xSink.m_vTexts.clear();
        EXPECT_FALSE(mfn_b_Upload("reports", CNetTimeouts{2, 1, 2})) << mode;
        ASSERT_EQ(m_xSink.m_vTexts.size(), 1u) << mode;
        EXPECT_EQ(m_xSink.m_vTexts[0].rfind("Failed to connect to 127.0.0.1!: ", 0), 0u) << m_xSink.m_vTexts[0];
        EXPECT_NE(m_xLog.mfn_s_Text().find(fn_s_Format("time-out on ftp://127.0.0.1:%d", silent.mfn_i_Port())),
                  std::string::npos)
            << mode;
    }
    EXPECT_TRUE(mfn_v_Take("STORED").empty());
}

// A server that took the log-in and then says nothing is not one that
// could not be reached.
TEST_F(FTPReportSenderTest, ServerSilentAfterTheLoginIsNamedSo) {
    m_xSource.m_xProfile.m_xDestination.m_xFTPOption.m_xServer.m_sUser = "quiet";
    EXPECT_FALSE(mfn_b_Upload("reports", CNetTimeouts{2, 1, 2}));
    ASSERT_EQ(m_xSink.m_vTexts.size(), 1u);
    EXPECT_EQ(m_xSink.m_vTexts[0].rfind("ftp://127.0.0.1: the server stopped answering after the login: ", 0), 0u)
        << m_xSink.m_vTexts[0];
    EXPECT_EQ(m_sFailureReason, m_xSink.m_vTexts[0]);
    EXPECT_EQ(mfn_v_Take("LOGIN").size(), 1u);
}

// A stop requested while the server holds the upload (its STOR or its 226
// never answered) ends the upload at once, though the time-outs are the
// default 30 s: stopped, not failed, and no success line.
TEST_F(FTPReportSenderTest, StopEndsAStalledUpload) {
    for (const char* name : {"silent-stor.html", "silent-226.html"}) {
        SCOPED_TRACE(name);
        m_xSource.m_vFiles.clear();
        m_xSource.mfn_v_AddFile(m_xReportDir.path(), 0, name, "stalled");
        mfn_v_SkipJournal();
        const size_t stoppedBefore = m_xLog.mfn_i_Count("Stopped uploading report to ftp://127.0.0.1");
        CSilentProgressCallbackData progress;
        CFTPReportSender sender(&m_xSink);
        const auto start = std::chrono::steady_clock::now();
        bool sent = false;
        {
            CStopWhen user(progress, [&] { return !mfn_v_Take("STALLED").empty(); });
            sent = sender.mfn_b_SendReport(eSendEverything, m_xSource, progress);
        }
        EXPECT_TRUE(sent);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_TRUE(m_xSink.m_vTexts.empty());
        EXPECT_EQ(sender.mfn_s_GetFailureReason(), "");
        EXPECT_EQ(m_xLog.mfn_i_Count("Stopped uploading report to ftp://127.0.0.1"), stoppedBefore + 1);
        EXPECT_EQ(m_xLog.mfn_s_Text().find("Succeeded in uploading"), std::string::npos);
    }
}

TEST_F(FTPReportSenderTest, StoppedOrSwitchedOffUploadsNothingAndSucceeds) {
    m_xProgress.mfn_v_RequestStop();
    EXPECT_TRUE(mfn_b_Upload("reports"));
    EXPECT_NE(m_xLog.mfn_s_Text().find("Stopped uploading report to ftp://127.0.0.1reports"), std::string::npos);
    EXPECT_EQ(m_xLog.mfn_s_Text().find("Succeeded in uploading"), std::string::npos);
    EXPECT_TRUE(mfn_v_Take("STORED").empty());

    m_xSource.m_xProfile.m_xDestination.m_bIsFTP = false;
    m_xSource.m_xProfile.m_xDestination.m_xFTPOption.m_xServer.m_iPort = 1;
    EXPECT_TRUE(mfn_b_Upload("reports"));
    EXPECT_TRUE(mfn_v_Take("STORED").empty());
    EXPECT_TRUE(m_xSink.m_vTexts.empty());
}

}  // namespace
