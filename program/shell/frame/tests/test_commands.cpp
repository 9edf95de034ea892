// The commands as the program builds them: every enabled menu item, tool button and key of the
// main window and the estimate window does something (none ends in a default handler), the
// help command, the file choosers' start folder and the files the program cannot read yet.
#include "shelltest.h"

#include <Q7CChild.h>
#include <Q7CMenuStates.h>
#include <Q7CNodes.h>
#include <Q7CProgramServices.h>
#include <Q7CServices.h>
#include <Q7CSystem.h>
#include <SkCharge.h>
#include <dbtestenv.h>
#include <q7/modal.h>
#include <testenv.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QTreeWidget>

using namespace shelltest;

namespace {

// An estimate with a chapter holding one position, saved as a real file.
QString WriteEstimate(const QString& file)
{
    TQ7Data data;
    data.Symbol = QStringLiteral("spacer");
    auto* root = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
    data.Nodes->AddChild(nullptr, root);
    auto* set = new TChgsRec();
    InitCharges(*set);
    root->SetOwnCharges(true);
    root->SetCharges(set);
    root->Title = QStringLiteral("Kosztorys");
    auto* chapter = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
    data.Nodes->AddChild(root, chapter);
    chapter->SetCharges(set);
    chapter->Title = QStringLiteral("Roboty ziemne");
    auto* pos = static_cast<TQ7DatNode*>(CreateNodeOfKind(&data, NodeKindPosition));
    data.Nodes->AddChild(chapter, pos);
    pos->SetCharges(set);
    pos->Title = QStringLiteral("Wykop");
    pos->Catalogue = QStringLiteral("KNR 2-01");
    pos->Table = QStringLiteral("0201-01");
    root->AssignIds();
    EXPECT_TRUE(data.SaveToFile(file));
    return file;
}

// The tree item titled so (depth first).
QTreeWidgetItem* ItemTitled(QTreeWidget* tree, const QString& title)
{
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* i) -> QTreeWidgetItem* {
        if (i->text(0).contains(title))
            return i;
        for (int c = 0; c < i->childCount(); ++c)
            if (QTreeWidgetItem* f = walk(i->child(c)))
                return f;
        return nullptr;
    };
    for (int t = 0; t < tree->topLevelItemCount(); ++t)
        if (QTreeWidgetItem* f = walk(tree->topLevelItem(t)))
            return f;
    return nullptr;
}

// The commands a user can reach in a window: actions with a handler of their own (no
// separators, no submenus, nothing of Qt's own widgets).
QList<QAction*> Commands(QWidget& window)
{
    QList<QAction*> list;
    for (QAction* a : window.findChildren<QAction*>()) {
        if (a->isSeparator() || a->menu() || (a->text().isEmpty() && a->objectName().isEmpty()))
            continue;
        // Line edits and text editors bring their own actions.
        if (a->objectName().startsWith(QLatin1String("qt_")) || a->objectName().startsWith(QLatin1String("edit-")))
            continue;
        list << a;
    }
    return list;
}

QString NameOf(QAction* a)
{
    return a->objectName().isEmpty() ? a->text() : a->objectName() + QStringLiteral(" \"") + a->text() + u'"';
}

// One key per command, the same for the same command of a window made afresh: its name, and
// how many commands of that name came before it.
QStringList Keys(const QList<QAction*>& commands)
{
    QStringList keys;
    QHash<QString, int> seen;
    for (QAction* a : commands) {
        const QString name = NameOf(a);
        const int n = seen[name]++;
        keys << (n == 0 ? name : name + QStringLiteral(" #%1").arg(n + 1));
    }
    return keys;
}

// The program's main window with the program's own services, started on a fresh database.
class ProgramCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::PrepareEngine();
        dir = q7test::freshDir(QStringLiteral("commands-") +
                               QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        savedEstimates = SystemFolders.EstimatesDir;
        SystemFolders.EstimatesDir = dir;
        estimate = WriteEstimate(dir + QStringLiteral("/spacer.q7x"));
        auto catalogues = std::make_shared<TQ7CCatalogueWindows>();
        main = std::make_unique<TFQ7CMain>(std::make_unique<TQ7CProgramServices>(catalogues),
                                           EstimateWindowFactory(std::make_shared<TQ7CProgramChildServices>(catalogues)));
        main->NewsCheckOnShow = false;
        main->DataFolder = dir + QStringLiteral("/dane");
        main->ScriptFolder = dbtest::ShippedScripts();
        main->show();
        main->UMStartup();
        ASSERT_TRUE(main->DataSql() && main->DataSql()->Q7CDatabase.Connected());
    }
    void TearDown() override
    {
        CloseAll();
        main.reset();
        SystemFolders.EstimatesDir = savedEstimates;
    }
    void CloseAll()
    {
        if (!main)
            return;
        // Without the close query: the walk leaves estimates modified.
        for (QMdiSubWindow* sub : main->MdiArea()->subWindowList())
            delete sub;
        QCoreApplication::processEvents();
    }
    // The estimate opened afresh with the item titled so current (none: no estimate window).
    TMDIChild* Prepare(const QString& current)
    {
        CloseAll();
        main->show();
        if (current.isEmpty()) {
            main->UpdateMenuStates();
            return nullptr;
        }
        auto* w = dynamic_cast<TMDIChild*>(main->OpenEstimateFile(estimate));
        EXPECT_NE(w, nullptr);
        if (!w)
            return nullptr;
        main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
        w->TreeView()->expandAll();
        QTreeWidgetItem* item = ItemTitled(w->TreeView(), current);
        EXPECT_NE(item, nullptr) << current.toStdString();
        if (item)
            w->SelectItem(item);
        main->UpdateMenuStates();
        return w;
    }

    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    QString dir, estimate, savedEstimates;
    std::unique_ptr<TFQ7CMain> main;
};

}

TEST_F(ProgramCommands, NoEnabledCommandEndsInADefaultHandler)
{
    QStringList silent, walked;
    // Without an estimate, with the top chapter and with a position current.
    for (const QString& current : {QString(), QStringLiteral("Kosztorys"), QStringLiteral("Wykop")}) {
        SCOPED_TRACE(current.toStdString());
        Prepare(current);
        const QStringList keys = Keys(Commands(*main));
        // Each command on a fresh window: the one before may have closed, deleted or changed it.
        for (const QString& key : keys) {
            Prepare(current);
            const QList<QAction*> commands = Commands(*main);
            const qsizetype at = Keys(commands).indexOf(key);
            if (at < 0)
                continue;
            QAction* a = commands[at];
            if (!a->isEnabled() || !a->isVisible())
                continue;
            walked << key;
            const int before = NotBuiltCount();
            a->trigger();
            QCoreApplication::processEvents();
            if (NotBuiltCount() != before)
                silent << current + QStringLiteral(": ") + key;
        }
    }
    EXPECT_TRUE(silent.isEmpty()) << silent.join(u'\n').toStdString();
    // The walk reached both windows' menus, tool bar, keys and pop-ups.
    for (const char* name : {"FileNew", "mnuConfig", "HelpContents1", "tbDelPos", "edKnrButton", "mnuOwnCharges", "mnuProps",
                             "mnuChapterAfter", "actChooseKnr", "mnuDescSave", "mnuVariant", "mnuVarAnalysis", "mnuExport"}) {
        const QString n = QString::fromLatin1(name) + u' ';
        EXPECT_TRUE(std::any_of(walked.begin(), walked.end(), [&](const QString& w) { return w.startsWith(n); })) << name;
    }
}

TEST_F(ProgramCommands, CommandsStillToBeBuiltAreDisabledEverywhere)
{
    for (const QString& current : {QString(), QStringLiteral("Kosztorys"), QStringLiteral("Roboty ziemne"), QStringLiteral("Wykop")}) {
        SCOPED_TRACE(current.toStdString());
        TMDIChild* w = Prepare(current);
        for (const QString& name : NotYetBuiltCommands()) {
            QAction* a = main->Action(name);
            if (!a && w)
                a = w->Action(name);
            if (!a && !w)
                continue;   // a command of the estimate window
            ASSERT_NE(a, nullptr) << name.toStdString();
            EXPECT_FALSE(a->isEnabled()) << name.toStdString();
        }
    }
    // F11 follows the new-position button: nothing happens.
    TMDIChild* w = Prepare(QStringLiteral("Wykop"));
    const int before = NotBuiltCount();
    w->Action(QStringLiteral("actF11"))->trigger();
    EXPECT_EQ(NotBuiltCount(), before);
}

TEST(Commands, FilesTheProgramCannotReadYetAreRefusedWithAMessage)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    TFQ7CMain main;
    main.NewsCheckOnShow = false;
    const int before = NotBuiltCount();
    main.OpenCommandLineFiles({QStringLiteral("/d/ceny.q7r"), QStringLiteral("/d/kat.Q7K")});
    EXPECT_EQ(NotBuiltCount(), before + 2);
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Warning);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Nie można wczytać pliku </d/ceny.q7r>.\nTa wersja programu nie obsługuje "
                                                     "jeszcze plików rejestrów (*.q7r)."));
    EXPECT_EQ(prompts->boxes[1].text, QStringLiteral("Nie można wczytać pliku </d/kat.Q7K>.\nTa wersja programu nie obsługuje "
                                                     "jeszcze plików katalogów (*.q7k)."));
    // Chosen in the open dialog: the same.
    prompts->files = {QStringLiteral("/d/inne.q7r")};
    main.FileOpen();
    ASSERT_EQ(prompts->boxes.size(), 3);
    EXPECT_TRUE(prompts->boxes[2].text.startsWith(QStringLiteral("Nie można wczytać pliku </d/inne.q7r>.")));
}

TEST(Commands, HelpSaysThatTheHelpFileIsMissing)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    Shell shell;
    const QString folder = q7test::freshDir(QStringLiteral("helpfolder"));
    shell.main->ProgramFolder = folder;
    QAction* f1 = shell.action("HelpContents1");
    ASSERT_EQ(f1->shortcut(), QKeySequence(Qt::Key_F1));
    f1->trigger();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].caption, QStringLiteral("Informacja"));
    EXPECT_EQ(prompts->boxes[0].text,
              QStringLiteral("Pomoc nie jest dostępna: brak pliku pomocy <") + folder + QStringLiteral("/Q7CTRL.HLP>."));
    EXPECT_TRUE(prompts->helpShown.isEmpty());
    // A help file beside the program opens at its contents.
    QFile file(folder + QStringLiteral("/Q7CTRL.HLP"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    f1->trigger();
    EXPECT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->helpShown, QList<int>{0});
}

TEST(Commands, OpenAndSaveStartInTheNearestExistingEstimatesFolder)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString docs = q7test::freshDir(QStringLiteral("dokumenty"));
    const QString saved = SystemFolders.EstimatesDir;
    struct Case {
        const char* folder;   // the estimates folder under docs
        const char* start;    // where the choosers start, under docs
    };
    const Case cases[] = {
        {"/Moje kosztorysy", ""},            // never made: its parent
        {"/Moje kosztorysy/2026/Maj", ""},   // nor its parents
        {"/istniejący", "/istniejący"},
    };
    QDir().mkpath(docs + QStringLiteral("/istniejący"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        SystemFolders.EstimatesDir = docs + QString::fromUtf8(c.folder);
        const QString start = docs + QString::fromUtf8(c.start);
        Shell shell;
        prompts->choosers.clear();
        shell.main->FileOpen();
        TQ7CEstimateWindow* w = shell.main->OpenEstimateFile(QString());
        ASSERT_NE(w, nullptr);
        shell.main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
        shell.main->SaveActiveEstimate();
        ASSERT_EQ(prompts->choosers.size(), 2);
        const q7::FileRequest& open = prompts->choosers[0].request;
        EXPECT_EQ(open.folder, start);
        EXPECT_TRUE(open.fileName.isEmpty()) << open.fileName.toStdString();
        const q7::FileRequest& save = prompts->choosers[1].request;
        EXPECT_EQ(save.folder, start);
        EXPECT_EQ(save.fileName, QStringLiteral("Kosztorys 1.q7x"));
        // The estimates folder is not made by either.
        EXPECT_EQ(QFileInfo::exists(SystemFolders.EstimatesDir), QString::fromUtf8(c.start) == QString::fromUtf8(c.folder));
    }
    SystemFolders.EstimatesDir = saved;
}

TEST(Commands, AnActiveEstimateWindowDeletedOutrightTakesItsMenusAlong)
{
    q7test::ScopedRegistryDir reg;
    Shell shell;
    // The window's menus are its own: they go when it goes, before the main window hears of it.
    shell.nextChild = [](FakeChild& c) { c.menus = {new QMenu(QStringLiteral("&Edycja"), &c)}; };
    shell.main->show();
    TQ7CEstimateWindow* first = shell.main->OpenEstimateFile(QString());
    ASSERT_NE(first, nullptr);
    shell.main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
    delete first->parentWidget();
    QCoreApplication::processEvents();
    TQ7CEstimateWindow* second = shell.main->OpenEstimateFile(QString());
    ASSERT_NE(second, nullptr);
    shell.main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(second->parentWidget()));
    QStringList titles;
    for (QAction* a : shell.main->menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&Kosztorys", "&Edycja", "&Rejestry", "&Narzędzia", "&Okno", "&Pomoc"}));
}
