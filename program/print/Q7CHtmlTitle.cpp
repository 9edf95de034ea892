// The title page of the HTML export: fixed boxes filled from the estimate's title-page fields.
#include "Q7CHtml.h"

#include <OxutilWords.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CPage.h>
#include <q7/numtext.h>

#include <QDate>
#include <QDateTime>
#include <QVariant>

namespace {

// Decodes the literal as UTF-8, so that Polish letters such as those in "słownie:" come out whole.
QString S(const char* text) { return QString::fromUtf8(text); }

// The cell styles of the page, as its boxes are laid out.
const char* const kStyle[] = {
    "",
    "border: 1px solid black; text-align: center; background-color: #eff1cd; width: 8cm; height: 3cm; font-family: Tahoma; font-size: 10pt; font-weight: bold;",
    "width: 6cm;",
    "text-align: right; width: 8cm; height: 3cm; font-family: Tahoma; font-size: 10pt;",
    "text-align: right; width: 10cm; height: 0.7cm; font-family: Tahoma; font-size: 16pt;",
    "text-align: left; height: 0.7cm; font-family: Tahoma; font-size: 16pt; border-width: 0.15cm; background-color: #eff1cd;",
    "text-align: right; width: 6.9cm; height: 0.6cm;",
    "text-align: left; height: 0.6cm; font-family: Tahoma; font-size: 14pt; border-width: 0.15cm; background-color: #eff1cd;",
    "width: 4cm; text-align: left; height: 0.6cm; font-family: Tahoma; font-size: 12pt; border-width: 0.15cm; background-color: #eff1cd;",
    "width: 6.75cm; text-align: left; height: 0.6cm; font-family: Tahoma; font-size: 12pt; border-width: 0.15cm; background-color: #eff1cd;",
    "text-align: left; width: 1.7cm; height: 0.6cm; font-family: Tahoma; font-size: 12pt;",
    "text-align: left; width: 4.6cm; font-family: Tahoma; font-size: 12pt; border-width: 0.15cm; background-color: #eff1cd;",
    "width: 4cm; text-align: left; height: 0.6cm; font-family: Tahoma; font-size: 12pt; border-width: 0.15cm",
    "width: 13cm; text-align: left; height: 0.6cm; font-family: Tahoma; font-size: 12pt; border-width: 0.15cm; background-color: #eff1cd;",
    "width: 4.8cm; text-align: left; height: 0.6cm; font-family: Tahoma; font-size: 12pt; border-width: 0.15cm; background-color: #eff1cd;",
    "width: 2.6cm; text-align: left; height: 0.6cm; font-family: Tahoma; font-size: 12pt; border-width: 0.15cm",
    "width: 5.5cm; text-align: left; height: 0.6cm; font-family: Tahoma; font-size: 12pt; border-width: 0.15cm; background-color: #eff1cd;",
    "text-align: left; font-family: Tahoma; font-size: 12pt;",
    "height: 0.6cm; font-family: Tahoma; font-size: 12pt; border-width: 0.15cm; background-color: #eff1cd;",
    "width: 4.5cm; text-align: center; height: 0.6cm; font-family: Tahoma; font-size: 12pt; background-color: #eff1cd;",
    "width: 4.5cm; border-top: 1px solid black; text-align: center; font-family: Tahoma; font-size: 12pt;",
    "width: 9cm; text-align: center; height: 0.6cm; font-family: Tahoma; font-size: 12pt; border-width: 0.15cm; background-color: #eff1cd;",
    "width: 3.5cm; text-align: center; height: 0.6cm; font-family: Tahoma; font-size: 12pt; border-width: 0.15cm; background-color: #eff1cd;",
    "width: 5cm; text-align: center; height: 0.6cm; font-family: Tahoma; font-size: 12pt; border-width: 0.15cm; background-color: #eff1cd;",
    "width: 9cm; text-align: center; font-family: Tahoma; font-size: 12pt;",
    "width: 3.5cm; text-align: center; font-family: Tahoma; font-size: 12pt;",
    "width: 5cm; text-align: center; font-family: Tahoma; font-size: 12pt;",
};

// Builds one table cell. The style number is an index into kStyle and is not checked, so it must
// lie between 0 and 26. The content goes in as it stands: whatever may hold markup characters has
// to be escaped by the caller, which TitleValues::Text does for the fields.
QString Cell(int style, const QString& content)
{
    return QStringLiteral("<td style=\"") + QLatin1StringView(kStyle[style]) + QStringLiteral("\">") + content
        + QStringLiteral("</td>");
}

// Joins cells that Cell has already built, in the order given; nothing is escaped or measured
// here.
QString Row(std::initializer_list<QString> cells)
{
    QString out = QStringLiteral("<tr>");
    for (const QString& c : cells)
        out += c;
    return out + QStringLiteral("</tr>\n\r");
}

// Puts the rows into a table of their own, with the gap (a CSS length such as "0.6cm") as padding
// above it. With a table per block, the column widths of one block do not pull on those of the
// next.
QString Block(const char* gap, const QString& rows)
{
    return QStringLiteral("<div style=\"padding-top: ") + QLatin1StringView(gap) + QStringLiteral(";\"><table>\n\r") + rows
        + QStringLiteral("</table></div>");
}

// Reads the title-page fields by name and turns them into what a box needs. It keeps only a
// reference, so the data must outlive it, and each call asks the data afresh.
class TitleValues {
public:
    explicit TitleValues(TQ7Data& data) : m_data(data) {}

    // The value unescaped and with its type, for callers that must tell a field without a value
    // from an empty text.
    QVariant Raw(const char* name) { return m_data.GetTitleValue(QString::fromLatin1(name)); }
    // Already escaped, so the result can go straight into Cell; escaping it again would show the
    // entities themselves on the page.
    QString Text(const char* name) { return HtmlEscape(Raw(name).toString()); }

    // "yyyy-mm-dd"; a value that is no date gives an empty box.
    QString Date(const char* name)
    {
        const QVariant v = Raw(name);
        // Starts as an invalid date and stays so for a type not handled below, which gives the
        // empty box at the end.
        QDate d;
        if (v.metaType() == QMetaType::fromType<QDate>())
            d = v.toDate();
        else if (v.metaType() == QMetaType::fromType<QDateTime>())
            d = v.toDateTime().date();
        else if (v.metaType() == QMetaType::fromType<QString>())
            d = QDate::fromString(v.toString().trimmed(), QStringLiteral("yyyy-MM-dd"));
        // A text that parses to no real day, such as the 30th of February, is invalid as well and
        // comes out empty, as does a text in another order, such as day first.
        return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    }

    // The amount; 0 when the value is no amount.
    double Amount(const char* name)
    {
        const QVariant v = Raw(name);
        // Tested apart from the switch, because the type id of a custom type is no constant that
        // could serve as a case label.
        if (v.metaType() == QMetaType::fromType<q7::Currency>())
            return v.value<q7::Currency>().toDouble();
        switch (v.metaType().id()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return v.toDouble();
        case QMetaType::QString: {
            double x = 0;
            // A text that does not parse as a whole number or fraction counts as 0, the same as a
            // type that is not listed.
            return q7::tryStrToFloat(v.toString(), x) ? x : 0.0;
        }
        default:
            return 0.0;
        }
    }

private:
    TQ7Data& m_data;
};

}

// Builds the page from top to bottom as a chain of blocks. With a stored run its figures take the
// place of the fields for labour rate, VAT rate and amount; with a null or unstored run the fields
// alone supply them. The date given appears only in the top right box, and the footer must already
// be HTML.
QString TitlePageHtml(TQ7Data& data, const QDate& date, const QString& footer, const TTitleRunValues* run)
{
    TitleValues v(data);
    // Every later use of run stands behind this flag, which is what keeps a null pointer from
    // being followed.
    const bool worked = run && run->Stored;
    // Without a field of their own the company and the amount in words come from where the
    // printout takes them: the settings and the amount the page states.
    const QVariant company = v.Raw("KOSZTORYS_FIRMA_FORMAT");
    // Only an invalid value falls back to the setting; a field that is present but empty leaves
    // the box empty.
    const QString firm = HtmlEscapeLines(company.isValid() ? company.toString() : ConfigValue(S("Nazwa firmy (formatowana)")));
    const double amount = worked ? run->Final().toDouble() : v.Amount("KOSZTORYS_WARTOSC");
    const QVariant words = v.Raw("KOSZTORYS_SLOWNIE");
    // After a stored run the words are made from the amount just chosen, even when the field holds
    // a text, so that figure and words on the page agree. The field's text is used only without
    // such a run.
    const QString inWords = HtmlEscape(worked || !words.isValid() ? TotalInWords(q7::Currency::fromDouble(amount))
                                                                  : words.toString());
    const QString labourRate = worked ? HtmlEscape(run->LabourRate) : v.Text("KOSZTORYS_STAWKARG");
    // The run has a rate only when VAT applies; otherwise the field's text is shown.
    const QString vatRate = worked && run->VatApplies ? HtmlEscape(run->VatRate) : v.Text("KOSZTORYS_STAWKAVAT");
    const QString empty;

    // Opens two nested divs that are closed at the end of the function. The symbol is escaped by
    // itself, before the line break is added, so that the break stays markup.
    QString out = QStringLiteral("<div class=\"STRONA_TYTULOWA\"><div>\n\r<table><tr>") + Cell(1, firm) + Cell(2, empty)
        + Cell(3, HtmlEscape(data.Symbol) + QStringLiteral("<br>Data: ") + date.toString(QStringLiteral("yyyy-MM-dd")))
        + QStringLiteral("\n\r</tr>\n\r</table>\n\r");
    out += Block("1.1cm", Row({Cell(4, QStringLiteral("Kosztorys nr")), Cell(5, v.Text("KOSZTORYS_SYMBOL"))}));
    out += Block("0.3cm", Row({Cell(6, empty), Cell(7, v.Text("KOSZTORYS_TYP"))}));
    out += Block("0.6cm", Row({Cell(8, v.Text("KOSZTORYS_UMOWA_TYP")), Cell(9, v.Text("KOSZTORYS_UMOWA")),
                               Cell(10, QStringLiteral("z dnia:")), Cell(11, v.Date("KOSZTORYS_UMOWA_DATA"))}));
    out += Block("0.6cm", Row({Cell(12, QStringLiteral("na wykonanie:")), Cell(13, v.Text("KOSZTORYS_TYTUL"))}));
    out += Block("0.6cm", Row({Cell(12, S("branża:")), Cell(14, v.Text("KOSZTORYS_BRANZA")),
                               Cell(15, QStringLiteral("poziom cen:")), Cell(16, v.Text("KOSZTORYS_POZIOMCEN"))}));
    out += Block("0.6cm", Row({Cell(12, S("stawka [zł/r-g]:")), Cell(14, labourRate),
                               Cell(15, QStringLiteral("stawka VAT:")), Cell(16, vatRate)}));
    out += Block("0.6cm", Row({Cell(12, empty), Cell(14, empty), Cell(15, S("na kwotę:")),
                               Cell(16, q7::formatFloat(S("#0.00 zł"), amount))}));
    out += Block("0.6cm", Row({Cell(17, S("słownie:"))}) + Row({Cell(18, inWords)}));
    // Two rows over the same three columns: the names above, the captions below. The top border of
    // style 20 draws the line between them, also over the third caption, which is empty.
    out += Block("1.3cm", Row({Cell(19, v.Text("KOSZTORYS_SPORZADZIL")), Cell(19, v.Text("KOSZTORYS_ZATWIERDZIL")),
                               Cell(19, v.Text("KOSZTORYS_PODPIS"))})
                              + Row({Cell(20, S("Sporządził")), Cell(20, S("Zatwierdził")), Cell(20, empty)}));
    out += Block("0.8cm", Row({Cell(12, QStringLiteral("inwestor:")), Cell(13, v.Text("KOSZTORYS_INWESTOR"))}));
    out += Block("1.8cm", Row({Cell(21, v.Text("PODPIS")), Cell(22, empty), Cell(23, v.Date("KOSZTORYS_DATA"))})
                              + Row({Cell(24, S("Podpis i pieczęć przedstawiciela inwestora")), Cell(25, empty),
                                     Cell(26, QStringLiteral("Data"))}));
    // The inner div ends before the footer and the outer one after it, so the footer belongs to
    // the title page but not to its boxes.
    out += QStringLiteral("</div>\n\r") + footer + QStringLiteral("\n\r</div>\n\r\n\r");
    return out;
}
