// The edit control on its own, typed into as a user types: the height that follows the text or
// the text cut to the height, the move-cursor event at the text's edges, Tab never typed,
// pasted text in the control's font and the scroll requests near the parent's edge.
#include "OxEdit.h"

#include "GrDraw.h"
#include "printers.h"
#include "screenshots.h"

#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

using q7form::TOxEdit;

namespace {

// One call of OnMoveCursor as the handler in SetUp records it: the key the control reported, which
// for Tab differs from the key pressed, and the modifiers that came with it.
struct Moved {
    int key = 0;
    Qt::KeyboardModifiers shift;
};

// Gives each test a fresh control inside a shown parent of 300 by 200. Sizes are written as
// multiples of the measured line height, so the expected values hold whatever the font's metrics
// are.
class OxEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        v5::PinEngineFonts();
        parent.resize(300, 200);
        edit = new TOxEdit(&parent);
        font = v5::EngineFont(v5::TFontSpec{QStringLiteral("Arial"), 10, 0, 0, 238}, 10);
        edit->Setup(QString(), 0, QRect(20, 20, 200, 20), font);
        parent.show();
        QApplication::processEvents();
        // Taken after Setup has given the control its font; the heights in the tests are built
        // from this value.
        lh = edit->LineHeight();
        edit->OnMoveCursor = [this](TOxEdit&, int key, Qt::KeyboardModifiers shift, const QRect&) {
            moves.push_back(Moved{key, shift});
        };
    }

    // Lays out the text in a box 200 wide and the given number of lines high. The AutoSize mode is
    // set first, because Setup already has to choose between growing the control and cutting the
    // text.
    void setup(const QString& text, int lines, bool autoSize = false)
    {
        edit->SetAutoSize(autoSize);
        edit->Setup(text, 0, QRect(20, 20, 200, lh * lines), font);
    }

    void caretAt(int pos)
    {
        // textCursor() returns a copy, so moving it changes nothing on screen until setTextCursor
        // puts it back.
        QTextCursor c = edit->textCursor();
        c.setPosition(pos);
        edit->setTextCursor(c);
    }

    QWidget parent;
    // Owned by parent, which deletes it as its child when the fixture goes.
    TOxEdit* edit = nullptr;
    QFont font;
    int lh = 0;
    std::vector<Moved> moves;
};

TEST_F(OxEditTest, ThreeLinesInRoomForTwo)
{
    // With a line height of zero the height checks below would compare zero with zero and prove
    // nothing.
    ASSERT_GT(lh, 5);
    // A fixed height keeps the lines that fit.
    setup(QStringLiteral("one\r\ntwo\r\nthree"), 2);
    EXPECT_EQ(edit->Text(), QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(edit->height(), 2 * lh);

    // A line typed past the last one goes again; the caret stays at the end.
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->Text(), QStringLiteral("one\r\ntwo"));
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(edit->Text(), QStringLiteral("one\r\ntwox"));

    // With AutoSize the control grows line by line and says so.
    std::vector<int> heights;
    // Set before the next Setup, so that the growth caused by Setup itself is recorded as well.
    edit->OnHeightChanged = [&heights](TOxEdit&, int h) { heights.push_back(h); };
    setup(QStringLiteral("one\r\ntwo\r\nthree"), 2, true);
    EXPECT_EQ(edit->Text(), QStringLiteral("one\r\ntwo\r\nthree"));
    EXPECT_EQ(edit->height(), 3 * lh);
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, QStringLiteral("four"));
    EXPECT_EQ(edit->Text(), QStringLiteral("one\r\ntwo\r\nthree\r\nfour"));
    EXPECT_EQ(edit->height(), 4 * lh);
    // Four presses remove "four" and the fifth removes the line break before it, which takes the
    // text back to three lines.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->height(), 3 * lh);
    // Three reports: from two lines to three in Setup, to four on Return, and back to three on the
    // last Backspace. Typing and deleting letters within a line reports nothing.
    EXPECT_EQ(heights, (std::vector<int>{3 * lh, 4 * lh, 3 * lh}));
    q7test::SaveScreenshot(parent, QStringLiteral("autosize"));
}

TEST_F(OxEditTest, CutKeepsTheWrapAndAtLeastOneLine)
{
    // A paragraph wrapped over three lines in room for two: cut after the second line, and no
    // line break is put into what stays.
    const QString words = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu");
    setup(words, 2);
    const QString kept = edit->Text();
    // These checks go together: no break was added, what stays is an unchanged beginning of the
    // text, and something really was cut off.
    EXPECT_FALSE(kept.contains(QLatin1Char('\n')));
    EXPECT_TRUE(words.startsWith(kept)) << kept.toStdString();
    EXPECT_LT(kept.size(), words.size());
    EXPECT_EQ(edit->LineCount(), 2);

    // A field lower than its font still keeps one line of what is typed.
    edit->Setup(QString(), 0, QRect(20, 20, 200, lh / 2), font);
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->Text(), QStringLiteral("abc"));
}

// Table of single key presses. When the caret has somewhere to go the key moves it and no event is
// raised; at the edge the event is raised and the caret stays where it was.
TEST_F(OxEditTest, CaretLeavingTheTextRaisesMoveCursor)
{
    struct Case {
        const char* what;
        const char* text;
        int caret;          // -1: all selected
        int key;
        Qt::KeyboardModifiers mods;
        int moved;          // key reported, 0 none
        int caretAfter;
    };
    // Caret positions count the line break as one. In "ab\ncd" position 2 ends the first line, 3
    // starts the second, and Down from 1 (after "a") lands on 4 (after "c").
    const Case cases[] = {
        {"Left inside moves the caret", "abc", 1, Qt::Key_Left, Qt::NoModifier, 0, 0},
        {"Left at the start leaves", "abc", 0, Qt::Key_Left, Qt::NoModifier, Qt::Key_Left, 0},
        {"Home at the start leaves", "abc", 0, Qt::Key_Home, Qt::NoModifier, Qt::Key_Home, 0},
        {"Right at the end leaves", "abc", 3, Qt::Key_Right, Qt::NoModifier, Qt::Key_Right, 3},
        {"End at the end leaves", "abc", 3, Qt::Key_End, Qt::NoModifier, Qt::Key_End, 3},
        {"End inside moves the caret", "abc", 1, Qt::Key_End, Qt::NoModifier, 0, 3},
        {"Right at the end of the first line moves on", "ab\ncd", 2, Qt::Key_Right, Qt::NoModifier, 0, 3},
        {"Up on the first line leaves", "ab\ncd", 1, Qt::Key_Up, Qt::NoModifier, Qt::Key_Up, 1},
        {"Down on the first line moves down", "ab\ncd", 1, Qt::Key_Down, Qt::NoModifier, 0, 4},
        {"Down on the last line leaves", "ab\ncd", 4, Qt::Key_Down, Qt::NoModifier, Qt::Key_Down, 4},
        {"Up on the last line moves up", "ab\ncd", 4, Qt::Key_Up, Qt::NoModifier, 0, 1},
        {"a selection never leaves", "abc", -1, Qt::Key_Right, Qt::NoModifier, 0, 3},
        {"Shift goes with the event", "abc", 3, Qt::Key_Right, Qt::ShiftModifier, Qt::Key_Right, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Room for three lines, so the two-line texts are not cut. Setting the text anew also
        // keeps one case from affecting the next.
        setup(QString::fromUtf8(c.text), 3);
        if (c.caret < 0)
            edit->selectAll();
        else
            caretAt(c.caret);
        // Cleared after the caret is placed, so that what is counted comes from the key press
        // alone.
        moves.clear();
        QTest::keyClick(edit, Qt::Key(c.key), c.mods);
        if (c.moved) {
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_EQ(moves[0].key, c.moved);
            EXPECT_EQ(moves[0].shift, c.mods);
        } else {
            EXPECT_TRUE(moves.empty());
        }
        EXPECT_EQ(edit->textCursor().position(), c.caretAfter);
        // The key must leave the text as it was. Text() gives line breaks as "\r\n", while the
        // table writes them as "\n".
        EXPECT_EQ(edit->Text(), QString::fromUtf8(c.text).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    }
}

TEST_F(OxEditTest, TabIsNeverTyped)
{
    setup(QStringLiteral("abc"), 1);
    caretAt(1);
    // Tab is reported as Right and Backtab as Left. Ctrl+Tab counts as Tab, and the Shift and Ctrl
    // held down are not passed on.
    QTest::keyClick(edit, Qt::Key_Tab);
    QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0].key, Qt::Key_Right);
    EXPECT_EQ(moves[1].key, Qt::Key_Left);
    EXPECT_EQ(moves[2].key, Qt::Key_Right);
    for (const Moved& m : moves)
        EXPECT_EQ(m.shift, Qt::NoModifier);
    // Nobody listening: still no tab, and the focus stays.
    edit->OnMoveCursor = nullptr;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(edit->Text(), QStringLiteral("abc"));
}

TEST_F(OxEditTest, KeysAndCharactersReachTheOwner)
{
    std::vector<int> keys;
    std::vector<QChar> chars;
    // The key comes by reference, and the owner drops it by setting it to 0, as is done here with
    // Delete.
    edit->OnKeyDown = [&keys](TOxEdit&, int& key, Qt::KeyboardModifiers) {
        keys.push_back(key);
        if (key == Qt::Key_Delete)
            key = 0;
    };
    // The character can be replaced in the same way; a null QChar means that nothing is typed.
    edit->OnKeyPress = [&chars](TOxEdit&, QChar& ch) {
        chars.push_back(ch);
        if (ch == QLatin1Char('z'))
            ch = QChar();
    };
    setup(QString(), 1);
    // Backspace in an empty control goes no further as a key, only as its character.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(chars, std::vector<QChar>{QChar(8)});
    QTest::keyClicks(edit, QStringLiteral("azb"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    caretAt(0);
    QTest::keyClick(edit, Qt::Key_Delete);
    // Traced: "a" is typed, "z" is dropped by OnKeyPress, "b" makes "ab", Backspace leaves "a",
    // and the Delete before it is dropped by OnKeyDown. The lists below still hold the dropped key
    // and character, as both were recorded before being cleared.
    EXPECT_EQ(edit->Text(), QStringLiteral("a"));
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_A, Qt::Key_Z, Qt::Key_B, Qt::Key_Backspace, Qt::Key_Delete}));
    EXPECT_EQ(chars, (std::vector<QChar>{QChar(8), u'a', u'z', u'b', QChar(8)}));
}

// Makes the protected paste method callable, so the test can hand over its own data without
// touching the system clipboard.
class PasteEdit : public TOxEdit {
public:
    using TOxEdit::insertFromMimeData;
};

TEST_F(OxEditTest, PastedAndRewrittenTextTakesTheControlsFont)
{
    auto* paste = new PasteEdit;
    paste->setParent(&parent);
    paste->Setup(QStringLiteral("ab"), 2, QRect(20, 60, 200, 60), font, QColor(0, 0, 255));
    // A child added to a parent that is already on screen stays hidden until it is shown itself.
    paste->show();
    int changes = 0;
    paste->OnChange = [&changes](TOxEdit&) { ++changes; };
    // Rewrites the whole text on a change, so formatting could be lost both in the paste and in
    // the rewriting; the loop below checks the result of the two together.
    paste->OnTextChange = [](TOxEdit&, QString& text) { text = text.toUpper(); };
    paste->moveCursor(QTextCursor::End);
    QMimeData mime;
    mime.setHtml(QStringLiteral("<b><span style=\"font-family:Courier; font-size:30pt; color:red\">big</span></b>"));
    // The data offers HTML and plain text alike. Had the HTML's look been taken over, the
    // fragments would be bold, red and in 30 point Courier.
    mime.setText(QStringLiteral("big"));
    paste->insertFromMimeData(&mime);
    EXPECT_EQ(paste->Text(), QStringLiteral("ABBIG"));
    // A paste followed by the owner's rewriting still counts as one change.
    EXPECT_EQ(changes, 1);
    // Goes through the fragments of the blocks, because a single piece with a foreign format would
    // not show in the control's default font. The alignment 2 given to Setup is expected as
    // centred.
    for (QTextBlock b = paste->document()->begin(); b.isValid(); b = b.next()) {
        EXPECT_EQ(b.blockFormat().alignment(), Qt::AlignHCenter);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QFont f = it.fragment().charFormat().font();
            EXPECT_EQ(f.family(), font.family());
            EXPECT_EQ(f.pointSizeF(), font.pointSizeF());
            EXPECT_EQ(f.weight(), font.weight());
            EXPECT_EQ(it.fragment().charFormat().foreground().color(), QColor(0, 0, 255));
        }
    }
}

TEST_F(OxEditTest, CaretNearTheParentsEdgeAsksToScroll)
{
    std::vector<QPoint> requests;
    edit->OnScrollRequest = [&requests](TOxEdit&, int dx, int dy) { requests.push_back(QPoint(dx, dy)); };
    // Right edge of the parent at 300, the margin 10: the caret may go up to x 290.
    edit->Setup(QString(), 0, QRect(200, 80, 150, lh), font);
    // Types until the first request, with 12 letters as a limit so that a control that asks for
    // nothing fails the check below instead of looping on.
    for (int i = 0; i < 12 && requests.empty(); ++i)
        QTest::keyClick(edit, Qt::Key_M);
    ASSERT_FALSE(requests.empty());
    const QRect caret = edit->CaretRect();
    // CaretRect is relative to the control, so its left edge at 200 is added. With the caret at
    // 95, its right side is at 296 and the request is 296 - 300 + 10 = 6 to the right.
    EXPECT_EQ(requests.back(), QPoint(200 + caret.left() + 1 - 300 + 10, 0));
    EXPECT_GT(200 + caret.left() + 1, 290);

    // Near the top the request is upwards.
    requests.clear();
    // The control's top at 3 lies inside the margin of 10, giving 3 - 10 = -7. Its right edge at
    // 135 is far from 290, so nothing is asked for sideways.
    edit->Setup(QStringLiteral("abc"), 0, QRect(40, 3, 95, lh), font);
    QTest::keyClick(edit, Qt::Key_End);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), QPoint(0, 3 - 10));
}

TEST_F(OxEditTest, CaretGoesToTheCharacterAtAScreenPoint)
{
    setup(QStringLiteral("hello world\r\nsecond line"), 2);
    // "hello world" has eleven characters and the break counts as one, so the second line starts
    // at 12 and position 15 is three letters into it.
    QTextCursor c(edit->document());
    c.setPosition(15);   // "se|cond"
    const QRect r = edit->cursorRect(c);
    // cursorRect is in viewport coordinates, so the viewport does the mapping to the screen. One
    // pixel to the right keeps the point on the side of the character after the caret.
    edit->CaretToScreenPoint(edit->viewport()->mapToGlobal(r.center() + QPoint(1, 0)));
    EXPECT_EQ(edit->textCursor().position(), 15);
    EXPECT_EQ(edit->CaretLine(), 1);
    EXPECT_EQ(edit->CaretRect(), QRect(r.left(), r.top(), 1, lh));
}

}
