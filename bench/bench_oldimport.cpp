// The import of the DOS-era registers into a fresh embedded database: 30 000 inputs, 10 000
// price-service records, 10 000 links and a price file of 30 000 prices, through the import
// (old record files read, stored procedures, one transaction per register), against prepared
// INSERTs of the same rows in one transaction into another fresh database, in the same run.
// Counters: records_per_s of the import, x_inserts its time as a multiple of the INSERTs'.
// The embedded engine's own work is most of the time (each old record is two to four
// procedure statements where the floor is one INSERT). Floor: 3 500 records per second; a
// slower run is an error.
// Run pinned to one core: taskset -c 7 build/bench/bench_oldimport
// bench-libs: q7oldimpui q7oldregfixture
#include <OldRegisterFixture.h>
#include <Q7CBase.h>
#include <Q7COldImport.h>
#include <Q7CDataSql.h>
#include <q7/prompts.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// About half of the measured rate (see the top), room for a loaded machine.
constexpr double FloorRecordsPerSecond = 3500;

constexpr int Inputs = 30000, SekRecords = 10000, Prices = 30000;

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_oldimport";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QCoreApplication> app = [] {
        auto a = std::make_unique<QCoreApplication>(argc, argv);
        // The embedded engine's own folders, set before its first attach.
        static QTemporaryDir engine;
        qputenv("FIREBIRD_LOCK", QFile::encodeName(engine.filePath(QStringLiteral("lock"))));
        qputenv("FIREBIRD_TMP", QFile::encodeName(engine.filePath(QStringLiteral("tmp"))));
        QDir(engine.path()).mkpath(QStringLiteral("lock"));
        QDir(engine.path()).mkpath(QStringLiteral("tmp"));
        auto prompts = std::make_unique<q7::ScriptedPrompts>();
        prompts->answers = QList<int>(8, q7::BtnYes);
        q7::setPrompts(std::move(prompts));
        return a;
    }();
    return *app;
}

uint8_t KindOf(int i) { return i < 20000 ? 20 : i < 25000 ? 10 : 40; }
int32_t EtoOf(int i) { return i < 20000 ? 1000 + i : i < 25000 ? i - 20000 : i - 25000; }

// The old registers in a folder of their own.
struct OldFiles {
    QTemporaryDir dir;
    OldFiles()
    {
        const std::string f = QFile::encodeName(dir.path()).toStdString();
        std::vector<regfx::Input> inputs;
        std::vector<regfx::Price> prices;
        for (int i = 0; i < Inputs; ++i) {
            const std::string n = std::to_string(i);
            inputs.push_back({KindOf(i), EtoOf(i), uint8_t(i % 3), 33, 0, 1.5f, "S" + n,
                              "Nak\x92" "ad numer " + n + " w workach po 25 kg"});
            prices.push_back({KindOf(i), EtoOf(i), uint8_t(i % 3), 33, 0, 1, 10 + i * 0.01, 0, 0, ""});
        }
        std::vector<regfx::Sek> sek;
        std::vector<regfx::Link> links;
        for (int i = 0; i < SekRecords; ++i) {
            const std::string code = "SK" + std::to_string(i);
            sek.push_back({20, code, 33, 0, 5 + i * 0.01, "Pozycja Sekocenbud " + std::to_string(i)});
            links.push_back({code, 33, 20, EtoOf(i), uint8_t(i % 3), 0});
        }
        regfx::writeInputs(f, inputs);
        regfx::writeSek(f, sek);
        regfx::writeLinks(f, links);
        regfx::writePrices(f, "CENY", prices);
    }
};

// A fresh main database from the shipped scripts in a folder of its own.
struct Database {
    QTemporaryDir dir;
    std::unique_ptr<TFQ7CDataSql> sql = std::make_unique<TFQ7CDataSql>();
    Database()
    {
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        sql->Q7CDatabase.ForcedWrites = false;
        sql->Macs.ScriptFolder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin"));
        if (!sql->OpenDatabase(dir.filePath(QStringLiteral("data"))))
            qFatal("the database did not open");
    }
};

struct NoSink : TQ7COldImportSink {
    int lines = 0;
    void Log(const QString&) override { ++lines; }
    void Range(int) override {}
    void Position(int) override {}
};

// The same rows as prepared INSERTs in one transaction.
void PlainInserts(TFQ7CDataSql& sql)
{
    TFbTransaction tr(sql.Q7CDatabase);
    tr.StartTransaction();
    TFbQuery rms(sql.Q7CDatabase, tr);
    rms.SetSQL(QStringLiteral("insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_FLAGS, RMS_DETAILS) "
                              "values (?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < Inputs; ++i) {
        const QList<TFbParam> p = {TFbParam::Integer(i + 1), TFbParam::Integer(KindOf(i)),
                                   TFbParam::String(OldEtoText(KindOf(i), EtoOf(i))), TFbParam::Integer(i % 3),
                                   TFbParam::Integer(33), TFbParam::Integer(0),
                                   TFbParam::String(QStringLiteral("Nakład numer %1 w workach po 25 kg").arg(i))};
        for (int k = 0; k < p.size(); ++k)
            rms.SetParam(k, p[k]);
        rms.ExecSQL();
    }
    TFbQuery sek(sql.Q7CDatabase, tr);
    sek.SetSQL(QStringLiteral("insert into SEK (SEK_ID, SEK_TYPE, SEK_ETO, SEK_UNIT, SEK_NAME, SEK_PRICE) values (?, 20, ?, 33, ?, ?)"));
    TFbQuery pow(sql.Q7CDatabase, tr);
    pow.SetSQL(QStringLiteral("insert into POW (POW_ID, POW_RMSID, POW_SEKID) values (?, ?, ?)"));
    for (int i = 0; i < SekRecords; ++i) {
        sek.SetParam(0, TFbParam::Integer(i + 1));
        sek.SetParam(1, TFbParam::String(QStringLiteral("SK%1").arg(i)));
        sek.SetParam(2, TFbParam::String(QStringLiteral("Pozycja Sekocenbud %1").arg(i)));
        sek.SetParam(3, TFbParam::Currency(q7::Currency::fromDouble(5 + i * 0.01)));
        sek.ExecSQL();
        pow.SetParam(0, TFbParam::Integer(i + 1));
        pow.SetParam(1, TFbParam::Integer(i + 1));
        pow.SetParam(2, TFbParam::Integer(i + 1));
        pow.ExecSQL();
    }
    TFbQuery crg(sql.Q7CDatabase, tr);
    crg.SetSQL(QStringLiteral("insert into CRG (CRG_ID, CRG_SYMBOL, CRG_NAME) values (1, 'CENY.CEN', 'CENY.CEN')"));
    crg.ExecSQL();
    TFbQuery cen(sql.Q7CDatabase, tr);
    cen.SetSQL(QStringLiteral("insert into CEN (CEN_ID, CEN_RMSID, CEN_CRGID, CEN_PRICE, CEN_TYPE) values (?, ?, 1, ?, 'N')"));
    for (int i = 0; i < Prices; ++i) {
        cen.SetParam(0, TFbParam::Integer(i + 1));
        cen.SetParam(1, TFbParam::Integer(i + 1));
        cen.SetParam(2, TFbParam::Currency(q7::Currency::fromDouble(10 + i * 0.01)));
        cen.ExecSQL();
    }
    tr.Commit();
}

int Count(TFQ7CDataSql& sql, const char* table)
{
    TFbTransaction t(sql.Q7CDatabase);
    t.StartTransaction();
    TFbQuery q(sql.Q7CDatabase, t);
    q.SetSQL(QStringLiteral("select count(*) from %1").arg(QLatin1String(table)));
    q.Open();
    const int n = q.Field(0).AsInteger();
    q.Close();
    t.Commit();
    return n;
}

void BM_ImportOldRegisters(benchmark::State& state)
{
    App();
    OldFiles files;
    isam::isamEngine().StartIsamEngine(2, 100);
    double import = 0, inserts = 0;
    for (auto _ : state) {
        Database imported, plain;
        TFQ7CBase base;
        base.Folder = [&](const QString&) { return files.dir.path(); };
        NoSink sink;
        TQ7COldImport run(*imported.sql, base, sink);
        QElapsedTimer t;
        t.start();
        const bool ok = run.ImportRms() && run.ImportSek() && run.ImportPow() && run.ImportPriceFile(QStringLiteral("CENY.CEN"));
        import += double(t.nsecsElapsed()) / 1e9;
        if (!ok || Count(*imported.sql, "RMS") != Inputs || Count(*imported.sql, "POW") != SekRecords
            || Count(*imported.sql, "CEN") != Prices) {
            state.SkipWithError("the import did not store every record");
            break;
        }
        t.start();
        PlainInserts(*plain.sql);
        inserts += double(t.nsecsElapsed()) / 1e9;
    }
    isam::isamEngine().StopIsamEngine();
    const double records = double(Inputs + 2 * SekRecords + Prices) * double(state.iterations());
    const double rate = import > 0 ? records / import : 0;
    state.counters["records_per_s"] = rate;
    state.counters["x_inserts"] = inserts > 0 ? import / inserts : 0;
    if (rate < FloorRecordsPerSecond)
        state.SkipWithError("below the floor of records per second");
}

BENCHMARK(BM_ImportOldRegisters)->Unit(benchmark::kMillisecond)->Iterations(1);

}
