// The registers over a main database of realistic size, each against a bare select of the same
// rows in the same run: the catalogue search over 5 000 catalogue tables (the worker, its
// rows streamed into the window) against reading those tables with one query.
// bench-libs: q7knrreg
#include <Q7CDataSql.h>
#include <Q7CSearch.h>
#include <q7/prompts.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_registers";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

// A fresh main database from the shipped scripts with one catalogue of 50 chapters of 100
// tables each.
struct Base {
    QTemporaryDir dir;
    std::unique_ptr<TFQ7CDataSql> sql = std::make_unique<TFQ7CDataSql>();
    int catalogue = 0;

    Base()
    {
        App();
        qputenv("FIREBIRD_LOCK", QFile::encodeName(dir.filePath(QStringLiteral("lock"))));
        qputenv("FIREBIRD_TMP", QFile::encodeName(dir.filePath(QStringLiteral("tmp"))));
        QDir(dir.path()).mkpath(QStringLiteral("lock"));
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        auto prompts = std::make_unique<q7::ScriptedPrompts>();
        prompts->answers = {q7::BtnYes};
        q7::setPrompts(std::move(prompts));
        sql->Q7CDatabase.ForcedWrites = false;
        // The scripts lie in the program's folder beside this one.
        sql->Macs.ScriptFolder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin"));
        if (!sql->OpenDatabase(dir.filePath(QStringLiteral("data"))))
            qFatal("the database did not open");
        sql->RefreshMainTransaction();
        TFbStoredProc& k = sql->Proc(QStringLiteral("KNR_INSERT"));
        k.SetParam(QStringLiteral("KNR_SYMBOL"), TFbParam::String(QStringLiteral("KNR 2-02")));
        k.SetParam(QStringLiteral("KNR_SIGN"), TFbParam::String(QStringLiteral("KNR 2-02")));
        k.ExecProc();
        catalogue = k.ParamByName(QStringLiteral("KNR_ID")).AsInteger();
        TFbStoredProc& t = sql->Proc(QStringLiteral("TAB_INSERT"));
        for (int ch = 1; ch <= 50; ++ch) {
            t.ClearParams();
            t.SetParam(QStringLiteral("TAB_TYPE"), TFbParam::String(QStringLiteral("0")));
            t.SetParam(QStringLiteral("TAB_KNRID"), TFbParam::Integer(catalogue));
            t.SetParam(QStringLiteral("TAB_SYMBOL"), TFbParam::String(QStringLiteral("%1").arg(ch, 2, 10, QLatin1Char('0'))));
            t.SetParam(QStringLiteral("TAB_TITLE"), TFbParam::String(QStringLiteral("Rozdział %1").arg(ch)));
            t.ExecProc();
            const int parent = t.ParamByName(QStringLiteral("TAB_ID")).AsInteger();
            for (int i = 1; i <= 100; ++i) {
                t.ClearParams();
                t.SetParam(QStringLiteral("TAB_TYPE"), TFbParam::String(QStringLiteral("5")));
                t.SetParam(QStringLiteral("TAB_KNRID"), TFbParam::Integer(catalogue));
                t.SetParam(QStringLiteral("TAB_TABID"), TFbParam::Integer(parent));
                t.SetParam(QStringLiteral("TAB_SYMBOL"), TFbParam::String(QStringLiteral("%1%2").arg(ch, 2, 10, QLatin1Char('0')).arg(i, 2, 10, QLatin1Char('0'))));
                t.SetParam(QStringLiteral("TAB_TITLE"), TFbParam::String(QStringLiteral("Wykopy ręczne w gruncie kategorii %1").arg(i % 5)));
                t.ExecProc();
            }
        }
        sql->Q7CTransaction.CommitRetaining();
    }
};

Base& base()
{
    static Base b;
    return b;
}

void BM_SearchAllCatalogueTables(benchmark::State& state)
{
    Base& b = base();
    TFQ7CSearch w(*b.sql);
    for (auto _ : state) {
        w.StatusPanel->clear();
        w.bnSearch->click();
        while (w.Searching() || !w.StatusPanel->text().startsWith(QStringLiteral("Znaleziono: ")))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    state.counters["rows"] = double(w.Thread().FoundCount.load());
}

void BM_BareSelectOfTheSameTables(benchmark::State& state)
{
    Base& b = base();
    int rows = 0;
    for (auto _ : state) {
        TFbTransaction t(b.sql->Q7CDatabase);
        t.StartTransaction();
        TFbQuery q(b.sql->Q7CDatabase, t);
        q.SetSQL(QStringLiteral("select TAB_ID, TAB_SYMBOL, TAB_TITLE from TAB where (TAB_KNRID = ?) and (TAB_TYPE = '5') "
                                "order by TAB_SYMBOL"));
        q.SetParam(0, TFbParam::Integer(b.catalogue));
        rows = 0;
        for (q.Open(); !q.Eof(); q.Next())
            rows += q.Field(2).AsString().size() > 0;
        q.Close();
        t.Commit();
    }
    state.counters["rows"] = double(rows);
}

BENCHMARK(BM_SearchAllCatalogueTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSelectOfTheSameTables)->Unit(benchmark::kMillisecond);

}
