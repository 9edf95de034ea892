// The estimate printout: the 10 000-position estimate of the estimate file benchmark printed
// through the shipped template and V5.so (the full kind with its title page, cost settlement,
// input summaries and final sums), beside the engine's own report assembly of 1 000 pages in
// the same process. Figures: pages per second ("pages/s") and, on the printout, its time per
// page over the engine's ("x_engine_page"). Times are the thread's CPU time.
// bench-libs: q7engine_library q7print q7estimate
#include "support/BenchEstimate.h"
#include "support/ReportPages.h"

#include <Q7CPrn.h>
#include <V5Doc.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

namespace {

// The dialog's options for a full printout; no log, no stop.
class BenchHost : public TQ7PrnHost {
public:
    BenchHost()
    {
        Opts.TitlePage = Opts.Total = Opts.PrintSymKNR = Opts.PriceActive = true;
        Opts.ResultsLevel = Opts.RmsLevel = QStringLiteral("1");
        Opts.TesLevel = Opts.CpvLevel = QStringLiteral("0");
        Opts.NewPageLevel = Opts.NewPageRMS = Opts.NewPageTES = Opts.NewPageCPV = Opts.NewPageResults = QStringLiteral("0");
    }
    TQ7PrnOptions Opts;
    const TQ7PrnOptions& Options() const override { return Opts; }
    void Log(const QString&) override {}
    void ShowTotal(q7::Currency) override {}
    void ShowError() override {}
    bool StopRequested() override { return false; }
    void ClearStopRequest() override {}
    bool Aborted() const override { return false; }
    void SetAborted() override {}
};

// The program's folder: the engine and the generated templates lie there.
QString ProgramFolder() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"); }

void BM_EnginePages(benchmark::State& state) { benchv5::ReportPages(state); }
BENCHMARK(BM_EnginePages)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Printout(benchmark::State& state)
{
    benchv5::EnsureApplication();
    SetModelPriceData(&bench::g_prices);
    TQ7Data data;
    bench::Generate(data);
    data.SetPricesActive(true);
    const QString templ = ProgramFolder() + QStringLiteral("/templates/Q7-Kosztorys.v5t");
    if (!QFile::exists(templ)) {
        state.SkipWithError("no generated template beside the program");
        return;
    }
    BenchHost host;
    int64_t pages = 0;
    double seconds = 0;
    for (auto _ : state) {
        TV5Doc doc;
        doc.LibraryFileName = ProgramFolder() + QStringLiteral("/V5.so");
        if (!doc.LoadFromFile(templ)) {
            state.SkipWithError("the engine or the template did not load");
            return;
        }
        doc.OnMakeReport = [&](TCustomV5Doc&) { V5DocMakeReport(doc, data, host); };
        const double start = benchv5::CpuSeconds();
        doc.OpenReport();
        doc.Execute();
        doc.CloseReport();
        seconds += benchv5::CpuSeconds() - start;
        pages += doc.GetPageCount();
    }
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
    if (pages > 0 && benchv5::g_secondsPerReport.count(1000))
        state.counters["x_engine_page"] = (seconds / double(pages)) / (benchv5::g_secondsPerReport[1000] / 1000.0);
}
BENCHMARK(BM_Printout)->Unit(benchmark::kMillisecond)->Iterations(1);

}
