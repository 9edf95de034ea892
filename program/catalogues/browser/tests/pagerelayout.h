#pragma once
// What the tests of the page view and of the windows that show it do to make the view lay a
// page out anew: a page nearly as high as the view lays a page out, the view at its narrowest,
// a step of Ctrl and the mouse's wheel.
#include "OxPageDocument.h"

#include <QCoreApplication>
#include <QTextOption>
#include <QWheelEvent>
#include <QWidget>

namespace pagerelayout {

struct Page {
    QByteArray bytes;
    qreal reckoned = 0;   // how high the view may lay it out at the font (TPageHeights)
};

// A page of paragraphs of words on lines ten times as high as their font's, reckoned at the
// view's font a tenth below the height the view lays a page out to (MaxPageHeight). Each word
// on a line of its own, as at the view's narrowest, Qt lays it out about two thirds as high,
// and higher with a larger font: over twice as high as reckoned, Qt goes on for ever.
inline Page NearlyTooLong(const QFont& font)
{
    const QByteArray paragraph = "<p style=\"line-height:1000%\">" + QByteArray("wykop ").repeated(20) + "</p>";
    auto reckoned = [&](int paragraphs) {
        TPageDocument doc;
        doc.setDefaultFont(font);
        QTextOption option = doc.defaultTextOption();
        option.setWrapMode(QTextOption::WordWrap);   // as the view ends lines
        doc.setDefaultTextOption(option);
        MakePage(doc, paragraph.repeated(paragraphs), QStringLiteral("a.html"), QUrl(), TPageDeadline());
        return doc.Heights().Below(-1, doc.characterCount());
    };
    const int paragraphs = int(0.9 * MaxPageHeight / ((reckoned(101) - reckoned(1)) / 100));
    return {paragraph.repeated(paragraphs), reckoned(paragraphs)};
}

// The view (a scroll area) narrowed till its lines hold a word each: a few pixels wide (at no
// width at all Qt would not end lines).
inline void Narrowest(QWidget& view, const QWidget& viewport)
{
    view.resize(view.width() - viewport.width() + 4, view.height());
    QCoreApplication::processEvents();
}

// Notches of Ctrl and the wheel over the widget (a text view's zoom: a point each).
inline void CtrlWheel(QWidget& widget, int notches)
{
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QWheelEvent wheel(at, widget.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &wheel);
}

}
