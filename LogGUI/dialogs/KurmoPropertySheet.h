// Copyright (c) Kurmo Rivex developers.
//
// The bases of the desktop program's property pages and property sheets.
// CSIPropertyPage: a page with its help topic; it is initialised (its data
// exchanged into its controls) the first time it is shown, and only then
// counts as created. CKurmoPropertySheet: the sheet, tabbed when it edits
// an object, a wizard (Back, Next, Finish) when it creates one. It can
// insert a page while open, validates the created pages the user can see
// before it closes (in a wizard: those on the way from the first page to
// the last, as each page's Next leads), answers Help with the current
// page's topic, and takes Enter: OK in a tabbed sheet, in a wizard Finish
// when it is offered, else Next, else nothing - except in a text editor
// that wants Return for its line breaks. A wizard puts the focus on the
// first field of each page it shows.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QDialog>
#include <QRect>
#include <string>
#include <vector>

class QPushButton;
class QStackedWidget;
class QTabWidget;
class CKurmoPropertySheet;

class CSIPropertyPage : public QWidget {
    Q_OBJECT
public:
    explicit CSIPropertyPage(const QString& title, QWidget* parent = nullptr);
    ~CSIPropertyPage() override;

    // The page's data exchange. saveToMembers true reads the controls into
    // the members, validating them (on a failure the page shows its
    // message, puts the focus on the control and returns false); false
    // fills the controls from the members. The base has nothing: true.
    virtual bool DoDataExchange(bool saveToMembers);
    bool UpdateData(bool saveToMembers) { return DoDataExchange(saveToMembers); }

    // First show: exchanges the members into the controls, records the
    // client rectangle and sets the initialised flag. Derived pages that
    // override it call it first.
    virtual bool OnInitDialog();
    // Shows the page's help topic (contents when empty). True.
    bool OnHelp();

    // Wizard: the page index to go to on Next or Back; -1 for the next or
    // previous page.
    virtual int OnWizardNext() { return -1; }
    virtual int OnWizardBack() { return -1; }
    // Where Next would lead, as OnWizardNext, for a page whose
    // OnWizardNext does more than answer (the sheet asks it often).
    virtual int mfn_i_PeekWizardNext() { return OnWizardNext(); }

    bool mfn_b_IsInitialized() const { return m_bInitialized; }

    std::string m_sHelpTopic;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class CKurmoPropertySheet;
    QRect m_rcClient;
    bool m_bInitialized = false;
};

class CKurmoPropertySheet : public QDialog {
    Q_OBJECT
public:
    // The modal results of the Windows sheet.
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;
    static constexpr int ID_WIZFINISH = 12325;

    CKurmoPropertySheet(const QString& caption, bool wizard, QWidget* parent = nullptr);
    ~CKurmoPropertySheet() override;

    // Appends a page (owned by the sheet from then on).
    void AddPage(CSIPropertyPage* page);
    // Inserts page at index (0 to the page count; the count appends), also
    // while the sheet is open; the sheet owns it. An error line and nothing
    // else (the caller keeps page) when the page is already created or in
    // the sheet, or index is out of range.
    void mfn_v_InsertPage(int index, CSIPropertyPage* page);
    // Takes page out of the sheet (the caller owns it again). Its window
    // counts as destroyed: shown again, it is initialised anew from its
    // members. An error line when page is not in the sheet.
    void RemovePage(CSIPropertyPage* page);
    // Runs the saving data exchange of every created page in sheet order
    // (a wizard: in the order of its walk, passing over pages off it);
    // false at the first that fails, true when all pass (pages never shown
    // are skipped).
    bool mfn_b_ValidateAllPages();
    // The index of the page Next leads to from index (its OnWizardNext, or
    // the following page); -1 when index is the last page of the walk.
    int mfn_i_GetNextPageIndex(int index) const;

    int mfn_i_GetPageCount() const { return static_cast<int>(m_vPages.size()); }
    CSIPropertyPage* mfn_p_GetPage(int index) const;
    int mfn_i_GetActiveIndex() const;
    void mfn_v_SetActivePage(int index);
    bool mfn_b_IsWizard() const { return m_bWizard; }

    // Shows the sheet modally: IDOK, ID_WIZFINISH or IDCANCEL.
    int DoModal();
    // Enter: OK; in a wizard Finish when offered, else Next, else nothing.
    void mfn_v_PressEnter();
    // Wizard: Finish only on the last page of the walk (set before the
    // sheet is shown); otherwise on every page.
    void mfn_v_SetFinishOnLastPageOnly(bool only);
    // Enables Back, Next and Finish for the active page.
    void mfn_v_UpdateWizardButtons();
    QPushButton* mfn_p_GetNextButton() const { return m_pNext; }
    QPushButton* mfn_p_GetFinishButton() const { return m_pFinish; }
    bool OnHelp();

    std::string m_sHelpTopic;
    QString m_sCaption;

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void mfn_v_BuildWindow();
    void mfn_v_AddPageWidget(int index, CSIPropertyPage* page);
    void mfn_v_WatchKeys(QWidget* page);
    void mfn_v_FocusFirstField();
    void mfn_v_OnNext();
    void mfn_v_OnBack();
    void mfn_v_OnFinish();

    const bool m_bWizard;
    bool m_bFinishOnLastPageOnly = false;
    std::vector<CSIPropertyPage*> m_vPages;
    QTabWidget* m_pTabs = nullptr;
    QStackedWidget* m_pStack = nullptr;
    QPushButton* m_pBack = nullptr;
    QPushButton* m_pNext = nullptr;
    QPushButton* m_pFinish = nullptr;
};
