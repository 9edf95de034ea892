// The tree with its own drag, the rich edit, the editable grid, the drag object and the
// colour panel, driven with real widgets.
#include "OxGrids.h"
#include "OxRichEditEx.h"
#include "OxTreeView.h"
#include "Q7CCfgColors.h"
#include "Q7CDrag.h"

#include "Q7CConfigWindow.h"
#include "Q7CData.h"
#include "Q7CNodes.h"
#include "Q7CReg.h"

#include <q7/prompts.h>

#include <gtest/gtest.h>
#include <testenv.h>

#include <QListWidget>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// Delivers the press and the release straight to the widget, one after the other, before
// returning. The widget must still exist after the press, since the release goes to the same
// pointer even when the press closed or hid something.
void SendKey(QWidget* w, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

// The position is in the widget's own coordinates and the global one is derived from it. As Qt
// expects, button is the one that caused the event and buttons those held afterwards: a move
// passes NoButton with LeftButton held, a release passes LeftButton with none held.
void SendMouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A tree of three items, each dragging allowed, recording what the drag reports.
struct DragRig {
    TOxTreeView tree;
    QTreeWidgetItem* a;
    QTreeWidgetItem* b;
    QTreeWidgetItem* c;
    QList<int> keysDown;
    QList<int> keysUp;
    QList<QTreeWidgetItem*> drops;
    // Gets one entry for each finished drag: true after a drop, false when the drag ended without
    // one.
    QList<bool> ends;

    // The hooks capture this, so a rig has to stay where it was built and must not be copied. The
    // three items are top-level items of the tree, which deletes them. Tests replace single hooks
    // after construction to change one answer.
    DragRig()
    {
        a = new QTreeWidgetItem(&tree, {QStringLiteral("A")});
        b = new QTreeWidgetItem(&tree, {QStringLiteral("B")});
        c = new QTreeWidgetItem(&tree, {QStringLiteral("C")});
        tree.OnStartDrag = [](QTreeWidgetItem*) { return true; };
        // Accepts any item as a target but not the empty space below the rows, where the item is
        // null.
        tree.OnDragOver = [](QTreeWidgetItem* t, const QPoint&) { return t != nullptr; };
        tree.OnDragDrop = [this](QTreeWidgetItem* t, const QPoint&) { drops.append(t); };
        tree.OnEndDrag = [this](bool dropped) { ends.append(dropped); };
        tree.OnDragKeyDown = [this](int& key, Qt::KeyboardModifiers) { keysDown.append(key); };
        tree.OnDragKeyUp = [this](int& key, Qt::KeyboardModifiers) { keysUp.append(key); };
        tree.resize(200, 200);
        // The tree is shown so that its rows are laid out; the tests take their mouse positions
        // from the row rectangles.
        tree.show();
    }
    // The rectangle is in viewport coordinates, which is why the tests send mouse events to the
    // viewport and not to the tree itself.
    QPoint Center(QTreeWidgetItem* item) { return tree.visualItemRect(item).center(); }
};

}

// ---- Tree ----

TEST(TreeDragTest, MouseDragDropsOnTheItemUnderTheButton)
{
    DragRig rig;
    QWidget* vp = rig.tree.viewport();
    SendMouse(vp, QEvent::MouseButtonPress, rig.Center(rig.a), Qt::LeftButton, Qt::LeftButton);
    // This single move from A to B, with the button held, has to start the drag. The dragged item
    // must be the one pressed, A, and not B, which is under the pointer by then.
    SendMouse(vp, QEvent::MouseMove, rig.Center(rig.b), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(rig.tree.Dragging());
    EXPECT_EQ(rig.tree.DragItem(), rig.a);
    SendMouse(vp, QEvent::MouseMove, rig.Center(rig.c), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(rig.tree.DropTarget(), rig.c);
    SendMouse(vp, QEvent::MouseButtonRelease, rig.Center(rig.c), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(rig.tree.Dragging());
    EXPECT_EQ(rig.drops, QList<QTreeWidgetItem*>({rig.c}));
    EXPECT_EQ(rig.ends, QList<bool>({true}));
}

TEST(TreeDragTest, NoDragWithoutStartHookOrWhenRefused)
{
    // The first run has no start hook at all, the second has one that says no. Both must act like
    // a plain click and move: no drag, no drop and no end report, because a drag that never began
    // has nothing to end.
    for (bool hooked : {false, true}) {
        SCOPED_TRACE(hooked);
        DragRig rig;
        if (hooked)
            rig.tree.OnStartDrag = [](QTreeWidgetItem*) { return false; };
        else
            rig.tree.OnStartDrag = nullptr;
        QWidget* vp = rig.tree.viewport();
        SendMouse(vp, QEvent::MouseButtonPress, rig.Center(rig.a), Qt::LeftButton, Qt::LeftButton);
        SendMouse(vp, QEvent::MouseMove, rig.Center(rig.c), Qt::NoButton, Qt::LeftButton);
        SendMouse(vp, QEvent::MouseButtonRelease, rig.Center(rig.c), Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(rig.tree.Dragging());
        EXPECT_TRUE(rig.drops.isEmpty());
        EXPECT_TRUE(rig.ends.isEmpty());
    }
}

TEST(TreeDragTest, KeysDuringAndOutsideADrag)
{
    struct Case {
        const char* name;
        bool cancelEnabled;
        bool dragging;
        int key;
        bool stillDragging;
        QList<int> keysDown;
    };
    const Case cases[] = {
        {"Esc ends the drag and is reported", true, true, Qt::Key_Escape, false, {Qt::Key_Escape}},
        {"Esc without cancel is only reported", false, true, Qt::Key_Escape, true, {Qt::Key_Escape}},
        {"another key is reported", true, true, Qt::Key_Control, true, {Qt::Key_Control}},
        {"outside a drag nothing is reported", true, false, Qt::Key_Escape, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DragRig rig;
        rig.tree.EnableDragCancel = c.cancelEnabled;
        if (c.dragging) {
            ASSERT_TRUE(rig.tree.BeginDrag(rig.a));
            // Moving to C first gives the drag an accepted target, so a later release would really
            // drop there unless the key had ended the drag.
            rig.tree.DragMoveTo(rig.Center(rig.c));
            ASSERT_TRUE(rig.tree.DropAccepted());
        }
        SendKey(&rig.tree, c.key);
        EXPECT_EQ(rig.tree.Dragging(), c.stillDragging);
        EXPECT_EQ(rig.keysDown, c.keysDown);
        // The key's release is sent after its press. When Esc ends the drag on the press, the
        // release arrives outside a drag and is not reported, so keysUp stays empty while keysDown
        // holds Esc. When the drag goes on, both lists hold the same key.
        EXPECT_EQ(rig.keysUp, c.stillDragging ? c.keysDown : QList<int>());
        // A drag ended by Esc drops nothing, even when the release follows over an item.
        SendMouse(rig.tree.viewport(), QEvent::MouseButtonRelease, rig.Center(rig.c), Qt::LeftButton,
                  Qt::NoButton);
        if (c.dragging && !c.stillDragging) {
            EXPECT_TRUE(rig.drops.isEmpty());
            EXPECT_EQ(rig.ends, QList<bool>({false}));
        }
        // Where the drag survived the key, the same release completes it and C is the one drop.
        if (c.stillDragging) {
            EXPECT_EQ(rig.drops, QList<QTreeWidgetItem*>({rig.c}));
        }
    }
}

TEST(TreeDragTest, ReleaseOverNoItemOrRefusedTargetDropsNothing)
{
    DragRig rig;
    // Only B is accepted now. C is a real item under the pointer, yet EndDrag(true), which asks
    // for a drop, must end as a refused one: nothing in drops and false in ends.
    rig.tree.OnDragOver = [&](QTreeWidgetItem* t, const QPoint&) { return t == rig.b; };
    ASSERT_TRUE(rig.tree.BeginDrag(rig.a));
    rig.tree.DragMoveTo(rig.Center(rig.c));
    EXPECT_FALSE(rig.tree.DropAccepted());
    rig.tree.EndDrag(true);
    EXPECT_TRUE(rig.drops.isEmpty());
    EXPECT_EQ(rig.ends, QList<bool>({false}));
}

TEST(TreeDragTest, WantedKeysStayInTheTreeInsideADialog)
{
    struct Case {
        const char* name;
        int key;
        bool cancel, returns, tabs;
        bool dialogCloses;
    };
    const Case cases[] = {
        {"Esc wanted", Qt::Key_Escape, true, false, false, false},
        {"Esc not wanted", Qt::Key_Escape, false, false, false, true},
        {"Enter wanted", Qt::Key_Return, false, true, false, false},
        {"Enter not wanted", Qt::Key_Return, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* tree = new TOxTreeView(&dialog);
        layout->addWidget(tree);
        new QTreeWidgetItem(tree, {QStringLiteral("A")});
        tree->EnableDragCancel = c.cancel;
        tree->WantReturns = c.returns;
        tree->WantTabs = c.tabs;
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        // A key the tree does not take travels up to the dialog. There Enter clicks the default
        // button, which accepts, and Esc rejects; both emit finished, so closed shows whether the
        // key got out of the tree. Without a default button the Enter cases would prove nothing.
        ok->setDefault(true);
        layout->addWidget(ok);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        bool closed = false;
        QObject::connect(&dialog, &QDialog::finished, [&](int) { closed = true; });
        dialog.show();
        tree->setFocus();
        SendKey(tree, c.key);
        EXPECT_EQ(closed, c.dialogCloses);
    }
}

TEST(TreeDragTest, TabStaysInTheTreeWhenWanted)
{
    for (bool wanted : {false, true}) {
        SCOPED_TRACE(wanted);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* tree = new TOxTreeView(&host);
        auto* edit = new QLineEdit(&host);
        layout->addWidget(tree);
        layout->addWidget(edit);
        tree->WantTabs = wanted;
        host.show();
        // A widget reports hasFocus only while its window is the active one, so the window is
        // activated before focus is set and checked.
        QApplication::setActiveWindow(&host);
        tree->setFocus();
        ASSERT_TRUE(tree->hasFocus());
        SendKey(tree, Qt::Key_Tab);
        // An unwanted Tab moves the focus on to the line edit, the next widget in the layout; a
        // wanted one leaves it in the tree.
        EXPECT_EQ(tree->hasFocus(), wanted);
    }
}

// ---- Drop mode, drag object and cursors ----

TEST(DropModeTest, WhereADropGoes)
{
    const QRect rect(0, 40, 100, 20);   // middle at 50
    struct Case {
        bool top, chapter;
        int y;
        int mode;
    };
    // The top item takes a drop as a child wherever the pointer is. Below it a chapter is split at
    // its middle: y 50 still inserts before it, y 51 adds a child. A position cannot take
    // children, so both 41 and 59 insert before it.
    const Case cases[] = {
        {true, true, 41, DropAddChild},   {true, true, 59, DropAddChild},
        {false, true, 41, DropInsertBefore}, {false, true, 50, DropInsertBefore},
        {false, true, 51, DropAddChild},  {false, true, 59, DropAddChild},
        {false, false, 41, DropInsertBefore}, {false, false, 59, DropInsertBefore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << c.chapter << " y " << c.y);
        EXPECT_EQ(Q7DropMode(c.top, c.chapter, c.y, rect), c.mode);
    }
}

namespace {

// Root { C1 { P1, C2 { P2 } }, C3, P3 } in a document and a tree showing it.
struct TreeRig {
    // Declared before the tree, so it is destroyed after it: the tree items refer to nodes of this
    // document.
    std::unique_ptr<TQ7Data> data = std::make_unique<TQ7Data>();
    TOxTreeView tree;
    QMap<QString, TQ7Node*> nodes;
    QMap<QString, QTreeWidgetItem*> items;

    // Builds a node and its tree item together and links them, so both hierarchies keep the same
    // shape. An empty parent name finds nothing in the map, which gives a null parent node and a
    // top-level item. The parent must have been added earlier, and names must be unique because
    // they are the map keys.
    TQ7Node* Add(const QString& name, uint8_t kind, const QString& parent)
    {
        TQ7Node* node = CreateNodeOfKind(data.get(), kind);
        data->Nodes->AddChild(nodes.value(parent), node);
        node->Title = name;
        QTreeWidgetItem* item = parent.isEmpty() ? new QTreeWidgetItem(&tree, {name})
                                                 : new QTreeWidgetItem(items.value(parent), {name});
        SetItemNode(item, node);
        nodes.insert(name, node);
        items.insert(name, item);
        return node;
    }
    TreeRig()
    {
        Add(QStringLiteral("R"), NodeKindChapter, {});
        Add(QStringLiteral("C1"), NodeKindChapter, QStringLiteral("R"));
        Add(QStringLiteral("P1"), NodeKindPosition, QStringLiteral("C1"));
        Add(QStringLiteral("C2"), NodeKindChapter, QStringLiteral("C1"));
        Add(QStringLiteral("P2"), NodeKindPosition, QStringLiteral("C2"));
        Add(QStringLiteral("C3"), NodeKindChapter, QStringLiteral("R"));
        Add(QStringLiteral("P3"), NodeKindPosition, QStringLiteral("R"));
        // Rows inside a collapsed parent have no rectangle, and the drag tests aim at nested items
        // such as P2, so everything is expanded.
        tree.expandAll();
        tree.resize(300, 400);
        tree.show();
    }
};

}

TEST(DragObjectTest, CursorOverEachTarget)
{
    struct Case {
        const char* source;
        const char* target;
        bool lowerHalf;
        int cursor;
        int mode;
    };
    // The mode follows from the target and the half of its row alone, so it is set even where the
    // drop is refused. C1 over the lower half of C2 gives DropAddChild, but with the no-drop
    // cursor, because C2 lies inside C1.
    const Case cases[] = {
        {"C1", "P3", false, crQ7NoDrop, DropInsertBefore},    // chapter onto a position
        {"C1", "P2", true, crQ7NoDrop, DropInsertBefore},     // onto an own descendant
        {"C1", "C2", true, crQ7NoDrop, DropAddChild},         // onto an own descendant chapter
        {"C1", "C1", true, crQ7NoDrop, DropAddChild},         // onto itself
        {"R", "C3", true, crQ7NoDrop, DropAddChild},          // the root never moves
        {"P2", "C3", false, crQ7DropIns, DropInsertBefore},   // upper half of a chapter
        {"P2", "C3", true, crQ7DropAdd, DropAddChild},        // lower half of a chapter
        {"P2", "R", false, crQ7DropAdd, DropAddChild},        // the top item: last child
        {"C3", "R", false, crQ7DropAdd, DropAddChild},
        {"P1", "P3", true, crQ7DropIns, DropInsertBefore},    // position before position
        {"C3", "C2", false, crQ7DropIns, DropInsertBefore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target << (c.lowerHalf ? " lower" : " upper"));
        TreeRig rig;
        TQ7CDragObject drag(&rig.tree);
        EXPECT_EQ(drag.Mode, DropAddChild);
        // The drag object learns its source here, before the tree starts moving; the later
        // DragOver calls judge each target against that source.
        rig.tree.OnStartDrag = [&](QTreeWidgetItem* item) {
            drag.Begin(item);
            return true;
        };
        rig.tree.OnDragOver = [&](QTreeWidgetItem* t, const QPoint& pos) { return drag.DragOver(t, pos.y()); };
        ASSERT_TRUE(rig.tree.BeginDrag(rig.items[c.source]));
        const QRect r = rig.tree.visualItemRect(rig.items[c.target]);
        // One pixel inside the upper or lower edge: the point still hits the target row and is far
        // from its middle, so the half is never in doubt.
        const QPoint pos(r.center().x(), c.lowerHalf ? r.bottom() - 1 : r.top() + 1);
        rig.tree.DragMoveTo(pos);
        EXPECT_EQ(drag.Target, rig.items[c.target]);
        EXPECT_EQ(drag.Mode, c.mode);
        EXPECT_EQ(rig.tree.DragCursorIndex(), c.cursor);
        // The tree's own verdict, the drag object's CanDrop and the cursor have to agree: a drop
        // is possible exactly when the cursor is not the no-drop one.
        EXPECT_EQ(rig.tree.DropAccepted(), c.cursor != crQ7NoDrop);
        EXPECT_EQ(drag.CanDrop(), c.cursor != crQ7NoDrop);
    }
}

TEST(DragObjectTest, RefusesMissingSourceTargetOrNode)
{
    TreeRig rig;
    TQ7CDragObject drag(&rig.tree);
    EXPECT_FALSE(drag.CanDrop());
    // Source and target are set by hand, one at a time, to show that each is needed: a source
    // alone is refused, and P1 with chapter C3 is allowed.
    drag.Source = rig.items[QStringLiteral("P1")];
    EXPECT_FALSE(drag.CanDrop());
    drag.Target = rig.items[QStringLiteral("C3")];
    EXPECT_TRUE(drag.CanDrop());
    // This item never went through SetItemNode, so there is no node behind it to drop on, although
    // it is an ordinary row of the tree.
    auto* bare = new QTreeWidgetItem(&rig.tree, {QStringLiteral("no node")});
    drag.Target = bare;
    EXPECT_FALSE(drag.CanDrop());
    EXPECT_EQ(drag.GetDragCursor(), crQ7NoDrop);
}

TEST(CursorTest, SixOwnCursorsWithTheirNames)
{
    const char* names[] = {"Q7CNODROP", "Q7CDROPINS", "Q7CDROPADD", "Q7CDROPINSPLUS", "Q7CDROPADDPLUS",
                           "V5BUSY"};
    RegisterCursors();
    QList<QImage> images;
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        // Cursor numbers start at 1 while the array starts at 0, hence the shift.
        EXPECT_EQ(Q7CursorName(i), QLatin1String(names[i - 1]));
        const QCursor cursor = Q7Cursor(i);
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
        const QImage image = cursor.pixmap().toImage();
        ASSERT_FALSE(image.isNull());
        // Each picture is compared with those collected before it, so every pair is checked once
        // and no two cursors can share an image.
        for (const QImage& other : images)
            EXPECT_NE(image, other);
        images.append(image);
    }
    // Numbers outside 1 to 6 are tolerated: 7 has an empty name and 0 gives the plain arrow.
    EXPECT_TRUE(Q7CursorName(7).isEmpty());
    EXPECT_EQ(Q7Cursor(0).shape(), Qt::ArrowCursor);
}

// ---- Rich edit ----

TEST(RichEditTest, FocusLossAndUpdateAreReported)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* edit = new TOxRichEditEx(&host);
    auto* other = new QLineEdit(&host);
    layout->addWidget(edit);
    layout->addWidget(other);
    int killed = 0, updated = 0;
    QObject::connect(edit, &TOxRichEditEx::KillFocus, [&] { ++killed; });
    QObject::connect(edit, &TOxRichEditEx::Updated, [&] { ++updated; });
    host.show();
    QApplication::setActiveWindow(&host);
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    other->setFocus();
    EXPECT_EQ(killed, 1);

    edit->PostUpdate();
    EXPECT_EQ(updated, 0);   // only when the event loop delivers it
    QApplication::processEvents();
    EXPECT_EQ(updated, 1);
}

TEST(RichEditTest, ScrollingIsReportedAndCanBeForwarded)
{
    TOxRichEditEx edit, results;
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines.append(QStringLiteral("linia %1").arg(i));
    edit.setPlainText(lines.join(u'\n'));
    results.setPlainText(lines.join(u'\n'));
    edit.resize(200, 120);
    results.resize(200, 120);
    edit.show();
    results.show();
    QList<int> reported;
    // Passes the scroll on to the second edit as it arrives. The w argument carries the new first
    // visible line, 50 for the first call, and l stays 0.
    QObject::connect(&edit, &TOxRichEditEx::Scrolled, [&](int msg, int w, int l) {
        EXPECT_EQ(msg, TOxRichEditEx::WM_VSCROLL);
        EXPECT_EQ(l, 0);
        reported.append(w);
        results.HandleScroll(msg, w, l);
    });
    edit.ScrollToLine(50);
    EXPECT_EQ(edit.FirstVisibleLine(), 50);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.last(), 50);
    EXPECT_EQ(results.FirstVisibleLine(), 50);

    edit.ScrollEventEnabled = false;
    edit.ScrollToLine(10);
    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(results.FirstVisibleLine(), 50);
}

TEST(RichEditTest, LineStarts)
{
    TOxRichEditEx edit;
    edit.setPlainText(QStringLiteral("ab\ncde\n\nf"));
    EXPECT_EQ(edit.LineCount(), 4);
    // The characters are a0 b1, break 2, c3 d4 e5, break 6, break 7, f8. The third line is empty
    // and starts at 7, on its own break, so the last one starts at 8.
    const int starts[] = {0, 3, 7, 8};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(edit.LineStart(i), starts[i]) << i;
    EXPECT_EQ(edit.LineStart(9), 9);
}

// ---- Editable grid ----

namespace {

struct GridRig {
    // Declared before the grid, so the grid that shows it is destroyed first. The model owns the
    // items put into it.
    QStandardItemModel model{3, 3};
    TOxGridEx grid;
    GridRig()
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                model.setItem(r, c, new QStandardItem(QStringLiteral("x")));
        grid.setModel(&model);
        grid.resize(400, 200);
        grid.show();
    }
    // The view makes its cell editors children of the viewport. A closed editor can linger there
    // hidden until it is deleted, so only a visible one counts; null means that no editor is open.
    QLineEdit* Editor()
    {
        for (QLineEdit* e : grid.viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }
    // Opens the editor on a cell, types the text and presses Enter; whether an editor opened.
    bool Type(int row, int col, const QString& text)
    {
        grid.setCurrentIndex(model.index(row, col));
        grid.edit(model.index(row, col));
        QLineEdit* editor = Editor();
        if (!editor || !editor->isVisible())
            return false;
        // Selecting the old text makes the first accepted character replace the x instead of
        // joining it.
        editor->selectAll();
        // Key code 0 is enough here, because the line edit inserts the event's text and not its
        // code.
        for (QChar ch : text)
            SendKey(editor, 0, QString(ch));
        SendKey(editor, Qt::Key_Return);
        // Qt's item delegate queues the commit that follows Enter, so the model has the new text
        // only after the events have run.
        QApplication::processEvents();
        return true;
    }
    QString Text(int row, int col) { return model.index(row, col).data().toString(); }
};

}

TEST(GridTest, HooksDecideWhatEditingDoes)
{
    using Show = std::function<bool(int, int)>;
    using Key = std::function<bool(QChar, int, int)>;
    struct Case {
        const char* name;
        Show show;
        Key key;
        Show modify;
        bool opens;
        QString text;
    };
    const Show no = [](int, int) { return false; };
    const Show yes = [](int, int) { return true; };
    const Key digits = [](QChar c, int, int) { return c.isDigit(); };
    // The show hook decides whether an editor opens, and without one it does. The key hook filters
    // single characters: a1b2 with digits only leaves 12. The modify hook decides whether the text
    // is kept, and without one it is not, so the cell still reads x.
    const Case cases[] = {
        {"no hooks: the editor opens, the text never changes", nullptr, nullptr, nullptr, true, "x"},
        {"modify refused", yes, nullptr, no, true, "x"},
        {"modify allowed, every key taken", yes, nullptr, yes, true, "a1b2"},
        {"modify allowed, digits only", yes, digits, yes, true, "12"},
        {"editor refused", no, nullptr, yes, false, "x"},
        {"modify only for column 1", nullptr, nullptr, [](int col, int) { return col == 1; }, true, "a1b2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridRig rig;
        rig.grid.OnCanEditShow = c.show;
        rig.grid.OnCanEditAcceptKey = c.key;
        rig.grid.OnCanEditModify = c.modify;
        EXPECT_EQ(rig.Type(1, 1, QStringLiteral("a1b2")), c.opens);
        EXPECT_EQ(rig.Text(1, 1), c.text);
        // Other cells keep their text whatever happened here.
        EXPECT_EQ(rig.Text(0, 0), QStringLiteral("x"));
    }
}

TEST(GridTest, ModifyRefusedForOneCellOnly)
{
    GridRig rig;
    // The hook gets the column first, while Type and Text take the row first. Refusing column 2 of
    // row 0 therefore blocks Type(0, 2) and leaves its neighbour Type(0, 1) editable.
    rig.grid.OnCanEditModify = [](int col, int row) { return !(col == 2 && row == 0); };
    EXPECT_TRUE(rig.Type(0, 2, QStringLiteral("zz")));
    EXPECT_EQ(rig.Text(0, 2), QStringLiteral("x"));
    EXPECT_TRUE(rig.Type(0, 1, QStringLiteral("zz")));
    EXPECT_EQ(rig.Text(0, 1), QStringLiteral("zz"));
}

TEST(GridTest, ColumnResizeIsReported)
{
    GridRig rig;
    int resized = 0;
    QObject::connect(&rig.grid, &TOxGridEx::ColResized, [&] {
        // The new width must already be in force when the signal arrives, so that a receiver can
        // read it from the grid.
        EXPECT_EQ(rig.grid.columnWidth(1), 123);
        ++resized;
    });
    rig.grid.setColumnWidth(1, 123);
    EXPECT_EQ(resized, 1);
    rig.grid.setColumnWidth(1, 123);   // no change, no report
    EXPECT_EQ(resized, 1);
}

// ---- Colour panel ----

TEST(ColorPanelTest, ChangedColourShowsOnReopening)
{
    // Stands in for the colour chooser: a click on a swatch button takes the next colour from this
    // queue, and an empty queue counts as cancelled.
    q7::ScriptedPromptsGuard prompts;
    TQ7CColors colors;
    colors.SetDefaults();
    auto panel = std::make_unique<TFQ7CCfgColors>(colors);
    panel->show();
    EXPECT_EQ(FQ7CCfgColors, panel.get());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Konfiguracja kolorów"));
    EXPECT_EQ(panel->SwatchColor(7), QColor(255, 0, 0));   // $0000FF: red
    prompts->colors.append(uint32_t(0x00A0B0C0));         // $00BBGGRR: blue A0, green B0, red C0
    panel->Button(7)->click();
    EXPECT_EQ(colors.GetColor(7), 0x00A0B0C0u);
    EXPECT_EQ(panel->SwatchColor(7), QColor(0xC0, 0xB0, 0xA0));
    // The first panel is destroyed before the next is made, which must also clear the global
    // pointer. The reopened panel can then get the changed colour only from the shared colors
    // object.
    panel.reset();
    EXPECT_EQ(FQ7CCfgColors, nullptr);

    TFQ7CCfgColors reopened(colors);
    reopened.show();
    EXPECT_EQ(reopened.SwatchColor(7), QColor(0xC0, 0xB0, 0xA0));
    for (int i = 0; i < TQ7CColors::Count; ++i) {
        SCOPED_TRACE(i);
        if (i != 7) {
            EXPECT_EQ(reopened.SwatchColor(i), TFQ7CCfgColors::ToQColor(TQ7CColors::Default(i)));
        }
    }
}

TEST(ColorPanelTest, CancelledChooserChangesNothingAndStartsAtTheShownColour)
{
    q7::ScriptedPromptsGuard prompts;
    TQ7CColors colors;
    colors.SetDefaults();
    TFQ7CCfgColors panel(colors);
    panel.Button(3)->click();   // the queue is empty: cancelled
    EXPECT_EQ(colors.GetColor(3), TQ7CColors::Default(3));
    EXPECT_EQ(panel.SwatchColor(3), QColor(0, 255, 0));
    // The button face is a system colour; the chooser starts at what the swatch shows.
    prompts->colors.append(uint32_t(0x00123456));
    panel.Button(0)->click();
    EXPECT_EQ(colors.GetColor(0), 0x00123456u);
    // The value holds blue in the high byte: 0x123456 is blue 12, green 34, red 56, so the QColor
    // arguments come in reverse order.
    EXPECT_EQ(panel.SwatchColor(0), QColor(0x56, 0x34, 0x12));
}

TEST(ColorPanelTest, CaptionsAndLayout)
{
    TQ7CColors colors;
    colors.SetDefaults();
    TFQ7CCfgColors panel(colors);
    for (int i = 0; i < TQ7CColors::Count; ++i) {
        SCOPED_TRACE(i);
        auto* label = panel.findChild<QLabel*>(QStringLiteral("lbColor%1").arg(i));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), TQ7CColors::Role(i));
        QToolButton* b = panel.Button(i);
        EXPECT_EQ(b->x(), 6);
        EXPECT_EQ(b->width(), 80);
        // Rows are one button height plus 5 apart. With a height of 25, button 2 would be at 6 + 2
        // * 30 = 66 and its label 3 lower, at 69. The label's x of 93 is 7 past the button's right
        // end at 86.
        EXPECT_EQ(b->y(), 6 + i * (b->height() + 5));
        EXPECT_EQ(label->x(), 93);
        EXPECT_EQ(label->y(), 9 + i * (b->height() + 5));
        EXPECT_EQ(b->property("tag").toInt(), i);
    }
    EXPECT_EQ(TQ7CColors::Role(7), QStringLiteral("RMS bez lokalizacji"));
}

// Confirming the settings window with the panel left untouched used to store nothing: the
// colours shown (defaults and the stored ones) must be what the registry holds afterwards.
TEST(ColorPanelTest, UntouchedPanelConfirmedStoresTheColoursItShows)
{
    q7::ScriptedPromptsGuard prompts;
    q7test::ScopedRegistryDir registry;
    // Written before LoadValues, so the configuration starts with one stored colour and defaults
    // for the rest; the test covers both kinds.
    SettingsStore.WriteUserInt(QStringLiteral("Colors\\3"), 0x00112233);
    TQ7CConfig config;
    config.LoadValues();
    auto w = std::make_unique<TFQ7CConfig>(config);
    InstallColorPanel(*w, config.Colors);
    w->show();
    // Selecting the page's row is what docks the panel, so DockedForm is asked only after this.
    w->findChild<QListWidget*>()->setCurrentRow(config.IndexOf(QStringLiteral("Widok (kolory)")));
    auto* panel = dynamic_cast<TFQ7CCfgColors*>(w->DockedForm());
    ASSERT_NE(panel, nullptr);
    // The swatches are copied before the window is confirmed, so the later comparison does not
    // depend on the panel.
    QColor shown[TQ7CColors::Count];
    for (int i = 0; i < TQ7CColors::Count; ++i)
        shown[i] = panel->SwatchColor(i);
    EXPECT_EQ(shown[3], QColor(0x33, 0x22, 0x11));
    w->done(QDialog::Accepted);

    QStringList names;
    SettingsStore.GetUserValueNames(QStringLiteral("Colors"), names);
    EXPECT_EQ(names.size(), TQ7CColors::Count) << names.join(u',').toStdString();
    for (int i = 0; i < TQ7CColors::Count; ++i) {
        // A value absent from the registry would read as -1 and fail the comparison instead of
        // passing for a default.
        const int stored = SettingsStore.ReadUserIntDef(QStringLiteral("Colors\\%1").arg(i), -1);
        EXPECT_EQ(TColor(stored), config.Colors.GetColor(i)) << i;
        EXPECT_EQ(TFQ7CCfgColors::ToQColor(TColor(stored)), shown[i]) << i;
    }
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST(ColorPanelTest, DockedInTheSettingsWindowAndReopenedFromTheSavedColours)
{
    q7::ScriptedPromptsGuard prompts;
    q7test::ScopedRegistryDir registry;
    // Takes the configuration by reference and leaves it with the caller. Each caller declares it
    // before the window, so it outlives the window and the panel working on its colours.
    auto openWindow = [](TQ7CConfig& config) {
        config.LoadValues();
        auto w = std::make_unique<TFQ7CConfig>(config);
        InstallColorPanel(*w, config.Colors);
        w->show();
        w->findChild<QListWidget*>()->setCurrentRow(config.IndexOf(QStringLiteral("Widok (kolory)")));
        return w;
    };
    {
        TQ7CConfig config;
        auto w = openWindow(config);
        auto* panel = dynamic_cast<TFQ7CCfgColors*>(w->DockedForm());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(FQ7CCfgColors, panel);
        prompts->colors.append(uint32_t(0x00336699));
        panel->Button(7)->click();
        w->done(QDialog::Accepted);   // closing saves the colours
    }
    // Leaving the block destroyed the window together with its docked panel. The second
    // configuration is a new object, so the changed colour can reach it only through the registry.
    EXPECT_EQ(FQ7CCfgColors, nullptr);
    TQ7CConfig config;
    auto w = openWindow(config);
    auto* panel = dynamic_cast<TFQ7CCfgColors*>(w->DockedForm());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->SwatchColor(7), QColor(0x99, 0x66, 0x33));
    // A neighbour that was not touched keeps its default green, so saving one changed colour does
    // not disturb the others.
    EXPECT_EQ(panel->SwatchColor(6), QColor(0, 255, 0));
}
