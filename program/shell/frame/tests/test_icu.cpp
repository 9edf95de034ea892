// The program a user starts finds the database engine's ICU as quickly as the tests' processes
// do: the names of ICU versions that are not installed fail at once instead of sending the loader
// through its search path (some 1 900 tries at each start otherwise).
#include "shelltest.h"

#include <dbtestenv.h>
#include <testenv.h>

#include <Q7CReg.h>
#include <q7/registry.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>

TEST(ProgramIcuLookUp, AStartSearchesOnlyForTheInstalledIcu)
{
    const QString home = q7test::freshDir(QStringLiteral("icu-home"));
    // An ordinary start: its database made beforehand (the first start's script takes long).
    ASSERT_TRUE(dbtest::OpenShippedDatabase(QStringLiteral("icu-home/.local/share/Q7Ctrl")));
    const QString registry = home + QStringLiteral("/registry"), logs = home + QStringLiteral("/ld");
    const QString runtime = home + QStringLiteral("/run");
    for (const QString& dir : {registry, logs, runtime})
        QDir().mkpath(dir);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // The trace tells when the start is over: the tests' machine hive with it on.
    q7::machineHive().writeInteger(TQ7CReg::ProductKey(), QStringLiteral("TRACEOUT"), 1);
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("Q7_REGISTRY_DIR") + QStringLiteral("/machine.reg"),
                            registry + QStringLiteral("/machine.reg")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // As a user starts it: nothing preloaded, the engine's own folders.
    for (const char* var : {"LD_PRELOAD", "FIREBIRD_LOCK", "FIREBIRD_TMP", "FIREBIRD"})
        env.remove(QLatin1String(var));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("Q7_REGISTRY_DIR"), registry);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), logs + QStringLiteral("/libs"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(Q7CTRL_FILE), {});
    ASSERT_TRUE(program.waitForStarted(q7test::kPatienceMs));

    // The start is over once its database is attached.
    auto started = [&] {
        QFile trace(home + QStringLiteral("/Out.txt"));
        return trace.open(QIODevice::ReadOnly) && trace.readAll().contains("Uruchomienie zako");
    };
    QDeadlineTimer deadline(q7test::kPatienceMs);
    while (!started() && program.state() == QProcess::Running && !deadline.hasExpired())
        QThread::msleep(20);
    const bool ok = started();
    program.kill();
    program.waitForFinished(q7test::kPatienceMs);
    ASSERT_TRUE(ok) << program.readAll().right(2000).toStdString();
    ASSERT_TRUE(QFileInfo::exists(home + QStringLiteral("/.local/share/Q7Ctrl/Q7CTRL.Q7B")));

    int searched = 0, tried = 0;
    for (const QFileInfo& log : QDir(logs).entryInfoList(QDir::Files)) {
        QFile f(log.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (!line.contains("libicu"))
                continue;
            searched += line.contains("find library=");
            tried += line.contains("trying file=");
        }
    }
    // Qt's own ICU (uc, i18n, data) is found by its name; the engine's tries of other versions
    // never reach the search path.
    EXPECT_GT(searched, 0);
    EXPECT_LE(searched, 6);
    EXPECT_LE(tried, 12);
}
