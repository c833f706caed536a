// Copyright (c) Kurmo Rivex developers.
#include "dialogs/LinkWnd.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "shell/GuiStrings.h"

namespace {

// Boxes are painted this far right of and below their layout position.
constexpr int kPaintShift = 2;
constexpr int kAutoScrollTimerMs = 100;

// clang-format off
const QColor kBlack(0, 0, 0);
// In mfn_v_DrawNode this colour wins over the selection colour, which wins over black.
const QColor kDropTargetColor(0, 255, 0);
const QColor kSelectedColor(0, 128, 255);
const QColor kNegatedText(255, 0, 0);
const QColor kPlainText(0, 128, 0);
const QColor kPanelColor(192, 192, 192);
// clang-format on

QRect fn_x_QRect(const CRect& box) { return QRect(box.left, box.top, box.mfn_i_Width(), box.mfn_i_Height()); }

}  // namespace

// The height is that of the font, whatever the text, so an empty text measures zero wide but a
// full line high.
CSize CQtLinkTextMetrics::mfn_x_GetTextExtent(const std::string& text) const {
    const QFontMetrics metrics(m_xFont);
    return CSize{metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))),
                 metrics.height()};
}

CLinkWnd::CLinkWnd(QWidget* parent) : QAbstractScrollArea(parent), m_xLayout(nullptr) {
    setObjectName(QString::number(kControlID));
    m_xFont = QFont(QStringLiteral("WenQuanYi Micro Hei"), 9);
    m_pMetrics = std::make_unique<CQtLinkTextMetrics>(m_xFont);
    // The layout is built with null metrics because the font they need is set only in this body.
    // It holds a plain pointer; m_pMetrics keeps the ownership.
    m_xLayout.mfn_v_SetMetrics(m_pMetrics.get());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves arrive only while a button is down, and the pointing hand over a
    // node would not appear.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    m_xAutoScroll.setInterval(kAutoScrollTimerMs);
    connect(&m_xAutoScroll, &QTimer::timeout, this, &CLinkWnd::mfn_v_OnAutoScroll);
}

CLinkWnd::~CLinkWnd() = default;

// The layout must be given the new pointer at once, since the assignment destroys the old metrics.
// Nothing is laid out again here; call mfn_v_Refresh for that.
void CLinkWnd::mfn_v_SetTextMetrics(std::unique_ptr<CLinkTextMetrics> metrics) {
    m_pMetrics = std::move(metrics);
    m_xLayout.mfn_v_SetMetrics(m_pMetrics.get());
}

// ---- Tree

void CLinkWnd::mfn_v_SetFilterTree(const CFilterNode* tree) {
    // Both plain pointers refer into the old tree and are cleared with it. The selection is
    // assigned directly, so selectionChanged is not emitted, and neither layout nor repaint
    // follows: the caller updates the summaries and then calls mfn_v_Refresh.
    m_pRoot.reset();
    m_pSelected = nullptr;
    m_pDropTarget = nullptr;
    if (tree) {
        m_pRoot = std::make_unique<CFactorNode>();
        m_pRoot->mfn_v_CopyTree(*tree);
        m_pSelected = m_pRoot.get();
    }
}

void CLinkWnd::mfn_v_AddAndNode(std::unique_ptr<CFactorNode> node) {
    // The plain pointer is kept because node is empty after the move. The tree owns the node from
    // then on.
    CFactorNode* added = node.get();
    if (!m_pRoot) {
        m_pRoot = std::move(node);
    } else if (m_pSelected) {
        m_pSelected->mfn_v_AddAndChild(std::move(node));
    } else {
        m_pRoot->mfn_v_AddAndChild(std::move(node));
    }
    // The box text comes before mfn_v_Refresh, so that the layout works with the final text.
    mfn_v_UpdateSummary(added);
    mfn_v_SelectNode(added);
    mfn_v_Refresh();
}

void CLinkWnd::mfn_v_AddOrNode(std::unique_ptr<CFactorNode> node) {
    CFactorNode* added = node.get();
    if (!m_pRoot) {
        m_pRoot = std::move(node);
    } else {
        (m_pSelected ? m_pSelected : m_pRoot.get())->mfn_v_AppendOrAlternative(std::move(node));
    }
    mfn_v_UpdateSummary(added);
    mfn_v_SelectNode(added);
    mfn_v_Refresh();
}

void CLinkWnd::mfn_v_DeleteSelectedNode() {
    if (!m_pSelected || !m_pRoot) return;
    CFactorNode* doomed = m_pSelected;
    // The selection moves while the doomed node is still linked, since its neighbours are found
    // through it. Receivers of selectionChanged therefore still see the old tree.
    mfn_v_SelectNode(fn_p_SelectionAfterDelete(doomed));
    // The drop target may lie inside the branch about to be freed.
    m_pDropTarget = nullptr;
    fn_p_UnlinkNode(m_pRoot, doomed).reset();
    mfn_v_Refresh();
}

// The tree is gone before the signal is sent, so receivers find no root. The old selection is only
// compared by address in mfn_v_SelectNode, not read.
void CLinkWnd::mfn_v_DeleteAllNodes() {
    m_pRoot.reset();
    m_pDropTarget = nullptr;
    mfn_v_SelectNode(nullptr);
    mfn_v_Refresh();
}

// A refused drop returns before any layout or repaint. The selected pointer stays valid because
// the node is moved, not copied.
bool CLinkWnd::mfn_b_DropSelectedNode(CFactorNode* target) {
    if (!fn_b_DropNode(m_pRoot, m_pSelected, target)) return false;
    mfn_v_Refresh();
    return true;
}

void CLinkWnd::mfn_v_SelectNode(CFactorNode* node) {
    // Selecting the same node again is silent, so a repeated click causes no second signal.
    if (node == m_pSelected) return;
    m_pSelected = node;
    viewport()->update();
    emit selectionChanged();
}

void CLinkWnd::mfn_v_UpdateAllSummaries() {
    if (!m_pRoot) return;
    m_pRoot->mfn_v_ForEachDisplayNode([this](CFactorNode& node) { mfn_v_UpdateSummary(&node); });
}

void CLinkWnd::mfn_v_UpdateSummary(CFactorNode* node) {
    // Stands in until mfn_v_SetFileTypes is called, so that the summary always has a list to refer
    // to.
    static const CFileTypeList kNoFileTypes;
    if (node) node->mfn_v_UpdateSummary(m_pFileTypes ? *m_pFileTypes : kNoFileTypes);
}

// ---- Layout and scrolling

void CLinkWnd::mfn_v_RecalcLayout() {
    m_xLayout.mfn_v_RecalcLayout(m_pRoot.get(), CSize{viewport()->width(), viewport()->height()});
}

void CLinkWnd::mfn_v_UpdateScrollBars() {
    // The size the viewport would have without scroll bars, so the decision to show them does not
    // depend on whether they are shown now.
    const QSize client = maximumViewportSize();
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const SLinkScrollBars bars = m_xLayout.mfn_x_GetScrollBars(CSize{client.width(), client.height()}, extent, extent);
    // Setting a value calls scrollContentsBy, and changing a policy can resize the viewport; both
    // handlers return early from their own work while this is set.
    m_bSettingBars = true;
    auto apply = [](QScrollBar* qbar, const SLinkScrollBar& bar, int32_t& pos) {
        if (!bar.m_bShown) pos = 0;
        // The last position that still shows a whole page.
        qbar->setRange(0, bar.m_bShown ? std::max(0, bar.m_iMax - bar.m_iPage + 1) : 0);
        // With a maximum of 99 and a page of 40 the range above ends at 60, where units 60 to 99
        // fill the page. A tree that shrinks has its position pulled back into the new range
        // below.
        qbar->setPageStep(std::max(1, bar.m_iPage));
        qbar->setSingleStep(1);
        pos = std::clamp(pos, 0, qbar->maximum());
        qbar->setValue(pos);
    };
    apply(horizontalScrollBar(), bars.m_xHorz, m_xLayout.m_iHorzPos);
    apply(verticalScrollBar(), bars.m_xVert, m_xLayout.m_iVertPos);
    setHorizontalScrollBarPolicy(bars.m_xHorz.m_bShown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(bars.m_xVert.m_bShown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_bSettingBars = false;
}

// The first layout gives the extents from which the bars are worked out. Setting the bars may
// change both the scroll position and the viewport size, so the boxes are placed a second time.
void CLinkWnd::mfn_v_Refresh() {
    mfn_v_RecalcLayout();
    mfn_v_UpdateScrollBars();
    mfn_v_RecalcLayout();
    viewport()->update();
}

// The base class's pixel offsets are not used: the bar values go to the layout, which places the
// boxes anew for the position.
void CLinkWnd::scrollContentsBy(int /*dx*/, int /*dy*/) {
    if (m_bSettingBars) return;
    m_xLayout.m_iHorzPos = horizontalScrollBar()->value();
    m_xLayout.m_iVertPos = verticalScrollBar()->value();
    mfn_v_RecalcLayout();
    viewport()->update();
}

void CLinkWnd::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (!m_bSettingBars) mfn_v_Refresh();
}

// Goes through the bars, which limit the value to their range and call scrollContentsBy when it
// changes. At the end of the range a step has no effect.
void CLinkWnd::mfn_v_Scroll(int dx, int dy) {
    if (dx) horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    if (dy) verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

void CLinkWnd::mfn_v_OnAutoScroll() {
    if (!m_bDragging) {
        m_xAutoScroll.stop();
        return;
    }
    // A mouse held still sends no moves, so the stored point is used. In a viewport 300 wide, x =
    // -5 scrolls by -1, x = 300 by +1, and 0 to 299 not at all.
    const QPoint point = m_xDragPoint;
    const QSize size = viewport()->size();
    mfn_v_Scroll(point.x() < 0 ? -1 : (point.x() >= size.width() ? 1 : 0),
                 point.y() < 0 ? -1 : (point.y() >= size.height() ? 1 : 0));
}

// ---- Hit test and painting

CFactorNode* CLinkWnd::mfn_p_NodeAt(QPoint viewportPoint) const {
    // Takes off the shift that paintEvent adds, so that a click meets the box as drawn.
    return fn_p_HitTest(CPoint{viewportPoint.x() - kPaintShift, viewportPoint.y() - kPaintShift}, m_pRoot.get());
}

QRect CLinkWnd::mfn_x_ViewRect(const CRect& box) const {
    return fn_x_QRect(box).translated(kPaintShift, kPaintShift);
}

void CLinkWnd::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // The viewport does not fill its own background, so the exposed area must be cleared here.
    painter.fillRect(event->rect(), Qt::white);
    painter.setFont(m_xFont);
    painter.setPen(kBlack);
    if (!m_pRoot) {
        const QString hint = QString::fromStdString(fn_s_LoadGuiString(IDS_EMPTY_TREE_HINT));
        painter.drawText(viewport()->rect().adjusted(10, 10, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         hint);
        return;
    }
    painter.translate(kPaintShift, kPaintShift);
    mfn_v_DrawNode(painter, m_pRoot.get());
}

void CLinkWnd::mfn_v_DrawNode(QPainter& painter, CFactorNode* node) const {
    // Drawn chain by chain: alternatives in a loop, inner chains nested.
    for (; node; node = node->mfn_p_Next()) {
        const QRect box = fn_x_QRect(node->m_rcBox);
        const QColor frame = node == m_pDropTarget ? kDropTargetColor : (node == m_pSelected ? kSelectedColor : kBlack);
        painter.setPen(QPen(frame, 2));
        painter.setBrush(Qt::white);
        // The frame pen is 2 wide and centred on the outline; pulling the rectangle in by 1 keeps
        // the whole frame within the box.
        painter.drawRect(box.adjusted(1, 1, -1, -1));
        painter.setBrush(Qt::NoBrush);

        const int lineHeight = m_xLayout.mfn_i_GetLineHeight();
        const QRect band(box.left(), box.top() + 2, box.width(), lineHeight);
        painter.setPen(node->m_xItem.m_bNot ? kNegatedText : kPlainText);
        painter.drawText(band, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                         QString::fromUtf8(node->m_sBoxText.data(), static_cast<qsizetype>(node->m_sBoxText.size())));
        painter.setPen(kBlack);
        if (CFactorNode* inner = node->mfn_p_Inner()) {
            // QRect::right() is the last pixel inside, hence the +1 before the margin. A box with
            // left 0 and width 100 has right() 99 and a panel from 6 to 93, which leaves 6 pixels
            // on each side.
            const QRect panel(QPoint(box.left() + 6, band.bottom() + 1 + 2),
                              QPoint(box.right() + 1 - 6 - 1, box.bottom() + 1 - 6 - 1));
            painter.fillRect(panel, kPanelColor);
            painter.drawText(panel.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             QStringLiteral("and"));
            // Inner boxes are drawn after the panel, which would otherwise cover them. The depth
            // of recursion follows the nesting of AND chains, not the number of alternatives.
            mfn_v_DrawNode(painter, inner);
        }
        if (node->mfn_p_Next()) {
            painter.drawText(QRect(box.right() + 1 + 2, box.top(), 2 * m_xLayout.mfn_i_GetCharWidth(), lineHeight),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QStringLiteral("or"));
        }
    }
}

// ---- Mouse

void CLinkWnd::mfn_v_UpdateCursor(QPoint point) {
    // Dragging is tested first because m_bPressed stays set during a drag.
    if (m_bDragging) {
        viewport()->setCursor(Qt::ClosedHandCursor);
    } else if (m_bPressed) {
        viewport()->setCursor(Qt::OpenHandCursor);
    } else if (mfn_p_NodeAt(point)) {
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->setCursor(Qt::ArrowCursor);
    }
}

void CLinkWnd::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    CFactorNode* node = mfn_p_NodeAt(point);
    // A click on empty space keeps the current selection.
    if (!node) return;
    mfn_v_SelectNode(node);
    // Any button selects, but only the left one can begin a drag.
    if (event->button() == Qt::LeftButton) {
        m_bPressed = true;
        m_xPressPoint = point;
        mfn_v_UpdateCursor(point);
    }
}

void CLinkWnd::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // The drag starts once the distance across plus down reaches Qt's threshold: with a threshold
    // of 10, a move of 6 and 5 counts as 11. Smaller movements remain a click.
    if (m_bPressed && !m_bDragging && (event->buttons() & Qt::LeftButton) && m_pSelected &&
        (point - m_xPressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        m_bDragging = true;
        m_pDropTarget = nullptr;
    }
    if (m_bDragging) mfn_v_DragMove(point);
    mfn_v_UpdateCursor(point);
}

void CLinkWnd::mfn_v_DragMove(QPoint point) {
    m_xDragPoint = point;
    CFactorNode* candidate = nullptr;
    if (viewport()->rect().contains(point)) {
        m_xAutoScroll.stop();
        candidate = mfn_p_NodeAt(point);
    } else if (!m_xAutoScroll.isActive()) {
        // Started only when idle: starting a running timer begins its interval again, and steady
        // mouse movement would hold off the scrolling.
        m_xAutoScroll.start();
    }
    if (candidate == m_pDropTarget) return;
    // A node that cannot take the selected one is not marked. Outside the viewport the candidate
    // is null, which clears the mark.
    m_pDropTarget = candidate && fn_b_CanDropOn(m_pSelected, candidate) ? candidate : nullptr;
    viewport()->update();
}

// Only ends the drag state; the move itself is made by mouseReleaseEvent, so a lost grab can call
// this without changing the tree.
void CLinkWnd::mfn_v_EndDrag() {
    m_bDragging = false;
    m_pDropTarget = nullptr;
    m_xAutoScroll.stop();
    viewport()->update();
}

void CLinkWnd::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // Read before mfn_v_EndDrag clears it.
    const bool wasDragging = m_bDragging;
    m_bPressed = false;
    if (wasDragging) {
        mfn_v_EndDrag();
        // The node is looked up anew because mfn_v_EndDrag has cleared the drop target. No node
        // under the point means a drop on empty space; a release outside the viewport drops
        // nothing.
        if (m_pSelected && m_pRoot && viewport()->rect().contains(point))
            mfn_b_DropSelectedNode(mfn_p_NodeAt(point));
    }
    mfn_v_UpdateCursor(point);
}

void CLinkWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first press of the double click has already selected the node, so the signal needs no
    // argument.
    if (event->button() == Qt::LeftButton && mfn_p_NodeAt(event->position().toPoint())) emit nodeDoubleClicked();
}

bool CLinkWnd::viewportEvent(QEvent* event) {
    // A lost grab (another window took the mouse) ends a drag like a release
    // outside the window.
    if (event->type() == QEvent::UngrabMouse && m_bDragging) {
        m_bPressed = false;
        mfn_v_EndDrag();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void CLinkWnd::contextMenuEvent(QContextMenuEvent* event) { emit contextMenuRequested(event->globalPos()); }
