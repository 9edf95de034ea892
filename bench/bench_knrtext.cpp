// Catalogue description pages: a 2 MB catalogue text (10 000 topics, a link on every line)
// turned into its page, beside the bare Mazovia conversion of the same bytes. x_convert is
// the page's time as a multiple of that conversion, measured in the same run (goal: 10).
// bench-libs: q7catalogues q7util
#include "OxutilDos.h"
#include "Q7CKnrText.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <malloc.h>

namespace {

// Freed memory stays with the process: both sides then measure their own work, not the
// system's first touch of fresh pages, which on some virtual machines costs more than the
// conversion itself and would swamp the ratio.
const bool kKeepFreedMemory = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest it takes
    return true;
}();

const QByteArray& Text()
{
    static const QByteArray text = [] {
        QString t;
        int line = 0;
        for (int topic = 1; topic <= 10000; ++topic) {
            const int n = topic < 100 ? topic : 100 + topic;
            t += QStringLiteral("!TOPIC %1 Roboty ziemne i fundamentowanie, część %2\r\n").arg(n).arg(topic);
            while (t.size() < topic * 200) {
                ++line;
                t += QStringLiteral("Wykopy ręczne w gruncie kat. %1, patrz \x04%2\x05tablica\x05 obok.\r\n")
                         .arg(line % 5)
                         .arg(100 + line % 9000);
            }
        }
        return WinToMazovia(t);
    }();
    return text;
}

double ConvertSeconds()
{
    static const double seconds = [] {
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(MazoviaFrameToWin(Text()));
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

void BM_MazoviaConversion(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MazoviaFrameToWin(Text()));
    state.counters["text_MB"] = double(Text().size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_MazoviaConversion)->Unit(benchmark::kMillisecond);

void BM_CataloguePage(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(CatalogueTextPage(QStringLiteral("KNR2-01"), Text()));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["x_convert"] = total / double(state.iterations()) / ConvertSeconds();
}
BENCHMARK(BM_CataloguePage)->Unit(benchmark::kMillisecond);

}
