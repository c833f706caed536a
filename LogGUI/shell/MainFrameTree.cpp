// Copyright (c) Kurmo Rivex developers.
//
// The project tree of the main window: creation, filling, the column
// texts, the title and the status-bar counts.
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include <algorithm>
#include <utility>
#include <vector>

#include "analysis/ReportOutputFolderNameMacro.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"
#include "shell/GuiStrings.h"
#include "shell/MainFrame.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcTree[] = "1000";

// clang-format off
constexpr struct { int column; uint32_t header; int width; } kColumns[] = {
    {CMainFrame::eColumnName,           IDS_COLUMN_NAME,            150},
    {CMainFrame::eColumnTimePeriod,     IDS_COLUMN_TIME_PERIOD,     120},
    {CMainFrame::eColumnReportLocation, IDS_COLUMN_REPORT_LOCATION, 320},
};
// clang-format on
static_assert(std::size(kColumns) == CMainFrame::ColumnCount);

QString fn_q_Text(const std::string& text) { return QString::fromStdString(text); }

// The index of item in an owning list (the place of its row); the end when
// it is not there.
template <class T>
int fn_i_IndexOf(const kvector<std::unique_ptr<T>>& list, const T* item) {
    // The search compares addresses, so two entries with equal contents are told apart. In a list
    // of three an unknown item gives 3, and the callers cap the result at their row count.
    const auto found =
        std::find_if(list.begin(), list.end(), [item](const auto& owned) { return owned.get() == item; });
    return static_cast<int>(found - list.begin());
}

// The names of a profile for its folder macros; its data's dates are only
// known to a run: now stands for them.
class CTreeFolderContext : public CFolderMacroContext {
public:
    // The context keeps references, so the project and the profile have to outlive it; it is used
    // within a single call below.
    CTreeFolderContext(const CProjectData& project, const CProfileData& profile, int64_t now)
        : m_rProject(project), m_rProfile(profile), m_i64Now(now) {}
    int64_t mfn_i64_GetLogStartTime() const override { return m_i64Now; }
    int64_t mfn_i64_GetLogEndTime() const override { return m_i64Now; }
    std::string mfn_s_GetProjectName() const override { return m_rProject.m_xSiteInfo.m_sName; }
    std::string mfn_s_GetProfileName() const override { return m_rProfile.m_sName; }

private:
    const CProjectData& m_rProject;
    const CProfileData& m_rProfile;
    const int64_t m_i64Now;
};

}  // namespace

// There are three outcomes: an empty text when the destination is not local, the folder of the
// last report while that file exists, and otherwise the folder the export macros give.
std::string CMainFrame::mfn_s_GetReportLocationText(const CProjectData& project, const CProfileData& profile,
                                                    std::optional<int64_t> now) {
    if (!profile.m_xDestination.m_bIsLocal) return {};
    const std::string& report = profile.m_sGenReport;
    const size_t slash = report.rfind('/');
    // The slash is kept: "/out/a/index.html" gives "/out/a/". A report path without a slash, or
    // one whose file is gone, falls through to the macros.
    if (slash != std::string::npos && fn_b_IsFileExist(report.c_str())) return report.substr(0, slash + 1);
    // One time serves the log dates and the generation time, so the macros cannot disagree within
    // a call. A caller that passes now gets a result independent of the clock.
    const int64_t time = now ? *now : CKTime::GetCurrentTime().GetTime();
    CTreeFolderContext context(project, profile, time);
    CReportOutputFolderNameMacroManager macros;
    macros.m_pContext = &context;
    macros.mfn_v_SetGenerationTime(time);
    std::string folder;
    macros.mfn_b_CompileFolderMacro(profile.m_xDestination.m_sExportFolder, folder, true);
    // "/out/a" becomes "/out/a/", in the same form as the report's folder above. An empty folder
    // stays empty, as a lone slash would name the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

void CMainFrame::mfn_v_SetReportLocation(QTreeWidgetItem* row, const CProjectData& project,
                                         const CProfileData& profile) {
    const QString location = fn_q_Text(mfn_s_GetReportLocationText(project, profile));
    row->setText(eColumnReportLocation, location);
    row->setToolTip(eColumnReportLocation, location);  // long paths do not fit the column
}

bool CMainFrame::mfn_b_CreateProjectTree() {
    m_pTree = new CProjectTreeList(this);
    m_pTree->setObjectName(QLatin1String(kIdcTree));
    m_pTree->setColumnCount(ColumnCount);
    // Several rows can be selected at once, which is why mfn_x_GetSelection returns a list.
    m_pTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pTree->setRootIsDecorated(true);
    m_pTree->setUniformRowHeights(true);
    m_pTree->setAlternatingRowColors(true);
    // Qt emits customContextMenuRequested, connected below, only under this policy.
    m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    QStringList headers;
    // Labels are assigned by position but widths by column number, so kColumns has to stay in the
    // order of the column numbers.
    for (const auto& column : kColumns) headers << fn_q_Text(fn_s_LoadGuiString(column.header));
    m_pTree->setHeaderLabels(headers);
    for (const auto& column : kColumns) m_pTree->setColumnWidth(column.column, column.width);
    // The last column takes the width that is left, so its width in kColumns does not limit it.
    m_pTree->header()->setStretchLastSection(true);
    m_pTree->installEventFilter(this);
    connect(m_pTree, &QTreeWidget::customContextMenuRequested, this, &CMainFrame::mfn_v_ShowContextMenu);
    connect(m_pTree, &QTreeWidget::itemSelectionChanged, this, &CMainFrame::mfn_v_UpdateCommandUI);
    // A project with profiles only opens or closes; other rows are edited.
    connect(m_pTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Returning is enough here, because the tree widget opens and closes a row on a double
        // click by itself.
        if (!item->parent() && item->childCount() > 0) return;
        OnCommand(ID_EDIT);
    });
    setCentralWidget(m_pTree);
    return true;
}

std::string CMainFrame::mfn_s_GetTimePeriodText(const CProfileData& profile) {
    const CTimeRange& range = profile.m_xTimeRange;
    if (range.m_iMode == TIMERANGE_SPECIFIED)
        return fn_s_FormatDate(CKTime(range.m_i64MinTime), 0) + " - " + fn_s_FormatDate(CKTime(range.m_i64MaxTime), 0);
    return fn_s_GetTimeRangeTypeName(range.m_iMode);
}

// Rows are remembered by id pairs: (project id, 0) for a project row and (project id, profile id)
// for a profile row. Ids that no longer exist after the rebuild simply match nothing.
void CMainFrame::mfn_v_RefreshProjectTree() {
    // The rows are made again; the selected rows, the current row and the
    // closed projects stay as they were.
    const CTreeSelection selected = mfn_x_GetSelection();
    // A project row has 0 in the second place, so this start value cannot be taken for one when
    // there is no current row.
    std::pair<int32_t, int32_t> current{0, -1};
    if (const QTreeWidgetItem* row = m_pTree->currentItem()) {
        const bool isProfile = row->data(eColumnName, kIsProfileRole).toBool();
        const QTreeWidgetItem* projectRow = isProfile ? row->parent() : row;
        if (projectRow)
            current = {projectRow->data(eColumnName, kIdRole).toInt(),
                       isProfile ? row->data(eColumnName, kIdRole).toInt() : 0};
    }
    std::vector<int32_t> closed;
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
        if (!m_pTree->topLevelItem(i)->isExpanded())
            closed.push_back(m_pTree->topLevelItem(i)->data(eColumnName, kIdRole).toInt());

    // This deletes the row objects, so everything needed later has been copied out as ids by now.
    m_pTree->clear();
    for (size_t i = 0; i < m_rRoot.m_vpProject.size(); ++i) {
        CProjectData* project = m_rRoot.m_vpProject[i].get();
        // An empty entry is logged and skipped, and the other projects still get their rows.
        if (!project) {
            KLOG_ERROR(fn_s_Format("project %d is missing", static_cast<int>(i)));
            continue;
        }
        mfn_b_InsertProjectTree(project);
    }

    const auto has = [](const auto& list, const auto& value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* projectRow = m_pTree->topLevelItem(i);
        const int32_t projectId = projectRow->data(eColumnName, kIdRole).toInt();
        // mfn_b_InsertProjectTree opens the rows it fills, so only the closed ones need setting; a
        // project new to the tree stays open.
        if (has(closed, projectId)) projectRow->setExpanded(false);
        // Step -1 stands for the project row itself, so a project with two profiles runs through
        // -1, 0 and 1.
        for (int j = -1; j < projectRow->childCount(); ++j) {
            QTreeWidgetItem* row = j < 0 ? projectRow : projectRow->child(j);
            const std::pair<int32_t, int32_t> key{projectId, j < 0 ? 0 : row->data(eColumnName, kIdRole).toInt()};
            // NoUpdate moves the current row without touching the selection, which is restored
            // separately.
            if (key == current) m_pTree->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
            if (has(selected, key)) row->setSelected(true);
        }
    }
}

// The target index counts the rows without the moved one. With rows A, B, C, moving from 2 to 0
// gives C, A, B, and moving from 0 to 2 gives B, C, A.
void CMainFrame::mfn_v_MoveRow(QTreeWidgetItem* parent, int from, int to) {
    QTreeWidgetItem* row = parent ? parent->child(from) : m_pTree->topLevelItem(from);
    // Taken out, rows lose their selection, the current row and whether
    // they are open.
    std::vector<QTreeWidgetItem*> rows{row};
    // One level of children is enough, as the tree holds projects and their profiles and nothing
    // deeper.
    for (int i = 0; i < row->childCount(); ++i) rows.push_back(row->child(i));
    std::vector<QTreeWidgetItem*> selected;
    for (QTreeWidgetItem* each : rows)
        if (each->isSelected()) selected.push_back(each);
    QTreeWidgetItem* current = m_pTree->currentItem();
    const bool holdsCurrent = std::find(rows.begin(), rows.end(), current) != rows.end();
    const bool expanded = row->isExpanded();
    // The take is an argument of the insert and so runs first. It hands the row over without
    // deleting it, and the pointers gathered above stay valid.
    if (parent)
        parent->insertChild(to, parent->takeChild(from));
    else
        m_pTree->insertTopLevelItem(to, m_pTree->takeTopLevelItem(from));
    // The open state belongs to the view, so it can be set only once the row is back in the tree.
    row->setExpanded(expanded);
    if (holdsCurrent) m_pTree->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* each : selected) each->setSelected(true);
}

// Brings the rows into the order of the configuration's lists without making them again. Positions
// before index are settled, so each search starts there. With rows 1, 2, 3 and the list 3, 1, 2,
// row 3 moves to the front, and 1 and 2 are then found in place.
void CMainFrame::mfn_v_OrderRows() {
    const auto place = [this](QTreeWidgetItem* parent, int index, int32_t id) {
        const int count = parent ? parent->childCount() : m_pTree->topLevelItemCount();
        for (int from = index; from < count; ++from) {
            const QTreeWidgetItem* row = parent ? parent->child(from) : m_pTree->topLevelItem(from);
            if (row->data(eColumnName, kIdRole).toInt() != id) continue;
            // A row already in place is left alone, which spares it the loss and restoring of its
            // state.
            if (from != index) mfn_v_MoveRow(parent, from, index);
            return parent ? parent->child(index) : m_pTree->topLevelItem(index);
        }
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    int projectIndex = 0;
    for (const auto& project : m_rRoot.m_vpProject) {
        QTreeWidgetItem* projectRow = place(nullptr, projectIndex, project->m_iID);
        // An entry without a row does not use up a position, so the next one found takes it. Rows
        // without an entry end up behind the placed ones.
        if (!projectRow) continue;
        ++projectIndex;
        int profileIndex = 0;
        for (const auto& profile : project->m_vpProfile)
            if (place(projectRow, profileIndex, profile->m_iID)) ++profileIndex;
    }
}

bool CMainFrame::mfn_b_InsertProjectTree(CProjectData* project) {
    auto* row = new QTreeWidgetItem;
    // The position comes from the list, so the project has to be in it already. The cap covers
    // entries before it that have no row, such as skipped ones.
    m_pTree->insertTopLevelItem(std::min(fn_i_IndexOf(m_rRoot.m_vpProject, project), m_pTree->topLevelItemCount()),
                                row);
    row->setText(eColumnName, fn_q_Text(project->m_xSiteInfo.m_sName));
    row->setIcon(eColumnName, style()->standardIcon(QStyle::SP_DirIcon));
    // The id has to be set before the profiles are filled in, because mfn_b_UpdateProjectTreeItem
    // reads it from this row to find the project.
    row->setData(eColumnName, kIdRole, project->m_iID);
    row->setData(eColumnName, kIsProfileRole, false);
    // On failure the project row stays in the tree with the profiles added so far.
    if (!mfn_b_FillProfileTree(project, row)) {
        KLOG_ERROR(fn_s_Format("cannot fill the profiles of %s", project->m_xSiteInfo.m_sName.c_str()));
        return false;
    }
    row->setExpanded(true);
    m_pTree->resizeColumnToContents(eColumnName);
    return true;
}

bool CMainFrame::mfn_b_FillProfileTree(CProjectData* project, QTreeWidgetItem* projectRow) {
    for (const auto& profile : project->m_vpProfile) {
        if (!mfn_b_UpdateProjectTreeItem(projectRow, profile.get())) {
            KLOG_ERROR("");
            return false;
        }
    }
    return true;
}

// Each call adds a new row, even for a profile that has one already, so it suits new profiles and
// a fresh fill. OnEdit changes the texts of the existing row instead.
bool CMainFrame::mfn_b_UpdateProjectTreeItem(QTreeWidgetItem* projectRow, CProfileData* profile) {
    if (!projectRow || !profile) return false;
    auto* row = new QTreeWidgetItem;
    const CProjectData* project = fn_p_FindProjectByID(m_rRoot, projectRow->data(eColumnName, kIdRole).toInt());
    // A project that is not found puts the row at the end, and the report location is then left
    // blank, since its macros need the project.
    const int index = project ? fn_i_IndexOf(project->m_vpProfile, static_cast<const CProfileData*>(profile))
                              : projectRow->childCount();
    // While a project is being filled, fewer rows than list entries may exist, and an index past
    // the end would not be inserted.
    projectRow->insertChild(std::min(index, projectRow->childCount()), row);
    row->setText(eColumnName, fn_q_Text(profile->m_sName));
    row->setIcon(eColumnName, style()->standardIcon(QStyle::SP_FileIcon));
    row->setData(eColumnName, kIdRole, profile->m_iID);
    row->setData(eColumnName, kIsProfileRole, true);
    row->setText(eColumnTimePeriod, fn_q_Text(mfn_s_GetTimePeriodText(*profile)));
    if (project) mfn_v_SetReportLocation(row, *project, *profile);
    return true;
}

void CMainFrame::mfn_v_AlignColumns() {
    for (int column = 0; column < ColumnCount; ++column) m_pTree->resizeColumnToContents(column);
}

void CMainFrame::mfn_v_UpdateStatusBar() {
    int profiles = 0;
    for (const auto& project : m_rRoot.m_vpProject) profiles += static_cast<int>(project->m_vpProfile.size());
    const int projects = static_cast<int>(m_rRoot.m_vpProject.size());
    // "%d projects": one of them is "1 project".
    const auto count = [](uint32_t id, int n) {
        std::string text = fn_s_Format(fn_s_LoadGuiString(id).c_str(), n);
        // "1 projects" loses its last letter and becomes "1 project". A text that does not end in
        // "s" is left as it is, so the strings need the plural ending last.
        if (n == 1 && !text.empty() && text.back() == 's') text.pop_back();
        return fn_q_Text(text);
    };
    m_pStatusPanes[1]->setText(count(IDS_PROJECT_COUNT, projects));
    m_pStatusPanes[2]->setText(count(IDS_PROFILE_COUNT, profiles));
}

void CMainFrame::mfn_v_RefreshFrameTitle() {
    setWindowTitle(fn_q_Text(fn_s_LoadGuiString(IDR_MAINFRAME) + fn_s_LoadGuiString(IDS_TITLE_64BIT)));
}

// The pairs come in tree order, whatever order the rows were selected in, so the front one is the
// topmost. A selected project and a selected profile under it give two entries, the project's
// first with 0 as its second number.
CTreeSelection CMainFrame::mfn_x_GetSelection() const {
    CTreeSelection selection;
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* projectRow = m_pTree->topLevelItem(i);
        const int32_t projectId = projectRow->data(eColumnName, kIdRole).toInt();
        if (projectRow->isSelected()) selection.emplace_back(projectId, 0);
        for (int j = 0; j < projectRow->childCount(); ++j) {
            const QTreeWidgetItem* row = projectRow->child(j);
            if (row->isSelected()) selection.emplace_back(projectId, row->data(eColumnName, kIdRole).toInt());
        }
    }
    return selection;
}
