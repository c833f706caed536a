// Copyright (c) Kurmo Rivex developers.
//
// CTipDlg: "Tip of the Day" - one tip at a time from the tips file
// "krvx.tip" in the program folder (one tip a line; empty lines and lines
// starting with ";" are skipped), "Next Tip" goes on, and the check box
// "Show tips on startup". The settings are "TipOfTheDay/StartUp" (default
// 1) and "TipOfTheDay/TipNo", the tip shown next time.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QStringList>

#include "dialogs/HtmlHelpDialog.h"

class QCheckBox;
class QLabel;

// The tips of the file at path; empty when it cannot be read.
QStringList fn_x_ReadTips(const std::string& path);

class CTipDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    // Reads the settings and the tips of the program folder's "krvx.tip".
    explicit CTipDlg(QWidget* parent = nullptr);
    // Writes "StartUp" from the check box and "TipNo".
    ~CTipDlg() override;

    // Whether the dialog is wanted: an explicit request (the Help menu)
    // always, a start-up call only while "StartUp" is set.
    bool mfn_b_IsWanted(bool explicitRequest) const;
    // Shows the next tip.
    void OnNextTip();

private:
    QStringList m_vTips;
    int m_iTipNo = 0;
    QLabel* m_pTip = nullptr;
    QCheckBox* m_pStartUp = nullptr;
};
