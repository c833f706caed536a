// Copyright (c) Kurmo Rivex developers.
//
// CBatchRunner: what a batch start does after the data initialisation. It
// turns the command line into a task list - a temporary project over a log
// file ("/logfile:"), one schedule item ("/scheduleid:"), a project by name
// or every project ("/project:") - runs it through the analysis driver and
// waits for the worker without a message loop. Nothing is saved and no
// window is made; message boxes become event-log lines.
//
// Thread-safety: runs on the main thread of a batch process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
    // schedule item was not found, the schedule file could not be read, an
    // analysis failed or an exception was counted. Never throws.
    int mfn_i_ProcessCommandLine();

    // Runs one schedule item with driver: the pre-processing commands, the
    // item's analyses (its delay between the profiles of a project) and
    // the post-processing commands. startAndWait runs the driver's task
    // list and returns once the worker has ended. True.
    static bool mfn_b_RunScheduleItem(CLogDataManager& root, const CScheduleItem& item, CAnalysisDriver& driver,
                                      const std::function<void()>& startAndWait);

    // The temporary project of a "/logfile:" run (exposed for tests). Null
    // after an error line when the data folder cannot be had.
    std::unique_ptr<CProjectData> mfn_p_MakeTemporaryProject();

private:
    int mfn_i_RunScheduleMode();
    // Runs the driver's task list and waits; true when every profile
    // succeeded.
    bool mfn_b_RunTasks(CAnalysisDriver& driver);

    CLogDataManager& m_rRoot;
    const CRVXCommandLineParameter& m_rCommandLine;
};
