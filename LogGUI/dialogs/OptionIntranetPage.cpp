// Copyright (c) Kurmo Rivex developers.
#include "dialogs/OptionIntranetPage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "config/CountryTables.h"
#include "config/IntranetFile.h"
#include "foundation/EventLog.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcState[] = "1021";
constexpr char kIdcCountry[] = "1022";
constexpr char kIdcDeptName[] = "1023";
constexpr char kIdcDomain[] = "1045";
constexpr char kIdcCity[] = "1046";
constexpr char kIdcISP[] = "1047";
constexpr char kIdcStart[] = "1053";
constexpr char kIdcEnd[] = "1054";

constexpr uint32_t IDS_OPEN_FAILED = 146;
constexpr uint32_t IDS_NO_ITEM_SELECTED = 178;
constexpr uint32_t IDS_NOTHING_TO_EXPORT = 196;
constexpr uint32_t IDS_EXPORTED = 197;
constexpr uint32_t IDS_NOT_INTRANET_FILE = 596;
constexpr uint32_t IDS_WRITE_FAILED = 5068;
// Country ids run from 1 to 240 and both ends are valid. The table cells hold names and the combo
// box holds positions, so ids are translated through these bounds in both classes below.
constexpr int32_t kFirstCountry = 1;
constexpr int32_t kLastCountry = 240;
constexpr int32_t kDefaultCountry = 225;

// clang-format off
constexpr const char* kStates[] = {
    "Alabama", "Alaska", "Arizona", "Arkansas", "California", "Colorado", "Connecticut", "Delware", "Florida",
    "Georgia", "Hawaii", "Idaho", "Illinois", "Indiana", "Iowa", "Kansas", "Kentucky", "Louisiana", "Maine",
    "Maryland", "Massachusetts", "Michigan", "Minnesota", "Mississippi", "Missouri", "Montana", "Nebraska",
    "Nevada", "New Hampshire", "New Jersey", "New Mexico", "New York", "North Carolina", "North Dakota", "Ohio",
    "Oklahoma", "Oregon", "Pennsylvania", "Rhode Island", "South Carolina", "South Dakota", "Tennessee", "Texas",
    "Utah", "Vermont", "Virginia", "Washington", "West Virgin", "Wisconsin", "Wyoming", "Dist. Of Columbia",
    "Puerto Rico",
};
// clang-format on

std::string fn_s_MessageWithPath(uint32_t id, const std::string& path) {
    std::string text = fn_s_LoadGuiString(id);
    const size_t at = text.find("%s");
    // Plain replacement of the first %s, so percent signs in the path are kept as they are; a
    // string without the marker is returned unchanged.
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

// Start ascending, then end descending; IPv4 before IPv6.
bool fn_b_RecordLess(const CIPRecord& a, const CIPRecord& b) {
    auto key = [](const CIPAddr& address) { return address.m_iType; };
    const CIPAddr& as = a.m_xRange.m_xStart;
    const CIPAddr& bs = b.m_xRange.m_xStart;
    // Records are grouped by the type of the start address first, so the address comparison below
    // is applied to two addresses of the same type.
    if (key(as) != key(bs)) return key(as) < key(bs);
    if (as < bs || bs < as) return as < bs;
    const CIPAddr& ae = a.m_xRange.m_xEnd;
    const CIPAddr& be = b.m_xRange.m_xEnd;
    if (key(ae) != key(be)) return key(ae) > key(be);
    return be < ae;
}

}  // namespace

std::string fn_s_IntranetAddrText(const CIPAddr& address) {
    return address.m_iType == CIPAddr::eIPv4 ? fn_s_IPv4ToStr(address.mfn_dw_GetIPv4()) : address.mfn_s_GetAddrStr();
}

bool fn_b_ParseIntranetAddr(const std::string& text, CIPAddr& address) {
    const std::string_view trimmed = [&] {
        const size_t first = text.find_first_not_of(" \t");
        return first == std::string::npos ? std::string_view()
                                          : std::string_view(text).substr(first, text.find_last_not_of(" \t") - first + 1);
    }();
    address = CIPAddr();
    if (trimmed.empty() || trimmed == "0.0.0.0") return true;
    if (trimmed.find(':') != std::string_view::npos) return fn_b_ParseIPv6Addr(trimmed, address);
    const DWORD value = fn_dw_ParseIPv4Addr(trimmed);
    address.mfn_v_SetIPv4(value);
    return value != 0 && fn_s_IPv4ToStr(value) == trimmed;
}

// ---- COptionIntranetPage

COptionIntranetPage::COptionIntranetPage(QWidget* parent)
    : COptionListPage("op_intranet.htm", 1020,
                      {{"Dept. Name", 150}, {"Start IP", 150}, {"End IP", 150}, {"Domain", 150}, {"ISP", 150},
                       {"City ", 150}, {"State/Province", 150}, {"Country/Region", 150}},
                      {{IDC_LIST_ADD, "Add"}, {IDC_LIST_EDIT, "Edit"}, {IDC_LIST_REMOVE, "Remove"},
                       {IDC_LIST_RESET, "Clear"}, {IDC_LIST_IMPORT, "Import"}, {IDC_LIST_EXPORT, "Export"}},
                      parent) {
    m_fnChooseFile = [this](bool save) { return mfn_s_ChooseFileDialog(save); };
}

void COptionIntranetPage::OnInitDialog() {
    m_mapCountry.clear();
    // Built before the base class initialises the page, since mfn_x_RowRecord needs it to turn the
    // country name in a cell back into its id. Were two ids to share a name, the higher one would
    // win.
    for (int32_t i = kFirstCountry; i <= kLastCountry; ++i) m_mapCountry[fn_p_GetCountryName(i)] = i;
    COptionListPage::OnInitDialog();
}

void COptionIntranetPage::OnCommand(int id) {
    if (id == IDC_LIST_IMPORT)
        OnBnClickedImportIntranetcfg();
    else if (id == IDC_LIST_EXPORT)
        OnBnClickedExportIntranetcfg();
    else
        COptionListPage::OnCommand(id);
}

// The order of the texts must follow the column constants used by mfn_x_RowRecord and the headings
// given to the constructor, because rows are read back by column. A country outside 1 to 240 is
// logged and leaves its cell empty.
std::vector<std::string> COptionIntranetPage::mfn_x_RowTexts(const CIPRecord& record) const {
    std::string country;
    if (record.m_iCountry >= kFirstCountry && record.m_iCountry <= kLastCountry)
        country = fn_p_GetCountryName(record.m_iCountry);
    else
        KLOG_ERROR(fn_s_Format("unknown country %d", record.m_iCountry));
    return {record.m_sDeptName,
            fn_s_IntranetAddrText(record.m_xRange.m_xStart),
            fn_s_IntranetAddrText(record.m_xRange.m_xEnd),
            record.m_sDomain,
            record.m_sISP,
            record.m_sCity,
            record.m_sState,
            country};
}

void COptionIntranetPage::mfn_v_FillList() {
    m_pList->clear();
    for (const CIPRecord& record : m_vRecords) mfn_p_AppendRow(mfn_x_RowTexts(record), 0);
    mfn_v_FitColumn(eStartIP);
}

// The inverse of mfn_x_RowTexts: the record is parsed from the texts in the row's cells. When the
// country name is not in the map, the error is logged and the record keeps the country a new
// CIPRecord starts with.
CIPRecord COptionIntranetPage::mfn_x_RowRecord(int row) const {
    CIPRecord record;
    record.m_sDeptName = mfn_s_CellText(row, eDeptName);
    fn_b_ParseIntranetAddr(mfn_s_CellText(row, eStartIP), record.m_xRange.m_xStart);
    fn_b_ParseIntranetAddr(mfn_s_CellText(row, eEndIP), record.m_xRange.m_xEnd);
    record.m_sDomain = mfn_s_CellText(row, eDomain);
    record.m_sISP = mfn_s_CellText(row, eISP);
    record.m_sCity = mfn_s_CellText(row, eCity);
    record.m_sState = mfn_s_CellText(row, eState);
    const auto country = m_mapCountry.find(mfn_s_CellText(row, eCountry));
    if (country != m_mapCountry.end())
        record.m_iCountry = country->second;
    else
        KLOG_ERROR(fn_s_Format("unknown country %s", mfn_s_CellText(row, eCountry).c_str()));
    return record;
}

// Add, Edit and Clear change just the table, so m_vRecords lags behind until this rebuilds it from
// the rows. The sort reorders the vector, not the rows on screen, and being stable it leaves
// records with equal ranges in row order.
void COptionIntranetPage::mfn_v_UpdateData() {
    m_vRecords.clear();
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row) m_vRecords.push_back(mfn_x_RowRecord(row));
    std::stable_sort(m_vRecords.begin(), m_vRecords.end(), fn_b_RecordLess);
}

void COptionIntranetPage::OnAdd() {
    CIPRecordEditDlg dialog(this);
    dialog.mfn_v_Load();
    if (mfn_i_RunDialog(dialog) != QDialog::Accepted) return;
    mfn_p_AppendRow(mfn_x_RowTexts(dialog.m_xRecord), 0);
    mfn_v_FitColumn(eStartIP);
}

void COptionIntranetPage::OnEdit() {
    const int row = mfn_i_GetFirstSelectedRow();
    if (row < 0) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_NO_ITEM_SELECTED));
        return;
    }
    CIPRecordEditDlg dialog(this);
    // The record must be set before mfn_v_Load, which copies it into the controls. After Ok the
    // same row is rewritten cell by cell, so its position stays, and a cancelled dialog leaves it
    // as it was.
    dialog.m_xRecord = mfn_x_RowRecord(row);
    dialog.mfn_v_Load();
    if (mfn_i_RunDialog(dialog) != QDialog::Accepted) return;
    const std::vector<std::string> texts = mfn_x_RowTexts(dialog.m_xRecord);
    for (int column = 0; column < ColumnCount; ++column)
        m_pList->topLevelItem(row)->setText(column, QString::fromStdString(texts[column]));
    mfn_v_FitColumn(eStartIP);
}

// Empties the table; m_vRecords keeps its records until the next mfn_v_UpdateData.
void COptionIntranetPage::OnClear() { m_pList->clear(); }

void COptionIntranetPage::OnBnClickedImportIntranetcfg() {
    const std::string path = m_fnChooseFile ? m_fnChooseFile(false) : std::string();
    if (!path.empty()) mfn_b_ImportFile(path);
}

bool COptionIntranetPage::mfn_b_ImportFile(const std::string& path) {
    // Loading into a local vector leaves the page's records and table as they were when the file
    // is rejected. On success the import replaces the list rather than adding to it.
    kvector<CIPRecord> records;
    if (!fn_b_LoadIntranetFile(path, records)) {
        CLogGUIApp::DoMessageBox(fn_s_MessageWithPath(IDS_NOT_INTRANET_FILE, path), CLogGUIApp::eIconStop);
        return false;
    }
    m_vRecords = std::move(records);
    mfn_v_FillList();
    return true;
}

void COptionIntranetPage::OnBnClickedExportIntranetcfg() {
    // The table is tested rather than m_vRecords, which may not yet reflect added or removed rows.
    if (m_pList->topLevelItemCount() == 0) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_NOTHING_TO_EXPORT));
        return;
    }
    const std::string path = m_fnChooseFile ? m_fnChooseFile(true) : std::string();
    if (!path.empty()) mfn_b_ExportFile(path);
}

bool COptionIntranetPage::mfn_b_ExportFile(const std::string& path) {
    // Collects the rows first, so the file gets the table's present content in sorted order,
    // including edits not yet confirmed with the options dialog's Ok.
    mfn_v_UpdateData();
    const bool written = fn_b_SaveIntranetFile(path, m_vRecords);
    CLogGUIApp::DoMessageBox(fn_s_MessageWithPath(written ? IDS_EXPORTED : IDS_WRITE_FAILED, path),
                             written ? CLogGUIApp::eOk : CLogGUIApp::eIconStop);
    return written;
}

std::string COptionIntranetPage::mfn_s_ChooseFileDialog(bool save) {
    QFileDialog dialog(this, QString(), QString(), QStringLiteral("Kurmo Intranet Configuration File (*.icml)"));
    // A name typed without an extension gets this one: office becomes office.icml.
    dialog.setDefaultSuffix(QStringLiteral("icml"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    return dialog.selectedFiles().front().toStdString();
}

// ---- CIPRecordEditDlg

CIPRecordEditDlg::CIPRecordEditDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Edit Intranet Configuration Record"));
    auto named = [this](QLineEdit* edit, const char* id) {
        edit->setObjectName(QString::fromLatin1(id));
        edit->setMinimumWidth(260);
        return edit;
    };
    m_pDeptName = named(new QLineEdit(this), kIdcDeptName);
    m_pDomain = named(new QLineEdit(this), kIdcDomain);
    m_pISP = named(new QLineEdit(this), kIdcISP);
    m_pCity = named(new QLineEdit(this), kIdcCity);
    m_pStart = named(new QLineEdit(this), kIdcStart);
    m_pEnd = named(new QLineEdit(this), kIdcEnd);
    m_pState = new QComboBox(this);
    m_pState->setObjectName(QLatin1String(kIdcState));
    // Editable because the list holds fixed entries while a record may carry some other region;
    // NoInsert keeps typed text from being added to the list.
    m_pState->setEditable(true);
    m_pState->setInsertPolicy(QComboBox::NoInsert);
    m_pCountry = new QComboBox(this);
    m_pCountry->setObjectName(QLatin1String(kIdcCountry));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Dept. Name:"), m_pDeptName);
    form->addRow(QStringLiteral("Domain:"), m_pDomain);
    form->addRow(QStringLiteral("ISP:"), m_pISP);
    layout->addLayout(form);
    auto* location = new QGroupBox(QStringLiteral("Location"), this);
    auto* locationForm = new QFormLayout(location);
    locationForm->addRow(QStringLiteral("City:"), m_pCity);
    locationForm->addRow(QStringLiteral("State/Province:"), m_pState);
    locationForm->addRow(QStringLiteral("Country/Region:"), m_pCountry);
    layout->addWidget(location);
    auto* ip = new QGroupBox(QStringLiteral("IP"), this);
    auto* ipForm = new QFormLayout(ip);
    ipForm->addRow(QStringLiteral("Start:"), m_pStart);
    ipForm->addRow(QStringLiteral("End:"), m_pEnd);
    layout->addWidget(ip);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Ok"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CIPRecordEditDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Expects m_xRecord to be set by the caller and has to run before the dialog is shown. The boxes
// are cleared first, so a repeated call does not double the entries.
void CIPRecordEditDlg::mfn_v_Load() {
    m_pCountry->clear();
    for (int32_t i = kFirstCountry; i <= kLastCountry; ++i)
        m_pCountry->addItem(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(fn_p_GetCountryName(i)),
                                                           QString::fromLatin1(fn_p_GetCountryCode(i))));
    const int32_t country = m_xRecord.m_iCountry >= kFirstCountry && m_xRecord.m_iCountry <= kLastCountry
                                ? m_xRecord.m_iCountry
                                : kDefaultCountry;
    // Items were added in id order from 1, so id 1 is at index 0 and the default 225 at index 224;
    // accept adds the 1 back.
    m_pCountry->setCurrentIndex(country - 1);
    m_pState->clear();
    for (const char* state : kStates) m_pState->addItem(QString::fromLatin1(state));
    // Set as text, not by index, so a state outside the list is shown as stored and an empty one
    // stays empty instead of showing the first entry.
    m_pState->setEditText(QString::fromStdString(m_xRecord.m_sState));
    m_pDeptName->setText(QString::fromStdString(m_xRecord.m_sDeptName));
    m_pDomain->setText(QString::fromStdString(m_xRecord.m_sDomain));
    m_pISP->setText(QString::fromStdString(m_xRecord.m_sISP));
    m_pCity->setText(QString::fromStdString(m_xRecord.m_sCity));
    m_pStart->setText(QString::fromStdString(fn_s_IntranetAddrText(m_xRecord.m_xRange.m_xStart)));
    m_pEnd->setText(QString::fromStdString(fn_s_IntranetAddrText(m_xRecord.m_xRange.m_xEnd)));
}

void CIPRecordEditDlg::accept() {
    // Both addresses are parsed into a local range before the record is touched, so a rejected
    // address keeps the dialog open with m_xRecord unchanged. A blank field passes, as
    // fn_b_ParseIntranetAddr takes it for the default address.
    CIPRange range;
    for (auto [edit, address] : {std::pair{m_pStart, &range.m_xStart}, std::pair{m_pEnd, &range.m_xEnd}}) {
        if (fn_b_ParseIntranetAddr(edit->text().toStdString(), *address)) continue;
        CLogGUIApp::DoMessageBox("Please enter an IPv4 or IPv6 address.", CLogGUIApp::eIconWarning);
        edit->setFocus();
        return;
    }
    m_xRecord.m_xRange = range;
    m_xRecord.m_sDeptName = m_pDeptName->text().trimmed().toStdString();
    m_xRecord.m_sDomain = m_pDomain->text().trimmed().toStdString();
    m_xRecord.m_sISP = m_pISP->text().toStdString();
    m_xRecord.m_sCity = m_pCity->text().trimmed().toStdString();
    m_xRecord.m_sState = m_pState->currentText().trimmed().toStdString();
    m_xRecord.m_iCountry = m_pCountry->currentIndex() + 1;
    QDialog::accept();
}
