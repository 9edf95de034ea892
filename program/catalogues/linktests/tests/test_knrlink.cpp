// The catalogue link over a real database (embedded engine) and fake catalogue libraries.
#include "linktest.h"

#include <Q7CConfig.h>
#include <Q7CDataSql.h>
#include <Q7CKnrLinkImpl.h>
#include <Q7CReg.h>
#include <Q7CSocket.h>
#include <dbtestenv.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/prompts.h>
#include <testenv.h>

#include <QFile>
#include <gtest/gtest.h>

namespace {

using linktest::Fake;

// One database serves the whole suite, while the registry, prompts, fake library and link are new
// for each test. The link works through pointers to the database and the socket table.
class KnrLinkTest : public ::testing::Test {
protected:
    static inline std::unique_ptr<TFQ7CDataSql> sql;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("knrlink"));
        ASSERT_TRUE(sql);
    }
    // Closes the database at the end of the suite instead of leaving it to the destruction of
    // statics at program exit.
    static void TearDownTestSuite() { sql.reset(); }

    void SetUp() override
    {
        // The pointer is dereferenced just below, so a database that did not open must stop the
        // test here.
        ASSERT_TRUE(sql);
        ASSERT_TRUE(fake.Loaded());
        // Tests reuse ids and designations, such as 7 with "KNR 2-02", so rows of an earlier test
        // must go first.
        dbtest::Exec(*sql, QStringLiteral("delete from KNR"));
        // Has to be written before LoadValues, which reads it. The path comes back as the last
        // word of the OpenKnr lines in the fake's log.
        SettingsStore.WriteMachineString(QStringLiteral("KNR"), QStringLiteral("/dane/knr"));
        config.LoadValues();
        FQ7CConfig = &config;
        link.Setup(sql.get(), &sockets);
    }
    // The global points at a member of the fixture, so it is cleared before that member is
    // destroyed.
    void TearDown() override { FQ7CConfig = nullptr; }

    // symbol: the name of the catalogue's files (null: the designation).
    static void AddKnr(int id, const QString& sign, int socket, const char* symbol = nullptr)
    {
        // A null symbol stores the designation as KNR_SYMBOL, while "" stores an empty one; the
        // two lead to different file names. KNR_LINK is the socket number, with 0 for a catalogue
        // kept in the database itself.
        dbtest::Exec(*sql,
                     QStringLiteral("insert into KNR (KNR_ID, KNR_SYMBOL, KNR_SIGN, KNR_LINK) values (?, ?, ?, ?)"),
                     {TFbParam::Integer(id), TFbParam::String(symbol ? QString::fromUtf8(symbol) : sign),
                      TFbParam::String(sign), TFbParam::Integer(socket)});
    }

    q7test::ScopedRegistryDir registry;
    q7::ScriptedPromptsGuard prompts;
    Fake fake;
    TQ7CConfig config;
    // Declared before link, so the table is still there when link is destroyed.
    TQ7Sockets sockets = linktest::Sockets({linktest::kFake});
    TQ7KnrLink link;
};

// The id packs two numbers: handle 3 in socket 1 gives 3 × 100 + 1 = 301. Later requests take it
// apart again, so the fake is called with handle 3, as the h="3" in its answers shows.
TEST_F(KnrLinkTest, LibraryCatalogueGetsHandleTimesHundredPlusSocketAndLevelsGoThere)
{
    AddKnr(7, QStringLiteral("KNR 2-02"), 1, "K202");
    fake.Set("open", 3);
    const int index = link.OpenKnr(QStringLiteral("KNR 2-02"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(link.KnrId(index), 301);
    // The library knows the catalogue by the symbol that names its files.
    EXPECT_EQ(link.KnrFileName(index), QStringLiteral("K202"));
    QString xml;
    link.GetKnrLevel(index, 5, xml);
    EXPECT_EQ(xml, QStringLiteral("<POZIOM h=\"3\" n=\"5\"/>"));
    // Starts at 9 so that the 0 expected below proves the call wrote it.
    uint8_t flag = 9;
    EXPECT_TRUE(link.GetKnrPos(index, 10101, xml, flag));
    EXPECT_EQ(xml, QStringLiteral("<POZYCJA h=\"3\" n=\"10101\"/>"));
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(link.GetPosId(index, QStringLiteral("12")), 12);

    // Another letter case is the same catalogue: no second open.
    EXPECT_EQ(link.OpenKnr(QStringLiteral("knr 2-02")), index);
    EXPECT_EQ(link.Count(), 1);
    // The whole log is compared, so the order counts, and the single OpenKnr line proves that the
    // second opening was answered from the pair list.
    EXPECT_EQ(fake.Log(), (QStringList{QStringLiteral("OpenKnr K202 /dane/knr"), QStringLiteral("GetKnrLevel 3 5"),
                                       QStringLiteral("GetKnrPos 3 10101"), QStringLiteral("GetPosId 3 12")}));
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

// The row is found whatever the letter case, but the pair keeps the designation as the caller
// wrote it. The library gets the stored symbol up to its dot: "ABC.X" is opened as "ABC".
TEST_F(KnrLinkTest, SymbolIsCutBeforeItsFirstDotForTheLibrary)
{
    AddKnr(4, QStringLiteral("ABC.X"), 1);
    AddKnr(6, QStringLiteral("KNR 6-01.Z"), 1, "");
    // Zero is a valid handle, giving 0 × 100 + 1 = 1; a negative answer is what means failure.
    fake.Set("open", 0);
    const int index = link.OpenKnr(QStringLiteral("abc.x"));
    EXPECT_EQ(link.KnrId(index), 1);
    EXPECT_EQ(link.Designation(index), QStringLiteral("abc.x"));
    // A row without a symbol: the designation names the files.
    EXPECT_EQ(link.KnrFileName(link.OpenKnr(QStringLiteral("knr 6-01.z"))), QStringLiteral("knr 6-01.z"));
    EXPECT_EQ(fake.Log(), (QStringList{QStringLiteral("OpenKnr ABC /dane/knr"), QStringLiteral("OpenKnr knr 6-01 /dane/knr")}));
}

// The two failures stay apart: -1 comes from the link when no row matches, -2 is the library's own
// answer handed on. Callers must test for a negative index, not for -1.
TEST_F(KnrLinkTest, UnknownDesignationAndFailedOpenAddNoPair)
{
    EXPECT_EQ(link.OpenKnr(QStringLiteral("KNR 9-99")), -1);
    AddKnr(5, QStringLiteral("KNR 2-05"), 1);
    fake.Set("open", -2);
    EXPECT_EQ(link.OpenKnr(QStringLiteral("KNR 2-05")), -2);
    EXPECT_EQ(link.Count(), 0);
    // Tried again: a failed open is not remembered.
    fake.Set("open", 1);
    EXPECT_EQ(link.KnrId(link.OpenKnr(QStringLiteral("KNR 2-05"))), 101);
}

// Socket 0 means the database: the id is KNR_ID 8 × 100 + 0 = 800, and levels and positions are
// read from TAB without a call to the library.
TEST_F(KnrLinkTest, SqlBaseCatalogueGivesLevelsAndPositionIdsFromTheDatabase)
{
    AddKnr(8, QStringLiteral("KNR-W 2-02"), 0);
    // TAB_TABID 0 puts the row at the top, where the request for level 0 below finds it; TAB_KNRID
    // 8 ties it to the catalogue added above.
    dbtest::Exec(*sql,
                 QStringLiteral("insert into TAB (TAB_ID, TAB_TYPE, TAB_TABID, TAB_KNRID, TAB_SYMBOL, TAB_TITLE) "
                                "values (?, '0', 0, 8, ?, ?)"),
                 {TFbParam::Integer(55), TFbParam::String(QStringLiteral("0101")),
                  TFbParam::String(QStringLiteral("Roboty ziemne"))});
    const int index = link.OpenKnr(QStringLiteral("knr-w 2-02"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(link.KnrId(index), 800);
    EXPECT_EQ(link.GetPosId(index, QStringLiteral("0101")), 55);
    // An unknown symbol gives 0 here, not a negative number and not an exception.
    EXPECT_EQ(link.GetPosId(index, QStringLiteral("0102")), 0);
    // A symbol that would end the statement is only a value.
    EXPECT_EQ(link.GetPosId(index, QStringLiteral("0101' or '1'='1")), 0);
    QString xml;
    link.GetKnrLevel(index, 0, xml);
    EXPECT_TRUE(xml.contains(QStringLiteral("Roboty ziemne"))) << xml.toStdString();
    EXPECT_TRUE(fake.Log().isEmpty());
}

// Two ways to fail: without a message the link shows its own box with the node number and returns
// normally; with one it throws and leaves the showing to the caller.
TEST_F(KnrLinkTest, NegativeLevelShowsTheNodeBoxAndAMessageIsRaised)
{
    AddKnr(7, QStringLiteral("KNR 2-02"), 1);
    const int index = link.OpenKnr(QStringLiteral("KNR 2-02"));
    fake.Set("level", -77);
    // Old text in the variable shows that a failed request empties it, so a caller cannot take the
    // previous level for the new one.
    QString xml = QStringLiteral("stare");
    link.GetKnrLevel(index, 12, xml);
    EXPECT_TRUE(xml.isEmpty());
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Błąd odczytu danych z katalogu KNR, węzeł (12)")});

    // The library's reason comes as the exception, with no box of its own.
    prompts->boxes.clear();
    fake.Set("level", -1);
    fake.Set("level.msg", QStringLiteral("Uszkodzony rekord katalogu"));
    try {
        link.GetKnrLevel(index, 12, xml);
        // Not fatal, so the check of the boxes still runs when nothing was thrown.
        ADD_FAILURE() << "no exception";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Uszkodzony rekord katalogu"));
    }
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

// With no "pos" set the fake answers with success, so the message is just a notice: the position
// is delivered and the box is shown besides.
TEST_F(KnrLinkTest, MessageOfAnAnswerThatGoesOnIsShownOnceAfterIt)
{
    AddKnr(7, QStringLiteral("KNR 2-02"), 1);
    const int index = link.OpenKnr(QStringLiteral("KNR 2-02"));
    fake.Set("pos.msg", QStringLiteral("Nieznany kod jednostki 99"));
    QString xml;
    uint8_t flag = 1;
    EXPECT_TRUE(link.GetKnrPos(index, 10101, xml, flag));
    EXPECT_FALSE(xml.isEmpty());
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Nieznany kod jednostki 99")});

    // A failing position with its reason is raised, not shown.
    prompts->boxes.clear();
    fake.Set("pos", -1);
    fake.Set("pos.msg", QStringLiteral("Zły numer katalogu"));
    EXPECT_THROW(link.GetKnrPos(index, 10101, xml, flag), q7::Exception);
    // The text is emptied even when the call ends with an exception.
    EXPECT_TRUE(xml.isEmpty());
    // Without a reason the answer is just false.
    fake.Unset("pos.msg");
    // Unlike GetKnrLevel, which shows a box for a negative answer without a message, the position
    // request stays silent and leaves the report to its caller.
    fake.Set("pos", -67);
    EXPECT_FALSE(link.GetKnrPos(index, 10101, xml, flag));
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

// The table ends at slot 1, so a row with KNR_LINK 5 has no library behind it. The message names
// the socket number, not the catalogue.
TEST_F(KnrLinkTest, MissingSocketIsAnError)
{
    AddKnr(9, QStringLiteral("KNR 5-05"), 5);
    try {
        link.OpenKnr(QStringLiteral("KNR 5-05"));
        ADD_FAILURE() << "no exception";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Brak biblioteki katalogów nr 5"));
    }
    // A pair naming a socket the table lacks (added by hand) fails in every request.
    const int index = link.Add(QStringLiteral("KNR 5-05"), 305);
    QString xml;
    uint8_t flag = 0;
    EXPECT_THROW(link.GetKnrLevel(index, 0, xml), q7::Exception);
    EXPECT_THROW(link.GetKnrPos(index, 1, xml, flag), q7::Exception);
    EXPECT_THROW(link.GetPosId(index, QStringLiteral("1")), q7::Exception);
    // One past the pair just added: a bad index is an exception too, not a default id.
    EXPECT_THROW(link.KnrId(index + 1), q7::Exception);

    // No library in socket 1: the work lists and the old catalogues fail the same way.
    TQ7Sockets none = linktest::Sockets({});
    // Calling Setup again switches the link to the other table. GetRoByCode and OpenOldKnr name no
    // socket, since they use number 1.
    link.Setup(sql.get(), &none);
    try {
        link.GetRoByCode(3, xml);
        ADD_FAILURE() << "no exception";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Brak biblioteki katalogów nr 1"));
    }
    EXPECT_THROW(link.OpenOldKnr(QStringLiteral("KNR 2-02")), q7::Exception);
}

// The range is checked before the pair is added, hence the count of 0. At the highest handle the
// socket decides: 21474836 × 100 + 47 is exactly 2147483647, so sockets up to 47 fit and 48 does
// not.
TEST_F(KnrLinkTest, HandleThatDoesNotFitTheIdIsAnError)
{
    AddKnr(7, QStringLiteral("KNR 2-02"), 1);
    // 21474837 × 100 + 1 = 2147483701 > 2147483647; 21474836 × 100 + 1 = 2147483601 fits.
    fake.Set("open", 21474837);
    EXPECT_THROW(link.OpenKnr(QStringLiteral("KNR 2-02")), q7::ERangeError);
    EXPECT_EQ(link.Count(), 0);
    fake.Set("open", 21474836);
    EXPECT_EQ(link.KnrId(link.OpenKnr(QStringLiteral("KNR 2-02"))), 2147483601);
}

// The KNR table is empty here, yet both openings succeed: old catalogues are not looked up in the
// database. The designation loses its suffix at the dot and goes straight to the library, so 4 ×
// 100 + 1 = 401 is the id of both pairs.
TEST_F(KnrLinkTest, OldCataloguesAndWorkListsGoThroughSocketOne)
{
    fake.Set("open", 4);
    const int a = link.OpenOldKnr(QStringLiteral("KNR 4-01.Z"));
    const int b = link.OpenOldKnr(QStringLiteral("KNR 4-01.Z"));
    EXPECT_NE(a, b);   // no search for an opened pair
    EXPECT_EQ(link.KnrId(a), 401);
    QString text;
    uint8_t flag = 0;
    // Goes out as an ordinary GetKnrPos with handle 4, as the log below shows.
    EXPECT_TRUE(link.GetOldKnrPos(a, 10203, text, flag));
    // The library's numbers, 1, 2 and 0 in these three calls, are handed back as they are, and
    // each call replaces the text.
    EXPECT_EQ(link.GetPosLro(QStringLiteral("BUD"), QStringLiteral("0101"), text), 1);
    EXPECT_EQ(text, QStringLiteral("RO 0101"));
    EXPECT_EQ(link.GetPosLroEx(QStringLiteral("BUD"), QStringLiteral("0101"), text), 2);
    EXPECT_EQ(text, QStringLiteral("7,9"));
    EXPECT_EQ(link.GetRoByCode(12, text), 0);
    EXPECT_EQ(text, QStringLiteral("RO nr 12"));
    EXPECT_EQ(fake.Log(), (QStringList{QStringLiteral("OpenKnr KNR 4-01 /dane/knr"),
                                       QStringLiteral("OpenKnr KNR 4-01 /dane/knr"), QStringLiteral("GetKnrPos 4 10203"),
                                       QStringLiteral("GetPosLro BUD 0101"), QStringLiteral("GetPosLroEx BUD 0101"),
                                       QStringLiteral("GetRoByCode 12")}));
}

// The binding on its own.
class SocketLibTest : public ::testing::Test {
protected:
    // The binding is made straight from a path in these tests, with no database, socket table or
    // configuration behind it.
    void SetUp() override { ASSERT_TRUE(fake.Loaded()); }
    q7::ScriptedPromptsGuard prompts;
    Fake fake;
};

// Making the object loads nothing; the first call does. A failed load is not remembered, so the
// same object works once the file is there.
TEST_F(SocketLibTest, LibraryThatCannotLoadIsReportedAndTriedAgain)
{
    // The directory must be fresh: the first call needs the file to be absent, and QFile::copy
    // returns false when the target already exists.
    const QString path = QDir(q7test::freshDir(QStringLiteral("lateLib"))).filePath(QStringLiteral("late.so"));
    TQ7SocketLib lib(path);
    QString xml;
    try {
        lib.GetKnrLevel(1, 0, xml);
        ADD_FAILURE() << "no exception";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Niepowodzenie ładowania biblioteki <") + path + u'>');
    }
    ASSERT_TRUE(QFile::copy(linktest::FakePath(), path));
    EXPECT_EQ(lib.GetKnrLevel(1, 0, xml), 0);
    EXPECT_EQ(xml, QStringLiteral("<POZIOM h=\"1\" n=\"0\"/>"));
}

// Exports are looked up when they are called, so a library lacking some of them loads and serves
// with the rest. SearchInKnr is the exception to the error rule here: it answers -1 and leaves
// both lists alone.
TEST_F(SocketLibTest, MissingExportIsNamedButTheSearchAnswersMinusOne)
{
    TQ7SocketLib lib(linktest::kLean);
    QString xml;
    uint8_t flag = 0;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    int state = 0;
    q7::TDateTime stamp = 0;
    const Case cases[] = {
        {"Q7GetKnrPos", [&] { lib.GetKnrPos(1, 2, xml, flag); }},
        {"Q7GetState", [&] { lib.GetState(state, stamp, xml); }},
    };
    for (const Case& c : cases) {
        // The try stands inside the loop, so a failure with one export does not hide the result of
        // the next.
        try {
            c.call();
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const q7::Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Biblioteka <fakeq7old_lean.so> nie ma wymaganej procedury ") +
                                       QLatin1String(c.name));
        }
    }
    QStringList lines;
    QList<int> objects;
    EXPECT_EQ(lib.SearchInKnr(QStringLiteral("KNR 2-02"), QStringLiteral("/k"), lines, objects, false,
                              QStringLiteral("beton")),
              -1);
    EXPECT_TRUE(lines.isEmpty());
    // The exports it has still serve.
    EXPECT_EQ(lib.GetKnrLevel(2, 7, xml), 0);
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(SocketLibTest, StateVersionListAndSearch)
{
    TQ7SocketLib lib(linktest::kFake);
    fake.Set("state", 97);
    fake.Set("stamp", QStringLiteral("45123.5"));
    // Both start at -1, a value the fake is not set to give, so the checks prove they were
    // written.
    int state = -1;
    q7::TDateTime stamp = -1;
    QString version = QStringLiteral("2023.2");
    lib.GetState(state, stamp, version);
    EXPECT_EQ(state, 97);
    EXPECT_EQ(stamp, 45123.5);
    EXPECT_EQ(version, QStringLiteral("2023.2"));   // an empty version keeps the stored one
    fake.Set("version", QStringLiteral("2024.1"));
    lib.GetState(state, stamp, version);
    EXPECT_EQ(version, QStringLiteral("2024.1"));

    QString xml = QStringLiteral("stare");
    fake.Set("list", QStringLiteral("<KATALOGI><KATALOG symbol=\"KNR202\"/></KATALOGI>"));
    lib.GetKnrList(xml);
    EXPECT_EQ(xml, QStringLiteral("<KATALOGI><KATALOG symbol=\"KNR202\"/></KATALOGI>"));
    fake.Set("list.answer", -1);
    fake.Set("list.msg", QStringLiteral("Pusta lista katalogów (plik Katalogi.xml)"));
    EXPECT_THROW(lib.GetKnrList(xml), q7::Exception);
    // The list from the successful call above is gone: a failed request leaves no old xml behind.
    EXPECT_TRUE(xml.isEmpty());

    // One entry in each list beforehand shows that the search appends instead of starting anew.
    // The lists stay parallel: two lines come in, and with them the numbers 0 and 77. The symbol
    // is cut at its dot here too.
    QStringList lines{QStringLiteral("przed")};
    QList<int> objects{5};
    EXPECT_EQ(lib.SearchInKnr(QStringLiteral("KNR 2-02.W"), QStringLiteral("/k"), lines, objects, true,
                              QStringLiteral("beton, zbrojenie")),
              0);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("przed"), QStringLiteral("  01KNR 2-02 beton, zbrojenie P"),
                                  QStringLiteral("000101KNR 2-02 beton, zbrojenie P")}));
    EXPECT_EQ(objects, (QList<int>{5, 0, 77}));
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

// The text is converted on the way in and on the way out. The log is read byte by byte as Latin-1,
// so the expected line is built the same way: ł is byte B3 in Windows-1250 and appears there as ³.
TEST_F(SocketLibTest, TextsCrossAsWindows1250)
{
    TQ7SocketLib lib(linktest::kFake);
    QString text;
    lib.GetPosLro(QStringLiteral("BUD"), QStringLiteral("Żółć"), text);
    EXPECT_EQ(text, QStringLiteral("RO Żółć"));
    EXPECT_EQ(fake.Log(), QStringList{QString::fromLatin1(q7::toCp1250(QStringLiteral("GetPosLro BUD Żółć")))});
}

}
