/*
 * Turns the bytes of a catalogue XML file into a TQ7KnrFile in memory. ParseKnrFile asks for
 * exactly one KATALOG, copies its attributes and walks its child elements, handing chapters to the
 * recursive ReadNode. The Attr helpers convert numbers and leave through BadValue on bad text, so
 * one malformed value ends the read with an exception and no partial result. Input codes and units
 * are checked as they are read; norm codes are checked in a second pass over the finished tree,
 * with the letter ReadNode kept for them.
 */
#include "Q7CKnrParse.h"

#include <OxutilWords.h>
#include <Q7CUnits.h>
#include <Q7CXml.h>
#include <q7/exception.h>

#include <cmath>
#include <functional>

namespace {

// ---- Reading ----

[[noreturn]] void BadValue(const pugi::xml_node& node, const char* name, const QString& value)
{
    throw q7::Exception(QStringLiteral("Niepoprawna wartość atrybutu %1 <%2> w węźle <%3>")
                            .arg(QLatin1String(name), ShortValue(value), XmlNodeName(node)));
}

// An integer attribute: 0 when absent or empty; anything else must be a whole number.
int AttrInt(const pugi::xml_node& node, const char* name)
{
    const QString text = GetXmlAttr(node, name).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    // toInt clears ok for "x1", for "2.5" and for a number beyond the range of int, so such values
    // are refused and not cut short.
    const int v = text.toInt(&ok);
    if (!ok)
        BadValue(node, name, text);
    return v;
}

// A number with "." as the decimal separator: 0 when absent or empty.
double AttrNumber(const pugi::xml_node& node, const char* name)
{
    const QString text = GetXmlAttr(node, name).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        BadValue(node, name, text);
    return v;
}

// A null QChar for any other kind is a signal: ReadNode then keeps the letter it already has.
QChar KindLetter(int type)
{
    switch (type) {
    case nkLabour: return u'R';
    case nkMaterial: return u'M';
    case nkEquipment: return u'S';
    default: return {};
    }
}

void ReadNode(const pugi::xml_node& node, std::vector<TQ7KnrNode>& into)
{
    const QString name = XmlNodeName(node).toUpper();
    if (name == QLatin1String("ELEMENT")) {
        TQ7KnrNode n;
        n.Symbol = GetXmlAttr(node, "symbol");
        n.Title = GetXmlAttr(node, "tytul");
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                ReadNode(c, n.Children);
        into.push_back(std::move(n));
    } else if (name == QLatin1String("POZYCJA")) {
        TQ7KnrNode n;
        n.Table = true;
        bool basis = false;
        // Declared outside the loops, so the letter passes from one NAK to the next, even between
        // two TNAK elements of the same table. A norm of an unlisted kind after an nkMaterial norm
        // is therefore read with 'M'; before the first listed kind the letter is null.
        QChar letter;
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element)
                continue;
            const QString cn = XmlNodeName(c);
            if (cn == QLatin1String("TYTUL")) {
                n.Title = GetXmlNodeText(c);
            } else if (cn == QLatin1String("PODSTAWA")) {
                n.Symbol = GetXmlAttr(c, "tabela");
                basis = true;
            } else if (!basis) {
                // What comes before the table's basis has no table to go to.
                continue;
            } else if (cn == QLatin1String("TOBM")) {
                for (pugi::xml_node o = c.first_child(); o; o = o.next_sibling())
                    if (XmlNodeName(o) == QLatin1String("OBM"))
                        n.Questions.push_back({GetXmlAttr(o, "pytanie"), AttrInt(o, "jm_kod"), AttrInt(o, "grupa"),
                                               RoundFloat(5, AttrNumber(o, "normatyw"))});
            } else if (cn == QLatin1String("TNAK")) {
                for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling()) {
                    if (XmlNodeName(k) != QLatin1String("NAK"))
                        continue;
                    TQ7KnrNorm norm;
                    norm.Type = AttrInt(k, "typ");
                    if (!KindLetter(norm.Type).isNull())
                        letter = KindLetter(norm.Type);
                    norm.Letter = letter;
                    norm.Norm = RoundFloat(5, GetXmlAttrFloat(k, "norma"));
                    norm.Group = AttrInt(k, "grupa");
                    norm.Flags = AttrInt(k, "flagi");
                    norm.Code = GetXmlAttr(k, "kod").trimmed();
                    n.Norms.push_back(norm);
                }
            } else if (cn == QLatin1String("NAKSEL") || cn == QLatin1String("NAKVAR") || cn == QLatin1String("NAKGRP")) {
                const int type = cn == QLatin1String("NAKSEL") ? 10 : cn == QLatin1String("NAKVAR") ? 0 : 1;
                n.Variants.push_back({type, GetXmlAttr(c, "pytanie"), GetXmlAttr(c, "dodatek"), GetXmlAttr(c, "lista")});
            }
        }
        // A POZYCJA without PODSTAWA has no symbol and is dropped without an error.
        if (basis)
            into.push_back(std::move(n));
    }
}

}

TQ7KnrFile ParseKnrFile(const QByteArray& bytes, const QString& fileName)
{
    TFQ7CXml xml;
    xml.LoadFromXml(bytes, fileName);
    // The search covers the whole document, not just its root: <A><KATALOG/><KATALOG/></A> is
    // refused for having two.
    const std::vector<pugi::xml_node> heads = XmlElementsByTagName(xml.XMLDocument, "KATALOG");
    if (heads.empty())
        throw q7::Exception(QStringLiteral("Plik nie zawiera węzła o nazwie <KATALOG>"));
    if (heads.size() > 1)
        throw q7::Exception(QStringLiteral("Plik zawiera kilka węzłów o nazwie <KATALOG>"));
    const pugi::xml_node k = heads.front();
    TQ7KnrFile f;
    f.Symbol = GetXmlAttr(k, "symbol");
    f.Sign = GetXmlAttr(k, "oznaczenie");
    f.Name = GetXmlAttr(k, "opis");
    f.Vendor = GetXmlAttr(k, "wydawca");
    f.Issue = GetXmlAttr(k, "wydanie");
    f.Version = GetXmlAttr(k, "wersja");
    f.Group = GetXmlAttr(k, "grupa");
    bool inputsRead = false;
    for (pugi::xml_node c = k.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        const QString name = XmlNodeName(c);
        // The first NAKLADY wins and later ones are skipped, whereas ELEMENT nodes add up and a
        // later OPIS with content replaces an earlier one.
        if (name == QLatin1String("NAKLADY") && !inputsRead) {
            inputsRead = true;
            for (pugi::xml_node r = c.first_child(); r; r = r.next_sibling()) {
                if (XmlNodeName(r) != QLatin1String("RMS"))
                    continue;
                TQ7KnrInput in;
                in.Kind = AttrInt(r, "typ");
                in.Code = GetXmlAttr(r, "kod");
                in.Unit = GetXmlAttr(r, "jm");
                in.Name = GetXmlAttr(r, "nazwa");
                in.Group = GetXmlAttr(r, "grupa");
                // The code and unit are checked now, so that nothing is stored from a file
                // that cannot be stored whole.
                TRmsCode code;
                // Called for the exception it throws on a bad code; the parsed code is dropped, as
                // is the result of UnitCode below. A blank unit passes unchecked.
                ParseNakCodeOfKind(in.Kind, in.Code, code);
                if (!in.Unit.trimmed().isEmpty())
                    UnitCode(in.Unit.trimmed());
                f.Inputs.push_back(in);
            }
        } else if (name == QLatin1String("OPIS")) {
            // An empty OPIS leaves Description without a value, which a caller can tell apart from
            // an empty text.
            if (c.first_child())
                f.Description = GetXmlNodeValue(c);
        } else if (name == QLatin1String("ELEMENT")) {
            ReadNode(c, f.Elements);
        }
    }
    // Norm codes are checked before anything is stored, too.
    std::function<void(const std::vector<TQ7KnrNode>&)> check = [&](const std::vector<TQ7KnrNode>& nodes) {
        for (const TQ7KnrNode& n : nodes) {
            for (const TQ7KnrNorm& k : n.Norms)
                if (!k.Code.isEmpty() && !k.Code.startsWith(u'-')) {
                    TRmsCode code;
                    ParseNakCode(k.Letter, k.Code, code);
                }
            check(n.Children);
        }
    };
    check(f.Elements);
    return f;
}

