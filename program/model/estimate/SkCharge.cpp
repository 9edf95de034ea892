/*
 * Keeps a set of overhead rates by charge symbol and turns a position's direct costs into a
 * results table with one row per symbol. ClearResults and InitResults prepare the table from the
 * set, the AddResult functions sum hours and costs into its rows, and CalcResultRow then derives
 * the overheads from each row's base. AddResults and SubResults merge finished tables into one
 * another, and ResultsValue reduces a table to one amount. The set itself is read from and written
 * to XML, also as a defaults file, and is shown as a formula text, a form table or HTML. Items and
 * rows are numbered from 1, and most stored amounts pass through Store48, so the order of
 * additions can show in the last digits.
 */
#include "SkCharge.h"

#include "Q7CLimits.h"
#include "Q7CModelHooks.h"

#include <Q7CPage.h>
#include <Q7CUtil.h>
#include <Q7CXml.h>
#include <OxBoxes.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/real48.h>
#include <q7/replacefile.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QIODevice>
#include <pugixml.hpp>

#include <cmath>
#include <cstring>

namespace {

// Blanks go before the cut to two characters: " RZ1" gives "RZ", while cutting first would leave
// just "R".
QString NormSymbol(const QString& symbol)
{
    return symbol.trimmed().left(2);
}

// The same over the symbol's own characters, for the look-ups made for every row calculated.
QStringView NormSymbolView(const QString& symbol)
{
    // The view points into the caller's string and copies nothing, so it must not outlive the
    // symbol passed in.
    return QStringView(symbol).trimmed().left(2);
}

// Amounts of a results table are 6-byte reals in the old calculation: every stored step is
// rounded to their precision.
double Store48(double v)
{
    return q7::roundToReal48(v);
}

// Merges src into dest row by row, matching by symbol, with op taking the dest amount first and
// the src amount second. Used rows must stand together at the front of both tables: the first
// empty symbol ends the source, and in dest it means that the symbol has no row yet.
template <class Op>
void CombineResults(TChgsResults& dest, const TChgsResults& src, Op op)
{
    for (const TChgsResult& s : src.Rows) {
        if (s.RowSymbol.isEmpty())
            break;
        // Either the symbol's own row or the first free one, whichever comes first; with no gaps
        // between the used rows, a free row cannot hide a match further on.
        TChgsResult* target = nullptr;
        for (TChgsResult& d : dest.Rows) {
            if (d.RowSymbol.isEmpty() || d.RowSymbol == s.RowSymbol) {
                target = &d;
                break;
            }
        }
        if (!target) {
            CalcErrorBox(QStringLiteral("Przekroczona pojemność tablicy wyników dla symbolu <%1>")
                         .arg(s.RowSymbol));
            // Just this symbol is left out; later source rows that have a place in dest are still
            // combined.
            continue;
        }
        // A row found by its symbol keeps it: only a free row takes it (each position's
        // calculation adds its results into every chapter above it).
        if (target->RowSymbol.isEmpty())
            target->RowSymbol = s.RowSymbol;
        target->Hours = Store48(op(target->Hours, s.Hours));
        target->Base = Store48(op(target->Base, s.Base));
        target->Ut = Store48(op(target->Ut, s.Ut));
        target->Kp = Store48(op(target->Kp, s.Kp));
        target->Kz = Store48(op(target->Kz, s.Kz));
        target->ProfitAmount = Store48(op(target->ProfitAmount, s.ProfitAmount));
        target->RowTotal = Store48(op(target->RowTotal, s.RowTotal));
    }
}


// Reads a rate that an item must have. Text that is no number stops the whole reading with the
// given message, rather than going through the damaged handler as flags and VAT do.
float RequiredRate(const pugi::xml_node& node, const char* name, const char* message)
{
    double v = 0;
    // A rate beyond the range of its single-precision field is no rate: it would be saved as
    // infinity, which no reader takes back. Taken as the next save writes it.
    float rate = 0;
    // The order of the tests matters: rate is assigned inside the second one, which runs once v
    // has been read. The check is made on the single-precision value that is returned, not on the
    // double.
    if (!q7::tryStrToFloat(GetXmlAttr(node, name), v) || !std::isfinite(rate = KeptRate(v)))
        throw q7::Exception(QString::fromUtf8(message));
    return rate;
}

// A value the set cannot take, told through damaged (or thrown without it); 0 in its place.
float Damaged(const TChargesDamage& damaged, const QString& message)
{
    if (!damaged)
        throw q7::Exception(message);
    damaged(message);
    return 0.0f;
}

// A flag byte: none is 0, a whole number outside 0..255 is refused rather than taken as no
// flags, and other text is told through damaged (unseen, 0 would switch VAT and the set's
// options off), with what follows the element in the message.
uint8_t ByteAttr(const pugi::xml_node& node, const char* name, const TChargesDamage& damaged, const QString& tail = {})
{
    // The range's reader refuses a whole number beyond it and reads other text as 0.
    const int v = GetXmlAttrIntInRange(node, name, 0, 255);
    const QString text = GetXmlAttr(node, name);
    int read = 0;
    // A result of 0 can mean a written 0, no text or unreadable text, so the text is parsed again
    // to tell them apart: "0" and an empty attribute pass, "abc" is reported, and "133" never gets
    // this far.
    if (v == 0 && !text.trimmed().isEmpty() && !q7::tryStrToInt(text, read))
        Damaged(damaged, DamagedValueMessage(QLatin1String(name), text, XmlNodeName(node)) + tail);
    return uint8_t(v);
}

// At most four decimals are written, without trailing zeros, so a rate with more digits comes back
// rounded.
QString RateText(float v)
{
    return q7::formatFloat(QStringLiteral("#0.####"), double(v));
}

// Compares the symbol exactly as given, with no trimming or cutting as in FindCharge, so "RP" does
// not stand in for "R". The pointer leads into the set itself: DeleteCharge can move another item
// under it. Gives null, without a message, when the symbol is absent.
const TChgsItem* ItemOf(const TChgsRec& charges, const QString& symbol)
{
    for (int i = 1; i <= charges.ItemCount && i <= ChgsMaxItems; ++i) {
        if (charges.Item(i).ItemSymbol == symbol)
            return &charges.Item(i);
    }
    return nullptr;
}

// The row of a symbol that ought to be in the table. A missing one is reported on each call and
// gives null, on which the callers drop the amount.
TChgsResult* RowOf(TChgsResults& table, const QString& symbol)
{
    int index = -1;
    if (FindResult(table, symbol, index))
        return &table.Row(index);
    CalcErrorBox(QStringLiteral("Brak symbolu <") + symbol.trimmed().left(2) + QStringLiteral("> w tablicy wyników"));
    return nullptr;
}

// Nearest integer, halves to even, as the sum of the value is rounded. A sum no amount holds is
// told, not converted into a number wrapped past the range (or any number at all).
int64_t RoundEven(double v)
{
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    const double r = std::nearbyint(v);
    // The range is half open because 2^63 is a valid double but one more than int64_t holds.
    // Written as a negated test, it also refuses NaN, for which both comparisons are false.
    if (!(r >= -0x1p63 && r < 0x1p63))
        throw q7::EMathError(ValueBeyondText());
    return int64_t(r);
}

// Adds up one member of the rows, chosen by a pointer to member. The sum stays a plain double and
// is not rounded by Store48.
template <class Column>
double SumColumn(const TChgsResults& table, Column column)
{
    double sum = 0;
    for (const TChgsResult& row : table.Rows)
        sum += row.*column;
    return sum;
}

// Two decimals and no percent sign, which the callers add where they want it: 7.5 gives the digits
// 7 and 50 around the separator of fs.
QString Percent(double v, const q7::FormatSettings& fs)
{
    return q7::formatFloat(QStringLiteral("#0.00"), v, fs);
}

// A short write counts as a failure too, so a partly written table does not pass unnoticed.
void WriteCp1250(QIODevice& stream, const QString& text)
{
    const QByteArray bytes = q7::toCp1250(text);
    if (stream.write(bytes) != bytes.size())
        throw q7::Exception(QStringLiteral("Błąd zapisu tabeli narzutów"));
}

// Closes a form's table on every way out of the fill.
class TableCloser {
public:
    explicit TableCloser(TQ7FormDoc& doc) : m_doc(doc) {}
    // May throw, so that a failed CloseTable reaches the caller when the fill went well. While
    // another exception is already on its way, a second one leaving the destructor would end the
    // program, so it is swallowed and the first one is kept.
    ~TableCloser() noexcept(false)
    {
        if (std::uncaught_exceptions() > m_exceptions) {
            try {
                m_doc.CloseTable();
            } catch (...) {
            }
        } else {
            m_doc.CloseTable();
        }
    }
    TableCloser(const TableCloser&) = delete;
    TableCloser& operator=(const TableCloser&) = delete;

private:
    TQ7FormDoc& m_doc;
    // The count at construction is the base for the comparison: a closer created while some other
    // exception is being handled by unwinding still sees whether a new one arose during its own
    // life.
    int m_exceptions = std::uncaught_exceptions();
};

}

// ---- Charge set ----

void InitCharges(TChgsRec& charges)
{
    ClearCharges(charges);
    charges.ChargeFlags = 133;
    charges.ChargeFlags2 = 2;
    charges.VatRate = 0;
    // The starting items. The count is raised before use because items are numbered from 1, and
    // bit 0 of ItemFlags is what InitResults later takes as InValue.
    const char* symbols[] = {"R", "M", "S"};
    for (const char* s : symbols) {
        const int i = ++charges.ItemCount;
        charges.Item(i).ItemSymbol = QString::fromLatin1(s);
        charges.Item(i).ItemFlags = 1;
    }
}

void ClearCharges(TChgsRec& charges)
{
    charges = TChgsRec();
}

void CopyCharges(TChgsRec& dest, const TChgsRec& src)
{
    dest = src;
}

// Looks up an item by the trimmed, two-character form of the symbol; the stored symbols are
// compared as they stand. The index counts from 1 and is -1 when nothing matches, so it must not
// be used without checking the result.
bool FindCharge(const TChgsRec& charges, const QString& symbol, int& index)
{
    const QStringView s = NormSymbolView(symbol);
    for (int i = 1; i <= charges.ItemCount && i <= ChgsMaxItems; ++i) {
        if (charges.Item(i).ItemSymbol == s) {
            index = i;
            return true;
        }
    }
    index = -1;
    return false;
}

namespace {

// A new item of the symbol behind the others, whether or not the set holds one already.
int AppendCharge(TChgsRec& charges, const QString& s, bool inValue)
{
    // Checked before the count is raised, so a full set is left unchanged by the exception.
    if (charges.ItemCount >= ChgsMaxItems)
        throw q7::Exception(QStringLiteral("Przepełnienie tablicy narzutów"));
    // The count already includes the new item, which is why the search below stops short of n.
    const int n = ++charges.ItemCount;
    TChgsItem item;
    if (!s.isEmpty()) {
        // A new symbol starts with the rates of its one-letter kind: adding "RP" to a set whose R
        // has a rate of 25 and indirect costs of 65 gives RP the same 25 and 65. Without such an
        // item it keeps the defaults of TChgsItem.
        const QString first = s.left(1);
        for (int i = 1; i < n; ++i) {
            if (charges.Item(i).ItemSymbol == first) {
                item = charges.Item(i);
                break;
            }
        }
    }
    item.ItemSymbol = s;
    // Flags and accumulator are set after the copy, so they are never inherited from the
    // one-letter item.
    item.ItemFlags = inValue ? 1 : 0;
    item.Accumulator = 0;
    charges.Item(n) = item;
    return n;
}

}

// Returns the index of the symbol's item and creates one if needed. An item already there is left
// as it is, so inValue has an effect just on a new one.
int AddCharge(TChgsRec& charges, const QString& symbol, bool inValue)
{
    const QString s = symbol.left(2);
    int index = -1;
    if (FindCharge(charges, s, index))
        return index;
    return AppendCharge(charges, s, inValue);
}

void DeleteCharge(TChgsRec& charges, const QString& symbol)
{
    int index = -1;
    if (!FindCharge(charges, symbol, index))
        return;
    // Closes the gap by moving the later items down one place, which keeps their order but lowers
    // their indexes by one. For the last item the loop does nothing.
    for (int i = index; i < charges.ItemCount; ++i)
        charges.Item(i) = charges.Item(i + 1);
    // The freed place is reset so that no old rates remain behind the count.
    charges.Item(charges.ItemCount) = TChgsItem();
    --charges.ItemCount;
}

// With several bits given, one of them being set is enough.
bool ChargeFlag(const TChgsRec& charges, uint8_t bits)
{
    return (charges.ChargeFlags & bits) != 0;
}

bool ChargeFlag2(const TChgsRec& charges, uint8_t bits)
{
    return (charges.ChargeFlags2 & bits) != 0;
}

void ClearChargeFlag(TChgsRec& charges, uint8_t bits)
{
    // The complement is computed as an int, and the cast brings the mask back to a byte. With
    // flags 133 and bit 1 the result is 132; the other bits stay.
    charges.ChargeFlags &= uint8_t(~bits);
}

void ClearChargeTotals(TChgsRec& charges)
{
    // Goes through the whole array, not just the items in use.
    for (TChgsItem& item : charges.Items)
        item.Accumulator = 0;
}

QString ChargeSymbolName(const QString& symbol)
{
    static const struct { const char* symbol; const char* name; } names[] = {
        {"R", "Robocizna"},
        {"RP", "R-d przodkowe"},
        {"RZ", "R-d pozaprzodkowe"},
        {"M", "Materiały"},
        {"S", "Sprzęt"},
        {"SJ", "Koszty jednarazowe"},
        {"MI", "Materiały inwestora"},
        {"MM", "Materiały masowe"},
        {"J", "Ceny jednostkowe"},
    };
    // The match is exact, including letter case. A symbol outside the table gives an empty name,
    // so a user's own symbol is shown with a blank name next to it.
    for (const auto& n : names) {
        if (symbol == QLatin1String(n.symbol))
            return QString::fromUtf8(n.name);
    }
    return {};
}

// The number counts from 1 and is not checked here, so the -1 of a failed FindCharge must not be
// passed on.
float ChargeRate(const TChgsRec& charges, int n)
{
    return charges.Item(n).Rate;
}

// Takes the rate of the plain R item; RP and RZ are not considered. If the item is missing, or its
// rate is beyond an amount, this is reported and a default amount is returned, so the calculation
// goes on.
q7::Currency LabourRate(const TChgsRec& charges)
{
    const TChgsItem* r = ItemOf(charges, QStringLiteral("R"));
    if (!r) {
        CalcErrorBox(QStringLiteral("Brak symbolu R w bieżących narzutach"));
        return {};
    }
    q7::Currency price;
    if (!ChargeRatePrice(r->Rate, price))
        CalcErrorBox(RateBeyondAmountText(q7::floatToStr(double(r->Rate), q7::polishFormat())));
    return price;
}

bool IsChargeRate(double rate)
{
    // The sign does not matter, and NaN fails the comparison, so it is no rate either.
    return std::fabs(rate) <= MaxChargeRate;
}

bool ChargeRatePrice(float rate, q7::Currency& price)
{
    // On refusal price is left as the caller had it; LabourRate relies on this to return its
    // default amount.
    if (!IsChargeRate(double(rate)))
        return false;
    // The raw amount counts ten-thousandths: a rate of 25.5 becomes 255000. Halves are rounded
    // away from zero here, unlike in RoundEven.
    price = q7::Currency::fromRaw(int64_t(std::llround(double(rate) * 10000.0)));
    return true;
}

QString RateBeyondAmountText(const QString& rate)
{
    return AmountBeyondText(QStringLiteral("Stawka"), rate);
}

// The rate is a percentage, divided by 100 in CalcResultRow. A symbol the set lacks counts as 0
// without a message, unlike in LabourRate; the three functions below work the same way.
double ChargeKpRate(const TChgsRec& charges, const QString& symbol)
{
    const TChgsItem* item = ItemOf(charges, symbol);
    return item ? double(item->IndirectCost) : 0.0;
}

double ChargeUtRate(const TChgsRec& charges, const QString& symbol)
{
    const TChgsItem* item = ItemOf(charges, symbol);
    return item ? double(item->Difficulty) : 0.0;
}

double ChargeKzRate(const TChgsRec& charges, const QString& symbol)
{
    const TChgsItem* item = ItemOf(charges, symbol);
    return item ? double(item->PurchaseCost) : 0.0;
}

double ChargeProfitRate(const TChgsRec& charges, const QString& symbol)
{
    const TChgsItem* item = ItemOf(charges, symbol);
    return item ? double(item->Profit) : 0.0;
}

void WriteChargesXml(const TChgsRec& charges, QIODevice& stream)
{
    XmlBeginTag(stream, QStringLiteral("NARZUTY flagi=\"%1\" flagi2=\"%2\" vat=\"%3\"")
                            .arg(charges.ChargeFlags)
                            .arg(charges.ChargeFlags2)
                            .arg(q7::formatFloat(QStringLiteral("#0.00"), double(charges.VatRate))));
    // Items are written in the order of the set. ReadChargesXml relies on that order to tell items
    // with the same symbol apart.
    for (int i = 1; i <= charges.ItemCount && i <= ChgsMaxItems; ++i) {
        const TChgsItem& item = charges.Item(i);
        XmlBeginTag(stream, QStringLiteral("NARZUT symbol=%1 flagi=\"%2\" stawka=\"%3\" utrudnienia=\"%4\" "
                                           "koszty=\"%5\" zaopatrzenie=\"%6\" zysk=\"%7\"")
                                // One pass: a "%n" in the symbol must not take a later value.
                                .arg(XmlQuotedAttr(item.ItemSymbol, true), QString::number(item.ItemFlags),
                                     RateText(item.Rate), RateText(item.Difficulty),
                                     RateText(item.IndirectCost), RateText(item.PurchaseCost),
                                     RateText(item.Profit)));
        XmlEndTag(stream, QStringLiteral("NARZUT"));
    }
    XmlEndTag(stream, QStringLiteral("NARZUTY"));
}

// Merges the element into the set: items it does not name stay as they were. Returns the number of
// NARZUT elements read, which can differ from ItemCount. An exception can leave the set partly
// changed, so a caller that must keep the old one reads into a copy.
int ReadChargesXml(TChgsRec& charges, const pugi::xml_node& element, const TChargesDamage& damaged)
{
    charges.ChargeFlags = ByteAttr(element, "flagi", damaged);
    charges.ChargeFlags2 = ByteAttr(element, "flagi2", damaged);
    // None is 0; text that is no rate is told, or VAT would change the gross total unseen, and
    // so is a rate whose VAT the totals cannot hold.
    const QString vatText = GetXmlAttr(element, "vat");
    double vat = 0;
    float kept = 0;
    // The tests run from left to right: kept gets its value in the second one, and the third then
    // checks the rate as it will be stored, not as it was typed.
    if (vatText.trimmed().isEmpty())
        charges.VatRate = 0.0f;
    else if (q7::tryStrToFloat(vatText, vat) && std::isfinite(kept = KeptVatRate(vat)) && IsVatRate(double(kept)))
        charges.VatRate = kept;
    else
        charges.VatRate = Damaged(damaged, DamagedValueMessage(QStringLiteral("vat"), vatText, QStringLiteral("NARZUTY")));
    int count = 0;
    // The items this element filled. A symbol it names again (blank symbols are all written
    // empty) is another item: the set's next item of that symbol, else a new one.
    std::array<bool, ChgsMaxItems + 1> filled{};
    // Child nodes other than NARZUT elements are skipped and not counted.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || std::strcmp(child.name(), "NARZUT") != 0)
            continue;
        ++count;
        const QString symbol = GetXmlAttr(child, "symbol").left(2);
        int index = AddCharge(charges, symbol, false);
        // AddCharge returns the first match again for a repeated symbol. With two elements named
        // "R", the first fills the item found by AddCharge; the second finds it taken, looks for
        // another R not yet filled, and is appended as a new item if there is none. Without this
        // the second would overwrite the first.
        if (filled[size_t(index)]) {
            const QString s = NormSymbol(symbol);
            index = -1;
            for (int i = 1; i <= charges.ItemCount && index < 0; ++i)
                if (!filled[size_t(i)] && NormSymbol(charges.Item(i).ItemSymbol) == s)
                    index = i;
            if (index < 0)
                index = AppendCharge(charges, symbol, false);
        }
        filled[size_t(index)] = true;
        TChgsItem& item = charges.Item(index);
        item.ItemFlags = ByteAttr(child, "flagi", damaged, QStringLiteral(" narzutu <%1>").arg(item.ItemSymbol));
        item.Rate = RequiredRate(child, "stawka", "Brak lub niepoprawna stawka w węźle <NARZUT>");
        // A rate no price holds: a labour row priced by it would be given a price no reader
        // takes back.
        if (!IsChargeRate(double(item.Rate)))
            item.Rate = Damaged(damaged, DamagedValueMessage(QStringLiteral("stawka"), GetXmlAttr(child, "stawka"),
                                                             QStringLiteral("NARZUT"))
                                             + QStringLiteral(" narzutu <%1>").arg(item.ItemSymbol));
        item.Difficulty = RequiredRate(child, "utrudnienia", "Brak lub niepoprawne utrudnienia w węźle <NARZUT>");
        item.IndirectCost = RequiredRate(child, "koszty", "Brak lub niepoprawne koszty pośredni w węźle <NARZUT>");
        item.PurchaseCost = RequiredRate(child, "zaopatrzenie", "Brak lub niepoprawne koszty zaopatrzenia w węźle <NARZUT>");
        item.Profit = RequiredRate(child, "zysk", "Brak lub niepoprawny zysk w węźle <NARZUT>");
    }
    // A switch read without its items would make a set that says one thing and holds another.
    AlignChargesWithFlags(charges);
    return count;
}

// Ties each option bit to the items it needs: which of the two flag bytes holds the bit, one or
// two symbols, and whether their base counts in the value. MI and MM are outside it, so
// ResultsValue takes their base off again.
const std::array<TChgsFlagItems, 5>& ChargeFlagItems()
{
    static const std::array<TChgsFlagItems, 5> table{{
        {false, ChgFlagLabourDays, {"RP", "RZ"}, true},
        {false, ChgFlagOneOffEquipment, {"SJ", nullptr}, true},
        {false, ChgFlagInvestorMaterials, {"MI", nullptr}, false},
        {true, ChgFlag2MassMaterials, {"MM", nullptr}, false},
        {true, ChgFlag2UnitPrices, {"J", nullptr}, true},
    }};
    return table;
}

void AlignChargesWithFlags(TChgsRec& charges)
{
    // Works one way: a set bit adds its missing items, but a cleared bit removes nothing. Since
    // AddCharge leaves existing items alone, running this again changes nothing more. It can throw
    // when the set is full.
    for (const TChgsFlagItems& f : ChargeFlagItems()) {
        const uint8_t flags = f.second ? charges.ChargeFlags2 : charges.ChargeFlags;
        if ((flags & f.bit) == 0)
            continue;
        for (const char* symbol : f.symbols) {
            // The second place is null for options with a single symbol.
            if (symbol)
                AddCharge(charges, QString::fromLatin1(symbol), f.inValue);
        }
    }
}

// ---- Results table ----

void ClearResultRow(TChgsResult& row)
{
    row = TChgsResult();
}

// Resets the rows and the fixed total; InVariant is left for the caller to set.
void ClearResults(TChgsResults& table)
{
    for (TChgsResult& row : table.Rows)
        ClearResultRow(row);
    table.FixedTotal = q7::Currency();
}

// Gives row n the symbol of item n. This pairing must be kept, as SkCalc later calculates row n
// with the rates of item n. Amounts are not touched, so a table used before has to go through
// ClearResults first.
void InitResults(TChgsResults& table, const TChgsRec& charges)
{
    for (int n = 1; n <= ChgsMaxRows; ++n) {
        const TChgsItem& item = charges.Item(n);
        // Rows behind the last item lose their symbol, which marks them as free for
        // CombineResults.
        if (n > charges.ItemCount) {
            table.Row(n).RowSymbol.clear();
            continue;
        }
        table.Row(n).RowSymbol = item.ItemSymbol;
        table.Row(n).InValue = (item.ItemFlags & 1) != 0;
    }
}

// The index counts from 1 and is -1 on failure. A blank symbol equals the empty symbol of a free
// row.
bool FindResult(const TChgsResults& table, const QString& symbol, int& index)
{
    const QStringView s = NormSymbolView(symbol);
    for (int n = 1; n <= ChgsMaxRows; ++n) {
        if (table.Row(n).RowSymbol == s) {
            index = n;
            return true;
        }
    }
    index = -1;
    return false;
}

void AddResults(TChgsResults& dest, int factor, const TChgsResults& src)
{
    // With a factor of 3, a source amount of 100 and 50 already in dest, the row becomes 350. A
    // factor of -1 takes the source away.
    CombineResults(dest, src, [factor](double d, double s) { return s * factor + d; });
    // The fixed total is added in whole raw units, so it is not rounded as the row amounts are.
    dest.FixedTotal = q7::Currency::fromRaw(int64_t(factor) * src.FixedTotal.raw() + dest.FixedTotal.raw());
}

void SubResults(TChgsResults& dest, const TChgsResults& src)
{
    // A symbol that dest lacks takes a free row and starts from its amounts there, so on a cleared
    // row the result is negative.
    CombineResults(dest, src, [](double d, double s) { return d - s; });
    dest.FixedTotal = q7::Currency::fromRaw(dest.FixedTotal.raw() - src.FixedTotal.raw());
}

double ResultsLabourHours(const TChgsResults& table)
{
    double sum = 0;
    for (const TChgsResult& row : table.Rows) {
        // The first letter decides, so the hours of RP and RZ count together with those of R.
        if (row.RowSymbol.startsWith(u'R'))
            sum += row.Hours;
    }
    return sum;
}

void AddResultCost(TChgsResults& table, const QString& symbol, double amount)
{
    if (TChgsResult* row = RowOf(table, symbol))
        AddResultCost(*row, amount);
}

void AddResultHours(TChgsResults& table, const QString& symbol, double hours)
{
    if (TChgsResult* row = RowOf(table, symbol))
        AddResultHours(*row, hours);
}

void AddResultCost(TChgsResult& row, double amount)
{
    // Rounded after each addition, not once at the end, so adding the same costs in another order
    // or as one sum can change the last digits.
    row.Base = Store48(row.Base + amount);
}

void AddResultHours(TChgsResult& row, double hours)
{
    row.Hours = Store48(row.Hours + hours);
}

// Calculates the row that belongs to item n; 0 stands for no item. The row is found by symbol, so
// the table need not be in the order of the set, and a symbol without a row is passed over
// silently.
void CalcResultCharges(TChgsResults& table, int n, const TChgsRec& charges)
{
    if (n == 0)
        return;
    const TChgsItem& item = charges.Item(n);
    int index = -1;
    if (!FindResult(table, item.ItemSymbol, index))
        return;
    CalcResultRow(table.Row(index), item, ChargeFlag(charges, ChgFlagUtOnAll), ChargeFlag(charges, ChgFlagProfitOnBase));
}

// Each overhead is taken from the running total t. With base 100, Kp 10%, Kz 5%, profit 10% and Ut
// 20%: Kp is 10, Kz is 5.5 of 110, profit 11.55 of 115.5, and Ut 20 of the base, in total 147.05.
// With utOnAll, Ut is 25.41 of 127.05 and the total 152.46. With profitOnBase, profit is 10. Base
// is not changed, so the row can be calculated again.
void CalcResultRow(TChgsResult& row, const TChgsItem& item, bool utOnAll, bool profitOnBase)
{
    row.Kp = Store48(row.Base * double(item.IndirectCost) / 100.0);
    double t = Store48(row.Base + row.Kp);
    row.Kz = Store48(t * double(item.PurchaseCost) / 100.0);
    t = Store48(t + row.Kz);
    row.ProfitAmount = Store48((profitOnBase ? row.Base : t) * double(item.Profit) / 100.0);
    t = Store48(t + row.ProfitAmount);
    row.Ut = Store48((utOnAll ? t : row.Base) * double(item.Difficulty) / 100.0);
    row.RowTotal = Store48(t + row.Ut);
}

q7::Currency ResultsValue(const TChgsResults& table)
{
    // Summed in ten-thousandths, the raw unit of Currency, and rounded at each step.
    int64_t s = 0;
    for (const TChgsResult& row : table.Rows) {
        s = RoundEven(double(s) + row.RowTotal * 10000.0);
        // A row outside the value gives just its overheads: with base 100 and total 115 it adds
        // 15.
        if (!row.InValue)
            s = RoundEven(double(s) - row.Base * 10000.0);
    }
    return q7::Currency::fromRaw(s);
}

// Takes the full totals of the rows whose symbol starts with the letter, also those outside the
// value: M includes MI and MM.
double ResultsKindTotal(const TChgsResults& table, QChar letter)
{
    double sum = 0;
    for (const TChgsResult& row : table.Rows) {
        if (row.RowSymbol.startsWith(letter))
            sum += row.RowTotal;
    }
    return sum;
}

void ResultsKindSums(const TChgsResults& table, QChar letter, double& base, double& total)
{
    // Both results are reset first, so what the caller had in them does not matter.
    base = 0;
    total = 0;
    for (const TChgsResult& row : table.Rows) {
        if (!row.RowSymbol.isEmpty() && row.RowSymbol.startsWith(letter)) {
            base += row.Base;
            total += row.RowTotal;
        }
    }
}

bool ResultsPastLargestAmount(const TChgsResults& table)
{
    for (const TChgsResult& row : table.Rows) {
        // The negated comparison also catches NaN. Hours are not amounts and are not tested.
        for (const double amount : {row.Base, row.Ut, row.Kp, row.Kz, row.ProfitAmount, row.RowTotal})
            if (!(std::fabs(amount) <= MaxAmount))
                return true;
    }
    return false;
}

// This sum and the ones after it take in rows outside the value too, so they need not add up to
// ResultsValue.
double ResultsBaseSum(const TChgsResults& table) { return SumColumn(table, &TChgsResult::Base); }
double ResultsKpSum(const TChgsResults& table) { return SumColumn(table, &TChgsResult::Kp); }
double ResultsKzSum(const TChgsResults& table) { return SumColumn(table, &TChgsResult::Kz); }
double ResultsProfitSum(const TChgsResults& table) { return SumColumn(table, &TChgsResult::ProfitAmount); }
bool ResultsInVariant(const TChgsResults& table) { return table.InVariant; }

// ---- Defaults file and outputs ----

QString UserDefaultChargesFile()
{
    // Gives the path alone; the file need not exist.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QLatin1String(DefaultChargesFileName));
}

void LoadDefaultCharges(TChgsRec& charges)
{
    const QString own = UserDefaultChargesFile();
    // The user's own file takes precedence over the one beside the program. Once it exists the
    // other is not tried, even if reading it fails.
    if (QFileInfo(own).isFile()) {
        LoadDefaultChargesFile(charges, own);
        return;
    }
    QString folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    LoadDefaultChargesFile(charges, folder + QLatin1String(DefaultChargesFileName));
}

void SaveDefaultCharges(const TChgsRec& charges, const QString& fileName)
{
    auto fail = [&](const QString& reason) {
        return q7::Exception(QStringLiteral("Nie można zapisać pliku <") + fileName + QStringLiteral(">\n") + reason);
    };
    const QFileInfo info(fileName);
    if (!QDir().mkpath(info.absolutePath()))
        throw fail(QStringLiteral("Nie można utworzyć folderu <") + info.absolutePath() + u'>');
    // The whole text first, so that nothing half-made reaches the file.
    QByteArray bytes;
    {
        // The buffer lives in its own block, so it is gone before bytes is handed to the file.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        SetXmlIndent(true, 2);
        WriteXmlHeader(buffer);
        WriteChargesXml(charges, buffer);
    }
    // The old file stays until the new one is complete.
    q7::TReplaceFile file(fileName);
    if (!file.Replace(bytes))
        throw fail(file.ErrorString());
}

void LoadDefaultChargesFile(TChgsRec& charges, const QString& fileName)
{
    // A missing file is no error: the set stays as the caller prepared it.
    if (!QFileInfo(fileName).isFile())
        return;
    TFQ7CXml& xml = FQ7CXml();
    // The shared document is released however the reading ends.
    struct Release {
        TFQ7CXml& xml;
        ~Release() { xml.Detach(); }
    } release{xml};
    // A file that cannot be loaded is shown in a message, apart from one not found, and the set is
    // kept. Faults in the content, found further down, are thrown instead. The release object is
    // created before this block, so the returns below also free the document.
    try {
        xml.LoadFromFile(fileName);
    } catch (const EXmlError& e) {
        // The parser's errors by their number; a refusal of the bytes (nesting, encoding) is no
        // parse error and says itself what it is.
        if (e.Code == XmlErrTooDeep || e.Code == XmlErrBadEncoding)
            ErrorBox(e.message());
        else if (e.Code != XmlErrFileNotFound)
            ErrorBox(QStringLiteral("Błąd nr %1 w pliku <%2>\n\r").arg(e.Code).arg(fileName) + e.Reason);
        return;
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
        return;
    }
    std::vector<pugi::xml_node> found = XmlElementsByTagName(xml.XMLDocument, "NARZUTY");
    if (found.empty())
        throw q7::Exception(QStringLiteral("Plik <") + fileName + QStringLiteral("> nie zawiera węzła o nazwie <NARZUTY>"));
    if (found.size() > 1)
        throw q7::Exception(QStringLiteral("Plik <") + fileName + QStringLiteral("> zawiera kilka węzłów o nazwie <NARZUTY>"));
    // Read into a copy: a set half merged from a bad file would become the defaults.
    TChgsRec read = charges;
    // No damaged handler is passed, so a bad flag or VAT value throws here and the caller's set is
    // not touched.
    ReadChargesXml(read, found.front());
    charges = read;
}

QString ChargesFormulaText(const TChgsRec& charges, const q7::FormatSettings& fs)
{
    const QString R = QStringLiteral("R"), S = QStringLiteral("S"), M = QStringLiteral("M");
    QString text;
    // A part for labour and equipment: one figure when both agree, else each that is set.
    auto pair = [&](const QString& label, double r, double s) {
        // Equal rates share one figure, and this includes two zeros: 65 and 65 give Kp(RS) with
        // 65, 65 and 0 give just Kp(R), and 0 and 0 give Kp(RS) with 0. Each part begins with a
        // blank that separates it from the one before.
        if (r != s) {
            if (r != 0)
                text += QStringLiteral(" %1(R)=").arg(label) + Percent(r, fs);
            if (s != 0)
                text += QStringLiteral(" %1(S)=").arg(label) + Percent(s, fs);
        } else {
            text += QStringLiteral(" %1(RS)=").arg(label) + Percent(r, fs);
        }
    };
    const double u = ChargeUtRate(charges, R), v = ChargeUtRate(charges, S);
    if (u != 0 && v != 0) {
        if (u == v)
            text = QStringLiteral("Ut(RS)=") + Percent(u, fs);
        else
            text = QStringLiteral("Ut(R)=") + Percent(u, fs) + QStringLiteral(" Ut(S)=") + Percent(v, fs);
    }
    pair(QStringLiteral("Kp"), ChargeKpRate(charges, R), ChargeKpRate(charges, S));
    // Purchase costs are taken from materials alone and are left out when zero.
    const double kz = ChargeKzRate(charges, M);
    if (kz != 0)
        text += QStringLiteral(" Kz(M)=") + Percent(kz, fs);
    pair(QStringLiteral("Zysk"), ChargeProfitRate(charges, R), ChargeProfitRate(charges, S));
    return text;
}

// The set is not const because its print flag is cleared once the rows are filled. A form without
// the container is passed over and the flag stays; a container without the table is an error.
void ChargesToDoc(TChgsRec& charges, const QString& containerName, TQ7FormDoc& doc, const q7::FormatSettings& fs)
{
    if (!doc.OpenCont(containerName))
        return;
    if (!doc.OpenTable(QStringLiteral("TNARZUTY")))
        throw q7::Exception(QStringLiteral("Brak tabeli 'TNARZUTY' w kontenerze 'NARZUTY'"));
    {
        // The inner block makes the table close before CloseCont below.
        TableCloser closer(doc);
        // A zero rate is set empty: a row is a copy of the one before it, with its values, and
        // would otherwise print the rates of the previous symbol.
        auto percent = [&](const char* field, float v) {
            doc.SetValue(QString::fromLatin1(field), v > 0 ? Percent(double(v), fs) + u'%' : QString());
        };
        for (int i = 1; i <= charges.ItemCount && i <= ChgsMaxItems; ++i) {
            const TChgsItem& item = charges.Item(i);
            doc.OpenRow();
            doc.SetValue(QStringLiteral("C_NAZWA"), ChargeSymbolName(item.ItemSymbol));
            doc.SetValue(QStringLiteral("C_SYMBOL"), item.ItemSymbol);
            doc.SetValue(QStringLiteral("C_STATUS"), (item.ItemFlags & 1) ? QStringLiteral("+") : QStringLiteral("-"));
            doc.SetValue(QStringLiteral("C_STAWKA"), item.Rate > 0 ? FormatRate(double(item.Rate), fs) + QStringLiteral(" zł") : QString());
            percent("C_UTRUDNIENIA", item.Difficulty);
            percent("C_KP", item.IndirectCost);
            percent("C_KZ", item.PurchaseCost);
            percent("C_ZYSK", item.Profit);
            doc.CloseRow();
        }
        // Reached after the last row, so an exception during the fill leaves the flag set.
        ClearChargeFlag(charges, ChgFlagPrint);
    }
    doc.CloseCont();
}

// Builds the rows first and then puts the fixed head before them. The cells of a row must keep the
// order of the eight headings: name, symbol, status, rate, Ut, Kp, Kz and profit.
QString ChargesHtml(const TChgsRec& charges, const q7::FormatSettings& fs)
{
    auto cell = [](const QString& content) {
        return QStringLiteral("<td align=\"right\">") + content + QStringLiteral("</td>");
    };
    auto percentCell = [&](float v) {
        return cell(v > 0 ? Percent(double(v), fs) + u'%' : QStringLiteral(" "));
    };
    QString lines;
    for (int i = 1; i <= charges.ItemCount && i <= ChgsMaxItems; ++i) {
        const TChgsItem& item = charges.Item(i);
        // Name and symbol are escaped because a symbol can come from a file and may hold
        // characters that are markup in HTML.
        lines += QStringLiteral("<tr><td>") + HtmlEscape(ChargeSymbolName(item.ItemSymbol)) + QStringLiteral("</td><td>")
                 + HtmlEscape(item.ItemSymbol) + QStringLiteral("</td>") + QStringLiteral("<td align=\"center\">")
                 + ((item.ItemFlags & 1) ? QStringLiteral("+") : QStringLiteral("-")) + QStringLiteral("</td>");
        lines += cell(item.Rate > 0 ? FormatRate(double(item.Rate), fs) + QStringLiteral(" zł") : QStringLiteral(" "));
        lines += percentCell(item.Difficulty);
        lines += percentCell(item.IndirectCost);
        lines += percentCell(item.PurchaseCost);
        lines += percentCell(item.Profit);
        lines += QStringLiteral("</tr>\n");
    }
    // The title cell spans the eight columns, so adding or removing a column means changing
    // colspan, the headings and the row cells together.
    static const char* const head[] = {
        "<div class=\"NARZUTY\">",
        "<table cellspacing=\"0\">",
        "<thead>",
        "  <tr>",
        "    <td class=\"CHRG_NAGLOWEK\" colspan=\"8\">",
        "    Narzuty",
        "    </td>",
        "  </tr>",
        "  <tr>",
        "  <th class=\"CHRG_NAZWA\">Nazwa nakładu</th>",
        "  <th class=\"CHRG_SY\">Sy</th>",
        "  <th class=\"CHRG_ST\">St</th>",
        "  <th class=\"CHRG_STAWKA\">Stawka [zł]</th>",
        "  <th class=\"CHRG_UT\">Utrudnienia</th>",
        "  <th class=\"CHRG_KP\">Kp</th>",
        "  <th class=\"CHRG_KZ\">Kz</th>",
        "  <th class=\"CHRG_ZYSK\">Zysk</th>",
        "  </tr>",
        "</thead>",
    };
    QString block;
    for (const char* line : head)
        block += QString::fromUtf8(line) + u'\n';
    block += lines + QStringLiteral("</table>\n</div>\n");
    return block;
}

void ChargesToHtml(const TChgsRec& charges, QIODevice& stream, const q7::FormatSettings& fs)
{
    WriteCp1250(stream, ChargesHtml(charges, fs));
}
