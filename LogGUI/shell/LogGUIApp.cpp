// Copyright (c) Kurmo Rivex developers.
#include "shell/LogGUIApp.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>

#include "config/LogDataManager.h"
#include "foundation/EventLog.h"
#include "foundation/Progress.h"
#include "shell/CommandLine.h"
#include "shell/GuiStrings.h"
#include "shell/MainFrame.h"
#include "shell/ProgramStart.h"
#include "win32/Win32SingleInstance.h"

namespace {

// Splits type into its two halves: the low four bits choose the buttons, the next four the icon.
// For eYesNo | eIconQuestion, 0x24, the masks give 0x20 (question) and 4 (Yes and No). An icon
// part that matches none of the three, 0 included, shows the information icon. Must run on the GUI
// thread.
int fn_i_ShowMessageBox(const std::string& text, int type) {
    const int icon = type & 0xF0;
    const QMessageBox::Icon qicon = icon == CLogGUIApp::eIconStop       ? QMessageBox::Critical
                                    : icon == CLogGUIApp::eIconQuestion ? QMessageBox::Question
                                    : icon == CLogGUIApp::eIconWarning  ? QMessageBox::Warning
                                                                        : QMessageBox::Information;
    const bool yesNo = (type & 0x0F) == CLogGUIApp::eYesNo;
    QMessageBox box(qicon, QString::fromStdString(fn_s_LoadGuiString(IDR_MAINFRAME)), QString::fromStdString(text),
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, QApplication::activeWindow());
    const int answer = box.exec();
    if (!yesNo) return CLogGUIApp::eIdOk;
    // An answer other than Yes, such as dismissing the box with Escape, counts as No, so a
    // destructive command needs an explicit Yes.
    return answer == QMessageBox::Yes ? CLogGUIApp::eIdYes : CLogGUIApp::eIdNo;
}

// The write end of the stop-signal pipe of the living CStopSignalCloser.
std::atomic<int> g_iStopSignalFd{-1};

extern "C" void fn_v_OnStopSignal(int) {
    // The signal can land between a failing call and the interrupted code's look at errno, and
    // write may change it, so the old value is put back.
    const int saved = errno;
    const char byte = 1;
    const int fd = g_iStopSignalFd.load();
    // The write end does not block: with a full pipe the byte is dropped, which loses nothing, as
    // the unread bytes already wake the event loop.
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved;
}

// Makes the Qt-free code's message boxes real ones while it lives.
class CMessageBoxHandlerScope {
public:
    CMessageBoxHandlerScope() { fn_v_SetMessageBoxHandler(&CLogGUIApp::DoMessageBox); }
    ~CMessageBoxHandlerScope() { fn_v_SetMessageBoxHandler(nullptr); }
    CMessageBoxHandlerScope(const CMessageBoxHandlerScope&) = delete;
    CMessageBoxHandlerScope& operator=(const CMessageBoxHandlerScope&) = delete;
};

}  // namespace

extern "C" int krvx_gui_run(int argc, char** argv) {
    const CMessageBoxHandlerScope handler;
    return CLogGUIApp::mfn_i_RunInteractive(argc, argv);
}

int CLogGUIApp::DoMessageBox(const std::string& text, int type) {
    if (fn_b_IsBatchMode() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return fn_i_LogMessageBox(text);
    // On the GUI thread the box is shown directly, because a blocking queued call to the own
    // thread would deadlock.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) return fn_i_ShowMessageBox(text, type);
    int answer = 0;
    // The lambda may hold references to locals because this call returns only after the lambda has
    // run.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { answer = fn_i_ShowMessageBox(text, type); },
        Qt::BlockingQueuedConnection);
    return answer;
}

int CLogGUIApp::mfn_i_RunInteractive(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    QApplication::setApplicationName(QString::fromStdString(fn_s_LoadGuiString(IDS_APP_NAME)));

    CWin32SingleInstance instance;
    // Checked before the window is built and the data is read, so a second start only wakes the
    // first one and ends with 0.
    if (!instance.mfn_b_TryAcquire()) {
        instance.mfn_b_SendCommand(ID_RESTORE_WINDOW);
        return 0;
    }
    CMainFrame frame(*fn_p_GetLogDataManager());
    // Declared after frame and so destroyed before it: the old signal handlers are back before the
    // window goes.
    const CStopSignalCloser stopSignals(frame);
    QObject::connect(&instance, &CWin32SingleInstance::commandReceived, &frame, &CMainFrame::OnCommand);
    frame.show();
    if (!frame.mfn_b_InitData()) {
        KLOG_ERROR("");
        return 1;
    }
    // The start-up tip of the day, shown while its "StartUp" setting is on.
    QTimer::singleShot(0, &frame, [&frame] { frame.OnCommand(ID_TIP_OF_THE_DAY); });
    return app.exec();
}

CStopSignalCloser::CStopSignalCloser(CMainFrame& frame) : m_rFrame(frame) {
    // O_NONBLOCK keeps the handler from hanging and lets the draining read end on an empty pipe;
    // O_CLOEXEC keeps started programs from inheriting the pipe.
    if (::pipe2(m_iPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        KLOG_ERROR("cannot create the pipe of the stop signals");
        return;
    }
    m_pNotifier = new QSocketNotifier(m_iPipe[0], QSocketNotifier::Read, &frame);
    QObject::connect(m_pNotifier, &QSocketNotifier::activated, &frame, [this] { mfn_v_OnSignal(); });
    // Published before the handlers are installed, so the first signal already finds the
    // descriptor.
    g_iStopSignalFd = m_iPipe[1];
    struct sigaction action {};
    action.sa_handler = fn_v_OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &m_xOldInt);
    ::sigaction(SIGTERM, &action, &m_xOldTerm);
}

CStopSignalCloser::~CStopSignalCloser() {
    // The pipe was never made, so no handler was installed and there is nothing to undo.
    if (m_iPipe[0] < 0) return;
    ::sigaction(SIGINT, &m_xOldInt, nullptr);
    ::sigaction(SIGTERM, &m_xOldTerm, nullptr);
    // Cleared once the old handlers are back and before the pipe is closed, so no signal writes to
    // a closed or reused descriptor.
    g_iStopSignalFd = -1;
    delete m_pNotifier;
    ::close(m_iPipe[0]);
    ::close(m_iPipe[1]);
}

void CStopSignalCloser::mfn_v_OnSignal() {
    char bytes[16];
    // The notifier fires as long as bytes are left, so all are read; several signals in a row end
    // in one close.
    while (::read(m_iPipe[0], bytes, sizeof bytes) > 0) {
    }
    fn_v_LogEventMsg("stop signal received: closing the window");
    // Open dialogs are cancelled; the window closes once their loops ended.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->isModal()) dialog->reject();
    }
    if (m_rFrame.mfn_b_IsAnalyzing()) {
        if (CProgressCallbackData* progress = g_pProgressCallbackData.load()) progress->mfn_v_RequestStop();
        // closeEvent refuses to close during an analysis, so the close waits for the signal that
        // the run is over.
        QObject::connect(&m_rFrame, &CMainFrame::analyzeFinished, &m_rFrame, &QWidget::close,
                         Qt::SingleShotConnection);
        return;
    }
    QTimer::singleShot(0, &m_rFrame, &QWidget::close);
}
