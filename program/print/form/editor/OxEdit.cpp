/*
 * Runs a plain-text edit control on top of QTextEdit that keeps one font, colour and alignment
 * over its whole text. Setup places and fills it; after that a user's edit runs through
 * onTextChanged, which restores the format, lets the owner alter the text, fits the height or the
 * text in AdjustHeight and puts the caret back. Keys go to the owner's handlers first and reach
 * QTextEdit only if not consumed. While m_updating is set, text and caret signals raised by the
 * control's own changes are ignored.
 */
#include "OxEdit.h"

#include <q7/longwords.h>

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace q7form {

namespace {

// Handlers may unbind themselves (or the whole editor may move on) while they run: each is
// called through a copy.
template <class F, class... A>
void fire(const F& f, A&&... args)
{
    if (f) {
        F copy = f;
        copy(std::forward<A>(args)...);
    }
}

QString plainLines(const QString& text)
{
    QString t = text;
    // Pairs go first: in the other order "a\r\nb" would become "a\n\nb", with an empty line added.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

Qt::Alignment qtAlignment(int alignment)
{
    switch (alignment) {
    case 1: return Qt::AlignRight;
    case 2: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
    }
}

// Leaves out the keypad modifier, which would otherwise spoil the exact comparison with Shift in
// keyPressEvent.
constexpr Qt::KeyboardModifiers shiftKeys = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

}

TOxEdit::TOxEdit(QWidget* parent) : QTextEdit(parent)
{
    setFrameStyle(QFrame::NoFrame);
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A field's text from a form's file may be one word of any length.
    q7::wrapLongWords(*this);
    setTabChangesFocus(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    // The text starts where the field's value is drawn.
    document()->setDocumentMargin(0);
    m_font = font();
    connect(this, &QTextEdit::textChanged, this, &TOxEdit::onTextChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &TOxEdit::onSelectionChanged);
    connect(this, &QTextEdit::selectionChanged, this, &TOxEdit::onSelectionChanged);
}

int TOxEdit::LineHeight() const
{
    // The extent of "A" is the font's full line height, as the layout spaces lines.
    return fontMetrics().height();
}

int TOxEdit::FrameHeight() const
{
    // Without a frame the result is 0; a frame of 1 pixel on each side gives 2 + 4 = 6.
    const int d = height() - contentsRect().height();
    return d ? d + 4 : 0;
}

int TOxEdit::textWidth() const
{
    return std::max(contentsRect().width(), 1);
}

// Counts lines as wrapped, not paragraphs. Though const, it may lay the document out again, and
// other methods call it just for that.
int TOxEdit::LineCount() const
{
    QTextDocument* doc = document();
    // The document is laid out at the control's width now, also before the control has
    // been shown and resized.
    if (int(doc->textWidth()) != textWidth())
        doc->setTextWidth(textWidth());
    // Qt may lay out a document lazily; asking for the last block's rectangle takes the layout to
    // the end, so that the line counts below are complete.
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    int n = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        n += std::max(b.layout() ? b.layout()->lineCount() : 1, 1);
    return n;
}

// Zero-based and counted over wrapped lines: after a first block of 3 lines, the second line of
// the next block is 3 + 1 = 4.
int TOxEdit::CaretLine() const
{
    LineCount();
    const QTextCursor c = textCursor();
    const QTextBlock caretBlock = c.block();
    int n = 0;
    for (QTextBlock b = document()->begin(); b.isValid() && b != caretBlock; b = b.next())
        n += std::max(b.layout() ? b.layout()->lineCount() : 1, 1);
    const QTextLine line = caretBlock.layout() ? caretBlock.layout()->lineForTextPosition(c.positionInBlock())
                                               : QTextLine();
    return n + (line.isValid() ? line.lineNumber() : 0);
}

QRect TOxEdit::CaretRect() const
{
    LineCount();
    const QRect r = cursorRect();
    return QRect(std::max(r.x(), 0), std::max(r.y(), 0), 1, LineHeight());
}

QString TOxEdit::Text() const
{
    QString t = toPlainText();
    // Document positions count one character for a line break and this text has two, so positions
    // cannot index it past the first break.
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t;
}

void TOxEdit::SetText(const QString& text)
{
    // The earlier value is put back at the end, not false, so that a call made inside another
    // update leaves the outer guard set.
    const bool was = std::exchange(m_updating, true);
    const int pos = textCursor().position();
    setTextKeepingFormat(text);
    AdjustHeight();
    QTextCursor c(document());
    // characterCount includes the final paragraph separator: for "abc" it is 4, and the last caret
    // position is 3.
    c.setPosition(std::min(pos, document()->characterCount() - 1));
    setTextCursor(c);
    m_updating = was;
}

QColor TOxEdit::Color() const
{
    return palette().color(QPalette::Base);
}

void TOxEdit::SetColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

void TOxEdit::SetReadOnly(bool value)
{
    setReadOnly(value);
    // Must follow setReadOnly, which sets the interaction flags itself; the keyboard flag keeps
    // the caret movable by keys in a read-only text.
    if (value)
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TOxEdit::SetTextFont(const QFont& font, const QColor& color)
{
    const bool was = std::exchange(m_updating, true);
    m_font = font;
    m_textColor = color;
    // LineHeight measures the widget's font, while the text is drawn with its own formats, so both
    // have to be set.
    setFont(font);
    document()->setDefaultFont(font);
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
    applyFormat();
    m_updating = was;
}

void TOxEdit::applyFormat()
{
    QTextCharFormat f;
    f.setFont(m_font);
    f.setForeground(m_textColor);
    const Qt::Alignment align = qtAlignment(m_alignment);
    QTextOption option = document()->defaultTextOption();
    if (option.alignment() != align || option.wrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere) {
        option.setAlignment(align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document()->setDefaultTextOption(option);
    }
    // Only what differs is formatted again: each change would be one more undo step.
    QTextCursor c(document());
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (b.blockFormat().alignment() != align) {
            QTextBlockFormat bf = b.blockFormat();
            bf.setAlignment(align);
            c.setPosition(b.position());
            c.setBlockFormat(bf);
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat cf = frag.charFormat();
            if (cf.font() == m_font && cf.foreground().color() == m_textColor)
                continue;
            c.setPosition(frag.position());
            c.setPosition(frag.position() + frag.length(), QTextCursor::KeepAnchor);
            c.setCharFormat(f);
        }
        // An empty paragraph has no fragments for the loop above to visit; its font and colour
        // come from the block's own character format.
        if (b.charFormat().font() != m_font || b.charFormat().foreground().color() != m_textColor) {
            c.setPosition(b.position());
            c.setBlockCharFormat(f);
        }
    }
    setCurrentCharFormat(f);
}

// Setting plain text clears the undo history and moves the caret to the start, so callers place
// the caret afterwards.
void TOxEdit::setTextKeepingFormat(const QString& text)
{
    const bool was = std::exchange(m_updating, true);
    setPlainText(plainLines(text));
    applyFormat();
    m_updating = was;
}

void TOxEdit::Setup(const QString& text, int alignment, const QRect& rect, const QFont& font, const QColor& textColor)
{
    const bool was = std::exchange(m_updating, true);
    // The order matters: the width decides the wrapping and applyFormat reads m_alignment, so both
    // are set before the text is formatted and AdjustHeight counts its lines.
    setGeometry(rect);
    m_alignment = alignment;
    SetTextFont(font, textColor);
    setTextKeepingFormat(text);
    AdjustHeight();
    QTextCursor c(document());
    c.movePosition(QTextCursor::Start);
    setTextCursor(c);
    m_updating = was;
}

// With m_autoSize the control grows or shrinks to its text; otherwise its height stays and the
// text is cut to fit. At 40 pixels without a frame and 16 a line, three lines need 48, so only two
// are kept.
void TOxEdit::AdjustHeight()
{
    const int lh = std::max(LineHeight(), 1);
    const int lines = LineCount();
    const int h = lh * lines + FrameHeight();
    if (m_autoSize) {
        if (h != height()) {
            resize(width(), h);
            fire(OnHeightChanged, *this, h);
            // Called directly, because m_updating may be set here and would keep
            // onSelectionChanged from reporting the move.
            caretMoved();
            update();
        }
        return;
    }
    if (h <= height())
        return;
    // At least one line stays: a field lower than its font would otherwise lose all it holds.
    const int fit = std::max((height() - FrameHeight()) / lh, 1);
    // A 10-pixel control with a 16-pixel line gets here with one line, and fit is raised to 1, so
    // nothing is cut.
    if (fit >= lines)
        return;
    int remaining = fit;
    int end = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const int count = std::max(b.layout() ? b.layout()->lineCount() : 1, 1);
        // With 3 lines to keep and blocks of 2 and 4 lines, the first block leaves 1 remaining,
        // and the text ends after the first line of the second.
        if (remaining <= count) {
            const QTextLine line = b.layout() ? b.layout()->lineAt(remaining - 1) : QTextLine();
            end = b.position() + (line.isValid() ? line.textStart() + line.textLength() : 0);
            break;
        }
        remaining -= count;
    }
    // toPlainText has one character for each block break, as document positions do, so end can
    // index it; Text() would not match.
    QString t = toPlainText().left(end);
    while (!t.isEmpty() && t.back().unicode() <= 32)
        t.chop(1);
    const bool was = std::exchange(m_updating, true);
    setTextKeepingFormat(t);
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    setTextCursor(c);
    m_updating = was;
    caretMoved();
    update();
}

void TOxEdit::CaretToScreenPoint(const QPoint& screen)
{
    LineCount();
    setTextCursor(cursorForPosition(viewport()->mapFromGlobal(screen)));
}

void TOxEdit::MoveHorizontally(bool right)
{
    raiseMoveCursor(right ? Qt::Key_Right : Qt::Key_Left, Qt::NoModifier);
}

// The result tells whether a handler is set, not whether editing moved on; without one, an arrow
// key at the edge goes on as an ordinary key.
bool TOxEdit::raiseMoveCursor(int key, Qt::KeyboardModifiers shift)
{
    if (!OnMoveCursor)
        return false;
    fire(OnMoveCursor, *this, key, shift, CaretRect());
    return true;
}

void TOxEdit::onTextChanged()
{
    if (m_updating)
        return;
    // Formatting and replacing the text raise textChanged again; the guard keeps this method from
    // re-entering itself.
    m_updating = true;
    const int pos = textCursor().position();
    // Pasted text takes the control's font.
    applyFormat();
    if (OnTextChange) {
        QString t = Text();
        const QString typed = t;
        fire(OnTextChange, *this, t);
        // Done only for a changed text, since replacing it would lose the undo history.
        if (t != typed)
            setTextKeepingFormat(t);
    }
    fire(OnChange, *this);
    AdjustHeight();
    QTextCursor c(document());
    // The position was taken before the handlers ran: if the text is now 3 characters long, a
    // caret from position 5 goes to 3.
    c.setPosition(std::min(pos, document()->characterCount() - 1));
    setTextCursor(c);
    m_updating = false;
    // Caret signals were ignored during the update, so the final position is reported here.
    onSelectionChanged();
}

void TOxEdit::onSelectionChanged()
{
    if (!m_updating)
        caretMoved();
}

void TOxEdit::caretMoved()
{
    const QRect caret = CaretRect();
    fire(OnCaretPosChanged, *this, caret);
    QWidget* p = parentWidget();
    if (!p)
        return;
    // Scrolling depends on the caret's place in the parent, not in the control. With a margin of
    // 10, a parent 200 wide and the caret's right edge at 205, dx is 205 - 200 + 10 = 15.
    const QPoint at = viewport()->mapTo(p, caret.topLeft());
    const int left = at.x(), top = at.y(), right = left + caret.width(), bottom = top + caret.height();
    const int m = ScrollMargin;
    const QRect client = p->rect();
    int dx = 0, dy = 0;
    if (right > client.width() - m)
        dx = right - client.width() + m;
    // Tested after the right edge, so the left one decides when the parent is too narrow for both
    // margins; top and bottom work alike.
    if (left < m)
        dx = left - m;
    if (bottom > client.height() - m)
        dy = bottom - client.height() + m;
    if (top < m)
        dy = top - m;
    if (dx || dy)
        fire(OnScrollRequest, *this, dx, dy);
}

bool TOxEdit::event(QEvent* e)
{
    // Tab and Shift+Tab move between fields: they never reach focus handling.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QTextEdit::event(e);
}

bool TOxEdit::focusNextPrevChild(bool)
{
    return false;
}

void TOxEdit::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    const Qt::KeyboardModifiers shift = e->modifiers() & shiftKeys;
    e->accept();

    // The caret would leave the text.
    if (!textCursor().hasSelection()) {
        bool leaves = false;
        switch (key) {
        case Qt::Key_End:
        case Qt::Key_Right: leaves = textCursor().atEnd(); break;
        case Qt::Key_Home:
        case Qt::Key_Left: leaves = textCursor().atStart(); break;
        case Qt::Key_Up: leaves = CaretLine() == 0; break;
        case Qt::Key_Down: leaves = CaretLine() == LineCount() - 1; break;
        default: break;
        }
        if (leaves && raiseMoveCursor(key, shift))
            return;
    }
    // A tab character is never typed.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // The owner sees Tab as a plain Right and Shift+Tab as a plain Left, whatever the caret's
        // place in the text.
        raiseMoveCursor(shift == Qt::ShiftModifier ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
        return;
    }
    // Backspace in an empty control goes no further as a key; its character still reaches
    // the owner (a one-character field moves back on it).
    const bool emptyBackspace = key == Qt::Key_Backspace && document()->isEmpty();

    if (OnKeyDown && !emptyBackspace) {
        int k = key;
        // The unmasked modifiers go out here, so a handler can tell numeric-pad keys from the main
        // ones.
        fire(OnKeyDown, *this, k, e->modifiers());
        if (k == 0)
            return;
    }

    // The character the key types, as the owner's character handler sees it.
    QChar ch;
    // Other control characters, and the 127 that Delete may carry, leave ch null and skip
    // OnKeyPress.
    if (key == Qt::Key_Backspace)
        ch = QChar(8);
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        ch = QChar(13);
    else if (!e->text().isEmpty() && e->text().at(0).unicode() >= 32 && e->text().at(0).unicode() != 127)
        ch = e->text().at(0);
    if (!ch.isNull() && OnKeyPress) {
        QChar c = ch;
        fire(OnKeyPress, *this, c);
        // Only null has an effect: another character put into c is not typed, since QTextEdit gets
        // the original event.
        if (c.isNull())
            return;
    }
    if (!emptyBackspace)
        QTextEdit::keyPressEvent(e);
}

void TOxEdit::mousePressEvent(QMouseEvent* e)
{
    // Qt places the caret first, so the handler already finds it at the click.
    QTextEdit::mousePressEvent(e);
    fire(OnMouseDown, *this, e->button(), e->modifiers(), e->position().toPoint());
}

}
