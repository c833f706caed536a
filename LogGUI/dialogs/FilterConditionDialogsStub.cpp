// Copyright (c) Kurmo Rivex developers.
//
// Stand-in for the condition dialogs until they are built: every edit is
// a Cancel.
#include "dialogs/FilterConditionDialogs.h"

bool fn_b_EditFilterCondition(QWidget* /*parent*/, CFilterItem& /*item*/, CProjectData* /*project*/) { return false; }
