/*
 * Runs the message box functions against scripted prompts, which record the requested boxes and
 * sounds and hand back answers set beforehand, so nobody has to press a button. The tests follow a
 * call from its kind, button set, default and help id to the recorded request, and from the
 * scripted answer back to the returned code. The recorded lists grow with each box, so the loops
 * clear them before a case is checked.
 */
#include <OxBoxes.h>

#include <q7/prompts.h>

#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include <cerrno>
#include <cstring>

using namespace q7;

namespace {

// GoogleTest builds a new fixture object for each test, so the guard is made before a test's body
// and destroyed after it.
class BoxTest : public ::testing::Test {
protected:
    ScriptedPromptsGuard scripted;

    // Expects exactly one recorded box, so a loop must clear the list before its call. The
    // reference leads into that list and holds only until the next clear or the next box.
    const MessageBoxRequest& only()
    {
        EXPECT_EQ(scripted->boxes.size(), 1);
        return scripted->boxes.back();
    }
};

}

TEST_F(BoxTest, KindsGiveCaptionIconAndSound)
{
    struct Case {
        uint8_t kind;
        QString caption;
        BoxIcon icon;
        BoxSound sound;
    };
    // The title is the caption of boxes whose kind is none of the four named ones, as the rows
    // with 4 and 200 show.
    setApplicationTitle(QStringLiteral("R7-Iduvada"));
    const Case cases[] = {
        // The warning plays the asterisk sound and the confirmation the exclamation sound.
        {ox::Warning, "Ostrzeżenie", BoxIcon::Warning, BoxSound::Asterisk},
        {ox::Error, "Błąd", BoxIcon::Error, BoxSound::Hand},
        {ox::Information, "Informacja", BoxIcon::Information, BoxSound::Simple},
        {ox::Confirmation, "Potwierdzenie", BoxIcon::Question, BoxSound::Exclamation},
        {4, "R7-Iduvada", BoxIcon::None, BoxSound::Simple},
        {200, "R7-Iduvada", BoxIcon::None, BoxSound::Simple},
    };
    for (const Case& c : cases) {
        scripted->boxes.clear();
        scripted->sounds.clear();
        ShowMessageBox("tekst", c.kind, ox::Ok, BtnOk, 0, true);
        const MessageBoxRequest& r = only();
        EXPECT_EQ(r.caption, c.caption) << int(c.kind);
        EXPECT_EQ(r.icon, c.icon) << int(c.kind);
        EXPECT_EQ(r.text, "tekst");
        // An ASSERT and not an EXPECT, because the next line reads element 0 and must not run on
        // an empty list.
        ASSERT_EQ(scripted->sounds.size(), 1);
        EXPECT_EQ(scripted->sounds[0], c.sound) << int(c.kind);
    }
    // The title outlives the fixture, so it is put back to empty here to keep it from the tests
    // that follow.
    setApplicationTitle(QString());
}

TEST_F(BoxTest, NoSoundUnlessAsked)
{
    // An error box would play BoxSound::Hand if asked, so the empty list shows that the last
    // argument decides. The two shorthands have no such argument and stay silent.
    ShowMessageBox("tekst", ox::Error, ox::Ok, BtnOk, 0, false);
    InfoBox("informacja");
    ErrorBox("błąd");
    EXPECT_TRUE(scripted->sounds.isEmpty());
    EXPECT_EQ(scripted->boxes.size(), 3);
}

TEST_F(BoxTest, ButtonSetsAndDefaultButton)
{
    struct Case {
        uint8_t set;
        int deflt;
        int helpId;
        QList<int> buttons;
        int expectedDefault;
    };
    // A help id other than 0 is what adds the Help button. With id 0 the button is missing, so
    // BtnHelp as the default is outside the set and the first button, OK, takes its place.
    const Case cases[] = {
        {ox::Ok, BtnOk, 0, {BtnOk}, BtnOk},
        {ox::OkCancel, BtnCancel, 0, {BtnOk, BtnCancel}, BtnCancel},
        {ox::YesNo, BtnNo, 0, {BtnYes, BtnNo}, BtnNo},
        {ox::YesNoCancel, BtnCancel, 0, {BtnYes, BtnNo, BtnCancel}, BtnCancel},   // the third
        {ox::YesNoCancel, BtnNo, 0, {BtnYes, BtnNo, BtnCancel}, BtnNo},           // the second
        {ox::YesNoCancel, BtnOk, 0, {BtnYes, BtnNo, BtnCancel}, BtnYes},          // not in the set: the first
        {ox::RetryCancel, BtnRetry, 0, {BtnRetry, BtnCancel}, BtnRetry},
        {ox::AbortRetryIgnore, BtnIgnore, 0, {BtnAbort, BtnRetry, BtnIgnore}, BtnIgnore},
        // The Help button stands after the others and may be the default itself.
        {ox::OkCancel, BtnHelp, 7, {BtnOk, BtnCancel, BtnHelp}, BtnHelp},
        {ox::OkCancel, BtnHelp, 0, {BtnOk, BtnCancel}, BtnOk},
        // A set the table does not know shows OK alone.
        {9, BtnOk, 0, {BtnOk}, BtnOk},
    };
    for (const Case& c : cases) {
        scripted->boxes.clear();
        ShowMessageBox("?", ox::Confirmation, c.set, c.deflt, c.helpId, false);
        const MessageBoxRequest& r = only();
        EXPECT_EQ(r.buttons, c.buttons) << int(c.set) << "/" << c.deflt;
        EXPECT_EQ(r.defaultButton, c.expectedDefault) << int(c.set) << "/" << c.deflt;
        EXPECT_EQ(r.helpId, c.helpId);
    }
}

TEST_F(BoxTest, AnswerIsTheButtonCodeAndAnythingElseIsZero)
{
    // The answers are used up in order, one for each box. The box shows only Yes, No and Cancel,
    // yet Abort or Help come back as they are: an answer is not checked against the buttons shown,
    // while 42 and -1 are no button codes and give 0.
    scripted->answers = {BtnCancel, BtnAbort, BtnRetry, BtnIgnore, BtnYes, BtnNo, BtnClose, BtnHelp, 42, -1};
    const int expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    for (int e : expected)
        EXPECT_EQ(ShowMessageBox("?", ox::Confirmation, ox::YesNoCancel, BtnYes, 0, false), e);
    // Without a scripted answer the user takes the default.
    EXPECT_EQ(ShowMessageBox("?", ox::Confirmation, ox::YesNoCancel, BtnNo, 0, false), BtnNo);
}

TEST_F(BoxTest, ShorthandsAndFormatting)
{
    // The last argument, 5, is the help id, which is why this box is expected to have a Help
    // button beside OK.
    InfoBoxFmt("Wczytano %d pozycji z pliku <%s>", {qint64(12), QStringLiteral("a.q7x")}, 5);
    ErrorBoxFmt("Kwota %.2f", {1234.5});
    ErrorBox("Brak pliku", 3);
    // No answer is scripted, so the default BtnNo comes back through the formatting variant. In
    // "ab--7" the first dash is from the format and the second is the sign of -7.
    EXPECT_EQ(ShowMessageBoxFmt("%s-%d", {QStringLiteral("ab"), qint64(-7)}, ox::Warning, ox::YesNo,
                                BtnNo, 0, false),
              BtnNo);
    ASSERT_EQ(scripted->boxes.size(), 4);
    EXPECT_EQ(scripted->boxes[0].text, "Wczytano 12 pozycji z pliku <a.q7x>");
    EXPECT_EQ(scripted->boxes[0].caption, "Informacja");
    EXPECT_EQ(scripted->boxes[0].buttons, (QList<int>{BtnOk, BtnHelp}));
    EXPECT_EQ(scripted->boxes[1].text, "Kwota 1234.50");
    EXPECT_EQ(scripted->boxes[1].caption, "Błąd");
    EXPECT_EQ(scripted->boxes[1].buttons, QList<int>{BtnOk});
    EXPECT_EQ(scripted->boxes[2].helpId, 3);
    EXPECT_EQ(scripted->boxes[3].text, "ab--7");
    EXPECT_EQ(scripted->boxes[3].caption, "Ostrzeżenie");
}

TEST_F(BoxTest, SysErrorBoxAddsTheLastSystemError)
{
    // Set directly before the call, because the box reads the last system error and any library
    // call in between could change errno. For the same reason the checks wait until both boxes are
    // recorded.
    errno = ENOENT;
    SysErrorBox("  Nie można otworzyć pliku  ");
    errno = EACCES;
    SysErrorBoxFmt("Plik <%s>", {QStringLiteral("a.q7x")});
    ASSERT_EQ(scripted->boxes.size(), 2);
    // The two blanks before the message are gone while the two after it stay; the system text
    // follows after "\r\r" and is closed with a full stop.
    EXPECT_EQ(scripted->boxes[0].text,
              "Nie można otworzyć pliku  \r\r" + QString::fromLocal8Bit(strerror(ENOENT)) + ".");
    EXPECT_EQ(scripted->boxes[0].caption, "Błąd");
    EXPECT_EQ(scripted->boxes[1].text, "Plik <a.q7x>\r\r" + QString::fromLocal8Bit(strerror(EACCES)) + ".");
}

TEST_F(BoxTest, FormInfoKeyOnlyForCtrlShiftF12)
{
    struct Case {
        int key;
        int modifiers;
        bool shown;
    };
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    // The modifiers must match exactly: Ctrl+Shift with Alt added is refused, so a test for the
    // two bits alone would not be enough.
    const Case cases[] = {
        {Qt::Key_F12, ctrlShift, true},
        {Qt::Key_F12, int(Qt::ControlModifier), false},
        {Qt::Key_F12, ctrlShift | int(Qt::AltModifier), false},
        {Qt::Key_F11, ctrlShift, false},
        {Qt::Key_F12, 0, false},
    };
    for (const Case& c : cases) {
        scripted->boxes.clear();
        // A copy, since FormInfoKey takes the key by reference and sets it to 0 when it has
        // handled it; a key it does not handle must come back unchanged.
        int key = c.key;
        FormInfoKey(key, c.modifiers, "FQ7CMain", 12);
        EXPECT_EQ(key, c.shown ? 0 : c.key);
        EXPECT_EQ(scripted->boxes.size(), c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(scripted->boxes[0].text, "Form name = FQ7CMain\rForm tag = 12");
            EXPECT_EQ(scripted->boxes[0].caption, "Informacja");
        }
    }
}
