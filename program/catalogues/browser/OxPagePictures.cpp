#include "OxPageDocument.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

// What a picture's decoder will do, read from the picture's own structure before Qt decodes it
// (PictureDecodingBounded): the decoders bound the pixels they keep, not the work of getting
// them, which the compressed data of a few megabytes can make minutes long.

namespace {

quint32 be32(const uchar* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// Inflates a zlib stream given piece by piece, counting what it makes and keeping none of it;
// fails once more than the limit would be made, or on damaged data.
class BoundedInflate {
public:
    explicit BoundedInflate(qint64 limit) : m_limit(limit) { m_ok = inflateInit(&m_z) == Z_OK; }
    ~BoundedInflate() { inflateEnd(&m_z); }
    BoundedInflate(const BoundedInflate&) = delete;
    BoundedInflate& operator=(const BoundedInflate&) = delete;

    // False once the stream makes more than the limit or is damaged; the rest after its end is
    // not read (as the decoders do not read it).
    bool Feed(const uchar* data, qsizetype size)
    {
        while (m_ok && !m_ended && size > 0) {
            const uInt piece = uInt(std::min<qsizetype>(size, 1 << 20));
            m_z.next_in = const_cast<Bytef*>(data);
            m_z.avail_in = piece;
            do {
                m_z.next_out = m_out.data();
                m_z.avail_out = uInt(m_out.size());
                const int r = inflate(&m_z, Z_NO_FLUSH);
                m_made += qint64(m_out.size() - m_z.avail_out);
                if (r == Z_STREAM_END)
                    m_ended = true;
                else if (r != Z_OK && r != Z_BUF_ERROR)
                    m_ok = false;
                if (m_made > m_limit)
                    m_ok = false;
            } while (m_ok && !m_ended && m_z.avail_out == 0);
            const qsizetype used = piece - m_z.avail_in;
            if (used == 0)
                break;
            data += used;
            size -= used;
        }
        return m_ok;
    }
    qint64 Made() const { return m_made; }
    bool Over() const { return m_made > m_limit; }

private:
    z_stream m_z{};
    qint64 m_limit;
    qint64 m_made = 0;
    bool m_ok = false;
    bool m_ended = false;
    std::array<Bytef, 65536> m_out{};
};

// The bytes of a PNG's image data once inflated: each row of each pass (Adam7 has seven) with
// its filter byte.
qint64 pngRawBytes(qint64 width, qint64 height, int bitsPerPixel, bool interlaced)
{
    auto rows = [&](qint64 w, qint64 h) { return w > 0 && h > 0 ? h * (1 + (w * bitsPerPixel + 7) / 8) : 0; };
    if (!interlaced)
        return rows(width, height);
    static const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    qint64 total = 0;
    for (const auto& p : pass)
        total += rows((width - p[0] + p[2] - 1) / p[2], (height - p[1] + p[3] - 1) / p[3]);
    return total;
}

// A PNG whose image data inflates to no more than its rows need, and whose compressed texts and
// colour profile to no more than MaxPictureTextBytes in all (libpng inflates each text to
// megabytes, and Qt reads them all before the image).
bool pngBounded(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 8 + 25 || std::memcmp(p + 4 + 8, "IHDR", 4) != 0 || be32(p + 8) != 13)
        return false;
    const qint64 width = be32(p + 16), height = be32(p + 20);
    const int depth = p[24], colourType = p[25];
    const bool interlaced = p[28] == 1;
    int channels = 0;
    switch (colourType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return false;
    }
    if (width == 0 || height == 0 || width * height > MaxPicturePixels || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16))
        return false;
    BoundedInflate image(pngRawBytes(width, height, channels * depth, interlaced));
    qint64 textLeft = MaxPictureTextBytes;
    for (qsizetype at = 8; at + 12 <= n;) {
        const qint64 length = be32(p + at);
        const uchar* type = p + at + 4;
        const uchar* data = p + at + 8;
        const qsizetype size = qsizetype(std::min<qint64>(length, n - at - 12));
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (!image.Feed(data, size))
                return false;
        } else if (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0) {
            // The compressed part: after the name and the method; for an international text
            // after the flag of its compression, the method, the language and the translated
            // name, and only when the flag says so.
            const uchar* last = data + size;
            auto afterName = [&](const uchar* from) -> const uchar* {
                if (!from || from >= last)
                    return nullptr;
                const auto* zero = static_cast<const uchar*>(std::memchr(from, 0, size_t(last - from)));
                return zero ? zero + 1 : nullptr;
            };
            const uchar* part = afterName(data);
            if (part && std::memcmp(type, "iTXt", 4) == 0)
                part = last - part >= 2 && part[0] == 1 ? afterName(afterName(part + 2)) : nullptr;
            else if (part)
                part += 1;
            if (part && part < last) {
                // A damaged text is passed over by the decoder, as it is here.
                BoundedInflate text(textLeft);
                text.Feed(part, last - part);
                if (text.Over())
                    return false;
                textLeft -= text.Made();
            }
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        if (length > n - at - 12)
            break;
        at += 12 + qsizetype(length);
    }
    return true;
}

// A JPEG of at most MaxPictureScans scans: each scan of a progressive JPEG goes over the whole
// picture again, whatever few bytes it has. Markers are found as the decoder finds them: after
// a scan's data, and past any bytes between segments.
bool jpegBounded(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    int scans = 0;
    for (qsizetype at = 2; at + 1 < n;) {
        if (p[at] != 0xFF) {
            ++at;
            continue;
        }
        const uchar marker = p[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0xD9)
            break;
        if (marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        if (at + 2 > n)
            break;
        const qsizetype length = qsizetype(p[at]) << 8 | p[at + 1];
        at += length;
        if (marker == 0xDA) {
            if (++scans > MaxPictureScans)
                return false;
            // The scan's data up to the next marker (a byte 0xFF that is neither data nor a
            // restart).
            while (at + 1 < n && !(p[at] == 0xFF && p[at + 1] != 0x00 && !(p[at + 1] >= 0xD0 && p[at + 1] <= 0xD7)))
                ++at;
        }
    }
    return true;
}

// A GIF whose every image is of at most MaxPicturePixels and whose data makes no more pixels
// than the image holds (and a code's worth more): its decoder goes through every pixel the
// codes make, each code up to 4096 of them, whether the image holds them or not. The codes
// are followed as the decoder follows them, the lengths of what each makes kept.
bool gifImageBounded(const uchar* p, qsizetype n, qsizetype& at, qint64 pixels)
{
    if (at >= n)
        return false;
    const int rootBits = p[at++];
    if (rootBits < 1 || rootBits > 11)
        return false;
    const int clear = 1 << rootBits, end = clear + 1;
    std::array<quint16, 4096> lengths{};
    int bits = rootBits + 1, next = clear + 2, previous = -1;
    qint64 made = 0;
    quint32 buffer = 0;
    int buffered = 0;
    bool ended = false;
    const qint64 limit = pixels + 4096;
    while (at < n) {
        const int block = p[at++];
        if (block == 0)
            return true;
        const qsizetype blockEnd = std::min<qsizetype>(n, at + block);
        for (; at < blockEnd && !ended; ++at) {
            buffer |= quint32(p[at]) << buffered;
            buffered += 8;
            while (!ended && buffered >= bits) {
                const int code = int(buffer & ((1u << bits) - 1));
                buffer >>= bits;
                buffered -= bits;
                if (code == clear) {
                    bits = rootBits + 1;
                    next = clear + 2;
                    previous = -1;
                    continue;
                }
                if (code == end) {
                    ended = true;
                    break;
                }
                int length;
                if (code < clear)
                    length = 1;
                else if (previous < 0 || code > next)
                    return false;   // no decoder makes sense of it
                else
                    length = code < next ? lengths[size_t(code)] : previous + 1;
                if (previous >= 0 && next < 4096) {
                    lengths[size_t(next++)] = quint16(previous + 1);
                    if (next == 1 << bits && bits < 12)
                        ++bits;
                }
                previous = length;
                made += length;
                if (made > limit)
                    return false;
            }
        }
        at = blockEnd;   // what follows the end is not decoded
    }
    return true;
}

bool gifBounded(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 13)
        return false;
    qsizetype at = 13;
    if (p[10] & 0x80)
        at += 3 * (qsizetype(2) << (p[10] & 7));
    auto skipBlocks = [&] {
        while (at < n) {
            const int block = p[at++];
            if (block == 0)
                break;
            at += block;
        }
    };
    while (at < n) {
        const uchar kind = p[at++];
        if (kind == 0x21) {
            ++at;   // the extension's label
            skipBlocks();
        } else if (kind == 0x2C) {
            if (at + 9 > n)
                return true;
            const qint64 width = qint64(p[at + 4]) | qint64(p[at + 5]) << 8;
            const qint64 height = qint64(p[at + 6]) | qint64(p[at + 7]) << 8;
            const uchar flags = p[at + 8];
            at += 9;
            if (flags & 0x80)
                at += 3 * (qsizetype(2) << (flags & 7));
            if (width * height > MaxPicturePixels || !gifImageBounded(p, n, at, width * height))
                return false;
        } else {
            break;   // the end, or what no decoder reads on from
        }
    }
    return true;
}

}

bool PictureDecodingBounded(const QByteArray& bytes, const QByteArray& format)
{
    if (format == "png")
        return pngBounded(bytes);
    if (format == "jpeg" || format == "jpg")
        return jpegBounded(bytes);
    if (format == "gif")
        return gifBounded(bytes);
    return true;   // BMP: its decoder's work grows with its bytes and pixels only
}
