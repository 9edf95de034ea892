// Position rows of a printout: the container POZYCJA of one row of the main table.
#include "Q7CPrn.h"

#include "V5Doc.h"

#include <OxBoxes.h>
#include <OxutilWords.h>
#include <Q7CCalc.h>
#include <Q7CData.h>
#include <Q7CLimits.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CScaf.h>
#include <Q7CUnits.h>
#include <Q7CUtil.h>
#include <RmsNode.h>
#include <SkCalc.h>
#include <q7/exception.h>

#include <QRegularExpression>

#include <cmath>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// A row without an RMS node prints with an empty name; GetName is asked only when the node is
// there.
QString NameOf(const TQ7NakEx& row)
{
    return row.GetRmsNode() ? row.GetName() : QString();
}

// Opens NAKLADY at the first row printed.
struct InputTable {
    // Held by reference, so the document must outlive this helper; the printing functions keep the
    // helper on their stack.
    TV5Doc& doc;
    // Turns true at the first Row call and tells the destructor whether there is a table to close.
    bool open = false;
    // Each row is a copy of the first as it stands: every field is set, empty when it does
    // not apply, so that nothing of the first row shows through.
    void Row()
    {
        // Opening waits for the first row, so a position whose inputs are all inactive never opens
        // NAKLADY. Later calls go straight to the next row. The caller ends each row with
        // CloseCurrentRow before asking for another.
        if (!open)
            open = doc.OpenTable(QStringLiteral("NAKLADY")) || true;
        doc.OpenRow(0);
        for (const char* f : {"P_ETO", "P_NAZWA", "P_UNIT", "P_NORMA", "P_ILOSC", "P_CENA", "P_R", "P_M", "P_S", "P_J", "P_TYP"})
            doc.SetValue(QString::fromLatin1(f), QString());
    }
    // Runs when the printing function is left, after its last CloseCurrentRow, also when an
    // exception unwinds it. The functions therefore have no CloseTable of their own.
    ~InputTable()
    {
        if (open)
            doc.CloseTable();
    }
};

// With norm false, P_NORMA keeps the empty text that Row gave it; the quantity is printed either
// way.
void CommonFields(TV5Doc& doc, const TQ7NakEx& row, bool norm)
{
    doc.SetValue(QStringLiteral("P_UNIT"), UnitNameShort(row.GetUnitCode(), false));
    if (norm)
        doc.SetValue(QStringLiteral("P_NORMA"), FloatToWidth(9, row.Norm));
    doc.SetValue(QStringLiteral("P_ILOSC"), FloatToWidth(11, row.Quantity));
}

// The value is multiplied out here in double from the row's quantity and price and is not read
// from a stored result: 2.5 at 12.40 gives 31.00. valueField picks the column that gets it (P_R,
// P_M, P_S or P_J); the other value columns stay empty from Row.
void PriceFields(TV5Doc& doc, const TQ7NakEx& row, const char* valueField)
{
    doc.SetValue(QStringLiteral("P_CENA"), FormatRate(row.Price.toDouble()));
    doc.SetValue(QString::fromLatin1(valueField), FormatPrice(row.Quantity * row.Price.toDouble()));
}

// Prints labour, then materials, then equipment into one NAKLADY table, leaving out rows that are
// not active in the calculation. Labour is a single summed row when the charges carry
// ChgFlag2SumHours, otherwise a row for each input. Without prices the rows still show code, name,
// unit, norm and quantity.
void PrintStandardInputs(TPrintRunState& run, TQ7DatNode& position, const TChgsRec& charges, TV5Doc& doc)
{
    const bool prices = run.Prices();
    InputTable table{doc};
    QList<TQ7NakEx*> rows;
    if (ChargeFlag2(charges, ChgFlag2SumHours)) {
        table.Row();
        double norm = 0, quantity = 0;
        bool consumption = false;
        uint8_t unit = 0;
        q7::Currency lastPrice, value;
        if (position.Naks->SumLabour(norm, quantity, consumption, unit, lastPrice, value)) {
            doc.SetValue(QStringLiteral("P_ETO"), QStringLiteral("---"));
            doc.SetValue(QStringLiteral("P_NAZWA"), QStringLiteral("Robocizna"));
            doc.SetValue(QStringLiteral("P_UNIT"), UnitNameShort(unit, false));
            // A sum that includes consumption has no norm to show, just as single consumption rows
            // print none.
            if (!consumption)
                doc.SetValue(QStringLiteral("P_NORMA"), FloatToWidth(9, norm));
            doc.SetValue(QStringLiteral("P_ILOSC"), FloatToWidth(11, quantity));
            if (prices) {
                // The flag decides only whether a rate stands beside the summed labour; the value
                // in P_R is printed with or without it.
                if (ChargeFlag(charges, ChgFlagLabourRate))
                    doc.SetValue(QStringLiteral("P_CENA"), FormatRate(lastPrice.toDouble()));
                doc.SetValue(QStringLiteral("P_R"), FormatPrice(value.toDouble()));
            }
        }
        doc.CloseCurrentRow();
    } else {
        position.Naks->GetLabourList(rows);
        for (TQ7NakEx* row : std::as_const(rows)) {
            if (!row->GetCalcActive())
                continue;
            table.Row();
            doc.SetValue(QStringLiteral("P_ETO"), NakCodeToStrR(row->Code));
            doc.SetValue(QStringLiteral("P_NAZWA"), NameOf(*row));
            CommonFields(doc, *row, !row->GetConsumption());
            if (prices)
                PriceFields(doc, *row, "P_R");
            doc.CloseCurrentRow();
        }
    }
    // One list serves all three kinds. It is emptied before each further getter, so that labour
    // rows cannot be printed again as materials even if the getter only appends.
    rows.clear();
    position.Naks->GetMaterialList(rows);
    for (TQ7NakEx* row : std::as_const(rows)) {
        if (!row->GetCalcActive())
            continue;
        table.Row();
        doc.SetValue(QStringLiteral("P_ETO"), NakCodeToStrM(row->Code));
        doc.SetValue(QStringLiteral("P_NAZWA"), NameOf(*row));
        CommonFields(doc, *row, !row->GetConsumption());
        if (prices) {
            PriceFields(doc, *row, "P_M");
            // The mark is printed only together with prices. The investor test comes first, so a
            // material that is both investor's and bulk shows "I"; one that is neither keeps P_TYP
            // empty.
            if (run.Options().PrintTypMat) {
                if (row->IsInvestorMaterial())
                    doc.SetValue(QStringLiteral("P_TYP"), QStringLiteral("I"));
                else if (row->IsBulkMaterial())
                    doc.SetValue(QStringLiteral("P_TYP"), QStringLiteral("M"));
            }
        }
        doc.CloseCurrentRow();
    }
    rows.clear();
    position.Naks->GetEquipmentList(rows);
    for (TQ7NakEx* row : std::as_const(rows)) {
        if (!row->GetCalcActive())
            continue;
        table.Row();
        doc.SetValue(QStringLiteral("P_ETO"), NakCodeToStrS(row->Code));
        doc.SetValue(QStringLiteral("P_NAZWA"), NameOf(*row));
        // Equipment has a second reason to print no norm: a row with scaffold time shows only its
        // quantity, even when it is not a consumption row.
        CommonFields(doc, *row, !row->GetConsumption() && !row->GetScaffoldTime());
        if (prices)
            PriceFields(doc, *row, "P_S");
        doc.CloseCurrentRow();
    }
}

// Here the three kinds come mixed in one list and keep its order, so code format and value column
// are chosen row by row instead of by separate loops.
void PrintAggregatedInputs(TPrintRunState& run, TQ7DatNode& position, TV5Doc& doc)
{
    InputTable table{doc};
    QList<TQ7NakEx*> rows;
    position.Naks->GetAggregatedList(rows);
    for (TQ7NakEx* row : std::as_const(rows)) {
        if (!row->GetCalcActive())
            continue;
        table.Row();
        // Only the last two decimal digits of Kind tell labour, material and equipment apart: a
        // Kind of 203 is compared as 3.
        const int kind = row->Code.Kind % 100;
        // A kind that is none of the three keeps the empty P_ETO set by Row, and its value falls
        // to P_S, the last choice below.
        if (kind == nkLabour)
            doc.SetValue(QStringLiteral("P_ETO"), NakCodeToStrR(row->Code));
        else if (kind == nkMaterial)
            doc.SetValue(QStringLiteral("P_ETO"), NakCodeToStrM(row->Code));
        else if (kind == nkEquipment)
            doc.SetValue(QStringLiteral("P_ETO"), NakCodeToStrS(row->Code));
        doc.SetValue(QStringLiteral("P_NAZWA"), NameOf(*row));
        CommonFields(doc, *row, !row->GetConsumption());
        // Each kind's value in its own column.
        if (run.Prices())
            PriceFields(doc, *row, kind == nkLabour ? "P_R" : kind == nkMaterial ? "P_M" : "P_S");
        doc.CloseCurrentRow();
    }
}

// These rows carry a fixed code and caption instead of their own, and their value goes to P_J, the
// column no other kind of position uses.
void PrintUnitPriceInputs(TPrintRunState& run, TQ7DatNode& position, TV5Doc& doc)
{
    InputTable table{doc};
    QList<TQ7NakEx*> rows;
    position.Naks->GetUnitPriceList(rows);
    for (TQ7NakEx* row : std::as_const(rows)) {
        if (!row->GetCalcActive())
            continue;
        table.Row();
        doc.SetValue(QStringLiteral("P_ETO"), QStringLiteral("---"));
        doc.SetValue(QStringLiteral("P_NAZWA"), QStringLiteral("Cena jednostkowa"));
        CommonFields(doc, *row, !row->GetConsumption());
        if (run.Prices())
            PriceFields(doc, *row, "P_J");
        doc.CloseCurrentRow();
    }
}

// Sums appear only in the standard layout with prices on, and not for a unit-price position, whose
// inputs are not split into labour, material and equipment. On the early return P_SUMY stays as
// PrintPosition left it, hidden.
void PrintInputSums(TPrintRunState& run, TQ7DatNode& position, const TChgsResults& results, TV5Doc& doc)
{
    const TQ7PrnOptions& o = run.Options();
    if (!run.Prices() || !o.PrintSumRMS || o.Body != 0 || position.Naks->GetPosKind() == PosKindUnitPrice)
        return;
    doc.OpenCont(QStringLiteral("P_SUMY"));
    // The result of opening P_SUMY is not tested; a template lacking the table ends the position
    // with this exception instead of printing without sums.
    if (!doc.OpenTable(QStringLiteral("P_TSUMY")))
        throw q7::Exception(QStringLiteral("Brak kontenera 'P_SUMY' w szablonie"));
    // One row per letter, each a copy of row 0. base and total start from zero for every letter,
    // so nothing carries over from the previous one.
    for (const char letter : {'R', 'M', 'S'}) {
        double base = 0, total = 0;
        ResultsKindSums(results, QChar::fromLatin1(letter), base, total);
        doc.OpenRow(0);
        doc.SetValue(QStringLiteral("P_SYMBOL"), QString(QChar::fromLatin1(letter)));
        doc.SetValue(QStringLiteral("P_SUMA"), FormatPrice(base));
        doc.SetValue(QStringLiteral("P_SUMAN"), FormatPrice(total));
        doc.CloseCurrentRow();
    }
    doc.CloseTable();
    doc.CloseCont();
}

// P_SUMA names both the container and a field in it, and the same field names occur in the rows of
// P_TSUMY. PrintInputSums has closed its table and container before this is called, so these
// values are set outside those rows.
void PrintPositionSum(TPrintRunState& run, const TChgsResults& results, TV5Doc& doc)
{
    const TQ7PrnOptions& o = run.Options();
    if (!run.Prices() || !o.PrintSumPoz || o.Body != 0)
        return;
    doc.ShowCont(QStringLiteral("P_SUMA"));
    doc.SetValue(QStringLiteral("P_SUMA"), FormatPrice(ResultsBaseSum(results)));
    doc.SetValue(QStringLiteral("P_SUMAN"), FormatPrice(ResultsValue(results).toDouble()));
}

// The price is the position's calculated value divided by its measured amount; an amount of
// practically zero prints as a zero price, because PerUnit does not divide by it.
void PrintUnitPrice(TPrintRunState& run, const TQ7DatNode& position, const TChgsResults& results, TV5Doc& doc)
{
    const TQ7PrnOptions& o = run.Options();
    if (!run.Prices() || !o.PrintCJ || o.Body != 0)
        return;
    doc.ShowCont(QStringLiteral("P_CENAJ"));
    doc.SetValue(QStringLiteral("P_CENAJED"), FormatPrice(PerUnit(ResultsValue(results), PositionAmount(position)).toDouble()));
}

// Adds the position's summed labour quantity to the scaffold named by its symbol. The hours
// accumulate over the positions calculated, so calculating one position twice counts its hours
// twice unless they are reset in between. Without a symbol, or when SumLabour finds nothing, the
// scaffold is left alone.
void AddScaffoldLabour(TPrintRunState& run, TQ7DatNode& position)
{
    if (position.ScafSymbol.trimmed().isEmpty())
        return;
    double norm = 0, quantity = 0;
    bool consumption = false;
    uint8_t unit = 0;
    q7::Currency lastPrice, value;
    if (!position.Naks->SumLabour(norm, quantity, consumption, unit, lastPrice, value))
        return;
    // An estimate without a scaffold list is treated like one in which the symbol is not found:
    // the run logs it and goes on.
    TQ7Scaf* scaf = run.Data.Scafs ? run.Data.Scafs->FindBySymbol(position.ScafSymbol) : nullptr;
    if (!scaf) {
        // Nothing to add the hours to.
        run.Host.Log(QStringLiteral("Brak rusztowania <") + position.ScafSymbol + u'>');
        return;
    }
    if (scaf->Settled)
        ErrorBoxFmt(S("Rusztowanie <%s> jest już rozliczone"), {position.ScafSymbol});
    scaf->LabourHours += quantity;
}

// Fills the position's containers for the chosen Body: 0 with inputs and sums, 1 with the
// investor's price and value, otherwise just title, amount and unit. CalculatePosition must have
// run first, as the number, the catalogue symbols and the results are read from what it left. For
// Body 1 with prices it also writes to results.
void PrintPositionBody(TPrintRunState& run, const TChgsRec& charges, TQ7DatNode& position, TChgsResults& results,
                       const QString& prefix, TV5Doc& doc)
{
    const TQ7PrnOptions& o = run.Options();
    const QString number = PositionNumber(run, prefix);
    if (doc.OpenCont(QStringLiteral("PODSTAWA"))) {
        doc.SetValue(QStringLiteral("P_NUMER"), number);
        if (o.PrintSymKNR) {
            doc.SetValue(QStringLiteral("P_KATALOG"), run.KnrSymbol);
            doc.SetValue(QStringLiteral("P_TABELA"), run.TableSymbol);
        }
        doc.CloseCont();
    }
    // Coefficients inherited from parents count too, so WSPC can appear on a position that has
    // none of its own. Both branches set the container's visibility, so it never depends on the
    // previous position.
    if (position.GetCoefCountWithParents() > 0) {
        doc.ShowCont(QStringLiteral("WSPC"));
        doc.SetValue(QStringLiteral("WSP"), PositionCoefsText(run, position));
    } else {
        doc.HideCont(QStringLiteral("WSPC"));
    }
    if (position.OwnCharges && ChargeFlag(charges, ChgFlagPrint) && run.Prices() && o.Body == 0) {
        // ChargesToDoc gets a copy, so charges stays as calculated for PrintStandardInputs, which
        // reads its flags further down.
        TChgsRec copy = charges;
        ChargesToDoc(copy, QStringLiteral("P_NARZUTY"), doc.FormDoc());
    } else {
        doc.HideCont(QStringLiteral("P_NARZUTY"));
    }
    run.Host.Log(position.GetCaption());

    const QString unit = position.SurveyUnitText(1, false);
    const double amount = PositionAmount(position);
    if (o.Body == 0) {
        doc.SetValue(QStringLiteral("P_TYTUL"), position.Title);
        doc.SetValue(QStringLiteral("P_AMOUNT"), StrWidth(amount, 9, 3) + u' ' + unit);
        // The blank after "na" comes from the padding: a divisor of 100 becomes "100.00" with
        // three blanks before it. Shorten the width and the number may touch the word.
        doc.SetValue(QStringLiteral("P_NORMS"),
                     QStringLiteral("[normy na") + StrWidth(PositionDivisor(position), 9, 2) + u' ' + unit + u']');
    } else if (o.Body == 1) {
        doc.SetValue(QStringLiteral("I_TYTUL"), position.Title);
        doc.SetValue(QStringLiteral("I_ILOSC"), StrWidth(amount, 9, 3));
        doc.SetValue(QStringLiteral("I_JEDN"), unit);
        if (run.Prices()) {
            q7::Currency price, value;
            InvestorPrice(position, results, o.PrintCJCalc, price, value);
            doc.SetValue(QStringLiteral("I_CENA"), FormatPrice(price.toDouble()));
            // The printed value goes back to the caller in results. It may differ from the
            // calculated one when PrintCJCalc derives it from the rounded unit price.
            results.FixedTotal = value;
            doc.SetValue(QStringLiteral("I_SUMA"), FormatPrice(value.toDouble()));
        }
    } else {
        doc.SetValue(QStringLiteral("M_TYTUL"), position.Title);
        doc.SetValue(QStringLiteral("M_ILOSC"), StrWidth(amount, 9, 3));
        doc.SetValue(QStringLiteral("M_JEDN"), unit);
    }

    if (o.PrintCPV && doc.OpenCont(QStringLiteral("P_KCPV"))) {
        doc.SetValue(QStringLiteral("P_CPV_SYMBOL"), QStringLiteral("CPV: ") + position.CpvSymbol);
        doc.SetValue(QStringLiteral("P_CPV_OPIS"), position.CpvName);
        doc.CloseCont();
    }
    if (!position.ScafSymbol.trimmed().isEmpty() && doc.OpenCont(QStringLiteral("RUSZTOWANIE"))) {
        doc.SetValue(QStringLiteral("P_RUSZTOWANIE"), ScaffoldingText(position));
        doc.CloseCont();
    }
    if (o.PrintOblPoz && !position.CalcText.trimmed().isEmpty()) {
        // A template with KOBLICZENIA gets the calculation line by line, text on the left and
        // result on the right. One without it falls back to P_KOBLICZENIA, which takes the whole
        // text unevaluated.
        if (doc.OpenCont(QStringLiteral("KOBLICZENIA"))) {
            // In the pattern below the two-character line ends stand before the single "\r", so
            // that a pair becomes one line break and adds no empty line.
            doc.OpenTable(QStringLiteral("OBLICZENIA_AKAPITY"));
            // The lines as the window has them, so that the printout calculates what it showed;
            // a text without a calculation line is a description and prints no error beside it.
            const QStringList source = TQ7CCalc::LinesOf(
                QString(position.CalcText).replace(QRegularExpression(QStringLiteral("\r\n|\n\r|\r")), QStringLiteral("\n")));
            QStringList lines;
            TQ7CCalc calc;
            // calc holds plain pointers to both lists. They are declared before it and so outlive
            // it; keep that order.
            calc.Source = &source;
            calc.Results = &lines;
            if (calc.Calculate() == -1)
                lines.clear();
            for (int i = 0; i < source.size(); ++i) {
                doc.OpenRow(i);
                doc.SetValue(QStringLiteral("OBLICZENIA_AKAPIT_L"), source.at(i));
                // There may be fewer results than source lines, none at all after a -1: with three
                // lines and two results the third row gets an empty right side.
                doc.SetValue(QStringLiteral("OBLICZENIA_AKAPIT_R"), i < lines.size() ? lines.at(i) : QString());
                doc.CloseRow(QStringLiteral("OBLICZENIA_AKAPITY"));
            }
            doc.CloseTable();
            doc.CloseCont();
        } else if (doc.OpenCont(QStringLiteral("P_KOBLICZENIA"))) {
            doc.SetValue(QStringLiteral("P_OBLICZENIA"), position.CalcText);
            doc.CloseCont();
        }
    }
    // Only the standard layout lists inputs. Any position kind other than aggregated or unit-price
    // takes the standard path, and the three sum printers then apply their own options.
    if (o.Body == 0) {
        switch (position.Naks->GetPosKind()) {
        case PosKindAggregated: PrintAggregatedInputs(run, position, doc); break;
        case PosKindUnitPrice: PrintUnitPriceInputs(run, position, doc); break;
        default: PrintStandardInputs(run, position, charges, doc); break;
        }
        PrintInputSums(run, position, results, doc);
        PrintPositionSum(run, results, doc);
        PrintUnitPrice(run, position, results, doc);
    }
}

}

// Pads with blanks on the left and never cuts: 12.5 at width 9 with 3 decimals gives "12.500"
// after three blanks, while a longer number simply takes more room. The decimal sign is a point
// whatever the locale.
QString StrWidth(double x, int width, int decimals)
{
    return QString::number(x, 'f', decimals).rightJustified(width, u' ');
}

// With noChar, one trailing capital A to Z is dropped if a digit stands right before it: "2-02W"
// becomes "2-02", but "KNRW" stays whole. Switched-off symbols give a single blank, not an empty
// text.
QString PrintedCatalogueSymbol(const QString& catalogue, bool withSymbols, bool noChar)
{
    if (!withSymbols)
        return QStringLiteral(" ");
    // The cut to eight characters comes before the letter test, so a letter further right is gone
    // already and the test sees the new last character.
    QString symbol = TextBeforeDot(catalogue).left(8);
    if (noChar) {
        const QString t = symbol.trimmed();
        // At least two characters are needed, because the test looks at the last and the one
        // before it.
        if (t.size() > 1) {
            const QChar last = t.at(t.size() - 1), before = t.at(t.size() - 2);
            if (last >= u'A' && last <= u'Z' && before >= u'0' && before <= u'9') {
                // The letter goes; blanks around it stay as they were.
                const qsizetype at = symbol.lastIndexOf(last);
                symbol.remove(at, 1);
            }
        }
    }
    return symbol;
}

// Gives the unit price and value of the investor's layout. By default the value is the calculated
// one and the price is shown beside it. With byUnitPrice the price is rounded first and the value
// follows from it: 10.00 for an amount of 3 gives 3.33 and then 9.99, so that price times amount
// agrees with the printed value.
void InvestorPrice(const TQ7DatNode& position, const TChgsResults& results, bool byUnitPrice,
                   q7::Currency& unitPrice, q7::Currency& value)
{
    const double amount = PositionAmount(position);
    // A unit-price position has its price entered, so it is not derived by division. GetUnitPrice
    // is taken as a count of Currency's raw units, hence fromRaw and not fromDouble.
    if (position.Naks->GetPosKind() == PosKindUnitPrice)
        unitPrice = q7::Currency::fromRaw(int64_t(std::llround(position.Naks->GetUnitPrice())));
    else
        unitPrice = PerUnit(ResultsValue(results), amount);
    if (byUnitPrice) {
        unitPrice = RoundCurr(2, unitPrice);
        value = RoundCurr(2, unitPrice * amount);
    } else {
        value = ResultsValue(results);
    }
}

// Hides the optional containers, calculates, then fills in the body, which brings back those that
// apply. Calculation must come first: it sets the numbers and symbols the body prints, and if it
// throws, no body is written.
void PrintPosition(TPrintRunState& run, TQ7DatNode& position, TChgsResults& results, int& childCounter,
                   const QString& prefix, TV5Doc& doc)
{
    const TQ7PrnOptions& o = run.Options();
    for (const char* n : {"P_NARZUTY", "KLASYFIKACJACPV", "RUSZTOWANIE", "P_KOBLICZENIA", "P_SUMY", "P_SUMA",
                          "P_CENAJ", "P_KCPV"})
        doc.HideCont(QString::fromLatin1(n));
    // The measurement layout has neither prices nor inputs, so the containers of the other layouts
    // are hidden as well.
    if (o.Body == 2)
        for (const char* n : {"STANDARD", "INWESTORSKI", "NAKLADY"})
            doc.HideCont(QString::fromLatin1(n));
    const TChgsRec charges = CalculatePosition(run, position, results, childCounter);
    PrintPositionBody(run, charges, position, results, prefix, doc);
}

// Numbers and calculates a position without touching the document, and returns the charges used so
// that the printing can read their flags. childCounter belongs to the caller and counts within the
// chapter, while SequentialNo runs on through the whole run.
TChgsRec CalculatePosition(TPrintRunState& run, TQ7DatNode& position, TChgsResults& results, int& childCounter)
{
    const TQ7PrnOptions& o = run.Options();
    // Both counters advance before anything can fail, so a position that throws still uses up its
    // number.
    ++childCounter;
    run.NumberInChapter = QString::number(childCounter);
    ++run.SequentialNo;
    run.KnrSymbol = PrintedCatalogueSymbol(position.Catalogue, o.PrintSymKNR, o.PrintNoChar);
    run.TableSymbol = o.PrintSymKNR ? position.Table.left(10) : QString();
    TChgsRec charges;
    // Aggregated positions get freshly initialised charges even if they have their own, as does a
    // position without any; otherwise a copy is used.
    if (position.Naks->GetPosKind() == PosKindAggregated || !position.Charges)
        InitCharges(charges);
    else
        charges = *position.Charges;
    // The results are cleared and set up from these charges by SkCalc itself; a position
    // that fails before it counts nowhere.
    AddScaffoldLabour(run, position);
    position.CalcInputs(true, position.Charges, true);
    SkCalc(results, position, &charges);
    // This has to follow SkCalc, as it looks at the results it filled. The throw undoes neither
    // the counters nor the hours already added to the scaffold.
    if (PastLargestAmount(position, results))
        throw q7::EMathError(ValueBeyondText());
    return charges;
}

// True if any active input row is marked as beyond the range, if the results say so themselves, or
// if adding them up overflows. Inactive rows are ignored because they take no part in the value.
bool PastLargestAmount(const TQ7DatNode& position, const TChgsResults& results)
{
    for (const TQ7NakEx* row : std::as_const(position.Naks->List))
        if (row->ValueBeyond && row->GetCalcActive())
            return true;
    if (ResultsPastLargestAmount(results))
        return true;
    // ResultsValue is called only to see whether it throws; its value is dropped. Exceptions of
    // other types go on to the caller.
    try {
        ResultsValue(results);
    } catch (const q7::EMathError&) {
        return true;
    }
    return false;
}

// Reads the counters CalculatePosition has set, so it must be called after it. With prefix "1.2."
// and third in its chapter a position is "1.2.3"; with PrintNo2 the seventeenth of the run is just
// "17".
QString PositionNumber(const TPrintRunState& run, const QString& prefix)
{
    return run.Options().PrintNo2 ? QString::number(run.SequentialNo) : prefix + run.NumberInChapter;
}

// Joins the chapter's coefficients, first, with the position's own. The chapter's text is kept in
// run and rebuilt only when the parent changes, so successive positions of one chapter share it; a
// change to the chapter's coefficients in between would not show.
QString PositionCoefsText(TPrintRunState& run, const TQ7DatNode& position)
{
    // A position without a parent always goes through here, which empties the text left by an
    // earlier chapter.
    if (run.CoefsChapter != position.Parent || !position.Parent) {
        run.CoefsChapter = position.Parent;
        run.CoefsChapterText = position.Parent ? position.Parent->GetCoefsText() : QString();
    }
    // As GetCoefsText joins them: no line is empty, so an empty part adds no separator.
    const QString own = position.GetOwnCoefsText();
    if (own.isEmpty())
        return run.CoefsChapterText;
    if (run.CoefsChapterText.isEmpty())
        return own;
    return run.CoefsChapterText + QStringLiteral("\n\r") + own;
}

// Only the first survey item counts; a position without any has amount 0, which PerUnit turns into
// a zero price.
double PositionAmount(const TQ7DatNode& position)
{
    return position.Survays && position.Survays->GetCount() > 0 ? position.Survays->GetItem(0)->Measured : 0.0;
}

// The quantity the norms refer to, from the same first item as the amount, or 0 without one.
double PositionDivisor(const TQ7DatNode& position)
{
    return position.Survays && position.Survays->GetCount() > 0 ? position.Survays->GetItem(0)->Normative : 0.0;
}

// Amounts closer to zero than 0.00001 give zero instead of a huge or infinite price. Negative
// amounts divide normally; 10.00 for 4 gives 2.50.
q7::Currency PerUnit(q7::Currency value, double amount)
{
    if (std::fabs(amount) < 0.00001)
        return {};
    return q7::Currency::fromDouble(value.toDouble() / amount);
}

// The wording depends on whether the inputs carry scaffold time: the scaffold's working time
// counted within the equipment's, or plain work on a scaffold. A blank symbol gives an empty text.
QString ScaffoldingText(const TQ7DatNode& position)
{
    if (position.ScafSymbol.trimmed().isEmpty())
        return {};
    return position.Naks->GetScaffoldTime()
        ? S("Czas pracy rusztowania ") + position.ScafSymbol + S(" w czasie pracy sprzętu")
        : S("Prace na rusztowaniu ") + position.ScafSymbol;
}
