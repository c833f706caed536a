// Copyright (c) Kurmo Rivex developers.
#include "dialogs/DomainODBCInfoPage.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "analysis/ODBCCatalog.h"
#include "dialogs/ProfilePropertySheet.h"
#include "dialogs/ProjectSourcePages.h"
#include "foundation/EventLog.h"
#include "foundation/StringUtil.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"

namespace {

// These are the sheet's result codes under short names, used for the dialogs' results throughout.
constexpr int IDOK = CKurmoPropertySheet::IDOK;
constexpr int IDCANCEL = CKurmoPropertySheet::IDCANCEL;
constexpr uint32_t IDS_SELECT_ITEM = 178;
constexpr int kLoginTimeout = 120;
constexpr int kQueryTimeout = 1200;

QString fn_q(const std::string& text) { return QString::fromStdString(text); }

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can have. The conversion goes byte by byte.
std::string fn_s_Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// accept and reject are virtual, so these connections reach the overrides of the dialogs below,
// which store their results before closing.
QDialogButtonBox* fn_p_OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

int fn_i_Run(QDialog& dialog) { return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

QTreeWidget* fn_p_MakeList(QWidget* parent, const QStringList& headings) {
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    list->setHeaderLabels(headings);
    return list;
}

}  // namespace

// clang-format off
const std::vector<SODBCFieldRow>& fn_x_GetODBCFieldRows() {
    // The first number is the index into m_vMapping, so it must stay below kODBCMappingSize. A
    // null name keeps the row out of the list, and an empty source means there is no default: row
    // 8, "Server Port", is listed but starts blank. The source itself must not be null, because
    // mfn_b_CanUseDefaultMapping dereferences it.
    static const std::vector<SODBCFieldRow> rows = {
        {0,  "Client IP Address",     "[ClientHost]"},
        {1,  nullptr,                 ""},
        {2,  "User Name",             "[username]"},
        {3,  nullptr,                 ""},
        {4,  "Server Name",           "[machine]"},
        {5,  nullptr,                 ""},
        {6,  nullptr,                 ""},
        {7,  "Server IP",             "[serverip]"},
        {8,  "Server Port",           ""},
        {9,  "Method",                "[operation]"},
        {10, nullptr,                 ""},
        {11, "Protocol Version",      ""},
        {12, "Date&Time",             "[LogTime]"},
        {13, nullptr,                 ""},
        {14, nullptr,                 ""},
        {15, nullptr,                 ""},
        {16, "Bytes Sent",            "[bytessent]"},
        {17, "Bytes Received",        "[bytesrecvd]"},
        {18, "First Line of Request", ""},
        {19, "URI Query",             "[parameters]"},
        {20, nullptr,                 ""},
        {21, "URI Stem",              "[target]"},
        {22, "Protocol Status",       "[servicestatus]"},
        {23, "Substatus",             ""},
        {24, "Win32 Status",          "[win32status]"},
        {25, "Service Name",          "[service]"},
        {26, "Time Taken",            "[processingtime]"},
        {27, "Referrer",              ""},
        {28, "User Agent",            ""},
        {29, "Cookie",                ""},
        {30, "ProcessID",             ""},
    };
    return rows;
}
// clang-format on

std::vector<std::string> fn_x_FormMappingColumns(const std::vector<std::string>& names, bool accessDriver) {
    std::vector<std::string> columns;
    for (const std::string& name : names) {
        if (accessDriver) {
            // For the Access driver every name is bracketed, and the first dot separates two
            // parts: "Log.Time" becomes "[Log].[Time]", "LogTime" becomes "[LogTime]", and "a.b.c"
            // becomes "[a].[b.c]".
            const size_t dot = name.find('.');
            columns.push_back(dot == std::string::npos
                                  ? "[" + name + "]"
                                  : "[" + name.substr(0, dot) + "].[" + name.substr(dot + 1) + "]");
        } else {
            // With other drivers only a name containing a space needs brackets: "Log Time" becomes
            // "[Log Time]", while "LogTime" stays as it is.
            columns.push_back(name.find(' ') == std::string::npos ? name : "[" + name + "]");
        }
    }
    return columns;
}

// ---- Data source chooser

CODBCDataSourceDlg::CODBCDataSourceDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Select Data Source"));
    auto* layout = new QVBoxLayout(this);
    m_pList = fn_p_MakeList(this, {QStringLiteral("Data Source Name"), QStringLiteral("Driver"), QStringLiteral("Type")});
    layout->addWidget(new QLabel(QStringLiteral("Select the data source the web server logs into:"), this));
    layout->addWidget(m_pList);
    layout->addWidget(fn_p_OkCancel(this));
    kvector<CODBCDataSourceInfo> sources;
    std::string error;
    // A failed listing is only logged; the dialog still opens with whatever sources were
    // collected, possibly none.
    if (!fn_b_ListODBCDataSources(sources, error)) KLOG_ERROR(error);
    // An item constructed with the list as its parent adds itself to that list, which then owns
    // it.
    for (const CODBCDataSourceInfo& source : sources)
        new QTreeWidgetItem(m_pList, {fn_q(source.name), fn_q(source.description),
                                      source.system ? QStringLiteral("System") : QStringLiteral("User")});
    // Preselecting the first source lets OK work at once. An empty list has no current item, and
    // accept() tests for that.
    if (m_pList->topLevelItemCount()) m_pList->setCurrentItem(m_pList->topLevelItem(0));
    for (int i = 0; i < 2; ++i) {
        m_pList->resizeColumnToContents(i);
        // The width is the content plus 24, but at least 160: a content width of 100 gives 160,
        // one of 150 gives 174.
        m_pList->setColumnWidth(i, std::max(m_pList->columnWidth(i) + 24, 160));
    }
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, &CODBCDataSourceDlg::accept);
    resize(480, 300);
}

// Without a current item the dialog stays open, so an IDOK result means that m_sDataSource was
// taken from a row. The name is stored before the base class closes the dialog.
void CODBCDataSourceDlg::accept() {
    const QTreeWidgetItem* item = m_pList->currentItem();
    if (!item) return;
    m_sDataSource = item->text(0).toStdString();
    CHtmlHelpDialog::accept();
}

int CODBCDataSourceDlg::DoModal() { return fn_i_Run(*this); }

// ---- Row editor

CFieldMappingEditDlg::CFieldMappingEditDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Field Mapping Edit"));
    auto* layout = new QGridLayout(this);
    m_pField = new QLabel(this);
    m_pSource = new QComboBox(this);
    // The field is editable so that a source that is not among the columns can be typed, which
    // also keeps the editor usable when no columns could be read.
    m_pSource->setEditable(true);
    m_pSource->setMinimumWidth(220);
    layout->addWidget(new QLabel(QStringLiteral("Field:"), this), 0, 0);
    layout->addWidget(m_pField, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Mapping Source:"), this), 1, 0);
    layout->addWidget(m_pSource, 1, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(2, 1);
    layout->addWidget(fn_p_OkCancel(this), 3, 0, 1, 2);
}

void CFieldMappingEditDlg::mfn_v_FillSourceList() {
    m_pSource->clear();
    // Sorting works on a copy, so m_vColumns keeps the order in which it was handed over.
    std::vector<std::string> sorted = m_vColumns;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& column : sorted) m_pSource->addItem(fn_q(column));
}

// The list is filled first because adding an item to an empty combo box makes it current and puts
// its text into the edit field. Setting the edit text afterwards brings back the row's own source.
bool CFieldMappingEditDlg::OnInitDialog() {
    mfn_v_FillSourceList();
    m_pField->setText(fn_q(m_sFieldName));
    m_pSource->setEditText(fn_q(m_sSource));
    return true;
}

void CFieldMappingEditDlg::accept() {
    m_sSource = m_pSource->currentText().toStdString();
    CHtmlHelpDialog::accept();
}

// The fields are loaded from the members on every call, so m_vColumns, m_sFieldName and m_sSource
// must be set before it.
int CFieldMappingEditDlg::DoModal() {
    OnInitDialog();
    return fn_i_Run(*this);
}

// ---- Advanced dialog

CODBCAdvancedOptionDlg::CODBCAdvancedOptionDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("ODBC Advanced Option"));
    auto* layout = new QGridLayout(this);
    m_pList = fn_p_MakeList(this, {QStringLiteral("Field"), QStringLiteral("Mapping source")});
    m_pList->setColumnWidth(0, 150);
    m_pList->setColumnWidth(1, 150);
    auto* edit = new QPushButton(QStringLiteral("Edit"), this);
    layout->addWidget(new QLabel(QStringLiteral("Field Mapping:"), this), 0, 0);
    layout->addWidget(m_pList, 1, 0);
    layout->addWidget(edit, 1, 1, Qt::AlignTop);
    layout->addWidget(fn_p_OkCancel(this), 2, 0, 1, 2);
    connect(edit, &QPushButton::clicked, this, &CODBCAdvancedOptionDlg::OnEdit);
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, &CODBCAdvancedOptionDlg::OnEdit);
    // OnEdit opens the editor through this function object, so replacing it lets the editing step
    // run without a modal window.
    m_fnRunEditor = [](CFieldMappingEditDlg& editor) { return editor.DoModal(); };
    resize(420, 460);
}

bool CODBCAdvancedOptionDlg::mfn_b_InitData(const std::string& dataSource, const std::string& table,
                                            const std::string& user, const std::string& password) {
    // Override cursors form a stack, so each way out of this method has to restore exactly once.
    // On a failed connection that happens before the message box, which would otherwise show the
    // wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Clearing up front means that a failure leaves no columns from an earlier table;
    // mfn_b_CanUseDefaultMapping then returns false.
    m_vColumns.clear();
    CODBCDatabase database;
    if (!database.mfn_b_Open(dataSource, user, password, kLoginTimeout, kQueryTimeout)) {
        QApplication::restoreOverrideCursor();
        KLOG_ERROR(fn_s_Format("cannot connect to %s: %s",
                               CODBCDatabase::mfn_s_DescribeConnection(dataSource, user, password).c_str(),
                               database.mfn_s_GetError().c_str()));
        CLogGUIApp::DoMessageBox(fn_s_Format(fn_s_LoadGuiString(IDS_CONNECT_FAILED).c_str(), dataSource.c_str()));
        return false;
    }
    std::string name = table;
    // The columns are looked up by the bare name: "[Web Log]" becomes "Web Log". The size test
    // keeps size() - 2 from wrapping around for a lone "[".
    if (name.find('[') != std::string::npos && name.size() >= 2) name = name.substr(1, name.size() - 2);
    CColumns columns(database);
    if (!columns.Open(name.c_str())) {
        QApplication::restoreOverrideCursor();
        KLOG_ERROR(fn_s_Format("cannot read the columns of %s: %s", name.c_str(), columns.mfn_s_GetError().c_str()));
        return false;
    }
    std::vector<std::string> names;
    for (; !columns.IsEOF(); columns.MoveNext()) names.push_back(columns.m_strColumnName);
    // The driver is asked through the open connection, so this has to happen while database is
    // still in scope; its answer decides how the names are bracketed.
    m_vColumns = fn_x_FormMappingColumns(names, fn_b_IsAccessODBCDriver(database.mfn_h_GetHandle()));
    QApplication::restoreOverrideCursor();
    return true;
}

// The default mapping is accepted as a whole or not at all: one default source missing from the
// table is enough to refuse it. Rows with an empty source are skipped. Case is ignored but
// brackets count, so "[logtime]" matches "[LogTime]" and "logtime" does not. With no columns known
// there is nothing to check against, and the answer is false.
bool CODBCAdvancedOptionDlg::mfn_b_CanUseDefaultMapping() const {
    if (m_vColumns.empty()) return false;
    std::set<std::string> columns;
    for (const std::string& column : m_vColumns) columns.insert(fn_s_Lower(column));
    for (const SODBCFieldRow& row : fn_x_GetODBCFieldRows())
        if (*row.source && !columns.count(fn_s_Lower(row.source))) return false;
    return true;
}

void CODBCAdvancedOptionDlg::mfn_v_FillList() {
    // An empty mapping means that nothing has been chosen yet, and only then are defaults
    // considered. A mapping that is present is kept, even if its entries are blank.
    if (m_vMapping.empty()) {
        m_vMapping.assign(kODBCMappingSize, std::string());
        if (mfn_b_CanUseDefaultMapping())
            for (const SODBCFieldRow& row : fn_x_GetODBCFieldRows()) m_vMapping[row.kind] = row.source;
    }
    // A mapping handed in may have another length. Resizing pads it with empty strings or cuts it,
    // so that indexing by row.kind below stays in range.
    m_vMapping.resize(kODBCMappingSize);
    m_pList->clear();
    for (const SODBCFieldRow& row : fn_x_GetODBCFieldRows()) {
        if (!row.name) continue;
        auto* item = new QTreeWidgetItem(m_pList, {QString::fromLatin1(row.name), fn_q(m_vMapping[row.kind])});
        // The kind is stored with the item because hidden rows make list positions differ from
        // kinds: "User Name" is list row 1 but kind 2.
        item->setData(0, Qt::UserRole, row.kind);
    }
    if (m_pList->topLevelItemCount()) m_pList->setCurrentItem(m_pList->topLevelItem(0));
}

// The mapping is rebuilt from the visible rows, so an entry whose kind has no row in the list,
// such as kind 1, ends up empty.
void CODBCAdvancedOptionDlg::mfn_v_UpdateDataFromList() {
    m_vMapping.assign(kODBCMappingSize, std::string());
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_pList->topLevelItem(i);
        const int kind = item->data(0, Qt::UserRole).toInt();
        if (kind < 0 || kind >= static_cast<int>(kODBCMappingSize)) {
            KLOG_ERROR(fn_s_Format("invalid field kind %d", kind));
            break;
        }
        m_vMapping[kind] = item->text(1).toStdString();
    }
}

void CODBCAdvancedOptionDlg::OnEdit() {
    QTreeWidgetItem* item = m_pList->currentItem();
    // An item can be current without being selected, for instance after Ctrl+click has deselected
    // it, so both are tested.
    if (!item || !item->isSelected()) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_SELECT_ITEM));
        return;
    }
    CFieldMappingEditDlg editor(this);
    // The editor works on copies. Only IDOK writes the source back, and then just to the list;
    // m_vMapping follows when this dialog is accepted.
    editor.m_vColumns = m_vColumns;
    editor.m_sFieldName = item->text(0).toStdString();
    editor.m_sSource = item->text(1).toStdString();
    if (m_fnRunEditor(editor) == IDOK) item->setText(1, fn_q(editor.m_sSource));
}

void CODBCAdvancedOptionDlg::accept() {
    mfn_v_UpdateDataFromList();
    CHtmlHelpDialog::accept();
}

// The list is filled here, so mfn_b_InitData and any assignment to m_vMapping must come before
// this call to have an effect on the rows.
int CODBCAdvancedOptionDlg::DoModal() {
    mfn_v_FillList();
    m_pList->setFocus();
    return fn_i_Run(*this);
}

// ---- The page

CDomainODBCInfoPage::CDomainODBCInfoPage(QWidget* parent) : CSIPropertyPage(QStringLiteral("ODBC"), parent) {
    m_sHelpTopic = "nw_odbc.htm";
    fn_v_SetPageId(this, kIddODBC);
    auto* layout = new QGridLayout(this);
    m_pDataSource = new QLineEdit(this);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setFixedWidth(36);
    m_pTable = new QComboBox(this);
    m_pTable->setEditable(true);
    m_pTable->setInsertPolicy(QComboBox::InsertAlphabetically);
    auto* advanced = new QPushButton(QStringLiteral("Advanced"), this);
    layout->addWidget(new QLabel(QStringLiteral("ODBC Data Source Name[DSN]:"), this), 0, 0, 1, 2);
    layout->addWidget(m_pDataSource, 1, 0);
    layout->addWidget(browse, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Table:"), this), 2, 0, 1, 2);
    layout->addWidget(m_pTable, 3, 0);
    layout->setRowMinimumHeight(4, 12);
    layout->addWidget(advanced, 5, 0, Qt::AlignLeft);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(6, 1);
    connect(browse, &QPushButton::clicked, this, &CDomainODBCInfoPage::OnBrowseOdbc);
    connect(advanced, &QPushButton::clicked, this, &CDomainODBCInfoPage::OnAdvancedOption);
    // Browsing goes through this replaceable function. It returns false on Cancel and leaves name
    // untouched, so OnBrowseOdbc changes nothing in that case.
    m_fnChooseDataSource = [this](std::string& name) {
        CODBCDataSourceDlg dialog(this);
        if (dialog.DoModal() != IDOK) return false;
        name = dialog.m_sDataSource;
        return true;
    };
    m_fnRunAdvanced = [](CODBCAdvancedOptionDlg& dialog) { return dialog.DoModal(); };
}

bool CDomainODBCInfoPage::DoDataExchange(bool save) {
    if (!save) {
        // Loading shows the stored names without contacting the data source; the table drop-down
        // is filled only by mfn_b_ListTables.
        m_pDataSource->setText(fn_q(m_odbcInfo.m_sConnectName));
        m_pTable->setEditText(fn_q(m_odbcInfo.m_sTableName));
        return true;
    }
    // The trimmed text is put back into the field, so the page shows exactly what is stored. Each
    // member is assigned before its own emptiness check, so a failed save can already have changed
    // it. An empty data source name returns before the table is looked at.
    const std::string dataSource = fn_s_Trim(m_pDataSource->text().toStdString());
    m_pDataSource->setText(fn_q(dataSource));
    m_odbcInfo.m_sConnectName = dataSource;
    if (dataSource.empty()) return fn_b_FailOn(m_pDataSource, fn_s_LoadGuiString(IDS_NO_DSN));
    const std::string table = fn_s_Trim(m_pTable->currentText().toStdString());
    m_pTable->setEditText(fn_q(table));
    m_odbcInfo.m_sTableName = table;
    if (table.empty()) return fn_b_FailOn(m_pTable, fn_s_LoadGuiString(IDS_NO_TABLE));
    return true;
}

// For an ODBC source outside multi-server mode, CAdConfigPage::OnWizardBack leads back here from
// the advertising page.
int CDomainODBCInfoPage::OnWizardNext() { return fn_i_FindPageIndex(this, kIddAdvertising); }
int CDomainODBCInfoPage::OnWizardBack() { return fn_i_FindPageIndex(this, kIddFormat); }

// The name comes in as a parameter because m_odbcInfo may still hold the previous one while
// browsing; user and password are taken from m_odbcInfo.
bool CDomainODBCInfoPage::mfn_b_ListTables(const std::string& dataSource) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CODBCDatabase database;
    if (!database.mfn_b_Open(dataSource, m_odbcInfo.m_sUser, m_odbcInfo.m_sPassword, kLoginTimeout, kQueryTimeout)) {
        QApplication::restoreOverrideCursor();
        KLOG_ERROR(fn_s_Format("cannot connect to %s: %s",
                               CODBCDatabase::mfn_s_DescribeConnection(dataSource, m_odbcInfo.m_sUser,
                                                                       m_odbcInfo.m_sPassword)
                                   .c_str(),
                               database.mfn_s_GetError().c_str()));
        CLogGUIApp::DoMessageBox(
            fn_s_Format(fn_s_LoadGuiString(CODBCAdvancedOptionDlg::IDS_CONNECT_FAILED).c_str(), dataSource.c_str()));
        return false;
    }
    CTables tables(database);
    std::vector<std::string> names;
    // The type filter limits the result to ordinary tables, leaving out views and system tables.
    const bool opened = tables.Open(nullptr, nullptr, nullptr, "'TABLE'");
    if (opened)
        for (; !tables.IsEOF(); tables.MoveNext()) names.push_back(tables.m_strName);
    QApplication::restoreOverrideCursor();
    // The error text is tested even after a successful Open, because reading the rows can fail
    // midway. A partial list is then dropped and the combo box keeps its former contents.
    if (!opened || !tables.mfn_s_GetError().empty()) {
        KLOG_ERROR(fn_s_Format("cannot list the tables of %s: %s", dataSource.c_str(), tables.mfn_s_GetError().c_str()));
        CLogGUIApp::DoMessageBox(tables.mfn_s_GetError(), CLogGUIApp::eIconStop);
        return false;
    }
    // The names come from the catalog in the driver's order. After sorting, the first one is
    // selected, which replaces the table name that stood in the field.
    std::sort(names.begin(), names.end());
    m_pTable->clear();
    for (const std::string& name : names) m_pTable->addItem(fn_q(name));
    if (m_pTable->count()) m_pTable->setCurrentIndex(0);
    return true;
}

// The chosen name stays in the field even if its tables can't be listed. m_odbcInfo is not touched
// here; it takes the name when the page is saved.
void CDomainODBCInfoPage::OnBrowseOdbc() {
    std::string dataSource;
    if (!m_fnChooseDataSource(dataSource)) return;
    m_pDataSource->setText(fn_q(dataSource));
    mfn_b_ListTables(dataSource);
}

void CDomainODBCInfoPage::OnAdvancedOption() {
    // Saving first makes the dialog work with the data source and table now on the page, and stops
    // if one of them is empty.
    if (!UpdateData(true)) {
        KLOG_ERROR("the ODBC page's values are not valid");
        return;
    }
    CODBCAdvancedOptionDlg dialog(this);
    // A failure is logged but the dialog still opens: there are then no columns to offer and no
    // defaults, but the existing mapping can be edited by hand.
    if (!dialog.mfn_b_InitData(m_odbcInfo.m_sConnectName, m_odbcInfo.m_sTableName, m_odbcInfo.m_sUser,
                               m_odbcInfo.m_sPassword))
        KLOG_ERROR(fn_s_Format("no columns of %s", m_odbcInfo.m_sTableName.c_str()));
    // The stored mapping has to be in place before the dialog runs, because mfn_v_FillList
    // considers defaults only when it finds the mapping empty.
    dialog.m_vMapping.assign(m_odbcInfo.m_vsFieldMapping.begin(), m_odbcInfo.m_vsFieldMapping.end());
    if (m_fnRunAdvanced(dialog) == IDOK)
        m_odbcInfo.m_vsFieldMapping.assign(dialog.m_vMapping.begin(), dialog.m_vMapping.end());
}
