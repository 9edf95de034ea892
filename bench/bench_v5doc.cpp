// The program's engine binding: a report of 10 000 rows filled through TV5Doc, which looks
// every entry up by name at each call and asks for the last failure after it, beside the same
// report filled through entries looked up once. Both build the same pages in the build's
// V5.so, so the difference is the binding's own cost. Figures: the time of each way per report
// ("binding_s", "direct_s") and the one over the other ("ratio"). Times are the thread's CPU
// time: the work is single-threaded, and on a shared machine wall time measures the neighbours.
// bench-libs: q7print q7engine_common
#include <DataStruct.h>
#include <TemplateBuilder.h>
#include <V5Doc.h>

#include "support/Application.h"

#include <benchmark/benchmark.h>

#include <q7/codec.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <ctime>

#include <dlfcn.h>

namespace {

constexpr int kRows = 10000;

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The engine lays text out, so it needs a GUI application; the offscreen platform gives one.
// The application is never destroyed: tearing Qt down among the static destructors crashes.
// The build puts the benchmarks in <build>/bench and the library in <build>/bin.
QString LibraryFile()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -3) +
           QStringLiteral("/bin/V5.so");
}

// A page holding a page-dividing table whose row shows one value.
QString WriteTemplate(const QString& folder)
{
    using namespace v5;
    TTemplateBuilder b;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona"));
    TGrTable& table = TTemplateBuilder::AddTable(page, QStringLiteral("T"));
    table.SetDividesPages(true);
    TTemplateBuilder::AddField(*table.FirstRow(), QStringLiteral("Poz"), QStringLiteral("Poz"), 1500, 50);
    b.ExtraSections = [](TIOBuffer& buf) { TDataStruct().SaveToBuf(buf); };
    const QString path = folder + QStringLiteral("/raport.v5t");
    b.SaveToFile(path);
    return path;
}

const QString kText = QStringLiteral("Ściany z bloczków betonu komórkowego gr. 24 cm");

// Through the component (one for every run, as one print dialog keeps one): the pages it made.
int ThroughBinding(const QString& path)
{
    static TV5Doc doc;
    doc.LibraryFileName = LibraryFile();
    if (!doc.LoadFromFile(path))
        return -1;
    doc.SetPageTemplate(QStringLiteral("Strona"));
    doc.OnMakeReport = [](TCustomV5Doc& d) {
        d.BeginPage();
        d.OpenTable(QStringLiteral("T"));
        for (int i = 1; i <= kRows; ++i) {
            d.OpenRow(i);
            d.SetValue(QStringLiteral("Poz"), kText);
            d.CloseCurrentRow();
        }
        d.CloseTable();
        d.EndPage();
    };
    doc.Execute();
    const int pages = doc.GetPageCount();
    doc.CloseDoc();
    return pages;
}

// The same report through entries looked up once, texts converted as the component does.
struct Direct {
    void* lib = dlopen(QFile::encodeName(LibraryFile()).constData(), RTLD_NOW);
    decltype(&::V5LoadFromFile) load = nullptr;
    decltype(&::V5CloseDoc) close = nullptr;
    decltype(&::V5SetPageTemplate) setTemplate = nullptr;
    decltype(&::V5SetObjectCallBack) setObject = nullptr;
    decltype(&::V5SetMakeReportCallBack) setMake = nullptr;
    decltype(&::V5Execute) execute = nullptr;
    decltype(&::V5BeginPage) beginPage = nullptr;
    decltype(&::V5EndPage) endPage = nullptr;
    decltype(&::V5OpenTable) openTable = nullptr;
    decltype(&::V5CloseTableEx) closeTable = nullptr;
    decltype(&::V5OpenRow) openRow = nullptr;
    decltype(&::V5CloseRowEx) closeRow = nullptr;
    decltype(&::V5SetValue) setValue = nullptr;
    decltype(&::V5GetPageCount) pageCount = nullptr;
    int32_t handle = -1;

    Direct()
    {
        if (!lib)
            return;
        if (auto start = reinterpret_cast<decltype(&::V5LibraryStart)>(dlsym(lib, "V5LibraryStart")))
            start();
#define BIND(field, name) field = reinterpret_cast<decltype(field)>(dlsym(lib, #name))
        BIND(load, V5LoadFromFile);
        BIND(close, V5CloseDoc);
        BIND(setTemplate, V5SetPageTemplate);
        BIND(setObject, V5SetObjectCallBack);
        BIND(setMake, V5SetMakeReportCallBack);
        BIND(execute, V5Execute);
        BIND(beginPage, V5BeginPage);
        BIND(endPage, V5EndPage);
        BIND(openTable, V5OpenTable);
        BIND(closeTable, V5CloseTableEx);
        BIND(openRow, V5OpenRow);
        BIND(closeRow, V5CloseRowEx);
        BIND(setValue, V5SetValue);
        BIND(pageCount, V5GetPageCount);
#undef BIND
    }
    bool ready() const { return load && pageCount; }

    static void Make(void* user)
    {
        auto& d = *static_cast<Direct*>(user);
        d.beginPage(d.handle);
        d.openTable(d.handle, q7::toCp1250(QStringLiteral("T")).constData());
        for (int i = 1; i <= kRows; ++i) {
            d.openRow(d.handle, i);
            const QByteArray name = q7::toCp1250(QStringLiteral("Poz"));
            const QByteArray text = q7::toCp1250(kText);
            TV5Value v{};
            v.Type = 256;
            v.Text = text.constData();
            d.setValue(d.handle, name.constData(), &v);
            d.closeRow(d.handle);
        }
        d.closeTable(d.handle);
        d.endPage(d.handle);
    }

    int Run(const QString& path)
    {
        const QByteArray file = q7::toCp1250(path);
        if (!load(file.constData(), &handle))
            return -1;
        setTemplate(handle, "Strona");
        setObject(handle, this);
        setMake(handle, &Direct::Make);
        execute(handle);
        const int pages = pageCount(handle);
        close(handle);
        return pages;
    }
};

void BM_TenThousandRows(benchmark::State& state)
{
    bench::EnsureApplication(true);
    QTemporaryDir folder;
    const QString path = WriteTemplate(folder.path());
    static Direct direct;
    if (!direct.ready()) {
        state.SkipWithError("V5.so not found beside the benchmarks");
        return;
    }
    double binding = 0, plain = 0;
    int pages = 0;
    for (auto _ : state) {
        double t0 = CpuSeconds();
        pages = ThroughBinding(path);
        binding += CpuSeconds() - t0;
        t0 = CpuSeconds();
        const int directPages = direct.Run(path);
        plain += CpuSeconds() - t0;
        if (pages <= 1 || directPages != pages) {
            state.SkipWithError("the two ways built different reports");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["pages"] = pages;
    state.counters["binding_s"] = binding / n;
    state.counters["direct_s"] = plain / n;
    state.counters["ratio"] = plain > 0 ? binding / plain : 0;
}

BENCHMARK(BM_TenThousandRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}
