#pragma once
// A rich edit that reports vertical scrolling, the loss of focus and the update message
// before it handles them itself.
#include <QTextEdit>

class TOxRichEditEx : public QTextEdit {
    Q_OBJECT
public:
    // Message numbers the events carry, as the system named them.
    static constexpr int WM_VSCROLL = 0x0115;
    static constexpr int WM_USER = 1024;

    explicit TOxRichEditEx(QWidget* parent = nullptr);

    // Posts the update message; Updated is raised when the event loop delivers it.
    void PostUpdate();

    // Off: scrolling raises no Scrolled (while a box is shown over the edit, say).
    bool ScrollEventEnabled = true;

    // Line of the text (a block) at the top of the view, from 0.
    int FirstVisibleLine() const;
    // Scrolls so that line is at the top as far as the scroll range allows.
    void ScrollToLine(int line);
    // Applies a forwarded scroll message: wParam is the new first visible line.
    void HandleScroll(int msg, int wParam, int lParam);

    int LineCount() const;
    // The character position where a line starts (the end of the text past the last line).
    int LineStart(int line) const;

signals:
    // Before the view moves vertically: WM_VSCROLL, the first line about to be shown, 0.
    void Scrolled(int msg, int wParam, int lParam);
    // Before the edit loses the focus.
    void KillFocus();
    // When the update message arrives, before the default handling.
    void Updated();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void focusOutEvent(QFocusEvent* e) override;
    void customEvent(QEvent* e) override;

private:
    int LineAtY(int y) const;
};
