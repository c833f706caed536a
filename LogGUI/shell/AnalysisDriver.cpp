// Copyright (c) Kurmo Rivex developers.
#include "shell/AnalysisDriver.h"

#include <cxxabi.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/KTime.h"
#include "foundation/Progress.h"
#include "shell/GuiStrings.h"
#include "statdb/PageTitlePicker.h"

// Runs the analyses of a list of tasks, each a whole project or one profile, and keeps count of
// the failures. The task list is filled first, then mfn_b_StartThread runs mfn_v_Analyze on a
// worker thread, which hands the profiles one by one to mfn_b_RunProfile. The progress object is
// shared with the worker, which asks it for a stop between the steps. Tasks hold plain pointers
// into the root's projects, so these must stay in place until the run has ended.
std::atomic<CProgressCallbackData*> g_pProgressCallbackData{nullptr};

namespace {

constexpr int32_t kMaxDelayBetweenProfiles = 3600;  // seconds
constexpr int32_t kTitleStopTimeout = 20;           // seconds

// The worker keeps the desktop responsive: nice 19 for this thread only.
void fn_v_SetThreadLowestPriority() {
    // On Linux the nice value belongs to each thread, so the thread's own id is passed; the
    // process id would name the main thread. A failure is only logged and the run goes on.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19) != 0)
        KLOG_WARNING("cannot lower the priority of the analysis thread");
}

}  // namespace

CProjectData* fn_p_FindProjectByID(const CLogDataManager& root, int32_t id) {
    for (const auto& project : root.m_vpProject)
        if (project->m_iID == id) return project.get();
    return nullptr;
}

CProjectData* fn_p_FindProjectByName(const CLogDataManager& root, const std::string& name) {
    // Upper and lower case count as equal, and the first match wins when two names differ only in
    // case.
    for (const auto& project : root.m_vpProject)
        if (strcasecmp(project->m_xSiteInfo.m_sName.c_str(), name.c_str()) == 0) return project.get();
    return nullptr;
}

bool fn_b_IsProjectRowSelected(const CTreeSelection& selection, int32_t projectId) {
    // A row is a pair of project and profile id; profile id 0 stands for the project's own row.
    return std::any_of(selection.begin(), selection.end(),
                       [projectId](const auto& row) { return row.first == projectId && row.second == 0; });
}

std::string fn_s_GetExceptionTypeName(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    // The demangled name is allocated with malloc, so it is released with free and not delete.
    // When demangling fails the raw name is returned.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

CAnalysisDriver::CAnalysisDriver(CLogDataManager& root, bool batch, CAnalysisUI* ui)
    : m_rRoot(root), m_bBatch(batch), m_pUI(ui) {
    // The lambda holds this, so the driver has to stay at the same address while the function is
    // in use.
    m_fnAnalyzeProfile = [this](CProjectData& project, CProfileData& profile, CProgressCallbackData& progress) {
        return mfn_b_Analyze(project, profile, progress);
    };
    m_fnSleep = [](int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

// Destroying a std::thread that is still joinable ends the process. The join waits for the run but
// does not ask it to stop.
CAnalysisDriver::~CAnalysisDriver() { mfn_v_Join(); }

bool CAnalysisDriver::mfn_b_StartThread(CProgressCallbackData& progress, std::function<void()> onEnd) {
    // A finished run leaves its thread joinable until mfn_v_Join is called, and assigning a new
    // thread over it would end the process. So a join is needed between two runs.
    if (m_vTasks.empty() || m_bRunning.load() || m_thread.joinable()) {
        KLOG_ERROR(m_vTasks.empty() ? "the task list is empty" : "an analysis is running already");
        return false;
    }
    // Set before the thread exists: set afterwards, it could overwrite the false of a worker that
    // had already finished.
    m_bRunning = true;
    // The progress object is passed by address and must outlive the worker.
    m_thread = std::thread([this, p = &progress, end = std::move(onEnd)] { mfn_dw_AnalyzeThread(p, end); });
    return true;
}

void CAnalysisDriver::mfn_v_Join() {
    if (m_thread.joinable()) m_thread.join();
}

uint32_t CAnalysisDriver::mfn_dw_AnalyzeThread(CProgressCallbackData* progress, const std::function<void()>& onEnd) {
    try {
        mfn_v_Analyze(*progress);
    } catch (...) {
        KLOG_CAUGHT("");
        mfn_v_AbortRun("an unknown exception");
    }
    // Cleared before the callback, so that onEnd already sees the run as over. onEnd runs on the
    // worker thread and must not call mfn_v_Join, as a thread cannot join itself.
    m_bRunning = false;
    if (onEnd) onEnd();
    return 0;
}

// Rows (3,0), (3,7) and (4,2) give two tasks: all of project 3, and profile 2 of project 4. An id
// that is not found is logged and left out, and the other rows still count.
void CAnalysisDriver::mfn_v_BuildTaskList(const CTreeSelection& selection) {
    m_vTasks.clear();
    for (const auto& [projectId, profileId] : selection) {
        CProjectData* project = fn_p_FindProjectByID(m_rRoot, projectId);
        if (!project) {
            KLOG_ERROR(fn_s_Format("project %d is not found", projectId));
            continue;
        }
        if (profileId == 0) {
            m_vTasks.push_back({CAnalyzeTaskItem::eProject, project, nullptr});
            continue;
        }
        if (fn_b_IsProjectRowSelected(selection, projectId)) continue;  // the project's task covers it
        CProfileData* profile = project->mfn_p_GetProfileByID(profileId);
        if (!profile) {
            KLOG_ERROR(fn_s_Format("profile %d is not found", profileId));
            continue;
        }
        m_vTasks.push_back({CAnalyzeTaskItem::eProfile, project, profile});
    }
}

// Appends to the list without clearing it, unlike mfn_v_BuildTaskList.
void CAnalysisDriver::mfn_v_AddEveryProject() {
    for (size_t i = 0; i < m_rRoot.m_vpProject.size(); ++i) {
        if (CProjectData* project = m_rRoot.m_vpProject[i].get())
            m_vTasks.push_back({CAnalyzeTaskItem::eProject, project, nullptr});
        else
            KLOG_ERROR(fn_s_Format("project %d is missing", static_cast<int>(i)));
    }
}

bool CAnalysisDriver::mfn_b_HaltOnError() const { return !m_bBatch && m_rRoot.m_xOption.m_bHaltOnError; }

// Without a window, or in a batch run, the text goes to the log, so nothing waits for a user.
void CAnalysisDriver::mfn_v_ShowMessage(const std::string& text) {
    if (m_pUI && !m_bBatch)
        m_pUI->mfn_v_ShowMessage(text);
    else
        fn_v_LogEventMsg(">>>>message box: %s", text.c_str());
}

void CAnalysisDriver::mfn_v_ReleaseSharedTables() {
    m_rRoot.mfn_v_ClearIPInfoData();
    if (g_pPageTitlePicker) g_pPageTitlePicker->mfn_v_Release();
}

void CAnalysisDriver::mfn_v_AbortRun(const char* reason) {
    // An aborted run counts as one failure even if no profile had failed, so the count cannot stay
    // at zero.
    ++m_iFailedCount;
    fn_v_LogFailureMsg("The analysis run ended early: %s", reason);
}

bool CAnalysisDriver::mfn_b_RunProfile(CProjectData& project, CProfileData& profile, CProgressCallbackData& progress,
                                       bool& halt) {
    // Must exist before the analysis starts, as the reason of a failure is read from it
    // afterwards.
    CFailureReasonScope reason;
    // Both members are set again for each profile, so that nothing of the previous profile's
    // failure gets into this one's message.
    m_bOnlyDeliveryFailed = false;
    m_pFailedStep = "analyzing";
    if (m_fnAnalyzeProfile(project, profile, progress)) return true;
    // A stop is no failure: it returns false with the count and halt left as they were.
    if (progress.mfn_b_IsStopped()) return false;
    ++m_iFailedCount;
    KLOG_ERROR("failed in analyzing");
    const std::string& why = reason.mfn_s_GetReason();
    // A delivery failure's reasons are on each destination's line.
    const bool sayWhy = !why.empty() && !m_bOnlyDeliveryFailed;
    const std::string failure = fn_s_Format("Failed in %s %s - %s%s%s", m_pFailedStep, project.m_xSiteInfo.m_sName.c_str(),
                                            profile.m_sName.c_str(), sayWhy ? ": " : "", sayWhy ? why.c_str() : "");
    fn_v_LogFailureMsg("%s", failure.c_str());
    // A report that was written but not delivered stops no other profile.
    halt = mfn_b_HaltOnError() && !m_bOnlyDeliveryFailed;
    if (halt) mfn_v_ShowMessage(failure);
    return false;
}

void CAnalysisDriver::mfn_v_Analyze(CProgressCallbackData& progress) {
    m_iErrorCount = 0;
    m_iFailedCount = 0;
    fn_v_LogEventMsg("begin analyzing");
    if (m_vTasks.empty()) {
        KLOG_ERROR("There is noting in analyse items list");
        return;
    }
    // A stop asked for before the start skips the set-up below and logs each profile as skipped.
    if (progress.mfn_b_IsStopped()) {
        mfn_v_LogCancelledRun(0);
        return;
    }
    progress.mfn_v_SetMessage(fn_s_LoadGuiString(IDS_INIT_ENGINE));
    try {
        m_rRoot.m_xOption.m_xIntranetOption.mfn_v_BuildSearchArray();
        // Loaded by the first profile that counts a record or writes a page.
        m_rRoot.mfn_v_DeferIPInfoData();
        if (g_pPageTitlePicker) g_pPageTitlePicker->mfn_b_Init();
        fn_v_SetThreadLowestPriority();

        bool halt = false;
        for (size_t t = 0; t < m_vTasks.size() && !halt; ++t) {
            const CAnalyzeTaskItem& task = m_vTasks[t];
            if (progress.mfn_b_IsStopped()) {
                // Names the profiles from task t on; the earlier tasks are done or have logged
                // their own rest.
                mfn_v_LogCancelledRun(t);
                break;
            }
            if (task.m_iKind == CAnalyzeTaskItem::eProfile) {
                // The result is not needed here, since halt alone decides whether the loop goes
                // on.
                mfn_b_RunProfile(*task.m_pProject, *task.m_pProfile, progress, halt);
                continue;
            }
            // No delay between tasks: only between the profiles of a project.
            auto& profiles = task.m_pProject->m_vpProfile;
            for (size_t i = 0; i < profiles.size() && !halt; ++i) {
                if (progress.mfn_b_IsStopped()) {
                    // Logs only the rest of this project. The outer loop then finds the stop at
                    // the next task and logs from there, so no profile is named twice.
                    for (size_t j = i; j < profiles.size(); ++j) mfn_v_LogSkipped(*task.m_pProject, *profiles[j]);
                    break;
                }
                // The wait follows only a successful profile that has another one after it in the
                // project: three profiles give two waits at most, and after a failure the next one
                // starts at once.
                if (mfn_b_RunProfile(*task.m_pProject, *profiles[i], progress, halt) &&
                    !progress.mfn_b_IsStopped() && i + 1 < profiles.size())
                    mfn_v_WaitBetweenProfiles(progress);
            }
        }
        if (progress.mfn_b_IsStopped()) fn_v_LogEventMsg("The analysis run was cancelled");
        mfn_v_ReleaseSharedTables();
        // A run that halted has shown its failure in a message box.
        if ((m_iErrorCount > 0 || m_iFailedCount > 0) && !halt && !m_bBatch && m_pUI) m_pUI->mfn_v_ViewLogs();
    } catch (const std::exception& e) {
        // "haltonerror" in an interactive run ends the run here.
        KLOG_ERROR(e.what());
        fn_v_LogDebugMsg("error type: %s", fn_s_GetExceptionTypeName(e).c_str());
        mfn_v_AbortRun(e.what());
        mfn_v_ShowMessage(e.what());
        // The exception jumped over the release at the end of the try block, so each handler does
        // it itself.
        mfn_v_ReleaseSharedTables();
    } catch (...) {
        KLOG_ERROR("Exception is catched in genrating report function");
        mfn_v_AbortRun("an unknown exception");
        mfn_v_ReleaseSharedTables();
    }
}

void CAnalysisDriver::mfn_v_LogSkipped(const CProjectData& project, const CProfileData& profile) {
    fn_v_LogEventMsg("Skipped %s - %s: the run was cancelled", project.m_xSiteInfo.m_sName.c_str(),
                     profile.m_sName.c_str());
}

void CAnalysisDriver::mfn_v_LogCancelledRun(size_t firstTask) {
    for (size_t t = firstTask; t < m_vTasks.size(); ++t) {
        const CAnalyzeTaskItem& task = m_vTasks[t];
        if (task.m_iKind == CAnalyzeTaskItem::eProfile) {
            mfn_v_LogSkipped(*task.m_pProject, *task.m_pProfile);
            continue;
        }
        for (const auto& profile : task.m_pProject->m_vpProfile) mfn_v_LogSkipped(*task.m_pProject, *profile);
    }
}

void CAnalysisDriver::mfn_v_WaitBetweenProfiles(CProgressCallbackData& progress) {
    if (m_iDelayBetweenProfiles <= 0) return;
    // The limit is written back to the member: 5000 becomes 3600 and stays so for the later waits.
    if (m_iDelayBetweenProfiles > kMaxDelayBetweenProfiles) m_iDelayBetweenProfiles = kMaxDelayBetweenProfiles;
    // A second at a time, batch runs too: a stop signal ends the wait.
    for (int32_t i = 0; i < m_iDelayBetweenProfiles && !progress.mfn_b_IsStopped(); ++i) m_fnSleep(1000);
}

// Works in two stages: it lets the queued titles finish unless a stop is asked for, then stops the
// threads and waits a limited time for them to end.
void CAnalysisDriver::mfn_v_WaitPageTitleThreads(CProgressCallbackData& progress) {
    CPageTitlePicker* picker = g_pPageTitlePicker;
    if (!picker) return;
    fn_v_LogDebugMsg("Waiting for PT lookup thread stopped");
    progress.mfn_v_SetMessage(fn_s_LoadGuiString(IDS_RETRIEVING_TITLES));
    if (!progress.mfn_b_IsStopped()) {
        // Counts all threads as busy at first. With 10 queued and 4 threads the range is 14; later
        // 5 queued and 3 running show position 6.
        const int32_t total = picker->mfn_i_GetPickedCount() + picker->mfn_i_GetThreadCount();
        progress.mfn_v_SetRange(0, total);
        progress.mfn_v_SetPos(0);
        // Wait while anything is fetched or queued: stopping as soon as one
        // of the two is empty would cut the titles of the last requests.
        while (total > 0 && !progress.mfn_b_IsStopped()) {
            m_fnSleep(1000);
            const int32_t busy = picker->mfn_i_GetRunningThreadCount();
            const int32_t queued = picker->mfn_i_GetPickedCount();
            progress.mfn_v_SetPos(total - busy - queued);
            // With no threads left nothing would empty the queue, so the wait has to end there as
            // well.
            if (picker->mfn_i_GetThreadCount() == 0 || busy + queued <= 0) break;
        }
    }
    // Reached after a cancel too, so the threads are told to stop in either case.
    picker->mfn_v_StopThreads();
    progress.mfn_v_SetMessage(fn_s_LoadGuiString(IDS_STOPPING_TITLES));
    const int32_t slots = picker->mfn_i_GetThreadCount();
    progress.mfn_v_SetRange(0, slots);
    progress.mfn_v_SetPos(0);
    const int64_t start = CKTime::GetCurrentTime().GetTime();
    while (picker->mfn_i_GetRunningThreadCount() > 0) {
        m_fnSleep(1000);
        progress.mfn_v_SetPos(slots - picker->mfn_i_GetRunningThreadCount());
        // A thread that hangs must not hold up the run: once more than 20 seconds have passed, the
        // stop is repeated and the method returns without waiting further.
        if (CKTime::GetCurrentTime().GetTime() - start > kTitleStopTimeout) {
            fn_v_LogDebugMsg("Stopping page title picker threads");
            picker->mfn_v_StopThreads();
            break;
        }
    }
}
