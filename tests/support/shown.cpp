/*
 * Answers, for GUI tests, whether a user can really see or reach a widget inside a host widget.
 * The checks that return text give an empty string on success and otherwise a sentence naming the
 * widgets and rectangles at odds. NotShownInside first has NotPlacedInside settle the window and
 * check the geometry, then compares pixels of the host's picture. Both take their rectangle from
 * VisiblePart, in the host's coordinates. Reachable reads only hidden flags and tab states, so it
 * needs no settled layout.
 */
#include "shown.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

namespace q7test {

namespace {

// Layouts settled and pending paints done, as when the window is on screen.
void Settle(QWidget& window)
{
    // One pass can resize nested widgets whose own layouts then post new requests, hence several
    // rounds. The null receiver delivers the requests of all widgets, not just the window's.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (window.layout())
            window.layout()->activate();
    }
}

// Pixels not of the picture's most common colour.
qsizetype OffColourPixels(const QImage& image)
{
    QHash<QRgb, qsizetype> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    qsizetype most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        most = std::max(most, it.value());
    // A 100x20 picture with 1900 background pixels gives 100; a flat or empty one gives 0.
    return qsizetype(image.width()) * image.height() - most;
}

QString Name(const QWidget& w)
{
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w.metaObject()->className()), w.objectName());
}

QString Text(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}

QString ShownTitle(const QString& title)
{
    // Without a display name of its own the application answers its name: a changed name shows
    // through.
    const QString name = QCoreApplication::applicationName();
    const QString probe = name + QStringLiteral("-probe");
    QCoreApplication::setApplicationName(probe);
    const QString display = QGuiApplication::applicationDisplayName();
    // Put back before either return, so the probe name doesn't outlast the call.
    QCoreApplication::setApplicationName(name);
    if (display == probe || title.endsWith(display))
        return title;
    return title + QStringLiteral(" \u2014 ") + display;
}

QRect RectIn(const QWidget& widget, const QWidget& host)
{
    if (&widget == &host)
        return host.rect();
    // mapTo needs the host to be an ancestor; callers get an empty rectangle for a stranger.
    if (!host.isAncestorOf(&widget))
        return {};
    return QRect(widget.mapTo(&host, QPoint(0, 0)), widget.size());
}

bool Reachable(const QWidget& widget, const QWidget& host)
{
    if (&widget != &host && !host.isAncestorOf(&widget))
        return false;
    for (const QWidget* w = &widget; w != &host; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
        // grandparent.
        const auto* tabs = parent && qobject_cast<const QStackedWidget*>(parent)
            ? qobject_cast<const QTabWidget*>(parent->parentWidget())
            : nullptr;
        if (const int tab = tabs ? tabs->indexOf(const_cast<QWidget*>(w)) : -1; tab >= 0) {
            if (!tabs->isTabVisible(tab) || !tabs->isTabEnabled(tab))
                return false;
            // A page that isn't current is hidden, yet one click on its tab brings it up: its
            // hidden flag must not count.
            continue;
        }
        if (w->isHidden())
            return false;
    }
    return !host.isHidden();
}

// The part of widget that its ancestors up to host let show, in host's coordinates: a scrolling
// view shows only what lies in its viewport; any other ancestor must hold it whole (else why).
static QRect VisiblePart(const QWidget& widget, const QWidget& host, QString& why)
{
    QRect r = RectIn(widget, host);
    for (const QWidget* w = widget.parentWidget(); w && w != &host; w = w->parentWidget()) {
        const QRect inHost = RectIn(*w, host);
        const auto* view = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
        if (view && view->viewport() == w) {
            // A label 200 wide in a viewport that shows 120 of it goes on as 120 wide, and the
            // ancestors further up are checked against that part.
            r &= inHost;
        } else if (!inHost.contains(r)) {
            why = Name(widget) + QStringLiteral(" is cut off by ") + Name(*w) + QStringLiteral(": ") + Text(r)
                  + QStringLiteral(" in ") + Text(inHost);
            return {};
        }
    }
    return r;
}

QString NotPlacedInside(QWidget& widget, QWidget& host, int minSize)
{
    const QString name = Name(widget);
    if (widget.isWindow())
        return name + QStringLiteral(" is a window of its own");
    if (widget.window() != host.window())
        return name + QStringLiteral(" belongs to the window ") + Name(*widget.window()) + QStringLiteral(", not ")
               + Name(*host.window());
    if (!host.isAncestorOf(&widget) && &widget != &host)
        return name + QStringLiteral(" is not inside ") + Name(host);
    // Rectangles read before this could be those of a layout still pending.
    Settle(*host.window());
    if (!widget.isVisible())
        return name + QStringLiteral(" is hidden");
    QString why;
    const QRect r = VisiblePart(widget, host, why);
    if (!why.isEmpty())
        return why;
    // Measured on the visible part: a widget 20 high, scrolled until 5 remain, fails a minSize of
    // 10.
    if (r.width() < minSize || r.height() < minSize)
        return name + QStringLiteral(" shows too small: ") + Text(r);
    // VisiblePart stops below the host, so the host's own bounds are tested here.
    if (!host.rect().contains(r))
        return name + QStringLiteral(" lies outside ") + Name(host) + QStringLiteral(": ") + Text(r) + QStringLiteral(" in ")
               + Text(host.rect());
    return {};
}

QString NotShownInside(QWidget& widget, QWidget& host, int minSize)
{
    if (QString why = NotPlacedInside(widget, host, minSize); !why.isEmpty())
        return why;
    const QString name = Name(widget);
    QString why;
    const QRect r = VisiblePart(widget, host, why);
    // Painted again over the host's picture, the widget changes nothing there when the picture
    // already shows it (text drawn twice darkens its edges a little: a tolerance).
    const QImage seen = host.grab(r).toImage().convertToFormat(QImage::Format_RGB32);
    if (OffColourPixels(seen) < 30)
        return name + QStringLiteral(" shows as one flat colour in ") + Name(host);
    QImage again = seen.copy();
    {
        QPainter p(&again);
        // The region is in the widget's coordinates: with the widget at (40,10) and r starting at
        // (40,30) it starts at (0,20), which lands on the picture's corner. Without
        // DrawWindowBackground the host's pixels stay beneath, so something covering the widget
        // shows up as a difference.
        widget.render(&p, QPoint(), QRegion(r.translated(-RectIn(widget, host).topLeft())), QWidget::DrawChildren);
    }
    qsizetype same = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x) {
            const QRgb a = seen.pixel(x, y), b = again.pixel(x, y);
            same += std::abs(qRed(a) - qRed(b)) < 48 && std::abs(qGreen(a) - qGreen(b)) < 48 && std::abs(qBlue(a) - qBlue(b)) < 48;
        }
    const double share = double(same) / (double(seen.width()) * seen.height());
    // Of 2000 pixels 100 may differ; 101 give 94.95% and fail. The flat-colour test above has
    // already turned away an empty picture, so the division has pixels to count.
    if (share < 0.95)
        return name + QStringLiteral(" is not what the picture of ") + Name(host) + QStringLiteral(" shows there (%1% alike)")
                          .arg(int(share * 100));
    return {};
}

QString NotFilling(QWidget& widget, const QWidget& host, int slack)
{
    const QRect r = RectIn(widget, host);
    // A host that lays out its contents (an MDI sub-window below its title bar) gives them its
    // layout's rectangle.
    const QRect c = host.layout() ? host.contentsRect().marginsRemoved(host.layout()->contentsMargins()) : host.contentsRect();
    if (r.isEmpty())
        return Name(widget) + QStringLiteral(" is not inside ") + Name(host);
    // Each edge is compared by itself, so a widget too large fails like one too small. With slack
    // 2, a right edge at 396 against 399 is refused.
    if (std::abs(r.left() - c.left()) > slack || std::abs(r.top() - c.top()) > slack
        || std::abs(r.right() - c.right()) > slack || std::abs(r.bottom() - c.bottom()) > slack)
        return Name(widget) + QStringLiteral(" does not fill ") + Name(host) + QStringLiteral(": ") + Text(r)
               + QStringLiteral(" in ") + Text(c);
    return {};
}

}
