// Copyright (c) Kurmo Rivex developers.
//
// The profile sheet on the offscreen platform: load and save of every
// page, the destination pages following their check boxes, the checks
// before OK, the time-range, tracked-file and report-tree pages, and the
// database page's clearing commands. Screenshots of every page go to the
// build folder's "screenshots/".
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include <fstream>

#include "GuiTestSupport.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "dialogs/ProfileContentPage.h"
#include "dialogs/ProfileDatabasePage.h"
#include "dialogs/ProfileDestinationPages.h"
#include "dialogs/ProfileGeneralPages.h"
#include "dialogs/ProfilePropertySheet.h"
#include "dialogs/ProfileTrackedFilesPage.h"
#include "foundation/FileUtil.h"
#include "foundation/KTime.h"
#include "statdb/StatDataFiles.h"

namespace {

// Makes a file of one byte. The temporary stream closes at the end of the statement, so the file
// is complete on return; its folder has to exist already.
void fn_v_Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Works on one stored project and profile inside a temporary folder. Most tests adjust m_xProfile,
// open it with EditSheet, act on the page controls, and then either press OK through accept() or
// copy the pages into a second profile with mfn_v_SaveToProfileData. Message boxes are answered
// and recorded by a CMessageBoxAnswer that has to be alive while the sheet runs its checks.
class ProfileSheetTest : public ::testing::Test {
protected:
    // The folders are mere names at this point; tests that need them on disk create them.
    void SetUp() override {
        m_xProject.m_sDataFolder = m_xDir.file("project");
        m_xProfile.m_sName = "Shop";
        m_xProfile.m_sDataFolder = m_xDir.file("project/Shop");
        m_xProfile.mfn_v_InitDefaultReportTree();
        m_xProfile.m_xDestination.m_sExportFolder = m_xDir.file("reports");
    }
    // A tabbed sheet on the stored profile, shown.
    std::unique_ptr<CProfilePropertySheet> EditSheet() {
        // False gives the tabbed sheet for an existing profile, true the wizard for a new one.
        auto sheet = std::make_unique<CProfilePropertySheet>(false);
        sheet->mfn_v_SetStoredProfile(&m_xProject, &m_xProfile);
        // The values have to be in the pages before the next call, which adds or drops the
        // destination pages according to the loaded check boxes.
        sheet->mfn_v_LoadFromProfileData(m_xProfile);
        sheet->mfn_v_RefreshDestinationPages();
        sheet->show();
        return sheet;
    }
    // In sheet order, so comparing the list checks the position of the pages as well as their
    // presence.
    static QStringList Titles(const CProfilePropertySheet& sheet) {
        QStringList titles;
        for (int i = 0; i < sheet.mfn_i_GetPageCount(); ++i) titles << sheet.mfn_p_GetPage(i)->windowTitle();
        return titles;
    }
    static void Show(CProfilePropertySheet& sheet, CSIPropertyPage* page) {
        // Goes by page and not by number, because the numbers shift whenever a destination page
        // comes or goes.
        sheet.mfn_v_SetActivePage(sheet.mfn_i_IndexOf(page));
        QApplication::processEvents();
    }
    // A database folder with main.dat naming day files of March 2024.
    static void MakeDatabase(const std::string& folder, std::initializer_list<int> days) {
        // On failure this leaves just the helper, not the calling test.
        ASSERT_TRUE(fn_b_CheckDirectory(folder.c_str()));
        CStatInfoData info;
        for (int day : days) {
            // Day 8 becomes 20240308 and its file 20240308.dat, the name the clearing tests look
            // for.
            const std::string path = folder + "/" + fn_s_GetDayFileName(20240300 + day);
            fn_v_Touch(path);
            info.dayFiles[path] = 20240300 + day;
        }
        // The first and the last entry give the time span, so the days have to be listed in
        // ascending order and there has to be at least one.
        info.firstTime = CKTime(2024, 3, *days.begin(), 9, 0, 0).GetTime();
        info.lastTime = CKTime(2024, 3, *(days.end() - 1), 18, 0, 0).GetTime();
        // Written last, when the map already names every day file made above.
        fn_v_SaveStatInfoFile(folder + "/" + kInfoFileName, info);
    }

    CGuiTestHome m_xHome;
    CTempDir m_xDir;
    // The sheet is given the addresses of these two, and as a local of the test it is gone before
    // they are.
    CProjectData m_xProject;
    CProfileData m_xProfile;
};

TEST_F(ProfileSheetTest, EveryPageRoundTripsThroughOk) {
    // Also the expected value at the end: the sheet's result goes into another object, so p can be
    // compared with it.
    CProfileData& p = m_xProfile;
    p.m_bGetPageTitle = p.m_bUniqueVisitorStat = true;
    p.m_xDestination.m_bWeekly = true;
    p.m_xTimeRange = {TIMERANGE_SPECIFIED, CKTime(2024, 3, 1, 8, 0, 0).GetTime(), CKTime(2024, 3, 5, 18, 30, 0).GetTime()};
    p.m_vTrackFiles.push_back(CTrackedFileItem("*/a.pdf", ""));
    p.m_vTrackFiles.push_back(CTrackedFileItem("/cgi/x.cgi", "id=*"));
    // Both are switched on so that the FTP and Email pages exist and take part in the round trip.
    p.m_xDestination.m_bIsFTP = p.m_xDestination.m_bIsEmail = true;
    p.m_xDestination.m_xFTPOption.m_xServer = {"ftp.example.com", 2121, "web", "s3cret", false, false};
    p.m_xDestination.m_xFTPOption.m_sPath = "/www/%profilename%";
    p.m_xDestination.m_xEmailOption = {"a@example.com;b@example.org", "Hi\r\n", "Weekly", false};
    p.m_sExtension = "php";
    p.m_iPageBreakMode = 2;
    p.m_xDatabase.m_iMode = 1;
    std::vector<size_t> leafPath;  // the first report of the tree
    // Goes down through first children until a node has none, noting a 0 for each level; a report
    // two levels below the root gives {0, 0}.
    for (const CReportOption* node = &p.m_xReport; !node->m_vChildren.empty(); node = &node->m_vChildren[0])
        leafPath.push_back(0);
    // A path and not a pointer, because the saved profile has a tree of its own in which the same
    // report must be found again.
    const auto leafOf = [&leafPath](CReportOption& root) {
        CReportOption* node = &root;
        for (size_t i : leafPath) node = &node->m_vChildren[i];
        return node;
    };
    leafOf(p.m_xReport)->m_bIsExport = false;
    ASSERT_TRUE(fn_b_CheckDirectory(p.m_sDataFolder.c_str()));

    auto sheet = EditSheet();
    // Visits every page, so that values pass through the controls and not just through the page's
    // loaded members.
    for (int i = 0; i < sheet->mfn_i_GetPageCount(); ++i) Show(*sheet, sheet->mfn_p_GetPage(i));
    sheet->accept();
    ASSERT_EQ(sheet->result(), CKurmoPropertySheet::IDOK);
    CProfileData saved;
    // Goes into a fresh profile, so a field that the sheet fails to write shows up as a
    // difference.
    sheet->mfn_v_SaveToProfileData(saved);

    EXPECT_EQ(saved.m_sName, "Shop");
    EXPECT_TRUE(saved.m_bGetPageTitle && saved.m_bUniqueVisitorStat);
    EXPECT_FALSE(p.mfn_b_IsAnalyzeOptionChanged(saved));
    EXPECT_EQ(saved.m_xTimeRange, p.m_xTimeRange);
    EXPECT_EQ(saved.m_xDestination, p.m_xDestination);
    EXPECT_EQ(saved.m_sExtension, "php");
    EXPECT_EQ(saved.m_iPageBreakMode, 2);
    EXPECT_EQ(saved.mfn_s_GetTemplate(), "General");
    EXPECT_EQ(saved.mfn_s_GetLanguage(), "English");
    EXPECT_EQ(saved.m_xDatabase.m_iMode, 1);
    EXPECT_EQ(saved.m_sDataFolder, p.m_sDataFolder);
    EXPECT_FALSE(leafOf(saved.m_xReport)->m_bIsExport);
    EXPECT_TRUE(saved.m_xReport.m_vChildren[0].m_bIsExport) << "a partly ticked section stays exported";
}

TEST_F(ProfileSheetTest, TrackedFileEntriesSplitAtTheFirstQuestionMark) {
    // The second question mark in "/q?a?b" belongs to the parameter, "a?b", and counts there as a
    // wildcard. The separating one is dropped, so "/x.html?" has an empty parameter and no
    // wildcard in either half.
    const struct {
        const char* entry;
        const char* file;
        bool fileWild;
        const char* param;
        bool paramWild;
    } kCases[] = {
        {"/page.asp?id=*", "/page.asp", false, "id=*", true},
        {"/x.html?", "/x.html", false, "", false},
        {"*/a.pdf", "*/a.pdf", true, "", false},
        {"/q?a?b", "/q", false, "a?b", true},
    };
    CProfilePropertySheet sheet(false);
    // Filled in directly and saved without showing the page, so the splitting is tested apart from
    // the list control.
    for (const auto& c : kCases) sheet.m_pTrackedFiles->m_vEntries.push_back(c.entry);
    CProfileData saved;
    sheet.mfn_v_SaveToProfileData(saved);
    // Has to hold before the loop uses the same index for both lists.
    ASSERT_EQ(saved.m_vTrackFiles.size(), std::size(kCases));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const CTrackedFileItem& item = saved.m_vTrackFiles[i];
        EXPECT_EQ(item.m_xFileName.mfn_s_GetSearchText(), kCases[i].file);
        EXPECT_EQ(item.m_xFileName.mfn_b_HasWildcard(), kCases[i].fileWild) << kCases[i].entry;
        EXPECT_EQ(item.m_xParam.mfn_s_GetSearchText(), kCases[i].param);
        EXPECT_EQ(item.m_xParam.mfn_b_HasWildcard(), kCases[i].paramWild) << kCases[i].entry;
    }
}

TEST_F(ProfileSheetTest, DestinationPagesFollowTheirCheckBoxesInOrder) {
    auto sheet = EditSheet();
    // These pages follow the destination pages whatever is ticked.
    const QStringList rest{"Time Range", "Tracking", "Hit Filter", "Visit Filter", "Content", "Database"};
    EXPECT_EQ(Titles(*sheet), QStringList({"General", "Report", "Local Folder"}) + rest);
    Show(*sheet, sheet->m_pDestination);
    sheet->m_pDestination->m_pFTP->click();
    EXPECT_EQ(Titles(*sheet), QStringList({"General", "Report", "Local Folder", "FTP"}) + rest);
    sheet->m_pDestination->m_pEmail->click();
    // Local Folder was ticked from the start, so this click removes its page.
    sheet->m_pDestination->m_pLocal->click();
    EXPECT_EQ(Titles(*sheet), QStringList({"General", "Report", "FTP", "Email"}) + rest);
    // The page returns to its place before FTP, not to the end of the destination pages.
    sheet->m_pDestination->m_pLocal->click();
    EXPECT_EQ(Titles(*sheet), QStringList({"General", "Report", "Local Folder", "FTP", "Email"}) + rest);
}

TEST_F(ProfileSheetTest, OkChecksDestinationPagesNeverShown) {
    // One destination at a time is switched on and left unfilled, so the sheet can complain about
    // just that page.
    const struct {
        bool ftp, email;
        const char* page;
        uint32_t message;
    } kCases[] = {{false, true, "Email", 526}, {true, false, "FTP", 137}};
    for (const auto& c : kCases) {
        m_xProfile.m_xDestination.m_bIsFTP = c.ftp;
        m_xProfile.m_xDestination.m_bIsEmail = c.email;
        auto sheet = EditSheet();
        CMessageBoxAnswer answer;
        sheet->accept();
        // Still visible means that OK was refused. The sheet must also have gone to the page at
        // fault, though nobody had opened it.
        EXPECT_TRUE(sheet->isVisible()) << c.page;
        EXPECT_EQ(sheet->mfn_p_GetPage(sheet->mfn_i_GetActiveIndex())->windowTitle(), c.page);
        EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{fn_s_LoadGuiString(c.message)});
    }
}

// Page and extension names make one file name with a dot of their own:
// neither may hold a dot, or another character a file name cannot hold.
TEST_F(ProfileSheetTest, PageAndExtensionNamesAreRefusedWithABadCharacter) {
    // The first pair is the good one, and each other pair spoils a single field. ".html" is
    // refused because the dot is added when the name is put together, which would give
    // "index..html".
    const struct {
        const char* page;
        const char* extension;
        bool accepted;
    } kCases[] = {{"index", "html", true},  {"index", ".html", false}, {"index", "ht.ml", false},
                  {"in.dex", "html", false}, {"index", "h/l", false},   {"index", "h:l", false},
                  {"in*dex", "html", false}};
    for (const auto& c : kCases) {
        auto sheet = EditSheet();
        Show(*sheet, sheet->m_pDestination);
        sheet->m_pDestination->m_pDefaultPage->setEditText(QString::fromLatin1(c.page));
        sheet->m_pDestination->m_pExtension->setEditText(QString::fromLatin1(c.extension));
        CMessageBoxAnswer answer;
        sheet->accept();
        EXPECT_EQ(sheet->isVisible(), !c.accepted) << c.page << " " << c.extension;
        // One message for a refusal and none for success, so a name is not reported twice.
        EXPECT_EQ(answer.m_vTexts.size(), c.accepted ? 0u : 1u) << c.page << " " << c.extension;
    }
}

// A profile whose e-mail page is opened for the first time, with nothing
// filled in, proposes the subject and message; filled ones stay.
TEST_F(ProfileSheetTest, EmailPageProposesSubjectAndMessageOnlyWhenAllIsEmpty) {
    // The placeholders stand in the field unexpanded; the page shows the template and not its
    // result.
    const std::string subject =
        "Reports for %projectname%-%profilename%: %logstartdate% %hour.sd%:%min.sd%:%sec.sd% to %logenddate% "
        "%hour.ed%:%min.ed%:%sec.ed%";
    const std::string message =
        "Hello,\n\nThe report was generated at %generationdate% %hour.gd%:%min.gd%:%sec.gd%.\n\nRegards\n";
    // The proposal needs recipient, subject and message all empty. With just the subject "Mine"
    // the message stays empty, and with just a recipient both other fields do.
    const struct {
        const char* to;
        const char* subject;
        std::string shownSubject;
        std::string shownMessage;
    } kCases[] = {{"", "", subject, message}, {"", "Mine", "Mine", ""}, {"a@example.com", "", "", ""}};
    for (const auto& c : kCases) {
        m_xProfile.m_xDestination.m_bIsEmail = true;
        m_xProfile.m_xDestination.m_xEmailOption.m_sTo = c.to;
        m_xProfile.m_xDestination.m_xEmailOption.m_sSubject = c.subject;
        m_xProfile.m_xDestination.m_xEmailOption.m_sMessage = "";
        auto sheet = EditSheet();
        // Opening the page is what fills in the proposal, so the fields are read after this.
        Show(*sheet, sheet->m_pEmail);
        EXPECT_EQ(sheet->m_pEmail->m_pSubject->text().toStdString(), c.shownSubject) << c.to << c.subject;
        EXPECT_EQ(sheet->m_pEmail->m_pMessage->toPlainText().toStdString(), c.shownMessage) << c.to << c.subject;
    }
}

// Choosing Flash charts says what they need.
TEST_F(ProfileSheetTest, FlashChartTypeTellsThatItNeedsAFlashPlayer) {
    auto sheet = EditSheet();
    // The page has to be the active one, since isVisible() is false for any widget on a hidden
    // page.
    Show(*sheet, sheet->m_pDestination);
    QLabel* note = sheet->m_pDestination->m_pFlashNote;
    EXPECT_FALSE(note->isVisible());
    sheet->m_pDestination->m_pChartType->setCurrentIndex(1);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QStringLiteral("Flash player")));
    // Going back to the first chart type must hide the note again.
    sheet->m_pDestination->m_pChartType->setCurrentIndex(0);
    EXPECT_FALSE(note->isVisible());
}

TEST_F(ProfileSheetTest, LeavingNoDestinationIsRefused) {
    auto sheet = EditSheet();
    Show(*sheet, sheet->m_pDestination);
    // Local Folder is the single destination of this profile, so unticking it leaves none.
    sheet->m_pDestination->m_pLocal->click();
    CMessageBoxAnswer answer;
    sheet->accept();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{fn_s_LoadGuiString(525)});
}

TEST_F(ProfileSheetTest, SpecifiedRangeNeedsFromBeforeTo) {
    auto sheet = EditSheet();
    CProfileTimeRangePage* range = sheet->m_pTimeRange;
    Show(*sheet, range);
    // Choosing the specified range frees the date pickers and locks the list of ready-made ranges.
    range->m_pSpecified->click();
    EXPECT_TRUE(range->m_pFromDate->isEnabled());
    EXPECT_FALSE(range->m_pRanges->isEnabled());
    // Both dates are equal, so the times alone decide.
    range->m_pFromDate->setDate(QDate(2024, 3, 10));
    range->m_pToDate->setDate(QDate(2024, 3, 10));
    range->m_pFromTime->setTime(QTime(12, 0, 0));
    range->m_pToTime->setTime(QTime(12, 0, 0));
    {
        CMessageBoxAnswer answer;
        // From and To are the same instant here, and an empty range is refused.
        EXPECT_FALSE(range->UpdateData(true));
        EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{fn_s_LoadGuiString(595)});
    }
    // One second is the smallest step of the pickers, and it is already enough.
    range->m_pToTime->setTime(QTime(12, 0, 1));
    // Takes the controls' values into the page; this has to succeed before they are saved.
    ASSERT_TRUE(range->UpdateData(true));
    CProfileData saved;
    sheet->mfn_v_SaveToProfileData(saved);
    EXPECT_EQ(saved.m_xTimeRange.m_iMode, TIMERANGE_SPECIFIED);
    EXPECT_EQ(saved.m_xTimeRange.m_i64MinTime, CKTime(2024, 3, 10, 12, 0, 0).GetTime());
    EXPECT_EQ(saved.m_xTimeRange.m_i64MaxTime, CKTime(2024, 3, 10, 12, 0, 1).GetTime());
}

TEST_F(ProfileSheetTest, PredefinedRangeSelectsItsModeWithPickersDisabled) {
    // Set before the sheet is made, since the page takes its mode from the profile when it is
    // loaded.
    m_xProfile.m_xTimeRange.m_iMode = TIMERANGE_TODAY;
    auto sheet = EditSheet();
    CProfileTimeRangePage* range = sheet->m_pTimeRange;
    Show(*sheet, range);
    EXPECT_EQ(range->m_pRanges->count(), 38);
    EXPECT_EQ(range->m_pRanges->currentText(), QStringLiteral("Today"));
    EXPECT_TRUE(range->m_pPredefined->isChecked());
    EXPECT_FALSE(range->m_pFromDate->isEnabled());
    // The locked pickers still show a whole day, from 00:00:00 to 23:59:59.
    EXPECT_EQ(range->m_pFromTime->time(), QTime(0, 0, 0));
    EXPECT_EQ(range->m_pToTime->time(), QTime(23, 59, 59));
}

TEST_F(ProfileSheetTest, PickerDateFormatFollowsTheLocaleOrder) {
    // Only the order of day, month and year is taken from the locale. Separators become dashes,
    // the month is a short name and the year has four digits, even for "M/d/yy".
    EXPECT_EQ(fn_s_GetPickerDateFormat("dd.MM.yyyy"), QStringLiteral("ddd,dd-MMM-yyyy"));
    EXPECT_EQ(fn_s_GetPickerDateFormat("M/d/yy"), QStringLiteral("ddd,MMM-dd-yyyy"));
    EXPECT_EQ(fn_s_GetPickerDateFormat("yyyy-MM-dd"), QStringLiteral("ddd,yyyy-MMM-dd"));
}

TEST_F(ProfileSheetTest, TrackedFileEntryDialogChecksItsText) {
    const struct {
        const char* typed;
        bool ok;
        const char* stored;
    } kCases[] = {{"*.pdf", true, "*/*.pdf"}, {"  /shop/*  ", true, "/shop/*"}, {"   ", false, ""}};
    for (const auto& c : kCases) {
        CTrackedFileEditDlg dialog;
        dialog.m_pEdit->setText(QString::fromUtf8(c.typed));
        CMessageBoxAnswer answer;
        // Checks and stores the text as OK would, without a modal loop that would wait for a user.
        EXPECT_EQ(dialog.DoDataExchange(true), c.ok) << c.typed;
        EXPECT_EQ(dialog.m_sText, c.stored);
        if (!c.ok) {
            EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{fn_s_LoadGuiString(159)});
        }
    }
}

TEST_F(ProfileSheetTest, TrackedFilesPageEditsDeletesAndRefusesEditWithoutSelection) {
    m_xProfile.m_vTrackFiles = {CTrackedFileItem("/a", ""), CTrackedFileItem("/b", ""), CTrackedFileItem("/c", "")};
    auto sheet = EditSheet();
    CProfileTrackedFilesPage* page = sheet->m_pTrackedFiles;
    Show(*sheet, page);
    // The scripted dialog adds to the text it is given, so the result tells where that text came
    // from: editing "/b" gives "/b/x", while adding starts from nothing and gives "/x".
    page->m_fnEditEntry = [](QWidget*, std::string& text) {
        text += "/x";
        return true;
    };
    {
        CMessageBoxAnswer answer;
        // Nothing is selected yet, so a message takes the place of the dialog.
        page->OnEdit();
        EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{fn_s_LoadGuiString(160)});
    }
    page->m_pList->item(1)->setSelected(true);
    page->OnEdit();
    // The list is now "/a", "/b/x", "/c", "/x".
    page->OnAdd();
    page->m_pList->clearSelection();
    // Two rows with a gap between them: a deletion that ignored how later rows move up would take
    // the wrong second one.
    page->m_pList->item(0)->setSelected(true);
    page->m_pList->item(2)->setSelected(true);
    page->OnDelete();
    ASSERT_TRUE(page->UpdateData(true));
    EXPECT_EQ(page->m_vEntries, (std::vector<std::string>{"/b/x", "/x"}));
}

TEST_F(ProfileSheetTest, ContentPageKeepsCountsInRangeAndReadsChecks) {
    auto sheet = EditSheet();
    CProfileContentPage* page = sheet->m_pContent;
    Show(*sheet, page);
    // The first table report of the tree whose rows may change.
    CReportOption* table = nullptr;
    // A std::function, because the search calls itself. It goes depth first in tree order, and a
    // found table ends it.
    std::function<void(CReportOption&)> find = [&](CReportOption& node) {
        for (CReportOption& child : node.m_vChildren) {
            if (table) return;
            // A leaf of the table type; the two ids named here are left out because their number
            // of rows is fixed.
            if (child.m_vChildren.empty() && child.m_eType == RPTTYPE_TABLE && child.m_eID != 48 && child.m_eID != 52)
                table = &child;
            find(child);
        }
    };
    // Searches the page's own copy of the tree, whose nodes belong to the items on screen; a node
    // of the profile would find no item.
    find(page->m_xReport);
    ASSERT_NE(table, nullptr);
    QTreeWidgetItem* item = page->mfn_p_FindItem(table);
    ASSERT_NE(item, nullptr);
    // The row count field works on the current item, so one has to be chosen first.
    page->m_pTree->setCurrentItem(item);
    EXPECT_TRUE(page->m_pElements->isEnabled());
    const int before = table->m_iItemCount;
    // The values just outside the limits, 0 and 10001, have to leave the count as it was. They go
    // straight to the handler, because a spin box keeps its value within its own range.
    for (int typed : {0, 10001}) {
        page->OnEnChangeElementsEdit(typed);
        EXPECT_EQ(table->m_iItemCount, before) << typed;
    }
    // The upper limit itself is accepted, this time through the control.
    page->m_pElements->setValue(10000);
    EXPECT_EQ(table->m_iItemCount, 10000);

    // One leaf without a tick is enough to make its section partly ticked.
    item->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(item->parent()->checkState(0), Qt::PartiallyChecked);
    CProfileData saved;
    // Carries the ticks from the tree items over to the report options, where m_bIsExport is
    // checked below.
    ASSERT_TRUE(page->UpdateData(true));
    sheet->mfn_v_SaveToProfileData(saved);
    EXPECT_FALSE(table->m_bIsExport);
    // Clears the neighbours too, so the section goes from partly ticked to unticked.
    page->OnSelectAll(false);
    EXPECT_EQ(item->parent()->checkState(0), Qt::Unchecked);
}

TEST_F(ProfileSheetTest, ClearDatabaseBeforeRemovesOnlyTheDaysUpToTheDate) {
    // One day before the chosen date, one on it and one after it.
    MakeDatabase(m_xProfile.m_sDataFolder, {8, 10, 11});
    // Not a database file, so the clearing has to leave it alone.
    fn_v_Touch(m_xProfile.m_sDataFolder + "/notes.txt");
    auto sheet = EditSheet();
    CProfileDatabasePage* page = sheet->m_pDatabase;
    Show(*sheet, page);
    EXPECT_TRUE(page->m_pClearBefore->isEnabled());
    page->m_pDate->setDate(QDate(2024, 3, 10));
    {
        // Answering No must leave the files; the check after this block looks at a day that Yes
        // would remove.
        CMessageBoxAnswer no(QMessageBox::No);
        page->OnBnClickedCleardbbefore();
        ASSERT_EQ(no.m_vTexts.size(), 1u);
    }
    EXPECT_TRUE(fn_b_IsFileExist((m_xProfile.m_sDataFolder + "/20240308.dat").c_str()));
    {
        CMessageBoxAnswer yes;
        page->OnBnClickedCleardbbefore();
    }
    // Cancelling the sheet does not bring the files back: clearing works at once and does not wait
    // for OK.
    sheet->reject();
    // The chosen date is included, so the 10th goes together with the 8th.
    for (const char* gone : {"20240308.dat", "20240310.dat"})
        EXPECT_FALSE(fn_b_IsFileExist((m_xProfile.m_sDataFolder + "/" + gone).c_str())) << gone;
    // main.dat stays as well, because the database still has the 11th to describe.
    for (const char* kept : {"20240311.dat", "main.dat", "notes.txt"})
        EXPECT_TRUE(fn_b_IsFileExist((m_xProfile.m_sDataFolder + "/" + kept).c_str())) << kept;
}

TEST_F(ProfileSheetTest, NewProfileOffersNoClearingCommands) {
    CProfilePropertySheet sheet(true);
    // A new profile has no stored one to take the folder from, so it is set by hand.
    sheet.m_pDatabase->m_sFolder = m_xDir.file("new");
    sheet.show();
    Show(sheet, sheet.m_pDatabase);
    // The Clear button disappears altogether, while clearing by date stays in view but locked.
    EXPECT_FALSE(sheet.m_pDatabase->m_pClear->isVisible());
    EXPECT_FALSE(sheet.m_pDatabase->m_pClearBefore->isEnabled());
    EXPECT_FALSE(sheet.m_pDatabase->m_pDate->isEnabled());
}

TEST_F(ProfileSheetTest, DatabasePageClearsOnlyItsOwnProfile) {
    // A neighbour in the same project folder, with files of the same names.
    const std::string other = m_xDir.file("project/Other");
    MakeDatabase(m_xProfile.m_sDataFolder, {8});
    MakeDatabase(other, {8});
    auto sheet = EditSheet();
    Show(*sheet, sheet->m_pDatabase);
    // Asserted first, because the click below has to act on a button that is really offered.
    ASSERT_TRUE(sheet->m_pDatabase->m_pClear->isVisible());
    {
        CMessageBoxAnswer yes;
        sheet->m_pDatabase->m_pClear->click();
        EXPECT_EQ(yes.m_vTexts, std::vector<std::string>{fn_s_LoadGuiString(5058)});
    }
    EXPECT_FALSE(fn_b_IsFileExist((m_xProfile.m_sDataFolder + "/main.dat").c_str()));
    EXPECT_TRUE(fn_b_IsFileExist((other + "/main.dat").c_str()));
}

TEST_F(ProfileSheetTest, ChangedAppendProfileAsksAboutTheFolderItWillUse) {
    // Two complete databases, so the test can see which folder the answer applies to.
    const std::string stored = m_xProfile.m_sDataFolder;
    const std::string moved = m_xDir.file("project/Moved");
    MakeDatabase(stored, {8});
    MakeDatabase(moved, {8});
    // Mode 1 closes without a question. In mode 0 Cancel keeps the sheet open, Keep closes it and
    // spares the files, and OK closes it and clears them. The clearing case has to be last,
    // because the databases are made once, before the loop.
    const struct {
        int mode;
        int answer;
        bool asked, closes, movedRemoved;
    } kCases[] = {
        {1, CKurmoPropertySheet::IDOK, false, true, false},
        {0, CKurmoPropertySheet::IDCANCEL, true, false, false},
        {0, CProfileChangedAskClearDBDlg::IDC_KEEP, true, true, false},
        {0, CKurmoPropertySheet::IDOK, true, true, true},
    };
    for (const auto& c : kCases) {
        // Loaded from the unchanged stored profile each time, so no case inherits the edits of the
        // one before.
        auto sheet = EditSheet();
        Show(*sheet, sheet->m_pTimeRange);
        // A changed time range is what makes the existing data doubtful and brings up the
        // question.
        sheet->m_pTimeRange->m_pRanges->setCurrentIndex(TIMERANGE_YESTERDAY);
        Show(*sheet, sheet->m_pDatabase);
        sheet->m_pDatabase->m_pMode->setCurrentIndex(c.mode);
        // Typed in the same session, so the question concerns this new folder and not the one in
        // the stored profile.
        sheet->m_pDatabase->m_pFolder->setText(QString::fromStdString(moved));
        bool asked = false;
        // Stands in for the dialog and notes that it was asked, since two of the answers leave the
        // same files behind.
        sheet->m_fnAskClearDatabase = [&] {
            asked = true;
            return c.answer;
        };
        sheet->accept();
        EXPECT_EQ(asked, c.asked) << c.answer;
        EXPECT_EQ(!sheet->isVisible(), c.closes) << c.answer;
        EXPECT_EQ(!fn_b_IsFileExist((moved + "/main.dat").c_str()), c.movedRemoved) << c.answer;
        EXPECT_TRUE(fn_b_IsFileExist((stored + "/main.dat").c_str())) << "the stored folder was not asked about";
    }
}

TEST_F(ProfileSheetTest, Screenshots) {
    // With FTP and e-mail on, their pages exist too and get a picture.
    m_xProfile.m_xDestination.m_bIsFTP = m_xProfile.m_xDestination.m_bIsEmail = true;
    m_xProfile.m_vTrackFiles = {CTrackedFileItem("*/download/*.zip", ""), CTrackedFileItem("/order.php", "item=*")};
    ASSERT_TRUE(fn_b_CheckDirectory(m_xProfile.m_sDataFolder.c_str()));
    auto sheet = EditSheet();
    sheet->resize(640, 500);
    QDir().mkpath(QStringLiteral(KRVX_SCREENSHOT_DIR));
    for (int i = 0; i < sheet->mfn_i_GetPageCount(); ++i) {
        Show(*sheet, sheet->mfn_p_GetPage(i));
        // Blanks in a title become underscores: "Local Folder" is saved as
        // profile_Local_Folder.png. As the name is appended directly, the directory string has to
        // end in a slash.
        const QString name = QStringLiteral("profile_%1.png").arg(sheet->mfn_p_GetPage(i)->windowTitle()).replace(' ', '_');
        EXPECT_TRUE(sheet->grab().save(QStringLiteral(KRVX_SCREENSHOT_DIR) + name));
    }
    CProfileChangedAskClearDBDlg ask(QStringLiteral("You have made changes to a profile which database mode is "
                                                    "\"Append\"."));
    // Shown without a modal loop, so the test runs on and can take the picture.
    ask.show();
    EXPECT_TRUE(ask.grab().save(QStringLiteral(KRVX_SCREENSHOT_DIR "profile_ask_clear.png")));
    CTrackedFileEditDlg entry;
    entry.show();
    EXPECT_TRUE(entry.grab().save(QStringLiteral(KRVX_SCREENSHOT_DIR "profile_tracked_file.png")));
}

}  // namespace
