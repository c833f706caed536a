// Copyright (c) Kurmo Rivex developers.
//
// CBatchRunner: what a batch start does after the data initialisation. It
// turns the command line into a task list - a temporary project over a log
// file ("/logfile:"), one schedule item ("/scheduleid:"), a project by name
// or every project ("/project:") - runs it through the analysis driver and
// waits for the worker without a message loop. Nothing is saved and no
// window is made; message boxes become event-log lines.
//
// Also the stop signals of a batch process and the folder that holds a
// "/logfile:" run's statistics for the length of the run.
//
// Thread-safety: runs on the main thread of a batch process; the signal
// handler touches only atomics.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/CheckedFile.h"

class CAnalysisDriver;
class CLogDataManager;
class CProjectData;
class CRVXCommandLineParameter;
class CScheduleItem;

class CBatchRunner {
public:
    // root and commandLine must outlive the runner.
    CBatchRunner(CLogDataManager& root, const CRVXCommandLineParameter& commandLine);
    ~CBatchRunner();
    CBatchRunner(const CBatchRunner&) = delete;
    CBatchRunner& operator=(const CBatchRunner&) = delete;

    // Runs the command line's job. The exit code of the process: 0 when it
    // ran and every analysis succeeded; 1 when a project, profile or
    // schedule item was not found, a "/template:" was refused, the schedule
    // file could not be read, an analysis failed, an exception was counted
    // or a stop signal came. Each failure writes a failure line (see
    // fn_v_LogFailureMsg), a stop signal excepted. Never throws.
    int mfn_i_ProcessCommandLine();

    // Runs one schedule item with driver: the pre-processing commands, the
    // item's analyses (its delay between the profiles of a project) and
    // the post-processing commands. startAndWait runs the driver's task
    // list and returns once the worker has ended. True; false when a stop
    // signal ended the item before its last step (no command starts after
    // it).
    static bool mfn_b_RunScheduleItem(CLogDataManager& root, const CScheduleItem& item, CAnalysisDriver& driver,
                                      const std::function<void()>& startAndWait);

    // The temporary project of a "/logfile:" run, its database in a new
    // folder under databaseFolder (exposed for tests). Null when the data
    // folder cannot be had, or after a failure line when the "/template:"
    // value is refused (not a plain folder name).
    std::unique_ptr<CProjectData> mfn_p_MakeTemporaryProject(const std::string& databaseFolder);

    // SIGINT and SIGTERM: the first asks the running analysis to stop, as
    // the progress dialog's Cancel does, or keeps the run from starting
    // when none runs yet; a second ends the process at once by the
    // signal's default action. Call once, on the main thread.
    static void mfn_v_InstallStopSignals();
    // True once a stop signal came.
    static bool mfn_b_IsCancelled();

private:
    int mfn_i_RunLogFile();
    int mfn_i_RunScheduleMode();
    // Runs the driver's task list and waits; true when every profile
    // succeeded. Starts nothing (false) after a stop signal.
    bool mfn_b_RunTasks(CAnalysisDriver& driver);

    CLogDataManager& m_rRoot;
    const CRVXCommandLineParameter& m_rCommandLine;
};

// The folder of one "/logfile:" run's statistics,
// "<data folder>logfile-runs/<unique name>/", locked for the life of the
// object through its lock file and removed with all it holds by the
// destructor (also when the run failed or threw). Making one first
// removes the folders that runs killed before their end left behind: every
// folder under the parent whose lock file nobody holds. The parent's own
// lock file covers that sweep and the making of the new folder until it is
// locked, so a sweep never sees a live run's folder unlocked. While the
// object holds the folder, its files are not synced (fn_v_AddScratchFolder).
class CLogFileRunFolder {
public:
    static constexpr const char* kParentName = "logfile-runs";
    static constexpr const char* kLockFileName = "run.lock";
    static constexpr const char* kParentLockFileName = "sweep.lock";

    CLogFileRunFolder() = default;
    ~CLogFileRunFolder();
    CLogFileRunFolder(const CLogFileRunFolder&) = delete;
    CLogFileRunFolder& operator=(const CLogFileRunFolder&) = delete;

    // Sweeps and makes the folder under dataDir (which ends with "/").
    // False after an error line when the folder cannot be made or locked.
    // REQUIRES: not created yet.
    bool mfn_b_Create(const std::string& dataDir);
    // The folder, ending with "/"; empty until created.
    const std::string& mfn_s_Path() const { return m_sPath; }

private:
    std::string m_sPath;
    CFileLock m_xLock;
};
