#pragma once
// Drawing parameters and page geometry: the scaling routines every node uses, the cross-out
// line, and the print options of one page of a form document.
#include "V5Records.h"
#include "V5Types.h"

#include <cstdint>

class QPainter;

namespace v5 {

// The records that cross the library boundary, also by their engine names.
using ::TDrawParams;
using ::TPrintInfo;

// Unit systems: the index of a node's pools.
enum UnitSystem : uint8_t { usLogical = 0, usScreen = 1, usPrinter = 2 };

// The shared all-zero record the print ranges start from.
const TDrawParams& DefaultDrawParams();

// Left and Right scaled by Zoom × XMul / (XDiv × 100), Top and Bottom by Zoom × YMul /
// (YDiv × 100), each in one rounded multiply-divide.
void ScaleRect(TRect& Rect, int32_t Zoom, int32_t XMul, int32_t XDiv, int32_t YMul, int32_t YDiv);
// The four widths scaled like a rectangle; with KeepVisible a width above 0 that scales to 0
// becomes 1.
TWidths ScaleWidths(const TWidths& Widths, int32_t Zoom, int32_t XMul, int32_t XDiv, int32_t YMul,
                    int32_t YDiv, bool KeepVisible);
TWidths MakeWidths(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);

// One black line two pixels wide across the rectangle moved by DX, DY, drawn 2 pixels inside
// it: Rising from its bottom-left to its top-right corner, else from top-left to bottom-right.
void DrawCrossOut(QPainter& Canvas, const TRect& Rect, int32_t DX, int32_t DY, bool Rising);

// The print options of one template page, as the program stores them per template and printer.
class TPrintPage {
public:
    int32_t PageNo = 0;
    int32_t PrintIndex = 0;      // place in the print order
    bool PrintPage = true;
    int32_t HorzOffset = 0;      // tenths of a millimetre
    int32_t VertOffset = 0;
    bool PrintData = true;
    bool PrintLabels = true;
    bool PrintLines = true;
    bool PrintFills = true;
    bool PrintPictures = true;
    bool FitToPage = false;
    bool PrintCrossOut = true;   // draw cross-out lines; not kept with the saved settings

    void Assign(const TPrintPage& Source) { *this = Source; }
    // The parameters print data and no lines, fills, labels or pictures.
    static bool DataOnly(const TDrawParams& Params);
};

}
