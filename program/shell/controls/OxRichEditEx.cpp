/*
 * Turns a text editor's scrolling, focus loss and a posted update event into signals, and
 * addresses the text by line. Scroll positions are document pixels, and LineAtY() and
 * ScrollToLine() convert between them and block numbers. Scrolled carries a line number that
 * HandleScroll() accepts, so one edit can follow another.
 */
#include "OxRichEditEx.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTextBlock>

namespace {
// 1024 % 1000 is 24, which keeps the type within Qt's range for user events.
const QEvent::Type UpdateEventType = QEvent::Type(QEvent::User + TOxRichEditEx::WM_USER % 1000);
}

TOxRichEditEx::TOxRichEditEx(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    // Without wrapping, one block is one line on screen, which the line numbers here rely on.
    setLineWrapMode(QTextEdit::NoWrap);
}

void TOxRichEditEx::PostUpdate()
{
    QCoreApplication::postEvent(this, new QEvent(UpdateEventType));
}

void TOxRichEditEx::customEvent(QEvent* e)
{
    if (e->type() == UpdateEventType) {
        emit Updated();
        e->accept();
        return;
    }
    QTextEdit::customEvent(e);
}

void TOxRichEditEx::focusOutEvent(QFocusEvent* e)
{
    emit KillFocus();
    QTextEdit::focusOutEvent(e);
}

int TOxRichEditEx::LineAtY(int y) const
{
    const QTextDocument* doc = document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QRectF r = doc->documentLayout()->blockBoundingRect(b);
        // A position exactly on a block's bottom edge belongs to the next block.
        if (r.bottom() > y)
            return b.blockNumber();
    }
    return qMax(0, doc->blockCount() - 1);
}

void TOxRichEditEx::scrollContentsBy(int dx, int dy)
{
    // The scroll bar already holds its new value here while the view has not moved yet.
    if (dy != 0 && ScrollEventEnabled)
        emit Scrolled(WM_VSCROLL, LineAtY(verticalScrollBar()->value()), 0);
    QTextEdit::scrollContentsBy(dx, dy);
}

int TOxRichEditEx::FirstVisibleLine() const
{
    return LineAtY(verticalScrollBar()->value());
}

void TOxRichEditEx::ScrollToLine(int line)
{
    const QTextBlock b = document()->findBlockByNumber(qMax(0, line));
    if (!b.isValid()) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    }
    const QRectF r = document()->documentLayout()->blockBoundingRect(b);
    verticalScrollBar()->setValue(int(r.top()));
}

void TOxRichEditEx::HandleScroll(int msg, int wParam, int lParam)
{
    (void)lParam;
    if (msg == WM_VSCROLL)
        ScrollToLine(wParam);
}

int TOxRichEditEx::LineCount() const
{
    return document()->blockCount();
}

int TOxRichEditEx::LineStart(int line) const
{
    const QTextBlock b = document()->findBlockByNumber(line);
    // The character count includes the final paragraph separator, so one less is the last caret
    // position.
    if (!b.isValid())
        return document()->characterCount() - 1;
    return b.position();
}
