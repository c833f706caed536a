// Copyright (c) Kurmo Rivex developers.
//
// CFilterExportOptionDlg: asks what of the filter tree an export writes -
// all filters, the focused filter, or the focused filter with the filters
// inside it (the values of EFilterExportScope).
//
// Thread-safety: GUI thread only.
#pragma once

#include "dialogs/HtmlHelpDialog.h"

class QRadioButton;

class CFilterExportOptionDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    explicit CFilterExportOptionDlg(QWidget* parent = nullptr);

    // The choice: 0 all, 1 focused, 2 focused and children. Read after OK.
    int mfn_i_GetOption() const;

private:
    QRadioButton* m_pOptions[3] = {};
};
