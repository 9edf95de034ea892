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
// Boxes are answered with their default button and printed as "box: <text>".
#include <Q7CDataSql.h>
#include <Q7CInstGuard.h>
#include <Q7CMain.h>
#include <Q7CTerminate.h>
#include <q7/prompts.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <sys/resource.h>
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
    sql.BeforeStep = [&](TQ7CDbStep step) {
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
    if (stage.startsWith(QLatin1String("full:"))) {
        // Writes past the size fail (EFBIG) instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(stage.mid(5).toLongLong());
        setrlimit(RLIMIT_FSIZE, &limit);
    }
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
    say(QStringLiteral("unknown mode"));
    return 2;
}

}

int main(int argc, char** argv)
{
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        result = run();
    }
    // As the program ends: through its own exit (Q7CExit.cpp).
    std::exit(result);
}
