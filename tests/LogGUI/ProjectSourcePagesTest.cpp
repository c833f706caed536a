// Copyright (c) Kurmo Rivex developers.
//
// The FTP, HTTP and Download pages in a small source sheet on the
// offscreen platform: their data exchange, the checks of pages never
// shown, the proposed cache folder of a wizard and the wizard navigation.
// Screenshots go to the build folder's "screenshots/".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "GuiTestSupport.h"
#include "ModalDriver.h"
#include "dialogs/PasswordSecureEdit.h"
#include "dialogs/ProjectSourcePages.h"
#include "foundation/DataDir.h"
#include "foundation/FileUtil.h"

namespace {

// A sheet with a format page, the FTP, HTTP and Download pages and a file
// names page.
class CTestSourceSheet : public CKurmoPropertySheet, public CLogSourceSheet {
public:
    // The AddPage order fixes the page indexes used throughout: format 0, FTP 1, HTTP 2, Download
    // 3 and file names 4. Moving a page here breaks the expected indexes in the tests below.
    explicit CTestSourceSheet(bool wizard) : CKurmoPropertySheet(QStringLiteral("Project"), wizard) {
        auto* format = new CSIPropertyPage(QStringLiteral("Format"));
        fn_v_SetPageId(format, kIddFormat);
        auto* files = new CSIPropertyPage(QStringLiteral("File Names"));
        fn_v_SetPageId(files, kIddLogFiles);
        AddPage(format);
        AddPage(m_pFTP = new CFTPInfoPage);
        AddPage(m_pHTTP = new CHTTPInfoPage);
        AddPage(m_pDownload = new CDownloadInfoPage);
        AddPage(files);
    }
    int mfn_i_GetLogSource() const override { return m_iSource; }
    // The qualified call reads the sheet's own wizard state; without the qualifier the override
    // would call itself without end.
    bool mfn_b_IsWizard() const override { return CKurmoPropertySheet::mfn_b_IsWizard(); }
    CDownloadInfoPage* mfn_p_GetDownloadPage() override { return m_pDownload; }
    // Pending events are processed before returning, so the tests work on a page whose queued show
    // and layout events have been delivered.
    void Show(int index) {
        show();
        mfn_v_SetActivePage(index);
        QApplication::processEvents();
    }

    // Tests change this between calls to steer the navigation, because mfn_i_GetLogSource returns
    // its current value.
    int m_iSource = CServerLogCfgData::eFTP;
    CFTPInfoPage* m_pFTP;
    CHTTPInfoPage* m_pHTTP;
    CDownloadInfoPage* m_pDownload;
};

// Searches the page recursively, so index counts nested widgets too and must be below the number
// found. A QSpinBox contains a QLineEdit of its own; on the FTP page, index 0 is therefore the
// server edit only while that edit is found first.
template <class T>
T* Child(QWidget* page, int index = 0) {
    return page->findChildren<T*>().at(index);
}

class ProjectSourcePagesTest : public ::testing::Test {
protected:
    CGuiTestHome m_xHome;
    CTempDir m_xDir;
};

TEST_F(ProjectSourcePagesTest, ServerTextsAreCleanedOnSave) {
    struct SCase {
        const char* typed;
        const char* ftp;
        const char* http;
    };
    const SCase cases[] = {
        {"  logs.example.com ", "logs.example.com", "logs.example.com"},
        {"ftp://logs.example.com", "logs.example.com", "ftp://logs.example.com"},
        {" ftp://logs.example.com/var/log ", "logs.example.com/var/log", "ftp://logs.example.com/var/log"},
        {"http://www.example.com", "http://www.example.com", "http://www.example.com"},
    };
    // Each row gets a new sheet, so no text or stored value carries over from the row before.
    for (const SCase& c : cases) {
        CTestSourceSheet sheet(false);
        sheet.Show(1);
        sheet.Show(2);
        Child<QLineEdit>(sheet.m_pFTP)->setText(QString::fromLatin1(c.typed));
        Child<QLineEdit>(sheet.m_pHTTP)->setText(QString::fromLatin1(c.typed));
        ASSERT_TRUE(sheet.mfn_b_ValidateAllPages());
        EXPECT_EQ(sheet.m_pFTP->m_ftpInfo.m_sServer, c.ftp) << c.typed;
        EXPECT_EQ(sheet.m_pHTTP->m_httpInfo.m_sServerURL, c.http) << c.typed;
    }
}

TEST_F(ProjectSourcePagesTest, FtpPageExchangesEveryField) {
    CTestSourceSheet sheet(false);
    EXPECT_EQ(sheet.m_pFTP->m_ftpInfo.m_sUser, "anonymous");
    EXPECT_EQ(sheet.m_pDownload->m_cacheInfo.m_iType, 1);
    CFTPServerInfo info;
    info.m_sServer = "ftp.example.com";
    info.m_iPort = 2121;
    info.m_sUser = "web";
    info.m_sPassword = "s3cret";
    info.m_bPassive = false;
    info.m_bDelete = true;
    // The data is set before the page is shown, so finding 2121 in the spin box proves the way
    // from structure to controls.
    sheet.m_pFTP->m_ftpInfo = info;
    sheet.Show(1);
    EXPECT_EQ(Child<QSpinBox>(sheet.m_pFTP)->value(), 2121);
    EXPECT_EQ(Child<QSpinBox>(sheet.m_pFTP)->minimum(), 1);
    EXPECT_EQ(Child<QSpinBox>(sheet.m_pFTP)->maximum(), 65535);
    // Only the password is edited in the page. The other fields must come back from the controls
    // unchanged, which the comparison of the whole structure checks after info gets the same new
    // password.
    Child<CPasswordSecureEdit>(sheet.m_pFTP)->setText(QStringLiteral("changed"));
    ASSERT_TRUE(sheet.m_pFTP->UpdateData(true));
    info.m_sPassword = "changed";
    EXPECT_EQ(sheet.m_pFTP->m_ftpInfo, info);
}

// The checks work on the stored data, as neither server page has been shown. Three spaces count as
// empty after trimming, and the failed check makes the HTTP page, index 2, the active one.
TEST_F(ProjectSourcePagesTest, EmptyServerOfAPageNeverShownFailsOnItsPage) {
    CTestSourceSheet sheet(false);
    sheet.Show(0);
    sheet.m_pHTTP->m_httpInfo.m_sServerURL = "   ";
    // Must exist before the check runs, since it answers the message box and records its text.
    CMessageBoxAnswer answer;
    EXPECT_FALSE(sheet.m_pHTTP->mfn_b_CheckData(&sheet));
    EXPECT_EQ(sheet.mfn_i_GetActiveIndex(), 2);
    EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{"Please enter server url."});
    // A passing check also writes the trimmed server back into the page's data.
    sheet.m_pFTP->m_ftpInfo.m_sServer = " ftp.example.com ";
    EXPECT_TRUE(sheet.m_pFTP->mfn_b_CheckData(&sheet));
    EXPECT_EQ(sheet.m_pFTP->m_ftpInfo.m_sServer, "ftp.example.com");
}

TEST_F(ProjectSourcePagesTest, LeavingTheDownloadPageCreatesTheFolder) {
    CTestSourceSheet sheet(false);
    const std::string folder = m_xDir.file("cache/site");
    sheet.Show(3);
    // The spaces around the path must go before the folder is made and stored. No message box
    // answer is set up yet, because saving from the shown page is expected to create both folder
    // levels without asking.
    Child<QLineEdit>(sheet.m_pDownload)->setText(QString::fromStdString(" " + folder + " "));
    ASSERT_TRUE(sheet.m_pDownload->UpdateData(true));
    EXPECT_EQ(sheet.m_pDownload->m_cacheInfo.m_sLocation, folder);
    EXPECT_TRUE(fn_b_IsDir(folder));

    // An empty location: refused with type 1, kept with type 0.
    CMessageBoxAnswer answer;
    Child<QLineEdit>(sheet.m_pDownload)->clear();
    EXPECT_FALSE(sheet.m_pDownload->UpdateData(true));
    EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{"Please enter save location."});
    // Choosing the first radio button selects type 0 and disables the location edit, so the same
    // empty text now passes both the save and the later check.
    Child<QRadioButton>(sheet.m_pDownload, 0)->click();
    EXPECT_FALSE(Child<QLineEdit>(sheet.m_pDownload)->isEnabled());
    EXPECT_TRUE(sheet.m_pDownload->UpdateData(true));
    EXPECT_EQ(sheet.m_pDownload->m_cacheInfo.m_iType, 0);
    EXPECT_TRUE(sheet.m_pDownload->mfn_b_CheckData(&sheet));
}

TEST_F(ProjectSourcePagesTest, AVanishedFolderOfAPageNeverShownIsCreatedOnlyAfterYes) {
    for (QMessageBox::StandardButton reply : {QMessageBox::No, QMessageBox::Yes}) {
        CTestSourceSheet sheet(false);
        sheet.Show(0);
        // Each reply has its own path, so a folder made in one pass cannot affect the other.
        const std::string folder = m_xDir.file(reply == QMessageBox::Yes ? "yes/cache" : "no/cache");
        sheet.m_pDownload->m_cacheInfo.m_sLocation = folder;
        CMessageBoxAnswer answer(reply);
        EXPECT_EQ(sheet.m_pDownload->mfn_b_CheckData(&sheet), reply == QMessageBox::Yes);
        EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{folder + " does not exist. Do you want to create it?"});
        EXPECT_EQ(fn_b_IsDir(folder), reply == QMessageBox::Yes);
        // The Download page becomes active after either reply, even when the check succeeds.
        EXPECT_EQ(sheet.mfn_i_GetActiveIndex(), 3);
    }
    // A folder that cannot be made: a file stands in its way.
    CTestSourceSheet sheet(false);
    // A regular file named "file" makes it impossible to create "file/cache" below it.
    fn_v_WriteWholeFile(m_xDir.file("file"), "x");
    sheet.m_pDownload->m_cacheInfo.m_sLocation = m_xDir.file("file/cache");
    CMessageBoxAnswer answer;
    EXPECT_FALSE(sheet.m_pDownload->mfn_b_CheckData(&sheet));
    // Two boxes are expected: the question, which the default answer accepts, and then the failure
    // message. The size is asserted first because the next line reads the second entry.
    ASSERT_EQ(answer.m_vTexts.size(), 2u);
    EXPECT_EQ(answer.m_vTexts[1], "Cannot create " + m_xDir.file("file/cache") + ". Please enter another folder.");
}

TEST_F(ProjectSourcePagesTest, WizardProposesTheCacheFolderOnce) {
    CTestSourceSheet sheet(true);
    sheet.m_pDownload->m_sFolderPart = fn_s_GetValidFileName("My  Site, (2024)!", "");
    sheet.Show(3);
    // Each run of other characters becomes one underscore: the two spaces, then ", (", then ")!",
    // which leaves the one at the end. The data folder must already end with a separator, as
    // "logs/" is appended directly.
    const std::string proposed = fn_s_GetDataDir() + "logs/My_Site_2024_";
    EXPECT_EQ(Child<QLineEdit>(sheet.m_pDownload)->text().toStdString(), proposed);
    // Leaving the page and coming back must keep the user's own text instead of proposing the
    // folder again.
    Child<QLineEdit>(sheet.m_pDownload)->setText(QStringLiteral("/elsewhere"));
    sheet.Show(0);
    sheet.Show(3);
    EXPECT_EQ(Child<QLineEdit>(sheet.m_pDownload)->text(), QStringLiteral("/elsewhere"));

    // A tabbed sheet proposes nothing.
    CTestSourceSheet tabs(false);
    tabs.Show(3);
    EXPECT_TRUE(Child<QLineEdit>(tabs.m_pDownload)->text().isEmpty());
}

TEST_F(ProjectSourcePagesTest, WizardNavigationFollowsTheSource) {
    CTestSourceSheet sheet(true);
    // The FTP page has to name index 3 itself, as the HTTP page lies between it and the Download
    // page. The HTTP page returns -1 rather than an index; the Download page directly follows it.
    EXPECT_EQ(sheet.m_pFTP->OnWizardNext(), 3);
    EXPECT_EQ(sheet.m_pFTP->OnWizardBack(), 0);
    EXPECT_EQ(sheet.m_pHTTP->OnWizardNext(), -1);
    EXPECT_EQ(sheet.m_pHTTP->OnWizardBack(), 0);
    EXPECT_EQ(sheet.m_pDownload->OnWizardNext(), 4);
    // Going back from the Download page leads to the page of the current source; a local source
    // has no server page, so it leads to the format page at 0.
    const std::pair<int, int> backs[] = {{CServerLogCfgData::eFTP, 1},
                                         {CServerLogCfgData::eHTTP, 2},
                                         {CServerLogCfgData::eLocal, 0}};
    // The same sheet is reused, so the handler must ask for the source on every call rather than
    // remember it.
    for (auto [source, index] : backs) {
        sheet.m_iSource = source;
        EXPECT_EQ(sheet.m_pDownload->OnWizardBack(), index) << source;
    }
}

TEST_F(ProjectSourcePagesTest, Screenshots) {
    CTestSourceSheet sheet(false);
    sheet.m_pFTP->m_ftpInfo.m_sServer = "ftp.example.com";
    sheet.m_pDownload->m_cacheInfo.m_sLocation = "/home/user/.local/share/Kurmo Rivex 4/logs/Site";
    const std::pair<int, const char*> shots[] = {{1, "project-ftp.png"}, {2, "project-http.png"}, {3, "project-download.png"}};
    // The Download page comes last, so no later switch in this loop leaves it with the sample
    // location filled in.
    for (auto [index, file] : shots) {
        sheet.Show(index);
        fn_v_Screenshot(&sheet, file);
    }
}

}  // namespace
