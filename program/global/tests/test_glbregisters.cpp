// The records of the register dialogs and the code registers on a database made from the
// shipped script: a month's symbol, a country's EU box both ways, the KST record by id, the
// code tree level by level, and filter texts that travel as values.
#include "dbtestenv.h"

#include <GlbCodes.h>
#include <GlbData.h>
#include <GlbRecords.h>

#include <testenv.h>

#include <q7/prompts.h>

#include <gtest/gtest.h>

namespace {

// The database and its rows are shared by the whole suite and are not reset between tests. Each
// test that saves a record therefore works through the id it got back, and the CPV rows are only
// read after the set-up.
class GlbRegisters : public ::testing::Test {
protected:
    static inline std::unique_ptr<TFGlbData> glb;
    q7::ScriptedPromptsGuard prompts;

    // The scripted Yes answers a question that may come up while the database is made. The script
    // folder is set before OpenDatabase(), which needs it to build the tables.
    static void SetUpTestSuite()
    {
        dbtest::PrepareEngine();
        q7::ScriptedPromptsGuard p;
        p->answers = {q7::BtnYes};
        glb = std::make_unique<TFGlbData>();
        glb->GlobalDatabase.ForcedWrites = false;
        glb->Macs.ScriptFolder = dbtest::ShippedScripts();
        ASSERT_TRUE(glb->OpenDatabase(q7test::freshDir(QStringLiteral("glbregisters")), 16, QString()));
        // The tree and filter tests compare whole lists, so CPV must hold exactly the ten rows
        // below.
        Exec(QStringLiteral("delete from CPV"));
        // The codes differ in depth on purpose: 45111 has two full codes under it, 45112 and 452
        // have one row each, and "d'Arc" brings an apostrophe into a name.
        for (const char* c : {"45000000 Roboty budowlane", "45100000 Przygotowanie terenu pod budowę",
                              "45110000 Roboty w zakresie burzenia", "45111000 Roboty ziemne",
                              "45111100 Roboty rozbiórkowe", "45111200 Przygotowanie terenu",
                              "45112000 Usuwanie gleby", "45200000 Roboty w zakresie wznoszenia",
                              "03000000 Produkty rolnictwa", "03100000 Produkty d'Arc"}) {
            const QString s = QString::fromUtf8(c);
            // The code takes positions 0 to 7 and the space position 8, so the name starts at 9:
            // "45111000 Roboty ziemne" gives "45111000" and "Roboty ziemne".
            Exec(QStringLiteral("insert into CPV (CPV_SYMBOL, CPV_NAME) values (?, ?)"), {TFbParam::String(s.left(8)), TFbParam::String(s.mid(9))});
        }
    }
    static void TearDownTestSuite() { glb.reset(); }

    // Runs one statement on the shared GlobalSql with parameters bound by position from 0, then
    // commits, so the row is there for later reads. The statement is cleared so that the next user
    // of GlobalSql starts from none.
    static void Exec(const QString& sql, const QList<TFbParam>& params = {})
    {
        glb->RefreshTransaction();
        glb->GlobalSql.SetSQL(sql);
        for (int i = 0; i < params.size(); ++i)
            glb->GlobalSql.SetParam(i, params[i]);
        glb->GlobalSql.ExecSQL();
        glb->GlobalSql.SetSQL(QString());
        glb->GlobalTransaction.CommitRetaining();
    }

    // Reads one record as a single text, so a test can compare all its columns at once. The select
    // must have one placeholder, which takes the id. A null column reads "null", while a record
    // that does not exist gives an empty string. Values are trimmed, so column padding does not
    // count.
    static QString Row(const QString& select, int id)
    {
        glb->RefreshTransaction();
        TFbQuery& q = glb->GlobalQuery;
        q.SetSQL(select);
        q.SetParam(0, TFbParam::Integer(id));
        q.Open();
        QStringList cols;
        if (!q.Eof())
            for (int c = 0; c < q.FieldCount(); ++c)
                cols << (q.Field(c).IsNull() ? QStringLiteral("null") : q.Field(c).AsString().trimmed());
        q.Close();
        return cols.join(QLatin1Char('|'));
    }

    // Writes a node as its prefix, with "+" when it can be expanded: "451+" has a further level,
    // "452" has none.
    static QStringList Texts(const QList<TGlbCodeNode>& nodes)
    {
        QStringList t;
        for (const TGlbCodeNode& n : nodes)
            t << n.Prefix + (n.Expandable ? QStringLiteral("+") : QString());
        return t;
    }
};

TEST_F(GlbRegisters, ZusMonthStoredAsSymbolYearAndMonth)
{
    TGlbZusRecord r;
    r.Year = QStringLiteral("2024");
    r.Month = 3;
    r.Eme = 19.52;
    r.BaseS = q7::Currency::fromDouble(4694.4);
    // Id 0 inserts and returns the new id; the later call with that id updates the same row and
    // returns it again.
    const int id = glbrec::SaveZus(*glb, 0, r);
    ASSERT_GT(id, 0);
    const QString select = QStringLiteral("select ZUS_SYMBOL, ZUS_YEAR, ZUS_MONTH, ZUS_EME, ZUS_BASES from ZUS where ZUS_ID = ?");
    // The month is stored with two digits, so 3 becomes "03" and the symbol is year and month
    // together, "202403".
    EXPECT_EQ(Row(select, id), QStringLiteral("202403|2024|03|19.52|4694.4"));
    r.Month = 4;
    r.Eme = 9.761;
    EXPECT_EQ(glbrec::SaveZus(*glb, id, r), id);
    // The rate keeps two decimals: 9.761 is stored as 9.76. BaseS was not touched and must come
    // through the update unchanged.
    EXPECT_EQ(Row(select, id), QStringLiteral("202404|2024|04|9.76|4694.4"));
    EXPECT_EQ(glbrec::LoadZus(*glb, id).Month, 4);
    EXPECT_THROW(glbrec::LoadZus(*glb, 0), q7::Exception);
}

TEST_F(GlbRegisters, CountryEuBoxTickedThenUnticked)
{
    TGlbKrRecord r{QStringLiteral("PL"), QStringLiteral("Polska"), true};
    const int id = glbrec::SaveKr(*glb, 0, r);
    const QString select = QStringLiteral("select KR_SYMBOL, KR_NAME, KR_UE from KR where KR_ID = ?");
    EXPECT_EQ(Row(select, id), QStringLiteral("PL|Polska|T"));
    r.Ue = false;
    glbrec::SaveKr(*glb, id, r);
    EXPECT_EQ(Row(select, id), QStringLiteral("PL|Polska|N"));
    EXPECT_FALSE(glbrec::LoadKr(*glb, id).Ue);
    // A symbol longer than its column is refused, nothing changed.
    r.Symbol = QStringLiteral("POL");
    EXPECT_THROW(glbrec::SaveKr(*glb, id, r), q7::Exception);
    EXPECT_EQ(Row(select, id), QStringLiteral("PL|Polska|N"));
}

TEST_F(GlbRegisters, KstRecordById)
{
    const int id = glbrec::SaveKst(*glb, 0, {QStringLiteral("101"), QStringLiteral("Budynki"), 2.5});
    glbrec::SaveKst(*glb, id, {QStringLiteral("102"), QStringLiteral("Budynki mieszkalne"), 1.5});
    EXPECT_EQ(Row(QStringLiteral("select KST_SYMBOL, KST_NAME, KST_RATE from KST where KST_ID = ?"), id),
              QStringLiteral("102|Budynki mieszkalne|1.5"));
    glbrec::DeleteRecord(*glb, QStringLiteral("KST"), id);
    // An empty string here means no row at all, since a null symbol would have read "null".
    EXPECT_EQ(Row(QStringLiteral("select KST_SYMBOL from KST where KST_ID = ?"), id), QString());
}

// A node can be expanded when more than one code lies under its prefix. 452 covers only 45200000
// and 45112 only 45112000, so neither gets a "+". A code whose remaining digits are zeros, such as
// 45100000 under 451, is not repeated as its own child. Below five digits the next level is the
// full code of eight.
TEST_F(GlbRegisters, CodeTreeLevelByLevelEachPrefixOnce)
{
    TGlbCodeRegister reg(*glb);
    reg.Init(5);
    EXPECT_EQ(reg.Symbol, QStringLiteral("CPV"));
    EXPECT_EQ(Texts(reg.TopLevel()), (QStringList{"03+", "45+"}));
    EXPECT_EQ(Texts(reg.Children(QStringLiteral("45"))), (QStringList{"451+", "452"}));
    EXPECT_EQ(Texts(reg.Children(QStringLiteral("451"))), (QStringList{"4511+"}));
    EXPECT_EQ(Texts(reg.Children(QStringLiteral("4511"))), (QStringList{"45111+", "45112"}));
    EXPECT_EQ(Texts(reg.Children(QStringLiteral("45111"))), (QStringList{"45111100", "45111200"}));
    // The node's name comes from the row whose code is the prefix filled up with zeros, here
    // 45000000.
    EXPECT_EQ(reg.TopLevel()[1].Text, QStringLiteral("45 - Roboty budowlane"));
}

TEST(GlbCodeTree, NoLevelsNoTree)
{
    EXPECT_EQ(glbcodes::TopLength(QString(), QStringLiteral("00000000")), 0);
    // Ten characters against a code of eight give no tree, and neither does a pattern without a
    // zero, as in the next case.
    EXPECT_EQ(glbcodes::TopLength(QStringLiteral("X0XXXXXXXX"), QStringLiteral("00000000")), 0);
    EXPECT_EQ(glbcodes::TopLength(QStringLiteral("XXXXX"), QStringLiteral("00000000")), 0);
    EXPECT_EQ(glbcodes::TopLength(QStringLiteral("X0XXX"), QStringLiteral("00000000")), 2);
}

TEST_F(GlbRegisters, FilterWordsAndLimitTravelAsValues)
{
    TGlbCodeRegister reg(*glb);
    reg.Init(5);
    // Binds the parameters in the order ListSelect() returns them, so the placeholders in the text
    // and the list of values must stay in step.
    const auto find = [&](const QString& phrases, const QString& begin) {
        const auto [sql, params] = reg.ListSelect(true, phrases, begin);
        TFbQuery& q = glb->GlobalQuery;
        q.SetSQL(sql);
        for (int i = 0; i < params.size(); ++i)
            q.SetParam(i, params[i]);
        QStringList found;
        for (q.Open(); !q.Eof(); q.Next())
            found << q.FieldByName(QStringLiteral("CPV_SYMBOL")).AsString().trimmed();
        q.Close();
        return found;
    };
    EXPECT_EQ(find(QStringLiteral("d'arc"), QString()), (QStringList{"03100000"}));
    // The comma separates phrases: neither name contains "przygotowanie, terenu" as written. Case
    // does not matter either.
    EXPECT_EQ(find(QStringLiteral("przygotowanie, terenu"), QString()), (QStringList{"45100000", "45111200"}));
    // The limit is a beginning of the symbol, not a lower bound: 45200000 is greater than 4511 and
    // is still left out.
    EXPECT_EQ(find(QString(), QStringLiteral("4511")), (QStringList{"45110000", "45111000", "45111100", "45111200", "45112000"}));
    // The quote is part of the value searched for. No symbol begins with "4511'", so the list is
    // empty and the statement still runs.
    EXPECT_EQ(find(QStringLiteral("roboty"), QStringLiteral("4511'")), QStringList());
}

} // namespace
