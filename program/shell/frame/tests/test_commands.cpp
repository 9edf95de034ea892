// The commands as the program builds them: every enabled menu item, tool button and key of the
// main window and the estimate window does something (none ends in a default handler), the
// help command, the file choosers' start folder and the files the program cannot read yet.
#include "shelltest.h"

#include <Q7CChild.h>
#include <Q7CMenuStates.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <Q7CProgramServices.h>
#include <Q7CServices.h>
#include <Q7CSystem.h>
#include <SkCharge.h>
#include <dbtestenv.h>
#include <q7/modal.h>
#include <testenv.h>

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <Q7CConfig.h>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QMimeData>
#include <QTabWidget>
#include <QTextEdit>
#include <QUrl>
#include <QWindow>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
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
        // Line edits and text editors bring their own actions, sub-windows their system menus.
        if (a->objectName().startsWith(QLatin1String("qt_")) || a->objectName().startsWith(QLatin1String("edit-"))
            || qobject_cast<QMdiSubWindow*>(a->parent())
            || (qobject_cast<QMenu*>(a->parent()) && qobject_cast<QMdiSubWindow*>(a->parent()->parent())))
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

// Catches what the program would open through the desktop (pages, mail, files).
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    int count = 0;
public slots:
    void open(const QUrl&) { ++count; }
};

// The tree's items as "title(children)" texts.
QString TreeShape(QTreeWidgetItem* item)
{
    QString s = item->text(0);
    if (item->childCount()) {
        QStringList parts;
        for (int i = 0; i < item->childCount(); ++i)
            parts << TreeShape(item->child(i));
        s += u'(' + parts.join(u',') + u')';
    }
    return s;
}

// Everything a command may change that the user can see or that lasts: boxes, dialogs,
// choosers, pages opened, the windows and their states, the clipboard, the catalogue box, the
// estimates' files, contents, selections, pages and status texts, the files of the estimates'
// folder, and the commands' states.
// A command after which all of it is the same did nothing.
QString Seen(TFQ7CMain& main, const q7::ScriptedPrompts& prompts, const q7::ScriptedModalGuard& modal, const OpenedUrls& urls,
           const QString& folder)
{
    QStringList f;
    f << QStringLiteral("boxes %1 choosers %2 help %3 sounds %4 dialogs %5 urls %6")
             .arg(prompts.boxes.size())
             .arg(prompts.choosers.size())
             .arg(prompts.helpShown.size())
             .arg(prompts.sounds.size())
             .arg(modal.names.size())
             .arg(urls.count);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            f << QStringLiteral("top ") + QString::fromLatin1(top->metaObject()->className()) + u' ' + top->objectName() + u' '
                     + top->windowTitle();
    QMdiArea* mdi = main.MdiArea();
    for (QMdiSubWindow* sub : mdi->subWindowList()) {
        const QRect g = sub->geometry();
        f << QStringLiteral("sub %1 %2 %3,%4 %5x%6 %7")
                 .arg(sub->windowTitle())
                 .arg(int(sub->windowState() & ~Qt::WindowActive))
                 .arg(g.x())
                 .arg(g.y())
                 .arg(g.width())
                 .arg(g.height())
                 .arg(sub == mdi->activeSubWindow());
        if (auto* w = dynamic_cast<TMDIChild*>(sub->widget())) {
            f << w->FileName() + QStringLiteral(" modified ") + QString::number(w->Data().IsModified());
            if (w->TreeView()->topLevelItemCount())
                f << TreeShape(w->TreeView()->topLevelItem(0));
            f << QStringLiteral("current ") + (w->CurItem() ? w->CurItem()->text(0) : QString());
            f << QStringLiteral("pages %1 %2 newpos %3")
                     .arg(w->PageControl()->currentIndex())
                     .arg(w->PosTabs()->currentIndex())
                     .arg(w->NewPositionMode());
            for (int panel = 0; panel < 4; ++panel)
                f << w->StatusText(panel);
            f << w->DescEdit()->toPlainText();
            for (QAction* a : w->findChildren<QAction*>())
                f << a->objectName() + QStringLiteral(" %1%2").arg(a->isEnabled()).arg(a->isChecked());
        }
    }
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        f << file.fileName() + QStringLiteral(" %1 %2").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch());
    if (const QMimeData* mime = QApplication::clipboard()->mimeData())
        f << mime->formats().join(u',') + u':' + mime->text();
    f << main.KnrSymbol();
    f << main.RecentFiles().Files().join(u'|');
    for (QAction* a : main.findChildren<QAction*>())
        f << a->objectName() + QStringLiteral(" %1%2").arg(a->isEnabled()).arg(a->isChecked());
    return f.join(u'\n');
}

// The program's main window with the program's own services, started on a fresh database.
class ProgramCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (qsizetype i = 0; i < TQ7CConfig::Items().size(); ++i)
            config.Values.append(QString());
        previousConfig = FQ7CConfig;
        FQ7CConfig = &config;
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
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &urls, "open");
    }
    void TearDown() override
    {
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        CloseAll();
        main.reset();
        SystemFolders.EstimatesDir = savedEstimates;
        FQ7CConfig = previousConfig;
    }
    void CloseAll()
    {
        if (!main)
            return;
        // Without the close query: the walk leaves estimates modified.
        for (QMdiSubWindow* sub : main->MdiArea()->subWindowList())
            delete sub;
        QCoreApplication::processEvents();
        QApplication::clipboard()->clear();
    }
    // Every pop-up menu's states as the user finds them on opening it (the window list aside:
    // it makes its items anew).
    void OpenMenus()
    {
        for (QMenu* menu : main->findChildren<QMenu*>())
            if (menu->objectName() != QLatin1String("mnuWindow"))
                emit menu->aboutToShow();
    }
    // The estimate opened afresh with the item titled so current (none: no estimate window).
    TMDIChild* Prepare(const QString& current)
    {
        CloseAll();
        main->show();
        if (current.isEmpty()) {
            main->UpdateMenuStates();
            OpenMenus();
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
        // Smaller than the frame, as a user leaves it: arranging the windows moves it.
        qobject_cast<QMdiSubWindow*>(w->parentWidget())->setGeometry(20, 20, 700, 450);
        main->UpdateMenuStates();
        OpenMenus();
        return w;
    }

    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    OpenedUrls urls;
    TQ7CConfig config;
    TQ7CConfig* previousConfig = nullptr;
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
            const QString seen = Seen(*main, *prompts, modal, urls, dir);
            // "Otwórz ponownie" of the estimate open in front brings its window to the front,
            // where it is already.
            const bool openInFront = main->ReopenMenu()->actions().contains(a) && main->ActiveEstimate()
                                     && main->WindowOfFile(TQ7CRecentFiles::ReopenPath(a->data().toString())) == main->ActiveEstimate();
            a->trigger();
            QCoreApplication::processEvents();
            if (NotBuiltCount() != before)
                silent << current + QStringLiteral(": ") + key;
            // "&Odśwież" shows the values again: in a window just opened they are current.
            else if (key.startsWith(QLatin1String("mnuRefresh ")) || openInFront)
                continue;
            else if (Seen(*main, *prompts, modal, urls, dir) == seen)
                silent << current + QStringLiteral(": ") + key + QStringLiteral(" (nothing happened)");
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

// Every modal dialog a command of the main window or of the estimate window in it opens belongs
// to the main window while it runs, those the program keeps for the next time (the catalogue
// and table choosers) too: the window manager keeps it over the main window and brings it back
// with it. One owned by nobody stayed hidden when the minimised program was restored, and the
// program took no click or key.
TEST_F(ProgramCommands, EveryModalDialogBelongsToTheMainWindow)
{
    QStringList dialogs, foreign;
    QString running;
    const q7::ModalRunner scripted = q7::setModalRunner({});
    q7::setModalRunner([&](QDialog& dialog) {
        // Shown, as the modal loop shows it: a window takes its parent's window as its owner then.
        dialog.show();
        const QWindow* owner = dialog.windowHandle() ? dialog.windowHandle()->transientParent() : nullptr;
        const QString name = running + QStringLiteral(": ") + dialog.objectName() + QStringLiteral(" \"") + dialog.windowTitle() + u'"';
        dialogs << name;
        if (!owner || owner != main->windowHandle())
            foreign << name + QStringLiteral(" belongs to ") + (owner ? owner->objectName() : QStringLiteral("nobody"));
        return scripted(dialog);
    });
    Prepare(QStringLiteral("Wykop"));
    const QStringList keys = Keys(Commands(*main));
    for (const QString& key : keys) {
        Prepare(QStringLiteral("Wykop"));
        const QList<QAction*> commands = Commands(*main);
        const qsizetype at = Keys(commands).indexOf(key);
        if (at < 0 || !commands[at]->isEnabled() || !commands[at]->isVisible())
            continue;
        running = key;
        commands[at]->trigger();
        QCoreApplication::processEvents();
    }
    // The table chooser of a new position, F2 in its table field, on the position's catalogue.
    dbtest::Exec(*main->DataSql(), QStringLiteral("insert into KNR (KNR_SYMBOL, KNR_SIGN, KNR_ISSUE, KNR_VENDOR, KNR_NAME, "
                                                  "KNR_VERSION, KNR_GROUP, KNR_ACT, KNR_LINK) "
                                                  "values ('KNR201', 'KNR 2-01', '1', 'W', 'Roboty ziemne', '1', 'G', 'A', 0)"));
    main->DataSql()->RefreshMainTransaction();
    TMDIChild* w = Prepare(QStringLiteral("Wykop"));
    ASSERT_NE(w, nullptr);
    w->Action(QStringLiteral("actF11"))->trigger();
    EXPECT_TRUE(w->NewPositionMode());
    running = QStringLiteral("F2 in the table field");
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QCoreApplication::sendEvent(w->PosPanel()->edTable, &f2);
    q7::setModalRunner(scripted);
    EXPECT_TRUE(foreign.isEmpty()) << foreign.join(u'\n').toStdString();
    // The walk reached the dialogs kept for the next time and those made for one run.
    for (const char* name : {"FQ7CSelTable", "FQ7CKnrList", "FQ7CConfig"}) {
        const QString n = QStringLiteral(": ") + QLatin1String(name) + u' ';
        EXPECT_TRUE(std::any_of(dialogs.begin(), dialogs.end(), [&](const QString& d) { return d.contains(n); }))
            << name << "\n" << dialogs.join(u'\n').toStdString();
    }
}

// The estimate's commands go off with the last estimate window, and stay off while another
// window is in front: "&Wydruk", the print and recalculation buttons, "&Zamknij", saving, the
// clipboard and position buttons; the window commands once no window is left.
TEST_F(ProgramCommands, WithoutAnEstimateItsCommandsAreOff)
{
    const char* estimateCommands[] = {"mnuPrint", "tbPrint", "tbRecalc", "FileClose1", "mnuSave", "mnuSaveAs", "tbSave",
                                      "tbCut", "tbCopy", "tbPaste", "tbNewPos", "tbDelPos", "mnuExport"};
    Prepare(QStringLiteral("Wykop"));
    for (const char* name : {"mnuPrint", "tbPrint", "FileClose1", "tbCopy", "tbNewPos", "WindowArrangeAll1"})
        EXPECT_TRUE(main->Action(QLatin1String(name))->isEnabled()) << name;
    // A register in front of the estimate.
    main->Action(QStringLiteral("mnuKon"))->trigger();
    QCoreApplication::processEvents();
    ASSERT_FALSE(main->ActiveEstimate());
    for (const char* name : estimateCommands)
        EXPECT_FALSE(main->Action(QLatin1String(name))->isEnabled()) << "register in front: " << name;
    main->MdiArea()->closeActiveSubWindow();
    QCoreApplication::processEvents();
    ASSERT_TRUE(main->ActiveEstimate());
    // The estimate closed by "&Zamknij" (it is unmodified: nothing is asked).
    main->ActiveEstimate()->Data().SetModified(false);
    main->Action(QStringLiteral("FileClose1"))->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_TRUE(main->MdiArea()->subWindowList().isEmpty());
    for (const char* name : estimateCommands)
        EXPECT_FALSE(main->Action(QLatin1String(name))->isEnabled()) << "no window: " << name;
    for (const char* name : {"WindowCascade1", "WindowTileHorizontal1", "WindowTileVertical1", "WindowMinimizeAll1",
                             "WindowArrangeAll1"})
        EXPECT_FALSE(main->Action(QLatin1String(name))->isEnabled()) << "no window: " << name;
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

// With no estimates folder yet, the choosers start in it all the same: it is made.
TEST(Commands, OpenSaveAndImportStartInTheEstimatesFolderMadeWhenMissing)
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
        {"/Moje kosztorysy", "/Moje kosztorysy"},                    // never made: made now
        {"/Moje kosztorysy/2026/Maj", "/Moje kosztorysy/2026/Maj"},  // with its parents
        {"/istniejący", "/istniejący"},
    };
    QDir().mkpath(docs + QStringLiteral("/istniejący"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        SystemFolders.EstimatesDir = docs + QString::fromUtf8(c.folder);
        const QString start = docs + QString::fromUtf8(c.start);
        {
            // "&Import rejestru" first.
            Shell shell;
            prompts->choosers.clear();
            shell.main->Action(QStringLiteral("mnuImportXml"))->trigger();
            ASSERT_EQ(prompts->choosers.size(), 1);
            EXPECT_EQ(prompts->choosers[0].request.folder, start);
            EXPECT_TRUE(QFileInfo(start).isDir());
            if (QString::fromUtf8(c.folder).startsWith(QLatin1String("/Moje")))
                QDir(docs + QStringLiteral("/Moje kosztorysy")).removeRecursively();
        }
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
        EXPECT_TRUE(QFileInfo(SystemFolders.EstimatesDir).isDir());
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
    EXPECT_EQ(titles, (QStringList{"&Kosztorys", "&Edycja", "&Rejestry", "&Narzędzia", "&Okno", "Pomo&c"}));
}

#include "test_commands.moc"
