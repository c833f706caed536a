// Copyright (c) Kurmo Rivex developers.
//
// Helpers shared by the engine tests: a private temporary folder removed at
// the end of the test, and whole-file read and write.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ConfigFileManager.h"
#include "foundation/ConfigNode.h"

class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    // The folder, ending with "/".
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

std::string fn_s_ReadWholeFile(const std::string& path);

// Combined log lines from..to (1-based) on 2026-10-10: line n at 10:00 plus
// n seconds, from client 192.0.2.(n % 250 + 1), "GET /p<n>", n bytes.
std::string fn_s_CombinedLines(int from, int to);

// Seconds since 1970 of a local wall-clock time (mktime, daylight saving
// time as the zone has it).
time_t fn_t_LocalTime(int year, int month, int day, int hour, int minute, int second);
void fn_v_WriteWholeFile(const std::string& path, const std::string& bytes);

// Saves a ".ml" file through write (called with the root node between the
// manager's BeginSave and EndSave) and returns the bytes written.
std::string fn_s_SaveConfigText(const std::function<void(CConfigNode& root)>& write);

// Reads ".ml" text into manager (its m_root holds the tree); false when the
// text does not parse. A serious syntax error throws CKException.
bool fn_b_ReadConfigText(const std::string& text, CConfigFileManager& manager);

// Starts the event log in a private folder at debug level 1, so that tests
// can read what was logged; stops it and restores level 0 at the end.
class CEventLogCapture {
public:
    CEventLogCapture();
    ~CEventLogCapture();
    CEventLogCapture(const CEventLogCapture&) = delete;
    CEventLogCapture& operator=(const CEventLogCapture&) = delete;

    std::string mfn_s_Text() const;
    // Occurrences of what in the log so far.
    size_t mfn_i_Count(const std::string& what) const;
    // True when one line of the log holds both texts (a "SERIOUS ERROR!"
    // line has its message at the end at either level).
    bool mfn_b_HasLine(const std::string& first, const std::string& second) const;

private:
    CTempDir m_dir;
};

// Points HOME and the XDG data, config and runtime folders at a private
// folder for the life of the object (children started meanwhile inherit
// them) and restores them at the end.
class CTestHome {
public:
    CTestHome();
    ~CTestHome();
    CTestHome(const CTestHome&) = delete;
    CTestHome& operator=(const CTestHome&) = delete;

    // "<XDG_DATA_HOME>/", "<XDG_DATA_HOME>/Kurmo Rivex 4/" and a scratch folder.
    std::string mfn_s_XdgDataHome() const { return m_dir.path() + "share/"; }
    std::string mfn_s_DataDir() const { return mfn_s_XdgDataHome() + "Kurmo Rivex 4/"; }
    std::string mfn_s_Scratch() const { return m_dir.path() + "scratch/"; }
    std::string mfn_s_RuntimeDir() const { return m_dir.path() + "run"; }

private:
    CTempDir m_dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_vSaved;
};

// A program started in the background with args (args[0] its path):
// standard input from /dev/null, standard output and error into the files
// outPath and errPath (replaced; an empty path discards), default signal
// handling, in a process group of its own. The destructor kills the group
// of a run still going and reaps it.
class CBackgroundRun {
public:
    CBackgroundRun(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath);
    ~CBackgroundRun();
    CBackgroundRun(const CBackgroundRun&) = delete;
    CBackgroundRun& operator=(const CBackgroundRun&) = delete;

    // -1 when the program could not be started.
    pid_t mfn_i_GetPid() const { return m_iPid; }
    // True once the process has ended.
    bool mfn_b_HasEnded();
    // Waits for the end: the exit code, 128 + the signal number when a
    // signal ended it, -1 when nothing was started.
    int mfn_i_Wait();

private:
    pid_t m_iPid = -1;
    bool m_bEnded = false;
    int m_iStatus = 0;
};

// Runs program with args to its end (CBackgroundRun), its output and error
// in dir's "run.out" and "run.err": the exit code as mfn_i_Wait gives it,
// the two texts in out and err when given.
int fn_i_RunToEnd(const std::string& program, const std::vector<std::string>& args, const CTempDir& dir,
                  std::string* out = nullptr, std::string* err = nullptr);
