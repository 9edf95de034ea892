/*
 * Turns the title page's field definitions from XML into a list and back, and decides which
 * symbols a field may carry. A reading goes through the shared FQ7CXml() document:
 * LoadTitleFieldDefs loads it, rewords load errors and hands it to ReadTitleFieldDefs, which drops
 * unusable fields and collects their refusals for TitleDefsRefusedText. A save runs the other way,
 * from WriteTitleFieldDefs into memory and then over the file in one replacement. Writing does not
 * judge symbols; only reading does.
 */
#include "Q7CTitleDefs.h"

#include <Q7CData.h>
#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/replacefile.h>

#include <QBuffer>
#include <QHash>

#include <pugixml.hpp>

QString WithDelimiter(const QString& folder)
{
    // An empty folder stays empty, so the file name joined to it remains relative instead of
    // pointing at the root.
    if (folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder;
    return folder + u'/';
}

namespace {
QString TakenFault(const QString& other)
{
    return QStringLiteral("pole o tym symbolu już jest: <%1>").arg(ShortValue(other));
}
}

QString TitleSymbolFault(const QString& symbol, const QStringList& others)
{
    // The name's own fault goes first, so a symbol that is both malformed and repeated is told as
    // malformed.
    const QString fault = TitleFieldNameFault(symbol);
    if (!fault.isEmpty())
        return fault;
    // The other field's spelling is returned, not the tested one: "b" against "B" is told as <B>.
    for (const QString& other : others)
        if (other.compare(symbol, Qt::CaseInsensitive) == 0)
            return TakenFault(other);
    return {};
}

QString TitleSymbolRefusal(const QString& symbol, const QString& fault)
{
    return QStringLiteral("Symbol <%1> nie może być nazwą pola strony tytułowej: %2").arg(ShortValue(symbol), fault);
}

QString TitleDefsRefusedText(const QString& folder, const QStringList& refused)
{
    // A file damaged throughout would not fit on the screen.
    constexpr qsizetype Shown = 10;
    QString text = QStringLiteral("Plik <Strona.xml> definicji pól strony tytułowej w folderze <") + folder
                   + QStringLiteral("> zawiera pola, których symbole nie mogą być nazwami pól:\n\r")
                   + refused.mid(0, Shown).join(QStringLiteral("\n\r"));
    // With 12 refusals ten are listed and "(i 2 dalszych)" follows; with exactly ten nothing is
    // added.
    if (refused.size() > Shown)
        text += QStringLiteral("\n\r(i %1 dalszych)").arg(refused.size() - Shown);
    return text + QStringLiteral("\n\rTe pola zostały pominięte.");
}

TQ7CTitleFieldDefs ReadTitleFieldDefs(const pugi::xml_document& doc, QStringList* refused)
{
    if (!doc.document_element())
        throw q7::Exception(QStringLiteral("Plik <Strona.xml> definicji pól strony tytułowej jest pusty"));
    const std::vector<pugi::xml_node> pages = XmlElementsByTagName(doc, "STRONA");
    if (pages.empty())
        throw q7::Exception(QStringLiteral("Dokument nie zawiera węzła o nazwie <STRONA>"));
    if (pages.size() > 1)
        throw q7::Exception(QStringLiteral("Dokument zawiera kilka węzłów o nazwie <STRONA>"));
    TQ7CTitleFieldDefs fields;
    // The symbols taken, by their letters in one case (a file may hold many fields).
    QHash<QString, QString> taken;
    for (pugi::xml_node child = pages.front().first_child(); child; child = child.next_sibling()) {
        // Text between the elements is no field.
        if (child.type() != pugi::node_element)
            continue;
        TQ7CTitleFieldDef f;
        f.Symbol = GetXmlAttr(child, "symbol");
        // A file from elsewhere or from an earlier version: the field would be saved into the
        // estimate under a name that breaks it, or over another field's value.
        QString fault = TitleFieldNameFault(f.Symbol);
        // Case folding gives the lookup the same meaning as the case-insensitive comparison in
        // TitleSymbolFault without comparing against every earlier field.
        const QString key = f.Symbol.toCaseFolded();
        if (fault.isEmpty() && taken.contains(key))
            fault = TakenFault(taken.value(key));
        // A refused field leaves before the insert below, so only accepted symbols count as taken.
        if (!fault.isEmpty()) {
            if (refused)
                refused->append(TitleSymbolRefusal(f.Symbol, fault));
            continue;
        }
        taken.insert(key, f.Symbol);
        // Only a capital "T" makes a field active; "t" reads as inactive.
        f.Active = GetXmlAttr(child, "aktywne") == QLatin1String("T");
        const QString type = GetXmlAttr(child, "typ");
        // Only the first character is kept: "Lista" becomes "L", and a later save writes "L".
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
        // Trimming only decides whether the attribute is written; a value that is not blank goes
        // out with its spaces.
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
    // The whole text is made in memory first, so the file is touched only once there is a complete
    // content to replace it with.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteTitleFieldDefs(buffer, fields);
    // The previous file stays until the new one is complete.
    q7::TReplaceFile out(fileName);
    if (!out.Replace(buffer.data()))
        throw q7::Exception(out.ErrorString());
}

TQ7CTitleFieldDefs LoadTitleFieldDefs(const QString& folder, QStringList* refused)
{
    TFQ7CXml& xml = FQ7CXml();
    // Releases the shared document on every way out, thrown errors included. The fields are read
    // before it runs, because the return value is built before local objects are destroyed.
    struct Detach {
        ~Detach() { FQ7CXml().Detach(); }
    } detach;
    try {
        xml.LoadFromFile(WithDelimiter(folder) + kTitleDefsFile);
    } catch (const EXmlError& e) {
        if (e.Code == XmlErrFileNotFound)
            throw q7::Exception(QStringLiteral("Nie odnaleziono pliku opisu strony <Strona.xml>\n\rw folderze <")
                                + folder + u'>');
        // The parser reports a file without elements as an error of its own; it gets the same
        // message as the check in ReadTitleFieldDefs.
        if (e.Code == int(pugi::status_no_document_element))
            throw q7::Exception(QStringLiteral("Plik <Strona.xml> definicji pól strony tytułowej jest pusty"));
        throw q7::Exception(QStringLiteral("Błąd (%1 otwarcia pliku opisu strony <Strona.xml>").arg(e.Code)
                            + QStringLiteral("\n\rw folderze <") + folder + QStringLiteral(">\n\r") + e.message());
    }
    return ReadTitleFieldDefs(xml.XMLDocument, refused);
}
