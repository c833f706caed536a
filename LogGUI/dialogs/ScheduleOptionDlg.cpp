// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ScheduleOptionDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialogs/PasswordSecureEdit.h"
#include "foundation/StringUtil.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcPassword[] = "1045";
constexpr char kIdcConfirm[] = "1046";
constexpr char kIdcLocalSystem[] = "1182";
constexpr char kIdcThisAccount[] = "1183";
constexpr char kIdcUser[] = "1184";
constexpr char kIdcGroup[] = "1185";
constexpr char kIdcPasswordLabel[] = "1186";
constexpr char kIdcConfirmLabel[] = "1187";

}  // namespace

CScheduleOptionDlg::CScheduleOptionDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Schedule Option"));
    auto* group = new QGroupBox(QStringLiteral("Log on As"), this);
    group->setObjectName(QLatin1String(kIdcGroup));
    // Both radio buttons share the group box as parent, which makes them exclusive: checking one
    // unchecks the other.
    m_pLocalSystem = new QRadioButton(QStringLiteral("Local System Account"), group);
    m_pLocalSystem->setObjectName(QLatin1String(kIdcLocalSystem));
    m_pThisAccount = new QRadioButton(QStringLiteral("This Account:"), group);
    m_pThisAccount->setObjectName(QLatin1String(kIdcThisAccount));
    m_pUser = new QLineEdit(group);
    m_pUser->setObjectName(QLatin1String(kIdcUser));
    auto* example = new QLabel(QStringLiteral("(for example: webadmin)"), group);
    m_pPasswordLabel = new QLabel(QStringLiteral("Password:"), group);
    m_pPasswordLabel->setObjectName(QLatin1String(kIdcPasswordLabel));
    m_pPassword = new CPasswordSecureEdit(group);
    m_pPassword->setObjectName(QLatin1String(kIdcPassword));
    m_pConfirmLabel = new QLabel(QStringLiteral("Confirm Password:"), group);
    m_pConfirmLabel->setObjectName(QLatin1String(kIdcConfirmLabel));
    m_pConfirm = new CPasswordSecureEdit(group);
    m_pConfirm->setObjectName(QLatin1String(kIdcConfirm));

    auto* grid = new QGridLayout(group);
    grid->addWidget(m_pLocalSystem, 0, 0, 1, 2);
    grid->addWidget(m_pThisAccount, 1, 0);
    grid->addWidget(m_pUser, 1, 1);
    grid->addWidget(example, 2, 1);
    grid->addWidget(m_pPasswordLabel, 3, 0);
    grid->addWidget(m_pPassword, 3, 1);
    grid->addWidget(m_pConfirmLabel, 4, 0);
    grid->addWidget(m_pConfirm, 4, 1);
    grid->setColumnMinimumWidth(1, 200);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CScheduleOptionDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Listening to one button is enough, because with an exclusive pair each change of choice
    // toggles this one as well.
    connect(m_pLocalSystem, &QRadioButton::toggled, this, &CScheduleOptionDlg::mfn_v_EnableAccount);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

CScheduleOptionDlg::~CScheduleOptionDlg() = default;

int CScheduleOptionDlg::DoModal() {
    // Both password fields start with the stored password, so pressing OK without touching them
    // passes the comparison in accept. Any mode other than 1, including the initial -1, selects
    // Local System.
    m_sConfirmPassword = m_sPassword;
    (m_iMode == 1 ? m_pThisAccount : m_pLocalSystem)->setChecked(true);
    m_pUser->setText(QString::fromStdString(m_sUser));
    m_pPassword->setText(QString::fromStdString(m_sPassword));
    m_pConfirm->setText(QString::fromStdString(m_sConfirmPassword));
    // Needed besides the signal: when "This Account" is chosen first, the Local System button was
    // never checked, so it does not toggle and the signal stays silent.
    mfn_v_EnableAccount();
    return exec();
}

void CScheduleOptionDlg::mfn_v_EnableAccount() {
    const bool account = m_pThisAccount->isChecked();
    // The type is spelled out because the pointers are of different widget classes and a bare list
    // would have no common type to deduce. The labels are included so they grey out with their
    // fields.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_pUser, m_pPassword, m_pConfirm, m_pPasswordLabel,
                                                           m_pConfirmLabel})
        widget->setEnabled(account);
}

// Compares the passwords before any member is written, so a refused OK leaves the values as they
// were and the dialog open. The comparison is made in both modes, also while the fields are
// disabled.
void CScheduleOptionDlg::accept() {
    const std::string password = m_pPassword->mfn_s_GetPassword();
    const std::string confirm = m_pConfirm->mfn_s_GetPassword();
    if (password != confirm) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_PASSWORDS_MISMATCH), CLogGUIApp::eOk | CLogGUIApp::eIconStop);
        m_pPassword->setFocus();
        return;
    }
    m_iMode = m_pThisAccount->isChecked() ? 1 : 0;
    // The user name is trimmed but the password is taken as typed, since blanks may belong to it.
    m_sUser = m_pUser->text().trimmed().toStdString();
    m_sPassword = password;
    m_sConfirmPassword = confirm;
    // Must follow the trimming: "This Account" with a name of two blanks gives an empty name and
    // so mode 0. The password is stored all the same.
    if (m_iMode == 1 && m_sUser.empty()) m_iMode = 0;
    QDialog::accept();
}
