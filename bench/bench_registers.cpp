// The registers over a main database of an office's size: 50 000 inputs in 1 000 groups, each
// with a price and a Sekocenbud link, and one catalogue of 5 000 tables in 50 chapters. Each
// register's work beside a bare TFbQuery select of the same rows, read in the same run, on the
// embedded engine and through the tests' Firebird server on 127.0.0.1:
// - the input register's list in layouts 2 and 3 (the model with its texts made as the rows
//   are read, every row read);
// - the last code and a group located by prefix;
// - the catalogue search over every table (the worker on its own attachment, the rows streamed
//   into the window) until its summary shows.
// x_bare is the register's time over the bare select's. Goal: 2 at most. Run pinned to one
// core (the server inherits it): taskset -c 7 build/bench/bench_registers
// bench-libs: q7knrsearch q7regwin q7registers GTest::gtest
// bench-sources: program/registers/tests/dbtestenv.cpp tests/support/testenv.cpp
#include <dbtestenv.h>

#include <Q7CRegModel.h>
#include <Q7CRmsSql.h>
#include <Q7CSearch.h>
#include <testenv.h>

#include <q7/prompts.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <map>
#include <memory>

namespace {

constexpr int kInputs = 50000;
constexpr int kGroups = 1000;
constexpr int kChapters = 50;
constexpr int kTablesPerChapter = 100;

enum class Where { Embedded, Server };

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_registers";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Never the user's own settings.
        qputenv("Q7_REGISTRY_DIR", QFile::encodeName(q7test::freshDir(QStringLiteral("registry"))));
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

void Exec(TFQ7CDataSql& sql, const QString& text)
{
    sql.RefreshMainTransaction();
    TFbQuery q(sql.Q7CDatabase, sql.Q7CTransaction);
    q.SetSQL(text);
    q.ExecSQL();
    sql.Q7CTransaction.CommitRetaining();
}

// The database filled on the engine's side: one statement each, not a round trip per row.
void Fill(TFQ7CDataSql& sql)
{
    Exec(sql, QStringLiteral("execute block as declare i integer = 1; begin "
                             "while (i <= %1) do begin "
                             "insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (:i, 'Grupa materiałów ' || lpad(cast(:i as varchar(10)), 4, '0'), 20); "
                             "i = i + 1; end end")
                  .arg(kGroups));
    Exec(sql, QStringLiteral("insert into CRG (CRG_ID, CRG_SYMBOL, CRG_NAME) values (1, 'C1', 'Cennik')"));
    Exec(sql, QStringLiteral("execute block as declare i integer = 1; begin "
                             "while (i <= %1) do begin "
                             "insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS, RMS_HADID) "
                             "values (:i, 20, lpad(cast(:i as varchar(10)), 7, '0'), 0, 33, 'szczegóły nakładu ' || :i || ' żółty', 1 + mod(:i, %2)); "
                             "insert into SEK (SEK_ID, SEK_TYPE, SEK_ETO, SEK_UNIT, SEK_NAME, SEK_PRICE) "
                             "values (:i, 20, lpad(cast(:i as varchar(10)), 7, '0'), 33, 'Sekocenbud ' || :i, 1.5); "
                             "insert into POW (POW_ID, POW_RMSID, POW_SEKID) values (:i, :i, :i); "
                             "insert into CEN (CEN_ID, CEN_RMSID, CEN_CRGID, CEN_PRICE) values (:i, :i, 1, 12.5); "
                             "i = i + 1; end end")
                  .arg(kInputs)
                  .arg(kGroups));
    Exec(sql, QStringLiteral("insert into KNR (KNR_ID, KNR_SYMBOL, KNR_SIGN, KNR_PFX, KNR_LINK, KNR_DEF, KNR_ACT) "
                             "values (1, 'KNR 2-02', 'KNR 2-02', '', 0, 0, 'A')"));
    Exec(sql, QStringLiteral("execute block as declare ch integer = 1; declare t integer; declare id integer = 1; "
                             "declare parent integer; begin "
                             "while (ch <= %1) do begin "
                             "insert into TAB (TAB_ID, TAB_TYPE, TAB_TABID, TAB_KNRID, TAB_SYMBOL, TAB_TITLE) "
                             "values (:id, '0', 0, 1, lpad(cast(:ch as varchar(10)), 2, '0'), 'Rozdział ' || :ch); "
                             "parent = id; id = id + 1; t = 1; "
                             "while (t <= %2) do begin "
                             "insert into TAB (TAB_ID, TAB_TYPE, TAB_TABID, TAB_KNRID, TAB_SYMBOL, TAB_TITLE) "
                             "values (:id, '5', :parent, 1, lpad(cast(:ch as varchar(10)), 2, '0') || lpad(cast(:t as varchar(10)), 2, '0'), "
                             "'Wykopy ręczne w gruncie kategorii ' || mod(:t, 5)); "
                             "id = id + 1; t = t + 1; end "
                             "ch = ch + 1; end end")
                  .arg(kChapters)
                  .arg(kTablesPerChapter));
}

// One filled database: embedded in a folder of its own, or on the tests' server.
struct Base {
    std::unique_ptr<TFQ7CDataSql> sql = std::make_unique<TFQ7CDataSql>();

    explicit Base(Where where)
    {
        App();
        dbtest::PrepareEngine();
        q7::ScriptedPromptsGuard prompts;
        prompts->answers = {q7::BtnYes};
        std::unique_ptr<dbtest::ServerSettings> settings;
        if (where == Where::Server) {
            const QString error = dbtest::FirebirdServer::Start();
            if (!error.isEmpty())
                qFatal("no server: %s", qPrintable(error));
            settings = std::make_unique<dbtest::ServerSettings>();
        }
        sql->Q7CDatabase.ForcedWrites = false;
        sql->Macs.ScriptFolder = dbtest::ShippedScripts();
        const QString folder = q7test::freshDir(where == Where::Server ? QStringLiteral("bench-server") : QStringLiteral("bench-embedded"));
        if (!sql->OpenDatabase(folder))
            qFatal("the database did not open");
        Fill(*sql);
    }
};

Base& base(Where where)
{
    static std::map<Where, std::unique_ptr<Base>> bases;
    auto& b = bases[where];
    if (!b)
        b = std::make_unique<Base>(where);
    return *b;
}

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every row of the selects read, every column taken, nothing made of them.
int bare(TFQ7CDataSql& sql, const QList<TQ7CSqlPart>& selects)
{
    TFbTransaction tr(sql.Q7CDatabase);
    tr.StartTransaction();
    int rows = 0;
    for (const TQ7CSqlPart& select : selects) {
        TFbQuery q(sql.Q7CDatabase, tr);
        q.SetSQL(select.Sql);
        for (int i = 0; i < select.Params.size(); ++i)
            q.SetParam(i, select.Params[i]);
        for (q.Open(); !q.Eof(); q.Next()) {
            for (int f = 0; f < q.FieldCount(); ++f)
                benchmark::DoNotOptimize(q.Field(f).kind);
            ++rows;
        }
    }
    tr.Commit();
    return rows;
}

// The register's model over the select, with the window's columns.
std::unique_ptr<TQ7CRegModel> model(TFQ7CDataSql& sql, TFbTransaction& tr, const TQ7CSqlPart& select, int layout)
{
    auto m = std::make_unique<TQ7CRegModel>(sql.Q7CDatabase, tr);
    m->SetKeyField(QStringLiteral("RMS_ID"));
    m->SetBatchSize(100);
    m->AddColumn({QString(), QStringLiteral("ETO"), 0, Qt::AlignLeft, [](const TQ7CRegRecord& r) {
                      return RmsCodeText(int(r.Int(QStringLiteral("RMS_TYPE"))), r.Value(QStringLiteral("RMS_ETO")).AsString(),
                                         int(r.Int(QStringLiteral("RMS_PFX"))));
                  }});
    m->AddColumn({QString(), QStringLiteral("J.m."), 0, Qt::AlignLeft,
                  [](const TQ7CRegRecord& r) { return UnitName(int(r.Int(QStringLiteral("RMS_UNIT")))); }});
    m->AddColumn({QString(), QStringLiteral("Nazwa"), 0, Qt::AlignLeft, [layout](const TQ7CRegRecord& r) {
                      return RmsNameText(r.Value(QStringLiteral("HAD_NAME")).AsString(), r.Value(QStringLiteral("RMS_DETAILS")).AsString(),
                                         layout);
                  }});
    m->SetSQL(select.Sql, select.Params);
    m->Open();
    return m;
}

void Layout(benchmark::State& state, Where where, int layout)
{
    TFQ7CDataSql& sql = *base(where).sql;
    const TQ7CSqlPart select = RmsInputsSql(layout, 20, 0, {});
    bare(sql, {select});   // the pages in the cache for both
    double own = 0, floor = 0;
    int rows = 0;
    for (auto _ : state) {
        floor += seconds([&] { benchmark::DoNotOptimize(bare(sql, {select})); });
        own += seconds([&] {
            TFbTransaction tr(sql.Q7CDatabase);
            auto m = model(sql, tr, select, layout);
            m->FetchAll();
            rows = m->RowCount();
        });
    }
    state.counters["rows"] = rows;
    state.counters["x_bare"] = own / floor;
}

// The last code located by prefix in layout 2, and a group by prefix among the groups.
void Locate(benchmark::State& state, Where where)
{
    TFQ7CDataSql& sql = *base(where).sql;
    const TQ7CSqlPart inputs = RmsInputsSql(rlEto, 20, 0, {});
    const TQ7CSqlPart groups = RmsGroupsSql(20, {});
    bare(sql, {inputs, groups});
    double own = 0, floor = 0;
    for (auto _ : state) {
        floor += seconds([&] { benchmark::DoNotOptimize(bare(sql, {inputs, groups})); });
        own += seconds([&] {
            TFbTransaction tr(sql.Q7CDatabase);
            auto m = model(sql, tr, inputs, rlEto);
            if (m->LocatePrefix(QStringLiteral("RMS_ETO"), QStringLiteral("0050000")) < 0)
                state.SkipWithError("the last code was not found");
            TQ7CRegModel g(sql.Q7CDatabase, tr);
            g.SetKeyField(QStringLiteral("HAD_ID"));
            g.AddColumn(QStringLiteral("HAD_NAME"), QStringLiteral("Grupa"));
            g.SetSQL(groups.Sql, groups.Params);
            g.Open();
            if (g.LocatePrefix(QStringLiteral("HAD_NAME"), QStringLiteral("grupa materiałów 1000")) < 0)
                state.SkipWithError("the group was not found");
        });
    }
    state.counters["x_bare"] = own / floor;
}

// The search of every table of the catalogue, from the button to the summary.
void Search(benchmark::State& state, Where where)
{
    TFQ7CDataSql& sql = *base(where).sql;
    TQ7CSqlPart catalogues;
    catalogues.Sql = QStringLiteral("select KNR_ID, KNR_SYMBOL, KNR_LINK from KNR where (KNR_LINK >= 0) order by KNR_SIGN, KNR_SYMBOL");
    TQ7CSqlPart tables;
    tables.Sql = QStringLiteral("select TAB_ID, TAB_SYMBOL, TAB_TITLE from TAB where (TAB_KNRID = ?) and (TAB_TYPE = '5') order by TAB_SYMBOL");
    tables.Params << TFbParam::Integer(1);
    bare(sql, {catalogues, tables});
    TFQ7CSearch w(sql);
    double own = 0, floor = 0;
    for (auto _ : state) {
        floor += seconds([&] { benchmark::DoNotOptimize(bare(sql, {catalogues, tables})); });
        own += seconds([&] {
            w.StatusPanel->clear();
            w.bnSearch->click();
            // As the program's event loop waits: asleep until the worker posts (a polling loop
            // would take the worker's core).
            while (w.Searching() || !w.StatusPanel->text().startsWith(QStringLiteral("Znaleziono: ")))
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        });
    }
    state.counters["rows"] = double(w.Thread().FoundCount.load());
    state.counters["x_bare"] = own / floor;
}

void BM_Layout2(benchmark::State& state, Where where) { Layout(state, where, rlEto); }
void BM_Layout3(benchmark::State& state, Where where) { Layout(state, where, rlName); }
void BM_LocateLastCodeAndGroup(benchmark::State& state, Where where) { Locate(state, where); }
void BM_SearchAllTables(benchmark::State& state, Where where) { Search(state, where); }

BENCHMARK_CAPTURE(BM_Layout2, embedded, Where::Embedded)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Layout3, embedded, Where::Embedded)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_LocateLastCodeAndGroup, embedded, Where::Embedded)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SearchAllTables, embedded, Where::Embedded)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Layout2, server, Where::Server)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Layout3, server, Where::Server)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_LocateLastCodeAndGroup, server, Where::Server)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SearchAllTables, server, Where::Server)->Unit(benchmark::kMillisecond)->Iterations(5);

}
