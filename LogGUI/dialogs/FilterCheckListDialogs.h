// Copyright (c) Kurmo Rivex developers.
//
// The condition dialogs whose values come from a known list: a one-column
// list with check boxes ("Name", or "File Type" for file types), filled in
// a fixed order, with "Select All" and "Clear All". On OK the values are
// rebuilt from the ticked rows in list order, by name or by id, so a value
// the list does not offer (a browser no longer known) is dropped.
// CFilterSpiderPage adds "All Spiders (include unknown spiders)", kept in
// the lowest byte of the item's flags.
//
// The entries of each kind come from fn_x_GetFilterCheckEntries: the
// project's advertisements, the regions and countries, the global OS,
// browser and spider lists, the global file types.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "dialogs/FilterConditionDlg.h"

class CLogOption;
class CProjectData;
class QCheckBox;
class QTreeWidget;
class QTreeWidgetItem;

// One row of a check list: a name (the value of name lists) and an id (the
// value of id lists).
struct SFilterCheckEntry {
    std::string m_sName;
    int32_t m_iID = 0;
};

// True for the kinds whose values are ids (countries, file types).
bool fn_b_IsFilterCheckListByID(int32_t kind);
// The rows of a check-list kind (9, 11, 14, 15, 16, 19, 23, 25) in list
// order; empty for other kinds. project may be NULL (no advertisements).
// Name lists offer each name once.
std::vector<SFilterCheckEntry> fn_x_GetFilterCheckEntries(int32_t kind, const CLogOption& option,
                                                          const CProjectData* project);

class CFilterCheckListDlg : public CFilterConditionDlg {
    Q_OBJECT
public:
    CFilterCheckListDlg(const SFilterDialogRow& row, QWidget* parent, std::vector<SFilterCheckEntry> entries);

    // Ticks the rows whose name (or id) is among the item's values.
    void mfn_v_CopyIn(const CFilterItem& item) override;
    // The ticked rows' names (or ids) become the item's list. Always true.
    bool mfn_b_CopyOut(CFilterItem& item) override;

    QTreeWidget* mfn_p_GetList() const { return m_pList; }
    bool mfn_b_IsChecked(int row) const;
    void mfn_v_SetChecked(int row, bool checked);

public slots:
    void OnSelectAll();
    virtual void OnClearAll();

protected:
    // Ticks or unticks every row.
    void mfn_v_CheckAll(bool checked);
    // A row's tick changed (not while the dialog sets ticks itself).
    virtual void mfn_v_OnItemChanged() {}

    bool m_bByID;
    // Set while the dialog changes ticks itself.
    bool m_bSetting = false;

private:
    QTreeWidget* m_pList = nullptr;
    std::vector<SFilterCheckEntry> m_vEntries;
};

class CFilterSpiderPage : public CFilterCheckListDlg {
    Q_OBJECT
public:
    CFilterSpiderPage(const SFilterDialogRow& row, QWidget* parent, std::vector<SFilterCheckEntry> entries);

    // The names, then "All Spiders" from the flags' lowest byte; with it
    // set every row is ticked, as a click on the box does.
    void mfn_v_CopyIn(const CFilterItem& item) override;
    // The names, and the flags' lowest byte 1 with "All Spiders", else 0
    // (the other bits kept).
    bool mfn_b_CopyOut(CFilterItem& item) override;

    QCheckBox* mfn_p_GetAllSpiders() const { return m_pAllSpiders; }

public slots:
    // Ticks every spider, whatever the box's new state.
    void OnAllSpiders();
    // Also unticks "All Spiders".
    void OnClearAll() override;

protected:
    // Unticks "All Spiders" while any spider is unticked.
    void mfn_v_OnItemChanged() override;

private:
    QCheckBox* m_pAllSpiders = nullptr;
};
