// Position answers through the library's entries: golden texts.
#include "q7oldharness.h"

using namespace oldtest;

namespace {

// Unlike a level answer, the expected head already includes the opening POZYCJA tag; each case
// adds the body and the closing tag.
const QString Head = QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\n\r<POZYCJA>\n\r");

class Position : public ::testing::Test {
protected:
    // The folder belongs to the running test. A failed ASSERT in SetUp keeps the test body from
    // running, so no test works with a negative h.
    void SetUp() override
    {
        dir = q7test::freshDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        writeStandard(dir);
        h = lib.open(QStringLiteral("K1"), dir);
        ASSERT_GE(h, 0) << lib.message().toStdString();
    }
    Lib& lib = Lib::get();
    QString dir;
    int h = -1;
};

}

TEST_F(Position, ListElementsGiveTitleAndBasisOnly)
{
    // The number is padded to six digits in tabela: 5 becomes 000005 and 101 becomes 000101. 10100
    // is typed "pozycja", yet like the list elements it gets no questions or rows.
    struct Case { int no; QString body; };
    const Case cases[] = {
        {5, u"<TYTUL>Element 5</TYTUL>\n\r<PODSTAWA katalog=\"K1\" tabela=\"000005\" typ=\"spis\"></PODSTAWA>\n\r"_qs},
        {101, u"<TYTUL>Wykopy</TYTUL>\n\r<PODSTAWA katalog=\"K1\" tabela=\"000101\" typ=\"spis\"></PODSTAWA>\n\r"_qs},
        {10100, u"<TYTUL>Opis tablicy</TYTUL>\n\r<PODSTAWA katalog=\"K1\" tabela=\"010100\" typ=\"pozycja\"></PODSTAWA>\n\r"_qs},
    };
    for (const Case& c : cases) {
        QString xml;
        EXPECT_EQ(lib.pos(h, c.no, xml), 0) << c.no;
        EXPECT_EQ(xml, Head + c.body + u"</POZYCJA>"_qs) << c.no;
        EXPECT_TRUE(lib.message().isEmpty()) << c.no;
    }
}

TEST_F(Position, AllParts)
{
    // R 2, M 3: set A with R bit 1 and M bit 2 is rows 1 and 2 + 2 = 4; "=" over U = 0 + 2 + 3
    // rows; the row-set entry R 2 and M 1 is rows 2 and 3; the selection of kind 3 over rows
    // 1..2 is 2 + 1, 2 + 2.
    QString xml;
    ASSERT_EQ(lib.pos(h, 10101, xml), 0) << lib.message().toStdString();
    // The whole answer is compared, so irregular details count: the first NAKVAR has dodatek
    // before pytanie and the later ones after it, and no line break stands between the "Wariant A"
    // entry and NAKSEL. The five NAK rows are numbered 1 to 5 in the lists, so the two "=" texts
    // take the next numbers, 6 and 7.
    const QString want = Head
        + u"<TYTUL>Wykop &amp; &lt;ręczny&gt;</TYTUL>\n\r"
          "<PODSTAWA katalog=\"K1\" tabela=\"010101\" typ=\"pozycja\"></PODSTAWA>\n\r"
          "<TOBM>\n\r<OBM pytanie_kod=\"4\" grupa=\"1\" pytanie=\"Powierzchnia wykopu\" jm_kod=\"50\" normatyw=\"2.50\"></OBM>\n\r</TOBM>\n\r"
          "<TNAK>\n\r"
          "<NAK typ=\"10\" kod=\"101\" lokalny=\"0\"  norma=\"1.50\" jm=\"0\" flagi=\"16\" znak=\" \" grupa=\"1\"></NAK>\n\r"
          "<NAK typ=\"10\" kod=\"102\" lokalny=\"0\"  norma=\"2.00\" jm=\"0\" flagi=\"16\" znak=\" \" grupa=\"1\"></NAK>\n\r"
          "<NAK typ=\"20\" kod=\"1000001-1\" lokalny=\"0\"  norma=\"0.25\" jm=\"0\" flagi=\"16\" znak=\" \" grupa=\"1\"></NAK>\n\r"
          "<NAK typ=\"20\" kod=\"1000002-2\" lokalny=\"0\"  norma=\"3.00\" jm=\"0\" flagi=\"16\" znak=\" \" grupa=\"1\"></NAK>\n\r"
          "<NAK typ=\"20\" kod=\"****012-***\" lokalny=\"3\"  norma=\"1.00\" jm=\"0\" flagi=\"49168\" znak=\" \" grupa=\"1\"></NAK>\n\r"
          "</TNAK>\n\r"
          "<NAKVAR lista=\"1,4\" dodatek=\"\" pytanie=\"Powierzchnia wykopu\"></NAKVAR>\n\r"
          "<NAKVAR lista=\"1,2,3,4,5,6\" pytanie=\"ab\" dodatek=\"ab\"></NAKVAR>\n\r"
          "<NAKVAR lista=\"1,2,3,4,5,7\" pytanie=\"cd\" dodatek=\"cd\"></NAKVAR>\n\r"
          "<NAKGRP lista=\"1\" pytanie=\"montaż\" dodatek=\"montaż\"></NAKGRP>\n\r"
          "<NAKGRP lista=\"2\" pytanie=\"rozbiórka\" dodatek=\"rozbiórka\"></NAKGRP>\n\r"
          "<NAKVAR lista=\"2,3\" pytanie=\"Wariant A\" dodatek=\"Wariant A\"></NAKVAR>"
          "<NAKSEL lista=\"3,4\"></NAKSEL>\n\r"
          "</POZYCJA>"_qs;
    EXPECT_EQ(xml, want);
    EXPECT_TRUE(lib.message().isEmpty());
}

TEST_F(Position, EqualsVariantOverTwoRows)
{
    // R 1 + M 1 = U 2: the text's list is 1, 2 and U + 1.
    QString xml;
    ASSERT_EQ(lib.pos(h, 10103, xml), 0);
    // Matching through to the closing tag also shows that nothing follows the variant in this
    // position.
    EXPECT_TRUE(xml.contains(u"<NAKVAR lista=\"1,2,3\" pytanie=\"x\" dodatek=\"x\"></NAKVAR>\n\r</POZYCJA>"_qs)) << xml.toStdString();
    EXPECT_TRUE(xml.contains(u"<OBM pytanie_kod=\"7\" grupa=\"1\" pytanie=\"Objętość &amp; &lt;gruntu&gt;\" jm_kod=\"60\" normatyw=\"1.00\"></OBM>"_qs));
}

TEST_F(Position, CodesAndMessages)
{
    // An absent position answers -67 with an empty message; a record that is there but cannot be
    // decoded answers -1 with a text.
    struct Case { int no; int result; QString message; };
    const Case cases[] = {
        {10102, -67, {}},
        {999999, -67, {}},
        {-5, -67, {}},
        {10104, -1, u"Kod wyboru poza dopuszczalnym zakresem"_qs},
    };
    for (const Case& c : cases) {
        // Starts non-empty so that each failing call is seen to clear it.
        QString xml = u"x"_qs;
        EXPECT_EQ(lib.pos(h, c.no, xml), c.result) << c.no;
        EXPECT_TRUE(xml.isEmpty()) << c.no;
        EXPECT_EQ(lib.message(), c.message) << c.no;
    }
    QString xml;
    EXPECT_EQ(lib.pos(h, 10301, xml), -1);   // length byte 0
    EXPECT_TRUE(lib.message().contains(u"długość 0"_qs));
    EXPECT_EQ(lib.pos(h + 1000, 10101, xml), -1);   // a handle never given out
    EXPECT_TRUE(lib.message().contains(u"Niepoprawny numer katalogu"_qs));
}

TEST_F(Position, DecodingMessagesComeWithTheAnswer)
{
    knrfix::Catalogue c = standardCatalogue();
    c.symbol = QStringLiteral("MSG");
    // These program bytes decode with a complaint that does not stop the answer: the result is 0,
    // the rows are kept, no variants follow them, and the message holds two texts joined by
    // "\n\r".
    c.records[10101].program = bytes({10, 7, 0});
    // The standard catalogue has no 010102, so the record is copied from 010103 and then given a
    // program of its own.
    c.records[10102] = c.records[10103];
    c.records[10102].program = bytes({99});
    writeStandard(dir, c);
    const int m = lib.open(QStringLiteral("MSG"), dir);
    ASSERT_GE(m, 0);
    QString xml;
    EXPECT_EQ(lib.pos(m, 10101, xml), 0);
    EXPECT_TRUE(xml.endsWith(u"</TNAK>\n\r</POZYCJA>"_qs)) << xml.toStdString();
    // Each message has to be read before the next call to pos, which brings its own.
    EXPECT_EQ(lib.message(), u"Wariant 10\n\rNiezerowy status (1) dekompresji danych z tabeli KNR_"_qs);
    EXPECT_EQ(lib.pos(m, 10102, xml), 0);
    EXPECT_TRUE(xml.contains(u"<TNAK>"_qs));
    EXPECT_EQ(lib.message(), u"Błąd (0) dekompresji danych z tabeli katalogu"_qs);
}

TEST_F(Position, QuestionOutsideTheTableGivesAnEmptyQuestion)
{
    knrfix::Catalogue c = standardCatalogue();
    c.symbol = QStringLiteral("OUT");
    // No question in the table has the code 200. The answer keeps that code but has an empty text,
    // unit 0 and norm 0.00, and the result stays 0.
    c.records[10101].question = 200;
    c.records[10101].program = bytes({0});
    writeStandard(dir, c);
    const int m = lib.open(QStringLiteral("OUT"), dir);
    QString xml;
    ASSERT_EQ(lib.pos(m, 10101, xml), 0);
    EXPECT_TRUE(xml.contains(u"<TOBM>\n\r<OBM pytanie_kod=\"200\" grupa=\"1\" pytanie=\"\" jm_kod=\"0\" normatyw=\"0.00\"></OBM>\n\r</TOBM>"_qs))
        << xml.toStdString();
}
