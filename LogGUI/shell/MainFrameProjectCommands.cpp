// Copyright (c) Kurmo Rivex developers.
//
// The main window's project commands: New Project (the project sheet as a
// wizard; the new project gets its own data folder and a default profile,
// and the user is offered its analysis), New on the toolbar, and Edit of a
// project row (the tabbed project sheet). Both write back only on Finish
// or OK, then update the tree and save the configuration.
#include <QTreeWidgetItem>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "dialogs/ProjectGeneralPages.h"
#include "dialogs/ProjectPropertySheet.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/LanguageManager.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"
#include "shell/MainFrame.h"

namespace {

int fn_i_RunSheet(const std::function<int(CProjectPropertySheet&)>& run, CProjectPropertySheet& sheet) {
    return run ? run(sheet) : sheet.DoModal();
}

}  // namespace

void CMainFrame::OnNew() {
    if (m_pTree && !m_pTree->selectedItems().isEmpty())
        OnNewprofile();
    else
        OnNewproject();
}

void CMainFrame::OnNewproject() {
    CProjectPropertySheet sheet(true, this);
    sheet.m_pGeneral->m_sProjectName = m_rRoot.mfn_s_GetNewProjectName();
    if (fn_i_RunSheet(m_fnRunProjectSheet, sheet) != CKurmoPropertySheet::ID_WIZFINISH) return;

    // The wizard may have switched the report language; the last profile's
    // stays the current one.
    std::string language = "English";
    if (!m_rRoot.m_vpProject.empty() && !m_rRoot.m_vpProject.back()->m_vpProfile.empty())
        language = m_rRoot.m_vpProject.back()->m_vpProfile.back()->mfn_s_GetLanguage();

    auto project = std::make_unique<CProjectData>();
    sheet.mfn_v_SaveToProjectData(*project);
    const std::string dataDir = m_rRoot.mfn_s_GetDataDir();
    project->m_sDataFolder = fn_s_MakeUniquePath(dataDir, project->m_xSiteInfo.m_sName);
    CLanguageManager* languages = fn_p_GetLanguageManager();
    if (language != languages->mfn_s_GetCurLangName()) languages->mfn_b_SetCurLangByName(language.c_str());
    project->mfn_v_AddDefaultProfile(dataDir);
    project->mfn_v_AssignID();
    CProjectData* added = m_rRoot.mfn_p_AddProject(std::move(project));

    mfn_b_InsertProjectTree(added);
    if (!mfn_b_SaveConfig()) KLOG_ERROR(fn_s_Format("cannot save %s", mfn_s_GetConfigPath().c_str()));
    mfn_v_UpdateStatusBar();
    mfn_v_UpdateCommandUI();
    const std::string question =
        fn_s_Format(fn_s_LoadGuiString(IDS_CREATED_ANALYZE_NOW).c_str(), added->m_xSiteInfo.m_sName.c_str());
    if (CLogGUIApp::DoMessageBox(question, CLogGUIApp::eYesNo | CLogGUIApp::eIconQuestion) != CLogGUIApp::eIdYes)
        return;
    m_xDriver.m_vTasks.clear();
    m_xDriver.m_vTasks.push_back({CAnalyzeTaskItem::eProject, added, nullptr});
    mfn_v_StartAnalyze();
}

void CMainFrame::mfn_v_EditProject(QTreeWidgetItem* row) {
    const int32_t id = row->data(eColumnName, kIdRole).toInt();
    CProjectData* project = fn_p_FindProjectByID(m_rRoot, id);
    if (!project) {
        KLOG_ERROR(fn_s_Format("project %d is not found", id));
        return;
    }
    CProjectPropertySheet sheet(false, this);
    sheet.m_pEditedProject = project;
    sheet.mfn_v_LoadFromProjectData(*project);
    sheet.mfn_v_SetEditMode();
    sheet.setWindowTitle(QString::fromStdString(project->m_xSiteInfo.m_sName));
    if (fn_i_RunSheet(m_fnRunProjectSheet, sheet) != CKurmoPropertySheet::IDOK) return;
    const std::string oldName = project->m_xSiteInfo.m_sName;
    sheet.mfn_v_SaveToProjectData(*project);
    row->setText(eColumnName, QString::fromStdString(project->m_xSiteInfo.m_sName));
    // A new name moves the row to its place, as the next start shows it.
    if (project->m_xSiteInfo.m_sName != oldName) {
        m_rRoot.mfn_i_PlaceProject(project);
        mfn_v_OrderRows();
    }
    if (!mfn_b_SaveConfig()) KLOG_ERROR(fn_s_Format("cannot save %s", mfn_s_GetConfigPath().c_str()));
}
