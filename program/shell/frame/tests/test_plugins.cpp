// Import plug-ins built by CMake beside the tests: the scan of a folder and the import command.
#include "shelltest.h"

#include <testenv.h>

#include <Q7CNodes.h>
#include <Q7CPlainChild.h>

#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

using namespace shelltest;

namespace {

// Q7_SHELL_PLUGINS has to be defined by the build as a string literal, since QStringLiteral
// accepts nothing else. The folder is only read; the tests scan copies of it.
const QString kPlugins = QStringLiteral(Q7_SHELL_PLUGINS);

// The plug-ins of the build in a folder of this test, with a text file named like a library.
QString pluginFolder(const QString& name)
{
    // A library added to the build's plug-in folder reaches each test that calls this function, so
    // it can also change the exact list the scan test expects.
    const QString dir = q7test::freshDir(name);
    for (const QString& f : QDir(kPlugins).entryList(QDir::Files))
        QFile::copy(kPlugins + u'/' + f, dir + u'/' + f);
    // The extension fits but the content does not: a scan that went by the name alone would offer
    // this file.
    QFile junk(dir + QStringLiteral("/x.so"));
    if (junk.open(QIODevice::WriteOnly))
        junk.write("to nie jest biblioteka\n");
    // The destructor of junk closes the file on return, so its buffered text is on disk before a
    // caller scans the folder.
    return dir;
}

// Looks an entry up by its kind number, not its position, because the menu is sorted by file name:
// kind 3 (PlugFalse) stands before kind 2 (PlugGood). Gives null for a kind the menu lacks, so
// call it after ScanImportPlugins.
QAction* item(Shell& shell, int kind)
{
    for (QAction* a : shell.main->ImportMenu()->actions())
        if (a->objectName() == QStringLiteral("mnuImp%1").arg(kind))
            return a;
    return nullptr;
}

}

TEST(ImportPlugins, ScanListsEachGoodPluginOnce)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = pluginFolder(QStringLiteral("scan"));
    const QString marker = dir + QStringLiteral("/loaded.marker");
    // A library loaded into this process can read the variable, so it is set before the scan and
    // removed right after it, keeping it from later tests in the same process.
    qputenv("Q7_SHELL_PLUGIN_MARKER", QFile::encodeName(marker));
    Shell shell;
    // Checked before the scan as well, so that the hidden state expected below is known to be the
    // scan's doing.
    EXPECT_TRUE(shell.action("mnuImportPlain")->isVisible());
    shell.main->ScanImportPlugins(dir);
    qunsetenv("Q7_SHELL_PLUGIN_MARKER");

    QStringList items;
    // Each entry becomes name=text=file, such as "mnuImp2=Kosztorysy testowe=PlugGood.So". Only
    // the file name of the stored path is compared, as the folder differs by test; that the path
    // is absolute is checked separately.
    for (QAction* a : shell.main->ImportMenu()->actions())
        items << a->objectName() + u'=' + a->text() + u'=' + QFileInfo(a->data().toString()).fileName();
    // Sorted by file name: PlugFalse, PlugGood (mixed-case extension), PlugWarn; the repeated
    // kind, the empty description, the library without entries, the text file and v5.SO are not.
    EXPECT_EQ(items, (QStringList{"mnuImp3=Kosztorysy odrzucane=PlugFalse.so", "mnuImp2=Kosztorysy testowe=PlugGood.So",
                                  "mnuImp4=Kosztorysy z uwagami=PlugWarn.so"}));
    EXPECT_TRUE(QFileInfo(item(shell, 2)->data().toString()).isAbsolute());
    // "&Import" is now the submenu only.
    EXPECT_TRUE(shell.main->ImportMenu()->menuAction()->isVisible());
    EXPECT_FALSE(shell.action("mnuImportPlain")->isVisible());
    // The forms engine's name is never loaded, whatever its case.
    EXPECT_FALSE(QFileInfo::exists(marker));
    // Unusable libraries are passed over silently: a box here would greet the user at a scan
    // nobody asked for.
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST(ImportPlugins, GoodImportOpensAnUnsavedEstimateNamedAfterItsSource)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = pluginFolder(QStringLiteral("good"));
    Shell shell(false);
    shell.main->show();
    shell.main->ScanImportPlugins(dir);
    // The chooser's answer must be queued before the trigger, which runs the whole import before
    // it returns.
    prompts->files = {QStringLiteral("/dane/zrodlo.tst")};
    item(shell, 2)->trigger();

    ASSERT_EQ(prompts->choosers.size(), 1);
    const q7::FileRequest& r = prompts->choosers[0].request;
    EXPECT_EQ(r.caption, QStringLiteral("Wybór kosztorysu"));
    EXPECT_EQ(r.defaultExt, QStringLiteral("tst"));
    EXPECT_EQ(r.fileName, QStringLiteral("*.tst"));
    EXPECT_EQ(r.filter, QStringLiteral("Kosztorysy testowe (*.tst)|*.tst|Wszystkie pliki (*.*)|*.*"));
    EXPECT_EQ(r.filterIndex, 1);

    const QList<TQ7CEstimateWindow*> windows = shell.main->EstimateWindows();
    ASSERT_EQ(windows.size(), 1);
    TQ7CEstimateWindow* w = windows[0];
    // The source's folder and base name are kept and only the extension changes: zrodlo.tst gives
    // zrodlo.q7x.
    EXPECT_EQ(w->FileName(), QStringLiteral("/dane/zrodlo.q7x"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("/dane/zrodlo.q7x"));
    ASSERT_NE(w->Data().Nodes->Root, nullptr);
    // The "ł" shows that letters outside ASCII survive the way from the plug-in into the estimate.
    EXPECT_EQ(w->Data().Nodes->Root->Title, QStringLiteral("Roboty ziemne z importu (ł)"));
    EXPECT_GT(w->NewEstimateNumber(), 0);
    // Nobody has edited the estimate, yet it counts as modified because it exists only in memory.
    EXPECT_TRUE(w->Data().IsModified());
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Kosztorys został wczytany poprawnie.\n\rAktualizacja cen w kosztorysie "
                                                     "została zablokowana.\n\rNie dołączono żadnych cenników globalnych."));

    // The first Save asks for a name.
    prompts->files = {std::nullopt};
    // SaveActiveEstimate works on the active subwindow, and the estimate window is only the widget
    // inside one, so its parent is activated explicitly.
    shell.main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    shell.main->SaveActiveEstimate();
    ASSERT_EQ(prompts->choosers.size(), 2);
    EXPECT_EQ(prompts->choosers[1].kind, q7::ChooserKind::Save);
    // The save chooser is offered the bare name, although FileName() holds the full path.
    EXPECT_EQ(prompts->choosers[1].request.fileName, QStringLiteral("zrodlo.q7x"));
}

TEST(ImportPlugins, RefusedFileWarningsAndCancel)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = pluginFolder(QStringLiteral("refused"));
    Shell shell(false);
    shell.main->ScanImportPlugins(dir);

    prompts->files = {QStringLiteral("/dane/zly.tst")};
    item(shell, 3)->trigger();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Niepowodzenie odczytu pliku </dane/zly.tst>\n\rNieznany format pliku"));
    EXPECT_TRUE(shell.main->EstimateWindows().isEmpty());

    // Warnings come after the success box.
    prompts->files = {QStringLiteral("/dane/uwagi.tst")};
    item(shell, 4)->trigger();
    // Boxes add up over the test: one from the refused file, then the success box and the warning,
    // hence indexes 1 and 2 below.
    ASSERT_EQ(prompts->boxes.size(), 3);
    EXPECT_TRUE(prompts->boxes[1].text.startsWith(QStringLiteral("Kosztorys został wczytany poprawnie.")));
    EXPECT_EQ(prompts->boxes[2].text, QStringLiteral("Pominięto 2 pozycje"));
    EXPECT_EQ(prompts->boxes[2].caption, QStringLiteral("Ostrzeżenie"));
    EXPECT_EQ(shell.main->EstimateWindows().size(), 1);

    // Cancelling the chooser does nothing more.
    item(shell, 2)->trigger();
    // The two queued file names were used up by the imports above, and a chooser without an answer
    // counts as cancelled.
    EXPECT_EQ(prompts->boxes.size(), 3);
    EXPECT_EQ(shell.main->EstimateWindows().size(), 1);
}

TEST(ImportPlugins, WithoutPluginsImportUsesTheProgramsOwnLibrary)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString empty = q7test::freshDir(QStringLiteral("noplugins"));
    Shell shell(false);
    // Pointing the program's folder at the empty one makes the plain command's library certain to
    // be missing there.
    shell.main->ProgramFolder = empty;
    shell.main->ScanImportPlugins(empty);
    EXPECT_FALSE(shell.main->ImportMenu()->menuAction()->isVisible());
    EXPECT_TRUE(shell.action("mnuImportPlain")->isVisible());
    shell.action("mnuImportPlain")->trigger();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Niepowodzenie ładowania biblioteki <Q7Stx.so>"));
}

TEST(ImportPlugins, BrokenEstimateTextFreesItsWindow)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    Shell shell(false);
    // The two texts fail differently: this one is well-formed XML without any content, the next is
    // not XML at all.
    EXPECT_THROW(shell.main->OpenImportedEstimate(QStringLiteral("/d/z.tst"), QByteArray("<KOSZTORYS/>")), q7::Exception);
    // The MDI area is asked directly, so an empty frame left behind would show too.
    EXPECT_TRUE(shell.main->MdiArea()->subWindowList().isEmpty());
    EXPECT_THROW(shell.main->OpenImportedEstimate(QStringLiteral("/d/z.tst"), QByteArray("nie xml")), q7::Exception);
    EXPECT_TRUE(shell.main->MdiArea()->subWindowList().isEmpty());
}

TEST(ImportPlugins, TheProgramsNormaPluginRefusesAFileThatIsNotNorma)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("norma"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(Q7STX_FILE), dir + QStringLiteral("/Q7Stx.so")));
    const QString source = dir + QStringLiteral("/obcy.xml");
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?><INNY/>");
    // Closed before the import, so that the plug-in reads the complete text and not an empty file.
    f.close();
    Shell shell(false);
    shell.main->ProgramFolder = dir;
    shell.main->ScanImportPlugins(dir);
    QAction* norma = item(shell, 1);
    ASSERT_NE(norma, nullptr);
    EXPECT_EQ(norma->text(), QStringLiteral("Kosztorysy Norma (>= 3.22)"));
    prompts->files = {source};
    norma->trigger();
    ASSERT_EQ(prompts->choosers.size(), 1);
    // The filter has a wording of its own, without the ">= 3.22" of the menu text, so neither can
    // be derived from the other.
    EXPECT_EQ(prompts->choosers[0].request.filter, QStringLiteral("Kosztorysy Norma (*.xml)|*.xml|Wszystkie pliki (*.*)|*.*"));
    ASSERT_EQ(prompts->boxes.size(), 1);
    // Only the program's part of the message is compared; the reason after the line break is left
    // open.
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Niepowodzenie odczytu pliku <") + source + QStringLiteral(">\n\r")))
        << prompts->boxes[0].text.toStdString();
    EXPECT_TRUE(shell.main->EstimateWindows().isEmpty());
}
