// Copyright (c) Kurmo Rivex developers.
//
// The filter tree window's geometry and tree edits with fixed text
// metrics: every character 6 pixels wide, lines 14 high, the wide
// character 12 wide.
#include "dialogs/LinkWndLayout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

class CFixedMetrics : public CLinkTextMetrics {
public:
    CSize mfn_x_GetTextExtent(const std::string& text) const override {
        if (text == "\xE6\x9E\x81") return CSize{12, 14};
        return CSize{static_cast<int32_t>(6 * text.size()), 14};
    }
};

// Builds display trees from a shape: names joined by "|" are a chain of
// alternatives, "(...)" after a name is its AND chain. "R(X|Y)|S".
class CTree {
public:
    explicit CTree(const std::string& shape) {
        size_t pos = 0;
        m_pRoot = mfn_p_Chain(shape, pos, nullptr);
    }
    CFactorNode* operator[](const std::string& name) { return m_mNodes.at(name); }

    std::unique_ptr<CFactorNode> m_pRoot;

private:
    std::unique_ptr<CFactorNode> mfn_p_Chain(const std::string& shape, size_t& pos, CFactorNode* enclosing) {
        std::unique_ptr<CFactorNode> first;
        CFactorNode* last = nullptr;
        while (pos < shape.size() && shape[pos] != ')') {
            if (shape[pos] == '|') ++pos;
            const size_t end = shape.find_first_of("|()", pos);
            auto node = std::make_unique<CFactorNode>();
            node->m_sBoxText = shape.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            m_mNodes[node->m_sBoxText] = node.get();
            pos = end == std::string::npos ? shape.size() : end;
            if (pos < shape.size() && shape[pos] == '(') {
                ++pos;
                CFactorNode* raw = node.get();
                node->m_pAndNext = mfn_p_Chain(shape, pos, raw);
                ++pos;  // ')'
            }
            CFactorNode* raw = node.get();
            raw->m_pAndParent = enclosing;
            if (last) {
                raw->m_pOrParent = last;
                last->m_pOrNext = std::move(node);
            } else {
                first = std::move(node);
            }
            last = raw;
        }
        return first;
    }

    std::map<std::string, CFactorNode*> m_mNodes;
};

// The shape of a tree, checking the back links on the way.
std::string fn_s_Shape(const CFactorNode* first, const CFactorNode* enclosing = nullptr) {
    std::string out;
    const CFactorNode* previous = nullptr;
    for (const CFactorNode* node = first; node; node = node->mfn_p_Next()) {
        EXPECT_EQ(node->mfn_p_Enclosing(), enclosing) << node->m_sBoxText;
        EXPECT_EQ(node->mfn_p_Previous(), previous) << node->m_sBoxText;
        if (previous) out += "|";
        out += node->m_sBoxText;
        if (node->mfn_p_Inner()) out += "(" + fn_s_Shape(node->mfn_p_Inner(), node) + ")";
        previous = node;
    }
    return out;
}

class LinkWndLayoutTest : public ::testing::Test {
protected:
    // Lays a tree out at the origin in a client big enough for it.
    void Layout(CFactorNode* root, CSize client = CSize{1000, 1000}) { m_xLayout.mfn_v_RecalcLayout(root, client); }

    CFixedMetrics m_xMetrics;
    CLinkLayout m_xLayout{&m_xMetrics};
};

TEST_F(LinkWndLayoutTest, BoxesFitTheirTextWithMargins) {
    CTree tree("abc");
    Layout(tree.m_pRoot.get());
    EXPECT_EQ(tree["abc"]->m_rcBox, CRect(0, 0, 28, 18));
    EXPECT_EQ(m_xLayout.mfn_i_GetCharWidth(), 12);
    EXPECT_EQ(m_xLayout.mfn_i_GetLineHeight(), 14);
    EXPECT_EQ(m_xLayout.mfn_x_GetExtent(), CRect(0, 0, 30, 20));
}

TEST_F(LinkWndLayoutTest, TextWiderThan260PixelsIsCut) {
    CTree tree(std::string(50, 'x'));  // 300 pixels
    Layout(tree.m_pRoot.get());
    const CFactorNode* node = tree.m_pRoot.get();
    EXPECT_EQ(node->m_rcBox.mfn_i_Width(), 270);
    EXPECT_LT(node->m_sBoxText.size(), 50u);
    EXPECT_EQ(node->m_sBoxText.substr(node->m_sBoxText.size() - 3), "...");
}

TEST_F(LinkWndLayoutTest, InnerChainIsInsetAndTheOuterBoxReachesBeyondIt) {
    struct SCase {
        const char* shape;
        CRect outer;
        CRect inner;
    };
    const SCase cases[] = {
        // The outer text is wider: 15 pixels right of the text box.
        {"aaaaaaaaaa(bbbbb)", CRect(0, 0, 85, 65), CRect(17, 32, 57, 50)},
        // The inner box is wider: 15 pixels right of it.
        {"aa(bbbbbbbbbb)", CRect(0, 0, 102, 65), CRect(17, 32, 87, 50)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.shape);
        CTree tree(c.shape);
        Layout(tree.m_pRoot.get());
        EXPECT_EQ(tree.m_pRoot->m_rcBox, c.outer);
        EXPECT_EQ(tree.m_pRoot->mfn_p_Inner()->m_rcBox, c.inner);
    }
}

TEST_F(LinkWndLayoutTest, AlternativesEndOnOneLineAndShorterInnerBoxesStretch) {
    CTree tree("A(a)|B(bb(c))");
    Layout(tree.m_pRoot.get());
    EXPECT_EQ(tree["A"]->m_rcBox, CRect(0, 0, 48, 112));
    EXPECT_EQ(tree["B"]->m_rcBox, CRect(72, 0, 152, 112));  // two wide characters after A
    EXPECT_EQ(tree["a"]->m_rcBox, CRect(17, 32, 33, 97));   // stretched with A
    EXPECT_EQ(tree["bb"]->m_rcBox, CRect(89, 32, 137, 97));
    EXPECT_EQ(tree["c"]->m_rcBox, CRect(106, 64, 122, 82));
    EXPECT_EQ(m_xLayout.mfn_x_GetExtent(), CRect(0, 0, 154, 114));
}

TEST_F(LinkWndLayoutTest, ScrollBarsAndOffsets) {
    CTree tree("A(a)|B(bb(c))");  // extent 154 x 114: needs 234 x 174
    struct SCase {
        CSize client;
        int32_t horzPos, vertPos;
        SLinkScrollBar horz, vert;
        int32_t rootLeft, rootTop;  // after scrolling
    };
    const SCase cases[] = {
        {{1000, 1000}, 5, 5, {false, 0, 0}, {false, 0, 0}, 0, 0},
        {{234, 174}, 0, 0, {false, 0, 0}, {false, 0, 0}, 0, 0},
        {{233, 300}, 0, 0, {true, 24, 23}, {false, 0, 0}, 0, 0},
        {{100, 100}, 5, 2, {true, 24, 8}, {true, 18, 8}, -50, -20},
        // Never further than the overflow.
        {{100, 100}, 20, 20, {true, 24, 8}, {true, 18, 8}, -134, -74},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.client.cx << "x" << c.client.cy);
        m_xLayout.m_iHorzPos = c.horzPos;
        m_xLayout.m_iVertPos = c.vertPos;
        Layout(tree.m_pRoot.get(), c.client);
        const SLinkScrollBars bars = m_xLayout.mfn_x_GetScrollBars(c.client, 17, 17);
        EXPECT_EQ(bars.m_xHorz, c.horz);
        EXPECT_EQ(bars.m_xVert, c.vert);
        EXPECT_EQ(tree["A"]->m_rcBox.left, c.rootLeft);
        EXPECT_EQ(tree["A"]->m_rcBox.top, c.rootTop);
        EXPECT_EQ(m_xLayout.mfn_x_GetExtent(), CRect(0, 0, 154, 114));
    }
}

TEST_F(LinkWndLayoutTest, HitTestFindsTheInnermostBox) {
    CTree tree("A(a)|B(bb(c))");
    Layout(tree.m_pRoot.get());
    struct SCase {
        CPoint point;
        const char* expected;  // nullptr: none
    };
    const SCase cases[] = {
        {{2, 2}, "A"},       {{20, 40}, "a"},      {{40, 100}, "A"}, {{110, 70}, "c"},
        {{100, 40}, "bb"},   {{140, 20}, "B"},     {{60, 5}, nullptr}, {{48, 5}, nullptr},
        {{0, 112}, nullptr}, {{151, 111}, "B"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x << "," << c.point.y);
        const CFactorNode* hit = fn_p_HitTest(c.point, tree.m_pRoot.get());
        if (!c.expected) {
            EXPECT_EQ(hit, nullptr);
        } else {
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(hit->m_sBoxText, c.expected);
        }
    }
    EXPECT_EQ(fn_p_HitTest(CPoint{1, 1}, nullptr), nullptr);
}

TEST(LinkWndTreeTest, DragAndDropRules) {
    struct SCase {
        const char* dragged;
        const char* target;  // nullptr: empty space
        bool moved;
        const char* shape;
    };
    const SCase cases[] = {
        {"X", nullptr, true, "R(Y)|S|X"},      // inner node onto empty space: last top-level alternative
        {"S", nullptr, false, "R(X|Y)|S"},     // a top-level node stays
        {"R", "S", true, "S(R(X|Y))"},         // the root into its own alternative: that becomes the root
        {"X", "R", false, "R(X|Y)|S"},         // onto its own enclosing node
        {"R", "X", false, "R(X|Y)|S"},         // into a node inside itself
        {"X", "X", false, "R(X|Y)|S"},         // onto itself
        {"Y", "S", true, "R(X)|S(Y)"},
        {"S", "Y", true, "R(X|Y(S))"},
        {"X", "Y", true, "R(Y(X))|S"},
        {"Y", "X", true, "R(X(Y))|S"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dragged << " -> " << (c.target ? c.target : "space"));
        CTree tree("R(X|Y)|S");
        CFactorNode* target = c.target ? tree[c.target] : nullptr;
        EXPECT_EQ(fn_b_CanDropOn(tree[c.dragged], target), c.moved || !c.target);
        EXPECT_EQ(fn_b_DropNode(tree.m_pRoot, tree[c.dragged], target), c.moved);
        EXPECT_EQ(fn_s_Shape(tree.m_pRoot.get()), c.shape);
    }
}

TEST(LinkWndTreeTest, DeleteMovesTheSelection) {
    struct SCase {
        const char* tree;
        const char* deleted;
        const char* selected;  // nullptr: none
        const char* shape;
    };
    const SCase cases[] = {
        {"R(X|Y)|S", "X", "Y", "R(Y)|S"},    // next alternative first
        {"R(X|Y)|S", "Y", "X", "R(X)|S"},    // then the previous one
        {"R(X)|S", "X", "R", "R|S"},         // then the enclosing node
        {"R(X|Y)|S", "R", "S", "S"},         // the root's alternative becomes the root
        {"R(X|Y)|S", "S", "R", "R(X|Y)"},
        {"R(X(Z))", "R", nullptr, ""},       // the last top-level node: empty tree
        {"R(X(Z)|Y)", "X", "Y", "R(Y)"},     // with everything inside it
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tree << " - " << c.deleted);
        CTree tree(c.tree);
        const CFactorNode* selected = fn_p_SelectionAfterDelete(tree[c.deleted]);
        if (c.selected) {
            ASSERT_NE(selected, nullptr);
            EXPECT_EQ(selected->m_sBoxText, c.selected);
        } else {
            EXPECT_EQ(selected, nullptr);
        }
        fn_p_UnlinkNode(tree.m_pRoot, tree[c.deleted]).reset();
        EXPECT_EQ(fn_s_Shape(tree.m_pRoot.get()), c.shape);
    }
}

TEST(LinkWndTreeTest, AddingNodesKeepsChainsAndLinks) {
    CTree tree("R(X)|S");
    auto make = [](const char* name) {
        auto node = std::make_unique<CFactorNode>();
        node->m_sBoxText = name;
        return node;
    };
    tree["R"]->mfn_v_AddAndChild(make("N"));  // after the last inner alternative
    tree["S"]->mfn_v_AddAndChild(make("M"));  // opens a chain
    tree["X"]->mfn_v_AppendOrAlternative(make("O"));
    EXPECT_EQ(fn_s_Shape(tree.m_pRoot.get()), "R(X|N|O)|S(M)");
}

TEST(LinkWndTreeTest, DisplayCopyKeepsShapeAndLinks) {
    CTree tree("R(X(Z)|Y)|S");
    CFactorNode plain;
    plain.mfn_v_CopyTree(*tree.m_pRoot);
    EXPECT_TRUE(plain == *tree.m_pRoot);
    EXPECT_EQ(plain.m_sBoxText, "");
}

}  // namespace
