// Saving with a backup, saving a new estimate, the reopen list and its registry form; one window
// for one file, however it is reached; a failed opening whose box a close of the main window
// came over.
#include "shelltest.h"

#include <QFile>
#include <QFileInfo>

#include <testenv.h>

#include <Q7CPlainChild.h>
#include <Q7CReg.h>
#include <Q7CRecent.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The same for a second name of the file that its path does not lead to: a hard link.
TEST(SaveEstimate, SaveAsOntoAHardLinkOfTheFileOfAnotherOpenWindowIsRefused)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("saveas-hardlink"));
    Shell shell(false);
    shell.main->show();
    const QString held = dir + QStringLiteral("/a.q7x"), link = dir + QStringLiteral("/drugi.q7x");
    TQ7CEstimateWindow* holder = savedEstimate(shell, held);
    ASSERT_EQ(::link(QFile::encodeName(held).constData(), QFile::encodeName(link).constData()), 0);
    const QByteArray before = readAll(held);
    TQ7CEstimateWindow* w = savedEstimate(shell, dir + QStringLiteral("/b.q7x"));
    prompts->files = {link};
    shell.main->SaveActiveEstimateAs();
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Kosztorys <") + link
                                               + QStringLiteral("> jest otwarty w innym oknie programu: nie można go zastąpić. Zapisz ten "
                                                                "kosztorys pod inną nazwą albo zamknij tamto okno.")});
    EXPECT_EQ(w->FileName(), dir + QStringLiteral("/b.q7x"));
    EXPECT_EQ(readAll(held), before);
    EXPECT_EQ(readAll(link), before);
    EXPECT_EQ(holder->FileName(), held);
}

namespace {

// Mounts a folder at another place (a bind mount), as an office reaches a shared folder by two
// paths; mounting needs root. Unmounted (lazily) when it goes.
class FolderMountedElsewhere {
public:
    FolderMountedElsewhere(const QString& folder, const QString& at) : m_at(QFile::encodeName(at))
    {
        QDir().mkpath(at);
        if (::mount(QFile::encodeName(folder).constData(), m_at.constData(), nullptr, MS_BIND, nullptr) == 0)
            mounted = true;
        else
            error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~FolderMountedElsewhere()
    {
        if (mounted)
            ::umount2(m_at.constData(), MNT_DETACH);
    }
    FolderMountedElsewhere(const FolderMountedElsewhere&) = delete;
    FolderMountedElsewhere& operator=(const FolderMountedElsewhere&) = delete;
    bool mounted = false;
    QString error;

private:
    QByteArray m_at;
};

std::optional<ino_t> inodeOf(const QString& file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return std::nullopt;
    return st.st_ino;
}

// An estimate saved as file and, after each of its saves (each puts a new file in place), its
// file reached through secondName(): opened again by "Otwórz", "Otwórz ponownie" and a later
// start, its window comes to the front and no second one opens; "Zapisz jako" from another
// window onto that name is refused. Nothing is asked or changed.
void ExpectOneWindowThroughAnotherName(const QString& file, const std::function<QString()>& secondName)
{
    q7::ScriptedPromptsGuard prompts;
    Shell shell(false);
    shell.main->show();
    TQ7CEstimateWindow* w = savedEstimate(shell, file);
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    TQ7CEstimateWindow* other = shell.main->OpenEstimateFile(QString());
    ASSERT_NE(other, nullptr);
    auto* otherSub = qobject_cast<QMdiSubWindow*>(other->parentWidget());
    const std::pair<const char*, std::function<void(const QString&)>> ways[] = {
        {"Kosztorys > Otwórz", [&](const QString& f) {
             prompts->files = {f};
             RunCommand(shell.action("FileOpen1"));
         }},
        {"Otwórz ponownie", [&](const QString& f) {
             shell.main->AddRecentFile(f);
             shell.main->ReopenMenu()->actions().first()->trigger();
         }},
        {"later start", [&](const QString& f) { shell.main->ActivateFromLaterCopy({f}); }},
    };
    for (const int save : {1, 2}) {
        SCOPED_TRACE("after save " + std::to_string(save));
        const std::optional<ino_t> earlier = inodeOf(file);
        shell.main->MdiArea()->setActiveSubWindow(sub);
        w->Data().Symbol = QStringLiteral("zapis-%1").arg(save);
        shell.main->SaveActiveEstimate();
        ASSERT_NE(inodeOf(file), earlier) << "the save kept the file in place";
        const QString name = secondName();
        ASSERT_NE(QFileInfo(name).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
        ASSERT_EQ(inodeOf(name), inodeOf(file));
        const QByteArray bytes = readAll(file);
        for (const auto& [way, open] : ways) {
            SCOPED_TRACE(way);
            shell.main->MdiArea()->setActiveSubWindow(otherSub);
            ASSERT_EQ(shell.main->ActiveEstimate(), other);
            open(name);
            EXPECT_EQ(shell.main->EstimateWindows().size(), 2);
            EXPECT_EQ(shell.main->ActiveEstimate(), w);
        }
        shell.main->MdiArea()->setActiveSubWindow(otherSub);
        prompts->files = {name};
        shell.main->SaveActiveEstimateAs();
        EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Kosztorys <") + name
                                                   + QStringLiteral("> jest otwarty w innym oknie programu: nie można go zastąpić. Zapisz "
                                                                    "ten kosztorys pod inną nazwą albo zamknij tamto okno.")});
        EXPECT_EQ(other->NewEstimateNumber(), 1);
        EXPECT_EQ(readAll(file), bytes);
        EXPECT_EQ(w->FileName(), file);
        prompts->boxes.clear();
    }
}

}

// One file, two names: a hard link made to it. A link made before a save names the earlier
// file once the save has put a new one in place: that one opens in a window of its own.
TEST(OneFileOneWindow, ThroughAHardLink)
{
    q7test::ScopedRegistryDir reg;
    const QString dir = q7test::freshDir(QStringLiteral("one-file-hardlink"));
    const QString file = dir + QStringLiteral("/Budowa.q7x");
    int n = 0;
    ExpectOneWindowThroughAnotherName(file, [&] {
        const QString link = dir + QStringLiteral("/link%1.q7x").arg(++n);
        EXPECT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0) << std::strerror(errno);
        return link;
    });

    q7::ScriptedPromptsGuard prompts;
    Shell shell(false);
    shell.main->show();
    TQ7CEstimateWindow* w = savedEstimate(shell, file);
    const QString before = dir + QStringLiteral("/przed.q7x");
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(before).constData()), 0);
    w->Data().Symbol = QStringLiteral("po zapisie");
    shell.main->SaveActiveEstimate();
    ASSERT_NE(inodeOf(before), inodeOf(file));
    TQ7CEstimateWindow* earlier = shell.main->OpenEstimateFile(before);
    ASSERT_NE(earlier, nullptr);
    EXPECT_NE(earlier, w);
    EXPECT_EQ(shell.main->EstimateWindows().size(), 2);
    EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
}

// One file, two paths: its folder mounted at another place (a bind mount), which the canonical
// path does not see through. Two windows had it, and the later save dropped the earlier one's.
TEST(OneFileOneWindow, ThroughItsFolderMountedElsewhere)
{
    q7test::ScopedRegistryDir reg;
    const QString dir = q7test::freshDir(QStringLiteral("one-file-mount"));
    QDir().mkpath(dir + QStringLiteral("/biuro"));
    FolderMountedElsewhere mount(dir + QStringLiteral("/biuro"), dir + QStringLiteral("/serwer"));
    if (!mount.mounted)
        GTEST_SKIP() << "no folder mounted at another place: mounting needs root (CAP_SYS_ADMIN): " << mount.error.toStdString();
    ExpectOneWindowThroughAnotherName(dir + QStringLiteral("/biuro/Budowa.q7x"),
                                      [&] { return dir + QStringLiteral("/serwer/Budowa.q7x"); });
}

namespace {

// What a modal box does while it is up: its own event loop runs, and what comes meanwhile is
// handled in it, the windows it closed freed there.
void InTheLoopOfABox(const std::function<void()>& meanwhile)
{
    QEventLoop box;
    QMetaObject::invokeMethod(
        &box,
        [&] {
            meanwhile();
            QMetaObject::invokeMethod(&box, &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    box.exec();
}

}

// A close of the main window that comes while the box of an estimate that cannot be opened is
// up (one the program asks for itself, a session's end that closes every window): the close
// freed the window of the failed opening and the opening freed it again (the program ended with
// SIGSEGV or SIGABRT). It is freed once, from "Otwórz" and handed over by a later start, and the
// other estimates fare as the close has them: a modified one is asked about; on "Anuluj" it stays
// with its change and the program runs on, on "Tak" it is saved and closed. A file handed over
// after the bad one keeps the program running (it was taken to be opened), and opens.
TEST(FailedOpening, AMainWindowClosedWhileItsBoxIsUpFreesTheWindowOnce)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("closed-over-box"));
    const QString next = dir + QStringLiteral("/nastepny.q7x");
    {
        Shell maker(false);
        savedEstimate(maker, next);
    }
    const QString damaged = dir + QStringLiteral("/uszkodzony.q7x");
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r<KOSZTORYS><ELEMENT id=\"1\"");
    }
    struct Bad {
        const char* what;
        QString file;
    };
    const Bad bads[] = {{"a missing file", dir + QStringLiteral("/brak.q7x")}, {"a damaged file", damaged}};
    const std::pair<const char*, bool> ways[] = {{"Kosztorys > Otwórz", false}, {"later start", true}};
    struct Other {
        const char* what;
        std::optional<int> answer;   // none: no other estimate
    };
    const Other others[] = {{"no other estimate", std::nullopt},
                            {"a modified estimate, Anuluj", q7::BtnCancel},
                            {"a modified estimate, Tak", q7::BtnYes}};
    int n = 0;
    for (const Bad& bad : bads) {
        for (const auto& [way, handed] : ways) {
            for (const Other& other : others) {
                SCOPED_TRACE(std::string(bad.what) + ", " + way + ", " + other.what);
                const QString keptFile = dir + QStringLiteral("/otwarty%1.q7x").arg(++n);
                prompts->boxes.clear();
                prompts->answers.clear();
                Shell shell(false);
                shell.main->show();
                TQ7CEstimateWindow* modified = nullptr;
                QByteArray keptBefore;
                if (other.answer) {
                    modified = savedEstimate(shell, keptFile);
                    keptBefore = readAll(keptFile);
                    modified->Data().Symbol = QStringLiteral("zmieniony");
                    modified->Data().SetModified(true);
                    prompts->answers = {*other.answer};
                }
                bool closed = false;
                prompts->whileUp = [&](const q7::MessageBoxRequest& box) {
                    if (!closed && box.text.contains(bad.file)) {
                        closed = true;
                        InTheLoopOfABox([&] { shell.main->close(); });
                    }
                };
                if (handed) {
                    shell.main->ActivateFromLaterCopy({bad.file, next});
                } else {
                    prompts->files = {bad.file};
                    RunCommand(shell.action("FileOpen1"));
                }
                prompts->whileUp = nullptr;
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                ASSERT_TRUE(closed);
                const bool kept = other.answer == q7::BtnCancel;
                EXPECT_EQ(shell.main->isVisible(), kept || handed);
                const QStringList boxes = prompts->boxTexts();
                ASSERT_EQ(boxes.size(), other.answer ? 2 : 1) << boxes.join(u'|').toStdString();
                EXPECT_TRUE(boxes[0].contains(bad.file)) << boxes[0].toStdString();
                if (other.answer)
                    EXPECT_EQ(boxes[1], SaveChangesQuestion(keptFile));
                QStringList open;
                for (TQ7CEstimateWindow* w : shell.main->EstimateWindows())
                    open << w->FileName();
                // No window of the bad file, not even a hidden one.
                EXPECT_EQ(shell.main->MdiArea()->subWindowList().size(), open.size());
                QStringList expected;
                if (kept)
                    expected << keptFile;
                if (handed)
                    expected << next;
                EXPECT_EQ(open, expected);
                if (kept) {
                    EXPECT_TRUE(modified->Data().IsModified());
                    EXPECT_EQ(modified->Data().Symbol, QStringLiteral("zmieniony"));
                    EXPECT_EQ(readAll(keptFile), keptBefore);
                } else if (other.answer) {
                    EXPECT_TRUE(readAll(keptFile).contains("zmieniony"));
                }
            }
        }
    }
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
