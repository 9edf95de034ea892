/*
 * Keeps the scroll position of a large page apart from Qt's scroll bars, which only show it and
 * pass on the user's actions. Bar actions and keys become a clamped change of one axis; ScrollHorz
 * or ScrollVert then adds that change to the view's offset, shifts the pixels on screen and
 * reports it. Qt asks for the uncovered strip through paintEvent, which hands the owner the area
 * in page coordinates. An axis position and the view offset are separate values, so whoever moves
 * an axis must also pass the change to the view. The flag m_showing marks the box's own updates of
 * the Qt bars, so that they are not taken for user actions.
 */
#include "PageScrollBox.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

// ---- One axis ----

TPageScrollBar::TPageScrollBar(TPageScrollBox& box, Qt::Orientation kind) : m_box(box), m_kind(kind) {}

QScrollBar* TPageScrollBar::Bar() const
{
    return m_kind == Qt::Horizontal ? m_box.horizontalScrollBar() : m_box.verticalScrollBar();
}

void TPageScrollBar::Show()
{
    QScrollBar* bar = Bar();
    if (!bar)
        return;
    // Moving the slider can raise actionTriggered, which would come back through SliderAction as a
    // scroll. The former flag is restored, not simply cleared, so a call nested in another update
    // leaves the outer one protected.
    const bool was = std::exchange(m_box.m_showing, true);
    bar->setRange(m_min, std::max(m_min, m_max));
    // The steps are plain fields, and changing them does not reach the Qt bar until the next Show.
    // Qt gets at least 1, while the axis goes on using its own value.
    bar->setSingleStep(std::max(IncSmall, 1));
    bar->setPageStep(std::max(IncLarge, 1));
    bar->setSliderPosition(m_pos);
    bar->setValue(m_pos);
    m_box.m_showing = was;
}

void TPageScrollBar::SetMin(int value)
{
    m_min = std::max(value, 0);
    // std::clamp needs a lower bound no greater than the upper one. With Min 600 and Max 500 the
    // range becomes 600 to 600, and the position 600.
    m_pos = std::clamp(m_pos, m_min, std::max(m_min, m_max));
    Show();
}

void TPageScrollBar::SetMax(int value)
{
    m_max = std::max(value, 0);
    m_pos = std::clamp(m_pos, m_min, std::max(m_min, m_max));
    Show();
}

// Moves only the axis and its bar: OnChange is not called and the page does not scroll.
void TPageScrollBar::SetPos(int value)
{
    m_pos = std::clamp(value, m_min, std::max(m_min, m_max));
    Show();
}

// During a drag the slider can be ahead of the stored position.
int TPageScrollBar::TrackPos() const
{
    const QScrollBar* bar = Bar();
    return bar ? bar->sliderPosition() : m_pos;
}

int TPageScrollBar::MoveBy(int64_t d)
{
    const int old = m_pos;
    // Added in 64 bits, so the huge distances of Home and End cannot overflow. From 490 with Max
    // 500, a d of 50 stops at 500 and the answer is 10.
    const int64_t wanted = std::clamp<int64_t>(int64_t(m_pos) + d, m_min, std::max(m_min, m_max));
    SetPos(int(wanted));
    return m_pos - old;
}

// The end of scroll and unknown codes leave the position alone. An unknown code still calls
// OnChange and answers true, with a change of 0.
bool TPageScrollBar::HandleScroll(int code, int& delta)
{
    const int old = m_pos;
    int64_t next = m_pos;
    switch (code) {
    case scLineUp: next -= IncSmall; break;
    case scLineDown: next += IncSmall; break;
    case scPageUp: next -= IncLarge; break;
    case scPageDown: next += IncLarge; break;
    case scThumbPosition:
    case scThumbTrack: next = TrackPos(); break;
    case scTop: next = m_min; break;
    case scBottom: next = m_max; break;
    default: break;
    }
    SetPos(int(std::clamp<int64_t>(next, m_min, std::max(m_min, m_max))));
    delta = m_pos - old;
    if (code == scEndScroll)
        return false;
    // Called even when the position did not change, and before the box scrolls, so a handler still
    // sees the old ScrollX and ScrollY.
    if (OnChange)
        OnChange(*this, m_pos);
    return true;
}

void TPageScrollBar::Assign(const TPageScrollBar& source)
{
    SetMin(source.m_min);
    SetMax(source.m_max);
    // Comes after both limits, so the position is clamped to the new range and not the old one.
    SetPos(source.m_pos);
    IncLarge = source.IncLarge;
    IncSmall = source.IncSmall;
    OnChange = source.OnChange;
}

// ---- The box ----

TPageScrollBox::TPageScrollBox(QWidget* parent)
    : QAbstractScrollArea(parent), m_horz(*this, Qt::Horizontal), m_vert(*this, Qt::Vertical)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    resize(200, 140);
    // 500 is already the default, but the call also passes range and position to the Qt bars. It
    // runs before the signals are connected.
    m_horz.SetMax(500);
    m_vert.SetMax(500);
    for (Qt::Orientation kind : {Qt::Horizontal, Qt::Vertical}) {
        QScrollBar* bar = kind == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, kind](int action) { SliderAction(kind, action); });
        connect(bar, &QAbstractSlider::sliderReleased, this, [this, kind] { SliderReleased(kind); });
    }
}

TPageScrollBox::~TPageScrollBox()
{
    // Cleared first, so nothing that happens while the widget is torn down can call into the
    // owner.
    OnDraw = nullptr;
    OnScroll = nullptr;
    m_horz.OnChange = nullptr;
    m_vert.OnChange = nullptr;
}

// A smaller page pulls the view back inside it.
void TPageScrollBox::SetPageWidth(int value)
{
    m_horz.SetMin(0);
    m_horz.SetMax(value);
    // The difference between axis and view is what is left to scroll. With both at 400 and a new
    // width of 300 the axis drops to 300, and the view moves by -100.
    ScrollHorz(m_horz.Pos() - m_scrollX);
}

void TPageScrollBox::SetPageHeight(int value)
{
    m_vert.SetMin(0);
    m_vert.SetMax(value);
    ScrollVert(m_vert.Pos() - m_scrollY);
}

void TPageScrollBox::SetEraseBkgnd(bool value)
{
    m_eraseBkgnd = value;
    viewport()->setAutoFillBackground(value);
    // Qt no longer clears the area before painting, so the draw event has to cover all of it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, !value);
}

void TPageScrollBox::ScrollHorz(int d)
{
    if (d == 0)
        return;
    // The offset changes before the pixels move, so the uncovered strip is painted for the new
    // position. For d = 30 the picture shifts 30 pixels left and the strip at the right edge is
    // redrawn.
    m_scrollX += d;
    viewport()->scroll(-d, 0);
    if (OnScroll)
        OnScroll(d, 0);
}

void TPageScrollBox::ScrollVert(int d)
{
    if (d == 0)
        return;
    m_scrollY += d;
    viewport()->scroll(0, -d);
    if (OnScroll)
        OnScroll(0, d);
}

void TPageScrollBox::ScrollView(int64_t dx, int64_t dy)
{
    // The horizontal move is finished, OnScroll included, before the vertical one starts, so a
    // diagonal move reports twice. OnChange is not called on this path.
    ScrollHorz(m_horz.MoveBy(dx));
    ScrollVert(m_vert.MoveBy(dy));
}

void TPageScrollBox::RedrawAll()
{
    viewport()->repaint();
}

void TPageScrollBox::ScrollMessage(Qt::Orientation kind, int code)
{
    int delta = 0;
    TPageScrollBar& bar = kind == Qt::Horizontal ? m_horz : m_vert;
    if (!bar.HandleScroll(code, delta))
        return;
    if (kind == Qt::Horizontal)
        ScrollHorz(delta);
    else
        ScrollVert(delta);
}

// The window scroll bar's actions as scroll messages; the bar shows the box's position after.
void TPageScrollBox::SliderAction(Qt::Orientation kind, int action)
{
    if (m_showing)
        return;
    int code = -1;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = scLineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: code = scLineDown; break;
    case QAbstractSlider::SliderPageStepSub: code = scPageUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = scPageDown; break;
    case QAbstractSlider::SliderToMinimum: code = scTop; break;
    case QAbstractSlider::SliderToMaximum: code = scBottom; break;
    case QAbstractSlider::SliderMove: code = scThumbTrack; break;
    default: return;
    }
    ScrollMessage(kind, code);
    TPageScrollBar& bar = kind == Qt::Horizontal ? m_horz : m_vert;
    // Qt moved its slider by its own steps before the signal and takes over the slider's position
    // afterwards. Setting it to the axis position here makes the box's result the one that stays.
    const bool was = std::exchange(m_showing, true);
    (kind == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar())->setSliderPosition(bar.Pos());
    m_showing = was;
}

// Letting the thumb go: its last position, then the end of the scroll.
void TPageScrollBox::SliderReleased(Qt::Orientation kind)
{
    if (m_showing)
        return;
    // The drag was followed all along, so this normally changes nothing, but OnChange still hears
    // the final position. The end code after it neither moves nor reports.
    ScrollMessage(kind, scThumbPosition);
    ScrollMessage(kind, scEndScroll);
}

// The box keeps its own position: the area never scrolls itself from its bars.
void TPageScrollBox::scrollContentsBy(int, int) {}

void TPageScrollBox::PaintRect(QPainter& painter, const QRect& r)
{
    if (!OnDraw)
        return;
    // With a scroll of 120 and an origin of -10 the offset is 110: client x 0 is page x 110, and
    // the owner adds -110 to get back to 0.
    const int ox = m_scrollX + OriginX, oy = m_scrollY + OriginY;
    OnDraw(painter, r.translated(ox, oy), -ox, -oy);
}

void TPageScrollBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    PaintRect(painter, event->rect());
}

bool TPageScrollBox::ScrollKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Other modifier bits, such as the keypad's, are dropped, so they do not stop a key from being
    // recognised.
    const Qt::KeyboardModifiers held = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Larger than any range; MoveBy clamps it to the end of the axis. Plain Home and End go along
    // the line, with Ctrl they go along the height. A known key answers true even when the view is
    // already at its limit.
    constexpr int64_t far = INT32_MAX;
    if (held == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_PageUp: ScrollView(0, -int64_t(VertLargeIncrement())); return true;
        case Qt::Key_PageDown: ScrollView(0, VertLargeIncrement()); return true;
        case Qt::Key_Up: ScrollView(0, -int64_t(VertSmallIncrement())); return true;
        case Qt::Key_Down: ScrollView(0, VertSmallIncrement()); return true;
        case Qt::Key_Left: ScrollView(-int64_t(HorzSmallIncrement()), 0); return true;
        case Qt::Key_Right: ScrollView(HorzSmallIncrement(), 0); return true;
        case Qt::Key_Home: ScrollView(-far, 0); return true;
        case Qt::Key_End: ScrollView(far, 0); return true;
        default: return false;
        }
    }
    if (held == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_Left: ScrollView(-int64_t(HorzLargeIncrement()), 0); return true;
        case Qt::Key_Right: ScrollView(HorzLargeIncrement(), 0); return true;
        case Qt::Key_Home: ScrollView(0, -far); return true;
        case Qt::Key_End: ScrollView(0, far); return true;
        default: return false;
        }
    }
    return false;
}

void TPageScrollBox::keyPressEvent(QKeyEvent* event)
{
    if (ScrollKey(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    // Not the area's own handling: that scrolls on arrows whatever the shift state.
    QWidget::keyPressEvent(event);
}

// Tab and the arrows belong to the box as well.
bool TPageScrollBox::focusNextPrevChild(bool) { return false; }

// ---- Page coordinates and drawing off screen ----

QPoint TOxScrollBox::ClientToPage(const QPoint& client) const
{
    return client + QPoint(ScrollX() + OriginX, ScrollY() + OriginY);
}

QPoint TOxScrollBox::PageToClientPoint(const QRect& page) const
{
    // Only the rectangle's top-left corner counts; its size is ignored.
    return page.topLeft() - QPoint(ScrollX() + OriginX, ScrollY() + OriginY);
}

QRect TOxScrollBox::PageToClientRect(const QRect& page) const
{
    return page.translated(-(ScrollX() + OriginX), -(ScrollY() + OriginY));
}

void TOxScrollBox::PaintRect(QPainter& painter, const QRect& r)
{
    const QRect p = r.translated(ScrollX() + OriginX, ScrollY() + OriginY);
    if (OnDrawEx && !r.isEmpty()) {
        // Grows past the viewport when the asked area is larger. The pixmap is kept between paints
        // and not cleared, so OnDrawEx has to fill the whole area or old pixels show.
        const QSize size = viewport()->size().expandedTo(r.size());
        if (m_memory.size() != size)
            m_memory = QPixmap(size);
        {
            // The inner block ends this painter before the pixmap is copied to the window.
            QPainter memory(&m_memory);
            memory.setClipRect(QRect(QPoint(0, 0), r.size()));
            // The offsets put the area's corner at 0, 0 of the pixmap: an area starting at page x
            // 110 is drawn with X = -110.
            OnDrawEx(memory, p, -p.left(), -p.top());
        }
        painter.drawPixmap(r.topLeft(), m_memory, QRect(QPoint(0, 0), r.size()));
    }
    // OnDraw, when set, still runs and paints directly over the copied picture.
    TPageScrollBox::PaintRect(painter, r);
}
