/*
 * Turns a register file into plain records for an import. Both readers load the XML and hand it to
 * one walk, which collects the price lists and then the inputs, running each code through the text
 * check before the code parser. The first bad input ends the read with an exception naming the
 * file, so no partial result comes back.
 */
#include "Q7CRmsFileData.h"

#include <Q7CXml.h>


void CheckRmsCodeText(const QString& text)
{
    const QString t = text.trimmed();
    const qsizetype dash = t.indexOf(u'-');
    const QString eto = (dash < 0 ? t : t.left(dash)).trimmed();
    const QString postfix = dash < 0 ? QString() : t.mid(dash + 1).trimmed();
    // At most nine digits: 999999999 still fits a 32-bit integer. The split is at the first dash,
    // so "12-3-4" has the postfix "3-4" and is refused; "123" passes, "123-" does not.
    bool digits = postfix.size() <= 9;
    for (QChar c : postfix)
        digits = digits && c >= u'0' && c <= u'9';
    if (eto.isEmpty() || eto.size() > EtoCodeLength || !digits || (dash >= 0 && postfix.isEmpty()))
        throw q7::Exception(QStringLiteral("Niepoprawny kod nakładu <%1>").arg(t.left(32)));
}

namespace {

TQ7CRmsFileData Walk(const TFQ7CXml& xml, const QString& fileName)
{
    TQ7CRmsFileData data;
    data.FileName = fileName;
    const pugi::xml_node root = xml.XMLDocument;
    for (const pugi::xml_node& list : XmlElementsByTagName(root, "CENNIK"))
        data.PriceLists << TQ7CRmsFileList{GetXmlAttr(list, "symbol"), GetXmlAttr(list, "nazwa")};
    // Price lists are already collected here, so a file without DANE still returns them, with
    // HasData false.
    const std::vector<pugi::xml_node> dane = XmlElementsByTagName(root, "DANE");
    if (dane.empty())
        return data;
    data.HasData = true;
    // Every child element counts as an input whatever its name; text and comments are skipped.
    for (const pugi::xml_node& node : dane.front().children()) {
        if (node.type() != pugi::node_element)
            continue;
        TQ7CRmsFileInput input;
        const QString kod = GetXmlAttr(node, "kod");
        try {
            const int kind = GetXmlAttrIntInRange(node, "typ", 0, 255);
            if (kind != nkLabour && kind != nkMaterial && kind != nkEquipment)
                throw q7::Exception(QStringLiteral("Niepoprawny typ nakładu <%1>").arg(ShortValue(GetXmlAttr(node, "typ"))));
            CheckRmsCodeText(kod);
            ParseNakCodeOfKind(kind, kod, input.Code);
            input.Code.Kind = uint8_t(kind);
        } catch (const q7::Exception& e) {
            throw q7::Exception(QStringLiteral("Plik rejestru <%1>: %2").arg(fileName, e.message()));
        }
        const pugi::xml_node links = node.child("POWIAZANIA");
        if (links) {
            pugi::xml_node first = links.first_child();
            while (first && first.type() != pugi::node_element)
                first = first.next_sibling();
            // Only the first element is looked at: a POWIAZANIE after some other element sets no
            // link.
            if (first && QLatin1String(first.name()) == QLatin1String("POWIAZANIE")) {
                input.HasLink = true;
                input.SekSymbol = GetXmlAttr(first, "symbol").trimmed();
            }
        }
        data.Inputs << input;
    }
    return data;
}

}

TQ7CRmsFileData ParseRmsRegisterFile(const QByteArray& bytes, const QString& fileName)
{
    TFQ7CXml xml;
    xml.LoadFromXml(bytes, fileName);
    return Walk(xml, fileName);
}

TQ7CRmsFileData ReadRmsRegisterFile(const QString& fileName)
{
    TFQ7CXml xml;
    xml.LoadFromFile(fileName);
    return Walk(xml, fileName);
}
