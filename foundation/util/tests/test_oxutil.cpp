/*
 * Fixes the results of small helpers for text, paths, files, system errors and values, mostly
 * through tables of input and expected output. The text and path tests work on strings alone. The
 * file tests first build real folders and files with q7test::freshDir and touch, then ask the
 * helpers about them. Several rows pair helpers that look alike but differ at the edges, such as
 * JoinPath and ConcatPath, so one must not be swapped for the other.
 */
#include <Oxutil.h>

#include <q7/exception.h>
#include <q7/numtext.h>

#include "testenv.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>

namespace {

// GoogleTest messages are written to a standard stream, which takes std::string but has no
// operator for QString.
std::string s(const QString& t)
{
    return t.toStdString();
}

// Makes the file or empties an existing one, then writes the bytes; the QFile destructor flushes
// and closes it. A failed ASSERT leaves only this function, so the calling test goes on with its
// failure recorded.
void touch(const QString& path, const QByteArray& bytes = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << s(path);
    f.write(bytes);
}

}

TEST(OxutilText, CharacterSetsAndReplacement)
{
    // Characters outside the set are dropped wherever they stand and the rest keep their order;
    // the comma survives only because the set names it.
    EXPECT_EQ(KeepChars("12,5 zł", "0123456789,"), "12,5");
    EXPECT_EQ(KeepChars("", "abc"), "");
    // Strips the accelerator sign of a menu caption.
    EXPECT_EQ(RemoveChars("&Plik && dane", "&"), "Plik  dane");
    EXPECT_EQ(RemoveChars("abc", ""), "abc");
    EXPECT_EQ(ReplaceChar("a\\b\\c", u'\\', u'/'), "a/b/c");
    // Empty text gives a blank, so the result is a usable character even when there is no first
    // one.
    EXPECT_EQ(FirstChar(""), QChar(u' '));
    EXPECT_EQ(FirstChar("Żuraw"), QChar(u'Ż'));
}

TEST(OxutilText, SetCharAt)
{
    struct Case {
        QString text, chars;
        int position;
        QString expected;
    };
    // Positions count from 1: "abc" with "X" at 2 changes the "b". For "ab" and position 5, places
    // 3 and 4 are filled with blanks before "Z" is put.
    const Case cases[] = {
        {"abc", "X", 2, "aXc"},
        {"abc", "XYZ", 1, "Xbc"},      // only the first character counts
        {"abc", "", 3, "ab "},         // empty chars put a blank
        {"ab", "Z", 5, "ab  Z"},       // lengthened with blanks up to the position
        {"", "Q", 1, "Q"},
        {"abc", "X", 0, "abc"},        // no position before the first
    };
    for (const Case& c : cases) {
        QString t = c.text;
        SetCharAt(t, c.chars, c.position);
        EXPECT_EQ(t, c.expected) << s(c.text) << " @" << c.position;
    }
}

TEST(OxutilText, SameTrimTextIgnoresBlanksAndCaseWithPolishLetters)
{
    EXPECT_TRUE(SameTrimText("  Łódź ", "ŁÓDŹ"));
    EXPECT_TRUE(SameTrimText("\tkoszt\r\n", "KOSZT"));
    // Blanks are ignored only at the ends; the one inside "koszt a" makes the texts differ.
    EXPECT_FALSE(SameTrimText("koszt a", "kosztA"));
    EXPECT_TRUE(SameTrimText("", "   "));
}

TEST(OxutilText, Padding)
{
    struct Case {
        QString got, expected;
    };
    // The width is exact, so these functions cut as well as fill. A text that is too long keeps
    // its beginning on either side: PadLeftChar turns "1234567" at width 5 into "12345", which for
    // a number loses the last digits. Width 0 gives empty text.
    const Case cases[] = {
        {PadLeft("12345", 3), "123"},          // the first three characters, not the last
        {PadLeft("12", 5), "   12"},
        {PadRight("ab", 4), "ab  "},
        {PadRight("abcdef", 4), "abcd"},
        {PadRight("ab", 0), ""},
        {PadLeftChar("12", 5, u'0'), "00012"},
        {PadLeftChar("1234567", 5, u'0'), "12345"},
        {PadRightChar("x", 3, u'.'), "x.."},
        {PadLeft("", 2), "  "},
        {ReplicateChar(u'-', 3), "---"},
        {ReplicateChar(u'ą', 1), "ą"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(OxutilText, ReplicateCharBelowOneIsARangeError)
{
    // A count of 0 raises an error and does not give empty text, so a caller whose count can fall
    // to 0 has to test it first.
    EXPECT_THROW(ReplicateChar(u'x', 0), q7::ERangeError);
    EXPECT_THROW(ReplicateChar(u'x', -3), q7::ERangeError);
}

TEST(OxutilText, TrimKeepsNoBreakSpaceAsTheOldSystemDid)
{
    // Control characters such as 0x01 are trimmed at the ends along with blanks, but U+00A0 stays.
    // QString::trimmed() would remove the no-break space and keep 0x01, so it cannot stand in for
    // TrimCtrl.
    EXPECT_EQ(TrimCtrl(" \t\x01 a b \r\n"), "a b");
    EXPECT_EQ(TrimCtrl(QString::fromUtf16(u"\u00A0x\u00A0")), QString::fromUtf16(u"\u00A0x\u00A0"));
}

TEST(OxutilFiles, NamesAndExtensions)
{
    struct Case {
        QString got, expected;
    };
    // The helpers cut at different dots: BareFileName at the first one of the name ("a.b.c" gives
    // "a"), BackupFileName at the last ("a.b.~c"). AddDefaultExt is given its extension with the
    // dot, SetFileExt without it. AddDefaultDir acts only on a name with no folder part, so even
    // the relative "sub/a.q7x" is left alone.
    const Case cases[] = {
        {AddDefaultExt("plik", ".q7x"), "plik.q7x"},
        {AddDefaultExt("plik.txt", ".q7x"), "plik.txt"},
        {AddDefaultExt("/dane/", ".q7x"), "/dane/"},                // no name part
        {AddDefaultExt("/dane.v1/plik", ".q7x"), "/dane.v1/plik.q7x"}, // a dot in a folder is no extension
        {SetFileExt("a.txt", "q7x"), "a.q7x"},
        {SetFileExt("a", "q7x"), "a.q7x"},
        {SetFileExt("/x.d/a", "bak"), "/x.d/a.bak"},
        {BackupFileName("/x/plik.q7x"), "/x/plik.~q7x"},
        {BackupFileName("a.q7x"), "a.~q7x"},
        {BackupFileName("a"), "a.~"},
        {BackupFileName("a.b.c"), "a.b.~c"},
        {BareFileName("/x/a.b.c"), "a"},
        {BareFileName("kosztorys"), "kosztorys"},
        {BareFileName("/x.y/z"), "z"},
        {ExtractFileName("/x/y/z.q7x"), "z.q7x"},
        {ExtractFileExt("/x/y/z.q7x"), ".q7x"},
        {ExtractFileExt("/x.y/z"), ""},
        {AddDefaultDir("a.q7x", "/dane/"), "/dane/a.q7x"},
        {AddDefaultDir("sub/a.q7x", "/dane"), "sub/a.q7x"},
        {AddDefaultDir("/abs/a.q7x", "/dane"), "/abs/a.q7x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << s(c.expected);
}

TEST(OxutilFiles, JoinPathKeepsTheRootAndDropsDoubledSeparators)
{
    struct Case {
        QStringList parts;
        QString expected;
    };
    // Each part loses its outer blanks, and a part left empty is skipped without adding a
    // separator. In the first row "/dane/" loses its trailing slash and "/kosztorysy" its leading
    // one, then a single "/" is put between them.
    const Case cases[] = {
        {{"/dane/", "/kosztorysy", "", "a.q7x"}, "/dane/kosztorysy/a.q7x"},
        {{" dane ", " a.q7x "}, "dane/a.q7x"},
        {{"/", "a.q7x"}, "/a.q7x"},                   // the root is not stripped
        {{"/"}, "/"},
        {{"//serwer/udział/", "plik"}, "//serwer/udział/plik"},   // a network path keeps "//"
        {{"", "/dane", "x"}, "/dane/x"},             // the first non-empty part starts the path
        {{"a", "/b/", "//c//"}, "a/b/c"},            // later parts lose their own separators
        {{"a//b", "c"}, "a//b/c"},                   // inside a part nothing changes
        {{"", "  ", ""}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinPath(c.parts), c.expected) << s(c.parts.join('|'));
    EXPECT_EQ(JoinPath({"/x", "y"}), "/x/y");
}

TEST(OxutilFiles, JoinKeyPathDropsLeadingBackslashes)
{
    // Unlike JoinPath, the first part loses its leading separator too, as a key path has no root
    // to keep.
    EXPECT_EQ(JoinKeyPath({"\\Software\\Tarvio\\V5-Formularze\\Firmy", "Firma A"}),
              "Software\\Tarvio\\V5-Formularze\\Firmy\\Firma A");
    EXPECT_EQ(JoinKeyPath({"a\\", "", "\\b"}), "a\\b");
}

TEST(OxutilFiles, ConcatPathAndStripTrailingSeparator)
{
    // Blanks around a part are trimmed and empty parts skipped, as in JoinPath. The difference
    // shows in the last case: {"a", "/b"} gives "a//b" here, but JoinPath would give "a/b".
    EXPECT_EQ(ConcatPath({" /dane ", "a.q7x"}), "/dane/a.q7x");
    EXPECT_EQ(ConcatPath({"/dane/", "a.q7x"}), "/dane/a.q7x");
    EXPECT_EQ(ConcatPath({"", "a"}), "a");
    EXPECT_EQ(ConcatPath({"a", "", "b"}), "a/b");
    // Only trailing separators of the text so far matter: a leading one of a part stays.
    EXPECT_EQ(ConcatPath({"a", "/b"}), "a//b");

    // One separator goes per call, so "/dane//" still ends in one. A lone "/" stays, because
    // without it the root would become an empty path.
    EXPECT_EQ(StripTrailingBackslash("/dane/"), "/dane");
    EXPECT_EQ(StripTrailingBackslash("/dane//"), "/dane/");
    EXPECT_EQ(StripTrailingBackslash("/dane"), "/dane");
    EXPECT_EQ(StripTrailingBackslash("/"), "/");
    EXPECT_EQ(StripTrailingBackslash(""), "");
}

TEST(OxutilFiles, FindFileInDirsTakesTheFirstFolderInListOrder)
{
    const QString root = q7test::freshDir("finddirs");
    QDir(root).mkpath("a");
    QDir(root).mkpath("b");
    QDir(root).mkpath("c");
    // Folder b holds the name in capitals and c in small letters, while a stays empty, so a search
    // has to pass over a folder without a match.
    touch(root + "/b/FORM.V5F");
    touch(root + "/c/form.v5f");
    touch(root + "/c/inny.v5f");

    // The folder part of the name is ignored; list order decides.
    EXPECT_EQ(FindFileInDirs("/gdzie/indziej/form.v5f", {root + "/a", root + "/c/", root + "/b"}),
              root + "/c/form.v5f");
    // A name that differs only in letter case is found (DOS-era names come in any case).
    EXPECT_EQ(FindFileInDirs("form.v5f", {root + "/a", root + "/b"}), root + "/b/FORM.V5F");
    // Empty text is the answer for "not found", whether the folders lack the file or the list
    // itself is empty.
    EXPECT_EQ(FindFileInDirs("brak.v5f", {root + "/a", root + "/b", root + "/c"}), "");
    EXPECT_EQ(FindFileInDirs("inny.v5f", {}), "");
    // A folder is not a file.
    EXPECT_EQ(FindFileInDirs("a", {root}), "");
}

TEST(OxutilFiles, ForceFileFolderMakesTheMissingFoldersOfAFile)
{
    const QString root = q7test::freshDir("forcefolder");
    // A plain file named "plik", so that a path going through "plik/" asks for a folder that
    // cannot be made.
    QFile blocker(root + "/plik");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The rows run in order in one root: the third path passes through "Moje kosztorysy/..", which
    // the second row has made by then, and must end in "Inne" beside it. A name without a folder
    // needs nothing made and counts as success.
    const struct {
        QString file;
        bool made;
        QString folder;
    } cases[] = {
        {root + "/a.q7r", true, root},
        {root + "/Dokumenty/Moje kosztorysy/RMS (2024-05-01).q7r", true, root + "/Dokumenty/Moje kosztorysy"},
        {root + "/Dokumenty/Moje kosztorysy/../Inne/b.q7k", true, root + "/Dokumenty/Inne"},
        {root + "/plik/c.q7r", false, QString()},   // a file stands where the folder would go
        {"bez-folderu.q7r", true, QDir::currentPath()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ForceFileFolder(c.file), c.made) << s(c.file);
        // The failing row has no folder to look for, so only its return value is checked.
        if (c.made)
            EXPECT_TRUE(QFileInfo(c.folder).isDir()) << s(c.folder);
    }
}

TEST(OxutilFiles, FileDateOfIsTheLastWriteTimeInUtc)
{
    const QString dir = q7test::freshDir("filedate");
    const QString path = dir + "/plik.txt";
    touch(path);
    QFile f(path);
    // setFileTime needs an open file. ReadWrite keeps the byte written by touch, where WriteOnly
    // alone would empty the file. The time is set after the last write, so no later write moves
    // it.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // 15 March 2021 10:30 UTC.
    const QDateTime when(QDate(2021, 3, 15), QTime(10, 30), Qt::UTC);
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();
    // 44270 days from 30 December 1899 to 15 March 2021, and 10.5 hours.
    EXPECT_NEAR(FileDateOf(path), 44270.0 + 10.5 / 24.0, 1e-6);
    // A missing file, an empty name and a folder all give 0.0. That number is also midnight of 30
    // December 1899, so a caller has to read it as "no date".
    EXPECT_EQ(FileDateOf(dir + "/brak.txt"), 0.0);
    EXPECT_EQ(FileDateOf(""), 0.0);
    EXPECT_EQ(FileDateOf(dir), 0.0);
}

TEST(OxutilSystem, GetErrorStringGivesTheSystemText)
{
    // The expected text is taken from strerror at run time, as its wording depends on the system
    // and its language.
    EXPECT_EQ(GetErrorString(ENOENT), QString::fromLocal8Bit(strerror(ENOENT)));
    EXPECT_FALSE(GetErrorString(ENOENT).isEmpty());
    // An unknown number still gives a text and never throws.
    EXPECT_FALSE(GetErrorString(987654).isEmpty());
}

TEST(OxutilValues, VariantCurrTakesMoneyAndDoubleOnly)
{
    // The raw value counts ten-thousandths: 12.345 becomes 123450, and -0.00005 becomes -0.5,
    // rounded to -1. An integer, a text or an empty variant is not converted but gives zero, so a
    // wrong type looks the same to the caller as a zero amount.
    EXPECT_EQ(VariantCurr(QVariant::fromValue(q7::Currency::fromRaw(123456))), q7::Currency::fromRaw(123456));
    EXPECT_EQ(VariantCurr(QVariant(12.345)), q7::Currency::fromRaw(123450));
    EXPECT_EQ(VariantCurr(QVariant(-0.00005)), q7::Currency::fromRaw(-1));   // halves away from zero
    EXPECT_EQ(VariantCurr(QVariant(7)), q7::Currency());
    EXPECT_EQ(VariantCurr(QVariant(QStringLiteral("12.5"))), q7::Currency());
    EXPECT_EQ(VariantCurr(QVariant()), q7::Currency());
    // Money is known to the type system by name.
    EXPECT_TRUE(QMetaType::fromName("q7::Currency").isValid());
}

TEST(OxutilValues, StrToDateWithFormat)
{
    // None of the valid dates below encodes to -1, so a returned default cannot be taken for a
    // parsed date.
    const q7::TDateTime def = -1;
    // In these patterns "mm" is the month, whereas in Qt's own date formats it means minutes, so
    // the patterns cannot be handed to QDate unchanged.
    EXPECT_EQ(StrToDateWithFormat("2021-03-15", "yyyy-mm-dd", u'-', def), q7::encodeDate(2021, 3, 15));
    EXPECT_EQ(StrToDateWithFormat("15.03.2021", "dd.mm.yyyy", u'.', def), q7::encodeDate(2021, 3, 15));
    EXPECT_EQ(StrToDateWithFormat("15/03/2021", "dd/mm/yyyy", u'/', def), q7::encodeDate(2021, 3, 15));
    // A day past the end of the month gives the default and does not roll over into March.
    EXPECT_EQ(StrToDateWithFormat("31.02.2021", "dd.mm.yyyy", u'.', def), def);
    EXPECT_EQ(StrToDateWithFormat("nie data", "dd.mm.yyyy", u'.', def), def);
    EXPECT_EQ(StrToDateWithFormat("", "dd.mm.yyyy", u'.', def), def);
}
