// Copyright (c) Kurmo Rivex developers.
//
// The Pre-processing and Post-processing pages of the schedule item editor
// (one class on two help topics): the programs run before and after the
// analyses, in order, with Add, Edit, Remove, Up and Down; and
// CProcessEditDlg, which edits one program, its working folder and its
// parameters.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "config/CommandItem.h"
#include "dialogs/HtmlHelpDialog.h"
#include "dialogs/KurmoPropertySheet.h"

class QLineEdit;
class QTreeWidget;

class CProcessEditDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    explicit CProcessEditDlg(QWidget* parent = nullptr);

    // Shows the dialog on the three texts; QDialog::Accepted with them read
    // back (blanks trimmed).
    int DoModal();

    std::string m_sApp;
    std::string m_sFolder;
    std::string m_sParam;

public slots:
    // Refuses an empty application (string 518).
    void accept() override;

private:
    QLineEdit* m_pApp = nullptr;
    QLineEdit* m_pFolder = nullptr;
    QLineEdit* m_pParam = nullptr;
};

class CScheduleEditPreProcessPage : public CSIPropertyPage {
    Q_OBJECT
public:
    // post: the post-processing page.
    explicit CScheduleEditPreProcessPage(bool post, QWidget* parent = nullptr);
    bool DoDataExchange(bool saveToMembers) override;

    void OnAdd();
    void OnEdit();
    void OnRemove();
    void OnUp();
    void OnDown();
    // Swaps rows a and b with their texts and selection; an index out of
    // range logs an error line.
    void mfn_v_ExchangeItemListItem(int a, int b);

    QTreeWidget* mfn_p_GetList() const { return m_pList; }

    std::vector<CCommandItem> m_vCommands;

private:
    void mfn_v_SetRow(int row, const std::string& app, const std::string& folder, const std::string& param);
    void mfn_v_FitColumns();
    // Rows selected, top down; empty after string 178.
    std::vector<int> mfn_x_GetSelectedRowsOrTell();

    QTreeWidget* m_pList = nullptr;
};
