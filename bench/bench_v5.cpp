// Report assembly of the V5 engine: a flowing report of 1 000 and of 2 000 pages built through
// TV5Doc (a section container with a page-dividing table, one value per cell), page division
// and layout included, beside the floor: the same texts laid out with QFontMetrics alone.
// Figures: pages per second ("pages/s"); on the 2 000-page run its time per report over the
// 1 000-page run's ("x_1000", linear is 2); on the floor the time of one report page over
// the time of laying out its texts ("page_x_floor"). Times are the thread's CPU time: the work
// is single-threaded, and on a shared machine wall time measures the neighbours.
// bench-libs: q7engine_library
#include "support/ReportPages.h"

#include <benchmark/benchmark.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <ctime>
#include <map>
#include <memory>

namespace {

using namespace v5;
using namespace benchv5;

void BM_ReportPages(benchmark::State& state) { ReportPages(state); }
BENCHMARK(BM_ReportPages)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The floor: what a page costs at the least, its texts laid out with QFontMetrics alone, in
// the fonts and widths of their fields at the resolution page division measures with.
void BM_TextFloor(benchmark::State& state)
{
    EnsureApplication();
    const QByteArray bytes = ReportTemplate();
    std::unique_ptr<TV5Doc> doc = OpenDoc(bytes);
    TGrPage* page = doc->TemplateDoc().GrManager().PageByNumber(1);
    const int dpi = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchX() : 96;
    struct Slot {
        QFontMetrics metrics;
        int width;
    };
    auto slot = [&](const char* name) {
        auto* f = static_cast<TGrField*>(TGrStruct::FindField(page, QString::fromLatin1(name)));
        if (!f)
            f = static_cast<TGrField*>(TGrStruct::FindField(TGrStruct::FindTable(page, QStringLiteral("T")),
                                                             QString::fromLatin1(name)));
        return Slot{QFontMetrics(f->Type.ZoomedFont(100)),
                    f->Pools().GetPool(usLogical).GetLevelWidth(0) * dpi / 254};
    };
    const Slot title = slot("Nazwa"), number = slot("Lp"), text = slot("Opis"), value = slot("Wartosc"),
               pageNo = slot("$PAGE");
    const int rows = g_rowsPerPage > 0 ? int(g_rowsPerPage + 0.5) : 40;
    auto lay = [](const Slot& s, const QString& t) {
        return s.metrics.boundingRect(QRect(0, 0, s.width, 1 << 20), Qt::TextWordWrap, t).height();
    };
    constexpr int pages = 1000;
    int64_t sink = 0;
    double seconds = 0;
    int runs = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        int lp = 1;
        for (int p = 1; p <= pages; ++p) {
            sink += lay(title, kTitle) + lay(pageNo, QString::number(p));
            for (int r = 0; r < rows; ++r, ++lp)
                sink += lay(number, QString::number(lp)) + lay(text, kDescriptions[lp % 3]) +
                        lay(value, QString::number(lp * 12.75, 'f', 2));
        }
        seconds += CpuSeconds() - start;
        ++runs;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["pages/s"] = benchmark::Counter(double(pages) * runs, benchmark::Counter::kIsRate);
    if (g_secondsPerReport.count(1000))
        state.counters["page_x_floor"] = g_secondsPerReport[1000] / (seconds / runs);
}
BENCHMARK(BM_TextFloor)->Unit(benchmark::kMillisecond);

}
