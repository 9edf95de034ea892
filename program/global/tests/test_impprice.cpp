// The price import on the main database made from the shipped scripts: lines to prices of
// every input of the code, the price-service records alone for list 0, skipped and
// questioned lines, a stopped import keeping nothing, and the code pages of a file.
#include "dbtestenv.h"

#include <GlbTextParse.h>
#include <Q7CImpPriceRun.h>

#include <testenv.h>

#include <q7/codec.h>
#include <q7/prompts.h>

#include <gtest/gtest.h>

namespace {

// A line of fixed columns: text placed from its 1-based position.
QString Place(std::initializer_list<std::pair<int, const char*>> parts)
{
    QString line;
    for (const auto& [pos, text] : parts) {
        // Fills with spaces up to the column, so a gap between parts reads as blank.
        if (line.size() < pos - 1)
            line += QString(pos - 1 - line.size(), QLatin1Char(' '));
        // Cuts whatever an earlier part wrote at or beyond this position, so parts must be given
        // from left to right. With {1, "1234"} and {5, "r-g"} the line becomes "1234r-g".
        line = line.left(pos - 1) + QString::fromUtf8(text);
    }
    return line;
}

// The database, the price list and the RMS records live for the whole suite, while prices and
// price-service records are emptied before each test. Counts over CEN and SEK can therefore be
// exact.
class ImpPrice : public ::testing::Test {
protected:
    static inline std::unique_ptr<TFQ7CDataSql> sql;
    static inline int list = 0;
    q7::ScriptedPromptsGuard prompts;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("impprice"));
        ASSERT_TRUE(sql);
        list = sql->InsertPriceList(QStringLiteral("IMP"), QStringLiteral("Import"));
        // Three inputs share the code 1234 and differ only in RMS_PFX. One line of a file must
        // price all three.
        for (int pfx : {0, 1, 2})
            dbtest::Exec(*sql, QStringLiteral("insert into RMS (RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_STATE) values (10, '1234', ?, 149, 'U')"),
                         {TFbParam::Integer(pfx)});
        dbtest::Exec(*sql, QStringLiteral("insert into RMS (RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_STATE) values (10, '9999', 0, 149, 'U')"));
    }
    static void TearDownTestSuite() { sql.reset(); }

    void SetUp() override
    {
        dbtest::Exec(*sql, QStringLiteral("delete from CEN"));
        dbtest::Exec(*sql, QStringLiteral("delete from SEK"));
    }

    static int Count(const QString& text, const QList<TFbParam>& params = {}) { return dbtest::QueryInt(sql->Q7CDatabase, text, params); }
    // Lists the prices of code 1234 as "prefix=price", for instance "0=12.5". It reads in a
    // transaction of its own, started after the import has returned, so it shows what the import
    // committed.
    static QStringList Prices()
    {
        QStringList r;
        TFbTransaction t(sql->Q7CDatabase);
        t.StartTransaction();
        TFbQuery q(sql->Q7CDatabase, t);
        q.SetSQL(QStringLiteral("select R.RMS_PFX, C.CEN_PRICE from CEN C join RMS R on R.RMS_ID = C.CEN_RMSID where R.RMS_ETO = '1234' order by R.RMS_PFX"));
        for (q.Open(); !q.Eof(); q.Next())
            r << q.Field(0).AsString() + QLatin1Char('=') + q.Field(1).AsString();
        q.Close();
        t.Commit();
        return r;
    }

    // A labour line has the code at 1, the unit at 5, the name at 8 and the price at 47. An empty
    // price still leaves a line padded to 46 characters.
    static QString Labour(const char* price) { return Place({{1, "1234"}, {5, "r-g"}, {8, "Robotnicy grupa I"}, {47, price}}); }
};

TEST_F(ImpPrice, LabourPricesEveryInputOfTheCode)
{
    TImpPriceOptions o;
    o.Kind = impprice::Kind::Labour;
    o.PriceListId = list;
    ASSERT_TRUE(RunPriceImport(*sql, {Labour("12.50")}, o));
    EXPECT_EQ(Prices(), (QStringList{"0=12.5", "1=12.5", "2=12.5"}));
    // The price service gets one record per code, however many inputs carry that code: three rows
    // in CEN, one in SEK.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from SEK where SEK_ETO = '1234' and SEK_TYPE = 10 and SEK_UNIT = 149")), 1);
    EXPECT_TRUE(prompts->boxTexts().isEmpty());
}

TEST_F(ImpPrice, ListZeroWritesThePriceServiceOnly)
{
    TImpPriceOptions o;
    o.Kind = impprice::Kind::Labour;
    // An explicit 0 is a valid choice, unlike the value PriceListId has when it is left alone,
    // which the next test shows to be refused.
    o.PriceListId = 0;
    ASSERT_TRUE(RunPriceImport(*sql, {Labour("12.50")}, o));
    EXPECT_TRUE(Prices().isEmpty());
    EXPECT_EQ(Count(QStringLiteral("select count(*) from SEK where SEK_ETO = '1234'")), 1);
}

TEST_F(ImpPrice, NoDestinationWritesNothing)
{
    TImpPriceOptions o;
    o.Kind = impprice::Kind::Labour;
    EXPECT_THROW(RunPriceImport(*sql, {Labour("12.50")}, o), q7::Exception);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from SEK")), 0);
}

// A bad unit only skips its line and the import goes on to return true. These messages count lines
// from 1, while the questions about a price count from 0.
TEST_F(ImpPrice, BadUnitsSkippedNamingTheLineFromOne)
{
    TImpPriceOptions o;
    o.Kind = impprice::Kind::Materials;
    o.PriceListId = list;
    // The unit code 175 and the text "kg" are both refused, and 31 is accepted. Only the last line
    // has a decimal part, so it alone depends on the comma set below: "12,5" is stored as 12.5.
    const QStringList lines = {Place({{1, "1000001"}, {8, "175"}, {11, "Cement"}, {53, "10"}}),
                               Place({{1, "1000002"}, {8, "kg"}, {11, "Wapno"}, {53, "11"}}),
                               Place({{1, "1000003"}, {8, "31"}, {11, "Piasek"}, {53, "12,5"}})};
    o.DecimalPoint = u',';
    ASSERT_TRUE(RunPriceImport(*sql, lines, o));
    const QStringList boxes = prompts->boxTexts();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0], QStringLiteral("Niepoprawny kod jednostki w wierszu 1,\n\rdla nakładu <1000001> Cement\n\rwiersz pominięto."));
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("Niepoprawny kod jednostki w wierszu 2,")));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from SEK")), 1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from SEK where SEK_ETO = '1000003' and SEK_UNIT = 31 and SEK_PRICE = 12.5")), 1);
}

TEST_F(ImpPrice, EmptyPriceAsksNamingTheLineFromZero)
{
    TImpPriceOptions o;
    o.Kind = impprice::Kind::Labour;
    o.PriceListId = list;
    // One answer is enough because only the second line, number 1 in the message, raises a
    // question. After Yes the three prices from the first line are kept.
    prompts->answers = {q7::BtnYes};
    ASSERT_TRUE(RunPriceImport(*sql, {Labour("12.50"), Labour("")}, o));
    ASSERT_EQ(prompts->boxTexts().size(), 1);
    EXPECT_TRUE(prompts->boxTexts()[0].startsWith(QStringLiteral("Problem w wierszu nr 1 <") + Labour("") + QStringLiteral(">\n\r")))
        << prompts->boxTexts()[0].toStdString();
    EXPECT_EQ(Prices().size(), 3);
}

TEST_F(ImpPrice, NoRollsTheWholeFileBack)
{
    TImpPriceOptions o;
    o.Kind = impprice::Kind::Labour;
    o.PriceListId = list;
    prompts->answers = {q7::BtnNo};
    // The first line is good and would have been written before the second is questioned. No must
    // take it back too, so both tables are checked for being empty.
    EXPECT_FALSE(RunPriceImport(*sql, {Labour("12.50"), Labour("abc")}, o));
    EXPECT_TRUE(Prices().isEmpty());
    EXPECT_EQ(Count(QStringLiteral("select count(*) from SEK")), 0);
    // The first box is the question, the second tells the user that nothing was saved.
    ASSERT_EQ(prompts->boxTexts().size(), 2);
    EXPECT_TRUE(prompts->boxTexts()[1].contains(QStringLiteral("żadna cena z pliku nie została zapisana")));
}

// A line whose ETO column is blank names no record: it is asked about, and going on stores
// nothing of it (no price-service record without its code).
TEST_F(ImpPrice, ALineWithoutItsCodeIsAskedAboutAndStoresNothing)
{
    TImpPriceOptions o;
    o.Kind = impprice::Kind::Labour;
    o.PriceListId = list;
    prompts->answers = {q7::BtnYes};
    // Unit, name and price are all filled in, so the blank code is the only reason for the
    // question.
    const QString blank = Place({{1, "    "}, {5, "r-g"}, {8, "Robotnicy bez kodu"}, {47, "9.00"}});
    ASSERT_TRUE(RunPriceImport(*sql, {blank, Labour("12.50")}, o));
    ASSERT_EQ(prompts->boxTexts().size(), 1);
    EXPECT_TRUE(prompts->boxTexts()[0].startsWith(QStringLiteral("Problem w wierszu nr 0 <") + blank + QStringLiteral(">\n\rBrak kodu ETO")))
        << prompts->boxTexts()[0].toStdString();
    // The total and the count for 1234 are both 1, which rules out a record stored under a blank
    // code.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from SEK")), 1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from SEK where SEK_ETO = '1234'")), 1);
}

TEST(ImpPriceFile, CodePagesGiveOnePolishName)
{
    const QString name = QStringLiteral("Żółć gęślą");
    // The same letters in Mazovia, 852 and ISO-8859-2, written byte by byte.
    const QByteArray mazovia("\xA1\xA2\x92\x8D g\x91\x9El\x86");
    // A \x escape takes in every hex digit after it. Here a space, "g" or "l" ends each one; a
    // letter from a to f in that place would need the literal split.
    const QByteArray cp852("\xBD\xA2\x88\x86 g\xA9\x98l\xA5");
    const QByteArray iso("\xAF\xF3\xB3\xE6 g\xEA\xB6l\xB1");
    const QByteArray win = q7::toCp1250(name);
    const auto decoded = [](const QByteArray& b, impprice::CodePage p) {
        // The empty line and the line of spaces in front must be dropped, leaving exactly one
        // decoded line.
        const QStringList l = impprice::DecodeLines(QByteArray("\r\n  \r\n") + b + "\r\n", p);
        // A wrong number of lines comes back as a text that differs from the name, so a failure
        // shows the count instead of reading past the list.
        return l.size() == 1 ? l[0] : QStringLiteral("(%1 lines)").arg(l.size());
    };
    EXPECT_EQ(decoded(mazovia, impprice::CodePage::Mazovia), name);
    EXPECT_EQ(decoded(cp852, impprice::CodePage::Cp852), name);
    EXPECT_EQ(decoded(iso, impprice::CodePage::Iso88592), name);
    EXPECT_EQ(decoded(win, impprice::CodePage::Win1250), name);
    // No-break spaces alone make a blank line.
    EXPECT_TRUE(impprice::DecodeLines(QByteArray("\xA0\xA0\r\n"), impprice::CodePage::Win1250).isEmpty());
}

// For equipment the code takes 1 to 5, the name 6 to 35 and the price 36 to 44, so text from 45 on
// must not reach the price. Type 40 and unit 148 do not stand in the line: they follow from the
// kind.
TEST(ImpPriceFile, ColumnsByKind)
{
    const QString line = Place({{1, "ABCDE"}, {6, "Koparka"}, {36, "150.5"}, {45, "ignored"}});
    const impprice::Parsed p = impprice::ParseLine(line, impprice::Kind::Equipment, u'.');
    ASSERT_TRUE(p.line);
    EXPECT_EQ(p.line->eto, QStringLiteral("ABCDE"));
    EXPECT_EQ(p.line->type, 40);
    EXPECT_EQ(p.line->unit, 148);
    EXPECT_EQ(p.line->name, QStringLiteral("Koparka"));
    // The raw value counts ten-thousandths: 150.5 * 10000 = 1505000.
    EXPECT_EQ(p.line->price.raw(), 1505000);
    EXPECT_EQ(impprice::Column(line, impprice::ColumnsOf(impprice::Kind::Equipment), 1), QString());
}

} // namespace
