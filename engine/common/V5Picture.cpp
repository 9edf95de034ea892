/*
 * Keeps a picture as encoded bytes with a kind that says how to read them, and turns them into
 * pixels only when asked. Nothing decoded is cached: Image reads the bytes anew, and Size of a
 * bitmap or icon goes through it. SetData stores bytes without decoding them, so damaged ones come
 * to light only later.
 */
#include "V5Picture.h"

#include "V5Errors.h"
#include "V5Metafile.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

namespace v5 {

namespace {

const char* formatOf(int kind)
{
    return kind == pkIcon ? "ICO" : "BMP";
}

bool isRaster(int kind)
{
    return kind == pkBitmap || kind == pkIcon;
}

QByteArray encode(const QImage& image, int kind)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, formatOf(kind));
    if (!writer.write(image))
        throw EV5Error(QStringLiteral("Nieznany format pliku graficznego"));
    return bytes;
}

}

void CheckPictureKind(int kind)
{
    if (kind < pkBitmap || kind > pkIcon)
        throw EV5Error(QStringLiteral("Nieznany format pliku graficznego"));
}

void TPicture::SetData(int kind, const QByteArray& data)
{
    CheckPictureKind(kind);
    m_kind = kind;
    m_data = data;
}

void TPicture::SetImage(const QImage& image, int kind)
{
    if (!isRaster(kind))
        throw EV5Error(QStringLiteral("Nieznany format pliku graficznego"));
    // encode may raise, so it runs before either member changes and a failure keeps the old
    // picture.
    m_data = encode(image, kind);
    m_kind = kind;
}

QImage TPicture::Image() const
{
    if (!isRaster(m_kind) || m_data.isEmpty())
        return QImage();
    QByteArray copy = m_data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, formatOf(m_kind));
    return reader.read();
}

QSize TPicture::Size() const
{
    if (IsMetafile())
        return MetafileSize(m_data);
    return Image().size();
}

QByteArray TPicture::DataAs(int kind) const
{
    CheckPictureKind(kind);
    if (m_data.isEmpty())
        return QByteArray();
    // Kinds 2 and 3 form one class: an enhanced metafile asked for as a placeable one comes back
    // with its bytes unchanged.
    bool sameClass = kind == m_kind || (!isRaster(kind) && !isRaster(m_kind));
    if (sameClass)
        return m_data;
    if (isRaster(kind) && isRaster(m_kind)) {
        QImage image = Image();
        // Bytes that do not decode fall through to the error below.
        if (!image.isNull())
            return encode(image, kind);
    }
    throw EV5Error(QStringLiteral("Nieznany format pliku graficznego"));
}

}
