// The estimate printout: the estimate like a real one (bench/support/RealEstimate.h) of 1 000,
// 10 000 and 50 000 positions printed through the shipped template and V5.so (the full kind
// with its title page, calculations and sums of each position, cost settlement, input
// summaries and final sums), beside the engine's own report assembly of 1 000 pages in the same
// process. Figures: pages per second ("pages/s"), the printout's time per page over the
// engine's ("x_engine_page") and its cost per position ("us_per_pos"; at 50 000 also over the
// cost per position at 10 000, "x_10k"). Times are the thread's CPU time. Beside them the peak of
// resident memory the printout added to the process with the estimate open ("peak_MB"), and
// that per page ("peak_kB_per_page"). Goals: the printout at 50 000 within 1.3 x its cost per
// position at 10 000; its peak within 2 GiB.
// bench-libs: q7engine_library q7print q7estimate
// bench-deps: V5
#include "support/PeakMemory.h"
#include "support/PerPosition.h"
#include "support/PrnHost.h"
#include "support/RealEstimate.h"
#include "support/ReportPages.h"

#include <Q7CFile.h>
#include <Q7CPrn.h>
#include <V5Doc.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

namespace {

// The program's folder: the engine and the generated templates lie there.
QString ProgramFolder() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"); }

void BM_EnginePages(benchmark::State& state) { benchv5::ReportPages(state); }
BENCHMARK(BM_EnginePages)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Printout(benchmark::State& state)
{
    benchv5::EnsureApplication();
    const int positions = int(state.range(0));
    const QByteArray& bytes = bench::ShapeFileBytes(bench::RealShape(positions));
    TQ7Data data;
    LoadEstimateBytes(data, bytes);
    data.SetPricesActive(true);
    const QString templ = ProgramFolder() + QStringLiteral("/templates/Q7-Kosztorys.v5t");
    if (!QFile::exists(templ)) {
        state.SkipWithError("no generated template beside the program");
        return;
    }
    bench::BenchHost host;
    int64_t pages = 0;
    double seconds = 0;
    long peakKb = 0;
    for (auto _ : state) {
        const long before = bench::ResetPeak();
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
        peakKb = std::max(peakKb, bench::PeakKb() - before);
    }
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
    state.counters["pages"] = double(pages) / double(state.iterations());
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    if (pages > 0)
        state.counters["peak_kB_per_page"] = double(peakKb) * double(state.iterations()) / double(pages);
    if (pages > 0 && benchv5::g_secondsPerReport.count(1000))
        state.counters["x_engine_page"] = (seconds / double(pages)) / (benchv5::g_secondsPerReport[1000] / 1000.0);
    bench::PerPosition(state, "printout", seconds / double(state.iterations()), positions);
}
BENCHMARK(BM_Printout)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

}
