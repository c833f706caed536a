// Copyright (c) Kurmo Rivex developers.
#include "shell/BatchRunner.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "config/CommandItem.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ScheduleData.h"
#include "config/ScheduleItem.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/NoFollow.h"
#include "shell/AnalysisDriver.h"
#include "shell/CommandLine.h"
#include "shell/GuiStrings.h"
#include "win32/BatchProgressCallbackData.h"

namespace {

// Each failing path below ends in this one exit code: a refused folder, an unknown id or name, a
// stop signal, a failed profile or an exception. A caller of the program can tell failure from 0,
// while the reason stands only in the log.
constexpr int kExitFailure = 1;
constexpr int32_t kSweepWaitSeconds = 60;
constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// The stop signals that came, and the handlers between their read of
// g_pProgressCallbackData and the stop request.
std::atomic<int32_t> g_iStopSignals{0};
// Lets ~CStopSignalTarget wait for a handler that has read the progress pointer but not finished
// using it. The handler raises it before the read and lowers it after the last use; another order
// would let the object go while it is still in use.
std::atomic<int32_t> g_iStopHandlersRunning{0};
// A signal handler may use atomics only when they are lock-free: one built on a lock could block
// forever if the signal interrupted the thread that holds it.
static_assert(std::atomic<int32_t>::is_always_lock_free);
static_assert(std::atomic<CProgressCallbackData*>::is_always_lock_free);

// The first stop signal asks the current run to stop; the second, of either kind, puts back the
// default action for its own number and raises it again, which ends the process. So SIGINT
// followed by SIGTERM stops first and then terminates, even when the run does not react to the
// request.
void fn_v_OnStopSignal(int signalNumber) {
    // The interrupted code may be between a failed call and its look at errno, so the handler must
    // leave the value as it found it.
    const int savedErrno = errno;
    if (g_iStopSignals.fetch_add(1) > 0) {
        // Delivered with the default action once this handler returns.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
        raise(signalNumber);
    } else {
        ++g_iStopHandlersRunning;
        if (CProgressCallbackData* progress = g_pProgressCallbackData.load()) progress->mfn_v_RequestStop();
        --g_iStopHandlersRunning;
    }
    errno = savedErrno;
}

// Makes progress the one a stop signal stops while the object lives; a
// signal that came before stops it at once.
class CStopSignalTarget {
public:
    // The pointer is published before the counter is read, while the handler counts before it
    // reads the pointer. Whichever way the two interleave, at least one side sees the other, so a
    // signal arriving right here is not lost. A stop may be requested twice.
    explicit CStopSignalTarget(CProgressCallbackData& progress) {
        g_pProgressCallbackData = &progress;
        if (g_iStopSignals.load() > 0) progress.mfn_v_RequestStop();
    }
    ~CStopSignalTarget() {
        // Cleared before the wait: a handler that starts afterwards finds null, so only those
        // already counted have to finish.
        g_pProgressCallbackData = nullptr;
        // A handler on another thread may still hold the pointer it read.
        while (g_iStopHandlersRunning.load() > 0) std::this_thread::yield();
    }
    CStopSignalTarget(const CStopSignalTarget&) = delete;
    CStopSignalTarget& operator=(const CStopSignalTarget&) = delete;
};

// False, before the next command, once a stop signal came.
bool fn_b_RunCommands(const std::vector<CCommandItem>& commands) {
    // The result of a command is not looked at, so only a stop signal cuts the list short. The
    // check after the loop catches a signal that came during the last command; an empty list gives
    // true unless a signal came earlier.
    for (const CCommandItem& command : commands) {
        if (CBatchRunner::mfn_b_IsCancelled()) return false;
        command.mfn_i_Run();
    }
    return !CBatchRunner::mfn_b_IsCancelled();
}

// Removes the run folders under parent whose lock nobody holds, never
// following a link.
// REQUIRES: the caller holds the parent's lock.
void fn_v_SweepEndedRuns(const std::string& parent) {
    std::string error;
    // A failed sweep is logged and no more: leftovers of ended runs do not keep a new run from
    // starting.
    if (!fn_b_SweepUnlockedFolders(parent, "", CLogFileRunFolder::kLockFileName, false, error))
        KLOG_ERROR(fn_s_Format("failed in sweeping %s: %s", parent.c_str(), error.c_str()));
}

// The failure line of a folder that cannot be used.
bool fn_b_FolderFailed(const char* what, const std::string& text) {
    // Returns false in every case, so that a caller can log and fail in one return statement.
    const std::string line = fn_s_Format("failed in %s %s", what, text.c_str());
    KLOG_ERROR(line);
    fn_v_LogFailureMsg("%s", line.c_str());
    return false;
}

// A "/project:" or "/profile:" of a "/logfile:" run that matches nothing
// ("Project", "Profile"): the run goes on with the defaults, and says so.
void fn_v_LogNotFound(const char* kind, const std::string& name) {
    const std::string text = std::string(kind) + " name " + name + " is not exist";
    KLOG_ERROR(text);
    const std::string fallback = text + "; the defaults are used";
    fn_v_LogEventMsg("%s", fallback.c_str());
    fn_v_NotifyProblem(fallback.c_str());
}

}  // namespace

// ---- CLogFileRunFolder

CLogFileRunFolder::~CLogFileRunFolder() {
    // An empty path means mfn_b_Create did not get as far as owning a folder, so there is nothing
    // to remove or unlock.
    if (m_sPath.empty()) return;
    fn_v_RemoveScratchFolder(m_sPath);
    // Removed while still locked. A sweep that meets it once its lock file
    // is gone only removes the same files.
    std::string error;
    if (!fn_b_RemoveTree(m_sPath, error)) KLOG_ERROR(fn_s_Format("failed in removing %s", error.c_str()));
    m_xLock.mfn_v_Unlock();
}

// Makes a private folder for one run and holds a lock in it for as long as the run lasts; that
// lock is what tells other runs' sweeps to leave it alone. On failure the reason has been logged
// and m_sPath stays empty.
bool CLogFileRunFolder::mfn_b_Create(const std::string& dataDir) {
    const std::string parent = dataDir + kParentName + "/";
    // A link there is refused: the sweep would remove what it leads to.
    std::string folderError;
    if (!fn_b_MakeOwnFolder(parent, 0700, folderError)) return fn_b_FolderFailed("creating", folderError);
    // Must stay held until m_xLock is taken below. Between mkdtemp and that lock the new folder
    // looks like one of an ended run, and another process sweeping at that moment would remove it.
    CFileLock sweepLock;
    const std::string sweepLockPath = parent + kParentLockFileName;
    if (sweepLock.mfn_e_Lock(sweepLockPath, kSweepWaitSeconds, &CBatchRunner::mfn_b_IsCancelled) !=
        CFileLock::eLocked)
        return fn_b_FolderFailed("locking", sweepLockPath + ": " +
                                                (sweepLock.mfn_i_Error() ? fn_s_FileErrorText(sweepLock.mfn_i_Error())
                                                                         : std::string("busy")));
    fn_v_SweepEndedRuns(parent);

    // mkdtemp replaces the six X in place, so name holds the real folder afterwards. It has to end
    // in them, which is why the slash is added only later.
    std::string name = parent + "run-XXXXXX";
    if (!::mkdtemp(name.data())) return fn_b_FolderFailed("creating", "a folder in " + parent + ": " + std::strerror(errno));
    const std::string folder = name + "/";
    // No wait is needed for a folder that was created a moment ago under a unique name. If the
    // lock fails, the folder is removed here, because the destructor knows nothing of it yet.
    if (m_xLock.mfn_e_Lock(folder + kLockFileName, 0, nullptr) != CFileLock::eLocked) {
        const int lockError = m_xLock.mfn_i_Error();
        std::string error;
        fn_b_RemoveTree(name, error);
        return fn_b_FolderFailed("locking", folder + kLockFileName + ": " + fn_s_FileErrorText(lockError));
    }
    // Set only once the lock is held: from here on the destructor is responsible for the folder.
    m_sPath = folder;
    // Removed at the end of the run: its files need no sync.
    fn_v_AddScratchFolder(m_sPath);
    return true;
}

// ---- CBatchRunner

void CBatchRunner::mfn_v_InstallStopSignals() {
    // Until this has run, SIGINT and SIGTERM keep the action they had and mfn_b_IsCancelled stays
    // false.
    struct sigaction action {};
    action.sa_handler = fn_v_OnStopSignal;
    // Handlers do not nest; the waits and reads they interrupt go on.
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kStopSignals) sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kStopSignals) sigaction(signalNumber, &action, nullptr);
}

// The count is for the whole process and is not set back, so after one stop signal later task
// lists and commands are passed over too.
bool CBatchRunner::mfn_b_IsCancelled() { return g_iStopSignals.load() > 0; }

CBatchRunner::CBatchRunner(CLogDataManager& root, const CRVXCommandLineParameter& commandLine)
    : m_rRoot(root), m_rCommandLine(commandLine) {}

CBatchRunner::~CBatchRunner() = default;

// Runs the driver's task list to its end and tells whether all of it went well. An empty list
// counts as success, even after a stop signal.
bool CBatchRunner::mfn_b_RunTasks(CAnalysisDriver& driver) {
    if (driver.m_vTasks.empty()) return true;
    if (mfn_b_IsCancelled()) {
        driver.mfn_v_LogCancelledRun(0);
        return false;
    }
    const double cpuPercent = m_rRoot.m_xOption.m_xAnalyzeOption.m_dCPUPercent;
    CWin32CPUPercentControler limiter;
    // The limiter is used only for a share of 0.99 or less: 0.5 gets it, 1.0 runs without one. It
    // is declared before progress, which holds its address, and so outlives it.
    CBatchProgressCallbackData progress(cpuPercent <= 0.99 ? &limiter : nullptr, cpuPercent);
    progress.mfn_b_Start();
    bool started = false;
    {
        // The block ends the target after the join and before progress goes away: signals reach
        // the run for as long as the worker lives, and no handler is left with a dangling pointer.
        CStopSignalTarget target(progress);
        started = driver.mfn_b_StartThread(progress, nullptr);
        driver.mfn_v_Join();
    }
    // The counters are read after the join, when they are final. The stop check is needed as well,
    // because cancelled profiles are not counted as failed.
    return started && driver.mfn_i_GetErrorCount() == 0 && driver.mfn_i_GetFailedCount() == 0 && !mfn_b_IsCancelled();
}

// Builds a project in memory around the one log file of the command line, with its statistics
// under databaseFolder. Returns null when there is no data folder, no default profile could be
// added or the template name is refused.
std::unique_ptr<CProjectData> CBatchRunner::mfn_p_MakeTemporaryProject(const std::string& databaseFolder) {
    const std::string dataDir = m_rRoot.mfn_s_GetDataDir();
    if (dataDir.empty()) return nullptr;
    CServerLogCfgData source;
    source.m_sName = fn_s_LoadGuiString(IDS_SAMPLE_SERVER);
    source.m_iType = CServerLogCfgData::eLocal;
    source.m_vsFile.push_back(m_rCommandLine.m_sLogFile);

    auto project = std::make_unique<CProjectData>();
    project->m_xSiteInfo.m_sName = m_rCommandLine.m_sProject.empty() ? "temp" : m_rCommandLine.m_sProject;
    project->m_xLogFileCfg.m_vServers.push_back(source);
    project->m_sDataFolder = fn_s_MakeUniquePath(databaseFolder, project->m_xSiteInfo.m_sName);
    project->mfn_v_AddDefaultProfile(dataDir);
    if (project->m_vpProfile.empty()) return nullptr;
    CProfileData& profile = *project->m_vpProfile.front();

    if (!m_rCommandLine.m_sProject.empty()) {
        if (const CProjectData* found = fn_p_FindProjectByName(m_rRoot, m_rCommandLine.m_sProject)) {
            // Only these settings are taken over. The stored project's log sources and data folder
            // are left out, so the run reads just the given file and keeps its statistics apart
            // from the stored ones.
            project->m_xSiteInfo = found->m_xSiteInfo;
            project->m_xCookieOption = found->m_xCookieOption;
            project->m_vAdvertising = found->m_vAdvertising;
            if (!m_rCommandLine.m_sProfile.empty()) {
                if (const CProfileData* model = found->mfn_p_GetProfileByName(m_rCommandLine.m_sProfile))
                    profile = *model;  // keeps the temporary profile's id and database folder
                else
                    fn_v_LogNotFound("Profile", m_rCommandLine.m_sProfile);
            }
        } else {
            fn_v_LogNotFound("Project", m_rCommandLine.m_sProject);
        }
    }
    // Template and output folder come after the copy of the model profile, which would otherwise
    // overwrite what the command line asks for.
    if (!m_rCommandLine.m_sTemplate.empty() && !profile.mfn_b_SetTemplate(m_rCommandLine.m_sTemplate)) {
        fn_v_LogFailureMsg("Refused the template name %s: a template is named by its folder under Template",
                           m_rCommandLine.m_sTemplate.c_str());
        return nullptr;
    }
    if (!m_rCommandLine.m_sOutput.empty()) profile.m_xDestination.m_sExportFolder = m_rCommandLine.m_sOutput;
    return project;
}

// Runs the commands before, the analysis and the commands after, in that order. False means only
// that a stop signal came; a failed analysis is known to startAndWait's owner and does not hold
// back the commands after it.
bool CBatchRunner::mfn_b_RunScheduleItem(CLogDataManager& root, const CScheduleItem& item, CAnalysisDriver& driver,
                                         const std::function<void()>& startAndWait) {
    if (!fn_b_RunCommands(item.m_vPreProcessingCommands)) return false;
    // mfn_v_AddEveryProject and the loop below append, so tasks of an earlier use of the driver
    // would be run again without this.
    driver.m_vTasks.clear();
    driver.m_vTasks.reserve(item.m_vAnalyseItems.size());
    driver.m_iDelayBetweenProfiles = item.m_iDelayBetweenProfiles;
    if (item.m_bAnalyseAll) {
        driver.mfn_v_AddEveryProject();
    } else {
        for (const CAnalyseItem& entry : item.m_vAnalyseItems) {
            CProjectData* project = fn_p_FindProjectByID(root, entry.m_iSiteID);
            if (!project) continue;
            if (entry.m_bIsSite) {
                driver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, project, nullptr});
            } else if (CProfileData* profile = project->mfn_p_GetProfileByID(entry.m_iProfileID)) {
                driver.m_vTasks.push_back({CAnalyzeTaskItem::eProfile, project, profile});
            }
        }
    }
    startAndWait();
    // The delay belongs to this schedule item; later runs on the same driver go without one.
    driver.m_iDelayBetweenProfiles = 0;
    if (mfn_b_IsCancelled()) return false;
    fn_v_LogDebugMsg("Post process command");
    return fn_b_RunCommands(item.m_vPostProcessingCommands);
}

int CBatchRunner::mfn_i_RunLogFile() {
    const std::string dataDir = m_rRoot.mfn_s_GetDataDir();
    // Declared before the driver: removed after the driver joined its worker.
    CLogFileRunFolder folder;
    if (dataDir.empty()) {
        fn_v_LogFailureMsg("There is no data folder for the statistics of %s", m_rCommandLine.m_sLogFile.c_str());
        return kExitFailure;
    }
    if (!folder.mfn_b_Create(dataDir)) return kExitFailure;
    // Declared before the driver, whose task keeps a plain pointer to it: the driver is destroyed
    // first and joins its worker while the project still exists.
    std::unique_ptr<CProjectData> project = mfn_p_MakeTemporaryProject(folder.mfn_s_Path());
    if (!project) return kExitFailure;
    CAnalysisDriver driver(m_rRoot, true, nullptr);
    driver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, project.get(), nullptr});
    return mfn_b_RunTasks(driver) ? 0 : kExitFailure;
}

int CBatchRunner::mfn_i_RunScheduleMode() {
    const std::string dataDir = m_rRoot.mfn_s_GetDataDir();
    CEventLogManager* log = fn_p_GetEventLogManager();
    // The path is set before the log starts, and both come first so that the messages below go to
    // this file.
    log->m_sLogFilePath = dataDir + "krvxsrv.log";
    log->mfn_b_StartLog();

    const int32_t id = std::atoi(m_rCommandLine.m_sScheduleID.c_str());
    fn_v_LogDebugMsg("Schedule mode, id = %d", id);
    CScheduleData schedule;
    const std::string schedulePath = dataDir + "schedule.ml";
    // Opened before the load so that it can catch the reason noted while the file is read.
    CFailureReasonScope reason;
    if (!fn_b_LoadScheduleData(schedulePath, schedule)) {
        KLOG_ERROR("failed in loading the schedule file");
        // For a file that does not exist, the system's own text for that error is offered as the
        // reason.
        if (!fn_b_IsFileExist(schedulePath.c_str())) fn_v_NoteFailureReason(std::strerror(ENOENT));
        fn_v_LogFailureMsg("Failed in loading the schedule file %s%s%s", schedulePath.c_str(),
                           reason.mfn_s_GetReason().empty() ? "" : ": ", reason.mfn_s_GetReason().c_str());
        return kExitFailure;
    }
    for (size_t i = 0; i < schedule.m_vItems.size(); ++i) {
        const CScheduleItem& item = schedule.m_vItems[i];
        if (item.m_iID != id) continue;
        fn_v_LogDebugMsg("Schedule index = %d, name = %s", static_cast<int>(i), item.m_sName.c_str());
        CAnalysisDriver driver(m_rRoot, true, nullptr);
        bool succeeded = true;
        // Two results are needed: completed tells whether a stop signal cut the item short,
        // succeeded how the analysis went. When the first commands are cancelled the lambda does
        // not run and succeeded stays true, so completed must decide.
        const bool completed =
            mfn_b_RunScheduleItem(m_rRoot, item, driver, [&] { succeeded = mfn_b_RunTasks(driver); });
        return completed && succeeded ? 0 : kExitFailure;
    }
    KLOG_ERROR(fn_s_Format("no schedule item has the id %d", id));
    fn_v_LogFailureMsg("No schedule item has the id %d in %s", id, schedulePath.c_str());
    return kExitFailure;
}

// Chooses the kind of run by what the command line names: a log file goes first, then a missing
// project means schedule mode, and otherwise stored projects are analysed. With a log file, a
// project name only selects the settings to borrow.
int CBatchRunner::mfn_i_ProcessCommandLine() {
    try {
        fn_v_LogDebugMsg("Processing command line");
        if (!m_rCommandLine.mfn_b_IsBatchMode()) {
            KLOG_ERROR("Not in batch mode");
            return kExitFailure;
        }
        if (m_rCommandLine.m_bDebug) fn_v_SetDebugLevel(1);

        if (!m_rCommandLine.m_sLogFile.empty()) return mfn_i_RunLogFile();
        if (m_rCommandLine.m_sProject.empty()) return mfn_i_RunScheduleMode();

        CAnalysisDriver driver(m_rRoot, true, nullptr);
        if (m_rCommandLine.m_sProject == "*") {
            driver.mfn_v_AddEveryProject();
            return mfn_b_RunTasks(driver) ? 0 : kExitFailure;
        }

        CProjectData* project = fn_p_FindProjectByName(m_rRoot, m_rCommandLine.m_sProject);
        if (!project) {
            fn_v_LogFailureMsg("Not found the website named %s", m_rCommandLine.m_sProject.c_str());
            return kExitFailure;
        }
        if (m_rCommandLine.m_sProfile.empty()) {
            driver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, project, nullptr});
        } else {
            // Unlike in a log file run, a name that matches nothing ends the run here, since there
            // are no defaults to go on with.
            CProfileData* profile = project->mfn_p_GetProfileByName(m_rCommandLine.m_sProfile);
            if (!profile) {
                fn_v_LogFailureMsg("Not found the profile named %s", m_rCommandLine.m_sProfile.c_str());
                return kExitFailure;
            }
            driver.m_vTasks.push_back({CAnalyzeTaskItem::eProfile, project, profile});
        }
        return mfn_b_RunTasks(driver) ? 0 : kExitFailure;
    } catch (...) {
        // Catches what is thrown on this thread, such as while loading the schedule or building
        // the task list, and turns it into the failure exit code.
        KLOG_ERROR("Exception is catched in processing command line");
        fn_v_LogFailureMsg("%s", fn_s_CaughtExceptionInContext("Failed in processing the command line").c_str());
        return kExitFailure;
    }
}
