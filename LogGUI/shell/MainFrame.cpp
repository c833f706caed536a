// Copyright (c) Kurmo Rivex developers.
#include "shell/MainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QThread>
#include <QToolBar>
#include <QToolButton>

#include "config/LogDataManager.h"
#include "dialogs/AnalyzeProgressDlg.h"
#include "dialogs/ConfirmDlg.h"
#include "dialogs/LogViewerDlg.h"
#include "foundation/EventLog.h"
#include "foundation/DataDir.h"
#include "foundation/LanguageManager.h"
#include "report/EmailReportSender.h"
#include "shell/CommandLine.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"
#include "shell/SampleProject.h"
#include "shell/VersionCheck.h"
#include "win32/Win32ProgressCallbackData.h"
#include "win32/Win32Shell.h"

// Hands the senders' failure texts to a message box on the GUI thread.
class CMainFrame::CSendSink : public CReportSendMessageSink {
public:
    void mfn_v_ShowSendError(const std::string& text) override {
        CLogGUIApp::DoMessageBox(text, CLogGUIApp::eOk | CLogGUIApp::eIconStop);
    }
};

namespace {
constexpr int kMinWidth = 360;
constexpr int kMinHeight = 240;
constexpr int kStatusPaneWidth = 100;
// mfn_b_InitBar reads the toolbar state back under the same key, spelled out there; change both
// together or the saved layout is lost.
const char* const kToolbarStateKey = "MainToolbarState/ToolbarStateInfo (v1.01)";
const char* const kGeometryKey = "MainFrame/Geometry";
}  // namespace

// The order of the steps matters: the menus and the toolbar look up actions that
// mfn_v_CreateActions has put into m_mapActions, and the closing mfn_v_UpdateCommandUI reads the
// tree's selection.
CMainFrame::CMainFrame(CLogDataManager& root, QWidget* parent)
    : QMainWindow(parent), m_rRoot(root), m_xDriver(root, false, this), m_pSendSink(std::make_unique<CSendSink>()) {
    root.m_sProgramDir = fn_s_GetProgramDir();
    // The name is appended without a separator, so the program directory has to end with one.
    const std::string languageDir = root.m_sProgramDir + "language";
    if (!fn_p_GetLanguageManager()->mfn_b_LoadLangInfo(languageDir.c_str()))
        KLOG_WARNING(fn_s_LoadGuiString(IDS_LANGUAGE_INIT_FAILED));

    setWindowTitle(QString::fromStdString(fn_s_LoadGuiString(IDR_MAINFRAME)));
    setMinimumSize(kMinWidth, kMinHeight);
    // Where the user left it; the first start at a size that shows the
    // tree's three columns.
    if (!restoreGeometry(QSettings().value(QLatin1String(kGeometryKey)).toByteArray())) resize(720, 460);
    mfn_v_CreateActions();
    mfn_v_CreateMenus();
    mfn_b_InitBar();
    mfn_v_CreateStatusBar();
    mfn_b_CreateProjectTree();
    setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    mfn_v_UpdateCommandUI();
}

CMainFrame::~CMainFrame() {
    // The worker calls back into this window and uses the progress object, so it has to end before
    // any member is destroyed. The global pointer is cleared next, ahead of the object it points
    // to.
    m_xDriver.mfn_v_Join();
    g_pProgressCallbackData = nullptr;
}

bool CMainFrame::mfn_b_InitData() {
    if (!fn_b_InitDataRoot(m_rRoot, m_xStartup)) return false;
    // A configuration that could not be loaded: the user sets up a site at once.
    if (m_xStartup.m_bLoadFailed) OnNewproject();
    if (m_rRoot.m_xOption.m_bCheckNewVersion && !fn_b_IsBatchMode()) {
        m_pVersionCheck = std::make_unique<CVersionCheck>(this, CVersionCheckSettings::mfn_x_Load());
        m_pVersionCheck->mfn_v_Start();
    }
    // Tested after the project set-up above, so the sample appears only when the data root still
    // holds no project.
    if (m_rRoot.m_vpProject.empty()) fn_b_AddSampleProject(m_rRoot);
    mfn_v_RefreshProjectTree();
    if (!m_rRoot.m_vpProject.empty()) mfn_v_AlignColumns();
    mfn_v_RefreshFrameTitle();
    mfn_v_UpdateStatusBar();
    mfn_v_UpdateCommandUI();
    if (fn_i_GetDebugLevel() >= 1) {
        fn_p_GetEventLogManager()->mfn_b_LogLineMsg("");
        fn_v_LogEventMsg("Start Logging - Debug Mode");
    }
    return true;
}

bool CMainFrame::mfn_b_SaveConfig() {
    // Without a path there is nowhere to save; callers see the same false as for a failed write.
    if (m_xStartup.m_sConfigPath.empty()) return false;
    return m_rRoot.mfn_b_Save(m_xStartup.m_sConfigPath.c_str());
}

QAction* CMainFrame::mfn_p_GetAction(int command) const {
    // find instead of operator[], so that asking for an unknown id does not leave a null entry in
    // the map that mfn_v_UpdateCommandUI would then dereference.
    const auto it = m_mapActions.find(command);
    return it == m_mapActions.end() ? nullptr : it->second;
}

QLabel* CMainFrame::mfn_p_GetStatusPane(int pane) const { return pane >= 0 && pane < 3 ? m_pStatusPanes[pane] : nullptr; }

void CMainFrame::mfn_v_CreateStatusBar() {
    for (int i = 0; i < 3; ++i) m_pStatusPanes[i] = new QLabel(this);
    m_pStatusPanes[0]->setText(QString::fromStdString(fn_s_LoadGuiString(IDS_READY)));
    // Stretch 1 gives this pane the spare width. The other two are permanent widgets: they sit at
    // the right and stay visible while a command's prompt covers this one.
    statusBar()->addWidget(m_pStatusPanes[0], 1);
    for (int i = 1; i < 3; ++i) {
        m_pStatusPanes[i]->setMinimumWidth(kStatusPaneWidth);
        statusBar()->addPermanentWidget(m_pStatusPanes[i]);
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The worker still uses this window and the data root, so closing is refused, not queued.
    // Whoever wants the window closed has to ask again after analyzeFinished, as CStopSignalCloser
    // does.
    if (mfn_b_IsAnalyzing()) {
        event->ignore();
        return;
    }
    QSettings().setValue(QLatin1String(kToolbarStateKey), saveState());
    QSettings().setValue(QLatin1String(kGeometryKey), saveGeometry());
    // A failed save is only logged; the window closes all the same.
    if (m_bSaveOnExit && !m_xStartup.m_sConfigPath.empty() && !fn_b_SaveConfigOnExit(m_rRoot, m_xStartup.m_sConfigPath))
        KLOG_ERROR("failed in saving the configuration file");
    event->accept();
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    // The window is disabled while an analysis runs. Activating it then brings the progress dialog
    // to the front, so the user is not left before a window that does not react.
    if (isEnabled())
        m_pTree->setFocus();
    else if (m_pProgress && m_pProgress->mfn_p_GetDialog())
        m_pProgress->mfn_p_GetDialog()->raise();
}

// Sees the tree's key presses before the tree does; returning true keeps them from it. Both keys
// go through OnCommand, so a disabled command stays without effect. Ctrl has to be the sole
// modifier for A: Ctrl+Shift+A is passed on.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pTree && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            OnCommand(ID_DELETE);
            return true;
        }
        if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
            OnCommand(ID_SELECT_ALL);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Analysis start and end

void CMainFrame::mfn_v_BuildAnalyzeTaskItemArray() { m_xDriver.mfn_v_BuildTaskList(mfn_x_GetSelection()); }

// Needs a filled task list and no run in progress. It sets up the limiter and the progress object,
// publishes the latter through g_pProgressCallbackData and then starts the worker, which therefore
// finds both ready.
void CMainFrame::mfn_v_StartAnalyze(QWidget* parent) {
    if (m_xDriver.m_vTasks.empty() || mfn_b_IsAnalyzing()) {
        KLOG_ERROR(m_xDriver.m_vTasks.empty() ? "the task list is empty" : "an analysis is running already");
        return;
    }
    const double cpuPercent = m_rRoot.m_xOption.m_xAnalyzeOption.m_dCPUPercent;
    m_pLimiter = std::make_unique<CWin32CPUPercentControler>();
    // The limiter is handed over only for a share of at most 0.99: 0.5 passes it, 1.0 passes null
    // and the run is not slowed down.
    m_pProgress = std::make_unique<CWin32ProgressCallbackData>(
        parent ? parent : this, cpuPercent <= 0.99 ? m_pLimiter.get() : nullptr, cpuPercent);
    m_pProgress->mfn_b_Start();
    g_pProgressCallbackData = m_pProgress.get();
    // The counter covers more than this run, so its value is kept for comparison: 3 now and 5 at
    // the end means that problems came up in between.
    m_i64ProblemsAtStart = fn_i64_GetProblemCount();
    QPointer<CMainFrame> self(this);
    // The end of the run is queued to the GUI thread, because mfn_v_OnAnalyzeThreadEnd joins the
    // worker and deletes widgets, neither of which the worker can do itself. The QPointer turns
    // the call into nothing once the window is gone.
    const bool started = m_xDriver.mfn_b_StartThread(*m_pProgress, [self] {
        if (self) QMetaObject::invokeMethod(self.data(), &CMainFrame::mfn_v_OnAnalyzeThreadEnd, Qt::QueuedConnection);
    });
    // The clean-up is called directly when no worker started, so the progress dialog still goes.
    // analyzeFinished is then emitted before this method returns, which a caller waiting for it
    // must allow for.
    if (!started) mfn_v_OnAnalyzeThreadEnd();
}

void CMainFrame::mfn_v_OnAnalyzeThreadEnd() {
    m_xDriver.mfn_v_Join();
    const char* outcome = "The analysis is done";
    // The first match wins: a failure outranks a cancellation, and a cancellation outranks mere
    // problems. m_pProgress is still needed here, so the text is chosen before the reset below.
    if (m_xDriver.mfn_i_GetFailedCount() > 0 || m_xDriver.mfn_i_GetErrorCount() > 0)
        outcome = "The analysis failed; View Logs tells why";
    else if (m_pProgress && m_pProgress->mfn_b_IsStopped())
        outcome = "The analysis was cancelled";
    else if (fn_i64_GetProblemCount() != m_i64ProblemsAtStart)
        outcome = "The analysis is done, with problems; View Logs tells which";
    m_pStatusPanes[0]->setText(QString::fromUtf8(outcome));
    // Cleared before the object is deleted, since the stop-signal code reads this pointer to
    // request a stop.
    g_pProgressCallbackData = nullptr;
    m_pProgress.reset();  // the dialog goes and enables the window again
    // Goes after m_pProgress, which was given a pointer to it.
    m_pLimiter.reset();
    mfn_v_RefreshProjectTree();
    mfn_v_UpdateCommandUI();
    // Emitted last, when m_pProgress is null again, so a close() connected to it is no longer
    // refused by closeEvent.
    emit analyzeFinished();
}

// ---- CAnalysisUI

void CMainFrame::mfn_v_RunOnGuiThread(const std::function<void()>& fn) {
    // A blocking queued call to the own thread would deadlock, hence the direct call. From the
    // worker the call blocks, so callers may capture their locals by reference.
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

bool CMainFrame::mfn_b_ConfirmViewReport(const std::string& project, const std::string& profile, bool& alwaysRemind) {
    bool view = false;
    mfn_v_RunOnGuiThread([&] {
        // The progress dialog is the parent while there is one, as this window is disabled then
        // and the question would otherwise open behind the dialog's back.
        CConfirmDlg dialog(m_pProgress ? static_cast<QWidget*>(m_pProgress->mfn_p_GetDialog()) : this);
        dialog.m_sProjectName = project;
        dialog.m_sProfileName = profile;
        view = dialog.mfn_i_DoModal() == CConfirmDlg::IDYES;
        alwaysRemind = dialog.m_bAlwaysRemind;
    });
    return view;
}

void CMainFrame::mfn_v_OpenReport(const std::string& indexPath) {
    mfn_v_RunOnGuiThread([&] { fn_b_ShellOpen(indexPath); });
}

void CMainFrame::mfn_v_ShowMessage(const std::string& text) {
    // Needs no mfn_v_RunOnGuiThread: DoMessageBox changes to the GUI thread by itself.
    CLogGUIApp::DoMessageBox(text, CLogGUIApp::eOk | CLogGUIApp::eIconStop);
}

void CMainFrame::mfn_v_ViewLogs() {
    mfn_v_RunOnGuiThread([this] {
        CScheduleLogsDlg dialog(this);
        dialog.m_sLogPath = fn_p_GetEventLogManager()->m_sLogFilePath;
        dialog.m_sCaption = "Logs";
        dialog.DoModal();
    });
}

CReportSendMessageSink* CMainFrame::mfn_p_GetSendSink() { return m_pSendSink.get(); }
