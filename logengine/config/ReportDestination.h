// Copyright (c) Kurmo Rivex developers.
//
// Where a profile's finished report goes (CReportDestinationOption): a local
// folder, an FTP upload (CFTPReportOption), a mail notice
// (CEmailReportOption), and which period sub-reports are written. The mail
// server itself is a global option (EmailServerOptionData.h).
//
// Loads: a missing required key or node logs an error line naming the load
// and gives false; values read before it stay. A failed write throws
// CKException ("failed in writing config file"). Plain values; not
// thread-safe.
#pragma once

#include <string>

#include "config/ServerLogCfgData.h"

class CConfigNode;

// Keys "emailtto", "message", "subject", "attachreport", all required.
class CEmailReportOption {
public:
    bool mfn_b_Save(CConfigNode* node) const;
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CEmailReportOption& other) const = default;

    std::string m_sTo;  // recipients
    std::string m_sMessage;
    std::string m_sSubject;  // may hold the output-folder macros
    bool m_bAttachReport = true;  // attach the zipped report
};

// Key "path", then node "server" (password enciphered keyed by the user).
class CFTPReportOption {
public:
    bool mfn_b_Save(CConfigNode* node) const;
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CFTPReportOption& other) const = default;

    CFTPServerInfo m_xServer;
    std::string m_sPath;  // remote folder to upload into
};

class CReportDestinationOption {
public:
    // Back to the defaults: islocal set, the other six flags cleared, all
    // texts empty, attachreport set, FTP port 21, passive, no delete.
    void mfn_v_Clear() { *this = CReportDestinationOption(); }

    // The seven flags; "exportfolder" only when islocal is set; the node
    // "emailoption" only when isemail is set; "ftpoption" only when isftp is.
    bool mfn_b_Save(CConfigNode* node) const;
    // Requires the seven flags, and whatever the flags say was saved; a
    // sub-record that is not stored keeps its value.
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CReportDestinationOption& other) const = default;

    bool m_bIsEmail = false;  // send the mail notice
    bool m_bIsFTP = false;    // upload by FTP
    // Keep the report in m_sExportFolder; when cleared, the analysis run
    // deletes the report files after mailing and uploading them.
    bool m_bIsLocal = true;
    bool m_bDaily = false;  // period sub-reports
    bool m_bWeekly = false;
    bool m_bMonthly = false;
    bool m_bYearly = false;
    CEmailReportOption m_xEmailOption;
    CFTPReportOption m_xFTPOption;
    // Local output folder; may hold the output-folder macros.
    std::string m_sExportFolder;
};
