#include "Q7CTitleDefs.h"

#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/replacefile.h>

#include <QBuffer>

#include <pugixml.hpp>

QString WithDelimiter(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder;
    return folder + u'/';
}

TQ7CTitleFieldDefs ReadTitleFieldDefs(const pugi::xml_document& doc)
{
    if (!doc.document_element())
        throw q7::Exception(QStringLiteral("Plik <Strona.xml> definicji pól strony tytułowej jest pusty"));
    const std::vector<pugi::xml_node> pages = XmlElementsByTagName(doc, "STRONA");
    if (pages.empty())
        throw q7::Exception(QStringLiteral("Dokument nie zawiera węzła o nazwie <STRONA>"));
    if (pages.size() > 1)
        throw q7::Exception(QStringLiteral("Dokument zawiera kilka węzłów o nazwie <STRONA>"));
    TQ7CTitleFieldDefs fields;
    for (pugi::xml_node child = pages.front().first_child(); child; child = child.next_sibling()) {
        // Text between the elements is no field.
        if (child.type() != pugi::node_element)
            continue;
        TQ7CTitleFieldDef f;
        f.Symbol = GetXmlAttr(child, "symbol");
        f.Active = GetXmlAttr(child, "aktywne") == QLatin1String("T");
        const QString type = GetXmlAttr(child, "typ");
        f.Type = type.isEmpty() ? QString() : type.left(1);
        f.Description = GetXmlAttr(child, "opis");
        f.Dictionary = GetXmlAttr(child, "slownik");
        f.Width = GetXmlAttr(child, "szerokosc");
        f.Height = GetXmlAttr(child, "wysokosc");
        fields << f;
    }
    return fields;
}

void WriteTitleFieldDefs(QIODevice& stream, const TQ7CTitleFieldDefs& fields)
{
    SetXmlIndent(true, 2);
    WriteXmlHeader(stream);
    XmlBeginTag(stream, QStringLiteral("STRONA"));
    for (const TQ7CTitleFieldDef& f : fields) {
        // Every value escaped: a quote or an ampersand in any of them would break the file.
        QString tag = QStringLiteral("POLE symbol=") + XmlQuotedAttr(f.Symbol, true)
                      + QStringLiteral(" aktywne=\"") + (f.Active ? u'T' : u'N') + u'"'
                      + QStringLiteral(" typ=") + XmlQuotedAttr(f.Type, true)
                      + QStringLiteral(" opis=") + XmlQuotedAttr(f.Description, true);
        if (!f.Dictionary.trimmed().isEmpty())
            tag += QStringLiteral(" slownik=") + XmlQuotedAttr(f.Dictionary, true);
        if (!f.Width.trimmed().isEmpty())
            tag += QStringLiteral(" szerokosc=") + XmlQuotedAttr(f.Width, true);
        if (!f.Height.trimmed().isEmpty())
            tag += QStringLiteral(" wysokosc=") + XmlQuotedAttr(f.Height, true);
        XmlBeginTag(stream, tag);
        XmlEndTag(stream, QStringLiteral("POLE"));
    }
    XmlEndTag(stream, QStringLiteral("STRONA"));
}

void SaveTitleFieldDefs(const QString& fileName, const TQ7CTitleFieldDefs& fields)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteTitleFieldDefs(buffer, fields);
    // The previous file stays until the new one is complete.
    q7::TReplaceFile out(fileName);
    if (!out.Replace(buffer.data()))
        throw q7::Exception(out.ErrorString());
}

TQ7CTitleFieldDefs LoadTitleFieldDefs(const QString& folder)
{
    TFQ7CXml& xml = FQ7CXml();
    struct Detach {
        ~Detach() { FQ7CXml().Detach(); }
    } detach;
    try {
        xml.LoadFromFile(WithDelimiter(folder) + kTitleDefsFile);
    } catch (const EXmlError& e) {
        if (e.Code == XmlErrFileNotFound)
            throw q7::Exception(QStringLiteral("Nie odnaleziono pliku opisu strony <Strona.xml>\n\rw folderze <")
                                + folder + u'>');
        if (e.Code == int(pugi::status_no_document_element))
            throw q7::Exception(QStringLiteral("Plik <Strona.xml> definicji pól strony tytułowej jest pusty"));
        throw q7::Exception(QStringLiteral("Błąd (%1 otwarcia pliku opisu strony <Strona.xml>").arg(e.Code)
                            + QStringLiteral("\n\rw folderze <") + folder + QStringLiteral(">\n\r") + e.message());
    }
    return ReadTitleFieldDefs(xml.XMLDocument);
}
