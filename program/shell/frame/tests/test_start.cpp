// The start: one copy per user, the splash and About box, and the start-up work of the main
// window over an embedded database in a temporary folder.
#include "shelltest.h"

#include <QFile>
#include <QFileInfo>

#include <dbtestenv.h>
#include <testenv.h>

#include <Q7CDataSql.h>
#include <Q7CInstGuard.h>
#include <Q7CPriceData.h>
#include <Q7CReg.h>
#include <Q7CSplash.h>
#include <q7/modal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace shelltest;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QString socketPath(const QString& name)
{
    return q7test::freshDir(QStringLiteral("sock-") + name) + QStringLiteral("/guard");
}

}

TEST(InstanceGuard, SecondCopyHandsItsFilesToTheFirst)
{
    q7::ScriptedPromptsGuard prompts;
    const QString name = socketPath(QStringLiteral("second"));
    TQ7CInstGuard first(name);
    QList<QStringList> activations;
    first.OnActivate = [&](const QStringList& files) { activations << files; };
    ASSERT_TRUE(first.IsFirstInstance());

    TQ7CInstGuard second(name);
    EXPECT_FALSE(second.IsFirstInstance({QStringLiteral("/d/a.q7x"), QStringLiteral("/d/b")}));
    ASSERT_TRUE(waitFor([&] { return !activations.isEmpty(); }));
    // Once, with the files.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(activations.size(), 1);
    EXPECT_EQ(activations[0], (QStringList{"/d/a.q7x", "/d/b"}));

    // A third copy without files still brings the first to the front.
    TQ7CInstGuard third(name);
    EXPECT_FALSE(third.IsFirstInstance());
    ASSERT_TRUE(waitFor([&] { return activations.size() == 2; }));
    EXPECT_TRUE(activations[1].isEmpty());
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST(InstanceGuard, StaleSocketIsTakenOver)
{
    const QString name = socketPath(QStringLiteral("stale"));
    // A socket file nobody listens on, as a copy that died leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(name));

    TQ7CInstGuard guard(name);
    EXPECT_TRUE(guard.IsFirstInstance());
}

TEST(InstanceGuard, OtherFailureShowsTheSystemErrorText)
{
    q7::ScriptedPromptsGuard prompts;
    TQ7CInstGuard guard(QStringLiteral("/nonexistent-q7-folder/guard"));
    EXPECT_FALSE(guard.IsFirstInstance());
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Błąd systemowy podczas tworzenia\robiektu synchronizacji.\r\r")))
        << prompts->boxes[0].text.toStdString();
    EXPECT_EQ(prompts->boxes[0].caption, QStringLiteral("Błąd"));
}

TEST(InstanceGuard, MessagesOtherThanOursAreRefused)
{
    QStringList files;
    struct Case {
        QByteArray bytes;
        bool ok;
    };
    const Case cases[] = {
        {TQ7CInstGuard::ActivationMessage({QStringLiteral("/d/a.q7x")}), true},
        {QByteArray("Q7CAppActivate\n\n"), true},
        {QByteArray("Q7CAppActivate\n/d/a"), false},        // cut short
        {QByteArray("Hello\n\n"), false},
        {QByteArray("Q7CAppActivate\nrelative.q7x\n\n"), false},
        {QByteArray(), false},
        {QByteArray("\n\n"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQ7CInstGuard::ParseActivationMessage(c.bytes, files), c.ok) << c.bytes.constData();
    EXPECT_TRUE(TQ7CInstGuard::DefaultName().startsWith(QStringLiteral("Q7cApplicationMutex")));

    // Sent to a running copy, a malformed message activates nothing.
    const QString name = socketPath(QStringLiteral("malformed"));
    TQ7CInstGuard first(name);
    int activations = 0;
    first.OnActivate = [&](const QStringList&) { ++activations; };
    ASSERT_TRUE(first.IsFirstInstance());
    QLocalSocket s;
    s.connectToServer(name);
    ASSERT_TRUE(s.waitForConnected(2000));
    s.write("garbage\n\n");
    s.waitForBytesWritten(2000);
    s.disconnectFromServer();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(activations, 0);
}

TEST(Splash, ClosesItselfAndShowsTheVersion)
{
    QPointer<TFQ7CSplash> splash = ShowSplash(0);
    EXPECT_EQ(splash->windowTitle(), QStringLiteral("R7-Iduvada, ładowanie ..."));
    EXPECT_EQ(splash->size(), QSize(475, 285));
    EXPECT_FALSE(splash->isEnabled());
    EXPECT_TRUE(splash->labVersion->text().startsWith(QStringLiteral("Wersja ")));
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(waitFor([&] { return splash.isNull(); }, 2000));
}

TEST(About, ShowsTheFileVersionAndCloses)
{
    q7::ScriptedModalGuard modal;
    QString version;
    modal.steps << [&](QDialog& d) {
        version = d.findChild<QLabel*>(QStringLiteral("labVersion"))->text();
        d.accept();
    };
    ShowAbout();
    EXPECT_EQ(modal.titles, QStringList{QStringLiteral("R7-Iduvada - informacje...")});
    EXPECT_TRUE(version.startsWith(QStringLiteral("Wersja "))) << version.toStdString();
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::PrepareEngine();
        dataDir = q7test::freshDir(QStringLiteral("startup-") +
                                   QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    QString dataDir;
};

TEST_F(StartupTest, EmbeddedDatabaseIsMadeUnaskedAndCommandsOpen)
{
    Shell shell;
    shell.main->DataFolder = dataDir;
    shell.main->ScriptFolder = dbtest::ShippedScripts();
    shell.main->CommandLine = {"/d/a.q7x", "/d/b", "/d/c.txt", "/d/d.q7r"};
    shell.main->show();
    shell.main->UMStartup();
    EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxes.value(0).text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dataDir + QStringLiteral("/Q7CTRL.Q7B")));
    ASSERT_NE(shell.main->DataSql(), nullptr);
    EXPECT_TRUE(shell.main->DataSql()->Q7CDatabase.Connected());
    EXPECT_NE(shell.main->PriceData(), nullptr);
    EXPECT_EQ(ModelPriceData(), shell.main->PriceData());
    for (const char* name : {"FileNew", "FileOpen1", "tbNew", "tbOpen"})
        EXPECT_TRUE(shell.action(name)->isEnabled()) << name;
    // The registers and the price import are still to be built.
    for (const char* name : {"mnuKnr", "mnuRms", "mnuHad", "mnuKon", "mnuImpPrice"})
        EXPECT_FALSE(shell.action(name)->isEnabled()) << name;
    // Catalogue check after the database, then the engine; the files after everything, in order.
    EXPECT_EQ(shell.log.lines, (QStringList{"check", "btree:start", "open:/d/a.q7x", "1131", "open:/d/b", "1131", "q7r:/d/d.q7r"}));
    shell.main.reset();
    EXPECT_EQ(shell.log.lines.last(), QStringLiteral("btree:stop"));
    EXPECT_EQ(ModelPriceData(), nullptr);
}

TEST_F(StartupTest, EachStepGoesOnAfterAFailure)
{
    Shell shell;
    shell.services->failCatalogueCheck = true;
    // The global database is asked for when its folder is set.
    SettingsStore.WriteMachineString(QStringLiteral("Global"), dataDir + QStringLiteral("/glb"));
    shell.main->DataFolder = dataDir;
    shell.main->ScriptFolder = dbtest::ShippedScripts();
    shell.main->UMStartup();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Katalogi niedostępne"));
    EXPECT_EQ(shell.log.lines, (QStringList{"global:" + dataDir + "/glb:16", "check", "btree:start"}));
    EXPECT_NE(shell.main->PriceData(), nullptr);
    EXPECT_TRUE(shell.action("FileNew")->isEnabled());
}

TEST_F(StartupTest, MissingScriptsAreShownAndTheRestStillRuns)
{
    Shell shell;
    shell.main->DataFolder = dataDir;
    shell.main->ScriptFolder = dataDir;   // no scripts here
    shell.main->CommandLine = {"/d/a.q7x"};
    shell.main->UMStartup();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(dataDir + QStringLiteral("/Q7CTRL.Q7B")));
    EXPECT_EQ(shell.log.lines, (QStringList{"btree:start", "open:/d/a.q7x", "1131"}));
    EXPECT_FALSE(shell.action("FileNew")->isEnabled());
}

TEST(EmbeddedEngine, LockAndTemporaryFoldersDefaultToTheDataFolder)
{
    const QByteArray lock = qgetenv("FIREBIRD_LOCK"), tmp = qgetenv("FIREBIRD_TMP");
    const QString dir = q7test::freshDir(QStringLiteral("fbfolders"));
    qunsetenv("FIREBIRD_LOCK");
    qputenv("FIREBIRD_TMP", "/given/tmp");
    PrepareEmbeddedEngine(dir);
    EXPECT_EQ(qgetenv("FIREBIRD_LOCK"), QFile::encodeName(dir + QStringLiteral("/firebird-lock")));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/firebird-lock")).isDir());
    // A folder the user set stays.
    EXPECT_EQ(qgetenv("FIREBIRD_TMP"), QByteArray("/given/tmp"));
    lock.isNull() ? qunsetenv("FIREBIRD_LOCK") : qputenv("FIREBIRD_LOCK", lock);
    tmp.isNull() ? qunsetenv("FIREBIRD_TMP") : qputenv("FIREBIRD_TMP", tmp);
}
