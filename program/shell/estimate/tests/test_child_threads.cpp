// The window and the calculation thread: reports from another thread arrive only through the
// GUI thread's event loop, and editing the tree while the thread calculates stays race-free
// (this file also runs under ThreadSanitizer) with totals equal to a whole recalculation.
#include "childtest.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextEdit>
#include <QThread>

#include <thread>

using namespace childtest;

#if defined(__SANITIZE_THREAD__)
// Qt is not built for the sanitizer: the locks around Qt's own event queue are invisible to it,
// so the queue growing under them (the thread posting its reports while the GUI thread posts
// its own events) reads as a race. Qt Gui paints large images in its own thread pool, behind the
// same invisible locks. Accesses made inside Qt Core and Qt Gui are not judged.
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Core.so\nrace:libQt6Gui.so\n"; }
#endif

namespace {

TEST_F(ChildTest, ReportsFromAPlainThreadWaitForTheEventLoop)
{
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    FakePanel panel;
    w->SetNodePanel(&panel);
    TQ7Node* current = w->CurNode();
    TQ7Node* other = reinterpret_cast<TQ7Node*>(0x10);   // only compared, never touched
    // What the window itself shows in the panel (its totals) until the reports arrive.
    const QString totals = w->StatusText(2);
    std::thread t([&] {
        w->SetStatusText(1, QStringLiteral("Obliczanie"));
        w->SetStatusText(2, QStringLiteral("10.00 / 12.30"));
        w->InsertMessageLine(QStringLiteral("12:00:00.000 pierwszy"));
        w->InsertMessageLine(QStringLiteral("12:00:01.000 drugi"));
        w->ShowNodeValues(current, QStringLiteral("1.00 zł"), QStringLiteral("2.00 zł"));
        w->ShowNodeValues(other, QStringLiteral("9.00 zł"), QString());
    });
    t.join();
    EXPECT_EQ(w->StatusText(1), QString());
    EXPECT_EQ(w->StatusText(2), totals);
    EXPECT_EQ(w->MsgsEdit()->toPlainText(), QString());
    EXPECT_TRUE(panel.values.isEmpty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w->StatusText(1), "Obliczanie");
    EXPECT_EQ(w->StatusText(2), "10.00 / 12.30");
    EXPECT_TRUE(w->MsgsEdit()->toPlainText().startsWith(QStringLiteral("12:00:01.000 drugi\n12:00:00.000 pierwszy")));
    EXPECT_EQ(panel.values, QStringList{"1.00 zł|2.00 zł"});
    w->SetNodePanel(nullptr);
}

TEST_F(ChildTest, EditingTheTreeWhileTheThreadCalculatesKeepsTotalsWhole)
{
    InstallCalcThread();
    SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("1"));
    TMDIChild* w = Open(WriteSample(dir + QStringLiteral("/watek.q7x")));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Data().BackgroundCalc);
    TQ7Data& data = w->Data();
    data.Nodes->Root->Invalidate();
    // Pastes, drops, chapters, strikes and deletions while the queue is worked off.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(w->SelectItem(ItemTitled(w->TreeView(), QStringLiteral("B"))));
        w->Copy();
        ASSERT_TRUE(w->SelectItem(ItemTitled(w->TreeView(), QStringLiteral("A"))));
        w->Paste();
        w->NewChapter(2, w->CurItem());
        w->TreeView()->expandAll();
        TQ7CTreeItem* a2 = ItemTitled(w->TreeView(), QStringLiteral("a2"));
        ASSERT_TRUE(w->SelectItem(a2));
        w->Action(QStringLiteral("mnuStrike"))->trigger();
        w->StartDrag(a2);
        const QRect r = w->TreeView()->visualItemRect(w->TreeView()->topLevelItem(0));
        w->Drop(QPoint(r.left() + 4, r.top() + 1));
        w->EndDrag();
        ASSERT_TRUE(w->SelectItem(ItemTitled(w->TreeView(), QStringLiteral("b1"))));
        w->DeleteCurrentNode();
        QCoreApplication::sendPostedEvents();
    }
    ASSERT_TRUE(WaitDrained(data));
    {
        CalcSuspension suspension(&data);
        EXPECT_EQ(CalcTotalsOf(*data.Nodes->Root), WholeTotals(data));
    }
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
    data.SetModified(false);
    EXPECT_TRUE(Close(w));
    SetModelCalcThreadFactory(nullptr);
}

// Nodes shown while the thread calculates what opening and showing them queued: no change of
// the estimate, closing asks nothing. Files as the tests' builders make them, whose labour rows
// the first calculation gives their price's mark of the overheads' rate, and the same files once
// the program has saved them calculated.
TEST_F(ChildTest, ShowingEveryNodeWhileTheThreadCalculatesAsksNothingOnClosing)
{
    InstallCalcThread();
    SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("1"));
    for (const QString& file : {WriteSample(dir + QStringLiteral("/wzor.q7x")), WriteCalcTexts(dir + QStringLiteral("/obliczenia.q7x"))}) {
        for (const bool savedByTheProgram : {false, true}) {
            SCOPED_TRACE(S(file) + (savedByTheProgram ? " saved by the program" : " as made"));
            if (savedByTheProgram) {
                TMDIChild* w = Open(file);
                ASSERT_NE(w, nullptr);
                ASSERT_TRUE(WaitCalculated(w->Data()));
                ASSERT_TRUE(w->Save(file));
                ASSERT_TRUE(Close(w));
            }
            prompts->boxes.clear();
            const QByteArray before = ReadBytes(file);
            TMDIChild* w = Open(file);
            ASSERT_NE(w, nullptr);
            ASSERT_TRUE(w->Data().BackgroundCalc);
            for (QTreeWidgetItem* item : TreeItems(w->TreeView()))
                EXPECT_TRUE(w->SelectItem(item));
            ASSERT_TRUE(WaitCalculated(w->Data()));
            EXPECT_FALSE(w->Data().IsModified());
            EXPECT_EQ(w->StatusText(0), QString());
            // Asked all the same, the answer saves nothing.
            prompts->answers = {q7::BtnNo};
            EXPECT_TRUE(Close(w));
            prompts->answers.clear();
            EXPECT_EQ(Boxes(), QStringList());
            EXPECT_EQ(ReadBytes(file), before);
        }
    }
    SetModelCalcThreadFactory(nullptr);
}

}
