// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <set>

#include "GuiTestSupport.h"
#include "config/LogDataManager.h"
#include "config/ProjectData.h"
#include "dialogs/FilterCheckListDialogs.h"
#include "dialogs/FilterConditionDialogs.h"
#include "dialogs/FilterTextDialogs.h"
#include "dialogs/FilterValueDialogs.h"
#include "shell/GuiStrings.h"

namespace {

using Strings = kvector<std::string>;
using Numbers = kvector<int32_t>;

// Answers every message box the code under test shows and keeps its text.
class CMessageBoxAnswerer {
public:
    // Must exist before the action that shows a box: the box blocks its caller, and the timer
    // fires inside the box's event loop. Other modal windows fail the cast and are left alone.
    CMessageBoxAnswerer() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // The text is taken before accept(), which ends the box.
                m_vsTexts.push_back(box->text().toStdString());
                box->accept();
            }
        });
        m_timer.start();
    }
    std::vector<std::string> m_vsTexts;

private:
    // Declared after the texts and so destroyed before them, which ends the connection while the
    // vector it fills still exists.
    QTimer m_timer;
};

// Gives access to the members of the concrete class behind the factory's base type. A mismatch is
// reported with the dialog's object name.
template <class T>
T& As(CFilterConditionDlg& dialog) {
    auto* typed = dynamic_cast<T*>(&dialog);
    EXPECT_NE(typed, nullptr) << dialog.objectName().toStdString();
    return *typed;
}

QLineEdit& Edit(CFilterConditionDlg& dialog) { return *As<CFilterTextDlg>(dialog).mfn_p_GetEdit(); }
CFilterCheckListDlg& List(CFilterConditionDlg& dialog) { return As<CFilterCheckListDlg>(dialog); }
// Buttons are found by object name, which is the control's number written as text, such as "1" for
// OK. A failed assertion leaves this function but not the calling test.
void Click(CFilterConditionDlg& dialog, const char* controlID) {
    auto* button = dialog.findChild<QPushButton*>(QLatin1String(controlID));
    ASSERT_NE(button, nullptr) << controlID;
    button->click();
}
// Collects in row order, so comparing the result also checks the order in which the dialog lists
// its entries.
std::vector<QString> Ticked(CFilterConditionDlg& dialog) {
    std::vector<QString> names;
    CFilterCheckListDlg& list = List(dialog);
    for (int i = 0; i < list.mfn_p_GetList()->topLevelItemCount(); ++i)
        if (list.mfn_b_IsChecked(i)) names.push_back(list.mfn_p_GetList()->topLevelItem(i)->text(0));
    return names;
}
CIPAddr IPv4(const char* text) {
    CIPAddr address;
    address.mfn_v_SetIPv4(fn_dw_ParseIPv4Addr(text));
    return address;
}

// One condition: the stored values, what the user does in the dialog
// (checking what it showed), and what OK stores.
struct SCase {
    const char* m_pszName;
    int32_t m_iKind;
    // May be null, in which case the condition starts with the defaults of a new item. The other
    // two functions are called without a test and must be set.
    std::function<void(CFilterItem&)> m_fnSetUp;
    std::function<void(CFilterConditionDlg&)> m_fnUser;
    std::function<void(const CFilterItem&)> m_fnCheck;
};

class FilterConditionDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
        QApplication::setApplicationName(QStringLiteral("Kurmo Rivex"));
        // The order matters: the advertising list follows the project, so row 0 is "Spring Banner"
        // and row 1 is "Summer Banner".
        for (const char* name : {"Spring Banner", "Summer Banner"}) {
            CAdvertisingDefinition ad;
            ad.m_sName = name;
            m_xProject.m_vAdvertising.push_back(ad);
        }
    }
    const CLogOption& Option() const { return fn_p_GetLogDataManager()->m_xOption; }

    CGuiTestHome home;
    CProjectData m_xProject;
};

// Each case runs one dialog through CopyIn, the user's steps and CopyOut without showing it, then
// checks what was stored. Some kinds have more than one case, to cover a stored value and a new
// condition.
TEST_F(FilterConditionDialogsTest, EveryKindCopiesInAndOut) {
    const CLogOption& option = Option();
    // The cases use these lists by index, up to the third spider, so shorter lists must stop the
    // test here and not inside a case.
    ASSERT_GE(option.m_vFileType.size(), 2u);
    ASSERT_FALSE(option.m_vAgentList[AGENT_OS].empty());
    ASSERT_GE(option.m_vAgentList[AGENT_SPIDER].size(), 3u);
    const std::string firstOS = option.m_vAgentList[AGENT_OS][0].m_sName;
    const int32_t firstType = option.m_vFileType[0].m_iID;
    const int32_t secondType = option.m_vFileType[1].m_iID;
    const size_t spiderCount = option.m_vAgentList[AGENT_SPIDER].size();

    // Builds a case for the kinds edited as one line of text. A null typed leaves the field
    // untouched. The captures are copies, because the case is run long after this call has
    // returned.
    auto text = [](int32_t kind, Strings in, const char* shown, const char* typed, Strings out) {
        return SCase{fn_p_GetFilterItemTypeName(kind), kind, [=](CFilterItem& item) { item.m_vsStrArray = in; },
                     [=](CFilterConditionDlg& dialog) {
                         // Stored values are shown in quotes with a blank between them. Typed text
                         // is split at commas, semicolons and blanks, with runs counting as one,
                         // so "a,b;c  d" gives four values; quotes keep a blank inside a value, as
                         // in "GET POST".
                         EXPECT_EQ(Edit(dialog).text(), QString::fromUtf8(shown));
                         if (typed) Edit(dialog).setText(QString::fromUtf8(typed));
                     },
                     [=](const CFilterItem& item) { EXPECT_EQ(item.m_vsStrArray, out); }};
    };

    // clang-format off
    const std::vector<SCase> cases = {
        text(0,  {"/a b.htm", "*.pdf"}, "\"/a b.htm\" \"*.pdf\"", "a,b;c  d", {"a", "b", "c", "d"}),
        // Untouched text: the list stays as it is, empty value included.
        text(1,  {"404", ""}, "\"404\" \"\"", nullptr, {"404", ""}),
        text(2,  {"PAGE=17*", "CATEGORY=sport&&ID=100"}, "\"PAGE=17*\" \"CATEGORY=sport&&ID=100\"",
                 "\"GET POST\"", {"GET POST"}),
        {"Referrer adds search engines", FILTER_REFERRER, [](CFilterItem& item) { item.m_vsStrArray = {"*.example.com"}; },
         [](CFilterConditionDlg& dialog) { Click(dialog, "1092"); },
         [](const CFilterItem& item) {
             // The button appends 18 patterns to the one already stored and leaves that one in
             // front: 1 + 18 = 19.
             ASSERT_EQ(item.m_vsStrArray.size(), 19u);
             EXPECT_EQ(item.m_vsStrArray[0], "*.example.com");
             EXPECT_EQ(item.m_vsStrArray[1], "*google.*");
         }},
        text(4,  {"/index.htm"}, "\"/index.htm\"", "", {}),
        {"HTTP Method from the combo box", FILTER_HTTPMETHOD, [](CFilterItem& item) { item.m_vsStrArray = {"GET", "POST"}; },
         [](CFilterConditionDlg& dialog) {
             EXPECT_EQ(Edit(dialog).text(), QStringLiteral("\"GET\" \"POST\""));
             auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("1100"));
             ASSERT_NE(combo, nullptr);
             EXPECT_EQ(combo->count(), 4);
             // Choosing an entry replaces the whole text and does not add to it: GET and POST give
             // way to HEAD alone.
             combo->setCurrentIndex(2);
         },
         [](const CFilterItem& item) { EXPECT_EQ(item.m_vsStrArray, (Strings{"HEAD"})); }},
        {"Day of Week: Weekend, higher bits dropped", FILTER_DAYOFWEEK, [](CFilterItem& item) { item.m_iFlags = 0x102; },
         [](CFilterConditionDlg& dialog) {
             auto& days = As<CFilterFlagBitsDlg>(dialog);
             // 0x102 has bits 1 and 8 set. Bit 1 ticks box 1, while bit 8 has no box and is lost
             // on OK. Weekend then stores bits 0 and 6, 1 + 64 = 65, and Weekday in the next case
             // stores bits 1 to 5, 0x3E.
             EXPECT_TRUE(days.mfn_p_GetBox(1)->isChecked());
             EXPECT_FALSE(days.mfn_p_GetBox(0)->isChecked());
             Click(dialog, "1087");
         },
         [](const CFilterItem& item) { EXPECT_EQ(item.m_iFlags, 65); }},
        {"Day of Week: Weekday", FILTER_DAYOFWEEK, nullptr, [](CFilterConditionDlg& dialog) { Click(dialog, "1086"); },
         [](const CFilterItem& item) { EXPECT_EQ(item.m_iFlags, 0x3E); }},
        {"Hour of Day: After Hours", FILTER_TIME, nullptr, [](CFilterConditionDlg& dialog) { Click(dialog, "1075"); },
         [](const CFilterItem& item) { EXPECT_EQ(item.m_iFlags, 0xFE01FF); }},
        {"Hour of Day: Working Hours", FILTER_TIME, [](CFilterItem& item) { item.m_iFlags = -1; },
         [](CFilterConditionDlg& dialog) { Click(dialog, "1074"); },
         [](const CFilterItem& item) { EXPECT_EQ(item.m_iFlags, 0x1FE00); }},
        {"Hour of Day: one box", FILTER_TIME, [](CFilterItem& item) { item.m_iFlags = 1 << 23; },
         [](CFilterConditionDlg& dialog) {
             auto& hours = As<CFilterFlagBitsDlg>(dialog);
             // Bit n stands for the hour that starts at n:00, so bit 23 is the last box. Working
             // Hours, 0x1FE00, is bits 9 to 16, and After Hours, 0xFE01FF, is the other 16 of the
             // 24.
             EXPECT_EQ(hours.mfn_p_GetBox(23)->text(), QStringLiteral("23:00 - 23:59"));
             EXPECT_TRUE(hours.mfn_p_GetBox(23)->isChecked());
             // Adds bit 0 to the stored bit 23; the boxes not touched keep their state.
             hours.mfn_p_GetBox(0)->setChecked(true);
         },
         [](const CFilterItem& item) { EXPECT_EQ(item.m_iFlags, 1 << 23 | 1); }},
        text(8,  {}, "", "j\xC3\xBCrgen", {"j\xC3\xBCrgen"}),
        {"Advertising drops names the project lacks", FILTER_ADVERTISING,
         [](CFilterItem& item) { item.m_vsStrArray = {"Gone Banner", "Summer Banner"}; },
         [](CFilterConditionDlg& dialog) {
             // "Gone Banner" has no row in the project's list, so it cannot be ticked and is
             // missing after OK.
             EXPECT_EQ(Ticked(dialog), (std::vector<QString>{"Summer Banner"}));
             List(dialog).mfn_v_SetChecked(0, true);
         },
         [](const CFilterItem& item) { EXPECT_EQ(item.m_vsStrArray, (Strings{"Spring Banner", "Summer Banner"})); }},
        {"Visitor IP: one address", FILTER_CLIENTIP, nullptr,
         [](CFilterConditionDlg& dialog) {
             auto& ip = As<CFilterVisitorIPPage>(dialog);
             EXPECT_EQ(ip.mfn_p_GetStart()->text(), QStringLiteral("0.0.0.0"));
             ip.mfn_p_GetStart()->setText(QStringLiteral("10.0.0.1"));
             // Blanks around an address are accepted, and a range may start and end at the same
             // address.
             ip.mfn_p_GetEnd()->setText(QStringLiteral(" 10.0.0.1 "));
         },
         [](const CFilterItem& item) {
             EXPECT_EQ(item.m_xIPRange.m_xStart, IPv4("10.0.0.1"));
             EXPECT_EQ(item.m_xIPRange.m_xEnd, IPv4("10.0.0.1"));
         }},
        {"Visitor IP: IPv6 range", FILTER_CLIENTIP,
         [](CFilterItem& item) {
             // Words 0, 1 and 7 make 2001:db8::1. The end is an IPv4 address, so the stored pair
             // is mixed; CopyIn shows it as it is, and the user's step below makes both ends IPv6
             // before OK.
             item.m_xIPRange.m_xStart.m_iType = CIPAddr::eIPv6;
             item.m_xIPRange.m_xStart.m_awWords[0] = 0x2001;
             item.m_xIPRange.m_xStart.m_awWords[1] = 0xdb8;
             item.m_xIPRange.m_xStart.m_awWords[7] = 1;
             item.m_xIPRange.m_xEnd = IPv4("192.0.2.7");
         },
         [](CFilterConditionDlg& dialog) {
             auto& ip = As<CFilterVisitorIPPage>(dialog);
             EXPECT_EQ(ip.mfn_p_GetStart()->text(), QStringLiteral("2001:db8::1"));
             EXPECT_EQ(ip.mfn_p_GetEnd()->text(), QStringLiteral("192.0.2.7"));
             ip.mfn_p_GetEnd()->setText(QStringLiteral("2001:db8::1:0"));
         },
         [](const CFilterItem& item) {
             const CIPAddr& end = item.m_xIPRange.m_xEnd;
             EXPECT_EQ(end.m_iType, CIPAddr::eIPv6);
             EXPECT_EQ(end.m_awWords[0], 0x2001);
             // "2001:db8::1:0" puts 1 in word 6 and 0 in word 7, which tells it apart from the
             // start address, where word 7 holds the 1.
             EXPECT_EQ(end.m_awWords[6], 1);
             EXPECT_EQ(end.m_awWords[7], 0);
             EXPECT_EQ(item.m_xIPRange.m_xStart.m_awWords[7], 1);
         }},
        {"Visitor Country/Region by id", FILTER_COUNTRY, [](CFilterItem& item) { item.m_viDWArray = {3, 1005, 999}; },
         [](CFilterConditionDlg& dialog) {
             QTreeWidget* list = List(dialog).mfn_p_GetList();
             ASSERT_EQ(list->topLevelItemCount(), 248);
             EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("North America"));
             EXPECT_EQ(list->topLevelItem(7)->text(0), QStringLiteral("Oceania"));
             EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Name"));
             // Of the stored ids 3, 1005 and 999, the last matches no row, so two rows are ticked.
             // OK writes ids in row order and not in stored order: 1005 comes out ahead of 1 and
             // 3.
             EXPECT_EQ(Ticked(dialog).size(), 2u);
             List(dialog).mfn_v_SetChecked(8, true);  // country 1
         },
         [](const CFilterItem& item) { EXPECT_EQ(item.m_viDWArray, (Numbers{1005, 1, 3})); }},
        text(12, {"*.example.com"}, "\"*.example.com\"", "*.example.com *.example.org", {"*.example.com", "*.example.org"}),
        text(13, {}, "", "www.example.com", {"www.example.com"}),
        {"OS drops unknown names", FILTER_OS, [&](CFilterItem& item) { item.m_vsStrArray = {"Retired OS", firstOS}; },
         [&](CFilterConditionDlg& dialog) { EXPECT_EQ(Ticked(dialog), (std::vector<QString>{QString::fromStdString(firstOS)})); },
         [&](const CFilterItem& item) { EXPECT_EQ(item.m_vsStrArray, (Strings{firstOS})); }},
        {"Browser drops unknown names", FILTER_BROWSER,
         [](CFilterItem& item) { item.m_vsStrArray = {"No Such Browser 1.x", "Netscape 4.x"}; },
         [](CFilterConditionDlg& dialog) {
             EXPECT_EQ(List(dialog).mfn_p_GetList()->topLevelItem(0)->text(0), QStringLiteral("Internet Explorer 7.x"));
             // Row 1 is "Internet Explorer 6.x"; it precedes "Netscape 4.x" in the result because
             // it stands higher in the list. The unknown browser has no row and is dropped.
             List(dialog).mfn_v_SetChecked(1, true);
         },
         [](const CFilterItem& item) { EXPECT_EQ(item.m_vsStrArray, (Strings{"Internet Explorer 6.x", "Netscape 4.x"})); }},
        {"Spider: All Spiders ticks every spider, Clear All clears the box", FILTER_SPIDER,
         [](CFilterItem& item) { item.m_iFlags = 0x100 | 1; },
         [&](CFilterConditionDlg& dialog) {
             auto& spider = As<CFilterSpiderPage>(dialog);
             // Bit 0 is the All Spiders box, and with it set every row is ticked, though no name
             // was stored.
             EXPECT_TRUE(spider.mfn_p_GetAllSpiders()->isChecked());
             EXPECT_EQ(Ticked(dialog).size(), spiderCount);
             Click(dialog, "1036");
             EXPECT_FALSE(spider.mfn_p_GetAllSpiders()->isChecked());
             EXPECT_TRUE(Ticked(dialog).empty());
             // One ticked spider is stored by name with bit 0 off. Bit 8 comes through unchanged,
             // unlike the higher bits in the day-of-week dialog.
             spider.mfn_v_SetChecked(2, true);
         },
         [&](const CFilterItem& item) {
             EXPECT_EQ(item.m_iFlags, 0x100);
             EXPECT_EQ(item.m_vsStrArray, (Strings{Option().m_vAgentList[AGENT_SPIDER][2].m_sName}));
         }},
        {"Spider: unticking a spider unticks All Spiders; clicking it ticks all", FILTER_SPIDER,
         [](CFilterItem& item) { item.m_iFlags = 1; },
         [&](CFilterConditionDlg& dialog) {
             auto& spider = As<CFilterSpiderPage>(dialog);
             // The box follows the rows: one unticked spider is enough to clear it.
             spider.mfn_v_SetChecked(0, false);
             EXPECT_FALSE(spider.mfn_p_GetAllSpiders()->isChecked());
             spider.mfn_p_GetAllSpiders()->click();
             EXPECT_TRUE(spider.mfn_p_GetAllSpiders()->isChecked());
             EXPECT_EQ(Ticked(dialog).size(), spiderCount);
             spider.mfn_p_GetAllSpiders()->click();  // unticking the box still ticks every spider
             EXPECT_EQ(Ticked(dialog).size(), spiderCount);
             // Ticks the box again, so that OK stores bit 0 together with all the names.
             spider.mfn_p_GetAllSpiders()->click();
         },
         [&](const CFilterItem& item) {
             EXPECT_EQ(item.m_iFlags, 1);
             EXPECT_EQ(item.m_vsStrArray.size(), spiderCount);
         }},
        text(17, {"*MSIE*"}, "\"*MSIE*\"", "*MSIE* \"Mozilla/5.0 (X11)*\"", {"*MSIE*", "Mozilla/5.0 (X11)*"}),
        text(18, {"user=admin*"}, "\"user=admin*\"", "sid=1;lang=en", {"sid=1", "lang=en"}),
        {"Stolen Object leaves out the first file type", FILTER_STOLENOBJECT,
         [&](CFilterItem& item) { item.m_viDWArray = {firstType, -1}; },
         [&](CFilterConditionDlg& dialog) {
             QTreeWidget* list = List(dialog).mfn_p_GetList();
             EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("File Type"));
             EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Unknown File Type"));
             // "Unknown File Type", id -1, takes row 0 and the first file type is left out, so the
             // row count equals the number of types: 1 + (n - 1). Row 1 is therefore the second
             // type, and the stored first type is lost on OK.
             EXPECT_EQ(list->topLevelItemCount(), static_cast<int>(Option().m_vFileType.size()));
             List(dialog).mfn_v_SetChecked(1, true);
         },
         [&](const CFilterItem& item) { EXPECT_EQ(item.m_viDWArray, (Numbers{-1, secondType})); }},
        text(20, {"/bye.htm"}, "\"/bye.htm\"", nullptr, {"/bye.htm"}),
        text(21, {}, "", "/order.htm", {"/order.htm"}),
        text(22, {"http://www.example.com/*"}, "\"http://www.example.com/*\"", "*example.org*", {"*example.org*"}),
        {"Accessed File Type offers every file type", FILTER_VISITFILETYPE, nullptr,
         [&](CFilterConditionDlg& dialog) {
             // Here no type is left out, so there is one row more than there are types.
             EXPECT_EQ(List(dialog).mfn_p_GetList()->topLevelItemCount(), static_cast<int>(Option().m_vFileType.size()) + 1);
             Click(dialog, "1035");
             // Every row was ticked by the button, so unticking row 0 leaves exactly the n file
             // types, starting with the first.
             List(dialog).mfn_v_SetChecked(0, false);
         },
         [&](const CFilterItem& item) {
             ASSERT_EQ(item.m_viDWArray.size(), Option().m_vFileType.size());
             EXPECT_EQ(item.m_viDWArray[0], firstType);
         }},
        {"Visit depth: new condition", FILTER_VISITDEPTH, nullptr,
         [](CFilterConditionDlg& dialog) {
             auto& depth = As<CFilterVisitDepthDlg>(dialog);
             // A new condition starts at "= 1". The third comparison is stored as 1 in the flags,
             // and the depth as the single entry of the number array.
             EXPECT_EQ(depth.mfn_p_GetComparison()->currentText(), QStringLiteral("="));
             EXPECT_EQ(depth.mfn_p_GetDepth()->value(), 1);
             depth.mfn_p_GetComparison()->setCurrentIndex(2);
             depth.mfn_p_GetDepth()->setValue(3);
         },
         [](const CFilterItem& item) {
             EXPECT_EQ(item.m_iFlags, 1);
             EXPECT_EQ(item.m_viDWArray, (Numbers{3}));
         }},
        {"Visit depth: stored comparison", FILTER_VISITDEPTH,
         [](CFilterItem& item) { item.m_iFlags = -1; item.m_viDWArray = {5, 9}; },
         [](CFilterConditionDlg& dialog) {
             auto& depth = As<CFilterVisitDepthDlg>(dialog);
             // Flags of -1 show as "<". Just the first stored number is used: 5 is shown and kept,
             // and the 9 after it is gone after OK.
             EXPECT_EQ(depth.mfn_p_GetComparison()->currentText(), QStringLiteral("<"));
             EXPECT_EQ(depth.mfn_p_GetDepth()->value(), 5);
         },
         [](const CFilterItem& item) {
             EXPECT_EQ(item.m_iFlags, -1);
             EXPECT_EQ(item.m_viDWArray, (Numbers{5}));
         }},
        {"File Type", FILTER_FILETYPE, [&](CFilterItem& item) { item.m_viDWArray = {secondType, 424242}; },
         [](CFilterConditionDlg& dialog) { EXPECT_EQ(Ticked(dialog).size(), 1u); },
         [&](const CFilterItem& item) { EXPECT_EQ(item.m_viDWArray, (Numbers{secondType})); }},
        text(26, {"log analyzer"}, "\"log analyzer\"", "\"\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E\" r\xC3\xA9sum\xC3\xA9",
             {"\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E", "r\xC3\xA9sum\xC3\xA9"}),
    };
    // clang-format on

    std::set<int32_t> kinds;
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.m_pszName);
        // A set, so kinds with several cases count once.
        kinds.insert(test.m_iKind);
        CFilterItem item;
        item.m_iType = test.m_iKind;
        // The dialogs have no control for these two members. They get values other than the
        // defaults, so that the checks at the end of the loop notice a CopyOut that resets them.
        item.m_bNot = true;
        item.m_sStrParam = "kept";
        // An empty function would throw when called, so the cases without a set-up are skipped.
        if (test.m_fnSetUp) test.m_fnSetUp(item);
        std::unique_ptr<CFilterConditionDlg> dialog = fn_p_CreateFilterConditionDlg(test.m_iKind, nullptr, &m_xProject);
        ASSERT_NE(dialog, nullptr);
        // Caption and help topic must agree with the row the table holds for this kind.
        EXPECT_EQ(dialog->windowTitle().toStdString(), fn_p_GetFilterDialogRow(test.m_iKind)->m_pszCaption);
        EXPECT_EQ(dialog->mfn_s_GetHelpTopic(), fn_p_GetFilterDialogRow(test.m_iKind)->m_pszHelpTopic);
        dialog->mfn_v_CopyIn(item);
        test.m_fnUser(*dialog);
        // Writes into the item that was copied in, so members that the dialog leaves alone keep
        // their values.
        ASSERT_TRUE(dialog->mfn_b_CopyOut(item));
        test.m_fnCheck(item);
        EXPECT_EQ(item.m_iType, test.m_iKind);
        EXPECT_TRUE(item.m_bNot);
        EXPECT_EQ(item.m_sStrParam, "kept");
    }
    // Fails when a kind is added without a case here, which keeps the test's name true.
    EXPECT_EQ(kinds.size(), static_cast<size_t>(FILTER_TYPECOUNT));
}

TEST_F(FilterConditionDialogsTest, AdvertisingWithoutProjectOffersNothing) {
    // Without a project the list has no rows, so OK succeeds but stores an empty list, even though
    // a name was there before.
    std::unique_ptr<CFilterConditionDlg> dialog = fn_p_CreateFilterConditionDlg(FILTER_ADVERTISING, nullptr, nullptr);
    CFilterItem item;
    item.m_iType = FILTER_ADVERTISING;
    item.m_vsStrArray = {"Spring Banner"};
    dialog->mfn_v_CopyIn(item);
    EXPECT_EQ(List(*dialog).mfn_p_GetList()->topLevelItemCount(), 0);
    ASSERT_TRUE(dialog->mfn_b_CopyOut(item));
    EXPECT_TRUE(item.m_vsStrArray.empty());
}

TEST_F(FilterConditionDialogsTest, VisitorIPRefusesBadRangesAndStaysOpen) {
    struct SRefusal {
        const char* m_pszStart;
        const char* m_pszEnd;
        // The id of the text expected in the message box.
        uint32_t m_uMessage;
        // Object name of the field that must get the focus: "1053" is the start and "1054" the
        // end. An unreadable address focuses its own field, while a wrong order or mixed types
        // focus the end.
        const char* m_pszFocus;
    };
    // clang-format off
    const SRefusal refusals[] = {
        {"10.0.0.9",    "10.0.0.1",   IDS_FILTER_IP_ORDER,        "1054"},
        {"2001:db8::9", "2001:db8::", IDS_FILTER_IP_ORDER,        "1054"},
        {"10.0.0.1",    "2001:db8::", IDS_FILTER_IP_TYPES_DIFFER, "1054"},
        {"10.0.1",      "10.0.0.1",   IDS_FILTER_BAD_IP,          "1053"},
        {"10.0.0.1",    "",           IDS_FILTER_BAD_IP,          "1054"},
        {"fe80::1%eth0", "fe80::2",   IDS_FILTER_BAD_IP,          "1053"},
    };
    // clang-format on
    EXPECT_EQ(fn_s_LoadGuiString(IDS_FILTER_IP_ORDER), "End IP must be larger than start IP or equal to start IP.");
    for (const SRefusal& refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.m_pszStart) + " - " + refusal.m_pszEnd);
        CFilterItem item;
        item.m_iType = FILTER_CLIENTIP;
        // A valid range that differs from every refused one, so a partial write would show up in
        // the comparison with before.
        item.m_xIPRange.m_xStart = IPv4("192.0.2.1");
        item.m_xIPRange.m_xEnd = IPv4("192.0.2.2");
        const CFilterItem before = item;
        std::unique_ptr<CFilterConditionDlg> dialog = fn_p_CreateFilterConditionDlg(FILTER_CLIENTIP, nullptr, nullptr);
        auto& ip = As<CFilterVisitorIPPage>(*dialog);
        ip.mfn_v_CopyIn(item);
        // The dialog has to be visible first, or the test for staying open would have no meaning.
        ip.show();
        ip.mfn_p_GetStart()->setText(QString::fromUtf8(refusal.m_pszStart));
        ip.mfn_p_GetEnd()->setText(QString::fromUtf8(refusal.m_pszEnd));
        // Created before the click, because the message box opens inside it. It stays alive until
        // the end of the pass, so it also answers the box of the direct CopyOut call below.
        CMessageBoxAnswerer answerer;
        Click(ip, "1");  // OK
        EXPECT_TRUE(ip.isVisible());
        EXPECT_EQ(answerer.m_vsTexts, std::vector<std::string>{fn_s_LoadGuiString(refusal.m_uMessage)});
        ASSERT_NE(ip.focusWidget(), nullptr);
        EXPECT_EQ(ip.focusWidget()->objectName(), QLatin1String(refusal.m_pszFocus));
        EXPECT_FALSE(ip.mfn_b_CopyOut(item));
        // Covers both attempts: neither the refused OK nor the direct CopyOut may change the item.
        EXPECT_EQ(item, before);
    }
}

// Runs fn_b_EditFilterCondition with user acting on the dialog once it is
// shown, then pressing button ("1" OK, "2" Cancel).
bool fn_b_EditAndPress(CFilterItem& item, CProjectData* project, std::function<void(CFilterConditionDlg&)> user,
                       const char* button) {
    // Queued before the dialog exists and run by its modal loop, once it is the active modal
    // widget. Everything is captured by value, so the steps do not depend on this function's
    // parameters.
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<CFilterConditionDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        user(*dialog);
        Click(*dialog, button);
    });
    return fn_b_EditFilterCondition(nullptr, item, project);
}

TEST_F(FilterConditionDialogsTest, OkWritesBackCancelLeavesTheItem) {
    CFilterItem item;
    item.m_iType = FILTER_BROWSER;
    item.m_vsStrArray = {"No Such Browser 1.x", "Netscape 4.x"};
    const CFilterItem before = item;
    // Empties the list in the dialog, so a Cancel that did write back would be noticed.
    auto untickAll = [](CFilterConditionDlg& dialog) { Click(dialog, "1036"); };
    EXPECT_FALSE(fn_b_EditAndPress(item, &m_xProject, untickAll, "2"));
    EXPECT_EQ(item.m_vsStrArray, before.m_vsStrArray);  // the unknown name survives Cancel

    // OK without a change still rewrites the list from its rows, which drops the name that has no
    // row.
    EXPECT_TRUE(fn_b_EditAndPress(item, &m_xProject, [](CFilterConditionDlg&) {}, "1"));
    EXPECT_EQ(item.m_vsStrArray, (Strings{"Netscape 4.x"}));

    // A refused OK keeps the dialog open; Cancel then leaves the item.
    CFilterItem range;
    range.m_iType = FILTER_CLIENTIP;
    range.m_xIPRange.m_xStart = IPv4("10.0.0.1");
    range.m_xIPRange.m_xEnd = IPv4("10.0.0.2");
    const CFilterItem rangeBefore = range;
    // Needed because the refused OK shows a message box on top of the dialog, which would
    // otherwise wait for input.
    CMessageBoxAnswerer answerer;
    EXPECT_FALSE(fn_b_EditAndPress(range, nullptr,
                                   [](CFilterConditionDlg& dialog) {
                                       auto& ip = As<CFilterVisitorIPPage>(dialog);
                                       ip.mfn_p_GetStart()->setText(QStringLiteral("10.0.0.9"));
                                       Click(dialog, "1");
                                       EXPECT_TRUE(dialog.isVisible());
                                   },
                                   "2"));
    EXPECT_EQ(range, rangeBefore);
    // Just the refused OK gives a message; Cancel does not check the range.
    EXPECT_EQ(answerer.m_vsTexts.size(), 1u);
}

TEST_F(FilterConditionDialogsTest, UnknownKindsAreRefused) {
    // FILTER_TYPECOUNT is the first number past the valid kinds, and -1 lies just below them.
    for (int32_t kind : {int32_t{FILTER_TYPECOUNT}, 100, -1}) {
        CFilterItem item;
        item.m_iType = kind;
        item.m_vsStrArray = {"x"};
        // Has to return without showing a dialog, as nothing here would close one.
        EXPECT_FALSE(fn_b_EditFilterCondition(nullptr, item, &m_xProject));
        EXPECT_EQ(item.m_vsStrArray, Strings{"x"});
        EXPECT_EQ(fn_p_CreateFilterConditionDlg(kind, nullptr, nullptr), nullptr);
    }
}

TEST_F(FilterConditionDialogsTest, Screenshots) {
    struct SShot {
        int32_t m_iKind;
        const char* m_pszFile;
        // May be null; the visit-depth picture shows a new condition.
        std::function<void(CFilterItem&)> m_fnSetUp;
    };
    const SShot shots[] = {
        {FILTER_URLPARAMETER, "filter-url-parameter.png",
         [](CFilterItem& item) { item.m_vsStrArray = {"PAGE=17*", "CATEGORY=sport&&ID=100"}; }},
        {FILTER_REFERRER, "filter-referrer.png", [](CFilterItem& item) { item.m_vsStrArray = {"*.example.com"}; }},
        {FILTER_HTTPMETHOD, "filter-method.png", [](CFilterItem& item) { item.m_vsStrArray = {"GET"}; }},
        {FILTER_BROWSER, "filter-browser.png", [](CFilterItem& item) { item.m_vsStrArray = {"Netscape 4.x"}; }},
        {FILTER_SPIDER, "filter-spider.png", [](CFilterItem& item) { item.m_iFlags = 1; }},
        {FILTER_STOLENOBJECT, "filter-stolen-object.png", [](CFilterItem& item) { item.m_viDWArray = {-1}; }},
        {FILTER_DAYOFWEEK, "filter-day-of-week.png", [](CFilterItem& item) { item.m_iFlags = 0x3E; }},
        {FILTER_TIME, "filter-hour-of-day.png", [](CFilterItem& item) { item.m_iFlags = 0x1FE00; }},
        {FILTER_CLIENTIP, "filter-visitor-ip.png",
         [](CFilterItem& item) {
             item.m_xIPRange.m_xStart = IPv4("10.0.0.1");
             item.m_xIPRange.m_xEnd = IPv4("10.0.0.255");
         }},
        {FILTER_VISITDEPTH, "filter-visit-depth.png", nullptr},
    };
    // Creates missing parent folders too, and succeeds if the folder is already there.
    QDir().mkpath(QStringLiteral(KRVX_SCREENSHOT_DIR));
    for (const SShot& shot : shots) {
        CFilterItem item;
        item.m_iType = shot.m_iKind;
        if (shot.m_fnSetUp) shot.m_fnSetUp(item);
        std::unique_ptr<CFilterConditionDlg> dialog = fn_p_CreateFilterConditionDlg(shot.m_iKind, nullptr, &m_xProject);
        dialog->mfn_v_CopyIn(item);
        dialog->show();
        // Lets layout and painting finish before the dialog is grabbed.
        QApplication::processEvents();
        // Folder and file name are joined without a separator, so the folder macro has to end in a
        // slash. A picture that cannot be saved fails the test and names its file.
        EXPECT_TRUE(dialog->grab().save(QStringLiteral(KRVX_SCREENSHOT_DIR) + QLatin1String(shot.m_pszFile)))
            << shot.m_pszFile;
    }
}

}  // namespace
