// Copyright (c) Kurmo Rivex developers.
//
// Two pages of the project sheet. CProjectInfoPage: the project's name,
// the site's own URLs, its home-page file names and a time adjustment
// (sign and a clock of hours, minutes and seconds). CProjectLogFilesPage:
// the log file names of one log source, one a line, with wildcards and
// date macros (the Macro button inserts them at the caret) and Browse for
// local files. The members are what the sheet copies to and from the
// project; the lists are rebuilt from the texts on each saving exchange.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QTime>
#include <cstdint>
#include <functional>
#include <string>

#include "analysis/ReportOutputFolderNameMacro.h"
#include "dialogs/KurmoPropertySheet.h"
#include "foundation/KContainers.h"

class CKurmoFileDialog;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;

// Template ids of the two pages here that the source pages' list lacks.
enum : int { kIddMode = 239, kIddGeneral = 243 };

class CProjectInfoPage : public CSIPropertyPage {
    Q_OBJECT
public:
    CProjectInfoPage();
    bool OnInitDialog() override;
    // Saving trims the name and the URL text and rebuilds both lists; it
    // never fails (empty texts give empty lists).
    bool DoDataExchange(bool saveToMembers) override;
    // In a wizard, the Download page's folder part follows the name just
    // taken.
    int OnWizardNext() override;

    // Splits text at blanks, "," and ";" into list (cleared first), empty
    // items dropped. 0 with an error line when nothing is left, else 1.
    static int mfn_i_ParseMultiStr(const std::string& text, kvector<std::string>& list);
    // The URL text into the URL list; each URL loses one trailing "/".
    int mfn_i_ParseURLs();
    // The texts become the lists' elements, each followed by one blank.
    void mfn_v_HomePagesToText();
    void mfn_v_URLsToText();

    std::string m_sHomePagesText;
    std::string m_sProjectName;  // the name as last exchanged
    std::string m_sURLText;
    QTime m_xClock{0, 0, 0};  // only hours, minutes and seconds count
    int m_iSign = 0;          // 0 "+", 1 "-"
    kvector<std::string> m_vHomePages;
    kvector<std::string> m_vURLs;

    QLineEdit* m_pName = nullptr;
    QLineEdit* m_pURL = nullptr;
    QComboBox* m_pHomePages = nullptr;
    QComboBox* m_pSign = nullptr;
    QTimeEdit* m_pClock = nullptr;
};

class CProjectLogFilesPage : public CSIPropertyPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_NO_FILE_NAME = 132 };

    CProjectLogFilesPage();
    bool OnInitDialog() override;
    // Saving: mfn_b_ParseFileNames; on a failure the edit gets the focus.
    bool DoDataExchange(bool saveToMembers) override;
    // Back: Download for FTP and HTTP, ODBC for ODBC, else Format.
    int OnWizardBack() override;

    // The text into the list: one name a line, trimmed, empty lines and
    // repeated names dropped (a repeat is logged). Message 132 and false
    // when no name is left.
    bool mfn_b_ParseFileNames();
    // The text becomes the list's names, each followed by a line break.
    void mfn_v_FileNamesToText();
    // Refreshes the controls that depend on the sheet's log source:
    // Browse only for local files.
    void mfn_v_EnableControls();
    // The log source of the page's sheet; 0 (local files) outside one.
    int mfn_i_GetLogSource() const;

    // Browse: the chosen paths are appended to the edit's text, each on a
    // line of its own.
    void OnBrowse();
    // Appends the paths of dialog's choice to the text.
    void mfn_v_AppendChosenPaths(const CKurmoFileDialog& dialog);
    // A macro-menu command: "%name%" replaces the edit's selection.
    void OnMacro(int command);

    std::string m_sFileNamesText;
    kvector<std::string> m_vFileNames;
    // Runs the Browse dialog (tests script it); null: the dialog itself.
    std::function<int(CKurmoFileDialog&)> m_fnRunFileDialog;

    QToolButton* m_pMacro = nullptr;
    QPushButton* m_pBrowse = nullptr;
    QPlainTextEdit* m_pEdit = nullptr;
    QMenu* m_pMacroMenu = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mfn_v_InitMacroButton();
    CReportOutputFolderNameMacroManager m_xMacros;
};
