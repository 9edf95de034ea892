#pragma once
// A picture kept in a template: the graphic's own file bytes and their kind. Bitmaps and
// icons are read and made through QImage; metafiles are kept as their bytes and written back
// unchanged (they are drawn through their SVG form, V5Metafile.h).
#include <QByteArray>
#include <QImage>

namespace v5 {

enum PictureKind : int {
    pkNone = 0,
    pkBitmap = 1,        // bitmap file
    pkMetafile = 2,      // placeable metafile
    pkEnhMetafile = 3,   // enhanced metafile
    pkIcon = 4,          // icon file
};

class TPicture {
public:
    TPicture() = default;

    bool IsEmpty() const { return m_data.isEmpty(); }
    bool IsMetafile() const { return m_kind == pkMetafile || m_kind == pkEnhMetafile; }
    // The graphic's own size in pixels: the image's, or the metafile's at 96 pixels per inch.
    QSize Size() const;
    int Kind() const { return m_kind; }
    const QByteArray& Data() const { return m_data; }
    void Clear() { m_kind = pkNone; m_data.clear(); }
    // The graphic's bytes as they are stored; kind 1 to 4.
    void SetData(int kind, const QByteArray& data);
    // Encodes an image as a bitmap file (pkBitmap) or an icon file (pkIcon).
    void SetImage(const QImage& image, int kind);

    // The decoded image of a bitmap or icon; a null image for metafiles and for bytes that
    // do not decode.
    QImage Image() const;
    // The bytes in the form of the kind given: the same bytes when the kind's class is the
    // picture's own (bitmap, metafile, icon), a bitmap turned into an icon and the other way
    // round through QImage. An empty picture gives no bytes. Raises EV5Error
    // "Nieznany format pliku graficznego" for a kind outside 1 to 4 and for a metafile asked
    // for as a bitmap or icon (or the other way round).
    QByteArray DataAs(int kind) const;

    bool operator==(const TPicture& o) const { return m_kind == o.m_kind && m_data == o.m_data; }

private:
    int m_kind = pkNone;
    QByteArray m_data;
};

// Raises EV5Error "Nieznany format pliku graficznego" unless kind is 1 to 4.
void CheckPictureKind(int kind);

}
