// Copyright (c) Kurmo Rivex developers.
//
// CScheduleService: the service that krvxsrv64 holds. While it runs, a
// timer thread ticks every minute; each tick runs the schedule items whose
// next run time has passed, one after another in file order, by starting
// "<program folder>/krvx64 /scheduleid:<id>" (plus "/debug:1" when the
// debug level is 1 or more) and waiting for its end, moves their next run
// times forward and saves them. A folder watcher on the data folder
// reloads "schedule.ml" 3 seconds after its time stamp changed. A krvx64
// that is missing or cannot be started is reported at the start and at
// each item on standard error and in syslog, not only in the event log.
//
// Saving: under the schedule file's lock (ScheduleData.h) the file is read
// again and only the next run times of the items that ran are changed in
// it, so that changes the desktop program made meanwhile are kept.
//
// The environment variable KRVX_SERVICE_TICK_MS (a positive number of
// milliseconds) replaces the one-minute tick; tests use it.
//
// Thread-safety: one schedule lock (a mutex) guards the schedule, the
// watcher and the timer. A tick holds it while its items run, a reload
// holds it through its 3-second wait, so items run strictly one after
// another and a stop returns only after a running item's program ended.
// Threads are never joined while the schedule lock is held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "NTService.h"
#include "Watch.h"
#include "config/ScheduleData.h"

struct CScheduleServiceSettings {
    std::string m_sDataDir;     // ends with "/"; holds "schedule.ml"
    std::string m_sProgramDir;  // ends with "/"; holds "krvx64"
    int64_t m_i64TickMs = 60000;
    // Engine time now (KTime.h); empty: the local wall-clock time.
    std::function<int64_t()> m_fnNow;
};

// The data folder and program folder of DataDir.h, and the tick from
// KRVX_SERVICE_TICK_MS (60000 when unset or not a positive number).
CScheduleServiceSettings fn_x_GetScheduleServiceSettings();

class CScheduleService : public CNTService {
public:
    static constexpr const char* kServiceName = "Schedule Service of Kurmo Rivex 4";

    // Starts the event log and writes "Starting Schedule Service of Kurmo
    // Rivex" to its debug log.
    explicit CScheduleService(CScheduleServiceSettings settings);
    // Stops the timer and the watcher and joins their threads.
    ~CScheduleService() override;

    // The body: reports the start, starts the work, waits for stop (a
    // pause only holds this wait; the timer and the watcher go on), stops
    // the work.
    void Run(int argc, char** argv) override;
    // Stops the work (waiting for a running item), reports the pending stop
    // and ends Run.
    void OnControlStop() override;
    void OnControlPause() override;
    void OnControlContinue() override;
    // Ends Run without a report.
    void OnControlShutdown() override;
    // Reloads the schedule 3 seconds after its file's time stamp changed.
    // On failure the schedule stays empty until the next change.
    void OnWatchedFolderChanged(const std::string& folder) override;

    // Loads the schedule (raising the debug level to 1 when its debug flag
    // is set), starts the watcher on the data folder and the timer. A file
    // that does not load leaves an empty schedule ("Error: Failed in
    // loading data").
    void mfn_v_InitializeData();
    // Stops the watcher and the timer and joins their threads, after a
    // running tick or reload. Harmless twice.
    void mfn_v_StopScheduleCheck();
    // One tick: runs every item whose next run time is strictly before now.
    void mfn_v_CheckScheduleItem();
    // Runs item index and waits for its program: 1 when the program ran
    // (an exit code other than 0 is logged), -1 when it could not be
    // started, 0 when index is out of range.
    // REQUIRES: the caller holds the schedule lock.
    int32_t mfn_i_AnalyseScheduleItem(int index);

    // A copy of the schedule, taken under the lock.
    CScheduleData mfn_x_GetSchedule();

    // "<program folder>/krvx64".
    std::string mfn_s_GetProgramPath() const;

private:
    int64_t mfn_i64_Now() const;
    // Tells that krvx64 cannot be started (error: an errno value) in the
    // event log, the message log (syslog) and on standard error, which is
    // the journal under systemd.
    void mfn_v_ReportProgramError(int error);
    void mfn_v_TimerThread();
    // Writes the unsaved next run times into the file. True when saved or
    // when none of those items is in the file any more.
    // REQUIRES: the caller holds the schedule lock.
    bool mfn_b_SaveRunTimes();
    void mfn_v_SetEvent(bool CScheduleService::*event);

    // Constant after construction.
    const CScheduleServiceSettings m_settings;
    const std::string m_sSchedulePath;

    // The service's stop, pause and continue events.
    std::mutex m_eventMutex;
    std::condition_variable m_eventCv;
    bool m_bStopEvent = false;      // guarded by m_eventMutex
    bool m_bPauseEvent = false;     // guarded by m_eventMutex
    bool m_bContinueEvent = false;  // guarded by m_eventMutex

    // Set first thing by a stop; breaks the timer's and the reload's waits.
    std::atomic<bool> m_bStopping{false};
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;

    // The schedule lock.
    std::mutex m_lock;
    CScheduleData m_schedule;              // guarded by m_lock
    std::map<int32_t, int64_t> m_unsaved;  // id -> next run time not yet saved; guarded by m_lock
    CWatch m_watch;                        // guarded by m_lock
    std::thread m_timer;                   // guarded by m_lock
    // Modification time (ns) of the file at the last successful load;
    // compared without the lock.
    std::atomic<int64_t> m_i64FileTime{0};
};
