// Copyright (c) Kurmo Rivex developers.
//
// CLinkWnd: the filter tree window of the filter page. It keeps a display
// copy of a filter tree (CFactorNode, LinkWndLayout.h) and paints it as
// nested boxes: a node's AND chain on a gray "and" panel inside its box,
// its OR alternatives to its right after "or"; negated conditions in red.
// Either mouse button selects, a double click asks the page to edit, the
// left button drags a node into another one or onto empty space (which
// makes an inner node a top-level alternative); the window scrolls in
// steps of 10 pixels, and by itself while a drag is held outside it.
// Signals tell the page about selection changes and double clicks.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QPoint>
#include <QTimer>
#include <memory>

#include "dialogs/LinkWndLayout.h"

class QPainter;

// The window font's sizes, through Qt's font metrics.
class CQtLinkTextMetrics : public CLinkTextMetrics {
public:
    explicit CQtLinkTextMetrics(const QFont& font) : m_xFont(font) {}
    CSize mfn_x_GetTextExtent(const std::string& text) const override;

private:
    QFont m_xFont;
};

class CLinkWnd : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The id of the custom control on the filter pages.
    static constexpr int kControlID = 1056;
    // The hint of an empty tree.
    static constexpr uint32_t IDS_EMPTY_TREE_HINT = 213;

    explicit CLinkWnd(QWidget* parent = nullptr);
    ~CLinkWnd() override;

    // Replaces the tree by a display copy of tree (none: empty) and selects
    // its root. Box texts stay empty until mfn_v_UpdateAllSummaries.
    void mfn_v_SetFilterTree(const CFilterNode* tree);
    // node becomes the root of an empty tree, else goes inside the
    // selected node (CFactorNode::mfn_v_AddAndChild); it becomes the
    // selection, its box text is computed, then layout and repaint.
    void mfn_v_AddAndNode(std::unique_ptr<CFactorNode> node);
    // The same, node going after the selected node's last alternative.
    void mfn_v_AddOrNode(std::unique_ptr<CFactorNode> node);
    // Deletes the selected node with its AND chain (its alternatives stay);
    // the selection moves to its next alternative, else its previous one,
    // else its enclosing node. Nothing without a selection.
    void mfn_v_DeleteSelectedNode();
    void mfn_v_DeleteAllNodes();
    // Moves the selected node as a drop onto target would (null: empty
    // space); the selection stays on it. False when nothing changed.
    bool mfn_b_DropSelectedNode(CFactorNode* target);
    // Selects node (null: none) and tells the page when that changes.
    void mfn_v_SelectNode(CFactorNode* node);

    // Box texts of every node from their conditions.
    void mfn_v_UpdateAllSummaries();
    void mfn_v_UpdateSummary(CFactorNode* node);
    void mfn_v_RecalcLayout();
    void mfn_v_UpdateScrollBars();
    // Layout, scroll bars and a repaint.
    void mfn_v_Refresh();

    // The node under a point of the window (painting shift included).
    CFactorNode* mfn_p_NodeAt(QPoint viewportPoint) const;
    // Where a box is drawn in the window.
    QRect mfn_x_ViewRect(const CRect& box) const;

    CFactorNode* mfn_p_GetRoot() const { return m_pRoot.get(); }
    CFactorNode* mfn_p_GetSelected() const { return m_pSelected; }
    CFactorNode* mfn_p_GetDropTarget() const { return m_pDropTarget; }
    bool mfn_b_IsDragging() const { return m_bDragging; }
    bool mfn_b_IsAutoScrolling() const { return m_xAutoScroll.isActive(); }

    // The names of file types in the box texts; the list must outlive the
    // window. Empty by default.
    void mfn_v_SetFileTypes(const CFileTypeList* fileTypes) { m_pFileTypes = fileTypes; }
    // Replaces the text metrics (tests use fixed ones); owned.
    void mfn_v_SetTextMetrics(std::unique_ptr<CLinkTextMetrics> metrics);

    // One step of the auto-scroll timer, at the last drag position.
    void mfn_v_OnAutoScroll();

signals:
    void selectionChanged();
    void nodeDoubleClicked();
    // A right click (after selecting the node under it) or the menu key.
    void contextMenuRequested(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void mfn_v_DrawNode(QPainter& painter, CFactorNode* node) const;
    void mfn_v_DragMove(QPoint point);
    void mfn_v_EndDrag();
    void mfn_v_Scroll(int dx, int dy);
    void mfn_v_UpdateCursor(QPoint point);

    QFont m_xFont;
    std::unique_ptr<CLinkTextMetrics> m_pMetrics;
    CLinkLayout m_xLayout;
    std::unique_ptr<CFactorNode> m_pRoot;
    CFactorNode* m_pSelected = nullptr;
    CFactorNode* m_pDropTarget = nullptr;
    const CFileTypeList* m_pFileTypes = nullptr;

    bool m_bPressed = false;
    bool m_bDragging = false;
    QPoint m_xPressPoint;
    QPoint m_xDragPoint;
    QTimer m_xAutoScroll;
    // Set while the layout moves the bars, so that their signals do not
    // lay the tree out again.
    bool m_bSettingBars = false;
};
