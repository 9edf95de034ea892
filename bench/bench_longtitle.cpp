// An estimate whose root's title is one word of 64 KB, 256 KB and 1 MB ("Word"), and beside it
// the same length in words ("Words"), opened into a shown window: the tree and the position
// panel show the root, its title laid out whole in the panel's editor and the window drawn.
// Figures: the processor time of it ("cpu_s"), that per kilobyte of the title ("us_per_KB";
// over the same at 64 KB, "x_64k": 1 is cost per kilobyte flat), and of the word over the same
// length in words ("x_words"). Goals: within 2 s at 1 MB; x_words <= 1.5 (a word costs what
// words cost, which Qt lays out in time growing a little faster than their length).
// Processor time of the thread: the window's work is all on it.
// bench-libs: q7estwin
#include <Q7CChild.h>
#include <Q7CData.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <SkCharge.h>

#include "support/Application.h"
#include "support/PerPosition.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>

#include <map>
#include <memory>
#include <string>

namespace {

// One word of letters, or words of seven letters and a blank, of that many characters.
QString Title(const std::string& shape, qsizetype length)
{
    QString title(length, u'a');
    for (qsizetype i = 0; i < length; i += 7)
        title[i] = QChar(char16_t(u'b' + i % 20));
    if (shape == "Words")
        for (qsizetype i = 7; i + 1 < length; i += 8)
            title[i] = u' ';
    return title;
}

const QString& FilePath(const std::string& shape, qsizetype length)
{
    static QTemporaryDir dir;
    static std::map<std::pair<std::string, qsizetype>, QString> paths;
    if (const auto it = paths.find({shape, length}); it != paths.end())
        return it->second;
    TQ7Data data;
    data.Symbol = QStringLiteral("tytul");
    auto* root = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
    data.Nodes->AddChild(nullptr, root);
    auto* set = new TChgsRec();
    InitCharges(*set);
    root->SetOwnCharges(true);
    root->SetCharges(set);
    root->Title = Title(shape, length);
    auto* chapter = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
    data.Nodes->AddChild(root, chapter);
    chapter->SetCharges(set);
    chapter->Title = QStringLiteral("Roboty murowe");
    root->AssignIds();
    const QString path = dir.filePath(QStringLiteral("tytul-%1-%2.q7x").arg(QString::fromStdString(shape)).arg(length));
    if (!data.SaveToFile(path))
        qFatal("the estimate was not saved");
    return paths[{shape, length}] = path;
}

std::unique_ptr<TMDIChild> OpenWindow(const QString& path)
{
    auto window = std::make_unique<TMDIChild>();
    window->resize(1000, 700);
    window->show();
    window->SetFileName(path);
    window->OpenEstimateXml();
    // The title laid out whole, and the window drawn.
    QTextDocument* title = window->PosPanel()->edHeader->document();
    for (QTextBlock b = title->begin(); b.isValid(); b = b.next())
        benchmark::DoNotOptimize(title->documentLayout()->blockBoundingRect(b));
    window->repaint();
    return window;
}

std::map<std::string, double>& UsPerKb()
{
    static std::map<std::string, double> at;
    return at;
}

void BM_OpenWithTitle(benchmark::State& state, const std::string& shape)
{
    bench::EnsureApplication();
    const qsizetype length = qsizetype(state.range(0));
    const QString& path = FilePath(shape, length);
    OpenWindow(path).reset();   // the first touch of the memory and the fonts untimed
    double total = 0;
    for (auto _ : state) {
        const double t0 = bench::ThreadSeconds();
        auto window = OpenWindow(path);
        total += bench::ThreadSeconds() - t0;
        state.PauseTiming();
        const bool shown = window->PosPanel()->edHeader->document()->characterCount() > length;
        window.reset();
        if (!shown) {
            state.SkipWithError("the root's title is not shown");
            break;
        }
        state.ResumeTiming();
    }
    const double seconds = total / double(state.iterations());
    const double usPerKb = seconds * 1e6 / (double(length) / 1024);
    state.counters["cpu_s"] = seconds;
    state.counters["us_per_KB"] = usPerKb;
    const std::string at64k = shape + "/65536";
    if (length == 64 * 1024)
        UsPerKb()[at64k] = usPerKb;
    else if (UsPerKb().count(at64k))
        state.counters["x_64k"] = usPerKb / UsPerKb()[at64k];
    const std::string key = std::to_string(length);
    UsPerKb()[shape + "/" + key] = usPerKb;
    if (shape == "Word" && UsPerKb().count("Words/" + key))
        state.counters["x_words"] = usPerKb / UsPerKb()["Words/" + key];
}

const bool kRegistered = [] {
    // Words first: the word's figure is given over theirs.
    for (const char* shape : {"Words", "Word"})
        benchmark::RegisterBenchmark((std::string("BM_OpenWithTitle/") + shape).c_str(), BM_OpenWithTitle, std::string(shape))
            ->Arg(64 * 1024)
            ->Arg(256 * 1024)
            ->Arg(1024 * 1024)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1);
    return true;
}();

}
