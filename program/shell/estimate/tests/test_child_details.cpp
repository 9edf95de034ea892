// Small things a user meets in the estimate window: the totals in the status bar, the root's
// caption, the catalogue box beside an own position, a local code too long for its field and
// the question before a position is deleted.
#include "childtest.h"

#include <Q7CCalcThread.h>
#include <Q7CLocalAdd.h>
#include <Q7CPosPanel.h>
#include <q7/modal.h>
#include <q7/qtprompts.h>

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

using namespace childtest;

namespace {

// Kosztorys: A (a1 of the catalogue, w an own position).
QString WriteDetails(const QString& file)
{
    Estimate e(QStringLiteral("drobne"));
    TQ7TopNode* a = e.Chapter(e.root, QStringLiteral("A"));
    e.Position(a, QStringLiteral("a1"), 3, 12.5);
    TQ7DatNode* own = e.Position(a, QStringLiteral("w"), 2, 40);
    own->Naks->SetOwnPosition(true);
    own->Catalogue = QStringLiteral("Pozycja");
    own->Table = QStringLiteral("własna");
    EXPECT_TRUE(e.Save(file));
    return file;
}

class Details : public ChildTest {
protected:
    void SetUp() override
    {
        ChildTest::SetUp();
        // The default: the window calculates in the foreground.
        SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("0"));
    }
    TMDIChild* OpenDetails()
    {
        TMDIChild* w = Open(WriteDetails(dir + QStringLiteral("/drobne.q7x")));
        EXPECT_NE(w, nullptr);
        return w;
    }
    bool Select(TMDIChild* w, const char* title) { return w->SelectItem(ItemTitled(w->TreeView(), QString::fromUtf8(title))); }
    static QString Totals(TMDIChild* w) { return TotalsText(WholeTotals(w->Data())); }
};

}

// The status bar's totals panel shows the estimate's totals as they change, with no thread
// running to report them.
TEST_F(Details, TheStatusBarShowsTheEstimatesTotals)
{
    TMDIChild* w = OpenDetails();
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->Data().BackgroundCalc);
    EXPECT_EQ(w->StatusText(2), Totals(w));
    EXPECT_EQ(w->StatusText(2), QStringLiteral("117.50 / 117.50"));
    // The position deleted (the question answered yes): the totals follow.
    ASSERT_TRUE(Select(w, "w"));
    w->Action(QStringLiteral("mnuDelPos"))->trigger();
    ASSERT_EQ(ItemTitled(w->TreeView(), QStringLiteral("w")), nullptr);
    EXPECT_EQ(w->StatusText(2), Totals(w));
    EXPECT_EQ(w->StatusText(2), QStringLiteral("37.50 / 37.50"));
    q7test::SaveScreenshot(*main, QStringLiteral("totals"));
}

// The root's tree item reads its title, not ". " and the title.
TEST_F(Details, TheRootIsCaptionedByItsTitle)
{
    TMDIChild* w = OpenDetails();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->TreeView()->topLevelItem(0)->text(0), QStringLiteral("Kosztorys"));
    TMDIChild* fresh = New();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->TreeView()->topLevelItem(0)->text(0), QStringLiteral("<Nowy kosztorys>"));
}

// An own position has no catalogue: coming back to its window leaves the tool bar's
// catalogue box as it was.
TEST_F(Details, AnOwnPositionLeavesTheCatalogueBoxAsItWas)
{
    main->SetKnrSymbol(QStringLiteral("KNR 4-01"));
    TMDIChild* w = OpenDetails();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Select(w, "w"));
    TMDIChild* other = New();
    ASSERT_NE(other, nullptr);
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(other->parentWidget()));
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    EXPECT_EQ(main->KnrSymbol(), QStringLiteral("KNR 4-01"));
    // A catalogue position's catalogue is taken.
    ASSERT_TRUE(Select(w, "a1"));
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(other->parentWidget()));
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    EXPECT_EQ(main->KnrSymbol(), QStringLiteral("KNR 2-02"));
}

// "&R - dodaj zawód" with a local code typed longer than its field allows: refused with the
// rule, nothing cut and nothing added.
TEST_F(Details, ALocalCodeTooLongIsRefusedNotCut)
{
    TMDIChild* w = OpenDetails();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Select(w, "w"));
    auto* pos = static_cast<TQ7DatNode*>(w->CurNode());
    const int rows = pos->Naks->GetViewCount();
    q7::ScriptedModalGuard modal;
    QString shown;
    modal.steps << [&](QDialog& d) {
        d.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
        auto* edCode = d.findChild<QLineEdit*>(QStringLiteral("edCode"));
        edCode->setFocus();
        QTest::keyClicks(edCode, QStringLiteral("9001"));
        d.findChild<QLineEdit*>(QStringLiteral("edUnit"))->setText(QStringLiteral("r-g"));
        d.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(QStringLiteral("Murarz"));
        d.accept();
        shown = edCode->text();
        if (d.result() != QDialog::Accepted)
            d.reject();
    };
    w->SelectInput(0);
    w->UpdateInputsMenu();
    w->Action(QStringLiteral("mnuNakAddR"))->trigger();
    EXPECT_EQ(shown, QStringLiteral("9001"));
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Kod nakładu lokalnego może mieć najwyżej 2 znaki")});
    EXPECT_EQ(pos->Naks->GetViewCount(), rows);
}

// "&Usuń pozycję" asks with Yes and No; the box the program shows for that question closes on
// Esc with No, and its buttons have their letters.
TEST_F(Details, TheDeleteQuestionClosesOnEscWithNo)
{
    TMDIChild* w = OpenDetails();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Select(w, "a1"));
    prompts->answers << q7::BtnNo;
    w->Action(QStringLiteral("mnuDelPos"))->trigger();
    ASSERT_EQ(prompts->boxes.size(), 1);
    const q7::MessageBoxRequest asked = prompts->boxes.first();
    EXPECT_EQ(asked.text, QStringLiteral("Czy usunąć bieżącą pozycję?"));
    EXPECT_NE(ItemTitled(w->TreeView(), QStringLiteral("a1")), nullptr);
    q7::QtPrompts qt;
    std::unique_ptr<QMessageBox> box = qt.buildMessageBox(asked);
    box->show();
    QStringList texts;
    for (QAbstractButton* b : box->buttons())
        texts << b->text();
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&Nie"), QStringLiteral("&Tak")}));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(box.get(), &esc);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(q7::QtPrompts::resultOf(*box), q7::BtnNo);
}

// A chapter has no inputs and works on no scaffolding: its position tabs leave out "Nakłady"
// and "Rusztowanie"; a position shows them again, on the page last chosen for positions.
TEST_F(Details, AChapterLeavesOutTheInputsAndScaffoldingPages)
{
    TMDIChild* w = OpenDetails();
    ASSERT_NE(w, nullptr);
    QTabWidget* tabs = w->PosPanel()->PageControlPos;
    auto shown = [tabs] {
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i))
                titles << tabs->tabText(i);
        return titles.join(u'|');
    };
    const QString positionPages = QStringLiteral("Nakłady|Współczynniki|Narzuty|Obliczenia|Rusztowanie");
    const QString chapterPages = QStringLiteral("Współczynniki|Narzuty|Obliczenia");
    ASSERT_TRUE(Select(w, "a1"));
    EXPECT_EQ(shown(), positionPages);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Nakłady"));
    for (const char* chapter : {"A", "Kosztorys"}) {
        ASSERT_TRUE(Select(w, chapter));
        EXPECT_EQ(shown(), chapterPages) << chapter;
        EXPECT_TRUE(tabs->isTabVisible(tabs->currentIndex())) << chapter;
    }
    q7test::SaveScreenshot(*main, QStringLiteral("chapter-tabs"));
    ASSERT_TRUE(Select(w, "w"));
    EXPECT_EQ(shown(), positionPages);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Nakłady"));
}

// Choosing a catalogue position in the tree puts its catalogue into the tool bar's catalogue
// box at once; an own position and a chapter leave the box as it is.
TEST_F(Details, SelectingAPositionShowsItsCatalogueInTheToolBar)
{
    TMDIChild* w = OpenDetails();
    ASSERT_NE(w, nullptr);
    main->SetKnrSymbol(QStringLiteral("KNR 4-01"));
    ASSERT_TRUE(Select(w, "a1"));
    EXPECT_EQ(main->KnrSymbol(), QStringLiteral("KNR 2-02"));
    main->SetKnrSymbol(QStringLiteral("KNR 4-01"));
    ASSERT_TRUE(Select(w, "w"));
    EXPECT_EQ(main->KnrSymbol(), QStringLiteral("KNR 4-01"));
    ASSERT_TRUE(Select(w, "A"));
    EXPECT_EQ(main->KnrSymbol(), QStringLiteral("KNR 4-01"));
    ASSERT_TRUE(Select(w, "a1"));
    EXPECT_EQ(main->KnrSymbol(), QStringLiteral("KNR 2-02"));
}

// "Minimalizuj wszystkie", then "Ułóż wszystkie": every window comes back side by side within
// the frame as it stands, the frame's size unchanged (ten estimate windows, each wider than a
// quarter of the area at its smallest, once grew the main window to 2834 pixels, its buttons
// off the screen). The windows cover the area without overlapping.
TEST_F(Details, ArrangingTheWindowsNeverGrowsTheMainWindow)
{
    main->resize(1200, 800);
    QCoreApplication::processEvents();
    const QSize size = main->size();
    QMdiArea* mdi = main->MdiArea();
    int opened = 0;
    for (int count : {1, 2, 3, 5, 10}) {
        SCOPED_TRACE(count);
        for (; opened < count; ++opened)
            ASSERT_NE(New(), nullptr);
        QCoreApplication::processEvents();
        main->Action(QStringLiteral("WindowMinimizeAll1"))->trigger();
        QCoreApplication::processEvents();
        main->Action(QStringLiteral("WindowArrangeAll1"))->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(main->width(), size.width());
        EXPECT_EQ(main->height(), size.height());
        const QRect area = mdi->viewport()->rect();
        const QList<QMdiSubWindow*> subs = mdi->subWindowList();
        ASSERT_EQ(subs.size(), count);
        qint64 covered = 0;
        for (int i = 0; i < subs.size(); ++i) {
            const QRect g = subs[i]->geometry();
            EXPECT_FALSE(subs[i]->isMinimized()) << i;
            EXPECT_TRUE(area.contains(g)) << i << ": " << g.x() << ',' << g.y() << ' ' << g.width() << 'x' << g.height();
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE(g.intersects(subs[j]->geometry())) << i << " over " << j;
            covered += qint64(g.width()) * g.height();
        }
        EXPECT_EQ(covered, qint64(area.width()) * area.height());
    }
    q7test::SaveScreenshot(*main, QStringLiteral("arranged"));
}
