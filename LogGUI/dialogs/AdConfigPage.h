// Copyright (c) Kurmo Rivex developers.
//
// CAdConfigPage: the project's advertising campaigns (description, the
// file whose requests count as views, the request that counts as a click).
// The list's rows are the working copy: New, Edit and Delete change only
// them; m_vAdvertising follows when the page takes its values.
// CAdEditDlg: one campaign's three texts (empty ones are accepted).
//
// Thread-safety: GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "config/ProjectData.h"
#include "dialogs/HtmlHelpDialog.h"
#include "dialogs/KurmoPropertySheet.h"
#include "foundation/KContainers.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CAdEditDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    explicit CAdEditDlg(QWidget* parent = nullptr);
    // IDOK (the members hold the texts) or IDCANCEL.
    int DoModal();

    std::string m_sName;
    std::string m_sFileName;
    std::string m_sClickString;
    QLineEdit* m_pName = nullptr;
    QLineEdit* m_pFileName = nullptr;
    QLineEdit* m_pClickString = nullptr;
};

class CAdConfigPage : public CSIPropertyPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_SELECT_AD_FIRST = 157 };

    CAdConfigPage();
    bool OnInitDialog() override;
    // Saving copies the rows' records into m_vAdvertising; never fails.
    bool DoDataExchange(bool saveToMembers) override;
    // Back: Servers in multi-server mode, ODBC for an ODBC source, else
    // File Names.
    int OnWizardBack() override;

    void mfn_v_FillList();
    void mfn_v_AddAdItem(const CAdvertisingDefinition& ad);
    void mfn_v_UpdateAdData();
    void OnNew();
    void OnEdit();
    void OnDelete();
    // The record of a row; null for a row without one.
    static CAdvertisingDefinition* mfn_p_GetRecord(QTreeWidgetItem* row);

    kvector<CAdvertisingDefinition> m_vAdvertising;

    QTreeWidget* m_pList = nullptr;
    QPushButton* m_pNew = nullptr;
    QPushButton* m_pEdit = nullptr;
    QPushButton* m_pDelete = nullptr;
};
