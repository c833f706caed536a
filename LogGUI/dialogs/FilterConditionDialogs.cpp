// Copyright (c) Kurmo Rivex developers.
#include "dialogs/FilterConditionDialogs.h"

#include "config/FilterItem.h"
#include "config/LogDataManager.h"
#include "dialogs/FilterCheckListDialogs.h"
#include "dialogs/FilterTextDialogs.h"
#include "dialogs/FilterValueDialogs.h"
#include "foundation/EventLog.h"

// Turns a filter kind into its dialog and runs the edit of one condition. The kind's table row is
// looked up first and handed to the dialog, which takes its caption, hint and help topic from it.
// Kinds with a layout of their own get their own class, list kinds get a check list, and the rest
// share the text dialog. fn_b_EditFilterCondition builds the dialog here, then lets mfn_b_Edit
// show it and write the result back.
std::unique_ptr<CFilterConditionDlg> fn_p_CreateFilterConditionDlg(int32_t kind, QWidget* parent,
                                                                   const CProjectData* project) {
    const SFilterDialogRow* row = fn_p_GetFilterDialogRow(kind);
    if (row == nullptr) return nullptr;
    switch (kind) {
    case FILTER_HTTPMETHOD: return std::make_unique<CFilterMethodPage>(*row, parent);
    case FILTER_REFERRER: return std::make_unique<CFilterRefererPage>(*row, parent);
    case FILTER_DAYOFWEEK: return std::make_unique<CFilterDayOfWeekPage>(*row, parent);
    case FILTER_TIME: return std::make_unique<CFilterTimePage>(*row, parent);
    case FILTER_CLIENTIP: return std::make_unique<CFilterVisitorIPPage>(*row, parent);
    case FILTER_VISITDEPTH: return std::make_unique<CFilterVisitDepthDlg>(*row, parent);
    case FILTER_SPIDER:
    case FILTER_ADVERTISING:
    case FILTER_COUNTRY:
    case FILTER_OS:
    case FILTER_BROWSER:
    case FILTER_STOLENOBJECT:
    case FILTER_VISITFILETYPE:
    case FILTER_FILETYPE: {
        // The rows are gathered before the dialog exists and moved into it, so later changes to
        // the global options or the project do not reach an open dialog.
        std::vector<SFilterCheckEntry> entries =
            fn_x_GetFilterCheckEntries(kind, fn_p_GetLogDataManager()->m_xOption, project);
        if (kind == FILTER_SPIDER) return std::make_unique<CFilterSpiderPage>(*row, parent, std::move(entries));
        return std::make_unique<CFilterCheckListDlg>(*row, parent, std::move(entries));
    }
    default: return std::make_unique<CFilterTextDlg>(*row, parent);
    }
}

// False covers both Cancel and an unknown kind, and the log entry is what tells them apart. The
// dialog is destroyed on return.
bool fn_b_EditFilterCondition(QWidget* parent, CFilterItem& item, CProjectData* project) {
    std::unique_ptr<CFilterConditionDlg> dialog = fn_p_CreateFilterConditionDlg(item.m_iType, parent, project);
    if (!dialog) {
        KLOG_ERROR(fn_s_Format("no condition dialog for filter kind %d", item.m_iType));
        return false;
    }
    return dialog->mfn_b_Edit(item);
}
