// Metafile pictures of templates: a placeable and an enhanced metafile written here record by
// record (a red square on a white page) are drawn where the picture stands, also under the
// users' Polish numeric locale; bytes that hold no metafile, and an SVG form whose numbers Qt
// does not take, show a frame in their place.
#include "GrDraw.h"
#include "GrNode.h"
#include "GrPools.h"
#include "PrintPage.h"
#include "V5Metafile.h"
#include "V5Picture.h"

#include <numericlocale.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QPainter>

#include <optional>

using namespace v5;

namespace {

// Little-endian words and double words, as the metafile formats store them.
class Bytes {
public:
    Bytes& w(int v)
    {
        const quint16 x = quint16(v);
        m_data.append(char(x & 0xFF)).append(char(x >> 8));
        return *this;
    }
    Bytes& d(qint64 v)
    {
        const quint32 x = quint32(v);
        return w(int(x & 0xFFFF)).w(int(x >> 16));
    }
    QByteArray data() const { return m_data; }
    qsizetype size() const { return m_data.size(); }
    void setD(qsizetype at, quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            m_data[at + i] = char((v >> (8 * i)) & 0xFF);
    }

private:
    QByteArray m_data;
};

constexpr quint32 Red = 0x000000FF;   // a colour reference: red in the low byte

// A placeable metafile of 100 × 100 logical units (96 to the inch) filled with a red square
// from (20, 20) to (80, 80).
QByteArray PlaceableRedSquare()
{
    Bytes head;
    head.d(0x9AC6CDD7).w(0).w(0).w(0).w(100).w(100).w(96).d(0);
    quint16 sum = 0;
    const QByteArray h = head.data();
    for (int i = 0; i < 20; i += 2)
        sum ^= quint16(quint8(h[i]) | (quint8(h[i + 1]) << 8));
    head.w(sum);

    Bytes records;
    records.d(5).w(0x020B).w(0).w(0);          // window origin (y, x)
    records.d(5).w(0x020C).w(100).w(100);      // window extent (height, width)
    records.d(7).w(0x02FC).w(0).d(Red).w(0);   // solid red brush: object 0
    records.d(4).w(0x012D).w(0);
    records.d(8).w(0x02FA).w(5).w(0).w(0).d(0);   // no pen: object 1
    records.d(4).w(0x012D).w(1);
    records.d(7).w(0x041B).w(80).w(80).w(20).w(20);   // rectangle (bottom, right, top, left)
    records.d(3).w(0x0000);                            // end

    Bytes meta;
    const qsizetype words = (18 + records.size()) / 2;
    meta.w(1).w(9).w(0x0300).d(words).w(2).d(8).w(0);
    return head.data() + meta.data() + records.data();
}

// An enhanced metafile of 100 × 100 device pixels with the same red square.
QByteArray EnhancedRedSquare()
{
    Bytes r;
    // Header: bounds (pixels), frame (hundredths of a millimetre), signature, version, size,
    // records, handles, reserved, description, palette, device in pixels and millimetres.
    r.d(1).d(88).d(0).d(0).d(99).d(99).d(0).d(0).d(2646).d(2646).d(0x464D4520).d(0x10000).d(0).d(6).w(2).w(0)
        .d(0).d(0).d(0).d(96).d(96).d(254).d(254);
    r.d(39).d(24).d(1).d(0).d(Red).d(0);   // solid red brush: object 1
    r.d(37).d(12).d(1);                    // selected
    r.d(37).d(12).d(0x80000008);           // the stock "no pen"
    r.d(43).d(24).d(20).d(20).d(80).d(80);   // rectangle
    r.d(14).d(20).d(0).d(16).d(20);        // end
    r.setD(48, quint32(r.size()));
    return r.data();
}

QImage Drawn(const QByteArray& data, bool* drawn = nullptr)
{
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const bool ok = DrawMetafile(p, QRect(0, 0, 200, 200), data);
    if (drawn)
        *drawn = ok;
    return image;
}

}

TEST(V5Metafile, BothKindsAreDrawnStretchedIntoTheirPlace)
{
    const struct {
        const char* what;
        QByteArray data;
        TMetafileKind kind;
        bool polish;   // under the users' numeric locale (the decimal comma)
    } cases[] = {
        {"placeable", PlaceableRedSquare(), TMetafileKind::Placeable, false},
        {"enhanced", EnhancedRedSquare(), TMetafileKind::Enhanced, false},
        {"placeable, Polish numbers", PlaceableRedSquare(), TMetafileKind::Placeable, true},
        {"enhanced, Polish numbers", EnhancedRedSquare(), TMetafileKind::Enhanced, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<q7test::PolishNumbers> polish;
        if (c.polish) {
            polish.emplace();
            ASSERT_TRUE(polish->ok()) << "no pl_PL.UTF-8 locale on this machine: scripts/install-deps --rest makes it";
            // The SVG form is written with the point, as Qt reads it.
            const QByteArray svg = MetafileToSvg(c.data);
            EXPECT_TRUE(SvgNumbersReadable(svg)) << svg.toStdString();
        }
        EXPECT_EQ(MetafileKindOf(c.data), c.kind);
        EXPECT_EQ(MetafileSize(c.data), QSize(100, 100));
        bool drawn = false;
        const QImage image = Drawn(c.data, &drawn);
        EXPECT_TRUE(drawn);
        // The square's middle is red, the page's corner white: stretched to 200 × 200.
        EXPECT_EQ(QColor(image.pixel(100, 100)), QColor(Qt::red)) << QColor(image.pixel(100, 100)).name().toStdString();
        EXPECT_EQ(QColor(image.pixel(70, 130)), QColor(Qt::red));
        EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(Qt::white));
        EXPECT_EQ(QColor(image.pixel(190, 100)), QColor(Qt::white));
    }
}

// Qt's reader passes over a length it does not take (a decimal comma) and draws what is left:
// an SVG form with such a number is not drawn half but shown as the frame, and told.
TEST(V5Metafile, AnSvgFormWithNumbersQtDoesNotTakeShowsAFrame)
{
    const auto svg = [](const char* x, const char* width) {
        return QByteArray("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                          "<g transform=\"translate(0, 0)\"><polygon points=\"0,0 1,1 0,1\" fill=\"#00FF00\"/>"
                          "<text x=\"1 2,5 3\" y=\"4\" font-size=\"3\">ab</text>"
                          "<rect x=\"") + x + "\" y=\"20\" width=\"" + width + "\" height=\"60.0\" fill=\"#FF0000\"/></g></svg>";
    };
    const struct {
        const char* x;
        const char* width;
        bool readable;
    } cases[] = {
        {"20", "60", true},
        {"20.000000", "6e1", true},
        {"+20.", ".6e+2px", true},
        {"20,000000", "60", false},
        {"20", "60,0000", false},
        {"20", "", false},
        {"dwadzieścia", "60", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " " + c.width);
        const QByteArray text = svg(c.x, c.width);
        EXPECT_EQ(SvgNumbersReadable(text), c.readable);
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        EXPECT_EQ(DrawMetafileSvg(p, QRect(0, 0, 200, 200), text), c.readable);
        p.end();
        if (c.readable) {
            EXPECT_EQ(QColor(image.pixel(100, 100)), QColor(Qt::red));
        } else {
            EXPECT_EQ(QColor(image.pixel(0, 100)), QColor(128, 128, 128));     // the frame's left side
            EXPECT_EQ(QColor(image.pixel(100, 100)), QColor(128, 128, 128));   // the cross
            EXPECT_EQ(QColor(image.pixel(100, 30)), QColor(Qt::white));
        }
    }
    // A length that is one number wherever it stands; not XML at all, or cut short.
    EXPECT_FALSE(SvgNumbersReadable("<svg width=\"10\"><g stroke-width=\"1,5\"/></svg>"));
    EXPECT_FALSE(SvgNumbersReadable("<svg width=\"10\"><rect x=\"1\""));
}

TEST(V5Metafile, BytesThatHoldNoMetafileShowAFrame)
{
    for (const QByteArray& data : {QByteArray("not a metafile at all, just some bytes of text"),
                                   PlaceableRedSquare().left(30), QByteArray()}) {
        bool drawn = true;
        const QImage image = Drawn(data, &drawn);
        EXPECT_FALSE(drawn);
        EXPECT_NE(QColor(image.pixel(0, 100)), QColor(Qt::white));     // the frame's left side
        EXPECT_NE(QColor(image.pixel(100, 100)), QColor(Qt::white));   // the cross
        EXPECT_EQ(QColor(image.pixel(100, 30)), QColor(Qt::white));
    }
}

// A template's node with a metafile picture draws it below everything else of the node.
TEST(V5Metafile, ANodesMetafilePictureIsDrawn)
{
    for (int kind : {int(pkMetafile), int(pkEnhMetafile)}) {
        SCOPED_TRACE(kind);
        TGrCont node;
        TPool& pool = node.Pools().GetPool(usScreen);
        pool.SetLevelWidth(0, 200);
        pool.SetLevelHeight(0, 200);
        TPoolPicture& picture = node.Pools().Pictures.Add();
        picture.Type = uint8_t(kind);
        picture.Picture.SetData(kind, kind == pkMetafile ? PlaceableRedSquare() : EnhancedRedSquare());
        picture.Stretch = true;
        picture.Align = 2;   // the client area
        TDrawParams params{};
        params.UnitSystem = usScreen;
        params.PrintPictures = 1;
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        DrawNodePictures(p, node, params);
        p.end();
        EXPECT_EQ(QColor(image.pixel(100, 100)), QColor(Qt::red));
    }
}
