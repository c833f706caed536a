// Copyright (c) Kurmo Rivex developers.
//
// The main window on the offscreen platform, with the sample project of a
// first start. Screenshots go to the build folder's "screenshots/".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <functional>

#include "GuiTestSupport.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "dialogs/AnalyzeProgressDlg.h"
#include "dialogs/LogViewerDlg.h"
#include "foundation/CheckedFile.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KTime.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"
#include "shell/MainFrame.h"
#include "win32/Win32ProgressCallbackData.h"
#include "win32/Win32Shell.h"

namespace {

// Takes the main window through its start, analysis runs, closing, stop signals and help. A run
// works on its own thread: OnAnalyze returns at once, and the test waits for analyzeFinished on a
// QSignalSpy, whose event loop keeps the window, the progress dialog and the timers alive. The spy
// has to exist before the run starts, or the signal could be missed. Some tests put their own
// function in the driver's m_fnAnalyzeProfile to get a known outcome. Projects and options sit in
// the shared CLogDataManager, which the window and the tests both change.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names decide where a default QSettings stores, so they come before the window is
        // built.
        QApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
        QApplication::setApplicationName(QStringLiteral("Kurmo Rivex"));
        m_pFrame = std::make_unique<CMainFrame>(*fn_p_GetLogDataManager());
        m_pFrame->resize(900, 420);
        m_pFrame->show();
        ASSERT_TRUE(m_pFrame->mfn_b_InitData());
        // Set after mfn_b_InitData, so that nothing loaded there can replace it.
        fn_p_GetLogDataManager()->m_xOption.m_bLaunchBrowser = false;
    }
    // Counts within the first project. Qt returns null for an index out of range, so callers stay
    // within the sample's profiles.
    QTreeWidgetItem* ProfileRow(int index) const { return m_pFrame->mfn_p_GetTree()->topLevelItem(0)->child(index); }
    static void Screenshot(QWidget* widget, const char* name) {
        QDir().mkpath(QStringLiteral(KRVX_SCREENSHOT_DIR));
        // The name is appended as it stands, so the folder macro has to be a string literal that
        // ends in a slash.
        widget->grab().save(QStringLiteral(KRVX_SCREENSHOT_DIR) + QLatin1String(name));
    }

    // Runs action while a timer answers the first message box it shows (a
    // box runs its own event loop) after saving its picture; the box's
    // text, "" when none came.
    static QString AnswerMessageBox(const std::function<void()>& action, const char* screenshot) {
        QString told;
        QTimer poll;
        poll.setInterval(50);
        // The timer keeps firing while action is blocked in a box, because the box's own event
        // loop delivers timer events. The captured locals stay valid, as the timer is destroyed
        // when this function returns.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The log viewer that a run with errors opens is closed too.
            if (auto* viewer = qobject_cast<CScheduleLogsDlg*>(QApplication::activeModalWidget())) viewer->reject();
            // Asks for the active window again, since rejecting the viewer above may have changed
            // it.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // Keeps the text and picture of the first box; later ones are still accepted below, as
            // an unanswered box would block action for good.
            if (told.isEmpty()) {
                told = box->text();
                Screenshot(box, screenshot);
            }
            box->accept();
        });
        poll.start();
        action();
        return told;
    }

    CGuiTestHome home;
    std::unique_ptr<CMainFrame> m_pFrame;
};

TEST_F(MainFrameTest, ShowsTheSampleProjectWithItsProfiles) {
    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("Kurmo Rivex 4 - 64 Bit"));
    QTreeWidget* tree = m_pFrame->mfn_p_GetTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Sample Project"));
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    const QStringList names{"General Profile", "Exclude all invalid activity", "Visits from Europe and US",
                            "Visits from Google and accessed register page",
                            "Visits from search phrase \"find file\""};
    // Must hold before the loop, which dereferences a row for every expected name.
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ProfileRow(i)->text(0), names[i]);
        EXPECT_EQ(ProfileRow(i)->text(1), QStringLiteral("All of log"));
        // The folder as a run names it, not its macros.
        EXPECT_TRUE(ProfileRow(i)->text(2).toStdString().ends_with(
            "Reports/Sample_Project/" + fn_s_GetValidFileName(names[i].toStdString(), ".") + "/"))
            << ProfileRow(i)->text(2).toStdString();
    }
    EXPECT_EQ(tree->headerItem()->text(0), QStringLiteral("Name"));
    EXPECT_EQ(tree->headerItem()->text(1), QStringLiteral("Time Period"));
    EXPECT_EQ(tree->headerItem()->text(2), QStringLiteral("Report Location"));
    // The singular form; the Copy test covers "2 projects".
    EXPECT_EQ(m_pFrame->mfn_p_GetStatusPane(1)->text(), QStringLiteral("1 project"));
    EXPECT_EQ(m_pFrame->mfn_p_GetStatusPane(2)->text(), QStringLiteral("5 profiles"));
    EXPECT_EQ(m_pFrame->minimumSize(), QSize(360, 240));
    Screenshot(m_pFrame.get(), "mainframe.png");
}

// The Report Location column expands every macro a report folder takes;
// the dates (log start, log end, generation) are all "now".
TEST_F(MainFrameTest, ReportLocationExpandsTheDateMacros) {
    const CProjectData& project = *fn_p_GetLogDataManager()->m_vpProject.front();
    // A bare profile with just a name and a folder, so the expected texts depend on nothing else;
    // the project part comes from the sample.
    CProfileData profile;
    // The slash would start a subfolder if it were taken literally; the expected text has "a_b".
    profile.m_sName = "a/b";
    // A fixed time keeps the results independent of the clock. Days of the year count from zero:
    // 31 + 29 + 4 = 64, shown as 064. A day offset shifts the macros that follow it, so -1 gives
    // 04 and +1 gives 06, and five days back crosses the leap day's month end to 02292024.
    const int64_t now = CKTime(2024, 3, 5, 14, 7, 9).GetTime();  // a Tuesday, day 64 of the year
    // clang-format off
    const struct { const char* folder; const char* shown; } cases[] = {
        {"/r/%projectname%/%profilename%",                "/r/Sample_Project/a_b/"},
        {"/r/%yyyy.gd%-%mm.gd%-%dd.gd%/",                 "/r/2024-03-05/"},
        {"/r/%yy.sd%%am.sd%%dd.ed%",                      "/r/24Mar05/"},
        {"/r/%dw.gd%.%dy.gd%.%wy.gd%.%wm.gd%.%aw.gd%",    "/r/02.064.09.1.Tue/"},
        {"/r/%hour.gd%%min.gd%%sec.gd%",                  "/r/140709/"},
        {"/r/%logstartdate-1%%dd.sd%-%logenddate+1%%dd.ed%", "/r/04-06/"},
        {"/r/%generationdate-5%%mm%%dd%%yyyy%",           "/r/02292024/"},
        {"/r/%YYYY.GD%%nosuchmacro%%",                    "/r/2024%/"},
    };
    // clang-format on
    for (const auto& c : cases) {
        profile.m_xDestination.m_sExportFolder = c.folder;
        // Every expected text ends in a slash, whether or not the folder had one. Macro names
        // match in any case, an unknown macro vanishes and a single percent sign stays, which is
        // how "2024%" comes about.
        EXPECT_EQ(CMainFrame::mfn_s_GetReportLocationText(project, profile, now), c.shown) << c.folder;
    }
    // The folder is still set from the last case, so the empty text comes from this flag.
    profile.m_xDestination.m_bIsLocal = false;
    EXPECT_EQ(CMainFrame::mfn_s_GetReportLocationText(project, profile, now), "") << "no local copy";
}

TEST_F(MainFrameTest, AnalyzeNeedsASelectionAndAnalyzeAllAProject) {
    QAction* analyze = m_pFrame->mfn_p_GetAction(ID_ANALYZE);
    EXPECT_FALSE(analyze->isEnabled());
    EXPECT_TRUE(m_pFrame->mfn_p_GetAction(ID_ANALYZE_ALL)->isEnabled());
    // No event loop runs between the selection and the checks, so the actions have to be updated
    // directly by the selection change.
    ProfileRow(0)->setSelected(true);
    EXPECT_TRUE(analyze->isEnabled());
    EXPECT_TRUE(m_pFrame->mfn_p_GetAction(ID_CLEAR_DATABASE)->isEnabled());
}

TEST_F(MainFrameTest, AnalyzeRunsTheWorkerAndWritesTheReport) {
    ProfileRow(0)->setSelected(true);
    QSignalSpy finished(m_pFrame.get(), &CMainFrame::analyzeFinished);
    m_pFrame->mfn_p_GetAction(ID_ANALYZE)->trigger();
    // trigger has returned and the run is still going; the window is disabled meanwhile, while the
    // progress dialog stays open.
    ASSERT_TRUE(m_pFrame->mfn_b_IsAnalyzing());
    EXPECT_FALSE(m_pFrame->isEnabled());
    CAnalyzeProgressDlg* dialog = m_pFrame->mfn_p_GetProgress()->mfn_p_GetDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // Five minutes is an upper limit for a real analysis of the sample log; the wait ends as soon
    // as the signal comes.
    ASSERT_TRUE(finished.wait(300000));
    EXPECT_TRUE(m_pFrame->isEnabled());
    // The progress object is gone once the run has ended, so the dialog is not used past this
    // point.
    EXPECT_EQ(m_pFrame->mfn_p_GetProgress(), nullptr);
    const CProfileData& profile = *fn_p_GetLogDataManager()->m_vpProject[0]->m_vpProfile[0];
    // The run records the report's path in the profile, and the test checks the file under that
    // path.
    EXPECT_TRUE(fn_b_IsFileExist(profile.m_sGenReport.c_str())) << profile.m_sGenReport;
    EXPECT_EQ(m_pFrame->mfn_x_GetDriver().mfn_i_GetFailedCount(), 0);
    // The tree keeps the selection, so the profile's commands stay on.
    EXPECT_TRUE(ProfileRow(0)->isSelected());
    EXPECT_TRUE(m_pFrame->mfn_p_GetAction(ID_ANALYZE)->isEnabled());
    EXPECT_TRUE(m_pFrame->mfn_p_GetAction(ID_VIEW_REPORT)->isEnabled());
}

// Another run holds the profile's database: the desktop program does not
// wait, it tells the user and the run fails.
TEST_F(MainFrameTest, ProfileInUseByAnotherRunIsToldToTheUser) {
    const CProfileData& profile = *fn_p_GetLogDataManager()->m_vpProject[0]->m_vpProfile[0];
    // The lock file lives in the profile's data folder, which has to exist before it can be
    // locked.
    ASSERT_TRUE(fn_b_CheckDirectory(profile.m_sDataFolder.c_str()));
    // Lives until the end of the test, so the lock is held for the whole run.
    CFileLock held;
    ASSERT_EQ(held.mfn_e_Lock(profile.m_sDataFolder + "/" + kStatLockFileName, 0, nullptr), CFileLock::eLocked);
    // With this off, a missing log file brings no message box, as the next test shows; a database
    // in use brings one all the same.
    fn_p_GetLogDataManager()->m_xOption.m_bHaltOnError = false;
    ProfileRow(0)->setSelected(true);
    QSignalSpy finished(m_pFrame.get(), &CMainFrame::analyzeFinished);
    const QString told = AnswerMessageBox(
        [&] {
            m_pFrame->OnAnalyze();
            // Waits inside the action, because the timer that answers the box lives only as long
            // as AnswerMessageBox. A failed assertion leaves just this lambda, so the signal count
            // is checked again outside.
            ASSERT_TRUE(finished.wait(60000));
        },
        "database-in-use.png");
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(told.contains(QStringLiteral("is in use by another analysis"))) << told.toStdString();
    EXPECT_EQ(m_pFrame->mfn_x_GetDriver().mfn_i_GetErrorCount(), 1);
}

// A log file that is gone: the run says so in the log viewer, or with
// "haltonerror" in a message box, and the status bar says it failed.
TEST_F(MainFrameTest, FailedAnalysisIsShown) {
    auto& sources = fn_p_GetLogDataManager()->m_vpProject[0]->m_xLogFileCfg.m_vServers;
    ASSERT_FALSE(sources.empty());
    // Replaces the whole list of the first source with one path in the scratch folder where no
    // file was written.
    sources[0].m_vsFile = {home.mfn_s_Scratch() + "gone.log"};
    for (const bool halt : {false, true}) {
        SCOPED_TRACE(halt);
        fn_p_GetLogDataManager()->m_xOption.m_bHaltOnError = halt;
        ProfileRow(0)->setSelected(true);
        QSignalSpy finished(m_pFrame.get(), &CMainFrame::analyzeFinished);
        QString box;
        int viewers = 0;
        // Declared after the variables its lambda refers to, so it is destroyed before them at the
        // end of each pass.
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* viewer = qobject_cast<CScheduleLogsDlg*>(modal)) {
                // Counts every viewer but takes a picture of the first one.
                if (viewers++ == 0) Screenshot(viewer, "analysis-failed-logs.png");
                viewer->reject();
            } else if (auto* message = qobject_cast<QMessageBox*>(modal)) {
                box = message->text();
                Screenshot(message, "analysis-failed-message.png");
                message->accept();
            }
        });
        poll.start();
        m_pFrame->OnAnalyze();
        ASSERT_TRUE(finished.wait(60000));
        poll.stop();
        // By the time the wait returns, the viewer or the box must have come and gone. Without
        // halt there is one viewer and no box; with halt there is a box and no viewer.
        EXPECT_EQ(viewers, halt ? 0 : 1);
        EXPECT_EQ(box.isEmpty(), !halt) << box.toStdString();
        if (halt) {
            EXPECT_TRUE(box.startsWith(QStringLiteral("Failed in analyzing Sample Project - General Profile")));
        }
        EXPECT_EQ(m_pFrame->mfn_p_GetStatusPane(0)->text(), QStringLiteral("The analysis failed; View Logs tells why"));
    }
    Screenshot(m_pFrame.get(), "analysis-failed.png");
}

// A run that did not fail but met a problem the user must see (a damaged
// day kept, a template file missing) says so in the status bar.
TEST_F(MainFrameTest, ProblemsOfARunThatDidNotFailAreShown) {
    // The pass with the problem comes first, so the second one also shows that a problem does not
    // stick to the next run.
    for (const bool problem : {true, false}) {
        SCOPED_TRACE(problem);
        // Returns true in both passes: the run counts as done, and the report through
        // KREPORT_SERIOUS is what changes the status text.
        m_pFrame->mfn_x_GetDriver().m_fnAnalyzeProfile = [problem](CProjectData&, CProfileData&, CProgressCallbackData&) {
            if (problem) KREPORT_SERIOUS("the template file General/pageheader.html is missing");
            return true;
        };
        ProfileRow(0)->setSelected(true);
        QSignalSpy finished(m_pFrame.get(), &CMainFrame::analyzeFinished);
        m_pFrame->OnAnalyze();
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_EQ(m_pFrame->mfn_p_GetStatusPane(0)->text(),
                  problem ? QStringLiteral("The analysis is done, with problems; View Logs tells which")
                          : QStringLiteral("The analysis is done"));
        if (problem) Screenshot(m_pFrame.get(), "analysis-with-problems.png");
    }
}

TEST_F(MainFrameTest, CancelStopsTheRun) {
    // Written on the run's thread and read by the test, hence atomic.
    std::atomic<int> ran{0};
    m_pFrame->mfn_x_GetDriver().m_fnAnalyzeProfile = [&](CProjectData&, CProfileData& profile,
                                                         CProgressCallbackData& progress) {
        ++ran;
        progress.mfn_v_SetMessage("Reading " + profile.m_sName + "\nsample.log");
        progress.mfn_v_SetRange(0, 1000);
        for (int64_t pos = 0; !progress.mfn_b_IsStopped(); pos = (pos + 7) % 1000) {
            // The position moves in steps of 7, but the bar is held at 420. Positions 420 to 994
            // take 83 steps of at least 5 ms, so the bar rests there for some 415 ms before it
            // wraps to 1, long enough for the check below to meet it.
            progress.mfn_v_SetPos(pos < 420 ? pos : 420);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    // Selects the project, which stands for its five profiles, so there is more work left for
    // Cancel to prevent.
    m_pFrame->mfn_p_GetTree()->topLevelItem(0)->setSelected(true);
    QSignalSpy finished(m_pFrame.get(), &CMainFrame::analyzeFinished);
    m_pFrame->OnAnalyze();
    CAnalyzeProgressDlg* dialog = m_pFrame->mfn_p_GetProgress()->mfn_p_GetDialog();
    ASSERT_NE(dialog, nullptr);
    // Repeats the comparison while events are processed, because the positions reach the dialog
    // from another thread.
    QTRY_COMPARE(dialog->mfn_p_GetBar()->value(), 420);
    EXPECT_TRUE(dialog->mfn_p_GetText()->text().startsWith(QStringLiteral("Reading General Profile")));
    EXPECT_FALSE(m_pFrame->isEnabled());
    EXPECT_TRUE(dialog->mfn_p_GetCancel()->isEnabled());
    Screenshot(dialog, "progress.png");

    // Clicks the real button, so the path from the dialog to mfn_b_IsStopped is covered; that flag
    // is the loop's sole way out.
    QTest::mouseClick(dialog->mfn_p_GetCancel(), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(ran.load(), 1);  // no further profile started
    EXPECT_TRUE(m_pFrame->isEnabled());
    EXPECT_EQ(m_pFrame->mfn_p_GetProgress(), nullptr);
}

TEST_F(MainFrameTest, ClosingSavesTheConfiguration) {
    const std::string path = m_pFrame->mfn_s_GetConfigPath();
    // Starting up must not write the configuration, otherwise the check after close would prove
    // nothing.
    EXPECT_FALSE(fn_b_IsFileExist(path.c_str()));
    m_pFrame->resize(1000, 500);
    m_pFrame->close();
    EXPECT_TRUE(fn_b_IsFileExist(path.c_str()));
    // A second window, built and dropped in this line, takes its size from what close stored.
    EXPECT_EQ(CMainFrame(*fn_p_GetLogDataManager()).size(), QSize(1000, 500)) << "the window opens as it was left";
    CLogDataManager& root = *fn_p_GetLogDataManager();
    // Loads the saved file into the shared manager, which shows that it can be read back and not
    // just that it exists.
    ASSERT_TRUE(root.mfn_b_Load(path.c_str()));
    ASSERT_EQ(root.m_vpProject.size(), 1u);
    EXPECT_EQ(root.m_vpProject[0]->m_vpProfile.size(), 5u);
}

// SIGINT and SIGTERM close the window as Exit does: the configuration is
// saved.
TEST_F(MainFrameTest, StopSignalClosesTheWindowAndSaves) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // The pass before has closed the window.
        m_pFrame->show();
        const std::string path = m_pFrame->mfn_s_GetConfigPath();
        // Removes the file of the pass before, so that finding one shows this signal caused a
        // save.
        std::remove(path.c_str());
        {
            // Has to exist before raise, since the default action of either signal would end the
            // test program. It stays in scope until the window is hidden, because the closing may
            // come later through the event loop.
            const CStopSignalCloser closer(*m_pFrame);
            ASSERT_EQ(::raise(signal), 0);
            QTRY_VERIFY(!m_pFrame->isVisible());
        }
        EXPECT_TRUE(fn_b_IsFileExist(path.c_str()));
    }
}

TEST_F(MainFrameTest, SecondStartCommandBringsTheWindowBack) {
    m_pFrame->showMinimized();
    m_pFrame->OnCommand(ID_RESTORE_WINDOW);
    EXPECT_FALSE(m_pFrame->isMinimized());
    EXPECT_TRUE(m_pFrame->isVisible());
}

// Help Contents (menu, F1 and the toolbar share the action) opens the
// contents page of the help folder in the browser; without the help files
// it says where they were looked for.
TEST_F(MainFrameTest, HelpContentsOpensTheContentsPageOrSaysTheHelpIsMissing) {
    QAction* contents = m_pFrame->mfn_p_GetAction(ID_HELP_CONTENTS);
    EXPECT_EQ(contents->shortcut(), QKeySequence(Qt::Key_F1));
    std::vector<QUrl> opened;
    // Stands in for the browser; returning true reports the page as opened.
    fn_v_SetUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    contents->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QStringLiteral(KRVX_PROGRAM_DIR "help/index.htm")));
    EXPECT_TRUE(fn_b_IsFileExist(KRVX_PROGRAM_DIR "help/schedule.htm"));

    CTempDir noHelp;
    // An empty folder takes the place of the program folder, so the same action now finds no help
    // files.
    fn_v_SetProgramDirForTest(noHelp.path());
    const QString told = AnswerMessageBox([&] { contents->trigger(); }, "help-missing.png");
    EXPECT_EQ(told.toStdString(), "The help files are not installed: " + noHelp.path() + "help/");
    // Still the one page from before: with the help missing, nothing is handed to the browser.
    EXPECT_EQ(opened.size(), 1u);
    // The hook refers to the local list opened, so it is removed before that list goes out of
    // scope.
    fn_v_SetUrlOpener({});
}

}  // namespace
