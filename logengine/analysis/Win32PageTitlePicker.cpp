// Copyright (c) Kurmo Rivex developers.
#include "analysis/Win32PageTitlePicker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "analysis/NetModule.h"
#include "analysis/PageTitleScanner.h"
#include "analysis/WebPageFetch.h"
#include "config/LogDataManager.h"
#include "config/ProjectData.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/KArchive.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/KTime.h"

namespace {

// Bounds for the number of address slots, which follows the cache count: a count of 5 gives 10
// slots, 5000 gives 2000.
constexpr int32_t kMinStack = 10;
constexpr int32_t kMaxStack = 2000;
// Counts only while the batch has no title yet: the 21st failure then ends it. After one success,
// failures no longer do.
constexpr int32_t kMaxFailures = 20;
// Waits of half a second each, so mfn_v_StopThreads blocks for 2.5 seconds at most before it gives
// up on the thread.
constexpr int32_t kStopWaits = 5;
// Also the longest time an idle worker takes to see a stop flag when it missed the wake-up.
constexpr auto kIdleWait = std::chrono::milliseconds(500);
constexpr int64_t kSecondsPerDay = 86400;
// A cached entry takes at least its two string lengths and its time.
constexpr int64_t kMinEntryBytes = 12;
constexpr const char kAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// Below normal priority: a little nicer than the calling thread, never less nice.
void fn_v_LowerThreadPriority() {
    // On Linux a thread id given with PRIO_PROCESS changes that thread alone, not the whole
    // process.
    const pid_t tid = static_cast<pid_t>(::gettid());
    // getpriority may return -1 as a valid niceness, so only errno, cleared beforehand, tells a
    // failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0 && nice < 5) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 5);
}

// A percent sign is not in the list, so an address that is already encoded is not encoded twice.
bool fn_b_NeedsEscape(unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>'; }

// The path as it may stand in a request: spaces, control and non-ASCII bytes
// percent-encoded, "\" as "/".
std::string fn_s_CleanPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char ch : path) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out.push_back('/');
        } else if (fn_b_NeedsEscape(c)) {
            out.push_back('%');
            // High half of the byte first: 0xE9 becomes %E9, and a space becomes %20.
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace

CPageTitleSettings fn_x_GetPageTitleSettings(CLogDataManager& root) {
    CPageTitleSettings settings;
    settings.m_sCacheFile = root.mfn_s_GetDataDir() + "pt.dat";
    settings.m_iCacheDays = root.m_xOption.m_xPageTitleOption.m_iCacheDays;
    settings.m_iCacheCount = root.m_xOption.m_xPageTitleOption.m_iCacheCount;
    for (const auto& project : root.m_vpProject)
        if (project) settings.m_vsHomePages.push_back(project->mfn_s_GetHomePage());
    return settings;
}

std::string fn_s_GetPageTitleFetchURL(const std::string& url, const std::vector<std::string>& homePages) {
    const std::string* site = nullptr;
    for (const std::string& home : homePages)
        if (!home.empty() && url.compare(0, home.size(), home) == 0 && (!site || home.size() > site->size()))
            site = &home;
    if (!site) return std::string();
    const size_t scheme = site->find("://");
    if (scheme == std::string::npos) return std::string();
    // Without a slash after the host, find returns npos; the minimum turns that into the end of
    // the string.
    const size_t authorityEnd = std::min(site->find('/', scheme + 3), site->size());
    // A user name or a backslash before the first slash could make the host read differently from
    // how it looks, so such a home page is refused. When neither occurs, npos is not below
    // authorityEnd.
    if (site->find_first_of("@\\", scheme + 3) < authorityEnd) return std::string();
    CWebAddress home;
    if (!fn_b_ParseWebAddress(*site, home)) return std::string();

    std::string path = fn_s_CleanPath(url.substr(site->size()));
    std::string fetch = *site;
    if (!path.empty() && path[0] != '/' && fetch.back() != '/') fetch.push_back('/');
    fetch += path;
    CWebAddress target;
    // The finished address must parse to the home page's host and port, whatever the joining
    // produced.
    if (!fn_b_ParseWebAddress(fetch, target) || target.m_sHost != home.m_sHost || target.m_iPort != home.m_iPort)
        return std::string();
    return fetch;
}

// ---- CPTLookupThread

CPTLookupThread::~CPTLookupThread() { mfn_v_Join(); }

// The flag goes up before the join, or a worker waiting for addresses would never end. A running
// fetch ends at its next cancel test. A second call finds nothing to join and returns.
void CPTLookupThread::mfn_v_Join() {
    m_bStop = true;
    if (m_xThread.joinable()) m_xThread.join();
}

// ---- CWin32PageTitlePicker

// The network module is loaded by the first fetch (fn_b_ParseWebAddress),
// so that a run that fetches no title never loads it.
CWin32PageTitlePicker::CWin32PageTitlePicker(std::function<CPageTitleSettings()> settings)
    : m_fnSettings(std::move(settings)) {}

CWin32PageTitlePicker::~CWin32PageTitlePicker() {
    // The worker uses the mutexes, maps and settings of this object, so it must have ended before
    // they are destroyed.
    m_bStop = true;
    mfn_v_JoinThread();
}

// Callers set m_bStop first. The wake-up cuts an idle wait short; if the worker misses it, the
// timed wait in mfn_b_Lookup still ends and the flags are tested again.
void CWin32PageTitlePicker::mfn_v_JoinThread() {
    m_xWake.notify_all();
    if (m_pThread) m_pThread->mfn_v_Join();
    m_pThread.reset();
}

bool CWin32PageTitlePicker::mfn_b_Init() {
    fn_v_LogDebugMsg("Initializing page title retriever");
    // A thread left from the last batch goes before the settings change.
    m_bStop = true;
    mfn_v_JoinThread();
    // The worker reads the settings without a lock, which is why it was joined above.
    m_xSettings = m_fnSettings ? m_fnSettings() : CPageTitleSettings();
    {
        std::lock_guard<std::mutex> lock(m_reachMutex);
        // Back to unknown, so the first fetch of this batch resolves the host again.
        m_iReachability = 0;
    }
    m_iFailures = 0;
    m_iFetched = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vsStack.clear();
        m_iTop = 0;
        m_mapCache.clear();
        m_setWanted.clear();
        m_setRequested.clear();
    }
    // A failed load does not fail the start: what was read before the error stays in the cache.
    if (!mfn_b_Load()) KLOG_ERROR("");
    // Only now, as mfn_v_RequestTitle returns at once while the flag is set.
    m_bStop = false;
    std::vector<std::string> wanted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A copy, because mfn_v_RequestTitle locks m_mutex itself and a std::mutex cannot be
        // locked twice by one thread.
        wanted.assign(m_setWanted.begin(), m_setWanted.end());
    }
    for (const std::string& url : wanted) mfn_v_RequestTitle(url);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setWanted.clear();
    return true;
}

// Lets an address through only if it belongs to a project's site, has no fresh title and was not
// asked for in this batch. Then it makes sure there is a worker and pushes the address.
void CWin32PageTitlePicker::mfn_v_RequestTitle(const std::string& url) {
    if (m_bStop || url.empty()) return;
    if (fn_s_GetPageTitleFetchURL(url, m_xSettings.m_vsHomePages).empty()) {
        fn_v_LogDebugMsg("page title not fetched from %s: not an address of a project's site", url.c_str());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto cached = m_mapCache.find(url);
        if (cached != m_mapCache.end()) {
            // Unsigned: a fetch time in the future counts as stale.
            const uint64_t age =
                static_cast<uint64_t>(CKTime::GetCurrentTime().GetTime() - cached->second.m_i64Time) / kSecondsPerDay;
            // Whole days: with 7 cache days, a title 6 days and 23 hours old has age 6 and is
            // kept, one of exactly 7 days is fetched again. A negative setting turns into a very
            // large unsigned number: -1 keeps titles for 4294967295 days.
            if (age < static_cast<uint64_t>(static_cast<uint32_t>(m_xSettings.m_iCacheDays))) return;
        }
        // The set is emptied only by mfn_b_Init, so an address whose fetch failed is not tried
        // again in the same batch.
        if (!m_setRequested.insert(url).second) return;
    }
    if (!m_pThread) m_pThread = std::make_unique<CPTLookupThread>();
    // Started before the push: the worker may find the stack empty at first and waits until
    // mfn_v_PushURL wakes it.
    if (m_pThread->m_iState == CPTLookupThread::eIdle) mfn_v_StartThread();
    mfn_v_PushURL(url);
}

void CWin32PageTitlePicker::mfn_v_PushURL(const std::string& url) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The slots are allocated at the first push after a clear, so the cache count takes effect
    // there. m_iTop is the next free slot; the addresses waiting are those below it, and the
    // newest is taken first.
    if (m_vsStack.empty() || m_iTop < 0) {
        const int32_t slots = std::clamp(m_xSettings.m_iCacheCount, kMinStack, kMaxStack);
        m_vsStack.assign(static_cast<size_t>(slots), std::string());
        m_iTop = 0;
    }
    // A full stack drops the address; it stays requested for this batch.
    if (m_iTop < static_cast<int32_t>(m_vsStack.size())) {
        m_vsStack[static_cast<size_t>(m_iTop)] = url;
        ++m_iTop;
        m_xWake.notify_all();
    }
}

bool CWin32PageTitlePicker::mfn_b_GetTitle(const std::string& url, std::string& title) {
    title.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto cached = m_mapCache.find(url);
    if (cached != m_mapCache.end()) {
        // Age is not tested here: a stale title is still returned until a new fetch replaces it.
        title = cached->second.m_sTitle;
        return true;
    }
    // Noting the miss is what gets the title later: mfn_b_Save stores the wanted addresses, and
    // mfn_b_Init requests them after loading.
    m_setWanted.insert(url);
    return false;
}

void CWin32PageTitlePicker::mfn_v_StartThread() {
    fn_v_LogDebugMsg("Starting page title retriever thread");
    // This clears the stop for the whole picker while an earlier thread may still run. That one
    // still stops, as its record's own flag stays set until it is joined.
    m_bStop = false;
    CPTLookupThread* record = m_pThread.get();
    // A thread given up on by mfn_v_StopThreads has been told to stop.
    record->mfn_v_Join();
    // The join has just set this flag; left so, the new thread would end at once.
    record->m_bStop = false;
    // Set before the thread exists, so that nothing written here can overwrite what
    // mfn_v_ThreadMain writes at its end, and a watcher sees the thread as held from the start.
    record->m_bHoldsHandle = true;
    record->m_iState = CPTLookupThread::eStarted;
    record->m_xThread = std::thread(&CWin32PageTitlePicker::mfn_v_ThreadMain, this, record);
}

void CWin32PageTitlePicker::mfn_v_ThreadMain(CPTLookupThread* record) {
    if (mfn_b_ShouldStop(record)) {
        record->m_bHoldsHandle = false;
        return;
    }
    fn_v_LowerThreadPriority();
    try {
        // False means the host does not resolve or the batch fails throughout. Stopping the picker
        // makes later requests return at once until the next mfn_b_Init.
        if (!mfn_b_Lookup(record)) m_bStop = true;
    } catch (...) {
        KLOG_CAUGHT("");
    }
    {
        // Nobody fetches what is left: a waiting shell must not wait for it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_iTop = 0;
    }
    record->m_bHoldsHandle = false;
    // A record reset by mfn_v_StopThreads stays idle.
    int32_t started = CPTLookupThread::eStarted;
    record->m_iState.compare_exchange_strong(started, CPTLookupThread::eEnded);
}

bool CWin32PageTitlePicker::mfn_b_ShouldStop(const CPTLookupThread* record) const {
    return m_bStop || record->m_bStop;
}

// The answer is kept for the batch: 0 unknown, 1 reachable, 2 not. Without a probe host in the
// settings, the host of the first address fetched is resolved instead. The lock is held while
// resolving, so a second caller would wait for the answer and not ask again.
bool CWin32PageTitlePicker::mfn_b_IsReachable(const std::string& url) {
    std::lock_guard<std::mutex> lock(m_reachMutex);
    if (m_iReachability == 0) {
        std::string host = m_xSettings.m_sProbeHost;
        CWebAddress address;
        if (host.empty() && fn_b_ParseWebAddress(url, address)) host = address.m_sHost;
        m_iReachability = fn_b_ResolveHost(host) ? 1 : 2;
    }
    if (m_iReachability == 1) return true;
    KLOG_CHARSET("Internet is not connected");
    return false;
}

// The worker's loop: takes the newest address, fetches its title and stores it. Returns true when
// told to stop, false when the batch should be given up.
bool CWin32PageTitlePicker::mfn_b_Lookup(CPTLookupThread* record) {
    while (!mfn_b_ShouldStop(record)) {
        std::string url;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The bounds are tested under the same lock as the removal below, so the index is
            // valid there. After the wait, the loop tests the stop flags again before it looks for
            // an address.
            if (m_bHoldFetches || m_iTop <= 0 || m_iTop > static_cast<int32_t>(m_vsStack.size())) {
                m_xWake.wait_for(lock, kIdleWait);
                continue;
            }
            --m_iTop;
            url = std::move(m_vsStack[static_cast<size_t>(m_iTop)]);
            record->m_bBusy = true;  // under the lock: never idle in between to a watcher
        }
        // Clears the busy mark however the round ends: by continue, break, return or an exception.
        struct SIdle {
            CPTLookupThread* record;
            ~SIdle() { record->m_bBusy = false; }
        } idle{record};
        // Only the request uses this address; the title is cached under the logged one, which is
        // what mfn_b_GetTitle is asked for.
        const std::string fetchURL = fn_s_GetPageTitleFetchURL(url, m_xSettings.m_vsHomePages);
        if (!mfn_b_IsReachable(fetchURL)) return false;
        std::string title;
        bool cancelled = false;
        if (!mfn_b_FetchTitle(fetchURL, record, title, cancelled)) {
            // A stop is not a failure: it neither counts towards kMaxFailures nor gives up the
            // batch.
            if (cancelled) break;
            if (++m_iFailures > kMaxFailures && m_iFetched == 0) return false;
            continue;
        }
        // This lock is declared after idle and so released before the busy mark is cleared:
        // whoever sees the worker idle finds the title in the cache.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mapCache[url] = {title, CKTime::GetCurrentTime().GetTime()};
        ++m_iFetched;
    }
    return true;
}

bool CWin32PageTitlePicker::mfn_b_FetchTitle(const std::string& url, CPTLookupThread* record, std::string& title,
                                             bool& cancelled) {
    CWebGet get;
    get.m_xTimeouts = m_xSettings.m_xTimeouts;
    get.m_sAgent = kAgent;
    get.m_fnCancel = [this, record] { return mfn_b_ShouldStop(record); };
    CPageTitleScanner scanner;
    // The scanner ends the transfer by returning false; fn_i_WebGet reports that as 0, so the
    // title is then taken as from a whole page.
    const int rc = fn_i_WebGet(url, get, [&](const char* data, size_t n) { return scanner.mfn_b_Feed(data, n); });
    // Both tests are needed: an abort with no stop flag set is handled as a failed fetch below.
    if (rc == eNetAbortedByCallback && mfn_b_ShouldStop(record)) {
        cancelled = true;
        return false;
    }
    if (rc == eNetHTTPReturnedError) {
        // The server answered without the page: no title, cached as such.
        fn_v_LogDebugMsg("no page title for %s: %s", url.c_str(), get.m_sError.c_str());
        title.clear();
        // Returning true also counts the page in m_iFetched, so a site that answers with error
        // pages does not end the batch as unreachable.
        return true;
    }
    if (rc != 0) {
        KLOG_ERROR(fn_s_Format("failed in fetching %s: %s", url.c_str(), get.m_sError.c_str()));
        return false;
    }
    title = scanner.mfn_s_GetTitle();
    return true;
}

void CWin32PageTitlePicker::mfn_v_StopThreads() {
    m_bStop = true;
    m_xWake.notify_all();
    if (!m_pThread) return;
    // The worker clears m_bHoldsHandle as it leaves, which ends the wait early.
    for (int32_t i = 0; i < kStopWaits && m_pThread->m_bHoldsHandle; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A thread still running sees the stop flag at its next test; it is
    // joined before its record goes.
    m_pThread->m_bStop = true;
    m_pThread->m_bHoldsHandle = false;
    // Taken out of eStarted, so the exchange at the end of mfn_v_ThreadMain finds another value
    // and leaves the state alone.
    m_pThread->m_iState = CPTLookupThread::eIdle;
}

void CWin32PageTitlePicker::mfn_v_Release() {
    bool any = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With neither titles nor wanted addresses there is nothing to write, and the cache file
        // on disk stays as it is.
        any = !m_mapCache.empty() || !m_setWanted.empty();
    }
    if (any && !mfn_b_Save()) KLOG_ERROR("");
    mfn_v_StopThreads();
    // The join comes before the clearing because a worker that outlasted the wait may still store
    // a title.
    mfn_v_JoinThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapCache.clear();
    m_setWanted.clear();
    m_vsStack.clear();
    m_iTop = 0;
}

bool CWin32PageTitlePicker::mfn_b_IsAllThreadsStopped() {
    return m_bStop && (!m_pThread || !m_pThread->m_bHoldsHandle);
}

int CWin32PageTitlePicker::mfn_i_GetPickedCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts the addresses still waiting in the stack, not the titles fetched.
    return m_iTop;
}

int CWin32PageTitlePicker::mfn_i_GetRunningThreadCount() {
    // A thread waiting for addresses does not count: the shell waits only
    // while pages are being fetched.
    return m_pThread && m_pThread->m_bHoldsHandle && m_pThread->m_bBusy ? 1 : 0;
}

// A record counts even after its thread has ended, until mfn_v_JoinThread drops it.
int CWin32PageTitlePicker::mfn_i_GetThreadCount() { return m_pThread ? 1 : 0; }

// Writes a temporary file beside the cache and renames it over the old one only when every step
// succeeded, so a failed save leaves the old cache whole. The order is a count, then address,
// title and time for each entry, then a count and the wanted addresses; mfn_b_Load reads the same
// order.
bool CWin32PageTitlePicker::mfn_b_Save() {
    const std::string& path = m_xSettings.m_sCacheFile;
    const std::string temp = path + ".tmp";
    CKFile file;
    file.m_bReportErrors = false;
    if (!file.mfn_b_Open(temp, "wb")) {
        KREPORT_SERIOUS(fn_s_Format("failed in creating %s: %s", temp.c_str(), std::strerror(errno)));
        return false;
    }
    try {
        CKArchive ar(&file, CKArchive::eStore);
        std::lock_guard<std::mutex> lock(m_mutex);
        ar << static_cast<uint32_t>(m_mapCache.size());
        for (const auto& [url, entry] : m_mapCache) {
            ar.WriteString(url);
            ar.WriteString(entry.m_sTitle);
            // Keeps the low 32 bits. mfn_b_Load widens them as unsigned, so 2200000000 is stored
            // as -2094967296 and comes back as 2200000000.
            ar << static_cast<int32_t>(static_cast<uint32_t>(entry.m_i64Time));
        }
        ar << static_cast<uint32_t>(m_setWanted.size());
        for (const std::string& url : m_setWanted) ar.WriteString(url);
    } catch (const std::exception&) {
        KLOG_CAUGHT("");
        file.mfn_v_Close();
        ::unlink(temp.c_str());
        return false;
    }
    // The stream is taken from the file object so that the results of flushing and closing can be
    // checked here: a full disk may show only then.
    FILE* stream = file.m_pStream;
    file.m_pStream = nullptr;
    bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
    // Kept at once, as later calls may change errno.
    int error = ok ? 0 : errno;
    // The close runs even after a failed flush, but the first error is the one reported.
    if (std::fclose(stream) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        KREPORT_SERIOUS(fn_s_Format("failed in writing %s: %s", path.c_str(), std::strerror(error)));
    }
    return ok;
}

bool CWin32PageTitlePicker::mfn_b_Load() {
    const std::string& path = m_xSettings.m_sCacheFile;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mapCache.clear();
        m_setWanted.clear();
    }
    // No cache yet is the normal first run, not a failure.
    if (path.empty() || ::access(path.c_str(), F_OK) != 0) return true;
    CKFile file;
    file.m_bReportErrors = false;
    if (!file.mfn_b_Open(path, "rb")) {
        KLOG_ERROR(fn_s_Format("failed in creating %s: %s", path.c_str(), std::strerror(errno)));
        return false;
    }
    try {
        CKArchive ar(&file, CKArchive::eLoad);
        // Stops a damaged count before its loop starts: with 120 bytes left and 12 per entry, a
        // count above 10 is refused. When the bytes left are not known (negative), only a negative
        // count is.
        const auto checkCount = [&](int32_t count, int64_t minBytes) {
            const int64_t left = ar.mfn_i64_BytesLeft();
            if (count < 0 || (left >= 0 && count > left / minBytes))
                throw CKException(fn_s_Format("%s is damaged: a count of %d", path.c_str(), count).c_str());
        };
        int32_t count = 0;
        ar >> count;
        checkCount(count, kMinEntryBytes);
        for (int32_t i = 0; i < count; ++i) {
            std::string url;
            CTitle entry;
            int32_t time = 0;
            ar.ReadString(url);
            ar.ReadString(entry.m_sTitle);
            ar >> time;
            // Through unsigned, so that a time stored with its top bit set does not turn negative.
            entry.m_i64Time = static_cast<uint32_t>(time);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_mapCache[url] = std::move(entry);
        }
        ar >> count;
        // A wanted address takes at least the 4 bytes of its string length.
        checkCount(count, 4);
        for (int32_t i = 0; i < count; ++i) {
            std::string url;
            ar.ReadString(url);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_setWanted.insert(url);
        }
        return true;
    } catch (const std::exception& e) {
        KLOG_CAUGHT("");
        const std::string text = fn_s_Format("%s: %s", path.c_str(), e.what());
        // Without a message handler the text goes to the event log, so the damage is reported
        // either way.
        if (m_fnShowMessage)
            m_fnShowMessage(text);
        else
            fn_v_LogEventMsg(">>>>message box: %s", text.c_str());
    } catch (...) {
        KLOG_CAUGHT("Exception is catched in genrating report function");
    }
    return false;
}
