// The structure and page manager of the form document: nodes in tree order and under a point,
// tab-stop fields of a region, the screen layout and drawing, clicks, and printing one page as
// one job on the PDF printer (fit to page, offsets, two-sided odd pages, one copy).
#include "formtest.h"

#include "PrintPage.h"
#include "V5Errors.h"
#include "V5Printer.h"

#include <V5Doc.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSizeF>

using namespace formtest;

namespace {

// Fields of the packed records are compared through a copy.
template <class T> T Copy(T v) { return v; }

// A page of the paper size with an owner-drawn container "ZNAK" (1000 × 500) at its top.
v5::TGrPage& markedPage(v5::TGrForm& Form, const QString& Name, int32_t PaperHeight = 2970)
{
    v5::TGrPage& page = v5::TTemplateBuilder::AddPage(Form, Name, 2100, PaperHeight);
    v5::TGrCont& mark = v5::TTemplateBuilder::AddCont(page, QStringLiteral("ZNAK"), 0, 1000, 500);
    mark.ContFlags |= v5::cfOwnerDrawn;
    return page;
}

// The paper of every page of a PDF in points, as the file states it.
QList<QSizeF> mediaBoxes(const QString& FileName)
{
    QFile file(FileName);
    QList<QSizeF> sizes;
    if (!file.open(QIODevice::ReadOnly))
        return sizes;
    const QRegularExpression box(
        QStringLiteral("/MediaBox\\s*\\[\\s*([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)"));
    for (auto it = box.globalMatch(QString::fromLatin1(file.readAll())); it.hasNext();) {
        const auto m = it.next();
        sizes << QSizeF(m.captured(3).toDouble() - m.captured(1).toDouble(),
                        m.captured(4).toDouble() - m.captured(2).toDouble());
    }
    return sizes;
}

// What the owner-draw call saw while a page was printed.
struct Seen {
    v5::TRect rect;
    int duplex = 0;
    int copies = 0;
};

void recordMark(void* user, void*, int32_t left, int32_t top, int32_t right, int32_t bottom, const char*,
                const char*, int32_t)
{
    static_cast<QList<Seen>*>(user)->append(
        Seen{v5::TRect{left, top, right, bottom}, v5::Printer32().Duplex(), v5::Printer32().Copies()});
}

class FormPrint : public FormTest {
protected:
    QList<Seen> seen;
    QString pdf;
    void SetUp() override
    {
        FormTest::SetUp();
        pdf = dir + QStringLiteral("/wydruk.pdf");
        TV5Printer::Current().SetPrinterIndex(int(TV5Printer::PrinterNames().size()) - 1);
        v5::Printer32().SetOutputFileName(pdf);
    }
    void TearDown() override
    {
        v5::Printer32().SetOutputFileName(QString());
        TV5Printer::Current().SetPrinterIndex(-1);
        FormTest::TearDown();
    }
    TDrawParams params(bool Fit, int32_t HorzOffset, bool Reversal = false)
    {
        TDrawParams p = v5::DefaultDrawParams();
        p.PrintLines = p.PrintFills = p.PrintData = p.PrintLabels = p.PrintPictures = 1;
        p.FitToPage = Fit ? 1 : 0;
        p.HorzOffset = HorzOffset;
        p.PageReversal = Reversal ? 1 : 0;
        p.PaintCallBack = recordMark;
        p.UserObject = &seen;
        return p;
    }
};

}

// ---- the tree ----

TEST_F(FormTest, NodesComeInTreeOrderAndTheLastOneUnderAPointWins)
{
    const QByteArray bytes = formTemplate(
        [](v5::TGrForm& form) {
            v5::TGrPage& p1 = v5::TTemplateBuilder::AddPage(form, QStringLiteral("S1"));
            v5::TGrCont& row = v5::TTemplateBuilder::AddCont(p1, QStringLiteral("WIERSZ"), 0);
            v5::TTemplateBuilder::AddField(row, QStringLiteral("A"), QStringLiteral("A"), 500, 60);
            v5::TTemplateBuilder::AddField(row, QStringLiteral("B"), QStringLiteral("B"), 500, 60).SetTabStop(false);
            v5::TTemplateBuilder::AddField(row, QStringLiteral("C"), QStringLiteral("C"), 500, 60);
            v5::TGrPage& p2 = v5::TTemplateBuilder::AddPage(form, QStringLiteral("S2"));
            v5::TTemplateBuilder::AddField(p2, QStringLiteral("D"), QStringLiteral("D"), 500, 60);
        },
        {{"A"}, {"B"}, {"C"}, {"D"}});
    ASSERT_TRUE(open(bytes));
    q7form::TGrStruct& s = doc.GrStruct();
    QStringList order;
    for (v5::TGrNode* n = s.First(q7form::nkAny); n; n = s.Next(q7form::nkAny, n))
        order << n->Name;
    EXPECT_EQ(order, (QStringList{"S1", "WIERSZ", "A", "B", "C", "S2", "D"}));
    QStringList fields;
    for (v5::TGrNode* n = s.First(q7form::nkField); n; n = s.Next(q7form::nkField, n))
        fields << n->Name;
    EXPECT_EQ(fields, (QStringList{"A", "B", "C", "D"}));

    q7form::TGrManager& m = doc.GrManager();
    EXPECT_EQ(m.PageCount(), 2);
    EXPECT_EQ(m.PageByNumber(0)->Name, "S1");
    EXPECT_EQ(m.PageByNumber(2)->Name, "S2");
    EXPECT_EQ(m.PageByNumber(3), nullptr);

    // The form stands at (10, 10) on the screen.
    EXPECT_EQ(s.Form()->Pools().GetPool(v5::usScreen).GetAbsLeft(), 10);
    const v5::TRect b = fieldNode("B")->Pools().GetPool(v5::usScreen).GetAbsRect(0);
    const QPoint inB((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
    // Page, row and field all hold the point: the field is the last of them.
    EXPECT_EQ(s.NodeAt(q7form::nkAny, inB), fieldNode("B"));
    EXPECT_EQ(s.NodeAt(q7form::nkCont, inB)->Name, "WIERSZ");
    EXPECT_EQ(s.NodeAt(q7form::nkField, QPoint(1, 1)), nullptr);

    // Tab stops of a region: B is no tab stop.
    const v5::TRect all{0, 0, 100000, 100000};
    EXPECT_EQ(m.FirstFieldIn(all), fieldNode("A"));
    EXPECT_EQ(m.LastFieldIn(all), fieldNode("D"));
    EXPECT_EQ(m.FirstFieldIn(b), nullptr);
    const v5::TRect c = fieldNode("C")->Pools().GetPool(v5::usScreen).GetAbsRect(5);
    const v5::TRect fromB{b.Left, b.Top, c.Right, c.Bottom};
    EXPECT_EQ(m.FirstFieldAt(fromB), fieldNode("C"));
    EXPECT_EQ(m.LastFieldAt(fromB), fieldNode("C"));
    EXPECT_EQ(m.FirstFieldIn(fromB), fieldNode("C"));
    EXPECT_EQ(m.LastFieldAt(all), fieldNode("D"));
}

TEST_F(FormTest, ClicksStartTheEditorOnTheFieldUnderThePoint)
{
    ASSERT_TRUE(open(fieldsTemplate({"A", "B"}, {{"A"}, {"B"}})));
    QStringList log;
    doc.SetEditor(std::make_unique<Editor>(log));
    const v5::TRect b = fieldNode("B")->Pools().GetPool(v5::usScreen).GetAbsRect(0);
    doc.GrManager().MouseDown(Qt::LeftButton, Qt::NoModifier, QPoint(b.Left + 2, b.Top + 2));
    doc.GrManager().ClickAt(QPoint(2, 2));   // outside the form
    EXPECT_EQ(log, (QStringList{"click B"}));
}

TEST_F(FormTest, TheFormIsLaidOutIntoTheScrollBoxAndDrawnOnGrey)
{
    TOxScrollBox box;
    box.resize(400, 300);
    owner.box = &box;
    ASSERT_TRUE(open(fieldsTemplate({"A"}, {{"A", {}, {}, v5::varString, {"Tekst"}}})));
    q7form::TGrStruct& s = doc.GrStruct();
    EXPECT_EQ(box.PageWidth(), s.FormWidth(v5::usScreen) - 10);
    EXPECT_EQ(box.PageHeight(), s.FormHeight(v5::usScreen) - 10);

    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        doc.GrManager().DrawScreen(painter, 0, 0, QRect(0, 0, 300, 200));
    }
    // Grey around the form (it starts at 10, 10), the page's white inside.
    EXPECT_EQ(image.pixel(3, 3), qRgb(128, 128, 128));
    EXPECT_EQ(image.pixel(150, 150), qRgb(255, 255, 255));

    doc.SetScale(50);
    EXPECT_EQ(box.PageWidth(), s.FormWidth(v5::usScreen) - 10);
    owner.box = nullptr;
}

// ---- printing ----

TEST_F(FormPrint, APageTwiceThePrintableHeightFitsAtHalfAndItsOffsetScalesOnce)
{
    // An A4 page that takes the height of its content (paper code 5), twice the paper's.
    ASSERT_TRUE(open(formTemplate(
        [](v5::TGrForm& form) {
            v5::TGrPage& page = markedPage(form, QStringLiteral("S"));
            page.PaperSize = 5;
            v5::TTemplateBuilder::AddCont(page, QStringLiteral("RESZTA"), 0, 1000, 2 * 2970 - 500);
        },
        {})));
    TDrawParams plain = params(true, 0);
    doc.PrintPage(1, plain);
    TDrawParams moved = params(true, 100);   // 10 mm
    doc.PrintPage(1, moved);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_NEAR(Copy(moved.Zoom), 50, 1);
    EXPECT_EQ(Copy(moved.UnitSystem), 2);
    EXPECT_EQ(Copy(moved.XMul), 600);
    // 10 mm at half size is 5 mm: 118 dots at 600 dots per inch (2.5 mm would be 59).
    EXPECT_NEAR(seen[1].rect.Left - seen[0].rect.Left, 118, 1);
    EXPECT_NEAR(seen[0].rect.Width(), 1000 * 600 / 254 / 2, 2);
    EXPECT_TRUE(QFile::exists(pdf));

    // Without fitting the page prints at its size, and the offset is 10 mm.
    seen.clear();
    TDrawParams full = params(false, 100);
    doc.PrintPage(1, full);
    TDrawParams fullPlain = params(false, 0);
    doc.PrintPage(1, fullPlain);
    EXPECT_EQ(Copy(full.Zoom), 100);
    EXPECT_NEAR(seen[0].rect.Left - seen[1].rect.Left, 236, 1);
}

// Each page of a form prints on a PDF page of its own paper, upright or across, also where no
// standard paper has its size, and whole: the mark at its foot lies on the PDF's page.
TEST_F(FormPrint, EachPagePrintsWholeOnAPdfPageOfItsOwnPaper)
{
    const struct Case {
        const char* what;
        int32_t width, height;   // the page's paper, tenths of a millimetre
        uint8_t orientation;
        QSizeF points;           // the PDF's page
    } cases[] = {
        {"210 x 330 mm", 2100, 3300, 0, {595.3, 935.4}},
        {"210 x 400 mm", 2100, 4000, 0, {595.3, 1133.9}},
        {"A4 across", 2100, 2970, 1, {841.9, 595.3}},
        {"A5", 1480, 2100, 0, {419.5, 595.3}},
    };
    ASSERT_TRUE(open(formTemplate(
        [&](v5::TGrForm& form) {
            for (const Case& c : cases) {
                v5::TGrPage& page =
                    v5::TTemplateBuilder::AddPage(form, QString::fromLatin1(c.what), c.width, c.height, c.orientation);
                page.ContType = 1;
                const int32_t tall = c.orientation == 1 ? c.width : c.height;
                v5::TTemplateBuilder::AddCont(page, QStringLiteral("ODSTEP"), 0, 1000, tall - 600);
                v5::TGrCont& mark = v5::TTemplateBuilder::AddCont(page, QStringLiteral("ZNAK"), 0, 1000, 500);
                mark.ContFlags |= v5::cfOwnerDrawn;
            }
        },
        {})));
    for (int p = 1; p <= int(std::size(cases)); ++p) {
        const Case& c = cases[p - 1];
        SCOPED_TRACE(c.what);
        seen.clear();
        TDrawParams drawn = params(false, 0);
        doc.PrintPage(p, drawn);
        ASSERT_EQ(seen.size(), 1);
        const QList<QSizeF> boxes = mediaBoxes(pdf);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_NEAR(boxes[0].width(), c.points.width(), 1.5);
        EXPECT_NEAR(boxes[0].height(), c.points.height(), 1.5);
        EXPECT_EQ(Copy(drawn.Zoom), 100);
        // Dots at 600 dots per inch: the mark ends a centimetre above the page's foot.
        EXPECT_LE(seen[0].rect.Bottom, boxes[0].height() * 600 / 72);
        EXPECT_GT(seen[0].rect.Bottom, (boxes[0].height() - 40) * 600 / 72);
    }
}

TEST_F(FormPrint, OddPagesPrintTwoSidedOnlyWhenReversalIsAskedAndEveryJobIsOneCopy)
{
    ASSERT_TRUE(open(formTemplate(
        [](v5::TGrForm& form) {
            for (const char* name : {"S1", "S2", "S3"})
                markedPage(form, QString::fromLatin1(name));
        },
        {})));
    for (bool reversal : {true, false})
        for (int page = 1; page <= 3; ++page) {
            TDrawParams p = params(false, 0, reversal);
            doc.PrintPage(page, p);
        }
    QList<int> duplex, copies;
    for (const Seen& s : seen) {
        duplex << s.duplex;
        copies << s.copies;
    }
    EXPECT_EQ(duplex, (QList<int>{v5::dpVertical, v5::dpSimplex, v5::dpVertical, v5::dpSimplex, v5::dpSimplex,
                                  v5::dpSimplex}));
    EXPECT_EQ(copies, (QList<int>(6, 1)));
    // Each page is a job of its own: the printer is idle between them.
    EXPECT_FALSE(v5::Printer32().Printing);
    EXPECT_FALSE(v5::Printer32().HasDevMode());
}

// A page whose PDF the disk cannot hold whole (here a file size limit) fails with the file and
// the reason; the earlier PDF stays byte for byte and nothing else is left beside it.
TEST_F(FormPrint, APdfTheDiskCannotHoldWholeLeavesTheEarlierOneAndSaysWhy)
{
    ASSERT_TRUE(open(formTemplate([](v5::TGrForm& form) { markedPage(form, QStringLiteral("S")); }, {})));
    TDrawParams first = params(false, 0);
    doc.PrintPage(1, first);
    const auto contents = [&] {
        QFile f(pdf);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray earlier = contents();
    ASSERT_TRUE(earlier.startsWith("%PDF"));
    const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QString message;
    {
        const q7test::FileSizeLimit full(earlier.size() / 2);
        TDrawParams again = params(false, 0);
        try {
            doc.PrintPage(1, again);
        } catch (const v5::EV5Error& e) {
            message = e.message();
        }
    }
    EXPECT_EQ(message, QStringLiteral("Nie można zapisać nowej treści pliku <%1>: brak miejsca na plik tej wielkości (przekroczony "
                                      "największy dozwolony rozmiar pliku). Poprzedni plik pozostał bez zmian.")
                           .arg(pdf));
    EXPECT_TRUE(contents() == earlier);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System), files);
    EXPECT_FALSE(v5::Printer32().Printing);
}
