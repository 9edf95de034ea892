// Engine switches and trace, XML escaping, text splitting, message boxes by code, drawing
// parameters, scaling and the small drawing helpers.
#include "GraphicsUtils.h"
#include "IOBinBuf.h"
#include "PrintPage.h"
#include "V5Errors.h"
#include "V5Math.h"
#include "V5Utils.h"
#include "testenv.h"
#include "v5test.h"
#include "q7/codec.h"

#include "q7/prompts.h"
#include "q7/registry.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace v5;

namespace {

// After each test this removes the switch key from the machine branch, so a switch set by one test
// cannot change the next.
class V5Switches : public ::testing::Test {
protected:
    void TearDown() override
    {
        q7::machineHive().deleteKey(V5RegistryKey);
        // The trace switch is cached, so deleting the key is not enough. The reload has to come
        // after the deletion, or it would cache the value that is about to go.
        ReloadTraceSwitch();
    }
};

// No reload is called between the writes and the queries, so a cached answer would fail here. The
// trace switch in the next test behaves the other way.
TEST_F(V5Switches, ReadFromTheMachineBranchAtEveryQuery)
{
    q7::machineHive().deleteKey(V5RegistryKey);
    EXPECT_FALSE(NoFillBackgroundSwitch());
    q7::machineHive().createKey(V5RegistryKey);
    EXPECT_FALSE(NoFillBackgroundSwitch());   // the key without the value
    q7::machineHive().writeInteger(V5RegistryKey, QStringLiteral("NOFILLBACKGROUND"), 1);
    // The value 7 shows that a switch counts as on for a number other than 1. The 0 below reads as
    // off even though the value exists.
    q7::machineHive().writeInteger(V5RegistryKey, QStringLiteral("separatepages"), 7);
    q7::machineHive().writeInteger(V5RegistryKey, QStringLiteral("NORESETPAGES"), 0);
    EXPECT_TRUE(NoFillBackgroundSwitch());
    EXPECT_TRUE(SeparatePagesSwitch());
    EXPECT_FALSE(NoResetPagesSwitch());
    q7::userHive().writeInteger(V5RegistryKey, QStringLiteral("NORESETPAGES"), 1);   // the wrong branch
    EXPECT_FALSE(NoResetPagesSwitch());
    // TearDown clears the machine branch only, so the key made in the user branch has to be
    // removed here.
    q7::userHive().deleteKey(V5RegistryKey);
    // This overwrites the number 1 that made the switch true above, so only the kind of the stored
    // value can turn it off.
    q7::machineHive().writeString(V5RegistryKey, QStringLiteral("NOFILLBACKGROUND"), QStringLiteral("1"));
    EXPECT_FALSE(NoFillBackgroundSwitch());   // not a number value
}

TEST_F(V5Switches, TraceAppendsTimedLinesWhenOn)
{
    // The part after the dot repeats the seconds: 9 seconds give "09.09", not a fraction. The last
    // check of this test looks for the same in lines written by Trace.
    EXPECT_EQ(TraceLine(7, 5, 9, QStringLiteral("TDoc.LoadFromStream:06 Header")),
              QStringLiteral("07:05:09.09 <- TDoc.LoadFromStream:06 Header"));

    // TraceFileName is opened relative to the current directory, so the test moves into a fresh
    // one. An older trace there would defeat the check that nothing is written while the switch is
    // off.
    const QString dir = q7test::freshDir(QStringLiteral("trace"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir));
    q7::machineHive().deleteKey(V5RegistryKey);
    ReloadTraceSwitch();
    Trace(QStringLiteral("off"));
    EXPECT_FALSE(QFile::exists(TraceFileName));

    q7::machineHive().writeInteger(V5RegistryKey, QStringLiteral("TRACEOUT1"), 1);
    // The value is already in the registry but the cached state is still off. It takes
    // ReloadTraceSwitch to pick it up.
    EXPECT_FALSE(TraceSwitch());   // read once
    ReloadTraceSwitch();
    EXPECT_TRUE(TraceSwitch());
    Trace(QStringLiteral("pierwsza"));
    Trace(QStringLiteral("żółć"));
    QFile f(TraceFileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file holds bytes in code page 1250, so the Polish letters match only after decoding. It
    // is opened without text mode, which keeps the \r\n ends that the pattern asks for.
    const QString text = q7::fromCp1250(f.readAll());
    QDir::setCurrent(previous);
    // The anchors allow exactly two lines in the order of the calls, so "off" must not appear.
    // Only the first line's time is captured: group 3 is the seconds and group 4 the part after
    // the dot.
    static const QRegularExpression line(
        QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d) <- pierwsza\\r\\n\\d\\d:\\d\\d:\\d\\d\\.\\d\\d <- żółć\\r\\n$"));
    QRegularExpressionMatch m = line.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_EQ(m.captured(3), m.captured(4));
}

TEST(V5XmlEscape, TheFiveCharacters)
{
    EXPECT_EQ(XmlEscape(QStringLiteral("a<b & \"c\" 'd'>")), QStringLiteral("a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;"));
    // An ampersand is escaped whatever follows it: "&amp" becomes "&amp;amp" and is not taken for
    // an entity already escaped. Polish letters and the semicolon pass unchanged.
    EXPECT_EQ(XmlEscape(QStringLiteral("Łódź ;&amp")), QStringLiteral("Łódź ;&amp;amp"));
}

// Codes 0, 1 and 3 give the information, warning and error boxes, while 2 and -1 show nothing.
// Five calls therefore leave three boxes.
TEST(V5MessageByCode, KindsOfBox)
{
    // The guard has to exist before the first message, since the boxes are read back from it.
    q7::ScriptedPromptsGuard prompts;
    EXPECT_TRUE(ShowMessageByCode(0, QStringLiteral("informacja")).isEmpty());
    ShowMessageByCode(1, QStringLiteral("ostrzeżenie"));
    ShowMessageByCode(2, QStringLiteral("nic"));
    ShowMessageByCode(3, QStringLiteral("błąd"));
    ShowMessageByCode(-1, QStringLiteral("nic"));
    // The size is asserted, not just expected, because the lines below index the list and must not
    // run on a shorter one.
    ASSERT_EQ(prompts->boxes.size(), 3);
    EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Information);
    EXPECT_EQ(prompts->boxes[1].icon, q7::BoxIcon::Warning);
    EXPECT_EQ(prompts->boxes[2].icon, q7::BoxIcon::Error);
    EXPECT_EQ(prompts->boxes[2].text, QStringLiteral("błąd"));
    for (const auto& box : prompts->boxes)
        EXPECT_EQ(box.buttons, QList<int>{q7::BtnOk});
    EXPECT_TRUE(prompts->sounds.isEmpty());
}

TEST(V5SplitAtWidth, BreaksAfterTheLastBlankThatFits)
{
    const QString font = QStringLiteral("DejaVu Sans");
    QFont f(font);
    // The font name and the size of 10 points must match what is passed to SplitAtWidth, or the
    // widths measured here would not be those it works with.
    f.setPointSize(10);
    QFontMetrics fm(f);
    const int ppi = ScreenPixelsPerInchX();
    // Turns a pixel width into tenths of a millimetre, rounded up. At 96 pixels per inch, 10
    // pixels give (2540 + 95) / 96 = 27, where the exact value is about 26.5.
    auto tenths = [&](const QString& s) { return (fm.horizontalAdvance(s) * 254 + ppi - 1) / ppi; };

    QString first, rest;
    // Room for "Ala " and a little more, not for "Ala kota".
    const int width = tenths(QStringLiteral("Ala k")) - 1;
    SplitAtWidth(QStringLiteral("Ala kota"), width, font, 10, false, false, false, false, first, rest);
    EXPECT_EQ(first, QStringLiteral("Ala "));
    EXPECT_EQ(rest, QStringLiteral("kota"));

    SplitAtWidth(QStringLiteral("Ala kota"), 10000, font, 10, false, false, false, false, first, rest);
    EXPECT_EQ(first, QStringLiteral("Ala kota"));
    EXPECT_TRUE(rest.isEmpty());

    // A first word wider than the width is cut one character past it.
    const int narrow = tenths(QStringLiteral("Konst")) - 1;
    SplitAtWidth(QStringLiteral("Konstantynopol"), narrow, font, 10, false, false, false, false, first, rest);
    EXPECT_EQ(first, QStringLiteral("Konst"));
    EXPECT_EQ(rest, QStringLiteral("antynopol"));
}

TEST(V5Scaling, MulDivRoundsAndChecks)
{
    // Halves round away from zero: 5 * 1 / 2 is 2.5 and gives 3, and -5 gives -3. In the last row
    // the product 4000000000 does not fit in 32 bits but the result does, so the product must be
    // held in a wider type.
    const std::tuple<int32_t, int32_t, int32_t, int32_t> cases[] = {
        {1, 96, 254, 0}, {2, 96, 254, 1}, {254, 96, 254, 96}, {-2, 96, 254, -1}, {5, 1, 2, 3}, {-5, 1, 2, -3},
        {2000000000, 2, 4, 1000000000}};
    for (auto [a, b, c, r] : cases)
        EXPECT_EQ(MulDiv(a, b, c), r) << a << "*" << b << "/" << c;
    // Here the result itself, 4000000000, is beyond 32 bits, so it throws instead of wrapping
    // round.
    EXPECT_THROW(MulDiv(2000000000, 4, 2), q7::EMathError);
    EXPECT_THROW(MulDiv(1, 1, 0), q7::EMathError);
    EXPECT_THROW(checkedAdd(INT32_MAX, 1), q7::EMathError);
    EXPECT_THROW(checkedMul(65536, 65536), q7::EMathError);
}

TEST(V5Scaling, RectanglesAndWidths)
{
    TRect r{254, 508, 2540, 127};
    // The arguments after the rectangle are the zoom in percent, then a multiplier and divisor for
    // x and another pair for y. So left is 254 * 96 / 254 = 96 and top is 508 * 300 / 254 = 600.
    ScaleRect(r, 100, 96, 254, 300, 254);
    EXPECT_EQ(r, (TRect{96, 600, 960, 150}));
    TRect z{100, 100, 200, 200};
    ScaleRect(z, 50, 254, 254, 254, 254);
    EXPECT_EQ(z, (TRect{50, 50, 100, 100}));

    // A width of one tenth of a millimetre stays one pixel at 96 pixels per inch.
    EXPECT_EQ(ScaleWidths(MakeWidths(1, 1, 0, 2), 100, 96, 254, 96, 254, true), (TWidths{1, 1, 0, 1}));
    // Without the last argument plain rounding applies: 1 * 96 / 254 is about 0.38 and vanishes, 2
    // gives about 0.76 and becomes 1. With it a thin line is kept, but a width of 0 stays 0.
    EXPECT_EQ(ScaleWidths(MakeWidths(1, 1, 0, 2), 100, 96, 254, 96, 254, false), (TWidths{0, 0, 0, 1}));
}

TEST(V5DrawingParams, RecordsAndPrintPage)
{
    // Both records have a fixed byte size, so adding a field or changing the packing shows up
    // here.
    EXPECT_EQ(sizeof(TDrawParams), 93u);
    EXPECT_EQ(sizeof(TPrintInfo), 72u);
    const TDrawParams& zero = DefaultDrawParams();
    // Packed fields are copied out before comparing: a reference to them would be misaligned.
    const auto zoom = zero.Zoom;
    const auto docName = zero.DocName;
    const auto paint = zero.PaintCallBack;
    EXPECT_EQ(zoom, 0);
    EXPECT_EQ(docName, nullptr);
    EXPECT_EQ(paint, nullptr);

    TPrintPage page;
    EXPECT_TRUE(page.PrintPage);
    EXPECT_TRUE(page.PrintCrossOut);
    EXPECT_FALSE(page.FitToPage);
    page.PageNo = 3;
    page.PrintFills = false;
    // PrintCrossOut starts as true, so the copy can only show false if Assign really carried it
    // over.
    page.PrintCrossOut = false;
    TPrintPage copy;
    copy.Assign(page);
    EXPECT_EQ(copy.PageNo, 3);
    EXPECT_FALSE(copy.PrintFills);
    EXPECT_FALSE(copy.PrintCrossOut);

    TDrawParams p{};
    p.PrintData = 1;
    EXPECT_TRUE(TPrintPage::DataOnly(p));
    // Each pass sets one flag on a fresh copy, so each of the four is shown to be enough by itself
    // to end the data-only state.
    for (uint8_t TDrawParams::*m : {&TDrawParams::PrintLines, &TDrawParams::PrintFills, &TDrawParams::PrintLabels,
                                    &TDrawParams::PrintPictures}) {
        TDrawParams q = p;
        q.*m = 1;
        EXPECT_FALSE(TPrintPage::DataOnly(q));
    }
    p.PrintData = 0;
    EXPECT_FALSE(TPrintPage::DataOnly(p));
}

// Both corners are included in the count. Only pure black counts, so pixels blended to grey by
// smoothing are left out.
int blackPixels(const QImage& img, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += img.pixelColor(x, y) == QColor(Qt::black);
    return n;
}

TEST(V5Drawing, CrossOutRunsCornerToCornerInsideTheRectangle)
{
    QImage img(60, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The inner block destroys the painter before the pixels are read, which ends the painting
        // on the image.
        QPainter painter(&img);
        // The offsets move the rectangle to 10..50 on both axes, which is where the areas checked
        // below come from.
        DrawCrossOut(painter, TRect{0, 0, 40, 40}, 10, 10, true);
    }
    EXPECT_GT(blackPixels(img, 12, 46, 15, 48), 0);    // near the bottom-left, 2 pixels in
    EXPECT_GT(blackPixels(img, 45, 12, 48, 15), 0);    // near the top-right
    EXPECT_EQ(blackPixels(img, 12, 12, 15, 15), 0);    // not the falling diagonal
    EXPECT_EQ(blackPixels(img, 0, 0, 9, 59), 0);       // nothing left of the moved rectangle
}

TEST(V5Drawing, FrameAroundIsPaintedOutsideTheRectangle)
{
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter painter(&img);
        // The lowest byte of the colour is red, so 0x0000FF paints red and not blue.
        SetPen(painter, 2, 0x0000FF, pmCopy, psSolid);
        // Moved by 5 the rectangle covers 15..25. A pen of 2 then fills 13..14 on the left and
        // 25..26 on the right, so 12 and 27 stay white.
        DrawFrameAround(painter, TRect{10, 10, 20, 20}, 5, 5);
    }
    const QColor red(255, 0, 0);
    EXPECT_EQ(img.pixelColor(13, 20), red);   // left band: x 13..14
    EXPECT_EQ(img.pixelColor(14, 14), red);   // top-left corner
    EXPECT_EQ(img.pixelColor(25, 26), red);   // right band starts at the right edge
    EXPECT_EQ(img.pixelColor(26, 26), red);
    EXPECT_EQ(img.pixelColor(27, 27), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(20, 20), QColor(Qt::white));   // inside stays
    EXPECT_EQ(img.pixelColor(12, 20), QColor(Qt::white));
}

// A plain colour keeps red in the low byte: 0x00336699 has red 0x99 and blue 0x33. With the top
// bit set the number selects a system colour; split into bytes, 0x80000008 would give a dark red,
// not black.
TEST(V5Drawing, StoredColours)
{
    EXPECT_EQ(ToQColor(0x00336699), QColor(0x99, 0x66, 0x33));
    EXPECT_EQ(ToQColor(int32_t(0x80000008)), QColor(0, 0, 0));     // window text
    EXPECT_EQ(ToQColor(int32_t(0x80000005)), QColor(255, 255, 255));   // window
}

TEST(V5Screen, ResolutionOfTheScreen)
{
    EXPECT_GT(ScreenPixelsPerInchX(), 0);
    EXPECT_GT(ScreenPixelsPerInchY(), 0);
}

}

namespace {

// Angles are in tenths of a degree, so 900 is a quarter turn. Each drawing is checked for ink
// where it should be and for none where the other one lies.
TEST(V5Drawing, TextAtAnAngleTurnsAboutItsPoint)
{
    auto draw = [](int angle) {
        QImage img(120, 120, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(14);
        painter.setFont(f);
        painter.setPen(Qt::black);
        TextOutAngle(painter, 60, 60, QStringLiteral("MMMM"), angle);
        // Painting has to end before the image is handed back, as the painter would otherwise
        // still be active on it.
        painter.end();
        return img;
    };
    QImage flat = draw(0);
    QImage up = draw(900);
    // Flat text lies right of and below the point; turned by 90 degrees it rises above it.
    EXPECT_GT(blackPixels(flat, 62, 60, 110, 74), 0);
    EXPECT_EQ(blackPixels(flat, 50, 10, 74, 55), 0);
    EXPECT_GT(blackPixels(up, 60, 12, 74, 58), 0);
    EXPECT_EQ(blackPixels(up, 62, 62, 110, 74), 0);
}

TEST(V5Clipboard, BufferGoesThroughTheClipboardAsHexText)
{
    TIOBinBuf b;
    // The leading zero byte shows that the content is not cut off as a C string would be.
    b.SetBytes(v5test::hex("00FF10"));
    b.SaveToClipboard();
    TIOBinBuf c;
    // The old content shows that loading replaces the bytes and does not append to them. The
    // position must be back at the start, ready for reading.
    c.SetBytes(QByteArray("stare"));
    ASSERT_TRUE(c.LoadFromClipboard());
    EXPECT_EQ(c.Bytes(), v5test::hex("00FF10"));
    EXPECT_EQ(c.Position(), 0);
}

}
