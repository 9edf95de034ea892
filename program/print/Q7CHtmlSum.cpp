// The HTML sections built from sums: chapter sum lines, the cost settlement, the summary, the
// element and CPV tables and the input summaries.
#include "Q7CHtml.h"

#include <LaBil.h>
#include <Oxutil.h>
#include <Q7CData.h>
#include <Q7CNodes.h>
#include <Q7CPage.h>
#include <Q7CUnits.h>
#include <Q7CUtil.h>
#include <RmsCache.h>
#include <RmsNode.h>
#include <q7/numtext.h>

namespace {

// For literals with Polish letters, which the source holds as UTF-8.
QString S(const char* text) { return QString::fromUtf8(text); }

// Every text taken from the estimate passes through here before it is joined to markup; a "<" in a
// chapter title would otherwise open a tag.
QString E(const QString& text) { return HtmlEscape(text); }

// The content is inserted as markup, unescaped, so free text must go through E first. Formatted
// figures are passed as they are.
QString Cell(const char* cls, const QString& content)
{
    return QStringLiteral("<td class=\"") + QLatin1StringView(cls) + QStringLiteral("\">") + content + QStringLiteral("</td>");
}

QString Money(double x) { return FormatPrice(x); }

// Compared with an input's unit code in the input summary: a percent input shows no quantity, and
// only man-hours enter the labour hours total.
constexpr uint8_t UnitPercent = 147;
constexpr uint8_t UnitManHours = 149;

}

// Bodies 0 and 1 each have their own table and classes; another body gets an empty string, so the
// caller can append the result without a test.
QString ChapterSumsHtml(const TPrintRunState& run, const TQ7Node& chapter, const QString& prefix,
                        const TChgsResults& results)
{
    const int body = run.Options().Body;
    const QString text = E(prefix + u' ' + chapter.Title);
    if (body == 0) {
        QString out = QStringLiteral("<table class=\"ROZ_S_SUM\" cellspacing=\"0\" width=\"100%\">\n\r<tr>")
            + Cell("ROZ_S_RAZEM", QStringLiteral("###### Razem:")) + Cell("ROZ_S_TEKST", text);
        // Without prices the row ends after the label and the title, so the sums are not even
        // computed.
        if (run.Prices()) {
            const TChapterSums sums = ChapterSumValues(results);
            out += Cell("ROZ_S_JEDNOSTKA", QStringLiteral(" ")) + Cell("ROZ_S_ILOSC", QStringLiteral(" "))
                + Cell("ROZ_EMPTY", QStringLiteral(" ")) + Cell("ROZ_S_J", Money(sums.J)) + Cell("ROZ_S_R", Money(sums.R))
                + Cell("ROZ_S_M", Money(sums.M)) + Cell("ROZ_S_S", Money(sums.S)) + QStringLiteral("\n\r");
        }
        return out + QStringLiteral("</tr>\n\r</table>\n\r");
    }
    if (body == 1) {
        QString out = QStringLiteral("<table class=\"ROZ_I_SUM\" cellspacing=\"0\" width=\"100%\">\n\r<tr>")
            + Cell("ROZ_I_RAZEM", QStringLiteral("###### Razem:")) + Cell("ROZ_I_TEKST", text);
        // One figure stands for the whole chapter here, in place of the J, R, M and S columns of
        // body 0.
        if (run.Prices())
            out += Cell("ROZ_I", Money(InvestorChapterValue(run, results).toDouble())) + QStringLiteral("\n\r");
        return out + QStringLiteral("</tr>\n\r</table>\n\r");
    }
    return {};
}

// Builds a table of twelve columns: a row per charge symbol, then a total row. Header, rows and
// total are written separately, so a column added or moved in one must be changed in all three.
QString CostSettlementToHtml(TPrintRunState& run, const TChgsRec& charges, const TChgsResults& results,
                             const QString& title, const QString& numberText)
{
    (void)title;
    QString out = S("<div class=\"KOSZTY\">\n\r<table cellspacing=\"0\">\n\r<thead>\n\r  <tr>\n\r"
                    "    <td class=\"KOSZTY_NAGLOWEK\" colspan=\"12\">\n\r    Rozliczenie kosztów\n\r    </td>\n\r  </tr>\n\r"
                    "  <tr>\n\r"
                    "  <th class=\"KOSZT_NAZWA\"><span class=\"nobr\">Nazwa nakładu</span></th>\n\r"
                    "  <th class=\"KOSZT_SY\">Sy</th>\n\r"
                    "  <th class=\"KOSZT_BEZ_N\">Bez<br>narzutów</th>\n\r"
                    "  <th class=\"KOSZT_KPP\">Kp [%]</th>\n\r"
                    "  <th class=\"KOSZT_KPV\">Kp [zł]</th>\n\r"
                    "  <th class=\"KOSZT_KZP\">Kz [%]</th>\n\r"
                    "  <th class=\"KOSZT_KZV\">Kz [zł]</th>\n\r"
                    "  <th class=\"KOSZT_KPKZ\">Koszty<br>razem [zł]</th>\n\r"
                    "  <th class=\"KOSZT_NKPKZ\"><span class=\"nobr\">Z kosztami</span><br>[zł]</th>\n\r"
                    "  <th class=\"KOSZT_ZYSKP\">Zysk [%]</th>\n\r"
                    "  <th class=\"KOSZT_ZYSKV\">Zysk [zł]</th>\n\r"
                    "  <th class=\"KOSZT_SUMA\">Suma [zł]</th>\n\r"
                    "  </tr>\n\r</thead>\n\r");
    // CostSettlementRows walks the symbols and hands each to this function, with its result and
    // its charge rates; the rows are appended to the string captured by reference.
    CostSettlementRows(run, charges, results, numberText, [&](const QString& s, const TChgsResult* e, const TChgsItem& c) {
        // A symbol the results lack has been told; it gets no row here.
        if (!e)
            return;
        // With a base of 100, Kp 60, Kz 5 and profit 16.50, the joint columns show 65 for the
        // costs, 165 with the costs and 181.50 in all.
        const double b = e->Base, p = e->Kp, z = e->Kz, y = e->ProfitAmount;
        out += QStringLiteral("<tr>") + Cell("KOSZT_NAZWA", E(ChargeSymbolName(s))) + Cell("KOSZT_SYMBOL", E(s));
        // The order follows the heads from the third column on. Percentages come from the charge
        // item and amounts from the results, so the amounts are not recomputed from the printed
        // rates.
        for (const QString& v : {Money(b), FormatPercent(double(c.IndirectCost)), Money(p), FormatPercent(double(c.PurchaseCost)),
                                 Money(z), Money(p + z), Money(b + p + z), FormatPercent(double(c.Profit)), Money(y),
                                 Money(b + p + z + y)})
            out += Cell("KOSZT_LICZBA", v);
        out += QStringLiteral("</tr>\n\r");
    });
    // The totals are asked from the results and not gathered while the rows are written, so a
    // symbol skipped above does not by itself change them.
    const double b = ResultsBaseSum(results), p = ResultsKpSum(results), z = ResultsKzSum(results),
                 y = ResultsProfitSum(results);
    // The three bare cells stand under the percentage columns, where a total would have no
    // meaning; they keep the amounts beneath their own heads.
    out += QStringLiteral("<tr>") + Cell("KOSZT_NAZWA", QStringLiteral("R a z e m")) + Cell("KOSZT_SYMBOL", QString())
        + Cell("KOSZT_LICZBA", Money(b)) + QStringLiteral("<td></td>") + Cell("KOSZT_LICZBA", Money(p))
        + QStringLiteral("<td></td>") + Cell("KOSZT_LICZBA", Money(z)) + Cell("KOSZT_LICZBA", Money(p + z))
        + Cell("KOSZT_LICZBA", Money(b + p + z)) + QStringLiteral("<td></td>") + Cell("KOSZT_LICZBA", Money(y))
        + Cell("KOSZT_LICZBA", Money(b + p + z + y)) + QStringLiteral("</tr>\n\r");
    return out + QStringLiteral("</table>\n\r</div>\n\r");
}

// The choice, order and values of the rows are settled by SummaryRows from the kind; here they are
// only escaped and formatted. With no rows the heading stands alone.
QString SummaryToHtml(TPrintRunState& run, int kind)
{
    QString out = QStringLiteral("<div class=\"TSUMY\">\n\r<table cellspacing=\"0\">\n\r<thead>\n\r  <tr>\n\r"
                                 "    <td class=\"TSUMY_NAGLOWEK\" colspan=\"2\">\n\r    Podsumowanie\n\r    </td>\n\r"
                                 "  </tr>\n\r</thead>\n\r");
    for (const TSummaryRow& row : SummaryRows(run, kind))
        out += QStringLiteral("<tr>") + Cell("TSUMY_NAZWA", E(row.Name)) + Cell("TSUMY_WARTOSC", Money(row.Value))
            + QStringLiteral("</tr>\n\r");
    return out + QStringLiteral("</table></div>");
}

QString TesTableHtml(TPrintRunState& run, const TChgsRec& charges)
{
    double kp = 0, kz = 0, profit = 0;
    // The rates are needed before the head is built, because they are printed inside the headings
    // of the Kz, Kp and profit columns and not in each row.
    TesHeadRates(charges, kp, kz, profit);
    QString out = S("<div class=\"TES\">\n\r<table cellspacing=\"0\">\n\r<thead>\n\r  <tr>\n\r"
                    "    <td class=\"TES_NAGLOWEK\" colspan=\"9\">\n\r    Tabela elementów scalonych\n\r    </td>\n\r  </tr>\n\r"
                    "  <tr>\n\r  <th class=\"TES_POZ\">Poz.</th>\n\r  <th class=\"TES_ELEMENT\">Element robót</th>\n\r"
                    "  <th class=\"TES_R\">R</th>\n\r  <th class=\"TES_M\">M</th>\n\r  <th class=\"TES_KZ\">Kz [%] =<br>")
        + RatePercentText(kz) + QStringLiteral("</th>\n\r  <th class=\"TES_S\">S</th>\n\r  <th class=\"TES_KP\">Kp [%] =<br>")
        + RatePercentText(kp) + QStringLiteral("</th>\n\r  <th class=\"TES_ZYSK\">Z [%]=<br>") + RatePercentText(profit)
        + S("</th>\n\r  <th class=\"TES_SUMA\">Suma [zł]</th>\n\r  </tr>\n\r</thead>\n\r");
    // Direct amounts are integers in ten-thousandths: 12345600 becomes 1234.56. The marker
    // TesMissing has to be caught before the division, or it would be printed as an amount; it
    // shows as "*.**".
    const auto direct = [](int64_t v) {
        return v == TesMissing ? Cell("TES_LICZBA", QStringLiteral("*.**")) : Cell("TES_LICZBA", Money(double(v) / 10000.0));
    };
    // Kz stands right after M and Kp after S, matching the heads; the last cell is the row's own
    // sum. Only R, M and S go through the missing-value test, the other amounts being plain
    // numbers.
    for (const TTesRec& r : std::as_const(run.Tes)) {
        out += QStringLiteral("<tr><td>") + E(r.Position) + QStringLiteral("</td><td style=\"border-left: 1px solid black;\">")
            + E(r.Chapter) + QStringLiteral("</td>") + direct(r.R) + direct(r.M) + Cell("TES_LICZBA", Money(r.Kz))
            + direct(r.S) + Cell("TES_LICZBA", Money(r.Kp)) + Cell("TES_LICZBA", Money(r.Z))
            + Cell("TES_LICZBA", Money(TesRowSum(r))) + QStringLiteral("</tr>\n\r");
    }
    return out + QStringLiteral("</table></div>");
}

QString CpvTableHtml(TPrintRunState& run)
{
    const TQ7PrnOptions& o = run.Options();
    QString out = S("<div class=\"TCPV\">\n\r<table cellspacing=\"0\">\n\r<thead>\n\r  <tr>\n\r"
                    "    <td class=\"TCPV_NAGLOWEK\" colspan=\"9\">\n\r    Klasyfikacja w/g Wspólnego Słownika Zamówień (CPV)\n\r"
                    "    </td>\n\r  </tr>\n\r  <tr>\n\r  <th class=\"TCPV_POZ\">Poz.</th>\n\r"
                    "  <th class=\"TCPV_ROZDZIAL\">Element robót</th>\n\r  <th class=\"TCPV_SYMBOL\">Symbol według CPV</th>\n\r"
                    "  <th class=\"TCPV_OPIS\">Opis według CPV</th>\n\r  <th class=\"TCPV_WARTOSC\">Wartość [zł]</th>\n\r"
                    "  </tr>\n\r</thead>\n\r");
    // The value depends on the printout body. When prices are not active the cell is still written
    // but left empty, so the column and its border remain.
    for (const TCpvRec& r : std::as_const(run.Cpv)) {
        out += QStringLiteral("<tr>") + Cell("CPV_POZ", E(r.Position)) + Cell("CPV_ROZDZIAL", E(r.Chapter))
            + Cell("CPV_SYMBOL", E(r.CpvSymbol)) + Cell("CPV_OPIS", E(r.CpvDescription))
            + QStringLiteral("<td class=\"CPV_LICZBA\" style=\"border-left: 1px solid black;\">")
            + (o.PriceActive ? Money(CpvRowValue(r, o.Body, true)) : QString()) + QStringLiteral("</td></tr>\n\r");
    }
    return out + QStringLiteral("</table></div>");
}

// Appends the summary of one input family to the bytes: a heading, the listed inputs, and a second
// table with the totals gathered on the way.
void WriteInputSummaryHtml(TPrintRunState& run, TQ7InputFamily family, int first, int last, const QString& prefix,
                           QByteArray& bytes)
{
    // A reference to the family's balance, not a copy; a family that is neither labour nor
    // material falls to equipment.
    const TBilans& balance = family == TQ7InputFamily::Labour     ? LabourBalance()
                             : family == TQ7InputFamily::Material ? MaterialBalance()
                                                                  : EquipmentBalance();
    const bool prices = run.Prices();
    // A summary has a row per input of the estimate: its cells go straight into the bytes.
    const QString pricePattern = PricePattern(), ratePattern = RatePattern();
    THtmlBytes out{bytes};
    out << "<div class=\"TRMS\">\n\r<table cellspacing=\"0\">\n\r<thead>\n\r  <tr>\n\r"
           "    <td class=\"TRMS_NAGLOWEK\" colspan=\"7\">";
    out.Text(InputSummaryTitle(family, run.Level, prefix));
    // The heads hold tags and Polish letters, so they go through Markup as UTF-16; Text, used for
    // the title above, is for content that must be escaped.
    out.Markup(u"</td>\n\r  </tr>\n\r  <tr>\n\r  <th class=\"TRMS_ETO\">Kod ETO</th>\n\r"
               u"  <th class=\"TRMS_NAZWA\">Nazwa nakładu</th>\n\r  <th class=\"TRMS_JEDNOSTKA\">Jedn.</th>\n\r"
               u"  <th class=\"TRMS_TYP\">Typ</th>\n\r  <th class=\"TRMS_ILOSC\">Ilość</th>\n\r"
               u"  <th class=\"TRMS_CENA\">Cena</th>\n\r  <th class=\"TRMS_WARTOSC\">Wartość</th>\n\r  </tr>\n\r</thead>\n\r");
    // Both totals live outside the callback, which adds to them through its captures; they are
    // complete only once WithListedItems has returned.
    double hours = 0;
    TRmsValueTotal total(family);
    WithListedItems(run, family, balance, first, last, [&](const TBilans& listed, int from, int to) {
        // Both ends of the range are included. The items must be read from the list passed in, not
        // from the balance above, as the indexes belong to that list.
        for (int i = from; i <= to; ++i) {
            const TBilansItem& item = listed.GetItem(i);
            // Written as a negation so that a quantity that is not a number is skipped along with
            // zero and negative ones.
            if (!(item.Quantity > 0))
                continue;
            const TRmsNode* cached = run.Data.RmsCache ? run.Data.RmsCache->FindByInt(item.RmsInternal) : nullptr;
            // Without a cached input: no name, the item's own unit; its quantity still counts.
            const uint8_t unit = cached ? cached->RmsUnit : item.Unit;
            // A catch-all item stands for an amount of money, so unit, type, quantity and rate
            // stay empty and its price is taken as the value.
            const bool catchAll = IsCatchAllItem(FamilyKind(family), item.Key.Code, item.Key.Number);
            // FamilyCodeText's text: the code, then the number but for labour.
            out << "<tr><td style=\"text-align: right;\">";
            out.Text(TrimCtrlView(item.Key.Code));
            if (family != TQ7InputFamily::Labour)
                (out << '-').Number(item.Key.Number);
            out << "</td><td>";
            if (cached)
                out.Text(cached->RmsName);
            out << "</td>";
            if (catchAll) {
                out << "<td> </td><td> </td>";
            } else {
                out << "<td>";
                out << HtmlUnitShort(item.Unit) << "</td><td style=\"border: 1px solid black;\">";
                out.Char(QChar(item.Mark ? item.Mark : ' ')) << "</td>";   // ItemMarkText's
            }
            if (catchAll || unit == UnitPercent) {
                out << "<td></td>";
            } else {
                out << "<td class=\"TRMS_LICZBA\">";
                out.PointPattern(item.Quantity, 3) << "</td>";
                // Only rows that show a quantity reach this point, so percent and catch-all items
                // never count as hours. Labour in another unit is listed but not added.
                if (family == TQ7InputFamily::Labour && unit == UnitManHours)
                    hours += item.Quantity;
            }
            if (prices) {
                if (catchAll) {
                    out << "<td></td><td class=\"TRMS_LICZBA\">";
                    out.Money(pricePattern, item.Price.toDouble());
                    out << "</td>";
                    // The price is added without the quantity: a catch-all item priced 150 adds
                    // 150 even if its quantity is 3.
                    total.Add(item.Price.toDouble());
                } else {
                    // An ordinary input adds quantity times price: 3 at 20.50 adds 61.50. The
                    // total receives the product itself, not the formatted text of the cell.
                    const double value = item.Quantity * item.Price.toDouble();
                    out << "<td class=\"TRMS_LICZBA\">";
                    out.Money(ratePattern, item.Price.toDouble());
                    out << "</td><td class=\"TRMS_LICZBA\">";
                    out.Money(pricePattern, value);
                    out << "</td>";
                    total.Add(value);
                }
            } else if (family != TQ7InputFamily::Equipment) {
                out << "<td></td>";
            }
            out << "</tr>\n\r";
        }
    });
    // The totals form a table of their own, with the column classes of the heads above, so a class
    // renamed there has to be renamed here too.
    out << "</table><table cellspacing=\"0\">\n\r<tr><td class=\"TRMS_ETO\"></td><td class=\"TRMS_NAZWA\"></td>"
           "<td class=\"TRMS_JEDNOSTKA\"></td>";
    // The hours appear for labour alone; the other families get an empty quantity cell, since
    // their units cannot be added up.
    if (family == TQ7InputFamily::Labour) {
        out << "<th class=\"TRMS_TYP\"></th><td class=\"TRMS_ILOSC\" style=\"text-align: right;\">";
        out.PointPattern(hours, 3) << "</td><td class=\"TRMS_CENA\"></td>";
    } else {
        out << "<td class=\"TRMS_TYP\"></td><td class=\"TRMS_ILOSC\"></td><td class=\"TRMS_CENA\"></td>";
    }
    // Read after all rows have been added; without prices nothing was added and the cell is left
    // out.
    if (prices) {
        out << "<td class=\"TRMS_WARTOSC\" style=\"text-align: right;\">";
        out.Money(pricePattern, total.Value());
        out << "</td>";
    }
    out << "</tr></table></div>";
}
