// The register of inputs on 50 000 inputs in 1 000 groups, each with a price and a link: the
// register's lists (layouts 2 and 3, their texts made as the rows are read) and the look-ups
// of the last code and of a group by prefix, each beside a bare select of the same rows read
// in the same run on the embedded engine. x_bare is the register's time over the bare
// select's. Goal: 2 at most.
// bench-libs: q7regwin q7registers
#include <Q7CRegModel.h>
#include <Q7CRmsSql.h>

#include <q7/prompts.h>

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace {

constexpr int kInputs = 50000;
constexpr int kGroups = 1000;

struct Register {
    QTemporaryDir dir;
    TFQ7CDataSql sql;
    Register()
    {
        q7::ScriptedPromptsGuard prompts;
        prompts->answers = {q7::BtnYes};
        qputenv("FIREBIRD_LOCK", QFile::encodeName(dir.path() + QStringLiteral("/lock")));
        qputenv("FIREBIRD_TMP", QFile::encodeName(dir.path()));
        sql.Q7CDatabase.ForcedWrites = false;
        // The scripts lie in the program's folder, beside this one.
        sql.Macs.ScriptFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/../bin");
        if (!sql.OpenDatabase(dir.path()))
            throw q7::Exception(QStringLiteral("no database"));
        sql.RefreshMainTransaction();
        TFbQuery q(sql.Q7CDatabase, sql.Q7CTransaction);
        q.SetSQL(QStringLiteral("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (?, ?, 20)"));
        for (int g = 1; g <= kGroups; ++g) {
            q.SetParam(0, TFbParam::Integer(g));
            q.SetParam(1, TFbParam::String(QStringLiteral("Grupa materiałów %1").arg(g, 4, 10, QLatin1Char('0'))));
            q.ExecSQL();
        }
        q.SetSQL(QStringLiteral("insert into CRG (CRG_ID, CRG_SYMBOL, CRG_NAME) values (1, 'C1', 'Cennik')"));
        q.ExecSQL();
        TFbQuery in(sql.Q7CDatabase, sql.Q7CTransaction);
        in.SetSQL(QStringLiteral("insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS, RMS_HADID) "
                                 "values (?, 20, ?, 0, 33, ?, ?)"));
        TFbQuery sek(sql.Q7CDatabase, sql.Q7CTransaction);
        sek.SetSQL(QStringLiteral("insert into SEK (SEK_ID, SEK_TYPE, SEK_ETO, SEK_UNIT, SEK_NAME, SEK_PRICE) values (?, 20, ?, 33, ?, 1.5)"));
        TFbQuery pow(sql.Q7CDatabase, sql.Q7CTransaction);
        pow.SetSQL(QStringLiteral("insert into POW (POW_ID, POW_RMSID, POW_SEKID) values (?, ?, ?)"));
        TFbQuery cen(sql.Q7CDatabase, sql.Q7CTransaction);
        cen.SetSQL(QStringLiteral("insert into CEN (CEN_ID, CEN_RMSID, CEN_CRGID, CEN_PRICE) values (?, ?, 1, 12.5)"));
        for (int i = 1; i <= kInputs; ++i) {
            const QString eto = QStringLiteral("%1").arg(i, 7, 10, QLatin1Char('0'));
            in.SetParam(0, TFbParam::Integer(i));
            in.SetParam(1, TFbParam::String(eto));
            in.SetParam(2, TFbParam::String(QStringLiteral("szczegóły nakładu %1 żółty").arg(i)));
            in.SetParam(3, TFbParam::Integer(1 + i % kGroups));
            in.ExecSQL();
            sek.SetParam(0, TFbParam::Integer(i));
            sek.SetParam(1, TFbParam::String(eto));
            sek.SetParam(2, TFbParam::String(QStringLiteral("Sekocenbud %1").arg(i)));
            sek.ExecSQL();
            for (TFbQuery* q2 : {&pow, &cen}) {
                q2->SetParam(0, TFbParam::Integer(i));
                q2->SetParam(1, TFbParam::Integer(i));
                if (q2 == &pow)
                    q2->SetParam(2, TFbParam::Integer(i));
                q2->ExecSQL();
            }
        }
        sql.Q7CTransaction.CommitRetaining();
    }
};

Register& reg()
{
    static Register r;
    return r;
}

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every row of the select read with nothing made of it.
int bare(const TQ7CSqlPart& select)
{
    TFbTransaction tr(reg().sql.Q7CDatabase);
    tr.StartTransaction();
    TFbQuery q(reg().sql.Q7CDatabase, tr);
    q.SetSQL(select.Sql);
    for (int i = 0; i < select.Params.size(); ++i)
        q.SetParam(i, select.Params[i]);
    int rows = 0;
    for (q.Open(); !q.Eof(); q.Next())
        ++rows;
    tr.Commit();
    return rows;
}

// The register's model over the same select, with its columns, read to its end.
std::unique_ptr<TQ7CRegModel> model(TFbTransaction& tr, const TQ7CSqlPart& select, int layout)
{
    auto m = std::make_unique<TQ7CRegModel>(reg().sql.Q7CDatabase, tr);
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

void Layout(benchmark::State& state, int layout)
{
    const TQ7CSqlPart select = RmsInputsSql(layout, 20, 0, {});
    bare(select);   // the pages in the cache for both
    double own = 0, floor = 0;
    for (auto _ : state) {
        floor += seconds([&] { benchmark::DoNotOptimize(bare(select)); });
        own += seconds([&] {
            TFbTransaction tr(reg().sql.Q7CDatabase);
            auto m = model(tr, select, layout);
            m->FetchAll();
            benchmark::DoNotOptimize(m->RowCount());
        });
    }
    state.counters["x_bare"] = own / floor;
}

void BM_Layout2(benchmark::State& state) { Layout(state, rlEto); }
void BM_Layout3(benchmark::State& state) { Layout(state, rlName); }

// The last code located by prefix in layout 2, and a group located by prefix among the
// groups, against reading the same rows bare.
void BM_LocateLastCodeAndGroup(benchmark::State& state)
{
    const TQ7CSqlPart inputs = RmsInputsSql(rlEto, 20, 0, {});
    const TQ7CSqlPart groups = RmsGroupsSql(20, {});
    bare(inputs);
    double own = 0, floor = 0;
    for (auto _ : state) {
        floor += seconds([&] { benchmark::DoNotOptimize(bare(inputs) + bare(groups)); });
        own += seconds([&] {
            TFbTransaction tr(reg().sql.Q7CDatabase);
            auto m = model(tr, inputs, rlEto);
            benchmark::DoNotOptimize(m->LocatePrefix(QStringLiteral("RMS_ETO"), QStringLiteral("0050000")));
            TQ7CRegModel g(reg().sql.Q7CDatabase, tr);
            g.SetKeyField(QStringLiteral("HAD_ID"));
            g.AddColumn(QStringLiteral("HAD_NAME"), QStringLiteral("Grupa"));
            g.SetSQL(groups.Sql, groups.Params);
            g.Open();
            benchmark::DoNotOptimize(g.LocatePrefix(QStringLiteral("HAD_NAME"), QStringLiteral("grupa materiałów 1000")));
        });
    }
    state.counters["x_bare"] = own / floor;
}

BENCHMARK(BM_Layout2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Layout3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LocateLastCodeAndGroup)->Unit(benchmark::kMillisecond)->Iterations(3);

}
