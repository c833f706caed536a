// Copyright (c) Kurmo Rivex developers.
//
// CMainFrame: the desktop program's main window: menus, the main toolbar,
// a status bar with the project and profile counts, and the project tree
// (one row per project, one child row per profile; each row carries the id
// of its object). It runs the interactive data initialisation and the exit
// save, builds analysis task lists from the selection and hands them to
// the analysis driver, whose worker reaches the desktop through the
// CAnalysisUI calls below (queued onto this window's thread).
//
// Files: MainFrame.cpp (window, start-up, exit, analysis start and end),
// MainFrameTree.cpp (the tree), MainFrameCommands.cpp (commands).
//
// Thread-safety: a GUI-thread widget. The CAnalysisUI calls come from the
// analysis thread and block it until the GUI thread has answered.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/AnalysisDriver.h"
#include "shell/Startup.h"

class CLogDataManager;
class CProfileData;
class CProfilePropertySheet;
class CProjectData;
class CScheduleItem;
class CVersionCheck;
class CWin32CPUPercentControler;
class CWin32ProgressCallbackData;
class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QTreeWidgetItem;

// The project tree: a three-column tree list with several rows selectable.
class CProjectTreeList : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
};

class CMainFrame : public QMainWindow, public CAnalysisUI {
    Q_OBJECT
public:
    // Columns of the project tree.
    enum EColumn : int { eColumnName = 0, eColumnTimePeriod, eColumnReportLocation, ColumnCount };
    // Item data roles of a tree row: the object's id and whether it is a
    // profile row.
    static constexpr int kIdRole = Qt::UserRole;
    static constexpr int kIsProfileRole = Qt::UserRole + 1;

    // root must outlive the window.
    explicit CMainFrame(CLogDataManager& root, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The interactive data initialisation; true on success.
    bool mfn_b_InitData();
    // Saves the data root to the configuration path (interactive only).
    bool mfn_b_SaveConfig();

    // ---- Tree (MainFrameTree.cpp) ----
    void mfn_v_RefreshProjectTree();
    // Adds the row of project (and its profiles' rows) at the project's
    // index in the data root.
    bool mfn_b_InsertProjectTree(CProjectData* project);
    bool mfn_b_FillProfileTree(CProjectData* project, QTreeWidgetItem* projectRow);
    // Adds the row of profile under projectRow at the profile's index in
    // its project.
    bool mfn_b_UpdateProjectTreeItem(QTreeWidgetItem* projectRow, CProfileData* profile);
    // Moves the rows into the order of the data root (after a rename). The
    // rows stay the same objects and keep their selection, whether they are
    // open and the current row.
    void mfn_v_OrderRows();
    void mfn_v_UpdateStatusBar();
    void mfn_v_RefreshFrameTitle();
    void mfn_v_AlignColumns();
    // Column 1 of a profile row.
    static std::string mfn_s_GetTimePeriodText(const CProfileData& profile);
    // Column 2 of a profile row: the folder of its last report, else its
    // report folder with the macros expanded, every date as of now (engine
    // time; std::nullopt: the clock); empty without a local copy.
    static std::string mfn_s_GetReportLocationText(const CProjectData& project, const CProfileData& profile,
                                                   std::optional<int64_t> now = std::nullopt);
    void mfn_v_SetReportLocation(QTreeWidgetItem* row, const CProjectData& project, const CProfileData& profile);
    // The selected rows in tree order as (project id, profile id or 0).
    CTreeSelection mfn_x_GetSelection() const;

    // ---- Analysis ----
    // Replaces the task list by the tree's selection.
    void mfn_v_BuildAnalyzeTaskItemArray();
    // Runs the task list on the worker; parent is the window kept disabled
    // (null: this window). Returns at once; analyzeFinished follows.
    void mfn_v_StartAnalyze(QWidget* parent = nullptr);
    bool mfn_b_IsAnalyzing() const { return m_xDriver.mfn_b_IsRunning() || m_pProgress != nullptr; }
    CAnalysisDriver& mfn_x_GetDriver() { return m_xDriver; }
    CWin32ProgressCallbackData* mfn_p_GetProgress() const { return m_pProgress.get(); }

    // ---- Widgets, for tests ----
    CProjectTreeList* mfn_p_GetTree() const { return m_pTree; }
    QAction* mfn_p_GetAction(int command) const;
    QLabel* mfn_p_GetStatusPane(int pane) const;
    const std::string& mfn_s_GetConfigPath() const { return m_xStartup.m_sConfigPath; }

    // ---- CAnalysisUI (analysis thread) ----
    bool mfn_b_ConfirmViewReport(const std::string& project, const std::string& profile, bool& alwaysRemind) override;
    void mfn_v_OpenReport(const std::string& indexPath) override;
    void mfn_v_ShowMessage(const std::string& text) override;
    void mfn_v_ViewLogs() override;
    CReportSendMessageSink* mfn_p_GetSendSink() override;

    // Turns off the exit save (tests that look at the window only).
    bool m_bSaveOnExit = true;
    // Runs the options dialog (tests script it); empty: the modal loop.
    std::function<int(class COptionDlg&)> m_fnRunOptionDialog;
    // Runs the profile sheet (tests script it); null: DoModal.
    std::function<int(CProfilePropertySheet&)> m_fnRunProfileSheet;
    // Runs the project sheet (tests script it); null: DoModal.
    std::function<int(class CProjectPropertySheet&)> m_fnRunProjectSheet;

public slots:
    // A command id of the menus, the toolbar or a later start (1003).
    void OnCommand(int command);
    // ---- Commands (MainFrameCommands.cpp) ----
    void OnAnalyze();
    void OnAnalyzeall();
    void OnViewreport();
    void OnCleardb();
    void OnOption();
    // ---- Project commands (MainFrameProjectCommands.cpp) ----
    void OnNewproject();
    // New Profile with a selected row, else New Project.
    void OnNew();
    // Edit of a project row.
    void mfn_v_EditProject(QTreeWidgetItem* row);
    // ---- Profile commands (MainFrameProfileCommands.cpp) ----
    void OnNewprofile();
    void OnEdit();
    void OnCopy();
    void OnDelete();
    void OnBackup();
    void OnRestore();
    void OnSelectall();
    // The scheduler window; addItem: it starts with Add (New Schedule Task).
    void OnSchedule(bool addItem = false);
    void OnTipoftheday();
    void OnAbout();
    // Backup and Restore once the file is chosen; false after the message.
    bool mfn_b_BackupTo(const std::string& path);
    bool mfn_b_RestoreFrom(const std::string& path);
    // Runs a schedule item here (Run Now of the scheduler window), keeping
    // disabled disabled while its analyses run; false when it ended early.
    bool mfn_b_RunScheduleItem(const CScheduleItem& item, QWidget* disabled);

signals:
    // After an analysis run has ended and the progress dialog is gone.
    void analyzeFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class CSendSink;

    void mfn_v_CreateActions();
    void mfn_v_CreateMenus();
    bool mfn_b_InitBar();
    bool mfn_b_CreateProjectTree();
    void mfn_v_CreateStatusBar();
    void mfn_v_UpdateCommandUI();
    void mfn_v_ShowContextMenu(const QPoint& pos);
    // GUI thread: the worker has ended.
    void mfn_v_OnAnalyzeThreadEnd();
    // Runs fn on the GUI thread and waits (direct when already there).
    void mfn_v_RunOnGuiThread(const std::function<void()>& fn);
    int mfn_i_RunProfileSheet(CProfilePropertySheet& sheet);
    QTreeWidgetItem* mfn_p_FindProjectRow(int32_t projectId) const;
    // Moves the row at from (a child of parent, or top level when parent is
    // null) to to, keeping what mfn_v_OrderRows keeps.
    void mfn_v_MoveRow(QTreeWidgetItem* parent, int from, int to);

    CLogDataManager& m_rRoot;
    CStartupResult m_xStartup;
    int m_iFirstTip = 1;
    CProjectTreeList* m_pTree = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QLabel* m_pStatusPanes[3] = {};
    std::map<int, QAction*> m_mapActions;
    QMenu* m_pContextMenu = nullptr;

    CAnalysisDriver m_xDriver;
    std::unique_ptr<CWin32CPUPercentControler> m_pLimiter;
    std::unique_ptr<CWin32ProgressCallbackData> m_pProgress;
    int64_t m_i64ProblemsAtStart = 0;  // problems said before the run (fn_i64_GetProblemCount)
    std::unique_ptr<CSendSink> m_pSendSink;
    std::unique_ptr<CVersionCheck> m_pVersionCheck;
};
