// Copyright (c) Kurmo Rivex developers.
//
// Helpers of the desktop-program tests: a private home (data, settings and
// runtime folders) for the test process and the krvx64 it starts, running
// the built program, and projects over the built sample log.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

class CLogDataManager;
class CProjectData;

// Points HOME and the XDG folders at a private folder for the life of the
// object, and the program folder at the built krvx64's (templates and
// "sample.log"). Children started afterwards inherit it.
class CGuiTestHome {
public:
    CGuiTestHome();
    ~CGuiTestHome();
    CGuiTestHome(const CGuiTestHome&) = delete;
    CGuiTestHome& operator=(const CGuiTestHome&) = delete;

    // "<XDG_DATA_HOME>/", "<XDG_DATA_HOME>/Kurmo Rivex 4/" and a scratch folder.
    std::string mfn_s_XdgDataHome() const { return m_dir.path() + "share/"; }
    std::string mfn_s_DataDir() const { return mfn_s_XdgDataHome() + "Kurmo Rivex 4/"; }
    std::string mfn_s_Scratch() const { return m_dir.path() + "scratch/"; }
    std::string mfn_s_RuntimeDir() const { return m_dir.path() + "run"; }

private:
    CTempDir m_dir;
};

// The built program and its sample log.
std::string fn_s_Krvx64Path();
std::string fn_s_SampleLogPath();

// Runs krvx64 with args and waits; its exit code (-1 when it could not be
// started).
int fn_i_RunKrvx64(const std::vector<std::string>& args);

// krvx64 started in the background, in a process group of its own, its
// standard output discarded and its standard error written to a file. The
// destructor kills the group of a run still going and reaps it.
class CKrvx64Run {
public:
    // Starts krvx64 with args; its standard error goes to errorsPath
    // (replaced). mfn_i_GetPid() is -1 when it could not be started.
    CKrvx64Run(const std::vector<std::string>& args, const std::string& errorsPath);
    ~CKrvx64Run();
    CKrvx64Run(const CKrvx64Run&) = delete;
    CKrvx64Run& operator=(const CKrvx64Run&) = delete;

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

// Appends to root a project named name over logPath with its database under
// dataDir and its report written to outDir; returns it.
CProjectData* fn_p_AddTestProject(CLogDataManager& root, const std::string& name, const std::string& logPath,
                                  const std::string& dataDir, const std::string& outDir);
