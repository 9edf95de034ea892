/*
 * Reads the answers of a catalogue into plain records: a level text into its child items, a
 * position text into its title, symbol, measurement lines and input rows. Both parsers load the
 * text into the one shared document of FQ7CXml and hold a guard that detaches it on return or
 * throw, so all values are copied out before the guard ends. Measurement lines pass through one
 * strict reader, and a bad line throws and loses the whole result.
 */
#include "Q7CSelTableXml.h"

#include <Q7CModelHooks.h>
#include <Q7CUnits.h>
#include <Q7CXml.h>
#include <OxutilWords.h>
#include <q7/exception.h>
#include <q7/numtext.h>

namespace {

// The shared XML document is given back however reading ends.
struct SelXmlDetach {
    ~SelXmlDetach() { FQ7CXml().Detach(); }
};

void ReadSelObm(const pugi::xml_node& obm, TQ7Survays& lines)
{
    auto line = std::make_unique<TQ7Survay>();
    line->QuestionCode = GetXmlAttrInt(obm, "pytanie_kod");
    line->Question = GetXmlAttr(obm, "pytanie");
    const int unit = GetXmlAttrInt(obm, "jm_kod");
    // 0 is "no unit"; any other code must be one of the table.
    if (unit != 0 && !IsUnitCode(unit))
        throw q7::Exception(QStringLiteral("Nieznany kod jednostki w węźle <OBMIAR>"));
    line->UnitCode = uint8_t(unit);
    double normative = 0;
    if (!obm.attribute("normatyw") || !q7::tryStrToFloat(GetXmlAttr(obm, "normatyw").trimmed(), normative))
        throw q7::Exception(QStringLiteral("Brak lub niepoprawny normatyw w węźle <OBMIAR>"));
    line->Normative = normative;
    // Released only after both checks have passed, so a line that throws is freed by its
    // unique_ptr and does not reach the list.
    lines.Add(line.release());
}

void ReadSelObms(const pugi::xml_node& parent, TQ7Survays& lines)
{
    for (pugi::xml_node tobm = parent.child("TOBM"); tobm; tobm = tobm.next_sibling("TOBM"))
        for (pugi::xml_node obm = tobm.child("OBM"); obm; obm = obm.next_sibling("OBM"))
            ReadSelObm(obm, lines);
}

QString SelKindLetter(int kind)
{
    switch (kind) {
    case nkLabour: return QStringLiteral("R");
    case nkMaterial: return QStringLiteral("M");
    case nkEquipment: return QStringLiteral("S");
    default: return QStringLiteral("*");
    }
}

}

std::vector<TQ7CKnrLevelItem> ParseKnrLevel(const QString& xml, bool withObm)
{
    std::vector<TQ7CKnrLevelItem> out;
    if (xml.trimmed().isEmpty())
        return out;
    // Set up before the load, so a text that fails to parse is detached as well; the return for an
    // empty text has loaded nothing.
    SelXmlDetach detach;
    FQ7CXml().LoadFromText(xml);
    for (const pugi::xml_node& e : XmlElementsByTagName(FQ7CXml().DocumentElement(), "ELEMENT")) {
        TQ7CKnrLevelItem item;
        item.Id = GetXmlAttrInt(e, "id");
        // Only "spis", in any letter case, makes a chapter; another typ, such as "POZYCJA", counts
        // as a position.
        item.IsPosition = GetXmlAttr(e, "typ").compare(QLatin1String("spis"), Qt::CaseInsensitive) != 0;
        item.Symbol = GetXmlAttr(e.child("PODSTAWA"), "tabela");
        item.Title = GetXmlNodeText(e.child("TYTUL"));
        item.Children = GetXmlAttrInt(e, "dzieci");
        if (withObm)
            ReadSelObms(e, *item.Obm);
        out.push_back(std::move(item));
    }
    return out;
}

TQ7CKnrPosPreview ParseKnrPosition(const QString& xml, uint8_t flag, TQ7CRmsLookup* lookup)
{
    TQ7CKnrPosPreview rec;
    SelXmlDetach detach;
    FQ7CXml().LoadFromText(xml);
    const pugi::xml_node root = FQ7CXml().DocumentElement();
    std::vector<pugi::xml_node> positions;
    if (XmlNodeName(root) == QLatin1String("POZYCJA"))
        positions.push_back(root);
    // Added after the root, so a root that is a position itself stays in front and is the one
    // shown.
    for (const pugi::xml_node& n : XmlElementsByTagName(root, "POZYCJA"))
        positions.push_back(n);
    if (positions.empty())
        throw q7::Exception(QStringLiteral("Pusta lista danych pozycji"));
    rec.Several = positions.size() > 1;
    const pugi::xml_node pos = positions.front();
    rec.Title = GetXmlNodeText(pos.child("TYTUL"));
    rec.Symbol = GetXmlAttr(pos.child("PODSTAWA"), "tabela");
    ReadSelObms(pos, *rec.Survays);

    for (pugi::xml_node tnak = pos.child("TNAK"); tnak; tnak = tnak.next_sibling("TNAK")) {
        for (pugi::xml_node nak = tnak.child("NAK"); nak; nak = nak.next_sibling("NAK")) {
            const int kind = GetXmlAttrInt(nak, "typ");
            const QString codeText = GetXmlAttr(nak, "kod");
            // The norm is rounded twice, to 5 decimals here and to at most 4 by the format:
            // 0.123456 becomes 0.12346 and is shown as 0.1235, while 2.25 is shown as 2.250.
            const double norm = RoundFloat(5, GetXmlAttrFloat(nak, "norma"));
            TQ7CKnrPosInput row{SelKindLetter(kind), codeText, q7::formatFloat(QStringLiteral("#0.000#"), norm), {}, {}};
            if (lookup) {
                TRmsCode code;
                ParseNakCodeOfKind(kind, codeText, code);
                TQ7CRmsData data;
                // Asked whatever the flag is, so a missing code is reported even where the names
                // would be left empty.
                if (!lookup->GetRmsBySymbol(code, data)) {
                    rec.Missing << codeText;
                    continue;
                }
                if (flag == 0) {
                    row.Name = data.Name;
                    row.Unit = UnitName(data.Unit);
                }
            }
            rec.Inputs << row;
        }
    }
    return rec;
}
