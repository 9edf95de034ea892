#pragma once
// The edit control laid over the field being edited on a form page: plain text in one font
// and alignment, a height that follows the text (or text cut to the height), scroll requests
// that keep the caret in view, and a move-cursor event when the caret would leave the text at
// an edge, so that the owner can go on to the neighbouring field.
#include <QColor>
#include <QTextEdit>

#include <functional>

namespace q7form {

class TOxEdit : public QTextEdit {
public:
    explicit TOxEdit(QWidget* parent = nullptr);

    // The height follows the text.
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value) { m_autoSize = value; }
    // Pixels between the caret and the parent's client edge that scrolling keeps free.
    int ScrollMargin = 10;
    // While the control rewrites its own text and formatting.
    bool Updating() const { return m_updating; }

    // Height of "A" in the control's font.
    int LineHeight() const;
    // Widget height minus client height, plus 4 when they differ.
    int FrameHeight() const;
    // Lines as the text wraps at the control's width, and the one under the caret.
    int LineCount() const;
    int CaretLine() const;
    // The caret at (x, y), 1 pixel wide and a line high, in the control's client coordinates.
    QRect CaretRect() const;

    // The text with CR LF between lines.
    QString Text() const;
    // Replaces the text in the control's font; the caret stays where it was (or at the end).
    void SetText(const QString& text);
    // Background colour.
    QColor Color() const;
    void SetColor(const QColor& color);
    // Read-only still lets the caret move and select.
    void SetReadOnly(bool value);
    // Font and text colour of the whole text and of what is typed from now on.
    void SetTextFont(const QFont& font, const QColor& color);
    const QFont& TextFont() const { return m_font; }
    const QColor& TextColor() const { return m_textColor; }
    // 0 left, 1 right, 2 centred.
    int Alignment() const { return m_alignment; }

    // Bounds, font, text and alignment at once; caret at the start, nothing selected.
    void Setup(const QString& text, int alignment, const QRect& rect, const QFont& font,
               const QColor& textColor = Qt::black);
    // Grows or shrinks to the text (AutoSize), or cuts the text to the lines that fit.
    void AdjustHeight();
    // The caret to the character nearest a screen (global) point.
    void CaretToScreenPoint(const QPoint& screen);
    // The move-cursor event with Right (or Left) and no shift state.
    void MoveHorizontally(bool right);

    // A key consumed by a handler is set to 0; a character consumed is set to null.
    std::function<void(TOxEdit&, int& key, Qt::KeyboardModifiers)> OnKeyDown;
    std::function<void(TOxEdit&, QChar& ch)> OnKeyPress;
    std::function<void(TOxEdit&, Qt::MouseButton, Qt::KeyboardModifiers, const QPoint&)> OnMouseDown;
    std::function<void(TOxEdit&)> OnChange;
    std::function<void(TOxEdit&, const QRect& caret)> OnCaretPosChanged;
    std::function<void(TOxEdit&, int height)> OnHeightChanged;
    // Key is Qt::Key_Left, Key_Right, Key_Up, Key_Down, Key_Home or Key_End.
    std::function<void(TOxEdit&, int key, Qt::KeyboardModifiers, const QRect& caret)> OnMoveCursor;
    std::function<void(TOxEdit&, int dx, int dy)> OnScrollRequest;
    // May change the text typed; a changed text replaces the control's.
    std::function<void(TOxEdit&, QString& text)> OnTextChange;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    void onTextChanged();
    void onSelectionChanged();
    // The caret event and, near the parent's edge, the scroll request.
    void caretMoved();
    // True when the move-cursor event was raised (and the key is consumed).
    bool raiseMoveCursor(int key, Qt::KeyboardModifiers shift);
    void applyFormat();
    void setTextKeepingFormat(const QString& text);
    int textWidth() const;

    QFont m_font;
    QColor m_textColor = Qt::black;
    int m_alignment = 0;
    bool m_autoSize = false;
    bool m_updating = false;
};

}
