#include "OxutilDos.h"

#include <gtest/gtest.h>

// Readable texts in failure messages.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

static void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << '[' << b.toHex(' ').toStdString() << ']';
}

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

struct PolishLetter {
    char16_t letter;
    int mazovia;
    int cp852;
};

const PolishLetter kLetters[] = {
    {u'ą', 0x86, 0xA5}, {u'ć', 0x8D, 0x86}, {u'ę', 0x91, 0xA9}, {u'ł', 0x92, 0x88},
    {u'ń', 0xA4, 0xE4}, {u'ó', 0xA2, 0xA2}, {u'ś', 0x9E, 0x98}, {u'ź', 0xA6, 0xAB},
    {u'ż', 0xA7, 0xBE}, {u'Ą', 0x8F, 0xA4}, {u'Ć', 0x95, 0x8F}, {u'Ę', 0x90, 0xA8},
    {u'Ł', 0x9C, 0x9D}, {u'Ń', 0xA5, 0xE3}, {u'Ó', 0xA3, 0xE0}, {u'Ś', 0x98, 0x97},
    {u'Ź', 0xA0, 0x8D}, {u'Ż', 0xA1, 0xBD},
};

class DosText : public ::testing::Test {
protected:
    void SetUp() override { saved = OldDataCodePage; }
    void TearDown() override { OldDataCodePage = saved; }
    int saved = 0;
};

TEST_F(DosText, PolishLettersOfEachCodePage)
{
    for (const PolishLetter& l : kLetters) {
        const QString letter(QChar(l.letter));
        SCOPED_TRACE(letter.toStdString());
        EXPECT_EQ(MazoviaToWin(bytes({l.mazovia})), letter);
        EXPECT_EQ(MazoviaToWinAll(bytes({l.mazovia})), letter);
        EXPECT_EQ(MazoviaToWinShort(bytes({l.mazovia})), letter);
        EXPECT_EQ(MazoviaFrameToWin(bytes({l.mazovia})), letter);
        EXPECT_EQ(Cp852ToWin(bytes({l.cp852})), letter);
        EXPECT_EQ(WinToMazovia(letter), bytes({l.mazovia}));
    }
}

TEST_F(DosText, MazoviaSpecialBytesAndRoundTrip)
{
    // Superscript two becomes the digit, which has no way back.
    EXPECT_EQ(MazoviaToWin(bytes({'m', 0xFD})), QStringLiteral("m2"));
    EXPECT_EQ(WinToMazovia(QStringLiteral("m2")), QByteArray("m2"));
    // ASCII passes both ways unchanged.
    EXPECT_EQ(MazoviaToWin("Beton B-20; 1,5 m3"), QStringLiteral("Beton B-20; 1,5 m3"));

    const QString alphabet = QStringLiteral("Zażółć gęślą jaźń ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
    EXPECT_EQ(MazoviaToWin(WinToMazovia(alphabet)), alphabet);
    // Outside Windows-1250 there is no Mazovia byte either.
    EXPECT_EQ(WinToMazovia(QStringLiteral("a€b✓")), QByteArray("a\x80" "b?"));
}

TEST_F(DosText, ShortStringKeepsOnly255Bytes)
{
    const QByteArray longText(300, 'x');
    EXPECT_EQ(MazoviaToWinShort(longText).size(), 255);
    EXPECT_EQ(MazoviaToWin(longText).size(), 300);
    EXPECT_EQ(MazoviaUpper(longText).size(), 255);
}

TEST_F(DosText, FramesOnlyInTheFrameTable)
{
    struct Case { int byte; char16_t framed; };
    const Case single[] = {
        {0xB3, u'|'}, {0xC4, u'-'}, {0xB4, u'+'}, {0xBF, u'+'}, {0xC0, u'+'}, {0xC1, u'+'},
        {0xC2, u'+'}, {0xC3, u'+'}, {0xC5, u'+'}, {0xD9, u'+'}, {0xDA, u'+'},
    };
    for (const Case& c : single) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(MazoviaFrameToWin(bytes({c.byte})), QString(QChar(c.framed)));
    }
    // Without frames the bytes stay and read as Windows-1250 letters.
    EXPECT_EQ(MazoviaToWin(bytes({0xB3, 0xC4})), QStringLiteral("łÄ"));
    // Double-line frames are left as they are, in both tables.
    const QString doubleLine = QStringLiteral("ÍşÉ»ČĽ");   // CD BA C9 BB C8 BC
    EXPECT_EQ(MazoviaFrameToWin(bytes({0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC})), doubleLine);
    EXPECT_EQ(MazoviaToWin(bytes({0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC})), doubleLine);
    // A framed description line with a Polish word inside.
    EXPECT_EQ(MazoviaFrameToWin(bytes({0xDA, 0xC4, 0xC4, 0xBF, ' ', 0xB3, 'z', 0x92, 0xB3})),
              QStringLiteral("+--+ |zł|"));
}

TEST_F(DosText, MazoviaUpperCase)
{
    EXPECT_EQ(MazoviaUpper("abc xyz ABC 019"), QByteArray("ABC XYZ ABC 019"));
    const std::pair<int, int> pairs[] = {
        {0x81, 0x9A}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80}, {0x8D, 0x95}, {0x91, 0x90},
        {0x92, 0x9C}, {0x94, 0x99}, {0x9E, 0x98}, {0xA2, 0xA3}, {0xA4, 0xA5}, {0xA6, 0xA0},
        {0xA7, 0xA1},
    };
    for (auto [lower, upper] : pairs) {
        SCOPED_TRACE(lower);
        EXPECT_EQ(MazoviaUpper(bytes({lower})), bytes({upper}));
        EXPECT_EQ(MazoviaUpper(bytes({upper})), bytes({upper}));   // capitals stay
    }
    // The result is still Mazovia: "żółw" in capitals reads as "ŻÓŁW".
    EXPECT_EQ(MazoviaToWin(MazoviaUpper(WinToMazovia(QStringLiteral("żółw")))),
              QStringLiteral("ŻÓŁW"));
}

TEST_F(DosText, DosToWinFollowsTheCodePage)
{
    const QByteArray text = bytes({'K', 0x86, 0xA5, 0x9D, 0xFD});
    struct Case { int codePage; QString expected; };
    const Case cases[] = {
        {0, QStringLiteral("KąŃť2")},    // Mazovia: 86 ą, A5 Ń, 9D not a letter there, FD the digit
        {1, QStringLiteral("KćąŁý")},    // Latin 2: 86 ć, A5 ą, 9D Ł; FD not a letter there
        {2, QStringLiteral("K†Ąťý")},     // any other page: the bytes read as Windows-1250
        {-1, QStringLiteral("K†Ąťý")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        OldDataCodePage = c.codePage;
        EXPECT_EQ(DosToWin(text), c.expected);
    }
}

TEST_F(DosText, ExpandOldChars)
{
    struct Case { QString in, out; };
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("í"), QStringLiteral("fi")},
        {QStringLiteral("ř"), QStringLiteral("°")},
        {QStringLiteral("Rura í 110 mm, kolano 45ř"), QStringLiteral("Rura fi 110 mm, kolano 45°")},
        {QStringLiteral("żółć ÍŘ"), QStringLiteral("żółć ÍŘ")},   // capitals are not the marks
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandOldChars(c.in), c.out) << c.in.toStdString();

    // As the register import uses it: Mazovia ED and F8 pass the table unchanged.
    OldDataCodePage = 0;
    EXPECT_EQ(ExpandOldChars(DosToWin(bytes({0xED, '1', '2', ' ', '9', '0', 0xF8}))),
              QStringLiteral("fi12 90°"));
}

}
