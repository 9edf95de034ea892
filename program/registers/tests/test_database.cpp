// The shipped schema on a real embedded database, created once for the suite: creation from
// the script, the register of inputs, catalogues and their XML, price lists and prices.
#include "dbtestenv.h"

#include <Q7CPriceData.h>
#include <testenv.h>

#include <q7/prompts.h>

#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>

namespace {

// Checks the program's SQL layer against a real embedded database made from the shipped scripts:
// groups, inputs, price lists and catalogues go in through stored procedures or plain statements
// and are read back through the data module. The module sits in static members, so rows left by
// one test are seen by the next. Tests therefore use codes of their own or rely on running in the
// order written: the group deletion counts code 999 before the price-list test adds it, and the
// price-list test expects two lists before the import test adds a third. The catalogue fixture
// derived from it shares the same database.
class ShippedDatabase : public ::testing::Test {
protected:
    static inline std::unique_ptr<TFQ7CDataSql> sql;
    static inline std::unique_ptr<q7::ScriptedPromptsGuard> prompts;
    static inline QString folder;
    // A copy of the boxes shown while the database was opened, taken at once so that boxes shown
    // by later tests cannot change what the creation test counts.
    static inline QList<q7::MessageBoxRequest> creationBoxes;

    // The test framework calls this once for each suite, and the derived catalogue suite inherits
    // it. The order matters: engine folders first, then the scripted answer, then the module's
    // settings, and only then the opening, which uses them all.
    static void SetUpTestSuite()
    {
        if (sql)
            return;   // the catalogue suite works on the same database
        dbtest::PrepareEngine();
        folder = q7test::freshDir(QStringLiteral("shipped"));
        // The guard must be in place before OpenDatabase, which asks whether to create the missing
        // file. The answer is Yes while the box's default button is No, so the database comes into
        // being only because of this scripted answer.
        prompts = std::make_unique<q7::ScriptedPromptsGuard>();
        (*prompts)->answers = {q7::BtnYes};
        sql = std::make_unique<TFQ7CDataSql>();
        // Without forced writes the engine does not wait for the disk at each commit. That
        // shortens a suite that commits after nearly every insert, and the database is a throwaway
        // one in a fresh folder.
        sql->Q7CDatabase.ForcedWrites = false;
        sql->Macs.ScriptFolder = dbtest::ShippedScripts();
        ASSERT_TRUE(sql->OpenDatabase(folder));
        creationBoxes = (*prompts)->boxes;
    }
    // The database lives until the process ends; each process makes its own.

    TFbStoredProc& P(const char* name) { return sql->Proc(QLatin1String(name)); }

    // Inserts a group in the main transaction and returns its new id. The name is stored as
    // passed, so tests can give it outer blanks or a leading star and check how the look-up treats
    // them.
    int AddGroup(const QString& name)
    {
        sql->RefreshMainTransaction();
        TFbStoredProc& p = P("HAD_INSERT");
        p.ClearParams();
        p.SetParam("HAD_NAME", TFbParam::String(name));
        p.SetParam("HAD_TYPE", TFbParam::Integer(0));
        p.ExecProc();
        // A retaining commit makes the row visible to other transactions while the main
        // transaction stays active, which several tests check afterwards with InTransaction().
        sql->Q7CTransaction.CommitRetaining();
        return p.ParamByName("HAD_ID").AsInteger();
    }
    // Inserts an input under the group whose id AddGroup returned and gives back the input's id.
    // An input is told apart by kind, code and postfix together, so tests may repeat a code with
    // another postfix.
    int AddInput(int group, int kind, const QString& eto, int pfx, int unit, const QString& details, int flags = 0)
    {
        sql->RefreshMainTransaction();
        TFbStoredProc& p = P("RMS_INSERT");
        p.ClearParams();
        p.SetParam("RMS_HADID", TFbParam::Integer(group));
        p.SetParam("RMS_TYPE", TFbParam::Integer(kind));
        p.SetParam("RMS_ETO", TFbParam::String(eto));
        p.SetParam("RMS_PFX", TFbParam::Integer(pfx));
        p.SetParam("RMS_UNIT", TFbParam::Integer(unit));
        p.SetParam("RMS_DETAILS", TFbParam::String(details));
        p.SetParam("RMS_FLAGS", TFbParam::Integer(flags));
        p.SetParam("RMS_STATE", TFbParam::String(QString()));
        p.ExecProc();
        sql->Q7CTransaction.CommitRetaining();
        return p.ParamByName("RMS_ID").AsInteger();
    }
    // Builds the key used by the look-ups. The kind is narrowed to eight bits, so a value above
    // 255 would wrap; the tests use 10, 20 and 40.
    static TRmsCode Code(int kind, const QString& eto, int pfx) { return TRmsCode{uint8_t(kind), eto, pfx}; }
};

TEST_F(ShippedDatabase, CreatedFromTheScriptAtTheProgramVersion)
{
    // Exactly one box, so opening a new database asks the creation question and nothing else.
    ASSERT_EQ(creationBoxes.size(), 1);
    EXPECT_EQ(creationBoxes[0].text,
              QStringLiteral("Brak pliku <Q7CTRL.Q7B> z bazą danych programu w bieżącym folderze - utworzyć?"));
    EXPECT_EQ(creationBoxes[0].defaultButton, q7::BtnNo);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Q7CTRL.Q7B")));
    EXPECT_TRUE(sql->Q7CTransaction.InTransaction());
    // Opening the module also makes it the model's source of input data, so the look-up pointer
    // must be this very object.
    EXPECT_EQ(ModelRmsLookup(), sql.get());
    // The version is read back from the domain's default, as the next start will.
    TFbQuery q(sql->Q7CDatabase, sql->Q7CTransaction);
    // RDB$DEFAULT_VALUE holds the compiled form of the default, not its source text, which is why
    // the raw bytes go to VersionFromDefault instead of a string. The domain name column is padded
    // with blanks, which an SQL comparison ignores.
    q.SetSQL(QStringLiteral("SELECT RDB$DEFAULT_VALUE FROM RDB$FIELDS WHERE RDB$FIELD_NAME = 'VERSION'"));
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(TFQ7CDataSql::VersionFromDefault(q.Field(0).bytes), TFQ7CDataSql::ProgramSchemaVersion());
    q.Close();
    // Every procedure the program calls is there with the parameters it sets.
    EXPECT_EQ(P("RMS_UPDATE").InputNames(),
              QStringList({"RMS_TYPE", "RMS_ETO", "RMS_PFX", "RMS_UNIT", "RMS_FLAGS", "RMS_DETAILS"}));
    EXPECT_EQ(P("RMS_INSERT").InputNames(),
              QStringList({"RMS_HADID", "RMS_TYPE", "RMS_ETO", "RMS_PFX", "RMS_UNIT", "RMS_DETAILS", "RMS_FLAGS", "RMS_STATE"}));
    EXPECT_EQ(P("RMS_GETBYSYMBOL").OutputNames(),
              QStringList({"RMS_ID", "HAD_ID", "HAD_NAME", "RMS_UNIT", "RMS_FLAGS", "RMS_DETAILS"}));
    // For these procedures only their presence is checked: asking for the input names has to reach
    // the procedure's description in the database.
    for (const char* name : {"SEK_UPDATE", "POW_UPDATE", "SEK_LINK_UPDATE", "CRG_UPDATE", "CEN_UPDATE_BYETOPFX",
                             "RMS_LINKTOSEK", "CEN_GETPRICE", "CEN_SETPRICE", "KNR_INSERT", "KNR_UPDATE", "KNR_DELETE",
                             "TAB_INSERT", "TAB_UPDATE", "TAB_DELETE", "TAB_GETBYSYMBOL", "SUR_INSERT", "NAK_INSERT",
                             "VAR_INSERT", "HAD_INSERT", "RMS_GETBYID", "RMS_UPDATE_BYID", "KON_GETBYID", "KON_INSERT",
                             "KON_UPDATE", "CEN_UPDATE_BYPOW", "CEN_SETPRICE_BYETO", "HAD_GETBYID"})
        EXPECT_NO_THROW(P(name).InputNames()) << name;
    // Gives the loop above its meaning: InputNames() does throw for a procedure that does not
    // exist, so not throwing proves that it is there.
    EXPECT_THROW(P("NO_SUCH_PROC").InputNames(), q7::Exception);
}

TEST_F(ShippedDatabase, InputLookUpNamesAndMisses)
{
    // The two groups differ in the leading star. A starred group stays out of the input's name, a
    // plain one is put before it: " Cement " with "portlandzki 32,5" reads "Cement portlandzki
    // 32,5", with the outer blanks gone.
    const int star = AddGroup(QStringLiteral("*Materiały różne"));
    const int plain = AddGroup(QStringLiteral(" Cement "));
    AddInput(star, 20, QStringLiteral("1900001"), 0, 5, QStringLiteral(" Gwoździe budowlane "), 0x1000);
    AddInput(plain, 20, QStringLiteral("1900002"), 3, 6, QStringLiteral("portlandzki 32,5"));

    TQ7CRmsData d;
    ASSERT_TRUE(sql->GetRmsBySymbol(Code(20, QStringLiteral("1900001"), 0), d));
    EXPECT_EQ(d.Name, QStringLiteral("Gwoździe budowlane"));
    // The star keeps the group out of Name only; GroupName still carries it.
    EXPECT_EQ(d.GroupName, QStringLiteral("*Materiały różne"));
    EXPECT_EQ(d.Unit, 5);
    ASSERT_TRUE(sql->GetRmsBySymbol(Code(20, QStringLiteral("1900002"), 3), d));
    EXPECT_EQ(d.Name, QStringLiteral("Cement portlandzki 32,5"));
    EXPECT_EQ(d.Key.Number, 3);
    EXPECT_GT(d.RmsId, 0);

    // Another postfix or kind is another input.
    for (const TRmsCode& miss : {Code(20, QStringLiteral("1900002"), 0), Code(10, QStringLiteral("1900002"), 3)}) {
        // A new structure for each miss, so the values checked below come from this call. A failed
        // look-up still fills in the placeholder texts and leaves the id at 0.
        TQ7CRmsData m;
        EXPECT_FALSE(sql->GetRmsBySymbol(miss, m));
        EXPECT_EQ(m.RmsId, 0);
        EXPECT_EQ(m.Name, QStringLiteral("####### Brak w bazie RMS"));
        EXPECT_EQ(m.GroupName, QStringLiteral("####### Grupa nieznana"));
    }
    // The procedure answers null, never 0, for an unknown code.
    sql->RefreshMainTransaction();
    // Calls the procedure directly, because GetRmsBySymbol turns the answer into a plain id of 0
    // and would hide whether the database gave null or 0.
    TFbStoredProc& p = P("RMS_GETBYSYMBOL");
    p.ClearParams();
    p.SetParam("RMS_TYPE", TFbParam::Integer(20));
    p.SetParam("RMS_ETO", TFbParam::String("XXXXXXX"));
    p.SetParam("RMS_PFX", TFbParam::Integer(0));
    p.ExecProc();
    EXPECT_TRUE(p.ParamByName("RMS_ID").IsNull());
    // A look-up that finds nothing must leave the main transaction running for the calls that
    // follow.
    EXPECT_TRUE(sql->Q7CTransaction.InTransaction());
}

TEST_F(ShippedDatabase, OldImportsKeepLongCodesAndNamesWhole)
{
    const QString eto = QStringLiteral("ABCDEFGHIJKLMNO");             // 15 characters
    // The text is 126 characters but 246 bytes in UTF-8, as each of the 120 letters takes two
    // bytes. A length counted in bytes, or a column too short, would cut the ending, which is
    // plain text so that a loss is easy to see.
    const QString name = QString(120, QChar(u'ż')) + QStringLiteral("koniec");   // 126 characters
    sql->RefreshMainTransaction();
    TFbStoredProc& u = P("RMS_UPDATE");
    // Both passes use the same kind, code and postfix and differ only in the unit. The second must
    // find the row the first one wrote in the same, not yet committed transaction; the count of 1
    // and the unit 9 below prove it.
    for (int unit : {7, 9}) {   // the second call updates the same input
        u.ClearParams();
        u.SetParam("RMS_TYPE", TFbParam::Integer(40));
        u.SetParam("RMS_ETO", TFbParam::String(eto));
        // 70000 is above 65535, so a postfix squeezed into 16 bits anywhere on the way would come
        // back changed or not be found.
        u.SetParam("RMS_PFX", TFbParam::Integer(70000));
        u.SetParam("RMS_UNIT", TFbParam::Integer(unit));
        u.SetParam("RMS_FLAGS", TFbParam::Integer(0x2000));
        u.SetParam("RMS_DETAILS", TFbParam::String(name));
        u.ExecProc();
    }
    sql->Q7CTransaction.CommitRetaining();
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, "select count(*) from RMS where RMS_ETO = ?", {TFbParam::String(eto)}), 1);
    TFbStoredProc& g = P("RMS_GETBYSYMBOL");
    g.ClearParams();
    g.SetParam("RMS_TYPE", TFbParam::Integer(40));
    g.SetParam("RMS_ETO", TFbParam::String(eto));
    g.SetParam("RMS_PFX", TFbParam::Integer(70000));
    g.ExecProc();
    EXPECT_EQ(g.ParamByName("RMS_DETAILS").AsString(), name);
    EXPECT_EQ(g.ParamByName("RMS_UNIT").AsInteger(), 9);
    EXPECT_EQ(g.ParamByName("RMS_FLAGS").AsInteger(), 0x2000);
    // RMS_UPDATE has no parameter for a group, so an input it creates belongs to none, and the
    // look-up must still return it.
    EXPECT_TRUE(g.ParamByName("HAD_ID").IsNull());
}

TEST_F(ShippedDatabase, DeletingAGroupDeletesItsInputs)
{
    const int g = AddGroup(QStringLiteral("Do usunięcia"));
    AddInput(g, 10, QStringLiteral("999"), 1, 1, QStringLiteral("a"));
    AddInput(g, 10, QStringLiteral("999"), 2, 1, QStringLiteral("b"));
    // The delete is a plain statement on the group table, so the inputs can only go through rules
    // held in the database itself, not through code of the program.
    dbtest::Exec(*sql, "delete from HAD where HAD_ID = ?", {TFbParam::Integer(g)});
    // Counts code 999 over the whole table, not only in this group. An input with that code left
    // by an earlier test would make this fail.
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, "select count(*) from RMS where RMS_ETO = '999'"), 0);
}

TEST_F(ShippedDatabase, PlainInsertsGetIdentifiers)
{
    // The statement leaves out the identifier, as does the SEK one below, so the database has to
    // supply it. A result above 0 rules out both a missing row, which QueryInt reports as -1, and
    // an id left at 0.
    dbtest::Exec(*sql, "insert into KON (KON_SYMBOL, KON_NAME) values (?, ?)",
                 {TFbParam::String("K1"), TFbParam::String("Firma")});
    dbtest::Exec(*sql, "insert into SEK (SEK_TYPE, SEK_ETO, SEK_NAME) values (20, ?, ?)",
                 {TFbParam::String("S1"), TFbParam::String("x")});
    EXPECT_GT(dbtest::QueryInt(sql->Q7CDatabase, "select KON_ID from KON where KON_SYMBOL = 'K1'"), 0);
    EXPECT_GT(dbtest::QueryInt(sql->Q7CDatabase, "select SEK_ID from SEK where SEK_ETO = 'S1'"), 0);
}

// ---- Price lists ------------------------------------------------------------------------------

TEST_F(ShippedDatabase, PriceListsAndPrices)
{
    AddInput(AddGroup(QStringLiteral("Robocizna")), 10, QStringLiteral("999"), 0, 1, QStringLiteral("robotnik"));
    dbtest::Exec(*sql, "insert into CRG (CRG_SYMBOL, CRG_NAME) values (?, ?)", {TFbParam::String("MAZ"), TFbParam::String("a")});
    // Inserted second and with outer blanks, yet expected first in the list and trimmed. This
    // shows that the first load orders the lists by symbol and not by the order of insertion.
    dbtest::Exec(*sql, "insert into CRG (CRG_SYMBOL, CRG_NAME) values (?, ?)", {TFbParam::String(" KRK "), TFbParam::String("b")});

    TQ7CSqlPriceData store(*sql);
    store.LoadPriceLists();
    ASSERT_EQ(store.List().size(), 2);
    EXPECT_EQ(store.List()[0].Symbol, QStringLiteral("KRK"));
    // Symbols are matched without regard to letter case; an unknown one gives -1, not an
    // exception.
    EXPECT_EQ(store.IndexOfPriceList(QStringLiteral("maz")), 1);
    EXPECT_EQ(store.IndexOfPriceList(QStringLiteral("none")), -1);
    EXPECT_TRUE(sql->Q7CTransaction.InTransaction());

    const TRmsCode labour = Code(10, QStringLiteral("999"), 0);
    // No price has been set yet, so the answer is an empty optional. A price of zero is a
    // different state and is checked with the second list.
    EXPECT_FALSE(store.GetPrice(0, labour).has_value());   // null, not 0
    // Raw currency counts ten-thousandths, so 123456 stands for 12.3456. All four decimals must
    // survive the trip through the database.
    store.SetPrice(0, labour, q7::Currency::fromRaw(123456));
    store.SetPrice(1, labour, q7::Currency::fromRaw(0));
    EXPECT_EQ(store.GetPrice(0, labour), q7::Currency::fromRaw(123456));
    EXPECT_EQ(store.GetPrice(1, labour), q7::Currency::fromRaw(0));
    // Setting a price again replaces the old one. The raw value -5 is -0.0005, which checks both
    // the sign and the last decimal.
    store.SetPrice(0, labour, q7::Currency::fromRaw(-5));
    EXPECT_EQ(store.GetPrice(0, labour), q7::Currency::fromRaw(-5));
    // An empty optional takes the price away, so the next read is again "no price" and not zero.
    store.SetPrice(0, labour, std::nullopt);
    EXPECT_FALSE(store.GetPrice(0, labour).has_value());
    EXPECT_TRUE(sql->Q7CTransaction.InTransaction());

    // An unknown input is refused, not passed over, and the main transaction goes on.
    EXPECT_THROW(store.SetPrice(1, Code(10, QStringLiteral("998"), 0), q7::Currency::fromRaw(1)), EIBError);
    EXPECT_TRUE(sql->Q7CTransaction.InTransaction());
    // Only positions 0 and 1 exist here; a position outside the list is a range error raised
    // instead of an empty price.
    EXPECT_THROW(store.GetPrice(7, labour), q7::ERangeError);

    // A list created later goes after the known ones: positions already handed out keep
    // naming the same list.
    const int32_t krk = store.PriceListId(0);
    // "AAA" would come first by symbol, so it would push the other two along if the reload sorted
    // the whole list again. It must land at position 2.
    dbtest::Exec(*sql, "insert into CRG (CRG_SYMBOL, CRG_NAME) values (?, ?)", {TFbParam::String("AAA"), TFbParam::String("c")});
    store.LoadPriceLists();
    ASSERT_EQ(store.List().size(), 3);
    EXPECT_EQ(store.PriceListId(0), krk);
    EXPECT_EQ(store.IndexOfPriceList(QStringLiteral("AAA")), 2);
    // Position 1 still means MAZ after the reload: its price is the zero stored earlier, while KRK
    // at position 0 has none.
    EXPECT_EQ(store.GetPrice(1, labour), q7::Currency::fromRaw(0));
    // The alphabetical order for display is a separate view; the positions in List() are not
    // changed by it.
    EXPECT_EQ(store.SortedSymbols(), QStringList({"AAA", "KRK", "MAZ"}));

    // The model's price-store interface reaches the same data.
    TQ7CPriceData& model = store;
    EXPECT_EQ(model.GetPrice(model.IndexOfPriceList(QStringLiteral("MaZ")), labour), q7::Currency::fromRaw(0));
}

TEST_F(ShippedDatabase, ImportProceduresOfPrices)
{
    AddInput(AddGroup(QStringLiteral("Sprzęt")), 40, QStringLiteral("44"), 0, 2, QStringLiteral("koparka"));
    // Same kind and code as the input above but postfix 1, and without a group. The import by code
    // further down has to reach both.
    AddInput(0, 40, QStringLiteral("44"), 1, 2, QStringLiteral("koparka 2"));
    sql->RefreshMainTransaction();
    TFbStoredProc& crg = P("CRG_UPDATE");
    crg.ClearParams();
    crg.SetParam("CRG_SYMBOL", TFbParam::String("IMP"));
    crg.SetParam("CRG_NAME", TFbParam::String("import"));
    crg.ExecProc();
    const int id = crg.ParamByName("CRG_ID").AsInteger();
    // Only the symbol is set anew and the other parameter keeps its value. The repeated call must
    // return the same id instead of adding a second list.
    crg.SetParam("CRG_SYMBOL", TFbParam::String("imp"));
    crg.ExecProc();
    EXPECT_EQ(crg.ParamByName("CRG_ID").AsInteger(), id);   // same list, letter case ignored

    // This procedure takes kind and code but no postfix, so one call prices every input that
    // shares them; the count of 2 below is postfix 0 and postfix 1.
    TFbStoredProc& byEto = P("CEN_SETPRICE_BYETO");
    byEto.ClearParams();
    byEto.SetParam("SEK_TYPE", TFbParam::Integer(40));
    byEto.SetParam("SEK_ETO", TFbParam::String("44"));
    byEto.SetParam("SEK_UPDATE", TFbParam::String("T"));
    byEto.SetParam("SEK_UNIT", TFbParam::Integer(2));
    byEto.SetParam("SEK_NAME", TFbParam::String("koparka"));
    byEto.SetParam("CEN_CRGID", TFbParam::Integer(id));
    // 2500000 ten-thousandths is 250, the value the query below compares with.
    byEto.SetParam("CEN_PRICE", TFbParam::Currency(q7::Currency::fromRaw(2500000)));
    byEto.SetParam("CEN_TYPE", TFbParam::String("S"));
    byEto.ExecProc();
    // Needed before the count, which reads outside the module's main transaction and would not see
    // prices that are still uncommitted.
    sql->Q7CTransaction.CommitRetaining();
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, "select count(*) from CEN where CEN_CRGID = ? and CEN_PRICE = 250",
                               {TFbParam::Integer(id)}), 2);

    TFbStoredProc& link = P("SEK_LINK_UPDATE");
    link.ClearParams();
    link.SetParam("XXX_TYPE", TFbParam::Integer(40));
    link.SetParam("SEK_ETO", TFbParam::String("44"));
    link.SetParam("RMS_ETO", TFbParam::String("44"));
    link.SetParam("RMS_PFX", TFbParam::Integer(1));
    link.ExecProc();
    const int rmsId = dbtest::QueryInt(sql->Q7CDatabase, "select RMS_ID from RMS where RMS_ETO = '44' and RMS_PFX = 1");
    sql->RefreshMainTransaction();
    TFbStoredProc& toSek = P("RMS_LINKTOSEK");
    toSek.ClearParams();
    toSek.SetParam("RMS_ID", TFbParam::Integer(rmsId));
    toSek.ExecProc();
    // The input linked here is "koparka 2", so the plain "koparka" must come from the SEK side of
    // the link, where the price import put it.
    EXPECT_EQ(toSek.ParamByName("SEK_NAME").AsString(), QStringLiteral("koparka"));
    EXPECT_EQ(toSek.ParamByName("SEK_ETO").AsString().trimmed(), QStringLiteral("44"));
}

// ---- Catalogues of the SQL base -----------------------------------------------------------

class ShippedCatalogue : public ShippedDatabase {
protected:
    // Ids of the one catalogue the suite shares. They are static because a new fixture object is
    // made for each test; a nonzero knr also marks the catalogue as built.
    static inline int knr = 0, chapter = 0, position = 0, plainGroup = 0;

    // Runs any procedure with the given parameters and commits. With an output name it returns
    // that value as an integer; with null it returns 0, for procedures called only for their
    // effect.
    int Insert(const char* proc, const char* out, const QList<QPair<const char*, TFbParam>>& params)
    {
        sql->RefreshMainTransaction();
        TFbStoredProc& p = P(proc);
        p.ClearParams();
        for (const auto& [name, value] : params)
            p.SetParam(QLatin1String(name), value);
        p.ExecProc();
        sql->Q7CTransaction.CommitRetaining();
        return out ? p.ParamByName(QLatin1String(out)).AsInteger() : 0;
    }
    // Adds a row of the catalogue's table tree and returns its id. It reads the static knr, so the
    // catalogue must exist first; parent 0 puts the row at the top level.
    int Tab(const char* type, int parent, const QString& symbol, const QString& title)
    {
        return Insert("TAB_INSERT", "TAB_ID",
                      {{"TAB_TYPE", TFbParam::String(type)}, {"TAB_TABID", TFbParam::Integer(parent)},
                       {"TAB_KNRID", TFbParam::Integer(knr)}, {"TAB_SYMBOL", TFbParam::String(symbol)},
                       {"TAB_TITLE", TFbParam::String(title)}});
    }

    void SetUp() override
    {
        // SetUp runs before every test, but the rows stay in the shared database. Building them
        // again would add a second catalogue and break the exact texts compared below.
        if (knr)
            return;
        knr = Insert("KNR_INSERT", "KNR_ID",
                     {{"KNR_ACT", TFbParam::String("A")}, {"KNR_DEF", TFbParam::Integer(0)},
                      {"KNR_SYMBOL", TFbParam::String("K2-02")}, {"KNR_SIGN", TFbParam::String("KNR 2-02")},
                      {"KNR_LINK", TFbParam::Integer(0)}, {"KNR_NAME", TFbParam::String("Konstrukcje")}});
        // The title holds angle brackets, an ampersand and quotes, so the XML is only right if
        // each of them is escaped.
        chapter = Tab("0", 0, "01", "Rozdział <1> & \"fundamenty\"");
        // Must be inserted directly after the chapter: the level test expects its id to be chapter
        // + 1.
        Tab("7", 0, "02", "Inny typ");
        position = Tab("5", chapter, "0101", "Ławy fundamentowe");
        plainGroup = AddGroup(QStringLiteral("Beton"));
        const int starGroup = AddGroup(QStringLiteral("*Robocizna"));
        // The flag is set on the input, not on the NAK row that uses it. The position XML must
        // still show it: 0x100000 is 1048576.
        const int rR = AddInput(starGroup, 10, QStringLiteral("111"), 0, 148, QStringLiteral("robotnicy"), 0x100000);
        const int rM = AddInput(plainGroup, 20, QStringLiteral("0001"), 0, 31, QStringLiteral("B-15"));
        const int rS = AddInput(starGroup, 40, QStringLiteral("0105"), 2, 149, QStringLiteral("betoniarka"));
        Insert("SUR_INSERT", "SUR_ID",
               {{"SUR_TABID", TFbParam::Integer(position)}, {"SUR_QNT", TFbParam::Float(1.5)},
                {"SUR_UNIT", TFbParam::Integer(31)}, {"SUR_QUEST", TFbParam::String("Objętość <m3>")},
                {"SUR_GROUP", TFbParam::Integer(1)}});
        // Stored equipment first: the XML orders by kind.
        const QList<QList<int>> naks = {{1, 40, rS}, {1, 10, rR}, {1, 20, rM}, {2, 20, rM}};
        // Kind 10 gets the norm 2.25 and the others 0.125, both exact in binary, so their text has
        // no rounding tail. Only position 2 has a flag of its own, 0x1000, shown as 4096; it tells
        // apart the two otherwise equal kind 20 rows.
        for (const auto& n : naks)
            Insert("NAK_INSERT", "NAK_ID",
                   {{"NAK_POS", TFbParam::Integer(n[0])}, {"NAK_TABID", TFbParam::Integer(position)},
                    {"NAK_TYPE", TFbParam::Integer(n[1])}, {"NAK_NORM", TFbParam::Float(n[1] == 10 ? 2.25 : 0.125)},
                    {"NAK_RMSID", TFbParam::Integer(n[2])}, {"NAK_GROUP", TFbParam::Integer(0)},
                    {"NAK_FLAGS", TFbParam::Integer(n[0] == 2 ? 0x1000 : 0)}});
        // Type 10 becomes a NAKSEL element and type 0, stored next, a NAKVAR element, which
        // nevertheless comes first in the XML. The list " 3, 4 " loses its outer blanks but keeps
        // the inner one.
        Insert("VAR_INSERT", nullptr,
               {{"VAR_TABID", TFbParam::Integer(position)}, {"VAR_TYPE", TFbParam::Integer(10)},
                {"VAR_NAME", TFbParam::String("Rodzaj betonu")}, {"VAR_TEXT", TFbParam::String("")},
                {"VAR_LIST", TFbParam::String(" 3, 4 ")}});
        Insert("VAR_INSERT", nullptr,
               {{"VAR_TABID", TFbParam::Integer(position)}, {"VAR_TYPE", TFbParam::Integer(0)},
                {"VAR_NAME", TFbParam::String("Ręcznie?")}, {"VAR_TEXT", TFbParam::String(" - ręcznie")},
                {"VAR_LIST", TFbParam::String("1,3")}});
    }
};

TEST_F(ShippedCatalogue, DesignationFindsTheCatalogueIgnoringCase)
{
    // Outer blanks and letter case do not matter. The result is the catalogue's id times 100, so a
    // catalogue with id 7 is answered as 700.
    EXPECT_EQ(sql->FindKnrId(QStringLiteral(" knr 2-02 ")), knr * 100);
    EXPECT_EQ(sql->FindKnrId(QStringLiteral("KNR 9-99")), -1);
    // A designation is a value, never part of the statement.
    EXPECT_EQ(sql->FindKnrId(QStringLiteral("x' or '1'='1")), -1);
    // The look-up uses the module's shared query, which must be closed again so that the next user
    // can set its own statement.
    EXPECT_FALSE(sql->Q7CQuery.IsOpen());
}

TEST_F(ShippedCatalogue, LevelXml)
{
    QString xml;
    EXPECT_EQ(sql->GetKnrLevel(knr, 0, xml), 0);
    // The text is compared whole, including the line ends, which are line feed before carriage
    // return. The type 7 row comes out as a position without children, the type 0 row as a list
    // with one.
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\n\r<POZIOM>\n\r"
        "<ELEMENT id=\"%1\" typ=\"SPIS\" dzieci=\"1\">\n\r"
        "<TYTUL>Rozdział &lt;1&gt; &amp; &quot;fundamenty&quot;</TYTUL>\n\r"
        "<PODSTAWA katalog=\"KNR 2-02\" symbol=\"K2-02\" tabela=\"01\"></PODSTAWA>\n\r"
        "</ELEMENT>\n\r"
        "<ELEMENT id=\"%2\" typ=\"POZYCJA\" dzieci=\"0\">\n\r"
        "<TYTUL>Inny typ</TYTUL>\n\r"
        "<PODSTAWA katalog=\"KNR 2-02\" symbol=\"K2-02\" tabela=\"02\"></PODSTAWA>\n\r"
        "</ELEMENT>\n\r</POZIOM>").arg(chapter).arg(chapter + 1);
    EXPECT_EQ(xml, expected);

    // A position has nothing below it: this is a success with an empty level, not an error. The
    // same string is reused, so it also shows that the text is replaced and not appended to.
    EXPECT_EQ(sql->GetKnrLevel(knr, position, xml), 0);
    EXPECT_EQ(xml, QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\n\r"
                                  "<POZIOM>\n\r</POZIOM>"));
}

TEST_F(ShippedCatalogue, PositionXml)
{
    QString xml;
    // Starts at a value the call is not expected to return, so the 0 checked below must have been
    // written by GetKnrPos.
    uint8_t flag = 9;
    ASSERT_EQ(sql->GetKnrPos(knr, position, xml, flag), 0);
    EXPECT_EQ(flag, 0);
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\n\r<POZYCJA>\n\r"
        "<TYTUL>Ławy fundamentowe</TYTUL>\n\r"
        "<PODSTAWA katalog=\"KNR 2-02\" symbol=\"K2-02\" tabela=\"0101\" typ=\"pozycja\"></PODSTAWA>\n\r"
        "<TOBM>\n\r"
        "<OBM pytanie_kod=\"0\" pytanie=\"Objętość &lt;m3&gt;\" jm_kod=\"31\" normatyw=\"1.5\" grupa=\"1\"></OBM>\n\r"
        "</TOBM>\n\r"
        "<TNAK>\n\r"
        "<NAK grupa=\"0\" typ=\"10\" kod=\"111-0\" norma=\"2.25\" jm=\"148\" flagi=\"1048576\" znak=\" \"></NAK>\n\r"
        "<NAK grupa=\"0\" typ=\"20\" kod=\"0001-0\" norma=\"0.125\" jm=\"31\" flagi=\"0\" znak=\" \"></NAK>\n\r"
        "<NAK grupa=\"0\" typ=\"20\" kod=\"0001-0\" norma=\"0.125\" jm=\"31\" flagi=\"4096\" znak=\" \"></NAK>\n\r"
        "<NAK grupa=\"0\" typ=\"40\" kod=\"0105-2\" norma=\"0.125\" jm=\"149\" flagi=\"0\" znak=\" \"></NAK>\n\r"
        "</TNAK>\n\r"
        "<NAKVAR lista=\"1,3\" dodatek=\"- ręcznie\" pytanie=\"Ręcznie?\"></NAKVAR>\n\r"
        "<NAKSEL lista=\"3, 4\" dodatek=\"\" pytanie=\"Rodzaj betonu\"></NAKSEL>\n\r"
        "</POZYCJA>");
    EXPECT_EQ(xml, expected);

    // A chapter read as a position is a list; an unknown row answers -67 and no text.
    ASSERT_EQ(sql->GetKnrPosBody(chapter, xml), 0);
    EXPECT_TRUE(xml.contains(QStringLiteral("tabela=\"01\" typ=\"spis\"")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<TNAK>\n\r</TNAK>\n\r")));
    // The string still holds the chapter's XML from the call above, so finding it empty proves
    // that a failed read clears it.
    EXPECT_EQ(sql->GetKnrPos(knr, 999999, xml, flag), -67);
    EXPECT_TRUE(xml.isEmpty());
}

TEST_F(ShippedCatalogue, UnknownVariantKindMakesThePositionUnreadable)
{
    // A separate position for the unreadable variant, so the shared one stays usable by other
    // tests.
    const int other = Tab("5", chapter, "0102", "Z wariantem 5");
    Insert("VAR_INSERT", nullptr,
           {{"VAR_TABID", TFbParam::Integer(other)}, {"VAR_TYPE", TFbParam::Integer(5)},
            {"VAR_NAME", TFbParam::String("?")}, {"VAR_LIST", TFbParam::String("1")}});
    QString xml;
    // Caught by hand, not with a throw macro, because the message itself is part of what is
    // checked.
    try {
        sql->GetKnrPosBody(other, xml);
        FAIL() << "no exception";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Wariant nakładów bez osbługi"));
    }
    // The exception leaves in the middle of reading, and the shared query must still have been
    // closed on the way out.
    EXPECT_FALSE(sql->Q7CQuery.IsOpen());
    // Takes the extra position away again; left in place it would be a second child of the chapter
    // the suite shares.
    Insert("TAB_DELETE", nullptr, {{"TAB_ID", TFbParam::Integer(other)}});
}

TEST_F(ShippedCatalogue, TableSymbolLookUpAndDeletionCascade)
{
    EXPECT_EQ(Insert("TAB_GETBYSYMBOL", "TAB_ID", {{"TAB_KNRID", TFbParam::Integer(knr)}, {"TAB_SYMBOL", TFbParam::String("0101")}}),
              position);
    sql->RefreshMainTransaction();
    // Called without the Insert helper, which returns a plain integer and could not show that the
    // answer for an unknown symbol is null.
    TFbStoredProc& p = P("TAB_GETBYSYMBOL");
    p.SetParam("TAB_SYMBOL", TFbParam::String("9999"));
    p.ExecProc();
    EXPECT_TRUE(p.ParamByName("TAB_ID").IsNull());

    // A new catalogue with one chapter and position; deleting the chapter takes everything.
    const int k = Insert("KNR_INSERT", "KNR_ID", {{"KNR_SIGN", TFbParam::String("TMP")}, {"KNR_SYMBOL", TFbParam::String("TMP")},
                                                  {"KNR_LINK", TFbParam::Integer(0)}});
    // No parent is given, which makes this a top-level row; the position below hangs under it.
    const int c = Insert("TAB_INSERT", "TAB_ID", {{"TAB_TYPE", TFbParam::String("0")}, {"TAB_KNRID", TFbParam::Integer(k)}});
    const int pos = Insert("TAB_INSERT", "TAB_ID",
                           {{"TAB_TYPE", TFbParam::String("5")}, {"TAB_TABID", TFbParam::Integer(c)}, {"TAB_KNRID", TFbParam::Integer(k)}});
    Insert("SUR_INSERT", "SUR_ID", {{"SUR_TABID", TFbParam::Integer(pos)}, {"SUR_QNT", TFbParam::Float(1)}});
    Insert("VAR_INSERT", nullptr, {{"VAR_TABID", TFbParam::Integer(pos)}, {"VAR_TYPE", TFbParam::Integer(0)}});
    // Only the chapter is named. The position goes as its child, and the SUR and VAR rows as
    // children of that position, so the counts below check two levels of cascade.
    Insert("TAB_DELETE", nullptr, {{"TAB_ID", TFbParam::Integer(c)}});
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, "select count(*) from TAB where TAB_KNRID = ?", {TFbParam::Integer(k)}), 0);
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, "select count(*) from SUR where SUR_TABID = ?", {TFbParam::Integer(pos)}), 0);
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, "select count(*) from VAR where VAR_TABID = ?", {TFbParam::Integer(pos)}), 0);
    Insert("KNR_DELETE", nullptr, {{"KNR_ID", TFbParam::Integer(k)}});
    EXPECT_EQ(sql->FindKnrId(QStringLiteral("TMP")), -1);
}

}

// A write of the open database that its disk does not take (here a limit on the size of the
// process's files) left the engine's English text alone: it is said in the program's words with
// the system's reason and what to do (for the limit, not a disk to free), the engine's text
// whole as the detail.
TEST(DatabaseFile, AWriteTheDiskDoesNotTakeIsToldWithTheReason)
{
    // Has a database of its own, since the limit and the failed write must not touch the one the
    // suites share.
    auto sql = dbtest::OpenShippedDatabase(QStringLiteral("full-database"));
    ASSERT_TRUE(sql);
    const QString file = sql->Q7CDatabase.DatabaseName;
    std::optional<EIBError> failure;
    {
        // The limit equals the file's present size, so rewriting existing pages still works and
        // the first attempt to grow the file fails. The inner block lifts it before the checks, so
        // it covers only the inserts.
        q7test::FileSizeLimit limit(QFileInfo(file).size());
        // The first inserts may fit into space the file already has, so rows are added until one
        // fails. The bound ends the loop if the limit never takes effect, and the check after it
        // then fails.
        for (int i = 0; i < 100000 && !failure; ++i) {
            try {
                dbtest::Exec(*sql, QStringLiteral("insert into KNR (KNR_ID, KNR_SYMBOL, KNR_SIGN, KNR_NAME) values (?, ?, ?, ?)"),
                             {TFbParam::Integer(i + 1), TFbParam::String(QStringLiteral("S%1").arg(i)),
                              TFbParam::String(QStringLiteral("KNR %1").arg(i)), TFbParam::String(QString(100, u'x'))});
            } catch (const EIBError& e) {
                // Kept as a copy, so the error can be examined after the limit has been lifted;
                // setting it also ends the loop.
                failure = e;
            }
        }
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->IBErrorCode(), fb::isc_io_error_code);
    // The system reports "file too large", not a full disk, which is why the expected advice is to
    // raise the limit and not to free space.
    EXPECT_EQ(failure->OsError(), EFBIG);
    EXPECT_TRUE(failure->EngineMessage().contains(QStringLiteral("\"write\""))) << failure->EngineMessage().toStdString();
    EXPECT_EQ(failure->message(),
              QStringLiteral("Błąd odczytu lub zapisu pliku bazy danych <%1>: brak miejsca na plik tej wielkości (przekroczony "
                             "największy dozwolony rozmiar pliku); działanie na bazie danych nie zostało wykonane.\n\r"
                             "Zwiększ największy dozwolony rozmiar pliku (ulimit -f) i uruchom program ponownie.\n\r[%2]")
                  .arg(file, failure->EngineMessage()));
}

// The database's file removed, moved away or replaced by another file while the program has it
// open: the engine went on in the file it holds open, which is gone with every change when the
// program ends, and nothing was said. Each action on the database now is refused in the
// program's words (a transaction begun or committed, a statement run on a transaction begun
// before); a rollback still ends what was begun. The file back under its name: work goes on.
TEST(DatabaseFile, RemovedMovedOrReplacedWhileOpenIsToldAtEachAction)
{
    enum Damage { Removed, Moved, Replaced };
    struct Case {
        const char* what;
        Damage damage;
        int osError;
    };
    // The last column is the system error expected with the refusal. After a removal or a move the
    // name leads to nothing, hence ENOENT; after a replacement a file is found under the name, so
    // there is no system error to report.
    const Case cases[] = {
        {"removed", Removed, ENOENT},
        {"moved away", Moved, ENOENT},
        {"replaced by a copy", Replaced, 0},
    };
    const QString insert = QStringLiteral("insert into KNR (KNR_ID, KNR_SYMBOL, KNR_SIGN, KNR_NAME) values (?, ?, ?, ?)");
    const auto row = [](int id) {
        return QList<TFbParam>{TFbParam::Integer(id), TFbParam::String(QStringLiteral("S%1").arg(id)),
                               TFbParam::String(QStringLiteral("KNR %1").arg(id)), TFbParam::String(QStringLiteral("katalog"))};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sql = dbtest::OpenShippedDatabase(QStringLiteral("gone-database"));
        ASSERT_TRUE(sql);
        const QString file = sql->Q7CDatabase.DatabaseName;
        // Row 1 is committed while the file is still in place; the moved case counts it at the
        // end.
        dbtest::Exec(*sql, insert, row(1));
        // A transaction of a window, begun before.
        TFbTransaction window(sql->Q7CDatabase);
        // The transaction must begin before the damage, otherwise its start would already be
        // refused and the later statement and commit could not be tried separately.
        window.StartTransaction();
        TFbQuery q(sql->Q7CDatabase, window);
        q.SetSQL(insert);
        switch (c.damage) {
        case Removed:
            ASSERT_TRUE(QFile::remove(file));
            break;
        case Moved:
            ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".przeniesiony")));
            break;
        case Replaced:
            ASSERT_TRUE(QFile::copy(file, file + QStringLiteral(".kopia")));
            // The system's rename is used because QFile::rename does not overwrite an existing
            // file. The copy takes over the name in one step, while the engine keeps the old file
            // open: same name, same content, but another file.
            ASSERT_EQ(::rename(QFile::encodeName(file + QStringLiteral(".kopia")).constData(), QFile::encodeName(file).constData()), 0);
            break;
        }
        // One text for all three cases; only the system error code tells them apart.
        const QString told = QStringLiteral("Błąd odczytu lub zapisu pliku bazy danych <%1>: plik został usunięty, przeniesiony lub "
                                            "zastąpiony innym, gdy program z niego korzystał; działanie na bazie danych nie zostało "
                                            "wykonane.\n\rZmiany zapisane w bazie danych teraz zostałyby utracone przy zamknięciu "
                                            "programu. Zamknij program i przywróć plik bazy danych (na przykład odtwórz go z kopii "
                                            "zapasowej).")
                                 .arg(file);
        // The order matters for the first two: the statement runs in the window's transaction,
        // then that transaction is committed. Both are refused, so it is still open for the
        // rollback after the loop.
        const std::vector<std::pair<const char*, std::function<void()>>> actions = {
            {"a statement on a transaction begun before", [&] {
                 for (int i = 0; i < 4; ++i)
                     q.SetParam(i, row(2)[i]);
                 q.ExecSQL();
             }},
            {"its commit", [&] { window.Commit(); }},
            {"a read in a new transaction", [&] { dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select count(*) from KNR")); }},
            {"a write on the main transaction", [&] { dbtest::Exec(*sql, insert, row(3)); }},
        };
        for (const auto& [action, run] : actions) {
            SCOPED_TRACE(action);
            try {
                run();
                // Records a failure without leaving the test, so the remaining actions are still
                // tried and reported under their own names.
                ADD_FAILURE() << "done on a database whose file is gone";
            } catch (const EIBError& e) {
                EXPECT_EQ(e.message(), told);
                EXPECT_EQ(e.IBErrorCode(), fb::isc_io_error_code);
                EXPECT_TRUE(e.HasCode(fb::isc_io_error_code));
                EXPECT_EQ(e.OsError(), c.osError);
            }
        }
        // Rolling back writes nothing worth keeping, so it has to work even with the file gone;
        // otherwise the window could never end its transaction.
        window.Rollback();
        EXPECT_FALSE(window.InTransaction());
        // Only the moved file can be put back as the very file the engine holds open.
        if (c.damage == Moved) {
            ASSERT_TRUE(QFile::rename(file + QStringLiteral(".przeniesiony"), file));
            dbtest::Exec(*sql, insert, row(4));
            // Expects rows 1 and 4: the one written before the move and the one written after the
            // return, on the same connection without reopening.
            EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select count(*) from KNR where KNR_ID in (1, 4)")), 2);
        }
    }
}

// The tests' preloaded ICU look-up (tests/support/icuprobe.c) may only shorten the engine's
// search: a name that is not installed still fails with the loader's error, and the installed
// ICU still loads by its plain name.
TEST(EngineIcuLookUp, MissingNamesStillFailAndTheInstalledOneLoads)
{
    if (!qgetenv("LD_PRELOAD").contains("icuprobe"))
        GTEST_SKIP() << "the ICU look-up is not preloaded in this tree";
    const int version = dbtest::InstalledIcuVersion();
    ASSERT_GT(version, 0);
    const std::string installed = "libicuuc.so." + std::to_string(version);

    for (const char* missing : {"libicuuc.so.4_19", "libicuuc.so.419", "libicui18n.so.5"}) {
        SCOPED_TRACE(missing);
        // Clears any error left from before, so the one read after dlopen belongs to this attempt.
        dlerror();
        EXPECT_EQ(dlopen(missing, RTLD_NOW), nullptr);
        const char* error = dlerror();
        ASSERT_NE(error, nullptr);
        // The loader's text must name the library that was asked for, which shows that the request
        // was passed on unchanged.
        EXPECT_NE(std::string(error).find(missing), std::string::npos) << error;
    }
    void* icu = dlopen(installed.c_str(), RTLD_NOW);
    ASSERT_NE(icu, nullptr) << dlerror();
    // ICU adds its major version to its exported names, so with version 74 the function is
    // u_strlen_74. Finding it proves that the real library was loaded, not just some handle
    // returned.
    EXPECT_NE(dlsym(icu, ("u_strlen_" + std::to_string(version)).c_str()), nullptr);
    dlclose(icu);
}
