// Copyright (c) Kurmo Rivex developers.
//
// The pages of a project's remote log source: CFTPInfoPage (server, port,
// account, passive mode, deleting the remote file after the download),
// CHTTPInfoPage (server, port, account) and CDownloadInfoPage (download on
// every analysis or only when the remote file changed, and the local cache
// folder). The project sheet shows the FTP or the HTTP page followed by
// the Download page; the per-server dialog (LoadBalancingServerPage.h)
// reuses them in variants with their own wizard navigation.
//
// Each page has a check function the sheets call on confirmation, so that
// a page the user never opened is tested by its data. Passwords stay in
// CPasswordSecureEdit controls and in the pages' records, never in a log
// line.
//
// Wizard navigation names pages by their template ids (kIdd...): every page
// of a project or server sheet carries its id as the QObject property
// "IDD" (fn_v_SetPageId), and fn_i_FindPageIndex finds it in the sheet.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>

#include "config/ServerLogCfgData.h"
#include "dialogs/KurmoPropertySheet.h"

class CDownloadInfoPage;
class CPasswordSecureEdit;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The sheet a source page lives in: the project sheet or the per-server
// dialog. A page reaches it with dynamic_cast on its window().
class CLogSourceSheet {
public:
    virtual ~CLogSourceSheet() = default;
    // CServerLogCfgData::EType of the source being edited.
    virtual int mfn_i_GetLogSource() const = 0;
    virtual bool mfn_b_IsWizard() const = 0;
    virtual CDownloadInfoPage* mfn_p_GetDownloadPage() = 0;
};

// Template ids of the project and server pages.
enum : int {
    kIddLogFiles = 105,
    kIddFormat = 135,
    kIddDownload = 144,
    kIddAdvertising = 150,
    kIddServers = 238,
    kIddODBC = 240,
    kIddHTTP = 244,
    kIddFTP = 245,
    kIddServerFormat = 246,
};

// Marks page with its template id (the property "IDD").
void fn_v_SetPageId(QWidget* page, int idd);
// The index in the page's sheet of the page whose id is idd; -1 (the
// sheet's own order) when the page is in no sheet or no page has the id.
int fn_i_FindPageIndex(const QWidget* page, int idd);
// The sheet page is shown in; null outside a sheet.
CKurmoPropertySheet* fn_p_GetSheet(const QWidget* page);
// The source sheet of page; null when its sheet is none.
CLogSourceSheet* fn_p_GetSourceSheet(const QWidget* page);
// The index of page in sheet; -1 when it is not in it.
int fn_i_IndexOfPage(const CKurmoPropertySheet* sheet, const CSIPropertyPage* page);
// Makes page the active page of sheet (nothing when it is not in it).
void fn_v_ActivatePage(CKurmoPropertySheet* sheet, CSIPropertyPage* page);

// The server, port and account fields shared by the FTP and HTTP pages.
class CServerInfoPage : public CSIPropertyPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_NO_SERVER = 137 };

    // Server check on confirmation: takes the page's values when it has a
    // window, trims the server; an empty one activates the page in sheet
    // (may be null), shows string 137 and gives false.
    bool mfn_b_CheckData(CKurmoPropertySheet* sheet);

protected:
    CServerInfoPage(const QString& title, const QString& serverLabel, QWidget* parent);
    virtual std::string& mfn_r_Server() = 0;

    QLineEdit* m_pServer;
    QSpinBox* m_pPort;
    QLineEdit* m_pUser;
    CPasswordSecureEdit* m_pPassword;
    QWidget* m_pExtra;  // the FTP page's options go here
};

class CFTPInfoPage : public CServerInfoPage {
    Q_OBJECT
public:
    explicit CFTPInfoPage(QWidget* parent = nullptr);
    // Saving: the password from the edit, the server trimmed and stripped
    // of a leading "ftp://" scheme (text after its first occurrence; a
    // path after the host stays).
    bool DoDataExchange(bool saveToMembers) override;
    int OnWizardNext() override;
    int OnWizardBack() override;

    CFTPServerInfo m_ftpInfo;

protected:
    std::string& mfn_r_Server() override { return m_ftpInfo.m_sServer; }

    QCheckBox* m_pPassive;
    QCheckBox* m_pDelete;
};

class CHTTPInfoPage : public CServerInfoPage {
    Q_OBJECT
public:
    explicit CHTTPInfoPage(QWidget* parent = nullptr);
    // Saving: the password from the edit, the server trimmed (a scheme
    // stays as typed).
    bool DoDataExchange(bool saveToMembers) override;
    int OnWizardBack() override;

    CHttpServerInfo m_httpInfo;

protected:
    std::string& mfn_r_Server() override { return m_httpInfo.m_sServerURL; }
};

class CDownloadInfoPage : public CSIPropertyPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_CONFIRM_CREATE = 135, IDS_CANNOT_CREATE = 136, IDS_NO_LOCATION = 57346 };

    explicit CDownloadInfoPage(QWidget* parent = nullptr);
    // Saving with type 1: the location trimmed; empty: string 57346; a
    // missing folder is created (with its parents); failing that: string
    // 136. Type 0 stores the location as typed.
    bool DoDataExchange(bool saveToMembers) override;
    bool OnInitDialog() override;
    int OnWizardNext() override;
    int OnWizardBack() override;
    // Cache check on confirmation: type 0 passes; an empty location fails
    // (57346); a missing folder is created after the user agrees (135;
    // No or a failure to create, 136, keep the sheet open on this page).
    bool mfn_b_CheckData(CKurmoPropertySheet* sheet);
    void OnBrowse();
    // A cancelled sheet: removes the folders this page made that are still
    // empty, the deepest first.
    void mfn_v_RemoveCreatedFolders();

    CDownloadCacheInfo m_cacheInfo;
    // The last part of the proposed cache folder (data folder + "logs/" +
    // this), set by the page before this one in a wizard.
    std::string m_sFolderPart;

protected:
    // Activation: in a wizard an empty location gets the proposed folder.
    void showEvent(QShowEvent* event) override;
    void mfn_v_EnableLocation();

    QRadioButton* m_pAlways;
    QRadioButton* m_pChanged;
    QLineEdit* m_pLocation;
    QPushButton* m_pBrowse;
    kvector<std::string> m_vsCreated;  // folders made, parents first
};
