/*
 * Builds a template file in memory by appending to m_out: integers with the low byte first,
 * strings with a length in front, and sections whose size is filled in once they end. The file
 * method writes HEADER, CONFIG and GRAPHICS in that order, node walks the tree recursively inside
 * GRAPHICS, and the GRAPHICS payload is then coded in place. The atLeast checks choose the fields
 * a minor version has, so one tree can be written in several layouts.
 */
#include "oldformat.h"

#include "q7/codec.h"

#include <cstring>

namespace v5test {

void OldWriter::i16(int16_t v)
{
    char b[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
    m_out.append(b, 2);
}

void OldWriter::i32(int32_t v)
{
    // The unsigned copy makes the shifts well defined for negative values: -1 gives FF FF FF FF.
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i)
        m_out += char((u >> (8 * i)) & 0xFF);
}

void OldWriter::f64(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i)
        m_out += char((u >> (8 * i)) & 0xFF);
}

void OldWriter::str(const QString& s)
{
    QByteArray b = q7::toCp1250(s);
    // The length counts encoded bytes and no terminator follows: "Opis" is 04 00 00 00 and four
    // bytes.
    i32(int32_t(b.size()));
    m_out += b;
}

int OldWriter::beginSection(const char* name)
{
    int start = int(m_out.size());
    // A placeholder for the size, which endSection overwrites. The caller keeps an offset because
    // m_out may move as it grows.
    i32(0);
    // The name is padded with zeros to 16 bytes and must not be longer, so each section frame
    // takes 20 bytes.
    QByteArray n(16, '\0');
    std::memcpy(n.data(), name, std::strlen(name));
    m_out += n;
    return start;
}

void OldWriter::endSection(int start)
{
    // The size includes the frame itself, so a section without payload would store 20.
    uint32_t size = uint32_t(m_out.size() - start);
    for (int i = 0; i < 4; ++i)
        m_out[start + i] = char((size >> (8 * i)) & 0xFF);
}

void OldWriter::node(const OldNode& n)
{
    i8(n.type);
    str(n.name);
    str(QStringLiteral("hint ") + n.name);
    if (atLeast(12))
        i8(n.flags);
    // attribute set
    i8(1);
    i8(1);
    i32(0);
    i32(0);
    i32(n.clientWidth);
    i32(n.clientHeight);
    for (int s = 0; s < 4; ++s) i32(n.offset);   // offsets
    for (int s = 0; s < 4; ++s) i32(n.margin);   // margins
    for (int s = 0; s < 4; ++s) i32(0);          // outer lines
    for (int s = 0; s < 4; ++s) i32(1);          // inner lines
    for (int s = 0; s < 4; ++s) i32(0);          // client lines
    if (atLeast(12))
        i8(n.visible ? 1 : 0);
    for (int c = 0; c < 6; ++c)
        i32(c * 1000);
    i32(int32_t(n.labels.size()));
    for (const OldLabel& l : n.labels) {
        str(l.text);
        i32(l.flags);
        i32(0);
        i32(1); i32(2); i32(3); i32(4);
        str(QStringLiteral("Arial"));
        i16(9);
        i32(0);
        i8(0);
        i8(238);
        if (atLeast(12))
            i32(l.bgColor);
    }
    i32(0);   // pictures
    // A field node (type 4) ends at the return below: it has no container type and no child list.
    if (n.type == 4) {
        str(n.dataFieldId);
        if (atLeast(12))
            i8(n.fieldFlags);
        else
            i8(n.readOnly ? 1 : 0);
        // type record
        i8(1);
        str(QStringLiteral("Tahoma"));
        i16(10);
        i32(0x00FF00);
        i8(n.fontStyle);
        i8(238);
        str(QStringLiteral("0.00"));
        i8(','); i8(' '); i8('.'); i8(':'); i8(2);
        i32(0);
        i8(0);
        i8(0);
        str(QStringLiteral("T"));
        str(QStringLiteral("N"));
        if (atLeast(12)) {
            i8(n.boolStyleY);
            i8(n.boolStyleN);
        }
        i8(1);
        i8(0);
        i8(1);
        if (atLeast(1)) {
            i8(n.fixedLines);
            i8(n.strikeLevel);
        }
        return;
    }
    i32(n.contType);
    if (atLeast(13))
        i8(n.contFlags);
    i32(int32_t(n.children.size()));
    for (const OldNode& c : n.children)
        node(c);
    // The page values follow all the children, so a reader reaches them only after consuming the
    // whole subtree.
    if (n.type == 2) {
        i32(n.orientation);
        i32(0);
        i32(n.paperWidth);
        i32(n.paperHeight);
        i32(5);
        i32(6);
    }
}

QByteArray OldWriter::file(const QString& programName, const QString& lockKey, const OldNode& root, int32_t lastScale)
{
    m_out.clear();
    int h = beginSection("HEADER");
    str(programName);
    i32(m_major);
    i32(m_minor);
    str(QStringLiteral("Pakiet"));
    str(QStringLiteral("SYMBOL"));
    str(QStringLiteral("1.0"));
    str(QStringLiteral("Firma"));
    f64(40000.0);
    f64(40001.5);
    str(lockKey);
    for (int k = 0; k < 7; ++k)
        str(QStringLiteral("k%1").arg(k));
    for (int k = 0; k < 3; ++k)
        str(QString());
    if (atLeast(12)) {
        str(QStringLiteral("Opis"));
        str(QStringLiteral("Uwagi"));
        str(QString());
        str(QString());
        str(QStringLiteral("pomoc.hlp"));
        i32(12);
    }
    i32(64);
    zeros(64);
    endSection(h);

    int c = beginSection("CONFIG");
    // Both layouts give the same payload length: 4 + 4 + 124 and 4 + 128 are each 132 bytes.
    if (atLeast(12)) {
        i32(lastScale);
        i32(124);
        zeros(124);
    } else {
        i32(128);
        zeros(128);
    }
    endSection(c);

    int g = beginSection("GRAPHICS");
    i32(64);
    zeros(64);
    node(root);
    endSection(g);

    // Code the payload: each byte less its neighbour three places on, shifted left by three,
    // less the key byte of its file offset; ascending, so the neighbour is still plain.
    QByteArray key = q7::toCp1250(lockKey);
    // Coding starts after the 20-byte frame, so the section's size and name stay readable.
    const int start = g + 20;
    const int count = int(m_out.size()) - start;
    // The last three bytes have no neighbour three places on and stay plain: of 10 payload bytes,
    // 7 are coded.
    for (int p = start; p <= start + count - 3 - 1; ++p) {
        uint8_t b = uint8_t(m_out[p]);
        uint8_t n = uint8_t(m_out[p + 3]);
        // The arithmetic wraps modulo 256: byte 5 with neighbour 2 and key byte 65 gives 5 - 16 -
        // 65 = -76, stored as 180.
        m_out[p] = char(uint8_t(b - uint8_t(n << 3) - uint8_t(key[p % key.size()])));
    }
    return m_out;
}

}
