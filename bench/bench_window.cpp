// Opening an estimate file into an estimate window (positions calculated, tree filled, top item
// selected) beside opening the same file into the document alone, in the same run, for the
// estimate like a real one (bench/support/RealEstimate.h) of 1 000, 10 000 and 50 000
// positions. The window's figure is also given as a ratio to the document's ("x_model") and
// both as their cost per position ("us_per_pos"; at 50 000 also over the cost per position at
// 10 000, "x_10k"). Goals: x_model <= 1.2; the window at 50 000 within 1.3 x its cost per
// position at 10 000.
// The estimate an office once sent, 42 000 positions in one chapter each on scaffolding "3"
// with three inputs, is opened the same way into a shown window (drawn again while its
// positions are calculated) ("Scaffold42k"). Goal: x_model <= 3.
// bench-libs: q7estwin
#include <Q7CChild.h>
#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CNodes.h>

#include "support/Application.h"
#include "support/PerPosition.h"
#include "support/RealEstimate.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

constexpr int kScaffold42k = 42000;

bench::Shape ShapeOf(int positions)
{
    return positions == kScaffold42k ? bench::FlatScaffoldShape(positions) : bench::RealShape(positions);
}

// The generated estimate as the program leaves it: opened into a window (its positions
// calculated) and saved.
const QString& FilePath(int positions)
{
    static QTemporaryDir dir;
    static std::map<int, QString> paths;
    if (const auto it = paths.find(positions); it != paths.end())
        return it->second;
    bench::EnsureApplication();
    const QString raw = dir.filePath(QStringLiteral("surowy-%1.q7x").arg(positions));
    const QString path = dir.filePath(QStringLiteral("kosztorys-%1.q7x").arg(positions));
    QFile f(raw);
    if (f.open(QIODevice::WriteOnly))
        f.write(bench::ShapeFileBytes(ShapeOf(positions)));
    f.close();
    auto window = std::make_unique<TMDIChild>();
    window->SetFileName(raw);
    window->OpenEstimateXml();
    if (!window->Data().SaveToFile(path))
        qFatal("the calculated estimate was not saved");
    window->Data().SetModified(false);
    return paths[positions] = path;
}

std::map<int, double> g_modelSeconds;

void ModelOpen(benchmark::State& state, int positions, const char* name)
{
    bench::EnsureApplication();
    const QString& file = FilePath(positions);
    // One opening untimed in each: neither pays for the other's first touch of fresh memory.
    {
        auto data = std::make_unique<TQ7Data>();
        LoadEstimateFile(*data, file);
    }
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto data = std::make_unique<TQ7Data>();
        LoadEstimateFile(*data, file);
        total += Since(t0);
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
    const double perRun = total / double(state.iterations());
    g_modelSeconds[positions] = perRun;
    state.counters["file_MB"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    bench::PerPosition(state, name, perRun, positions);
}

void WindowOpen(benchmark::State& state, int positions, const char* name, bool shown)
{
    bench::EnsureApplication();
    const QString& file = FilePath(positions);
    {
        auto window = std::make_unique<TMDIChild>();
        window->SetFileName(file);
        window->OpenEstimateXml();
        window->Data().SetModified(false);
    }
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto window = std::make_unique<TMDIChild>();
        if (shown)
            window->show();
        window->SetFileName(file);
        window->OpenEstimateXml();
        total += Since(t0);
        state.PauseTiming();
        if (window->TreeView()->topLevelItemCount() != 1)
            state.SkipWithError("the tree was not filled");
        for (const TQ7Node* n : std::as_const(window->Data().Nodes->List))
            if (n->RecalcPending > 0) {
                state.SkipWithError("a position was left uncalculated");
                break;
            }
        window->Data().SetModified(false);
        window.reset();
        state.ResumeTiming();
    }
    const double perRun = total / double(state.iterations());
    if (g_modelSeconds.count(positions))
        state.counters["x_model"] = perRun / g_modelSeconds[positions];
    bench::PerPosition(state, name, perRun, positions);
}

void BM_ModelOpen(benchmark::State& state) { ModelOpen(state, int(state.range(0)), "model"); }
void BM_WindowOpen(benchmark::State& state) { WindowOpen(state, int(state.range(0)), "window", false); }
void BM_ModelOpenScaffold42k(benchmark::State& state) { ModelOpen(state, kScaffold42k, "model42k"); }
void BM_WindowOpenScaffold42k(benchmark::State& state) { WindowOpen(state, kScaffold42k, "window42k", true); }

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int n : bench::kSizes)
        b->Arg(n);
    // Some ten openings each: a few single ones follow the host more than the code.
    b->Unit(benchmark::kMillisecond)->MinTime(3);
}

BENCHMARK(BM_ModelOpen)->Apply(Sizes);
BENCHMARK(BM_WindowOpen)->Apply(Sizes);
BENCHMARK(BM_ModelOpenScaffold42k)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_WindowOpenScaffold42k)->Unit(benchmark::kMillisecond)->MinTime(3);

}
