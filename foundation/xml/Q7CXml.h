#pragma once
// XML of the program: the writers put one tag or one line of text on each line, indented by
// nesting level, in Windows-1250 with one CR byte per line end; reading goes through one
// shared DOM document (pugixml over the raw bytes, values decoded as they are taken).
#include <q7/exception.h>

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <pugixml.hpp>

#include <vector>

// ---- Writing ----------------------------------------------------------------------------

// The current indent and the blanks per nesting level. One set per thread: a document is
// written by one routine from start to end, and two documents must not interleave.
extern thread_local QString XmlIndent;
extern thread_local int XmlIndentStep;

// Sets the step and empties the indent; callers pass (true, 2) before a document.
void SetXmlIndent(bool enabled, int step);
// <?xml version="1.0" encoding="Windows-1250" standalone="yes"?>
void WriteXmlHeader(QIODevice& stream);
// Each line of text (split at CR, LF or CR LF), trimmed, after the indent, with one CR;
// empty lines are left out.
void WriteXmlLines(QIODevice& stream, const QString& text);
// As WriteXmlLines without the indent.
void WriteTextLines(QIODevice& stream, const QString& text);
// The text as it is, no line end.
void WriteStreamStr(QIODevice& stream, const QString& text);
// The line "<" + name + ">" (name may carry attributes), then one level deeper.
void XmlBeginTag(QIODevice& stream, const QString& name);
// One level up, then the line "</" + name + ">".
void XmlEndTag(QIODevice& stream, const QString& name);
// Start tag, the value escaped line by line one level deeper, end tag.
void XmlTextElement(QIODevice& stream, const QString& name, const QString& value);
// "<![CDATA[" directly followed by every line of text, trimmed, each with one CR (empty lines
// kept), then "]]>" and CR; an empty text writes nothing. A "]]>" inside the text is split over two sections
// ("]]]]><![CDATA[>"), which a reader joins again (GetXmlNodeValue).
void WriteCData(QIODevice& stream, const QString& text);

// Writers raise this when the stream does not take the bytes.
class EXmlWriteError : public q7::Exception { using q7::Exception::Exception; };

// ---- Escaping ---------------------------------------------------------------------------

// " & ' < > as entities; everything else stays. With breaksAsReferences also CR, LF, TAB and
// the other control characters become character references, so that an attribute value keeps its line breaks (a parser
// turns raw ones into blanks).
QString XmlEscape(const QString& text, bool breaksAsReferences = false);
// XmlEscape, trimmed, in double quotes: an attribute value.
QString XmlQuotedAttr(const QString& text, bool breaksAsReferences = false);

// The start of a value quoted in a message: at most 32 characters, "…" after a cut (a
// damaged file may hold megabytes in one attribute).
QString ShortValue(const QString& text);

// Every lone LF, lone CR, CR LF and LF CR becomes CR LF (the line ends of a memo).
QString NormalizeLineEnds(const QString& text);

// ---- Reading ----------------------------------------------------------------------------

// The attribute's text (names are case-sensitive); empty when absent.
QString GetXmlAttr(const pugi::xml_node& node, const char* name);
// Integer; 0 when absent or not an integer.
int GetXmlAttrInt(const pugi::xml_node& node, const char* name);
// Integer that must lie within [low, high]: 0 when absent or not a number, as GetXmlAttrInt;
// a whole number outside the range (however long) raises "Niepoprawne <name> <value> w węźle
// <element>" with the start of the value.
int GetXmlAttrIntInRange(const pugi::xml_node& node, const char* name, int low, int high);
// True for a number other than 0 or "True" in any letter case; false otherwise.
bool GetXmlAttrBool(const pugi::xml_node& node, const char* name);
// A number with "." as the decimal separator; 0 when absent or not a number.
double GetXmlAttrFloat(const pugi::xml_node& node, const char* name);
// The value of the node's first child as the DOM gives it (line ends as LF); adjacent text
// and CDATA sections count as one value. Empty when there is no node or no child.
QString GetXmlNodeValue(const pugi::xml_node& node);
// GetXmlNodeValue trimmed; the indentation the writer put before each line of an element's
// text is taken off again.
QString GetXmlNodeText(const pugi::xml_node& node);
// The name of a node.
QString XmlNodeName(const pugi::xml_node& node);
// Every element of that name below node (node itself excluded), in document order.
std::vector<pugi::xml_node> XmlElementsByTagName(const pugi::xml_node& node, const char* name);

// A file or text that does not load: Code is the parser's status (pugi::xml_parse_status),
// or XmlErrFileNotFound for a missing file; Offset the byte where parsing stopped (-1 when
// none), Line and Column (from 1) the same place; Reason the parser's complaint in Polish.
class EXmlError : public q7::Exception {
public:
    EXmlError(const QString& message, int code, const QString& reason, qint64 offset, int line,
              int column)
        : q7::Exception(message), Code(code), Reason(reason), Offset(offset), Line(line), Column(column)
    {
    }
    int Code;
    QString Reason;
    qint64 Offset;
    int Line;
    int Column;
};

// The code the old parser gave a file that was not found.
constexpr int XmlErrFileNotFound = int(0x800C0006u);
// The code of bytes that are not text in the encoding the document declares.
constexpr int XmlErrBadEncoding = -2;

// The parser's complaint in Polish for a status (pugi::xml_parse_status).
QString XmlStatusReason(int status);
// The error of bytes that stop being read at offset: the message names the file (the document
// when fileName is empty), the reason, and the line and column of that offset in bytes.
EXmlError XmlErrorAt(const QByteArray& bytes, qint64 offset, int code, const QString& reason,
                     const QString& fileName);

// The XML module: one DOM document for all reading. Readers load a file or a text, walk the
// document and detach it again; only one document is loaded at a time.
class TFQ7CXml {
public:
    pugi::xml_document XMLDocument;

    // EXmlError when the file is missing, unreadable or not well-formed XML; the document is
    // then empty.
    void LoadFromFile(const QString& fileName);
    // Windows-1250 bytes.
    void LoadFromXml(const QByteArray& bytes);
    // A text, taken as Windows-1250 (characters outside it become "?").
    void LoadFromText(const QString& text);
    bool Active() const { return bool(XMLDocument.document_element()); }
    void Detach() { XMLDocument.reset(); }
    pugi::xml_node DocumentElement() const { return XMLDocument.document_element(); }

private:
    void parse(const QByteArray& bytes, const QString& fileName);
};

// The program's one XML module (created on first use, lives to the end).
TFQ7CXml& FQ7CXml();

// ---- Clipboard format -------------------------------------------------------------------

// Registers a clipboard format; when that fails the error box "Niepowodzenie rejestracji
// formatu CF_Q7CXP" is shown and 0 comes back.
unsigned RegisterXmlClipboardFormat(const QString& name);
// The number of the format "XQ7P Format" (0 when its registration failed).
extern const unsigned CF_Q7;
