// The procedures and column rules of the shipped schema driven with ordinary and bad input on
// an embedded database; every case reads the tables back.
#include "dbtestenv.h"

#include <testenv.h>

#include <q7/prompts.h>

#include <gtest/gtest.h>

namespace {

using Params = QList<QPair<const char*, TFbParam>>;

TFbParam S(const QString& s) { return TFbParam::String(s); }
TFbParam I(int64_t v) { return TFbParam::Integer(v); }
// A default-constructed parameter serves as SQL NULL. The norm-input test relies on it: the rows
// written with Null and with input 0 are the two counted as null.
const TFbParam Null;

// All tests of the suite share one database, opened once, and the rows they write stay there for
// the tests that follow. So each test uses symbols and codes of its own, and Counts() is compared
// before and after a step, not with fixed totals. A new test must not reuse a symbol such as
// PRC01, because the schema refuses duplicate keys.
class Procedures : public ::testing::Test {
protected:
    // Static because SetUpTestSuite creates it once for the suite; a pointer so that the teardown
    // decides when it is destroyed.
    static inline std::unique_ptr<TFQ7CDataSql> sql;
    static inline std::unique_ptr<q7::ScriptedPromptsGuard> prompts;

    // The order matters. The engine is prepared first, and the scripted Yes is in place before the
    // data object exists, so a question asked while opening finds its answer. Write mode and
    // script folder are set before OpenDatabase, which is the call that needs them.
    static void SetUpTestSuite()
    {
        dbtest::PrepareEngine();
        prompts = std::make_unique<q7::ScriptedPromptsGuard>();
        (*prompts)->answers = {q7::BtnYes};
        sql = std::make_unique<TFQ7CDataSql>();
        // With forced writes off Firebird leaves flushing to the operating system. That is faster
        // and costs only durability after a crash, which does not matter for a database made
        // afresh in a test directory.
        sql->Q7CDatabase.ForcedWrites = false;
        sql->Macs.ScriptFolder = dbtest::ShippedScripts();
        ASSERT_TRUE(sql->OpenDatabase(q7test::freshDir(QStringLiteral("procedures"))));
    }
    // Reverse order of creation: the data object goes while the prompts guard is still in force.
    static void TearDownTestSuite()
    {
        sql.reset();
        prompts.reset();
    }

    // Runs a procedure and commits; its error message, empty when it succeeded.
    static QString Run(const char* proc, const Params& params, TFbStoredProc** out = nullptr)
    {
        // Procedure errors become return values here, so a case can compare the message directly.
        // Both ways out use the retaining form of commit or rollback, which ends the work but
        // keeps the transaction active; later cases assert InTransaction() on that ground.
        sql->RefreshMainTransaction();
        TFbStoredProc& p = sql->Proc(QLatin1String(proc));
        // The object belongs to sql and outlives this call, so values left from an earlier use are
        // cleared first. Many cases pass only some of the parameters and count on the others being
        // unset.
        p.ClearParams();
        try {
            // Setting values is inside the try as well, so an exception thrown while a parameter
            // is assigned is reported the same way as one from the execution.
            for (const auto& [name, value] : params)
                p.SetParam(QLatin1String(name), value);
            p.ExecProc();
            // Text() reads in a transaction of its own and sees committed rows only, so without
            // this commit the read-back checks would miss what the procedure wrote.
            sql->Q7CTransaction.CommitRetaining();
        } catch (const q7::Exception& e) {
            sql->Q7CTransaction.RollbackRetaining();
            return e.message();
        }
        // Set only on success; after a failure the caller's pointer keeps its old value. The
        // outputs must be read before the same procedure is run again, since the next run may
        // clear them.
        if (out)
            *out = &p;
        return QString();
    }
    // Runs a procedure that must succeed and returns one of its integer outputs. A failure is
    // recorded without stopping the test: p stays null and the result is 0, so later checks that
    // use the id will probably fail too, and the first message is the one to read.
    static int Id(const char* proc, const char* output, const Params& params)
    {
        TFbStoredProc* p = nullptr;
        const QString error = Run(proc, params, &p);
        EXPECT_TRUE(error.isEmpty()) << proc << ": " << error.toStdString();
        return p ? p->ParamByName(QLatin1String(output)).AsInteger() : 0;
    }
    // Runs a statement; its error message, empty when it succeeded.
    static QString Exec(const QString& text, const QList<TFbParam>& params = {})
    {
        // Nothing is committed at this level; the checks that read the rows back from another
        // transaction depend on dbtest::Exec for that. A refused statement is rolled back
        // retaining, as in Run, so the next case starts with a usable transaction.
        try {
            dbtest::Exec(*sql, text, params);
        } catch (const q7::Exception& e) {
            sql->Q7CTransaction.RollbackRetaining();
            return e.message();
        }
        return QString();
    }
    static int Int(const QString& text, const QList<TFbParam>& params = {})
    {
        return dbtest::QueryInt(sql->Q7CDatabase, text, params);
    }
    // First column of the first row, read in a separate transaction. A missing row and a null give
    // the marks "(no row)" and "(null)", so neither can be mistaken for a stored empty string; the
    // catalogue prefix check depends on that difference.
    static QString Text(const QString& text, const QList<TFbParam>& params = {})
    {
        TFbTransaction t(sql->Q7CDatabase);
        t.StartTransaction();
        TFbQuery q(sql->Q7CDatabase, t);
        q.SetSQL(text);
        // Parameters are positional and counted from 0, in the order of the question marks in the
        // text.
        for (int i = 0; i < params.size(); ++i)
            q.SetParam(i, params[i]);
        q.Open();
        // The end of data is tested first, because without a row there is no field to examine.
        const QString r = q.Eof() ? QStringLiteral("(no row)") : q.Field(0).IsNull() ? QStringLiteral("(null)") : q.Field(0).AsString();
        q.Close();
        t.Commit();
        return r;
    }
    // Rows of every table the procedures write.
    static QString Counts()
    {
        // Gives a line such as "HAD=3 RMS=5 SEK=1 ...", so a failed comparison shows which table
        // gained or lost rows. It sees row counts only: an update that changes a value leaves it
        // the same, which is why some tests also read the values back.
        QStringList parts;
        // A table name cannot be a bound parameter in SQL, so it is joined into the text; the
        // names come from this fixed list.
        for (const char* table : {"HAD", "RMS", "SEK", "POW", "CRG", "CEN", "KON", "KNR", "TAB", "SUR", "NAK", "VAR"})
            parts << QLatin1String(table) + QLatin1Char('=') +
                         QString::number(Int(QStringLiteral("select count(*) from ") + QLatin1String(table)));
        return parts.join(QLatin1Char(' '));
    }

    // Names need not be unique for the helper's callers, who work with the returned id.
    static int Group(const QString& name, int kind = 20)
    {
        return Id("HAD_INSERT", "HAD_ID", {{"HAD_NAME", S(name)}, {"HAD_TYPE", I(kind)}});
    }
    // The fixed values satisfy the column rules: unit 31 lies within 0 to 174 and the state is one
    // character. The caller must keep type, code and prefix distinct as a set, since a repeated
    // combination is refused by the key RMS_CODE; the same code with prefixes 0 and 1 is two
    // inputs.
    static int Input(int group, int kind, const QString& eto, int pfx, const QString& details = QStringLiteral("x"))
    {
        return Id("RMS_INSERT", "RMS_ID",
                  {{"RMS_HADID", I(group)}, {"RMS_TYPE", I(kind)}, {"RMS_ETO", S(eto)}, {"RMS_PFX", I(pfx)},
                   {"RMS_UNIT", I(31)}, {"RMS_DETAILS", S(details)}, {"RMS_STATE", S("U")}});
    }
    // The sign doubles as the symbol, which the table requires. The prefix and link are left
    // unset.
    static int Catalogue(const QString& sign)
    {
        return Id("KNR_INSERT", "KNR_ID", {{"KNR_SIGN", S(sign)}, {"KNR_SYMBOL", S(sign)}, {"KNR_ACT", S("A")}});
    }
    // knr is the plain KNR_ID that Catalogue returns, not the combined number that FindKnrId
    // gives.
    static int Table(int knr, const QString& symbol)
    {
        return Id("TAB_INSERT", "TAB_ID", {{"TAB_TYPE", S("5")}, {"TAB_KNRID", I(knr)}, {"TAB_SYMBOL", S(symbol)}});
    }
};

// ---- Norm inputs --------------------------------------------------------------------------------

TEST_F(Procedures, NormInputOutsideTheRegisterIsKeptAndRealInputsStayLinked)
{
    const int knr = Catalogue(QStringLiteral("KNR-NAK"));
    const int tab = Table(knr, QStringLiteral("0101"));
    const int rms = Input(Group(QStringLiteral("Beton")), 20, QStringLiteral("NAK01"), 0);
    // Only the input id varies between calls; everything else is valid, so an error can come from
    // that id alone.
    const auto nak = [&](const TFbParam& rmsId) {
        return Run("NAK_INSERT", {{"NAK_POS", I(1)}, {"NAK_TABID", I(tab)}, {"NAK_TYPE", I(20)},
                                  {"NAK_NORM", TFbParam::Float(1.25)}, {"NAK_RMSID", rmsId}});
    };
    // Input 0: the catalogue names an input the register does not hold. It reads back as 0.
    EXPECT_EQ(nak(I(0)), QString());
    EXPECT_EQ(nak(I(rms)), QString());
    EXPECT_EQ(nak(Null), QString());
    // Two rows: the one written with input 0 and the one written with Null. Both are stored as
    // null, and the row with the real id is checked next.
    EXPECT_EQ(Int("select count(*) from NAK where NAK_TABID = ? and NAK_RMSID is null", {I(tab)}), 2);
    // Gives a single value because just one of the three rows has a link.
    EXPECT_EQ(Int("select NAK_RMSID from NAK where NAK_TABID = ? and NAK_RMSID is not null", {I(tab)}), rms);
    QString xml;
    ASSERT_EQ(sql->GetKnrPosBody(tab, xml), 0);
    // One element per norm row, so the two rows without a linked input must appear in the body
    // too. The blank after the name keeps longer element names out of the count.
    EXPECT_EQ(xml.count(QStringLiteral("<NAK ")), 3);

    // Ids that name no input, and rows of no table, are refused and write nothing.
    const QString before = Counts();
    // One id above any in use and one negative: 0 is the only number outside the register that is
    // accepted.
    for (const int64_t bad : {int64_t(999999), int64_t(-5)})
        EXPECT_EQ(nak(I(bad)), QStringLiteral("Brak w rejestrze nakładu o podanym kodzie")) << bad;
    // Input 0 is acceptable here, so the refusal must come from the check of the table id.
    EXPECT_EQ(Run("NAK_INSERT", {{"NAK_TABID", I(999999)}, {"NAK_TYPE", I(20)}, {"NAK_RMSID", I(0)}}),
              QStringLiteral("Brak w katalogu pozycji o podanym identyfikatorze"));
    EXPECT_EQ(Counts(), before);

    // An input the catalogue uses still cannot leave the register.
    const QString refused = Exec("delete from RMS where RMS_ID = ?", {I(rms)});
    // Only the beginning is compared; whatever the message adds after it is left open.
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Zapisu nie można usunąć ani zmienić: używają go inne dane"))) << refused.toStdString();
    EXPECT_EQ(Int("select count(*) from RMS where RMS_ID = ?", {I(rms)}), 1);
}

// ---- Price import ---------------------------------------------------------------------------------

TEST_F(Procedures, PriceImportWithListZeroAndThePriceServiceFlag)
{
    const int group = Group(QStringLiteral("Cement"));
    const int rms = Input(group, 20, QStringLiteral("PRC01"), 0);
    // Same code as the first input but prefix 1, and it is not linked to the price-service record.
    // This pair is what separates the two procedures: one goes by link and reaches only the first
    // input, the other goes by code and reaches both.
    const int rms2 = Input(group, 20, QStringLiteral("PRC01"), 1);
    const int list = sql->InsertPriceList(QStringLiteral("IMPORT1"), QStringLiteral("import"));
    // The price-service record and the link of the first input to it.
    ASSERT_EQ(Run("SEK_UPDATE", {{"SEK_TYPE", I(20)}, {"SEK_ETO", S("PRC01")}, {"SEK_UNIT", I(31)}, {"SEK_NAME", S("stary")},
                                 {"SEK_PRICE", TFbParam::Currency(q7::Currency::fromRaw(10000))}}),
              QString());
    // The link comes after the record because linking to a code without one is refused. The record
    // starts as "stary" at 1.0000, so the first case shows both name and price changing.
    ASSERT_EQ(Run("SEK_LINK_UPDATE", {{"XXX_TYPE", I(20)}, {"SEK_ETO", S("PRC01")}, {"RMS_ETO", S("PRC01")}, {"RMS_PFX", I(0)}}),
              QString());

    struct Case {
        const char* proc;   // CEN_UPDATE_BYPOW (linked inputs) or CEN_SETPRICE_BYETO (every postfix)
        const char* flag;
        int list;           // 0: price service only; -1: a list that does not exist
        int64_t price;      // raw, 4 decimals
        const char* error;
        const char* sekName;   // the price-service record afterwards
        int64_t sekPrice;
        int prices;            // CEN rows of the list afterwards
    };
    // Hand-worked: 'T' writes the record (name and price), 'N' leaves it; list 0 writes no
    // prices; a real list gets one row per linked input (by link) or per postfix (by code).
    const Case cases[] = {
        {"CEN_UPDATE_BYPOW", "T", 0, 20000, "", "nowy", 20000, 0},
        {"CEN_UPDATE_BYPOW", "N", 0, 30000, "", "nowy", 20000, 0},
        {"CEN_UPDATE_BYPOW", "N", 1, 40000, "", "nowy", 20000, 1},
        {"CEN_SETPRICE_BYETO", "N", 0, 50000, "", "nowy", 20000, 1},
        {"CEN_SETPRICE_BYETO", "T", 0, 60000, "", "nowy", 60000, 1},
        {"CEN_SETPRICE_BYETO", "N", 1, 70000, "", "nowy", 60000, 2},
        {"CEN_UPDATE_BYPOW", "T", -1, 80000, "Brak cennika o podanym identyfikatorze", "nowy", 60000, 2},
        {"CEN_SETPRICE_BYETO", "T", -1, 80000, "Brak cennika o podanym identyfikatorze", "nowy", 60000, 2},
    };
    // The cases run in order on the same rows, so the expected values accumulate. Case 3 writes
    // 4.0000 for the linked input, giving one row in the list. Case 6 goes by code, overwrites
    // that row and adds one for the second input, giving two rows and not three. The last two
    // cases name an unknown list with flag 'T' and must leave the record at 6.0000, so the refusal
    // covers the whole call.
    for (const Case& c : cases) {
        // Turns the case's mark into an id: 1 becomes the list created above, 0 stays 0, and -1
        // becomes 999999, which no list has.
        const int crg = c.list == 1 ? list : c.list == 0 ? 0 : 999999;
        Params p = {{"SEK_TYPE", I(20)}, {"SEK_ETO", S("PRC01")}, {"SEK_UNIT", I(31)}, {"SEK_NAME", S("nowy")},
                    {"SEK_UPDATE", S(c.flag)}, {"CEN_PRICE", TFbParam::Currency(q7::Currency::fromRaw(c.price))},
                    {"CEN_TYPE", S("N")}};
        // The procedures name the list parameter differently. The QByteArray makes this a
        // comparison of text; two const char* would be compared by address.
        p.append({QByteArray(c.proc) == "CEN_UPDATE_BYPOW" ? "CRG_ID" : "CEN_CRGID", I(crg)});
        const QString where = QStringLiteral("%1 %2 %3").arg(QLatin1String(c.proc), QLatin1String(c.flag)).arg(c.list);
        EXPECT_EQ(Run(c.proc, p), QString::fromUtf8(c.error)) << where.toStdString();
        EXPECT_EQ(Text("select SEK_NAME from SEK where SEK_ETO = 'PRC01'"), QString::fromUtf8(c.sekName)) << where.toStdString();
        // Scaled to a whole number, the price can be compared as text without regard to decimal
        // formatting: 2.0000 becomes 20000, the same raw form the case table uses.
        EXPECT_EQ(Text("select cast(SEK_PRICE * 10000 as bigint) from SEK where SEK_ETO = 'PRC01'"), QString::number(c.sekPrice))
            << where.toStdString();
        EXPECT_EQ(Int("select count(*) from CEN where CEN_CRGID = ?", {I(list)}), c.prices) << where.toStdString();
        // List 0 means that no price is written, so no row may turn up under 0 or without a list.
        EXPECT_EQ(Int("select count(*) from CEN where CEN_CRGID = 0 or CEN_CRGID is null"), 0) << where.toStdString();
    }
    // The 4.0000 written through the link in case 3 has been replaced by the 7.0000 of case 6.
    EXPECT_EQ(Text("select cast(CEN_PRICE * 10000 as bigint) from CEN where CEN_RMSID = ? and CEN_CRGID = ?", {I(rms), I(list)}),
              QStringLiteral("70000"));
    EXPECT_EQ(Text("select cast(CEN_PRICE * 10000 as bigint) from CEN where CEN_RMSID = ? and CEN_CRGID = ?", {I(rms2), I(list)}),
              QStringLiteral("70000"));
    // Without a price-service record 'N' writes none.
    ASSERT_EQ(Run("CEN_SETPRICE_BYETO", {{"SEK_TYPE", I(20)}, {"SEK_ETO", S("PRC99")}, {"SEK_UPDATE", S("N")},
                                         {"CEN_CRGID", I(0)}, {"CEN_PRICE", TFbParam::Currency(q7::Currency::fromRaw(1))}}),
              QString());
    // The call succeeds although no input has this code either; with list 0 and flag 'N' there is
    // nothing for it to store.
    EXPECT_EQ(Int("select count(*) from SEK where SEK_ETO = 'PRC99'"), 0);
}

// ---- Price lists ----------------------------------------------------------------------------------

TEST_F(Procedures, OneSymbolNamesOnePriceList)
{
    // The blanks and small letters are deliberate: both texts are stored trimmed and in capitals,
    // as the next two checks show.
    const int id = sql->InsertPriceList(QStringLiteral(" war2024 "), QStringLiteral(" Warszawa 2024 "));
    EXPECT_EQ(Text("select CRG_SYMBOL from CRG where CRG_ID = ?", {I(id)}), QStringLiteral("WAR2024"));
    EXPECT_EQ(Text("select CRG_NAME from CRG where CRG_ID = ?", {I(id)}), QStringLiteral("WARSZAWA 2024"));
    const QString before = Counts();
    // Each spelling becomes WAR2024 after trimming and capitalising, so each must collide with the
    // list above.
    for (const char* again : {"WAR2024", "War2024", " war2024"}) {
        try {
            sql->InsertPriceList(QLatin1String(again), QStringLiteral("drugi"));
            // Reached only if the insert did not throw. It records the failure and lets the loop
            // go on to the other spellings.
            ADD_FAILURE() << again << ": no exception";
        } catch (const q7::Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Jest już cennik o takim symbolu")) << again;
        }
    }
    // A statement of its own meets the index too.
    const QString direct = Exec("insert into CRG (CRG_SYMBOL, CRG_NAME) values (?, ?)", {S("wAr2024"), S("x")});
    // This insert bypasses InsertPriceList and its message about an existing list, so the text
    // expected is the general one for a repeated key.
    EXPECT_TRUE(direct.startsWith(QStringLiteral("Taki zapis już jest w bazie danych"))) << direct.toStdString();
    EXPECT_EQ(Counts(), before);
    // The refusals above must leave the main transaction active, or the calls that follow would
    // have none to work in.
    EXPECT_TRUE(sql->Q7CTransaction.InTransaction());
    // The import's procedure finds the same list whatever the letter case.
    EXPECT_EQ(Id("CRG_UPDATE", "CRG_ID", {{"CRG_SYMBOL", S("war2024")}, {"CRG_NAME", S("z importu")}}), id);
    // A quote is a character like any other.
    const int quoted = sql->InsertPriceList(QStringLiteral(" ab'c "), QStringLiteral("o'k"));
    EXPECT_EQ(Text("select CRG_SYMBOL from CRG where CRG_ID = ?", {I(quoted)}), QStringLiteral("AB'C"));
    // Too long for the column: told in the program's words, nothing stored.
    try {
        // 21 characters against a column of 20, the shortest symbol that does not fit.
        sql->InsertPriceList(QString(21, QLatin1Char('X')), QString());
        ADD_FAILURE() << "no exception";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Za długi tekst: dozwolona długość 20, podano 21"));
    }
    // Searching by the beginning would also find a symbol that had been cut to 20 characters and
    // stored.
    EXPECT_EQ(Int("select count(*) from CRG where CRG_SYMBOL starting with 'XXX'"), 0);
}

// ---- Column rules -------------------------------------------------------------------------------

TEST_F(Procedures, ColumnRules)
{
    const int group = Group(QStringLiteral("Reguły"));
    const QString polish = QStringLiteral("Zażółć gęślą jaźń ");
    // The phrase has 18 characters, so 30 copies make 540, cut to 512. The cut falls after a "g",
    // not after a blank, so no trailing space can blur the comparison. Polish letters take two
    // bytes in UTF-8, so this also shows that the limit counts characters and not bytes.
    const QString name512 = (polish.repeated(30)).left(512);
    struct Case {
        const char* what;
        QString statement;
        QList<TFbParam> params;
        QString error;   // empty: stored
    };
    // Most rules are tested from both sides of the limit: 512 and 513 characters, link 99 and 100,
    // unit 174 and 175, with -1 for the lower end. Order matters in one place: the last case
    // updates the row U174 that an earlier case inserts.
    const QList<Case> cases = {
        {"contractor name of 512", "insert into KON (KON_SYMBOL, KON_NAME) values ('K512', ?)", {S(name512)}, ""},
        {"contractor name of 513", "insert into KON (KON_SYMBOL, KON_NAME) values ('K513', ?)", {S(name512 + "x")},
         "Za długi tekst: dozwolona długość 512, podano 513"},
        {"contractor without symbol", "insert into KON (KON_NAME) values ('bez symbolu')", {},
         "Brak wymaganej wartości <KON.KON_SYMBOL>"},
        {"catalogue without symbol", "insert into KNR (KNR_SIGN) values ('BEZ')", {}, "Brak wymaganej wartości <KNR.KNR_SYMBOL>"},
        {"catalogue prefix null", "insert into KNR (KNR_SIGN, KNR_SYMBOL, KNR_PFX) values ('P', 'P', null)", {},
         "Brak wymaganej wartości <KNR.KNR_PFX>"},
        {"catalogue link 99", "insert into KNR (KNR_SIGN, KNR_SYMBOL, KNR_LINK) values ('L99', 'L99', 99)", {}, ""},
        {"catalogue link 100", "insert into KNR (KNR_SIGN, KNR_SYMBOL, KNR_LINK) values ('L100', 'L100', 100)", {},
         "Niedozwolona wartość (warunek <KNR_LINK_SLOT> tabeli <KNR>)"},
        {"catalogue link -1", "insert into KNR (KNR_SIGN, KNR_SYMBOL, KNR_LINK) values ('LM1', 'LM1', -1)", {},
         "Niedozwolona wartość (warunek <KNR_LINK_SLOT> tabeli <KNR>)"},
        {"input state of one", "insert into RMS (RMS_TYPE, RMS_ETO, RMS_STATE, RMS_HADID) values (20, 'ST1', 'U', ?)", {I(group)}, ""},
        {"input state of two", "insert into RMS (RMS_TYPE, RMS_ETO, RMS_STATE) values (20, 'ST2', 'UX')", {},
         "Za długi tekst: dozwolona długość 1, podano 2"},
        {"input unit 174", "insert into RMS (RMS_TYPE, RMS_ETO, RMS_UNIT) values (20, 'U174', 174)", {}, ""},
        {"input unit 175", "insert into RMS (RMS_TYPE, RMS_ETO, RMS_UNIT) values (20, 'U175', 175)", {},
         "Niedozwolona wartość (warunek <RMS_UNIT_CODE> tabeli <RMS>)"},
        {"input unit -1", "insert into RMS (RMS_TYPE, RMS_ETO, RMS_UNIT) values (20, 'UM1', -1)", {},
         "Niedozwolona wartość (warunek <RMS_UNIT_CODE> tabeli <RMS>)"},
        {"input unit changed to 200", "update RMS set RMS_UNIT = 200 where RMS_ETO = 'U174'", {},
         "Niedozwolona wartość (warunek <RMS_UNIT_CODE> tabeli <RMS>)"},
    };
    for (const Case& c : cases) {
        const QString before = Counts();
        const QString error = Exec(c.statement, c.params);
        EXPECT_EQ(error, c.error) << c.what;
        // Only refused statements must leave the counts alone; an accepted insert adds a row.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(Counts(), before) << c.what;
        }
    }
    EXPECT_EQ(Text("select KON_NAME from KON where KON_SYMBOL = 'K512'"), name512);
    // The refused change to 200 would not show in Counts(), so the value itself is read.
    EXPECT_EQ(Int("select RMS_UNIT from RMS where RMS_ETO = 'U174'"), 174);
    // The catalogue procedures store an empty prefix for none; a catalogue id of a link
    // stays the catalogue's own.
    const int knr = Id("KNR_INSERT", "KNR_ID", {{"KNR_SIGN", S("KP")}, {"KNR_SYMBOL", S("KP")}, {"KNR_LINK", I(99)}});
    // The expected text is empty, not "(null)": the procedure turns an unset prefix into an empty
    // string, whereas the plain insert with a null prefix above is refused.
    EXPECT_EQ(Text("select KNR_PFX from KNR where KNR_ID = ?", {I(knr)}), QString());
    // The combined number is the id times 100 plus the link: id 12 with link 99 gives 1299. The
    // limit of 99 keeps this unambiguous, since link 100 would give 1300, the number of id 13 with
    // link 0.
    EXPECT_EQ(sql->FindKnrId(QStringLiteral("KP")), knr * 100 + 99);
    EXPECT_EQ(Run("KNR_UPDATE", {{"KNR_ID", I(knr)}, {"KNR_SIGN", S("KP")}, {"KNR_SYMBOL", S("KP")}, {"KNR_LINK", I(100)}}),
              QStringLiteral("Niedozwolona wartość (warunek <KNR_LINK_SLOT> tabeli <KNR>)"));
    // The refused update must leave the old link in place.
    EXPECT_EQ(sql->FindKnrId(QStringLiteral("KP")), knr * 100 + 99);
    // The input state of the register procedures: one character.
    const int rms = Input(group, 20, QStringLiteral("ST3"), 0);
    TFbStoredProc* p = nullptr;
    // ASSERT and not EXPECT, because p stays null when the call fails and the next lines
    // dereference it.
    ASSERT_EQ(Run("RMS_GETBYID", {{"RMS_ID", I(rms)}}, &p), QString());
    EXPECT_EQ(p->ParamByName("RMS_STATE").AsString(), QStringLiteral("U"));
    EXPECT_EQ(p->ParamByName("HAD_ID").AsInteger(), group);
}

// Reading a group by id treats an unknown id differently from the writing procedures: it is no
// error, and the outputs are simply null.
TEST_F(Procedures, GroupById)
{
    const int group = Id("HAD_INSERT", "HAD_ID", {{"HAD_NAME", S("Żelbet")}, {"HAD_TYPE", I(20)}, {"HAD_MODE", S("A")}});
    TFbStoredProc* p = nullptr;
    ASSERT_EQ(Run("HAD_GETBYID", {{"HAD_ID", I(group)}}, &p), QString());
    EXPECT_EQ(p->ParamByName("HAD_NAME").AsString(), QStringLiteral("Żelbet"));
    EXPECT_EQ(p->ParamByName("HAD_TYPE").AsInteger(), 20);
    // Trimmed so that blanks padding the value to the column's width do not matter.
    EXPECT_EQ(p->ParamByName("HAD_MODE").AsString().trimmed(), QStringLiteral("A"));
    // The same procedure has just returned a real group, so the nulls also show that no output is
    // carried over from the previous call.
    for (const TFbParam& unknown : {I(999999), I(-1), Null}) {
        ASSERT_EQ(Run("HAD_GETBYID", {{"HAD_ID", unknown}}, &p), QString());
        EXPECT_TRUE(p->ParamByName("HAD_NAME").IsNull());
        EXPECT_TRUE(p->ParamByName("HAD_TYPE").IsNull());
    }
}

// ---- Bad input for every writing procedure --------------------------------------------------------

TEST_F(Procedures, BadInputIsRefusedInTheProgramsWordsAndWritesNothing)
{
    // These valid rows let the cases spoil one parameter at a time; with a made-up group or
    // catalogue a different check could refuse the call first.
    const int group = Group(QStringLiteral("Złe dane"));
    const int rms = Input(group, 40, QStringLiteral("BAD01"), 0);
    const int knr = Catalogue(QStringLiteral("KNR-BAD"));
    const int tab = Table(knr, QStringLiteral("01"));
    const int list = sql->InsertPriceList(QStringLiteral("BAD"), QStringLiteral("zle"));
    // One character over the limit of 254 and all Polish letters, so the 255 in the message must
    // be a count of characters; in UTF-8 the text takes 510 bytes.
    const QString long255 = QString(255, QChar(u'ą'));
    struct Case {
        const char* proc;
        Params params;
        QString error;
    };
    // Some cases also fix the order of checks. In the second SEK_LINK_UPDATE both codes are
    // unknown and the message is about the register input, so that one is looked up before the
    // price-service record. The POW_UPDATE text stops at "<" because the constraint's name is not
    // part of the expectation.
    const QList<Case> cases = {
        {"RMS_INSERT", {{"RMS_TYPE", Null}, {"RMS_ETO", S("B1")}}, "Brak wymaganej wartości <RMS.RMS_TYPE>"},
        {"RMS_INSERT", {{"RMS_TYPE", I(20)}, {"RMS_ETO", Null}}, "Brak wymaganej wartości <RMS.RMS_ETO>"},
        {"RMS_INSERT", {{"RMS_TYPE", I(20)}, {"RMS_ETO", S("1234567890123456")}}, "Za długi tekst: dozwolona długość 15, podano 16"},
        {"RMS_INSERT", {{"RMS_TYPE", I(20)}, {"RMS_ETO", S("B2")}, {"RMS_DETAILS", S(long255)}},
         "Za długi tekst: dozwolona długość 254, podano 255"},
        {"RMS_INSERT", {{"RMS_TYPE", I(20)}, {"RMS_ETO", S("B3")}, {"RMS_HADID", I(999999)}},
         "Brak grupy nakładów o podanym identyfikatorze"},
        {"RMS_INSERT", {{"RMS_TYPE", I(20)}, {"RMS_ETO", S("B4")}, {"RMS_HADID", I(-3)}},
         "Brak grupy nakładów o podanym identyfikatorze"},
        {"RMS_INSERT", {{"RMS_TYPE", I(20)}, {"RMS_ETO", S("B5")}, {"RMS_UNIT", I(175)}},
         "Niedozwolona wartość (warunek <RMS_UNIT_CODE> tabeli <RMS>)"},
        {"RMS_INSERT", {{"RMS_TYPE", I(40)}, {"RMS_ETO", S("BAD01")}, {"RMS_PFX", I(0)}},
         "Taki zapis już jest w bazie danych (powtórzona wartość klucza <RMS_CODE>)"},
        {"RMS_UPDATE_BYID", {{"RMS_ID", I(999999)}, {"RMS_DETAILS", S("x")}}, "Brak w rejestrze nakładu o podanym kodzie"},
        {"RMS_UPDATE_BYID", {{"RMS_ID", Null}}, "Brak w rejestrze nakładu o podanym kodzie"},
        {"RMS_UPDATE_BYID", {{"RMS_ID", I(rms)}, {"RMS_HADID", I(-1)}}, "Brak grupy nakładów o podanym identyfikatorze"},
        {"RMS_UPDATE_BYID", {{"RMS_ID", I(rms)}, {"RMS_STATE", S("AB")}}, "Za długi tekst: dozwolona długość 1, podano 2"},
        {"RMS_UPDATE", {{"RMS_TYPE", Null}, {"RMS_ETO", S("B6")}}, "Brak wymaganej wartości <RMS.RMS_TYPE>"},
        {"HAD_INSERT", {{"HAD_NAME", S(long255)}}, "Za długi tekst: dozwolona długość 254, podano 255"},
        {"SEK_UPDATE", {{"SEK_TYPE", I(20)}, {"SEK_ETO", Null}}, "Brak wymaganej wartości <SEK.SEK_ETO>"},
        {"SEK_LINK_UPDATE", {{"XXX_TYPE", I(40)}, {"SEK_ETO", S("NONE")}, {"RMS_ETO", S("BAD01")}, {"RMS_PFX", I(0)}},
         "Brak w rejestrze Sekocenbud pozycji o podanym kodzie"},
        {"SEK_LINK_UPDATE", {{"XXX_TYPE", I(40)}, {"SEK_ETO", S("NONE")}, {"RMS_ETO", S("NONE")}, {"RMS_PFX", I(-1)}},
         "Brak w rejestrze nakładu o podanym kodzie"},
        {"POW_UPDATE", {{"POW_RMSID", I(999999)}, {"POW_SEKID", I(999999)}},
         "Brak zapisu, do którego odwołują się dane (powiązanie <"},
        {"CRG_UPDATE", {{"CRG_SYMBOL", Null}}, "Brak wymaganej wartości <CRG.CRG_SYMBOL>"},
        {"CEN_SETPRICE", {{"RMS_TYPE", I(40)}, {"RMS_ETO", S("BAD01")}, {"RMS_PFX", I(0)}, {"CEN_CRGID", I(-1)},
                          {"CEN_PRICE", TFbParam::Currency(q7::Currency::fromRaw(1))}},
         "Brak cennika o podanym identyfikatorze"},
        {"CEN_SETPRICE", {{"RMS_TYPE", I(40)}, {"RMS_ETO", S("NONE")}, {"RMS_PFX", I(0)}, {"CEN_CRGID", I(list)},
                          {"CEN_PRICE", TFbParam::Currency(q7::Currency::fromRaw(1))}},
         "Brak w rejestrze nakładu o podanym kodzie"},
        {"CEN_UPDATE_BYETOPFX", {{"RMS_TYPE", I(40)}, {"RMS_ETO", S("BAD01")}, {"RMS_PFX", I(0)}, {"CRG_ID", I(999999)}},
         "Brak cennika o podanym identyfikatorze"},
        {"KON_INSERT", {{"KON_SYMBOL", Null}, {"KON_NAME", S("Firma")}}, "Brak wymaganej wartości <KON.KON_SYMBOL>"},
        {"KON_INSERT", {{"KON_SYMBOL", S("K")}, {"KON_NAME", S(QString(513, QChar(u'ł')))}},
         "Za długi tekst: dozwolona długość 512, podano 513"},
        {"KNR_INSERT", {{"KNR_SIGN", S("X")}, {"KNR_SYMBOL", Null}}, "Brak wymaganej wartości <KNR.KNR_SYMBOL>"},
        {"KNR_INSERT", {{"KNR_SIGN", S("X")}, {"KNR_SYMBOL", S("X")}, {"KNR_LINK", I(100)}},
         "Niedozwolona wartość (warunek <KNR_LINK_SLOT> tabeli <KNR>)"},
        {"KNR_UPDATE", {{"KNR_ID", I(999999)}, {"KNR_SYMBOL", S("X")}}, "Brak katalogu o podanym identyfikatorze"},
        {"TAB_INSERT", {{"TAB_TYPE", S("5")}, {"TAB_KNRID", I(-1)}}, "Brak katalogu o podanym identyfikatorze"},
        {"TAB_INSERT", {{"TAB_TYPE", S("5")}, {"TAB_KNRID", I(knr)}, {"TAB_SYMBOL", S(QString(61, QLatin1Char('1')))}},
         "Za długi tekst: dozwolona długość 60, podano 61"},
        {"SUR_INSERT", {{"SUR_TABID", I(999999)}, {"SUR_QNT", TFbParam::Float(1)}}, "Brak w katalogu pozycji o podanym identyfikatorze"},
        {"SUR_INSERT", {{"SUR_TABID", Null}}, "Brak w katalogu pozycji o podanym identyfikatorze"},
        {"VAR_INSERT", {{"VAR_TABID", I(-7)}, {"VAR_TYPE", I(0)}}, "Brak w katalogu pozycji o podanym identyfikatorze"},
        {"VAR_INSERT", {{"VAR_TABID", I(tab)}, {"VAR_TYPE", I(0)}, {"VAR_NAME", S(long255)}},
         "Za długi tekst: dozwolona długość 254, podano 255"},
    };
    for (const Case& c : cases) {
        const QString before = Counts();
        const QString error = Run(c.proc, c.params);
        // Messages are compared by their beginning, as some expected texts are cut short. The test
        // for an empty error matters if a case is added without an expected text: every string
        // starts with an empty one, so success would pass unnoticed.
        EXPECT_TRUE(!error.isEmpty() && error.startsWith(c.error)) << c.proc << ": " << error.toStdString() << " / " << c.error.toStdString();
        EXPECT_EQ(Counts(), before) << c.proc;
        // A refused call must leave the transaction active, or the following cases would fail for
        // a reason of their own.
        EXPECT_TRUE(sql->Q7CTransaction.InTransaction()) << c.proc;
    }
    // The input kept its data through the refused changes.
    TFbStoredProc* p = nullptr;
    // Two of the refused cases tried to change the group and the state of this input. An update
    // does not alter the row counts, so the fields are read back here.
    ASSERT_EQ(Run("RMS_GETBYID", {{"RMS_ID", I(rms)}}, &p), QString());
    EXPECT_EQ(p->ParamByName("HAD_ID").AsInteger(), group);
    EXPECT_EQ(p->ParamByName("RMS_STATE").AsString(), QStringLiteral("U"));

    // Polish letters at the full width of each column come back whole.
    const QString eto15 = QStringLiteral("ĄĆĘŁŃÓŚŹŻąćęłńó");
    const QString name254 = QString(254, QChar(u'ź'));
    const int polish = Input(group, 20, eto15, 7, name254);
    TQ7CRmsData d;
    // The lookup goes by type, code and prefix together, so it also shows that the Polish code
    // matches when used as a search key.
    ASSERT_TRUE(sql->GetRmsBySymbol(TRmsCode{20, eto15, 7}, d));
    EXPECT_EQ(d.RmsId, polish);
    // The name is the group's name, a blank and the input's details: 9 + 254 = 263 characters. It
    // is longer than either column, so it must not be cut to 254 on the way.
    EXPECT_EQ(d.Name, QStringLiteral("Złe dane ") + name254);
}

}
