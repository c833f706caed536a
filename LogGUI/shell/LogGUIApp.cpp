// Copyright (c) Kurmo Rivex developers.
#include "shell/LogGUIApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "analysis/Win32PageTitlePicker.h"
#include "config/LogDataManager.h"
#include "foundation/EventLog.h"
#include "report/ReportTemplateManager.h"
#include "shell/BatchRunner.h"
#include "shell/CommandLine.h"
#include "shell/GuiStrings.h"
#include "shell/MainFrame.h"
#include "shell/Startup.h"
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

// Problems a batch run must name whatever the debug level.
void fn_v_PrintProblem(const char* message) { std::fprintf(stderr, "krvx64: %s\n", message); }

}  // namespace

int CLogGUIApp::DoMessageBox(const std::string& text, int type) {
    if (fn_b_IsBatchMode() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        fn_v_LogEventMsg(">>>>message box: %s", text.c_str());
        return 0;
    }
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) return fn_i_ShowMessageBox(text, type);
    int answer = 0;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { answer = fn_i_ShowMessageBox(text, type); },
        Qt::BlockingQueuedConnection);
    return answer;
}

int CLogGUIApp::mfn_i_Run(int argc, char** argv) {
    // Before any Qt object: help needs no display.
    std::string unknown;
    switch (fn_e_CheckSwitches(argc, argv, unknown)) {
        case ESwitchCheck::kHelp: std::fputs(fn_s_GetUsageText().c_str(), stdout); return 0;
        case ESwitchCheck::kUnknown:
            std::fprintf(stderr, "krvx64: unknown switch %s\n\n%s", unknown.c_str(), fn_s_GetUsageText().c_str());
            return 2;
        case ESwitchCheck::kRun: break;
    }
    fn_p_GetEventLogManager()->mfn_b_StartLog();
    fn_x_GetCommandLine().mfn_b_Parse(argc, argv);
    // The page-title picker of every kind of run; gone before the exit.
    CWin32PageTitlePicker picker([] { return fn_x_GetPageTitleSettings(*fn_p_GetLogDataManager()); });
    picker.m_fnShowMessage = [](const std::string& text) { DoMessageBox(text); };
    g_pPageTitlePicker = &picker;
    const int code = fn_b_IsBatchMode() ? mfn_i_RunBatch(argc, argv) : mfn_i_RunInteractive(argc, argv);
    g_pPageTitlePicker = nullptr;
    fn_p_GetLogDataManager()->mfn_v_Clear();
    CReportTemplateManager::mfn_p_GetInstance()->mfn_v_Clear();
    return code;
}

int CLogGUIApp::mfn_i_RunBatch(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    fn_v_SetProblemSink(fn_v_PrintProblem);
    CBatchRunner::mfn_v_InstallStopSignals();
    CLogDataManager& root = *fn_p_GetLogDataManager();
    CStartupResult startup;
    int code = 1;
    if (fn_b_InitDataRoot(root, startup)) code = CBatchRunner(root, fn_x_GetCommandLine()).mfn_i_ProcessCommandLine();
    if (CBatchRunner::mfn_b_IsCancelled()) {
        fn_v_LogEventMsg("cancelled");
        std::fputs("krvx64: cancelled\n", stderr);
        return 1;
    }
    if (code != 0) {
        const std::string failure = fn_s_GetFirstFailure();
        const char* log = fn_p_GetEventLogManager()->m_sLogFilePath.c_str();
        if (failure.empty())
            std::fprintf(stderr, "krvx64: the run failed; the event log %s tells why\n", log);
        else
            std::fprintf(stderr, "krvx64: the run failed: %s; the event log %s tells more\n", failure.c_str(), log);
    }
    return code;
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
