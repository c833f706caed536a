// Copyright (c) Kurmo Rivex developers.
//
// CWin32ProgressCallbackData: the desktop program's progress callback. In
// an interactive run it drives the progress dialog (CAnalyzeProgressDlg):
// the analysis thread's texts, ranges and positions are kept under a lock
// and handed to the GUI thread by a queued call (at most one pending), so
// that no widget is touched off the GUI thread; Cancel in the dialog is
// the stop request. In a batch run no dialog is made and every display
// call only records the values. An attached CPU limiter runs at every
// position report in both modes.
//
// Positions are 64-bit, the bar 32-bit: ranges above 2^30 are shifted right
// by 20 bits before they reach the bar, positions the same way.
//
// Thread-safety: construct, start and destroy on the GUI thread; the
// display calls and the stop test may come from any one worker thread.
#pragma once

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Progress.h"

class CAnalyzeProgressDlg;
class QWidget;

class CWin32ProgressCallbackData : public CProgressCallbackData {
public:
    // batch: no dialog. owner: the window the dialog keeps disabled (may be
    // null). limiter: not owned, may be null; started with cpuPercent.
    CWin32ProgressCallbackData(bool batch, QWidget* owner, CCPUPercentControler* limiter = nullptr,
                               double cpuPercent = 1.0);
    // Destroys the dialog (which enables its owner again).
    ~CWin32ProgressCallbackData() override;

    void mfn_v_SetMessage(const std::string& text) override;
    void mfn_v_SetRange(int64_t low, int64_t high) override;
    void mfn_v_SetPos(int64_t position) override;
    // True once Cancel was pressed (or a stop was requested).
    bool mfn_b_IsStopped() override;
    // Creates the dialog, centred and in front (interactive), and starts
    // the limiter. True.
    bool mfn_b_Start() override;

    // The dialog of an interactive run after mfn_b_Start; null in batch.
    CAnalyzeProgressDlg* mfn_p_GetDialog() const;

    // Bar values of a 64-bit range and position.
    static int32_t mfn_i_GetShift(int64_t low, int64_t high);
    static int32_t mfn_i_GetBarRange(int64_t low, int64_t high);
    static int32_t mfn_i_GetBarPos(int64_t low, int64_t high, int64_t position);

    // The values last reported (any thread).
    std::string mfn_s_GetMessage() const;
    void mfn_v_GetBar(int32_t& range, int32_t& pos) const;

private:
    // Posts one queued update of the dialog unless one is pending.
    void mfn_v_PostUpdate();
    // GUI thread: copies the recorded values into the dialog.
    void mfn_v_ApplyUpdate();

    // Constant after construction.
    const bool m_bBatch;
    QPointer<QWidget> m_pOwner;
    CCPUPercentControler* m_pLimiter;
    const double m_dCPUPercent;

    std::unique_ptr<CAnalyzeProgressDlg> m_pDialog;  // GUI thread; set before the worker starts

    // Guarded by m_lock.
    mutable std::mutex m_lock;
    std::string m_sMessage;
    int64_t m_i64Low = 0;
    int64_t m_i64High = 0;
    int32_t m_iBarRange = 1;
    int32_t m_iBarPos = 0;

    std::atomic<bool> m_bUpdatePending{false};
};
