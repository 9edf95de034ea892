// Report assembly of the V5 engine: a flowing report of 1 000 pages built through TV5Doc
// (a section container with a page-dividing table, one value per cell), page division and
// layout included.
// Figure: pages per second ("pages/s").
// bench-libs: q7engine_library
#include <DataStruct.h>
#include <GrField.h>
#include <GrManager.h>
#include <TemplateBuilder.h>
#include <V5Docs.h>
#include <V5Stream.h>

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

using namespace v5;

constexpr int kPages = 1000;

// Text measurement needs a GUI application; the offscreen platform gives one without a screen.
// The application is never destroyed: tearing Qt down among the static destructors crashes.
void EnsureApplication()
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
QByteArray ReportTemplate()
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

std::unique_ptr<TV5Doc> OpenDoc(const QByteArray& Bytes)
{
    auto doc = std::make_unique<TV5Doc>(0);
    TMemoryStream a(Bytes), b(Bytes);
    if (!doc->TemplateDoc().LoadFromStream(a) || !doc->WorkingDoc().LoadFromStream(b))
        return nullptr;
    doc->WorkingDoc().GrManager().Clear();
    doc->SetPageTemplate(QStringLiteral("Strona"));
    return doc;
}

// One section whose page-dividing table gets rows until the engine has divided the report
// into Pages pages (the section and its title are carried onto every new page); the page count.
int BuildReport(TV5Doc& Doc, int Pages)
{
    const QString descriptions[] = {QStringLiteral("Wykopy mechaniczne w gruncie kat. III z transportem urobku"),
                                    QStringLiteral("Ściany z bloczków betonu komórkowego gr. 24 cm"),
                                    QStringLiteral("Tynki wewnętrzne cementowo-wapienne kat. III")};
    TGrManager& pages = Doc.WorkingDoc().GrManager();
    Doc.BeginPage();
    Doc.OpenCont(QStringLiteral("Dzial"), 0);
    Doc.SetValue(QStringLiteral("Nazwa"), Variant::fromString(QStringLiteral("Dział 1 – roboty budowlane")));
    Doc.OpenTable(QStringLiteral("T"), 0);
    for (int lp = 1; pages.PageCount() < Pages; ++lp) {
        Doc.OpenRow(0, lp);
        Doc.SetValue(QStringLiteral("Lp"), Variant::fromInt32(lp));
        Doc.SetValue(QStringLiteral("Opis"), Variant::fromString(descriptions[lp % 3]));
        Doc.SetValue(QStringLiteral("Wartosc"), Variant::fromDouble(lp * 12.75));
        Doc.CloseRow();
    }
    Doc.CloseTable();
    Doc.CloseCont();
    Doc.EndPage();
    Doc.CloseReport();
    return pages.PageCount();
}

void BM_ReportPages(benchmark::State& state)
{
    EnsureApplication();
    const QByteArray bytes = ReportTemplate();
    int64_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TV5Doc> doc = OpenDoc(bytes);
        if (!doc) {
            state.SkipWithError("the template did not load");
            return;
        }
        state.ResumeTiming();
        const int made = BuildReport(*doc, kPages);
        if (made < kPages) {
            state.SkipWithError("the report did not reach its page count");
            return;
        }
        pages += made;
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReportPages)->Unit(benchmark::kMillisecond)->UseRealTime();

}
