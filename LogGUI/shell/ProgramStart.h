// Copyright (c) Kurmo Rivex developers.
//
// CProgramStart: krvx64 from process start to its end, without the Qt
// toolkit. It checks the switches, opens the event log, parses the command
// line and chooses the mode for the whole process. A batch start (any of
// "/project:", "/logfile:", "/scheduleid:") runs here and loads no Qt
// library: it names serious problems on standard error ("krvx64:
// <message>"), stops at SIGINT or SIGTERM ("krvx64: cancelled", exit code
// 1) and otherwise ends with the batch runner's exit code. An interactive
// start loads the desktop module (kGuiModuleName in the program folder)
// and hands over to its entry krvx_gui_run (CLogGUIApp); a module that is
// missing or does not load is named on standard error and in the event
// log, exit code 1.
//
// Also the message box of code that runs in both modes without Qt: the
// desktop module installs the real one; until then its text is logged.
//
// Thread-safety: mfn_i_Run on the main thread; fn_i_MessageBox from any
// thread once the handler is set (it is set before any worker starts).
#pragma once

#include <string>

class CProgramStart {
public:
    // Runs the program; the process's exit code.
    int mfn_i_Run(int argc, char** argv);

private:
    int mfn_i_RunBatch();
    int mfn_i_RunInteractive(int argc, char** argv);
};

// The desktop module, next to the program, and its entry: the interactive
// run with the arguments of main; the process's exit code.
inline constexpr const char* kGuiModuleName = "libkrvx_gui.so";
inline constexpr const char* kGuiEntryName = "krvx_gui_run";
extern "C" int krvx_gui_run(int argc, char** argv);
using FnGuiEntry = int (*)(int argc, char** argv);

// A message box (text, type and answers as CLogGUIApp::DoMessageBox).
using FnMessageBox = int (*)(const std::string& text, int type);
// Installs the handler of fn_i_MessageBox; null restores the logging one.
void fn_v_SetMessageBoxHandler(FnMessageBox handler);
// Shows text through the installed handler; without one, as
// fn_i_LogMessageBox.
int fn_i_MessageBox(const std::string& text, int type);
// The message box of a run without windows: writes ">>>>message box:
// <text>" to the event log and returns 0.
int fn_i_LogMessageBox(const std::string& text);
