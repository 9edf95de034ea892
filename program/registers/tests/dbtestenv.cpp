#include "dbtestenv.h"

#include <Q7CConfig.h>
#include <Q7CReg.h>
#include <testenv.h>

#include <q7/codec.h>
#include <q7/prompts.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <ibase.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dbtest {

namespace {

// The engine shut down once the tests are over, before the exit handlers. Left to the client
// library's own handler, the shutdown runs after those of the character-set module, which the
// first attach loaded later, and frees into its memory pool after that is gone (seen in the gcc
// build: every test passed and the program crashed at its exit).
class EngineShutdown : public ::testing::Environment {
public:
    void TearDown() override { fb_shutdown(0, fb_shutrsn_app_stopped); }
};

}

void PrepareEngine()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    ::testing::AddGlobalTestEnvironment(new EngineShutdown);
    const QString lock = q7test::freshDir(QStringLiteral("fb-lock"));
    const QString tmp = q7test::freshDir(QStringLiteral("fb-tmp"));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
    qputenv("FIREBIRD_TMP", QFile::encodeName(tmp));
}

QString ShippedScripts() { return QStringLiteral(Q7_SQL_DIR); }

int InstalledIcuVersion()
{
    int icu = 0;
    const QRegularExpression versioned(QStringLiteral("^libicuuc\\.so\\.(\\d+)$"));
    for (const QString& name : QDir(QStringLiteral("/usr/lib/x86_64-linux-gnu")).entryList({QStringLiteral("libicuuc.so.*")})) {
        const QRegularExpressionMatch m = versioned.match(name);
        if (m.hasMatch())
            icu = std::max(icu, m.captured(1).toInt());
    }
    return icu;
}

void WriteScript(const QString& folder, const QString& name, const QString& text)
{
    QFile f(QDir(folder).filePath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw q7::Exception(QStringLiteral("cannot write ") + f.fileName());
    f.write(q7::toCp1250(text));
}

QString TinySchema(int version)
{
    QString s;
    if (version >= 0)
        s += QStringLiteral("CREATE DOMAIN VERSION AS INTEGER DEFAULT %1;;\r\n").arg(version);
    s += QStringLiteral("CREATE TABLE MARK (M INTEGER);;\r\n");
    return s;
}

std::unique_ptr<TFQ7CDataSql> OpenShippedDatabase(const QString& folderName)
{
    PrepareEngine();
    q7::ScriptedPromptsGuard prompts;
    prompts->answers = {q7::BtnYes};
    auto sql = std::make_unique<TFQ7CDataSql>();
    sql->Q7CDatabase.ForcedWrites = false;
    sql->Macs.ScriptFolder = ShippedScripts();
    if (!sql->OpenDatabase(q7test::freshDir(folderName)))
        return nullptr;
    return sql;
}

void Exec(TFQ7CDataSql& sql, const QString& text, const QList<TFbParam>& params)
{
    sql.RefreshMainTransaction();
    TFbQuery q(sql.Q7CDatabase, sql.Q7CTransaction);
    q.SetSQL(text);
    for (int i = 0; i < params.size(); ++i)
        q.SetParam(i, params[i]);
    q.ExecSQL();
    sql.Q7CTransaction.CommitRetaining();
}

int QueryInt(TFbDatabase& db, const QString& text, const QList<TFbParam>& params)
{
    TFbTransaction t(db);
    t.StartTransaction();
    TFbQuery q(db, t);
    q.SetSQL(text);
    for (int i = 0; i < params.size(); ++i)
        q.SetParam(i, params[i]);
    q.Open();
    const int r = q.Eof() ? -1 : q.Field(0).AsInteger();
    q.Close();
    t.Commit();
    return r;
}


namespace {

const QString kServer = QStringLiteral("/usr/sbin/firebird");
const QString kEngineRoot = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
// A literal, not a QString: other sources read it while their own statics are made.
constexpr char kPassword[] = "Q7test-pw";

// With the ICU version left open ("default") in its character-set configuration, the embedded
// engine tries some 900 library names before it finds the installed ICU, in every process: half
// a second of the kernel's time per test on a slow machine. The tests' engine runs instead from
// a root of links to the installed one whose configuration names the installed version. Nothing
// changes where FIREBIRD is set already or the configuration is not the expected one.
bool UseEngineRootNamingIcu()
{
    if (qEnvironmentVariableIsSet("FIREBIRD"))
        return false;
    const int icu = InstalledIcuVersion();
    QFile conf(kEngineRoot + QStringLiteral("/intl/fbintl.conf"));
    if (icu == 0 || !conf.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = conf.readAll();
    const QByteArray open = "icu_versions = default";
    if (!text.contains(open))
        return false;
    text.replace(open, "icu_versions = " + QByteArray::number(icu));
    const QString root = q7test::freshDir(QStringLiteral("fb-root"));
    QDir().mkpath(root + QStringLiteral("/intl"));
    for (const QString& sub : {QString(), QStringLiteral("/intl")}) {
        for (const QString& item : QDir(kEngineRoot + sub).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (item == QLatin1String("intl") || item == QLatin1String("fbintl.conf"))
                continue;
            // The character-set module itself is copied: loaded through a link, it is not found
            // again once the engine has let it go (a database reopened after a stopped script).
            const QString from = kEngineRoot + sub + u'/' + item, to = root + sub + u'/' + item;
            if (!(sub.isEmpty() ? QFile::link(from, to) : QFile::copy(from, to)))
                return false;
        }
    }
    QFile own(root + QStringLiteral("/intl/fbintl.conf"));
    if (!own.open(QIODevice::WriteOnly) || own.write(text) != text.size())
        return false;
    own.close();
    qputenv("FIREBIRD", QFile::encodeName(root));
    return true;
}
// Before main: the engine reads FIREBIRD when it is first used.
[[maybe_unused]] const bool kEngineRootNamesIcu = UseEngineRootNamingIcu();

int FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

bool Accepts(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

struct ServerState {
    QProcess* process = nullptr;
    int port = 0;
    QString root;
    bool withoutCharacterSets = false;
    qint64 logFrom = 0;
    ~ServerState() { FirebirdServer::Stop(); }
};

ServerState& State()
{
    static ServerState s;
    return s;
}

QProcessEnvironment ServerEnv(const QString& root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), root);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("/lock"));
    env.insert(QStringLiteral("FIREBIRD_TMP"), root + QStringLiteral("/tmp"));
    return env;
}

}

bool FirebirdServer::Available()
{
    return QFileInfo(kServer).isExecutable();
}

bool FirebirdServer::Running()
{
    return State().process != nullptr;
}

int FirebirdServer::Port()
{
    return State().port;
}

QString FirebirdServer::Password()
{
    return QString::fromLatin1(kPassword);
}

QString FirebirdServer::ServerSetting()
{
    return QStringLiteral("127.0.0.1/%1").arg(Port());
}

namespace {

// The engine's log (one for the machine: the part written since the server's start) and the
// server's own output, for a failure message.
const QString kEngineLog = QStringLiteral("/var/log/firebird/firebird3.0.log");

qint64 LogSize()
{
    return QFileInfo(kEngineLog).size();
}

QString Tail(const QString& path, qint64 from = 0)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(no %1)").arg(path);
    const qint64 keep = 4000;
    f.seek(std::max(from, f.size() - keep));
    const QString text = QString::fromLocal8Bit(f.readAll()).trimmed();
    return QStringLiteral("%1:\n%2").arg(path, text.isEmpty() ? QStringLiteral("(nothing)") : text);
}

QString ServerLogs(const QString& root, qint64 logFrom)
{
    return Tail(QDir(root).filePath(QStringLiteral("server.out"))) + u'\n' + Tail(kEngineLog, logFrom);
}

void WriteServerConf(const QString& root, int port)
{
    QDir r(root);
    QFile conf(r.filePath(QStringLiteral("firebird.conf")));
    conf.open(QIODevice::WriteOnly | QIODevice::Truncate);
    conf.write(QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %2\n"
                              "AuthServer = Srp\nUserManager = Srp\n")
                   .arg(port)
                   .arg(r.filePath(QStringLiteral("security3.fdb")))
                   .toUtf8());
}

// The security database with its administrator, made through the engine by isql in a process
// that reads the root's configuration. Waited for as long as it takes on a busy machine; a
// failed or hung attempt is tried once more from nothing.
QString MakeSecurityDatabase(const QString& root)
{
    const qint64 logFrom = LogSize();
    QDir r(root);
    const QString db = r.filePath(QStringLiteral("security3.fdb"));
    QFile sec(r.filePath(QStringLiteral("security.sql")));
    sec.open(QIODevice::WriteOnly | QIODevice::Truncate);
    sec.write(QStringLiteral("CREATE DATABASE '%1' USER 'SYSDBA' PASSWORD 'x';\n"
                             "CREATE USER SYSDBA PASSWORD '%2' USING PLUGIN Srp;\nCOMMIT;\n")
                  .arg(db, FirebirdServer::Password())
                  .toUtf8());
    sec.close();
    QString said;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QFile::remove(db);
        QProcess isql;
        isql.setProcessEnvironment(ServerEnv(root));
        isql.setProcessChannelMode(QProcess::MergedChannels);
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-i"), sec.fileName()});
        if (!isql.waitForStarted(q7test::kPatienceMs)) {
            said = QStringLiteral("isql-fb does not start: ") + isql.errorString();
            continue;
        }
        if (!isql.waitForFinished(q7test::kPatienceMs)) {
            isql.kill();
            isql.waitForFinished(q7test::kPatienceMs);
            said = QStringLiteral("isql-fb has not finished after %1 s").arg(q7test::kPatience.count());
        } else if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0) {
            said = QStringLiteral("isql-fb exit %1").arg(isql.exitCode());
        } else if (!QFileInfo::exists(db)) {
            said = QStringLiteral("isql-fb made no %1").arg(db);
        } else {
            return {};
        }
        said += QStringLiteral(" (attempt %1): ").arg(attempt) + QString::fromLocal8Bit(isql.readAll()).trimmed();
    }
    return QStringLiteral("security database: ") + said + u'\n' + ServerLogs(root, logFrom);
}

// One start of the server on the state's root and port, ready when its port answers.
QString Launch(ServerState& st)
{
    auto server = std::make_unique<QProcess>();
    server->setProcessEnvironment(ServerEnv(st.root));
    // Into a file: a pipe nobody reads would stop the server once full.
    server->setStandardOutputFile(QDir(st.root).filePath(QStringLiteral("server.out")), QIODevice::Append);
    server->setProcessChannelMode(QProcess::MergedChannels);
    server->start(kServer, {});
    if (!server->waitForStarted(q7test::kPatienceMs))
        return QStringLiteral("the server does not start: ") + server->errorString();
    QDeadlineTimer deadline(q7test::kPatienceMs);
    while (!Accepts(st.port)) {
        if (server->state() == QProcess::NotRunning)
            return QStringLiteral("the server ended (exit %1) before it answered on port %2").arg(server->exitCode()).arg(st.port);
        if (deadline.hasExpired()) {
            server->kill();
            server->waitForFinished(q7test::kPatienceMs);
            return QStringLiteral("the server does not answer on port %1 after %2 s").arg(st.port).arg(q7test::kPatience.count());
        }
        // Returns at once when the server ends, else after the poll interval.
        server->waitForFinished(50);
    }
    st.process = server.release();
    return {};
}

}

QString FirebirdServer::Start()
{
    ServerState& st = State();
    if (st.process)
        return {};
    if (!Available())
        return QStringLiteral("no Firebird server binary");
    PrepareEngine();
    st.root = q7test::freshDir(QStringLiteral("fbserver"));
    QDir r(st.root);
    r.mkpath(QStringLiteral("lock"));
    r.mkpath(QStringLiteral("tmp"));
    for (const char* item : {"plugins", "firebird.msg", "plugins.conf", "UDF"})
        QFile::link(kEngineRoot + QLatin1Char('/') + QLatin1String(item), r.filePath(QLatin1String(item)));
    // The character set module must be a real file under the root: fbintl.conf names it
    // $(root)/intl/fbintl, and the engine resolves a symlinked module to its target, then
    // rejects every symbol as coming from another file, so each character set outside the
    // built-in ones is "not installed".
    r.mkpath(QStringLiteral("intl"));
    for (const char* item : {"intl/libfbintl.so", "intl/fbintl.conf"}) {
        const QString to = r.filePath(QLatin1String(item));
        if (!QFile::copy(kEngineRoot + QLatin1Char('/') + QLatin1String(item), to))
            return QStringLiteral("cannot copy ") + to;
    }
    st.logFrom = LogSize();
    st.port = FreePort();
    WriteServerConf(st.root, st.port);
    QFile(r.filePath(QStringLiteral("databases.conf"))).open(QIODevice::WriteOnly);
    const QString made = MakeSecurityDatabase(st.root);
    if (!made.isEmpty())
        return made;
    // Once more on another port when the first start fails (the free port may have been
    // taken meanwhile).
    QString first = Launch(st);
    if (first.isEmpty())
        return {};
    st.port = FreePort();
    WriteServerConf(st.root, st.port);
    const QString second = Launch(st);
    if (second.isEmpty())
        return {};
    return first + QStringLiteral("; again: ") + second + u'\n' + ServerLogs(st.root, st.logFrom);
}

QString FirebirdServer::Restart()
{
    ServerState& st = State();
    if (st.process)
        return {};
    if (st.root.isEmpty())
        return Start();
    // The character-set module is put aside for a server without it, back for any other.
    const QString module = st.root + QStringLiteral("/intl/libfbintl.so"), aside = module + QStringLiteral(".off");
    if (st.withoutCharacterSets ? !QFile::rename(module, aside) && !QFileInfo::exists(aside)
                                : QFileInfo::exists(aside) && !QFile::rename(aside, module))
        return QStringLiteral("cannot move the character-set module");
    // The clients know the port: the second try keeps it.
    st.logFrom = LogSize();
    const QString first = Launch(st);
    if (first.isEmpty())
        return {};
    const QString second = Launch(st);
    if (second.isEmpty())
        return {};
    return first + QStringLiteral("; again: ") + second + u'\n' + ServerLogs(st.root, st.logFrom);
}

QString FirebirdServer::RestartWithoutCharacterSets()
{
    if (const QString failure = Start(); !failure.isEmpty())
        return failure;
    Stop();
    State().withoutCharacterSets = true;
    const QString failure = Restart();
    State().withoutCharacterSets = false;
    return failure;
}

void FirebirdServer::Kill()
{
    ServerState& st = State();
    if (!st.process)
        return;
    st.process->kill();
    // The port is free again only once the killed server is gone.
    st.process->waitForFinished(q7test::kPatienceMs);
    delete st.process;
    st.process = nullptr;
}

void FirebirdServer::Stop()
{
    ServerState& st = State();
    if (!st.process)
        return;
    // Thrown away with the test's folder: nothing needs it to end cleanly, and a server that
    // still has a connection takes its time over a clean shutdown.
    st.process->kill();
    st.process->waitForFinished(q7test::kPatienceMs);
    delete st.process;
    st.process = nullptr;
}

struct ServerSettings::Impl {
    q7test::ScopedRegistryDir registry;
    TQ7CConfig config;
    TQ7CConfig* previous = FQ7CConfig;
};

ServerSettings::ServerSettings(const QString& password) : d(std::make_unique<Impl>())
{
    d->config.LoadValues();
    d->config.Values[d->config.IndexOf(QStringLiteral("Baza danych (serwer)"))] = FirebirdServer::ServerSetting();
    SettingsStore.WriteMachineString(QStringLiteral("SqlPassword"),
                                     password.isEmpty() ? FirebirdServer::Password() : password);
    FQ7CConfig = &d->config;
}

ServerSettings::~ServerSettings()
{
    FQ7CConfig = d->previous;
}

}
