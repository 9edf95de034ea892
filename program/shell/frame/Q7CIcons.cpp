/*
 * Paints two program icons in code and turns a given icon into one with its own greyed look for
 * disabled buttons. A shared helper makes a transparent pixmap for each size and hands a painter
 * to a drawing function, which scales its shapes from the pixel size alone. The tool bar path
 * instead takes pixmaps from an existing icon and recolours them pixel by pixel. Nothing is kept
 * between calls.
 */
#include "Q7CIcons.h"

#include <QPainter>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>

namespace {

using Draw = void (*)(QPainter&, int);

QIcon Drawn(Draw draw)
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        draw(p, size);
        // The painter must let go of the pixmap before the icon takes its copy.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// Navy tile with "R7" in white, the mark of the splash window.
void DrawProgram(QPainter& p, int s)
{
    const qreal r = s / 6.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawRoundedRect(QRectF(0.5, 0.5, s - 1.0, s - 1.0), r, r);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    // Nine sixteenths of the tile: 9 pixels at size 16, 36 at 64.
    f.setPixelSize(qMax(7, s * 9 / 16));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("R7"));
}

// A sheet with a turned corner, ruled rows and a navy sum line.
void DrawEstimate(QPainter& p, int s)
{
    const qreal m = s / 8.0;
    const qreal fold = s / 4.0;
    QPainterPath sheet;
    sheet.moveTo(m, 0.5);
    sheet.lineTo(s - m - fold, 0.5);
    sheet.lineTo(s - m, fold);
    sheet.lineTo(s - m, s - 0.5);
    sheet.lineTo(m, s - 0.5);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(60, 60, 60), qMax(1.0, s / 24.0)));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setBrush(QColor(200, 200, 200));
    p.drawPolygon(QPolygonF({QPointF(s - m - fold, 0.5), QPointF(s - m - fold, fold), QPointF(s - m, fold)}));
    p.setPen(QPen(QColor(0, 90, 170), qMax(1.0, s / 16.0)));
    const int rows = s >= 32 ? 4 : 3;
    for (int i = 0; i < rows; ++i) {
        // At size 32 the four rows fall at 12, 16, 20 and 24, just above the sum line at 26.
        const qreal y = fold + m + i * (s - 2 * fold) / rows;
        p.drawLine(QPointF(m * 2, y), QPointF(s - m * 2, y));
    }
    p.setPen(QPen(QColor(0, 0, 128), qMax(1.5, s / 10.0)));
    p.drawLine(QPointF(s / 2.0, s - m * 1.5), QPointF(s - m * 2, s - m * 1.5));
}

}

// Drawn at each call: a pixmap must not outlive the application, as a static one would.
QIcon ProgramIcon() { return Drawn(DrawProgram); }
QIcon EstimateIcon() { return Drawn(DrawEstimate); }

// With a disabled pixmap supplied, QIcon need not derive one through the style. A null source
// gives an empty icon.
QIcon ToolBarIcon(const QIcon& source)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48}) {
        const QPixmap normal = source.pixmap(QSize(size, size));
        if (normal.isNull())
            continue;
        icon.addPixmap(normal, QIcon::Normal);
        // Unpremultiplied 32-bit pixels let colour and alpha be set independently.
        QImage grey = normal.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < grey.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
            for (int x = 0; x < grey.width(); ++x) {
                // Light grey whatever the colour, at a third of its cover.
                const int g = 160 + qGray(line[x]) * 64 / 255;
                // Opaque black becomes grey 160 and white 224, both with alpha 85; clear pixels
                // stay clear.
                line[x] = qRgba(g, g, g, qAlpha(line[x]) / 3);
            }
        }
        QPixmap disabled = QPixmap::fromImage(grey);
        disabled.setDevicePixelRatio(normal.devicePixelRatio());
        icon.addPixmap(disabled, QIcon::Disabled);
    }
    return icon;
}
