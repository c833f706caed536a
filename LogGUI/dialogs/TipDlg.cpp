// Copyright (c) Kurmo Rivex developers.
#include "dialogs/TipDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>

#include "foundation/DataDir.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcTip[] = "1000";
const char* const kStartUpKey = "TipOfTheDay/StartUp";
const char* const kTipNoKey = "TipOfTheDay/TipNo";
}  // namespace

QStringList fn_x_ReadTips(const std::string& path) {
    QStringList tips;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return tips;
    while (!file.atEnd()) {
        // Trimming comes before both tests, so a line of blanks counts as empty and an indented
        // ";" line is still skipped.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char(';'))) tips << line;
    }
    return tips;
}

CTipDlg::CTipDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Tip of the Day"));
    QSettings settings;
    m_vTips = fn_x_ReadTips(fn_s_GetProgramDir() + "krvx.tip");
    m_iTipNo = settings.value(QLatin1String(kTipNoKey), 0).toInt();
    // The file may have become shorter since the number was stored: 9 with five tips goes back to
    // 0. With no tips the test 0 >= 0 holds too, so the index is 0.
    if (m_iTipNo < 0 || m_iTipNo >= m_vTips.size()) m_iTipNo = 0;

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto* heading = new QLabel(QStringLiteral("<b>Did you know...</b>"), this);
    m_pTip = new QLabel(this);
    m_pTip->setObjectName(QLatin1String(kIdcTip));
    m_pTip->setWordWrap(true);
    // Plain text keeps characters such as "<" in a tip from being read as markup.
    m_pTip->setTextFormat(Qt::PlainText);
    m_pTip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pTip->setMinimumSize(360, 90);
    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->addWidget(heading);
    text->addWidget(m_pTip, 1);
    panelLayout->addLayout(text, 1);

    m_pStartUp = new QCheckBox(QStringLiteral("Show tips on startup"), this);
    m_pStartUp->setChecked(settings.value(QLatin1String(kStartUpKey), 1).toInt() != 0);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* next = buttons->addButton(QStringLiteral("Next Tip"), QDialogButtonBox::ActionRole);
    // With a single tip the button would only show the same one again.
    next->setEnabled(m_vTips.size() > 1);
    buttons->addButton(QDialogButtonBox::Close)->setDefault(true);
    connect(next, &QPushButton::clicked, this, &CTipDlg::OnNextTip);
    // The Close button has the reject role, so it arrives here as rejected, not as a click handler
    // of its own.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_pStartUp);
    bottom->addStretch(1);
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(bottom);

    // The empty test must come first, as index 0 is not valid in an empty list.
    m_pTip->setText(m_vTips.isEmpty() ? QStringLiteral("The tips file is missing.") : m_vTips[m_iTipNo]);
}

// Both settings are saved on destruction, whichever way the dialog was closed. The check box can
// still be read here, because the child widgets are deleted later, by the base class destructor.
CTipDlg::~CTipDlg() {
    QSettings settings;
    settings.setValue(QLatin1String(kStartUpKey), m_pStartUp->isChecked() ? 1 : 0);
    // The number stored is that of the tip after the one on show: with five tips, 4 wraps to 0. An
    // empty list is handled apart, since the remainder by zero is undefined.
    settings.setValue(QLatin1String(kTipNoKey), m_vTips.isEmpty() ? 0 : (m_iTipNo + 1) % m_vTips.size());
}

// Asks the check box, which the constructor has set from the stored value, so the object must
// exist before a start-up call can be decided.
bool CTipDlg::mfn_b_IsWanted(bool explicitRequest) const { return explicitRequest || m_pStartUp->isChecked(); }

void CTipDlg::OnNextTip() {
    if (m_vTips.isEmpty()) return;
    m_iTipNo = (m_iTipNo + 1) % m_vTips.size();
    m_pTip->setText(m_vTips[m_iTipNo]);
}
