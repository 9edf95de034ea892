#pragma once
// The estimate tree's drag: whether a dragged node may be dropped on the node under the mouse,
// where it goes, and which cursor says so; and the program's own cursors.
#include <QCursor>
#include <QRect>
#include <QString>
#include <functional>

class QTreeWidgetItem;
class TOxTreeView;
class TQ7Node;

// The item data role that holds an item's node (the estimate window stores it there).
constexpr int Q7NodeRole = Qt::UserRole + 71;
void SetItemNode(QTreeWidgetItem* item, TQ7Node* node);
TQ7Node* ItemNode(const QTreeWidgetItem* item);

// The program's cursors by index.
enum TQ7CCursor : int {
    crQ7NoDrop = 1,
    crQ7DropIns = 2,
    crQ7DropAdd = 3,
    crQ7DropInsPlus = 4,
    crQ7DropAddPlus = 5,
    crV5Busy = 6,
};
// Makes the six cursors (own artwork); GUI thread, once at start (later calls do nothing).
void RegisterCursors();
// The cursor of an index 1..6 (registered on first use); the arrow for another index.
QCursor Q7Cursor(int index);
// The name the cursor is known by ("Q7CNODROP" ...); empty for another index.
QString Q7CursorName(int index);

// Drop modes: into the target as its last child, before the target.
constexpr int DropAddChild = 2;
constexpr int DropInsertBefore = 4;

// Where a node dropped at height y over the target item (its rectangle in the same
// coordinates) goes: into the top item always, into a chapter when y lies below its middle,
// else before the target.
int Q7DropMode(bool targetIsTop, bool targetIsChapter, int y, const QRect& targetRect);

class TQ7CDragObject {
public:
    // view is required (asserted).
    explicit TQ7CDragObject(TOxTreeView* view);

    bool Dragging = false;
    bool Flag2 = false;
    TOxTreeView* View;
    QTreeWidgetItem* Source = nullptr;
    QTreeWidgetItem* Target = nullptr;
    bool Flag3 = false;
    int Mode = DropAddChild;

    // The node an item holds (ItemNode unless replaced).
    std::function<TQ7Node*(const QTreeWidgetItem*)> NodeOf;

    bool CanDrop() const;
    // Chooses the view's drag cursor for the current source, target and mode and returns its
    // index: 3 add, 2 insert, 1 no drop.
    int GetDragCursor();

    // The start of a drag of source: dragging, no target, mode 2.
    void Begin(QTreeWidgetItem* source);
    // The mouse over target at y (viewport coordinates): target, mode, cursor; whether the
    // drop is allowed.
    bool DragOver(QTreeWidgetItem* target, int y);
    void End();
};
