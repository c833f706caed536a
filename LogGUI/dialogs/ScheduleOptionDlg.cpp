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

CScheduleOptionDlg::CScheduleOptionDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Schedule Option"));
    auto* group = new QGroupBox(QStringLiteral("Log on As"), this);
    group->setObjectName(QStringLiteral("1185"));
    m_pLocalSystem = new QRadioButton(QStringLiteral("Local System Account"), group);
    m_pLocalSystem->setObjectName(QStringLiteral("1182"));
    m_pThisAccount = new QRadioButton(QStringLiteral("This Account:"), group);
    m_pThisAccount->setObjectName(QStringLiteral("1183"));
    m_pUser = new QLineEdit(group);
    m_pUser->setObjectName(QStringLiteral("1184"));
    auto* example = new QLabel(QStringLiteral("(for example: webadmin)"), group);
    m_pPasswordLabel = new QLabel(QStringLiteral("Password:"), group);
    m_pPasswordLabel->setObjectName(QStringLiteral("1186"));
    m_pPassword = new CPasswordSecureEdit(group);
    m_pPassword->setObjectName(QStringLiteral("1045"));
    m_pConfirmLabel = new QLabel(QStringLiteral("Confirm Password:"), group);
    m_pConfirmLabel->setObjectName(QStringLiteral("1187"));
    m_pConfirm = new CPasswordSecureEdit(group);
    m_pConfirm->setObjectName(QStringLiteral("1046"));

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
    connect(m_pLocalSystem, &QRadioButton::toggled, this, &CScheduleOptionDlg::mfn_v_EnableAccount);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

CScheduleOptionDlg::~CScheduleOptionDlg() = default;

int CScheduleOptionDlg::DoModal() {
    m_sConfirmPassword = m_sPassword;
    (m_iMode == 1 ? m_pThisAccount : m_pLocalSystem)->setChecked(true);
    m_pUser->setText(QString::fromStdString(m_sUser));
    m_pPassword->setText(QString::fromStdString(m_sPassword));
    m_pConfirm->setText(QString::fromStdString(m_sConfirmPassword));
    mfn_v_EnableAccount();
    return exec();
}

void CScheduleOptionDlg::mfn_v_EnableAccount() {
    const bool account = m_pThisAccount->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*>{m_pUser, m_pPassword, m_pConfirm, m_pPasswordLabel,
                                                           m_pConfirmLabel})
        widget->setEnabled(account);
}

void CScheduleOptionDlg::accept() {
    const std::string password = m_pPassword->mfn_s_GetPassword();
    const std::string confirm = m_pConfirm->mfn_s_GetPassword();
    if (password != confirm) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_PASSWORDS_MISMATCH), CLogGUIApp::eOk | CLogGUIApp::eIconStop);
        m_pPassword->setFocus();
        return;
    }
    m_iMode = m_pThisAccount->isChecked() ? 1 : 0;
    m_sUser = m_pUser->text().trimmed().toStdString();
    m_sPassword = password;
    m_sConfirmPassword = confirm;
    if (m_iMode == 1 && m_sUser.empty()) m_iMode = 0;
    QDialog::accept();
}
