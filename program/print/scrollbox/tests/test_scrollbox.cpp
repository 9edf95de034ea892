// The page scroll boxes driven as a user drives them: keys, the scroll bars' actions and a
// thumb drag, with the position, OnScroll and OnChange counted; drawing areas and the
// coordinate conversions with origins.
#include "PageScrollBox.h"

#include "screenshots.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

struct Counter {
    int scrolls = 0, changes = 0;
    int lastDx = 0, lastDy = 0;
};

std::unique_ptr<TOxScrollBox> makeBox(Counter& c)
{
    auto box = std::make_unique<TOxScrollBox>();
    box->resize(200, 140);
    box->OnScroll = [&c](int dx, int dy) {
        ++c.scrolls;
        c.lastDx = dx;
        c.lastDy = dy;
    };
    box->HorzScrollBar().OnChange = [&c](TPageScrollBar&, int) { ++c.changes; };
    box->VertScrollBar().OnChange = [&c](TPageScrollBar&, int) { ++c.changes; };
    return box;
}

void press(QWidget& w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(&w, &e);
}

// Every case starts from a box with page 1000 x 800, position (50, 60), small steps 7 and 5,
// large steps 100 and 300, then presses its keys or moves its bar.
struct Case {
    const char* what;
    std::function<void(TOxScrollBox&)> setup;   // before the action (may be empty)
    std::function<void(TOxScrollBox&)> act;
    int posX, posY;      // positions afterwards
    int scrolls;         // OnScroll events
    int changes;         // OnChange events
};

TEST(PageScrollBox, KeysAndScrollBarActions)
{
    const auto keys = [](std::vector<std::pair<int, Qt::KeyboardModifiers>> list) {
        return [list](TOxScrollBox& b) {
            for (auto [k, m] : list)
                press(b, k, m);
        };
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    const std::vector<Case> cases = {
        {"Right and Left: small horizontal steps", {}, keys({{Qt::Key_Right, none}, {Qt::Key_Right, none}, {Qt::Key_Left, none}}), 57, 60, 3, 0},
        {"Down and Up: small vertical steps", {}, keys({{Qt::Key_Down, none}, {Qt::Key_Up, none}, {Qt::Key_Up, none}}), 50, 55, 3, 0},
        {"PageDown, PageUp: large vertical steps", {}, keys({{Qt::Key_PageDown, none}, {Qt::Key_PageDown, none}, {Qt::Key_PageUp, none}}), 50, 360, 3, 0},
        {"PageUp past the top stops at 0", {}, keys({{Qt::Key_PageUp, none}, {Qt::Key_PageUp, none}}), 50, 0, 1, 0},
        // End adds 2147483647 to 50: in 32 bits that wraps below 0; clamped it is the right end.
        {"End twice: one scroll to the right end", {}, keys({{Qt::Key_End, none}, {Qt::Key_End, none}}), 1000, 60, 1, 0},
        {"Home: the left end", {}, keys({{Qt::Key_Home, none}}), 0, 60, 1, 0},
        {"Ctrl+Right and Ctrl+Left: large horizontal steps", {}, keys({{Qt::Key_Right, ctrl}, {Qt::Key_Right, ctrl}, {Qt::Key_Left, ctrl}}), 150, 60, 3, 0},
        {"Ctrl+End with PageHeight 300: to 300 once", [](TOxScrollBox& b) { b.SetPageHeight(300); },
         keys({{Qt::Key_End, ctrl}, {Qt::Key_End, ctrl}}), 50, 300, 1, 0},
        {"Ctrl+Home: the top", {}, keys({{Qt::Key_Home, ctrl}}), 50, 0, 1, 0},
        {"Ctrl+Up and Ctrl+PageDown do nothing", {}, keys({{Qt::Key_Up, ctrl}, {Qt::Key_PageDown, ctrl}, {Qt::Key_Down, ctrl}}), 50, 60, 0, 0},
        {"Shift+Right, Shift+End do nothing", {}, keys({{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_End, Qt::ShiftModifier}}), 50, 60, 0, 0},
        {"Alt+Down, Alt+Home do nothing", {}, keys({{Qt::Key_Down, Qt::AltModifier}, {Qt::Key_Home, Qt::AltModifier}}), 50, 60, 0, 0},
        {"Ctrl+Shift+End does nothing", {}, keys({{Qt::Key_End, ctrl | Qt::ShiftModifier}}), 50, 60, 0, 0},
        {"PageWidth 0: no horizontal scrolling", [](TOxScrollBox& b) { b.SetPageWidth(0); },
         keys({{Qt::Key_Right, none}, {Qt::Key_End, none}}), 0, 60, 0, 0},
        {"PageWidth -5 is 0", [](TOxScrollBox& b) { b.SetPageWidth(-5); },
         keys({{Qt::Key_Right, none}, {Qt::Key_Right, ctrl}}), 0, 60, 0, 0},
        {"bar line down and page up", {},
         [](TOxScrollBox& b) {
             b.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
             b.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
         },
         0, 65, 2, 2},
        {"bar to maximum and minimum", {},
         [](TOxScrollBox& b) {
             b.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
             b.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
         },
         0, 800, 2, 2},
        {"end of scroll changes nothing", {}, [](TOxScrollBox& b) { b.ScrollMessage(Qt::Vertical, scEndScroll); }, 50, 60, 0, 0},
        {"line up at the top: OnChange, no scroll", [](TOxScrollBox& b) { b.ScrollView(0, -60); },
         [](TOxScrollBox& b) { b.ScrollMessage(Qt::Vertical, scLineUp); }, 50, 0, 0, 1},
        // Three tracking steps and the last position on release; the end of scroll raises nothing.
        {"thumb drag", {},
         [](TOxScrollBox& b) {
             QScrollBar* bar = b.horizontalScrollBar();
             bar->setSliderDown(true);
             for (int x : {100, 400, 350})
                 bar->setSliderPosition(x);
             bar->setSliderDown(false);
         },
         350, 60, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Counter counter;
        auto box = makeBox(counter);
        box->SetPageWidth(1000);
        box->SetPageHeight(800);
        box->SetHorzSmallIncrement(7);
        box->SetVertSmallIncrement(5);
        box->SetHorzLargeIncrement(100);
        box->SetVertLargeIncrement(300);
        box->show();
        box->ScrollView(50, 60);
        if (c.setup)
            c.setup(*box);
        counter = Counter{};
        c.act(*box);
        EXPECT_EQ(box->HorzScrollBar().Pos(), c.posX);
        EXPECT_EQ(box->VertScrollBar().Pos(), c.posY);
        EXPECT_EQ(box->ScrollX(), c.posX);
        EXPECT_EQ(box->ScrollY(), c.posY);
        EXPECT_EQ(counter.scrolls, c.scrolls);
        EXPECT_EQ(counter.changes, c.changes);
        // The window scroll bars show the box's position.
        EXPECT_EQ(box->horizontalScrollBar()->value(), c.posX);
        EXPECT_EQ(box->verticalScrollBar()->value(), c.posY);
    }
}

TEST(PageScrollBox, BarsClampAndMoveWithoutOverflow)
{
    TV5ScrollBox box;
    TPageScrollBar& bar = box.HorzScrollBar();
    EXPECT_EQ(bar.Max(), 500);
    EXPECT_EQ(bar.IncLarge, 10);
    EXPECT_EQ(bar.IncSmall, 1);
    bar.SetMin(-3);
    EXPECT_EQ(bar.Min(), 0);
    bar.SetPos(900);
    EXPECT_EQ(bar.Pos(), 500);
    EXPECT_EQ(bar.MoveBy(INT32_MAX), 0);
    EXPECT_EQ(bar.MoveBy(-int64_t(INT32_MAX) - 5), -500);
    EXPECT_EQ(bar.Pos(), 0);
    EXPECT_EQ(bar.MoveBy(0), 0);
    // Assign takes range, position, steps and the event.
    TV5ScrollBox other;
    other.VertScrollBar().SetMax(40);
    other.VertScrollBar().SetPos(30);
    other.VertScrollBar().IncLarge = 9;
    int seen = -1;
    other.VertScrollBar().OnChange = [&](TPageScrollBar&, int p) { seen = p; };
    bar.Assign(other.VertScrollBar());
    EXPECT_EQ(bar.Max(), 40);
    EXPECT_EQ(bar.Pos(), 30);
    EXPECT_EQ(bar.IncLarge, 9);
    int delta = 0;
    EXPECT_TRUE(bar.HandleScroll(scLineDown, delta));
    EXPECT_EQ(delta, 1);
    EXPECT_EQ(seen, 31);
}

// What the draw events receive: the area in page coordinates and the offsets back.
TEST(PageScrollBox, DrawAreasFollowOriginAndScroll)
{
    struct Drawn {
        QRect rect;
        int x = 0, y = 0;
        int count = 0;
    };
    Drawn plain, ex;
    TOxScrollBox box;
    box.resize(200, 140);
    box.OriginX = 10;
    box.OriginY = 20;
    box.OnDraw = [&](QPainter&, const QRect& r, int x, int y) { plain = {r, x, y, plain.count + 1}; };
    box.OnDrawEx = [&](QPainter& canvas, const QRect& r, int x, int y) {
        ex = {r, x, y, ex.count + 1};
        // A page point shifted by (x, y) lands on the off-screen canvas: fill the area blue.
        canvas.fillRect(r.translated(x, y), Qt::blue);
    };
    box.show();
    QApplication::processEvents();
    plain.count = 0;
    box.RedrawAll();
    const QRect client = box.viewport()->rect();
    ASSERT_EQ(plain.count, 1);
    EXPECT_EQ(plain.rect, client.translated(10, 20));
    EXPECT_EQ(plain.x, -10);
    EXPECT_EQ(plain.y, -20);
    EXPECT_EQ(ex.rect, client.translated(10, 20));
    EXPECT_EQ(ex.x, -10 - 0);
    EXPECT_EQ(ex.y, -20);

    box.ScrollView(30, 40);
    box.RedrawAll();
    EXPECT_EQ(plain.rect, client.translated(40, 60));
    EXPECT_EQ(plain.x, -40);
    EXPECT_EQ(plain.y, -60);
    // Off screen the area starts at the canvas' corner.
    EXPECT_EQ(ex.x, -ex.rect.left());
    EXPECT_EQ(ex.y, -ex.rect.top());
    // The off-screen picture reached the window.
    const QImage shown = box.viewport()->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(5, 5)), QColor(Qt::blue));
    EXPECT_EQ(QColor(shown.pixel(client.width() - 3, client.height() - 3)), QColor(Qt::blue));
    q7test::SaveScreenshot(box, QStringLiteral("OxScrollBox"));
}

// Client to page and back gives the same point, with origins and scrolling.
TEST(PageScrollBox, CoordinatesRoundTrip)
{
    TOxScrollBox box;
    box.resize(200, 140);
    box.SetPageWidth(2000);
    box.SetPageHeight(2000);
    struct Setting {
        int originX, originY, scrollX, scrollY;
    };
    for (const Setting& s : {Setting{0, 0, 0, 0}, Setting{10, 20, 0, 0}, Setting{-7, 33, 150, 90}, Setting{500, -40, 2000, 3}}) {
        box.OriginX = s.originX;
        box.OriginY = s.originY;
        box.ScrollView(-100000, -100000);
        box.ScrollView(s.scrollX, s.scrollY);
        for (QPoint client : {QPoint(0, 0), QPoint(13, 7), QPoint(199, 139)}) {
            const QPoint page = box.ClientToPage(client);
            EXPECT_EQ(page, client + QPoint(s.originX + box.ScrollX(), s.originY + box.ScrollY()));
            EXPECT_EQ(box.PageToClientPoint(QRect(page, QSize(5, 6))), client);
            EXPECT_EQ(box.PageToClientRect(QRect(page, QSize(5, 6))), QRect(client, QSize(5, 6)));
        }
    }
}

// A box that does not erase leaves what was there; one that does paints its background.
TEST(PageScrollBox, EraseBackgroundSwitch)
{
    TV5ScrollBox box;
    EXPECT_TRUE(box.EraseBkgnd());
    EXPECT_TRUE(box.viewport()->autoFillBackground());
    box.SetEraseBkgnd(false);
    EXPECT_FALSE(box.viewport()->autoFillBackground());
    EXPECT_TRUE(box.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
}

}
