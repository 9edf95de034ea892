// The package installer's settings: a wait for the package system that is no number of seconds
// is refused before anything is installed or waited for.
#include <testenv.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int code = -1;
    QString errors;
};

// install-deps with a command line it refuses (so that it never installs), Q7_APT_WAIT set to
// wait, or unset when wait is null.
Outcome InstallDeps(const QString& wait)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("Q7_APT_WAIT"));
    if (!wait.isNull())
        env.insert(QStringLiteral("Q7_APT_WAIT"), wait);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {QStringLiteral(Q7_SOURCE_DIR "/scripts/install-deps"), QStringLiteral("--no-such-set")});
    Outcome r;
    if (!p.waitForFinished(q7test::kPatienceMs))
        return r;
    r.code = p.exitCode();
    r.errors = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

TEST(InstallDeps, AWaitThatIsNoNumberOfSecondsIsRefusedWithAMessage)
{
    const QString usage = QStringLiteral("usage: scripts/install-deps");
    const struct {
        const char* wait;   // null: not set
        bool refused;
    } cases[] = {
        {"5m", true},
        {"abc", true},
        {"-1", true},
        {"1e3", true},
        {" 5", true},
        {"30 ", true},
        {"1234567890", true},
        {nullptr, false},
        {"", false},
        {"0", false},
        {"300", false},
        {"0090", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait ? c.wait : "(unset)");
        const Outcome r = InstallDeps(c.wait ? QString::fromLatin1(c.wait) : QString());
        EXPECT_EQ(r.code, 2) << r.errors.toStdString();
        if (c.refused) {
            EXPECT_EQ(r.errors.trimmed(), QStringLiteral("install-deps: Q7_APT_WAIT must be a whole number of seconds "
                                                         "(such as 300), not '%1'").arg(QString::fromLatin1(c.wait)));
        } else {
            // Taken: the script goes on to its command line, which it refuses.
            EXPECT_TRUE(r.errors.startsWith(usage)) << r.errors.toStdString();
        }
    }
}

}
