// Copyright (c) Kurmo Rivex developers.
#include "statdb/WebVisitPathItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "config/ReportOption.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/KArchive.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/WorkerThreads.h"

namespace {

// Little-endian byte builder for archive images.
struct CBytes {
    std::string s;
    // Each builder call returns the object, so an image is written as one chained expression in
    // the order the archive reads it.
    CBytes& u8(int v) {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    CBytes& u32(uint32_t v) {
        // Takes the lowest byte first: 0xCAFE becomes FE CA 00 00. The mask keeps the value passed
        // to u8 within 0 to 255.
        for (int i = 0; i < 4; ++i) u8(static_cast<int>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    CBytes& str(const std::string& text) {  // archive string, "" as the int32 0 alone
        if (text.empty()) return u32(0);
        // The stored length counts the closing zero byte, so "/a" is written as 03 00 00 00, then
        // '/', 'a' and 00.
        u32(static_cast<uint32_t>(text.size() + 1));
        s += text;
        return u8(0);
    }
};

// Follows urls from item with mfn_p_GetChild.
CWebVisitPathItem* fn_p_Walk(CWebVisitPathItem& item, std::initializer_list<const char*> urls) {
    CWebVisitPathItem* at = &item;
    // mfn_p_GetChild creates a missing child, so walking a path also builds it, and walking it
    // again reaches the same items. Once a step gives null the rest of the list is passed over and
    // the result stays null.
    for (const char* url : urls) at = at ? at->mfn_p_GetChild(url) : nullptr;
    return at;
}

// Every item of the subtree as "path hits depth" (path: ">" before each key), sorted (iteration orders differ).
std::vector<std::string> fn_v_Dump(const CWebVisitPathItem& item) {
    std::vector<std::string> lines;
    // The lambda calls itself through this std::function, which is why it is captured by reference
    // and has a spelled-out type.
    std::function<void(const CWebVisitPathItem&, const std::string&)> walk = [&](const CWebVisitPathItem& at,
                                                                                 const std::string& path) {
        // The start item has an empty path, so its line begins with the space: " 5 0" for 5 hits
        // at depth 0. A child with the key "" under /a shows as ">/a>".
        lines.push_back(path + " " + std::to_string(at.hits) + " " + std::to_string(at.depth));
        for (POSITION pos = at.children().GetStartPosition(); pos;) {
            // This overload hands out the whole node, because the path needs the key along with
            // the value.
            const CWebVisitPathItem::CChildMap::CAssoc* node = nullptr;
            at.children().GetNextAssoc(pos, node);
            walk(node->value, path + ">" + std::string(node->key.mfn_s_View()));
        }
    };
    walk(item, "");
    std::sort(lines.begin(), lines.end());
    return lines;
}

void fn_v_FlagAll(CWebVisitPathItem& item) {
    std::function<void(CWebVisitPathItem&)> walk = [&](CWebVisitPathItem& at) {
        // Sets bit 0, the bit that lets an item below the root be written to the archive, and
        // leaves the other bits as they are.
        at.saveFlag |= 1;
        for (POSITION pos = at.children().GetStartPosition(); pos;) {
            CWebVisitPathItem* child = nullptr;
            at.children().GetNextAssoc(pos, child);
            walk(*child);
        }
    };
    walk(item);
}

// googletest builds a new fixture for each test, so m_root starts as an empty root and the log
// capture and directory are not shared between tests.
class VisitPathTest : public ::testing::Test {
protected:
    std::string Stored(const CWebVisitPathItem& item) {
        CKFile file;
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(file.mfn_b_Open(m_dir.file("out.bin"), "wb"));
        CKArchive ar(&file, CKArchive::eStore);
        ar << item;
        // The file is closed before it is read back, so that bytes still buffered are on disk by
        // then.
        file.mfn_v_Close();
        return fn_s_ReadWholeFile(m_dir.file("out.bin"));
    }
    // Opens bytes for reading through m_in / m_ar.
    void Open(const std::string& bytes) {
        fn_v_WriteWholeFile(m_dir.file("in.bin"), bytes);
        // A failed ASSERT leaves only this helper, not the test that called it. A test that opens
        // a second image closes m_in first.
        ASSERT_TRUE(m_in.mfn_b_Open(m_dir.file("in.bin"), "rb"));
        m_ar.m_pFile = &m_in;
        m_ar.m_iDirection = CKArchive::eLoad;
    }

    // Members are destroyed in reverse order: m_ar goes before m_in, which it points to, and m_in
    // goes before the directory that holds its file.
    CEventLogCapture m_log;
    CTempDir m_dir;
    CKFile m_in;
    CKArchive m_ar;
    CWebVisitPathItem m_root;
};

TEST_F(VisitPathTest, GetChildCreatesOnceAndLinks) {
    CWebVisitPathItem* a = m_root.mfn_p_GetChild("/a");
    ASSERT_NE(a, nullptr);
    // A second request for the same URL finds the first item, so callers may hold on to the
    // pointer and add hits through either one.
    EXPECT_EQ(m_root.mfn_p_GetChild("/a"), a);
    EXPECT_EQ(a->parent, &m_root);
    EXPECT_EQ(a->depth, 1);
    EXPECT_EQ(a->url.mfn_s_View(), "/a");
    EXPECT_EQ(a->hits, 0u);

    CWebVisitPathItem* c = fn_p_Walk(*a, {"/b", "/c"});
    ASSERT_NE(c, nullptr);
    // The depth is the parent's plus one: /a is 1, /b is 2 and /c is 3.
    EXPECT_EQ(c->depth, 3);
    EXPECT_EQ(c->parent->parent, a);

    // A null URL is the key "", distinct from the key "/".
    CWebVisitPathItem* empty = m_root.mfn_p_GetChild(static_cast<const char*>(nullptr));
    EXPECT_EQ(m_root.mfn_p_GetChild(""), empty);
    EXPECT_NE(m_root.mfn_p_GetChild("/"), empty);
    // The three children are "/a", "" and "/". The repeated lookups added none, and /b hangs below
    // /a.
    EXPECT_EQ(m_root.children().GetCount(), 3u);
}

TEST_F(VisitPathTest, GetPathListsUrlsFromDepthOne) {
    kvector<CFixedStrMapKeyString> path;
    // The root stands for no page, so its own path is empty.
    m_root.mfn_v_GetPath(path);
    EXPECT_TRUE(path.empty());

    CWebVisitPathItem* c = fn_p_Walk(m_root, {"/a", "", "/c"});
    path.resize(1);  // appends after what is there
    c->mfn_v_GetPath(path);
    ASSERT_EQ(path.size(), 4u);
    EXPECT_EQ(path[1].mfn_s_View(), "/a");
    // A stored empty URL still counts as having text, although its view is empty, so a page with
    // the URL "" keeps its place in the path.
    EXPECT_TRUE(path[2].mfn_b_HasText());
    EXPECT_EQ(path[2].mfn_s_View(), "");
    EXPECT_EQ(path[3].mfn_s_View(), "/c");
}

TEST_F(VisitPathTest, GetChildFailuresGiveNull) {
    // A key too long for an arena block: the exception becomes a null result.
    const std::string huge(CFixedStrMapAllocator::kMaxPiece + 1, 'x');
    EXPECT_EQ(m_root.mfn_p_GetChild(std::string_view(huge)), nullptr);
    EXPECT_EQ(m_log.mfn_i_Count("Exception is catched in GetChild"), 1u);

    // The tree stops at kMaxVisitPathDepth.
    CWebVisitPathItem* at = &m_root;
    // Each step goes one level down under the same key, so the last item sits exactly at the
    // limit.
    for (int i = 0; i < kMaxVisitPathDepth; ++i) at = at->mfn_p_GetChild("/p");
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->depth, kMaxVisitPathDepth);
    EXPECT_EQ(at->mfn_p_GetChild("/p"), nullptr);
    // The chain plus the root. Neither the refused child nor the one with the oversized key left
    // an item behind.
    EXPECT_EQ(m_root.mfn_n_GetNodeCount(), static_cast<uint32_t>(kMaxVisitPathDepth + 1));
}

TEST_F(VisitPathTest, CountsAndSortedArray) {
    kvector<CWebVisitPathItem*> sorted;
    m_root.mfn_v_GetSortedPathItemArray(sorted);
    EXPECT_TRUE(sorted.empty());

    fn_p_Walk(m_root, {"/a"})->hits = 3;
    // Read as a signed 32-bit number this would be negative and sort last, but it has to come
    // first.
    fn_p_Walk(m_root, {"/a", "/b"})->hits = 0x80000000u;  // compared unsigned
    fn_p_Walk(m_root, {"/a", "/b", "/c"})->hits = 1;
    fn_p_Walk(m_root, {"/d", "/e"});  // passed through, no visit ended
    // The root, /a, /b, /c, /d and /e: items without hits are counted too.
    EXPECT_EQ(m_root.mfn_n_GetNodeCount(), 6u);
    // The sum runs over the whole tree in 64 bits: 3 + 0x80000000 + 1.
    EXPECT_EQ(m_root.mfn_i64_GetHits(), 0x80000000LL + 4);
    // Only the direct children enter this sum: 3 from /a and 0 from /d. The large count of /b, one
    // level lower, is not in it.
    EXPECT_EQ(m_root.mfn_i64_GetSignedChildrenHits(), 3);

    m_root.mfn_v_GetSortedPathItemArray(sorted);
    // /d and /e have no hits, so they are left out, as is the root at this point.
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0]->hits, 0x80000000u);
    EXPECT_EQ(sorted[1]->hits, 3u);
    EXPECT_EQ(sorted[2]->hits, 1u);

    m_root.hits = 7;  // the root is listed only with hits of its own
    sorted.clear();
    m_root.mfn_v_GetSortedPathItemArray(sorted);
    EXPECT_EQ(std::count(sorted.begin(), sorted.end(), &m_root), 1);

    // Called below the root: logged, and the subtree is still collected.
    sorted.clear();
    fn_p_Walk(m_root, {"/a"})->mfn_v_GetSortedPathItemArray(sorted);
    // /a, /b and /c. The start item itself is included, while the root with its 7 hits lies
    // outside the subtree.
    EXPECT_EQ(sorted.size(), 3u);
    EXPECT_EQ(m_log.mfn_i_Count("this function shoud be only called from root node"), 1u);
}

TEST_F(VisitPathTest, SaveFlagsRiseToAncestorsOnlyWhenCollected) {
    CWebVisitPathItem* b = fn_p_Walk(m_root, {"/a", "/b"});
    b->hits = 1;
    // Set on the leaf alone. Writing goes down from the root and stops at an unflagged child, so
    // this item cannot be reached until its ancestors carry the bit as well.
    b->saveFlag = 1;
    fn_p_Walk(m_root, {"/x"})->saveFlag = 4;
    // The parent /a is not flagged: nothing below the root is written.
    EXPECT_EQ(Stored(m_root), CBytes().u32(0).u8(0).s);

    // Each item takes in the flags of its subtree by OR, so /a gets 1 from /b and the root gets 1
    // | 4 = 5.
    m_root.CollectSaveFlag();
    EXPECT_EQ(fn_p_Walk(m_root, {"/a"})->saveFlag, 1);
    EXPECT_EQ(m_root.saveFlag, 5);
    // An item is its hits, then for each written child a byte 1, the key and the child's own item,
    // then a byte 0. The three zeros at the end close /b, /a and the root. /x is missing because
    // its flag 4 lacks bit 0.
    EXPECT_EQ(Stored(m_root), CBytes().u32(0).u8(1).str("/a").u32(0).u8(1).str("/b").u32(1).u8(0).u8(0).u8(0).s);

    m_root.ResetSaveFlag();
    EXPECT_EQ(m_root.saveFlag, 0);
    EXPECT_EQ(fn_p_Walk(m_root, {"/x"})->saveFlag, 0);
    EXPECT_EQ(b->saveFlag, 0);
}

TEST_F(VisitPathTest, MergeIntoEmptyCopiesAndIntoFullAdds) {
    CWebVisitPathItem other;
    fn_p_Walk(other, {"/a"})->hits = 2;
    fn_p_Walk(other, {"/a", ""})->hits = 1;
    fn_p_Walk(other, {"/b", "/c"})->hits = 4;
    fn_p_Walk(other, {"/b"})->saveFlag = 2;

    m_root += other;
    EXPECT_EQ(fn_v_Dump(m_root), fn_v_Dump(other));
    CWebVisitPathItem* c = fn_p_Walk(m_root, {"/b", "/c"});
    // The copied items must point to parents in the target tree; a link into the source would
    // dangle once the source is gone.
    EXPECT_EQ(c->parent, fn_p_Walk(m_root, {"/b"}));
    EXPECT_EQ(c->url.mfn_s_View(), "/c");
    EXPECT_EQ(fn_p_Walk(m_root, {"/b"})->saveFlag, 2);

    CWebVisitPathItem third;
    fn_p_Walk(third, {"/a"})->hits = 5;
    fn_p_Walk(third, {"/z"})->hits = 1;
    fn_p_Walk(third, {"/b"})->saveFlag = 1;
    m_root += third;
    // Hits of equal paths are added, so /a has 2 + 5 = 7, and /z is new. The line ">/a> 1 2" is
    // the child with the empty key, untouched by the second merge.
    EXPECT_EQ(fn_v_Dump(m_root), (std::vector<std::string>{" 0 0", ">/a 7 1", ">/a> 1 2", ">/b 0 1", ">/b>/c 4 2",
                                                           ">/z 1 1"}));
    // Flags are joined by OR: 2 | 1 = 3.
    EXPECT_EQ(fn_p_Walk(m_root, {"/b"})->saveFlag, 3);
}

TEST_F(VisitPathTest, MergeSkipsChildrenThatCannotBeCreated) {
    CWebVisitPathItem other;
    fn_p_Walk(other, {"/a", "/b"})->hits = 1;
    other.hits = 3;
    other.depth = kMaxVisitPathDepth;  // taken over by the target, which then refuses children
    m_root += other;
    // The item's own hits are still merged when its children have to be skipped.
    EXPECT_EQ(m_root.hits, 3u);
    EXPECT_EQ(m_root.children().GetCount(), 0u);
}

TEST_F(VisitPathTest, ArchiveFormGoldenBytesAndRoundTrip) {
    m_root.hits = 5;
    CWebVisitPathItem* a = fn_p_Walk(m_root, {"/a"});
    a->hits = 2;
    a->saveFlag = 1;
    CWebVisitPathItem* empty = fn_p_Walk(m_root, {"/a", ""});
    empty->hits = 1;
    empty->saveFlag = 1;
    fn_p_Walk(m_root, {"/b"})->hits = 9;  // not flagged: not written
    const std::string bytes = Stored(m_root);
    // The child with the empty key is announced by its byte 1 and then has the length 0, so it
    // cannot be mistaken for the end of the list, which is a byte 0 in the marker's place.
    EXPECT_EQ(bytes, CBytes().u32(5).u8(1).str("/a").u32(2).u8(1).str("").u32(1).u8(0).u8(0).u8(0).s);

    // Reading replaces whatever the item held.
    CWebVisitPathItem loaded;
    fn_p_Walk(loaded, {"/old", "/older"})->hits = 1;
    Open(bytes);
    m_ar >> loaded;
    // /old is gone because loading empties the item first, and /b is absent because it was never
    // written.
    EXPECT_EQ(fn_v_Dump(loaded), (std::vector<std::string>{" 5 0", ">/a 2 1", ">/a> 1 2"}));
    EXPECT_EQ(fn_p_Walk(loaded, {"/a", ""})->parent, fn_p_Walk(loaded, {"/a"}));
    // Flags are not part of the archive form, so a loaded tree has to be flagged again before its
    // children can be stored.
    EXPECT_EQ(loaded.saveFlag, 0);
}

TEST_F(VisitPathTest, LongUrlComesBackCut) {
    const std::string longUrl(5000, 'u');
    CWebVisitPathItem* item = m_root.mfn_p_GetChild(longUrl.c_str());
    item->hits = 1;
    item->saveFlag = 1;
    Open(Stored(m_root));
    CWebVisitPathItem loaded;
    loaded.mfn_v_Load(m_ar);
    ASSERT_EQ(loaded.children().GetCount(), 1u);
    // Of the 5000 characters the first 4095 remain. A lookup that missed would create an item with
    // 0 hits, so finding 1 proves that the loaded key is the cut one.
    EXPECT_EQ(loaded.mfn_p_GetChild(longUrl.substr(0, 4095).c_str())->hits, 1u);
}

TEST_F(VisitPathTest, LimiterCountIsRowsTimesFactorAtLeast1000) {
    struct Case {
        int32_t rows, factor;
        int64_t n;
    };
    // 10 x 2 = 20 is raised to 1000, while 600 x 2 = 1200 stands. Zero and negative rows also end
    // at 1000. The last product, 214748364700, shows that the multiplication must be done in 64
    // bits.
    for (const Case& c : {Case{10, 2, 1000}, Case{600, 2, 1200}, Case{0, 2, 1000}, Case{-5, 2, 1000},
                          Case{INT32_MAX, 100, int64_t{INT32_MAX} * 100}}) {
        EXPECT_EQ(fn_i64_GetVisitPathSaveCount(c.rows, c.factor), c.n) << c.rows << " x " << c.factor;
    }
}

TEST_F(VisitPathTest, LimiterFlagsTheLeadingSequences) {
    struct Case {
        int sequences;
        const CReportOption* report;
        int flagged;  // below the root
    };
    CReportOption rows10, rows600;
    rows10.m_iItemCount = 10;
    rows600.m_iItemCount = 600;
    // With the factor 2, 10 rows allow 1000 sequences and 600 rows allow 1200. 300 sequences are
    // below the limit, so all are kept, and without a report none is flagged.
    for (const Case& c : {Case{1500, &rows10, 1000}, Case{1500, &rows600, 1200}, Case{300, &rows10, 300},
                          Case{1500, nullptr, 0}}) {
        CWebVisitPathItem root;
        for (int i = 0; i < c.sequences; ++i) {
            // Distinct hits under a shared first page; the first page ends no visit.
            fn_p_Walk(root, {"/start", ("/p" + std::to_string(i)).c_str()})->hits = static_cast<uint32_t>(i + 1);
        }
        fn_v_SetVisitPathSaveFlags(root, c.report, 2);
        // The root gets its bit from the flag step itself, before any collecting and even without
        // a report.
        EXPECT_EQ(root.saveFlag & 1, 1);
        int flagged = 0;
        uint32_t lowestFlagged = UINT32_MAX;
        CWebVisitPathItem* start = root.mfn_p_GetChild("/start");
        for (POSITION pos = start->children().GetStartPosition(); pos;) {
            CWebVisitPathItem* item = nullptr;
            start->children().GetNextAssoc(pos, item);
            if (item->saveFlag & 1) {
                ++flagged;
                lowestFlagged = std::min(lowestFlagged, item->hits);
            }
        }
        EXPECT_EQ(flagged, c.flagged) << c.sequences;
        if (flagged) {
            // The hits are 1 to n without repeats, so the count and the lowest flagged value
            // together fix the set. For 1500 sequences and 1000 flagged the lowest is 501, which
            // means exactly the top 1000 were chosen.
            EXPECT_EQ(lowestFlagged, static_cast<uint32_t>(c.sequences - c.flagged + 1));
        }
        // Without report 97 the day keeps the root's hits and end byte only.
        root.CollectSaveFlag();
        if (!c.report) {
            EXPECT_EQ(Stored(root), CBytes().u32(0).u8(0).s);
        }
    }
}

TEST_F(VisitPathTest, DeepTreeRoundTripsAtTheLimitAndDamagedNestingIsRefused) {
    // Builds a single chain: the root with 0 hits, then per level a marker, the key "/p" and 1
    // hit. There is one end byte more than there are levels, because the root closes its list too.
    auto deep = [](int levels) {
        CBytes b;
        b.u32(0);
        for (int i = 0; i < levels; ++i) b.u8(1).str("/p").u32(1);
        for (int i = 0; i <= levels; ++i) b.u8(0);
        return b.s;
    };
    Open(deep(kMaxVisitPathDepth));
    m_ar >> m_root;
    EXPECT_EQ(m_root.mfn_n_GetNodeCount(), static_cast<uint32_t>(kMaxVisitPathDepth + 1));
    // Loading leaves the flags clear, so without this step only the root would be stored.
    fn_v_FlagAll(m_root);
    EXPECT_EQ(Stored(m_root), deep(kMaxVisitPathDepth));
    CWebVisitPathItem copy;
    copy += m_root;
    // Each level below the root has one hit, so the sum equals the number of levels.
    EXPECT_EQ(copy.mfn_i64_GetHits(), kMaxVisitPathDepth);

    struct Case {
        int levels, maxDepth;
    };
    // One level over the default limit is refused, a caller may set a lower limit (21 levels
    // against 20), and a caller's higher limit does not lift kMaxVisitPathDepth.
    for (const Case& c : {Case{kMaxVisitPathDepth + 1, kMaxVisitPathDepth}, Case{21, 20},
                          Case{kMaxVisitPathDepth + 1, 1000000}}) {
        m_in.mfn_v_Close();
        Open(deep(c.levels));
        CWebVisitPathItem item;
        EXPECT_THROW(item.mfn_v_Load(m_ar, c.maxDepth), CKException) << c.levels;
    }
    EXPECT_GE(m_log.mfn_i_Count("nested deeper than"), 3u);
}

TEST_F(VisitPathTest, StringLengthBeyondTheFileIsRefused) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each image begins with the root's hits of 1 and a child marker, so the damage is met only
    // after the root's hits have been read.
    const Case cases[] = {
        {"length larger than the bytes left", CBytes().u32(1).u8(1).u32(4000).s + "/a"},
        {"length above the string limit", CBytes().u32(1).u8(1).u32(0x7FFFFFFF).s + "/a"},
        {"negative length", CBytes().u32(1).u8(1).u32(0xFFFFFFF0u).s},
        {"no end byte", CBytes().u32(1).u8(1).str("/a").u32(2).s},
        {"short hits", CBytes().u32(1).u8(1).str("/a").u8(2).s},
    };
    for (const Case& c : cases) {
        m_in.mfn_v_Close();
        Open(c.bytes);
        CWebVisitPathItem item;
        // The allocator's counter is not tied to one tree, so only the growth during this load is
        // compared. The growth must stay small even when the image claims a length of 0x7FFFFFFF.
        const int64_t before = CFixedStrMapAllocator::allocBytes();
        EXPECT_THROW(item.mfn_v_Load(m_ar), CKException) << c.name;
        EXPECT_EQ(item.hits, 1u) << c.name;  // what was read stays
        EXPECT_LT(CFixedStrMapAllocator::allocBytes() - before, 4096) << c.name;
    }
}

TEST_F(VisitPathTest, ChildThatCannotBeCreatedIsReadAndDropped) {
    const std::string body = CBytes().u32(6).u8(1).str("/a").u32(1).u8(1).str("/b").u32(2).u8(0).u8(0).u8(0).s;
    // The marker follows directly after the tree, so it reads back correctly only if the load used
    // up exactly the tree's bytes.
    Open(body + CBytes().u32(0xCAFE).s);
    // Loading keeps the depth of the item it fills, so the limit set here applies to the children
    // in the image.
    m_root.depth = kMaxVisitPathDepth;  // refuses every child
    m_root.mfn_v_Load(m_ar);
    EXPECT_EQ(m_root.hits, 6u);
    EXPECT_EQ(m_root.children().GetCount(), 0u);
    uint32_t marker = 0;
    m_ar >> marker;
    // The refused /a and its child /b were still read to their end bytes. Skipping them without
    // reading would leave the archive in the middle of the tree.
    EXPECT_EQ(marker, 0xCAFEu);
}

TEST_F(VisitPathTest, ResetEmptiesTheRoot) {
    fn_p_Walk(m_root, {"/a", "/b"})->hits = 2;
    m_root.hits = 1;
    m_root.saveFlag = 1;
    m_root.mfn_v_Reset();
    EXPECT_EQ(fn_v_Dump(m_root), std::vector<std::string>{" 0 0"});
    EXPECT_EQ(m_root.saveFlag, 0);
    EXPECT_EQ(m_root.children().GetCount(), 0u);
    // A reset root is not finished: it can take children again.
    EXPECT_NE(m_root.mfn_p_GetChild("/a"), nullptr);
}

// The one-walk pass must leave the flags of ResetSaveFlag, the flag step and
// CollectSaveFlag, also when ties decide which sequences are kept.
TEST_F(VisitPathTest, OneWalkLimitGivesTheFlagsOfTheThreeSteps) {
    // Two identical trees: sequences of one to three pages, many equal hits,
    // inner items ending visits too, stale flags everywhere.
    const auto build = [](CWebVisitPathItem& root, int sequences, int firstPages, int secondPages) {
        for (int i = 0; i < sequences; ++i) {
            const std::string a = "/a" + std::to_string(i % firstPages);
            const std::string b = "/b" + std::to_string(i % secondPages);
            // The third page is unique to i, so each sequence ends in an item of its own, however
            // often the first two pages repeat.
            const std::string c = "/c" + std::to_string(i);
            CWebVisitPathItem* item = fn_p_Walk(root, {a.c_str(), b.c_str(), c.c_str()});
            // Hits run only from 0 to 3, so large groups tie and the choice at the limit falls
            // among equals. Those with 0 end no visit.
            item->hits = static_cast<uint32_t>(i % 4);
            if (i % 5 == 0) item->parent->hits += 1;
        }
        // The one-walk function is called without a reset before it, so it has to clear these old
        // flags itself.
        fn_v_FlagAll(root);
    };
    // Every item as "path flag", sorted.
    std::function<void(const CWebVisitPathItem&, const std::string&, std::vector<std::string>&)> flags =
        [&](const CWebVisitPathItem& item, const std::string& path, std::vector<std::string>& out) {
            out.push_back(path + " " + std::to_string(item.saveFlag));
            for (POSITION pos = item.children().GetStartPosition(); pos;) {
                const CWebVisitPathItem::CChildMap::CAssoc* node = nullptr;
                item.children().GetNextAssoc(pos, node);
                flags(node->value, path + ">" + std::string(node->key.mfn_s_View()), out);
            }
        };
    CReportOption rows10;
    rows10.m_iItemCount = 10;
    // All kept; ranked; ranked with enough first pages, or few first pages
    // with enough second pages, for the walk to be cut among threads, which
    // must change nothing.
    struct SCase {
        int sequences, firstPages, secondPages;
    };
    // The limit is 1000 for 10 rows. 300 sequences give 225 last pages with hits and 60 inner
    // ones, 285 in all, so nothing is cut. 3000 sequences give 2250 + 600 = 2850, so they have to
    // be ranked.
    for (const auto& [sequences, firstPages, secondPages] :
         {SCase{300, 37, 101}, SCase{3000, 37, 101}, SCase{20000, 5000, 101}, SCase{20000, 40, 20000}}) {
        // Both list elements need the same type for the loop to deduce it, hence the casts.
        for (const CReportOption* report : {static_cast<const CReportOption*>(&rows10),
                                            static_cast<const CReportOption*>(nullptr)}) {
            for (const int threads : {1, 4, 8}) {
                fn_v_SetWorkerThreadCount(threads);
                CWebVisitPathItem steps, oneWalk;
                build(steps, sequences, firstPages, secondPages);
                build(oneWalk, sequences, firstPages, secondPages);
                // The order matters: old flags are cleared before the choice is made, and
                // collecting comes last because it lifts the chosen flags to the ancestors.
                steps.ResetSaveFlag();
                fn_v_SetVisitPathSaveFlags(steps, report, 2);
                steps.CollectSaveFlag();
                // The return value is the hits of the whole tree, not only of the kept sequences,
                // and it is the same with or without a report.
                EXPECT_EQ(fn_i64_LimitVisitPath(oneWalk, report, 2), steps.mfn_i64_GetHits());
                std::vector<std::string> want, got;
                flags(steps, "", want);
                flags(oneWalk, "", got);
                std::sort(want.begin(), want.end());
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, want) << sequences << "/" << firstPages << "/" << secondPages
                                     << (report ? " with report" : " without report") << ", " << threads << " threads";
            }
        }
    }
    // The worker count outlives the test, so the last tried value of 8 must not carry over to the
    // tests that follow.
    fn_v_SetWorkerThreadCount(0);
}

// Emptying a tree, wide or deep, on one thread or cut among several: every
// piece of it goes back to its arena once (the arena, which holds only the
// tree, is released) and the root takes children again.
TEST_F(VisitPathTest, EmptiedTreeGivesEveryPieceBackOnAnyThreadCount) {
    constexpr uint32_t kArena = CFixedStrMapAllocator::kPreloadArena;
    struct SCase {
        int sequences, firstPages, secondPages;
    };
    // The second shape has 5000 first pages with 4 sequences each, the third only 40 first pages
    // with 500 second pages each, so work to share out lies at different levels.
    for (const auto& [sequences, firstPages, secondPages] :
         {SCase{300, 37, 101}, SCase{20000, 5000, 101}, SCase{20000, 40, 20000}}) {
        for (const int threads : {1, 4, 8}) {
            fn_v_SetWorkerThreadCount(threads);
            // Chosen before the tree is built, so that all its pieces come from this arena and the
            // counters below speak for the tree alone.
            CFixedStrMapAllocator::mfn_v_SetArena(kArena);
            {
                // The inner scope destroys the root before the arena is released and switched.
                CWebVisitPathItem root;
                for (int i = 0; i < sequences; ++i) {
                    const std::string a = "/a" + std::to_string(i % firstPages);
                    const std::string b = "/b" + std::to_string(i % secondPages);
                    const std::string c = "/c" + std::to_string(i);
                    fn_p_Walk(root, {a.c_str(), b.c_str(), c.c_str()})->hits = 1;
                }
                // Shows that the tree did take blocks; otherwise the zero counts below would prove
                // nothing.
                ASSERT_GT(CFixedStrMapAllocator::blockCount(), 0u);
                fn_v_EmptyVisitPathTree(root);
                EXPECT_EQ(root.children().GetCount(), 0u);
                // Checked while the root is still alive, so it is the emptying and not the
                // destructor that gave the pieces back.
                EXPECT_EQ(CFixedStrMapAllocator::allocCount(), 0)
                    << sequences << "/" << firstPages << "/" << secondPages << ", " << threads << " threads";
                EXPECT_EQ(CFixedStrMapAllocator::blockCount(), 0u);
                EXPECT_NE(root.mfn_p_GetChild("/a"), nullptr);
                // The check above took new pieces for /a, which are returned here before the arena
                // is released.
                root.mfn_v_Reset();
            }
            CFixedStrMapAllocator::releaseAll();
            CFixedStrMapAllocator::mfn_v_SetArena(0);
        }
    }
    fn_v_SetWorkerThreadCount(0);
}

}  // namespace
