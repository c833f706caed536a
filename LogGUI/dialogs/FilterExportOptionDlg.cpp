// Copyright (c) Kurmo Rivex developers.
#include "dialogs/FilterExportOptionDlg.h"

#include <QDialogButtonBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Offers three radio buttons built from a table of control ids and texts, and reports the pick as
// its table index. The constructor makes the buttons in table order and mfn_i_GetOption scans them
// in that order, so moving a row changes what the returned number means.
struct SOptionRow {
    int m_iControl;
    const char* m_pszText;
};

// clang-format off
constexpr SOptionRow kOptions[] = {
    {1033, "All filters"},
    {1034, "Focused filter"},
    {1184, "Focused filter and children filters"},
};
// clang-format on

}  // namespace

CFilterExportOptionDlg::CFilterExportOptionDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Filter Export Option"));
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < 3; ++i) {
        m_pOptions[i] = new QRadioButton(QString::fromLatin1(kOptions[i].m_pszText), this);
        m_pOptions[i]->setObjectName(QString::number(kOptions[i].m_iControl));
        layout->addWidget(m_pOptions[i]);
    }
    // Radio buttons under one parent exclude each other, so this tick gives the dialog a valid
    // choice, 0, before the user touches it.
    m_pOptions[0]->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int CFilterExportOptionDlg::mfn_i_GetOption() const {
    for (int i = 0; i < 3; ++i) {
        if (m_pOptions[i]->isChecked()) return i;
    }
    return 0;
}
