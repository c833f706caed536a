// Copyright (c) Kurmo Rivex developers.
#include "dialogs/LogFileFormatPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/ProjectPropertySheet.h"
#include "dialogs/ProjectSourcePages.h"

namespace {

// The box is a child of dialog and is deleted with it. Its buttons only end exec() with Accepted
// or Rejected; copying the controls into the members is left to each DoModal, so Cancel leaves the
// members as they were.
QDialogButtonBox* fn_p_AddOkCancel(QDialog* dialog, QVBoxLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return buttons;
}

// Turns Qt's result into the sheet's codes, which the callers compare with. Whatever is not
// Accepted, closing with Escape included, counts as IDCANCEL.
int fn_i_ModalResult(QDialog& dialog) {
    return dialog.exec() == QDialog::Accepted ? CKurmoPropertySheet::IDOK : CKurmoPropertySheet::IDCANCEL;
}

}  // namespace

// ---- Custom format dialog

CDefineCustomLogDlg::CDefineCustomLogDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Define Custom Log Format"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Please input custom log format argument:"), this));
    m_pEdit = new QPlainTextEdit(this);
    m_pEdit->setMinimumSize(460, 90);
    layout->addWidget(m_pEdit);
    auto* example = new QLabel(QStringLiteral("For example: ") + QString::fromUtf8(kDefaultCustomLogFormat), this);
    example->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(example);
    fn_p_AddOkCancel(this, layout);
}

int CDefineCustomLogDlg::DoModal() {
    // Loaded on each call, so text abandoned with Cancel does not come back when the same object
    // is run again.
    m_pEdit->setPlainText(QString::fromStdString(m_sFormat));
    const int result = fn_i_ModalResult(*this);
    if (result == CKurmoPropertySheet::IDOK) m_sFormat = m_pEdit->toPlainText().toStdString();
    return result;
}

// ---- Cookie setting dialog

CCookieSettingDlg::CCookieSettingDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Cookie Setting"));
    auto* layout = new QVBoxLayout(this);
    m_pWhole = new QRadioButton(QStringLiteral("Use entire cookie field"), this);
    m_pByName = new QRadioButton(QStringLiteral("Use cookie value identified by the following text:"), this);
    m_pName = new QLineEdit(this);
    auto* indent = new QHBoxLayout;
    indent->addSpacing(20);
    indent->addWidget(m_pName);
    layout->addWidget(m_pWhole);
    layout->addWidget(m_pByName);
    layout->addLayout(indent);
    layout->addStretch(1);
    fn_p_AddOkCancel(this, layout);
    setMinimumWidth(360);
    m_pWhole->setChecked(true);
    m_pName->setEnabled(false);
    // clicked reports the user's clicks but not setChecked, so these two connections cover only a
    // change by hand; DoModal has to set the field's enabled state itself after choosing a button.
    connect(m_pWhole, &QRadioButton::clicked, this, [this] { m_pName->setEnabled(false); });
    connect(m_pByName, &QRadioButton::clicked, this, [this] { m_pName->setEnabled(true); });
}

// The two radio buttons share a parent and so exclude each other: checking one unchecks the other.
// A mode other than 1 selects the whole field, so a mode of 7 comes back as 0 after OK.
int CCookieSettingDlg::DoModal() {
    (m_iMode == 1 ? m_pByName : m_pWhole)->setChecked(true);
    m_pName->setText(QString::fromStdString(m_sCookieName));
    m_pName->setEnabled(m_iMode == 1);
    const int result = fn_i_ModalResult(*this);
    if (result == CKurmoPropertySheet::IDOK) {
        m_iMode = m_pByName->isChecked() ? 1 : 0;
        // The name is kept in mode 0 as well, so it is still there when the user later returns to
        // the named cookie.
        m_sCookieName = m_pName->text().toStdString();
    }
    return result;
}

// ---- Format page

CLogFileFormatPage::CLogFileFormatPage() : CSIPropertyPage(QStringLiteral("Format")) {
    m_sHelpTopic = "nw_format.htm";
    fn_v_SetPageId(this, kIddFormat);
    auto* layout = new QGridLayout(this);
    m_pSourceCaption = new QLabel(QStringLiteral("Please select how to retrieve your log files:"), this);
    m_pSource = new QComboBox(this);
    // The position in the list is the value of m_iLogSource; OnWizardNext and
    // mfn_v_EnableFormatControls test these numbers, so a new entry in between would shift their
    // meaning.
    m_pSource->addItems({QStringLiteral("Local File"), QStringLiteral("FTP"), QStringLiteral("HTTP"),
                         QStringLiteral("ODBC")});
    m_pFileFormat = new QComboBox(this);
    // Here too the position is the stored value, and the last entry, 6, is the one that brings up
    // the Custom button.
    m_pFileFormat->addItems({QStringLiteral("Auto-detect"), QStringLiteral("Apache"),
                             QStringLiteral("Microsoft IIS W3C Extended"), QStringLiteral("Microsoft IIS Log"),
                             QStringLiteral("Apache/NCSA Common"), QStringLiteral("Apache/NCSA Combined"),
                             QStringLiteral("Apache/NCSA Custom Log")});
    m_pCustom = new QPushButton(QStringLiteral("Custom..."), this);
    m_pCustom->setVisible(false);
    m_pDateFormat = new QComboBox(this);
    m_pDateFormat->addItems({QStringLiteral("Auto-detect"), QStringLiteral("YMD"), QStringLiteral("YDM"),
                             QStringLiteral("DMY"), QStringLiteral("MDY")});
    m_pTrack = new QCheckBox(QStringLiteral("Track visitors by cookie"), this);
    m_pCookieSetting = new QPushButton(QStringLiteral("Cookie Setting..."), this);

    layout->addWidget(m_pSourceCaption, 0, 0, 1, 3);
    layout->addWidget(m_pSource, 1, 0);
    layout->addWidget(new QLabel(QStringLiteral("Log file format:"), this), 2, 0, 1, 3);
    layout->addWidget(m_pFileFormat, 3, 0);
    layout->addWidget(m_pCustom, 3, 1);
    layout->addWidget(new QLabel(QStringLiteral("Log date format:"), this), 4, 0, 1, 3);
    layout->addWidget(m_pDateFormat, 5, 0);
    layout->addWidget(m_pTrack, 6, 0);
    layout->addWidget(m_pCookieSetting, 6, 1);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(7, 1);
    layout->setVerticalSpacing(8);

    // activated fires when the user picks an entry, not on setCurrentIndex, so loading the
    // controls in DoDataExchange does not run these handlers.
    connect(m_pSource, &QComboBox::activated, this, [this] { OnSelEndOkSource(); });
    connect(m_pFileFormat, &QComboBox::activated, this, [this] { OnSelEndOkFormat(); });
    connect(m_pTrack, &QCheckBox::clicked, this, [this] { OnTrackByCookie(); });
    connect(m_pCustom, &QPushButton::clicked, this, [this] { OnCustom(); });
    connect(m_pCookieSetting, &QPushButton::clicked, this, [this] { OnCookieSetting(); });
}

bool CLogFileFormatPage::OnInitDialog() {
    CSIPropertyPage::OnInitDialog();
    // The dependent controls follow the members rather than the widgets, so they are set here once
    // for the initial values; later the handlers do it after each change.
    mfn_v_EnableFormatControls();
    m_pCookieSetting->setEnabled(m_bTrackByCookie);
    return true;
}

void CLogFileFormatPage::showEvent(QShowEvent* event) {
    CSIPropertyPage::showEvent(event);
    // Asked anew at each show, so a switch between single and multiple servers made while another
    // page was in front takes effect when this one returns.
    mfn_v_LayoutSource(fn_b_IsMultiServers(this));
}

void CLogFileFormatPage::mfn_v_LayoutSource(bool multiServers) {
    // The grid closes the gap of hidden rows, so the controls below move.
    m_pSource->setVisible(!multiServers);
    m_pSourceCaption->setVisible(!multiServers);
    // Whether ODBC disables the format controls depends on the server mode too, so they are worked
    // out again. The helper asks the sheet itself and does not see multiServers.
    mfn_v_EnableFormatControls();
}

bool CLogFileFormatPage::DoDataExchange(bool save) {
    if (!save) {
        m_pTrack->setChecked(m_bTrackByCookie);
        // A value outside the list is shown as the nearest entry: a date format of 9 selects entry
        // 4. The member keeps its 9 until the next save writes the 4 back.
        m_pDateFormat->setCurrentIndex(std::clamp(m_iDateFormat, 0, 4));
        m_pSource->setCurrentIndex(std::clamp(m_iLogSource, 0, 3));
        m_pFileFormat->setCurrentIndex(std::clamp(m_iFileFormat, 0, 6));
        return true;
    }
    m_bTrackByCookie = m_pTrack->isChecked();
    // currentIndex() is -1 when nothing is selected; that is stored as 0, the first entry.
    m_iDateFormat = std::max(0, m_pDateFormat->currentIndex());
    m_iLogSource = std::max(0, m_pSource->currentIndex());
    m_iFileFormat = std::max(0, m_pFileFormat->currentIndex());
    return true;
}

int CLogFileFormatPage::OnWizardNext() {
    // Tested before the source, because the hidden source box of a multi-server project may still
    // hold an earlier choice, which must not steer the wizard.
    if (fn_b_IsMultiServers(this)) return fn_i_FindPageIndex(this, kIddServers);
    switch (m_iLogSource) {
        case 1: return fn_i_FindPageIndex(this, kIddFTP);
        case 2: return fn_i_FindPageIndex(this, kIddHTTP);
        case 3: return fn_i_FindPageIndex(this, kIddODBC);
        default: return fn_i_FindPageIndex(this, kIddLogFiles);
    }
}

void CLogFileFormatPage::mfn_v_EnableFormatControls() {
    // The hidden source of a multi-server project does not count: each
    // server has its own.
    const bool odbc = m_iLogSource == 3 && !fn_b_IsMultiServers(this);
    m_pFileFormat->setEnabled(!odbc);
    m_pDateFormat->setEnabled(!odbc);
    // Reads the members, so UpdateData(true) has to come before this call in a handler. Choosing
    // ODBC hides the button but leaves m_iFileFormat at 6, so going back to a file source shows it
    // again.
    m_pCustom->setVisible(m_iFileFormat == 6 && !odbc);
}

void CLogFileFormatPage::OnSelEndOkSource() {
    UpdateData(true);
    mfn_v_EnableFormatControls();
    // The cast gives null when the page sits in another kind of sheet or in none; then only this
    // page's own controls change.
    if (auto* sheet = dynamic_cast<CProjectPropertySheet*>(fn_p_GetSheet(this))) sheet->mfn_v_ArrangePages();
}

void CLogFileFormatPage::OnSelEndOkFormat() {
    UpdateData(true);
    mfn_v_EnableFormatControls();
}

void CLogFileFormatPage::OnTrackByCookie() {
    UpdateData(true);
    m_pCookieSetting->setEnabled(m_bTrackByCookie);
}

void CLogFileFormatPage::OnCustom() {
    CDefineCustomLogDlg dialog(this);
    // An empty format opens the dialog with the default. OK stores the text even if it was not
    // touched, and a text emptied by the user is stored as empty, so the default is offered again
    // next time.
    dialog.m_sFormat = m_sCustomFormat.empty() ? kDefaultCustomLogFormat : m_sCustomFormat;
    const int result = dialog.DoModal();
    if (result == CKurmoPropertySheet::IDOK) m_sCustomFormat = dialog.m_sFormat;
}

void CLogFileFormatPage::OnCookieSetting() {
    // Brings a stray value back to the whole cookie field before the dialog sees it. This
    // correction stays even if the dialog is cancelled.
    if (m_iCookieByName != 0 && m_iCookieByName != 1) m_iCookieByName = 0;
    CCookieSettingDlg dialog(this);
    dialog.m_iMode = m_iCookieByName;
    dialog.m_sCookieName = m_sCookieName;
    const int result = dialog.DoModal();
    if (result != CKurmoPropertySheet::IDOK) return;
    m_iCookieByName = dialog.m_iMode;
    m_sCookieName = dialog.m_sCookieName;
}
