// Copyright (c) Kurmo Rivex developers.
//
// CProjectPropertySheet: creates a project (a wizard that walks through all
// its pages) or edits one (a tabbed sheet that shows only the pages that
// apply: Mode, General, Format, then the pages of its log source - the
// Servers page, or the single server's FTP/HTTP with Download and File
// Names, ODBC, or File Names - then Advertising). The pages hold copies:
// mfn_v_LoadFromProjectData fills them, mfn_v_SaveToProjectData writes them
// into a project; Cancel leaves the project untouched. On OK or Finish the
// sheet checks the source pages the user may never have opened and, when
// an edited project's analysis settings changed while one of its profiles
// appends to an existing database, offers to clear its databases.
//
// CProjectModePage: single server or several (load balance, web farm).
//
// Thread-safety: GUI thread only.
#pragma once

#include <QTime>
#include <cstdint>
#include <functional>
#include <string>

#include "dialogs/KurmoPropertySheet.h"
#include "dialogs/LoadBalancingServerPage.h"
#include "dialogs/ProjectSourcePages.h"

class CAdConfigPage;
class CDomainODBCInfoPage;
class CLoadBalancingServerPage;
class CLogFileFormatPage;
class CProjectData;
class CProjectInfoPage;
class CProjectLogFilesPage;
class CProjectPropertySheet;
class QRadioButton;

class CProjectModePage : public CSIPropertyPage {
    Q_OBJECT
public:
    CProjectModePage();
    bool DoDataExchange(bool saveToMembers) override;
    // A radio was clicked: the page takes its values, the sheet arranges
    // its pages.
    void OnModeChanged();

    int m_iServerMode = 0;  // 0 single server, 1 multi servers
    QRadioButton* m_pSingle = nullptr;
    QRadioButton* m_pMulti = nullptr;
};

// Whether page is in a project sheet whose Mode page says multi servers.
bool fn_b_IsMultiServers(const QWidget* page);

class CProjectPropertySheet : public CKurmoPropertySheet, public CLogSourceSheet {
    Q_OBJECT
public:
    // The single server's name in a project saved by this sheet.
    static constexpr const char* kSingleServerName = "Server 1";

    // wizard: a new project (all pages, Back/Next/Finish); false: a tabbed
    // sheet (call mfn_v_SetEditMode before showing it).
    explicit CProjectPropertySheet(bool wizard, QWidget* parent = nullptr);
    ~CProjectPropertySheet() override;

    void mfn_v_LoadFromProjectData(const CProjectData& project);
    void mfn_v_SaveToProjectData(CProjectData& project);
    // Turns the sheet into the tabbed sheet of an existing project.
    void mfn_v_SetEditMode();
    // Brings the pages in line with the server mode and the log source
    // (edit mode only).
    void mfn_v_ArrangePages();
    // The checks before the sheet closes with OK or Finish; false keeps it
    // open.
    bool mfn_b_Confirm(int command);

    int mfn_i_IndexOf(const CSIPropertyPage* page) const;
    bool mfn_b_IsMultiServers() const;
    // The single server's pages.
    SSourcePages mfn_x_SourcePages() const;

    // CLogSourceSheet
    int mfn_i_GetLogSource() const override;
    bool mfn_b_IsWizard() const override { return CKurmoPropertySheet::mfn_b_IsWizard(); }
    CDownloadInfoPage* mfn_p_GetDownloadPage() override { return m_pDownload; }

    CProjectModePage* m_pMode;
    CProjectInfoPage* m_pGeneral;
    CLogFileFormatPage* m_pFormat;
    CFTPInfoPage* m_pFTP;
    CHTTPInfoPage* m_pHTTP;
    CDownloadInfoPage* m_pDownload;
    CProjectLogFilesPage* m_pLogFiles;
    CAdConfigPage* m_pAdvertising;
    CDomainODBCInfoPage* m_pODBC;
    CLoadBalancingServerPage* m_pServers;

    int m_iWizard = 1;                      // 0 once in edit mode
    CProjectData* m_pEditedProject = nullptr;  // null for a new project
    // The clear-database question: IDOK clear, 600 keep, IDCANCEL (tests
    // script it).
    std::function<int()> m_fnAskClearDatabase;

public slots:
    void done(int result) override;

private:
    // The time shift as loaded, and the sign and clock it was shown as: a
    // shift of a day or more survives an edit that leaves the clock alone.
    int64_t m_i64LoadedShift = 0;
    int m_iLoadedSign = 0;
    QTime m_xLoadedClock{0, 0, 0};
    // The loaded single server's name (kept by a single-server save).
    std::string m_sServerName = kSingleServerName;
};
