// Copyright (c) Kurmo Rivex developers.
#include "shell/ProgramStart.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/Win32PageTitlePicker.h"
#include "config/LogDataManager.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/SharedLibrary.h"
#include "report/ReportTemplateManager.h"
#include "shell/BatchRunner.h"
#include "shell/CommandLine.h"
#include "shell/Startup.h"

namespace {

std::atomic<FnMessageBox> g_fnMessageBox{nullptr};

// Problems a batch run must name whatever the debug level.
void fn_v_PrintProblem(const char* message) { std::fprintf(stderr, "krvx64: %s\n", message); }

// A start that cannot go on: a failure line and the same text on standard
// error. Exit code 1.
int fn_i_FailStart(const std::string& text) {
    fn_v_LogFailureMsg("%s", text.c_str());
    fn_v_PrintProblem(text.c_str());
    return 1;
}

// The failure of a dlopen or dlsym of path.
int fn_i_FailModuleLoad(const std::string& path) {
    return fn_i_FailStart(fn_s_Format("Failed in loading the desktop module %s: %s", path.c_str(),
                                      fn_s_LibraryLoadReason(path).c_str()));
}

// Whether the toolkit has somewhere to open the window: a platform named
// ("QT_QPA_PLATFORM", "-platform"), an X display ("DISPLAY", "-display") or
// a Wayland one. Without, it would abort the process.
bool fn_b_HasDisplay(int argc, char** argv) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || arg[0] != '-') continue;
        const char* name = arg + (arg[1] == '-' ? 2 : 1);
        if (std::strcmp(name, "platform") == 0 || std::strcmp(name, "display") == 0) return true;
    }
    return false;
}

// An argument nothing reads, refused before a window opens: exit code 2.
int fn_i_RefuseArgument(const std::string& arg) {
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '/') && arg.find('/', 1) == std::string::npos)
        std::fprintf(stderr, "krvx64: unknown switch %s\n\n", arg.c_str());
    else
        std::fprintf(stderr, "krvx64: not a switch: \"%s\" (a log file is given as /logfile:FILE)\n\n", arg.c_str());
    std::fputs(fn_s_GetUsageText().c_str(), stderr);
    return 2;
}

}  // namespace

void fn_v_SetMessageBoxHandler(FnMessageBox handler) { g_fnMessageBox = handler; }

int fn_i_LogMessageBox(const std::string& text) {
    fn_v_LogEventMsg(">>>>message box: %s", text.c_str());
    return 0;
}

int fn_i_MessageBox(const std::string& text, int type) {
    const FnMessageBox handler = g_fnMessageBox.load();
    return handler ? handler(text, type) : fn_i_LogMessageBox(text);
}

int CProgramStart::mfn_i_Run(int argc, char** argv) {
    // Before anything else: help needs no display and no data folder.
    std::string unknown;
    switch (fn_e_CheckSwitches(argc, argv, unknown)) {
        case ESwitchCheck::kHelp: std::fputs(fn_s_GetUsageText().c_str(), stdout); return 0;
        case ESwitchCheck::kUnknown: return fn_i_RefuseArgument(unknown);
        case ESwitchCheck::kRun: break;
    }
    fn_p_GetEventLogManager()->mfn_b_StartLog();
    fn_x_GetCommandLine().mfn_b_Parse(argc, argv);
    // The page-title picker of every kind of run; gone before the exit.
    CWin32PageTitlePicker picker([] { return fn_x_GetPageTitleSettings(*fn_p_GetLogDataManager()); });
    picker.m_fnShowMessage = [](const std::string& text) { fn_i_MessageBox(text, 0); };
    g_pPageTitlePicker = &picker;
    const int code = fn_b_IsBatchMode() ? mfn_i_RunBatch() : mfn_i_RunInteractive(argc, argv);
    g_pPageTitlePicker = nullptr;
    fn_p_GetLogDataManager()->mfn_v_Clear();
    CReportTemplateManager::mfn_p_GetInstance()->mfn_v_Clear();
    return code;
}

int CProgramStart::mfn_i_RunBatch() {
    fn_v_SetProblemSink(fn_v_PrintProblem);
    CBatchRunner::mfn_v_InstallStopSignals();
    // The temporary folders of runs killed before their end.
    fn_v_SweepTempDirs();
    CLogDataManager& root = *fn_p_GetLogDataManager();
    CStartupResult startup;
    int code = 1;
    // A configuration that cannot be loaded is refused: nothing runs on a
    // guess, and nothing of the data folder is touched.
    if (fn_b_InitDataRoot(root, startup) && !startup.m_bLoadFailed)
        code = CBatchRunner(root, fn_x_GetCommandLine()).mfn_i_ProcessCommandLine();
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

int CProgramStart::mfn_i_RunInteractive(int argc, char** argv) {
    const std::string folder = fn_s_GetProgramDir();
    if (folder.empty()) return fn_i_FailStart("Failed in loading the desktop module: the program folder is not known");
    const std::string path = folder + kGuiModuleName;
    // Loaded for the rest of the process: the toolkit's own exit handlers
    // run after main returns.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return fn_i_FailModuleLoad(path);
    auto entry = reinterpret_cast<FnGuiEntry>(::dlsym(module, kGuiEntryName));
    if (!entry) return fn_i_FailModuleLoad(path);
    if (!fn_b_HasDisplay(argc, argv))
        return fn_i_FailStart(
            "No display to open the window on (DISPLAY is not set); a batch run with \"/logfile:\", "
            "\"/project:\" or \"/scheduleid:\" needs none");
    return entry(argc, argv);
}
