// Unscrambling, the packed input lists, the variant program and the position table.
#include "KnrDecode.h"
#include "KnrFixture.h"
#include "KnrScramble.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <memory>

using namespace knr;
using namespace oldpos;

namespace {

// Puts the record's plain bytes straight into the buffer, so the decoding tests do not depend on
// Unscramble. The length must be set too, as it bounds the variant program.
std::unique_ptr<TDecoded> decodedOf(const knrfix::Record& r)
{
    auto d = std::make_unique<TDecoded>();
    const QByteArray plain = r.Plain();
    std::memcpy(d->Rec.Bytes.data(), plain.constData(), size_t(plain.size()));
    d->Rec.Length = int(plain.size());
    return d;
}

// 2 labour and 3 material items, with the given variant program.
knrfix::Record twoAndThree(const QByteArray& program)
{
    // Each item is number, postfix and norm. The counts of two and three fix the row numbers the
    // tests expect: labour in rows 1 and 2, materials in 3 to 5.
    knrfix::Record r;
    r.question = 4;
    r.title = "Roboty";
    r.R = {{101, 0, 1.5}, {102, 0, 2.0}};
    r.M = {{1000001, 1, 0.25}, {1000002, 2, 3.0}, {-12, 0, 1.0}};
    r.program = program;
    return r;
}

QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out.append(char(uint8_t(v)));
    return out;
}

}

TEST(KnrScrambling, UnscrambleUndoesTheFixtureScrambler)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(26);
    const std::pair<int, int> keys[] = {{DefaultScrambleDistance, DefaultScrambleShift}, {1, 0}, {2, 7}, {5, 3}, {7, 1}};
    // Distance 1 with shift 0 is a plain sum with the next byte, and shift 7 keeps only the lowest
    // bit of the byte added. Lengths 1, 2 and 4 include records no longer than the distance, where
    // nothing may change.
    for (const auto& [d, s] : keys)
        for (int n : {1, 2, 4, 8, 9, 64, 1020}) {
            QByteArray plain(n, '\0');
            for (char& c : plain)
                c = char(rng.bounded(256));
            QByteArray stored = knrfix::Scramble(plain, d, s);
            Unscramble(reinterpret_cast<uint8_t*>(stored.data()), int(stored.size()), d, s);
            EXPECT_EQ(stored, plain) << "d " << d << " s " << s << " n " << n;
        }
}

TEST(KnrScrambling, FixtureScramblerSubtractsTheShiftedByte)
{
    // d 3, s 2 on eight bytes of 1: bytes 1..4 become 1 - (1 << 2) = 253; 0 and 5..7 stay.
    const QByteArray stored = knrfix::Scramble(QByteArray(8, '\1'), 3, 2);
    // With eight bytes and distance 3, the last byte that has a partner is 8 - 3 - 1 = 4.
    EXPECT_EQ(stored.toHex(), QByteArray("01fdfdfdfd010101"));
}

TEST(KnrScrambling, ByteZeroAndTheLastDBytesStay)
{
    // d 2, s 1: byte i += byte(i+2) << 1, from i = len-3 down to 1.
    uint8_t b[6] = {9, 1, 2, 3, 4, 5};
    Unscramble(b, 6, 2, 1);
    // i 3: 3 + 5*2 = 13; i 2: 2 + 4*2 = 10; i 1: 1 + 13*2 = 27 (byte 3 already changed).
    const uint8_t want[6] = {9, 27, 10, 13, 4, 5};
    EXPECT_EQ(std::vector<uint8_t>(b, b + 6), std::vector<uint8_t>(want, want + 6));
}

TEST(KnrDecoding, ProgramZeroGivesTheRowsAndNoVariants)
{
    auto d = decodedOf(twoAndThree(bytes({0})));
    // Messages gather in a shared list, so it is emptied before each decoding whose messages are
    // checked.
    ClearMessages();
    ASSERT_TRUE(DecodeRecord(*d));
    BuildPositionTable(*d);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(u'|').toStdString();
    const TOldInputList& q = d->Pos;
    EXPECT_EQ(q.CountR(), 2);
    EXPECT_EQ(q.CountM(), 3);
    EXPECT_EQ(q.CountS(), 0);
    EXPECT_EQ(q.Flags(), 1u);
    EXPECT_EQ(d->Pos.MeasureQuestion(1), 4);
    EXPECT_DOUBLE_EQ(d->Pos.MeasureQuantity(1), 0.0);
    struct Want { uint8_t kind; int32_t number; uint8_t postfix; float norm; };
    // Labour rows have kind 10 and material rows kind 20. With no variant program to change them,
    // the old and the present values of a row must be equal.
    const Want want[] = {{10, 101, 0, 1.5f}, {10, 102, 0, 2.0f}, {20, 1000001, 1, 0.25f}, {20, 1000002, 2, 3.0f}, {20, -12, 0, 1.0f}};
    for (int k = 1; k <= 5; ++k) {
        TOldRow row = d->Pos.Row(k);
        const Want& w = want[k - 1];
        EXPECT_EQ(row.Kind(), w.kind) << k;
        EXPECT_EQ(row.Number(), w.number) << k;
        EXPECT_EQ(row.Postfix(), w.postfix) << k;
        EXPECT_EQ(row.OldKind(), w.kind) << k;
        EXPECT_EQ(row.OldNumber(), w.number) << k;
        EXPECT_FLOAT_EQ(row.Norm(), w.norm) << k;
        EXPECT_FLOAT_EQ(row.OldNorm(), w.norm) << k;
        EXPECT_EQ(row.Flags(), 16u) << k;
        EXPECT_EQ(row.Mark(), ' ') << k;
        EXPECT_EQ(row.Group(), 1) << k;
        EXPECT_EQ(row.Unit(), 0) << k;
    }
    // The row behind the last used one reads as empty, which shows that nothing was added.
    EXPECT_EQ(d->Pos.Row(6).Kind(), 0);
    EXPECT_EQ(d->Var.Block, decltype(d->Var.Block){});
    EXPECT_TRUE(d->Var.V60.Texts.isEmpty());
    EXPECT_EQ(d->Var.V80.Count, 0);
}

// Opcodes 41 and 43 add a material row, 42 and 46 an equipment row, each with the percentage as
// its norm. The flags keep the 0x10 of a normal row and add 0x1000 for 41 and 42 or 0x2000 for 43
// and 46.
TEST(KnrDecoding, AuxiliaryPercentagesAddRows)
{
    struct Case { int opcode; uint8_t kind; int32_t number; uint32_t flags; int row; };
    // 2 R + 3 M: material auxiliaries are row 6; equipment ones follow the materials too.
    const Case cases[] = {{41, 20, 9999999, 0x1010, 6}, {43, 20, 9999999, 0x2010, 6},
                          {42, 40, 99999, 0x1010, 6}, {46, 40, 99999, 0x2010, 6}};
    for (const Case& c : cases) {
        // The opcode is followed by its percentage as a six-byte real, then by the 0 that ends the
        // program.
        QByteArray prog = bytes({c.opcode}) + knrfix::Real48(5.0) + bytes({0});
        auto d = decodedOf(twoAndThree(prog));
        ClearMessages();
        ASSERT_TRUE(DecodeRecord(*d));
        BuildPositionTable(*d);
        EXPECT_TRUE(Messages().isEmpty()) << c.opcode;
        TOldRow row = d->Pos.Row(c.row);
        EXPECT_EQ(row.Kind(), c.kind) << c.opcode;
        EXPECT_EQ(row.Number(), c.number) << c.opcode;
        EXPECT_EQ(row.Postfix(), 250) << c.opcode;
        EXPECT_EQ(row.Unit(), 147) << c.opcode;
        EXPECT_EQ(row.OldUnit(), 147) << c.opcode;
        EXPECT_FLOAT_EQ(row.Norm(), 5.0f) << c.opcode;
        EXPECT_EQ(row.Flags(), c.flags) << c.opcode;
        EXPECT_EQ(row.Group(), 1) << c.opcode;
        EXPECT_EQ(d->Pos.RowsInUse(), 6) << c.opcode;
    }
}

TEST(KnrDecoding, EquipmentComesBehindTheAuxiliaryMaterialRow)
{
    knrfix::Record r = twoAndThree(bytes({41}) + knrfix::Real48(5.0) + bytes({0}));
    r.S = {{12345, 1, 0.5}};
    auto d = decodedOf(r);
    ASSERT_TRUE(DecodeRecord(*d));
    BuildPositionTable(*d);
    // The auxiliary row counts as a material: 2 labour and 4 material rows put the first equipment
    // item in row 7 instead of 6.
    EXPECT_EQ(d->Pos.CountM(), 4);
    EXPECT_EQ(d->Pos.Row(6).Number(), 9999999);
    EXPECT_EQ(d->Pos.Row(7).Kind(), 40);
    EXPECT_EQ(d->Pos.Row(7).Number(), 12345);
    EXPECT_EQ(d->Pos.CountS(), 1);
}

TEST(KnrDecoding, MessagesOfTheVariantProgram)
{
    struct Case { QByteArray program; QStringList messages; int status; };
    const QString bad0 = QStringLiteral("Błąd (0) dekompresji danych z tabeli katalogu");
    // Operands follow their opcode and are not run: in 10, 0, 77, 0 the first 0 belongs to 10, so
    // 77 is still reached. The statuses of several opcodes add up in one word, 6 for 11 with 12
    // and 48 for 30 with 44. An entry of set A takes 15 bytes, so 11 entries get their full 165
    // bytes and only the table's size can refuse them.
    const Case cases[] = {
        {bytes({99, 0}), {bad0}, 0},
        {bytes({10, 7, 0}), {u"Wariant 10"_qs, u"Niezerowy status (1) dekompresji danych z tabeli KNR_"_qs}, 1},
        {bytes({11, 7, 12, 7, 0}), {u"Wariant 11"_qs, u"Wariant 12"_qs, u"Niezerowy status (6) dekompresji danych z tabeli KNR_"_qs}, 6},
        {bytes({30, 1, 2, 3, 44, 1, 2, 3, 4, 5, 6, 0}),
         {u"Wariant 30"_qs, u"Wariant 44"_qs, u"Niezerowy status (48) dekompresji danych z tabeli KNR_"_qs}, 48},
        {bytes({35, 9, 0}), {u"Wariant 35"_qs}, 0},
        {bytes({40}) + knrfix::Real48(3.0) + bytes({0}), {u"Wariant 40"_qs, u"Robocizna pomocnicza ?!"_qs}, 0},
        // 10 then an unknown opcode: the failure reports the status so far.
        {bytes({10, 0, 77, 0}), {u"Wariant 10"_qs, u"Błąd (1) dekompresji danych z tabeli katalogu"_qs}, 1},
        // A count past the record's end fails the run instead of reading on.
        {bytes({1, 9}), {bad0}, 0},
        // Set A with 11 entries is more than its table holds.
        {bytes({1, 11}) + QByteArray(165, '\1') + bytes({0}), {bad0}, 0},
    };
    for (const Case& c : cases) {
        auto d = decodedOf(twoAndThree(c.program));
        ClearMessages();
        // A failed program or a non-zero status still leaves a record that can be answered, hence
        // true in all cases.
        ASSERT_TRUE(DecodeRecord(*d));
        EXPECT_EQ(Messages(), c.messages) << c.program.toHex().toStdString();
        EXPECT_EQ(d->Status, c.status) << c.program.toHex().toStdString();
    }
}

TEST(KnrDecoding, VariantBlockFields)
{
    // After opcode and count, one entry is the question byte, two bytes of R rows, eight of M rows
    // and four of S rows, 15 in all. The sets are stored low byte first.
    QByteArray setA = bytes({1, 1, 4, /*R*/ 0x02, 0, /*M*/ 0x04, 0, 0, 0, 0, 0, 0, 0, /*S*/ 0, 0, 0, 0});
    // One selection of kind 3 from 1 to 2.
    QByteArray sel = bytes({2, 1, 3, 1, 2});
    QByteArray e20 = bytes({21, 7, 8, 9});
    QByteArray groups = bytes({70, 2, 2, 14});
    QByteArray kept = bytes({50, 1, 2, 3, 4, 5, 6, 7, 8});
    auto d = decodedOf(twoAndThree(setA + sel + e20 + groups + kept + bytes({0})));
    ClearMessages();
    ASSERT_TRUE(DecodeRecord(*d));
    const TOldVariants& v = d->Var;
    EXPECT_EQ(v.SetACount(), 1);
    EXPECT_EQ(v.SetAQuestion(0), 4);
    EXPECT_EQ(v.SetAR(0), 0x02);
    EXPECT_EQ(v.SetAM(0), 0x04u);
    EXPECT_EQ(v.SelCount(), 1);
    EXPECT_EQ(v.SelKind(0), 3);
    EXPECT_EQ(v.SelFirst(0), 1);
    EXPECT_EQ(v.SelLast(0), 2);
    EXPECT_EQ(v.Block[voEntries171Count], 1);
    EXPECT_EQ(v.Block[voEntries171 + 2], 9);
    EXPECT_EQ(v.WorkGroupCount(), 2);
    EXPECT_EQ(v.WorkGroup(1), 14);
    // The last of the eight operands is checked, so a copy that stops early is noticed.
    EXPECT_EQ(v.Block[voKept219 + 7], 8);
    // Opcodes 21 and 50 announce themselves with a message, while 1, 2 and 70 fill the block
    // silently.
    EXPECT_EQ(Messages(), (QStringList{u"Wariant 21"_qs, u"Wariant 50"_qs}));
}

TEST(KnrDecoding, TextVariants)
{
    auto d = decodedOf(twoAndThree(bytes({61, 202}) + knrfix::Short("ab") + knrfix::Short("cd") + bytes({0})));
    ASSERT_TRUE(DecodeRecord(*d));
    EXPECT_EQ(d->Var.V60.Kind, '=');
    // The count byte is kept as it stands in the program, 202, although two texts follow it.
    EXPECT_EQ(d->Var.V60.Count, 202);
    EXPECT_EQ(d->Var.V60.Texts, (QList<QByteArray>{"ab", "cd"}));
}

// The row lists are read in the order M, S, R, each ended by 0, so 0 itself can never be a row
// number in them.
TEST(KnrDecoding, RowSetVariantsWithTwoEntries)
{
    // count 2, one byte skipped, then per entry: text 0, M rows 0, S rows 0, R rows 0.
    QByteArray prog = bytes({80, 2, 0xEE}) + "Pierwszy" + bytes({0, 1, 64, 2, 0, 3, 0, 1, 0})
                      + "Drugi" + bytes({0, 0, 0, 15, 2, 0});
    auto d = decodedOf(twoAndThree(prog + bytes({33, 33})));   // bytes behind the end are never run
    ClearMessages();
    ASSERT_TRUE(DecodeRecord(*d));
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(u'|').toStdString();
    const TOldV80Array& a = d->Var.V80;
    EXPECT_EQ(a.Count, 2);
    EXPECT_EQ(a.Texts, (QList<QByteArray>{"Pierwszy", "Drugi"}));
    // A row number is the number of its bit: rows 1 and 2 give 2 + 4 = 6. The set has 64 bits, 0
    // to 63, so 64 has no place in it.
    EXPECT_EQ(a.Entries[0].M, (1ull << 1) | (1ull << 2));   // 64 ignored
    EXPECT_EQ(a.Entries[0].S, 1u << 3);
    EXPECT_EQ(a.Entries[0].R, 1u << 1);
    EXPECT_EQ(a.Entries[1].M, 0u);
    EXPECT_EQ(a.Entries[1].S, 0u);
    // Row 15 is the last the labour table can hold; with row 2 the set is 32768 + 4 = 32772.
    EXPECT_EQ(a.Entries[1].R, (1u << 15) | (1u << 2));
}

TEST(KnrDecoding, RecordsThatCannotBeAnswered)
{
    struct Case { const char* what; knrfix::Record rec; };
    knrfix::Record tooManyR = twoAndThree(bytes({0}));
    // Only the stored count is raised, one above the table's 15 places; the list itself keeps its
    // two items.
    tooManyR.countR = 16;
    knrfix::Record tooManyS = twoAndThree(bytes({0}));
    tooManyS.countS = 32;
    knrfix::Record pastEnd = twoAndThree(bytes({0}));
    // 60 still fits the material table of 63, so it is the record's length that has to stop this
    // one.
    pastEnd.countM = 60;   // the lists would run past the record
    const Case cases[] = {{"R above 15", tooManyR}, {"S above 31", tooManyS}, {"lists past the end", pastEnd}};
    for (const Case& c : cases) {
        auto d = decodedOf(c.rec);
        ClearMessages();
        EXPECT_FALSE(DecodeRecord(*d)) << c.what;
        // Exactly one message: the decoding stops at the first thing that does not fit.
        EXPECT_EQ(Messages().size(), 1) << c.what;
    }
}
