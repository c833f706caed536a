// Copyright (c) Kurmo Rivex developers.
//
// The condition dialogs whose values are patterns typed as one text: the
// string list is shown joined (each value in double quotes, one blank
// between) and, on OK, cut again at blanks, commas and semicolons, a part
// in double quotes taken whole. CFilterTextDlg serves every such kind with
// its own caption and help topic; "HTTP Method" edits the text in a combo
// box of the common methods and "Referrer" can add the major search
// engines. No input is refused; an empty text gives an empty list.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QString>

#include "dialogs/FilterConditionDlg.h"

class QLineEdit;

class CFilterTextDlg : public CFilterConditionDlg {
    Q_OBJECT
public:
    CFilterTextDlg(const SFilterDialogRow& row, QWidget* parent);

    void mfn_v_CopyIn(const CFilterItem& item) override;
    // Always true. A text left as it was shown keeps the item's list as it
    // is, so values the text form cannot carry (an empty value, a double
    // quote, bytes that are not UTF-8) survive an OK without an edit.
    bool mfn_b_CopyOut(CFilterItem& item) override;

    QLineEdit* mfn_p_GetEdit() const { return m_pEdit; }

protected:
    // Without makeEdit the derived constructor must call mfn_v_SetEdit.
    CFilterTextDlg(const SFilterDialogRow& row, QWidget* parent, bool makeEdit);
    // The text's control, shown inside holder when that is not NULL.
    void mfn_v_SetEdit(QLineEdit* edit, QWidget* holder);

private:
    QLineEdit* m_pEdit = nullptr;
    QString m_sShown;
};

// "HTTP Method": the text in an editable combo box listing "GET", "POST",
// "HEAD" and "GET POST".
class CFilterMethodPage : public CFilterTextDlg {
    Q_OBJECT
public:
    CFilterMethodPage(const SFilterDialogRow& row, QWidget* parent);
};

// "Referrer": the button "Add major search engines" appends the patterns
// of the major web search engines to the text.
class CFilterRefererPage : public CFilterTextDlg {
    Q_OBJECT
public:
    CFilterRefererPage(const SFilterDialogRow& row, QWidget* parent);

public slots:
    void OnAddSearchEngines();
};
