// Copyright (c) Kurmo Rivex developers.
//
// CAnalyzeProgressDlg: the modeless "Analyzing" dialog of an interactive
// analysis run: a two-line status text, a progress bar with the percentage
// on it and Cancel. Cancel (or Esc, or closing the window) only sets the
// stop flag: the dialog stays until the run has ended and the driver
// destroys it. While it lives, the window it was given to disable stays
// disabled; it is enabled again and brought to the front when the dialog
// goes.
//
// Thread-safety: a GUI-thread widget. Only the stop flag is read from the
// analysis thread (an atomic).
#pragma once

#include <QPointer>
#include <atomic>
#include <string>

#include "dialogs/HtmlHelpDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

class CAnalyzeProgressDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    // ownerToDisable: disabled now when enabled, enabled again when the
    // dialog is destroyed; may be null.
    explicit CAnalyzeProgressDlg(QWidget* ownerToDisable);
    ~CAnalyzeProgressDlg() override;

    void mfn_v_SetText(const std::string& text);
    // The bar's range is 0..range (at least 1) and its value pos.
    void mfn_v_SetBar(int32_t range, int32_t pos);

    // 1 once Cancel was pressed; stays 1.
    int mfn_i_GetStop() const { return m_iStop.load(); }

    // Controls, for tests and screenshots.
    QLabel* mfn_p_GetText() const { return m_pText; }
    QProgressBar* mfn_p_GetBar() const { return m_pBar; }
    QPushButton* mfn_p_GetCancel() const { return m_pCancel; }

public slots:
    // Sets the stop flag; the dialog stays open.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_pText = nullptr;
    QProgressBar* m_pBar = nullptr;
    QPushButton* m_pCancel = nullptr;
    std::atomic<int> m_iStop{0};
    QPointer<QWidget> m_pDisabledOwner;
};
