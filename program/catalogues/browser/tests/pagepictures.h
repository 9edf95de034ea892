#pragma once
// Pictures of few bytes and pixels whose decoding takes Qt's decoders seconds to minutes, and
// ordinary ones of their kinds, written byte by byte for the page view's tests, its harness and
// its benchmark.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <zlib.h>

namespace pagepictures {

// Raw deflate of the data, flushed whole (so that another may follow) or finished.
inline QByteArray RawDeflate(const QByteArray& data, int flush)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, flush);
    out.resize(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}

// A zlib stream of that many zero bytes: a compressed megabyte repeated (each flushed whole, so
// that the next follows it), the rest, the end and the check sum.
inline QByteArray ZerosDeflated(qint64 bytes)
{
    constexpr qint64 piece = 1 << 20;
    const QByteArray whole = RawDeflate(QByteArray(piece, '\0'), Z_FULL_FLUSH);
    const uLong wholeSum = adler32(1, reinterpret_cast<const Bytef*>(QByteArray(piece, '\0').constData()), uInt(piece));
    QByteArray out("\x78\x9c", 2);
    uLong sum = 1;
    for (; bytes >= piece; bytes -= piece) {
        out += whole;
        sum = adler32_combine(sum, wholeSum, piece);
    }
    const QByteArray rest(bytes, '\0');
    out += RawDeflate(rest, Z_FULL_FLUSH) + RawDeflate({}, Z_FINISH);
    sum = adler32(sum, reinterpret_cast<const Bytef*>(rest.constData()), uInt(rest.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(sum >> shift & 0xFF);
    return out;
}

inline QByteArray BigEndian32(quint32 v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
    return QByteArray(bytes, 4);
}

inline QByteArray PngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    return BigEndian32(quint32(data.size())) + typed
           + BigEndian32(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// A PNG of grey pixels, a byte each, whose data inflates to that many zero bytes (its rows,
// each with a filter byte, take height * (width + 1); interlaced, the rows of its seven passes);
// more chunks may come before the data.
inline QByteArray GreyPng(int width, int height, qint64 dataBytes, bool interlaced = false, const QByteArray& before = {})
{
    const QByteArray header = BigEndian32(quint32(width)) + BigEndian32(quint32(height)) + QByteArray("\x08\x00\x00\x00", 4)
                              + char(interlaced ? 1 : 0);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + before + PngChunk("IDAT", ZerosDeflated(dataBytes))
           + PngChunk("IEND", {});
}

// A compressed text of a PNG: its name, the method, and that many spaces deflated.
inline QByteArray PngText(qint64 bytes)
{
    const QByteArray text(bytes, ' ');
    const QByteArray compressed = QByteArray("\x78\x9c", 2) + RawDeflate(text, Z_FINISH)
                                  + BigEndian32(quint32(adler32(1, reinterpret_cast<const Bytef*>(text.constData()), uInt(bytes))));
    return PngChunk("zTXt", QByteArray("Opis\0\0", 6) + compressed);
}

// A progressive JPEG of a white picture, as Qt writes it, its shortest scan (a dozen bytes:
// one run of blocks with nothing more to add, over the whole picture) there that many times.
inline QByteArray ProgressiveJpeg(int width, int height, int shortest = 1)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(picture);
    // Each scan: its marker, its header and its data up to the next marker.
    qsizetype scan = -1, end = 0;
    for (qsizetype at = jpeg.indexOf("\xFF\xDA"); at >= 0; at = jpeg.indexOf("\xFF\xDA", at + 2)) {
        qsizetype next = at + 2;
        while (next + 1 < jpeg.size()
               && !(uchar(jpeg[next]) == 0xFF && uchar(jpeg[next + 1]) != 0 && (uchar(jpeg[next + 1]) < 0xD0 || uchar(jpeg[next + 1]) > 0xD7)))
            ++next;
        if (scan < 0 || next - at < end - scan) {
            scan = at;
            end = next;
        }
    }
    return jpeg.left(end) + jpeg.mid(scan, end - scan).repeated(shortest - 1) + jpeg.mid(end);
}

// A GIF of that size in two colours, all of the first: a code for each pixel, a clear code
// after each two so that codes keep three bits. Then, when asked, codes that make more: the
// table filled with ever longer runs of the colour, and its longest run named that many times
// (each makes over 4000 pixels).
inline QByteArray Gif(int width, int height, int longest = 0)
{
    QByteArray out("GIF89a");
    auto u16 = [&](int v) {
        out += char(v & 0xFF);
        out += char(v >> 8 & 0xFF);
    };
    u16(width);
    u16(height);
    out += QByteArray("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9);   // two colours: black, white
    out += ',';
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    out += '\0';
    out += char(2);   // codes of three bits: 4 clear, 5 end
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    auto put = [&](int code, int size) {
        bits |= quint32(code) << count;
        for (count += size; count >= 8; count -= 8, bits >>= 8)
            data += char(bits & 0xFF);
    };
    for (qint64 i = 0; i < qint64(width) * height; ++i) {
        if (i % 2 == 0)
            put(4, 3);
        put(0, 3);
    }
    if (longest > 0) {
        put(4, 3);
        put(0, 3);
        int size = 3;
        for (int next = 6; next < 4096;) {
            put(next, size);   // the run before and its first pixel again
            if (++next == 1 << size && size < 12)
                ++size;
        }
        for (int i = 0; i < longest; ++i)
            put(4095, 12);
    }
    put(5, longest > 0 ? 12 : 3);
    if (count > 0)
        data += char(bits & 0xFF);
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out += char(block.size());
        out += block;
    }
    return out + QByteArray("\x00;", 2);
}

}
