#pragma once
// One-off equipment costs: the transport of equipment to and from the site.
#include <Q7CUnits.h>
#include <q7/currency.h>

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <functional>

namespace pugi { class xml_node; }
class QIODevice;

// One row; in old-format record blocks a packed 33-byte record (code 13 bytes, quantity 2,
// distance, cena5 and cena1 as 6-byte reals). The prices are amounts, as the file keeps them:
// a double holds no fourth decimal from 10^12 zł on.
struct TQ7KjsRow {
    TRmsCode Code;
    uint16_t Quantity = 0;
    double Distance = 0;      // km
    q7::Currency Cena5;       // price for the first 5 km
    q7::Currency Cena1;       // price per further km
};
using TQ7KjsTab = QList<TQ7KjsRow>;

constexpr int KjsRowSize = 33;
constexpr int KjsBlockRowsOffset = 9;
// The 16-bit row count of an old-format block (the record's length word, as for text records).
constexpr int KjsBlockCountOffset = 5;

class TQ7Kjs {
public:
    TQ7KjsTab Rows;

    int Count() const { return int(Rows.size()); }
    int Add();
    void Delete(int i);
    int IndexOfCode(const TRmsCode& code) const;
    void WriteXml(QIODevice& stream) const;
    // A quantity, a distance or a price that is no number, or beyond what the row holds (a
    // quantity of 16 bits, a distance the writer gives back, an amount), is told through damaged
    // and read as 0; without damaged it fails the reading.
    using TDamaged = std::function<void(const QString& message)>;
    void LoadFromXml(const pugi::xml_node& node, const TDamaged& damaged = {});
    // A price of an old-format row that no amount holds (the row read so far, the price).
    using TPriceBeyond = std::function<void(const TQ7KjsRow& row, double price)>;
    // Replaces the rows by those of an old-format record block; none or a count of 0 empties
    // the table. A block shorter than its count says fails and leaves the rows as they were. A
    // price no amount holds is told through beyond and read as 0; without beyond it fails the
    // block as a damaged one.
    void LoadFromBlock(const QByteArray* block, const TPriceBeyond& beyond = {});
    // 9 + 33 × the block's row count (not cut to 16 bits); 0 for a block too short to hold it.
    static int KjsBlockSize(const QByteArray& block);
};

// The cost of a row, the same in the dialog, the printouts and the HTML export: per unit the
// first-5-km rate plus max(distance - 5, 0) km at the per-km rate (in grosze), times the
// quantity, in grosze; a distance of 0 or less costs nothing.
q7::Currency KjsRowAmount(const TQ7KjsRow& row);
// The same in a double.
double KjsRowCost(const TQ7KjsRow& row);
