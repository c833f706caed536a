// Copyright (c) Kurmo Rivex developers.
#include "config/ReportOption.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "TestSupport.h"
#include "config/ConfigVersion.h"
#include "config/WebLogOption.h"

namespace {

// Every stored field of every node in pre-order, with its depth.
using CFlatNode = std::tuple<int, int32_t, std::string, std::string, int32_t, int32_t, int32_t, int32_t, bool>;

// Each parent is written before its children, so the order of the entries together with their
// depth fixes the shape of the tree, and comparing two flat lists compares two trees. The accepted
// sort fields are not in the tuple: a load may leave them empty, and such a tree must still
// compare equal.
void fn_v_Flatten(const CReportOption& node, int depth, std::vector<CFlatNode>& out) {
    out.emplace_back(depth, node.m_eID, node.m_sName, node.m_sEngName, node.m_eType, node.m_iItemCount,
                     node.m_eSortFieldType, node.m_iSortType, node.m_bIsExport);
    for (const CReportOption& child : node.m_vChildren) fn_v_Flatten(child, depth + 1, out);
}

// The root gets depth 0, so the top sections are at depth 1 and the reports below a page at depth
// 3.
std::vector<CFlatNode> fn_v_Flatten(const CReportOption& root) {
    std::vector<CFlatNode> out;
    fn_v_Flatten(root, 0, out);
    return out;
}

std::string fn_s_SaveTree(const CReportOption& root) {
    return fn_s_SaveConfigText([&](CConfigNode& top) {
        CConfigNode* node = top.mfn_p_AddChildNode("report");
        // A fatal assertion needs a function that returns void, which this lambda is. On failure
        // it leaves just the lambda, and the caller still gets whatever text was written.
        ASSERT_TRUE(root.mfn_b_Save(node));
        node->mfn_b_EndNode();
    });
}

// Loads the "report" node of text as a file of the given version.
bool fn_b_LoadTree(const std::string& text, uint32_t version, CReportOption& out) {
    // The node found below lives inside this manager, so the load has to finish before the
    // function returns.
    CConfigFileManager manager;
    if (!fn_b_ReadConfigText(text, manager)) return false;
    CConfigNode* node = manager.m_root.mfn_p_FindChildNode("report", nullptr);
    // A text without a "report" node gives false here instead of passing a null node to the load.
    return node && out.mfn_b_Load(node, version);
}

// All nodes with id, in pre-order.
void fn_v_FindAll(CReportOption& node, int32_t id, std::vector<CReportOption*>& out) {
    // The node is tested before its children, so when a section and its child share an id, as
    // 10059 does, the section comes first in the list.
    if (node.m_eID == id) out.push_back(&node);
    for (CReportOption& child : node.m_vChildren) fn_v_FindAll(child, id, out);
}

// Returns the last match in pre-order, so for report 5 this is the one under "Daily", not the one
// on the general page. Use fn_v_FindAll or a path of child indexes to reach an earlier one. The
// result is null for an unknown id, and many callers dereference it directly, so their ids must
// exist in the tree.
CReportOption* fn_p_Find(CReportOption& root, int32_t id) {
    std::vector<CReportOption*> all;
    fn_v_FindAll(root, id, all);
    return all.empty() ? nullptr : all.back();
}

// Takes direct children only and keeps their order, so comparing the result checks the position of
// a child as well as its presence.
std::vector<int32_t> fn_v_ChildIDs(const CReportOption& node) {
    std::vector<int32_t> ids;
    for (const CReportOption& child : node.m_vChildren) ids.push_back(child.m_eID);
    return ids;
}

class ReportOptionTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so a test may change m_root without
    // affecting the others.
    void SetUp() override { fn_v_BuildDefaultReportTree(m_root); }
    CReportOption m_root;
};

TEST_F(ReportOptionTest, DefaultTreeShapeAndSelection) {
    // The index is the depth, 0 to 3, which matches the depth of 4 expected below, where the root
    // counts as a level.
    int32_t perLevel[4] = {}, unselected = 0;
    for (const CFlatNode& node : fn_v_Flatten(m_root)) {
        ++perLevel[std::get<0>(node)];
        // Element 8 of the tuple is m_bIsExport and element 0 the depth. A change to the order of
        // CFlatNode must be carried over to these indexes.
        if (!std::get<8>(node)) ++unselected;
    }
    EXPECT_EQ(perLevel[1], 13);
    EXPECT_EQ(perLevel[2], 67);
    EXPECT_EQ(perLevel[3], 200);
    EXPECT_EQ(unselected, 26);
    EXPECT_EQ(m_root.mfn_i_GetDepth(), 4);
    EXPECT_EQ(m_root.m_sEngName, "Root");
    // The 200 nodes at depth 3 less 23 give 177. The 26 above is a different count, as it takes in
    // unselected nodes at every depth.
    EXPECT_EQ(m_root.mfn_i_GetExportReportCount(), 200 - 23);

    // Reports 5, 8 and 10: unselected on the general page, 5 selected under "Daily".
    for (const auto& [id, dailySelected] : {std::pair{5, true}, {8, false}, {10, false}}) {
        std::vector<CReportOption*> nodes;
        fn_v_FindAll(m_root, id, nodes);
        // This has to stop the test, because both entries are indexed next. Pre-order puts the
        // node of the general page at 0 and the one under "Daily" at 1.
        ASSERT_EQ(nodes.size(), 2u) << id;
        EXPECT_FALSE(nodes[0]->m_bIsExport) << id;
        EXPECT_EQ(nodes[1]->m_bIsExport, dailySelected) << id;
    }
    const CReportOption& attack = m_root.m_vChildren[11];
    EXPECT_EQ(attack.m_eID, 10059);
    // The section and its single child carry the same id, so a lookup by id has to cope with a
    // parent and child that look alike.
    EXPECT_EQ(fn_v_ChildIDs(attack), std::vector<int32_t>{10059});
    for (int32_t absent : {189, 206, 217, 218, 219, 10040, 10077}) EXPECT_EQ(fn_p_Find(m_root, absent), nullptr);
    EXPECT_EQ(fn_v_ChildIDs(m_root.m_vChildren[12]), (std::vector<int32_t>{10060, 137}));
}

TEST_F(ReportOptionTest, DefaultRowCountsFollowTheReportLookOptions) {
    // With no look options set, the count depends on the report: 50 rows for 64, 20 for 63, 12 for
    // 53, and 0 for the page 10004, which only groups reports.
    const std::pair<int32_t, int32_t> counts[] = {{62, 6}, {63, 20},   {64, 50},  {53, 12},
                                                  {13, 6}, {10004, 0}, {10068, 6}};
    for (const auto& [id, count] : counts) EXPECT_EQ(fn_p_Find(m_root, id)->m_iItemCount, count) << id;
    EXPECT_EQ(fn_p_Find(m_root, 63)->m_viAcceptedSortFields, (std::vector<int32_t>{0, 1, 2}));

    CReportExportOption look;
    look.m_iItemCountInTable = 25;
    look.m_iItemCountInPieChart = 0;  // not above 0: the built-in 12
    // The look options are shared state that is read while a default tree is built, so they must
    // be set before the build. m_root was built in SetUp without them and keeps its counts.
    fn_v_SetReportLookOption(&look);
    CReportOption changed;
    fn_v_BuildDefaultReportTree(changed);
    // Back to the built-in counts. look is a local passed by pointer, and options left set would
    // also change the default trees of later tests.
    fn_v_SetReportLookOption(nullptr);
    // Report 64 takes the 25 rows set for tables. Report 63 stays at 20 because its own kind of
    // count was not changed in look.
    EXPECT_EQ(fn_p_Find(changed, 64)->m_iItemCount, 25);
    EXPECT_EQ(fn_p_Find(changed, 53)->m_iItemCount, 12);
    EXPECT_EQ(fn_p_Find(changed, 63)->m_iItemCount, 20);
    // Row counts are part of the default: the first tree is no longer it.
    fn_v_SetReportLookOption(&look);
    // The save type compares a tree with the default under the options in force at the time of the
    // call. Report 64 has 50 rows in m_root against 25 in that default, so m_root must be stored
    // whole, while the tree built with look still counts as default.
    EXPECT_EQ(m_root.mfn_i_GetSaveType(), 2);
    EXPECT_EQ(changed.mfn_i_GetSaveType(), 0);
    fn_v_SetReportLookOption(nullptr);
}

// One change to a default tree and the save type it must lead to: 0 for the default itself, 1 for
// the default with every node selected, 2 for a tree that has to be stored whole.
struct SSaveTypeCase {
    const char* what;
    std::function<void(CReportOption&)> change;
    int32_t saveType;
};

TEST_F(ReportOptionTest, SaveTypesRoundTrip) {
    // The case for the first report 5 goes by child indexes because fn_p_Find would return the
    // later one, which is selected already, and the tree would stay at type 0. The removal and the
    // swap show that the number and order of the children count as well as their fields.
    const SSaveTypeCase cases[] = {
        {"untouched", [](CReportOption&) {}, 0},
        {"all selected", [](CReportOption& r) { r.mfn_v_SelectAll(); }, 1},
        {"first report 5 selected",
         [](CReportOption& r) { r.m_vChildren[0].m_vChildren[0].m_vChildren[1].m_bIsExport = true; }, 2},
        {"report 63 off", [](CReportOption& r) { fn_p_Find(r, 63)->m_bIsExport = false; }, 2},
        {"section 10035 on", [](CReportOption& r) { fn_p_Find(r, 10035)->m_bIsExport = true; }, 2},
        {"row count", [](CReportOption& r) { fn_p_Find(r, 64)->m_iItemCount = 40; }, 2},
        {"sort field", [](CReportOption& r) { fn_p_Find(r, 64)->m_eSortFieldType = SORTFIELD_BANDWIDTH; }, 2},
        {"all selected, row count",
         [](CReportOption& r) {
             // Selecting everything alone would give type 1. The changed row count must turn that
             // into 2, since a tree rebuilt from type 1 would lose the 5.
             r.mfn_v_SelectAll();
             fn_p_Find(r, 53)->m_iItemCount = 5;
         },
         2},
        {"report removed", [](CReportOption& r) { fn_p_Find(r, 10009)->m_vChildren.pop_back(); }, 2},
        {"reports swapped",
         [](CReportOption& r) { std::swap(fn_p_Find(r, 10009)->m_vChildren[0], fn_p_Find(r, 10009)->m_vChildren[1]); },
         2},
    };
    for (const SSaveTypeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from its own default tree, so the changes do not add up.
        CReportOption tree;
        fn_v_BuildDefaultReportTree(tree);
        c.change(tree);
        ASSERT_EQ(tree.mfn_i_GetSaveType(), c.saveType);

        // What a profile's load makes of the save type (and stored tree).
        CReportOption loaded;
        // Only type 2 needs the stored tree. Types 0 and 1 are rebuilt from the default, so they
        // hold only as long as nothing but the selection differs.
        if (c.saveType == 2) {
            ASSERT_TRUE(fn_b_LoadTree(fn_s_SaveTree(tree), kCurrentConfigVersion, loaded));
        } else {
            fn_v_BuildDefaultReportTree(loaded);
            if (c.saveType == 1) loaded.mfn_v_SelectAll();
        }
        EXPECT_EQ(fn_v_Flatten(loaded), fn_v_Flatten(tree));
        // The save type must survive too, or saving a loaded profile again would store it in
        // another form.
        EXPECT_EQ(loaded.mfn_i_GetSaveType(), c.saveType);
    }
    // The default tree stored whole also comes back as it was.
    CReportOption loaded;
    ASSERT_TRUE(fn_b_LoadTree(fn_s_SaveTree(m_root), kCurrentConfigVersion, loaded));
    EXPECT_EQ(fn_v_Flatten(loaded), fn_v_Flatten(m_root));
}

TEST(ReportOptionSaveTest, NodeKeysAndLoadResets) {
    CReportOption root;
    root.m_sName = root.m_sEngName = "Root";
    // The returned pointer leads to the child inside the tree, so what is set through it
    // afterwards ends up in the saved text.
    CReportOption* section = root.mfn_p_AddChildReportOption(CReportOption("Daily", "Daily", 10004, true));
    CReportOption* report =
        section->mfn_p_AddChildReportOption(CReportOption("Top \"URL\"", "Top URL Access", 63, false));
    // Overrides the count that comes with id 63. The type 4, sort type 1 and accepted fields 0 1 2
    // expected below were never set here: they follow from the id given to the constructor.
    report->m_iItemCount = 7;
    const std::string text = fn_s_SaveTree(root);
    // The search text includes the tabs and line ends, so it fixes the order of the keys, the
    // nesting, the escaped quotes and the space after strings and lists.
    EXPECT_NE(text.find("\t\t\t<childreport>\r\n"
                        "\t\t\t\tname=\"Top \\\"URL\\\"\" \r\n"
                        "\t\t\t\tengname=\"Top URL Access\" \r\n"
                        "\t\t\t\tid=63\r\n\t\t\t\ttype=4\r\n\t\t\t\tisexport=0\r\n\t\t\t\titemcount=7\r\n"
                        "\t\t\t\tsortfieldtype=0\r\n\t\t\t\tsorttype=1\r\n"
                        "\t\t\t\tacceptedsortfield=0 1 2 \r\n"
                        "\t\t\t</childreport>\r\n"),
              std::string::npos)
        << text;
    // The keys of the root are indented by two tabs and those of deeper nodes by more, so this
    // pattern can match the root alone.
    EXPECT_EQ(text.find("\n\t\tacceptedsortfield"), std::string::npos);  // the root's list is empty

    CReportOption loaded;
    ASSERT_TRUE(fn_b_LoadTree(text, kCurrentConfigVersion, loaded));
    const CReportOption& back = loaded.m_vChildren[0].m_vChildren[0];
    EXPECT_EQ(back.m_sName, "Top \"URL\"");
    EXPECT_EQ(back.m_iItemCount, 7);
    EXPECT_TRUE(back.m_viAcceptedSortFields.empty());  // never read
    EXPECT_FALSE(back.m_bIsExport);
    // Row count 0 (every section) resets from the catalogue.
    EXPECT_EQ(loaded.m_vChildren[0].m_eType, RPTTYPE_NONE);
    EXPECT_EQ(loaded.m_vChildren[0].m_iItemCount, 0);

    std::string reset = text;
    // A stored row count of 0 is what makes the load take its values from the catalogue. The 11 is
    // the length of "itemcount=7".
    reset.replace(reset.find("itemcount=7"), 11, "itemcount=0");
    // The type is spoiled as well, so that the bar type found after the load can only have come
    // from the catalogue and not from the text.
    reset.replace(reset.find("type=4"), 6, "type=0");
    // loaded still holds the first tree, and the load replaces its children. The reference back
    // points into those old children and must not be used from here on.
    ASSERT_TRUE(fn_b_LoadTree(reset, kCurrentConfigVersion, loaded));
    const CReportOption& defaults = loaded.m_vChildren[0].m_vChildren[0];
    EXPECT_EQ(defaults.m_eType, RPTTYPE_BAR);
    EXPECT_EQ(defaults.m_iItemCount, 20);
    EXPECT_EQ(defaults.m_viAcceptedSortFields, (std::vector<int32_t>{0, 1, 2}));

    // The capture has to exist before the failing load, or the message would be missed.
    CEventLogCapture log;
    std::string missing = text;
    // The four tabs select the key of the report, as the section has three and the root two. The
    // length is 4 tabs, 10 characters and the line end, 16 in all.
    missing.erase(missing.find("\t\t\t\tsorttype=1\r\n"), 16);
    EXPECT_FALSE(fn_b_LoadTree(missing, kCurrentConfigVersion, loaded));
    EXPECT_EQ(log.mfn_i_Count("missing key sorttype"), 1u);
}

// A tree of an old file: general statistics, "By Visits" (without 212
// unless asked) and "Audio Files" sections.
std::string fn_s_OldTree(bool withReport212) {
    // Each section is filled before the next one is added to the root, so no child pointer is used
    // after the list that holds its node has grown.
    CReportOption root;
    CReportOption* general = root.mfn_p_AddChildReportOption(CReportOption("G", "General Statistics", 10001, true));
    general->mfn_p_AddChildReportOption(CReportOption("G", "General Statistics", 0, true));
    CReportOption* visitors =
        root.mfn_p_AddChildReportOption(CReportOption("V", "Visitor & Demographics", 10027, true));
    CReportOption* byVisits = visitors->mfn_p_AddChildReportOption(CReportOption("B", "By Visits", 10029, true));
    byVisits->mfn_p_AddChildReportOption(CReportOption("T", "Top Visits", 46, true));
    // Stored unselected. Its presence alone must keep report 213 from being added.
    if (withReport212) byVisits->mfn_p_AddChildReportOption(CReportOption("N", "Number of Visits", 212, false));
    CReportOption* resources = root.mfn_p_AddChildReportOption(CReportOption("R", "Resources Accessed", 10008, true));
    resources->mfn_p_AddChildReportOption(CReportOption("A", "Audio Files", 10014, true));
    resources->mfn_p_AddChildReportOption(CReportOption("D", "Directories", 10015, true));
    return fn_s_SaveTree(root);
}

TEST(ReportOptionVersionTest, OlderTreesAreUpgraded) {
    using V = std::vector<int32_t>;
    // One stored tree read as the given version, and the child ids expected afterwards under
    // section 10029, the first section and the third section.
    struct SCase {
        uint32_t version;
        bool with212;
        V byVisits, general, resources;
    };
    // The rows sit on both sides of each version limit. Report 213 is added at 0x30F00 but not at
    // 0x31000, and only when 212 is absent. Section 10076 is inserted after 10014 up to 0x31201
    // and no longer from 0x31202. The page 10080 is put around the general report up to 0x41400
    // and no longer from 0x41500.
    const SCase cases[] = {
        {0x30F00, false, V{46, 212, 213}, V{10080}, V{10014, 10076, 10015}},
        {0x30F00, true, V{46, 212}, V{10080}, V{10014, 10076, 10015}},
        {0x31000, false, V{46}, V{10080}, V{10014, 10076, 10015}},
        {0x31201, false, V{46}, V{10080}, V{10014, 10076, 10015}},
        {0x31202, false, V{46}, V{10080}, V{10014, 10015}},
        {0x41400, false, V{46}, V{10080}, V{10014, 10015}},
        {0x41500, false, V{46}, V{0}, V{10014, 10015}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version << " " << c.with212);
        CReportOption root;
        // The version is passed in and is not part of the text, so the same stored tree can stand
        // for a file of any age.
        ASSERT_TRUE(fn_b_LoadTree(fn_s_OldTree(c.with212), c.version, root));
        EXPECT_EQ(fn_v_ChildIDs(*fn_p_Find(root, 10029)), c.byVisits);
        EXPECT_EQ(fn_v_ChildIDs(root.m_vChildren[0]), c.general);
        EXPECT_EQ(fn_v_ChildIDs(root.m_vChildren[2]), c.resources);
    }

    CReportOption root;
    ASSERT_TRUE(fn_b_LoadTree(fn_s_OldTree(false), 0x30F00, root));
    const CReportOption* added = fn_p_Find(root, 213);
    EXPECT_EQ(added->m_sEngName, "Number of Visits");
    EXPECT_TRUE(added->m_bIsExport);
    EXPECT_EQ(added->m_iItemCount, 50);
    // This is the added page 10080. The old report 0 has moved below it, behind four new entries.
    const CReportOption& page = root.m_vChildren[0].m_vChildren[0];
    EXPECT_EQ(fn_v_ChildIDs(page), (V{10068, 5, 8, 10, 0}));
    std::vector<bool> selected;
    for (const CReportOption& report : page.m_vChildren) selected.push_back(report.m_bIsExport);
    // The new reports 5, 8 and 10 arrive unselected, as on the general page of the default tree,
    // while the old report 0 keeps its selection.
    EXPECT_EQ(selected, (std::vector<bool>{true, false, false, false, true}));
    EXPECT_EQ(fn_v_ChildIDs(*fn_p_Find(root, 10076)), (V{214, 215, 216}));
}

TEST_F(ReportOptionTest, TreeOperations) {
    EXPECT_EQ(m_root.mfn_p_GetChildReportOption(-1), nullptr);
    // The root has 13 children, so 12 is the last valid index. An index outside the range gives
    // null.
    EXPECT_EQ(m_root.mfn_p_GetChildReportOption(13), nullptr);
    EXPECT_EQ(m_root.mfn_p_GetChildReportOption(12)->m_eID, RPTID_TRACKEDFILES);

    CReportOption* custom = fn_p_Find(m_root, 66);
    custom->m_iItemCount = 40;
    // The arguments are the report type, the new count and the old one. Only a count that still
    // equals the old one follows: 64 goes from 50 to 30, while 66, set to 40 by hand, is left
    // alone. Report 63 is a bar chart and is not touched.
    m_root.mfn_v_ApplyItemCountChange(RPTTYPE_TABLE, 30, 50);
    EXPECT_EQ(fn_p_Find(m_root, 64)->m_iItemCount, 30);
    EXPECT_EQ(custom->m_iItemCount, 40);
    EXPECT_EQ(fn_p_Find(m_root, 63)->m_iItemCount, 20);

    const CReportOption& tracked = m_root.m_vChildren[12];
    // Kind 0 does not depend on the depth: it holds for this top section as well as for the page
    // below, whose parent section is of kind 1.
    EXPECT_TRUE(tracked.mfn_b_IsSubReportKind(0));
    EXPECT_FALSE(tracked.mfn_b_IsSubReportKind(2));
    EXPECT_TRUE(m_root.m_vChildren[1].m_vChildren[1].mfn_b_IsSubReportKind(0));  // a page
    EXPECT_TRUE(m_root.m_vChildren[1].mfn_b_IsSubReportKind(1));

    // A later node of the same id wins: report 5 maps to the one under "Daily".
    khash_map<int32_t, CReportOption*> map;
    // The map stores pointers into m_root, so it is valid only until nodes are added to or removed
    // from the tree.
    fn_v_BuildReportOptionMap(m_root, map);
    EXPECT_TRUE(map.at(5)->m_bIsExport);
    EXPECT_EQ(map.at(5), &m_root.m_vChildren[1].m_vChildren[1].m_vChildren[1]);

    // Need-export: a section holding only unselected reports is skipped.
    CReportOption& china = *fn_p_Find(m_root, 10035);
    EXPECT_FALSE(fn_b_IsReportNeedExport(china));
    // The search returns the first child in order that needs export, so section 10027 yields
    // 10029.
    EXPECT_EQ(fn_p_Find(m_root, 10027)->mfn_p_GetFirstNeedExportChild()->m_eID, 10029);
}

}  // namespace
