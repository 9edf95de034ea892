#pragma once
// Pen, brush and frame helpers of the form-document drawing.
#include "V5Types.h"

#include <QColor>
#include <cstdint>

class QPainter;

namespace v5 {

// A stored colour (0x00BBGGRR, or a system colour code with the high bit set) as a QColor.
QColor ToQColor(int32_t Color);

// Pen styles and modes, as the system numbers them.
enum PenStyle : int { psSolid = 0, psDash = 1, psDot = 2, psDashDot = 3, psDashDotDot = 4, psClear = 5 };
enum PenMode : int { pmBlack = 0, pmWhite = 1, pmNop = 2, pmNot = 3, pmCopy = 4, pmXor = 14 };
enum BrushStyle : int { bsSolid = 0, bsClear = 1 };

void SetPen(QPainter& Canvas, int32_t Width, int32_t Color, int Mode, int Style);
void SetBrush(QPainter& Canvas, int32_t Color, int Style);

// Fills four bands as wide as the pen (1 when its width is 0), in the pen's colour, around
// the outside of the rectangle moved by DX, DY.
void DrawFrameAround(QPainter& Canvas, const TRect& Rect, int32_t DX, int32_t DY);

}
