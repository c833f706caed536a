// Copyright (c) Kurmo Rivex developers.
//
// The condition dialogs of the filter editor: one dialog per filter kind,
// opened on a condition to show and change its values.
//
// Thread-safety: GUI thread only.
#pragma once

class CFilterItem;
class CProjectData;
class QWidget;

// Shows the dialog of item's kind over parent. True on OK, with item
// updated; false on Cancel or for a kind without a dialog. project (may be
// null) offers its advertisements to the Advertising dialog.
bool fn_b_EditFilterCondition(QWidget* parent, CFilterItem& item, CProjectData* project);
