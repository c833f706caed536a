// Copyright (c) Kurmo Rivex developers.
//
// CWin32ProgressCallbackData: the desktop program's progress callback of an
// interactive run. It drives the progress dialog (CAnalyzeProgressDlg): the
// values the base records on the analysis thread are handed to the GUI
// thread by a queued call (at most one pending), so that no widget is
// touched off the GUI thread; Cancel in the dialog is the stop request. An
// attached CPU limiter runs at every position report, as in the base. A
// batch run uses the base, which needs no Qt.
//
// Thread-safety: construct, start and destroy on the GUI thread; the
// display calls and the stop test may come from any one worker thread.
#pragma once

#include <QPointer>
#include <atomic>
#include <memory>

#include "win32/BatchProgressCallbackData.h"

class CAnalyzeProgressDlg;
class QWidget;

class CWin32ProgressCallbackData : public CBatchProgressCallbackData {
public:
    // owner: the window the dialog keeps disabled (may be null). limiter:
    // not owned, may be null; started with cpuPercent.
    explicit CWin32ProgressCallbackData(QWidget* owner, CCPUPercentControler* limiter = nullptr,
                                        double cpuPercent = 1.0);
    // Destroys the dialog (which enables its owner again).
    ~CWin32ProgressCallbackData() override;

    // True once Cancel was pressed (or a stop was requested).
    bool mfn_b_IsStopped() override;
    // Creates the dialog, centred and in front, and starts the limiter.
    // True.
    bool mfn_b_Start() override;

    // The dialog after mfn_b_Start.
    CAnalyzeProgressDlg* mfn_p_GetDialog() const;

protected:
    // Posts one queued update of the dialog unless one is pending.
    void mfn_v_OnChange() override;

private:
    // GUI thread: copies the recorded values into the dialog.
    void mfn_v_ApplyUpdate();

    // Constant after construction.
    QPointer<QWidget> m_pOwner;

    std::unique_ptr<CAnalyzeProgressDlg> m_pDialog;  // GUI thread; set before the worker starts

    std::atomic<bool> m_bUpdatePending{false};
};
