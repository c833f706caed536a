// Copyright (c) Kurmo Rivex developers.
//
// The Servers page of a multi-server project (CLoadBalancingServerPage): a
// list of named servers, each a complete log source, and the per-server
// dialog CServerLogCfgDlg that adds one (as a wizard) or edits one (as a
// tabbed sheet). The dialog reuses the project's source pages in variants
// whose wizard navigation fits it: CLBLogFileFormatPage (server name and
// source kind), CLBFTPInfoPage, CLBHTTPInfoPage, CLBDownloadInfoPage,
// CLBDomainODBCInfoPage and CLBProjectLogFilesPage. In edit mode the
// dialog shows only the pages of the chosen source.
//
// Thread-safety: GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "config/ServerLogCfgData.h"
#include "dialogs/DomainODBCInfoPage.h"
#include "dialogs/ProjectGeneralPages.h"
#include "dialogs/ProjectSourcePages.h"

class QComboBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class CServerLogCfgDlg;

// The pages that edit one log source, and the copies between them and a
// record (its kind and name are the caller's).
struct SSourcePages {
    CFTPInfoPage* ftp;
    CHTTPInfoPage* http;
    CDownloadInfoPage* download;
    CDomainODBCInfoPage* odbc;
    CProjectLogFilesPage* files;
    // The pages' copies of server; the file-name text follows the list.
    void mfn_v_Load(const CServerLogCfgData& server) const;
    void mfn_v_Save(CServerLogCfgData& server) const;
    // The check on OK or Finish of the pages of source (an EType), pages
    // never shown included: the shown ones take their values, then an empty
    // server, download folder, file list or table is refused with its
    // page's message, on that page. The other sources' pages are not read.
    bool mfn_b_Check(CKurmoPropertySheet* sheet, int source) const;
};

// The message id (132, 137, 519, 520) a source is refused with: nothing
// to read from it (no file name, no server, no data source or table); 0
// when it is complete.
uint32_t fn_u_GetSourceProblem(const CServerLogCfgData& server);

class CLBLogFileFormatPage : public CSIPropertyPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_NO_SERVER_NAME = 184 };

    explicit CLBLogFileFormatPage(CServerLogCfgDlg* dialog);
    // Saving: the name trimmed; empty: string 184.
    bool DoDataExchange(bool saveToMembers) override;
    // In the wizard: the Download page's folder part becomes the cleaned
    // project name, "/", the cleaned server name; then the source's page.
    int OnWizardNext() override;
    // A new source chosen: the dialog arranges its pages.
    void OnSelEndOkSource(int index);

    std::string m_sServerName;
    int m_iLogSource = CServerLogCfgData::eLocal;
    QLineEdit* m_pName;
    QComboBox* m_pSource;

private:
    CServerLogCfgDlg* m_pDialog;
};

class CLBFTPInfoPage : public CFTPInfoPage {
    Q_OBJECT
public:
    int OnWizardBack() override;
};

class CLBHTTPInfoPage : public CHTTPInfoPage {
    Q_OBJECT
public:
    int OnWizardNext() override;
    int OnWizardBack() override;
};

class CLBDownloadInfoPage : public CDownloadInfoPage {
    Q_OBJECT
public:
    int OnWizardBack() override;
};

class CLBDomainODBCInfoPage : public CDomainODBCInfoPage {
    Q_OBJECT
public:
    // The last page of an ODBC server: no Next.
    int OnWizardNext() override;
    int OnWizardBack() override;
};

class CLBProjectLogFilesPage : public CProjectLogFilesPage {
    Q_OBJECT
public:
    int OnWizardBack() override;
};

class CServerLogCfgDlg : public CKurmoPropertySheet, public CLogSourceSheet {
    Q_OBJECT
public:
    // wizard: the Add command's wizard (all six pages stay; navigation
    // skips); else a tabbed sheet arranged by the source.
    explicit CServerLogCfgDlg(bool wizard, QWidget* parent = nullptr);
    ~CServerLogCfgDlg() override;

    void mfn_v_LoadFromServer(const CServerLogCfgData& server);
    void mfn_v_SaveToServer(CServerLogCfgData& server);
    // Edit mode only: Format first, then the pages of the source.
    void mfn_v_ArrangePages();
    // OK or Finish: the Format page's check, then the source's pages
    // (SSourcePages::mfn_b_Check).
    void done(int result) override;

    int mfn_i_GetLogSource() const override { return m_pFormat->m_iLogSource; }
    bool mfn_b_IsWizard() const override { return m_iWizard != 0; }
    CDownloadInfoPage* mfn_p_GetDownloadPage() override { return m_pDownload; }

    CLBLogFileFormatPage* m_pFormat;
    CLBFTPInfoPage* m_pFTP;
    CLBHTTPInfoPage* m_pHTTP;
    CLBDownloadInfoPage* m_pDownload;
    CLBProjectLogFilesPage* m_pLogFiles;
    CLBDomainODBCInfoPage* m_pODBC;
    int m_iWizard = 0;
    std::string m_sProjectName;

protected:
    // First show: the pages are arranged and the dialog is moved off its
    // parent's sheet, which it would otherwise cover exactly.
    void showEvent(QShowEvent* event) override;

private:
    SSourcePages mfn_x_SourcePages() const { return {m_pFTP, m_pHTTP, m_pDownload, m_pODBC, m_pLogFiles}; }
    void mfn_v_Remove(CSIPropertyPage* page);
    void mfn_v_Insert(int index, CSIPropertyPage* page);
    bool m_bShown = false;
};

class CLoadBalancingServerPage : public CSIPropertyPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_SELECT_SERVER = 185 };

    CLoadBalancingServerPage();
    // Loading fills the list from m_vServers; saving rebuilds m_vServers
    // from the rows (never fails).
    bool DoDataExchange(bool saveToMembers) override;
    int OnWizardNext() override;

    void mfn_v_FillList();
    void mfn_v_AddServerItem(const CServerLogCfgData& server);
    bool mfn_b_ReadList();
    // "Server n" with the first free n from the row count + 1 on (99
    // tries), else "Server 1st".
    std::string mfn_s_GetNewServerName() const;
    void OnAdd();
    void OnEdit();
    void OnRemove();
    void OnClear();
    // The check on OK or Finish: at least one server, each with something
    // to read (fn_u_GetSourceProblem); a failure shows this page with the
    // server selected and its message.
    bool mfn_b_CheckServers(CKurmoPropertySheet* sheet);

    kvector<CServerLogCfgData> m_vServers;
    // The project's name for a new server's cache folder: m_fnGetProjectName
    // when set, else the name the sheet's General page last exchanged ("",
    // outside a sheet).
    std::string mfn_s_GetProjectName() const;
    std::function<std::string()> m_fnGetProjectName;
    // Runs the per-server dialog (tests script it); default: DoModal.
    std::function<int(CServerLogCfgDlg&)> m_fnRunServerDlg;
    QTreeWidget* m_pList;

private:
    void mfn_v_FitColumn();
};
