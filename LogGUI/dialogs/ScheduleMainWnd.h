// Copyright (c) Kurmo Rivex developers.
//
// CScheduleMainWnd: "Schedule" - the editor of the schedule file
// "schedule.ml" in the data folder and the control panel of the schedule
// service. The rows are the working copy (Add, Edit, Remove, Run Now act
// on them); OK writes them back under the schedule file's lock, keeping
// the next run times the service wrote meanwhile for items left
// unchanged, after offering to install the service. The service is
// installed, started, stopped and removed by running krvxsrv64 with its
// switches (ScheduleServiceControl.h); its state is asked at opening and
// after each of these.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QTreeWidgetItem>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/ScheduleData.h"
#include "dialogs/HtmlHelpDialog.h"

class CLogDataManager;
class QAction;
class QLabel;
class QPushButton;
class QTreeWidget;

// One row of the list: its own copy of an item.
class CScheduleRow : public QTreeWidgetItem {
public:
    explicit CScheduleRow(const CScheduleItem& item) : m_xItem(item) {}
    CScheduleItem m_xItem;
};

class CScheduleMainWnd : public CHtmlHelpDialog {
    Q_OBJECT
public:
    enum EColumn : int { eColumnName = 0, eColumnStartTime, eColumnRepeat, eColumnNextRunTime, ColumnCount };

    // Runs one item inside the desktop program, keeping the given window
    // disabled while it runs; false when the item ended early.
    using CRunItem = std::function<bool(const CScheduleItem& item, QWidget* disabled)>;
    // Runs a command line and waits; its exit code. output: what it wrote.
    using CRunCommand = std::function<int32_t(const std::vector<std::string>& args, std::string& output)>;

    // root must outlive the window. Loads the schedule and asks the
    // service's state.
    explicit CScheduleMainWnd(CLogDataManager& root, QWidget* parent = nullptr);
    ~CScheduleMainWnd() override;

    bool mfn_b_LoadData();
    // Writes the schedule (see the file comment); false after a failure
    // line naming the file.
    bool mfn_b_SaveData();
    // The rows into m_xSchedule, in row order.
    void mfn_v_UpdateData();

    // "Schedule %d": the smallest number from the row count + 1 on that no
    // row's name bears (without case).
    std::string mfn_s_ProposeName() const;
    // The four texts of a row.
    static QStringList mfn_x_GetRowTexts(const CScheduleItem& item);

    void OnAdd();
    void OnEdit();
    void OnRemove();
    void OnRunnow();
    void OnViewLogs();
    void OnOption();
    void OnServiceButton();
    // Install and start / stop and remove, then ask the state again. A
    // failure is told in a message box with the command's own words.
    void mfn_v_InstallService();
    void mfn_v_RemoveService();
    // Asks the service's state and shows it.
    void mfn_v_QueryServiceState();

    QTreeWidget* mfn_p_GetList() const { return m_pList; }
    QLabel* mfn_p_GetStatus() const { return m_pStatus; }
    QPushButton* mfn_p_GetServiceButton() const { return m_pService; }
    bool mfn_b_IsServiceRunning() const { return m_bServiceRunning; }
    const std::string& mfn_s_GetPath() const { return m_sPath; }

    CScheduleData m_xSchedule;
    CRunItem m_fnRunItem;           // unset: Run Now writes an error line
    CRunCommand m_fnRunCommand;     // fn_i_RunServiceCommand
    std::string m_sServiceProgram;  // the program folder + "krvxsrv64"
    bool m_bIsRoot = false;         // the effective user is root

public slots:
    // OK: the install offer, then the save; the window closes either way.
    void accept() override;

protected:
    // Activated while Run Now keeps it disabled: brings the main window,
    // which shows the analysis, to the top instead.
    bool event(QEvent* event) override;

private:
    void mfn_v_FillList();
    void mfn_v_AppendRow(const CScheduleItem& item);
    // True when the service ended in the state asked (running or not).
    bool mfn_b_RunService(bool install);

    CLogDataManager& m_rRoot;
    std::string m_sPath;
    std::vector<CScheduleItem> m_vOpened;  // the items as read at opening
    QTreeWidget* m_pList = nullptr;
    QLabel* m_pStatus = nullptr;
    QPushButton* m_pService = nullptr;
    bool m_bServiceRemoved = false;
    bool m_bServiceRunning = false;
};
