#include "Q7CXml.h"

#include <OxBoxes.h>
#include <Oxutil.h>

#include <q7/clipboard.h>
#include <q7/codec.h>
#include <q7/numtext.h>

#include <QFile>
#include <QFileInfo>

#include <cstring>

thread_local QString XmlIndent;
thread_local int XmlIndentStep = 2;

namespace {

void put(QIODevice& stream, const QByteArray& bytes)
{
    if (stream.write(bytes) != bytes.size())
        throw EXmlWriteError(QStringLiteral("Błąd zapisu danych XML: ") + stream.errorString());
}

// Calls f for every line of text: lines end at CR, LF or CR LF; a line end at the very end
// of the text starts no further line.
template <typename F>
void forEachLine(QStringView text, F f)
{
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype i = start;
        while (i < n && text[i] != u'\r' && text[i] != u'\n')
            ++i;
        f(text.mid(start, i - start));
        if (i < n && text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
}

bool isCtrl(QChar c)
{
    return c.unicode() <= 0x20;
}

QStringView trimmed(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isCtrl(s[b]))
        ++b;
    while (e > b && isCtrl(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

void writeLines(QIODevice& stream, const QString& text, bool indent)
{
    QByteArray line;
    forEachLine(text, [&](QStringView raw) {
        const QStringView t = trimmed(raw);
        if (t.isEmpty())
            return;
        line.clear();
        if (indent)
            q7::appendCp1250(line, XmlIndent);
        q7::appendCp1250(line, t);
        line.append('\r');
        put(stream, line);
    });
}

QString fromValue(const pugi::xml_node& n)
{
    const char* v = n.value();
    const qsizetype size = qsizetype(std::strlen(v));
    // Text is raw (entities unexpanded) and decoded here; a CDATA section is taken as it is.
    return n.type() == pugi::node_cdata ? q7::fromCp1250(v, size) : q7::fromCp1250Xml(v, size);
}

bool isText(const pugi::xml_node& n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// Blanks and tabs before and after every interior line break taken off.
QString withoutIndent(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\n') {
            while (!out.isEmpty() && (out.back() == u' ' || out.back() == u'\t'))
                out.chop(1);
            out += c;
            ++i;
            while (i < n && (text[i] == u' ' || text[i] == u'\t'))
                ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// The value of the first child; adjacent text and CDATA sections joined. pcdataFix is applied
// to text (not CDATA) pieces.
template <typename Fix>
QString firstChildValue(const pugi::xml_node& node, Fix pcdataFix)
{
    if (!node)
        return {};
    pugi::xml_node child = node.first_child();
    if (!child)
        return {};
    if (!isText(child))
        return fromValue(child);
    QString value;
    for (; child && isText(child); child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata)
            value += pcdataFix(fromValue(child));
        else
            value += fromValue(child);
    }
    return value;
}

QString statusReason(pugi::xml_parse_status status)
{
    switch (status) {
    case pugi::status_ok: return {};
    case pugi::status_file_not_found: return QStringLiteral("brak pliku");
    case pugi::status_io_error: return QStringLiteral("błąd odczytu pliku");
    case pugi::status_out_of_memory: return QStringLiteral("brak pamięci");
    case pugi::status_internal_error: return QStringLiteral("błąd wewnętrzny analizatora XML");
    case pugi::status_unrecognized_tag: return QStringLiteral("nierozpoznany znacznik");
    case pugi::status_bad_pi: return QStringLiteral("błąd w deklaracji lub instrukcji przetwarzania");
    case pugi::status_bad_comment: return QStringLiteral("błąd w komentarzu");
    case pugi::status_bad_cdata: return QStringLiteral("błąd w sekcji CDATA");
    case pugi::status_bad_doctype: return QStringLiteral("błąd w deklaracji typu dokumentu");
    case pugi::status_bad_pcdata: return QStringLiteral("błąd w tekście elementu");
    case pugi::status_bad_start_element: return QStringLiteral("błąd w znaczniku otwierającym");
    case pugi::status_bad_attribute: return QStringLiteral("błąd w atrybucie");
    case pugi::status_bad_end_element: return QStringLiteral("błąd w znaczniku zamykającym");
    case pugi::status_end_element_mismatch:
        return QStringLiteral("znacznik zamykający nie odpowiada otwierającemu");
    case pugi::status_append_invalid_root: return QStringLiteral("niepoprawny element główny");
    case pugi::status_no_document_element: return QStringLiteral("brak elementu głównego dokumentu");
    }
    return QStringLiteral("nieznany błąd analizatora XML");
}

// Line and column (from 1) of a byte offset; CR, LF and CR LF each end one line.
void lineOf(const QByteArray& bytes, qint64 offset, int& line, int& column)
{
    line = 1;
    column = 1;
    const qint64 end = std::min<qint64>(offset, bytes.size());
    for (qint64 i = 0; i < end; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < end && bytes[i + 1] == '\n')
                ++i;
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
}

}

void SetXmlIndent(bool, int step)
{
    XmlIndentStep = std::max(step, 0);
    XmlIndent.clear();
}

void WriteXmlHeader(QIODevice& stream)
{
    WriteXmlLines(stream,
                  QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>"));
}

void WriteXmlLines(QIODevice& stream, const QString& text)
{
    writeLines(stream, text, true);
}

void WriteTextLines(QIODevice& stream, const QString& text)
{
    writeLines(stream, text, false);
}

void WriteStreamStr(QIODevice& stream, const QString& text)
{
    if (!text.isEmpty())
        put(stream, q7::toCp1250(text));
}

void XmlBeginTag(QIODevice& stream, const QString& name)
{
    WriteXmlLines(stream, u'<' + name + u'>');
    XmlIndent += QString(XmlIndentStep, u' ');
}

void XmlEndTag(QIODevice& stream, const QString& name)
{
    XmlIndent.remove(0, XmlIndentStep);
    WriteXmlLines(stream, QStringLiteral("</") + name + u'>');
}

void XmlTextElement(QIODevice& stream, const QString& name, const QString& value)
{
    XmlBeginTag(stream, name);
    WriteXmlLines(stream, XmlEscape(value));
    XmlEndTag(stream, name);
}

void WriteCData(QIODevice& stream, const QString& text)
{
    static const QString Terminator = QStringLiteral("]]>");
    static const QString Split = QStringLiteral("]]]]><![CDATA[>");
    // An empty text is no section at all: readers take a missing child as an empty text.
    if (text.isEmpty())
        return;
    QByteArray bytes("<![CDATA[");
    forEachLine(text, [&](QStringView raw) {
        const QStringView t = trimmed(raw);
        if (t.contains(Terminator))
            q7::appendCp1250(bytes, t.toString().replace(Terminator, Split));
        else
            q7::appendCp1250(bytes, t);
        bytes.append('\r');
        put(stream, bytes);
        bytes.clear();
    });
    bytes.append("]]>\r");
    put(stream, bytes);
}

QString XmlEscape(const QString& text, bool breaksAsReferences)
{
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QLatin1String("&quot;"); break;
        case u'&': out += QLatin1String("&amp;"); break;
        case u'\'': out += QLatin1String("&apos;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'\r':
            if (breaksAsReferences) out += QLatin1String("&#13;"); else out += c;
            break;
        case u'\n':
            if (breaksAsReferences) out += QLatin1String("&#10;"); else out += c;
            break;
        case u'\t':
            if (breaksAsReferences) out += QLatin1String("&#9;"); else out += c;
            break;
        default:
            // Other control characters would be lost to trimming or refused by other readers.
            if (breaksAsReferences && c.unicode() < 0x20)
                out += QLatin1String("&#") + QString::number(c.unicode()) + u';';
            else
                out += c;
        }
    }
    return out;
}

QString XmlQuotedAttr(const QString& text, bool breaksAsReferences)
{
    return u'"' + TrimCtrl(XmlEscape(text, breaksAsReferences)) + u'"';
}

QString ShortValue(const QString& text)
{
    constexpr qsizetype Shown = 32;
    return text.size() <= Shown ? text : text.left(Shown) + QChar(0x2026);
}

QString NormalizeLineEnds(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            // A CR LF or LF CR pair is one line end.
            const QChar other = c == u'\r' ? QChar(u'\n') : QChar(u'\r');
            if (i + 1 < n && text[i + 1] == other)
                ++i;
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString GetXmlAttr(const pugi::xml_node& node, const char* name)
{
    const pugi::xml_attribute a = node.attribute(name);
    if (!a)
        return {};
    const char* v = a.value();
    return q7::fromCp1250Xml(v, qsizetype(std::strlen(v)));
}

int GetXmlAttrInt(const pugi::xml_node& node, const char* name)
{
    int v = 0;
    return q7::tryStrToInt(GetXmlAttr(node, name), v) ? v : 0;
}

int GetXmlAttrIntInRange(const pugi::xml_node& node, const char* name, int low, int high)
{
    const QString text = GetXmlAttr(node, name);
    int v = 0;
    if (q7::tryStrToInt(text, v)) {
        if (v >= low && v <= high)
            return v;
    } else {
        // Only a whole number too large for any integer is out of range; other text is 0.
        // The form is the integer reader's: leading blanks, a sign, decimal digits.
        qsizetype i = 0;
        while (i < text.size() && text[i] == u' ')
            ++i;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
            ++i;
        if (i >= text.size())
            return 0;
        for (; i < text.size(); ++i) {
            if (text[i] < u'0' || text[i] > u'9')
                return 0;
        }
    }
    throw q7::Exception(QStringLiteral("Niepoprawne %1 <%2> w węźle <%3>")
                            .arg(QString::fromLatin1(name), ShortValue(text), XmlNodeName(node)));
}

bool GetXmlAttrBool(const pugi::xml_node& node, const char* name)
{
    const QString text = GetXmlAttr(node, name);
    double v = 0;
    if (q7::tryStrToFloat(text, v, q7::fileFormat()))
        return v != 0;
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

double GetXmlAttrFloat(const pugi::xml_node& node, const char* name)
{
    double v = 0;
    return q7::tryStrToFloat(GetXmlAttr(node, name), v, q7::fileFormat()) ? v : 0;
}

QString GetXmlNodeValue(const pugi::xml_node& node)
{
    return firstChildValue(node, [](QString s) { return s; });
}

QString GetXmlNodeText(const pugi::xml_node& node)
{
    return TrimCtrl(firstChildValue(node, withoutIndent));
}

QString XmlNodeName(const pugi::xml_node& node)
{
    const char* n = node.name();
    return q7::fromCp1250(n, qsizetype(std::strlen(n)));
}

std::vector<pugi::xml_node> XmlElementsByTagName(const pugi::xml_node& node, const char* name)
{
    std::vector<pugi::xml_node> found;
    struct Walker : pugi::xml_tree_walker {
        const char* name;
        std::vector<pugi::xml_node>* found;
        bool for_each(pugi::xml_node& n) override
        {
            if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0)
                found->push_back(n);
            return true;
        }
    } walker;
    walker.name = name;
    walker.found = &found;
    pugi::xml_node start = node;
    start.traverse(walker);
    return found;
}

QString XmlStatusReason(int status)
{
    return statusReason(pugi::xml_parse_status(status));
}

EXmlError XmlErrorAt(const QByteArray& bytes, qint64 offset, int code, const QString& reason,
                     const QString& fileName)
{
    int line = 0, column = 0;
    lineOf(bytes, offset, line, column);
    const QString where = QStringLiteral(" (wiersz %1, znak %2)").arg(line).arg(column);
    const QString message = fileName.isEmpty()
        ? QStringLiteral("Niepoprawny dokument XML: ") + reason + where
        : QStringLiteral("Niepoprawny plik XML <") + fileName + QStringLiteral(">: ") + reason + where;
    return EXmlError(message, code, reason, offset, line, column);
}

void TFQ7CXml::parse(const QByteArray& bytes, const QString& fileName)
{
    XMLDocument.reset();
    // The markup is ASCII: the bytes go in as they are (no conversion), and every value is
    // decoded from Windows-1250 as a reader takes it. Entities stay unexpanded for that decoder.
    const unsigned options = pugi::parse_default & ~pugi::parse_escapes;
    const pugi::xml_parse_result r =
        XMLDocument.load_buffer(bytes.constData(), size_t(bytes.size()), options, pugi::encoding_utf8);
    if (r)
        return;
    XMLDocument.reset();
    throw XmlErrorAt(bytes, qint64(r.offset), int(r.status), statusReason(r.status), fileName);
}

void TFQ7CXml::LoadFromFile(const QString& fileName)
{
    XMLDocument.reset();
    QFile file(fileName);
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        throw EXmlError(QStringLiteral("Nie odnaleziono pliku <") + fileName + u'>', XmlErrFileNotFound,
                        statusReason(pugi::status_file_not_found), -1, 0, 0);
    if (!file.open(QIODevice::ReadOnly))
        throw EXmlError(QStringLiteral("Błąd odczytu pliku <") + fileName + QStringLiteral(">: ")
                            + file.errorString(),
                        int(pugi::status_io_error), statusReason(pugi::status_io_error), -1, 0, 0);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EXmlError(QStringLiteral("Błąd odczytu pliku <") + fileName + QStringLiteral(">: ")
                            + file.errorString(),
                        int(pugi::status_io_error), statusReason(pugi::status_io_error), -1, 0, 0);
    parse(bytes, fileName);
}

void TFQ7CXml::LoadFromXml(const QByteArray& bytes)
{
    parse(bytes, QString());
}

void TFQ7CXml::LoadFromText(const QString& text)
{
    parse(q7::toCp1250(text), QString());
}

TFQ7CXml& FQ7CXml()
{
    static TFQ7CXml module;
    return module;
}

unsigned RegisterXmlClipboardFormat(const QString& name)
{
    const unsigned format = q7::registerClipboardFormat(name);
    if ((format & 0xFFFF) == 0) {
        ErrorBox(QStringLiteral("Niepowodzenie rejestracji formatu CF_Q7CXP"));
        return 0;
    }
    return format;
}

const unsigned CF_Q7 = RegisterXmlClipboardFormat(QStringLiteral("XQ7P Format"));
