// Copyright (c) Kurmo Rivex developers.
//
// The main window's Copy, Delete, Select All, Backup, Restore, Schedule,
// View Logs, Tip of the day, About and home-page commands, scripted on
// the offscreen platform over the sample project of a first start.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>

#include "GuiTestSupport.h"
#include "ModalDriver.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ScheduleData.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/LogViewerDlg.h"
#include "dialogs/ScheduleMainWnd.h"
#include "dialogs/TipDlg.h"
#include "foundation/FileUtil.h"
#include "shell/GuiStrings.h"
#include "shell/MainFrame.h"
#include "win32/Win32Shell.h"

namespace {

// Sends command ids to CMainFrame::OnCommand and checks what they leave in the shared
// CLogDataManager, in the tree rows and in files on disk. Run wraps a command in fn_v_DriveModals,
// because a command that opens a modal window does not return until a handler has closed it; the
// texts of the message boxes come back to the test. Addresses the window opens are collected in
// m_vOpened instead of reaching a browser. SetUp has to name the application before it builds the
// window, and TearDown takes the address hook out while the fixture still exists.
class MainFrameCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A QSettings built without arguments stores under these two names, so they are set before
        // the window exists and a test that writes a setting reaches the same store.
        QApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
        QApplication::setApplicationName(QStringLiteral("Kurmo Rivex"));
        m_pFrame = std::make_unique<CMainFrame>(*fn_p_GetLogDataManager());
        m_pFrame->m_bSaveOnExit = false;
        m_pFrame->resize(900, 420);
        m_pFrame->show();
        // A failed assertion here keeps the test body from running, so the tests may index the
        // first project and its rows.
        ASSERT_TRUE(m_pFrame->mfn_b_InitData());
        fn_v_SetUrlOpener([this](const QUrl& url) {
            m_vOpened.push_back(url.toString().toStdString());
            return true;
        });
    }
    // The hook's lambda holds this, so it must not outlive the fixture.
    void TearDown() override { fn_v_SetUrlOpener(nullptr); }
    QTreeWidget* Tree() const { return m_pFrame->mfn_p_GetTree(); }
    CLogDataManager& Root() const { return *fn_p_GetLogDataManager(); }
    std::vector<std::string> Run(int command, const std::function<void(QWidget*)>& handler) {
        return fn_v_DriveModals([&] { m_pFrame->OnCommand(command); }, handler);
    }

    // Built before SetUp makes the window and, since members are destroyed in reverse order, still
    // there when the window goes.
    CGuiTestHome home;
    std::unique_ptr<CMainFrame> m_pFrame;
    std::vector<std::string> m_vOpened;
};

TEST_F(MainFrameCommandsTest, CopyDuplicatesProjectsAndProfiles) {
    ASSERT_EQ(Root().m_vpProject.size(), 1u);
    CProjectData* project = Root().m_vpProject[0].get();
    const size_t profiles = project->m_vpProfile.size();
    // setSelected adds to the selection, so one Copy gets both a profile row and its project row.
    Tree()->topLevelItem(0)->child(0)->setSelected(true);
    Tree()->topLevelItem(0)->setSelected(true);
    Run(ID_COPY, fn_f_Answer(QMessageBox::Ok));
    ASSERT_EQ(Root().m_vpProject.size(), 2u);
    // "Copy of Sample Project" sorts first.
    EXPECT_EQ(Root().m_vpProject[0]->m_xSiteInfo.m_sName, "Copy of " + project->m_xSiteInfo.m_sName);
    // The list holds pointers, so the copy that sorts in front moves the original from index 0 to
    // 1 without invalidating the raw pointer taken earlier.
    EXPECT_EQ(Root().m_vpProject[1].get(), project);
    EXPECT_EQ(project->m_vpProfile.size(), profiles + 1);
    // Unlike the project, the copied profile is appended: with the sample's five profiles the
    // original ends up with six, the copy last.
    EXPECT_EQ(project->m_vpProfile.back()->m_sName, "Copy of " + project->m_vpProfile[0]->m_sName);
    ASSERT_EQ(Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(Tree()->topLevelItem(1)->childCount(), static_cast<int>(profiles + 1));
    EXPECT_EQ(m_pFrame->mfn_p_GetStatusPane(1)->text(), QStringLiteral("2 projects"));
}

TEST_F(MainFrameCommandsTest, DeleteAsksAndRemovesProjectWithItsSelectedProfile) {
    Tree()->topLevelItem(0)->setSelected(true);
    Run(ID_COPY, fn_f_Answer(QMessageBox::Ok));
    // Starts from a known selection, whatever Copy left selected.
    Tree()->clearSelection();
    Tree()->topLevelItem(0)->setSelected(true);  // the copy, first by name
    // The profile belongs to a project that is itself being deleted. The command has to cope with
    // both rows without removing anything from the remaining project.
    Tree()->topLevelItem(0)->child(0)->setSelected(true);
    auto boxes = Run(ID_DELETE, fn_f_Answer(QMessageBox::No));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Are you sure you want to delete the selected items?");
    // The answer No must leave both projects in place, which also keeps the selection usable for
    // the second Delete.
    EXPECT_EQ(Root().m_vpProject.size(), 2u);
    Run(ID_DELETE, fn_f_Answer(QMessageBox::Yes));
    EXPECT_EQ(Root().m_vpProject.size(), 1u);
    EXPECT_EQ(Tree()->topLevelItemCount(), 1);
    // A profile row alone deletes just that profile.
    const size_t profiles = Root().m_vpProject[0]->m_vpProfile.size();
    Tree()->topLevelItem(0)->child(1)->setSelected(true);
    Run(ID_DELETE, fn_f_Answer(QMessageBox::Yes));
    EXPECT_EQ(Root().m_vpProject[0]->m_vpProfile.size(), profiles - 1);
    EXPECT_EQ(Tree()->topLevelItem(0)->childCount(), static_cast<int>(profiles - 1));
}

TEST_F(MainFrameCommandsTest, SelectAllTogglesBetweenProjectsAndProfiles) {
    auto selected = [&] {
        int projects = 0;
        int profiles = 0;
        // A row with a parent is a profile, one without is a project; the conditional picks which
        // counter is incremented.
        for (QTreeWidgetItem* row : Tree()->selectedItems()) ++(row->parent() ? profiles : projects);
        return std::pair{projects, profiles};
    };
    const int profileCount = Tree()->topLevelItem(0)->childCount();
    // Collapsed first, so that the later isExpanded check proves the command opened the project to
    // show the selected profiles.
    Tree()->topLevelItem(0)->setExpanded(false);
    m_pFrame->OnCommand(ID_SELECT_ALL);
    EXPECT_EQ(selected(), std::pair(1, 0));
    m_pFrame->OnCommand(ID_SELECT_ALL);
    EXPECT_EQ(selected(), std::pair(0, profileCount));
    EXPECT_TRUE(Tree()->topLevelItem(0)->isExpanded());
    m_pFrame->OnCommand(ID_SELECT_ALL);
    // The third call is back at the projects: (1, 0), then (0, 5), then (1, 0) for the sample
    // project.
    EXPECT_EQ(selected(), std::pair(1, 0));
}

TEST_F(MainFrameCommandsTest, BackupWritesTheScheduleBesideAndRestoreBringsBoth) {
    const std::string schedulePath = Root().mfn_s_GetDataDir() + "schedule.ml";
    CScheduleData schedule;
    schedule.m_vItems.resize(1);
    // A recognisable item, so the comparison after the restore cannot pass on an empty schedule.
    schedule.m_vItems[0].m_iID = 77;
    schedule.m_vItems[0].m_sName = "Nightly";
    ASSERT_TRUE(fn_b_SaveScheduleData(schedulePath, schedule));
    const std::string backup = home.mfn_s_Scratch() + "saved.ml";
    std::filesystem::create_directories(home.mfn_s_Scratch());
    // Picks "saved.ml" in the scratch folder.
    const auto chooseBackup = fn_f_Answer(QMessageBox::Ok, [&](QWidget* modal) {
        // Serves both the save and the open dialog; message boxes are answered with Ok by
        // fn_f_Answer itself.
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(QString::fromStdString(home.mfn_s_Scratch()));
        // This is the object name inside Qt's own file dialog, so the lookup needs the non-native
        // dialog.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("saved.ml"));
        // QFileDialog makes done protected, hence the call through QDialog. It ends the dialog
        // with the typed name, without the checks that accept would run.
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    });
    auto boxes = Run(ID_BACKUP_CONFIG, chooseBackup);
    EXPECT_EQ(boxes, std::vector<std::string>{"Backup succeeded"});
    EXPECT_TRUE(fn_b_IsFileExist(backup.c_str()));
    // The schedule's name is the whole backup name plus a suffix, here "saved.ml.schedule.ml".
    EXPECT_TRUE(fn_b_IsFileExist((backup + ".schedule.ml").c_str()));

    // Change both, then restore.
    const std::string name = Root().m_vpProject[0]->m_xSiteInfo.m_sName;
    // With the project renamed and the schedule file gone, the old values can come back from the
    // backup alone.
    Root().m_vpProject[0]->m_xSiteInfo.m_sName = "Renamed";
    std::remove(schedulePath.c_str());
    boxes = Run(ID_RESTORE_CONFIG, chooseBackup);
    EXPECT_EQ(boxes, std::vector<std::string>{"Restore succeeded"});
    // Looks the project up again instead of keeping a pointer across the restore; name is a copy
    // for the same reason.
    EXPECT_EQ(Root().m_vpProject[0]->m_xSiteInfo.m_sName, name);
    EXPECT_EQ(Tree()->topLevelItem(0)->text(0), QString::fromStdString(name));
    CScheduleData restored;
    ASSERT_TRUE(fn_b_LoadScheduleData(schedulePath, restored));
    EXPECT_EQ(restored, schedule);

    // A file that does not load: the message, and the state before.
    const std::string bad = home.mfn_s_Scratch() + "bad.ml";
    fn_v_WriteWholeFile(bad, "not a configuration");
    // Calls the restore step directly, past the file dialog; a non-empty result means the user was
    // told.
    EXPECT_FALSE(fn_v_DriveModals([&] { m_pFrame->mfn_b_RestoreFrom(bad); }, fn_f_Answer(QMessageBox::Ok)).empty());
    EXPECT_EQ(Root().m_vpProject.size(), 1u);
    EXPECT_EQ(Root().m_vpProject[0]->m_xSiteInfo.m_sName, name);
}

TEST_F(MainFrameCommandsTest, ScheduleViewLogsTipAndAboutOpenTheirWindows) {
    std::vector<QString> titles;
    auto close = [&](QWidget* modal) {
        titles.push_back(modal->windowTitle());
        modal->adjustSize();
        fn_v_Screenshot(modal, (modal->windowTitle().toStdString() == "Logs" ? "view-logs.png"
                                : modal->windowTitle().startsWith(QStringLiteral("About")) ? "about.png"
                                : modal->windowTitle().startsWith(QStringLiteral("Tip"))   ? "tip.png"
                                                                                           : "schedule-command.png"));
        // Follows the link in the About window while it is still open, which gives the first of
        // the two product page entries checked below.
        if (auto* about = qobject_cast<CAboutDlg*>(modal))
            emit about->mfn_p_GetHomePage()->linkActivated(QString::fromUtf8(kProductHomePage));
        static_cast<QDialog*>(modal)->reject();
    };
    Run(ID_SCHEDULE, close);
    Run(ID_VIEW_LOGS, close);
    // The first tip command of a window obeys the start-up setting, so this one relies on that
    // setting not being 0.
    Run(ID_TIP_OF_THE_DAY, close);
    Run(ID_APP_ABOUT, close);
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Schedule"), QStringLiteral("Logs"),
                                            QStringLiteral("Tip of the Day"), QStringLiteral("About Kurmo Rivex 4.19")}));
    m_pFrame->OnCommand(ID_PRODUCT_HOMEPAGE);
    m_pFrame->OnCommand(ID_MAKER_HOMEPAGE);
    EXPECT_EQ(m_vOpened, (std::vector<std::string>{kProductHomePage, kProductHomePage, kMakerHomePage}));
}

TEST_F(MainFrameCommandsTest, NewScheduleTaskOpensTheSchedulerWithItsNewItemWizard) {
    std::vector<QString> titles;
    Run(ID_NEW_SCHEDULE_TASK, [&](QWidget* modal) {
        titles.push_back(modal->windowTitle());
        static_cast<QDialog*>(modal)->reject();
    });
    // The wizard is met first; the scheduler window gets its turn after the wizard has been
    // rejected.
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("New Schedule Task"), QStringLiteral("Schedule")}));
}

TEST_F(MainFrameCommandsTest, StartUpTipFollowsTheSettingAndTheMenuAlwaysShows) {
    // Written before the first tip command, which is the one that looks at it.
    QSettings().setValue(QStringLiteral("TipOfTheDay/StartUp"), 0);
    int shown = 0;
    auto count = [&](QWidget* modal) {
        ++shown;
        static_cast<QDialog*>(modal)->reject();
    };
    // The same id serves both uses: the window treats its first call as the start-up one and later
    // calls as a request by the user.
    Run(ID_TIP_OF_THE_DAY, count);  // the start-up call
    EXPECT_EQ(shown, 0);
    Run(ID_TIP_OF_THE_DAY, count);  // from the Help menu
    EXPECT_EQ(shown, 1);
    const QStringList tips = fn_x_ReadTips(Root().mfn_s_GetProgramDir() + "krvx.tip");
    EXPECT_GT(tips.size(), 3);
    // A tip text must not be one of the file's lines that begin with a semicolon.
    EXPECT_FALSE(tips.front().startsWith(QLatin1Char(';')));
}

}  // namespace
