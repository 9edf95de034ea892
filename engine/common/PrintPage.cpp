/*
 * Scales rectangles and border widths through one rounding routine, ScaleValue, with separate
 * horizontal and vertical ratios, draws a diagonal line on a painter and tests print options;
 * nothing here changes between calls.
 */
#include "PrintPage.h"

#include "V5Math.h"

#include <QPainter>
#include <QPen>

namespace v5 {

const TDrawParams& DefaultDrawParams()
{
    static const TDrawParams zero{};
    return zero;
}

void ScaleRect(TRect& Rect, int32_t Zoom, int32_t XMul, int32_t XDiv, int32_t YMul, int32_t YDiv)
{
    // Each edge is scaled on its own, not as origin plus size, so rectangles that share an edge
    // still share it after rounding.
    Rect.Left = ScaleValue(Rect.Left, Zoom, XMul, XDiv);
    Rect.Right = ScaleValue(Rect.Right, Zoom, XMul, XDiv);
    Rect.Top = ScaleValue(Rect.Top, Zoom, YMul, YDiv);
    Rect.Bottom = ScaleValue(Rect.Bottom, Zoom, YMul, YDiv);
}

TWidths ScaleWidths(const TWidths& Widths, int32_t Zoom, int32_t XMul, int32_t XDiv, int32_t YMul,
                    int32_t YDiv, bool KeepVisible)
{
    auto scale = [&](int32_t v, int32_t mul, int32_t div) {
        int32_t r = ScaleValue(v, Zoom, mul, div);
        // At Zoom 100 and a ratio of 1/4, a width of 1 gives 0.25, rounds to 0 and is raised to 1.
        return (KeepVisible && v > 0 && r == 0) ? 1 : r;
    };
    return TWidths{scale(Widths.Left, XMul, XDiv), scale(Widths.Top, YMul, YDiv),
                   scale(Widths.Right, XMul, XDiv), scale(Widths.Bottom, YMul, YDiv)};
}

TWidths MakeWidths(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
    return TWidths{Left, Top, Right, Bottom};
}

void DrawCrossOut(QPainter& Canvas, const TRect& Rect, int32_t DX, int32_t DY, bool Rising)
{
    Canvas.save();
    Canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    Canvas.setRenderHint(QPainter::Antialiasing, false);
    Canvas.setPen(QPen(Qt::black, 2, Qt::SolidLine));
    // With DX 5, edges 0 and 10 become 7 and 13; below 4 units of width or height the ends swap
    // sides.
    const int l = Rect.Left + DX + 2, r = Rect.Right + DX - 2;
    const int t = Rect.Top + DY + 2, b = Rect.Bottom + DY - 2;
    if (Rising)
        Canvas.drawLine(l, b, r, t);
    else
        Canvas.drawLine(l, t, r, b);
    Canvas.restore();
}

bool TPrintPage::DataOnly(const TDrawParams& Params)
{
    return Params.PrintData && !Params.PrintLines && !Params.PrintFills && !Params.PrintLabels &&
           !Params.PrintPictures;
}

}
