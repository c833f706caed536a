// Copyright (c) Kurmo Rivex developers.
//
// CCommandItem: one pre- or post-processing command of a schedule item (a
// program, its working folder and its parameters), its ".ml" form, and the
// run of the command as a child process. Also the splitting of a parameters
// text into an argument vector.
//
// A command never goes through a shell: the program is started directly
// with posix_spawn and an argument vector. Parameters may hold passwords,
// so they never reach the event log.
//
// Thread-safety: a plain value type; distinct items may be used and run on
// distinct threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CConfigNode;

class CCommandItem {
public:
    // Writes "app", "folder", "param" into node. True; a failed write throws
    // CKException (from the node's writers).
    bool mfn_b_Save(CConfigNode* node) const;
    // Requires "app", "folder" and "param". False after an error line naming
    // the missing key; the fields read before it are kept.
    bool mfn_b_Load(CConfigNode* node);

    // Runs the command and waits without time limit until it ends. Returns
    // the exit code of the program, 128 + the signal number when a signal
    // ended it, or -1 when it could not be started (or waited for).
    //
    // Event log: "Running command item = <app> ( parameters are hidden, for
    // security )" when param is not empty, else "Running command item =
    // <app> ". When the program cannot be started: "Failed in creating
    // command item process: <app> ( parameters are hidden, for security ),
    // <error text>" (without parameters: "... process: <command line> ,
    // <error text>", the command line being "\"<app>\" "), then the debug
    // line "GetLastError = <errno>".
    //
    // The child: argv[0] is app, the other arguments come from
    // fn_v_SplitCommandLine(param); standard input and output are /dev/null,
    // standard error is inherited, no other descriptor is inherited, signal
    // mask and dispositions are reset. It runs in folder, or, when folder is
    // empty, in the folder that holds app. A relative app is taken relative
    // to the caller's current folder. No PATH search.
    // Blocks the calling thread; never throws.
    int32_t mfn_i_Run() const;

    bool operator==(const CCommandItem& other) const = default;

    std::string m_sApp;     // program to start
    std::string m_sFolder;  // working folder; empty: the program's folder
    std::string m_sParam;   // command-line parameters
};

// Splits a command-line text into arguments the way Windows programs read
// their command line: blanks and tabs separate arguments; double quotes
// group text with blanks (a quote may start or end in the middle of an
// argument, "" inside a quoted part gives one quote); 2n backslashes before
// a quote give n backslashes and the quote acts, 2n + 1 give n backslashes
// and a literal quote; other backslashes are literal. A quoted empty text
// ("") is an empty argument. out is emptied first.
void fn_v_SplitCommandLine(const std::string& text, std::vector<std::string>& out);
