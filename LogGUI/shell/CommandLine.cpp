// Copyright (c) Kurmo Rivex developers.
#include "shell/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "foundation/EventLog.h"

namespace {

std::string fn_s_AsciiLower(const std::string& text) {
    std::string lower(text);
    // ASCII only, so that every byte keeps its offset and values can be
    // taken from the original line at the place found in the copy.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

const char* const kOptions[] = {"/project:",    "/profile:", "/output:", "/logfile:",
                                "/scheduleid:", "/template:", "/debug:"};

// The toolkit's own options; those of the first list take the next argument
// as their value.
const char* const kQtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                           "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                           "style", "stylesheet", "display", "geometry", "title", "name",
                                           "visual", "ncols", "cmap", "qmljsdebugger"};
const char* const kQtOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

bool fn_b_IsHelpSwitch(const std::string& arg) {
    return arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?" || fn_s_AsciiLower(arg) == "/help";
}

// "/name:" with letters only before the colon: a Windows-style option.
bool fn_b_LooksLikeOption(const std::string& arg) {
    size_t i = 1;
    while (i < arg.size() && std::isalpha(static_cast<unsigned char>(arg[i]))) ++i;
    return arg.size() > 1 && arg[0] == '/' && i > 1 && i < arg.size() && arg[i] == ':';
}

}  // namespace

ESwitchCheck fn_e_CheckSwitches(int argc, char** argv, std::string& unknown) {
    unknown.clear();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (fn_b_IsHelpSwitch(arg)) return ESwitchCheck::kHelp;
        if (fn_b_LooksLikeOption(arg)) {
            const std::string name = fn_s_AsciiLower(arg.substr(0, arg.find(':') + 1));
            if (std::find(std::begin(kOptions), std::end(kOptions), name) == std::end(kOptions)) {
                unknown = arg;
                return ESwitchCheck::kUnknown;
            }
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-') continue;
        const std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
        if (std::find(std::begin(kQtOptionsWithValue), std::end(kQtOptionsWithValue), name) !=
            std::end(kQtOptionsWithValue)) {
            ++i;
            continue;
        }
        if (std::find(std::begin(kQtOptions), std::end(kQtOptions), name) != std::end(kQtOptions)) continue;
        unknown = arg;
        return ESwitchCheck::kUnknown;
    }
    return ESwitchCheck::kRun;
}

std::string fn_s_GetUsageText() {
    return "Usage: krvx64 [options]\n"
           "Without a project, a log file or a schedule item the program opens its window.\n"
           "With one of them it analyses, writes the reports and ends without a window.\n"
           "\n"
           "  /project:NAME       analyse the project NAME (\"*\" for every project)\n"
           "  /profile:NAME       only the profile NAME of that project\n"
           "  /logfile:FILE       analyse FILE (wildcards allowed) in a temporary project\n"
           "  /output:FOLDER      folder of the reports of a /logfile: run\n"
           "  /template:NAME      report template of a /logfile: run\n"
           "                      (with /logfile:, /project:NAME takes that project's\n"
           "                      site addresses, so that its own pages are no referrers)\n"
           "  /scheduleid:ID      run the schedule item ID\n"
           "  /debug:1            write debug lines to the event log\n"
           "  --help, -h, /?      show this text\n"
           "\n"
           "Option names ignore case; a value with blanks is written in double quotes.\n"
           "Exit code: 0 success, 1 a failed run, 2 an unknown switch.\n";
}

bool CRVXCommandLineParameter::mfn_b_GetValue(const std::string& lowerLine, const std::string& line,
                                              const char* option, std::string& value) {
    value.clear();
    const size_t found = lowerLine.find(option);
    if (found == std::string::npos) return false;
    size_t start = found + std::char_traits<char>::length(option);
    if (start >= line.size()) return true;
    size_t end;
    if (line[start] == '"') {
        ++start;
        end = line.find('"', start);
    } else {
        end = line.find(' ', start);
    }
    if (end == std::string::npos) end = line.size();
    value = line.substr(start, end - start);
    return true;
}

bool CRVXCommandLineParameter::mfn_b_Parse(const std::string& line) {
    *this = CRVXCommandLineParameter();
    if (line.empty()) return false;
    fn_v_LogDebugMsg("parsing command line: %s", line.c_str());
    const std::string lower = fn_s_AsciiLower(line);
    mfn_b_GetValue(lower, line, "/project:", m_sProject);
    mfn_b_GetValue(lower, line, "/profile:", m_sProfile);
    mfn_b_GetValue(lower, line, "/output:", m_sOutput);
    mfn_b_GetValue(lower, line, "/logfile:", m_sLogFile);
    mfn_b_GetValue(lower, line, "/scheduleid:", m_sScheduleID);
    mfn_b_GetValue(lower, line, "/template:", m_sTemplate);
    std::string debug;
    mfn_b_GetValue(lower, line, "/debug:", debug);
    m_bDebug = debug == "1";
    return true;
}

bool CRVXCommandLineParameter::mfn_b_Parse(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return mfn_b_Parse(fn_s_JoinCommandLine(args));
}

std::string fn_s_JoinCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += ' ';
        if (arg.find(' ') == std::string::npos) {
            line += arg;
            continue;
        }
        // The quote must follow the option text for the parser to see it.
        const size_t colon = arg.find(':');
        if (!arg.empty() && arg[0] == '/' && colon != std::string::npos && arg.find(' ') > colon)
            line += arg.substr(0, colon + 1) + '"' + arg.substr(colon + 1) + '"';
        else
            line += '"' + arg + '"';
    }
    return line;
}

CRVXCommandLineParameter& fn_x_GetCommandLine() {
    static CRVXCommandLineParameter commandLine;
    return commandLine;
}

bool fn_b_IsBatchMode() { return fn_x_GetCommandLine().mfn_b_IsBatchMode(); }
