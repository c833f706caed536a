// Copyright (c) Kurmo Rivex developers.
//
// CWebVisitPathItem: the tree of page sequences that visitors followed
// through a site. The root stands for the start of a visit; each child is
// the next page viewed, keyed by its URL; an item's hits count the visits
// whose sequence ended exactly there. Also the size limiter's step for the
// tree (fn_v_SetVisitPathSaveFlags). The day statistics own the root; the
// analyzer, the open-visit rebuild and the path report use it.
//
// Items live in the nodes of their parent's children map; an item's url
// views its node's key. Keys, bucket tables and node blocks come from the
// string arena, so the tree takes no general-heap memory per item; a map of
// one child has no bucket table. No tree is deeper than kMaxVisitPathDepth:
// every recursive walk is bounded by it.
//
// Archive form of an item: uint32 hits; per written child the byte 1, its
// key as an archive string (an empty key is the int32 0 alone) and the
// child's own form; then the byte 0.
//
// Thread-safety: none (the arena is global and unlocked); a tree belongs to
// the thread that runs the analysis or loads a period.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "foundation/FixedStrMapAllocator.h"
#include "foundation/KContainers.h"
#include "foundation/KFixedStringMap.h"

class CKArchive;
class CReportOption;

// The deepest item the tree holds, and the deepest nesting a reader accepts.
constexpr int32_t kMaxVisitPathDepth = 1024;

// An item's url: a view of the item's key in its parent's map (no copy of
// its own). data is NULL when the item has no url.
struct CVisitPathUrl {
    const char* data = nullptr;
    int64_t length = 0;

    bool mfn_b_HasText() const { return data != nullptr; }
    std::string_view mfn_s_View() const {
        return data ? std::string_view(data, static_cast<size_t>(length)) : std::string_view();
    }
};

class CWebVisitPathItem {
public:
    using CChildMap = kfixed_stringmap<CWebVisitPathItem>;
    // Half the items have a single child: its map takes no table until a
    // second one comes.
    static constexpr bool kTableOnSecondEntry = true;

    // No parent, no children (17 buckets), hits 0, depth 0, saveFlag 0, no url.
    CWebVisitPathItem();
    // Destroys the whole subtree.
    ~CWebVisitPathItem();
    // Children hold pointers to their parent: items never move.
    CWebVisitPathItem(const CWebVisitPathItem&) = delete;
    CWebVisitPathItem& operator=(const CWebVisitPathItem&) = delete;

    // The next pages, keyed by URL. The map owns its items and their subtrees.
    CChildMap& children() { return *std::launder(reinterpret_cast<CChildMap*>(m_childStorage)); }
    const CChildMap& children() const {
        return *std::launder(reinterpret_cast<const CChildMap*>(m_childStorage));
    }

    // The child for key, the next page's URL (NULL is taken as ""), created
    // when missing with depth + 1, url := key and parent set. NULL after an "ERROR!" line when the
    // insertion fails (any exception is caught) or when this item is at
    // kMaxVisitPathDepth. The pointer lives as long as this item's children.
    CWebVisitPathItem* mfn_p_GetChild(const char* key);
    // REQUIRES: key holds no NUL byte.
    CWebVisitPathItem* mfn_p_GetChild(std::string_view key) { return mfn_p_GetChild(key, fn_dw_HashKey(key)); }
    // Same for a caller that has hashed key already (hash: fn_dw_HashKey).
    CWebVisitPathItem* mfn_p_GetChild(std::string_view key, uint32_t hash);

    // 1 for this item plus the node count of every child.
    uint32_t mfn_n_GetNodeCount() const;
    // The hits of the whole subtree, this item included.
    int64_t mfn_i64_GetHits() const;
    // The same sum, and that of the direct children only, with each count
    // read as signed 32 bits: an open day may hold the end of a visit an
    // earlier run closed, taken back (below 0 until the day is added to its
    // file).
    int64_t mfn_i64_GetSignedHits() const;
    int64_t mfn_i64_GetSignedChildrenHits() const;
    // Appends the urls from depth 1 down to this item ("" for an item
    // without url); the root appends nothing. The caller empties out first.
    void mfn_v_GetPath(kvector<CFixedStrMapKeyString>& out) const;
    // Appends, item before children, every item of the subtree whose hits
    // are not 0, this one included.
    void mfn_v_CollectLeafItems(kvector<CWebVisitPathItem*>& out);
    // The ended sequences of the tree, most hits first (unsigned compare;
    // ties in no particular order). Called on an item with a parent it logs
    // an "ERROR!" line and still collects that item's subtree.
    void mfn_v_GetSortedPathItemArray(kvector<CWebVisitPathItem*>& out);

    // saveFlag := 0 on the whole subtree.
    void ResetSaveFlag();
    // Children first, then saveFlag |= each child's saveFlag: afterwards
    // every ancestor of a flagged item is flagged.
    void CollectSaveFlag();

    // Adds other's hits, takes its depth, ORs its saveFlag and merges its
    // children, creating the missing ones; a child that cannot be created is
    // skipped with its subtree.
    // REQUIRES: other belongs to another tree; both items at the same depth
    // (in practice: two roots).
    CWebVisitPathItem& operator+=(const CWebVisitPathItem& other);

    // Back to a newly constructed item (the subtree destroyed, no url).
    void mfn_v_Reset();

    // Writes the archive form: this item's hits, then the children whose
    // saveFlag bit 0 is set (this item's own flag is not looked at). Write
    // errors show in the file, not here.
    void mfn_v_Store(CKArchive& ar) const;
    // Empties the children and reads the archive form into this item; new
    // items get depth and url through mfn_p_GetChild, saveFlag is untouched.
    // A child that cannot be created has its bytes read and dropped. Throws
    // CKException (after a "SERIOUS ERROR!" line) on a short read, a damaged
    // string and nesting deeper than maxDepth (clamped to 1..
    // kMaxVisitPathDepth) below this item; the item keeps what was read.
    void mfn_v_Load(CKArchive& ar, int32_t maxDepth = kMaxVisitPathDepth);

    // clang-format off
    CWebVisitPathItem* parent = nullptr; // NULL for the root and an item not yet linked
private:
    // The children map, kept as raw storage: the map cannot be a member of
    // its own value type (the type is incomplete there).
    alignas(kfixed_stringmap<uint8_t>) unsigned char m_childStorage[sizeof(kfixed_stringmap<uint8_t>)];
public:
    uint32_t hits = 0;                   // visits whose sequence ended here
    int32_t depth = 0;                   // 0 for the root, parent's + 1 below
    int32_t saveFlag = 0;                // bit 0: written with the day
    CVisitPathUrl url;                   // views the key in the parent's map
    // clang-format on

private:
    void mfn_v_MergeLevel(const CWebVisitPathItem& other, int32_t level);
    void mfn_v_LoadLevel(CKArchive& ar, int32_t level, int32_t maxDepth, std::string& key);
};

CKArchive& operator<<(CKArchive& ar, const CWebVisitPathItem& item);
// mfn_v_Load with kMaxVisitPathDepth.
CKArchive& operator>>(CKArchive& ar, CWebVisitPathItem& item);

// The number of leading sequences the size limiter keeps: the report's row
// count times "datasavefactor" as a 64-bit product, at least 1000.
int64_t fn_i64_GetVisitPathSaveCount(int32_t itemCount, int32_t dataSaveFactor);

// The size limiter's step for the tree, between ResetSaveFlag and
// CollectSaveFlag: flags the root, then, when pathReport (report 97 of the
// profile, NULL when it has none) is given, the first
// fn_i64_GetVisitPathSaveCount items of the sorted array.
void fn_v_SetVisitPathSaveFlags(CWebVisitPathItem& root, const CReportOption* pathReport, int32_t dataSaveFactor);
// The flags that ResetSaveFlag, fn_v_SetVisitPathSaveFlags and
// CollectSaveFlag give, in one walk of the tree: the root and every
// ancestor of a kept sequence flagged, every other item 0. Returns the
// hits of the whole tree (root.mfn_i64_GetHits(), from the same walk).
int64_t fn_i64_LimitVisitPath(CWebVisitPathItem& root, const CReportOption* pathReport, int32_t dataSaveFactor);
// root.mfn_v_Reset(), a wide or deep tree's subtrees emptied on several
// threads (the end of an analysis waits for its last day's tree).
// REQUIRES: nothing else uses the arenas of the tree meanwhile.
void fn_v_EmptyVisitPathTree(CWebVisitPathItem& root);
