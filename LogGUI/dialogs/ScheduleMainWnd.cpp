// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ScheduleMainWnd.h"

#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/IDObj.h"
#include "config/LogDataManager.h"
#include "dialogs/LogViewerDlg.h"
#include "dialogs/ScheduleEditSheet.h"
#include "dialogs/ScheduleOptionDlg.h"
#include "dialogs/ScheduleServiceControl.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcInstallService[] = "106";
constexpr char kIdcAdd[] = "1003";
constexpr char kIdcEdit[] = "1004";
constexpr char kIdcRemove[] = "1005";
constexpr char kIdcStatus[] = "1026";
constexpr char kIdcList[] = "1129";
constexpr char kIdcRunNow[] = "1131";
constexpr char kIdcViewLogs[] = "1132";
constexpr char kIdcOption[] = "1133";
constexpr char kIdcRemoveService[] = "32802";

constexpr int kColumnWidth = 150;

// A value outside the listed units is worded as minutes, so the switch returns a word for whatever
// the file held.
const char* fn_p_UnitWord(int32_t unit) {
    switch (unit) {
        case CScheduleItem::kHours: return "Hours";
        case CScheduleItem::kDays: return "Days";
        case CScheduleItem::kWeeks: return "Weeks";
        case CScheduleItem::kMonths: return "Months";
        default: return "Minutes";
    }
}

QString fn_q_Text(const std::string& text) { return QString::fromStdString(text); }

// The wait cursor for the life of the object.
class CWaitCursor {
public:
    // Qt keeps override cursors on a stack. The destructor takes off the one set here on whichever
    // path the scope is left, so an early return cannot leave the wait cursor standing.
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// Builds the controls first and loads the schedule last, because filling the list and showing the
// service state both write into widgets made here. The command runner and the root flag are plain
// members, so they can be replaced after construction.
CScheduleMainWnd::CScheduleMainWnd(CLogDataManager& root, QWidget* parent)
    : CHtmlHelpDialog(parent), m_fnRunCommand(fn_i_RunServiceCommand), m_bIsRoot(::geteuid() == 0), m_rRoot(root) {
    m_sHelpTopic = "schedule.htm";
    m_sServiceProgram = root.mfn_s_GetProgramDir() + "krvxsrv64";
    setWindowTitle(QStringLiteral("Schedule"));

    auto* menuBar = new QMenuBar(this);
    QMenu* service = menuBar->addMenu(QStringLiteral("&Service"));
    QAction* install = service->addAction(QStringLiteral("Install and Start NT Service"));
    install->setObjectName(QLatin1String(kIdcInstallService));
    QAction* remove = service->addAction(QStringLiteral("Stop and Remove NT Service "));
    remove->setObjectName(QLatin1String(kIdcRemoveService));
    connect(install, &QAction::triggered, this, &CScheduleMainWnd::mfn_v_InstallService);
    connect(remove, &QAction::triggered, this, &CScheduleMainWnd::mfn_v_RemoveService);

    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QLatin1String(kIdcList));
    m_pList->setRootIsDecorated(false);
    m_pList->setColumnCount(ColumnCount);
    m_pList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Start Time"), QStringLiteral("Repeat Every"),
                              QStringLiteral("Next Run Time")});
    for (int column = 0; column < ColumnCount; ++column) m_pList->setColumnWidth(column, kColumnWidth);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Dragging a header moves a column only on screen. Item texts are addressed by logical index,
    // so the EColumn numbers stay valid.
    m_pList->header()->setSectionsMovable(true);
    m_pList->setUniformRowHeights(true);
    // OnEdit takes no row from the signal; it works on the selection, just as it does for the Edit
    // button.
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, &CScheduleMainWnd::OnEdit);

    auto* side = new QVBoxLayout;
    // Each button needs an id, a caption and a handler, so a new button takes one more entry here.
    // The order of the entries is the order on screen.
    const struct { const char* id; const char* text; void (CScheduleMainWnd::*handler)(); } kButtons[] = {
        {kIdcAdd, "Add", &CScheduleMainWnd::OnAdd},
        {kIdcEdit, "Edit", &CScheduleMainWnd::OnEdit},
        {kIdcRemove, "Remove", &CScheduleMainWnd::OnRemove},
        {kIdcRunNow, "Run Now", &CScheduleMainWnd::OnRunnow},
        {kIdcViewLogs, "View Logs", &CScheduleMainWnd::OnViewLogs},
        {kIdcOption, "Option", &CScheduleMainWnd::OnOption},
    };
    for (const auto& entry : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(entry.text), this);
        button->setObjectName(QString::fromUtf8(entry.id));
        // Push buttons in a QDialog are auto-default unless told otherwise. Without this, Enter
        // could press a side button instead of OK.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, entry.handler);
        side->addWidget(button);
    }
    side->addStretch(1);

    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QLatin1String(kIdcStatus));
    m_pService = new QPushButton(QStringLiteral("Start Service"), this);
    m_pService->setObjectName(QStringLiteral("3"));
    m_pService->setAutoDefault(false);
    connect(m_pService, &QPushButton::clicked, this, &CScheduleMainWnd::OnServiceButton);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CScheduleMainWnd::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(m_pList, 1);
    top->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_pService);
    bottom->addWidget(m_pStatus, 1);
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
    resize(760, 380);

    // The order counts: the list shows the loaded items, and the state query needs the account
    // mode from the loaded options to know which service to ask about.
    mfn_b_LoadData();
    mfn_v_FillList();
    mfn_v_QueryServiceState();
}

CScheduleMainWnd::~CScheduleMainWnd() = default;

// Reads the file into m_xSchedule and keeps a second copy of the items in m_vOpened.
// mfn_b_SaveData later compares against that copy to tell which items this visit changed.
bool CScheduleMainWnd::mfn_b_LoadData() {
    m_sPath = m_rRoot.mfn_s_GetDataDir() + "schedule.ml";
    if (!fn_b_LoadScheduleData(m_sPath, m_xSchedule)) {
        KLOG_ERROR(fn_s_Format("cannot load %s", m_sPath.c_str()));
        // After a failed load both lists are emptied together, so nothing half read is shown and
        // no item can later count as unchanged.
        m_xSchedule.mfn_v_Clear();
        m_vOpened.clear();
        return false;
    }
    m_vOpened = m_xSchedule.m_vItems;
    return true;
}

// Writes m_xSchedule, which must already hold the rows; accept calls mfn_v_UpdateData for that.
// The merge gets the file's present content and replaces it with the window's, taking over only
// next run times.
bool CScheduleMainWnd::mfn_b_SaveData() {
    // The service rewrites the file after every run with new next run
    // times: an item this visit left as it was keeps the file's.
    auto merge = [this](CScheduleData& file) {
        // The result starts from the window's schedule, so its options, its order and its removals
        // win. An item that is in the file but no longer in the list is dropped.
        CScheduleData result = m_xSchedule;
        for (CScheduleItem& item : result.m_vItems) {
            bool unchanged = false;
            // An item added in this visit has no partner with its ID in m_vOpened, so it stays
            // "changed" and keeps the next run time computed in OnAdd.
            for (const CScheduleItem& opened : m_vOpened)
                if (opened.m_iID == item.m_iID) unchanged = opened == item;
            if (!unchanged) continue;
            // Suppose an item opened with next run 1000 was not touched, and the service has since
            // written 2000: 2000 is kept. If the file no longer has the ID, the item goes out with
            // its own value.
            if (const CScheduleItem* current = file.mfn_p_FindItem(item.m_iID))
                item.m_i64NextRunTime = current->m_i64NextRunTime;
        }
        file = std::move(result);
        return true;
    };
    CScheduleData file;
    if (fn_b_UpdateScheduleData(m_sPath, file, merge)) return true;
    // A file that does not load is replaced whole.
    bool saved = false;
    {
        // The inner block ends the lock's life before a failure is reported, so the file is not
        // held locked during the report.
        CScheduleFileLock lock(m_sPath);
        saved = fn_b_SaveScheduleData(m_sPath, m_xSchedule);
    }
    if (!saved) fn_v_ReportFileFailure("Failed in saving", m_sPath, "the schedule could not be written");
    return saved;
}

// Rebuilds the items from the rows alone. Add, Edit and Remove touch only rows, so
// m_xSchedule.m_vItems is out of date until this has run.
void CScheduleMainWnd::mfn_v_UpdateData() {
    m_xSchedule.m_vItems.clear();
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        const auto* row = dynamic_cast<const CScheduleRow*>(m_pList->topLevelItem(i));
        if (!row) {
            KLOG_ERROR(fn_s_Format("row %d holds no schedule item", i));
            return;
        }
        m_xSchedule.m_vItems.push_back(row->m_xItem);
    }
}

QStringList CScheduleMainWnd::mfn_x_GetRowTexts(const CScheduleItem& item) {
    // The texts must stand in EColumn order, since callers use the column number as index. A span
    // of 2 with unit kWeeks gives "2 Weeks" in the third column.
    return {fn_q_Text(item.m_sName), fn_q_Text(fn_s_FormatDateTime(CKTime(item.m_i64StartTime))),
            fn_q_Text(fn_s_Format("%d %s", item.m_iSpan, fn_p_UnitWord(item.m_iSpanUnit))),
            fn_q_Text(fn_s_FormatDateTime(CKTime(item.m_i64NextRunTime)))};
}

// The row gets its own copy of the item, so the caller's item may go away afterwards. The tree
// takes ownership of the row.
void CScheduleMainWnd::mfn_v_AppendRow(const CScheduleItem& item) {
    auto* row = new CScheduleRow(item);
    const QStringList texts = mfn_x_GetRowTexts(item);
    for (int column = 0; column < ColumnCount; ++column) row->setText(column, texts[column]);
    m_pList->addTopLevelItem(row);
    // Columns start 150 wide and grow to their texts.
    for (int column = 0; column < ColumnCount; ++column) {
        // The width is noted before fitting, so a column can grow but not shrink: at 150, a text
        // needing 90 leaves it at 150 and one needing 210 widens it to 210.
        const int width = m_pList->columnWidth(column);
        m_pList->resizeColumnToContents(column);
        if (m_pList->columnWidth(column) < width) m_pList->setColumnWidth(column, width);
    }
}

// Clearing deletes the rows together with their item copies, so edits not yet taken over by
// mfn_v_UpdateData are lost here.
void CScheduleMainWnd::mfn_v_FillList() {
    m_pList->clear();
    for (const CScheduleItem& item : m_xSchedule.m_vItems) mfn_v_AppendRow(item);
}

// With two rows named "Schedule 1" and "schedule 3", the search starts at 3, finds it taken
// despite the small letter, and returns "Schedule 4". The loop ends because a finite number of
// rows can block only so many names.
std::string CScheduleMainWnd::mfn_s_ProposeName() const {
    for (int number = m_pList->topLevelItemCount() + 1;; ++number) {
        const QString name = QStringLiteral("Schedule %1").arg(number);
        bool taken = false;
        // The search stops at the first match; going on would let a later row overwrite taken with
        // false.
        for (int i = 0; i < m_pList->topLevelItemCount() && !taken; ++i)
            taken = m_pList->topLevelItem(i)->text(eColumnName).compare(name, Qt::CaseInsensitive) == 0;
        if (!taken) return name.toStdString();
    }
}

void CScheduleMainWnd::OnAdd() {
    CScheduleEditSheet sheet(m_rRoot, true, this);
    sheet.m_pGeneral->m_sName = mfn_s_ProposeName();
    // A finished wizard ends with ID_WIZFINISH, while the tabbed sheet in OnEdit ends with IDOK.
    // Each handler must test for its own code, and any other result changes nothing.
    if (sheet.DoModal() != CKurmoPropertySheet::ID_WIZFINISH) return;
    CScheduleItem item;
    sheet.mfn_v_SaveToItem(item);
    // The start time is put in as next run time before the refresh, so the refresh works from the
    // start the user chose and not from the item's initial value.
    item.m_i64NextRunTime = item.m_i64StartTime;
    item.mfn_v_RefreshNextRunTime();
    // The ID is drawn only after Finish, so a cancelled wizard uses up none. Saving matches items
    // by this ID, so it must be set before the row takes its copy.
    item.m_iID = fn_x_GetSysIDGenerator().mfn_i_NewID();
    mfn_v_AppendRow(item);
}

void CScheduleMainWnd::OnEdit() {
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty()) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_SELECT_SCHEDULE_FIRST),
                                 CLogGUIApp::eOk | CLogGUIApp::eIconWarning);
        return;
    }
    // Qt promises no row order for selectedItems, so the loop looks for the topmost selected row.
    // With rows 2 and 4 selected, row 2 is edited whatever the list's order.
    QTreeWidgetItem* first = selected.front();
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
        if (m_pList->topLevelItem(i)->isSelected()) {
            first = m_pList->topLevelItem(i);
            break;
        }
    auto* row = dynamic_cast<CScheduleRow*>(first);
    if (!row) {
        KLOG_ERROR("the row holds no schedule item");
        return;
    }
    CScheduleEditSheet sheet(m_rRoot, false, this);
    sheet.mfn_v_LoadFromItem(row->m_xItem);
    if (sheet.DoModal() != CKurmoPropertySheet::IDOK) return;
    // Writes straight into the row's item, so a cancelled sheet, which returned above, leaves the
    // item as it was.
    sheet.mfn_v_SaveToItem(row->m_xItem);
    // The next run is worked out anew from the start time after each OK, even when no field was
    // changed.
    row->m_xItem.m_i64NextRunTime = row->m_xItem.m_i64StartTime;
    row->m_xItem.mfn_v_RefreshNextRunTime();
    const QStringList texts = mfn_x_GetRowTexts(row->m_xItem);
    for (int column = 0; column < ColumnCount; ++column) row->setText(column, texts[column]);
}

void CScheduleMainWnd::OnRemove() {
    // selectedItems returns a list of its own, so deleting while looping is fine; a deleted item
    // takes itself out of the tree. The file keeps the items until OK is pressed.
    for (QTreeWidgetItem* row : m_pList->selectedItems()) delete row;
}

// Runs the selected items one after the other in row order, not in the order they were clicked.
// With nothing selected the loop simply has nothing to do.
void CScheduleMainWnd::OnRunnow() {
    if (!m_fnRunItem) {
        KLOG_ERROR("there is no main window to run the items");
        return;
    }
    // The items are copied before the first run, so the runs do not depend on the rows staying as
    // they are.
    std::vector<CScheduleItem> items;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
        if (const auto* row = dynamic_cast<const CScheduleRow*>(m_pList->topLevelItem(i)); row && row->isSelected())
            items.push_back(row->m_xItem);
    // Being disabled is also the sign by which event() recognises a run in progress.
    setEnabled(false);
    // The result is not looked at: an item that ended early does not keep the next ones from
    // running.
    for (const CScheduleItem& item : items) m_fnRunItem(item, this);
    setEnabled(true);
}

bool CScheduleMainWnd::event(QEvent* event) {
    // All three conditions are needed: in normal use the window is enabled and keeps its
    // activation, and without a parent there is no main window to raise.
    if (event->type() == QEvent::WindowActivate && !isEnabled() && parentWidget()) {
        QWidget* main = parentWidget()->window();
        main->raise();
        main->activateWindow();
    }
    // The base class still gets the event, so the usual activation handling is not lost.
    return CHtmlHelpDialog::event(event);
}

void CScheduleMainWnd::OnViewLogs() {
    CScheduleLogsDlg dialog(this);
    dialog.DoModal();
}

// Accepted values go into m_xSchedule at once, so the next service command already uses them, but
// they reach the file only through OK. Cancel returns before anything is copied.
void CScheduleMainWnd::OnOption() {
    CScheduleOptionDlg dialog(this);
    dialog.m_iMode = m_xSchedule.m_option.m_iMode;
    dialog.m_sUser = m_xSchedule.m_option.m_sUser;
    dialog.m_sPassword = m_xSchedule.m_option.m_sPassword;
    if (dialog.DoModal() != QDialog::Accepted) return;
    m_xSchedule.m_option.m_iMode = dialog.m_iMode;
    m_xSchedule.m_option.m_sUser = dialog.m_sUser;
    m_xSchedule.m_option.m_sPassword = dialog.m_sPassword;
}

// The one place that sets m_bServiceRunning, together with both texts, so button, label and flag
// agree.
void CScheduleMainWnd::mfn_v_QueryServiceState() {
    m_bServiceRunning = fn_b_IsScheduleServiceRunning(m_xSchedule.m_option.m_iMode);
    m_pService->setText(m_bServiceRunning ? QStringLiteral("Stop Service") : QStringLiteral("Start Service"));
    m_pStatus->setText(m_bServiceRunning ? QStringLiteral("Service is running") : QStringLiteral("Service is stopped"));
}

// Acts on the state last asked, which is also what the button's caption shows, so a press does
// what the button says.
void CScheduleMainWnd::OnServiceButton() {
    if (m_bServiceRunning)
        mfn_v_RemoveService();
    else
        mfn_v_InstallService();
}

// Runs the service program and judges success by the state asked afterwards, not by the exit code.
// A stop that returns 1 but leaves the service stopped counts as done.
bool CScheduleMainWnd::mfn_b_RunService(bool install) {
    CWaitCursor wait;
    // These are the options held in the window, including changes from the Option dialog that are
    // not saved yet.
    const CScheduleOptionData& option = m_xSchedule.m_option;
    const CServiceCommand command =
        fn_x_BuildServiceCommand(install, option.m_iMode, option.m_sUser, m_sServiceProgram, m_bIsRoot);
    std::string output;
    const int32_t code = m_fnRunCommand(command.m_vArgs, output);
    // Asked whatever the exit code was, so button and label are right after a failure too.
    mfn_v_QueryServiceState();
    if (m_bServiceRunning == install) return true;
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    // Only when the command wrote nothing is a text made up: code 0 after an install says the
    // service is not running, code 3 gives "ended with exit code 3".
    if (output.empty())
        output = code == 0 ? fn_s_Format("%s ended, but the service is %s", m_sServiceProgram.c_str(),
                                         install ? "not running" : "still running")
                           : fn_s_Format("%s ended with exit code %d", m_sServiceProgram.c_str(), code);
    const std::string text =
        fn_s_Format("The schedule service could not be %s:\n%s", install ? "started" : "stopped", output.c_str());
    // The text goes in as an argument and not as the format, because the command's output may
    // contain percent signs.
    fn_v_LogFailureMsg("%s", text.c_str());
    CLogGUIApp::DoMessageBox(text, CLogGUIApp::eOk | CLogGUIApp::eIconStop);
    return false;
}

void CScheduleMainWnd::mfn_v_InstallService() {
    // Only success is told here; mfn_b_RunService has already shown a failure.
    if (mfn_b_RunService(true)) CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_SERVICE_INSTALLED), CLogGUIApp::eOk);
}

void CScheduleMainWnd::mfn_v_RemoveService() {
    // Set before the command and kept whatever its result: a user who asked for removal is not
    // offered the installation again by accept while this window lives.
    m_bServiceRemoved = true;
    if (mfn_b_RunService(false)) CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_SERVICE_REMOVED), CLogGUIApp::eOk);
}

void CScheduleMainWnd::accept() {
    // The question comes last in the condition, so it is shown only if the service is stopped, was
    // not removed in this visit, and there is at least one item to run.
    if (!m_bServiceRunning && !m_bServiceRemoved && m_pList->topLevelItemCount() > 0 &&
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_OFFER_SERVICE_INSTALL),
                                 CLogGUIApp::eYesNo | CLogGUIApp::eIconQuestion) == CLogGUIApp::eIdYes)
        mfn_v_InstallService();
    // The rows must be taken over before saving, since mfn_b_SaveData writes m_xSchedule and never
    // looks at the list.
    mfn_v_UpdateData();
    // A failed save has already been reported inside, so its result is not needed for closing.
    mfn_b_SaveData();
    QDialog::accept();
}
