/*
 * Checks the codec against byte values written out here by hand, so that an error in its tables
 * cannot hide behind itself. One group of tests drives text to Windows-1250 and back, with "?" or
 * a character reference standing in for what the code page lacks. A second feeds XML bytes to the
 * decoders and watches the note of undefined bytes, which is state kept per thread and has to be
 * cleared before it is measured. The last builds one list of expected DOS table changes and uses
 * it twice: each listed byte must change as stated, and each remaining byte of those tables must
 * stay as it is.
 */
#include "textprint.h"

#include "q7/codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

using namespace q7;

namespace {

// One character and its byte in each of the three code pages. The DOS tests derive four table
// entries from a row, so a wrong byte here shows up in several tests at once.
struct Letter { char16_t ch; unsigned char win; unsigned char mazovia; unsigned char cp852; };

// The Polish letters in each code page, written out independently of the codec's tables.
const Letter kLetters[] = {
    {u'ą', 0xB9, 0x86, 0xA5}, {u'ć', 0xE6, 0x8D, 0x86}, {u'ę', 0xEA, 0x91, 0xA9},
    {u'ł', 0xB3, 0x92, 0x88}, {u'ń', 0xF1, 0xA4, 0xE4}, {u'ó', 0xF3, 0xA2, 0xA2},
    {u'ś', 0x9C, 0x9E, 0x98}, {u'ź', 0x9F, 0xA6, 0xAB}, {u'ż', 0xBF, 0xA7, 0xBE},
    {u'Ą', 0xA5, 0x8F, 0xA4}, {u'Ć', 0xC6, 0x95, 0x8F}, {u'Ę', 0xCA, 0x90, 0xA8},
    {u'Ł', 0xA3, 0x9C, 0x9D}, {u'Ń', 0xD1, 0xA5, 0xE3}, {u'Ó', 0xD3, 0xA3, 0xE0},
    {u'Ś', 0x8C, 0x98, 0x97}, {u'Ź', 0x8F, 0xA0, 0x8D}, {u'Ż', 0xAF, 0xA1, 0xBD},
};

// The bytes that must decode to U+FFFD. They have no way back, since U+FFFD itself encodes to "?",
// so round-trip checks have to treat them apart.
const unsigned char kUndefined[] = {0x81, 0x83, 0x88, 0x90, 0x98};

// Takes unsigned values so that bytes from 0x80 up can stand in braces without a narrowing error
// where char is signed. The length comes from the list, so a zero byte would be kept.
QByteArray bytes(std::initializer_list<unsigned char> list)
{
    QByteArray b;
    for (unsigned char c : list)
        b.append(char(c));
    return b;
}

// Takes an int so that loop counters from 0 to 255 can be passed without a cast.
bool isUndefined(int b)
{
    for (unsigned char u : kUndefined)
        if (u == b)
            return true;
    return false;
}

} // namespace

// ---- Windows-1250 ----

TEST(Cp1250, PolishLettersBothWays)
{
    for (const Letter& l : kLetters) {
        // The cast makes a failure print the byte as a number; an unsigned char would be printed
        // as a raw character.
        SCOPED_TRACE(int(l.win));
        EXPECT_EQ(cp1250ToUnicode(l.win), l.ch);
        EXPECT_EQ(unicodeToCp1250(l.ch), l.win);
        EXPECT_EQ(toCp1250(QString(QChar(l.ch))), bytes({l.win}));
        EXPECT_EQ(fromCp1250(bytes({l.win})), QString(QChar(l.ch)));
    }
    // A round trip alone would also pass if both directions were wrong in the same way; the loop
    // above pins each letter to its byte first.
    const QString pangram = QStringLiteral("Zażółć gęślą jaźń ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
    EXPECT_EQ(fromCp1250(toCp1250(pangram)), pangram);
}

TEST(Cp1250, EveryDefinedByteRoundTripsAndUndefinedOnesDoNot)
{
    // Collects the decoded characters. An insert that fails means two bytes share a character, and
    // then one of them could not be encoded back.
    std::set<char16_t> seen;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const char16_t ch = cp1250ToUnicode(static_cast<unsigned char>(b));
        if (isUndefined(b)) {
            EXPECT_EQ(ch, u'\uFFFD');
            // The inverse check below cannot hold for these bytes, because U+FFFD encodes to "?"
            // and not to the byte it came from.
            continue;
        }
        EXPECT_NE(ch, u'\uFFFD');
        EXPECT_TRUE(seen.insert(ch).second) << "two bytes decode to one character";
        EXPECT_EQ(unicodeToCp1250(ch), b);
        if (b < 0x80) {
            EXPECT_EQ(ch, char16_t(b));
        }
    }
    // A whole buffer of every byte, with NUL inside, decodes to one character per byte.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = fromCp1250(all);
    // Stops the test on a wrong length, since the loop below indexes the re-encoded bytes by byte
    // value and relies on position and value being equal.
    ASSERT_EQ(text.size(), 256);
    QByteArray back = toCp1250(text);
    // Each undefined byte has come back as "?". After that is checked, its own value is put back,
    // so a single comparison covers the other 251 bytes, the zero byte included.
    for (unsigned char u : kUndefined) {
        EXPECT_EQ(back[u], '?');
        back[u] = char(u);
    }
    EXPECT_EQ(back, all);
}

TEST(Cp1250, SampleOfTheUpperHalf)
{
    // A few non-letter entries where a shifted or mistyped table shows first.
    const struct { unsigned char b; char16_t ch; } cases[] = {
        {0x80, u'€'}, {0x84, u'„'}, {0x85, u'…'}, {0x96, u'–'}, {0x97, u'—'},
        {0xA0, u'\u00A0'}, {0xA7, u'§'}, {0xB0, u'°'}, {0xD7, u'×'}, {0xDF, u'ß'},
        {0xFF, u'˙'}, {0x8A, u'Š'}, {0xC8, u'Č'}, {0xFE, u'ţ'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.b));
        EXPECT_EQ(cp1250ToUnicode(c.b), c.ch);
    }
}

TEST(Cp1250, CharactersOutsideBecomeOneQuestionMark)
{
    // The emoji literal is split before "b" because a hexadecimal escape takes in all the hex
    // digits that follow, and "b" is one of them.
    const struct { QString text; QByteArray expected; } cases[] = {
        {QStringLiteral("日本"), "??"},
        {QString::fromUtf8("a\xF0\x9F\x98\x80" "b"), "a?b"},      // one character above U+FFFF
        {QString(QChar(0xD800)) + u'x', "?x"},                   // lone surrogate
        {QString(QChar(0xDC00)), "?"},
        {QStringLiteral("\uFFFD"), "?"},                          // nothing encodes to an undefined byte
        {QStringLiteral("ą€"), bytes({0xB9, 0x80})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(toCp1250(c.text), c.expected);
    }
}

TEST(Cp1250, EveryPlaceInALongTextGivesTheSameBytes)
{
    // Plain ASCII goes several characters at a time: any other character, at any place
    // before, inside or after such a block, gives its own byte, and the ASCII around it too.
    const struct { QString ch; QByteArray expected; } others[] = {
        {QStringLiteral("ą"), bytes({0xB9})},
        {QStringLiteral("€"), bytes({0x80})},
        {QStringLiteral("日"), "?"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "?"},     // a pair of surrogates: one character
        {QString(QChar(0xD800)), "?"},
        {QString(QChar(0xDC00)), "?"},
        {QString(QChar(0x7F)), "\x7F"},
        {QString(QChar(0xFF)), "?"},
        {QString(QChar(0x100)), "?"},
    };
    for (const auto& o : others) {
        // Lengths 0 to 40 with every insertion place give 861 texts for each character, so the odd
        // character falls at every offset within a block and in the leftover characters after the
        // last one.
        for (int length = 0; length <= 40; ++length) {
            for (int at = 0; at <= length; ++at) {
                QString text;
                QByteArray expected;
                for (int i = 0; i < length; ++i) {
                    if (i == at) {
                        text += o.ch;
                        expected += o.expected;
                    }
                    // The filler runs over printable ASCII from 32 to 126. As 7 and 95 have no
                    // common factor, no character repeats within 40 places, so a dropped, doubled
                    // or shifted one is seen: place 0 gives a space, 1 an apostrophe, 14 gives 98
                    // % 95 = 3, a "#".
                    const char c = char(' ' + (i * 7) % 95);
                    text += QLatin1Char(c);
                    expected += c;
                }
                // The loop stops before i reaches length, so the place after the last character is
                // handled here; for an empty text it is the only place.
                if (at == length) {
                    text += o.ch;
                    expected += o.expected;
                }
                SCOPED_TRACE(testing::Message() << length << " " << at << " " << o.ch.toStdString());
                // Ends the test at the first mismatch, as one fault would otherwise be reported
                // for thousands of combinations.
                ASSERT_EQ(toCp1250(text), expected);
                // One byte per UTF-16 unit is the room encodeCp1250 asks for. A surrogate pair
                // takes two units but writes one "?", so the count returned can be smaller than
                // the buffer.
                QByteArray out(text.size(), '\0');
                ASSERT_EQ(encodeCp1250(text, out.data()), expected.size());
            }
        }
    }
}

TEST(Cp1250, PagesReferToCharactersOutside)
{
    // The numbers are decimal code points: U+65E5 is 26085 and the pair for U+1F600 is one
    // reference, 128512. A lone surrogate gives 65533, which is U+FFFD.
    const struct { QString text; QByteArray expected; } cases[] = {
        {QStringLiteral("Zażółć?"), bytes({'Z', 'a', 0xBF, 0xF3, 0xB3, 0xE6, '?'})},
        {QStringLiteral("日本"), "&#26085;&#26412;"},
        {QString::fromUtf8("a\xF0\x9F\x98\x80" "b"), "a&#128512;b"},
        {QString(QChar(0xD800)) + u'x', "&#65533;x"},
        {QString(QChar(0xDC00)), "&#65533;"},
        {QStringLiteral("€"), bytes({0x80})},
        {QString(), ""},
        // Long runs of markup, taken eight characters at once, broken by characters outside.
        {QStringLiteral("<td class=\"NAK_NAZWA\">Cement 日 portlandzki</td>\n\r<td>ż</td>"),
         QByteArray("<td class=\"NAK_NAZWA\">Cement &#26085; portlandzki</td>\n\r<td>") + bytes({0xBF})
             + QByteArray("</td>")},
        {QString(40, QChar(0x65E5)), QByteArray("&#26085;").repeated(40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Starts with a byte already in place, so the comparison also shows that the call adds to
        // the buffer and does not replace its content.
        QByteArray out("<");
        appendCp1250Refs(out, c.text);
        EXPECT_EQ(out, QByteArray("<") + c.expected);
    }
}

// XML files keep every character XML allows: one outside the code page as its reference,
// which the readers' decoder takes back; only what XML allows in no form stays "?".
TEST(Cp1250, XmlFilesReferToCharactersOutsideThatXmlAllows)
{
    // Held as a variable because it is used whole and also cut: its first unit alone is a lone
    // high surrogate.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The back field says whether decoding the bytes restores the text. It is false where a unit
    // was replaced by "?", since the original can no longer be told from the result.
    const struct { QString text; QByteArray expected; bool back; } cases[] = {
        {QStringLiteral("m² i m³"), "m&#178; i m&#179;", true},
        {QStringLiteral("Zażółć?"), bytes({'Z', 'a', 0xBF, 0xF3, 0xB3, 0xE6, '?'}), true},
        {QStringLiteral("Ściana ") + emoji + QStringLiteral(" Стена 壁"), QByteArray("\x8C" "ciana &#128512; &#1057;&#1090;&#1077;&#1085;&#1072; &#22721;"), true},
        {QStringLiteral("€ „cytat”"), bytes({0x80, ' ', 0x84, 'c', 'y', 't', 'a', 't', 0x94}), true},
        {QString(QChar(0xFFFD)), "&#65533;", true},
        {QString(QChar(0xFFFC)) + QChar(0x10FF), "&#65532;&#4351;", true},
        {QString::fromUtf8("\xF4\x8F\xBF\xBD"), "&#1114109;", true},
        // No XML allows these: a lone surrogate of either half, U+FFFE and U+FFFF.
        {QString(QChar(0xD800)) + u'x' + QChar(0xDC00), "?x?", false},
        {QString(QChar(0xFFFE)) + QChar(0xFFFF), "??", false},
        {emoji.left(1), "?", false},
        // Long runs, taken eight characters at once, broken by characters outside.
        {QString(40, QChar(0x00B2)), QByteArray("&#178;").repeated(40), true},
        {QStringLiteral("Tynk cementowo-wapienny gr. 1,5 cm, ściany ") + emoji + QStringLiteral(" 12 m²"),
         QByteArray("Tynk cementowo-wapienny gr. 1,5 cm, ") + bytes({0x9C}) + QByteArray("ciany &#128512; 12 m&#178;"), true},
        {QString(), "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QByteArray appended("<");
        appendCp1250XmlRefs(appended, c.text);
        EXPECT_EQ(appended, QByteArray("<") + c.expected);
        // Eight bytes a unit covers the longest cases: "&#65533;" is 8 bytes for one unit, and
        // "&#1114109;" is 10 bytes for a pair that has 16. The buffer is then cut to the count
        // returned.
        QByteArray encoded(c.text.size() * XmlRefBytesPerUnit, '\0');
        encoded.truncate(encodeCp1250XmlRefs(c.text, encoded.data()));
        EXPECT_EQ(encoded, c.expected);
        if (c.back)
            EXPECT_EQ(fromCp1250Xml(encoded.constData(), encoded.size()), c.text);
        // Finding no "&#" is not enough to say the text fits the code page: a lone surrogate
        // leaves a plain "?" and no reference. The back field rules those cases out, while a "?"
        // that was in the text still counts as fitting.
        EXPECT_EQ(isCp1250Text(c.text), !c.expected.contains("&#") && c.back);
    }
}

TEST(Cp1250, AppendKeepsWhatIsThereAndEmptyInputs)
{
    QByteArray out("ab");
    appendCp1250(out, u"łó");
    EXPECT_EQ(out, bytes({'a', 'b', 0xB3, 0xF3}));
    // A null view must add nothing, so the four bytes from the call above remain.
    appendCp1250(out, QStringView());
    EXPECT_EQ(out.size(), 4);
    EXPECT_TRUE(fromCp1250(QByteArray()).isEmpty());
    EXPECT_TRUE(toCp1250(QString()).isEmpty());
    EXPECT_TRUE(fromCp1250Xml("", 0).isEmpty());
}

// ---- XML values ----

TEST(Cp1250Xml, References)
{
    // The limits are tested from both sides: 0x10FFFF is expanded, while 1114112, which is
    // 0x110000, is kept as text. The number of twenty nines exceeds 64 bits, so a decoder that let
    // its sum wrap could take it for a valid character.
    const struct { QByteArray in; QString out; } cases[] = {
        {"a &amp; b", QStringLiteral("a & b")},
        {"&lt;&gt;&quot;&apos;", QStringLiteral("<>\"'")},
        {"&#65;&#x42;&#x6a;", QStringLiteral("ABj")},
        {"&#261;&#x105;&#x15B;", QStringLiteral("ąąś")},
        {"&#x1F600;", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"&#128512;!", QString::fromUtf8("\xF0\x9F\x98\x80!")},
        {"&amp;amp;", QStringLiteral("&amp;")},                  // one pass only
        {bytes({0xB9, '&', 'a', 'm', 'p', ';', 0x9C}), QStringLiteral("ą&ś")},
        // Kept as written: unknown, malformed or out-of-range references.
        {"&nbsp;", QStringLiteral("&nbsp;")},
        {"fish & chips", QStringLiteral("fish & chips")},
        {"x&", QStringLiteral("x&")},
        {"&amp", QStringLiteral("&amp")},
        {"&#;", QStringLiteral("&#;")},
        {"&#x;", QStringLiteral("&#x;")},
        {"&#12", QStringLiteral("&#12")},
        {"&#xZZ;", QStringLiteral("&#xZZ;")},
        {"&#X41;", QStringLiteral("&#X41;")},
        {"&#0;", QStringLiteral("&#0;")},
        {"&#xD800;", QStringLiteral("&#xD800;")},
        {"&#1114112;", QStringLiteral("&#1114112;")},
        {"&#99999999999999999999;", QStringLiteral("&#99999999999999999999;")},
        {"&#x10FFFF;", QString::fromUcs4(U"\U0010FFFF")},
        {"&#6 5;", QStringLiteral("&#6 5;")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(fromCp1250Xml(c.in.constData(), c.in.size()), c.out);
    }
}

TEST(Cp1250Xml, PlainTextMatchesThePlainDecoder)
{
    // Leaves out "&", the one byte that can begin a reference. All others, the zero byte and the
    // undefined ones included, must decode just as in fromCp1250.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        if (b != '&')
            all.append(char(b));
    EXPECT_EQ(fromCp1250Xml(all.constData(), all.size()), fromCp1250(all));
}

TEST(Cp1250Xml, SectionsAndNamesDecodeAsThePlainDecoderWithoutReferences)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Were references expanded, these ten bytes would shrink to "&A"; here they must remain ten
    // characters.
    all += "&amp;&#65;";
    EXPECT_EQ(fromCp1250XmlLiteral(all.constData(), all.size()), fromCp1250(all));
    EXPECT_TRUE(fromCp1250XmlLiteral("", 0).isEmpty());
}

// The XML decoders note a byte the code page leaves undefined as they decode it, so that a
// reader's check costs no pass of its own; the plain decoder (texts of databases and other
// files) and a reference to U+FFFD note nothing. The note lasts until it is taken, on its
// thread only.
TEST(Cp1250Xml, AnUndefinedByteIsNotedByTheXmlDecodersUntilTheNoteIsTaken)
{
    const struct {
        const char* what;
        // Wraps decoders of different signatures in one form, so that the same checks run over
        // each; notes tells whether that decoder is expected to leave a note.
        std::function<QString(const QByteArray&)> decode;
        bool notes;
    } decoders[] = {
        {"values", [](const QByteArray& b) { return fromCp1250Xml(b.constData(), b.size()); }, true},
        {"values into a buffer",
         [](const QByteArray& b) {
             // One unit per input byte is enough, because a reference is never shorter than what
             // it yields. The string is then cut to the units written, which drops its
             // uninitialised tail.
             QString out(b.size(), Qt::Uninitialized);
             out.truncate(decodeCp1250Xml(b.constData(), b.size(), reinterpret_cast<char16_t*>(out.data())));
             return out;
         },
         true},
        {"sections and names", [](const QByteArray& b) { return fromCp1250XmlLiteral(b.constData(), b.size()); }, true},
        {"plain text", [](const QByteArray& b) { return fromCp1250(b); }, false},
    };
    // Clears what earlier decoding on this thread may have left: the tests above pass undefined
    // bytes through the XML decoders, and a leftover note would fail the first check below.
    takeCp1250XmlUndefined();
    for (const auto& d : decoders) {
        SCOPED_TRACE(d.what);
        for (int b = 0; b < 256; ++b) {
            SCOPED_TRACE(b);
            // Before a reference, after one, and alone.
            for (const QByteArray& text : {QByteArray(1, char(b)) + "&lt;x", "a&amp;" + QByteArray(1, char(b)),
                                           QByteArray(1, char(b))}) {
                d.decode(text);
                // Taking the note also clears it, so each text is judged on its own.
                EXPECT_EQ(takeCp1250XmlUndefined(), d.notes && isUndefined(b));
            }
        }
        // The decoded text is the same U+FFFD that an undefined byte gives; only the note tells
        // the two apart.
        d.decode("&#65533;&#xFFFD;");
        EXPECT_FALSE(takeCp1250XmlUndefined());
        // Noted once, it stays noted through later texts until taken.
        d.decode(bytes({'a', 0x98}));
        d.decode("b");
        EXPECT_EQ(takeCp1250XmlUndefined(), d.notes);
        EXPECT_FALSE(takeCp1250XmlUndefined());
    }
    bool noted = false;
    // The note is set and taken inside the new thread because it belongs to the thread that
    // decodes. Joining before noted is read makes the thread's write visible here.
    std::thread([&noted] {
        fromCp1250Xml("\x81", 1);
        noted = takeCp1250XmlUndefined();
    }).join();
    EXPECT_TRUE(noted);
    EXPECT_FALSE(takeCp1250XmlUndefined());
}

// ---- DOS tables ----

namespace {

struct TableCase { DosTable table; unsigned char in; unsigned char out; };

// The full set of changes expected of five of the tables, 124 entries in all. It must stay
// complete: EveryOtherByteMapsToItself takes any byte not listed for a table as unchanged, so a
// new table entry has to be added here too.
std::vector<TableCase> listedEntries()
{
    std::vector<TableCase> v;
    for (const Letter& l : kLetters) {
        v.push_back({DosTable::MazoviaToWin, l.mazovia, l.win});
        v.push_back({DosTable::MazoviaFrameToWin, l.mazovia, l.win});
        v.push_back({DosTable::Cp852ToWin, l.cp852, l.win});
        // The inverse table is keyed by the Windows-1250 byte, so the two columns change places.
        v.push_back({DosTable::WinToMazovia, l.win, l.mazovia});
    }
    v.push_back({DosTable::MazoviaToWin, 0xFD, '2'});
    v.push_back({DosTable::MazoviaFrameToWin, 0xFD, '2'});
    v.push_back({DosTable::MazoviaFrameToWin, 0xB3, '|'});
    v.push_back({DosTable::MazoviaFrameToWin, 0xC4, '-'});
    for (unsigned char b : {0xB4, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xD9, 0xDA})
        v.push_back({DosTable::MazoviaFrameToWin, b, '+'});
    // Pairs of Mazovia bytes, lower case then capital. Nine of them match letters of kLetters; the
    // other four are bytes that kLetters does not have.
    const unsigned char upper[][2] = {
        {0x81, 0x9A}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80}, {0x8D, 0x95}, {0x91, 0x90},
        {0x92, 0x9C}, {0x94, 0x99}, {0x9E, 0x98}, {0xA2, 0xA3}, {0xA4, 0xA5}, {0xA6, 0xA0},
        {0xA7, 0xA1},
    };
    for (const auto& p : upper)
        v.push_back({DosTable::MazoviaUpper, p[0], p[1]});
    for (int c = 'a'; c <= 'z'; ++c)
        v.push_back({DosTable::MazoviaUpper, static_cast<unsigned char>(c), static_cast<unsigned char>(c - 32)});
    return v;
}

} // namespace

TEST(DosTables, EveryListedEntry)
{
    for (const TableCase& c : listedEntries()) {
        SCOPED_TRACE(testing::Message() << "table " << int(c.table) << " byte " << int(c.in));
        EXPECT_EQ(translateByte(c.in, c.table), c.out);
        // The same entry through the buffer function, which must agree with the single-byte one.
        EXPECT_EQ(translateBytes(bytes({c.in}), c.table), bytes({c.out}));
    }
}

TEST(DosTables, EveryOtherByteMapsToItself)
{
    const std::vector<TableCase> listed = listedEntries();
    for (DosTable t : {DosTable::MazoviaToWin, DosTable::MazoviaFrameToWin, DosTable::Cp852ToWin,
                       DosTable::WinToMazovia, DosTable::MazoviaUpper}) {
        // The bytes this table is expected to change; the loop below skips them. For WinToMazovia
        // that is 18, which leaves 238 to be checked as unchanged.
        std::set<int> changed;
        for (const TableCase& c : listed)
            if (c.table == t)
                changed.insert(c.in);
        for (int b = 0; b < 256; ++b) {
            if (changed.count(b))
                continue;
            SCOPED_TRACE(testing::Message() << "table " << int(t) << " byte " << b);
            EXPECT_EQ(translateByte(static_cast<unsigned char>(b), t), b);
        }
    }
}

TEST(DosTables, SpecialCases)
{
    // The superscript rule has no inverse; double-line frames stay; plain Mazovia leaves frames.
    EXPECT_EQ(translateByte('2', DosTable::WinToMazovia), '2');
    for (unsigned char b : {0xBA, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC, 0xCE})
        EXPECT_EQ(translateByte(b, DosTable::MazoviaFrameToWin), b);
    // The frame table turns this same byte into "-"; the plain one must leave it.
    EXPECT_EQ(translateByte(0xC4, DosTable::MazoviaToWin), 0xC4);
    EXPECT_EQ(translateByte('A', DosTable::MazoviaUpper), 'A');
    EXPECT_EQ(translateByte('5', DosTable::MazoviaUpper), '5');
    EXPECT_TRUE(translateBytes(QByteArray(), DosTable::MazoviaToWin).isEmpty());
}

TEST(DosText, DecodeAndEncode)
{
    // Each byte takes two steps: 0xA7 becomes 0xBF by the table and then "ż" by Windows-1250,
    // while 0xFD becomes an ordinary "2".
    EXPECT_EQ(fromMazovia(bytes({'Z', 'a', 0xA7, 0xA2, 0x92, 0x8D, ' ', 'm', 0xFD})), QStringLiteral("Zażółć m2"));
    EXPECT_EQ(fromCp852(bytes({0x97, 'l', 'i', 0x88, 'y', ' ', 0xBD, 0xA2, 0x88, 'w'})), QStringLiteral("Śliły Żółw"));
    EXPECT_EQ(toMazovia(QStringLiteral("Łódź")), bytes({0x9C, 0xA2, 'd', 0xA6}));
    // An unknown character goes through Windows-1250 first and arrives as "?".
    EXPECT_EQ(toMazovia(QStringLiteral("a日")), QByteArray("a?"));

    // All 18 letters must survive the way out and back, since the two tables are inverse for them.
    // The digit 2 survives as well, because encoding leaves it alone and does not turn it into
    // 0xFD.
    QString all;
    for (const Letter& l : kLetters)
        all += QChar(l.ch);
    all += QStringLiteral(" abc XYZ 0123");
    EXPECT_EQ(fromMazovia(toMazovia(all)), all);
}
