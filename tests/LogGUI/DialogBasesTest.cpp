// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "GuiTestSupport.h"
#include "dialogs/ConfirmDlg.h"
#include "dialogs/HtmlHelpDialog.h"
#include "dialogs/KurmoFileDialog.h"
#include "dialogs/KurmoPropertySheet.h"
#include "dialogs/PasswordSecureEdit.h"
#include "foundation/DataDir.h"
#include "win32/Win32Shell.h"

namespace {

// A page with a one-line and a multi-line field; "bad" in the one-line
// field fails its validation.
class CTestPage : public CSIPropertyPage {
public:
    // The one-line field goes into the layout first, and the wizard test counts on it being the
    // page's first field, the one that gets the focus when the page is shown. Both fields are
    // children of the page and are destroyed with it.
    explicit CTestPage(const QString& title) : CSIPropertyPage(title) {
        auto* layout = new QVBoxLayout(this);
        m_pLine = new QLineEdit(this);
        m_pText = new QPlainTextEdit(this);
        layout->addWidget(m_pLine);
        layout->addWidget(m_pText);
    }
    // Loading the controls (false) succeeds without being counted, so m_iValidations rises just
    // when the page is asked to check its fields. The count goes up before the comparison, so a
    // failed check is counted too.
    bool DoDataExchange(bool saveToMembers) override {
        if (!saveToMembers) return true;
        ++m_iValidations;
        return m_pLine->text() != QLatin1String("bad");
    }
    // Hands the sheet whatever the test put in m_iNext. A test that sets 2 on the first page makes
    // Next, and the way that Finish checks, jump from page 0 to page 2.
    int OnWizardNext() override { return m_iNext; }
    QLineEdit* m_pLine;
    QPlainTextEdit* m_pText;
    int m_iValidations = 0;
    int m_iNext = -1;  // where Next leads; -1 the next page
};

class DialogBasesTest : public ::testing::Test {
protected:
    // A default-constructed QSettings finds its store through these two names.
    // ConfirmAlwaysRemindState reads the stored state that way, so the names must be set before a
    // test body runs.
    void SetUp() override {
        QApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
        QApplication::setApplicationName(QStringLiteral("Kurmo Rivex"));
    }
    // Reads the pages through the sheet's own index and not from the tabs, so the result is the
    // order the sheet keeps even before it is shown.
    static std::vector<QString> Titles(const CKurmoPropertySheet& sheet) {
        std::vector<QString> titles;
        for (int i = 0; i < sheet.mfn_i_GetPageCount(); ++i) titles.push_back(sheet.mfn_p_GetPage(i)->windowTitle());
        return titles;
    }
    // As a fixture member it is built anew for each test, before SetUp runs, and outlives the
    // sheets and dialogs that are locals of the test body.
    CGuiTestHome home;
};

// Traced: A, B; C at 1 gives A, C, B; D at 3, the count, gives A, C, B, D. With four pages, 5 and
// -1 are both out of range and leave the order alone.
TEST_F(DialogBasesTest, InsertPageKeepsOrderAndRefusesBadIndexes) {
    CKurmoPropertySheet sheet(QStringLiteral("Sheet"), false);
    sheet.AddPage(new CTestPage("A"));
    sheet.AddPage(new CTestPage("B"));
    sheet.mfn_v_InsertPage(1, new CTestPage("C"));
    sheet.mfn_v_InsertPage(3, new CTestPage("D"));  // the count appends
    auto* refused = new CTestPage("E");
    sheet.mfn_v_InsertPage(5, refused);             // count + 1
    sheet.mfn_v_InsertPage(-1, refused);
    EXPECT_EQ(Titles(sheet), (std::vector<QString>{"A", "C", "B", "D"}));
    // The sheet did not take the refused page, so the test still owns it and has to free it.
    delete refused;

    sheet.show();
    auto* tabs = sheet.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    // With the sheet open, the new page has to reach the tab widget as well as the page list: four
    // tabs become five and F is the first.
    sheet.mfn_v_InsertPage(0, new CTestPage("F"));  // while open
    EXPECT_EQ(tabs->count(), 5);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("F"));
    // The order is now F, A, C, B, D, so index 2 is C. Inserting a page the sheet already holds
    // must not list it twice, hence still five.
    sheet.mfn_v_InsertPage(1, sheet.mfn_p_GetPage(2));  // already in the sheet
    EXPECT_EQ(sheet.mfn_i_GetPageCount(), 5);
}

TEST_F(DialogBasesTest, ValidatesOnlyPagesThatWereShown) {
    CKurmoPropertySheet sheet(QStringLiteral("Sheet"), false);
    auto* first = new CTestPage("First");
    auto* second = new CTestPage("Second");
    sheet.AddPage(first);
    sheet.AddPage(second);
    // This text would fail the check if the page were asked, so the successful validation below
    // shows that the page was skipped.
    second->m_pLine->setText(QStringLiteral("bad"));  // never shown: not looked at
    sheet.show();
    EXPECT_TRUE(first->mfn_b_IsInitialized());
    EXPECT_FALSE(second->mfn_b_IsInitialized());
    EXPECT_TRUE(sheet.mfn_b_ValidateAllPages());
    EXPECT_EQ(first->m_iValidations, 1);
    EXPECT_EQ(second->m_iValidations, 0);

    // Activating the page initializes it, and from then on it takes part in the check, where its
    // "bad" text fails the whole sheet.
    sheet.mfn_v_SetActivePage(1);
    EXPECT_TRUE(second->mfn_b_IsInitialized());
    EXPECT_FALSE(sheet.mfn_b_ValidateAllPages());
}

TEST_F(DialogBasesTest, EnterClosesAsOkButNotInAMultiLineField) {
    CKurmoPropertySheet sheet(QStringLiteral("Sheet"), false);
    auto* page = new CTestPage("Page");
    sheet.AddPage(page);
    sheet.show();
    // The multi-line field uses Return for a line break, so the key must not reach the sheet's OK
    // handling. The lone newline in the text proves where it went.
    QTest::keyClick(page->m_pText, Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(page->m_pText->toPlainText(), QStringLiteral("\n"));

    page->m_pLine->setText(QStringLiteral("bad"));
    QTest::keyClick(page->m_pLine, Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible());  // validation failed: stays open
    page->m_pLine->setText(QStringLiteral("good"));
    // The check reads the field afresh at each Enter, so correcting the text is enough for the
    // same key to close the sheet.
    QTest::keyClick(page->m_pLine, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), CKurmoPropertySheet::IDOK);
}

// Without the last-page-only setting, Finish is offered from the start, so Enter on the first of
// two pages ends the wizard. Key_Enter is the keypad key, while the other tests send Key_Return.
TEST_F(DialogBasesTest, EnterFinishesAWizard) {
    CKurmoPropertySheet sheet(QStringLiteral("Wizard"), true);
    auto* page = new CTestPage("Step 1");
    sheet.AddPage(page);
    sheet.AddPage(new CTestPage("Step 2"));
    sheet.show();
    QTest::keyClick(page->m_pLine, Qt::Key_Enter);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), CKurmoPropertySheet::ID_WIZFINISH);
}

// Enter in a wizard that offers Finish on its last page only: Next until
// there, and focus on the first field of each page, so that typing never
// presses a button; a page's failed check keeps the wizard where it is.
TEST_F(DialogBasesTest, EnterInAWizardGoesNextUntilFinishIsOffered) {
    struct SCase {
        const char* name;
        const char* firstLine;  // typed on the first page
        // An upper limit: the loop below stops sooner if the wizard closes.
        int enters;
        int page;               // active afterwards; -1 finished
    } cases[] = {
        {"OneEnter", "x", 1, 1},
        {"TwoEnters", "x", 2, 2},
        {"ToTheEnd", "x", 3, -1},
        {"CheckFails", "bad", 3, 0},
    };
    // Each case gets its own sheet and pages, so neither the active page nor typed text carries
    // over. In "TwoEnters" the active index goes 0, 1, 2; in "CheckFails" all three Enters are
    // turned down on page 0.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKurmoPropertySheet sheet(QStringLiteral("Wizard"), true);
        std::vector<CTestPage*> pages;
        for (const char* title : {"Step 1", "Step 2", "Step 3"}) {
            pages.push_back(new CTestPage(QString::fromLatin1(title)));
            sheet.AddPage(pages.back());
        }
        sheet.mfn_v_SetFinishOnLastPageOnly(true);
        sheet.show();
        // focusWidget() names the child that has the focus or would get it on activation, so the
        // check does not depend on the window being active.
        EXPECT_EQ(sheet.focusWidget(), pages[0]->m_pLine);
        EXPECT_FALSE(sheet.mfn_p_GetFinishButton()->isEnabled());
        pages[0]->m_pLine->setText(QString::fromLatin1(c.firstLine));
        // The target is looked up anew for every key, because a successful Next moves the focus to
        // the next page's field. The third Enter of "ToTheEnd" closes the sheet, which also ends
        // the loop.
        for (int i = 0; i < c.enters && sheet.isVisible(); ++i)
            QTest::keyClick(sheet.focusWidget() ? sheet.focusWidget() : &sheet, Qt::Key_Return);
        if (c.page < 0) {
            EXPECT_FALSE(sheet.isVisible());
            EXPECT_EQ(sheet.result(), CKurmoPropertySheet::ID_WIZFINISH);
            continue;
        }
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.mfn_i_GetActiveIndex(), c.page);
        EXPECT_EQ(sheet.focusWidget(), pages[static_cast<size_t>(c.page)]->m_pLine);
        // Finish and Next exclude each other here: on indexes 0 and 1 just Next is enabled, on
        // index 2 just Finish.
        EXPECT_EQ(sheet.mfn_p_GetFinishButton()->isEnabled(), c.page == 2);
        EXPECT_EQ(sheet.mfn_p_GetNextButton()->isEnabled(), c.page < 2);
    }
}

// Finish checks the pages on the wizard's way, not a page the user saw on
// another way (Next jumps over it now).
TEST_F(DialogBasesTest, WizardValidatesOnlyThePagesOnItsWay) {
    CKurmoPropertySheet sheet(QStringLiteral("Wizard"), true);
    std::vector<CTestPage*> pages;
    for (const char* title : {"Choice", "Unused", "Last"}) {
        pages.push_back(new CTestPage(QString::fromLatin1(title)));
        sheet.AddPage(pages.back());
    }
    sheet.show();
    // Going through page 1 marks it as shown. Otherwise it would be skipped for that reason, and
    // the test would say nothing about the wizard's way.
    sheet.mfn_v_SetActivePage(1);
    pages[1]->m_pLine->setText(QStringLiteral("bad"));
    sheet.mfn_v_SetActivePage(2);
    EXPECT_FALSE(sheet.mfn_b_ValidateAllPages());
    EXPECT_EQ(sheet.mfn_i_GetActiveIndex(), 1);  // shown where it fails
    // With -1 the way was 0, 1, 2 and stopped at the bad page 1. With 2 it is 0, 2, so the bad
    // text no longer matters.
    pages[0]->m_iNext = 2;
    EXPECT_TRUE(sheet.mfn_b_ValidateAllPages());
    // One check for each of the two ValidateAllPages calls; changing the page with
    // mfn_v_SetActivePage adds none.
    EXPECT_EQ(pages[0]->m_iValidations, 2);
}

struct SPathCase {
    const char* name;
    bool explorer;
    // Holds NUL characters inside the text, so the cases need the s suffix; a plain literal would
    // end at its first NUL.
    std::string buffer;
    std::vector<std::string> paths;
};

// With several files the first entry is the folder and the rest are names joined to it, so
// "/var/log", "a.log" gives "/var/log/a.log". A single file is stored as its full path. The root
// folder must not yield a double slash, and the old style separates entries by blanks.
TEST_F(DialogBasesTest, NextPathNameWalksASelection) {
    using namespace std::string_literals;
    // clang-format off
    const SPathCase cases[] = {
        {"one file",          true,  "/var/log/a.log\0\0"s,                   {"/var/log/a.log"}},
        {"three files",       true,  "/var/log\0a.log\0b.log\0c.log\0\0"s,    {"/var/log/a.log", "/var/log/b.log", "/var/log/c.log"}},
        {"root folder",       true,  "/\0a.log\0b.log\0\0"s,                  {"/a.log", "/b.log"}},
        {"old style",         false, "/logs a.log b.log"s,                    {"/logs/a.log", "/logs/b.log"}},
    };
    // clang-format on
    for (const SPathCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKurmoFileDialog dialog;
        dialog.m_bExplorer = c.explorer;
        dialog.m_sFileName = c.buffer;
        std::vector<std::string> paths;
        // The position is both input and output: each mfn_s_GetNextPathName call moves it on and
        // sets it to kEnd after the last path, which is what ends the loop.
        size_t pos = dialog.mfn_i_GetStartPosition();
        while (pos != CKurmoFileDialog::kEnd) paths.push_back(dialog.mfn_s_GetNextPathName(pos));
        EXPECT_EQ(paths, c.paths);
    }
}

TEST_F(DialogBasesTest, SelectionIsStoredAsTheDialogStoresIt) {
    CKurmoFileDialog dialog;
    dialog.mfn_v_SetSelection("/srv/logs", {"x.log", "y.log"});
    size_t pos = dialog.mfn_i_GetStartPosition();
    EXPECT_EQ(dialog.mfn_s_GetNextPathName(pos), "/srv/logs/x.log");
    EXPECT_EQ(dialog.mfn_s_GetNextPathName(pos), "/srv/logs/y.log");
    // The end is already reached when the last path has been handed out, not on one further call.
    EXPECT_EQ(pos, CKurmoFileDialog::kEnd);
    EXPECT_EQ(CKurmoFileDialog::mfn_s_GetQtFilter(),
              QStringLiteral("Log files(*log*;*.gz;*.zip;*.bz) (*log* *.log *.gz *.zip *.bz);;All files (*)"));
}

// Answers the confirm dialog that exec() shows: box state, then Yes or No.
void fn_v_AnswerConfirm(bool remind, QDialogButtonBox::StandardButton button) {
    // Must be called before mfn_i_DoModal: the timer fires inside the dialog's own event loop,
    // when the dialog is the active modal widget. The arguments are captured by value because this
    // function has returned by then.
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<CConfirmDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The box is set before the click, since the click closes the dialog.
        dialog->mfn_p_GetCheckBox()->setChecked(remind);
        dialog->findChild<QDialogButtonBox*>()->button(button)->click();
    });
}

TEST_F(DialogBasesTest, ConfirmAlwaysRemindState) {
    {
        CConfirmDlg first;
        first.m_sProjectName = "Site";
        first.m_sProfileName = "General";
        EXPECT_TRUE(first.mfn_p_GetCheckBox()->isChecked());  // first use
        EXPECT_EQ(first.mfn_s_GetMessage(),
                  QStringLiteral("Reports for Site - General have been generated.\n\nDo you want to view the report now?"));
        // Answering No reports IDCANCEL, and the cleared box is taken over all the same.
        fn_v_AnswerConfirm(false, QDialogButtonBox::No);
        EXPECT_EQ(first.mfn_i_DoModal(), CConfirmDlg::IDCANCEL);
        EXPECT_FALSE(first.m_bAlwaysRemind);
    }
    EXPECT_EQ(QSettings().value(QStringLiteral("Confirm/AlwaysRemind")).toInt(), 0);
    CConfirmDlg later;
    // No answer is queued this time, so a dialog that did show itself would wait for input; the
    // stored state alone has to give IDYES.
    EXPECT_EQ(later.mfn_i_DoModal(), CConfirmDlg::IDYES);  // answered without being shown
    EXPECT_FALSE(later.isVisible());
}

TEST_F(DialogBasesTest, ConfirmYesWithTheBoxClearedStopsAsking) {
    {
        CConfirmDlg dialog;
        fn_v_AnswerConfirm(false, QDialogButtonBox::Yes);
        EXPECT_EQ(dialog.mfn_i_DoModal(), CConfirmDlg::IDYES);
    }
    EXPECT_EQ(CConfirmDlg().mfn_i_DoModal(), CConfirmDlg::IDYES);
}

TEST_F(DialogBasesTest, PasswordFieldGivesOthersTheDecoy) {
    CPasswordSecureEdit edit;
    QTest::keyClicks(&edit, QStringLiteral("s3cret"));
    EXPECT_EQ(edit.mfn_s_AnswerGetText(256), QStringLiteral("Are you password spyer?"));
    // The decoy has 23 characters, so it does not fit a size of 20. The answer is then empty, not
    // a shortened decoy.
    EXPECT_EQ(edit.mfn_s_AnswerGetText(20), QString());
    EXPECT_EQ(edit.mfn_s_GetPassword(), "s3cret");
    EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
}

// A dialog with a help topic of its own.
class CTopicDialog : public CHtmlHelpDialog {
public:
    explicit CTopicDialog(const std::string& topic) { m_sHelpTopic = topic; }
};

struct SHelpCase {
    const char* topic;
    const char* page;  // in the help folder
};

// F1 opens the dialog's page, and the contents for an empty topic, a
// topic without a page, or one that names a path out of the folder.
TEST_F(DialogBasesTest, F1OpensTheTopicOrElseTheContents) {
    // The temporary folder plays the program folder. secret.htm lies beside help and does exist,
    // so falling back to the contents for "../secret.htm" is due to the path and not to a missing
    // file.
    CTempDir program;
    ASSERT_EQ(::mkdir(program.file("help").c_str(), 0700), 0);
    fn_v_WriteWholeFile(program.file("help/index.htm"), "<html></html>");
    fn_v_WriteWholeFile(program.file("help/schedule.htm"), "<html></html>");
    fn_v_WriteWholeFile(program.file("secret.htm"), "<html></html>");
    fn_v_SetProgramDirForTest(program.path());
    std::vector<QUrl> opened;
    // Records the URL in place of a browser start and returns true, as if the page had been
    // opened.
    fn_v_SetUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    fn_v_WriteWholeFile(program.file("help/filters.htm"), "<html></html>");
    const SHelpCase cases[] = {{"schedule.htm", "schedule.htm"},
                               {"", "index.htm"},
                               {"np_general.htm", "index.htm"},
                               {"../secret.htm", "index.htm"},
                               {"filters.htm#ReturnCode", "filters.htm#ReturnCode"},
                               {"missing.htm#ReturnCode", "index.htm"}};
    for (const SHelpCase& c : cases) {
        SCOPED_TRACE(c.topic);
        // Emptied for each case, so that a size of one below means exactly one page opened by this
        // F1.
        opened.clear();
        CTopicDialog dialog(c.topic);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_F1);
        ASSERT_EQ(opened.size(), 1u);
        const std::string page = c.page;
        // The name is split at '#', because fromLocalFile would treat that sign as part of the
        // file name. "filters.htm#ReturnCode" becomes the file help/filters.htm with the fragment
        // ReturnCode; without '#', find gives npos and substr keeps the whole name.
        QUrl expected = QUrl::fromLocalFile(QString::fromStdString(program.file("help/") + page.substr(0, page.find('#'))));
        if (page.find('#') != std::string::npos) expected.setFragment(QString::fromStdString(page.substr(page.find('#') + 1)));
        EXPECT_EQ(opened[0], expected);
    }
    // The opener refers to the local vector, so it is replaced before that vector goes out of
    // scope.
    fn_v_SetUrlOpener({});
}

}  // namespace
