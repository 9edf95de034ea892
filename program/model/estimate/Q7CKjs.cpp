/*
 * Holds the one-off equipment costs of an estimate as a table of rows, reads it from XML or from a
 * packed record block, writes it back as XML and prices each row. Both readers fill a local table
 * first, so a throw halfway leaves Rows untouched; after that the XML reader appends while the
 * block reader replaces. A value that does not fit goes to the caller's callback and stays 0, or
 * throws when no callback was given. The pricing functions at the end work on one row and need no
 * table.
 */
#include "Q7CKjs.h"

#include "Q7CLimits.h"

#include <OxutilWords.h>
#include <Q7CXml.h>
#include <q7/codec.h>
#include <q7/currency.h>
#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/real48.h>

#include <QtEndian>

namespace {

// The optional decimals leave no trailing zeros, so 12.5000 is written with one decimal and a
// whole amount with none.
QString MoneyText(q7::Currency v)
{
    return q7::formatCurr(QStringLiteral("#0.####"), v);
}

// A value of a row that is no number, or one beyond what the row holds: told through damaged,
// with the row's code, and read as 0; without damaged it fails the reading.
void KjsDamaged(const pugi::xml_node& node, const char* attribute, const TQ7Kjs::TDamaged& damaged, const TRmsCode& code)
{
    const QString message = DamagedValueMessage(QLatin1String(attribute), GetXmlAttr(node, attribute), QString::fromUtf8(node.name()));
    if (!damaged)
        throw q7::EConvertError(message);
    damaged(message + QStringLiteral(" sprzętu <%1>").arg(NakCodeToStr(code)));
}

// A price of a row: an amount, in the 4 decimals the writer keeps.
q7::Currency KjsPrice(const pugi::xml_node& node, const char* attribute, const TQ7Kjs::TDamaged& damaged,
                      const TRmsCode& code)
{
    q7::Currency price;
    if (q7::tryStrToCurr(GetXmlAttr(node, attribute), price))
        return price;
    KjsDamaged(node, attribute, damaged, code);
    return {};
}

// The quantity of a row: a whole number of its 16 bits.
uint16_t KjsQuantity(const pugi::xml_node& node, const TQ7Kjs::TDamaged& damaged, const TRmsCode& code)
{
    int quantity = 0;
    // The range is checked before the cast, which would otherwise wrap: 65536 would become 0 and
    // 65537 would become 1.
    if (q7::tryStrToInt(GetXmlAttr(node, "ilosc"), quantity) && quantity >= 0 && quantity <= 0xFFFF)
        return uint16_t(quantity);
    KjsDamaged(node, "ilosc", damaged, code);
    return 0;
}

// The distance of a row, in the 15 digits the writer keeps.
double KjsDistance(const pugi::xml_node& node, const TQ7Kjs::TDamaged& damaged, const TRmsCode& code)
{
    double distance = 0;
    // The range test comes first, so KeptReal only sees a number the file can carry.
    if (q7::tryStrToFloat(GetXmlAttr(node, "dystans"), distance) && IsXmlReal(distance))
        return KeptReal(distance);
    KjsDamaged(node, "dystans", damaged, code);
    return 0;
}

[[noreturn]] void RaiseDamagedBlock()
{
    throw q7::Exception(QStringLiteral("Uszkodzony blok kosztów jednorazowych sprzętu"));
}

// The 16-bit row count of a block; a block too short to hold it is damaged.
int BlockCount(const QByteArray& block)
{
    // The count sits in bytes 5 and 6, so 7 bytes are the least that can be read here.
    if (block.size() < KjsBlockCountOffset + 2)
        RaiseDamagedBlock();
    return qFromLittleEndian<quint16>(block.constData() + KjsBlockCountOffset);
}

// Layout by offset: kind 0, code length 1, code text from 2, number 9, quantity 13, distance 15,
// Cena5 21, Cena1 27, end 33. The caller must have checked that all 33 bytes are there.
TQ7KjsRow RowFromBytes(const uchar* p, const TQ7Kjs::TPriceBeyond& beyond)
{
    TQ7KjsRow row;
    row.Code.Kind = p[0];
    // Caps the length byte, so a larger value in the block reads no more than EtoCodeLength
    // characters.
    const int len = std::min<int>(p[1], EtoCodeLength);
    row.Code.Code = q7::fromCp1250(reinterpret_cast<const char*>(p + 2), len);
    row.Code.Number = qFromLittleEndian<qint32>(p + 9);
    row.Quantity = qFromLittleEndian<quint16>(p + 13);
    row.Distance = q7::real48ToDouble(p + 15);
    // Cena5 is read before Cena1, so a callback for Cena1 sees Cena5 already filled in, while one
    // for Cena5 sees Cena1 still 0.
    for (auto [price, at] : {std::pair{&row.Cena5, p + 21}, std::pair{&row.Cena1, p + 27}}) {
        const double v = q7::real48ToDouble(at);
        if (IsAmount(v)) {
            *price = q7::Currency::fromDouble(v);
        } else {
            if (!beyond)
                RaiseDamagedBlock();
            beyond(row, v);
        }
    }
    return row;
}

}

int TQ7Kjs::Add()
{
    Rows.append(TQ7KjsRow());
    return int(Rows.size()) - 1;
}

// Rows after i move down by one, so indexes held by a caller must be looked up again.
void TQ7Kjs::Delete(int i)
{
    if (i < 0 || i >= Rows.size())
        throw q7::ERangeError(QStringLiteral("Niepoprawny numer wiersza kosztów jednorazowych (%1)").arg(i));
    Rows.removeAt(i);
}

// With duplicate codes the first row wins; -1 means that no row has the code.
int TQ7Kjs::IndexOfCode(const TRmsCode& code) const
{
    for (int i = 0; i < Rows.size(); ++i) {
        if (SameNakCode(Rows.at(i).Code, code))
            return i;
    }
    return -1;
}

void TQ7Kjs::WriteXml(QIODevice& stream) const
{
    // An empty table writes no element at all, not an empty one.
    if (Rows.isEmpty())
        return;
    XmlBeginTag(stream, QStringLiteral("KOSZTY_JEDNORAZOWE_SPRZETU"));
    for (const TQ7KjsRow& row : Rows) {
        XmlBeginTag(stream, QStringLiteral("KJS kod=") + XmlQuotedAttr(NakCodeToStr(row.Code))
                                + QStringLiteral(" ilosc=") + XmlQuotedAttr(QString::number(row.Quantity))
                                + QStringLiteral(" dystans=") + XmlQuotedAttr(q7::floatToStr(row.Distance))
                                + QStringLiteral(" cena5=") + XmlQuotedAttr(MoneyText(row.Cena5))
                                + QStringLiteral(" cena1=") + XmlQuotedAttr(MoneyText(row.Cena1)));
        XmlEndTag(stream, QStringLiteral("KJS"));
    }
    XmlEndTag(stream, QStringLiteral("KOSZTY_JEDNORAZOWE_SPRZETU"));
}

// Adds to the rows already present, so loading the same node twice doubles them. Child nodes other
// than KJS elements are passed over.
void TQ7Kjs::LoadFromXml(const pugi::xml_node& node, const TDamaged& damaged)
{
    // Rows join the table only when every one of them reads.
    TQ7KjsTab read;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || XmlNodeName(child) != u"KJS")
            continue;
        TQ7KjsRow row;
        // The code is read before the values because the damage messages name the row by it.
        ParseNakCode(u'S', GetXmlAttr(child, "kod"), row.Code);
        row.Quantity = KjsQuantity(child, damaged, row.Code);
        row.Distance = KjsDistance(child, damaged, row.Code);
        row.Cena5 = KjsPrice(child, "cena5", damaged, row.Code);
        row.Cena1 = KjsPrice(child, "cena1", damaged, row.Code);
        read.append(row);
    }
    Rows.append(read);
}

void TQ7Kjs::LoadFromBlock(const QByteArray* block, const TPriceBeyond& beyond)
{
    if (!block) {
        Rows.clear();
        return;
    }
    const int count = BlockCount(*block);
    // Returns before the length check below, so a block of only 7 bytes with a count of 0 still
    // empties the table.
    if (count == 0) {
        Rows.clear();
        return;
    }
    // A count of 2 needs 9 + 2 × 33 = 75 bytes; bytes past the last counted row are ignored.
    if (block->size() < qsizetype(KjsBlockRowsOffset) + qsizetype(count) * KjsRowSize)
        RaiseDamagedBlock();
    TQ7KjsTab rows;
    rows.reserve(count);
    const auto* base = reinterpret_cast<const uchar*>(block->constData()) + KjsBlockRowsOffset;
    for (int i = 0; i < count; ++i)
        rows.append(RowFromBytes(base + qsizetype(i) * KjsRowSize, beyond));
    Rows = rows;
}

// Gives the size the stored count calls for, not the length of the array passed in: a count of 3
// gives 9 + 99 = 108.
int TQ7Kjs::KjsBlockSize(const QByteArray& block)
{
    // Tested here as well because BlockCount would throw where this method answers 0.
    if (block.size() < KjsBlockCountOffset + 2)
        return 0;
    return KjsBlockRowsOffset + KjsRowSize * BlockCount(block);
}

// Distance 12, Cena5 100, Cena1 3.25 and quantity 2 give 7 × 3.25 = 22.75, then 122.75 per unit
// and 245.50 in all.
q7::Currency KjsRowAmount(const TQ7KjsRow& row)
{
    // Written as a negated comparison so that a NaN distance also costs nothing.
    if (!(row.Distance > 0))
        return {};
    // Per unit: the first 5 km as a flat amount, each further km at its rate (in grosze).
    const double extra = RoundFloat(2, std::max(row.Distance - 5, 0.0) * row.Cena1.toDouble());
    const q7::Currency unit = q7::Currency::fromDouble(extra) + row.Cena5;
    // The per-km part is already rounded per unit, and moving that rounding changes results: 1
    // further km at 0.333 for 3 units gives 0.33 × 3 = 0.99, not 1.00.
    return RoundCurr(2, unit * double(row.Quantity));
}

double KjsRowCost(const TQ7KjsRow& row)
{
    return KjsRowAmount(row).toDouble();
}
