// The upgrade script of this version on a database made by the previous version's creation
// script (kept as a test file): the stored data survive, the new rules hold, and the result
// has the schema a new database gets, also when the upgrade was stopped half-way and run again.
#include "dbtestenv.h"

#include <testenv.h>

#include <q7/prompts.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Builds a version 7.0 database with awkward rows, lets the program convert it to 7.1 with the
// shipped script, and checks both the rows and the schema afterwards. The old database comes from
// a module that is gone before a second module opens the same folder at the new version. One test
// converts in a single run; another breaks off before a chosen statement and opens the database
// again. Both end in the same check, which also creates a new database and compares the two
// schemas line by line. A last test reads only the creation script.
TFbParam S(const QString& s) { return TFbParam::String(s); }
TFbParam I(int64_t v) { return TFbParam::Integer(v); }

// Thrown from the statement hook to imitate a killed program. It is unrelated to q7::Exception, so
// a handler for the program's own errors does not match it.
struct Killed {};

// GoogleTest makes a new fixture for each test, so the scripted answers and the folder of old
// scripts are not carried from one test to the next.
class Upgrade : public ::testing::Test {
protected:
    q7::ScriptedPromptsGuard prompts;
    QString oldScripts;

    void SetUp() override
    {
        dbtest::PrepareEngine();
        oldScripts = q7test::freshDir(QStringLiteral("scripts-70"));
        // The old script is stored under the current creation script's name, so a module pointed
        // at this folder creates the old schema without knowing the difference. QFile::copy does
        // not overwrite, hence the fresh folder.
        ASSERT_TRUE(QFile::copy(QStringLiteral(Q7_REGISTERS_TEST_DATA "/Q7CTRL70.SQL"), oldScripts + QStringLiteral("/Q7CTRL.SQL")));
    }

    // Returns a module that is set up but not opened; the caller owns it and may still add hooks.
    // Version and folder belong together: 70 goes with the old scripts, 71 with the shipped ones.
    std::unique_ptr<TFQ7CDataSql> Module(int version, const QString& scripts)
    {
        auto m = std::make_unique<TFQ7CDataSql>();
        m->Q7CDatabase.ForcedWrites = false;
        m->Macs.ScriptFolder = scripts;
        m->ProgramVersion = version;
        return m;
    }

    // A database of version 7.0 with data the upgrade must carry over.
    QString OldDatabase(const QString& name)
    {
        const QString data = q7test::freshDir(name);
        // Local to this method, so the old module is destroyed before the caller opens the same
        // database for conversion.
        auto m = Module(70, oldScripts);
        prompts->answers = {q7::BtnYes};
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and do
        // not compile in a method that returns one.
        EXPECT_TRUE(m->OpenDatabase(data));
        const auto exec = [&](const char* text, const QList<TFbParam>& params = {}) { dbtest::Exec(*m, QLatin1String(text), params); };
        // Ids from the generators, as the program always made them: 1, 2, 3 in each table.
        exec("insert into HAD (HAD_NAME, HAD_TYPE) values ('Grupa', 20)");
        exec("insert into RMS (RMS_TYPE, RMS_ETO, RMS_STATE, RMS_UNIT, RMS_HADID) values (20, 'A1', 'U', 31, 1)");
        // Values the new rules do not take as they are: the state ' Xyz' must come out as 'X' and
        // the unit 300 as 0, while the row above keeps 'U' and 31.
        exec("insert into RMS (RMS_TYPE, RMS_ETO, RMS_STATE, RMS_UNIT, RMS_HADID) values (20, 'A2', ' Xyz', 300, 1)");
        exec("insert into RMS (RMS_TYPE, RMS_ETO, RMS_STATE, RMS_UNIT) values (20, 'A3', null, null)");
        exec("insert into KON (KON_SYMBOL, KON_NAME) values (null, ?)", {S(QString(254, QChar(u'ś')))});
        exec("insert into KNR (KNR_SIGN, KNR_SYMBOL, KNR_PFX) values ('KNR 1', null, null)");
        // Lists 1 and 2 clash once letter case is ignored, as do lists 4 and 5 below. The second
        // pair fills 20 characters, so a new symbol cannot be made there just by adding to the
        // end. List 3 has outer blanks but no rival.
        exec("insert into CRG (CRG_SYMBOL, CRG_NAME) values ('war2024', 'mały')");
        exec("insert into CRG (CRG_SYMBOL, CRG_NAME) values ('WAR2024', 'duży')");
        exec("insert into CRG (CRG_SYMBOL, CRG_NAME) values (' KRK ', 'krk')");
        exec("insert into CRG (CRG_SYMBOL, CRG_NAME) values ('ABCDEFGHIJKLMNOPQRST', 'pełny')");
        exec("insert into CRG (CRG_SYMBOL, CRG_NAME) values ('abcdefghijklmnopqrst', 'pełny 2')");
        // Both clashing lists price the same item differently, so prices that were merged or moved
        // to the other list would show.
        exec("insert into CEN (CEN_RMSID, CEN_CRGID, CEN_PRICE) values (1, 1, 1.5)");
        exec("insert into CEN (CEN_RMSID, CEN_CRGID, CEN_PRICE) values (1, 2, 2.5)");
        return data;
    }

    // Returns the first field of the first row. The texts "(no row)" and "(null)" keep a missing
    // row and a null apart from an empty string, which the checks on converted nulls rely on.
    static QString Text(TFbDatabase& db, const QString& text, const QList<TFbParam>& params = {})
    {
        // A transaction of its own sees what others have committed but not their pending changes.
        TFbTransaction t(db);
        t.StartTransaction();
        TFbQuery q(db, t);
        q.SetSQL(text);
        for (int i = 0; i < params.size(); ++i)
            q.SetParam(i, params[i]);
        q.Open();
        const QString r = q.Eof() ? QStringLiteral("(no row)") : q.Field(0).IsNull() ? QStringLiteral("(null)") : q.Field(0).AsString();
        q.Close();
        t.Commit();
        return r;
    }

    // Everything of the schema a user's data depend on, without the names the engine makes up.
    static QStringList Schema(TFbDatabase& db)
    {
        // Each query gives one text column, the only one the loop below reads, and sorts by it. A
        // null inside a || chain would make the whole line null, so parts that may be missing are
        // wrapped in coalesce. Names beginning with RDB$ or INTEG_ are blanked for columns,
        // parameters and indices, since the engine numbers them in order of creation. Checks are
        // listed by name, so they need the same explicit names in both scripts. Column positions
        // count too: a column added in another place is a difference.
        const QStringList queries = {
            // columns: table, name, position, type, length, characters, scale, required, default
            "select trim(rf.RDB$RELATION_NAME) || '.' || trim(rf.RDB$FIELD_NAME) || ' ' || rf.RDB$FIELD_POSITION || ' ' || "
            "f.RDB$FIELD_TYPE || ' ' || f.RDB$FIELD_LENGTH || ' ' || coalesce(f.RDB$CHARACTER_LENGTH, 0) || ' ' || "
            "coalesce(f.RDB$FIELD_SCALE, 0) || ' ' || coalesce(rf.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0) || ' ' || "
            "coalesce(cast(rf.RDB$DEFAULT_SOURCE as varchar(200)), cast(f.RDB$DEFAULT_SOURCE as varchar(200)), '-') || ' ' || "
            "iif(rf.RDB$FIELD_SOURCE starting with 'RDB$', '', trim(rf.RDB$FIELD_SOURCE)) "
            "from RDB$RELATION_FIELDS rf join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
            "join RDB$RELATIONS r on r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME where coalesce(r.RDB$SYSTEM_FLAG, 0) = 0 "
            "order by 1",
            // procedures with their text
            "select 'PROC ' || trim(RDB$PROCEDURE_NAME) || ' ' || cast(RDB$PROCEDURE_SOURCE as varchar(8000)) "
            "from RDB$PROCEDURES where coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1",
            // procedure parameters
            "select 'PARAM ' || trim(p.RDB$PROCEDURE_NAME) || '.' || trim(p.RDB$PARAMETER_NAME) || ' ' || p.RDB$PARAMETER_TYPE || ' ' || "
            "p.RDB$PARAMETER_NUMBER || ' ' || f.RDB$FIELD_TYPE || ' ' || f.RDB$FIELD_LENGTH || ' ' || coalesce(f.RDB$CHARACTER_LENGTH, 0) || ' ' || "
            "iif(p.RDB$FIELD_SOURCE starting with 'RDB$', '', trim(p.RDB$FIELD_SOURCE)) "
            "from RDB$PROCEDURE_PARAMETERS p join RDB$FIELDS f on f.RDB$FIELD_NAME = p.RDB$FIELD_SOURCE "
            "join RDB$PROCEDURES pr on pr.RDB$PROCEDURE_NAME = p.RDB$PROCEDURE_NAME where coalesce(pr.RDB$SYSTEM_FLAG, 0) = 0 order by 1",
            "select 'EXCEPTION ' || trim(RDB$EXCEPTION_NAME) || ' ' || RDB$MESSAGE from RDB$EXCEPTIONS "
            "where coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1",
            "select 'GENERATOR ' || trim(RDB$GENERATOR_NAME) from RDB$GENERATORS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1",
            "select 'TRIGGER ' || trim(RDB$TRIGGER_NAME) || ' ' || cast(RDB$TRIGGER_SOURCE as varchar(4000)) from RDB$TRIGGERS "
            "where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$TRIGGER_NAME not starting with 'CHECK_' order by 1",
            "select 'DOMAIN ' || trim(RDB$FIELD_NAME) || ' ' || RDB$FIELD_TYPE || ' ' || RDB$FIELD_LENGTH || ' ' || "
            "coalesce(cast(RDB$DEFAULT_SOURCE as varchar(200)), '-') from RDB$FIELDS "
            "where RDB$FIELD_NAME not starting with 'RDB$' and RDB$FIELD_NAME not starting with 'MON$' "
            "and RDB$FIELD_NAME not starting with 'SEC$' and coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1",
            // indices by table, kind, uniqueness, columns or expression; named ones by name too
            "select 'INDEX ' || trim(i.RDB$RELATION_NAME) || ' ' || coalesce(trim(rc.RDB$CONSTRAINT_TYPE), 'INDEX') || ' ' || "
            "coalesce(i.RDB$UNIQUE_FLAG, 0) || ' ' || iif(i.RDB$INDEX_NAME starting with 'RDB$' or rc.RDB$CONSTRAINT_NAME starting with 'INTEG_', '', "
            "trim(i.RDB$INDEX_NAME)) || ' ' || coalesce(cast(i.RDB$EXPRESSION_SOURCE as varchar(200)), "
            "(select list(trim(s.RDB$FIELD_NAME), ',') from RDB$INDEX_SEGMENTS s where s.RDB$INDEX_NAME = i.RDB$INDEX_NAME)) || ' ' || "
            "coalesce(trim(r2.RDB$RELATION_NAME), '') "
            "from RDB$INDICES i left join RDB$RELATION_CONSTRAINTS rc on rc.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
            "left join RDB$INDICES r2 on r2.RDB$INDEX_NAME = i.RDB$FOREIGN_KEY "
            "where coalesce(i.RDB$SYSTEM_FLAG, 0) = 0 order by 1",
            // checks by name and text
            "select 'CHECK ' || trim(rc.RDB$RELATION_NAME) || ' ' || trim(rc.RDB$CONSTRAINT_NAME) || ' ' || "
            "(select first 1 cast(t.RDB$TRIGGER_SOURCE as varchar(400)) from RDB$CHECK_CONSTRAINTS cc join RDB$TRIGGERS t "
            "on t.RDB$TRIGGER_NAME = cc.RDB$TRIGGER_NAME where cc.RDB$CONSTRAINT_NAME = rc.RDB$CONSTRAINT_NAME) "
            "from RDB$RELATION_CONSTRAINTS rc where rc.RDB$CONSTRAINT_TYPE = 'CHECK' order by 1",
        };
        QStringList lines;
        TFbTransaction t(db);
        t.StartTransaction();
        for (const QString& text : queries) {
            TFbQuery q(db, t);
            q.SetSQL(text);
            for (q.Open(); !q.Eof(); q.Next())
                lines << q.Field(0).AsString();
            q.Close();
        }
        t.Commit();
        return lines;
    }

    static QStringList NewSchema()
    {
        auto m = std::make_unique<TFQ7CDataSql>();
        m->Q7CDatabase.ForcedWrites = false;
        m->Macs.ScriptFolder = dbtest::ShippedScripts();
        // A static method cannot reach the fixture's prompts, so it brings its own guard to answer
        // the question about creating the database.
        q7::ScriptedPromptsGuard own;
        own->answers = {q7::BtnYes};
        EXPECT_TRUE(m->OpenDatabase(q7test::freshDir(QStringLiteral("schema-new"))));
        return Schema(m->Q7CDatabase);
    }

    // Call it once per database: it adds the list "nowy" and overwrites a name, and a second call
    // would meet its own symbol as a duplicate. The checks are EXPECTs, so one run reports several
    // deviations, each marked with the text in where.
    void ExpectUpgraded(TFQ7CDataSql& m, const QString& where)
    {
        TFbDatabase& db = m.Q7CDatabase;
        const std::string at = where.toStdString();
        EXPECT_EQ(Text(db, "select RMS_STATE from RMS where RMS_ID = 1"), QStringLiteral("U")) << at;
        EXPECT_EQ(Text(db, "select RMS_STATE from RMS where RMS_ID = 2"), QStringLiteral("X")) << at;
        EXPECT_EQ(Text(db, "select RMS_STATE from RMS where RMS_ID = 3"), QStringLiteral("(null)")) << at;
        EXPECT_EQ(Text(db, "select RMS_UNIT from RMS where RMS_ID = 1"), QStringLiteral("31")) << at;
        EXPECT_EQ(Text(db, "select RMS_UNIT from RMS where RMS_ID = 2"), QStringLiteral("0")) << at;
        EXPECT_EQ(Text(db, "select KON_SYMBOL from KON where KON_ID = 1"), QString()) << at;
        EXPECT_EQ(Text(db, "select KON_NAME from KON where KON_ID = 1"), QString(254, QChar(u'ś'))) << at;
        // In SQL a null operand makes the whole concatenation null, so a bare "|" proves that both
        // columns became empty strings.
        EXPECT_EQ(Text(db, "select KNR_SYMBOL || '|' || KNR_PFX from KNR where KNR_ID = 1"), QStringLiteral("|")) << at;
        // The list shown first for the symbol keeps it; the other keeps its prices under a
        // symbol of its own.
        EXPECT_EQ(Text(db, "select CRG_SYMBOL from CRG where CRG_ID = 2"), QStringLiteral("WAR2024")) << at;
        // The upper-case symbol wins in both pairs, although it has the later id here and the
        // earlier one in the pair 4 and 5. The loser gets "~" and its own id.
        EXPECT_EQ(Text(db, "select CRG_SYMBOL from CRG where CRG_ID = 1"), QStringLiteral("war2024~1")) << at;
        EXPECT_EQ(Text(db, "select CRG_SYMBOL from CRG where CRG_ID = 3"), QStringLiteral(" KRK ")) << at;
        EXPECT_EQ(Text(db, "select CRG_SYMBOL from CRG where CRG_ID = 4"), QStringLiteral("ABCDEFGHIJKLMNOPQRST")) << at;
        // Shortened to 18 characters before "~5" is added, which keeps the result at 20.
        EXPECT_EQ(Text(db, "select CRG_SYMBOL from CRG where CRG_ID = 5"), QStringLiteral("abcdefghijklmnopqr~5")) << at;
        // Scaled to a whole number so that the text does not depend on how decimals are written:
        // 1.5 becomes 15.
        EXPECT_EQ(Text(db, "select cast(CEN_PRICE * 10 as integer) from CEN where CEN_CRGID = 1"), QStringLiteral("15")) << at;
        EXPECT_EQ(Text(db, "select cast(CEN_PRICE * 10 as integer) from CEN where CEN_CRGID = 2"), QStringLiteral("25")) << at;
        // New lists get new ids; the symbol is checked whatever its letter case.
        const int32_t fresh = m.InsertPriceList(QStringLiteral("nowy"), QString());
        // The old rows hold ids 1 to 5; a generator that had lost its count would hand out one of
        // those again.
        EXPECT_GT(fresh, 5) << at;
        try {
            m.InsertPriceList(QStringLiteral("War2024"), QString());
            ADD_FAILURE() << "duplicate accepted " << at;
        } catch (const q7::Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Jest już cennik o takim symbolu")) << at;
        }
        // Proves the name column holds 512 characters. It replaces the 254-letter name, so it must
        // come after the check of that name.
        dbtest::Exec(m, QStringLiteral("update KON set KON_NAME = ? where KON_ID = 1"), {S(QString(512, QChar(u'ż')))});
        EXPECT_EQ(Text(db, "select char_length(KON_NAME) from KON where KON_ID = 1"), QStringLiteral("512")) << at;
        EXPECT_EQ(dbtest::QueryInt(db, "select count(*) from RDB$PROCEDURES where RDB$PROCEDURE_NAME = 'HAD_GETBYID'"), 1) << at;
        // Lines only one of the two schemas has.
        const QStringList upgraded = Schema(db), created = NewSchema();
        // Differences are collected in each direction so that a failure prints just the lines that
        // differ.
        QStringList onlyUpgraded, onlyCreated;
        for (const QString& l : upgraded)
            if (!created.contains(l))
                onlyUpgraded << l;
        for (const QString& l : created)
            if (!upgraded.contains(l))
                onlyCreated << l;
        EXPECT_EQ(onlyUpgraded, QStringList()) << at;
        EXPECT_EQ(onlyCreated, QStringList()) << at;
        // The searches above overlook repeats: a line present twice in one schema and once in the
        // other is found both ways. The sizes catch that.
        EXPECT_EQ(upgraded.size(), created.size()) << at;
        // Two empty lists would also be equal; this shows that the queries really returned the
        // schema.
        EXPECT_GT(created.size(), 200) << at;   // columns, procedures, parameters, indices, checks
    }
};

TEST_F(Upgrade, FromThePreviousVersionCarriesTheDataAndGivesTheNewSchema)
{
    const QString data = OldDatabase(QStringLiteral("upgrade-70"));
    auto m = Module(TFQ7CDataSql::ProgramSchemaVersion(), dbtest::ShippedScripts());
    // The question text and the converted values below hold for the step from 7.0 to 7.1 only, so
    // the test ends here when the program's version moves on.
    ASSERT_EQ(m->ProgramVersion, 71);
    // Drops the box from creating the old database, so the count below covers the conversion
    // alone.
    prompts->boxes.clear();
    prompts->answers = {q7::BtnYes};
    ASSERT_TRUE(m->OpenDatabase(data));
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Baza danych w wersji 7.0 nastąpi konwersja do\n wersji 7.1 - kontynować?"));
    ExpectUpgraded(*m, QStringLiteral("whole run"));
}

// Stopped after some statements (a killed program), the next start runs the script again
// from its beginning: what was done is passed over, the rest is done.
TEST_F(Upgrade, StoppedHalfWayRunsAgainToTheEnd)
{
    // Counted with the program's own script reader, so the numbers match the calls of the
    // statement hook further down.
    int statements = 0;
    {
        TFQ7CMacs macs;
        macs.ScriptFolder = dbtest::ShippedScripts();
        macs.OpenScript(QStringLiteral("Q7Ctrl71.SQL"));
        QStringList st;
        while (macs.ReadStatement(st))
            ++statements;
    }
    // The largest fixed stop is 20. In a shorter script it would not be reached and Killed would
    // not be thrown.
    ASSERT_GT(statements, 20);
    // The column swap, the renaming of lists, the new rules and the last procedures.
    for (const int stopAt : {6, 7, 10, 11, 12, 16, 20, statements}) {
        const QString where = QStringLiteral("stopped before statement %1").arg(stopAt);
        // A database for each stop, because the broken-off run leaves it partly converted.
        const QString data = OldDatabase(QStringLiteral("upgrade-stop-%1").arg(stopAt));
        {
            auto m = Module(71, dbtest::ShippedScripts());
            int n = 0;
            // The hook runs before the statement, so a stop at 6 leaves five done and the sixth
            // untouched; a stop at the total leaves only the last one undone.
            m->BeforeStatement = [&](const QStringList&) {
                if (++n == stopAt)
                    throw Killed{};
            };
            prompts->answers = {q7::BtnYes};
            EXPECT_THROW(m->OpenDatabase(data), Killed) << where.toStdString();
        }
        // A new module without the hook, opened after the stopped one has gone out of scope, as a
        // restarted program would be.
        auto m = Module(71, dbtest::ShippedScripts());
        prompts->boxes.clear();
        prompts->answers = {q7::BtnYes};
        ASSERT_TRUE(m->OpenDatabase(data)) << where.toStdString();
        // One question is allowed on the second start too; a further box would mean that the
        // half-converted state was reported as something else.
        EXPECT_EQ(prompts->boxes.size(), 1) << where.toStdString();
        ExpectUpgraded(*m, where);
    }
}

// The creation script makes the version mark last.
TEST(CreationScript, VersionMarkIsTheLastStatement)
{
    TFQ7CMacs macs;
    macs.ScriptFolder = dbtest::ShippedScripts();
    macs.OpenScript(QStringLiteral("Q7CTRL.SQL"));
    QStringList st, last;
    while (macs.ReadStatement(st))
        last = st;
    // The reader leaves comment lines inside a statement, so they are removed before comparing.
    // Lines arrive trimmed, so testing their start is enough.
    last.removeIf([](const QString& line) { return line.startsWith(QLatin1String("--")); });
    // For version 71 the line ends in "DEFAULT 71;" with one semicolon, as the reader cuts the
    // double mark. Because the mark comes last, a creation that stops earlier leaves a database
    // without a version.
    EXPECT_EQ(last, QStringList({QStringLiteral("CREATE DOMAIN VERSION AS INTEGER DEFAULT %1;").arg(TFQ7CDataSql::ProgramSchemaVersion())}));
}

}
