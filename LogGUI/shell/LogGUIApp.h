// Copyright (c) Kurmo Rivex developers.
//
// CLogGUIApp: the interactive run of the desktop program, in the desktop
// module that an interactive start loads (see CProgramStart, which has
// already opened the event log and parsed the command line). It keeps to
// one instance per user, shows the main window, runs the event loop and
// saves the configuration when the window closes. DoMessageBox is the one
// way to a message box: batch runs log its text instead.
//
// Thread-safety: mfn_i_RunInteractive on the main thread; DoMessageBox
// from any thread.
#pragma once

#include <signal.h>

#include <string>

class CMainFrame;
class QSocketNotifier;

class CLogGUIApp {
public:
    // Message-box kinds and answers (the values of the Windows API).
    enum EMessageBox : int {
        eOk = 0,
        eYesNo = 4,
        eIconStop = 0x10,
        eIconQuestion = 0x20,
        eIconWarning = 0x30,
        eIdOk = 1,
        eIdCancel = 2,
        eIdYes = 6,
        eIdNo = 7,
    };

    // Runs the desktop program's window; the process's exit code.
    static int mfn_i_RunInteractive(int argc, char** argv);

    // Shows text (type: eOk or eYesNo plus an icon) and returns the button
    // pressed. In batch mode, or without a QApplication, writes
    // ">>>>message box: <text>" to the event log and returns 0. From a
    // worker thread it waits for the GUI thread.
    static int DoMessageBox(const std::string& text, int type = eOk);
};

// While it lives, SIGINT and SIGTERM close the main window as Exit does
// (the configuration is saved); a running analysis is cancelled first and
// the window closes when it has ended. The handler only writes to a pipe
// that the event loop reads. One at a time.
class CStopSignalCloser {
public:
    explicit CStopSignalCloser(CMainFrame& frame);
    ~CStopSignalCloser();
    CStopSignalCloser(const CStopSignalCloser&) = delete;
    CStopSignalCloser& operator=(const CStopSignalCloser&) = delete;

private:
    void mfn_v_OnSignal();

    CMainFrame& m_rFrame;
    int m_iPipe[2] = {-1, -1};
    QSocketNotifier* m_pNotifier = nullptr;
    struct sigaction m_xOldInt {};
    struct sigaction m_xOldTerm {};
};
