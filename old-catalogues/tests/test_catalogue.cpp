// Catalogue list, state, opening, levels, position numbers, texts and the search, through
// the library's entries.
#include "q7oldharness.h"


#include <QFileInfo>

using namespace oldtest;

namespace {

// Answers are compared with this text byte for byte, so its odd "\n\r" line ends, in that order,
// are part of what the tests hold the library to.
const QString H = QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\n\r");

// Builds the expected text of one child in a level answer. A position gets typ POZYCJA and dzieci
// 0, a list element SPIS and 99; the id goes in twice, as id and as tabela. title and obm are
// inserted as given, so callers must pass text that is already escaped for XML, such as "&amp;"
// for "&".
QString element(const QString& id, bool position, const QString& title, const QString& obm)
{
    return QStringLiteral("<ELEMENT id=\"") + id
           + (position ? QStringLiteral("\" typ=\"POZYCJA\" dzieci=\"0\">") : QStringLiteral("\" typ=\"SPIS\" dzieci=\"99\">"))
           + QStringLiteral("\n\r<TYTUL>") + title + QStringLiteral("</TYTUL>\n\r<PODSTAWA katalog=\"K1\" tabela=\"") + id
           + QStringLiteral("\"></PODSTAWA>\n\r<TOBM>\n\r") + obm + QStringLiteral("\n\r</TOBM>\n\r</ELEMENT>\n\r");
}

const QString Obm4 = QStringLiteral("<OBM pytanie_kod=\"4\" grupa=\"1\" pytanie=\"Powierzchnia wykopu\" jm_kod=\"50\" normatyw=\"2.50\"></OBM>");
const QString Obm7 = QStringLiteral("<OBM pytanie_kod=\"7\" grupa=\"1\" pytanie=\"Objętość &amp; &lt;gruntu&gt;\" jm_kod=\"60\" normatyw=\"1.00\"></OBM>");
const QString Obm0 = QStringLiteral("<OBM pytanie_kod=\"0\" grupa=\"1\" pytanie=\"Nakłady\" jm_kod=\"20\" normatyw=\"1.00\"></OBM>");

class Catalogue : public ::testing::Test {
protected:
    // Each test gets a folder named after itself, with the standard catalogue K1 in it. The KNR
    // setting must point there as well, because getState and getKnrList take no folder argument.
    void SetUp() override
    {
        dir = q7test::freshDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        writeStandard(dir);
        setFolder(QStringLiteral("KNR"), dir);
    }
    Lib& lib = Lib::get();
    QString dir;
};

}

TEST_F(Catalogue, LevelsOfTheTree)
{
    const int h = lib.open(QStringLiteral("K1"), dir);
    ASSERT_GE(h, 0) << lib.message().toStdString();
    // The level number is the parent's number without its leading zero: 1 lists 01xx, 101 lists
    // 0101xx and 201 lists 0201xx, while 0 lists the top elements. Level 101 leaves out 010100,
    // although that record exists and can be found by a search.
    struct Case { int level; QString body; };
    const Case cases[] = {
        {0, element(u"01"_qs, false, u"Roboty ziemne"_qs, Obm4) + element(u"02"_qs, false, u"Rozbiórki"_qs, Obm7)
                + element(u"05"_qs, false, u"Element 5"_qs, Obm0)},
        {1, element(u"0101"_qs, false, u"Wykopy"_qs, Obm4) + element(u"0102"_qs, false, u"Nasypy"_qs, Obm4)},
        {101, element(u"010101"_qs, true, u"Wykop &amp; &lt;ręczny&gt;"_qs, Obm4)
                  + element(u"010103"_qs, true, u"Dwa wiersze"_qs, Obm7) + element(u"010104"_qs, true, u"Wybór"_qs, Obm4)},
        // The last index entry is listed too.
        {201, element(u"020101"_qs, true, u"Ostatni wykop"_qs, Obm4)},
    };
    // Starts non-empty so that the check below proves that a failing call clears the answer.
    QString damaged = u"x"_qs;
    // 010301 has a length byte 0: the level answers a code with its message.
    EXPECT_EQ(lib.level(h, 103, damaged), -1);
    EXPECT_TRUE(damaged.isEmpty());
    EXPECT_TRUE(lib.message().contains(u"długość 0"_qs));
    // The good levels are asked after the failed one and on the same handle, so the failure must
    // not spoil the catalogue for later calls.
    for (const Case& c : cases) {
        QString xml;
        EXPECT_EQ(lib.level(h, c.level, xml), 0) << c.level;
        EXPECT_EQ(xml, H + u"<POZIOM>\n\r"_qs + c.body + u"</POZIOM>"_qs) << c.level;
    }
}

TEST_F(Catalogue, LevelWithoutChildrenAndOneLevelCatalogue)
{
    const int h = lib.open(QStringLiteral("K1"), dir);
    QString xml = u"x"_qs;
    // -77 covers a number with no children, one far too large and a negative one; in each case it
    // is a plain answer code, not a crash or an empty list with 0.
    EXPECT_EQ(lib.level(h, 3, xml), -77);
    EXPECT_TRUE(xml.isEmpty());
    EXPECT_EQ(lib.level(h, 999999, xml), -77);
    EXPECT_EQ(lib.level(h, -1, xml), -77);

    knrfix::Catalogue one;
    one.symbol = QStringLiteral("K2");
    // The literal is split after \x92 because "a" and "d" are hex digits and would otherwise be
    // read as part of the escape.
    one.qst = "0 1 szt. Nak\x92" "ady\r\n";
    one.records[100].title = "Pierwszy";
    one.records[10001].title = "Pozycja";
    one.Write(dir);
    const int h2 = lib.open(QStringLiteral("K2"), dir);
    ASSERT_GE(h2, 0);
    // K2 has no record numbered below 100. Here 5 and 100 answer -78, while 1000 still answers
    // -77, so the two codes must stay distinct.
    EXPECT_EQ(lib.level(h2, 5, xml), -78);
    EXPECT_EQ(lib.level(h2, 100, xml), -78);
    EXPECT_EQ(lib.level(h2, 1000, xml), -77);
}

TEST_F(Catalogue, OpenAnswersAndReusesHandles)
{
    const int h = lib.open(QStringLiteral("K1"), dir);
    ASSERT_GE(h, 0);
    EXPECT_EQ(lib.open(QStringLiteral("k1"), dir + u'/'), h);   // letter case of the symbol, trailing "/"
    EXPECT_EQ(lib.open(QStringLiteral("NONE"), dir), -2);
    EXPECT_FALSE(lib.message().isEmpty());

    // A result of 0 stands for any handle that is not negative. The cases fix the range of
    // question codes, with 65535 accepted and 65536 refused, and show that one bad line refuses
    // the whole catalogue, as in the first case, where a good line comes before the bad one. An
    // empty question file still opens, even though the records ask questions.
    struct Case { const char* what; QByteArray qst; int result; };
    const Case cases[] = {
        {"unknown unit", "0 1 szt. a\r\n3 1.0 xyz Pytanie\r\n", -1},
        {"no text", "3 1.0 m2\r\n", -1},
        {"negative code", "-5 1.0 m2 Pytanie\r\n", -1},
        {"code 10^9", "1000000000 1.0 m2 Pytanie\r\n", -1},
        {"code 65536", "65536 1.0 m2 Pytanie\r\n", -1},
        {"not a number", "x 1.0 m2 Pytanie\r\n", -1},
        {"code 65535", "65535 1.0 m2 Pytanie\r\n", 0},
        {"empty", "", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        knrfix::Catalogue k = standardCatalogue();
        // A new symbol for each case, Q0, Q1 and so on, keeps an open from being answered with the
        // handle of an earlier case, since handles are reused for the same symbol and folder.
        k.symbol = QStringLiteral("Q%1").arg(n++);
        k.qst = c.qst;
        k.Write(dir);
        const int r = lib.open(k.symbol, dir);
        if (c.result < 0) {
            EXPECT_EQ(r, c.result) << c.what;
            EXPECT_FALSE(lib.message().isEmpty()) << c.what;
        } else {
            EXPECT_GE(r, 0) << c.what;
        }
    }
}

TEST_F(Catalogue, FilesFoundIgnoringLetterCase)
{
    knrfix::Catalogue k = standardCatalogue();
    k.symbol = QStringLiteral("Mix");
    k.datExt = QStringLiteral(".dat");
    k.idxExt = QStringLiteral(".Idx");
    k.qstExt = QStringLiteral(".qSt");
    writeStandard(dir, k);
    const int h = lib.open(QStringLiteral("MIX"), dir);
    ASSERT_GE(h, 0) << lib.message().toStdString();
    QString xml;
    // Reading a position shows that the data file was reached too, not just that the open
    // succeeded.
    EXPECT_EQ(lib.pos(h, 20101, xml), 0);
    // A symbol that leaves the folder finds nothing.
    EXPECT_EQ(lib.open(QStringLiteral("../") + QFileInfo(dir).fileName() + QStringLiteral("/K1"), dir), -2);
}

TEST_F(Catalogue, PositionNumbers)
{
    struct Case { const char* text; int id; };
    // The whole text must be digits: "12a" gives -1, not 12, and "1.5" and the empty text are
    // refused as well. Leading zeros are dropped, so "010203" gives 10203.
    const Case cases[] = {{"12a", -1}, {"010203", 10203}, {"", -1}, {"7", 7}, {"1.5", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(lib.getPosId(0, c.text), c.id) << c.text;
}

TEST_F(Catalogue, StateOnlyWithACatalogueList)
{
    // The outputs start at -1 so that a call that answers 0 but leaves them untouched fails the
    // checks. Without a list file the state and the stamp must both be written as 0.
    int32_t state = -1;
    double stamp = -1;
    char* version = nullptr;
    EXPECT_EQ(lib.getState(&state, &stamp, &version), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(stamp, 0.0);
    EXPECT_EQ(lib.take(version), QByteArray());

    knrfix::WriteFile(dir + u"/Katalogi.XML"_qs, knrfix::KatalogiXml({u"K1"_qs}));
    version = nullptr;
    EXPECT_EQ(lib.getState(&state, &stamp, &version), 0);
    EXPECT_EQ(state, 97);
    const QDateTime written = QFileInfo(dir + u"/Katalogi.XML"_qs).lastModified();
    // The stamp counts days: milliseconds since the epoch divided by 86400000, plus 25569. A file
    // written 12 hours after the epoch would give 25569.5. The tolerance of 1e-6 day is a little
    // under 0.1 second.
    EXPECT_NEAR(stamp, 25569.0 + double(written.toMSecsSinceEpoch()) / 86400000.0, 1e-6);
    EXPECT_EQ(lib.take(version), QByteArray());
}

TEST_F(Catalogue, CatalogueListDropsEntriesWithoutFiles)
{
    knrfix::Catalogue k = standardCatalogue();
    k.symbol = QStringLiteral("NOQST");
    k.Write(dir);
    // NOQST is written in full and then loses one of its files, so an incomplete catalogue must be
    // dropped just like ABSENT, which has no files at all.
    QFile::remove(dir + u"/NOQST.QST"_qs);
    knrfix::WriteFile(dir + u"/katalogi.xml"_qs, knrfix::KatalogiXml({u"K1"_qs, u"NOQST"_qs, u"ABSENT"_qs}));
    char* xml = nullptr;
    EXPECT_EQ(lib.getKnrList(&xml), 0);
    const QByteArray out = lib.take(xml);
    EXPECT_EQ(out, QByteArray("<?xml version=\"1.0\" encoding=\"Windows-1250\"?><KATALOGI><KATALOG symbol=\"K1\" "
                              "oznaczenie=\"KNR K1\" wydanie=\"1\" wydawca=\"Wyd\" opis=\"Katalog K1\" wersja=\"1.0\" "
                              "grupa=\"B\" aktywny=\"T\"/></KATALOGI>"));
}

TEST_F(Catalogue, CatalogueListFailuresGiveCodesAndTexts)
{
    struct Case { const char* what; QByteArray file; QString message; };
    const Case cases[] = {
        {"no root", "<?xml version=\"1.0\"?>\r\n", u"Pusta lista katalogów (plik Katalogi.xml)"_qs},
        {"other root", "<LISTA><KATALOG symbol=\"K1\"/></LISTA>", u"Niepoprawna struktura listy katalogów (plik Katalogi.xml)"_qs},
    };
    for (const Case& c : cases) {
        knrfix::WriteFile(dir + u"/katalogi.xml"_qs, c.file);
        // The pointer starts at an address that must not be read or freed. The entry therefore has
        // to overwrite it even when it fails, before take uses it.
        char* xml = reinterpret_cast<char*>(1);
        EXPECT_EQ(lib.getKnrList(&xml), -1) << c.what;
        EXPECT_EQ(lib.take(xml), QByteArray()) << c.what;
        EXPECT_EQ(lib.message(), c.message) << c.what;
    }
    // A parser failure: its reason, the code and the folder.
    knrfix::WriteFile(dir + u"/katalogi.xml"_qs, "<KATALOGI><KATALOG symbol=\"K1\"></KATALOGI>");
    char* xml = nullptr;
    EXPECT_EQ(lib.getKnrList(&xml), -1);
    lib.take(xml);
    const QString m = lib.message();
    EXPECT_TRUE(m.contains(u"\n\rE.ErrorCode="_qs)) << m.toStdString();
    EXPECT_TRUE(m.endsWith(u"\n\rFolder="_qs + dir + u'/')) << m.toStdString();
    // No file at all.
    QFile::remove(dir + u"/katalogi.xml"_qs);
    EXPECT_EQ(lib.getKnrList(&xml), -1);
    lib.take(xml);
    // The code appears in the message as a signed decimal number, hence the cast to int:
    // 0x800C0006 is written as -2146697210.
    EXPECT_TRUE(lib.message().contains(u"E.ErrorCode="_qs + QString::number(int(0x800C0006u))));
}

TEST_F(Catalogue, TextAsHtml)
{
    // The texts have a folder setting of their own, separate from the catalogue folder of the
    // fixture.
    const QString txt = q7test::freshDir(u"txt"_qs);
    setFolder(QStringLiteral("TXT"), txt);
    // The !WIDTH line disappears from the answer, each !TOPIC line becomes an anchor, and the
    // unknown !INNE line stays as ordinary text. The links at the top run backwards, topic 2
    // before topic 1, while the bodies keep the order of the file. The bytes \x91 and \xA2 must
    // come out as "ę" and "ó".
    knrfix::WriteFile(txt + u"/k1.TXT"_qs,
                      "!WIDTH 80\r\n!TOPIC 1 Wst\x91p\r\nLinia a\r\n!TOPIC 2 Zasady og\xA2lne\r\n\r\n!INNE\r\n");
    char* html = nullptr;
    // Success is 1 here, unlike the other entries, which answer 0. The file k1.TXT is found for K1
    // whatever its letter case.
    EXPECT_EQ(lib.getKnrText("K1", "", &html), 1);
    EXPECT_EQ(q7::fromCp1250(lib.take(html)),
              u"<HTML><HEAD><TITLE> Katalog K1</TITLE></HEAD><BODY><UL>"
              "<LI><A href=#topic2>Zasady ogólne</A>\n\r<LI><A href=#topic1>Wstęp</A>\n\r<BR>"
              "<A name=topic1>Wstęp</A>\r\nLinia a<BR>\r\n<A name=topic2>Zasady ogólne</A>\r\n<BR>\r\n!INNE\r\n"
              "</UL></BODY></HTML>"_qs);

    EXPECT_EQ(lib.getKnrText("NONE", "", &html), -1);
    EXPECT_EQ(lib.take(html), QByteArray());
    // A topic line without a title makes the whole text fail with a message.
    knrfix::WriteFile(txt + u"/bad.txt"_qs, "!TOPIC 1\r\n");
    EXPECT_EQ(lib.getKnrText("bad", "", &html), -1);
    EXPECT_EQ(lib.take(html), QByteArray());
    EXPECT_FALSE(lib.message().isEmpty());
}

TEST_F(Catalogue, SearchInTitles)
{
    struct Case { const char* words; bool positionsOnly; QStringList lines; std::vector<bool> objects; };
    // Words match inside titles regardless of case, so "wykop" finds "Wykopy". Both "," and ";"
    // narrow the search: "wykop;ostatni" leaves out 010101, which "wykop" alone would find. List
    // elements are indented by two spaces and have no positive object number; titles come back as
    // plain text, not escaped for XML. Separators alone find nothing, and finding nothing still
    // answers 0.
    const Case cases[] = {
        {"wykop", false, {u"  0101Wykopy"_qs, u"010101Wykop & <ręczny>"_qs, u"020101Ostatni wykop"_qs}, {false, true, true}},
        {"WYKOP,ręczny", false, {u"010101Wykop & <ręczny>"_qs}, {true}},
        {"wykop;ostatni", true, {u"020101Ostatni wykop"_qs}, {true}},
        {"roboty", false, {u"  01Roboty ziemne"_qs}, {false}},
        {"roboty", true, {}, {}},
        {"opis", true, {}, {}},   // 010100 is below 10101
        {"opis", false, {u"010100Opis tablicy"_qs}, {true}},
        {" , ;", false, {}, {}},
    };
    for (const Case& c : cases) {
        const Lib::Found f = lib.search(u"K1"_qs, dir, QString::fromUtf8(c.words), c.positionsOnly);
        EXPECT_EQ(f.result, 0) << c.words;
        EXPECT_EQ(f.lines, c.lines) << c.words;
        // The loop below indexes both lists with one counter, so a difference in size has to end
        // the test here.
        ASSERT_EQ(f.objects.size(), c.objects.size()) << c.words;
        for (size_t i = 0; i < f.objects.size(); ++i)
            EXPECT_EQ(f.objects[i] > 0, c.objects[i]) << c.words << " " << i;
    }
    EXPECT_EQ(lib.search(u"NONE"_qs, dir, u"a"_qs, false).result, -2);
}
