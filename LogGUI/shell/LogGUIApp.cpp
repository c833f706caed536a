// Copyright (c) Kurmo Rivex developers.
#include "shell/LogGUIApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include "config/LogDataManager.h"
#include "foundation/EventLog.h"
#include "shell/CommandLine.h"
#include "shell/GuiStrings.h"
#include "shell/MainFrame.h"
#include "shell/ProgramStart.h"
#include "win32/Win32SingleInstance.h"

namespace {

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
    return answer == QMessageBox::Yes ? CLogGUIApp::eIdYes : CLogGUIApp::eIdNo;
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
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) return fn_i_ShowMessageBox(text, type);
    int answer = 0;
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
    if (!instance.mfn_b_TryAcquire()) {
        instance.mfn_b_SendCommand(ID_RESTORE_WINDOW);
        return 0;
    }
    CMainFrame frame(*fn_p_GetLogDataManager());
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
