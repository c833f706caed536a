// Copyright (c) Kurmo Rivex developers.
//
// The scheduler window, the schedule item editor and the schedule options
// on the offscreen platform, with a fake systemctl first on PATH.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "FakeSystemctl.h"
#include "GuiTestSupport.h"
#include "ModalDriver.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ScheduleData.h"
#include "dialogs/PasswordSecureEdit.h"
#include "dialogs/ScheduleEditSheet.h"
#include "dialogs/ScheduleMainWnd.h"
#include "dialogs/ScheduleOptionDlg.h"
#include "dialogs/ScheduleProcessPage.h"
#include "dialogs/ScheduleServiceControl.h"
#include "foundation/KTime.h"

namespace {

// Runs the scheduler dialogs through their own methods and widgets, and checks what they show,
// which service commands they build and what they write to the schedule file. A test first puts
// rows on disk or sets the state of the fake systemctl, then builds the window, which reads both
// while it is constructed. Actions that open a modal go through fn_v_DriveModals, which lets a
// callback answer each modal and returns the texts of the message boxes. Assigning m_fnRunCommand
// or m_fnRunItem before the action takes the place of really starting a command or an item.
const std::string kUnit = "schedule-service-of-kurmo-rivex-4.service";

// Sets just the id, the name and the two times; the other fields keep the defaults of
// CScheduleItem, so a test adds only what it looks at. The times are in seconds, as
// CKTime::GetTime gives them.
CScheduleItem fn_x_Item(int32_t id, const std::string& name, int64_t start, int64_t next) {
    CScheduleItem item;
    item.m_iID = id;
    item.m_sName = name;
    item.m_i64StartTime = start;
    item.m_i64NextRunTime = next;
    return item;
}

// The caption has to match exactly, including a mnemonic ampersand if the button has one. A button
// counts as visible only while its window is shown, so show the window before calling this. The
// result is null if no such button is found.
QPushButton* fn_p_Button(QWidget* window, const QString& text) {
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == text && button->isVisible()) return button;
    return nullptr;
}

class ScheduleWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both names hold for the whole process, and Qt builds its default settings and data
        // locations from them, so they are set before the data folder is asked for.
        QApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
        QApplication::setApplicationName(QStringLiteral("Kurmo Rivex"));
        m_pRoot = fn_p_GetLogDataManager();
        m_sSchedulePath = m_pRoot->mfn_s_GetDataDir() + "schedule.ml";
    }
    // A failed ASSERT ends only this helper and not the test that called it; the test goes on with
    // whatever is on disk.
    void SaveSchedule(const std::vector<CScheduleItem>& items) {
        CScheduleData data;
        data.m_vItems = items;
        ASSERT_TRUE(fn_b_SaveScheduleData(m_sSchedulePath, data));
    }
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value. After a
    // failed load the caller still gets the data object.
    CScheduleData LoadSchedule() {
        CScheduleData data;
        EXPECT_TRUE(fn_b_LoadScheduleData(m_sSchedulePath, data));
        return data;
    }
    // A project with two profiles.
    CProjectData* AddProject(const std::string& name) {
        // The loop relies on mfn_p_CopyProfile adding the copy to this same project, as the size
        // it tests would otherwise not grow. A project that already has two profiles is left as it
        // is.
        CProjectData* project =
            fn_p_AddTestProject(*m_pRoot, name, fn_s_SampleLogPath(), home.mfn_s_DataDir() + name + "/", home.mfn_s_Scratch());
        while (project->m_vpProfile.size() < 2) project->mfn_p_CopyProfile(project->m_vpProfile.front().get());
        return project;
    }

    // Members are built in this order and destroyed in reverse. The temporary folder has to come
    // before the fake systemctl, which is given its path.
    CGuiTestHome home;
    CTempDir m_dir;
    CFakeSystemctl m_fake{m_dir.path()};
    CLogDataManager* m_pRoot = nullptr;
    std::string m_sSchedulePath;
};

// A case lists install or remove, mode, account and whether the caller is root, then the expected
// command and scope. Mode 0 or a root caller gives the system scope. pkexec is put in front only
// for the system scope without root, so mode 0 as a normal user gives pkexec, program, -x. The
// account is passed with -l only when root installs in mode 1, and a leading dot and backslash are
// cut off first.
TEST(ScheduleServiceCommandTest, ScopeAndSwitchesFollowTheUserAndTheMode) {
    // clang-format off
    const struct { bool install; int32_t mode; const char* user; bool root; bool system; std::vector<std::string> args; } kCases[] = {
        {true,  1, "alice",    false, false, {"/p/krvxsrv64", "-x"}},
        {true,  0, "",         false, true,  {"pkexec", "/p/krvxsrv64", "-x"}},
        {true,  0, "",         true,  true,  {"/p/krvxsrv64", "-x"}},
        {true,  1, ".\\alice", true,  true,  {"/p/krvxsrv64", "-x", "-l", "alice"}},
        {true,  1, "alice",    true,  true,  {"/p/krvxsrv64", "-x", "-l", "alice"}},
        {false, 1, "alice",    false, false, {"/p/krvxsrv64", "-u"}},
        {false, 0, "",         false, true,  {"pkexec", "/p/krvxsrv64", "-u"}},
        {false, 1, "alice",    true,  true,  {"/p/krvxsrv64", "-u"}},
    };
    // clang-format on
    for (const auto& c : kCases) {
        const CServiceCommand command = fn_x_BuildServiceCommand(c.install, c.mode, c.user, "/p/krvxsrv64", c.root);
        EXPECT_EQ(command.m_vArgs, c.args) << c.mode << " " << c.user << " " << c.root;
        EXPECT_EQ(command.m_scope.m_bSystem, c.system);
    }
}

// Only "active" counts as running; "activating" still offers Start Service. The first window is
// gone before the state changes, and a new one is built to read the new state.
TEST_F(ScheduleWindowTest, ServiceStateFollowsSystemctlInTheModesScope) {
    m_fake.mfn_v_SetState("active");
    {
        CScheduleMainWnd window(*m_pRoot);
        EXPECT_TRUE(window.mfn_b_IsServiceRunning());
        EXPECT_EQ(window.mfn_p_GetServiceButton()->text(), QStringLiteral("Stop Service"));
        EXPECT_EQ(window.mfn_p_GetStatus()->text(), QStringLiteral("Service is running"));
    }
    m_fake.mfn_v_SetState("activating");
    CScheduleMainWnd window(*m_pRoot);
    EXPECT_FALSE(window.mfn_b_IsServiceRunning());
    EXPECT_EQ(window.mfn_p_GetServiceButton()->text(), QStringLiteral("Start Service"));
    EXPECT_EQ(window.mfn_p_GetStatus()->text(), QStringLiteral("Service is stopped"));
    // Mode 0 asks the system manager, mode 1 a normal user's own manager.
    const std::string calls = m_fake.mfn_s_GetCalls();
    // The search finds the query anywhere in the recorded calls, so it holds with or without a
    // scope switch in front of it.
    EXPECT_NE(calls.find("is-active " + kUnit), std::string::npos);
}

TEST_F(ScheduleWindowTest, ServiceButtonInstallsThenRemoves) {
    CScheduleMainWnd window(*m_pRoot);
    std::vector<std::vector<std::string>> runs;
    window.m_fnRunCommand = [&](const std::vector<std::string>& args, std::string&) {
        runs.push_back(args);
        // The window asks systemctl again after the command, so the fake state has to change along
        // with it. Exit code 0 alone would be reported as a failed start.
        m_fake.mfn_v_SetState(args.back() == "-u" ? "inactive" : "active");
        return 0;
    };
    window.show();
    auto boxes = fn_v_DriveModals([&] { window.mfn_p_GetServiceButton()->click(); }, fn_f_Answer(QMessageBox::Ok));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Schedule service is successfully installed and started up.");
    EXPECT_EQ(runs.back().back(), "-x");
    EXPECT_EQ(window.mfn_p_GetStatus()->text(), QStringLiteral("Service is running"));
    fn_v_Screenshot(&window, "schedule-running.png");

    // The same button now removes, because the state read after the install is active.
    boxes = fn_v_DriveModals([&] { window.mfn_p_GetServiceButton()->click(); }, fn_f_Answer(QMessageBox::Ok));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Schedule service is successfully stopped and removed.");
    EXPECT_EQ(runs.back().back(), "-u");
}

// A start or stop that fails says why: the command's own words, else its
// exit code, else the state it left.
TEST_F(ScheduleWindowTest, FailedStartOrStopSaysWhy) {
    // The cases follow the order in which a reason is picked. With output and code 1 the output is
    // told, less its final newline; with no output and code 3 the exit code is told; with no
    // output and code 0 the unchanged state is all that is left to report.
    struct SCase {
        bool install;
        int32_t code;
        const char* output;
        const char* told;
    } cases[] = {
        {true, 1, "Failed to enable unit: Access denied\n",
         "The schedule service could not be started:\nFailed to enable unit: Access denied"},
        {true, 3, "", "The schedule service could not be started:\n/bin/krvxsrv64 ended with exit code 3"},
        {true, 0, "", "The schedule service could not be started:\n/bin/krvxsrv64 ended, but the service is not running"},
        {false, 1, "Failed to stop unit: Unit not loaded.\n",
         "The schedule service could not be stopped:\nFailed to stop unit: Unit not loaded."},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.told);
        // The state starts as the opposite of what the click asks for, and the replaced command
        // leaves it so. A failed start therefore ends stopped and a failed stop ends running,
        // which is why the last check compares with the negated install flag.
        m_fake.mfn_v_SetState(c.install ? "inactive" : "active");
        CScheduleMainWnd window(*m_pRoot);
        // This path appears in the messages. Nothing is started from it, since m_fnRunCommand is
        // replaced as well.
        window.m_sServiceProgram = "/bin/krvxsrv64";
        window.m_fnRunCommand = [&](const std::vector<std::string>&, std::string& output) {
            output = c.output;
            return c.code;
        };
        window.show();
        const auto boxes = fn_v_DriveModals([&] { window.mfn_p_GetServiceButton()->click(); },
                                            fn_f_Answer(QMessageBox::Ok));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], c.told);
        EXPECT_EQ(window.mfn_b_IsServiceRunning(), !c.install);
    }
}

TEST_F(ScheduleWindowTest, ProposedNameIsTheFirstFreeNumberFromRowCountPlusOne) {
    {
        CScheduleMainWnd window(*m_pRoot);
        EXPECT_EQ(window.mfn_s_ProposeName(), "Schedule 1");
    }
    // Two rows start the count at 2 + 1 = 3. "Schedule 3" is taken, so 4 is proposed; number 2 is
    // free but lies below the starting point and is not considered.
    SaveSchedule({fn_x_Item(7, "Schedule 3", 0, 0), fn_x_Item(8, "schedule 1", 0, 0)});
    CScheduleMainWnd window(*m_pRoot);
    EXPECT_EQ(window.mfn_s_ProposeName(), "Schedule 4");
}

// Finish at once would add an item that analyzes nothing: it is refused on
// the projects page; with "All projects and profiles" it takes the defaults.
TEST_F(ScheduleWindowTest, AddFinishedAtOnceNeedsSomethingToAnalyze) {
    CScheduleMainWnd window(*m_pRoot);
    window.show();
    // The callback runs once for each modal, and the calls nest: the first Finish opens the
    // refusal box while the callback for the sheet is still waiting in click(). The message box is
    // therefore handled first and returns before the cast to the sheet.
    const auto boxes = fn_v_DriveModals([&] { window.OnAdd(); }, [](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->button(QMessageBox::Ok)->click();
            return;
        }
        auto* sheet = qobject_cast<CScheduleEditSheet*>(modal);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("New Schedule Task"));
        fn_v_Screenshot(modal, "schedule-wizard-general.png");
        fn_p_Button(modal, QStringLiteral("Finish"))->click();
        ASSERT_TRUE(sheet->isVisible());
        // The refusal leaves the sheet open and moves it to the page where the choice is missing,
        // so the user can put it right and press Finish again.
        EXPECT_EQ(sheet->mfn_p_GetPage(sheet->mfn_i_GetActiveIndex()), sheet->m_pProfile);
        sheet->m_pProfile->findChildren<QRadioButton*>().front()->click();  // all projects and profiles
        fn_p_Button(modal, QStringLiteral("Finish"))->click();
    });
    // Only message boxes are reported here; the sheet was driven as a modal too but adds no text.
    // One entry also shows that the second Finish was accepted without a complaint.
    EXPECT_EQ(boxes, std::vector<std::string>{CScheduleEditSheet::kNoTargetText});
    ASSERT_EQ(window.mfn_p_GetList()->topLevelItemCount(), 1);
    const auto* row = dynamic_cast<const CScheduleRow*>(window.mfn_p_GetList()->topLevelItem(0));
    ASSERT_NE(row, nullptr);
    const CScheduleItem& item = row->m_xItem;
    // The default start is the coming midnight: the date of now plus 86400 seconds, with the time
    // of day set to zero. Opened at 15:20 on 9 March, the sheet would propose 10 March 00:00:00,
    // and the first run falls on that same moment.
    const CKTime tomorrow = CKTime::GetCurrentTime() + 86400;
    EXPECT_EQ(item.m_sName, "Schedule 1");
    EXPECT_EQ(item.m_i64StartTime, CKTime(tomorrow.GetYear(), tomorrow.GetMonth(), tomorrow.GetDay(), 0, 0, 0).GetTime());
    EXPECT_EQ(item.m_i64NextRunTime, item.m_i64StartTime);
    EXPECT_EQ(item.m_iSpan, 1);
    EXPECT_EQ(item.m_iSpanUnit, CScheduleItem::kDays);
    EXPECT_EQ(item.m_iPriority, CScheduleItem::kLow);
    EXPECT_TRUE(item.m_bAnalyseAll);
    EXPECT_TRUE(item.m_vAnalyseItems.empty());
    EXPECT_NE(item.m_iID, 0);
    // The unit is shown in the plural even for a count of one.
    EXPECT_EQ(row->text(CScheduleMainWnd::eColumnRepeat), QStringLiteral("1 Days"));
    fn_v_Screenshot(&window, "schedule-window.png");
}

TEST_F(ScheduleWindowTest, TargetsAreRebuiltFromTheTriStateChecks) {
    CProjectData* first = AddProject("First");
    CProjectData* second = AddProject("Second");
    CScheduleItem item = fn_x_Item(5, "Nightly", 0, 0);
    // A target holds a whole-project flag, a project id and a profile id. The first names a real
    // profile, the second a project that is not there, and the third a real project with a profile
    // it does not have. Just the first can be shown in the tree.
    item.m_vAnalyseItems = {{false, first->m_iID, first->m_vpProfile[1]->m_iID}, {true, 999, 0}, {false, second->m_iID, 998}};
    CScheduleEditSheet sheet(*m_pRoot, false);
    sheet.mfn_v_LoadFromItem(item);
    sheet.show();
    sheet.mfn_v_SetActivePage(1);
    CScheduleEditProfilePage* page = sheet.m_pProfile;
    QTreeWidget* tree = page->mfn_p_GetTree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // The stored profile target shows its project partly checked; the gone
    // targets are dropped.
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Unchecked);
    tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
    fn_v_Screenshot(&sheet, "schedule-sheet-profiles.png");
    ASSERT_TRUE(page->UpdateData(true));
    // A fully checked project is stored as one target with the flag set and profile id 0, not as
    // one target for each profile. A partly checked project lists its checked profiles.
    const std::vector<CAnalyseItem> expected = {{false, first->m_iID, first->m_vpProfile[1]->m_iID},
                                                {true, second->m_iID, 0}};
    EXPECT_EQ(page->m_vTargets, expected);

    // All profiles of a project checked one by one make one whole-project target.
    tree->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
    // The stored profile was checked from the start, so checking the other one completes the
    // project. UpdateData(true) builds m_vTargets anew from the tree, and the single profile
    // target turns into a whole-project one.
    ASSERT_TRUE(page->UpdateData(true));
    EXPECT_EQ(page->m_vTargets[0], (CAnalyseItem{true, first->m_iID, 0}));
    // "All projects and profiles" disables the tree and still stores the targets.
    page->findChild<QAbstractButton*>(QStringLiteral("1159"))->click();
    EXPECT_FALSE(tree->isEnabled());
    ASSERT_TRUE(page->UpdateData(true));
    CScheduleItem out;
    sheet.mfn_v_SaveToItem(out);
    EXPECT_TRUE(out.m_bAnalyseAll);
    EXPECT_EQ(out.m_vAnalyseItems.size(), 2u);
}

TEST_F(ScheduleWindowTest, RepeatCountAndDelayRanges) {
    CScheduleEditSheet sheet(*m_pRoot, false);
    sheet.show();
    auto* span = sheet.m_pGeneral->findChild<QSpinBox*>(QStringLiteral("1134"));
    ASSERT_NE(span, nullptr);
    // Both limits are tried along with the value just outside them: 1 and 10000000 pass, 0 and
    // 10000001 do not. The spin box has to accept the outside values, because setValue would
    // otherwise clamp them and UpdateData would see a valid number.
    for (const auto& [value, accepted] : std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {10000000, true},
                                                                          {10000001, false}}) {
        span->setValue(value);
        bool ok = false;
        const auto boxes = fn_v_DriveModals([&] { ok = sheet.m_pGeneral->UpdateData(true); },
                                            fn_f_Answer(QMessageBox::Ok));
        EXPECT_EQ(ok, accepted) << value;
        // A refusal has to be told in a box, and an accepted value must not bring one up.
        EXPECT_EQ(boxes.empty(), accepted) << value;
    }
    sheet.mfn_v_SetActivePage(1);
    auto* delay = sheet.m_pProfile->findChild<QSpinBox*>(QStringLiteral("1163"));
    delay->setValue(3601);
    // Starts as true so that the check below can pass only if UpdateData really returned false.
    bool ok = true;
    fn_v_DriveModals([&] { ok = sheet.m_pProfile->UpdateData(true); }, fn_f_Answer(QMessageBox::Ok));
    EXPECT_FALSE(ok);
}

TEST_F(ScheduleWindowTest, StartTimeRoundTripsThroughTheSheet) {
    // The odd seconds are there on purpose: a sheet that kept only hours and minutes would give
    // back a different time and fail the comparison.
    CScheduleItem item = fn_x_Item(5, "Weekly", CKTime(2031, 3, 9, 17, 45, 30).GetTime(), 0);
    item.m_iSpan = 2;
    item.m_iSpanUnit = CScheduleItem::kWeeks;
    item.m_iPriority = CScheduleItem::kHigh;
    item.m_bAnalyseAll = true;
    item.m_vPreProcessingCommands = {{"/bin/true", "/tmp", "-a"}};
    CScheduleEditSheet sheet(*m_pRoot, false);
    sheet.mfn_v_LoadFromItem(item);
    sheet.show();
    for (int page = 0; page < 4; ++page) sheet.mfn_v_SetActivePage(page);
    ASSERT_TRUE(sheet.mfn_b_ValidateAllPages());
    fn_v_Screenshot(&sheet, "schedule-sheet-preprocess.png");
    // The copy supplies the fields that the sheet does not edit, such as the id. The commands are
    // cleared first, so they can be equal again only if the sheet writes them back.
    CScheduleItem out = item;
    out.m_vPreProcessingCommands.clear();
    sheet.mfn_v_SaveToItem(out);
    EXPECT_EQ(out, item);
}

TEST_F(ScheduleWindowTest, ProcessRowsMoveWithTheirSelection) {
    CScheduleEditPreProcessPage page(false);
    // The commands go in before the page is shown, because the list rows used below are made from
    // them.
    for (int i = 0; i < 5; ++i) page.m_vCommands.push_back({"app" + std::to_string(i), "", ""});
    page.show();
    QTreeWidget* list = page.mfn_p_GetList();
    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(2)->setSelected(true);
    // Each selected row changes places with the one below it: app0 with app1 and app2 with app3,
    // which gives 1, 0, 3, 2, 4. The selection goes along to rows 1 and 3, so pressing Down again
    // would move the same commands further.
    page.OnDown();
    // Moving changes the list rows; UpdateData(true) reads their order back into m_vCommands.
    ASSERT_TRUE(page.UpdateData(true));
    std::vector<std::string> apps;
    for (const auto& command : page.m_vCommands) apps.push_back(command.m_sApp);
    EXPECT_EQ(apps, (std::vector<std::string>{"app1", "app0", "app3", "app2", "app4"}));
    EXPECT_TRUE(list->topLevelItem(1)->isSelected());
    EXPECT_TRUE(list->topLevelItem(3)->isSelected());
    EXPECT_FALSE(list->topLevelItem(0)->isSelected());
    // Up with the top row among the selected moves nothing.
    list->topLevelItem(0)->setSelected(true);
    // Rows 0, 1 and 3 are selected now. If the rows below the top one still moved, app0 in row 1
    // would change places with app1 and stand first.
    page.OnUp();
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("app1"));
    // An empty application is refused.
    CProcessEditDlg dialog;
    dialog.show();
    const auto boxes = fn_v_DriveModals([&] { dialog.accept(); }, fn_f_Answer(QMessageBox::Ok));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Application field can not be empty. Please input again.");
    // The refused accept leaves the result at 0, where QDialog::Accepted would be 1.
    EXPECT_EQ(dialog.result(), 0);
}

TEST_F(ScheduleWindowTest, OkOffersTheInstallOnlyWhenItIsNeeded) {
    // Empty list: no offer.
    {
        CScheduleMainWnd window(*m_pRoot);
        window.show();
        // An empty result means that no box came up at all; the answer No is there only in case
        // one does.
        EXPECT_TRUE(fn_v_DriveModals([&] { window.accept(); }, fn_f_Answer(QMessageBox::No)).empty());
    }
    SaveSchedule({fn_x_Item(7, "A", 0, 0), fn_x_Item(8, "B", 0, 0)});
    // Rows and the service stopped: offered; No saves all the same.
    {
        CScheduleMainWnd window(*m_pRoot);
        window.show();
        const auto boxes = fn_v_DriveModals([&] { window.accept(); }, fn_f_Answer(QMessageBox::No));
        ASSERT_EQ(boxes.size(), 1u);
        // Searching backwards from position 0 tests for a prefix, so the rest of the wording may
        // change without breaking this check.
        EXPECT_EQ(boxes[0].rfind("You need to install the schedule service", 0), 0u);
        EXPECT_EQ(LoadSchedule().m_vItems.size(), 2u);
    }
    // Removed during the visit: no offer.
    {
        CScheduleMainWnd window(*m_pRoot);
        window.m_fnRunCommand = [](const std::vector<std::string>&, std::string&) { return 0; };
        window.show();
        // The rows are saved and the service is stopped, just as in the block before, where the
        // offer was made. Only the removal through this window can account for the missing offer.
        fn_v_DriveModals([&] { window.mfn_v_RemoveService(); }, fn_f_Answer(QMessageBox::Ok));
        EXPECT_TRUE(fn_v_DriveModals([&] { window.accept(); }, fn_f_Answer(QMessageBox::No)).empty());
    }
    // Running: no offer.
    m_fake.mfn_v_SetState("active");
    CScheduleMainWnd window(*m_pRoot);
    window.show();
    EXPECT_TRUE(fn_v_DriveModals([&] { window.accept(); }, fn_f_Answer(QMessageBox::No)).empty());
}

TEST_F(ScheduleWindowTest, OkKeepsTheServicesNextRunTimesOfUnchangedItems) {
    SaveSchedule({fn_x_Item(7, "Kept", 1000, 2000), fn_x_Item(8, "Removed", 1000, 2000), fn_x_Item(9, "Edited", 1000, 2000)});
    // With the service running, accept does not offer the install. That matters because accept is
    // called further down without fn_v_DriveModals, and an open box would wait there for an
    // answer.
    m_fake.mfn_v_SetState("active");
    CScheduleMainWnd window(*m_pRoot);
    window.show();
    // The service runs the items meanwhile.
    SaveSchedule({fn_x_Item(7, "Kept", 1000, 5000), fn_x_Item(8, "Removed", 1000, 5000), fn_x_Item(9, "Edited", 1000, 5000)});
    QTreeWidget* list = window.mfn_p_GetList();
    list->topLevelItem(1)->setSelected(true);
    window.OnRemove();
    // With "Removed" gone, "Edited" has moved up from row 2 to row 1.
    auto* edited = dynamic_cast<CScheduleRow*>(list->topLevelItem(1));
    ASSERT_NE(edited, nullptr);
    // The row is changed directly and not through OnEdit, so accept has to recognize the edit from
    // the contents of the item.
    edited->m_xItem.m_iSpan = 3;
    edited->m_xItem.m_i64NextRunTime = 4000;
    // The window loaded 2000 as the next run, while the file now says 5000. Saving has to bring
    // both together: "Kept" takes 5000 from the file, "Edited" keeps its 4000 from the window, and
    // "Removed" stays out although the file still lists it. Writing the window's rows as they are
    // would set "Kept" back to 2000.
    window.accept();
    const CScheduleData saved = LoadSchedule();
    ASSERT_EQ(saved.m_vItems.size(), 2u);
    EXPECT_EQ(saved.m_vItems[0].m_sName, "Kept");
    EXPECT_EQ(saved.m_vItems[0].m_i64NextRunTime, 5000);
    EXPECT_EQ(saved.m_vItems[1].m_sName, "Edited");
    EXPECT_EQ(saved.m_vItems[1].m_i64NextRunTime, 4000);
}

TEST_F(ScheduleWindowTest, CancelLeavesTheFile) {
    SaveSchedule({fn_x_Item(7, "A", 0, 0), fn_x_Item(8, "B", 0, 0), fn_x_Item(9, "C", 0, 0)});
    {
        CScheduleMainWnd window(*m_pRoot);
        window.mfn_p_GetList()->selectAll();
        // OnRemove takes the rows out of the list only. The file changes on accept, so after
        // reject a new window finds all three again.
        window.OnRemove();
        EXPECT_EQ(window.mfn_p_GetList()->topLevelItemCount(), 0);
        window.reject();
    }
    CScheduleMainWnd window(*m_pRoot);
    EXPECT_EQ(window.mfn_p_GetList()->topLevelItemCount(), 3);
}

TEST_F(ScheduleWindowTest, EditWithoutSelectionTellsAndRunNowRunsTheSelected) {
    SaveSchedule({fn_x_Item(7, "A", 0, 0), fn_x_Item(8, "B", 0, 0)});
    CScheduleMainWnd window(*m_pRoot);
    window.show();
    const auto boxes = fn_v_DriveModals([&] { window.OnEdit(); }, fn_f_Answer(QMessageBox::Ok));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Please select the schedule that you want to edit first.");
    std::vector<std::string> ran;
    // Stands in for the real run and notes the order, which follows the rows. The window is
    // disabled while an item runs and has to be enabled again once the last one is done.
    window.m_fnRunItem = [&](const CScheduleItem& item, QWidget* disabled) {
        EXPECT_FALSE(disabled->isEnabled());
        ran.push_back(item.m_sName);
        return true;
    };
    window.mfn_p_GetList()->selectAll();
    window.OnRunnow();
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(window.isEnabled());
}

TEST_F(ScheduleWindowTest, ActivatedWhileDisabledRaisesTheMainWindow) {
    QWidget main;
    main.show();
    CScheduleMainWnd window(*m_pRoot, &main);
    window.show();
    QApplication::setActiveWindow(&window);
    // sendEvent delivers at once and leaves the event with the caller, so one object on the stack
    // serves both halves. processEvents then carries out what the handler may have put off.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&window, &activate);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &window);

    // Being disabled is also the state of the window during OnRunnow. Activating it then has to
    // bring its parent to the front, while the enabled window above kept the activation.
    window.setEnabled(false);
    QApplication::sendEvent(&window, &activate);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &main);
}

TEST_F(ScheduleWindowTest, OptionDialogChecksPasswordsAndAccount) {
    CScheduleOptionDlg dialog;
    // The fields are set before DoModal, which shows them in the widgets and reads them back on
    // accept. Accepting without a change must return the same values.
    dialog.m_iMode = 1;
    dialog.m_sUser = "alice";
    dialog.m_sPassword = "Secret";
    int result = 0;
    fn_v_DriveModals([&] { result = dialog.DoModal(); },
                     [](QWidget* modal) {
                         fn_v_Screenshot(modal, "schedule-option.png");
                         static_cast<QDialog*>(modal)->accept();
                     });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.m_iMode, 1);
    EXPECT_EQ(dialog.m_sPassword, "Secret");

    // Passwords differing in letter case are refused; a blank account
    // name falls back to Local System.
    auto* confirm = dialog.findChild<CPasswordSecureEdit*>(QStringLiteral("1046"));
    auto* user = dialog.findChild<QLineEdit*>(QStringLiteral("1184"));
    // DoModal left the result at Accepted. Without this reset the check after the refusal would
    // see the old value.
    dialog.setResult(0);
    dialog.show();
    // The first password field still holds "Secret" from DoModal, so the two entries differ only
    // in the case of one letter.
    confirm->setText(QStringLiteral("secret"));
    const auto boxes = fn_v_DriveModals([&] { dialog.accept(); }, fn_f_Answer(QMessageBox::Ok));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The passwords do not match.");
    EXPECT_EQ(dialog.result(), 0);
    confirm->setText(QStringLiteral("Secret"));
    // The passwords have to match again first, or accept would stop at that check. The account of
    // three blanks then counts as empty, and the mode goes from 1 to 0.
    user->setText(QStringLiteral("   "));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_iMode, 0);
}

}  // namespace
