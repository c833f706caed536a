// Copyright (c) Kurmo Rivex developers.
#include "Watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "NTService.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"

// Shared by CWatch and its worker through a shared_ptr. The descriptor wakes the worker's poll,
// the flag can be tested between two handler calls, and the ready part lets start wait for the
// worker. The last holder closes the descriptor, so neither side can use it after it was closed.
struct CWatch::CStopEvent {
    CStopEvent() : m_iFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~CStopEvent() {
        if (m_iFd >= 0) ::close(m_iFd);
    }
    CStopEvent(const CStopEvent&) = delete;
    CStopEvent& operator=(const CStopEvent&) = delete;

    // The flag is set before the write, so a worker woken by the descriptor finds it set. The
    // counter is never read back, so the descriptor stays readable and a signal sent before the
    // worker reaches poll still ends it.
    void mfn_v_Signal() {
        m_bSignalled = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_iFd, &one, sizeof one);
    }

    // The worker has set up its watches (or given up).
    void mfn_v_SetReady() {
        {
            // Changing the flag under the lock keeps the notification from falling between the
            // waiter's test and its sleep.
            std::lock_guard<std::mutex> guard(m_readyLock);
            m_bReady = true;
        }
        m_readyCv.notify_all();
    }
    void mfn_v_WaitReady() {
        std::unique_lock<std::mutex> guard(m_readyLock);
        m_readyCv.wait(guard, [&] { return m_bReady; });
    }

    const int m_iFd;
    std::atomic<bool> m_bSignalled{false};

private:
    std::mutex m_readyLock;
    std::condition_variable m_readyCv;
    bool m_bReady = false;
};

namespace {

// What changes a file's last-write time, or the entries of a folder.
constexpr uint32_t kWatchMask =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

// Events carry just the name of an entry, so the folder's path is kept to build the path of a new
// subfolder.
struct CWatchedDir {
    size_t m_iFolder;  // index of the watched folder it lies below
    std::string m_sPath;
};

// Watches dir and every folder below it (symbolic links are not followed).
// False when dir itself cannot be watched; a subfolder that cannot be
// watched is skipped.
bool fn_b_WatchTree(int inotifyFd, const std::string& dir, size_t folder,
                    std::unordered_map<int, CWatchedDir>& watched) {
    // The watch is set before the folder is listed: a subfolder created meanwhile shows up in the
    // listing, as an event, or in both. Seeing it twice does no harm, because inotify returns the
    // same descriptor for a folder it already watches.
    const int wd = ::inotify_add_watch(inotifyFd, dir.c_str(), kWatchMask);
    if (wd < 0) return false;
    watched[wd] = {folder, dir};
    std::error_code ec;
    namespace fs = std::filesystem;
    // An error while listing ends the scan, but the watches set so far stay and the result is
    // still true.
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->symlink_status(typeError).type() != fs::file_type::directory) continue;
        const std::string sub = it->path().string();
        const int subWd = ::inotify_add_watch(inotifyFd, sub.c_str(), kWatchMask);
        if (subWd >= 0) watched[subWd] = {folder, sub};
    }
    return true;
}

// Reads every queued event; marks the folders that changed and watches
// folders that appeared below them.
void fn_v_DrainEvents(int inotifyFd, std::unordered_map<int, CWatchedDir>& watched, std::vector<bool>& changed) {
    // The alignment permits the cast to inotify_event below. The buffer must hold at least one
    // event with the longest file name, or read would fail.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an empty queue ends the loop with an error instead of
        // a wait.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in length: len counts the name with its padding. With a 16-byte header
            // and len 16 the next event starts 32 bytes further on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflow means that events were lost, so every folder counts as changed. Such an
            // event has the descriptor -1, which is not in the map, so it goes no further than the
            // lookup.
            if (event->mask & IN_Q_OVERFLOW) changed.assign(changed.size(), true);
            const auto found = watched.find(event->wd);
            if (found == watched.end()) continue;
            // The kernel has dropped this watch, for example because the folder was deleted; the
            // entry must go with it.
            if (event->mask & IN_IGNORED) {
                watched.erase(found);
                continue;
            }
            // A copy, because fn_b_WatchTree may insert into the map, and a rehash would make
            // found invalid.
            const CWatchedDir dir = found->second;
            changed[dir.m_iFolder] = true;
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0)
                fn_b_WatchTree(inotifyFd, dir.m_sPath + "/" + event->name, dir.m_iFolder, watched);
        }
    }
}

}  // namespace

CWatch::CWatch() = default;

// A thread that is still joinable when destroyed ends the process, so each one left is joined
// here. That waits for a running owner's handler, so the caller must not hold a lock the handler
// needs.
CWatch::~CWatch() {
    mfn_v_Release();
    for (std::thread& worker : m_vStopped)
        if (worker.joinable()) worker.join();
}

// The pointer is handed to the worker in start; a change while it runs takes effect at the next
// start. The owner must outlive the worker.
void CWatch::mfn_v_SetOwner(CNTService* owner) { m_pOwner = owner; }

// Binary search in the sorted paths. Without a match it returns the last index probed, next to
// which the folder belongs, so the caller must compare again; -1 means an empty list. Looking for
// "/b/" in "/a/", "/c/" probes 0, then 1, and returns 1; AddPath then inserts before "/c/".
int CWatch::mfn_i_FindPath(const std::string& folder) const {
    if (m_vPaths.empty()) return -1;
    int low = 0;
    int high = static_cast<int>(m_vPaths.size()) - 1;
    int probe = 0;
    while (low <= high) {
        probe = low + (high - low) / 2;
        const int order = m_vPaths[static_cast<size_t>(probe)].compare(folder);
        if (order == 0) return probe;
        if (order < 0)
            low = probe + 1;
        else
            high = probe - 1;
    }
    return probe;
}

// Keeps the list sorted and free of duplicates, as the search requires. A folder already there
// also returns 0 and leaves a running worker alone.
int CWatch::AddPath(const std::string& folder) {
    const int found = mfn_i_FindPath(folder);
    size_t insertAt = 0;
    if (found >= 0) {
        const int order = m_vPaths[static_cast<size_t>(found)].compare(folder);
        if (order == 0) return 0;
        insertAt = static_cast<size_t>(order < 0 ? found + 1 : found);
    }
    const bool wasRunning = m_bRunning;
    // The worker has its own copy of the paths, so it learns of the new one through a restart.
    if (wasRunning) stop();
    m_vPaths.insert(m_vPaths.begin() + static_cast<std::ptrdiff_t>(insertAt), folder);
    if (wasRunning) start();
    return 0;
}

void CWatch::start() {
    if (m_bRunning) return;
    auto stopEvent = std::make_shared<CStopEvent>();
    if (stopEvent->m_iFd < 0) {
        KLOG_ERROR("Unable to create event");
        return;
    }
    try {
        // The thread gets copies of the paths and the owner pointer and shares the stop event; it
        // does not touch this object, which may change while it runs.
        m_worker = std::thread(&CWatch::ThreadFunc, stopEvent, m_vPaths, m_pOwner);
    } catch (const std::system_error&) {
        KLOG_CAUGHT_IN("Unable to create thread");
        return;
    }
    // Changes made after start returns are never missed.
    stopEvent->mfn_v_WaitReady();
    // Also reached when the worker could not watch its folders and has ended, so that stop still
    // hands its thread over for joining.
    m_pStop = std::move(stopEvent);
    m_bRunning = true;
}

// Signals without joining, because the caller may hold a lock that the owner's handler is waiting
// for. The thread moves to m_vStopped, and a handler may still be running after the return.
void CWatch::stop() {
    if (!m_bRunning || !m_pStop) return;
    m_pStop->mfn_v_Signal();
    m_pStop.reset();
    m_vStopped.push_back(std::move(m_worker));
    m_bRunning = false;
}

int CWatch::mfn_i_Activate(bool activate) {
    if (activate)
        start();
    else
        stop();
    return 0;
}

void CWatch::mfn_v_Release() {
    stop();
    m_vPaths.clear();
}

// The list is left empty, so the destructor does not join these threads again. The caller must
// join them, preferably without holding a lock their handler takes.
std::vector<std::thread> CWatch::mfn_x_TakeStoppedWorkers() { return std::exchange(m_vStopped, {}); }

// An exception that left the thread function would end the process, so it is logged here and the
// worker goes on watching.
void CWatch::mfn_v_NotifyOwner(CNTService* owner, const std::string& folder) {
    if (!owner) return;
    try {
        owner->OnWatchedFolderChanged(folder);
    } catch (...) {
        KLOG_CAUGHT("");
    }
}

void CWatch::ThreadFunc(std::shared_ptr<CStopEvent> stop, std::vector<std::string> folders, CNTService* owner) {
    const int inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    std::unordered_map<int, CWatchedDir> watched;
    bool watching = inotifyFd >= 0;
    // The first folder that cannot be watched ends the setup and the worker with it, even if
    // earlier ones succeeded.
    for (size_t i = 0; i < folders.size() && watching; ++i)
        watching = fn_b_WatchTree(inotifyFd, folders[i], i, watched);
    // Has to be reached on failure too, since start blocks until it is called.
    stop->mfn_v_SetReady();

    // Events that arrive while the owner's handler runs stay queued and are
    // reported once after it, so that no change is lost.
    while (watching) {
        pollfd fds[2] = {{stop->m_iFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (stop->m_bSignalled || (fds[0].revents & POLLIN)) break;
        std::vector<bool> changed(folders.size(), false);
        fn_v_DrainEvents(inotifyFd, watched, changed);
        // Many events on one folder become one call: two writes and a close drained together
        // notify the owner once. A stop is noticed between two folders, not within a handler.
        for (size_t i = 0; i < folders.size() && !stop->m_bSignalled; ++i)
            if (changed[i]) mfn_v_NotifyOwner(owner, folders[i]);
    }
    // Closing the descriptor also removes its watches.
    if (inotifyFd >= 0) ::close(inotifyFd);
}
