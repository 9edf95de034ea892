#pragma once
// The engine's report assembly measured alone: a flowing report of a given page count built
// through the engine's document (a section container with a page-dividing table, one value
// per cell), page division and layout included. Shared by the engine's benchmark and the
// printout's, which sets its pages against these.
#include <DataStruct.h>
#include <GrField.h>
#include <GrManager.h>
#include <PrintPage.h>
#include <TemplateBuilder.h>
#include <V5Docs.h>
#include <V5Stream.h>

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <ctime>
#include <map>
#include <memory>

namespace benchv5 {
using namespace v5;

inline double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds per report of each size, and rows per page, as measured by the report runs.
inline std::map<int, double> g_secondsPerReport;
inline double g_rowsPerPage = 0;

inline const QString kTitle = QStringLiteral("Dział 1 – roboty budowlane");
inline const QString kDescriptions[] = {QStringLiteral("Wykopy mechaniczne w gruncie kat. III z transportem urobku"),
                                 QStringLiteral("Ściany z bloczków betonu komórkowego gr. 24 cm"),
                                 QStringLiteral("Tynki wewnętrzne cementowo-wapienne kat. III")};

// Text measurement needs a GUI application; the offscreen platform gives one without a screen.
// The application is never destroyed: tearing Qt down among the static destructors crashes.
inline void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Engine switches are read from a registry of the bench's own, never the user's.
    static QTemporaryDir registry;
    qputenv("Q7_REGISTRY_DIR", registry.path().toLocal8Bit());
    static int argc = 1;
    static char name[] = "bench_v5";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// A4 page "Strona": section container "Dzial" with its title and a page-dividing table "T"
// of three cells per row, the page number below.
inline QByteArray ReportTemplate()
{
    TTemplateBuilder b;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona"));
    TTemplateBuilder::SetRing(page, rgMargins, TWidths{150, 100, 100, 100});
    TGrCont& section = TTemplateBuilder::AddCont(page, QStringLiteral("Dzial"), 1, 1800, 0);
    TTemplateBuilder::AddLabel(section, QStringLiteral("Dział"));
    TTemplateBuilder::AddField(section, QStringLiteral("Nazwa"), QStringLiteral("Nazwa"), 1800, 80);
    TGrTable& table = TTemplateBuilder::AddTable(section, QStringLiteral("T"));
    table.SetDividesPages(true);
    TTemplateBuilder::SetRing(table, rgOuterLines, TWidths{3, 3, 3, 3});
    TGrTableRow& row = *table.FirstRow();
    TTemplateBuilder::AddField(row, QStringLiteral("Lp"), QStringLiteral("Lp"), 150, 60, tkInteger);
    TTemplateBuilder::AddField(row, QStringLiteral("Opis"), QStringLiteral("Opis"), 1250, 60);
    TTemplateBuilder::AddField(row, QStringLiteral("Wartosc"), QStringLiteral("Wartosc"), 400, 60, tkFloat);
    TTemplateBuilder::AddField(page, QStringLiteral("$PAGE"), QStringLiteral("$PAGE"), 200, 50);
    b.ExtraSections = [](TIOBuffer& buf) { TDataStruct().SaveToBuf(buf); };
    return b.Build();
}

inline std::unique_ptr<v5::TV5Doc> OpenDoc(const QByteArray& Bytes)
{
    auto doc = std::make_unique<v5::TV5Doc>(0);
    TMemoryStream a(Bytes), b(Bytes);
    if (!doc->TemplateDoc().LoadFromStream(a) || !doc->WorkingDoc().LoadFromStream(b))
        return nullptr;
    doc->WorkingDoc().GrManager().Clear();
    // As the library opens its documents: finished pages kept compactly.
    doc->SetCompactPages(true);
    doc->SetPageTemplate(QStringLiteral("Strona"));
    return doc;
}

// One section whose page-dividing table gets rows until the engine has divided the report
// into Pages pages (the section and its title are carried onto every new page); the rows given.
inline int BuildReport(v5::TV5Doc& Doc, int Pages)
{
    TGrManager& pages = Doc.WorkingDoc().GrManager();
    Doc.BeginPage();
    Doc.OpenCont(QStringLiteral("Dzial"), 0);
    Doc.SetValue(QStringLiteral("Nazwa"), Variant::fromString(kTitle));
    Doc.OpenTable(QStringLiteral("T"), 0);
    int lp = 1;
    for (; pages.PageCount() < Pages; ++lp) {
        Doc.OpenRow(0, lp);
        Doc.SetValue(QStringLiteral("Lp"), Variant::fromInt32(lp));
        Doc.SetValue(QStringLiteral("Opis"), Variant::fromString(kDescriptions[lp % 3]));
        Doc.SetValue(QStringLiteral("Wartosc"), Variant::fromDouble(lp * 12.75));
        Doc.CloseRow();
    }
    Doc.CloseTable();
    Doc.CloseCont();
    Doc.EndPage();
    Doc.CloseReport();
    return lp - 1;
}

inline void ReportPages(benchmark::State& state)
{
    EnsureApplication();
    const int wanted = int(state.range(0));
    const QByteArray bytes = ReportTemplate();
    int64_t pages = 0;
    double seconds = 0;
    int reports = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<v5::TV5Doc> doc = OpenDoc(bytes);
        if (!doc) {
            state.SkipWithError("the template did not load");
            return;
        }
        state.ResumeTiming();
        const double start = CpuSeconds();
        const int rows = BuildReport(*doc, wanted);
        seconds += CpuSeconds() - start;
        ++reports;
        const int made = doc->WorkingDoc().GrManager().PageCount();
        if (made < wanted) {
            state.SkipWithError("the report did not reach its page count");
            return;
        }
        pages += made;
        g_rowsPerPage = double(rows) / made;
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
    g_secondsPerReport[wanted] = seconds / reports;
    if (wanted == 2000 && g_secondsPerReport.count(1000))
        state.counters["x_1000"] = g_secondsPerReport[2000] / g_secondsPerReport[1000];
}

}
