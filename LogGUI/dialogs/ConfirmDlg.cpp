// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ConfirmDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "foundation/EventLog.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcAlwaysRemind[] = "1043";
constexpr char kIdcMessage[] = "1044";
const char* const kMessageFormat =
    "Reports for %s - %s have been generated.\n\nDo you want to view the report now?";
// QSettings reads the slash as a separator between group and key.
const char* const kSettingKey = "Confirm/AlwaysRemind";
}  // namespace

CConfirmDlg::CConfirmDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Confirm"));
    // A missing entry counts as 1, and any nonzero number means on. QSettings() finds its store by
    // the application's organization and application names, so these must be set before a dialog
    // is constructed.
    m_bAlwaysRemind = QSettings().value(QLatin1String(kSettingKey), 1).toInt() != 0;

    m_pMessage = new QLabel(this);
    m_pMessage->setObjectName(QLatin1String(kIdcMessage));
    // Project and profile names go into this text, so characters such as < must not be read as
    // markup.
    m_pMessage->setTextFormat(Qt::PlainText);
    m_pMessage->setWordWrap(true);
    m_pAlwaysRemind = new QCheckBox(QStringLiteral("Always remind me"), this);
    m_pAlwaysRemind->setObjectName(QLatin1String(kIdcAlwaysRemind));
    m_pAlwaysRemind->setChecked(m_bAlwaysRemind);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    buttons->button(QDialogButtonBox::Yes)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pMessage);
    layout->addWidget(m_pAlwaysRemind);
    layout->addWidget(buttons);
}

// The member is written, not the check box, so a change of the box counts only once mfn_i_DoModal
// has copied it. The write also happens when the question was not shown.
CConfirmDlg::~CConfirmDlg() { QSettings().setValue(QLatin1String(kSettingKey), m_bAlwaysRemind ? 1 : 0); }

QString CConfirmDlg::mfn_s_GetMessage() const {
    return QString::fromStdString(fn_s_Format(kMessageFormat, m_sProjectName.c_str(), m_sProfileName.c_str()));
}

int CConfirmDlg::mfn_i_DoModal() {
    if (!m_bAlwaysRemind) return IDYES;
    // The names are public members set after construction, so the text can't be built earlier than
    // here.
    m_pMessage->setText(mfn_s_GetMessage());
    const int result = exec() == QDialog::Accepted ? IDYES : IDCANCEL;
    // The box is read after either answer, so clearing it and pressing No is remembered too.
    m_bAlwaysRemind = m_pAlwaysRemind->isChecked();
    return result;
}
