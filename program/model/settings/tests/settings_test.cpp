/*
 * Tests the settings store, the colour table, the named settings, the library list and the page
 * print options against hives kept in a folder of each test's own. Values often go in by one route
 * and come out by another: SettingsStore or TQ7CConfig on one side, q7::userHive() and
 * q7::machineHive() on the other, so a value filed under a wrong key or in the wrong hive is
 * noticed. The hives are renewed between tests, but FQ7CConfig, OldDataCodePage, SystemFolders and
 * the write failure hook belong to the whole process; a test that changes one of them puts it back
 * before it ends.
 */
#include "Q7CColors.h"
#include "Q7CConfig.h"
#include "Q7CReg.h"
#include "Q7CSystem.h"
#include "OxutilDos.h"

#include "testenv.h"

#include <q7/prompts.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

#include <cmath>
#include <optional>

#include <sys/stat.h>

namespace {

// Spelled out instead of taken from TQ7CReg::ProductKey(), so the direct hive checks fail if the
// store begins to file its values under another key.
const QString kProduct = QStringLiteral("Software\\Tarvio\\R7Iduvada");

// Every test gets its own hive folder.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The optional lets the registry folder be set up here and given up in TearDown, so it
        // surrounds exactly one test body.
        m_registry.emplace();
        m_dir = m_registry->path();
    }
    void TearDown() override
    {
        m_registry.reset();
    }
    // Takes the write permission from the folder and not from the files in it: reading goes on,
    // but no new file can be created there. The superuser is not bound by these bits, so the tests
    // that call this need an ordinary user.
    void makeReadOnly() { ASSERT_EQ(::chmod(QFile::encodeName(m_dir).constData(), 0555), 0); }

    QString m_dir;
    std::optional<q7test::ScopedRegistryDir> m_registry;
};

// ---- the store's paths ----

using RegTest = SettingsTest;

TEST_F(RegTest, PathsNameTheSubkeyAndTheValue)
{
    struct Case { const char* path; const char* key; const char* name; };
    // The last separator divides the value's name from its key, and the key is appended to the
    // product key behind a backslash. "Links\Q7Old\No" gives "\Links\Q7Old" and "No"; "Mathchar"
    // has no separator and adds no key at all; a path that itself begins with a backslash ends up
    // with two.
    const Case cases[] = {
        {"Mathchar", "", "Mathchar"},
        {"Colors\\3", "\\Colors", "3"},
        {"Links\\Q7Old\\No", "\\Links\\Q7Old", "No"},
        {"  Colors  \\3", "\\Colors", "3"},           // the subkey is trimmed
        {"Params:Zoom", "\\Params", "Zoom"},          // a colon splits like a backslash
        {"\\Software\\Tarvio\\V5-Formularze\\Templates\\T\\Symbol",
         "\\\\Software\\Tarvio\\V5-Formularze\\Templates\\T", "Symbol"},
    };
    for (const Case& c : cases) {
        QString key, name;
        TQ7CReg::SplitPath(QString::fromUtf8(c.path), key, name);
        // The product key is part of what SplitPath returns, so its key is a full one and can be
        // used without further joining.
        EXPECT_EQ(key, TQ7CReg::ProductKey() + QString::fromUtf8(c.key)) << c.path;
        EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.path;
    }
}

// Checks the addressing: a path given to the store must reach the value that the hive shows under
// the full key, in the user's or the machine's half as the method's name says.
TEST_F(RegTest, WritesAndReadsLandOnTheAddressedValues)
{
    SettingsStore.WriteUserInt(QStringLiteral("Colors\\3"), 0x00FF00);
    EXPECT_EQ(SettingsStore.ReadUserInt(QStringLiteral("Colors\\3")), 0x00FF00);
    QStringList names;
    // Takes a full key, product key included, while GetUserValueNames, used further down, takes a
    // path below the product key.
    SettingsStore.GetUserKeyValueNames(TQ7CReg::ProductKey() + QStringLiteral("\\Colors"), names);
    EXPECT_EQ(names, QStringList{"3"});
    EXPECT_EQ(q7::userHive().readInteger(kProduct + QStringLiteral("\\Colors"), QStringLiteral("3")), 0x00FF00);

    // A value of the product key itself, written and read.
    SettingsStore.WriteMachineString(QStringLiteral("Mathchar"), QStringLiteral("#"));
    EXPECT_EQ(q7::machineHive().readString(kProduct, QStringLiteral("Mathchar")), QStringLiteral("#"));
    // Written as "Mathchar" and found as "MATHCHAR": names are matched without regard to letter
    // case.
    EXPECT_EQ(SettingsStore.ReadMachineString(QStringLiteral("MATHCHAR")), QStringLiteral("#"));

    // A library's number several keys down.
    q7::machineHive().writeInteger(kProduct + QStringLiteral("\\Links\\Q7Old"), QStringLiteral("No"), 2);
    EXPECT_EQ(SettingsStore.ReadMachineInt(QStringLiteral("Links\\Q7Old\\No")), 2);
    // The list still holds "3" from the call above, so the check that follows also proves that the
    // names replace the list's content instead of being added to it.
    SettingsStore.GetMachineKeyNames(TQ7CReg::ProductKey() + QStringLiteral("\\Links"), names);
    EXPECT_EQ(names, QStringList{"Q7Old"});

    // The setting "Folder bazy GLOBAL" and the database's "Global" are one value.
    SettingsStore.WriteMachineString(QStringLiteral("GLOBAL"), QStringLiteral("/dane/global"));
    SettingsStore.WriteMachineString(QStringLiteral("Q7CDATA"), QStringLiteral("/dane/q7"));
    EXPECT_EQ(SettingsStore.GetGlobalPath(), QStringLiteral("/dane/global"));
    EXPECT_EQ(SettingsStore.GetDataPath(), QStringLiteral("/dane/q7"));

    // The fraction .75 has an exact binary form, so the value can be compared for equality without
    // a tolerance.
    SettingsStore.WriteMachineFloat(QStringLiteral("Links\\Q7Old\\Updated"), 45291.75);
    EXPECT_EQ(SettingsStore.ReadMachineFloat(QStringLiteral("Links\\Q7Old\\Updated")), 45291.75);

    SettingsStore.WriteParamInt(QStringLiteral("Kopie"), 3);
    SettingsStore.WriteParamString(QStringLiteral("Szablon"), QStringLiteral("kosztorys.v5t"));
    SettingsStore.WriteDefaultInt(QStringLiteral("PriceMode"), 2);
    SettingsStore.WriteDefaultString(QStringLiteral("PriceList"), QStringLiteral("Cennik 1"));
    // Parameters lie in the machine hive under the subkey "Params". For the default values below
    // only the round trip is checked, not the place where they are kept.
    EXPECT_EQ(q7::machineHive().readInteger(kProduct + QStringLiteral("\\Params"), QStringLiteral("Kopie")), 3);
    EXPECT_EQ(SettingsStore.ReadParamInt(QStringLiteral("kopie")), 3);
    EXPECT_EQ(SettingsStore.ReadParamString(QStringLiteral("Szablon")), QStringLiteral("kosztorys.v5t"));
    EXPECT_EQ(SettingsStore.ReadDefaultInt(QStringLiteral("PriceMode")), 2);
    EXPECT_EQ(SettingsStore.ReadDefaultString(QStringLiteral("PriceList")), QStringLiteral("Cennik 1"));

    SettingsStore.WriteLastInfoAccess(45000);
    EXPECT_EQ(q7::userHive().readInteger(kProduct, QStringLiteral("LastIAccess")), 45000);
    EXPECT_EQ(SettingsStore.ReadLastInfoAccess(), 45000);
    // The last access is a matter of the single user: finding it in the user hive is not enough,
    // the machine hive must have stayed without it.
    EXPECT_FALSE(q7::machineHive().valueExists(kProduct, QStringLiteral("LastIAccess")));
}

// Pins down what a reader gets when the value is absent or of the other type. Numbers fall back to
// zero or to the given default, texts to an empty one, and the one case that throws is a text read
// of a stored integer.
TEST_F(RegTest, MissingOrMistypedValuesGiveZeroOrTheDefault)
{
    // Each hive gets one text and one integer under the same two names, so every reader can be
    // pointed at a value of the wrong type.
    SettingsStore.WriteMachineString(QStringLiteral("Tekst"), QStringLiteral("12"));
    q7::machineHive().writeInteger(kProduct, QStringLiteral("Liczba"), 12);
    SettingsStore.WriteUserString(QStringLiteral("Tekst"), QStringLiteral("1"));
    SettingsStore.WriteUserInt(QStringLiteral("Liczba"), 7);

    EXPECT_EQ(SettingsStore.ReadMachineInt(QStringLiteral("Brak")), 0);
    // The text "12" is not parsed: an integer read of a text gives 0, not 12.
    EXPECT_EQ(SettingsStore.ReadMachineInt(QStringLiteral("Tekst")), 0);
    EXPECT_EQ(SettingsStore.ReadMachineFloat(QStringLiteral("Liczba")), 0.0);
    EXPECT_EQ(SettingsStore.ReadMachineString(QStringLiteral("Brak\\Brak")), QString());
    // The other direction is stricter: asking for a text where an integer is stored throws. Code
    // that reads texts in a loop has to expect this, as LoadValues does.
    EXPECT_THROW(SettingsStore.ReadMachineString(QStringLiteral("Liczba")), q7::ERegistryException);
    EXPECT_EQ(SettingsStore.ReadParamInt(QStringLiteral("Brak")), 0);
    EXPECT_EQ(SettingsStore.ReadDefaultString(QStringLiteral("Brak")), QString());
    EXPECT_EQ(SettingsStore.ReadLastInfoAccess(), 0);

    EXPECT_EQ(SettingsStore.ReadUserInt(QStringLiteral("Brak")), 0);
    EXPECT_EQ(SettingsStore.ReadUserIntDef(QStringLiteral("Brak"), 42), 42);
    // A value of the wrong type counts as missing, so the default 42 comes back and not the 1 that
    // the text would give if it were parsed.
    EXPECT_EQ(SettingsStore.ReadUserIntDef(QStringLiteral("Tekst"), 42), 42);
    EXPECT_EQ(SettingsStore.ReadUserIntDef(QStringLiteral("Liczba"), 42), 7);
    EXPECT_TRUE(SettingsStore.ReadUserBool(QStringLiteral("Brak"), true));
    // The stored text is "1" and the default false, so a reader that converted texts would answer
    // true here.
    EXPECT_FALSE(SettingsStore.ReadUserBool(QStringLiteral("Tekst"), false));
    EXPECT_TRUE(SettingsStore.ReadUserBool(QStringLiteral("Liczba"), false));   // any non-zero
    // A stored false must win over a default of true; otherwise an option could not be switched
    // off for good.
    SettingsStore.WriteUserBool(QStringLiteral("Flaga"), false);
    EXPECT_FALSE(SettingsStore.ReadUserBool(QStringLiteral("Flaga"), true));
}

TEST_F(RegTest, DeletingClosedFilesEmptiesTheList)
{
    // Makes the values F_0 to F_14 under one key; the count checked below shows that none of them
    // overwrote another.
    for (int i = 0; i < 15; ++i)
        SettingsStore.WriteUserString(QStringLiteral("Closed Files\\F_%1").arg(i), QStringLiteral("/k/%1.q7x").arg(i));
    QStringList names;
    SettingsStore.GetUserValueNames(QStringLiteral("Closed Files"), names);
    ASSERT_EQ(names.size(), 15);
    EXPECT_TRUE(SettingsStore.DeleteUserKey(QStringLiteral("Closed Files")));
    SettingsStore.GetUserValueNames(QStringLiteral("Closed Files"), names);
    EXPECT_TRUE(names.isEmpty());
    // The second deletion finds no key and answers false without throwing, so the result tells
    // whether there was something to delete.
    EXPECT_FALSE(SettingsStore.DeleteUserKey(QStringLiteral("Closed Files")));
}

// A failed write has to throw with a text that names the value, the file and the reason, and must
// leave the old value in force.
TEST_F(RegTest, AWriteToAReadOnlyHiveReachesTheCaller)
{
    SettingsStore.WriteMachineString(QStringLiteral("Firma"), QStringLiteral("Budex"));
    makeReadOnly();
    // A try block instead of EXPECT_THROW, because the message is examined too. FAIL is reached
    // only when the write comes back without an exception.
    try {
        SettingsStore.WriteMachineString(QStringLiteral("Firma"), QStringLiteral("Inna"));
        FAIL() << "the write must fail";
    } catch (const q7::ERegistryException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nie można zapisać ustawienia <Firma> w pliku <%1/machine.reg>: brak uprawnień.").arg(m_dir));
    }
    // A key that does not exist yet fails the same way instead of doing nothing.
    EXPECT_THROW(SettingsStore.WriteUserInt(QStringLiteral("Nowy\\x"), 1), q7::ERegistryException);
    EXPECT_THROW(SettingsStore.WriteMachineFloat(QStringLiteral("Links\\A\\Updated"), 1.0), q7::ERegistryException);
    // Deletion reports by its result: false here, where the writes above throw.
    EXPECT_FALSE(SettingsStore.DeleteUserKey(QStringLiteral("Colors")));
    // The rejected "Inna" must not linger in memory: a read after the failure still gives the last
    // value that was saved.
    EXPECT_EQ(SettingsStore.ReadMachineString(QStringLiteral("Firma")), QStringLiteral("Budex"));
}

// Window positions, column widths and recent files swallow the write error: without the
// warning a settings file that cannot be written lost every change without a word. A file is
// told at its first failure, with the reason, and again only after a save of it succeeded.
TEST_F(RegTest, AFailingSettingsFileIsToldOnceUntilItSavesAgain)
{
    // The message boxes raised below are gathered in prompts->boxes. The size of that list is the
    // real measure of this test: it grows only when a failure is told.
    q7::ScriptedPromptsGuard prompts;
    InstallSettingsWriteWarning();
    // This save also brings user.reg into being, which the removal below depends on.
    SettingsStore.WriteUserInt(QStringLiteral("Q7CChild\\sgNakX.1"), 80);
    EXPECT_TRUE(prompts->boxes.isEmpty());

    // The user file made a folder: reads give the defaults, every write fails.
    ASSERT_TRUE(QFile::remove(m_dir + QStringLiteral("/user.reg")));
    // A folder under the file's name can neither be read as a settings file nor be replaced by
    // one, so saving fails although the folder around it is still writable.
    ASSERT_TRUE(QDir(m_dir).mkdir(QStringLiteral("user.reg")));
    // The 80 saved above went with the file. Getting the default 64 shows that the store does not
    // go on answering from what it wrote earlier.
    EXPECT_EQ(SettingsStore.ReadUserIntDef(QStringLiteral("Q7CChild\\sgNakX.1"), 64), 64);
    EXPECT_THROW(SettingsStore.WriteUserString(QStringLiteral("Q7CMain\\Placement"), QStringLiteral("AAAA")),
                 q7::ERegistryException);
    // An ASSERT, since the next line takes the first box and would reach past the end of an empty
    // list.
    ASSERT_EQ(prompts->boxes.size(), 1);
    const q7::MessageBoxRequest& box = prompts->boxes[0];
    EXPECT_EQ(box.icon, q7::BoxIcon::Warning);
    EXPECT_EQ(box.caption, QStringLiteral("Ostrzeżenie"));
    EXPECT_EQ(box.text, QStringLiteral("Niepowodzenie zapisu ustawień programu.\rNie można zastąpić pliku <") + m_dir
                            + QStringLiteral("/user.reg> nowym: pod tą nazwą jest folder.\rZmiany ustawień nie zostaną zachowane "
                                             "do następnego uruchomienia programu.\rSprawdź, czy ten plik i jego folder można "
                                             "zapisywać."));

    // Later failures of the same file are not told again; the other file's first one is.
    EXPECT_THROW(SettingsStore.WriteUserInt(QStringLiteral("Q7CChild\\sgNakX.1"), 90), q7::ERegistryException);
    // A failed deletion answers false and, like the second failed write, adds no box: the file has
    // already been told.
    EXPECT_FALSE(SettingsStore.DeleteUserKey(QStringLiteral("Closed Files")));
    EXPECT_EQ(prompts->boxes.size(), 1);
    // From here the machine file fails as well, for another reason: its folder takes no new file.
    // Its two writes add one box between them, and the user file stays silent, so the total goes
    // from 1 to 2.
    makeReadOnly();
    EXPECT_THROW(SettingsStore.WriteMachineString(QStringLiteral("Firma"), QStringLiteral("Budex")),
                 q7::ERegistryException);
    EXPECT_THROW(SettingsStore.WriteMachineString(QStringLiteral("Firma"), QStringLiteral("Budex")),
                 q7::ERegistryException);
    // The user file failed before the folder was locked and has not been saved since, so it is
    // still counted as told.
    EXPECT_THROW(SettingsStore.WriteUserInt(QStringLiteral("Q7CChild\\sgNakX.1"), 90), q7::ERegistryException);
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(prompts->boxes[1].text, QStringLiteral("Niepowodzenie zapisu ustawień programu.\rNie można utworzyć nowego pliku w "
                                                     "folderze <%1>: brak uprawnień.\rZmiany ustawień nie zostaną zachowane do "
                                                     "następnego uruchomienia programu.\rSprawdź, czy ten plik i jego folder można "
                                                     "zapisywać.")
                                          .arg(m_dir))
        << prompts->boxes[1].text.toStdString();

    // The user file saves again; then a file size limit takes no more of it: told anew, the
    // reason the limit's (freeing the disk would not help) and the file as it was.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir).constData(), 0755), 0);
    ASSERT_TRUE(QDir(m_dir).rmdir(QStringLiteral("user.reg")));
    // This successful save makes the user file ready to be told again. Without it the failures
    // under the size limit would pass without a box.
    SettingsStore.WriteUserInt(QStringLiteral("Q7CChild\\sgNakX.1"), 90);
    {
        // The limit is lifted when the block ends; the saves after it need that. Both writes
        // inside fail, but only the first one is told, which makes three boxes.
        q7test::FileSizeLimit full(0);
        EXPECT_THROW(SettingsStore.WriteUserInt(QStringLiteral("Q7CChild\\sgNakX.1"), 100), q7::ERegistryException);
        EXPECT_THROW(SettingsStore.WriteUserInt(QStringLiteral("Q7CChild\\sgNakX.1"), 110), q7::ERegistryException);
    }
    ASSERT_EQ(prompts->boxes.size(), 3);
    EXPECT_EQ(prompts->boxes[2].text,
              QStringLiteral("Niepowodzenie zapisu ustawień programu.\rNie można zapisać nowej treści pliku <") + m_dir
                  + QStringLiteral("/user.reg>: brak miejsca na plik tej wielkości (przekroczony największy dozwolony rozmiar "
                                   "pliku). Poprzedni plik pozostał bez zmian.\rZmiany ustawień nie zostaną zachowane do "
                                   "następnego uruchomienia programu.\rZwiększ największy dozwolony rozmiar pliku (ulimit -f)."));
    // Neither 100 nor 110 got through: the value is still the 90 from the last save that worked.
    EXPECT_EQ(SettingsStore.ReadUserIntDef(QStringLiteral("Q7CChild\\sgNakX.1"), 0), 90);
    // Both files saved again, untold: a later run of the test in this process starts afresh.
    SettingsStore.WriteUserInt(QStringLiteral("Q7CChild\\sgNakX.1"), 100);
    SettingsStore.WriteMachineString(QStringLiteral("Firma"), QStringLiteral("Budex"));
    EXPECT_EQ(prompts->boxes.size(), 3);
    // The hook outlives the fixture. Left in place, it would raise boxes for the write failures
    // that other tests cause on purpose.
    q7::setWriteFailureHook(nullptr);
}

// ---- colours ----

using ColorsTest = SettingsTest;

TEST_F(ColorsTest, DefaultsSaveAndLoad)
{
    TQ7CColors colors;
    // One colour for each index. The loops below run up to TQ7CColors::Count and read this array,
    // so it has to be extended together with that constant.
    const TColor expected[] = {clBtnFace, 0x00FFFF, 0xFFFF00, 0x00FF00, 0x00FF00, 0xC0DCC0, 0x00FF00, 0x0000FF, 0xF0CAA6};
    for (int i = 0; i < TQ7CColors::Count; ++i)
        EXPECT_EQ(colors.GetColor(i), expected[i]) << i;
    EXPECT_TRUE(IsSystemColor(colors.GetColor(0)));
    EXPECT_FALSE(IsSystemColor(colors.GetColor(8)));

    // Nothing stored: the defaults stay.
    colors.Load();
    for (int i = 0; i < TQ7CColors::Count; ++i)
        EXPECT_EQ(colors.GetColor(i), expected[i]) << i;

    // The two changes cross over: index 0 goes from a system colour to a plain one and index 8
    // from a plain one to a system colour, so both kinds have to survive being stored as integers.
    colors.SetColor(0, 0x123456);
    colors.SetColor(8, clBtnFace);
    colors.Save();
    QStringList names;
    SettingsStore.GetUserValueNames(QStringLiteral("Colors"), names);
    // All nine colours are written, not just the two that changed, each under its index as the
    // name.
    EXPECT_EQ(names, (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8"}));

    // A second object starts from the defaults, so the changed colours can only have come from the
    // store.
    TQ7CColors other;
    other.Load();
    EXPECT_EQ(other.GetColor(0), 0x123456u);
    EXPECT_EQ(other.GetColor(8), clBtnFace);
    EXPECT_EQ(other.GetColor(5), 0xC0DCC0u);
}

// Of the five values stored only "Colors\3" is usable. 9 lies one past the last index 8, -1 lies
// before the first, "x" is no number, and 4 is a valid index holding a text. The bad ones are
// skipped without an exception.
TEST_F(ColorsTest, LoadTakesOnlyNumberedIntegerValues)
{
    SettingsStore.WriteUserInt(QStringLiteral("Colors\\3"), 0x0000AA);
    SettingsStore.WriteUserInt(QStringLiteral("Colors\\9"), 0x0000BB);
    SettingsStore.WriteUserInt(QStringLiteral("Colors\\-1"), 0x0000CC);
    SettingsStore.WriteUserInt(QStringLiteral("Colors\\x"), 0x0000DD);
    SettingsStore.WriteUserString(QStringLiteral("Colors\\4"), QStringLiteral("czerwony"));
    TQ7CColors colors;
    colors.Load();
    EXPECT_EQ(colors.GetColor(3), 0x0000AAu);
    EXPECT_EQ(colors.GetColor(4), clLime);   // a text keeps the colour
    // The stray values must not have landed on a neighbour either: the remaining indexes still
    // show their defaults.
    for (int i : {0, 1, 2, 5, 6, 7, 8})
        EXPECT_EQ(colors.GetColor(i), TQ7CColors::Default(i)) << i;
    // Direct access is stricter than loading: an index outside 0 to 8 throws, for reading and for
    // setting alike.
    EXPECT_THROW(colors.GetColor(9), q7::ERangeError);
    EXPECT_THROW(colors.SetColor(-1, 0), q7::ERangeError);
}

// A plain TEST, because no hive takes part. SystemFolders was filled when its global object was
// constructed, so the documents location asked for here has to be the same as it was then.
TEST(SystemFoldersTest, EstimatesFolderLiesInTheDocumentsFolder)
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(docs.isEmpty());
    EXPECT_EQ(SystemFolders.DocumentsDir, docs + u'/');
    EXPECT_EQ(SystemFolders.EstimatesDir, docs + QStringLiteral("/Moje kosztorysy"));
}

// ---- named settings ----

using ConfigTest = SettingsTest;

TEST_F(ConfigTest, TheListHoldsThirtySixConsistentItems)
{
    const auto& items = TQ7CConfig::Items();
    ASSERT_EQ(items.size(), 36);
    // Both sets hold lower-case forms. Captions are looked up without regard to letter case, so
    // two that differ only in case could not be told apart; the same goes for the value names in
    // the store.
    QSet<QString> captions, valueNames;
    for (const TQ7CConfigItem& it : items) {
        SCOPED_TRACE(it.Caption.toStdString());
        EXPECT_FALSE(captions.contains(it.Caption.toLower()));
        captions << it.Caption.toLower();
        // A docked item has no value of its own to load or store. It carries a state instead, one
        // of the two allowed here.
        if (it.Kind == ckDock) {
            EXPECT_TRUE(it.ValueName.isEmpty());
            EXPECT_TRUE(it.State == dsLibraries || it.State == dsColors);
        } else {
            EXPECT_FALSE(it.ValueName.isEmpty());
            EXPECT_FALSE(valueNames.contains(it.ValueName.toLower()));
            valueNames << it.ValueName.toLower();
        }
        // Checks both directions at once: a radio item must offer choices, and an item of another
        // kind must have none.
        EXPECT_EQ(it.Choices.isEmpty(), it.Kind != ckRadio);
    }
}

TEST_F(ConfigTest, GetValueFindsCaptionsWithoutRegardToLetterCase)
{
    SettingsStore.WriteMachineString(QStringLiteral("Mathchar"), QStringLiteral("#"));
    SettingsStore.WriteMachineString(QStringLiteral("Beta mode"), QStringLiteral("1"));
    SettingsStore.WriteMachineString(QStringLiteral("Miasto"), QStringLiteral("Łódź"));
    SettingsStore.WriteMachineString(QStringLiteral("Skrót"), QStringLiteral("BDX"));
    TQ7CConfig config;
    config.LoadValues();
    ASSERT_EQ(config.Values.size(), 36);

    struct Case { const char* caption; const char* value; };
    // Case is ignored for Polish letters too, as "MIEJSCOWOŚĆ" shows, but blanks count: "Znak
    // Obliczeń " with its trailing blank finds nothing. An unknown caption and a setting without a
    // value both give an empty text, so a caller cannot tell them apart.
    for (const Case& c : {Case{"Znak obliczeń", "#"}, Case{"ZNAK OBLICZEŃ", "#"}, Case{"Beta", "1"},
                          Case{"MIEJSCOWOŚĆ", "Łódź"}, Case{"skrót", "BDX"}, Case{"Nazwa firmy", ""},
                          Case{"Rozliczenie (typ wydruku)", ""}, Case{"Znak Obliczeń ", ""}}) {
        EXPECT_EQ(config.GetValue(QString::fromUtf8(c.caption)), QString::fromUtf8(c.value)) << c.caption;
        // The variable starts with a text of its own, to show that this overload overwrites it
        // even when the result is empty.
        QString v = QStringLiteral("stale");
        config.GetValue(QString::fromUtf8(c.caption), v);
        EXPECT_EQ(v, QString::fromUtf8(c.value)) << c.caption;
    }

    // The lookup answers from memory: the registry changed behind it does not show.
    SettingsStore.WriteMachineString(QStringLiteral("Beta mode"), QStringLiteral("0"));
    EXPECT_EQ(config.GetValue(QStringLiteral("Beta")), QStringLiteral("1"));

    EXPECT_EQ(ConfigValue(QStringLiteral("Beta")), QString());   // no program settings yet
    // The global pointer now refers to a local object, so it has to be cleared before the end of
    // the test; later calls of ConfigValue would otherwise follow it to a destroyed object.
    FQ7CConfig = &config;
    EXPECT_EQ(ConfigValue(QStringLiteral("beta")), QStringLiteral("1"));
    FQ7CConfig = nullptr;
}

TEST_F(ConfigTest, LoadValuesSkipsDockedItemsAndMistypedValues)
{
    // An integer where a text is expected makes ReadMachineString throw. LoadValues has to get
    // over that, leave the one setting empty and still load "Miasto".
    q7::machineHive().writeInteger(kProduct, QStringLiteral("Firma"), 5);
    SettingsStore.WriteMachineString(QStringLiteral("Miasto"), QStringLiteral("Radom"));
    TQ7CConfig config;
    config.LoadValues();
    EXPECT_EQ(config.GetValue(QStringLiteral("Nazwa firmy")), QString());
    EXPECT_EQ(config.GetValue(QStringLiteral("Miejscowość")), QStringLiteral("Radom"));
    for (int i = 0; i < TQ7CConfig::Items().size(); ++i) {
        if (TQ7CConfig::Items()[i].Kind == ckDock) {
            EXPECT_TRUE(config.Values[i].isEmpty());
        }
    }
}

// The setting is kept as a text: blanks around the number are dropped, and a text that is no
// number, an empty one or a missing value gives 0.
TEST_F(ConfigTest, CodePageOfOldDataComesFromItsSetting)
{
    struct Case { std::optional<const char*> stored; int expected; };
    for (const Case& c : {Case{"1", 1}, Case{" 1 ", 1}, Case{"0", 0}, Case{"Latin", 0}, Case{"", 0}, Case{std::nullopt, 0}}) {
        // The hive lasts for the whole test, so the value of the previous round has to go;
        // otherwise the case without a stored value would find it.
        q7::machineHive().deleteValue(kProduct, QStringLiteral("CodePage"));
        if (c.stored)
            SettingsStore.WriteMachineString(QStringLiteral("CodePage"), QString::fromUtf8(*c.stored));
        // 7 is the result of none of the cases, so a LoadValues that left the variable alone would
        // be caught, also where 0 is expected.
        OldDataCodePage = 7;
        TQ7CConfig config;
        config.LoadValues();
        EXPECT_EQ(OldDataCodePage, c.expected) << (c.stored ? *c.stored : "<brak>");
    }
    OldDataCodePage = 0;
}

TEST_F(ConfigTest, StoringAValueWritesItOrKeepsTheOldOne)
{
    TQ7CConfig config;
    config.LoadValues();
    const int firm = config.IndexOf(QStringLiteral("Nazwa firmy"));
    // The index is used on config.Values right below, so a caption that is not found has to end
    // the test here.
    ASSERT_GE(firm, 0);
    config.StoreValue(firm, QStringLiteral("Budex"));
    EXPECT_EQ(config.Values[firm], QStringLiteral("Budex"));
    EXPECT_EQ(SettingsStore.ReadMachineString(QStringLiteral("Firma")), QStringLiteral("Budex"));

    makeReadOnly();
    EXPECT_THROW(config.StoreValue(firm, QStringLiteral("Inna")), q7::ERegistryException);
    // Memory and store must agree after a failure: "Inna" could not be saved, so it must not show
    // in Values either.
    EXPECT_EQ(config.Values[firm], QStringLiteral("Budex"));
    EXPECT_THROW(config.StoreValue(config.IndexOf(QStringLiteral("Widok (kolory)")), QStringLiteral("x")),
                 q7::Exception);
    // The valid indexes are 0 to 35, so 36 is the first one past the end.
    EXPECT_THROW(config.StoreValue(36, QStringLiteral("x")), q7::Exception);
}

TEST_F(ConfigTest, StartTakesTheEstimatesFolderOnlyWhenItExists)
{
    const QString saved = SystemFolders.EstimatesDir;
    const QString existing = q7test::freshDir(QStringLiteral("kosztorysy"));
    struct Case { QString stored; QString expected; };
    // Three of the stored texts leave the folder as it was: the word for the default, a path that
    // does not exist and blanks alone. The fourth is an existing folder with a blank in front,
    // which is trimmed before the folder is looked for.
    for (const Case& c : {Case{QStringLiteral("<Domyślny>"), saved}, Case{existing + QStringLiteral("/brak"), saved},
                          Case{QStringLiteral("  "), saved}, Case{QStringLiteral(" ") + existing, existing}}) {
        // Each round starts from the saved folder, so a result left by an earlier round cannot
        // pass for the expected one.
        SystemFolders.EstimatesDir = saved;
        SettingsStore.WriteMachineString(QStringLiteral("Kosztorysy"), c.stored);
        TQ7CConfig config;
        config.Start();
        EXPECT_EQ(SystemFolders.EstimatesDir, c.expected) << c.stored.toStdString();
    }
    SystemFolders.EstimatesDir = saved;
}

// ---- library list ----

using LibrariesTest = SettingsTest;

// A link without a number gets no value "No" at all, which is not the same as the number 0.
struct Link { const char* name; std::optional<int> no; };
// The expected entry at one index of config.Libraries; No is negative where the entry got its slot
// by default.
struct Slot { size_t index; int no; const char* name; };

// A link whose number is usable and still free gets the slot of that number, whatever the order of
// writing. The others fill the lowest free slots and get the negated slot as their No. With A=3,
// B=1 and C=0, A and B take slots 3 and 1, C gets slot 2 and No -2, and the list is 4 long, slot 0
// included. A repeated, negative or far too large number is treated like a missing one.
TEST_F(LibrariesTest, EntriesTakeTheirOwnOrTheNextFreeSlot)
{
    struct Case { const char* what; std::vector<Link> links; size_t length; std::vector<Slot> filledSlots; };
    const Case cases[] = {
        {"numbered 3 and 1", {{"A", 3}, {"B", 1}}, 4, {{1, 1, "B"}, {3, 3, "A"}}},
        {"numbered 1 and 3", {{"B", 1}, {"A", 3}}, 4, {{1, 1, "B"}, {3, 3, "A"}}},
        {"No 0 after them", {{"A", 3}, {"B", 1}, {"C", 0}}, 4, {{1, 1, "B"}, {2, -2, "C"}, {3, 3, "A"}}},
        {"two unnumbered", {{"X", std::nullopt}, {"Y", std::nullopt}}, 3, {{1, -1, "X"}, {2, -2, "Y"}}},
        {"unnumbered before numbered 1", {{"X", std::nullopt}, {"A", 1}}, 3, {{1, 1, "A"}, {2, -2, "X"}}},
        {"one number twice", {{"A", 1}, {"B", 1}}, 3, {{1, 1, "A"}, {2, -2, "B"}}},
        {"number beyond the sockets", {{"H", 2000000000}}, 2, {{1, -1, "H"}}},
        {"negative number", {{"N", -5}}, 2, {{1, -1, "N"}}},
        {"no links", {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The links of the previous case would otherwise take up slots in this one.
        q7::machineHive().deleteKey(kProduct + QStringLiteral("\\Links"));
        for (const Link& l : c.links) {
            const QString key = kProduct + QStringLiteral("\\Links\\") + QString::fromUtf8(l.name);
            q7::machineHive().writeString(key, QStringLiteral("Vendor"), QStringLiteral("v-") + QString::fromUtf8(l.name));
            if (l.no)
                q7::machineHive().writeInteger(key, QStringLiteral("No"), *l.no);
        }
        TQ7CConfig config;
        config.LoadLibraries();
        ASSERT_EQ(config.Libraries.size(), c.length);
        // Slot 0 belongs to the built-in library and is filled even without links, which is why
        // the shortest list has length 1.
        ASSERT_TRUE(config.Libraries[0]);
        EXPECT_EQ(config.Libraries[0]->No, 0);
        // Counting the filled slots catches an entry too many, which the checks by index below
        // would not see: with the numbers 3 and 1, slot 2 has to stay empty.
        size_t filled = 0;
        for (size_t i = 1; i < config.Libraries.size(); ++i)
            filled += config.Libraries[i] ? 1 : 0;
        EXPECT_EQ(filled, c.filledSlots.size());
        for (const Slot& s : c.filledSlots) {
            // An empty slot has to stop the test before the lines below reach through it.
            ASSERT_TRUE(config.Libraries[s.index]) << s.index;
            EXPECT_EQ(config.Libraries[s.index]->No, s.no) << s.index;
            EXPECT_EQ(config.Libraries[s.index]->Name, QString::fromUtf8(s.name)) << s.index;
            EXPECT_EQ(config.Libraries[s.index]->Vendor, QStringLiteral("v-") + QString::fromUtf8(s.name));
        }
    }
}

TEST_F(LibrariesTest, EntriesCarryTheirRegistryValues)
{
    const QString key = kProduct + QStringLiteral("\\Links\\Stare katalogi");
    q7::machineHive().writeInteger(key, QStringLiteral("No"), 1);
    SettingsStore.WriteMachineString(QStringLiteral("Links\\Stare katalogi\\Vendor"), QStringLiteral("Tarvio"));
    SettingsStore.WriteMachineString(QStringLiteral("Links\\Stare katalogi\\Library"), QStringLiteral("/opt/q7/Q7Old.so"));
    SettingsStore.WriteMachineString(QStringLiteral("Links\\Stare katalogi\\Version"), QStringLiteral("2.66"));
    SettingsStore.WriteMachineFloat(QStringLiteral("Links\\Stare katalogi\\Updated"), 45000.5);

    // The built-in entry is stamped with the time of loading. Taking the time before and after
    // gives bounds to check it against, since the exact moment cannot be known.
    const q7::TDateTime before = q7::now();
    TQ7CConfig config;
    // LoadValues fills the library list as well; LoadLibraries is not called separately here.
    config.LoadValues();
    const q7::TDateTime after = q7::now();
    ASSERT_EQ(config.Libraries.size(), 2u);
    const TQ7Socket& sql = *config.Libraries[0];
    EXPECT_EQ(sql.Name, QStringLiteral("IB6 (SQL) Q7Ctrl.q7b"));
    EXPECT_EQ(sql.Vendor, QStringLiteral("Tarvio (Standard)"));
    EXPECT_TRUE(sql.Library.isEmpty());
    EXPECT_EQ(sql.Version, QStringLiteral("1.1"));
    EXPECT_GE(sql.Updated, before);
    EXPECT_LE(sql.Updated, after);
    const TQ7Socket& old = *config.Libraries[1];
    EXPECT_EQ(old.No, 1);
    EXPECT_EQ(old.Name, QStringLiteral("Stare katalogi"));
    EXPECT_EQ(old.Vendor, QStringLiteral("Tarvio"));
    EXPECT_EQ(old.Library, QStringLiteral("/opt/q7/Q7Old.so"));
    EXPECT_EQ(old.Version, QStringLiteral("2.66"));
    EXPECT_EQ(old.Updated, 45000.5);
}

// ---- page print options ----

using PrintPageTest = SettingsTest;

TEST_F(PrintPageTest, APageWithoutStoredOptionsLoadsTheDefaults)
{
    TQ7CConfig config;
    for (int pageNo : {1, 3}) {
        v5::TPrintPage page;
        page.PageNo = pageNo;
        // These fields are set away from their defaults first, so the checks below show that
        // loading resets them and does not merely leave them alone.
        page.PrintData = false;
        page.FitToPage = true;
        page.HorzOffset = 99;
        config.LoadPrintPage(QStringLiteral("KOSZ"), QStringLiteral("1"), page, QStringLiteral("HP"), QStringLiteral("Budex"));
        EXPECT_TRUE(page.PrintPage && page.PrintData && page.PrintLabels && page.PrintLines && page.PrintFills
                    && page.PrintPictures);
        EXPECT_FALSE(page.FitToPage);
        EXPECT_EQ(page.HorzOffset, 0);
        EXPECT_EQ(page.VertOffset, 0);
        // The default index counts from 0 and the page number from 1, so page 3 gives 2. Page 1
        // alone could not tell this from a constant 0.
        EXPECT_EQ(page.PrintIndex, pageNo - 1);
    }
}

TEST_F(PrintPageTest, OptionsRoundTripPerTemplatePrinterAndPage)
{
    TQ7CConfig config;
    v5::TPrintPage page;
    page.PageNo = 2;
    // The default for page 2 would be 1, so a 0 that comes back can only have been stored. The
    // flags not set here keep the values of a new page.
    page.PrintIndex = 0;
    page.PrintPage = false;
    page.HorzOffset = -15;
    page.VertOffset = 40;
    page.PrintLabels = false;
    page.PrintPictures = false;
    page.FitToPage = true;
    config.SavePrintPage(QStringLiteral("KOSZ"), QStringLiteral("2"), page, QStringLiteral("HP LaserJet"), QStringLiteral("Budex"));

    // The template's key is its symbol, version and company joined without a separator: "KOSZ",
    // "2" and "Budex" make "KOSZ2Budex". The three parts are also stored singly inside it.
    const QString tk = kProduct + QStringLiteral("\\Software\\Tarvio\\V5-Formularze\\Templates\\KOSZ2Budex");
    EXPECT_EQ(q7::userHive().readString(tk, QStringLiteral("Symbol")), QStringLiteral("KOSZ"));
    EXPECT_EQ(q7::userHive().readString(tk, QStringLiteral("Version")), QStringLiteral("2"));
    EXPECT_EQ(q7::userHive().readString(tk, QStringLiteral("Company")), QStringLiteral("Budex"));
    // Printer and page are keys below the template, and the names come in the order in which they
    // were written, not sorted. A new option therefore changes this list at the place where it is
    // saved.
    EXPECT_EQ(q7::userHive().valueNames(tk + QStringLiteral("\\Printers\\HP LaserJet\\Page 2")),
              (QStringList{"PrintPage", "PrintData", "PrintLabels", "PrintLines", "PrintFills", "PrintPictures",
                           "FitToPage", "HorzOffset", "VertOffset", "PrintIndex"}));

    v5::TPrintPage back;
    back.PageNo = 2;
    // The blanks around the printer's name are dropped, so this reaches the options saved for "HP
    // LaserJet".
    config.LoadPrintPage(QStringLiteral("KOSZ"), QStringLiteral("2"), back, QStringLiteral(" HP LaserJet "), QStringLiteral("Budex"));
    EXPECT_FALSE(back.PrintPage);
    EXPECT_TRUE(back.PrintData);
    EXPECT_FALSE(back.PrintLabels);
    EXPECT_TRUE(back.PrintLines);
    EXPECT_TRUE(back.PrintFills);
    EXPECT_FALSE(back.PrintPictures);
    EXPECT_TRUE(back.FitToPage);
    EXPECT_EQ(back.HorzOffset, -15);
    EXPECT_EQ(back.VertOffset, 40);
    EXPECT_EQ(back.PrintIndex, 0);

    // Another printer and another page of the same template keep their own options.
    for (auto [printer, pageNo] : {std::pair{QStringLiteral("Canon"), 2}, std::pair{QStringLiteral("HP LaserJet"), 1}}) {
        v5::TPrintPage other;
        other.PageNo = pageNo;
        config.LoadPrintPage(QStringLiteral("KOSZ"), QStringLiteral("2"), other, printer, QStringLiteral("Budex"));
        EXPECT_TRUE(other.PrintPage);
        EXPECT_EQ(other.PrintIndex, pageNo - 1);
    }
}

TEST_F(PrintPageTest, BlankTemplateAndPrinterGetDefaultNames)
{
    TQ7CConfig config;
    v5::TPrintPage page;
    page.PageNo = 1;
    page.VertOffset = 7;
    // Symbol, version and company come to nothing but a blank, and so does the printer, so fixed
    // names stand in for both keys. Without them the options would lie under a key with an empty
    // name.
    config.SavePrintPage(QStringLiteral(" "), QString(), page, QStringLiteral("  "), QString());
    const QString tk = kProduct + QStringLiteral("\\Software\\Tarvio\\V5-Formularze\\Templates\\DefaultTemplate");
    // Only the key's name is replaced: the value inside keeps the symbol just as it was passed,
    // blank included.
    EXPECT_EQ(q7::userHive().readString(tk, QStringLiteral("Symbol")), QStringLiteral(" "));
    EXPECT_EQ(q7::userHive().readInteger(tk + QStringLiteral("\\Printers\\DefaultPrinter\\Page 1"), QStringLiteral("VertOffset")), 7);
    EXPECT_EQ(q7::userHive().subkeyNames(kProduct + QStringLiteral("\\Software\\Tarvio\\V5-Formularze\\Templates")),
              QStringList{"DefaultTemplate"});

    v5::TPrintPage back;
    back.PageNo = 1;
    // Empty texts lead to the same default names as blanks do, so the options saved above are
    // found.
    config.LoadPrintPage(QString(), QString(), back, QString(), QString());
    EXPECT_EQ(back.VertOffset, 7);
}

}
