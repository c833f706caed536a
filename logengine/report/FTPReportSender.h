// Copyright (c) Kurmo Rivex developers.
//
// CFTPReportSender: uploads a generated report to the profile's FTP server
// (CFTP, over the network module's libcurl session, every wait bounded by CNetTimeouts, so a silent server
// ends the upload with a time-out), keeping the report's folder layout below
// the configured remote folder. Every remote folder is reached from the
// login folder (the folder the server puts the user in, asked with PWD
// after the log-in; the upload sends whole paths): a relative remote path and
// an empty one (the login folder itself) never depend on the folder the
// previous period left. Folders missing on the server are created level by
// level and get every file of their period; existing folders get files
// again only when their period was written in this run.
//
// Thread-safety: one sender per thread.
#pragma once

#include <string>

#include "analysis/NetTransfer.h"
#include "report/EmailReportSender.h"

class CFTP;

class CFTPReportSender : public CReportSender {
public:
    explicit CFTPReportSender(CReportSendMessageSink* sink = nullptr, const CNetTimeouts& timeouts = CNetTimeouts())
        : CReportSender(sink), m_xTimeouts(timeouts) {}

    // True when the profile's "isftp" is off, and after a completed or
    // user-stopped upload (a stop ends any wait for the server within about
    // a second; logged as "Stopped uploading report to ..."); false after a
    // failure, with error lines and, for a connection, folder or file
    // failure, the message box ("ftp://%s: the server stopped answering
    // after the login" for a server silent after its 230). mode is not used.
    // Files uploaded before a failure or stop stay on the server. Logs the
    // start and success milestone lines; the lines between them are
    // indented by one tab. Passwords never reach the log.
    bool mfn_b_SendReport(EReportSendMode mode, const CReportSendSource& generator,
                          CProgressCallbackData& progress) override;

private:
    CNetTimeouts m_xTimeouts;
};

// Makes sure the absolute remote folder exists: true when it can be entered
// (CWD) or was created after its parents (each missing level created in
// turn, outermost first). An empty folder logs an error line and counts as
// present. Leaves the connection in an unspecified current folder.
// REQUIRES: connection is open; folder holds no CR or LF.
bool fn_b_CheckFTPDirectory(CFTP& connection, const char* folder);
