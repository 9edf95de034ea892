/*
 * Adds type-to-search to a table view. A suitable key on the browsing grid makes or reuses one
 * small edit that starts with that character; each change of its text goes through DoSearch and
 * leaves as the Search signal, so finding the row is left to whoever listens. Focus carries the
 * state: the edit hides when it loses the focus, so handing the focus back to the grid is what
 * closes it. Navigation keys typed in the edit are copied and delivered to the grid.
 */
#include "OxDBGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPalette>

namespace {

// The keys the search edit hands to the grid (posted, the edit swallows them).
bool HandedToGrid(const QKeyEvent& e)
{
    switch (e.key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Cancel:
    case Qt::Key_Clear:
        return true;
    case Qt::Key_Insert:
    case Qt::Key_Delete:
        // Plain Insert and Delete stay with the edit for its own text; with Shift, Ctrl or Alt
        // they go to the grid.
        return (e.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
    default:
        break;
    }
    const int k = e.key();
    // F4 is left out of the range because TLocalSearch::keyPressEvent handles it on its own.
    return (k >= Qt::Key_F1 && k <= Qt::Key_F3) || (k >= Qt::Key_F5 && k <= Qt::Key_F16);
}

// The caller decides who frees the copy: postEvent takes it over, sendEvent does not, so there a
// unique_ptr holds it.
QKeyEvent* CopyKey(const QKeyEvent& e)
{
    return new QKeyEvent(QEvent::KeyPress, e.key(), e.modifiers(), e.text(), e.isAutoRepeat(), ushort(e.count()));
}

}

// ---- Search edit ----

TLocalSearch::TLocalSearch(TOxDBGrid& grid, QWidget* parent) : QLineEdit(parent), m_grid(grid)
{
    setObjectName(QStringLiteral("LocalSearch"));
    // Not a tab stop: only the grid gives it the focus.
    setFocusPolicy(Qt::ClickFocus);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::Text, QColor(0, 0, 128));
    setPalette(p);
    hide();
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_grid.model())
            m_grid.DoSearch(text);
    });
}

// The rectangle is in the grid's coordinates, so the edit has to be the grid's child to land on
// it.
void TLocalSearch::PlaceUnderGrid()
{
    // Over the foot of the grid's rows, inside the grid.
    const QRect rows = m_grid.viewport()->geometry();
    const int h = sizeHint().height();
    setGeometry(rows.left(), rows.bottom() - h, 100, h);
}

void TLocalSearch::Start(QChar ch)
{
    PlaceUnderGrid();
    // Text left from the last search goes first; clearing it reports an empty search before the
    // new one.
    clear();
    // Shown before setFocus, since a hidden widget cannot take the focus at once.
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    insert(QString(ch));
}

bool TLocalSearch::event(QEvent* event)
{
    // QWidget's own handling would spend Tab on moving the focus before keyPressEvent saw it.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TLocalSearch::keyPressEvent(QKeyEvent* event)
{
    if (HandedToGrid(*event)) {
        m_grid.setFocus(Qt::OtherFocusReason);
        QCoreApplication::postEvent(&m_grid, CopyKey(*event));
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_F4:
        m_grid.setFocus(Qt::OtherFocusReason);
        // Alt+F4 still closes the window the grid sits in.
        if (event->modifiers() & Qt::AltModifier)
            QMetaObject::invokeMethod(m_grid.window(), "close", Qt::QueuedConnection);
        event->accept();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        m_grid.setFocus(Qt::OtherFocusReason);
        std::unique_ptr<QKeyEvent> copy(CopyKey(*event));
        QCoreApplication::sendEvent(&m_grid, copy.get());
        event->accept();
        return;
    }
    case Qt::Key_Escape:
        m_grid.setFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void TLocalSearch::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    hide();
}

// ---- Grid ----

TOxDBGrid::TOxDBGrid(QWidget* parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("OxDBGrid"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { emit ColResize(); });
}

bool TOxDBGrid::StartsSearch(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c == u' ' || c == u'"' || c == u'#' || c == u'\'')
        return true;
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        return true;
    static const QString polish = QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
    return polish.contains(ch);
}

void TOxDBGrid::DoSearch(const QString& text)
{
    emit Search(text);
}

void TOxDBGrid::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // A key that fails one of these tests, such as "-" or Ctrl+A, takes the view's usual path.
    if (m_searchActive && text.size() == 1 && StartsSearch(text.at(0)) &&
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0 && state() != EditingState &&
        Browsing()) {
        if (!m_search)
            // The grid's own child: in a splitter or a layout a sibling would take a share of
            // the space for as long as it shows.
            m_search = new TLocalSearch(*this, this);
        m_search->Start(text.at(0));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TOxDBGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    // The focus widget is already the new one here, so the edit stays visible when Start has just
    // moved the focus to it.
    if (m_search && QApplication::focusWidget() != m_search)
        m_search->hide();
}

void TOxDBGrid::mousePressEvent(QMouseEvent* event)
{
    // Raised before the base class moves the current cell, so listeners still see the old one.
    emit MouseDown(event);
    QTableView::mousePressEvent(event);
}

void TOxDBGrid::mouseReleaseEvent(QMouseEvent* event)
{
    emit MouseUp(event);
    QTableView::mouseReleaseEvent(event);
}
