// Copyright (c) Kurmo Rivex developers.
//
// CRVXCommandLineParameter: the options of the desktop program's command
// line ("/project:", "/profile:", "/output:", "/logfile:", "/scheduleid:",
// "/template:", "/debug:", "/cleardamaged:") and the batch-mode test that
// start-up, message boxes, the progress dialog and the analysis driver
// ask. Each argument is read on its own: one that starts with an option name (matched without
// case) gives that option the rest of the argument, whatever it holds
// (blanks, quotes, other option names); the first occurrence of an option
// holds; other arguments are left alone.
//
// Thread-safety: the process-wide object is filled once by the start-up
// before any other thread exists and only read afterwards.
#pragma once

#include <string>
#include <vector>

class CRVXCommandLineParameter {
public:
    // Empties every field, then reads the options from args (the arguments
    // after the program name). False when there are none.
    bool mfn_b_Parse(const std::vector<std::string>& args);
    // The same over the arguments of main (argv[0] is the program).
    bool mfn_b_Parse(int argc, char** argv);

    // True when arg starts with option (lower case, e.g. "/project:") in
    // any case; value is then the rest of arg, else left alone.
    static bool mfn_b_GetValue(const std::string& arg, const char* option, std::string& value);

    // True when a project, a log file or a schedule id was given.
    bool mfn_b_IsBatchMode() const { return !m_sProject.empty() || !m_sLogFile.empty() || !m_sScheduleID.empty(); }

    std::string m_sProject;
    std::string m_sProfile;
    std::string m_sOutput;
    std::string m_sLogFile;
    std::string m_sScheduleID;
    std::string m_sTemplate;
    bool m_bDebug = false;         // "/debug:1"
    bool m_bClearDamaged = false;  // "/cleardamaged:1"
};

// What the arguments of main ask before anything else runs: a help switch
// ("--help", "-h", "-?", "/?", "/help") asks for the usage text; an argument
// that is neither an option above ("/name:" with letters only), nor a help
// switch, nor an option of the Qt toolkit ("-platform offscreen", "-style",
// ...) with its value is unknown and named in unknown, a bare file name too.
enum class ESwitchCheck { kRun, kHelp, kUnknown };
ESwitchCheck fn_e_CheckSwitches(int argc, char** argv, std::string& unknown);

// The switches of the program, one a line, for the console.
std::string fn_s_GetUsageText();

// The process-wide command line (empty until the start-up parses it).
CRVXCommandLineParameter& fn_x_GetCommandLine();
// fn_x_GetCommandLine().mfn_b_IsBatchMode().
bool fn_b_IsBatchMode();
