// Copyright (c) Kurmo Rivex developers.
//
// CLogGUIApp: the desktop program from process start to its end. It opens
// the event log, parses the command line and chooses the mode for the
// whole process: a batch start (any of "/project:", "/logfile:",
// "/scheduleid:") runs on a QCoreApplication without any window, names
// serious problems on standard error ("krvx64: <message>"), stops at
// SIGINT or SIGTERM ("krvx64: cancelled", exit code 1) and otherwise ends
// with the batch runner's exit code; an interactive start keeps to one
// instance per user, shows the main window, runs the event loop and saves
// the configuration when the window closes. DoMessageBox is the one way to
// a message box: batch runs log its text instead.
//
// Thread-safety: mfn_i_Run on the main thread; DoMessageBox from any thread.
#pragma once

#include <string>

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

    // Runs the program; the process's exit code.
    int mfn_i_Run(int argc, char** argv);

    // Shows text (type: eOk or eYesNo plus an icon) and returns the button
    // pressed. In batch mode writes ">>>>message box: <text>" to the event
    // log and returns 0. From a worker thread it waits for the GUI thread.
    static int DoMessageBox(const std::string& text, int type = eOk);

private:
    int mfn_i_RunBatch(int argc, char** argv);
    int mfn_i_RunInteractive(int argc, char** argv);
};
