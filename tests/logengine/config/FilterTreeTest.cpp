// Copyright (c) Kurmo Rivex developers.
#include "config/FilterNode.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <memory>

#include "TestSupport.h"
#include "foundation/ConfigNode.h"

namespace {

using Strings = kvector<std::string>;
using Numbers = kvector<int32_t>;

// A case that sets negated must spell out everything before it, as in fn_x_Item(1, {"404"}, {}, 0,
// true). The IP range keeps its default; fn_x_IPItem fills it in.
CFilterItem fn_x_Item(int32_t type, Strings strings = {}, Numbers numbers = {}, int32_t flags = 0, bool negated = false) {
    CFilterItem item;
    item.m_iType = type;
    item.m_vsStrArray = std::move(strings);
    item.m_viDWArray = std::move(numbers);
    item.m_iFlags = flags;
    item.m_bNot = negated;
    return item;
}

// EXPECT_TRUE is used because ASSERT_TRUE returns without a value and would not compile here.
// After an unreadable address the item is still handed back.
CFilterItem fn_x_IPItem(const char* start, const char* end) {
    CFilterItem item = fn_x_Item(FILTER_CLIENTIP);
    EXPECT_TRUE(fn_b_Ascii2Addr(start, item.m_xIPRange.m_xStart));
    EXPECT_TRUE(fn_b_Ascii2Addr(end, item.m_xIPRange.m_xEnd));
    return item;
}

CFileTypeList fn_x_FileTypes() {
    CFileTypeList list(3);
    const char* names[] = {"Page Files", "Image Files", "Flash Files"};
    // The ids differ from the positions 0, 1 and 2, so code that mixes up the two gives another
    // number: "Image Files" is at position 1 with id 9.
    const int32_t ids[] = {7, 9, 12};
    for (size_t i = 0; i < 3; ++i) {
        list[i].m_sName = names[i];
        list[i].m_iID = ids[i];
    }
    return list;
}

// Appends a node holding item as the AND-next or OR-alternative of parent.
CFilterNode* fn_p_Link(CFilterNode& parent, bool andLink, CFilterItem item) {
    // Both branches name a unique_ptr member, so link refers to the real owner, and the assignment
    // deletes a subtree that was there before. The back links are left unset: saving and comparing
    // must work without them.
    auto& link = andLink ? parent.m_pAndNext : parent.m_pOrNext;
    link = std::make_unique<CFilterNode>();
    link->m_xItem = std::move(item);
    return link.get();
}

// root: not "*.gif" or "*.jpg"
//   and -> IP range -> and -> country group 1006
//                   -> or  -> visit depth > 3
//   or  -> All spiders (with a list that is not saved) -> or -> cookie
std::unique_ptr<CFilterNode> fn_p_SampleTree() {
    auto root = std::make_unique<CFilterNode>();
    root->m_xItem = fn_x_Item(FILTER_REQUESTEDFILE, {"*.gif", "*.jpg"}, {}, 0, true);
    // The quotes and the # must survive saving and loading, although a # also starts a comment
    // line in the file.
    root->m_xItem.m_sStrParam = "note \"quoted\" # not a comment";
    CFilterNode* ip = fn_p_Link(*root, true, fn_x_IPItem("10.0.0.1", "10.0.255.255"));
    fn_p_Link(*ip, true, fn_x_Item(FILTER_COUNTRY, {}, {1006, 74}));
    fn_p_Link(*ip, false, fn_x_Item(FILTER_VISITDEPTH, {}, {3}, 1));
    // Flag 1 selects all spiders, so the name has no effect: saving drops it and comparison
    // ignores it. That is why the loaded tree can still equal this one.
    CFilterNode* spider = fn_p_Link(*root, false, fn_x_Item(FILTER_SPIDER, {"Googlebot"}, {}, 1));
    fn_p_Link(*spider, false, fn_x_Item(FILTER_COOKIE, {"session=*"}, {}, 0, true));
    return root;
}

std::string fn_s_SaveTree(const CFilterNode& tree, const CFileTypeList& fileTypes = fn_x_FileTypes()) {
    return fn_s_SaveConfigText([&](CConfigNode& root) {
        CConfigNode* node = root.mfn_p_AddChildNode("hitsfilter");
        EXPECT_TRUE(tree.mfn_b_Save(node, fileTypes));
        node->mfn_b_EndNode();
    });
}

// Loads the "hitsfilter" node of text into tree.
bool fn_b_LoadTree(const std::string& text, CFilterNode& tree) {
    // The manager is destroyed on return while the callers go on reading tree, so loading has to
    // leave the tree with its own data.
    CConfigFileManager manager;
    EXPECT_TRUE(fn_b_ReadConfigText(text, manager));
    CConfigNode* node = manager.m_root.mfn_p_FindChildNode("hitsfilter", nullptr);
    EXPECT_NE(node, nullptr);
    // EXPECT_NE goes on after a failure, so node is tested again before it is used.
    return node && tree.mfn_b_Load(node);
}

// ---- Save and load

TEST(FilterTreeSaveTest, SavedTreeLoadsBackEqualAndSavesTheSameBytes) {
    auto tree = fn_p_SampleTree();
    const std::string text = fn_s_SaveTree(*tree);
    CFilterNode loaded;
    ASSERT_TRUE(fn_b_LoadTree(text, loaded));
    EXPECT_TRUE(loaded == *tree);
    // operator== skips fields that do not count for a type (a referrer item is equal whatever its
    // text parameter), so the text and the range are also compared directly.
    EXPECT_EQ(loaded.m_xItem.m_sStrParam, tree->m_xItem.m_sStrParam);
    EXPECT_EQ(loaded.m_pAndNext->m_xItem.m_xIPRange, tree->m_pAndNext->m_xItem.m_xIPRange);
    EXPECT_TRUE(loaded.m_pOrNext->m_xItem.m_vsStrArray.empty());  // "All spiders" keeps no list
    EXPECT_EQ(loaded.m_pAndNext->m_pAndParent, nullptr);           // loading sets no back links
    EXPECT_EQ(fn_s_SaveTree(loaded), text);
}

TEST(FilterTreeSaveTest, WritesCommentKeysAndLinksInOrder) {
    CFilterNode tree;
    tree.m_xItem = fn_x_Item(FILTER_HTTPMETHOD, {"POST", "PUT"}, {}, 0, true);
    fn_p_Link(tree, true, fn_x_IPItem("192.168.0.1", "192.168.0.9"));
    // These are ids, with -1 for an unknown type. The dwarray key keeps the numbers, while the
    // comment line looks up their names in the file type list.
    fn_p_Link(tree, false, fn_x_Item(FILTER_VISITFILETYPE, {}, {-1, 9}));
    // Default values get no key: there is no not=0 and no empty list. The AND branch precedes the
    // OR branch, comment lines stand one tab left of the keys, and a blank follows each list
    // entry, even the last.
    EXPECT_EQ(fn_s_SaveTree(tree),
              "\t<hitsfilter>\r\n"
              "\t\t<data>\r\n"
              "\t\t# Hit Filter: HTTP Method NOT = POST or PUT\r\n"
              "\t\t\ttype=5\r\n"
              "\t\t\tnot=1\r\n"
              "\t\t\tstrarray=\"POST\" \"PUT\" \r\n"
              "\t\t</data>\r\n"
              "\t\t<and>\r\n"
              "\t\t\t<data>\r\n"
              "\t\t\t# Hit Filter: Client Host IP = 192.168.0.1 to 192.168.0.9\r\n"
              "\t\t\t\ttype=10\r\n"
              "\t\t\t\t<iprange>\r\n"
              "\t\t\t\t\t<startip>\r\n"
              "\t\t\t\t\t\taddr=\"192.168.0.1\" \r\n"
              "\t\t\t\t\t</startip>\r\n"
              "\t\t\t\t\t<endip>\r\n"
              "\t\t\t\t\t\taddr=\"192.168.0.9\" \r\n"
              "\t\t\t\t\t</endip>\r\n"
              "\t\t\t\t</iprange>\r\n"
              "\t\t\t</data>\r\n"
              "\t\t</and>\r\n"
              "\t\t<or>\r\n"
              "\t\t\t<data>\r\n"
              "\t\t\t# Visit Filter: Visitors who accessed speicified file type = Unknown File Type or Image Files\r\n"
              "\t\t\t\ttype=23\r\n"
              "\t\t\t\tdwarray=-1 9 \r\n"
              "\t\t\t</data>\r\n"
              "\t\t</or>\r\n"
              "\t</hitsfilter>\r\n");
}

TEST(FilterTreeSaveTest, CommentNamesTheFilterKindOfEveryType) {
    CFilterNode tree;
    tree.m_xItem = fn_x_Item(0, {"x"}, {1});
    CFilterNode* tail = &tree;
    // The new node becomes the tail, giving one OR chain with type 0 at the root. Each item has a
    // string and a number because the type decides which list is shown.
    for (int32_t type = 1; type < FILTER_TYPECOUNT; ++type) tail = fn_p_Link(*tail, false, fn_x_Item(type, {"x"}, {1}));
    const std::string text = fn_s_SaveTree(tree);
    for (int32_t type = 0; type < FILTER_TYPECOUNT; ++type) {
        SCOPED_TRACE(type);
        const bool visitor = type == 4 || (type >= 20 && type <= 24) || type == 26;
        // The blank after the name keeps it from matching as the start of a longer name. Type 24
        // puts its comparison sign directly after the name, and flags 0 make that sign "==".
        const std::string comment = std::string("# ") + (visitor ? "Visit Filter: " : "Hit Filter: ") +
                                    fn_p_GetFilterItemTypeName(type) + (type == 24 ? "==" : " ");
        EXPECT_NE(text.find(comment), std::string::npos);
    }
}

// Node n of the chain is at depth n. With 997 nodes the last "startip" is therefore at depth 1000,
// which is accepted; with 998 it is at 1001, which is refused.
TEST(FilterTreeSaveTest, RefusesChainsDeeperThanTheReaderAccepts) {
    // "hitsfilter" is at depth 1; a node at depth d nests "startip" at d + 3.
    for (const int length : {997, 998}) {
        SCOPED_TRACE(length);
        CEventLogCapture log;
        CFilterNode tree;
        tree.m_xItem = fn_x_IPItem("10.0.0.1", "10.0.0.2");
        CFilterNode* tail = &tree;
        for (int i = 1; i < length; ++i) tail = fn_p_Link(*tail, true, tail->m_xItem);
        bool saved = false;
        const std::string text = fn_s_SaveConfigText([&](CConfigNode& root) {
            CConfigNode* node = root.mfn_p_AddChildNode("hitsfilter");
            // fn_s_SaveTree does not fit here, because it expects the save to succeed.
            saved = tree.mfn_b_Save(node, {});
            node->mfn_b_EndNode();
        });
        EXPECT_EQ(saved, length == 997);
        if (!saved) {
            EXPECT_EQ(log.mfn_i_Count("filter tree is nested too deep"), 1u);
            continue;
        }
        CFilterNode loaded;
        ASSERT_TRUE(fn_b_LoadTree(text, loaded));
        EXPECT_TRUE(loaded == tree);
    }
}

// The tree starts out filled, so a failed load shows what it leaves behind. rootItemRead tells
// whether the root's own data was complete: if so, type 3 stays although a later link fails,
// otherwise the type is -1. In both cases the old flags 5 must be gone.
TEST(FilterTreeLoadTest, MissingDataOrTypeFails) {
    struct SCase {
        const char* name;
        const char* text;
        bool rootItemRead;
    };
    // clang-format off
    const SCase cases[] = {
        {"no data",           "<hitsfilter>\n<and>\n<data>\ntype=1\n</data>\n</and>\n</hitsfilter>\n", false},
        {"no type",           "<hitsfilter>\n<data>\nnot=1\n</data>\n</hitsfilter>\n",                  false},
        {"and without data",  "<hitsfilter>\n<data>\ntype=3\n</data>\n<and>\n</and>\n</hitsfilter>\n", true},
        {"or without type",   "<hitsfilter>\n<data>\ntype=3\n</data>\n<or>\n<data>\n</data>\n</or>\n</hitsfilter>\n", true},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CEventLogCapture log;
        CFilterNode tree;
        tree.m_xItem = fn_x_Item(FILTER_TIME, {}, {}, 5);
        fn_p_Link(tree, true, fn_x_Item(FILTER_AGENT, {"old"}));
        EXPECT_FALSE(fn_b_LoadTree(c.text, tree));
        EXPECT_EQ(tree.m_xItem.m_iType, c.rootItemRead ? 3 : -1);
        EXPECT_EQ(tree.m_xItem.m_iFlags, 0);
        EXPECT_NE(log.mfn_s_Text().find("CFilterNode::mfn_b_Load"), std::string::npos);
    }
}

TEST(FilterTreeLoadTest, DefaultsForMissingKeysAndAnUnreadableRange) {
    CFilterNode tree;
    // The range has a start but no end. The load still succeeds, and both ends come out with type
    // -1, even the start, whose text names an address.
    ASSERT_TRUE(fn_b_LoadTree("<hitsfilter>\n<data>\ntype=10\nnot=yes\n<iprange>\n<startip>\naddr=1.2.3.4\n"
                              "</startip>\n</iprange>\n</data>\n</hitsfilter>\n",
                              tree));
    const CFilterItem& item = tree.m_xItem;
    EXPECT_FALSE(item.m_bNot);  // only "1" is true
    EXPECT_EQ(item.m_iFlags, 0);
    EXPECT_TRUE(item.m_sStrParam.empty());
    EXPECT_EQ(item.m_xIPRange.m_xStart.m_iType, -1);
    EXPECT_EQ(item.m_xIPRange.m_xStart.mfn_dw_GetIPv4(), 0u);
    EXPECT_EQ(item.m_xIPRange.m_xEnd.m_iType, -1);
}

// ---- Copy and comparison

TEST(FilterTreeCopyTest, DeepCopyIsEqualIndependentAndLinkedBack) {
    auto tree = fn_p_SampleTree();
    CFilterNode copy;
    // The assignment must replace this old branch, not keep or merge it.
    fn_p_Link(copy, true, fn_x_Item(FILTER_AGENT, {"dropped"}));
    copy = *tree;
    EXPECT_TRUE(copy == *tree);

    CFilterNode* ip = copy.m_pAndNext.get();
    EXPECT_NE(ip, tree->m_pAndNext.get());
    // The source has no back links; copying adds them. A node reached through AND points back with
    // m_pAndParent and has no m_pOrParent, while one reached through OR points back with
    // m_pOrParent.
    EXPECT_EQ(ip->m_pAndParent, &copy);
    EXPECT_EQ(ip->m_pOrParent, nullptr);
    EXPECT_EQ(ip->m_pOrNext->m_pOrParent, ip);
    EXPECT_EQ(ip->m_pOrNext->m_pAndParent, &copy);  // shares the AND link of the node it stands beside
    EXPECT_EQ(copy.m_pOrNext->m_pOrNext->m_pOrParent, copy.m_pOrNext.get());

    // The change is two links below the root: comparison has to go that deep, and the source must
    // keep its 74.
    ip->m_pAndNext->m_xItem.m_viDWArray[1] = 75;
    EXPECT_FALSE(copy == *tree);
    EXPECT_EQ(tree->m_pAndNext->m_pAndNext->m_xItem.m_viDWArray[1], 74);
    ip->m_pAndNext->m_xItem.m_viDWArray[1] = 74;
    copy.m_pOrNext->m_pOrNext.reset();
    EXPECT_FALSE(copy == *tree);
}

TEST(FilterTreeCopyTest, AssigningOwnSubtreeKeepsItsContent) {
    auto tree = fn_p_SampleTree();
    // Taken before the assignment, because the source belongs to its own target: replacing the old
    // branches deletes it. For the same reason the assignment must have read the whole subtree
    // before it releases anything.
    const CFilterNode expected(*tree->m_pAndNext);
    *tree = *tree->m_pAndNext;
    EXPECT_TRUE(*tree == expected);
    EXPECT_EQ(tree->m_pAndNext->m_pAndParent, tree.get());
}

// Runs work on a thread with a 256 KiB stack: recursion along a chain of
// some ten thousand nodes overflows it.
void fn_v_RunOnSmallStack(std::function<void()> work) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    // pthread_create takes a plain function pointer, and a lambda converts to one only without
    // captures. So work travels as a pointer to the parameter, which stays alive because the
    // thread is joined before this function returns.
    auto entry = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, entry, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(FilterTreeCopyTest, LongChainsCopyCompareAndDeleteWithoutRecursion) {
    bool equal = false;
    int count = 0;
    // All of it runs on the small stack, including the deletion of root and copy when the lambda
    // ends. The results leave through equal and count and are checked after the join.
    fn_v_RunOnSmallStack([&] {
        CFilterNode root;
        CFilterNode* tail = &root;
        // The condition gives one OR link and then two AND links, over and over, so a loop that
        // follows a single kind of link would not reach the end. With the root, 20000 links make
        // 20001 nodes.
        for (int i = 0; i < 20000; ++i) tail = fn_p_Link(*tail, i % 3 != 0, fn_x_Item(FILTER_RETURNCODE, {"404"}));
        auto copy = std::make_unique<CFilterNode>(root);
        equal = *copy == root;
        copy->mfn_v_ForEachNode([&](CFilterNode&) { ++count; });
        fn_v_MigrateFilterTreeV41(copy.get(), {});
    });
    EXPECT_TRUE(equal);
    EXPECT_EQ(count, 20001);
}

// Which fields decide depends on the type. For visit depth the flags and the first number count,
// so {3, 1} equals {3, 2}. For spiders with flag 1 set, the names and the 0x100 bit are ignored,
// so 1 equals 0x101. Two items of type 27 are equal even with different lists.
TEST(FilterItemCompareTest, FieldsThatCountByType) {
    struct SCase {
        const char* name;
        CFilterItem a;
        CFilterItem b;
        bool different;
    };
    CFilterItem withParam = fn_x_Item(FILTER_REFERRER, {"x"});
    withParam.m_sStrParam = "other";
    CFilterItem ipA = fn_x_IPItem("1.1.1.1", "1.1.1.9");
    CFilterItem ipB = ipA;
    ipB.m_vsStrArray = {"ignored"};
    // clang-format off
    const SCase cases[] = {
        {"type",                fn_x_Item(0, {"x"}),             fn_x_Item(1, {"x"}),             true},
        {"not flag",            fn_x_Item(0, {"x"}),             fn_x_Item(0, {"x"}, {}, 0, true), true},
        {"string list",         fn_x_Item(0, {"x"}),             fn_x_Item(0, {"x", "y"}),        true},
        {"text parameter",      fn_x_Item(FILTER_REFERRER, {"x"}), withParam,                    false},
        {"time flags",          fn_x_Item(7, {}, {}, 3),         fn_x_Item(7, {}, {}, 5),         true},
        {"time ignores lists",  fn_x_Item(7, {"a"}, {1}, 3),     fn_x_Item(7, {"b"}, {2}, 3),     false},
        {"ip range only",       ipA,                             ipB,                             false},
        {"ip range",            ipA,                             fn_x_IPItem("1.1.1.1", "1.1.1.8"), true},
        {"country numbers",     fn_x_Item(11, {}, {1, 2}),       fn_x_Item(11, {}, {1, 3}),       true},
        {"file type numbers",   fn_x_Item(25, {"a"}, {7}),       fn_x_Item(25, {"b"}, {7}),       false},
        {"depth first number",  fn_x_Item(24, {}, {3, 1}, 1),    fn_x_Item(24, {}, {3, 2}, 1),    false},
        {"depth value",         fn_x_Item(24, {}, {3}, 1),       fn_x_Item(24, {}, {4}, 1),       true},
        {"depth comparison",    fn_x_Item(24, {}, {3}, 1),       fn_x_Item(24, {}, {3}, -1),      true},
        {"all spiders lists",   fn_x_Item(16, {"a"}, {}, 1),     fn_x_Item(16, {}, {}, 0x101),    false},
        {"all spiders or not",  fn_x_Item(16, {"a"}, {}, 1),     fn_x_Item(16, {"a"}, {}, 0),     true},
        {"cookie patterns",     fn_x_Item(18, {"a=1"}),          fn_x_Item(18, {"a=2"}),          true},
        {"type above 26",       fn_x_Item(27, {"a"}),            fn_x_Item(27, {"b"}),            false},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions are tried, so a comparison that looks at the flags or lists of one side
        // alone shows up.
        EXPECT_EQ(c.a != c.b, c.different);
        EXPECT_EQ(c.b != c.a, c.different);
    }
}

TEST(FilterItemCompareTest, CopyLeavesLookupDataEmpty) {
    CFilterItem source = fn_x_Item(FILTER_BROWSER, {"Firefox"});
    source.m_setBrowserName.insert("Firefox");
    source.m_viLookupNumber.push_back(1);
    CFilterItem target = fn_x_Item(FILTER_OS, {"Linux"});
    // The target has lookup data of its own, so assignment must clear it as well as not copy the
    // source's. Left in place, it would belong to strings the item no longer has.
    target.m_viLookupNumber.push_back(2);
    target = source;
    const CFilterItem constructed(source);
    // The two addresses differ in constness; without the cast the braced list would have no single
    // type to deduce.
    for (const CFilterItem* item : {static_cast<const CFilterItem*>(&target), &constructed}) {
        EXPECT_EQ(item->m_vsStrArray, Strings{"Firefox"});
        EXPECT_TRUE(item->m_setBrowserName.empty());
        EXPECT_TRUE(item->m_viLookupNumber.empty());
    }
}

// ---- Migration

TEST(FilterTreeMigrationTest, FlagListsOfFileTypeKindsBecomeIds) {
    CFilterNode root;
    // In a flag list position 0 stands for the unknown type and position i for entry i - 1 of the
    // file types. Here 0, 2 and 6 are set: 0 becomes -1, 2 becomes the second entry's id 9, and 6
    // has no entry. The 5 further down shows that a flag need not be 1 to count.
    root.m_xItem = fn_x_Item(FILTER_STOLENOBJECT, {}, {1, 0, 1, 0, 0, 0, 1});  // flag past the list dropped
    CFilterNode* visit = fn_p_Link(root, true, fn_x_Item(FILTER_VISITFILETYPE, {}, {0, 1, 1, 1}));
    CFilterNode* country = fn_p_Link(*visit, true, fn_x_Item(FILTER_COUNTRY, {}, {1, 0, 1}));
    CFilterNode* fileType = fn_p_Link(root, false, fn_x_Item(FILTER_FILETYPE, {}, {0, 0, 0, 5}));
    CFilterNode* empty = fn_p_Link(*fileType, false, fn_x_Item(FILTER_FILETYPE));
    fn_v_MigrateFilterTreeV41(&root, fn_x_FileTypes());
    EXPECT_EQ(root.m_xItem.m_viDWArray, (Numbers{-1, 9}));
    EXPECT_EQ(visit->m_xItem.m_viDWArray, (Numbers{7, 9, 12}));
    // Country items hold numbers, not flags, so this list must stay as it is although it looks
    // like one.
    EXPECT_EQ(country->m_xItem.m_viDWArray, (Numbers{1, 0, 1}));
    EXPECT_EQ(fileType->m_xItem.m_viDWArray, (Numbers{12}));
    EXPECT_TRUE(empty->m_xItem.m_viDWArray.empty());
    fn_v_MigrateFilterTreeV41(nullptr, fn_x_FileTypes());
}

// ---- Summaries

TEST(FilterItemSummaryTest, TextByType) {
    // The expected strings are exact, blanks included, as the same text goes into the comment line
    // of a saved tree. A country list shows its first name and "...", even for one number; an id
    // without an entry, such as 99, leaves an empty name. For visit depth, flags -1, 0 and 1 give
    // "<", "==" and ">".
    struct SCase {
        CFilterItem item;
        const char* expected;
    };
    // clang-format off
    const SCase cases[] = {
        {fn_x_Item(0, {"*.gif", "*.jpg"}),             "Requested File = *.gif or *.jpg"},
        {fn_x_Item(1, {"404"}, {}, 0, true),           "Return Code NOT = 404"},
        {fn_x_Item(4, {}),                             "Visitors with specified entry page = "},
        {fn_x_Item(6, {}, {}, 3),                      "Day of Week = as specified"},
        {fn_x_Item(7, {}, {}, 3, true),                "Time Not = as specified"},
        {fn_x_IPItem("10.0.0.1", "10.0.0.255"),        "Client Host IP = 10.0.0.1 to 10.0.0.255"},
        {fn_x_Item(11, {}, {74, 1}),                   "Client Host Country/Region = France ..."},
        {fn_x_Item(11, {}, {1006}, 0, true),           "Client Host Country/Region Not = West Europe ..."},
        {fn_x_Item(11, {}, {}),                        "Client Host Country/Region = "},
        {fn_x_Item(16, {"Googlebot"}, {}, 0x100),      "Spider = Googlebot"},
        {fn_x_Item(16, {"Googlebot"}, {}, 1, true),    "Spider NOT = All spiders"},
        {fn_x_Item(19, {}, {-1, 12}),                  "Stolen Object = Unknown File Type or Flash Files"},
        {fn_x_Item(23, {}, {7, 99, 9}, 0, true),       "Visitors who accessed speicified file type Not = Page Files or  or Image Files"},
        {fn_x_Item(25, {}, {9}),                       "File Type = Image Files"},
        {fn_x_Item(22, {"example.com"}),               "Visitors who came from specify referrer = example.com"},
        {fn_x_Item(24, {}, {3}, -1),                   "Visit depth< 3"},
        {fn_x_Item(24, {}, {3}, 1, true),              "Visit depth Not > 3"},
        {fn_x_Item(24, {}, {10, 2}, 0),                "Visit depth== 10"},
        {fn_x_Item(26, {"free", "logs"}),              "Visitors who came from specify search phrase = free or logs"},
        {fn_x_Item(27, {"x"}),                         ""},
        {fn_x_Item(-1, {"x"}),                         ""},
    };
    // clang-format on
    const CFileTypeList fileTypes = fn_x_FileTypes();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.item.mfn_s_GetSummaryStr(fileTypes), c.expected);
    }
}

TEST(FilterItemSummaryTest, VisitDepthWithoutNumberIsLogged) {
    CEventLogCapture log;
    // With an empty number list the text stops after the sign, as there is no first number to
    // show.
    EXPECT_EQ(fn_x_Item(FILTER_VISITDEPTH, {}, {}, 1).mfn_s_GetSummaryStr({}), "Visit depth>");
    EXPECT_EQ(log.mfn_i_Count("invalid filter visitor depth parameter"), 1u);
}

}  // namespace
