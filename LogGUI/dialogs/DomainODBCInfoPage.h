// Copyright (c) Kurmo Rivex developers.
//
// The ODBC page of a project's log source (CDomainODBCInfoPage): the data
// source name and the table. "..." picks a data source from the driver
// manager's list (CODBCDataSourceDlg, user and system DSNs) and lists its
// plain tables; Advanced (CODBCAdvancedOptionDlg with its row editor
// CFieldMappingEditDlg) maps the program's log fields to the table's
// columns, the mapping the ODBC log reader reads with. Catalogs are read
// through the engine's recordset layer (analysis/ODBCCatalog.h); a name
// from a catalog is never pasted into SQL text.
//
// Thread-safety: GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/ServerLogCfgData.h"
#include "dialogs/HtmlHelpDialog.h"
#include "dialogs/KurmoPropertySheet.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

// One row of the field table: the log field kind, the name shown (null:
// not offered) and the source the IIS logging table has for it.
struct SODBCFieldRow {
    int kind;
    const char* name;
    const char* source;  // "" when none
};
// The 31 rows, kinds 0 to 30.
const std::vector<SODBCFieldRow>& fn_x_GetODBCFieldRows();
// Entries of a confirmed mapping: one per log field kind.
constexpr size_t kODBCMappingSize = 33;

// The table's column names as a mapping names them: with the desktop-
// database driver every name in brackets (a name with a dot as two
// bracketed parts joined by the dot); otherwise only names with a blank.
std::vector<std::string> fn_x_FormMappingColumns(const std::vector<std::string>& names, bool accessDriver);

class CODBCDataSourceDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    explicit CODBCDataSourceDlg(QWidget* parent = nullptr);
    // IDOK (m_sDataSource holds the chosen name) or IDCANCEL.
    int DoModal();
    void accept() override;

    std::string m_sDataSource;
    QTreeWidget* m_pList;
};

class CFieldMappingEditDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    explicit CFieldMappingEditDlg(QWidget* parent = nullptr);
    // Fills the controls from the members; any source text is accepted.
    bool OnInitDialog();
    void mfn_v_FillSourceList();
    int DoModal();
    void accept() override;

    std::string m_sFieldName;
    std::string m_sSource;
    std::vector<std::string> m_vColumns;
    QComboBox* m_pSource;
    QLabel* m_pField;
};

class CODBCAdvancedOptionDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    enum : uint32_t { IDS_CONNECT_FAILED = 521 };

    explicit CODBCAdvancedOptionDlg(QWidget* parent = nullptr);
    // Fills the column list from the table's columns (a bracketed table
    // name loses its brackets). False: the data source cannot be reached
    // (string 521 shown) or has no columns catalog (error line).
    bool mfn_b_InitData(const std::string& dataSource, const std::string& table, const std::string& user,
                        const std::string& password);
    // The list from the mapping (made 33 entries long; an empty one gets the
    // IIS defaults when the columns have them all).
    void mfn_v_FillList();
    void mfn_v_UpdateDataFromList();
    bool mfn_b_CanUseDefaultMapping() const;
    void OnEdit();
    int DoModal();
    void accept() override;

    std::vector<std::string> m_vMapping;
    std::vector<std::string> m_vColumns;
    QTreeWidget* m_pList;
    // The row editor (tests script it); default: a CFieldMappingEditDlg.
    std::function<int(CFieldMappingEditDlg&)> m_fnRunEditor;
};

class CDomainODBCInfoPage : public CSIPropertyPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_NO_DSN = 519, IDS_NO_TABLE = 520 };

    explicit CDomainODBCInfoPage(QWidget* parent = nullptr);
    // Saving: the data source and table names trimmed; empty ones fail
    // (strings 519, 520). The user and password are not shown and keep
    // what was loaded.
    bool DoDataExchange(bool saveToMembers) override;
    int OnWizardNext() override;
    int OnWizardBack() override;
    // "...": a data source from the chooser, then its plain tables.
    void OnBrowseOdbc();
    // Advanced: the field mapping on a copy; OK writes it back.
    void OnAdvancedOption();
    // Lists the tables of dataSource into the combo (sorted, first
    // selected). False (combo unchanged) when it cannot be reached or has
    // no tables catalog.
    bool mfn_b_ListTables(const std::string& dataSource);

    CODBCInfo m_odbcInfo;
    // Chooses a data source: true with name set (tests script it);
    // default: CODBCDataSourceDlg.
    std::function<bool(std::string& name)> m_fnChooseDataSource;
    // Runs the Advanced dialog (tests script it); default: DoModal.
    std::function<int(CODBCAdvancedOptionDlg&)> m_fnRunAdvanced;

    QLineEdit* m_pDataSource;
    QComboBox* m_pTable;
};
