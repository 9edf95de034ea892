// Node geometry pools, attribute sets, labels and pictures.
#include "GrPools.h"
#include "IOBinBuf.h"
#include "PrintPage.h"
#include "V5Errors.h"
#include "v5test.h"

#include <QImage>

#include <utility>

#include <gtest/gtest.h>

using namespace v5;
using v5test::errorOf;

namespace {

// Level 0 is the client area and level 5 the outer edge, with one ring between each two
// neighbouring levels. The outer corner stays at the pool's position, so a wider ring moves the
// client inwards and pushes the right and bottom edges out.
TEST(V5Pool, RingsAroundTheClientArea)
{
    TPool p;
    p.SetLevelWidth(0, 100);
    p.SetLevelHeight(0, 50);
    p.SetRingWidths(rgMargins, TWidths{5, 5, 5, 5});
    // Margins of 5 put the client's corner at 5, 5 and its far edges at 5 + 100 = 105 and 5 + 50 =
    // 55. The outer size becomes 5 + 100 + 5 by 5 + 50 + 5.
    EXPECT_EQ(p.Rect(0), (TRect{5, 5, 105, 55}));
    EXPECT_EQ(p.Rect(5), (TRect{0, 0, 110, 60}));
    // The same widths a second time change nothing.
    p.SetRingWidths(rgMargins, TWidths{5, 5, 5, 5});
    EXPECT_EQ(p.Rect(0), (TRect{5, 5, 105, 55}));
    EXPECT_EQ(p.Rect(5), (TRect{0, 0, 110, 60}));

    // Each ring keeps its own widths while the others change; the client keeps its size.
    p.SetRingWidths(rgOuterLines, TWidths{1, 2, 3, 4});
    p.SetRingWidths(rgClientLines, TWidths{2, 2, 2, 2});
    EXPECT_EQ(p.GetRingWidths(rgMargins), (TWidths{5, 5, 5, 5}));
    EXPECT_EQ(p.GetRingWidths(rgOuterLines), (TWidths{1, 2, 3, 4}));
    EXPECT_EQ(p.GetLevelWidth(0), 100);
    EXPECT_EQ(p.GetLevelHeight(0), 50);
    EXPECT_EQ(p.Rect(5).Left, 0);
    // The left and right widths of each ring add up: 100 of client, 5 + 5 of margins, 1 + 3 of
    // outer lines and 2 + 2 of client lines make 118.
    EXPECT_EQ(p.GetLevelWidth(5), 100 + 10 + 4 + 4);

    // Setting the outer width keeps every ring and stretches the client.
    p.SetLevelWidth(5, 200);
    // The rings take 18 of the 200, which leaves 182.
    EXPECT_EQ(p.GetLevelWidth(0), 182);
    EXPECT_EQ(p.GetRingWidths(rgOuterLines), (TWidths{1, 2, 3, 4}));
}

// A position is relative to the anchor, and the absolute one is the sum along the chain of
// anchors. SetAbsLeft and SetAbsTop work backwards: they subtract what the anchors contribute and
// store the rest as the pool's own position.
TEST(V5Pool, AbsolutePositionFollowsTheAnchors)
{
    TPool a, b, c;
    a.SetPos(50, 1);
    b.SetAnchor(&a);
    b.SetPos(100, 2);
    c.SetAnchor(&b);
    c.SetPos(7, 3);
    // 50 + 100 + 7 across and 1 + 2 + 3 down.
    EXPECT_EQ(c.GetAbsLeft(), 157);
    EXPECT_EQ(c.GetAbsTop(), 6);
    c.SetAbsLeft(157);
    EXPECT_EQ(c.Left(), 7);
    c.SetAbsTop(0);
    // The anchors already contribute 1 + 2, so an absolute top of 0 needs an own top of -3.
    EXPECT_EQ(c.Top(), -3);
    c.SetLevelWidth(0, 10);
    c.SetLevelHeight(0, 10);
    EXPECT_EQ(c.GetAbsRect(0), (TRect{157, 0, 167, 10}));
    // c covers 157 to 167 across and 0 to 10 down, so the two share the area from 160, 5 to 167,
    // 10.
    EXPECT_TRUE(c.IntersectsOuter(TRect{160, 5, 200, 200}));
    EXPECT_FALSE(c.IntersectsOuter(TRect{167, 0, 200, 10}));   // touching edges do not intersect
    c.SetVisible(false);
    // The rectangle is the one that did intersect above; a hidden pool intersects nothing.
    EXPECT_FALSE(c.IntersectsOuter(TRect{160, 5, 200, 200}));
}

// Sizes are multiplied by 96 / 254 at 100 percent. Rounding alone would lose a line one unit wide,
// so line rings get a lower limit of 1 while margins follow the plain rounding.
TEST(V5Pool, ScalingKeepsThinLinesVisible)
{
    TPool logical;
    logical.SetLevelWidth(0, 254);
    logical.SetLevelHeight(0, 127);
    logical.SetRingWidths(rgOuterLines, TWidths{1, 1, 1, 1});
    logical.SetRingWidths(rgMargins, TWidths{1, 1, 1, 1});
    logical.SetRingWidths(rgOffsets, TWidths{0, 0, 0, 0});
    TPool screen;
    screen.ScaleFrom(logical, 100, 254, 96, 254, 96);
    // 254 * 96 / 254 = 96, and for the height 127 * 96 / 254 = 48.
    EXPECT_EQ(screen.GetLevelWidth(0), 96);
    EXPECT_EQ(screen.GetLevelHeight(0), 48);
    EXPECT_EQ(screen.GetRingWidths(rgOuterLines), (TWidths{1, 1, 1, 1}));   // 0.378 raised to 1
    EXPECT_EQ(screen.GetRingWidths(rgMargins), (TWidths{0, 0, 0, 0}));      // a space may vanish
    EXPECT_EQ(screen.GetRingWidths(rgOffsets), (TWidths{0, 0, 0, 0}));
    EXPECT_EQ(screen.Rect(5).Left, 0);
}

TEST(V5Pool, ArithmeticIsOverflowCheckedAndLevelsRangeChecked)
{
    TPool p;
    p.SetLevelWidth(0, INT32_MAX - 1);
    // The left width alone would still fit, giving exactly INT32_MAX; the right one takes the sum
    // one past it. The change has to be refused as a whole, not stopped halfway with one side
    // stored.
    EXPECT_THROW(p.SetRingWidths(rgMargins, TWidths{1, 0, 1, 0}), q7::EMathError);
    EXPECT_EQ(p.GetLevelWidth(0), INT32_MAX - 1);   // a failed change leaves the pool as it was
    EXPECT_EQ(p.Rect(5).Right, INT32_MAX - 1);
    // Levels run from 0 to 5 and rings from 0 to 4, so 6 and 5 are the first indexes past the end.
    EXPECT_THROW(p.Rect(6), q7::ERangeError);
    EXPECT_THROW(p.GetRingWidths(5), q7::ERangeError);
    EXPECT_THROW(p.GetLevelWidth(-1), q7::ERangeError);
    TPool big;
    big.SetLevelWidth(0, 2000000000);
    TPool scaled;
    // 2000000000 * 5 * 600 / 254 is about 23.6 thousand million, far above what 32 bits hold.
    EXPECT_THROW(scaled.ScaleFrom(big, 500, 254, 600, 254, 600), q7::EMathError);
}

// Gives the stored form of a pool as a file of the given version has it. The visibility flag is
// the last byte of the record and exists from 1.12 on, so an older record is the current one less
// that byte. Each number is different, so a swapped pair would show on reading.
QByteArray poolRecord(int minor, bool visible)
{
    TPool p;
    p.SetPos(11, 12);
    p.SetLevelWidth(0, 300);
    p.SetLevelHeight(0, 40);
    p.SetRingWidths(rgOffsets, TWidths{1, 2, 3, 4});
    p.SetRingWidths(rgMargins, TWidths{5, 6, 7, 8});
    p.SetRingWidths(rgOuterLines, TWidths{9, 10, 11, 12});
    p.SetRingWidths(rgInnerLines, TWidths{13, 14, 15, 16});
    p.SetRingWidths(rgClientLines, TWidths{17, 18, 19, 20});
    p.SetVisible(visible);
    TIOBinBuf b;
    p.SaveToBuf(b);
    QByteArray bytes = b.Bytes();
    return minor >= 12 ? bytes : bytes.left(bytes.size() - 1);
}

TEST(V5Pool, RecordByVersion)
{
    struct Case {
        int minor;
        bool saved;
        bool read;
    };
    // The two oldest cases save a hidden pool but read a visible one: their record has no flag,
    // and a pool without one counts as visible. From 1.12 on the stored flag decides.
    const Case cases[] = {{11, false, true}, {0, false, true}, {12, false, false}, {13, false, false}, {14, true, true}};
    for (const auto& c : cases) {
        QByteArray bytes = poolRecord(c.minor, c.saved);
        // Two coordinates, two sizes and five rings of four widths are 24 numbers of 4 bytes, 96
        // in all, and the flag makes 97.
        EXPECT_EQ(bytes.size(), c.minor >= 12 ? 97 : 96);
        TIOBinBuf b;
        b.SetBytes(bytes);
        b.VerMajor = 1;
        b.VerMinor = c.minor;
        TPool p;
        p.LoadFromBuf(b);
        EXPECT_EQ(p.Visible(), c.read) << c.minor;
        EXPECT_EQ(p.Left(), 11);
        EXPECT_EQ(p.GetLevelWidth(0), 300);
        EXPECT_EQ(p.GetRingWidths(rgInnerLines), (TWidths{13, 14, 15, 16}));
        EXPECT_EQ(p.GetRingWidths(rgClientLines), (TWidths{17, 18, 19, 20}));
        EXPECT_EQ(p.Rect(5).Left, 0);
        // The reader must stop exactly at the end of the record; in a real file the next record
        // starts there.
        EXPECT_EQ(b.Position(), bytes.size());
    }
    TIOBinBuf b;
    b.SetBytes(poolRecord(13, true));
    b.VerMajor = 1;
    b.VerMinor = 15;
    TPool p;
    // errorOf returns the text of the error raised by the lambda, so the test pins the message as
    // well as the refusal.
    EXPECT_EQ(errorOf([&] { p.LoadFromBuf(b); }), QStringLiteral("Nieznana wersja pliku: 1.15"));
}

TEST(V5Pools, DefaultsColoursAndAnchors)
{
    TPools s;
    EXPECT_EQ(s.HorzAlign, 1);
    EXPECT_EQ(s.VertAlign, 1);
    EXPECT_EQ(s.Colors(), DefaultColors);
    // 16777215 is 0xFFFFFF, white; colour 1 is black.
    EXPECT_EQ(s.Color(0), 16777215);
    EXPECT_EQ(s.Color(1), 0);
    for (int r = 0; r <= 4; ++r)
        EXPECT_EQ(s.GetPool(0).GetRingWidths(r), TWidths{});   // black lines, but none drawn
    EXPECT_THROW(s.Color(6), q7::ERangeError);
    EXPECT_THROW(s.SetColor(-1, 0), q7::ERangeError);

    TPools other;
    s.SetAnchor(&other);
    // Anchoring a set anchors each pool to the pool of the same unit system in the other set.
    EXPECT_EQ(s.GetPool(2).Anchor(), &other.GetPool(2));
    s.SetAnchor(nullptr);
    // A null anchor is ignored: the pools stay tied to the previous set.
    EXPECT_EQ(s.GetPool(1).Anchor(), &other.GetPool(1));
}

// The screen pool is made on first use; made late, it must be what an early one would have
// become: anchored where the set was anchored, hidden if the set was hidden, re-anchored with it.
TEST(V5Pools, ScreenPoolMadeLateTakesTheAnchorAndTheVisibility)
{
    TPools root, mid, leaf;
    mid.SetAnchor(&root);
    leaf.SetAnchor(&mid);
    leaf.SetVisible(false);
    // Only the printer pool gets this position. If the screen pools were chained to it by mistake,
    // the 7 and 9 would spoil the sums 111 and 222 below.
    root.GetPool(usPrinter).SetPos(7, 9);

    // The leaf's screen pool chains through the middle set's (made with it) to the root's.
    root.GetPool(usScreen).SetPos(100, 200);
    mid.GetPool(usScreen).SetPos(10, 20);
    TPool& screen = leaf.GetPool(usScreen);
    EXPECT_EQ(screen.Anchor(), &mid.GetPool(usScreen));
    EXPECT_EQ(mid.GetPool(usScreen).Anchor(), &root.GetPool(usScreen));
    screen.SetPos(1, 2);
    EXPECT_EQ(screen.GetAbsLeft(), 111);   // 1 + 10 + 100
    EXPECT_EQ(screen.GetAbsTop(), 222);    // 2 + 20 + 200
    EXPECT_FALSE(screen.Visible());
    EXPECT_FALSE(leaf.GetPool(usLogical).Visible());
    EXPECT_FALSE(leaf.GetPool(usPrinter).Visible());

    // Shown again and anchored elsewhere: all three pools follow, the screen pool included.
    leaf.SetVisible(true);
    TPools other;
    other.GetPool(usScreen).SetPos(1000, 0);
    leaf.SetAnchor(&other);
    EXPECT_TRUE(screen.Visible());
    // The existing pool is anchored anew rather than replaced, so a reference taken earlier stays
    // valid.
    EXPECT_EQ(&leaf.GetPool(usScreen), &screen);
    EXPECT_EQ(screen.Anchor(), &other.GetPool(usScreen));
    // The pool's own left of 1 survives the new anchor: 1 + 1000.
    EXPECT_EQ(screen.GetAbsLeft(), 1001);

    // A set that was never anchored nor hidden gets a plain visible pool at the origin.
    const TPools plain;
    // The set is const, so the late pool must also be available through const access.
    EXPECT_EQ(plain.GetPool(usScreen).Anchor(), nullptr);
    EXPECT_TRUE(plain.GetPool(usScreen).Visible());
    EXPECT_EQ(plain.LineWidthSums(), TWidths{});
}

TEST(V5Pools, LineWidthSumsOfTheScreenPool)
{
    TPools s;
    TPool& screen = s.GetPool(usScreen);
    screen.SetRingWidths(rgOuterLines, TWidths{1, 2, 3, 4});
    screen.SetRingWidths(rgInnerLines, TWidths{10, 20, 30, 40});
    screen.SetRingWidths(rgClientLines, TWidths{100, 200, 300, 400});
    screen.SetRingWidths(rgMargins, TWidths{1000, 1000, 1000, 1000});
    // Each side is summed over the three line rings, for the left 1 + 10 + 100. Margins are
    // spaces, so their 1000 must not appear.
    EXPECT_EQ(s.LineWidthSums(), (TWidths{111, 222, 333, 444}));
}

TEST(V5Labels, TextLinesCaptionAndBitFields)
{
    TPoolLabel l;
    l.SetText(QStringLiteral("one\r\ntwo  \rthree\n\r\n"));
    // CR LF, a lone CR and a lone LF each end one line. Spaces at a line's end are kept, and the
    // final CR LF closes the empty fourth line without opening a fifth.
    EXPECT_EQ(l.Text, (QStringList{QStringLiteral("one"), QStringLiteral("two  "), QStringLiteral("three"), QString()}));
    // Caption joins the lines with CR LF whatever separated them before, and drops the empty line
    // at the end.
    EXPECT_EQ(l.Caption(), QStringLiteral("one\r\ntwo  \r\nthree"));

    struct Case {
        uint32_t flags;
        int vert, horz, anchor;
        bool fills;
        int placement, chars, lines;
    };
    // Bits 0 and 1 hold the vertical alignment and bits 2 and 3 the horizontal one: 0x1E gives 2
    // and 3. Bits 4 and 5 choose the anchor level, where 1 means level 3, 2 means level 0, and 0
    // or 3 mean level 5. Placement sits in bits 9 and 10. The two top bytes are signed: in
    // 0xFE050000, 0x05 is a character spacing of 5 and 0xFE a line spacing of -2.
    const Case cases[] = {
        {0x00000000, 0, 0, 5, false, 0, 0, 0},
        {0x00000007, 3, 1, 5, false, 0, 0, 0},
        {0x0000001E, 2, 3, 3, false, 0, 0, 0},
        {0x00000120, 0, 0, 0, true, 0, 0, 0},
        {0x00000630, 0, 0, 5, false, 3, 0, 0},
        {0xFE050000, 0, 0, 5, false, 0, 5, -2},
        {0x03FB0000, 0, 0, 5, false, 0, -5, 3},
    };
    for (const auto& c : cases) {
        l.Flags = int32_t(c.flags);
        EXPECT_EQ(l.VertAlignment(), c.vert) << std::hex << c.flags;
        EXPECT_EQ(l.HorzAlignment(), c.horz) << std::hex << c.flags;
        EXPECT_EQ(l.AnchorLevel(), c.anchor) << std::hex << c.flags;
        EXPECT_EQ(l.FillsAnchor(), c.fills) << std::hex << c.flags;
        EXPECT_EQ(l.Placement(), c.placement) << std::hex << c.flags;
        EXPECT_EQ(l.CharSpacing(), c.chars) << std::hex << c.flags;
        EXPECT_EQ(l.LineSpacing(), c.lines) << std::hex << c.flags;
    }
}

TEST(V5Labels, NewLabelFontAndRecordByVersion)
{
    TPoolLabels list;
    TPoolLabel& l = list.Add();
    EXPECT_EQ(l.Font.Name, QStringLiteral("Arial"));
    EXPECT_EQ(l.Font.Size, 7);
    EXPECT_EQ(l.Font.Charset, 238);
    EXPECT_EQ(l.BgColor, NoColor);
    l.SetText(QStringLiteral("Suma\r\nrazem"));
    l.BgColor = 255;
    l.Angle = 900;
    l.BoundsRect = TRect{1, 2, 3, 4};
    TIOBinBuf b;
    list.SaveToBuf(b);

    TIOBinBuf r12;
    // The same saved bytes are read twice, first as version 1.12 and then, shortened, as 1.11.
    r12.SetBytes(b.Bytes());
    r12.VerMajor = 1;
    r12.VerMinor = 12;
    TPoolLabels back;
    back.Add();
    back.Add();
    back.LoadFromBuf(r12);
    ASSERT_EQ(back.Count(), 1);   // the present labels are replaced
    EXPECT_EQ(back.Items(0).BgColor, 255);
    EXPECT_EQ(back.Items(0).Text, (QStringList{QStringLiteral("Suma"), QStringLiteral("razem")}));
    EXPECT_EQ(back.Items(0).Angle, 900);

    TIOBinBuf r11;
    // The background colour is the last field of a label record. It can be cut off the end of the
    // buffer only because the list holds a single label.
    r11.SetBytes(b.Bytes().left(b.Bytes().size() - 4));   // no background colour in 1.11
    r11.VerMajor = 1;
    r11.VerMinor = 11;
    back.LoadFromBuf(r11);
    // The list held a label with colour 255 just before, so NoColor shows that nothing of the old
    // label is carried over.
    EXPECT_EQ(back.Items(0).BgColor, NoColor);
    EXPECT_EQ(r11.Position(), r11.Bytes().size());
    EXPECT_THROW(back.Items(1), q7::ERangeError);
}

// The lists are made with their first item; an empty list, never filled or cleared, reads,
// writes and refuses indexes like a filled one.
TEST(V5Labels, EmptyAndClearedListsBehaveAlike)
{
    TPoolLabels labels;
    TPoolPictures pictures;
    EXPECT_EQ(labels.Count(), 0);
    EXPECT_EQ(pictures.Count(), 0);
    EXPECT_THROW(labels.Items(0), q7::ERangeError);
    EXPECT_THROW(std::as_const(pictures).Items(0), q7::ERangeError);

    TIOBinBuf empty;
    labels.SaveToBuf(empty);
    pictures.SaveToBuf(empty);
    EXPECT_EQ(empty.Bytes().size(), 8);   // two counts of 0

    labels.Add().SetText(QStringLiteral("A"));
    pictures.Add().Reserved1 = 5;
    ASSERT_EQ(labels.Count(), 1);
    ASSERT_EQ(pictures.Count(), 1);
    labels.Clear();
    pictures.Clear();
    EXPECT_EQ(labels.Count(), 0);
    EXPECT_EQ(pictures.Count(), 0);
    EXPECT_THROW(labels.Items(0), q7::ERangeError);

    // Reading an empty list over a filled one leaves it empty.
    labels.Add();
    TIOBinBuf r;
    r.SetBytes(empty.Bytes());
    r.VerMajor = 1;
    r.VerMinor = 12;
    // One buffer serves both lists: the labels take the first count and the pictures the next.
    labels.LoadFromBuf(r);
    pictures.LoadFromBuf(r);
    EXPECT_EQ(labels.Count(), 0);
    EXPECT_EQ(pictures.Count(), 0);
}

TEST(V5Pictures, RecordKeepsEveryFieldAndRefusesUnknownTypes)
{
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::blue);
    TPoolPictures list;
    TPoolPicture& p = list.Add();
    EXPECT_TRUE(p.Stretch);
    EXPECT_FALSE(p.Transparent);
    p.Picture.SetImage(image, pkBitmap);
    p.Rect = TRect{20, 30, 20, 30};
    p.Stretch = false;
    p.Transparent = true;
    p.Align = 2;
    p.Reserved1 = -7;
    TIOBinBuf b;
    list.SaveToBuf(b);
    // Reading has to start at the first byte of what was just written.
    b.Rewind();
    b.VerMajor = 1;
    b.VerMinor = 13;
    TPoolPictures back;
    back.LoadFromBuf(b);
    ASSERT_EQ(back.Count(), 1);
    const TPoolPicture& q = back.Items(0);
    EXPECT_TRUE(q.Picture == p.Picture);
    EXPECT_EQ(q.Picture.Image().size(), QSize(100, 50));
    EXPECT_TRUE(q.Transparent);
    EXPECT_FALSE(q.Stretch);
    // The stored Align of 2 stands for anchor level 0, the same coding as in label flags.
    EXPECT_EQ(q.AnchorLevel(), 0);
    EXPECT_EQ(q.Reserved1, -7);
    EXPECT_EQ(q.Rect, (TRect{20, 30, 20, 30}));

    // Type 5 in a stored record.
    QByteArray bytes = b.Bytes();
    // Offset 22 is the type of the first picture, behind the four-byte count and 18 bytes of its
    // record.
    bytes[4 + 16 + 2] = 5;
    TIOBinBuf bad;
    bad.SetBytes(bytes);
    bad.VerMajor = 1;
    bad.VerMinor = 13;
    EXPECT_EQ(errorOf([&] { back.LoadFromBuf(bad); }), QStringLiteral("Nieznany format pliku graficznego"));
}

}
