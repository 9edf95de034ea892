#pragma once
// The layers every node paints in the same way: pictures, the client fill, the frame rings,
// labels and strike-outs; and the fonts the engine draws and measures with.
#include "GrPools.h"
#include "V5Records.h"
#include "V5Types.h"

#include <QFont>
#include <cstdint>

class QPainter;
class QPaintDevice;

namespace v5 {

class TGrNode;

// The colour that stands in for switched-off fills and lines: none for the logical pool,
// white on the screen and the printer.
int32_t BackgroundColor(int UnitSystem);

// Registers the bundled font files (Liberation, DejaVu) with the application once, so text is
// measured with the same metrics on every machine. Safe to call repeatedly.
void PinEngineFonts();
// A stored font at a point size: the Windows families the templates name are drawn with
// their metric-compatible Liberation faces; the style bits become weight, italic, underline
// and strike-out. Sizes below 1 point become 1.
QFont EngineFont(const TFontSpec& Spec, int PointSize);

// The absolute rectangle of a level of the pool moved by the parameters' offsets.
TRect OffsetRect(const TRect& Rect, const TDrawParams& Params);

// Each layer of a node in the pool Params.UnitSystem; each checks its own Print* switch.
void DrawNodePictures(QPainter& Canvas, const TGrNode& Node, const TDrawParams& Params);
void DrawNodeFill(QPainter& Canvas, const TGrNode& Node, const TDrawParams& Params);
void DrawNodeFrames(QPainter& Canvas, const TGrNode& Node, const TDrawParams& Params);
void DrawNodeLabels(QPainter& Canvas, const TGrNode& Node, const TDrawParams& Params);

// Where a label of a node lands (device units, before the offsets).
TRect LabelRect(const TPoolLabel& Label, const TPool& Pool, const TDrawParams& Params);
// Where a picture of a node lands (device units, offsets applied).
TRect PictureRect(const TPoolPicture& Picture, const TPool& Pool, const TDrawParams& Params);
// One label into a device rectangle.
void DrawLabel(QPainter& Canvas, const TPoolLabel& Label, const TRect& Rect, const TDrawParams& Params);
// The first line's starting point of a label in Rect with the given line height and count
// (x is the reference point of the horizontal alignment).
void LabelStart(const TPoolLabel& Label, const TRect& Rect, int LineHeight, int LineCount, int& X, int& Y);

// The diagonals a strike-out record asks for over Rect (offsets applied by the callee).
void DrawMarks(QPainter& Canvas, const TRect& Rect, const TDrawParams& Params, bool Rising, bool Falling);

}
