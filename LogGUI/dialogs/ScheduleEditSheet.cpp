// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ScheduleEditSheet.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "dialogs/ProjectSourcePages.h"
#include "dialogs/ScheduleProcessPage.h"
#include "foundation/EventLog.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"
#include "shell/AnalysisDriver.h"
#include "shell/LogGUIApp.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcSelectAll[] = "1035";
constexpr char kIdcClearAll[] = "1036";
constexpr char kIdcExpandAll[] = "1037";
constexpr char kIdcCollapseAll[] = "1038";
constexpr char kIdcName[] = "1101";
constexpr char kIdcDate[] = "1132";
constexpr char kIdcTime[] = "1133";
constexpr char kIdcSpan[] = "1134";
constexpr char kIdcUnit[] = "1135";
constexpr char kIdcPriority[] = "1137";
constexpr char kIdcTree[] = "1140";
constexpr char kIdcAll[] = "1159";
constexpr char kIdcCustom[] = "1160";
constexpr char kIdcDelay[] = "1163";

// The class library's range message.
void fn_v_TellRange(int low, int high) {
    // Both pages call this from their save path with the limits they have just tested, before they
    // put the focus on the field and return false.
    CLogGUIApp::DoMessageBox(fn_s_Format("Please enter an integer between %d and %d.", low, high),
                             CLogGUIApp::eOk | CLogGUIApp::eIconWarning);
}

// Chooses the display pattern by the date order: 0 puts the month first, 1 the day, and any other
// value the year. In English, 5 March 2024 shows as "Tue,Mar-05-2024", "Tue,05-Mar-2024" or
// "Tue,2024-Mar-05".
QString fn_q_DateFormat() {
    switch (fn_i_GetDateOrder()) {
        case 0: return QStringLiteral("ddd,MMM-dd-yyyy");
        case 1: return QStringLiteral("ddd,dd-MMM-yyyy");
        default: return QStringLiteral("ddd,yyyy-MMM-dd");
    }
}

}  // namespace

// ---- General

CScheduleEditGeneralPage::CScheduleEditGeneralPage(QWidget* parent)
    : CSIPropertyPage(QStringLiteral("General"), parent) {
    m_sHelpTopic = "sc_new_general.htm";
    // 86400 seconds are one day. Only the date part is kept and the time is set to midnight, so a
    // page opened at 15:00 on the 4th proposes 00:00 on the 5th. mfn_v_LoadFromItem replaces both
    // for an existing task.
    const CKTime tomorrow = CKTime::GetCurrentTime() + 86400;
    m_xStartDate = QDate(tomorrow.GetYear(), tomorrow.GetMonth(), tomorrow.GetDay());
    m_xStartTime = QTime(0, 0, 0);

    m_pName = new QLineEdit(this);
    m_pName->setObjectName(QLatin1String(kIdcName));
    m_pDate = new QDateEdit(this);
    m_pDate->setObjectName(QLatin1String(kIdcDate));
    m_pDate->setCalendarPopup(true);
    m_pDate->setDisplayFormat(fn_q_DateFormat());
    m_pTime = new QTimeEdit(this);
    m_pTime->setObjectName(QLatin1String(kIdcTime));
    m_pTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_pSpan = new QSpinBox(this);
    m_pSpan->setObjectName(QLatin1String(kIdcSpan));
    // The control's own range is only a coarse bound that clamps silently. The limits that count
    // are kMinSpan and kMaxSpan, tested on saving, where the user gets a message.
    m_pSpan->setRange(0, 65535000);
    m_pUnit = new QComboBox(this);
    m_pUnit->setObjectName(QLatin1String(kIdcUnit));
    // The position in this list is the stored value of m_iSpanUnit, from 0 for minutes to 4 for
    // months. Reordering or inserting entries would change the meaning of tasks already saved.
    m_pUnit->addItems({QStringLiteral("Minutes"), QStringLiteral("Hours"), QStringLiteral("Days"),
                       QStringLiteral("Weeks"), QStringLiteral("Months")});
    m_pPriority = new QComboBox(this);
    m_pPriority->setObjectName(QLatin1String(kIdcPriority));
    // The index is stored here too: 0 is low, 1 normal and 2 high.
    m_pPriority->addItems({QStringLiteral("Low"), QStringLiteral("Normal"), QStringLiteral("High")});

    auto* repeat = new QHBoxLayout;
    repeat->addWidget(m_pSpan, 1);
    repeat->addWidget(m_pUnit, 1);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Name:"), m_pName);
    form->addRow(QStringLiteral("Start Date:"), m_pDate);
    form->addRow(QStringLiteral("Start Time:"), m_pTime);
    form->addRow(QStringLiteral("Repeat Every:"), repeat);
    form->addRow(QStringLiteral("Priority:"), m_pPriority);
}

// Loads the controls from the members or saves them back. The span is tested before any member is
// written, so a refused save leaves all the members as they were.
bool CScheduleEditGeneralPage::DoDataExchange(bool saveToMembers) {
    if (!saveToMembers) {
        m_pName->setText(QString::fromStdString(m_sName));
        m_pDate->setDate(m_xStartDate);
        m_pTime->setTime(m_xStartTime);
        m_pSpan->setValue(m_iSpan);
        // An index outside the list falls back to 2, days: a stored unit of 7 with five entries is
        // shown as "Days" and saved as 2 afterwards. The priority below falls back to 0 in the
        // same way.
        m_pUnit->setCurrentIndex(m_iSpanUnit >= 0 && m_iSpanUnit < m_pUnit->count() ? m_iSpanUnit : 2);
        m_pPriority->setCurrentIndex(m_iPriority >= 0 && m_iPriority < m_pPriority->count() ? m_iPriority : 0);
        return true;
    }
    const int span = m_pSpan->value();
    if (span < kMinSpan || span > kMaxSpan) {
        fn_v_TellRange(kMinSpan, kMaxSpan);
        m_pSpan->setFocus();
        return false;
    }
    m_sName = m_pName->text().toStdString();
    m_xStartDate = m_pDate->date();
    m_xStartTime = m_pTime->time();
    m_iSpan = span;
    m_iSpanUnit = m_pUnit->currentIndex();
    m_iPriority = m_pPriority->currentIndex();
    return true;
}

// ---- Project & Profile

CScheduleEditProfilePage::CScheduleEditProfilePage(CLogDataManager& root, QWidget* parent)
    : CSIPropertyPage(QStringLiteral("Project && Profile"), parent), m_rRoot(root) {
    m_sHelpTopic = "sc_new_profile.htm";
    auto* all = new QRadioButton(QStringLiteral("All projects and profiles"), this);
    all->setObjectName(QLatin1String(kIdcAll));
    auto* custom = new QRadioButton(QStringLiteral("Custom"), this);
    custom->setObjectName(QLatin1String(kIdcCustom));
    m_pChoice = new QButtonGroup(this);
    // The button ids equal the values of m_iTargetChoice, 0 for everything and 1 for a custom
    // selection. Loading, saving and mfn_v_EnableTree depend on that match.
    m_pChoice->addButton(all, 0);
    m_pChoice->addButton(custom, 1);

    m_pTree = new QTreeWidget(this);
    m_pTree->setObjectName(QLatin1String(kIdcTree));
    m_pTree->setColumnCount(1);
    m_pTree->setHeaderLabels({QStringLiteral("Name")});
    m_pTree->setUniformRowHeights(true);
    m_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTree->setExpandsOnDoubleClick(false);

    auto* buttons = new QVBoxLayout;
    // Each row ties an object name and a caption to the member function that handles the click, so
    // the loop below can build and connect the buttons alike.
    const struct { const char* id; const char* text; void (CScheduleEditProfilePage::*handler)(); } kButtons[] = {
        {kIdcSelectAll, "Select All", &CScheduleEditProfilePage::OnSelectAll},
        {kIdcClearAll, "Clear All", &CScheduleEditProfilePage::OnClearAll},
        {kIdcExpandAll, "Expand All", &CScheduleEditProfilePage::OnExpandAll},
        {kIdcCollapseAll, "Collapse All", &CScheduleEditProfilePage::OnCollapseAll},
    };
    for (const auto& entry : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(entry.text), this);
        button->setObjectName(QString::fromUtf8(entry.id));
        connect(button, &QPushButton::clicked, this, entry.handler);
        buttons->addWidget(button);
        // The buttons are remembered because mfn_v_EnableTree switches them together with the
        // tree.
        m_vTreeButtons.push_back(button);
    }
    buttons->addStretch(1);

    m_pDelay = new QSpinBox(this);
    m_pDelay->setObjectName(QLatin1String(kIdcDelay));
    // As with the span, this bound is only the control's; saving tests the value against
    // kMaxDelay.
    m_pDelay->setRange(0, 100000);
    auto* delay = new QHBoxLayout;
    delay->addWidget(new QLabel(QStringLiteral("Delay between profiles:"), this));
    delay->addWidget(m_pDelay);
    delay->addWidget(new QLabel(QStringLiteral("seconds"), this));
    delay->addStretch(1);

    auto* grid = new QGridLayout(this);
    grid->addWidget(all, 0, 0, 1, 2);
    grid->addWidget(custom, 1, 0, 1, 2);
    grid->addWidget(m_pTree, 2, 0);
    grid->addLayout(buttons, 2, 1);
    grid->addLayout(delay, 3, 0, 1, 2);
    grid->setRowStretch(2, 1);

    // Changing the choice toggles two buttons, one off and one on. Reacting only to the one turned
    // on runs the update once, and since the signal also follows setChecked(), it covers loading
    // as well as clicks.
    connect(m_pChoice, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) mfn_v_EnableTree();
    });
    // The rows are built once, from the projects present at construction, so the root must be
    // filled before the page is created. mfn_v_CheckTargets later finds its rows here.
    mfn_v_FillWebsiteProfileTree();
}

// Builds one row per project with its profiles as children, all unchecked. Rows carry ids and not
// pointers, and mfn_v_CheckTargets and mfn_v_ReadTargets use these to translate between check
// marks and targets.
void CScheduleEditProfilePage::mfn_v_FillWebsiteProfileTree() {
    m_pTree->clear();
    for (size_t i = 0; i < m_rRoot.m_vpProject.size(); ++i) {
        const CProjectData* project = m_rRoot.m_vpProject[i].get();
        // An empty slot is logged with its index and skipped, so the other projects still appear.
        if (!project) {
            KLOG_ERROR(fn_s_Format("project %d is missing", static_cast<int>(i)));
            continue;
        }
        auto* row = new QTreeWidgetItem(m_pTree);
        row->setText(0, QString::fromStdString(project->m_xSiteInfo.m_sName));
        row->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        // Project and profile ids share one role; the level of the row tells which kind it is.
        row->setData(0, kIdRole, project->m_iID);
        // With auto tri-state a project that has profiles takes its state from them: all checked
        // gives checked, some gives partially checked. Checking the project passes the state down
        // to its profiles.
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        row->setCheckState(0, Qt::Unchecked);
        for (const auto& profile : project->m_vpProfile) {
            auto* child = new QTreeWidgetItem(row);
            child->setText(0, QString::fromStdString(profile->m_sName));
            child->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
            child->setData(0, kIdRole, profile->m_iID);
            child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
            // An explicit state is needed for the check box to appear at all, and it counts
            // towards the project's state.
            child->setCheckState(0, Qt::Unchecked);
        }
        row->setExpanded(true);
    }
}

// Sets the marks for the stored targets but clears none, so it relies on the unchecked rows that
// mfn_v_FillWebsiteProfileTree leaves. A target whose project or profile is no longer in the tree
// marks nothing and is therefore dropped at the next save.
void CScheduleEditProfilePage::mfn_v_CheckTargets() {
    for (const CAnalyseItem& target : m_vTargets) {
        for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = m_pTree->topLevelItem(i);
            if (row->data(0, kIdRole).toInt() != target.m_iSiteID) continue;
            if (target.m_bIsSite) {
                // Marking the project row also marks its profiles through the auto tri-state flag,
                // so no loop over the children is needed.
                row->setCheckState(0, Qt::Checked);
                break;
            }
            for (int j = 0; j < row->childCount(); ++j)
                if (row->child(j)->data(0, kIdRole).toInt() == target.m_iProfileID)
                    row->child(j)->setCheckState(0, Qt::Checked);
            // The project has been found, so the remaining rows are skipped and the next target is
            // taken.
            break;
        }
    }
}

// Rebuilds m_vTargets from the check marks, in tree order. For project 3 with profiles 11 and 12,
// both checked gives the single entry {true, 3, 0}, while only 12 checked gives {false, 3, 12}.
// Checking every profile by hand is thus stored as the whole project.
void CScheduleEditProfilePage::mfn_v_ReadTargets() {
    m_vTargets.clear();
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_pTree->topLevelItem(i);
        const int32_t projectId = row->data(0, kIdRole).toInt();
        // A project without profiles has no tri-state of its own: its own
        // check decides.
        if (row->checkState(0) == Qt::Checked) {
            m_vTargets.push_back({true, projectId, 0});
        } else if (row->checkState(0) == Qt::PartiallyChecked) {
            // Single profiles are listed only for a partly checked project; an unchecked one adds
            // nothing.
            for (int j = 0; j < row->childCount(); ++j)
                if (row->child(j)->checkState(0) == Qt::Checked)
                    m_vTargets.push_back({false, projectId, row->child(j)->data(0, kIdRole).toInt()});
        }
    }
}

// On loading, the choice, the delay and the marks are set from the members. On saving, the delay
// is tested first, so a refused value changes neither the choice nor the targets.
bool CScheduleEditProfilePage::DoDataExchange(bool saveToMembers) {
    if (!saveToMembers) {
        if (QAbstractButton* button = m_pChoice->button(m_iTargetChoice == 0 ? 0 : 1)) button->setChecked(true);
        m_pDelay->setValue(m_iDelay);
        mfn_v_CheckTargets();
        // Needed besides the toggle handler: if the wanted button was already checked,
        // setChecked() emits no signal and the tree would keep its old state.
        mfn_v_EnableTree();
        return true;
    }
    const int delay = m_pDelay->value();
    if (delay < 0 || delay > kMaxDelay) {
        fn_v_TellRange(0, kMaxDelay);
        m_pDelay->setFocus();
        return false;
    }
    m_iDelay = delay;
    // checkedId() is -1 when no button is checked, and that counts as custom, just as any nonzero
    // choice does on loading.
    m_iTargetChoice = m_pChoice->checkedId() == 0 ? 0 : 1;
    // The marks are read even when all projects are chosen, so a custom selection is kept for a
    // later switch back.
    mfn_v_ReadTargets();
    return true;
}

// Only id 1 enables the tree and its buttons, so they are also disabled while no choice has been
// made. Disabling leaves the check marks untouched.
void CScheduleEditProfilePage::mfn_v_EnableTree() {
    const bool custom = m_pChoice->checkedId() == 1;
    m_pTree->setEnabled(custom);
    for (QPushButton* button : m_vTreeButtons) button->setEnabled(custom);
}

void CScheduleEditProfilePage::mfn_v_CheckAll(Qt::CheckState state) {
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_pTree->topLevelItem(i);
        // A project without profiles has only its own state, so the row must be set as well as its
        // children.
        row->setCheckState(0, state);
        for (int j = 0; j < row->childCount(); ++j) row->child(j)->setCheckState(0, state);
    }
}

void CScheduleEditProfilePage::OnSelectAll() { mfn_v_CheckAll(Qt::Checked); }
void CScheduleEditProfilePage::OnClearAll() { mfn_v_CheckAll(Qt::Unchecked); }
void CScheduleEditProfilePage::OnExpandAll() { m_pTree->expandAll(); }
void CScheduleEditProfilePage::OnCollapseAll() { m_pTree->collapseAll(); }

// ---- Sheet

void CScheduleEditSheet::done(int result) {
    // Only confirming is tested; cancelling goes straight through. The test reads the page's
    // members and not the tree, so the page must have saved before this runs, and an unopened page
    // is judged by the targets loaded into it.
    if ((result == IDOK || result == ID_WIZFINISH) && m_pProfile->m_iTargetChoice == 1 &&
        m_pProfile->m_vTargets.empty()) {
        // Shows the page at fault before the message. Returning without the base call leaves the
        // sheet open for a correction.
        fn_v_ActivatePage(this, m_pProfile);
        CLogGUIApp::DoMessageBox(kNoTargetText, CLogGUIApp::eOk | CLogGUIApp::eIconWarning);
        return;
    }
    CKurmoPropertySheet::done(result);
}

CScheduleEditSheet::CScheduleEditSheet(CLogDataManager& root, bool wizard, QWidget* parent)
    : CKurmoPropertySheet(wizard ? QStringLiteral("New Schedule Task") : QStringLiteral("Schedule Task"), wizard,
                          parent) {
    m_pGeneral = new CScheduleEditGeneralPage;
    m_pProfile = new CScheduleEditProfilePage(root);
    // One class serves both command pages; the flag is false for the commands before the analysis
    // and true for those after it. Each instance keeps its own list.
    m_pPreProcess = new CScheduleEditPreProcessPage(false);
    m_pPostProcess = new CScheduleEditPreProcessPage(true);
    // The order in this list is the order in which the pages are added to the sheet.
    for (CSIPropertyPage* page : std::initializer_list<CSIPropertyPage*>{m_pGeneral, m_pProfile, m_pPreProcess,
                                                                         m_pPostProcess})
        AddPage(page);
    resize(560, 440);
}

CScheduleEditSheet::~CScheduleEditSheet() = default;

// Fills the pages' members and touches no control, so it must run before the pages load their
// controls, or the values will not show. mfn_v_SaveToItem is its counterpart, and a field added to
// one needs the other.
void CScheduleEditSheet::mfn_v_LoadFromItem(const CScheduleItem& item) {
    m_pGeneral->m_sName = item.m_sName;
    m_pGeneral->m_iSpan = item.m_iSpan;
    m_pGeneral->m_iSpanUnit = item.m_iSpanUnit;
    m_pGeneral->m_iPriority = item.m_iPriority;
    // The stored start is one time value; it is split here into the date and the time that the two
    // edit controls work with.
    const CKTime start(item.m_i64StartTime);
    m_pGeneral->m_xStartDate = QDate(start.GetYear(), start.GetMonth(), start.GetDay());
    m_pGeneral->m_xStartTime = QTime(start.GetHour(), start.GetMinute(), start.GetSecond());
    m_pProfile->m_vTargets = item.m_vAnalyseItems;
    m_pProfile->m_iDelay = item.m_iDelayBetweenProfiles;
    // The flag becomes the button id of the profile page: true gives 0 and false gives 1. Saving
    // turns it back by comparing with 0.
    m_pProfile->m_iTargetChoice = item.m_bAnalyseAll ? 0 : 1;
    m_pPreProcess->m_vCommands = item.m_vPreProcessingCommands;
    m_pPostProcess->m_vCommands = item.m_vPostProcessingCommands;
}

// Copies the members and not the controls, so it gives the edited values only after the pages have
// saved. Fields of the item that are not assigned here keep their values, which matters when an
// existing task is edited.
void CScheduleEditSheet::mfn_v_SaveToItem(CScheduleItem& item) const {
    item.m_sName = m_pGeneral->m_sName;
    item.m_iSpan = m_pGeneral->m_iSpan;
    item.m_iSpanUnit = m_pGeneral->m_iSpanUnit;
    item.m_iPriority = m_pGeneral->m_iPriority;
    const QDate& date = m_pGeneral->m_xStartDate;
    const QTime& time = m_pGeneral->m_xStartTime;
    // Date and time are joined into one value again. If either is invalid, 0 is stored, and CKTime
    // is not built from meaningless parts.
    item.m_i64StartTime = date.isValid() && time.isValid()
                              ? CKTime(date.year(), date.month(), date.day(), time.hour(), time.minute(),
                                       time.second()).GetTime()
                              : 0;
    // The targets are written even when the task covers all projects, so the item can hold both
    // the flag and a selection.
    item.m_vAnalyseItems = m_pProfile->m_vTargets;
    item.m_iDelayBetweenProfiles = m_pProfile->m_iDelay;
    item.m_bAnalyseAll = m_pProfile->m_iTargetChoice == 0;
    item.m_vPreProcessingCommands = m_pPreProcess->m_vCommands;
    item.m_vPostProcessingCommands = m_pPostProcess->m_vCommands;
}
