// The loaders on a database made from the shipped script: fields to parameters by position
// or by the header's names, empty fields null, the decimal point chosen, removal, and a file
// taken whole or not at all. The line splitter on its own for the texts a file may hold.
#include "dbtestenv.h"

#include <GlbData.h>
#include <GlbTextParse.h>
#include <GlobalLoad.h>

#include <testenv.h>

#include <q7/prompts.h>

#include <gtest/gtest.h>

namespace {

// When "fails" is set, only the exception counts and "fields" is not looked at.
struct SplitCase {
    const char* name;
    const char* line;
    char separator;
    QStringList fields;
    bool fails;
};

class GlbSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(GlbSplit, Table)
{
    const SplitCase& c = GetParam();
    const QString line = QString::fromUtf8(c.line);
    if (c.fails) {
        EXPECT_THROW(glbtext::SplitFields(line, QLatin1Char(c.separator)), q7::Exception);
        return;
    }
    EXPECT_EQ(glbtext::SplitFields(line, QLatin1Char(c.separator)), c.fields);
}

// "PL;;Polska" must give three fields, since dropping the empty one would move Polska to the wrong
// parameter. In "'a;b';c" the first semicolon lies between quotes, so two fields come out and the
// first keeps its quotes. An open quote and a control character are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlbSplit,
    ::testing::Values(SplitCase{"EmptyFieldStays", "PL;;Polska", ';', {"PL", "", "Polska"}, false},
                      SplitCase{"QuotesKeptSeparatorInside", "'a;b';c", ';', {"'a;b'", "c"}, false},
                      SplitCase{"DoubleQuotes", "\"x\ty\"\tz", '\t', {"\"x\ty\"", "z"}, false},
                      SplitCase{"Tab", "45000000-7\tRoboty budowlane", '\t', {"45000000-7", "Roboty budowlane"}, false},
                      SplitCase{"SemicolonNotSplitByTab", "a;b", '\t', {"a;b"}, false},
                      SplitCase{"UnclosedQuote", "'a;b", ';', {}, true},
                      SplitCase{"Binary", "a\x01;b", ';', {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlbSplitLong, EndlessLineRefused)
{
    // One character over the limit, 16385 in all, with no separator, quote or control character,
    // so only the length can be the cause.
    EXPECT_THROW(glbtext::SplitFields(QString(glbtext::MaxLineLength + 1, QLatin1Char('x')), u';'), q7::Exception);
}

// Runs the loads against one database per test suite, since creating it from the full script for
// every test would be slow. The rows are shared state, so each test starts by emptying the
// register tables.
class GlbLoad : public ::testing::Test {
protected:
    static inline std::unique_ptr<TFGlbData> glb;
    q7::ScriptedPromptsGuard prompts;

    static void SetUpTestSuite()
    {
        dbtest::PrepareEngine();
        // The prompts member belongs to a test object, and none exists yet at this point, so the
        // creation question needs a guard of its own.
        q7::ScriptedPromptsGuard p;
        p->answers = {q7::BtnYes};
        glb = std::make_unique<TFGlbData>();
        glb->GlobalDatabase.ForcedWrites = false;
        glb->Macs.ScriptFolder = dbtest::ShippedScripts();
        ASSERT_TRUE(glb->OpenDatabase(q7test::freshDir(QStringLiteral("glbload")), 16, QString()));
    }
    // Closes the database when the suite ends rather than during the destruction of statics at
    // program exit.
    static void TearDownTestSuite() { glb.reset(); }

    void SetUp() override
    {
        for (const char* t : {"KR", "CPV", "ZUS", "KST", "US"})
            Exec(QStringLiteral("delete from ") + QLatin1String(t));
    }

    // The commit is what makes the change visible to the loader, which works in a separate
    // transaction. Refreshing first gives the statement a current view of the data.
    static void Exec(const QString& sql)
    {
        glb->RefreshTransaction();
        glb->GlobalSql.SetSQL(sql);
        glb->GlobalSql.ExecSQL();
        glb->GlobalSql.SetSQL(QString());
        glb->GlobalTransaction.CommitRetaining();
    }

    // Puts a result into one text for comparison: columns joined by "|", rows by "/", and a null
    // written as the word null. Two countries read "DE|Niemcy|N/PL|Polska|N", and no rows give an
    // empty text. The refresh is needed because the loader commits elsewhere, and an older view
    // would miss its rows.
    static QString Rows(const QString& select)
    {
        glb->RefreshTransaction();
        QStringList rows;
        TFbQuery& q = glb->GlobalQuery;
        q.SetSQL(select);
        for (q.Open(); !q.Eof(); q.Next()) {
            QStringList cols;
            for (int c = 0; c < q.FieldCount(); ++c)
                cols << (q.Field(c).IsNull() ? QStringLiteral("null") : q.Field(c).AsString().trimmed());
            rows << cols.join(QLatin1Char('|'));
        }
        q.Close();
        return rows.join(QLatin1Char('/'));
    }
};

// One load with its options, the text of the file, the expected result, a query with the rows it
// must find afterwards, and the start of the error box. An empty "box" means that no box may
// appear.
struct LoadCase {
    const char* name;
    TGlbLoadKind kind;
    const char* symbol;
    char separator;
    char point;
    int pass;
    bool remove;
    const char* text;
    bool ok;
    const char* select;
    const char* rows;
    const char* box;   // the start of the error box
};

class GlbLoadTable : public GlbLoad, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(GlbLoadTable, Table)
{
    const LoadCase& c = GetParam();
    // Every case starts with this one row. The removal has something to delete, and a refused file
    // can be shown to leave earlier data alone.
    Exec(QStringLiteral("insert into CPV (CPV_SYMBOL, CPV_NAME) values ('45000000-7', 'Roboty budowlane')"));
    TGlbLoadOptions o;
    o.Kind = c.kind;
    o.RegisterSymbol = QLatin1String(c.symbol);
    o.Separator = QLatin1Char(c.separator);
    o.DecimalPoint = QLatin1Char(c.point);
    o.PassRows = c.pass;
    o.Delete = c.remove;
    // The split keeps blank lines, so the position in a message is the position in the file,
    // counted from 0.
    EXPECT_EQ(GlbLoadLines(*glb, QString::fromUtf8(c.text).split(QLatin1Char('\n')), o), c.ok);
    EXPECT_EQ(Rows(QString::fromUtf8(c.select)), QString::fromUtf8(c.rows));
    if (*c.box) {
        ASSERT_EQ(prompts->boxTexts().size(), 1);
        EXPECT_TRUE(prompts->boxTexts()[0].startsWith(QString::fromUtf8(c.box))) << prompts->boxTexts()[0].toStdString();
        // Beyond naming the line, a refusal must say that no line of the file was kept.
        EXPECT_TRUE(prompts->boxTexts()[0].contains(QStringLiteral("nie został zapisany")));
    } else {
        EXPECT_TRUE(prompts->boxTexts().isEmpty()) << prompts->boxTexts().join(" | ").toStdString();
    }
}

// Both queries sort by symbol, so the expected text does not depend on the order of loading.
const char* kCountries = "select KR_SYMBOL, KR_NAME, KR_UE from KR order by KR_SYMBOL";
const char* kCpv = "select CPV_SYMBOL, CPV_NAME from CPV order by CPV_SYMBOL";

// Positions count from 0 and include the header. In MoreFieldsThanHeader the header is 0, PL is 1
// and DE is 2; DE has three fields for two names, so the message says 2 and PL is rolled back with
// it. In TooFewFieldsInLineFive the sixth line, "106;f", is number 5 and has 2 of 3 fields, so
// five good lines are dropped. With a decimal comma "1,5" is stored as 1.5, while "1.5" is refused
// rather than read as another number.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlbLoadTable,
    ::testing::Values(
        // An empty field is null: the membership takes its default.
        LoadCase{"HeaderSkipOne", TGlbLoadKind::Countries, "", ';', '.', 1, false,
                 "KR_SYMBOL;KR_NAME;KR_UE\nPL;Polska;\nDE;Niemcy;N", true, kCountries, "DE|Niemcy|N/PL|Polska|N", ""},
        // A country needs its name.
        LoadCase{"CountryWithoutAName", TGlbLoadKind::Countries, "", ';', '.', 1, false,
                 "KR_SYMBOL;KR_NAME;KR_UE\nDE;Niemcy;N\nPL;;T", false, kCountries, "",
                 "Niepowodzenie odczytu wiersza nr 2\r\n"},
        LoadCase{"HeaderSkipZeroTriesTheHeader", TGlbLoadKind::Countries, "", ';', '.', 0, false,
                 "KR_SYMBOL;KR_NAME;KR_UE\nPL;Polska;T", false, kCountries, "", "Niepowodzenie odczytu wiersza nr 0\r\n"},
        LoadCase{"MoreFieldsThanHeader", TGlbLoadKind::Countries, "", ';', '.', 1, false,
                 "KR_SYMBOL;KR_NAME\nPL;Polska\nDE;Niemcy;N", false, kCountries, "", "Niepowodzenie odczytu wiersza nr 2\r\n"},
        LoadCase{"HeaderOrderNamesTheParameters", TGlbLoadKind::TaxOffices, "", '\t', '.', 1, false,
                 "US_CITY\tUS_NAME\nWarszawa\tUrząd Skarbowy Warszawa-Bemowo", true,
                 "select US_NAME, US_CITY from US", "Urząd Skarbowy Warszawa-Bemowo|Warszawa", ""},
        LoadCase{"TabByPosition", TGlbLoadKind::Generic, "CPV", '\t', '.', 0, false,
                 "45100000-8\tPrzygotowanie terenu pod budowę\n  \n45000000-7\t'Roboty; budowlane'", true, kCpv,
                 "45000000-7|'Roboty; budowlane'/45100000-8|Przygotowanie terenu pod budowę", ""},
        LoadCase{"Removal", TGlbLoadKind::Generic, "CPV", '\t', '.', 0, true, "45000000-7", true, kCpv, "", ""},
        LoadCase{"DecimalComma", TGlbLoadKind::Generic, "KST", ';', ',', 0, false, "101;Budynki mieszkalne;1,5", true,
                 "select KST_SYMBOL, KST_NAME, KST_RATE from KST", "101|Budynki mieszkalne|1.5", ""},
        LoadCase{"PointWhereCommaChosen", TGlbLoadKind::Generic, "KST", ';', ',', 0, false, "101;Budynki;1.5", false,
                 "select KST_SYMBOL from KST", "", "Niepowodzenie odczytu wiersza nr 0\r\nNiepoprawna liczba <1.5>"},
        LoadCase{"TooFewFieldsInLineFive", TGlbLoadKind::Generic, "KST", ';', '.', 0, false,
                 "101;a;1\n102;b;2\n103;c;3\n104;d;4\n105;e;5\n106;f", false, "select KST_SYMBOL from KST", "",
                 "Niepowodzenie odczytu wiersza nr 5\r\nWiersz ma za mało pól (2 z 3)"},
        // A line that leaves the record's code empty stores nothing, and the file is refused.
        LoadCase{"EmptyCodeByPosition", TGlbLoadKind::Generic, "CPV", '\t', '.', 0, false,
                 "45100000-8\tA\n\tbez kodu", false, kCpv, "45000000-7|Roboty budowlane",
                 "Niepowodzenie odczytu wiersza nr 1\r\nBrak wartości pola <CPV_SYMBOL>"},
        LoadCase{"HeaderWithoutTheCode", TGlbLoadKind::Countries, "", ';', '.', 1, false,
                 "KR_NAME;KR_UE\nPolska;T", false, kCountries, "", "Niepowodzenie odczytu wiersza nr 1\r\nBrak wartości pola <KR_SYMBOL>"},
        LoadCase{"HeaderNamesAParameterTwice", TGlbLoadKind::Countries, "", ';', '.', 1, false,
                 "KR_SYMBOL;KR_NAME;kr_name\nPL;Polska;Niemcy", false, kCountries, "",
                 "Niepowodzenie odczytu wiersza nr 1\r\nNagłówek wskazuje parametr <KR_NAME> więcej niż raz"},
        LoadCase{"EmptyCodeOfARemoval", TGlbLoadKind::Generic, "CPV", '\t', '.', 0, true, "\tx", false, kCpv,
                 "45000000-7|Roboty budowlane", "Niepowodzenie odczytu wiersza nr 0\r\nBrak wartości pola <CPV_SYMBOL>"},
        LoadCase{"UnclosedQuoteKeepsNothing", TGlbLoadKind::Generic, "CPV", '\t', '.', 0, false,
                 "45100000-8\tA\n45200000-9\t'B", false, kCpv, "45000000-7|Roboty budowlane",
                 "Niepowodzenie odczytu wiersza nr 1\r\nNiezamknięty cudzysłów"}),
    [](const auto& info) { return std::string(info.param.name); });

// The kind is left at its default, the generic loader, so ZUS picks ZUS_UPDATE, and ZUS_DELETE
// once Delete is set. The file has no symbol field: year 2024 and month 3 come back as 202403,
// with the month stored as 03. The removal then has to use that composed symbol as its first
// field.
TEST_F(GlbLoad, ZusFileByPositionAndItsRemoval)
{
    TGlbLoadOptions o;
    o.RegisterSymbol = QStringLiteral("ZUS");
    o.Separator = u';';
    ASSERT_TRUE(GlbLoadLines(*glb, {QStringLiteral("2024;3;19.52;8;2.45;1.67;9;0;4694.4;3300")}, o));
    EXPECT_EQ(Rows(QStringLiteral("select ZUS_SYMBOL, ZUS_YEAR, ZUS_MONTH, ZUS_EME, ZUS_BASES from ZUS")),
              QStringLiteral("202403|2024|03|19.52|4694.4"));
    o.Delete = true;
    ASSERT_TRUE(GlbLoadLines(*glb, {QStringLiteral("202403")}, o));
    EXPECT_EQ(Rows(QStringLiteral("select ZUS_SYMBOL from ZUS")), QString());
}

} // namespace
