// Copyright (c) Kurmo Rivex developers.
//
// CFilterConditionDlg: the base of the dialogs that edit one filter
// condition (CFilterItem) of a hit or visit filter, and the table of the 27
// condition kinds: the dialog class, caption, help topic and control id of
// each. A dialog copies the item's values in, lets the user edit them, and
// on OK copies them back into a copy of the item; a copy-out that fails
// (bad input) has told the user why and keeps the dialog open. Cancel
// leaves the item as it was.
//
// The kinds' dialogs themselves: FilterTextDialogs.h (patterns as text),
// FilterCheckListDialogs.h (names or ids from a known list),
// FilterValueDialogs.h (days, hours, IP range, visit depth). The entry
// point is FilterConditionDialogs.h.
//
// Thread-safety: GUI thread only.
#pragma once

#include <cstdint>

#include "config/FilterItem.h"
#include "dialogs/HtmlHelpDialog.h"

class QVBoxLayout;

// One row per condition kind, indexed by the kind.
struct SFilterDialogRow {
    int32_t m_iKind;
    const char* m_pszClassName;  // also the dialog's object name
    int32_t m_iDialogID;
    const char* m_pszCaption;
    const char* m_pszHelpTopic;  // "" for none: F1 shows the contents
    int32_t m_iControlID;        // the main control's id (its object name)
    const char* m_pszHint;       // static text above the control; "" none
};

// The row of kind; NULL outside 0-26.
const SFilterDialogRow* fn_p_GetFilterDialogRow(int32_t kind);

class CFilterConditionDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    // Caption, help topic and object name from row (which must outlive the
    // dialog); OK and Cancel below the body that the derived class fills.
    CFilterConditionDlg(const SFilterDialogRow& row, QWidget* parent);
    ~CFilterConditionDlg() override;

    // Shows item's values in the controls.
    virtual void mfn_v_CopyIn(const CFilterItem& item) = 0;
    // Writes the controls' values into item. False when the input is
    // refused: the user has been told (through the program's message box),
    // the offending control has the focus and item is unchanged.
    virtual bool mfn_b_CopyOut(CFilterItem& item) = 0;

    // Copies item in, runs the dialog modally and, on OK, copies the values
    // back into item. True on OK; false (item unchanged) otherwise.
    bool mfn_b_Edit(CFilterItem& item);

    int32_t mfn_i_GetKind() const { return m_xRow.m_iKind; }

public slots:
    // Copies out into the working copy; closes only when that succeeds.
    void accept() override;

protected:
    // Fits the dialog to its contents when it is first shown, once every
    // control (and wrapped hint) is in place.
    void showEvent(QShowEvent* event) override;

    // Adds the row's hint, followed by extra lines, as a wrapped static
    // text at the top of the body.
    void mfn_v_AddHint(const QString& extra = QString());

    // The derived dialog's controls go here, above the buttons.
    QVBoxLayout* m_pBody = nullptr;
    const SFilterDialogRow& m_xRow;

private:
    // The item being edited; updated by a successful accept.
    CFilterItem m_xWork;
    bool m_bSized = false;
};

// Message-box text of id from the GUI string table, shown through the
// program's message-box path (logged in batch mode).
void fn_v_FilterDialogMessage(uint32_t id);
