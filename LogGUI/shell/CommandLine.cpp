// Copyright (c) Kurmo Rivex developers.
#include "shell/CommandLine.h"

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

}  // namespace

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
