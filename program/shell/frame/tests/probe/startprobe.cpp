// A child process of the start tests: one copy of the program's start as a separate process,
// so that a test can start several at once or kill one at a chosen moment.
//
//   startprobe guard <folder> <release file> <stop file>
//     waits for the release file, asks the instance guard and prints "first" or "second";
//     the first prints "activated <files>" per later copy and ends when the stop file exists.
//   startprobe start <data folder> <script folder> <stage>
//     the program's start of its database in the data folder (the engine's folders prepared as
//     the program prepares them, unless the environment sets them); stages:
//       none            runs to the end and prints "open" or "closed"
//       create          kills itself right before CREATE DATABASE
//       during          prints "create" right before CREATE DATABASE and goes on (the test
//                       kills it while the engine makes the file); waits to be killed at the
//                       first statement, so that a test slower than the engine still finds
//                       the file begun and nothing in place
//       statement:<n>   kills itself before statement n of the creation script
//       place           kills itself when the complete database is about to take its name
//       full:<bytes>    files may grow to that size only (a full disk), then as none
//       filling:<bytes> the same from the first step after the room check (the disk fills
//                       while the database is made)
//       bare            prints "create" and makes an empty database file at the database's
//                       own name, as an older program did (the test kills it meanwhile)
//   startprobe end <folder> <how>
//     the program's end begun other than through its normal close, with one database of the
//     folder attached; prints "attached", and "closed <n>" when the close for such an end ran:
//       thread          exit(3) on another thread while the event loop runs
//       blocked         exit(3) on another thread while the GUI thread never returns
//       stuck           exit(3) in the event loop; the close never returns
//       library-exit    exit(1) in the event loop; an exit handler placed before the
//                       program's never returns (as the engine's shut-down was seen to)
//       library-normal  the normal close done, main returns; the same handler never returns
//       late-exit       as library-exit, the handler registered after the program's was
//                       placed (as by a library loaded later: V5.so, a plug-in)
//       late-normal     as library-normal, with that late handler
//   startprobe program <script folder> <estimate> <save as> [<go file> [<file>...]]
//     the program's body as main() runs it, on the platform the environment names, with the
//     estimate (and the files after the go file, which may be given empty) on its command line;
//     prints "started" and the boxes of its start once the start is done; with a go file, waits
//     until the file exists; then, with the estimate open,
//     changes its symbol to "K/zmieniony", opens "Rejestr nakładów RMS" (printing "rms open"
//     when its window came), saves the estimate under the new name ("Zapisz jako", the chooser
//     answered with it) and prints "saved" when that name holds the estimate; then it closes
//     without asking and ends, printing the boxes of the close.
//   startprobe ending <script folder> <guard socket> <go file> <where>
//     the program's body with the socket given (an empty command line); once its start is done
//     it prints "started" and ends as the user does ("Kosztorys > Koniec"), with a box shown
//     during the end: the settings folder is made read-only so that a settings write fails and
//     its warning comes up, where = closing: before the window closes (its placement is
//     written as it closes), where = after: once the window is gone (the forms company, set in
//     the run, is written when the forms configuration goes). Each box is printed and answered
//     only once the go file exists; the estimate windows still open when the message loop ends
//     are printed as "open: <file>", the result as "result <n>".
//   startprobe display [<Qt's options>]
//     makes the application object as the program's main() does (its display looked at first,
//     its loss while Qt connects told) and prints "made"; ends with code 1 when it was not made.
//     With Q7_PROBE_CRASH_IN_MAKING set it crashes (SIGSEGV) while the object is made, once Qt's
//     platform is set up.
//   startprobe table <lock folder> <go file> [<growth>,...]
//     as the database engine treats a table of its lock folder: sizes a file there to 64 kB with
//     ftruncate and writes to every page through a shared mapping, prints "made"; waits until
//     the go file exists, grows the table by each growth in turn (1 MB when none is given) the
//     same way and prints "grown", or "refused: <EFBIG, ENOSPC or errno>" when the mapping of
//     the new size was refused (the engine's error); writes past a file size limit fail, as in
//     the program.
// Boxes are answered with their default button and printed as "box: <text>".
#include <Q7CData.h>
#include <Q7CDataSql.h>
#include <Q7CDisplay.h>
#include <Q7CInstGuard.h>
#include <Q7CMain.h>
#include <Q7CShell.h>
#include <Q7CStartup.h>
#include <Q7CTerminate.h>
#include <V5Config.h>
#include <q7/prompts.h>
#include <q7/registry.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void killSelf()
{
    std::fflush(stdout);
    ::raise(SIGKILL);
}

void printBoxes(const q7::ScriptedPrompts& prompts)
{
    for (const QString& text : prompts.boxTexts())
        say(QStringLiteral("box: ") + QString(text).replace(u'\n', u' ').replace(u'\r', u' '));
}

int guard(const QStringList& args)
{
    const QString folder = args.value(0), release = args.value(1), stop = args.value(2);
    while (!QFileInfo::exists(release))
        QThread::msleep(2);
    TQ7CInstGuard g({}, folder);
    g.OnActivate = [](const QStringList& files) { say(QStringLiteral("activated ") + files.join(u' ')); };
    const QString mine = QStringLiteral("/probe/%1.q7x").arg(::getpid());
    if (!g.IsFirstInstance({mine})) {
        say(QStringLiteral("second"));
        return 0;
    }
    say(QStringLiteral("first"));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFileInfo::exists(stop))
            QCoreApplication::quit();
    });
    poll.start(20);
    // Never for ever, whatever the test does; the test waits longer than any busy machine needs
    // before it tells the probe to stop, so this is only for a test that died.
    QTimer::singleShot(15 * 60 * 1000, [] { QCoreApplication::exit(2); });
    return QCoreApplication::exec();
}

int start(const QStringList& args, q7::ScriptedPrompts& prompts)
{
    const QString data = args.value(0), scripts = args.value(1), stage = args.value(2);
    PrepareEmbeddedEngine(data);
    TFQ7CDataSql sql;
    sql.Macs.ScriptFolder = scripts;
    sql.Q7CDatabase.ForcedWrites = false;
    const auto fill = [](qint64 bytes) {
        // Writes past the size fail (EFBIG) instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    bool filling = stage.startsWith(QLatin1String("filling:"));
    sql.BeforeStep = [&](TQ7CDbStep step) {
        if (filling) {
            filling = false;
            fill(stage.mid(8).toLongLong());
        }
        if (step == TQ7CDbStep::CreateFile && stage == QLatin1String("create"))
            killSelf();
        if (step == TQ7CDbStep::CreateFile && stage == QLatin1String("during"))
            say(QStringLiteral("create"));
        if (step == TQ7CDbStep::PutInPlace && stage == QLatin1String("place"))
            killSelf();
    };
    int statements = 0;
    sql.BeforeStatement = [&](const QStringList&) {
        if (stage == QLatin1String("during")) {
            std::fflush(stdout);
            for (;;)
                ::pause();
        }
        ++statements;
        if (stage == QStringLiteral("statement:%1").arg(statements))
            killSelf();
    };
    if (stage.startsWith(QLatin1String("full:")))
        fill(stage.mid(5).toLongLong());
    bool open = false;
    if (stage == QLatin1String("bare")) {
        // As an older program made it: CREATE DATABASE at the database's own name.
        sql.Q7CDatabase.DatabaseName = TFQ7CDataSql::BuildDatabaseName(QString(), data);
        say(QStringLiteral("create"));
        sql.Q7CDatabase.CreateDatabase(TFQ7CDataSql::SqlUser(), TFQ7CDataSql::SqlPassword(), QStringLiteral("WIN1250"));
        say(QStringLiteral("created"));
        return 0;
    }
    try {
        open = sql.OpenMainDatabase(data);
    } catch (const std::exception& e) {
        say(QStringLiteral("failure: ") + QString::fromUtf8(e.what()).replace(u'\n', u' ').replace(u'\r', u' '));
    }
    printBoxes(prompts);
    say(open ? QStringLiteral("open") : QStringLiteral("closed"));
    return 0;
}

[[noreturn]] void never()
{
    for (;;)
        ::pause();
}

int end(const QStringList& args)
{
    const QString folder = args.value(0), how = args.value(1);
    InstallTerminationHandler();
    if (how.startsWith(QLatin1String("library")))
        std::atexit([] { never(); });
    PrepareEmbeddedEngine(folder);
    KeepTerminationSignals();
    TFbDatabase db;
    db.DatabaseName = folder + QStringLiteral("/probe.fdb");
    db.ForcedWrites = false;
    db.CreateDatabase(TFQ7CDataSql::SqlUser(), TFQ7CDataSql::SqlPassword(), QStringLiteral("WIN1250"));
    db.Params = {QStringLiteral("user_name=") + TFQ7CDataSql::SqlUser(), QStringLiteral("password=") + TFQ7CDataSql::SqlPassword()};
    db.Open();
    KeepExitHandlerFirst();
    if (how == QLatin1String("stuck"))
        SetAbnormalEndClose([] { never(); });
    else
        SetAbnormalEndClose([] { say(QStringLiteral("closed %1").arg(TFbDatabase::CloseAllOfThisThread())); });
    if (how.startsWith(QLatin1String("late")))
        std::atexit([] { never(); });
    say(QStringLiteral("attached"));
    if (how == QLatin1String("library-normal") || how == QLatin1String("late-normal")) {
        db.Close();
        SetAbnormalEndClose({});
        return 0;
    }
    if (how == QLatin1String("blocked")) {
        std::thread([] { std::exit(3); }).detach();
        never();
    }
    QTimer::singleShot(0, [how] {
        if (how == QLatin1String("thread"))
            std::thread([] { std::exit(3); }).detach();
        else
            std::exit(how == QLatin1String("stuck") ? 3 : 1);
    });
    return QCoreApplication::exec();
}

int program(const QStringList& args, q7::ScriptedPrompts& prompts)
{
    const QString scripts = args.value(0), estimate = args.value(1), saveAs = args.value(2), go = args.value(3);
    TQ7CStartHooks hooks;
    hooks.KeepPrompts = true;
    hooks.Started = [&](TFQ7CMain& main) {
        main.ScriptFolder = scripts;
        main.NewsCheckOnShow = false;
        // Queued after the start-up work, which the window queued first.
        QTimer::singleShot(0, &main, [&] {
            printBoxes(prompts);
            prompts.boxes.clear();
            say(QStringLiteral("started"));
            while (!go.isEmpty() && !QFileInfo::exists(go))
                QThread::msleep(20);
            const QList<TQ7CEstimateWindow*> open = main.EstimateWindows();
            if (!open.isEmpty()) {
                TQ7CEstimateWindow* w = open.first();
                w->Data().Symbol = QStringLiteral("K/zmieniony");
                w->Data().SetModified(true);
                const qsizetype before = main.MdiArea()->subWindowList().size();
                main.Action(QStringLiteral("mnuRms"))->trigger();
                if (main.MdiArea()->subWindowList().size() > before)
                    say(QStringLiteral("rms open"));
                main.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
                prompts.files = {saveAs};
                main.Action(QStringLiteral("mnuSaveAs"))->trigger();
                QFile saved(saveAs);
                if (saved.open(QIODevice::ReadOnly) && saved.readAll().contains("K/zmieniony"))
                    say(QStringLiteral("saved"));
                for (TQ7CEstimateWindow* e : main.EstimateWindows())
                    e->Data().SetModified(false);
            }
            printBoxes(prompts);
            prompts.boxes.clear();
            main.close();
            QCoreApplication::exit(0);
        });
    };
    const int result = RunQ7Ctrl(*qApp, QStringList{estimate} + args.mid(4), hooks);
    // Those of the close (the settings saved).
    printBoxes(prompts);
    return result;
}

// Boxes printed and then kept up, their event loop running, until the go file exists.
struct BoxesUntilGo : q7::ScriptedPrompts {
    QString go;
    int messageBox(const q7::MessageBoxRequest& request) override
    {
        say(QStringLiteral("box: ") + QString(request.text).replace(u'\n', u' ').replace(u'\r', u' '));
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (QFileInfo::exists(go))
                loop.quit();
        });
        look.start(10);
        loop.exec();
        return q7::ScriptedPrompts::messageBox(request);
    }
};

int ending(const QStringList& args)
{
    const QString scripts = args.value(0), socket = args.value(1), go = args.value(2), where = args.value(3);
    auto boxes = std::make_unique<BoxesUntilGo>();
    boxes->go = go;
    q7::setPrompts(std::move(boxes));
    const QString settings = qEnvironmentVariable("Q7_REGISTRY_DIR");
    // A folder without write permission bits is not written, whoever the user (see the hives).
    const auto refuseSettings = [settings] { ::chmod(QFile::encodeName(settings).constData(), 0555); };
    if (where == QLatin1String("after")) {
        // A forms company in force at the start, changed in the run: written at the end.
        const QString folder = QDir(settings).filePath(QStringLiteral("Firma"));
        QDir().mkpath(folder);
        QFile forms(folder + QStringLiteral("/V5.v5f"));
        forms.open(QIODevice::WriteOnly);
        forms.write("V5");
        forms.close();
        const QString key = QStringLiteral("Software\\Tarvio\\V5-Formularze");
        q7::userHive().writeString(key, QStringLiteral("Company"), QStringLiteral("Firma"));
        q7::userHive().writeString(key + QStringLiteral("\\Firmy\\Firma"), QStringLiteral("Path"), folder);
    }
    TQ7CStartHooks hooks;
    hooks.GuardName = socket;
    hooks.KeepPrompts = true;
    hooks.Started = [&](TFQ7CMain& main) {
        main.ScriptFolder = scripts;
        main.NewsCheckOnShow = false;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &main, [&] {
            for (TQ7CEstimateWindow* w : main.EstimateWindows())
                say(QStringLiteral("open: ") + w->FileName());
            if (where == QLatin1String("after"))
                refuseSettings();
        });
        QTimer::singleShot(0, &main, [&] {
            say(QStringLiteral("started"));
            if (where == QLatin1String("after"))
                q7form::FV5Config->SetCompany(QString());
            else
                refuseSettings();
            main.Action(QStringLiteral("FileExit1"))->trigger();
        });
    };
    const int result = RunQ7Ctrl(*qApp, {}, hooks);
    ::chmod(QFile::encodeName(settings).constData(), 0755);
    say(QStringLiteral("result %1").arg(result));
    return result;
}

int table(const QStringList& args)
{
    const QString folder = args.value(0), go = args.value(1);
    QStringList growths = args.value(2).split(u',', Qt::SkipEmptyParts);
    if (growths.isEmpty())
        growths << QString::number(1 << 20);
    std::signal(SIGXFSZ, SIG_IGN);
    qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/fb_probe_table")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 1;
    // What the engine answers ftruncate with does not matter: it maps the size and writes. A
    // mapping refused is its error, the table as it was.
    int error = 0;
    const auto sizeAndWrite = [fd, &error](off_t size) {
        [[maybe_unused]] const int sized = ::ftruncate(fd, size);
        void* mapped = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            error = errno;
            return false;
        }
        for (off_t at = 0; at < size; at += 4096)
            static_cast<volatile char*>(mapped)[at] = 1;
        ::munmap(mapped, size_t(size));
        return true;
    };
    off_t size = 64 << 10;
    if (!sizeAndWrite(size))
        return 1;
    say(QStringLiteral("made"));
    while (!QFileInfo::exists(go))
        QThread::msleep(20);
    for (const QString& growth : std::as_const(growths)) {
        if (sizeAndWrite(size + off_t(growth.toLongLong()))) {
            size += off_t(growth.toLongLong());
            say(QStringLiteral("grown"));
        } else {
            say(QStringLiteral("refused: ") + (error == EFBIG ? QStringLiteral("EFBIG") : error == ENOSPC ? QStringLiteral("ENOSPC")
                                                                                                        : QString::number(error)));
        }
    }
    ::close(fd);
    return 0;
}

int run()
{
    q7::ScriptedPromptsGuard prompts;
    const QStringList args = QCoreApplication::arguments().mid(2);
    const QString mode = QCoreApplication::arguments().value(1);
    if (mode == QLatin1String("guard"))
        return guard(args);
    if (mode == QLatin1String("start"))
        return start(args, *prompts);
    if (mode == QLatin1String("end"))
        return end(args);
    if (mode == QLatin1String("program"))
        return program(args, *prompts);
    if (mode == QLatin1String("table"))
        return table(args);
    if (mode == QLatin1String("ending"))
        return ending(args);
    say(QStringLiteral("unknown mode"));
    return 2;
}

}

// A genuine crash inside the making of the application object: Qt calls its start-up routines
// once the platform is set up, before the constructor returns. A write to a page that allows
// none, not a signal sent: the fault is met again when its handler returns.
static void crashWhileMade()
{
    if (qEnvironmentVariableIsEmpty("Q7_PROBE_CRASH_IN_MAKING"))
        return;
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}
Q_COREAPP_STARTUP_FUNCTION(crashWhileMade)

int main(int argc, char** argv)
{
    int result = 0;
    if (argc > 1 && std::strcmp(argv[1], "display") == 0) {
        std::unique_ptr<QApplication> app = MakeApplication(argc, argv);
        if (!app)
            return 1;
        say(QStringLiteral("made"));
    } else if (argc > 1 && (std::strcmp(argv[1], "program") == 0 || std::strcmp(argv[1], "ending") == 0)) {
        QApplication app(argc, argv);
        result = run();
    } else {
        QCoreApplication app(argc, argv);
        result = run();
    }
    // As the program ends: through its own exit (Q7CExit.cpp).
    std::exit(result);
}
