// Copyright (c) Kurmo Rivex developers.
//
// Filter files (".hfml"/".vfml") and the preset filter groups.
#include "config/FilterFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "config/CountryTables.h"
#include "config/FilterNode.h"
#include "config/FilterPresets.h"
#include "foundation/FileNameSearch.h"
#include "foundation/FileUtil.h"

namespace {

// Checks filter trees on their way to a file and back, and the preset groups from which such trees
// can be built. The file tests save a small tree with a chosen scope and kind, load it again and
// compare the two, then feed in damaged files and expect no tree. The preset tests look at the
// conditions that a preset yields, in order, and at the chain made from them. The file type list
// built here is shared by both halves, because saving takes it as an argument and one preset
// copies its ids.
CFileTypeList fn_x_FileTypes() {
    CFileTypeList list(2);
    list[0].m_sName = "Page Files";
    list[0].m_iID = 7;
    list[1].m_sName = "Image Files";
    list[1].m_iID = 9;
    return list;
}

// Sets only the type and the strings. Callers fill in other fields afterwards, such as the address
// range.
CFilterItem fn_x_Item(int32_t type, kvector<std::string> strings = {}) {
    CFilterItem item;
    item.m_iType = type;
    item.m_vsStrArray = std::move(strings);
    return item;
}

// root: Referrer, and -> (IP range, or -> Cookie), or -> Spider
std::unique_ptr<CFilterNode> fn_p_Tree(int32_t rootType) {
    // Only the owning links to the next nodes are set here, not the links back to the parents.
    // Four nodes are enough to have an and link, an or link inside it and an or link at the root.
    auto root = std::make_unique<CFilterNode>();
    root->m_xItem = fn_x_Item(rootType, {"*.example.org*"});
    root->m_pAndNext = std::make_unique<CFilterNode>();
    CFilterItem ip = fn_x_Item(FILTER_CLIENTIP);
    fn_b_Ascii2Addr("10.0.0.1", ip.m_xIPRange.m_xStart);
    fn_b_Ascii2Addr("10.0.0.9", ip.m_xIPRange.m_xEnd);
    // One negated condition, so that the flag has to survive the round trip too.
    ip.m_bNot = true;
    root->m_pAndNext->m_xItem = ip;
    root->m_pAndNext->m_pOrNext = std::make_unique<CFilterNode>();
    root->m_pAndNext->m_pOrNext->m_xItem = fn_x_Item(FILTER_COOKIE, {"id=*"});
    root->m_pOrNext = std::make_unique<CFilterNode>();
    root->m_pOrNext->m_xItem = fn_x_Item(FILTER_SPIDER, {"Googlebot"});
    return root;
}

// The search goes on one character after each hit, so overlapping hits count separately: "aaa"
// holds "aa" twice.
size_t fn_i_Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The test framework builds a new fixture for each test, so each one starts with its own temporary
// folder. The count of leftover files relies on that.
class FilterFileTest : public ::testing::Test {
protected:
    CTempDir m_dir;
    CFileTypeList m_types = fn_x_FileTypes();
};

TEST_F(FilterFileTest, BothKindsRoundTrip) {
    for (bool visitor : {false, true}) {
        SCOPED_TRACE(visitor);
        const std::string path = m_dir.file(visitor ? "tree.vfml" : "tree.hfml");
        // The kind of the file and the type of the root condition change together, and the inner
        // nodes are the same for both kinds.
        const auto tree = fn_p_Tree(visitor ? FILTER_VISITREFERRER : FILTER_REFERRER);
        ASSERT_EQ(fn_e_SaveFilterFile(path, *tree, FILTEREXPORT_ALL, visitor, m_types), EFilterFileWrite::kWritten);
        const std::string text = fn_s_ReadWholeFile(path);
        // Searching backwards from position 0 can only match at the very start, so this checks
        // that the text begins with the tag of its kind.
        EXPECT_EQ(text.rfind(visitor ? "\t<visitorfilter>\r\n" : "\t<hitsfilter>\r\n", 0), 0u) << text;
        const auto loaded = fn_p_LoadFilterFile(path, visitor);
        ASSERT_NE(loaded, nullptr);
        // The built tree was given no parent links while the loaded one has them, so this
        // comparison covers the conditions and the shape, and the parent links are checked one by
        // one below.
        EXPECT_TRUE(*loaded == *tree);
        // Back links as the editor expects them.
        EXPECT_EQ(loaded->m_pAndNext->m_pAndParent, loaded.get());
        // The cookie node has two parents: the node it is an alternative to, and the node whose
        // and branch contains them both.
        EXPECT_EQ(loaded->m_pAndNext->m_pOrNext->m_pOrParent, loaded->m_pAndNext.get());
        EXPECT_EQ(loaded->m_pAndNext->m_pOrNext->m_pAndParent, loaded.get());
        EXPECT_EQ(loaded->m_pOrNext->m_pOrParent, loaded.get());
        // A file of the other kind is refused.
        EXPECT_EQ(fn_p_LoadFilterFile(path, !visitor), nullptr);
    }
}

TEST_F(FilterFileTest, ScopesWriteTheNodeAloneOrWithItsInnerNodes) {
    const auto tree = fn_p_Tree(FILTER_REFERRER);
    struct SCase {
        EFilterExportScope scope;
        size_t dataNodes;
        bool hasAnd;
        bool hasOr;
    };
    // The whole tree has four conditions. The node alone is one. With its inner nodes it is three,
    // because the and branch comes along with its own alternative, while the spider node, an
    // alternative to the root itself, is left out.
    const SCase cases[] = {
        {FILTEREXPORT_ALL, 4, true, true},
        {FILTEREXPORT_NODE, 1, false, false},
        {FILTEREXPORT_NODE_INNER, 3, true, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.scope);
        const std::string path = m_dir.file("part.hfml");
        ASSERT_EQ(fn_e_SaveFilterFile(path, *tree, c.scope, false, m_types), EFilterFileWrite::kWritten);
        const auto loaded = fn_p_LoadFilterFile(path, false);
        ASSERT_NE(loaded, nullptr);
        // Each saved node writes one data block, so counting the tags counts the nodes in the
        // file.
        EXPECT_EQ(fn_i_Count(fn_s_ReadWholeFile(path), "<data>"), c.dataNodes);
        EXPECT_EQ(loaded->m_pAndNext != nullptr, c.hasAnd);
        EXPECT_EQ(loaded->m_pOrNext != nullptr, c.hasOr);
        EXPECT_TRUE(loaded->m_xItem == tree->m_xItem);
    }
    // The source tree keeps its links.
    EXPECT_NE(tree->m_pAndNext, nullptr);
    EXPECT_NE(tree->m_pOrNext, nullptr);
}

TEST_F(FilterFileTest, WriteFailuresAreReportedAndLeaveNoFile) {
    CEventLogCapture log;
    const auto tree = fn_p_Tree(FILTER_REFERRER);
    // The parent folder does not exist, so the save already fails when it opens its output, which
    // is a different result from the failure below.
    const std::string missing = m_dir.file("no/such/folder/tree.hfml");
    EXPECT_EQ(fn_e_SaveFilterFile(missing, *tree, FILTEREXPORT_ALL, false, m_types), EFilterFileWrite::kOpenFailed);
    EXPECT_GE(log.mfn_i_Count("Failed in exporting filters to " + missing), 1u);
    // A folder in the way: the file is written but cannot replace it.
    const std::string folder = m_dir.file("taken.hfml");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(fn_e_SaveFilterFile(folder, *tree, FILTEREXPORT_ALL, false, m_types), EFilterFileWrite::kWriteFailed);
    EXPECT_GE(log.mfn_i_Count("Failed in exporting filters to " + folder), 1u);
    // No temporary file stays behind.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) entries += entry.exists() ? 1 : 0;
    // The one entry is the folder created above. A leftover temporary file would make it two.
    EXPECT_EQ(entries, 1u);
}

TEST_F(FilterFileTest, DamagedOrForeignFilesGiveNoTree) {
    struct SCase {
        const char* name;
        std::string text;
    };
    std::string deep;
    // 1200 levels of nesting must end in a refused file, not in recursion that uses up the stack.
    for (int i = 0; i < 1200; ++i) deep += "<or>\r\n";
    // Each text breaks one thing a loader might take for granted: the data block, the type key,
    // the root tag of the right kind, the equals sign, a sensible depth, or content at all.
    const SCase cases[] = {
        {"NoDataNode", "<hitsfilter>\r\n<and>\r\n</and>\r\n</hitsfilter>\r\n"},
        {"NoTypeKey", "<hitsfilter>\r\n<data>\r\nnot=1\r\n</data>\r\n</hitsfilter>\r\n"},
        {"OtherKind", "<visitorfilter>\r\n<data>\r\ntype=4\r\n</data>\r\n</visitorfilter>\r\n"},
        {"BrokenSyntax", "<hitsfilter>\r\n<data>\r\ntype 1\r\n</data>\r\n</hitsfilter>\r\n"},
        {"NestedTooDeep", "<hitsfilter>\r\n" + deep},
        {"Empty", ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.file(std::string(c.name) + ".hfml");
        fn_v_WriteWholeFile(path, c.text);
        EXPECT_EQ(fn_p_LoadFilterFile(path, false), nullptr);
    }
    EXPECT_EQ(fn_p_LoadFilterFile(m_dir.file("missing.hfml"), false), nullptr);
}

// ---- Presets

TEST(FilterPresetTest, GroupsHoldTheirConditionsInOrder) {
    const CFileTypeList types = fn_x_FileTypes();
    struct SCase {
        int32_t preset;
        std::vector<int32_t> kinds;
        bool negated;
        bool visitor;
    };
    // An item holds a single address range, so the local address preset needs three. They are
    // negated and meant to be joined by and, which reads as outside the first, the second and the
    // third range.
    const SCase cases[] = {
        {FILTERPRESET_INVALID_ACTIVITY, {FILTER_SPIDER, FILTER_RETURNCODE, FILTER_STOLENOBJECT}, true, false},
        {FILTERPRESET_SPIDERS, {FILTER_SPIDER}, true, false},
        {FILTERPRESET_ERRORS, {FILTER_RETURNCODE}, true, false},
        {FILTERPRESET_STOLEN_OBJECTS, {FILTER_STOLENOBJECT}, true, false},
        {FILTERPRESET_LOCAL_IP, {FILTER_CLIENTIP, FILTER_CLIENTIP, FILTER_CLIENTIP}, true, false},
        {FILTERPRESET_EUROPE_ASIA, {FILTER_COUNTRY}, false, false},
        {FILTERPRESET_GOOGLE_ORDER, {FILTER_VISITREFERRER, FILTER_VISITFILE}, false, true},
        {FILTERPRESET_COUNT, {}, false, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.preset);
        const std::vector<CFilterItem> items = fn_x_GetFilterPresetItems(c.preset, types);
        // Has to stop the test on a mismatch, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(items.size(), c.kinds.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].m_iType, c.kinds[i]);
            EXPECT_EQ(items[i].m_bNot, c.negated);
        }
        EXPECT_EQ(fn_b_IsVisitorFilterPreset(c.preset), c.visitor);
    }
}

TEST(FilterPresetTest, ConditionValues) {
    const CFileTypeList types = fn_x_FileTypes();
    const auto invalid = fn_x_GetFilterPresetItems(FILTERPRESET_INVALID_ACTIVITY, types);
    EXPECT_TRUE(invalid[0].mfn_b_IsAllSpiders());
    // Together with the negation checked above, these patterns drop every request whose status
    // starts with 4 or 5, such as 404 or 503.
    EXPECT_EQ(invalid[1].m_vsStrArray, (kvector<std::string>{"4*", "5*"}));
    // The ids 7 and 9 come from the file type list passed in, in its order, after a leading -1. A
    // different list would give a different condition.
    EXPECT_EQ(invalid[2].m_viDWArray, (kvector<int32_t>{-1, 7, 9}));

    const auto local = fn_x_GetFilterPresetItems(FILTERPRESET_LOCAL_IP, types);
    // These are the private IPv4 ranges. The middle one covers 16 values of the second number,
    // from 16 to 31. They are compared by position, so the order is fixed as well.
    const char* ranges[][2] = {
        {"192.168.0.0", "192.168.255.255"}, {"172.16.0.0", "172.31.255.255"}, {"10.0.0.0", "10.255.255.255"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(local[i].m_xIPRange.m_xStart.mfn_s_GetAddrStr(), ranges[i][0]);
        EXPECT_EQ(local[i].m_xIPRange.m_xEnd.mfn_s_GetAddrStr(), ranges[i][1]);
    }

    const auto google = fn_x_GetFilterPresetItems(FILTERPRESET_GOOGLE_ORDER, types);
    EXPECT_EQ(google[1].m_vsStrArray, (kvector<std::string>{"order.htm"}));
    // The referrer patterns match the engine's real hosts, as visit items
    // match: whole text, case-sensitive.
    struct SReferrer {
        const char* text;
        bool matches;
    };
    // The accepted rows differ in scheme, country ending and path. In the refused rows the word
    // google appears only in the query or the path, so a pattern that looked for it anywhere would
    // fail.
    const SReferrer referrers[] = {
        {"https://www.google.com/search?q=order+widgets", true},
        {"https://www.google.co.uk/", true},
        {"http://www.google.de/url?q=https://www.example.com/", true},
        {"http://www.google.example.com/search?q=widgets", true},
        {"https://www.bing.com/search?q=google", false},
        {"https://www.example.com/google.html", false},
    };
    for (const SReferrer& r : referrers) {
        bool matched = false;
        // The strings of one condition are alternatives: one matching pattern is enough, and the
        // later ones are then not tried.
        for (const std::string& text : google[0].m_vsStrArray) {
            CFileNameSearchString pattern(text);
            pattern.mfn_v_CheckWildcard();
            matched = matched || pattern.mfn_b_IsMatch(r.text, true, false);
        }
        EXPECT_EQ(matched, r.matches) << r.text;
    }
}

TEST(FilterPresetTest, EuropeAndAsiaListsTheCountriesThenThreeRegions) {
    // An empty file type list is enough here, since this preset is made of countries and regions
    // only.
    const auto items = fn_x_GetFilterPresetItems(FILTERPRESET_EUROPE_ASIA, CFileTypeList());
    const kvector<int32_t>& ids = items[0].m_viDWArray;
    // Three country groups and three regions make 92 entries. The groups start at 0, at 22 and at
    // 22 + 25 = 47, and the regions at 47 + 42 = 89. Checking the size first keeps the indexes
    // below in range.
    ASSERT_EQ(ids.size(), 22u + 25u + 42u + 3u);
    // Only for the country entries. A region number has no country name, and building a string
    // from the null result would be undefined.
    auto name = [&](size_t i) { return std::string(fn_p_GetCountryName(ids[i])); };
    EXPECT_EQ(name(0), "Albania");
    EXPECT_EQ(name(6), "North Macedonia");
    EXPECT_EQ(name(21), "Georgia");
    EXPECT_EQ(name(22), "Denmark");
    EXPECT_EQ(name(28), "United Kingdom");
    EXPECT_EQ(name(46), "Switzerland");
    EXPECT_EQ(name(47), "Bangladesh");
    EXPECT_EQ(name(88), "Yemen");
    // Regions share the list with country indexes. Their numbers start at 1000 and the indexes end
    // at 242, so the two cannot be confused.
    EXPECT_EQ(ids[89], 1006);
    EXPECT_EQ(ids[90], 1007);
    EXPECT_EQ(ids[91], 1005);
}

TEST(FilterPresetTest, AndChainNestsEachConditionInsideThePreviousOne) {
    const auto items = fn_x_GetFilterPresetItems(FILTERPRESET_INVALID_ACTIVITY, fn_x_FileTypes());
    const auto root = fn_p_BuildAndChain(items);
    ASSERT_NE(root, nullptr);
    // A plain pointer for walking the chain, while root keeps ownership of all its nodes.
    const CFilterNode* node = root.get();
    for (const CFilterItem& item : items) {
        // Stops the test if the chain is shorter than the list, before the node is used.
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->m_xItem == item);
        EXPECT_EQ(node->m_pOrNext, nullptr);
        // The last node has no successor, so there is no back link to check.
        if (node->m_pAndNext) {
            EXPECT_EQ(node->m_pAndNext->m_pAndParent, node);
        }
        node = node->m_pAndNext.get();
    }
    // After the last item the walk must have reached the end, otherwise the chain has more nodes
    // than there are conditions.
    EXPECT_EQ(node, nullptr);
    // No conditions give no root at all, so a caller has to be ready for null.
    EXPECT_EQ(fn_p_BuildAndChain({}), nullptr);
}

}  // namespace
