// Copyright (c) Kurmo Rivex developers.
//
// CProfileContentPage: the profile's report tree with a check box per
// report and per section, the row count ("Elements") and sort field
// ("Sorted By") of the selected report. It edits its own copy of the tree;
// titles are in the current report language and are built again when the
// language changes.
//
// Thread-safety: GUI thread only.
#pragma once

#include "config/ReportOption.h"
#include "dialogs/KurmoPropertySheet.h"

class QComboBox;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

class CProfileContentPage : public CSIPropertyPage {
    Q_OBJECT
public:
    static constexpr int kMaxElements = 10000;

    CProfileContentPage();
    bool OnInitDialog() override;
    // Saving reads the checks into the copy.
    bool DoDataExchange(bool saveToMembers) override;

    // Inserts node's children under parent (null: the top level).
    void mfn_v_FillReportTree(QTreeWidgetItem* parent, CReportOption* node);
    void mfn_v_RefillTree();
    // isexport of every node from its item's check (partly checked counts).
    void mfn_v_ReadCheckStates();

    void OnTvnSelchangedReportTree();
    void OnEnChangeElementsEdit(int value);
    void OnCbnSelendokSortfieldCb(int index);
    void OnSelectAll(bool on);

    // The item showing node; null when none.
    QTreeWidgetItem* mfn_p_FindItem(const CReportOption* node) const;

    CReportOption m_xReport;  // the page's copy of the tree
    bool m_bRefill = false;   // the language changed: rebuild on next show

    QTreeWidget* m_pTree = nullptr;
    QSpinBox* m_pElements = nullptr;
    QComboBox* m_pSortFields = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The selected report's node; null for none or a section (errors
    // logged).
    CReportOption* mfn_p_SelectedReport() const;
    void mfn_v_ReadChecks(QTreeWidgetItem* item);
};
