// "&Wariant obliczeń" of the estimate window: the dialog changes the variant the calculation
// reads (also with the calculation thread running: this file runs under ThreadSanitizer), the
// status bar, the letter hints and every node's overlay; Cancel changes nothing.
#include "childtest.h"

#include <Q7CChargesPanelPage.h>
#include <Q7CChgs.h>
#include <Q7CPosPanel.h>
#include <Q7CVariantMod.h>
#include <Q7CVariantPage.h>
#include <q7/modal.h>

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QThread>
#include <QToolButton>

using namespace childtest;

namespace {

// Image and overlay of every item, depth first, as "title:image/overlay".
QStringList TreeStates(QTreeWidget* tree)
{
    // The strings hold what each item has stored, so an item that was not refreshed after its node
    // changed keeps giving the old numbers here. NodeStates reads the nodes instead, in the same
    // order and format, and comparing the two lists finds stale items.
    QStringList out;
    // A std::function rather than auto, because the lambda calls itself and so needs a name whose
    // type is known inside its own body.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* i) {
        // The cast is unchecked: the walk relies on the tree holding nothing but TQ7CTreeItem.
        auto* it = static_cast<TQ7CTreeItem*>(i);
        out << QStringLiteral("%1:%2/%3").arg(it->Node->Title).arg(it->ImageIndex()).arg(it->OverlayIndex());
        for (int c = 0; c < i->childCount(); ++c)
            walk(i->child(c));
    };
    for (int t = 0; t < tree->topLevelItemCount(); ++t)
        walk(tree->topLevelItem(t));
    return out;
}

// The same as the nodes say it now.
QStringList NodeStates(QTreeWidget* tree)
{
    QStringList out;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* i) {
        auto* it = static_cast<TQ7CTreeItem*>(i);
        // Only the title comes by the same way as in TreeStates. The image is worked out from the
        // mask and the overlay is asked of the node, so nothing stored in the item gets in.
        out << QStringLiteral("%1:%2/%3").arg(it->Node->Title).arg(NodeImageIndex(it->Node->VariantMask)).arg(it->Node->OverlayIndex());
        for (int c = 0; c < i->childCount(); ++c)
            walk(i->child(c));
    };
    for (int t = 0; t < tree->topLevelItemCount(); ++t)
        walk(tree->topLevelItem(t));
    return out;
}

// One "letter=hint" string for each button of the letter panel, for example "B=ściany z cegły".
QStringList Hints(TMDIChild* w)
{
    QStringList out;
    for (QToolButton* b : w->VariantPanel()->findChildren<QToolButton*>())
        out << b->text() + u'=' + b->toolTip();
    return out;
}

// Bit 0 belongs to A, so B is 2, C is 4 and D is 8. The same positions, 1 to 3, are the list rows
// that ChooseLetters takes.
constexpr int32_t LetterB = 1 << 1;
constexpr int32_t LetterC = 1 << 2;
constexpr int32_t LetterD = 1 << 3;

// Letters of the sample's positions, written past the tree so that its items show the old state.
void MarkLetters(TMDIChild* w)
{
    // Held over all three writes, as a calculation thread may read the same nodes. The masks are
    // OR-ed, so bits already set stay.
    QMutexLocker locker(&w->Data().Lock);
    ItemTitled(w->TreeView(), QStringLiteral("a1"))->Node->VariantMask |= LetterB;
    ItemTitled(w->TreeView(), QStringLiteral("a2"))->Node->VariantMask |= LetterC;
    ItemTitled(w->TreeView(), QStringLiteral("c1"))->Node->VariantMask |= LetterD;
}

// Checks the letters (by index) on the dialog's variant page and gives letter B a description.
q7::ScriptedModalGuard::Step ChooseLetters(QList<int> letters, bool accept)
{
    // Captured by value: the step runs when the dialog opens, long after this function has
    // returned. A failed ASSERT leaves only the step, not the test that queued it.
    return [letters, accept](QDialog& d) {
        auto* dialog = dynamic_cast<TFQ7CVariantMod*>(&d);
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(dialog->VariantPage(), nullptr);
        QListWidget* list = dialog->VariantPage()->clbVariants;
        // Letters are only checked, never unchecked, so A keeps its mark and {1, 3} ends as
        // +A+B+D.
        for (int i : letters)
            list->item(i)->setCheckState(Qt::Checked);
        // The row's text carries the letter, two blanks and a trailing blank; the accepted
        // description must come out as "ściany z cegły" without them. It is edited before a Cancel
        // too, so that a text leaking through would be noticed.
        list->item(1)->setText(QStringLiteral("B  ściany z cegły "));
        q7test::SaveScreenshot(d);
        accept ? d.accept() : d.reject();
    };
}

}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ChildVariant : public ChildTest {};

TEST_F(ChildVariant, LettersBAndDShowInTheStatusBarAndEveryOverlayIsRecomputed)
{
    TMDIChild* w = Open(WriteSample(dir + QStringLiteral("/warianty.q7x")));
    ASSERT_NE(w, nullptr);
    w->TreeView()->expandAll();
    MarkLetters(w);
    // Clears what opening may have left pending, so that recalculation seen later comes from the
    // change of variant.
    for (TQ7Node* n : std::as_const(w->Data().Nodes->List))
        n->RecalcPending = 0;
    const QStringList before = TreeStates(w->TreeView());
    // The items must be out of date at this point, or their agreement with the nodes after the
    // dialog would prove nothing.
    ASSERT_NE(before, NodeStates(w->TreeView()));
    QAction* action = w->Action(QStringLiteral("mnuVariant"));
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    EXPECT_EQ(action->text(), QStringLiteral("&Wariant obliczeń"));
    {
        q7::ScriptedModalGuard modal;
        modal.steps << ChooseLetters({1, 3}, true);
        // Returns only when the scripted step has closed the dialog, so the results can be checked
        // straight after it.
        action->trigger();
        EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CVariantMod")});
        EXPECT_EQ(modal.titles, QStringList{QStringLiteral("Wariant kosztorysu, zakres obliczeń, narzuty główne")});
    }
    EXPECT_EQ(w->StatusText(3), QStringLiteral("Wariant: +A+B+D"));
    TQ7Variant& variant = *w->Data().Variant;
    EXPECT_TRUE(variant.HasLetter(u'B'));
    EXPECT_TRUE(variant.HasLetter(u'D'));
    EXPECT_FALSE(variant.HasLetter(u'C'));
    EXPECT_EQ(variant.GetLetterText(u'B'), QStringLiteral("ściany z cegły"));
    EXPECT_TRUE(Hints(w).contains(QStringLiteral("B=ściany z cegły")));
    EXPECT_TRUE(w->Data().IsModified());
    // Every item shows its node as the new variant sees it: a2 (letter C) fell out of it.
    EXPECT_EQ(TreeStates(w->TreeView()), NodeStates(w->TreeView()));
    // a2 carries C, which was not chosen, and gets overlay 2; c1 carries D, which was, and gets 3.
    EXPECT_EQ(ItemTitled(w->TreeView(), QStringLiteral("a2"))->OverlayIndex(), 2);
    EXPECT_EQ(ItemTitled(w->TreeView(), QStringLiteral("c1"))->OverlayIndex(), 3);
    // ... and every position is calculated in the new variant (no thread: at once), so that
    // the totals leave a2 out.
    for (TQ7Node* n : std::as_const(w->Data().Nodes->List))
        if (n->Kind == NodeKindPosition)
            EXPECT_EQ(n->RecalcPending.load(), 0) << S(n->Title);
    EXPECT_EQ(CalcTotalsOf(*w->Data().Nodes->Root), WholeTotals(w->Data()));
    // The letter panel exists, hidden.
    EXPECT_EQ(w->VariantPanel()->findChildren<QToolButton*>().size(), 26);
    // Asked relative to the window, so the answer does not depend on the window itself being on
    // the screen.
    EXPECT_FALSE(w->VariantPanel()->isVisibleTo(w));
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
}

TEST_F(ChildVariant, CancelLeavesStatusBarHintsTreeAndVariantAsTheyWere)
{
    TMDIChild* w = Open(WriteSample(dir + QStringLiteral("/anuluj.q7x")));
    ASSERT_NE(w, nullptr);
    w->TreeView()->expandAll();
    MarkLetters(w);
    {
        // The block releases the lock before the dialog is opened.
        QMutexLocker locker(&w->Data().Lock);
        for (TQ7Node* n : std::as_const(w->Data().Nodes->List))
            n->RecalcPending = 0;
    }
    w->Data().SetModified(false);
    w->SetStatusText(3, QStringLiteral("Wariant: +A"));
    // MarkLetters went past the tree, so these items are still out of date. Even a mere refresh on
    // Cancel would change the list and fail the comparison below.
    const QStringList tree = TreeStates(w->TreeView());
    const QStringList hints = Hints(w);
    const int32_t selected = w->Data().Variant->Selected;
    const QString textB = w->Data().Variant->GetLetterText(u'B');
    {
        q7::ScriptedModalGuard modal;
        modal.steps << ChooseLetters({1, 3}, false);
        w->Action(QStringLiteral("mnuVariant"))->trigger();
        // Shows that the dialog did open; without it the checks for "nothing changed" would also
        // pass if the action did nothing.
        EXPECT_EQ(modal.names.size(), 1);
    }
    EXPECT_EQ(w->StatusText(3), QStringLiteral("Wariant: +A"));
    EXPECT_EQ(Hints(w), hints);
    EXPECT_EQ(TreeStates(w->TreeView()), tree);
    EXPECT_EQ(w->Data().Variant->Selected, selected);
    EXPECT_EQ(w->Data().Variant->GetLetterText(u'B'), textB);
    EXPECT_FALSE(w->Data().IsModified());
    for (TQ7Node* n : std::as_const(w->Data().Nodes->List))
        EXPECT_EQ(n->RecalcPending.load(), 0) << S(n->Title);
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
}

TEST_F(ChildVariant, ChangedMainChargesReachTheRootAndTheOverheadsPanel)
{
    // The factory outlives this test, so the previous one is kept and put back at the end.
    TQ7ChargesPageFactory previous = SetChargesPageFactory(MakeChargesPanelPage);
    TMDIChild* w = Open(WriteSample(dir + QStringLiteral("/narzuty.q7x")));
    ASSERT_NE(w, nullptr);
    TQ7Node* root = w->Data().Nodes->Root;
    // The root's charges are the ones the dialog changes, so the root has to be the current node
    // for the panel to show them.
    ASSERT_TRUE(w->SelectItem(w->TreeView()->topLevelItem(0)));
    ASSERT_EQ(root->Charges->ChargeFlags & ChgFlagLabourDays, 0);
    auto* panel = w->findChild<TFQ7CChgs*>(QStringLiteral("tsCharges"));
    ASSERT_NE(panel, nullptr);
    // The dialog's page has a check box of the same name. Each search starts from its own parent,
    // so the two are not mixed up.
    auto* shownRD = panel->findChild<QCheckBox*>(QStringLiteral("cbRD"));
    ASSERT_NE(shownRD, nullptr);
    ASSERT_FALSE(shownRD->isChecked());
    {
        q7::ScriptedModalGuard modal;
        modal.steps << [](QDialog& d) {
            auto& dialog = static_cast<TFQ7CVariantMod&>(d);
            ASSERT_NE(dialog.ChargesPage(), nullptr);
            auto* rd = dialog.ChargesPage()->Widget()->findChild<QCheckBox*>(QStringLiteral("cbRD"));
            ASSERT_NE(rd, nullptr);
            // A click toggles the box, which is why the flag had to be clear at the start, and
            // emits clicked() as a user's would; setChecked() would not.
            rd->click();
            q7test::SaveScreenshot(d);
            d.accept();
        };
        w->Action(QStringLiteral("mnuVariant"))->trigger();
    }
    EXPECT_NE(root->Charges->ChargeFlags & ChgFlagLabourDays, 0);
    // The totals are calculated again with the new charges, and the panel shows them.
    EXPECT_EQ(RunningTotals(w->Data()), WholeTotals(w->Data()));
    EXPECT_EQ(panel->Charges(), w->CurNode()->Charges);
    EXPECT_TRUE(shownRD->isChecked());
    // No letter was touched, so accepting the dialog leaves the variant at A alone.
    EXPECT_EQ(w->StatusText(3), QStringLiteral("Wariant: +A"));
    SetChargesPageFactory(previous);
}

// The hidden letter buttons, as a click would work them: A strikes out, B to Z set their bit.
TEST_F(ChildVariant, LetterButtonsSetTheCurrentNodesMaskAndItsOverlay)
{
    TMDIChild* w = Open(WriteSample(dir + QStringLiteral("/litery.q7x")));
    ASSERT_NE(w, nullptr);
    w->TreeView()->expandAll();
    TQ7CTreeItem* a1 = ItemTitled(w->TreeView(), QStringLiteral("a1"));
    ASSERT_TRUE(w->SelectItem(a1));
    // The buttons are found by object name, "sb" and the letter, such as "sbC".
    const auto button = [&](const char* letter) {
        return w->VariantPanel()->findChild<QToolButton*>(QStringLiteral("sb") + QLatin1String(letter));
    };
    ASSERT_NE(button("A"), nullptr);
    ASSERT_NE(button("Z"), nullptr);
    button("C")->click();
    // The click adds bit 2 to the mask: 1 | 4 = 5. The second click takes it out again and leaves
    // 1, whose image is 0.
    EXPECT_EQ(a1->Node->VariantMask, 1 | LetterC);
    EXPECT_EQ(a1->ImageIndex(), NodeImageIndex(1 | LetterC));
    EXPECT_NE(a1->ImageIndex(), 0);
    button("C")->click();
    EXPECT_EQ(a1->Node->VariantMask, 1);
    EXPECT_EQ(a1->ImageIndex(), 0);
    // The button starts up although the node is active, so it takes two clicks to strike the node
    // out.
    button("A")->click();   // down: active, as it was
    EXPECT_TRUE(a1->Node->GetActive());
    button("A")->click();   // up: struck out
    EXPECT_FALSE(a1->Node->GetActive());
    EXPECT_EQ(a1->OverlayIndex(), a1->Node->OverlayIndex());
    EXPECT_LT(a1->OverlayIndex(), 2);
    w->Data().SetModified(false);
}

TEST_F(ChildVariant, ChangingTheVariantWhileTheThreadCalculatesKeepsTotalsWhole)
{
    // Thread and setting both come before Open; the check of BackgroundCalc below confirms that
    // the window took them up.
    InstallCalcThread();
    SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("1"));
    // Enough positions, with letters B to D, that the thread's passes last while the
    // variant changes.
    const QString file = dir + QStringLiteral("/watek.q7x");
    {
        Estimate e;
        // Six chapters of 25 make 150 positions. The shift 1 + p % 3 deals the letters in turn: p0
        // gets B (2), p1 C (4), p2 D (8), p3 B again.
        for (int c = 0; c < 6; ++c) {
            TQ7TopNode* chapter = e.Chapter(e.root, QStringLiteral("R%1").arg(c));
            for (int p = 0; p < 25; ++p)
                e.Position(chapter, QStringLiteral("p%1.%2").arg(c).arg(p), 1 + p, 3 + c)->VariantMask |= int32_t(1) << (1 + p % 3);
        }
        ASSERT_TRUE(e.Save(file));
    }
    TMDIChild* w = Open(file);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Data().BackgroundCalc);
    TQ7Data& data = w->Data();
    // Gives the thread work to do before the first dialog opens.
    data.Nodes->Root->Invalidate();
    // Letters chosen and dropped again while the queue is worked off.
    const QList<QList<int>> rounds = {{1, 3}, {2}, {3}, {}, {1, 2}, {2, 3}, {1}, {1, 2, 3}};
    for (const QList<int>& letters : rounds) {
        q7::ScriptedModalGuard modal;
        // The reference to letters is good here, since the step runs inside trigger(), within the
        // same round.
        modal.steps << [&letters](QDialog& d) {
            QListWidget* list = static_cast<TFQ7CVariantMod&>(d).VariantPage()->clbVariants;
            // Sets every row from B on both ways, so a round replaces the previous choice instead
            // of adding to it. Row 0 is left alone, which keeps A in the variant even for the
            // empty round.
            for (int i = 1; i < 26; ++i)
                list->item(i)->setCheckState(letters.contains(i) ? Qt::Checked : Qt::Unchecked);
            d.accept();
        };
        w->Action(QStringLiteral("mnuVariant"))->trigger();
        // Delivers events posted to this thread's objects between rounds, as no event loop runs
        // here once the dialog is closed.
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(w->StatusText(3), QStringLiteral("Wariant: +A+B+C+D"));
    // The totals can be compared only when no position is waiting any more.
    ASSERT_TRUE(WaitDrained(data));
    {
        // Holds the calculation off while both totals are read, until the end of the block.
        CalcSuspension suspension(&data);
        EXPECT_EQ(CalcTotalsOf(*data.Nodes->Root), WholeTotals(data));
    }
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
    // Cleared before closing, so that Close has no changes to ask about.
    data.SetModified(false);
    EXPECT_TRUE(Close(w));
    // Removed after the window is closed, so that later tests open theirs without a thread.
    SetModelCalcThreadFactory(nullptr);
}
