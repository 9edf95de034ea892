// Pages of a built report leaving V5.so: printed to PDF files (page counts of ranges and
// copies), drawn on a caller's painter (pixel probes where the layout puts the frame and the
// title), laid out for the screen at their content's size, and the export blocks of a page.
#include "V5.h"
#include "v5lib.h"

#include "DataStruct.h"
#include "GrNode.h"
#include "PrintPage.h"
#include "TemplateBuilder.h"
#include "V5Utils.h"
#include "testenv.h"

#include <q7/codec.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace v5;

namespace {

// An A3 page "Strona", children one below another: the framed block container "Naglowek"
// (client 1000 × 200, margins 2 mm, a black inner line 0.5 mm) holding the block field
// "Tytul" (1000 × 100), then the section "Dzial" whose table "T" holds "Poz" (1 cm high);
// the table divides the pages unless told otherwise.
QString writePrintTemplate(const QString& Folder, bool Divides = true)
{
    TTemplateBuilder b;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona"), 2970, 4200);
    page.PaperSize = 8;
    page.ContType = 1;
    TGrCont& header = TTemplateBuilder::AddCont(page, QStringLiteral("Naglowek"), 1, 1000, 200);
    header.Flags |= nfBlock;
    TTemplateBuilder::SetRing(header, rgMargins, MakeWidths(20, 20, 20, 20));
    TTemplateBuilder::SetRing(header, rgInnerLines, MakeWidths(5, 5, 5, 5));
    TGrField& title = TTemplateBuilder::AddField(header, QStringLiteral("Tytul"), QStringLiteral("Tytul"), 1000, 100);
    title.Flags |= nfBlock;
    TGrCont& section = TTemplateBuilder::AddCont(page, QStringLiteral("Dzial"), 1, 1800, 0);
    TGrTable& table = TTemplateBuilder::AddTable(section, QStringLiteral("T"));
    table.SetDividesPages(Divides);
    TTemplateBuilder::AddField(*table.FirstRow(), QStringLiteral("Poz"), QStringLiteral("Poz"), 1800, 100);
    b.ExtraSections = [](TIOBuffer& buf) { TDataStruct().SaveToBuf(buf); };
    const QString path = Folder + (Divides ? QStringLiteral("/wydruk.v5t") : QStringLiteral("/ciagly.v5t"));
    b.SaveToFile(path);
    return path;
}

QByteArray cp(const QString& s) { return q7::toCp1250(s); }

void setText(int32_t h, const char* name, const QString& value)
{
    const QByteArray bytes = cp(value);
    TV5Value v{};
    v.Type = 256;
    v.Text = bytes.constData();
    v5test::entry<decltype(&::V5SetValue)>("V5SetValue")(h, name, &v);
}

// The make-report callback: the header with its title, then the rows.
struct Report {
    int32_t handle = -1;
    int rows = 0;
    static void make(void* u)
    {
        auto* r = static_cast<Report*>(u);
        using namespace v5test;
        const int32_t h = r->handle;
        entry<decltype(&::V5BeginPage)>("V5BeginPage")(h);
        entry<decltype(&::V5OpenCont)>("V5OpenCont")(h, "Naglowek");
        setText(h, "Tytul", QStringLiteral("KOSZTORYS ŻÓŁW"));
        entry<decltype(&::V5CloseContEx)>("V5CloseContEx")(h);
        entry<decltype(&::V5OpenCont)>("V5OpenCont")(h, "Dzial");
        entry<decltype(&::V5OpenTable)>("V5OpenTable")(h, "T");
        for (int i = 1; i <= r->rows; ++i) {
            entry<decltype(&::V5OpenRow)>("V5OpenRow")(h, i);
            setText(h, "Poz", QStringLiteral("pozycja %1").arg(i));
            entry<decltype(&::V5CloseRowEx)>("V5CloseRowEx")(h);
        }
        entry<decltype(&::V5CloseTableEx)>("V5CloseTableEx")(h);
        entry<decltype(&::V5CloseContEx)>("V5CloseContEx")(h);
        entry<decltype(&::V5EndPage)>("V5EndPage")(h);
    }
};

// Page objects of a PDF file ("/Type /Page", not "/Pages"); -1 when there is no file.
int pdfPageCount(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    return int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
}

// Width and height in points of the first page of a PDF file.
QSizeF firstMediaBox(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression box(
        QStringLiteral("/MediaBox\\s*\\[\\s*([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)"));
    const auto m = box.match(QString::fromLatin1(file.readAll()));
    if (!m.hasMatch())
        return {};
    return QSizeF(m.captured(3).toDouble() - m.captured(1).toDouble(),
                  m.captured(4).toDouble() - m.captured(2).toDouble());
}

// The template's first page laid out for the screen as V5PreparePage lays out a report page:
// at the size of its content. The header comes first, so it lands where it does on every
// report page.
std::unique_ptr<TGrForm> screenLayout(const QString& path, int zoom)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    TTemplateParts parts = ReadTemplateParts(file.readAll());
    auto* page = static_cast<TGrPage*>(parts.Root->Child(0));
    page->PaperSize = 5;
    page->Recalc(usScreen, nullptr, zoom, ScreenPixelsPerInchX(), 254, ScreenPixelsPerInchY(), 254);
    return std::move(parts.Root);
}

class PrintExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(v5test::v5lib().isLoaded()) << v5test::v5lib().errorString().toStdString();
        folder = q7test::freshDir("v5print");
        path = writePrintTemplate(folder);
        V5_BIND_ENTRY(V5LoadFromFileInt);
        V5_BIND_ENTRY(V5SetPageTemplate);
        V5_BIND_ENTRY(V5SetObjectCallBack);
        V5_BIND_ENTRY(V5SetMakeReportCallBack);
        V5_BIND_ENTRY(V5OpenReport);
        V5_BIND_ENTRY(V5Execute);
        V5_BIND_ENTRY(V5GetPageCount);
        report.rows = 150;
        ASSERT_EQ(V5LoadFromFileInt(cp(path).constData(), &report.handle), 0);
        V5SetPageTemplate(report.handle, "Strona");
        V5SetObjectCallBack(report.handle, &report);
        V5SetMakeReportCallBack(report.handle, &Report::make);
        ASSERT_EQ(V5OpenReport(report.handle), 1);
        V5Execute(report.handle);
        pages = V5GetPageCount(report.handle);
        ASSERT_GE(pages, 3) << "the report must flow over several pages";
    }
    void TearDown() override
    {
        if (report.handle >= 0)
            v5test::entry<decltype(&::V5CloseDoc)>("V5CloseDoc")(report.handle);
    }

    // Print settings for the PDF printer, which comes after the system's printers.
    TPrintInfo pdfInfo(const QByteArray& docName) const
    {
        TPrintInfo info{};
        info.PrintLines = info.PrintFills = info.PrintData = info.PrintLabels = info.PrintPictures = 1;
        info.DocName = docName.constData();
        info.PrinterIndex = int32_t(QPrinterInfo::availablePrinterNames().size());
        return info;
    }

    QString folder;
    QString path;
    Report report;
    int pages = 0;
};

}

TEST_F(PrintExports, PdfHoldsThePagesOfRangesAndCopies)
{
    V5_BIND_ENTRY(V5PrintPage);
    V5_BIND_ENTRY(V5PrintRange);
    V5_BIND_ENTRY(V5PrintRangeEx);
    const int32_t h = report.handle;
    // kind 0 one page (from), 1 range, 2 copies (copies, byPage); expected -1: no file at all.
    struct Case {
        const char* name;
        int kind, from, to, copies, byPage, expected;
    };
    const QList<Case> cases = {
        {"whole", 1, 1, pages, 0, 0, pages},
        {"middle", 1, 2, 3, 0, 0, 2},
        {"reversed", 1, 3, 2, 0, 0, -1},
        {"below", 1, 0, 2, 0, 0, -1},
        {"past", 1, 1, pages + 1, 0, 0, -1},
        {"copiesbypage", 2, 1, 2, 2, 1, 4},
        {"copiesbyrange", 2, 1, 2, 2, 0, 4},
        {"threecopies", 2, 2, 2, 3, 0, 3},
        {"nocopies", 2, 1, 2, 0, 1, -1},
        {"single", 0, 2, 0, 0, 0, 1},
        {"nopage", 0, pages + 1, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = folder + QStringLiteral("/") + QLatin1String(c.name) + QStringLiteral(".pdf");
        const QByteArray docName = cp(file);
        const TPrintInfo info = pdfInfo(docName);
        if (c.kind == 0)
            V5PrintPage(h, c.from, &info);
        else if (c.kind == 1)
            V5PrintRange(h, c.from, c.to, &info);
        else
            V5PrintRangeEx(h, c.from, c.to, c.copies, uint8_t(c.byPage), &info);
        EXPECT_EQ(pdfPageCount(file), c.expected);
    }
    // The printed page carries its texts (a font is embedded only for drawn text); without
    // data and labels there is none.
    auto hasFont = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("/FontDescriptor");
    };
    EXPECT_TRUE(hasFont(folder + QStringLiteral("/single.pdf")));
    const QString bare = folder + QStringLiteral("/bare.pdf");
    const QByteArray bareName = cp(bare);
    TPrintInfo bareInfo = pdfInfo(bareName);
    bareInfo.PrintData = bareInfo.PrintLabels = 0;
    V5PrintPage(h, 2, &bareInfo);
    EXPECT_EQ(pdfPageCount(bare), 1);
    EXPECT_FALSE(hasFont(bare));

    // Null settings and an unknown handle print nothing and raise nothing.
    const QString none = folder + QStringLiteral("/none.pdf");
    const QByteArray noneName = cp(none);
    const TPrintInfo info = pdfInfo(noneName);
    V5PrintRange(h, 1, 1, nullptr);
    V5PrintRange(h + 100, 1, 1, &info);
    V5PrintPage(h + 100, 1, &info);
    EXPECT_FALSE(QFile::exists(none));
}

// A file named in the settings is the PDF printer's file for that call only; the next call
// without one names its file after the document again.
TEST_F(PrintExports, PdfWritesTheFileOfTheSettings)
{
    V5_BIND_ENTRY(V5PrintPage);
    V5_BIND_ENTRY(V5PrintRange);
    const int32_t h = report.handle;
    const QString byName = folder + QStringLiteral("/Kosztorys.pdf");
    const QString chosen = folder + QStringLiteral("/wybór użytkownika.pdf");
    const QByteArray docName = cp(byName), fileName = cp(chosen);
    TPrintInfo info = pdfInfo(docName);
    info.FileName = fileName.constData();
    V5PrintRange(h, 1, 2, &info);
    EXPECT_EQ(pdfPageCount(chosen), 2);
    EXPECT_FALSE(QFile::exists(byName));
    info.FileName = nullptr;
    V5PrintPage(h, 1, &info);
    EXPECT_EQ(pdfPageCount(byName), 1);
    EXPECT_EQ(pdfPageCount(chosen), 2);
}

TEST_F(PrintExports, PreparePageLaysOutAtTheContentSizeAndKeepsThePaper)
{
    V5_BIND_ENTRY(V5PreparePage);
    V5_BIND_ENTRY(V5PrintPage);
    const int32_t h = report.handle;
    const auto layout = screenLayout(path, 100);
    ASSERT_NE(layout, nullptr);
    const TPool& templ = layout->Child(0)->Pools().GetPool(usScreen);

    int32_t w1 = -1, h1 = -1, wLast = -1, hLast = -1;
    V5PreparePage(h, 1, 100, &w1, &h1);
    V5PreparePage(h, pages, 100, &wLast, &hLast);
    // Content that fits keeps the sheet's size: a full page and the short last one alike.
    EXPECT_EQ(w1, templ.GetLevelWidth(5) - 10);
    EXPECT_EQ(h1, templ.GetLevelHeight(5) - 10);
    EXPECT_EQ(wLast, w1);
    EXPECT_EQ(hLast, h1);
    EXPECT_GE(h1, 4200 * ScreenPixelsPerInchY() / 254 - 10);

    int32_t w2 = -1, h2 = -1;
    V5PreparePage(h, 1, 200, &w2, &h2);
    EXPECT_NEAR(w2 + 10, 2 * (w1 + 10), 4);
    EXPECT_NEAR(h2 + 10, 2 * (h1 + 10), 4);

    // A page whose content is taller than the sheet (150 rows of 1 cm in one undivided table)
    // grows with it on the screen.
    {
        Report tall;
        tall.rows = 150;
        V5_BIND_ENTRY(V5LoadFromFileInt);
        V5_BIND_ENTRY(V5SetPageTemplate);
        V5_BIND_ENTRY(V5SetObjectCallBack);
        V5_BIND_ENTRY(V5SetMakeReportCallBack);
        V5_BIND_ENTRY(V5Execute);
        V5_BIND_ENTRY(V5GetPageCount);
        V5_BIND_ENTRY(V5CloseDoc);
        ASSERT_EQ(V5LoadFromFileInt(cp(writePrintTemplate(folder, false)).constData(), &tall.handle), 0);
        V5SetPageTemplate(tall.handle, "Strona");
        V5SetObjectCallBack(tall.handle, &tall);
        V5SetMakeReportCallBack(tall.handle, &Report::make);
        V5Execute(tall.handle);
        // The undivided section goes whole onto the last page.
        const int32_t last = V5GetPageCount(tall.handle);
        ASSERT_GE(last, 1);
        int32_t wt = -1, ht = -1;
        V5PreparePage(tall.handle, last, 100, &wt, &ht);
        EXPECT_EQ(wt, w1);
        EXPECT_GE(ht, 150 * 100 * ScreenPixelsPerInchY() / 254);
        EXPECT_EQ(V5CloseDoc(tall.handle), 1);
    }

    // A page that does not exist leaves the sizes alone; null outputs are allowed.
    for (int32_t p : {0, pages + 1}) {
        int32_t w = 77, hh = 88;
        V5PreparePage(h, p, 100, &w, &hh);
        EXPECT_EQ(w, 77) << p;
        EXPECT_EQ(hh, 88) << p;
    }
    V5PreparePage(h, 1, 100, nullptr, nullptr);

    // The page's own paper is back: it still prints on A3.
    const QString file = folder + QStringLiteral("/a3.pdf");
    const QByteArray docName = cp(file);
    const TPrintInfo info = pdfInfo(docName);
    V5PrintPage(h, 1, &info);
    const QSizeF a3 = firstMediaBox(file);
    EXPECT_NEAR(a3.width(), 842, 2);
    EXPECT_NEAR(a3.height(), 1191, 2);
}

TEST_F(PrintExports, DrawnPageShowsTheFrameAndTitleWhereTheLayoutPutsThem)
{
    V5_BIND_ENTRY(V5PreparePage);
    V5_BIND_ENTRY(V5DrawPage);
    const int32_t h = report.handle;
    int32_t w = 0, hh = 0;
    V5PreparePage(h, 1, 100, &w, &hh);
    ASSERT_GT(w, 0);
    ASSERT_GT(hh, 0);

    const int dpiX = ScreenPixelsPerInchX(), dpiY = ScreenPixelsPerInchY();
    QImage img(w + 10, hh + 10, QImage::Format_RGB32);
    img.setDotsPerMeterX(qRound(dpiX / 0.0254));
    img.setDotsPerMeterY(qRound(dpiY / 0.0254));
    const QRgb blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    img.fill(blue);

    TDrawParams params{};
    params.UnitSystem = usScreen;
    params.PageRect = TV5Rect{0, 0, w + 10, hh + 10};
    params.Zoom = 100;
    params.XMul = dpiX;
    params.YMul = dpiY;
    params.XDiv = params.YDiv = 254;
    params.FrameLevels = 5;
    params.PrintLines = params.PrintFills = params.PrintData = params.PrintLabels = params.PrintPictures = 1;
    {
        QPainter painter(&img);
        const QPen pen(Qt::green, 7);
        painter.setPen(pen);
        V5DrawPage(h, &painter, pages + 1, &params);   // no such page: nothing
        EXPECT_EQ(img.pixel(w / 2, hh / 2), blue);
        EXPECT_EQ(params.UserObject, nullptr);
        V5DrawPage(h, &painter, 1, &params);
        EXPECT_EQ(painter.pen(), pen) << "the caller's painter state is kept";
    }
    // The document's callback fields were handed in.
    EXPECT_EQ(params.UserObject, &report);

    const auto layout = screenLayout(path, 100);
    ASSERT_NE(layout, nullptr);
    const TGrNode* header = layout->Child(0)->Child(0);
    const TGrNode* title = header->Child(0);
    const TRect outer = header->Pools().GetPool(usScreen).GetAbsRect(3);   // outside the inner line
    const TRect inner = header->Pools().GetPool(usScreen).GetAbsRect(2);   // inside it
    const TRect text = title->Pools().GetPool(usScreen).GetAbsRect(0);
    ASSERT_GT(inner.Left - outer.Left, 0);
    ASSERT_LT(outer.Right, img.width());

    auto dark = [&](int l, int t, int r, int b) {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                if (qGray(img.pixel(x, y)) < 100)
                    ++n;
        return n;
    };
    const int midY = (inner.Top + inner.Bottom) / 2, midX = (inner.Left + inner.Right) / 2;
    // The frame line: every pixel of its left, right, top and bottom bands is dark.
    EXPECT_EQ(dark(outer.Left, midY - 5, inner.Left, midY + 5), (inner.Left - outer.Left) * 10);
    EXPECT_EQ(dark(inner.Right, midY - 5, outer.Right, midY + 5), (outer.Right - inner.Right) * 10);
    EXPECT_EQ(dark(midX - 5, outer.Top, midX + 5, inner.Top), (inner.Top - outer.Top) * 10);
    EXPECT_EQ(dark(midX - 5, inner.Bottom, midX + 5, outer.Bottom), (outer.Bottom - inner.Bottom) * 10);
    // White just inside the line (the margin) and in the client below the title.
    EXPECT_EQ(img.pixel(inner.Left + 2, midY), white);
    EXPECT_EQ(img.pixel(midX, inner.Bottom - 3), white);
    EXPECT_EQ(img.pixel(midX, text.Bottom + 5), white);
    // The title's text is inked inside the field, and the field is no solid block.
    const int inked = dark(text.Left, text.Top, text.Right, text.Bottom);
    EXPECT_GT(inked, 50);
    EXPECT_LT(inked, text.Width() * text.Height() / 2);
}

TEST_F(PrintExports, ExportBlocksListsTheBlocksInsideBlocksAndRefusesPagesOutOfRange)
{
    V5_BIND_ENTRY(V5GetExportBlocks);
    V5_BIND_ENTRY(V5GetPage);
    V5_BIND_ENTRY(V5GetNodeChild);
    const int32_t h = report.handle;
    void* title = V5GetNodeChild(h, V5GetNodeChild(h, V5GetPage(h, 2), 1), 1);
    ASSERT_NE(title, nullptr);

    void* nodes[4] = {};
    EXPECT_EQ(V5GetExportBlocks(h, 2, nodes, 4), 1);
    EXPECT_EQ(nodes[0], title);
    EXPECT_EQ(nodes[1], nullptr);
    // Counting only, and a capacity too small to write anything.
    EXPECT_EQ(V5GetExportBlocks(h, 2, nullptr, 0), 1);
    void* none[1] = {};
    EXPECT_EQ(V5GetExportBlocks(h, 2, none, 0), 1);
    EXPECT_EQ(none[0], nullptr);

    for (int32_t p : {0, -3, pages + 1})
        EXPECT_EQ(V5GetExportBlocks(h, p, nodes, 4), -1) << p;
    EXPECT_EQ(V5GetExportBlocks(h + 100, 1, nodes, 4), 0);
}

namespace {

// The make-report callback of a report of three pages of the label-only page "Tablica",
// each page taken as nodes as it is made when Plain (so that the library keeps it plain).
struct NodelessReport {
    int32_t handle = -1;
    bool plain = false;
    static void make(void* u)
    {
        auto* r = static_cast<NodelessReport*>(u);
        for (int p = 0; p < 3; ++p) {
            v5test::entry<decltype(&::V5BeginPage)>("V5BeginPage")(r->handle);
            v5test::entry<decltype(&::V5EndPage)>("V5EndPage")(r->handle);
        }
    }
    static void afterNewPage(void* u, int32_t page)
    {
        auto* r = static_cast<NodelessReport*>(u);
        if (r->plain)
            v5test::entry<decltype(&::V5GetPage)>("V5GetPage")(r->handle, page);
    }
};

}

// A report whose pages hold no node (labels only) closes, binds and prints through the
// library, its pages kept compactly or plain.
TEST(PrintExportsNodeless, PagesOfLabelsOnlyCloseAndPrint)
{
    ASSERT_TRUE(v5test::v5lib().isLoaded()) << v5test::v5lib().errorString().toStdString();
    V5_BIND_ENTRY(V5LoadFromFileInt);
    V5_BIND_ENTRY(V5SetPageTemplate);
    V5_BIND_ENTRY(V5SetObjectCallBack);
    V5_BIND_ENTRY(V5SetMakeReportCallBack);
    V5_BIND_ENTRY(V5SetAfterNewPageCallBack);
    V5_BIND_ENTRY(V5Execute);
    V5_BIND_ENTRY(V5CloseReport);
    V5_BIND_ENTRY(V5GetPageCount);
    V5_BIND_ENTRY(V5GetLastError);
    V5_BIND_ENTRY(V5PrintRange);
    V5_BIND_ENTRY(V5CloseDoc);
    V5_BIND_ENTRY(V5SetExceptionsActive);
    V5SetExceptionsActive(1);
    const QString folder = q7test::freshDir("v5nodeless");
    TTemplateBuilder b;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Tablica"));
    TTemplateBuilder::AddLabel(page, QStringLiteral("Zestawienie bez danych"));
    b.ExtraSections = [](TIOBuffer& buf) { TDataStruct().SaveToBuf(buf); };
    const QString path = folder + QStringLiteral("/tablica.v5t");
    b.SaveToFile(path);
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "compact");
        NodelessReport report;
        report.plain = plain;
        ASSERT_EQ(V5LoadFromFileInt(cp(path).constData(), &report.handle), 0);
        V5SetPageTemplate(report.handle, "Tablica");
        V5SetObjectCallBack(report.handle, &report);
        V5SetMakeReportCallBack(report.handle, &NodelessReport::make);
        V5SetAfterNewPageCallBack(report.handle, &NodelessReport::afterNewPage);
        EXPECT_EQ(V5Execute(report.handle), 1) << v5test::takeText(V5GetLastError()).toStdString();
        EXPECT_EQ(V5CloseReport(report.handle), 1);
        EXPECT_EQ(v5test::takeText(V5GetLastError()).toStdString(), "");
        ASSERT_EQ(V5GetPageCount(report.handle), 3);
        const QString file = folder + (plain ? QStringLiteral("/plain.pdf") : QStringLiteral("/compact.pdf"));
        const QByteArray docName = cp(file);
        TPrintInfo info{};
        info.PrintLines = info.PrintData = info.PrintLabels = 1;
        info.DocName = docName.constData();
        info.PrinterIndex = int32_t(QPrinterInfo::availablePrinterNames().size());
        V5PrintRange(report.handle, 1, 3, &info);
        EXPECT_EQ(v5test::takeText(V5GetLastError()).toStdString(), "");
        EXPECT_EQ(pdfPageCount(file), 3);
        EXPECT_EQ(V5CloseDoc(report.handle), 1);
    }
}
