// What the window shows of an estimate's values: the totals of its chapters as soon as it is
// read or merged, and the position panel's commands of the window menus.
#include "childtest.h"

#include <OxRichEditEx.h>
#include <Q7CCalcThread.h>
#include <Q7CPosPanel.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QKeyEvent>
#include <QTest>
#include <QTextEdit>

using namespace childtest;

namespace {

class ValuesTest : public ChildTest {
protected:
    void SetUp() override
    {
        ChildTest::SetUp();
        // The default: positions are calculated in the foreground, as they are shown.
        SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("0"));
    }
    static QLineEdit* ChapterValue(TMDIChild* w) { return w->PosPanel()->edTopValue; }
    // "title=value" of every chapter as the window shows it when the chapter is selected.
    static QStringList ChapterValues(TMDIChild* w)
    {
        QStringList values;
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* i) {
            auto* item = static_cast<TQ7CTreeItem*>(i);
            if (item->Node->Kind == NodeKindChapter) {
                EXPECT_TRUE(w->SelectItem(item));
                values << item->Node->Title + u'=' + ChapterValue(w)->text();
            }
            for (int c = 0; c < i->childCount(); ++c)
                walk(i->child(c));
        };
        walk(w->TreeView()->topLevelItem(0));
        return values;
    }
    // Shows every position once: what a user had to do to see the totals.
    static void ShowEveryPosition(TMDIChild* w)
    {
        for (TQ7Node* node : w->Data().Nodes->List) {
            if (node->Kind == NodeKindPosition) {
                EXPECT_TRUE(w->SelectItem(w->ItemOf(node)));
            }
        }
    }
    static TQ7CTreeItem* Item(TMDIChild* w, const char* title) { return ItemTitled(w->TreeView(), QString::fromUtf8(title)); }
    // After a merge or paste into a new estimate: the root shows new totals at once, equal to a
    // whole calculation, and showing every position changes no chapter's value.
    static void ExpectTotalsShownAtOnce(TMDIChild* w, const QString& empty)
    {
        const QString rootShown = ChapterValue(w)->text();
        EXPECT_NE(rootShown, empty);
        EXPECT_EQ(CalcTotalsOf(*w->Data().Nodes->Root), WholeTotals(w->Data()));
        const QStringList shown = ChapterValues(w);
        EXPECT_EQ(shown.first(), QStringLiteral("<Nowy kosztorys>=") + rootShown);
        ShowEveryPosition(w);
        EXPECT_EQ(ChapterValues(w), shown);
    }
};

// ---- Totals of what was read ----

TEST_F(ValuesTest, OpenedEstimateShowsEveryChapterTotalBeforeAnyPositionIsShown)
{
    TMDIChild* w = Open(WriteSample(dir + QStringLiteral("/sumy.q7x")));
    ASSERT_NE(w, nullptr);
    // The root is selected on opening.
    const QString rootShown = ChapterValue(w)->text();
    EXPECT_FALSE(rootShown.startsWith(QStringLiteral("0.00 ")));
    const QStringList shown = ChapterValues(w);
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown.first(), QStringLiteral("Kosztorys=") + rootShown);
    EXPECT_EQ(CalcTotalsOf(*w->Data().Nodes->Root), WholeTotals(w->Data()));
    EXPECT_FALSE(w->Data().IsModified());
    ShowEveryPosition(w);
    EXPECT_EQ(ChapterValues(w), shown);
}

TEST_F(ValuesTest, MergedEstimateCountsInTheTotalsAtOnce)
{
    const QString sample = WriteSample(dir + QStringLiteral("/wzor.q7x"));
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    const QString empty = ChapterValue(w)->text();
    services->merge = TQ7CMergeChoice{sample, TQ7CMergeText::Skip};
    w->Action(QStringLiteral("mnuMerge"))->trigger();
    ASSERT_EQ(Shape(w->Data().Nodes->Root), QStringLiteral("<Nowy kosztorys>(Kosztorys(A(a1,a2),B(b1,B1(c1))))"));
    // The root stays selected and shows the new totals.
    ExpectTotalsShownAtOnce(w, empty);
}

TEST_F(ValuesTest, PastedChapterCountsInTheTotalsAtOnce)
{
    QGuiApplication::clipboard()->clear();
    TMDIChild* source = Open(WriteSample(dir + QStringLiteral("/zrodlo.q7x")));
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->SelectItem(Item(source, "B")));
    source->Action(QStringLiteral("mnuCopy"))->trigger();
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    const QString empty = ChapterValue(w)->text();
    w->Action(QStringLiteral("mnuPaste"))->trigger();
    ASSERT_EQ(Shape(w->Data().Nodes->Root), QStringLiteral("<Nowy kosztorys>(B(b1,B1(c1)))"));
    ExpectTotalsShownAtOnce(w, empty);
}

// ---- The panel's commands ----

TEST_F(ValuesTest, RefreshRecalculatesTheShownPosition)
{
    TMDIChild* w = Open(WriteSample(dir + QStringLiteral("/odswiez.q7x")));
    ASSERT_NE(w, nullptr);
    TQ7CTreeItem* a1 = Item(w, "a1");
    ASSERT_TRUE(w->SelectItem(a1));
    auto* pos = static_cast<TQ7DatNode*>(a1->Node);
    const QString before = w->PosPanel()->edDatValue->text();
    {
        QMutexLocker locker(&w->Data().Lock);
        pos->Survays->GetItem(0)->SetMeasured(5);
    }
    w->Action(QStringLiteral("mnuRefresh"))->trigger();
    const QString after = w->PosPanel()->edDatValue->text();
    EXPECT_NE(after, before);
    {
        QMutexLocker locker(&w->Data().Lock);
        EXPECT_EQ(after, NodeValueText(*pos));
    }
    EXPECT_EQ(CalcTotalsOf(*w->Data().Nodes->Root), WholeTotals(w->Data()));
}

// A quantity worked out by the calculation text stays read-only whenever its position is shown
// again, in this window and after the estimate is read back, with the mark setting empty (as
// after every first start: an empty line is then the calculation line) or set.
TEST_F(ValuesTest, ACalculatedQuantityStaysReadOnlyWhenShownAgain)
{
    struct Case {
        const char* mark;
        const char* text;   // typed, "\n" for Enter
    };
    const Case cases[] = {
        {"", "Ściana\n\n. 4*2,5;"},
        {"=", "Ściana\n=4*2,5;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark);
        prompts->boxes.clear();
        SetSetting(QStringLiteral("Znak Obliczeń"), QString::fromUtf8(c.mark));
        const QString file = dir + QStringLiteral("/obliczenia%1.q7x").arg(int(qstrlen(c.mark)));
        TMDIChild* w = Open(WriteSample(file));
        ASSERT_NE(w, nullptr);
        TQ7CPosPanel* panel = w->PosPanel();
        ASSERT_TRUE(w->SelectItem(Item(w, "a1")));
        auto* pos = static_cast<TQ7DatNode*>(w->CurNode());
        for (QChar ch : QString::fromUtf8(c.text)) {
            const bool enter = ch == u'\n';
            QKeyEvent press(QEvent::KeyPress, enter ? Qt::Key_Return : 0, Qt::NoModifier, enter ? QStringLiteral("\r") : QString(ch));
            QApplication::sendEvent(panel->edCalc, &press);
        }
        QTest::keyClick(panel->edCalc, Qt::Key_F9);
        ASSERT_TRUE(Boxes().isEmpty()) << S(Boxes().join(u'|'));
        EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Measured, 10);
        EXPECT_TRUE(panel->edObmiar->isReadOnly());
        const auto expectCalculated = [&](const char* when) {
            SCOPED_TRACE(when);
            ASSERT_TRUE(w->SelectItem(Item(w, "a1")));
            pos = static_cast<TQ7DatNode*>(w->CurNode());
            // The file keeps the lines, whatever ends them.
            EXPECT_EQ(QString(pos->CalcText).remove(u'\r').trimmed(), QString::fromUtf8(c.text));
            EXPECT_TRUE(panel->edObmiar->isReadOnly());
            // Typed over, the calculated quantity stays.
            QTest::keyClicks(panel->edObmiar, QStringLiteral("17"));
            QTest::keyClick(panel->edObmiar, Qt::Key_Return);
            EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Measured, 10);
        };
        ASSERT_TRUE(w->SelectItem(Item(w, "a2")));
        expectCalculated("another position, then back");
        ASSERT_TRUE(w->Data().SaveToFile(file));
        w->Data().SetModified(false);
        ASSERT_TRUE(Close(w));
        w = Open(file);
        ASSERT_NE(w, nullptr);
        panel = w->PosPanel();
        expectCalculated("read back");
        w->Data().SetModified(false);
        ASSERT_TRUE(Close(w));
    }
}

TEST_F(ValuesTest, PositionKindItemsAreCheckedByThePositionsKind)
{
    TMDIChild* w = Open(WriteSample(dir + QStringLiteral("/rodzaj.q7x")));
    ASSERT_NE(w, nullptr);
    auto* a2 = static_cast<TQ7DatNode*>(Item(w, "a2")->Node);
    auto* b1 = static_cast<TQ7DatNode*>(Item(w, "b1")->Node);
    {
        QMutexLocker locker(&w->Data().Lock);
        a2->Naks->SetPosKind(PosKindAggregated);
        b1->Naks->SetPosKind(PosKindUnitPrice);
    }
    struct Case {
        const char* title;
        const char* checked;   // none for a chapter
    };
    const Case cases[] = {{"a1", "mnuStdPos"}, {"a2", "mnuAggPos"}, {"b1", "mnuUnitPos"}, {"B", nullptr}, {"c1", "mnuStdPos"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(w->SelectItem(Item(w, c.title)));
        for (const char* name : {"mnuStdPos", "mnuAggPos", "mnuUnitPos"}) {
            QAction* a = w->Action(QLatin1String(name));
            EXPECT_TRUE(a->isCheckable()) << name;
            EXPECT_EQ(a->isChecked(), c.checked && qstrcmp(name, c.checked) == 0) << name;
        }
    }
}

}
