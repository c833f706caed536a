// Copyright (c) Kurmo Rivex developers.
#include "shell/VersionCheck.h"

#include <QMessageBox>
#include <QSettings>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

#include "analysis/WebPageFetch.h"
#include "config/ConfigVersion.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "shell/CommandLine.h"
#include "shell/GuiStrings.h"
#include "win32/Win32Shell.h"

namespace {

// A check runs on a worker thread and its outcome is handled on the GUI thread. The start launches
// the worker with a copy of the settings; the worker resolves the probe host, fetches up to two
// texts and posts the result back as a queued call. The handler for that call clears the running
// flag, joins the worker, then arms the single-shot retry timer, which leads back to the start, or
// shows the announcement. The cancel flag is atomic because the GUI thread sets it while the
// worker may be reading it.
constexpr size_t kMaxVersionText = 20;
constexpr size_t kMaxAnnouncement = 800;

// The content value has on entry is the default, so callers pass a field that already holds one. A
// variable that is set but empty still replaces it.
void fn_v_ReadSetting(QSettings& settings, const char* key, const char* variable, std::string& value) {
    value = settings.value(QLatin1String(key), QString::fromStdString(value)).toString().toStdString();
    if (const char* env = std::getenv(variable)) value = env;
}

std::string fn_s_Join(const std::string& server, const char* path) {
    // path brings its own leading slash, so those at the end of server go first: "host//" and
    // "/a.txt" give "host/a.txt".
    std::string url = server;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + path;
}

}  // namespace

CVersionCheckSettings CVersionCheckSettings::mfn_x_Load() {
    CVersionCheckSettings out;
    QSettings settings;
    fn_v_ReadSetting(settings, "VersionCheck/Server", "KRVX_UPDATE_SERVER", out.m_sServer);
    fn_v_ReadSetting(settings, "VersionCheck/DownloadPage", "KRVX_DOWNLOAD_PAGE", out.m_sDownloadPage);
    fn_v_ReadSetting(settings, "VersionCheck/ProbeHost", "KRVX_UPDATE_PROBE_HOST", out.m_sProbeHost);
    return out;
}

bool fn_b_ParseVersionText(const std::string& text, uint32_t& version) {
    if (text.empty() || text.size() > kMaxVersionText) return false;
    unsigned int value = 0;
    // %x stops at the first character that is not a hexadecimal digit, so a line break at the end
    // does no harm: "1F\n" gives 31. On failure version keeps its old value.
    if (std::sscanf(text.c_str(), "%x", &value) != 1) return false;
    version = value;
    return true;
}

EVersionCheckResult fn_e_CheckVersion(const CVersionCheckSettings& settings, std::string& announcement,
                                      const std::function<bool()>& cancel) {
    announcement.clear();
    // Only this outcome leads to a retry; a version text that cannot be read counts as nothing
    // new.
    if (!fn_b_ResolveHost(settings.m_sProbeHost)) return EVersionCheckResult::eUnreachable;
    CWebWorld web(settings.m_sProbeHost);
    web.m_fnCancel = cancel;
    uint32_t version = 0;
    if (!fn_b_ParseVersionText(web.mfn_s_GetWebPage(fn_s_Join(settings.m_sServer, "/update/krvxver.txt")), version) ||
        version <= kCurrentConfigVersion)
        return EVersionCheckResult::eNothingNew;
    std::string text = web.mfn_s_GetWebPage(fn_s_Join(settings.m_sServer, "/update/krvxnew.txt"));
    if (text.empty() || text.size() > kMaxAnnouncement) return EVersionCheckResult::eNothingNew;
    announcement = std::move(text);
    return EVersionCheckResult::eNewVersion;
}

CVersionCheck::CVersionCheck(QWidget* owner, CVersionCheckSettings settings)
    : m_pOwner(owner), m_xSettings(std::move(settings)) {
    m_xRetry.setSingleShot(true);
    m_xRetry.setInterval(kRetryMs);
    connect(&m_xRetry, &QTimer::timeout, this, &CVersionCheck::mfn_v_Start);
    m_fnOpenURL = [](const std::string& url) { fn_b_OpenUrl(QUrl(QString::fromStdString(url))); };
}

CVersionCheck::~CVersionCheck() {
    // Set before the join, so that a fetch in progress can end early instead of holding up the GUI
    // thread.
    m_bCancel = true;
    mfn_v_Join();
}

void CVersionCheck::mfn_v_Join() {
    if (m_xWorker.joinable()) m_xWorker.join();
}

void CVersionCheck::mfn_v_Start() {
    if (fn_b_IsBatchMode() || m_bRunning) return;
    m_xRetry.stop();
    // The last worker must be joined before m_xWorker is assigned: assigning to a joinable
    // std::thread ends the program.
    mfn_v_Join();
    m_bRunning = true;
    m_xWorker = std::thread([this, settings = m_xSettings] {
        std::string announcement;
        EVersionCheckResult result = EVersionCheckResult::eNothingNew;
        // An exception leaving the thread function would end the program. Once caught, the result
        // stays eNothingNew and is still posted, so m_bRunning gets cleared.
        try {
            result = fn_e_CheckVersion(settings, announcement, [this] { return m_bCancel.load(); });
        } catch (...) {
            KLOG_CAUGHT("");
        }
        // Queued: dropped when the object is gone before the GUI thread
        // gets to it (the destructor joins this thread first).
        QMetaObject::invokeMethod(
            this, [this, result, announcement] { mfn_v_OnResult(result, announcement); }, Qt::QueuedConnection);
    });
}

void CVersionCheck::mfn_v_OnResult(EVersionCheckResult result, const std::string& announcement) {
    m_bRunning = false;
    mfn_v_Join();
    if (result == EVersionCheckResult::eUnreachable) {
        m_xRetry.start();
    } else if (result == EVersionCheckResult::eNewVersion) {
        auto* box = new QMessageBox(QMessageBox::Information,
                                    QString::fromStdString(fn_s_LoadGuiString(IDS_NEW_VERSION_AVAILABLE)),
                                    QString::fromStdString(announcement), QMessageBox::Yes | QMessageBox::No,
                                    m_pOwner.data());
        box->setTextFormat(Qt::PlainText);
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        const std::string page = m_xSettings.m_sDownloadPage;
        // With this as the context object the connection ends with the check, so a box that
        // outlives it cannot reach m_fnOpenURL.
        connect(box, &QMessageBox::finished, this, [this, box, page] {
            if (box->clickedButton() == box->button(QMessageBox::Yes) && m_fnOpenURL) m_fnOpenURL(page);
        });
        box->show();
    }
    emit checkFinished(static_cast<int>(result));
}
