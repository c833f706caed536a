// Copyright (c) Kurmo Rivex developers.
//
// The filter page and its tree window on the offscreen platform: menus,
// new conditions through a scripted condition dialog, presets, the
// commands that need a selection, import and export, dragging with the
// mouse, and a screenshot of a three-level tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include "GuiTestSupport.h"
#include "config/FilterFile.h"
#include "config/FilterNode.h"
#include "dialogs/LinkWnd.h"
#include "dialogs/ProfileFilterPage.h"
#include "foundation/DataDir.h"
#include "win32/Win32Shell.h"

namespace {

// A mouse move with the left button held.
void fn_v_MoveHeld(QWidget* view, QPoint point) {
    // A move has no button of its own, hence NoButton; the held left button goes into the buttons
    // state, by which a drag differs from a plain hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(point), view->mapToGlobal(QPointF(point)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // Delivered synchronously, so callers can check the drag state on their next line, and the
    // event may live on the stack.
    QApplication::sendEvent(view, &move);
}

// Ids come in menu order. An action without data, such as a separator or a submenu, would show up
// as 0.
std::vector<int> fn_v_MenuIds(const QMenu* menu) {
    std::vector<int> ids;
    for (const QAction* action : menu->actions()) ids.push_back(action->data().toInt());
    return ids;
}

// The value becomes the one entry of the string list; the remaining fields keep their defaults.
CFilterItem fn_x_Item(int32_t type, std::string value, bool negated = false) {
    CFilterItem item;
    item.m_iType = type;
    item.m_vsStrArray = {std::move(value)};
    item.m_bNot = negated;
    return item;
}

// Referrer
//   and: Requested File (and: Return Code | HTTP Method) | Agent
// or: Virtual Domain
std::unique_ptr<CFilterNode> fn_p_ThreeLevelTree() {
    // m_pAndNext leads one level inward, m_pOrNext to the next alternative on the same level. The
    // result has six nodes: two on the top level (Referrer, Virtual Domain), two inside Referrer
    // (Requested File, Agent) and two inside Requested File (Return Code, HTTP Method).
    auto root = std::make_unique<CFilterNode>();
    root->m_xItem = fn_x_Item(FILTER_REFERRER, "*.example.org*");
    root->m_pAndNext = std::make_unique<CFilterNode>();
    // A borrowed shortcut; the node stays owned by the root.
    CFilterNode* file = root->m_pAndNext.get();
    file->m_xItem = fn_x_Item(FILTER_REQUESTEDFILE, "/shop/*");
    file->m_pAndNext = std::make_unique<CFilterNode>();
    // The negated condition of this tree: any return code but 404.
    file->m_pAndNext->m_xItem = fn_x_Item(FILTER_RETURNCODE, "404", true);
    file->m_pAndNext->m_pOrNext = std::make_unique<CFilterNode>();
    file->m_pAndNext->m_pOrNext->m_xItem = fn_x_Item(FILTER_HTTPMETHOD, "POST");
    file->m_pOrNext = std::make_unique<CFilterNode>();
    file->m_pOrNext->m_xItem = fn_x_Item(FILTER_AGENT, "*Mozilla*");
    root->m_pOrNext = std::make_unique<CFilterNode>();
    root->m_pOrNext->m_xItem = fn_x_Item(FILTER_VIRTUALDOMAIN, "www.example.com");
    return root;
}

// Drives a filter page with its two outside questions scripted: m_fnEditCondition stands in for
// the condition dialog, and tests that export also script the file and option choices. Commands go
// in through OnCommand, and results are read from the link window's node tree, whose nodes link
// inward (mfn_p_Inner), sideways (mfn_p_Next) and outward (mfn_p_Enclosing).
class ProfileFilterPageTest : public ::testing::Test {
protected:
    void SetUp() override { MakePage(false); }

    // Can be called again in the middle of a test. That destroys the former page, so node pointers
    // taken from it are dead afterwards, and the new page has to be shown again.
    void MakePage(bool visitor) {
        m_pPage = std::make_unique<CProfileFilterPage>(visitor ? CProfileFilterPage::IDD_VISIT_FILTER
                                                               : CProfileFilterPage::IDD_HIT_FILTER);
        m_pPage->m_bVisitor = visitor;
        // The page keeps a pointer to the fixture's list, so the list has to outlive the page.
        m_pPage->m_pFileTypes = &m_vFileTypes;
        // The condition dialog answers OK with the item as it is, unless told.
        m_pPage->m_fnEditCondition = [this](QWidget*, CFilterItem& item, CProjectData*) {
            // Counted before the cancel check, so cancelled dialogs count as well.
            ++m_iEdits;
            if (m_bCancelEdits) return false;
            // Replaces the strings alone; the kind that the menu command chose stays, which is how
            // "Referrer = edited" comes about.
            item.m_vsStrArray = {"edited"};
            return true;
        };
        m_pPage->resize(640, 400);
    }
    // Waits until the window is exposed, so that sizes and node boxes are settled before a test
    // uses them. A failed assertion leaves just this helper; the test goes on.
    void Show() {
        m_pPage->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pPage.get()));
    }
    CLinkWnd* Wnd() const { return m_pPage->mfn_p_GetLinkWnd(); }
    // Gives an empty string when nothing is selected.
    std::string SelectedName() const {
        const CFactorNode* node = Wnd()->mfn_p_GetSelected();
        return node ? fn_p_GetFilterItemTypeName(node->m_xItem.m_iType) : "";
    }
    // Directory and name are joined without a separator, so KRVX_SCREENSHOT_DIR has to end in a
    // slash.
    static void Screenshot(QWidget* widget, const char* name) {
        QDir().mkpath(QStringLiteral(KRVX_SCREENSHOT_DIR));
        widget->grab().save(QStringLiteral(KRVX_SCREENSHOT_DIR) + QLatin1String(name));
    }

    CGuiTestHome m_xHome;
    CTempDir m_xDir;
    // Four entries, which the stolen-object preset turns into a list of five values. Declared
    // before the page and therefore destroyed after it.
    CFileTypeList m_vFileTypes = CFileTypeList(4);
    std::unique_ptr<CProfileFilterPage> m_pPage;
    int m_iEdits = 0;
    // Set to true, it makes the scripted condition dialog answer Cancel and leave the item alone.
    bool m_bCancelEdits = false;
};

TEST_F(ProfileFilterPageTest, KindMenusListThePageKinds) {
    // The kinds offered for visits; the hit page must offer exactly the others.
    const std::vector<int> visitKinds{4, 20, 21, 22, 23, 24, 26};
    for (bool visitor : {false, true}) {
        SCOPED_TRACE(visitor);
        MakePage(visitor);
        std::vector<int> expected;
        for (int kind = 0; kind < FILTER_TYPECOUNT; ++kind) {
            const bool isVisit = std::find(visitKinds.begin(), visitKinds.end(), kind) != visitKinds.end();
            if (isVisit == visitor) expected.push_back(kind);
        }
        // 7 and 20 add up to the 27 kinds, so each kind belongs to one of the two pages and to no
        // more than one.
        ASSERT_EQ(expected.size(), visitor ? 7u : 20u);
        // The And and OR buttons fill their menus before they open.
        for (int id : {CProfileFilterPage::IDC_AND, CProfileFilterPage::IDC_OR}) {
            QMenu* menu = m_pPage->mfn_p_GetButton(id)->menu();
            // One action stands in the menu until it is filled. The comparison after
            // OnDropDownMenu allows no extra entry, so that one has to be gone by then.
            ASSERT_EQ(menu->actions().size(), 1);
            m_pPage->OnDropDownMenu(menu, id);
            // A command id is the base plus the kind. On the visit page, whose first kind is 4,
            // the And menu starts at 41104 and the Or menu at 41205. The highest kind, 26, gives
            // 41126 and 41227, so the two ranges stay apart.
            const int base = id == CProfileFilterPage::IDC_AND ? 41100 : 41201;
            std::vector<int> ids;
            for (int kind : expected) ids.push_back(base + kind);
            EXPECT_EQ(fn_v_MenuIds(menu), ids);
        }
        // The caller owns the returned menu.
        std::unique_ptr<QMenu> context(m_pPage->mfn_p_CreateContextMenu());
        const QList<QAction*> actions = context->actions();
        ASSERT_EQ(actions.size(), 8);
        EXPECT_EQ(actions[0]->text(), QStringLiteral("Add And Node"));
        EXPECT_EQ(fn_v_MenuIds(actions[0]->menu()).size(), expected.size());
        EXPECT_EQ(actions[1]->text(), QStringLiteral("Add Or Node"));
        // The Template menu: the presets of the page.
        QMenu* presets = m_pPage->mfn_p_GetButton(CProfileFilterPage::IDC_TEMPLATE)->menu();
        m_pPage->OnDropDownMenu(presets, CProfileFilterPage::IDC_TEMPLATE);
        const std::vector<int> presetIds =
            visitor ? std::vector<int>{41006} : std::vector<int>{41000, 41001, 41002, 41003, 41004, 41005};
        // The preset ids continue across the pages: 41000 to 41005 for hits, 41006 for visits.
        EXPECT_EQ(fn_v_MenuIds(presets), presetIds);
        EXPECT_EQ(presets->actions()[0]->text().toStdString(),
                  visitor ? "Show visits from Google and Viewed Order Page" : "Exclude all invalid activity");
    }
}

TEST_F(ProfileFilterPageTest, NewConditionsGoWhereTheSelectionSays) {
    Show();
    m_bCancelEdits = true;
    // The dialog opens but is cancelled, so it is counted and adds no node.
    m_pPage->OnCommand(41100 + FILTER_REFERRER);
    EXPECT_EQ(m_iEdits, 1);
    EXPECT_EQ(Wnd()->mfn_p_GetRoot(), nullptr);  // cancelled: still empty
    m_bCancelEdits = false;
    m_pPage->OnCommand(41201 + FILTER_REFERRER);  // Or into an empty tree: the root
    CFactorNode* root = Wnd()->mfn_p_GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_sBoxText, "Referrer = edited");
    m_pPage->OnCommand(41100 + FILTER_AGENT);   // And: opens the chain
    // A new node becomes the selected one. Without going back to the root, Cookie would land
    // inside Agent instead of beside it.
    Wnd()->mfn_v_SelectNode(root);
    m_pPage->OnCommand(41100 + FILTER_COOKIE);  // And again: the chain's last alternative
    ASSERT_NE(root->mfn_p_Inner(), nullptr);
    EXPECT_EQ(root->mfn_p_Inner()->m_xItem.m_iType, FILTER_AGENT);
    ASSERT_NE(root->mfn_p_Inner()->mfn_p_Next(), nullptr);
    EXPECT_EQ(root->mfn_p_Inner()->mfn_p_Next()->m_xItem.m_iType, FILTER_COOKIE);
    EXPECT_EQ(SelectedName(), "Cookie");
    m_pPage->OnCommand(41201 + FILTER_OS);  // Or: after the selected chain's last alternative
    // The chain inside Referrer now reads Agent | Cookie | OS.
    EXPECT_EQ(root->mfn_p_Inner()->mfn_p_Next()->mfn_p_Next()->m_xItem.m_iType, FILTER_OS);
    // A kind past 26 is refused without a dialog.
    m_pPage->OnCommand(41100 + 27);
    // One cancelled dialog and four accepted ones (Referrer, Agent, Cookie, OS); the refused kind
    // adds nothing.
    EXPECT_EQ(m_iEdits, 5);
}

TEST_F(ProfileFilterPageTest, PresetsNestTheirConditions) {
    Show();
    m_pPage->OnCommand(41000);  // Exclude all invalid activity
    const CFactorNode* node = Wnd()->mfn_p_GetRoot();
    // Each step goes one level inward, so the three conditions hold together: not a spider, not
    // such a return code, not a stolen object. None of them has an alternative beside it.
    for (int32_t kind : {FILTER_SPIDER, FILTER_RETURNCODE, FILTER_STOLENOBJECT}) {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_xItem.m_iType, kind);
        EXPECT_TRUE(node->m_xItem.m_bNot);
        EXPECT_EQ(node->mfn_p_Next(), nullptr);
        node = node->mfn_p_Inner();
    }
    EXPECT_EQ(node, nullptr);
    // The innermost node is selected afterwards, and this decides where the next preset goes.
    EXPECT_EQ(SelectedName(), "Stolen Object");
    EXPECT_EQ(Wnd()->mfn_p_GetSelected()->m_xItem.m_viDWArray.size(), 5u);  // -1 and four file types
    // Local IP goes inside the selection, three deep.
    m_pPage->OnCommand(41004);
    int depth = 0;
    // Walks outward from the selected node for as long as the kind is the client IP, and ends at
    // Stolen Object, which encloses the three ranges.
    for (node = Wnd()->mfn_p_GetSelected(); node && node->m_xItem.m_iType == FILTER_CLIENTIP; node = node->mfn_p_Enclosing())
        ++depth;
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(Wnd()->mfn_p_GetSelected()->m_sBoxText, "Client Host IP Not = 10.0.0.0 to 10.255.255.255");
}

// The tutorial is the local help of the filter conditions, not a web page.
TEST_F(ProfileFilterPageTest, OnlineTutorialOpensTheLocalHelp) {
    // A made-up program folder with two help pages, so that the test can tell the filter page from
    // the index.
    CTempDir program;
    ASSERT_EQ(::mkdir(program.file("help").c_str(), 0700), 0);
    fn_v_WriteWholeFile(program.file("help/index.htm"), "<html></html>");
    fn_v_WriteWholeFile(program.file("help/filters.htm"), "<html></html>");
    fn_v_SetProgramDirForTest(program.path());
    std::vector<QUrl> opened;
    // Takes the place of the real opener and reports success, so no browser starts. It refers to a
    // local vector and must not stay installed after the test.
    fn_v_SetUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    m_pPage->OnCommand(CProfileFilterPage::ID_ONLINE_TUTORIAL);
    // Both settings are put back before the first assertion that could leave the test early.
    fn_v_SetUrlOpener({});
    fn_v_SetProgramDirForTest("");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(program.file("help/filters.htm"))));
}

TEST_F(ProfileFilterPageTest, CommandsWithoutSelectionSayWhatIsMissing) {
    Show();
    CMessageBoxAnswer answer;
    for (int id : {CProfileFilterPage::IDC_EDIT, CProfileFilterPage::IDC_NOT, CProfileFilterPage::IDC_DELETE})
        m_pPage->OnCommand(id);
    m_pPage->OnCommand(CProfileFilterPage::ID_EXPORT);
    // Three commands that need a node and one export, with one message each.
    ASSERT_EQ(answer.m_vTexts.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(answer.m_vTexts[i], "Please click filter node which you want edit");
    EXPECT_EQ(answer.m_vTexts[3], "There are no filters to export.");
    EXPECT_EQ(m_iEdits, 0);
}

TEST_F(ProfileFilterPageTest, EditNotDeleteAndClear) {
    // The test keeps its own tree, to compare later with what the page has made of it.
    const auto tree = fn_p_ThreeLevelTree();
    m_pPage->mfn_v_SetFilterTree(tree.get());
    Show();
    // Loading a tree selects its root, so the commands below work on Referrer without a click.
    EXPECT_EQ(SelectedName(), "Referrer");
    m_pPage->OnCommand(CProfileFilterPage::IDC_NOT);
    EXPECT_EQ(Wnd()->mfn_p_GetRoot()->m_sBoxText, "Referrer NOT = *.example.org*");
    m_bCancelEdits = true;
    m_pPage->OnCommand(CProfileFilterPage::IDC_EDIT);
    // The cancelled dialog left the old value in place.
    EXPECT_EQ(Wnd()->mfn_p_GetRoot()->m_xItem.m_vsStrArray, (kvector<std::string>{"*.example.org*"}));
    m_bCancelEdits = false;
    m_pPage->OnCommand(CProfileFilterPage::IDC_EDIT);
    EXPECT_EQ(Wnd()->mfn_p_GetRoot()->m_sBoxText, "Referrer NOT = edited");
    // The profile's tree is untouched until the sheet takes the copy out.
    EXPECT_FALSE(tree->m_xItem.m_bNot);
    auto edited = m_pPage->mfn_p_GetFilterTree();
    ASSERT_NE(edited, nullptr);
    EXPECT_TRUE(edited->m_xItem.m_bNot);
    // Just the root was edited, so everything inside it still equals the source.
    EXPECT_TRUE(*edited->m_pAndNext == *tree->m_pAndNext);

    m_pPage->OnCommand(CProfileFilterPage::IDC_DELETE);  // the root: its alternative takes over
    EXPECT_EQ(Wnd()->mfn_p_GetRoot()->m_xItem.m_iType, FILTER_VIRTUALDOMAIN);
    EXPECT_EQ(SelectedName(), "Virtual Domain");
    {
        // Scoped, so that the No answer is gone before the Yes box is set up below.
        CMessageBoxAnswer no(QMessageBox::No);
        m_pPage->OnCommand(CProfileFilterPage::IDC_CLEAR);
        ASSERT_EQ(no.m_vTexts, std::vector<std::string>{"Are you sure you want to clear all filter nodes?"});
        EXPECT_NE(Wnd()->mfn_p_GetRoot(), nullptr);
    }
    CMessageBoxAnswer yes;
    m_pPage->OnCommand(CProfileFilterPage::IDC_CLEAR);
    EXPECT_EQ(Wnd()->mfn_p_GetRoot(), nullptr);
    EXPECT_EQ(Wnd()->mfn_p_GetSelected(), nullptr);
    // A cleared tree comes out as null and not as an empty node.
    EXPECT_EQ(m_pPage->mfn_p_GetFilterTree(), nullptr);
}

TEST_F(ProfileFilterPageTest, ExportThenImportThroughThePage) {
    const auto tree = fn_p_ThreeLevelTree();
    m_pPage->mfn_v_SetFilterTree(tree.get());
    Show();
    // Collects messages through the whole test, across the change of pages; that is why the count
    // goes on from 2 to 3 at the end.
    CMessageBoxAnswer answer;
    const std::string all = m_xDir.file("all.hfml");
    const std::string focused = m_xDir.file("focused.hfml");
    // Handed out in order, one for each export. The list holds two paths, so the chooser may be
    // asked exactly twice.
    std::vector<std::string> paths{all, focused};
    m_pPage->m_fnChooseFile = [&](bool save) {
        // Just the exports ask for a path here; the imports below are given theirs directly.
        EXPECT_TRUE(save);
        std::string path = paths.front();
        paths.erase(paths.begin());
        return path;
    };
    int option = 0;
    // Captured by reference, so assigning option between the commands changes the next export: 0
    // writes the whole tree, 1 the selected node without its surroundings.
    m_pPage->m_fnChooseExportOption = [&] { return option; };
    m_pPage->OnCommand(CProfileFilterPage::ID_EXPORT);
    option = 1;
    m_pPage->OnCommand(CProfileFilterPage::ID_EXPORT);
    ASSERT_EQ(answer.m_vTexts.size(), 2u);
    EXPECT_EQ(answer.m_vTexts[0], "Filters data have been exported into " + all);

    // Importing the focused filter into an empty page gives one node.
    MakePage(false);
    Show();
    ASSERT_TRUE(m_pPage->mfn_b_ImportFile(focused));
    ASSERT_NE(Wnd()->mfn_p_GetRoot(), nullptr);
    EXPECT_EQ(Wnd()->mfn_p_GetRoot()->mfn_p_Inner(), nullptr);
    EXPECT_EQ(Wnd()->mfn_p_GetRoot()->mfn_p_Next(), nullptr);
    // The whole tree goes inside the selected node, its root selected.
    ASSERT_TRUE(m_pPage->mfn_b_ImportFile(all));
    const CFactorNode* inner = Wnd()->mfn_p_GetRoot()->mfn_p_Inner();
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(*inner == *tree);
    // The imported root is the very node that is selected, not an equal copy elsewhere.
    EXPECT_EQ(Wnd()->mfn_p_GetSelected(), inner);
    // An alternative reports the node around its chain, not its neighbour: Virtual Domain, second
    // in the chain, still names the outer root.
    EXPECT_EQ(inner->mfn_p_Next()->mfn_p_Enclosing(), Wnd()->mfn_p_GetRoot());
    EXPECT_EQ(inner->mfn_p_Next()->m_sBoxText, "Virtual Domain = www.example.com");

    // A hit filter file on the visit page is refused with its message.
    MakePage(true);
    Show();
    // The refusal happens before anything is added, so the page stays empty.
    EXPECT_FALSE(m_pPage->mfn_b_ImportFile(all));
    EXPECT_EQ(Wnd()->mfn_p_GetRoot(), nullptr);
    ASSERT_EQ(answer.m_vTexts.size(), 3u);
    EXPECT_EQ(answer.m_vTexts[2], all + " is not a valid Kurmo visit filter file.");
}

TEST_F(ProfileFilterPageTest, ExportFailuresAreShown) {
    const auto tree = fn_p_ThreeLevelTree();
    m_pPage->mfn_v_SetFilterTree(tree.get());
    Show();
    CMessageBoxAnswer answer;
    // The parent folder does not exist, so the file cannot even be opened.
    const std::string missing = m_xDir.file("no/folder/x.hfml");
    const std::string folder = m_xDir.file("taken.hfml");
    // A directory already bears the file's name, so this export gets further and fails with the
    // writing message instead of the opening one.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_FALSE(m_pPage->mfn_b_ExportFile(missing, 0));
    EXPECT_FALSE(m_pPage->mfn_b_ExportFile(folder, 2));
    ASSERT_EQ(answer.m_vTexts.size(), 2u);
    EXPECT_EQ(answer.m_vTexts[0], "Failed in opening " + missing + "!");
    EXPECT_EQ(answer.m_vTexts[1], "Failed in writing " + folder + "!");
}

TEST_F(ProfileFilterPageTest, DraggingAnInnerNodeOntoEmptySpaceMakesItTopLevel) {
    const auto tree = fn_p_ThreeLevelTree();
    m_pPage->mfn_v_SetFilterTree(tree.get());
    Show();
    // Mouse events of a scroll area arrive at its viewport, so all points here are viewport
    // points.
    QWidget* view = Wnd()->viewport();
    // Root, one level in to Requested File, then its alternative: Agent.
    CFactorNode* agent = Wnd()->mfn_p_GetRoot()->mfn_p_Inner()->mfn_p_Next();
    const QPoint from = Wnd()->mfn_x_ViewRect(agent->m_rcBox).topLeft() + QPoint(5, 5);
    const QPoint self = from + QPoint(3, 3);
    const QPoint empty(view->width() - 5, view->height() - 5);
    // Guards the premise: if the layout grew into this corner, the drop would hit a node and the
    // test would mean something else.
    ASSERT_EQ(Wnd()->mfn_p_NodeAt(empty), nullptr);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_EQ(Wnd()->mfn_p_GetSelected(), agent);
    // 23 pixels right of the press and 3 below it, far enough for the window to take the movement
    // as a drag.
    fn_v_MoveHeld(view, self + QPoint(20, 0));
    ASSERT_TRUE(Wnd()->mfn_b_IsDragging());
    // Over its own enclosing node: no drop target.
    const QPoint outer = Wnd()->mfn_x_ViewRect(Wnd()->mfn_p_GetRoot()->m_rcBox).topLeft() + QPoint(3, 3);
    fn_v_MoveHeld(view, outer);
    EXPECT_EQ(Wnd()->mfn_p_GetDropTarget(), nullptr);
    fn_v_MoveHeld(view, empty);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_FALSE(Wnd()->mfn_b_IsDragging());
    // Runs along the top-level alternatives to the last one, which must now be Agent, after
    // Virtual Domain.
    const CFactorNode* last = Wnd()->mfn_p_GetRoot();
    while (last->mfn_p_Next()) last = last->mfn_p_Next();
    // Compares pointers: the drop moves the node itself, so the pointer taken before the drag
    // stays good.
    EXPECT_EQ(last, agent);
    EXPECT_EQ(agent->mfn_p_Enclosing(), nullptr);
    EXPECT_EQ(Wnd()->mfn_p_GetSelected(), agent);
}

TEST_F(ProfileFilterPageTest, AutoScrollWhileADragIsHeldBelowTheWindow) {
    // Small enough that the tree does not fit; the scroll range is asserted below, since without
    // one there is nothing to scroll.
    m_pPage->resize(360, 200);
    auto tree = fn_p_ThreeLevelTree();
    m_pPage->mfn_v_SetFilterTree(tree.get());
    Show();
    QScrollBar* bar = Wnd()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QWidget* view = Wnd()->viewport();
    const QPoint from = Wnd()->mfn_x_ViewRect(Wnd()->mfn_p_GetRoot()->m_rcBox).topLeft() + QPoint(5, 5);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    // 30 pixels under the lower edge, with the button still held.
    const QPoint below(from.x(), view->height() + 30);
    fn_v_MoveHeld(view, below);
    ASSERT_TRUE(Wnd()->mfn_b_IsAutoScrolling());
    const int top = Wnd()->mfn_p_GetRoot()->m_rcBox.top;
    // Calls the scroll step directly instead of waiting for a timer. With a maximum of 100 this
    // makes 103 steps: enough to arrive even at one unit a step, and some more to show that the
    // bar stays at its end.
    for (int i = 0; i < bar->maximum() + 3; ++i) Wnd()->mfn_v_OnAutoScroll();
    EXPECT_EQ(bar->value(), bar->maximum());
    // The boxes move with the scrolling, so the root's top edge is now higher up than before.
    EXPECT_LT(Wnd()->mfn_p_GetRoot()->m_rcBox.top, top);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, below);
    EXPECT_FALSE(Wnd()->mfn_b_IsAutoScrolling());
}

TEST_F(ProfileFilterPageTest, ScreenshotOfAThreeLevelTree) {
    const auto tree = fn_p_ThreeLevelTree();
    m_pPage->mfn_v_SetFilterTree(tree.get());
    Show();
    // Selects Return Code on the third level, so the picture shows a selected inner node.
    Wnd()->mfn_v_SelectNode(Wnd()->mfn_p_GetRoot()->mfn_p_Inner()->mfn_p_Inner());
    Screenshot(m_pPage.get(), "filter-page.png");
    MakePage(true);
    Show();
    Screenshot(m_pPage.get(), "filter-page-empty.png");
}

}  // namespace
