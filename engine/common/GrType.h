#pragma once
// How a data-field node turns its value into text and how the text looks.
#include "IOBuffer.h"
#include "V5Types.h"
#include "V5Variant.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class QFont;
class QPaintDevice;
class QPainter;

namespace v5 {

// Value kinds.
enum TypeKind : uint8_t {
    tkText = 0,
    tkFloat = 1,
    tkBoolean = 2,
    tkChar = 3,
    tkInteger = 4,
    tkCurrency = 5,
    tkDateTime = 6,
    tkBit = 7,
    tkBarCode = 8,
};

class TGrType {
public:
    TGrType();

    // Strings first and the small members last, so that no padding lies between them: every
    // field of a report carries a type.
    TFontSpec Font;
    QString TextFormat;          // pattern of kinds 1, 4, 5 and 6; bar-code settings of kind 8
    QString BoolLabelY;          // true, set bit
    QString BoolLabelN;          // false, clear bit
    QChar DecimalSep = u',';
    QChar ThousandSep = u' ';
    QChar DateSep = u'.';        // kept; dates always use "."
    QChar TimeSep = u':';        // kept; times always use ":"
    int32_t ValueIndex = 0;      // character position (kind 3) or bit number 1..32 (kind 7)
    uint8_t Kind = tkText;
    uint8_t CurrDecimals = 2;    // kept; the pattern decides
    uint8_t CharsSeparator = 0;
    bool BoolNegated = false;
    uint8_t BoolStyleY = 0;
    uint8_t BoolStyleN = 0;
    uint8_t Alignment = 0;       // 0 left, 1 right, 2 centred
    bool AutoHeight = false;
    bool SelectText = true;
    uint8_t FixedLineCount = 0;
    uint8_t StrikeOutLevel = 0;

    // Text-drawing format: 10512 left, 10514 right, 10513 centred.
    int DrawFormat() const;
    // Index 1 is the true (Y) entry, 0 the false (N) entry.
    QString BoolLabel(int Index) const;
    void SetBoolLabel(int Index, const QString& Text);
    uint8_t BoolStyle(int Index) const;
    void SetBoolStyle(int Index, uint8_t Style);

    // The value as text by Kind; kinds 2 and 7 also set the style of Font. Kinds 1, 4, 5 and
    // 6 give an empty text when the value does not convert; kinds 2 and 7 raise then.
    QString FormatValue(const Variant& Value);
    QString FormatFloat(const Variant& Value) const;
    QString FormatInteger(const Variant& Value) const;
    QString FormatCurrency(const Variant& Value) const;
    QString FormatDateTime(const Variant& Value) const;
    QString FormatBoolean(const Variant& Value);
    QString FormatChar(const Variant& Value) const;
    QString FormatBit(const Variant& Value);

    // The value font at a zoom (size × Zoom / 100, rounded).
    QFont ZoomedFont(int32_t Zoom) const;
    // Wrapped at word boundaries inside Rect with the alignment's format; it may overflow the
    // rectangle downwards. Transparent background.
    void DrawText(QPainter& Canvas, const QString& Text, int32_t Zoom, const TRect& Rect) const;
    // Height of the text wrapped to Width on Canvas (nil: the screen); an empty text is one
    // line high, a trailing line feed adds a line. Whole device units, rounded up.
    int32_t TextHeight(QPaintDevice* Canvas, const QString& Text, int32_t Zoom, int32_t Width) const;
    // FixedLineCount line heights.
    int32_t LinesHeight(QPaintDevice* Canvas, int32_t Zoom) const;
    // The lines of the text wrapped to Width device units of Canvas (nil: the screen), and the
    // height of one line there. Both are measured on one fine scale for every device, so that
    // a text takes the same share of a page on the screen and on any printer.
    QStringList WrappedLines(const QPaintDevice* Canvas, const QString& Text, int32_t Zoom, int32_t Width) const;
    double LineHeight(const QPaintDevice* Canvas, int32_t Zoom) const;

    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer) const;

    bool operator==(const TGrType&) const = default;

private:
    q7::FormatSettings numberSettings() const;
};

}
