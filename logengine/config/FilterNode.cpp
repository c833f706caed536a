// Copyright (c) Kurmo Rivex developers.
#include "config/FilterNode.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/ConfigFileManager.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"

namespace {

using CCopyStack = std::vector<std::pair<CFilterNode*, const CFilterNode*>>;

// A new node holding source's condition, linked back as given; its subtrees
// are copied when the pair is taken off pending.
std::unique_ptr<CFilterNode> fn_p_NewCopy(const CFilterNode& source, CFilterNode* orParent, CFilterNode* andParent,
                                          CCopyStack& pending) {
    auto node = std::make_unique<CFilterNode>();
    node->m_xItem = source.m_xItem;
    node->m_pOrParent = orParent;
    node->m_pAndParent = andParent;
    // The raw pointer stays valid when the caller stores the returned unique_ptr, since moving the
    // owner does not move the node.
    pending.emplace_back(node.get(), &source);
    return node;
}

// Copies source's two subtrees below target, which has none yet.
void fn_v_CopySubtrees(CFilterNode& target, const CFilterNode& source, std::unique_ptr<CFilterNode>& orNext,
                       std::unique_ptr<CFilterNode>& andNext) {
    // The first level goes into the caller's two pointers and not into target's own links, because
    // source may still lie below target and must stay intact until the copy is complete.
    CCopyStack pending;
    // With A and-next B, and C as the alternative of B, the copy of C gets B as its OR parent and
    // A as its AND parent. An AND-next starts with no OR parent.
    if (source.m_pOrNext) orNext = fn_p_NewCopy(*source.m_pOrNext, &target, target.m_pAndParent, pending);
    if (source.m_pAndNext) andNext = fn_p_NewCopy(*source.m_pAndNext, nullptr, &target, pending);
    while (!pending.empty()) {
        // The pair is copied out before the pop, so the pushes made by fn_p_NewCopy cannot
        // invalidate it.
        auto [to, from] = pending.back();
        pending.pop_back();
        if (from->m_pOrNext) to->m_pOrNext = fn_p_NewCopy(*from->m_pOrNext, to, to->m_pAndParent, pending);
        if (from->m_pAndNext) to->m_pAndNext = fn_p_NewCopy(*from->m_pAndNext, nullptr, to, pending);
    }
}

// The deepest node "startip" below a tree node's config node: data, iprange,
// startip.
constexpr int32_t kNestingPerNode = 3;

}  // namespace

// operator= leaves the target's back links alone, so here they keep their null defaults.
CFilterNode::CFilterNode(const CFilterNode& other) { *this = other; }

CFilterNode::~CFilterNode() { mfn_v_Clear(); }

void CFilterNode::mfn_v_Clear() {
    // Detach children before a node dies, so that no destructor recurses.
    std::vector<std::unique_ptr<CFilterNode>> pending;
    if (m_pOrNext) pending.push_back(std::move(m_pOrNext));
    if (m_pAndNext) pending.push_back(std::move(m_pAndNext));
    while (!pending.empty()) {
        std::unique_ptr<CFilterNode> node = std::move(pending.back());
        pending.pop_back();
        // Both children are moved out before node goes out of scope at the end of the pass. Its
        // destructor then finds nothing to clear, and the length of a chain costs space in the
        // vector instead of call stack.
        if (node->m_pOrNext) pending.push_back(std::move(node->m_pOrNext));
        if (node->m_pAndNext) pending.push_back(std::move(node->m_pAndNext));
    }
}

CFilterNode& CFilterNode::operator=(const CFilterNode& source) {
    if (this == &source) return *this;
    // Copy before clearing: source may be one of the nodes cleared.
    CFilterItem item(source.m_xItem);
    std::unique_ptr<CFilterNode> orNext;
    std::unique_ptr<CFilterNode> andNext;
    fn_v_CopySubtrees(*this, source, orNext, andNext);
    // Nothing may read source after this call, as it may just have been deleted. The copy is
    // complete by now, so an exception thrown while copying leaves this node as it was.
    mfn_v_Clear();
    m_xItem = item;
    m_pOrNext = std::move(orNext);
    m_pAndNext = std::move(andNext);
    return *this;
}

bool CFilterNode::operator==(const CFilterNode& other) const {
    std::vector<std::pair<const CFilterNode*, const CFilterNode*>> pending{{this, &other}};
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        if (a->m_xItem != b->m_xItem) return false;
        // The negations compare mere presence. Past this line both sides have the same links, so
        // testing those of a is enough below. Back links take no part in the comparison.
        if (!a->m_pOrNext != !b->m_pOrNext || !a->m_pAndNext != !b->m_pAndNext) return false;
        if (a->m_pOrNext) pending.emplace_back(a->m_pOrNext.get(), b->m_pOrNext.get());
        if (a->m_pAndNext) pending.emplace_back(a->m_pAndNext.get(), b->m_pAndNext.get());
    }
    return true;
}

// Works off a stack, last in, first out. For a node A with alternative B and AND-next C, the order
// is A, then B with its whole subtree, then C.
void CFilterNode::mfn_v_ForEachNode(const std::function<void(CFilterNode&)>& visit) {
    std::vector<CFilterNode*> pending{this};
    while (!pending.empty()) {
        CFilterNode* node = pending.back();
        pending.pop_back();
        visit(*node);
        // AND-next pushed first so that the OR-alternative comes first.
        if (node->m_pAndNext) pending.push_back(node->m_pAndNext.get());
        if (node->m_pOrNext) pending.push_back(node->m_pOrNext.get());
    }
}

bool CFilterNode::mfn_b_Save(CConfigNode* node, const CFileTypeList& fileTypes) const {
    // A deeper file would be refused by the reader, and the whole
    // configuration file with it.
    if (node->mfn_i_GetDepth() + kNestingPerNode > CConfigFileManager::kMaxNodeDepth) {
        KLOG_ERROR("filter tree is nested too deep");
        return false;
    }
    CConfigNode* data = node->mfn_p_AddChildNode("data");
    if (!data) {
        KLOG_ERROR("failed to add node data");
        return false;
    }
    const char* kind = fn_b_IsVisitorFilterType(m_xItem.m_iType) ? "Visit Filter: " : "Hit Filter: ";
    data->mfn_b_AddComment(kind + m_xItem.mfn_s_GetSummaryStr(fileTypes));
    const bool itemSaved = m_xItem.mfn_b_Save(data);
    // The child is ended before the result is looked at, so it is closed on failure as well. The
    // loop below does the same for the link nodes.
    data->mfn_b_EndNode();
    if (!itemSaved) {
        KLOG_ERROR("failed to save the filter item");
        return false;
    }
    // Depth follows the file's nesting, which the check above bounds.
    const std::pair<const char*, const CFilterNode*> links[] = {{"and", m_pAndNext.get()}, {"or", m_pOrNext.get()}};
    for (const auto& [name, next] : links) {
        if (!next) continue;
        CConfigNode* child = node->mfn_p_AddChildNode(name);
        if (!child) {
            KLOG_ERROR(fn_s_Format("failed to add node %s", name));
            return false;
        }
        const bool saved = next->mfn_b_Save(child, fileTypes);
        child->mfn_b_EndNode();
        if (!saved) {
            KLOG_ERROR(fn_s_Format("failed to save node %s", name));
            return false;
        }
    }
    return true;
}

bool CFilterNode::mfn_b_Load(CConfigNode* node) {
    mfn_v_Clear();
    // mfn_v_Clear deletes the subtrees but keeps the condition, so the item needs its own reset.
    m_xItem.mfn_v_Clear();
    CConfigNode* data = node->mfn_p_FindChildNode("data", nullptr);
    if (!data) {
        KLOG_ERROR("missing node data");
        return false;
    }
    if (!m_xItem.mfn_b_Load(data)) {
        KLOG_ERROR("failed to load the filter item");
        return false;
    }
    // Recursion depth follows the file's nesting, which its reader bounds.
    const std::pair<const char*, std::unique_ptr<CFilterNode>*> links[] = {{"and", &m_pAndNext}, {"or", &m_pOrNext}};
    for (const auto& [name, link] : links) {
        CConfigNode* child = node->mfn_p_FindChildNode(name, nullptr);
        if (!child) continue;
        *link = std::make_unique<CFilterNode>();
        // The new node is linked before it is loaded, so a partly read subtree has an owner when
        // this fails or throws. Copying a loaded tree with operator= gives the copied nodes below
        // the root their back links.
        if (!(*link)->mfn_b_Load(child)) {
            KLOG_ERROR(fn_s_Format("failed to load node %s", name));
            return false;
        }
    }
    return true;
}

void fn_v_MigrateFilterTreeV41(CFilterNode* root, const CFileTypeList& fileTypes) {
    if (!root) return;
    root->mfn_v_ForEachNode([&](CFilterNode& node) {
        CFilterItem& item = node.m_xItem;
        // Leaves this node alone and goes on with the next. Country and depth items use the same
        // number list for other values, which must not be taken for flags.
        if (!fn_b_IsFileTypeFilterType(item.m_iType)) return;
        kvector<int32_t> ids;
        const size_t positions = std::min(item.m_viDWArray.size(), fileTypes.size() + 1);
        for (size_t i = 0; i < positions; ++i) {
            // With file-type ids 10, 20, 30 and the flags {1, 0, 1}, position 0 gives -1, position
            // 1 is skipped and position 2 gives 20, so the list becomes {-1, 20}.
            if (item.m_viDWArray[i] == 0) continue;
            ids.push_back(i == 0 ? -1 : fileTypes[i - 1].m_iID);
        }
        // The result looks like flags again, so a tree must be converted once only: a second run
        // would turn {-1, 20} into {-1, 10}.
        item.m_viDWArray = std::move(ids);
    });
}
