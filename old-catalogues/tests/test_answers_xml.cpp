// Every answer that the library gives with a code >= 0 is whole, well-formed XML, whatever
// bytes the catalogue's titles, questions, variant texts, symbol and list hold.
#include "q7oldharness.h"

#include <QXmlStreamReader>

using namespace oldtest;

namespace {

// The bytes of a literal, 0 bytes included.
template <size_t N>
QByteArray raw(const char (&s)[N])
{
    // The array's length is known at compile time, so a 0 byte inside does not end the text as it
    // would with a plain char pointer. N - 1 leaves out the closing 0 of the literal.
    return QByteArray(s, qsizetype(N - 1));
}

// An empty text when xml is well-formed, else the reader's complaint.
std::string xmlProblem(const QString& xml)
{
    QXmlStreamReader r(xml);
    // The reader also counts as at its end once it meets an error, so the loop stops on malformed
    // text too.
    while (!r.atEnd())
        r.readNext();
    return r.hasError() ? r.errorString().toStdString() + " at " + std::to_string(r.characterOffset()) : std::string();
}

class AnswersXml : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = q7test::freshDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        setFolder(QStringLiteral("KNR"), dir);
    }
    // Set up before SetUp() runs, so the library is already loaded when the KNR folder is written;
    // the folder must therefore take effect without a reload.
    Lib& lib = Lib::get();
    QString dir;
};

}

TEST_F(AnswersXml, ControlCharactersInCatalogueTextsBecomeBlanks)
{
    // Byte 0 and other control bytes in a chapter title, a position title, a question text
    // and the texts of both kinds of variants.
    knrfix::Catalogue c;
    c.symbol = QStringLiteral("KC");
    // The literals are split after the escapes so that letters such as a and c are not read as
    // further hex digits.
    c.qst = raw("0 1 szt. Nak\x92" "ady\r\n4 2.5 m2 Pyt\x01" "anie\x00" "cztery\x1b\r\n");
    c.records[1].title = raw("Rozdzia\x92\x00" "pierwszy");
    c.records[1].question = 4;
    c.records[101].title = "Tablica";
    knrfix::Record pos;
    // Each control byte becomes one blank and none is dropped or merged: the 0 and 7 after "Wykop"
    // give two blanks, and the 0x0c gives one, which makes "Wykop  r czny".
    pos.title = raw("Wykop\x00\x07r\x0c" "czny");
    pos.question = 4;
    pos.R = {{101, 0, 1.5}};
    pos.M = {{77, 0, 2.0}};
    pos.program = bytes({1, 1, 4, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})   // set A with question 4
                  + bytes({60, 1}) + knrfix::Short(raw("a\x00" "b"))   // "<" variant
                  + bytes({80, 1, 0xEE}) + "W\x01" "ar" + bytes({0, 1, 0, 0, 1, 0});
    c.records[10101] = pos;
    c.Write(dir);

    const int h = lib.open(QStringLiteral("KC"), dir);
    ASSERT_GE(h, 0) << lib.message().toStdString();
    QString level, chapter, position;
    // Level 0 lists the chapters, while level 101 lists what table 0101 holds, so the position's
    // title is checked both there and in the position itself.
    ASSERT_EQ(lib.level(h, 0, level), 0);
    ASSERT_EQ(lib.level(h, 101, chapter), 0);
    ASSERT_EQ(lib.pos(h, 10101, position), 0);
    for (const QString* x : {&level, &chapter, &position}) {
        EXPECT_EQ(xmlProblem(*x), "") << x->toStdString();
        // Stricter than the parse above: a tab is legal in XML but is refused here, so line ends
        // are the only control characters allowed.
        for (QChar ch : *x)
            EXPECT_TRUE(ch.unicode() >= 32 || ch == u'\n' || ch == u'\r') << int(ch.unicode());
    }
    EXPECT_TRUE(level.contains(u"<TYTUL>Rozdział pierwszy</TYTUL>"_qs)) << level.toStdString();
    EXPECT_TRUE(level.contains(u"pytanie=\"Pyt anie cztery\""_qs)) << level.toStdString();
    // The closing tag shows that a 0 byte in a title did not cut the answer short.
    EXPECT_TRUE(level.endsWith(u"</POZIOM>"_qs));
    EXPECT_TRUE(chapter.contains(u"<TYTUL>Wykop  r czny</TYTUL>"_qs)) << chapter.toStdString();
    EXPECT_TRUE(position.contains(u"<TYTUL>Wykop  r czny</TYTUL>"_qs)) << position.toStdString();
    EXPECT_TRUE(position.contains(u"dodatek=\"\" pytanie=\"Pyt anie cztery\""_qs)) << position.toStdString();
    EXPECT_TRUE(position.contains(u"pytanie=\"a b\" dodatek=\"a b\""_qs)) << position.toStdString();
    EXPECT_TRUE(position.contains(u"pytanie=\"W ar\" dodatek=\"W ar\""_qs)) << position.toStdString();
    EXPECT_TRUE(position.endsWith(u"</POZYCJA>"_qs));
}

// The two symbols cover the five characters that XML escapes. The symbol is also part of the file
// names, so it has to be used unescaped for finding files and escaped in the answers.
TEST_F(AnswersXml, SymbolIsEscapedInTheBasis)
{
    const std::pair<QString, QString> cases[] = {{u"K\"1"_qs, u"K&quot;1"_qs}, {u"K<&>'"_qs, u"K&lt;&amp;&gt;&apos;"_qs}};
    for (const auto& [symbol, escapedSymbol] : cases) {
        knrfix::Catalogue c = standardCatalogue();
        c.symbol = symbol;
        c.Write(dir);
        const int h = lib.open(symbol, dir);
        ASSERT_GE(h, 0) << lib.message().toStdString();
        QString level, position;
        ASSERT_EQ(lib.level(h, 1, level), 0);
        ASSERT_EQ(lib.pos(h, 10101, position), 0);
        const QString escaped = u"katalog=\""_qs + escapedSymbol + u'"';
        for (const QString* x : {&level, &position}) {
            EXPECT_EQ(xmlProblem(*x), "") << x->toStdString();
            EXPECT_TRUE(x->contains(escaped)) << x->toStdString();
        }
        char* out = nullptr;
        setFolder(QStringLiteral("TXT"), dir);
        knrfix::WriteFile(dir + u'/' + symbol + u".txt"_qs, "Linia\r\n");
        // This entry reports success with 1, whereas the level and position calls above give 0.
        ASSERT_EQ(lib.getKnrText(q7::toCp1250(symbol).constData(), "", &out), 1);
        const QString html = q7::fromCp1250(lib.take(out));
        EXPECT_TRUE(html.contains(u"<TITLE> Katalog "_qs + escapedSymbol + u"</TITLE>"_qs)) << html.toStdString();
    }
}

// A list that does not parse must be refused whole: -1, no text and a message naming the file. The
// accepted case has double quotes inside a single-quoted value, which must come back as &quot;
// because the answer puts its values in double quotes.
TEST_F(AnswersXml, CatalogueListThatIsNoXmlIsRefusedAndQuotesStayInTheirValues)
{
    writeStandard(dir);
    struct Case { QByteArray list; bool ok; const char* what; };
    const Case cases[] = {
        {"<KATALOGI><KATALOG symbol=\"K1\" opis=\"a\x01" "b\"/></KATALOGI>", false, "control byte"},
        {"<KATALOGI><KATALOG symbol=\"K1\" opis=\"a & b\"/></KATALOGI>", false, "bare ampersand"},
        {"<KATALOGI><KATALOG symbol=\"K1\" opis=\"a < b\"/></KATALOGI>", false, "angle bracket"},
        {"<KATALOGI><KATALOG symbol=\"K1\"/></KATALOGI><KATALOGI/>", false, "two roots"},
        {"<KATALOGI><KATALOG symbol=\"K1\" opis='M\xF3wi \"tak\"' wydawca=\"A &amp; B\"/></KATALOGI>", true, "quotes"},
    };
    for (const Case& c : cases) {
        knrfix::WriteFile(dir + u"/katalogi.xml"_qs, c.list);
        char* out = nullptr;
        const int r = lib.getKnrList(&out);
        // Taken before the result is looked at, so the text is given back in the refused cases as
        // well.
        const QByteArray xml = lib.take(out);
        const QString message = lib.message();
        if (!c.ok) {
            EXPECT_EQ(r, -1) << c.what;
            EXPECT_TRUE(xml.isEmpty()) << c.what;
            EXPECT_TRUE(message.contains(u"katalogi.xml"_qs, Qt::CaseInsensitive)) << c.what << message.toStdString();
            continue;
        }
        ASSERT_EQ(r, 0) << c.what << message.toStdString();
        // Decoded first because the reader needs Unicode, while the two checks below compare the
        // raw CP1250 bytes, where \xF3 is ó.
        EXPECT_EQ(xmlProblem(q7::fromCp1250(xml)), "") << xml.toStdString();
        EXPECT_TRUE(xml.contains("opis=\"M\xF3wi &quot;tak&quot;\"")) << xml.toStdString();
        EXPECT_TRUE(xml.contains("wydawca=\"A &amp; B\"")) << xml.toStdString();
    }
}
