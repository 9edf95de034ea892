// The same database through a Firebird server: the tests' own server on 127.0.0.1 (see
// dbtestenv.h).
#include "dbtestenv.h"

#include <Q7CReg.h>
#include <testenv.h>

#include <q7/prompts.h>

#include <Q7CDbScripts.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace {

using dbtest::FirebirdServer;
using dbtest::ServerSettings;

class Server : public ::testing::Test {
protected:
    static inline int port = 0;
    static inline const QString kPassword = FirebirdServer::Password();
    static inline QString startError;

    static void SetUpTestSuite()
    {
        startError = FirebirdServer::Start();
        port = FirebirdServer::Port();
    }
    static void TearDownTestSuite() { FirebirdServer::Stop(); }

    void SetUp() override
    {
        if (!FirebirdServer::Available())
            GTEST_SKIP() << "no Firebird server binary";
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
    }
};

TEST_F(Server, CreatesAndAnswersThroughTheServer)
{
    ServerSettings settings;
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
    ServerSettings settings(QStringLiteral("wrong"));
    q7::ScriptedPromptsGuard prompts;
    TFQ7CDataSql sql;
    EXPECT_FALSE(sql.OpenDatabase(q7test::freshDir(QStringLiteral("server-refused"))));
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Nieznana nazwa użytkownika lub złe hasło.\nZwróć się do administratora bazy "
                                                     "danych w celu ustalenia parametrów logowania."));
    EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Information);
}

// A server without a folder would put the database at the server's root: refused at start,
// naming both settings, with nothing asked or made.
TEST_F(Server, ServerWithoutFolderIsRefused)
{
    ServerSettings settings;
    for (const bool atStart : {true, false}) {
        q7::ScriptedPromptsGuard prompts;
        prompts->answers = {q7::BtnYes};
        TFQ7CDataSql sql;
        sql.Macs.ScriptFolder = dbtest::ShippedScripts();
        const QString unused = q7test::freshDir(QStringLiteral("server-nofolder"));
        EXPECT_FALSE(atStart ? sql.OpenMainDatabase(unused) : sql.OpenDatabase(QStringLiteral("  ")));
        ASSERT_EQ(prompts->boxes.size(), 1);
        const QString text = prompts->boxes[0].text;
        EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Error);
        EXPECT_TRUE(text.contains(QStringLiteral("\"Baza danych (serwer)\"")) && text.contains(QStringLiteral("\"Folder bazy KATALOGI\"")))
            << text.toStdString();
        EXPECT_FALSE(sql.Q7CDatabase.Connected());
        EXPECT_TRUE(QDir(unused).isEmpty());
    }
}

// Both users see a price list the other wrote.
void ExpectSharedPriceLists(TFQ7CDataSql& first, TFQ7CDataSql& second)
{
    ASSERT_GT(first.InsertPriceList(QStringLiteral("PIERWSZY"), QStringLiteral("od pierwszego")), 0);
    ASSERT_GT(second.InsertPriceList(QStringLiteral("DRUGI"), QStringLiteral("od drugiego")), 0);
    for (TFQ7CDataSql* user : {&first, &second}) {
        user->RefreshMainTransaction();
        EXPECT_EQ(dbtest::QueryInt(user->Q7CDatabase, QStringLiteral("select count(*) from CRG where CRG_SYMBOL in ('PIERWSZY', 'DRUGI')")), 2);
    }
}

void PrepareUser(TFQ7CDataSql& user)
{
    user.Q7CDatabase.ForcedWrites = false;
    user.Macs.ScriptFolder = dbtest::ShippedScripts();
}

// Two users start together on a server that holds nothing yet; both are asked (naming the
// server and the folder), both say yes: the one whose creation comes second attaches to the
// database the other made, and nobody sees an error.
TEST_F(Server, SecondCreatorAttachesToTheDatabaseMadeMeanwhile)
{
    ServerSettings settings;
    q7::ScriptedPromptsGuard prompts;
    prompts->answers = {q7::BtnYes, q7::BtnYes};
    const QString data = q7test::freshDir(QStringLiteral("server-together"));
    TFQ7CDataSql first, second;
    PrepareUser(first);
    PrepareUser(second);
    bool secondTried = false, secondOpened = false;
    // The second user makes the database while the first one's "Tak" is on its way.
    first.BeforeStep = [&](TQ7CDbStep step) {
        if (step != TQ7CDbStep::CreateFile || std::exchange(secondTried, true))
            return;
        secondOpened = second.OpenDatabase(data);
    };
    ASSERT_TRUE(first.OpenDatabase(data));
    ASSERT_TRUE(secondOpened);
    ASSERT_EQ(prompts->boxes.size(), 2);
    for (const auto& box : prompts->boxes)
        EXPECT_EQ(box.text, QStringLiteral("Brak pliku <Q7CTRL.Q7B> z bazą danych programu w folderze <%1> na serwerze <%2> - utworzyć?")
                                .arg(data, FirebirdServer::ServerSetting()));
    ExpectSharedPriceLists(first, second);
}

// A user who starts while another one's creation script still runs waits for it instead of
// taking the database for a half-made one.
TEST_F(Server, SecondUserWaitsForACreationUnderWay)
{
    ServerSettings settings;
    q7::ScriptedPromptsGuard prompts;
    prompts->answers = {q7::BtnYes};
    const QString data = q7test::freshDir(QStringLiteral("server-underway"));
    TFQ7CDataSql first, second;
    PrepareUser(first);
    PrepareUser(second);
    std::promise<void> waiting;
    second.BeforeStep = [&](TQ7CDbStep step) {
        if (step == TQ7CDbStep::AwaitCreation)
            waiting.set_value();
    };
    std::thread other;
    std::atomic<bool> secondOpened{false};
    first.BeforeStatement = [&](const QStringList&) {
        if (other.joinable())
            return;
        other = std::thread([&] { secondOpened = second.OpenDatabase(data); });
        // Generous: only a broken wait ends here.
        waiting.get_future().wait_for(q7test::kPatience);
    };
    ASSERT_TRUE(first.OpenDatabase(data));
    other.join();
    EXPECT_TRUE(secondOpened);
    ASSERT_EQ(prompts->boxes.size(), 1);
    ExpectSharedPriceLists(first, second);
}

// A creation the server cannot do is told in the program's words (the engine's text only as
// detail) and leaves the program without a connection.
TEST_F(Server, FailedCreationIsToldAndLeavesNoConnection)
{
    ServerSettings settings;
    q7::ScriptedPromptsGuard prompts;
    prompts->answers = {q7::BtnYes};
    const QString missing = q7test::freshDir(QStringLiteral("server-nowhere")) + QStringLiteral("/no/such/folder");
    TFQ7CDataSql sql;
    PrepareUser(sql);
    EXPECT_FALSE(sql.OpenDatabase(missing));
    ASSERT_EQ(prompts->boxes.size(), 2);
    const QString text = prompts->boxes[1].text;
    EXPECT_EQ(prompts->boxes[1].icon, q7::BoxIcon::Error);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Niepowodzenie utworzenia bazy danych programu w folderze <%1> na serwerze <%2>.\n\r")
                                    .arg(missing, FirebirdServer::ServerSetting())))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1Char(']')));
    EXPECT_FALSE(sql.Q7CDatabase.Connected());
}

// A server without the WIN1250 module makes the file but refuses the program's attachments: a
// creation the program began there and could not finish is dropped, and a half-made one left
// by a stop is offered for creation at the next start; a database the program did not make
// (one with tables) is only reported, never touched.
TEST_F(Server, CreationThatCannotBeFinishedIsDroppedOrOfferedAgain)
{
    ASSERT_EQ(FirebirdServer::RestartWithoutCharacterSets(), QString());
    struct Restarter {
        ~Restarter()
        {
            FirebirdServer::Stop();
            FirebirdServer::Restart();
        }
    } restartAnyway;
    ServerSettings settings;
    q7::ScriptedPromptsGuard prompts;
    const QString data = q7test::freshDir(QStringLiteral("server-nowin1250"));
    const QString file = data + QStringLiteral("/Q7CTRL.Q7B");
    const QString question = QStringLiteral("Brak pliku <Q7CTRL.Q7B> z bazą danych programu w folderze <%1> na serwerze <%2> - utworzyć?")
                                 .arg(data, FirebirdServer::ServerSetting());
    const auto open = [&](QList<int> answers) {
        prompts->boxes.clear();
        prompts->answers = answers;
        TFQ7CDataSql sql;
        PrepareUser(sql);
        bool opened = true;
        try {
            opened = sql.OpenDatabase(data);
        } catch (const EIBError& e) {
            EXPECT_TRUE(e.Told()) << e.message().toStdString();
            opened = false;
        }
        EXPECT_FALSE(sql.Q7CDatabase.Connected());
        return opened;
    };

    // Made and refused: the file goes again, told once in the program's words.
    for (int start = 0; start < 2; ++start) {
        EXPECT_FALSE(open({q7::BtnYes}));
        ASSERT_EQ(prompts->boxes.size(), 2) << prompts->boxTexts().join(u'|').toStdString();
        EXPECT_EQ(prompts->boxes[0].text, question);
        EXPECT_TRUE(prompts->boxes[1].text.startsWith(QStringLiteral("Niepowodzenie utworzenia bazy danych programu w folderze <%1>").arg(data)))
            << prompts->boxes[1].text.toStdString();
        EXPECT_TRUE(prompts->boxes[1].text.contains(QStringLiteral("WIN1250"))) << prompts->boxes[1].text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file));
    }

    // A half-made file the program marked (stopped after making it) is asked about; No leaves
    // the file, Yes drops it. An empty one without the mark is not the program's: told, left.
    const QString server = FirebirdServer::ServerSetting() + u':' + file;
    const QString incomplete = QStringLiteral("Tworzenie bazy danych <%1> zostało przerwane").arg(server);
    {
        TFbDatabase empty;
        empty.DatabaseName = server;
        empty.ForcedWrites = false;
        empty.CreateDatabase(QStringLiteral("SYSDBA"), kPassword, QStringLiteral("WIN1250"));
        const qint64 size = QFileInfo(file).size();
        EXPECT_FALSE(open({q7::BtnYes}));
        ASSERT_EQ(prompts->boxes.size(), 1) << prompts->boxTexts().join(u'|').toStdString();
        EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Baza danych <%1> nie jest bazą danych programu").arg(server)))
            << prompts->boxes[0].text.toStdString();
        EXPECT_EQ(QFileInfo(file).size(), size);
        ASSERT_TRUE(QFile::remove(file));
    }
    {
        TFbDatabase half;
        half.DatabaseName = server;
        half.ForcedWrites = false;
        half.CreateDatabase(QStringLiteral("SYSDBA"), kPassword, QStringLiteral("WIN1250"),
                            {QStringLiteral("CREATE SEQUENCE ") + q7db::CreationMark()});
        const qint64 size = QFileInfo(file).size();
        ASSERT_GT(size, 0);
        EXPECT_FALSE(open({q7::BtnNo}));
        ASSERT_EQ(prompts->boxes.size(), 1) << prompts->boxTexts().join(u'|').toStdString();
        EXPECT_TRUE(prompts->boxes[0].text.startsWith(incomplete)) << prompts->boxes[0].text.toStdString();
        EXPECT_EQ(QFileInfo(file).size(), size);
        // Yes: dropped, made anew, refused again and dropped.
        EXPECT_FALSE(open({q7::BtnYes}));
        ASSERT_EQ(prompts->boxes.size(), 2) << prompts->boxTexts().join(u'|').toStdString();
        EXPECT_TRUE(prompts->boxes[0].text.startsWith(incomplete));
        EXPECT_FALSE(QFileInfo::exists(file));
    }

    // A database with tables is somebody's: reported, and left as it is.
    {
        TFbDatabase other;
        other.DatabaseName = server;
        other.ForcedWrites = false;
        other.CreateDatabase(QStringLiteral("SYSDBA"), kPassword, QStringLiteral("WIN1250"),
                             {QStringLiteral("CREATE TABLE CUDZA (A INTEGER)")});
    }
    EXPECT_FALSE(open({q7::BtnYes}));
    ASSERT_EQ(prompts->boxes.size(), 1) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Niepowodzenie otwarcia bazy danych.")));
    TFbDatabase look;
    look.DatabaseName = server;
    look.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + kPassword};
    look.Open();
    EXPECT_EQ(dbtest::QueryInt(look, QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'CUDZA'")), 1);
}

// An empty database at the program's path on the server: one the program began holds its
// creation mark and is offered for creation ("Tak" makes it anew); one without the mark was made
// by someone else, is told as not the program's and is left as it is, whatever the answer.
TEST_F(Server, OnlyAnEmptyDatabaseTheProgramMarkedIsOfferedForCreation)
{
    ServerSettings settings;
    q7::ScriptedPromptsGuard prompts;
    const QString data = q7test::freshDir(QStringLiteral("server-empty"));
    const QString file = data + QStringLiteral("/Q7CTRL.Q7B");
    const QString name = FirebirdServer::ServerSetting() + u':' + file;
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked" : "not marked");
        {
            TFbDatabase empty;
            empty.DatabaseName = name;
            empty.ForcedWrites = false;
            empty.CreateDatabase(QStringLiteral("SYSDBA"), kPassword, QStringLiteral("WIN1250"),
                                 marked ? QStringList{QStringLiteral("CREATE SEQUENCE ") + q7db::CreationMark()} : QStringList{});
        }
        prompts->boxes.clear();
        prompts->answers = {q7::BtnYes};
        TFQ7CDataSql sql;
        PrepareUser(sql);
        const bool opened = sql.OpenDatabase(data);
        ASSERT_EQ(prompts->boxes.size(), 1) << prompts->boxTexts().join(u'|').toStdString();
        const QString text = prompts->boxes[0].text;
        if (marked) {
            EXPECT_TRUE(opened);
            EXPECT_TRUE(text.startsWith(QStringLiteral("Tworzenie bazy danych <%1> zostało przerwane").arg(name))) << text.toStdString();
            EXPECT_GT(dbtest::QueryInt(sql.Q7CDatabase, QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'KNR'")), 0);
        } else {
            EXPECT_FALSE(opened);
            EXPECT_FALSE(sql.Q7CDatabase.Connected());
            EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Error);
            EXPECT_TRUE(text.startsWith(QStringLiteral("Baza danych <%1> nie jest bazą danych programu").arg(name))) << text.toStdString();
            // Left as it was: still empty, and still there.
            TFbDatabase look;
            look.DatabaseName = name;
            look.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + kPassword};
            look.Open();
            EXPECT_EQ(dbtest::QueryInt(look, QStringLiteral("select count(*) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0")), 0);
            look.Close();
            ASSERT_TRUE(QFile::remove(file));
        }
    }
}

// The server is killed under two users and started again: each one's next action is told the
// loss in Polish (never an empty answer), the one after the restart attaches anew and finds
// every committed row.
TEST_F(Server, KilledServerIsToldAndTheNextActionAttachesAgain)
{
    ServerSettings settings;
    q7::ScriptedPromptsGuard prompts;
    prompts->answers = {q7::BtnYes};
    const QString data = q7test::freshDir(QStringLiteral("server-killed"));
    TFQ7CDataSql first, second;
    for (TFQ7CDataSql* user : {&first, &second}) {
        PrepareUser(*user);
        ASSERT_TRUE(user->OpenDatabase(data));
    }
    ASSERT_GT(first.InsertPriceList(QStringLiteral("PRZED"), QStringLiteral("przed awarią")), 0);
    first.RefreshMainTransaction();
    TFbStoredProc& p = first.Proc(QStringLiteral("RMS_INSERT"));
    p.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(20));
    p.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(QStringLiteral("0002")));
    p.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(0));
    p.SetParam(QStringLiteral("RMS_UNIT"), TFbParam::Integer(31));
    p.SetParam(QStringLiteral("RMS_DETAILS"), TFbParam::String(QStringLiteral("Cement")));
    p.ExecProc();
    first.Q7CTransaction.CommitRetaining();
    const TRmsCode cement{20, QStringLiteral("0002"), 0};
    const auto attachment = [](TFQ7CDataSql& user) {
        return dbtest::QueryInt(user.Q7CDatabase, QStringLiteral("select CURRENT_CONNECTION from RDB$DATABASE"));
    };
    const int before[] = {attachment(first), attachment(second)};

    FirebirdServer::Kill();
    struct Restarter {
        ~Restarter() { FirebirdServer::Restart(); }
    } restartAnyway;
    for (TFQ7CDataSql* user : {&first, &second}) {
        TQ7CRmsData d;
        try {
            user->GetRmsBySymbol(cement, d);
            ADD_FAILURE() << "a look-up answered without the server";
        } catch (const q7::Exception& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Utracono połączenie z serwerem baz danych <%1>").arg(FirebirdServer::ServerSetting())))
                << e.message().toStdString();
        }
        EXPECT_TRUE(user->ConnectionLost());
        EXPECT_FALSE(user->Q7CDatabase.Connected());
        // Still away: said so again, still no answer.
        try {
            user->FindKnrId(QStringLiteral("KNR 2-02"));
            ADD_FAILURE() << "a look-up answered without the server";
        } catch (const q7::Exception& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Serwer baz danych <%1> nadal nie odpowiada").arg(FirebirdServer::ServerSetting())))
                << e.message().toStdString();
        }
        QString xml;
        EXPECT_THROW(user->GetKnrLevel(1, 0, xml), q7::Exception);
        EXPECT_TRUE(xml.isEmpty());
    }

    ASSERT_EQ(FirebirdServer::Restart(), QString());
    for (TFQ7CDataSql* user : {&first, &second}) {
        TQ7CRmsData d;
        ASSERT_TRUE(user->GetRmsBySymbol(cement, d));
        EXPECT_EQ(d.Name.trimmed(), QStringLiteral("Cement"));
        EXPECT_FALSE(user->ConnectionLost());
        EXPECT_EQ(dbtest::QueryInt(user->Q7CDatabase, QStringLiteral("select count(*) from CRG where CRG_SYMBOL = 'PRZED'")), 1);
    }
    EXPECT_NE(attachment(first), before[0]);
    EXPECT_NE(attachment(second), before[1]);
    ExpectSharedPriceLists(first, second);
    EXPECT_TRUE(prompts->boxes.size() == 1);
}

// Two users create the same price list at the same moment, each over a connection of its own
// through the server: one list comes of it and the second user is told why.
TEST_F(Server, TwoUsersCreatingOnePriceListGetOneList)
{
    ServerSettings settings;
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
        ServerSettings settings;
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
