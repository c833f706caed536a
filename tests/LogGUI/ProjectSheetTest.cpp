// Copyright (c) Kurmo Rivex developers.
//
// The project sheet on the offscreen platform: the parsers of the General
// and File Names pages, load and save of the project mapping, the pages
// per source and mode in the tabbed sheet, the wizard's path per source,
// the checks on OK and Finish with the clear-database question, the Format
// page with its two dialogs and the Advertising page. Screenshots of every
// page go to the build folder's "screenshots/".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include <fstream>

#include "GuiTestSupport.h"
#include "ModalDriver.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "dialogs/AdConfigPage.h"
#include "dialogs/DomainODBCInfoPage.h"
#include "dialogs/KurmoFileDialog.h"
#include "dialogs/LoadBalancingServerPage.h"
#include "dialogs/LogFileFormatPage.h"
#include "dialogs/ProjectGeneralPages.h"
#include "dialogs/ProfilePropertySheet.h"
#include "dialogs/ProjectPropertySheet.h"
#include "foundation/FileUtil.h"
#include "shell/GuiStrings.h"

namespace {

using Sheet = CProjectPropertySheet;

QStringList fn_x_Titles(const CKurmoPropertySheet& sheet) {
    QStringList titles;
    for (int i = 0; i < sheet.mfn_i_GetPageCount(); ++i) titles << sheet.mfn_p_GetPage(i)->windowTitle();
    return titles;
}

QPushButton* fn_p_Button(QWidget& parent, const char* text) {
    for (QPushButton* button : parent.findChildren<QPushButton*>())
        if (button->text() == QLatin1String(text)) return button;
    return nullptr;
}

CServerLogCfgData fn_x_Server(const std::string& name, int type, const std::string& file) {
    CServerLogCfgData server;
    server.m_sName = name;
    server.m_iType = type;
    server.m_vsFile = {file};
    return server;
}

class ProjectSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_xProject.m_xSiteInfo.m_sName = "Shop";
        m_xProject.m_xSiteInfo.m_vsURL = {"www.example.com", "example.com"};
        m_xProject.m_xSiteInfo.m_vsHomePage = {"index.html"};
        m_xProject.m_xLogFileCfg.m_vServers = {fn_x_Server("Server 1", 0, "/logs/access.log")};
        m_xProject.m_sDataFolder = m_xDir.file("shop");
    }
    // A tabbed sheet on m_xProject, shown.
    std::unique_ptr<Sheet> EditSheet() {
        auto sheet = std::make_unique<Sheet>(false);
        sheet->m_pEditedProject = &m_xProject;
        sheet->mfn_v_LoadFromProjectData(m_xProject);
        sheet->mfn_v_SetEditMode();
        sheet->show();
        QApplication::processEvents();
        return sheet;
    }
    static void Show(Sheet& sheet, CSIPropertyPage* page) {
        sheet.mfn_v_SetActivePage(sheet.mfn_i_IndexOf(page));
        QApplication::processEvents();
    }
    // Gives the project a profile in Append mode with an existing database.
    CProfileData& AddAppendingProfile(const std::string& name) {
        auto profile = std::make_unique<CProfileData>();
        profile->m_sName = name;
        profile->m_sDataFolder = m_xDir.file("shop/" + name);
        profile->m_xDatabase.m_iMode = 0;
        EXPECT_TRUE(fn_b_CheckDirectory(profile->m_sDataFolder.c_str()));
        std::ofstream(profile->m_sDataFolder + "/main.dat") << "x";
        CProfileData& added = *profile;
        m_xProject.m_vpProfile.push_back(std::move(profile));
        return added;
    }

    CGuiTestHome m_xHome;
    CTempDir m_xDir;
    CProjectData m_xProject;
};

// ---- Parsers

TEST(ProjectPagesParse, MultiStringSplitsAtBlanksCommasAndSemicolons) {
    const struct {
        const char* text;
        std::vector<std::string> list;
        int result;
    } cases[] = {
        {"a.com b.com,c.com;", {"a.com", "b.com", "c.com"}, 1},
        {"index.html,, index.htm", {"index.html", "index.htm"}, 1},
        {"x x", {"x", "x"}, 1},
        {"   ", {}, 0},
        {" ,;; ", {}, 0},
    };
    for (const auto& c : cases) {
        kvector<std::string> list = {"old"};
        EXPECT_EQ(CProjectInfoPage::mfn_i_ParseMultiStr(c.text, list), c.result) << c.text;
        EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), c.list) << c.text;
    }
}

TEST(ProjectPagesParse, UrlsLoseOneTrailingSlash) {
    CProjectInfoPage page;
    page.m_sURLText = "http://a.com/ b.com// c.com";
    EXPECT_EQ(page.mfn_i_ParseURLs(), 1);
    EXPECT_EQ(std::vector<std::string>(page.m_vURLs.begin(), page.m_vURLs.end()),
              (std::vector<std::string>{"http://a.com", "b.com/", "c.com"}));
    page.mfn_v_URLsToText();
    EXPECT_EQ(page.m_sURLText, "http://a.com b.com/ c.com ");
}

TEST(ProjectPagesParse, FileNamesOneALineWithoutRepeats) {
    CGuiTestHome home;
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"/l/a.log\r\n/l/a.log\r\n  /l/b.log  ", {"/l/a.log", "/l/b.log"}},
        {"/l/a.log\n/l/b.log\n/l/a.log", {"/l/a.log", "/l/b.log"}},
        {"/l/A.log\n\n\n/l/a.log\n", {"/l/A.log", "/l/a.log"}},
    };
    for (const auto& c : cases) {
        CProjectLogFilesPage page;
        page.m_sFileNamesText = c.text;
        EXPECT_TRUE(page.mfn_b_ParseFileNames()) << c.text;
        EXPECT_EQ(std::vector<std::string>(page.m_vFileNames.begin(), page.m_vFileNames.end()), c.names);
    }
    CMessageBoxAnswer ok;
    CProjectLogFilesPage page;
    page.m_sFileNamesText = "  \r\n \n\t";
    EXPECT_FALSE(page.mfn_b_ParseFileNames());
    ASSERT_EQ(ok.m_vTexts.size(), 1u);
    EXPECT_EQ(ok.m_vTexts[0], "Please enter a log file name.");
}

// ---- Load and save

TEST_F(ProjectSheetTest, TimeShiftShowsHoursOfTheDayAndKeepsLongerShiftsUntouched) {
    const struct {
        int64_t stored;
        int sign;
        QTime shown;
    } cases[] = {{-3661, 1, QTime(1, 1, 1)}, {90000, 0, QTime(1, 0, 0)}, {0, 0, QTime(0, 0, 0)}};
    for (const auto& c : cases) {
        m_xProject.m_xLogFileCfg.m_xFormat.m_i64TimeShift = c.stored;
        Sheet sheet(false);
        sheet.mfn_v_LoadFromProjectData(m_xProject);
        EXPECT_EQ(sheet.m_pGeneral->m_iSign, c.sign);
        EXPECT_EQ(sheet.m_pGeneral->m_xClock, c.shown);
        CProjectData saved;
        sheet.mfn_v_SaveToProjectData(saved);
        EXPECT_EQ(saved.m_xLogFileCfg.m_xFormat.m_i64TimeShift, c.stored) << "an untouched clock keeps the shift";
        sheet.m_pGeneral->m_xClock = QTime(2, 0, 30);
        sheet.m_pGeneral->m_iSign = 1;
        sheet.mfn_v_SaveToProjectData(saved);
        EXPECT_EQ(saved.m_xLogFileCfg.m_xFormat.m_i64TimeShift, -7230);
    }
}

TEST_F(ProjectSheetTest, CookieModesMapBothWays) {
    const struct {
        int mode;
        bool track;
        int byName;
    } cases[] = {{0, false, 1}, {1, true, 0}, {2, true, 1}};
    for (const auto& c : cases) {
        m_xProject.m_xCookieOption = {c.mode, "sid"};
        Sheet sheet(false);
        sheet.mfn_v_LoadFromProjectData(m_xProject);
        EXPECT_EQ(sheet.m_pFormat->m_bTrackByCookie, c.track) << c.mode;
        EXPECT_EQ(sheet.m_pFormat->m_iCookieByName, c.byName) << c.mode;
        CProjectData saved;
        saved.m_xCookieOption.m_sIdentText = "kept";
        sheet.mfn_v_SaveToProjectData(saved);
        EXPECT_EQ(saved.m_xCookieOption.m_iVisitorIDMode, c.mode);
        EXPECT_EQ(saved.m_xCookieOption.m_sIdentText, c.track ? "sid" : "kept") << "off leaves the name alone";
    }
    Sheet fresh(true);
    EXPECT_EQ(fresh.m_pFormat->m_iCookieByName, 0) << "a new project starts on the whole cookie field";
}

TEST_F(ProjectSheetTest, SingleServerRoundTripKeepsEveryGroupAndTheServerName) {
    CServerLogCfgData& server = m_xProject.m_xLogFileCfg.m_vServers.front();
    server.m_sName = "Front";
    server.m_iType = CServerLogCfgData::eFTP;
    server.m_xFTPServer = {"ftp.example.com", 2121, "web", "pw", false, true};
    server.m_xHttpServer = {"www.example.com", 8080, "u", "p"};
    server.m_xODBC = {"dsn", "logs", "user", "pw", {"a", "b"}};
    server.m_xDownloadCache = {1, m_xDir.file("cache")};
    server.m_vsFile = {"/a/%yyyy%.log", "/b/*.gz"};
    m_xProject.m_xLogFileCfg.m_xFormat = {6, 3, "%h %t", 7200};
    m_xProject.m_vAdvertising.resize(1);
    m_xProject.m_vAdvertising[0].m_sName = "Banner";

    Sheet sheet(false);
    sheet.mfn_v_LoadFromProjectData(m_xProject);
    EXPECT_EQ(sheet.m_pMode->m_iServerMode, 0);
    EXPECT_EQ(sheet.m_pLogFiles->m_sFileNamesText, "/a/%yyyy%.log\n/b/*.gz\n");
    EXPECT_EQ(sheet.m_pGeneral->m_sURLText, "www.example.com example.com ");
    CProjectData saved;
    sheet.mfn_v_SaveToProjectData(saved);
    EXPECT_EQ(saved.m_xLogFileCfg, m_xProject.m_xLogFileCfg);
    EXPECT_EQ(saved.m_xSiteInfo, m_xProject.m_xSiteInfo);
    EXPECT_EQ(saved.m_vAdvertising, m_xProject.m_vAdvertising);
    EXPECT_FALSE(m_xProject.mfn_b_IsChanged(saved));
}

TEST_F(ProjectSheetTest, ServerCountDecidesTheModeAndSwitchingRebuildsTheList) {
    m_xProject.m_xLogFileCfg.m_vServers.clear();
    Sheet none(false);
    none.mfn_v_LoadFromProjectData(m_xProject);
    EXPECT_EQ(none.m_pMode->m_iServerMode, 1) << "no server opens in multi-server mode";

    m_xProject.m_xLogFileCfg.m_vServers = {fn_x_Server("A", 0, "/a.log"), fn_x_Server("B", 1, "/b.log")};
    Sheet multi(false);
    multi.mfn_v_LoadFromProjectData(m_xProject);
    EXPECT_EQ(multi.m_pMode->m_iServerMode, 1);
    EXPECT_EQ(multi.m_pServers->m_vServers.size(), 2u);
    multi.m_pMode->m_iServerMode = 0;
    CProjectData single;
    multi.mfn_v_SaveToProjectData(single);
    ASSERT_EQ(single.m_xLogFileCfg.m_vServers.size(), 1u);
    EXPECT_EQ(single.m_xLogFileCfg.m_vServers[0].m_sName, "Server 1");
    EXPECT_EQ(single.m_xLogFileCfg.m_vServers[0].m_vsFile, kvector<std::string>{"/a.log"});

    m_xProject.m_xLogFileCfg.m_vServers = {fn_x_Server("Own", 0, "/a.log")};
    Sheet one(false);
    one.mfn_v_LoadFromProjectData(m_xProject);
    one.m_pMode->m_iServerMode = 1;
    CProjectData kept;
    one.mfn_v_SaveToProjectData(kept);
    ASSERT_EQ(kept.m_xLogFileCfg.m_vServers.size(), 1u);
    EXPECT_EQ(kept.m_xLogFileCfg.m_vServers[0].m_sName, "Own");
}

// ---- Pages per source and mode

TEST_F(ProjectSheetTest, EditSheetShowsThePagesOfItsSource) {
    const QStringList head = {"Mode", "General", "Format"};
    auto sheet = EditSheet();
    EXPECT_EQ(fn_x_Titles(*sheet), head + QStringList({"File Names", "Advertising"}));

    Show(*sheet, sheet->m_pFormat);
    const struct {
        int source;
        QStringList pages;
    } cases[] = {
        {1, {"FTP", "Download", "File Names"}},
        {2, {"HTTP", "Download", "File Names"}},
        {3, {"ODBC"}},
        {0, {"File Names"}},
    };
    for (const auto& c : cases) {
        sheet->m_pFormat->m_pSource->setCurrentIndex(c.source);
        sheet->m_pFormat->OnSelEndOkSource();
        EXPECT_EQ(fn_x_Titles(*sheet), head + c.pages + QStringList({"Advertising"})) << c.source;
    }
    Show(*sheet, sheet->m_pMode);
    sheet->m_pMode->m_pMulti->click();
    EXPECT_EQ(fn_x_Titles(*sheet), head + QStringList({"Servers", "Advertising"}));
    Show(*sheet, sheet->m_pFormat);
    EXPECT_FALSE(sheet->m_pFormat->m_pSource->isVisible()) << "each server has its own source";
    Show(*sheet, sheet->m_pMode);
    sheet->m_pMode->m_pSingle->click();
    Show(*sheet, sheet->m_pFormat);
    EXPECT_TRUE(sheet->m_pFormat->m_pSource->isVisible());
}

// ---- Wizard

TEST_F(ProjectSheetTest, WizardFollowsTheSourceKind) {
    const struct {
        bool multi;
        int source;
        QStringList path;
    } cases[] = {
        {false, 0, {"Mode", "General", "Format", "File Names", "Advertising"}},
        {false, 1, {"Mode", "General", "Format", "FTP", "Download", "File Names", "Advertising"}},
        {false, 2, {"Mode", "General", "Format", "HTTP", "Download", "File Names", "Advertising"}},
        {true, 0, {"Mode", "General", "Format", "Servers", "Advertising"}},
    };
    for (const auto& c : cases) {
        Sheet sheet(true);
        sheet.show();
        QApplication::processEvents();
        QStringList path;
        auto active = [&sheet] { return sheet.mfn_p_GetPage(sheet.mfn_i_GetActiveIndex()); };
        for (int step = 0; step < 10; ++step) {
            CSIPropertyPage* page = active();
            path << page->windowTitle();
            if (page == sheet.m_pAdvertising) break;
            if (page == sheet.m_pMode) (c.multi ? sheet.m_pMode->m_pMulti : sheet.m_pMode->m_pSingle)->setChecked(true);
            if (page == sheet.m_pGeneral) sheet.m_pGeneral->m_pName->setText(QStringLiteral("My Site"));
            if (page == sheet.m_pFormat) sheet.m_pFormat->m_pSource->setCurrentIndex(c.source);
            if (page == sheet.m_pLogFiles) sheet.m_pLogFiles->m_pEdit->setPlainText(QStringLiteral("/l/a.log"));
            fn_p_Button(sheet, "Next >")->click();
            QApplication::processEvents();
        }
        EXPECT_EQ(path, c.path) << c.source << c.multi;
        EXPECT_TRUE(fn_p_Button(sheet, "Finish")->isEnabled());
        // Back retraces the path.
        QStringList back;
        for (int step = 0; step < 10 && active() != sheet.m_pMode; ++step) {
            fn_p_Button(sheet, "< Back")->click();
            back.prepend(active()->windowTitle());
        }
        back << QStringLiteral("Advertising");
        EXPECT_EQ(back, c.path);
        EXPECT_FALSE(fn_p_Button(sheet, "Finish")->isEnabled()) << "Finish is offered on the last page";
        if (c.source == 1) {
            EXPECT_EQ(sheet.m_pDownload->m_sFolderPart, fn_s_GetValidFileName("My Site", "")) << "the cache folder follows the name";
        }
    }
}

TEST_F(ProjectSheetTest, WizardGoesThroughTheOdbcPageForAnOdbcSource) {
    Sheet sheet(true);
    sheet.m_pFormat->m_iLogSource = 3;
    const int odbc = sheet.mfn_i_IndexOf(sheet.m_pODBC);
    EXPECT_EQ(sheet.m_pFormat->OnWizardNext(), odbc);
    EXPECT_EQ(sheet.m_pAdvertising->OnWizardBack(), odbc);
    EXPECT_EQ(sheet.m_pLogFiles->OnWizardBack(), odbc);
    sheet.m_pMode->m_iServerMode = 1;
    EXPECT_EQ(sheet.m_pAdvertising->OnWizardBack(), sheet.mfn_i_IndexOf(sheet.m_pServers));
}

TEST_F(ProjectSheetTest, WizardFinishChecksTheFtpServerEvenWhenItsPageWasShown) {
    Sheet sheet(true);
    sheet.show();
    sheet.m_pFormat->m_iLogSource = 1;
    for (CSIPropertyPage* page : {static_cast<CSIPropertyPage*>(sheet.m_pFormat), static_cast<CSIPropertyPage*>(sheet.m_pFTP)})
        Show(sheet, page);
    sheet.m_pFormat->m_pSource->setCurrentIndex(1);
    CMessageBoxAnswer ok;
    EXPECT_FALSE(sheet.mfn_b_Confirm(CKurmoPropertySheet::ID_WIZFINISH));
    ASSERT_FALSE(ok.m_vTexts.empty());
    EXPECT_EQ(ok.m_vTexts[0], fn_s_LoadGuiString(137));
    EXPECT_EQ(sheet.mfn_p_GetPage(sheet.mfn_i_GetActiveIndex()), sheet.m_pFTP);
}

// Finish and OK read what the user sees: the Servers list of a multi-server
// project, else the pages of its one source, never a hidden page; a source
// with nothing to read is refused with its page's message.
TEST_F(ProjectSheetTest, ChecksReadTheVisibleSource) {
    CServerLogCfgData ftp = fn_x_Server("Web", CServerLogCfgData::eFTP, "access.log");
    ftp.m_xFTPServer.m_sServer = "ftp.example.com";
    ftp.m_xDownloadCache.m_iType = 0;
    CServerLogCfgData noHost = ftp;
    noHost.m_xFTPServer.m_sServer = "";
    CServerLogCfgData odbc = fn_x_Server("Db", CServerLogCfgData::eODBC, "");
    odbc.m_xODBC.m_sConnectName = "weblogs";
    struct SCase {
        const char* name;
        bool wizard;
        kvector<CServerLogCfgData> servers;
        const char* told;  // "" accepted
        const char* page;  // active page after a refusal
    } cases[] = {
        {"MultiFtp", true, {ftp}, "", ""},
        {"MultiNone", true, {}, "Please add a server: the project has no log source.", "Servers"},
        {"MultiNoHost", true, {ftp, noHost}, "Web: Please enter server url.", "Servers"},
        {"EditMultiFtp", false, {ftp, ftp}, "", ""},
        {"EditSingleFtp", false, {ftp}, "", ""},
        {"EditSingleNoHost", false, {noHost}, "Please enter server url.", "FTP"},
        {"EditSingleNoFile", false, {fn_x_Server("Web", CServerLogCfgData::eLocal, " ")}, "Please enter a log file name.",
         "File Names"},
        {"EditOdbcNoTable", false, {odbc}, "Please input table name.", "ODBC"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_xProject.m_xLogFileCfg.m_vServers = c.servers;
        std::unique_ptr<Sheet> sheet;
        if (c.wizard) {
            // The wizard walked through the single-server FTP page before
            // the user chose several servers.
            sheet = std::make_unique<Sheet>(true);
            sheet->show();
            sheet->m_pFormat->m_iLogSource = CServerLogCfgData::eFTP;
            Show(*sheet, sheet->m_pFTP);
            sheet->m_pMode->m_pMulti->setChecked(true);
            sheet->m_pMode->UpdateData(true);
            sheet->m_pServers->m_vServers = c.servers;
            Show(*sheet, sheet->m_pServers);
            Show(*sheet, sheet->m_pAdvertising);
        } else {
            sheet = EditSheet();
        }
        CMessageBoxAnswer ok;
        const bool accepted = sheet->mfn_b_Confirm(c.wizard ? CKurmoPropertySheet::ID_WIZFINISH : CKurmoPropertySheet::IDOK);
        EXPECT_EQ(accepted, !*c.told);
        EXPECT_EQ(ok.m_vTexts, *c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
        if (*c.told) {
            EXPECT_EQ(sheet->mfn_p_GetPage(sheet->mfn_i_GetActiveIndex())->windowTitle().toStdString(), c.page);
        }
        if (std::string(c.name) == "MultiNoHost") fn_v_Screenshot(sheet.get(), "wizard-server-refused.png");
    }
}

// A host cleared on a visited tab is refused too, and the project's name
// may not be empty.
TEST_F(ProjectSheetTest, EmptyHostOrNameOnAShownPageIsRefused) {
    CServerLogCfgData ftp = fn_x_Server("Web", CServerLogCfgData::eFTP, "access.log");
    ftp.m_xFTPServer.m_sServer = "ftp.example.com";
    ftp.m_xDownloadCache.m_iType = 0;
    m_xProject.m_xLogFileCfg.m_vServers = {ftp};
    const std::pair<const char*, const char*> cases[] = {{"FTP", "Please enter server url."},
                                                         {"General", "Please enter a name for the project."}};
    for (const auto& [page, told] : cases) {
        auto sheet = EditSheet();
        CSIPropertyPage* shown = std::string(page) == "FTP" ? static_cast<CSIPropertyPage*>(sheet->m_pFTP)
                                                             : static_cast<CSIPropertyPage*>(sheet->m_pGeneral);
        Show(*sheet, shown);
        for (QLineEdit* edit : shown->findChildren<QLineEdit*>()) {
            edit->setText(QStringLiteral("  "));
            break;  // the first field: the server, or the name
        }
        CMessageBoxAnswer ok;
        sheet->accept();
        EXPECT_TRUE(sheet->isVisible()) << page;
        EXPECT_EQ(ok.m_vTexts, std::vector<std::string>{told});
    }
}

// A cancelled wizard takes back the cache folders it made; a finished one
// keeps them, and a folder that was there before stays.
TEST_F(ProjectSheetTest, CancelledWizardRemovesTheFoldersItMade) {
    ASSERT_TRUE(fn_b_CheckDirectory(m_xDir.file("kept").c_str()));
    for (const bool cancel : {true, false}) {
        const std::string folder = m_xDir.file(cancel ? "kept/cache/site" : "kept/other/site");
        Sheet sheet(true);
        sheet.show();
        sheet.m_pDownload->m_cacheInfo = {1, folder};
        Show(sheet, sheet.m_pDownload);
        ASSERT_TRUE(sheet.m_pDownload->UpdateData(true));
        ASSERT_TRUE(fn_b_IsDir(folder));
        if (cancel) {
            sheet.reject();
        } else {
            sheet.m_pDownload->m_cacheInfo.m_iType = 0;
            sheet.CKurmoPropertySheet::done(CKurmoPropertySheet::ID_WIZFINISH);
        }
        EXPECT_EQ(fn_b_IsDir(folder), !cancel);
        EXPECT_EQ(fn_b_IsDir(m_xDir.file(cancel ? "kept/cache" : "kept/other")), !cancel);
        EXPECT_TRUE(fn_b_IsDir(m_xDir.file("kept")));
    }
}

// ---- The clear-database question

TEST_F(ProjectSheetTest, ClearDatabaseIsAskedOnlyForAnalysisChangesOverAppendingDatabases) {
    AddAppendingProfile("General Profile");
    const struct {
        const char* change;
        std::function<void(Sheet&)> edit;
        bool asked;
    } cases[] = {
        {"nothing", [](Sheet&) {}, false},
        {"name", [](Sheet& s) { s.m_pGeneral->m_pName->setText(QStringLiteral("Other")); }, false},
        {"file names",
         [](Sheet& s) {
             Show(s, s.m_pLogFiles);
             s.m_pLogFiles->m_pEdit->setPlainText(QStringLiteral("/logs/other.log\n"));
         },
         false},
        {"site URL", [](Sheet& s) { s.m_pGeneral->m_pURL->setText(QStringLiteral("www.example.org")); }, true},
        {"time adjust", [](Sheet& s) { s.m_pGeneral->m_pClock->setTime(QTime(1, 0, 0)); }, true},
    };
    for (const auto& c : cases) {
        auto sheet = EditSheet();
        Show(*sheet, sheet->m_pGeneral);
        c.edit(*sheet);
        int asked = 0;
        sheet->m_fnAskClearDatabase = [&asked] {
            ++asked;
            return static_cast<int>(CProfileChangedAskClearDBDlg::IDC_KEEP);
        };
        sheet->accept();
        EXPECT_EQ(asked, c.asked ? 1 : 0) << c.change;
        EXPECT_EQ(sheet->result(), CKurmoPropertySheet::IDOK) << c.change;
    }
}

TEST_F(ProjectSheetTest, ClearDatabaseRemovesEveryProfilesDatabaseAndCancelStays) {
    CProfileData& first = AddAppendingProfile("A");
    CProfileData& second = AddAppendingProfile("B");
    second.m_xDatabase.m_iMode = 1;  // only one needs to append
    {
        auto sheet = EditSheet();
        Show(*sheet, sheet->m_pGeneral);
        sheet->m_pGeneral->m_pURL->setText(QStringLiteral("www.example.org"));
        sheet->m_fnAskClearDatabase = [] { return static_cast<int>(CKurmoPropertySheet::IDCANCEL); };
        sheet->accept();
        EXPECT_TRUE(sheet->isVisible()) << "Cancel returns to the sheet";
        EXPECT_EQ(sheet->m_pGeneral->m_pURL->text(), QStringLiteral("www.example.org"));
        EXPECT_EQ(m_xProject.m_xSiteInfo.m_vsURL.size(), 2u);
        sheet->m_fnAskClearDatabase = [] { return static_cast<int>(CKurmoPropertySheet::IDOK); };
        sheet->accept();
        EXPECT_EQ(sheet->result(), CKurmoPropertySheet::IDOK);
    }
    EXPECT_FALSE(fn_b_IsFileExist((first.m_sDataFolder + "/main.dat").c_str()));
    EXPECT_FALSE(fn_b_IsFileExist((second.m_sDataFolder + "/main.dat").c_str()));
}

// ---- Format page and its dialogs

TEST_F(ProjectSheetTest, FormatPageEnablesItsControlsBySourceFormatAndCookie) {
    auto sheet = EditSheet();
    CLogFileFormatPage& page = *sheet->m_pFormat;
    Show(*sheet, &page);
    page.m_pFileFormat->setCurrentIndex(6);
    page.OnSelEndOkFormat();
    EXPECT_TRUE(page.m_pCustom->isVisible());
    page.m_pFileFormat->setCurrentIndex(5);
    page.OnSelEndOkFormat();
    EXPECT_FALSE(page.m_pCustom->isVisible());
    page.m_pFileFormat->setCurrentIndex(6);
    page.m_pSource->setCurrentIndex(3);
    page.OnSelEndOkSource();
    EXPECT_FALSE(page.m_pCustom->isVisible());
    EXPECT_FALSE(page.m_pFileFormat->isEnabled());
    EXPECT_FALSE(page.m_pDateFormat->isEnabled());
    EXPECT_FALSE(page.m_pCookieSetting->isEnabled());
    page.m_pTrack->click();
    EXPECT_TRUE(page.m_pCookieSetting->isEnabled());
    Show(*sheet, sheet->m_pMode);
    sheet->m_pMode->m_pMulti->click();
    Show(*sheet, &page);
    EXPECT_TRUE(page.m_pFileFormat->isEnabled()) << "the hidden source of several servers does not count";
}

TEST_F(ProjectSheetTest, CustomFormatDialogStartsOnTheDefaultAndStoresWhatIsTyped) {
    EXPECT_EQ(std::string(kDefaultCustomLogFormat).size(), 60u);
    CLogFileFormatPage page;
    const struct {
        const char* typed;
        bool ok;
        std::string stored;
    } steps[] = {{nullptr, true, kDefaultCustomLogFormat}, {"%h %t", true, "%h %t"}, {"x", false, "%h %t"}, {"", true, ""}};
    for (const auto& step : steps) {
        QString shown;
        fn_v_DriveModals([&page] { page.OnCustom(); },
                         [&](QWidget* modal) {
                             auto* dialog = qobject_cast<CDefineCustomLogDlg*>(modal);
                             ASSERT_NE(dialog, nullptr);
                             shown = dialog->m_pEdit->toPlainText();
                             if (step.typed) dialog->m_pEdit->setPlainText(QString::fromUtf8(step.typed));
                             step.ok ? dialog->accept() : dialog->reject();
                         });
        EXPECT_EQ(page.m_sCustomFormat, step.stored);
    }
}

TEST_F(ProjectSheetTest, CookieDialogEditsModeAndName) {
    CLogFileFormatPage page;
    page.m_iCookieByName = 7;  // out of range: starts on the whole field
    fn_v_DriveModals([&page] { page.OnCookieSetting(); },
                     [](QWidget* modal) {
                         auto* dialog = qobject_cast<CCookieSettingDlg*>(modal);
                         ASSERT_NE(dialog, nullptr);
                         EXPECT_TRUE(dialog->m_pWhole->isChecked());
                         EXPECT_FALSE(dialog->m_pName->isEnabled());
                         dialog->m_pByName->click();
                         EXPECT_TRUE(dialog->m_pName->isEnabled());
                         dialog->m_pName->setText(QStringLiteral("visitor"));
                         dialog->accept();
                     });
    EXPECT_EQ(page.m_iCookieByName, 1);
    EXPECT_EQ(page.m_sCookieName, "visitor");
}

// ---- File Names page

TEST_F(ProjectSheetTest, BrowseAppendsLinesAndMacrosLandAtTheCaret) {
    auto sheet = EditSheet();
    CProjectLogFilesPage& page = *sheet->m_pLogFiles;
    Show(*sheet, &page);
    EXPECT_TRUE(page.m_pBrowse->isEnabled());
    page.m_pEdit->setPlainText(QStringLiteral("/old.log"));
    page.m_fnRunFileDialog = [](CKurmoFileDialog& dialog) {
        dialog.mfn_v_SetSelection("/logs", {"a.log", "b.log", "c.gz"});
        return CKurmoFileDialog::IDOK;
    };
    page.OnBrowse();
    EXPECT_EQ(page.m_pEdit->toPlainText(), QStringLiteral("/old.log\n/logs/a.log\n/logs/b.log\n/logs/c.gz\n"));

    page.m_pEdit->setPlainText(QStringLiteral("/l/access-XX.log"));
    QTextCursor cursor = page.m_pEdit->textCursor();
    cursor.setPosition(10);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    page.m_pEdit->setTextCursor(cursor);
    page.OnMacro(32853);
    EXPECT_EQ(page.m_pEdit->toPlainText(), QStringLiteral("/l/access-%hour%.log"));
    EXPECT_EQ(page.m_pMacroMenu->actions().size(), 13);

    Show(*sheet, sheet->m_pFormat);
    sheet->m_pFormat->m_pSource->setCurrentIndex(1);
    sheet->m_pFormat->OnSelEndOkSource();
    Show(*sheet, &page);
    EXPECT_FALSE(page.m_pBrowse->isEnabled()) << "remote logs are not browsed";
}

// ---- Advertising page

TEST_F(ProjectSheetTest, AdvertisingRowsAreTheWorkingCopy) {
    m_xProject.m_vAdvertising.resize(3);
    for (int i = 0; i < 3; ++i) m_xProject.m_vAdvertising[i].m_sName = "Ad " + std::to_string(i);
    auto sheet = EditSheet();
    CAdConfigPage& page = *sheet->m_pAdvertising;
    Show(*sheet, &page);
    ASSERT_EQ(page.m_pList->topLevelItemCount(), 3);

    const auto boxes = fn_v_DriveModals([&page] { page.OnEdit(); }, fn_f_Answer(QMessageBox::Ok));
    EXPECT_EQ(boxes, std::vector<std::string>{"Please select the ad that you want to edit first."});

    page.m_pList->topLevelItem(2)->setSelected(true);
    page.m_pList->topLevelItem(1)->setSelected(true);
    fn_v_DriveModals([&page] { page.OnEdit(); },
                     [](QWidget* modal) {
                         auto* dialog = qobject_cast<CAdEditDlg*>(modal);
                         ASSERT_NE(dialog, nullptr);
                         EXPECT_EQ(dialog->m_pName->text(), QStringLiteral("Ad 1")) << "the first selected row";
                         dialog->m_pName->setText(QStringLiteral("Spring"));
                         dialog->m_pFileName->setText(QStringLiteral("/img/s.gif"));
                         dialog->m_pClickString->setText(QStringLiteral("/go?c=s"));
                         dialog->accept();
                     });
    QTreeWidgetItem* row = page.m_pList->topLevelItem(1);
    EXPECT_EQ(row->text(0) + row->text(1) + row->text(2), QStringLiteral("Spring/img/s.gif/go?c=s"));

    page.OnDelete();
    EXPECT_EQ(page.m_pList->topLevelItemCount(), 1);
    fn_v_DriveModals([&page] { page.OnNew(); },
                     [](QWidget* modal) {
                         auto* dialog = qobject_cast<CAdEditDlg*>(modal);
                         ASSERT_NE(dialog, nullptr);
                         dialog->m_pName->setText(QStringLiteral("Empty"));
                         dialog->accept();
                     });
    ASSERT_TRUE(page.UpdateData(true));
    ASSERT_EQ(page.m_vAdvertising.size(), 2u);
    EXPECT_EQ(page.m_vAdvertising[1].m_sName, "Empty");
    EXPECT_EQ(page.m_vAdvertising[1].m_sFileName, "");
    sheet->reject();
    EXPECT_EQ(m_xProject.m_vAdvertising.size(), 3u) << "Cancel leaves the project alone";
}

// ---- Screenshots

TEST_F(ProjectSheetTest, Screenshots) {
    m_xProject.m_vAdvertising.resize(1);
    m_xProject.m_vAdvertising[0].m_sName = "Spring banner";
    m_xProject.m_vAdvertising[0].m_sFileName = "/img/spring.gif";
    m_xProject.m_vAdvertising[0].m_sClickString = "/go?c=spring";
    auto sheet = EditSheet();
    sheet->resize(sheet->sizeHint().expandedTo(QSize(600, 440)));
    for (int source : {0, 1, 2, 3}) {
        Show(*sheet, sheet->m_pFormat);
        sheet->m_pFormat->m_pSource->setCurrentIndex(source);
        sheet->m_pFormat->OnSelEndOkSource();
        for (int i = 0; i < sheet->mfn_i_GetPageCount(); ++i) {
            Show(*sheet, sheet->mfn_p_GetPage(i));
            const std::string name = "project_" + std::to_string(source) + "_" +
                                     sheet->mfn_p_GetPage(i)->windowTitle().replace(' ', '_').toStdString() + ".png";
            fn_v_Screenshot(sheet.get(), name.c_str());
        }
    }
    Show(*sheet, sheet->m_pMode);
    sheet->m_pMode->m_pMulti->click();
    Show(*sheet, sheet->m_pServers);
    fn_v_Screenshot(sheet.get(), "project_multi_Servers.png");
    Show(*sheet, sheet->m_pFormat);
    fn_v_Screenshot(sheet.get(), "project_multi_Format.png");

    Sheet wizard(true);
    wizard.show();
    QApplication::processEvents();
    fn_v_Screenshot(&wizard, "project_wizard_Mode.png");
    for (QDialog* dialog : std::initializer_list<QDialog*>{new CDefineCustomLogDlg, new CCookieSettingDlg, new CAdEditDlg}) {
        dialog->show();
        QApplication::processEvents();
        fn_v_Screenshot(dialog, (dialog->windowTitle().replace(' ', '_').toStdString() + ".png").c_str());
        delete dialog;
    }
}

}  // namespace
