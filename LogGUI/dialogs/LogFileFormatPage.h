// Copyright (c) Kurmo Rivex developers.
//
// CLogFileFormatPage: how a project's logs are fetched and read - the log
// source of a single-server project (hidden in multi-server mode, where
// each server has its own), the file format, the order of the date parts,
// the custom format string and visitor tracking by cookie. Its two small
// dialogs: CDefineCustomLogDlg (the custom format string) and
// CCookieSettingDlg (the whole cookie field or the value of one cookie).
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>

#include "dialogs/HtmlHelpDialog.h"
#include "dialogs/KurmoPropertySheet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The default custom format: the combined log format.
inline constexpr const char* kDefaultCustomLogFormat =
    "%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-agent}i\\\"";

class CDefineCustomLogDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    explicit CDefineCustomLogDlg(QWidget* parent = nullptr);
    // IDOK (m_sFormat holds the text as typed) or IDCANCEL.
    int DoModal();

    std::string m_sFormat;
    QPlainTextEdit* m_pEdit = nullptr;
};

class CCookieSettingDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    explicit CCookieSettingDlg(QWidget* parent = nullptr);
    // IDOK (members hold the choice) or IDCANCEL.
    int DoModal();

    std::string m_sCookieName;
    int m_iMode = 0;  // 0 the whole cookie field, 1 the named cookie's value
    QRadioButton* m_pWhole = nullptr;
    QRadioButton* m_pByName = nullptr;
    QLineEdit* m_pName = nullptr;
};

class CLogFileFormatPage : public CSIPropertyPage {
    Q_OBJECT
public:
    CLogFileFormatPage();
    bool OnInitDialog() override;
    // Never fails.
    bool DoDataExchange(bool saveToMembers) override;
    // Servers in multi-server mode; else the source's page.
    int OnWizardNext() override;

    // The source changed: dependent controls, then the sheet's pages.
    void OnSelEndOkSource();
    void OnSelEndOkFormat();
    void OnTrackByCookie();
    void OnCustom();
    void OnCookieSetting();
    // Hides the source selection in multi-server mode (the controls below
    // move up into its place) and shows it otherwise.
    void mfn_v_LayoutSource(bool multiServers);

    bool m_bTrackByCookie = false;
    int m_iDateFormat = 0;  // 0 auto-detect, 1 YMD, 2 YDM, 3 DMY, 4 MDY
    int m_iLogSource = 0;   // 0 local file, 1 FTP, 2 HTTP, 3 ODBC
    int m_iFileFormat = 0;  // 0 auto-detect ... 6 custom
    std::string m_sCustomFormat;
    int m_iCookieByName = 0;
    std::string m_sCookieName;

    QPushButton* m_pCookieSetting = nullptr;
    QPushButton* m_pCustom = nullptr;
    QComboBox* m_pSource = nullptr;
    QLabel* m_pSourceCaption = nullptr;
    QCheckBox* m_pTrack = nullptr;
    QComboBox* m_pDateFormat = nullptr;
    QComboBox* m_pFileFormat = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void mfn_v_EnableFormatControls();
};
