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
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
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
        auto catalogues = std::make_shared<TQ7CCatalogueWindows>();
        main = std::make_unique<TFQ7CMain>(std::make_unique<TQ7CProgramServices>(catalogues),
                                           EstimateWindowFactory(std::make_shared<TQ7CProgramChildServices>(catalogues)));
        main->NewsCheckOnShow = false;
        main->DataFolder = dir + QStringLiteral("/dane");
        main->ScriptFolder = dbtest::ShippedScripts();
        main->resize(1400, 860);
        main->show();
        main->UMStartup();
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
};

}

// "K&ontrahenci" beside a maximised estimate: the estimate stays as it was, the register opens
// whole inside the frame, title bar and all its columns.
TEST_F(Placement, ContractorsOpenWholeBesideAMaximisedEstimate)
{
    Trigger("FileNew");
    ASSERT_EQ(main->EstimateWindows().size(), 1);
    QMdiSubWindow* estimate = SubOf(main->EstimateWindows().first());
    estimate->showMaximized();
    QCoreApplication::processEvents();
    const QRect room = Room();
    Trigger("mnuKon");
    QMdiSubWindow* kon = main->MdiArea()->activeSubWindow();
    ASSERT_NE(kon, nullptr);
    ASSERT_EQ(kon->widget()->objectName(), QStringLiteral("Q7CKonChild"));
    q7test::SaveScreenshot(*main, QStringLiteral("contractors"));
    EXPECT_TRUE(estimate->isMaximized());
    EXPECT_EQ(R(estimate->geometry()), R(room));
    EXPECT_FALSE(kon->isMaximized());
    EXPECT_TRUE(room.contains(kon->geometry())) << R(kon->geometry()) << " in " << R(room);
    // The title bar stands above the register's own content.
    EXPECT_GT(kon->widget()->geometry().top(), 10);
    auto* grid = kon->widget()->findChild<QTableView*>(QStringLiteral("Grid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0) << "columns " << grid->horizontalHeader()->length()
                                                         << " shown in " << grid->viewport()->width();
    // Back to the estimate: still maximised.
    main->MdiArea()->setActiveSubWindow(estimate);
    QCoreApplication::processEvents();
    EXPECT_TRUE(estimate->isMaximized());
    EXPECT_EQ(R(estimate->geometry()), R(room));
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
