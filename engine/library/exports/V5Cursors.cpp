/*
 * Paints six 32 by 32 pixel cursors in code and keeps them for lookup by number. InstallCursors
 * fills the table through makeCursor, which picks the drawing helpers by number and paints them
 * over one another on a transparent image; V5Cursor only reads the table. The numbers run from 1
 * and the table slots from 0, so each access subtracts one. Installing has to come first, since
 * the lookup never creates a cursor.
 */
#include "V5Cursors.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace v5 {

namespace {

// Kept for the life of the process: a cursor freed after the application object would touch
// a platform that is gone.
std::array<QCursor*, 6> g_cursors{};

constexpr int Side = 32;

// The pointer arrow, its tip at (0, 0).
void drawArrow(QPainter& p)
{
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(0, 17);
    arrow.lineTo(4, 13);
    arrow.lineTo(7, 20);
    arrow.lineTo(10, 19);
    arrow.lineTo(7, 12);
    arrow.lineTo(12, 12);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    p.drawPath(arrow);
}

// Insert: a bar with two notches, where the dragged item goes in between.
void drawInsertMark(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(12, 24, 16, 3);
    p.drawRect(12, 21, 2, 9);
    p.drawRect(26, 21, 2, 9);
}

// Add: a small sheet, where the dragged item goes at the end.
void drawAddMark(QPainter& p)
{
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(13, 19, 12, 11);
    p.drawLine(15, 22, 23, 22);
    p.drawLine(15, 25, 23, 25);
}

void drawPlus(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The white square goes down first and spans 22 to 30 across and 11 to 19 down; both black
    // bars lie inside it, which keeps the plus readable on a dark background.
    p.drawRect(22, 11, 9, 9);
    p.setBrush(Qt::black);
    p.drawRect(26, 12, 2, 7);
    p.drawRect(23, 14, 7, 2);
}

void drawNoDrop(QPainter& p)
{
    p.setPen(QPen(Qt::black, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(15.5, 15.5), 11, 11);
    p.drawLine(QPointF(8, 8), QPointF(23, 23));
    // The black ring has radius 11 and a pen of 4, so it reaches 13; this white ring of pen 1
    // covers 13 to 14 and outlines it.
    p.setPen(QPen(Qt::white, 1));
    p.drawEllipse(QPointF(15.5, 15.5), 13.5, 13.5);
}

void drawHourglass(QPainter& p)
{
    QPainterPath glass;
    glass.moveTo(8, 3);
    glass.lineTo(24, 3);
    glass.lineTo(17, 16);
    glass.lineTo(24, 29);
    glass.lineTo(8, 29);
    glass.lineTo(15, 16);
    glass.closeSubpath();
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::white);
    p.drawPath(glass);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC0, 0x90, 0x30));
    QPainterPath sand;
    sand.moveTo(11, 27);
    sand.lineTo(21, 27);
    sand.lineTo(16, 21);
    sand.closeSubpath();
    p.drawPath(sand);
    p.drawRect(12, 6, 8, 2);
}

QCursor* makeCursor(int Id)
{
    QImage image(Side, Side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, Id == crNoDrop || Id == crV5Busy);
    int hotX = 0, hotY = 0;
    switch (Id) {
    // Only the arrow cursors keep the hot spot (0, 0), which is the arrow's tip; the two centred
    // pictures use 15, next to the middle of 32.
    case crNoDrop: drawNoDrop(p); hotX = hotY = 15; break;
    case crDropIns: drawArrow(p); drawInsertMark(p); break;
    case crDropAdd: drawArrow(p); drawAddMark(p); break;
    case crDropInsPlus: drawArrow(p); drawInsertMark(p); drawPlus(p); break;
    case crDropAddPlus: drawArrow(p); drawAddMark(p); drawPlus(p); break;
    default: drawHourglass(p); hotX = hotY = 15; break;
    }
    p.end();
    return new QCursor(QPixmap::fromImage(image), hotX, hotY);
}

}

void InstallCursors()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    for (int id = crNoDrop; id <= crV5Busy; ++id)
        if (!g_cursors[size_t(id - 1)])
            g_cursors[size_t(id - 1)] = makeCursor(id);
}

const QCursor* V5Cursor(int Id)
{
    if (Id < crNoDrop || Id > crV5Busy)
        return nullptr;
    return g_cursors[size_t(Id - 1)];
}

}
