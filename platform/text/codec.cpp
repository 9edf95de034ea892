#include "q7/codec.h"

#include <array>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace q7 {

namespace {

// Windows-1250. Undefined bytes (81 83 88 90 98) decode to U+FFFD.
constexpr char16_t kHigh[128] = {
    // 80
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021,
    0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    // 90
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    // A0
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    // B0
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    // C0
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    // D0
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    // E0
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    // F0
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

constexpr std::array<char16_t, 256> makeDecode()
{
    std::array<char16_t, 256> t{};
    for (int i = 0; i < 128; ++i)
        t[i] = char16_t(i);
    for (int i = 0; i < 128; ++i)
        t[128 + i] = kHigh[i];
    return t;
}

constexpr std::array<char16_t, 256> kDecode = makeDecode();

// Reverse lookup for the whole BMP: one byte per UTF-16 unit, '?' where nothing maps.
constexpr std::array<unsigned char, 65536> makeEncode()
{
    std::array<unsigned char, 65536> t{};
    for (auto& b : t)
        b = '?';
    for (int i = 0; i < 256; ++i)
        if (kDecode[i] != 0xFFFD)
            t[kDecode[i]] = static_cast<unsigned char>(i);
    return t;
}

constexpr std::array<unsigned char, 65536> kEncode = makeEncode();

inline void decodeRun(const unsigned char* src, qsizetype n, char16_t* dst)
{
    for (qsizetype i = 0; i < n; ++i)
        dst[i] = kDecode[src[i]];
}

// Every character of the code page lies below U+8000, and an undefined byte gives U+FFFD: the
// characters of a run ORed together tell whether one was among them, at one operation a byte.
constexpr bool definedBelow8000()
{
    for (char16_t c : kDecode)
        if (c != 0xFFFD && c >= 0x8000)
            return false;
    return true;
}
static_assert(definedBelow8000());

// As decodeRun; whether an undefined byte was among the bytes.
inline bool decodeRunNoting(const unsigned char* src, qsizetype n, char16_t* dst)
{
    char16_t seen = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = kDecode[src[i]];
        dst[i] = c;
        seen |= c;
    }
    return (seen & 0x8000) != 0;
}

// Set by the XML decoders when they meet an undefined byte (takeCp1250XmlUndefined).
thread_local bool t_xmlUndefined = false;

// ---- DOS tables ----

struct Pair { unsigned char from, to; };

// The 18 Polish letters: Mazovia byte -> Windows-1250 byte (ą ć ę ł ń ó ś ź ż Ą Ć Ę Ł Ń Ó Ś Ź Ż).
constexpr Pair kMazoviaLetters[18] = {
    {0x86, 0xB9}, {0x8D, 0xE6}, {0x91, 0xEA}, {0x92, 0xB3}, {0xA4, 0xF1}, {0xA2, 0xF3},
    {0x9E, 0x9C}, {0xA6, 0x9F}, {0xA7, 0xBF}, {0x8F, 0xA5}, {0x95, 0xC6}, {0x90, 0xCA},
    {0x9C, 0xA3}, {0xA5, 0xD1}, {0xA3, 0xD3}, {0x98, 0x8C}, {0xA0, 0x8F}, {0xA1, 0xAF},
};

// The same letters in code page 852, in the same order.
constexpr unsigned char kCp852Letters[18] = {
    0xA5, 0x86, 0xA9, 0x88, 0xE4, 0xA2, 0x98, 0xAB, 0xBE,
    0xA4, 0x8F, 0xA8, 0x9D, 0xE3, 0xE0, 0x97, 0x8D, 0xBD,
};

constexpr Pair kMazoviaUpper[13] = {
    {0x81, 0x9A}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80}, {0x8D, 0x95}, {0x91, 0x90},
    {0x92, 0x9C}, {0x94, 0x99}, {0x9E, 0x98}, {0xA2, 0xA3}, {0xA4, 0xA5}, {0xA6, 0xA0},
    {0xA7, 0xA1},
};

using ByteTable = std::array<unsigned char, 256>;

constexpr ByteTable identity()
{
    ByteTable t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    return t;
}

constexpr ByteTable makeMazoviaToWin()
{
    ByteTable t = identity();
    for (const Pair& p : kMazoviaLetters)
        t[p.from] = p.to;
    t[0xFD] = '2';   // superscript two
    return t;
}

constexpr ByteTable makeMazoviaFrameToWin()
{
    ByteTable t = makeMazoviaToWin();
    t[0xB3] = '|';
    t[0xC4] = '-';
    for (unsigned char b : {0xB4, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xD9, 0xDA})
        t[b] = '+';
    return t;
}

constexpr ByteTable makeCp852ToWin()
{
    ByteTable t = identity();
    for (int i = 0; i < 18; ++i)
        t[kCp852Letters[i]] = kMazoviaLetters[i].to;
    return t;
}

constexpr ByteTable makeWinToMazovia()
{
    ByteTable t = identity();
    for (const Pair& p : kMazoviaLetters)
        t[p.to] = p.from;
    return t;
}

constexpr ByteTable makeMazoviaUpper()
{
    ByteTable t = identity();
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = static_cast<unsigned char>(c - 'a' + 'A');
    for (const Pair& p : kMazoviaUpper)
        t[p.from] = p.to;
    return t;
}

// ISO-8859-2 and Windows-1250 differ only in these bytes of 0xA0 to 0xBF.
constexpr Pair kIsoToWin[15] = {
    {0xA1, 0xA5}, {0xA5, 0xBC}, {0xA6, 0x8C}, {0xA9, 0x8A}, {0xAB, 0x8D}, {0xAC, 0x8F}, {0xAE, 0x8E}, {0xB1, 0xB9},
    {0xB5, 0xBE}, {0xB6, 0x9C}, {0xB7, 0xA1}, {0xB9, 0x9A}, {0xBB, 0x9D}, {0xBC, 0x9F}, {0xBE, 0x9E},
};

constexpr ByteTable makeIsoToWin()
{
    ByteTable t = identity();
    for (const Pair& p : kIsoToWin)
        t[p.from] = p.to;
    return t;
}

constexpr ByteTable kMazoviaToWin = makeMazoviaToWin();
constexpr ByteTable kIsoToWinTable = makeIsoToWin();
constexpr ByteTable kMazoviaFrameToWin = makeMazoviaFrameToWin();
constexpr ByteTable kCp852ToWin = makeCp852ToWin();
constexpr ByteTable kWinToMazovia = makeWinToMazovia();
constexpr ByteTable kMazoviaUpperTable = makeMazoviaUpper();

const ByteTable& tableOf(DosTable table)
{
    switch (table) {
    case DosTable::MazoviaToWin: return kMazoviaToWin;
    case DosTable::MazoviaFrameToWin: return kMazoviaFrameToWin;
    case DosTable::Cp852ToWin: return kCp852ToWin;
    case DosTable::WinToMazovia: return kWinToMazovia;
    case DosTable::MazoviaUpper: return kMazoviaUpperTable;
    case DosTable::Iso88592ToWin: return kIsoToWinTable;
    }
    return kMazoviaToWin;
}

// Decodes a DOS text straight through the byte table and the code page, without an
// intermediate byte array.
QString fromDos(const QByteArray& bytes, const ByteTable& table)
{
    QString out(bytes.size(), Qt::Uninitialized);
    auto* dst = reinterpret_cast<char16_t*>(out.data());
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = kDecode[table[src[i]]];
    return out;
}

// ---- XML references ----

inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a reference starting at p[0] == '&'. On success writes its UTF-16 units to dst,
// sets their count and returns the number of bytes consumed; 0 when it is not a reference
// this decoder knows (the caller then keeps the "&" as it is).
qsizetype readReference(const unsigned char* p, const unsigned char* end, char16_t* dst, int& units)
{
    const qsizetype avail = end - p;
    struct Named { const char* text; qsizetype len; char16_t ch; };
    static constexpr Named kNamed[] = {
        {"&amp;", 5, u'&'}, {"&lt;", 4, u'<'}, {"&gt;", 4, u'>'},
        {"&quot;", 6, u'"'}, {"&apos;", 6, u'\''},
    };
    if (avail >= 2 && p[1] != '#') {
        for (const Named& n : kNamed) {
            if (avail >= n.len && std::memcmp(p, n.text, size_t(n.len)) == 0) {
                dst[0] = n.ch;
                units = 1;
                return n.len;
            }
        }
        return 0;
    }
    if (avail < 4)
        return 0;
    const unsigned char* q = p + 2;
    uint32_t cp = 0;
    bool any = false;
    if (*q == 'x') {
        ++q;
        for (; q < end && hexValue(*q) >= 0; ++q) {
            any = true;
            cp = cp * 16 + uint32_t(hexValue(*q));
            if (cp > 0x10FFFF)
                return 0;
        }
    } else {
        for (; q < end && isDigit(*q); ++q) {
            any = true;
            cp = cp * 10 + uint32_t(*q - '0');
            if (cp > 0x10FFFF)
                return 0;
        }
    }
    if (!any || q >= end || *q != ';')
        return 0;
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (cp >= 0x10000) {
        cp -= 0x10000;
        dst[0] = char16_t(0xD800 + (cp >> 10));
        dst[1] = char16_t(0xDC00 + (cp & 0x3FF));
        units = 2;
    } else {
        dst[0] = char16_t(cp);
        units = 1;
    }
    return q + 1 - p;
}

} // namespace

char16_t cp1250ToUnicode(unsigned char byte)
{
    return kDecode[byte];
}

unsigned char unicodeToCp1250(char16_t ch)
{
    return kEncode[ch];
}

QString fromCp1250(const char* data, qsizetype size)
{
    if (size <= 0)
        return QString();
    QString out(size, Qt::Uninitialized);
    decodeRun(reinterpret_cast<const unsigned char*>(data), size, reinterpret_cast<char16_t*>(out.data()));
    return out;
}

QString fromCp1250(const QByteArray& bytes)
{
    return fromCp1250(bytes.constData(), bytes.size());
}

#if defined(__SSE2__)
// ASCII characters (most text of the files) are their own bytes: eight are taken at once from
// src + i, and a block with other characters gives at least its ASCII start. True when all eight
// were ASCII. The eight bytes stored at dst + w always fit where the caller writes no more bytes
// than it has read characters (w <= i) or keeps room for each's reference, and i + 8 <= n.
static bool takeAsciiBlock(const char16_t* src, qsizetype& i, qsizetype n, unsigned char* dst, qsizetype& w)
{
    if (i + 8 > n)
        return false;
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + w), _mm_packus_epi16(units, units));
    const unsigned mask = unsigned(_mm_movemask_epi8(ascii));
    if (mask == 0xFFFF) {
        w += 8;
        i += 8;
        return true;
    }
    const qsizetype lead = qsizetype(std::countr_one(mask)) / 2;
    w += lead;
    i += lead;
    return false;
}
#endif

qsizetype encodeCp1250(QStringView text, char* out)
{
    const qsizetype n = text.size();
    auto* dst = reinterpret_cast<unsigned char*>(out);
    const char16_t* src = text.utf16();
    qsizetype w = 0;
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        if (takeAsciiBlock(src, i, n, dst, w))
            continue;
#endif
        const char16_t c = src[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF)
            ++i;   // one character outside the code page: one "?"
        dst[w++] = kEncode[c];
        ++i;
    }
    return w;
}

void appendCp1250(QByteArray& out, QStringView text)
{
    const qsizetype n = text.size();
    if (n == 0)
        return;
    const qsizetype start = out.size();
    out.resize(start + n);
    out.truncate(start + encodeCp1250(text, out.data() + start));
}

namespace {

// What a character outside the code page becomes in a page (HTML: every one a reference, a
// lone surrogate U+FFFD's) or in an XML file (a reference to a character XML allows, else "?").
enum class RefRule { Page, Xml };

// The one or two units at src[i] that are no character of the code page: their bytes at dst
// (at most "&#1114111;", or "&#65533;" for one unit), i moved past them; the byte count.
template <RefRule Rule>
qsizetype putOutside(const char16_t* src, qsizetype n, qsizetype& i, unsigned char* dst)
{
    const char16_t c = src[i];
    char32_t code = c;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
        code = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(src[i + 1]) - 0xDC00);
        i += 2;
    } else {
        ++i;
        if (c >= 0xD800 && c <= 0xDFFF)
            code = Rule == RefRule::Page ? 0xFFFD : 0;
        else if (Rule == RefRule::Xml && (c == 0xFFFE || c == 0xFFFF))
            code = 0;
    }
    // No XML reader takes a lone surrogate or U+FFFE, U+FFFF in any form.
    if (code == 0) {
        dst[0] = '?';
        return 1;
    }
    char digits[12];
    int d = 0;
    do {
        digits[d++] = char('0' + code % 10);
        code /= 10;
    } while (code);
    qsizetype w = 0;
    dst[w++] = '&';
    dst[w++] = '#';
    while (d > 0)
        dst[w++] = static_cast<unsigned char>(digits[--d]);
    dst[w++] = ';';
    return w;
}

template <RefRule Rule>
void appendRefs(QByteArray& out, QStringView text)
{
    const qsizetype n = text.size();
    if (n == 0)
        return;
    // Room for one byte per unit and a reference's worth more; a reference takes at most
    // "&#1114111;" for its one or two units, and the room is made again before each.
    constexpr qsizetype kSlack = 16;
    qsizetype w = out.size();
    out.resize(w + n + kSlack);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    const char16_t* src = text.utf16();
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // ASCII characters (nearly all of a page) are their own bytes: eight at once, and a
        // block with other characters gives at least its ASCII start.
        if (i + 8 <= n) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))),
                                                  _mm_setzero_si128());
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + w), _mm_packus_epi16(units, units));
            const unsigned mask = unsigned(_mm_movemask_epi8(ascii));
            if (mask == 0xFFFF) {
                w += 8;
                i += 8;
                continue;
            }
            const qsizetype lead = qsizetype(std::countr_one(mask)) / 2;
            w += lead;
            i += lead;
        }
#endif
        const char16_t c = src[i];
        const unsigned char b = kEncode[c];
        if (b != '?' || c == u'?') {
            dst[w++] = b;
            ++i;
            continue;
        }
        const qsizetype need = w + (n - i) + 2 * kSlack;
        if (need > out.size()) {
            out.resize(std::max(need, out.size() + out.size() / 2));
            dst = reinterpret_cast<unsigned char*>(out.data());
        }
        w += putOutside<Rule>(src, n, i, dst + w);
    }
    out.truncate(w);
}

}

void appendCp1250Refs(QByteArray& out, QStringView text)
{
    appendRefs<RefRule::Page>(out, text);
}

void appendCp1250XmlRefs(QByteArray& out, QStringView text)
{
    appendRefs<RefRule::Xml>(out, text);
}

qsizetype encodeCp1250XmlRefs(QStringView text, char* out)
{
    const qsizetype n = text.size();
    auto* dst = reinterpret_cast<unsigned char*>(out);
    const char16_t* src = text.utf16();
    qsizetype w = 0;
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        if (takeAsciiBlock(src, i, n, dst, w))
            continue;
#endif
        const char16_t c = src[i];
        const unsigned char b = kEncode[c];
        if (b != '?' || c == u'?') {
            dst[w++] = b;
            ++i;
            continue;
        }
        w += putOutside<RefRule::Xml>(src, n, i, dst + w);
    }
    return w;
}

bool isCp1250Text(QStringView text)
{
    const char16_t* src = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (src[i] >= 0x80 && kEncode[src[i]] == '?')
            return false;
    return true;
}

QByteArray toCp1250(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    appendCp1250(out, text);
    return out;
}

QByteArray toCp1250(const QString& text)
{
    return toCp1250(QStringView(text));
}

QString fromCp1250Xml(const char* data, qsizetype size)
{
    if (size <= 0)
        return QString();
    // A reference is never shorter than what it yields, so the byte count bounds the result.
    QString out(size, Qt::Uninitialized);
    out.truncate(decodeCp1250Xml(data, size, reinterpret_cast<char16_t*>(out.data())));
    return out;
}

qsizetype decodeCp1250Xml(const char* data, qsizetype size, char16_t* dst)
{
    if (size <= 0)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    qsizetype w = 0;
    bool undefined = false;
    while (p < end) {
        const auto* amp = static_cast<const unsigned char*>(std::memchr(p, '&', size_t(end - p)));
        const auto* runEnd = amp ? amp : end;
        undefined |= decodeRunNoting(p, runEnd - p, dst + w);
        w += runEnd - p;
        p = runEnd;
        if (!amp)
            break;
        int units = 0;
        const qsizetype used = readReference(p, end, dst + w, units);
        if (used > 0) {
            w += units;
            p += used;
        } else {
            dst[w++] = u'&';
            ++p;
        }
    }
    if (undefined)
        t_xmlUndefined = true;
    return w;
}

QString fromCp1250XmlLiteral(const char* data, qsizetype size)
{
    if (size <= 0)
        return QString();
    QString out(size, Qt::Uninitialized);
    if (decodeRunNoting(reinterpret_cast<const unsigned char*>(data), size, reinterpret_cast<char16_t*>(out.data())))
        t_xmlUndefined = true;
    return out;
}

bool takeCp1250XmlUndefined()
{
    return std::exchange(t_xmlUndefined, false);
}

unsigned char translateByte(unsigned char byte, DosTable table)
{
    return tableOf(table)[byte];
}

QByteArray translateBytes(const QByteArray& bytes, DosTable table)
{
    const ByteTable& t = tableOf(table);
    QByteArray out(bytes.size(), Qt::Uninitialized);
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.constData());
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = t[src[i]];
    return out;
}

QString fromMazovia(const QByteArray& bytes)
{
    return fromDos(bytes, kMazoviaToWin);
}

QString fromCp852(const QByteArray& bytes)
{
    return fromDos(bytes, kCp852ToWin);
}

QByteArray toMazovia(const QString& text)
{
    QByteArray out = toCp1250(text);
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    for (qsizetype i = 0; i < out.size(); ++i)
        p[i] = kWinToMazovia[p[i]];
    return out;
}

} // namespace q7
