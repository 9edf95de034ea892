/*
 * Runs drag and drop inside the tree with its own mouse handling. A left press remembers the item,
 * moving far enough asks OnStartDrag through BeginDrag(), each move updates the target and asks
 * OnDragOver, and EndDrag() finishes with OnDragDrop, if the drop counts, and then OnEndDrag.
 * Escape (when enabled) and loss of focus end the drag without a drop. It also decides which
 * dialog keys the tree keeps for itself.
 */
#include "OxTreeView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

TOxTreeView::TOxTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setDragEnabled(false);   // the platform drag stays off: the tree drags on its own
    setHeaderHidden(true);
}

bool TOxTreeView::Swallowed(int key) const
{
    return (key == Qt::Key_Escape && EnableDragCancel) ||
           ((key == Qt::Key_Return || key == Qt::Key_Enter) && WantReturns) ||
           ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && WantTabs);
}

bool TOxTreeView::event(QEvent* e)
{
    // Tab and Shift+Tab reach the tree itself instead of moving the focus when it wants them.
    if (e->type() == QEvent::KeyPress && WantTabs) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    // The tree wants the keys a dialog would take (Esc, Enter) when it is set to.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        // During a drag every key is claimed, so a shortcut cannot fire in the middle of it and
        // the key arrives as an ordinary key press.
        if (Swallowed(k->key()) || m_dragging) {
            e->accept();
            return true;
        }
    }
    return QTreeWidget::event(e);
}

bool TOxTreeView::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && !m_showToolTips) {
        e->accept();
        return true;
    }
    return QTreeWidget::viewportEvent(e);
}

void TOxTreeView::keyPressEvent(QKeyEvent* e)
{
    int key = e->key();
    if (m_dragging) {
        // The drag is over before OnDragKeyDown hears of the Escape, so the handler runs after
        // OnEndDrag.
        if (key == Qt::Key_Escape && EnableDragCancel)
            EndDrag(false);
        if (OnDragKeyDown)
            OnDragKeyDown(key, e->modifiers());
    }
    QTreeWidget::keyPressEvent(e);
    // Taken here so that a dialog around the tree does not act on it as well.
    if (Swallowed(e->key()))
        e->accept();
}

void TOxTreeView::keyReleaseEvent(QKeyEvent* e)
{
    int key = e->key();
    if (m_dragging && OnDragKeyUp)
        OnDragKeyUp(key, e->modifiers());
    QTreeWidget::keyReleaseEvent(e);
}

void TOxTreeView::mousePressEvent(QMouseEvent* e)
{
    if (m_dragging) {
        e->accept();
        return;
    }
    if (e->button() == Qt::LeftButton) {
        m_pressPos = e->position().toPoint();
        m_pressItem = itemAt(m_pressPos);
    }
    QTreeWidget::mousePressEvent(e);
}

void TOxTreeView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (m_dragging) {
        DragMoveTo(pos);
        e->accept();
        return;
    }
    if ((e->buttons() & Qt::LeftButton) && m_pressItem &&
        (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        QTreeWidgetItem* item = m_pressItem;
        // Cleared before asking, so a refused drag is not offered again on every further move of
        // the same press.
        m_pressItem = nullptr;
        if (BeginDrag(item)) {
            DragMoveTo(pos);
            e->accept();
            return;
        }
    }
    QTreeWidget::mouseMoveEvent(e);
}

void TOxTreeView::mouseReleaseEvent(QMouseEvent* e)
{
    m_pressItem = nullptr;
    if (m_dragging) {
        // The target and the owner's consent are refreshed for the release point, since EndDrag()
        // relies on both.
        DragMoveTo(e->position().toPoint());
        EndDrag(true);
        e->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(e);
}

void TOxTreeView::focusOutEvent(QFocusEvent* e)
{
    // A drag without the keyboard could not be cancelled any more.
    if (m_dragging)
        EndDrag(false);
    QTreeWidget::focusOutEvent(e);
}

bool TOxTreeView::BeginDrag(QTreeWidgetItem* item)
{
    // OnStartDrag is asked last, so the owner hears only of drags that could begin; without that
    // callback there are none.
    if (m_dragging || !item || !OnStartDrag || !OnStartDrag(item))
        return false;
    m_dragging = true;
    m_accepted = false;
    m_dragItem = item;
    m_dropTarget = nullptr;
    // Key events, Escape among them, reach the tree only while it has the focus.
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    return true;
}

void TOxTreeView::DragMoveTo(const QPoint& pos)
{
    if (!m_dragging)
        return;
    m_lastPos = pos;
    m_dropTarget = itemAt(pos);
    m_accepted = OnDragOver ? OnDragOver(m_dropTarget, pos) : false;
}

void TOxTreeView::EndDrag(bool drop)
{
    if (!m_dragging)
        return;
    // Releasing over empty space is never a drop, even if OnDragOver accepted it, because there is
    // no target item.
    const bool dropping = drop && m_accepted && m_dropTarget;
    QTreeWidgetItem* target = m_dropTarget;
    // The state is cleared before the callbacks run. If OnDragDrop opens a message box, the tree
    // loses focus, and focusOutEvent() must not find a drag to cancel.
    m_dragging = false;
    m_accepted = false;
    m_dropTarget = nullptr;
    m_dragItem = nullptr;
    viewport()->unsetCursor();
    m_dragCursorIndex = 0;
    if (dropping && OnDragDrop)
        OnDragDrop(target, m_lastPos);
    if (OnEndDrag)
        OnEndDrag(dropping);
}

void TOxTreeView::SetDragCursor(int index, const QCursor& cursor)
{
    // The index is remembered even without a drag, but the cursor changes only during one;
    // EndDrag() resets both.
    m_dragCursorIndex = index;
    if (m_dragging)
        viewport()->setCursor(cursor);
}
