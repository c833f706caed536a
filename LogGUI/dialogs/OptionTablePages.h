// Copyright (c) Kurmo Rivex developers.
//
// The list pages of the options dialog. COptionListPage is the common
// frame: a multi-selection list whose rows are the working state, command
// buttons below it, a double click that edits. COptionAgentDataPage edits
// one two-column table of (name, word list, id) entries - the agent tables
// (browsers, mobile devices, spiders, operating systems, server attacks)
// by its kind, and, through COptionFileTypePage, the file-type groups,
// whose first six built-in rows keep their names and cannot be removed.
// One entry is edited in CAgentSpecEditDlg or CFileTypeEditDlg.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "config/RecognitionRecords.h"
#include "dialogs/OptionDlg.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

// Command ids of the list pages' buttons.
enum EOptionListButton : int {
    IDC_LIST_ADD = 1003,
    IDC_LIST_EDIT = 1004,
    IDC_LIST_REMOVE = 1005,
    IDC_LIST_IMPORT = 1006,
    IDC_LIST_RESET = 1121,
    IDC_LIST_EXPORT = 1122,
};

class COptionListPage : public CSAPrefsSubDlg {
    Q_OBJECT
public:
    // columns: heading and width; buttons: (id, text) in order.
    COptionListPage(const char* helpTopic, int listId, const std::vector<std::pair<const char*, int>>& columns,
                    const std::vector<std::pair<int, const char*>>& buttons, QWidget* parent = nullptr);

    QTreeWidget* mfn_p_GetList() const { return m_pList; }
    QPushButton* mfn_p_GetButton(int id) const;
    // The rows in list order that are selected.
    std::vector<int> mfn_x_GetSelectedRows() const;
    // The first selected row, or -1.
    int mfn_i_GetFirstSelectedRow() const;
    // Sets the width of a column to the larger of its contents and heading.
    void mfn_v_FitColumn(int column);

    // Fills the list, then the base initialisation.
    void OnInitDialog() override;
    // Reading rebuilds the members from the rows; nothing is refused.
    bool DoDataExchange(bool saveToMembers) override;
    // Add, Edit, Remove and Reset (or Clear) of the buttons.
    virtual void OnCommand(int id);
    virtual void mfn_v_FillList() = 0;
    virtual void mfn_v_UpdateData() = 0;
    virtual void OnAdd() = 0;
    virtual void OnEdit() = 0;
    virtual void OnReset() = 0;
    // Deletes every selected row.
    virtual void OnRemove();

protected:
    // Appends a row of texts with data as the item data.
    QTreeWidgetItem* mfn_p_AppendRow(const std::vector<std::string>& texts, int data);
    std::string mfn_s_CellText(int row, int column) const;

    QTreeWidget* m_pList = nullptr;
    std::vector<QPushButton*> m_vButtons;
};

// One agent table, or the file-type groups: name, word list, id.
class COptionAgentDataPage : public COptionListPage {
    Q_OBJECT
public:
    // kind: an agent list number (EAgentListType); -1 the file types.
    explicit COptionAgentDataPage(int kind = AGENT_BROWSER, QWidget* parent = nullptr);

    // The kind the dialog sets (browsers or mobile devices share a page class).
    void mfn_v_SetKind(int kind);
    int mfn_i_GetKind() const { return m_iKind; }

    void mfn_v_FillList() override;
    // Rebuilds m_vList from the rows.
    void mfn_v_UpdateData() override;

    void OnAdd() override;
    void OnEdit() override;
    // Refuses (message 165) when a protected row is selected.
    void OnRemove() override;
    void OnReset() override;

    CAgentList m_vList;

protected:
    struct SEntry {
        std::string m_sName;
        kvector<std::string> m_vsWords;
        int32_t m_iID = 0;
    };
    virtual std::vector<SEntry> mfn_x_GetEntries() const;
    virtual void mfn_v_SetEntries(const std::vector<SEntry>& entries);
    virtual void mfn_v_ResetEntries();
    // Rows before this one keep their names and cannot be removed.
    virtual int mfn_i_ProtectedRows() const { return 0; }
    // Runs the edit dialog on name and words; true on OK.
    virtual bool mfn_b_RunEditDialog(std::string& name, std::string& words, bool nameEnabled);

    int m_iKind;
};

class COptionFileTypePage : public COptionAgentDataPage {
    Q_OBJECT
public:
    explicit COptionFileTypePage(QWidget* parent = nullptr);
    CFileTypeList m_vFileTypes;

protected:
    std::vector<SEntry> mfn_x_GetEntries() const override;
    void mfn_v_SetEntries(const std::vector<SEntry>& entries) override;
    void mfn_v_ResetEntries() override;
    int mfn_i_ProtectedRows() const override { return 6; }
    bool mfn_b_RunEditDialog(std::string& name, std::string& words, bool nameEnabled) override;
};

class COptionSpiderPage : public COptionAgentDataPage {
    Q_OBJECT
public:
    explicit COptionSpiderPage(QWidget* parent = nullptr) : COptionAgentDataPage(AGENT_SPIDER, parent) {}
};
class COptionOSPage : public COptionAgentDataPage {
    Q_OBJECT
public:
    explicit COptionOSPage(QWidget* parent = nullptr) : COptionAgentDataPage(AGENT_OS, parent) {}
};
class COptionServerAttackPage : public COptionAgentDataPage {
    Q_OBJECT
public:
    explicit COptionServerAttackPage(QWidget* parent = nullptr) : COptionAgentDataPage(AGENT_SERVERATTACK, parent) {}
};

// Name and a multi-line list of one entry. On OK both are trimmed, line
// breaks become blanks, and an empty name is refused (message 163).
class CAgentSpecEditDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    // listLabel: "ID:" or "Extensions:".
    explicit CAgentSpecEditDlg(const char* listLabel = "ID:", QWidget* parent = nullptr);
    void mfn_v_SetValues(const std::string& caption, const std::string& helpTopic, const std::string& name,
                         const std::string& list, bool nameEnabled);
    void accept() override;

    std::string m_sName;
    std::string m_sList;
    QLineEdit* m_pName = nullptr;
    QPlainTextEdit* m_pList = nullptr;
};

// The file-type group editor: "Extensions:" in place of "ID:".
class CFileTypeEditDlg : public CAgentSpecEditDlg {
    Q_OBJECT
public:
    explicit CFileTypeEditDlg(QWidget* parent = nullptr) : CAgentSpecEditDlg("Extensions:", parent) {}
};

// The name typed into a dialog field: trimmed, control characters as blanks.
std::string fn_s_CleanDialogText(const std::string& text);
