#include "V5Metafile.h"

#include <QMutex>
#include <QPainter>
#include <QPen>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <locale.h>

extern "C" {
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
}

namespace v5 {

namespace {

constexpr quint32 PlaceableKey = 0x9AC6CDD7u;
constexpr quint32 EmfSignature = 0x464D4520u;   // " EMF"
constexpr int ScreenDpi = 96;

quint16 word(const QByteArray& d, int at) { return qFromLittleEndian<quint16>(d.constData() + at); }
qint16 sword(const QByteArray& d, int at) { return qFromLittleEndian<qint16>(d.constData() + at); }
quint32 dword(const QByteArray& d, int at) { return qFromLittleEndian<quint32>(d.constData() + at); }
qint32 sdword(const QByteArray& d, int at) { return qFromLittleEndian<qint32>(d.constData() + at); }

// The converters keep state of their own between calls: one conversion at a time.
QMutex& converterLock()
{
    static QMutex lock;
    return lock;
}

// While it lives, the C library's number functions of this thread write the point. The
// converters print the SVG's numbers with printf, which follows the process's numeric locale:
// Qt sets the user's at its start, and a Polish desktop's decimal comma makes numbers Qt's SVG
// reader does not take. The other categories stay the thread's own.
class TPointNumbers {
public:
    TPointNumbers()
    {
        const locale_t current = duplocale(uselocale(locale_t(nullptr)));
        m_point = current ? newlocale(LC_NUMERIC_MASK, "C", current) : locale_t(nullptr);
        if (!m_point && current)
            freelocale(current);
        if (m_point)
            m_before = uselocale(m_point);
    }
    ~TPointNumbers()
    {
        if (m_point) {
            uselocale(m_before);
            freelocale(m_point);
        }
    }
    TPointNumbers(const TPointNumbers&) = delete;
    TPointNumbers& operator=(const TPointNumbers&) = delete;

private:
    locale_t m_point = nullptr;
    locale_t m_before = nullptr;
};

QByteArray placeableToSvg(const QByteArray& data)
{
    wmfAPI* api = nullptr;
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_svg_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api)
            wmf_api_destroy(api);
        return {};
    }
    QByteArray svg;
    // The player reads the bytes in place and never writes them.
    QByteArray bytes = data;
    wmfD_Rect box;
    if (wmf_mem_open(api, reinterpret_cast<unsigned char*>(bytes.data()), long(bytes.size())) == wmf_E_None
        && wmf_scan(api, 0, &box) == wmf_E_None) {
        // The scan gives the box of what is drawn; the picture is the box its header states
        // (points, as the player measures), so that its margins are kept.
        const int inch = word(data, 14);
        if (inch > 0) {
            const float scale = 72.0f / float(inch);
            box.TL.x = std::min(box.TL.x, std::min(sword(data, 6), sword(data, 10)) * scale);
            box.TL.y = std::min(box.TL.y, std::min(sword(data, 8), sword(data, 12)) * scale);
            box.BR.x = std::max(box.BR.x, std::max(sword(data, 6), sword(data, 10)) * scale);
            box.BR.y = std::max(box.BR.y, std::max(sword(data, 8), sword(data, 12)) * scale);
        }
        wmf_svg_t* device = WMF_SVG_GetData(api);
        device->out = wmf_stream_create(api, nullptr);
        device->Description = const_cast<char*>("");
        device->bbox = box;
        device->flags |= WMF_SVG_INLINE_IMAGES;
        unsigned int width = 0, height = 0;
        wmf_display_size(api, &width, &height, ScreenDpi, ScreenDpi);
        device->width = width;
        device->height = height;
        const bool played = device->out && wmf_play(api, 0, &box) == wmf_E_None;
        char* text = nullptr;
        unsigned long length = 0;
        if (device->out)
            wmf_stream_destroy(api, device->out, &text, &length);
        if (played && text)
            svg = QByteArray(text, qsizetype(length));
        if (text)
            wmf_free(api, text);
        wmf_mem_close(api);
    }
    wmf_api_destroy(api);
    return svg;
}

QByteArray enhancedToSvg(const QByteArray& data)
{
    generatorOptions options;
    std::memset(&options, 0, sizeof options);
    options.nameSpace = nullptr;
    options.svgDelimiter = true;
    options.emfplus = true;
    QByteArray bytes = data;
    char* text = nullptr;
    size_t length = 0;
    const int ok = emf2svg(bytes.data(), size_t(bytes.size()), &text, &length, &options);
    QByteArray svg;
    if (ok && text)
        svg = QByteArray(text, qsizetype(length));
    std::free(text);
    return svg;
}

void drawFrame(QPainter& canvas, const QRect& target)
{
    canvas.save();
    QPen pen(QColor(128, 128, 128));
    pen.setWidth(std::max(1, std::min(target.width(), target.height()) / 50));
    canvas.setPen(pen);
    canvas.setBrush(Qt::NoBrush);
    const QRect r = target.adjusted(0, 0, -1, -1);
    canvas.drawRect(r);
    canvas.drawLine(r.topLeft(), r.bottomRight());
    canvas.drawLine(r.bottomLeft(), r.topRight());
    canvas.restore();
}

}

TMetafileKind MetafileKindOf(const QByteArray& Data)
{
    if (Data.size() >= 22 + 18 && dword(Data, 0) == PlaceableKey)
        return TMetafileKind::Placeable;
    if (Data.size() >= 88 && dword(Data, 0) == 1 && dword(Data, 40) == EmfSignature)
        return TMetafileKind::Enhanced;
    return TMetafileKind::None;
}

QSize MetafileSize(const QByteArray& Data)
{
    switch (MetafileKindOf(Data)) {
    case TMetafileKind::Placeable: {
        // The bounding box in logical units, "inch" of them to the inch.
        const int inch = word(Data, 14);
        if (inch <= 0)
            return {};
        const int w = std::abs(sword(Data, 10) - sword(Data, 6)), h = std::abs(sword(Data, 12) - sword(Data, 8));
        return QSize(w * ScreenDpi / inch, h * ScreenDpi / inch);
    }
    case TMetafileKind::Enhanced: {
        // The frame in hundredths of a millimetre.
        const qint64 w = qint64(sdword(Data, 32)) - sdword(Data, 24), h = qint64(sdword(Data, 36)) - sdword(Data, 28);
        return QSize(int(std::abs(w) * ScreenDpi / 2540), int(std::abs(h) * ScreenDpi / 2540));
    }
    case TMetafileKind::None: break;
    }
    return {};
}

QByteArray MetafileToSvg(const QByteArray& Data)
{
    const TMetafileKind kind = MetafileKindOf(Data);
    if (kind == TMetafileKind::None)
        return {};
    QMutexLocker locker(&converterLock());
    const TPointNumbers point;
    return kind == TMetafileKind::Placeable ? placeableToSvg(Data) : enhancedToSvg(Data);
}

bool SvgNumbersReadable(const QByteArray& Svg)
{
    // The lengths that are one number wherever they stand, and those of the shapes and the
    // picture itself; a text's x and y may be lists, and lists (points, paths, transforms) use
    // the comma themselves.
    static const QRegularExpression number(QStringLiteral(
        "^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?(px|pt|pc|mm|cm|in|em|ex|%)?\\s*$"));
    static const QLatin1String anywhere[] = {QLatin1String("stroke-width"), QLatin1String("font-size")};
    static const QLatin1String shapes[] = {QLatin1String("svg"), QLatin1String("rect"), QLatin1String("circle"),
                                           QLatin1String("ellipse"), QLatin1String("line"), QLatin1String("image")};
    static const QLatin1String ofShapes[] = {
        QLatin1String("x"), QLatin1String("y"), QLatin1String("width"), QLatin1String("height"),
        QLatin1String("x1"), QLatin1String("y1"), QLatin1String("x2"), QLatin1String("y2"),
        QLatin1String("cx"), QLatin1String("cy"), QLatin1String("r"), QLatin1String("rx"), QLatin1String("ry"),
    };
    const auto among = [](QStringView name, const auto& names) {
        return std::any_of(std::begin(names), std::end(names), [&](QLatin1String n) { return name == n; });
    };
    QXmlStreamReader reader(Svg);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const bool shape = among(reader.name(), shapes);
        for (const QXmlStreamAttribute& a : reader.attributes()) {
            if (!a.namespaceUri().isEmpty())
                continue;
            if (!among(a.name(), anywhere) && !(shape && among(a.name(), ofShapes)))
                continue;
            if (!number.match(a.value()).hasMatch())
                return false;
        }
    }
    return !reader.hasError();
}

bool DrawMetafile(QPainter& Canvas, const QRect& Target, const QByteArray& Data)
{
    if (Target.isEmpty())
        return false;
    return DrawMetafileSvg(Canvas, Target, MetafileToSvg(Data));
}

bool DrawMetafileSvg(QPainter& Canvas, const QRect& Target, const QByteArray& svg)
{
    if (Target.isEmpty())
        return false;
    // Qt's reader passes over a number it does not take and draws the rest, or nothing: such
    // a picture is not drawn half.
    QSvgRenderer renderer(svg);
    if (svg.isEmpty() || !renderer.isValid() || !SvgNumbersReadable(svg)) {
        drawFrame(Canvas, Target);
        return false;
    }
    renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
    Canvas.save();
    renderer.render(&Canvas, QRectF(Target));
    Canvas.restore();
    return true;
}

}
