// Copyright (c) Kurmo Rivex developers.
//
// The main window's New Profile and Edit commands with a scripted profile
// sheet, over the sample project of a first start.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "GuiTestSupport.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "dialogs/ProfileGeneralPages.h"
#include "dialogs/ProfilePropertySheet.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "shell/GuiStrings.h"
#include "shell/MainFrame.h"

namespace {

// Every test gets a main frame of its own. The usual course is to select a tree row, put a script
// into m_fnRunProfileSheet, send the command through OnCommand, and then compare the project data,
// the folders on disk, the tree rows and the saved configuration text.
class ProfileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pFrame = std::make_unique<CMainFrame>(*fn_p_GetLogDataManager());
        m_pFrame->show();
        // m_vpProject is filled here, so this has to come before front() below; a failed assertion
        // in SetUp returns at once and the test body is skipped.
        ASSERT_TRUE(m_pFrame->mfn_b_InitData());
        m_pProject = fn_p_GetLogDataManager()->m_vpProject.front().get();
    }
    // Looked up again on each call instead of kept, so a command that rebuilds the rows cannot
    // leave a stale pointer here.
    QTreeWidgetItem* ProjectRow() const { return m_pFrame->mfn_p_GetTree()->topLevelItem(0); }
    // Matches the whole label, "Next >" with its blank and arrow included. The result is null when
    // no label matches, and the wizard test clicks it directly, so a changed label has to be
    // changed there too.
    static QPushButton* Button(QDialog& sheet, const char* text) {
        for (QPushButton* button : sheet.findChildren<QPushButton*>())
            if (button->text() == QLatin1String(text)) return button;
        return nullptr;
    }
    std::string ConfigText() const {
        return fn_s_ReadWholeFile(m_pFrame->mfn_s_GetConfigPath());
    }

    // Declared before the frame, so it is built earlier and destroyed later than everything that
    // uses it.
    CGuiTestHome home;
    std::unique_ptr<CMainFrame> m_pFrame;
    // Borrowed: the data manager's project list owns the object.
    CProjectData* m_pProject = nullptr;
};

TEST_F(ProfileCommandsTest, CommandsAreEnabledBySelection) {
    QAction* newProfile = m_pFrame->mfn_p_GetAction(ID_NEW_PROFILE);
    QAction* edit = m_pFrame->mfn_p_GetAction(ID_EDIT);
    EXPECT_FALSE(newProfile->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    ProjectRow()->setSelected(true);
    EXPECT_TRUE(newProfile->isEnabled());
    EXPECT_TRUE(edit->isEnabled()) << "a project row opens the project sheet";
    // Without this the project row could stay selected, and the profile row would not be judged
    // alone.
    m_pFrame->mfn_p_GetTree()->clearSelection();
    ProjectRow()->child(1)->setSelected(true);
    EXPECT_TRUE(newProfile->isEnabled());
    EXPECT_TRUE(edit->isEnabled());
}

TEST_F(ProfileCommandsTest, NewProfileWizardAddsTheProfileAndSavesIt) {
    // The first proposed name carries the count plus one: with two profiles, "Profile 3". The
    // folder check below relies on it.
    const size_t before = m_pProject->m_vpProfile.size();
    ProjectRow()->setSelected(true);
    std::vector<QString> pages;
    m_pFrame->m_fnRunProfileSheet = [&](CProfilePropertySheet& sheet) {
        sheet.show();
        // The blanks around the name must be gone in the stored name, the folder and the tree row.
        sheet.m_pGeneral->m_pName->setText(QStringLiteral("  Shop  "));
        // With n pages, Next is clicked n - 1 times and Finish once, on the last page. The count
        // is read afresh each round.
        for (int i = 0; i + 1 < sheet.mfn_i_GetPageCount(); ++i) {
            pages.push_back(sheet.mfn_p_GetPage(sheet.mfn_i_GetActiveIndex())->windowTitle());
            Button(sheet, "Next >")->click();
        }
        pages.push_back(sheet.mfn_p_GetPage(sheet.mfn_i_GetActiveIndex())->windowTitle());
        Button(sheet, "Finish")->click();
        return sheet.result();
    };
    // Has to exist before the command runs, since the question about analyzing comes up inside it.
    CMessageBoxAnswer no(QMessageBox::No);
    m_pFrame->OnCommand(ID_NEW_PROFILE);

    ASSERT_EQ(m_pProject->m_vpProfile.size(), before + 1);
    const CProfileData& added = *m_pProject->m_vpProfile.back();
    EXPECT_EQ(added.m_sName, "Shop");
    EXPECT_NE(added.m_iID, 0);
    EXPECT_EQ(added.m_sDataFolder, m_pProject->m_sDataFolder + "/Shop");
    EXPECT_TRUE(fn_b_IsDir(added.m_sDataFolder));
    EXPECT_FALSE(fn_b_IsDir(m_pProject->m_sDataFolder + "/Profile " + std::to_string(before + 1)))
        << "the folder of the first name is not left behind";
    EXPECT_TRUE(added.m_xDestination.m_bIsLocal);
    EXPECT_FALSE(added.m_xReport.m_vChildren.empty());
    EXPECT_EQ(pages.front(), QStringLiteral("General"));
    EXPECT_EQ(pages.back(), QStringLiteral("Database"));
    EXPECT_EQ(ProjectRow()->child(ProjectRow()->childCount() - 1)->text(0), QStringLiteral("Shop"));
    EXPECT_NE(ConfigText().find("Shop"), std::string::npos);
    ASSERT_EQ(no.m_vTexts.size(), 1u);
    EXPECT_EQ(no.m_vTexts[0], fn_s_Format(fn_s_LoadGuiString(IDS_CREATED_ANALYZE_NOW).c_str(), "Shop"));
}

TEST_F(ProfileCommandsTest, CancelledWizardLeavesNothing) {
    const size_t before = m_pProject->m_vpProfile.size();
    ProjectRow()->setSelected(true);
    // Cancels without touching the sheet, so whatever the command prepared beforehand has to be
    // undone by the command itself.
    m_pFrame->m_fnRunProfileSheet = [](CProfilePropertySheet&) { return CKurmoPropertySheet::IDCANCEL; };
    m_pFrame->OnCommand(ID_NEW_PROFILE);
    EXPECT_EQ(m_pProject->m_vpProfile.size(), before);
    EXPECT_FALSE(fn_b_IsDir(m_pProject->m_sDataFolder + "/Profile " + std::to_string(before + 1)));
}

TEST_F(ProfileCommandsTest, EditWritesBackOnOkOnly) {
    QTreeWidgetItem* row = ProjectRow()->child(1);
    CProfileData& profile = *m_pProject->mfn_p_GetProfileByID(row->data(0, CMainFrame::kIdRole).toInt());
    const std::string name = profile.m_sName;
    row->setSelected(true);
    // Cancel goes first, while the old name is still there to compare with; after OK the profile
    // would already be called "Renamed".
    for (const int answer : {CKurmoPropertySheet::IDCANCEL, CKurmoPropertySheet::IDOK}) {
        m_pFrame->m_fnRunProfileSheet = [answer](CProfilePropertySheet& sheet) {
            EXPECT_EQ(sheet.windowTitle().toStdString(), sheet.m_pGeneral->m_sName);
            sheet.show();
            sheet.m_pGeneral->m_pName->setText(QStringLiteral("Renamed"));
            // The text is already in the edit field here, so this proves that typing alone does
            // not reach the profile.
            if (answer == CKurmoPropertySheet::IDCANCEL) return answer;
            sheet.accept();
            return sheet.result();
        };
        m_pFrame->OnCommand(ID_EDIT);
        EXPECT_EQ(profile.m_sName, answer == CKurmoPropertySheet::IDOK ? "Renamed" : name);
    }
    EXPECT_EQ(row->text(0), QStringLiteral("Renamed"));
    EXPECT_NE(ConfigText().find("Renamed"), std::string::npos);
}

}  // namespace
