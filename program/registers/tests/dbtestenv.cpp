#include "dbtestenv.h"

#include <Q7CConfig.h>
#include <Q7CReg.h>
#include <testenv.h>

#include <q7/codec.h>
#include <q7/prompts.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dbtest {

void PrepareEngine()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString lock = q7test::freshDir(QStringLiteral("fb-lock"));
    const QString tmp = q7test::freshDir(QStringLiteral("fb-tmp"));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
    qputenv("FIREBIRD_TMP", QFile::encodeName(tmp));
}

QString ShippedScripts() { return QStringLiteral(Q7_SQL_DIR); }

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
const QString kPassword = QStringLiteral("Q7test-pw");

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
    return kPassword;
}

QString FirebirdServer::ServerSetting()
{
    return QStringLiteral("127.0.0.1/%1").arg(Port());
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
    st.port = FreePort();
    QFile conf(r.filePath(QStringLiteral("firebird.conf")));
    conf.open(QIODevice::WriteOnly);
    conf.write(QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %2\n"
                              "AuthServer = Srp\nUserManager = Srp\n")
                   .arg(st.port)
                   .arg(r.filePath(QStringLiteral("security3.fdb")))
                   .toUtf8());
    conf.close();
    QFile(r.filePath(QStringLiteral("databases.conf"))).open(QIODevice::WriteOnly);
    // The security database with its administrator, made through the engine in a process that
    // reads this configuration.
    QFile sec(r.filePath(QStringLiteral("security.sql")));
    sec.open(QIODevice::WriteOnly);
    sec.write(QStringLiteral("CREATE DATABASE '%1' USER 'SYSDBA' PASSWORD 'x';\n"
                             "CREATE USER SYSDBA PASSWORD '%2' USING PLUGIN Srp;\nCOMMIT;\n")
                  .arg(r.filePath(QStringLiteral("security3.fdb")), kPassword)
                  .toUtf8());
    sec.close();
    QProcess isql;
    isql.setProcessEnvironment(ServerEnv(st.root));
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-i"), sec.fileName()});
    if (!isql.waitForFinished(60000) || isql.exitCode() != 0)
        return QStringLiteral("security database: ") + QString::fromLocal8Bit(isql.readAllStandardError());

    return Restart();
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
    auto* server = new QProcess;
    server->setProcessEnvironment(ServerEnv(st.root));
    server->start(kServer, {});
    if (!server->waitForStarted(10000)) {
        delete server;
        return QStringLiteral("server does not start");
    }
    st.process = server;
    for (int i = 0; i < 400 && !Accepts(st.port); ++i)
        QThread::msleep(50);
    if (!Accepts(st.port)) {
        Stop();
        return QStringLiteral("server does not listen");
    }
    return {};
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
    st.process->waitForFinished(10000);
    delete st.process;
    st.process = nullptr;
}

void FirebirdServer::Stop()
{
    ServerState& st = State();
    if (!st.process)
        return;
    st.process->terminate();
    if (!st.process->waitForFinished(10000))
        st.process->kill();
    st.process->waitForFinished(5000);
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
