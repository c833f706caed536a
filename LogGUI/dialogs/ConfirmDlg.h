// Copyright (c) Kurmo Rivex developers.
//
// CConfirmDlg: "Confirm" - asks after an interactive analysis whether to
// view the report now, with the check box "Always remind me". The box's
// state lives in the program's settings ("Confirm"/"AlwaysRemind", default
// 1); once it is cleared the dialog answers Yes by itself without being
// shown.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;

class CConfirmDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDYES = 6;
    static constexpr int IDCANCEL = 2;

    // Reads "AlwaysRemind" (default 1).
    explicit CConfirmDlg(QWidget* parent = nullptr);
    // Writes the box's state back to "AlwaysRemind".
    ~CConfirmDlg() override;

    // IDYES at once when "AlwaysRemind" is 0; otherwise shows the question
    // with the two names filled in and returns IDYES (Yes) or IDCANCEL (No).
    int mfn_i_DoModal();

    // The question before it is shown (for tests).
    QString mfn_s_GetMessage() const;
    QCheckBox* mfn_p_GetCheckBox() const { return m_pAlwaysRemind; }

    std::string m_sProjectName;
    std::string m_sProfileName;
    bool m_bAlwaysRemind = true;

private:
    QLabel* m_pMessage = nullptr;
    QCheckBox* m_pAlwaysRemind = nullptr;
};
