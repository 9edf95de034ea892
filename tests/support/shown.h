#pragma once
// GUI tests: whether a widget shows inside the window that hosts it, as a user would see it.
// A widget can be filled and "visible" and still show nothing: a hidden window of its own, a
// place outside its host, a host that paints only its background over it.
#include <QRect>
#include <QString>

class QWidget;

namespace q7test {

// Why widget is not shown inside host; empty when it is: widget is visible, is no window of
// its own, belongs to host's window, lies inside host with a usable size (at least minSize
// pixels each way), and host's picture where it lies is widget's own picture, not one flat
// colour.
QString NotShownInside(QWidget& widget, QWidget& host, int minSize = 40);
// The same without looking at the picture (for pages that may be empty).
QString NotPlacedInside(QWidget& widget, QWidget& host, int minSize = 40);
// Why widget does not fill host's contents (its rectangle in host against the rectangle of
// host's layout, else its contents rectangle, slack pixels each way); empty when it does.
QString NotFilling(QWidget& widget, const QWidget& host, int slack = 0);
// A window title as the window system shows it: Qt adds the application's display name, when
// the program set one, to every title that does not already end with it.
QString ShownTitle(const QString& title);
// widget's rectangle in host's coordinates; an empty one when host is no ancestor.
QRect RectIn(const QWidget& widget, const QWidget& host);
// Whether a user can get to widget in host without opening another window: it and every
// ancestor up to host are not hidden, except that a tab widget's page counts as shown when its
// tab is (a click shows it). False when host is no ancestor.
bool Reachable(const QWidget& widget, const QWidget& host);

}
