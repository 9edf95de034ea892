/*
 * Keeps a list of coefficient records, multiplies those that apply to R, M or S into one factor,
 * and carries the list to and from XML. FlagLetters and FlagsFromLetters turn the flag bits into
 * the letters of the file and back, so they must change together. WriteXml and ReadXml likewise
 * share their tag and attribute names. Reading appends to Items without clearing it first.
 */
#include "Q7CCoefs.h"

#include "Q7CLimits.h"

#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/real48.h>

void TQ7CCoefs::Put(int i, const TQ7CCoefRec& rec)
{
    if (i < 0 || i >= Items.size())
        throw q7::ERangeError(QStringLiteral("Niepoprawny numer współczynnika (%1)").arg(i));
    Items[i] = rec;
}

int TQ7CCoefs::Add(const TQ7CCoefRec& rec)
{
    // The result is the new count, not the index: the first record added gives 1 and sits at index
    // 0.
    Items.append(rec);
    return int(Items.size());
}

void TQ7CCoefs::Delete(int i)
{
    if (i < 0 || i >= Items.size())
        throw q7::ERangeError(QStringLiteral("Niepoprawny numer współczynnika (%1)").arg(i));
    Items.removeAt(i);
}

double TQ7CCoefs::Factor(uint8_t bit) const
{
    // Starts from 1, so a kind without coefficients stays unscaled. With 1.2 flagged R and M and
    // 0.5 flagged R, the factor is 0.6 for R, 1.2 for M and 1 for S.
    double f = 1.0;
    for (const TQ7CCoefRec& rec : Items) {
        if (rec.Flags & bit)
            f *= rec.Value;
    }
    return f;
}

QString TQ7CCoefs::FlagLetters(uint8_t flags)
{
    QString s;
    if (flags & CoefR)
        s += u'R';
    if (flags & CoefM)
        s += u'M';
    if (flags & CoefS)
        s += u'S';
    return s;
}

uint8_t TQ7CCoefs::FlagsFromLetters(const QString& text, bool* known)
{
    uint8_t flags = 0;
    bool all = true;
    // "RS" gives 1 | 4 = 5. "RxS" also gives 5 but clears known, while an empty text gives 0 and
    // counts as known. A repeated letter changes nothing.
    for (const QChar c : QStringView(text).trimmed()) {
        switch (c.unicode()) {
        case u'R': flags |= CoefR; break;
        case u'M': flags |= CoefM; break;
        case u'S': flags |= CoefS; break;
        default: all = false; break;
        }
    }
    if (known)
        *known = all;
    return flags;
}

void TQ7CCoefs::WriteXml(QIODevice& stream) const
{
    // An empty list leaves no element at all, not an empty one.
    if (Items.isEmpty())
        return;
    XmlBeginTag(stream, QStringLiteral("WSPOLCZYNNIKI"));
    // Built in place: one position in ten has a coefficient of its own.
    static const QString valuePattern = QStringLiteral("#0.####");
    for (const TQ7CCoefRec& rec : Items) {
        TXmlTag("WSPOLCZYNNIK")
            .Quoted("opis", rec.Description, true)
            .Quoted("tabela", rec.Table, true)
            .Quoted("opcje", FlagLetters(rec.Flags))
            .Float("wartosc", valuePattern, rec.Value)
            .Element(stream);
    }
    XmlEndTag(stream, QStringLiteral("WSPOLCZYNNIKI"));
}

int TQ7CCoefs::ReadXml(const pugi::xml_node& node, const std::function<void(const QString&)>& damaged)
{
    int count = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || XmlNodeName(child) != u"WSPOLCZYNNIK")
            continue;
        TQ7CCoefRec rec;
        rec.Description = GetXmlAttr(child, "opis");
        rec.Table = GetXmlAttr(child, "tabela");
        // Another character would leave the kinds it names out unseen.
        const QString options = GetXmlAttr(child, "opcje");
        bool known = true;
        rec.Flags = FlagsFromLetters(options, &known);
        if (!known) {
            const QString message = DamagedValueMessage(QStringLiteral("opcje"), options, QStringLiteral("WSPOLCZYNNIK"));
            if (!damaged)
                throw q7::Exception(message);
            damaged(message);
        }
        double value = 0;
        // A bad value stops the reading even when damaged is given; the records read before it
        // stay in Items.
        if (!q7::tryStrToFloat(GetXmlAttr(child, "wartosc"), value) || !IsFileReal(value))
            throw q7::Exception(QStringLiteral("Brak lub niepoprawna wartość w węźle <WSPOLCZYNNIK>"));
        // As the next save writes it.
        rec.Value = KeptCoefficient(value);
        Items.append(rec);
        ++count;
    }
    return count;
}
