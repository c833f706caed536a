// Copyright (c) Kurmo Rivex developers.
#include "dialogs/AdConfigPage.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/ProfilePropertySheet.h"
#include "dialogs/ProjectPropertySheet.h"
#include "dialogs/ProjectSourcePages.h"
#include "foundation/EventLog.h"
#include "shell/GuiStrings.h"

namespace {

// A row of the campaign list with its own copy of the record.
class CAdRow : public QTreeWidgetItem {
public:
    // The column texts are copies made from the record, so mfn_v_Refresh has to run again after
    // each change to m_xAd or the list goes on showing the old values.
    explicit CAdRow(const CAdvertisingDefinition& ad) : m_xAd(ad) { mfn_v_Refresh(); }
    void mfn_v_Refresh() {
        setText(0, QString::fromStdString(m_xAd.m_sName));
        setText(1, QString::fromStdString(m_xAd.m_sFileName));
        setText(2, QString::fromStdString(m_xAd.m_sClickString));
    }
    // mfn_p_GetRecord hands out a pointer to this member, so that pointer is valid only as long as
    // the row exists.
    CAdvertisingDefinition m_xAd;
};

}  // namespace

// ---- Edit dialog

CAdEditDlg::CAdEditDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Advertising"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_pName = new QLineEdit(this);
    m_pFileName = new QLineEdit(this);
    m_pClickString = new QLineEdit(this);
    const struct {
        const char* label;
        QLineEdit* edit;
        const char* example;
    } rows[] = {
        {"Description:", m_pName, "For example: Spring campaign banner"},
        {"File Name:", m_pFileName, "For example: /images/banners/spring.gif"},
        {"Click String:", m_pClickString, "For example: /cgi-bin/click.cgi?campaign=spring"},
    };
    // Each entry takes two grid rows, the edit field and its example below it: entry 0 uses rows 0
    // and 1, entry 1 rows 2 and 3, entry 2 rows 4 and 5. The label shares the first row of the
    // pair, so row must not advance before the edit field is placed.
    int row = 0;
    for (const auto& entry : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(entry.label), this), row, 0);
        grid->addWidget(entry.edit, row++, 1);
        auto* example = new QLabel(QString::fromUtf8(entry.example), this);
        // Disabling the label draws it greyed, which sets the example apart from real input.
        example->setEnabled(false);
        grid->addWidget(example, row++, 1);
    }
    grid->setColumnMinimumWidth(1, 340);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The string members carry the texts both ways: they fill the fields before the dialog runs and
// take the fields' contents after OK. Cancel returns before the first assignment, so the caller's
// values stay as they were.
int CAdEditDlg::DoModal() {
    m_pName->setText(QString::fromStdString(m_sName));
    m_pFileName->setText(QString::fromStdString(m_sFileName));
    m_pClickString->setText(QString::fromStdString(m_sClickString));
    if (exec() != QDialog::Accepted) return CKurmoPropertySheet::IDCANCEL;
    m_sName = m_pName->text().toStdString();
    m_sFileName = m_pFileName->text().toStdString();
    m_sClickString = m_pClickString->text().toStdString();
    return CKurmoPropertySheet::IDOK;
}

// ---- Page

CAdConfigPage::CAdConfigPage() : CSIPropertyPage(QStringLiteral("Advertising")) {
    m_sHelpTopic = "nw_adconfig.htm";
    fn_v_SetPageId(this, kIddAdvertising);
    auto* layout = new QHBoxLayout(this);
    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    // Several rows can be selected at once; OnDelete removes them together, while OnEdit takes the
    // topmost one.
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("File Name"),
                              QStringLiteral("Click String")});
    m_pList->header()->setSectionsMovable(true);
    for (int column = 0; column < 3; ++column) m_pList->setColumnWidth(column, 140);
    layout->addWidget(m_pList, 1);
    auto* buttons = new QVBoxLayout;
    m_pNew = new QPushButton(QStringLiteral("New"), this);
    m_pEdit = new QPushButton(QStringLiteral("Edit"), this);
    m_pDelete = new QPushButton(QStringLiteral("Delete"), this);
    for (QPushButton* button : {m_pNew, m_pEdit, m_pDelete}) buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_pNew, &QPushButton::clicked, this, &CAdConfigPage::OnNew);
    connect(m_pEdit, &QPushButton::clicked, this, &CAdConfigPage::OnEdit);
    connect(m_pDelete, &QPushButton::clicked, this, &CAdConfigPage::OnDelete);
    // A double click can leave nothing selected, for instance with Ctrl held, which toggles the
    // row. The test keeps OnEdit from answering that with its "select first" message.
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!m_pList->selectedItems().isEmpty()) OnEdit();
    });
}

bool CAdConfigPage::OnInitDialog() {
    CSIPropertyPage::OnInitDialog();
    mfn_v_FillList();
    return true;
}

// Clearing destroys the rows together with the records in them, so edits not yet copied by
// mfn_v_UpdateAdData are lost when the list is refilled.
void CAdConfigPage::mfn_v_FillList() {
    m_pList->clear();
    for (const CAdvertisingDefinition& ad : m_vAdvertising) mfn_v_AddAdItem(ad);
}

// The list takes ownership of the new row.
void CAdConfigPage::mfn_v_AddAdItem(const CAdvertisingDefinition& ad) { m_pList->addTopLevelItem(new CAdRow(ad)); }

// The dynamic_cast gives null for a null row as well as for an item that is not a CAdRow, so
// callers test the result.
CAdvertisingDefinition* CAdConfigPage::mfn_p_GetRecord(QTreeWidgetItem* row) {
    auto* ad = dynamic_cast<CAdRow*>(row);
    return ad ? &ad->m_xAd : nullptr;
}

// Loading does nothing here, because the rows are filled by OnInitDialog; only saving moves data.
bool CAdConfigPage::DoDataExchange(bool save) {
    if (save) mfn_v_UpdateAdData();
    return true;
}

// The vector is first sized to the row count and then overwritten by index, so deleted rows shrink
// it, new rows extend it and its order is that of the list.
void CAdConfigPage::mfn_v_UpdateAdData() {
    const int count = m_pList->topLevelItemCount();
    m_vAdvertising.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const CAdvertisingDefinition* ad = mfn_p_GetRecord(m_pList->topLevelItem(i));
        if (!ad) {
            KLOG_ERROR("a row holds no advertising record");
            return;
        }
        m_vAdvertising[static_cast<size_t>(i)] = *ad;
    }
}

// Multi-server mode is tested first and so wins even when the log source is ODBC. Without a source
// sheet the answer falls through to the log files page.
int CAdConfigPage::OnWizardBack() {
    if (fn_b_IsMultiServers(this)) return fn_i_FindPageIndex(this, kIddServers);
    const CLogSourceSheet* sheet = fn_p_GetSourceSheet(this);
    if (sheet && sheet->mfn_i_GetLogSource() == 3) return fn_i_FindPageIndex(this, kIddODBC);
    return fn_i_FindPageIndex(this, kIddLogFiles);
}

// The record is built only after OK, so Cancel leaves the list untouched. mfn_v_SplitURLs runs
// once the texts are in place and before the record is copied into its row; otherwise the row's
// copy would miss its results.
void CAdConfigPage::OnNew() {
    CAdEditDlg dialog(this);
    if (dialog.DoModal() != CKurmoPropertySheet::IDOK) return;
    CAdvertisingDefinition ad;
    ad.m_sName = dialog.m_sName;
    ad.m_sFileName = dialog.m_sFileName;
    ad.m_sClickString = dialog.m_sClickString;
    ad.mfn_v_SplitURLs();
    mfn_v_AddAdItem(ad);
}

void CAdConfigPage::OnEdit() {
    // The scan runs from the top and stops at the first selected row: with rows 2 and 4 selected,
    // row 2 is edited. It doesn't depend on the order in which selectedItems() returns its items.
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < m_pList->topLevelItemCount() && !row; ++i)
        if (m_pList->topLevelItem(i)->isSelected()) row = m_pList->topLevelItem(i);
    if (!row) {
        fn_b_FailOn(nullptr, fn_s_LoadGuiString(IDS_SELECT_AD_FIRST));
        return;
    }
    // This points into the row itself, so the assignments after OK change the row's record in
    // place.
    CAdvertisingDefinition* ad = mfn_p_GetRecord(row);
    if (!ad) {
        KLOG_ERROR("the row holds no advertising record");
        return;
    }
    CAdEditDlg dialog(this);
    dialog.m_sName = ad->m_sName;
    dialog.m_sFileName = ad->m_sFileName;
    dialog.m_sClickString = ad->m_sClickString;
    if (dialog.DoModal() != CKurmoPropertySheet::IDOK) return;
    ad->m_sName = dialog.m_sName;
    ad->m_sFileName = dialog.m_sFileName;
    ad->m_sClickString = dialog.m_sClickString;
    ad->mfn_v_SplitURLs();
    // The cast holds because mfn_p_GetRecord has already found a CAdRow behind this pointer.
    static_cast<CAdRow*>(row)->mfn_v_Refresh();
}

// Destroying a tree item also takes it out of its list. selectedItems() returns a separate list of
// pointers, so the removals don't disturb the loop, and an empty selection does nothing.
void CAdConfigPage::OnDelete() { qDeleteAll(m_pList->selectedItems()); }
