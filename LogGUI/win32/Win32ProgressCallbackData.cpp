// Copyright (c) Kurmo Rivex developers.
#include "win32/Win32ProgressCallbackData.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "dialogs/AnalyzeProgressDlg.h"

namespace {
constexpr int64_t kLargeRange = int64_t(1) << 30;
constexpr int32_t kLargeRangeShift = 20;
}  // namespace

int32_t CWin32ProgressCallbackData::mfn_i_GetShift(int64_t low, int64_t high) {
    return high - low > kLargeRange ? kLargeRangeShift : 0;
}

int32_t CWin32ProgressCallbackData::mfn_i_GetBarRange(int64_t low, int64_t high) {
    const int64_t range = (high - low) >> mfn_i_GetShift(low, high);
    return static_cast<int32_t>(std::max<int64_t>(range, 1));
}

int32_t CWin32ProgressCallbackData::mfn_i_GetBarPos(int64_t low, int64_t high, int64_t position) {
    const int64_t pos = (std::min(position, high) - low) >> mfn_i_GetShift(low, high);
    return static_cast<int32_t>(std::max<int64_t>(pos, 0));
}

CWin32ProgressCallbackData::CWin32ProgressCallbackData(bool batch, QWidget* owner, CCPUPercentControler* limiter,
                                                       double cpuPercent)
    : m_bBatch(batch), m_pOwner(owner), m_pLimiter(limiter), m_dCPUPercent(cpuPercent) {}

CWin32ProgressCallbackData::~CWin32ProgressCallbackData() = default;

bool CWin32ProgressCallbackData::mfn_b_Start() {
    if (!m_bBatch) {
        m_pDialog.reset();
        m_pDialog = std::make_unique<CAnalyzeProgressDlg>(m_pOwner.data());
        m_pDialog->adjustSize();
        const QWidget* anchor = m_pOwner ? m_pOwner->window() : nullptr;
        const QRect area = anchor && anchor->isVisible() ? anchor->frameGeometry()
                           : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                              : QRect();
        if (area.isValid()) m_pDialog->move(area.center() - m_pDialog->rect().center());
        m_pDialog->show();
        m_pDialog->raise();
        m_pDialog->activateWindow();
    }
    if (m_pLimiter) m_pLimiter->mfn_v_Start(m_dCPUPercent);
    return true;
}

CAnalyzeProgressDlg* CWin32ProgressCallbackData::mfn_p_GetDialog() const { return m_pDialog.get(); }

void CWin32ProgressCallbackData::mfn_v_SetMessage(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sMessage = text;
    }
    mfn_v_PostUpdate();
}

void CWin32ProgressCallbackData::mfn_v_SetRange(int64_t low, int64_t high) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_i64Low = low;
        m_i64High = high;
        m_iBarRange = mfn_i_GetBarRange(low, high);
    }
    mfn_v_PostUpdate();
}

void CWin32ProgressCallbackData::mfn_v_SetPos(int64_t position) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_iBarPos = mfn_i_GetBarPos(m_i64Low, m_i64High, position);
    }
    mfn_v_PostUpdate();
    if (m_pLimiter) m_pLimiter->mfn_v_Limit();
}

bool CWin32ProgressCallbackData::mfn_b_IsStopped() {
    if (CProgressCallbackData::mfn_b_IsStopped()) return true;
    return m_pDialog && m_pDialog->mfn_i_GetStop() == 1;
}

std::string CWin32ProgressCallbackData::mfn_s_GetMessage() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sMessage;
}

void CWin32ProgressCallbackData::mfn_v_GetBar(int32_t& range, int32_t& pos) const {
    std::lock_guard<std::mutex> lock(m_lock);
    range = m_iBarRange;
    pos = m_iBarPos;
}

void CWin32ProgressCallbackData::mfn_v_PostUpdate() {
    if (m_bBatch || !m_pDialog || m_bUpdatePending.exchange(true)) return;
    // Queued onto the dialog's thread; dropped when the dialog is gone.
    QMetaObject::invokeMethod(m_pDialog.get(), [this] { mfn_v_ApplyUpdate(); }, Qt::QueuedConnection);
}

void CWin32ProgressCallbackData::mfn_v_ApplyUpdate() {
    m_bUpdatePending = false;
    std::string text;
    int32_t range = 1, pos = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        text = m_sMessage;
        range = m_iBarRange;
        pos = m_iBarPos;
    }
    if (!m_pDialog) return;
    m_pDialog->mfn_v_SetText(text);
    m_pDialog->mfn_v_SetBar(range, pos);
}
