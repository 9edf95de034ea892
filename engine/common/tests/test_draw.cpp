// Drawing of laid-out node trees into a QImage, checked with pixel probes: which layers show,
// in which colours, where labels and values land, and how strike-outs travel up the tree.
#include "BarCode.h"
#include "GrDraw.h"
#include "GrField.h"
#include "GrNode.h"
#include "PrintPage.h"
#include "V5Consts.h"
#include "v5test.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLibrary>
#include <QPainter>
#include <type_traits>

using namespace v5;

namespace {

constexpr int32_t Red = 0x0000FF, Yellow = 0x00FFFF, Blue = 0xFF0000;
const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0), red = qRgb(255, 0, 0), yellow = qRgb(255, 255, 0),
           blue = qRgb(0, 0, 255);

template <typename T = TGrCont>
std::unique_ptr<T> box(int contType, int w, int h)
{
    auto c = std::make_unique<T>();
    if constexpr (std::is_base_of_v<TGrCont, T>)
        c->ContType = uint8_t(contType);
    c->Pools().GetPool(usLogical).SetLevelWidth(0, w);
    c->Pools().GetPool(usLogical).SetLevelHeight(0, h);
    return c;
}

template <typename T>
T* add(TGrNode& parent, std::unique_ptr<T> child)
{
    T* raw = child.get();
    parent.InsertChild(-1, std::move(child));
    return raw;
}

// A 1:1 device of 400 × 300 pixels, pre-filled with a colour that no node paints.
class DrawTest : public ::testing::Test {
protected:
    QImage img{400, 300, QImage::Format_RGB32};

    void SetUp() override
    {
        img.setDotsPerMeterX(3780);
        img.setDotsPerMeterY(3780);
        img.fill(blue);
    }

    TDrawParams params(int unitSystem) const
    {
        TDrawParams p{};
        p.UnitSystem = uint8_t(unitSystem);
        p.PageRect = TV5Rect{0, 0, 400, 300};
        p.Zoom = 100;
        p.XMul = p.XDiv = p.YMul = p.YDiv = 254;
        p.FrameLevels = 5;
        p.PrintLines = p.PrintFills = p.PrintData = p.PrintLabels = p.PrintPictures = p.PrintCrossOut = 1;
        return p;
    }

    void draw(TGrNode& root, TDrawParams p)
    {
        root.Recalc(p.UnitSystem, &img, p.Zoom, p.XMul, p.XDiv, p.YMul, p.YDiv);
        QPainter painter(&img);
        TCrossOutMarks marks;
        root.Draw(painter, p, 0, marks);
    }

    QRgb at(int x, int y) const { return (img.pixel(x, y) & 0xFFFFFF) | 0xFF000000; }

    // Dark pixels (text, lines) inside a rectangle.
    int inked(int l, int t, int r, int b) const
    {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                if (qGray(img.pixel(x, y)) < 100)
                    ++n;
        return n;
    }
};

// A container 200 × 100 at (10, 10): yellow client, a red client-line ring 3 wide, a white
// margin of 4 and a black inner line 2 wide.
std::unique_ptr<TGrCont> framed()
{
    auto c = box(0, 200, 100);
    TPools& p = c->Pools();
    p.GetPool(usLogical).SetRingWidths(rgOffsets, MakeWidths(10, 10, 0, 0));
    p.GetPool(usLogical).SetRingWidths(rgInnerLines, MakeWidths(2, 2, 2, 2));
    p.GetPool(usLogical).SetRingWidths(rgMargins, MakeWidths(4, 4, 4, 4));
    p.GetPool(usLogical).SetRingWidths(rgClientLines, MakeWidths(3, 3, 3, 3));
    p.SetColor(0, Yellow);
    p.SetColor(1, Red);
    return c;
}

}

TEST_F(DrawTest, RingsAndFillShowWhereTheLayoutPutThem)
{
    auto c = framed();
    draw(*c, params(usScreen));
    EXPECT_EQ(at(10, 50), black);       // inner line, x 10..11
    EXPECT_EQ(at(13, 50), white);       // margin, x 12..15
    EXPECT_EQ(at(16, 50), red);         // client line, x 16..18
    EXPECT_EQ(at(19, 50), yellow);      // client from x 19
    EXPECT_EQ(at(218, 50), yellow);
    EXPECT_EQ(at(219, 50), red);
    EXPECT_EQ(at(5, 50), white);        // the offsets ring in its default colour
    EXPECT_EQ(at(300, 200), blue);      // nothing outside
}

TEST_F(DrawTest, SwitchedOffFillsAndLinesTakeTheBackground)
{
    struct Case {
        bool fills, lines, noFillBackground;
        int unitSystem;
        QRgb client, clientLine;
    };
    const QList<Case> cases = {
        {false, true, false, usScreen, white, red},
        {false, true, false, usPrinter, white, red},
        {false, true, true, usPrinter, blue, red},   // white fills left out on the printer
        {false, true, true, usScreen, white, red},
        {true, true, true, usPrinter, yellow, red},  // a real colour is still filled
        {true, false, false, usScreen, yellow, white},
    };
    for (const Case& c : cases) {
        img.fill(blue);
        auto node = framed();
        TDrawParams p = params(c.unitSystem);
        p.PrintFills = c.fills;
        p.PrintLines = c.lines;
        p.NoFillBackground = c.noFillBackground;
        draw(*node, p);
        EXPECT_EQ(at(100, 50), c.client) << c.fills << c.lines << c.noFillBackground << c.unitSystem;
        EXPECT_EQ(at(17, 50), c.clientLine) << c.fills << c.lines << c.noFillBackground << c.unitSystem;
    }
}

TEST_F(DrawTest, PrintedPageHidesItsBorderButNotItsContainers)
{
    for (int us : {usScreen, usPrinter}) {
        img.fill(blue);
        TGrPage page;
        page.PaperWidth = 380;
        page.PaperHeight = 280;
        page.Pools().GetPool(usLogical).SetRingWidths(rgMargins, MakeWidths(20, 20, 20, 20));
        TGrCont* inner = add(page, framed());
        (void)inner;
        draw(page, params(us));
        // Page: offsets 10, inner line 1 (black), margins 20.
        EXPECT_EQ(at(10, 150), us == usScreen ? black : blue) << us;
        EXPECT_EQ(at(5, 150), us == usScreen ? qRgb(128, 128, 128) : blue) << us;
        EXPECT_EQ(at(20, 150), white) << us;   // the margin ring is painted on both
        // The child's own black inner line shows on the printer too (child at 31, 31).
        EXPECT_EQ(at(31 + 10, 80), black) << us;
    }
}

TEST_F(DrawTest, ChildOutsideTheClipIsSkipped)
{
    auto row = box(0, 0, 0);
    row->Pools().SetColor(0, NoColor);
    for (int32_t colour : {Red, Yellow}) {
        auto f = box<TGrField>(0, 100, 40);
        f->Pools().SetColor(0, colour);
        add(*row, std::move(f));
    }
    TDrawParams p = params(usScreen);
    p.PageRect = TV5Rect{0, 0, 90, 300};
    draw(*row, p);
    EXPECT_EQ(at(50, 20), red);
    EXPECT_EQ(at(150, 20), blue);   // the second field lies wholly outside the page rectangle
}

TEST_F(DrawTest, OffsetsMoveEverything)
{
    auto c = framed();
    TDrawParams p = params(usScreen);
    p.OffsetX = 100;
    p.OffsetY = 50;
    draw(*c, p);
    EXPECT_EQ(at(110, 100), black);
    EXPECT_EQ(at(200, 100), yellow);
    EXPECT_EQ(at(50, 100), blue);
}

TEST_F(DrawTest, EmptyFieldStrikeOutReachesTheNamedContainer)
{
    // outer (200 × 150 at 0,0) holds mid (side by side) which holds the empty field.
    struct Case {
        int level;
        bool onOuter, onField;
    };
    const QList<Case> cases = {{7, true, false}, {1, false, true}, {4, false, false}};
    for (const Case& c : cases) {
        img.fill(white);
        auto outer = box(1, 200, 150);
        outer->Pools().SetColor(0, NoColor);
        auto mid = box(0, 60, 40);
        mid->Pools().SetColor(0, NoColor);
        auto field = box<TGrField>(0, 50, 30);
        field->Pools().SetColor(0, NoColor);
        field->FieldFlags |= ffStrikeRising;
        field->Type.StrikeOutLevel = uint8_t(c.level);
        add(*mid, std::move(field));
        add(*outer, std::move(mid));
        draw(*outer, params(usScreen));
        // The rising diagonal of outer runs from (2, 148) to (198, 2); probe it far from mid.
        const int x = 150, y = 148 - (x - 2) * 146 / 196;
        const bool outerStruck = inked(x - 2, y - 2, x + 3, y + 3) > 0;
        EXPECT_EQ(outerStruck, c.onOuter) << c.level;
        // The field's own diagonal runs from (2, 28) to (48, 2).
        EXPECT_EQ(inked(23, 13, 28, 18) > 0, c.onField) << c.level;
    }
}

TEST_F(DrawTest, FieldValueIsDrawnByItsAlignment)
{
    v5test::FakeDataField data(QStringLiteral("NAZWA"), 256, {Variant::fromString(QStringLiteral("MMM"))}, false);
    for (int alignment : {0, 1}) {
        img.fill(qRgb(255, 255, 255));
        auto f = box<TGrField>(0, 300, 40);
        f->Pools().SetColor(0, NoColor);
        f->Type.Font.Size = 16;
        f->Type.Alignment = uint8_t(alignment);
        f->BindDataField(&data);
        draw(*f, params(usScreen));
        const int left = inked(0, 0, 100, 40), right = inked(200, 0, 300, 40);
        EXPECT_EQ(left > 0, alignment == 0) << alignment;
        EXPECT_EQ(right > 0, alignment == 1) << alignment;

        img.fill(qRgb(255, 255, 255));
        TDrawParams p = params(usScreen);
        p.PrintData = 0;
        draw(*f, p);
        EXPECT_EQ(inked(0, 0, 300, 40), 0);
    }
}

TEST_F(DrawTest, LabelsLandInTheirRectangle)
{
    img.fill(qRgb(255, 255, 255));
    auto c = box(0, 300, 200);
    c->Pools().SetColor(0, NoColor);
    TPoolLabel& l = c->Pools().Labels.Add();
    l.SetText(QStringLiteral("WWW"));
    l.Font.Size = 14;
    l.Flags = (3 << 9) | (2 << 2);   // top strip, right-aligned
    l.BoundsRect = TRect{0, 0, 50, 30};
    TPoolLabel& bg = c->Pools().Labels.Add();
    bg.SetText(QString());
    bg.Flags = 5 << 9;               // bottom strip
    bg.BoundsRect = TRect{0, 0, 10, 19};
    bg.BgColor = Red;
    draw(*c, params(usScreen));
    EXPECT_EQ(inked(0, 0, 150, 178), 0);        // nothing on the left half
    EXPECT_GT(inked(150, 0, 300, 31), 0);       // the caption at the top right
    EXPECT_EQ(inked(150, 31, 300, 180), 0);
    EXPECT_EQ(at(150, 185), red);               // a 20-unit strip at the bottom
    EXPECT_EQ(at(150, 179), white);

    img.fill(qRgb(255, 255, 255));
    TDrawParams p = params(usScreen);
    p.PrintFills = 0;
    draw(*c, p);
    EXPECT_EQ(at(150, 185), white);             // label fills need fills on
    p.PrintLabels = 0;
    img.fill(qRgb(255, 255, 255));
    draw(*c, p);
    EXPECT_EQ(inked(0, 0, 300, 200), 0);
}

TEST(LabelPlacement, RectanglesAndStartingPoints)
{
    TPool pool;
    pool.SetLevelWidth(0, 200);
    pool.SetLevelHeight(0, 100);
    pool.SetPos(10, 20);
    TDrawParams p{};
    p.Zoom = 100;
    p.XMul = p.XDiv = p.YMul = p.YDiv = 254;
    TPoolLabel l;
    l.BoundsRect = TRect{5, 6, 45, 36};
    struct Case {
        int flags;
        TRect rect;
    };
    const QList<Case> cases = {
        {0, {15, 26, 55, 56}},            // free: moved by the anchor's corner
        {2 << 9, {10, 20, 51, 120}},      // left strip
        {3 << 9, {10, 20, 210, 51}},      // top strip: one unit more than the bounds' height
        {4 << 9, {169, 20, 210, 120}},    // right strip
        {5 << 9, {10, 89, 210, 120}},     // bottom strip
        {(3 << 9) | 0x100, {10, 20, 210, 120}},   // filling the anchor wins
    };
    for (const Case& c : cases) {
        l.Flags = c.flags;
        const TRect r = LabelRect(l, pool, p);
        EXPECT_EQ(r, c.rect) << c.flags;
    }

    // Two lines of 20 centred in a 100-high rectangle start 20 above its middle.
    l.Flags = 1 | (1 << 2);
    int x = 0, y = 0;
    LabelStart(l, TRect{0, 0, 100, 100}, 20, 2, x, y);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(x, 50);
    l.Flags = 2 | (2 << 2);
    LabelStart(l, TRect{0, 0, 100, 100}, 20, 2, x, y);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(x, 100);
}

TEST_F(DrawTest, JustifiedLabelSpreadsAllButHashEndedLines)
{
    img.fill(qRgb(255, 255, 255));
    auto c = box(0, 380, 100);
    c->Pools().SetColor(0, NoColor);
    TPoolLabel& l = c->Pools().Labels.Add();
    l.SetText(QStringLiteral("I I#\r\nI I"));
    l.Font.Size = 20;
    l.Flags = (1 << 9) | (3 << 2);   // whole anchor, justified
    draw(*c, params(usScreen));
    // Line one stays left-aligned without its "#"; line two reaches the right edge.
    EXPECT_EQ(inked(300, 0, 380, 30), 0);
    EXPECT_GT(inked(340, 36, 380, 80), 0);
    EXPECT_EQ(inked(100, 0, 300, 80), 0);
}

TEST_F(DrawTest, PictureNotStretchedTakesItsPixelSize)
{
    auto c = box(0, 300, 200);
    c->Pools().SetColor(0, NoColor);
    QImage red100(100, 50, QImage::Format_RGB32);
    red100.fill(red);
    TPoolPicture& pic = c->Pools().Pictures.Add();
    pic.Picture.SetImage(red100, pkBitmap);
    pic.Stretch = false;
    pic.Rect = TRect{20, 30, 20, 30};
    TDrawParams p = params(usScreen);
    c->Recalc(usScreen, &img, 100, 254, 254, 254, 254);
    EXPECT_EQ(PictureRect(pic, c->Pools().GetPool(usScreen), p), (TRect{20, 30, 120, 80}));
    draw(*c, p);
    EXPECT_EQ(at(21, 31), red);
    EXPECT_EQ(at(119, 79), red);
    EXPECT_EQ(at(121, 50), blue);

    img.fill(blue);
    p.PrintPictures = 0;
    draw(*c, p);
    EXPECT_EQ(at(50, 50), blue);
}

namespace {
struct OwnerCall {
    int calls = 0;
    int32_t l = 0, t = 0, r = 0, b = 0, row = -1;
    QByteArray name, table;
};
void ownerDraw(void* user, void* painter, int32_t l, int32_t t, int32_t r, int32_t b, const char* name,
               const char* table, int32_t row)
{
    auto* c = static_cast<OwnerCall*>(user);
    ++c->calls;
    c->l = l, c->t = t, c->r = r, c->b = b, c->row = row;
    c->name = name;
    c->table = table;
    static_cast<QPainter*>(painter)->fillRect(QRect(l, t, 5, 5), Qt::green);
}
}

TEST_F(DrawTest, OwnerDrawnContainerCallsBackWithItsRectangle)
{
    OwnerCall call;
    auto c = framed();
    c->Name = QStringLiteral(" wykres ");
    c->ContFlags |= cfOwnerDrawn;
    TDrawParams p = params(usScreen);
    p.PaintCallBack = &ownerDraw;
    p.UserObject = &call;
    p.OffsetX = 7;
    draw(*c, p);
    ASSERT_EQ(call.calls, 1);
    EXPECT_EQ(call.name, QByteArray("WYKRES"));
    EXPECT_EQ(call.table, QByteArray());
    EXPECT_EQ(call.row, 0);
    EXPECT_EQ(call.l, 10 + 7);   // the rectangle of level 3, moved by the offsets
    EXPECT_EQ(call.t, 10);
    EXPECT_EQ(call.r, 10 + 2 + 4 + 3 + 200 + 3 + 4 + 2 + 7);
    EXPECT_EQ(at(18, 11), qRgb(0, 255, 0));

    c->ContFlags &= uint8_t(~cfOwnerDrawn);
    draw(*c, p);
    EXPECT_EQ(call.calls, 1);
}

TEST_F(DrawTest, BarCodeFieldHandsItsValueToThePlugin)
{
    v5test::FakeDataField data(QStringLiteral("KOD"), 131328, {Variant::fromString(QStringLiteral("5901234123457"))},
                               false);
    auto f = box<TGrField>(0, 100, 40);
    f->BindDataField(&data);
    f->Type.TextFormat = QStringLiteral("EAN13");
    ASSERT_EQ(f->Type.Kind, tkBarCode);
    ASSERT_TRUE(LoadBarCodeLibrary(QStringLiteral(V5TEST_BARCODE_PLUGIN)));
    draw(*f, params(usScreen));
    QLibrary lib(QStringLiteral(V5TEST_BARCODE_PLUGIN));
    auto last = reinterpret_cast<const char* (*)()>(lib.resolve("LastDrawCall"));
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last(), "EAN13|5901234123457");
}
