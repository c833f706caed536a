// Copyright (c) Kurmo Rivex developers.
#include "report/EmailReportSender.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "SenderTestSupport.h"
#include "TestSupport.h"
#include "foundation/FileUtil.h"
#include "foundation/Progress.h"
#include "report/MailMessage.h"

namespace {

// An SMTP server (aiosmtpd) on loopback, without TLS. Account "mailer",
// password "secret"; recipients whose address starts with "refused" are
// refused with "550 5.1.1 No such user". For message N it writes into its folder "mailN.txt" (envelope,
// the AUTH it saw, headers, decoded subject, text part type, attachment
// name and zip members), "mailN.body" (the decoded text part) and
// "mailN.member.NAME" (each zip member).
constexpr const char kSMTPServer[] = R"PY(
import asyncio, email, email.header, io, logging, os, sys, warnings, zipfile
from aiosmtpd.smtp import SMTP, AuthResult
warnings.simplefilter('ignore')
logging.disable(logging.CRITICAL)
out = sys.argv[1]
auths = {}
count = [0]
def authenticator(server, session, envelope, mechanism, data):
    ok = data.login == b'mailer' and data.password == b'secret'
    auths[id(session)] = '%s %s %s' % (mechanism, data.login.decode(), 'ok' if ok else 'denied')
    return AuthResult(success=ok, handled=False)
class Handler:
    async def handle_RCPT(self, server, session, envelope, address, options):
        if address.startswith('refused'):
            return '550 5.1.1 No such user'
        envelope.rcpt_tos.append(address)
        return '250 OK'
    async def handle_DATA(self, server, session, envelope):
        count[0] += 1
        base = os.path.join(out, 'mail%d' % count[0])
        msg = email.message_from_bytes(envelope.original_content)
        lines = ['mailfrom=' + envelope.mail_from]
        lines += ['rcpt=' + r for r in envelope.rcpt_tos]
        lines.append('auth=' + auths.get(id(session), 'none'))
        lines += ['header=%s: %s' % (k, ' '.join(v.split())) for k, v in msg.items()]
        lines.append('subject=' + str(email.header.make_header(email.header.decode_header(msg['Subject']))))
        for part in msg.walk():
            if part.is_multipart():
                continue
            data = part.get_payload(decode=True)
            if part.get_filename():
                lines.append('attachment=' + part.get_filename())
                with zipfile.ZipFile(io.BytesIO(data)) as z:
                    for m in z.namelist():
                        lines.append('member=' + m)
                        with open(base + '.member.' + m, 'wb') as f:
                            f.write(z.read(m))
            else:
                lines.append('text=%s; charset=%s' % (part.get_content_type(), part.get_content_charset()))
                with open(base + '.body', 'wb') as f:
                    f.write(data)
        with open(base + '.txt', 'w', encoding='utf-8') as f:
            f.write('\n'.join(lines) + '\n')
        return '250 OK'
async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(Handler(), authenticator=authenticator, auth_require_tls=False), '127.0.0.1', 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()
asyncio.run(main())
)PY";

// Returns what follows "key=" on each line that starts with it, in file order and with duplicates
// kept. Only the first "=" ends the key, so a value may contain more of them.
std::vector<std::string> fn_v_Values(const std::vector<std::string>& lines, const std::string& key) {
    std::vector<std::string> values;
    for (const std::string& line : lines) {
        if (line.rfind(key + "=", 0) == 0) values.push_back(line.substr(key.size() + 1));
    }
    return values;
}

// Entries of the process temporary folder left behind by mail sends.
std::vector<std::string> fn_v_MailLeftovers() {
    kvector<std::string> found;
    fn_b_FindFiles(fn_s_GetTempDir() + "*", found);
    std::vector<std::string> left;
    for (const std::string& path : found) {
        // The word "report" also catches a zip that carries the attachment's name, "report"
        // followed by 14 digits.
        if (path.find("mail.") != std::string::npos || path.find("report") != std::string::npos) left.push_back(path);
    }
    return left;
}

// Sends reports from a fake source through CEmailReportSender to a live SMTP server on loopback
// and checks what arrived. SetUp starts the server and fills in a working profile, recipients and
// report files; a test then changes the settings it is about, builds the sender and calls
// mfn_b_Send. The received mail is read back from files the server writes into m_xMailDir, while
// errors are read from m_xSink and the event log. fn_v_MailLeftovers shows whether a send left
// temporary files behind.
class EmailReportSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_xServer.mfn_b_Start(kSMTPServer, {m_xMailDir.path()}, error)) << error;
        // The server binds to port 0 and prints the port the system chose, so the address can be
        // built only after a successful start.
        m_xMailServer.m_sServer = "127.0.0.1:" + std::to_string(m_xServer.mfn_i_Port());
        m_xMailServer.m_sMailFrom = "Report Robot <robot@example.com>";
        const std::string root = m_xReportDir.path();
        m_xSource.m_xProfile.m_sName = "Shop";
        m_xSource.m_xProfile.m_xDestination.m_bIsEmail = true;
        CEmailReportOption& option = m_xSource.m_xProfile.m_xDestination.m_xEmailOption;
        // Mixes both separators, a display name and a blank entry. Three recipients must come out
        // of it.
        option.m_sTo = "a@example.com; Bob <bob@example.org>,  , c@example.net";
        option.m_sSubject = "Report of %profilename%";
        // The literal is split before "e" because "e" is a hex digit: without the split the
        // compiler would read it as part of the \x9F escape.
        option.m_sMessage = "Gr\xC3\xBC\xC3\x9F" "e\n\xE6\x8A\xA5\xE5\x91\x8A %profilename%";
        option.m_bAttachReport = true;
        m_xSource.mfn_v_AddFile(root, 0, "index.html", "<html>main</html>");
        m_xSource.mfn_v_AddFile(root, 0, "menu.js", "var menu;");
        // Files added with true as the last argument stay out of the mailed zip, although they
        // belong to the main report's day index 0.
        m_xSource.mfn_v_AddFile(root, 0, "chart1.xml", "<chart/>", true);
        m_xSource.mfn_v_AddFile(root, 0, "flashchart/player.swf", "SWF", true);
        // A non-zero day index makes this part of a daily report, so the main report's zip must
        // not contain it.
        m_xSource.mfn_v_AddFile(root, 20240105, "daily/20240105/index.html", "<html>day</html>");
    }

    // Sends the main report, that is, the files with day index 0. The result is true for more than
    // a delivered mail: a stopped send and a profile with mail turned off also give true.
    bool mfn_b_Send(CEmailReportSender& sender) {
        return sender.mfn_b_SendReport(eSendMainReport, m_xSource, m_xProgress);
    }
    // Mails are numbered from 1 in the order the server takes them. The server writes this file
    // before it answers 250, so the file is complete once a send has succeeded.
    std::vector<std::string> mfn_v_Mail(int n) const {
        return fn_v_ReadLines(m_xMailDir.file("mail" + std::to_string(n) + ".txt"));
    }

    CEventLogCapture m_xLog;
    CTempDir m_xMailDir;
    CTempDir m_xReportDir;
    // Declared after m_xMailDir, and so destroyed before it: the server goes before the folder it
    // writes into.
    CLoopbackServer m_xServer;
    CEmailServerOptionData m_xMailServer;
    CFakeReportSource m_xSource;
    CSilentProgressCallbackData m_xProgress;
    // Collects the error texts the sender reports. The sender gets a pointer to it, so it has to
    // outlive the sender.
    CCollectingSink m_xSink;
};

TEST_F(EmailReportSenderTest, AccountLogsInWithAuthLoginAndMailsZippedMainReport) {
    m_xMailServer.m_sAccount = "mailer";
    m_xMailServer.m_sPassword = "secret";
    m_xMailServer.m_bAllowPlainAuth = true;  // the test server has no TLS
    CEmailReportSender sender(m_xMailServer, &m_xSink);
    ASSERT_TRUE(mfn_b_Send(sender));

    const std::vector<std::string> mail = mfn_v_Mail(1);
    // The server notes the mechanism, the account and its verdict, so this covers the choice of
    // LOGIN as well as the accepted password.
    EXPECT_EQ(fn_v_Values(mail, "auth"), std::vector<std::string>{"LOGIN mailer ok"});
    // The envelope takes the bare address; the display name "Report Robot" is left out.
    EXPECT_EQ(fn_v_Values(mail, "mailfrom"), std::vector<std::string>{"robot@example.com"});
    EXPECT_EQ(fn_v_Values(mail, "rcpt"),
              (std::vector<std::string>{"a@example.com", "bob@example.org", "c@example.net"}));
    EXPECT_EQ(fn_v_Values(mail, "subject"), std::vector<std::string>{"Report of Shop"});
    EXPECT_EQ(fn_v_Values(mail, "text"), std::vector<std::string>{"text/plain; charset=utf-8"});
    const std::vector<std::string> headers = fn_v_Values(mail, "header");
    // There must be exactly one Message-ID, and its domain is that of the sender address. The
    // server joins folded header lines with single blanks, which lets the pattern match the header
    // as a whole.
    EXPECT_EQ(std::count_if(headers.begin(), headers.end(),
                            [](const std::string& h) {
                                return std::regex_match(h, std::regex("Message-ID: <[0-9a-f]{24}\\.[0-9]+@example\\.com>"));
                            }),
              1)
        << ::testing::PrintToString(headers);
    // The "\n" of the setting travels as CRLF, %profilename% has become "Shop", and the UTF-8
    // bytes are unchanged.
    EXPECT_EQ(fn_s_ReadWholeFile(m_xMailDir.file("mail1.body")),
              "Gr\xC3\xBC\xC3\x9F" "e\r\n\xE6\x8A\xA5\xE5\x91\x8A Shop");

    // Only the main report's own files, under the specified name.
    const std::vector<std::string> attachments = fn_v_Values(mail, "attachment");
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_TRUE(std::regex_match(attachments[0], std::regex("report[0-9]{14}\\.zip"))) << attachments[0];
    // chart1.xml, player.swf and the daily page were in the source too, but must not be in the
    // zip.
    EXPECT_EQ(fn_v_Values(mail, "member"), (std::vector<std::string>{"index.html", "menu.js"}));
    EXPECT_EQ(fn_s_ReadWholeFile(m_xMailDir.file("mail1.member.index.html")), "<html>main</html>");
    EXPECT_EQ(fn_s_ReadWholeFile(m_xMailDir.file("mail1.member.menu.js")), "var menu;");
    EXPECT_TRUE(fn_v_MailLeftovers().empty());

    const std::string log = m_xLog.mfn_s_Text();
    EXPECT_NE(log.find("Start sending report to a@example.com; Bob <bob@example.org>,  , c@example.net"),
              std::string::npos);
    // The success entry has to begin its line with a tab, which sets it below the start entry.
    EXPECT_TRUE(std::regex_search(log, std::regex("\n\t[^\n]*Succeeded in email report to a@example.com")));
    EXPECT_EQ(log.find("secret"), std::string::npos);
    EXPECT_TRUE(m_xSink.m_vTexts.empty());
}

TEST_F(EmailReportSenderTest, NoAccountSendsNoAuthAndNoAttachmentWhenNotAsked) {
    m_xSource.m_xProfile.m_xDestination.m_xEmailOption.m_bAttachReport = false;
    CEmailReportSender sender(m_xMailServer, &m_xSink);
    ASSERT_TRUE(mfn_b_Send(sender));

    const std::vector<std::string> mail = mfn_v_Mail(1);
    // "none" is what the server writes for a session in which no login took place.
    EXPECT_EQ(fn_v_Values(mail, "auth"), std::vector<std::string>{"none"});
    EXPECT_TRUE(fn_v_Values(mail, "attachment").empty());
    EXPECT_EQ(fn_v_Values(mail, "text").size(), 1u);
}

TEST_F(EmailReportSenderTest, LineBreaksInHeaderSettingsInjectNoHeader) {
    CEmailReportOption& option = m_xSource.m_xProfile.m_xDestination.m_xEmailOption;
    // The breaks are removed, not replaced by blanks, so "Hello" and "Bcc:" join up into
    // "HelloBcc:" and the whole text remains one subject.
    option.m_sSubject = "Hello\r\nBcc: victim@example.net\r\nX-Injected: yes";
    option.m_sTo = "a@example.com";
    m_xMailServer.m_sMailFrom = "Robot\r\nX-Injected: from <robot@example.com>";
    m_xMailServer.m_sReplyTo = "desk@example.com\nX-Injected: reply";
    CEmailReportSender sender(m_xMailServer, &m_xSink);
    ASSERT_TRUE(mfn_b_Send(sender));

    const std::vector<std::string> mail = mfn_v_Mail(1);
    // The address after "Bcc:" must not become an envelope recipient either.
    EXPECT_EQ(fn_v_Values(mail, "rcpt"), std::vector<std::string>{"a@example.com"});
    EXPECT_EQ(fn_v_Values(mail, "subject"), std::vector<std::string>{"HelloBcc: victim@example.netX-Injected: yes"});
    for (const std::string& header : fn_v_Values(mail, "header")) {
        // rfind from position 0 matches only at the start of a header. The same words may still
        // occur inside the subject's value.
        EXPECT_EQ(header.rfind("Bcc", 0), std::string::npos) << header;
        EXPECT_EQ(header.rfind("X-Injected", 0), std::string::npos) << header;
    }
}

TEST_F(EmailReportSenderTest, RefusedLoginReportsTheKitErrorAndRemovesTheZip) {
    m_xMailServer.m_sAccount = "mailer";
    m_xMailServer.m_sPassword = "wrong-secret";
    m_xMailServer.m_bAllowPlainAuth = true;
    CEmailReportSender sender(m_xMailServer, &m_xSink);
    EXPECT_FALSE(mfn_b_Send(sender));

    ASSERT_EQ(m_xSink.m_vTexts.size(), 1u);
    // The text quotes the recipient list exactly as it was entered, blank entry included. The
    // error code is in hexadecimal: 43 is 67, libcurl's code for a denied login. Only the start is
    // compared, since the description that follows is not fixed here.
    EXPECT_EQ(m_xSink.m_vTexts[0].rfind("An error occured in sending email Report of Shop to a@example.com; "
                                        "Bob <bob@example.org>,  , c@example.net, Error:43\nDescription:",
                                        0),
              0u)
        << m_xSink.m_vTexts[0];
    // The login failed before any message data, so the server has stored no mail.
    EXPECT_FALSE(fn_b_IsFileExist(m_xMailDir.file("mail1.txt").c_str()));
    EXPECT_TRUE(fn_v_MailLeftovers().empty());
    const std::string log = m_xLog.mfn_s_Text();
    // The password must stay out of the log on a failed login too, where the error details are
    // written.
    EXPECT_EQ(log.find("wrong-secret"), std::string::npos);
    EXPECT_EQ(log.find("Succeeded in email report"), std::string::npos);
}

// By default a login never goes over a connection without TLS: the send
// fails before AUTH, saying why.
TEST_F(EmailReportSenderTest, NoLoginWithoutTLSUnlessAllowed) {
    m_xMailServer.m_sAccount = "mailer";
    m_xMailServer.m_sPassword = "secret";
    CEmailReportSender sender(m_xMailServer, &m_xSink);
    EXPECT_FALSE(mfn_b_Send(sender));
    EXPECT_FALSE(fn_b_IsFileExist(m_xMailDir.file("mail1.txt").c_str()));
    ASSERT_EQ(m_xSink.m_vTexts.size(), 1u);
    EXPECT_NE(m_xSink.m_vTexts[0].find("the server offers no TLS"), std::string::npos) << m_xSink.m_vTexts[0];
    // The failure reason kept by the sender is the same text that went to the sink, so a caller
    // can use either.
    EXPECT_EQ(sender.mfn_s_GetFailureReason(), m_xSink.m_vTexts[0]);
    EXPECT_EQ(m_xLog.mfn_s_Text().find("secret"), std::string::npos);
}

// One refused recipient among three: the others get the mail, the send
// still fails and names the refused one with the server's words. A quoted
// name with a comma stays one recipient.
TEST_F(EmailReportSenderTest, RefusedRecipientIsListedAndTheOthersGetTheMail) {
    // The comma inside the quotes must not cut the list; the semicolon and the last comma do.
    m_xSource.m_xProfile.m_xDestination.m_xEmailOption.m_sTo =
        "\"Admin, Ann\" <ann@example.com>; refused@example.org, c@example.net";
    CEmailReportSender sender(m_xMailServer, &m_xSink);
    EXPECT_FALSE(mfn_b_Send(sender));

    const std::vector<std::string> mail = mfn_v_Mail(1);
    // The envelope holds the two accepted addresses only, and the mail is still delivered to them.
    EXPECT_EQ(fn_v_Values(mail, "rcpt"), (std::vector<std::string>{"ann@example.com", "c@example.net"}));
    const std::vector<std::string> headers = fn_v_Values(mail, "header");
    // The To header, in contrast, names all three, the refused one included. Its separators are
    // commas, whichever were entered.
    EXPECT_NE(std::find(headers.begin(), headers.end(),
                        "To: \"Admin, Ann\" <ann@example.com>, refused@example.org, c@example.net"),
              headers.end())
        << ::testing::PrintToString(headers);
    EXPECT_EQ(m_xSink.m_vTexts, std::vector<std::string>{"The mail server refused some recipients of the report: "
                                                         "refused@example.org: 550 5.1.1 No such user"});
    EXPECT_EQ(sender.mfn_s_GetFailureReason(), m_xSink.m_vTexts[0]);
    // Partial delivery is not logged as a success.
    EXPECT_EQ(m_xLog.mfn_s_Text().find("Succeeded in email report"), std::string::npos);
    EXPECT_TRUE(fn_v_MailLeftovers().empty());
}

TEST_F(EmailReportSenderTest, EmptySenderIsRefusedBeforeConnecting) {
    // A sender made of blanks counts as no sender at all.
    m_xMailServer.m_sMailFrom = "  ";
    // With the server gone, an attempt to connect would end in a connection error instead of the
    // text expected below.
    m_xServer.mfn_v_Stop();  // nothing may be contacted
    CEmailReportSender sender(m_xMailServer, &m_xSink);
    EXPECT_FALSE(mfn_b_Send(sender));
    EXPECT_EQ(m_xSink.m_vTexts,
              std::vector<std::string>{"The report was not mailed to a@example.com; Bob <bob@example.org>,  , "
                                       "c@example.net: the e-mail options name no sender (Mail From)"});
    EXPECT_TRUE(fn_v_MailLeftovers().empty());
}

// A server that says nothing (argv[1] "mute": no greeting), or that takes
// the message and then falls silent ("after-data"). With argv[2], it writes
// "SILENT" into that file when it falls silent.
constexpr const char kSilentAfterData[] = R"PY(
import socket, sys, threading
listener = socket.socket()
listener.bind(('127.0.0.1', 0))
listener.listen(8)
print(listener.getsockname()[1], flush=True)
held = []
def note(text):
    if len(sys.argv) > 2:
        with open(sys.argv[2], 'a') as f:
            f.write(text + '\n')
def serve(peer):
    held.append(peer)
    if sys.argv[1] == 'mute':
        note('SILENT')
        return
    f = peer.makefile('rb')
    peer.sendall(b'220 mail.example.com ready\r\n')
    in_data = False
    for line in f:
        if in_data:
            if line == b'.\r\n':
                note('SILENT')
                return  # silent from here on
            continue
        verb = line[:4].upper()
        if verb == b'DATA':
            in_data = True
            peer.sendall(b'354 go ahead\r\n')
        elif verb == b'EHLO':
            peer.sendall(b'250 mail.example.com\r\n')
        else:
            peer.sendall(b'250 OK\r\n')
while True:
    peer, _ = listener.accept()
    threading.Thread(target=serve, args=(peer,), daemon=True).start()
)PY";

// A server that says nothing (no greeting), or that takes the message and
// then falls silent: the send fails within one time-out, and closing the
// connection adds no second wait.
TEST_F(EmailReportSenderTest, SilentServerFailsWithinTheTimeOut) {
    for (const char* mode : {"mute", "after-data"}) {
        CLoopbackServer silent;
        std::string error;
        // Without a second argument the script keeps no journal; this test needs none, because the
        // time-out itself ends the send.
        ASSERT_TRUE(silent.mfn_b_Start(kSilentAfterData, {mode}, error)) << error;
        m_xMailServer.m_sServer = "127.0.0.1:" + std::to_string(silent.mfn_i_Port());
        // The sink is shared by both passes, so the text of the first must go before the second is
        // counted.
        m_xSink.m_vTexts.clear();
        // Limits of 2 seconds end the send well inside the 15 seconds allowed below; the default
        // of 30 would not.
        CEmailReportSender sender(m_xMailServer, &m_xSink, CNetTimeouts{2, 2, 2});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(mfn_b_Send(sender)) << mode;
        // One time-out, not two (nor libcurl's two-minute default).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << mode;
        ASSERT_EQ(m_xSink.m_vTexts.size(), 1u) << mode;
        // The code is hexadecimal again: 1c is 28, libcurl's code for an operation that timed out.
        EXPECT_NE(m_xSink.m_vTexts[0].find("Error:1c\nDescription:"), std::string::npos) << m_xSink.m_vTexts[0];
        EXPECT_TRUE(fn_v_MailLeftovers().empty());
    }
}

// A stop requested while the server is silent ends the send at once,
// though the time-outs are the default 30 s: stopped, not failed.
TEST_F(EmailReportSenderTest, StopEndsASendToASilentServer) {
    for (const char* mode : {"mute", "after-data"}) {
        SCOPED_TRACE(mode);
        // One journal per mode. With a shared file, the "SILENT" of the first pass would trigger
        // the stop of the second before its server had gone quiet.
        const std::string journal = m_xMailDir.file(std::string(mode) + ".txt");
        CLoopbackServer silent;
        std::string error;
        ASSERT_TRUE(silent.mfn_b_Start(kSilentAfterData, {mode, journal}, error)) << error;
        m_xMailServer.m_sServer = "127.0.0.1:" + std::to_string(silent.mfn_i_Port());
        CEmailReportSender sender(m_xMailServer, &m_xSink);
        CSilentProgressCallbackData progress;
        const auto start = std::chrono::steady_clock::now();
        bool sent = false;
        {
            // mfn_b_SendReport blocks this thread, so the stop has to come from elsewhere:
            // CStopWhen requests it through progress as soon as the journal has a line. The inner
            // scope ends the watch before the checks start and before progress is destroyed.
            CStopWhen user(progress, [&] { return !fn_v_ReadLines(journal).empty(); });
            sent = sender.mfn_b_SendReport(eSendMainReport, m_xSource, progress);
        }
        // A stop counts as true, with nothing in the sink and no failure reason. Callers must not
        // take true as proof that the mail was delivered.
        EXPECT_TRUE(sent);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_TRUE(m_xSink.m_vTexts.empty());
        EXPECT_EQ(sender.mfn_s_GetFailureReason(), "");
        EXPECT_TRUE(fn_v_MailLeftovers().empty());
    }
    // One entry for each of the two modes.
    EXPECT_EQ(m_xLog.mfn_i_Count("Stopped sending report to a@example.com"), 2u);
    EXPECT_EQ(m_xLog.mfn_s_Text().find("Succeeded in email report"), std::string::npos);
}

TEST_F(EmailReportSenderTest, NothingIsSentWhenMailIsOffOrTheReportIsMissing) {
    CEmailReportSender sender(m_xMailServer, &m_xSink);
    // With mail turned off there is nothing to do, which is a success.
    m_xSource.m_xProfile.m_xDestination.m_bIsEmail = false;
    EXPECT_TRUE(mfn_b_Send(sender));

    m_xSource.m_xProfile.m_xDestination.m_bIsEmail = true;
    // Takes out the files of the main report and keeps the daily page. The source is therefore not
    // empty, yet the requested report is missing and the send must fail.
    m_xSource.m_vFiles.erase(std::remove_if(m_xSource.m_vFiles.begin(), m_xSource.m_vFiles.end(),
                                            [](const CReportFileEntry& e) { return e.m_idDay == 0; }),
                             m_xSource.m_vFiles.end());
    EXPECT_FALSE(mfn_b_Send(sender));
    // The 0 in the log text is the day index that was looked for.
    EXPECT_NE(m_xLog.mfn_s_Text().find("report is not exist: 0"), std::string::npos);
    EXPECT_FALSE(fn_b_IsFileExist(m_xMailDir.file("mail1.txt").c_str()));
}

// The local mail system: a stand-in for sendmail that keeps its arguments
// and its input.
TEST_F(EmailReportSenderTest, LocalMailSystemGetsTheSameMessageOrFailsTheLogon) {
    const std::string fake = m_xMailDir.file("sendmail");
    // "$0" is the script's own path, so the arguments and the input land beside it as
    // "sendmail.args" and "sendmail.input".
    fn_v_WriteWholeFile(fake, "#!/bin/sh\necho \"$@\" > \"$0.args\"\ncat > \"$0.input\"\n");
    // The sender runs this file as a program, so its owner needs the execute right.
    ASSERT_EQ(::chmod(fake.c_str(), 0700), 0);
    // This type hands the message to a local program, so the loopback server plays no part here.
    m_xMailServer.m_iType = CEmailServerOptionData::eMAPI;
    m_xMailServer.m_sMAPIPassword = "mapi-secret";
    CEmailReportSender sender(m_xMailServer, &m_xSink);
    sender.mfn_v_SetSendmailPath(fake);
    ASSERT_TRUE(mfn_b_Send(sender));

    // -t makes the program read the recipients from the message headers, so the To header has to
    // name all of them. -oi keeps a line with a single dot from ending the message early.
    EXPECT_EQ(fn_s_ReadWholeFile(fake + ".args"), "-t -oi\n");
    const std::string input = fn_s_ReadWholeFile(fake + ".input");
    // A local program gets plain "\n" line ends, unlike the CRLF used over SMTP.
    EXPECT_EQ(input.find('\r'), std::string::npos);
    // The header is folded to one address per line. The blank that starts each further line marks
    // it as a continuation; without it the line would be read as a new header.
    EXPECT_NE(input.find("\nTo: a@example.com,\n \"Bob\" <bob@example.org>,\n c@example.net\n"), std::string::npos)
        << input;
    EXPECT_NE(input.find("Subject: Report of Shop\n"), std::string::npos);
    EXPECT_NE(input.find("Content-Type: text/plain; charset=UTF-8\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(input, std::regex("filename=\"report[0-9]{14}\\.zip\"")));
    // The configured sender is not written into this message.
    EXPECT_EQ(input.find("From:"), std::string::npos);
    EXPECT_TRUE(fn_v_MailLeftovers().empty());

    // The same sender can be pointed at another program between sends. A missing program is
    // reported as a failed logon, and that text is the only one in the sink, so the first send
    // reported nothing.
    sender.mfn_v_SetSendmailPath(m_xMailDir.file("no-sendmail"));
    EXPECT_FALSE(mfn_b_Send(sender));
    EXPECT_EQ(m_xSink.m_vTexts, std::vector<std::string>{"Couldn't login to MAPI!, Error:3"});
    EXPECT_TRUE(fn_v_MailLeftovers().empty());
    EXPECT_EQ(m_xLog.mfn_s_Text().find("mapi-secret"), std::string::npos);
}

// The expected values show how an index tells its kind: eight digits are a day, four a year. Six
// digits are a month if they end in 01 or 02, and a week if they end in 21 or 23. Monthly must
// therefore give 202402 although 202423 is the larger number.
TEST(EmailReportSenderDayIdxTest, PicksTheNewestPeriodOfTheModesKind) {
    kvector<CReportFileEntry> files;
    for (int32_t day : {0, 20240105, 20240107, 202401, 202402, 202421, 202423, 2023, 2024}) {
        files.push_back(CReportFileEntry{day, "", "", false});
    }
    struct SCase {
        EReportSendMode mode;
        int32_t expected;
    };
    const SCase cases[] = {{eSendMainReport, 0},     {eSendLatestDaily, 20240107}, {eSendLatestWeekly, 202423},
                           {eSendLatestMonthly, 202402}, {eSendLatestYearly, 2024}, {eSendEverything, 0}};
    for (const SCase& c : cases) {
        EXPECT_EQ(CEmailReportSender::mfn_id_GetSendDayIdx(c.mode, files), c.expected) << c.mode;
    }
    // With no daily report in the list the result falls back to 0, the index of the main report.
    EXPECT_EQ(CEmailReportSender::mfn_id_GetSendDayIdx(eSendLatestDaily, {CReportFileEntry{0, "", "", false}}), 0);
}

TEST(MailAddressListTest, CutsAtCommasAndSemicolonsAndSplitsNames) {
    struct SCase {
        const char* text;
        std::vector<CMailAddress> expected;
    };
    // Each expected pair is name, then address; without a display name the address serves as both.
    // Blank entries and an empty "<>" are dropped, a missing ">" is tolerated, and line breaks
    // inside an address are removed. Within quotes, commas and "<x>" are plain text, and \"
    // becomes a quote character.
    const SCase cases[] = {
        {"a@example.com", {{"a@example.com", "a@example.com"}}},
        {" a@example.com ;; Bob Smith < bob@example.org > ,", {{"a@example.com", "a@example.com"},
                                                              {"Bob Smith", "bob@example.org"}}},
        {"<c@example.net>", {{"c@example.net", "c@example.net"}}},
        {"Dora <d@example.com", {{"Dora", "d@example.com"}}},
        {"Nobody <>, ,;", {}},
        {"e@exam\r\nple.com", {{"e@example.com", "e@example.com"}}},
        {"\"Admin, Ann\" <ann@example.com>; \"Bob \\\"B\\\" <x>\" <b@example.org>",
         {{"Admin, Ann", "ann@example.com"}, {"Bob \"B\" <x>", "b@example.org"}}},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(fn_x_ParseMailAddressList(c.text), c.expected) << c.text;
    }
}

}  // namespace
