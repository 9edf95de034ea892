// The in-place editor over a real node tree and real data fields, in a real scroll box: typed
// text into values by kind, toggles, read-only fields, moving between fields, the editor's own
// keys and a field that grows with its text.
#include "fakehost.h"
#include "printers.h"

#include "GraphicsUtils.h"
#include "screenshots.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using formtest::FakeHost;
using q7form::TGrEditor;
using v5::TGrField;
using v5::Variant;

namespace {

// Polish letters too, which the test library's key clicks do not know.
void typeText(FakeHost& h, const QString& text)
{
    for (QChar c : text) {
        // A line feed goes in as the Return key, so a text with line breaks takes the same path as
        // a user's typing.
        if (c == QLatin1Char('\n')) {
            QTest::keyClick(h.EditCtl, Qt::Key_Return);
            continue;
        }
        // Qt's codes for Latin letters are those of the capitals, so "a" is sent with the code of
        // "A"; digits and punctuation use their own code. The event's text carries the character
        // as written, case included.
        const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(h.EditCtl, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(h.EditCtl, &release);
    }
}

// Everything typed replaces what the control shows.
void retype(FakeHost& h, const QString& text)
{
    // With everything selected, the first character typed replaces the old text. An empty text
    // would send no key at all and leave the old one standing, so a Backspace removes the
    // selection instead.
    h.EditCtl->selectAll();
    if (text.isEmpty())
        QTest::keyClick(h.EditCtl, Qt::Key_Backspace);
    else
        typeText(h, text);
}

// Each case opens a field on an old value, retypes the text and ends the edit. It then checks the
// value and also whether the host was told of a change, since a rejected text must leave both
// alone.
TEST(GrEditor, TypedTextBecomesTheValueOfTheFieldsKind)
{
    struct Case {
        const char* what;
        int32_t valueType;
        QChar decimalSep;
        QString textFormat;
        Variant old;
        QString typed;
        QString expected;   // the stored value as text (engine format: "," decimals)
        // Whether the host's Changed is expected, exactly once, or not at all.
        bool stored;
    };
    // The same input can end differently by kind: an empty text keeps a number but empties a text
    // field. 99999999999 is beyond the 32-bit maximum of 2147483647, so the integer stays 5. The
    // day number 45000 is 2023-03-15, which is why that date is expected when "soon" is refused.
    const Case cases[] = {
        {"a stray letter is dropped", formtest::vtFloat, u',', {}, Variant::fromDouble(1), "12,5x", "12,5", true},
        {"the field's own separator", formtest::vtFloat, u'.', {}, Variant::fromDouble(1), "12.5", "12,5", true},
        {"a comma is no separator of a point field", formtest::vtFloat, u'.', {}, Variant::fromDouble(1), "1,5", "15", true},
        {"an exponent", formtest::vtFloat, u',', {}, Variant::fromDouble(1), "1e3", "1000", true},
        {"letters keep the float", formtest::vtFloat, u',', {}, Variant::fromDouble(7.25), "abc", "7,25", false},
        {"a lone exponent letter keeps it", formtest::vtFloat, u',', {}, Variant::fromDouble(7.25), "e", "7,25", false},
        {"nothing keeps it", formtest::vtFloat, u',', {}, Variant::fromDouble(7.25), "", "7,25", false},
        {"money with blanks and a currency", formtest::vtCurrency, u',', {}, Variant::fromDouble(0), "1 234,56 PLN", "1234,56", true},
        {"leading zeros and a minus", formtest::vtInteger, u',', {}, Variant::fromInt32(5), "-0012", "-12", true},
        {"a plus sign", formtest::vtInteger, u',', {}, Variant::fromInt32(5), "+42", "42", true},
        {"letters keep the integer", formtest::vtInteger, u',', {}, Variant::fromInt32(5), "letters", "5", false},
        {"signs alone keep it", formtest::vtInteger, u',', {}, Variant::fromInt32(5), "+-", "5", false},
        {"too large keeps it", formtest::vtInteger, u',', {}, Variant::fromInt32(5), "99999999999", "5", false},
        {"a date in the field's order", formtest::vtDate, u',', "dd.mm.yyyy", Variant::fromDate(0), "15.03.2024", "2024-03-15", true},
        {"a date with its time", formtest::vtDate, u',', "dd.mm.yyyy hh:nn", Variant::fromDate(0), "15.03.2024 10:30", "2024-03-15 10:30:00", true},
        {"no date keeps it", formtest::vtDate, u',', "dd.mm.yyyy", Variant::fromDate(45000), "soon", "2023-03-15", false},
        {"text as typed", formtest::vtText, u',', {}, Variant::fromString("a"), "new, text", "new, text", true},
        {"text emptied", formtest::vtText, u',', {}, Variant::fromString("a"), "", "", true},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, as all of them share the same checks.
        SCOPED_TRACE(c.what);
        // A new host for each case, so that Changes counts this case alone.
        FakeHost h;
        v5::TDataField& data = h.AddData("POLE", c.valueType, c.old);
        TGrField& field = h.AddField(*h.Page, data, 600, 60);
        // Separator and format belong to the field and not to the data, so they are set on the
        // node before it is laid out and opened.
        field.Type.DecimalSep = c.decimalSep;
        field.Type.TextFormat = c.textFormat;
        h.Show();
        h.Editor->BeginEdit(&field);
        retype(h, c.typed);
        h.Editor->EndEdit();
        const Variant v = data.GetValue();
        // Dates are written in a fixed order, independent of the field's own format. The time is
        // added only when that format has an hour part: "15.03.2024 10:30" is compared as
        // "2024-03-15 10:30:00", a plain date without a time.
        const QString shown = c.valueType == formtest::vtDate
            ? q7::formatDateTime(QStringLiteral("yyyy-mm-dd") + (c.textFormat.contains(u'h') ? " hh:nn:ss" : ""), v.toDateTime())
            : v.toString();
        EXPECT_EQ(shown, c.expected);
        EXPECT_EQ(h.Changes, c.stored ? 1 : 0);
    }
}

// Two float fields with different separators are edited in one session, so a separator kept from
// the first field would spoil the number typed in the second.
TEST(GrEditor, EachFieldKeepsItsOwnDecimalSeparator)
{
    FakeHost h;
    v5::TDataField& comma = h.AddData("PRZECINEK", formtest::vtFloat, Variant::fromDouble(0));
    v5::TDataField& point = h.AddData("KROPKA", formtest::vtFloat, Variant::fromDouble(0));
    TGrField& a = h.AddField(*h.Page, comma, 600, 60);
    TGrField& b = h.AddField(*h.Page, point, 600, 60);
    a.Type.DecimalSep = u',';
    b.Type.DecimalSep = u'.';
    h.Show();
    h.Editor->BeginEdit(&a);
    retype(h, "3,5");
    // Tab stores "3,5" by the first field's comma, then opens the second field, where "4.25" is
    // read by its point.
    QTest::keyClick(h.EditCtl, Qt::Key_Tab);
    ASSERT_EQ(h.Editor->Field(), &b);
    retype(h, "4.25");
    h.Editor->EndEdit();
    EXPECT_DOUBLE_EQ(comma.GetValue().toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(point.GetValue().toDouble(), 4.25);
    // Nothing program-wide was switched.
    EXPECT_EQ(v5::engineFormat().decimalSeparator, QChar(u','));
    EXPECT_EQ(q7::fileFormat().decimalSeparator, QChar(u'.'));
}

TEST(GrEditor, TextTheValuesCannotHoldKeepsTheOldValue)
{
    // A text field whose data field holds integers: letters would be stored as 0.
    FakeHost h;
    v5::TDataField& data = h.AddData("ILOSC", formtest::vtText, Variant::fromString("7"));
    // AddData chose string storage for vtText. Switching it to integers makes the field's kind and
    // its storage disagree, which is the situation under test.
    data.Values().SetVectorType(v5::varInteger);
    TGrField& field = h.AddField(*h.Page, data, 600, 60);
    h.Show();
    h.Editor->BeginEdit(&field);
    retype(h, "abc");
    // StoreEditText stores without leaving the field, so the refused text can be followed by
    // another attempt in the same edit.
    h.Editor->StoreEditText();
    EXPECT_EQ(data.GetValue().toInt32(), 7);
    retype(h, "42");
    h.Editor->EndEdit();
    EXPECT_EQ(data.GetValue().toInt32(), 42);
    // Only "42" counts as a change; the refused "abc" reported none.
    EXPECT_EQ(h.Changes, 1);
}

TEST(GrEditor, PassingThroughAFieldTooLowForItsTextKeepsTheText)
{
    FakeHost h;
    v5::TDataField& address = h.AddData("ADRES", formtest::vtText, Variant::fromString("ul. Polna 1\r\n00-001 Miasto"));
    v5::TDataField& other = h.AddData("INNE", formtest::vtText, Variant::fromString("x"));
    TGrField& low = h.AddField(*h.Page, address, 900, 60);   // one line high
    h.AddField(*h.Page, other, 900, 60);
    h.Show();
    h.Editor->BeginEdit(&low);
    // The control cuts the text to the lines that fit, so it now holds less than the value does.
    // Writing its text back would lose the second line.
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("ul. Polna 1"));
    // F8 stores on request and Tab stores on leaving. Both must leave the value alone as long as
    // nothing has been typed.
    QTest::keyClick(h.EditCtl, Qt::Key_F8);
    QTest::keyClick(h.EditCtl, Qt::Key_Tab);
    ASSERT_NE(h.Editor->Field(), &low);
    EXPECT_EQ(address.GetValue().toString(), QStringLiteral("ul. Polna 1\r\n00-001 Miasto"));
    EXPECT_EQ(h.Changes, 0);
    // What is typed there is stored.
    h.Editor->EditAt(&low, h.ScreenPoint(low));
    // Nothing is selected by hand here: entering the field selected its text, so the typing
    // replaces it. The stored value becomes the new line alone, without the old second line that
    // the control could not show.
    typeText(h, "ul. Leśna 2");
    h.Editor->EndEdit();
    EXPECT_EQ(address.GetValue().toString(), QStringLiteral("ul. Leśna 2"));
    EXPECT_EQ(h.Changes, 1);
}

// Three fields show single characters of one shared string, each picked by its ValueIndex, which
// counts from 1.
TEST(GrEditor, CharacterFieldsTakeOneCharacterAndMoveOn)
{
    FakeHost h;
    v5::TDataField& word = h.AddData("SLOWO", formtest::vtChar, Variant::fromString("AB"));
    v5::TGrCont& row = h.AddRow(*h.Page);
    TGrField& fifth = h.AddField(row, word, 100, 60);
    TGrField& sixth = h.AddField(row, word, 100, 60);
    TGrField& stay = h.AddField(row, word, 100, 60);
    fifth.Type.ValueIndex = 5;
    sixth.Type.ValueIndex = 6;
    stay.Type.ValueIndex = 7;
    stay.Type.CharsSeparator = 2;   // typing stays in the field
    h.Show();
    // The kind was never set in this test; it follows from the data field's value type.
    ASSERT_EQ(fifth.Type.Kind, v5::tkChar);

    h.Editor->BeginEdit(&fifth);
    QTest::keyClicks(h.EditCtl, "X");
    // The character is stored as it is typed, without EndEdit. Position 5 lies beyond the two
    // letters of "AB", so positions 3 and 4 are filled with blanks.
    EXPECT_EQ(word.GetValue().toString(), QStringLiteral("AB  X"));
    ASSERT_EQ(h.Editor->Field(), &sixth);
    // Backspace goes back without typing anything.
    QTest::keyClick(h.EditCtl, Qt::Key_Backspace);
    ASSERT_EQ(h.Editor->Field(), &fifth);
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("X"));
    // Tab moves on to the sixth field without changing the X; typing Y there stores it and moves
    // on again.
    QTest::keyClick(h.EditCtl, Qt::Key_Tab);
    QTest::keyClicks(h.EditCtl, "Y");
    ASSERT_EQ(h.Editor->Field(), &stay);
    // The field holds one character, so the second letter replaces the first: Z is typed, then q
    // takes its place.
    QTest::keyClicks(h.EditCtl, "Zq");
    ASSERT_EQ(h.Editor->Field(), &stay);
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("q"));
    h.Editor->EndEdit();
    // Positions 5, 6 and 7 hold X, Y and q, and the two blanks before them remain.
    EXPECT_EQ(word.GetValue().toString(), QStringLiteral("AB  XYq"));
}

// Three fields show single bits of one integer. ValueIndex n stands for the bit of value 2 to the
// power n - 1, so the starting value 4 has only the third bit set.
TEST(GrEditor, ToggleFlipsOneBitAndKeepsTheOthers)
{
    FakeHost h;
    v5::TDataField& flags = h.AddData("FLAGI", formtest::vtBit, Variant::fromInt32(4));
    v5::TGrCont& row = h.AddRow(*h.Page);
    TGrField& bit1 = h.AddField(row, flags, 100, 60);
    TGrField& bit3 = h.AddField(row, flags, 100, 60);
    TGrField& bit32 = h.AddField(row, flags, 100, 60);
    bit1.Type.ValueIndex = 1;
    bit3.Type.ValueIndex = 3;
    bit32.Type.ValueIndex = 32;
    // Set and clear bits differ in label and in weight, so the checks can see that a toggle renews
    // both the text and the font of the control.
    for (TGrField* f : {&bit1, &bit3, &bit32}) {
        f->Type.BoolLabelY = QStringLiteral("X");
        f->Type.BoolLabelN = QStringLiteral("-");
        f->Type.BoolStyleY = v5::fsBold;
    }
    h.Show();
    ASSERT_EQ(bit1.Type.Kind, v5::tkBit);

    h.Editor->BeginEdit(&bit1);
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("-"));
    QTest::keyClick(h.EditCtl, Qt::Key_Space);
    // 4 with the first bit added is 5, and it is in the data at once, before the edit ends. The
    // third bit's field must still show its X.
    EXPECT_EQ(flags.GetValue().toInt32(), 5);
    EXPECT_EQ(bit3.FormattedValue(), QStringLiteral("X"));
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("X"));
    EXPECT_TRUE(h.EditCtl->TextFont().bold());
    q7test::SaveScreenshot(h.Window, QStringLiteral("toggled"));
    // Return toggles just as Space does, instead of starting a new line.
    QTest::keyClick(h.EditCtl, Qt::Key_Return);
    EXPECT_EQ(flags.GetValue().toInt32(), 4);
    EXPECT_FALSE(h.EditCtl->TextFont().bold());
    // A click toggles; typing and deleting change nothing.
    QTest::mouseClick(h.EditCtl->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(flags.GetValue().toInt32(), 5);
    // With Ctrl held, the click does not toggle: the value is still 5 at the check below.
    QTest::mouseClick(h.EditCtl->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(3, 3));
    QTest::keyClicks(h.EditCtl, "x1");
    QTest::keyClick(h.EditCtl, Qt::Key_Delete);
    QTest::keyClick(h.EditCtl, Qt::Key_Backspace);
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("X"));
    EXPECT_EQ(flags.GetValue().toInt32(), 5);
    // One change each for Space, Return and the plain click; the Ctrl click and the refused keys
    // add none.
    EXPECT_EQ(h.Changes, 3);

    // The highest bit of a 32-bit value.
    flags.SetValue(Variant::fromInt32(0));
    // The value was set directly in the data, so the edit is ended before the field of another bit
    // is opened.
    h.Editor->EndEdit();
    h.Editor->BeginEdit(&bit32);
    QTest::keyClick(h.EditCtl, Qt::Key_Space);
    // Bit 32 is the sign bit, so the stored int32 is negative; the cast compares the bit pattern.
    // The second Space clears it again and must give exactly 0.
    EXPECT_EQ(uint32_t(flags.GetValue().toInt32()), 0x80000000u);
    EXPECT_EQ(bit32.FormattedValue(), QStringLiteral("X"));
    QTest::keyClick(h.EditCtl, Qt::Key_Space);
    EXPECT_EQ(flags.GetValue().toInt32(), 0);
}

// Two fields share one Boolean, one of them negated, so a toggle in the first changes what the
// second shows. A third field treats a text as a Boolean.
TEST(GrEditor, ToggleNegatesABoolean)
{
    FakeHost h;
    v5::TDataField& yes = h.AddData("TAK", formtest::vtBoolean, Variant::fromBool(false));
    v5::TDataField& text = h.AddData("NAPIS", formtest::vtText, Variant::fromString("nie wiem"));
    TGrField& plain = h.AddField(*h.Page, yes, 100, 60);
    TGrField& negated = h.AddField(*h.Page, yes, 100, 60);
    TGrField& odd = h.AddField(*h.Page, text, 100, 60);
    negated.Type.BoolNegated = true;
    // Only the "no" label is italic, so the font tells which of the two states the control is
    // showing.
    for (TGrField* f : {&plain, &negated}) {
        f->Type.BoolLabelY = QStringLiteral("T");
        f->Type.BoolLabelN = QStringLiteral("N");
        f->Type.BoolStyleN = v5::fsItalic;
    }
    odd.Type.Kind = v5::tkBoolean;   // a text that is no Boolean counts as false
    h.Show();
    h.Editor->BeginEdit(&plain);
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("N"));
    QTest::keyClick(h.EditCtl, Qt::Key_Space);
    EXPECT_TRUE(yes.GetValue().toBool());
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("T"));
    QTest::keyClick(h.EditCtl, Qt::Key_Tab);
    ASSERT_EQ(h.Editor->Field(), &negated);
    // The value is now true, and the negated field shows true as "N" in italics. Space turns the
    // value to false, which the same field shows as "T".
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("N"));
    EXPECT_TRUE(h.EditCtl->TextFont().italic());
    QTest::keyClick(h.EditCtl, Qt::Key_Space);
    EXPECT_FALSE(yes.GetValue().toBool());
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("T"));
    EXPECT_FALSE(h.EditCtl->TextFont().italic());
    QTest::keyClick(h.EditCtl, Qt::Key_Tab);
    ASSERT_EQ(h.Editor->Field(), &odd);
    // "nie wiem" counts as false, so one toggle must leave a text that reads back as true.
    QTest::keyClick(h.EditCtl, Qt::Key_Space);
    EXPECT_TRUE(text.GetValue().toBool());
}

// Three read-only fields of different kinds are visited in turn and given every sort of input they
// would normally react to, then a writable one shows that nothing of the read-only state is left
// in the shared control.
TEST(GrEditor, ReadOnlyFieldShowsItsColourAndTakesNoTyping)
{
    FakeHost h;
    v5::TDataField& name = h.AddData("NAZWA", formtest::vtText, Variant::fromString("stała"));
    v5::TDataField& yes = h.AddData("TAK", formtest::vtBoolean, Variant::fromBool(false));
    v5::TDataField& word = h.AddData("SLOWO", formtest::vtChar, Variant::fromString("AB"));
    v5::TDataField& loose = h.AddData("WOLNE", formtest::vtText, Variant::fromString("x"));
    TGrField& text = h.AddField(*h.Page, name, 600, 60);
    TGrField& flag = h.AddField(*h.Page, yes, 100, 60);
    TGrField& chr = h.AddField(*h.Page, word, 100, 60);
    TGrField& writable = h.AddField(*h.Page, loose, 600, 60);
    // Red and blue are equal, so the colour comes out the same whichever of the two channels is
    // read first.
    const int32_t green = 0x00C0FFC0;
    for (TGrField* f : {&text, &flag, &chr}) {
        f->SetReadOnly(true);
        f->Pools().SetColor(0, green);
    }
    // Position 3 lies past the end of "AB", so a stored character would show up as a longer
    // string.
    chr.Type.ValueIndex = 3;
    h.Show();

    h.Editor->BeginEdit(&text);
    EXPECT_EQ(h.EditCtl->Color(), v5::ToQColor(green));
    EXPECT_TRUE(h.EditCtl->isReadOnly());
    // At the end of the text, Backspace would have a letter to delete if the control accepted it.
    h.EditCtl->moveCursor(QTextCursor::End);
    QTest::keyClicks(h.EditCtl, "xyz");
    QTest::keyClick(h.EditCtl, Qt::Key_Backspace);
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("stała"));
    q7test::SaveScreenshot(h.Window, QStringLiteral("readonly"));
    h.Editor->BeginEdit(&flag);   // still editing: nothing happens
    EXPECT_EQ(h.Editor->Field(), &text);
    QTest::keyClick(h.EditCtl, Qt::Key_Tab);
    ASSERT_EQ(h.Editor->Field(), &flag);
    // Space and a click are the two ways to toggle; neither may get through here.
    QTest::keyClick(h.EditCtl, Qt::Key_Space);
    QTest::mouseClick(h.EditCtl->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QTest::keyClick(h.EditCtl, Qt::Key_Tab);
    ASSERT_EQ(h.Editor->Field(), &chr);
    QTest::keyClicks(h.EditCtl, "Q");
    // The refused character must not move the editor on either, though in a writable character
    // field typing does.
    EXPECT_EQ(h.Editor->Field(), &chr);
    QTest::keyClick(h.EditCtl, Qt::Key_Tab);
    ASSERT_EQ(h.Editor->Field(), &writable);
    // The control is reused for every field, so colour and read-only state have to be set anew on
    // each entry.
    EXPECT_EQ(h.EditCtl->Color(), h.Editor->EditColor);
    EXPECT_EQ(h.Editor->EditColor, QColor(252, 251, 209));
    EXPECT_FALSE(h.EditCtl->isReadOnly());
    h.Editor->EndEdit();

    EXPECT_EQ(name.GetValue().toString(), QStringLiteral("stała"));
    EXPECT_FALSE(yes.GetValue().toBool());
    EXPECT_EQ(word.GetValue().toString(), QStringLiteral("AB"));
    EXPECT_EQ(h.Changes, 0);
}

// A B      (N between them: no tab stop)
// C D
class MoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each field gets its letter three times, so caret positions run from 0 to 3. The indexes
        // into data follow this list: 0 is A, 1 is N, 2 is B, 3 is C and 4 is D.
        for (const char* n : {"A", "N", "B", "C", "D"})
            data.push_back(&h.AddData(n, formtest::vtText, Variant::fromString(QStringLiteral("%1%1%1").arg(n))));
        v5::TGrCont& row1 = h.AddRow(*h.Page);
        v5::TGrCont& row2 = h.AddRow(*h.Page);
        // The first row is 300, 200 and 300 units wide and the second 300 and 500. D therefore
        // begins below N and reaches below B, which the tests of the vertical arrows rely on.
        a = &h.AddField(row1, *data[0], 300, 60);
        n = &h.AddField(row1, *data[1], 200, 60);
        b = &h.AddField(row1, *data[2], 300, 60);
        c = &h.AddField(row2, *data[3], 300, 60);
        d = &h.AddField(row2, *data[4], 500, 60);
        // N keeps its place on the page but must be passed over by every move.
        n->SetTabStop(false);
        // With the text selected on entry, an arrow key would first drop the selection. Without it
        // the caret stands at a known position and the edge cases can be reached.
        for (TGrField* f : {a, n, b, c, d})
            f->Type.SelectText = false;
        h.Show();
    }

    // Where the caret stands inside the field being edited.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(h.EditCtl, Qt::Key(k), mods);
    }

    FakeHost h;
    // Pointers to data fields that h owns.
    std::vector<v5::TDataField*> data;
    TGrField *a = nullptr, *n = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

// Goes through the fields by caret and by Tab in both directions, checking after each key which
// field is being edited.
TEST_F(MoveTest, RightAtTheEndTabAndShiftTabMoveBetweenFields)
{
    // The fields lie as drawn.
    const QRect ra = h.WindowRect(*a), rb = h.WindowRect(*b), rc = h.WindowRect(*c), rd = h.WindowRect(*d);
    // The expected neighbours below depend on this arrangement, so the test stops here if the
    // layout differs.
    ASSERT_LT(ra.right(), h.WindowRect(*n).left());
    ASSERT_LT(h.WindowRect(*n).right(), rb.left());
    ASSERT_LT(ra.bottom(), rc.top());
    ASSERT_LT(rc.right(), rd.left());

    // One pixel from the left edge, so the caret lands before the first letter.
    h.Editor->EditAt(a, h.ScreenPoint(*a, 1, 2));
    ASSERT_EQ(h.Editor->Field(), a);
    EXPECT_EQ(h.EditCtl->textCursor().position(), 0);
    EXPECT_EQ(h.EditCtl->geometry(), ra);
    // The text becomes "1AAA" with the caret at 1. Right takes it to 2 and End to 4, both still
    // inside the text, so only the next Right leaves the field.
    typeText(h, "1");
    key(Qt::Key_Right);   // inside the text: the caret moves
    EXPECT_EQ(h.Editor->Field(), a);
    key(Qt::Key_End);
    EXPECT_EQ(h.Editor->Field(), a);
    key(Qt::Key_Right);   // at the end: to the next tab stop on the right
    ASSERT_EQ(h.Editor->Field(), b);
    EXPECT_EQ(h.EditCtl->geometry(), rb);
    // Leaving by an arrow key stores the text, just as Tab does.
    EXPECT_EQ(data[0]->GetValue().toString(), QStringLiteral("1AAA"));
    // Right leaves only from the end of the text, so the caret is put there first.
    h.EditCtl->moveCursor(QTextCursor::End);
    key(Qt::Key_Right);   // nothing on the right: the first field below
    ASSERT_EQ(h.Editor->Field(), c);
    key(Qt::Key_Tab);
    ASSERT_EQ(h.Editor->Field(), d);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(h.Editor->Field(), c);
    key(Qt::Key_Tab, Qt::ShiftModifier);   // Shift with Tab as some keyboards send it
    ASSERT_EQ(h.Editor->Field(), b);
    // From B the first Tab goes to C in the next row and the second to D.
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    ASSERT_EQ(h.Editor->Field(), d);
    key(Qt::Key_Tab);   // the last field: nowhere to go
    EXPECT_EQ(h.Editor->Field(), d);
    EXPECT_TRUE(h.Editor->Editing());
    q7test::SaveScreenshot(h.Window, QStringLiteral("moving"));
}

// Moves by caret keys use the position on the page and not the order of the tree, so the target
// depends on where in a wide field the editor was entered.
TEST_F(MoveTest, ArrowsFollowTheCaretAcrossThePage)
{
    h.Editor->EditAt(c, h.ScreenPoint(*c));
    key(Qt::Key_Up);      // the field above in the caret's column
    ASSERT_EQ(h.Editor->Field(), a);
    key(Qt::Key_Left);    // at the start with nothing to the left and nothing above: stays
    EXPECT_EQ(h.Editor->Field(), a);
    key(Qt::Key_Up);
    EXPECT_EQ(h.Editor->Field(), a);
    // EditAt may be called during an edit and goes straight over to the new field.
    h.Editor->EditAt(b, h.ScreenPoint(*b));
    key(Qt::Key_Down);    // the wide D lies below B's caret
    ASSERT_EQ(h.Editor->Field(), d);
    key(Qt::Key_Home);    // on the left in the caret's row
    ASSERT_EQ(h.Editor->Field(), c);
    EXPECT_EQ(h.EditCtl->textCursor().position(), 3);   // the caret came in from the right
    // Home takes the caret from 3 to 0 and finds no field further left. The Left that follows
    // therefore starts from the edge and not from within the text.
    key(Qt::Key_Home);
    EXPECT_EQ(h.Editor->Field(), c);
    key(Qt::Key_Left);    // nothing more on the left: the last field higher up
    ASSERT_EQ(h.Editor->Field(), b);
    // At the end of the text a plain Right would go on to the next field, so this is where Shift
    // makes the difference.
    h.EditCtl->moveCursor(QTextCursor::End);
    key(Qt::Key_Right, Qt::ShiftModifier);   // with Shift held the editor stays
    EXPECT_EQ(h.Editor->Field(), b);
    // N above the start of D is 200 units wide, about 76 pixels, so a point 150 pixels into D lies
    // below B.
    h.Editor->EditAt(d, h.ScreenPoint(*d, 150, 2));
    key(Qt::Key_Up);      // above that point of D there is B
    EXPECT_EQ(h.Editor->Field(), b);
    h.Editor->EditAt(d, h.ScreenPoint(*d, 2, 2));
    key(Qt::Key_Up);      // and above its start, between A and B, only N, which is no tab stop
    EXPECT_EQ(h.Editor->Field(), b);
}

// Sends the keys that the editor handles itself and checks what reaches the host: scrolling,
// adding and deleting rows, macros and recalculation.
TEST(GrEditor, EditorKeys)
{
    // At 4000 units the page is about 1512 pixels high, well over the window's 320, so there is
    // room to scroll.
    FakeHost h(3000, 4000);
    v5::TDataField& name = h.AddData("NAZWA", formtest::vtText, Variant::fromString("abc"));
    v5::TDataField& count = h.AddData("ILE", formtest::vtInteger, Variant::fromInt32(1));
    TGrField& field = h.AddField(*h.Page, name, 600, 60);
    TGrField& number = h.AddField(*h.Page, count, 600, 60);
    h.Show();
    h.Editor->BeginEdit(&field);
    // The caret goes to the end so that the plus and minus typed further down are appended to
    // "abc".
    h.EditCtl->moveCursor(QTextCursor::End);

    QTest::keyClick(h.EditCtl, Qt::Key_PageDown);
    QTest::keyClick(h.EditCtl, Qt::Key_PageDown);
    QTest::keyClick(h.EditCtl, Qt::Key_PageUp);
    // Each key asks for 100 pixels: twice down and once up leave the view at 100.
    EXPECT_EQ(h.Scrolls, (QList<QPoint>{{0, 100}, {0, 100}, {0, -100}}));
    EXPECT_EQ(h.Box->ScrollY(), 100);
    // The control went along with the page.
    EXPECT_EQ(h.EditCtl->geometry(), h.WindowRect(field));

    // With Ctrl, the plus of the numeric pad adds a row and the minus deletes one; the differing
    // counts show that each key press makes one request.
    QTest::keyClick(h.EditCtl, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(h.EditCtl, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(h.EditCtl, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(h.Appends, 1);
    EXPECT_EQ(h.Deletes, 2);
    // Without Ctrl the numeric-pad keys type.
    QTest::keyClick(h.EditCtl, Qt::Key_Plus, Qt::KeypadModifier);
    QTest::keyClick(h.EditCtl, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("abc+-"));

    QTest::keyClick(h.EditCtl, Qt::Key_F2);
    // The macro's name is the key's prefix with the name of the field's data. F2 does not store
    // first, so the data still hold "abc" while the control shows "abc+-".
    EXPECT_EQ(h.Macros, QStringList{"%F2_NAZWA"});
    EXPECT_EQ(name.GetValue().toString(), QStringLiteral("abc"));
    QTest::keyClick(h.EditCtl, Qt::Key_F8);   // stores and goes on editing
    EXPECT_EQ(name.GetValue().toString(), QStringLiteral("abc+-"));
    EXPECT_TRUE(h.Editor->Editing());
    QTest::keyClick(h.EditCtl, Qt::Key_F9);
    EXPECT_EQ(h.Recalcs, 1);

    // The number field lets the editor's keys through as well.
    QTest::keyClick(h.EditCtl, Qt::Key_Tab);
    ASSERT_EQ(h.Editor->Field(), &number);
    // A number field filters what is typed, and function keys must not be caught by that filter.
    QTest::keyClick(h.EditCtl, Qt::Key_F2);
    EXPECT_EQ(h.Macros.last(), QStringLiteral("%F2_ILE"));
}

// The control grows as lines are typed, the field takes over its height, and the fields below move
// down before anything is stored.
TEST(GrEditor, AutoHeightFieldGrowsWithItsText)
{
    FakeHost h;
    v5::TDataField& note = h.AddData("UWAGI", formtest::vtText, Variant::fromString("line 1"));
    v5::TDataField& below = h.AddData("PODPIS", formtest::vtText, Variant::fromString("signature"));
    TGrField& grows = h.AddField(*h.Page, note, 900, 60);
    TGrField& next = h.AddField(*h.Page, below, 900, 60);
    grows.Type.AutoHeight = true;
    h.Show();
    // The line height comes from the field's font at 100 percent, the zoom of this host, so the
    // expected heights follow the font really in use.
    const int lh = QFontMetrics(grows.Type.ZoomedFont(100)).height();
    // Remembered before typing, as the shift of the next field is measured from here.
    const int nextTop = h.WindowRect(next).top();
    ASSERT_EQ(h.WindowRect(grows).height(), lh);

    h.Editor->BeginEdit(&grows);
    EXPECT_TRUE(h.EditCtl->AutoSize());
    // The flag is on only during the edit: it is checked here, and again after EndEdit, when it
    // must be off.
    EXPECT_TRUE(grows.KeepScreenHeight());
    h.EditCtl->moveCursor(QTextCursor::End);
    typeText(h, "\nline 2\nline 3");
    EXPECT_EQ(h.EditCtl->height(), 3 * lh);
    EXPECT_EQ(grows.Pools().GetPool(1).GetLevelHeight(0), 3 * lh);
    EXPECT_EQ(h.WindowRect(next).top(), nextTop + 2 * lh);
    EXPECT_EQ(h.EditCtl->geometry(), h.WindowRect(grows));
    // One relayout for each new line; the letters typed within a line cause none.
    EXPECT_EQ(h.Relayouts, 2);
    // A lower bound only, since more redraws than these two would do no harm.
    EXPECT_GE(h.Redraws, 2);
    q7test::SaveScreenshot(h.Window, QStringLiteral("autoheight"));

    h.Editor->EndEdit();
    EXPECT_FALSE(grows.KeepScreenHeight());
    EXPECT_EQ(note.GetValue().toString(), QStringLiteral("line 1\r\nline 2\r\nline 3"));
    // The stored text lays the field out as high as the control was.
    h.Layout();
    EXPECT_EQ(grows.Pools().GetPool(1).GetLevelHeight(0), 3 * lh);
}

// Follows the editor through entering, a change of field, a refresh and the end of the edit,
// recording the enter and leave events on the way.
TEST(GrEditor, BeginEndAndTheFirstField)
{
    FakeHost h;
    v5::TDataField& first = h.AddData("PIERWSZE", formtest::vtText, Variant::fromString("jeden"));
    v5::TDataField& second = h.AddData("DRUGIE", formtest::vtFloat, Variant::fromDouble(2.5));
    TGrField& f1 = h.AddField(*h.Page, first, 600, 60);
    TGrField& f2 = h.AddField(*h.Page, second, 600, 60);
    f1.SetTabStop(false);
    // With this format 2.5 is shown as "2,50", so the checks can tell the formatted text from the
    // bare number.
    f2.Type.TextFormat = QStringLiteral("0.00");
    QStringList events;
    h.Editor->OnEnterField = [&events](TGrEditor&, TGrField* f) { events << "enter " + f->DataFieldId; };
    h.Editor->OnLeaveField = [&events](TGrEditor&, TGrField* f) { events << "leave " + f->DataFieldId; };
    h.Show();

    h.Editor->EditFirstField();   // the first field in tree order, tab stop or not
    ASSERT_EQ(h.Editor->Field(), &f1);
    EXPECT_TRUE(h.EditCtl->isVisible());
    EXPECT_TRUE(h.EditCtl->hasFocus());
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("jeden"));
    EXPECT_EQ(h.EditCtl->textCursor().position(), 0);

    // The whole text selected when the field asks for it; the zoom in the font.
    h.ZoomPercent = 200;
    // The new zoom takes effect on the fields' rectangles only after a layout, and the screen
    // point below is taken from them.
    h.Layout();
    h.Editor->EditAt(&f2, h.ScreenPoint(f2));
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("2,50"));
    EXPECT_EQ(h.EditCtl->textCursor().selectedText(), QStringLiteral("2,50"));
    // The field's font size of 10, doubled by the zoom of 200 percent.
    EXPECT_EQ(h.EditCtl->TextFont().pointSize(), 20);
    // The flag goes with the field being edited: set on the one entered and cleared on the one
    // left.
    EXPECT_TRUE(f2.KeepScreenHeight());
    EXPECT_FALSE(f1.KeepScreenHeight());

    // A value changed behind the editor's back shows anew; the control is put back in place.
    second.SetValue(Variant::fromDouble(3));
    // The data know nothing of the control, so the new value appears only when the editor is asked
    // to read it again.
    h.Editor->RefreshText();
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("3,00"));
    const QRect where = h.EditCtl->geometry();
    // Moved away on purpose, so that Reposition has something to correct.
    h.EditCtl->move(0, 0);
    h.Editor->Reposition();
    EXPECT_EQ(h.EditCtl->geometry(), where);

    // Cleared so that the list holds only what EndEdit invalidates: the control's rectangle with
    // 10 pixels added on each side.
    h.Invalidated.clear();
    h.Editor->EndEdit();
    EXPECT_FALSE(h.Editor->Editing());
    EXPECT_FALSE(h.EditCtl->isVisible());
    EXPECT_TRUE(h.EditCtl->Text().isEmpty());
    EXPECT_EQ(h.Invalidated, QList<QRect>{where.adjusted(-10, -10, 10, 10)});
    EXPECT_EQ(h.Editor->Field(), &f2);   // the last one edited
    h.Editor->EndEdit();                 // not editing: nothing
    // The field left is reported before the one entered, and the second EndEdit adds no event.
    EXPECT_EQ(events, (QStringList{"enter PIERWSZE", "leave PIERWSZE", "enter DRUGIE", "leave DRUGIE"}));
    // Editing nothing changes nothing.
    h.Editor->BeginEdit(nullptr);
    h.Editor->EditAt(nullptr, QPoint());
    EXPECT_FALSE(h.Editor->Editing());
    EXPECT_DOUBLE_EQ(second.GetValue().toDouble(), 3);
    // The 3 was set directly in the data and nothing was typed, so ending the edit stored nothing.
    EXPECT_EQ(h.Changes, 0);
}

// One data field holds a value per table row, and the row a node lies in decides which of the
// values it edits.
TEST(GrEditor, TableFieldsStoreIntoTheirRow)
{
    FakeHost h;
    v5::TDataField& price = h.AddData("CENA", formtest::vtText, Variant::fromString("r1"), QStringLiteral("POZYCJE"));
    price.SetValueCount(2);
    // Values are numbered from 1, so this is the second of the two set up above.
    price.SetValueEx(2, Variant::fromString("r2"));
    v5::TGrTable& table = v5::TTemplateBuilder::AddTable(*h.Page, QStringLiteral("POZYCJE"));
    h.AddField(*table.FirstRow(), price, 600, 60);
    table.SetRowCount(2);
    // Rows are numbered from 0, so GetRow(1) is the second row and goes with value 2. The cast
    // relies on the row's first child being the field added above.
    auto* second = static_cast<TGrField*>(table.GetRow(1)->FirstChild());
    second->BindDataField(&price);
    // The same table field placed outside every row has no row to store into.
    TGrField& stray = h.AddField(*h.Page, price, 600, 60);
    h.Show();

    h.Editor->BeginEdit(second);
    EXPECT_EQ(h.EditCtl->Text(), QStringLiteral("r2"));
    retype(h, "nowy");
    // BeginEdit does nothing while another field is being edited. The EditAt after it makes the
    // change, and "nowy" is stored in the second row on the way.
    h.Editor->BeginEdit(&stray);
    h.Editor->EditAt(&stray, h.ScreenPoint(stray));
    EXPECT_EQ(h.EditCtl->Text(), QString());
    // Text typed here has nowhere to go: it must neither reach an existing row nor add a third
    // value.
    retype(h, "zgubiony");
    h.Editor->EndEdit();
    ASSERT_EQ(price.GetValueCount(), 2);
    EXPECT_EQ(price.GetValueEx(1).toString(), QStringLiteral("r1"));
    EXPECT_EQ(price.GetValueEx(2).toString(), QStringLiteral("nowy"));
    // The one change is "nowy"; the text typed outside the rows reports none.
    EXPECT_EQ(h.Changes, 1);
}

}
