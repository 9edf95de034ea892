/*
 * Writes an estimate's total as SUMA1 inside NAGLOWEK and reads it back, calculating nothing
 * itself.
 */
#include "Q7CHeader.h"

#include <Q7CXml.h>
#include <q7/numtext.h>

void TQ7CHeader::WriteXml(QIODevice& stream) const
{
    XmlBeginTag(stream, QStringLiteral("NAGLOWEK"));
    // The mask keeps up to four decimals and drops trailing zeros.
    XmlBeginTag(stream, QStringLiteral("SUMA1 suma=") + XmlQuotedAttr(q7::formatCurr(QStringLiteral("#0.####"), Total)));
    XmlEndTag(stream, QStringLiteral("SUMA1"));
    XmlEndTag(stream, QStringLiteral("NAGLOWEK"));
}

void TQ7CHeader::LoadFromXml(const pugi::xml_node& node)
{
    // Without a SUMA1 child Total keeps its earlier value; of several, the last one wins.
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && XmlNodeName(child) == u"SUMA1")
            Total = FileNumber(child, "suma", [](const QString& t) { return q7::strToCurr(t); });
    }
}
