/*
 * Turns a field's value into text by its Kind and keeps the font, labels and flags that go with
 * it. FormatValue picks the formatter, which converts the Variant and applies TextFormat,
 * ValueIndex or the Y and N labels. FormatBoolean and FormatBit also write Font.Style, so a text
 * must be drawn or measured before the next value is formatted. LoadFromBuf and SaveToBuf walk the
 * members in one fixed order and must be changed as a pair.
 */
#include "GrType.h"

#include "V5Errors.h"
#include "q7/codec.h"

namespace v5 {

TGrType::TGrType()
{
    Font.Name = QStringLiteral("Arial");
    Font.Size = 8;
    Font.Style = 0;
    Font.Color = 0;
    Font.Charset = 238;
    // Shared, not made anew: every field of every report row starts with them.
    static const QString labelY(QChar(q7::cp1250ToUnicode(253)));
    static const QString labelN(QChar(q7::cp1250ToUnicode(168)));
    // Assigning a QString shares its characters, so the types that keep these defaults all point
    // to the same two texts.
    BoolLabelY = labelY;
    BoolLabelN = labelN;
}

int TGrType::DrawFormat() const
{
    // Word break, no clipping, no prefix, edit-control lines, plus left, right or centre.
    constexpr int base = 16 | 256 | 2048 | 8192;
    // The codes and the drawing bits run crosswise: code 1 adds bit 2 for right, code 2 adds bit 1
    // for centre. Unknown codes come out left-aligned.
    switch (Alignment) {
    case 1: return base | 2;
    case 2: return base | 1;
    default: return base;
    }
}

QString TGrType::BoolLabel(int Index) const
{
    return Index ? BoolLabelY : BoolLabelN;
}

void TGrType::SetBoolLabel(int Index, const QString& Text)
{
    (Index ? BoolLabelY : BoolLabelN) = Text;
}

uint8_t TGrType::BoolStyle(int Index) const
{
    return Index ? BoolStyleY : BoolStyleN;
}

void TGrType::SetBoolStyle(int Index, uint8_t Style)
{
    (Index ? BoolStyleY : BoolStyleN) = Style;
}

q7::FormatSettings TGrType::numberSettings() const
{
    // A copy, so the separators of this type do not reach the engine's own settings. The
    // formatters pass it to both the conversion and the formatting.
    q7::FormatSettings fs = engineFormat();
    fs.decimalSeparator = DecimalSep;
    fs.thousandSeparator = ThousandSep;
    return fs;
}

QString TGrType::FormatFloat(const Variant& Value) const
{
    try {
        q7::FormatSettings fs = numberSettings();
        return q7::formatFloat(TextFormat, Value.toDouble(fs), fs);
    } catch (const q7::Exception&) {
        return QString();
    }
}

QString TGrType::FormatInteger(const Variant& Value) const
{
    try {
        q7::FormatSettings fs = numberSettings();
        return q7::formatFloat(TextFormat, double(Value.toInt64(fs)), fs);
    } catch (const q7::Exception&) {
        return QString();
    }
}

QString TGrType::FormatCurrency(const Variant& Value) const
{
    try {
        q7::FormatSettings fs = numberSettings();
        // Stays in the currency type all the way, without the step through double that
        // FormatInteger takes.
        return q7::formatCurr(TextFormat, Value.toCurrency(fs), fs);
    } catch (const q7::Exception&) {
        return QString();
    }
}

QString TGrType::FormatDateTime(const Variant& Value) const
{
    try {
        q7::FormatSettings fs = engineFormat();
        fs.dateSeparator = u'.';
        fs.timeSeparator = u':';
        QString pattern = TextFormat.isEmpty() ? QStringLiteral("c") : TextFormat;
        return q7::formatDateTime(pattern, Value.toDateTime(fs), fs);
    } catch (const q7::Exception&) {
        return QString();
    }
}

QString TGrType::FormatBoolean(const Variant& Value)
{
    // BoolNegated flips the index: true gives 1 ^ 1 = 0, hence the N label and the N style. A
    // failed conversion raises before Font.Style is touched.
    int i = (Value.toBool(numberSettings()) ? 1 : 0) ^ (BoolNegated ? 1 : 0);
    Font.Style = BoolStyle(i);
    return BoolLabel(i);
}

QString TGrType::FormatChar(const Variant& Value) const
{
    if (ValueIndex <= 0)
        return QString();
    QString text = Value.toString(numberSettings());
    // ValueIndex counts from 1, so 2 takes "B" from "ABC". A position behind the end or on a blank
    // gives an empty text.
    if (text.size() < ValueIndex || text.at(ValueIndex - 1) == u' ')
        return QString();
    return text.mid(ValueIndex - 1, 1);
}

QString TGrType::FormatBit(const Variant& Value)
{
    // Also keeps the shift below within 0 to 31, as shifting a 32-bit value by 32 or more is
    // undefined.
    if (ValueIndex < 1 || ValueIndex > 32)
        return QString();
    uint32_t bits = uint32_t(Value.toInt64(numberSettings()));
    // Bit 1 is the lowest: ValueIndex 3 on the value 4 gives (4 >> 2) & 1 = 1, the Y entry.
    // BoolNegated plays no part here.
    int b = (bits >> (ValueIndex - 1)) & 1;
    Font.Style = BoolStyle(b);
    return BoolLabel(b);
}

QString TGrType::FormatValue(const Variant& Value)
{
    switch (Kind) {
    case tkFloat: return FormatFloat(Value);
    case tkBoolean: return FormatBoolean(Value);
    case tkChar: return FormatChar(Value);
    case tkInteger: return FormatInteger(Value);
    case tkCurrency: return FormatCurrency(Value);
    case tkDateTime: return FormatDateTime(Value);
    case tkBit: return FormatBit(Value);
    // Text, bar codes and unknown kinds come here and use the engine's separators, not those of
    // this type.
    default: return Value.toString(engineFormat());
    }
}

void TGrType::LoadFromBuf(TIOBuffer& Buffer)
{
    const int v = FormatVersion(Buffer);
    Kind = Buffer.ReadByte(QStringLiteral("Kind"));
    Buffer.ReadFont(QStringLiteral("Font"), Font);
    TextFormat = Buffer.ReadString(QStringLiteral("TextFormat"));
    DecimalSep = Buffer.ReadChar(QStringLiteral("DecimalSep"));
    ThousandSep = Buffer.ReadChar(QStringLiteral("ThousandSep"));
    DateSep = Buffer.ReadChar(QStringLiteral("DateSep"));
    TimeSep = Buffer.ReadChar(QStringLiteral("TimeSep"));
    CurrDecimals = Buffer.ReadByte(QStringLiteral("CurrDecimals"));
    ValueIndex = Buffer.ReadInteger(QStringLiteral("ValueIndex"));
    CharsSeparator = Buffer.ReadByte(QStringLiteral("CharsSeparator"));
    BoolNegated = Buffer.ReadBoolean(QStringLiteral("BoolNegated"));
    BoolLabelY = Buffer.ReadString(QStringLiteral("BoolLabelY"));
    BoolLabelN = Buffer.ReadString(QStringLiteral("BoolLabelN"));
    if (v >= fv112) {
        BoolStyleY = Buffer.ReadByte(QStringLiteral("BoolStyleY"));
        BoolStyleN = Buffer.ReadByte(QStringLiteral("BoolStyleN"));
    } else {
        // With both styles equal to the font's, FormatBoolean and FormatBit leave the look of such
        // older fields unchanged. Font has to be read before this.
        BoolStyleY = Font.Style;
        BoolStyleN = Font.Style;
    }
    Alignment = Buffer.ReadByte(QStringLiteral("Alignment"));
    AutoHeight = Buffer.ReadBoolean(QStringLiteral("AutoHeight"));
    SelectText = Buffer.ReadBoolean(QStringLiteral("SelectText"));
    if (v >= fv11) {
        FixedLineCount = Buffer.ReadByte(QStringLiteral("FixedLineCount"));
        StrikeOutLevel = Buffer.ReadByte(QStringLiteral("StrikeOutLevel"));
    } else {
        // Reset by hand, as the object may carry values from an earlier load.
        FixedLineCount = 0;
        StrikeOutLevel = 0;
    }
}

void TGrType::SaveToBuf(TIOBuffer& Buffer) const
{
    // Writes every member without asking for a version, so the result has the layout that
    // LoadFromBuf expects from fv112 on.
    Buffer.WriteByte(QStringLiteral("Kind"), Kind);
    Buffer.WriteFont(QStringLiteral("Font"), Font);
    Buffer.WriteString(QStringLiteral("TextFormat"), TextFormat);
    Buffer.WriteChar(QStringLiteral("DecimalSep"), DecimalSep);
    Buffer.WriteChar(QStringLiteral("ThousandSep"), ThousandSep);
    Buffer.WriteChar(QStringLiteral("DateSep"), DateSep);
    Buffer.WriteChar(QStringLiteral("TimeSep"), TimeSep);
    Buffer.WriteByte(QStringLiteral("CurrDecimals"), CurrDecimals);
    Buffer.WriteInteger(QStringLiteral("ValueIndex"), ValueIndex);
    Buffer.WriteByte(QStringLiteral("CharsSeparator"), CharsSeparator);
    Buffer.WriteBoolean(QStringLiteral("BoolNegated"), BoolNegated);
    Buffer.WriteString(QStringLiteral("BoolLabelY"), BoolLabelY);
    Buffer.WriteString(QStringLiteral("BoolLabelN"), BoolLabelN);
    Buffer.WriteByte(QStringLiteral("BoolStyleY"), BoolStyleY);
    Buffer.WriteByte(QStringLiteral("BoolStyleN"), BoolStyleN);
    Buffer.WriteByte(QStringLiteral("Alignment"), Alignment);
    Buffer.WriteBoolean(QStringLiteral("AutoHeight"), AutoHeight);
    Buffer.WriteBoolean(QStringLiteral("SelectText"), SelectText);
    Buffer.WriteByte(QStringLiteral("FixedLineCount"), FixedLineCount);
    Buffer.WriteByte(QStringLiteral("StrikeOutLevel"), StrikeOutLevel);
}

}
