// The global database's life cycle on the embedded engine: creation from its script, the
// upgrade by numbered scripts, a database newer than the program, the failures that leave
// the module disconnected (told once, the start going on), and the script reader's rules.
#include "dbtestenv.h"

#include <GlbData.h>
#include <Q7CDbScripts.h>

#include <testenv.h>

#include <q7/prompts.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// A creation script cut to the minimum. Each statement ends with two semicolons, the mark the
// script reader splits at. The database version is the default of the VERSION domain, and a
// negative number leaves the domain out, as in a database from before the mark.
QString Schema(int version, const QString& more = {})
{
    QString s = QStringLiteral("CREATE TABLE GLB (GLB_ID INTEGER, GLB_SYMBOL VARCHAR(20));;\r\n") + more;
    if (version >= 0)
        s += QStringLiteral("CREATE DOMAIN VERSION AS INTEGER DEFAULT %1;;\r\n").arg(version);
    return s;
}

// An upgrade script that leaves its mark (a table) and sets its version last (the first one
// gives an old database its version mark).
QString Step(int n)
{
    const QString version = n == 11 ? QStringLiteral("CREATE DOMAIN VERSION AS INTEGER DEFAULT 11")
                                    : QStringLiteral("ALTER DOMAIN VERSION SET DEFAULT %1").arg(n);
    // The table is created ahead of the version statement, so the tests can tell by T15 or T16
    // which scripts ran. For 15 the text is "CREATE TABLE T15 (X INTEGER);;" followed by "ALTER
    // DOMAIN VERSION SET DEFAULT 15;;".
    return QStringLiteral("CREATE TABLE T%1 (X INTEGER);;\r\n%2;;\r\n").arg(n).arg(version);
}

// Firebird keeps unquoted names in capitals in RDB$RELATIONS, so the name has to be given in
// capitals, such as T15.
bool HasTable(TFbDatabase& db, const QString& name)
{
    return dbtest::QueryInt(db, QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = ?"),
                            {TFbParam::String(name)}) > 0;
}

// Reads the version in a transaction of its own, without touching the one the module keeps open. A
// database with no such default gives -1, the same number that stands for "no VERSION domain" in
// Schema and UpgradeCase.
int Version(TFbDatabase& db)
{
    TFbTransaction t(db);
    t.StartTransaction();
    TFbQuery q(db, t);
    const auto blr = q7db::ReadVersionDefault(q);
    t.Commit();
    return blr ? TFQ7CDataSql::VersionFromDefault(*blr) : -1;
}

// Gives each test its own script folder, data folder and scripted answers. The usual order is
// Make, which creates a database and closes it again, then the scripts of the case, then a new
// Module that opens the database as a fresh start of the program would. The prompts object is
// shared by all modules of a test, so its boxes add up until they are cleared.
class GlbDataTest : public ::testing::Test {
protected:
    q7::ScriptedPromptsGuard prompts;
    QString scripts;
    QString data;

    void SetUp() override
    {
        dbtest::PrepareEngine();
        // The name of a parameterized test holds a slash: "Table/OwnerTwoSteps" becomes
        // "Table_OwnerTwoSteps", one folder name and not a nested path.
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).replace('/', '_');
        scripts = q7test::freshDir(QStringLiteral("glb-scripts-") + name);
        data = q7test::freshDir(QStringLiteral("glb-data-") + name);
    }

    // The module comes back unopened, so a test can still set the password or another script
    // folder before calling OpenDatabase. Forced writes are off because a database made for one
    // test need not survive a crash.
    std::unique_ptr<TFGlbData> Module(const QString& user = QStringLiteral("sysdba"))
    {
        auto m = std::make_unique<TFGlbData>();
        m->GlobalDatabase.ForcedWrites = false;
        m->Macs.ScriptFolder = scripts;
        m->User = user;
        return m;
    }

    // A database at that version (no VERSION domain when negative: an old one), made by its
    // owner sysdba.
    void Make(int version)
    {
        // An old database cannot be created without its mark directly, so -1 is made as version 10
        // here and loses the domain below. A version of 14 is made as 14.
        dbtest::WriteScript(scripts, QStringLiteral("Global.SQL"), Schema(std::max(version, 10)));
        auto m = Module();
        prompts->answers = {q7::BtnYes};
        // The required version equals the one just written into the script, so no upgrade starts
        // here. A failed ASSERT leaves only Make, not the test that called it.
        ASSERT_TRUE(m->OpenDatabase(data, std::max(version, 10), QString())) << prompts->boxTexts().join(" | ").toStdString();
        if (version < 0) {
            m->GlobalSql.SetSQL(QStringLiteral("DROP DOMAIN VERSION"));
            m->GlobalSql.ExecSQL();
            m->GlobalSql.SetSQL(QString());
            m->GlobalTransaction.Commit();
        }
        m->Close();
        // Drops the creation question, so that a test counts only the boxes of its own opening.
        prompts->boxes.clear();
    }

    // The path the module builds from this folder when no server is given; it must follow
    // BuildDatabaseName, or the checks for a missing file would pass for the wrong reason.
    QString File() const { return QDir(data).filePath(QStringLiteral("GLOBAL.GDB")); }
};

// The folder may come with or without its closing slash, and the blanks around the server name
// must go before the colon is added.
TEST(GlbDataName, FolderAndServerOnEveryAttempt)
{
    EXPECT_EQ(TFGlbData::BuildDatabaseName(QStringLiteral("/glob"), QString()), QStringLiteral("/glob/GLOBAL.GDB"));
    EXPECT_EQ(TFGlbData::BuildDatabaseName(QStringLiteral("/glob/"), QStringLiteral(" srv ")), QStringLiteral("srv:/glob/GLOBAL.GDB"));
}

TEST_F(GlbDataTest, MissingDatabaseCreatedOnYesAndLeftAloneOnNo)
{
    dbtest::WriteScript(scripts, QStringLiteral("Global.SQL"), Schema(16));
    {
        auto m = Module();
        prompts->answers = {q7::BtnNo};
        // Declining is no failure: the question stays the only box, and no file appears. The
        // second opening therefore starts from the same state and asks again.
        EXPECT_FALSE(m->OpenDatabase(data, 16, QString()));
        EXPECT_FALSE(m->Connected());
        EXPECT_FALSE(QFileInfo::exists(File()));
        ASSERT_EQ(prompts->boxTexts().size(), 1);
        EXPECT_EQ(prompts->boxTexts()[0], QStringLiteral("Brak pliku <") + File() + QStringLiteral("> z bazą danych globalnych - utworzyć?"));
    }
    prompts->boxes.clear();
    auto m = Module();
    prompts->answers = {q7::BtnYes};
    ASSERT_TRUE(m->OpenDatabase(data, 16, QString()));
    // A successful opening leaves the main transaction running, which callers rely on for their
    // first query.
    EXPECT_TRUE(m->GlobalTransaction.InTransaction());
    // The user was given as "sysdba"; the owner is reported in capitals.
    EXPECT_EQ(m->GlbOwner, QStringLiteral("SYSDBA"));
    EXPECT_EQ(Version(m->GlobalDatabase), 16);
    EXPECT_EQ(prompts->boxTexts().size(), 1);
}

// The first box is the question, the second names the script that was not found. No file may stay
// behind, since the next start would take it for a database that needs no creation.
TEST_F(GlbDataTest, MissingCreationScriptLeavesNoFile)
{
    auto m = Module();
    prompts->answers = {q7::BtnYes};
    EXPECT_FALSE(m->OpenDatabase(data, 16, QString()));
    EXPECT_FALSE(m->Connected());
    EXPECT_FALSE(QFileInfo::exists(File()));
    ASSERT_EQ(prompts->boxTexts().size(), 2);
    EXPECT_TRUE(prompts->boxTexts()[1].contains(QStringLiteral("Global.SQL"))) << prompts->boxTexts()[1].toStdString();
}

// One opening of a database at version "from" by a program that needs "required". The answers go
// to the questions in turn. A script listed in "ran" must be listed in "present" too, because the
// final check walks only "present".
struct UpgradeCase {
    const char* name;
    int from;                 // -1: no VERSION domain
    int required;
    const char* user;
    QList<int> answers;
    QList<int> present;       // upgrade scripts in the folder
    bool open;
    QList<int> ran;           // scripts whose mark is there afterwards
    const char* lastBox;      // the text the last box begins with; empty: no box beyond the questions
    int questions;            // boxes shown in all
};

class GlbUpgrade : public GlbDataTest, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(GlbUpgrade, Table)
{
    const UpgradeCase& c = GetParam();
    // The database is made before the upgrade scripts are written, so the creation cannot be
    // affected by them.
    Make(c.from);
    for (int n : c.present)
        dbtest::WriteScript(scripts, QStringLiteral("Global%1.SQL").arg(n), Step(n));
    auto m = Module(QLatin1String(c.user));
    prompts->answers = c.answers;
    EXPECT_EQ(m->OpenDatabase(data, c.required, QString()), c.open);
    EXPECT_EQ(m->Connected(), c.open);
    const QStringList boxes = prompts->boxTexts();
    EXPECT_EQ(boxes.size(), c.questions) << boxes.join(" | ").toStdString();
    // The expected text is only a beginning, as the box goes on after it. The check for an empty
    // list guards last(), and the box count above has already reported the missing box.
    if (*c.lastBox && !boxes.isEmpty())
        EXPECT_TRUE(boxes.last().startsWith(QString::fromUtf8(c.lastBox))) << boxes.last().toStdString();
    m->Close();
    // A connection of its own reads the result, because in the refused cases the module has none.
    // The module is closed first, so only what was committed to the file is seen.
    TFbDatabase check;
    check.DatabaseName = File();
    check.Params = {QStringLiteral("user_name=sysdba"), QStringLiteral("password=x"), QStringLiteral("lc_ctype=WIN1250")};
    check.Open();
    // Checks both directions: a script that ran must have left its table, and one that did not run
    // must have left none.
    for (int n : c.present)
        EXPECT_EQ(HasTable(check, QStringLiteral("T%1").arg(n)), c.ran.contains(n)) << n;
}

// Versions count in tenths, so 14 is told as 1.4. OwnerTwoSteps goes from 14 to 15 to 16 with a
// question for each step, which makes two boxes, the last one beginning with 1.5. A database
// without the mark brings one question about the mark and, taken as 10, a second one for the step
// from 1.0 to 1.1. ScriptMissing needs no answers, because the failure is told without asking.
// Another user than the owner gets one refusal and no script runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlbUpgrade,
    ::testing::Values(
        UpgradeCase{"OwnerTwoSteps", 14, 16, "sysdba", {q7::BtnYes, q7::BtnYes}, {15, 16}, true, {15, 16},
                    "Baza danych w wersji 1.5 nastąpi konwersja do\n wersji 1.6", 2},
        UpgradeCase{"OtherUserRunsNothing", 14, 16, "kowalski", {}, {15, 16}, false, {},
                    "Bieżący użytkownik nie ma prawa do konwersji bazy danych", 1},
        UpgradeCase{"NewerOpensSilently", 17, 16, "sysdba", {}, {}, true, {}, "", 0},
        UpgradeCase{"NoVersionTakenAsTen", -1, 11, "sysdba", {q7::BtnYes, q7::BtnYes}, {11}, true, {11},
                    "Baza danych w wersji 1.0 nastąpi", 2},
        UpgradeCase{"NoVersionDeclined", -1, 11, "sysdba", {q7::BtnNo}, {11}, false, {},
                    "Baza danych globalnych nie posiada znacznika", 1},
        UpgradeCase{"UpgradeDeclined", 14, 16, "sysdba", {q7::BtnNo}, {15, 16}, false, {}, "Baza danych w wersji 1.4", 1},
        UpgradeCase{"ScriptMissing", 11, 12, "sysdba", {}, {}, false, {},
                    "Niepowodzenie otwarcia bazy danych globalnych", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Going from 11 to 12 needs Global12.SQL, which was never written. The test looks for the reason
// inside the box, since the box opens with the general failure text.
TEST_F(GlbDataTest, MissingScriptNamed)
{
    Make(11);
    auto m = Module();
    EXPECT_FALSE(m->OpenDatabase(data, 12, QString()));
    ASSERT_EQ(prompts->boxTexts().size(), 1);
    EXPECT_TRUE(prompts->boxTexts()[0].contains(QStringLiteral("Brak pliku konwersji bazy danych\nGlobal12.SQL")))
        << prompts->boxTexts()[0].toStdString();
}

TEST_F(GlbDataTest, FailedScriptKeepsVersionAndRunsAgainInFull)
{
    Make(14);
    // The second statement fails; the first must bear running twice.
    dbtest::WriteScript(scripts, QStringLiteral("Global15.SQL"),
                        QStringLiteral("RECREATE TABLE T15 (X INTEGER);;\r\nINSERT INTO NO_SUCH_TABLE VALUES (1);;\r\n"
                                       "ALTER DOMAIN VERSION SET DEFAULT 15;;\r\n"));
    {
        auto m = Module();
        prompts->answers = {q7::BtnYes};
        EXPECT_FALSE(m->OpenDatabase(data, 15, QString()));
        EXPECT_FALSE(m->Connected());
        const QStringList boxes = prompts->boxTexts();
        // The three boxes are the question about the conversion, the statement that failed, and
        // the closing failure that names the version the database stays at.
        ASSERT_EQ(boxes.size(), 3);
        EXPECT_EQ(boxes[1], QStringLiteral("SQL Error: INSERT INTO NO_SUCH_TABLE VALUES (1);"));
        EXPECT_TRUE(boxes[2].contains(QStringLiteral("pozostaje w wersji 1.4"))) << boxes[2].toStdString();
    }
    // The version is still 14, so the next opening offers the same step again and runs the
    // corrected script from its first statement.
    dbtest::WriteScript(scripts, QStringLiteral("Global15.SQL"),
                        QStringLiteral("RECREATE TABLE T15 (X INTEGER);;\r\n\r\nALTER DOMAIN VERSION SET DEFAULT 15;;\r\n"));
    prompts->boxes.clear();
    auto m = Module();
    prompts->answers = {q7::BtnYes};
    ASSERT_TRUE(m->OpenDatabase(data, 15, QString())) << prompts->boxTexts().join(" | ").toStdString();
    EXPECT_EQ(Version(m->GlobalDatabase), 15);
    EXPECT_TRUE(HasTable(m->GlobalDatabase, QStringLiteral("T15")));
}

// Creates a database from the real script in place of the small one and checks what the program
// relies on: the version, the six registers, the procedures and some of their parameters.
TEST_F(GlbDataTest, ShippedScriptMakesTheRegisters)
{
    auto m = Module();
    m->Macs.ScriptFolder = dbtest::ShippedScripts();
    prompts->answers = {q7::BtnYes};
    ASSERT_TRUE(m->OpenDatabase(data, 17, QString())) << prompts->boxTexts().join(" | ").toStdString();
    EXPECT_EQ(Version(m->GlobalDatabase), 17);
    EXPECT_EQ(dbtest::QueryInt(m->GlobalDatabase, QStringLiteral("select count(*) from GLB")), 6);
    EXPECT_EQ(dbtest::QueryInt(m->GlobalDatabase, QStringLiteral("select count(*) from CPV")), 0);
    // Inputs and results share one parameter list: GLB_ID is set before the call, and the other
    // names are read after it. The texts are trimmed because fixed-width columns come back padded
    // with blanks.
    TFbStoredProc& p = m->Proc(QStringLiteral("GET_GDBDATA_BYID"));
    p.ClearParams();
    p.SetParam(QStringLiteral("GLB_ID"), TFbParam::Integer(5));
    p.ExecProc();
    EXPECT_EQ(p.ParamByName(QStringLiteral("GLB_SYMBOL")).AsString().trimmed(), QStringLiteral("CPV"));
    EXPECT_EQ(p.ParamByName(QStringLiteral("GLB_STRU")).AsString().trimmed(), QStringLiteral("X0XXX"));
    EXPECT_EQ(p.ParamByName(QStringLiteral("GLB_PATERN")).AsString().trimmed(), QStringLiteral("00000000"));
    // Asking for the input names makes the server describe the procedure, so a missing one throws
    // here without anything being run.
    for (const char* proc : {"ZUS_UPDATE", "ZUS_DELETE", "KST_INSERT", "KST_UPDATE", "KST_DELETE", "CPV_UPDATE", "CPV_DELETE",
                             "CPVE_UPDATE", "CPVE_DELETE", "US_INSERT", "US_UPDATE", "KR_INSERT", "KR_UPDATE", "ZUS_INSERT",
                             "GET_GDBID_BYSYMBOL", "GET_GDBSYMBOL_BYID"})
        EXPECT_NO_THROW(m->Proc(QLatin1String(proc)).InputNames()) << proc;
    EXPECT_EQ(m->Proc(QStringLiteral("US_INSERT")).InputNames().size(), 12);
    EXPECT_TRUE(m->Proc(QStringLiteral("KR_UPDATE")).InputNames().contains(QStringLiteral("KR_UE")));
}

// Needs a real server, because the embedded engine does not check passwords. Comparing the whole
// list of boxes proves that the refusal is told exactly once.
TEST_F(GlbDataTest, RefusedLoginToldOnceThenDisconnected)
{
    if (!dbtest::FirebirdServer::Available())
        GTEST_SKIP() << "no Firebird server installed";
    const QString error = dbtest::FirebirdServer::Start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    auto m = Module(QStringLiteral("SYSDBA"));
    m->Password = QStringLiteral("zle-haslo");
    EXPECT_FALSE(m->OpenDatabase(data, 16, dbtest::FirebirdServer::ServerSetting()));
    EXPECT_FALSE(m->Connected());
    EXPECT_EQ(prompts->boxTexts(),
              QStringList{QStringLiteral("Nieznana nazwa użytkownika lub złe hasło.\nZwróć się do administratora bazy danych w celu "
                                         "ustalenia parametrów logowania.")});
    dbtest::FirebirdServer::Stop();
}

// A country needs its name: a new database refuses one without it, and a database of 1.6 is
// brought to 1.7 with its nameless countries named by their symbols.
TEST_F(GlbDataTest, CountryNameIsRequiredAlsoAfterTheUpgrade)
{
    // Returns an empty text on success and the server's message on failure, so one helper serves
    // both expectations. Both ways end the work but keep the transaction context open, so the next
    // call can go on at once.
    const auto insert = [](TFGlbData& m, const QString& symbol, const QString& name) -> QString {
        TFbStoredProc& p = m.Proc(QStringLiteral("KR_INSERT"));
        p.ClearParams();
        p.SetParam(QStringLiteral("KR_SYMBOL"), TFbParam::String(symbol));
        // A null name is passed as a null parameter, an empty one as an empty text. The procedure
        // has to refuse both, and blanks as well.
        p.SetParam(QStringLiteral("KR_NAME"), name.isNull() ? TFbParam() : TFbParam::String(name));
        try {
            p.ExecProc();
            m.GlobalTransaction.CommitRetaining();
            return QString();
        } catch (const q7::Exception& e) {
            m.GlobalTransaction.RollbackRetaining();
            return e.message();
        }
    };
    // Nothing is caught here, so an error reaches EXPECT_THROW. The commit is skipped in that
    // case, and a caller that goes on has to roll back itself.
    const auto exec = [](TFGlbData& m, const QString& sql) {
        m.GlobalSql.SetSQL(sql);
        m.GlobalSql.ExecSQL();
        m.GlobalSql.SetSQL(QString());
        m.GlobalTransaction.CommitRetaining();
    };
    {
        auto m = Module();
        m->Macs.ScriptFolder = dbtest::ShippedScripts();
        prompts->answers = {q7::BtnYes};
        ASSERT_TRUE(m->OpenDatabase(data, 17, QString())) << prompts->boxTexts().join(" | ").toStdString();
        for (const QString& blank : {QString(), QStringLiteral(""), QStringLiteral("   ")})
            EXPECT_TRUE(insert(*m, QStringLiteral("PL"), blank).contains(QStringLiteral("Brak nazwy kraju")));
        EXPECT_EQ(insert(*m, QStringLiteral("PL"), QStringLiteral("Polska")), QString());
        // Goes past the procedure straight to the table, which shows that the column refuses a
        // missing name by itself.
        EXPECT_THROW(exec(*m, QStringLiteral("insert into KR (KR_ID, KR_SYMBOL) values (99, 'XX')")), EIBError);
        m->GlobalTransaction.RollbackRetaining();
        // The same database as 1.6 left it: names may be missing, the procedures take any.
        exec(*m, QStringLiteral("ALTER TABLE KR ALTER KR_NAME DROP NOT NULL"));
        exec(*m, QStringLiteral("CREATE OR ALTER PROCEDURE KR_INSERT (KR_SYMBOL CHAR(2), KR_NAME VARCHAR(60), KR_UE CHAR(1)) "
                                "RETURNS (KR_ID INTEGER) AS BEGIN KR_ID = GEN_ID(GEN_KR_ID, 1); "
                                "INSERT INTO KR (KR_ID, KR_SYMBOL, KR_NAME, KR_UE) VALUES (:KR_ID, :KR_SYMBOL, :KR_NAME, 'N'); END"));
        exec(*m, QStringLiteral("CREATE OR ALTER PROCEDURE KR_UPDATE (KR_ID INTEGER, KR_SYMBOL CHAR(2), KR_NAME VARCHAR(60), KR_UE CHAR(1)) "
                                "AS BEGIN UPDATE KR SET KR_NAME = :KR_NAME WHERE KR_ID = :KR_ID; END"));
        // Comes after both procedures are replaced: Firebird does not drop an exception that a
        // procedure still depends on.
        exec(*m, QStringLiteral("DROP EXCEPTION E_KR_NAME"));
        // With the mark at 16, the next opening for 17 sees exactly one step to make.
        exec(*m, QStringLiteral("ALTER DOMAIN VERSION SET DEFAULT 16"));
        // One null name and one blank name get in, the two kinds of nameless country the upgrade
        // has to fill.
        EXPECT_EQ(insert(*m, QStringLiteral("DE"), QString()), QString());
        EXPECT_EQ(insert(*m, QStringLiteral("CZ"), QStringLiteral(" ")), QString());
        m->Close();
    }
    auto m = Module();
    m->Macs.ScriptFolder = dbtest::ShippedScripts();
    prompts->boxes.clear();
    prompts->answers = {q7::BtnYes};
    ASSERT_TRUE(m->OpenDatabase(data, 17, QString())) << prompts->boxTexts().join(" | ").toStdString();
    // The whole list is compared, so the upgrade may show its one question and nothing else.
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Baza danych w wersji 1.6 nastąpi konwersja do\n wersji 1.7 - kontynować?")});
    EXPECT_EQ(Version(m->GlobalDatabase), 17);
    m->GlobalTransaction.CommitRetaining();
    // The two rows are DE and CZ, now named by their symbols; the next check shows that Polska
    // kept its name.
    EXPECT_EQ(dbtest::QueryInt(m->GlobalDatabase, QStringLiteral("select count(*) from KR where KR_NAME = KR_SYMBOL")), 2);
    EXPECT_EQ(dbtest::QueryInt(m->GlobalDatabase, QStringLiteral("select count(*) from KR where KR_NAME = 'Polska'")), 1);
    // After the upgrade both barriers must be back, the one in the procedure and the one on the
    // column.
    EXPECT_TRUE(insert(*m, QStringLiteral("SK"), QString()).contains(QStringLiteral("Brak nazwy kraju")));
    EXPECT_THROW(exec(*m, QStringLiteral("insert into KR (KR_ID, KR_SYMBOL) values (99, 'XX')")), EIBError);
}

// On a server without the WIN1250 module the file is made but the program's attachment is
// refused: the creation is told, the file goes again, and the next start asks anew; a
// half-made file that a stop left there is offered for creation.
TEST_F(GlbDataTest, CreationThatCannotBeFinishedOnAServerIsDroppedOrOfferedAgain)
{
    if (!dbtest::FirebirdServer::Available())
        GTEST_SKIP() << "no Firebird server installed";
    const QString error = dbtest::FirebirdServer::RestartWithoutCharacterSets();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Stops the server on every way out, also when an ASSERT returns early. It is declared before
    // the modules and the half-made database, so it is destroyed after them, while their
    // connections can still close properly.
    struct Stopper {
        ~Stopper() { dbtest::FirebirdServer::Stop(); }
    } stop;
    dbtest::WriteScript(scripts, QStringLiteral("Global.SQL"), Schema(16));
    const QString server = dbtest::FirebirdServer::ServerSetting();
    // The second round must look just like the first. It can ask about a missing file again only
    // because the first round removed what it had created.
    for (int start = 0; start < 2; ++start) {
        prompts->boxes.clear();
        prompts->answers = {q7::BtnYes};
        auto m = Module(QStringLiteral("SYSDBA"));
        m->Password = dbtest::FirebirdServer::Password();
        EXPECT_FALSE(m->OpenDatabase(data, 16, server));
        ASSERT_EQ(prompts->boxes.size(), 2) << prompts->boxTexts().join(" | ").toStdString();
        EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Brak pliku <"))) << prompts->boxes[0].text.toStdString();
        EXPECT_TRUE(prompts->boxes[1].text.startsWith(QStringLiteral("Niepowodzenie otwarcia bazy danych globalnych")))
            << prompts->boxes[1].text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(File()));
    }
    // Builds by hand what an interrupted creation leaves: a database holding only the sequence
    // that marks an unfinished creation. The name takes the server, a colon and the path, the form
    // the module uses itself.
    TFbDatabase half;
    half.DatabaseName = server + u':' + File();
    half.ForcedWrites = false;
    half.CreateDatabase(QStringLiteral("SYSDBA"), dbtest::FirebirdServer::Password(), QStringLiteral("WIN1250"),
                        {QStringLiteral("CREATE SEQUENCE ") + q7db::CreationMark()});
    prompts->boxes.clear();
    prompts->answers = {q7::BtnYes};
    auto m = Module(QStringLiteral("SYSDBA"));
    m->Password = dbtest::FirebirdServer::Password();
    EXPECT_FALSE(m->OpenDatabase(data, 16, server));
    // Only the first box matters here, so a minimum is enough, but it must exist before it is
    // read.
    ASSERT_GE(prompts->boxes.size(), 1);
    // The file exists this time, so the question is a different one from "Brak pliku". The failed
    // attempt then has to remove the half-made file too.
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Tworzenie bazy danych <"))) << prompts->boxes[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(File()));
}

// Each expected statement is a list of lines, so a case pins down the line breaks as well as the
// text.
struct StatementCase {
    const char* name;
    const char* script;
    QList<QStringList> statements;
};

class GlbReadStatement : public ::testing::TestWithParam<StatementCase> {};

TEST_P(GlbReadStatement, Table)
{
    TFQ7CMacs macs;
    // The BlankLineStays case depends on this setting. The loop below collects statements until
    // ReadStatement reports that none is left.
    macs.KeepBlankLines = true;
    macs.SetScriptText(QString::fromUtf8(GetParam().script));
    QList<QStringList> got;
    QStringList s;
    while (macs.ReadStatement(s))
        got << s;
    EXPECT_EQ(got, GetParam().statements);
}

// Two semicolons end a statement and leave one behind: "A;;" gives "A;". A caret with a semicolon
// ends it too, but both signs go, so "END ^;" gives "END " with its blank. Leading blanks of a
// line are dropped, as "  X = 1;" shows. An end mark alone on a line gives no empty statement, and
// a single semicolon is ordinary text.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlbReadStatement,
    ::testing::Values(
        StatementCase{"EndCaretKeepsTheBlank", "CREATE PROCEDURE P AS\nBEGIN\n  X = 1;\nEND ^;\n",
                      {{"CREATE PROCEDURE P AS", "BEGIN", "X = 1;", "END "}}},
        StatementCase{"DoubleSemicolonKeepsOne", "SELECT 1 FROM R;;\n", {{"SELECT 1 FROM R;"}}},
        StatementCase{"MarkAloneEndsNothing", "A;;\n;;\nB;;\n", {{"A;"}, {"B;"}}},
        StatementCase{"LoneSemicolonDoesNotEnd", "A\n;\nB;;\n", {{"A", ";", "B;"}}},
        StatementCase{"BlankLineStays", "A\n\nB;;\n", {{"A", "", "B;"}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
