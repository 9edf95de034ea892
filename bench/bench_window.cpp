// Opening the large estimate file into an estimate window (tree filled, top item selected)
// beside opening the same file into the document alone, in the same run. The window's figure
// is also given as a ratio to the document's ("x_model"). Goal: x_model <= 1.2.
// bench-libs: q7estwin
#include <Q7CChild.h>
#include <Q7CData.h>
#include <Q7CFile.h>

#include "support/BenchEstimate.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace {

void EnsureApplication();

// The generated estimate as the program leaves it: opened into a window (its positions
// calculated, labour rows priced from the rate) and saved. The generator's own file is not
// calculated, and its first opening would reprice every labour row.
const QString& FilePath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        EnsureApplication();
        const QString raw = dir.filePath(QStringLiteral("surowy.q7x"));
        const QString p = dir.filePath(QStringLiteral("duzy.q7x"));
        QFile f(raw);
        if (f.open(QIODevice::WriteOnly))
            f.write(bench::EstimateFileBytes());
        f.close();
        auto window = std::make_unique<TMDIChild>();
        window->SetFileName(raw);
        window->OpenEstimateXml();
        if (!window->Data().SaveToFile(p))
            qFatal("the calculated estimate was not saved");
        window->Data().SetModified(false);
        return p;
    }();
    return path;
}

void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_window";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

double g_modelSeconds = 0;

void BM_ModelOpen(benchmark::State& state)
{
    EnsureApplication();
    const QString& file = FilePath();
    // One opening untimed in each: neither pays for the other's first touch of fresh memory.
    {
        auto data = std::make_unique<TQ7Data>();
        LoadEstimateFile(*data, file);
    }
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto data = std::make_unique<TQ7Data>();
        LoadEstimateFile(*data, file);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
    g_modelSeconds = total / double(state.iterations());
    state.counters["file_MB"] = double(bench::EstimateFileBytes().size()) / (1024.0 * 1024.0);
}

void BM_WindowOpen(benchmark::State& state)
{
    EnsureApplication();
    const QString& file = FilePath();
    {
        auto window = std::make_unique<TMDIChild>();
        window->SetFileName(file);
        window->OpenEstimateXml();
        window->Data().SetModified(false);
    }
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto window = std::make_unique<TMDIChild>();
        window->SetFileName(file);
        window->OpenEstimateXml();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        if (window->TreeView()->topLevelItemCount() != 1)
            state.SkipWithError("the tree was not filled");
        window->Data().SetModified(false);
        window.reset();
        state.ResumeTiming();
    }
    if (g_modelSeconds > 0)
        state.counters["x_model"] = total / double(state.iterations()) / g_modelSeconds;
}

// Some ten openings each: a few single ones follow the host more than the code.
BENCHMARK(BM_ModelOpen)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_WindowOpen)->Unit(benchmark::kMillisecond)->MinTime(3);

}
