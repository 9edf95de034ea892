/*
 * Decides where a dragged tree item may go and shows the answer as a cursor. During a drag Begin
 * records the source, each DragOver updates target and mode and lets GetDragCursor set the view's
 * cursor, and End clears the items. CanDrop judges only the recorded state, so Source, Target and
 * Mode must be current when it is asked. Items carry their nodes as data, and the cursors are
 * drawn in code once and then kept.
 */
#include "Q7CDrag.h"

#include "OxTreeView.h"
#include "Q7CNodes.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QTreeWidgetItem>
#include <cassert>

void SetItemNode(QTreeWidgetItem* item, TQ7Node* node)
{
    // The pointer is stored as a plain integer: the item neither owns the node nor notices its
    // deletion, so it must not be read through after the node is gone.
    item->setData(0, Q7NodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
}

TQ7Node* ItemNode(const QTreeWidgetItem* item)
{
    if (!item)
        return nullptr;
    // An item that was never given a node yields 0 here, hence a null pointer.
    return reinterpret_cast<TQ7Node*>(item->data(0, Q7NodeRole).value<quintptr>());
}

// ---- Cursors ----

namespace {

// Seven slots let the indexes 1 to 6 be used directly; RegisterCursors leaves slot 0 alone.
QCursor g_cursors[7];
bool g_registered = false;

void DrawArrow(QPainter& p)
{
    // The tip lies at (0, 0), which is also the hot spot of the arrow cursors.
    const QPolygon arrow({QPoint(0, 0), QPoint(0, 16), QPoint(4, 12), QPoint(7, 18), QPoint(9, 17),
                          QPoint(6, 11), QPoint(11, 11)});
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
}

void DrawPlus(QPainter& p, int x, int y)
{
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(x - 3, y, x + 3, y);
    p.drawLine(x, y - 3, x, y + 3);
}

QCursor MakeCursor(int index)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    switch (index) {
    case crQ7NoDrop:
        // A struck-through circle.
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRect(6, 6, 18, 18));
        p.drawLine(9, 21, 21, 9);
        break;
    case crQ7DropIns:
    case crQ7DropInsPlus:
        // Arrow with a bar above a page: goes in front of the target.
        DrawArrow(p);
        p.fillRect(QRect(12, 18, 16, 3), Qt::black);
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(QRect(14, 22, 12, 8));
        if (index == crQ7DropInsPlus)
            DrawPlus(p, 27, 5);
        break;
    case crQ7DropAdd:
    case crQ7DropAddPlus:
        // Arrow with a page and an indented page below it: goes under the target.
        DrawArrow(p);
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(QRect(12, 16, 12, 7));
        p.drawRect(QRect(17, 24, 12, 7));
        if (index == crQ7DropAddPlus)
            DrawPlus(p, 27, 5);
        break;
    case crV5Busy:
        // An hourglass.
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygon({QPoint(8, 2), QPoint(24, 2), QPoint(16, 16)}));
        p.drawPolygon(QPolygon({QPoint(16, 16), QPoint(24, 30), QPoint(8, 30)}));
        p.fillRect(QRect(6, 0, 20, 2), Qt::black);
        p.fillRect(QRect(6, 30, 20, 2), Qt::black);
        break;
    default:
        break;
    }
    p.end();
    // The circle and the hourglass point with their middle, the arrows with their tip.
    const QPoint hot = index == crQ7NoDrop || index == crV5Busy ? QPoint(15, 15) : QPoint(0, 0);
    return QCursor(pm, hot.x(), hot.y());
}

}

void RegisterCursors()
{
    // Pixmaps need the running GUI application, so the drawing waits for this call instead of
    // happening at static initialisation.
    if (g_registered)
        return;
    for (int i = crQ7NoDrop; i <= crV5Busy; ++i)
        g_cursors[i] = MakeCursor(i);
    g_registered = true;
}

QCursor Q7Cursor(int index)
{
    if (index < crQ7NoDrop || index > crV5Busy)
        return QCursor(Qt::ArrowCursor);
    RegisterCursors();
    return g_cursors[index];
}

QString Q7CursorName(int index)
{
    switch (index) {
    case crQ7NoDrop: return QStringLiteral("Q7CNODROP");
    case crQ7DropIns: return QStringLiteral("Q7CDROPINS");
    case crQ7DropAdd: return QStringLiteral("Q7CDROPADD");
    case crQ7DropInsPlus: return QStringLiteral("Q7CDROPINSPLUS");
    case crQ7DropAddPlus: return QStringLiteral("Q7CDROPADDPLUS");
    case crV5Busy: return QStringLiteral("V5BUSY");
    default: return {};
    }
}

// ---- Drop mode ----

int Q7DropMode(bool targetIsTop, bool targetIsChapter, int y, const QRect& targetRect)
{
    if (targetIsTop)
        return DropAddChild;
    // For a chapter at top 40 and 20 high the middle is 50: y 50 still means before it, y 51 into
    // it.
    const int middle = targetRect.top() + targetRect.height() / 2;
    if (targetIsChapter && y > middle)
        return DropAddChild;
    return DropInsertBefore;
}

// ---- Drag object ----

TQ7CDragObject::TQ7CDragObject(TOxTreeView* view) : View(view), NodeOf(&ItemNode)
{
    assert(view);
}

bool TQ7CDragObject::CanDrop() const
{
    if (!Source || !Target)
        return false;
    TQ7Node* source = NodeOf(Source);
    TQ7Node* target = NodeOf(Target);
    if (!source || !target)
        return false;
    // Climbs from the target to the root, which refuses a drop on the source itself and anywhere
    // inside its own subtree.
    for (const QTreeWidgetItem* it = Target; it; it = it->parent())
        if (it == Source)
            return false;
    // A chapter may go only to a chapter, a position to a chapter or another position; a source of
    // any other kind cannot be dropped.
    if (source->Kind == NodeKindChapter) {
        if (target->Kind != NodeKindChapter)
            return false;
    } else if (source->Kind == NodeKindPosition) {
        if (target->Kind != NodeKindChapter && target->Kind != NodeKindPosition)
            return false;
    } else {
        return false;
    }
    // Before the root there is no place.
    if (Mode == DropInsertBefore && !target->Parent)
        return false;
    // The node has the last word, once the general rules are met.
    return source->CanMoveTo(target);
}

int TQ7CDragObject::GetDragCursor()
{
    // No drop is the starting point, so a refused drop or an unknown mode keeps that cursor.
    int index = crQ7NoDrop;
    if (CanDrop() && (Mode == DropAddChild || Mode == DropInsertBefore))
        index = Mode == DropAddChild ? crQ7DropAdd : crQ7DropIns;
    View->SetDragCursor(index, Q7Cursor(index));
    return index;
}

void TQ7CDragObject::Begin(QTreeWidgetItem* source)
{
    Dragging = true;
    Source = source;
    // Until the first DragOver there is no target, and CanDrop answers false.
    Target = nullptr;
    Mode = DropAddChild;
}

bool TQ7CDragObject::DragOver(QTreeWidgetItem* target, int y)
{
    // Stored even when null, so that leaving the items also withdraws an earlier permission.
    Target = target;
    if (!Dragging || !target) {
        View->SetDragCursor(crQ7NoDrop, Q7Cursor(crQ7NoDrop));
        return false;
    }
    const TQ7Node* node = NodeOf(target);
    const bool top = target->parent() == nullptr;
    const bool chapter = node && node->Kind == NodeKindChapter;
    // The mode has to be set before GetDragCursor, since CanDrop refuses some targets by mode.
    // Both y and the item's rectangle are in viewport coordinates.
    Mode = Q7DropMode(top, chapter, y, View->visualItemRect(target));
    return GetDragCursor() != crQ7NoDrop;
}

void TQ7CDragObject::End()
{
    // Mode keeps its last value; Begin resets it.
    Dragging = false;
    Source = nullptr;
    Target = nullptr;
}
