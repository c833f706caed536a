// Copyright (c) Kurmo Rivex developers.
//
// The senders of a finished report (the base CReportSender, the send modes,
// the narrow view of the report generator that both senders read, and the
// sink of their failure messages) and CEmailReportSender, which mails the
// report: through an SMTP server (the network module's libcurl send:
// AUTH LOGIN when an account is set, STARTTLS when the server offers it;
// a module that cannot be loaded fails the send with its reason) or
// through the local mail system ("/usr/sbin/sendmail -t -oi", started
// without a shell). Both ways carry the same MIME message: UTF-8 text, an
// optional zip of the report as attachment.
// The FTP upload lives in FTPReportSender.h.
//
// Thread-safety: a sender is used by one thread (the analysis thread) at a
// time.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/NetTransfer.h"
#include "config/EmailServerOptionData.h"
#include "foundation/KContainers.h"

class CProfileData;
class CProgressCallbackData;

// What a sender sends.
enum EReportSendMode : int32_t {
    eSendMainReport = 0,     // the main report (day index 0)
    eSendLatestDaily = 1,    // the newest daily sub-report
    eSendLatestWeekly = 2,   // the newest weekly sub-report
    eSendLatestMonthly = 3,  // the newest monthly sub-report
    eSendLatestYearly = 4,   // the newest yearly sub-report
    eSendEverything = 5,     // everything (the FTP upload)
};

// One file of a generated report as it lies on disk after the run.
struct CReportFileEntry {
    // Day index of the period whose report folder holds the file: 0 the
    // main report, else yyyymmdd, yyyymm, yyyy*100+20+week or yyyy.
    int32_t m_idDay = 0;
    // Full local path.
    std::string m_sLocalPath;
    // Path below the output root, "/"-separated, no leading "/": "index.html",
    // "daily/20240105/index.html", "week/202401/menu.js",
    // "flashchart/player.swf". Its folder part is the remote folder of the
    // upload (below the remote base folder); its name the remote file name.
    std::string m_sRelPath;
    // A Flash chart data file (".xml") or a file of the "flashchart" folder:
    // uploaded, never packed into the mail.
    bool m_bFlashChart = false;
};

// What the senders read of the report generator; CReportGenerator implements
// it. All calls come from the thread that runs the send, after the report
// was generated; the object must outlive the send.
class CReportSendSource {
public:
    virtual ~CReportSendSource() = default;

    // The profile whose report was generated.
    virtual const CProfileData& mfn_x_GetSendProfile() const = 0;
    // Every report file found on disk, for every day index ever written
    // (the report-files map), each day index's files in listing order.
    // When the profile's chart type is not 0 it also holds the Flash chart
    // data files of each report folder and every file below the output
    // root's "flashchart" folder (day index 0, m_bFlashChart set).
    virtual kvector<CReportFileEntry> mfn_x_GetSendFiles() const = 0;
    // True when the period of dayIdx was written in this run (it has an
    // entry in the written-files map). Day index 0 is written in every run.
    virtual bool mfn_b_IsDayIdxWritten(int32_t dayIdx) const = 0;
    // text with the output-folder macros expanded against the run's
    // statistics, file-name characters of project and profile names
    // replaced (the export-folder rule). result holds what was expanded
    // even when false is returned.
    virtual bool mfn_b_CompileExportFolder(const std::string& text, std::string& result) const = 0;
    // The same expansion with names left as they are (mail subject and body).
    virtual bool mfn_b_CompileMailText(const std::string& text, std::string& result) const = 0;
};

// Receives the failure texts that the desktop program shows in a message
// box with the stop icon (batch mode logs them instead).
class CReportSendMessageSink {
public:
    virtual ~CReportSendMessageSink() = default;
    // Called on the sending thread; the implementation must hand the text
    // over to the GUI thread itself.
    virtual void mfn_v_ShowSendError(const std::string& text) = 0;
};

class CReportSender {
public:
    // sink: not owned, must outlive the sender; null logs each message-box
    // text as a ">>>>message box: %s" line, as batch mode does.
    explicit CReportSender(CReportSendMessageSink* sink) : m_pMessageSink(sink) {}
    virtual ~CReportSender() = default;
    CReportSender(const CReportSender&) = delete;
    CReportSender& operator=(const CReportSender&) = delete;

    // Sends the report of generator as mode says. True when sent or when
    // the profile does not ask for this destination. Never throws.
    virtual bool mfn_b_SendReport(EReportSendMode mode, const CReportSendSource& generator,
                                  CProgressCallbackData& progress) = 0;

    // Why the last send failed (or, for a mail, which recipients the server
    // refused): its first failure message with the server's or libcurl's
    // words; "" after a clean send. For the run's own failure line.
    const std::string& mfn_s_GetFailureReason() const { return m_sFailureReason; }

protected:
    // An "ERROR!" line with text, then the message box (see the
    // constructor); text becomes the failure reason unless one was noted.
    void mfn_v_ReportFailure(const std::string& text);
    // An "ERROR!" line with text, kept as the failure reason unless one was
    // noted; no message box.
    void mfn_v_NoteFailure(const std::string& text);
    void mfn_v_ClearFailure() { m_sFailureReason.clear(); }

private:
    CReportSendMessageSink* m_pMessageSink;
    std::string m_sFailureReason;
};

// Mail type 1 ("MAPI") hands the message to the local mail program: no
// "From" (the mail system sets the user), recipients from the "To" header.
// Any other type talks SMTP to "server" ("host" or "host:port", port 25 by
// default): sender and "Reply-To" from "mailfrom" and "replyto" (an empty
// sender fails the send before connecting), AUTH LOGIN with "account" and
// "password" when the account is not empty, STARTTLS when the server offers
// it (certificates verified). A login goes over TLS only: a server without
// STARTTLS fails the send unless the option allows plain-text logins.
// Recipients the server refuses are passed over: the mail goes to the
// others, and the send reports the refused ones and returns false. Every
// wait (connect, each reply, the closing QUIT) is bounded by the time-outs.
class CEmailReportSender : public CReportSender {
public:
    // server: the global mail-server option, copied.
    explicit CEmailReportSender(const CEmailServerOptionData& server, CReportSendMessageSink* sink = nullptr,
                                const CNetTimeouts& timeouts = CNetTimeouts());

    // True at once when the profile's "isemail" is off. Otherwise mails the
    // files of day index mfn_id_GetSendDayIdx (Flash chart files left out)
    // with subject and body expanded by generator.mfn_b_CompileMailText;
    // false after "report is not exist: %d" and an error line when that day
    // index has no file, or when the mail could not be sent.
    bool mfn_b_SendReport(EReportSendMode mode, const CReportSendSource& generator,
                          CProgressCallbackData& progress) override;

    // Sends one mail for profile's e-mail option: files zipped into
    // "reportYYYYMMDDhhmmss.zip" (local time of the start) in a private
    // temporary folder when "attachreport" is set. The zip and its folder
    // are deleted on every way out. Called outside mfn_b_SendReport, the
    // subject and body go out unexpanded. True when the server or the local
    // mail program took the mail, and when a stop requested through
    // progress ended the SMTP dialogue (within about a second, also while
    // the server is silent; "Stopped sending report to %s" is logged);
    // false after error lines (and the message box, which names the subject
    // as sent, for a failed logon or send). Logs the start and success milestone
    // lines; the lines between them are indented by one tab.
    virtual bool mfn_b_SendReport(const kvector<std::string>& files, const CProfileData& profile,
                                  CProgressCallbackData& progress);

    // 0 for modes 0 and 5; for modes 1-4 the greatest day index of the kind
    // (day, week, month, year) among files, 0 when there is none. Other
    // kinds are ignored.
    static int32_t mfn_id_GetSendDayIdx(EReportSendMode mode, const kvector<CReportFileEntry>& files);

    // The local mail program used for mail type 1; "/usr/sbin/sendmail" by
    // default. A seam for tests.
    void mfn_v_SetSendmailPath(const std::string& path) { m_sSendmailPath = path; }

private:
    struct SMail;
    // stopped: set when a stop requested through progress ended the
    // dialogue (the mail was not sent; true is returned).
    bool mfn_b_SendBySMTP(const SMail& mail, CProgressCallbackData& progress, bool& stopped);
    bool mfn_b_SendByLocalMail(const SMail& mail, CProgressCallbackData& progress);

    CEmailServerOptionData m_xServer;  // constant after construction
    CNetTimeouts m_xTimeouts;          // constant after construction
    std::string m_sSendmailPath = "/usr/sbin/sendmail";
    // Set for the duration of the generator-driven send only.
    const CReportSendSource* m_pMacroSource = nullptr;
};
