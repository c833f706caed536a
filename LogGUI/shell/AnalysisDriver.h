// Copyright (c) Kurmo Rivex developers.
//
// CAnalysisDriver: runs a list of analysis tasks (whole projects or single
// profiles) on one worker thread. For each profile the worker builds the
// analyzer, the report generator with its grid and chart generators and
// the senders on its own stack, analyses the new log records, writes the
// report, mails and uploads it and logs the outcome. Batch runs wait for
// the worker with a join; the main window starts it and is told of its end
// through the end callback. What needs a user on the way (the report
// confirmation, message boxes, the log viewer) goes through CAnalysisUI,
// which batch runs do not have: their message boxes become event-log lines.
//
// Thread-safety: the task list, delay and UI are set on the GUI thread
// while no run is going; the worker reads them during the run. The end of
// the run is published through an atomic flag and the join. The
// configuration must not change while a run is going (the main window is
// disabled for that time).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "foundation/KContainers.h"

class CChartGenerator;
class CLogDataManager;
class CProfileData;
class CProgressCallbackData;
class CProjectData;
class CReportGenerator;
class CReportSendMessageSink;

// One entry of a task list. The pointers belong to the data root (or to a
// batch run's temporary project) and must outlive the run.
struct CAnalyzeTaskItem {
    enum EKind : int32_t { eProject = 0, eProfile = 1 };
    int32_t m_iKind = eProject;
    CProjectData* m_pProject = nullptr;
    CProfileData* m_pProfile = nullptr;  // kind 1 only
};

// What a run asks of the desktop. Every call comes from the worker thread
// and returns once the GUI thread has answered.
class CAnalysisUI {
public:
    virtual ~CAnalysisUI() = default;
    // The report confirmation: true to view the report; alwaysRemind is the
    // state of the check box afterwards.
    virtual bool mfn_b_ConfirmViewReport(const std::string& project, const std::string& profile,
                                         bool& alwaysRemind) = 0;
    virtual void mfn_v_OpenReport(const std::string& indexPath) = 0;
    virtual void mfn_v_ShowMessage(const std::string& text) = 0;
    virtual void mfn_v_ViewLogs() = 0;
    // Where the senders' failure texts go; null logs them.
    virtual CReportSendMessageSink* mfn_p_GetSendSink() = 0;
};

// The progress callback of the running analysis; null when none runs. Set
// on the GUI thread before the worker starts, cleared after it ended.
extern std::atomic<CProgressCallbackData*> g_pProgressCallbackData;

// The chart generator of one profile run (the caller owns it): Flash chart
// data for chart type 1, else the PNG charts. May be null (no charts).
CChartGenerator* fn_p_CreateChartGenerator(const CProfileData& profile);

// The project of root with that id, or whose name equals name without ASCII
// case (the first); null when there is none.
CProjectData* fn_p_FindProjectByID(const CLogDataManager& root, int32_t id);
CProjectData* fn_p_FindProjectByName(const CLogDataManager& root, const std::string& name);
// A tree selection: (project id, profile id or 0 for a project row).
using CTreeSelection = kvector<std::pair<int32_t, int32_t>>;
// True when selection holds the project row of projectId.
bool fn_b_IsProjectRowSelected(const CTreeSelection& selection, int32_t projectId);

// Text of an exception's dynamic type ("CKException", "std::bad_alloc").
std::string fn_s_GetExceptionTypeName(const std::exception& e);

class CAnalysisDriver {
public:
    // root must outlive the driver; ui may be null (batch: messages logged,
    // no confirmation, no log viewer).
    CAnalysisDriver(CLogDataManager& root, bool batch, CAnalysisUI* ui);
    // Joins a worker that is still running.
    ~CAnalysisDriver();
    CAnalysisDriver(const CAnalysisDriver&) = delete;
    CAnalysisDriver& operator=(const CAnalysisDriver&) = delete;

    // Starts the worker over m_vTasks with progress (which must live until
    // the worker ended). onEnd runs on the worker as its last step (may be
    // empty). False after an error line when the list is empty or a run is
    // going.
    bool mfn_b_StartThread(CProgressCallbackData& progress, std::function<void()> onEnd);
    // Blocks until the worker has ended; returns at once when none runs.
    void mfn_v_Join();
    bool mfn_b_IsRunning() const { return m_bRunning.load(); }

    // The task list of the selection: a profile whose project is selected
    // too is passed over; ids not found are logged and passed over.
    // selection: (project id, profile id or 0 for a project row) in tree
    // order.
    void mfn_v_BuildTaskList(const CTreeSelection& selection);

    // Appends a whole-project task for every project of the data root, in
    // order (a missing project is logged and passed over).
    void mfn_v_AddEveryProject();

    // ---- Worker side (public for tests) ----
    // The task loop; progress is the run's callback.
    void mfn_v_Analyze(CProgressCallbackData& progress);
    // One profile: analyse, generate the report, confirm, send. True when
    // the report was generated and every destination took it; a failed
    // delivery is logged as a failure line naming the destination and why,
    // and the report is kept.
    bool mfn_b_Analyze(CProjectData& project, CProfileData& profile, CProgressCallbackData& progress);
    // The delay between the profiles of one project, at most 3600 seconds,
    // slept in steps of one second; a cancel (a stop signal in batch runs)
    // ends it.
    void mfn_v_WaitBetweenProfiles(CProgressCallbackData& progress);
    // Waits while page titles are being fetched (see the .cpp).
    void mfn_v_WaitPageTitleThreads(CProgressCallbackData& progress);

    // Logs "Skipped <project> - <profile>: the run was cancelled" for every
    // profile of the tasks from firstTask on.
    void mfn_v_LogCancelledRun(size_t firstTask);

    // Exceptions counted in the current run.
    int32_t mfn_i_GetErrorCount() const { return m_iErrorCount.load(); }
    // Failures of the current run: profiles that failed (not counting
    // cancelled ones) and an exception that ended the task loop.
    int32_t mfn_i_GetFailedCount() const { return m_iFailedCount.load(); }

    // Set on the GUI thread while idle.
    kvector<CAnalyzeTaskItem> m_vTasks;
    int32_t m_iDelayBetweenProfiles = 0;  // seconds; 0 but for schedule items

    // Test seams: the per-profile run (default mfn_b_Analyze) and the sleep
    // of the waits (default: the thread sleeps).
    std::function<bool(CProjectData&, CProfileData&, CProgressCallbackData&)> m_fnAnalyzeProfile;
    std::function<void(int32_t milliseconds)> m_fnSleep;

private:
    uint32_t mfn_dw_AnalyzeThread(CProgressCallbackData* progress, const std::function<void()>& onEnd);
    // Runs one profile through m_fnAnalyzeProfile and logs a failure that
    // was not a cancel as a failure line naming the project, the profile
    // and the first reason written meanwhile. True when it succeeded; halt
    // is set when the task loop must end ("haltonerror" in an interactive
    // run).
    bool mfn_b_RunProfile(CProjectData& project, CProfileData& profile, CProgressCallbackData& progress, bool& halt);
    // Counts and logs the end of the task loop by an exception.
    void mfn_v_AbortRun(const char* reason);
    void mfn_v_LogSkipped(const CProjectData& project, const CProfileData& profile);
    // Moves the report of a profile without a local folder whose delivery
    // failed out of the run's temporary folder into "Undelivered Reports/
    // <project>/<profile>/<yyyymmdd-hhmmss>/" of the data folder, and logs
    // where it is (or a failure line when it cannot be kept).
    void mfn_v_KeepUndeliveredReport(CReportGenerator& generator, const CProjectData& project,
                                     const CProfileData& profile);
    void mfn_v_ShowMessage(const std::string& text);
    void mfn_v_ReleaseSharedTables();
    bool mfn_b_HaltOnError() const;

    // Constant after construction.
    CLogDataManager& m_rRoot;
    const bool m_bBatch;
    CAnalysisUI* m_pUI;

    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<int32_t> m_iErrorCount{0};
    std::atomic<int32_t> m_iFailedCount{0};
    // Worker thread: set by mfn_b_Analyze when the profile failed only in
    // delivering its report.
    bool m_bOnlyDeliveryFailed = false;
    // Worker thread: the step a failure of the profile names ("analyzing",
    // "generating the report of", "sending the report of"), set by
    // mfn_b_Analyze as it goes.
    const char* m_pFailedStep = "analyzing";
};
