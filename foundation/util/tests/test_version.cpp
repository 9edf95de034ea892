/*
 * Exercises TVersion, which finds a text block of version data inside a binary file and takes
 * numbers, translation and strings from it. BuildVersionBlock turns path and value pairs into the
 * block, embedded surrounds it with bytes as a binary would, writeFile stores the result, and a
 * TVersion then reads it back. Two outcomes are kept apart: a file without a block leaves the
 * object as it was, while a damaged block raises an exception. The last test reads the block that
 * this test program itself carries.
 */
#include <OxVersion.h>

#include <q7/exception.h>

#include "testenv.h"

#include <gtest/gtest.h>

#include <QFile>

// This test program carries a block of its own, as every deliverable does.
Q7_VERSION_BLOCK("Testy pomocników", "test_util", "test_util");

namespace {

QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = q7test::freshDir("version") + "/" + name;
    QFile f(path);
    // EXPECT_TRUE is used because the fatal ASSERT macros work only in functions returning void.
    // The file is closed when f goes out of scope, so its bytes are written before a test reads
    // the path.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Some bytes of a binary around the block, zeros and stray text included.
QByteArray embedded(const QByteArray& block)
{
    QByteArray head(300, '\0');
    head.replace(10, 9, "\x7f" "ELF\x02\x01\x01\x00\x00");
    // "Q7VER" is also how the closing line of a block begins, so the search must not be misled by
    // a partial match. The 0xFF bytes are not valid UTF-8, so only the block itself can be decoded
    // as text, and the tail keeps the block away from the end of the file.
    return head + "Q7VER" + QByteArray(40, '\xff') + block + QByteArray(128, '\0') + "koniec";
}

// The key "\\" holds the four-part version. Each translation is four hex digits of language and
// four of code page: 041504E2 is language 0x0415 and code page 0x04E2, which is 1250. The second
// string table carries another CompanyName, so picking the wrong table is noticed.
const TVersionBlock fullBlock = {
    {"\\", "7.2.13.4021"},
    {"\\VarFileInfo\\Translation", "041504E2 04090000"},
    {"\\StringFileInfo\\041504E2\\CompanyName", "Tarvio"},
    {"\\StringFileInfo\\041504E2\\FileDescription", "Biblioteka formularzy i wydruków V5"},
    {"\\StringFileInfo\\041504E2\\FileVersion", "7.2.13.4021"},
    {"\\StringFileInfo\\041504E2\\ProductName", "R7-Iduvada"},
    {"\\StringFileInfo\\04090000\\CompanyName", "Other"},
};

}

TEST(Version, NewObjectIsEmpty)
{
    TVersion v;
    EXPECT_EQ(v.Major + v.Minor + v.Release + v.Build, 0);
    EXPECT_EQ(v.TranslationCount, 0);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(v.GetInfoString(i), "");
    EXPECT_EQ(v.GetInfoString(0), "???");
    EXPECT_EQ(v.GetInfoString(11), "???");
    EXPECT_EQ(TVersion::InfoName(7), "OriginalFileName");
}

TEST(Version, ReadsTheBlockOfAFile)
{
    const QString path = writeFile("V5.so", embedded(BuildVersionBlock(fullBlock)));
    TVersion v;
    v.LoadFromFile(path);
    EXPECT_EQ(v.Major, 7);
    EXPECT_EQ(v.Minor, 2);
    EXPECT_EQ(v.Release, 13);
    EXPECT_EQ(v.Build, 4021);
    EXPECT_EQ(v.Translation.Language, 0x0415);
    EXPECT_EQ(v.Translation.CodePage, 0x04E2);
    // Both translations are counted, but the strings come from the first one, so "Other" must not
    // appear below.
    EXPECT_EQ(v.TranslationCount, 2);
    EXPECT_EQ(v.GetInfoString(1), "Tarvio");
    EXPECT_EQ(v.GetInfoString(2), "Biblioteka formularzy i wydruków V5");
    EXPECT_EQ(v.GetInfoString(3), "7.2.13.4021");
    EXPECT_EQ(v.GetInfoString(8), "R7-Iduvada");
    EXPECT_EQ(v.GetInfoString(10), "");   // absent: empty
}

TEST(Version, FileWithoutBlockOrNoFileLeavesTheObjectUnchanged)
{
    TVersion v;
    v.LoadFromFile(writeFile("V5.so", embedded(BuildVersionBlock(fullBlock))));

    // Ends with text that resembles a marker but starts no block. This file, a missing one and an
    // empty one must all be passed over without an exception.
    const QString plain = writeFile("plain.bin", QByteArray(4096, 'Q') + "Q7VERINF");
    v.ReadVersionInfo(plain);
    v.ReadVersionInfo(plain + ".brak");
    v.ReadVersionInfo(writeFile("empty.bin", QByteArray()));
    EXPECT_EQ(v.Build, 4021);
    EXPECT_EQ(v.GetInfoString(1), "Tarvio");
}

TEST(Version, BrokenBlockRaises)
{
    const QByteArray good = BuildVersionBlock(fullBlock);
    const QByteArray marker = VersionBlockMarker();
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The closing line "Q7VEREND" and its line feed make nine bytes, so the first case removes
    // exactly that line. The other cases keep the marker and damage what follows it.
    const Case cases[] = {
        {"no end line", good.left(good.size() - 9)},
        {"cut in the middle", good.left(good.size() / 2)},
        {"line without '='", marker + "\n\\=1.0.0.0\nzepsute\nQ7VEREND\n"},
        {"marker not followed by a line end", marker + "X\nQ7VEREND\n"},
        {"not UTF-8", marker + "\n\\StringFileInfo\\041504E2\\CompanyName=\xff\xfe\nQ7VEREND\n"},
        {"marker at the end of the file", marker},
    };
    for (const Case& c : cases) {
        const QString path = writeFile("broken.so", embedded(c.bytes));
        TVersion v;
        // Written out instead of EXPECT_THROW so that the message, which has to name the file, can
        // be compared too.
        try {
            v.ReadVersionInfo(path);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const q7::Exception& e) {
            EXPECT_EQ(e.message(), "Cannot retrieve Version Information for " + path) << c.what;
        }
    }
}

TEST(Version, AStrayMarkerBeforeTheBlockDoesNotHideIt)
{
    // A marker without a valid block behind it must not end the search, since a good block follows
    // later.
    const QByteArray bytes = VersionBlockMarker() + "zepsute" + embedded(BuildVersionBlock(fullBlock));
    TVersion v;
    v.ReadVersionInfo(writeFile("stray.so", bytes));
    EXPECT_EQ(v.Major, 7);
    EXPECT_EQ(v.GetInfoString(1), "Tarvio");
}

TEST(Version, FixedVersionNeedsFourSixteenBitParts)
{
    const char* const bad[] = {"7.2.13", "7.2.13.70000", "7.a.1.1", ""};
    for (const char* text : bad) {
        TVersion v;
        // 9 differs from the leading 7 of the bad texts, so it shows that nothing is stored until
        // the whole text has been accepted.
        v.Major = 9;
        v.ReadFixedInfo({{"\\", QString::fromLatin1(text)}});
        EXPECT_EQ(v.Major, 9) << text;
    }
    TVersion v;
    // 65535 is the largest value that fits sixteen bits; 70000 above does not.
    v.ReadFixedInfo({{"\\", "65535.0.1.2"}});
    EXPECT_EQ(v.Major, 65535);
    EXPECT_EQ(v.Build, 2);
}

TEST(Version, WithoutTranslationTheFirstStringTableAnswers)
{
    // With no Translation entry, the order of the pairs decides: 040904B0 stands first and
    // supplies the string.
    const QString path = writeFile("notrans.so", embedded(BuildVersionBlock({
        {"\\StringFileInfo\\040904B0\\CompanyName", "Pierwsza"},
        {"\\StringFileInfo\\041504E2\\CompanyName", "Druga"},
    })));
    TVersion v;
    v.ReadVersionInfo(path);
    EXPECT_EQ(v.TranslationCount, 0);
    EXPECT_EQ(v.GetInfoString(1), "Pierwsza");
}

TEST(Version, QueryStringIgnoresLetterCaseOfThePath)
{
    EXPECT_EQ(TVersion::QueryString(fullBlock, "\\stringfileinfo\\041504e2\\companyname"), "Tarvio");
    EXPECT_EQ(TVersion::QueryString(fullBlock, "\\StringFileInfo\\041504E2\\Comments"), "");
}

TEST(Version, RunningProgramReadsItsOwnBlock)
{
    TVersion v;
    // An empty file name stands for the running program. The expected numbers come from the same
    // macros as the version text, so a new version needs no edit here.
    v.LoadFromFile(QString());
    EXPECT_EQ(v.Major, Q7_VERSION_MAJOR);
    EXPECT_EQ(v.Minor, Q7_VERSION_MINOR);
    EXPECT_EQ(v.Release, Q7_VERSION_RELEASE);
    EXPECT_EQ(v.Build, Q7_VERSION_BUILD);
    EXPECT_EQ(v.Translation.Language, 0x0415);
    EXPECT_EQ(v.Translation.CodePage, 0x04E2);
    EXPECT_EQ(v.TranslationCount, 1);
    EXPECT_EQ(v.GetInfoString(1), "Tarvio");
    EXPECT_EQ(v.GetInfoString(2), "Testy pomocników");
    EXPECT_EQ(v.GetInfoString(3), Q7_VERSION_TEXT);
    EXPECT_EQ(v.GetInfoString(4), "test_util");
    EXPECT_EQ(v.GetInfoString(8), "R7-Iduvada");
    EXPECT_EQ(v.GetInfoString(9), Q7_VERSION_TEXT);
}
