// Layout of node trees: containers grow around their children, stack them along their axis and
// align them; pages keep the sheet's size; fields take their height from their type.
#include "GrDraw.h"
#include "GrField.h"
#include "GrNode.h"
#include "PrintPage.h"
#include "v5test.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QMap>

#include <cmath>

using namespace v5;

namespace {

// 1 logical unit = 1 device unit, unless a test asks otherwise.
TLayoutArgs unitArgs(QPaintDevice* dev, int zoom = 100)
{
    // The numbers after the zoom are a resolution and its divisor, first across and then down. A
    // length is scaled by zoom × resolution / (100 × divisor), here 100 × 254 / 25400 = 1, so a
    // zoom of 200 doubles it.
    return TLayoutArgs{usScreen, dev, zoom, 254, 254, 254, 254};
}

// Makes a container that belongs to no tree yet, with its designed client size in the logical
// pool. Kind 0 stacks its children side by side and kind 1 one below another; the alignment codes
// are 1 for the start, 2 for stretched and 3 for the end. Level 0 is the client, and level 5 the
// outside with all rings.
template <typename T = TGrCont>
std::unique_ptr<T> box(int contType, int w, int h, int hAlign = 1, int vAlign = 1)
{
    auto c = std::make_unique<T>();
    c->ContType = uint8_t(contType);
    TPool& p = c->Pools().GetPool(usLogical);
    p.SetLevelWidth(0, w);
    p.SetLevelHeight(0, h);
    c->Pools().HorzAlign = uint8_t(hAlign);
    c->Pools().VertAlign = uint8_t(vAlign);
    return c;
}

TGrNode* add(TGrNode& parent, std::unique_ptr<TGrNode> child)
{
    // The pointer is taken before the move, which empties the unique_ptr. The parent owns the
    // child from then on, so the pointer is good only while the tree lives.
    TGrNode* raw = child.get();
    // Index -1 puts the child after the others, and the tests count on this order for the places
    // they expect.
    parent.InsertChild(-1, std::move(child));
    return raw;
}

const TPool& screen(const TGrNode* n)
{
    // This pool holds results, not the design, so it means something only after a Recalc for the
    // screen.
    return n->Pools().GetPool(usScreen);
}

class LayoutTest : public ::testing::Test {
protected:
    // Layout needs a paint device but is not bounded by its size: containers far wider than these
    // ten pixels are measured on it.
    QImage dev{10, 10, QImage::Format_RGB32};
};

}

TEST_F(LayoutTest, SideBySideContainerGrowsToItsChildren)
{
    struct Case {
        QList<int> widths;
        int expected;
    };
    // The designed width of 100 is a minimum. 30 + 40 = 70 leaves it at 100, 30 + 40 + 50 raises
    // it to 120, and the last two cases stand on both sides of the limit: 100 fits and 101 grows.
    const QList<Case> cases = {{{30, 40, 50}, 120}, {{30, 40}, 100}, {{}, 100}, {{100}, 100}, {{101}, 101}};
    for (const Case& c : cases) {
        auto root = box(0, 100, 20);
        int32_t x = 0;
        QList<TGrNode*> kids;
        for (int w : c.widths)
            kids << add(*root, box(1, w, 10));
        root->Recalc(unitArgs(&dev));
        EXPECT_EQ(screen(root.get()).GetLevelWidth(0), c.expected) << c.widths.size();
        for (TGrNode* k : kids) {   // packed from the left in child order
            EXPECT_EQ(screen(k).GetAbsRect(5).Left, x);
            x += screen(k).GetLevelWidth(5);
        }
    }
}

TEST_F(LayoutTest, AlignmentCodesPackStretchAndPackAgainstTheEnd)
{
    // Along the stacking axis of each container kind: 1 from the start, 2 stretched over the
    // gap, 3 against the end.
    for (int kind : {0, 1}) {
        // Both roots measure 100 along their own axis. The children need 30 + 40 + 20 = 90, and
        // the 10 left over go to the stretched one, which becomes 50. The last one then starts at
        // 100 - 20 = 80.
        auto root = kind == 0 ? box(0, 100, 50) : box(1, 50, 100);
        const int sizes[] = {30, 40, 20};
        const int codes[] = {1, 2, 3};
        QList<TGrNode*> kids;
        // The code under test goes to the horizontal alignment in one kind and to the vertical one
        // in the other; the alignment across the axis stays at 1.
        for (int i = 0; i < 3; ++i)
            kids << add(*root, kind == 0 ? box(0, sizes[i], 10, codes[i], 1) : box(0, 10, sizes[i], 1, codes[i]));
        root->Recalc(unitArgs(&dev));
        auto start = [&](int i) { return kind == 0 ? screen(kids[i]).GetAbsRect(5).Left : screen(kids[i]).GetAbsRect(5).Top; };
        auto size = [&](int i) { return kind == 0 ? screen(kids[i]).GetLevelWidth(5) : screen(kids[i]).GetLevelHeight(5); };
        EXPECT_EQ(start(0), 0) << kind;
        EXPECT_EQ(start(1), 30) << kind;
        EXPECT_EQ(size(1), 50) << kind;
        EXPECT_EQ(start(2), 80) << kind;
        EXPECT_EQ(size(2), 20) << kind;
    }
}

TEST_F(LayoutTest, AlignmentAcrossTheAxisUsesTheClientArea)
{
    // A one-below-another container places children horizontally by their own code.
    auto root = box(1, 100, 0);
    TGrNode* left = add(*root, box(0, 20, 5, 1));
    TGrNode* right = add(*root, box(0, 20, 5, 3));
    TGrNode* wide = add(*root, box(0, 20, 5, 2));
    root->Recalc(unitArgs(&dev));
    EXPECT_EQ(screen(left).GetAbsRect(5).Left, 0);
    EXPECT_EQ(screen(right).GetAbsRect(5).Left, 80);
    EXPECT_EQ(screen(wide).GetAbsRect(5).Left, 0);
    EXPECT_EQ(screen(wide).GetLevelWidth(5), 100);
    EXPECT_EQ(screen(root.get()).GetLevelHeight(0), 15);   // stacked heights
    EXPECT_EQ(screen(right).GetAbsRect(5).Top, 5);
}

TEST_F(LayoutTest, NestedChildrenFollowTheirContainerAndRingsOffsetTheClient)
{
    auto root = box(0, 10, 10);
    // The widths go left, top, right, bottom: the client starts at 5 across and 7 down. The
    // designed width of 10 is too small and grows to the children's 40 + 34.
    root->Pools().GetPool(usLogical).SetRingWidths(rgMargins, MakeWidths(5, 7, 5, 7));
    add(*root, box(1, 40, 10));
    TGrNode* mid = add(*root, box(1, 30, 10));
    // Lines of 2 make this child 34 wide outside although its client is 30. Its own place is
    // counted from the outer edge, at 45, and its child starts inside the line, at 47.
    mid->Pools().GetPool(usLogical).SetRingWidths(rgOuterLines, MakeWidths(2, 2, 2, 2));
    TGrNode* leaf = add(*mid, box(1, 10, 10));
    root->Recalc(unitArgs(&dev));
    EXPECT_EQ(screen(mid).GetAbsRect(5).Left, 5 + 40);
    EXPECT_EQ(screen(mid).GetAbsRect(5).Top, 7);
    EXPECT_EQ(screen(leaf).GetAbsRect(5).Left, 5 + 40 + 2);
    EXPECT_EQ(screen(leaf).GetAbsRect(5).Top, 7 + 2);
    EXPECT_EQ(screen(root.get()).GetLevelWidth(5), 5 + 40 + 34 + 5);
}

TEST_F(LayoutTest, EmptyOneBelowAnotherContainerKeepsScaledWidthOnly)
{
    auto c = box(1, 100, 60);
    c->Recalc(unitArgs(&dev, 200));
    EXPECT_EQ(screen(c.get()).GetLevelWidth(0), 200);
    // The height of this kind is the sum of its children, so without any it is 0 and not the
    // designed 60 doubled by the zoom.
    EXPECT_EQ(screen(c.get()).GetLevelHeight(0), 0);
}

TEST_F(LayoutTest, ScaleFollowsZoomAndResolution)
{
    auto c = box(0, 254, 127);
    // Across and down have their own resolutions, 96 and 600, so a mix-up of the two would show in
    // both results.
    c->Recalc(TLayoutArgs{usPrinter, &dev, 50, 96, 254, 600, 254});
    const TPool& p = c->Pools().GetPool(usPrinter);
    EXPECT_EQ(p.GetLevelWidth(0), 48);    // 254 × 50 × 96 / 25400
    EXPECT_EQ(p.GetLevelHeight(0), 150);  // 127 × 50 × 600 / 25400
    // Each pool keeps its own results, so a tree can hold a screen and a printer layout side by
    // side, both computed from the unchanged logical pool.
    EXPECT_EQ(screen(c.get()).GetLevelWidth(0), 0);   // only the pool asked for is computed
    EXPECT_EQ(c->Pools().GetPool(usLogical).GetLevelWidth(0), 254);
}

TEST_F(LayoutTest, InvisibleContainerIsLaidOutOnlyInDisplayModeOne)
{
    // A new tree for each mode, so that sizes computed in one round cannot stay behind and pass
    // for results of the next.
    for (int mode : {0, 1}) {
        auto root = box(0, 100, 20);
        TGrNode* kid = add(*root, box(1, 150, 10));
        root->SetVisible(false);
        root->SetDisplayMode(uint8_t(mode));
        root->Recalc(unitArgs(&dev));
        // In mode 1 the hidden container behaves as a visible one and grows from 100 to its
        // child's 150. In mode 0 nothing is computed, not even for the child, which is itself
        // visible.
        EXPECT_EQ(screen(root.get()).GetLevelWidth(0), mode == 1 ? 150 : 0) << mode;
        EXPECT_EQ(screen(kid).GetLevelWidth(5), mode == 1 ? 150 : 0) << mode;
    }
}

TEST_F(LayoutTest, UnknownContainerKindMeasuresNothingButAlignsChildren)
{
    auto root = box(1, 100, 0);
    auto odd = box(7, 50, 50);
    // The child is added before its container moves into the root. Only the ownership moves, so
    // both raw pointers stay good.
    TGrNode* grand = add(*odd, box(1, 10, 10, 3));
    TGrNode* oddRaw = add(*root, std::move(odd));
    root->Recalc(unitArgs(&dev));
    // The designed width of 50 is not used either, so the client stays empty and a child aligned
    // to its end begins to the left of it.
    EXPECT_EQ(screen(oddRaw).GetLevelWidth(0), 0);
    // Its child is still aligned (against the end of its zero-wide client).
    EXPECT_EQ(screen(grand).GetAbsRect(5).Left, screen(oddRaw).GetAbsRect(0).Right - screen(grand).GetLevelWidth(5));
}

TEST_F(LayoutTest, PageIsOneSheetWhateverItsContent)
{
    struct Case {
        int orientation, paperSize, contentHeight;
        int width, height;
    };
    // Inner lines of 1 on every side belong to the page's defaults.
    const QList<Case> cases = {
        {0, 0, 100, 2102, 2972},
        {1, 0, 100, 2972, 2102},
        {0, 0, 5000, 2102, 2972},
    };
    for (const Case& c : cases) {
        TGrPage page;
        page.Orientation = uint8_t(c.orientation);
        page.PaperSize = uint8_t(c.paperSize);
        add(page, box(0, 500, c.contentHeight));
        page.Recalc(unitArgs(&dev));
        EXPECT_EQ(screen(&page).GetLevelWidth(3), c.width) << c.orientation;
        EXPECT_EQ(screen(&page).GetLevelHeight(3), c.height) << c.orientation;
    }
}

TEST_F(LayoutTest, PageContentHeightAndFreeSizedPaper)
{
    TGrPage page;
    add(page, box(0, 500, 5000));
    page.Recalc(unitArgs(&dev));
    const int rings = 2;   // the inner line ring, top and bottom
    // The sheet stays at its size, but the page still reports how much its content needs: 5000 + 2
    // - 10 = 4992.
    EXPECT_EQ(page.ContentHeight, 5000 + rings - 10);

    TGrPage free;
    // With this paper size the height follows the content, 5000 and the two lines, instead of
    // stopping at one sheet.
    free.PaperSize = 5;
    add(free, box(0, 500, 5000));
    free.Recalc(unitArgs(&dev));
    EXPECT_GT(free.Pools().GetPool(usScreen).GetLevelHeight(3), 2972);
    EXPECT_EQ(free.Pools().GetPool(usScreen).GetLevelHeight(3), 5000 + rings);
}

TEST_F(LayoutTest, FieldHeightFollowsItsType)
{
    QImage img(10, 10, QImage::Format_RGB32);
    // 3780 dots per metre are 96 to the inch. The resolution is set by hand because font heights
    // are measured on this device.
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    auto field = std::make_unique<TGrField>();
    field->Pools().GetPool(usLogical).SetLevelWidth(0, 400);
    field->Pools().GetPool(usLogical).SetLevelHeight(0, 7);
    // Called before the first measurement, since the heights expected below are all built from
    // that one line height.
    PinEngineFonts();
    const double line = field->Type.LineHeight(&img, 100);
    // The designed height must be smaller than one line, or the first check could not tell the two
    // apart.
    ASSERT_GT(line, 7);
    // Heights are rounded up to whole units. The small amount taken off keeps a product that is a
    // hair above a whole number through rounding errors from gaining a unit.
    const auto lines = [&](double n) { return int(std::ceil(n * line - 1e-6)); };

    field->Recalc(unitArgs(&img));
    EXPECT_EQ(screen(field.get()).GetLevelHeight(0), 7);   // the designed height
    EXPECT_EQ(screen(field.get()).GetLevelWidth(0), 400);

    field->Type.FixedLineCount = 3;
    field->Recalc(unitArgs(&img));
    EXPECT_EQ(screen(field.get()).GetLevelHeight(0), lines(3));

    // The line count is still 3 from the step before, so a height of one line shows which setting
    // wins.
    field->Type.AutoHeight = true;   // wins over the line count
    field->Recalc(unitArgs(&img));
    EXPECT_EQ(screen(field.get()).GetLevelHeight(0), lines(1));   // an empty value is one line

    v5test::FakeDataField data(QStringLiteral("OPIS"), 256,
                               {Variant::fromString(QStringLiteral("jeden dwa trzy cztery pięć sześć siedem osiem dziewięć "
                                                        "dziesięć jedenaście dwanaście trzynaście"))},
                               false);
    field->BindDataField(&data);
    // At this scale 60 logical units are 60 device units, the width given to WrappedLines below,
    // so both break the text alike.
    field->Pools().GetPool(usLogical).SetLevelWidth(0, 60);
    field->Recalc(unitArgs(&img));
    const int h = screen(field.get()).GetLevelHeight(0);
    const QStringList wrapped = field->Type.WrappedLines(&img, field->ShownText(), 100, 60);
    // Guards the next check: a text that fitted on one line would not show that the height follows
    // the wrapping.
    EXPECT_GE(wrapped.size(), 4);   // wrapped at word boundaries in 60 pixels
    EXPECT_EQ(h, lines(wrapped.size()));
}

// A word wider than its field breaks where it must, as in an edit control, rather than being cut
// at the field's edge: a figure is never shown without its first digits.
TEST_F(LayoutTest, AWordWiderThanItsFieldBreaksWhereItMust)
{
    PinEngineFonts();
    TGrType type;
    QImage img(10, 10, QImage::Format_RGB32);
    // A resolution of 600 dots per inch, so the 120 units of the field are a fifth of an inch and
    // a figure of about 350 needs at least three lines.
    img.setDotsPerMeterX(qRound(600 / 0.0254));
    img.setDotsPerMeterY(qRound(600 / 0.0254));
    const int width = 120;   // device units; the figure takes about 350 at 8 points
    const QStringList lines = type.WrappedLines(&img, QStringLiteral("1234567.8901 zł"), 100, width);
    ASSERT_GE(lines.size(), 3);
    // Joined with nothing between them the lines give back the whole text, its space included, so
    // a break neither drops nor adds a character.
    EXPECT_EQ(lines.join(QString()), QStringLiteral("1234567.8901 zł"));
    const QFontMetricsF fm(type.ZoomedFont(100), &img);
    for (const QString& l : lines)
        EXPECT_LE(fm.horizontalAdvance(l.trimmed()), width * 1.02) << l.toStdString();
}

// A text takes the same share of a page on every device: the engine divides pages at the
// screen's resolution and prints them at the printer's, where fonts of whole pixel sizes
// would make lines several per cent shorter or longer.
TEST_F(LayoutTest, AFieldIsAsHighOnEveryDevice)
{
    PinEngineFonts();
    v5test::FakeDataField data(QStringLiteral("OPIS"), 256,
                               {Variant::fromString(QStringLiteral("Skucie tynków wewnętrznych ze ścian i sufitów wraz "
                                                        "z wywiezieniem gruzu na odległość do 1 km, 9000101-0"))},
                               false);
    // Small sizes suffer most from whole pixels: 7 points at 96 dots per inch are 9.33 pixels, and
    // rounding to 9 would make the lines nearly 4 per cent shorter.
    for (const int size : {6, 7, 8, 9}) {
        auto field = std::make_unique<TGrField>();
        field->Type.Font.Name = QStringLiteral("DejaVu Sans");
        field->Type.Font.Size = int16_t(size);
        field->Type.AutoHeight = true;
        field->Pools().GetPool(usLogical).SetLevelWidth(0, 430);
        field->BindDataField(&data);
        QMap<int, double> tenths;   // logical height at each resolution
        for (const int dpi : {96, 300, 600, 1200}) {
            QImage img(10, 10, QImage::Format_RGB32);
            // The device and the layout arguments must state the same resolution, as the fonts are
            // measured on the first and lengths are scaled by the second.
            img.setDotsPerMeterX(qRound(dpi / 0.0254));
            img.setDotsPerMeterY(qRound(dpi / 0.0254));
            field->Recalc(TLayoutArgs{usPrinter, &img, 100, dpi, 254, dpi, 254});
            // Turns the height back into logical units: at zoom 100 a logical unit is dpi / 254
            // device units.
            tenths[dpi] = field->Pools().GetPool(usPrinter).GetLevelHeight(0) * 254.0 / dpi;
        }
        // Each resolution is held against 600. At 96 the allowance is 254 / 96 + 254 / 600, about
        // 3.1 tenths of a millimetre, while 6 points alone are about 21, so one line more or less
        // cannot pass.
        for (const int dpi : {96, 300, 1200})
            // Within the device unit the height is rounded up to.
            EXPECT_NEAR(tenths[dpi], tenths[600], 254.0 / dpi + 254.0 / 600) << size << " pt at " << dpi;
    }
}

TEST_F(LayoutTest, KeepScreenHeightHoldsTheEditedHeightOnScreenOnly)
{
    auto field = std::make_unique<TGrField>();
    field->Pools().GetPool(usLogical).SetLevelWidth(0, 100);
    field->Pools().GetPool(usLogical).SetLevelHeight(0, 20);
    field->Recalc(unitArgs(&dev));
    // The height is set after a first layout, as an edit on screen would do, and the flag stops
    // the next Recalc from overwriting it. The logical pool still says 20, which is what the
    // printer gets.
    field->SetClientHeight(usScreen, 55);
    field->SetKeepScreenHeight(true);
    field->Recalc(unitArgs(&dev));
    EXPECT_EQ(screen(field.get()).GetLevelHeight(0), 55);
    field->Recalc(TLayoutArgs{usPrinter, &dev, 100, 254, 254, 254, 254});
    EXPECT_EQ(field->Pools().GetPool(usPrinter).GetLevelHeight(0), 20);
}

TEST_F(LayoutTest, HiddenFieldHasNoSize)
{
    auto root = box(0, 10, 10);
    auto f = std::make_unique<TGrField>();
    f->Pools().GetPool(usLogical).SetLevelWidth(0, 80);
    f->Pools().GetPool(usLogical).SetLevelHeight(0, 30);
    f->SetVisible(false);
    TGrNode* field = add(*root, std::move(f));
    root->Recalc(unitArgs(&dev));
    // The outer size is zero, so no ring takes room either, and the container around it stays at
    // 10 instead of growing to 80.
    EXPECT_EQ(screen(field).OuterSize(), (TSize32{0, 0}));
    EXPECT_EQ(screen(root.get()).GetLevelWidth(0), 10);
}

TEST_F(LayoutTest, BadScaleIsAnErrorNotAWrongLayout)
{
    auto field = std::make_unique<TGrField>();
    field->Pools().GetPool(usLogical).SetLevelHeight(0, 10);
    EXPECT_ANY_THROW(field->Recalc(TLayoutArgs{usScreen, &dev, 70000, 254, 254, 254, 254}));
    EXPECT_ANY_THROW(field->Recalc(TLayoutArgs{usScreen, &dev, 100, 254, 0, 254, 254}));   // divide by zero
    // The logical pool is the source of every layout and cannot be its target: results written
    // there would replace the design they are computed from.
    EXPECT_ANY_THROW(field->Recalc(TLayoutArgs{usLogical, &dev, 100, 254, 254, 254, 254}));
    // Checked after all three failures, the last of which named this very pool as its target.
    EXPECT_EQ(field->Pools().GetPool(usLogical).GetLevelHeight(0), 10);   // the design is untouched
}
