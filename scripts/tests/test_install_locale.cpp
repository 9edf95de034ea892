// The tests' locale in the package installer: with the tests' packages it makes the users'
// Polish locale where the machine lacks it, through sudo as the packages, once; the program's
// packages alone do not ask for it. Run over stand-ins for the package and locale tools, so
// that nothing on the machine changes.
#include <testenv.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

struct LocaleRun {
    int code = -1;
    QString output;   // both channels
    QString rootRan;  // what went through sudo, a line each
};

void WriteTool(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/bash\n" + text);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// install-deps with `set` as its argument (none when empty), run as an ordinary user on a
// machine whose packages are all there and whose locales are `locales`; with sudo when
// `sudo`, which only notes what it would run as root.
LocaleRun RunInstaller(const QString& set, const QByteArray& locales, bool sudo)
{
    const QString bin = q7test::freshDir(QStringLiteral("installer-bin"));
    const QString log = bin + QStringLiteral("/root.log");
    WriteTool(bin + QStringLiteral("/dpkg-query"), "printf 'install ok installed'\n");
    WriteTool(bin + QStringLiteral("/locale"), "printf '" + locales + "'\n");
    WriteTool(bin + QStringLiteral("/id"), "echo 1000\n");
    if (sudo)
        WriteTool(bin + QStringLiteral("/sudo"), "echo \"$*\" >>'" + log.toUtf8() + "'\ncat >/dev/null\n");
    // The few tools the script uses besides, and no others (no real sudo).
    for (const char* tool : {"grep", "sed", "dirname", "cat", "mktemp", "rm", "sleep", "head", "tee", "env"}) {
        const QString real = QStandardPaths::findExecutable(QLatin1String(tool));
        if (!real.isEmpty())
            QFile::link(real, bin + u'/' + QLatin1String(tool));
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("Q7_APT_WAIT"));
    env.insert(QStringLiteral("PATH"), bin);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    QStringList args{QStringLiteral(Q7_SOURCE_DIR "/scripts/install-deps")};
    if (!set.isEmpty())
        args << set;
    p.start(QStringLiteral("/bin/bash"), args);
    LocaleRun r;
    if (!p.waitForFinished(q7test::kPatienceMs))
        return r;
    r.code = p.exitCode();
    r.output = QString::fromLocal8Bit(p.readAll()).trimmed();
    QFile noted(log);
    if (noted.open(QIODevice::ReadOnly))
        r.rootRan = QString::fromLocal8Bit(noted.readAll()).trimmed();
    return r;
}

TEST(InstallDeps, TheTestsLocaleIsMadeWhereItIsMissing)
{
    const QByteArray without = "C\\nC.utf8\\nPOSIX\\nen_US.utf8\\n", with = "C\\nC.utf8\\nPOSIX\\npl_PL.utf8\\n";
    const struct {
        const char* set;
        QByteArray locales;
        bool sudo;
        int code;
        const char* said;      // a line of the output; none: says nothing
        bool madeThroughSudo;  // locale-gen went through sudo
    } cases[] = {
        // There already: nothing to do, nothing said, no root needed.
        {"", with, true, 0, nullptr, false},
        {"--rest", with, false, 0, nullptr, false},
        // Missing with the tests' packages: made as root.
        {"--rest", without, true, 0, "install-deps: making the locale pl_PL.UTF-8", true},
        {"", without, true, 0, "install-deps: making the locale pl_PL.UTF-8", true},
        // Missing, and no sudo: root is asked to run the same command.
        {"--rest", without, false, 1, "install-deps: missing locale: pl_PL.UTF-8", false},
        // The program's and the build's packages do not need it.
        {"--program", without, true, 0, nullptr, false},
        {"--build", without, true, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.set) + (c.locales == with ? " with" : " without") + (c.sudo ? ", sudo" : ""));
        const LocaleRun r = RunInstaller(QLatin1String(c.set), c.locales, c.sudo);
        EXPECT_EQ(r.code, c.code) << r.output.toStdString();
        if (c.said)
            EXPECT_TRUE(r.output.split(u'\n').contains(QLatin1String(c.said))) << r.output.toStdString();
        else
            EXPECT_EQ(r.output, QString());
        if (c.code == 1)
            EXPECT_TRUE(r.output.contains(QStringLiteral("su -c"))) << r.output.toStdString();
        EXPECT_EQ(r.rootRan.endsWith(QStringLiteral("locale-gen --keep-existing")), c.madeThroughSudo) << r.rootRan.toStdString();
        if (!c.madeThroughSudo)
            EXPECT_EQ(r.rootRan, QString());
    }
}

}
