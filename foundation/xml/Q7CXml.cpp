#include "Q7CXml.h"

#include <OxBoxes.h>
#include <Oxutil.h>

#include <q7/clipboard.h>
#include <q7/codec.h>
#include <q7/numtext.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

thread_local QString XmlIndent;
thread_local int XmlIndentStep = 2;

namespace {

// The output device the writers of this thread add to directly, if any.
thread_local TXmlOutput* t_output = nullptr;

[[noreturn]] void writeFailed(QIODevice& stream)
{
    throw EXmlWriteError(QStringLiteral("Błąd zapisu danych XML: ") + stream.errorString());
}

void put(QIODevice& stream, const char* data, qsizetype size)
{
    if (&stream == t_output) {
        std::memcpy(t_output->Room(size), data, size_t(size));
        t_output->Taken(size);
        return;
    }
    if (stream.write(data, size) != size)
        writeFailed(stream);
}

void put(QIODevice& stream, const QByteArray& bytes)
{
    put(stream, bytes.constData(), bytes.size());
}

// The bytes of the text being written and of one line of it, kept from call to call so that
// writing a line allocates nothing (one set per thread, as the indent).
thread_local QByteArray t_text;
thread_local QByteArray t_line;

inline bool isCtrlByte(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

// A control character XML allows nowhere, raw or as a reference: all below the blank but TAB,
// LF and CR.
constexpr bool isForbiddenCtrl(unsigned c)
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

bool holdsForbiddenCtrl(const char* p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (isForbiddenCtrl(static_cast<unsigned char>(p[i])))
            return true;
    return false;
}

// Each such control character among the n bytes at p becomes "?", as a character outside the
// code page does: a file holding one is refused by other programs' readers. Done to a line once
// it is trimmed, so that one at its ends goes with the trimming as before.
void replaceForbiddenCtrl(char* p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (isForbiddenCtrl(static_cast<unsigned char>(p[i])))
            p[i] = '?';
}

// Whether the n units at p are all blanks.
bool allBlanks(const char16_t* p, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi16(' ');
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(units, blank)) != 0xFFFF)
            return false;
    }
    // The rest as the last eight units, some of them looked at again.
    if (i < n && n >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 8));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(units, blank)) == 0xFFFF;
    }
#endif
    bool blanks = true;
    for (; i < n; ++i)
        blanks &= p[i] == u' ';
    return blanks;
}

// Room a writer asks for beyond its bytes, so that blanks and short names go 16 bytes at a time.
constexpr qsizetype kSpare = 16;

// n blanks at dst, which has room for n + kSpare bytes (an indent is a few of them).
inline void putBlanks(char* dst, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i blanks = _mm_set1_epi8(' ');
    for (qsizetype i = 0; i < n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), blanks);
#else
    std::memset(dst, ' ', size_t(n));
#endif
}

// The indent's bytes into dst (room for its length): blanks, as it mostly is, are set at once.
qsizetype indentInto(const QString& indent, char* dst)
{
    const qsizetype n = indent.size();
    if (!allBlanks(reinterpret_cast<const char16_t*>(indent.constData()), n))
        return q7::encodeCp1250(indent, dst);
    std::memset(dst, ' ', size_t(n));
    return n;
}

// One line: the indent when asked, the bytes, CR.
void writeLine(QIODevice& stream, const char* bytes, qsizetype n, bool indent)
{
    const QString& ind = XmlIndent;
    const qsizetype room = (indent ? ind.size() : 0) + n + 1;
    const bool direct = &stream == t_output;
    char* dst = nullptr;
    if (direct) {
        dst = t_output->Room(room);
    } else {
        t_line.resize(room);
        dst = t_line.data();
    }
    qsizetype w = indent ? indentInto(ind, dst) : 0;
    std::memcpy(dst + w, bytes, size_t(n));
    w += n;
    dst[w++] = '\r';
    if (direct)
        t_output->Taken(w);
    else
        put(stream, dst, w);
}

// Windows-1250 text line by line, as writeLines writes the text it was encoded from: the bytes
// of CR, LF and of every character up to the blank are those characters' own, so lines, their
// trimming and the empty ones left out come out the same.
void writeByteLines(QIODevice& stream, const char* text, qsizetype n, bool indent)
{
    // A NUL ends a reader's text: it is left out, or the file would not open again. The other
    // control characters XML does not allow become "?" in each line once it is trimmed.
    QByteArray own;
    char* writable = nullptr;
    if (holdsForbiddenCtrl(text, n)) {
        own = QByteArray(text, n);
        own.removeIf([](char c) { return c == '\0'; });
        writable = own.data();
        text = writable;
        n = own.size();
    }
    const char* end = text + n;
    const char* cr = static_cast<const char*>(std::memchr(text, '\r', size_t(n)));
    const char* lf = static_cast<const char*>(std::memchr(text, '\n', size_t(n)));
    const char* start = text;
    while (start < end) {
        if (cr && cr < start)
            cr = static_cast<const char*>(std::memchr(start, '\r', size_t(end - start)));
        if (lf && lf < start)
            lf = static_cast<const char*>(std::memchr(start, '\n', size_t(end - start)));
        const char* stop = cr && (!lf || cr < lf) ? cr : (lf ? lf : end);
        const char* b = start;
        const char* e = stop;
        while (b < e && isCtrlByte(*b))
            ++b;
        while (e > b && isCtrlByte(e[-1]))
            --e;
        if (e > b) {
            if (writable)
                replaceForbiddenCtrl(writable + (b - text), e - b);
            writeLine(stream, b, e - b, indent);
        }
        start = stop + 1;
    }
}

void writeEncodedLines(QIODevice& stream, QStringView text, bool indent)
{
    QByteArray& bytes = t_text;
    bytes.resize(0);
    q7::appendCp1250XmlRefs(bytes, text);
    writeByteLines(stream, bytes.constData(), bytes.size(), indent);
}

// The ASCII characters escapeInto looks at: the control characters and the five of markup.
constexpr auto kEscaped = [] {
    std::array<bool, 0x80> escaped{};
    for (int c = 0; c < 0x20; ++c)
        escaped[size_t(c)] = true;
    for (char c : {'"', '&', '\'', '<', '>'})
        escaped[size_t(c)] = true;
    return escaped;
}();

// XmlEscape of text, encoded, into dst (room for q7::XmlRefBytesPerUnit bytes a unit); the byte
// count. A character outside the code page is its reference. A raw CR or
// LF written (only without breaksAsReferences) sets *breaks, a raw control character XML does
// not allow *controls.
qsizetype escapeInto(QStringView text, bool breaksAsReferences, char* dst, bool* breaks = nullptr,
                     bool* controls = nullptr)
{
    const char16_t* src = text.utf16();
    const qsizetype n = text.size();
    qsizetype w = 0;
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Most characters are ASCII that stays as it is: eight are taken at once, and a block
        // with others gives at least the start before the first of them. The eight bytes
        // stored always fit (w <= 8 * i and i + 8 <= n).
        if (i + 8 <= n) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            // Control characters and the non-ASCII ones, then the five markup characters.
            const __m128i ascii =
                _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
            __m128i other = _mm_andnot_si128(ascii, _mm_set1_epi16(-1));
            other = _mm_or_si128(other, _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFFE0))),
                                                        _mm_setzero_si128()));
            other = _mm_or_si128(other, _mm_cmpeq_epi16(units, _mm_set1_epi16('"')));
            other = _mm_or_si128(other, _mm_cmpeq_epi16(units, _mm_set1_epi16('&')));
            other = _mm_or_si128(other, _mm_cmpeq_epi16(units, _mm_set1_epi16('\'')));
            other = _mm_or_si128(other, _mm_cmpeq_epi16(units, _mm_set1_epi16('<')));
            other = _mm_or_si128(other, _mm_cmpeq_epi16(units, _mm_set1_epi16('>')));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + w), _mm_packus_epi16(units, units));
            const unsigned mask = unsigned(_mm_movemask_epi8(other));
            if (mask == 0) {
                w += 8;
                i += 8;
                continue;
            }
            const qsizetype lead = qsizetype(std::countr_zero(mask)) / 2;
            w += lead;
            i += lead;
        }
#endif
        const char16_t c = src[i];
        if (c < 0x80 && !kEscaped[c]) {
            dst[w++] = char(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // A run of characters outside ASCII is encoded as a whole (a pair of surrogates
            // is one reference).
            qsizetype e = i + 1;
            while (e < n && src[e] >= 0x80)
                ++e;
            w += q7::encodeCp1250XmlRefs(QStringView(src + i, e - i), dst + w);
            i = e;
            continue;
        }
        auto entity = [&](const char* e, qsizetype len) {
            std::memcpy(dst + w, e, size_t(len));
            w += len;
        };
        switch (c) {
        case u'"': entity("&quot;", 6); break;
        case u'&': entity("&amp;", 5); break;
        case u'\'': entity("&apos;", 6); break;
        case u'<': entity("&lt;", 4); break;
        case u'>': entity("&gt;", 4); break;
        case u'\r':
        case u'\n':
            if (breaksAsReferences) {
                entity(c == u'\r' ? "&#13;" : "&#10;", 5);
            } else {
                dst[w++] = char(c);
                if (breaks)
                    *breaks = true;
            }
            break;
        case u'\t':
            if (breaksAsReferences)
                entity("&#9;", 4);
            else
                dst[w++] = char(c);
            break;
        case u'\0':
            // No reader takes a NUL, raw or as a reference: it is left out.
            break;
        default:
            // The other control characters: XML allows them nowhere, not even as references.
            // As a reference one becomes "?" (as a character outside the code page); a raw one
            // is made so where its line is written, once trimmed.
            if (breaksAsReferences) {
                dst[w++] = '?';
            } else {
                dst[w++] = char(c);
                if (controls)
                    *controls = true;
            }
        }
        ++i;
    }
    return w;
}

void writeLines(QIODevice& stream, const QString& text, bool indent)
{
    writeEncodedLines(stream, text, indent);
}

QString fromValue(const pugi::xml_node& n)
{
    const char* v = n.value();
    const qsizetype size = qsizetype(std::strlen(v));
    // Text is raw (entities unexpanded) and decoded here; a CDATA section is taken as it is.
    return n.type() == pugi::node_cdata ? q7::fromCp1250XmlLiteral(v, size) : q7::fromCp1250Xml(v, size);
}

bool isText(const pugi::xml_node& n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// Blanks and tabs before and after every interior line break taken off.
QString withoutIndent(const QString& text)
{
    // A text of one line (a title, say) has nothing to take off.
    if (!text.contains(u'\n'))
        return text;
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
    if (text.isEmpty())
        return;
    QByteArray& bytes = t_text;
    bytes.resize(0);
    q7::appendCp1250XmlRefs(bytes, text);
    put(stream, bytes);
}

namespace {

// "<" or "</", the name, ">": written as WriteXmlLines writes that text (one line, unless the
// name holds a line break).
// blankIndent: the indent is known to be blanks.
void writeTagLine(QIODevice& stream, const char* open, QStringView name, const QString& ind, bool blankIndent)
{
    const qsizetype openSize = open[1] == '/' ? 2 : 1;
    if (&stream == t_output) {
        // A name of printable ASCII, as the program's names are, goes straight to the output.
        const qsizetype n = name.size();
        char* dst = t_output->Room(ind.size() + openSize + n + 2 + kSpare);
        qsizetype w = ind.size();
        if (blankIndent)
            putBlanks(dst, w);
        else
            w = indentInto(ind, dst);
        dst[w] = '<';
        dst[w + 1] = '/';
        w += openSize;
        const char16_t* src = name.utf16();
        bool plain = true;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = src[i];
            plain &= c >= 0x20 && c < 0x80;
            dst[w + i] = char(c);
        }
        if (plain) {
            w += n;
            dst[w++] = '>';
            dst[w++] = '\r';
            t_output->Taken(w);
            return;
        }
    }
    // The values of the attributes a name carries keep their characters outside the code page
    // as references; the element's name itself (up to the first blank) can hold none.
    QByteArray& bytes = t_text;
    bytes.resize(openSize + name.size() * q7::XmlRefBytesPerUnit + 1);
    char* p = bytes.data();
    std::memcpy(p, open, size_t(openSize));
    qsizetype own = 0;
    while (own < name.size() && name[own] != u' ' && name[own] != u'\t' && name[own] != u'\r' && name[own] != u'\n')
        ++own;
    qsizetype w = openSize + q7::encodeCp1250(name.first(own), p + openSize);
    w += q7::encodeCp1250XmlRefs(name.sliced(own), p + w);
    p[w++] = '>';
    if (std::memchr(p, '\r', size_t(w)) || std::memchr(p, '\n', size_t(w))) {
        writeByteLines(stream, p, w, true);
    } else {
        replaceForbiddenCtrl(p, w);
        writeLine(stream, p, w, true);
    }
}

void indentDeeper()
{
    XmlIndent.resize(XmlIndent.size() + XmlIndentStep, u' ');
}

}

void XmlBeginTag(QIODevice& stream, const QString& name)
{
    writeTagLine(stream, "<", name, XmlIndent, false);
    indentDeeper();
}

void XmlEndTag(QIODevice& stream, const QString& name)
{
    QString& indent = XmlIndent;
    // An indent of blanks loses its end: taking the start would leave the room there, and the
    // next level deeper would move the text back.
    const bool blanks = allBlanks(reinterpret_cast<const char16_t*>(indent.constData()), indent.size());
    if (blanks)
        indent.chop(XmlIndentStep);
    else
        indent.remove(0, XmlIndentStep);
    writeTagLine(stream, "</", name, indent, blanks);
}

void XmlTextElement(QIODevice& stream, const QString& name, const QString& value)
{
    XmlBeginTag(stream, name);
    // A value of one line (a title, mostly) is escaped straight into the output at an indent of
    // blanks; one with a line break takes the way below.
    const QString& ind = XmlIndent;
    if (&stream == t_output && allBlanks(reinterpret_cast<const char16_t*>(ind.constData()), ind.size())) {
        const qsizetype n = ind.size();
        char* const dst = t_output->Room(n + value.size() * q7::XmlRefBytesPerUnit + 1);
        bool breaks = false;
        bool controls = false;
        char* const text = dst + n;
        qsizetype e = escapeInto(value, false, text, &breaks, &controls);
        if (!breaks) {
            qsizetype b = 0;
            while (b < e && isCtrlByte(text[b]))
                ++b;
            while (e > b && isCtrlByte(text[e - 1]))
                --e;
            if (controls)
                replaceForbiddenCtrl(text + b, e - b);
            if (e > b) {
                if (b > 0)
                    std::memmove(text, text + b, size_t(e - b));
                std::memset(dst, ' ', size_t(n));
                text[e - b] = '\r';
                t_output->Taken(n + e - b + 1);
            }
            XmlEndTag(stream, name);
            return;
        }
    }
    QByteArray& bytes = t_text;
    bytes.resize(value.size() * q7::XmlRefBytesPerUnit);
    bytes.resize(escapeInto(value, false, bytes.data()));
    writeByteLines(stream, bytes.constData(), bytes.size(), true);
    XmlEndTag(stream, name);
}

namespace {

// The Windows-1250 bytes of a CDATA section's text, appended to out. A section holds no
// reference and ends at the first "]]>": a "]]>" of the text is split over two sections
// ("]]]]><![CDATA[>") and a character outside the code page stands as its reference between two
// ("]]>&#8364;<![CDATA["), and a reader joins the pieces again. Nothing added is a line break or a
// byte up to the blank, so the lines of the bytes and their trimming are those of the text.
void appendCDataBody(QByteArray& out, QStringView text)
{
    // Mostly a text has neither: its bytes are all (a "?" may be its own or stand for another).
    const qsizetype start = out.size();
    q7::appendCp1250(out, text);
    const char* bytes = out.constData() + start;
    const size_t size = size_t(out.size() - start);
    if (!std::memchr(bytes, '?', size) && !std::memchr(bytes, ']', size))
        return;
    out.truncate(start);
    const char16_t* src = text.utf16();
    const qsizetype n = text.size();
    qsizetype from = 0;
    // A run of the code page's characters, its "]]>" split.
    auto run = [&](qsizetype to) {
        const QStringView part(src + from, to - from);
        for (qsizetype at = 0; at < part.size();) {
            const qsizetype found = part.indexOf(u"]]>", at);
            if (found < 0) {
                q7::appendCp1250(out, part.mid(at));
                break;
            }
            q7::appendCp1250(out, part.mid(at, found - at));
            out.append("]]]]><![CDATA[>");
            at = found + 3;
        }
    };
    for (qsizetype i = 0; i < n;) {
        const char16_t c = src[i];
        if (c < 0x80 || q7::unicodeToCp1250(c) != '?') {
            ++i;
            continue;
        }
        run(i);
        const qsizetype units = QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(src[i + 1]) ? 2 : 1;
        char reference[16];
        const qsizetype size = q7::encodeCp1250XmlRefs(QStringView(src + i, units), reference);
        // What XML allows in no form stays "?" inside the section.
        if (size == 1) {
            out.append(reference[0]);
        } else {
            out.append("]]>");
            out.append(reference, size);
            out.append("<![CDATA[");
        }
        i += units;
        from = i;
    }
    run(n);
}

}

void WriteCData(QIODevice& stream, const QString& text, CDataLines lines)
{
    // An empty text is no section at all: readers take a missing child as an empty text.
    if (text.isEmpty())
        return;
    const bool trim = lines == CDataLines::Trimmed;
    // The lines of the encoded text are those of the text (CR and LF are their own bytes), so
    // they are cut and trimmed as bytes.
    QByteArray& encoded = t_text;
    encoded.resize(0);
    appendCDataBody(encoded, text);
    // A NUL would end the section for a reader: the file would not open again. The other
    // control characters XML does not allow become "?" in each line once it is trimmed.
    const bool controls = holdsForbiddenCtrl(encoded.constData(), encoded.size());
    if (controls && encoded.contains('\0')) {
        encoded.removeIf([](char c) { return c == '\0'; });
        if (encoded.isEmpty())
            return;
    }
    const char* p = encoded.constData();
    const qsizetype n = encoded.size();
    // The CR that ends the last line is the writer's own: a break the text ends with is one
    // more, empty line.
    const bool finalBreak = !trim && (p[n - 1] == '\r' || p[n - 1] == '\n');
    // Mostly the section goes straight to the output: each line there is at most its bytes
    // and one CR, so the whole fits the text's size and the markup.
    if (&stream == t_output) {
        char* const dst = t_output->Room(n + 15);
        std::memcpy(dst, "<![CDATA[", 9);
        qsizetype w = 9;
        const char* const end = p + n;
        const char* start = p;
        while (start < end) {
            const char* stop = start;
            while (stop < end && *stop != '\r' && *stop != '\n')
                ++stop;
            const char* b = start;
            const char* e = stop;
            while (trim && b < e && isCtrlByte(*b))
                ++b;
            while (trim && e > b && isCtrlByte(e[-1]))
                --e;
            std::memcpy(dst + w, b, size_t(e - b));
            if (controls)
                replaceForbiddenCtrl(dst + w, e - b);
            w += e - b;
            dst[w++] = '\r';
            if (stop < end && *stop == '\r' && stop + 1 < end && stop[1] == '\n')
                ++stop;
            start = stop + 1;
        }
        if (finalBreak)
            dst[w++] = '\r';
        std::memcpy(dst + w, "]]>\r", 4);
        t_output->Taken(w + 4);
        return;
    }
    QByteArray& bytes = t_line;
    bytes.resize(0);
    bytes.append("<![CDATA[");
    qsizetype start = 0;
    while (start < n) {
        qsizetype i = start;
        while (i < n && p[i] != '\r' && p[i] != '\n')
            ++i;
        qsizetype b = start, e = i;
        while (trim && b < e && isCtrlByte(p[b]))
            ++b;
        while (trim && e > b && isCtrlByte(p[e - 1]))
            --e;
        if (controls)
            replaceForbiddenCtrl(encoded.data() + b, e - b);
        bytes.append(p + b, e - b);
        bytes.append('\r');
        put(stream, bytes);
        bytes.resize(0);
        if (i < n && p[i] == '\r' && i + 1 < n && p[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (finalBreak)
        bytes.append('\r');
    bytes.append("]]>\r");
    put(stream, bytes);
}

QString ExactCDataText(const QString& value)
{
    // A reader gives the breaks as LF (or, from elsewhere, as CR or CR LF).
    qsizetype n = value.size();
    if (n > 0 && value[n - 1] == u'\n') {
        --n;
        if (n > 0 && value[n - 1] == u'\r')
            --n;
    } else if (n > 0 && value[n - 1] == u'\r') {
        --n;
    }
    QString text;
    text.reserve(n + n / 8);
    const QChar* const v = value.constData();
    qsizetype from = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (v[i] != u'\r' && v[i] != u'\n')
            continue;
        text.append(v + from, i - from);
        text += QLatin1String("\r\n");
        if (v[i] == u'\r' && i + 1 < n && v[i + 1] == u'\n')
            ++i;
        from = i + 1;
    }
    text.append(v + from, n - from);
    return text;
}

// ---- TXmlTag ----

void TXmlTag::grow(qsizetype n)
{
    const qsizetype capacity = std::max(m_capacity * 2, m_size + n);
    QByteArray grown(capacity, Qt::Uninitialized);
    std::memcpy(grown.data(), m_data, size_t(m_size));
    m_heap = std::move(grown);
    m_data = m_heap.data();
    m_capacity = capacity;
}

void TXmlTag::appendNumber(qint64 value)
{
    reserve(24);
    m_size = std::to_chars(m_data + m_size, m_data + m_capacity, value).ptr - m_data;
}

namespace {

// The text of a number (ASCII in the file format) as bytes.
qsizetype numberBytes(const char16_t* chars, qsizetype n, char* dst)
{
    for (qsizetype i = 0; i < n; ++i) {
        if (chars[i] >= 0x80)
            return q7::encodeCp1250(QStringView(chars, n), dst);
        dst[i] = char(chars[i]);
    }
    return n;
}

}

void TXmlTag::appendChars(const char16_t* chars, qsizetype n)
{
    reserve(n);
    m_size += numberBytes(chars, n, m_data + m_size);
}

void TXmlTag::appendFloat(double value)
{
    char16_t chars[q7::NumberChars];
    appendChars(chars, q7::floatToChars(value, chars));
}

void TXmlTag::appendFloat(const QString& pattern, double value)
{
    char16_t chars[q7::NumberChars];
    if (const qsizetype n = q7::formatFloatChars(pattern, value, chars); n >= 0)
        appendChars(chars, n);
    else
        appendText(q7::formatFloat(pattern, value));
}

void TXmlTag::appendCurr(q7::Currency value)
{
    char16_t chars[q7::NumberChars];
    appendChars(chars, q7::currToChars(value, chars));
}

void TXmlTag::appendCurr(const QString& pattern, q7::Currency value)
{
    char16_t chars[q7::NumberChars];
    if (const qsizetype n = q7::formatCurrChars(pattern, value, chars); n >= 0)
        appendChars(chars, n);
    else
        appendText(q7::formatCurr(pattern, value));
}

void TXmlTag::appendText(QStringView text)
{
    reserve(text.size() * q7::XmlRefBytesPerUnit);
    char* at = m_data + m_size;
    const qsizetype n = q7::encodeCp1250XmlRefs(text, at);
    m_size += n;
    for (qsizetype i = 0; i < n; ++i) {
        m_breaks |= at[i] == '\r' || at[i] == '\n';
        m_controls |= isForbiddenCtrl(static_cast<unsigned char>(at[i]));
    }
}

void TXmlTag::appendEscaped(QStringView text, bool breaksAsReferences)
{
    // XmlQuotedAttr: escaped, then trimmed of what is up to the blank (bytes of those
    // characters only) at both ends.
    reserve(text.size() * q7::XmlRefBytesPerUnit);
    char* at = m_data + m_size;
    // A short value of ASCII that stays as it is (a code, a number, a symbol) is copied here;
    // of what is trimmed it can only hold blanks.
    if (text.size() < 16) {
        const char16_t* src = text.utf16();
        const qsizetype n = text.size();
        qsizetype i = 0;
        for (; i < n; ++i) {
            const char16_t c = src[i];
            if (c >= 0x80 || kEscaped[c])
                break;
            at[i] = char(c);
        }
        if (i == n) {
            qsizetype b = 0, e = n;
            while (b < e && at[b] == ' ')
                ++b;
            while (e > b && at[e - 1] == ' ')
                --e;
            if (b > 0)
                std::memmove(at, at + b, size_t(e - b));
            m_size += e - b;
            return;
        }
    }
    const qsizetype n = escapeInto(text, breaksAsReferences, at, &m_breaks, &m_controls);
    qsizetype b = 0, e = n;
    while (b < e && isCtrlByte(at[b]))
        ++b;
    while (e > b && isCtrlByte(at[e - 1]))
        --e;
    if (b > 0)
        std::memmove(at, at + b, size_t(e - b));
    m_size += e - b;
}

void TXmlTag::Begin(QIODevice& stream)
{
    append(">", 1);
    // Between "<" and ">" only a line break inside a value makes more than one line.
    if (m_breaks && (std::memchr(m_data, '\r', size_t(m_size)) || std::memchr(m_data, '\n', size_t(m_size)))) {
        writeByteLines(stream, m_data, m_size, true);
    } else {
        if (m_controls)
            replaceForbiddenCtrl(m_data, m_size);
        writeLine(stream, m_data, m_size, true);
    }
    indentDeeper();
}

void TXmlTag::Element(QIODevice& stream)
{
    QString& ind = XmlIndent;
    const qsizetype step = XmlIndentStep;
    const qsizetype n = ind.size();
    // Written to an output device at an indent of blanks, the two lines go at once and the
    // indent, which would come back as it was, is left alone.
    if (&stream != t_output || m_breaks || step < 0
        || !allBlanks(reinterpret_cast<const char16_t*>(ind.constData()), n)) {
        Begin(stream);
        XmlEndTag(stream, QString::fromLatin1(m_data + 1, m_nameEnd - 1));
        return;
    }
    const qsizetype name = m_nameEnd - 1;
    if (m_controls)
        replaceForbiddenCtrl(m_data, m_size);
    char* dst = t_output->Room(2 * n + m_size + name + 6 + kSpare);
    putBlanks(dst, n);
    qsizetype w = n;
    std::memcpy(dst + w, m_data, size_t(m_size));
    w += m_size;
    dst[w++] = '>';
    dst[w++] = '\r';
    putBlanks(dst + w, n);
    w += n;
    dst[w++] = '<';
    dst[w++] = '/';
#if defined(__SSE2__)
    // A name is a few bytes: 16 of the tag go at once (the tag holds more than its name and
    // has room for more than 16).
    if (name <= 16 && m_capacity > 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_data + 1)));
    } else
#endif
    std::memcpy(dst + w, m_data + 1, size_t(name));
    w += name;
    dst[w++] = '>';
    dst[w++] = '\r';
    t_output->Taken(w);
}

// ---- TXmlOutput ----

TXmlOutput::TXmlOutput(QIODevice& target) : m_target(target), m_previous(t_output)
{
    auto* buffer = qobject_cast<QBuffer*>(&target);
    if (buffer && buffer->isWritable() && !buffer->isTextModeEnabled() && buffer->pos() == buffer->buffer().size()) {
        m_direct = buffer;
    } else {
        m_buffer = std::make_unique<char[]>(size_t(Piece * 2));
        m_room = m_buffer.get();
        m_capacity = Piece * 2;
    }
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    t_output = this;
}

TXmlOutput::~TXmlOutput()
{
    t_output = m_previous;
    handOn();
}

char* TXmlOutput::makeRoom(qsizetype n)
{
    // What is pending goes first; a piece larger than the buffer gets a larger buffer.
    if (!handOn())
        writeFailed(*this);
    if (m_direct) {
        // Room at the end of the target's bytes, in pieces as large as the buffer's.
        QByteArray& bytes = m_direct->buffer();
        const qsizetype room = std::max(n, Piece * 2);
        bytes.reserve(bytes.size() + room);
        m_room = bytes.data() + bytes.size();
        m_capacity = room;
        return m_room;
    }
    if (n > m_capacity) {
        m_buffer = std::make_unique<char[]>(size_t(n));
        m_room = m_buffer.get();
        m_capacity = n;
    }
    return m_room;
}

bool TXmlOutput::handOn()
{
    if (m_refused)
        return false;
    if (m_size == 0)
        return true;
    if (m_direct) {
        // The bytes are in place: the target's size and position take them in. A copy of
        // the target's bytes made meanwhile shares the block they lie in, and is left as it was.
        QByteArray& bytes = m_direct->buffer();
        if (bytes.isDetached())
            bytes.resize(bytes.size() + m_size);
        else
            bytes.append(m_room, m_size);
        m_direct->seek(bytes.size());
        m_size = 0;
        m_room = nullptr;
        m_capacity = 0;
        return true;
    }
    if (m_target.write(m_room, m_size) != m_size) {
        m_refused = true;
        setErrorString(m_target.errorString());
        return false;
    }
    m_size = 0;
    return true;
}

void TXmlOutput::Flush()
{
    if (!handOn())
        writeFailed(*this);
}

qint64 TXmlOutput::writeData(const char* data, qint64 len)
{
    if (m_refused)
        return -1;
    try {
        std::memcpy(Room(qsizetype(len)), data, size_t(len));
        Taken(qsizetype(len));
    } catch (const EXmlWriteError&) {
        return -1;
    }
    return len;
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
        case u'\0':
            // No reader takes a NUL, raw or as a reference: it is left out.
            break;
        default:
            // The other control characters XML allows nowhere, not even as references: as a
            // reference one becomes "?"; a raw one stays for the writers, which make it "?" once
            // its line is trimmed.
            if (breaksAsReferences && isForbiddenCtrl(c.unicode()))
                out += u'?';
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

QString DamagedValueMessage(const QString& attribute, const QString& value, const QString& element)
{
    return QStringLiteral("Niepoprawna wartość atrybutu %1 <%2> w węźle <%3>").arg(attribute, ShortValue(value), element);
}

double FileReal(const pugi::xml_node& node, const char* attribute)
{
    const QString value = GetXmlAttr(node, attribute);
    double v = 0;
    if (!q7::tryStrToFloat(value, v) || !IsXmlReal(v))
        throw q7::EConvertError(DamagedValueMessage(QLatin1String(attribute), value, QString::fromUtf8(node.name())));
    return v;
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

namespace {

// A letter of Windows-1250 that both editions of XML 1.0 take to begin a name: ASCII letters and
// the Latin letters from U+00C0 (the code page has none that either edition leaves out). The
// spacing accents of the code page (U+02C7 and on) and "µ" are no name characters in the older
// edition, "€" and "™" only in the newer.
bool XmlNameStart(char32_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'
           || (c >= 0xC0 && c <= 0x17F && c != 0xD7 && c != 0xF7);
}

bool XmlNameChar(char32_t c)
{
    return XmlNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7;
}

// A character as a message quotes it: "<&>", or "U+0009" for one that shows as nothing.
QString QuotedChar(char32_t c)
{
    const QString text = QString::fromUcs4(&c, 1);
    if (QChar::isPrint(c) && !QChar::isSpace(c))
        return u'<' + text + u'>';
    return QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
}

}

QString XmlNameFault(QStringView name)
{
    if (name.isEmpty())
        return QStringLiteral("jest pusty");
    bool first = true;
    for (qsizetype i = 0; i < name.size(); first = false) {
        char32_t c = name.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            units = 2;
        }
        i += units;
        if (QChar::isSpace(c))
            return QStringLiteral("nazwa nie może zawierać odstępów");
        // A name is written as its bytes: a character reference there is no name.
        if (c > 0xFFFF || !q7::isCp1250Text(name.mid(i - units, units)))
            return QStringLiteral("znaku %1 nie ma w stronie kodowej Windows-1250").arg(QuotedChar(c));
        if (first && !XmlNameStart(c) && XmlNameChar(c))
            return QStringLiteral("nazwa nie może zaczynać się znakiem %1").arg(QuotedChar(c));
        if (!XmlNameChar(c))
            return QStringLiteral("znak %1 jest niedozwolony w nazwie").arg(QuotedChar(c));
    }
    return {};
}

QString GetXmlAttr(const pugi::xml_node& node, const char* name)
{
    const pugi::xml_attribute a = node.attribute(name);
    if (!a)
        return {};
    const char* v = a.value();
    return q7::fromCp1250Xml(v, qsizetype(std::strlen(v)));
}

namespace {

// Calls f with the text of a raw value; a short value is decoded on the stack (the text then
// lives only for the call).
template <typename F>
auto withText(const char* raw, F f)
{
    if (!raw)
        return f(QString());
    const qsizetype n = qsizetype(std::strlen(raw));
    constexpr qsizetype Short = 64;
    if (n > Short)
        return f(q7::fromCp1250Xml(raw, n));
    char16_t units[Short];
    const qsizetype w = q7::decodeCp1250Xml(raw, n, units);
    return f(QString::fromRawData(reinterpret_cast<const QChar*>(units), w));
}

}

const char* TXmlAttrs::Raw(const char* name)
{
    if (m_inOrder && m_next && std::strcmp(m_next.name(), name) == 0) {
        const char* v = m_next.value();
        m_next = m_next.next_attribute();
        return v;
    }
    m_inOrder = false;
    const pugi::xml_attribute a = m_node.attribute(name);
    return a ? a.value() : nullptr;
}

QString TXmlAttrs::TextOf(const char* raw)
{
    return raw ? q7::fromCp1250Xml(raw, qsizetype(std::strlen(raw))) : QString();
}

namespace {

// A raw value that is a plain decimal number: [-]digits[.digits] in ASCII with at least one
// digit and nothing else (no blanks, plus signs, exponents, references or other bytes). Its
// text is its bytes, and the number readers below give it the value the text readers give.
struct PlainNumber {
    bool negative = false;
    const char* whole = nullptr;   // the digits before the point
    int wholeDigits = 0;
    const char* fraction = nullptr;
    int fractionDigits = 0;
    bool point = false;
};

bool plainNumber(const char* raw, PlainNumber& n)
{
    const char* p = raw;
    if (*p == '-') {
        n.negative = true;
        ++p;
    }
    n.whole = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    n.wholeDigits = int(p - n.whole);
    if (*p == '.') {
        n.point = true;
        n.fraction = ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        n.fractionDigits = int(p - n.fraction);
    }
    return *p == 0 && n.wholeDigits + n.fractionDigits > 0;
}

}

int TXmlAttrs::IntDefOf(const char* raw, int def)
{
    int v = 0;
    return TryIntOf(raw, v) ? v : def;
}

bool TXmlAttrs::TryIntOf(const char* raw, int& value)
{
    // Nine digits always fit.
    PlainNumber n;
    if (raw && plainNumber(raw, n) && !n.point && n.wholeDigits <= 9) {
        int v = 0;
        for (int i = 0; i < n.wholeDigits; ++i)
            v = v * 10 + (n.whole[i] - '0');
        value = n.negative ? -v : v;
        return true;
    }
    return withText(raw, [&value](const QString& text) { return q7::tryStrToInt(text, value); });
}

bool TXmlAttrs::TryFloatOf(const char* raw, double& value)
{
    // A short plain number is read correctly rounded, as the text reader reads its digits;
    // "-0" is plain 0 there.
    PlainNumber n;
    if (raw && plainNumber(raw, n) && n.wholeDigits + n.fractionDigits <= 24) {
        double v = 0;
        const char* end = raw + std::strlen(raw);
        const auto r = std::from_chars(raw, end, v);
        if (r.ec == std::errc() && r.ptr == end) {
            value = v == 0 ? 0.0 : v;
            return true;
        }
    }
    return withText(raw, [&value](const QString& text) { return q7::tryStrToFloat(text, value, q7::fileFormat()); });
}

bool TXmlAttrs::TryCurrOf(const char* raw, q7::Currency& value)
{
    // Four decimals, the fifth rounding the amount away from zero, as the text reader rounds.
    PlainNumber n;
    if (raw && plainNumber(raw, n) && n.wholeDigits <= 14) {
        int64_t mag = 0;
        for (int i = 0; i < n.wholeDigits; ++i)
            mag = mag * 10 + (n.whole[i] - '0');
        for (int i = 0; i < 4; ++i)
            mag = mag * 10 + (i < n.fractionDigits ? n.fraction[i] - '0' : 0);
        if (n.fractionDigits > 4 && n.fraction[4] >= '5')
            ++mag;
        value = q7::Currency::fromRaw(n.negative ? -mag : mag);
        return true;
    }
    return withText(raw, [&value](const QString& text) { return q7::tryStrToCurr(text, value, q7::fileFormat()); });
}

QChar TXmlAttrs::FirstCharOf(const char* raw, QChar def)
{
    return withText(raw, [def](const QString& text) { return text.isEmpty() ? def : text.at(0); });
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
    // One piece of text (a title, say) is decoded, unindented and trimmed in one buffer.
    const pugi::xml_node child = node ? node.first_child() : pugi::xml_node();
    if (child.type() == pugi::node_pcdata && !isText(child.next_sibling())) {
        const char* raw = child.value();
        const qsizetype n = qsizetype(std::strlen(raw));
        QVarLengthArray<char16_t, 256> buffer(n);
        char16_t* text = buffer.data();
        const qsizetype size = q7::decodeCp1250Xml(raw, n, text);
        // withoutIndent in place.
        qsizetype w = 0;
        for (qsizetype i = 0; i < size;) {
            const char16_t c = text[i];
            if (c == u'\n') {
                while (w > 0 && (text[w - 1] == u' ' || text[w - 1] == u'\t'))
                    --w;
                text[w++] = c;
                ++i;
                while (i < size && (text[i] == u' ' || text[i] == u'\t'))
                    ++i;
                continue;
            }
            text[w++] = c;
            ++i;
        }
        qsizetype b = 0, e = w;
        while (b < e && text[b] <= 0x20)
            ++b;
        while (e > b && text[e - 1] <= 0x20)
            --e;
        if (e > b)
            return QString(reinterpret_cast<const QChar*>(text + b), e - b);
    }
    return TrimCtrl(firstChildValue(node, withoutIndent));
}

namespace {

// Whether the node holds nothing but text and CDATA sections (or nothing).
bool holdsTextOnly(const pugi::xml_node& node)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (!isText(c))
            return false;
    return true;
}

// Every text and CDATA section below node in document order, pcdataFix applied to text (not
// CDATA); the markup, comments and processing instructions among them left out. Markup may nest
// as deep as the file does: the walk takes no stack.
template <typename Fix>
QString innerValue(const pugi::xml_node& node, Fix pcdataFix)
{
    QString value;
    pugi::xml_node n = node.first_child();
    while (n) {
        if (isText(n)) {
            value += n.type() == pugi::node_pcdata ? pcdataFix(fromValue(n)) : fromValue(n);
        } else if (n.type() == pugi::node_element && n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (!n.next_sibling()) {
            n = n.parent();
            if (n == node)
                return value;
        }
        n = n.next_sibling();
    }
    return value;
}

}

QString GetXmlInnerValue(const pugi::xml_node& node)
{
    if (!node || holdsTextOnly(node))
        return GetXmlNodeValue(node);
    return innerValue(node, [](QString s) { return s; });
}

QString GetXmlInnerText(const pugi::xml_node& node)
{
    if (!node || holdsTextOnly(node))
        return GetXmlNodeText(node);
    return TrimCtrl(innerValue(node, withoutIndent));
}

QString XmlNodeName(const pugi::xml_node& node)
{
    const char* n = node.name();
    return q7::fromCp1250XmlLiteral(n, qsizetype(std::strlen(n)));
}

std::vector<pugi::xml_node> XmlElementsByTagName(const pugi::xml_node& node, const char* name)
{
    std::vector<pugi::xml_node> found;
    struct Walker : pugi::xml_tree_walker {
        const char* name;
        std::vector<pugi::xml_node>* found;
        bool for_each(pugi::xml_node& n) override
        {
            // The name first: texts have none, and a large estimate has a few hundred
            // thousand nodes.
            const char* own = n.name();
            if (own[0] == name[0] && std::strcmp(own, name) == 0 && n.type() == pugi::node_element)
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

std::vector<pugi::xml_node> XmlElementsByTagName(const pugi::xml_node& document, const char* name,
                                                 const QByteArray& text)
{
    pugi::xml_node top;
    if (document.type() == pugi::node_document) {
        for (pugi::xml_node n = document.first_child(); n && !top; n = n.next_sibling())
            top = n.type() == pugi::node_element ? n : pugi::xml_node();
    }
    if (text.isEmpty() || !top || std::strcmp(top.name(), name) != 0)
        return XmlElementsByTagName(document, name);
    // Every element of the name has it in its start tag ("<" or, parsed in place, a 0 before
    // it) and, unless empty, in its end tag ("/" before it), each time as a whole name. The
    // parse only ever ends a name in place, never joins one. Twice at most: the top one alone.
    const size_t length = std::strlen(name);
    const char* const begin = text.constData();
    const char* const end = begin + text.size();
    const char* at = begin;
    int count = 0;
    while (count <= 2 && (at = static_cast<const char*>(memmem(at, size_t(end - at), name, length)))) {
        const char before = at == begin ? ' ' : at[-1];
        const char after = at + length == end ? '\0' : at[length];
        const bool tagName = (before == '<' || before == '/' || before == '\0')
                             && (after == '>' || after == '/' || after == '\0' || after == ' ' || after == '\t'
                                 || after == '\r' || after == '\n');
        count += tagName ? 1 : 0;
        at += length;
    }
    if (count > 2)
        return XmlElementsByTagName(document, name);
    return {top};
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

namespace {

// The place of the first NUL byte when it, and not a fault before it, stopped the parse; -1
// otherwise. The parser takes a NUL for the end of the text and complains wherever that leaves
// it (at the file's end when no element began before it). With the NULs blanked, a parse that
// still fails before the first of them shows a fault of its own there.
qint64 NulFault(const QByteArray& bytes, unsigned options)
{
    const qsizetype first = bytes.indexOf('\0');
    if (first < 0)
        return -1;
    QByteArray blanked = bytes;
    blanked.replace('\0', ' ');
    pugi::xml_document doc;
    const pugi::xml_parse_result r = doc.load_buffer(blanked.constData(), size_t(blanked.size()), options, pugi::encoding_utf8);
    return !r && qint64(r.offset) < first ? -1 : first;
}

EXmlError ParseError(const QByteArray& bytes, const pugi::xml_parse_result& r, unsigned options, const QString& fileName)
{
    const qint64 nul = NulFault(bytes, options);
    if (nul >= 0)
        return XmlErrorAt(bytes, nul, XmlErrBadEncoding, QStringLiteral("niedozwolony znak NUL"), fileName);
    return XmlErrorAt(bytes, qint64(r.offset), int(r.status), statusReason(r.status), fileName);
}

}

EXmlError XmlErrorAtChar(const QString& text, qsizetype index, int code, const QString& reason,
                         const QString& fileName)
{
    return XmlErrorAt(text.left(index).toLatin1(), index, code, reason, fileName);
}

// ---- Encodings ----

namespace {

// " pliku <name>", or " dokumentu XML" for bytes without a file.
QString ofFile(const QString& fileName)
{
    return fileName.isEmpty() ? QStringLiteral(" dokumentu XML") : QStringLiteral(" pliku <") + fileName + u'>';
}

// The encoding the XML declaration names; empty without one.
QString declaredEncoding(const QByteArray& bytes)
{
    // The declaration is ASCII and comes first.
    const QByteArray head = bytes.left(512);
    qsizetype start = 0;
    while (start < head.size() && (head[start] == ' ' || head[start] == '\t' || head[start] == '\r' || head[start] == '\n'))
        ++start;
    if (!head.mid(start).startsWith("<?xml"))
        return {};
    const qsizetype end = head.indexOf("?>", start);
    if (end < 0)
        return {};
    static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(head.mid(start, end - start)));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

QString charsetName(TXmlCharset kind)
{
    switch (kind) {
    case TXmlCharset::Utf8: return QStringLiteral("UTF-8");
    case TXmlCharset::Ascii: return QStringLiteral("US-ASCII");
    case TXmlCharset::Latin1: return QStringLiteral("ISO-8859-1");
    case TXmlCharset::Utf16LE:
    case TXmlCharset::Utf16BE: return QStringLiteral("UTF-16");
    case TXmlCharset::Utf32LE:
    case TXmlCharset::Utf32BE: return QStringLiteral("UTF-32");
    case TXmlCharset::Cp1250: return QStringLiteral("Windows-1250");
    case TXmlCharset::Other: break;
    }
    return {};
}

// The index of the first character a decoder could not make of the bytes (the replacement
// character, or half of a surrogate pair); -1 when there is none.
qsizetype undecodedAt(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QChar::ReplacementCharacter || c.isLowSurrogate())
            return i;
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return i;
            ++i;
        }
    }
    return -1;
}

[[noreturn]] void badBytesAt(const QString& text, qsizetype index, const TXmlEncoding& encoding, const QString& fileName)
{
    throw XmlErrorAtChar(text, index, XmlErrBadEncoding, XmlBadBytesReason(encoding.Name), fileName);
}

}

TXmlEncoding XmlEncodingOf(const QByteArray& b, const QString& fileName, TXmlCharset undeclared)
{
    auto starts = [&](const char* p, qsizetype n) { return b.startsWith(QByteArrayView(p, n)); };
    if (starts("\xEF\xBB\xBF", 3))
        return {TXmlCharset::Utf8, QStringLiteral("UTF-8")};
    if (starts("\xFF\xFE\0\0", 4) || starts("<\0\0\0", 4))
        return {TXmlCharset::Utf32LE, QStringLiteral("UTF-32")};
    if (starts("\0\0\xFE\xFF", 4) || starts("\0\0\0<", 4))
        return {TXmlCharset::Utf32BE, QStringLiteral("UTF-32")};
    // "<" in UTF-16 is taken as UTF-16 even without a mark, as the parser itself does.
    if (starts("\xFF\xFE", 2) || starts("<\0", 2))
        return {TXmlCharset::Utf16LE, QStringLiteral("UTF-16")};
    if (starts("\xFE\xFF", 2) || starts("\0<", 2))
        return {TXmlCharset::Utf16BE, QStringLiteral("UTF-16")};

    const QString name = declaredEncoding(b);
    const QString key = name.toLower();
    auto is = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (key == QLatin1String(n))
                return true;
        return false;
    };
    if (key.isEmpty())
        return {undeclared, charsetName(undeclared)};
    if (is({"utf-8", "utf8"}))
        return {TXmlCharset::Utf8, QStringLiteral("UTF-8")};
    if (is({"us-ascii", "ascii"}))
        return {TXmlCharset::Ascii, name};
    if (is({"iso-8859-1", "iso_8859-1", "latin1", "latin-1", "l1"}))
        return {TXmlCharset::Latin1, name};
    if (is({"windows-1250", "cp1250", "x-cp1250"}))
        return {TXmlCharset::Cp1250, name};
    if (key.startsWith(QLatin1String("utf-16")) || key.startsWith(QLatin1String("utf-32"))
        || key.startsWith(QLatin1String("ucs-")) || is({"utf16", "utf32"})) {
        const QString reason = QStringLiteral("kodowanie <") + name + QStringLiteral("> nie odpowiada zawartości");
        throw EXmlError(QStringLiteral("Kodowanie <") + name + u'>' + ofFile(fileName)
                            + QStringLiteral(" nie odpowiada jego zawartości"),
                        XmlErrBadEncoding, reason, -1, 0, 0);
    }
    if (!QStringDecoder(name.toLatin1().constData()).isValid())
        throw EXmlError(QStringLiteral("Nieobsługiwane kodowanie <") + name + u'>' + ofFile(fileName), XmlErrBadEncoding,
                        QStringLiteral("nieobsługiwane kodowanie <") + name + u'>', -1, 0, 0);
    return {TXmlCharset::Other, name};
}

QString XmlBadBytesReason(const QString& encoding)
{
    return QStringLiteral("bajty niepoprawne w kodowaniu ") + encoding;
}

qsizetype XmlInvalidUtf8At(const QByteArray& bytes, bool asciiOnly)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (asciiOnly)
            return i;
        int len = 0;
        char32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return i;
        }
        if (i + len > n)
            return i;
        for (int k = 1; k < len; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return i;
        i += len;
    }
    return -1;
}

QString XmlDecodeText(const QByteArray& bytes, const TXmlEncoding& encoding, const QString& fileName)
{
    QString text;
    switch (encoding.Kind) {
    case TXmlCharset::Utf8:
    case TXmlCharset::Ascii: {
        const qsizetype at = XmlInvalidUtf8At(bytes, encoding.Kind == TXmlCharset::Ascii);
        if (at >= 0) {
            const QString head = QString::fromUtf8(bytes.constData(), at);
            badBytesAt(head, head.size(), encoding, fileName);
        }
        text = QString::fromUtf8(bytes);
        break;
    }
    case TXmlCharset::Latin1:
        text = QString::fromLatin1(bytes);
        break;
    case TXmlCharset::Cp1250:
        // Bytes the code page leaves undefined come back as the replacement character.
        text = q7::fromCp1250(bytes);
        if (const qsizetype at = undecodedAt(text); at >= 0)
            badBytesAt(text, at, encoding, fileName);
        break;
    case TXmlCharset::Utf16LE:
    case TXmlCharset::Utf16BE:
    case TXmlCharset::Utf32LE:
    case TXmlCharset::Utf32BE:
    case TXmlCharset::Other: {
        QStringDecoder d = [&] {
            switch (encoding.Kind) {
            case TXmlCharset::Utf16LE: return QStringDecoder(QStringConverter::Utf16LE);
            case TXmlCharset::Utf16BE: return QStringDecoder(QStringConverter::Utf16BE);
            case TXmlCharset::Utf32LE: return QStringDecoder(QStringConverter::Utf32LE);
            case TXmlCharset::Utf32BE: return QStringDecoder(QStringConverter::Utf32BE);
            default: return QStringDecoder(encoding.Name.toLatin1().constData());
            }
        }();
        text = d(bytes);
        qsizetype at = undecodedAt(text);
        if (d.hasError() && at < 0)
            at = text.size();
        if (at >= 0)
            badBytesAt(text, at, encoding, fileName);
        break;
    }
    }
    // A byte-order mark is no part of the text.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

EXmlError XmlUndefinedCp1250Error(const QByteArray& text, const QString& fileName)
{
    // Parsed in place, the bytes lost their quotes and some line breaks to the parse.
    QByteArray original;
    if (!fileName.isEmpty()) {
        if (QFile again(fileName); again.open(QIODevice::ReadOnly) && again.size() == text.size())
            original = again.readAll();
    }
    if (original.size() != text.size())
        original = text;
    QString encoding = charsetName(TXmlCharset::Cp1250);
    try {
        const TXmlEncoding declared = XmlEncodingOf(original, fileName, TXmlCharset::Cp1250);
        if (declared.Kind == TXmlCharset::Cp1250)
            encoding = declared.Name;
    } catch (const EXmlError&) {
        // a declaration the parse spoilt: the code page's own name
    }
    const QString reason = XmlBadBytesReason(encoding);
    const auto* b = reinterpret_cast<const unsigned char*>(original.constData());
    for (qsizetype i = 0; i < original.size(); ++i) {
        if (q7::cp1250ToUnicode(b[i]) == 0xFFFD)
            return XmlErrorAt(original, i, XmlErrBadEncoding, reason, fileName);
    }
    const QString message = fileName.isEmpty()
        ? QStringLiteral("Niepoprawny dokument XML: ") + reason
        : QStringLiteral("Niepoprawny plik XML <") + fileName + QStringLiteral(">: ") + reason;
    return EXmlError(message, XmlErrBadEncoding, reason, -1, 0, 0);
}

void RefuseUndefinedCp1250(const QByteArray& text, const QString& fileName)
{
    const auto* b = reinterpret_cast<const unsigned char*>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (q7::cp1250ToUnicode(b[i]) == 0xFFFD)
            throw XmlUndefinedCp1250Error(text, fileName);
    }
}

QByteArray XmlTextAsCp1250(QStringView text, const QString& fileName)
{
    // Where each character stands decides what one outside the code page becomes.
    enum class In { Text, Tag, Value, Comment, CData, Pi, Doctype, SubsetComment, SubsetPi };
    In in = In::Text;
    char16_t quote = 0;   // the quote of an attribute value, or open in a document type
    int brackets = 0;     // of a document type's internal subset
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    QByteArray out;
    out.reserve(n + n / 16 + 16);
    auto at = [&](qsizetype i, const char* ascii) {
        for (qsizetype k = 0; ascii[k]; ++k)
            if (i + k >= n || s[i + k] != char16_t(ascii[k]))
                return false;
        return true;
    };
    auto take = [&](qsizetype& i, const char* ascii, In next) {
        out += ascii;
        i += qsizetype(std::strlen(ascii));
        in = next;
    };
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = s[i];
        if (c < 0x80) {
            switch (in) {
            case In::Text:
                if (c == u'<') {
                    if (at(i, "<!--")) {
                        take(i, "<!--", In::Comment);
                        continue;
                    }
                    if (at(i, "<![CDATA[")) {
                        take(i, "<![CDATA[", In::CData);
                        continue;
                    }
                    if (at(i, "<?")) {
                        take(i, "<?", In::Pi);
                        continue;
                    }
                    if (at(i, "<!")) {
                        take(i, "<!", In::Doctype);
                        quote = 0;
                        brackets = 0;
                        continue;
                    }
                    in = In::Tag;
                }
                break;
            case In::Tag:
                if (c == u'"' || c == u'\'') {
                    in = In::Value;
                    quote = c;
                } else if (c == u'>') {
                    in = In::Text;
                }
                break;
            case In::Value:
                if (c == quote)
                    in = In::Tag;
                break;
            case In::Comment:
                if (at(i, "-->")) {
                    take(i, "-->", In::Text);
                    continue;
                }
                break;
            case In::CData:
                if (at(i, "]]>")) {
                    take(i, "]]>", In::Text);
                    continue;
                }
                break;
            case In::Pi:
                if (at(i, "?>")) {
                    take(i, "?>", In::Text);
                    continue;
                }
                break;
            case In::Doctype:
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (at(i, "<!--")) {
                    // A comment or a processing instruction (of the internal subset) may hold a
                    // quote or a bracket of its own: it is passed over whole, as the parser does.
                    take(i, "<!--", In::SubsetComment);
                    continue;
                } else if (at(i, "<?")) {
                    take(i, "<?", In::SubsetPi);
                    continue;
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'[') {
                    ++brackets;
                } else if (c == u']') {
                    --brackets;
                } else if (c == u'>' && brackets <= 0) {
                    in = In::Text;
                }
                break;
            case In::SubsetComment:
                if (at(i, "-->")) {
                    take(i, "-->", In::Doctype);
                    continue;
                }
                break;
            case In::SubsetPi:
                if (at(i, "?>")) {
                    take(i, "?>", In::Doctype);
                    continue;
                }
                break;
            }
            out += char(c);
            ++i;
            continue;
        }
        // Letters of the code page are its bytes.
        if (!QChar::isSurrogate(c)) {
            const unsigned char b = q7::unicodeToCp1250(c);
            if (b != '?') {
                out += char(b);
                ++i;
                continue;
            }
        }
        char32_t code = c;
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            code = QChar::surrogateToUcs4(c, s[i + 1]);
            units = 2;
        } else if (QChar::isSurrogate(c)) {
            code = 0xFFFD;
        }
        const QByteArray reference = "&#" + QByteArray::number(uint(code)) + ';';
        switch (in) {
        case In::Text:
        case In::Value:
            out += reference;
            break;
        case In::CData:
            // The section ends before the reference and goes on after it; the readers join
            // adjacent text and CDATA into one value.
            out += "]]>" + reference + "<![CDATA[";
            break;
        case In::Comment:
        case In::Pi:
        case In::Doctype:
        case In::SubsetComment:
        case In::SubsetPi:
            out += '?';
            break;
        case In::Tag:
            throw XmlErrorAtChar(text.toString(), i, XmlErrBadEncoding,
                                 QStringLiteral("znak <") + text.mid(i, units).toString()
                                     + QStringLiteral("> spoza strony kodowej Windows-1250 w znaczniku"),
                                 fileName);
        }
        i += units;
    }
    return out;
}

// ---- Nesting ----

namespace {

[[noreturn]] void tooDeep(const pugi::xml_node& element, int maxDepth, const QByteArray& text, const QString& fileName)
{
    // The line is counted in the file as it is when the bytes parsed were changed by the parse
    // (parsed in place); in what was parsed otherwise.
    QByteArray original;
    if (!fileName.isEmpty()) {
        if (QFile again(fileName); again.open(QIODevice::ReadOnly) && again.size() == text.size())
            original = again.readAll();
    }
    if (original.size() != text.size())
        original = text;
    const qint64 offset = element.offset_debug();
    int line = 0, column = 0;
    lineOf(original, std::max<qint64>(offset, 0), line, column);
    const QString reason = QStringLiteral("zbyt głębokie zagnieżdżenie węzłów <") + ShortValue(XmlNodeName(element))
        + QStringLiteral("> (więcej niż %1 poziomów)").arg(maxDepth);
    QString message = u'Z' + reason.mid(1);
    if (!fileName.isEmpty())
        message += QStringLiteral(" w pliku <") + fileName + u'>';
    // Without the bytes there is no line to name.
    if (original.isEmpty() || offset < 0)
        line = column = 0;
    else
        message += QStringLiteral(", wiersz %1").arg(line);
    throw EXmlError(message, XmlErrTooDeep, reason, offset, line, column);
}

}

void CheckXmlDepth(const pugi::xml_node& top, int maxDepth, const QByteArray& text, const QString& fileName,
                   const char* only)
{
    pugi::xml_node n = top.first_child();
    int depth = 1;
    while (n) {
        if (n.type() == pugi::node_element && (!only || std::strcmp(n.name(), only) == 0)) {
            if (depth > maxDepth)
                tooDeep(n, maxDepth, text, fileName);
            if (const pugi::xml_node child = n.first_child()) {
                n = child;
                ++depth;
                continue;
            }
        }
        while (!n.next_sibling()) {
            n = n.parent();
            --depth;
            if (!n || n == top)
                return;
        }
        n = n.next_sibling();
    }
}

void TFQ7CXml::Detach()
{
    XMLDocument.reset();
    m_text.clear();
    m_fileName.clear();
}

QByteArray TFQ7CXml::asCp1250(const QByteArray& bytes, const QString& fileName, bool& recoded)
{
    // Our own files go to the parser as they are: the encoding is told by their first bytes.
    const TXmlEncoding encoding = XmlEncodingOf(bytes, fileName, TXmlCharset::Cp1250);
    recoded = encoding.Kind != TXmlCharset::Cp1250;
    if (!recoded)
        return bytes;
    return XmlTextAsCp1250(XmlDecodeText(bytes, encoding, fileName), fileName);
}

void TFQ7CXml::checkDepth(const QString& fileName, const QByteArray& parsed, int maxDepth)
{
    if (maxDepth <= 0)
        return;
    try {
        CheckXmlDepth(XMLDocument, maxDepth, parsed, fileName);
    } catch (...) {
        Detach();
        throw;
    }
}

void TFQ7CXml::parse(const QByteArray& bytes, const QString& fileName, bool detect, int maxDepth)
{
    Detach();
    bool recoded = false;
    const QByteArray input = detect ? asCp1250(bytes, fileName, recoded) : bytes;
    // The markup is ASCII: the bytes go in as they are (no conversion), and every value is
    // decoded from Windows-1250 as a reader takes it. Entities stay unexpanded for that decoder.
    const unsigned options = pugi::parse_default & ~pugi::parse_escapes;
    const pugi::xml_parse_result r =
        XMLDocument.load_buffer(input.constData(), size_t(input.size()), options, pugi::encoding_utf8);
    if (r) {
        m_text = input;
        checkDepth(fileName, m_text, maxDepth);
        return;
    }
    XMLDocument.reset();
    throw ParseError(input, r, options, fileName);
}

void TFQ7CXml::LoadFromFile(const QString& fileName, int maxDepth)
{
    Detach();
    QFile file(fileName);
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        throw EXmlError(QStringLiteral("Nie odnaleziono pliku <") + fileName + u'>', XmlErrFileNotFound,
                        statusReason(pugi::status_file_not_found), -1, 0, 0);
    if (!file.open(QIODevice::ReadOnly))
        throw EXmlError(QStringLiteral("Błąd odczytu pliku <") + fileName + QStringLiteral(">: ")
                            + file.errorString(),
                        int(pugi::status_io_error), statusReason(pugi::status_io_error), -1, 0, 0);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EXmlError(QStringLiteral("Błąd odczytu pliku <") + fileName + QStringLiteral(">: ")
                            + file.errorString(),
                        int(pugi::status_io_error), statusReason(pugi::status_io_error), -1, 0, 0);
    file.close();
    if (bytes.isEmpty()) {
        parse(bytes, fileName, true, maxDepth);
        return;
    }
    bool recoded = false;
    QByteArray recodedText = asCp1250(bytes, fileName, recoded);
    // Parsed where it was read: a large estimate is not copied once more (the document's texts
    // point into these bytes, which live as long as it does). Bytes made Windows-1250 are kept
    // as they were made, for the place of a fault.
    if (recoded) {
        m_text = recodedText;
    } else {
        // The file's bytes alone: shared, they would be copied by the parse's first write.
        recodedText = QByteArray();
        m_text = std::move(bytes);
    }
    const unsigned options = pugi::parse_default & ~pugi::parse_escapes;
    const pugi::xml_parse_result r =
        XMLDocument.load_buffer_inplace(m_text.data(), size_t(m_text.size()), options, pugi::encoding_utf8);
    if (r) {
        checkDepth(fileName, recoded ? recodedText : m_text, maxDepth);
        m_fileName = fileName;
        return;
    }
    // The parse wrote into the bytes: the place of the fault is counted in the file as read
    // again (in what was parsed when the file is gone or has changed since), or in the text
    // made of it.
    QByteArray original;
    if (recoded) {
        original = recodedText;
    } else {
        if (QFile again(fileName); again.open(QIODevice::ReadOnly))
            original = again.readAll();
        if (original.size() != m_text.size())
            original = m_text;
    }
    Detach();
    throw ParseError(original, r, options, fileName);
}

void TFQ7CXml::LoadFromXml(const QByteArray& bytes, const QString& fileName, int maxDepth)
{
    parse(bytes, fileName, true, maxDepth);
}

void TFQ7CXml::LoadFromText(const QString& text)
{
    parse(q7::toCp1250(text), QString(), false, XmlMaxDepth);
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
