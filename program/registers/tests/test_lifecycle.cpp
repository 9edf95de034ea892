// Opening, creating and upgrading the database with scripts the tests write themselves.
#include "dbtestenv.h"

#include <Q7CData.h>
#include <RmsCache.h>
#include <testenv.h>

#include <q7/prompts.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class LifeCycle : public ::testing::Test {
protected:
    QString scripts, data;
    q7::ScriptedPromptsGuard prompts;
    std::unique_ptr<TFQ7CDataSql> sql;

    void SetUp() override
    {
        dbtest::PrepareEngine();
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        scripts = q7test::freshDir(name + QStringLiteral("-scripts"));
        data = q7test::freshDir(name + QStringLiteral("-data"));
        sql = Module(15);
    }
    std::unique_ptr<TFQ7CDataSql> Module(int programVersion)
    {
        auto m = std::make_unique<TFQ7CDataSql>();
        m->Q7CDatabase.ForcedWrites = false;
        m->Macs.ScriptFolder = scripts;
        m->ProgramVersion = programVersion;
        return m;
    }
    // A database of the given version (none: no VERSION domain), closed again.
    void MakeDatabase(int version)
    {
        if (version < 0) {
            // An old database: its tables, no version mark (the program makes none such).
            TFbDatabase db;
            db.DatabaseName = data + QStringLiteral("/Q7CTRL.Q7B");
            db.ForcedWrites = false;
            db.CreateDatabase(TFQ7CDataSql::SqlUser(), TFQ7CDataSql::SqlPassword(), QStringLiteral("WIN1250"));
            db.Params = {QStringLiteral("user_name=") + TFQ7CDataSql::SqlUser(),
                         QStringLiteral("password=") + TFQ7CDataSql::SqlPassword(), QStringLiteral("lc_ctype=WIN1250")};
            db.Open();
            TFbTransaction t(db);
            t.StartTransaction();
            TFbQuery q(db, t);
            q.SetSQL(QStringLiteral("CREATE TABLE MARK (M INTEGER)"));
            q.ExecSQL();
            q.SetSQL(QString());
            t.Commit();
            db.Close();
            return;
        }
        dbtest::WriteScript(scripts, QStringLiteral("Q7CTRL.SQL"), dbtest::TinySchema(version));
        auto m = Module(version < 0 ? 10 : version);
        prompts->answers = {q7::BtnYes, q7::BtnYes};
        ASSERT_TRUE(m->OpenDatabase(data));
        prompts->boxes.clear();
        prompts->answers.clear();
    }
    // An upgrade script that records its number in MARK and sets the version.
    void UpgradeScript(int n, const QString& extra = QString())
    {
        dbtest::WriteScript(scripts, QStringLiteral("Q7Ctrl%1.SQL").arg(n),
                            QStringLiteral("CREATE TABLE T%1 (X INTEGER);;\r\n").arg(n) + extra +
                                QStringLiteral("ALTER DOMAIN VERSION SET DEFAULT %1;;\r\n").arg(n));
    }
    int Version()
    {
        TFbTransaction t(sql->Q7CDatabase);
        t.StartTransaction();
        TFbQuery q(sql->Q7CDatabase, t);
        q.SetSQL(QStringLiteral("SELECT RDB$DEFAULT_VALUE FROM RDB$FIELDS WHERE RDB$FIELD_NAME = 'VERSION'"));
        q.Open();
        const int v = q.Eof() ? -1 : TFQ7CDataSql::VersionFromDefault(q.Field(0).bytes);
        q.Close();
        t.Commit();
        return v;
    }
    bool TableExists(const QString& name)
    {
        return dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = ?"),
                                {TFbParam::String(name)}) > 0;
    }
    QString OpenFailure()
    {
        try {
            sql->OpenDatabase(data);
        } catch (const q7::Exception& e) {
            return e.message();
        }
        return QStringLiteral("(no exception)");
    }
};

TEST_F(LifeCycle, UpgradesStepByStepAskingEachTime)
{
    MakeDatabase(13);
    UpgradeScript(14);
    UpgradeScript(15);
    prompts->answers = {q7::BtnYes, q7::BtnYes};
    ASSERT_TRUE(sql->OpenDatabase(data));
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Baza danych w wersji 1.3 nastąpi konwersja do\n wersji 1.4 - kontynować?"));
    EXPECT_EQ(prompts->boxes[1].text, QStringLiteral("Baza danych w wersji 1.4 nastąpi konwersja do\n wersji 1.5 - kontynować?"));
    EXPECT_TRUE(sql->Q7CTransaction.InTransaction());
    EXPECT_TRUE(TableExists(QStringLiteral("T14")));
    EXPECT_TRUE(TableExists(QStringLiteral("T15")));
    EXPECT_EQ(Version(), 15);
}

TEST_F(LifeCycle, DatabaseWithoutVersionMarkIsTakenAsTen)
{
    MakeDatabase(-1);
    sql = Module(12);
    UpgradeScript(11, QStringLiteral("CREATE DOMAIN VERSION AS INTEGER DEFAULT 10;;\r\n"));
    UpgradeScript(12);
    prompts->answers = {q7::BtnYes, q7::BtnYes, q7::BtnYes};
    ASSERT_TRUE(sql->OpenDatabase(data));
    ASSERT_EQ(prompts->boxes.size(), 3);
    EXPECT_EQ(prompts->boxes[0].text,
              QStringLiteral("Wybrana baza danych nie posiada znacznika\nzostanie przyjęta domyślna wersja 1.0x - kontynować?"));
    EXPECT_TRUE(prompts->boxes[1].text.startsWith(QStringLiteral("Baza danych w wersji 1.0 nastąpi")));
    EXPECT_EQ(Version(), 12);
}

TEST_F(LifeCycle, DecliningEndsWithoutChanges)
{
    struct Case {
        const char* name;
        int version;
        QList<int> answers;
    };
    // No database and creation declined; no version mark and its default declined; an
    // upgrade declined.
    for (const Case& c : {Case{"creation", 99, {q7::BtnNo}}, Case{"mark", -1, {q7::BtnNo}}, Case{"upgrade", 14, {q7::BtnNo}}}) {
        data = q7test::freshDir(QStringLiteral("declined-") + QLatin1String(c.name));
        if (c.version != 99)
            MakeDatabase(c.version);
        UpgradeScript(15);
        sql = Module(15);
        prompts->answers = c.answers;
        EXPECT_FALSE(sql->OpenDatabase(data)) << c.name;
        EXPECT_FALSE(sql->Q7CTransaction.InTransaction()) << c.name;
        EXPECT_FALSE(sql->Q7CDatabase.Connected()) << c.name;
        EXPECT_EQ(QFileInfo::exists(data + QStringLiteral("/Q7CTRL.Q7B")), c.version != 99) << c.name;
        if (c.version == 14) {
            sql->Q7CDatabase.Open();
            EXPECT_EQ(Version(), 14);
        }
        sql.reset();
    }
}

TEST_F(LifeCycle, NewerDatabaseIsRefused)
{
    MakeDatabase(16);
    EXPECT_EQ(OpenFailure(), QStringLiteral("Próba uruchomienia starszej wersji programu\n\rna bazie danych w wersji 1.6"));
    EXPECT_FALSE(sql->Q7CTransaction.InTransaction());
    // Nothing may use a database that did not open to the end.
    EXPECT_FALSE(sql->Q7CDatabase.Connected());
}

TEST_F(LifeCycle, MissingUpgradeScriptIsNamed)
{
    MakeDatabase(14);
    EXPECT_EQ(OpenFailure(), QStringLiteral("Brak pliku konwersji bazy danych\nQ7Ctrl15.SQL"));
}

TEST_F(LifeCycle, FailedUpgradeKeepsTheVersionMarkAndWhatRanBefore)
{
    MakeDatabase(14);
    UpgradeScript(15, QStringLiteral("CREATE TABLE BROKEN (;;\r\n"));
    prompts->answers = {q7::BtnYes};
    const QString failure = OpenFailure();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Niepowodzenie konwersji bazy danych skryptem <Q7Ctrl15.SQL>; "
                                                  "baza danych pozostaje w wersji 1.4.")))
        << failure.toStdString();
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(prompts->boxes[1].text, QStringLiteral("SQL Error: CREATE TABLE BROKEN (;"));
    EXPECT_FALSE(sql->Q7CTransaction.InTransaction());
    EXPECT_FALSE(sql->Q7CDatabase.Connected());
    sql->Q7CDatabase.Open();
    EXPECT_EQ(Version(), 14);
    EXPECT_TRUE(TableExists(QStringLiteral("T15")));   // each statement was committed on its own
}

// A real upgrade: a column added and then filled, a table made and then written. In one
// transaction the later statements would not see the new column and table ("Column unknown").
TEST_F(LifeCycle, UpgradeStatementsSeeWhatTheOnesBeforeMade)
{
    MakeDatabase(14);
    {
        auto old = Module(14);
        ASSERT_TRUE(old->OpenDatabase(data));
        dbtest::Exec(*old, QStringLiteral("insert into MARK (M) values (7)"));
    }
    dbtest::WriteScript(scripts, QStringLiteral("Q7Ctrl15.SQL"),
                        QStringLiteral("ALTER TABLE MARK ADD DOUBLED INTEGER;;\r\n"
                                       "UPDATE MARK SET DOUBLED = M * 2;;\r\n"
                                       "CREATE TABLE UNITS (CODE INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10));;\r\n"
                                       "INSERT INTO UNITS (CODE, NAME) VALUES (31, 'm3');;\r\n"
                                       "ALTER DOMAIN VERSION SET DEFAULT 15;;\r\n"));
    prompts->answers = {q7::BtnYes};
    ASSERT_TRUE(sql->OpenDatabase(data));
    EXPECT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select DOUBLED from MARK where M = 7")), 14);
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select CODE from UNITS where NAME = 'm3'")), 31);
    EXPECT_EQ(Version(), 15);
}

// A creation stopped before its end, as a killed program leaves it: the runner's hook stops
// it with an exception the module does not know, so nothing is cleaned up.
struct Killed {};

// A new database is made under a temporary name and takes its own only when complete: a
// creation stopped at any point leaves no Q7CTRL.Q7B, and the next start makes it anew.
TEST_F(LifeCycle, InterruptedCreationLeavesNoDatabaseAndTheNextStartMakesIt)
{
    dbtest::WriteScript(scripts, QStringLiteral("Q7CTRL.SQL"),
                        QStringLiteral("CREATE TABLE MARK (M INTEGER);;\r\nCREATE TABLE OTHER_ONE (S INTEGER);;\r\n"
                                       "CREATE DOMAIN VERSION AS INTEGER DEFAULT 15;;\r\n"));
    struct Case {
        const char* name;
        int stopAt;   // statement of the script the creation stops before; 0: when it is complete
    };
    const QString file = QStringLiteral("/Q7CTRL.Q7B");
    for (const Case& c : {Case{"after the first table", 2}, Case{"before the version", 3}, Case{"complete, not in place", 0}}) {
        data = q7test::freshDir(QStringLiteral("interrupted-") + QString::number(c.stopAt));
        for (bool own : {true, false}) {
            QDir(data).removeRecursively();
            QDir().mkpath(data);
            sql = Module(15);
            int n = 0;
            sql->BeforeStatement = [&](const QStringList&) {
                if (++n == c.stopAt)
                    throw Killed{};
            };
            sql->BeforeStep = [&](TQ7CDbStep step) {
                if (step == TQ7CDbStep::PutInPlace && c.stopAt == 0)
                    throw Killed{};
            };
            prompts->boxes.clear();
            prompts->answers = {q7::BtnYes};
            if (own)
                EXPECT_THROW(sql->OpenMainDatabase(data), Killed) << c.name;
            else
                EXPECT_THROW(sql->OpenDatabase(data), Killed) << c.name;
            sql.reset();
            EXPECT_FALSE(QFileInfo::exists(data + file)) << c.name;
            EXPECT_TRUE(QFileInfo::exists(TFQ7CDataSql::CreationName(data + file))) << c.name;

            // The next start: the leftover goes; the program's own database is made at once,
            // one in a folder of the settings after the usual question.
            sql = Module(15);
            prompts->boxes.clear();
            prompts->answers = {q7::BtnYes};
            ASSERT_TRUE(own ? sql->OpenMainDatabase(data) : sql->OpenDatabase(data)) << c.name;
            EXPECT_EQ(prompts->boxes.size(), own ? 0 : 1) << c.name;
            EXPECT_TRUE(TableExists(QStringLiteral("OTHER_ONE"))) << c.name;
            EXPECT_EQ(Version(), 15) << c.name;
            EXPECT_FALSE(QFileInfo::exists(TFQ7CDataSql::CreationName(data + file))) << c.name;
            sql.reset();
        }
    }
}

// A database stopped between its making and its script where no rename is possible (on a
// server, or by an older program) holds the creation mark or nothing: it is offered for
// creation, never made anew without a question.
TEST_F(LifeCycle, HalfMadeDatabaseInPlaceIsOfferedForCreationAgain)
{
    dbtest::WriteScript(scripts, QStringLiteral("Q7CTRL.SQL"), dbtest::TinySchema(15) + QStringLiteral("CREATE TABLE OTHER_ONE (S INTEGER);;\r\n"));
    for (bool own : {true, false}) {
        data = q7test::freshDir(own ? QStringLiteral("halfmade-own") : QStringLiteral("halfmade"));
        {
            TFbDatabase db;
            db.DatabaseName = data + QStringLiteral("/Q7CTRL.Q7B");
            db.ForcedWrites = false;
            db.CreateDatabase(TFQ7CDataSql::SqlUser(), TFQ7CDataSql::SqlPassword(), QStringLiteral("WIN1250"));
        }
        const auto open = [&] { return own ? sql->OpenMainDatabase(data) : sql->OpenDatabase(data); };
        // Declining leaves the file as it is and the database closed.
        sql = Module(15);
        prompts->boxes.clear();
        prompts->answers = {q7::BtnNo};
        EXPECT_FALSE(open());
        ASSERT_EQ(prompts->boxes.size(), 1);
        EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Tworzenie bazy danych <%1/Q7CTRL.Q7B> zostało przerwane - baza jest "
                                                         "niekompletna.\n\rUtworzyć ją od nowa?").arg(data));
        EXPECT_EQ(prompts->boxes[0].defaultButton, q7::BtnNo);
        EXPECT_FALSE(sql->Q7CDatabase.Connected());
        EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/Q7CTRL.Q7B")));

        // Agreeing makes it anew, complete; the start after that asks nothing.
        sql = Module(15);
        prompts->boxes.clear();
        prompts->answers = {q7::BtnYes};
        ASSERT_TRUE(open());
        EXPECT_EQ(prompts->boxes.size(), 1);
        EXPECT_TRUE(TableExists(QStringLiteral("OTHER_ONE")));
        EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select count(*) from RDB$GENERATORS where "
                                                                    "RDB$GENERATOR_NAME = 'Q7C_CREATION_INCOMPLETE'")), 0);
        sql = Module(15);
        prompts->boxes.clear();
        EXPECT_TRUE(open());
        EXPECT_TRUE(prompts->boxes.isEmpty());
        sql.reset();
    }
}

// A file of the program's own database whose making the engine never finished (no header
// page: empty, or zero bytes at its start, as a kill during CREATE DATABASE of an older program
// leaves it) is offered for creation like a half-made one. The same file in a folder of the
// settings is the user's: reported, never touched.
TEST_F(LifeCycle, UnfinishedFileOfTheProgramsOwnDatabaseIsOfferedForCreation)
{
    dbtest::WriteScript(scripts, QStringLiteral("Q7CTRL.SQL"), dbtest::TinySchema(15));
    const QString file = data + QStringLiteral("/Q7CTRL.Q7B");
    for (const QByteArray& bytes : {QByteArray(), QByteArray(24576, '\0') + QByteArray(8192, '\1')}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        sql = Module(15);
        prompts->boxes.clear();
        prompts->answers = {q7::BtnNo};
        EXPECT_FALSE(sql->OpenMainDatabase(data));
        ASSERT_EQ(prompts->boxes.size(), 1);
        EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Tworzenie bazy danych <%1> zostało przerwane").arg(file)));
        EXPECT_EQ(QFileInfo(file).size(), bytes.size());

        prompts->boxes.clear();
        EXPECT_THROW(sql->OpenDatabase(data), q7::Exception);
        ASSERT_EQ(prompts->boxes.size(), 1);
        EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Niepowodzenie otwarcia bazy danych.")))
            << prompts->boxes[0].text.toStdString();
        EXPECT_EQ(QFileInfo(file).size(), bytes.size());

        prompts->boxes.clear();
        prompts->answers = {q7::BtnYes};
        sql = Module(15);
        ASSERT_TRUE(sql->OpenMainDatabase(data));
        EXPECT_EQ(prompts->boxes.size(), 1);
        EXPECT_TRUE(TableExists(QStringLiteral("MARK")));
        sql.reset();
        QFile::remove(file);
    }
}

// An old database without the version mark but with its tables is no unfinished creation.
TEST_F(LifeCycle, OldDatabaseWithoutMarkIsNoUnfinishedCreation)
{
    MakeDatabase(-1);
    sql = Module(10);
    prompts->answers = {q7::BtnYes};
    ASSERT_TRUE(sql->OpenDatabase(data));
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Wybrana baza danych nie posiada znacznika")));
}

TEST_F(LifeCycle, FailedCreationLeavesNoFile)
{
    dbtest::WriteScript(scripts, QStringLiteral("Q7CTRL.SQL"),
                        dbtest::TinySchema(15) + QStringLiteral("CREATE TABLE BROKEN (;;\r\n"));
    prompts->answers = {q7::BtnYes};
    EXPECT_NE(OpenFailure(), QStringLiteral("(no exception)"));
    // The statement, then the failed creation in the program's words with the engine's text.
    const QString failed = QStringLiteral("Niepowodzenie utworzenia bazy danych programu <%1/Q7CTRL.Q7B>.\n\r").arg(data);
    ASSERT_EQ(prompts->boxes.size(), 3);
    EXPECT_EQ(prompts->boxes[1].text, QStringLiteral("SQL Error: CREATE TABLE BROKEN (;"));
    EXPECT_TRUE(prompts->boxes[2].text.startsWith(failed)) << prompts->boxes[2].text.toStdString();
    EXPECT_TRUE(prompts->boxes[2].text.contains(QStringLiteral("Unexpected end of command"))) << prompts->boxes[2].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/Q7CTRL.Q7B")));
    EXPECT_FALSE(QFileInfo::exists(TFQ7CDataSql::CreationName(data + QStringLiteral("/Q7CTRL.Q7B"))));

    // A script that never gives the database its version makes none either.
    dbtest::WriteScript(scripts, QStringLiteral("Q7CTRL.SQL"), dbtest::TinySchema(-1));
    prompts->boxes.clear();
    prompts->answers = {q7::BtnYes};
    EXPECT_TRUE(OpenFailure().startsWith(QStringLiteral("Skrypt <Q7CTRL.SQL> nie nadał bazie danych wersji")));
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_TRUE(prompts->boxes[1].text.startsWith(failed)) << prompts->boxes[1].text.toStdString();
    EXPECT_TRUE(prompts->boxes[1].text.endsWith(QStringLiteral("[Skrypt <Q7CTRL.SQL> nie nadał bazie danych wersji (domena VERSION).]")))
        << prompts->boxes[1].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/Q7CTRL.Q7B")));
    EXPECT_FALSE(QFileInfo::exists(TFQ7CDataSql::CreationName(data + QStringLiteral("/Q7CTRL.Q7B"))));
}

TEST_F(LifeCycle, LastStatementWithoutEndMarkIsRun)
{
    dbtest::WriteScript(scripts, QStringLiteral("Q7CTRL.SQL"), dbtest::TinySchema(15) + QStringLiteral("CREATE TABLE LAST_ONE (X INTEGER)"));
    prompts->answers = {q7::BtnYes};
    ASSERT_TRUE(sql->OpenDatabase(data));
    EXPECT_TRUE(TableExists(QStringLiteral("LAST_ONE")));
}

TEST_F(LifeCycle, UnreadableFileIsReportedWithItsCode)
{
    QFile f(data + QStringLiteral("/Q7CTRL.Q7B"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
    f.close();
    EXPECT_THROW(sql->OpenDatabase(data), EIBError);
    ASSERT_EQ(prompts->boxes.size(), 1);
    const QString text = prompts->boxes[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Niepowodzenie otwarcia bazy danych.\n\rBłąd IBErrorCode=335544"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n\rNazwa: \"") + data + QStringLiteral("/Q7CTRL.Q7B\"\n\rŚcieżka: \"Q7CDatabase\"\n\r")))
        << text.toStdString();
    EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Error);
    // Below the engine's own words, what to do about it; the file stays as it was.
    EXPECT_TRUE(text.contains(QStringLiteral("Sprawdź plik bazy danych"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("przenieś go"))) << text.toStdString();
    EXPECT_EQ(QFileInfo(data + QStringLiteral("/Q7CTRL.Q7B")).size(), 8192);
    EXPECT_FALSE(sql->Q7CDatabase.Connected());

    // The program's own database: moving the file away gives a new one at the next start.
    prompts->boxes.clear();
    EXPECT_THROW(sql->OpenMainDatabase(data), EIBError);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes[0].text.contains(QStringLiteral("przenieś go w inne miejsce"))) << prompts->boxes[0].text.toStdString();
    EXPECT_EQ(QFileInfo(data + QStringLiteral("/Q7CTRL.Q7B")).size(), 8192);
}

// Without a database the look-up cannot say an input is unknown: it says the database is
// missing, once for the operation that asked, instead of a row of unknown inputs.
TEST_F(LifeCycle, LookUpWithoutDatabaseIsAFailureNotAnUnknownInput)
{
    prompts->answers = {q7::BtnNo};
    EXPECT_FALSE(sql->OpenDatabase(data));   // creation declined
    ASSERT_EQ(ModelRmsLookup(), sql.get());
    TQ7CRmsData d;
    try {
        ModelRmsLookup()->GetRmsBySymbol(TRmsCode{20, QStringLiteral("1"), 0}, d);
        FAIL() << "no exception";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Brak połączenia z bazą danych programu - rejestr nakładów jest niedostępny."));
    }
    EXPECT_TRUE(d.Name.isEmpty());
    // An estimate's cache takes no "unknown" input from it.
    {
        TQ7Data estimate;
        EXPECT_THROW(estimate.RmsCache->FindOrAdd(TRmsCode{20, QStringLiteral("1"), 0}, u' ', 0, true, false, 0, q7::Currency()),
                     q7::Exception);
        EXPECT_EQ(estimate.RmsCache->TotalCount(), 0);
    }
    EXPECT_EQ(prompts->boxes.size(), 1);   // only the creation question
    sql.reset();
    EXPECT_EQ(ModelRmsLookup(), nullptr);
}

// The database file held by another program: told so, with the way to share it, and never
// asked to create it.
TEST_F(LifeCycle, FileHeldByAnotherProgramIsInUse)
{
    MakeDatabase(15);
    QProcess holder;
    holder.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), data + QStringLiteral("/Q7CTRL.Q7B"), QStringLiteral("-user"),
                                             TFQ7CDataSql::SqlUser(), QStringLiteral("-password"), TFQ7CDataSql::SqlPassword()});
    if (!holder.waitForStarted(q7test::kPatienceMs))
        GTEST_SKIP() << "no isql-fb";
    holder.write("select 'held' from rdb$database;\n");
    QByteArray out;
    QDeadlineTimer deadline(q7test::kPatienceMs);
    while (!out.contains("held") && !deadline.hasExpired() && holder.state() == QProcess::Running) {
        holder.waitForReadyRead(100);
        out += holder.readAllStandardOutput();
    }
    out += holder.readAllStandardOutput();
    ASSERT_TRUE(out.contains("held")) << holder.readAllStandardError().toStdString();

    const QFileInfo before(data + QStringLiteral("/Q7CTRL.Q7B"));
    EXPECT_FALSE(sql->OpenDatabase(data));
    ASSERT_EQ(prompts->boxes.size(), 1);
    const QString text = prompts->boxes[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Baza danych <%1/Q7CTRL.Q7B> jest w użyciu przez inny program").arg(data)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"Baza danych (serwer)\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("serwer:ścieżka"))) << text.toStdString();
    EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Error);
    EXPECT_FALSE(sql->Q7CDatabase.Connected());
    EXPECT_EQ(QFileInfo(data + QStringLiteral("/Q7CTRL.Q7B")).size(), before.size());

    holder.closeWriteChannel();
    holder.waitForFinished(q7test::kPatienceMs);
    // Once the other program let go, the same start opens it.
    prompts->boxes.clear();
    EXPECT_TRUE(sql->OpenDatabase(data));
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

}
