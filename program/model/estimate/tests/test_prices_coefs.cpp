// Price lists and modes of an estimate, their file texts and registry defaults, and the
// coefficients of a node.
#include "test_cache_support.h"
#include "test_document_fakes.h"

#include "Q7CCoefs.h"
#include "Q7CPrices.h"
#include "Q7CTypes.h"

#include <Q7CReg.h>
#include <q7/exception.h>

using namespace h7test;
using namespace h8test;

namespace {

// Checks the price settings of an estimate and the coefficient records of a node, from the texts
// upwards: mode words, byte sets and quoted lists, then the price object built on them, then the
// coefficients. The PricesTest cases use priceData as the store, where the place of a symbol in
// Lists is also the number its prices are filed under. They change lists or modes through prices()
// and look for the effect on a node's price, the Modified mark, the registry or the written XML.
// Refusals are compared by their text, which MessageOf takes from the q7::Exception it catches.
QString MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const q7::Exception& e) {
        return e.message();
    }
    // Reached only when f returned without throwing. The text matches no expected message, so a
    // missing exception fails the comparison. An exception of another type is not caught here and
    // ends the test.
    return QStringLiteral("(nic)");
}

}

// ---- Mode texts ---------------------------------------------------------------------------------

TEST(PriceModeTexts, ConvertBothWaysAndRefuseOthers)
{
    // Numbers and words are both fixed outside the program: the words stand in the CENNIKI
    // element, and SaveDefaults stores the update mode as its number, 0 for pmUpdate. Renumbering
    // the modes would change the meaning of stored settings.
    const struct { int mode; const char* text; } update[] = {{0, "AKTUALIZACJA"}, {1, "ZAMROZONY"}};
    for (const auto& c : update) {
        EXPECT_EQ(PriceModeToStr(c.mode), QLatin1String(c.text));
        EXPECT_EQ(StrToPriceMode(QLatin1String(c.text)), c.mode);
    }
    const struct { int mode; const char* text; } choice[] = {{0, "PIERWSZA"}, {1, "MIN"}, {2, "MAX"}};
    for (const auto& c : choice) {
        EXPECT_EQ(PriceChoiceToStr(c.mode), QLatin1String(c.text));
        EXPECT_EQ(StrToPriceChoice(QLatin1String(c.text)), c.mode);
    }
    // The two directions treat an unknown value differently: a number gives an empty string
    // quietly, while a text throws.
    EXPECT_EQ(PriceModeToStr(2), QString());
    EXPECT_EQ(PriceChoiceToStr(3), QString());
    // The match is exact, so lower case, a trailing blank and an empty text are all refused. The
    // message quotes the text as it came, which leaves "<>" for the empty one.
    for (const char* bad : {"", "aktualizacja", "ZAMROZONY ", "X"})
        EXPECT_EQ(MessageOf([&] { StrToPriceMode(QLatin1String(bad)); }),
                  QStringLiteral("Nieznany tryb <%1> aktualizacji cen").arg(QLatin1String(bad)));
    for (const char* bad : {"", "min", "PIERWSZY"})
        EXPECT_EQ(MessageOf([&] { StrToPriceChoice(QLatin1String(bad)); }),
                  QStringLiteral("Nieznany tryb <%1> wyboru cen").arg(QLatin1String(bad)));
}

TEST(PriceModeTexts, ByteSetListsItsMembersAscending)
{
    TByteSet set;
    EXPECT_EQ(ByteSetToStr(set), QString());
    // Put in out of order and with both ends of the byte range, so the ascending result cannot
    // come from the order of the calls.
    set.set(255);
    set.set(0);
    set.set(17);
    EXPECT_EQ(ByteSetToStr(set), QStringLiteral("0,17,255"));
}

TEST(PriceListDefault, SplitsAtSemicolonsWithOptionalQuotes)
{
    // Blanks before a part are skipped, a semicolon inside quotes belongs to the part, and a
    // doubled quote stands for one. Empty parts are dropped: ";;A;" gives the single part A, and
    // an empty text gives no parts rather than one empty part.
    const struct { QString text; QStringList parts; } cases[] = {
        {QString(), {}},
        {QStringLiteral("\"A\";\"B\""), {QStringLiteral("A"), QStringLiteral("B")}},
        {QStringLiteral("\"CEN1\";\"CEN 2\""), {QStringLiteral("CEN1"), QStringLiteral("CEN 2")}},
        {QStringLiteral("  A;  \"B;C\";D"), {QStringLiteral("A"), QStringLiteral("B;C"), QStringLiteral("D")}},
        {QStringLiteral("\"Cennik \"\"X\"\"\""), {QStringLiteral("Cennik \"X\"")}},
        {QStringLiteral(";;A;"), {QStringLiteral("A")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitPriceListDefault(c.text), c.parts) << c.text.toStdString();
    // Joining quotes a symbol even where it needs none, as CEN1, and doubles a quote inside it:
    // A"B becomes "A""B". This is what lets the split below give the same symbols back.
    const QStringList symbols = {QStringLiteral("CEN1"), QStringLiteral("CEN 2"), QStringLiteral("A\"B")};
    EXPECT_EQ(JoinPriceListDefault(symbols), QStringLiteral("\"CEN1\";\"CEN 2\";\"A\"\"B\""));
    EXPECT_EQ(SplitPriceListDefault(JoinPriceListDefault(symbols)), symbols);
}

// ---- TQ7CPrices -------------------------------------------------------------------------------

class PricesTest : public EstimateTest {
protected:
    TQ7CPrices& prices() { return *data->Prices; }
    void SetUp() override
    {
        EstimateTest::SetUp();
        // The order matters: CEN1 is 0, CEN 2 is 1 and WIOSNA is 2 in the store, and the cases
        // below use these numbers for SetPrice and Index.
        priceData.Lists = {QStringLiteral("CEN1"), QStringLiteral("CEN 2"), QStringLiteral("WIOSNA")};
    }
};

TEST_F(PricesTest, ANewEstimateIsFrozenWithTheFirstPriceChosen)
{
    EXPECT_EQ(prices().UpdateMode, pmFrozen);
    EXPECT_EQ(prices().ChoiceMode, pcFirst);
    EXPECT_EQ(prices().GetCount(), 0);
    EXPECT_FALSE(prices().Changed);
    // The estimate passes the store on to its prices. With a null store Add would attach nothing.
    EXPECT_EQ(prices().PriceData, &priceData);
}

TEST_F(PricesTest, ModesMarkTheDocumentAndRepriceOnlyWhenTheRuleSays)
{
    const TRmsCode key = [] { TRmsCode k; ParseNakCodeOfKind(20, QStringLiteral("1234567-1"), k); return k; }();
    // The first list holds the dearer price, 5 against 3, so pcFirst and pcMin give different
    // results.
    priceData.SetPrice(0, key, q7::Currency::fromInt(5));
    priceData.SetPrice(1, key, q7::Currency::fromInt(3));
    prices().Add(QStringLiteral("CEN1"));
    prices().Add(QStringLiteral("CEN 2"));
    // The price of 9 handed in gives way to 5 from the first attached list, although the mode is
    // pmFrozen: freezing does not keep a new input from taking a list price.
    TRmsNode* n = data->RmsCache->FindOrAdd(key, u' ', 0, true, false, 0, q7::Currency::fromInt(9));
    ASSERT_EQ(n->RmsPrice, TRmsPrice(q7::Currency::fromInt(5)));

    struct Step {
        const char* what;
        std::function<void()> act;
        bool modified;
        int priceAfter;   // 100: the stale price stayed, the cache was not re-priced
    };
    // The steps build on each other, each starting from the modes the one before left, so their
    // order must stay. The last runs while the prices are frozen again and still re-prices: a
    // change of choice does so in either mode, here to the lower of 5 and 3.
    const Step steps[] = {
        {"update mode unchanged", [&] { prices().SetUpdateMode(pmFrozen); }, false, 100},
        {"choice mode unchanged", [&] { prices().SetChoiceMode(pcFirst); }, false, 100},
        {"to update: marks and re-prices", [&] { prices().SetUpdateMode(pmUpdate); }, true, 5},
        {"to frozen: marks only", [&] { prices().SetUpdateMode(pmFrozen); }, true, 100},
        {"choice: marks and re-prices", [&] { prices().SetChoiceMode(pcMin); }, true, 3},
    };
    for (const Step& s : steps) {
        n->RmsPrice = q7::Currency::fromInt(100);   // a stale price shows whether re-pricing ran
        // Cleared before each step, so that a mark found afterwards was made by that step alone.
        data->SetModified(false);
        s.act();
        EXPECT_EQ(data->Modified, s.modified) << s.what;
        EXPECT_EQ(n->RmsPrice, TRmsPrice(q7::Currency::fromInt(s.priceAfter))) << s.what;
    }
}

TEST_F(PricesTest, AttachingAndRemovingListsMarksTheChange)
{
    // A symbol the store does not know is left out, and Changed stays false because the set of
    // lists is the same as before.
    prices().Add(QStringLiteral("NIEZNANY"));
    EXPECT_EQ(prices().GetCount(), 0);
    EXPECT_FALSE(prices().Changed);
    prices().Add(QStringLiteral("wiosna"));   // the store ignores letter case
    ASSERT_EQ(prices().GetCount(), 1);
    // The name is kept as it was typed, while Index is the place of WIOSNA in the store.
    EXPECT_EQ(prices().GetName(0), QStringLiteral("wiosna"));
    EXPECT_EQ(prices().List.at(0).Index, 2);
    EXPECT_TRUE(prices().Changed);
    EXPECT_TRUE(data->IsModified());
    // Clearing the mark of the document clears Changed of its prices too, which makes the next
    // check show what Delete does.
    data->SetModified(false);
    EXPECT_FALSE(prices().Changed);
    prices().Delete(0);
    EXPECT_EQ(prices().GetCount(), 0);
    EXPECT_TRUE(prices().Changed);
}

TEST_F(PricesTest, ATwelfthListIsRefusedWithAMessage)
{
    // Fills the store up to twelve lists, the three from SetUp and L3 to L11.
    for (int i = 3; i < 12; ++i)
        priceData.Lists.append(QStringLiteral("L%1").arg(i));
    for (const QString& s : priceData.Lists)
        prices().Add(s);
    // Eleven is the limit. The twelfth is refused through a message box and not an exception, and
    // the lists attached before it stay.
    EXPECT_EQ(prices().GetCount(), 11);
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Nie można dołączyć cennika <L11>: kosztorys ma już dołączone 11 cenników")});
}

TEST_F(PricesTest, WithoutAStoreNothingIsAttachedOrPriced)
{
    TQ7CPrices bare(data.get(), nullptr);
    bare.Add(QStringLiteral("CEN1"));
    EXPECT_EQ(bare.GetCount(), 0);
    TRmsCode key;
    key.Kind = 20;
    // The empty TRmsPrice means that there is no price, which is not the same as a price of zero.
    EXPECT_EQ(bare.GetPrice(0, key), TRmsPrice());
}

TEST_F(PricesTest, DefaultsGoThroughTheRegistry)
{
    // Attached against the order of the store. The registry text must keep the order of attaching,
    // since with pcFirst that order decides the price.
    prices().Add(QStringLiteral("CEN 2"));
    prices().Add(QStringLiteral("CEN1"));
    prices().SetUpdateMode(pmUpdate);
    prices().SaveDefaults();
    EXPECT_EQ(SettingsStore.ReadDefaultString(QStringLiteral("PriceList")), QStringLiteral("\"CEN 2\";\"CEN1\""));
    EXPECT_EQ(SettingsStore.ReadDefaultInt(QStringLiteral("PriceMode")), 0);

    // Mixes quoted and bare symbols, a blank after a semicolon and one symbol the store lacks, to
    // show that loading uses the tolerant split.
    SettingsStore.WriteDefaultString(QStringLiteral("PriceList"), QStringLiteral("\"WIOSNA\"; \"BRAK\";CEN1"));
    TQ7Data fresh;
    fresh.Prices->LoadDefaults();
    EXPECT_EQ(fresh.Prices->UpdateMode, pmUpdate);
    ASSERT_EQ(fresh.Prices->GetCount(), 2);   // an unknown symbol is left out
    EXPECT_EQ(fresh.Prices->GetName(0), QStringLiteral("WIOSNA"));
    EXPECT_EQ(fresh.Prices->GetName(1), QStringLiteral("CEN1"));

    SettingsStore.WriteDefaultString(QStringLiteral("PriceList"), QString());
    SettingsStore.WriteDefaultInt(QStringLiteral("PriceMode"), 1);
    TQ7Data empty;
    empty.Prices->LoadDefaults();
    EXPECT_EQ(empty.Prices->GetCount(), 0);
    EXPECT_EQ(empty.Prices->UpdateMode, pmFrozen);
}

TEST_F(PricesTest, CennikiElementRoundTrip)
{
    prices().Add(QStringLiteral("CEN1"));
    prices().Add(QStringLiteral("CEN 2"));
    // The fields are set directly, past the setters, so neither a mark nor a re-pricing takes
    // place.
    prices().UpdateMode = pmUpdate;
    prices().ChoiceMode = pcMax;
    const QByteArray bytes = Written([&](QIODevice& out) { prices().WriteXml(out); });
    // The lists are written in the order of attaching, which the reading below relies on to give
    // them the same places.
    EXPECT_EQ(Lines(bytes), (QStringList{
                                QStringLiteral("<CENNIKI lokalny=\"NIE\" tryb=\"AKTUALIZACJA\" wybor=\"MAX\">"),
                                QStringLiteral("  <CENNIK nazwa=\"CEN1\">"),
                                QStringLiteral("  </CENNIK>"),
                                QStringLiteral("  <CENNIK nazwa=\"CEN 2\">"),
                                QStringLiteral("  </CENNIK>"),
                                QStringLiteral("</CENNIKI>"),
                            }));
    TQ7Data other;
    const Parsed xml = Parse(bytes);
    other.Prices->LoadFromXml(xml.root());
    EXPECT_EQ(other.Prices->UpdateMode, pmUpdate);
    EXPECT_EQ(other.Prices->ChoiceMode, pcMax);
    ASSERT_EQ(other.Prices->GetCount(), 2);
    EXPECT_EQ(other.Prices->GetName(1), QStringLiteral("CEN 2"));
}

TEST_F(PricesTest, CennikiWithAnUnknownModeChangesNothing)
{
    // A missing attribute reads as an empty text and is refused like any unknown word. In the last
    // two cases tryb is valid and only wybor is wrong, so both texts must be converted before
    // either field is set. Otherwise UpdateMode would already be pmUpdate when the exception
    // leaves.
    const struct { QString xml; QString message; } cases[] = {
        {QStringLiteral("<CENNIKI tryb=\"\" wybor=\"MIN\"/>"), QStringLiteral("Nieznany tryb <> aktualizacji cen")},
        {QStringLiteral("<CENNIKI tryb=\"AKTUALIZACJA\"/>"), QStringLiteral("Nieznany tryb <> wyboru cen")},
        {QStringLiteral("<CENNIKI tryb=\"AKTUALIZACJA\" wybor=\"NAJTANSZA\"/>"),
         QStringLiteral("Nieznany tryb <NAJTANSZA> wyboru cen")},
    };
    for (const auto& c : cases) {
        const Parsed xml = ParseText(c.xml);
        EXPECT_EQ(MessageOf([&] { prices().LoadFromXml(xml.root()); }), c.message);
        EXPECT_EQ(prices().UpdateMode, pmFrozen);
        EXPECT_EQ(prices().ChoiceMode, pcFirst);
    }
}

// ---- TQ7CCoefs ----------------------------------------------------------------------------------

namespace {

// Flags are bits that may be joined: R is 1, M is 2 and S is 4, so CoefR | CoefS is 5 and the
// value counts in both factors.
TQ7CCoefRec Coef(double value, uint8_t flags, const QString& description = QString(), const QString& table = QString())
{
    TQ7CCoefRec r;
    r.Value = value;
    r.Flags = flags;
    r.Description = description;
    r.Table = table;
    return r;
}

}

TEST(Coefs, FactorsMultiplyTheValuesOfTheirKind)
{
    TQ7CCoefs coefs(nullptr);
    // Without a record of its kind a factor is 1, which leaves a product as it was.
    EXPECT_DOUBLE_EQ(coefs.GetFactorR(), 1.0);
    coefs.Add(Coef(1.2, CoefR));
    coefs.Add(Coef(1.5, CoefM));
    // Add returns the new count, here 3, and not the index of the record, which is 2.
    EXPECT_EQ(coefs.Add(Coef(2.0, CoefM | CoefS)), 3);
    EXPECT_DOUBLE_EQ(coefs.GetFactorR(), 1.2);
    // 1.5 from the second record times 2.0 from the third. The third counts for S as well.
    EXPECT_DOUBLE_EQ(coefs.GetFactorM(), 3.0);
    EXPECT_DOUBLE_EQ(coefs.GetFactorS(), 2.0);
    coefs.Put(0, Coef(0.5, CoefR | CoefS));
    // Put replaced the whole record, flags included, so S is now 0.5 times 2.0. The result is 1 as
    // a product, not for want of records.
    EXPECT_DOUBLE_EQ(coefs.GetFactorS(), 1.0);
    coefs.Delete(0);
    EXPECT_EQ(coefs.GetCount(), 2);
    // The records behind a deleted one move down, so an index held across Delete points to another
    // record.
    EXPECT_DOUBLE_EQ(coefs.Get(0).Value, 1.5);
    EXPECT_THROW(coefs.Delete(5), q7::ERangeError);
}

TEST(Coefs, OptionLettersGiveTheFlags)
{
    // Another character was left out without a word: the reader tells it.
    const struct { const char* text; uint8_t flags; bool known; } cases[] = {
        {"RS", 5, true}, {"", 0, true}, {"M", 2, true}, {"SMR", 7, true}, {" RM ", 3, true}, {"rms", 0, false},
        {"R R", 1, false}, {"R,S", 5, false},
    };
    // The order of the letters does not matter and blanks around them pass, but case counts. A
    // text with a fault still gives the flags of the letters that were understood: "R,S" gives 5
    // with known false.
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so the check passes only if the call
        // really writes it.
        bool known = !c.known;
        EXPECT_EQ(TQ7CCoefs::FlagsFromLetters(QLatin1String(c.text), &known), c.flags) << c.text;
        EXPECT_EQ(known, c.known) << c.text;
    }
    // Read so, it is told through damaged, or fails the reading without it.
    const Parsed xml = ParseText(QStringLiteral("<WSPOLCZYNNIKI><WSPOLCZYNNIK opcje=\"rS\" wartosc=\"1.2\"/></WSPOLCZYNNIKI>"));
    TQ7CCoefs coefs(nullptr);
    QStringList told;
    // With a callback the record is kept and counted in spite of the bad letter: the small r is
    // dropped and S remains.
    EXPECT_EQ(coefs.ReadXml(xml.root(), [&told](const QString& m) { told << m; }), 1);
    EXPECT_EQ(told, QStringList{QStringLiteral("Niepoprawna wartość atrybutu opcje <rS> w węźle <WSPOLCZYNNIK>")});
    EXPECT_EQ(coefs.Get(0).Flags, CoefS);
    TQ7CCoefs strict(nullptr);
    // Without a callback the same message is thrown. value(0) gives an empty string if nothing was
    // told, where an index would fail.
    EXPECT_EQ(MessageOf([&] { strict.ReadXml(xml.root()); }), told.value(0));
    // Letters are written in the fixed order R, M, S, whatever order they were read in.
    EXPECT_EQ(TQ7CCoefs::FlagLetters(7), QStringLiteral("RMS"));
    EXPECT_EQ(TQ7CCoefs::FlagLetters(4), QStringLiteral("S"));
}

TEST(Coefs, ElementIsWrittenOnlyWithRecordsAndReadsBack)
{
    TQ7CCoefs coefs(nullptr);
    // With no records not even an empty WSPOLCZYNNIKI element is written.
    EXPECT_TRUE(Written([&](QIODevice& out) { coefs.WriteXml(out); }).isEmpty());
    coefs.Add(Coef(1.15, CoefR | CoefS, QStringLiteral("Praca w wykopie \"głębokim\""), QStringLiteral("0101")));
    // Has more decimals than are written: 0.12345 goes out as 0.1235. It also has no flags, which
    // still gives an opcje attribute, an empty one.
    coefs.Add(Coef(0.12345, 0));
    const QByteArray bytes = Written([&](QIODevice& out) { coefs.WriteXml(out); });
    EXPECT_EQ(Lines(bytes), (QStringList{
                                QStringLiteral("<WSPOLCZYNNIKI>"),
                                QStringLiteral("  <WSPOLCZYNNIK opis=\"Praca w wykopie &quot;głębokim&quot;\" "
                                               "tabela=\"0101\" opcje=\"RS\" wartosc=\"1.15\">"),
                                QStringLiteral("  </WSPOLCZYNNIK>"),
                                QStringLiteral("  <WSPOLCZYNNIK opis=\"\" tabela=\"\" opcje=\"\" wartosc=\"0.1235\">"),
                                QStringLiteral("  </WSPOLCZYNNIK>"),
                                QStringLiteral("</WSPOLCZYNNIKI>"),
                            }));
    TQ7CCoefs back(nullptr);
    back.Add(Coef(3, CoefM));   // records already there stay
    const Parsed xml = Parse(bytes);
    // The result counts the records read, 2, while the object then holds 3. The new ones follow
    // those already there.
    EXPECT_EQ(back.ReadXml(xml.root()), 2);
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.Get(1).Description, QStringLiteral("Praca w wykopie \"głębokim\""));
    EXPECT_EQ(back.Get(1).Table, QStringLiteral("0101"));
    EXPECT_EQ(back.Get(1).Flags, CoefR | CoefS);
    EXPECT_NEAR(back.Get(1).Value, 1.15, 1e-11);
    // Writing rounds for good, so the value that comes back is 0.1235 and not the original.
    EXPECT_NEAR(back.Get(2).Value, 0.1235, 1e-11);
}

TEST(Coefs, AValueThatIsNotANumberFailsTheReading)
{
    // The decimal separator must be a point. A decimal comma and a missing value end in the same
    // message, so the caller cannot tell them apart.
    for (const char* xml : {"<WSPOLCZYNNIKI><WSPOLCZYNNIK opcje=\"R\" wartosc=\"1,2\"/></WSPOLCZYNNIKI>",
                            "<WSPOLCZYNNIKI><WSPOLCZYNNIK opcje=\"R\"/></WSPOLCZYNNIKI>"}) {
        TQ7CCoefs coefs(nullptr);
        const Parsed p = ParseText(QString::fromLatin1(xml));
        EXPECT_EQ(MessageOf([&] { coefs.ReadXml(p.root()); }),
                  QStringLiteral("Brak lub niepoprawna wartość w węźle <WSPOLCZYNNIK>"));
    }
    TQ7CCoefs none(nullptr);
    // An element of another name is passed over and not counted.
    const Parsed empty = ParseText(QStringLiteral("<WSPOLCZYNNIKI><INNE/></WSPOLCZYNNIKI>"));
    EXPECT_EQ(none.ReadXml(empty.root()), 0);
}
