// Copyright (c) Kurmo Rivex developers.
#include "ScheduleService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/CaughtException.h"
#include "foundation/ChildProcess.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KTime.h"

namespace {

constexpr int64_t kReloadDelayMs = 3000;

// Nice value of an item's priority: low runs below the service, high
// above (when the process may raise it).
int32_t fn_i_NiceOfPriority(int32_t priority) {
    // The nice scale runs backwards: a larger value means less processor time. Values outside the
    // two cases run at 0.
    switch (priority) {
        case CScheduleItem::kLow: return 10;
        case CScheduleItem::kHigh: return -10;
        default: return 0;
    }
}

// Modification time in nanoseconds; 0 when the file cannot be read.
int64_t fn_i64_GetFileTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    // The cast comes before the multiplication, so that it is done in 64 bits: 2 s and 5 ns give
    // 2000000005. Nanoseconds tell apart two writes within one second.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

CScheduleServiceSettings fn_x_GetScheduleServiceSettings() {
    CScheduleServiceSettings settings;
    settings.m_sDataDir = fn_s_GetDataDir();
    settings.m_sProgramDir = fn_s_GetProgramDir();
    if (const char* tick = std::getenv("KRVX_SERVICE_TICK_MS")) {
        char* end = nullptr;
        const long long ms = std::strtoll(tick, &end, 10);
        // The whole text has to be a positive number: "250" sets 250 ms, while "250ms", "0" and an
        // empty text keep the default.
        if (end != tick && *end == '\0' && ms > 0) settings.m_i64TickMs = ms;
    }
    return settings;
}

// m_sSchedulePath is built from the member, since the parameter has been moved from; m_settings
// therefore has to be declared first. The data directory has to end with a slash, as none is added
// here.
CScheduleService::CScheduleService(CScheduleServiceSettings settings)
    : CNTService(kServiceName, kServiceName),
      m_settings(std::move(settings)),
      m_sSchedulePath(m_settings.m_sDataDir + "schedule.ml") {
    m_iControlsAccepted = 7;  // stop, pause and continue, shutdown
    fn_p_GetEventLogManager()->mfn_b_StartLog();
    fn_v_LogDebugMsg("Starting Schedule Service of Kurmo Rivex");
}

// Destroying a std::thread that is still joinable ends the process, and the timer thread uses
// members of this class, so it is joined before they go.
CScheduleService::~CScheduleService() { mfn_v_StopScheduleCheck(); }

int64_t CScheduleService::mfn_i64_Now() const {
    return m_settings.m_fnNow ? m_settings.m_fnNow() : CKTime::GetCurrentTime().GetTime();
}

void CScheduleService::Run(int /*argc*/, char** /*argv*/) {
    fn_v_LogDebugMsg("CScheduleService::Run");
    UpdateServiceStatus(kStartPending, 3000);
    UpdateServiceStatus(kRunning, 3000);
    mfn_v_InitializeData();
    {
        std::unique_lock<std::mutex> events(m_eventMutex);
        for (;;) {
            // The events are flags that stay set, so one that arrives while mfn_v_InitializeData
            // still runs is found here at once. A stop is tested before a pause and wins when both
            // are set.
            m_eventCv.wait(events, [&] { return m_bStopEvent || m_bPauseEvent; });
            if (m_bStopEvent) break;
            m_eventCv.wait(events, [&] { return m_bContinueEvent || m_bStopEvent; });
            // With both continue and stop set, the loop goes on, clears only pause and continue,
            // and leaves at the next wait because m_bStopEvent is still set.
            if (!m_bContinueEvent) break;
            m_bPauseEvent = m_bContinueEvent = false;
        }
        // The events are those of one run.
        m_bStopEvent = m_bPauseEvent = m_bContinueEvent = false;
    }
    // OnControlStop has done this already, but OnControlShutdown only sets the event, and then the
    // timer thread is ended here.
    mfn_v_StopScheduleCheck();
}

// The pointer to member lets one function serve all three flags. The flag changes under the mutex,
// since a waiter between its test and its sleep would otherwise miss the notification.
void CScheduleService::mfn_v_SetEvent(bool CScheduleService::*event) {
    {
        std::lock_guard<std::mutex> events(m_eventMutex);
        this->*event = true;
    }
    m_eventCv.notify_all();
}

// The first call joins the timer thread, so it returns only after a check in progress, its child
// runs included, has ended. The event comes last and lets Run return.
void CScheduleService::OnControlStop() {
    mfn_v_StopScheduleCheck();
    UpdateServiceStatus(kStopPending, 5000);
    mfn_v_SetEvent(&CScheduleService::m_bStopEvent);
}

void CScheduleService::OnControlPause() {
    UpdateServiceStatus(kPausePending, 3000);
    mfn_v_SetEvent(&CScheduleService::m_bPauseEvent);
    UpdateServiceStatus(kPaused, 3000);
}

void CScheduleService::OnControlContinue() {
    UpdateServiceStatus(kContinuePending, 3000);
    mfn_v_SetEvent(&CScheduleService::m_bContinueEvent);
    UpdateServiceStatus(kRunning, 3000);
}

void CScheduleService::OnControlShutdown() { mfn_v_SetEvent(&CScheduleService::m_bStopEvent); }

void CScheduleService::mfn_v_InitializeData() {
    fn_v_LogDebugMsg("Initialize data");
    std::lock_guard<std::mutex> lock(m_lock);
    // A stop leaves the flag set; without this reset a second Run would end its timer thread at
    // once.
    m_bStopping = false;
    // Taken before the load: if the file is written in between, the older time is remembered and
    // the next folder notice causes a reload.
    const int64_t fileTime = fn_i64_GetFileTime(m_sSchedulePath);
    if (fn_b_LoadScheduleData(m_sSchedulePath, m_schedule)) {
        m_i64FileTime = fileTime;
        // The file's debug mode only raises the level, from 0 to 1; a higher level stays.
        if (m_schedule.m_bDebugMode && fn_i_GetDebugLevel() < 1) fn_v_SetDebugLevel(1);
    } else {
        fn_v_LogEventMsg("Error: Failed in loading data");
        m_schedule.mfn_v_Clear();
    }
    m_unsaved.clear();

    // Said at the start too, so that a service that can never run an item
    // says so before the first item is due.
    if (::access(mfn_s_GetProgramPath().c_str(), X_OK) != 0) mfn_v_ReportProgramError(errno);

    // The folder is watched, not the file, so OnWatchedFolderChanged also hears of other files and
    // compares the time of the schedule file itself.
    std::string folder;
    fn_v_GetParentDir(m_sSchedulePath.c_str(), folder);
    m_watch.mfn_v_SetOwner(this);
    m_watch.AddPath(folder);
    m_watch.mfn_i_Activate(true);

    // Assigning to a thread that is still joinable would end the process. The timer starts last,
    // when the schedule is loaded.
    if (!m_timer.joinable()) m_timer = std::thread(&CScheduleService::mfn_v_TimerThread, this);
}

void CScheduleService::mfn_v_StopScheduleCheck() {
    {
        // The mutex is needed although the flag is atomic, so that no waiter misses the
        // notification. It is released before m_lock is taken, because OnWatchedFolderChanged
        // takes the two in the opposite order.
        std::lock_guard<std::mutex> stopLock(m_stopMutex);
        m_bStopping = true;
    }
    m_stopCv.notify_all();
    std::vector<std::thread> threads;
    {
        // Waits here for a running check, which holds m_lock throughout. The threads are moved
        // out, so a later call finds nothing left to join.
        std::lock_guard<std::mutex> lock(m_lock);
        m_watch.mfn_v_Release();
        threads = m_watch.mfn_x_TakeStoppedWorkers();
        if (m_timer.joinable()) threads.push_back(std::move(m_timer));
    }
    // Outside the lock: a worker may be waiting for it.
    for (std::thread& thread : threads) thread.join();
}

void CScheduleService::mfn_v_TimerThread() {
    const auto tick = std::chrono::milliseconds(m_settings.m_i64TickMs);
    // Ticks follow the steady clock, which changes of the system time do not move. With a tick of
    // 1000 ms, a first check that ends at 1300 is followed by one at 2000; if it ends at 3500, the
    // next begins at 3500 and the ticks missed are not made up.
    auto next = std::chrono::steady_clock::now() + tick;
    std::unique_lock<std::mutex> stopLock(m_stopMutex);
    while (!m_stopCv.wait_until(stopLock, next, [&] { return m_bStopping.load(); })) {
        // Released during the check, so that mfn_v_StopScheduleCheck can set the stop flag while
        // an item runs.
        stopLock.unlock();
        try {
            mfn_v_CheckScheduleItem();
        } catch (...) {
            KLOG_CAUGHT("");
        }
        stopLock.lock();
        // Ticks never overlap; one that overran its period is followed by
        // the next at once.
        next = std::max(next + tick, std::chrono::steady_clock::now());
    }
}

void CScheduleService::mfn_v_CheckScheduleItem() {
    // Held while the children run, so items run one after another, and a reload or
    // mfn_x_GetSchedule waits for the end of the check.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bStopping) return;
    fn_v_LogDebugMsg("check schedule item");
    const int64_t now = mfn_i64_Now();
    bool ran = false;
    for (size_t i = 0; i < m_schedule.m_vItems.size(); ++i) {
        // An item is due only when its time has passed: one set for 100 is skipped at 100 and runs
        // at 101.
        if (m_schedule.m_vItems[i].m_i64NextRunTime >= now) continue;
        mfn_i_AnalyseScheduleItem(static_cast<int>(i));
        CScheduleItem& item = m_schedule.m_vItems[i];
        // The clock is read again because the run may have taken long. This happens whatever the
        // run returned, so an item that failed to start is moved on as well.
        item.mfn_v_RefreshNextRunTime(mfn_i64_Now());
        m_unsaved[item.m_iID] = item.m_i64NextRunTime;
        ran = true;
    }
    if (ran && !mfn_b_SaveRunTimes()) KLOG_ERROR("");
}

// Writes only the next run times of m_unsaved into the data handed to the callback, not the whole
// schedule in memory, so that other changes in the file survive. Items no longer in the file are
// skipped.
bool CScheduleService::mfn_b_SaveRunTimes() {
    bool changeCalled = false;
    bool found = false;
    CScheduleData fileData;
    const bool saved = fn_b_UpdateScheduleData(m_sSchedulePath, fileData, [&](CScheduleData& data) {
        changeCalled = true;
        for (const auto& [id, nextRunTime] : m_unsaved) {
            if (CScheduleItem* item = data.mfn_p_FindItem(id)) {
                item->m_i64NextRunTime = nextRunTime;
                found = true;
            }
        }
        return found;
    });
    if (saved) {
        // What the file now holds, the desktop program's changes included.
        m_schedule = std::move(fileData);
        m_unsaved.clear();
        return true;
    }
    // The callback ran but none of the items is left in the file, so there is nothing to save and
    // this counts as success.
    if (changeCalled && !found) {
        m_unsaved.clear();
        return true;
    }
    // m_unsaved is kept, so the next save tries these times again unless a reload drops them.
    return false;
}

// Returns 0 for a bad index, -1 when the program did not start and 1 once it ended, whatever its
// exit code. The caller holds m_lock: item refers into m_schedule, which a reload would replace
// during the wait.
int32_t CScheduleService::mfn_i_AnalyseScheduleItem(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_schedule.m_vItems.size()) {
        KLOG_ERROR("Schedule item index is out of range");
        return 0;
    }
    const CScheduleItem& item = m_schedule.m_vItems[static_cast<size_t>(index)];
    fn_v_LogEventMsg("Analyze schedule item : %s", item.m_sName.c_str());

    const std::string program = mfn_s_GetProgramPath();
    // The child gets this list; commandLine, with its quotes, is only for the log. Item 7 gives
    // "/scheduleid:7".
    std::vector<std::string> args{program, fn_s_Format("/scheduleid:%d", item.m_iID)};
    std::string commandLine = fn_s_Format("\"%s\" %s%d", program.c_str(), "/scheduleid:", item.m_iID);
    if (fn_i_GetDebugLevel() >= 1) {
        args.push_back("/debug:1");
        commandLine += " /debug:1";
    }
    fn_v_LogEventMsg("CreateProcess : %s ", commandLine.c_str());

    CChildOptions options;
    options.m_bOwnProcessGroup = true;  // a console Ctrl+C stops the service, not the run
    options.m_bSetNice = true;
    options.m_iNice = fn_i_NiceOfPriority(item.m_iPriority);
    CChildProcess child;
    if (!child.mfn_b_Start(args, options)) {
        fn_v_LogEventMsg("Error: CreateProcess Failed: %s %s", commandLine.c_str(),
                         std::strerror(child.mfn_i_GetError()));
        mfn_v_ReportProgramError(child.mfn_i_GetError());
        return -1;
    }
    fn_v_LogEventMsg("Succeeded in CreateProcess %08x", static_cast<unsigned>(child.mfn_i_GetPid()));
    // A run in the foreground ("-d") tells the console what it does.
    if (m_bConsole)
        fn_v_ConsolePrint("Schedule item %s started (process %d)\n", item.m_sName.c_str(), child.mfn_i_GetPid());
    const int32_t code = child.mfn_i_Wait();
    fn_v_LogEventMsg("Process End");
    if (m_bConsole) fn_v_ConsolePrint("Schedule item %s ended with exit code %d\n", item.m_sName.c_str(), code);
    if (code != 0) {
        // The reason is in the run's log and on its standard error, which
        // it shares with the service.
        fn_v_LogEventMsg("Schedule item %s failed with exit code %d; %skrvxsrv.log tells why", item.m_sName.c_str(),
                         code, m_settings.m_sDataDir.c_str());
    }
    return 1;
}

std::string CScheduleService::mfn_s_GetProgramPath() const { return m_settings.m_sProgramDir + "krvx64"; }

void CScheduleService::mfn_v_ReportProgramError(int error) {
    const std::string program = mfn_s_GetProgramPath();
    const std::string message =
        error == ENOENT ? fn_s_Format("cannot find krvx64: %s does not exist; no schedule item can run", program.c_str())
                        : fn_s_Format("cannot start krvx64 (%s): %s", program.c_str(), std::strerror(error));
    fn_v_LogEventMsg("Error: %s", message.c_str());
    AddToMessageLog(message, kEventError);
    std::fprintf(stderr, "krvxsrv64: %s\n", message.c_str());
}

// Returns a copy, which the caller can read without the lock while the timer thread changes the
// original.
CScheduleData CScheduleService::mfn_x_GetSchedule() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_schedule;
}

void CScheduleService::OnWatchedFolderChanged(const std::string& /*folder*/) {
    if (m_bStopping || fn_i64_GetFileTime(m_sSchedulePath) == m_i64FileTime) return;
    fn_v_LogDebugMsg("data file is modified");
    std::unique_lock<std::mutex> lock(m_lock);
    {
        // The file may still be being written; a stop cuts the wait short.
        std::unique_lock<std::mutex> stopLock(m_stopMutex);
        // True means a stop, and the schedule then stays as it is. m_lock is held during the wait,
        // so no check starts from the outdated schedule.
        if (m_stopCv.wait_for(stopLock, std::chrono::milliseconds(kReloadDelayMs),
                              [&] { return m_bStopping.load(); }))
            return;
    }
    const int64_t fileTime = fn_i64_GetFileTime(m_sSchedulePath);
    // Run times not yet saved are dropped, as the contents of the file now count.
    m_unsaved.clear();
    if (fn_b_LoadScheduleData(m_sSchedulePath, m_schedule)) {
        m_i64FileTime = fileTime;
        lock.unlock();
        fn_v_LogDebugMsg("Success in reloading modified data file");
        return;
    }
    fn_v_LogDebugMsg("Failed in reloading modified data file");
    // No item runs from a file that could not be loaded. m_i64FileTime keeps its old value, so the
    // next folder notice can try again.
    m_schedule.mfn_v_Clear();
}
