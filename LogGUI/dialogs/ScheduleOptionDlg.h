// Copyright (c) Kurmo Rivex developers.
//
// CScheduleOptionDlg: "Schedule Option" - the account the schedule service
// is installed for: the Local System account (a system unit) or this
// account (as a normal user the user's own unit). The password fields are
// kept for the stored schedule; the service needs no password and none is
// ever handed to it.
//
// Thread-safety: GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/HtmlHelpDialog.h"

class CPasswordSecureEdit;
class QLabel;
class QLineEdit;
class QRadioButton;

class CScheduleOptionDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    explicit CScheduleOptionDlg(QWidget* parent = nullptr);
    ~CScheduleOptionDlg() override;

    // Fills the controls from the values (the confirmation takes the
    // password) and shows the dialog modally; QDialog::Accepted with the
    // values read back, else the values unchanged.
    int DoModal();

    int32_t m_iMode = -1;  // 0 Local System, 1 this account
    std::string m_sUser;
    std::string m_sPassword;
    std::string m_sConfirmPassword;

public slots:
    // Reads the controls; refuses differing passwords (string 527); an
    // empty user name turns mode 1 into 0.
    void accept() override;

private:
    void mfn_v_EnableAccount();

    QRadioButton* m_pLocalSystem = nullptr;
    QRadioButton* m_pThisAccount = nullptr;
    QLineEdit* m_pUser = nullptr;
    CPasswordSecureEdit* m_pPassword = nullptr;
    CPasswordSecureEdit* m_pConfirm = nullptr;
    QLabel* m_pPasswordLabel = nullptr;
    QLabel* m_pConfirmLabel = nullptr;
};
