// The grid's incremental search: which characters start it, what it reports, and how the
// search edit gives keys back to the grid.
#include "OxDBGrid.h"
#include "dlgtest.h"

#include <QStandardItemModel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Keystrokes go to a grid of five rows in a real, activated window, and the tests watch where each
// one ends up. A starting character opens the grid's search edit, which takes the focus, so later
// characters land there and the Search signal adds the text to reported. Certain keys then move
// the focus back to the grid, some of them being passed on to it as well. The event filter on the
// grid logs the key presses it receives, which tells a key handled by the edit from one the grid
// was given. SetUp leaves the focus on the grid at row 0, and the row expectations count from
// there.
class GridSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setObjectName(QStringLiteral("GridWindow"));
        window.resize(400, 300);
        auto* layout = new QVBoxLayout(&window);
        grid = new TOxDBGrid(&window);
        layout->addWidget(grid);
        model.setColumnCount(2);
        for (int i = 0; i < 5; ++i)
            model.appendRow({new QStandardItem(QStringLiteral("kod %1").arg(i)), new QStandardItem(QStringLiteral("nazwa"))});
        grid->setModel(&model);
        grid->SetSearchActive(true);
        QObject::connect(grid, &TOxDBGrid::Search, [this](const QString& t) { reported << t; });
        // Installed on the grid alone, so keys that stay in the search edit do not show up in the
        // log.
        grid->installEventFilter(&keys);
        dlgtest::Activate(window);
        grid->setCurrentIndex(model.index(0, 0));
        grid->setFocus();
        QCoreApplication::processEvents();
    }

    // Records the keys the grid itself receives.
    struct KeyLog : QObject {
        QList<int> pressed;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                pressed << static_cast<QKeyEvent*>(e)->key();
            // False lets the event carry on to the grid; the log observes without swallowing keys.
            return false;
        }
    } keys;

    QWidget window;
    // Owned by window, its parent, and therefore never deleted here.
    TOxDBGrid* grid = nullptr;
    QStandardItemModel model;
    QStringList reported;
};

struct StartCase {
    const char* text;   // UTF-8, one character
    bool starts;
};

class GridStartChars : public GridSearch, public ::testing::WithParamInterface<StartCase> {};

TEST_P(GridStartChars, OnlyTheStartSetOpensTheEdit)
{
    const StartCase& c = GetParam();
    const QChar ch = QString::fromUtf8(c.text).at(0);
    // The predicate is checked next to the real key path below, so the two cannot drift apart.
    EXPECT_EQ(TOxDBGrid::StartsSearch(ch), c.starts);
    dlgtest::Type(ch, grid);
    if (c.starts) {
        ASSERT_NE(grid->LocalSearch(), nullptr);
        EXPECT_TRUE(grid->LocalSearch()->isVisible());
        EXPECT_EQ(grid->LocalSearch()->text(), QString(ch));
        EXPECT_EQ(reported, QStringList{QString(ch)});
        EXPECT_EQ(QApplication::focusWidget(), grid->LocalSearch());
    } else {
        // Both states count as not started: the edit may not have been created yet, or it exists
        // but is hidden.
        EXPECT_TRUE(grid->LocalSearch() == nullptr || !grid->LocalSearch()->isVisible());
        EXPECT_TRUE(reported.isEmpty());
        // The grid had the key itself.
        EXPECT_FALSE(keys.pressed.isEmpty());
    }
}

// Being a letter is not enough: ż, Ł and ó start a search while ü does not.
INSTANTIATE_TEST_SUITE_P(Chars, GridStartChars,
                         ::testing::Values(StartCase{"k", true}, StartCase{"K", true}, StartCase{"7", true},
                                           StartCase{" ", true}, StartCase{"\"", true}, StartCase{"#", true},
                                           StartCase{"'", true}, StartCase{"ż", true}, StartCase{"Ł", true},
                                           StartCase{"ó", true}, StartCase{"-", false}, StartCase{"*", false},
                                           StartCase{"+", false}, StartCase{".", false}, StartCase{"ü", false}));

TEST_F(GridSearch, EveryChangeReportsTheWholeText)
{
    dlgtest::Type(u'k');
    // This key lands in the edit that the first one opened, so the report is "ko" rather than "o".
    dlgtest::Type(u'o');
    EXPECT_EQ(reported, (QStringList{QStringLiteral("k"), QStringLiteral("ko")}));
    EXPECT_EQ(grid->LocalSearch()->text(), QStringLiteral("ko"));
    // Over the lower left corner of the grid's rows, 100 wide, a child of the grid itself.
    EXPECT_EQ(grid->LocalSearch()->parentWidget(), grid);
    // The edit and the viewport are both children of the grid, so their geometries share one
    // coordinate system and can be compared directly.
    const QRect r = grid->LocalSearch()->geometry();
    EXPECT_EQ(r.width(), 100);
    EXPECT_EQ(r.left(), grid->viewport()->geometry().left());
    EXPECT_EQ(r.bottom(), grid->viewport()->geometry().bottom() - 1);
    // A new start empties the text.
    dlgtest::Key(Qt::Key_Escape);
    // Escape gave the focus back to the grid, so z starts a fresh search; had the old text
    // survived, the report would be longer than "z".
    dlgtest::Type(u'z');
    EXPECT_EQ(reported.last(), QStringLiteral("z"));
}

TEST_F(GridSearch, NoSearchWhileOffEditingOrNotBrowsing)
{
    grid->SetSearchActive(false);
    dlgtest::Type(u'k', grid);
    // Null, not merely hidden: the edit is created by the first search that starts, so this proves
    // that none has.
    EXPECT_EQ(grid->LocalSearch(), nullptr);

    grid->SetSearchActive(true);
    bool browsing = false;
    // The callback captures browsing by reference, so changing the variable later is enough to
    // change the grid's answer.
    grid->SetBrowsing([&] { return browsing; });
    dlgtest::Type(u'k', grid);
    EXPECT_EQ(grid->LocalSearch(), nullptr);

    // The cell editor is open: the character is the editor's business.
    browsing = true;
    // Search is active and browsing is true again, which leaves the open cell editor as the only
    // reason to refuse the key.
    grid->edit(model.index(1, 1));
    ASSERT_TRUE(grid->Editing());
    dlgtest::Type(u'k', grid);
    EXPECT_EQ(grid->LocalSearch(), nullptr);
    EXPECT_TRUE(reported.isEmpty());
}

struct HandBackCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    bool gridGetsKey;   // the grid receives the key itself
    int rowAfter;       // current row after the key (from row 0)
    bool closes;        // the window closes
};

void PrintTo(const HandBackCase& c, std::ostream* os) { *os << c.name; }

class GridHandBack : public GridSearch, public ::testing::WithParamInterface<HandBackCase> {};

TEST_P(GridHandBack, KeysLeaveTheEditForTheGrid)
{
    const HandBackCase& c = GetParam();
    dlgtest::Type(u'k');
    ASSERT_EQ(QApplication::focusWidget(), grid->LocalSearch());
    // Drops the k that opened the search, so the log holds only what the tested key causes.
    keys.pressed.clear();
    dlgtest::Key(c.key, c.mods);
    QCoreApplication::processEvents();
    EXPECT_EQ(keys.pressed.contains(c.key), c.gridGetsKey);
    EXPECT_EQ(grid->currentIndex().row(), c.rowAfter);
    EXPECT_EQ(window.isVisible(), !c.closes);
    // Once the window has closed, focus and visibility inside it say nothing about the hand-back.
    if (!c.closes) {
        EXPECT_EQ(QApplication::focusWidget(), grid);
        EXPECT_FALSE(grid->LocalSearch()->isVisible());
    }
    // The text stays until the next start.
    EXPECT_EQ(grid->LocalSearch()->text(), QStringLiteral("k"));
}

// Down moves from row 0 to 1, and PageDown to 4, the last of the five rows. Tab and Enter reach
// the grid but leave the row alone. Esc and plain F4 only leave the edit, while F4 with Alt closes
// the window.
INSTANTIATE_TEST_SUITE_P(
    Keys, GridHandBack,
    ::testing::Values(HandBackCase{"Down", Qt::Key_Down, Qt::NoModifier, true, 1, false},
                      HandBackCase{"PageDown", Qt::Key_PageDown, Qt::NoModifier, true, 4, false},
                      HandBackCase{"Tab", Qt::Key_Tab, Qt::NoModifier, true, 0, false},
                      HandBackCase{"Enter", Qt::Key_Return, Qt::NoModifier, true, 0, false},
                      HandBackCase{"Esc", Qt::Key_Escape, Qt::NoModifier, false, 0, false},
                      HandBackCase{"F4", Qt::Key_F4, Qt::NoModifier, false, 0, false},
                      HandBackCase{"AltF4", Qt::Key_F4, Qt::AltModifier, false, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridSearch, LeftAndRightStayInTheEdit)
{
    dlgtest::Type(u'k');
    dlgtest::Type(u'o');
    keys.pressed.clear();
    dlgtest::Key(Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), grid->LocalSearch());
    // The cursor stood at 2, after "ko", and one step left puts it at 1.
    EXPECT_EQ(grid->LocalSearch()->cursorPosition(), 1);
    EXPECT_TRUE(keys.pressed.isEmpty());
}

}
