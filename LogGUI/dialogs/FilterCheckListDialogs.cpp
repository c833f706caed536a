// Copyright (c) Kurmo Rivex developers.
#include "dialogs/FilterCheckListDialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

#include "config/CountryTables.h"
#include "config/ProjectData.h"
#include "config/WebLogOption.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcAllSpiders[] = "1012";
constexpr char kIdcSelectAll[] = "1035";
constexpr char kIdcClearAll[] = "1036";

// clang-format off
constexpr const char* kFixedBrowsers[] = {
    "Internet Explorer 7.x", "Internet Explorer 6.x", "Internet Explorer 5.x", "Internet Explorer 4.x",
    "Internet Explorer 3.x", "Netscape 7.x", "Netscape 6.x", "Netscape 4.x", "Netscape 3.x", "Netscape 2.x",
};
// clang-format on

constexpr int32_t kUnknownFileTypeID = -1;
// Both ends of this id range are offered: fn_x_GetFilterCheckEntries walks it from 1 up to and
// including 240. The ids become the values stored in the filter item, so they are more than list
// positions.
constexpr int32_t kFirstCountry = 1;
constexpr int32_t kLastCountry = 240;

// Appends the names of list, each once.
void fn_v_AddNames(std::vector<SFilterCheckEntry>& entries, const CAgentList& list) {
    for (const CAgentSpecialData& agent : list) entries.push_back({agent.m_sName, 0});
}

// The row for unknown types comes first, with id -1. The index first then skips leading entries of
// types: with 1, types[0] is left out and the list goes on at types[1]. An empty types gives just
// the unknown row, as the loop condition fails at once.
void fn_v_AddFileTypes(std::vector<SFilterCheckEntry>& entries, const CFileTypeList& types, size_t first) {
    entries.push_back({"Unknown File Type", kUnknownFileTypeID});
    for (size_t i = first; i < types.size(); ++i) entries.push_back({types[i].m_sName, types[i].m_iID});
}

// A name offered twice would be stored twice when both rows are ticked.
void fn_v_DropRepeatedNames(std::vector<SFilterCheckEntry>& entries) {
    std::unordered_set<std::string> seen;
    // insert reports false for a name already in the set, so the earliest row stays and the order
    // is kept: A, B, A becomes A, B. The set is captured by reference because the algorithm may
    // copy the predicate, and copies must share what was seen.
    std::erase_if(entries, [&](const SFilterCheckEntry& entry) { return !seen.insert(entry.m_sName).second; });
}

}  // namespace

// The answer settles two things: which of the item's two arrays the dialog reads and writes, and
// whether repeated names are dropped from the rows.
bool fn_b_IsFilterCheckListByID(int32_t kind) { return kind == FILTER_COUNTRY || fn_b_IsFileTypeFilterType(kind); }

std::vector<SFilterCheckEntry> fn_x_GetFilterCheckEntries(int32_t kind, const CLogOption& option,
                                                          const CProjectData* project) {
    std::vector<SFilterCheckEntry> entries;
    switch (kind) {
    case FILTER_ADVERTISING:
        // Without a project the list stays empty, and the dialog still opens with no rows.
        if (project)
            for (const CAdvertisingDefinition& ad : project->m_vAdvertising) entries.push_back({ad.m_sName, 0});
        break;
    case FILTER_COUNTRY:
        // Regions are listed ahead of the countries, and both go into the same id array of the
        // item, so a region id must not equal a country id.
        for (const SRegionEntry& region : fn_x_GetRegionTable())
            if (region.m_iID > kFirstRegionID) entries.push_back({region.m_pszName, region.m_iID});
        for (int32_t id = kFirstCountry; id <= kLastCountry; ++id) entries.push_back({fn_p_GetCountryName(id), id});
        break;
    case FILTER_OS: fn_v_AddNames(entries, option.m_vAgentList[AGENT_OS]); break;
    case FILTER_BROWSER:
        // The fixed names go in before the global list. When the global list repeats one of them,
        // the fixed row is the one that survives the removal of repeats below.
        for (const char* name : kFixedBrowsers) entries.push_back({name, 0});
        fn_v_AddNames(entries, option.m_vAgentList[AGENT_BROWSER]);
        break;
    case FILTER_SPIDER: fn_v_AddNames(entries, option.m_vAgentList[AGENT_SPIDER]); break;
    // The first file type is not offered for stolen objects.
    case FILTER_STOLENOBJECT: fn_v_AddFileTypes(entries, option.m_vFileType, 1); break;
    case FILTER_VISITFILETYPE:
    case FILTER_FILETYPE: fn_v_AddFileTypes(entries, option.m_vFileType, 0); break;
    default: break;
    }
    // Rows stored by id keep equal names: two file types with the same name but ids 5 and 9 are
    // separate values, and dropping one would make it impossible to choose.
    if (!fn_b_IsFilterCheckListByID(kind)) fn_v_DropRepeatedNames(entries);
    return entries;
}

// ---- CFilterCheckListDlg

CFilterCheckListDlg::CFilterCheckListDlg(const SFilterDialogRow& row, QWidget* parent,
                                         std::vector<SFilterCheckEntry> entries)
    : CFilterConditionDlg(row, parent), m_bByID(fn_b_IsFilterCheckListByID(row.m_iKind)),
      m_vEntries(std::move(entries)) {
    mfn_v_AddHint();

    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QString::number(row.m_iControlID));
    m_pList->setColumnCount(1);
    m_pList->setHeaderLabels({fn_b_IsFileTypeFilterType(row.m_iKind) ? QStringLiteral("File Type")
                                                                      : QStringLiteral("Name")});
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->header()->setStretchLastSection(true);
    // Tree row i stands for m_vEntries[i]. mfn_v_CopyIn and mfn_b_CopyOut pair them by this index,
    // so the tree must not be sorted, and rows must not be added or removed on one side alone.
    for (const SFilterCheckEntry& entry : m_vEntries) {
        auto* item = new QTreeWidgetItem(m_pList, {QString::fromStdString(entry.m_sName)});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
    m_pBody->addWidget(m_pList, 1);

    auto* selectAll = new QPushButton(QStringLiteral("Select All"), this);
    selectAll->setObjectName(QLatin1String(kIdcSelectAll));
    auto* clearAll = new QPushButton(QStringLiteral("Clear All"), this);
    clearAll->setObjectName(QLatin1String(kIdcClearAll));
    auto* line = new QHBoxLayout;
    line->addWidget(selectAll);
    line->addWidget(clearAll);
    line->addStretch(1);
    m_pBody->addLayout(line);

    connect(selectAll, &QPushButton::clicked, this, &CFilterCheckListDlg::OnSelectAll);
    connect(clearAll, &QPushButton::clicked, this, &CFilterCheckListDlg::OnClearAll);
    // Connected after the rows are filled, so building the list raises no notification.
    // itemChanged also fires for ticks set by code, and m_bSetting filters those out.
    connect(m_pList, &QTreeWidget::itemChanged, this, [this] {
        if (!m_bSetting) mfn_v_OnItemChanged();
    });
    m_pList->setMinimumSize(340, 320);
}

bool CFilterCheckListDlg::mfn_b_IsChecked(int row) const {
    return m_pList->topLevelItem(row)->checkState(0) == Qt::Checked;
}

void CFilterCheckListDlg::mfn_v_SetChecked(int row, bool checked) {
    m_pList->topLevelItem(row)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// The flag holds back mfn_v_OnItemChanged until every row is set. Without it, a click on "All
// Spiders" with three unticked rows would tick the first, find the second still unticked and clear
// the box just clicked. The flag is a plain bool, so a call from inside another guarded stretch
// would end that guard early.
void CFilterCheckListDlg::mfn_v_CheckAll(bool checked) {
    m_bSetting = true;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) mfn_v_SetChecked(i, checked);
    m_bSetting = false;
}

void CFilterCheckListDlg::OnSelectAll() { mfn_v_CheckAll(true); }

void CFilterCheckListDlg::OnClearAll() { mfn_v_CheckAll(false); }

// Every row is set, ticked or not, so ticks from an earlier call do not linger. The sets keep the
// lookup cheap for long lists, and a value repeated in the item has no further effect.
void CFilterCheckListDlg::mfn_v_CopyIn(const CFilterItem& item) {
    const std::unordered_set<std::string> names(item.m_vsStrArray.begin(), item.m_vsStrArray.end());
    const std::unordered_set<int32_t> ids(item.m_viDWArray.begin(), item.m_viDWArray.end());
    m_bSetting = true;
    for (size_t i = 0; i < m_vEntries.size(); ++i) {
        const SFilterCheckEntry& entry = m_vEntries[i];
        mfn_v_SetChecked(static_cast<int>(i), m_bByID ? ids.count(entry.m_iID) != 0 : names.count(entry.m_sName) != 0);
    }
    m_bSetting = false;
}

// Just the array this kind uses is cleared and rebuilt; the other one keeps its contents. No tick
// at all is accepted and gives an empty array.
bool CFilterCheckListDlg::mfn_b_CopyOut(CFilterItem& item) {
    if (m_bByID)
        item.m_viDWArray.clear();
    else
        item.m_vsStrArray.clear();
    for (size_t i = 0; i < m_vEntries.size(); ++i) {
        if (!mfn_b_IsChecked(static_cast<int>(i))) continue;
        if (m_bByID)
            item.m_viDWArray.push_back(m_vEntries[i].m_iID);
        else
            item.m_vsStrArray.push_back(m_vEntries[i].m_sName);
    }
    return true;
}

// ---- CFilterSpiderPage

CFilterSpiderPage::CFilterSpiderPage(const SFilterDialogRow& row, QWidget* parent,
                                     std::vector<SFilterCheckEntry> entries)
    : CFilterCheckListDlg(row, parent, std::move(entries)) {
    m_pAllSpiders = new QCheckBox(QStringLiteral("All Spiders (include unknown spiders)"), this);
    m_pAllSpiders->setObjectName(QLatin1String(kIdcAllSpiders));
    // Below the list, above "Select All" and "Clear All".
    m_pBody->insertWidget(m_pBody->count() - 1, m_pAllSpiders);
    // clicked is raised by the user's click but not by setChecked, so the calls that set the box
    // from code do not tick the whole list.
    connect(m_pAllSpiders, &QCheckBox::clicked, this, &CFilterSpiderPage::OnAllSpiders);
}

// The base class sets the ticks from the names first, then a set flag overrides them. Any nonzero
// low byte counts: flags 0x0102 tick everything, flags 0x0100 leave the ticks as the names gave
// them.
void CFilterSpiderPage::mfn_v_CopyIn(const CFilterItem& item) {
    CFilterCheckListDlg::mfn_v_CopyIn(item);
    const bool all = (item.m_iFlags & 0xff) != 0;
    if (all) mfn_v_CheckAll(true);
    m_pAllSpiders->setChecked(all);
}

bool CFilterSpiderPage::mfn_b_CopyOut(CFilterItem& item) {
    CFilterCheckListDlg::mfn_b_CopyOut(item);
    // Bits above the low byte survive: flags 0x0302 become 0x0301 with the box ticked and 0x0300
    // without. The names of the ticked rows are stored in both cases.
    item.m_iFlags = (item.m_iFlags & ~0xff) | (m_pAllSpiders->isChecked() ? 1 : 0);
    return true;
}

void CFilterSpiderPage::OnAllSpiders() { mfn_v_CheckAll(true); }

void CFilterSpiderPage::OnClearAll() {
    CFilterCheckListDlg::OnClearAll();
    // The base class clears the rows with notifications held back, so mfn_v_OnItemChanged does not
    // run and the box has to be cleared here.
    m_pAllSpiders->setChecked(false);
}

// This works in one direction: one unticked row clears the box, but ticking the last row by hand
// does not set it. With an empty list the box keeps its state.
void CFilterSpiderPage::mfn_v_OnItemChanged() {
    for (int i = 0; i < mfn_p_GetList()->topLevelItemCount(); ++i) {
        if (!mfn_b_IsChecked(i)) {
            m_pAllSpiders->setChecked(false);
            return;
        }
    }
}
