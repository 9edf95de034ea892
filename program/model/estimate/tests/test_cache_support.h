#pragma once
// Writing model elements into bytes and reading XML texts back, for the tests of the cache,
// prices, coefficients, header, one-off costs, scaffolding and variants.
#include <Q7CXml.h>
#include <q7/codec.h>

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include <pugixml.hpp>

namespace h8test {

// The bytes a writer puts into a stream, written from indent 0.
inline QByteArray Written(const std::function<void(QIODevice&)>& write)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    SetXmlIndent(true, 2);
    write(buffer);
    buffer.close();
    return bytes;
}

// The lines of written bytes (CR line ends), decoded.
inline QStringList Lines(const QByteArray& bytes)
{
    QStringList lines = q7::fromCp1250(bytes).split(u'\r');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A parsed document kept alive with the element of interest, parsed as the program parses
// its files (values decoded through the codec as they are taken).
struct Parsed {
    std::shared_ptr<pugi::xml_document> doc = std::make_shared<pugi::xml_document>();
    QByteArray bytes;
    pugi::xml_node root() const { return doc->document_element(); }
};

inline Parsed Parse(const QByteArray& bytes)
{
    Parsed p;
    p.bytes = bytes;
    const unsigned options = pugi::parse_default & ~pugi::parse_escapes;
    p.doc->load_buffer(p.bytes.constData(), size_t(p.bytes.size()), options, pugi::encoding_utf8);
    return p;
}

// A text given in the test (UTF-16), parsed as its Windows-1250 bytes.
inline Parsed ParseText(const QString& text)
{
    return Parse(q7::toCp1250(text));
}

}
