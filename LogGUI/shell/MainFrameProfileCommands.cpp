// Copyright (c) Kurmo Rivex developers.
//
// The main window's New Profile and Edit commands: the profile sheet as a
// wizard for a new profile of the selected project, as a tabbed sheet for
// the selected profile. Both write back only on Finish or OK, then update
// the tree and save the configuration.
#include <QTreeWidgetItem>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "dialogs/ProfilePropertySheet.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"
#include "shell/MainFrame.h"

// Takes a profile from the tree selection through the property sheet and back into the
// configuration. Each command finds its objects by the ids kept in the tree rows, loads the
// profile into a local sheet and runs it through this function, which prefers m_fnRunProfileSheet
// when one is set. A replacement has to return the sheet's own codes, because the wizard is
// accepted by ID_WIZFINISH and the tabbed sheet by IDOK. The profile has to be written before its
// row is filled or moved, since the row texts are read from it.
int CMainFrame::mfn_i_RunProfileSheet(CProfilePropertySheet& sheet) {
    return m_fnRunProfileSheet ? m_fnRunProfileSheet(sheet) : sheet.DoModal();
}

QTreeWidgetItem* CMainFrame::mfn_p_FindProjectRow(int32_t projectId) const {
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
        if (m_pTree->topLevelItem(i)->data(eColumnName, kIdRole).toInt() == projectId) return m_pTree->topLevelItem(i);
    return nullptr;
}

void CMainFrame::OnNewprofile() {
    // The first pair holds the project id for a project row and for a profile row alike, so a
    // selected profile gets a sibling in its own project.
    const CTreeSelection selection = mfn_x_GetSelection();
    if (selection.empty()) return;
    CProjectData* project = fn_p_FindProjectByID(m_rRoot, selection.front().first);
    if (!project) {
        KLOG_ERROR(fn_s_Format("project %d is not found", selection.front().first));
        return;
    }
    auto profile = std::make_unique<CProfileData>();
    profile->mfn_v_InitDefaultReportTree();
    // The name is set first because the data folder is built from it.
    profile->m_sName = project->mfn_s_GetNewProfileName();
    profile->m_sDataFolder = fn_s_MakeUniquePath(project->m_sDataFolder, profile->m_sName);
    // The macros are stored unexpanded, so a later rename also changes the folder they give.
    profile->m_xDestination.m_sExportFolder = m_rRoot.mfn_s_GetDataDir() + "Reports/%projectname%/%profilename%/";

    CProfilePropertySheet sheet(true, this);
    sheet.m_sProjectDataFolder = project->m_sDataFolder;
    sheet.m_vMadeFolders.push_back(profile->m_sDataFolder);
    sheet.mfn_v_LoadFromProfileData(*profile);
    sheet.mfn_v_RefreshDestinationPages();
    if (mfn_i_RunProfileSheet(sheet) != CKurmoPropertySheet::ID_WIZFINISH) {
        sheet.mfn_v_RemoveUnusedFolders("");
        return;
    }
    sheet.mfn_v_SaveToProfileData(*profile);
    // This waits for the write-back, which may have changed the data folder passed here.
    sheet.mfn_v_RemoveUnusedFolders(profile->m_sDataFolder);
    // The address is taken now because the move below gives up ownership.
    CProfileData* added = profile.get();
    if (!project->mfn_b_AddProfile(std::move(profile))) {
        KLOG_ERROR("cannot add the profile");
        return;
    }
    // The new row takes its position from the project's list, so the profile has to be in that
    // list by now.
    if (QTreeWidgetItem* row = mfn_p_FindProjectRow(project->m_iID)) mfn_b_UpdateProjectTreeItem(row, added);
    // A failed save is only logged; the profile stays in memory and the command goes on.
    if (!mfn_b_SaveConfig()) KLOG_ERROR(fn_s_Format("cannot save %s", mfn_s_GetConfigPath().c_str()));
    mfn_v_UpdateStatusBar();
    const std::string question = fn_s_Format(fn_s_LoadGuiString(IDS_CREATED_ANALYZE_NOW).c_str(), added->m_sName.c_str());
    if (CLogGUIApp::DoMessageBox(question, CLogGUIApp::eYesNo | CLogGUIApp::eIconQuestion) != CLogGUIApp::eIdYes)
        return;
    // Tasks left from before are dropped, so the run covers the new profile alone.
    m_xDriver.m_vTasks.clear();
    m_xDriver.m_vTasks.push_back({CAnalyzeTaskItem::eProfile, project, added});
    mfn_v_StartAnalyze();
}

void CMainFrame::OnEdit() {
    const QList<QTreeWidgetItem*> rows = m_pTree->selectedItems();
    if (rows.isEmpty()) {
        KLOG_ERROR("nothing is selected");
        return;
    }
    // The first selected row in tree order.
    QTreeWidgetItem* row = nullptr;
    for (QTreeWidgetItemIterator it(m_pTree, QTreeWidgetItemIterator::Selected); *it && !row; ++it) row = *it;
    if (!row->data(eColumnName, kIsProfileRole).toBool() || !row->parent()) {
        mfn_v_EditProject(row);
        return;
    }
    CProjectData* project = fn_p_FindProjectByID(m_rRoot, row->parent()->data(eColumnName, kIdRole).toInt());
    CProfileData* profile = project ? project->mfn_p_GetProfileByID(row->data(eColumnName, kIdRole).toInt()) : nullptr;
    if (!profile) {
        KLOG_ERROR("the selected profile is not found");
        return;
    }
    CProfilePropertySheet sheet(false, this);
    sheet.mfn_v_SetStoredProfile(project, profile);
    sheet.mfn_v_LoadFromProfileData(*profile);
    sheet.mfn_v_RefreshDestinationPages();
    sheet.setWindowTitle(QString::fromStdString(profile->m_sName));
    if (mfn_i_RunProfileSheet(sheet) != CKurmoPropertySheet::IDOK) return;
    // The old name is copied before the write-back overwrites it.
    const std::string oldName = profile->m_sName;
    sheet.mfn_v_SaveToProfileData(*profile);
    row->setText(eColumnName, QString::fromStdString(profile->m_sName));
    row->setText(eColumnTimePeriod, QString::fromStdString(mfn_s_GetTimePeriodText(*profile)));
    mfn_v_SetReportLocation(row, *project, *profile);
    if (profile->m_sName != oldName) {
        // The list is put in order first, since mfn_v_OrderRows copies the list's order to the
        // rows.
        project->mfn_i_PlaceProfile(profile);
        mfn_v_OrderRows();  // the row moves to its place
    }
    if (!mfn_b_SaveConfig()) KLOG_ERROR(fn_s_Format("cannot save %s", mfn_s_GetConfigPath().c_str()));
}
