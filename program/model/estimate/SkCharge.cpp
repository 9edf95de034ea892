#include "SkCharge.h"

#include <Q7CXml.h>
#include <OxBoxes.h>
#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/real48.h>

#include <pugixml.hpp>

#include <cmath>

namespace {

QString NormSymbol(const QString& symbol)
{
    return symbol.trimmed().left(2);
}

// Amounts of a results table are 6-byte reals in the old calculation: every stored step is
// rounded to their precision.
double Store48(double v)
{
    return q7::roundToReal48(v);
}

template <class Op>
void CombineResults(TChgsResults& dest, const TChgsResults& src, Op op)
{
    for (const TChgsResult& s : src.Rows) {
        if (s.RowSymbol.isEmpty())
            break;
        TChgsResult* target = nullptr;
        for (TChgsResult& d : dest.Rows) {
            if (d.RowSymbol.isEmpty() || d.RowSymbol == s.RowSymbol) {
                target = &d;
                break;
            }
        }
        if (!target) {
            ErrorBox(QStringLiteral("Przekroczona pojemność tablicy wyników dla symbolu <%1>")
                         .arg(s.RowSymbol));
            continue;
        }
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

int ByteAttr(const pugi::xml_node& node, const char* name)
{
    int v = 0;
    if (!q7::tryStrToInt(GetXmlAttr(node, name), v) || v < 0 || v > 255)
        return 0;
    return v;
}

float RequiredRate(const pugi::xml_node& node, const char* name, const char* message)
{
    double v = 0;
    if (!q7::tryStrToFloat(GetXmlAttr(node, name), v))
        throw q7::Exception(QString::fromUtf8(message));
    return float(v);
}

QString RateText(float v)
{
    return q7::formatFloat(QStringLiteral("#0.####"), double(v));
}

}

// ---- Charge set ----

void InitCharges(TChgsRec& charges)
{
    ClearCharges(charges);
    charges.ChargeFlags = 133;
    charges.ChargeFlags2 = 2;
    charges.VatRate = 0;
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

bool FindCharge(const TChgsRec& charges, const QString& symbol, int& index)
{
    const QString s = NormSymbol(symbol);
    for (int i = 1; i <= charges.ItemCount && i <= ChgsMaxItems; ++i) {
        if (charges.Item(i).ItemSymbol == s) {
            index = i;
            return true;
        }
    }
    index = -1;
    return false;
}

int AddCharge(TChgsRec& charges, const QString& symbol, bool inValue)
{
    const QString s = symbol.left(2);
    int index = -1;
    if (FindCharge(charges, s, index))
        return index;
    if (charges.ItemCount >= ChgsMaxItems)
        throw q7::Exception(QStringLiteral("Przepełnienie tablicy narzutów"));
    const int n = ++charges.ItemCount;
    TChgsItem item;
    if (!s.isEmpty()) {
        const QString first = s.left(1);
        for (int i = 1; i < n; ++i) {
            if (charges.Item(i).ItemSymbol == first) {
                item = charges.Item(i);
                break;
            }
        }
    }
    item.ItemSymbol = s;
    item.ItemFlags = inValue ? 1 : 0;
    item.Accumulator = 0;
    charges.Item(n) = item;
    return n;
}

void DeleteCharge(TChgsRec& charges, const QString& symbol)
{
    int index = -1;
    if (!FindCharge(charges, symbol, index))
        return;
    for (int i = index; i < charges.ItemCount; ++i)
        charges.Item(i) = charges.Item(i + 1);
    charges.Item(charges.ItemCount) = TChgsItem();
    --charges.ItemCount;
}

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
    charges.ChargeFlags &= uint8_t(~bits);
}

void ClearChargeTotals(TChgsRec& charges)
{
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
    for (const auto& n : names) {
        if (symbol == QLatin1String(n.symbol))
            return QString::fromUtf8(n.name);
    }
    return {};
}

void WriteChargesXml(const TChgsRec& charges, QIODevice& stream)
{
    XmlBeginTag(stream, QStringLiteral("NARZUTY flagi=\"%1\" flagi2=\"%2\" vat=\"%3\"")
                            .arg(charges.ChargeFlags)
                            .arg(charges.ChargeFlags2)
                            .arg(q7::formatFloat(QStringLiteral("#0.00"), double(charges.VatRate))));
    for (int i = 1; i <= charges.ItemCount && i <= ChgsMaxItems; ++i) {
        const TChgsItem& item = charges.Item(i);
        XmlBeginTag(stream, QStringLiteral("NARZUT symbol=%1 flagi=\"%2\" stawka=\"%3\" utrudnienia=\"%4\" "
                                           "koszty=\"%5\" zaopatrzenie=\"%6\" zysk=\"%7\"")
                                .arg(XmlQuotedAttr(item.ItemSymbol))
                                .arg(item.ItemFlags)
                                .arg(RateText(item.Rate), RateText(item.Difficulty),
                                     RateText(item.IndirectCost), RateText(item.PurchaseCost),
                                     RateText(item.Profit)));
        XmlEndTag(stream, QStringLiteral("NARZUT"));
    }
    XmlEndTag(stream, QStringLiteral("NARZUTY"));
}

int ReadChargesXml(TChgsRec& charges, const pugi::xml_node& element)
{
    charges.ChargeFlags = uint8_t(ByteAttr(element, "flagi"));
    charges.ChargeFlags2 = uint8_t(ByteAttr(element, "flagi2"));
    double vat = 0;
    charges.VatRate = q7::tryStrToFloat(GetXmlAttr(element, "vat"), vat) ? float(vat) : 0.0f;
    int count = 0;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || std::strcmp(child.name(), "NARZUT") != 0)
            continue;
        ++count;
        const int index = AddCharge(charges, GetXmlAttr(child, "symbol").left(2), false);
        TChgsItem& item = charges.Item(index);
        item.ItemFlags = uint8_t(ByteAttr(child, "flagi"));
        item.Rate = RequiredRate(child, "stawka", "Brak lub niepoprawna stawka w węźle <NARZUT>");
        item.Difficulty = RequiredRate(child, "utrudnienia", "Brak lub niepoprawne utrudnienia w węźle <NARZUT>");
        item.IndirectCost = RequiredRate(child, "koszty", "Brak lub niepoprawne koszty pośredni w węźle <NARZUT>");
        item.PurchaseCost = RequiredRate(child, "zaopatrzenie", "Brak lub niepoprawne koszty zaopatrzenia w węźle <NARZUT>");
        item.Profit = RequiredRate(child, "zysk", "Brak lub niepoprawny zysk w węźle <NARZUT>");
    }
    return count;
}

// ---- Results table ----

void ClearResultRow(TChgsResult& row)
{
    row = TChgsResult();
}

void ClearResults(TChgsResults& table)
{
    for (TChgsResult& row : table.Rows)
        ClearResultRow(row);
    table.FixedTotal = q7::Currency();
}

void InitResults(TChgsResults& table, const TChgsRec& charges)
{
    for (int n = 1; n <= ChgsMaxRows; ++n) {
        const TChgsItem& item = charges.Item(n);
        if (n > charges.ItemCount) {
            table.Row(n).RowSymbol.clear();
            continue;
        }
        table.Row(n).RowSymbol = item.ItemSymbol;
        table.Row(n).InValue = (item.ItemFlags & 1) != 0;
    }
}

bool FindResult(const TChgsResults& table, const QString& symbol, int& index)
{
    const QString s = NormSymbol(symbol);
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
    CombineResults(dest, src, [factor](double d, double s) { return s * factor + d; });
    dest.FixedTotal = q7::Currency::fromRaw(int64_t(factor) * src.FixedTotal.raw() + dest.FixedTotal.raw());
}

void SubResults(TChgsResults& dest, const TChgsResults& src)
{
    CombineResults(dest, src, [](double d, double s) { return d - s; });
    dest.FixedTotal = q7::Currency::fromRaw(dest.FixedTotal.raw() - src.FixedTotal.raw());
}

double ResultsLabourHours(const TChgsResults& table)
{
    double sum = 0;
    for (const TChgsResult& row : table.Rows) {
        if (row.RowSymbol.startsWith(u'R'))
            sum += row.Hours;
    }
    return sum;
}
