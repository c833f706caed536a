// Copyright (c) Kurmo Rivex developers.
//
// CAboutDlg: "About Kurmo Rivex 4.19" - the program's name, version and
// build width, with links to the product's home page and the support mail
// address (opened through the program's URL opener, Win32Shell.h). Also
// the program's web addresses, used by the Help menu's home-page commands.
//
// Thread-safety: GUI thread only.
#pragma once

#include "dialogs/HtmlHelpDialog.h"

class QLabel;

// The program's addresses.
inline constexpr const char* kProductHomePage = "https://www.example.com/rivex/";
inline constexpr const char* kMakerHomePage = "https://www.example.com/";
inline constexpr const char* kSupportMail = "mailto:support@example.com";

class CAboutDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* mfn_p_GetHomePage() const { return m_pHomePage; }

private:
    QLabel* m_pVersion = nullptr;
    QLabel* m_pHomePage = nullptr;
    QLabel* m_pFeedback = nullptr;
};
