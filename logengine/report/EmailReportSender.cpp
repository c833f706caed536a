// Copyright (c) Kurmo Rivex developers.
#include "report/EmailReportSender.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>

#include "analysis/NetModule.h"
#include "config/ProfileData.h"
#include "foundation/CaughtException.h"
#include "foundation/ChildProcess.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"
#include "foundation/Progress.h"
#include "foundation/StringUtil.h"
#include "foundation/ZipPack.h"
#include "report/MailMessage.h"

namespace {

// clang-format off
constexpr const char kLogOnMAPIText[]   = "Log on to MAPI profile %s";   // string 5052
constexpr const char kEmailReportText[] = "Email report to %s";          // string 5053
constexpr const char kLogOnSMTPText[]   = "Log on to smtp server %s";    // string 5054
// Shown instead of a server error, since mfn_b_SendBySMTP gives up before it connects when the
// sender is missing.
constexpr const char kNoSenderText[]    = "The report was not mailed to %s: the e-mail options name no sender (Mail From)";
constexpr const char kRefusedText[]     = "The mail server refused some recipients of the report: %s";
// Starts with a semicolon because it is appended to the error description already built.
constexpr const char kNoTLSText[]       = "; the server offers no TLS, and the login is not sent in plain text "
                                          "unless the e-mail options allow it";
// Error numbers of the local mail system, numbered as the mail-system
// interface of the desktop platform numbers them.
constexpr int kMailFailure      = 2;
constexpr int kMailLogonFailure = 3;
// clang-format on

// The zip of the report in a private folder of its own; both are deleted
// when this object goes, on every way out of a send.
class CMailZip {
public:
    CMailZip() = default;
    // Two copies would own the same folder, and the first to go would delete the zip under the
    // other.
    CMailZip(const CMailZip&) = delete;
    CMailZip& operator=(const CMailZip&) = delete;
    ~CMailZip() { mfn_v_Remove(); }

    bool mfn_b_Pack(const std::string& name, const kvector<std::string>& files) {
        std::string folder = fn_s_GetTempDir();
        if (folder.empty()) return false;
        folder += "mail.XXXXXX";
        // mkdtemp creates the folder with access for its owner alone and replaces the six X in
        // place, so folder holds the real name afterwards.
        if (!::mkdtemp(folder.data())) {
            KLOG_ERROR(fn_s_Format("cannot make a temporary folder: %s", std::strerror(errno)));
            return false;
        }
        // Set just once the folder exists, so that mfn_v_Remove has nothing to delete after a
        // failed mkdtemp. From here on the destructor also clears up a zip that was left half
        // written.
        m_sFolder = folder;
        m_sPath = folder + "/" + name;
        return fn_b_PackFilesIntoZipFile(m_sPath, files);
    }
    void mfn_v_Remove() {
        // The file goes first, because rmdir removes empty folders only. Both paths are cleared
        // afterwards, so the destructor's call after an explicit one does nothing.
        if (!m_sPath.empty()) ::unlink(m_sPath.c_str());
        if (!m_sFolder.empty()) ::rmdir(m_sFolder.c_str());
        m_sPath.clear();
        m_sFolder.clear();
    }
    const std::string& mfn_s_GetPath() const { return m_sPath; }

private:
    std::string m_sFolder;
    std::string m_sPath;
};


// Joins server replies for a one-line message: "a" and "b" become "a; b", and an empty list gives
// an empty string.
std::string fn_s_JoinLines(const kvector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
    return text;
}

// Runs program with argv, its standard input fed with input. True when it
// exited with status 0.
bool fn_b_PipeToProgram(const std::string& program, const kvector<std::string>& args, const std::string& input) {
    // By convention the first argument of a program is its own name, so program goes in front of
    // args.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    CChildOptions options;
    options.m_bFeedInput = true;
    options.m_sInput = input;
    CChildProcess child;
    if (!child.mfn_b_Start(argv, options)) return false;
    // Both checks are needed: a program can exit with status 0 without having read the whole
    // message, and that counts as failed.
    return child.mfn_i_Wait() == 0 && child.mfn_b_InputDelivered();
}

}  // namespace

// What one send passes on to either transport. It is built once per send; mfn_b_SendBySMTP hands
// out a pointer to sMime, so the mail must outlive the transfer.
struct CEmailReportSender::SMail {
    std::string sTo;              // "emailtto" without line breaks
    std::string sSubject;         // "subject" as sent (expanded), without line breaks
    std::string sMime;            // the whole message, CR LF line ends
};

// Keeps the first reason of a send, which is closest to the cause; later ones are logged but do
// not replace it until mfn_v_ClearFailure runs.
void CReportSender::mfn_v_NoteFailure(const std::string& text) {
    KLOG_ERROR(text);
    if (m_sFailureReason.empty()) m_sFailureReason = text;
}

// For failures the user should see: notes the text as above, then shows it through the sink, or
// writes it to the event log when there is none.
void CReportSender::mfn_v_ReportFailure(const std::string& text) {
    mfn_v_NoteFailure(text);
    if (m_pMessageSink) m_pMessageSink->mfn_v_ShowSendError(text);
    else fn_v_LogEventMsg(">>>>message box: %s", text.c_str());
}

CEmailReportSender::CEmailReportSender(const CEmailServerOptionData& server, CReportSendMessageSink* sink,
                                       const CNetTimeouts& timeouts)
    : CReportSender(sink), m_xServer(server), m_xTimeouts(timeouts) {}

// Finds the newest report of the kind that mode asks for. With day entries 20240105 and 20240107
// the day mode gives 20240107. Modes without a kind of their own give 0, and entries with m_idDay
// 0 are then the ones sent.
int32_t CEmailReportSender::mfn_id_GetSendDayIdx(EReportSendMode mode, const kvector<CReportFileEntry>& files) {
    // fn_i_GetDayIdxType kinds: 0 day, 1 month, 2 week, 3 year.
    static const int kKindOfMode[] = {-1, 0, 2, 1, 3, -1};
    // The range is checked before mode is used as an index into the table, so the order of these
    // conditions matters.
    if (mode < eSendMainReport || mode > eSendEverything || kKindOfMode[mode] < 0) return 0;
    int32_t latest = 0;
    for (const CReportFileEntry& file : files) {
        if (fn_i_GetDayIdxType(file.m_idDay) == kKindOfMode[mode] && file.m_idDay > latest) latest = file.m_idDay;
    }
    return latest;
}

// Picks the files of one report and passes them to the overload below, lending it the source for
// the mail macros. Exceptions from the source end here as a noted failure and do not reach the
// caller.
bool CEmailReportSender::mfn_b_SendReport(EReportSendMode mode, const CReportSendSource& generator,
                                          CProgressCallbackData& progress) {
    try {
        const CProfileData& profile = generator.mfn_x_GetSendProfile();
        // A profile that does not deliver by e-mail has nothing to send, which counts as success.
        if (!profile.m_xDestination.m_bIsEmail) return true;
        const kvector<CReportFileEntry> entries = generator.mfn_x_GetSendFiles();
        const int32_t dayIdx = mfn_id_GetSendDayIdx(mode, entries);
        kvector<std::string> files;
        for (const CReportFileEntry& entry : entries) {
            if (entry.m_idDay == dayIdx && !entry.m_bFlashChart) files.push_back(entry.m_sLocalPath);
        }
        if (files.empty()) {
            fn_v_LogEventMsg("report is not exist: %d", dayIdx);
            // The overload below clears the old reason itself, but this path does not get there;
            // without the call an earlier reason would stay in place of the new one.
            mfn_v_ClearFailure();
            mfn_v_NoteFailure(fn_s_Format("report is not exist: %d", dayIdx));
            return false;
        }
        // m_pMacroSource is borrowed for one send. The destructor sets it back to null on return
        // and on an exception alike, so that no pointer to a source that may be gone stays behind.
        struct SResetSource {
            const CReportSendSource*& pSource;
            ~SResetSource() { pSource = nullptr; }
        } reset{m_pMacroSource};
        m_pMacroSource = &generator;
        return mfn_b_SendReport(files, profile, progress);
    } catch (...) {
        mfn_v_NoteFailure(fn_s_CaughtExceptionText("unknown error"));
    }
    return false;
}

// Packs the files, expands the texts, builds the message and gives it to one of the two
// transports. True means sent or stopped by the user; each false path leaves a failure reason.
bool CEmailReportSender::mfn_b_SendReport(const kvector<std::string>& files, const CProfileData& profile,
                                          CProgressCallbackData& progress) {
    const CEmailReportOption& option = profile.m_xDestination.m_xEmailOption;
    mfn_v_ClearFailure();
    SMail mail;
    // The recipients appear in log lines and messages, which a line break would split.
    mail.sTo = fn_s_StripLineBreaks(option.m_sTo);
    const CKTime start = CKTime::GetCurrentTime();
    fn_v_LogEventMsg("Start sending report to %s", mail.sTo.c_str());
    CEventLogIndentScope indent;
    try {
        // Declared inside the try block, so the zip and its folder are deleted on each early
        // return and on an exception too.
        CMailZip zip;
        std::string zipName;
        std::string zipBytes;
        if (option.m_bAttachReport) {
            // The start time makes the name: 5 March 2024, 07:08:09 gives
            // report20240305070809.zip.
            zipName = fn_s_Format("report%04d%02d%02d%02d%02d%02d.zip", start.GetYear(), start.GetMonth(),
                                  start.GetDay(), start.GetHour(), start.GetMinute(), start.GetSecond());
            // The zip is read back into memory because the message carries it as an attachment;
            // the file is not needed after this.
            if (!zip.mfn_b_Pack(zipName, files) || !fn_b_ReadWholeFile(zip.mfn_s_GetPath(), zipBytes)) {
                mfn_v_NoteFailure(fn_s_Format("failed in packing the report into %s", zipName.c_str()));
                return false;
            }
        }
        // A failing macro leaves the text as far as it was expanded.
        std::string subject = option.m_sSubject;
        std::string body = option.m_sMessage;
        // There is a source just while the call comes through the other overload. For a direct
        // call subject and body stay as configured, since both start as copies of the option
        // texts.
        if (m_pMacroSource) {
            m_pMacroSource->mfn_b_CompileMailText(option.m_sSubject, subject);
            m_pMacroSource->mfn_b_CompileMailText(option.m_sMessage, body);
        }
        mail.sSubject = fn_s_StripLineBreaks(subject);
        progress.mfn_v_SetRange(0, 1);
        progress.mfn_v_SetPos(0);

        const bool viaLocalMail = m_xServer.m_iType == CEmailServerOptionData::eMAPI;
        CMailMessage message;
        if (!viaLocalMail) {
            // The local mail system puts in the user's own sender.
            message.m_vFrom = fn_x_ParseMailAddressList(m_xServer.m_sMailFrom);
            message.m_vReplyTo = fn_x_ParseMailAddressList(m_xServer.m_sReplyTo);
        }
        message.m_vTo = fn_x_ParseMailAddressList(mail.sTo);
        message.m_sSubject = subject;
        message.m_sBody = body;
        message.m_sAttachmentName = zipName;
        // Moved, not copied, because a report can be large; zipBytes must not be used after this
        // line.
        message.m_sAttachment = std::move(zipBytes);
        mail.sMime = fn_s_BuildMimeMessage(message);
        // The text can be non-empty and still give no address, so the parsed list is tested, not
        // the option.
        if (message.m_vTo.empty()) {
            mfn_v_ReportFailure(fn_s_Format("The report was not mailed: no recipient address in \"%s\"", mail.sTo.c_str()));
            return false;
        }
        bool stopped = false;
        // Both transports report their own failures, so nothing is added to the reason here.
        if (!(viaLocalMail ? mfn_b_SendByLocalMail(mail, progress) : mfn_b_SendBySMTP(mail, progress, stopped)))
            return false;
        zip.mfn_v_Remove();
        // A stop is the user's wish and not an error: it is logged, no failure is noted, and the
        // caller gets true.
        if (stopped) {
            fn_v_LogEventMsg("Stopped sending report to %s", mail.sTo.c_str());
            return true;
        }
        fn_v_LogEventMsg("Succeeded in email report to %s. time taken: %s ", mail.sTo.c_str(),
                         fn_s_FormatDuration(CKTime::GetCurrentTime() - start).c_str());
        return true;
    } catch (...) {
        mfn_v_NoteFailure(fn_s_CaughtExceptionText("unknown error"));
    }
    return false;
}

// Turns the server options into a CSMTPSend, lets the network module run it and translates the
// outcome into a result and a message. stopped is set for a user's stop, which also returns true.
bool CEmailReportSender::mfn_b_SendBySMTP(const SMail& mail, CProgressCallbackData& progress, bool& stopped) {
    stopped = false;
    const std::string server = fn_s_StripLineBreaks(m_xServer.m_sServer);
    std::string host = server;
    long port = 25;
    // The server option may carry a port: "relay:587" gives host "relay" and port 587, while
    // "relay" alone keeps port 25.
    const size_t colon = server.find(':');
    if (colon != std::string::npos) {
        host = server.substr(0, colon);
        port = std::strtol(server.c_str() + colon + 1, nullptr, 10);
    }
    const kvector<CMailAddress> from = fn_x_ParseMailAddressList(m_xServer.m_sMailFrom);
    if (from.empty()) {
        // Refused before connecting: a mail without a sender is dropped by
        // most receiving servers.
        mfn_v_ReportFailure(fn_s_Format(kNoSenderText, mail.sTo.c_str()));
        return false;
    }
    progress.mfn_v_SetMessage(fn_s_Format(kLogOnSMTPText, server.c_str()));

    CSMTPSend send;
    send.m_sURL = fn_s_Format("smtp://%s:%ld", host.c_str(), port);
    // An SMTP envelope has one sender, so the first address of Mail From is used even when several
    // are given.
    send.m_sFrom = from.front().m_sAddress;
    // The server delivers by these envelope recipients and not by the To header; both are parsed
    // from the same text, so they agree.
    for (const CMailAddress& to : fn_x_ParseMailAddressList(mail.sTo)) send.m_vsRecipients.push_back(to.m_sAddress);
    const bool login = !m_xServer.m_sAccount.empty();
    if (login) {
        send.m_sUser = m_xServer.m_sAccount;
        send.m_sPassword = m_xServer.m_sPassword;
    }
    // The password goes over TLS only, unless the user allowed plain text.
    send.m_bTLSOnly = login && !m_xServer.m_bAllowPlainAuth;
    // Borrowed, not copied: the message may hold a whole zipped report, and mail outlives this
    // call.
    send.m_pMessage = &mail.sMime;
    send.m_sSendingText = fn_s_Format(kEmailReportText, mail.sTo.c_str());
    send.m_xTimeouts = m_xTimeouts;
    // Without a module nothing is sent, and the code below goes by the values that send already
    // holds.
    if (const CNetModule* net = fn_p_GetNetModule(&send.m_sError)) net->mfn_v_SendMail(send, progress);
    stopped = send.m_bStopped;
    const int rc = send.m_iCode;
    // Tested before the code, because a stopped transfer ends with the aborted-by-callback error
    // and would otherwise be reported as a failure.
    if (stopped) return true;
    if (rc == eNetOK) {
        // Success of the transfer means that the server took the mail for at least one recipient.
        // Any refused one still makes the send a failure, so that the user learns who did not get
        // the report.
        if (send.m_vsRefused.empty()) return true;
        const std::string refused = fn_s_JoinLines(send.m_vsRefused);
        fn_v_LogEventMsg("The report was mailed, but the mail server refused: %s", refused.c_str());
        mfn_v_ReportFailure(fn_s_Format(kRefusedText, refused.c_str()));
        return false;
    }
    std::string description = send.m_sError;
    // The server's last reply is added just when the error text does not already contain it, so it
    // is not shown twice.
    if (!send.m_sLastReply.empty() && description.find(send.m_sLastReply) == std::string::npos)
        description += " (" + send.m_sLastReply + ")";
    if (!send.m_vsRefused.empty()) description += "; refused: " + fn_s_JoinLines(send.m_vsRefused);
    // TLS is required for log-ins alone, so the hint about plain-text logins fits no other case.
    if (rc == eNetUseSSLFailed && login) description += kNoTLSText;
    // The code is printed in hexadecimal: a time-out, 28 in libcurl, shows as 1c.
    mfn_v_ReportFailure(fn_s_Format("An error occured in sending email %s to %s, Error:%x\nDescription:%s",
                                    mail.sSubject.c_str(), mail.sTo.c_str(), static_cast<unsigned>(rc),
                                    description.c_str()));
    return false;
}

// Hands the finished message to the local sendmail program in place of an SMTP server. Progress
// texts and error numbers keep the wording of the MAPI way.
bool CEmailReportSender::mfn_b_SendByLocalMail(const SMail& mail, CProgressCallbackData& progress) {
    progress.mfn_v_SetMessage(fn_s_Format(kLogOnMAPIText, fn_s_StripLineBreaks(m_xServer.m_sMAPIProfile).c_str()));
    // Checked before the start, so that a missing or non-executable program is reported as a
    // failed log-on rather than a failed send.
    if (::access(m_sSendmailPath.c_str(), X_OK) != 0) {
        mfn_v_ReportFailure(fn_s_Format("Couldn't login to MAPI!, Error:%d", kMailLogonFailure));
        return false;
    }
    progress.mfn_v_SetMessage(fn_s_Format(kEmailReportText, mail.sTo.c_str()));
    // The local mail program takes local line ends.
    std::string message;
    // Dropping characters can only make the text shorter, so this one reservation is enough.
    message.reserve(mail.sMime.size());
    for (char c : mail.sMime) {
        // Removes each carriage return, so "a\r\nb" becomes "a\nb".
        if (c != '\r') message += c;
    }
    // With -t sendmail takes the recipients from the message's own headers, so none are passed as
    // arguments. With -oi a line holding a single dot does not end the message early.
    if (!fn_b_PipeToProgram(m_sSendmailPath, {"-t", "-oi"}, message)) {
        mfn_v_ReportFailure(fn_s_Format("Couldn't send message!\nError:%d", kMailFailure));
        return false;
    }
    return true;
}
