// Copyright (c) Kurmo Rivex developers.
//
// The Servers page and the per-server dialog on the offscreen platform:
// proposed names, the Add wizard per source, page arrangement when editing,
// the checks on OK, Remove and Clear. Screenshots go to the build folder's
// "screenshots/".
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "GuiTestSupport.h"
#include "ModalDriver.h"
#include "dialogs/LoadBalancingServerPage.h"
#include "foundation/DataDir.h"
#include "foundation/FileUtil.h"

namespace {

// Fills in the FTP host, the HTTP address and a log file whatever the type is, so a test can
// switch the source and still have those fields set. The ODBC fields stay unset; a test that needs
// them sets them itself.
CServerLogCfgData fn_x_Server(const std::string& name, int type) {
    CServerLogCfgData server;
    server.m_sName = name;
    server.m_iType = type;
    server.m_xFTPServer.m_sServer = "ftp.example.com";
    server.m_xHttpServer.m_sServerURL = "www.example.com";
    server.m_vsFile = {"/var/log/" + name + ".log"};
    return server;
}

QStringList fn_v_Titles(const CKurmoPropertySheet& sheet) {
    QStringList titles;
    for (int i = 0; i < sheet.mfn_i_GetPageCount(); ++i) titles << sheet.mfn_p_GetPage(i)->windowTitle();
    return titles;
}

// Clicks the first visible button with exactly this text. A button counts as visible only once its
// window is shown, so show the sheet first. Whether it is enabled is not checked: click() on a
// disabled button does nothing. A missing button is a non-fatal failure, so the calling script
// runs on.
void fn_v_Press(QWidget* sheet, const QString& text) {
    for (QPushButton* button : sheet->findChildren<QPushButton*>())
        if (button->text() == text && button->isVisible()) {
            button->click();
            QApplication::processEvents();
            return;
        }
    ADD_FAILURE() << text.toStdString();
}

class LoadBalancingServerPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The space and the exclamation mark are there for the cache folder test, which expects
        // them as underscores: "My_Shop_".
        m_xPage.m_fnGetProjectName = [] { return std::string("My Shop!"); };
        m_xPage.show();
        QApplication::processEvents();
    }
    // Adds a server through the wizard; script fills it in on the shown
    // dialog.
    void Add(const std::function<void(CServerLogCfgDlg&)>& script) {
        // Stands in for running the dialog modally, so the script works on it directly. It refers
        // to script by reference and is good for this OnAdd only; a test that goes on to OnEdit
        // sets a runner of its own.
        m_xPage.m_fnRunServerDlg = [&](CServerLogCfgDlg& dialog) {
            dialog.show();
            QApplication::processEvents();
            script(dialog);
            // Ends the wizard as Finish only if every page accepts its input; otherwise it counts
            // as cancelled and the server is not expected in the list.
            return dialog.mfn_b_ValidateAllPages() ? CKurmoPropertySheet::ID_WIZFINISH : CKurmoPropertySheet::IDCANCEL;
        };
        m_xPage.OnAdd();
    }
    // setCurrentIndex does not emit activated, the signal of a user's own pick, so the handler is
    // called by hand. The source value doubles as the combo box index, so the two orders have to
    // agree.
    static void ChooseSource(CServerLogCfgDlg& dialog, int source) {
        dialog.m_pFormat->m_pSource->setCurrentIndex(source);
        dialog.m_pFormat->OnSelEndOkSource(source);
    }

    // Members are built in this order and destroyed in reverse, so the private home is in place
    // before the page exists and outlives it.
    CGuiTestHome m_xHome;
    CTempDir m_xDir;
    CLoadBalancingServerPage m_xPage;
};

TEST_F(LoadBalancingServerPageTest, NewServerNames) {
    struct SCase {
        std::vector<std::string> rows;
        const char* proposed;
    };
    // The names fit a number that starts at the row count plus one and rises while it is taken.
    // With "Server 1" and "Server 3" it starts at 3, which is taken, and gives 4; the gap at 2 is
    // not filled. "server 3" differs in case and does not block "Server 3".
    const SCase cases[] = {
        {{}, "Server 1"},
        {{"Server 1", "Server 2"}, "Server 3"},
        {{"Server 1", "Server 3"}, "Server 4"},
        {{"server 3", "Web"}, "Server 3"},
    };
    for (const SCase& c : cases) {
        m_xPage.m_vServers.clear();
        for (const std::string& name : c.rows) m_xPage.m_vServers.push_back(fn_x_Server(name, 0));
        // UpdateData(false) fills the list from m_vServers; UpdateData(true) writes the list back.
        m_xPage.UpdateData(false);
        EXPECT_EQ(m_xPage.mfn_s_GetNewServerName(), c.proposed);
    }
}

TEST_F(LoadBalancingServerPageTest, WizardAddsAnFtpServerWithItsCacheFolder) {
    Add([&](CServerLogCfgDlg& dialog) {
        EXPECT_EQ(dialog.m_pFormat->m_pName->text(), QStringLiteral("Server 1"));
        EXPECT_EQ(dialog.mfn_i_GetPageCount(), 6);
        // The blanks around the name must be gone both in the proposed cache folder and in the
        // saved server.
        dialog.m_pFormat->m_pName->setText(QStringLiteral(" Web 1 "));
        ChooseSource(dialog, CServerLogCfgData::eFTP);
        EXPECT_EQ(dialog.mfn_i_GetPageCount(), 6);  // the wizard keeps every page
        fn_v_Press(&dialog, QStringLiteral("Next >"));
        // All six pages are in the sheet, yet Next goes straight to the page of the chosen source.
        EXPECT_EQ(dialog.mfn_p_GetPage(dialog.mfn_i_GetActiveIndex()), dialog.m_pFTP);
        dialog.m_pFTP->findChild<QLineEdit*>()->setText(QStringLiteral("ftp://logs.example.com"));
        fn_v_Press(&dialog, QStringLiteral("Next >"));
        EXPECT_EQ(dialog.mfn_p_GetPage(dialog.mfn_i_GetActiveIndex()), dialog.m_pDownload);
        // The proposal joins the project and server names with unsuitable characters replaced: "My
        // Shop!" and "Web 1" give "My_Shop_/Web_1".
        EXPECT_EQ(dialog.m_pDownload->findChild<QLineEdit*>()->text().toStdString(),
                  fn_s_GetDataDir() + "logs/My_Shop_/Web_1");
        // Moves the cache into the test's temporary folder; "cache" does not exist there yet and
        // must be a folder at the end.
        dialog.m_pDownload->findChild<QLineEdit*>()->setText(QString::fromStdString(m_xDir.file("cache")));
        fn_v_Press(&dialog, QStringLiteral("Next >"));
        EXPECT_EQ(dialog.mfn_p_GetPage(dialog.mfn_i_GetActiveIndex()), dialog.m_pLogFiles);
        // The trailing line break must not add an empty second file name.
        dialog.m_pLogFiles->m_pEdit->setPlainText(QStringLiteral("access.log\n"));
        // Back has to retrace the way of the chosen source, skipping the pages of the others just
        // as Next does.
        fn_v_Press(&dialog, QStringLiteral("< Back"));
        EXPECT_EQ(dialog.mfn_p_GetPage(dialog.mfn_i_GetActiveIndex()), dialog.m_pDownload);
        fn_v_Press(&dialog, QStringLiteral("< Back"));
        EXPECT_EQ(dialog.mfn_p_GetPage(dialog.mfn_i_GetActiveIndex()), dialog.m_pFTP);
    });
    ASSERT_TRUE(m_xPage.UpdateData(true));
    ASSERT_EQ(m_xPage.m_vServers.size(), 1u);
    const CServerLogCfgData& server = m_xPage.m_vServers[0];
    EXPECT_EQ(server.m_sName, "Web 1");
    EXPECT_EQ(server.m_iType, CServerLogCfgData::eFTP);
    EXPECT_EQ(server.m_xFTPServer.m_sServer, "logs.example.com");
    EXPECT_EQ(server.m_xDownloadCache.m_iType, 1);
    EXPECT_TRUE(fn_b_IsDir(m_xDir.file("cache")));
    EXPECT_EQ(server.m_vsFile, kvector<std::string>{"access.log"});
}

TEST_F(LoadBalancingServerPageTest, WizardAddsAnOdbcServer) {
    Add([](CServerLogCfgDlg& dialog) {
        ChooseSource(dialog, CServerLogCfgData::eODBC);
        fn_v_Press(&dialog, QStringLiteral("Next >"));
        // A fatal assertion in a lambda leaves only the lambda; Add still validates the dialog and
        // OnAdd still finishes.
        ASSERT_EQ(dialog.mfn_p_GetPage(dialog.mfn_i_GetActiveIndex()), dialog.m_pODBC);
        dialog.m_pODBC->m_pDataSource->setText(QStringLiteral("weblogs"));
        dialog.m_pODBC->m_pTable->setEditText(QStringLiteral("iislog"));
        fn_v_Press(&dialog, QStringLiteral("Next >"));  // the last page: stays
        EXPECT_EQ(dialog.mfn_p_GetPage(dialog.mfn_i_GetActiveIndex()), dialog.m_pODBC);
    });
    m_xPage.UpdateData(true);
    ASSERT_EQ(m_xPage.m_vServers.size(), 1u);
    EXPECT_EQ(m_xPage.m_vServers[0].m_iType, CServerLogCfgData::eODBC);
    EXPECT_EQ(m_xPage.m_vServers[0].m_xODBC.m_sConnectName, "weblogs");
    EXPECT_EQ(m_xPage.m_vServers[0].m_xODBC.m_sTableName, "iislog");
    EXPECT_EQ(m_xPage.m_vServers[0].m_sName, "Server 1");
}

TEST_F(LoadBalancingServerPageTest, EditArrangesThePagesBySource) {
    // false gives the edit form of the dialog. Unlike the wizard, it holds only the pages that the
    // current source uses.
    CServerLogCfgDlg dialog(false);
    dialog.mfn_v_LoadFromServer(fn_x_Server("Web", CServerLogCfgData::eFTP));
    dialog.show();
    QApplication::processEvents();
    // FTP comes first and last, so the final round shows that pages taken out by other sources
    // return in their proper order.
    const std::pair<int, QStringList> cases[] = {
        {CServerLogCfgData::eFTP, {"Format", "FTP", "Download", "File Names"}},
        {CServerLogCfgData::eODBC, {"Format", "ODBC"}},
        {CServerLogCfgData::eHTTP, {"Format", "HTTP", "Download", "File Names"}},
        {CServerLogCfgData::eLocal, {"Format", "File Names"}},
        {CServerLogCfgData::eFTP, {"Format", "FTP", "Download", "File Names"}},
    };
    for (const auto& [source, titles] : cases) {
        ChooseSource(dialog, source);
        EXPECT_EQ(fn_v_Titles(dialog), titles) << source;
    }
    fn_v_Screenshot(&dialog, "server-edit.png");
}

TEST_F(LoadBalancingServerPageTest, OkOnHttpServerChecksTheUnseenDownloadPage) {
    CServerLogCfgData server = fn_x_Server("Web", CServerLogCfgData::eHTTP);
    server.m_xDownloadCache = {1, m_xDir.file("gone")};
    // No has to come before Yes: Yes creates the folder, and a later round would then find it and
    // have no question to answer.
    for (QMessageBox::StandardButton reply : {QMessageBox::No, QMessageBox::Yes}) {
        CServerLogCfgDlg dialog(false);
        dialog.mfn_v_LoadFromServer(server);
        dialog.show();
        QApplication::processEvents();
        // Must exist before accept(), which does not return while a message box is open; the timer
        // in here clicks the button.
        CMessageBoxAnswer answer(reply);
        dialog.accept();
        EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{m_xDir.file("gone") + " does not exist. Do you want to create it?"});
        // No keeps the dialog open and creates nothing; Yes creates the folder and lets the dialog
        // close.
        EXPECT_EQ(dialog.isVisible(), reply == QMessageBox::No);
        EXPECT_EQ(fn_b_IsDir(m_xDir.file("gone")), reply == QMessageBox::Yes);
    }
    // An empty server name stays on the Format page.
    CServerLogCfgDlg dialog(false);
    dialog.mfn_v_LoadFromServer(fn_x_Server("Web", CServerLogCfgData::eLocal));
    dialog.show();
    QApplication::processEvents();
    // A name of blanks only counts as empty.
    dialog.m_pFormat->m_pName->setText(QStringLiteral("  "));
    CMessageBoxAnswer answer;
    dialog.accept();
    EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{"Please enter name for server"});
    EXPECT_TRUE(dialog.isVisible());
}

// The Add wizard offers Finish on the last page of its way only.
TEST_F(LoadBalancingServerPageTest, WizardOffersFinishOnItsLastPageOnly) {
    // The numbers count the pages on the way, Format included: Local has Format and File Names,
    // FTP has Format, FTP, Download and File Names, ODBC has Format and ODBC.
    const std::pair<int, int> cases[] = {{CServerLogCfgData::eLocal, 2},
                                         {CServerLogCfgData::eFTP, 4},
                                         {CServerLogCfgData::eODBC, 2}};
    for (const auto& [source, pages] : cases) {
        CServerLogCfgDlg dialog(true);
        dialog.show();
        QApplication::processEvents();
        dialog.m_pFormat->m_pName->setText(QStringLiteral("Web"));
        ChooseSource(dialog, source);
        // Next has to get through the FTP and Download pages in the FTP round, and nothing here
        // would answer a message box, so both are set up beforehand. The other rounds do not visit
        // them.
        dialog.m_pFTP->findChild<QLineEdit*>()->setText(QStringLiteral("ftp.example.com"));
        dialog.m_pDownload->m_cacheInfo.m_iType = 0;
        std::vector<bool> finish;
        for (int step = 0; step < 6; ++step) {
            // Finish is read before moving on, so there is one entry per page, the last page
            // included. The step limit matches the six pages of the wizard and ends the loop even
            // if Next stays enabled.
            finish.push_back(dialog.mfn_p_GetFinishButton()->isEnabled());
            if (!dialog.mfn_p_GetNextButton()->isEnabled()) break;
            fn_v_Press(&dialog, QStringLiteral("Next >"));
        }
        // For FTP this is false, false, false, true. Comparing whole vectors checks the number of
        // pages as well as the place of Finish.
        std::vector<bool> expected(static_cast<size_t>(pages), false);
        expected.back() = true;
        EXPECT_EQ(finish, expected) << source;
    }
}

// A server with nothing to read is refused with its page's message, also
// when that page was never shown.
TEST_F(LoadBalancingServerPageTest, ServerWithNothingToReadIsRefused) {
    CServerLogCfgData noHost = fn_x_Server("Web", CServerLogCfgData::eFTP);
    noHost.m_xFTPServer.m_sServer = " ";
    CServerLogCfgData noFile = fn_x_Server("Web", CServerLogCfgData::eLocal);
    noFile.m_vsFile.clear();
    CServerLogCfgData noTable = fn_x_Server("Web", CServerLogCfgData::eODBC);
    // With the data source given, the missing table is the only thing left to complain about.
    noTable.m_xODBC.m_sConnectName = "weblogs";
    const std::pair<CServerLogCfgData, const char*> cases[] = {{noHost, "Please enter server url."},
                                                               {noFile, "Please enter a log file name."},
                                                               {noTable, "Please input table name."}};
    for (const auto& [server, told] : cases) {
        CServerLogCfgDlg dialog(false);
        dialog.mfn_v_LoadFromServer(server);
        dialog.show();
        QApplication::processEvents();
        CMessageBoxAnswer answer;
        dialog.accept();
        // Exactly one message is expected: the first refusal ends the check and leaves the dialog
        // open.
        EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{told});
        EXPECT_TRUE(dialog.isVisible());
    }
}

TEST_F(LoadBalancingServerPageTest, EditRemoveAndClearTakeEffectOnSave) {
    m_xPage.m_vServers = {fn_x_Server("A", 0), fn_x_Server("B", 1), fn_x_Server("C", 2)};
    m_xPage.UpdateData(false);
    {
        CMessageBoxAnswer answer;
        // Nothing is selected yet, so Edit only tells the user and opens no dialog.
        m_xPage.OnEdit();
        EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{"Please select the server that you want to edit first."});
    }
    m_xPage.m_pList->topLevelItem(1)->setSelected(true);
    m_xPage.m_fnRunServerDlg = [](CServerLogCfgDlg& dialog) {
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Properties for B"));
        EXPECT_EQ(fn_v_Titles(dialog), (QStringList{"Format", "FTP", "Download", "File Names"}));
        // Sets the page's member rather than its edit box; the page takes the name from there when
        // the runner returns IDOK.
        dialog.m_pFormat->m_sServerName = "B2";
        return CKurmoPropertySheet::IDOK;
    };
    m_xPage.OnEdit();
    // The list already shows the new name while m_vServers still holds the old one; edits reach it
    // only through UpdateData(true).
    EXPECT_EQ(m_xPage.m_pList->topLevelItem(1)->text(0), QStringLiteral("B2"));
    EXPECT_EQ(m_xPage.m_vServers[1].m_sName, "B");

    // Row 1 is still selected from the edit, so Remove takes both A and B2 and leaves C.
    m_xPage.m_pList->topLevelItem(0)->setSelected(true);
    m_xPage.OnRemove();
    EXPECT_EQ(m_xPage.m_vServers.size(), 3u);
    m_xPage.UpdateData(true);
    ASSERT_EQ(m_xPage.m_vServers.size(), 1u);
    EXPECT_EQ(m_xPage.m_vServers[0].m_sName, "C");
    // The rest of the record must stay with its row, not just the name: C keeps its own log file
    // after the rows before it are gone.
    EXPECT_EQ(m_xPage.m_vServers[0].m_vsFile, kvector<std::string>{"/var/log/C.log"});
    m_xPage.OnClear();
    m_xPage.UpdateData(true);
    EXPECT_TRUE(m_xPage.m_vServers.empty());
}

TEST(LoadBalancingServerSheetTest, ProjectNameComesFromTheGeneralPage) {
    CGuiTestHome home;
    CKurmoPropertySheet sheet(QStringLiteral("Project"), true);
    auto* general = new CProjectInfoPage;
    auto* servers = new CLoadBalancingServerPage;
    sheet.AddPage(general);
    sheet.AddPage(servers);
    // No m_fnGetProjectName is set here, so the name has to come from the other page of the same
    // sheet, which is still blank.
    EXPECT_EQ(servers->mfn_s_GetProjectName(), "");
    // Changed after the first query to show that the name is looked up on each call and not kept
    // from the first.
    general->m_sProjectName = "Shop";
    EXPECT_EQ(servers->mfn_s_GetProjectName(), "Shop");
}

TEST_F(LoadBalancingServerPageTest, Screenshots) {
    m_xPage.m_vServers = {fn_x_Server("Web Server 1", 1), fn_x_Server("Web Server 2", 2)};
    m_xPage.UpdateData(false);
    // A fixed size keeps the picture's dimensions the same from run to run.
    m_xPage.resize(460, 320);
    fn_v_Screenshot(&m_xPage, "project-servers.png");
    Add([](CServerLogCfgDlg& dialog) { fn_v_Screenshot(&dialog, "server-wizard.png"); });
}

}  // namespace
