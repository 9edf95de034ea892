// Texts the database keeps otherwise than given (Windows-1250 columns, "?" for a character
// outside the code page): what a watch finds where statements bind their texts, on an embedded
// database, and the words the user is told them in.
#include "dbtestenv.h"

#include <Q7CDbTexts.h>
#include <testenv.h>

#include <q7/prompts.h>

#include <gtest/gtest.h>

inline void PrintTo(const TFbChangedText& t, std::ostream* os)
{
    *os << '<' << t.Given.toStdString() << "> as <" << t.Kept.toStdString() << '>';
}

// Named, not anonymous: the neighbours batched with this file have helpers of these names.
namespace textwatch {

TFbParam S(const QString& s) { return TFbParam::String(s); }
TFbParam I(int64_t v) { return TFbParam::Integer(v); }

class DbTexts : public ::testing::Test {
protected:
    static inline std::unique_ptr<TFQ7CDataSql> sql;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("dbtexts"));
        ASSERT_TRUE(sql);
    }
    static void TearDownTestSuite() { sql.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(sql);
        dbtest::Exec(*sql, QStringLiteral("delete from KON"));
    }

    // A contractor by a statement on the main transaction (committed retaining).
    static void Store(const QString& symbol, const QString& name, const QString& city = QString())
    {
        dbtest::Exec(*sql, QStringLiteral("insert into KON (KON_SYMBOL, KON_NAME, KON_CITY) values (?, ?, ?)"),
                     {S(symbol), S(name), city.isEmpty() ? TFbParam() : S(city)});
    }
    // The same through a stored procedure.
    static void StoreByProc(const QString& symbol, const QString& name)
    {
        sql->RefreshMainTransaction();
        TFbStoredProc& p = sql->Proc(QStringLiteral("KON_INSERT"));
        p.ClearParams();
        p.SetParam(QStringLiteral("KON_SYMBOL"), S(symbol));
        p.SetParam(QStringLiteral("KON_NAME"), S(name));
        p.ExecProc();
        sql->Q7CTransaction.CommitRetaining();
    }
    static void LookUp(const QString& name)
    {
        sql->RefreshMainTransaction();
        TFbQuery q(sql->Q7CDatabase, sql->Q7CTransaction);
        q.SetSQL(QStringLiteral("select KON_ID from KON where upper(KON_NAME) = ?"));
        q.SetParam(0, S(name));
        q.Open();
        q.Close();
    }
    static QString Name(const QString& symbol)
    {
        sql->RefreshMainTransaction();
        TFbQuery q(sql->Q7CDatabase, sql->Q7CTransaction);
        q.SetSQL(QStringLiteral("select KON_NAME from KON where KON_SYMBOL = ?"));
        q.SetParam(0, S(symbol));
        q.Open();
        const QString name = q.Eof() ? QStringLiteral("(none)") : q.Field(0).AsString();
        q.Close();
        return name;
    }
};

TFbChangedText C(const QString& given, const QString& kept) { return {given, kept}; }

// Every text of every store is looked at, each noted once, in the order met, with what the
// database keeps; Polish letters and the other characters of the code page are kept and not
// noted; the store itself goes on.
TEST_F(DbTexts, AWatchNotesEachTextAStoreChangesOnceInOrder)
{
    TFbTextWatch watch;
    Store(QStringLiteral("A"), QStringLiteral("Zażółć gęślą jaźń – „€” §°"), QStringLiteral("Łódź"));
    EXPECT_TRUE(watch.IsEmpty());
    Store(QStringLiteral("B"), QStringLiteral("Płytki m²"), QStringLiteral("Kyiv Київ"));
    StoreByProc(QStringLiteral("C"), QStringLiteral("Budrem 😀"));
    Store(QStringLiteral("D"), QStringLiteral("Płytki m²"));   // met again: noted once
    EXPECT_EQ(watch.Changed(), (QList<TFbChangedText>{C(QStringLiteral("Płytki m²"), QStringLiteral("Płytki m?")),
                                                       C(QStringLiteral("Kyiv Київ"), QStringLiteral("Kyiv ????")),
                                                       C(QStringLiteral("Budrem 😀"), QStringLiteral("Budrem ?"))}));
    EXPECT_EQ(Name(QStringLiteral("A")), QStringLiteral("Zażółć gęślą jaźń – „€” §°"));
    EXPECT_EQ(Name(QStringLiteral("B")), QStringLiteral("Płytki m?"));
    EXPECT_EQ(Name(QStringLiteral("C")), QStringLiteral("Budrem ?"));
}

// What each kind of watch makes of a store and of a look-up whose text the database keeps
// otherwise; without a watch nothing is noted or refused.
struct WatchCase {
    const char* name;
    std::optional<TFbTextWatch::Kind> kind;
    bool storeNoted, lookUpNoted, storeRefused;
};

class DbTextsKinds : public DbTexts, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(DbTextsKinds, StoresAndLookUps)
{
    const WatchCase& c = GetParam();
    std::optional<TFbTextWatch> watch;
    if (c.kind)
        watch.emplace(*c.kind);
    LookUp(QStringLiteral("SZUKANY ²"));
    bool refused = false;
    try {
        Store(QStringLiteral("K"), QStringLiteral("Zapisany ³"));
    } catch (const EFbTextsChanged& e) {
        refused = true;
        EXPECT_EQ(e.Texts(), QList<TFbChangedText>{C(QStringLiteral("Zapisany ³"), QStringLiteral("Zapisany ?"))});
        EXPECT_EQ(e.message(), QStringLiteral("Baza danych przechowuje teksty w stronie kodowej Windows-1250: znaki spoza "
                                              "niej zostałyby zapisane jako \"?\".\n\r<Zapisany ³> jako <Zapisany ?>\n\r"
                                              "Zmień te znaki, by zapisać dane."));
    }
    EXPECT_EQ(refused, c.storeRefused);
    // A refused store does not run: nothing of it reaches the database.
    EXPECT_EQ(Name(QStringLiteral("K")), refused ? QStringLiteral("(none)") : QStringLiteral("Zapisany ?"));
    if (!watch)
        return;
    QList<TFbChangedText> expected;
    if (c.lookUpNoted)
        expected << C(QStringLiteral("SZUKANY ²"), QStringLiteral("SZUKANY ?"));
    if (c.storeNoted)
        expected << C(QStringLiteral("Zapisany ³"), QStringLiteral("Zapisany ?"));
    EXPECT_EQ(watch->Changed(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DbTextsKinds,
    ::testing::Values(WatchCase{"None", std::nullopt, false, false, false},
                      WatchCase{"Stores", TFbTextWatch::Stores, true, false, false},
                      WatchCase{"StoresAndLookUps", TFbTextWatch::StoresAndLookUps, true, true, false},
                      WatchCase{"RefuseStores", TFbTextWatch::RefuseStores, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A look-up binds the typed text upper-cased, the store as typed: one text, named as typed;
// the letter case of another text met in stores alone does not make it another text.
TEST_F(DbTexts, ALookedUpTextIsNamedAsItsStoreGivesIt)
{
    TFbTextWatch watch(TFbTextWatch::StoresAndLookUps);
    LookUp(QStringLiteral("CEMENTY²"));
    Store(QStringLiteral("E"), QStringLiteral("Cementy²"));
    LookUp(QStringLiteral("CEMENTY²"));
    EXPECT_EQ(watch.Changed(), QList<TFbChangedText>{C(QStringLiteral("Cementy²"), QStringLiteral("Cementy?"))});
}

// A watch inside another takes the texts while it lives; the outer one goes on after it; a
// thread's watch sees nothing of another thread's statements.
TEST_F(DbTexts, AnInnerWatchTakesTheTextsWhileItLives)
{
    TFbTextWatch outer;
    Store(QStringLiteral("F"), QStringLiteral("przed ²"));
    {
        TFbTextWatch inner;
        Store(QStringLiteral("G"), QStringLiteral("w środku ³"));
        EXPECT_EQ(inner.Changed(), QList<TFbChangedText>{C(QStringLiteral("w środku ³"), QStringLiteral("w środku ?"))});
    }
    Store(QStringLiteral("H"), QStringLiteral("po ¼"));
    EXPECT_EQ(outer.Changed(), (QList<TFbChangedText>{C(QStringLiteral("przed ²"), QStringLiteral("przed ?")),
                                                       C(QStringLiteral("po ¼"), QStringLiteral("po ?"))}));
}

TEST(DbTextsNotes, TheWordsOfAnImportAndOfARefusal)
{
    EXPECT_EQ(TFbChangedText::Of(QStringLiteral("Zażółć „€”")), std::nullopt);
    EXPECT_EQ(TFbChangedText::Of(QStringLiteral("a\uFFFDb")), C(QStringLiteral("a\uFFFDb"), QStringLiteral("a?b")));
    QList<TFbChangedText> texts;
    for (int i = 1; i <= 12; ++i)
        texts << C(QStringLiteral("%1 m²").arg(i), QStringLiteral("%1 m?").arg(i));
    const QString lead = StoredTextsLead(QStringLiteral("pliku <a.txt>"));
    EXPECT_EQ(lead, QStringLiteral("Baza danych przechowuje teksty w stronie kodowej Windows-1250: znaki spoza niej w "
                                   "tekstach pliku <a.txt> zostaną zapisane jako \"?\"."));
    QString lines;
    for (int i = 1; i <= 10; ++i)
        lines += QStringLiteral("\n\r<%1 m²> jako <%1 m?>").arg(i);
    EXPECT_EQ(ChangedTextsNote(lead, texts), lead + lines + QStringLiteral("\n\r(i 2 dalszych)"));
    // A long text is named by its start.
    const QString longText = QString(40, u'x') + QStringLiteral("²");
    EXPECT_EQ(RefusedTextsNote({*TFbChangedText::Of(longText)}),
              QStringLiteral("Baza danych przechowuje teksty w stronie kodowej Windows-1250: znaki spoza niej zostałyby "
                             "zapisane jako \"?\".\n\r<%1\u2026> jako <%1\u2026>\n\rZmień te znaki, by zapisać dane.")
                  .arg(QString(32, u'x')));
}

// An import tells once, before its commit, and only when a text changes.
TEST_F(DbTexts, AnImportTellsOnceWhenAnyTextChanges)
{
    q7::ScriptedPromptsGuard prompts;
    {
        TFbTextWatch watch;
        Store(QStringLiteral("I"), QStringLiteral("Żwirownia"));
        TellStoredTexts(watch, QStringLiteral("pliku <k.txt>"));
        EXPECT_NO_THROW(RefuseChangedTexts(watch));
    }
    EXPECT_EQ(prompts->boxTexts(), QStringList());
    TFbTextWatch watch;
    Store(QStringLiteral("J"), QStringLiteral("Żwir ½"));
    Store(QStringLiteral("K"), QStringLiteral("Żwir ½"));
    TellStoredTexts(watch, QStringLiteral("pliku <k.txt>"));
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral(
                                       "Baza danych przechowuje teksty w stronie kodowej Windows-1250: znaki spoza niej w "
                                       "tekstach pliku <k.txt> zostaną zapisane jako \"?\".\n\r<Żwir ½> jako <Żwir ?>")});
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Information);
    EXPECT_THROW(RefuseChangedTexts(watch), EFbTextsChanged);
}

}
