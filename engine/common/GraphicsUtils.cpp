/*
 * Maps stored colour, pen and brush codes onto a QPainter, whose state carries over between calls:
 * DrawFrameAround takes its width and colour from the pen that it finds there.
 */
#include "GraphicsUtils.h"

#include <QPainter>
#include <QPen>

namespace v5 {

QColor ToQColor(int32_t Color)
{
    uint32_t c = uint32_t(Color);
    if (c & 0x80000000u) {
        // System colours: the window text and frames are black, everything else white.
        switch (c & 0xFF) {
        case 6: case 7: case 8: case 9: case 18: case 23:
            return QColor(0, 0, 0);
        case 15:
            return QColor(0xC0, 0xC0, 0xC0);
        case 16:
            return QColor(0x80, 0x80, 0x80);
        default:
            return QColor(0xFF, 0xFF, 0xFF);
        }
    }
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

void SetPen(QPainter& Canvas, int32_t Width, int32_t Color, int Mode, int Style)
{
    QColor color = ToQColor(Color);
    QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
    switch (Mode) {
    case pmBlack: color = Qt::black; break;
    case pmWhite: color = Qt::white; break;
    case pmXor: composition = QPainter::RasterOp_SourceXorDestination; break;
    case pmNot: composition = QPainter::RasterOp_NotDestination; break;
    default: break;
    }
    Qt::PenStyle style = Qt::SolidLine;
    switch (Style) {
    case psDash: style = Qt::DashLine; break;
    case psDot: style = Qt::DotLine; break;
    case psDashDot: style = Qt::DashDotLine; break;
    case psDashDotDot: style = Qt::DashDotDotLine; break;
    case psClear: style = Qt::NoPen; break;
    default: break;
    }
    // Comes after the style switch so that pmNop wins over any Style.
    if (Mode == pmNop)
        style = Qt::NoPen;
    // Set on each call, so a pmCopy pen after a pmXor or pmNot one draws normally again.
    Canvas.setCompositionMode(composition);
    Canvas.setPen(QPen(color, Width, style));
}

void SetBrush(QPainter& Canvas, int32_t Color, int Style)
{
    if (Style == bsClear)
        Canvas.setBrush(Qt::NoBrush);
    else
        Canvas.setBrush(ToQColor(Color));
}

void DrawFrameAround(QPainter& Canvas, const TRect& Rect, int32_t DX, int32_t DY)
{
    const QPen pen = Canvas.pen();
    const int w = pen.width() > 0 ? pen.width() : 1;
    const QColor c = pen.color();
    const int l = Rect.Left + DX, t = Rect.Top + DY, r = Rect.Right + DX, b = Rect.Bottom + DY;
    // Takes right and bottom as exclusive edges, while QRect wants a width and a height.
    auto band = [&](int x1, int y1, int x2, int y2) { Canvas.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), c); };
    // For a rectangle 10, 10, 20, 20 without offset and a pen of 2, this fills x 8 to 9 and y 8 to
    // 21.
    band(l - w, t - w, l, b + w);
    band(l - w, t - w, r + w, t);
    band(r, t - w, r + w, b + w);
    band(l - w, b, r + w, b + w);
}

}
