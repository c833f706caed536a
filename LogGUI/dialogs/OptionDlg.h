// Copyright (c) Kurmo Rivex developers.
//
// The options dialog: a tree of twelve pages on the left, the current page
// on the right (the preferences kit CSAPrefsDialog with its pages
// CSAPrefsSubDlg), and the Option command around it (fn_b_RunOptionCommand)
// that copies the global options into the pages, runs the dialog and, on
// OK, copies them back and carries the changes into the data root.
//
// A page is created (its members exchanged into its controls) the first
// time it is shown; pages never shown hand their loaded values back
// unchanged. Leaving a page and OK validate it; a page that fails keeps the
// dialog open on it.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/HtmlHelpDialog.h"

class CLogDataManager;
class CWebLogOption;
class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

// A page of the preferences kit.
class CSAPrefsSubDlg : public QWidget {
    Q_OBJECT
public:
    explicit CSAPrefsSubDlg(const char* helpTopic, QWidget* parent = nullptr);
    ~CSAPrefsSubDlg() override;

    // saveToMembers true reads and validates the controls (a failure shows
    // its message, focuses the control and returns false); false fills the
    // controls from the members.
    virtual bool DoDataExchange(bool saveToMembers) = 0;
    bool UpdateData(bool saveToMembers) { return DoDataExchange(saveToMembers); }
    // First show: fills the controls (pages that override it call it).
    virtual void OnInitDialog();
    // The page's help topic, or the help contents when it has none. True.
    bool OnHelp();

    bool mfn_b_IsCreated() const { return m_bCreated; }
    // Creates the page once (OnInitDialog).
    void mfn_v_Create();

    // Runs a modal child dialog; tests replace it to script the dialog.
    int mfn_i_RunDialog(QDialog& dialog) { return m_fnRunDialog ? m_fnRunDialog(dialog) : dialog.exec(); }
    std::function<int(QDialog&)> m_fnRunDialog;

    std::string m_sHelpTopic;

private:
    bool m_bCreated = false;
};

// The preferences dialog: pages added before it opens, shown in a tree.
class CSAPrefsDialog : public CHtmlHelpDialog {
    Q_OBJECT
public:
    explicit CSAPrefsDialog(QWidget* parent = nullptr);
    ~CSAPrefsDialog() override;

    // Appends page (kept by the caller; it must outlive the dialog's window).
    void mfn_v_AddPage(CSAPrefsSubDlg& page, const QString& caption);
    // Shows page index after validating the current page; false (selection
    // unchanged) when the current page refuses its values.
    bool mfn_b_ShowPage(int index);
    int mfn_i_GetCurrentPage() const { return m_iCurrent; }
    CSAPrefsSubDlg* mfn_p_GetPage(int index) const;
    int mfn_i_GetPageCount() const { return static_cast<int>(m_vPages.size()); }
    QTreeWidget* mfn_p_GetTree() const { return m_pTree; }
    // Help: the current page's, or the dialog's own topic.
    void OnHelpButton();

public slots:
    // Validates every created page in tree order; stays open on the first
    // that fails.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void mfn_v_OnTreeSelection(QTreeWidgetItem* current);
    // Shows the created page index with its caption and tree row.
    void mfn_v_MakeCurrent(int index);

    struct SPage {
        CSAPrefsSubDlg* m_pPage;
        QString m_sCaption;
    };
    std::vector<SPage> m_vPages;
    int m_iCurrent = -1;
    QTreeWidget* m_pTree = nullptr;
    QLabel* m_pCaption = nullptr;
    QStackedWidget* m_pStack = nullptr;
};

class COptionGeneralPage;
class COptionElementsPage;
class COptionFileTypePage;
class COptionAgentDataPage;
class COptionSearchEnginePage;
class COptionSpiderPage;
class COptionOSPage;
class COptionServerAttackPage;
class COptionIntranetPage;
class COptionEmailPage;
class COptionMiscPage;

class COptionDlg : public CSAPrefsDialog {
    Q_OBJECT
public:
    explicit COptionDlg(QWidget* parent = nullptr);
    ~COptionDlg() override;

    // Copies the options into the pages' members (before the dialog opens).
    void mfn_v_LoadFromOption(const CWebLogOption& option);
    // Copies the pages' members back (only after OK).
    void mfn_v_SaveToOption(CWebLogOption& option) const;

    // The five agent-table pages.
    std::vector<COptionAgentDataPage*> mfn_x_AgentPages() const;

    // Pages in the order of construction.
    COptionGeneralPage& m_xGeneral;
    COptionElementsPage& m_xElements;
    COptionFileTypePage& m_xFileType;
    COptionAgentDataPage& m_xBrowser;
    COptionAgentDataPage& m_xMobileDevice;
    COptionSearchEnginePage& m_xSearchEngine;
    COptionSpiderPage& m_xSpider;
    COptionOSPage& m_xOS;
    COptionServerAttackPage& m_xServerAttack;
    COptionIntranetPage& m_xIntranet;
    COptionEmailPage& m_xEmail;
    COptionMiscPage& m_xMisc;
};

// The Option command: loads the dialog from root's options, runs it (exec,
// by default the modal loop; tests script it) and, on OK, writes it back,
// asks the confirm dialog again when "launchbrowser" changed, rebuilds the
// extension map, gives known search engines their old ids, carries changed
// default row counts into every profile's report tree and applies the
// format settings and report look. True after OK, false after Cancel.
// The caller saves the configuration.
bool fn_b_RunOptionCommand(QWidget* parent, CLogDataManager& root,
                           const std::function<int(COptionDlg&)>& exec = {});
