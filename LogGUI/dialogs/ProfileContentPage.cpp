// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ProfileContentPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>

#include "foundation/EventLog.h"

namespace {

constexpr int kNodeRole = Qt::UserRole;

// Returns null for a null item and for one that carries no node. The pointer leads into the
// vectors of m_xReport, so the nodes must not move while the tree shows them.
CReportOption* fn_p_NodeOf(const QTreeWidgetItem* item) {
    return item ? static_cast<CReportOption*>(item->data(0, kNodeRole).value<void*>()) : nullptr;
}

}  // namespace

CProfileContentPage::CProfileContentPage() : CSIPropertyPage(QStringLiteral("Content")) {
    m_sHelpTopic = "np_content.htm";
    auto* layout = new QGridLayout(this);
    m_pTree = new QTreeWidget(this);
    m_pTree->setHeaderLabels({QStringLiteral("Name")});
    m_pTree->header()->setVisible(false);
    m_pTree->setUniformRowHeights(true);
    const std::pair<const char*, std::function<void()>> kButtons[] = {
        {"Select All", [this] { OnSelectAll(true); }},
        {"Clear All", [this] { OnSelectAll(false); }},
        {"Expand All", [this] { m_pTree->expandAll(); }},
        {"Collapse All", [this] { m_pTree->collapseAll(); }}};
    int row = 0;
    for (const auto& [text, handler] : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QString::fromUtf8(text));
        connect(button, &QPushButton::clicked, this, handler);
        layout->addWidget(button, row++, 1);
    }
    layout->addWidget(new QLabel(QStringLiteral("Elements:"), this), row++, 1);
    m_pElements = new QSpinBox(this);
    m_pElements->setRange(0, kMaxElements);
    layout->addWidget(m_pElements, row++, 1);
    layout->addWidget(new QLabel(QStringLiteral("Sorted By:"), this), row++, 1);
    m_pSortFields = new QComboBox(this);
    m_pSortFields->setMinimumContentsLength(14);
    layout->addWidget(m_pSortFields, row++, 1);
    layout->setRowStretch(row, 1);
    // Added last because its height depends on the rows used: four buttons, two labels and two
    // fields leave row at 8, and the tree spans 9 rows, including the stretching one.
    layout->addWidget(m_pTree, 0, 0, row + 1, 1);
    layout->setColumnStretch(0, 1);
    connect(m_pTree, &QTreeWidget::itemSelectionChanged, this, &CProfileContentPage::OnTvnSelchangedReportTree);
    // valueChanged also fires when code sets the value, so code that does so blocks it. activated
    // fires only on a user's choice, so filling the combo box needs no block.
    connect(m_pElements, &QSpinBox::valueChanged, this, &CProfileContentPage::OnEnChangeElementsEdit);
    connect(m_pSortFields, &QComboBox::activated, this, &CProfileContentPage::OnCbnSelendokSortfieldCb);
}

bool CProfileContentPage::OnInitDialog() {
    CSIPropertyPage::OnInitDialog();
    mfn_v_RefillTree();
    return true;
}

void CProfileContentPage::showEvent(QShowEvent* event) {
    // A requested refill waits until the page is shown. The ticks are read into the nodes first,
    // since the refill takes its check states from there and would otherwise lose them.
    if (m_bRefill && mfn_b_IsInitialized()) {
        mfn_v_ReadCheckStates();
        mfn_v_RefillTree();
        m_bRefill = false;
    }
    CSIPropertyPage::showEvent(event);
}

void CProfileContentPage::mfn_v_RefillTree() {
    // Clearing and filling would report selection changes from a half-built tree. With signals
    // blocked, the handler is called once by hand at the end to bring the fields up to date.
    const QSignalBlocker block(m_pTree);
    m_pTree->clear();
    mfn_v_FillReportTree(nullptr, &m_xReport);
    OnTvnSelchangedReportTree();
}

// Adds a row for each child and recurses; a null parent means the top level, so the root node
// itself gets no row.
void CProfileContentPage::mfn_v_FillReportTree(QTreeWidgetItem* parent, CReportOption* node) {
    for (CReportOption& child : node->m_vChildren) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_pTree);
        // Item views show text as it is: no mnemonic to escape.
        item->setText(0, QString::fromStdString(child.mfn_s_GetTitle()));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        child.m_bNeedExport = true;
        item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(&child)));
        const bool section = !child.m_vChildren.empty();
        item->setIcon(0, style()->standardIcon(section ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
        // Only leaves get a state of their own; ItemIsAutoTristate derives a section's state from
        // its children.
        if (!section) item->setCheckState(0, fn_b_IsReportNeedExport(child) ? Qt::Checked : Qt::Unchecked);
        mfn_v_FillReportTree(item, &child);
    }
}

void CProfileContentPage::mfn_v_ReadChecks(QTreeWidgetItem* item) {
    // A partly checked section counts as exported: one ticked report out of three is enough to set
    // the flag on the section above it.
    if (CReportOption* node = fn_p_NodeOf(item)) node->m_bIsExport = item->checkState(0) != Qt::Unchecked;
    for (int i = 0; i < item->childCount(); ++i) mfn_v_ReadChecks(item->child(i));
}

void CProfileContentPage::mfn_v_ReadCheckStates() {
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) mfn_v_ReadChecks(m_pTree->topLevelItem(i));
}

bool CProfileContentPage::DoDataExchange(bool save) {
    if (save) mfn_v_ReadCheckStates();
    return true;
}

void CProfileContentPage::OnSelectAll(bool on) {
    // Setting the top-level items is enough, since an auto-tristate item passes its new state down
    // to its children.
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
        m_pTree->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

CReportOption* CProfileContentPage::mfn_p_SelectedReport() const {
    const QTreeWidgetItem* item = m_pTree->currentItem();
    // The current item can be one that is no longer selected, so both are tested. Sections yield
    // null, because only single reports have the settings edited here.
    if (!item || !item->isSelected() || item->childCount() > 0) return nullptr;
    CReportOption* node = fn_p_NodeOf(item);
    if (!node || !node->m_vChildren.empty()) {
        KLOG_ERROR("");
        return nullptr;
    }
    return node;
}

void CProfileContentPage::OnTvnSelchangedReportTree() {
    // Without the block, the setValue calls below would reach OnEnChangeElementsEdit as if the
    // user had typed them.
    const QSignalBlocker blockElements(m_pElements);
    m_pSortFields->clear();
    // A spin box shows this text in place of its minimum, here 0, so the field looks empty while
    // no report is selected.
    m_pElements->setSpecialValueText(QStringLiteral(" "));
    m_pElements->setValue(0);
    m_pElements->setEnabled(false);
    m_pSortFields->setEnabled(false);
    CReportOption* node = mfn_p_SelectedReport();
    if (!node) return;
    m_pElements->setSpecialValueText(QString());
    m_pElements->setValue(node->m_iItemCount);
    m_pElements->setEnabled(node->m_eType == RPTTYPE_TABLE && node->m_eID != RPTID_DEPTHOFVISITS_TABLE &&
                            node->m_eID != RPTID_STAYLENGTHOFVISITS_TABLE);
    std::vector<int32_t> fields;
    // With fewer than two fields there is nothing to choose, so the combo box stays empty and
    // disabled.
    if (fn_i_GetReportAcceptedSortFields(node->m_eID, fields) < 2 || fields.size() < 2) return;
    m_pSortFields->setEnabled(true);
    for (int32_t field : fields) {
        m_pSortFields->addItem(
            QString::fromStdString(fn_s_GetSortFieldTypeName(static_cast<ERptSortFieldType>(field))), field);
    }
    // If the node's sort field is not among those offered, findData gives -1: no entry is shown
    // and the node keeps its value.
    m_pSortFields->setCurrentIndex(m_pSortFields->findData(static_cast<int>(node->m_eSortFieldType)));
}

void CProfileContentPage::OnEnChangeElementsEdit(int value) {
    CReportOption* node = mfn_p_SelectedReport();
    if (!node || node->m_eType != RPTTYPE_TABLE) return;
    // The spin box also allows 0, which is not stored; the report then keeps its last count.
    if (value >= 1 && value <= kMaxElements) node->m_iItemCount = value;
}

void CProfileContentPage::OnCbnSelendokSortfieldCb(int index) {
    CReportOption* node = mfn_p_SelectedReport();
    if (!node || index < 0) return;
    // The field number comes from the item data, so the order of the entries and their wording do
    // not matter.
    node->m_eSortFieldType = static_cast<ERptSortFieldType>(m_pSortFields->itemData(index).toInt());
}

QTreeWidgetItem* CProfileContentPage::mfn_p_FindItem(const CReportOption* node) const {
    // Visits the items at all levels and compares node addresses, so an equal copy of a report is
    // not found.
    for (QTreeWidgetItemIterator it(m_pTree); *it; ++it)
        if (fn_p_NodeOf(*it) == node) return *it;
    return nullptr;
}
