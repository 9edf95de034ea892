// The program always ends, however its end begins: its display server killed at moments of a
// first start and with an estimate open, TERM with the display lost at once (a desktop logout),
// and TERM alone. Each end is over within ten seconds; a display lost is said once in the
// program's words, whichever way the end comes; the next start in the same home opens the
// database and runs. A save or an export running when the end begins is finished first, and the
// export then opens no browser and no mail program. The real program on a virtual X display of
// its own (Xvfb), a fresh home per run. Q7_END_REPEAT runs every way that many times (default
// once); scripts/end-under-load runs them with every core kept busy.
#include "shelltest.h"

#include <dbtestenv.h>
#include <testenv.h>

#include <Q7CDataSql.h>
#include <Q7CReg.h>
#include <Q7CTerminate.h>
#include <q7/codec.h>
#include <q7/registry.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <iostream>
#include <sys/stat.h>

namespace {

// What is under test: an end once begun is over by then.
constexpr qint64 kEndLimitMs = 10000;
// Waits on the start, which a loaded machine makes slow, and on an end that never came.
constexpr int kStartWaitMs = q7test::kPatienceMs;
constexpr int kGiveUpMs = q7test::kPatienceMs;

enum class Moment { Locked, MakingDatabase, Started, EstimateOpen };
enum Ending { LostDisplay = 1, Term = 2 };

struct Way {
    const char* name;
    Moment moment;
    int ending;
};

const Way kWays[] = {
    {"display lost as the lock is taken", Moment::Locked, LostDisplay},
    {"display lost while the database is made", Moment::MakingDatabase, LostDisplay},
    {"display lost after the start", Moment::Started, LostDisplay},
    {"display lost with an estimate open", Moment::EstimateOpen, LostDisplay},
    {"TERM and display lost while the database is made", Moment::MakingDatabase, Term | LostDisplay},
    {"TERM and display lost with an estimate open", Moment::EstimateOpen, Term | LostDisplay},
    {"TERM while the database is made", Moment::MakingDatabase, Term},
    {"TERM with an estimate open", Moment::EstimateOpen, Term},
};

const QString kStarted = QStringLiteral("Uruchomienie zakończone");

// Waits through the process itself: without an event loop QProcess sees its end and reads its
// output only inside its own waits, so a program that ended (or filled its pipe) at the start
// would be waited on for the whole patience, its output unread.
bool waitUntil(const std::function<bool()>& done, QProcess& alive, int ms = kStartWaitMs)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired() && alive.state() != QProcess::NotRunning)
        alive.waitForFinished(5);
    return done();
}

// An X server of its own on a free display number.
class VirtualDisplay {
public:
    ~VirtualDisplay() { Stop(); }
    bool Start()
    {
        process.setStandardErrorFile(QProcess::nullDevice());
        // -displayfd: it picks a free number and writes it when it accepts clients.
        process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp")});
        if (!process.waitForStarted(q7test::kPatienceMs))
            return false;
        QByteArray out;
        QDeadlineTimer deadline(kStartWaitMs);
        while (!out.contains('\n') && process.state() == QProcess::Running && !deadline.hasExpired()) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok)
            name = QStringLiteral(":%1").arg(number);
        return ok;
    }
    void Signal(int sig)
    {
        if (process.state() != QProcess::NotRunning)
            ::kill(pid_t(process.processId()), sig);
    }
    // Ended as a server is, taking its lock and socket files along; killed if it does not go.
    void Stop()
    {
        Signal(SIGTERM);
        if (!process.waitForFinished(kGiveUpMs))
            Signal(SIGKILL);
        process.waitForFinished(kGiveUpMs);
    }
    QString name;
    QProcess process;
};

// The real program in a home of its own, with its trace on.
class Program {
public:
    Program(const QString& home, const QString& registry) : home(home), data(home + QStringLiteral("/.local/share/Q7Ctrl"))
    {
        QDir().mkpath(data);
        const QString runtime = home + QStringLiteral("/run");
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("Q7_REGISTRY_DIR"), registry);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const char* var : {"FIREBIRD_LOCK", "FIREBIRD_TMP", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(var));
        process.setWorkingDirectory(home);
        process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kGiveUpMs);
        }
    }
    bool Start(const QString& display, const QStringList& args = {})
    {
        env.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(env);
        // Another build of the program (an older one, to see what it did) through Q7_END_PROGRAM.
        const QString given = qEnvironmentVariable("Q7_END_PROGRAM");
        process.start(given.isEmpty() ? QStringLiteral(Q7CTRL_FILE) : given, args);
        return process.waitForStarted(q7test::kPatienceMs);
    }
    QString Trace() const
    {
        QFile f(home + QStringLiteral("/Out.txt"));
        return f.open(QIODevice::ReadOnly) ? q7::fromCp1250(f.readAll()) : QString();
    }
    bool WaitFor(Moment moment)
    {
        const QString database = data + QStringLiteral("/Q7CTRL.Q7B");
        switch (moment) {
        case Moment::Locked:
            return waitUntil([&] { return QFileInfo::exists(LockFile()); }, process);
        case Moment::MakingDatabase:
            // Made under its temporary name; should the look come too late, the complete one.
            return waitUntil([&] { return QFileInfo::exists(TFQ7CDataSql::CreationName(database)) || QFileInfo::exists(database); },
                             process);
        case Moment::Started:
        case Moment::EstimateOpen:
            // The trace line comes after the command line's files were opened.
            return waitUntil([&] { return Trace().contains(kStarted); }, process);
        }
        return false;
    }
    void Signal(int sig) { ::kill(pid_t(process.processId()), sig); }
    QString LockFile() const { return data + QStringLiteral("/Q7cApplicationMutex.lock"); }
    QString Output() { return QString::fromLocal8Bit(process.readAll()); }
    // For a failed wait: whether it still runs, or how it ended.
    std::string State() const
    {
        if (process.state() != QProcess::NotRunning)
            return "still running\n";
        if (process.exitStatus() == QProcess::CrashExit)
            return "crashed\n";
        return "ended with code " + std::to_string(process.exitCode()) + "\n";
    }

    QString home, data;
    QProcessEnvironment env;
    QProcess process;
};

// How each run of a way ended, for the summary.
struct Tally {
    int runs = 0;
    qint64 longestMs = 0;
    QMap<QString, int> how;
    int toldLost = 0;   // runs whose output told the display lost, in the program's words
};

// The program's line for a display lost once it has started: said once, whichever way the end
// comes (Qt's or the X library's exit, the program's watch of its display, the end's watch).
QString LostDisplayLine(const QString& display)
{
    return QStringLiteral("Q7Ctrl: Połączenie z ekranem \"%1\" (zmienna DISPLAY) zostało przerwane - program nie może działać bez ekranu.")
        .arg(display);
}

QString howItEnded(QProcess& p, const QString& trace, const QString& output)
{
    if (output.contains(QStringLiteral("zakończenie trwa zbyt długo")))
        return QStringLiteral("ended by the watch after %1 s").arg(EndLimitSeconds);
    if (trace.contains(QStringLiteral("Zamknięte bazy danych")))
        return QStringLiteral("databases closed in the exit handler");
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return QStringLiteral("normal close");
    if (p.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("crashed");
    return QStringLiteral("exit code %1").arg(p.exitCode());
}

const QByteArray kEstimate = "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r"
                             "<KOSZTORYS symbol=\"K/1\">\r"
                             "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Roboty ziemne</TYTUL><OBLICZENIA/>"
                             "<ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Wykop</TYTUL></ELEMENT>"
                             "</ELEMENT></KOSZTORYS>\r";

// An estimate the export writes whole: its position has a measurement.
const QByteArray kMeasuredEstimate = "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r"
                                     "<KOSZTORYS symbol=\"K/2\">\r"
                                     "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Roboty ziemne</TYTUL><OBLICZENIA/>"
                                     "<ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Wykop</TYTUL><OBLICZENIA>12</OBLICZENIA>"
                                     "<PODSTAWA katalog=\"KNR 2-01\" tabela=\"0101-01\" wlasna=\"TAK\"/>"
                                     "<TOBM><OBM pytanie_kod=\"1\" pytanie=\"Wykop\" jm_kod=\"0\" normatyw=\"1\" obmiar=\"12\"/></TOBM>"
                                     "</ELEMENT></ELEMENT></KOSZTORYS>\r";

class ProgramEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::PrepareEngine();
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "no Xvfb (scripts/install-deps installs it)";
        q7::machineHive().writeInteger(TQ7CReg::ProductKey(), QStringLiteral("TRACEOUT"), 1);
        QFile hive(reg.path() + QStringLiteral("/machine.reg"));
        ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
        machineHive = hive.readAll();
    }

    // One run of a way in a fresh home: the end, then the next start.
    void Run(const Way& way, const QString& home, Tally& tally)
    {
        const std::string name = std::string(way.name) + " (" + home.toStdString() + ")";
        const QString registry = Registry(home);
        QStringList args;
        if (way.moment == Moment::EstimateOpen) {
            QFile f(home + QStringLiteral("/Budowa.q7x"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(kEstimate);
            args << f.fileName();
        }

        {
            VirtualDisplay display;
            ASSERT_TRUE(display.Start()) << "Xvfb did not start";
            Program program(home, registry);
            ASSERT_TRUE(program.Start(display.name, args)) << name;
            ASSERT_TRUE(program.WaitFor(way.moment)) << name << ": " << program.State() << program.Trace().toStdString()
                                                     << program.Output().toStdString();

            QElapsedTimer clock;
            clock.start();
            if (way.ending & Term)
                program.Signal(SIGTERM);
            // Killed alone it goes at once; with TERM it ends as at a logout.
            if (way.ending & LostDisplay)
                display.Signal(way.ending & Term ? SIGTERM : SIGKILL);
            const bool ended = program.process.waitForFinished(kGiveUpMs);
            const qint64 ms = clock.elapsed();
            const QString trace = program.Trace(), output = program.Output();
            ASSERT_TRUE(ended) << name << ": still running after " << kGiveUpMs / 1000 << " s\n" << trace.toStdString() << output.toStdString();
            EXPECT_LT(ms, kEndLimitMs) << name << "\n" << trace.toStdString() << output.toStdString();
            const QString how = howItEnded(program.process, trace, output);
            ++tally.runs;
            tally.longestMs = std::max(tally.longestMs, ms);
            ++tally.how[how];
            // Told once when the display was lost (beside Qt's and the X library's own English
            // lines); never for TERM alone; with both, at most once.
            const qsizetype told = output.count(LostDisplayLine(display.name));
            tally.toldLost += told > 0 ? 1 : 0;
            if (way.ending == LostDisplay)
                EXPECT_EQ(told, 1) << name << ": " << how.toStdString() << "\n" << output.toStdString();
            else if (way.ending == Term)
                EXPECT_EQ(told, 0) << name << "\n" << output.toStdString();
            else
                EXPECT_LE(told, 1) << name << "\n" << output.toStdString();
            if (way.moment == Moment::Started || way.moment == Moment::EstimateOpen) {
                // With the program idle its own close has time to run: the database is closed and
                // the lock given back, as on a normal exit.
                EXPECT_FALSE(how.startsWith(QStringLiteral("ended by the watch"))) << name << "\n" << trace.toStdString() << output.toStdString();
                EXPECT_FALSE(QFileInfo::exists(program.LockFile())) << name << ": " << how.toStdString();
                if (!(way.ending & Term)) {
                    EXPECT_TRUE(trace.contains(QStringLiteral("Zamknięte bazy danych: 1"))) << name << "\n" << trace.toStdString();
                }
            }
        }
        // The first start's trace kept apart.
        QFile::rename(home + QStringLiteral("/Out.txt"), home + QStringLiteral("/Out-first.txt"));

        // The next start: the database opens, nothing waits for a copy that never answers.
        VirtualDisplay display;
        ASSERT_TRUE(display.Start()) << "Xvfb did not start";
        Program next(home, registry);
        ASSERT_TRUE(next.Start(display.name)) << name;
        const bool started = next.WaitFor(Moment::Started);
        const QString trace = next.Trace();
        ASSERT_TRUE(started) << name << ": the next start did not finish, " << next.State() << trace.toStdString()
                             << next.Output().toStdString();
        for (const char* bad : {"nie odpowiada", "Niepowodzenie", "Niedokończone"})
            EXPECT_FALSE(trace.contains(QLatin1String(bad))) << name << "\n" << trace.toStdString();
        next.Signal(SIGTERM);
        ASSERT_TRUE(next.process.waitForFinished(kGiveUpMs)) << name;
        EXPECT_EQ(next.process.exitStatus(), QProcess::NormalExit) << name;
        EXPECT_EQ(next.process.exitCode(), 0) << name << "\n" << next.Output().toStdString();
        // Closed complete: it opens here without a question.
        prompts->boxes.clear();
        TFQ7CDataSql sql;
        EXPECT_TRUE(sql.OpenMainDatabase(next.data)) << name;
        EXPECT_TRUE(prompts->boxes.isEmpty()) << name << ": " << prompts->boxTexts().join(u'|').toStdString();
        if (sql.Q7CDatabase.Connected()) {
            EXPECT_EQ(dbtest::QueryInt(sql.Q7CDatabase, QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'KNR'")), 1)
                << name;
        }
        sql.Q7CDatabase.Close();
        // Many runs under load: only a failed run's home stays to be looked at.
        if (!HasFailure())
            QDir(home).removeRecursively();
    }

    // The settings of a run in that home: the trace on.
    QString Registry(const QString& home)
    {
        const QString registry = home + QStringLiteral("/registry");
        QDir().mkpath(registry);
        QFile hive(registry + QStringLiteral("/machine.reg"));
        EXPECT_TRUE(hive.open(QIODevice::WriteOnly));
        hive.write(machineHive);
        return registry;
    }

    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    QByteArray machineHive;
};

}

TEST_F(ProgramEnd, EndsWithinTheLimitHoweverItsEndBegins)
{
    const int repeat = std::max(1, qEnvironmentVariableIntValue("Q7_END_REPEAT"));
    QList<Tally> tallies(std::size(kWays));
    for (int r = 0; r < repeat; ++r) {
        for (size_t w = 0; w < std::size(kWays); ++w) {
            SCOPED_TRACE(kWays[w].name);
            Run(kWays[w], q7test::freshDir(QStringLiteral("end-%1-%2").arg(w).arg(r)), tallies[w]);
            if (HasFatalFailure())
                return;
        }
    }
    for (size_t w = 0; w < std::size(kWays); ++w) {
        std::cout << kWays[w].name << ": " << tallies[w].runs << " runs, longest end " << tallies[w].longestMs << " ms, display lost told in "
                  << tallies[w].toldLost << ';';
        for (auto it = tallies[w].how.cbegin(); it != tallies[w].how.cend(); ++it)
            std::cout << ' ' << it.value() << " x " << it.key().toStdString() << ';';
        std::cout << '\n';
    }
}

// Ctrl+S on slow storage (the new text's fsync held as a USB stick or a network share can hold
// it), and the end begins while it is held: TERM (a logout), or the display lost. The save
// finishes first, past the end's usual limit: the new text is the estimate, its backup the
// previous one, and nothing else is left beside them; then the program ends as it would have.
// The same with an HTML export held as it puts its page in place, "Uruchom przeglądarkę" and
// "Wyślij pocztą" ticked, and TERM: the page is written whole, no browser and no mail program
// start, no box shows, and the program ends as a TERM ends it, with code 0.
// All at once, each on a display of its own: each waits out the watch's limit.
TEST_F(ProgramEnd, ASaveOrExportRunningWhenTheEndBeginsIsFinishedFirst)
{
    enum What { Save, Export };
    struct SaveWay {
        const char* name;
        What what;
        int ending;
    };
    const SaveWay ways[] = {{"TERM during a save on slow storage", Save, Term},
                            {"display lost during a save on slow storage", Save, LostDisplay},
                            {"TERM during an export on slow storage", Export, Term}};
    struct Run {
        QString home, folder;
        std::unique_ptr<VirtualDisplay> display;
        std::unique_ptr<Program> program;
        QString Marker(const char* what) const { return home + QStringLiteral("/slow-") + QLatin1String(what); }
    };
    std::vector<Run> runs;
    for (const SaveWay& way : ways) {
        SCOPED_TRACE(way.name);
        Run& r = runs.emplace_back();
        r.home = q7test::freshDir(QStringLiteral("endsave-%1").arg(runs.size()));
        r.folder = r.home + QStringLiteral("/kosztorysy");
        QDir().mkpath(r.folder);
        QFile f(r.folder + QStringLiteral("/Budowa.q7x"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(way.what == Save ? kEstimate : kMeasuredEstimate);
        f.close();
        r.display = std::make_unique<VirtualDisplay>();
        ASSERT_TRUE(r.display->Start()) << "Xvfb did not start";
        r.program = std::make_unique<Program>(r.home, Registry(r.home));
        QProcessEnvironment& env = r.program->env;
        const QString preload = env.value(QStringLiteral("LD_PRELOAD"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(Q7_SLOWSYNC) + (preload.isEmpty() ? QString() : u':' + preload));
        env.insert(QStringLiteral("Q7_SLOW_BEGAN"), r.Marker("began"));
        env.insert(QStringLiteral("Q7_SLOW_RELEASE"), r.Marker("release"));
        if (way.what == Save) {
            // The new text is the one file synced in the estimate's folder (written under no
            // name there; its backup is a second name of the earlier file).
            env.insert(QStringLiteral("Q7_SLOW_SYNC"), QStringLiteral("/kosztorysy/"));
            env.insert(QStringLiteral("Q7_SLOW_SAVE"), r.Marker("go"));
        } else {
            // The page is the one file synced in the estimate's folder.
            env.insert(QStringLiteral("Q7_SLOW_SYNC"), QStringLiteral("/kosztorysy/"));
            env.insert(QStringLiteral("Q7_SLOW_EXPORT"), r.Marker("go"));
            // A browser and a mail program that say they were started; the browser stays open.
            const QString bin = r.home + QStringLiteral("/bin");
            QDir().mkpath(bin);
            for (const auto& [name, script] : {std::pair{"xdg-open", "exec sleep 600\n"}, std::pair{"xdg-email", "exit 0\n"}}) {
                QFile opener(bin + u'/' + QLatin1String(name));
                ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
                opener.write(QByteArray("#!/bin/sh\ntouch \"") + QFile::encodeName(r.Marker(name)) + "\"\n" + script);
                opener.close();
                opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
            env.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
        }
        ASSERT_TRUE(r.program->Start(r.display->name, {f.fileName()}));
    }
    for (Run& r : runs) {
        ASSERT_TRUE(r.program->WaitFor(Moment::EstimateOpen)) << r.program->Trace().toStdString() << r.program->Output().toStdString();
        QFile(r.Marker("go")).open(QIODevice::WriteOnly);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        Run& r = runs[i];
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(r.Marker("began")); }, r.program->process))
            << ways[i].name << ": the file was not being put in place\n" << r.program->Trace().toStdString() << r.program->Output().toStdString();
        if (ways[i].ending & Term)
            r.program->Signal(SIGTERM);
        else
            r.display->Signal(SIGKILL);
    }
    // Past the limit of an end: the programs still run, their files held.
    QThread::msleep((EndLimitSeconds + 1) * 1000);
    for (size_t i = 0; i < runs.size(); ++i) {
        Run& r = runs[i];
        EXPECT_EQ(r.program->process.state(), QProcess::Running) << ways[i].name << ": ended while its file was put in place\n"
                                                                 << r.program->Output().toStdString();
        QFile(r.Marker("release")).open(QIODevice::WriteOnly);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        Run& r = runs[i];
        SCOPED_TRACE(ways[i].name);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(r.program->process.waitForFinished(kGiveUpMs)) << "still running";
        EXPECT_LT(clock.elapsed(), kEndLimitMs);
        const QString output = r.program->Output();
        EXPECT_FALSE(output.contains(QStringLiteral("zakończenie trwa zbyt długo"))) << output.toStdString();
        EXPECT_NE(r.program->process.exitStatus(), QProcess::CrashExit) << output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(r.program->LockFile()));
        EXPECT_EQ(output.count(LostDisplayLine(r.display->name)), ways[i].ending == LostDisplay ? 1 : 0) << output.toStdString();
        QFile saved(r.folder + QStringLiteral("/Budowa.q7x"));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        if (ways[i].what == Save) {
            // The new text in place, the previous one its backup, nothing else.
            EXPECT_EQ(QDir(r.folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                      QStringList({QStringLiteral("Budowa.q7x"), QStringLiteral("Budowa.~q7x")}));
            QFile backup(r.folder + QStringLiteral("/Budowa.~q7x"));
            ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
            EXPECT_NE(text, kEstimate);
            EXPECT_TRUE(text.contains("Roboty ziemne") && text.trimmed().endsWith("</KOSZTORYS>")) << text.toStdString();
            EXPECT_EQ(backup.readAll(), kEstimate);
        } else {
            // A normal end: no crash and no box on the way out, TERM's code.
            EXPECT_EQ(r.program->process.exitStatus(), QProcess::NormalExit) << output.toStdString();
            EXPECT_EQ(r.program->process.exitCode(), 0) << output.toStdString();
            // The page whole beside the estimate, nothing else; the estimate as it was.
            EXPECT_EQ(QDir(r.folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                      QStringList({QStringLiteral("Budowa.html"), QStringLiteral("Budowa.q7x")}));
            EXPECT_EQ(text, kMeasuredEstimate);
            QFile page(r.folder + QStringLiteral("/Budowa.html"));
            ASSERT_TRUE(page.open(QIODevice::ReadOnly));
            const QByteArray html = page.readAll();
            EXPECT_TRUE(html.contains("Roboty ziemne") && html.trimmed().endsWith("</html>")) << html.right(200).toStdString();
            EXPECT_FALSE(QFileInfo::exists(r.Marker("xdg-open"))) << "the browser was started";
            EXPECT_FALSE(QFileInfo::exists(r.Marker("xdg-email"))) << "the mail program was started";
        }
        if (!HasFailure())
            QDir(r.home).removeRecursively();
    }
}

// An end that bypasses the program's close, in a probe holding one attached database: exit()
// called on another thread (the close runs on the GUI thread, or is given up on when that
// thread never returns), a close that never returns, and an exit handler of a library that
// never returns, registered before the program's was last placed or after it (a library loaded
// later): after an exit() in the event loop the program's runs first and the process ends
// there; after the normal close the watch ends it. Each ends with the exit's code.
TEST(ProgramEndProbe, AnEndBypassingTheCloseClosesWhatItCanAndEnds)
{
    struct Case {
        const char* how;
        int code;
        bool closed;    // the database closed by the program's exit handler
        bool watched;   // ended by the watch
    };
    const Case cases[] = {
        {"thread", 3, true, false},       {"blocked", 3, false, false},      {"stuck", 3, false, true},
        {"library-exit", 1, true, false}, {"library-normal", 0, false, true},
        {"late-exit", 1, true, false},    {"late-normal", 0, false, true},
    };
    // All at once: four of them wait for the watch.
    std::vector<std::unique_ptr<QProcess>> probes;
    for (const Case& c : cases) {
        auto& p = probes.emplace_back(std::make_unique<QProcess>());
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral(Q7_STARTPROBE),
                 {QStringLiteral("end"), q7test::freshDir(QStringLiteral("endprobe-") + QLatin1String(c.how)), QLatin1String(c.how)});
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        QProcess& p = *probes[i];
        ASSERT_TRUE(p.waitForFinished(kGiveUpMs)) << c.how << ": still running";
        const QString out = QString::fromUtf8(p.readAll());
        EXPECT_TRUE(out.contains(QStringLiteral("attached"))) << c.how << ": " << out.toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.how << ": " << out.toStdString();
        EXPECT_EQ(p.exitCode(), c.code) << c.how << ": " << out.toStdString();
        EXPECT_EQ(out.contains(QStringLiteral("closed 1")), c.closed) << c.how << ": " << out.toStdString();
        EXPECT_EQ(out.contains(QStringLiteral("zakończenie trwa zbyt długo")), c.watched) << c.how << ": " << out.toStdString();
    }
}
