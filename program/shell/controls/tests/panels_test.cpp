// The position panel and the coefficient page over small estimates made in memory.
#include "OxRichEditEx.h"
#include "Q7CCoefPanel.h"
#include "Q7CMnemonics.h"
#include "Q7CPosPanel.h"
#include "panels_fixture.h"

#include <Q7CCalcThread.h>
#include <Q7CUnits.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>

using namespace paneltest;

namespace {

// Sends one key press per character straight to the widget, so its key handler has finished when
// the call returns and no real focus is needed. A line break goes as Return with "\r"; other
// characters carry key code 0 and only their text, so this cannot stand in for shortcut keys such
// as F9 or Insert. No key releases are sent.
void TypeInto(QWidget* w, const QString& text)
{
    for (QChar ch : text) {
        const bool enter = ch == u'\n';
        QKeyEvent press(QEvent::KeyPress, enter ? Qt::Key_Return : 0, Qt::NoModifier, enter ? QStringLiteral("\r") : QString(ch));
        QApplication::sendEvent(w, &press);
    }
}

// Position counts characters from the start of the document, so LineStart(n) + i reads column i of
// line n. It must name a real character: on an empty line the one step forward would already land
// in the next line.
QTextCharFormat FormatAt(TOxRichEditEx* edit, int position)
{
    QTextCursor c(edit->document());
    c.setPosition(position + 1);   // the format of the character before the cursor
    return c.charFormat();
}

}

// ---- Values and measurement ----

TEST_F(PanelTest, UnitPriceIsEmptyForAQuantityOfZero)
{
    struct Case {
        double measured;
        bool empty;
    };
    // A quantity of 5e-7 counts as zero with either sign, while 2 and -2 both give a price. The
    // test for zero is therefore one of magnitude with a tolerance, neither an exact comparison
    // nor a check for positive values.
    const Case cases[] = {{0.0, true}, {5e-7, true}, {-5e-7, true}, {2.0, false}, {-2.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measured);
        TQ7TopNode* root = Root();
        TQ7DatNode* pos = Position(root, c.measured, 10.0);
        TQ7CPosPanel panel(*data);
        panel.show();
        panel.SetNode(pos);
        EXPECT_EQ(panel.edJedValue->text().isEmpty(), c.empty);
        if (!c.empty) {
            EXPECT_TRUE(panel.edJedValue->text().endsWith(QStringLiteral(" zł")));
        }
        // Only the unit price needs a division by the quantity; the value of the position itself
        // is shown even when the quantity is zero.
        EXPECT_FALSE(panel.edDatValue->text().isEmpty());
        // The panel lives until the end of the loop body, so it lets go of the position before
        // NewDocument replaces the estimate under it.
        panel.SetNode(nullptr);
        NewDocument();
    }
}

// A successful calculation takes over the quantity: the total is written to the first measurement
// line at once, without a commit, and the box is locked and tinted so that a typed number cannot
// contradict the text it comes from.
TEST_F(PanelTest, CalculatedTotalBecomesTheReadOnlyMeasurement)
{
    TQ7DatNode* pos = Position(Root(), 3.0, 10.0);
    // The unit code has to be in place before SetNode, because the display format checked below
    // ends in the short name of that unit.
    pos->Survays->GetItem(0)->UnitCode = 33;
    TQ7CPosPanel panel(*data);
    panel.show();
    panel.SetNode(pos);
    EXPECT_FALSE(panel.edObmiar->isReadOnly());
    EXPECT_EQ(panel.ObmiarDisplayFormat(), QStringLiteral(",0.00### ") + UnitNameShort(33, false));

    // The first line does not begin with the calculation mark and is plain description; only the
    // second one counts.
    panel.edCalc->setPlainText(QStringLiteral("długość\n=25/2;"));   // 12.5
    ASSERT_TRUE(panel.RunCalculation());
    EXPECT_DOUBLE_EQ(panel.ObmiarValue(), 12.5);
    EXPECT_EQ(panel.edObmiar->text(), QStringLiteral("12.50 ") + UnitNameShort(33, false));
    EXPECT_TRUE(panel.edObmiar->isReadOnly());
    EXPECT_EQ(panel.edObmiar->palette().color(QPalette::Base), QColor(0xC0, 0xDC, 0xC0));
    EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Measured, 12.5);
    EXPECT_FALSE(panel.CalcDirty());
    // Two lines of text give two lines of results, so the description line keeps its place beside
    // the calculated one.
    EXPECT_EQ(panel.edResults->toPlainText().split(u'\n').size(), 2);
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

// A calculation text emptied (or left with a final line break only) calculates nothing: the
// quantity stays as it was and can be typed again, also under the blank mark of an empty
// setting, whose calculation line is an empty line.
TEST_F(PanelTest, AnEmptiedCalculationGivesTheQuantityBackToTheUser)
{
    struct Case {
        const char* mark;
        const char* calculation;
        const char* emptied;
    };
    // The comma is a decimal separator, so 4*2,5 is 10. The second case leaves a description with
    // a final line break behind, the other two leave no text at all.
    const Case cases[] = {
        {"", "Ściana\n\n. 4*2,5;", ""},
        {"", "Ściana\n\n. 4*2,5;", "Ściana\n"},
        {"=", "Ściana\n=4*2,5;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mark) + "|" + c.emptied);
        // The mark is set before the panel is built and the text is loaded, so the whole pass
        // works under one setting.
        SetSetting(QStringLiteral("Znak Obliczeń"), QString::fromUtf8(c.mark));
        TQ7DatNode* pos = Position(Root(), 3.0, 10.0);
        TQ7CPosPanel panel(*data);
        panel.show();
        panel.SetNode(pos);
        panel.edCalc->setPlainText(QString::fromUtf8(c.calculation));
        ASSERT_TRUE(panel.RunCalculation());
        ASSERT_TRUE(panel.edObmiar->isReadOnly());
        panel.edCalc->setPlainText(QString::fromUtf8(c.emptied));
        EXPECT_TRUE(panel.RunCalculation());
        EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxes.value(0).text.toStdString();
        EXPECT_FALSE(panel.edObmiar->isReadOnly());
        // The last calculated total of 10 stays, not the 3 the position began with: emptying the
        // text unlocks the quantity but does not bring an older one back.
        EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Measured, 10);
        panel.SetNode(nullptr);
        NewDocument();
        // The recorded boxes belong to the fixture and outlive the pass, so they are cleared for
        // the next case.
        prompts->boxes.clear();
    }
}

// The calculation text's pop-up: the toolkit's standard items and "&Przelicz" have a letter
// each, so that "P" runs the calculation (a standard item with P, even a disabled one, made the
// key only move between the two).
TEST_F(PanelTest, CalculationPopUpRunsPrzeliczByItsLetter)
{
    TQ7DatNode* pos = Position(Root(), 3.0, 10.0);
    TQ7CPosPanel panel(*data);
    panel.show();
    panel.SetNode(pos);
    panel.edCalc->setPlainText(QStringLiteral("długość\n=25/2;"));
    // The signal is emitted directly instead of simulating a right click. The test can go on while
    // the menu is open, so the pop-up must be shown without waiting for a choice; a menu run
    // modally would block here.
    emit panel.edCalc->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = nullptr;
    // The panel hands out no pointer to the menu, so it is looked up among the top-level widgets
    // by object name. The visibility check passes over a hidden menu with the same name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("CalcPopupMenu") && w->isVisible())
            menu = qobject_cast<QMenu*>(w);
    ASSERT_NE(menu, nullptr);
    QStringList letters;
    QString calculate;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        const QChar c = MnemonicLetter(a->text());
        if (c.isNull())
            continue;
        EXPECT_FALSE(letters.contains(c)) << "letter " << QString(c).toStdString() << " twice, in " << a->text().toStdString();
        letters << c;
        if (a->objectName() == QLatin1String("mnuCalculate"))
            calculate = a->text();
    }
    EXPECT_EQ(calculate, QStringLiteral("&Przelicz"));
    // Without a lower limit, a menu whose items had no letters at all would pass the check for
    // duplicates above.
    EXPECT_GE(letters.size(), 4) << letters.join(u' ').toStdString();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, QStringLiteral("p"));
    QApplication::sendEvent(menu, &key);
    EXPECT_DOUBLE_EQ(panel.ObmiarValue(), 12.5);
    EXPECT_FALSE(panel.CalcDirty());
    menu->close();
}

// A letter moves to the first free letter of the caption's text, never into the shortcut part;
// with no free letter the caption keeps none.
TEST(Mnemonics, LetterMovesToTheFirstFreeOne)
{
    struct Case {
        const char* caption;
        const char* taken;
        const char* moved;
        QChar letter;
    };
    // In "&Paste" with P, A and S taken the search passes over those three and stops at t, giving
    // "Pas&te". In "A && &B" the doubled ampersand is a literal one and stays, while the mark
    // moves from B to A. "&Ab" has both letters taken, and the free C of "Ctrl+C" lies behind the
    // tab, so the mark is dropped. A caption without a mark receives one, as in "&Zaznacz
    // wszystko".
    const Case cases[] = {
        {"&Przywróć\tCtrl+Shift+Z", "P", "P&rzywróć\tCtrl+Shift+Z", u'R'},
        {"&Paste\tCtrl+V", "PAS", "Pas&te\tCtrl+V", u'T'},
        {"Wkl&ej", "EWK", "Wk&lej", u'L'},
        {"A && &B", "B", "&A && B", u'A'},
        {"&Ab\tCtrl+C", "AB", "Ab\tCtrl+C", QChar()},
        {"Zaznacz wszystko", "", "&Zaznacz wszystko", u'Z'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        QList<QChar> taken;
        // Each byte becomes one letter, so the taken column may hold ASCII only; the captions are
        // decoded as UTF-8 and may hold Polish letters.
        for (char ch : std::string(c.taken))
            taken << QChar(ch);
        const QString moved = MoveMnemonic(QString::fromUtf8(c.caption), taken);
        EXPECT_EQ(moved, QString::fromUtf8(c.moved));
        EXPECT_EQ(MnemonicLetter(moved), c.letter);
    }
    // The letter comes back in upper case, Polish ones included (ż gives Ż), so letters can be
    // compared without regard to their case in the caption. A doubled ampersand marks no letter
    // and gives a null character.
    EXPECT_EQ(MnemonicLetter(QStringLiteral("Seko&cenbud")), QChar(u'C'));
    EXPECT_EQ(MnemonicLetter(QStringLiteral("Tom && Jerry")), QChar());
    EXPECT_EQ(MnemonicLetter(QStringLiteral("&żwir")), QChar(u'Ż'));
}

// The quantity box has two forms of the same number: grouped and with its unit at rest, bare while
// it has the focus. ObmiarValue must give the number in the resting form too, so it cannot be a
// plain conversion of the shown text.
TEST_F(PanelTest, MeasurementShowsItsDisplayFormatWhileNotBeingEdited)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = Position(root, 1234.5, 10.0);
    pos->Survays->GetItem(0)->UnitCode = 60;
    const QString unit = UnitNameShort(60, false);
    ASSERT_EQ(unit, QStringLiteral("m3"));
    TQ7CPosPanel panel(*data);
    panel.show();
    panel.SetNode(pos);
    ASSERT_EQ(panel.ObmiarDisplayFormat(), QStringLiteral(",0.00### ") + unit);
    // Thousands apart, two to five decimals, the unit after them.
    EXPECT_EQ(panel.edObmiar->text(), QStringLiteral("1 234.50 ") + unit);
    EXPECT_DOUBLE_EQ(panel.ObmiarValue(), 1234.5);
    // Six decimals are one more than the format allows, so 0.123456 is rounded to 0.12346 and not
    // cut to 0.12345.
    EXPECT_EQ(panel.ObmiarDisplayText(0.123456), QStringLiteral("0.12346 ") + unit);

    // Being edited it holds the bare number; typed and left, the value is stored and shown so.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(panel.edObmiar, &in);
    EXPECT_EQ(panel.edObmiar->text(), QStringLiteral("1234.50"));
    // Swapping the text on entry must not look like typing, or merely passing through the box
    // would count as an edit of the quantity.
    EXPECT_FALSE(panel.edObmiar->isModified());
    panel.edObmiar->selectAll();
    // A typed comma is accepted as the decimal separator although the box itself shows a point:
    // "2500,5" is stored as 2500.5. The selection made before makes the first key replace the old
    // number.
    TypeInto(panel.edObmiar, QStringLiteral("2500,5"));
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(panel.edObmiar, &out);
    EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Measured, 2500.5);
    EXPECT_EQ(panel.edObmiar->text(), QStringLiteral("2 500.50 ") + unit);
    EXPECT_DOUBLE_EQ(panel.ObmiarValue(), 2500.5);

    // A unit that reads like a pattern ("." is the decimal point) is shown as it is.
    pos->Survays->GetItem(0)->UnitCode = 20;
    // The same node is set again so that the panel reads the changed unit code.
    panel.SetNode(pos);
    EXPECT_EQ(panel.edObmiar->text(), QStringLiteral("2 500.50 szt."));
    // Without a measurement line there is no format: the bare number.
    TQ7DatNode* bare = Position(root, 1.0, 10.0);
    // The position was created with a quantity of 1; with its measurement lines gone the panel has
    // nothing to read and falls back to 0.00.
    bare->Survays->Clear();
    panel.SetNode(bare);
    EXPECT_TRUE(panel.ObmiarDisplayFormat().isEmpty());
    EXPECT_EQ(panel.edObmiar->text(), QStringLiteral("0.00"));
}

// One panel is led through all the cases, so each also checks that nothing of the previous node is
// left behind, neither its texts nor its read-only state.
TEST_F(PanelTest, CatalogueAndTableAreReadOnlyForCatalogPositionsAndEmptyForChapters)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* catalogue = Position(root, 1.0, 10.0);
    TQ7DatNode* own = Position(root, 1.0, 10.0);
    own->Naks->SetOwnPosition(true);
    own->Catalogue = QStringLiteral("Pozycja");
    own->Table = QStringLiteral("własna");
    TQ7CPosPanel panel(*data);
    panel.show();
    struct Case {
        TQ7Node* node;
        QString catalogue;
        QString table;
        bool readOnly;
    };
    // The root stands between the two positions and again after the second. The boxes must open
    // for the own position right after a locked node, and must be emptied and locked again after
    // an editable one.
    const Case cases[] = {
        {catalogue, catalogue->Catalogue, catalogue->Table, true},
        {root, QString(), QString(), true},
        {own, QStringLiteral("Pozycja"), QStringLiteral("własna"), false},
        {root, QString(), QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node->Kind);
        panel.SetNode(c.node);
        EXPECT_EQ(panel.edCatalog->text(), c.catalogue);
        EXPECT_EQ(panel.edTable->text(), c.table);
        EXPECT_EQ(panel.edCatalog->isReadOnly(), c.readOnly);
        EXPECT_EQ(panel.edTable->isReadOnly(), c.readOnly);
        // Filling the boxes is not an edit; a set flag would make them look typed into when the
        // node is committed.
        EXPECT_FALSE(panel.edCatalog->isModified());
    }
    // The first case compares the boxes with the node's own fields and would prove nothing if the
    // catalogue were empty.
    ASSERT_FALSE(catalogue->Catalogue.isEmpty());
}

TEST_F(PanelTest, TextWithoutCalculationLineLeavesTheMeasurementEditable)
{
    TQ7DatNode* pos = Position(Root(), 3.0, 10.0);
    TQ7CPosPanel panel(*data);
    panel.show();
    panel.SetNode(pos);
    // The second line looks like arithmetic but lacks the calculation mark, so it is description
    // too and its 2*3 must not become 6.
    panel.edCalc->setPlainText(QStringLiteral("opis\n 2*3"));
    // True means that nothing failed, not that something was calculated. Callers must not take it
    // as a sign that the quantity was replaced.
    EXPECT_TRUE(panel.RunCalculation());
    EXPECT_FALSE(panel.edObmiar->isReadOnly());
    EXPECT_DOUBLE_EQ(panel.ObmiarValue(), 3.0);
    EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Measured, 3.0);
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(PanelTest, CalculationLinesAreShadedYellow)
{
    TQ7DatNode* pos = Position(Root(), 1.0, 10.0);
    pos->CalcText = QStringLiteral("opis\r\n=2*3;\r\n =4;\r\nkoniec");
    // Cleared after the estimate is built and before the panel exists, so the last check sees only
    // what showing the node does.
    data->Modified = false;
    TQ7CPosPanel panel(*data);
    panel.show();
    panel.SetNode(pos);
    const bool yellow[] = {false, true, false, false};   // the mark must be the first character
    for (int line = 0; line < 4; ++line) {
        SCOPED_TRACE(line);
        const QColor bg = FormatAt(panel.edCalc, panel.edCalc->LineStart(line)).background().color();
        EXPECT_EQ(bg == QColor(255, 255, 0), yellow[line]);
    }
    // Shading works on the text line by line; afterwards the user's cursor must still be at the
    // top.
    EXPECT_EQ(panel.edCalc->textCursor().position(), 0);
    EXPECT_FALSE(data->Modified);   // loading marks nothing
}

// Showing a node is no edit of its calculation text, whatever its lines and shading: the edit
// is unmodified with nothing to undo, and committing it (as leaving the node does) stores
// nothing and leaves the estimate unmodified. What the user then does to the text does mark
// it: typing, and F9 when the calculation gives another quantity.
TEST_F(PanelTest, ShowingANodeIsNoEditOfItsCalculationText)
{
    struct Case {
        const char* name;
        QString text;
    };
    // The texts are stored with "\r\n" while the edit works with single line breaks. The cases
    // vary where breaks, blank lines and shaded lines fall, since each could be lost or added on
    // the way in and out.
    const Case cases[] = {
        {"one line", QStringLiteral("opis")},
        {"two lines", QStringLiteral("opis\r\n=2*3;")},
        {"final break", QStringLiteral("=2*3;\r\n")},
        {"blank lines", QStringLiteral("a\r\n\r\n =4;\r\n\r\n")},
        {"calculation lines only", QStringLiteral("=2*3;\r\n=4;")},
        {"empty", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewDocument();
        TQ7TopNode* root = Root();
        root->CalcText = c.text;
        TQ7DatNode* pos = Position(root, 6.0, 10.0);
        pos->CalcText = c.text;
        data->Modified = false;
        TQ7CPosPanel panel(*data);
        panel.show();
        // The root comes twice, so its text is also loaded over that of another node and not only
        // into a fresh panel.
        for (TQ7Node* node : {static_cast<TQ7Node*>(root), static_cast<TQ7Node*>(pos), static_cast<TQ7Node*>(root)}) {
            panel.SetNode(node);
            EXPECT_FALSE(panel.edCalc->document()->isModified());
            EXPECT_FALSE(panel.edCalc->document()->isUndoAvailable());
            EXPECT_FALSE(panel.CalcDirty());
            EXPECT_TRUE(panel.CommitNodeEdits(node));
            EXPECT_FALSE(data->Modified);
            // The stored text has to survive character for character, final and blank lines
            // included. A comparison that ignored the different line breaks would report a change
            // for every text of several lines.
            EXPECT_EQ(node->CalcText, c.text);
        }

        // Typed into, the text is the user's.
        panel.SetNode(pos);
        // Loading leaves the cursor at the start, so it is moved to the end for the typed line to
        // be appended.
        QTextCursor end = panel.edCalc->textCursor();
        end.movePosition(QTextCursor::End);
        panel.edCalc->setTextCursor(end);
        TypeInto(panel.edCalc, QStringLiteral("\nopis"));
        EXPECT_TRUE(panel.CalcDirty());
        EXPECT_TRUE(data->Modified);
        // Typing has already marked the estimate. The flag is cleared in between to show that the
        // commit marks it on its own when it stores the changed text.
        data->Modified = false;
        EXPECT_TRUE(panel.CommitNodeEdits(pos));
        EXPECT_TRUE(data->Modified);
        // The single line break that was typed is turned into "\r\n" when the text is stored.
        EXPECT_TRUE(pos->CalcText.endsWith(QStringLiteral("\r\nopis")));
        panel.SetNode(nullptr);
    }

    // F9 on a text shown as it was saved: a quantity it changes is an edit, one it gives
    // again is none.
    struct Key {
        double measured;
        bool modifies;
    };
    // The text gives 2*3 = 6. A position that already holds 6 gets the same quantity again and
    // stays unmodified; one that holds 1 is changed to 6, which counts as an edit.
    for (const Key& k : {Key{6.0, false}, Key{1.0, true}}) {
        SCOPED_TRACE(k.measured);
        NewDocument();
        TQ7DatNode* pos = Position(Root(), k.measured, 10.0);
        pos->CalcText = QStringLiteral("opis\r\n=2*3;");
        data->Modified = false;
        TQ7CPosPanel panel(*data);
        panel.show();
        panel.SetNode(pos);
        QKeyEvent f9(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
        QApplication::sendEvent(panel.edCalc, &f9);
        EXPECT_TRUE(prompts->boxes.isEmpty());
        EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Measured, 6.0);
        EXPECT_TRUE(panel.CommitNodeEdits(pos));
        EXPECT_EQ(data->Modified, k.modifies);
        panel.SetNode(nullptr);
    }
}

// The underline is only a mark on the text: it covers the given columns of one line and disappears
// at the next key, even when that key goes into a different line.
TEST_F(PanelTest, ErrorUnderlineCoversItsColumnsAndGoesWithTheNextKey)
{
    TQ7DatNode* pos = Position(Root(), 1.0, 10.0);
    pos->CalcText = QStringLiteral("a\r\nb\r\nc\r\nabcdefghij\r\nz");
    TQ7CPosPanel panel(*data);
    panel.show();
    panel.SetNode(pos);
    panel.MarkCalcError(3, 7, true);
    const int start = panel.edCalc->LineStart(3);
    EXPECT_EQ(FormatAt(panel.edCalc, start - 2).underlineStyle(), QTextCharFormat::NoUnderline);   // "c" above
    for (int i = 0; i <= 9; ++i) {
        SCOPED_TRACE(i);
        const bool under = i < 7;
        EXPECT_EQ(FormatAt(panel.edCalc, start + i).underlineStyle() == QTextCharFormat::WaveUnderline, under);
    }
    EXPECT_TRUE(panel.CalcErrorShown());
    QTextCursor c = panel.edCalc->textCursor();
    // The cursor goes behind the "z" of the last line, away from the underlined one.
    c.setPosition(panel.edCalc->LineStart(4) + 1);
    panel.edCalc->setTextCursor(c);
    TypeInto(panel.edCalc, QStringLiteral("x"));
    EXPECT_FALSE(panel.CalcErrorShown());
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(FormatAt(panel.edCalc, start + i).underlineStyle(), QTextCharFormat::NoUnderline) << i;
    EXPECT_TRUE(panel.CalcDirty());
    EXPECT_TRUE(data->Modified);
}

// A commit runs the calculation first and stores nothing if it fails. It then returns false, which
// tells the caller to stay on the node, and leaves the typed text and the mark in place for the
// user to mend.
TEST_F(PanelTest, FailingCalculationKeepsTheUserInTheCalculationPage)
{
    TQ7DatNode* pos = Position(Root(), 1.0, 10.0);
    pos->CalcText = QStringLiteral("opis");
    TQ7CPosPanel panel(*data);
    panel.show();
    panel.SetNode(pos);
    panel.PageControlPos->setCurrentIndex(0);
    panel.edCalc->setFocus();
    QTextCursor c = panel.edCalc->textCursor();
    c.movePosition(QTextCursor::End);
    panel.edCalc->setTextCursor(c);
    TypeInto(panel.edCalc, QStringLiteral("\nwymiary\n\n=1+abc;"));   // the first calculation line is line 3
    // Counted from zero, the lines are "opis", "wymiary", a blank one and "=1+abc;", which puts
    // the faulty line at index 3. The name abc has no value there.
    ASSERT_EQ(panel.edCalc->LineCount(), 4);
    EXPECT_FALSE(panel.CommitNodeEdits(pos));
    EXPECT_EQ(pos->CalcText, QStringLiteral("opis"));   // nothing stored
    EXPECT_EQ(panel.PageControlPos->currentWidget(), panel.tsCalc);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes.first().text.contains(QStringLiteral("błąd #")));
    // Where the calculator stopped: line 3 of the text.
    EXPECT_TRUE(panel.CalcErrorShown());
    EXPECT_EQ(panel.CalcErrorLine(), 3);
    // The expected column is taken from a calculator run over the same lines, so the test does not
    // fix where in the line an unknown name is noticed. Source and Results only point to the two
    // lists, which have to exist for the whole run.
    TQ7CCalc check;
    const QStringList lines = panel.edCalc->toPlainText().split(u'\n');
    QStringList out;
    check.Source = &lines;
    check.Results = &out;
    check.Calculate();
    EXPECT_EQ(panel.CalcErrorColumn(), check.ErrorPos);

    // Mended, it calculates and is stored.
    panel.edCalc->selectAll();
    // The line first gives abc the value 3 and then calculates abc*2. The quantity is 6 and not 9,
    // so an assignment does not add to the total.
    TypeInto(panel.edCalc, QStringLiteral("opis\n=abc=3; abc*2;"));
    EXPECT_TRUE(panel.CommitNodeEdits(pos));
    EXPECT_EQ(pos->CalcText, QStringLiteral("opis\r\n=abc=3; abc*2;"));
    EXPECT_FALSE(panel.CalcErrorShown());
    EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Measured, 6.0);
}

TEST_F(PanelTest, BackgroundOffRecalculatesAfterEachEdit)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = Position(root, 2.0, 10.0);   // labour norm 1 at 10 zł: base 2 x 10 = 20
    TQ7CPosPanel panel(*data);
    FakeCoefEditor editor;
    panel.Coefs->Editor = &editor;
    panel.show();
    panel.SetNode(pos);
    // The box holds two figures, "base / whole". The first is given by each step; the second has
    // to equal WholeRunValue(), so what the panel calculates for one node after an edit must agree
    // with that figure.
    auto expectShown = [&](const QString& base) {
        const QString text = panel.edDatValue->text();
        EXPECT_TRUE(text.startsWith(base + QStringLiteral(" / "))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(" zł"))) << text.toStdString();
        const QString whole = q7::formatFloat(QStringLiteral("#0.00 zł"), WholeRunValue());
        EXPECT_EQ(text, base + QStringLiteral(" / ") + whole);
    };
    expectShown(QStringLiteral("20.00"));

    // The measurement: 3 x 10 = 30.
    panel.edObmiar->setText(QStringLiteral("3"));
    // QLineEdit::setText clears the modified flag, so it is set by hand to make the new text pass
    // for something the user typed. ObmiarEnter then takes the place of the Enter key.
    panel.edObmiar->setModified(true);
    panel.ObmiarEnter();
    EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Measured, 3.0);
    expectShown(QStringLiteral("30.00"));

    // A labour coefficient of 2: 3 x 10 x 2 = 60.
    editor.Answers.append(Coef(QStringLiteral("trudne warunki"), 2.0, CoefR));
    panel.Coefs->AddCoef();
    expectShown(QStringLiteral("60.00"));
    // The first figure counts inherited coefficients, the second the position's own.
    EXPECT_EQ(panel.lbDatCoef->text(), QStringLiteral("Wsp.: 0/1"));

    // The calculation text: =5; gives 5 x 10 x 2 = 100.
    panel.edCalc->setPlainText(QStringLiteral("=5;"));
    ASSERT_TRUE(panel.RunCalculation());
    expectShown(QStringLiteral("100.00"));
    EXPECT_TRUE(data->Modified);
}

// With the setting on, the panel calculates nothing itself. It raises the node's pending counter
// and leaves the value boxes empty until a result is handed to it through ShowNodeValues.
TEST_F(PanelTest, BackgroundOnOnlyQueuesTheNode)
{
    SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("1"));
    TQ7DatNode* pos = Position(Root(), 2.0, 10.0);
    TQ7CPosPanel panel(*data);
    panel.show();
    panel.SetNode(pos);
    EXPECT_TRUE(panel.edDatValue->text().isEmpty());
    EXPECT_GT(pos->RecalcPending.load(), 0);
    // Nothing takes the node off the queue in this test, so the counter is reset by hand;
    // otherwise the check after the edit would pass on the request made by SetNode.
    pos->RecalcPending = 0;
    panel.edObmiar->setText(QStringLiteral("3"));
    panel.edObmiar->setModified(true);
    panel.ObmiarEnter();
    EXPECT_TRUE(panel.edDatValue->text().isEmpty());
    EXPECT_GT(pos->RecalcPending.load(), 0);
    // The thread's report shows for the current node only.
    panel.ShowNodeValues(pos->Parent, QStringLiteral("1.00 / 2.00 zł"), QString());
    EXPECT_TRUE(panel.edDatValue->text().isEmpty());
    panel.ShowNodeValues(pos, QStringLiteral("30.00 / 36.00 zł"), QStringLiteral("12.00 zł"));
    EXPECT_EQ(panel.edDatValue->text(), QStringLiteral("30.00 / 36.00 zł"));
    EXPECT_EQ(panel.edJedValue->text(), QStringLiteral("12.00 zł"));
}

// Most boxes keep what is typed to themselves until CommitNodeEdits copies it to the node, and it
// is the modified flag of a box that marks it as edited. The caller has to commit before showing
// another node.
TEST_F(PanelTest, EditsReachTheNodeOnCommit)
{
    TQ7TopNode* root = Root();
    TQ7TopNode* chapter = AddChapter(root, QStringLiteral("Roboty"));
    TQ7DatNode* pos = Position(chapter, 2.0, 10.0);
    pos->Naks->SetOwnPosition(true);   // its catalogue and table can be typed
    pos->Survays->GetItem(0)->Question = QStringLiteral("Powierzchnia");
    pos->Survays->GetItem(0)->Normative = 100.0;
    data->Modified = false;
    TQ7CPosPanel panel(*data);
    panel.show();
    panel.SetNode(pos);
    EXPECT_EQ(panel.edPos->text(), pos->GetNumberToRoot());
    EXPECT_EQ(panel.edCatalog->text(), pos->Catalogue);
    // The label joins the question of the first measurement line with the quantity its norms refer
    // to, here 100.
    EXPECT_TRUE(panel.stQuest->text().startsWith(QStringLiteral("Powierzchnia   [normy na: 100.00 ")));
    EXPECT_FALSE(data->Modified);

    panel.edHeader->selectAll();
    TypeInto(panel.edHeader, QStringLiteral("Tynki"));
    panel.edCatalog->setText(QStringLiteral("KNR 2-02"));
    panel.edCatalog->setModified(true);
    panel.edTable->setText(QStringLiteral("0202-03"));
    panel.edTable->setModified(true);
    panel.edObmiar->setText(QStringLiteral("4.5"));
    panel.edObmiar->setModified(true);
    EXPECT_TRUE(data->Modified);   // the title's change marks at once
    // Cleared again so that the check after the commit sees the commit's own mark and not the one
    // left by typing the title.
    data->Modified = false;
    EXPECT_TRUE(panel.CommitNodeEdits(pos));
    EXPECT_EQ(pos->Title, QStringLiteral("Tynki"));
    EXPECT_EQ(pos->Catalogue, QStringLiteral("KNR 2-02"));
    EXPECT_EQ(pos->Table, QStringLiteral("0202-03"));
    EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Measured, 4.5);
    EXPECT_TRUE(data->Modified);

    // A chapter shows its value and CPV code; its CPV edits are committed.
    panel.SetNode(chapter);
    // The measurement tab has no meaning for a chapter, so it is hidden and the CPV page takes its
    // place as the current one.
    EXPECT_FALSE(panel.PageControlMid->isTabVisible(panel.PageControlMid->indexOf(panel.tsObmiar)));
    EXPECT_EQ(panel.PageControlMid->currentWidget(), panel.tsCpv);
    EXPECT_FALSE(panel.edTopValue->isHidden());
    panel.edCpvSymbol->setText(QStringLiteral("45000000-7"));
    panel.edCpvSymbol->setModified(true);
    EXPECT_TRUE(panel.CommitNodeEdits(chapter));
    EXPECT_EQ(chapter->CpvSymbol, QStringLiteral("45000000-7"));
    // Only the symbol was typed. The name is a field of its own and is not filled in from the
    // symbol.
    EXPECT_TRUE(chapter->CpvName.isEmpty());
}

// The chooser is supplied from outside through OnChooseCpv. As long as none is set the panel
// reports the missing database instead of opening anything, and a chooser set later is used from
// the next call on.
TEST_F(PanelTest, CpvChooserWithoutDatabaseSaysSo)
{
    TQ7TopNode* root = Root();
    TQ7CPosPanel panel(*data);
    panel.SetNode(root);
    panel.ChooseCpv();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes.first().text, QStringLiteral("Baza danych globalnych jest niedostępna"));
    // The pair is symbol first, then name. Both go through the panel's edits and are checked on
    // the node after the commit.
    panel.OnChooseCpv = [] { return std::make_optional(std::make_pair(QStringLiteral("45"), QStringLiteral("Roboty"))); };
    panel.ChooseCpv();
    EXPECT_TRUE(panel.CommitNodeEdits(root));
    EXPECT_EQ(root->CpvSymbol, QStringLiteral("45"));
    EXPECT_EQ(root->CpvName, QStringLiteral("Roboty"));
}

// The chosen page belongs to the panel and not to a node: it is picked while one position is
// shown, survives a visit to a chapter and is found again on a different position.
TEST_F(PanelTest, PagesChosenForPositionsComeBack)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* a = Position(root, 1.0, 10.0);
    TQ7DatNode* b = Position(root, 1.0, 10.0);
    TQ7CPosPanel panel(*data);
    // Declared after the panel so that it is destroyed first. A page on the stack that has become
    // a child of the panel must be gone before the panel deletes its children.
    QWidget inputs;
    panel.InsertPosPage(0, &inputs, QStringLiteral("Nakłady"));
    panel.show();
    panel.SetNode(a);
    panel.PageControlPos->setCurrentWidget(panel.tsCalc);
    panel.SetNode(root);
    EXPECT_EQ(panel.PageControlMid->currentWidget(), panel.tsCpv);
    panel.SetNode(b);
    EXPECT_EQ(panel.PageControlPos->currentWidget(), panel.tsCalc);
    EXPECT_EQ(panel.PageControlMid->currentWidget(), panel.tsObmiar);
}

// ---- Coefficients ----

TEST_F(PanelTest, CoefficientHeadersAreReadableInTheirNarrowColumns)
{
    TQ7CCoefPanel page(*data);
    page.show();
    QTableWidget* grid = page.Grid();
    const QHeaderView* header = grid->horizontalHeader();
    // The style's margin is needed on both sides of a title, and the text is measured in the
    // header's own font, so the check follows whatever style and font the platform provides.
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QFontMetrics fm(header->font());
    // The widths stay what they are; the titles fit them, and their tooltips hold them whole.
    const int widths[] = {200, 100, 80, 11, 11, 11};
    const char* titles[] = {"Opis współczynnika", "Tabela", "Współczynnik", "R", "M", "S"};
    for (int c = 0; c < TQ7CCoefPanel::ColCount; ++c) {
        const QString title = QString::fromUtf8(titles[c]);
        SCOPED_TRACE(titles[c]);
        EXPECT_EQ(grid->columnWidth(c), widths[c]);
        // Row 0 of CellText is the header, so coefficients start at row 1, one more than their row
        // in the grid widget.
        EXPECT_EQ(page.CellText(0, c), title);
        EXPECT_LE(fm.horizontalAdvance(title) + 2 * margin, grid->columnWidth(c));
        EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(), title);
    }
    // Small, but still a font one reads.
    EXPECT_GE(header->font().pointSizeF(), 6.0);
    EXPECT_GE(header->height(), fm.height());
}

// The page lists coefficients from the outermost chapter inwards and the node's own last. That
// order is what lets a row be turned into an index of the own list by subtracting the header and
// the inherited rows.
TEST_F(PanelTest, InheritedCoefficientsComeFirstInMoneyGreen)
{
    TQ7TopNode* root = Root();
    root->Coefs->Add(Coef(QStringLiteral("root"), 1.1, CoefR));
    TQ7TopNode* chapter = AddChapter(root, QStringLiteral("Rozdział"));
    chapter->Coefs->Add(Coef(QStringLiteral("ch1"), 1.2, CoefM));
    chapter->Coefs->Add(Coef(QStringLiteral("ch2"), 1.25, CoefR | CoefS));
    TQ7DatNode* pos = Position(chapter, 1.0, 10.0);
    pos->Coefs->Add(Coef(QStringLiteral("own"), 0.5, CoefR | CoefM | CoefS));

    TQ7CPosPanel panel(*data);
    panel.show();
    panel.SetNode(pos);
    TQ7CCoefPanel& coefs = *panel.Coefs;
    ASSERT_EQ(coefs.RowCount(), 1 + 4);
    EXPECT_EQ(coefs.InheritedRows(), 3);
    // The root's row comes first, then the chapter's two in the order they were added, then the
    // position's own. Values have three decimals, and each of the flags R, M and S puts an X in
    // its column.
    const char* rows[][6] = {
        {"Opis współczynnika", "Tabela", "Współczynnik", "R", "M", "S"},
        {"root", "T-root", "1.100", "X", "", ""},
        {"ch1", "T-ch1", "1.200", "", "X", ""},
        {"ch2", "T-ch2", "1.250", "X", "", "X"},
        {"own", "T-own", "0.500", "X", "X", "X"},
    };
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(coefs.CellText(r, c), QString::fromUtf8(rows[r][c])) << r << "," << c;
        if (r >= 1) {
            const QBrush bg = coefs.Grid()->item(r - 1, 0)->background();
            // Rows 1 to 3 must have the green background and row 4 must not: the two sides are
            // compared as booleans, so one line checks both directions.
            EXPECT_EQ(bg.style() != Qt::NoBrush && bg.color() == QColor(0xC0, 0xDC, 0xC0), r <= 3) << r;
        }
    }
    EXPECT_EQ(coefs.Grid()->item(0, 2)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(coefs.Grid()->item(0, 3)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(panel.lbDatCoef->text(), QStringLiteral("Wsp.: 3/1"));
    const int widths[] = {200, 100, 80, 11, 11, 11};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(coefs.Grid()->columnWidth(c), widths[c]) << c;

    // A chapter's coefficient line.
    panel.SetNode(chapter);
    // Seen from the chapter, only the root's coefficient is inherited and the chapter's two are
    // its own; for the position below it all three were inherited.
    EXPECT_EQ(panel.lbTopCoef->text(), QStringLiteral("Wsp.: 1/2"));
    // No coefficients anywhere: no line.
    chapter->Coefs->Items.clear();
    root->Coefs->Items.clear();
    // The lists were emptied directly, without telling the panel, so the chapter is set again to
    // refresh the line.
    panel.SetNode(chapter);
    EXPECT_TRUE(panel.lbTopCoef->text().isEmpty());
}

// Inherited coefficients can be seen here but belong to a parent node. The disabled actions are
// not the only guard: ModifyCoef and DeleteCoef refuse such a row themselves when called directly.
TEST_F(PanelTest, OnlyOwnRowsCanBeModifiedOrDeleted)
{
    TQ7TopNode* root = Root();
    for (int i = 0; i < 3; ++i)
        root->Coefs->Add(Coef(QStringLiteral("dziedziczony %1").arg(i), 1.0 + i, CoefR));
    TQ7DatNode* pos = Position(root, 1.0, 10.0);
    pos->Coefs->Add(Coef(QStringLiteral("własny 0"), 1.5, CoefM));
    pos->Coefs->Add(Coef(QStringLiteral("własny 1"), 1.7, CoefS));
    TQ7CCoefPanel coefs(*data);
    FakeCoefEditor editor;
    coefs.Editor = &editor;
    int changes = 0;
    coefs.OnChanged = [&] { ++changes; };
    coefs.show();
    coefs.SetNode(pos);
    ASSERT_EQ(coefs.RowCount(), 6);

    struct Case {
        int row;
        bool enabled;
    };
    // Row 0 is the header, 1 to 3 are inherited and 4 and 5 are own, so both edges of each range
    // are tried. Adding is possible from any of them, since it does not depend on the current row.
    for (const Case& c : {Case{1, false}, Case{3, false}, Case{4, true}, Case{5, true}}) {
        coefs.SetCurrent(c.row, 0);
        EXPECT_EQ(coefs.ModifyAction()->isEnabled(), c.enabled) << c.row;
        EXPECT_EQ(coefs.DeleteAction()->isEnabled(), c.enabled) << c.row;
        EXPECT_TRUE(coefs.AddAction()->isEnabled());
    }

    // Row 5 with 3 inherited rows is the second own coefficient.
    coefs.SetCurrent(5, 2);
    editor.Answers.append(Coef(QStringLiteral("zmieniony"), 2.5, CoefR));
    coefs.ModifyCoef();
    // Row 5 less the header and 3 inherited rows gives index 1. An offset error would change the
    // neighbour or a coefficient of the root, which the next checks would show.
    ASSERT_EQ(editor.Indexes, QList<int>({1}));
    EXPECT_EQ(pos->Coefs->Get(1).Description, QStringLiteral("zmieniony"));
    EXPECT_EQ(pos->Coefs->Get(0).Description, QStringLiteral("własny 0"));
    EXPECT_EQ(root->Coefs->Get(2).Description, QStringLiteral("dziedziczony 2"));
    EXPECT_EQ(coefs.CellText(5, 0), QStringLiteral("zmieniony"));
    EXPECT_EQ(coefs.CellText(5, 2), QStringLiteral("2.500"));
    // The grid is refreshed after the change, and the current cell has to stay where the user left
    // it, column included.
    EXPECT_EQ(coefs.CurrentRow(), 5);
    EXPECT_EQ(coefs.CurrentCol(), 2);
    EXPECT_TRUE(data->Modified);

    // Inherited rows: the dialog never opens, nothing is deleted even on Yes.
    coefs.SetCurrent(2, 0);
    coefs.ModifyCoef();
    // A Yes is kept ready so that a question, if one were asked, would be confirmed; the unchanged
    // counts then prove that the row itself is refused.
    prompts->answers.append(q7::BtnYes);
    coefs.DeleteCoef();
    EXPECT_EQ(editor.Indexes.size(), 1);
    EXPECT_EQ(root->Coefs->GetCount(), 3);
    EXPECT_EQ(pos->Coefs->GetCount(), 2);

    // A cancelled dialog changes nothing.
    coefs.SetCurrent(4, 0);
    // The fake editor has no answers left, which stands for a cancelled dialog.
    coefs.ModifyCoef();
    EXPECT_EQ(pos->Coefs->Get(0).Description, QStringLiteral("własny 0"));
    EXPECT_GE(changes, 3);
}

TEST_F(PanelTest, DeletingAskesAndMovesToTheNewLastRow)
{
    TQ7TopNode* root = Root();
    root->Coefs->Add(Coef(QStringLiteral("r"), 1.1, CoefR));
    TQ7DatNode* pos = Position(root, 1.0, 10.0);
    pos->Coefs->Add(Coef(QStringLiteral("a"), 1.5, CoefM));
    pos->Coefs->Add(Coef(QStringLiteral("b"), 1.7, CoefS));
    TQ7CCoefPanel coefs(*data);
    coefs.show();
    coefs.SetNode(pos);

    // The rows are the header, "r", "a" and "b", so row 3 is the second own coefficient and the
    // last row of the grid.
    coefs.SetCurrent(3, 1);
    prompts->answers.append(q7::BtnNo);
    coefs.DeleteCoef();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes.first().text, QStringLiteral("Usunąć wybrany współczynnik?"));
    EXPECT_EQ(prompts->boxes.first().defaultButton, q7::BtnYes);
    EXPECT_EQ(prompts->boxes.first().buttons, QList<int>({q7::BtnYes, q7::BtnNo}));
    // Answering No leaves both coefficients, even though Yes is the default button.
    EXPECT_EQ(pos->Coefs->GetCount(), 2);

    prompts->answers.append(q7::BtnYes);
    coefs.DeleteCoef();
    ASSERT_EQ(pos->Coefs->GetCount(), 1);
    EXPECT_EQ(pos->Coefs->Get(0).Description, QStringLiteral("a"));
    EXPECT_EQ(coefs.RowCount(), 3);
    // Row 3 no longer exists after the deletion, so the current row moves up to the new last one,
    // row 2, while column 1 is kept.
    EXPECT_EQ(coefs.CurrentRow(), 2);
    EXPECT_EQ(coefs.CurrentCol(), 1);

    // Keys: Insert adds through the dialog, Delete asks again.
    FakeCoefEditor editor;
    coefs.Editor = &editor;
    editor.Answers.append(Coef(QStringLiteral("nowy"), 3.0, CoefR));
    QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QApplication::sendEvent(coefs.Grid(), &insert);
    // Index -1 tells the editor that a new coefficient is wanted and not a change to one already
    // in the list.
    EXPECT_EQ(editor.Indexes, QList<int>({-1}));
    ASSERT_EQ(pos->Coefs->GetCount(), 2);
    // The new coefficient is appended after "a" and so appears in the last row.
    EXPECT_EQ(coefs.CellText(3, 0), QStringLiteral("nowy"));
    EXPECT_EQ(coefs.RowCount(), 4);
}

// ChargesChanged marks the estimate and has values calculated anew: at once for a position, by
// queueing the positions below for a chapter. While the Loading flag is set it does neither, as
// values set during loading are not the user's edits.
TEST_F(PanelTest, ChangedChargesMarkTheEstimateUnlessLoading)
{
    TQ7TopNode* root = Root();
    TQ7TopNode* chapter = AddChapter(root, QStringLiteral("Rozdział"));
    TQ7DatNode* pos = Position(chapter, 2.0, 10.0);
    struct Case {
        const char* name;
        TQ7Node* node;
        bool loading;
        bool modified;
        bool queued;
    };
    const Case cases[] = {
        // No thread: the position is calculated at once (its value box follows).
        {"position", pos, false, true, false},
        {"chapter: its positions queued again", chapter, false, true, true},
        {"while loading nothing", pos, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQ7CPosPanel panel(*data);
        panel.SetNode(c.node);
        // Reset after SetNode, because showing a node may itself raise the pending counter. What
        // is checked below then comes from ChargesChanged alone.
        data->Modified = false;
        pos->RecalcPending = 0;
        // The flag is raised only around the one call, so that it affects neither SetNode nor the
        // following case.
        data->Loading = c.loading;
        panel.ChargesChanged();
        data->Loading = false;
        EXPECT_EQ(data->Modified, c.modified);
        EXPECT_EQ(pos->RecalcPending.load() > 0, c.queued);
        if (c.node == pos && !c.loading)
            EXPECT_EQ(panel.edDatValue->text(), NodeValueText(*pos));
    }
}

// Leaving the calculation text starts a calculation, and a failing calculation opens a box that
// makes the text lose the focus. Without a guard against this re-entry, one mistake would raise a
// second box.
TEST_F(PanelTest, LeavingTheTextAfterAFailedCalculationAsksOnce)
{
    TQ7DatNode* pos = Position(Root(), 1.0, 10.0);
    TQ7CPosPanel panel(*data);
    panel.show();
    panel.SetNode(pos);
    panel.edCalc->selectAll();
    TypeInto(panel.edCalc, QStringLiteral("=1+abc;"));
    // The box of the failed calculation takes the focus: leaving then calculates nothing more.
    panel.OnInputsRefresh = [&] { emit panel.edCalc->KillFocus(); };
    EXPECT_FALSE(panel.RunCalculation());
    EXPECT_EQ(prompts->boxes.size(), 1);
    // The hook has to go before the next leave, which calculates again and would otherwise run it
    // once more.
    panel.OnInputsRefresh = nullptr;
    emit panel.edCalc->KillFocus();   // a later leave calculates again and keeps the text out
    // The count runs on from the first failure: one box from RunCalculation and one from this
    // leave.
    EXPECT_EQ(prompts->boxes.size(), 2);
    EXPECT_TRUE(pos->CalcText.isEmpty());
}
