// The position blocks of the HTML export: number, basis and coefficients on the left, the body
// of the printout kind and the position's sums on the right. Blocks are most of a page: they
// are written straight into its Windows-1250 bytes, figures and escaped texts included,
// without a string per cell.
#include "Q7CHtml.h"

#include <OxBoxes.h>
#include <Oxutil.h>
#include <Q7CData.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPage.h>
#include <Q7CUnits.h>
#include <Q7CUtil.h>
#include <RmsNode.h>
#include <q7/codec.h>

#include <QStringTokenizer>

#include <array>
#include <charconv>
#include <string_view>

namespace {

// Cells of an input row keep their text on one line.
constexpr std::string_view kNobr = "<span class=\"nobr\">", kNobrEnd = "</span>";

// The money patterns, read once per block.
struct TMoney {
    // Price formats values and sum lines, Rate the rate column of an input row. One pair is handed
    // down through the whole block, so its figures share the same patterns.
    QString Price = PricePattern(), Rate = RatePattern();
};

// One input row: its cells in the order of the column heads, the value in the column of the
// input's kind; a cell without a figure holds a blank.
struct InputRow {
    // Borrowed from the position's input, not copied, so a row has to be written out while that
    // input still exists.
    const TRmsCode* Code = nullptr;   // none: the labour sum's "---"
    TQ7InputFamily Family = TQ7InputFamily::Labour;
    QStringView Name;   // lives as long as the row
    std::string_view Unit;   // the page's bytes of its short name
    QChar Type = u' ';
    // Each flag governs one cell: when it is false the number beside it is ignored and a blank is
    // written. Quantity has no flag and is printed in every row.
    bool HasNorm = false, HasRate = false, HasValue = false;
    double Norm = 0, Quantity = 0, Rate = 0, Value = 0;

    // The cells' markup in as few pieces as it allows: a page has millions of them.
    void Html(THtmlBytes& out, const TMoney& money) const
    {
        // Eleven cells are written in a fixed order, whatever is absent, because a missing cell
        // would shift the later figures under the wrong heads.
        out << "<tr><td class=\"NAK_ETO\"><span class=\"nobr\">";
        if (!Code) {
            out << "---";
        } else {
            // Labour shows its code alone; the other families append a dash and the number, so
            // number 7 ends the cell in "-7".
            out.Text(TrimCtrlView(Code->Code));
            if (Family != TQ7InputFamily::Labour)
                (out << '-').Number(Code->Number);
        }
        out << "</span></td><td class=\"NAK_NAZWA\">";
        out.Text(Name);
        out << "</td><td class=\"NAK_TYP\" style=\"border: 1px solid black;\">";
        out.Char(Type);
        out << "</td><td class=\"NAK_NORMA\"><span class=\"nobr\">";
        if (HasNorm)
            out.FloatToWidth(9, Norm);
        else
            out << ' ';
        out << "</span></td><td class=\"NAK_JEDNOSTKA\"><span class=\"nobr\">";
        if (Unit.empty())
            out << ' ';
        else
            out << Unit;
        out << "</span></td><td class=\"NAK_ILOSC\"><span class=\"nobr\">";
        out.FloatToWidth(11, Quantity);
        out << "</span></td><td class=\"NAK_CENA\"><span class=\"nobr\">";
        if (HasRate)
            out.Money(money.Rate, Rate);
        else
            out << ' ';
        out << "</span></td><td class=\"NAK_CENAJ\"><span class=\"nobr\"> </span></td><td class=\"NAK_R\"><span class=\"nobr\">";
        // The same value is offered to three columns and lands in the one matching Family. A
        // material worth 50 gives blank, 50, blank.
        ValueCell(out, money, TQ7InputFamily::Labour);
        out << "</span></td><td class=\"NAK_M\"><span class=\"nobr\">";
        ValueCell(out, money, TQ7InputFamily::Material);
        out << "</span></td><td class=\"NAK_S\"><span class=\"nobr\">";
        ValueCell(out, money, TQ7InputFamily::Equipment);
        out << "</span></td></tr>\n\r";
    }

    // A blank is written when the column is not the row's own or prices are off, so the cell is
    // never left without content.
    void ValueCell(THtmlBytes& out, const TMoney& money, TQ7InputFamily column) const
    {
        if (HasValue && Family == column)
            out.Money(money.Price, Value);
        else
            out << ' ';
    }
};

// The view points into the input node's own name and copies nothing, so the node must outlive it.
// An input without a node gets an empty name, and its row is still printed.
QStringView NameOf(const TQ7NakEx& row)
{
    return row.GetRmsNode() ? QStringView(row.GetRmsNode()->RmsName) : QStringView();
}

// One row per active input of a kind, in the position's order, its value in that kind's cell.
void KindRows(THtmlBytes& out, const TMoney& money, const TQ7Naks& naks, uint8_t kind, bool prices,
              TQ7InputFamily family)
{
    // Inputs of another kind and those not active in the calculation are passed over. The caller
    // makes one pass per kind, which groups the rows by kind while keeping the list's order inside
    // each group.
    for (const TQ7NakEx* row : naks.List) {
        if (row->Kind() != kind || !row->GetCalcActive())
            continue;
        InputRow r;
        r.Code = &row->Code;
        r.Family = family;
        r.Name = NameOf(*row);
        r.Type = row->Mark;
        // The norm cell stays blank for an input with the consumption flag, and for equipment with
        // scaffold time; the quantity is printed all the same.
        r.HasNorm = !(row->GetConsumption() || (family == TQ7InputFamily::Equipment && row->GetScaffoldTime()));
        r.Norm = row->Norm;
        r.Unit = HtmlUnitShort(row->GetUnitCode());
        r.Quantity = row->Quantity;
        if (prices) {
            // Rate and value are switched on together. A quantity of 2.5 at a price of 40 gives a
            // value of 100, computed from the unrounded product and rounded, if at all, by the
            // pattern.
            r.HasRate = r.HasValue = true;
            r.Rate = row->Price.toDouble();
            r.Value = row->Quantity * row->Price.toDouble();
        }
        r.Html(out, money);
    }
}

// Labour is either condensed into one sum row or listed input by input, as the charges' flag says;
// materials and equipment are listed in both cases.
void InputRows(THtmlBytes& out, const TMoney& money, TPrintRunState& run, TQ7DatNode& position, const TChgsRec& charges)
{
    const bool prices = run.Prices();
    const TQ7Naks& naks = *position.Naks;
    if (ChargeFlag2(charges, ChgFlag2SumHours)) {
        double norm = 0, quantity = 0;
        bool consumption = false;
        uint8_t unit = 0;
        q7::Currency rate, amount;
        // SumLabour fills the six variables and reports whether there is a sum to show; on false
        // no labour row is written at all.
        if (naks.SumLabour(norm, quantity, consumption, unit, rate, amount)) {
            // Code and Family keep their defaults here: the null code prints "---", and the labour
            // family puts the amount in the first value column.
            InputRow r;
            r.Name = u"Robocizna";
            r.HasNorm = !consumption;
            r.Norm = norm;
            r.Unit = HtmlUnitShort(unit);
            r.Quantity = quantity;
            // The summed rate needs its own charge flag besides prices, while the amount needs
            // prices alone, so a row can show a value next to a blank rate.
            r.HasRate = prices && ChargeFlag(charges, ChgFlagLabourRate);
            r.Rate = rate.toDouble();
            r.HasValue = prices;
            r.Value = amount.toDouble();
            r.Html(out, money);
        }
    } else {
        KindRows(out, money, naks, NakKindR, prices, TQ7InputFamily::Labour);
    }
    KindRows(out, money, naks, NakKindM, prices, TQ7InputFamily::Material);
    KindRows(out, money, naks, NakKindS, prices, TQ7InputFamily::Equipment);
}

// CPV, scaffolding and calculation lines, common to the three bodies.
void CommonLines(THtmlBytes& out, const TPrintRunState& run, const TQ7DatNode& position)
{
    const TQ7PrnOptions& o = run.Options();
    if (o.PrintCPV) {
        out << "<table class=\"POZYCJA_CPV\"><tr>\n\r<td class=\"CPV_SYMBOL\">CPV: ";
        out.Text(position.CpvSymbol) << "</td><td class=\"CPV_OPIS\">";
        out.Text(position.CpvName) << "</td></tr></table>\n\r";
    }
    // The text is built first and tested, so a position without scaffolding leaves no empty table
    // behind.
    const QString scaffolding = ScaffoldingText(position);
    if (!scaffolding.isEmpty()) {
        out << "<table class=\"RUSZTOWANIE\"><tr><td>";
        out.Text(scaffolding) << "</td></tr></table>\n\r";
    }
    // The calculation text goes inside a preformatted element, which keeps its line breaks and
    // spacing in the browser.
    if (o.PrintOblPoz && !position.CalcText.isEmpty()) {
        out << "<br><table class=\"OBLICZENIA\"><tr><td><pre>";
        out.Text(position.CalcText) << "</pre></td></tr></table>";
    }
}

// A sum line; the label and the gross figure kept on one line, the net figure absent when
// not given.
void SumRow(THtmlBytes& out, const TMoney& money, std::string_view label, const double* net, double gross)
{
    // The label is written as it stands, without escaping, so callers may pass only text that is
    // valid markup in the page's encoding. The ones here are plain ASCII.
    out << "<tr><td class=\"POZSUM_SYMBOL\">" << kNobr << label << kNobrEnd << "</td><td class=\"POZSUM_NETTO\">";
    if (net)
        out.Money(money.Price, *net);
    else
        out << ' ';
    out << "</td><td class=\"POZSUM_BRUTTO\">" << kNobr;
    out.Money(money.Price, gross);
    out << kNobrEnd << "</td></tr>\n\r";
}

void SumRows(THtmlBytes& out, const TMoney& money, const TPrintRunState& run, const TQ7DatNode& position,
             const TChgsResults& results)
{
    // Sum lines belong to body 0 with prices on. Otherwise nothing is written, and the caller's
    // table around them stays empty.
    const TQ7PrnOptions& o = run.Options();
    if (o.Body != 0 || !run.Prices())
        return;
    // Unit-price positions get no split into R, M and S, though the total and the price per unit
    // may still follow.
    if (o.PrintSumRMS && position.Naks->GetPosKind() != PosKindUnitPrice) {
        for (const char letter : {'R', 'M', 'S'}) {
            double base = 0, total = 0;
            ResultsKindSums(results, QChar::fromLatin1(letter), base, total);
            // The label is a view of the loop variable's single character, with no terminating
            // null. It is valid only within this pass, which is enough because SumRow writes it at
            // once.
            SumRow(out, money, std::string_view(&letter, 1), &base, total);
        }
    }
    if (o.PrintSumPoz) {
        const double base = ResultsBaseSum(results);
        SumRow(out, money, " ", &base, ResultsValue(results).toDouble());
    }
    // The position's value is divided over its amount: a value of 500 for an amount of 20 gives 25
    // per unit. The null net leaves the middle cell blank.
    if (o.PrintCJ)
        SumRow(out, money, "Cena jednostkowa ", nullptr,
               PerUnit(ResultsValue(results), PositionAmount(position)).toDouble());
}

}

// Every input row of a page names one.
std::string_view HtmlUnitShort(int code)
{
    // The escaped names are built on the first call and kept until the program ends, so the
    // returned views stay valid and a row can hold one without copying. A unit renamed later would
    // not show up here.
    static const std::array<QByteArray, UnitCount> names = [] {
        std::array<QByteArray, UnitCount> n;
        for (int i = 0; i < UnitCount; ++i)
            AppendHtmlEscaped(n[size_t(i)], UnitNameShort(i, false));
        return n;
    }();
    // A code outside 0 to UnitCount - 1 gives an empty view, which an input row turns into a blank
    // cell.
    if (code < 0 || code >= UnitCount)
        return {};
    const QByteArray& name = names[size_t(code)];
    return std::string_view(name.constData(), size_t(name.size()));
}

// Appends one whole block to the bytes: the calculation comes first, then the left cell, the body
// chosen by the options, and the sums. The results are the caller's and stay filled after the
// return.
void WritePositionHtml(TPrintRunState& run, TQ7DatNode& position, TChgsResults& results, int& counter,
                       const QString& prefix, QByteArray& bytes)
{
    const TQ7PrnOptions& o = run.Options();
    // This has to precede the output: the charges decide which parts are printed, and the results
    // feed the investor price and the sum lines.
    const TChgsRec charges = CalculatePosition(run, position, results, counter);
    const TMoney money;
    THtmlBytes out{bytes};

    out << "<div class=\"POZYCJA\">\n\r<table>\n\r<tr>\n\r<td class=\"POZYCJA_LEWA\">\n\r<div class=\"POZYCJA_NUMER\">";
    out.Text(PositionNumber(run, prefix)) << "</div><br>";
    if (o.PrintSymKNR) {
        out << "<div class=\"POZYCJA_PODSTAWA\">";
        out.Text(run.KnrSymbol) << "<br>";
        out.Text(run.TableSymbol) << "</div>\n\r";
    }
    if (position.GetCoefCountWithParents() > 0) {
        // One line per coefficient and description, each kept whole.
        const QString coefs = PositionCoefsText(run, position);
        // The separator is the pair of characters taken as a whole, not either one alone. The
        // lines are views into the named string above, which outlives the loop.
        for (const QStringView line : QStringTokenizer(coefs, u"\n\r")) {
            out << "<br>" << kNobr;
            out.Text(line) << kNobrEnd;
        }
    }
    out << "</td>\n\r<td class=\"POZYCJA_PRAWA\">\n\r";
    // The charges arrive as ready markup, hence Markup and not Text, which would escape their
    // tags. They are shown only in body 0.
    if (position.OwnCharges && ChargeFlag(charges, ChgFlagPrint) && run.Prices() && o.Body == 0)
        out.Markup(ChargesHtml(charges));
    run.Host.Log(position.GetCaption());

    // Unit and amount are worked out once, since all three bodies print them.
    const QString unit = position.SurveyUnitText(1, false);
    const double amount = PositionAmount(position);
    if (o.Body == 0) {
        out << "<div class=\"POZYCJA_RMS\">\n\r<span class=\"POZYCJA_TYTUL\">";
        out.Text(position.Title) << "</span>\n\r<br>\n\r<table class=\"POZYCJA_WARTOSCI\" width=\"100%\">\n\r";
        // "Nakłady" in Windows-1250.
        out << "  <tr><td class=\"POZYCJA_OBMIAR\">##### Nak\xB3" "ady: ";
        out.Fixed(amount, 9, 3);
        out << ' ';
        out.Text(unit) << "</td>  <td class=\"POZYCJA_NORMATYW\">  [normy na";
        out.Fixed(PositionDivisor(position), 9, 2);
        out << ' ';
        out.Text(unit) << "]</td>  </tr></table>\n\r";
        CommonLines(out, run, position);
        out << "\n\r<table>\n\r";
        // Only a standard position lists its inputs; for another kind the table is opened and
        // closed without rows.
        if (position.Naks->GetPosKind() == PosKindStandard)
            InputRows(out, money, run, position, charges);
        out << "</table>\n\r</div>\n\r";
    } else if (o.Body == 1) {
        out << "<div class=\"POZYCJA_INW\">\n\r<table>\n\r<tr>\n\r  <td class=\"INW_NAZWA\">";
        out.Text(position.Title) << "</td>\n\r  <td class=\"INW_ILOSC\">";
        out.Fixed(amount, 9, 3);
        out << "<br>";
        out.Text(unit) << "</td>\n\r";
        if (run.Prices()) {
            q7::Currency price, value;
            InvestorPrice(position, results, o.PrintCJCalc, price, value);
            // The printed value is stored back into the caller's results, so that what is later
            // read from them agrees with the page. Without prices the results stay as calculated.
            results.FixedTotal = value;
            out << "<td class=\"INW_CENAJ\">";
            out.Money(money.Price, price.toDouble());
            out << "</td>\n\r<td class=\"INW_WARTOSC\">";
            out.Money(money.Price, value.toDouble());
            out << "</td>\n\r";
        }
        out << "</tr></table>\n\r";
        CommonLines(out, run, position);
        out << "\n\r</div>\n\r";
    } else {
        out << "<div class=\"POZYCJA_PDM\">\n\r<table>\n\r<tr>\n\r  <td class=\"PDM_NAZWA\">";
        out.Text(position.Title) << "</td>\n\r  <td class=\"PDM_JEDNOSTKA\">";
        out.Text(unit) << "</td>\n\r  <td class=\"PDM_ILOSC\">";
        out.Fixed(amount, 9, 3);
        out << "</td>\n\r</tr></table>\n\r";
        CommonLines(out, run, position);
        out << "\n\r</div>\n\r";
    }
    // The table is written for every body, but only body 0 can put rows in it. The closing tags
    // after it match those opened at the top of the block.
    out << "<br><table class=\"POZYCJA_SUMY\" align=\"right\" cellspacing=\"0\">\n\r";
    SumRows(out, money, run, position, results);
    out << "</table>\n\r</td>\n\r</tr>\n\r</table>\n\r</div>\n\r";
}

// The same block as a string, for callers that do not collect bytes. Decoding must use
// Windows-1250, the encoding in which the block was written.
QString PositionHtml(TPrintRunState& run, TQ7DatNode& position, TChgsResults& results, int& counter,
                     const QString& prefix)
{
    QByteArray bytes;
    WritePositionHtml(run, position, results, counter, prefix, bytes);
    return q7::fromCp1250(bytes);
}
