// Where "Podgląd wydruku" and "Lista robót" open again, on a real X server of the test's own,
// with and without a window manager (openbox): the offscreen platform puts no frame around a
// window, so only a real one shows a window that stands elsewhere each time it opens.
#include "testenv.h"

#include <Q7CReg.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A namespace of its own: the test sources are compiled in batches.
namespace placementtest {

namespace {

void Stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(q7test::kPatienceMs)) {
        p.kill();
        p.waitForFinished(q7test::kPatienceMs);
    }
}

// An X server of the test's own on a free display number, with a window manager on it once
// asked for.
class VirtualDisplay {
public:
    ~VirtualDisplay()
    {
        Stop(m_manager);
        Stop(m_server);
    }
    bool Start()
    {
        m_server.setStandardErrorFile(QProcess::nullDevice());
        // -displayfd: it takes the first number no server holds (its lock file, its socket in
        // the file system and the abstract one) and writes it once it accepts clients.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!m_server.waitForStarted(q7test::kPatienceMs))
            return false;
        QByteArray out;
        QDeadlineTimer deadline(q7test::kPatienceMs);
        while (!out.contains('\n') && m_server.state() == QProcess::Running && !deadline.hasExpired()) {
            m_server.waitForReadyRead(100);
            out += m_server.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok)
            name = QStringLiteral(":%1").arg(number);
        return ok;
    }
    // openbox, with a home of its own (none of the user's settings), once it manages the
    // screen: a window mapped before that may stay without a frame.
    bool StartWindowManager()
    {
        const QString home = q7test::freshDir(QStringLiteral("placement-openbox"));
        const QString ready = home + QStringLiteral("/ready");
        m_manager.setProcessEnvironment(Environment(home));
        m_manager.setStandardOutputFile(QProcess::nullDevice());
        m_manager.setStandardErrorFile(QProcess::nullDevice());
        m_manager.start(QStringLiteral("openbox"),
                        {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("touch ") + ready});
        return m_manager.waitForStarted(q7test::kPatienceMs)
               && q7test::WaitUntil([&] { return QFileInfo::exists(ready) || m_manager.state() != QProcess::Running; })
               && QFileInfo::exists(ready);
    }
    bool WindowManagerRuns() const { return m_manager.state() == QProcess::Running; }
    QProcessEnvironment Environment(const QString& home) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        env.insert(QStringLiteral("DISPLAY"), name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("SESSION_MANAGER"));
        return env;
    }
    QString name;

private:
    QProcess m_server, m_manager;
};

// Where the window stood at one opening: its client area and the frame's top-left corner.
struct Stood {
    QRect client;
    QPoint frame;
};

std::string Text(const Stood& s)
{
    return QStringLiteral("client %1,%2 %3x%4 frame %5,%6")
        .arg(s.client.x())
        .arg(s.client.y())
        .arg(s.client.width())
        .arg(s.client.height())
        .arg(s.frame.x())
        .arg(s.frame.y())
        .toStdString();
}

// The window opened and closed the given number of times by the probe, with the settings of
// the registry folder; where it stood each time. A failure of the probe is one of the test's.
std::vector<Stood> Openings(const VirtualDisplay& display, const char* window, int times, const QString& registry)
{
    const QString home = q7test::freshDir(QStringLiteral("placement-home"));
    QProcessEnvironment env = display.Environment(home);
    env.insert(QStringLiteral("Q7_REGISTRY_DIR"), registry);
    QProcess probe;
    probe.setProcessEnvironment(env);
    QStringList args{QLatin1String(window), QString::number(times)};
    if (display.WindowManagerRuns())
        args << QStringLiteral("framed");
    probe.start(QStringLiteral(Q7_PLACEMENTPROBE), args);
    const bool ended = probe.waitForFinished(q7test::kPatienceMs);
    if (!ended) {
        probe.kill();
        probe.waitForFinished(q7test::kPatienceMs);
    }
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(probe.readAllStandardError());
    EXPECT_TRUE(ended && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        << window << ": " << err.toStdString();
    std::vector<Stood> stood;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() != 9 || f[1] != QLatin1String("client") || f[6] != QLatin1String("frame")) {
            ADD_FAILURE() << window << ": " << line.toStdString();
            continue;
        }
        stood.push_back({QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt()), QPoint(f[7].toInt(), f[8].toInt())});
    }
    EXPECT_EQ(int(stood.size()), times) << window << ": " << out.toStdString() << err.toStdString();
    return stood;
}

class KeptPlace : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : {"Xvfb", "openbox"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                missing = tool;
    }
    void SetUp() override
    {
        if (missing)
            GTEST_SKIP() << "no " << missing << " for a display with a window manager (scripts/install-deps installs it)";
        ASSERT_TRUE(display.Start()) << "Xvfb did not start";
    }
    static inline const char* missing = nullptr;
    VirtualDisplay display;
};

const char* const kWindows[] = {"preview", "worklist"};

}

// Opened, closed and opened again, each window stands where it stood the first time: without
// a window manager, and with one, where keeping the frame's place made it stand a title bar
// higher (and a border further left) at each opening until it reached the top of the screen.
TEST_F(KeptPlace, AWindowOpenedAgainStandsWhereItStood)
{
    for (const bool managed : {false, true}) {
        if (managed)
            ASSERT_TRUE(display.StartWindowManager()) << "openbox did not start";
        for (const char* window : kWindows) {
            const std::string what = std::string(window) + (managed ? " under openbox" : " without a window manager");
            const QString registry = q7test::freshDir(QStringLiteral("placement-registry-%1-%2")
                                                          .arg(QLatin1String(window), managed ? QStringLiteral("wm") : QStringLiteral("bare")));
            const std::vector<Stood> stood = Openings(display, window, 3, registry);
            ASSERT_EQ(stood.size(), 3u) << what;
            if (managed)
                EXPECT_NE(stood[0].frame, stood[0].client.topLeft()) << what << ": no frame around " << Text(stood[0]);
            for (size_t i = 1; i < stood.size(); ++i) {
                EXPECT_EQ(stood[i].client, stood[0].client) << what << ", opening " << i + 1 << ": " << Text(stood[i])
                                                            << ", the first: " << Text(stood[0]);
                EXPECT_EQ(stood[i].frame, stood[0].frame) << what << ", opening " << i + 1 << ": " << Text(stood[i])
                                                          << ", the first: " << Text(stood[0]);
            }
        }
    }
}

// A place an earlier version kept (the frame's top-left corner) is still taken: the window
// opens within its frame's margins of it, and from then on where it stood.
TEST_F(KeptPlace, APlaceKeptByAnEarlierVersionIsTakenAndThenKept)
{
    ASSERT_TRUE(display.StartWindowManager()) << "openbox did not start";
    const QPoint kept(300, 250);
    const QString sections[] = {QStringLiteral("Q7CV5Prv"), QStringLiteral("Q7CLroLst")};
    for (size_t w = 0; w < std::size(kWindows); ++w) {
        const char* window = kWindows[w];
        q7test::ScopedRegistryDir registry;
        SettingsStore.WriteUserInt(sections[w] + QStringLiteral("\\Left"), kept.x());
        SettingsStore.WriteUserInt(sections[w] + QStringLiteral("\\Top"), kept.y());
        const std::vector<Stood> stood = Openings(display, window, 2, registry.path());
        ASSERT_EQ(stood.size(), 2u) << window;
        const QPoint margins = stood[0].client.topLeft() - stood[0].frame;
        EXPECT_GT(margins.y(), 0) << window << ": no title bar over " << Text(stood[0]);
        EXPECT_TRUE(QRect(stood[0].frame, stood[0].client.topLeft()).contains(kept))
            << window << ": " << Text(stood[0]) << ", kept " << kept.x() << "," << kept.y();
        EXPECT_EQ(stood[1].client, stood[0].client) << window << ": " << Text(stood[1]) << ", the first: " << Text(stood[0]);
        EXPECT_EQ(stood[1].frame, stood[0].frame) << window << ": " << Text(stood[1]) << ", the first: " << Text(stood[0]);
    }
}

}
