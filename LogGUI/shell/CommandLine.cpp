// Copyright (c) Kurmo Rivex developers.
#include "shell/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "foundation/EventLog.h"

namespace {

// Handles the command line in two independent passes. fn_e_CheckSwitches only judges the
// arguments: run, show the help, or stop at the first unknown one. mfn_b_Parse stores the option
// values and passes over whatever it does not know, so a mistyped switch is caught by the first
// pass alone. Both passes match names against kOptions through fn_s_AsciiLower. The parsed values
// sit in one process-wide object, and fn_b_IsBatchMode answers false until that object has been
// filled.
std::string fn_s_AsciiLower(const std::string& text) {
    std::string lower(text);
    // ASCII only, so that every byte keeps its offset and values can be
    // taken from the original line at the place found in the copy.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Lower case with the colon included, because arguments are lowered before the comparison. The
// order must match the fields array in mfn_b_Parse, which pairs the two by index.
const char* const kOptions[] = {"/project:",  "/profile:", "/output:", "/logfile:",   "/scheduleid:",
                                "/template:", "/debug:",   "/cleardamaged:"};

// The toolkit's own options; those of the first list take the next argument
// as their value.
const char* const kQtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                           "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                           "style", "stylesheet", "display", "geometry", "title", "name",
                                           "visual", "ncols", "cmap", "qmljsdebugger"};
const char* const kQtOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Only "/help" ignores case; "-H" is no help switch and ends up as unknown.
bool fn_b_IsHelpSwitch(const std::string& arg) {
    return arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?" || fn_s_AsciiLower(arg) == "/help";
}

// "/name:" with letters only before the colon: a Windows-style option.
bool fn_b_LooksLikeOption(const std::string& arg) {
    size_t i = 1;
    while (i < arg.size() && std::isalpha(static_cast<unsigned char>(arg[i]))) ++i;
    // The letters must run right up to a colon: "/project:x" stops at index 8 on ':' and passes,
    // while "/home/a:b" stops at the second slash and "/:" has no letter, so both fail.
    return arg.size() > 1 && arg[0] == '/' && i > 1 && i < arg.size() && arg[i] == ':';
}

}  // namespace

ESwitchCheck fn_e_CheckSwitches(int argc, char** argv, std::string& unknown) {
    unknown.clear();
    // The first help switch or unknown argument from the left decides, so "--help" after a bad
    // argument is not reached.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (fn_b_IsHelpSwitch(arg)) return ESwitchCheck::kHelp;
        if (fn_b_LooksLikeOption(arg)) {
            // Cut at the first colon, so a value may hold more of them: "/LogFile:C:/a.log" gives
            // "/logfile:".
            const std::string name = fn_s_AsciiLower(arg.substr(0, arg.find(':') + 1));
            if (std::find(std::begin(kOptions), std::end(kOptions), name) == std::end(kOptions)) {
                unknown = arg;
                return ESwitchCheck::kUnknown;
            }
            continue;
        }
        // An empty argument and a lone "-" land here too. For the empty one, unknown stays empty,
        // so callers must go by the return value.
        if (arg.size() < 2 || arg[0] != '-') {
            unknown = arg;  // a bare file name or a "/name" without a value
            return ESwitchCheck::kUnknown;
        }
        // One or two dashes are accepted; the rest must match a toolkit name exactly, case
        // included.
        const std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
        if (std::find(std::begin(kQtOptionsWithValue), std::end(kQtOptionsWithValue), name) !=
            std::end(kQtOptionsWithValue)) {
            // Steps over the value, or "offscreen" after "-platform" would be refused as a bare
            // file name. When the option comes last, the loop just ends.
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
           "  /cleardamaged:1     give up the days whose statistics file was damaged: they\n"
           "                      are no longer reported as missing, what they held is lost\n"
           "  --help, -h, /?      show this text\n"
           "\n"
           "Each argument is one option: its name ignores case, its value is the rest of\n"
           "the argument as given (quote a value with blanks for the shell).\n"
           "Exit code: 0 success, 1 a failed run, 2 an unknown switch.\n";
}

bool CRVXCommandLineParameter::mfn_b_GetValue(const std::string& arg, const char* option, std::string& value) {
    const size_t length = std::char_traits<char>::length(option);
    // Only arg is lowered, so option must already be lower case. The value is cut from the
    // original and keeps its case; it may be empty.
    if (arg.size() < length || fn_s_AsciiLower(arg.substr(0, length)) != option) return false;
    value = arg.substr(length);
    return true;
}

bool CRVXCommandLineParameter::mfn_b_Parse(const std::vector<std::string>& args) {
    *this = CRVXCommandLineParameter();
    // The fields are already reset at this point, so a false return leaves an empty command line,
    // not the previous one.
    if (args.empty()) return false;
    std::string shown;
    for (const std::string& arg : args) shown += (shown.empty() ? "[" : "] [") + arg;
    fn_v_LogDebugMsg("parsing command line: %s]", shown.c_str());
    std::string debug, clearDamaged;
    std::string* const fields[] = {&m_sProject,  &m_sProfile, &m_sOutput, &m_sLogFile, &m_sScheduleID,
                                   &m_sTemplate, &debug,      &clearDamaged};
    // Checks the count only; two swapped entries would compile and put values in the wrong fields.
    static_assert(std::size(fields) == std::size(kOptions));
    bool seen[std::size(kOptions)] = {};
    for (const std::string& arg : args) {
        for (size_t i = 0; i < std::size(kOptions); ++i) {
            std::string value;
            if (!mfn_b_GetValue(arg, kOptions[i], value)) continue;
            // The first occurrence of an option holds.
            if (!seen[i]) *fields[i] = value;
            // Tracked apart from the value, so an empty first occurrence holds as well:
            // "/project:" followed by "/project:A" leaves the project empty.
            seen[i] = true;
            break;
        }
    }
    // Only the exact value "1" switches the flag on; "/debug:true" leaves it off.
    m_bDebug = debug == "1";
    m_bClearDamaged = clearDamaged == "1";
    return true;
}

bool CRVXCommandLineParameter::mfn_b_Parse(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return mfn_b_Parse(args);
}

CRVXCommandLineParameter& fn_x_GetCommandLine() {
    // Built on the first call, so the object exists whichever code asks first, and the reference
    // stays valid while the program runs.
    static CRVXCommandLineParameter commandLine;
    return commandLine;
}

bool fn_b_IsBatchMode() { return fn_x_GetCommandLine().mfn_b_IsBatchMode(); }
