// Copyright (c) Kurmo Rivex developers.
#include "dialogs/OptionTablePages.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "config/BuiltinTables.h"
#include "config/IDObj.h"
#include "foundation/HtmlUtil.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcList[] = "1102";
constexpr char kIdcIDList[] = "1125";
constexpr char kIdcName[] = "1101";

constexpr uint32_t IDS_EMPTY_NAME = 163;
constexpr uint32_t IDS_SYSTEM_FILE_TYPE = 165;

// Bit flags that fn_v_Fit tests one by one: 1 fits column 1, 2 fits column 0, and eFitBoth is 1 |
// 2 = 3.
enum EFit : int { eFitNone = 0, eFitList = 1, eFitBoth = 3 };

// One row holds what differs between the kinds of COptionAgentDataPage, so a new kind needs a row
// here rather than new code in the methods. The fields are filled by position, so their order must
// match the initialisers in kKinds.
struct SKindRow {
    int m_iKind;
    int m_iList;
    const char* m_pszListHeading;
    // Start width of both columns, name and word list alike.
    int m_iWidth;
    const char* m_pszCaption;
    const char* m_pszHelpTopic;     // of the page
    const char* m_pszEditTopic;     // of the edit dialog
    // Id of the string OnEdit shows when no row is selected.
    uint32_t m_dwNoSelection;
    int m_iFitAfterFill;
    int m_iFitAfterAdd;
    // Fills a table with its built-in entries. Null for the file types, whose page overrides
    // mfn_v_ResetEntries, so test it before calling.
    void (*m_pfnReset)(CAgentList&);
};

// clang-format off
constexpr SKindRow kKinds[] = {
    {-1,                 1117, "Extensions", 100, "File Type",     "op_filetype.htm",     "op_filetype.htm",     164, eFitBoth, eFitBoth, nullptr},
    {AGENT_BROWSER,      1119, "ID",         150, "Browser",       "op_browsers.htm",     "op_browsers.htm",     168, eFitList, eFitNone, fn_v_InitDefaultBrowsers},
    {AGENT_MOBILEDEVICE, 1119, "ID",         150, "Mobile Device", "op_browsers.htm",     "",                    168, eFitList, eFitNone, fn_v_InitDefaultMobileDevices},
    {AGENT_SPIDER,       1094, "ID",         150, "Spider",        "op_spider.htm",       "op_spider.htm",       170, eFitList, eFitList, fn_v_InitDefaultSpiders},
    {AGENT_OS,           1122, "ID",         150, "OS",            "op_os.htm",           "op_os.htm",           172, eFitList, eFitList, fn_v_InitDefaultOSList},
    {AGENT_SERVERATTACK, 1128, "ID",         150, "Server Attack", "op_serverattack.htm", "op_serverattack.htm", 178, eFitList, eFitBoth, fn_v_InitDefaultServerAttacks},
};
// clang-format on

const SKindRow& fn_x_KindRow(int kind) {
    for (const SKindRow& row : kKinds)
        if (row.m_iKind == kind) return row;
    // An unknown kind falls back to the browser row, so callers use the reference without a check.
    // Index 1 relies on the file types staying first in kKinds.
    return kKinds[1];
}

void fn_v_Fit(COptionListPage& page, int fit) {
    if (fit & 2) page.mfn_v_FitColumn(0);
    if (fit & 1) page.mfn_v_FitColumn(1);
}

}  // namespace

std::string fn_s_CleanDialogText(const std::string& text) {
    std::string clean = text;
    // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would then be
    // negative, count as below 32 and be blanked.
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    // Text of blanks alone has to return here, because substr would throw when started at npos.
    // Otherwise the length is last - first + 1: for "  ab " first is 2 and last is 3, which gives
    // the 2 characters "ab".
    const size_t first = clean.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return clean.substr(first, clean.find_last_not_of(" \t") - first + 1);
}

// ---- COptionListPage

COptionListPage::COptionListPage(const char* helpTopic, int listId,
                                 const std::vector<std::pair<const char*, int>>& columns,
                                 const std::vector<std::pair<int, const char*>>& buttons, QWidget* parent)
    : CSAPrefsSubDlg(helpTopic, parent) {
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QString::number(listId));
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setAllColumnsShowFocus(true);
    // Row order is data here: mfn_v_UpdateData saves the entries in list order, and protected rows
    // are known by their index. Sorting would break both.
    m_pList->setSortingEnabled(false);
    // Dragging a heading changes only the visual order; the column numbers used to read and write
    // cells stay the same.
    m_pList->header()->setSectionsMovable(true);
    m_pList->header()->setStretchLastSection(false);
    QStringList headings;
    for (const auto& column : columns) headings << QString::fromLatin1(column.first);
    m_pList->setHeaderLabels(headings);
    for (size_t i = 0; i < columns.size(); ++i) m_pList->setColumnWidth(static_cast<int>(i), columns[i].second);
    // A double click takes the same path as the Edit button, so an override of OnCommand sees
    // both. With nothing selected it does nothing, which keeps the page's "no selection" message
    // for the button.
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (mfn_i_GetFirstSelectedRow() >= 0) OnCommand(IDC_LIST_EDIT);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pList, 1);
    auto* row = new QHBoxLayout;
    for (const auto& [id, text] : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        button->setObjectName(QString::number(id));
        // The init-capture copies the id into the handler, which runs long after the loop; C++17
        // does not allow a structured binding to be captured by its plain name.
        connect(button, &QPushButton::clicked, this, [this, id = id] { OnCommand(id); });
        row->addWidget(button);
        // Kept for lookup by mfn_p_GetButton only; the page owns the buttons as their Qt parent.
        m_vButtons.push_back(button);
    }
    row->addStretch();
    layout->addLayout(row);
}

QPushButton* COptionListPage::mfn_p_GetButton(int id) const {
    for (QPushButton* button : m_vButtons)
        if (button->objectName() == QString::number(id)) return button;
    return nullptr;
}

std::vector<int> COptionListPage::mfn_x_GetSelectedRows() const {
    std::vector<int> rows;
    // Walking the list from the top gives ascending row numbers. OnRemove and
    // mfn_i_GetFirstSelectedRow depend on that order, which QTreeWidget::selectedItems does not
    // promise.
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
        if (m_pList->topLevelItem(i)->isSelected()) rows.push_back(i);
    return rows;
}

int COptionListPage::mfn_i_GetFirstSelectedRow() const {
    const std::vector<int> rows = mfn_x_GetSelectedRows();
    return rows.empty() ? -1 : rows.front();
}

void COptionListPage::mfn_v_FitColumn(int column) {
    // The 16 pixels are room around the heading text. A heading 20 wide asks for 36, so contents
    // that need only 30 still end up with a column of 36.
    const int heading = m_pList->header()->fontMetrics().horizontalAdvance(m_pList->headerItem()->text(column)) + 16;
    m_pList->resizeColumnToContents(column);
    if (m_pList->columnWidth(column) < heading) m_pList->setColumnWidth(column, heading);
}

void COptionListPage::OnInitDialog() {
    mfn_v_FillList();
    CSAPrefsSubDlg::OnInitDialog();
}

bool COptionListPage::DoDataExchange(bool saveToMembers) {
    // Only the saving direction does work; the rows are filled once by OnInitDialog, not by a data
    // exchange.
    if (saveToMembers) mfn_v_UpdateData();
    return true;
}

void COptionListPage::OnCommand(int id) {
    switch (id) {
        case IDC_LIST_ADD: OnAdd(); break;
        case IDC_LIST_EDIT: OnEdit(); break;
        case IDC_LIST_REMOVE: OnRemove(); break;
        case IDC_LIST_RESET: OnReset(); break;
        // Other ids are ignored, so a page with import or export buttons has to override this
        // method to handle them.
        default: break;
    }
}

void COptionListPage::OnRemove() {
    const std::vector<int> rows = mfn_x_GetSelectedRows();
    // Deletes from the bottom up, since taking a row moves those below it: with rows 1 and 3
    // selected, removing 1 first would turn 3 into 2. takeTopLevelItem gives up ownership, hence
    // the delete.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) delete m_pList->takeTopLevelItem(*it);
}

QTreeWidgetItem* COptionListPage::mfn_p_AppendRow(const std::vector<std::string>& texts, int itemData) {
    // Passing the list as parent appends the item at the end and makes the list its owner.
    auto* item = new QTreeWidgetItem(m_pList);
    for (size_t i = 0; i < texts.size(); ++i) item->setText(static_cast<int>(i), QString::fromStdString(texts[i]));
    // The entry's id travels unseen with the row, so it survives changes to the texts and is read
    // back by mfn_v_UpdateData.
    item->setData(0, Qt::UserRole, itemData);
    return item;
}

std::string COptionListPage::mfn_s_CellText(int row, int column) const {
    // The row must exist: topLevelItem returns null for an index out of range.
    return m_pList->topLevelItem(row)->text(column).toStdString();
}

// ---- COptionAgentDataPage

COptionAgentDataPage::COptionAgentDataPage(int kind, QWidget* parent)
    : COptionListPage(fn_x_KindRow(kind).m_pszHelpTopic, fn_x_KindRow(kind).m_iList,
                      {{"Name", fn_x_KindRow(kind).m_iWidth},
                       {fn_x_KindRow(kind).m_pszListHeading, fn_x_KindRow(kind).m_iWidth}},
                      {{IDC_LIST_ADD, "Add"}, {IDC_LIST_EDIT, "Edit"}, {IDC_LIST_REMOVE, "Remove"},
                       {IDC_LIST_RESET, "Reset"}},
                      parent),
      m_iKind(kind) {}

// Later lookups of captions, messages, fits and defaults follow the new kind, but the list's id,
// headings and widths stay as constructed. Browsers and mobile devices have the same values for
// these, so a page can switch between the two.
void COptionAgentDataPage::mfn_v_SetKind(int kind) {
    m_iKind = kind;
    m_sHelpTopic = fn_x_KindRow(kind).m_pszHelpTopic;
}

std::vector<COptionAgentDataPage::SEntry> COptionAgentDataPage::mfn_x_GetEntries() const {
    std::vector<SEntry> entries;
    for (const CAgentSpecialData& agent : m_vList) entries.push_back({agent.m_sName, agent.m_vsIDString, agent.m_iID});
    return entries;
}

// Only name, words and id come back from the rows; anything else in a record starts from its
// default.
void COptionAgentDataPage::mfn_v_SetEntries(const std::vector<SEntry>& entries) {
    m_vList.clear();
    m_vList.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        m_vList[i].m_sName = entries[i].m_sName;
        m_vList[i].m_vsIDString = entries[i].m_vsWords;
        m_vList[i].m_iID = entries[i].m_iID;
    }
}

void COptionAgentDataPage::mfn_v_ResetEntries() {
    m_vList.clear();
    // A kind without a filler is left with an empty table.
    if (auto reset = fn_x_KindRow(m_iKind).m_pfnReset) reset(m_vList);
}

void COptionAgentDataPage::mfn_v_FillList() {
    m_pList->clear();
    // Only the file types have a negative kind; their extensions are joined without the quote
    // flag, agent IDs with it.
    const bool quote = m_iKind >= 0;
    // The entries come through a virtual call, so this one method also fills the page from the
    // file types that COptionFileTypePage keeps in its own member.
    for (const SEntry& entry : mfn_x_GetEntries()) {
        std::string words;
        fn_v_JoinStrList(entry.m_vsWords, words, quote);
        mfn_p_AppendRow({entry.m_sName, words}, entry.m_iID);
    }
    fn_v_Fit(*this, fn_x_KindRow(m_iKind).m_iFitAfterFill);
}

void COptionAgentDataPage::mfn_v_UpdateData() {
    std::vector<SEntry> entries(static_cast<size_t>(m_pList->topLevelItemCount()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const int row = static_cast<int>(i);
        entries[i].m_sName = mfn_s_CellText(row, 0);
        // The reverse of the join in mfn_v_FillList: the cell text is the only place the words are
        // kept while the page is being edited.
        fn_v_SplitString(mfn_s_CellText(row, 1), entries[i].m_vsWords);
        entries[i].m_iID = m_pList->topLevelItem(row)->data(0, Qt::UserRole).toInt();
    }
    mfn_v_SetEntries(entries);
}

// name and words are written only on OK; after a cancel the caller's strings are unchanged.
bool COptionAgentDataPage::mfn_b_RunEditDialog(std::string& name, std::string& words, bool nameEnabled) {
    const SKindRow& kind = fn_x_KindRow(m_iKind);
    CAgentSpecEditDlg dialog("ID:", this);
    dialog.mfn_v_SetValues(kind.m_pszCaption, kind.m_pszEditTopic, name, words, nameEnabled);
    if (mfn_i_RunDialog(dialog) != QDialog::Accepted) return false;
    name = dialog.m_sName;
    words = dialog.m_sList;
    return true;
}

void COptionAgentDataPage::OnAdd() {
    std::string name, words;
    if (!mfn_b_RunEditDialog(name, words, true)) return;
    // The id is drawn after OK, so a cancelled dialog uses none up. The new row goes to the end,
    // behind the protected ones.
    mfn_p_AppendRow({name, words}, fn_x_GetSysIDGenerator().mfn_i_NewID());
    fn_v_Fit(*this, fn_x_KindRow(m_iKind).m_iFitAfterAdd);
}

void COptionAgentDataPage::OnEdit() {
    const int row = mfn_i_GetFirstSelectedRow();
    if (row < 0) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(fn_x_KindRow(m_iKind).m_dwNoSelection));
        return;
    }
    std::string name = mfn_s_CellText(row, 0);
    std::string words = mfn_s_CellText(row, 1);
    // With six protected rows, row 5 opens with its name disabled and row 6 with it enabled; the
    // word list can be edited in both.
    if (!mfn_b_RunEditDialog(name, words, row >= mfn_i_ProtectedRows())) return;
    // Only the two texts change. The id in the item data stays, so a renamed entry is still the
    // same entry.
    QTreeWidgetItem* item = m_pList->topLevelItem(row);
    item->setText(0, QString::fromStdString(name));
    item->setText(1, QString::fromStdString(words));
}

void COptionAgentDataPage::OnRemove() {
    const std::vector<int> rows = mfn_x_GetSelectedRows();
    // The whole selection is checked before anything is deleted, so one protected row stops the
    // removal: with rows 5 and 8 selected on the file-type page, row 8 stays too.
    for (int row : rows) {
        if (row < mfn_i_ProtectedRows()) {
            std::string text = fn_s_LoadGuiString(IDS_SYSTEM_FILE_TYPE);
            // The name is inserted by replacement, not by formatting, so a percent sign in it
            // stays as typed. A message without the placeholder is shown unchanged.
            const size_t at = text.find("%s");
            if (at != std::string::npos) text.replace(at, 2, mfn_s_CellText(row, 0));
            CLogGUIApp::DoMessageBox(text, CLogGUIApp::eIconWarning);
            return;
        }
    }
    COptionListPage::OnRemove();
}

void COptionAgentDataPage::OnReset() {
    // The members must be reset first, because mfn_v_FillList builds the rows from them.
    mfn_v_ResetEntries();
    mfn_v_FillList();
}

// ---- COptionFileTypePage

COptionFileTypePage::COptionFileTypePage(QWidget* parent) : COptionAgentDataPage(-1, parent) {}

std::vector<COptionAgentDataPage::SEntry> COptionFileTypePage::mfn_x_GetEntries() const {
    std::vector<SEntry> entries;
    for (const CFileType& type : m_vFileTypes) entries.push_back({type.m_sName, type.m_vsExtension, type.m_iID});
    return entries;
}

void COptionFileTypePage::mfn_v_SetEntries(const std::vector<SEntry>& entries) {
    m_vFileTypes.clear();
    for (const SEntry& entry : entries) {
        CFileType type(entry.m_sName, entry.m_vsWords);
        type.m_iID = entry.m_iID;
        m_vFileTypes.push_back(std::move(type));
    }
}

void COptionFileTypePage::mfn_v_ResetEntries() {
    m_vFileTypes.clear();
    fn_v_InitDefaultFileTypes(m_vFileTypes);
}

// Same contract as the base method, but with the file-type dialog and fixed caption and help topic
// in place of the kind's row.
bool COptionFileTypePage::mfn_b_RunEditDialog(std::string& name, std::string& words, bool nameEnabled) {
    CFileTypeEditDlg dialog(this);
    dialog.mfn_v_SetValues("File Type", "op_filetype.htm", name, words, nameEnabled);
    if (mfn_i_RunDialog(dialog) != QDialog::Accepted) return false;
    name = dialog.m_sName;
    words = dialog.m_sList;
    return true;
}

// ---- CAgentSpecEditDlg

CAgentSpecEditDlg::CAgentSpecEditDlg(const char* listLabel, QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Browser"));
    m_pName = new QLineEdit(this);
    m_pName->setObjectName(QLatin1String(kIdcName));
    m_pList = new QPlainTextEdit(this);
    // The string_view makes this a comparison of characters; comparing the bare pointers would
    // compare addresses.
    m_pList->setObjectName(QLatin1String(std::string_view(listLabel) == "ID:" ? kIdcIDList : kIdcList));
    m_pList->setMinimumSize(320, 90);
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Name:"), m_pName);
    layout->addRow(QString::fromLatin1(listLabel), m_pList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAgentSpecEditDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
}

void CAgentSpecEditDlg::mfn_v_SetValues(const std::string& caption, const std::string& helpTopic,
                                        const std::string& name, const std::string& list, bool nameEnabled) {
    // An empty caption keeps the title set in the constructor.
    if (!caption.empty()) setWindowTitle(QString::fromStdString(caption));
    m_sHelpTopic = helpTopic;
    m_pName->setText(QString::fromStdString(name));
    m_pName->setEnabled(nameEnabled);
    m_pList->setPlainText(QString::fromStdString(list));
}

void CAgentSpecEditDlg::accept() {
    // The name is checked after cleaning, so one made only of blanks is refused as well. Returning
    // without QDialog::accept keeps the dialog open with the input in place.
    const std::string name = fn_s_CleanDialogText(m_pName->text().toStdString());
    if (name.empty()) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_EMPTY_NAME), CLogGUIApp::eIconWarning);
        m_pName->setFocus();
        return;
    }
    m_sName = name;
    // Each line of the editor becomes part of one blank-separated text: ".htm" and ".html" on two
    // lines give ".htm .html".
    m_sList = fn_s_CleanDialogText(m_pList->toPlainText().toStdString());
    QDialog::accept();
}
