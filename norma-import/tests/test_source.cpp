// How the Norma file is read: its encoding, and files that are broken or hostile.
#include "stxharness.h"

#include <QStringEncoder>

using namespace stxtest;
using normafix::Doc;
using normafix::E;

namespace {

// Feeds the importer Norma XML as raw bytes in many encodings, and as damaged or extreme
// documents, then checks either the converted estimate or the exact Polish error. Most tests build
// a Doc, turn its text into bytes and pass them to importBytes; a few hand import the Doc itself
// or write the bytes out by hand. A successful result is examined twice over where encoding
// matters: through the parsed tree under r.root() and through the raw output bytes in r.xml. The
// string below holds letters beyond ASCII, so a wrong decoding shows up as a changed name.
const QString Polish = QStringLiteral("Zażółć gęślą jaźń ŻÓŁĆ");

// Replaces the second input of the default document with one named by the Polish string. The
// position matters: expectPolishName looks for it at index 1 of the RMS elements.
Doc polishDoc()
{
    Doc d;
    d.inputs[1] = normafix::input(QStringLiteral("2"), 77, Polish, QStringLiteral("1911-01"), QStringLiteral("t"),
                                  QStringLiteral("1"));
    return d;
}

// Takes a result and a label for the failure text. ASSERT_TRUE leaves just this helper when the
// import failed, so the calling test goes on to its next encoding.
void expectPolishName(const Result& r, const char* what)
{
    ASSERT_TRUE(r.ok) << what << ": " << r.error.toStdString();
    EXPECT_EQ(at(kid(kid(r.root(), "TRMS"), "RMS", 1), "nazwa"), Polish) << what;
    // The tree check alone would pass for any output encoding the parser understands; this one
    // also fixes the bytes of the output to Windows-1250.
    EXPECT_TRUE(r.xml.contains(q7::toCp1250(Polish))) << what;
}

TEST(StxSource, EncodingFromTheDeclarationOrTheByteOrderMark)
{
    auto encoded = [](const char* name, const QString& text) {
        QStringEncoder enc(name);
        // The encoder's call operator returns a lazy proxy; building the QByteArray runs the
        // conversion. No byte order mark is written, because that needs the WriteBom flag.
        return QByteArray(enc(text));
    };
    const Doc d = polishDoc();
    expectPolishName(importBytes(q7::toCp1250(d.text(QStringLiteral("windows-1250")))), "windows-1250");
    // The encoding name in a declaration has to be matched without regard to letter case.
    expectPolishName(importBytes(q7::toCp1250(d.text(QStringLiteral("WINDOWS-1250")))), "upper case name");
    expectPolishName(importBytes(d.text(QString()).toUtf8()), "no declaration: UTF-8");
    expectPolishName(importBytes(d.text(QStringLiteral("UTF-8")).toUtf8()), "utf-8");
    expectPolishName(importBytes(QByteArray("\xEF\xBB\xBF") + d.text(QString()).toUtf8()), "utf-8 mark");
    expectPolishName(importBytes(encoded("ISO-8859-2", d.text(QStringLiteral("ISO-8859-2")))), "iso-8859-2");
    QStringEncoder le(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    expectPolishName(importBytes(QByteArray(le(d.text(QStringLiteral("UTF-16"))))), "utf-16 mark");
    // Without a mark, the declared name "UTF-16" does not tell the byte order. The reader has to
    // find it from the bytes: big-endian text starts 00 3C for "<", little-endian 3C 00.
    QStringEncoder be(QStringConverter::Utf16BE);
    expectPolishName(importBytes(QByteArray(be(d.text(QStringLiteral("UTF-16"))))), "utf-16 without mark");
}

TEST(StxSource, WithoutADeclarationTheFileIsUtf8)
{
    // A UTF-8 file without a declaration keeps its Polish names, and with them the overheads
    // found by name ("Koszty pośrednie" 65 on R and S).
    Result r = importBytes(Doc().text(QString()).toUtf8());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.error, QString());
    EXPECT_EQ(at(kid(kid(r.root(), "STRONA_TYTULOWA"), "WARTOSCI"), "wartosc"), QString());
    const pugi::xml_node r0 = kid(kid(rootChapter(r), "NARZUTY"), "NARZUT");
    EXPECT_EQ(at(r0, "symbol"), QStringLiteral("R"));
    EXPECT_EQ(at(r0, "koszty"), QStringLiteral("65"));
    const pugi::xml_node investor = kid(kid(kid(r.root(), "STRONA_TYTULOWA"), "WARTOSCI"), "KOSZTORYS_INWESTOR");
    // The investor's name contains letters outside ASCII, so it matches only if the bytes were
    // decoded as UTF-8.
    EXPECT_TRUE(at(investor, "wartosc").startsWith(QStringLiteral("Gmina Łódź"))) << at(investor, "wartosc");
}

// Each case is refused with the encoding used and the position of the first bad byte, rather than
// imported with replacement characters.
TEST(StxSource, BytesThatAreNotTextInTheirEncodingEndTheImport)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* encoding;
        // Both count from 1, and the column counts characters, not bytes: in the UTF-16 case the
        // bad unit follows a two-byte mark and six bytes of "<A>", yet its column is 4. The mark
        // itself is not counted.
        int line, column;   // of the first bad byte
    };
    const QByteArray le("\xFF\xFE", 2);
    const Case cases[] = {
        // "Zażółć" in Windows-1250 without a declaration: 0xBF is no UTF-8; "<B>Za" before it.
        {"1250 without declaration", QByteArray("<A>\n<B>Za\xBF\xF3\xB3\xE6</B></A>"), "UTF-8", 2, 6},
        {"1250 declared UTF-8", QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<A>\xB3</A>"),
         "UTF-8", 2, 4},
        {"stray continuation byte", QByteArray("<A>a\x80</A>"), "UTF-8", 1, 5},
        {"overlong slash", QByteArray("<A>\xC0\xAF</A>"), "UTF-8", 1, 4},
        {"encoded surrogate", QByteArray("<A>\xED\xA0\x80</A>"), "UTF-8", 1, 4},
        {"past U+10FFFF", QByteArray("<A>\xF4\x90\x80\x80</A>"), "UTF-8", 1, 4},
        {"cut at the end", QByteArray("<A></A>\xE2\x82"), "UTF-8", 1, 8},
        {"byte 0x98 undefined in 1250", QByteArray("<?xml version=\"1.0\" encoding=\"windows-1250\"?><A>\xB3\x98</A>"),
         "windows-1250", 1, 50},
        {"high byte in ASCII", QByteArray("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n\n<A>\xE9</A>"),
         "US-ASCII", 3, 4},
        // "<A>" then a lone high surrogate D800 before "x".
        {"lone surrogate in UTF-16", le + QByteArray("<\0A\0>\0\x00\xD8x\0<\0/\0A\0>\0", 18), "UTF-16", 1, 4},
    };
    const QString dir = testDir();
    for (const Case& c : cases) {
        Result r = importBytes(c.bytes, QStringLiteral("zly.xml"));
        EXPECT_FALSE(r.ok) << c.what;
        // The two-string arg fills %1 and %2 in one step; the later calls then fill the lowest
        // markers left, %3 with the line and %4 with the column.
        EXPECT_EQ(r.error, QStringLiteral("Niepoprawny plik XML <%1/zly.xml>: bajty niepoprawne w kodowaniu %2 "
                                          "(wiersz %3, znak %4)")
                               .arg(dir, QString::fromLatin1(c.encoding))
                               .arg(c.line)
                               .arg(c.column))
            << c.what;
    }
}

TEST(StxSource, DeclaredEncodingsAreHonoured)
{
    // The same Polish name from each encoding the file may declare or mark.
    const Doc d = polishDoc();
    auto encoded = [](const char* name, const QString& text) {
        QStringEncoder enc(name);
        return QByteArray(enc(text));
    };
    expectPolishName(importBytes(encoded("ISO-8859-2", d.text(QStringLiteral("iso-8859-2")))), "lower-case name");
    // The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 mark FF FE, so a reader
    // must test for the longer one first.
    QStringEncoder le32(QStringConverter::Utf32LE, QStringEncoder::Flag::WriteBom);
    expectPolishName(importBytes(QByteArray(le32(d.text(QStringLiteral("UTF-32"))))), "utf-32 mark");
    // Neither a mark nor a declaration is present here, so the zero bytes between the ASCII
    // characters are the one clue to the encoding.
    QStringEncoder le16(QStringConverter::Utf16LE);
    expectPolishName(importBytes(QByteArray(le16(d.text(QString())))), "utf-16 without mark or declaration");

    // Latin-1 holds "ó" but not "ż": a file declared Latin-1 is read as Latin-1.
    Doc latin;
    latin.inputs[1] = normafix::input(QStringLiteral("2"), 77, QStringLiteral("Król"), QStringLiteral("1"),
                                      QStringLiteral("t"), QStringLiteral("1"));
    // In Latin-1 "ó" is the single byte F3, which followed by "l" is not valid UTF-8; the import
    // succeeds only because the declaration is followed.
    Result r = importBytes(latin.text(QStringLiteral("ISO-8859-1")).toLatin1());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(at(kid(kid(r.root(), "TRMS"), "RMS", 1), "nazwa"), QStringLiteral("Król"));

    // A single-byte file that declares UTF-16 contradicts itself.
    const QString dir = testDir();
    // The declaration can be read at all only because the file has one byte per character, which
    // disproves the UTF-16 it names.
    r = importBytes(q7::toCp1250(d.text(QStringLiteral("UTF-16"))), QStringLiteral("sprzeczny.xml"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("Kodowanie <UTF-16> pliku <") + dir
                           + QStringLiteral("/sprzeczny.xml> nie odpowiada jego zawartości"));
}

TEST(StxSource, CharactersOutsideTheCodePageComeThroughAsReferences)
{
    Doc d;
    d.inputs[1] = normafix::input(QStringLiteral("2"), 77, QStringLiteral("Stal €→✓ m²"), QStringLiteral("1"),
                                  QStringLiteral("t"), QStringLiteral("1"));
    // The input goes in as UTF-8 because the arrow and the tick have no Windows-1250 byte and
    // would be lost before the importer saw them.
    Result r = importBytes(d.text(QStringLiteral("UTF-8")).toUtf8());
    ASSERT_TRUE(r.ok) << r.error;
    // The euro sign is in Windows-1250; the arrow, the tick and the square are not, and the
    // estimate's text holds them as references (once "?").
    EXPECT_TRUE(r.xml.contains("Stal \x80&#8594;&#10003; m&#178;")) << r.xml.toStdString();
    // Parsing the output turns the references back into characters, so the name comes out
    // unchanged although the bytes differ.
    EXPECT_EQ(at(kid(kid(r.root(), "TRMS"), "RMS", 1), "nazwa"), QStringLiteral("Stal €→✓ m²"));
}

TEST(StxSource, UnknownEncodingIsRefused)
{
    const QString dir = testDir();
    // The name is unknown whatever the content, so it does not matter that toLatin1 cannot keep
    // the Polish letters of the document. The error repeats the name as declared.
    Result r = importBytes(Doc().text(QStringLiteral("x-klingon")).toLatin1(), QStringLiteral("obcy.xml"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("Nieobsługiwane kodowanie <x-klingon> pliku <") + dir
                           + QStringLiteral("/obcy.xml>"));
}

TEST(StxSource, BrokenFilesGiveAReason)
{
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const QByteArray good = q7::toCp1250(Doc().text());
    // The binary case gives its length of 8 because its first byte is zero; without it the array
    // would be empty and repeat the first case.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"cut short", good.left(good.size() / 2)},
        {"not xml", QByteArray("To nie jest plik XML")},
        {"binary", QByteArray("\x00\x01\x02\xFF\xFE\x00<\x00", 8)},
        {"mismatched tags", QByteArray("<?xml version=\"1.0\"?><A><B></A></B>")},
    };
    for (const Case& c : cases) {
        Result r = importBytes(c.bytes);
        EXPECT_FALSE(r.ok) << c.what;
        // Just the fixed beginning and the presence of a row number are compared, which leaves the
        // parser's reason and the exact position free to differ.
        EXPECT_TRUE(r.error.startsWith(QStringLiteral("Niepoprawny plik XML <"))) << c.what << ": " << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QStringLiteral("(wiersz "))) << c.what;
    }
}

TEST(StxSource, DeepNestingOutsideTheChaptersIsHarmlessUpToTheDepthOfAnyXmlRead)
{
    // Levels inside the header: nothing the conversion reads. As deep as any XML is read, they
    // change nothing; two hundred thousand are refused as any document that deep, in Polish.
    auto nestedInHeader = [](int levels) {
        QString text = Doc().text();
        // The opening and closing tags are balanced and add no line break, so the document stays
        // well formed and the whole run lies on one row.
        text.replace(QStringLiteral("<NAGLOWEK>"),
                     QStringLiteral("<NAGLOWEK>") + QStringLiteral("<a>").repeated(levels) + QStringLiteral("</a>").repeated(levels));
        return q7::toCp1250(text);
    };
    // The two levels taken off leave room for the elements that enclose the run, so the document
    // reaches the depth limit without passing it.
    Result r = importBytes(nestedInHeader(XmlMaxDepth - 2));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(kids(kid(r.root(), "TRMS")).size(), 3u);
    r = importBytes(nestedInHeader(200000), QStringLiteral("gleboki.xml"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("Zbyt głębokie zagnieżdżenie węzłów <a> (więcej niż 512 poziomów) w pliku <")))
        << r.error;
    EXPECT_TRUE(r.error.endsWith(QStringLiteral("gleboki.xml>, wiersz 3"))) << r.error;
}

TEST(StxSource, EntitiesAreNotExpanded)
{
    QString text = Doc().text();
    const QString dtd = QStringLiteral(
        "<!DOCTYPE KOSZTORYS_NORMA [\n"
        "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
        "<!ENTITY file SYSTEM \"file:///etc/passwd\">\n"
        "]>\n");
    // A document type has to stand after the XML declaration and before the root element, hence
    // the insertion right in front of the root tag.
    text.insert(text.indexOf(QStringLiteral("<KOSZTORYS_NORMA>")), dtd);
    // Entity c refers to b repeatedly and b to a, so expansion would multiply the text; the file
    // entity would pull in a local file. If the default document stopped using this name, nothing
    // would be replaced and the last check would fail.
    text.replace(QStringLiteral("<Nazwa>robotnicy</Nazwa>"), QStringLiteral("<Nazwa>&c;&file;</Nazwa>"));
    Result r = importBytes(q7::toCp1250(text));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(at(kid(kid(r.root(), "TRMS"), "RMS", 0), "nazwa"), QStringLiteral("&c;&file;"));
}

TEST(StxSource, CharacterReferencesIncludingNul)
{
    Doc d;
    d.inputs[0] = normafix::input(QStringLiteral("1"), 82, QString(), QString(), QStringLiteral("r-g"),
                                  QStringLiteral("1"));
    // raw puts the string into the element as it stands, so the references reach the importer as
    // references. &#x142; is hexadecimal for ł, while &#243; and &#378; are decimal for ó and ź.
    d.inputs[0].children[0].raw(QStringLiteral("A&#0;B &#x142;&#243;d&#378;"));
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    // A reference to NUL is no character: it stays text, and nothing cuts the
    // zero-terminated answer short.
    EXPECT_TRUE(r.xml.endsWith("</KOSZTORYS>\r"));
    EXPECT_EQ(at(kid(kid(r.root(), "TRMS"), "RMS", 0), "nazwa"), QStringLiteral("A&#0;B łódź"));
}

TEST(StxSource, LongTextsAndManyInputs)
{
    Doc d;
    const QString longName(100000, u'ż');
    d.inputs[1] = normafix::input(QStringLiteral("2"), 77, longName, QStringLiteral("1"), QStringLiteral("t"),
                                  QStringLiteral("1"));
    // The loop adds 3000 inputs, i from 10 to 3009. With the three of the default document that
    // makes the 3003 lines expected below.
    for (int i = 10; i < 3010; ++i)
        d.inputs.push_back(normafix::input(QString::number(i), 77, QStringLiteral("m%1").arg(i), QStringLiteral("5"),
                                           QStringLiteral("kg"), QStringLiteral("1")));
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    const auto lines = kids(kid(r.root(), "TRMS"));
    ASSERT_EQ(lines.size(), 3003u);
    EXPECT_EQ(at(lines[1], "nazwa"), longName);
    // All the added inputs carry the same "5", so a suffix has to tell them apart; the last of the
    // 3000 ends in 2999.
    EXPECT_EQ(at(lines.back(), "kod"), QStringLiteral("5-2999"));
}

}
