// The start: one copy per user, the splash and About box, and the start-up work of the main
// window over an embedded database in a temporary folder.
#include "shelltest.h"

#include <QFile>
#include <QFileInfo>

#include <dbtestenv.h>
#include <testenv.h>

#include <Q7CChild.h>
#include <Q7CConfig.h>
#include <Q7CDataSql.h>
#include <Q7CDisplay.h>
#include <GlbMain.h>
#include <Q7CHadChild.h>
#include <Q7CInstGuard.h>
#include <Q7CProgramServices.h>
#include <Q7CRmsChild.h>
#include <screenshots.h>
#include <Q7CPriceData.h>
#include <Q7CReg.h>
#include <Q7CSplash.h>
#include <q7/modal.h>

#include <Q7CMacs.h>
#include <Q7CNodes.h>
#include <q7/codec.h>
#include <q7/registry.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHostInfo>
#include <QLibraryInfo>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <utility>
#include <vector>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

using namespace shelltest;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = q7test::kPatienceMs)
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

// The output of a child process read until it holds the text (or the child ended).
bool waitForOutput(QProcess& p, QByteArray& out, const QByteArray& text, int ms = q7test::kPatienceMs)
{
    QDeadlineTimer deadline(ms);
    while (!out.contains(text) && !deadline.hasExpired()) {
        if (p.state() == QProcess::NotRunning && p.bytesAvailable() == 0)
            break;
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput();
    }
    return out.contains(text);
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

    // A later copy waits for the first's answer, given from the first's event loop: it runs on
    // a thread of its own here.
    const auto later = [&](const QStringList& files) {
        std::atomic<bool> done{false};
        bool first = true;
        std::thread copy([&] {
            TQ7CInstGuard guard(name);
            first = guard.IsFirstInstance(files);
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done.load(); }));
        copy.join();
        return first;
    };
    // Names may hold a line break or a percent sign: each arrives as it was.
    const QStringList handed = {QStringLiteral("/d/a.q7x"), QStringLiteral("/d/b"), QStringLiteral("/d/dwa\nwiersze.q7x"),
                                QStringLiteral("/d/100%0A.q7x")};
    EXPECT_FALSE(later(handed));
    ASSERT_TRUE(waitFor([&] { return !activations.isEmpty(); }));
    // Once, with the files.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(activations.size(), 1);
    EXPECT_EQ(activations[0], handed);

    // A third copy without files still brings the first to the front.
    EXPECT_FALSE(later({}));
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

// A lock file whose process is gone, as a copy that was killed leaves it, is taken over; one
// of a running process is not, even when that process does not answer (the old guard took
// the socket's place after one look).
TEST(InstanceGuard, LockOfADeadCopyIsTakenOverALiveOneIsNot)
{
    q7::ScriptedPromptsGuard prompts;
    QProcess live;
    live.start(QStringLiteral("sleep"), {QStringLiteral("3600")});
    ASSERT_TRUE(live.waitForStarted(q7test::kPatienceMs));
    QProcess dead;
    dead.start(QStringLiteral("true"), {});
    ASSERT_TRUE(dead.waitForStarted(q7test::kPatienceMs));
    const qint64 deadPid = dead.processId();
    ASSERT_TRUE(dead.waitForFinished(q7test::kPatienceMs));

    struct Case {
        const char* name;
        qint64 pid;
        const char* app;
        bool taken;
    };
    for (const Case& c : {Case{"dead", deadPid, "Q7Ctrl", true}, Case{"live", live.processId(), "sleep", false}}) {
        const QString dir = q7test::freshDir(QStringLiteral("lock-") + QLatin1String(c.name));
        TQ7CInstGuard guard(dir + QStringLiteral("/guard"));
        guard.HandOverWaitMs = 300;
        const QByteArray owner = QByteArray::number(c.pid) + '\n' + c.app + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
        QFile lock(guard.LockFileName());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(owner);
        lock.close();
        prompts->boxes.clear();
        EXPECT_EQ(guard.IsFirstInstance(), c.taken) << c.name;
        QFile after(guard.LockFileName());
        ASSERT_TRUE(after.open(QIODevice::ReadOnly)) << c.name;
        if (c.taken) {
            EXPECT_TRUE(after.readAll().startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n')) << c.name;
            EXPECT_TRUE(prompts->boxes.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(after.readAll(), owner) << c.name;
            ASSERT_EQ(prompts->boxes.size(), 1) << c.name;
            EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Błąd systemowy podczas tworzenia\robiektu synchronizacji.\r\r"
                                                             "Uruchomiona kopia programu nie odpowiada."));
        }
    }
    live.kill();
    live.waitForFinished(q7test::kPatienceMs);
}

// Two copies started at the same moment on one data folder: one runs, the other hands it its
// file and ends. Separate processes, released together by a file both wait for.
TEST(InstanceGuard, TwoCopiesStartedTogetherGiveOneRunningCopy)
{
    for (int round = 0; round < 20; ++round) {
        const QString dir = q7test::freshDir(QStringLiteral("together-%1").arg(round));
        const QString release = dir + QStringLiteral("/go"), stop = dir + QStringLiteral("/stop");
        QProcess copies[2];
        QByteArray out[2];
        for (QProcess& p : copies) {
            p.start(QStringLiteral(Q7_STARTPROBE), {QStringLiteral("guard"), dir, release, stop});
            ASSERT_TRUE(p.waitForStarted(q7test::kPatienceMs));
        }
        QFile(release).open(QIODevice::WriteOnly);
        // The second ends by itself; the first runs until told to stop.
        QDeadlineTimer deadline(q7test::kPatienceMs);
        int ended = -1;
        while (ended < 0 && !deadline.hasExpired()) {
            for (int i = 0; i < 2; ++i) {
                copies[i].waitForFinished(20);
                out[i] += copies[i].readAllStandardOutput();
                if (copies[i].state() == QProcess::NotRunning && ended < 0)
                    ended = i;
            }
        }
        ASSERT_GE(ended, 0) << "round " << round << ": neither copy ended";
        const int running = 1 - ended;
        ASSERT_TRUE(waitForOutput(copies[running], out[running], "activated")) << "round " << round << ": " << out[running].constData();
        QFile(stop).open(QIODevice::WriteOnly);
        ASSERT_TRUE(copies[running].waitForFinished(q7test::kPatienceMs)) << "round " << round;
        out[running] += copies[running].readAllStandardOutput();

        EXPECT_EQ(out[ended], QByteArray("second\n")) << "round " << round;
        EXPECT_TRUE(out[running].startsWith("first\n")) << "round " << round << ": " << out[running].constData();
        EXPECT_TRUE(out[running].contains(QStringLiteral("activated /probe/%1.q7x").arg(copies[ended].processId()).toUtf8()) ||
                    out[running].contains("activated /probe/"))
            << "round " << round << ": " << out[running].constData();
        EXPECT_EQ(copies[running].exitCode(), 0) << "round " << round;
        // The lock goes with the copy that held it.
        EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Q7cApplicationMutex.lock"))) << "round " << round;
    }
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
    EXPECT_TRUE(TQ7CInstGuard::DefaultName(QStringLiteral("/d")).startsWith(QStringLiteral("Q7cApplicationMutex")));
    // Copies of other data folders (another HOME) have sockets of their own.
    EXPECT_NE(TQ7CInstGuard::DefaultName(QStringLiteral("/d")), TQ7CInstGuard::DefaultName(QStringLiteral("/e")));

    // Sent to a running copy, a malformed message activates nothing.
    const QString name = socketPath(QStringLiteral("malformed"));
    TQ7CInstGuard first(name);
    int activations = 0;
    first.OnActivate = [&](const QStringList&) { ++activations; };
    ASSERT_TRUE(first.IsFirstInstance());
    QLocalSocket s;
    s.connectToServer(name);
    ASSERT_TRUE(s.waitForConnected(q7test::kPatienceMs));
    s.write("garbage\n\n");
    s.waitForBytesWritten(q7test::kPatienceMs);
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
    EXPECT_TRUE(waitFor([&] { return splash.isNull(); }));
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
    // The text file of the command line is told; nothing else.
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Nieznany rodzaj pliku </d/c.txt>.\n\rProgram otwiera kosztorysy "
                                                              "(*.q7x), katalogi (*.q7k) i rejestry (*.q7r).")});
    EXPECT_TRUE(QFileInfo::exists(dataDir + QStringLiteral("/Q7CTRL.Q7B")));
    EXPECT_FALSE(QFileInfo::exists(dataDir + QStringLiteral("/Q7CTRL.Q7B.tmp")));
    ASSERT_NE(shell.main->DataSql(), nullptr);
    EXPECT_TRUE(shell.main->DataSql()->Q7CDatabase.Connected());
    EXPECT_NE(shell.main->PriceData(), nullptr);
    EXPECT_EQ(ModelPriceData(), shell.main->PriceData());
    for (const char* name : {"FileNew", "FileOpen1", "tbNew", "tbOpen", "mnuKon", "mnuImpPrice", "mnuKnr", "mnuSearch", "tbSearch",
                             "mnuRms", "mnuHad", "mnuRmsDivide", "mnuImpQ7Old", "mnuImpDos", "mnuImpDosRmsNew"})
        EXPECT_TRUE(shell.action(name)->isEnabled()) << name;
    // Catalogue check after the database, then the engine; the files after everything, in order.
    EXPECT_EQ(shell.log.lines, (QStringList{"check", "btree:start", "open:/d/a.q7x", "1131", "open:/d/b", "1131", "q7r:/d/d.q7r"}));
    shell.main.reset();
    EXPECT_EQ(shell.log.lines.last(), QStringLiteral("btree:stop"));
    EXPECT_EQ(ModelPriceData(), nullptr);
}

// Files a later start hands over while a box of the start-up is up open at its end, after the
// start's own files, once what they need is there: they opened at once, before the record-file
// engine and the price lists. A start-up that fails still opens them, as it would later, after
// the start's own.
TEST_F(StartupTest, FilesHandedOverDuringTheStartUpOpenAtItsEnd)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "a failed start-up" : "a start-up");
        prompts->boxes.clear();
        Shell shell;
        shell.main->DataFolder = q7test::freshDir(dataDir.section(u'/', -1) + (fails ? QStringLiteral("-fails") : QString()));
        shell.main->ScriptFolder = dbtest::ShippedScripts();
        shell.main->CommandLine = {"/d/a.q7x"};
        shell.services->failCatalogueCheck = fails;
        bool priceListsThere = false;
        shell.nextChild = [&](FakeChild&) { priceListsThere = shell.main->PriceData() != nullptr; };
        shell.services->duringCheck = [&] { shell.main->ActivateFromLaterCopy({"/d/later.q7x", "/d/k.q7k"}); };
        shell.main->show();
        shell.main->UMStartup();
        if (fails) {
            EXPECT_EQ(shell.log.lines, (QStringList{"check", "open:/d/a.q7x", "1131", "open:/d/later.q7x", "1131", "q7k:/d/k.q7k"}));
            continue;
        }
        EXPECT_EQ(shell.log.lines, (QStringList{"check", "btree:start", "open:/d/a.q7x", "1131", "open:/d/later.q7x", "1131",
                                                "q7k:/d/k.q7k"}));
        EXPECT_TRUE(priceListsThere);
        // Once started, a hand-over opens at once.
        shell.main->ActivateFromLaterCopy({"/d/next.q7x"});
        EXPECT_EQ(shell.log.lines.mid(7), (QStringList{"open:/d/next.q7x", "1131"}));
    }
}

// A close of the main window while a box of the start-up is up, once a later start has handed
// over its files meanwhile: those files were taken to be opened, so the program runs on and
// opens them at the start-up's end, after the start's own; then it closes.
TEST_F(StartupTest, FilesHandedOverDuringTheStartUpKeepTheProgramRunningWhenItsWindowCloses)
{
    Shell shell;
    shell.main->DataFolder = dataDir;
    shell.main->ScriptFolder = dbtest::ShippedScripts();
    shell.main->CommandLine = {"/d/a.q7x"};
    std::optional<bool> closed;
    shell.services->duringCheck = [&] {
        shell.main->ActivateFromLaterCopy({"/d/later.q7x"});
        closed = shell.main->close();
    };
    shell.main->show();
    shell.main->UMStartup();
    ASSERT_TRUE(closed.has_value());
    EXPECT_FALSE(*closed);
    EXPECT_TRUE(shell.main->isVisible());
    EXPECT_EQ(shell.log.lines, (QStringList{"check", "btree:start", "open:/d/a.q7x", "1131", "open:/d/later.q7x", "1131"}));
    EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_TRUE(shell.main->close());
}

// A program as it runs: the main window with the program's own services and estimate windows.
struct Program {
    std::unique_ptr<TFQ7CMain> main;
    Program()
    {
        auto catalogues = std::make_shared<TQ7CCatalogueWindows>();
        main = std::make_unique<TFQ7CMain>(std::make_unique<TQ7CProgramServices>(catalogues),
                                           EstimateWindowFactory(std::make_shared<TQ7CProgramChildServices>(catalogues)));
        main->NewsCheckOnShow = false;
        main->ScriptFolder = dbtest::ShippedScripts();
    }
    ~Program()
    {
        for (QMdiSubWindow* sub : main->MdiArea()->subWindowList())
            delete sub;
    }
    QAction* action(const char* name) const { return main->Action(QLatin1String(name)); }
    QMenu* firstMenu() const { return main->menuBar()->actions().first()->menu(); }
};

// Box answers from the test's scripted prompts; the first creation question also starts the
// other program, as a second user would while the first one reads the question.
struct StartTheOtherOnTheQuestion : q7::Prompts {
    q7::ScriptedPrompts& script;
    std::function<void()> other;
    explicit StartTheOtherOnTheQuestion(q7::ScriptedPrompts& s) : script(s) {}
    int messageBox(const q7::MessageBoxRequest& request) override
    {
        const int answer = script.messageBox(request);
        if (other && request.text.startsWith(QStringLiteral("Brak pliku <Q7CTRL.Q7B>")))
            std::exchange(other, nullptr)();
        return answer;
    }
    void beep(q7::BoxSound sound) override { script.beep(sound); }
    std::optional<QString> openFileName(const q7::FileRequest& r) override { return script.openFileName(r); }
    std::optional<QString> saveFileName(const q7::FileRequest& r) override { return script.saveFileName(r); }
    std::optional<QString> folder(const QString& a, const QString& b) override { return script.folder(a, b); }
    std::optional<uint32_t> color(uint32_t initial) override { return script.color(initial); }
    void showHelp(int helpId) override { script.showHelp(helpId); }
};

// Two users' programs start together on a server that holds nothing yet: both are asked, the
// second one's "Tak" makes the database while the first one's question is open, and the first
// one's "Tak" attaches to it; each sees the price list the other writes. Then the server is
// killed and started again. The first one's register of inputs finds the loss: it is told once, in Polish with what to do, the
// window's data go (nothing stale shown as current) and the database commands close; while the
// server is away the window's "Połącz ponownie" says so, the menus stay quiet, and a look-up of
// the second program is told the loss instead of answering as if the input were unknown. After
// the restart the next action of each attaches anew: the open windows read their data again
// and every committed row is there.
TEST_F(StartupTest, LostServerIsToldOnceAndTheNextActionAttachesAgainAndWindowsReadAgain)
{
    if (!dbtest::FirebirdServer::Available())
        GTEST_SKIP() << "no Firebird server binary";
    const QString error = dbtest::FirebirdServer::Start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    dbtest::ServerSettings settings;
    SettingsStore.WriteMachineString(QStringLiteral("Q7CDATA"), dataDir);
    prompts->answers = {q7::BtnYes, q7::BtnYes};
    Program first, second;
    first.main->show();
    second.main->show();
    {
        auto hook = std::make_unique<StartTheOtherOnTheQuestion>(*prompts);
        hook->other = [&] { second.main->UMStartup(); };
        std::unique_ptr<q7::Prompts> scripted = q7::setPrompts(std::move(hook));
        first.main->UMStartup();
        // The fixture's own double back in place.
        q7::setPrompts(std::move(scripted));
    }
    for (Program* p : {&first, &second}) {
        ASSERT_NE(p->main->DataSql(), nullptr);
        ASSERT_TRUE(p->main->DataSql()->Q7CDatabase.Connected());
        EXPECT_TRUE(p->action("mnuKon")->isEnabled());
    }
    // Both asked, naming the server and the folder; no error. (The program started second in
    // this process finds the process-wide record-file engine started: its only other box.)
    const QString question = QStringLiteral("Brak pliku <Q7CTRL.Q7B> z bazą danych programu w folderze <%1> na serwerze <%2> - utworzyć?")
                                 .arg(dataDir, dbtest::FirebirdServer::ServerSetting());
    int questions = 0;
    for (const q7::MessageBoxRequest& box : prompts->boxes) {
        if (box.text == question)
            ++questions;
        else
            EXPECT_TRUE(box.text.contains(QStringLiteral("BTree"))) << box.text.toStdString();
    }
    EXPECT_EQ(questions, 2);
    TFQ7CDataSql& a = *first.main->DataSql();
    TFQ7CDataSql& b = *second.main->DataSql();
    ASSERT_GT(a.InsertPriceList(QStringLiteral("BIURO"), QStringLiteral("wspólny")), 0);
    ASSERT_GT(b.InsertPriceList(QStringLiteral("DRUGI"), QStringLiteral("drugiego")), 0);
    EXPECT_EQ(dbtest::QueryInt(a.Q7CDatabase, QStringLiteral("select count(*) from CRG where CRG_SYMBOL = 'DRUGI'")), 1);
    EXPECT_EQ(dbtest::QueryInt(b.Q7CDatabase, QStringLiteral("select count(*) from CRG where CRG_SYMBOL = 'BIURO'")), 1);
    dbtest::Exec(a, QStringLiteral("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (1, 'Cement', 20)"));
    dbtest::Exec(a, QStringLiteral("insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS, RMS_HADID) "
                                   "values (1, 20, '0000123', 0, 33, 'portlandzki', 1)"));
    const TRmsCode cement{20, QStringLiteral("0000123"), 0};
    // The first one's register of inputs and the second one's groups, opened by their commands.
    first.action("mnuRms")->trigger();
    TFQ7CRmsChild* rms = RmsChild();
    ASSERT_NE(rms, nullptr);
    TQ7CRmsView* v = rms->View;
    EXPECT_EQ(v->RmsDataSet->RowCount(), 1);
    second.action("mnuHad")->trigger();
    auto* groups = second.main->MdiArea()->findChild<TFQ7CHadChild*>();
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->Model()->RowCount(), 1);

    dbtest::FirebirdServer::Kill();
    struct Restarter {
        ~Restarter() { dbtest::FirebirdServer::Restart(); }
    } restartAnyway;
    prompts->boxes.clear();
    const QString server = dbtest::FirebirdServer::ServerSetting();
    v->RmsNavigator->Press(TQ7CNavigator::Refresh);
    ASSERT_EQ(prompts->boxes.size(), 1);
    const QString told = prompts->boxes[0].text;
    EXPECT_TRUE(told.startsWith(QStringLiteral("Utracono połączenie z serwerem baz danych <%1>").arg(server))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Sprawdź, czy serwer baz danych działa")));
    EXPECT_TRUE(told.endsWith(u']'));
    EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Error);
    ASSERT_TRUE(waitFor([&] { return v->Offline->isVisibleTo(v); }));
    EXPECT_EQ(v->RmsDataSet->RowCount(), 0);
    EXPECT_FALSE(v->RmsDbGrid->isEnabled());
    EXPECT_FALSE(first.action("mnuKon")->isEnabled());
    q7test::SaveScreenshot(*rms);
    // Still away: the window's retry says so; a menu stays quiet.
    v->Offline->Retry->click();
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_TRUE(prompts->boxes[1].text.startsWith(QStringLiteral("Serwer baz danych <%1> nadal nie odpowiada").arg(server)));
    Q_EMIT first.firstMenu()->aboutToShow();
    EXPECT_EQ(prompts->boxes.size(), 2);
    EXPECT_TRUE(v->Offline->isVisibleTo(v));
    // The second program's look-up is told the loss, never "unknown input".
    TQ7CRmsData d;
    try {
        b.GetRmsBySymbol(cement, d);
        ADD_FAILURE() << "a look-up answered without the server";
    } catch (const q7::Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Utracono połączenie z serwerem baz danych <%1>").arg(server)))
            << e.message().toStdString();
    }
    EXPECT_NE(d.Name, QStringLiteral("####### Brak w bazie RMS"));
    ASSERT_TRUE(waitFor([&] { return groups->OfflineBar()->isVisibleTo(groups); }));
    EXPECT_EQ(groups->Model()->RowCount(), 0);
    EXPECT_FALSE(second.action("mnuHad")->isEnabled());

    ASSERT_EQ(dbtest::FirebirdServer::Restart(), QString());
    // The first program's next action: a menu. It attaches anew, its window reads again.
    Q_EMIT first.firstMenu()->aboutToShow();
    EXPECT_FALSE(a.ConnectionLost());
    ASSERT_TRUE(waitFor([&] { return !v->Offline->isVisibleTo(v) && v->RmsDataSet->RowCount() == 1; }));
    EXPECT_TRUE(v->RmsDbGrid->isEnabled());
    EXPECT_TRUE(first.action("mnuKon")->isEnabled());
    // The second one's: the look-up.
    ASSERT_TRUE(b.GetRmsBySymbol(cement, d));
    EXPECT_EQ(d.Name, QStringLiteral("Cement portlandzki"));
    ASSERT_TRUE(waitFor([&] { return !groups->OfflineBar()->isVisibleTo(groups) && groups->Model()->RowCount() == 1; }));
    EXPECT_TRUE(second.action("mnuHad")->isEnabled());
    for (TFQ7CDataSql* user : {&a, &b})
        EXPECT_EQ(dbtest::QueryInt(user->Q7CDatabase, QStringLiteral("select count(*) from CRG where CRG_SYMBOL in ('BIURO', 'DRUGI')")), 2);
    EXPECT_EQ(prompts->boxes.size(), 2);
}

// The program's own database deleted while the program ran: nothing was said (the engine works
// on in the file it holds open, and everything written to it goes at the end), and the next
// start made a new, empty one without a word. Now the next database action of the running
// program says so, as a file cut short is told; the next start says once that the database it
// made earlier is missing before it makes a new one; the start after that says nothing. A data
// folder where the program never made its database is a first start.
TEST_F(StartupTest, OwnDatabaseGoneIsToldAtTheNextActionAndOnceAtTheNextStart)
{
    const QString file = dataDir + QStringLiteral("/Q7CTRL.Q7B");
    const QString gone = QStringLiteral("Błąd odczytu lub zapisu pliku bazy danych <%1>: plik został usunięty, przeniesiony lub "
                                        "zastąpiony innym, gdy program z niego korzystał;").arg(file);
    const QString lost = QStringLiteral("Nie odnaleziono pliku bazy danych programu <%1>, utworzonej przy wcześniejszym "
                                        "uruchomieniu: plik został usunięty lub przeniesiony, a z nim rejestry nakładów, cenniki, "
                                        "kontrahenci i katalogi zapisane w bazie danych.\n\rProgram utworzy teraz nową, pustą bazę "
                                        "danych. Jeśli masz kopię zapasową pliku bazy danych, zamknij program i odtwórz z niej "
                                        "plik <%1>.").arg(file);
    // The database's part of a start, as the main window runs it (its boxes); quick writes.
    const auto open = [&](const QString& folder) {
        prompts->boxes.clear();
        TFQ7CDataSql sql;
        sql.Macs.ScriptFolder = dbtest::ShippedScripts();
        sql.Q7CDatabase.ForcedWrites = false;
        EXPECT_TRUE(sql.OpenMainDatabase(folder)) << prompts->boxTexts().join(u'|').toStdString();
        return prompts->boxes;
    };
    EXPECT_TRUE(open(dataDir).isEmpty());
    {
        // Removed while the program runs: the register of inputs, opened after, tells it.
        Program program;
        program.main->DataFolder = dataDir;
        program.main->show();
        program.main->UMStartup();
        ASSERT_TRUE(program.main->DataSql() && program.main->DataSql()->Q7CDatabase.Connected())
            << prompts->boxTexts().join(u'|').toStdString();
        ASSERT_TRUE(QFile::remove(file));
        prompts->boxes.clear();
        program.action("mnuRms")->trigger();
        ASSERT_EQ(prompts->boxes.size(), 1) << prompts->boxTexts().join(u'|').toStdString();
        EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Error);
        EXPECT_TRUE(prompts->boxes[0].text.startsWith(gone)) << prompts->boxes[0].text.toStdString();
    }
    // The next start: said once, then a new database.
    const QList<q7::MessageBoxRequest> next = open(dataDir);
    ASSERT_EQ(next.size(), 1) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_EQ(next[0].icon, q7::BoxIcon::Warning);
    EXPECT_EQ(next[0].text, lost);
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_TRUE(open(dataDir).isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
    // Another data folder, never used: a first start.
    EXPECT_TRUE(open(q7test::freshDir(QStringLiteral("startup-other-home"))).isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
}

// A failure ends the start-up at its step: what comes later needs it. The estimate of the
// command line, which needs none of it, opens all the same.
TEST_F(StartupTest, AFailedStepEndsTheStartUpThere)
{
    struct Case {
        const char* name;
        bool failCheck, failBTree;
        QStringList log;
    };
    for (const Case& c : {Case{"catalogue check", true, false, {"check", "open:/d/a.q7x", "1131"}},
                          Case{"record-file engine", false, true, {"check", "btree:start", "open:/d/a.q7x", "1131"}}}) {
        prompts->boxes.clear();
        Shell shell;
        shell.services->failCatalogueCheck = c.failCheck;
        shell.services->failBTree = c.failBTree;
        shell.main->DataFolder = q7test::freshDir(dataDir.section(u'/', -1) + QString::fromLatin1(c.name).replace(u' ', u'-'));
        shell.main->ScriptFolder = dbtest::ShippedScripts();
        shell.main->CommandLine = {"/d/a.q7x"};
        shell.main->show();
        shell.main->UMStartup();
        ASSERT_EQ(prompts->boxes.size(), 1) << c.name;
        EXPECT_EQ(shell.log.lines, c.log) << c.name;
        EXPECT_EQ(shell.main->PriceData(), nullptr) << c.name;
    }
}

// A database that cannot be opened: one box, in Polish, saying what to check, with the
// engine's own text as a detail line; no later step of the start-up runs (the estimate of the
// command line opens all the same), the program stays up without the database's commands, and
// the file is left as it was.
struct DamagedDatabase {
    const char* name;
    // Damages the database file of a folder that holds a sound one made by the program.
    std::function<void(const QString& file)> damage;
    bool readOnlyFolder = false;
};

QByteArray FileBytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void PutBytes(const QString& file, qint64 at, const QByteArray& bytes, bool truncate = false)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | (truncate ? QIODevice::Truncate : QIODevice::OpenModeFlag(0))));
    f.seek(at);
    f.write(bytes);
}

TEST_F(StartupTest, DamagedDatabaseIsToldOnceAndEndsTheStartUp)
{
    // A sound database of the program, copied into each case's folder before its damage.
    const QString sound = q7test::freshDir(QStringLiteral("startup-sound"));
    {
        TFQ7CDataSql sql;
        sql.Q7CDatabase.ForcedWrites = false;
        sql.Macs.ScriptFolder = dbtest::ShippedScripts();
        ASSERT_TRUE(sql.OpenMainDatabase(sound));
    }
    const QByteArray made = FileBytes(sound + QStringLiteral("/Q7CTRL.Q7B"));
    ASSERT_GT(made.size(), 32768);
    const DamagedDatabase cases[] = {
        {"NotADatabase", [](const QString& f) { PutBytes(f, 0, QByteArray(16384, 'x'), true); }},
        {"HeaderPageOverwritten", [](const QString& f) { PutBytes(f, 16, QByteArray(64, '\xff')); }},
        {"CutAfterTheHeader", [&](const QString& f) { PutBytes(f, 0, made.left(4096), true); }},
        {"CutInTheMiddle", [&](const QString& f) { PutBytes(f, 0, made.left(made.size() / 2), true); }},
        {"WrongPageSize", [](const QString& f) { PutBytes(f, 16, QByteArray("\x00\x03", 2)); }},
        {"PagesOfZeros", [&](const QString& f) { PutBytes(f, 4096, QByteArray(made.size() - 4096, '\0')); }},
        {"FolderInItsPlace", [](const QString& f) {
             QFile::remove(f);
             QDir().mkpath(f);
         }},
    };
    for (const DamagedDatabase& c : cases) {
        SCOPED_TRACE(c.name);
        prompts->boxes.clear();
        const QString dir = q7test::freshDir(QStringLiteral("startup-damaged-") + QLatin1String(c.name));
        const QString file = dir + QStringLiteral("/Q7CTRL.Q7B");
        PutBytes(file, 0, made, true);
        c.damage(file);
        const QByteArray damaged = FileBytes(file);
        Shell shell;
        shell.main->DataFolder = dir;
        shell.main->ScriptFolder = dbtest::ShippedScripts();
        shell.main->CommandLine = {"/d/a.q7x"};
        shell.main->show();
        shell.main->UMStartup();
        EXPECT_EQ(prompts->boxes.size(), 1) << (prompts->boxTexts().join(u'|')).toStdString();
        if (prompts->boxes.isEmpty())
            continue;
        const QString text = prompts->boxes[0].text;
        EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Error);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Niepowodzenie otwarcia bazy danych.\n\rBłąd IBErrorCode="))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Sprawdź plik bazy danych"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("przenieś go w inne miejsce"))) << text.toStdString();
        // The engine's words as a line of their own, inside brackets.
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\n\r\\[.+\\]\n\r"), QRegularExpression::DotMatchesEverythingOption)))
            << text.toStdString();
        EXPECT_EQ(shell.log.lines, (QStringList{"open:/d/a.q7x", "1131"}));
        ASSERT_NE(shell.main->DataSql(), nullptr);
        EXPECT_FALSE(shell.main->DataSql()->Q7CDatabase.Connected());
        EXPECT_EQ(shell.main->PriceData(), nullptr);
        for (const char* name : {"FileNew", "FileOpen1", "tbNew", "tbOpen", "mnuKnr", "mnuRms", "mnuHad", "mnuKon", "mnuImpPrice",
                                 "mnuRmsDivide"})
            EXPECT_FALSE(shell.action(name)->isEnabled()) << name;
        EXPECT_EQ(FileBytes(file), damaged);
    }
}

TEST_F(StartupTest, MissingScriptsAreShownAndEndTheStartUp)
{
    Shell shell;
    shell.main->DataFolder = dataDir;
    shell.main->ScriptFolder = dataDir;   // no scripts here
    shell.main->CommandLine = {"/d/a.q7x"};
    shell.main->UMStartup();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(dataDir + QStringLiteral("/Q7CTRL.Q7B")));
    EXPECT_FALSE(QFileInfo::exists(dataDir + QStringLiteral("/Q7CTRL.Q7B.tmp")));
    // The estimate needs no database: it opens after the box.
    EXPECT_EQ(shell.log.lines, (QStringList{"open:/d/a.q7x", "1131"}));
    EXPECT_FALSE(shell.action("FileNew")->isEnabled());
}

// The files named on the command line of a start that leaves the program without its database
// (a file size limit too small for it, its scripts missing, a damaged database) were neither
// opened nor named. The estimates open after the box that tells why, in their order; the
// catalogues and registers, which are read into the database, are named in one box that says
// so. A start-up that failed later, its database open, reads them as ever.
TEST_F(StartupTest, FilesOfAStartWithoutItsDatabaseOpenWhereTheyCanAndTheOthersAreNamed)
{
    struct Case {
        const char* what;
        const char* told;   // how the first box begins
        bool database = false;
        qint64 limit = 0;
        bool noScripts = false;
        bool damaged = false;
        bool failCheck = false;
    };
    const Case cases[] = {
        {"a file size limit too small for a new database", "Za mały największy dozwolony rozmiar pliku, by utworzyć bazę danych "
                                                           "programu.", false, 256 << 10},
        {"its scripts missing", "Niepowodzenie utworzenia bazy danych programu <", false, 0, true},
        {"a damaged database", "Niepowodzenie otwarcia bazy danych.", false, 0, false, true},
        {"the catalogue check failed", "Katalogi niedostępne", true, 0, false, false, true},
    };
    const QStringList files{"/d/a.q7x", "/d/k.q7k", "/d/b", "/d/r.Q7R", "/d/c.txt"};
    const QString unknown = QStringLiteral("Nieznany rodzaj pliku </d/c.txt>.\n\rProgram otwiera kosztorysy (*.q7x), katalogi (*.q7k) i "
                                           "rejestry (*.q7r).");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts->boxes.clear();
        const QString dir = q7test::freshDir(QStringLiteral("startup-nobase-%1").arg(n++));
        if (c.damaged)
            PutBytes(dir + QStringLiteral("/Q7CTRL.Q7B"), 0, QByteArray(16384, 'x'), true);
        Shell shell;
        shell.main->DataFolder = dir;
        shell.main->ScriptFolder = c.noScripts ? q7test::freshDir(QStringLiteral("startup-noscripts")) : dbtest::ShippedScripts();
        shell.main->CommandLine = files;
        shell.services->failCatalogueCheck = c.failCheck;
        shell.main->show();
        struct rlimit previous {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.limit) {
            struct rlimit small = previous;
            small.rlim_cur = rlim_t(c.limit);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        shell.main->UMStartup();
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, handler);

        ASSERT_NE(shell.main->DataSql(), nullptr);
        EXPECT_EQ(shell.main->DataSql()->Q7CDatabase.Connected(), c.database);
        const QStringList boxes = prompts->boxTexts();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes[0].startsWith(QString::fromUtf8(c.told))) << boxes[0].toStdString();
        if (c.database) {
            EXPECT_EQ(shell.log.lines, (QStringList{"check", "open:/d/a.q7x", "1131", "q7k:/d/k.q7k", "open:/d/b", "1131", "q7r:/d/r.Q7R"}));
            EXPECT_EQ(boxes.mid(1), QStringList{unknown});
        } else {
            EXPECT_EQ(shell.log.lines, (QStringList{"open:/d/a.q7x", "1131", "open:/d/b", "1131"}));
            EXPECT_EQ(boxes.mid(1), (QStringList{unknown, QStringLiteral("Program działa bez bazy danych, a katalogi (*.q7k) i rejestry "
                                                                         "(*.q7r) wczytuje do niej, dlatego nie wczytał:\n\r</d/k.q7k>"
                                                                         "\n\r</d/r.Q7R>")}));
            EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Q7CTRL.Q7B")) && !c.damaged);
            // A later start's files alike.
            prompts->boxes.clear();
            shell.log.lines.clear();
            shell.main->ActivateFromLaterCopy({"/d/pozniej.q7k", "/d/pozniej.q7x"});
            EXPECT_EQ(shell.log.lines, (QStringList{"open:/d/pozniej.q7x", "1131"}));
            EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Program działa bez bazy danych, a katalogi (*.q7k) i rejestry "
                                                                      "(*.q7r) wczytuje do niej, dlatego nie wczytał:\n\r</d/pozniej.q7k>")});
        }
    }
}

namespace {

// Boxes that also note the cursor they were shown under.
class CursorPrompts : public q7::ScriptedPrompts {
public:
    QList<int> shapes;
    int messageBox(const q7::MessageBoxRequest& request) override
    {
        const QCursor* c = QGuiApplication::overrideCursor();
        shapes << (c ? int(c->shape()) : -1);
        return q7::ScriptedPrompts::messageBox(request);
    }
};

int overrideShape()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? int(c->shape()) : -1;
}

}

TEST_F(StartupTest, HourglassWhileConnectingReadingTheVersionAndCreating)
{
    std::unique_ptr<q7::Prompts> owned = std::make_unique<CursorPrompts>();
    auto* boxes = static_cast<CursorPrompts*>(owned.get());
    auto previous = q7::setPrompts(std::move(owned));
    boxes->answers = {q7::BtnYes};
    TFQ7CDataSql sql;
    sql.Macs.ScriptFolder = dbtest::ShippedScripts();
    sql.Q7CDatabase.ForcedWrites = false;
    QStringList steps;
    sql.BeforeStep = [&](TQ7CDbStep step) {
        const char* names[] = {"connect", "version", "create", "place"};
        steps << QStringLiteral("%1:%2").arg(QLatin1String(names[int(step)])).arg(overrideShape());
    };
    QList<int> inScript;
    sql.BeforeStatement = [&](const QStringList&) { inScript << overrideShape(); };
    const bool open = sql.OpenDatabase(dataDir);
    const int after = overrideShape();
    owned = q7::setPrompts(std::move(previous));
    ASSERT_TRUE(open);
    const QString wait = QString::number(int(Qt::WaitCursor));
    EXPECT_EQ(steps, (QStringList{"connect:" + wait, "create:" + wait, "version:" + wait, "place:" + wait, "connect:" + wait,
                                  "version:" + wait}));
    ASSERT_FALSE(inScript.isEmpty());
    EXPECT_EQ(inScript.count(int(Qt::WaitCursor)), inScript.size());
    // The creation question is asked under the arrow, and the cursor comes back after.
    EXPECT_EQ(boxes->shapes, QList<int>{int(Qt::ArrowCursor)});
    EXPECT_EQ(after, -1);
}

// The first start stopped at each stage of making the database, in a child process that is
// killed there (before CREATE DATABASE, while the engine makes the file, inside the script, with
// the database complete but not in place) or whose files may not grow (a full disk, from just
// after the room check; a file size limit from the start, which the check tells): each next
// start ends with a complete database, and no file is left that the program cannot use. The
// file an older program left when killed during CREATE DATABASE is offered for creation.
TEST_F(StartupTest, FirstStartStoppedAtAnyStageIsCompletedByTheNextStart)
{
    TFQ7CMacs macs;
    macs.ScriptFolder = dbtest::ShippedScripts();
    macs.OpenScript(QStringLiteral("Q7CTRL.SQL"));
    QStringList statement;
    int statements = 0;
    while (macs.ReadStatement(statement))
        ++statements;
    ASSERT_GT(statements, 10);

    const QStringList killed = {QStringLiteral("create"), QStringLiteral("during"), QStringLiteral("statement:1"),
                                QStringLiteral("statement:%1").arg(statements / 2), QStringLiteral("statement:%1").arg(statements),
                                QStringLiteral("place")};
    // Room for the engine's lock tables (1 MB each), then: CREATE DATABASE fails (1 MB, 1.2 MB);
    // the file is made, and the script stops half-way (2 MB); the database is made (2.5 MB, 4 MB).
    const QStringList filling = {QStringLiteral("filling:1048576"), QStringLiteral("filling:1200000"),
                                 QStringLiteral("filling:2000000"), QStringLiteral("filling:2500000"),
                                 QStringLiteral("filling:4000000")};
    // A limit below what the lock tables need (made at CREATE DATABASE before they are sized, they
    // ended the process), and one below what the new database needs: told before anything is made.
    const QStringList limited = {QStringLiteral("full:65536"), QStringLiteral("full:3000000")};
    // "bare": an older program killed during its CREATE DATABASE at the database's own name.
    for (const QString& stage : killed + filling + limited + QStringList{QStringLiteral("bare")}) {
        const QString dir = q7test::freshDir(QStringLiteral("stopped-") + QString(stage).replace(u':', u'-'));
        const QString file = dir + QStringLiteral("/Q7CTRL.Q7B");
        QProcess probe;
        // The probe's engine keeps its lock tables apart from this process's. A probe killed
        // inside the engine may leave a lock table's mutex held; the next start of the program,
        // a new process, finds nobody else on those tables and makes them anew, but this
        // process's engine lives on and would wait for that mutex for ever.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString locks = q7test::freshDir(QStringLiteral("stopped-locks-") + QString(stage).replace(u':', u'-'));
        env.insert(QStringLiteral("FIREBIRD_LOCK"), locks);
        env.insert(QStringLiteral("FIREBIRD_TMP"), locks);
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(Q7_STARTPROBE), {QStringLiteral("start"), dir, dbtest::ShippedScripts(), stage});
        ASSERT_TRUE(probe.waitForStarted(q7test::kPatienceMs)) << stage.toStdString();
        QByteArray out;
        const bool bare = stage == QLatin1String("bare");
        if (stage == QLatin1String("during") || bare) {
            // Killed as soon as the engine began the file.
            const QString begun = bare ? file : TFQ7CDataSql::CreationName(file);
            ASSERT_TRUE(waitForOutput(probe, out, "create")) << out.constData();
            // (waitForFinished(0) only takes note of a probe that ended, and returns.)
            QDeadlineTimer deadline(q7test::kPatienceMs);
            while (!QFileInfo::exists(begun) && !probe.waitForFinished(0) && !deadline.hasExpired())
                QThread::usleep(200);
            probe.kill();
        }
        ASSERT_TRUE(probe.waitForFinished(q7test::kPatienceMs)) << stage.toStdString();
        out += probe.readAllStandardOutput();
        if (bare) {
            // A file in place that holds no database (or, if the older program was quicker
            // than the kill, one without the schema).
            EXPECT_TRUE(QFileInfo::exists(file));
        } else if (killed.contains(stage)) {
            EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << stage.toStdString() << ": " << out.constData();
            EXPECT_FALSE(QFileInfo::exists(file)) << stage.toStdString();
        } else {
            // Never a crash; either complete in place, or nothing at all.
            EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << stage.toStdString() << ": " << out.constData();
            EXPECT_EQ(probe.exitCode(), 0) << stage.toStdString() << ": " << out.constData();
            EXPECT_FALSE(QFileInfo::exists(TFQ7CDataSql::CreationName(file))) << stage.toStdString() << ": " << out.constData();
            EXPECT_EQ(QFileInfo::exists(file), out.endsWith("open\n")) << stage.toStdString() << ": " << out.constData();
            const QStringList boxes = QString::fromUtf8(out).split(u'\n').filter(QRegularExpression(QStringLiteral("^box: ")));
            if (limited.contains(stage)) {
                // The check's one box, before the engine made anything.
                ASSERT_EQ(boxes.size(), 1) << stage.toStdString() << ": " << out.constData();
                EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("box: Za mały największy dozwolony rozmiar pliku, by utworzyć bazę "
                                                               "danych programu.  Największy dozwolony rozmiar pliku (ulimit -f): ")))
                    << boxes[0].toStdString();
                EXPECT_TRUE(boxes[0].contains(QStringLiteral(", potrzeba co najmniej 4,0 MB."))) << boxes[0].toStdString();
                EXPECT_FALSE(QFileInfo::exists(file)) << stage.toStdString();
            } else if (!QFileInfo::exists(file)) {
                // A creation that failed at any step is told in the program's words, once, with the
                // engine's text as the detail.
                const QStringList told = boxes.filter(
                    QRegularExpression(QStringLiteral("^box: Niepowodzenie utworzenia bazy danych programu <%1>\\.")
                                           .arg(QRegularExpression::escape(file))));
                ASSERT_EQ(told.size(), 1) << stage.toStdString() << ": " << out.constData();
                EXPECT_TRUE(told[0].contains(QRegularExpression(QStringLiteral("\\[.+\\]$")))) << told[0].toStdString();
            }
        }

        prompts->boxes.clear();
        // What is in place is only ever made anew after a question; the user agrees.
        prompts->answers = {q7::BtnYes};
        TFQ7CDataSql sql;
        sql.Macs.ScriptFolder = dbtest::ShippedScripts();
        sql.Q7CDatabase.ForcedWrites = false;
        ASSERT_TRUE(sql.OpenMainDatabase(dir)) << stage.toStdString() << ": " << (prompts->boxTexts().join(u'|')).toStdString();
        if (bare) {
            ASSERT_EQ(prompts->boxes.size(), 1) << (prompts->boxTexts().join(u'|')).toStdString();
            EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Tworzenie bazy danych <%1> zostało przerwane").arg(file)));
        } else {
            EXPECT_TRUE(prompts->boxes.isEmpty()) << stage.toStdString() << ": " << (prompts->boxTexts().join(u'|')).toStdString();
        }
        EXPECT_GT(dbtest::QueryInt(sql.Q7CDatabase, QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'KNR'")), 0)
            << stage.toStdString();
        EXPECT_FALSE(QFileInfo::exists(TFQ7CDataSql::CreationName(file))) << stage.toStdString();
    }
}

namespace {

// A file system of the test's own (tmpfs on a fresh folder), whose free room the test sets;
// mounting needs root. Unmounted (lazily) when it goes.
class SmallDisk {
public:
    explicit SmallDisk(const QString& name, const char* size = "64m") : path(q7test::freshDir(name))
    {
        const QByteArray options = QByteArray("mode=0700,size=") + size;
        if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        mounted = true;
        // A page always in use: a size of no pages would mean no limit.
        QFile filler(path + QStringLiteral("/.filler"));
        if (filler.open(QIODevice::WriteOnly))
            filler.write(QByteArray(4096, '\1'));
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    // Leaves free bytes (whole pages) free, whatever the files hold now.
    bool setFree(qint64 free)
    {
        struct statvfs vfs {};
        if (::statvfs(QFile::encodeName(path).constData(), &vfs) != 0)
            return false;
        const qint64 used = qint64(vfs.f_blocks - vfs.f_bfree) * qint64(vfs.f_frsize);
        const QByteArray options = "mode=0700,size=" + QByteArray::number(used + free);
        return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                       options.constData()) == 0;
    }
    QString path, error;
    bool mounted = false;
};

}

// A home on a nearly full disk (a small file system of the test's own) at a table of free
// room from none to 3 MB, for a first start and for an ordinary one, with the engine's lock
// folder in the user's runtime folder, in a runtime folder itself nearly full, or in the data
// folder: never a crash (the engine once ended the process, SIGBUS, writing its lock tables
// through their mapping on the full disk, or gave its English text alone); too little room is
// told in one box naming the folder and what it needs, nothing is made or changed, and the
// next start with room opens the database.
TEST_F(StartupTest, NearlyFullDiskIsToldBeforeTheDatabaseIsAttachedOrMade)
{
    SmallDisk home(QStringLiteral("fullhome"));
    if (!home.mounted)
        GTEST_SKIP() << "no file system of the test's own: mounting tmpfs needs root (CAP_SYS_ADMIN): " << home.error.toStdString();
    SmallDisk smallRuntime(QStringLiteral("fullruntime"), "1m");
    ASSERT_TRUE(smallRuntime.mounted) << smallRuntime.error.toStdString();
    const QString made = home.path + QStringLiteral("/made");
    // A start in a child process, as the program's (its engine's folders prepared as the
    // program prepares them), with a file size limit when one is given; its output.
    const auto start = [&](const QString& dir, const QString& runtime, qint64 limit) {
        QProcess probe;
        if (limit)
            probe.setChildProcessModifier([limit] {
                const struct rlimit size {rlim_t(limit), rlim_t(limit)};
                ::setrlimit(RLIMIT_FSIZE, &size);
            });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("FIREBIRD_LOCK"));
        env.remove(QStringLiteral("FIREBIRD_TMP"));
        if (runtime.isEmpty())
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(Q7_STARTPROBE), {QStringLiteral("start"), dir, dbtest::ShippedScripts(), QStringLiteral("none")});
        const bool ended = probe.waitForFinished(q7test::kPatienceMs);
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        EXPECT_TRUE(ended && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            << "crashed or failed (" << probe.exitCode() << "): " << out.toStdString();
        return out;
    };
    // The next start with room, in this process: the database opens, complete.
    const auto nextStart = [&](const QString& dir) {
        EXPECT_TRUE(home.setFree(qint64(64) << 20));
        prompts->boxes.clear();
        TFQ7CDataSql sql;
        sql.Macs.ScriptFolder = dbtest::ShippedScripts();
        sql.Q7CDatabase.ForcedWrites = false;
        EXPECT_TRUE(sql.OpenMainDatabase(dir)) << (prompts->boxTexts().join(u'|')).toStdString();
        EXPECT_TRUE(prompts->boxes.isEmpty()) << (prompts->boxTexts().join(u'|')).toStdString();
        EXPECT_GT(dbtest::QueryInt(sql.Q7CDatabase, QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'KNR'")), 0);
    };

    enum Locks { Runtime, FullRuntime, DataFolder };
    struct Case {
        bool ordinary;
        qint64 freeKb;
        Locks locks;
        // The box's line of the folder short of room ({data}: the data folder, {runtime}: the
        // runtime folder); none: the database opens.
        const char* shortOf;
        // A file size limit too small as well (ulimit -f): told in the same box.
        qint64 limit = 0;
    };
    const char* kData = "Folder bazy danych <{data}>: wolne ";
    const Case cases[] = {
        {false, 0, Runtime, kData},
        {false, 64, Runtime, kData},
        {false, 1100, Runtime, kData},
        {false, 2300, Runtime, kData},
        {false, 3000, Runtime, kData},
        {true, 0, Runtime, kData},
        {true, 64, Runtime, kData},
        {true, 1100, Runtime, nullptr},
        {true, 3000, DataFolder, "Folder bazy danych <{data}> i folder blokad silnika bazy danych <{data}/firebird-lock> (ten sam dysk): wolne "},
        {true, 3000, FullRuntime, "Folder blokad silnika bazy danych <{runtime}/Q7Ctrl/firebird-lock>: wolne "},
        {false, 64, Runtime, kData, 1 << 20},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 start, %2 kB free%3%4")
                         .arg(c.ordinary ? QStringLiteral("ordinary") : QStringLiteral("first"))
                         .arg(c.freeKb)
                         .arg(c.locks == Runtime      ? QString()
                              : c.locks == DataFolder ? QStringLiteral(", no runtime folder")
                                                      : QStringLiteral(", runtime folder nearly full"))
                         .arg(c.limit ? QStringLiteral(", file size limit %1 kB").arg(c.limit >> 10) : QString())
                         .toStdString());
        ASSERT_TRUE(home.setFree(qint64(64) << 20));
        if (c.ordinary && !QFileInfo::exists(made + QStringLiteral("/Q7CTRL.Q7B"))) {
            // The database of the ordinary starts: what a first start with room makes.
            nextStart(made);
            ASSERT_TRUE(QFileInfo::exists(made + QStringLiteral("/Q7CTRL.Q7B")));
        }
        const QString dir = home.path + QStringLiteral("/data%1").arg(n++);
        const QString file = dir + QStringLiteral("/Q7CTRL.Q7B");
        ASSERT_TRUE(QDir().mkpath(dir));
        if (c.ordinary)
            ASSERT_TRUE(QFile::copy(made + QStringLiteral("/Q7CTRL.Q7B"), file));
        const auto bytes = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = bytes();
        QString runtime;
        if (c.locks == Runtime)
            runtime = q7test::freshDir(QStringLiteral("fullhome-runtime"));
        else if (c.locks == FullRuntime)
            runtime = smallRuntime.path;
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (c.locks == FullRuntime)
            ASSERT_TRUE(smallRuntime.setFree(512 << 10));
        ASSERT_TRUE(home.setFree(c.freeKb << 10));

        const QString out = start(dir, runtime, c.limit);
        const QStringList boxes = out.split(u'\n').filter(QRegularExpression(QStringLiteral("^box: ")));
        if (!c.shortOf) {
            EXPECT_TRUE(boxes.isEmpty()) << out.toStdString();
            EXPECT_TRUE(out.endsWith(QLatin1String("open\n"))) << out.toStdString();
        } else {
            ASSERT_EQ(boxes.size(), 1) << out.toStdString();
            const QString head = QStringLiteral("box: Za mało miejsca na dysku%1, by %2 bazę danych programu.")
                                     .arg(c.limit ? QStringLiteral(" i za mały największy dozwolony rozmiar pliku") : QString(),
                                          c.ordinary ? QStringLiteral("otworzyć") : QStringLiteral("utworzyć"));
            EXPECT_TRUE(boxes[0].startsWith(head)) << out.toStdString();
            if (c.limit)
                EXPECT_TRUE(boxes[0].contains(QStringLiteral("wolne 64 kB, potrzeba co najmniej 4,0 MB.  Największy dozwolony rozmiar "
                                                             "pliku (ulimit -f): 1,0 MB, potrzeba co najmniej 4,0 MB.  Program działa "
                                                             "bez bazy danych - jej polecenia są niedostępne. Zwolnij miejsce na dysku, "
                                                             "zwiększ największy dozwolony rozmiar pliku (ulimit -f) i uruchom program "
                                                             "ponownie.")))
                    << out.toStdString();
            const QString line = QString::fromUtf8(c.shortOf).replace(QStringLiteral("{data}"), dir).replace(QStringLiteral("{runtime}"), runtime);
            EXPECT_TRUE(boxes[0].contains(line)) << out.toStdString();
            EXPECT_TRUE(boxes[0].contains(QRegularExpression(QStringLiteral("potrzeba co najmniej [0-9]+,[0-9] MB\\.")))) << out.toStdString();
            EXPECT_TRUE(out.endsWith(QLatin1String("closed\n"))) << out.toStdString();
            // Nothing made, nothing changed.
            EXPECT_EQ(bytes(), before);
        }
        EXPECT_FALSE(QFileInfo::exists(TFQ7CDataSql::CreationName(file)));
        // A first start that made nothing is the first start again next time (made above).
        if (c.ordinary)
            nextStart(dir);
        QDir(dir).removeRecursively();
    }
}

// The figures of the room box: the free room is rounded down and the need up, so that a disk
// short of room never reads as having what it needs ("wolne 12,0 MB, potrzeba co najmniej
// 12,0 MB" was told of a disk 40 kB short); below 1 MB in whole kB.
TEST(RoomBox, FreeRoomReadsLessThanTheNeed)
{
    constexpr qint64 kB = 1024, MB = 1024 * 1024;
    struct Case {
        qint64 free, need;
        const char* line;
    };
    const Case cases[] = {
        {12 * MB - 40 * kB, 12 * MB, "D: wolne 11,9 MB, potrzeba co najmniej 12,0 MB."},
        {8 * MB - 1, 8 * MB, "D: wolne 7,9 MB, potrzeba co najmniej 8,0 MB."},
        {9 * MB, 9 * MB + 1, "D: wolne 9,0 MB, potrzeba co najmniej 9,1 MB."},
        {4 * MB + 950 * kB, 5 * MB, "D: wolne 4,9 MB, potrzeba co najmniej 5,0 MB."},
        {MB - 1, MB, "D: wolne 1023 kB, potrzeba co najmniej 1,0 MB."},
        {700 * kB + 300, MB, "D: wolne 700 kB, potrzeba co najmniej 1,0 MB."},
        {0, 8 * MB, "D: wolne 0 kB, potrzeba co najmniej 8,0 MB."},
        {100 * kB, 512 * kB + 1, "D: wolne 100 kB, potrzeba co najmniej 513 kB."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFQ7CDataSql::RoomLine(QStringLiteral("D"), c.free, c.need), QString::fromUtf8(c.line)) << c.free << " of " << c.need;
    // Every shortfall up to 300 kB below each need the program has: the free figure reads less.
    const QRegularExpression figures(QStringLiteral("wolne ([0-9,]+) (kB|MB), potrzeba co najmniej ([0-9,]+) (kB|MB)"));
    const auto bytes = [](const QString& number, const QString& unit) {
        return QString(number).replace(u',', u'.').toDouble() * (unit == QLatin1String("MB") ? double(MB) : double(kB));
    };
    for (const qint64 need : {TFQ7CDataSql::WorkRoom, TFQ7CDataSql::CreationRoom, TFQ7CDataSql::LockFolderRoom,
                              TFQ7CDataSql::CreationRoom + TFQ7CDataSql::LockFolderRoom, TFQ7CDataSql::WorkRoom + TFQ7CDataSql::LockFolderRoom}) {
        for (qint64 free = need - 300 * kB; free < need; free += 997) {
            const QRegularExpressionMatch m = figures.match(TFQ7CDataSql::RoomLine(QStringLiteral("D"), free, need));
            ASSERT_TRUE(m.hasMatch());
            EXPECT_LT(bytes(m.captured(1), m.captured(2)), bytes(m.captured(3), m.captured(4))) << free << " of " << need;
            EXPECT_LE(bytes(m.captured(1), m.captured(2)), double(free)) << free << " of " << need;
            EXPECT_GE(bytes(m.captured(3), m.captured(4)), double(need)) << free << " of " << need;
        }
    }
}

// The engine's lock folder (the runtime folder, or the data folder when there is none) on a
// disk full to the last byte: when the program starts, and once its database is attached, with
// an estimate open and changed. The engine once ended the process (SIGBUS) touching a page of
// its tables the disk could not give it: at the start in the program's first attachment, before
// any box; later when "Rejestr nakładów RMS" opened, with the change lost. Now the start tells
// the folder and what it needs in one box and goes on without its database; later the register
// opens and the estimate is saved to another folder.
TEST_F(StartupTest, FullDiskOfTheLockFolderEndsNothing)
{
    SmallDisk disk(QStringLiteral("fulllocks"), "32m");
    if (!disk.mounted)
        GTEST_SKIP() << "no file system of the test's own: mounting tmpfs needs root (CAP_SYS_ADMIN): " << disk.error.toStdString();
    const QByteArray estimate = "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r"
                                "<KOSZTORYS symbol=\"K/1\"><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Roboty ziemne</TYTUL>"
                                "<OBLICZENIA/></ELEMENT></KOSZTORYS>\r";
    struct Case {
        const char* what;
        bool inDataFolder;   // no runtime folder: the locks go to the data folder
        bool atStart;        // the disk full before the start, else once the start is done
        const char* box;     // the one box of the start ({folder}: the data folder), none later
    };
    const Case cases[] = {
        {"runtime folder full at the start", false, true,
         "box: Za mało miejsca na dysku, by otworzyć bazę danych programu.  Folder blokad silnika bazy danych "
         "<{disk}/Q7Ctrl/firebird-lock>: wolne 0 kB, potrzeba co najmniej 8,0 MB.  Program działa bez bazy danych"},
        {"data folder full at the start", true, true,
         "box: Za mało miejsca na dysku, by otworzyć bazę danych programu.  Folder bazy danych <{folder}> i folder blokad "
         "silnika bazy danych <{folder}/firebird-lock> (ten sam dysk): wolne 0 kB, potrzeba co najmniej 9,0 MB.  Program "
         "działa bez bazy danych"},
        {"runtime folder full once started", false, false, nullptr},
        {"data folder full once started", true, false, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(disk.setFree(qint64(24) << 20));
        const QString home = q7test::freshDir(QStringLiteral("fulllocks-home-%1").arg(n));
        const QString dataHome = c.inDataFolder ? disk.path + QStringLiteral("/share%1").arg(n) : home + QStringLiteral("/share");
        const QString folder = dataHome + QStringLiteral("/Q7Ctrl");
        ++n;
        // The database the program opens, made beforehand (by this process's engine).
        {
            TFQ7CDataSql sql;
            sql.Macs.ScriptFolder = dbtest::ShippedScripts();
            sql.Q7CDatabase.ForcedWrites = false;
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(sql.OpenMainDatabase(folder)) << prompts->boxTexts().join(u'|').toStdString();
        }
        QFile file(home + QStringLiteral("/Budowa.q7x"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(estimate);
        file.close();
        const QString saveAs = home + QStringLiteral("/kopia/Budowa.q7x");
        QDir().mkpath(home + QStringLiteral("/kopia"));
        const QString go = home + QStringLiteral("/go");

        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("Q7_REGISTRY_DIR"), q7test::freshDir(QStringLiteral("fulllocks-registry")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("FIREBIRD_LOCK"));
        env.remove(QStringLiteral("FIREBIRD_TMP"));
        if (c.inDataFolder)
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), disk.path);
        probe.setProcessEnvironment(env);
        if (c.atStart)
            ASSERT_TRUE(disk.setFree(0));
        // A start without its database is given a catalogue too, which it cannot read.
        const QString catalogue = home + QStringLiteral("/Katalog.q7k");
        QStringList args{QStringLiteral("program"), dbtest::ShippedScripts(), file.fileName(), saveAs, go};
        if (c.atStart)
            args << catalogue;
        probe.start(QStringLiteral(Q7_STARTPROBE), args);
        QByteArray out;
        const bool started = waitForOutput(probe, out, "started\n");
        if (!c.atStart && started)
            EXPECT_TRUE(disk.setFree(0));
        QFile(go).open(QIODevice::WriteOnly);
        // (One that ended already, a crash before its start was done, is not waited for.)
        const bool ended = probe.waitForFinished(q7test::kPatienceMs) || probe.state() == QProcess::NotRunning;
        out += probe.readAllStandardOutput();
        const QString output = QString::fromUtf8(out);
        ASSERT_TRUE(ended) << output.toStdString();
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << "ended by a signal\n" << output.toStdString();
        EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(started) << output.toStdString();
        const QStringList lines = output.split(u'\n');
        const QStringList boxesOfTheStart = lines.mid(0, lines.indexOf(QStringLiteral("started"))).filter(QRegularExpression(QStringLiteral("^box: ")));
        const QStringList boxesLater = lines.mid(lines.indexOf(QStringLiteral("started"))).filter(QRegularExpression(QStringLiteral("^box: ")));
        if (c.atStart) {
            const QString box = QString::fromUtf8(c.box).replace(QStringLiteral("{disk}"), disk.path).replace(QStringLiteral("{folder}"), folder);
            ASSERT_EQ(boxesOfTheStart.size(), 3) << output.toStdString();
            EXPECT_TRUE(boxesOfTheStart.value(0).startsWith(box)) << output.toStdString();
            // Without its database the program still opens the estimate (the title page's box is
            // the estimate window's: this home lacks its definitions) and names the catalogue it
            // cannot read; the estimate is saved under its new name, the register of inputs
            // stays closed.
            EXPECT_EQ(boxesOfTheStart.mid(1),
                      (QStringList{QStringLiteral("box: Brak pliku <Strona.xml> definicji strony tytułowej kosztorysu"),
                                   QStringLiteral("box: Program działa bez bazy danych, a katalogi (*.q7k) i rejestry (*.q7r) wczytuje do "
                                                  "niej, dlatego nie wczytał:  <%1>")
                                       .arg(catalogue)}))
                << output.toStdString();
            EXPECT_TRUE(boxesLater.isEmpty()) << output.toStdString();
            EXPECT_FALSE(lines.contains(QStringLiteral("rms open"))) << output.toStdString();
            EXPECT_TRUE(lines.contains(QStringLiteral("saved"))) << output.toStdString();
        } else {
            EXPECT_TRUE(boxesLater.isEmpty()) << output.toStdString();
            EXPECT_TRUE(lines.contains(QStringLiteral("rms open"))) << output.toStdString();
            EXPECT_TRUE(lines.contains(QStringLiteral("saved"))) << output.toStdString();
        }
        EXPECT_EQ(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), estimate);
        file.close();
        if (c.inDataFolder)
            QDir(dataHome).removeRecursively();
    }
}

// The program's start (startprobe program, with files) in a home of its own under a file size
// limit as `ulimit -f` sets it (both limits), the signal of a write past it at its default (this
// test's own process ignores it).
struct LimitedStart {
    bool ended = false;
    bool normal = false;   // not ended by a signal
    int code = -1;
    QString output;
};

LimitedStart StartUnderFileSizeLimit(const QString& home, const QString& registry, qint64 limit, const QStringList& files)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("Q7_REGISTRY_DIR"), registry);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    env.remove(QStringLiteral("FIREBIRD_TMP"));
    const QString runtime = q7test::freshDir(QStringLiteral("limit-runtime"));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    probe.setProcessEnvironment(env);
    probe.setChildProcessModifier([limit] {
        ::signal(SIGXFSZ, SIG_DFL);
        const struct rlimit size {rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &size);
    });
    probe.start(QStringLiteral(Q7_STARTPROBE), QStringList{QStringLiteral("program"), dbtest::ShippedScripts()} + files);
    LimitedStart run;
    run.ended = probe.waitForFinished(q7test::kPatienceMs) || probe.state() == QProcess::NotRunning;
    run.output = QString::fromUtf8(probe.readAllStandardOutput());
    run.normal = probe.exitStatus() == QProcess::NormalExit;
    run.code = probe.exitCode();
    return run;
}

// A file size limit set for the program (ulimit -f): a write past it fails as on a full disk
// instead of ending the program (the signal such a write sends, which these tests ignore, is at
// its default in the probe until the program's start sets it). An estimate larger than the limit
// saved with "Zapisz jako" is told in the words of every refused write, and the program goes on
// to its normal end; the database, smaller than the limit, works meanwhile.
TEST_F(StartupTest, AFileSizeLimitFailsTheSaveInsteadOfEndingTheProgram)
{
    const QString home = q7test::freshDir(QStringLiteral("sizelimit-home"));
    const QString folder = home + QStringLiteral("/share/Q7Ctrl");
    {
        TFQ7CDataSql sql;
        sql.Macs.ScriptFolder = dbtest::ShippedScripts();
        sql.Q7CDatabase.ForcedWrites = false;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(sql.OpenMainDatabase(folder)) << prompts->boxTexts().join(u'|').toStdString();
    }
    // Room for the database and the engine's lock tables; the estimate, with its long
    // description, is larger.
    const qint64 limit = QFileInfo(folder + QStringLiteral("/Q7CTRL.Q7B")).size() + (qint64(1) << 20);
    QByteArray description;
    for (int i = 0; description.size() < limit + (qint64(1) << 20); ++i)
        description += "Wiersz " + QByteArray::number(i) + " opisu kosztorysu: roboty ziemne, fundamenty, mury.\r";
    const QByteArray estimate = "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r<KOSZTORYS symbol=\"K/1\"><ELEMENT id=\"1\" "
                                "typ=\"ROZDZIAL\"><TYTUL>Roboty ziemne</TYTUL><OBLICZENIA/></ELEMENT><TEKST><![CDATA["
                                + description + "]]></TEKST></KOSZTORYS>\r";
    QFile file(home + QStringLiteral("/Budowa.q7x"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(estimate), estimate.size());
    file.close();
    const QString saveAs = home + QStringLiteral("/kopia.q7x");

    const LimitedStart run = StartUnderFileSizeLimit(home, q7test::freshDir(QStringLiteral("sizelimit-registry")), limit,
                                                     {file.fileName(), saveAs});
    const QString& output = run.output;
    ASSERT_TRUE(run.ended) << output.toStdString();
    ASSERT_TRUE(run.normal) << "ended by a signal\n" << output.toStdString();
    EXPECT_EQ(run.code, 0) << output.toStdString();
    const QStringList lines = output.split(u'\n');
    ASSERT_TRUE(lines.contains(QStringLiteral("started"))) << output.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("rms open"))) << output.toStdString();
    // (A box of the start tells of the title page's definitions, which this home lacks.)
    EXPECT_EQ(lines.mid(lines.indexOf(QStringLiteral("started"))).filter(QRegularExpression(QStringLiteral("^box: "))),
              QStringList{QStringLiteral("box: Niepowodzenie zapisu pliku kosztorysu.  Nie można zapisać nowej treści pliku <%1>: brak "
                                         "miejsca na plik tej wielkości (przekroczony największy dozwolony rozmiar pliku).")
                              .arg(saveAs)})
        << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(saveAs));
    EXPECT_EQ(QDir(home).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Budowa.q7x")});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == estimate);
}

// A file size limit (ulimit -f) below what the database needs: the first start ended at the
// engine's first lock table, which it maps before sizing it and could not size past the limit
// (SIGBUS, exit 135, "(ulimit -f 256; Q7Ctrl)"). Now the room check tells the limit and the
// need in one box, and the program runs without its database to its normal end: below what the
// lock tables need, between that and what a new database needs, and for the database in place
// (its size and room to grow); with more the database is made and works. The settings it could
// write are kept, and a settings file it could not write is told in the words of every refused
// write, the limit named.
TEST_F(StartupTest, AFileSizeLimitTooSmallForTheDatabaseIsToldAndEndsNothing)
{
    struct Case {
        const char* what;
        qint64 limit;
        bool again;       // the home of the case before, its database in place
        const char* box;  // the check's box ({need}: the database's size and 1 MB); none: it opens
    };
    const char* kMade = "box: Za mały największy dozwolony rozmiar pliku, by utworzyć bazę danych programu.  Największy dozwolony "
                        "rozmiar pliku (ulimit -f): %1, potrzeba co najmniej 4,0 MB.  Program działa bez bazy danych - jej "
                        "polecenia są niedostępne. Zwiększ największy dozwolony rozmiar pliku (ulimit -f) i uruchom program "
                        "ponownie.";
    const Case cases[] = {
        {"nothing can be written", 0, false, kMade},
        {"the tester's 256 kB", 256 << 10, false, kMade},
        {"room for the lock tables, not for a new database", 3 << 20, false, kMade},
        {"room for a new database", 8 << 20, false, nullptr},
        {"the database in place, no room for it to grow", 3 << 20, true,
         "box: Za mały największy dozwolony rozmiar pliku, by otworzyć bazę danych programu.  Największy dozwolony rozmiar "
         "pliku (ulimit -f): %1, potrzeba co najmniej {need}.  Program działa bez bazy danych"},
    };
    const QByteArray estimate = "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r"
                                "<KOSZTORYS symbol=\"K/1\"><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Roboty ziemne</TYTUL>"
                                "<OBLICZENIA/></ELEMENT></KOSZTORYS>\r";
    const auto bytes = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QString home, registry;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.again) {
            home = q7test::freshDir(QStringLiteral("limit-home-%1").arg(n));
            registry = q7test::freshDir(QStringLiteral("limit-registry-%1").arg(n));
        }
        ++n;
        const QString database = home + QStringLiteral("/share/Q7Ctrl/Q7CTRL.Q7B");
        const QString user = registry + QStringLiteral("/user.reg");
        const QByteArray before = bytes(database);
        QFile file(home + QStringLiteral("/Budowa.q7x"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(estimate);
        file.close();
        const QString saveAs = home + QStringLiteral("/kopia-%1.q7x").arg(n);

        // A start without its database is given a register too, which it cannot read.
        const QString prices = home + QStringLiteral("/Ceny.q7r");
        const LimitedStart run = StartUnderFileSizeLimit(home, registry, c.limit,
                                                         c.box ? QStringList{file.fileName(), saveAs, QString(), prices}
                                                               : QStringList{file.fileName(), saveAs});
        const QString& output = run.output;
        ASSERT_TRUE(run.ended) << output.toStdString();
        ASSERT_TRUE(run.normal) << "ended by a signal\n" << output.toStdString();
        EXPECT_EQ(run.code, 0) << output.toStdString();
        const QStringList lines = output.split(u'\n');
        ASSERT_TRUE(lines.contains(QStringLiteral("started"))) << output.toStdString();
        const QStringList boxesOfTheStart =
            lines.mid(0, lines.indexOf(QStringLiteral("started"))).filter(QRegularExpression(QStringLiteral("^box: ")));
        const QStringList boxesLater = lines.mid(lines.indexOf(QStringLiteral("started"))).filter(QRegularExpression(QStringLiteral("^box: ")));
        if (c.box) {
            // The limit rounded down, the need up, as the room's figures.
            const qint64 MB = 1 << 20, need = before.size() + MB;
            const QString box = QString::fromUtf8(c.box)
                                    .arg(c.limit < MB ? QStringLiteral("%1 kB").arg(c.limit >> 10)
                                                      : QStringLiteral("%1,%2 MB").arg(c.limit / MB).arg(c.limit * 10 / MB % 10))
                                    .replace(QStringLiteral("{need}"), QStringLiteral("%1,%2 MB")
                                                                           .arg((need * 10 + MB - 1) / MB / 10)
                                                                           .arg((need * 10 + MB - 1) / MB % 10));
            ASSERT_EQ(boxesOfTheStart.size(), 3) << output.toStdString();
            EXPECT_TRUE(boxesOfTheStart[0].startsWith(box)) << boxesOfTheStart[0].toStdString() << "\n" << box.toStdString();
            // Without its database the program still opens the estimate (the title page's box is
            // the estimate window's: this home lacks its definitions) and names the register it
            // cannot read; the estimate is saved under its new name where the limit lets it be
            // written. The database is as it was (none on a first start), the engine's temporary
            // name unused.
            EXPECT_EQ(boxesOfTheStart.mid(1),
                      (QStringList{QStringLiteral("box: Brak pliku <Strona.xml> definicji strony tytułowej kosztorysu"),
                                   QStringLiteral("box: Program działa bez bazy danych, a katalogi (*.q7k) i rejestry (*.q7r) wczytuje do "
                                                  "niej, dlatego nie wczytał:  <%1>")
                                       .arg(prices)}))
                << output.toStdString();
            EXPECT_EQ(lines.contains(QStringLiteral("saved")), c.limit > 0) << output.toStdString();
            EXPECT_EQ(bytes(database), before);
            EXPECT_EQ(QFileInfo::exists(database), c.again);
            EXPECT_FALSE(QFileInfo::exists(TFQ7CDataSql::CreationName(database)));
        } else {
            EXPECT_TRUE(boxesOfTheStart.filter(QStringLiteral("rozmiar pliku")).isEmpty()) << output.toStdString();
            EXPECT_TRUE(lines.contains(QStringLiteral("rms open"))) << output.toStdString();
            EXPECT_TRUE(lines.contains(QStringLiteral("saved"))) << output.toStdString();
            EXPECT_TRUE(QFileInfo::exists(database));
        }
        if (c.limit == 0) {
            // Neither the estimate under its new name, told as every refused write, nor the
            // settings, told at the close in the same words.
            EXPECT_FALSE(QFileInfo::exists(user));
            EXPECT_FALSE(QFileInfo::exists(saveAs));
            ASSERT_EQ(boxesLater.size(), 2) << output.toStdString();
            EXPECT_EQ(boxesLater[0], QStringLiteral("box: Niepowodzenie zapisu pliku kosztorysu.  Nie można zapisać nowej treści pliku "
                                                    "<%1>: brak miejsca na plik tej wielkości (przekroczony największy dozwolony "
                                                    "rozmiar pliku).")
                                         .arg(saveAs));
            EXPECT_TRUE(boxesLater.value(1).startsWith(
                QStringLiteral("box: Niepowodzenie zapisu ustawień programu. Nie można zapisać nowej treści pliku <%1>: brak "
                               "miejsca na plik tej wielkości (przekroczony największy dozwolony rozmiar pliku).")
                    .arg(user)))
                << output.toStdString();
        } else {
            // The settings it wrote are there: the main window's place, kept at the close.
            EXPECT_TRUE(boxesLater.isEmpty()) << output.toStdString();
            const QByteArray kept = bytes(user);
            EXPECT_TRUE(kept.contains("[HKEY_CURRENT_USER\\Software\\Tarvio\\R7Iduvada\\Q7CMain]")) << kept.constData();
            EXPECT_TRUE(kept.contains("\"Placement\"=\"")) << kept.constData();
        }
    }
}

// A table of the engine's lock folder that grows once the disk is full: its new pages get the
// blocks the program kept in reserve beside the tables when the first was made. The engine
// maps the grown size whatever ftruncate answers and writes to it, which on a disk without a
// block to give ended the process (SIGBUS). A growth larger than the reserve is refused, and so
// is the mapping of its size: the engine's error, the table as it was.
TEST(EmbeddedEngine, LockTableGrownOnAFullDiskTakesTheReserve)
{
    SmallDisk disk(QStringLiteral("growlocks"), "16m");
    if (!disk.mounted)
        GTEST_SKIP() << "no file system of the test's own: mounting tmpfs needs root (CAP_SYS_ADMIN): " << disk.error.toStdString();
    const QString go = q7test::freshDir(QStringLiteral("growlocks-go")) + QStringLiteral("/go");
    QProcess probe;
    probe.start(QStringLiteral(Q7_STARTPROBE), {QStringLiteral("table"), disk.path, go, QStringLiteral("1048576,3145728")});
    QByteArray out;
    ASSERT_TRUE(waitForOutput(probe, out, "made\n")) << out.constData();
    ASSERT_TRUE(disk.setFree(0));
    QFile(go).open(QIODevice::WriteOnly);
    const bool ended = probe.waitForFinished(q7test::kPatienceMs) || probe.state() == QProcess::NotRunning;
    out += probe.readAllStandardOutput();
    ASSERT_TRUE(ended) << out.constData();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << "ended by a signal: " << out.constData();
    EXPECT_EQ(probe.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.endsWith("made\ngrown\nrefused: ENOSPC\n")) << out.constData();
}

// A table of the engine's lock folder grown past the process's file size limit (ulimit -f),
// which no check at the start can rule out: its size stays, and the mapping of the new size is
// refused, which the engine tells as its error keeping the table it had. The engine maps the new
// size whatever ftruncate answered and writes to it: a page past the file's end ended the
// process (SIGBUS). A growth within the limit goes on as ever, also after a refusal.
TEST(EmbeddedEngine, LockTableGrownPastTheFileSizeLimitIsRefusedNotTouched)
{
    struct Case {
        qint64 limit;
        const char* growths;
        const char* out;
    };
    const Case cases[] = {
        {512 << 10, "1048576", "made\nrefused: EFBIG\n"},
        {2 << 20, "1048576,1048576,65536", "made\ngrown\nrefused: EFBIG\ngrown\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.growths);
        const QString folder = q7test::freshDir(QStringLiteral("limitlocks"));
        const QString go = folder + QStringLiteral("/go");
        QFile(go).open(QIODevice::WriteOnly);
        QProcess probe;
        // As `ulimit -f` sets it, the signal of a write past it at its default until the probe
        // ignores it as the program does (this test's own process ignores it).
        const qint64 limit = c.limit;
        probe.setChildProcessModifier([limit] {
            ::signal(SIGXFSZ, SIG_DFL);
            const struct rlimit size {rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
        probe.start(QStringLiteral(Q7_STARTPROBE), {QStringLiteral("table"), folder, go, QString::fromLatin1(c.growths)});
        const bool ended = probe.waitForFinished(q7test::kPatienceMs) || probe.state() == QProcess::NotRunning;
        const QByteArray out = probe.readAllStandardOutput();
        ASSERT_TRUE(ended) << out.constData();
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << "ended by a signal: " << out.constData();
        EXPECT_EQ(probe.exitCode(), 0) << out.constData();
        EXPECT_EQ(out, QByteArray(c.out));
    }
}

namespace {

// The real program in a fresh home of its own, with its trace on.
class RealProgram {
public:
    explicit RealProgram(const QString& name, const QString& registry)
        : home(q7test::freshDir(QStringLiteral("home-") + name)),
          data(home + QStringLiteral("/.local/share/Q7Ctrl"))
    {
        QDir().mkpath(data);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("Q7_REGISTRY_DIR"), registry);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("FIREBIRD_LOCK"));
        env.remove(QStringLiteral("FIREBIRD_TMP"));
        // A runtime folder of its own (the engine's lock tables go there), never the user's.
        const QString runtime = q7test::freshDir(QStringLiteral("runtime-") + name);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home);
        process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~RealProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(q7test::kPatienceMs);
        }
    }
    bool start()
    {
        process.start(QStringLiteral(Q7CTRL_FILE), {});
        return process.waitForStarted(q7test::kPatienceMs);
    }
    QString trace() const
    {
        QFile f(home + QStringLiteral("/Out.txt"));
        return f.open(QIODevice::ReadOnly) ? q7::fromCp1250(f.readAll()) : QString();
    }
    bool waitForTrace(const QString& text, int ms = q7test::kPatienceMs)
    {
        QDeadlineTimer deadline(ms);
        while (!trace().contains(text) && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
            QThread::msleep(50);
        return trace().contains(text);
    }
    // TERM, then the end of the program (generous: the machine may be loaded).
    bool terminate()
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        return process.waitForFinished(q7test::kPatienceMs);
    }
    QString lockFile() const { return data + QStringLiteral("/Q7cApplicationMutex.lock"); }

    QString home, data;
    QProcess process;
};

}

// TERM ends the program as a normal exit does, in every state: running, and with a modal box
// up (the failed database's error box); the lock is given back, the files are closed.
TEST_F(StartupTest, TermEndsTheProgramAsANormalExit)
{
    q7::machineHive().writeInteger(TQ7CReg::ProductKey(), QStringLiteral("TRACEOUT"), 1);
    {
        RealProgram program(QStringLiteral("term-running"), reg.path());
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.waitForTrace(QStringLiteral("Uruchomienie zakończone"))) << (program.trace()).toStdString();
        EXPECT_TRUE(QFileInfo::exists(program.lockFile()));
        ASSERT_TRUE(program.terminate()) << (program.trace()).toStdString();
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.process.exitCode(), 0);
        EXPECT_TRUE(program.trace().contains(QStringLiteral("Zakończenie programu na sygnał"))) << (program.trace()).toStdString();
        EXPECT_FALSE(QFileInfo::exists(program.lockFile()));
        // The database was closed and is complete.
        prompts->boxes.clear();
        TFQ7CDataSql sql;
        EXPECT_TRUE(sql.OpenMainDatabase(program.data));
        EXPECT_TRUE(prompts->boxes.isEmpty());
    }
    // Modal boxes: the failed database's error box (a file that is no database), and the
    // question about the file an older program left when killed while making it.
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* trace;
    };
    for (const Case& c : {Case{"error", QByteArray(16384, 'x'), "Niepowodzenie otwarcia bazy danych"},
                          Case{"question", QByteArray(24576, '\0') + QByteArray(8192, '\1'), "Niedokończone tworzenie bazy danych"}}) {
        RealProgram program(QStringLiteral("term-") + QLatin1String(c.name), reg.path());
        QFile f(program.data + QStringLiteral("/Q7CTRL.Q7B"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.waitForTrace(QString::fromUtf8(c.trace))) << c.name << ": " << (program.trace()).toStdString();
        // The box is shown right after the trace line.
        QThread::msleep(500);
        ASSERT_TRUE(program.terminate()) << c.name << ": " << (program.trace()).toStdString();
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(program.process.exitCode(), 0) << c.name;
        EXPECT_FALSE(QFileInfo::exists(program.lockFile())) << c.name;
        EXPECT_FALSE(program.trace().contains(QStringLiteral("Uruchomienie zakończone"))) << c.name << ": " << (program.trace()).toStdString();
        // Ended with the question unanswered: nothing was made anew.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.bytes) << c.name;
    }
}

namespace {

// Whether an abstract socket of that display number is bound (a display of a test running
// beside this one: the namespace is the machine's).
bool AbstractDisplayInUse(int n)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(n);
    std::memcpy(addr.sun_path + 1, path.constData(), size_t(path.size()));
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size()));
    const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return !refused;
}

// Whether an X server holds the lock of that display number: the lock names its process. The
// files of one that was killed stay behind, and are no server's.
bool DisplayLockHeld(int n)
{
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(n));
    if (!lock.open(QIODevice::ReadOnly))
        return lock.exists();
    bool ok = false;
    const pid_t pid = pid_t(lock.readAll().trimmed().toLong(&ok));
    return !ok || pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Whether a server listens at the socket file of that display number.
bool FileDisplayInUse(int n)
{
    const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(n);
    if (!QFileInfo::exists(QString::fromLatin1(path)))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return !refused;
}

// A display number nobody serves (no server's lock, nothing listening), apart from the numbers
// the tests' own displays take first. What a killed server left is nobody's: the X library
// finds nothing there, and a server started on it takes it over.
QString FreeDisplay()
{
    for (int n = 620; n < 640; ++n)
        if (!DisplayLockHeld(n) && !FileDisplayInUse(n) && !AbstractDisplayInUse(n))
            return QStringLiteral(":%1").arg(n);
    return {};
}

// The environment variables of the display, set while it lives.
struct DisplayEnvironment {
    explicit DisplayEnvironment(const QByteArray& display, const QByteArray& platform)
    {
        for (const char* name : kNames)
            saved.append(qgetenv(name));
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", platform);
        qunsetenv("WAYLAND_DISPLAY");
    }
    ~DisplayEnvironment()
    {
        for (int i = 0; i < 3; ++i)
            saved[i].isNull() ? qunsetenv(kNames[i]) : qputenv(kNames[i], saved[i]);
    }
    static constexpr const char* kNames[3] = {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
    QList<QByteArray> saved;
};

}

// Without its display the program cannot start: it says so in Polish and ends with code 1,
// where Qt's X11 plug-in ended it by abort() at once (no window, and with its error output lost,
// no word). A display that comes a moment late (a virtual one still starting) is waited for; on
// another platform nothing is looked at.
TEST(ProgramStart, DisplayThatCannotBeReachedIsToldInsteadOfAnAbort)
{
    const QString display = FreeDisplay();
    ASSERT_FALSE(display.isEmpty());
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = q7test::freshDir(QStringLiteral("home-nodisplay"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(Q7CTRL_FILE), {home + QStringLiteral("/kosztorys.q7x")});
        ASSERT_TRUE(program.waitForFinished(q7test::kPatienceMs));
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(program.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Nie można połączyć się z ekranem \"%1\"").arg(display))) << err.toStdString();
    }
    {
        DisplayEnvironment env(QByteArray(), "xcb");
        EXPECT_TRUE(DisplayProblem(0).startsWith(QStringLiteral("Brak ekranu"))) << DisplayProblem(0).toStdString();
    }
    {
        DisplayEnvironment env(display.toLocal8Bit(), "offscreen");
        EXPECT_TRUE(DisplayProblem(0).isEmpty());
    }
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "no Xvfb for the display that comes late (scripts/install-deps installs it)";
    DisplayEnvironment env(display.toLocal8Bit(), "xcb");
    QProcess late;
    late.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.5; exec Xvfb %1 -screen 0 640x480x24 -nolisten tcp").arg(display)});
    ASSERT_TRUE(late.waitForStarted(q7test::kPatienceMs));
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(DisplayProblem(q7test::kPatienceMs), QString());
    EXPECT_GE(waited.elapsed(), 400);
    // Ended as a server is, so that it takes its lock and socket files along.
    late.terminate();
    if (!late.waitForFinished(q7test::kPatienceMs))
        late.kill();
    late.waitForFinished(q7test::kPatienceMs);
}

namespace {

// A display number free for an abstract socket of the test's own (no file of an X server's).
int FreeAbstractDisplay(int from, int* listener)
{
    for (int n = from; n < from + 100; ++n) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            continue;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(n);
        std::memcpy(addr.sun_path + 1, path.constData(), size_t(path.size()));
        const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size()));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0 && ::listen(fd, 8) == 0) {
            *listener = fd;
            return n;
        }
        ::close(fd);
    }
    return -1;
}

// An X display of the test's own on a free display number, as an abstract socket (where the X
// library looks first; no file is made): it takes connections and, with answers > 0, answers
// that many with a welcome, each lateMs after taking its connection, and is gone after the last
// (nobody listens any more); with answers < 0 it never answers a connection it took. One that
// starts anew when its last client goes (an X server's default) answers every connection and
// keeps it open until its client closes it, and is gone once none is open: a server starting
// anew refuses what comes meanwhile.
class FakeDisplay {
public:
    enum { StartsAnewWhenLastGoes = 0 };
    explicit FakeDisplay(int answers, int lateMs = 0) : m_lateMs(lateMs)
    {
        const int n = FreeAbstractDisplay(600, &m_listener);
        if (n >= 0)
            name = QStringLiteral(":%1").arg(n);
        if (m_listener >= 0 && ::pipe2(m_stop, O_CLOEXEC) == 0)
            m_thread = std::thread([this, answers] { Serve(answers); });
    }
    ~FakeDisplay()
    {
        if (m_thread.joinable()) {
            [[maybe_unused]] const ssize_t n = ::write(m_stop[1], "x", 1);
            m_thread.join();
        }
        for (int fd : {m_listener, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }
    QString name;

private:
    void Serve(int answers)
    {
        std::vector<int> held;
        // Of a display that starts anew when its last client goes: its clients' connections.
        std::vector<int> open;
        for (;;) {
            std::vector<pollfd> p = {{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (int c : open)
                p.push_back({c, POLLIN, 0});
            if (::poll(p.data(), nfds_t(p.size()), -1) < 0 && errno == EINTR)
                continue;
            if (p[0].revents)
                break;
            for (size_t i = 2; i < p.size(); ++i) {
                char byte;
                if (p[i].revents && ::read(p[i].fd, &byte, 1) <= 0) {
                    ::close(p[i].fd);
                    open.erase(std::find(open.begin(), open.end(), p[i].fd));
                    if (open.empty() && m_listener >= 0) {
                        ::close(m_listener);
                        m_listener = -1;
                    }
                }
            }
            if (m_listener < 0 || !(p[1].revents & POLLIN))
                continue;
            const int c = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            if (answers < 0) {
                held.push_back(c);
                continue;
            }
            if (answers != StartsAnewWhenLastGoes && --answers == 0) {
                // Gone before its last welcome is out: every later connection is refused.
                ::close(m_listener);
                m_listener = -1;
            }
            if (m_lateMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_lateMs));
            // The client's opening (12 bytes and its authorisation, none here), then a welcome
            // of protocol 11.0 with no screens: all the X library looks at to connect.
            char request[256];
            [[maybe_unused]] const ssize_t got = ::read(c, request, sizeof request);
            const unsigned char welcome[40] = {1,    0, 11, 0, 0, 0, 8, 0,       // success, 11.0, 8 words follow
                                               0,    0, 0,  0,                   // release
                                               0,    0, 32, 0,                   // resource id base
                                               0xff, 0xff, 0x1f, 0,              // resource id mask
                                               0,    0, 0,  0,                   // motion buffer
                                               0,    0, 0xff, 0xff,              // vendor length, longest request
                                               0,    0, 0,  0, 8, 32, 8, 255,    // no screens or formats, units, keycodes
                                               0,    0, 0,  0};
            [[maybe_unused]] const ssize_t put = ::write(c, welcome, sizeof welcome);
            if (answers == StartsAnewWhenLastGoes)
                open.push_back(c);
            else
                ::close(c);
        }
        for (int c : held)
            ::close(c);
        for (int c : open)
            ::close(c);
    }
    int m_lateMs;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

}

// A display that takes the connection and never answers, and one that is gone between the
// program's own look and Qt's connection: the program says so in Polish and ends with code 1,
// where it waited for ever on the first, and Qt's X11 plug-in ended it by abort() on the second.
TEST(ProgramStart, SilentOrVanishingDisplayIsToldAndEndsTheStart)
{
    struct Case {
        const char* what;
        int answers;
        const char* told;
    };
    const Case cases[] = {
        {"display gone after the program's look", 1,
         "Nie można połączyć się z ekranem \"%1\" (zmienna DISPLAY) - program nie może działać bez ekranu."},
        {"silent display", -1, "Ekran \"%1\" (zmienna DISPLAY) nie odpowiada - program nie może działać bez ekranu."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisplay display(c.answers);
        ASSERT_FALSE(display.name.isEmpty()) << "no free display number";
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = q7test::freshDir(QStringLiteral("home-fakedisplay"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("DISPLAY"), display.name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(Q7CTRL_FILE), {});
        const bool ended = program.waitForFinished(q7test::kPatienceMs);
        if (!ended) {
            program.kill();
            program.waitForFinished(q7test::kPatienceMs);
        }
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        ASSERT_TRUE(ended) << "still waiting for the display";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(program.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Q7Ctrl: ") + QString::fromUtf8(c.told).arg(display.name))) << err.toStdString();
    }
}

// A display that took the connection is given a second at least to answer, then told as not
// answering; Q7_DISPLAY_ANSWER_MS, where it is a number of milliseconds, gives it that long (the
// start tests' own displays, served on a busy machine, are given what only a hang reaches).
TEST(ProgramStart, DisplaySlowToAnswerIsGivenTheTimeSet)
{
    struct Case {
        const char* what;
        int answers;   // of the display, as FakeDisplay takes them
        int lateMs;
        const char* answerMs;   // Q7_DISPLAY_ANSWER_MS; null: not set
        bool answered;
    };
    const QByteArray patience = QByteArray::number(q7test::kPatienceMs);
    const Case cases[] = {
        {"silent, nothing set", -1, 0, nullptr, false},
        {"silent, a time that is no number", -1, 0, "zaraz", false},
        {"late past the second, a time set", 1, 1500, patience.constData(), true},
    };
    const bool wasSet = qEnvironmentVariableIsSet("Q7_DISPLAY_ANSWER_MS");
    const QByteArray saved = qgetenv("Q7_DISPLAY_ANSWER_MS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisplay display(c.answers, c.lateMs);
        ASSERT_FALSE(display.name.isEmpty()) << "no free display number";
        DisplayEnvironment env(display.name.toLocal8Bit(), "xcb");
        c.answerMs ? qputenv("Q7_DISPLAY_ANSWER_MS", c.answerMs) : qunsetenv("Q7_DISPLAY_ANSWER_MS");
        const QString problem = DisplayProblem(0);
        if (c.answered)
            EXPECT_EQ(problem, QString());
        else
            EXPECT_EQ(problem, QStringLiteral("Ekran \"%1\" (zmienna DISPLAY) nie odpowiada - program nie może działać bez ekranu.").arg(display.name));
    }
    wasSet ? qputenv("Q7_DISPLAY_ANSWER_MS", saved) : qunsetenv("Q7_DISPLAY_ANSWER_MS");
}

// An X server starts anew when its last client goes (Xvfb's default) and refuses connections
// meanwhile: the program's look at the display keeps its connection until Qt has made its own,
// where Qt's X11 plug-in, connecting just after the look had closed the only one, now and then
// could not connect and ended the program by abort().
TEST(ProgramStart, LookAtTheDisplayKeepsItUntilQtConnects)
{
    FakeDisplay display(FakeDisplay::StartsAnewWhenLastGoes);
    ASSERT_FALSE(display.name.isEmpty()) << "no free display number";
    DisplayEnvironment env(display.name.toLocal8Bit(), "xcb");
    {
        TDisplayHold hold;
        ASSERT_EQ(DisplayProblem(q7test::kPatienceMs, &hold), QString());
        EXPECT_TRUE(hold.Holds());
        // Qt's connection, made as the look makes one, while the look's is held.
        EXPECT_EQ(DisplayProblem(q7test::kPatienceMs), QString()) << "the display started anew after the look";
    }
    // Without a hold the display is gone once it has seen the last look end.
    const QString gone =
        QStringLiteral("Nie można połączyć się z ekranem \"%1\" (zmienna DISPLAY) - program nie może działać bez ekranu.").arg(display.name);
    EXPECT_TRUE(q7test::WaitUntil([&] { return DisplayProblem(0) == gone; })) << DisplayProblem(0).toStdString();
}

namespace {

// A connected pair over a listener: the client's end and the server's (accepted) end.
std::pair<int, int> ConnectTo(int listener)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return {-1, -1};
    const int client = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        ::close(client);
        return {-1, -1};
    }
    return {client, ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)};
}

}

// What the program reads, with calls a signal handler may make, to tell that the display went
// away while Qt set up its screen: the display refusing connections (gone), or its connection
// to this process ended by it (broken); nothing else, so that a crash of another cause stays a
// crash. Displays of this machine (abstract socket, "unix:" form) and over TCP; a form the watch
// does not know tells nothing.
TEST(DisplayWatch, TellsTheDisplayGoneOrItsConnectionEndedAndNothingElse)
{
    enum Form { Local, UnixForm, Tcp, Path };
    struct Case {
        const char* what;
        Form form;
        bool connected;      // the process holds a connection to the display
        bool ended;          // the display ended it
        bool listening;      // the display still takes connections
        bool otherEnded;     // a connection to something else was ended
        TDisplayLoss loss;
    };
    const Case cases[] = {
        {"display serving", Local, true, false, true, false, TDisplayLoss::None},
        {"connection ended by the display", Local, true, true, true, false, TDisplayLoss::Broken},
        {"display gone, connection open", Local, true, false, false, false, TDisplayLoss::Gone},
        {"display gone with the connection", Local, true, true, false, false, TDisplayLoss::Gone},
        {"no connection, display serving", Local, false, false, true, false, TDisplayLoss::None},
        {"another connection ended", Local, true, false, true, true, TDisplayLoss::None},
        {"unix: form, connection ended", UnixForm, true, true, true, false, TDisplayLoss::Broken},
        {"over TCP, connection ended", Tcp, true, true, true, false, TDisplayLoss::Broken},
        {"over TCP, serving", Tcp, true, false, true, false, TDisplayLoss::None},
        {"a socket path, all gone", Path, true, true, false, false, TDisplayLoss::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int listener = -1;
        const int n = FreeAbstractDisplay(640, &listener);
        ASSERT_GE(n, 0) << "no free display number";
        QByteArray display = ":" + QByteArray::number(n);
        if (c.form == UnixForm)
            display = "unix:" + QByteArray::number(n) + ".0";
        if (c.form == Path)
            display = "/tmp/launch-q7/org.x:" + QByteArray::number(n);
        if (c.form == Tcp) {
            // Port 6000 + n on the loopback: a display over TCP.
            ::close(listener);
            listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(6000 + n));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0) {
                ::close(listener);
                continue;   // the port is somebody else's
            }
            display = "127.0.0.1:" + QByteArray::number(n) + ".0";
        }
        std::vector<int> open;
        if (c.connected) {
            const auto [client, server] = ConnectTo(listener);
            ASSERT_GE(client, 0);
            ASSERT_GE(server, 0);
            open.push_back(client);
            if (c.ended)
                ::close(server);
            else
                open.push_back(server);
        }
        if (c.otherEnded) {
            int other = -1;
            ASSERT_GE(FreeAbstractDisplay(n + 1, &other), 0);
            const auto [client, server] = ConnectTo(other);
            ASSERT_GE(client, 0);
            ::close(server);
            ::close(other);
            open.push_back(client);
        }
        if (!c.listening) {
            ::close(listener);
            listener = -1;
        }
        EXPECT_EQ(TDisplayWatch(display).Loss(), c.loss) << display.constData();
        for (int fd : open)
            ::close(fd);
        if (listener >= 0)
            ::close(listener);
    }
}

namespace {

// A display that dies while Qt sets it up: a real X server (Xvfb) behind a relay of the test's
// own on an abstract socket. The relay passes the first connection (the program's own look)
// whole; on the second (Qt's) it passes the server's first `cut` bytes and then ends it, and,
// when it dies, takes no connection any more: the display is gone, or has ended Qt's
// connection, at a chosen point of Qt's set-up.
class DyingDisplay {
public:
    // serverPath: the X server's socket file.
    DyingDisplay(const QByteArray& serverPath, qint64 cut, bool dies = true) : m_serverPath(serverPath), m_cut(cut), m_dies(dies)
    {
        number = FreeAbstractDisplay(660, &m_listener);
        if (number >= 0 && ::pipe2(m_stop, O_CLOEXEC) == 0)
            m_thread = std::thread([this] { Serve(); });
    }
    ~DyingDisplay()
    {
        if (m_thread.joinable()) {
            [[maybe_unused]] const ssize_t n = ::write(m_stop[1], "x", 1);
            m_thread.join();
        }
        for (int fd : {m_listener, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }
    int number = -1;
    // The size of the server's welcome (its first answer), and the bytes Qt's connection got.
    std::atomic<qint64> welcome{0}, given{0};

private:
    struct Pair {
        int client, server;
        int index;
        qint64 sent = 0;
    };
    void Serve()
    {
        std::vector<Pair> pairs;
        int accepted = 0;
        char buffer[65536];
        for (;;) {
            std::vector<pollfd> p{{m_stop[0], POLLIN, 0}};
            if (m_listener >= 0)
                p.push_back({m_listener, POLLIN, 0});
            for (const Pair& pair : pairs) {
                p.push_back({pair.client, POLLIN, 0});
                p.push_back({pair.server, POLLIN, 0});
            }
            if (::poll(p.data(), p.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (p[0].revents)
                break;
            size_t at = 1;
            if (m_listener >= 0) {
                if (p[at].revents & POLLIN) {
                    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    sockaddr_un address{};
                    address.sun_family = AF_UNIX;
                    std::memcpy(address.sun_path, m_serverPath.constData(), size_t(m_serverPath.size()));
                    if (client >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                        pairs.push_back({client, server, ++accepted});
                    } else {
                        for (int fd : {client, server})
                            if (fd >= 0)
                                ::close(fd);
                    }
                }
                ++at;
            }
            std::vector<Pair> kept;
            for (size_t i = 0; i < pairs.size(); ++i) {
                Pair pair = pairs[i];
                const short fromClient = i * 2 + at < p.size() ? p[i * 2 + at].revents : 0;
                const short fromServer = i * 2 + at + 1 < p.size() ? p[i * 2 + at + 1].revents : 0;
                bool over = false;
                if (fromClient) {
                    const ssize_t n = ::read(pair.client, buffer, sizeof buffer);
                    over = n <= 0 || !WriteAll(pair.server, buffer, n);
                }
                if (!over && fromServer) {
                    ssize_t n = ::read(pair.server, buffer, sizeof buffer);
                    if (n > 0 && pair.sent == 0 && n >= 8)
                        welcome.store(8 + 4 * qint64(uchar(buffer[6]) | (uchar(buffer[7]) << 8)));
                    const bool cutHere = pair.index == 2 && m_cut >= 0 && n > 0 && pair.sent + n >= m_cut;
                    if (cutHere)
                        n = ssize_t(m_cut - pair.sent);
                    over = n < 0 || (n == 0 && !cutHere) || !WriteAll(pair.client, buffer, n);
                    pair.sent += std::max<ssize_t>(n, 0);
                    if (pair.index == 2)
                        given.store(pair.sent);
                    if (cutHere) {
                        // This connection ended; a display that dies takes no new one.
                        over = true;
                        if (m_dies) {
                            ::close(m_listener);
                            m_listener = -1;
                        }
                    }
                }
                if (over) {
                    ::close(pair.client);
                    ::close(pair.server);
                } else {
                    kept.push_back(pair);
                }
            }
            pairs = std::move(kept);
        }
        for (const Pair& pair : pairs) {
            ::close(pair.client);
            ::close(pair.server);
        }
    }
    static bool WriteAll(int fd, const char* data, ssize_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }
    QByteArray m_serverPath;
    qint64 m_cut;
    bool m_dies;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// A virtual X server of the test's own on a free display number, answering once made; empty
// path when none started.
class VirtualServer {
public:
    VirtualServer()
    {
        for (int n = 700; n < 800; ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_process.setStandardErrorFile(QProcess::nullDevice());
            m_process.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                                     QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                     // A server that starts anew when its last client goes drops the
                                                     // connections that come meanwhile.
                                                     QStringLiteral("-noreset"),
                                                     // Its socket is there long before it answers (on a busy
                                                     // machine, seconds): its number is written once it does.
                                                     QStringLiteral("-displayfd"), QStringLiteral("1")});
            QByteArray out;
            const bool started = m_process.waitForStarted(q7test::kPatienceMs) && q7test::WaitUntil([&] {
                m_process.waitForReadyRead(100);
                out += m_process.readAllStandardOutput();
                return out.contains('\n') || m_process.state() == QProcess::NotRunning;
            });
            if (started && m_process.state() == QProcess::Running && out.trimmed() == QByteArray::number(n)) {
                path = "/tmp/.X11-unix/X" + QByteArray::number(n);
                return;
            }
            m_process.kill();
            m_process.waitForFinished(q7test::kPatienceMs);
        }
    }
    ~VirtualServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(q7test::kPatienceMs)) {
                m_process.kill();
                m_process.waitForFinished(q7test::kPatienceMs);
            }
        }
    }
    QByteArray path;

private:
    QProcess m_process;
};

struct Made {
    bool ended = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
    QString out, err;
    QString waited;   // why the wait ended without the end, when it did
};

// The program's making of its application object (startprobe display, as main() makes it), or
// the program itself, on Qt's X11 platform unless the changes of the environment (a null value
// removes the variable) say otherwise. A session of X11: no Wayland display.
Made MakeWith(const QString& program, const QStringList& args, const QList<std::pair<QString, QString>>& changes)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = q7test::freshDir(QStringLiteral("home-dying-display"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A display that took the connection, the relay and the X server behind it, is given what
    // only a hang reaches to answer, on a busy machine too (a refused one is still tried for
    // the program's own seconds).
    env.insert(QStringLiteral("Q7_DISPLAY_ANSWER_MS"), QString::number(q7test::kPatienceMs));
    for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM_PLUGIN_PATH"})
        env.remove(QLatin1String(name));
    for (const auto& [name, value] : changes)
        value.isNull() ? env.remove(name) : env.insert(name, value);
    QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    p.setProcessEnvironment(env);
    // The crashes and aborts some starts end with leave no core file behind.
    p.setChildProcessModifier([] {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    });
    p.start(program, args);
    Made made;
    made.ended = p.waitForFinished(q7test::kPatienceMs);
    if (!made.ended) {
        made.waited = QStringLiteral("%1 (%2)").arg(p.errorString()).arg(int(p.error()));
        p.kill();
        p.waitForFinished(q7test::kPatienceMs);
    }
    made.status = p.exitStatus();
    made.code = p.exitCode();
    made.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    made.err = QString::fromLocal8Bit(p.readAllStandardError());
    return made;
}

// The same on the display of that number (DISPLAY).
Made MakeOn(const QString& program, const QStringList& args, int display)
{
    return MakeWith(program, args, {{QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display)}});
}

}

// The display dying while Qt sets up its screen, after the program's own look found it: at
// points of Qt's set-up through its end, the display's answers stop and it takes no connection
// any more, or it ends Qt's connection and goes on serving others. Qt's X11 plug-in then
// crashed (SIGSEGV) on the answers it never got, or ended the program by abort() with its own
// words only; a display that ended Qt's connection inside its welcome (the plug-in "could not
// connect") and went on serving others ended the start by abort() at every cut. Now each start
// either made its application object (the cut came after) or said in Polish what became of the
// display and ended with code 1; no signal ends it. The program itself too, where its making was
// cut.
TEST(ProgramStart, DisplayDyingWhileQtSetsItUpIsToldNotACrash)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "no Xvfb (scripts/install-deps installs it)";
    VirtualServer server;
    ASSERT_FALSE(server.path.isEmpty()) << "Xvfb did not start";
    const QString probe = QStringLiteral(Q7_STARTPROBE);
    // Uncut: made; the size of the welcome and of all Qt's set-up took.
    qint64 welcome = 0, whole = 0;
    {
        DyingDisplay display(server.path, -1);
        ASSERT_GE(display.number, 0);
        const Made made = MakeOn(probe, {QStringLiteral("display")}, display.number);
        ASSERT_TRUE(made.ended && made.status == QProcess::NormalExit && made.code == 0) << made.err.toStdString();
        ASSERT_TRUE(made.out.contains(QStringLiteral("made"))) << made.err.toStdString();
        welcome = display.welcome.load();
        whole = display.given.load();
    }
    ASSERT_GT(welcome, 0);
    ASSERT_GT(whole, welcome);
    struct Case {
        const char* what;
        bool dies;
        QList<qint64> within;   // cuts inside the welcome
        const char* told;
    };
    const Case cases[] = {
        {"display gone", true, {welcome / 2},
         "Q7Ctrl: Nie można połączyć się z ekranem \":%1\" (zmienna DISPLAY) - program nie może działać bez ekranu."},
        // Inside its first 8 bytes, its first 5000, and a byte short of its end.
        {"connection ended", false, {1, 8, welcome / 4, std::min<qint64>(5000, welcome - 2), welcome - 1},
         "Q7Ctrl: Połączenie z ekranem \":%1\" (zmienna DISPLAY) zostało przerwane - program nie może działać bez ekranu."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Within the welcome, then through Qt's set-up.
        QList<qint64> cuts = c.within;
        for (qint64 cut = welcome + 256; cut < whole; cut += 2048)
            cuts << cut;
        QList<qint64> toldAt;
        for (const qint64 cut : cuts) {
            SCOPED_TRACE(QStringLiteral("cut after %1 of %2 bytes").arg(cut).arg(whole).toStdString());
            DyingDisplay display(server.path, cut, c.dies);
            ASSERT_GE(display.number, 0);
            const Made made = MakeOn(probe, {QStringLiteral("display")}, display.number);
            ASSERT_TRUE(made.ended) << "still running: " << made.waited.toStdString();
            EXPECT_EQ(made.status, QProcess::NormalExit) << "ended by a signal: " << made.err.toStdString();
            // Made: the cut came after (how a program ends on a display lost later is the end
            // tests' matter). Never with its welcome cut short.
            if (made.out.contains(QStringLiteral("made"))) {
                EXPECT_GE(cut, welcome) << "made on a welcome cut short";
                continue;
            }
            EXPECT_EQ(made.code, 1) << made.err.toStdString();
            EXPECT_TRUE(made.err.contains(QString::fromUtf8(c.told).arg(display.number))) << made.err.toStdString();
            toldAt << cut;
        }
        // The cut came inside Qt's set-up often enough to matter.
        EXPECT_GE(toldAt.size(), c.within.size() + 2);
        // The program's own start, cut where the probe's was: inside the welcome and late.
        for (const qint64 cut : {toldAt.value(c.within.size() - 1, c.within.last()), toldAt.value(toldAt.size() - 1, c.within.last())}) {
            SCOPED_TRACE(QStringLiteral("program, cut after %1 bytes").arg(cut).toStdString());
            DyingDisplay display(server.path, cut, c.dies);
            const Made made = MakeOn(QStringLiteral(Q7CTRL_FILE), {}, display.number);
            ASSERT_TRUE(made.ended) << "still running: " << made.waited.toStdString();
            EXPECT_EQ(made.status, QProcess::NormalExit) << "ended by a signal: " << made.err.toStdString();
            EXPECT_EQ(made.code, 1) << made.err.toStdString();
            EXPECT_TRUE(made.err.contains(QString::fromUtf8(c.told).arg(display.number))) << made.err.toStdString();
        }
    }
}

// The display is looked at and its loss told only where Qt is to use X11. On another platform
// (QT_QPA_PLATFORM or -platform: offscreen, a name Qt does not know, wayland without its
// plug-in), with a DISPLAY no server answers, Qt's own words and its abort stay, where the
// program said "Nie można połączyć się z ekranem"; so does a genuine crash while the object is
// made (it was told as a lost display and ended with code 1), as it always did on a live X
// display; and so do Qt's words when its X11 plug-in cannot be loaded (a library of its own
// broken) with a live display. Where Qt is to use X11 all the same (xcb after a plug-in not
// installed, a Wayland session without the Wayland plug-in), the program says why in its words;
// with -display, of the display named there. Qt falling back to another platform after xcb
// starts with or without the display.
TEST(ProgramStart, DisplayIsLookedAtOnlyWhereQtUsesX11)
{
    const QString none = FreeDisplay();
    ASSERT_FALSE(none.isEmpty());
    // A live display: a real X server behind the relay, passing everything.
    std::unique_ptr<VirtualServer> server;
    std::unique_ptr<DyingDisplay> live;
    if (!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        server = std::make_unique<VirtualServer>();
        ASSERT_FALSE(server->path.isEmpty()) << "Xvfb did not start";
        live = std::make_unique<DyingDisplay>(server->path, -1);
        ASSERT_GE(live->number, 0);
    }
    const QString liveName = live ? QStringLiteral(":%1").arg(live->number) : QString();
    // The X11 plug-in's own library, as a file that cannot be loaded.
    const QString broken = q7test::freshDir(QStringLiteral("broken-qpa"));
    {
        QFile empty(broken + QStringLiteral("/libQt6XcbQpa.so.6"));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    const bool waylandInstalled =
        !QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms")).entryList({QStringLiteral("*wayland*")}).isEmpty();

    enum class Ending { Made, QtsFatal, Crash, Told };
    struct Case {
        const char* what;
        QList<std::pair<QString, QString>> env;
        QStringList args;
        bool needsLive;
        Ending ending;
        const char* told = nullptr;   // %1: the display
    };
    const QString platform = QStringLiteral("QT_QPA_PLATFORM"), display = QStringLiteral("DISPLAY");
    const QString crash = QStringLiteral("Q7_PROBE_CRASH_IN_MAKING"), one = QStringLiteral("1");
    const char* gone = "Q7Ctrl: Nie można połączyć się z ekranem \"%1\" (zmienna DISPLAY) - program nie może działać bez ekranu.";
    const QList<Case> cases = {
        {"offscreen", {{platform, QStringLiteral("offscreen")}, {display, none}}, {}, false, Ending::Made},
        {"a platform Qt does not know", {{platform, QStringLiteral("q7-none")}, {display, none}}, {}, false, Ending::QtsFatal},
        {"wayland without its plug-in", {{platform, QStringLiteral("wayland")}, {display, none}}, {}, false, Ending::QtsFatal},
        {"-platform naming one Qt does not know", {{display, none}}, {QStringLiteral("-platform"), QStringLiteral("q7-none")}, false, Ending::QtsFatal},
        {"offscreen, a crash while made", {{platform, QStringLiteral("offscreen")}, {display, none}, {crash, one}}, {}, false, Ending::Crash},
        {"xcb on a live display, a crash while made", {{display, liveName}, {crash, one}}, {}, true, Ending::Crash},
        {"xcb on a live display, its plug-in's library broken",
         {{display, liveName}, {QStringLiteral("LD_LIBRARY_PATH"), broken}}, {}, true, Ending::QtsFatal},
        {"xcb after a plug-in not installed", {{platform, QStringLiteral("q7-none;xcb")}, {display, none}}, {}, false, Ending::Told, gone},
        {"a Wayland session without the Wayland plug-in",
         {{platform, QString()}, {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("q7-none")}, {display, none}}, {}, false, Ending::Told, gone},
        {"offscreen after xcb", {{platform, QStringLiteral("xcb;offscreen")}, {display, none}}, {}, false, Ending::Made},
        {"-display naming a display no server answers", {{display, liveName}}, {QStringLiteral("-display"), none}, true, Ending::Told,
         "Q7Ctrl: Nie można połączyć się z ekranem \"%1\" (opcja -display) - program nie może działać bez ekranu."},
        {"-display naming a live display", {{display, none}}, {QStringLiteral("-display"), liveName}, true, Ending::Made},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsLive && !live) {
            std::cout << "no Xvfb (scripts/install-deps installs it): not tried: " << c.what << '\n';
            continue;
        }
        if (QByteArray(c.what).contains("Wayland session") && waylandInstalled) {
            std::cout << "the Wayland plug-in is installed: not tried: " << c.what << '\n';
            continue;
        }
        const Made made = MakeWith(QStringLiteral(Q7_STARTPROBE), QStringList{QStringLiteral("display")} + c.args, c.env);
        ASSERT_TRUE(made.ended) << "still running: " << made.waited.toStdString();
        const std::string err = made.err.toStdString();
        switch (c.ending) {
        case Ending::Made:
            EXPECT_EQ(made.status, QProcess::NormalExit) << err;
            EXPECT_EQ(made.code, 0) << err;
            EXPECT_TRUE(made.out.contains(QStringLiteral("made"))) << err;
            break;
        case Ending::QtsFatal:
            EXPECT_TRUE(made.err.contains(QStringLiteral("no Qt platform plugin could be initialized"))) << err;
            EXPECT_TRUE(made.err.contains(QStringLiteral("Available platform plugins are:"))) << err;
            EXPECT_EQ(made.status, QProcess::CrashExit) << err;
            EXPECT_EQ(made.code, SIGABRT) << err;
            break;
        case Ending::Crash:
            EXPECT_EQ(made.status, QProcess::CrashExit) << err;
            EXPECT_EQ(made.code, SIGSEGV) << err;
            break;
        case Ending::Told: {
            EXPECT_EQ(made.status, QProcess::NormalExit) << err;
            EXPECT_EQ(made.code, 1) << err;
            const QString where = c.args.contains(QStringLiteral("-display")) ? c.args.last() : none;
            EXPECT_TRUE(made.err.contains(QString::fromUtf8(c.told).arg(where))) << err;
            break;
        }
        }
        if (c.ending != Ending::Told)
            EXPECT_FALSE(made.err.contains(QStringLiteral("Q7Ctrl:"))) << err;
        EXPECT_FALSE(made.out.contains(QStringLiteral("made")) && c.ending != Ending::Made) << err;
    }
}

// Which display Qt is to use, decided as Qt 6.4 decides its platform: the -platform option over
// QT_QPA_PLATFORM over a Wayland session's "wayland;xcb" and plain "xcb"; of a list, the first
// entry whose plug-in is installed, X11 only when no plug-in after xcb could stand in for it;
// names in any case, with arguments after a colon. The display: -display's, else DISPLAY.
TEST(DisplayOfQt, DecidedAsQtDecidesItsPlatform)
{
    const QByteArray names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM_PLUGIN_PATH"};
    QList<std::optional<QByteArray>> saved;
    for (const QByteArray& name : names)
        saved << (qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt);
    const bool waylandInstalled =
        !QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms")).entryList({QStringLiteral("*wayland*")}).isEmpty();
    struct Case {
        const char* platform;   // QT_QPA_PLATFORM, none when null
        const char* wayland;    // WAYLAND_DISPLAY, none when null
        const char* session;    // XDG_SESSION_TYPE, none when null
        QList<QByteArray> args;
        bool x11;
        const char* display;
        bool option;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, {}, true, ":5", false},
        {"offscreen", nullptr, nullptr, {}, false, ":5", false},
        {"XCB:nograb", nullptr, nullptr, {}, true, ":5", false},
        {"q7-none;xcb", nullptr, nullptr, {}, true, ":5", false},
        {"xcb;q7-none", nullptr, nullptr, {}, true, ":5", false},
        {"offscreen;xcb", nullptr, nullptr, {}, false, ":5", false},
        {"xcb;offscreen", nullptr, nullptr, {}, false, ":5", false},
        {nullptr, nullptr, "x11", {}, true, ":5", false},
        // A Wayland session tries the Wayland plug-in first, when it is installed.
        {nullptr, "", nullptr, {}, !waylandInstalled, ":5", false},
        {nullptr, nullptr, "wayland", {}, !waylandInstalled, ":5", false},
        {"xcb", "wayland-0", "wayland", {}, true, ":5", false},
        {"offscreen", nullptr, nullptr, {"-platform", "xcb"}, true, ":5", false},
        {"xcb", nullptr, nullptr, {"--platform", "offscreen"}, false, ":5", false},
        {"offscreen", nullptr, nullptr, {"-qwindowtitle", "-platform", "xcb"}, false, ":5", false},
        {nullptr, nullptr, nullptr, {"-display", ":7", "Budowa.q7x"}, true, ":7", true},
        {nullptr, nullptr, nullptr, {"--display", ""}, true, ":5", false},
    };
    for (const Case& c : cases) {
        const QByteArray args = QList<QByteArray>(c.args).join(' ');
        SCOPED_TRACE(std::string(c.platform ? c.platform : "-") + " " + (c.wayland ? "WAYLAND_DISPLAY " : "") + (c.session ? c.session : "")
                     + " " + args.toStdString());
        const auto put = [](const char* name, const char* value) { value ? qputenv(name, value) : qunsetenv(name); };
        put("QT_QPA_PLATFORM", c.platform);
        put("WAYLAND_DISPLAY", c.wayland);
        put("XDG_SESSION_TYPE", c.session);
        qputenv("DISPLAY", ":5");
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
        QList<QByteArray> line{"Q7Ctrl"};
        line += c.args;
        std::vector<char*> argv;
        for (QByteArray& arg : line)
            argv.push_back(arg.data());
        const TQtDisplay display = QtDisplay(int(argv.size()), argv.data());
        EXPECT_EQ(display.x11, c.x11);
        EXPECT_EQ(display.name, QByteArray(c.display));
        EXPECT_EQ(display.option, c.option);
    }
    for (int i = 0; i < saved.size(); ++i)
        saved[i] ? qputenv(names[i].constData(), *saved[i]) : qunsetenv(names[i].constData());
}

// The engine's lock folder goes where a full home cannot reach it: the user's runtime folder
// when it is a folder of the user's alone, else the data folder; the temporary folder is the
// data folder's. A folder set in the environment stays.
TEST(EmbeddedEngine, LockFolderInTheRuntimeFolderElseTheDataFolder)
{
    const QByteArray lock = qgetenv("FIREBIRD_LOCK"), tmp = qgetenv("FIREBIRD_TMP"), runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString own = q7test::freshDir(QStringLiteral("fbfolders-runtime"));
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString shared = q7test::freshDir(QStringLiteral("fbfolders-shared"));
    QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    struct Case {
        const char* what;
        QString runtime;   // empty: none set
        bool inRuntime;
    };
    for (const Case& c : {Case{"runtime folder of the user's alone", own, true}, Case{"no runtime folder", QString(), false},
                          Case{"runtime folder others may enter", shared, false},
                          Case{"runtime folder that is not there", own + QStringLiteral("/none"), false},
                          Case{"relative runtime folder", QStringLiteral("run"), false}}) {
        SCOPED_TRACE(c.what);
        const QString dir = q7test::freshDir(QStringLiteral("fbfolders"));
        qunsetenv("FIREBIRD_LOCK");
        qputenv("FIREBIRD_TMP", "/given/tmp");
        c.runtime.isEmpty() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtime));
        PrepareEmbeddedEngine(dir);
        const QString expected = c.inRuntime ? c.runtime + QStringLiteral("/Q7Ctrl/firebird-lock") : dir + QStringLiteral("/firebird-lock");
        EXPECT_EQ(qgetenv("FIREBIRD_LOCK"), QFile::encodeName(expected));
        EXPECT_TRUE(QFileInfo(expected).isDir());
        // A folder the user set stays.
        EXPECT_EQ(qgetenv("FIREBIRD_TMP"), QByteArray("/given/tmp"));
        qputenv("FIREBIRD_LOCK", "/given/lock");
        qunsetenv("FIREBIRD_TMP");
        PrepareEmbeddedEngine(dir);
        EXPECT_EQ(qgetenv("FIREBIRD_LOCK"), QByteArray("/given/lock"));
        EXPECT_EQ(qgetenv("FIREBIRD_TMP"), QFile::encodeName(dir + QStringLiteral("/firebird-tmp")));
    }
    lock.isNull() ? qunsetenv("FIREBIRD_LOCK") : qputenv("FIREBIRD_LOCK", lock);
    tmp.isNull() ? qunsetenv("FIREBIRD_TMP") : qputenv("FIREBIRD_TMP", tmp);
    runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
}

// A data folder the program may not write to (a read-only home), with the database still to be
// made or already there: one box in the program's words with the engine's text as a detail.
TEST_F(StartupTest, ReadOnlyDataFolderIsToldOnce)
{
    struct Case {
        const char* name;
        bool withDatabase;
        const char* head;
    };
    for (const Case& c : {Case{"to be made", false, "Niepowodzenie utworzenia bazy danych programu <%1/Q7CTRL.Q7B>.\n\r"},
                          Case{"made", true, "Niepowodzenie otwarcia bazy danych.\n\rBłąd IBErrorCode="}}) {
        SCOPED_TRACE(c.name);
        prompts->boxes.clear();
        const QString dir = q7test::freshDir(QStringLiteral("startup-rohome-%1").arg(c.withDatabase));
        if (c.withDatabase) {
            TFQ7CDataSql sql;
            sql.Q7CDatabase.ForcedWrites = false;
            sql.Macs.ScriptFolder = dbtest::ShippedScripts();
            ASSERT_TRUE(sql.OpenMainDatabase(dir));
            QFile::setPermissions(dir + QStringLiteral("/Q7CTRL.Q7B"), QFile::ReadOwner);
        }
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
        {
            q7test::PermissionsBind bind;
            Shell shell;
            shell.main->DataFolder = dir;
            shell.main->ScriptFolder = dbtest::ShippedScripts();
            shell.main->show();
            shell.main->UMStartup();
            EXPECT_TRUE(shell.log.lines.isEmpty()) << (shell.log.lines.join(u',')).toStdString();
            EXPECT_FALSE(shell.action("FileNew")->isEnabled());
        }
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_EQ(prompts->boxes.size(), 1) << (prompts->boxTexts().join(u'|')).toStdString();
        const QString text = prompts->boxes[0].text;
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.head).arg(dir))) << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\n\r\\[.+\\]"), QRegularExpression::DotMatchesEverythingOption)))
            << text.toStdString();
        EXPECT_EQ(QDir(dir).entryList(QDir::Files), c.withDatabase ? QStringList{"Q7CTRL.Q7B"} : QStringList{});
    }
}

// A start whose settings file cannot be written (its disk full, its folder read-only): the
// settings store's warning about the file, and then a second box with the settings layer's
// English text ("Nie można zarejestrować biblioteki starych katalogów.\n\rFailed to set data for
// 'Library'"). Now the start shows that one warning and nothing more, and completes: its
// database open, its price lists loaded.
TEST_F(StartupTest, SettingsThatCannotBeWrittenAreToldOnceInTheWholeStart)
{
    struct Case {
        const char* what;
        bool fullDisk;   // else a read-only folder
        const char* text;   // %1: the settings folder
    };
    const Case cases[] = {
        {"read-only folder", false,
         "Niepowodzenie zapisu ustawień programu.\rNie można utworzyć nowego pliku w folderze <%1>: brak uprawnień.\rZmiany "
         "ustawień nie zostaną zachowane do następnego uruchomienia programu.\rSprawdź, czy ten plik i jego folder można "
         "zapisywać."},
        {"full disk", true,
         "Niepowodzenie zapisu ustawień programu.\rNie można zapisać nowej treści pliku <%1/machine.reg>: brak miejsca na "
         "dysku.\rZmiany ustawień nie zostaną zachowane do następnego uruchomienia programu.\rZwolnij miejsce na dysku."},
    };
    // A sound database of the program, copied into each start's data folder.
    const QString sound = q7test::freshDir(QStringLiteral("startup-settings-sound"));
    {
        TFQ7CDataSql sql;
        sql.Q7CDatabase.ForcedWrites = false;
        sql.Macs.ScriptFolder = dbtest::ShippedScripts();
        ASSERT_TRUE(sql.OpenMainDatabase(sound));
    }
    // The old-catalogue library's file, which a first start registers.
    const QString programFolder = q7test::freshDir(QStringLiteral("startup-settings-program"));
    QFile library(programFolder + QStringLiteral("/Q7Old.so"));
    ASSERT_TRUE(library.open(QIODevice::WriteOnly));
    library.close();
    InstallSettingsWriteWarning();
    struct Unhook {
        ~Unhook() { q7::setWriteFailureHook(nullptr); }
    } unhook;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<SmallDisk> disk;
        QString folder;
        if (c.fullDisk) {
            disk.emplace(QStringLiteral("startup-settings-disk"), "1m");
            if (!disk->mounted) {
                std::cout << "[  SKIPPED ] " << c.what << ": mounting tmpfs needs root: " << disk->error.toStdString() << std::endl;
                continue;
            }
            folder = disk->path;
            qputenv("Q7_REGISTRY_DIR", QFile::encodeName(folder));
            ASSERT_TRUE(disk->setFree(0));
        } else {
            folder = q7test::freshDir(QStringLiteral("startup-settings-readonly"));
            qputenv("Q7_REGISTRY_DIR", QFile::encodeName(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        }
        prompts->boxes.clear();
        {
            // The settings as the program reads them at its start.
            TQ7CConfig config;
            config.LoadValues();
            TQ7CConfig* const previousConfig = std::exchange(FQ7CConfig, &config);
            struct PutBack {
                TQ7CConfig* previous;
                ~PutBack() { FQ7CConfig = previous; }
            } putBack{previousConfig};
            auto catalogues = std::make_shared<TQ7CCatalogueWindows>();
            auto services = std::make_unique<TQ7CProgramServices>(catalogues);
            services->ProgramFolder = programFolder;
            TFQ7CMain main(std::move(services), EstimateWindowFactory(std::make_shared<TQ7CProgramChildServices>(catalogues)));
            main.NewsCheckOnShow = false;
            main.ScriptFolder = dbtest::ShippedScripts();
            main.DataFolder = q7test::freshDir(QStringLiteral("startup-settings-data-") + QLatin1String(c.fullDisk ? "full" : "ro"));
            ASSERT_TRUE(QFile::copy(sound + QStringLiteral("/Q7CTRL.Q7B"), main.DataFolder + QStringLiteral("/Q7CTRL.Q7B")));
            main.show();
            main.UMStartup();
            ASSERT_NE(main.DataSql(), nullptr);
            EXPECT_TRUE(main.DataSql()->Q7CDatabase.Connected());
            EXPECT_NE(main.PriceData(), nullptr);
        }
        qputenv("Q7_REGISTRY_DIR", QFile::encodeName(reg.path()));
        if (!c.fullDisk)
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        ASSERT_EQ(prompts->boxes.size(), 1) << prompts->boxTexts().join(u'|').toStdString();
        EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Warning);
        EXPECT_EQ(prompts->boxes[0].text, QString::fromUtf8(c.text).arg(folder));
    }
}

// A country needs its name: its dialog, opened from "Dane globalne" of the main window, keeps
// one without it open and says so; with a name it is stored.
TEST_F(StartupTest, CountryWithoutANameIsRefusedByItsDialog)
{
    q7::ScriptedModalGuard modal;
    SettingsStore.WriteMachineString(QStringLiteral("Global"), q7test::freshDir(QStringLiteral("startup-global")));
    auto catalogues = std::make_shared<TQ7CCatalogueWindows>();
    auto services = std::make_unique<TQ7CProgramServices>(catalogues);
    services->ProgramFolder = dbtest::ShippedScripts();
    TFQ7CMain main(std::move(services), EstimateWindowFactory(std::make_shared<TQ7CProgramChildServices>(catalogues)));
    main.NewsCheckOnShow = false;
    main.ScriptFolder = dbtest::ShippedScripts();
    main.DataFolder = dataDir;
    main.show();
    prompts->answers = {q7::BtnYes};   // the global registers' database is made
    main.UMStartup();
    QAction* global = main.Action(QStringLiteral("mnuGlb"));
    ASSERT_TRUE(global->isEnabled()) << prompts->boxTexts().join(u'|').toStdString();
    prompts->boxes.clear();
    global->trigger();
    auto* window = main.MdiArea()->activeSubWindow() ? dynamic_cast<TFGlbMain*>(main.MdiArea()->activeSubWindow()->widget()) : nullptr;
    ASSERT_NE(window, nullptr);
    QComboBox* list = window->RegisterBox();
    const int countries = list->findText(QStringLiteral("Kraje"));
    ASSERT_GE(countries, 0);
    list->setCurrentIndex(countries);
    emit list->activated(countries);
    auto* view = dynamic_cast<TFGlbTableView*>(window->CurrentView());
    ASSERT_NE(view, nullptr);
    bool keptOpen = false;
    modal.steps = {[&](QDialog& d) {
        auto& country = dynamic_cast<TFGlbKrajAdd&>(d);
        country.edSymbol->setText(QStringLiteral("PL"));
        country.edName->setText(QStringLiteral("   "));
        country.accept();
        keptOpen = country.result() != QDialog::Accepted;
        country.edName->setText(QStringLiteral("Polska"));
        country.accept();
    }};
    view->InsertRecord();
    EXPECT_TRUE(keptOpen);
    ASSERT_EQ(prompts->boxes.size(), 1) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_TRUE(prompts->boxes[0].text.endsWith(QStringLiteral("Podaj nazwę kraju"))) << prompts->boxes[0].text.toStdString();
    ASSERT_EQ(view->Model()->RowCount(), 1);
    EXPECT_EQ(view->Model()->Record(0).Text(QStringLiteral("KR_NAME")), QStringLiteral("Polska"));
}

namespace {

// A box as the program shows it: it runs an event loop of its own until the condition holds (or
// the patience ends), and only then is answered.
void RunBoxLoop(const std::function<bool()>& until)
{
    QEventLoop loop;
    QTimer look;
    QDeadlineTimer deadline(q7test::kPatienceMs);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (until() || deadline.hasExpired())
            loop.quit();
    });
    look.start(5);
    loop.exec();
}

// The test's scripted boxes, each answered only after its own event loop ran (RunBoxLoop);
// shown is called as a box comes up. They count how deep boxes were shown inside boxes.
struct BoxesWithTheirLoop : q7::Prompts {
    q7::ScriptedPrompts& script;
    std::function<bool()> until;
    std::function<void()> shown;
    int depth = 0, deepest = 0;
    BoxesWithTheirLoop(q7::ScriptedPrompts& s, std::function<bool()> u) : script(s), until(std::move(u)) {}
    int messageBox(const q7::MessageBoxRequest& request) override
    {
        deepest = std::max(deepest, ++depth);
        if (shown)
            shown();
        RunBoxLoop(until);
        --depth;
        return script.messageBox(request);
    }
    void beep(q7::BoxSound sound) override { script.beep(sound); }
    std::optional<QString> openFileName(const q7::FileRequest& r) override { return script.openFileName(r); }
    std::optional<QString> saveFileName(const q7::FileRequest& r) override { return script.saveFileName(r); }
    std::optional<QString> folder(const QString& a, const QString& b) override { return script.folder(a, b); }
    std::optional<uint32_t> color(uint32_t initial) override { return script.color(initial); }
    void showHelp(int helpId) override { script.showHelp(helpId); }
};

}

// Files handed to the running copy by later starts (a catalogue, a missing estimate, an estimate
// in an unknown encoding) each show a box or dialog whose event loop runs while the later copy
// goes away. Each is answered, the running copy runs on and the unsaved change of its open
// estimate is still there. The files were opened inside the socket's signal and the socket was
// deleted by the box's loop under it: the program died when the box was answered.
TEST_F(StartupTest, FilesHandedToTheRunningCopyShowTheirBoxesAndLoseNothing)
{
    q7::ScriptedModalGuard modal;
    Program program;
    program.main->DataFolder = dataDir;
    program.main->show();
    program.main->UMStartup();
    ASSERT_NE(program.main->DataSql(), nullptr);
    ASSERT_TRUE(program.main->DataSql()->Q7CDatabase.Connected()) << prompts->boxTexts().join(u'|').toStdString();

    TQ7CEstimateWindow* estimate = program.main->OpenEstimateFile(QString());
    ASSERT_NE(estimate, nullptr);
    QPointer<QWidget> alive(estimate);
    TQ7Node* root = estimate->Data().Nodes->Root;
    ASSERT_NE(root, nullptr);
    const QString changed = QStringLiteral("Roboty ziemne - zmiana niezapisana");
    root->SetTitle(changed);
    estimate->Data().SetModified(true);

    const QString dir = q7test::freshDir(QStringLiteral("handover"));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    struct Case {
        const char* what;
        QString file;
        bool dialog;       // the catalogue's dialog, else a box
        QString told;      // the dialog's title, or a part of the box's text
    };
    const Case cases[] = {
        {"catalogue", write(QStringLiteral("K.q7k"), "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r"
                                                     "<KATALOG symbol=\"KNR-P\" oznaczenie=\"KNR P\" opis=\"Katalog próbny\"/>\r"),
         true, QStringLiteral("Dane katalogu KNR")},
        {"missing estimate", dir + QStringLiteral("/Brak.q7x"), false,
         QStringLiteral("Nie odnaleziono pliku kosztorysu <%1/Brak.q7x>").arg(dir)},
        {"estimate in an unknown encoding",
         write(QStringLiteral("Obce.q7x"), "<?xml version=\"1.0\" encoding=\"x-klingon\"?>\r<KOSZTORYS/>\r"), false,
         QStringLiteral("Nieobsługiwane kodowanie <x-klingon>")},
    };

    const QString name = socketPath(QStringLiteral("handover"));
    TQ7CInstGuard guard(name);
    guard.OnActivate = [&](const QStringList& files) { program.main->ActivateFromLaterCopy(files); };
    ASSERT_TRUE(guard.IsFirstInstance());

    // A box stays until the later copy has gone and the running copy has closed its end.
    std::atomic<bool> laterGone{false};
    const auto settled = [&] { return laterGone.load() && guard.OpenConnections() == 0; };
    auto looping = std::make_unique<BoxesWithTheirLoop>(*prompts, settled);
    BoxesWithTheirLoop* boxes = looping.get();
    std::unique_ptr<q7::Prompts> scripted = q7::setPrompts(std::move(looping));
    struct Restore {
        std::unique_ptr<q7::Prompts>& p;
        ~Restore() { q7::setPrompts(std::move(p)); }
    } restore{scripted};

    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", round " << round);
            prompts->boxes.clear();
            modal.titles.clear();
            if (c.dialog)
                modal.steps = {[&](QDialog& d) {
                    RunBoxLoop(settled);
                    d.reject();
                }};
            laterGone = false;
            bool handed = false;
            std::thread later([&] {
                TQ7CInstGuard second(name);
                handed = !second.IsFirstInstance({c.file});
                laterGone = true;
            });
            const bool shown = waitFor([&] {
                return settled() && (c.dialog ? modal.titles.size() == 1 : prompts->boxes.size() == 1) && modal.steps.isEmpty();
            });
            later.join();
            ASSERT_TRUE(shown) << prompts->boxTexts().join(u'|').toStdString() << modal.titles.join(u'|').toStdString();
            EXPECT_TRUE(handed);
            if (c.dialog) {
                EXPECT_EQ(modal.titles, QStringList{c.told});
                EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
            } else {
                ASSERT_EQ(prompts->boxes.size(), 1);
                EXPECT_TRUE(prompts->boxes[0].text.contains(c.told)) << prompts->boxes[0].text.toStdString();
                EXPECT_TRUE(modal.titles.isEmpty());
            }
            // The running copy runs on, its estimate open with the change unsaved; nothing else
            // came of the file.
            ASSERT_FALSE(alive.isNull());
            ASSERT_EQ(program.main->EstimateWindows(), QList<TQ7CEstimateWindow*>{estimate});
            EXPECT_TRUE(estimate->Data().IsModified());
            EXPECT_EQ(estimate->Data().Nodes->Root->Title, changed);
        }
    }
    EXPECT_EQ(boxes->deepest, 1);

    // A copy that comes while the box of an earlier one is open waits for that box to be
    // answered: the boxes come one after the other, never one inside the other.
    prompts->boxes.clear();
    std::atomic<int> gone{0};
    std::vector<std::thread> copies;
    copies.reserve(2);
    const auto handOver = [&](const QString& file) {
        copies.emplace_back([&, file] {
            TQ7CInstGuard copy(name);
            copy.IsFirstInstance({file});
            ++gone;
        });
    };
    boxes->deepest = 0;
    boxes->shown = [&] {
        if (copies.size() == 1)
            handOver(dir + QStringLiteral("/Druga.q7x"));
    };
    boxes->until = [&] { return gone.load() == int(copies.size()) && guard.OpenConnections() == 0; };
    handOver(dir + QStringLiteral("/Pierwsza.q7x"));
    const bool both = waitFor([&] { return prompts->boxes.size() == 2 && boxes->depth == 0; });
    for (std::thread& t : copies)
        t.join();
    ASSERT_TRUE(both) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_EQ(prompts->boxTexts(), (QStringList{QStringLiteral("Nie odnaleziono pliku kosztorysu <%1/Pierwsza.q7x>").arg(dir),
                                                QStringLiteral("Nie odnaleziono pliku kosztorysu <%1/Druga.q7x>").arg(dir)}));
    EXPECT_EQ(boxes->deepest, 1);
    ASSERT_FALSE(alive.isNull());
    EXPECT_EQ(program.main->EstimateWindows(), QList<TQ7CEstimateWindow*>{estimate});
    EXPECT_TRUE(estimate->Data().IsModified());
}

namespace {

const QString kGuardError = QStringLiteral("Błąd systemowy podczas tworzenia\robiektu synchronizacji.\r\r");

// The lock file of a copy that runs (the process given), as QLockFile writes it.
void WriteLiveLock(const QString& lockFile, qint64 pid)
{
    QFile lock(lockFile);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(pid) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + '\n');
}

// Whether a copy listens on the socket: a connection is accepted.
bool Listening(const QString& name)
{
    QLocalSocket s;
    s.connectToServer(name);
    const bool connected = s.waitForConnected(q7test::kPatienceMs);
    s.abort();
    return connected;
}

// A process environment of its own for a probe of the program: home, settings and runtime
// folder fresh, the offscreen platform.
QProcessEnvironment ProbeEnvironment(const QString& name, QString* runtimeOut = nullptr)
{
    const QString home = q7test::freshDir(QStringLiteral("probe-home-") + name);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("Q7_REGISTRY_DIR"), q7test::freshDir(QStringLiteral("probe-registry-") + name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    env.remove(QStringLiteral("FIREBIRD_TMP"));
    const QString runtime = q7test::freshDir(QStringLiteral("probe-runtime-") + name);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    if (runtimeOut)
        *runtimeOut = runtime;
    return env;
}

// An environment variable set for a scope, and put back.
struct ScopedEnv {
    QByteArray name, saved;
    bool was;
    ScopedEnv(const char* n, const QString& value) : name(n), saved(qgetenv(n)), was(qEnvironmentVariableIsSet(n))
    {
        value.isNull() ? qunsetenv(n) : qputenv(n, QFile::encodeName(value));
    }
    ~ScopedEnv() { was ? qputenv(name.constData(), saved) : qunsetenv(name.constData()); }
};

}

// A later copy ends quietly only once the running copy has answered that it took its files. A
// running copy that keeps silent, or closes the connection unanswered and keeps its lock (an
// end that takes long), took nothing: the later copy says so and names the files. It once
// wrote its files and ended as though they had been taken.
TEST(InstanceGuard, FilesTheRunningCopyDoesNotTakeAreToldByName)
{
    q7::ScriptedPromptsGuard prompts;
    QProcess live;
    live.start(QStringLiteral("sleep"), {QStringLiteral("3600")});
    ASSERT_TRUE(live.waitForStarted(q7test::kPatienceMs));
    struct Case {
        const char* what;
        bool closes;   // each connection closed unanswered, else left waiting
    };
    for (const Case& c : {Case{"silent", false}, Case{"closing unanswered", true}}) {
        SCOPED_TRACE(c.what);
        const QString dir = q7test::freshDir(QStringLiteral("untaken-") + QLatin1String(c.closes ? "closing" : "silent"));
        const QString name = dir + QStringLiteral("/guard");
        TQ7CInstGuard later(name);
        later.HandOverWaitMs = 300;
        WriteLiveLock(later.LockFileName(), live.processId());
        // The running copy's socket.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(fd, 16), 0);
        std::atomic<bool> stop{false};
        std::atomic<int> closed{0};
        std::thread closer;
        if (c.closes)
            closer = std::thread([&] {
                while (!stop) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 20) > 0) {
                        const int s = ::accept(fd, nullptr, nullptr);
                        if (s >= 0) {
                            ::close(s);
                            ++closed;
                        }
                    }
                }
            });
        prompts->boxes.clear();
        EXPECT_FALSE(later.IsFirstInstance({QStringLiteral("/d/Budowa.q7x"), QStringLiteral("/d/Katalog.q7k")}));
        stop = true;
        if (closer.joinable())
            closer.join();
        ::close(fd);
        if (c.closes)
            EXPECT_GT(closed.load(), 0);
        ASSERT_EQ(prompts->boxes.size(), 1) << prompts->boxTexts().join(u'|').toStdString();
        EXPECT_EQ(prompts->boxes[0].text, kGuardError + QStringLiteral("Uruchomiona kopia programu nie odpowiada.\r"
                                                                      "Nie przekazano jej plików do otwarcia:\r</d/Budowa.q7x>\r</d/Katalog.q7k>"));
        EXPECT_EQ(prompts->boxes[0].caption, QStringLiteral("Błąd"));
    }
    live.kill();
    live.waitForFinished(q7test::kPatienceMs);
}

// Once the running copy ends, it takes no more: a later copy is refused at once and waits for
// its lock, and when the ending copy has gone it runs itself, its files its own. Nothing of it
// reaches the ending copy.
TEST(InstanceGuard, AnEndingCopyTakesNoMoreAndTheLaterCopyRunsItself)
{
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("ending-copy"));
    const QString release = dir + QStringLiteral("/go"), stop = dir + QStringLiteral("/stop");
    auto first = std::make_unique<TQ7CInstGuard>(QString(), dir);
    int activations = 0;
    first->OnActivate = [&](const QStringList&) { ++activations; };
    ASSERT_TRUE(first->IsFirstInstance());
    const QString name = first->Name();
    ASSERT_TRUE(Listening(name));
    EXPECT_TRUE(first->StopTaking());
    EXPECT_FALSE(first->Taking());
    EXPECT_FALSE(Listening(name));
    EXPECT_TRUE(first->StopTaking());

    // A later copy while the ending one still holds its lock.
    QProcess later;
    later.start(QStringLiteral(Q7_STARTPROBE), {QStringLiteral("guard"), dir, release, stop});
    ASSERT_TRUE(later.waitForStarted(q7test::kPatienceMs));
    QFile(release).open(QIODevice::WriteOnly);
    QByteArray out;
    // The later copy waits (it has neither handed its files over nor given up)...
    EXPECT_FALSE(waitForOutput(later, out, "\n", 500)) << out.constData();
    EXPECT_EQ(later.state(), QProcess::Running);
    // ...until the ending copy is gone.
    first.reset();
    ASSERT_TRUE(waitForOutput(later, out, "first\n")) << out.constData();
    QFile(stop).open(QIODevice::WriteOnly);
    ASSERT_TRUE(later.waitForFinished(q7test::kPatienceMs) || later.state() == QProcess::NotRunning);
    out += later.readAllStandardOutput();
    EXPECT_EQ(out, QByteArray("first\n"));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(activations, 0);
}

// Files a later copy was told were taken are opened, even when the end of the program is asked
// for before they are: the end is refused and the program runs on with them. Here a later copy
// comes while the box for an earlier one's file is up, and the window is closed during that
// box. Once nothing waits, closing ends it and later copies are taken no more.
TEST(InstanceGuard, FilesAnsweredBeforeTheEndAreOpened)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    Shell shell;
    shell.main->show();
    const QString name = socketPath(QStringLiteral("answered"));
    TQ7CInstGuard guard(name);
    guard.OnActivate = [&](const QStringList& files) { shell.main->ActivateFromLaterCopy(files); };
    shell.main->BeforeEnd = [&] { return guard.StopTaking(); };
    ASSERT_TRUE(guard.IsFirstInstance());

    std::atomic<int> handed{0}, answered{0};
    std::vector<std::thread> copies;
    copies.reserve(2);
    const auto handOver = [&](const QString& file) {
        copies.emplace_back([&, file] {
            TQ7CInstGuard copy(name);
            copy.HandOverWaitMs = q7test::kPatienceMs;
            if (!copy.IsFirstInstance({file}))
                ++answered;
            ++handed;
        });
    };
    std::optional<bool> closedDuringTheBox;
    auto looping = std::make_unique<BoxesWithTheirLoop>(*prompts, [&] { return handed.load() == 2; });
    BoxesWithTheirLoop* boxes = looping.get();
    boxes->shown = [&] {
        if (copies.size() == 1)
            handOver(QStringLiteral("/d/Druga.q7x"));
    };
    std::unique_ptr<q7::Prompts> scripted = q7::setPrompts(std::move(looping));
    struct Restore {
        std::unique_ptr<q7::Prompts>& p;
        ~Restore() { q7::setPrompts(std::move(p)); }
    } restore{scripted};
    // Closed by the user as the box is answered, the second copy's files taken meanwhile.
    boxes->until = [&] {
        if (handed.load() < 2)
            return false;
        if (!closedDuringTheBox)
            closedDuringTheBox = shell.main->close();
        return true;
    };
    handOver(QStringLiteral("/d/notatka.txt"));
    const bool opened = waitFor([&] { return shell.log.lines.contains(QStringLiteral("open:/d/Druga.q7x")); });
    for (std::thread& t : copies)
        t.join();
    ASSERT_TRUE(opened) << shell.log.lines.join(u'|').toStdString() << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_EQ(answered.load(), 2);
    ASSERT_TRUE(closedDuringTheBox.has_value());
    EXPECT_FALSE(*closedDuringTheBox);
    EXPECT_TRUE(shell.main->isVisible());
    EXPECT_TRUE(guard.Taking());
    EXPECT_EQ(prompts->boxes.size(), 1);

    // Nothing waits: the window closes (its estimate unchanged) and the program takes no more.
    EXPECT_TRUE(shell.main->close());
    EXPECT_FALSE(guard.Taking());
    EXPECT_FALSE(Listening(name));
}

// Two starts whose TMPDIR differ (a terminal and the desktop's launcher) meet: the socket lives
// in the session's runtime folder, else in a folder of the user's own in /tmp, never in TMPDIR.
// The later start once looked in its own TMPDIR, waited 30 s and said the running copy did not
// answer.
TEST(InstanceGuard, CopiesMeetWhateverTmpdirSays)
{
    q7::ScriptedPromptsGuard prompts;
    for (const bool runtimeGiven : {true, false}) {
        SCOPED_TRACE(runtimeGiven ? "runtime folder" : "no runtime folder");
        const QString tag = QLatin1String(runtimeGiven ? "runtime" : "none");
        QString runtime;
        if (runtimeGiven) {
            runtime = q7test::freshDir(QStringLiteral("meet-runtime"));
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
        const ScopedEnv tmp("TMPDIR", q7test::freshDir(QStringLiteral("meet-tmp-first-") + tag));
        const QString dir = q7test::freshDir(QStringLiteral("meet-data-") + tag);
        TQ7CInstGuard first(QString(), dir);
        QList<QStringList> activations;
        first.OnActivate = [&](const QStringList& files) { activations << files; };
        ASSERT_TRUE(first.IsFirstInstance());
        const QString uid = QString::number(::geteuid());
        if (runtimeGiven)
            EXPECT_TRUE(first.Name().startsWith(runtime + QStringLiteral("/Q7Ctrl/"))) << first.Name().toStdString();
        else
            EXPECT_TRUE(first.Name().startsWith(QStringLiteral("/tmp/Q7Ctrl-%1/").arg(uid)) ||
                        first.Name().startsWith(QStringLiteral("/run/user/%1/Q7Ctrl/").arg(uid)))
                << first.Name().toStdString();

        const QString release = dir + QStringLiteral("/go"), stop = dir + QStringLiteral("/stop");
        QProcess later;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), q7test::freshDir(QStringLiteral("meet-tmp-later-") + tag));
        runtimeGiven ? env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime) : env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        later.setProcessEnvironment(env);
        later.start(QStringLiteral(Q7_STARTPROBE), {QStringLiteral("guard"), dir, release, stop});
        ASSERT_TRUE(later.waitForStarted(q7test::kPatienceMs));
        QFile(release).open(QIODevice::WriteOnly);
        const QString mine = QStringLiteral("/probe/%1.q7x").arg(later.processId());
        const bool met = waitFor([&] { return !activations.isEmpty() || later.state() == QProcess::NotRunning; });
        // (Its end may have been seen while the events ran.)
        ASSERT_TRUE(later.state() == QProcess::NotRunning || later.waitForFinished(q7test::kPatienceMs));
        ASSERT_TRUE(met);
        EXPECT_EQ(later.readAllStandardOutput(), QByteArray("second\n"));
        EXPECT_EQ(activations, QList<QStringList>{QStringList{mine}});
        EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
    }
}

// The socket's folder is one nobody else could have prepared: a folder of that name in /tmp
// that is a link, open to others' writing or another user's is passed over (and left as it
// is), and the lock's folder, the user's own, takes its place. A runtime folder open to others
// is no runtime folder.
TEST(InstanceGuard, SocketFoldersOthersCouldPrepareAreLeftOut)
{
    const QString uid = QString::number(::geteuid());
    const auto ownFolders = [](const QString& lock, bool make, const QString& shared) {
        QStringList folders = TQ7CInstGuard::SocketFolders(lock, make, shared);
        // The session manager's runtime folder of this machine's user, when there is one.
        folders.removeIf([](const QString& f) { return f.startsWith(QStringLiteral("/run/user/")); });
        return folders;
    };
    struct Case {
        const char* what;
        std::function<bool(const QString& own)> plant;   // false: not possible here
        bool kept;                                       // the folder in /tmp is used
    };
    const Case cases[] = {
        {"none yet", [](const QString&) { return true; }, true},
        {"a link", [](const QString& own) { return QFile::link(q7test::freshDir(QStringLiteral("plant-target")), own); }, false},
        {"writable by others", [](const QString& own) {
             return QDir().mkdir(own) && ::chmod(QFile::encodeName(own).constData(), 0777) == 0;
         }, false},
        {"another user's", [](const QString& own) {
             return ::geteuid() == 0 && QDir().mkdir(own) && ::chmod(QFile::encodeName(own).constData(), 0700) == 0
                    && ::chown(QFile::encodeName(own).constData(), 65534, 65534) == 0;
         }, false},
    };
    const ScopedEnv xdg("XDG_RUNTIME_DIR", QString());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString lock = q7test::freshDir(QStringLiteral("plant-lock-%1").arg(n));
        const QString shared = q7test::freshDir(QStringLiteral("plant-shared-%1").arg(n++));
        const QString own = shared + QStringLiteral("/Q7Ctrl-") + uid;
        if (!c.plant(own)) {
            std::cout << "[  SKIPPED ] " << c.what << ": needs the superuser" << std::endl;
            continue;
        }
        struct stat before {};
        const bool existed = ::lstat(QFile::encodeName(own).constData(), &before) == 0;
        EXPECT_EQ(ownFolders(lock, false, shared), c.kept && existed ? (QStringList{own, lock}) : QStringList{lock});
        EXPECT_EQ(ownFolders(lock, true, shared), c.kept ? (QStringList{own, lock}) : QStringList{lock});
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &after), 0);
        if (c.kept) {
            EXPECT_TRUE(S_ISDIR(after.st_mode));
            EXPECT_EQ(after.st_mode & 0777, 0700u);
        } else {
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
    }

    // The runtime folder first, when it is the user's alone.
    const QString lock = q7test::freshDir(QStringLiteral("plant-lock-runtime"));
    const QString shared = q7test::freshDir(QStringLiteral("plant-shared-runtime"));
    const QString runtime = q7test::freshDir(QStringLiteral("plant-runtime"));
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "runtime folder of the user's alone" : "runtime folder open to others");
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), alone ? 0700 : 0755), 0);
        const ScopedEnv given("XDG_RUNTIME_DIR", runtime);
        const QStringList expected = alone ? QStringList{runtime + QStringLiteral("/Q7Ctrl"), shared + QStringLiteral("/Q7Ctrl-") + uid, lock}
                                           : QStringList{shared + QStringLiteral("/Q7Ctrl-") + uid, lock};
        EXPECT_EQ(ownFolders(lock, true, shared), expected);
    }
}

// A later start that reaches the program while it ends (a box of the end up: the settings
// that cannot be written, as the window closes or once it is gone) finds it taking no more, and
// runs itself once the program has ended: its file is neither lost nor handed to a window that
// is closing or gone. The ending program once answered such a start, which ended with code 0:
// the file opened in the closing window and went with it, or the hand-over called the main
// window after it was destroyed.
TEST_F(StartupTest, ALaterStartDuringTheEndRunsItself)
{
    const QString dir = q7test::freshDir(QStringLiteral("during-end"));
    const QString estimate = dir + QStringLiteral("/Budowa.q7x");
    QFile file(estimate);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r<KOSZTORYS symbol=\"K/1\"><ELEMENT id=\"1\" typ=\"ROZDZIAL\">"
               "<TYTUL>Roboty ziemne</TYTUL><OBLICZENIA/></ELEMENT></KOSZTORYS>\r");
    file.close();
    for (const char* where : {"closing", "after"}) {
        SCOPED_TRACE(where);
        const QString tag = QLatin1String(where);
        const QString guard = q7test::freshDir(QStringLiteral("during-end-guard-") + tag) + QStringLiteral("/socket");
        const QString go = q7test::freshDir(QStringLiteral("during-end-go-") + tag) + QStringLiteral("/go");
        QProcess program;
        program.setProcessEnvironment(ProbeEnvironment(QStringLiteral("during-end-") + tag));
        program.start(QStringLiteral(Q7_STARTPROBE), {QStringLiteral("ending"), dbtest::ShippedScripts(), guard, go, tag});
        ASSERT_TRUE(program.waitForStarted(q7test::kPatienceMs));
        QByteArray out;
        // The end's box is up.
        ASSERT_TRUE(waitForOutput(program, out, "box: Niepowodzenie zapisu ustawień programu")) << out.constData();
        const bool listening = Listening(guard);
        EXPECT_FALSE(listening) << "the ending program took a connection";

        TQ7CInstGuard later(guard);
        later.HandOverWaitMs = q7test::kPatienceMs;
        std::optional<bool> first;
        std::atomic<bool> done{false};
        std::thread start([&] {
            first = later.IsFirstInstance({estimate});
            done = true;
        });
        // (Where the program still takes hand-overs, the later start hands its file over before
        // the box goes.)
        if (listening)
            waitFor([&] { return done.load(); });
        QFile(go).open(QIODevice::WriteOnly);
        const bool ended = program.waitForFinished(q7test::kPatienceMs) || program.state() == QProcess::NotRunning;
        start.join();
        out += program.readAllStandardOutput();
        ASSERT_TRUE(ended) << out.constData();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << out.constData();
        EXPECT_EQ(program.exitCode(), 0) << out.constData();
        EXPECT_TRUE(out.contains("result 0\n")) << out.constData();
        EXPECT_FALSE(out.contains("open: ")) << out.constData();
        ASSERT_TRUE(first.has_value());
        EXPECT_TRUE(*first) << "the later start did not run itself: " << out.constData();
        later.Release();
    }
}

// Files a later start hands to the program with a real estimate window open: the estimate it
// names again (through a link) comes to the front instead of opening in a second window; a note
// and a folder named like an estimate are told by name. Nothing is asked.
TEST_F(StartupTest, HandedFilesAlreadyOpenOrOfAnotherKind)
{
    Program program;
    program.main->DataFolder = dataDir;
    program.main->show();
    program.main->UMStartup();
    ASSERT_NE(program.main->DataSql(), nullptr);
    ASSERT_TRUE(program.main->DataSql()->Q7CDatabase.Connected()) << prompts->boxTexts().join(u'|').toStdString();

    const QString dir = q7test::freshDir(QStringLiteral("handed-kinds"));
    const QString estimate = dir + QStringLiteral("/Budowa.q7x");
    QFile file(estimate);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r<KOSZTORYS symbol=\"K/1\"><ELEMENT id=\"1\" typ=\"ROZDZIAL\">"
               "<TYTUL>Roboty ziemne</TYTUL><OBLICZENIA/></ELEMENT></KOSZTORYS>\r");
    file.close();
    ASSERT_TRUE(QFile::link(estimate, dir + QStringLiteral("/skrot.q7x")));
    QFile note(dir + QStringLiteral("/notatka.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("Zadzwonić do inwestora.\n");
    note.close();
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("folder.q7x")));

    TQ7CEstimateWindow* open = program.main->OpenEstimateFile(estimate);
    ASSERT_NE(open, nullptr);
    open->Data().Nodes->Root->SetTitle(QStringLiteral("Roboty ziemne - zmiana niezapisana"));
    open->Data().SetModified(true);
    ASSERT_NE(program.main->OpenEstimateFile(QString()), nullptr);
    ASSERT_NE(program.main->ActiveEstimate(), open);
    ASSERT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();

    const QString name = socketPath(QStringLiteral("handed-kinds"));
    TQ7CInstGuard guard(name);
    guard.OnActivate = [&](const QStringList& files) { program.main->ActivateFromLaterCopy(files); };
    ASSERT_TRUE(guard.IsFirstInstance());
    std::atomic<bool> gone{false};
    bool handed = false;
    std::thread later([&] {
        TQ7CInstGuard copy(name);
        copy.HandOverWaitMs = q7test::kPatienceMs;
        handed = !copy.IsFirstInstance({dir + QStringLiteral("/notatka.txt"), dir + QStringLiteral("/skrot.q7x"),
                                        dir + QStringLiteral("/folder.q7x")});
        gone = true;
    });
    const bool told = waitFor([&] { return gone.load() && prompts->boxes.size() == 2; });
    later.join();
    ASSERT_TRUE(told) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_TRUE(handed);
    EXPECT_EQ(prompts->boxTexts(),
              (QStringList{QStringLiteral("Nieznany rodzaj pliku <%1/notatka.txt>.\n\rProgram otwiera kosztorysy (*.q7x), katalogi "
                                          "(*.q7k) i rejestry (*.q7r).")
                               .arg(dir),
                           QStringLiteral("<%1/folder.q7x> jest folderem, nie plikiem kosztorysu.").arg(dir)}));
    EXPECT_EQ(program.main->EstimateWindows().size(), 2);
    EXPECT_EQ(program.main->ActiveEstimate(), open);
    EXPECT_TRUE(open->Data().IsModified());
    EXPECT_EQ(open->Data().Nodes->Root->Title, QStringLiteral("Roboty ziemne - zmiana niezapisana"));
    for (TQ7CEstimateWindow* w : program.main->EstimateWindows())
        w->Data().SetModified(false);
}
