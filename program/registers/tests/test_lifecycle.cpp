// Opening, creating and upgrading the database with scripts the tests write themselves.
#include "dbtestenv.h"

#include <testenv.h>

#include <q7/prompts.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
}

TEST_F(LifeCycle, MissingUpgradeScriptIsNamed)
{
    MakeDatabase(14);
    EXPECT_EQ(OpenFailure(), QStringLiteral("Brak pliku konwersji bazy danych\nQ7Ctrl15.SQL"));
}

TEST_F(LifeCycle, FailedUpgradeLeavesThePreviousVersion)
{
    MakeDatabase(14);
    UpgradeScript(15, QStringLiteral("CREATE TABLE BROKEN (;;\r\n"));
    prompts->answers = {q7::BtnYes};
    const QString failure = OpenFailure();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Niepowodzenie konwersji bazy danych skryptem <Q7Ctrl15.SQL>")))
        << failure.toStdString();
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(prompts->boxes[1].text, QStringLiteral("SQL Error: CREATE TABLE BROKEN (;"));
    EXPECT_FALSE(sql->Q7CTransaction.InTransaction());
    EXPECT_EQ(Version(), 14);
    EXPECT_FALSE(TableExists(QStringLiteral("T15")));   // the statement before the failure is undone
}

TEST_F(LifeCycle, FailedCreationLeavesNoFile)
{
    dbtest::WriteScript(scripts, QStringLiteral("Q7CTRL.SQL"),
                        dbtest::TinySchema(15) + QStringLiteral("CREATE TABLE BROKEN (;;\r\n"));
    prompts->answers = {q7::BtnYes};
    EXPECT_NE(OpenFailure(), QStringLiteral("(no exception)"));
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(prompts->boxes[1].text, QStringLiteral("SQL Error: CREATE TABLE BROKEN (;"));
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/Q7CTRL.Q7B")));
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
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\rNazwa: \"") + data + QStringLiteral("/Q7CTRL.Q7B\"\n\rŚcieżka: \"Q7CDatabase\"")))
        << text.toStdString();
    EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Error);
}

TEST_F(LifeCycle, LookUpsWithoutDatabaseReportNothingFound)
{
    TQ7CRmsData d;
    EXPECT_FALSE(sql->GetRmsBySymbol(TRmsCode{20, QStringLiteral("1"), 0}, d));
}

}
