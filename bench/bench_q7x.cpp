// Opening, calculating and saving a large estimate file, beside the bare XML parse of the
// same bytes. Each figure is also given as a ratio to that parse ("x_parse"); opening also
// gives the peak memory while it runs as a multiple of the file size ("peak_x_file").
// Goals: open <= 3 x parse, save <= 2 x parse and <= open, calculation < open, peak < 4 x file size.
// The timed runs reuse the memory of the run before, as the parse does; opening once more
// in memory first touched is set beside a parse in the same state ("cold_x_parse").
// bench-libs: q7estimate
#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CModelHooks.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPrices.h>
#include <Q7CVariant.h>
#include <RmsCache.h>
#include <RmsNakList.h>
#include <RmsNode.h>
#include <SkCharge.h>

#include "support/BenchEstimate.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>
#include <pugixml.hpp>

#include <chrono>
#include <malloc.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

QByteArray& FileBytes()
{
    static QByteArray bytes = [] {
        static int argc = 1;
        static char name[] = "bench_q7x";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
        (void)app;
        return bench::EstimateFileBytes();
    }();
    return bytes;
}

double ParseSeconds()
{
    static double seconds = [] {
        const QByteArray& bytes = FileBytes();
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            pugi::xml_document doc;
            const auto t0 = std::chrono::steady_clock::now();
            doc.load_buffer(bytes.constData(), size_t(bytes.size()),
                            pugi::parse_default & ~pugi::parse_escapes, pugi::encoding_utf8);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        return best;
    }();
    return seconds;
}

// Peak resident memory (kB) since the last reset.
long PeakKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The parse once more after the heap has given its free pages back: the parse of a fresh
// process, whose memory is first touched (on a virtual machine a page's first touch is dear).
double ColdParseSeconds()
{
    static double seconds = [] {
        const QByteArray& bytes = FileBytes();
        malloc_trim(0);
        pugi::xml_document doc;
        const auto t0 = std::chrono::steady_clock::now();
        doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default & ~pugi::parse_escapes,
                        pugi::encoding_utf8);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }();
    return seconds;
}

void Ratio(benchmark::State& state, double totalSeconds)
{
    state.counters["x_parse"] = totalSeconds / double(state.iterations()) / ParseSeconds();
    state.counters["file_MB"] = double(FileBytes().size()) / (1024.0 * 1024.0);
}

void BM_BareParse(benchmark::State& state)
{
    const QByteArray& bytes = FileBytes();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(bytes.constData(), size_t(bytes.size()),
                                                 pugi::parse_default & ~pugi::parse_escapes, pugi::encoding_utf8));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    Ratio(state, total);
}

void BM_Open(benchmark::State& state)
{
    const QByteArray& bytes = FileBytes();
    // First one opening with the heap's free pages given back, as in a fresh process: its
    // peak memory counts every page it takes, and its time is set beside the cold parse.
    const double coldParse = ColdParseSeconds();
    malloc_trim(0);
    ResetPeak();
    const long before = PeakKb();
    const auto c0 = std::chrono::steady_clock::now();
    {
        auto data = std::make_unique<TQ7Data>();
        LoadEstimateBytes(*data, bytes);
        state.counters["cold_x_parse"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count() / coldParse;
        state.counters["peak_x_file"] = double(PeakKb() - before) * 1024.0 / double(bytes.size());
    }
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto data = std::make_unique<TQ7Data>();
        LoadEstimateBytes(*data, bytes);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
    Ratio(state, total);
}

void BM_Calculate(benchmark::State& state)
{
    // The bytes first: making them installs the price store a new document takes.
    const QByteArray& bytes = FileBytes();
    auto data = std::make_unique<TQ7Data>();
    LoadEstimateBytes(*data, bytes);
    double total = 0;
    for (auto _ : state) {
        TChgsResults results;
        const auto t0 = std::chrono::steady_clock::now();
        data->CalculateEstimate(*data->Nodes->Root->Charges, *data->Variant, results);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(results);
    }
    Ratio(state, total);
}

void BM_Save(benchmark::State& state)
{
    const QByteArray& bytes = FileBytes();
    auto data = std::make_unique<TQ7Data>();
    LoadEstimateBytes(*data, bytes);
    double total = 0;
    for (auto _ : state) {
        QByteArray out;
        out.reserve(FileBytes().size());
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        const auto t0 = std::chrono::steady_clock::now();
        data->SaveToStream(buffer);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (out != FileBytes())
            state.SkipWithError("the saved text differs from the opened one");
    }
    Ratio(state, total);
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Calculate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

}
