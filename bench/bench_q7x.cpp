// Opening, calculating and saving an estimate file like a real one (bench/support/
// RealEstimate.h) of 1 000, 10 000 and 50 000 positions, beside the bare XML parse of the same
// bytes. Each figure is also given as a ratio to that parse ("x_parse") and as its cost per
// position ("us_per_pos"; at 50 000 also over the cost per position at 10 000, "x_10k").
// Opening also gives the peak memory while it runs as a multiple of the file size
// ("peak_x_file"). The calculation follows a change of the labour rate, which moves every
// labour row to another cached input. Goals: open <= 3 x parse, save <= 2 x parse and <= open, calculation < open,
// peak < 4 x file size; calculation and saving at 50 000 within 1.3 x their cost per position
// at 10 000. The timed runs reuse the memory of the run before, as the parse does; opening once
// more in memory first touched is set beside a parse in the same state ("cold_x_parse").
// bench-libs: q7estimate
#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CModelHooks.h>
#include <Q7CNodes.h>
#include <Q7CVariant.h>
#include <SkCharge.h>

#include "support/PeakMemory.h"
#include "support/PerPosition.h"
#include "support/RealEstimate.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <pugixml.hpp>

#include <chrono>
#include <malloc.h>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

const QByteArray& FileBytes(int positions)
{
    static int argc = 1;
    static char name[] = "bench_q7x";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return bench::ShapeFileBytes(bench::RealShape(positions));
}

pugi::xml_parse_result Parse(pugi::xml_document& doc, const QByteArray& bytes)
{
    return doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default & ~pugi::parse_escapes,
                           pugi::encoding_utf8);
}

// The best of five parses of the size's bytes.
double ParseSeconds(int positions)
{
    static std::map<int, double> seconds;
    if (const auto it = seconds.find(positions); it != seconds.end())
        return it->second;
    const QByteArray& bytes = FileBytes(positions);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        pugi::xml_document doc;
        const auto t0 = Clock::now();
        Parse(doc, bytes);
        best = std::min(best, Since(t0));
    }
    return seconds[positions] = best;
}

// The parse once more after the heap has given its free pages back: the parse of a fresh
// process, whose memory is first touched (on a virtual machine a page's first touch is dear).
double ColdParseSeconds(const QByteArray& bytes)
{
    malloc_trim(0);
    pugi::xml_document doc;
    const auto t0 = Clock::now();
    Parse(doc, bytes);
    return Since(t0);
}

void Report(benchmark::State& state, const char* name, double totalSeconds)
{
    const int positions = int(state.range(0));
    const double perRun = totalSeconds / double(state.iterations());
    state.counters["x_parse"] = perRun / ParseSeconds(positions);
    state.counters["file_MB"] = double(FileBytes(positions).size()) / (1024.0 * 1024.0);
    bench::PerPosition(state, name, perRun, positions);
}

void BM_BareParse(benchmark::State& state)
{
    const QByteArray& bytes = FileBytes(int(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        pugi::xml_document doc;
        benchmark::DoNotOptimize(Parse(doc, bytes));
        total += Since(t0);
    }
    Report(state, "parse", total);
}

void BM_Open(benchmark::State& state)
{
    const QByteArray& bytes = FileBytes(int(state.range(0)));
    // First one opening with the heap's free pages given back, as in a fresh process: its
    // peak memory counts every page it takes, and its time is set beside the cold parse.
    const double coldParse = ColdParseSeconds(bytes);
    bench::ResetPeak();
    const long before = bench::PeakKb();
    const auto c0 = Clock::now();
    {
        auto data = std::make_unique<TQ7Data>();
        LoadEstimateBytes(*data, bytes);
        state.counters["cold_x_parse"] = Since(c0) / coldParse;
        state.counters["peak_x_file"] = double(bench::PeakKb() - before) * 1024.0 / double(bytes.size());
    }
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto data = std::make_unique<TQ7Data>();
        LoadEstimateBytes(*data, bytes);
        total += Since(t0);
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
    Report(state, "open", total);
}

// A whole calculation after the labour rate changed: every labour row takes the new rate
// and moves to the cached input of its code at that price (the input cache re-files it).
void BM_Calculate(benchmark::State& state)
{
    // The bytes first: making them installs the price store a new document takes.
    const QByteArray& bytes = FileBytes(int(state.range(0)));
    auto data = std::make_unique<TQ7Data>();
    LoadEstimateBytes(*data, bytes);
    TChgsRec& charges = *data->Nodes->Root->Charges;
    int r = -1;
    if (!FindCharge(charges, QStringLiteral("R"), r)) {
        state.SkipWithError("no labour rate");
        return;
    }
    const float rates[] = {28.5f, 28.75f};
    int turn = 0;
    double total = 0;
    for (auto _ : state) {
        charges.Items[size_t(r)].Rate = rates[++turn % 2];
        TChgsResults results;
        const auto t0 = Clock::now();
        data->CalculateEstimate(charges, *data->Variant, results);
        total += Since(t0);
        benchmark::DoNotOptimize(results);
    }
    Report(state, "calculate", total);
}

void BM_Save(benchmark::State& state)
{
    const QByteArray& bytes = FileBytes(int(state.range(0)));
    auto data = std::make_unique<TQ7Data>();
    LoadEstimateBytes(*data, bytes);
    double total = 0;
    // One output for all runs, as the other runs reuse their memory: a new one of 108 MB
    // each time would be taken fresh from the system and its page faults timed as saving.
    QByteArray out;
    out.reserve(bytes.size());
    {
        // Untimed: the first save touches the output's pages.
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly | QIODevice::Truncate);
        data->SaveToStream(buffer);
    }
    for (auto _ : state) {
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const auto t0 = Clock::now();
        data->SaveToStream(buffer);
        total += Since(t0);
        if (out != bytes)
            state.SkipWithError("the saved text differs from the opened one");
    }
    Report(state, "save", total);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int n : bench::kSizes)
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BareParse)->Apply(Sizes);
BENCHMARK(BM_Open)->Apply(Sizes)->MinTime(2);
BENCHMARK(BM_Calculate)->Apply(Sizes)->MinTime(3);
BENCHMARK(BM_Save)->Apply(Sizes)->MinTime(3);

}
