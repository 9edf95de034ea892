// The position blocks of the HTML export: number, basis and coefficients on the left, the body
// of the printout kind and the position's sums on the right.
#include "Q7CHtml.h"

#include <OxBoxes.h>
#include <Q7CData.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPage.h>
#include <Q7CUnits.h>
#include <Q7CUtil.h>
#include <RmsNode.h>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

QString E(const QString& text) { return HtmlEscape(text); }

// One cell of an input row: its text kept on one line.
QString Nobr(const QString& text) { return QStringLiteral("<span class=\"nobr\">") + text + QStringLiteral("</span>"); }

struct InputRow {
    QString Code, Name, Type = QStringLiteral(" "), Norm = QStringLiteral(" "), Unit = QStringLiteral(" "),
                       Quantity = QStringLiteral(" "), Price = QStringLiteral(" "), R = QStringLiteral(" "),
                       M = QStringLiteral(" "), Sv = QStringLiteral(" ");

    QString Html() const
    {
        return QStringLiteral("<tr><td class=\"NAK_ETO\">") + Nobr(E(Code)) + QStringLiteral("</td>")
            + QStringLiteral("<td class=\"NAK_NAZWA\">") + E(Name) + QStringLiteral("</td>")
            + QStringLiteral("<td class=\"NAK_TYP\" style=\"border: 1px solid black;\">") + E(Type) + QStringLiteral("</td>")
            + QStringLiteral("<td class=\"NAK_NORMA\">") + Nobr(Norm) + QStringLiteral("</td>")
            + QStringLiteral("<td class=\"NAK_JEDNOSTKA\">") + Nobr(E(Unit)) + QStringLiteral("</td>")
            + QStringLiteral("<td class=\"NAK_ILOSC\">") + Nobr(Quantity) + QStringLiteral("</td>")
            + QStringLiteral("<td class=\"NAK_CENA\">") + Nobr(Price) + QStringLiteral("</td>")
            + QStringLiteral("<td class=\"NAK_CENAJ\">") + Nobr(QStringLiteral(" ")) + QStringLiteral("</td>")
            + QStringLiteral("<td class=\"NAK_R\">") + Nobr(R) + QStringLiteral("</td>")
            + QStringLiteral("<td class=\"NAK_M\">") + Nobr(M) + QStringLiteral("</td>")
            + QStringLiteral("<td class=\"NAK_S\">") + Nobr(Sv) + QStringLiteral("</td>") + QStringLiteral("</tr>\n\r");
    }
};

QString NameOf(const TQ7NakEx& row) { return row.GetRmsNode() ? row.GetName() : QString(); }

QString NonEmpty(const QString& text) { return text.isEmpty() ? QStringLiteral(" ") : text; }

// One row per active input of a kind, its value in that kind's cell.
void KindRows(QString& out, const QList<TQ7NakEx*>& rows, bool prices, TQ7InputFamily family)
{
    for (const TQ7NakEx* row : rows) {
        if (!row->GetCalcActive())
            continue;
        InputRow r;
        r.Code = family == TQ7InputFamily::Labour ? NakCodeToStrR(row->Code) : NakCodeToStrM(row->Code);
        r.Name = NameOf(*row);
        r.Type = QString(row->Mark);
        const bool blankNorm = row->GetConsumption() || (family == TQ7InputFamily::Equipment && row->GetScaffoldTime());
        if (!blankNorm)
            r.Norm = FloatToWidth(9, row->Norm);
        r.Unit = NonEmpty(UnitNameShort(row->GetUnitCode(), false));
        r.Quantity = FloatToWidth(11, row->Quantity);
        if (prices) {
            r.Price = FormatRate(row->Price.toDouble());
            const QString value = FormatPrice(row->Quantity * row->Price.toDouble());
            (family == TQ7InputFamily::Labour ? r.R : family == TQ7InputFamily::Material ? r.M : r.Sv) = value;
        }
        out += r.Html();
    }
}

void InputRows(QString& out, TPrintRunState& run, TQ7DatNode& position, const TChgsRec& charges)
{
    const bool prices = run.Prices();
    QList<TQ7NakEx*> rows;
    if (ChargeFlag2(charges, ChgFlag2SumHours)) {
        double norm = 0, quantity = 0;
        bool consumption = false;
        uint8_t unit = 0;
        q7::Currency rate, amount;
        if (position.Naks->SumLabour(norm, quantity, consumption, unit, rate, amount)) {
            InputRow r;
            r.Code = QStringLiteral("---");
            r.Name = QStringLiteral("Robocizna");
            if (!consumption)
                r.Norm = FloatToWidth(9, norm);
            r.Unit = NonEmpty(UnitNameShort(unit, false));
            r.Quantity = FloatToWidth(11, quantity);
            if (prices && ChargeFlag(charges, ChgFlagLabourRate))
                r.Price = FormatRate(rate.toDouble());
            if (prices)
                r.R = FormatPrice(amount.toDouble());
            out += r.Html();
        }
    } else {
        position.Naks->GetLabourList(rows);
        KindRows(out, rows, prices, TQ7InputFamily::Labour);
    }
    rows.clear();
    position.Naks->GetMaterialList(rows);
    KindRows(out, rows, prices, TQ7InputFamily::Material);
    rows.clear();
    position.Naks->GetEquipmentList(rows);
    KindRows(out, rows, prices, TQ7InputFamily::Equipment);
}

// CPV, scaffolding and calculation lines, common to the three bodies.
QString CommonLines(const TPrintRunState& run, const TQ7DatNode& position)
{
    const TQ7PrnOptions& o = run.Options();
    QString out;
    if (o.PrintCPV)
        out += QStringLiteral("<table class=\"POZYCJA_CPV\"><tr>\n\r<td class=\"CPV_SYMBOL\">CPV: ") + E(position.CpvSymbol)
            + QStringLiteral("</td><td class=\"CPV_OPIS\">") + E(position.CpvName) + QStringLiteral("</td></tr></table>\n\r");
    const QString scaffolding = ScaffoldingText(position);
    if (!scaffolding.isEmpty())
        out += QStringLiteral("<table class=\"RUSZTOWANIE\"><tr><td>") + E(scaffolding) + QStringLiteral("</td></tr></table>\n\r");
    if (o.PrintOblPoz && !position.CalcText.isEmpty())
        out += QStringLiteral("<br><table class=\"OBLICZENIA\"><tr><td><pre>") + E(position.CalcText)
            + QStringLiteral("</pre></td></tr></table>");
    return out;
}

QString SumRow(const QString& label, const QString& net, const QString& gross)
{
    return QStringLiteral("<tr><td class=\"POZSUM_SYMBOL\">") + Nobr(label) + QStringLiteral("</td>")
        + QStringLiteral("<td class=\"POZSUM_NETTO\">") + net + QStringLiteral("</td>")
        + QStringLiteral("<td class=\"POZSUM_BRUTTO\">") + Nobr(gross) + QStringLiteral("</td></tr>\n\r");
}

QString SumRows(const TPrintRunState& run, const TQ7DatNode& position, const TChgsResults& results)
{
    const TQ7PrnOptions& o = run.Options();
    QString out;
    if (o.Body != 0 || !run.Prices())
        return out;
    if (o.PrintSumRMS && position.Naks->GetPosKind() != PosKindUnitPrice) {
        for (const char letter : {'R', 'M', 'S'}) {
            double base = 0, total = 0;
            ResultsKindSums(results, QChar::fromLatin1(letter), base, total);
            out += SumRow(QString(QChar::fromLatin1(letter)), FormatPrice(base), FormatPrice(total));
        }
    }
    if (o.PrintSumPoz)
        out += SumRow(QStringLiteral(" "), FormatPrice(ResultsBaseSum(results)),
                      FormatPrice(ResultsValue(results).toDouble()));
    if (o.PrintCJ)
        out += SumRow(QStringLiteral("Cena jednostkowa "), QStringLiteral(" "),
                      FormatPrice(PerUnit(ResultsValue(results), PositionAmount(position)).toDouble()));
    return out;
}

}

QString PositionHtml(TPrintRunState& run, TQ7DatNode& position, TChgsResults& results, int& counter,
                     const QString& prefix)
{
    const TQ7PrnOptions& o = run.Options();
    const TChgsRec charges = CalculatePosition(run, position, results, counter);

    QString out = QStringLiteral("<div class=\"POZYCJA\">\n\r<table>\n\r<tr>\n\r<td class=\"POZYCJA_LEWA\">\n\r")
        + QStringLiteral("<div class=\"POZYCJA_NUMER\">") + E(PositionNumber(run, prefix)) + QStringLiteral("</div><br>");
    if (o.PrintSymKNR)
        out += QStringLiteral("<div class=\"POZYCJA_PODSTAWA\">") + E(run.KnrSymbol) + QStringLiteral("<br>")
            + E(run.TableSymbol) + QStringLiteral("</div>\n\r");
    if (position.GetCoefCountWithParents() > 0) {
        // One line per coefficient and description, each kept whole.
        const QStringList lines = position.GetCoefsText().split(QStringLiteral("\n\r"));
        for (const QString& line : lines)
            out += QStringLiteral("<br>") + Nobr(E(line));
    }
    out += QStringLiteral("</td>\n\r<td class=\"POZYCJA_PRAWA\">\n\r");
    if (position.OwnCharges && ChargeFlag(charges, ChgFlagPrint) && run.Prices() && o.Body == 0)
        out += ChargesHtml(charges);
    run.Host.Log(position.GetCaption());

    const QString unit = E(position.SurveyUnitText(1, false));
    const double amount = PositionAmount(position);
    const QString q = StrWidth(amount, 9, 3);
    if (o.Body == 0) {
        out += QStringLiteral("<div class=\"POZYCJA_RMS\">\n\r<span class=\"POZYCJA_TYTUL\">") + E(position.Title)
            + QStringLiteral("</span>\n\r<br>\n\r<table class=\"POZYCJA_WARTOSCI\" width=\"100%\">\n\r")
            + S("  <tr><td class=\"POZYCJA_OBMIAR\">Nakłady: ") + q + u' ' + unit
            + QStringLiteral("</td>  <td class=\"POZYCJA_NORMATYW\">  [normy na") + StrWidth(PositionDivisor(position), 9, 2)
            + u' ' + unit + QStringLiteral("]</td>  </tr></table>\n\r") + CommonLines(run, position)
            + QStringLiteral("\n\r<table>\n\r");
        if (position.Naks->GetPosKind() == PosKindStandard)
            InputRows(out, run, position, charges);
        out += QStringLiteral("</table>\n\r</div>\n\r");
    } else if (o.Body == 1) {
        out += QStringLiteral("<div class=\"POZYCJA_INW\">\n\r<table>\n\r<tr>\n\r  <td class=\"INW_NAZWA\">") + E(position.Title)
            + QStringLiteral("</td>\n\r  <td class=\"INW_ILOSC\">") + q + QStringLiteral("<br>") + unit + QStringLiteral("</td>\n\r");
        if (run.Prices()) {
            q7::Currency price, value;
            InvestorPrice(position, results, o.PrintCJCalc, price, value);
            results.FixedTotal = value;
            out += QStringLiteral("<td class=\"INW_CENAJ\">") + FormatPrice(price.toDouble()) + QStringLiteral("</td>\n\r")
                + QStringLiteral("<td class=\"INW_WARTOSC\">") + FormatPrice(value.toDouble()) + QStringLiteral("</td>\n\r");
        }
        out += QStringLiteral("</tr></table>\n\r") + CommonLines(run, position) + QStringLiteral("\n\r</div>\n\r");
    } else {
        out += QStringLiteral("<div class=\"POZYCJA_PDM\">\n\r<table>\n\r<tr>\n\r  <td class=\"PDM_NAZWA\">") + E(position.Title)
            + QStringLiteral("</td>\n\r  <td class=\"PDM_JEDNOSTKA\">") + unit + QStringLiteral("</td>\n\r  <td class=\"PDM_ILOSC\">")
            + q + QStringLiteral("</td>\n\r</tr></table>\n\r") + CommonLines(run, position) + QStringLiteral("\n\r</div>\n\r");
    }
    out += QStringLiteral("<br><table class=\"POZYCJA_SUMY\" align=\"right\" cellspacing=\"0\">\n\r")
        + SumRows(run, position, results) + QStringLiteral("</table>\n\r</td>\n\r</tr>\n\r</table>\n\r</div>\n\r");
    return out;
}
