// Copyright (c) Kurmo Rivex developers.
//
// CVersionCheck: the start-up check for a newer version. On a thread of its
// own it resolves the probe host, fetches "/update/krvxver.txt" from the
// update server (the newest version as hexadecimal text, 1 to 20
// characters) and, when that is above kCurrentConfigVersion,
// "/update/krvxnew.txt" (the announcement, 1 to 800 characters). The
// announcement is shown as plain text in a box without a modal lock, with
// Yes and No; Yes opens the download page. When the probe host does not
// resolve the check runs again after 10 minutes, until it does. Batch runs
// never check.
//
// The server, the download page and the probe host are settings: the keys
// "VersionCheck/Server", "VersionCheck/DownloadPage" and
// "VersionCheck/ProbeHost" of the program's settings file, overridden by the
// environment variables KRVX_UPDATE_SERVER, KRVX_DOWNLOAD_PAGE and
// KRVX_UPDATE_PROBE_HOST when set (an empty probe host never resolves).
//
// Thread-safety: a GUI-thread object; the worker reaches it only through a
// queued call. The destructor cancels and joins the worker.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

class QWidget;

struct CVersionCheckSettings {
    std::string m_sServer = "http://update.example.com";
    std::string m_sDownloadPage = "http://www.example.com/download.html?ref=appupdate";
    std::string m_sProbeHost = "www.example.com";

    // The settings file's values over the defaults, the environment's over
    // those.
    static CVersionCheckSettings mfn_x_Load();
};

// What one check found.
enum class EVersionCheckResult : int { eUnreachable = 0, eNothingNew = 1, eNewVersion = 2 };

// The version text read as hexadecimal ("%x"); true with version set when
// the text holds 1 to 20 characters and starts with a hexadecimal number.
bool fn_b_ParseVersionText(const std::string& text, uint32_t& version);

// One check on the calling thread: eNewVersion with the announcement when
// the server announces a version above kCurrentConfigVersion with a text of
// 1 to 800 characters. cancel, when set, ends the fetches early.
EVersionCheckResult fn_e_CheckVersion(const CVersionCheckSettings& settings, std::string& announcement,
                                      const std::function<bool()>& cancel = {});

class CVersionCheck : public QObject {
    Q_OBJECT
public:
    // The wait before another try after an unreachable network.
    static constexpr int kRetryMs = 600000;

    // owner: the main window the announcement belongs to; may be null.
    CVersionCheck(QWidget* owner, CVersionCheckSettings settings);
    ~CVersionCheck() override;
    CVersionCheck(const CVersionCheck&) = delete;
    CVersionCheck& operator=(const CVersionCheck&) = delete;

    // Starts a check unless one runs or the program runs in batch mode.
    void mfn_v_Start();
    bool mfn_b_IsRetryArmed() const { return m_xRetry.isActive(); }
    const QTimer& mfn_x_GetRetryTimer() const { return m_xRetry; }

    // Opens the download page; default: the desktop's browser.
    std::function<void(const std::string& url)> m_fnOpenURL;

signals:
    // After each check, on the GUI thread (the announcement box, when there
    // is one, is open by then).
    void checkFinished(int result);

private:
    // GUI thread: what the worker found.
    void mfn_v_OnResult(EVersionCheckResult result, const std::string& announcement);
    void mfn_v_Join();

    QPointer<QWidget> m_pOwner;
    CVersionCheckSettings m_xSettings;
    QTimer m_xRetry;
    std::thread m_xWorker;
    std::atomic<bool> m_bCancel{false};
    bool m_bRunning = false;
};
