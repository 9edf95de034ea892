// The estimate tree in the window: what the root refuses, new chapters, deletion with its
// question and the scaffolding rows it refreshes, striking out, images, and dropping dragged
// nodes, with totals that always equal a whole recalculation.
#include "childtest.h"

#include <Q7CCalcThread.h>
#include <Q7CVariant.h>

#include <QAction>
#include <QMenu>
#include <QKeyEvent>
#include <Q7CDrag.h>
#include <Q7CChgs.h>
#include <SkCharge.h>
#include <QCheckBox>
#include <QLineEdit>
#include <Q7CNaks.h>
#include <Q7CPosProps.h>
#include <q7/modal.h>

using namespace childtest;

namespace {

// Expected shapes here are literals built on the sample's tree, Kosztorys(A(a1,a2),B(b1,B1(c1))),
// so a change to what WriteSample makes has to be carried into them.
class TreeTest : public ChildTest {
protected:
    // The counter gives each opened window its own file (sample1.q7x, sample2.q7x), so a test can
    // open the sample in a loop without reusing a path. Returns null when the window did not open;
    // callers assert on that first.
    TMDIChild* OpenSample()
    {
        TMDIChild* w = Open(WriteSample(dir + QStringLiteral("/sample%1.q7x").arg(++m_n)));
        if (w) {
            // Invalidating the root and working off the queue brings the running totals to a whole
            // calculation's result, the state the later comparisons start from.
            w->Data().Nodes->Root->Invalidate();
            RecalculateQueued(w->Data());
            // Cleared last, after the recalculation, so that IsModified in a test tells of the
            // test's own edit and not of this preparation.
            w->Data().SetModified(false);
        }
        return w;
    }
    TQ7CTreeItem* Item(TMDIChild* w, const char* title) { return ItemTitled(w->TreeView(), QString::fromUtf8(title)); }

private:
    int m_n = 0;
};

// Records the scaffolding rows the window is asked to refresh.
class RecordingChild : public TMDIChild {
public:
    using TMDIChild::TMDIChild;
    QStringList scafs;
    // Stands in for the window's own refresh, which is not called. Symbols are kept in order with
    // repeats, so a row refreshed twice for one deletion fails the comparison.
    void UpdateScafItem(TQ7Scaf* scaf) override { scafs << scaf->Symbol; }
};

TEST_F(TreeTest, RootCannotBeDeletedCutStruckOrMoved)
{
    TMDIChild* w = OpenSample();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->SelectItem(w->TreeView()->topLevelItem(0)));
    EXPECT_FALSE(w->CanCut());
    EXPECT_TRUE(w->CanCopy());
    // The actions' enabled states are read after UpdatePopup, which sets them for the node now
    // selected.
    w->UpdatePopup();
    for (const char* name : {"mnuStruDelete", "mnuChapterBefore", "mnuChapterAfter", "mnuStrike"})
        EXPECT_FALSE(w->Action(QLatin1String(name))->isEnabled()) << name;
    EXPECT_TRUE(w->Action(QStringLiteral("mnuSubChapter"))->isEnabled());
    EXPECT_FALSE(w->Action(QStringLiteral("mnuDelPos"))->isEnabled());
    EXPECT_FALSE(w->ConfirmDeleteNode());
    // Called without regard to the refusal just above: deleting and cutting must each leave the
    // root alone by themselves, and without putting a question, as the empty box list shows.
    w->DeleteCurrentNode();
    w->Cut();
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1,a2),B(b1,B1(c1)))");
    // Dragged anywhere, it is refused.
    w->TreeView()->expandAll();
    for (const char* target : {"A", "a1", "c1", "Kosztorys"}) {
        w->StartDrag(w->TreeView()->topLevelItem(0));
        const QRect r = w->TreeView()->visualItemRect(Item(w, target));
        // One point just inside the top edge and one just inside the bottom edge, since the half
        // of the row under the mouse can decide what a drop does.
        for (const QPoint& at : {QPoint(r.left() + 4, r.top() + 1), QPoint(r.left() + 4, r.bottom() - 1)}) {
            EXPECT_FALSE(w->DragOver(at)) << target;
            EXPECT_EQ(w->DragCursor(), crQ7NoDrop) << target;
        }
        // Dropped although the hover was refused: the tree has to stay as it was even when Drop is
        // called all the same.
        w->Drop(QPoint(r.left() + 4, r.bottom() - 1));
        EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1,a2),B(b1,B1(c1)))");
    }
}

TEST_F(TreeTest, DropsFollowTheKindsAndTheHalfOfTheTargetAndKeepTotalsWhole)
{
    // One drag: the source and target titles, the half of the target's row pointed at, the cursor
    // expected there, and the tree expected afterwards.
    struct Case {
        const char* name;
        const char* source;
        const char* target;
        bool lowerHalf;
        int cursor;
        const char* shape;   // after the drop (unchanged when refused)
    };
    const char* const same = "Kosztorys(A(a1,a2),B(b1,B1(c1)))";
    // Over a chapter the half decides: a1 on the upper half of B goes in before it, giving
    // A(a2),a1,B(...), and on the lower half becomes its last child, B(b1,B1(c1),a1). A position
    // as target takes the node before itself even in its lower half, so c1 on a2 gives
    // A(a1,c1,a2). The top node has no place before it, so both halves append.
    const Case cases[] = {
        {"chapter onto position", "A", "b1", false, crQ7NoDrop, same},
        {"chapter onto own descendant", "B", "B1", true, crQ7NoDrop, same},
        {"chapter onto own position", "B", "c1", false, crQ7NoDrop, same},
        {"position into upper half of chapter", "a1", "B", false, crQ7DropIns, "Kosztorys(A(a2),a1,B(b1,B1(c1)))"},
        {"position into lower half of chapter", "a1", "B", true, crQ7DropAdd, "Kosztorys(A(a2),B(b1,B1(c1),a1))"},
        {"position onto the top", "b1", "Kosztorys", false, crQ7DropAdd, "Kosztorys(A(a1,a2),B(B1(c1)),b1)"},
        {"chapter onto the top", "B1", "Kosztorys", true, crQ7DropAdd, "Kosztorys(A(a1,a2),B(b1),B1(c1))"},
        {"position onto position", "c1", "a2", true, crQ7DropIns, "Kosztorys(A(a1,c1,a2),B(b1,B1))"},
        {"chapter onto upper half of chapter", "B1", "A", false, crQ7DropIns, "Kosztorys(B1(c1),A(a1,a2),B(b1))"},
        {"position onto itself", "a2", "a2", false, crQ7NoDrop, same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for each case, because an accepted drop changes the tree that the next
        // case's titles and shapes assume.
        TMDIChild* w = OpenSample();
        ASSERT_NE(w, nullptr);
        const TQ7EstimateTotals before = RunningTotals(w->Data());
        // A total above zero keeps the comparisons below from passing on two empty results.
        ASSERT_GT(before.TotalValue, 0);
        ASSERT_EQ(before, WholeTotals(w->Data()));
        // Expanded before the rectangles are asked for: a row inside a collapsed chapter has no
        // visible rectangle to point at.
        w->TreeView()->expandAll();
        TQ7CTreeItem* source = Item(w, c.source);
        TQ7CTreeItem* target = Item(w, c.target);
        ASSERT_TRUE(source && target);
        ASSERT_TRUE(w->SelectItem(source));
        w->StartDrag(source);
        ASSERT_TRUE(w->Dragging());
        const QRect r = w->TreeView()->visualItemRect(target);
        const QPoint at(r.left() + 4, c.lowerHalf ? r.bottom() - 1 : r.top() + 1);
        // Acceptance and cursor must agree: DragOver returns false just where the no-drop cursor
        // is expected.
        EXPECT_EQ(w->DragOver(at), c.cursor != crQ7NoDrop);
        EXPECT_EQ(w->DragCursor(), c.cursor);
        w->Drop(at);
        w->EndDrag();
        EXPECT_EQ(Shape(w->Data().Nodes->Root), QString::fromUtf8(c.shape));
        // Shape reads the model's nodes and ItemShape the tree's items; a move has to change both
        // alike.
        EXPECT_EQ(ItemShape(w->TreeView()->topLevelItem(0)), QString::fromUtf8(c.shape));
        EXPECT_EQ(w->Data().IsModified(), c.cursor != crQ7NoDrop);
        if (c.cursor != crQ7NoDrop) {
            // The moved node is the current one afterwards. The item pointer taken before the drop
            // is used again here, so the move must keep that item rather than build a new one.
            EXPECT_EQ(w->CurNode(), source->Node);
            EXPECT_EQ(source->text(0), source->Node->GetCaption());
        }
        EXPECT_EQ(RunningTotals(w->Data()), WholeTotals(w->Data()));
        // Moving a node within the estimate changes no value, so the totals must equal those from
        // before the drop as well as a whole recalculation.
        EXPECT_EQ(RunningTotals(w->Data()), before);
        w->Data().SetModified(false);
        EXPECT_TRUE(Close(w));
    }
}

TEST_F(TreeTest, EscapeEndsADragWithoutADrop)
{
    TMDIChild* w = OpenSample();
    ASSERT_NE(w, nullptr);
    w->TreeView()->expandAll();
    TQ7CTreeItem* a1 = Item(w, "a1");
    ASSERT_TRUE(w->SelectItem(a1));
    w->StartDrag(a1);
    const QRect r = w->TreeView()->visualItemRect(Item(w, "B"));
    const QPoint at(r.left() + 4, r.bottom() - 1);
    // The target is first shown to accept the drag; otherwise the unchanged tree below would say
    // nothing about Escape.
    EXPECT_TRUE(w->DragOver(at));
    w->Action(QStringLiteral("actEsc"))->trigger();
    EXPECT_FALSE(w->Dragging());
    // With the drag ended, a drop at a point that was accepted a moment ago must do nothing.
    w->Drop(at);
    EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1,a2),B(b1,B1(c1)))");
    // The key pressed in the tree itself does the same.
    w->StartDrag(a1);
    EXPECT_TRUE(w->DragOver(at));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent hands the key straight to the tree and returns once it is handled, so the drag's
    // state can be checked on the next line.
    QCoreApplication::sendEvent(w->TreeView(), &esc);
    EXPECT_FALSE(w->Dragging());
    w->Drop(at);
    EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1,a2),B(b1,B1(c1)))");
}

TEST_F(TreeTest, DeletingAsksByKindAndKeepsTotalsWhole)
{
    struct Case {
        const char* name;
        const char* node;
        int answer;
        const char* question;
        const char* shape;
    };
    // The question depends on the kind of node: a chapter's warns of the sub-chapters and
    // positions lost with it. The texts are compared exactly, line breaks included. Answering no
    // must leave the tree whole.
    const Case cases[] = {
        {"chapter, no", "B", q7::BtnNo,
         "Usunięcie tego rozdziału, spowoduje także usunięcie\n\rwszystkich podrozdziałów i pozycji w nim zawartych.\n\rKontynuować?",
         "Kosztorys(A(a1,a2),B(b1,B1(c1)))"},
        {"chapter, yes", "B", q7::BtnYes,
         "Usunięcie tego rozdziału, spowoduje także usunięcie\n\rwszystkich podrozdziałów i pozycji w nim zawartych.\n\rKontynuować?",
         "Kosztorys(A(a1,a2))"},
        {"position, yes", "a2", q7::BtnYes, "Czy usunąć bieżącą pozycję?", "Kosztorys(A(a1),B(b1,B1(c1)))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMDIChild* w = OpenSample();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->SelectItem(Item(w, c.node)));
        // Emptied before the command, so that the list compared below holds the deletion's
        // question alone.
        prompts->boxes.clear();
        prompts->answers = {c.answer};
        w->DeletePosition();
        EXPECT_EQ(Boxes(), QStringList{QString::fromUtf8(c.question)});
        EXPECT_EQ(Shape(w->Data().Nodes->Root), QString::fromUtf8(c.shape));
        EXPECT_EQ(ItemShape(w->TreeView()->topLevelItem(0)), QString::fromUtf8(c.shape));
        // After the deletion some node must still be current, even when the selected one is gone.
        EXPECT_NE(w->CurNode(), nullptr);
        EXPECT_EQ(RunningTotals(w->Data()), WholeTotals(w->Data()));
        // Items show their new numbers.
        if (TQ7CTreeItem* a1 = Item(w, "a1")) {
            EXPECT_EQ(a1->text(0), a1->Node->GetCaption());
        }
        // The flag is cleared so that closing has no changes to ask about.
        w->Data().SetModified(false);
        EXPECT_TRUE(Close(w));
    }
}

TEST_F(TreeTest, DeletingRefreshesEveryScaffoldingRowItsPositionsUsed)
{
    struct Case {
        const char* node;
        QStringList rows;
    };
    // Of A's two positions a1 uses R1 and a2 uses none, so deleting A expects R1 once, deleting a1
    // the same, and deleting a2 an empty list.
    const Case cases[] = {{"A", {"R1"}}, {"B", {"R1"}}, {"a2", {}}, {"a1", {"R1"}}};
    const QString file = WriteSample(dir + QStringLiteral("/scaf.q7x"));
    FakePanel panel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // Built directly rather than through Open, since the recording subclass is needed; the
        // file name and the loading are therefore done by hand. The cases can share one file
        // because none of them saves.
        RecordingChild w(services);
        w.SetFileName(file);
        w.OpenEstimateXml();
        ASSERT_TRUE(w.SelectItem(ItemTitled(w.TreeView(), QString::fromUtf8(c.node))));
        w.SetNodePanel(&panel);   // only the deletion's refreshes are counted
        w.scafs.clear();
        w.DeleteCurrentNode();
        EXPECT_EQ(w.scafs, c.rows);
        // The panel is shared by the cases and outlives each window, so it is detached before the
        // window is destroyed.
        w.SetNodePanel(nullptr);
        w.Data().SetModified(false);
    }
}

TEST_F(TreeTest, NewChaptersGoBeforeAfterOrBelowAndMarkTheEstimate)
{
    struct Case {
        int mode;
        const char* shape;
    };
    // Relative to B: mode 0 puts the chapter before it, 1 after it, and 2 inside it as the last
    // child.
    const Case cases[] = {
        {0, "Kosztorys(A(a1,a2),<Rozdział>,B(b1,B1(c1)))"},
        {1, "Kosztorys(A(a1,a2),B(b1,B1(c1)),<Rozdział>)"},
        {2, "Kosztorys(A(a1,a2),B(b1,B1(c1),<Rozdział>))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TMDIChild* w = OpenSample();
        ASSERT_NE(w, nullptr);
        TQ7Node* added = w->NewChapter(c.mode, Item(w, "B"));
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(Shape(w->Data().Nodes->Root), QString::fromUtf8(c.shape));
        EXPECT_EQ(ItemShape(w->TreeView()->topLevelItem(0)), QString::fromUtf8(c.shape));
        EXPECT_EQ(w->CurNode(), added);
        EXPECT_TRUE(w->Data().IsModified());
        // Pointers are compared: a new chapter shares its parent's set of charges instead of
        // getting a copy.
        EXPECT_EQ(added->Charges, added->Parent->Charges);
        QSet<int32_t> ids;
        for (TQ7Node* n : std::as_const(w->Data().Nodes->List))
            ids.insert(n->Id);
        // A set drops duplicates, so equal sizes mean that no two nodes have the same id, the new
        // chapter included.
        EXPECT_EQ(ids.size(), w->Data().Nodes->List.size());
        w->Data().SetModified(false);
        EXPECT_TRUE(Close(w));
    }
}

TEST_F(TreeTest, ImageIsTheHighestVariantLetterAndStrikingChangesTheOverlay)
{
    struct Case {
        int32_t mask;
        int image;
    };
    // Bit 0 is "active"; bits 1..25 the letters B..Z.
    const Case cases[] = {{1, 0}, {1 | 1 << 2 | 1 << 5, 5}, {1 << 25, 25}, {1 << 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(NodeImageIndex(c.mask), c.image) << c.mask;

    TMDIChild* w = OpenSample();
    ASSERT_NE(w, nullptr);
    TQ7CTreeItem* a1 = Item(w, "a1");
    a1->Node->VariantMask = 1 | 1 << 2 | 1 << 5;   // C and F
    // The mask was written straight into the node, so the item has to be renumbered before it
    // shows the new image.
    w->RenumberItems(a1);
    EXPECT_EQ(a1->ImageIndex(), 5);
    ASSERT_TRUE(w->SelectItem(a1));
    const int activeOverlay = a1->OverlayIndex();
    // Overlays from 2 up belong to an active node and those below 2 to a struck one; the check
    // after striking relies on this boundary.
    EXPECT_GE(activeOverlay, 2);
    w->UpdatePopup();
    EXPECT_TRUE(w->Action(QStringLiteral("mnuStrike"))->isEnabled());
    EXPECT_FALSE(w->Action(QStringLiteral("mnuStrike"))->isChecked());
    w->Action(QStringLiteral("mnuStrike"))->trigger();
    EXPECT_FALSE(a1->Node->GetActive());
    EXPECT_LT(a1->OverlayIndex(), 2);
    EXPECT_TRUE(w->Data().IsModified());
    // The menu's check mark is brought up to date by UpdatePopup, so it is called again after the
    // strike.
    w->UpdatePopup();
    EXPECT_TRUE(w->Action(QStringLiteral("mnuStrike"))->isChecked());
    EXPECT_EQ(RunningTotals(w->Data()), WholeTotals(w->Data()));
}

TEST_F(TreeTest, OwnChargesAreAskedForAndTakenFromTheParent)
{
    TMDIChild* w = OpenSample();
    ASSERT_NE(w, nullptr);
    TQ7CTreeItem* a = Item(w, "A");
    ASSERT_TRUE(w->SelectItem(a));
    prompts->answers = {q7::BtnYes};
    w->Action(QStringLiteral("mnuOwnCharges"))->trigger();
    EXPECT_TRUE(a->Node->OwnCharges);
    // Own charges mean a separate set: A's pointer now differs from the root's, and a1, having
    // none of its own, follows A. Once they are removed a1 points to the root's set again.
    EXPECT_NE(a->Node->Charges, w->Data().Nodes->Root->Charges);
    EXPECT_EQ(Item(w, "a1")->Node->Charges, a->Node->Charges);
    EXPECT_TRUE(w->Action(QStringLiteral("mnuOwnCharges"))->isChecked());
    prompts->answers = {q7::BtnYes};
    w->Action(QStringLiteral("mnuOwnCharges"))->trigger();
    EXPECT_FALSE(a->Node->OwnCharges);
    EXPECT_EQ(Item(w, "a1")->Node->Charges, w->Data().Nodes->Root->Charges);
    // Asserted, not just expected, because the next lines index both boxes.
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Czy zdefiniować własne narzuty")));
    EXPECT_TRUE(prompts->boxes[1].text.startsWith(QStringLiteral("Czy usunąć własne narzuty")));
}

}

TEST_F(TreeTest, OverheadsPageShowsTheNodesChargesEditableOnlyWhereOwn)
{
    TMDIChild* w = OpenSample();
    ASSERT_NE(w, nullptr);
    // The page is found by object name as a plain widget and then cast unchecked; the assertion
    // below catches a missing widget but not one of another type.
    auto* panel = static_cast<TFQ7CChgs*>(w->findChild<QWidget*>(QStringLiteral("tsCharges")));
    ASSERT_NE(panel, nullptr);
    TQ7Node* root = w->Data().Nodes->Root;
    ASSERT_TRUE(w->SelectItem(w->TreeView()->topLevelItem(0)));
    EXPECT_EQ(panel->Charges(), root->Charges);
    EXPECT_TRUE(panel->Editable());
    const uint8_t before = root->Charges->ChargeFlags;
    panel->findChild<QCheckBox*>(QStringLiteral("cbMatI"))->click();
    // One click flips the investor materials bit and must leave the others alone. The cast is
    // needed because ^ on two uint8_t values gives an int.
    EXPECT_EQ(root->Charges->ChargeFlags, uint8_t(before ^ ChgFlagInvestorMaterials));
    EXPECT_TRUE(w->Data().IsModified());

    TQ7CTreeItem* chapter = Item(w, "A");
    ASSERT_NE(chapter, nullptr);
    ASSERT_TRUE(w->SelectItem(chapter));
    // A has no charges of its own, so the page must not let the inherited set be edited from here.
    EXPECT_FALSE(chapter->Node->OwnCharges);
    EXPECT_FALSE(panel->Editable());
}

TEST_F(TreeTest, OverheadsPageFollowsOwnChargesTurnedOnOffAndOnAgain)
{
    TMDIChild* w = OpenSample();
    ASSERT_NE(w, nullptr);
    auto* panel = static_cast<TFQ7CChgs*>(w->findChild<QWidget*>(QStringLiteral("tsCharges")));
    ASSERT_NE(panel, nullptr);
    QCheckBox* box = panel->findChild<QCheckBox*>(QStringLiteral("cbMatI"));
    ASSERT_NE(box, nullptr);
    TQ7Node* root = w->Data().Nodes->Root;
    const uint8_t rootFlags = root->Charges->ChargeFlags;
    TQ7CTreeItem* a = Item(w, "A");
    ASSERT_TRUE(w->SelectItem(a));
    QAction* own = w->Action(QStringLiteral("mnuOwnCharges"));
    // Turned on: the page shows the node's new set and edits it, not the parent's.
    const auto turnOnAndEdit = [&] {
        prompts->answers = {q7::BtnYes};
        own->trigger();
        ASSERT_TRUE(a->Node->OwnCharges);
        EXPECT_EQ(panel->Charges(), a->Node->Charges);
        EXPECT_TRUE(panel->Editable());
        const uint8_t before = a->Node->Charges->ChargeFlags;
        box->click();
        EXPECT_EQ(a->Node->Charges->ChargeFlags, uint8_t(before ^ ChgFlagInvestorMaterials));
        // The root's flags, taken before any edit, show that the click did not reach the parent's
        // set.
        EXPECT_EQ(root->Charges->ChargeFlags, rootFlags);
    };
    turnOnAndEdit();
    // Shown afresh from the tree, the page holds the node's own set when it is removed.
    ASSERT_TRUE(w->SelectItem(Item(w, "a1")));
    ASSERT_TRUE(w->SelectItem(a));
    ASSERT_EQ(panel->Charges(), a->Node->Charges);
    // Turned off: the set is freed; the page shows the parent's, read-only.
    prompts->answers = {q7::BtnYes};
    own->trigger();
    ASSERT_FALSE(a->Node->OwnCharges);
    EXPECT_EQ(panel->Charges(), root->Charges);
    EXPECT_FALSE(panel->Editable());
    // A click on the read-only page must not get through to the root's charges, which the page now
    // shows.
    box->click();
    EXPECT_EQ(root->Charges->ChargeFlags, rootFlags);
    turnOnAndEdit();
    EXPECT_EQ(RunningTotals(w->Data()), WholeTotals(w->Data()));
}

TEST_F(TreeTest, PropertiesCommandOpensThePositionDialogAndMarksTheEstimate)
{
    TMDIChild* w = OpenSample();
    ASSERT_NE(w, nullptr);
    TQ7CTreeItem* a1 = Item(w, "a1");
    ASSERT_NE(a1, nullptr);
    ASSERT_TRUE(w->SelectItem(a1));
    // The cast holds because a1 is a position; a chapter's node must not be cast this way.
    auto* pos = static_cast<TQ7DatNode*>(a1->Node);
    ASSERT_GT(pos->Survays->GetCount(), 0);
    // The steps answer the dialogs in the order they open: the first is cancelled, the second gets
    // a normative of 2,5 and is accepted.
    q7::ScriptedModalGuard modal;
    modal.steps.append([](QDialog& d) { d.reject(); });
    modal.steps.append([](QDialog& d) {
        static_cast<TFQ7CPosProps&>(d).edNorma->setText(QStringLiteral("2,5"));
        d.accept();
    });
    const double before = pos->Survays->GetItem(0)->Normative;
    w->Action(QStringLiteral("mnuProps"))->trigger();
    // Cancelling must leave both the normative and the modified flag as they were.
    EXPECT_FALSE(w->Data().IsModified());
    EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Normative, before);
    w->Action(QStringLiteral("mnuProps"))->trigger();
    EXPECT_EQ(modal.names.size(), 2);
    // Typed with a decimal comma, 2,5 arrives in the model as 2.5.
    EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Normative, 2.5);
    EXPECT_TRUE(w->Data().IsModified());
}
