// The sections of a printout built from sums: input summaries, the TES and CPV tables, the
// cost settlement and the final summary.
#include "Q7CPrn.h"

#include "V5Doc.h"

#include <LaBil.h>
#include <OxBoxes.h>
#include <OxutilWords.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CKjs.h>
#include <Q7CNodes.h>
#include <Q7CUnits.h>
#include <Q7CUtil.h>
#include <RmsCache.h>
#include <RmsNode.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <cmath>
#include <memory>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

constexpr uint8_t UnitPercent = 147;
// Labour adds only quantities in this unit to the printed sum of hours; labour rows in other units
// are listed but not summed there.
constexpr uint8_t UnitManHours = 149;

using Family = TQ7InputFamily;

bool KjsEnabled(const TChgsRec& charges) { return ChargeFlag(charges, ChgFlagOneOffEquipment); }

// An amount, printed in every grosz it has (a double holds none from some 10^13 zł).
q7::Currency KjsCost(const TQ7Data& data, int row) { return KjsRowAmount(data.GetKjsRow(row)); }

// Rows are copies of the first as it stands: each starts with every field empty.
void ClearRmsRow(TV5Doc& doc)
{
    for (const char* f : {"RMS_ETO", "RMS_NAZWA", "RMS_UNIT", "RMS_TYP", "RMS_ILOSC", "RMS_CENA", "RMS_WARTOSC", "RMS_KJS"})
        doc.SetValue(QString::fromLatin1(f), QString());
}

// One listing over items first..last of a balance.
void PrintList(TPrintRunState& run, Family family, int first, int last, const TBilans& balance, TQ7Node& chapter,
               const QString& prefix, TV5Doc& doc)
{
    // These switches decide what the listing holds: prices opens the money columns, kjs the
    // equipment total in the sums, and kjsRows, which also needs level 1, the costs beside single
    // rows. A chapter with charges of its own is judged by those, otherwise by the charges of the
    // run.
    const bool prices = run.Prices();
    const bool wholeEstimate = run.Level == 1;
    const TChgsRec& charges = chapter.Charges ? *chapter.Charges : run.Charges;
    const bool kjs = family == Family::Equipment && KjsEnabled(charges);
    const bool kjsRows = kjs && wholeEstimate;
    TQ7Kjs* table = run.Data.Kjs.get();
    // One flag for each row of the KJS table, set once its cost has been printed beside a listed
    // item. Rows still unset after the first loop get rows of their own in the second.
    QList<bool> kjsDone(kjsRows && table ? table->Count() : 0, false);
    double hours = 0;
    TRmsValueTotal total(family);
    q7::Currency kjsTotal;

    doc.OpenTable(QStringLiteral("RMS_LISTA"));
    doc.SetValue(QStringLiteral("RMS_TYTUL"), InputSummaryTitle(family, run.Level, prefix));
    for (int i = first; i <= last; ++i) {
        const TBilansItem& item = balance.GetItem(i);
        // Written as a negated test, so a quantity that is not a number is skipped along with zero
        // and negative ones. A skipped item does not mark its KJS row as done, so that equipment
        // can still appear in the second loop.
        if (!(item.Quantity > 0))
            continue;
        doc.OpenRow(0);
        ClearRmsRow(doc);
        const QString code = FamilyCodeText(family, item.Key);
        doc.SetValue(QStringLiteral("RMS_ETO"), code);
        TRmsNode* cached = run.Data.RmsCache ? run.Data.RmsCache->FindByInt(item.RmsInternal) : nullptr;
        // Without a cached input: no name, the item's own unit; its quantity still counts.
        doc.SetValue(QStringLiteral("RMS_NAZWA"), cached ? cached->RmsName : QString());
        const uint8_t unit = cached ? cached->RmsUnit : item.Unit;
        // A catch-all item has no unit, quantity or rate to show: its price is already the whole
        // value. With price 150 and quantity 3 the row prints 150 and adds 150, not 450, to the
        // total.
        const bool catchAll = IsCatchAllItem(FamilyKind(family), item.Key.Code, item.Key.Number);
        if (!catchAll)
            doc.SetValue(QStringLiteral("RMS_UNIT"), UnitNameShort(item.Unit, false));
        doc.SetValue(QStringLiteral("RMS_TYP"), ItemMarkText(item));
        if (unit != UnitPercent && !catchAll) {
            doc.SetValue(QStringLiteral("RMS_ILOSC"), q7::formatFloat(QStringLiteral("#0.000"), item.Quantity));
            if (family == Family::Labour && unit == UnitManHours)
                hours += item.Quantity;
        }
        if (prices) {
            if (catchAll) {
                doc.SetValue(QStringLiteral("RMS_WARTOSC"), FormatPrice(item.Price.toDouble()));
                total.Add(item.Price.toDouble());
            } else {
                doc.SetValue(QStringLiteral("RMS_CENA"), FormatRate(item.Price.toDouble()));
                // The value is worked out from the unrounded quantity, not from the three places
                // printed: 2.5 at 30.00 gives 75.00, while 0.3334 shows as 0.333 and still counts
                // in full.
                const double value = item.Quantity * item.Price.toDouble();
                doc.SetValue(QStringLiteral("RMS_WARTOSC"), FormatPrice(value));
                total.Add(value);
            }
            if (kjsRows && table) {
                const int k = table->IndexOfCode(item.Key);
                // A row matched by a second item (another price or mark) has been costed.
                if (k >= 0 && k < kjsDone.size() && !kjsDone[k]) {
                    kjsDone[k] = true;
                    const q7::Currency cost = KjsCost(run.Data, k);
                    doc.SetValue(QStringLiteral("RMS_KJS"), FormatPrice(cost));
                    kjsTotal += cost;
                }
            }
        }
        doc.CloseCurrentRow();
    }
    if (kjsRows && table) {
        // What is left are the KJS rows that were not costed beside a listed item, for example
        // equipment whose quantity in the balance is zero. Their cost enters kjsTotal only, not
        // the total of values. A code not found in the cache leaves a row with just its code, a
        // message and no cost.
        for (int k = 0; k < kjsDone.size(); ++k) {
            if (kjsDone[k])
                continue;
            const TQ7KjsRow row = run.Data.GetKjsRow(k);
            doc.OpenRow(0);
            ClearRmsRow(doc);
            doc.SetValue(QStringLiteral("RMS_ETO"), NakCodeToStrS(row.Code));
            TRmsNode* cached =
                run.Data.RmsCache ? run.Data.RmsCache->FindCommonNode(row.Code, u' ') : nullptr;
            if (cached) {
                doc.SetValue(QStringLiteral("RMS_NAZWA"), cached->RmsName);
                doc.SetValue(QStringLiteral("RMS_UNIT"), UnitName(cached->RmsUnit));
                // Without prices the row names the equipment only.
                if (prices) {
                    const q7::Currency cost = KjsCost(run.Data, k);
                    doc.SetValue(QStringLiteral("RMS_WARTOSC"), FormatPrice(cost));
                    kjsTotal += cost;
                }
            } else {
                run.BoxOnce(S("KJS - nie znaleziono sprzętu o kodzie <") + FormatNakCode(row.Code) + u'>');
            }
            doc.CloseCurrentRow();
        }
    }
    doc.CloseTable();

    // The sums are a group of their own, so that a page that has no room for them takes them
    // over whole. A row copied from another summary holds that one's sums: each is set.
    if ((family == Family::Labour || prices) && doc.OpenCont(QStringLiteral("RMS_SUMY"))) {
        // Labour opens this group even without prices, because its hours are printed either way;
        // the other families have only money to sum. CloseCont is called only when OpenCont
        // succeeded.
        doc.SetValue(QStringLiteral("RMS_S_ILOSC"),
                     family == Family::Labour ? q7::formatFloat(QStringLiteral("#0.00"), hours) : QString());
        doc.SetValue(QStringLiteral("RMS_S_WARTOSC"), prices ? FormatPrice(total.Value()) : QString());
        doc.SetValue(QStringLiteral("RMS_KJS"), prices && kjs ? FormatPrice(kjsTotal) : QString());
        doc.CloseCont();
    }
}

// PrintList runs inside the callback, on whichever balance and range it is handed: the original
// ones, or a sorted copy with its own numbering. So it must index only the balance it was given.
void PrintSorted(TPrintRunState& run, Family family, int first, int last, const TBilans& balance, TQ7Node& chapter,
                 const QString& prefix, TV5Doc& doc)
{
    WithListedItems(run, family, balance, first, last, [&](const TBilans& listed, int from, int to) {
        PrintList(run, family, from, to, listed, chapter, prefix, doc);
    });
}

// The base of one symbol as a whole number of ten-thousandths, so 12.3456 becomes 123456. A symbol
// absent from the results gives TesMissing, which the callers keep apart from an amount; index may
// be used only after a hit.
int64_t Column(const TChgsResults& results, const char* symbol, int* index)
{
    if (!FindResult(results, QString::fromLatin1(symbol), *index))
        return TesMissing;
    return int64_t(std::llround(results.Row(*index).Base * 10000.0));
}

// Shared by the TES and CPV records, which have these fields in common. Kp and profit come from R
// and S, Kz from M alone. The additions build on what the record holds, so it has to be a fresh
// one: a Kp of 60 on R and 20 on S gives 80.
template <typename Rec>
void FillRow(Rec& r, const QString& prefix, const TQ7Node& chapter, const TChgsResults& results)
{
    r.Position = prefix.trimmed();
    r.Chapter = chapter.Title.trimmed();
    r.CpvSymbol = chapter.CpvSymbol.trimmed();
    r.CpvDescription = chapter.CpvName.trimmed();
    int i = -1;
    r.R = Column(results, "R", &i);
    if (r.R != TesMissing) {
        r.Kp = results.Row(i).Kp;
        r.Z = results.Row(i).ProfitAmount;
    }
    r.M = Column(results, "M", &i);
    if (r.M != TesMissing)
        r.Kz += results.Row(i).Kz;
    r.S = Column(results, "S", &i);
    if (r.S != TesMissing) {
        r.Kp += results.Row(i).Kp;
        r.Z += results.Row(i).ProfitAmount;
    }
}

// Adds the columns as integers in ten-thousandths and divides once at the end. TesMissing is left
// out of the sum: 1000000, TesMissing and 250000 give 125.0, and three missing columns give 0.
double Direct(int64_t r, int64_t m, int64_t s)
{
    int64_t sum = 0;
    for (int64_t v : {r, m, s})
        if (v != TesMissing)
            sum += v;
    return double(sum) / 10000.0;
}

QString Money(double x) { return FormatPrice(x); }

}

// Both parts have to match: the number 251 and a code of nines, three for labour, seven for
// material, five for equipment. Labour 999 with 251 is a catch-all, 9999 is not. Only the last two
// decimal digits of kind are looked at, and a kind outside the three families gives false.
bool IsCatchAllItem(int kind, const QString& codeText, int number)
{
    if (number != 251)
        return false;
    const QString c = codeText.trimmed();
    switch (kind % 100) {
    case nkLabour: return c == QStringLiteral("999");
    case nkMaterial: return c == QStringLiteral("9999999");
    case nkEquipment: return c == QStringLiteral("99999");
    default: return false;
    }
}

int FamilyKind(TQ7InputFamily family)
{
    return family == Family::Labour ? nkLabour : family == Family::Material ? nkMaterial : nkEquipment;
}

QString FamilyCodeText(TQ7InputFamily family, const TRmsCode& code)
{
    switch (family) {
    case Family::Labour: return NakCodeToStrR(code);
    case Family::Material: return NakCodeToStrM(code);
    default: return NakCodeToStrS(code);
    }
}

QString InputSummaryTitle(TQ7InputFamily family, int level, const QString& prefix)
{
    if (level <= 1) {
        switch (family) {
        case Family::Labour: return S("KOŃCOWE ZESTAWIENIE ROBOCIZNY");
        case Family::Material: return S("KOŃCOWA WYCENA NAKŁADÓW MATERIAŁÓW");
        default: return S("KOŃCOWE WYLICZENIE NAKŁADÓW PRACY SPRZĘTU");
        }
    }
    switch (family) {
    case Family::Labour: return S("ZESTAWIENIE ROBOCIZNY - ROZDZIAŁ : ") + prefix;
    case Family::Material: return S("WYCENA NAKŁADÓW MATERIAŁÓW - ROZDZIAŁ : ") + prefix;
    default: return S("WYLICZENIE NAKŁADÓW PRACY SPRZĘTU - ROZDZIAŁ : ") + prefix;
    }
}

QString ItemMarkText(const TBilansItem& item) { return QString(QChar(item.Mark ? item.Mark : ' ')); }

// Hands the range to list once, as it stands or sorted by name. Labour is not sorted, and the
// others only when the setting reads as the number 0; an empty or unreadable setting keeps the
// balance's order. The sorted copy is gone when this returns, so the callback must not keep a
// reference to it.
void WithListedItems(TPrintRunState& run, TQ7InputFamily family, const TBilans& balance, int first, int last,
                     const std::function<void(const TBilans&, int, int)>& list)
{
    bool ok = false;
    const int order = ConfigValue(S("Zestawienia nakładów (sortowanie)")).trimmed().toInt(&ok);
    if (family == Family::Labour || !ok || order != 0) {
        list(balance, first, last);
        return;
    }
    auto sorted = std::make_unique<TBilans>();
    sorted->Init();
    // The guard runs TBilans::Done on every way out, including the exception below and one thrown
    // by list. It is declared after the pointer, so it runs before the copy is freed.
    struct Done {
        TBilans& b;
        ~Done() { b.Done(); }
    } done{*sorted};
    if (!sorted->SortByName(run.Data, first, balance, last))
        throw q7::Exception(S("Brak pamięci na obiekt sortowania"));
    // The copy is numbered from 1 whatever the first index was: items 5 to 9 of the balance become
    // 1 to 5 here.
    list(*sorted, 1, last - first + 1);
}

void PrintLabourList(TPrintRunState& run, int first, int last, TQ7Node& chapter, const QString& prefix, TV5Doc& doc)
{
    PrintList(run, Family::Labour, first, last, LabourBalance(), chapter, prefix, doc);
}

void PrintMaterialSummary(TPrintRunState& run, int first, int last, TQ7Node& chapter, const QString& prefix,
                          TV5Doc& doc)
{
    PrintSorted(run, Family::Material, first, last, MaterialBalance(), chapter, prefix, doc);
}

void PrintEquipmentSummary(TPrintRunState& run, int first, int last, TQ7Node& chapter, const QString& prefix,
                           TV5Doc& doc)
{
    PrintSorted(run, Family::Equipment, first, last, EquipmentBalance(), chapter, prefix, doc);
}

// Adds the cost of the KJS table to the SJ result at most once in a run. The flag is set before
// the symbol is looked up, so a missing SJ is not tried again; a call that returns at the first
// test leaves it unset, and a later one can still do the work.
void AddKjsToResults(TPrintRunState& run, TChgsResults& results, const TChgsRec& charges)
{
    if (run.KjsInResults || !run.Prices() || !KjsEnabled(charges) || !run.Data.Kjs)
        return;
    run.KjsInResults = true;
    q7::Currency total;
    for (int k = 0; k < run.Data.Kjs->Count(); ++k)
        total += KjsCost(run.Data, k);
    int at = -1;
    if (!FindResult(results, QStringLiteral("SJ"), at)) {
        run.BoxOnce(S("Brak symbolu <SJ> w tablicy wyników"));
        return;
    }
    // The cost has to be in the row before its charges are worked out again. Those use the rates
    // in run.Charges; the charges argument only decides whether the work is done at all.
    AddResultCost(results, QStringLiteral("SJ"), total.toDouble());
    int n = -1;
    if (FindCharge(run.Charges, QStringLiteral("SJ"), n))
        CalcResultCharges(results, n, run.Charges);
    else
        run.BoxOnce(S("W narzutach brak symbolu <SJ>"));
}

// ---- TES and CPV ----

TTesRec TesRow(const QString& prefix, const TQ7Node& chapter, const TChgsResults& results)
{
    TTesRec r;
    FillRow(r, prefix, chapter, results);
    return r;
}

// FixedTotal is stored beside the columns because CpvRowValue returns it, instead of their sum,
// for kind 1.
TCpvRec CpvRow(const QString& prefix, const TQ7Node& chapter, const TChgsResults& results)
{
    TCpvRec r;
    FillRow(r, prefix, chapter, results);
    r.CurrencyTotal = results.FixedTotal;
    return r;
}

QString RatePercentText(double rate) { return q7::formatFloat(QStringLiteral("#0.00"), rate) + QStringLiteral(" %"); }

// The R row supplies both kp and profit, the M row kz. All three are zeroed first, so a symbol
// missing from the charges leaves 0. Mind the order of the outputs: kz stands between kp and
// profit, and the compiler would not notice a swap.
void TesHeadRates(const TChgsRec& charges, double& kp, double& kz, double& profit)
{
    kp = kz = profit = 0;
    int n = -1;
    if (FindCharge(charges, QStringLiteral("R"), n)) {
        kp = charges.Item(n).IndirectCost;
        profit = charges.Item(n).Profit;
    }
    if (FindCharge(charges, QStringLiteral("M"), n))
        kz = charges.Item(n).PurchaseCost;
}

// A missing column counts as nothing here although the table prints a mark for it: R 100, S 50, Kp
// 90 and Z 24, with no M and no Kz, sum to 264.
double TesRowSum(const TTesRec& row) { return Direct(row.R, row.M, row.S) + row.Kz + row.Kp + row.Z; }

// Kind 1 returns the stored fixed total and ignores prices. For other kinds, direct costs of 150
// with Kz 10, Kp 90 and Z 24 give 274 with prices and 150 without.
double CpvRowValue(const TCpvRec& row, int kind, bool prices)
{
    double value = kind == 1 ? row.CurrencyTotal.toDouble() : Direct(row.R, row.M, row.S);
    if (prices && kind != 1)
        value += row.Kz + row.Kp + row.Z;
    return value;
}

// Prints the rows gathered in run.Tes, so they have to be there before the call. The charges serve
// only the line of rates below the table.
void PrintTesTable(TPrintRunState& run, TV5Doc& doc, const TChgsRec& charges, const TChgsResults&)
{
    double kp = 0, profit = 0, kz = 0;
    TesHeadRates(charges, kp, kz, profit);
    if (!doc.OpenTable(QStringLiteral("TTES")))
        throw q7::Exception(QStringLiteral("Brak tabeli 'TTES' w kontenerze 'TES'"));
    for (const TTesRec& r : std::as_const(run.Tes)) {
        doc.OpenRow(0);
        doc.SetValue(QStringLiteral("R_POZ"), r.Position);
        doc.SetValue(QStringLiteral("R_ROZDZIAL"), r.Chapter);
        const auto column = [&](const char* field, int64_t v) {
            // The marker has to be tested before the division, or it would be printed as an
            // amount.
            doc.SetValue(QString::fromLatin1(field), v == TesMissing ? QStringLiteral("*.**") : Money(double(v) / 10000.0));
        };
        column("R_R", r.R);
        column("R_M", r.M);
        column("R_S", r.S);
        doc.SetValue(QStringLiteral("R_KZ"), Money(r.Kz));
        doc.SetValue(QStringLiteral("R_KP"), Money(r.Kp));
        doc.SetValue(QStringLiteral("R_Z"), Money(r.Z));
        doc.SetValue(QStringLiteral("R_SUMA"), Money(TesRowSum(r)));
        doc.CloseCurrentRow();
    }
    doc.CloseTable();
    // The rates' line is a group of its own, hidden in the template until it is opened here:
    // a page that has no room for it takes it over, and a page the table goes on from shows none.
    const bool rates = doc.OpenCont(QStringLiteral("TES_STAWKI"));
    doc.SetValue(QStringLiteral("R_KP_S"), RatePercentText(kp));
    doc.SetValue(QStringLiteral("R_ZY_S"), RatePercentText(profit));
    doc.SetValue(QStringLiteral("R_KZ_S"), RatePercentText(kz));
    if (rates)
        doc.CloseCont();
}

void PrintCpvTable(TPrintRunState& run, TV5Doc& doc, const TChgsRec&, const TChgsResults&)
{
    const TQ7PrnOptions& o = run.Options();
    if (!doc.OpenTable(QStringLiteral("TCPV")))
        throw q7::Exception(QStringLiteral("Brak tabeli 'TCPV' w kontenerze 'CPV'"));
    for (const TCpvRec& r : std::as_const(run.Cpv)) {
        doc.OpenRow(0);
        doc.SetValue(QStringLiteral("CPV_POZ"), r.Position);
        doc.SetValue(QStringLiteral("CPV_ROZDZIAL"), r.Chapter);
        doc.SetValue(QStringLiteral("CPV_SYMBOL"), r.CpvSymbol);
        doc.SetValue(QStringLiteral("CPV_OPIS"), r.CpvDescription);
        if (o.PriceActive)
            doc.SetValue(QStringLiteral("CPV_SUMA"), Money(CpvRowValue(r, o.Body, true)));
        doc.CloseCurrentRow();
    }
    doc.CloseTable();
}

// ---- Cost settlement and summary ----

void CostSettlementRows(TPrintRunState& run, const TChgsRec& charges, const TChgsResults& results,
                        const QString& numberText,
                        const std::function<void(const QString& symbol, const TChgsResult* entry, const TChgsItem& item)>& row)
{
    // Calls row once for a symbol found in the charges. If the results lack it, a message is shown
    // and the entry is null, so a callback has to check the pointer before reading amounts.
    const auto write = [&](const QString& s, int item) {
        int at = -1;
        if (!FindResult(results, s, at)) {
            run.BoxOnce(QStringLiteral("Brak symbolu <") + s + S("> w tablicy wynków"));
            row(s, nullptr, charges.Item(item));
            return;
        }
        row(s, &results.Row(at), charges.Item(item));
    };
    const auto inResults = [&](const QString& s) {
        int at = -1;
        return FindResult(results, s, at);
    };
    // For symbols that are required: one missing from the charges is reported and gets no row.
    const auto plain = [&](const char* symbol) {
        const QString s = QString::fromLatin1(symbol);
        int n = -1;
        if (FindCharge(charges, s, n))
            write(s, n);
        else
            run.BoxOnce(QStringLiteral("Brak symbolu ") + s + QStringLiteral(" w narzutach"));
    };
    // For optional symbols: one absent from both charges and results passes silently, but one that
    // has a result and no charge is reported with the chapter's number.
    const auto local = [&](const char* symbol) {
        const QString s = QString::fromLatin1(symbol);
        int n = -1;
        if (FindCharge(charges, s, n))
            write(s, n);
        else if (inResults(s))
            run.BoxOnce(QStringLiteral("Brak symbolu ") + s + S(" w narzutach rozdziału ") + numberText);
    };
    // With the flag set the symbol is required, as in plain. With the flag clear it gets no row.
    const auto flagged = [&](const char* symbol, bool flag) {
        const QString s = QString::fromLatin1(symbol);
        int n = -1;
        const bool found = FindCharge(charges, s, n);
        if (flag && found)
            write(s, n);
        else if (flag)
            run.BoxOnce(QStringLiteral("Brak symbolu ") + s + QStringLiteral(" w narzutach"));
        else if (inResults(s))
            run.BoxOnce(QStringLiteral("Brak symbolu ") + s + S(" w narzutach rozdziału ") + numberText);
    };
    plain("R");
    local("RP");
    local("RZ");
    plain("M");
    plain("S");
    flagged("SJ", ChargeFlag(charges, ChgFlagOneOffEquipment));
    flagged("MI", ChargeFlag(charges, ChgFlagInvestorMaterials));
    flagged("MM", ChargeFlag2(charges, ChgFlag2MassMaterials));
    flagged("J", ChargeFlag2(charges, ChgFlag2UnitPrices));
}

void CostSettlementToDoc(TPrintRunState& run, TV5Doc& doc, const TChgsRec& charges, const TChgsResults& results,
                         const QString& title, const QString& numberText)
{
    (void)title;
    // The callback only opens and closes rows; the table itself is not opened here. Rates come
    // from the charges and amounts from the results, so a printed percentage is not computed back
    // from the amounts.
    CostSettlementRows(run, charges, results, numberText, [&](const QString& s, const TChgsResult* e, const TChgsItem& c) {
        doc.OpenRow(0);
        if (!e) {
            for (const char* f : {"R_PODSTAWA", "R_KP", "R_KPV", "R_KZ", "R_KZV", "R_KOSZTY", "R_RAZEM", "R_ZYSK", "R_ZYSKV", "R_SUMA"})
                doc.SetValue(QString::fromLatin1(f), QString());
            doc.SetValue(QStringLiteral("R_SYMBOL"), s);
            doc.SetValue(QStringLiteral("R_NAZWA"), QStringLiteral("Brak symbolu <") + s + S("> w tablicy wyników"));
            doc.CloseRow(QStringLiteral("TREZULTATY"));
            return;
        }
        // With b 1000, p 600, z 50 and y 165 the row shows costs of 650, 1650 together and a sum
        // of 1815.
        const double b = e->Base, p = e->Kp, z = e->Kz, y = e->ProfitAmount;
        doc.SetValue(QStringLiteral("R_SYMBOL"), s);
        doc.SetValue(QStringLiteral("R_NAZWA"), ChargeSymbolName(s));
        doc.SetValue(QStringLiteral("R_PODSTAWA"), Money(b));
        doc.SetValue(QStringLiteral("R_KP"), FormatPercent(double(c.IndirectCost)));
        doc.SetValue(QStringLiteral("R_KPV"), Money(p));
        doc.SetValue(QStringLiteral("R_KZ"), FormatPercent(double(c.PurchaseCost)));
        doc.SetValue(QStringLiteral("R_KZV"), Money(z));
        doc.SetValue(QStringLiteral("R_KOSZTY"), Money(p + z));
        doc.SetValue(QStringLiteral("R_RAZEM"), Money(b + p + z));
        doc.SetValue(QStringLiteral("R_ZYSK"), FormatPercent(double(c.Profit)));
        doc.SetValue(QStringLiteral("R_ZYSKV"), Money(y));
        doc.SetValue(QStringLiteral("R_SUMA"), Money(b + p + z + y));
        doc.CloseRow(QStringLiteral("TREZULTATY"));
    });

    const double b = ResultsBaseSum(results), p = ResultsKpSum(results), z = ResultsKzSum(results),
                 y = ResultsProfitSum(results);
    doc.OpenRow(0);
    // No symbol and no rates: not those of the first row either.
    for (const char* f : {"R_SYMBOL", "R_KP", "R_KZ", "R_ZYSK"})
        doc.SetValue(QString::fromLatin1(f), QString());
    doc.SetValue(QStringLiteral("R_NAZWA"), QStringLiteral("R a z e m:"));
    doc.SetValue(QStringLiteral("R_PODSTAWA"), Money(b));
    doc.SetValue(QStringLiteral("R_KPV"), Money(p));
    doc.SetValue(QStringLiteral("R_KZV"), Money(z));
    doc.SetValue(QStringLiteral("R_KOSZTY"), Money(p + z));
    doc.SetValue(QStringLiteral("R_RAZEM"), Money(b + p + z));
    doc.SetValue(QStringLiteral("R_ZYSKV"), Money(y));
    doc.SetValue(QStringLiteral("R_SUMA"), Money(b + p + z + y));
    doc.CloseRow(QStringLiteral("TREZULTATY"));
}

q7::Currency SummaryFinalValue(const TChgsResults& results, int kind)
{
    return kind == 1 ? results.FixedTotal : ResultsValue(results);
}

QList<TSummaryRow> SummaryRows(const TPrintRunState& run, int kind)
{
    const TChgsResults& r = run.Results;
    const TChgsRec& c = run.Charges;
    QList<TSummaryRow> rows;
    for (const TChgsResult& e : r.Rows)
        if (!e.RowSymbol.isEmpty() && e.Ut > 0)
            rows.append({QStringLiteral("Utrudnienia dla ") + e.RowSymbol, e.Ut, false});
    int n = -1;
    if (FindCharge(c, QStringLiteral("MM"), n))
        rows.append({S("Materiały masowe"), r.Row(n).RowTotal, false});
    if (FindCharge(c, QStringLiteral("MI"), n))
        rows.append({S("Materiały inwestora"), r.Row(n).Base, false});
    const q7::Currency v = SummaryFinalValue(r, kind);
    rows.append({S("Wartość końcowa"), v.toDouble(), true});
    if (ChargeFlag(c, ChgFlagVat)) {
        // The tax is rounded before it is added, so the gross amount is built from the tax as
        // printed: 1000.10 at 23 percent gives 230.023, rounded to 230.02, and a gross of 1230.12.
        // With the VAT flag clear neither line appears.
        const q7::Currency t = RoundCurr(2, v * (double(c.VatRate) / 100.0));
        rows.append({QStringLiteral("Podatek VAT"), t.toDouble(), true});
        rows.append({QStringLiteral("Kwota brutto"), (v + t).toDouble(), false});
    }
    return rows;
}

void SummaryToDoc(TPrintRunState& run, TV5Doc& doc, int kind)
{
    if (!doc.OpenTable(QStringLiteral("TSUMY")))
        throw q7::Exception(QStringLiteral("Brak tabeli 'TSUMY' w kontenerze 'SUMY'"));
    for (const TSummaryRow& row : SummaryRows(run, kind)) {
        const QString value = Money(row.Value);
        doc.OpenRow(0);
        doc.SetValue(QStringLiteral("S_NAZWA"), row.Name);
        doc.SetValue(QStringLiteral("S_WARTOSC"), value);
        // The field is emptied for the other lines, since a new row may still carry the amount of
        // an earlier one.
        doc.SetValue(QStringLiteral("S_NETTO"), row.Net ? value : QString());
        doc.CloseRow(QStringLiteral("TSUMY"));
    }
    doc.CloseTable();
}
