// Copyright (c) Kurmo Rivex developers.
//
// The filter tree window's model and geometry, without any widget:
// CFactorNode, the display copy of a filter tree node (its box and box
// text), the edits of the tree (adding, unlinking, moving by drag and
// drop), and CLinkLayout, which lays the tree out as nested boxes - a
// node's AND chain inside its box, its OR alternatives to its right - and
// answers hit tests and scroll ranges. Text sizes come from a
// CLinkTextMetrics, so tests lay trees out with fixed metrics.
//
// Layout, drawing and hit tests follow the nesting of the tree; trees come
// from the editor or from files whose reader caps the nesting.
//
// Thread-safety: GUI thread only; plain values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "charts/DrawTypes.h"
#include "config/FilterNode.h"

// A filter tree node as the tree window shows it. Links (of the base):
// previous alternative m_pOrParent, next alternative m_pOrNext, enclosing
// node m_pAndParent (the same for every node of a chain; none on the top
// level), first inner node m_pAndNext. All nodes of a display tree are
// CFactorNodes.
class CFactorNode : public CFilterNode {
public:
    CFactorNode() = default;

    CFactorNode* mfn_p_Next() const { return static_cast<CFactorNode*>(m_pOrNext.get()); }
    CFactorNode* mfn_p_Previous() const { return static_cast<CFactorNode*>(m_pOrParent); }
    CFactorNode* mfn_p_Enclosing() const { return static_cast<CFactorNode*>(m_pAndParent); }
    CFactorNode* mfn_p_Inner() const { return static_cast<CFactorNode*>(m_pAndNext.get()); }

    // Box text = the condition's summary.
    void mfn_v_UpdateSummary(const CFileTypeList& fileTypes);
    // Replaces this node's AND chain and alternatives by a display copy of
    // source's (condition and both links, recursively); this node's own
    // back links stay. Boxes are zero and box texts empty.
    // REQUIRES: source does not lie inside this node.
    void mfn_v_CopyTree(const CFilterNode& source);

    // node (with the alternatives after it) goes inside this node: as the
    // last alternative of its AND chain, or as the first node of a new one.
    void mfn_v_AddAndChild(std::unique_ptr<CFactorNode> node);
    // node (with the alternatives after it) goes after the last alternative
    // of this node's chain and takes the chain's enclosing node.
    void mfn_v_AppendOrAlternative(std::unique_ptr<CFactorNode> node);
    // True when node is this node's enclosing node or one further out.
    bool mfn_b_HasEnclosingNode(const CFactorNode* node) const;

    // Calls visit for this node, its AND chain and its alternatives.
    void mfn_v_ForEachDisplayNode(const std::function<void(CFactorNode&)>& visit);

    // Window pixels after layout and scrolling.
    CRect m_rcBox;
    // The summary, shortened by the layout when too wide.
    std::string m_sBoxText;
};

// Takes node out of its chain and returns it with its AND chain (its
// alternatives stay in the chain: the node before it, or the enclosing
// node, or - for the root - root itself takes node's next alternative).
// REQUIRES: node lies in the tree of root.
std::unique_ptr<CFactorNode> fn_p_UnlinkNode(std::unique_ptr<CFactorNode>& root, CFactorNode* node);

// The node that is selected after node is deleted: its next alternative,
// else its previous alternative, else its enclosing node (null for none).
CFactorNode* fn_p_SelectionAfterDelete(const CFactorNode* node);

// Where a dragged node may be dropped: not onto itself, its enclosing node
// or a node inside it. A null target (empty space) is allowed.
bool fn_b_CanDropOn(const CFactorNode* dragged, const CFactorNode* target);
// Moves dragged inside target (as its last inner alternative); with a null
// target, a dragged node inside another node becomes the last top-level
// alternative and a top-level node stays. False (nothing changed) when the
// drop is not allowed or changes nothing.
// REQUIRES: dragged lies in the tree of root.
bool fn_b_DropNode(std::unique_ptr<CFactorNode>& root, CFactorNode* dragged, CFactorNode* target);

// The innermost node of start's chain (and inside it) whose box holds
// point; null for none.
CFactorNode* fn_p_HitTest(CPoint point, CFactorNode* start);

// Text sizes of the tree window's font.
class CLinkTextMetrics {
public:
    virtual ~CLinkTextMetrics() = default;
    // Width and height in pixels of a UTF-8 text on one line (the height is
    // the font's line height whatever the text).
    virtual CSize mfn_x_GetTextExtent(const std::string& text) const = 0;
};

// Scroll bars as the layout asks for them. Positions and ranges count in
// steps of 10 pixels.
struct SLinkScrollBar {
    bool m_bShown = false;
    int32_t m_iMax = 0;   // the bar's maximum (0 when hidden)
    int32_t m_iPage = 0;  // the page size
    bool operator==(const SLinkScrollBar&) const = default;
};
struct SLinkScrollBars {
    SLinkScrollBar m_xHorz;
    SLinkScrollBar m_xVert;
};

class CLinkLayout {
public:
    // Boxes are at most this wide before the margins; wider texts are
    // shortened.
    static constexpr int32_t kMaxTextWidth = 260;
    // Room kept right of and below the tree for the scroll ranges.
    static constexpr int32_t kMarginX = 80;
    static constexpr int32_t kMarginY = 60;
    static constexpr int32_t kScrollStep = 10;

    // metrics must outlive the layout (or be replaced first).
    explicit CLinkLayout(const CLinkTextMetrics* metrics) : m_pMetrics(metrics) {}
    void mfn_v_SetMetrics(const CLinkTextMetrics* metrics) { m_pMetrics = metrics; }

    // Lays node and everything after and inside it out into rect (a node's
    // box starts at rect's top-left; rect's bottom is the least bottom);
    // rect becomes the outer rectangle of the node's chain. Shortens box
    // texts wider than kMaxTextWidth.
    void mfn_v_CalcNodeRect(CFactorNode* node, CRect& rect);
    // Measures the font, lays the whole tree out at the origin (the
    // extent), resets a scroll position whose direction needs no scrolling
    // in a client of this size, and moves every box by the scroll offset.
    void mfn_v_RecalcLayout(CFactorNode* root, CSize client);
    // The bars the laid-out tree needs in a client of this size: a bar is
    // shown when the extent and its margin do not fit; its page is the
    // client size less the other bar's thickness when both are shown.
    SLinkScrollBars mfn_x_GetScrollBars(CSize client, int32_t vertBarWidth, int32_t horzBarHeight) const;

    int32_t mfn_i_GetCharWidth() const { return m_iCharWidth; }
    int32_t mfn_i_GetLineHeight() const { return m_iLineHeight; }
    // The union of all boxes at the origin, grown by 2 at the right and
    // bottom.
    const CRect& mfn_x_GetExtent() const { return m_rcExtent; }

    // Scroll positions in steps.
    int32_t m_iHorzPos = 0;
    int32_t m_iVertPos = 0;

private:
    static void mfn_v_StretchAndChain(CFactorNode* first, int32_t delta);
    static void mfn_v_OffsetNodeRects(CFactorNode* node, int32_t dx, int32_t dy);
    // The scroll offset in pixels for one direction.
    static int32_t fn_i_Offset(int32_t pos, int32_t needed, int32_t client);

    const CLinkTextMetrics* m_pMetrics;
    int32_t m_iCharWidth = 0;
    int32_t m_iLineHeight = 0;
    CRect m_rcExtent;
};
