// Data-field nodes: formatting by kind, binding and row indexes, field records, bar codes.
#include "BarCode.h"
#include "GrField.h"
#include "IOBinBuf.h"
#include "TemplateBuilder.h"
#include "V5Errors.h"
#include "v5test.h"

#include <QLibrary>

#include <gtest/gtest.h>

using namespace v5;
using B = v5::TTemplateBuilder;
using v5test::FakeDataField;

namespace {

// The mask gives grouping and decimal places, while the characters come from ThousandSep and
// DecimalSep. One TGrType is reused throughout, so the separators set midway also govern the
// checks after them, down to the parsing of "2.5".
TEST(V5TypeFormat, FloatsIntegersAndMoneyUseTheTypeSeparators)
{
    TGrType t;
    t.TextFormat = QStringLiteral("#,##0.00");
    EXPECT_EQ(t.FormatFloat(Variant::fromDouble(1234.5)), QStringLiteral("1 234,50"));
    t.DecimalSep = u'.';
    t.ThousandSep = u'\'';
    EXPECT_EQ(t.FormatFloat(Variant::fromDouble(-1234.5)), QStringLiteral("-1'234.50"));
    // 1234.5 lies midway between two integers and the tie goes to the even one, 1234, not 1235.
    // The mask then still adds its two decimals.
    EXPECT_EQ(t.FormatInteger(Variant::fromDouble(1234.5)), QStringLiteral("1'234.00"));   // rounded to 1234
    // The raw currency value counts ten-thousandths: 12345678 stands for 1234.5678, which the
    // two-decimal mask rounds to 1234.57.
    EXPECT_EQ(t.FormatCurrency(Variant::fromCurrency(q7::Currency::fromRaw(12345678))), QStringLiteral("1'234.57"));
    // A value that does not convert gives an empty text instead of an error.
    EXPECT_EQ(t.FormatFloat(Variant::fromString(QStringLiteral("abc"))), QString());
    EXPECT_EQ(t.FormatCurrency(Variant::fromString(QStringLiteral("abc"))), QString());
    // Text is read with the type's decimal separator.
    EXPECT_EQ(t.FormatFloat(Variant::fromString(QStringLiteral("2.5"))), QStringLiteral("2.50"));
}

TEST(V5TypeFormat, DatesAlwaysUseAPointAndAColon)
{
    TGrType t;
    t.DateSep = u'-';
    // The mask holds slashes and DateSep is a dash, yet the expected text has points, so neither
    // of them reaches the output. "mm" is the month and "nn" the minutes.
    t.TextFormat = QStringLiteral("dd/mm/yyyy hh:nn");
    // A date value is a day number plus a fraction of a day, so date and time are simply added;
    // 08:05 adds 485/1440 of a day.
    double v = q7::encodeDate(2024, 3, 7) + q7::encodeTime(8, 5, 0, 0);
    EXPECT_EQ(t.FormatDateTime(Variant::fromDate(v)), QStringLiteral("07.03.2024 08:05"));
    EXPECT_EQ(t.FormatDateTime(Variant::fromString(QStringLiteral("nie data"))), QString());
}

// Formatting a boolean has a side effect: besides returning the label it writes BoolStyleY or
// BoolStyleN into Font.Style. Negation swaps label and style together, so true with BoolNegated
// gives "NIE" in italics.
TEST(V5TypeFormat, BooleansChooseLabelAndStyle)
{
    TGrType t;
    EXPECT_EQ(t.BoolLabelY, QString(QChar(0x00FD)));   // Windows-1250 byte 253
    EXPECT_EQ(t.BoolLabelN, QString(QChar(0x00A8)));   // byte 168
    t.BoolLabelY = QStringLiteral("TAK");
    t.BoolLabelN = QStringLiteral("NIE");
    t.BoolStyleY = fsBold;
    t.BoolStyleN = fsItalic;
    struct Case {
        Variant value;
        bool negated;
        QString text;
        uint8_t style;
    };
    const Case cases[] = {
        {Variant::fromBool(true), false, QStringLiteral("TAK"), fsBold},
        {Variant::fromBool(true), true, QStringLiteral("NIE"), fsItalic},
        {Variant::fromInt32(0), false, QStringLiteral("NIE"), fsItalic},
        {Variant::fromString(QStringLiteral("True")), false, QStringLiteral("TAK"), fsBold},
    };
    for (const auto& c : cases) {
        t.BoolNegated = c.negated;
        // FormatValue picks the formatter by Kind, so the kind must be set before the call.
        t.Kind = tkBoolean;
        EXPECT_EQ(t.FormatValue(c.value), c.text);
        EXPECT_EQ(t.Font.Style, c.style);
    }
    // Unlike FormatFloat and FormatCurrency, which return an empty text, FormatBoolean lets the
    // conversion error through to the caller.
    EXPECT_THROW(t.FormatBoolean(Variant::fromString(QStringLiteral("może"))), EVariantError);
}

TEST(V5TypeFormat, CharacterPositionsAndBits)
{
    TGrType t;
    t.ValueIndex = 5;
    // ValueIndex counts characters from 1, so 5 picks "e" from "abcdef". A text that is too short
    // gives an empty result, and so does "abcd fg", whose fifth character is a blank.
    const std::pair<const char*, const char*> chars[] = {{"abc", ""}, {"abcd fg", ""}, {"abcdef", "e"}};
    for (auto [value, text] : chars)
        EXPECT_EQ(t.FormatChar(Variant::fromString(QLatin1String(value))), QLatin1String(text)) << value;
    // Position 0 lies before the first character and gives an empty text, not an error.
    t.ValueIndex = 0;
    EXPECT_EQ(t.FormatChar(Variant::fromString(QStringLiteral("abc"))), QString());

    t.BoolLabelY = QStringLiteral("1");
    t.BoolLabelN = QStringLiteral("0");
    t.BoolStyleY = fsUnderline;
    t.BoolNegated = true;   // does not apply to bits
    // Bits are also numbered from 1, starting at the lowest. 0x80000005 has bits 1, 3 and 32 set,
    // so index 2 gives the "0" label, while 0 and 33 fall outside the range and give no label at
    // all.
    const std::pair<int, const char*> bits[] = {{1, "1"}, {2, "0"}, {3, "1"}, {32, "1"}, {33, ""}, {0, ""}};
    for (auto [index, text] : bits) {
        t.ValueIndex = index;
        EXPECT_EQ(t.FormatBit(Variant::fromInt64(0x80000005LL)), QLatin1String(text)) << index;
    }
    t.ValueIndex = 1;
    // Clearing the style first makes sure the underline checked below comes from this one
    // FormatBit call and not from the loop above.
    t.Font.Style = 0;
    t.FormatBit(Variant::fromInt32(1));
    EXPECT_EQ(t.Font.Style, fsUnderline);
}

TEST(V5TypeFormat, DrawFormatByAlignment)
{
    TGrType t;
    // The codes do not follow the order of the alignments: 1 maps to 10514 and 2 to 10513. An
    // alignment outside the known ones, here 7, falls back to the format of 0.
    const std::pair<uint8_t, int> formats[] = {{0, 10512}, {1, 10514}, {2, 10513}, {7, 10512}};
    for (auto [alignment, format] : formats) {
        t.Alignment = alignment;
        EXPECT_EQ(t.DrawFormat(), format);
    }
}

TEST(V5TypeRecord, OlderVersionsFillTheMissingValues)
{
    TGrType t;
    t.Kind = tkBit;
    // The font style differs from both boolean styles on purpose: when a record lacks those
    // styles, the reader copies Font.Style into them, and the distinct values show which source
    // was used.
    t.Font.Style = fsBold | fsItalic;
    t.BoolStyleY = fsUnderline;
    t.BoolStyleN = fsStrikeOut;
    t.FixedLineCount = 3;
    t.StrikeOutLevel = 4;
    t.DecimalSep = u'.';
    t.BoolLabelY = QStringLiteral("Ż");
    TIOBinBuf full;
    t.SaveToBuf(full);
    const QByteArray bytes = full.Bytes();
    // 1.12 and later: everything. 1.1 and 1.11: no styles (2 bytes before Alignment).
    // 1.0: no styles and no line count or strike-out level (the last 2 bytes).
    QByteArray without112 = bytes;
    // The offset counts from the end of the record: the two style bytes are followed by five more,
    // the last two being the line count and the strike-out level. A field appended to the record
    // would shift these cuts.
    without112.remove(bytes.size() - 7, 2);
    QByteArray without11 = without112.left(without112.size() - 2);
    struct Case {
        int minor;
        QByteArray record;
        uint8_t styleY, styleN, lines, level;
    };
    const Case cases[] = {
        {14, bytes, fsUnderline, fsStrikeOut, 3, 4},
        {12, bytes, fsUnderline, fsStrikeOut, 3, 4},
        {11, without112, fsBold | fsItalic, fsBold | fsItalic, 3, 4},
        {1, without112, fsBold | fsItalic, fsBold | fsItalic, 3, 4},
        {0, without11, fsBold | fsItalic, fsBold | fsItalic, 0, 0},
    };
    for (const auto& c : cases) {
        TIOBinBuf b;
        b.SetBytes(c.record);
        // The record carries no version of its own, so the buffer must be told the version before
        // LoadFromBuf chooses which fields to read.
        b.VerMajor = 1;
        b.VerMinor = c.minor;
        TGrType r;
        r.LoadFromBuf(b);
        EXPECT_EQ(r.BoolStyleY, c.styleY) << c.minor;
        EXPECT_EQ(r.BoolStyleN, c.styleN) << c.minor;
        EXPECT_EQ(r.FixedLineCount, c.lines) << c.minor;
        EXPECT_EQ(r.StrikeOutLevel, c.level) << c.minor;
        EXPECT_EQ(r.Kind, tkBit);
        EXPECT_EQ(r.DecimalSep, QChar(u'.'));
        EXPECT_EQ(r.BoolLabelY, QStringLiteral("Ż"));
        // The reader must stop exactly at the end of the record; one byte too many or too few
        // would shift whatever is read after it.
        EXPECT_EQ(b.Position(), c.record.size()) << c.minor;
    }
}

TEST(V5Field, BindingSetsTheKindFromTheValueType)
{
    // Each pair is a value type and the Kind that binding must set. -1 marks a type with no kind
    // of its own: for 2 the field keeps the 6 it was given before binding.
    const std::pair<int32_t, int> kinds[] = {{256, 0}, {5, 1}, {11, 2}, {65792, 3}, {3, 4},
                                             {6, 5}, {7, 6}, {65539, 7}, {131328, 8}, {2, -1}};
    for (auto [valueType, kind] : kinds) {
        TGrField f;
        f.Type.Kind = 6;
        FakeDataField d(QStringLiteral("D"), valueType, {}, false);
        f.BindDataField(&d);
        EXPECT_TRUE(f.IsBound());
        EXPECT_EQ(f.Type.Kind, kind < 0 ? 6 : kind) << valueType;
        f.BindDataField(nullptr);
        EXPECT_FALSE(f.IsBound());
    }
}

TEST(V5Field, ValueOfTheRowTheFieldStandsIn)
{
    TGrForm form;
    TGrPage& page = B::AddPage(form, QStringLiteral("P"));
    TGrTable& table = B::AddTable(page, QStringLiteral("T"));
    B::AddField(*table.FirstRow(), QStringLiteral("F"), QStringLiteral("CENA"), 10, 5);
    // The rows are added after the field was put into the first row, so rows two and three get a
    // field of their own, reached below through Child(0).
    table.SetRowCount(3);
    TGrField& outside = B::AddField(page, QStringLiteral("G"), QStringLiteral("CENA"), 10, 5);

    FakeDataField column(QStringLiteral("CENA"), 256,
                         {Variant::fromString(QStringLiteral("pierwsza")), Variant::fromString(QStringLiteral("druga")),
                          Variant::null()},
                         true);
    auto* second = static_cast<TGrField*>(table.GetRow(1)->Child(0));
    auto* third = static_cast<TGrField*>(table.GetRow(2)->Child(0));
    second->BindDataField(&column);
    third->BindDataField(&column);
    outside.BindDataField(&column);
    // GetRow counts from 0 but RowIndex from 1: the field in GetRow(1) has index 2 and shows the
    // second value of the column, "druga".
    EXPECT_EQ(second->RowIndex(), 2);
    EXPECT_EQ(second->FormattedValue(), QStringLiteral("druga"));
    EXPECT_EQ(third->FormattedValue(), QString());    // null shows nothing
    EXPECT_EQ(outside.RowIndex(), 0);
    EXPECT_EQ(outside.FormattedValue(), QString());   // a column outside every row
    EXPECT_EQ(second->GetTableRow(), table.GetRow(1));
    EXPECT_EQ(second->Table(), &table);
    EXPECT_FALSE(outside.IsInTable());

    // The last argument makes this a single value instead of a column. RowIndex is then 1 in
    // whatever row the field stands, and a field outside the table shows the value too.
    FakeDataField scalar(QStringLiteral("DATA"), 256, {Variant::fromString(QStringLiteral("jedna"))}, false);
    second->BindDataField(&scalar);
    outside.BindDataField(&scalar);
    EXPECT_EQ(second->RowIndex(), 1);
    EXPECT_EQ(second->FormattedValue(), QStringLiteral("jedna"));
    EXPECT_EQ(outside.FormattedValue(), QStringLiteral("jedna"));

    // A field with no data field bound formats to an empty text instead of failing.
    TGrField unbound;
    EXPECT_EQ(unbound.FormattedValue(), QString());
}

TEST(V5Field, FlagsAndTheRecordByVersion)
{
    TGrField f;
    EXPECT_EQ(f.FieldFlags, ffTabStop);
    f.Flags = 4;   // the node's own flags byte is a different one
    f.SetReadOnly(true);
    f.SetKeepScreenHeight(true);
    // Either strike direction counts as a strike-out: the falling flag alone makes HasStrikeOut
    // true while StrikeRising stays false.
    f.FieldFlags |= ffStrikeFalling;
    EXPECT_TRUE(f.HasStrikeOut());
    EXPECT_FALSE(f.StrikeRising());
    f.DataFieldId = QStringLiteral("KWOTA");
    FakeDataField d(QStringLiteral("KWOTA"), 5, {Variant::fromDouble(1)}, false);
    f.BindDataField(&d);

    TIOBinBuf b;
    b.VerMajor = 1;
    b.VerMinor = 13;
    f.SaveToBuf(b);
    b.Rewind();
    // ReadNode creates the node from the stream and returns its owner; g merely borrows it and is
    // valid as long as back lives.
    auto back = TGrNode::ReadNode(b);
    auto* g = static_cast<TGrField*>(back.get());
    EXPECT_EQ(g->FieldFlags, ffTabStop | ffReadOnly | ffStrikeFalling);   // keep-height cleared
    EXPECT_EQ(g->Flags, 4);
    // The binding is not part of the record. What survives is DataFieldId, so a loaded field has
    // to be bound again before it can show a value.
    EXPECT_FALSE(g->IsBound());
    EXPECT_EQ(g->DataFieldId, QStringLiteral("KWOTA"));

    // Zeroed parameters ensure that the FrameLevels checked below was set by PrepareDraw.
    TDrawParams params{};
    g->PrepareDraw(params);
    EXPECT_EQ(params.FrameLevels, 5);
}

TEST(V5BarCode, PluginEntriesAreBoundByName)
{
    // A failed load reports false and leaves both entries null, so callers can test the pointers
    // before they call through them.
    EXPECT_FALSE(LoadBarCodeLibrary(QStringLiteral("/brak/takiej/biblioteki.so")));
    EXPECT_EQ(BarCodeEntries().Draw, nullptr);
    EXPECT_EQ(BarCodeEntries().Edit, nullptr);

    ASSERT_TRUE(LoadBarCodeLibrary(QStringLiteral(V5TEST_BARCODE_PLUGIN)));
    // A missing Edit entry does not make the load fail, so each entry needs its own null check.
    // ASSERT is used here because the next step calls through Draw.
    ASSERT_NE(BarCodeEntries().Draw, nullptr);
    EXPECT_EQ(BarCodeEntries().Edit, nullptr);   // the test plug-in has no edit entry
    BarCodeEntries().Draw(nullptr, 1, 2, 3, 4, 100, "EAN13", "5901234123457");
    // Resolving from the same path reaches the library instance already loaded, so LastDrawCall
    // sees the text recorded by the Draw call above: its last two arguments joined by a bar.
    auto last = reinterpret_cast<const char* (*)()>(QLibrary::resolve(QStringLiteral(V5TEST_BARCODE_PLUGIN), "LastDrawCall"));
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last(), "EAN13|5901234123457");
}

}

namespace {

TEST(V5NodeText, FieldValuesAndLabelsJoinedByTheContainerKind)
{
    FakeDataField a(QStringLiteral("A"), 256, {Variant::fromString(QStringLiteral("jeden"))}, false);
    FakeDataField b(QStringLiteral("B"), 5, {Variant::fromDouble(2.5)}, false);
    TGrCont cont;
    TGrField& fa = B::AddField(cont, QStringLiteral("FA"), QStringLiteral("A"), 10, 5);
    TGrField& fb = B::AddField(cont, QStringLiteral("FB"), QStringLiteral("B"), 10, 5);
    fa.BindDataField(&a);
    fb.BindDataField(&b);
    fb.Type.TextFormat = QStringLiteral("0.00");
    // Font and format are taken from the first field that supplies text. That is fa, so the
    // results are Courier and 10514, the draw format of alignment 1.
    fa.Type.Font.Name = QStringLiteral("Courier");
    fa.Type.Alignment = 1;

    QString font, text;
    int size = 0, format = 0;
    uint8_t style = 0;
    // Container kind 1 puts the parts on separate lines; kind 0, tried next, joins them with two
    // blanks.
    cont.ContType = 1;
    cont.GetData(false, font, size, style, format, text);
    EXPECT_EQ(text, QStringLiteral("jeden\r\n2,50"));
    EXPECT_EQ(font, QStringLiteral("Courier"));
    EXPECT_EQ(format, 10514);
    cont.ContType = 0;
    cont.GetData(false, font, size, style, format, text);
    EXPECT_EQ(text, QStringLiteral("jeden  2,50"));

    // Labels come first and give the font; a block child is left out.
    TPoolLabel& label = B::AddLabel(cont, QStringLiteral("Razem:  \r\n"), 0x08);   // aligned right
    label.Font.Name = QStringLiteral("Verdana");
    fb.Flags |= nfBlock;
    cont.ContType = 1;
    // The first argument asks for labels as well. The label loses its trailing blanks and line
    // break before joining, so "Razem:" is followed by one line break, not two, and format 2 comes
    // from the label's alignment.
    cont.GetData(true, font, size, style, format, text);
    EXPECT_EQ(text, QStringLiteral("Razem:\r\njeden"));
    EXPECT_EQ(font, QStringLiteral("Verdana"));
    EXPECT_EQ(format, 2);
    cont.GetData(false, font, size, style, format, text);
    EXPECT_EQ(text, QStringLiteral("jeden"));
}

}
