// Copyright (c) Kurmo Rivex developers.
#include "dialogs/LinkWndLayout.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "charts/ZinnetChart.h"

namespace {

// The double-byte character whose size sets the character width and line
// height ("极").
constexpr const char* kWideChar = "\xE6\x9E\x81";

// Copies source's links below target, which has none.
void fn_v_CopyLinks(CFactorNode& target, const CFilterNode& source) {
    // Works through a stack of node pairs instead of recursing, so a long run of alternatives
    // doesn't use up the call stack. The raw pointers stay valid because each new node is owned by
    // the link it is assigned to.
    std::vector<std::pair<CFactorNode*, const CFilterNode*>> pending{{&target, &source}};
    auto make = [&](const CFilterNode& from, CFactorNode* orParent, CFactorNode* andParent) {
        auto node = std::make_unique<CFactorNode>();
        node->m_xItem = from.m_xItem;
        node->m_pOrParent = orParent;
        node->m_pAndParent = andParent;
        pending.emplace_back(node.get(), &from);
        return node;
    };
    while (!pending.empty()) {
        auto [to, from] = pending.back();
        pending.pop_back();
        // The pair was copied out before pop_back, as make appends to pending and may move its
        // storage. An alternative shares the enclosing node of its chain; a first inner node has
        // no previous node and is enclosed by to.
        if (from->m_pOrNext) to->m_pOrNext = make(*from->m_pOrNext, to, to->mfn_p_Enclosing());
        if (from->m_pAndNext) to->m_pAndNext = make(*from->m_pAndNext, nullptr, to);
    }
}

// Sets the enclosing node of node and of every alternative after it.
void fn_v_SetEnclosing(CFactorNode* node, CFactorNode* enclosing) {
    for (; node; node = node->mfn_p_Next()) node->m_pAndParent = enclosing;
}

bool fn_b_Contains(const CRect& box, CPoint point) {
    return point.x >= box.left && point.x < box.right && point.y >= box.top && point.y < box.bottom;
}

// Union ignoring empty rectangles.
void fn_v_Unite(CRect& into, const CRect& rect) {
    if (rect.mfn_b_IsEmpty()) return;
    if (into.mfn_b_IsEmpty()) {
        into = rect;
        return;
    }
    into = CRect(std::min(into.left, rect.left), std::min(into.top, rect.top), std::max(into.right, rect.right),
                 std::max(into.bottom, rect.bottom));
}

}  // namespace

// ---- CFactorNode

void CFactorNode::mfn_v_UpdateSummary(const CFileTypeList& fileTypes) {
    m_sBoxText = m_xItem.mfn_s_GetSummaryStr(fileTypes);
}

void CFactorNode::mfn_v_CopyTree(const CFilterNode& source) {
    mfn_v_Clear();
    m_xItem = source.m_xItem;
    fn_v_CopyLinks(*this, source);
}

void CFactorNode::mfn_v_AddAndChild(std::unique_ptr<CFactorNode> node) {
    if (CFactorNode* inner = mfn_p_Inner()) {
        inner->mfn_v_AppendOrAlternative(std::move(node));
        return;
    }
    node->m_pOrParent = nullptr;
    fn_v_SetEnclosing(node.get(), this);
    m_pAndNext = std::move(node);
}

void CFactorNode::mfn_v_AppendOrAlternative(std::unique_ptr<CFactorNode> node) {
    CFactorNode* last = this;
    while (last->mfn_p_Next()) last = last->mfn_p_Next();
    node->m_pOrParent = last;
    // Just the first added node needs a new previous link, but its alternatives need the new
    // enclosing node too.
    fn_v_SetEnclosing(node.get(), mfn_p_Enclosing());
    last->m_pOrNext = std::move(node);
}

bool CFactorNode::mfn_b_HasEnclosingNode(const CFactorNode* node) const {
    for (const CFactorNode* outer = mfn_p_Enclosing(); outer; outer = outer->mfn_p_Enclosing()) {
        if (outer == node) return true;
    }
    return false;
}

void CFactorNode::mfn_v_ForEachDisplayNode(const std::function<void(CFactorNode&)>& visit) {
    mfn_v_ForEachNode([&](CFilterNode& node) { visit(static_cast<CFactorNode&>(node)); });
}

// ---- Tree edits

std::unique_ptr<CFactorNode> fn_p_UnlinkNode(std::unique_ptr<CFactorNode>& root, CFactorNode* node) {
    CFactorNode* previous = node->mfn_p_Previous();
    CFactorNode* enclosing = node->mfn_p_Enclosing();
    // Detaching the next alternative first leaves node with just its AND chain. In a chain A, B,
    // C, unlinking B makes A the previous node of C here and C the next node of A below.
    std::unique_ptr<CFactorNode> next(static_cast<CFactorNode*>(node->m_pOrNext.release()));
    if (next) next->m_pOrParent = previous;
    std::unique_ptr<CFactorNode> taken;
    // previous is tested before enclosing because later alternatives have an enclosing node too,
    // while m_pAndNext owns the first node of a chain.
    if (previous) {
        taken.reset(static_cast<CFactorNode*>(previous->m_pOrNext.release()));
        previous->m_pOrNext = std::move(next);
    } else if (enclosing) {
        taken.reset(static_cast<CFactorNode*>(enclosing->m_pAndNext.release()));
        enclosing->m_pAndNext = std::move(next);
    } else {
        taken = std::move(root);
        root = std::move(next);
    }
    taken->m_pOrParent = nullptr;
    taken->m_pAndParent = nullptr;
    return taken;
}

CFactorNode* fn_p_SelectionAfterDelete(const CFactorNode* node) {
    if (node->mfn_p_Next()) return node->mfn_p_Next();
    if (node->mfn_p_Previous()) return node->mfn_p_Previous();
    return node->mfn_p_Enclosing();
}

bool fn_b_CanDropOn(const CFactorNode* dragged, const CFactorNode* target) {
    if (!target) return true;
    // Refusing nodes inside dragged keeps the moved part from owning itself in a cycle, cut off
    // from root.
    return target != dragged && target != dragged->mfn_p_Enclosing() && !target->mfn_b_HasEnclosingNode(dragged);
}

bool fn_b_DropNode(std::unique_ptr<CFactorNode>& root, CFactorNode* dragged, CFactorNode* target) {
    if (!root || !dragged || !fn_b_CanDropOn(dragged, target)) return false;
    if (!target) {
        if (!dragged->mfn_p_Enclosing()) return false;
        std::unique_ptr<CFactorNode> node = fn_p_UnlinkNode(root, dragged);
        // root isn't null here: dragged had an enclosing node, so it was not the root.
        root->mfn_v_AppendOrAlternative(std::move(node));
        return true;
    }
    // The root can move away only into its own alternatives (everything else
    // lies inside it), and then its next alternative takes its place.
    std::unique_ptr<CFactorNode> node = fn_p_UnlinkNode(root, dragged);
    target->mfn_v_AddAndChild(std::move(node));
    return true;
}

CFactorNode* fn_p_HitTest(CPoint point, CFactorNode* start) {
    CFactorNode* hit = nullptr;
    // A hit descends into the box, a miss moves to the next alternative. Once inside a box the
    // search doesn't return to that box's alternatives, so a point between inner boxes yields the
    // box around them.
    for (CFactorNode* node = start; node;) {
        if (fn_b_Contains(node->m_rcBox, point)) {
            hit = node;
            node = node->mfn_p_Inner();
        } else {
            node = node->mfn_p_Next();
        }
    }
    return hit;
}

// ---- CLinkLayout

void CLinkLayout::mfn_v_CalcNodeRect(CFactorNode* node, CRect& rect) {
    if (!node) return;
    CSize text = node->m_sBoxText.empty() ? CSize{0, m_pMetrics->mfn_x_GetTextExtent(kWideChar).cy}
                                          : m_pMetrics->mfn_x_GetTextExtent(node->m_sBoxText);
    int32_t width = text.cx;
    if (text.cx > kMaxTextWidth) {
        // The stored text itself is cut, so later layouts measure the short form until
        // mfn_v_UpdateSummary sets the summary again.
        node->m_sBoxText = fn_s_TruncateUTF8Text(node->m_sBoxText, text.cx, kMaxTextWidth);
        width = kMaxTextWidth;
    }
    CRect& box = node->m_rcBox;
    // The passed bottom acts as a minimum. A 50 by 12 text in an empty rect at the origin gives a
    // box of 60 by 16.
    box = CRect(rect.left, rect.top, rect.left + width + 10, std::max(rect.top + text.cy + 4, rect.bottom));

    if (CFactorNode* inner = node->mfn_p_Inner()) {
        // Continuing with a line height of 12, the chain starts at (17, 28). An inner box with the
        // same text size ends at (77, 44), and the two tests below grow the outer box to (92, 59),
        // which keeps 15 pixels free at the right and bottom.
        CRect chain(box.left + 17, box.top + m_iLineHeight + text.cy + 4, box.right, box.bottom - 15);
        mfn_v_CalcNodeRect(inner, chain);
        if (chain.bottom > box.bottom - 15) box.bottom = chain.bottom + 15;
        if (chain.right > box.right - 15) box.right = chain.right + 15;
    }
    if (CFactorNode* next = node->mfn_p_Next()) {
        // The next box starts two character widths to the right and is at least as tall as this
        // one. If it comes out taller, this box and the boxes nested in it grow by the same
        // amount, so a chain ends at one common bottom.
        CRect side(box.right + 2 * m_iCharWidth, box.top, box.right, box.bottom);
        mfn_v_CalcNodeRect(next, side);
        if (side.bottom > box.bottom) {
            mfn_v_StretchAndChain(node->mfn_p_Inner(), side.bottom - box.bottom);
            box.bottom = side.bottom;
        }
        rect.right = std::max(rect.right, side.right);
    }
    rect.bottom = box.bottom;
    rect.right = std::max(rect.right, box.right);
    fn_v_Unite(m_rcExtent, rect);
}

void CLinkLayout::mfn_v_StretchAndChain(CFactorNode* first, int32_t delta) {
    for (CFactorNode* node = first; node; node = node->mfn_p_Next()) {
        node->m_rcBox.bottom += delta;
        mfn_v_StretchAndChain(node->mfn_p_Inner(), delta);
    }
}

void CLinkLayout::mfn_v_OffsetNodeRects(CFactorNode* node, int32_t dx, int32_t dy) {
    if (!node) return;
    node->mfn_v_ForEachDisplayNode([&](CFactorNode& each) { each.m_rcBox.mfn_v_Offset(dx, dy); });
}

// Caps the offset at the part that doesn't fit: with needed 500 and client 400, position 5 gives
// 50, while position 20 gives 100 instead of 200. Where everything fits there is no cap, but
// mfn_v_RecalcLayout has set the position to 0 by then.
int32_t CLinkLayout::fn_i_Offset(int32_t pos, int32_t needed, int32_t client) {
    const int32_t offset = kScrollStep * pos;
    const int32_t overflow = needed - client;
    return client < needed && overflow < offset ? overflow : offset;
}

void CLinkLayout::mfn_v_RecalcLayout(CFactorNode* root, CSize client) {
    const CSize wide = m_pMetrics->mfn_x_GetTextExtent(kWideChar);
    m_iCharWidth = wide.cx;
    m_iLineHeight = wide.cy;
    // mfn_v_CalcNodeRect can only grow the extent and reads both font sizes, so all three are set
    // before it runs.
    m_rcExtent = CRect();
    CRect rect;
    mfn_v_CalcNodeRect(root, rect);
    if (client.cx >= m_rcExtent.mfn_i_Width() + kMarginX) m_iHorzPos = 0;
    if (client.cy >= m_rcExtent.mfn_i_Height() + kMarginY) m_iVertPos = 0;
    m_rcExtent.right += 2;
    m_rcExtent.bottom += 2;
    const int32_t dx = fn_i_Offset(m_iHorzPos, m_rcExtent.mfn_i_Width() + kMarginX, client.cx);
    const int32_t dy = fn_i_Offset(m_iVertPos, m_rcExtent.mfn_i_Height() + kMarginY, client.cy);
    // The boxes move but the extent stays at the origin, so scroll ranges don't depend on the
    // scroll position.
    mfn_v_OffsetNodeRects(root, -dx, -dy);
}

SLinkScrollBars CLinkLayout::mfn_x_GetScrollBars(CSize client, int32_t vertBarWidth, int32_t horzBarHeight) const {
    const int32_t neededX = m_rcExtent.mfn_i_Width() + kMarginX;
    const int32_t neededY = m_rcExtent.mfn_i_Height() + kMarginY;
    SLinkScrollBars bars;
    bars.m_xHorz.m_bShown = client.cx < neededX;
    bars.m_xVert.m_bShown = client.cy < neededY;
    const bool both = bars.m_xHorz.m_bShown && bars.m_xVert.m_bShown;
    if (bars.m_xHorz.m_bShown) {
        // The added step covers the remainder: a need of 482 pixels gives 49. The page, with a
        // client of 400 and a bar of 17, is 383 / 10 = 38.
        bars.m_xHorz.m_iMax = neededX / kScrollStep + 1;
        bars.m_xHorz.m_iPage = (client.cx - (both ? vertBarWidth : 0)) / kScrollStep;
    }
    if (bars.m_xVert.m_bShown) {
        bars.m_xVert.m_iMax = neededY / kScrollStep + 1;
        bars.m_xVert.m_iPage = (client.cy - (both ? horzBarHeight : 0)) / kScrollStep;
    }
    return bars;
}
