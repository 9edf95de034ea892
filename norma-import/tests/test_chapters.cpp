// Chapters, positions, their measurement, input rows and coefficients.
#include "stxharness.h"

#include <functional>

using namespace stxtest;
using normafix::Doc;
using normafix::E;

namespace {

// A document whose only chapter holds the given children.
Doc withChapter(std::vector<E> children)
{
    // Starts from the complete default document and replaces only its chapters, so rows in these
    // tests can refer to the inputs 1 to 3 and the overheads stay valid.
    Doc d;
    E ch(QStringLiteral("DZIAL"));
    ch.ct(QStringLiteral("NazwaDzialu"), QStringLiteral("Dział 1"));
    // The vector is the function's own copy, so its elements can be moved into the chapter. Their
    // order is kept, which the tests on misplaced rows rely on.
    for (E& c : children)
        ch.c(std::move(c));
    d.chapters = {std::move(ch)};
    return d;
}

// A valid position by default, so a test passes only the value it is about. The arguments are
// texts to let malformed numbers through.
E pos(const QString& unit = QStringLiteral("60"), const QString& quantity = QStringLiteral("2"),
      const QString& multiplicity = QStringLiteral("1"))
{
    return normafix::position(QStringLiteral("KNR 2-02 0101-01"), QStringLiteral("Pozycja"), unit, quantity,
                              multiplicity);
}

// Compares complete lists in writing order, so an added, missing or reordered attribute fails as
// well as a wrong value.
TEST(StxPositions, PositionElementByElement)
{
    Result r = import(Doc());
    ASSERT_TRUE(r.ok) << r.error;
    const pugi::xml_node ch = chapter(r);
    EXPECT_EQ(attrPairs(ch), QStringList({"typ=ROZDZIAL"}));
    EXPECT_EQ(names(ch), QStringList({"TYTUL", "ELEMENT"}));
    EXPECT_EQ(GetXmlNodeText(kid(ch, "TYTUL")), QStringLiteral("Roboty ziemne"));

    const pugi::xml_node p = position(r);
    EXPECT_EQ(attrPairs(p), QStringList({"typ=POZYCJA", "rodzaj=STANDARDOWA"}));
    EXPECT_EQ(names(p), QStringList({"PODSTAWA", "TYTUL", "TOBM", "TNAK"}));
    // The catalogue text is split into two: from KNR 2-02 0101-01 the last part loses its dash and
    // becomes the table 010101.
    EXPECT_EQ(attrPairs(kid(p, "PODSTAWA")), QStringList({"katalog=KNR 2-02", "tabela=010101"}));
    EXPECT_EQ(GetXmlNodeText(kid(p, "TYTUL")), QStringLiteral("Wykop"));
    const auto obm = kids(kid(p, "TOBM"));
    ASSERT_EQ(obm.size(), 1u);
    EXPECT_EQ(attrPairs(obm[0]),
              QStringList({"pytanie_kod=0", "pytanie=Obmiar", "jm_kod=60", "normatyw=1", "obmiar=10.5"}));
    const auto naks = kids(kid(p, "TNAK"));
    // Must be an assertion that ends the test, because the lines below index the vector.
    ASSERT_EQ(naks.size(), 3u);
    // Input 1 has type 82 and no idxETO; it comes out as typ 10 with the code 001-0. The norm 2.5
    // is from the row, while the price 25.5 is from the register.
    EXPECT_EQ(attrPairs(naks[0]), QStringList({"typ=10", "kod=001-0", "lokalny=2", "stary_kod=001-0", "norma=2.5",
                                               "stara_norma=2.5", "stara_jm=149", "flagi=16", "grupa=1",
                                               "cena=25.5"}));
    // The code is made from idxETO: 1911-01 becomes 1911001-0, the part after the dash being
    // widened to three digits. Type 77 comes out as typ 20.
    EXPECT_EQ(attrPairs(naks[1]), QStringList({"typ=20", "kod=1911001-0", "lokalny=2", "stary_kod=1911001-0",
                                               "norma=0.125", "stara_norma=0.125", "stara_jm=34", "flagi=16",
                                               "grupa=1", "cena=410.00"}));
    EXPECT_EQ(at(naks[2], "kod"), QStringLiteral("0399001-0"));
    EXPECT_EQ(at(naks[2], "stara_jm"), QStringLiteral("148"));
}

TEST(StxPositions, CatalogueAndTable)
{
    struct Case {
        QString name, katalog, tabela;
    };
    // The expected values fit a split at the last blank of the trimmed name, with only the digits
    // kept from the right-hand part. So z.o.2.11 gives 211, and the trailing blank of the second
    // name does not count. A name without an inner blank has an empty catalogue, and KNR2-02 gives
    // 202.
    const Case cases[] = {
        {"KNR 2-02 0101-01", "KNR 2-02", "010101"},
        {"KNR-W 2-18 0511/03 ", "KNR-W 2-18", "051103"},
        {"KNNR 1 0202-04 z.o.2.11", "KNNR 1 0202-04", "211"},
        {"KNR2-02", "", "202"},
    };
    for (const Case& c : cases) {
        Result r = import(withChapter({normafix::position(c.name, "x", "60", "1")}));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(attrPairs(kid(position(r), "PODSTAWA")),
                  QStringList({"katalog=" + c.katalog, "tabela=" + c.tabela}))
            << c.name;
    }
}

TEST(StxPositions, OwnPositionIsMarkedWhereTheReaderLooks)
{
    // A null name and one of blanks only must both count as no catalogue. The mark wlasna is
    // expected on PODSTAWA, while the attributes of the position itself stay as for a catalogue
    // position.
    for (const QString& name : {QString(), QStringLiteral("   ")}) {
        Result r = import(withChapter({normafix::position(name, "x", "60", "1")}));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(attrPairs(position(r)), QStringList({"typ=POZYCJA", "rodzaj=STANDARDOWA"}));
        EXPECT_EQ(attrPairs(kid(position(r), "PODSTAWA")),
                  QStringList({"katalog=Pozycja", QStringLiteral("tabela=własna"), "wlasna=TAK"}));
    }
}

TEST(StxPositions, MeasurementUnits)
{
    // A warning, not a failure: the import succeeds and the text arrives in the same error field.
    const QString unknown = QStringLiteral("W kosztorysie wystąpiły nieznane jednostki obmiaru.\n\rPrzyjęto 1 kpl.");
    struct Case {
        QString norma;
        QString jm, question, warning;
    };
    // The numbers 101 and 105 both lead to unit 20 and differ only in the question, so both
    // attributes are checked. A number with no usable unit falls back to 90 with the warning.
    const Case cases[] = {
        {"101", "20", QStringLiteral("Ilość odcinków"), ""},
        {"108", "90", QStringLiteral("Ilość pomiarów"), ""},
        {"105", "20", "Obmiar", ""},
        {"50", "50", "Obmiar", ""},
        {"0", "90", "Obmiar", unknown},
        {"", "90", "Obmiar", unknown},
        // A number the unit table has no symbol for would leave an estimate that cannot open.
        {"7", "90", "Obmiar", unknown},
    };
    for (const Case& c : cases) {
        Result r = import(withChapter({pos(c.norma)}));
        ASSERT_TRUE(r.ok) << c.norma.toStdString() << ": " << r.error.toStdString();
        const pugi::xml_node obm = kid(kid(position(r), "TOBM"), "OBM");
        EXPECT_EQ(at(obm, "jm_kod"), c.jm) << c.norma.toStdString();
        EXPECT_EQ(at(obm, "pytanie"), c.question) << c.norma.toStdString();
        // Checked for known units too, where the text must be empty, so a needless warning also
        // fails.
        EXPECT_EQ(r.error, c.warning) << c.norma.toStdString();
    }

    // A position without any unit number is treated as one with 0.
    E p(QStringLiteral("POZYCJA"));
    // This position has no Opisy element at all, so the catalogue name and the description are
    // missing along with the unit.
    p.c(E(QStringLiteral("WartosciPoz")).ct(QStringLiteral("WartObmiaru"), QStringLiteral("3")));
    Result r = import(withChapter({p}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(at(kid(kid(position(r), "TOBM"), "OBM"), "jm_kod"), QStringLiteral("90"));
    EXPECT_EQ(r.error, unknown);
}

TEST(StxPositions, BadPositionValuesFail)
{
    struct Case {
        E position;
        QString message;
    };
    // Each case spoils one value and leaves the others valid, so the message can come from that
    // value alone. 175 is the first number above the range. A decimal comma is rejected, not read
    // as a point.
    const Case cases[] = {
        {pos("175"), QStringLiteral("Numer jednostki obmiaru <175> spoza zakresu 0..174")},
        {pos("-3"), QStringLiteral("Numer jednostki obmiaru <-3> spoza zakresu 0..174")},
        {pos("m3"), QStringLiteral("Niepoprawny numer jednostki obmiaru <m3>")},
        {pos("60", "1,5"), QStringLiteral("Niepoprawna wartość obmiaru <1,5>")},
        {pos("60", "2", "dwa"), QStringLiteral("Niepoprawna krotność pozycji <dwa>")},
    };
    for (const Case& c : cases) {
        Result r = import(withChapter({c.position}));
        EXPECT_FALSE(r.ok) << c.message.toStdString();
        EXPECT_EQ(r.error, c.message);
    }
}

// Empty is not malformed: the quantity becomes 0, and an empty multiplicity acts like 1 and writes
// no coefficient.
TEST(StxPositions, EmptyQuantityAndMultiplicity)
{
    Result r = import(withChapter({pos("60", "", "")}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(at(kid(kid(position(r), "TOBM"), "OBM"), "obmiar"), QStringLiteral("0"));
    EXPECT_TRUE(kid(position(r), "WSPOLCZYNNIKI").empty());
}

// ---- Input rows ----------------------------------------------------------------------------

TEST(StxInputRows, FlagsAndMarks)
{
    struct Case {
        E row;
        QString flags, sign;
    };
    // The flags are sums on top of 16. A WliczDoPomocn of 0 or empty adds 1048576, giving 1048592.
    // PomLiczOd 77 adds 4096, giving 4112, and 82 adds 12288, so the fourth case is 16 + 1048576 +
    // 12288 = 1060880. CaloscInw 1 leaves the flags alone and sets the sign I.
    const Case cases[] = {
        {normafix::row("2", "1"), "16", ""},
        {normafix::row("2", "1", "0", "0"), "1048592", ""},
        {normafix::row("2", "1", "0", "1", "77"), "4112", ""},
        {normafix::row("2", "1", "0", "", "82"), "1060880", ""},
        {normafix::row("2", "1", "1"), "16", "I"},
    };
    for (const Case& c : cases) {
        Result r = import(withChapter({pos(), c.row}));
        ASSERT_TRUE(r.ok) << r.error;
        const pugi::xml_node nak = kid(kid(position(r), "TNAK"), "NAK");
        EXPECT_EQ(at(nak, "flagi"), c.flags);
        EXPECT_EQ(at(nak, "znak"), c.sign);
        // Tells an absent attribute from one written with an empty value, which comparing the
        // texts alone need not do.
        EXPECT_EQ(nak.attribute("znak").empty(), c.sign.isEmpty());
    }
}

TEST(StxInputRows, RowWithoutNormHasNoNormAttributes)
{
    // Built by hand because normafix::row() always writes a NormaZuzycia element. Without it
    // lokalny, norma and stara_norma are all left out, and the missing WliczDoPomocn keeps the
    // flags at 16.
    E row(QStringLiteral("RMS_POZ"));
    row.a(QStringLiteral("id"), QStringLiteral("3"));
    Result r = import(withChapter({pos(), row}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(attrPairs(kid(kid(position(r), "TNAK"), "NAK")),
              QStringList({"typ=40", "kod=0399001-0", "stary_kod=0399001-0", "stara_jm=148", "flagi=16", "grupa=1",
                           "cena=12.3"}));
}

TEST(StxInputRows, BadRowsFailWithAReason)
{
    // Holds the whole content of the chapter and not just a row, since in the last cases the fault
    // lies in the order.
    struct Case {
        std::vector<E> children;
        QString message;
    };
    // The register has ids 1 to 3, so 4 is just past its end. 4294967297 is 2 to the power of 32
    // plus 1: cut to 32 bits it would turn into 1 and silently match the first input. The message
    // must quote the id as it was written.
    const Case cases[] = {
        {{pos(), normafix::row("2", "1", "2")}, QStringLiteral("Parametr (CaloscInw=\"2\") bez obsługi")},
        {{pos(), normafix::row("2", "1", "0", "1", "66")},
         QStringLiteral("Wartość sposobu wyliczania wartości nakładów pomocniczych (PomLiczOd=\"66\") bez obsługi")},
        {{pos(), normafix::row("2", "1,5")}, QStringLiteral("Niepoprawna norma zużycia <1,5> nakładu <2>")},
        // Ids that are not in the register never index anything.
        {{pos(), normafix::row("4", "1")},
         QStringLiteral("Nakład pozycji o identyfikatorze <4> nie występuje w węźle <RMS_KOSZT>")},
        {{pos(), normafix::row("-1", "1")},
         QStringLiteral("Nakład pozycji o identyfikatorze <-1> nie występuje w węźle <RMS_KOSZT>")},
        {{pos(), normafix::row("4294967297", "1")},
         QStringLiteral("Nakład pozycji o identyfikatorze <4294967297> nie występuje w węźle <RMS_KOSZT>")},
        {{pos(), normafix::row("", "1")},
         QStringLiteral("Nakład pozycji o identyfikatorze <> nie występuje w węźle <RMS_KOSZT>")},
        // Rows and coefficients before the first position would be lost.
        {{normafix::row("2", "1"), pos()}, QStringLiteral("Węzeł <RMS_POZ> poza pozycją w dziale <Dział 1>")},
        {{normafix::coefs("2", "", "")}, QStringLiteral("Węzeł <WSP_RMS> poza pozycją w dziale <Dział 1>")},
    };
    for (const Case& c : cases) {
        Result r = import(withChapter(c.children));
        EXPECT_FALSE(r.ok) << c.message.toStdString();
        EXPECT_EQ(r.error, c.message);
    }
}

// ---- Coefficients --------------------------------------------------------------------------

QStringList coefficientsOf(const pugi::xml_node& p)
{
    // One text for each coefficient, its attributes joined by blanks. A missing block and an empty
    // one both give an empty list, so tests that care look at the block itself.
    QStringList out;
    for (const pugi::xml_node& k : kids(kid(p, "WSPOLCZYNNIKI")))
        out << attrPairs(k).join(u' ');
    return out;
}

TEST(StxCoefficients, ValuesOtherThanOneAreWritten)
{
    // The value 1 is left out, while 1.0 is written with its spelling kept. The ampersand is
    // escaped by the fixture and must come back as a plain character.
    Result r = import(withChapter({pos(), normafix::coefs("1", "1.5", "1.0", QStringLiteral("Trudne & ciasne"))}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(names(position(r)), QStringList({"PODSTAWA", "TYTUL", "TOBM", "TNAK", "WSPOLCZYNNIKI"}));
    EXPECT_EQ(coefficientsOf(position(r)),
              QStringList({"opis=Trudne & ciasne tabela= opcje=M wartosc=1.5",
                           "opis=Trudne & ciasne tabela= opcje=S wartosc=1.0"}));

    // All of them 1: no coefficient block at all.
    r = import(withChapter({pos(), normafix::coefs("1", "1", "1")}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(kid(position(r), "WSPOLCZYNNIKI").empty());
}

TEST(StxCoefficients, MultiplicityAndTheLastCoefficientsCount)
{
    // The second set replaces the first as a whole and is not merged with it: R 1.2 is gone
    // although the second set has no R. The multiplicity 2 is kept apart from both and comes last,
    // applied to RMS.
    Result r = import(withChapter({pos("60", "2", "2"), normafix::coefs("1.2", "", ""), normafix::coefs("", "", "0.8")}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(coefficientsOf(position(r)), QStringList({"opis= tabela= opcje=S wartosc=0.8",
                                                        QStringLiteral("opis=Krotność tabela= opcje=RMS wartosc=2")}));
    r = import(withChapter({pos("60", "2", "1")}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(kid(position(r), "WSPOLCZYNNIKI").empty());
}

TEST(StxCoefficients, BadCoefficientsFail)
{
    struct Case {
        E coefs;
        QString message;
    };
    // The first case has a valid value, so only DlaDzialu can make it fail. The reason is empty
    // and its element is therefore left out.
    const Case cases[] = {
        {normafix::coefs("1.2", "", "", "", "1"), QStringLiteral("Parametr <DlaDzialu>1</DlaDzialu> bez obsługi")},
        {normafix::coefs("1,2", "", ""), QStringLiteral("Niepoprawna wartość współczynnika <1,2>")},
        {normafix::coefs("x", "", ""), QStringLiteral("Niepoprawna wartość współczynnika <x>")},
    };
    for (const Case& c : cases) {
        Result r = import(withChapter({pos(), c.coefs}));
        EXPECT_FALSE(r.ok) << c.message.toStdString();
        EXPECT_EQ(r.error, c.message);
    }
}

// ---- Chapters ------------------------------------------------------------------------------

TEST(StxChapters, SeveralChaptersAndPositionsInOrder)
{
    // Rows go to the nearest position before them: one to the first position and two to the
    // second.
    Doc d = withChapter({pos("60", "1"), normafix::row("1", "1"), pos("50", "2"), normafix::row("2", "2"),
                         normafix::row("3", "3")});
    E second(QStringLiteral("DZIAL"));
    second.ct(QStringLiteral("NazwaDzialu"), QStringLiteral("Dział 2")).c(pos("40", "3"));
    d.chapters.push_back(second);
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    // Counted by name, because the title and other children stand beside the chapters. It must
    // hold before the chapters are indexed.
    ASSERT_EQ(kids(rootChapter(r), "ELEMENT").size(), 2u);
    EXPECT_EQ(kids(chapter(r, 0), "ELEMENT").size(), 2u);
    EXPECT_EQ(kids(kid(position(r, 0), "TNAK")).size(), 1u);
    EXPECT_EQ(kids(kid(position(r, 1), "TNAK")).size(), 2u);
    // The index counts from 0, so this is the second row. It refers to input 3, whose type 83
    // comes out as typ 40.
    EXPECT_EQ(at(kid(kid(position(r, 1), "TNAK"), "NAK", 1), "typ"), QStringLiteral("40"));
    EXPECT_EQ(GetXmlNodeText(kid(chapter(r, 1), "TYTUL")), QStringLiteral("Dział 2"));
    EXPECT_EQ(at(kid(kid(position(r, 0, 1), "TOBM"), "OBM"), "jm_kod"), QStringLiteral("40"));
    // A position with no rows still has its (empty) list of rows.
    EXPECT_TRUE(kids(kid(position(r, 0, 1), "TNAK")).empty());
    EXPECT_FALSE(kid(position(r, 0, 1), "TNAK").empty());
}

TEST(StxChapters, NestedChaptersAreConverted)
{
    E inner(QStringLiteral("DZIAL"));
    inner.ct(QStringLiteral("NazwaDzialu"), QStringLiteral("Poddział")).c(pos("50", "4")).c(normafix::row("2", "1"));
    // The inner chapter stands between two positions of the outer one, so its conversion must
    // return to the outer chapter. The quantities 1, 4 and 5 are all different and show which
    // position landed where.
    Doc d = withChapter({pos("60", "1"), normafix::row("1", "1"), inner, pos("40", "5")});
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    const pugi::xml_node ch = chapter(r);
    EXPECT_EQ(names(ch), QStringList({"TYTUL", "ELEMENT", "ELEMENT", "ELEMENT"}));
    const auto elems = kids(ch, "ELEMENT");
    EXPECT_EQ(at(elems[0], "typ"), QStringLiteral("POZYCJA"));
    // Still one row: the row of the inner chapter must not be added to the position that was open
    // before it.
    EXPECT_EQ(kids(kid(elems[0], "TNAK")).size(), 1u);
    EXPECT_EQ(at(elems[1], "typ"), QStringLiteral("ROZDZIAL"));
    EXPECT_EQ(GetXmlNodeText(kid(elems[1], "TYTUL")), QStringLiteral("Poddział"));
    EXPECT_EQ(at(kid(kid(kid(elems[1], "ELEMENT"), "TOBM"), "OBM"), "obmiar"), QStringLiteral("4"));
    EXPECT_EQ(at(kid(kid(kid(elems[1], "ELEMENT"), "TNAK"), "NAK"), "typ"), QStringLiteral("20"));
    EXPECT_EQ(at(elems[2], "typ"), QStringLiteral("POZYCJA"));
    EXPECT_EQ(at(kid(kid(elems[2], "TOBM"), "OBM"), "obmiar"), QStringLiteral("5"));
}

TEST(StxChapters, NestingDepth)
{
    // Builds from the inside out: each turn wraps what exists in a new chapter, so 32 levels take
    // 31 turns. Only the innermost chapter has a title and a position; the outer ones have no
    // title element at all.
    auto nested = [](int levels) {
        E d(QStringLiteral("DZIAL"));
        d.ct(QStringLiteral("NazwaDzialu"), QStringLiteral("najgłębszy")).c(pos());
        for (int i = 1; i < levels; ++i) {
            E outer(QStringLiteral("DZIAL"));
            outer.c(std::move(d));
            // Gives d a value again after it was moved from, ready for the next turn.
            d = std::move(outer);
        }
        Doc doc;
        doc.chapters = {d};
        return doc;
    };
    // The deepest nesting accepted; 33 below is the first that is refused, so the pair fixes the
    // limit from both sides.
    Result r = import(nested(32));
    ASSERT_TRUE(r.ok) << r.error;
    pugi::xml_node n = chapter(r);
    // chapter() is already level 1, so 31 steps lead to level 32, and the title found there shows
    // that no level was lost.
    for (int i = 1; i < 32; ++i)
        n = kid(n, "ELEMENT");
    EXPECT_EQ(GetXmlNodeText(kid(n, "TYTUL")), QStringLiteral("najgłębszy"));

    r = import(nested(33));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("Działy kosztorysu są zagnieżdżone głębiej niż na 32 poziomach"));
}

TEST(StxChapters, PositionOutsideAChapterFails)
{
    Doc d;
    // The position is put straight among the chapters, after the valid default chapter, so a good
    // start does not save the import.
    d.chapters.push_back(pos());
    Result r = import(d);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("-a-"));
}

TEST(StxChapters, EmptyElementsReadAsEmptyTexts)
{
    // Present but empty elements are a different input from absent ones. An empty norm is read as
    // 0 and written, where an absent one leaves the attribute out. An empty WliczDoPomocn gives
    // the flags 1048592, where an absent one gives 16.
    E p(QStringLiteral("POZYCJA"));
    p.c(E(QStringLiteral("Opisy"))
            .c(E(QStringLiteral("NazwaKatalogu")))
            .c(E(QStringLiteral("Opis")))
            .ct(QStringLiteral("IndeksJednObmiaru"), QStringLiteral("60")));
    p.c(E(QStringLiteral("WartosciPoz")).c(E(QStringLiteral("WartObmiaru"))).c(E(QStringLiteral("Krotnosc"))));
    E row(QStringLiteral("RMS_POZ"));
    row.a(QStringLiteral("id"), QStringLiteral("1"))
        .c(E(QStringLiteral("NormaZuzycia")))
        .c(E(QStringLiteral("WliczDoPomocn")));
    E ch(QStringLiteral("DZIAL"));
    ch.c(E(QStringLiteral("NazwaDzialu"))).c(p).c(row);
    Doc d;
    d.chapters = {ch};
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(GetXmlNodeText(kid(chapter(r), "TYTUL")), QString());
    EXPECT_EQ(at(kid(position(r), "PODSTAWA"), "wlasna"), QStringLiteral("TAK"));
    EXPECT_EQ(at(kid(kid(position(r), "TNAK"), "NAK"), "norma"), QStringLiteral("0"));
    EXPECT_EQ(at(kid(kid(position(r), "TNAK"), "NAK"), "flagi"), QStringLiteral("1048592"));
}

}
