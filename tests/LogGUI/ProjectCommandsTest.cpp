// Copyright (c) Kurmo Rivex developers.
//
// The main window's project commands: New Project through the wizard as a
// new user would run it over a local log (then analysed), Edit of a project
// row, and the wizard of a start whose configuration cannot be loaded.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <fstream>

#include "GuiTestSupport.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "dialogs/AdConfigPage.h"
#include "dialogs/LogFileFormatPage.h"
#include "dialogs/ProfileGeneralPages.h"
#include "dialogs/ProfilePropertySheet.h"
#include "dialogs/ProjectGeneralPages.h"
#include "dialogs/ProjectPropertySheet.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "shell/GuiStrings.h"
#include "shell/MainFrame.h"

namespace {

QPushButton* fn_p_Button(QWidget& parent, const char* text) {
    for (QPushButton* button : parent.findChildren<QPushButton*>())
        if (button->text() == QLatin1String(text)) return button;
    return nullptr;
}

// Walks the wizard as a user would: single server, a name, local files,
// the given log, Next to the end, Finish.
int fn_i_RunWizardOver(CProjectPropertySheet& sheet, const std::string& name, const std::string& log) {
    sheet.show();
    QApplication::processEvents();
    for (int step = 0; step < 12; ++step) {
        CSIPropertyPage* page = sheet.mfn_p_GetPage(sheet.mfn_i_GetActiveIndex());
        if (page == sheet.m_pGeneral) {
            sheet.m_pGeneral->m_pName->setText(QString::fromStdString(name));
            sheet.m_pGeneral->m_pURL->setText(QStringLiteral("www.example.com"));
        }
        if (page == sheet.m_pLogFiles) sheet.m_pLogFiles->m_pEdit->setPlainText(QString::fromStdString(log));
        if (page == static_cast<CSIPropertyPage*>(sheet.m_pAdvertising)) break;
        fn_p_Button(sheet, "Next >")->click();
        QApplication::processEvents();
    }
    fn_p_Button(sheet, "Finish")->click();
    return sheet.result();
}

class ProjectCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pFrame = std::make_unique<CMainFrame>(*fn_p_GetLogDataManager());
        m_pFrame->show();
        ASSERT_TRUE(m_pFrame->mfn_b_InitData());
        fn_p_GetLogDataManager()->m_xOption.m_bLaunchBrowser = false;
    }
    QTreeWidget* Tree() const { return m_pFrame->mfn_p_GetTree(); }

    CGuiTestHome m_xHome;
    std::unique_ptr<CMainFrame> m_pFrame;
};

TEST_F(ProjectCommandsTest, NewAndEditAreEnabled) {
    for (int id : {ID_NEW, ID_NEW_PROJECT, ID_NEW_SCHEDULE_TASK})
        EXPECT_TRUE(m_pFrame->mfn_p_GetAction(id)->isEnabled()) << id;
    EXPECT_FALSE(m_pFrame->mfn_p_GetAction(ID_EDIT)->isEnabled());
    Tree()->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(m_pFrame->mfn_p_GetAction(ID_EDIT)->isEnabled()) << "a project row is edited too";
}

TEST_F(ProjectCommandsTest, WizardProjectOverALocalLogIsAnalysed) {
    CLogDataManager& root = *fn_p_GetLogDataManager();
    const size_t before = root.m_vpProject.size();
    QString presetName;
    m_pFrame->m_fnRunProjectSheet = [&](CProjectPropertySheet& sheet) {
        presetName = QString::fromStdString(sheet.m_pGeneral->m_sProjectName);
        return fn_i_RunWizardOver(sheet, "My Site", fn_s_SampleLogPath());
    };
    QSignalSpy finished(m_pFrame.get(), &CMainFrame::analyzeFinished);
    CMessageBoxAnswer yes(QMessageBox::Yes);
    m_pFrame->OnCommand(ID_NEW_PROJECT);

    EXPECT_EQ(presetName, QStringLiteral("Project 2"));
    ASSERT_EQ(root.m_vpProject.size(), before + 1);
    const CProjectData& project = *root.m_vpProject.front();  // before "Sample Project" by name
    EXPECT_EQ(project.m_xSiteInfo.m_sName, "My Site");
    EXPECT_NE(project.m_iID, 0);
    EXPECT_TRUE(fn_b_IsDir(project.m_sDataFolder));
    ASSERT_EQ(project.m_xLogFileCfg.m_vServers.size(), 1u);
    EXPECT_EQ(project.m_xLogFileCfg.m_vServers[0].m_iType, CServerLogCfgData::eLocal);
    EXPECT_EQ(project.m_xLogFileCfg.m_vServers[0].m_xDownloadCache.m_iType, 1);
    ASSERT_EQ(project.m_vpProfile.size(), 1u);
    EXPECT_EQ(Tree()->topLevelItem(0)->text(0), QStringLiteral("My Site"));
    EXPECT_NE(fn_s_ReadWholeFile(m_pFrame->mfn_s_GetConfigPath()).find("My Site"), std::string::npos);

    ASSERT_TRUE(m_pFrame->mfn_b_IsAnalyzing() || finished.count() > 0);
    if (finished.count() == 0) {
        ASSERT_TRUE(finished.wait(300000));
    }
    EXPECT_EQ(m_pFrame->mfn_x_GetDriver().mfn_i_GetFailedCount(), 0);
    const CProfileData& profile = *project.m_vpProfile.front();
    EXPECT_TRUE(fn_b_IsFileExist(profile.m_sGenReport.c_str())) << profile.m_sGenReport;
    ASSERT_FALSE(yes.m_vTexts.empty());
    EXPECT_EQ(yes.m_vTexts[0], fn_s_Format(fn_s_LoadGuiString(IDS_CREATED_ANALYZE_NOW).c_str(), "My Site"));
}

TEST_F(ProjectCommandsTest, EditRenamesTheProjectOnOkOnly) {
    CProjectData& project = *fn_p_GetLogDataManager()->m_vpProject.front();
    const std::string name = project.m_xSiteInfo.m_sName;
    QTreeWidgetItem* row = Tree()->topLevelItem(0);
    row->setSelected(true);
    QStringList pages;
    m_pFrame->m_fnRunProjectSheet = [&](CProjectPropertySheet& sheet) {
        sheet.show();
        QApplication::processEvents();
        for (int i = 0; i < sheet.mfn_i_GetPageCount(); ++i) pages << sheet.mfn_p_GetPage(i)->windowTitle();
        sheet.mfn_v_SetActivePage(1);
        sheet.m_pGeneral->m_pName->setText(QStringLiteral("Renamed"));
        return static_cast<int>(CKurmoPropertySheet::IDCANCEL);
    };
    m_pFrame->OnCommand(ID_EDIT);
    EXPECT_EQ(project.m_xSiteInfo.m_sName, name);
    EXPECT_EQ(pages, (QStringList{"Mode", "General", "Format", "File Names", "Advertising"}));

    m_pFrame->m_fnRunProjectSheet = [](CProjectPropertySheet& sheet) {
        sheet.show();
        sheet.mfn_v_SetActivePage(1);
        QApplication::processEvents();
        EXPECT_EQ(sheet.windowTitle().toStdString(), sheet.m_pGeneral->m_sProjectName);
        sheet.m_pGeneral->m_pName->setText(QStringLiteral("Renamed"));
        sheet.accept();
        return sheet.result();
    };
    m_pFrame->OnCommand(ID_EDIT);
    EXPECT_EQ(project.m_xSiteInfo.m_sName, "Renamed");
    EXPECT_EQ(row->text(0), QStringLiteral("Renamed"));
    EXPECT_NE(fn_s_ReadWholeFile(m_pFrame->mfn_s_GetConfigPath()).find("Renamed"), std::string::npos);
}

// The rows as "project" and "project/profile" in tree order.
QStringList fn_v_TreeNames(const QTreeWidget& tree) {
    QStringList names;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* project = tree.topLevelItem(i);
        names << project->text(0);
        for (int j = 0; j < project->childCount(); ++j) names << project->text(0) + "/" + project->child(j)->text(0);
    }
    return names;
}

QStringList fn_v_DataNames(const CLogDataManager& root) {
    QStringList names;
    for (const auto& project : root.m_vpProject) {
        const QString name = QString::fromStdString(project->m_xSiteInfo.m_sName);
        names << name;
        for (const auto& profile : project->m_vpProfile) names << name + "/" + QString::fromStdString(profile->m_sName);
    }
    return names;
}

// Made, copied and renamed rows go where the next start puts them.
TEST_F(ProjectCommandsTest, TreeOrderIsTheOrderOfTheNextStart) {
    CLogDataManager& root = *fn_p_GetLogDataManager();
    CMessageBoxAnswer no(QMessageBox::No);
    m_pFrame->m_fnRunProjectSheet = [](CProjectPropertySheet& sheet) {
        return fn_i_RunWizardOver(sheet, "Middle", fn_s_SampleLogPath());
    };
    m_pFrame->OnCommand(ID_NEW_PROJECT);
    ASSERT_EQ(Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(Tree()->topLevelItem(0)->text(0), QStringLiteral("Middle"));

    Tree()->topLevelItem(1)->setSelected(true);  // the sample
    m_pFrame->OnCommand(ID_COPY);
    ASSERT_EQ(Tree()->topLevelItemCount(), 3);
    QTreeWidgetItem* copy = Tree()->topLevelItem(0);
    EXPECT_EQ(copy->text(0), QStringLiteral("Copy of Sample Project"));
    EXPECT_EQ(copy->child(0)->text(0), QStringLiteral("Exclude all invalid activity")) << "a copy sorts its profiles";
    Tree()->clearSelection();
    copy->child(0)->setSelected(true);
    m_pFrame->OnCommand(ID_COPY);
    EXPECT_EQ(copy->child(0)->text(0), QStringLiteral("Copy of Exclude all invalid activity"));

    // Renamed, the copy moves last; the same row keeps its selection and stays open.
    Tree()->clearSelection();
    copy->setSelected(true);
    m_pFrame->m_fnRunProjectSheet = [](CProjectPropertySheet& sheet) {
        sheet.show();
        sheet.mfn_v_SetActivePage(1);
        sheet.m_pGeneral->m_pName->setText(QStringLiteral("Zoo"));
        sheet.accept();
        return sheet.result();
    };
    m_pFrame->OnCommand(ID_EDIT);
    EXPECT_EQ(Tree()->topLevelItem(2), copy);
    EXPECT_EQ(copy->text(0), QStringLiteral("Zoo"));
    EXPECT_TRUE(copy->isSelected());
    EXPECT_TRUE(copy->isExpanded());

    QTreeWidgetItem* general = copy->child(2);
    ASSERT_EQ(general->text(0), QStringLiteral("General Profile"));
    Tree()->clearSelection();
    general->setSelected(true);
    m_pFrame->m_fnRunProfileSheet = [](CProfilePropertySheet& sheet) {
        sheet.show();
        sheet.m_pGeneral->m_pName->setText(QStringLiteral("All hits"));
        sheet.accept();
        return sheet.result();
    };
    m_pFrame->OnCommand(ID_EDIT);
    EXPECT_EQ(copy->child(0), general);
    EXPECT_TRUE(general->isSelected());

    const QStringList shown = fn_v_TreeNames(*Tree());
    EXPECT_EQ(shown, fn_v_DataNames(root));
    EXPECT_EQ(shown.filter(QStringLiteral("/")).size(), 5 + 5 + 1 + 1);
    ASSERT_TRUE(m_pFrame->mfn_b_SaveConfig());  // as Exit does
    ASSERT_TRUE(root.mfn_b_Load(m_pFrame->mfn_s_GetConfigPath().c_str()));
    EXPECT_EQ(fn_v_DataNames(root), shown);
    m_pFrame->mfn_v_RefreshProjectTree();
    EXPECT_EQ(fn_v_TreeNames(*Tree()), shown);
}

TEST(ProjectStartupTest, UnloadableConfigurationOpensTheWizard) {
    CGuiTestHome home;
    CLogDataManager& root = *fn_p_GetLogDataManager();
    const std::string config = root.mfn_s_GetDataDir() + CLogDataManager::kDataFileName;
    for (const std::string& path : {config, config + ".bk"}) std::ofstream(path) << "this is no configuration {";
    CMainFrame frame(root);
    int opened = 0;
    frame.m_fnRunProjectSheet = [&opened](CProjectPropertySheet& sheet) {
        ++opened;
        EXPECT_TRUE(sheet.mfn_b_IsWizard());
        return static_cast<int>(CKurmoPropertySheet::IDCANCEL);
    };
    ASSERT_TRUE(frame.mfn_b_InitData());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(root.m_vpProject.size(), 1u) << "a cancelled wizard leaves the sample project";
}

}  // namespace
