// Where windows open and how the "&Okno" commands place them, in the program's main window
// with the program's own services on a fresh database.
#include "shelltest.h"

#include <Q7CChild.h>
#include <Q7CProgramServices.h>
#include <Q7CServices.h>
#include <Q7CSystem.h>
#include <dbtestenv.h>
#include <q7/modal.h>
#include <testenv.h>
#include <screenshots.h>

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QStyle>
#include <QTest>
#include <OxDBGrid.h>
#include <Q7CReg.h>

namespace {

std::string R(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

class Placement : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::PrepareEngine();
        dir = q7test::freshDir(QStringLiteral("placement-") +
                               QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        savedEstimates = SystemFolders.EstimatesDir;
        SystemFolders.EstimatesDir = dir;
        if (withGlobal) {
            QDir().mkpath(dir + QStringLiteral("/global"));
            SettingsStore.WriteMachineString(QStringLiteral("Global"), dir + QStringLiteral("/global"));
            prompts->answers = {q7::BtnYes};   // the global registers' database is made
        }
        auto catalogues = std::make_shared<TQ7CCatalogueWindows>();
        auto services = std::make_unique<TQ7CProgramServices>(catalogues);
        services->ProgramFolder = dbtest::ShippedScripts();
        main = std::make_unique<TFQ7CMain>(std::move(services),
                                           EstimateWindowFactory(std::make_shared<TQ7CProgramChildServices>(catalogues)));
        main->NewsCheckOnShow = false;
        main->DataFolder = dir + QStringLiteral("/dane");
        main->ScriptFolder = dbtest::ShippedScripts();
        main->resize(1400, 860);
        main->show();
        main->UMStartup();
        prompts->boxes.clear();
        ASSERT_TRUE(main->DataSql() && main->DataSql()->Q7CDatabase.Connected());
    }
    void TearDown() override
    {
        for (TQ7CEstimateWindow* w : main->EstimateWindows())
            w->Data().SetModified(false);
        main.reset();
        SystemFolders.EstimatesDir = savedEstimates;
    }
    void Trigger(const char* name)
    {
        QAction* a = main->Action(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
        QCoreApplication::processEvents();
    }
    QMdiSubWindow* SubOf(QWidget* w) { return qobject_cast<QMdiSubWindow*>(w->parentWidget()); }
    QRect Room() const { return QRect(QPoint(0, 0), main->MdiArea()->viewport()->size()); }

    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    QString dir, savedEstimates;
    std::unique_ptr<TFQ7CMain> main;
    bool withGlobal = false;   // the global registers' database too
};

// The frame with every register it can open, the global ones too.
class PlacementAllRegisters : public Placement {
protected:
    PlacementAllRegisters() { withGlobal = true; }
};

}

// "K&ontrahenci" opens whole inside the frame, title bar and all its columns; beside a maximised
// estimate it comes in maximised in its place (the frame's caption and window buttons are the
// register's), and the estimate is maximised again when it comes back to the front.
TEST_F(Placement, ContractorsOpenWholeAndTakeTheMaximisedPlace)
{
    Trigger("FileNew");
    ASSERT_EQ(main->EstimateWindows().size(), 1);
    QMdiSubWindow* estimate = SubOf(main->EstimateWindows().first());
    const QRect room = Room();
    auto allColumns = [](QMdiSubWindow* sub) {
        auto* grid = sub->widget()->findChild<QTableView*>(QStringLiteral("Grid"));
        EXPECT_NE(grid, nullptr);
        if (grid)
            EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0) << "columns " << grid->horizontalHeader()->length()
                                                                 << " shown in " << grid->viewport()->width();
    };

    Trigger("mnuKon");
    QMdiSubWindow* kon = main->MdiArea()->activeSubWindow();
    ASSERT_NE(kon, nullptr);
    ASSERT_EQ(kon->widget()->objectName(), QStringLiteral("Q7CKonChild"));
    EXPECT_FALSE(kon->isMaximized());
    EXPECT_TRUE(room.contains(kon->geometry())) << R(kon->geometry()) << " in " << R(room);
    // The title bar stands above the register's own content.
    EXPECT_GT(kon->widget()->geometry().top(), 10);
    allColumns(kon);
    kon->close();
    QCoreApplication::processEvents();

    main->MdiArea()->setActiveSubWindow(estimate);
    estimate->showMaximized();
    QCoreApplication::processEvents();
    Trigger("mnuKon");
    kon = main->MdiArea()->activeSubWindow();
    ASSERT_NE(kon, nullptr);
    ASSERT_EQ(kon->widget()->objectName(), QStringLiteral("Q7CKonChild"));
    q7test::SaveScreenshot(*main, QStringLiteral("contractors"));
    EXPECT_TRUE(kon->isMaximized());
    EXPECT_FALSE(estimate->isMaximized());
    EXPECT_EQ(R(kon->geometry()), R(room));
    EXPECT_TRUE(main->windowTitle().contains(kon->windowTitle())) << main->windowTitle().toStdString();
    EXPECT_FALSE(main->windowTitle().contains(estimate->windowTitle())) << main->windowTitle().toStdString();
    allColumns(kon);
    // Back to the estimate: maximised again, in the register's place.
    main->MdiArea()->setActiveSubWindow(estimate);
    QCoreApplication::processEvents();
    EXPECT_TRUE(estimate->isMaximized());
    EXPECT_FALSE(kon->isMaximized());
    EXPECT_EQ(R(estimate->geometry()), R(room));
}

namespace {

// The window buttons a maximised window puts into the menu bar: a click on the rightmost one,
// its close button.
bool ClickMenuBarClose(QMenuBar* bar)
{
    QWidget* buttons = bar->cornerWidget(Qt::TopRightCorner);
    if (!buttons || !buttons->isVisible())
        return false;
    const QPoint at(buttons->width() - 6, buttons->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, buttons->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(buttons, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, buttons->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(buttons, &release);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

}

// A maximised, changed estimate and a new one: the new window comes in maximised in front, the
// caption and the menu bar's window buttons are its own, and their close button closes it; the
// changed estimate stays with its changes, and the question it asks when it closes names it.
TEST_F(Placement, MenuBarWindowButtonsBelongToTheWindowInFront)
{
    Trigger("FileNew");
    ASSERT_EQ(main->EstimateWindows().size(), 1);
    auto* changed = static_cast<TMDIChild*>(main->EstimateWindows().first());
    QMdiSubWindow* changedSub = SubOf(changed);
    changedSub->showMaximized();
    QCoreApplication::processEvents();
    changed->DescEdit()->setPlainText(QStringLiteral("Zmiana do zachowania"));
    ASSERT_TRUE(changed->Data().IsModified());

    Trigger("FileNew");
    ASSERT_EQ(main->EstimateWindows().size(), 2);
    TQ7CEstimateWindow* fresh = main->EstimateWindows().last();
    QMdiSubWindow* freshSub = SubOf(fresh);
    EXPECT_EQ(main->MdiArea()->activeSubWindow(), freshSub);
    EXPECT_TRUE(freshSub->isMaximized());
    EXPECT_FALSE(changedSub->isMaximized());
    EXPECT_EQ(R(freshSub->geometry()), R(Room()));
    EXPECT_TRUE(main->windowTitle().contains(fresh->FileName())) << main->windowTitle().toStdString();
    EXPECT_FALSE(main->windowTitle().contains(changed->FileName())) << main->windowTitle().toStdString();
    q7test::SaveScreenshot(*main, QStringLiteral("maximised-new"));

    prompts->boxes.clear();
    ASSERT_TRUE(ClickMenuBarClose(main->menuBar()));
    ASSERT_EQ(main->EstimateWindows().size(), 1);
    EXPECT_EQ(main->EstimateWindows().first(), changed);
    EXPECT_TRUE(prompts->boxTexts().isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_TRUE(changed->Data().IsModified());
    EXPECT_EQ(changed->DescEdit()->toPlainText(), QStringLiteral("Zmiana do zachowania"));

    // In front again, maximised: its own close button asks about it, by its name.
    EXPECT_EQ(main->MdiArea()->activeSubWindow(), changedSub);
    EXPECT_TRUE(changedSub->isMaximized());
    EXPECT_TRUE(main->windowTitle().contains(changed->FileName())) << main->windowTitle().toStdString();
    prompts->answers = {q7::BtnCancel};
    ASSERT_TRUE(ClickMenuBarClose(main->menuBar()));
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Kosztorys został zmodyfikowany, czy zapisać zmiany?\n<")
                                               + changed->FileName() + u'>'});
    ASSERT_EQ(main->EstimateWindows().size(), 1);
    EXPECT_TRUE(changed->Data().IsModified());
}

// A window chosen from the "&Okno" list while another is maximised takes its place: the frame's
// caption follows.
TEST_F(Placement, WindowChosenFromTheListTakesTheMaximisedPlace)
{
    Trigger("FileNew");
    Trigger("FileNew");
    ASSERT_EQ(main->EstimateWindows().size(), 2);
    QMdiSubWindow* first = SubOf(main->EstimateWindows()[0]);
    QMdiSubWindow* second = SubOf(main->EstimateWindows()[1]);
    second->showMaximized();
    QCoreApplication::processEvents();
    auto* list = main->findChild<QMenu*>(QStringLiteral("mnuWindow"));
    ASSERT_NE(list, nullptr);
    emit list->aboutToShow();
    QAction* chosen = nullptr;
    for (QAction* item : list->actions())
        if (item->text().endsWith(first->windowTitle()))
            chosen = item;
    ASSERT_NE(chosen, nullptr);
    chosen->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(main->MdiArea()->activeSubWindow(), first);
    EXPECT_TRUE(first->isMaximized());
    EXPECT_FALSE(second->isMaximized());
    EXPECT_TRUE(main->windowTitle().contains(first->windowTitle())) << main->windowTitle().toStdString();
    EXPECT_FALSE(main->windowTitle().contains(second->windowTitle())) << main->windowTitle().toStdString();
}

// Every register window opened beside a maximised estimate comes in maximised in its place,
// filling the frame, with the frame's caption its own.
TEST_F(PlacementAllRegisters, RegistersBesideAMaximisedEstimateTakeItsPlace)
{
    Trigger("FileNew");
    ASSERT_EQ(main->EstimateWindows().size(), 1);
    QMdiSubWindow* estimate = SubOf(main->EstimateWindows().first());
    for (const char* command : {"mnuRms", "mnuHad", "mnuSek", "mnuKon", "mnuSearch", "mnuGlb"}) {
        SCOPED_TRACE(command);
        main->MdiArea()->setActiveSubWindow(estimate);
        estimate->showMaximized();
        QCoreApplication::processEvents();
        Trigger(command);
        QMdiSubWindow* sub = main->MdiArea()->activeSubWindow();
        ASSERT_NE(sub, nullptr);
        ASSERT_NE(sub, estimate);
        EXPECT_TRUE(sub->isMaximized());
        EXPECT_FALSE(estimate->isMaximized());
        EXPECT_EQ(R(sub->geometry()), R(Room()));
        EXPECT_TRUE(main->windowTitle().contains(sub->windowTitle())) << main->windowTitle().toStdString();
        sub->close();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
}

// A new estimate window fills the free area of the frame, the row of minimised windows
// aside; the size it closed with comes back when it fits.
TEST_F(Placement, ANewEstimateWindowFillsTheFreeAreaOrTakesItsLastSize)
{
    Trigger("FileNew");
    ASSERT_EQ(main->EstimateWindows().size(), 1);
    auto* first = static_cast<TMDIChild*>(main->EstimateWindows().first());
    QMdiSubWindow* sub = SubOf(first);
    q7test::SaveScreenshot(*main, QStringLiteral("new-estimate"));
    EXPECT_FALSE(sub->isMaximized());
    EXPECT_EQ(R(sub->geometry()), R(Room()));
    // The position panel shows whole, without scrolling sideways.
    auto* panel = first->findChild<QScrollArea*>(QStringLiteral("sbPosPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->horizontalScrollBar()->maximum(), 0);

    // The user makes it smaller and closes it: the next one opens at that size.
    sub->resize(760, 480);
    QCoreApplication::processEvents();
    Trigger("FileClose1");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(main->EstimateWindows().isEmpty());
    Trigger("FileNew");
    ASSERT_EQ(main->EstimateWindows().size(), 1);
    EXPECT_EQ(R(SubOf(main->EstimateWindows().first())->geometry()), R(QRect(0, 0, 760, 480)));

    // A size the frame has no room for: the free area instead, above the minimised window.
    SettingsStore.WriteUserInt(QStringLiteral("Q7CChild\\Width"), Room().width() + 300);
    SubOf(main->EstimateWindows().first())->showMinimized();
    QCoreApplication::processEvents();
    const QRect icon = SubOf(main->EstimateWindows().first())->geometry();
    Trigger("FileNew");
    ASSERT_EQ(main->EstimateWindows().size(), 2);
    const QRect placed = SubOf(main->EstimateWindows().last())->geometry();
    EXPECT_EQ(placed.topLeft(), QPoint(0, 0));
    EXPECT_EQ(placed.width(), Room().width());
    EXPECT_EQ(placed.bottom(), icon.top() - 1) << R(placed) << " above " << R(icon);
}

// "&Ułóż wszystkie" lays out the minimised windows too; a window chosen from the "&Okno" list
// is shown, not left minimised.
TEST_F(Placement, ArrangeAllAndTheWindowListShowMinimisedWindows)
{
    Trigger("FileNew");
    Trigger("FileNew");
    ASSERT_EQ(main->EstimateWindows().size(), 2);
    QMdiSubWindow* a = SubOf(main->EstimateWindows()[0]);
    QMdiSubWindow* b = SubOf(main->EstimateWindows()[1]);
    a->showMinimized();
    QCoreApplication::processEvents();
    Trigger("WindowArrangeAll1");
    q7test::SaveScreenshot(*main, QStringLiteral("arranged"));
    for (QMdiSubWindow* sub : {a, b}) {
        EXPECT_FALSE(sub->isMinimized()) << sub->windowTitle().toStdString();
        EXPECT_TRUE(Room().contains(sub->geometry())) << R(sub->geometry());
    }
    EXPECT_FALSE(a->geometry().intersects(b->geometry())) << R(a->geometry()) << " and " << R(b->geometry());

    b->showMinimized();
    main->MdiArea()->setActiveSubWindow(a);
    QCoreApplication::processEvents();
    auto* list = main->findChild<QMenu*>(QStringLiteral("mnuWindow"));
    ASSERT_NE(list, nullptr);
    emit list->aboutToShow();
    QAction* chosen = nullptr;
    for (QAction* item : list->actions())
        if (item->text().endsWith(b->windowTitle()))
            chosen = item;
    ASSERT_NE(chosen, nullptr);
    chosen->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(b->isMinimized());
    EXPECT_EQ(main->MdiArea()->activeSubWindow(), b);
}

// The register of inputs keeps its layout while the incremental-search box is up: the box
// sits over the grid and takes no share of the window.
TEST_F(Placement, InputRegisterKeepsItsLayoutWhileTheSearchBoxIsUp)
{
    dbtest::Exec(*main->DataSql(), QStringLiteral("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (1001, 'Cement', 20)"));
    dbtest::Exec(*main->DataSql(), QStringLiteral("insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS, "
                                                  "RMS_HADID) values (1001, 20, '0000123', 1, 33, 'portlandzki', 1001)"));
    Trigger("mnuRms");
    QMdiSubWindow* sub = main->MdiArea()->activeSubWindow();
    ASSERT_NE(sub, nullptr);
    auto* grid = sub->widget()->findChild<TOxDBGrid*>(QStringLiteral("RmsDbGrid"));
    auto* splitter = sub->widget()->findChild<QSplitter*>(QStringLiteral("Splitter"));
    ASSERT_TRUE(grid && splitter);
    QCoreApplication::processEvents();
    const int panes = splitter->count();
    const QSize before = grid->size();
    grid->setFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, QStringLiteral("p"));
    QCoreApplication::sendEvent(grid, &key);
    QCoreApplication::processEvents();
    q7test::SaveScreenshot(*main, QStringLiteral("rms-search"));
    ASSERT_NE(grid->LocalSearch(), nullptr);
    EXPECT_TRUE(grid->LocalSearch()->isVisible());
    EXPECT_EQ(splitter->count(), panes);
    EXPECT_EQ(grid->size(), before);
    const QRect box(grid->LocalSearch()->mapTo(sub->widget(), QPoint(0, 0)), grid->LocalSearch()->size());
    EXPECT_TRUE(QRect(grid->mapTo(sub->widget(), QPoint(0, 0)), grid->size()).contains(box));
}

// Eight estimates and three registers through rounds of a maximised window and every "&Okno"
// command. "&Minimalizuj wszystkie" minimises the windows inside the frame, not the program:
// a register window minimised took the program down with it, and with the frame minimised no
// window could be made active again (neither the list nor a click brought an estimate and its
// menus back; without a window manager the frame also stayed on screen). Afterwards the list
// and a click each bring an estimate to the front with its menus, and a register window the
// user minimises still takes the program down.
TEST_F(Placement, WindowCommandsLeaveEveryWindowToBeMadeActive)
{
    for (int i = 0; i < 8; ++i)
        Trigger("FileNew");
    for (const char* name : {"mnuRms", "mnuHad", "mnuKon"})
        Trigger(name);
    const QList<QMdiSubWindow*> subs = main->MdiArea()->subWindowList();
    ASSERT_EQ(subs.size(), 11);
    const QList<TQ7CEstimateWindow*> estimates = main->EstimateWindows();
    ASSERT_EQ(estimates.size(), 8);
    QMdiSubWindow* rms = main->MdiArea()->subWindowList().at(8);
    ASSERT_EQ(main->EstimateWindows().indexOf(dynamic_cast<TQ7CEstimateWindow*>(rms->widget())), -1);

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        subs[round * 3 % subs.size()]->showMaximized();
        QCoreApplication::processEvents();
        for (const char* command : {"WindowCascade1", "WindowTileHorizontal1", "WindowTileVertical1", "WindowMinimizeAll1",
                                    "WindowArrangeAll1"}) {
            Trigger(command);
            EXPECT_FALSE(main->isMinimized()) << command;
            if (QLatin1String(command) == QLatin1String("WindowMinimizeAll1"))
                for (QMdiSubWindow* sub : subs)
                    EXPECT_TRUE(sub->isMinimized()) << sub->windowTitle().toStdString();
        }
    }
    q7test::SaveScreenshot(*main, QStringLiteral("after-window-commands"));

    // The estimate in front with its own menus and commands.
    const auto expectInFront = [&](TQ7CEstimateWindow* estimate) {
        EXPECT_EQ(main->MdiArea()->activeSubWindow(), SubOf(estimate));
        EXPECT_EQ(main->ActiveEstimate(), estimate);
        const QList<QAction*> bar = main->menuBar()->actions();
        const QList<QMenu*> own = estimate->MergedMenus();
        EXPECT_FALSE(own.isEmpty());
        for (QMenu* menu : own)
            EXPECT_TRUE(bar.contains(menu->menuAction())) << menu->title().toStdString();
        EXPECT_TRUE(main->Action(QStringLiteral("mnuExport"))->isEnabled());
    };
    auto* list = main->findChild<QMenu*>(QStringLiteral("mnuWindow"));
    ASSERT_NE(list, nullptr);
    struct Road {
        const char* name;
        std::function<void(QMdiSubWindow*)> take;
    };
    const Road roads[] = {
        {"the window list",
         [&](QMdiSubWindow* sub) {
             emit list->aboutToShow();
             QAction* chosen = nullptr;
             for (QAction* item : list->actions())
                 if (item->text().endsWith(sub->windowTitle()))
                     chosen = item;
             ASSERT_NE(chosen, nullptr) << sub->windowTitle().toStdString();
             chosen->trigger();
         }},
        {"a click on its title bar",
         [&](QMdiSubWindow* sub) {
             const int title = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
             QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, sub->mapTo(main.get(), QPoint(sub->width() / 2, title / 2)));
         }},
    };
    int next = 1;
    for (const Road& road : roads) {
        for (int i = 0; i < 2; ++i, next += 3) {
            TQ7CEstimateWindow* estimate = estimates[next % estimates.size()];
            SCOPED_TRACE(testing::Message() << road.name << ": " << estimate->FileName().toStdString());
            // A register in front first: the estimate menus go.
            main->MdiArea()->setActiveSubWindow(rms);
            QCoreApplication::processEvents();
            ASSERT_EQ(main->MdiArea()->activeSubWindow(), rms);
            EXPECT_EQ(main->ActiveEstimate(), nullptr);
            road.take(SubOf(estimate));
            QCoreApplication::processEvents();
            expectInFront(estimate);
        }
    }

    // The user's own minimising of a register window still takes the program down.
    rms->showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(main->isMinimized());
    main->showNormal();
}
