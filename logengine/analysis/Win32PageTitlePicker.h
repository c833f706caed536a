// Copyright (c) Kurmo Rivex developers.
//
// CWin32PageTitlePicker: the page-title picker the program installs in
// g_pPageTitlePicker. Requested page addresses are queued on a fixed-size
// stack (last in, first out) and fetched one at a time by one lookup thread
// over libcurl; each title is cached with its fetch time. The cache and the
// addresses reports asked for in vain are kept in "pt.dat" in the data
// folder from one batch of analyses to the next.
//
// A page address is a project's home page followed by a path from the logs.
// Before anything is fetched the address is checked: the path gets a "/"
// in front when it has none, a home page with "@" or "\" before its first
// "/" is refused, and the result must be an http or https address on the
// home page's own host. Addresses that start with no known home page are
// not fetched.
//
// pt.dat: uint32 n; n times string URL, string title, int32 fetch time
// (local wall-clock seconds, low 32 bits); uint32 m; m times string URL.
// Strings in the CKArchive form, little-endian.
//
// Thread-safety: the CPageTitlePicker calls come from one thread at a time
// (the analysis thread, or the GUI thread between runs); the lookup thread
// shares the cache, the address sets and the stack with them under m_mutex.
// The stop flags, the thread state and the counters are atomic. The lookup
// thread is joined before its record goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/NetTransfer.h"
#include "statdb/PageTitlePicker.h"

class CLogDataManager;

// What one batch of analyses fetches with, read at each mfn_b_Init.
struct CPageTitleSettings {
    std::string m_sCacheFile;  // "pt.dat" with its folder
    int32_t m_iCacheDays = 30;
    int32_t m_iCacheCount = 1000;  // the stack's size, clamped to 10..2000
    // The sites titles may come from: the projects' home pages.
    std::vector<std::string> m_vsHomePages;
    // The host whose resolution tells that the network is there; "" for the
    // host of the first page fetched.
    std::string m_sProbeHost;
    CNetTimeouts m_xTimeouts{5, 5, 5};
};

// The settings of the data root: its data folder's "pt.dat", the options of
// the node "pagetitle" and the home pages of its projects.
CPageTitleSettings fn_x_GetPageTitleSettings(CLogDataManager& root);

// The address fetched for url, "" when it is refused (see above). homePages
// are the allowed sites; the longest one url starts with is its site.
std::string fn_s_GetPageTitleFetchURL(const std::string& url, const std::vector<std::string>& homePages);

// One lookup thread and its state.
class CPTLookupThread {
public:
    enum EState : int32_t { eIdle = 0, eStarted = 1, eEnded = 2 };

    CPTLookupThread() = default;
    // Tells the thread to stop and joins it.
    virtual ~CPTLookupThread();
    CPTLookupThread(const CPTLookupThread&) = delete;
    CPTLookupThread& operator=(const CPTLookupThread&) = delete;

    // Tells the thread to stop and joins it (at most about a second while
    // it fetches: the fetch checks the stop flag).
    void mfn_v_Join();

    std::thread m_xThread;
    std::atomic<int32_t> m_iState{eIdle};
    // Set while the thread runs, until it ends or is given up on.
    std::atomic<bool> m_bHoldsHandle{false};
    // This thread alone is to stop.
    std::atomic<bool> m_bStop{false};
    // Set from taking an address off the stack until its title is stored.
    std::atomic<bool> m_bBusy{false};
};

class CWin32PageTitlePicker : public CPageTitlePicker {
public:
    // settings is called by every mfn_b_Init, on the calling thread.
    explicit CWin32PageTitlePicker(std::function<CPageTitleSettings()> settings);
    // Stops and joins the lookup thread. Does not save.
    ~CWin32PageTitlePicker() override;
    CWin32PageTitlePicker(const CWin32PageTitlePicker&) = delete;
    CWin32PageTitlePicker& operator=(const CWin32PageTitlePicker&) = delete;

    bool mfn_b_Init() override;
    void mfn_v_RequestTitle(const std::string& url) override;
    bool mfn_b_GetTitle(const std::string& url, std::string& title) override;
    void mfn_v_Release() override;
    bool mfn_b_IsAllThreadsStopped() override;
    void mfn_v_StopThreads() override;
    int mfn_i_GetPickedCount() override;
    // 1 while the lookup thread is fetching (or storing) a page.
    int mfn_i_GetRunningThreadCount() override;
    int mfn_i_GetThreadCount() override;

    // Replaces the cache and the wanted set by the file's; true when the file
    // is missing or was read. False after an error line (and the message)
    // when it is damaged or unreadable; what was read before stays.
    bool mfn_b_Load();
    // Writes the cache and the wanted set through a temporary file. False
    // after a line naming the file and the reason.
    bool mfn_b_Save();

    // Shows the text of a damaged cache file; default: an event line
    // ">>>>message box: %s". Set before mfn_b_Init.
    std::function<void(const std::string&)> m_fnShowMessage;

    // ---- For tests ----
    // Holds the lookup thread before its next fetch while set.
    std::atomic<bool> m_bHoldFetches{false};
    // Pages fetched and failures since the last mfn_b_Init.
    int32_t mfn_i_GetFetchedCount() const { return m_iFetched; }
    int32_t mfn_i_GetFailureCount() const { return m_iFailures; }

private:
    struct CTitle {
        std::string m_sTitle;
        int64_t m_i64Time = 0;
    };

    void mfn_v_StartThread();
    void mfn_v_PushURL(const std::string& url);
    void mfn_v_ThreadMain(CPTLookupThread* record);
    // The fetch loop: false when it gave up (no network, or more than 20
    // failures before any title).
    bool mfn_b_Lookup(CPTLookupThread* record);
    // Fetches one page's title into title; false when the page could not
    // be had (a cancel included).
    bool mfn_b_FetchTitle(const std::string& url, CPTLookupThread* record, std::string& title, bool& cancelled);
    bool mfn_b_ShouldStop(const CPTLookupThread* record) const;
    // Stops, joins and forgets the lookup thread.
    void mfn_v_JoinThread();
    bool mfn_b_IsReachable(const std::string& url);

    std::function<CPageTitleSettings()> m_fnSettings;
    // Written by mfn_b_Init while no lookup thread runs; read by it.
    CPageTitleSettings m_xSettings;

    std::mutex m_mutex;  // guards what follows up to m_vsStack
    std::condition_variable m_xWake;
    std::unordered_map<std::string, CTitle> m_mapCache;
    std::unordered_set<std::string> m_setWanted;
    std::unordered_set<std::string> m_setRequested;
    std::vector<std::string> m_vsStack;  // its size is the capacity
    int32_t m_iTop = 0;

    std::mutex m_reachMutex;  // guards m_iReachability
    int32_t m_iReachability = 0;  // 0 not probed, 1 reachable, 2 not

    std::atomic<bool> m_bStop{false};
    std::atomic<int32_t> m_iFailures{0};
    std::atomic<int32_t> m_iFetched{0};
    std::unique_ptr<CPTLookupThread> m_pThread;  // none until the first request
};
