#pragma once
// XML of the program: the writers put one tag or one line of text on each line, indented by
// nesting level, in Windows-1250 with one CR byte per line end; reading goes through one
// shared DOM document (pugixml over the raw bytes, values decoded as they are taken).
#include <q7/currency.h>
#include <q7/exception.h>

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <pugixml.hpp>

#include <cstring>
#include <memory>
#include <vector>

class QBuffer;

// ---- Writing ----------------------------------------------------------------------------
// Every writer below writes only characters XML allows: a NUL is left out of texts, and any
// other control character but TAB, LF and CR that is not trimmed away at the end of a line
// becomes "?". A character outside the code page is written as its decimal character reference
// (q7::appendCp1250XmlRefs), which every reader takes back; names are the program's own ASCII.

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
// The text as it is (characters outside the code page as references), no line end.
void WriteStreamStr(QIODevice& stream, const QString& text);
// The line "<" + name + ">" (name may carry attributes), then one level deeper.
void XmlBeginTag(QIODevice& stream, const QString& name);
// One level up, then the line "</" + name + ">".
void XmlEndTag(QIODevice& stream, const QString& name);
// Start tag, the value escaped line by line one level deeper, end tag.
void XmlTextElement(QIODevice& stream, const QString& name, const QString& value);
// How WriteCData writes the lines of its text.
enum class CDataLines {
    // Each line trimmed (blanks and control characters at both ends).
    Trimmed,
    // Each line as it stands, and a text that ends with a line break ends with an empty line:
    // the section less the CR that ends its last line is the text again (ExactCDataText).
    Exact,
};
// "<![CDATA[" directly followed by every line of text, each with one CR (empty lines kept),
// then "]]>" and CR; an empty text writes nothing. A "]]>" inside the text is split over two
// sections ("]]]]><![CDATA[>"), and a character outside the code page, which a section cannot
// hold, stands as its reference between two ("]]>&#178;<![CDATA["): a reader joins them again
// (GetXmlNodeValue).
void WriteCData(QIODevice& stream, const QString& text, CDataLines lines = CDataLines::Trimmed);
// The text a section written with CDataLines::Exact holds (its value as read): without the
// line break that ends its last line, every line ended by CR LF.
QString ExactCDataText(const QString& value);

// Writers raise this when the stream does not take the bytes.
class EXmlWriteError : public q7::Exception { using q7::Exception::Exception; };

// A start tag built in place as Windows-1250 bytes, written as XmlBeginTag writes the same text:
// for the writers of the many small elements of a large estimate, which would otherwise build
// and convert several temporary strings per line.
class TXmlTag {
public:
    // The element's name (ASCII).
    Q_ALWAYS_INLINE explicit TXmlTag(const char* name)
    {
        m_data[0] = '<';
        m_size = 1;
        Ascii(name);
        m_nameEnd = m_size;
    }
    TXmlTag(const TXmlTag&) = delete;
    TXmlTag& operator=(const TXmlTag&) = delete;

    // The attribute writers are inlined so that the length of a constant name is known where
    // it is written.

    // ` name=` and the value as XmlQuotedAttr quotes it.
    Q_ALWAYS_INLINE TXmlTag& Quoted(const char* name, QStringView value, bool breaksAsReferences = false)
    {
        attrStart(name);
        // Many values are empty (a blank mark, a missing CPV).
        if (!value.isEmpty())
            appendEscaped(value, breaksAsReferences);
        return attrEnd();
    }
    // ` name="text"`, the text as it is (numbers and other texts that need no escaping).
    Q_ALWAYS_INLINE TXmlTag& Plain(const char* name, QStringView text)
    {
        attrStart(name);
        appendText(text);
        return attrEnd();
    }
    Q_ALWAYS_INLINE TXmlTag& Plain(const char* name, const char* ascii)
    {
        attrStart(name);
        appendAscii(ascii, qsizetype(std::strlen(ascii)));
        return attrEnd();
    }
    Q_ALWAYS_INLINE TXmlTag& Number(const char* name, qint64 value)
    {
        attrStart(name);
        // Most numbers of a file (kinds, flags, groups) are one digit.
        if (quint64(value) < 10) {
            reserve(1);
            const qsizetype at = m_size;
            m_data[at] = char('0' + value);
            m_size = at + 1;
        } else {
            appendNumber(value);
        }
        return attrEnd();
    }
    // ` name="..."` with q7::floatToStr and q7::currToStr of the value (file format).
    Q_ALWAYS_INLINE TXmlTag& Float(const char* name, double value)
    {
        attrStart(name);
        appendFloat(value);
        return attrEnd();
    }
    // ` name="..."` with q7::formatFloat of the pattern and the value.
    Q_ALWAYS_INLINE TXmlTag& Float(const char* name, const QString& pattern, double value)
    {
        attrStart(name);
        appendFloat(pattern, value);
        return attrEnd();
    }
    Q_ALWAYS_INLINE TXmlTag& Curr(const char* name, q7::Currency value)
    {
        attrStart(name);
        appendCurr(value);
        return attrEnd();
    }
    // ` name="..."` with q7::formatCurr of the pattern and the value.
    Q_ALWAYS_INLINE TXmlTag& Curr(const char* name, const QString& pattern, q7::Currency value)
    {
        attrStart(name);
        appendCurr(pattern, value);
        return attrEnd();
    }
    // Where the value of the attribute written last lies in the tag, for another attribute of
    // the same value.
    struct Value {
        qsizetype at = 0;
        qsizetype size = 0;
    };
    Value LastValue() const { return m_last; }
    // ` name="..."` with the bytes of that earlier value.
    Q_ALWAYS_INLINE TXmlTag& Repeat(const char* name, Value value)
    {
        attrStart(name);
        reserve(value.size);
        const qsizetype at = m_size;
        std::memcpy(m_data + at, m_data + value.at, size_t(value.size));
        m_size = at + value.size;
        return attrEnd();
    }
    // ASCII markup as it is.
    Q_ALWAYS_INLINE TXmlTag& Ascii(const char* text)
    {
        appendAscii(text, qsizetype(std::strlen(text)));
        return *this;
    }
    // The line(s) of "<" + the tag + ">" at the indent, then one level deeper (XmlBeginTag).
    void Begin(QIODevice& stream);
    // An element without content: Begin, then XmlEndTag of the element's name.
    void Element(QIODevice& stream);

private:
    // The bytes are stored through a local pointer and the size set once: a byte stored through
    // m_data might be any member for the compiler, which would read them all again after each.
    Q_ALWAYS_INLINE void attrStart(const char* name)
    {
        const qsizetype n = qsizetype(std::strlen(name));
        reserve(n + 3);
        const qsizetype end = m_size + n + 3;
        char* p = m_data + m_size;
        p[0] = ' ';
        std::memcpy(p + 1, name, size_t(n));
        p[n + 1] = '=';
        p[n + 2] = '"';
        m_size = end;
        m_last.at = end;
    }
    Q_ALWAYS_INLINE TXmlTag& attrEnd()
    {
        reserve(1);
        const qsizetype at = m_size;
        m_last.size = at - m_last.at;
        m_data[at] = '"';
        m_size = at + 1;
        return *this;
    }
    void reserve(qsizetype n)
    {
        if (m_size + n > m_capacity)
            grow(n);
    }
    void append(const char* data, qsizetype n)
    {
        reserve(n);
        const qsizetype at = m_size;
        std::memcpy(m_data + at, data, size_t(n));
        m_size = at + n;
    }
    Q_ALWAYS_INLINE void appendAscii(const char* data, qsizetype n)
    {
        append(data, n);
        bool breaks = false;
        for (qsizetype i = 0; i < n; ++i)
            breaks |= data[i] == '\r' || data[i] == '\n';
        m_breaks |= breaks;
    }
    void grow(qsizetype n);
    void appendNumber(qint64 value);
    // Number characters (ASCII) as their bytes.
    void appendChars(const char16_t* chars, qsizetype n);
    void appendFloat(double value);
    void appendFloat(const QString& pattern, double value);
    void appendCurr(q7::Currency value);
    void appendCurr(const QString& pattern, q7::Currency value);
    void appendText(QStringView text);
    void appendEscaped(QStringView text, bool breaksAsReferences);

    // Most tags fit without an allocation.
    static constexpr qsizetype Inline = 480;
    char m_inline[Inline];
    QByteArray m_heap;
    char* m_data = m_inline;
    qsizetype m_size = 0;
    qsizetype m_capacity = Inline;
    // Whether a CR or LF byte may have been added (the tag then makes more than one line).
    bool m_breaks = false;
    // Whether a control character XML does not allow may have been added (made "?" on writing).
    bool m_controls = false;
    Value m_last;
    qsizetype m_nameEnd = 1;
};

// A write-only device in front of another that hands on what is written to it in large
// pieces: a document of many short lines then costs a few writes of the target instead of one
// a line. While one lives, the writers above add to it directly. Flush() hands on what is
// pending (EXmlWriteError when the target does not take it all); the destructor hands on what
// is left and leaves a refusal to the target's state. After a refusal nothing more is taken.
// In front of a QBuffer written at its end (as a whole file is made in memory) the bytes are
// put straight into the buffer's room and counted in piece by piece, without a copy (the
// buffer then gives no bytesWritten for them). Nothing else writes to the target meanwhile.
class TXmlOutput : public QIODevice {
public:
    explicit TXmlOutput(QIODevice& target);
    ~TXmlOutput() override;
    TXmlOutput(const TXmlOutput&) = delete;
    TXmlOutput& operator=(const TXmlOutput&) = delete;

    void Flush();
    bool isSequential() const override { return true; }

    // For the writers of this module: room for n more bytes (what is pending is handed on
    // first when they do not fit; EXmlWriteError on a refusal), then the count written there.
    char* Room(qsizetype n) { return m_size + n <= m_capacity ? m_room + m_size : makeRoom(n); }
    void Taken(qsizetype n) { m_size += n; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    char* makeRoom(qsizetype n);
    bool handOn();

    static constexpr qsizetype Piece = 1 << 16;
    QIODevice& m_target;
    // A byte buffer written at its end: the pending bytes are put straight into its spare
    // room, and handing them on only counts them in (no copy of the whole text).
    QBuffer* m_direct = nullptr;
    std::unique_ptr<char[]> m_buffer;
    char* m_room = nullptr;   // where the pending bytes go
    qsizetype m_capacity = 0;
    qsizetype m_size = 0;
    bool m_refused = false;
    TXmlOutput* m_previous = nullptr;
};

// ---- Escaping ---------------------------------------------------------------------------

// " & ' < > as entities; a NUL is left out; everything else stays. With breaksAsReferences CR,
// LF and TAB become character references, so that an attribute value keeps its line breaks (a
// parser turns raw ones into blanks), and the other control characters, which XML allows in no
// form, "?" (raw, the writers make them so).
QString XmlEscape(const QString& text, bool breaksAsReferences = false);
// XmlEscape, trimmed, in double quotes: an attribute value.
QString XmlQuotedAttr(const QString& text, bool breaksAsReferences = false);

// The start of a value quoted in a message: at most 32 characters, "…" after a cut (a
// damaged file may hold megabytes in one attribute).
QString ShortValue(const QString& text);

// A value of a file that its reader cannot take, in the readers' words: the attribute, the start
// of the value and the element.
QString DamagedValueMessage(const QString& attribute, const QString& value, const QString& element);

// Every lone LF, lone CR, CR LF and LF CR becomes CR LF (the line ends of a memo).
QString NormalizeLineEnds(const QString& text);

// ---- Names ------------------------------------------------------------------------------

// Why the text cannot be the name of an element the program writes (empty when it can), in
// Polish: "jest pusty", "nazwa nie może zaczynać się znakiem <1>", "nazwa nie może zawierać
// odstępów", "znaku <…> nie ma w stronie kodowej Windows-1250", "znak <…> jest niedozwolony w
// nazwie". A name is written as it is, in Windows-1250, and cannot hold a character reference;
// it keeps to what every XML 1.0 reader takes as a name (letters of the code page, "_", then
// also digits, "-", "." and "·"), without the colon that readers of namespaces take for a
// prefix. The readers here (pugixml over the bytes) take each such name back as written.
QString XmlNameFault(QStringView name);
inline bool IsXmlName(QStringView name)
{
    return XmlNameFault(name).isEmpty();
}

// ---- Reading ----------------------------------------------------------------------------
// Every text and name below is decoded by the codec's XML decoders, which note a byte that
// Windows-1250 leaves undefined (q7::takeCp1250XmlUndefined).

// The attribute's text (names are case-sensitive); empty when absent.
QString GetXmlAttr(const pugi::xml_node& node, const char* name);

// A number of a file's attribute converted by convert (q7::strToInt, strToFloat, strToCurr); a
// value the conversion refuses fails the reading in DamagedValueMessage's words instead of the
// conversion's own.
template <class Convert>
auto FileNumber(const pugi::xml_node& node, const char* attribute, Convert convert)
{
    const QString value = GetXmlAttr(node, attribute);
    try {
        return convert(value);
    } catch (const q7::EConvertError&) {
        throw q7::EConvertError(DamagedValueMessage(QLatin1String(attribute), value, QString::fromUtf8(node.name())));
    }
}

// The largest magnitude of a real the writers give back: the few doubles above it have 15
// significant digits that name a number beyond any double, which no reader takes.
constexpr double XmlMaxReal = 1.79769313486231e308;
inline bool IsXmlReal(double v)
{
    return v <= XmlMaxReal && v >= -XmlMaxReal;
}

// A real of a file's attribute (q7::strToFloat) that its writers give back (IsXmlReal); any other
// value fails the reading as FileNumber's conversions do.
double FileReal(const pugi::xml_node& node, const char* attribute);


// The attributes of one element read by name, each as the functions above read it. The names
// are taken in one pass when they are asked for in the order the element holds them (as the
// program writes them); any other order finds them as attribute() does. Each name is asked
// for at most once.
class TXmlAttrs {
public:
    explicit TXmlAttrs(const pugi::xml_node& node) : m_node(node), m_next(node.first_attribute()) {}

    // The raw value (entities unexpanded) of the first attribute of that name; null when absent.
    const char* Raw(const char* name);
    // GetXmlAttr.
    QString Text(const char* name) { return TextOf(Raw(name)); }
    // q7::strToIntDef of the text, without making the text.
    int IntDef(const char* name, int def) { return IntDefOf(Raw(name), def); }

    static QString TextOf(const char* raw);
    static int IntDefOf(const char* raw, int def);
    // q7::tryStrToInt, tryStrToFloat and tryStrToCurr of the text of a raw value (null: as an
    // absent attribute), with the file's number format.
    static bool TryIntOf(const char* raw, int& value);
    static bool TryFloatOf(const char* raw, double& value);
    static bool TryCurrOf(const char* raw, q7::Currency& value);
    // The first character of the text; def when the text is empty or absent.
    static QChar FirstCharOf(const char* raw, QChar def);

private:
    pugi::xml_node m_node;
    pugi::xml_attribute m_next;
    bool m_inOrder = true;
};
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
// GetXmlNodeValue and GetXmlNodeText of an element whose text may hold markup (or comments):
// every piece of text and CDATA below it, in document order, joined; the markup itself is left
// out. The same as those two for an element holding text alone.
QString GetXmlInnerValue(const pugi::xml_node& node);
QString GetXmlInnerText(const pugi::xml_node& node);
// The name of a node.
QString XmlNodeName(const pugi::xml_node& node);
// Every element of that name below node (node itself excluded), in document order.
std::vector<pugi::xml_node> XmlElementsByTagName(const pugi::xml_node& node, const char* name);
// The same below a document, given the bytes it was parsed from (as read or as parsed in
// place; none: as above). When the name occurs in them at most twice and names the document
// element, that element is the only one, found without a walk through every node.
std::vector<pugi::xml_node> XmlElementsByTagName(const pugi::xml_node& document, const char* name,
                                                 const QByteArray& text);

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
// The code of bytes that are not text in the encoding the document declares, and of an
// encoding that cannot be read.
constexpr int XmlErrBadEncoding = -2;
// The code of elements nested deeper than their reader takes.
constexpr int XmlErrTooDeep = -3;

// The parser's complaint in Polish for a status (pugi::xml_parse_status).
QString XmlStatusReason(int status);
// The error of bytes that stop being read at offset: the message names the file (the document
// when fileName is empty), the reason, and the line and column of that offset in bytes.
EXmlError XmlErrorAt(const QByteArray& bytes, qint64 offset, int code, const QString& reason,
                     const QString& fileName);
// The same at a character of a decoded text: line and column count characters, whatever the
// bytes' encoding was.
EXmlError XmlErrorAtChar(const QString& text, qsizetype index, int code, const QString& reason,
                         const QString& fileName);

// ---- Encodings of what is read ----

// How the bytes of an XML file are text, by the rules of XML: a byte-order mark, else the
// layout of "<?xml" in UTF-16 or UTF-32, else the encoding the declaration names.
enum class TXmlCharset { Utf8, Ascii, Latin1, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Cp1250, Other };

struct TXmlEncoding {
    TXmlCharset Kind = TXmlCharset::Utf8;
    // The name the file gives it (the mark's own for a byte-order mark).
    QString Name;
};

// The encoding of the bytes; `undeclared` when neither a mark nor a declaration names one.
// EXmlError (XmlErrBadEncoding) for a declaration of UTF-16 or UTF-32 in single bytes
// ("Kodowanie <…> pliku <…> nie odpowiada jego zawartości") and for an encoding no decoder
// knows ("Nieobsługiwane kodowanie <…> pliku <…>").
TXmlEncoding XmlEncodingOf(const QByteArray& bytes, const QString& fileName, TXmlCharset undeclared);
// "bajty niepoprawne w kodowaniu " and the encoding's name: the reason of bytes that are not
// text in it.
QString XmlBadBytesReason(const QString& encoding);
// The offset of the first byte that does not begin a well-formed UTF-8 character (overlong
// forms, surrogates and values past U+10FFFF included), or with asciiOnly of the first byte
// above 0x7F; -1 when there is none.
qsizetype XmlInvalidUtf8At(const QByteArray& bytes, bool asciiOnly = false);
// The text of the bytes in that encoding, a byte-order mark left out. The first character that
// is not text in it raises EXmlError (XmlErrBadEncoding) at its place.
QString XmlDecodeText(const QByteArray& bytes, const TXmlEncoding& encoding, const QString& fileName);
// The error of Windows-1250 bytes (a file parsed as they are) that hold a byte the code page
// leaves undefined, in XmlDecodeText's words: "bajty niepoprawne w kodowaniu" and the code page
// as the file names it, at the first such byte. The line and column are counted in the file read
// again when it is still as large as text (which a parse in place changed), else in text. Bytes
// without one give the message without a place.
EXmlError XmlUndefinedCp1250Error(const QByteArray& text, const QString& fileName);
// Raises that error when text holds such a byte: a pass through the bytes, for a reader that
// takes what it reads at once (the readers of whole files note the bytes as they read instead).
void RefuseUndefinedCp1250(const QByteArray& text, const QString& fileName);
// An XML text as Windows-1250 bytes for the readers of this module: a character outside the
// code page becomes a character reference in a text or an attribute value (a CDATA section is
// closed around it), which the readers expand again, and "?" in a comment, processing
// instruction or document type, which no reader takes. One in a name or elsewhere in a tag
// raises EXmlError (XmlErrBadEncoding) naming it.
QByteArray XmlTextAsCp1250(QStringView text, const QString& fileName);

// ---- Nesting ----

// How deep elements may nest in any document read here (the document element is level 1): far
// deeper than any file the program writes (an estimate's 256 levels of chapters and the few
// levels inside a position), and shallow enough for a reader that goes down a level per call.
constexpr int XmlMaxDepth = 512;

// Raises EXmlError (XmlErrTooDeep) when an element below top lies more than maxDepth levels
// below it. With `only`, just the elements of that name are counted and looked into (the
// levels a reader goes down through). The message, "Zbyt głębokie zagnieżdżenie węzłów <…>
// (więcej niż … poziomów)", names the file when given and the line of the first element too
// deep: counted in the file read again when it is still as large as text, else in text (the
// bytes parsed). The walk takes no stack of its own.
void CheckXmlDepth(const pugi::xml_node& top, int maxDepth, const QByteArray& text, const QString& fileName,
                   const char* only = nullptr);

// The XML module: one DOM document for all reading. Readers load a file or a text, walk the
// document and detach it again; only one document is loaded at a time.
class TFQ7CXml {
public:
    pugi::xml_document XMLDocument;

    // EXmlError when the file is missing, unreadable, not text in the encoding it declares,
    // not well-formed XML or nested deeper than maxDepth (CheckXmlDepth); the document is then
    // empty. A file without a byte-order mark or a declaration of another encoding is
    // Windows-1250 and parsed as it is; any other is made Windows-1250 first
    // (XmlTextAsCp1250). maxDepth 0 leaves the nesting to a reader that bounds its own descent
    // through every level of the file.
    void LoadFromFile(const QString& fileName, int maxDepth = XmlMaxDepth);
    // The same for bytes in memory; fileName names them in messages.
    void LoadFromXml(const QByteArray& bytes, const QString& fileName = QString(), int maxDepth = XmlMaxDepth);
    // A text, taken as Windows-1250 whatever its declaration says (characters outside it
    // become "?").
    void LoadFromText(const QString& text);
    bool Active() const { return bool(XMLDocument.document_element()); }
    // Frees the document and the bytes it was parsed from.
    void Detach();
    // The bytes the document was parsed from (a file's as parsed in place); empty without one.
    const QByteArray& Text() const { return m_text; }
    // The file the document was loaded from; empty for bytes or a text.
    const QString& FileName() const { return m_fileName; }
    pugi::xml_node DocumentElement() const { return XMLDocument.document_element(); }

private:
    // Bytes as pugixml takes them here: the file's own in Windows-1250, else made so (recoded
    // true).
    static QByteArray asCp1250(const QByteArray& bytes, const QString& fileName, bool& recoded);
    void parse(const QByteArray& bytes, const QString& fileName, bool detect, int maxDepth);
    // CheckXmlDepth of the document loaded (none for maxDepth 0); it is detached when refused.
    void checkDepth(const QString& fileName, const QByteArray& parsed, int maxDepth);

    // The bytes parsed (a file's parsed in place).
    QByteArray m_text;
    QString m_fileName;
};

// The program's one XML module (created on first use, lives to the end).
TFQ7CXml& FQ7CXml();

// ---- Clipboard format -------------------------------------------------------------------

// Registers a clipboard format; when that fails the error box "Niepowodzenie rejestracji
// formatu CF_Q7CXP" is shown and 0 comes back.
unsigned RegisterXmlClipboardFormat(const QString& name);
// The number of the format "XQ7P Format" (0 when its registration failed).
extern const unsigned CF_Q7;
