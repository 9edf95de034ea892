// The same database through a Firebird server: the test starts /usr/sbin/firebird on
// 127.0.0.1 on a free port with a configuration and security database of its own.
#include "dbtestenv.h"

#include <Q7CConfig.h>
#include <Q7CReg.h>
#include <testenv.h>

#include <q7/prompts.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

class Server : public ::testing::Test {
protected:
    static inline QProcess* server = nullptr;
    static inline int port = 0;
    static inline QString root;

    static QProcessEnvironment Env()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FIREBIRD"), root);
        env.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("/lock"));
        env.insert(QStringLiteral("FIREBIRD_TMP"), root + QStringLiteral("/tmp"));
        return env;
    }

    static void SetUpTestSuite()
    {
        if (!QFileInfo(kServer).isExecutable())
            return;
        dbtest::PrepareEngine();
        root = q7test::freshDir(QStringLiteral("fbserver"));
        QDir r(root);
        r.mkpath(QStringLiteral("lock"));
        r.mkpath(QStringLiteral("tmp"));
        for (const char* item : {"plugins", "firebird.msg", "plugins.conf", "UDF"})
            QFile::link(kEngineRoot + QLatin1Char('/') + QLatin1String(item), r.filePath(QLatin1String(item)));
        // The character set module must be a real file under the root: fbintl.conf names it
        // $(root)/intl/fbintl, and the engine resolves a symlinked module to its target, then
        // rejects every symbol as coming from another file, so each character set outside
        // the built-in ones is "not installed".
        r.mkpath(QStringLiteral("intl"));
        for (const char* item : {"intl/libfbintl.so", "intl/fbintl.conf"}) {
            const QString to = r.filePath(QLatin1String(item));
            ASSERT_TRUE(QFile::copy(kEngineRoot + QLatin1Char('/') + QLatin1String(item), to)) << to.toStdString();
        }
        port = FreePort();
        QFile conf(r.filePath(QStringLiteral("firebird.conf")));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %2\n"
                                  "AuthServer = Srp\nUserManager = Srp\n")
                       .arg(port)
                       .arg(r.filePath(QStringLiteral("security3.fdb")))
                       .toUtf8());
        conf.close();
        QFile(r.filePath(QStringLiteral("databases.conf"))).open(QIODevice::WriteOnly);
        // The security database with its administrator, made through the engine in a process
        // that reads this configuration.
        QFile sec(r.filePath(QStringLiteral("security.sql")));
        sec.open(QIODevice::WriteOnly);
        sec.write(QStringLiteral("CREATE DATABASE '%1' USER 'SYSDBA' PASSWORD 'x';\n"
                                 "CREATE USER SYSDBA PASSWORD '%2' USING PLUGIN Srp;\nCOMMIT;\n")
                      .arg(r.filePath(QStringLiteral("security3.fdb")), kPassword)
                      .toUtf8());
        sec.close();
        QProcess isql;
        isql.setProcessEnvironment(Env());
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-i"), sec.fileName()});
        ASSERT_TRUE(isql.waitForFinished(60000));
        ASSERT_EQ(isql.exitCode(), 0) << isql.readAllStandardError().toStdString();

        server = new QProcess;
        server->setProcessEnvironment(Env());
        server->start(kServer, {});
        ASSERT_TRUE(server->waitForStarted(10000));
        for (int i = 0; i < 200 && !Accepts(port); ++i)
            QThread::msleep(50);
        ASSERT_TRUE(Accepts(port)) << "server does not listen";
    }

    static void TearDownTestSuite()
    {
        if (!server)
            return;
        server->terminate();
        if (!server->waitForFinished(10000))
            server->kill();
        server->waitForFinished(5000);
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        if (!QFileInfo(kServer).isExecutable())
            GTEST_SKIP() << "no Firebird server binary";
        ASSERT_NE(server, nullptr);
    }
};

// The server setting points at the test's server; the password setting at its password.
struct ServerSettings {
    q7test::ScopedRegistryDir registry;
    TQ7CConfig config;
    TQ7CConfig* previous = FQ7CConfig;
    ServerSettings(int port, const QString& password)
    {
        config.LoadValues();
        config.Values[config.IndexOf(QStringLiteral("Baza danych (serwer)"))] = QStringLiteral("127.0.0.1/%1").arg(port);
        SettingsStore.WriteMachineString(QStringLiteral("SqlPassword"), password);
        FQ7CConfig = &config;
    }
    ~ServerSettings() { FQ7CConfig = previous; }
};

TEST_F(Server, CreatesAndAnswersThroughTheServer)
{
    ServerSettings settings(port, kPassword);
    q7::ScriptedPromptsGuard prompts;
    prompts->answers = {q7::BtnYes};
    const QString data = q7test::freshDir(QStringLiteral("server-data"));
    TFQ7CDataSql sql;
    sql.Q7CDatabase.ForcedWrites = false;
    sql.Macs.ScriptFolder = dbtest::ShippedScripts();
    ASSERT_TRUE(sql.OpenDatabase(data));
    EXPECT_EQ(sql.Q7CDatabase.DatabaseName, QStringLiteral("127.0.0.1/%1:%2/Q7CTRL.Q7B").arg(port).arg(data));
    EXPECT_EQ(dbtest::QueryInt(sql.Q7CDatabase, QStringLiteral(
        "select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID = CURRENT_CONNECTION and MON$REMOTE_PROTOCOL starting with 'TCP'")), 1);

    sql.RefreshMainTransaction();
    TFbStoredProc& p = sql.Proc(QStringLiteral("RMS_INSERT"));
    p.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(20));
    p.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(QStringLiteral("0001")));
    p.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(0));
    p.SetParam(QStringLiteral("RMS_UNIT"), TFbParam::Integer(31));
    p.SetParam(QStringLiteral("RMS_DETAILS"), TFbParam::String(QStringLiteral("Beton żwirowy")));
    p.ExecProc();
    sql.Q7CTransaction.CommitRetaining();
    TQ7CRmsData d;
    ASSERT_TRUE(sql.GetRmsBySymbol(TRmsCode{20, QStringLiteral("0001"), 0}, d));
    EXPECT_EQ(d.Name, QStringLiteral(" Beton żwirowy"));
    EXPECT_EQ(sql.FindKnrId(QStringLiteral("KNR 2-02")), -1);
}

TEST_F(Server, RefusedLoginIsReportedOnce)
{
    ServerSettings settings(port, QStringLiteral("wrong"));
    q7::ScriptedPromptsGuard prompts;
    TFQ7CDataSql sql;
    EXPECT_FALSE(sql.OpenDatabase(q7test::freshDir(QStringLiteral("server-refused"))));
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Nieznana nazwa użytkownika lub złe hasło.\nZwróć się do administratora bazy "
                                                     "danych w celu ustalenia parametrów logowania."));
    EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Information);
}

// Two users create the same price list at the same moment, each over a connection of its own
// through the server: one list comes of it and the second user is told why.
TEST_F(Server, TwoUsersCreatingOnePriceListGetOneList)
{
    ServerSettings settings(port, kPassword);
    q7::ScriptedPromptsGuard prompts;
    prompts->answers = {q7::BtnYes};
    const QString data = q7test::freshDir(QStringLiteral("server-pricelists"));
    TFQ7CDataSql first, second;
    for (TFQ7CDataSql* user : {&first, &second}) {
        user->Q7CDatabase.ForcedWrites = false;
        user->Macs.ScriptFolder = dbtest::ShippedScripts();
        ASSERT_TRUE(user->OpenDatabase(data));
    }
    ASSERT_EQ(dbtest::QueryInt(second.Q7CDatabase, QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$REMOTE_PROTOCOL starting with 'TCP'")), 2);

    // The first user's list is written but not yet committed when the second one checks the
    // symbol: the check sees nothing, the index refuses the second insert.
    first.RefreshMainTransaction();
    TFbQuery insert(first.Q7CDatabase, first.Q7CTransaction);
    insert.SetSQL(QStringLiteral("insert into CRG (CRG_SYMBOL, CRG_NAME) values (?, ?)"));
    insert.SetParam(0, TFbParam::String(QStringLiteral("WAR2024")));
    insert.SetParam(1, TFbParam::String(QStringLiteral("PIERWSZY")));
    insert.ExecSQL();
    try {
        second.InsertPriceList(QStringLiteral("war2024"), QStringLiteral("drugi"));
        ADD_FAILURE() << "second list accepted";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Jest już cennik o takim symbolu"));
    }
    first.Q7CTransaction.CommitRetaining();
    // Told the same once the first list is committed; the second user's transaction goes on.
    try {
        second.InsertPriceList(QStringLiteral(" War2024"), QStringLiteral("drugi"));
        ADD_FAILURE() << "second list accepted";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Jest już cennik o takim symbolu"));
    }
    EXPECT_TRUE(second.Q7CTransaction.InTransaction());
    EXPECT_EQ(dbtest::QueryInt(second.Q7CDatabase, QStringLiteral("select count(*) from CRG where upper(CRG_SYMBOL) = 'WAR2024'")), 1);
    EXPECT_EQ(dbtest::QueryInt(second.Q7CDatabase, QStringLiteral("select count(*) from CRG where CRG_NAME = 'DRUGI'")), 0);
    // Another symbol still goes in.
    EXPECT_GT(second.InsertPriceList(QStringLiteral("KRK2024"), QStringLiteral("drugi")), 0);
}

// The server holds the database: a program that opens the same file directly is told the
// database is in use and how users share it, never asked to create it.
TEST_F(Server, FileHeldByTheServerIsInUseForALocalOpen)
{
    const QString data = q7test::freshDir(QStringLiteral("server-held"));
    q7::ScriptedPromptsGuard prompts;
    TFQ7CDataSql remote;
    {
        ServerSettings settings(port, kPassword);
        prompts->answers = {q7::BtnYes};
        remote.Q7CDatabase.ForcedWrites = false;
        remote.Macs.ScriptFolder = dbtest::ShippedScripts();
        ASSERT_TRUE(remote.OpenDatabase(data));
    }
    // The server's own user and password, on the file itself.
    q7test::ScopedRegistryDir registry;
    SettingsStore.WriteMachineString(QStringLiteral("SqlPassword"), kPassword);
    prompts->boxes.clear();
    TFQ7CDataSql local;
    EXPECT_FALSE(local.OpenDatabase(data));
    ASSERT_EQ(prompts->boxes.size(), 1);
    const QString text = prompts->boxes[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Baza danych <%1/Q7CTRL.Q7B> jest w użyciu przez inny program").arg(data)))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("utworzyć")));
    EXPECT_FALSE(local.Q7CDatabase.Connected());
    // The server's users go on as before.
    EXPECT_EQ(remote.FindKnrId(QStringLiteral("KNR 2-02")), -1);
}

}
