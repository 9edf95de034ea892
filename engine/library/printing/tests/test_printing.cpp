// The print jobs of ranges and copies, page printing with fit to page and offsets, the
// overprint text, and the printer object writing real PDF files.
#include "V5Errors.h"
#include "V5PagePrint.h"
#include "V5PdfFile.h"
#include "V5Printer.h"
#include "refusedwrite.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QRegularExpression>

#include <q7/prompts.h>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

using namespace v5;

namespace {

// The number of a process that has ended.
pid_t EndedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Fields of the packed records are compared through a copy: binding a reference to them
// would be misaligned.
template <class T> T Copy(T v) { return v; }

// Pages of fixed logical sizes that record what printing asked of them and draw a black
// frame at their page rectangle.
class FakePages : public TPrintablePages {
public:
    struct Page {
        int32_t SheetWidth = 2100;   // its paper as it stands, tenths of a millimetre
        int32_t SheetHeight = 2970;
        int32_t Height = 2970;       // its content, tenths of a millimetre at zoom 100
        int32_t Width = 2100;
    };
    QList<Page> pages;
    uint8_t flags = 0;
    QList<int> drawn;
    QList<TDrawParams> drawParams;
    int layouts = 0;
    // Called inside the job, at every page drawn.
    std::function<void()> onDraw;

    int PageCount() const override { return pages.size(); }
    bool PageSheet(int P, int32_t& Width, int32_t& Height) const override
    {
        if (P < 1 || P > pages.size())
            return false;
        Width = pages[P - 1].SheetWidth;
        Height = pages[P - 1].SheetHeight;
        return true;
    }
    void LayoutPage(int P, QPainter&, const TDrawParams& Params, TV5Rect& Rect, int32_t& Height) override
    {
        ++layouts;
        const Page& page = pages[P - 1];
        auto scale = [&](int32_t v, int32_t mul) { return int32_t(int64_t(v) * Params.Zoom * mul / (254 * 100)); };
        Rect = TV5Rect{0, 0, scale(page.Width, Params.XMul), scale(page.Height, Params.YMul)};
        Height = Rect.Bottom;
    }
    void DrawPage(int P, QPainter& Canvas, TDrawParams& Params) override
    {
        drawn.append(P);
        drawParams.append(Params);
        if (onDraw)
            onDraw();
        const TV5Rect& r = Params.PageRect;
        Canvas.setPen(QPen(Qt::black, 4));
        Canvas.drawRect(QRect(QPoint(r.Left + Params.OffsetX, r.Top + Params.OffsetY),
                              QPoint(r.Right + Params.OffsetX - 4, r.Bottom + Params.OffsetY - 4)));
    }
    uint8_t Flags() const override { return flags; }
};

TPrintInfo printInfo(const char* docName)
{
    TPrintInfo info{};
    info.PrintLines = info.PrintFills = info.PrintData = info.PrintLabels = info.PrintPictures = 1;
    info.DocName = docName;
    info.PrinterIndex = TPrinter::PrinterNames().size() - 1;   // the PDF printer
    return info;
}

// Counts the page objects of a PDF file.
int pdfPageCount(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    return int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

// The page sizes of a PDF file in points, in page order.
QList<QSizeF> mediaBoxes(const QString& fileName)
{
    QFile file(fileName);
    QList<QSizeF> sizes;
    if (!file.open(QIODevice::ReadOnly))
        return sizes;
    const QString text = QString::fromLatin1(file.readAll());
    QRegularExpression box(QStringLiteral("/MediaBox\\s*\\[\\s*([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)"));
    for (auto it = box.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        sizes.append(QSizeF(m.captured(3).toDouble() - m.captured(1).toDouble(),
                            m.captured(4).toDouble() - m.captured(2).toDouble()));
    }
    return sizes;
}

QList<int> flatPages(const QList<TPrintJob>& jobs)
{
    QList<int> pages;
    for (const TPrintJob& job : jobs)
        pages += job.Pages;
    return pages;
}

}

// ---- jobs of ranges and copies ----

TEST(PrintPlan, RangeBoundsStartNoJob)
{
    struct Case { int from, to, count; };
    for (Case c : {Case{3, 2, 5}, Case{0, 2, 5}, Case{1, 6, 5}, Case{1, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " of " << c.count);
        EXPECT_TRUE(PrintRangePlan(c.from, c.to, c.count, false).isEmpty());
        EXPECT_TRUE(PrintRangePlan(c.from, c.to, c.count, true).isEmpty());
        EXPECT_TRUE(PrintRangeExPlan(c.from, c.to, 2, true, c.count, false).isEmpty());
    }
}

TEST(PrintPlan, RangeOneJobSetsPaperAtFirstPageSeparateOnePerPage)
{
    const QList<TPrintJob> one = PrintRangePlan(2, 4, 5, false);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].Pages, (QList<int>{2, 3, 4}));
    EXPECT_EQ(one[0].SetsPaper, (QList<bool>{true, false, false}));

    const QList<TPrintJob> separate = PrintRangePlan(2, 4, 5, true);
    ASSERT_EQ(separate.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(separate[i].Pages, QList<int>{2 + i});
        EXPECT_EQ(separate[i].SetsPaper, QList<bool>{true});
    }
}

TEST(PrintPlan, CopiesByPageAndByRange)
{
    struct Case {
        bool byPage, separate;
        QList<int> order;
        int jobs;
    };
    const Case cases[] = {
        {true, false, {1, 1, 2, 2}, 1},
        {false, false, {1, 2, 1, 2}, 1},
        {true, true, {1, 1, 2, 2}, 2},
        {false, true, {1, 2, 1, 2}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byPage " << c.byPage << " separate " << c.separate);
        const QList<TPrintJob> jobs = PrintRangeExPlan(1, 2, 2, c.byPage, 3, c.separate);
        EXPECT_EQ(flatPages(jobs), c.order);
        EXPECT_EQ(jobs.size(), c.jobs);
    }
    // In one job the paper is set whenever page From comes round again.
    const QList<TPrintJob> range = PrintRangeExPlan(1, 2, 2, false, 3, false);
    EXPECT_EQ(range[0].SetsPaper, (QList<bool>{true, false, true, false}));
}

TEST(PrintPlan, NoCopiesGiveNoJobEvenInOneJobMode)
{
    for (int copies : {0, -3}) {
        EXPECT_TRUE(PrintRangeExPlan(1, 2, copies, false, 3, false).isEmpty());
        EXPECT_TRUE(PrintRangeExPlan(1, 2, copies, true, 3, true).isEmpty());
    }
}

TEST(PrintPlan, FitZoomShrinksNeverEnlarges)
{
    struct Case { int32_t printable, height, zoom; };
    for (Case c : {Case{1000, 2000, 50}, Case{1000, 500, 100}, Case{1000, 1000, 100}, Case{1000, 3000, 33},
                   Case{1000, 0, 100}}) {
        EXPECT_EQ(FitZoom(c.printable, c.height), c.zoom) << c.printable << "/" << c.height;
    }
}

TEST(PrintPlan, ParamsCopyTheSettings)
{
    TPrintInfo info = printInfo("Zadanie");
    info.PrintLines = 0;
    info.PrintCrossOut = 1;
    info.FitToPage = 1;
    info.HorzOffset = -30;
    info.VertOffset = 45;
    TDrawParams base{};
    base.Zoom = 77;   // left as the base has it
    const TDrawParams p = PrintParams(base, info);
    EXPECT_EQ(Copy(p.PrintLines), 0);
    EXPECT_EQ(Copy(p.PrintFills), 1);
    EXPECT_EQ(Copy(p.PrintCrossOut), 1);
    EXPECT_EQ(Copy(p.FitToPage), 1);
    EXPECT_EQ(Copy(p.HorzOffset), -30);
    EXPECT_EQ(Copy(p.VertOffset), 45);
    EXPECT_STREQ(p.DocName, "Zadanie");
    EXPECT_EQ(Copy(p.Zoom), 77);
}

TEST(PaperCodes, PageCodesMapToPlatformPaper)
{
    struct Case { int page, platform; QPageSize::PageSizeId id; };
    const Case cases[] = {{1, pcA5, QPageSize::A5},     {2, pcB4, QPageSize::B4},   {3, pcB5, QPageSize::B5},
                          {4, pcA4, QPageSize::A4},     {6, pcLetter, QPageSize::Letter},
                          {7, pcLegal, QPageSize::Legal}, {8, pcA3, QPageSize::A3}, {0, pcA4, QPageSize::A4},
                          {99, pcA4, QPageSize::A4}};
    for (const Case& c : cases) {
        EXPECT_EQ(PaperCodeOfPage(c.page), c.platform) << c.page;
        EXPECT_EQ(PageSizeOfPaperCode(c.platform).id(), c.id) << c.page;
    }
}

// ---- the printer object ----

TEST(Printer, DevModeHeldOnlyWhilePrinting)
{
    const QString dir = q7test::freshDir(QStringLiteral("printer-devmode"));
    TPrinter printer;
    printer.SelectPrinter(TPrinter::PrinterNames().size() - 1);
    printer.SetOutputFileName(dir + QStringLiteral("/a.pdf"));
    printer.SetPaperSize(pcA3);
    EXPECT_FALSE(printer.HasDevMode());
    EXPECT_EQ(printer.PaperSize(), -1);

    printer.BeginDoc();
    ASSERT_TRUE(printer.HasDevMode());
    printer.SetOrientation(1);
    printer.SetOrientation(2);   // not an orientation: unchanged
    EXPECT_EQ(printer.Orientation(), 1);
    printer.SetPaperSize(pcA5);
    EXPECT_EQ(printer.PaperSize(), pcA5);
    printer.EndDoc();

    EXPECT_FALSE(printer.HasDevMode());
    printer.SetPaperSize(pcA3);
    EXPECT_EQ(printer.PaperSize(), -1);
    EXPECT_FALSE(printer.Printing);
}

TEST(Printer, DuplexAndCopiesBelongToTheDeviceModeOfOneJob)
{
    const QString dir = q7test::freshDir(QStringLiteral("printer-duplex"));
    TPrinter printer;
    printer.SelectPrinter(TPrinter::PrinterNames().size() - 1);
    printer.SetOutputFileName(dir + QStringLiteral("/a.pdf"));
    printer.SetDuplex(true);
    printer.SetCopies(3);
    EXPECT_FALSE(printer.DuplexSupported());
    EXPECT_EQ(printer.Duplex(), -1);
    EXPECT_EQ(printer.Copies(), -1);

    printer.BeginDoc();
    // A new device mode: the driver's own duplex, one copy; a PDF file offers two sides.
    EXPECT_EQ(printer.Duplex(), 0);
    EXPECT_EQ(printer.Copies(), 1);
    EXPECT_TRUE(printer.DuplexSupported());
    printer.SetDuplex(true);
    EXPECT_EQ(printer.Duplex(), dpVertical);
    EXPECT_TRUE(printer.DuplexSupported());
    printer.SetDuplexMode(7);   // no such mode: unchanged
    EXPECT_EQ(printer.Duplex(), dpVertical);
    printer.SetDuplex(false);
    EXPECT_EQ(printer.Duplex(), dpSimplex);
    EXPECT_FALSE(printer.DuplexSupported());
    printer.SetCopies(0);
    EXPECT_EQ(printer.Copies(), 1);
    printer.SetCopies(2);
    EXPECT_EQ(printer.Copies(), 2);
    printer.EndDoc();

    printer.BeginDoc();
    EXPECT_EQ(printer.Duplex(), 0);
    EXPECT_EQ(printer.Copies(), 1);
    EXPECT_TRUE(printer.DuplexSupported());
    printer.EndDoc();
}

TEST(Printer, EmptyJobWritesNothing)
{
    const QString file = q7test::freshDir(QStringLiteral("printer-empty")) + QStringLiteral("/empty.pdf");
    TPrinter printer;
    printer.SelectPrinter(TPrinter::PrinterNames().size() - 1);
    printer.SetOutputFileName(file);
    printer.BeginDoc();
    printer.EndDoc();
    EXPECT_FALSE(QFile::exists(file));
}

TEST(Printer, PdfPrinterWritesOnePdfPagePerPageAndPaperPerPage)
{
    const QString file = q7test::freshDir(QStringLiteral("printer-pages")) + QStringLiteral("/pages.pdf");
    TPrinter printer;
    printer.SelectPrinter(TPrinter::PrinterNames().size() - 1);
    printer.SetOutputFileName(file);
    printer.BeginDoc();
    EXPECT_EQ(printer.GetPixelsPerInchY(), 600);
    for (int paper : {pcA4, pcA5, pcA4}) {
        printer.SetPaperSize(paper);
        printer.ApplyDevMode();
        printer.StartPage();
        ASSERT_NE(printer.Canvas(), nullptr);
        printer.Canvas()->drawText(100, 100, QStringLiteral("Strona"));
        EXPECT_TRUE(printer.EndPage());
    }
    printer.EndDoc();
    EXPECT_EQ(pdfPageCount(file), 3);
}

TEST(Printer, DefaultPdfFileFollowsTheTitle)
{
    TPrinter printer;
    printer.Title = QStringLiteral("Kosztorys");
    EXPECT_TRUE(printer.PdfFileName().endsWith(QStringLiteral("/Kosztorys.pdf")));
    printer.Title = QStringLiteral("wynik.PDF");
    EXPECT_TRUE(printer.PdfFileName().endsWith(QStringLiteral("/wynik.PDF")));
    printer.SetOutputFileName(QStringLiteral("/tmp/x.pdf"));
    EXPECT_EQ(printer.PdfFileName(), QStringLiteral("/tmp/x.pdf"));
    printer.JobNumber = 3;
    EXPECT_EQ(printer.PdfFileName(), QStringLiteral("/tmp/x (3).pdf"));
}

// ---- page printing ----

class PagePrinting : public testing::Test {
protected:
    void SetUp() override
    {
        file = q7test::freshDir(QStringLiteral("page-printing")) + QStringLiteral("/out.pdf");
        printer.SetOutputFileName(file);
    }
    QString file;
    TPrinter printer;
    FakePages pages;
};

TEST_F(PagePrinting, FitToPageHalvesAPageTwiceAsHighAndLeavesAShortOne)
{
    // A4 printable height at 600 dpi: 2970 tenths of a millimetre.
    pages.pages = {{2100, 2970, 2970 * 2, 2100}, {2100, 2970, 1000, 2100}};
    TPrintInfo info = printInfo("fit");
    info.FitToPage = 1;
    const TDrawParams start = PrintParams(TDrawParams{}, info);
    RunPrintJobs(printer, pages, PrintRangePlan(1, 2, 2, false), start, info);
    ASSERT_EQ(pages.drawParams.size(), 2);
    EXPECT_NEAR(Copy(pages.drawParams[0].Zoom), 50, 1);
    EXPECT_EQ(Copy(pages.drawParams[1].Zoom), 100);
    EXPECT_EQ(Copy(pages.drawParams[0].UnitSystem), 2);
    EXPECT_EQ(Copy(pages.drawParams[0].FrameLevels), 5);
    EXPECT_EQ(Copy(pages.drawParams[0].XMul), 600);
    EXPECT_EQ(Copy(pages.drawParams[0].XDiv), 254);
    EXPECT_EQ(pdfPageCount(file), 2);
}

TEST_F(PagePrinting, OffsetsScaleWithZoomAndFlagsReachTheRecord)
{
    pages.pages = {{2100, 2970, 2970 * 2, 2100}};
    pages.flags = pfNoFillBackground;
    TPrintInfo info = printInfo("offs");
    info.FitToPage = 1;
    info.HorzOffset = 100;   // 10 mm
    info.VertOffset = -50;
    RunPrintJobs(printer, pages, PrintRangePlan(1, 1, 1, false), PrintParams(TDrawParams{}, info), info);
    ASSERT_EQ(pages.drawParams.size(), 1);
    const TDrawParams& p = pages.drawParams[0];
    EXPECT_EQ(Copy(p.OffsetX), qRound(100.0 * p.Zoom * 600 / (254 * 100)));
    EXPECT_EQ(Copy(p.OffsetY), qRound(-50.0 * p.Zoom * 600 / (254 * 100)));
    EXPECT_EQ(Copy(p.NoFillBackground), 1);
}

TEST_F(PagePrinting, MissingPagesPrintNothingAndCopiesPrintInOrder)
{
    pages.pages = {{}, {}};
    TPrintInfo info = printInfo("copies");
    const TDrawParams start = PrintParams(TDrawParams{}, info);
    RunPrintJobs(printer, pages, PrintRangeExPlan(1, 2, 2, true, 2, false), start, info);
    EXPECT_EQ(pages.drawn, (QList<int>{1, 1, 2, 2}));
    EXPECT_EQ(pdfPageCount(file), 4);

    pages.drawn.clear();
    TDrawParams params = start;
    printer.BeginDoc();
    PrintPage(printer, pages, 7, params, true, info);
    printer.EndDoc();
    EXPECT_TRUE(pages.drawn.isEmpty());
}

TEST_F(PagePrinting, SeparateJobsToPdfEachKeepTheirOwnFile)
{
    pages.pages = {{}, {}, {}};
    TPrintInfo info = printInfo("separate");
    RunPrintJobs(printer, pages, PrintRangePlan(1, 3, 3, true), PrintParams(TDrawParams{}, info), info);
    EXPECT_EQ(pages.drawn, (QList<int>{1, 2, 3}));
    const QString base = file.chopped(4);
    EXPECT_EQ(pdfPageCount(file), 1);
    EXPECT_EQ(pdfPageCount(base + QStringLiteral(" (2).pdf")), 1);
    EXPECT_EQ(pdfPageCount(base + QStringLiteral(" (3).pdf")), 1);
    // The next call starts again at the caller's file.
    EXPECT_EQ(printer.PdfFileName(), file);
}

// Every page prints on a PDF page of its own sheet, also in one job that sets the paper at its
// first page only: upright and across, smaller than A4 and taller than any standard paper.
// Each page is its sheet, so fitting to the page leaves it at full size, and the printer's
// page holds the whole of it.
TEST_F(PagePrinting, EachPageOfAJobPrintsOnItsOwnSheet)
{
    struct Sheet {
        const char* what;
        int32_t width, height;   // tenths of a millimetre
    };
    const QList<Sheet> sheets = {{"A5", 1480, 2100},           {"A4 across", 2970, 2100}, {"210 x 330 mm", 2100, 3300},
                                 {"210 x 400 mm", 2100, 4000}, {"A4", 2100, 2970},        {"330 x 210 mm", 3300, 2100}};
    for (const Sheet& s : sheets)
        pages.pages.append({s.width, s.height, s.height, s.width});
    QList<QSize> printable;
    pages.onDraw = [&] { printable.append(QSize(printer.GetPageWidth(), printer.GetPageHeight())); };
    TPrintInfo info = printInfo("paper");
    info.FitToPage = 1;
    const int n = int(sheets.size());
    RunPrintJobs(printer, pages, PrintRangePlan(1, n, n, false), PrintParams(TDrawParams{}, info), info);
    ASSERT_EQ(pages.drawParams.size(), n);
    const QList<QSizeF> boxes = mediaBoxes(file);
    ASSERT_EQ(boxes.size(), n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(sheets[i].what);
        // Points; the PDF states whole ones.
        EXPECT_NEAR(boxes[i].width(), sheets[i].width * 72 / 254.0, 1);
        EXPECT_NEAR(boxes[i].height(), sheets[i].height * 72 / 254.0, 1);
        const TDrawParams& p = pages.drawParams[i];
        EXPECT_EQ(Copy(p.Zoom), 100);
        // A point of the PDF's rounding is 600 / 72 dots.
        EXPECT_LE(Copy(p.PageRect.Right), printable[i].width() + 9);
        EXPECT_LE(Copy(p.PageRect.Bottom), printable[i].height() + 9);
    }
}

// The paper a printer gives a sheet: the smallest of its papers that holds it, turned as the
// sheet stands; when none does, the one it shrinks least onto, down to whole percents. A PDF
// file (no papers) takes the sheet itself.
TEST(PaperChoice, TheSmallestPaperThatHoldsTheSheetElseTheOneItShrinksLeastOnto)
{
    const QPageSize a4(QPageSize::A4), letter(QPageSize::Letter), legal(QPageSize::Legal), a3(QPageSize::A3),
        a5(QPageSize::A5);
    const QList<QPageSize> office = {letter, a3, legal, a4, a5};
    struct Case {
        const char* what;
        int32_t width, height;
        QList<QPageSize> offered;
        QPageSize::PageSizeId paper;
        QPageLayout::Orientation orientation;
        int zoom;
    };
    const Case cases[] = {
        {"A4", 2100, 2970, office, QPageSize::A4, QPageLayout::Portrait, 100},
        {"A4 across", 2970, 2100, office, QPageSize::A4, QPageLayout::Landscape, 100},
        {"A5", 1480, 2100, office, QPageSize::A5, QPageLayout::Portrait, 100},
        {"A5 without A5: the smallest that holds it", 1480, 2100, {a3, a4}, QPageSize::A4, QPageLayout::Portrait, 100},
        {"210 x 330 mm on Legal", 2100, 3300, office, QPageSize::Legal, QPageLayout::Portrait, 100},
        {"210 x 400 mm on A3", 2100, 4000, office, QPageSize::A3, QPageLayout::Portrait, 100},
        {"400 x 210 mm on A3 across", 4000, 2100, office, QPageSize::A3, QPageLayout::Landscape, 100},
        // 297 / 400 on A4, 279.4 / 400 on Letter.
        {"210 x 400 mm on A4 or Letter", 2100, 4000, {letter, a4}, QPageSize::A4, QPageLayout::Portrait, 74},
        {"A3 across on A4", 4200, 2970, {a4}, QPageSize::A4, QPageLayout::Landscape, 70},
        {"a page a hair over A4 still fits", 2105, 2975, {a4}, QPageSize::A4, QPageLayout::Portrait, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TPaperChoice choice = ChoosePaper(c.width, c.height, c.offered);
        EXPECT_EQ(choice.Paper.id(), c.paper) << choice.Paper.name().toStdString();
        EXPECT_EQ(choice.Orientation, c.orientation);
        EXPECT_EQ(choice.Zoom, c.zoom);
    }
    for (const auto& [width, height] : {std::pair{2100, 3300}, std::pair{3300, 2100}, std::pair{1234, 567}}) {
        SCOPED_TRACE(width);
        const TPaperChoice pdf = ChoosePaper(width, height, {});
        const QSizeF upright = pdf.Paper.size(QPageSize::Millimeter);
        EXPECT_NEAR(upright.width(), std::min(width, height) / 10.0, 0.05);
        EXPECT_NEAR(upright.height(), std::max(width, height) / 10.0, 0.05);
        EXPECT_EQ(pdf.Orientation, width > height ? QPageLayout::Landscape : QPageLayout::Portrait);
        EXPECT_EQ(pdf.Zoom, 100);
    }
}

// A printer without a paper as large as a page (here the PDF printer given a printer's
// papers): the page prints whole on the paper it shrinks least onto, its fonts and lines
// shrunk alike, pages that fit stay at full size, and the user is told once a print, before
// the first page that shrinks.
TEST_F(PagePrinting, APageLargerThanEveryPaperShrinksOntoTheNearestAndTheUserIsToldOnce)
{
    const struct Restore {
        TPaperLookup kept = PrinterPapers();
        ~Restore() { PrinterPapers() = kept; }
    } restore;
    PrinterPapers() = [](const QString&) {
        return QList<QPageSize>{QPageSize(QPageSize::Letter), QPageSize(QPageSize::A4)};
    };
    q7::ScriptedPromptsGuard prompts;
    QList<int> boxesAtDraw;
    QList<QSize> printable;
    pages.onDraw = [&] {
        boxesAtDraw.append(int(prompts->boxes.size()));
        printable.append(QSize(printer.GetPageWidth(), printer.GetPageHeight()));
    };
    pages.pages = {{2100, 2970, 2970, 2100}, {2100, 4000, 4000, 2100}, {2100, 4000, 4000, 2100}};
    const QString told = QStringLiteral("Strona wydruku (210 × 400 mm) nie mieści się na żadnym papierze drukarki "
                                        "\"PDF\": jest drukowana zmniejszona do 74% na papierze A4 (210 × 297 mm).");
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "a job a page" : "one job");
        pages.drawParams.clear();
        boxesAtDraw.clear();
        printable.clear();
        prompts->boxes.clear();
        TPrintInfo info = printInfo("shrink");
        RunPrintJobs(printer, pages, PrintRangePlan(1, 3, 3, separate), PrintParams(TDrawParams{}, info), info);
        ASSERT_EQ(pages.drawParams.size(), 3);
        EXPECT_EQ(Copy(pages.drawParams[0].Zoom), 100);
        EXPECT_EQ(Copy(pages.drawParams[1].Zoom), 74);
        EXPECT_EQ(Copy(pages.drawParams[2].Zoom), 74);
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(Copy(pages.drawParams[i].PageRect.Bottom), printable[i].height()) << i;
        EXPECT_EQ(prompts->boxTexts(), QStringList{told});
        EXPECT_EQ(boxesAtDraw, (QList<int>{0, 1, 1}));
        // The second page's paper: A4, in points.
        const QList<QSizeF> boxes =
            separate ? mediaBoxes(file.chopped(4) + QStringLiteral(" (2).pdf")) : mediaBoxes(file).mid(1);
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_NEAR(boxes[0].width(), 595, 1);
        EXPECT_NEAR(boxes[0].height(), 842, 1);
    }
}

TEST_F(PagePrinting, EveryJobTakesTheDuplexOfTheSettings)
{
    pages.pages = {{}, {}};
    QList<int> duplex;
    pages.onDraw = [&] { duplex.append(printer.Duplex()); };
    TPrintInfo info = printInfo("duplex");
    for (int16_t mode : {int16_t(dpVertical), int16_t(dpHorizontal), int16_t(dpSimplex), int16_t(0)}) {
        info.Duplex = mode;
        RunPrintJobs(printer, pages, PrintRangePlan(1, 2, 2, true), PrintParams(TDrawParams{}, info), info);
    }
    // Two jobs each; 0 leaves the driver's own setting.
    EXPECT_EQ(duplex, (QList<int>{dpVertical, dpVertical, dpHorizontal, dpHorizontal, dpSimplex, dpSimplex, 0, 0}));
}

TEST_F(PagePrinting, NoCopiesLeaveNoFile)
{
    pages.pages = {{}, {}};
    TPrintInfo info = printInfo("none");
    RunPrintJobs(printer, pages, PrintRangeExPlan(1, 2, 0, false, 2, false), PrintParams(TDrawParams{}, info), info);
    EXPECT_TRUE(pages.drawn.isEmpty());
    EXPECT_FALSE(QFile::exists(file));
}

// A print over an existing PDF: while the job runs and whenever it does not finish (stopped,
// failed in a page), the previous file stays whole and nothing else is left in its folder; a
// finished job replaces it at once.
TEST_F(PagePrinting, APdfTakesThePlaceOfTheEarlierOneOnlyWhenComplete)
{
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray earlier = QByteArrayLiteral("%PDF-1.4 earlier, complete\n%%EOF\n");
    const auto reset = [&] {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(earlier);
    };
    const auto contents = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto others = [&] {
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.removeAll(QStringLiteral("out.pdf"));
        return names;
    };
    pages.pages = {{}, {}, {}};
    TPrintInfo info = printInfo("atomic");
    const TDrawParams start = PrintParams(TDrawParams{}, info);

    struct Case {
        const char* what;
        std::function<void()> onDraw;
        bool throws;
    };
    int page = 0;
    const Case cases[] = {
        // Half-way through, the earlier file is what the name shows (a program killed now
        // leaves it so).
        {"looked at during the job", [&] {
             if (++page == 2) {
                 EXPECT_EQ(contents(), earlier);
                 EXPECT_EQ(others(), QStringList());
             }
         }, false},
        {"stopped", [&] {
             if (++page == 2)
                 printer.Aborted = true;
         }, false},
        {"a page fails", [&] {
             if (++page == 2)
                 throw std::runtime_error("strona");
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        page = 0;
        pages.onDraw = c.onDraw;
        bool thrown = false;
        try {
            TPrinter& p = printer;
            p.SelectPrinter(info.PrinterIndex);
            p.Title = QStringLiteral("atomic");
            p.BeginDoc();
            for (int n = 1; n <= 3 && !p.Aborted; ++n) {
                TDrawParams params = start;
                try {
                    PrintPage(p, pages, n, params, n == 1, info);
                } catch (...) {
                    p.AbortDoc();
                    throw;
                }
            }
            p.EndDoc();
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        EXPECT_EQ(thrown, c.throws);
        if (std::string(c.what) == "looked at during the job") {
            EXPECT_EQ(pdfPageCount(file), 3);
            EXPECT_TRUE(contents().trimmed().endsWith("%%EOF"));
        } else {
            EXPECT_EQ(contents(), earlier);
        }
        EXPECT_EQ(others(), QStringList());
    }

    // The same through the jobs of a print call: a failing page keeps the earlier file.
    reset();
    page = 0;
    pages.onDraw = [&] {
        if (++page == 2)
            throw std::runtime_error("strona");
    };
    EXPECT_THROW(RunPrintJobs(printer, pages, PrintRangePlan(1, 3, 3, false), start, info), std::runtime_error);
    EXPECT_EQ(contents(), earlier);
    EXPECT_EQ(others(), QStringList());
}

// A print the disk cannot hold whole (no room left for it: here a file size limit) reports
// the file and the reason to its caller, and leaves the earlier PDF byte for byte and nothing
// beside it; without an earlier PDF it leaves nothing at all.
TEST_F(PagePrinting, APdfTheDiskCannotHoldWholeLeavesTheEarlierOneAndSaysWhy)
{
    const QString folder = QFileInfo(file).absolutePath();
    pages.pages = {{}, {}, {}};
    TPrintInfo info = printInfo("full");
    const TDrawParams start = PrintParams(TDrawParams{}, info);
    const QString reason = QStringLiteral("brak miejsca na plik tej wielkości (przekroczony największy dozwolony rozmiar pliku)");
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "over an earlier PDF" : "a new PDF");
        QFile::remove(file);
        QByteArray before;
        if (earlier) {
            RunPrintJobs(printer, pages, PrintRangePlan(1, 3, 3, false), start, info);
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            before = f.readAll();
            ASSERT_EQ(pdfPageCount(file), 3);
        }
        QString message;
        {
            const q7test::FileSizeLimit full(2048);
            try {
                RunPrintJobs(printer, pages, PrintRangePlan(1, 3, 3, false), start, info);
            } catch (const EV5Error& e) {
                message = e.message();
            }
        }
        EXPECT_EQ(message, QStringLiteral("Nie można zapisać nowej treści pliku <%1>: %2.").arg(file, reason)
                               + (earlier ? QStringLiteral(" Poprzedni plik pozostał bez zmian.") : QString()));
        EXPECT_FALSE(printer.Printing);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  earlier ? QStringList{QStringLiteral("out.pdf")} : QStringList());
        if (earlier) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == before);
        }
    }
    // The printer object itself: EndDoc answers false and says why.
    printer.BeginDoc();
    printer.StartPage();
    ASSERT_NE(printer.Canvas(), nullptr);
    printer.Canvas()->drawText(100, 100, QStringLiteral("Strona"));
    printer.EndPage();
    bool ended = true;
    {
        const q7test::FileSizeLimit full(1024);
        ended = printer.EndDoc();
    }
    EXPECT_FALSE(ended);
    EXPECT_TRUE(printer.OutputError.contains(reason)) << printer.OutputError.toStdString();
    EXPECT_FALSE(QFile::exists(file));
}

class RefusedPdf : public PagePrinting, public ::testing::WithParamInterface<q7test::Refusal> {};

// A print over an earlier PDF on a disk that takes no byte of it, or a part, or with the rename
// refused: the earlier PDF stays byte for byte with nothing beside it, and the job fails with the
// file and the reason.
TEST_P(RefusedPdf, KeepsTheEarlierPdfAndTellsWhy)
{
    const q7test::Refusal refusal = GetParam();
    const QString folder = QFileInfo(file).absolutePath();
    pages.pages = {{}, {}, {}};
    TPrintInfo info = printInfo("refused");
    const TDrawParams start = PrintParams(TDrawParams{}, info);
    RunPrintJobs(printer, pages, PrintRangePlan(1, 3, 3, false), start, info);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray earlier = f.readAll();
    f.close();
    ASSERT_EQ(pdfPageCount(file), 3);
    pages.pages = {{}, {}};
    QString message;
    {
        const q7test::RefusedWrite refused(refusal, file, 600);
        try {
            RunPrintJobs(printer, pages, PrintRangePlan(1, 2, 2, false), start, info);
        } catch (const EV5Error& e) {
            message = e.message();
        }
    }
    EXPECT_EQ(message, q7test::RefusedText(refusal, file));
    EXPECT_FALSE(printer.Printing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == earlier);
    f.close();
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList{QStringLiteral("out.pdf")});
    // Room again: the whole new PDF, larger than the room the disk had.
    RunPrintJobs(printer, pages, PrintRangePlan(1, 2, 2, false), start, info);
    EXPECT_EQ(pdfPageCount(file), 2);
    EXPECT_GT(QFileInfo(file).size(), 600);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedPdf, ::testing::ValuesIn(q7test::kRefusals),
                         [](const auto& info) { return std::string(q7test::RefusalName(info.param)); });

// A folder where no file can be made: the job draws nothing, fails with the folder and the
// reason, and the earlier PDF stays.
TEST_F(PagePrinting, APdfInAFolderWithoutRightsIsToldAndTheEarlierOneStays)
{
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray earlier = QByteArrayLiteral("%PDF-1.4 earlier, complete\n%%EOF\n");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    pages.pages = {{}, {}};
    TPrintInfo info = printInfo("rights");
    QString message;
    {
        q7test::PermissionsBind bind;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        try {
            RunPrintJobs(printer, pages, PrintRangePlan(1, 2, 2, false), PrintParams(TDrawParams{}, info), info);
        } catch (const EV5Error& e) {
            message = e.message();
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    EXPECT_EQ(message, QStringLiteral("Nie można utworzyć nowego pliku w folderze <%1>: brak uprawnień. Poprzedni plik pozostał bez zmian.")
                           .arg(folder));
    EXPECT_TRUE(pages.drawn.isEmpty());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("out.pdf")});
}

// On a file system without unnamed files (a USB stick's vfat, some network shares) a print
// writes under a hidden name beside the PDF, which a print killed meanwhile leaves behind: the
// next print of that PDF removes it. Files of a print still running, of this process, of
// another PDF and anything not so named stay.
TEST_F(PagePrinting, HiddenFilesOfAKilledPrintAreGoneAfterTheNextPrint)
{
    const QString folder = QFileInfo(file).absolutePath();
    const pid_t gone = EndedProcess();
    const QString ended = QString::number(gone);
    const QStringList leftovers = {".out.pdf." + ended + ".0", ".out.pdf." + ended + ".17"};
    const QStringList others = {
        ".out.pdf." + QString::number(::getppid()) + ".0",   // a print still running
        ".out.pdf." + QString::number(::getpid()) + ".3",    // this process's own
        ".inny.pdf." + ended + ".0",                          // another PDF's
        "out.pdf." + ended + ".0",                            // not hidden
        ".out.pdf." + ended,                                  // no count
        ".out.pdf.x" + ended + ".0",                          // not a number
        ".out.pdf." + ended + ".0.tmp",
        ".out.pdf." + ended + ".1.2",
    };
    for (const QString& name : leftovers + others) {
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write("%PDF-1.4 half\n");
    }
    // A folder of such a name is no file of a print.
    const QString folderNamed = ".out.pdf." + ended + ".5";
    ASSERT_TRUE(QDir(folder).mkdir(folderNamed));

    pages.pages = {{}};
    TPrintInfo info = printInfo("leftovers");
    RunPrintJobs(printer, pages, PrintRangePlan(1, 1, 1, false), PrintParams(TDrawParams{}, info), info);
    EXPECT_EQ(pdfPageCount(file), 1);
    QStringList expected = others;
    expected << QStringLiteral("out.pdf");
    expected.sort();
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    left.sort();
    EXPECT_EQ(left.join(u' ').toStdString(), expected.join(u' ').toStdString());
    EXPECT_TRUE(QFileInfo(folder + u'/' + folderNamed).isDir());
}

// Whether a PDF is whole: as the printer wrote it, and as a disk may leave it.
TEST(PdfFile, TellsAWholePdfFromOneCutShortOrShifted)
{
    const QString folder = q7test::freshDir(QStringLiteral("pdf-whole"));
    const QString made = folder + QStringLiteral("/made.pdf");
    {
        TPrinter printer;
        printer.SelectPrinter(TPrinter::PrinterNames().size() - 1);
        printer.SetOutputFileName(made);
        printer.BeginDoc();
        for (int page = 1; page <= 3; ++page) {
            printer.StartPage();
            printer.Canvas()->drawText(100, 100, QStringLiteral("Strona %1").arg(page));
            printer.EndPage();
        }
        ASSERT_TRUE(printer.EndDoc()) << printer.OutputError.toStdString();
    }
    QFile f(made);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    const qsizetype xref = whole.lastIndexOf("\nxref\n") + 1;
    ASSERT_GT(xref, 0);
    const qsizetype object2 = whole.indexOf("\n2 0 obj") + 1;
    ASSERT_GT(object2, 0);
    struct Case {
        const char* what;
        QByteArray bytes;
        bool complete;
    };
    QByteArray renumbered = whole;
    renumbered[object2] = '9';
    const Case cases[] = {
        {"as written", whole, true},
        {"without its last line end", whole.chopped(1), true},
        {"cut short in its pages", whole.left(whole.size() / 2), false},
        {"cut short in its table", whole.left(xref + 30), false},
        {"without its end mark", whole.chopped(6), false},
        {"bytes lost before its table", whole.left(object2) + whole.mid(object2 + 100), false},
        {"an object where another should be", renumbered, false},
        {"more after its end", whole + "%%EOF\n", false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = folder + QStringLiteral("/case.pdf");
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_EQ(PdfComplete(out.handle(), c.bytes.size()), c.complete);
    }
}

// ---- overprint ----

class Overprint : public testing::Test {
protected:
    static constexpr int Dpi = 254;   // one pixel per tenth of a millimetre
    QImage image{2100, 2970, QImage::Format_RGB32};
    TPrintInfo info = printInfo("over");
    void SetUp() override
    {
        image.fill(Qt::black);
        info.ShowOverprint = 1;
        info.OverprintCaption = "KOPIA";
        info.OverprintFontName = "DejaVu Sans";
        info.OverprintFontSize = 20;
        info.OverprintFontColor = 0x0000FF;   // red
    }
    QRect inkBox() const
    {
        // Anything not black: the white background or the red text.
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(0, 0, 0))
                    box |= QRect(x, y, 1, 1);
        return box;
    }
    void draw()
    {
        QPainter painter(&image);
        PrintOverprint(painter, info, image.width(), image.height(), Dpi, Dpi);
    }
};

TEST_F(Overprint, NegativeOffsetsAlignToRightAndBottomEdges)
{
    info.OverprintHorzOffset = -100;
    info.OverprintVertOffset = -50;
    draw();
    const QRect box = inkBox();
    ASSERT_FALSE(box.isEmpty());
    EXPECT_NEAR(box.right() + 1, 2100 - 100, 2);
    EXPECT_NEAR(box.bottom() + 1, 2970 - 50, 2);
    bool red = false;
    for (int y = box.top(); y <= box.bottom() && !red; ++y)
        for (int x = box.left(); x <= box.right() && !red; ++x)
            red = qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 80;
    EXPECT_TRUE(red);
}

TEST_F(Overprint, PositiveOffsetsPlaceTheTopLeftCorner)
{
    info.OverprintHorzOffset = 300;
    info.OverprintVertOffset = 200;
    draw();
    const QRect box = inkBox();
    ASSERT_FALSE(box.isEmpty());
    EXPECT_NEAR(box.left(), 300, 2);
    EXPECT_NEAR(box.top(), 200, 2);
    // 20 points at 254 dpi: about 70 pixels of line height.
    EXPECT_NEAR(box.height(), 20 * 254 / 72, 15);
}
