// Copyright (c) Kurmo Rivex developers.
//
// The commands of the main window: the action table, menus, toolbar and
// context menu, which commands are enabled when, and the analysis commands
// (Analyze, Analyze All, View Report, Clear Database).
#include <QAction>
#include <QEventLoop>
#include <QFileDialog>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <system_error>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>

#include "config/LogDataManager.h"
#include "config/ScheduleData.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/HtmlHelpDialog.h"
#include "dialogs/OptionDlg.h"
#include "dialogs/LogViewerDlg.h"
#include "dialogs/ScheduleMainWnd.h"
#include "dialogs/TipDlg.h"
#include "shell/BatchRunner.h"
#include "win32/Win32Shell.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "shell/CommandLine.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"
#include "shell/MainFrame.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcToolBar[] = "59392";

// What a command needs to be enabled: nothing, at least one selected row, or at least one project
// in the data root. mfn_v_UpdateCommandUI turns the rule into the state of the action.
enum ECommandRule { eAlways, eNeedsSelection, eNeedsProject };

// clang-format off
constexpr struct { int id; const char* text; ECommandRule rule; QStyle::StandardPixmap icon; } kCommands[] = {
    {ID_NEW,               "New",                        eAlways,        QStyle::SP_FileDialogNewFolder},
    {ID_NEW_PROJECT,       "New Project",                eAlways,        QStyle::SP_FileDialogNewFolder},
    {ID_NEW_PROFILE,       "New Profile",                eNeedsSelection, QStyle::SP_FileIcon},
    {ID_EDIT,              "Edit",                       eNeedsSelection, QStyle::SP_FileDialogContentsView},
    {ID_DELETE,            "Delete",                     eNeedsSelection, QStyle::SP_TrashIcon},
    {ID_COPY,              "Copy",                       eNeedsSelection, QStyle::SP_FileLinkIcon},
    {ID_ANALYZE,           "Analyze",                    eNeedsSelection, QStyle::SP_MediaPlay},
    {ID_ANALYZE_ALL,       "Analyze All",                eNeedsProject,  QStyle::SP_MediaSeekForward},
    {ID_VIEW_REPORT,       "View Report",                eNeedsSelection, QStyle::SP_FileDialogInfoView},
    {ID_CLEAR_DATABASE,    "Clear Database",             eNeedsSelection, QStyle::SP_DialogResetButton},
    {ID_APP_EXIT,          "Exit\tAlt+F4",               eAlways,        QStyle::SP_DialogCloseButton},
    {ID_OPTION,            "Option",                     eAlways,        QStyle::SP_FileDialogListView},
    {ID_VIEW_LOGS,         "View Logs",                  eAlways,        QStyle::SP_FileDialogDetailedView},
    {ID_SCHEDULE,          "Schedule",                   eAlways,        QStyle::SP_BrowserReload},
    {ID_BACKUP_CONFIG,     "Backup Configuration",       eAlways,        QStyle::SP_DriveFDIcon},
    {ID_RESTORE_CONFIG,    "Restore Configuration",      eAlways,        QStyle::SP_DriveFDIcon},
    {ID_COLLAPSE_ALL,      "Collapse All",               eAlways,        QStyle::SP_ArrowUp},
    {ID_EXPAND_ALL,        "Expand All",                 eAlways,        QStyle::SP_ArrowDown},
    {ID_ALIGN_COLUMNS,     "Align Columns",              eAlways,        QStyle::SP_ToolBarHorizontalExtensionButton},
    {ID_SELECT_ALL,        "Select All",                 eAlways,        QStyle::SP_DialogApplyButton},
    {ID_HELP_CONTENTS,     "Contents\tF1",               eAlways,        QStyle::SP_MessageBoxQuestion},
    {ID_TIP_OF_THE_DAY,    "Tip of the day",             eAlways,        QStyle::SP_MessageBoxInformation},
    {ID_PRODUCT_HOMEPAGE,  "Kurmo Rivex Homepage",       eAlways,        QStyle::SP_ComputerIcon},
    {ID_MAKER_HOMEPAGE,    "Kurmo Software Homepage",    eAlways,        QStyle::SP_ComputerIcon},
    {ID_APP_ABOUT,         "&About Kurmo Rivex...",      eAlways,        QStyle::SP_MessageBoxInformation},
    {ID_NEW_SCHEDULE_TASK, "New Schedule Task",          eAlways,        QStyle::SP_BrowserReload},
};
// A menu: its items in order, 0 for a separator.
constexpr int kFileMenu[] = {ID_NEW_PROJECT, ID_NEW_PROFILE, 0, ID_EDIT, ID_DELETE, ID_COPY, 0, ID_ANALYZE,
                             ID_ANALYZE_ALL, ID_VIEW_REPORT, ID_CLEAR_DATABASE, 0, ID_APP_EXIT};
constexpr int kToolsMenu[] = {ID_OPTION, ID_VIEW_LOGS, 0, ID_SCHEDULE, 0, ID_BACKUP_CONFIG, ID_RESTORE_CONFIG, 0,
                              ID_COLLAPSE_ALL, ID_EXPAND_ALL, ID_ALIGN_COLUMNS, ID_SELECT_ALL};
constexpr int kHelpMenu[] = {ID_HELP_CONTENTS, ID_TIP_OF_THE_DAY, 0, ID_PRODUCT_HOMEPAGE, ID_MAKER_HOMEPAGE, 0,
                             ID_APP_ABOUT};
constexpr int kContextMenu[] = {ID_ANALYZE, ID_ANALYZE_ALL, ID_VIEW_REPORT, 0, ID_EDIT, ID_DELETE, ID_COPY,
                                ID_CLEAR_DATABASE, 0, ID_NEW_PROJECT, ID_NEW_PROFILE, ID_NEW_SCHEDULE_TASK, 0,
                                ID_COLLAPSE_ALL, ID_EXPAND_ALL, ID_ALIGN_COLUMNS};
// clang-format on

ECommandRule fn_e_GetRule(int id) {
    // An id outside the table has no condition and counts as eAlways.
    for (const auto& command : kCommands)
        if (command.id == id) return command.rule;
    return eAlways;
}

// The name of the schedule's copy beside a configuration backup.
std::string fn_s_ScheduleBackupPath(const std::string& path) { return path + "." + "schedule.ml"; }

// The configuration file to write (save) or read; "" when cancelled.
std::string fn_s_ChooseConfigFile(QWidget* parent, bool save) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening insists on an existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Added to a name typed without an extension: "site" is returned as "site.ml".
    dialog.setDefaultSuffix(QStringLiteral("ml"));
    dialog.setNameFilter(QStringLiteral("Kurmo Configuration File (*.ml)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

// N is deduced from the table, so a menu grows by adding to its array alone. An id without an
// action is left out silently, which is why the actions have to exist before the menus are filled.
template <size_t N>
void fn_v_FillMenu(QMenu* menu, const int (&items)[N], const CMainFrame& frame) {
    for (int id : items) {
        if (id == 0)
            menu->addSeparator();
        else if (QAction* action = frame.mfn_p_GetAction(id))
            menu->addAction(action);
    }
}

}  // namespace

// Makes one QAction per table row, owned by the window and shared by the menus, the context menu
// and the toolbar. Enabling or disabling it once therefore changes the command everywhere.
void CMainFrame::mfn_v_CreateActions() {
    for (const auto& command : kCommands) {
        auto* action = new QAction(style()->standardIcon(command.icon), QString::fromUtf8(command.text), this);
        // Both texts come from the same command string: the part before "\n" goes to the status
        // bar, the part after it onto the toolbar button. The menu text is the one in kCommands.
        action->setStatusTip(QString::fromStdString(fn_s_GetCommandPrompt(command.id)));
        action->setIconText(QString::fromStdString(fn_s_GetCommandLabel(command.id)));
        // Copied by value into the lambda, which is called long after the loop has ended.
        const int id = command.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_mapActions[id] = action;
    }
    // The text after the tab in kCommands is just what the menu displays; this is what makes the
    // key work. Both ids have to stay in the table, as operator[] would otherwise yield a null
    // action here.
    m_mapActions[ID_APP_EXIT]->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    m_mapActions[ID_HELP_CONTENTS]->setShortcut(QKeySequence(Qt::Key_F1));
}

void CMainFrame::mfn_v_CreateMenus() {
    fn_v_FillMenu(menuBar()->addMenu(QStringLiteral("&File")), kFileMenu, *this);
    fn_v_FillMenu(menuBar()->addMenu(QStringLiteral("&Tools")), kToolsMenu, *this);
    fn_v_FillMenu(menuBar()->addMenu(QStringLiteral("&Help")), kHelpMenu, *this);
    // Built once and reused for each right click; as it holds the shared actions, its entries
    // follow the enabled state without being rebuilt.
    m_pContextMenu = new QMenu(this);
    fn_v_FillMenu(m_pContextMenu, kContextMenu, *this);
}

bool CMainFrame::mfn_b_InitBar() {
    m_pToolBar = addToolBar(QStringLiteral("&Toolbar"));
    // saveState and restoreState recognise a toolbar by its object name, so a new name makes the
    // stored layout unusable.
    m_pToolBar->setObjectName(QLatin1String(kIdcToolBar));
    m_pToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_pToolBar->setMovable(false);
    // Adds a split button: its main part runs the command id, its arrow opens a menu of items. For
    // ID_ANALYZE a click analyzes the selection and the arrow offers Analyze All. Each id passed
    // has to be in kCommands, because operator[] would put a null action into the map for another
    // one.
    auto addDropDown = [this](int id, std::initializer_list<int> items) {
        auto* menu = new QMenu(this);
        for (int item : items) menu->addAction(m_mapActions[item]);
        auto* button = new QToolButton(m_pToolBar);
        button->setDefaultAction(m_mapActions[id]);
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_pToolBar->addWidget(button);
    };
    addDropDown(ID_NEW, {ID_NEW_PROJECT, ID_NEW_PROFILE});
    m_pToolBar->addAction(m_mapActions[ID_EDIT]);
    m_pToolBar->addAction(m_mapActions[ID_DELETE]);
    addDropDown(ID_ANALYZE, {ID_ANALYZE_ALL});
    m_pToolBar->addSeparator();
    m_pToolBar->addAction(m_mapActions[ID_SCHEDULE]);
    m_pToolBar->addAction(m_mapActions[ID_OPTION]);
    m_pToolBar->addAction(m_mapActions[ID_HELP_CONTENTS]);
    // Has to follow the creation and naming of the toolbar, or there is nothing to apply the state
    // to. On a first start the value is empty, restoreState changes nothing and the layout built
    // above stays.
    restoreState(QSettings().value(QStringLiteral("MainToolbarState/ToolbarStateInfo (v1.01)")).toByteArray());
    return true;
}

// Brings each action in line with the selection and the project list. It has to run after a change
// of either, since OnCommand relies on the enabled state to refuse commands that lack their
// object.
void CMainFrame::mfn_v_UpdateCommandUI() {
    // Without a tree nothing counts as selected, so the method can run before the tree exists.
    const bool selected = m_pTree && !m_pTree->selectedItems().isEmpty();
    const bool projects = !m_rRoot.m_vpProject.empty();
    for (auto& [id, action] : m_mapActions) {
        switch (fn_e_GetRule(id)) {
            case eAlways: action->setEnabled(true); break;
            case eNeedsSelection: action->setEnabled(selected); break;
            case eNeedsProject: action->setEnabled(projects); break;
        }
    }
}

void CMainFrame::mfn_v_ShowContextMenu(const QPoint& pos) {
    // pos is relative to the tree's viewport, not to the tree with its header, so the viewport
    // does the mapping. popup returns at once; the chosen action triggers later.
    m_pContextMenu->popup(m_pTree->viewport()->mapToGlobal(pos));
}

void CMainFrame::OnCommand(int command) {
    // QAction blocks only its own clicks and shortcuts. Commands also arrive from the tree's key
    // filter and from a second start of the program, and this test holds them to the same rule. An
    // id without an action, such as ID_RESTORE_WINDOW, passes.
    if (QAction* action = mfn_p_GetAction(command); action && !action->isEnabled()) return;
    switch (command) {
        case ID_ANALYZE: OnAnalyze(); break;
        case ID_ANALYZE_ALL: OnAnalyzeall(); break;
        case ID_VIEW_REPORT: OnViewreport(); break;
        case ID_CLEAR_DATABASE: OnCleardb(); break;
        case ID_NEW: OnNew(); break;
        case ID_NEW_PROJECT: OnNewproject(); break;
        case ID_NEW_PROFILE: OnNewprofile(); break;
        case ID_EDIT: OnEdit(); break;
        // Goes through closeEvent, so Exit saves the configuration and is refused during an
        // analysis like any other close.
        case ID_APP_EXIT: close(); break;
        case ID_VIEW_LOGS: mfn_v_ViewLogs(); break;
        case ID_OPTION: OnOption(); break;
        case ID_COLLAPSE_ALL: m_pTree->collapseAll(); break;
        case ID_EXPAND_ALL: m_pTree->expandAll(); break;
        case ID_ALIGN_COLUMNS: mfn_v_AlignColumns(); break;
        case ID_SELECT_ALL: OnSelectall(); break;
        case ID_COPY: OnCopy(); break;
        case ID_DELETE: OnDelete(); break;
        case ID_BACKUP_CONFIG: OnBackup(); break;
        case ID_RESTORE_CONFIG: OnRestore(); break;
        case ID_SCHEDULE: OnSchedule(); break;
        case ID_NEW_SCHEDULE_TASK: OnSchedule(true); break;
        case ID_TIP_OF_THE_DAY: OnTipoftheday(); break;
        case ID_PRODUCT_HOMEPAGE: fn_b_OpenUrl(QUrl(QString::fromUtf8(kProductHomePage))); break;
        case ID_MAKER_HOMEPAGE: fn_b_OpenUrl(QUrl(QString::fromUtf8(kMakerHomePage))); break;
        case ID_APP_ABOUT: OnAbout(); break;
        case ID_HELP_CONTENTS: fn_v_ShowHtmlHelp(nullptr); break;
        case ID_RESTORE_WINDOW:
            // show() leaves a minimized window minimized, so that state is ended first; raise and
            // activateWindow then bring the window in front of the others.
            if (isMinimized()) showNormal();
            show();
            raise();
            activateWindow();
            break;
        default: break;
    }
}

void CMainFrame::OnAnalyze() {
    mfn_v_BuildAnalyzeTaskItemArray();
    // An empty list ends the command quietly here; mfn_v_StartAnalyze would log it as an error.
    if (!m_xDriver.m_vTasks.empty()) mfn_v_StartAnalyze();
}

void CMainFrame::OnAnalyzeall() {
    // mfn_v_AddEveryProject adds to the list, so tasks left from an earlier run have to go first
    // or they would run again.
    m_xDriver.m_vTasks.clear();
    if (m_rRoot.m_vpProject.empty()) return;
    m_xDriver.mfn_v_AddEveryProject();
    mfn_v_StartAnalyze();
}

// Opens the first report found, going through the selection in tree order; a project row stands
// for its profiles in their order. With (3, 0) and (5, 12) selected, the profiles of project 3 are
// tried first, then profile 12 of project 5. If none has a report, the selection is analyzed
// instead. An id without an object ends the command with a log entry.
void CMainFrame::OnViewreport() {
    const auto selection = mfn_x_GetSelection();
    if (selection.empty()) {
        KLOG_ERROR("nothing is selected");
        return;
    }
    // The path alone is not enough: the report may have been deleted since it was written, so the
    // file has to be there too.
    auto reportOf = [](const CProfileData& profile) {
        return !profile.m_sGenReport.empty() && fn_b_IsFileExist(profile.m_sGenReport.c_str());
    };
    for (const auto& [projectId, profileId] : selection) {
        CProjectData* project = fn_p_FindProjectByID(m_rRoot, projectId);
        if (!project) {
            KLOG_ERROR(fn_s_Format("project %d is not found", projectId));
            return;
        }
        if (profileId != 0) {
            CProfileData* profile = project->mfn_p_GetProfileByID(profileId);
            if (!profile) {
                KLOG_ERROR(fn_s_Format("profile %d is not found", profileId));
                return;
            }
            if (reportOf(*profile)) {
                mfn_v_OpenReport(profile->m_sGenReport);
                return;
            }
            // This profile has no report yet, but a later selected row may have one.
            continue;
        }
        for (const auto& profile : project->m_vpProfile) {
            if (reportOf(*profile)) {
                mfn_v_OpenReport(profile->m_sGenReport);
                return;
            }
        }
    }
    OnAnalyze();  // no report yet: the analysis writes it
}

// Removes the data folders of the selected rows after a confirmation; the projects, their profiles
// and the tree rows stay. A missing object stops the loop, and folders removed up to then are not
// brought back.
void CMainFrame::OnCleardb() {
    const auto selection = mfn_x_GetSelection();
    if (selection.empty()) return;
    if (CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_CONFIRM_CLEAR_DB),
                                 CLogGUIApp::eYesNo | CLogGUIApp::eIconQuestion) != CLogGUIApp::eIdYes)
        return;
    for (const auto& [projectId, profileId] : selection) {
        CProjectData* project = fn_p_FindProjectByID(m_rRoot, projectId);
        if (!project) {
            KLOG_ERROR(fn_s_Format("project %d is not found", projectId));
            return;
        }
        if (profileId == 0) {
            // Each profile's folder is removed by its own path before the project's, so the result
            // does not depend on it lying inside the project's folder.
            for (const auto& profile : project->m_vpProfile) fn_b_RemoveDir(profile->m_sDataFolder, m_rRoot.m_sDataDir);
            fn_b_RemoveDir(project->m_sDataFolder, m_rRoot.m_sDataDir);
            continue;
        }
        // The project's own row covers its profiles. With (3, 0) and (3, 7) selected, the pass for
        // project 3 handles the folder of profile 7, and this entry is skipped.
        if (fn_b_IsProjectRowSelected(selection, projectId)) continue;
        CProfileData* profile = project->mfn_p_GetProfileByID(profileId);
        if (!profile) {
            KLOG_ERROR(fn_s_Format("profile %d is not found", profileId));
            return;
        }
        fn_b_RemoveDir(profile->m_sDataFolder, m_rRoot.m_sDataDir);
    }
}

void CMainFrame::OnOption() {
    // False means there is nothing to save.
    if (!fn_b_RunOptionCommand(this, m_rRoot, m_fnRunOptionDialog)) return;
    // Saved right away, so that changed options do not depend on a regular exit. The failure is
    // shown with the path, as the new options then exist in memory only.
    if (!fn_b_IsBatchMode() && !mfn_b_SaveConfig())
        CLogGUIApp::DoMessageBox(fn_s_Format("Failed in saving into %s", m_xStartup.m_sConfigPath.c_str()),
                                 CLogGUIApp::eIconStop);
}

// ---- Copy, Delete, Select All

void CMainFrame::OnCopy() {
    // Taken once, before any row is added, so the copies made below are not themselves copied.
    const CTreeSelection selection = mfn_x_GetSelection();
    for (const auto& [projectId, profileId] : selection) {
        CProjectData* project = fn_p_FindProjectByID(m_rRoot, projectId);
        QTreeWidgetItem* projectRow = nullptr;
        // The row is looked up by the id it carries, not by position, because copies inserted in
        // earlier passes may have moved the rows. The loop stops at the first match.
        for (int i = 0; i < m_pTree->topLevelItemCount() && !projectRow; ++i)
            if (m_pTree->topLevelItem(i)->data(eColumnName, kIdRole).toInt() == projectId)
                projectRow = m_pTree->topLevelItem(i);
        CProfileData* profile = project && profileId != 0 ? project->mfn_p_GetProfileByID(profileId) : nullptr;
        // Covers three cases: the project is gone, its row is missing, or a profile id was given
        // that the project does not hold. An id of 0 means the project row itself, so a null
        // profile is fine there.
        if (!project || !projectRow || (profileId != 0 && !profile)) {
            KLOG_ERROR(fn_s_Format("project %d or profile %d is not found", projectId, profileId));
            fn_v_LogEventMsg("%s is error", projectRow ? projectRow->text(eColumnName).toUtf8().constData() : "");
            return;
        }
        if (profile) {
            // The copy joins the data first and gets its row second, because the row is placed at
            // the index that the object has in its project. The project branch below works in the
            // same order.
            mfn_b_UpdateProjectTreeItem(projectRow, project->mfn_p_CopyProfile(profile));
        } else if (CProjectData* copy = m_rRoot.mfn_p_CopyProject(project)) {
            mfn_b_InsertProjectTree(copy);
        } else {
            fn_v_LogEventMsg("%s is error", projectRow->text(eColumnName).toUtf8().constData());
            return;
        }
    }
    mfn_v_UpdateStatusBar();
    mfn_v_UpdateCommandUI();
}

void CMainFrame::OnDelete() {
    // An empty selection ends the command before the question is asked.
    if (m_pTree->selectedItems().isEmpty() ||
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_CONFIRM_DELETE),
                                 CLogGUIApp::eYesNo | CLogGUIApp::eIconQuestion) != CLogGUIApp::eIdYes)
        return;
    // Reads the selection afresh in each pass, because deleting a project takes its profile rows
    // along. With project 3 and its profile 7 selected, the first pass removes both, and a list
    // made beforehand would still name profile 7 and end in the error below. Each pass removes one
    // selected row, so the loop ends.
    for (;;) {
        const CTreeSelection selection = mfn_x_GetSelection();
        if (selection.empty()) break;
        const auto [projectId, profileId] = selection.front();
        CProjectData* project = fn_p_FindProjectByID(m_rRoot, projectId);
        CProfileData* profile = project && profileId != 0 ? project->mfn_p_GetProfileByID(profileId) : nullptr;
        if (!project || (profileId != 0 && !profile)) {
            KLOG_ERROR(fn_s_Format("project %d or profile %d is not found", projectId, profileId));
            return;
        }
        // The row goes before its object, so at no time does a row carry the id of something
        // already deleted.
        for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* projectRow = m_pTree->topLevelItem(i);
            if (projectRow->data(eColumnName, kIdRole).toInt() != projectId) continue;
            if (!profile) {
                // Deleting the item also takes it out of the tree and deletes its child rows. The
                // loop has to end here, since the row count has changed.
                delete projectRow;
                break;
            }
            for (int j = 0; j < projectRow->childCount(); ++j)
                if (projectRow->child(j)->data(eColumnName, kIdRole).toInt() == profileId) {
                    delete projectRow->child(j);
                    break;
                }
            break;
        }
        if (profile)
            project->mfn_v_DeleteProfile(profile);
        else
            m_rRoot.mfn_v_DeleteProject(project);
    }
    mfn_v_UpdateStatusBar();
    mfn_v_UpdateCommandUI();
}

// Alternates between two selections. With two projects of one profile each, the first call selects
// both project rows, the second finds all of them selected and a profile left over and selects the
// profile rows instead, and the third returns to the project rows. Projects without profiles stay
// selected however often it is called.
void CMainFrame::OnSelectall() {
    bool allProjects = true;
    bool profileLeft = false;
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* projectRow = m_pTree->topLevelItem(i);
        allProjects = allProjects && projectRow->isSelected();
        for (int j = 0; j < projectRow->childCount(); ++j) profileLeft = profileLeft || !projectRow->child(j)->isSelected();
    }
    // Worked out before clearSelection, which wipes the state it depends on.
    const bool profiles = allProjects && profileLeft;
    m_pTree->clearSelection();
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* projectRow = m_pTree->topLevelItem(i);
        if (!profiles) {
            projectRow->setSelected(true);
            continue;
        }
        // Opens the project so that the rows about to be selected can be seen.
        if (projectRow->childCount() > 0) projectRow->setExpanded(true);
        for (int j = 0; j < projectRow->childCount(); ++j) projectRow->child(j)->setSelected(true);
    }
    m_pTree->viewport()->update();
}

// ---- Backup and Restore

void CMainFrame::OnBackup() {
    const std::string path = fn_s_ChooseConfigFile(this, true);
    if (!path.empty()) mfn_b_BackupTo(path);
}

// Writes the configuration to path and the schedule, if there is one, beside it: "site.ml" gets
// the companion "site.ml.schedule.ml". Both parts have to succeed for true; if only the second
// fails, the configuration file stays where it was written.
bool CMainFrame::mfn_b_BackupTo(const std::string& path) {
    if (!m_rRoot.mfn_b_Save(path.c_str())) {
        CLogGUIApp::DoMessageBox(fn_s_Format(fn_s_LoadGuiString(IDS_BACKUP_SAVE_FAILED).c_str(), path.c_str()),
                                 CLogGUIApp::eOk | CLogGUIApp::eIconStop);
        return false;
    }
    const std::string schedule = m_rRoot.mfn_s_GetDataDir() + "schedule.ml";
    // Without a schedule file there is nothing more to copy, and the backup counts as complete.
    if (fn_b_IsFileExist(schedule.c_str())) {
        const std::string target = fn_s_ScheduleBackupPath(path);
        std::error_code error;
        // The overload with an error code reports a failure as a value, where the other one would
        // throw through the event loop. An older copy of the same name is replaced.
        std::filesystem::copy_file(schedule, target, std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            fn_v_ReportFileFailure("Failed in writing", target, error.message());
            CLogGUIApp::DoMessageBox(fn_s_Format(fn_s_LoadGuiString(IDS_BACKUP_SAVE_FAILED).c_str(), target.c_str()),
                                     CLogGUIApp::eOk | CLogGUIApp::eIconStop);
            return false;
        }
    }
    CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_BACKUP_SUCCEEDED));
    return true;
}

void CMainFrame::OnRestore() {
    const std::string path = fn_s_ChooseConfigFile(this, false);
    if (!path.empty()) mfn_b_RestoreFrom(path);
}

// Loads the configuration at path into the live data root and brings back the schedule beside it,
// if there is one. After either outcome the tree, the status bar and the commands are refreshed,
// because the objects behind the rows have been loaded anew.
bool CMainFrame::mfn_b_RestoreFrom(const std::string& path) {
    // The current state is written first because it is the way back: if the chosen file cannot be
    // loaded, the data root is read again from this path.
    if (!mfn_b_SaveConfig()) KLOG_ERROR("failed in saving the configuration file");
    if (!m_rRoot.mfn_b_Load(path.c_str())) {
        CLogGUIApp::DoMessageBox(fn_s_Format(fn_s_LoadGuiString(IDS_RESTORE_LOAD_FAILED).c_str(), path.c_str()),
                                 CLogGUIApp::eOk | CLogGUIApp::eIconStop);
        // The failed load may have left the data root changed, so its former content is read back
        // from the configuration path.
        if (!m_rRoot.mfn_b_Load(m_xStartup.m_sConfigPath.c_str())) KLOG_ERROR("failed in loading the configuration file");
        mfn_v_RefreshProjectTree();
        mfn_v_UpdateStatusBar();
        mfn_v_UpdateCommandUI();
        return false;
    }
    const std::string backup = fn_s_ScheduleBackupPath(path);
    // A backup without a schedule beside it restores the configuration alone and leaves the
    // present schedule as it is.
    if (fn_b_IsFileExist(backup.c_str())) {
        // Written under the schedule's lock, so that the service's own
        // rewrite cannot interleave.
        CScheduleData restored;
        CScheduleData current;
        const std::string schedule = m_rRoot.mfn_s_GetDataDir() + "schedule.ml";
        // The backup is read completely before the live schedule is opened for writing; if reading
        // fails, the second call is skipped and the live file stays untouched.
        if (!fn_b_LoadScheduleData(backup, restored) ||
            !fn_b_UpdateScheduleData(schedule, current, [&](CScheduleData& file) {
                file = restored;
                return true;
            }))
            fn_v_ReportFileFailure("Failed in restoring", schedule, "from " + backup);
    }
    mfn_v_RefreshProjectTree();
    CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_RESTORE_SUCCEEDED));
    mfn_v_UpdateStatusBar();
    mfn_v_UpdateCommandUI();
    return true;
}

// ---- Schedule, Tip of the day, About

void CMainFrame::OnSchedule(bool addItem) {
    CScheduleMainWnd window(m_rRoot, this);
    // The scheduler window runs its items through this callback. Capturing this is fine, as the
    // window is a local that ends before the method returns.
    window.m_fnRunItem = [this](const CScheduleItem& item, QWidget* disabled) {
        return mfn_b_RunScheduleItem(item, disabled);
    };
    // The timer fires once exec runs its event loop, so Add opens over a window that is already on
    // the screen.
    if (addItem) QTimer::singleShot(0, &window, &CScheduleMainWnd::OnAdd);
    window.exec();
}

// Lets CBatchRunner prepare the item and runs the resulting tasks with this window's driver and
// progress dialog. The callback returns only when its run has ended, so the runner can go on step
// by step while the desktop keeps reacting.
bool CMainFrame::mfn_b_RunScheduleItem(const CScheduleItem& item, QWidget* disabled) {
    // The driver and its task list are shared with the window's own commands, so a second run
    // would overwrite the list of the first.
    if (mfn_b_IsAnalyzing()) {
        KLOG_ERROR("an analysis is running already");
        return false;
    }
    return CBatchRunner::mfn_b_RunScheduleItem(m_rRoot, item, m_xDriver, [&] {
        if (m_xDriver.m_vTasks.empty()) return;
        // The progress dialog is modal to disabled; the loop ends with the run.
        QEventLoop loop;
        // Connected before the start, so the end of even a very short run is not missed. The
        // connection goes with loop.
        connect(this, &CMainFrame::analyzeFinished, &loop, &QEventLoop::quit);
        mfn_v_StartAnalyze(disabled);
        // If the worker could not be started, analyzeFinished has already been emitted inside
        // mfn_v_StartAnalyze. A quit before exec has no effect, so entering the loop then would
        // wait for a signal that does not come again.
        if (mfn_b_IsAnalyzing()) loop.exec();
    });
}

void CMainFrame::OnTipoftheday() {
    CTipDlg dialog(this);
    // m_iFirstTip starts at 1, so the call made at start-up passes false and those from the menu
    // after it pass true. The answer decides whether the dialog opens.
    const bool wanted = dialog.mfn_b_IsWanted(m_iFirstTip == 0);
    // Set even when the dialog is not shown, so a start-up tip that was turned down still counts
    // as the first call.
    m_iFirstTip = 0;
    if (wanted) dialog.exec();
}

void CMainFrame::OnAbout() {
    CAboutDlg dialog(this);
    dialog.exec();
}
