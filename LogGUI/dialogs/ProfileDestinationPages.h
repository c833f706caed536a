// Copyright (c) Kurmo Rivex developers.
//
// Where a profile's report goes and how it looks: CProfileDestinationPage
// (the three destinations and the report format), and one page per
// destination: CProfileLocalFolderPage, CProfileFTPPage, CProfileEmailPage.
// The folder, path, subject and message texts may hold the output-folder
// macros, which each destination page offers from its Macro button. The
// sheet shows a destination's page only while its check box is ticked.
//
// Thread-safety: GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/KurmoPropertySheet.h"

class CPasswordSecureEdit;
class CProfilePropertySheet;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class CProfileDestinationPage : public CSIPropertyPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_NEED_DESTINATION = 525, IDS_BAD_FILE_CHARS = 5049, IDS_EMPTY = 5050 };

    explicit CProfileDestinationPage(CProfilePropertySheet* sheet);
    bool OnInitDialog() override;
    // Checks the default page and extension (both ways); saving also needs
    // a destination (message 525) and may switch the report language.
    bool DoDataExchange(bool saveToMembers) override;
    // A new profile's destination pages follow the check boxes.
    int OnWizardNext() override;
    int mfn_i_PeekWizardNext() override { return -1; }
    // The built-in "English" and every language file found.
    void mfn_v_FillLanguageList();
    void mfn_v_FillTemplateList();
    // A destination check box was clicked.
    void mfn_v_OnDestinationClicked();

    bool m_bEmail = false;
    bool m_bFTP = false;
    bool m_bLocal = false;
    std::string m_sDefaultPage;
    std::string m_sExtension;
    std::string m_sLanguage;
    std::string m_sTemplate;
    int m_iPageBreak = 0;
    int m_iChartType = 0;

    QCheckBox* m_pLocal = nullptr;  // 1173
    QCheckBox* m_pFTP = nullptr;    // 1174
    QCheckBox* m_pEmail = nullptr;  // 1175
    QComboBox* m_pDefaultPage = nullptr;
    QComboBox* m_pExtension = nullptr;
    QLabel* m_pFlashNote = nullptr;  // shown while Flash is chosen
    QComboBox* m_pLanguage = nullptr;
    QComboBox* m_pTemplate = nullptr;
    QComboBox* m_pPageBreak = nullptr;
    QComboBox* m_pChartType = nullptr;

private:
    bool mfn_b_CheckNames();
    CProfilePropertySheet* m_pSheet;
};

// The base of the three destination pages: the Macro button and its menu,
// whose items insert "%name%" into the page's target edit.
class CProfileMacroPage : public CSIPropertyPage {
    Q_OBJECT
public:
    CProfileMacroPage(const QString& title, CProfilePropertySheet* sheet);
    // Inserts the macro of command id (32807-32858; others do nothing).
    void OnMacroCommand(int id);
    // The macro id of a menu command; 0 for none.
    static int fn_i_GetMacroId(int command);

    QPushButton* m_pMacro = nullptr;

protected:
    // Where a macro goes.
    virtual QWidget* mfn_p_MacroTarget() = 0;
    // The check of a page that may never have been shown: a created page
    // must pass its saving exchange; then an empty (trimmed) value makes
    // this the active page and shows message. True when value is set.
    bool mfn_b_CheckRequired(const std::string& value, uint32_t message);

    CProfilePropertySheet* m_pSheet;

private:
    QMenu* m_pMenu = nullptr;
};

class CProfileLocalFolderPage : public CProfileMacroPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_NO_FOLDER = 153 };

    explicit CProfileLocalFolderPage(CProfilePropertySheet* sheet);
    bool DoDataExchange(bool saveToMembers) override;
    // The sheet's check of a page that may never have been shown.
    bool mfn_b_CheckData();
    void OnBrowse();

    std::string m_sLocation;
    QLineEdit* m_pLocation = nullptr;

protected:
    QWidget* mfn_p_MacroTarget() override;
};

class CProfileFTPPage : public CProfileMacroPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_NO_SERVER = 137 };

    explicit CProfileFTPPage(CProfilePropertySheet* sheet);
    bool DoDataExchange(bool saveToMembers) override;
    bool mfn_b_CheckData();

    bool m_bPassive = true;
    std::string m_sPassword;  // never logged
    int m_iPort = 21;
    std::string m_sServer;
    std::string m_sUser;
    std::string m_sPath;

    QLineEdit* m_pServer = nullptr;
    QSpinBox* m_pPort = nullptr;
    QLineEdit* m_pUser = nullptr;
    CPasswordSecureEdit* m_pPassword = nullptr;
    QCheckBox* m_pPassive = nullptr;
    QLineEdit* m_pPath = nullptr;

protected:
    QWidget* mfn_p_MacroTarget() override;
};

class CProfileEmailPage : public CProfileMacroPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_NO_ADDRESS = 526 };
    static const char* const kDefaultSubject;
    static const char* const kDefaultMessage;

    explicit CProfileEmailPage(CProfilePropertySheet* sheet);
    // Puts the default subject and message in place when all three texts
    // are empty.
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveToMembers) override;
    bool mfn_b_CheckData();

    std::string m_sTo;
    std::string m_sMessage;
    std::string m_sSubject;
    bool m_bAttach = true;

    QLineEdit* m_pTo = nullptr;
    QLineEdit* m_pSubject = nullptr;
    QPlainTextEdit* m_pMessage = nullptr;
    QCheckBox* m_pAttach = nullptr;

protected:
    QWidget* mfn_p_MacroTarget() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_pLastEdit = nullptr;  // the text box that last had the focus
};
