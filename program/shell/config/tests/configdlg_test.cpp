/*
 * Drives the settings window as a user would and checks what reaches the settings files. A test
 * stores raw values, calls open() so the configuration loads them before the window is built, then
 * moves through the list with select(). Leaving an item is what commits its editor, so a typical
 * test edits, selects another item and reads the value back from the hive, from m_config or from
 * the raw file bytes. Message boxes and folder dialogs go through the scripted prompts, which
 * record the boxes and supply the answers. The registry directory has to exist before the first
 * store.
 */
#include "Q7CConfigWindow.h"
#include "Q7CReg.h"

#include "testenv.h"

#include <q7/prompts.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>

#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

// The machine-hive key the tests write to directly; the window must read and write the same key
// for a stored value to show up in an editor.
const QString kProduct = QStringLiteral("Software\\Tarvio\\R7Iduvada");

class ConfigWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory has to be in place before the first store(). Its path is kept separately
        // in m_dir because one test moves on to directories of its own.
        m_registry.emplace();
        m_dir = m_registry->path();
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order of declaration, which would drop the registry
        // directory while the window still exists; the explicit resets put the window first.
        m_window.reset();
        m_registry.reset();
    }

    void store(const char* name, const QString& value)
    {
        q7::machineHive().writeString(kProduct, QString::fromUtf8(name), value);
    }
    std::optional<QString> stored(const char* name) const
    {
        // Reads the hive and not m_config, so a test can tell what was saved from what the program
        // merely holds; nullopt means the value does not exist, which differs from an empty text.
        return q7::machineHive().readString(kProduct, QString::fromUtf8(name));
    }
    QByteArray hiveBytes(const char* file = "machine.reg") const
    {
        // Whole-file comparison catches writes to other values too. A missing file gives a marker
        // text, so it compares equal to another missing file but not to an empty one.
        QFile f(m_dir + u'/' + QLatin1String(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<brak pliku>");
    }

    TFQ7CConfig& open()
    {
        // Loading comes first so that everything stored up to now is what the window shows. A
        // second call in the same test replaces the window, and the new one is built before the
        // old one goes.
        m_config.LoadValues();
        m_window = std::make_unique<TFQ7CConfig>(m_config);
        return *m_window;
    }
    void select(const char* caption)
    {
        // The caption is turned into the configuration's index, which is also the list row.
        // Changing the row commits the item being left, so tests also call this just to trigger a
        // save. A failed ASSERT leaves only this helper, not the calling test.
        const int i = m_config.IndexOf(QString::fromUtf8(caption));
        ASSERT_GE(i, 0) << caption;
        list()->setCurrentRow(i);
        ASSERT_EQ(m_window->CurrentIndex(), i);
    }
    template <class W>
    W* child(const char* name) const
    {
        // EXPECT is used because ASSERT cannot appear in a function that returns a value; a
        // missing widget is reported by name and null is returned.
        W* w = m_window->findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QListWidget* list() const { return child<QListWidget>("ListView"); }
    QString value(const char* caption) const { return m_config.GetValue(QString::fromUtf8(caption)); }

    // Keeps dialogs from needing a user: boxes are collected in its boxes list, and folder
    // questions are answered from its files list.
    q7::ScriptedPromptsGuard m_prompts;
    // Declared before m_window because the window is built on this object and has to be destroyed
    // before it.
    TQ7CConfig m_config;
    std::unique_ptr<TFQ7CConfig> m_window;
    // The directory hiveBytes() reads from; it must follow whenever a test redirects the registry.
    QString m_dir;
    std::optional<q7test::ScopedRegistryDir> m_registry;
};

QStackedWidget* stackOf(QWidget* w)
{
    return w->findChild<QStackedWidget*>();
}

// The stored values are ones an editor shows in another form or cannot show at all, so an editor
// that wrote back its own view of them would change the file.
TEST_F(ConfigWindowTest, ViewingEveryItemWritesNothing)
{
    store("Firma", QStringLiteral("Budex"));
    store("CodePage", QStringLiteral("7"));                       // beyond the choices
    store("PrintFill", QStringLiteral(""));                       // a box shown from an empty text
    store("Kosztorysy", QStringLiteral("/dane/kosztorysy"));
    store("$FORMATNAME", QStringLiteral("Budex\nul. Długa 5"));    // bare line feeds
    store("BuforEdytora", QStringLiteral("32000"));
    store("Layout", QStringLiteral("1"));
    TFQ7CConfig& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Parametry programu"));
    // Pins the number of settings; adding or removing one means changing this count.
    ASSERT_EQ(list()->count(), 36);
    EXPECT_EQ(w.CurrentIndex(), 0);   // the first item is shown at once

    const QByteArray before = hiveBytes();
    // The second round revisits items whose shared editors have since shown other settings, which
    // would reveal leftovers from one item being saved into another.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < list()->count(); ++i)
            list()->setCurrentRow(i);
    // Accepting commits the current item as well, so the last row is covered here; no further row
    // change would do it.
    w.accept();
    EXPECT_EQ(hiveBytes(), before);
    // Only the colour panel stores what it showed: the nine colours.
    QStringList names;
    SettingsStore.GetUserKeyValueNames(TQ7CReg::ProductKey() + QStringLiteral("\\Colors"), names);
    EXPECT_EQ(names.size(), TQ7CColors::Count);
    // The colours go to the user hive, which is why the machine file can stay byte for byte the
    // same although they were stored.
    EXPECT_EQ(q7::userHive().subkeyNames(TQ7CReg::ProductKey()), QStringList{QStringLiteral("Colors")});
    EXPECT_TRUE(q7::userHive().valueNames(TQ7CReg::ProductKey()).isEmpty());
}

TEST_F(ConfigWindowTest, SwitchingItemsWritesOnlyTheChangedValue)
{
    store("Firma", QStringLiteral("Budex"));
    store("Miasto", QStringLiteral("Radom"));
    open();
    select("Nazwa firmy");
    EXPECT_EQ(child<QLabel>("lbText")->text(), QStringLiteral("&Nazwa firmy"));
    EXPECT_EQ(child<QLineEdit>("edText")->text(), QStringLiteral("Budex"));
    select("Miejscowość");
    child<QLineEdit>("edText")->setText(QStringLiteral("Kraków"));
    const QByteArray before = hiveBytes();
    select("Skrót");
    EXPECT_EQ(stored("Miasto"), QStringLiteral("Kraków"));
    EXPECT_EQ(value("Miejscowość"), QStringLiteral("Kraków"));
    EXPECT_EQ(stored("Firma"), QStringLiteral("Budex"));
    // The item was shown but never filled in, and showing it must not create an empty value.
    EXPECT_FALSE(stored("Skrót").has_value());
    // Only the one value changed in the file.
    QByteArray expected = before;
    // The replacement works on raw bytes, so the file has to hold the accented letter in the same
    // encoding as this literal.
    expected.replace("\"Miasto\"=\"Radom\"", "\"Miasto\"=\"Kraków\"");
    EXPECT_EQ(hiveBytes(), expected);
}

TEST_F(ConfigWindowTest, CheckBoxWritesOnlyWhenItsStateChanged)
{
    // nullopt stands for a value that does not exist, before or after. Two clicks bring the box
    // back to the state shown, so an absent value stays absent. The text "tak" shows as unchecked
    // and survives untouched, while one click replaces it with "1".
    struct Case { std::optional<const char*> stored; bool shownChecked; int toggles; std::optional<const char*> expected; };
    const Case cases[] = {
        {std::nullopt, false, 0, std::nullopt},
        {std::nullopt, false, 2, std::nullopt},
        {std::nullopt, false, 1, "1"},
        {"1", true, 0, "1"},
        {"1", true, 1, "0"},
        {"0", false, 1, "1"},
        {"tak", false, 0, "tak"},
        {"tak", false, 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.stored ? *c.stored : "<brak>") << " toggles " << c.toggles);
        // An earlier case leaves its result behind, for instance the "1" of the third one, so the
        // value is removed before each case; open() then reloads the configuration as well.
        q7::machineHive().deleteValue(kProduct, QStringLiteral("PrintFill"));
        if (c.stored)
            store("PrintFill", QString::fromUtf8(*c.stored));
        open();
        select("Drukuj wypełnienia");
        auto* box = child<QCheckBox>("edCheckBox");
        EXPECT_EQ(box->text(), QStringLiteral("&Drukuj wypełnienia"));
        EXPECT_EQ(box->isChecked(), c.shownChecked);
        for (int t = 0; t < c.toggles; ++t)
            box->click();
        select("Folder archiwum");
        const auto now = stored("PrintFill");
        // Presence is compared first and the text only when both sides have one, since
        // dereferencing an empty optional is undefined.
        EXPECT_EQ(now.has_value(), c.expected.has_value());
        if (now && c.expected) {
            EXPECT_EQ(*now, QString::fromUtf8(*c.expected));
        }
        // Coming back and leaving again writes nothing more.
        const QByteArray after = hiveBytes();
        select("Drukuj wypełnienia");
        select("Folder archiwum");
        EXPECT_EQ(hiveBytes(), after);
    }
}

TEST_F(ConfigWindowTest, RadioChoiceWritesItsIndex)
{
    store("Layout", QStringLiteral("1"));
    open();
    select("Rejestr RMS (układ)");
    auto* group = child<QGroupBox>("edRadioBox");
    EXPECT_EQ(group->title(), QStringLiteral(" &Rejestr RMS (układ) "));
    const auto buttons = group->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_EQ(buttons[2]->text(), QStringLiteral("Kodami ETO"));
    EXPECT_TRUE(buttons[1]->isChecked());
    // The index counts from 0 in button order, so the fourth button is stored as "3".
    buttons[3]->click();
    select("Skrót");
    EXPECT_EQ(stored("Layout"), QStringLiteral("3"));
    EXPECT_EQ(value("Rejestr RMS (układ)"), QStringLiteral("3"));

    // Another group shows its own choices; a stored number beyond them checks none.
    store("RmsOrder", QStringLiteral("5"));
    // The window is already open and the configuration still holds what it loaded earlier; without
    // the reload the value just written to the hive would not be shown.
    m_config.LoadValues();
    select("Zestawienia nakładów (sortowanie)");
    // The same group box is refilled for each radio setting, going from four buttons to two here,
    // so the buttons must be looked up again after a select and older pointers not reused.
    const auto order = group->findChildren<QRadioButton*>();
    ASSERT_EQ(order.size(), 2);
    EXPECT_FALSE(order[0]->isChecked() || order[1]->isChecked());
    const QByteArray before = hiveBytes();
    // With no button checked there is no choice to save, so the "5" stays in the file as it was.
    select("Skrót");
    EXPECT_EQ(hiveBytes(), before);
    select("Zestawienia nakładów (sortowanie)");
    group->findChildren<QRadioButton*>()[0]->click();
    select("Skrót");
    EXPECT_EQ(stored("RmsOrder"), QStringLiteral("0"));
}

TEST_F(ConfigWindowTest, CloseButtonStoresTheCurrentItemAndTheCloseBoxDoesNot)
{
    store("Firma", QStringLiteral("Budex"));
    TFQ7CConfig& w = open();
    select("Nazwa firmy");
    child<QLineEdit>("edText")->setText(QStringLiteral("Budex S.A."));
    auto* close = child<QPushButton>("bnWrite");
    EXPECT_EQ(close->text(), QStringLiteral("&Zamknij"));
    close->click();
    // The dialog was never executed; the click alone has to set the result and save the edit.
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(stored("Firma"), QStringLiteral("Budex S.A."));

    // Closed without "&Zamknij": the edit is dropped, and shown no more when the window returns.
    child<QLineEdit>("edText")->setText(QStringLiteral("Porzucona"));
    w.reject();
    EXPECT_EQ(stored("Firma"), QStringLiteral("Budex S.A."));
    // Showing the window again refills the editor from the configuration. If the dropped text were
    // still there, the next select would save it.
    w.show();
    EXPECT_EQ(child<QLineEdit>("edText")->text(), QStringLiteral("Budex S.A."));
    select("Skrót");
    EXPECT_EQ(stored("Firma"), QStringLiteral("Budex S.A."));
    w.hide();
}

// A setting the file does not take: one box in the program's words (the settings layer's English
// text was shown, and after the program's own warning a second time), and the old value stays.
// With the program's warning about the settings file that warning is the box; without it the
// window tells the failure itself.
TEST_F(ConfigWindowTest, AFailedWriteIsShownOnceInPolishAndTheOldValueStays)
{
    // The two cases differ in who reports the failure: the installed program warning, with its own
    // caption and wording, or the window itself.
    struct Case {
        const char* what;
        bool programWarning;
        const char* caption;
        const char* text;   // %1: the folder of the settings files
    };
    const Case cases[] = {
        {"the program's warning", true, "Ostrzeżenie",
         "Niepowodzenie zapisu ustawień programu.\rNie można utworzyć nowego pliku w folderze <%1>: brak uprawnień. "
         "Poprzedni plik pozostał bez zmian.\rZmiany ustawień nie zostaną zachowane do następnego uruchomienia programu."
         "\rSprawdź, czy ten plik i jego folder można zapisywać."},
        {"no warning", false, "Błąd", "Nie można zapisać ustawienia <Firma> w pliku <%1/machine.reg>: brak uprawnień."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Settings files of the case's own: a file that failed is not told again until it saves.
        m_window.reset();
        // The number n gives each case a folder name of its own. m_dir is changed together with
        // the environment variable because the expected texts contain the path.
        m_dir = q7test::freshDir(QStringLiteral("configdlg-failed-write-%1").arg(n++));
        qputenv("Q7_REGISTRY_DIR", QFile::encodeName(m_dir));
        // Boxes collected by the case before would otherwise be counted in this one.
        m_prompts->boxes.clear();
        if (c.programWarning)
            InstallSettingsWriteWarning();
        // Saved while the folder is still writable, so there is an old value for the failed write
        // to leave in place.
        store("Firma", QStringLiteral("Budex"));
        open();
        select("Nazwa firmy");
        child<QLineEdit>("edText")->setText(QStringLiteral("Inna"));
        // Without write permission on the folder no new file can be created in it, although the
        // existing file stays readable. This needs an ordinary user, as root is not held back by
        // the mode.
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir).constData(), 0555), 0);
        select("Skrót");
        // Again: the file's trouble is told already.
        select("Nazwa firmy");
        child<QLineEdit>("edText")->setText(QStringLiteral("Jeszcze inna"));
        select("Skrót");
        // The hook outlives the window, so it is removed here; otherwise the case without a
        // warning would run with it still installed.
        q7::setWriteFailureHook(nullptr);
        // Two writes fail in each case. The program's warning speaks once about the file and stays
        // silent the second time, giving 1 box; the window on its own reports each failed write,
        // giving 2.
        ASSERT_EQ(m_prompts->boxes.size(), c.programWarning ? 1 : 2) << m_prompts->boxTexts().join(u'|').toStdString();
        for (const q7::MessageBoxRequest& box : m_prompts->boxes) {
            EXPECT_EQ(box.caption, QString::fromUtf8(c.caption));
            EXPECT_EQ(box.text, QString::fromUtf8(c.text).arg(m_dir)) << box.text.toStdString();
        }
        // The value held in memory must not run ahead of the file: after both failures it is still
        // the old one.
        EXPECT_EQ(value("Nazwa firmy"), QStringLiteral("Budex"));
        EXPECT_EQ(stored("Firma"), QStringLiteral("Budex"));
        // Write permission is given back so that the folder can be reused or removed.
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir).constData(), 0755), 0);
    }
}

TEST_F(ConfigWindowTest, NumberIsCheckedBeforeItIsStored)
{
    TFQ7CConfig& w = open();
    select("Rozmiar bufora edycji");
    EXPECT_FALSE(w.NumberChanged());
    auto* edit = child<QLineEdit>("edNum");
    struct Case { const char* typed; std::optional<const char*> expected; };
    // The cases run in sequence on one stored value: "abc" leaves it absent, "12,5" and "64000"
    // replace it, and "1e" is refused, so the "64000" from the case before remains.
    for (const Case& c : {Case{"abc", std::nullopt}, Case{"12,5", "12,5"}, Case{"64000", "64000"}, Case{"1e", "64000"}}) {
        select("Rozmiar bufora edycji");
        m_prompts->boxes.clear();
        edit->setText(QString::fromUtf8(c.typed));
        EXPECT_TRUE(w.NumberChanged());
        select("Skrót");
        const auto now = stored("BuforEdytora");
        EXPECT_EQ(now.has_value(), c.expected.has_value()) << c.typed;
        if (now && c.expected) {
            EXPECT_EQ(*now, QString::fromUtf8(*c.expected)) << c.typed;
        }
        // A case counts as refused when the typed text is not what ends up stored. "1e" against
        // "64000" expects one box, "12,5" against itself none, and "abc" is compared with an empty
        // string because nothing is expected.
        const bool bad = QString::fromUtf8(c.typed) != (c.expected ? QString::fromUtf8(*c.expected) : QString());
        ASSERT_EQ(m_prompts->boxes.size(), bad ? 1 : 0) << c.typed;
        if (bad) {
            EXPECT_EQ(m_prompts->boxes[0].text, QStringLiteral("Wartość <%1> nie jest liczbą").arg(QString::fromUtf8(c.typed)));
        }
    }
}

// Keys as the user types them: '<' is Backspace, '^' moves the caret to the start, '>' one
// character right.
void typeKeys(QWidget* w, const QString& keys)
{
    for (QChar c : keys) {
        // For digits, Latin letters and the punctuation used here, Qt's key codes equal the
        // upper-case character code, so no table is needed.
        int key = c.toUpper().unicode();
        QString text(c);
        if (c == u'<') {
            key = Qt::Key_Backspace;
            // Editing keys carry no text; left in place, the '<' itself could be inserted into the
            // field.
            text.clear();
        } else if (c == u'^') {
            key = Qt::Key_Home;
            text.clear();
        } else if (c == u'>') {
            key = Qt::Key_Right;
            text.clear();
        }
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        // sendEvent delivers at once, so the editor has regrouped its text and moved the caret
        // before the next key arrives.
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &release);
    }
}

void saveScreenshot(QWidget& w, const QString& name)
{
    // Without the environment variable nothing is saved, so ordinary runs leave no pictures
    // behind.
    const QString dir = qEnvironmentVariable("Q7_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

TEST_F(ConfigWindowTest, NumberEditorGroupsDigitsWhileTyping)
{
    // The hard space of a Polish desktop between groups of three whole digits.
    const QString sp(QChar(0x00A0));
    // The caret counts positions in the shown text, separators included, while stored is the
    // number without them.
    struct Case { const char* keys; QString shown; int caret; const char* stored; };
    // In "1234^>9" the field shows 1 234, the caret goes to the start and then behind the 1, and
    // the 9 makes 19 234 with the caret at 2. A further 0 gives 190 234 with the caret at 3, so
    // regrouping must not move the caret away from the digit just typed.
    const Case cases[] = {
        {"1234567", "1" + sp + "234" + sp + "567", 9, "1234567"},
        {"-12345,5", "-12" + sp + "345,5", 9, "-12345,5"},
        {"999", "999", 3, "999"},
        {"1234567<<", "12" + sp + "345", 6, "12345"},          // Backspace regroups
        {"1234^>9", "19" + sp + "234", 2, "19234"},            // caret stays after the 9
        {"1234^>90", "190" + sp + "234", 3, "190234"},
        {"64000.25", "64" + sp + "000.25", 9, "64000.25"},
    };
    TFQ7CConfig& w = open();
    auto* edit = child<QLineEdit>("edNum");
    for (const Case& c : cases) {
        select("Rozmiar bufora edycji");
        // Selecting the item fills in the number stored by the case before; the keys are meant to
        // start from an empty field.
        edit->clear();
        m_prompts->boxes.clear();
        typeKeys(edit, QString::fromUtf8(c.keys));
        EXPECT_EQ(edit->text(), c.shown) << c.keys;
        EXPECT_EQ(edit->cursorPosition(), c.caret) << c.keys;
        EXPECT_TRUE(w.NumberChanged()) << c.keys;
        if (std::string(c.keys) == "1234567")
            saveScreenshot(w, QStringLiteral("FQ7CConfig-number"));
        select("Skrót");
        EXPECT_EQ(stored("BuforEdytora"), QString::fromUtf8(c.stored)) << c.keys;
        EXPECT_EQ(value("Rozmiar bufora edycji"), QString::fromUtf8(c.stored)) << c.keys;
        EXPECT_TRUE(m_prompts->boxes.empty()) << c.keys;
    }
    // A stored number is shown grouped, and showing it writes nothing back.
    store("BuforEdytora", QStringLiteral("32000"));
    // The open window sees the value written straight to the hive only after a reload.
    m_config.LoadValues();
    select("Rozmiar bufora edycji");
    EXPECT_EQ(edit->text(), "32" + sp + "000");
    // Taken while the grouped text is on display. Leaving must compare numbers without separators,
    // or the hard space would count as a change.
    const QByteArray before = hiveBytes();
    select("Skrót");
    EXPECT_EQ(hiveBytes(), before);
}

TEST_F(ConfigWindowTest, MinimisingTheWindowMinimisesTheApplication)
{
    QWidget main;
    main.setWindowTitle(QStringLiteral("R7-Iduvada"));
    main.show();
    // It has no parent link to the settings window or to main, so its minimising shows that the
    // whole application is affected and not just the window's owner.
    QWidget other;   // another window of the program
    other.show();
    m_config.LoadValues();
    // Built by hand because open() gives the window no parent.
    m_window = std::make_unique<TFQ7CConfig>(m_config, &main);
    TFQ7CConfig& w = *m_window;
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    w.show();
    saveScreenshot(w, QStringLiteral("FQ7CConfig"));
    ASSERT_FALSE(main.isMinimized());
    w.setWindowState(w.windowState() | Qt::WindowMinimized);
    EXPECT_TRUE(w.isMinimized());
    EXPECT_TRUE(main.isMinimized());
    EXPECT_TRUE(other.isMinimized());

    // Restoring or other state changes leave the rest alone.
    main.showNormal();
    other.showNormal();
    // Both calls are state changes without the minimised flag: one restores the window, the other
    // maximises it.
    w.setWindowState(Qt::WindowNoState);
    w.setWindowState(Qt::WindowMaximized);
    EXPECT_FALSE(main.isMinimized());
    EXPECT_FALSE(other.isMinimized());
    // main is a local variable and the window's parent. Were it destroyed first, it would delete
    // the window as its child and m_window would delete it a second time.
    m_window.reset();
}

TEST_F(ConfigWindowTest, MemoHoldsAtMostFiveHundredCharactersAndStoresWindowsLineBreaks)
{
    open();
    select("Nazwa firmy (formatowana)");
    auto* memo = child<QPlainTextEdit>("edMemo");
    // The editor works with bare line feeds; the conversion to carriage return and line feed
    // happens on the way to the store.
    memo->setPlainText(QStringLiteral("Budex\nul. Długa 5"));
    select("Skrót");
    EXPECT_EQ(stored("$FORMATNAME"), QStringLiteral("Budex\r\nul. Długa 5"));

    select("Nazwa firmy (strony)");
    memo->setPlainText(QString(600, u'x'));
    // The limit already applies in the editor, before anything is saved, so the user sees the same
    // 500 characters that are stored.
    EXPECT_EQ(memo->toPlainText().size(), 500);
    select("Skrót");
    EXPECT_EQ(stored("$NAMEPAGE"), QString(500, u'x'));
}

TEST_F(ConfigWindowTest, FolderButtonAsksForAFolder)
{
    store("KNR", QStringLiteral("/stary/knr"));
    open();
    select("Folder bazy KNR");
    EXPECT_EQ(child<QLabel>("lbPath")->text(), QStringLiteral("&Folder bazy KNR"));
    // Answers are used in order: the first click gets the empty one, which means cancelled, and
    // the second gets the folder.
    m_prompts->files = {std::nullopt, QStringLiteral("/dane/knr")};
    child<QToolButton>("bnPath")->click();   // cancelled
    EXPECT_EQ(child<QLineEdit>("edPath")->text(), QStringLiteral("/stary/knr"));
    select("Skrót");
    EXPECT_EQ(stored("KNR"), QStringLiteral("/stary/knr"));
    select("Folder bazy KNR");
    child<QToolButton>("bnPath")->click();
    EXPECT_EQ(child<QLineEdit>("edPath")->text(), QStringLiteral("/dane/knr"));
    select("Skrót");
    EXPECT_EQ(stored("KNR"), QStringLiteral("/dane/knr"));
}

TEST_F(ConfigWindowTest, DockedPanelsComeFromTheirFactories)
{
    TFQ7CConfig& w = open();
    // No factory: an empty panel.
    select("Baza danych (katalogi)");
    EXPECT_EQ(stackOf(&w)->currentWidget(), child<QWidget>("PanelDock"));
    EXPECT_EQ(w.DockedForm(), nullptr);

    int made = 0;
    // Registered after the window was built and after another docked item was shown, so the
    // factory has to be looked up when the item is selected.
    w.setDockFactory(dsColors, [&](QWidget* parent) {
        ++made;
        auto* panel = new QWidget(parent);
        panel->setObjectName(QStringLiteral("CfgColors"));
        return panel;
    });
    select("Widok (kolory)");
    ASSERT_NE(w.DockedForm(), nullptr);
    EXPECT_EQ(w.DockedForm()->objectName(), QStringLiteral("CfgColors"));
    EXPECT_EQ(w.DockedForm()->parentWidget(), child<QWidget>("PanelDock"));
    QWidget* panel = w.DockedForm();

    // Leaving stores the colours shown, changed or not; the panel is hidden and forgotten.
    select("Skrót");
    EXPECT_EQ(w.DockedForm(), nullptr);
    EXPECT_TRUE(panel->isHidden());
    // The default of -1 tells a missing value from a stored colour, as black would be 0.
    EXPECT_EQ(SettingsStore.ReadUserIntDef(QStringLiteral("Colors\\7"), -1), 0x0000FF);

    // Coming back docks the same panel; leaving after a change saves the colours.
    select("Widok (kolory)");
    EXPECT_EQ(w.DockedForm(), panel);
    EXPECT_EQ(made, 1);
    m_config.Colors.SetColor(1, 0x123456);
    select("Skrót");
    // The changed colour is saved and the untouched one keeps its value, so a save covers the full
    // set and not only the difference.
    EXPECT_EQ(SettingsStore.ReadUserInt(QStringLiteral("Colors\\1")), 0x123456);
    EXPECT_EQ(SettingsStore.ReadUserInt(QStringLiteral("Colors\\7")), 0x0000FF);
}

}
