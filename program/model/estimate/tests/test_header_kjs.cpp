// Header total and one-off equipment costs: their elements, the row cost and the old-format
// record block.
#include "test_cache_support.h"
#include "test_document_fakes.h"

#include "Q7CHeader.h"
#include "Q7CKjs.h"

#include <q7/exception.h>

#include <QtEndian>

using namespace h8test;

namespace {

// Builds the code of an equipment row from text such as "12345-2", which splits into Code "12345"
// and Number 2. Without a suffix the number is 0, so "00777" is written back as "00777-0", its
// leading zeros kept.
TRmsCode SCode(const QString& text)
{
    TRmsCode k;
    ParseNakCode(u'S', text, k);
    return k;
}

// Takes plain numbers so that the case tables stay readable. The prices become Currency with four
// decimals, so 0.005 and 0.333 reach the cost function unrounded and the rounding to grosze is
// left to that function. The quantity is narrowed to 16 bits, so pass 0 to 65535.
TQ7KjsRow Row(const QString& code, int quantity, double distance, double cena5, double cena1)
{
    TQ7KjsRow r;
    r.Code = SCode(code);
    r.Quantity = uint16_t(quantity);
    r.Distance = distance;
    r.Cena5 = q7::Currency::fromDouble(cena5);
    r.Cena1 = q7::Currency::fromDouble(cena1);
    return r;
}

// Returns the text of a q7::Exception thrown by f, or "(nic)" when f returns normally, so one
// comparison checks both that it threw and what it said. An exception of another type passes
// through and fails the test.
QString MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const q7::Exception& e) {
        return e.message();
    }
    return QStringLiteral("(nic)");
}

// An old-format record block written byte by byte from the record layout: engine mark, type
// 20, the row count at offset 5, then 33-byte rows from offset 9. Reals are given as their six
// bytes, worked out by hand.
class BlockWriter {
public:
    // The count is written as given and never compared with the rows added later, which lets a
    // test announce three rows and supply two. atSeven fills the two bytes between the count and
    // the first row, to show that they are not taken as part of the count.
    explicit BlockWriter(int count, quint16 atSeven = 0)
    {
        m_bytes = QByteArray(9, '\0');
        m_bytes[4] = char(20);
        qToLittleEndian<quint16>(quint16(count), m_bytes.data() + 5);
        qToLittleEndian<quint16>(atSeven, m_bytes.data() + 7);
    }
    using Real = std::array<uint8_t, 6>;
    // Appends one row: kind at 0, code length at 1, seven code characters from 2, number at 9,
    // quantity at 13, then three six-byte reals at 15, 21 and 27, which ends at 33. The code
    // length is a separate argument so that it can disagree with the code itself.
    BlockWriter& row(uint8_t kind, const QByteArray& code, uint8_t codeLength, qint32 number, quint16 quantity,
                     Real distance, Real cena5, Real cena1)
    {
        QByteArray r(33, '\0');
        r[0] = char(kind);
        r[1] = char(codeLength);
        // Stopping at seven characters keeps a long code out of the number at offset 9; a shorter
        // one leaves zero bytes behind it.
        for (int i = 0; i < code.size() && i < 7; ++i)
            r[2 + i] = code.at(i);
        qToLittleEndian<qint32>(number, r.data() + 9);
        qToLittleEndian<quint16>(quantity, r.data() + 13);
        for (int i = 0; i < 6; ++i) {
            r[15 + i] = char(distance[size_t(i)]);
            r[21 + i] = char(cena5[size_t(i)]);
            r[27 + i] = char(cena1[size_t(i)]);
        }
        m_bytes += r;
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// The first byte is the exponent, with 0x81 standing for 2^0; the last holds the top fraction bits
// under a sign bit, and the leading 1 is implied. So 0x81 with 0x40 is 1 + 64/128 = 1.5, and 0x83
// with 0x30 is 4 × (1 + 48/128) = 5.5.
const BlockWriter::Real R_1_5 = {0x81, 0, 0, 0, 0, 0x40};
const BlockWriter::Real R_5_5 = {0x83, 0, 0, 0, 0, 0x30};
const BlockWriter::Real R_10 = {0x84, 0, 0, 0, 0, 0x20};
const BlockWriter::Real R_12 = {0x84, 0, 0, 0, 0, 0x40};
// 0x87 gives 2^6 = 64 and 0x48 gives 1 + 72/128 = 1.5625; 64 × 1.5625 = 100.
const BlockWriter::Real R_100 = {0x87, 0, 0, 0, 0, 0x48};
const BlockWriter::Real R_1 = {0x81, 0, 0, 0, 0, 0};

}

// ---- Header ---------------------------------------------------------------------------------------

TEST(Header, TotalIsWrittenAsMoneyAndReadBack)
{
    // The raw value counts ten-thousandths: 123456 is 12.3456 and 12345000 is 1234.5, written
    // without trailing zeros.
    const struct { qint64 raw; const char* text; } cases[] = {
        {12345000, "1234.5"}, {0, "0"}, {123456, "12.3456"}, {-250000, "-25"},
    };
    for (const auto& c : cases) {
        TQ7CHeader header;
        header.Total = q7::Currency::fromRaw(c.raw);
        const QByteArray bytes = Written([&](QIODevice& out) { header.WriteXml(out); });
        EXPECT_EQ(Lines(bytes), (QStringList{QStringLiteral("<NAGLOWEK>"),
                                             QStringLiteral("  <SUMA1 suma=\"%1\">").arg(QLatin1String(c.text)),
                                             QStringLiteral("  </SUMA1>"), QStringLiteral("</NAGLOWEK>")}));
        TQ7CHeader back;
        const Parsed xml = Parse(bytes);
        back.LoadFromXml(xml.root());
        EXPECT_EQ(back.Total.raw(), c.raw) << c.text;
    }
}

TEST(Header, TotalThatIsNotMoneyFailsTheReading)
{
    TQ7CHeader header;
    // A total other than zero, so that a reading which cleared it would show in the last check.
    header.Total = q7::Currency::fromInt(7);
    const Parsed xml = ParseText(QStringLiteral("<NAGLOWEK><SUMA1 suma=\"1,5\"/></NAGLOWEK>"));
    EXPECT_THROW(header.LoadFromXml(xml.root()), q7::EConvertError);
    // Only SUMA1 is read: the same attribute in another element is passed over, though its "x"
    // would not convert.
    const Parsed other = ParseText(QStringLiteral("<NAGLOWEK><INNE suma=\"x\"/></NAGLOWEK>"));
    header.LoadFromXml(other.root());
    EXPECT_EQ(header.Total, q7::Currency::fromInt(7));
}

// ---- One-off equipment costs ------------------------------------------------------------------

TEST(Kjs, RowCostCountsTheKilometresBeyondFive)
{
    // grosze(quantity × (cena5 + grosze(max(distance - 5, 0) × cena1))); no distance, no cost.
    const struct { int quantity; double distance, cena5, cena1, cost; } cases[] = {
        {2, 12, 100, 3.5, 249},     // 2 × (100 + 7 × 3.50)
        {1, 3, 100, 3.5, 100},      // within the first 5 km: the flat amount
        {1, 0, 100, 3.5, 0},
        {1, -2, 100, 3.5, 0},
        {1, 6, 10, 0.005, 10.01},   // 0.005 rounds up to a grosz
        {2, 12, 10, 1.5, 41},       // 2 × (10 + 10.50)
        {2, 5, 10, 1.5, 20},
        {2, 5.5, 10, 1.5, 21.5},    // no jump past 5 km: 2 × (10 + 0.75)
        {0, 40, 10, 2, 0},
        {3, 0, 7, 9, 0},
        {3, 7, 0.333, 0.001, 1.00},  // 3 × (0.333 + 0.00) = 0.999
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(KjsRowCost(Row(QStringLiteral("1"), c.quantity, c.distance, c.cena5, c.cena1)), c.cost)
            << c.distance;
}

TEST(Kjs, RowsAreAddedZeroedFoundByCodeAndDeleted)
{
    TQ7Kjs kjs;
    EXPECT_EQ(kjs.IndexOfCode(SCode(QStringLiteral("12345-2"))), -1);
    EXPECT_EQ(kjs.Add(), 0);
    EXPECT_EQ(kjs.Rows.at(0).Quantity, 0);
    EXPECT_EQ(kjs.Rows.at(0).Code.Code, QString());
    kjs.Rows[0] = Row(QStringLiteral("12345-2"), 1, 1, 1, 1);
    kjs.Add();
    kjs.Rows[1] = Row(QStringLiteral("12345-3"), 1, 1, 1, 1);
    kjs.Add();
    // The same code as row 0, to show that the search returns the first match, 0 and not 2.
    kjs.Rows[2] = Row(QStringLiteral("12345-2"), 5, 1, 1, 1);
    EXPECT_EQ(kjs.IndexOfCode(SCode(QStringLiteral("12345-2"))), 0);
    EXPECT_EQ(kjs.IndexOfCode(SCode(QStringLiteral("12345-3"))), 1);
    TRmsCode otherKind = SCode(QStringLiteral("12345-3"));
    // The kind is part of the match, so equal text and number are not enough.
    otherKind.Kind = 20;
    EXPECT_EQ(kjs.IndexOfCode(otherKind), -1);
    kjs.Delete(2);   // the last row
    EXPECT_EQ(kjs.Count(), 2);
    kjs.Delete(0);
    ASSERT_EQ(kjs.Count(), 1);
    EXPECT_EQ(kjs.Rows.at(0).Code.Number, 3);
    // With one row left, index 1 equals the count and is already out of range.
    EXPECT_THROW(kjs.Delete(1), q7::ERangeError);
}

TEST(Kjs, ElementIsWrittenOnlyWithRowsAndReadsBack)
{
    TQ7Kjs kjs;
    // An empty table writes nothing at all, not even an empty element.
    EXPECT_TRUE(Written([&](QIODevice& out) { kjs.WriteXml(out); }).isEmpty());
    kjs.Rows = {Row(QStringLiteral("12345-2"), 2, 12, 10, 1.5), Row(QStringLiteral("00777"), 1, 5.5, 100.1234, 0)};
    const QByteArray bytes = Written([&](QIODevice& out) { kjs.WriteXml(out); });
    EXPECT_EQ(Lines(bytes), (QStringList{
                                QStringLiteral("<KOSZTY_JEDNORAZOWE_SPRZETU>"),
                                QStringLiteral("  <KJS kod=\"12345-2\" ilosc=\"2\" dystans=\"12\" cena5=\"10\" cena1=\"1.5\">"),
                                QStringLiteral("  </KJS>"),
                                QStringLiteral("  <KJS kod=\"00777-0\" ilosc=\"1\" dystans=\"5.5\" cena5=\"100.1234\" cena1=\"0\">"),
                                QStringLiteral("  </KJS>"),
                                QStringLiteral("</KOSZTY_JEDNORAZOWE_SPRZETU>"),
                            }));
    TQ7Kjs back;
    const Parsed xml = Parse(bytes);
    back.LoadFromXml(xml.root());
    ASSERT_EQ(back.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(SameNakCode(back.Rows.at(i).Code, kjs.Rows.at(i).Code));
        // The file's code carries no kind; the reader has to supply 40, or searches by code would
        // miss the loaded rows.
        EXPECT_EQ(back.Rows.at(i).Code.Kind, 40);
        EXPECT_EQ(back.Rows.at(i).Quantity, kjs.Rows.at(i).Quantity);
        EXPECT_DOUBLE_EQ(back.Rows.at(i).Distance, kjs.Rows.at(i).Distance);
        EXPECT_EQ(back.Rows.at(i).Cena5, kjs.Rows.at(i).Cena5);
        EXPECT_EQ(back.Rows.at(i).Cena1, kjs.Rows.at(i).Cena1);
    }
}

TEST(Kjs, AValueThatDoesNotConvertFailsTheReadingAndAddsNoRow)
{
    // The quantity is a 16-bit field, so 70000 is refused instead of wrapping to 4464, and an
    // empty distance is an error, not 0.
    const struct { const char* what; QString attrs; } cases[] = {
        {"quantity", QStringLiteral("kod=\"1-1\" ilosc=\"dwa\" dystans=\"1\" cena5=\"1\" cena1=\"1\"")},
        {"quantity range", QStringLiteral("kod=\"1-1\" ilosc=\"70000\" dystans=\"1\" cena5=\"1\" cena1=\"1\"")},
        {"distance", QStringLiteral("kod=\"1-1\" ilosc=\"1\" dystans=\"\" cena5=\"1\" cena1=\"1\"")},
        {"price", QStringLiteral("kod=\"1-1\" ilosc=\"1\" dystans=\"1\" cena5=\"1 zł\" cena1=\"1\"")},
    };
    for (const auto& c : cases) {
        TQ7Kjs kjs;
        // A good row stands before the bad one: the count of 0 below shows that it is not kept
        // either.
        const Parsed xml = ParseText(QStringLiteral("<KOSZTY_JEDNORAZOWE_SPRZETU>"
                                                    "<KJS kod=\"5-5\" ilosc=\"1\" dystans=\"1\" cena5=\"1\" cena1=\"1\"/>"
                                                    "<KJS %1/></KOSZTY_JEDNORAZOWE_SPRZETU>").arg(c.attrs));
        EXPECT_THROW(kjs.LoadFromXml(xml.root()), q7::Exception) << c.what;
        EXPECT_EQ(kjs.Count(), 0) << c.what;
    }
}

TEST(KjsBlock, RowsAreCopiedFromOffsetNineWithTheCountAtOffsetFive)
{
    // Offset 7 holds something else: the count is read at offset 5 only.
    const QByteArray block = BlockWriter(2, 0xBEEF)
                                 .row(40, "12345", 5, 2, 2, R_12, R_10, R_1_5)
                                 .row(40, "00777", 5, 0, 1, R_5_5, R_100, R_1)
                                 .bytes();
    EXPECT_EQ(TQ7Kjs::KjsBlockSize(block), 9 + 2 * 33);
    TQ7Kjs kjs;
    // This row must be gone after the load, which replaces the table and does not append to it.
    kjs.Add();
    kjs.LoadFromBlock(&block);
    ASSERT_EQ(kjs.Count(), 2);
    const TQ7KjsRow& a = kjs.Rows.at(0);
    EXPECT_EQ(a.Code.Kind, 40);
    EXPECT_EQ(a.Code.Code, QStringLiteral("12345"));
    EXPECT_EQ(a.Code.Number, 2);
    EXPECT_EQ(a.Quantity, 2);
    EXPECT_DOUBLE_EQ(a.Distance, 12);
    EXPECT_EQ(a.Cena5, q7::Currency::fromInt(10));
    EXPECT_EQ(a.Cena1, q7::Currency::fromRaw(15000));
    EXPECT_DOUBLE_EQ(KjsRowCost(a), 41);   // 2 × (10 + 7 × 1.50)
    const TQ7KjsRow& b = kjs.Rows.at(1);
    EXPECT_EQ(b.Code.Code, QStringLiteral("00777"));
    EXPECT_DOUBLE_EQ(KjsRowCost(b), 100.5);   // 1 × (100 + 0.5 × 1)
    // A code read from a block equals one parsed from text, so both kinds of source can be
    // searched alike.
    EXPECT_EQ(kjs.IndexOfCode(SCode(QStringLiteral("00777-0"))), 1);
}

TEST(KjsBlock, NoBlockOrNoRowsEmptiesTheTable)
{
    TQ7Kjs kjs;
    // A row is added before each load so that the count of 0 proves the table was emptied.
    kjs.Add();
    kjs.LoadFromBlock(nullptr);
    EXPECT_EQ(kjs.Count(), 0);
    kjs.Add();
    const QByteArray empty = BlockWriter(0).bytes();
    kjs.LoadFromBlock(&empty);
    EXPECT_EQ(kjs.Count(), 0);
    EXPECT_EQ(TQ7Kjs::KjsBlockSize(empty), 9);
}

TEST(KjsBlock, ABlockShorterThanItsCountSaysIsRefusedAndNothingIsLost)
{
    const QByteArray full = BlockWriter(2).row(40, "12345", 5, 2, 2, R_12, R_10, R_1_5).row(40, "1", 1, 0, 1, R_1, R_1, R_1).bytes();
    // The full block has 9 + 2 × 33 = 75 bytes. The first case has 74; the second also has 75, but
    // its count of 3 calls for 108.
    const QByteArray cases[] = {
        full.left(full.size() - 1),             // last row cut short
        BlockWriter(3).bytes() + full.mid(9),   // three rows announced, two there
        full.left(6),                           // not even the count
        QByteArray(),
    };
    for (const QByteArray& block : cases) {
        TQ7Kjs kjs;
        kjs.Rows = {Row(QStringLiteral("99-9"), 1, 1, 1, 1)};
        EXPECT_EQ(MessageOf([&] { kjs.LoadFromBlock(&block); }),
                  QStringLiteral("Uszkodzony blok kosztów jednorazowych sprzętu"))
            << block.size();
        // The earlier row survives, so the length has to be checked before the table is cleared.
        ASSERT_EQ(kjs.Count(), 1);
        EXPECT_EQ(kjs.Rows.at(0).Code.Code, QStringLiteral("99"));
    }
    // Six bytes end in the middle of the count, and the size is then given as 0.
    EXPECT_EQ(TQ7Kjs::KjsBlockSize(full.left(6)), 0);
}

TEST(KjsBlock, ACodeLengthBeyondSevenReadsSevenCharactersOfTheRow)
{
    // The length byte says 200 while the field holds seven characters; trusting it would read on
    // into the number and the rows' other fields.
    const QByteArray block = BlockWriter(1).row(40, "ABCDEFG", 200, 9, 1, R_1, R_1, R_1).bytes();
    TQ7Kjs kjs;
    kjs.LoadFromBlock(&block);
    ASSERT_EQ(kjs.Count(), 1);
    EXPECT_EQ(kjs.Rows.at(0).Code.Code, QStringLiteral("ABCDEFG"));
    EXPECT_EQ(kjs.Rows.at(0).Code.Number, 9);
}

TEST(KjsBlock, SizeIsNotCutToSixteenBits)
{
    // The size is 2162664, which cut to 16 bits would be 65512. The block has only its 9-byte
    // header, so loading it must throw.
    QByteArray block = BlockWriter(0xFFFF).bytes();
    EXPECT_EQ(TQ7Kjs::KjsBlockSize(block), 9 + 33 * 65535);
    TQ7Kjs kjs;
    EXPECT_THROW(kjs.LoadFromBlock(&block), q7::Exception);
}

class KjsDocumentTest : public h7test::EstimateTest {};

TEST_F(KjsDocumentTest, DocumentGivesCopiesOfItsOneOffCostRows)
{
    data->Kjs->Rows = {Row(QStringLiteral("12345-2"), 2, 12, 10, 1.5)};
    TQ7KjsRow copy = data->GetKjsRow(0);
    // Changing the copy must leave the document's row at 2, so the cost below is still 2 × (10 + 7
    // × 1.50) = 41.
    copy.Quantity = 9;
    EXPECT_EQ(data->Kjs->Rows.at(0).Quantity, 2);
    EXPECT_DOUBLE_EQ(KjsRowCost(data->GetKjsRow(0)), 41);
}
