#pragma once
// Scroll boxes over a large page that their owner draws: the box keeps a scroll position per
// axis in page units, moves the shown pixels itself and asks for the uncovered area through a
// draw event with that area in page coordinates. TV5ScrollBox serves the report preview;
// TOxScrollBox adds conversions between client and page coordinates and drawing off screen
// (the form-document windows).
#include <QAbstractScrollArea>
#include <QPixmap>

#include <cstdint>
#include <functional>

class TPageScrollBox;
class QScrollBar;

// The scroll codes of a window scroll bar, as its messages number them.
enum TScrollCode : int {
    scLineUp = 0,
    scLineDown = 1,
    scPageUp = 2,
    scPageDown = 3,
    scThumbPosition = 4,
    scThumbTrack = 5,
    scTop = 6,
    scBottom = 7,
    scEndScroll = 8,
};

// One axis: its range, position and steps, shown on the box's window scroll bar of that axis.
class TPageScrollBar {
public:
    TPageScrollBar(TPageScrollBox& box, Qt::Orientation kind);

    Qt::Orientation Kind() const { return m_kind; }
    int Min() const { return m_min; }
    int Max() const { return m_max; }
    int Pos() const { return m_pos; }
    // Negative values become 0.
    void SetMin(int value);
    void SetMax(int value);
    // Clamped to Min .. Max.
    void SetPos(int value);
    // Where the user holds the thumb now.
    int TrackPos() const;
    // Pos + d, added without overflow and clamped; answers the change made.
    int MoveBy(int64_t d);
    // A scroll message of the window scroll bar; Delta gets the change made. False (and no
    // OnChange) for the end of scroll.
    bool HandleScroll(int code, int& delta);
    // Range, position, steps and OnChange of another bar.
    void Assign(const TPageScrollBar& source);

    int IncLarge = 10;
    int IncSmall = 1;
    std::function<void(TPageScrollBar& sender, int pos)> OnChange;

private:
    void Show();
    QScrollBar* Bar() const;

    TPageScrollBox& m_box;
    Qt::Orientation m_kind;
    int m_min = 0;
    int m_max = 500;
    int m_pos = 0;
};

class TPageScrollBox : public QAbstractScrollArea {
public:
    explicit TPageScrollBox(QWidget* parent = nullptr);
    ~TPageScrollBox() override;

    TPageScrollBar& HorzScrollBar() { return m_horz; }
    TPageScrollBar& VertScrollBar() { return m_vert; }

    int OriginX = 0, OriginY = 0;   // page coordinates of the top-left corner at position 0
    int ScrollX() const { return m_scrollX; }
    int ScrollY() const { return m_scrollY; }

    // The largest position of an axis; setting one also sets that axis' Min to 0.
    int PageWidth() const { return m_horz.Max(); }
    int PageHeight() const { return m_vert.Max(); }
    void SetPageWidth(int value);
    void SetPageHeight(int value);
    int HorzSmallIncrement() const { return m_horz.IncSmall; }
    int HorzLargeIncrement() const { return m_horz.IncLarge; }
    int VertSmallIncrement() const { return m_vert.IncSmall; }
    int VertLargeIncrement() const { return m_vert.IncLarge; }
    void SetHorzSmallIncrement(int v) { m_horz.IncSmall = v; }
    void SetHorzLargeIncrement(int v) { m_horz.IncLarge = v; }
    void SetVertSmallIncrement(int v) { m_vert.IncSmall = v; }
    void SetVertLargeIncrement(int v) { m_vert.IncLarge = v; }

    // When false the background is left as it is before the draw event paints.
    bool EraseBkgnd() const { return m_eraseBkgnd; }
    void SetEraseBkgnd(bool value);

    // Moves the horizontal bar by dx and scrolls by the change made, then the vertical one.
    void ScrollView(int64_t dx, int64_t dy);
    // Draws the whole client area now.
    void RedrawAll();
    // A scroll message of one axis' window scroll bar: the bar's answer, then the box scrolls.
    void ScrollMessage(Qt::Orientation kind, int code);
    // A key as the box takes it; true when it scrolled.
    bool ScrollKey(int key, Qt::KeyboardModifiers modifiers);

    // (Canvas, area in page coordinates, X, Y): adding X, Y to a page point gives its point
    // on the canvas.
    std::function<void(QPainter& canvas, const QRect& rect, int x, int y)> OnDraw;
    std::function<void(int dx, int dy)> OnScroll;

protected:
    // The area of the client rectangle R, drawn on painter (the box's own).
    virtual void PaintRect(QPainter& painter, const QRect& r);
    void ScrollHorz(int d);
    void ScrollVert(int d);

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class TPageScrollBar;
    void SliderAction(Qt::Orientation kind, int action);
    void SliderReleased(Qt::Orientation kind);

    TPageScrollBar m_horz;
    TPageScrollBar m_vert;
    int m_scrollX = 0, m_scrollY = 0;
    bool m_eraseBkgnd = true;
    bool m_showing = false;   // the box moves its window scroll bars itself
};

// The report preview's box.
class TV5ScrollBox : public TPageScrollBox {
public:
    explicit TV5ScrollBox(QWidget* parent = nullptr) : TPageScrollBox(parent) {}
};

using TV5ScrollBar = TPageScrollBar;
using TOxScrollBar = TPageScrollBar;

// The form-document windows' box.
class TOxScrollBox : public TPageScrollBox {
public:
    explicit TOxScrollBox(QWidget* parent = nullptr) : TPageScrollBox(parent) {}

    QPoint ClientToPage(const QPoint& client) const;
    QPoint PageToClientPoint(const QRect& page) const;
    QRect PageToClientRect(const QRect& page) const;

    // Like OnDraw, on an off-screen canvas as large as the area: X, Y turn a page point into
    // its point there; the finished area is copied onto the window in one step.
    std::function<void(QPainter& canvas, const QRect& rect, int x, int y)> OnDrawEx;

protected:
    void PaintRect(QPainter& painter, const QRect& r) override;

private:
    QPixmap m_memory;   // as large as the viewport
};
