// Copyright (c) Kurmo Rivex developers.
//
// CRVXCommandLineParameter: the options of the desktop program's command
// line ("/project:", "/profile:", "/output:", "/logfile:", "/scheduleid:",
// "/template:", "/debug:") and the batch-mode test that start-up, message
// boxes, the progress dialog and the analysis driver ask. Option names
// match without case anywhere in the line (a plain substring search); a
// value keeps its case, runs to the next blank, or, when it starts with a
// double quote, to the next double quote (the rest of the line when none).
//
// Thread-safety: the process-wide object is filled once by the start-up
// before any other thread exists and only read afterwards.
#pragma once

#include <string>
#include <vector>

class CRVXCommandLineParameter {
public:
    // Empties every field, then reads the options from line (the text after
    // the program name). False when line is empty (fields stay empty).
    bool mfn_b_Parse(const std::string& line);
    // The same over the arguments of main (argv[0] is the program).
    bool mfn_b_Parse(int argc, char** argv);

    // Finds option (lower case, e.g. "/project:") in lowerLine, the
    // ASCII-lower-cased copy of line, and sets value from line at the same
    // place. value is emptied first. True when the option occurs.
    static bool mfn_b_GetValue(const std::string& lowerLine, const std::string& line, const char* option,
                               std::string& value);

    // True when a project, a log file or a schedule id was given.
    bool mfn_b_IsBatchMode() const { return !m_sProject.empty() || !m_sLogFile.empty() || !m_sScheduleID.empty(); }

    std::string m_sProject;
    std::string m_sProfile;
    std::string m_sOutput;
    std::string m_sLogFile;
    std::string m_sScheduleID;
    std::string m_sTemplate;
    bool m_bDebug = false;  // "/debug:1"
};

// The program's arguments as one command-line text: arguments separated by
// a blank; an argument holding a blank is quoted so that the parser reads it
// back whole ("/opt:value with blanks" becomes /opt:"value with blanks").
std::string fn_s_JoinCommandLine(const std::vector<std::string>& args);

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
