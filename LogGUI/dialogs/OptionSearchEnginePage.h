// Copyright (c) Kurmo Rivex developers.
//
// The search-engine page of the options dialog: one row per URL entry of an engine
// (engine name, URL ID, phrase headers, default code page, code-page
// header), all rows of an engine carrying its id. The engines are rebuilt
// from the rows by merging them by name and URL ID. One row is edited in
// CSearchEngineEditDlg, whose code-page list holds the code pages this
// system can convert.
//
// Thread-safety: GUI thread only.
#pragma once

#include "dialogs/OptionTablePages.h"

class QComboBox;

class COptionSearchEnginePage : public COptionListPage {
    Q_OBJECT
public:
    enum EColumn { eName, eURLID, ePhraseHeader, eCodepage, eCodepageHeader, ColumnCount };

    explicit COptionSearchEnginePage(QWidget* parent = nullptr);

    void mfn_v_FillList() override;
    // Rebuilds m_vEngines from the rows.
    void mfn_v_UpdateData() override;

    void OnAdd() override;
    void OnEdit() override;
    // Merges the built-in engines into the rows shown.
    void OnReset() override;

    CSearchEngineList m_vEngines;

private:
    bool mfn_b_RunEditDialog(std::vector<std::string>& texts);
};

class CSearchEngineEditDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    explicit CSearchEngineEditDlg(QWidget* parent = nullptr);

    // The five texts (page column order) and the engines offered.
    void mfn_v_SetValues(const std::vector<std::string>& texts, const CSearchEngineList& engines);
    void accept() override;
    // Refills the URL ID list with the ids of the engine named name.
    void mfn_v_FillURLIDs(const QString& name);

    std::vector<std::string> m_vsTexts;
    QComboBox* m_pName = nullptr;
    QComboBox* m_pURLID = nullptr;
    QPlainTextEdit* m_pPhrase = nullptr;
    QComboBox* m_pCodepage = nullptr;
    QLineEdit* m_pCodepageHeader = nullptr;

private:
    CSearchEngineList m_vEngines;
};

// Fills combo with "Auto detect" (data 0) and the code pages this system
// can convert (data: the code page), sorted by text. True.
bool fn_b_FillCodepageListIntoCB(QComboBox* combo);
