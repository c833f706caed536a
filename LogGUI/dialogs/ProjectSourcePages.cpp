// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ProjectSourcePages.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <unistd.h>

#include "dialogs/KurmoFileDialog.h"
#include "dialogs/PasswordSecureEdit.h"
#include "dialogs/ProfilePropertySheet.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"

namespace {

// Navigation between these pages runs on ids: fn_v_SetPageId stores one under this property name,
// and fn_i_FindPageIndex reads it back to turn an id into a position in the sheet. Both must use
// the same key, so it is kept in one place.
constexpr const char* kPageIdProperty = "IDD";

QString fn_q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void fn_v_SetPageId(QWidget* page, int idd) { page->setProperty(kPageIdProperty, idd); }

// Climbs the parent chain, because a page need not be a direct child of its sheet. The search
// starts at the parent, so the page itself is not considered, and a null page gives null.
CKurmoPropertySheet* fn_p_GetSheet(const QWidget* page) {
    for (QWidget* parent = page ? page->parentWidget() : nullptr; parent; parent = parent->parentWidget())
        if (auto* sheet = qobject_cast<CKurmoPropertySheet*>(parent)) return sheet;
    return nullptr;
}

// CLogSourceSheet is a plain interface and no QObject, so qobject_cast cannot find it. The
// dynamic_cast crosses from the property sheet to the interface and turns a null sheet into null.
CLogSourceSheet* fn_p_GetSourceSheet(const QWidget* page) { return dynamic_cast<CLogSourceSheet*>(fn_p_GetSheet(page)); }

int fn_i_FindPageIndex(const QWidget* page, int idd) {
    const CKurmoPropertySheet* sheet = fn_p_GetSheet(page);
    if (!sheet) return -1;
    // A page without the property yields an invalid QVariant, which toInt() reads as 0, so
    // unmarked pages match none of the kIdd ids. With a duplicate id the first page in sheet order
    // wins.
    for (int i = 0; i < sheet->mfn_i_GetPageCount(); ++i)
        if (sheet->mfn_p_GetPage(i)->property(kPageIdProperty).toInt() == idd) return i;
    return -1;
}

int fn_i_IndexOfPage(const CKurmoPropertySheet* sheet, const CSIPropertyPage* page) {
    // The sheet is tested in the loop condition, so a null sheet falls through to -1 and callers
    // may pass null.
    for (int i = 0; sheet && i < sheet->mfn_i_GetPageCount(); ++i)
        if (sheet->mfn_p_GetPage(i) == page) return i;
    return -1;
}

void fn_v_ActivatePage(CKurmoPropertySheet* sheet, CSIPropertyPage* page) {
    const int index = fn_i_IndexOfPage(sheet, page);
    if (index >= 0) sheet->mfn_v_SetActivePage(index);
}

// ---- Server pages

CServerInfoPage::CServerInfoPage(const QString& title, const QString& serverLabel, QWidget* parent)
    : CSIPropertyPage(title, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pServer = new QLineEdit(this);
    m_pPort = new QSpinBox(this);
    // QSpinBox clamps what it is given: a record holding port 0 shows as 1, and the next save
    // writes that 1 back to the record.
    m_pPort->setRange(1, 65535);
    m_pPort->setMaximumWidth(110);
    m_pUser = new QLineEdit(this);
    m_pPassword = new CPasswordSecureEdit(this);
    form->addRow(serverLabel, m_pServer);
    form->addRow(QString(), new QLabel(QStringLiteral("Example: www.example.com"), this));
    form->addRow(QStringLiteral("Port:"), m_pPort);
    form->addRow(QStringLiteral("User Name:"), m_pUser);
    form->addRow(QStringLiteral("Password:"), m_pPassword);
    layout->addLayout(form);
    // An empty container below the common fields. Derived constructors run after this one, so they
    // can lay out their own controls in it or hide it.
    m_pExtra = new QWidget(this);
    layout->addWidget(m_pExtra);
    layout->addStretch(1);
}

// Works on the record through mfn_r_Server(), which lets one check serve both the FTP and the HTTP
// page. An initialized page first saves its controls; an unopened one is judged by the data it was
// given.
bool CServerInfoPage::mfn_b_CheckData(CKurmoPropertySheet* sheet) {
    if (mfn_b_IsInitialized() && !UpdateData(true)) return false;
    // This is a reference into the derived page's record, so the trimmed text below is stored and
    // not just tested.
    std::string& server = mfn_r_Server();
    server = fn_s_Trim(server);
    if (!server.empty()) return true;
    // The page is brought forward before the message so that the user sees which field is meant.
    // The initialized state is asked again afterwards, and without it no control is passed for the
    // failure.
    fn_v_ActivatePage(sheet, this);
    return fn_b_FailOn(mfn_b_IsInitialized() ? m_pServer : nullptr, fn_s_LoadGuiString(IDS_NO_SERVER));
}

CFTPInfoPage::CFTPInfoPage(QWidget* parent)
    : CServerInfoPage(QStringLiteral("FTP"), QStringLiteral("FTP Server:"), parent) {
    m_sHelpTopic = "nw_ftp.htm";
    fn_v_SetPageId(this, kIddFTP);
    // Default account for a new source; loading the page shows it unless the owner has replaced
    // the record before.
    m_ftpInfo.m_sUser = "anonymous";
    auto* layout = new QGridLayout(m_pExtra);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pPassive = new QCheckBox(QStringLiteral("Use Passive FTP Mode"), m_pExtra);
    m_pDelete = new QCheckBox(QStringLiteral("Delete log files from remote server after download"), m_pExtra);
    layout->addWidget(m_pPassive, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("(Recommended for firewall users)"), m_pExtra), 0, 1);
    layout->addWidget(m_pDelete, 1, 0, 1, 2);
    layout->setColumnStretch(1, 1);
}

// Moves the values between m_ftpInfo and the controls in the direction given by the flag. No field
// is validated here, so saving succeeds even with an empty server; mfn_b_CheckData does that test.
bool CFTPInfoPage::DoDataExchange(bool save) {
    if (!save) {
        m_pPassive->setChecked(m_ftpInfo.m_bPassive);
        m_pPassword->setText(fn_q(m_ftpInfo.m_sPassword));
        m_pPort->setValue(m_ftpInfo.m_iPort);
        m_pServer->setText(fn_q(m_ftpInfo.m_sServer));
        m_pUser->setText(fn_q(m_ftpInfo.m_sUser));
        m_pDelete->setChecked(m_ftpInfo.m_bDelete);
        return true;
    }
    m_ftpInfo.m_bPassive = m_pPassive->isChecked();
    m_ftpInfo.m_sPassword = m_pPassword->mfn_s_GetPassword();
    m_ftpInfo.m_iPort = m_pPort->value();
    std::string server = fn_s_Trim(m_pServer->text().toStdString());
    const size_t scheme = server.find("ftp://");
    if (scheme != std::string::npos) server = server.substr(scheme + 6);
    m_ftpInfo.m_sServer = server;
    m_ftpInfo.m_sUser = m_pUser->text().toStdString();
    m_ftpInfo.m_bDelete = m_pDelete->isChecked();
    return true;
}

// The Download page follows directly, whatever order the pages were added in.
int CFTPInfoPage::OnWizardNext() { return fn_i_FindPageIndex(this, kIddDownload); }
int CFTPInfoPage::OnWizardBack() { return fn_i_FindPageIndex(this, kIddFormat); }

CHTTPInfoPage::CHTTPInfoPage(QWidget* parent)
    : CServerInfoPage(QStringLiteral("HTTP"), QStringLiteral("HTTP Server:"), parent) {
    m_sHelpTopic = "nw_http.htm";
    fn_v_SetPageId(this, kIddHTTP);
    // HTTP adds no options of its own, so the empty container is hidden.
    m_pExtra->hide();
}

bool CHTTPInfoPage::DoDataExchange(bool save) {
    if (!save) {
        m_pPassword->setText(fn_q(m_httpInfo.m_sPassword));
        m_pServer->setText(fn_q(m_httpInfo.m_sServerURL));
        m_pUser->setText(fn_q(m_httpInfo.m_sUser));
        m_pPort->setValue(m_httpInfo.m_iPort);
        return true;
    }
    m_httpInfo.m_sPassword = m_pPassword->mfn_s_GetPassword();
    m_httpInfo.m_sServerURL = fn_s_Trim(m_pServer->text().toStdString());
    m_httpInfo.m_sUser = m_pUser->text().toStdString();
    m_httpInfo.m_iPort = m_pPort->value();
    return true;
}

int CHTTPInfoPage::OnWizardBack() { return fn_i_FindPageIndex(this, kIddFormat); }

// ---- Download page

CDownloadInfoPage::CDownloadInfoPage(QWidget* parent) : CSIPropertyPage(QStringLiteral("Download"), parent) {
    m_sHelpTopic = "nw_download.htm";
    fn_v_SetPageId(this, kIddDownload);
    // Type 1 means download on change into a custom folder, type 0 means download each time.
    // Setting it here makes the first load check the second button and enable the location.
    m_cacheInfo.m_iType = 1;
    auto* layout = new QGridLayout(this);
    auto* intro = new QLabel(QStringLiteral("For minimizing download times for the log file,  please set the desired "
                                            "behavior for remote log file downloads."),
                             this);
    intro->setWordWrap(true);
    m_pAlways = new QRadioButton(QStringLiteral("Always download the log files for each analysis"), this);
    m_pChanged =
        new QRadioButton(QStringLiteral("Download the log file only when changes are detected in the remote file."), this);
    m_pLocation = new QLineEdit(this);
    m_pBrowse = new QPushButton(QStringLiteral("Browse"), this);
    layout->addWidget(intro, 0, 0, 1, 2);
    layout->addWidget(m_pAlways, 1, 0, 1, 2);
    layout->addWidget(m_pChanged, 2, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Save log file in custom location"), this), 3, 0, 1, 2);
    layout->addWidget(m_pLocation, 4, 0);
    layout->addWidget(m_pBrowse, 4, 1);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(5, 1);
    layout->setRowMinimumHeight(3, 28);
    // clicked fires for user actions and not for setChecked(), so these two handlers cover changes
    // by hand while mfn_v_EnableLocation covers the state set from the record.
    connect(m_pAlways, &QRadioButton::clicked, this, [this] { m_pLocation->setEnabled(false); });
    connect(m_pChanged, &QRadioButton::clicked, this, [this] { m_pLocation->setEnabled(true); });
    connect(m_pBrowse, &QPushButton::clicked, this, &CDownloadInfoPage::OnBrowse);
}

bool CDownloadInfoPage::OnInitDialog() {
    CSIPropertyPage::OnInitDialog();
    mfn_v_EnableLocation();
    return true;
}

// Reads the record and not the radio buttons, so it is right only while the two agree, as they do
// after a load.
void CDownloadInfoPage::mfn_v_EnableLocation() { m_pLocation->setEnabled(m_cacheInfo.m_iType == 1); }

bool CDownloadInfoPage::DoDataExchange(bool save) {
    if (!save) {
        m_pAlways->setChecked(m_cacheInfo.m_iType == 0);
        m_pChanged->setChecked(m_cacheInfo.m_iType == 1);
        m_pLocation->setText(fn_q(m_cacheInfo.m_sLocation));
        return true;
    }
    // The type is stored before the location is tested, so a failed save has already changed the
    // record. A type other than 0 or 1 checks neither button on loading and is saved as 0 if the
    // user picks none.
    m_cacheInfo.m_iType = m_pChanged->isChecked() ? 1 : 0;
    m_cacheInfo.m_sLocation = m_pLocation->text().toStdString();
    if (m_cacheInfo.m_iType != 1) return true;
    m_cacheInfo.m_sLocation = fn_s_Trim(m_cacheInfo.m_sLocation);
    // The trimmed text goes back into the field, so the control and the record show the same path
    // before the folder is tested.
    m_pLocation->setText(fn_q(m_cacheInfo.m_sLocation));
    if (m_cacheInfo.m_sLocation.empty()) return fn_b_FailOn(m_pLocation, fn_s_LoadGuiString(IDS_NO_LOCATION));
    // Zero means the folder is usable. Folders made on the way are collected in m_vsCreated, which
    // mfn_v_RemoveCreatedFolders needs to undo them.
    if (CheckDirectory(m_cacheInfo.m_sLocation.c_str(), m_vsCreated) != 0)
        return fn_b_FailOn(m_pLocation, fn_s_Format(fn_s_LoadGuiString(IDS_CANNOT_CREATE).c_str(),
                                                    m_cacheInfo.m_sLocation.c_str()));
    return true;
}

void CDownloadInfoPage::showEvent(QShowEvent* event) {
    CSIPropertyPage::showEvent(event);
    const CKurmoPropertySheet* sheet = fn_p_GetSheet(this);
    const CLogSourceSheet* source = fn_p_GetSourceSheet(this);
    // A source sheet answers for itself; any other property sheet is asked through its own flag,
    // and a page outside a sheet counts as no wizard.
    const bool wizard = source ? source->mfn_b_IsWizard() : sheet && sheet->mfn_b_IsWizard();
    // Only an empty field is filled, so going back and forth keeps the user's path. The parts are
    // joined without a separator after the data folder: "/data/" and "site1" give
    // "/data/logs/site1". The record receives it with the next save.
    if (wizard && m_pLocation->text().isEmpty())
        m_pLocation->setText(fn_q(fn_s_GetDataDir() + "logs/" + m_sFolderPart));
}

int CDownloadInfoPage::OnWizardNext() { return fn_i_FindPageIndex(this, kIddLogFiles); }

int CDownloadInfoPage::OnWizardBack() {
    const CLogSourceSheet* source = fn_p_GetSourceSheet(this);
    // Going back depends on the kind of source, since the FTP and HTTP pages both lead here.
    // Without a source sheet the type is eNone and the Format page is the target.
    const int type = source ? source->mfn_i_GetLogSource() : CServerLogCfgData::eNone;
    if (type == CServerLogCfgData::eFTP) return fn_i_FindPageIndex(this, kIddFTP);
    if (type == CServerLogCfgData::eHTTP) return fn_i_FindPageIndex(this, kIddHTTP);
    return fn_i_FindPageIndex(this, kIddFormat);
}

bool CDownloadInfoPage::mfn_b_CheckData(CKurmoPropertySheet* sheet) {
    // For an initialized page with type 1, a successful save has already made the folder, so the
    // question below mainly concerns a page that was never opened.
    if (mfn_b_IsInitialized() && !UpdateData(true)) return false;
    if (m_cacheInfo.m_iType == 0) return true;
    std::string& location = m_cacheInfo.m_sLocation;
    location = fn_s_Trim(location);
    if (location.empty()) {
        fn_v_ActivatePage(sheet, this);
        return fn_b_FailOn(nullptr, fn_s_LoadGuiString(IDS_NO_LOCATION));
    }
    if (fn_b_IsDir(location)) return true;
    fn_v_ActivatePage(sheet, this);
    const std::string question = fn_s_Format(fn_s_LoadGuiString(IDS_CONFIRM_CREATE).c_str(), location.c_str());
    // Any answer but Yes fails the check, and the page activated above stays in front for another
    // path.
    if (CLogGUIApp::DoMessageBox(question, CLogGUIApp::eYesNo | CLogGUIApp::eIconQuestion) != CLogGUIApp::eIdYes)
        return false;
    if (CheckDirectory(location.c_str(), m_vsCreated) == 0) return true;
    fn_v_ActivatePage(sheet, this);
    return fn_b_FailOn(nullptr, fn_s_Format(fn_s_LoadGuiString(IDS_CANNOT_CREATE).c_str(), location.c_str()));
}

void CDownloadInfoPage::mfn_v_RemoveCreatedFolders() {
    // Parents are stored first, so the list is walked backwards: after "/a" and "/a/b" were made,
    // "/a/b" goes first and "/a" is then empty. rmdir refuses a folder with content, so downloaded
    // files survive; the result is ignored for that reason.
    for (auto it = m_vsCreated.rbegin(); it != m_vsCreated.rend(); ++it) ::rmdir(it->c_str());
    // Emptying the list makes a second call harmless and keeps it from removing folders of the
    // same name made later.
    m_vsCreated.clear();
}

void CDownloadInfoPage::OnBrowse() {
    // The current text is handed in and the same string receives the choice. The field changes
    // only when the dialog reports success, and the record follows at the next save.
    std::string folder = m_pLocation->text().toStdString();
    if (fn_b_BrowseForFolder(this, folder)) m_pLocation->setText(fn_q(folder));
}
