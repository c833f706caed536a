// Copyright (c) Kurmo Rivex developers.
//
// The options dialog on the offscreen platform: load then OK round trip,
// range refusals, the list pages (protected file types, Reset, ids from
// the counter), the search-engine merge rules, the intranet page (sort,
// export and import, a bad file refused, IPv6 records) and screenshots of
// every page.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "GuiTestSupport.h"
#include "config/IDObj.h"
#include "config/IntranetFile.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "dialogs/OptionIntranetPage.h"
#include "dialogs/PasswordSecureEdit.h"
#include "dialogs/OptionPages.h"
#include "dialogs/OptionSearchEnginePage.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "shell/GuiStrings.h"
#include "shell/MainFrame.h"

namespace {

// Turns the whole option tree into text by saving it under a scratch node. Comparing two such
// texts covers every field that is saved, without naming them one by one.
std::string fn_s_OptionText(CWebLogOption& option) {
    return fn_s_SaveConfigText([&](CConfigNode& root) { option.mfn_b_Save(root.mfn_p_AddChildNode("option")); });
}

// Takes the name without extension. The folder macro is joined to it directly, so the macro has to
// end with a separator.
void fn_v_Screenshot(QWidget* widget, const std::string& name) {
    QDir().mkpath(QStringLiteral(KRVX_SCREENSHOT_DIR));
    widget->grab().save(QString::fromStdString(KRVX_SCREENSHOT_DIR + name + ".png"));
}

// Start and end go through the same parser, so a test can pass IPv4 or IPv6 text.
CIPRecord fn_x_Record(const char* dept, const char* start, const char* end, int32_t country = 225) {
    CIPRecord record;
    record.m_sDeptName = dept;
    fn_b_ParseIntranetAddr(start, record.m_xRange.m_xStart);
    fn_b_ParseIntranetAddr(end, record.m_xRange.m_xEnd);
    record.m_iCountry = country;
    return record;
}

// A dialog script for the edit dialogs of the list pages: fills the
// dialog's fields through fill, then presses OK.
template <class Dialog>
std::function<int(QDialog&)> fn_fn_Script(std::function<void(Dialog&)> fill) {
    // Fill is captured by copy, since the returned function outlives this call. The result is read
    // after accept(): when the dialog refuses its input it stays at Rejected, and the page is told
    // that nothing was entered.
    return [fill](QDialog& dialog) {
        auto& typed = dynamic_cast<Dialog&>(dialog);
        fill(typed);
        typed.accept();
        return dialog.result();
    };
}

// Tests share the one data manager of the process, so SetUp brings its options and the debug level
// back to a known state. Tests that check new ids read the id counter first instead of expecting
// fixed numbers.
class OptionDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_xRoot.mfn_v_Clear();
        m_xRoot.m_xOption.mfn_v_ResetToDefault();
        fn_v_SetDebugLevel(0);
    }
    // Runs the Option command with script acting on the open dialog.
    bool Run(const std::function<void(COptionDlg&)>& script, bool ok = true) {
        // An ASSERT that fails inside script only returns from script. The accept or reject below
        // still runs, so the dialog gets closed and the test goes on after Run.
        return fn_b_RunOptionCommand(nullptr, m_xRoot, [&](COptionDlg& dialog) {
            dialog.show();
            script(dialog);
            if (ok)
                dialog.accept();
            else
                dialog.reject();
            return dialog.result();
        });
    }
    // Members are built in the order they are declared, so the test home exists before the data
    // manager is fetched.
    CGuiTestHome m_xHome;
    CLogDataManager& m_xRoot = *fn_p_GetLogDataManager();
};

}  // namespace

TEST_F(OptionDlgTest, OkWithoutChangesWritesBackWhatWasLoaded) {
    CWebLogOption& option = m_xRoot.m_xOption;
    option.m_sLocale = "";
    // 0.5 is shown as 50 percent and survives the way back exactly, because 50 * 0.01f rounds to
    // 0.5 in float. That allows the exact comparison at the end.
    option.m_xAnalyzeOption.m_dCPUPercent = 0.5;
    option.m_xReportExportOption.m_iDateFormat = 3;
    option.m_xEmailServerOption.m_sPassword = "s3cret";
    option.m_xIntranetOption.m_vRecords = {fn_x_Record("Lab", "10.0.0.1", "10.0.0.9"),
                                           fn_x_Record("Six", "2001:db8::1", "2001:db8::ff", 44)};
    option.m_vSearchEngine.push_back({});  // an engine without specifications
    option.m_vSearchEngine.back().m_sName = "Empty";
    // A copy taken before the dialog runs. It is then adjusted only where a plain OK is known to
    // change something.
    CWebLogOption expected = option;
    // The locale comes back as hexadecimal text: 400 is 1024, the value the locale list holds as
    // its current entry in the next test.
    expected.m_sLocale = "400";
    expected.m_vSearchEngine.pop_back();  // shows no row, so it is gone once the page was left
    ASSERT_TRUE(Run([](COptionDlg& dialog) {
        // Each page is visited, so each one is loaded and, when left or on OK, read back. A page
        // that loses or rounds a value shows up in the text comparison.
        for (int i = 0; i < dialog.mfn_i_GetPageCount(); ++i) ASSERT_TRUE(dialog.mfn_b_ShowPage(i));
    }));
    EXPECT_EQ(fn_s_OptionText(option), fn_s_OptionText(expected));
    EXPECT_EQ(option.m_xAnalyzeOption.m_dCPUPercent, 0.5);
    EXPECT_EQ(fn_i_GetDebugLevel(), 0);
}

TEST_F(OptionDlgTest, NormalisationsAndUnselectableStoredValues) {
    CWebLogOption& option = m_xRoot.m_xOption;
    // 0.555 is 55.5 percent. The edit shows whole percents, so it appears as 56 and OK stores that
    // rounded value.
    option.m_xAnalyzeOption.m_dCPUPercent = 0.555;
    option.m_xReportExportOption.m_iDateFormat = 4;  // outside the list: kept
    fn_v_SetDebugLevel(3);                           // outside the list: kept
    ASSERT_TRUE(Run([](COptionDlg& dialog) {
        dialog.mfn_b_ShowPage(11);
        EXPECT_EQ(dialog.m_xMisc.m_pCPU->mfn_p_GetEdit()->text(), QStringLiteral("56"));
        // A level that the list does not offer leaves the list without a selection. OK must then
        // keep the stored level instead of writing one from the list.
        EXPECT_EQ(dialog.m_xMisc.m_pLogLevel->currentIndex(), -1);
        EXPECT_EQ(dialog.m_xMisc.m_pLocale->currentData().toInt(), 1024);
    }));
    // The way back from percent is calculated in float and then widened, which is not the same
    // double as 0.56. The expected value therefore uses the same arithmetic.
    EXPECT_DOUBLE_EQ(option.m_xAnalyzeOption.m_dCPUPercent, static_cast<double>(56 * 0.01f));
    EXPECT_EQ(option.m_xReportExportOption.m_iDateFormat, 4);
    EXPECT_EQ(fn_i_GetDebugLevel(), 3);
    // 100 is exactly 1.0; levels map to the list.
    for (int level : {-1, 0, 1}) {
        fn_v_SetDebugLevel(level);
        ASSERT_TRUE(Run([level](COptionDlg& dialog) {
            dialog.mfn_b_ShowPage(11);
            EXPECT_EQ(dialog.m_xMisc.m_pLogLevel->currentIndex(), level + 1);
            dialog.m_xMisc.m_pCPU->mfn_p_GetEdit()->setText(QStringLiteral("100"));
        }));
        // 100 * 0.01f rounds to exactly 1.0 in float, so no tolerance is needed.
        EXPECT_EQ(option.m_xAnalyzeOption.m_dCPUPercent, 1.0);
        EXPECT_EQ(fn_i_GetDebugLevel(), level);
    }
}

TEST_F(OptionDlgTest, CancelLeavesTheOptionsUntouched) {
    const std::string before = fn_s_OptionText(m_xRoot.m_xOption);
    EXPECT_FALSE(Run(
        [](COptionDlg& dialog) {
            // Edits two pages: page 2, which is left again before Cancel, and page 1, which is
            // still open. Neither change may reach the options.
            dialog.mfn_b_ShowPage(2);
            dialog.m_xElements.m_pFields[COptionElementsPage::eTable]->mfn_p_GetEdit()->setText("99");
            dialog.mfn_b_ShowPage(1);
            dialog.m_xFileType.OnReset();
        },
        false));
    EXPECT_EQ(fn_s_OptionText(m_xRoot.m_xOption), before);
}

TEST_F(OptionDlgTest, NumbersOutsideTheirRangeAreRefused) {
    // Where a field has both an accepted and a refused row, the two lie next to its limit, such as
    // 1440 and 1441 for field 1114, or 180 and 181 for 1202. A text that is no number is refused
    // like a number out of range.
    struct SCase {
        int page;
        const char* field;  // object name of the edit's spin field
        const char* text;
        bool accepted;
    };
    // clang-format off
    const SCase cases[] = {
        {0, "1114", "0", false},  {0, "1114", "1441", false}, {0, "1114", "1440", true}, {0, "1114", "x", false},
        {0, "1201", "9", false},  {0, "1202", "181", false},  {0, "1202", "180", true},
        {2, "1115", "5000", true}, {2, "1115", "10001", false}, {2, "1047", "1", false}, {2, "1047", "13", false},
        {2, "1049", "2", true},   {11, "1041", "9", false},   {11, "1041", "101", false}, {11, "1041", "-5", false},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.text);
        // The cache numbers on page 0 are checked only while the title cache is on, as the last
        // part of this test shows.
        m_xRoot.m_xOption.m_xPageTitleOption.m_bCacheTitle = true;
        // Created anew for each case, so its texts hold only the messages of that case.
        CMessageBoxAnswer answer;
        bool closed = false;
        Run([&](COptionDlg& dialog) {
            dialog.mfn_b_ShowPage(c.page);
            auto* spin = dialog.mfn_p_GetPage(c.page)->findChild<CSpinEdit*>(QString::fromLatin1(c.field));
            ASSERT_NE(spin, nullptr);
            spin->mfn_p_GetEdit()->setText(QString::fromLatin1(c.text));
            // Called here, ahead of the accept in Run, so that the outcome can be looked at while
            // the dialog still exists.
            dialog.accept();
            // After a refusal the result is still not Accepted. The value is kept in closed,
            // because the later accept in Run changes the result.
            closed = dialog.result() == QDialog::Accepted;
            // Leaving the page is refused the same way.
            if (!closed) {
                // The target only has to differ from the current page: page 0 tries to go to 1,
                // the others to 0.
                EXPECT_FALSE(dialog.mfn_b_ShowPage(c.page == 0 ? 1 : 0));
                EXPECT_EQ(dialog.mfn_i_GetCurrentPage(), c.page);
                // Puts in a number within the range, 50 for the percentage on page 11 and 12
                // elsewhere, so that the accept in Run can close the dialog.
                spin->mfn_p_GetEdit()->setText(QString::fromLatin1(c.page == 11 ? "50" : "12"));
            }
        });
        EXPECT_EQ(closed, c.accepted);
        // A message box must appear for refused input and must not appear for accepted input.
        EXPECT_EQ(answer.m_vTexts.empty(), c.accepted);
    }
    // Without the cache any number is kept.
    m_xRoot.m_xOption.m_xPageTitleOption.m_bCacheTitle = false;
    ASSERT_TRUE(Run([](COptionDlg& dialog) {
        EXPECT_FALSE(dialog.m_xGeneral.m_pCacheCount->isEnabled());
        // setText works on a disabled edit too. 3 and 999 are stored as typed, although the edits
        // cannot be reached by the user.
        dialog.m_xGeneral.m_pCacheCount->mfn_p_GetEdit()->setText("3");
        dialog.m_xGeneral.m_pCacheDays->mfn_p_GetEdit()->setText("999");
    }));
    EXPECT_EQ(m_xRoot.m_xOption.m_xPageTitleOption.m_iCacheCount, 3);
    EXPECT_EQ(m_xRoot.m_xOption.m_xPageTitleOption.m_iCacheDays, 999);
}

TEST_F(OptionDlgTest, EmailPageTrimsAndKeepsBothSets) {
    ASSERT_TRUE(Run([](COptionDlg& dialog) {
        dialog.mfn_b_ShowPage(3);
        COptionEmailPage& page = dialog.m_xEmail;
        page.m_pServer->setText(" smtp.example.com ");
        page.m_pPassword->setText(" pw ");
        EXPECT_FALSE(page.m_pAllowPlainAuth->isChecked());  // off by default
        page.m_pAllowPlainAuth->setChecked(true);
        // Switches to the second kind of mail sending after the server fields were filled. This
        // disables them but must not empty them: the checks after OK expect the server, password
        // and check box next to the MAPI profile.
        page.m_pType->button(1)->click();
        EXPECT_FALSE(page.m_pServer->isEnabled());
        EXPECT_FALSE(page.m_pAllowPlainAuth->isEnabled());
        EXPECT_TRUE(page.m_pMAPIProfile->isEnabled());
        page.m_pMAPIProfile->setText("Outlook");
    }));
    const CEmailServerOptionData& mail = m_xRoot.m_xOption.m_xEmailServerOption;
    EXPECT_EQ(mail.m_iType, 1);
    EXPECT_EQ(mail.m_sServer, "smtp.example.com");
    EXPECT_EQ(mail.m_sPassword, "pw");
    EXPECT_TRUE(mail.m_bAllowPlainAuth);
    EXPECT_EQ(mail.m_sMAPIProfile, "Outlook");
}

TEST_F(OptionDlgTest, FileTypePageProtectsTheBuiltInGroups) {
    CMessageBoxAnswer answer;
    ASSERT_TRUE(Run([&](COptionDlg& dialog) {
        dialog.mfn_b_ShowPage(1);
        COptionFileTypePage& page = dialog.m_xFileType;
        QTreeWidget* list = page.mfn_p_GetList();
        // Read before anything is added: the three new groups get counter, counter + 1 and counter
        // + 2.
        const int32_t counter = fn_x_GetSysIDGenerator().mfn_i_GetCounter();
        for (const char* name : {"Extra A", "Extra B", "Extra C"}) {
            // Installed anew for each round, because the hook carries the name to type in.
            page.m_fnRunDialog = fn_fn_Script<CAgentSpecEditDlg>([name](CAgentSpecEditDlg& edit) {
                EXPECT_TRUE(edit.m_pName->isEnabled());
                edit.m_pName->setText(QString::fromLatin1(name));
                edit.m_pList->setPlainText("zz1\nzz2");
            });
            page.OnAdd();
        }
        // Six built-in groups in rows 0 to 5 and the three new ones in rows 6 to 8.
        ASSERT_EQ(list->topLevelItemCount(), 9);
        EXPECT_EQ(list->topLevelItem(8)->data(0, Qt::UserRole).toInt(), counter + 2);
        // The edit dialog takes one extension per line, while the list shows them joined by
        // blanks.
        EXPECT_EQ(list->topLevelItem(8)->text(1), QStringLiteral("zz1 zz2"));
        // Rows 3 and 8: nothing removed, row 3 named.
        list->topLevelItem(3)->setSelected(true);
        list->topLevelItem(8)->setSelected(true);
        // One protected row in the selection stops the whole removal, so row 8, which could be
        // removed, stays as well.
        page.OnRemove();
        EXPECT_EQ(list->topLevelItemCount(), 9);
        ASSERT_EQ(answer.m_vTexts.size(), 1u);
        EXPECT_EQ(answer.m_vTexts[0], list->topLevelItem(3)->text(0).toStdString() +
                                          " is created by system. It can not be removed.");
        // The name of a built-in group cannot be edited.
        list->clearSelection();
        list->topLevelItem(3)->setSelected(true);
        page.m_fnRunDialog = [](QDialog& edit) {
            EXPECT_FALSE(dynamic_cast<CAgentSpecEditDlg&>(edit).m_pName->isEnabled());
            // Rejected tells the page to leave the row as it was. The hook only looks at the name
            // field.
            return int(QDialog::Rejected);
        };
        page.OnEdit();
        list->clearSelection();
        // Only the user's own rows are selected now, so both go and Extra A in row 6 is left.
        list->topLevelItem(7)->setSelected(true);
        list->topLevelItem(8)->setSelected(true);
        page.OnRemove();
        EXPECT_EQ(list->topLevelItemCount(), 7);
    }));
    const CFileTypeList& types = m_xRoot.m_xOption.m_vFileType;
    ASSERT_EQ(types.size(), 7u);
    EXPECT_EQ(types[6].m_sName, "Extra A");
    EXPECT_EQ(types[6].m_vsExtension, (kvector<std::string>{"zz1", "zz2"}));
    // The map gives the position of the group in the file type list, not its id: Extra A stands at
    // index 6. The removed groups had the same extension, so an entry still pointing at 7 or 8
    // would lead past the end.
    EXPECT_EQ(m_xRoot.m_xOption.m_mapExtension.at("zz1"), 6);  // the map is rebuilt
}

TEST_F(OptionDlgTest, AgentPagesSplitPatternsResetAndNeedASelection) {
    CMessageBoxAnswer answer;
    // A copy, not a reference, because OK writes the spider list again.
    CAgentList builtIn = m_xRoot.m_xOption.m_vAgentList[AGENT_SPIDER];
    ASSERT_TRUE(Run([&](COptionDlg& dialog) {
        dialog.mfn_b_ShowPage(8);  // Server Attack
        // Nothing is selected, so the page shows a message and opens no edit dialog. This is the
        // first of the two texts checked below.
        dialog.m_xServerAttack.OnEdit();
        dialog.mfn_b_ShowPage(6);  // Spider
        COptionSpiderPage& spider = dialog.m_xSpider;
        spider.m_fnRunDialog = fn_fn_Script<CAgentSpecEditDlg>([](CAgentSpecEditDlg& edit) {
            edit.m_pName->setText("  My Bot ");
            // Comma, semicolon and line break separate patterns, quotes keep the blank in "two
            // words", and the gap between the two semicolons gives no entry. Four patterns result.
            edit.m_pList->setPlainText("\"two words\",one;;three\nfour");
        });
        spider.OnAdd();
        // Leaves the spider page and comes back, so the new row has gone through a page change
        // before m_vList is checked.
        dialog.mfn_b_ShowPage(7);
        dialog.mfn_b_ShowPage(6);
        EXPECT_EQ(spider.m_vList.back().m_sName, "My Bot");
        EXPECT_EQ(spider.m_vList.back().m_vsIDString,
                  (kvector<std::string>{"two words", "one", "three", "four"}));
        // An empty name is refused and the dialog stays open.
        spider.m_fnRunDialog = fn_fn_Script<CAgentSpecEditDlg>([](CAgentSpecEditDlg& edit) { edit.m_pName->setText(" "); });
        // The name is blank once trimmed. The dialog refuses it, its result stays Rejected, and
        // the page adds no row.
        spider.OnAdd();
        // Reset drops My Bot, so the list after OK has the built-in length and last entry again.
        spider.OnReset();
    }));
    // Exactly two texts also means that the Reset asked nothing.
    ASSERT_EQ(answer.m_vTexts.size(), 2u);
    EXPECT_EQ(answer.m_vTexts[0], "Please select the item that you want to edit first.");
    EXPECT_EQ(answer.m_vTexts[1], "The name can not be empty!\n Please input again.");
    EXPECT_EQ(m_xRoot.m_xOption.m_vAgentList[AGENT_SPIDER].size(), builtIn.size());
    EXPECT_EQ(m_xRoot.m_xOption.m_vAgentList[AGENT_SPIDER].back().m_sName, builtIn.back().m_sName);
}

TEST_F(OptionDlgTest, SearchEngineRowsMergeByNameAndURLID) {
    CSearchEngineList& engines = m_xRoot.m_xOption.m_vSearchEngine;
    // Starts from no engines, so the result comes only from the rows typed below.
    engines.clear();
    const int32_t counter = fn_x_GetSysIDGenerator().mfn_i_GetCounter();
    ASSERT_TRUE(Run([&](COptionDlg& dialog) {
        dialog.mfn_b_ShowPage(4);
        COptionSearchEnginePage& page = dialog.m_xSearchEngine;
        struct SRow {
            const char* name;
            const char* urlID;
            const char* phrase;
        };
        // Rows 1 and 2 agree in name and URL ID and become one specification, with the repeated q=
        // kept once. Row 3 has the same name but another URL ID, which makes a second
        // specification of the same engine. Row 4 holds only separators, so it has no phrase.
        for (const SRow& row : {SRow{"Seek", "seek.example.com", "q="}, SRow{"Seek", "seek.example.com", "query= q="},
                                SRow{"Seek", "m.seek.example.com", "k="}, SRow{"Gone", "gone.example", " ;, "}}) {
            page.m_fnRunDialog = [row](QDialog& shown) {
                auto& edit = dynamic_cast<CSearchEngineEditDlg&>(shown);
                edit.m_pName->setEditText(QString::fromLatin1(row.name));
                edit.m_pURLID->setEditText(QString::fromLatin1(row.urlID));
                edit.m_pPhrase->setPlainText(QString::fromLatin1(row.phrase));
                edit.accept();
                return shown.result();
            };
            page.OnAdd();
        }
    }));
    // The separators-only row is dropped when the page is read.
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0].m_sName, "Seek");
    EXPECT_EQ(engines[0].m_iID, counter);  // the id of its first row
    ASSERT_EQ(engines[0].m_vSpecification.size(), 2u);
    // Phrases keep the order in which they first appear: q= from the first row, then query= from
    // the second.
    EXPECT_EQ(engines[0].m_vSpecification[0].m_vsPhraseHeader, (kvector<std::string>{"q=", "query="}));
}

TEST_F(OptionDlgTest, SearchEngineResetKeepsRecentEditsAndOldIds) {
    CSearchEngineList& engines = m_xRoot.m_xOption.m_vSearchEngine;
    const size_t builtIn = engines.size();
    // Id and name are copied out now, because the dialog replaces the contents of the list behind
    // the reference.
    const int32_t firstId = engines.front().m_iID;
    const std::string firstName = engines.front().m_sName;
    ASSERT_TRUE(Run([&](COptionDlg& dialog) {
        dialog.mfn_b_ShowPage(4);
        COptionSearchEnginePage& page = dialog.m_xSearchEngine;
        QTreeWidget* list = page.mfn_p_GetList();
        // Remove every row of the first engine, add one of the user's, then Reset.
        for (int row = list->topLevelItemCount() - 1; row >= 0; --row)
            if (list->topLevelItem(row)->text(0).toStdString() == firstName) list->topLevelItem(row)->setSelected(true);
        // An engine can fill several rows, one for each specification, so all rows with its name
        // were selected. One row left behind would keep the engine in the list.
        page.OnRemove();
        page.m_fnRunDialog = [](QDialog& shown) {
            auto& edit = dynamic_cast<CSearchEngineEditDlg&>(shown);
            edit.m_pName->setEditText("Mine");
            edit.m_pURLID->setEditText("mine.example.net");
            edit.m_pPhrase->setPlainText("s=");
            edit.accept();
            return shown.result();
        };
        page.OnAdd();
        // Reset has to bring back the removed engine and leave the new one alone, which makes the
        // built-in count plus one.
        page.OnReset();
    }));
    EXPECT_EQ(engines.size(), builtIn + 1);
    const auto find = [&](const std::string& name) {
        return std::find_if(engines.begin(), engines.end(), [&](const auto& e) { return e.m_sName == name; });
    };
    ASSERT_NE(find("Mine"), engines.end());
    ASSERT_NE(find(firstName), engines.end());
    // The engine returns under the id it had before, not under a new one from the counter.
    EXPECT_EQ(find(firstName)->m_iID, firstId);
}

TEST_F(OptionDlgTest, IntranetSortExportImportAndBadFile) {
    CTempDir dir;
    CWebLogOption& option = m_xRoot.m_xOption;
    // Deliberately not in address order, so that the sorting can be seen.
    option.m_xIntranetOption.m_vRecords = {fn_x_Record("B", "10.0.0.5", "10.0.0.6"),
                                           fn_x_Record("Narrow", "10.0.0.1", "10.0.0.2", 1),
                                           fn_x_Record("Wide", "10.0.0.1", "10.0.0.9"),
                                           fn_x_Record("Six", "2001:db8::1", "2001:db8::ff")};
    const std::string good = dir.file("depts.icml");
    const std::string bad = dir.file("bad.icml");
    // The file can be read but has no intranet data in it, so the import has to refuse it.
    fn_v_WriteWholeFile(bad, "<option>\r\n</option>\r\n");
    CMessageBoxAnswer answer;
    ASSERT_TRUE(Run([&](COptionDlg& dialog) {
        dialog.mfn_b_ShowPage(10);
        COptionIntranetPage& page = dialog.m_xIntranet;
        // Still row 3, as nothing is sorted yet. The page writes an IPv6 address with all eight
        // groups instead of the short form.
        EXPECT_EQ(page.mfn_p_GetList()->topLevelItem(3)->text(1), QStringLiteral("2001:db8:0:0:0:0:0:1"));
        // Sorting goes by start address, and with equal starts the wider range comes first: Wide
        // (.1 to .9), Narrow (.1 to .2), B (.5), then the IPv6 record.
        EXPECT_TRUE(page.mfn_b_ExportFile(good));  // sorted on export
        page.OnClear();
        // The check for an empty list belongs to the button. The direct ExportFile call further
        // down, also made with an empty list, gets as far as the write.
        page.OnBnClickedExportIntranetcfg();  // nothing to export
        EXPECT_FALSE(page.mfn_b_ImportFile(bad));
        EXPECT_EQ(page.mfn_p_GetList()->topLevelItemCount(), 0);
        // The folder does not exist, so the file cannot be created; the call returns false and
        // shows a message.
        EXPECT_FALSE(page.mfn_b_ExportFile(dir.file("no/folder/x.icml")));
        // Fills the cleared list again from the file, already sorted. A successful import shows no
        // message, which is why four texts are expected in the end.
        EXPECT_TRUE(page.mfn_b_ImportFile(good));
        // Edit "Narrow" (country 1): the dialog shows Afghanistan and OK keeps it.
        page.mfn_p_GetList()->topLevelItem(1)->setSelected(true);
        page.m_fnRunDialog = [](QDialog& shown) {
            auto& edit = dynamic_cast<CIPRecordEditDlg&>(shown);
            EXPECT_EQ(edit.m_pCountry->currentIndex(), 0);
            edit.accept();
            return shown.result();
        };
        page.OnEdit();
    }));
    const kvector<CIPRecord>& records = option.m_xIntranetOption.m_vRecords;
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].m_sDeptName, "Wide");
    EXPECT_EQ(records[1].m_sDeptName, "Narrow");
    EXPECT_EQ(records[1].m_iCountry, 1);
    EXPECT_EQ(records[2].m_sDeptName, "B");
    EXPECT_EQ(records[3].m_xRange.m_xStart.m_iType, CIPAddr::eIPv6);
    kvector<CIPRecord> exported;
    ASSERT_TRUE(fn_b_LoadIntranetFile(good, exported));
    // The file and the options must agree after clearing, importing, editing without a change and
    // pressing OK.
    EXPECT_EQ(exported, records);
    ASSERT_EQ(answer.m_vTexts.size(), 4u);
    EXPECT_EQ(answer.m_vTexts[0], "Intranet configuration data have been exported into " + good);
    EXPECT_EQ(answer.m_vTexts[1], "There is no Intranet configuration data to export.");
    EXPECT_EQ(answer.m_vTexts[2], bad + " is not a valid Kurmo Intranet configuration file.");
    EXPECT_EQ(answer.m_vTexts[3], "Failed in writing " + dir.file("no/folder/x.icml") + "!");
}

TEST_F(OptionDlgTest, ScreenshotsOfEveryPage) {
    // Gives the intranet page a row to show.
    m_xRoot.m_xOption.m_xIntranetOption.m_vRecords = {fn_x_Record("Sales", "10.0.1.0", "10.0.1.255")};
    ASSERT_TRUE(Run([](COptionDlg& dialog) {
        for (int i = 0; i < dialog.mfn_i_GetPageCount(); ++i) {
            dialog.mfn_b_ShowPage(i);
            // Lets pending layout and paint events run, so that the picture shows the finished
            // page.
            QApplication::processEvents();
            fn_v_Screenshot(&dialog, "option_page_" + std::to_string(i));
        }
        // The three edit dialogs are shown without a modal loop, so nothing has to answer them.
        // They are children of dialog but live on the stack, and are destroyed before it when the
        // lambda ends.
        CSearchEngineEditDlg engine(&dialog);
        engine.mfn_v_SetValues({"Seek", "seek.example.com", "\"q=\"", "Auto detect", ""}, {});
        engine.show();
        fn_v_Screenshot(&engine, "option_searchengine_edit");
        CIPRecordEditDlg record(&dialog);
        // The record is set before mfn_v_Load, which fills the fields from it.
        record.m_xRecord = fn_x_Record("Sales", "10.0.1.0", "10.0.1.255");
        record.mfn_v_Load();
        record.show();
        fn_v_Screenshot(&record, "option_intranet_edit");
        CAgentSpecEditDlg agent("ID:", &dialog);
        agent.mfn_v_SetValues("Spider", "", "My Bot", "\"MyBot\"", true);
        agent.show();
        fn_v_Screenshot(&agent, "option_agent_edit");
    }));
}

TEST_F(OptionDlgTest, MainWindowOptionCommandIsEnabledAndSavesAtOnce) {
    CMainFrame frame(m_xRoot);
    // Keeps the frame from writing the configuration on exit, so that the writes seen here come
    // from the command.
    frame.m_bSaveOnExit = false;
    ASSERT_TRUE(frame.mfn_b_InitData());
    QAction* option = frame.mfn_p_GetAction(ID_OPTION);
    ASSERT_NE(option, nullptr);
    EXPECT_TRUE(option->isEnabled());
    const std::string path = frame.mfn_s_GetConfigPath();
    // Takes the place of running the dialog, so the script can act on it and hand back its result.
    frame.m_fnRunOptionDialog = [](COptionDlg& dialog) {
        dialog.show();
        dialog.mfn_b_ShowPage(2);
        dialog.m_xElements.m_pFields[COptionElementsPage::eTable]->mfn_p_GetEdit()->setText("77");
        dialog.accept();
        return dialog.result();
    };
    // trigger() runs the connected command before it returns, so the file can be read right after
    // it.
    option->trigger();
    EXPECT_NE(fn_s_ReadWholeFile(path).find("itemcountintable=77"), std::string::npos);
    // Cancel saves nothing.
    fn_v_WriteWholeFile(path, "kept");
    frame.m_fnRunOptionDialog = [](COptionDlg&) { return int(QDialog::Rejected); };
    // The marker text stands in for the configuration. If Cancel saved anything, the marker would
    // be overwritten.
    option->trigger();
    EXPECT_EQ(fn_s_ReadWholeFile(path), "kept");
}

TEST_F(OptionDlgTest, ChangedDefaultRowCountReachesReportsStillAtTheOldDefault) {
    CProjectData* project = fn_p_AddTestProject(m_xRoot, "P", fn_s_SampleLogPath(), m_xRoot.mfn_s_GetDataDir(),
                                                m_xHome.mfn_s_Scratch());
    CReportOption& tree = project->m_vpProfile.front()->m_xReport;
    std::vector<CReportOption*> tables;
    // A std::function, because the lambda calls itself by name through the captured reference.
    std::function<void(CReportOption&)> walk = [&](CReportOption& node) {
        // Keeps pointers into the report tree. They stay valid only while no child list is
        // changed, so the dialog has to update the counts in place.
        if (node.m_eType == RPTTYPE_TABLE) tables.push_back(&node);
        for (CReportOption& child : node.m_vChildren) walk(child);
    };
    walk(tree);
    // One table is needed to follow the default and one to keep its own number.
    ASSERT_GE(tables.size(), 2u);
    // 50 is the default before the dialog runs. With all tables set to it, the 30 given to the
    // second table is the only number that differs.
    for (CReportOption* table : tables) table->m_iItemCount = 50;
    tables[1]->m_iItemCount = 30;
    ASSERT_TRUE(Run([](COptionDlg& dialog) {
        dialog.mfn_b_ShowPage(2);
        dialog.m_xElements.m_pFields[COptionElementsPage::eTable]->mfn_p_GetEdit()->setText("100");
    }));
    // The first table still had the old default of 50 and follows to 100. The second had its own
    // 30 and must keep it.
    EXPECT_EQ(tables[0]->m_iItemCount, 100);
    EXPECT_EQ(tables[1]->m_iItemCount, 30);
}
