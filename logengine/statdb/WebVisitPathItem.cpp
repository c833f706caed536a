// Copyright (c) Kurmo Rivex developers.
#include "statdb/WebVisitPathItem.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <type_traits>
#include <vector>

#include "config/ReportOption.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/KArchive.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/TaskPool.h"
#include "foundation/WorkerThreads.h"
#include "statdb/StatMapWalk.h"
#include "statdb/StatSortItem.h"

static_assert(sizeof(CWebVisitPathItem::CChildMap) == sizeof(kfixed_stringmap<uint8_t>) &&
                  alignof(CWebVisitPathItem::CChildMap) == alignof(kfixed_stringmap<uint8_t>),
              "the children map's layout does not depend on its value type");

namespace {

constexpr int64_t kMinVisitPathSaveCount = 1000;

// Calls fn(key, child) for every child in the map's iteration order.
template <class Map, class F>
void fn_v_ForEachChildEntry(Map& map, F fn) {
    for (POSITION pos = map.GetStartPosition(); pos;) {
        std::conditional_t<std::is_const_v<Map>, const typename Map::CAssoc*, typename Map::CAssoc*> node = nullptr;
        map.GetNextAssoc(pos, node);
        fn(node->key, node->value);
    }
}

}  // namespace

CWebVisitPathItem::CWebVisitPathItem() { ::new (static_cast<void*>(m_childStorage)) CChildMap(); }

CWebVisitPathItem::~CWebVisitPathItem() { std::destroy_at(&children()); }

CWebVisitPathItem* CWebVisitPathItem::mfn_p_GetChild(const char* key) {
    return mfn_p_GetChild(key ? std::string_view(key) : std::string_view(""));
}

CWebVisitPathItem* CWebVisitPathItem::mfn_p_GetChild(std::string_view key, uint32_t hash) {
    // The cap keeps every recursive walk (destruction included) shallow and
    // every tree readable again by mfn_v_Load.
    if (depth >= kMaxVisitPathDepth) {
        KLOG_ERROR(fn_s_Format("visit path item at depth %d gets no child", static_cast<int>(depth)));
        return nullptr;
    }
    try {
        CChildMap::CAssoc* node = children().mfn_p_FindOrInsertAssoc(key, hash);
        CWebVisitPathItem& child = node->value;
        if (!child.parent) {
            child.depth = depth + 1;
            child.url = {node->key.data, node->key.length};
            child.parent = this;
        }
        return &child;
    } catch (...) {
        KLOG_CAUGHT_IN("Exception is catched in GetChild");
        return nullptr;
    }
}

uint32_t CWebVisitPathItem::mfn_n_GetNodeCount() const {
    uint32_t count = 1;
    fn_v_ForEachStatValue(children(), [&](const CWebVisitPathItem& child) { count += child.mfn_n_GetNodeCount(); });
    return count;
}

int64_t CWebVisitPathItem::mfn_i64_GetHits() const {
    int64_t total = hits;
    fn_v_ForEachStatValue(children(), [&](const CWebVisitPathItem& child) { total += child.mfn_i64_GetHits(); });
    return total;
}

int64_t CWebVisitPathItem::mfn_i64_GetSignedHits() const {
    int64_t total = static_cast<int32_t>(hits);
    fn_v_ForEachStatValue(children(), [&](const CWebVisitPathItem& child) { total += child.mfn_i64_GetSignedHits(); });
    return total;
}

int64_t CWebVisitPathItem::mfn_i64_GetSignedChildrenHits() const {
    int64_t total = 0;
    fn_v_ForEachStatValue(children(), [&](const CWebVisitPathItem& child) { total += static_cast<int32_t>(child.hits); });
    return total;
}

void CWebVisitPathItem::mfn_v_GetPath(kvector<CFixedStrMapKeyString>& out) const {
    size_t steps = 0;
    for (const CWebVisitPathItem* item = this; item->parent; item = item->parent) ++steps;
    const size_t first = out.size();
    out.resize(first + steps);
    size_t at = first + steps;
    for (const CWebVisitPathItem* item = this; item->parent; item = item->parent) {
        out[--at].mfn_v_Assign(item->url.mfn_b_HasText() ? item->url.mfn_s_View() : std::string_view(""));
    }
}

void CWebVisitPathItem::mfn_v_CollectLeafItems(kvector<CWebVisitPathItem*>& out) {
    if (hits != 0) out.push_back(this);
    fn_v_ForEachStatValue(children(), [&](CWebVisitPathItem& child) { child.mfn_v_CollectLeafItems(out); });
}

namespace {

// Most hits first, through a key read once per item.
struct CByPathHitsKey {
    static uint32_t mfn_x_Key(const CWebVisitPathItem& item) { return item.hits; }
    static bool mfn_b_KeyBefore(uint32_t a, uint32_t b) { return a > b; }
    bool operator()(const CWebVisitPathItem* a, const CWebVisitPathItem* b) const { return a->hits > b->hits; }
};

// How many of count ranked sequences pathReport keeps; none without it.
size_t fn_n_KeptPathItems(size_t count, const CReportOption* pathReport, int32_t dataSaveFactor) {
    if (!pathReport) return 0;
    const auto n = static_cast<uint64_t>(fn_i64_GetVisitPathSaveCount(pathReport->m_iItemCount, dataSaveFactor));
    return static_cast<size_t>(std::min<uint64_t>(n, count));
}

}  // namespace

void CWebVisitPathItem::mfn_v_GetSortedPathItemArray(kvector<CWebVisitPathItem*>& out) {
    if (parent) KLOG_ERROR("this function shoud be only called from root node");
    mfn_v_CollectLeafItems(out);
    fn_v_SortRecords(out, CByPathHitsKey());
}

void CWebVisitPathItem::ResetSaveFlag() {
    saveFlag = 0;
    fn_v_ResetSaveFlags(children());
}

void CWebVisitPathItem::CollectSaveFlag() {
    fn_v_CollectSaveFlags(children());
    saveFlag |= static_cast<int32_t>(fn_dw_OrSaveFlags(children()));
}

CWebVisitPathItem& CWebVisitPathItem::operator+=(const CWebVisitPathItem& other) {
    if (&other != this) mfn_v_MergeLevel(other, 0);
    return *this;
}

void CWebVisitPathItem::mfn_v_MergeLevel(const CWebVisitPathItem& other, int32_t level) {
    hits += other.hits;
    depth = other.depth;
    saveFlag |= other.saveFlag;
    if (level >= kMaxVisitPathDepth) return;
    fn_v_ForEachChildEntry(other.children(), [&](const CFixedStrMapKeyString& key, const CWebVisitPathItem& child) {
        if (CWebVisitPathItem* mine = mfn_p_GetChild(key.mfn_b_HasText() ? key.mfn_s_View() : std::string_view("")))
            mine->mfn_v_MergeLevel(child, level + 1);
    });
}

void CWebVisitPathItem::mfn_v_Reset() {
    children().RemoveAll();
    parent = nullptr;
    hits = 0;
    depth = 0;
    saveFlag = 0;
    url = {};
}

void CWebVisitPathItem::mfn_v_Store(CKArchive& ar) const {
    ar << hits;
    fn_v_ForEachChildEntry(children(), [&](const CFixedStrMapKeyString& key, const CWebVisitPathItem& child) {
        if ((child.saveFlag & 1) == 0) return;
        ar << true;
        ar.WriteString(key);
        child.mfn_v_Store(ar);
    });
    ar << false;
}

void CWebVisitPathItem::mfn_v_Load(CKArchive& ar, int32_t maxDepth) {
    std::string key;  // one buffer for every key of the read
    mfn_v_LoadLevel(ar, 0, std::clamp(maxDepth, 1, kMaxVisitPathDepth), key);
}

void CWebVisitPathItem::mfn_v_LoadLevel(CKArchive& ar, int32_t level, int32_t maxDepth, std::string& key) {
    children().RemoveAll();
    ar >> hits;
    for (;;) {
        uint8_t more = 0;
        if (ar.Read(&more, 1) != 1 || more == 0) return;  // no file attached reads nothing
        if (level >= maxDepth) {
            KTHROW_SERIOUS(fn_s_Format("damaged visit path in %s: nested deeper than %d",
                                       ar.m_pFile->mfn_s_GetFileName().c_str(), static_cast<int>(maxDepth)));
        }
        if (!ar.ReadString(key)) return;
        if (CWebVisitPathItem* child = mfn_p_GetChild(std::string_view(key))) {
            child->mfn_v_LoadLevel(ar, level + 1, maxDepth, key);
        } else {
            CWebVisitPathItem discarded;
            discarded.mfn_v_LoadLevel(ar, level + 1, maxDepth, key);
        }
    }
}

CKArchive& operator<<(CKArchive& ar, const CWebVisitPathItem& item) {
    item.mfn_v_Store(ar);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CWebVisitPathItem& item) {
    item.mfn_v_Load(ar);
    return ar;
}

int64_t fn_i64_GetVisitPathSaveCount(int32_t itemCount, int32_t dataSaveFactor) {
    return std::max(static_cast<int64_t>(itemCount) * dataSaveFactor, kMinVisitPathSaveCount);
}

namespace {

// The items with hits, item before children (mfn_v_CollectLeafItems), with
// every saveFlag of the subtree set to 0 on the way; hitSum += their hits.
// The item's own part of that: its flag reset, and itself when it has hits.
void fn_v_ResetAndCollectItem(CWebVisitPathItem& item, kvector<CWebVisitPathItem*>& out, int64_t& hitSum) {
    item.saveFlag = 0;
    if (item.hits != 0) {
        out.push_back(&item);
        hitSum += item.hits;
    }
}

void fn_v_ResetAndCollect(CWebVisitPathItem& item, kvector<CWebVisitPathItem*>& out, int64_t& hitSum) {
    fn_v_ResetAndCollectItem(item, out, hitSum);
    fn_v_ForEachStatValue(item.children(),
                          [&](CWebVisitPathItem& child) { fn_v_ResetAndCollect(child, out, hitSum); });
}

// A root with this many children, or with this many grandchildren (a day
// of many visits through few first pages: a deep tree), has its children's
// subtrees walked on several threads.
constexpr uint32_t kSplitPathChildren = 4096;
constexpr uint64_t kSplitPathGrandchildren = 8192;

// True when root's walk is worth cutting among threads.
bool fn_b_WideOrDeep(const CWebVisitPathItem& root) {
    if (root.children().GetCount() >= kSplitPathChildren) return true;
    uint64_t grandchildren = 0;
    fn_v_ForEachStatValue(root.children(),
                          [&](const CWebVisitPathItem& child) { grandchildren += child.children().GetCount(); });
    return grandchildren >= kSplitPathGrandchildren;
}

// run(index, begin, end) for the fn_n_GetWalkRuns(threads) runs of
// consecutive elements [begin, end) of count, on threads threads; returns
// when all are done. What a run threw is rethrown here, the first run's
// first, as one walk would have thrown it.
template <class RUN>
void fn_v_RunOnThreads(size_t count, int threads, RUN&& run) {
    const size_t runs = fn_n_GetWalkRuns(threads);
    std::vector<std::exception_ptr> thrown(runs);
    {
        CTaskPool pool(threads);  // its end waits for every run
        for (size_t index = 0; index < runs; ++index) {
            pool.mfn_v_Run([&, index] {
                try {
                    run(index, count * index / runs, count * (index + 1) / runs);
                } catch (...) {
                    thrown[index] = std::current_exception();
                }
            });
        }
    }
    for (const std::exception_ptr& error : thrown)
        if (error) std::rethrow_exception(error);
}

// fn_v_ResetAndCollect of root, its children's subtrees cut into runs of
// consecutive children that threads walk; the runs' items follow each other
// in order, so that out is the one walk's.
void fn_v_ResetAndCollectSplit(CWebVisitPathItem& root, kvector<CWebVisitPathItem*>& out, int64_t& hitSum,
                               int threads) {
    fn_v_ResetAndCollectItem(root, out, hitSum);
    kvector<CWebVisitPathItem*> children;
    children.reserve(root.children().GetCount());
    fn_v_ForEachStatValue(root.children(), [&](CWebVisitPathItem& child) { children.push_back(&child); });
    const size_t runs = fn_n_GetWalkRuns(threads);
    std::vector<kvector<CWebVisitPathItem*>> items(runs);
    std::vector<int64_t> hits(runs);
    fn_v_RunOnThreads(children.size(), threads, [&](size_t run, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) fn_v_ResetAndCollect(*children[i], items[run], hits[run]);
    });
    size_t total = out.size();
    for (const auto& run : items) total += run.size();
    out.reserve(total);
    for (size_t run = 0; run < runs; ++run) {
        out.insert(out.end(), items[run].begin(), items[run].end());
        hitSum += hits[run];
    }
}

}  // namespace

int64_t fn_i64_LimitVisitPath(CWebVisitPathItem& root, const CReportOption* pathReport, int32_t dataSaveFactor) {
    kvector<CWebVisitPathItem*> items;
    int64_t hitSum = 0;
    const int threads = fn_i_GetWalkThreadCount();
    if (threads >= 1 && fn_b_WideOrDeep(root))
        fn_v_ResetAndCollectSplit(root, items, hitSum, threads);
    else
        fn_v_ResetAndCollect(root, items, hitSum);
    root.saveFlag = 1;
    const size_t end = fn_n_KeptPathItems(items.size(), pathReport, dataSaveFactor);
    // When every item is kept, their order does not matter.
    if (end < items.size()) fn_v_SortRecords(items, CByPathHitsKey());
    // A flagged item's ancestors are flagged (the root from the start), so
    // each climb stops at the first flagged item.
    for (size_t i = 0; i < end; ++i) {
        for (CWebVisitPathItem* item = items[i]; item && (item->saveFlag & 1) == 0; item = item->parent)
            item->saveFlag |= 1;
    }
    return hitSum;
}

void fn_v_EmptyVisitPathTree(CWebVisitPathItem& root) {
    const int threads = fn_i_GetWalkThreadCount();
    if (threads >= 1 && fn_b_WideOrDeep(root)) {
        // The first pages, each with its subtree, destroyed by runs of
        // threads; then the map that held them gives back its table and
        // blocks.
        using CChildMap = CWebVisitPathItem::CChildMap;
        CChildMap& firstPages = root.children();
        kvector<CChildMap::CAssoc*> nodes;
        nodes.reserve(firstPages.GetCount());
        firstPages.mfn_v_ForEachAssocAnyOrder([&](CChildMap::CAssoc* node) { nodes.push_back(node); });
        fn_v_RunOnThreads(nodes.size(), threads, [&](size_t, size_t begin, size_t end) {
            // The run's frees, given to their arena once.
            CFixedStrMapAllocator::CFreeBatch batch;
            for (size_t i = begin; i < end; ++i) CChildMap::mfn_v_DestroyElement(nodes[i]);
        });
        firstPages.mfn_v_RemoveDestroyed();
    }
    root.mfn_v_Reset();
}

void fn_v_SetVisitPathSaveFlags(CWebVisitPathItem& root, const CReportOption* pathReport, int32_t dataSaveFactor) {
    root.saveFlag |= 1;
    kvector<CWebVisitPathItem*> items;
    root.mfn_v_GetSortedPathItemArray(items);
    const size_t end = fn_n_KeptPathItems(items.size(), pathReport, dataSaveFactor);
    for (size_t i = 0; i < end; ++i) items[i]->saveFlag |= 1;
}
