/*
 * Pins the table of measurement units and the text forms of TRmsCode values: lookup in both
 * directions, writing, parsing, comparing. Expected results stand in literal case tables, and
 * loops feed them to the functions under test. A code consists of a Kind, a Code text and a
 * Number; the parsers split a text such as "123-4" into these parts, and the writers join them
 * again. Error wording is compared like any other result, because a thrown q7::Exception is first
 * turned into its message. The tests share no state, so they may run in any order.
 */
#include <Q7CUnits.h>

#include <q7/exception.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>

namespace {

// Labels for failing cases pass through here, since gtest messages are streamed and QString has no
// std::ostream operator of its own.
std::string s(const QString& t)
{
    return t.toStdString();
}

// Runs f and hands back the text of the q7::Exception it throws. A normal return yields "(no
// error)", so a missing exception shows up as a plain text mismatch. An exception of another type
// is not caught and fails the calling test.
QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const q7::Exception& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// Fills the three fields directly, without a parser, so a test can also hold values with outer
// blanks, tabs or a leading "-".
TRmsCode code(uint8_t kind, const QString& eto, int32_t number)
{
    TRmsCode c;
    c.Kind = kind;
    c.Code = eto;
    c.Number = number;
    return c;
}

}

TEST(Units, TableHoldsExactlyTheNamedCodes)
{
    // Adding, removing or renaming a unit means changing this map and the count of 37 below. Two
    // names occur twice: "cm2" at 49 and 56, and "--------" at 165 and 174, which matters for
    // lookup by name.
    const std::map<int, QString> named = {
        {20, "szt."},  {23, "tys.szt."}, {30, "g"},       {33, "kg"},     {34, "t"},
        {39, "100kg"}, {40, "m"},        {43, "km"},      {46, "cm"},     {47, "mm"},
        {48, "dm2"},   {49, "cm2"},      {50, "m2"},      {51, "tys.m2"}, {53, "ha"},
        {56, "cm2"},   {59, "cm3"},      {60, "m3"},      {66, "dm3"},    {70, "kW"},
        {78, "KM"},    {90, "kpl."},     {116, "ark."},   {125, "elem."}, {129, "100szt."},
        {133, "100m"}, {147, "%"},       {148, "m-g"},    {149, "r-g"},   {150, "godz."},
        {151, "r-d"},  {162, "pole"},    {163, "pola"},   {164, "mp"},    {165, "--------"},
        {172, "balot"}, {174, "--------"},
    };
    EXPECT_EQ(UnitCount, 175);
    int used = 0;
    // Runs over the full range of a uint8_t, so the gaps inside the table and the codes from 175
    // up are checked as well. A code absent from the map must have an empty name and must not
    // count as a unit.
    for (int c = 0; c < 256; ++c) {
        const auto it = named.find(c);
        const QString expected = it == named.end() ? QString() : it->second;
        EXPECT_EQ(UnitName(c), expected) << c;
        EXPECT_EQ(IsUnitCode(c), !expected.isEmpty()) << c;
        used += IsUnitCode(c) ? 1 : 0;
    }
    EXPECT_EQ(used, 37);
    // Codes beyond the table (175..255, or a wrong sign) are no units.
    EXPECT_EQ(UnitName(-1), "");
    // A code outside the table is treated as an empty name and still padded to the full eight
    // blanks.
    EXPECT_EQ(UnitNameShort(200, true), "        ");
}

TEST(Units, LookUpByName)
{
    struct Case {
        QString name;
        int code;   // -1: unknown
    };
    // The match is exact: a missing dot, a leading blank or another letter case makes the name
    // unknown. For a name that stands twice the lower code is returned, so "--------" gives 165
    // and not 174.
    const Case cases[] = {
        {"szt.", 20},
        {"cm2", 49},            // stands at 49 and 56: the first wins
        {"%", 147},
        {"--------", 165},
        {"r-g", 149},
        {"SZT.", -1},           // letter case counts
        {"szt", -1},
        {" kg", -1},
    };
    for (const Case& c : cases) {
        // 99 is no unit code, so finding it unchanged afterwards proves that a failed lookup does
        // not write to the output argument.
        uint8_t found = 99;
        EXPECT_EQ(FindUnitCode(c.name, found), c.code >= 0) << s(c.name);
        if (c.code >= 0) {
            EXPECT_EQ(found, c.code) << s(c.name);
            EXPECT_EQ(UnitCode(c.name), c.code) << s(c.name);
            EXPECT_EQ(UnitCodeDef(c.name), c.code) << s(c.name);
        } else {
            EXPECT_EQ(found, 99) << s(c.name);
            // The three lookups differ only in how they report an unknown name: FindUnitCode
            // returns false, UnitCodeDef gives 0, and UnitCode throws with the name in the
            // message.
            EXPECT_EQ(UnitCodeDef(c.name), 0) << s(c.name);
            EXPECT_EQ(messageOf([&] { UnitCode(c.name); }), "Nieznana jednostka <" + c.name + ">");
        }
    }
}

TEST(Units, UnitCodeComparesOnlyTheFirstEightCharacters)
{
    // "tys.szt." is exactly eight characters long, so the tail "xyz" is ignored and both calls
    // find 23.
    EXPECT_EQ(UnitCode("tys.szt.xyz"), 23);
    EXPECT_EQ(UnitCodeDef("tys.szt.xyz"), 23);
    uint8_t c = 0;
    EXPECT_FALSE(FindUnitCode("tys.szt.xyz", c));   // the whole name must match here
    // An empty name is the first empty entry.
    EXPECT_EQ(UnitCode(""), 0);
    EXPECT_TRUE(FindUnitCode("", c));
    EXPECT_EQ(c, 0);
}

TEST(Units, ShortNameAndPadding)
{
    // The second argument asks for padding to eight characters; "tys.szt." already fills them and
    // gets no blank.
    EXPECT_EQ(UnitNameShort(33, true), "kg      ");
    EXPECT_EQ(UnitNameShort(33, false), "kg");
    EXPECT_EQ(UnitNameShort(23, true), "tys.szt.");
    EXPECT_EQ(UnitNameShort(0, true), "        ");
    EXPECT_EQ(PadRightTo("abc", 5), "abc  ");
    EXPECT_EQ(PadRightTo("abcdef", 5), "abcdef");   // never cut
}

TEST(NakCodes, TextForms)
{
    struct Case {
        QString got, expected;
    };
    // The code is trimmed, then "-" and the number follow: " 123 " with 4 gives "123-4", and an
    // empty code with -3 gives "--3". In NakCodeForm, form 0 writes the trimmed code alone, form 3
    // the code fitted to the width of its kind, and form 1 that code with the number. The widths
    // are 3 for kind 10, 7 for 20 and 5 for 40. The kind mark puts one star before kind 10, four
    // before 20, two before 40 and none before 70.
    const Case cases[] = {
        {NakCodeToStr(code(20, "", 0)), ""},
        {NakCodeToStr(code(20, "1234567", 0)), "1234567-0"},
        {NakCodeToStr(code(10, " 123 ", 4)), "123-4"},
        {NakCodeToStr(code(20, "", 5)), "-5"},
        {NakCodeToStr(code(40, "", -3)), "--3"},
        // Read whole with number 0, so written without "-0": it reads back the same.
        {NakCodeToStr(code(20, "-001-0", 0)), "-001-0"},
        {FormatNakCode(code(70, "", 0)), ""},
        {FormatNakCode(code(70, "2201-05", 12)), "2201-05-12"},
        {NakCodeToStrR(code(10, " 7 ", 9)), "7"},
        {NakCodeToStrM(code(20, "", 0)), "-0"},      // no "-0" rule here
        {NakCodeToStrS(code(40, "12 ", 3)), "12-3"},
        {NakCodeForm(code(40, " 12", 3), 0), "12"},
        {NakCodeForm(code(40, "12", 3), 3), "00012"},
        {NakCodeForm(code(40, "12", 3), 1), "00012-3"},
        {NakCodeForm(code(10, "12345", 3), 3), "123"},  // cut to the width
        {NakCodeForm(code(120, "5", 0), 2), "0000005-0"},  // aggregated kinds: modulo 100
        {NakCodeForm(code(70, "2201", 5), 3), ""},     // no width: empty code
        {NakCodeForm(code(70, "2201", 0), 1), ""},     // "-0" becomes empty
        {NakCodeForm(code(70, "2201", 5), 1), "-5"},
        {NakCodeWithKindMark(code(40, "12", 3), 1), "**00012-3"},
        {NakCodeWithKindMark(code(10, "7", 2), 0), "*7"},
        {NakCodeWithKindMark(code(20, "7", 2), 3), "****0000007"},
        {NakCodeWithKindMark(code(70, "22", 2), 0), "-22"},
        {NakCodeWithKindMark(code(140, "1", 1), 1), "**00001-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << s(c.expected);
    // The writers' form without a string: the same characters.
    for (const TRmsCode& c : {code(20, "", 0), code(10, " 123 ", 4), code(20, "-001-0", 0), code(40, "\t", -3),
                              code(10, "", std::numeric_limits<int32_t>::min()), code(20, "ŻÓŁW", 12)}) {
        TNakCodeChars chars;
        NakCodeChars(c, chars);
        // The buffer is read as QChar with an explicit length, so its elements have to be UTF-16
        // units and no closing zero is relied on.
        EXPECT_EQ(QString(reinterpret_cast<const QChar*>(chars.constData()), chars.size()), NakCodeToStr(c))
            << s(c.Code);
    }
    // One buffer for many codes, as the writers keep it: nothing of a longer code stays.
    TNakCodeChars chars;
    // The order matters: an 18-character text comes first and much shorter ones follow, so
    // leftovers in the reused buffer would appear as extra characters. The empty code in the
    // middle must bring the size back to 0.
    const struct { TRmsCode code; const char* text; } inTurn[] = {
        {code(20, "1234567", 2147483647), "1234567-2147483647"},
        {code(10, "7", 1), "7-1"},
        {code(10, "", 0), ""},
        {code(20, " -12 ", 0), "-12"},
        {code(40, "", 5), "-5"},
    };
    for (const auto& c : inTurn) {
        NakCodeChars(c.code, chars);
        EXPECT_EQ(QString(reinterpret_cast<const QChar*>(chars.constData()), chars.size()), QString::fromUtf8(c.text)) << c.text;
    }
    // The first "-" is the separator after the empty code, the second is the sign of the number.
    EXPECT_EQ(NakCodeToStr(code(10, "", std::numeric_limits<int32_t>::min())), "--2147483648");
}

TEST(NakCodes, OldDosCodes)
{
    struct Case {
        uint8_t kind;
        int32_t number;
        uint8_t postfix;
        QString expected;
    };
    // Number is padded with zeros to 3 digits for kind 10, 7 for 20 and 5 for 40, and a zero
    // number leaves blanks of the same width. A negative number gets the stars of its kind and its
    // absolute value, and "***" takes the place of the postfix: -77 of kind 40 becomes
    // "**077-***". For kind 70 the eight digits are split 4-2-2, so 10203 is read as 00010203 and
    // gives "0001-02-03". Kind 30 has no text form.
    const Case cases[] = {
        {10, 0, 0, "   "},
        {10, 5, 0, "005"},
        {10, 1234, 0, "1234"},
        {10, -7, 0, "*07"},
        {10, -123, 0, "*123"},
        {20, 0, 0, "       -   "},
        {20, 123, 4, "0000123-4"},
        {20, -5, 4, "****005-***"},
        {120, 123, 45, "0000123-45"},   // aggregated material behaves as material
        {40, 0, 1, "     -   "},
        {40, 77, 1, "00077-1"},
        {40, -77, 1, "**077-***"},
        {70, 22010512, 0, "2201-05-12"},
        {70, 0, 0, "0000-00-00"},
        {70, 10203, 0, "0001-02-03"},
        {30, 5, 5, ""},
        // The smallest number still gives its absolute value, not an overflow.
        {40, INT32_MIN, 0, "**2147483648-***"},
    };
    for (const Case& c : cases) {
        TOldNakCode old;
        old.Kind = c.kind;
        old.Number = c.number;
        old.Postfix = c.postfix;
        // The kind is cast to int because a uint8_t would be streamed as a character.
        EXPECT_EQ(OldNakCodeToStr(old), c.expected) << int(c.kind) << " " << c.number;
    }
}

TEST(NakCodes, ParseGrammar)
{
    struct Case {
        int kind;
        QString text;
        QString code;
        int32_t number;
    };
    // The text is split at the first "-" that is not its first character, and the rest must be a
    // number as a whole. So "5--3" gives -3, while "2201-05-12" of kind 20 leaves "05-12", which
    // is no number and becomes 0. Kind 70 takes the second part into the code first and reads 12
    // as the number.
    const Case cases[] = {
        {20, "123-4", "123", 4},
        {70, "2201-05-12", "2201-05", 12},
        {20, "2201-05-12", "2201", 0},       // only unit prices join the second part
        {20, "ABC", "ABC", 0},
        {20, "-5", "-5", 0},                 // a leading "-" belongs to the code
        {20, " 12 - 7 ", "12", 7},
        {20, "123456789-1", "1234567", 1},   // cut to 7 characters
        {70, "2201-0555-3", "2201-05", 3},   // the joined code is cut to 7 too
        {20, "12-", "12", 0},
        {20, "12-x", "12", 0},               // not a number: 0
        {20, "12-4a", "12", 0},
        {20, "", "", 0},
        {40, "  ", "", 0},
        {10, "5--3", "5", -3},
    };
    for (const Case& c : cases) {
        // Each field starts with a value that no case expects, so a parser that leaves one unset
        // is noticed, even where the result is empty or 0.
        TRmsCode r = code(99, "zzz", 99);
        ParseNakCodeOfKind(c.kind, c.text, r);
        EXPECT_EQ(r.Kind, c.kind) << s(c.text);
        EXPECT_EQ(r.Code, c.code) << s(c.text);
        EXPECT_EQ(r.Number, c.number) << s(c.text);
    }
}

TEST(NakCodes, ParseByLetter)
{
    // The same text is parsed under each letter; only J, kind 70, joins the second part to the
    // code.
    const std::pair<QChar, int> letters[] = {{u'R', 10}, {u'M', 20}, {u'S', 40}, {u'J', 70}};
    for (auto [letter, kind] : letters) {
        TRmsCode r;
        ParseNakCode(letter, "2201-05-12", r);
        EXPECT_EQ(r.Kind, kind);
        EXPECT_EQ(r.Code, kind == 70 ? "2201-05" : "2201");
    }
    // An unknown letter, a lower-case one and a blank must all be refused with the same message.
    for (QChar bad : {QChar(u'X'), QChar(u'r'), QChar(u' ')})
        EXPECT_EQ(messageOf([&] {
                      TRmsCode r;
                      ParseNakCode(bad, "123-4", r);
                  }),
                  "Brak lub niepoprawny kod nakładu");
}

// A control character inside a code used to be kept in memory and lost or turned into a blank
// by the files, so that one code became another (and two inputs one) at the next reading.
TEST(NakCodes, AControlCharacterInsideACodeIsRefused)
{
    // The literals are split after \x01 and \x1f because a hex escape swallows every hex digit
    // behind it: "\x011" would be one character, not \x01 followed by "1". In the message each
    // control character appears as "?", and outer blanks are gone.
    const struct { int kind; QString text; QString shown; } refused[] = {
        {20, QStringLiteral("10\x01" "1-0"), QStringLiteral("10?1-0")},
        {10, QStringLiteral("10\t1"), QStringLiteral("10?1")},
        {40, QStringLiteral("12-\n3"), QStringLiteral("12-?3")},
        {70, QStringLiteral("2201-0\x1f" "5-12"), QStringLiteral("2201-0?5-12")},
        {20, QStringLiteral(" \x01" "101-0"), QStringLiteral("?101-0")},   // not layout: not trimmed away
    };
    for (const auto& c : refused) {
        const QString message = QStringLiteral("Niedozwolony znak sterujący w kodzie nakładu <") + c.shown + u'>';
        TRmsCode r = code(99, "zzz", 99);
        // All three parsers have to refuse the text in the same words. They share r, so the check
        // after them shows that none of the three touched its code before throwing.
        EXPECT_EQ(messageOf([&] { ParseNakCodeOfKind(c.kind, c.text, r); }), message) << s(c.text);
        EXPECT_EQ(messageOf([&] { ParseNakCode(u'M', c.text, r); }), message) << s(c.text);
        EXPECT_EQ(messageOf([&] { ParseEtoCode(20, c.text, r); }), message) << s(c.text);
        EXPECT_EQ(r.Code, QStringLiteral("zzz"));
    }
    // Tabs and line breaks at the ends are layout, trimmed as blanks are.
    TRmsCode r;
    // The line break stands behind the number, so trimming has to happen before the number is
    // read, or 5 would be lost.
    ParseNakCodeOfKind(20, QStringLiteral("\t 101-5\r\n"), r);
    EXPECT_EQ(r.Code, QStringLiteral("101"));
    EXPECT_EQ(r.Number, 5);
}

TEST(NakCodes, ParseEtoCodeFillsToTheKindsWidth)
{
    struct Case {
        int kind;
        QString text;
        QString code;
        int32_t number;
    };
    // Zeros are put in front up to the width of the kind: "12-3" becomes "012" for kind 10 and
    // "00012" for kind 40. A code of exactly the full width passes unchanged, and an empty one
    // becomes all zeros.
    const Case cases[] = {
        {10, "7", "007", 0},
        {10, "12-3", "012", 3},
        {20, "123-4", "0000123", 4},
        {40, "12-3", "00012", 3},
        {40, "12345-1", "12345", 1},
        {10, "", "000", 0},
    };
    for (const Case& c : cases) {
        TRmsCode r;
        ParseEtoCode(c.kind, c.text, r);
        EXPECT_EQ(r.Code, c.code) << s(c.text);
        EXPECT_EQ(r.Number, c.number) << s(c.text);
    }

    struct Bad {
        int kind;
        QString text, message;
    };
    // A code that is too long is an error here, while ParseNakCodeOfKind cuts it. Only the part
    // before the number counts: "123456-1" fails for its six characters against five. Kind 120 is
    // not reduced to 20, unlike in NakCodeForm.
    const Bad bad[] = {
        {10, "1234", "Zbyt długi kod ETO dla tego typu nakładów, należy skrócić kod do 3 znaków"},
        {40, "123456-1", "Zbyt długi kod ETO dla tego typu nakładów, należy skrócić kod do 5 znaków"},
        {70, "1", "Typ <70> nakładów bez obsługi"},
        {120, "1", "Typ <120> nakładów bez obsługi"},
    };
    for (const Bad& b : bad) {
        TRmsCode r = code(1, "keep", 1);
        EXPECT_EQ(messageOf([&] { ParseEtoCode(b.kind, b.text, r); }), b.message);
        EXPECT_EQ(r.Code, "keep");   // a failed parse leaves the code as it was
    }
}

TEST(NakCodes, KindLetter)
{
    // The reverse of the letters ParseNakCode accepts, except that kind 70 has no way back to J
    // and throws.
    EXPECT_EQ(KindLetter(10), QChar(u'R'));
    EXPECT_EQ(KindLetter(20), QChar(u'M'));
    EXPECT_EQ(KindLetter(40), QChar(u'S'));
    EXPECT_EQ(messageOf([] { KindLetter(70); }), "Wariant <70> nakładów bez obsługi");
    EXPECT_EQ(messageOf([] { KindLetter(0); }), "Wariant <0> nakładów bez obsługi");
}

TEST(NakCodes, SameAndCompare)
{
    // Equality is strict in all three fields: a trailing blank or another letter case already
    // makes two codes different.
    EXPECT_TRUE(SameNakCode(code(20, "123", 4), code(20, "123", 4)));
    EXPECT_FALSE(SameNakCode(code(20, "123", 4), code(20, "123 ", 4)));
    EXPECT_FALSE(SameNakCode(code(20, "abc", 4), code(20, "ABC", 4)));
    EXPECT_FALSE(SameNakCode(code(20, "123", 4), code(40, "123", 4)));
    EXPECT_FALSE(SameNakCode(code(20, "123", 4), code(20, "123", 5)));

    struct Case {
        TRmsCode item, key;
        int expected;
    };
    // The sign gives the order and the size names the field that decided: 1 the kind, 2 the code,
    // 3 the number. Later fields count only when the earlier ones are equal, so "124" with number
    // 1 beats "123" with 9 and yields 2. Comparing by Unicode value would turn the last case
    // round, because "ą" is U+0105 and "Ż" is U+017B.
    const Case cases[] = {
        {code(20, "123", 4), code(20, "123", 4), 0},
        {code(40, "1", 1), code(20, "9", 9), 1},
        {code(10, "9", 9), code(20, "1", 1), -1},
        {code(20, "124", 1), code(20, "123", 9), 2},
        {code(20, "12", 9), code(20, "123", 1), -2},    // a prefix is the smaller
        {code(20, "123", 1), code(20, "12", 9), 2},
        {code(20, "123", -5), code(20, "123", 4), -3},
        {code(20, "123", 5), code(20, "123", 4), 3},
        // Byte order of the stored code: "Z" 0x5A, "Ż" 0xAF, "ą" 0xB9.
        {code(20, "Ż", 0), code(20, "Z", 0), 2},
        {code(20, "Ż", 0), code(20, "ą", 0), -2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareNakCode(c.item, c.key), c.expected)
            << s(c.item.Code) << " vs " << s(c.key.Code);
}
