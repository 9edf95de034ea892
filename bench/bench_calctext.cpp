// A node's calculation text of 1 000, 10 000 and 50 000 lines shown in the estimate window:
// an estimate whose root carries the text, opened into a shown window (which shows the root:
// its texts, calculation lines shaded), and the root shown again in the opened window. Both
// until the text is laid out whole. Figures per line ("us_per_line"; at 1 000 lines the
// window's own making weighs in), and at 50 000 lines over the cost per line at 10 000
// ("x_10k"). Goal: the cost per line flat, x_10k <= 1.3.
// Processor time of the thread: the window's work is all on it.
// bench-libs: q7estwin
#include <OxRichEditEx.h>
#include <Q7CChild.h>
#include <Q7CData.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <SkCharge.h>

#include "support/Application.h"
#include "support/PerPosition.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <string>

namespace {

// Notes and calculation lines as an estimator writes them: a wall's name, its measures, a
// continuation line now and then; some 8 characters a line on average.
QString CalcText(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i) {
        switch (i % 5) {
        case 0: text += QStringLiteral("Ściana %1").arg(i / 5); break;
        case 1: text += QStringLiteral("=a=4*2,5;"); break;
        case 2: text += QStringLiteral(". a+1;"); break;
        case 3: text += QString(); break;
        default: text += QStringLiteral("--"); break;
        }
        if (i + 1 < lines)
            text += QStringLiteral("\r\n");
    }
    return text;
}

// The estimate: its root holds the text, one chapter with one position below it.
const QString& FilePath(int lines)
{
    static QTemporaryDir dir;
    static std::map<int, QString> paths;
    if (const auto it = paths.find(lines); it != paths.end())
        return it->second;
    TQ7Data data;
    data.Symbol = QStringLiteral("obliczenia");
    auto* root = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
    data.Nodes->AddChild(nullptr, root);
    auto* set = new TChgsRec();
    InitCharges(*set);
    root->SetOwnCharges(true);
    root->SetCharges(set);
    root->Title = QStringLiteral("Kosztorys");
    root->CalcText = CalcText(lines);
    auto* chapter = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
    data.Nodes->AddChild(root, chapter);
    chapter->SetCharges(set);
    chapter->Title = QStringLiteral("Roboty murowe");
    root->AssignIds();
    const QString path = dir.filePath(QStringLiteral("obliczenia-%1.q7x").arg(lines));
    if (!data.SaveToFile(path))
        qFatal("the estimate was not saved");
    return paths[lines] = path;
}

// Laid out whole: the text's size is known only then.
void LaidOut(TMDIChild& window)
{
    benchmark::DoNotOptimize(window.PosPanel()->edCalc->document()->size());
}

std::unique_ptr<TMDIChild> OpenWindow(int lines)
{
    auto window = std::make_unique<TMDIChild>();
    window->resize(1000, 700);
    window->show();
    window->SetFileName(FilePath(lines));
    window->OpenEstimateXml();
    LaidOut(*window);
    return window;
}

void PerLine(benchmark::State& state, const std::string& name, double secondsPerRun, int lines)
{
    static std::map<std::string, double> at10k;
    const double us = secondsPerRun * 1e6 / lines;
    state.counters["us_per_line"] = us;
    if (lines == 10000)
        at10k[name] = us;
    else if (lines > 10000 && at10k.count(name))
        state.counters["x_10k"] = us / at10k[name];
}

bool ShowsTheText(benchmark::State& state, TMDIChild& window, int lines)
{
    TQ7CPosPanel* panel = window.PosPanel();
    if (panel->CurNode() != window.Data().Nodes->Root || panel->edCalc->document()->blockCount() < lines) {
        state.SkipWithError("the root's calculation text is not shown");
        return false;
    }
    return true;
}

void BM_OpenWithCalcText(benchmark::State& state)
{
    bench::EnsureApplication();
    const int lines = int(state.range(0));
    FilePath(lines);
    OpenWindow(lines).reset();   // the first touch of the memory untimed
    double total = 0;
    for (auto _ : state) {
        const double t0 = bench::ThreadSeconds();
        auto window = OpenWindow(lines);
        total += bench::ThreadSeconds() - t0;
        state.PauseTiming();
        const bool shown = ShowsTheText(state, *window, lines);
        window.reset();
        if (!shown)
            break;
        state.ResumeTiming();
    }
    PerLine(state, "open", total / double(state.iterations()), lines);
}

void BM_ShowCalcText(benchmark::State& state)
{
    bench::EnsureApplication();
    const int lines = int(state.range(0));
    auto window = OpenWindow(lines);
    if (!ShowsTheText(state, *window, lines))
        return;
    TQ7CPosPanel* panel = window->PosPanel();
    TQ7Node* root = window->Data().Nodes->Root;
    double total = 0;
    for (auto _ : state) {
        const double t0 = bench::ThreadSeconds();
        panel->ShowNodeTexts(root);
        LaidOut(*window);
        total += bench::ThreadSeconds() - t0;
    }
    ShowsTheText(state, *window, lines);
    PerLine(state, "show", total / double(state.iterations()), lines);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1000, 10000, 50000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->MinTime(2);
}

BENCHMARK(BM_OpenWithCalcText)->Apply(Sizes);
BENCHMARK(BM_ShowCalcText)->Apply(Sizes);

}
