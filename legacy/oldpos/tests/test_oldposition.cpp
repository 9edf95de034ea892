// The input list routines, the variant arrays and the old input record.
#include "OldPosition.h"

#include <gtest/gtest.h>

#include <q7/exception.h>

using namespace oldpos;

namespace {

// A list with R, M, S rows whose numbers are 1, 2, 3... in order, so moves can be traced.
TOldInputList numberedList(int r, int m, int s)
{
    TOldInputList list;
    InitInputList(list);
    InitAllRows(list);
    const int kinds[3] = {rkLabour, rkMaterial, rkEquipment};
    const int counts[3] = {r, m, s};
    // k runs on across the sections: for counts 2, 1, 0 rows 1 and 2 are labour and row 3 is
    // material.
    int k = 1;
    for (int sec = 0; sec < 3; ++sec)
        for (int i = 0; i < counts[sec]; ++i, ++k) {
            list.Row(k).SetKind(uint8_t(kinds[sec]));
            list.Row(k).SetNumber(k);
        }
    list.SetCountR(uint8_t(r));
    list.SetCountM(uint8_t(m));
    list.SetCountS(uint8_t(s));
    return list;
}

}

TEST(OldInputList, InitGivesTypeFlagsAndMeasurementDefaults)
{
    TOldInputList list;
    // The filler makes a byte that the initialisation misses show up as something other than zero.
    list.Bytes.fill(0xAB);
    InitInputList(list);
    EXPECT_EQ(list.Type(), 19);
    EXPECT_EQ(list.Flags(), 1u);
    EXPECT_EQ(list.RowsInUse(), 0);
    for (int line = 1; line <= 2; ++line) {
        EXPECT_DOUBLE_EQ(list.MeasureQuantity(line), 1.0) << line;
        EXPECT_DOUBLE_EQ(list.MeasureDivisor(line), 1.0) << line;
        EXPECT_EQ(list.MeasureQuestion(line), 0) << line;
    }
    EXPECT_EQ(list.Bytes[0], 0);
    // Byte 4480 is the first one behind the 128 rows (128 + 34 * 128), so the tail of the record
    // is checked as well as its start and last byte.
    EXPECT_EQ(list.Bytes[4480], 0);
    EXPECT_EQ(list.Bytes[InputListSize - 1], 0);
}

TEST(OldInputList, InitRowSetsMarkGroupAndClearsTheRest)
{
    TOldInputList list;
    // Row 7 covers bytes 332 to 365. The filler around it lets the checks on the last byte of row
    // 6 and the first byte of row 8 catch a write that runs over either edge.
    list.Bytes.fill(0x5A);
    TOldRow row = list.Row(7);
    InitRow(row);
    EXPECT_EQ(row.Kind(), 0);
    EXPECT_EQ(row.Number(), 0);
    EXPECT_EQ(row.Flags(), 0u);
    EXPECT_EQ(row.Mark(), ' ');
    EXPECT_DOUBLE_EQ(row.Price(), 0.0);
    EXPECT_EQ(row.Group(), 1);
    // The neighbours are untouched.
    EXPECT_EQ(list.Row(6).Bytes()[RowSize - 1], 0x5A);
    EXPECT_EQ(list.Row(8).Bytes()[0], 0x5A);
}

TEST(OldInputList, InsertRowMovesTheRowsBehindAndKeepsCounts)
{
    struct Case { QChar letter; uint8_t kind; };
    // The last case is a letter without a kind; it still gets a row, with kind 0.
    const Case cases[] = {{u'J', 70}, {u'M', 20}, {u'R', 10}, {u'S', 40}, {u'X', 0}};
    for (const Case& c : cases) {
        TOldInputList list = numberedList(2, 2, 0);   // rows 1..4 in use
        InsertRow(list, 3, c.letter);
        // Old rows 3 and 4 must turn up at 4 and 5 with their numbers. A copy in the wrong
        // direction would leave number 3 in both.
        EXPECT_EQ(list.Row(4).Number(), 3) << c.letter.toLatin1();
        EXPECT_EQ(list.Row(5).Number(), 4);
        EXPECT_EQ(list.Row(2).Number(), 2);
        // The new row is at 3 and its number is 0, so nothing of the old row 3 remains there.
        EXPECT_EQ(list.Row(3).Number(), 0);
        EXPECT_EQ(list.Row(3).Kind(), c.kind);
        EXPECT_EQ(list.Row(3).Flags(), 0x70u);
        EXPECT_EQ(list.Row(3).Group(), 1);
        // The counts are the caller's task, even when the inserted row belongs to a counted
        // section.
        EXPECT_EQ(list.CountR(), 2);
        EXPECT_EQ(list.CountM(), 2);
    }
}

TEST(OldInputList, InsertRowOutsideTheListOrIntoAFullListIsARangeError)
{
    TOldInputList list = numberedList(2, 0, 0);
    // 0 and 129 are the nearest indexes outside the list on either side.
    EXPECT_THROW(InsertRow(list, 0, u'R'), q7::ERangeError);
    EXPECT_THROW(InsertRow(list, 129, u'R'), q7::ERangeError);
    TOldInputList full = numberedList(15, 63, 31);
    // 15 + 63 + 31 rows make 109, and 19 more bring the sum to 128 without filling any further
    // row.
    full.SetCountAgg(19);   // 128 rows in use
    EXPECT_THROW(InsertRow(full, 5, u'R'), q7::ERangeError);
    EXPECT_EQ(full.Row(128).Number(), 0);   // untouched (row 128 was never numbered)
}

TEST(OldInputList, AggregatedRowsComeOnceBehindTheRows)
{
    TOldInputList list = numberedList(2, 1, 0);
    AddAggregatedRows(list);
    struct Want { int row; uint8_t kind; int32_t number; uint8_t postfix; };
    // Two labour rows and one material row are in use, so the aggregated ones must take rows 4, 5
    // and 6.
    const Want want[] = {{4, 110, 999, 0}, {5, 120, 9999999, 251}, {6, 140, 99999, 251}};
    for (const Want& w : want) {
        TOldRow row = list.Row(w.row);
        EXPECT_EQ(row.Kind(), w.kind) << w.row;
        EXPECT_EQ(row.Number(), w.number) << w.row;
        EXPECT_EQ(row.Postfix(), w.postfix) << w.row;
        EXPECT_FLOAT_EQ(row.Norm(), 1.0f) << w.row;
        EXPECT_EQ(row.Flags(), 0x20010u) << w.row;
    }
    EXPECT_EQ(list.CountAgg(), 3);
    // The whole record is compared, so a second call may not change even a flag or an unused row.
    const auto before = list.Bytes;
    AddAggregatedRows(list);
    EXPECT_EQ(list.Bytes, before);
}

TEST(OldInputList, AggregatedRowsOnAListOfMoreThan125RowsIsARangeError)
{
    TOldInputList list = numberedList(15, 63, 31);
    // 109 + 17 = 126, one more than leaves room for three rows.
    list.SetCountUnit(17);   // 126 in use
    EXPECT_THROW(AddAggregatedRows(list), q7::ERangeError);
}

TEST(OldInputList, UnitPriceRowNumberFromTheTableSymbol)
{
    struct Case { const char* symbol; bool noNumber; int32_t number; const char* box; };
    // The symbol is trimmed before it is padded: " 0203 " becomes 02030000, which reads as
    // 2030000. The last case shows that the message carries the padded text, not the symbol as
    // given.
    const Case cases[] = {
        {"12", false, 12000000, nullptr},
        {" 0203 ", false, 2030000, nullptr},
        {"12345678", false, 12345678, nullptr},
        {"123456789", false, 12345678, nullptr},   // cut to 8 characters
        {"12", true, 0, nullptr},
        {"1A", false, 0, "Błąd konwersji symbolu tabeli <1A000000>"},
    };
    for (const Case& c : cases) {
        QStringList boxes;
        SetOldPosErrorSink([&](const QString& t) { boxes << t; });
        TOldInputList list = numberedList(1, 1, 0);
        AddUnitPriceRow(list, QString::fromUtf8(c.symbol), c.noNumber, 12.5);
        // The sink refers to the local boxes, so it has to be removed before this turn of the loop
        // ends and the list is destroyed.
        SetOldPosErrorSink(nullptr);
        TOldRow row = list.Row(3);
        EXPECT_EQ(row.Kind(), 70) << c.symbol;
        EXPECT_EQ(row.Number(), c.number) << c.symbol;
        // 0x70 less 0x60 leaves 0x10; with 0x4000 and 0x80000 added that is 0x84010.
        EXPECT_EQ(row.Flags(), 0x84010u) << c.symbol;
        EXPECT_FLOAT_EQ(row.Norm(), 1.0f);
        EXPECT_DOUBLE_EQ(row.Price(), 12.5);
        EXPECT_EQ(list.CountUnit(), 1);
        EXPECT_EQ(boxes, c.box ? QStringList{QString::fromUtf8(c.box)} : QStringList{}) << c.symbol;
    }
}

TEST(OldInputList, UnitPriceRowOnlyOnce)
{
    TOldInputList list = numberedList(1, 0, 0);
    AddUnitPriceRow(list, QStringLiteral("1"), false, 1.0);
    AddUnitPriceRow(list, QStringLiteral("2"), false, 2.0);
    // Symbol "1" gives 10000000. The second call finds the unit count at 1 and returns, so neither
    // this number nor row 3 changes.
    EXPECT_EQ(list.Row(2).Number(), 10000000);
    EXPECT_EQ(list.Row(3).Kind(), 0);
}

TEST(OldInputList, MarksKindAndRowTests)
{
    TOldInputList list;
    InitInputList(list);
    SetMark100(list, true);
    SetMark200(list, true);
    // Bit 0x1 comes from InitInputList; setting and clearing the marks must leave it alone.
    EXPECT_EQ(list.Flags(), 0x301u);
    SetMark100(list, false);
    EXPECT_EQ(list.Flags(), 0x201u);
    list.SetFlags(0x231);
    EXPECT_EQ(PositionKind(list), 0x30u);

    struct Case { uint32_t flags; bool fixed, aux, fromLabour; };
    // 0xB010 is 0x8000, 0x2000, 0x1000 and 0x10 together, which shows that the three tests are
    // independent of each other and of the active bit.
    const Case cases[] = {{0x8000, true, false, false}, {0x1000, false, true, false},
                          {0x2000, false, false, true}, {0xB010, true, true, true}, {0x10, false, false, false}};
    for (const Case& c : cases) {
        TOldRow row = list.Row(1);
        row.SetFlags(c.flags);
        EXPECT_EQ(RowIsFixedPrice(row), c.fixed) << c.flags;
        EXPECT_EQ(RowIsAuxiliary(row), c.aux) << c.flags;
        EXPECT_EQ(RowIsAuxFromLabour(row), c.fromLabour) << c.flags;
    }
}

TEST(OldVariants, ResetClearsTheBlockAndBothArrays)
{
    TOldVariants v;
    v.Block.fill(7);
    v.V60.Kind = '=';
    // Count and texts need not agree here, since clearing does not look at one to handle the
    // other.
    v.V60.Count = 203;
    v.V60.Texts << "a";
    v.V80.Count = 2;
    // The second entry is used, so a reset that clears just the first would be noticed.
    v.V80.Entries[1].M = 5;
    v.V80.Texts << "b" << "c";
    v.Reset();
    EXPECT_EQ(v.Block, decltype(v.Block){});
    EXPECT_EQ(v.V60.Kind, 0);
    EXPECT_EQ(v.V60.Count, 0);
    EXPECT_TRUE(v.V60.Texts.isEmpty());
    EXPECT_EQ(v.V80.Count, 0);
    EXPECT_EQ(v.V80.Entries[1].M, 0u);
    EXPECT_TRUE(v.V80.Texts.isEmpty());
}

TEST(OldVariants, SetAEntriesReadTheirRowSets)
{
    TOldVariants v;
    v.Block[0] = 2;
    // Byte 0 is the count and each entry takes 15 bytes, so the second starts at 16.
    uint8_t* e = v.Block.data() + 1 + 15;   // second entry
    e[0] = 9;
    PutU16(e + 1, 0x0006);
    // The material set is written as two halves, low half first. Bit 31 is set in the low one, so
    // a sign extension while joining them would spoil the upper half.
    PutU32(e + 3, 0x80000001u);
    PutU32(e + 7, 0x40000000u);
    PutU32(e + 11, 0x00000010u);
    EXPECT_EQ(v.SetAQuestion(1), 9);
    EXPECT_EQ(v.SetAR(1), 0x0006);
    EXPECT_EQ(v.SetAM(1), 0x4000000080000001ull);
    EXPECT_EQ(v.SetAS(1), 0x10u);
}

TEST(OldWorkTypes, NamesInOrderAndNothingOutside)
{
    const QStringList names = {u"demontaż"_qs, u"montaż"_qs, u"rozłożenie"_qs, u"złożenie"_qs,
                               u"wykonanie"_qs, u"konserwacja"_qs, u"remont"_qs, u"regeneracja"_qs,
                               u"naprawa"_qs, u"przesunięcie"_qs, u"wymiana"_qs, u"wstępny montaż"_qs,
                               u"inne"_qs, u"rozbiórka"_qs};
    for (int w = 1; w <= 14; ++w)
        EXPECT_EQ(WorkTypeName(w), names[w - 1]) << w;
    // 0 and 15 are the first numbers outside the table.
    EXPECT_TRUE(WorkTypeName(0).isEmpty());
    EXPECT_TRUE(WorkTypeName(15).isEmpty());
}

TEST(OldRmsRecord, FieldsAtTheirOffsets)
{
    TRmsRecord r;
    r.SetType(20);
    r.SetEto(1234567);
    r.SetPfx(3);
    // A value above 127 shows that the byte is read back unsigned.
    r.SetUnit(147);
    r.SetFlags(0x10);
    r.SetSgl(2.5f);
    r.SetShort(QByteArray(30, 'x'));
    r.SetName("Cement");
    // The raw bytes are checked because a setter and getter sharing a wrong offset would still
    // agree with each other.
    EXPECT_EQ(r.Bytes[4], 20);
    EXPECT_EQ(GetU32(r.Bytes.data() + 5), 1234567u);
    EXPECT_EQ(r.Bytes[9], 3);
    EXPECT_EQ(r.Bytes[10], 147);
    EXPECT_EQ(GetU32(r.Bytes.data() + 11), 0x10u);
    EXPECT_FLOAT_EQ(GetF32(r.Bytes.data() + 15), 2.5f);
    EXPECT_EQ(r.Bytes[19], 25);   // short name capped at 25
    EXPECT_EQ(r.Short(), QByteArray(25, 'x'));
    EXPECT_EQ(r.Bytes[45], 6);
    EXPECT_EQ(r.Name(), QByteArray("Cement"));
    r.Bytes[45] = 200;   // a damaged length byte reads at most 127
    EXPECT_EQ(r.Name().size(), 127);
}
