// Copyright (c) Kurmo Rivex developers.
#include "win32/Win32ProgressCallbackData.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>

#include "dialogs/AnalyzeProgressDlg.h"

// Progress recorded on the worker thread is shown in a dialog that belongs to the GUI thread. The
// dialog is made by the start, not here, and until then changes are only recorded. The queued
// update carries no values; it reads the latest ones when it runs, so a burst of reports costs one
// refresh.
CWin32ProgressCallbackData::CWin32ProgressCallbackData(QWidget* owner, CCPUPercentControler* limiter,
                                                       double cpuPercent)
    : CBatchProgressCallbackData(limiter, cpuPercent), m_pOwner(owner) {}

CWin32ProgressCallbackData::~CWin32ProgressCallbackData() = default;

bool CWin32ProgressCallbackData::mfn_b_Start() {
    // Destroys an earlier dialog before the next is built; the assignment alone would build the
    // new one first.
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
    return CBatchProgressCallbackData::mfn_b_Start();
}

CAnalyzeProgressDlg* CWin32ProgressCallbackData::mfn_p_GetDialog() const { return m_pDialog.get(); }

bool CWin32ProgressCallbackData::mfn_b_IsStopped() {
    if (CProgressCallbackData::mfn_b_IsStopped()) return true;
    return m_pDialog && m_pDialog->mfn_i_GetStop() == 1;
}

void CWin32ProgressCallbackData::mfn_v_OnChange() {
    // exchange returns the old flag, so a report that finds an update pending leaves here.
    if (!m_pDialog || m_bUpdatePending.exchange(true)) return;
    // Queued onto the dialog's thread; dropped when the dialog is gone.
    QMetaObject::invokeMethod(m_pDialog.get(), [this] { mfn_v_ApplyUpdate(); }, Qt::QueuedConnection);
}

void CWin32ProgressCallbackData::mfn_v_ApplyUpdate() {
    // Cleared before the values are read: a change recorded after the read then posts a new update
    // instead of being lost.
    m_bUpdatePending = false;
    if (!m_pDialog) return;
    int32_t range = 1, pos = 0;
    mfn_v_GetBar(range, pos);
    m_pDialog->mfn_v_SetText(mfn_s_GetMessage());
    m_pDialog->mfn_v_SetBar(range, pos);
}
