// The example estimate calculated again from the tree's pop-up menu and a position struck out
// and back: the root's total, as the window shows it, is the whole estimate's every time, with
// no position looked at in between.
#include "scenario.h"

#include <Q7CCalcThread.h>
#include <Q7CData.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <Q7CVariant.h>
#include <SkCharge.h>
#include <screenshots.h>

#include <QAction>
#include <QLineEdit>
#include <QMutexLocker>
#include <QTreeWidget>

namespace scenario {

namespace {

// The estimate's totals as the status bar shows them, from a whole calculation.
QString WholeTotalsText(TQ7Data& data)
{
    CalcSuspension suspension(&data);
    QMutexLocker locker(&data.Lock);
    TChgsResults results;
    data.CalculateEstimate(*data.Nodes->Root->Charges, *data.Variant, results);
    return TotalsText(CalcTotals(results, data.Nodes->Root->Charges));
}

// What the window shows for the root: its value box (the root selected) and the status bar,
// "base / value" both.
QString RootShown(Day& d, TMDIChild* w)
{
    EXPECT_TRUE(d.Select(w, w->TreeView()->topLevelItem(0)));
    const QString box = w->PosPanel()->edTopValue->text();
    // The box ends with the currency, the status bar has none.
    EXPECT_EQ(QString(box).remove(QStringLiteral(" zł")), w->StatusText(2).section(QStringLiteral(" / "), 0, 1));
    return w->StatusText(2);
}

void PopupCommand(Day& d, TMDIChild* w, const char* action)
{
    w->UpdatePopup();
    d.TriggerInWindow(QString::fromLatin1(action));
}

}

void ExampleRecalculation(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->FileName().endsWith(QStringLiteral("Przyklad.q7x"))) << S(w->FileName());
    TQ7Data& data = w->Data();
    const QString whole = WholeTotalsText(data);
    const QString opened = RootShown(d, w);
    EXPECT_EQ(opened, whole);
    QTreeWidgetItem* root = w->TreeView()->topLevelItem(0);
    ASSERT_GT(root->childCount(), 0);
    QTreeWidgetItem* chapter = root->child(0);

    // "P&rzelicz ponownie" on the root, then a look at chapter 1 and back at the root.
    ASSERT_TRUE(d.Select(w, root));
    PopupCommand(d, w, "mnuRecalc");
    ASSERT_TRUE(d.Select(w, chapter));
    EXPECT_FALSE(w->PosPanel()->edTopValue->text().startsWith(QStringLiteral("0.00 ")));
    EXPECT_EQ(RootShown(d, w), whole);
    // ... and on chapter 1.
    ASSERT_TRUE(d.Select(w, chapter));
    PopupCommand(d, w, "mnuRecalc");
    EXPECT_EQ(RootShown(d, w), whole);

    // A position struck out leaves the total; back, it counts again.
    QTreeWidgetItem* position = d.Item(w, QStringLiteral("Dwukrotne malowanie ścian farbą emulsyjną"));
    ASSERT_NE(position, nullptr);
    ASSERT_TRUE(d.Select(w, position));
    PopupCommand(d, w, "mnuStrike");
    EXPECT_FALSE(static_cast<TQ7CTreeItem*>(position)->Node->GetActive());
    const QString struck = RootShown(d, w);
    EXPECT_NE(struck, whole);
    EXPECT_EQ(struck, WholeTotalsText(data));
    q7test::SaveScreenshot(*d.main, QStringLiteral("example-struck-out"));
    ASSERT_TRUE(d.Select(w, position));
    PopupCommand(d, w, "mnuStrike");
    EXPECT_TRUE(static_cast<TQ7CTreeItem*>(position)->Node->GetActive());
    EXPECT_EQ(RootShown(d, w), whole);
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

}
