// Copyright (c) Kurmo Rivex developers.
//
// The entry point of the filter condition dialogs: edit one condition of a
// hit or visit filter in the dialog of its kind (FilterConditionDlg.h has
// the kinds' table).
//
// Thread-safety: GUI thread only.
#pragma once

#include <cstdint>
#include <memory>

class CFilterConditionDlg;
class CFilterItem;
class CProjectData;
class QWidget;

// Opens the dialog of item's kind modally over parent, showing item's
// values. True on OK with the values written back into item; false on
// Cancel or for a kind outside 0-26 (logged), item unchanged. project
// supplies the advertisements of the "Advertising" kind; NULL offers none.
bool fn_b_EditFilterCondition(QWidget* parent, CFilterItem& item, CProjectData* project);

// The dialog of kind, not yet shown and without values (call
// mfn_v_CopyIn); NULL for a kind outside 0-26. Its lists are read now from
// the global options and project.
std::unique_ptr<CFilterConditionDlg> fn_p_CreateFilterConditionDlg(int32_t kind, QWidget* parent,
                                                                   const CProjectData* project);
