#pragma once
// A tree whose drag the user can cancel with Esc and that hears keys while dragging. The drag
// is the tree's own (mouse press, move, release over its items), not a platform drag: a
// platform drag runs its own event loop and cannot be finished or cancelled from inside.
#include <QCursor>
#include <QTreeWidget>
#include <functional>

class TOxTreeView : public QTreeWidget {
public:
    explicit TOxTreeView(QWidget* parent = nullptr);

    bool EnableDragCancel = true;
    bool WantReturns = false;
    bool WantTabs = false;
    // Tool tips of items (off: the tree swallows tool-tip requests).
    bool ShowToolTips() const { return m_showToolTips; }
    void SetShowToolTips(bool value) { m_showToolTips = value; }

    // Keys pressed and released while a drag is in progress; the key may be changed.
    std::function<void(int& key, Qt::KeyboardModifiers shift)> OnDragKeyDown;
    std::function<void(int& key, Qt::KeyboardModifiers shift)> OnDragKeyUp;
    // A drag is about to start from item; false keeps the tree from dragging. Without the
    // hook the tree does not drag at all.
    std::function<bool(QTreeWidgetItem* item)> OnStartDrag;
    // The mouse moved to pos (viewport coordinates) over target (none outside the items);
    // answers whether a drop there is accepted.
    std::function<bool(QTreeWidgetItem* target, const QPoint& pos)> OnDragOver;
    // The button was released over an accepted target.
    std::function<void(QTreeWidgetItem* target, const QPoint& pos)> OnDragDrop;
    // The drag ended, dropped or not.
    std::function<void(bool dropped)> OnEndDrag;

    bool Dragging() const { return m_dragging; }
    QTreeWidgetItem* DragItem() const { return m_dragItem; }
    // The item under the mouse during a drag; none before the first move and outside items.
    QTreeWidgetItem* DropTarget() const { return m_dropTarget; }
    bool DropAccepted() const { return m_accepted; }

    // Starts a drag of item as the mouse would (false when refused or already dragging).
    bool BeginDrag(QTreeWidgetItem* item);
    // The mouse during a drag (viewport coordinates).
    void DragMoveTo(const QPoint& pos);
    // Ends a drag: drop true drops on an accepted target, false cancels.
    void EndDrag(bool drop);

    // The cursor shown during a drag; the drag object chooses it.
    void SetDragCursor(int index, const QCursor& cursor);
    int DragCursorIndex() const { return m_dragCursorIndex; }

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool Swallowed(int key) const;

    bool m_showToolTips = true;
    bool m_dragging = false;
    bool m_accepted = false;
    QTreeWidgetItem* m_dragItem = nullptr;
    QTreeWidgetItem* m_dropTarget = nullptr;
    QTreeWidgetItem* m_pressItem = nullptr;
    QPoint m_pressPos;
    QPoint m_lastPos;
    int m_dragCursorIndex = 0;
};
