/*
 * Gives each test a known starting state and the means to look at what an import left behind. The
 * database is opened once per suite, while SetUp empties the tables, makes a folder and points the
 * global configuration at the fixture's own before it creates the base object. TearDown undoes
 * this in reverse. Results are then read as text from the database, as bytes from the folder, or
 * from the sink.
 */
#pragma once
// Shared pieces of the import tests: one main database for the test program (tables emptied
// before each test), the settings pointing at a fresh folder of old registers, the record-file
// engine, and a sink that keeps what an import told.
#include "OldRegisterFixture.h"
#include "Q7COldImport.h"

#include <IsamEngine.h>
#include <Q7CBase.h>
#include <Q7CConfig.h>
#include <Q7CDataSql.h>
#include <dbtestenv.h>
#include <q7/modal.h>
#include <q7/prompts.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace oldimptest {

struct Sink : TQ7COldImportSink {
    QStringList lines;
    // Stays -2 until Range is called, which tells "never called" apart from the -1 that count - 1
    // gives for no records.
    int maximum = -2;
    int last = -1;
    int positions = 0;
    void Log(const QString& line) override { lines << line; }
    void Range(int m) override { maximum = m; }
    void Position(int v) override
    {
        last = v;
        ++positions;
    }
    bool Has(const QString& text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
    }
};

inline QString Text(TFbDatabase& db, const QString& text, const QList<TFbParam>& params = {})
{
    // A transaction of its own sees only what was committed, so a test cannot mistake an import's
    // pending rows for kept ones.
    TFbTransaction t(db);
    t.StartTransaction();
    TFbQuery q(db, t);
    q.SetSQL(text);
    for (int i = 0; i < params.size(); ++i)
        q.SetParam(i, params[i]);
    q.Open();
    QStringList rows;
    for (; !q.Eof(); q.Next()) {
        QStringList fields;
        // Trimmed because fixed-width columns come padded with spaces. Rows (1, null) and (2, "ab
        // ") read as "1:null|2:ab"; no rows give an empty string.
        for (int f = 0; f < q.FieldCount(); ++f)
            fields << (q.Field(f).IsNull() ? QStringLiteral("null") : q.Field(f).AsString().trimmed());
        rows << fields.join(u':');
    }
    q.Close();
    t.Commit();
    return rows.join(u'|');
}

class ImportTest : public ::testing::Test {
protected:
    // Static, as gtest builds a new fixture object for each test; inline lets the header define it
    // for several sources.
    static inline std::unique_ptr<TFQ7CDataSql> sql;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("oldimport"));
        ASSERT_TRUE(sql);
    }
    static void TearDownTestSuite() { sql.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(sql);
        // Rows that refer to others go first: the links in POW before SEK and RMS, and RMS, whose
        // RMS_HADID names a group, before HAD.
        for (const char* table : {"CEN", "CRG", "POW", "SEK", "RMS", "HAD"})
            dbtest::Exec(*sql, QStringLiteral("delete from %1").arg(QLatin1String(table)));
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = q7test::freshDir(QStringLiteral("imp_") + QString::fromLatin1(info->name()));
        // Set writes through an index, so Values needs an entry for every item before the first
        // call.
        for (qsizetype i = 0; i < TQ7CConfig::Items().size(); ++i)
            config.Values.append(QString());
        Set(QStringLiteral("Folder bazy RMS"), dir);
        Set(QStringLiteral("Folder bazy CEN"), dir);
        Set(QStringLiteral("Folder bazy KNR"), dir);
        // The configuration is a global pointer; the old one is kept because this fixture's config
        // dies with the test.
        previous = FQ7CConfig;
        FQ7CConfig = &config;
        if (!isam::isamEngine().IsamEngineStarted())
            isam::isamEngine().StartIsamEngine(2, 100);
        base = std::make_unique<TFQ7CBase>();
    }
    void TearDown() override
    {
        // The base object goes while the record engine and the configuration it was created under
        // are still in place.
        base.reset();
        isam::isamEngine().StopIsamEngine();
        FQ7CConfig = previous;
    }
    void Set(const QString& caption, const QString& value) { config.Values[config.IndexOf(caption)] = value; }
    std::string folder() const { return QFile::encodeName(dir).toStdString(); }
    QString Query(const QString& text, const QList<TFbParam>& params = {}) { return Text(sql->Q7CDatabase, text, params); }
    int Count(const QString& text, const QList<TFbParam>& params = {}) { return dbtest::QueryInt(sql->Q7CDatabase, text, params); }
    QByteArray Bytes(const QString& name) const
    {
        QFile f(QDir(dir).filePath(name));
        // A file that cannot be opened reads the same as an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every file of the folder with its bytes: what an import must leave as it found it.
    QMap<QString, QByteArray> Files() const
    {
        // Two such maps, taken before and after an import, differ when a file was added, removed
        // or changed; subfolders are not looked into.
        QMap<QString, QByteArray> all;
        for (const QString& f : QDir(dir).entryList(QDir::Files))
            all.insert(f, Bytes(f));
        return all;
    }
    // A trigger that refuses the insert of one code into a table.
    void FailInsert(const char* table, const char* column, const QString& value)
    {
        // Comes first because the trigger names it. Both names are fixed, so only one refusal can
        // exist at a time.
        dbtest::Exec(*sql, QStringLiteral("CREATE EXCEPTION E_TEST_REFUSED 'Test: zapis odrzucony'"));
        dbtest::Exec(*sql, QStringLiteral("CREATE TRIGGER T_TEST_REFUSE FOR %1 BEFORE INSERT AS BEGIN IF (TRIM(NEW.%2) = '%3') "
                                          "THEN EXCEPTION E_TEST_REFUSED; END")
                               .arg(QLatin1String(table), QLatin1String(column), value));
    }
    void DropFailInsert()
    {
        // The reverse order of creation, as the trigger depends on the exception. Needed before
        // the test ends: the database is shared and SetUp deletes rows only, so a trigger left
        // behind would hit later tests.
        dbtest::Exec(*sql, QStringLiteral("DROP TRIGGER T_TEST_REFUSE"));
        dbtest::Exec(*sql, QStringLiteral("DROP EXCEPTION E_TEST_REFUSED"));
    }

    q7test::ScopedRegistryDir registry;
    q7::ScriptedPromptsGuard prompts;
    TQ7CConfig config;
    TQ7CConfig* previous = nullptr;
    std::unique_ptr<TFQ7CBase> base;
    QString dir;
    // New with each test's fixture, so its lines and counts start afresh.
    Sink sink;
};

}
