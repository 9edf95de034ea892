// The scaffolding list of the estimate window: its rows, the positions of the selected
// scaffolding, assigning a position and the commands of the list.
#include "Q7CChildScaf.h"
#include "childtest.h"

#include <Q7CAddScaf.h>
#include <Q7CPosPanel.h>
#include <q7/modal.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <thread>

using namespace childtest;

namespace {

// Two decimals with a point whatever the locale, as the list shows hours and time: 123.456 gives
// "123.46". The dialog fields, in contrast, are typed with a comma.
QString Fixed2(double v) { return QString::number(v, 'f', 2); }

// Drives the scaffolding list through the real window. The widget pointers are null until
// OpenSample has run, so each test calls it first; they point at children of the opened window.
class ScafTest : public ChildTest {
protected:
    // The widgets are looked up by object name, so renaming one in the window ends here. The
    // ASSERT macros leave this helper when they fail, not the calling test.
    void OpenSample()
    {
        w = Open(WriteSample(dir + QStringLiteral("/wzor.q7x")));
        ASSERT_NE(w, nullptr);
        list = w->findChild<QTreeWidget*>(QStringLiteral("lvScafs"));
        grid = w->findChild<QTableWidget*>(QStringLiteral("ScafsStringGrid"));
        empty = w->findChild<QLabel*>(QStringLiteral("lbScafsEmpty"));
        combo = w->findChild<QComboBox*>(QStringLiteral("cbScfNum"));
        ASSERT_TRUE(list && grid && empty && combo);
    }
    // Finds the tab by its title; isVisible() checks on the tab's widgets need it to be the
    // current one.
    void ShowTab()
    {
        for (int i = 0; i < w->PageControl()->count(); ++i)
            if (w->PageControl()->tabText(i) == QLatin1String("Rusztowania"))
                w->PageControl()->setCurrentIndex(i);
    }
    // Matches the symbol column exactly and gives nullptr when no row has it, which is also how
    // the tests show that a scaffolding left the list.
    QTreeWidgetItem* Row(const QString& symbol) const
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == symbol)
                return list->topLevelItem(i);
        return nullptr;
    }
    // Columns in order: symbol, team, factor, hours, time. A missing row gives an empty list, so a
    // comparison fails and value(n) yields an empty string instead of reading through a null item.
    QStringList RowTexts(const QString& symbol) const
    {
        QStringList texts;
        if (QTreeWidgetItem* item = Row(symbol))
            for (int c = 0; c < 5; ++c)
                texts << item->text(c);
        return texts;
    }
    void SelectRow(const QString& symbol)
    {
        QTreeWidgetItem* item = Row(symbol);
        ASSERT_NE(item, nullptr);
        list->setCurrentItem(item);
    }
    // Goes from the tree item to the model's node, nullptr when no item has the title.
    TQ7DatNode* Pos(const QString& title) const
    {
        TQ7CTreeItem* item = ItemTitled(w->TreeView(), title);
        return item ? static_cast<TQ7DatNode*>(item->Node) : nullptr;
    }
    void SelectPos(const QString& title) { ASSERT_TRUE(w->SelectItem(ItemTitled(w->TreeView(), title))); }
    // The user picks an item of the drop-down list.
    void Choose(const QString& text)
    {
        const int i = combo->findText(text);
        ASSERT_GE(i, 0) << S(text);
        // Setting the index from code does not emit activated(), which Qt keeps for a choice by
        // the user, so the signal is emitted by hand afterwards.
        combo->setCurrentIndex(i);
        emit combo->activated(i);
    }
    TQ7Scaf* Scaf(const QString& symbol) const { return w->Data().Scafs->FindBySymbol(symbol); }
    // Expected hours are taken from the position's calculated results, so the tests hold no
    // figures that depend on the sample's contents.
    static double Hours(const TQ7DatNode* pos) { return ResultsLabourHours(pos->Results); }
    // The next scaffolding dialog gets these fields and OK.
    void AcceptDialog(const QString& symbol, const QString& workers, const QString& factor)
    {
        // The step runs later, when the dialog opens, so this must be called before the command is
        // triggered. The strings are captured by copy because they have to outlive this call. The
        // cast relies on the next dialog being the scaffolding one.
        modal.steps.append([=](QDialog& d) {
            auto& dialog = static_cast<TFQ7CAddScaf&>(d);
            dialog.edScafNum->setText(symbol);
            dialog.edScfCnt->setText(workers);
            dialog.edScfCoef->setText(factor);
            d.accept();
        });
    }

    q7::ScriptedModalGuard modal;
    TMDIChild* w = nullptr;
    QTreeWidget* list = nullptr;
    QTableWidget* grid = nullptr;
    QLabel* empty = nullptr;
    QComboBox* combo = nullptr;
};

}

TEST(ScafListTime, HoursPerTeamAndFactorOrZeroWhenThatDoesNotDivide)
{
    struct Case {
        double hours;
        int workers;
        double factor;
        double time;
    };
    // Time is hours / team / factor: 10 / 2 / 0.5 = 10 and 8.4 / 1 / 0.84 = 10. A zero team or
    // factor must give 0, not the infinity of a floating-point division, nor the NaN of 0 / 0.
    for (const Case& c : {Case{10, 2, 0.5, 10}, Case{10, 0, 0.84, 0}, Case{10, 2, 0, 0}, Case{0, 0, 0, 0}, Case{8.4, 1, 0.84, 10}})
        EXPECT_NEAR(ScafListTime(c.hours, c.workers, c.factor), c.time, 1e-9) << c.hours << '/' << c.workers << '/' << c.factor;
}

TEST_F(ScafTest, RowsShowTeamFactorHoursAndTimeWithZeroForNoTeamOrFactor)
{
    OpenSample();
    ShowTab();
    // R1 serves two positions in the sample, a1 and c1, and its hours are their sum.
    const double r1 = Hours(Pos(QStringLiteral("a1"))) + Hours(Pos(QStringLiteral("c1")));
    // With hours above zero, the time of "0.00" below can come from the missing team alone.
    ASSERT_GT(r1, 0);
    // The file's scaffolding has no team: its time cannot be worked out.
    EXPECT_EQ(RowTexts(QStringLiteral("R1")), (QStringList{"R1", "0", "0.84", Fixed2(r1), "0.00"}));

    // Insert in the list adds one through the dialog.
    AcceptDialog(QStringLiteral("R2"), QStringLiteral("2"), QStringLiteral("0,50"));
    // Cleared here so that the check after the dialog shows that adding a scaffolding marks the
    // estimate modified.
    w->Data().SetModified(false);
    list->setFocus();
    w->activateWindow();
    w->Action(QStringLiteral("mnuScafAdd"))->trigger();
    EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CAddScaf")});
    // Team and factor are set but no position is assigned yet, so 0 / 2 / 0.5 leaves the time at
    // zero.
    EXPECT_EQ(RowTexts(QStringLiteral("R2")), (QStringList{"R2", "2", "0.50", "0.00", "0.00"}));
    EXPECT_TRUE(w->Data().IsModified());
    // Index 0 is the entry for no scaffolding and R1 is at 1, so the new one comes at 2.
    EXPECT_EQ(combo->findText(QStringLiteral("R2")), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("<Bez rusztowania>"));

    // A position assigned to it brings its hours.
    SelectPos(QStringLiteral("a2"));
    EXPECT_EQ(combo->currentIndex(), 0);
    Choose(QStringLiteral("R2"));
    TQ7DatNode* a2 = Pos(QStringLiteral("a2"));
    const double h = Hours(a2);
    EXPECT_EQ(a2->ScafSymbol, QStringLiteral("R2"));
    EXPECT_EQ(Scaf(QStringLiteral("R2"))->Users, QList<TQ7DatNode*>{a2});
    // With a team of 2 and a factor of 0.5 the divisors cancel out, so hours and time show the
    // same number here.
    EXPECT_EQ(RowTexts(QStringLiteral("R2")), (QStringList{"R2", "2", "0.50", Fixed2(h), Fixed2(h / 2 / 0.5)}));
    EXPECT_EQ(w->PosPanel()->lbScaf->text(), QStringLiteral("Rusztowanie: R2"));

    // A factor of 0 shows no time either.
    {
        // The model is changed under the document's lock, which the calculation thread shares; the
        // block releases it before the row is refreshed.
        QMutexLocker locker(&w->Data().Lock);
        Scaf(QStringLiteral("R2"))->W = 0;
    }
    // Writing the field does not touch the list; this call redraws the row, and on the GUI thread
    // it does so at once, without waiting for events.
    w->UpdateScafItem(Scaf(QStringLiteral("R2")));
    EXPECT_EQ(RowTexts(QStringLiteral("R2")).value(4), QStringLiteral("0.00"));
}

TEST_F(ScafTest, NoScaffoldingClearsTheTimeFlagsAndTakesTheHoursAway)
{
    OpenSample();
    SelectPos(QStringLiteral("a1"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("R1"));
    TQ7DatNode* a1 = Pos(QStringLiteral("a1"));
    // Every input row is flagged first, so that the later checks have something to see cleared.
    for (TQ7NakEx* row : std::as_const(a1->Naks->List))
        row->SetScaffoldTime(true);
    ASSERT_TRUE(a1->Naks->GetScaffoldTime());
    TQ7Scaf* r1 = Scaf(QStringLiteral("R1"));
    // Both figures are read before the choice, since the choice changes R1's hours.
    const double before = r1->LabourHours;
    const double h = Hours(a1);
    w->Data().SetModified(false);

    Choose(QStringLiteral("<Bez rusztowania>"));

    EXPECT_TRUE(a1->ScafSymbol.isEmpty());
    EXPECT_FALSE(a1->Naks->GetScaffoldTime());
    for (TQ7NakEx* row : std::as_const(a1->Naks->List))
        EXPECT_FALSE(row->GetScaffoldTime());
    // R1 loses exactly the hours of a1; the tolerance covers the rounding of a floating-point
    // subtraction.
    EXPECT_NEAR(r1->LabourHours, before - h, 1e-9);
    EXPECT_EQ(r1->Users, QList<TQ7DatNode*>{Pos(QStringLiteral("c1"))});
    EXPECT_EQ(RowTexts(QStringLiteral("R1")).value(3), Fixed2(before - h));
    EXPECT_TRUE(w->Data().IsModified());
    EXPECT_TRUE(w->PosPanel()->lbScaf->text().isEmpty());
    // A chapter has nothing to assign.
    SelectPos(QStringLiteral("A"));
    // The drop-down list follows the selected tree item: disabled on a chapter, enabled again on a
    // position.
    EXPECT_FALSE(combo->isEnabled());
    SelectPos(QStringLiteral("c1"));
    EXPECT_TRUE(combo->isEnabled());
}

TEST_F(ScafTest, TheSameScaffoldingAgainOnlyMarksTheEstimateModified)
{
    OpenSample();
    SelectPos(QStringLiteral("c1"));
    TQ7Scaf* r1 = Scaf(QStringLiteral("R1"));
    const double before = r1->LabourHours;
    // A copy of the list, not a reference, so it keeps the state from before the choice.
    const QList<TQ7DatNode*> users = r1->Users;
    w->Data().SetModified(false);

    Choose(QStringLiteral("R1"));

    EXPECT_TRUE(w->Data().IsModified());
    // Choosing the same scaffolding must neither list the position twice nor count its hours
    // twice.
    EXPECT_EQ(r1->Users, users);
    EXPECT_DOUBLE_EQ(r1->LabourHours, before);
    EXPECT_EQ(Pos(QStringLiteral("c1"))->ScafSymbol, QStringLiteral("R1"));
}

TEST_F(ScafTest, TheSelectedScaffoldingShowsItsPositionsOrThePanelText)
{
    OpenSample();
    // R2 gets no positions, which provides the case of the empty panel.
    AcceptDialog(QStringLiteral("R2"), QStringLiteral("1"), QStringLiteral("0,84"));
    w->Action(QStringLiteral("mnuScafAdd"))->trigger();
    ShowTab();
    w->resize(900, 600);

    SelectRow(QStringLiteral("R2"));
    // isHidden() tells whether the widget itself was hidden, while isVisible() also needs every
    // parent shown, hence the ShowTab() above.
    EXPECT_TRUE(grid->isHidden());
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("Brak robót na tym rusztowaniu"));

    SelectRow(QStringLiteral("R1"));
    ASSERT_FALSE(grid->isHidden());
    EXPECT_FALSE(empty->isVisible());
    // The headings are ordinary cells in row 0, so two positions make three rows.
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("Pozycja"));
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("Opis/nagłówek pozycji"));
    EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("Czas [r-g]"));
    // Each row holds its position, in the scaffolding's order.
    const QList<TQ7DatNode*> users = Scaf(QStringLiteral("R1"))->Users;
    ASSERT_EQ(users.size(), 2);
    for (int n = 1; n <= 2; ++n) {
        // The node's address is kept in the description cell under Qt::UserRole. Row n belongs to
        // users[n - 1] because row 0 holds the headings.
        EXPECT_EQ(grid->item(n, 1)->data(Qt::UserRole).value<quintptr>(), reinterpret_cast<quintptr>(users[n - 1]));
        EXPECT_GE(grid->rowHeight(n), 42);
    }
    EXPECT_GE(grid->columnWidth(1), 100);
    q7test::SaveScreenshot(*main, QStringLiteral("scaffolding-tab"));

    // A long title wraps into a taller row.
    {
        QMutexLocker locker(&w->Data().Lock);
        users[0]->Title = QString(QStringLiteral("bardzo długi opis pozycji ")).repeated(20);
    }
    // The changed title reaches the grid when it is filled again; 42 is the least row height,
    // which the wrapped text must exceed.
    w->ShowScafPositions();
    EXPECT_GT(grid->rowHeight(1), 42);

    // The grid follows the selection, not the current item, which clearSelection() leaves in
    // place.
    list->clearSelection();
    EXPECT_TRUE(grid->isHidden());
}

TEST_F(ScafTest, ModifyAndDeleteWorkOnTheSelectedScaffoldingOnly)
{
    OpenSample();
    ShowTab();
    QAction* modify = w->Action(QStringLiteral("mnuScafModify"));
    QAction* remove = w->Action(QStringLiteral("mnuScafDelete"));
    // With nothing selected, modifying and deleting have no target and are off, while adding stays
    // available.
    EXPECT_FALSE(modify->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(w->Action(QStringLiteral("mnuScafAdd"))->isEnabled());

    SelectRow(QStringLiteral("R1"));
    ASSERT_TRUE(modify->isEnabled());
    ASSERT_TRUE(remove->isEnabled());
    AcceptDialog(QStringLiteral("R9"), QStringLiteral("3"), QStringLiteral("1,00"));
    modify->trigger();
    // Changing the symbol renames the row in place, and the positions assigned to R1 follow to R9.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(RowTexts(QStringLiteral("R9")).mid(0, 3), (QStringList{"R9", "3", "1.00"}));
    EXPECT_EQ(Pos(QStringLiteral("a1"))->ScafSymbol, QStringLiteral("R9"));
    EXPECT_GE(combo->findText(QStringLiteral("R9")), 1);

    // No, the default, keeps it.
    SelectRow(QStringLiteral("R9"));
    // Kept past the deletion for the last check; from then on the pointer may be compared but not
    // read through.
    TQ7Scaf* r9 = Scaf(QStringLiteral("R9"));
    remove->trigger();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Czy usunąć wybrane rusztowanie?"));
    EXPECT_EQ(prompts->boxes[0].defaultButton, int(q7::BtnNo));
    EXPECT_EQ(prompts->boxes[0].buttons, (QList<int>{q7::BtnYes, q7::BtnNo}));
    EXPECT_EQ(w->Data().Scafs->Count(), 1);

    // The answer is queued before the command, because the question is asked inside trigger().
    prompts->answers << q7::BtnYes;
    w->Data().SetModified(false);
    remove->trigger();
    EXPECT_EQ(w->Data().Scafs->Count(), 0);
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(combo->count(), 1);
    // Deleting also clears the symbol on every position that used it, so none names a scaffolding
    // that no longer exists.
    EXPECT_TRUE(Pos(QStringLiteral("a1"))->ScafSymbol.isEmpty());
    EXPECT_TRUE(Pos(QStringLiteral("c1"))->ScafSymbol.isEmpty());
    EXPECT_TRUE(w->Data().IsModified());
    EXPECT_FALSE(remove->isEnabled());
    // A report the calculation queued before the deletion names a scaffolding that is gone:
    // it is only compared, and finds no row.
    w->UpdateScafItem(r9);
    EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(ScafTest, AReportFromTheCalculationThreadReachesTheRowOnTheGuiThread)
{
    OpenSample();
    TQ7Scaf* r1 = Scaf(QStringLiteral("R1"));
    // Plays the calculation thread: it changes the hours and reports them while holding the
    // document's lock.
    std::thread calc([&] {
        QMutexLocker locker(&w->Data().Lock);
        r1->LabourHours = 123.456;
        w->UpdateScafItem(r1);
    });
    // The GUI thread must not hold the lock here, or the worker could never finish. After the
    // join, the new hours and the report are both in place.
    calc.join();
    // The row still has its old text: a report from another thread is queued and must not touch
    // the widget directly.
    EXPECT_NE(RowTexts(QStringLiteral("R1")).value(3), QStringLiteral("123.46"));
    // The queued call, without painting (the toolkit's painting threads are not the subject).
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(RowTexts(QStringLiteral("R1")).value(3), QStringLiteral("123.46"));
}

TEST_F(ScafTest, KeysAndDoubleClickOfTheListRunItsCommands)
{
    OpenSample();
    ShowTab();
    // Active and focused at once: waiting for the window system would paint the window, on the
    // toolkit's own painting threads.
    QApplication::setActiveWindow(main.get());
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());

    // Insert: a new one.
    AcceptDialog(QStringLiteral("R2"), QStringLiteral("2"), QStringLiteral("0,84"));
    QTest::keyClick(list, Qt::Key_Insert);
    EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CAddScaf")});
    EXPECT_NE(Row(QStringLiteral("R2")), nullptr);

    // Enter and a double click: the selected one in the dialog.
    SelectRow(QStringLiteral("R2"));
    modal.steps.append([](QDialog& d) { d.reject(); });
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(modal.names.size(), 2);
    // The dialog must open filled with the selected scaffolding; rejecting it leaves R2 as it was.
    modal.steps.append([](QDialog& d) {
        EXPECT_EQ(static_cast<TFQ7CAddScaf&>(d).edScafNum->text(), QStringLiteral("R2"));
        d.reject();
    });
    // The rectangle is in viewport coordinates, so the mouse events go to the viewport and not to
    // the list.
    const QRect rect = list->visualItemRect(Row(QStringLiteral("R2")));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    // One dialog each for Insert, Enter and the double click; the single click before it opens
    // none.
    EXPECT_EQ(modal.names.size(), 3);

    // Delete: asks, and Yes removes it.
    prompts->answers << q7::BtnYes;
    SelectRow(QStringLiteral("R2"));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Czy usunąć wybrane rusztowanie?")});
    EXPECT_EQ(Row(QStringLiteral("R2")), nullptr);
    // R1 remains: the key removes the selected scaffolding alone.
    EXPECT_EQ(w->Data().Scafs->Count(), 1);
}
