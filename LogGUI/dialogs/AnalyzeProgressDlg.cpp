// Copyright (c) Kurmo Rivex developers.
#include "dialogs/AnalyzeProgressDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcText[] = "1024";
constexpr char kIdcBar[] = "1025";

}  // namespace

// No parent: disabling the owner must not disable the dialog's Cancel.
CAnalyzeProgressDlg::CAnalyzeProgressDlg(QWidget* ownerToDisable) : CHtmlHelpDialog(nullptr) {
    setWindowTitle(QStringLiteral("Analyzing"));
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_pText = new QLabel(this);
    m_pText->setObjectName(QLatin1String(kIdcText));
    m_pText->setWordWrap(true);
    // Two lines of status text, so that the dialog does not jump in size.
    m_pText->setMinimumHeight(m_pText->fontMetrics().lineSpacing() * 2 + 4);
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Status text is shown literally, so a < in it is not taken for markup.
    m_pText->setTextFormat(Qt::PlainText);

    m_pBar = new QProgressBar(this);
    m_pBar->setObjectName(QLatin1String(kIdcBar));
    // The bar starts as 0 of 1, that is 0%; a range of 0..0 would make Qt show a busy indicator
    // instead.
    m_pBar->setRange(0, 1);
    m_pBar->setValue(0);
    m_pBar->setFormat(QStringLiteral("%p%"));
    m_pBar->setTextVisible(true);

    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("2"));
    connect(m_pCancel, &QPushButton::clicked, this, &CAnalyzeProgressDlg::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pText);
    layout->addWidget(m_pBar);
    layout->addLayout(buttons);
    setMinimumWidth(380);

    // An owner that is already disabled is not remembered, so the destructor won't enable a window
    // that something else had disabled.
    if (ownerToDisable && ownerToDisable->isEnabled()) {
        m_pDisabledOwner = ownerToDisable;
        ownerToDisable->setEnabled(false);
    }
}

// The QPointer turns null if the owner is destroyed first, and then nothing is restored.
CAnalyzeProgressDlg::~CAnalyzeProgressDlg() {
    if (m_pDisabledOwner) {
        m_pDisabledOwner->setEnabled(true);
        m_pDisabledOwner->raise();
        m_pDisabledOwner->activateWindow();
    }
}

void CAnalyzeProgressDlg::mfn_v_SetText(const std::string& text) { m_pText->setText(QString::fromStdString(text)); }

// The range is set before the value because QProgressBar ignores a value outside its range: going
// from 0..1 to 50 with pos 20, the 20 would be dropped if it came first.
void CAnalyzeProgressDlg::mfn_v_SetBar(int32_t range, int32_t pos) {
    m_pBar->setRange(0, range < 1 ? 1 : range);
    m_pBar->setValue(pos);
}

// The base class's reject() is deliberately not called, since it would hide the dialog. The greyed
// button shows that the request was taken.
void CAnalyzeProgressDlg::reject() {
    m_iStop = 1;
    m_pCancel->setEnabled(false);
}

void CAnalyzeProgressDlg::closeEvent(QCloseEvent* event) {
    reject();
    event->ignore();
}
