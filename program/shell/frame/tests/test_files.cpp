// Saving with a backup, saving a new estimate, the reopen list and its registry form.
#include "shelltest.h"

#include <QFile>
#include <QFileInfo>

#include <testenv.h>

#include <Q7CPlainChild.h>
#include <Q7CReg.h>
#include <Q7CRecent.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

#include <csignal>
#include <sys/resource.h>

using namespace shelltest;

namespace {

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBackup(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A new estimate of the plain window saved once as fileName, active in the main window.
TQ7CEstimateWindow* savedEstimate(Shell& shell, const QString& fileName)
{
    TQ7CEstimateWindow* w = shell.main->OpenEstimateFile(QString());
    EXPECT_NE(w, nullptr);
    EXPECT_TRUE(w->Save(fileName));
    w->SetFileName(fileName);
    shell.main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    return w;
}

void failingWriter(TQ7Data&, QIODevice& stream)
{
    stream.write("<?xml");
    throw q7::Exception(QStringLiteral("Zapis przerwany"));
}

}

TEST(SaveEstimate, BackupHoldsThePreviousVersionOnlyOnce)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("backup"));
    const QString file = dir + QStringLiteral("/a.q7x");
    Shell shell(false);
    shell.main->show();
    TQ7CEstimateWindow* w = savedEstimate(shell, file);
    const QByteArray first = readAll(file);
    ASSERT_FALSE(first.isEmpty());

    w->Data().Symbol = QStringLiteral("drugi");
    shell.main->SaveActiveEstimate();
    const QByteArray second = readAll(file);
    EXPECT_NE(second, first);
    EXPECT_EQ(readAll(dir + QStringLiteral("/a.~q7x")), first);

    w->Data().Symbol = QStringLiteral("trzeci");
    shell.action("mnuSave")->trigger();
    EXPECT_EQ(readAll(dir + QStringLiteral("/a.~q7x")), second);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), (QStringList{"a.q7x", "a.~q7x"}));
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST(SaveEstimate, BackupThatCannotBeRemovedIsReportedAndTheSaveCompletes)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("backupdir"));
    const QString file = dir + QStringLiteral("/a.q7x");
    Shell shell(false);
    shell.main->show();
    TQ7CEstimateWindow* w = savedEstimate(shell, file);
    QDir(dir).mkdir(QStringLiteral("a.~q7x"));
    const QByteArray before = readAll(file);
    w->Data().Symbol = QStringLiteral("zmieniony");
    shell.main->SaveActiveEstimate();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Niepowodzenie obsługi kopii zapasowej kosztorysu <") + file
                                          + QStringLiteral(">\n\rNiepowodzenie usunięcia kopii zapasowej <") + dir
                                          + QStringLiteral("/a.~q7x>: pod tą nazwą jest folder."));
    EXPECT_NE(readAll(file), before);
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/a.~q7x")).isDir());
}

TEST(SaveEstimate, FailingWriterLeavesTheFileAsItWas)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("backupfail"));
    const QString file = dir + QStringLiteral("/a.q7x");
    Shell shell(false);
    shell.main->show();
    TQ7CEstimateWindow* w = savedEstimate(shell, file);
    const QByteArray before = readAll(file);
    // The backup of an earlier save stays too: a save touches it only once its text is whole.
    const QByteArray older = "<KOSZTORYS kopia=\"tak\"/>\r";
    writeBackup(dir + QStringLiteral("/a.~q7x"), older);
    TQ7EstimateWriter previous = SetModelEstimateWriter(failingWriter);
    w->Data().Symbol = QStringLiteral("zmieniony");
    shell.main->SaveActiveEstimate();
    SetModelEstimateWriter(previous);
    EXPECT_EQ(readAll(file), before);
    EXPECT_EQ(readAll(dir + QStringLiteral("/a.~q7x")), older);
    EXPECT_FALSE(prompts->boxes.isEmpty());
}

// A disk with no room for the new text (a file size limit stands in for it): one box naming
// the file, the step and the reason; the file and its backup as they were before the save,
// the estimate still modified.
TEST(SaveEstimate, AFullDiskIsToldOnceAndTheFileStaysAsItWas)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("savefull"));
    const QString file = dir + QStringLiteral("/a.q7x");
    Shell shell(false);
    shell.main->show();
    TQ7CEstimateWindow* w = savedEstimate(shell, file);
    const QByteArray before = readAll(file);
    ASSERT_GT(before.size(), 256);
    const QByteArray older = "<KOSZTORYS kopia=\"tak\"/>\r";
    writeBackup(dir + QStringLiteral("/a.~q7x"), older);
    w->Data().Symbol = QStringLiteral("zmieniony");
    w->Data().SetModified(true);

    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    shell.action("mnuSave")->trigger();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);

    ASSERT_EQ(prompts->boxes.size(), 1) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_EQ(prompts->boxes[0].text,
              QStringLiteral("Niepowodzenie zapisu pliku kosztorysu.\n\rNie można zapisać nowej treści pliku <%1>: brak miejsca na plik "
                             "tej wielkości (przekroczony największy dozwolony rozmiar pliku). Poprzedni plik pozostał bez zmian.")
                  .arg(file));
    EXPECT_EQ(readAll(file), before);
    EXPECT_EQ(readAll(dir + QStringLiteral("/a.~q7x")), older);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.q7x", "a.~q7x"}));
    EXPECT_TRUE(w->Data().IsModified());
}

TEST(SaveEstimate, NewEstimateAsksForANameAndMakesNoBackup)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("savenew"));
    Shell shell(false);
    shell.main->show();
    TQ7CEstimateWindow* w = shell.main->OpenEstimateFile(QString());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName(), QStringLiteral("Kosztorys 1.q7x"));
    shell.main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    // Refused first: nothing changes.
    prompts->files = {std::nullopt, dir + QStringLiteral("/nowy.q7x")};
    shell.main->SaveActiveEstimate();
    EXPECT_EQ(w->NewEstimateNumber(), 1);
    shell.main->SaveActiveEstimate();
    EXPECT_EQ(w->NewEstimateNumber(), 0);
    EXPECT_EQ(w->FileName(), dir + QStringLiteral("/nowy.q7x"));
    ASSERT_EQ(prompts->choosers.size(), 2);
    const q7::FileRequest& r = prompts->choosers[1].request;
    EXPECT_EQ(prompts->choosers[1].kind, q7::ChooserKind::Save);
    EXPECT_EQ(r.caption, QStringLiteral("Zapisz kosztorys"));
    EXPECT_EQ(r.defaultExt, QStringLiteral("q7x"));
    EXPECT_EQ(r.filter, QStringLiteral("Kosztorysy (*.q7x)|*.q7x"));
    EXPECT_TRUE(r.overwritePrompt);
    EXPECT_EQ(r.fileName, QStringLiteral("Kosztorys 1.q7x"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"nowy.q7x"});
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

// "Zapisz jako" onto the file of another open window (by its name or through a link) is refused:
// two windows on one file, the later save would drop what the other saved. The window's own
// file and any other name are saved as before.
TEST(SaveEstimate, SaveAsOntoTheFileOfAnotherOpenWindowIsRefused)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("saveas-held"));
    Shell shell(false);
    shell.main->show();
    const QString held = dir + QStringLiteral("/a.q7x");
    TQ7CEstimateWindow* holder = savedEstimate(shell, held);
    ASSERT_TRUE(QFile::link(held, dir + QStringLiteral("/skrot.q7x")));
    const QByteArray before = readAll(held);
    TQ7CEstimateWindow* w = savedEstimate(shell, dir + QStringLiteral("/b.q7x"));
    for (const QString& name : {held, dir + QStringLiteral("/skrot.q7x")}) {
        SCOPED_TRACE(name.toStdString());
        prompts->boxes.clear();
        prompts->files = {name};
        shell.main->SaveActiveEstimateAs();
        ASSERT_EQ(prompts->boxes.size(), 1);
        EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Kosztorys <") + name
                  + QStringLiteral("> jest otwarty w innym oknie programu: nie można go zastąpić. Zapisz ten kosztorys pod "
                                   "inną nazwą albo zamknij tamto okno."));
        EXPECT_EQ(w->FileName(), dir + QStringLiteral("/b.q7x"));
        EXPECT_EQ(readAll(held), before);
    }
    // Its own name, and a name no window holds.
    prompts->boxes.clear();
    prompts->files = {dir + QStringLiteral("/b.q7x"), dir + QStringLiteral("/c.q7x")};
    shell.main->SaveActiveEstimateAs();
    shell.main->SaveActiveEstimateAs();
    EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_EQ(w->FileName(), dir + QStringLiteral("/c.q7x"));
    EXPECT_EQ(holder->FileName(), held);
}

TEST(SaveEstimate, SaveCommandsOnlyForAnEstimateWindow)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    Shell shell;
    shell.services->rmsRegisterActive = true;
    shell.main->show();
    auto* other = new QWidget;
    other->setWindowTitle(QStringLiteral("Rejestr RMS"));
    shell.main->MdiArea()->addSubWindow(other)->show();
    shell.main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(other->parentWidget()));
    shell.main->UpdateMenuStates();
    EXPECT_FALSE(shell.action("mnuSave")->isEnabled());
    // The register export belongs to the register window.
    EXPECT_TRUE(shell.action("mnuExportXml")->isEnabled());
    shell.main->SaveActiveEstimate();
    shell.main->SaveActiveEstimateAs();
    EXPECT_TRUE(prompts->choosers.isEmpty());
    EXPECT_TRUE(shell.log.lines.isEmpty());
}

TEST(RecentFiles, NewestFirstNoDuplicatesFifteenAtMost)
{
    q7test::ScopedRegistryDir reg;
    Shell shell;
    TFQ7CMain& main = *shell.main;
    main.AddRecentFile(QStringLiteral("/d/a.q7x"));
    main.AddRecentFile(QStringLiteral("/d/b.q7x"));
    main.AddRecentFile(QStringLiteral("/D/A.Q7X"));
    EXPECT_EQ(main.RecentFiles().Files(), (QStringList{"/D/A.Q7X", "/d/b.q7x"}));
    for (int i = 0; i < 15; ++i)
        main.AddRecentFile(QStringLiteral("/d/f%1.q7x").arg(i));
    const QStringList files = main.RecentFiles().Files();
    ASSERT_EQ(files.size(), 15);
    EXPECT_EQ(files.first(), QStringLiteral("/d/f14.q7x"));
    EXPECT_EQ(files.last(), QStringLiteral("/d/f0.q7x"));
    // The registry: F_0 (newest) to F_14 and nothing else.
    QStringList names;
    SettingsStore.GetUserValueNames(QStringLiteral("Closed Files"), names);
    names.sort();
    QStringList expected;
    for (int i = 0; i < 15; ++i)
        expected << QStringLiteral("F_%1").arg(i);
    expected.sort();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(SettingsStore.ReadUserString(QStringLiteral("Closed Files\\F_0")), QStringLiteral("/d/f14.q7x"));
    EXPECT_EQ(SettingsStore.ReadUserString(QStringLiteral("Closed Files\\F_14")), QStringLiteral("/d/f0.q7x"));
    EXPECT_EQ(main.ReopenMenu()->actions().size(), 15);

    // A new window reads the same list back.
    Shell again;
    EXPECT_EQ(again.main->RecentFiles().Files(), files);
}

TEST(RecentFiles, AmpersandNamesReopenThemselves)
{
    q7test::ScopedRegistryDir reg;
    Shell shell;
    shell.main->AddRecentFile(QStringLiteral("/d/a&b.q7x"));
    QAction* item = shell.main->ReopenMenu()->actions().value(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("/d/a&&b.q7x"));
    item->trigger();
    EXPECT_EQ(shell.log.lines, (QStringList{"open:/d/a&b.q7x", "1131"}));
    EXPECT_EQ(SettingsStore.ReadUserString(QStringLiteral("Closed Files\\F_0")), QStringLiteral("/d/a&b.q7x"));
}

TEST(RecentFiles, ClosingASavedEstimateListsIt)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("recentclose"));
    Shell shell(false);
    shell.main->show();
    TQ7CEstimateWindow* saved = savedEstimate(shell, dir + QStringLiteral("/z.q7x"));
    TQ7CEstimateWindow* unsaved = shell.main->OpenEstimateFile(QString());
    unsaved->parentWidget()->close();
    saved->parentWidget()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(shell.main->RecentFiles().Files(), QStringList{dir + QStringLiteral("/z.q7x")});
}

// "Otwó&rz ponownie" opens only with something in it: a submenu once opened empty stayed empty
// on the screen when files were closed later. The first file closed makes it usable at once.
TEST(RecentFiles, ReopenSubmenuOpensOnlyWithFilesInIt)
{
    q7test::ScopedRegistryDir reg;
    Shell shell;
    shell.main->show();
    QAction* reopen = shell.main->ReopenMenu()->menuAction();
    EXPECT_FALSE(reopen->isEnabled());
    shell.main->AddRecentFile(QStringLiteral("/d/a.q7x"));
    EXPECT_TRUE(reopen->isEnabled());
    EXPECT_EQ(shell.main->ReopenMenu()->actions().size(), 1);
    // Kept so by the menu states, and at the next start.
    shell.main->UpdateMenuStates();
    EXPECT_TRUE(reopen->isEnabled());
    Shell again;
    EXPECT_TRUE(again.main->ReopenMenu()->menuAction()->isEnabled());
}

TEST(RecentFiles, ReopenPathOfANameWithoutFolder)
{
    EXPECT_EQ(TQ7CRecentFiles::ReopenPath(QStringLiteral(" /d/x.q7x ")), QStringLiteral("/d/x.q7x"));
    const QString bare = TQ7CRecentFiles::ReopenPath(QStringLiteral("x.q7x"));
    EXPECT_TRUE(bare.endsWith(QStringLiteral("Moje kosztorysy/x.q7x"))) << bare.toStdString();
}
