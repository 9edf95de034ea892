// A charge set leaving the program: the defaults file, the one-line summary, the printed
// form's table and the HTML table.
#include "Q7CModelHooks.h"
#include "SkCharge.h"

#include <Q7CConfig.h>
#include <Q7CXml.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/prompts.h>
#include <testenv.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The text goes out as Windows-1250 bytes, and the file is closed when f goes out of scope, before
// a caller reads it. EXPECT is used since ASSERT cannot return from a function that has a result.
// The path comes back because the loader's messages quote it.
QString WriteFile(const QString& dir, const QString& text)
{
    const QString name = QDir(dir).filePath(QStringLiteral("Narzuty.xml"));
    QFile f(name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(q7::toCp1250(text));
    return name;
}

// Installs a settings window whose settings are all empty (patterns give the general format).
class EmptyConfig {
public:
    EmptyConfig() : m_previous(FQ7CConfig)
    {
        // One empty string is added for each known setting, so a lookup by position stays within
        // the list.
        for (qsizetype i = 0; i < TQ7CConfig::Items().size(); ++i)
            m_config.Values.append(QString());
        FQ7CConfig = &m_config;
    }
    // The global pointer refers to a member of this object, so the previous window must be put
    // back before m_config is destroyed. Keep the object alive for as long as the code under test
    // reads settings.
    ~EmptyConfig() { FQ7CConfig = m_previous; }

private:
    TQ7CConfig m_config;
    TQ7CConfig* m_previous;
};

const char* Head = "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r";

// Items are matched by symbol, not by place. R exists and is overwritten, MI does not and is
// appended as item 4, and M and S, which the file lacks, keep their values. Flags of 149 differ
// from the starting 133, so a value that was not read would show.
TEST(DefaultChargesTest, ItemsOfTheFileReplaceAndExtendTheDefaultSet)
{
    const QString dir = q7test::freshDir(QStringLiteral("narzuty-merge"));
    const QString name = WriteFile(dir, QString::fromUtf8(Head) + QStringLiteral(
        "<NARZUTY flagi=\"149\" flagi2=\"0\" vat=\"22.00\">\r"
        "<NARZUT symbol=\"R\" flagi=\"1\" stawka=\"25.5\" utrudnienia=\"0\" koszty=\"65\" zaopatrzenie=\"0\" zysk=\"10\"></NARZUT>\r"
        "<NARZUT symbol=\"MI\" flagi=\"1\" stawka=\"0\" utrudnienia=\"0\" koszty=\"5\" zaopatrzenie=\"2.5\" zysk=\"0\"></NARZUT>\r"
        "</NARZUTY>\r"));
    TChgsRec set;
    InitCharges(set);
    LoadDefaultChargesFile(set, name);
    EXPECT_EQ(set.ChargeFlags, 149);
    EXPECT_FLOAT_EQ(set.VatRate, 22);
    // The count stops the test if it is wrong, since item 4 is read further down.
    ASSERT_EQ(set.ItemCount, 4);
    EXPECT_EQ(set.Item(1).ItemSymbol, QStringLiteral("R"));
    EXPECT_FLOAT_EQ(set.Item(1).Rate, 25.5f);
    EXPECT_FLOAT_EQ(set.Item(1).IndirectCost, 65);
    EXPECT_FLOAT_EQ(set.Item(2).IndirectCost, 0);   // M untouched
    EXPECT_EQ(set.Item(4).ItemSymbol, QStringLiteral("MI"));
    EXPECT_EQ(set.Item(4).ItemFlags, 1);             // the file's flagi, not the starting 0
    EXPECT_FLOAT_EQ(set.Item(4).PurchaseCost, 2.5f);
}

// A missing file is a normal case: the loader returns without an exception, which would fail this
// test, and the starting set stays in use.
TEST(DefaultChargesTest, AMissingFileChangesNothing)
{
    TChgsRec set;
    InitCharges(set);
    const TChgsRec before = set;
    LoadDefaultChargesFile(set, QDir(q7test::freshDir(QStringLiteral("narzuty-none"))).filePath(QStringLiteral("Narzuty.xml")));
    EXPECT_EQ(set.ItemCount, before.ItemCount);
    EXPECT_EQ(set.ChargeFlags, before.ChargeFlags);
}

struct BadFileCase {
    // The case name also names the directory the file is written to, so the cases do not share a
    // file.
    const char* name;
    const char* body;
    const char* error;   // exception text after "Plik <name>", or empty for a box
};

class BadDefaultsTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadDefaultsTest, FailuresLeaveTheSetAsItWas)
{
    const BadFileCase& c = GetParam();
    q7::ScriptedPromptsGuard prompts;
    const QString name = WriteFile(q7test::freshDir(QString::fromLatin1(c.name)), QString::fromUtf8(c.body));
    TChgsRec set;
    InitCharges(set);
    if (*c.error) {
        try {
            LoadDefaultChargesFile(set, name);
            FAIL() << "no exception";
        } catch (const q7::Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Plik <") + name + QString::fromUtf8(c.error));
        }
    } else {
        LoadDefaultChargesFile(set, name);
        ASSERT_EQ(prompts->boxes.size(), 1);
        EXPECT_TRUE(prompts->boxes.first().text.contains(name));
    }
    // Three items and flags 133 are what InitCharges gives. The file with two elements offers
    // flags 1 and 2, so 133 proves that neither was taken before the count was refused.
    EXPECT_EQ(set.ItemCount, 3);
    EXPECT_EQ(set.ChargeFlags, 133);
    // The shared document is released in every case.
    EXPECT_FALSE(FQ7CXml().Active());
}

// XML allows one root, so the two NARZUTY elements need a parent X. The loader thus finds them
// below the root, while in the other tests NARZUTY is the root itself. The last case is cut off
// before its closing bracket; being unparsable, it is reported in a box that names the file
// instead of by an exception.
INSTANTIATE_TEST_SUITE_P(
    Files, BadDefaultsTest,
    ::testing::Values(
        BadFileCase{"NoElement", "<INNE/>", "> nie zawiera węzła o nazwie <NARZUTY>"},
        BadFileCase{"TwoElements", "<X><NARZUTY flagi=\"1\"/><NARZUTY flagi=\"2\"/></X>",
                    "> zawiera kilka węzłów o nazwie <NARZUTY>"},
        BadFileCase{"NotXml", "<NARZUTY flagi=\"1\"", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultChargesTest, AnItemWithoutProfitFailsAfterItsOtherRates)
{
    // All the rates but zysk are present and differ from 0, so any one copied into the set before
    // the failure would be visible. S is already item 3 of the starting set, which makes this an
    // overwrite and not an append.
    const QString name = WriteFile(q7test::freshDir(QStringLiteral("narzuty-zysk")), QStringLiteral(
        "<NARZUTY flagi=\"133\" flagi2=\"2\" vat=\"0\">"
        "<NARZUT symbol=\"S\" flagi=\"1\" stawka=\"1\" utrudnienia=\"2\" koszty=\"3\" zaopatrzenie=\"4\"/></NARZUTY>"));
    TChgsRec set;
    InitCharges(set);
    try {
        LoadDefaultChargesFile(set, name);
        FAIL();
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Brak lub niepoprawny zysk w węźle <NARZUT>"));
    }
    // Nothing of the failed read sticks: the S item keeps its starting 0, not the file's 4.
    EXPECT_FLOAT_EQ(set.Item(3).PurchaseCost, 0);
    EXPECT_FLOAT_EQ(set.Item(3).Difficulty, 0);
    EXPECT_FALSE(FQ7CXml().Active());
}

// The defaults file has no question to ask: a VAT rate that is no number (once read as 0
// without a word) and a rate no price holds fail its reading, and the set stays as it was.
TEST(DefaultChargesTest, AVatThatIsNoNumberOrARateNoPriceHoldsFailsAndLeavesTheSet)
{
    // Each case breaks one limit. 1e39 is a number but exceeds a float's largest value, about
    // 3.4e38. 1e15 fits a float but not a price: in ten-thousandths it is 1e19, past the 9.22e18
    // of a signed 64-bit integer. -3e38 tries the negative side.
    const struct {
        const char* vat;
        const char* rate;
        const char* refused;
    } cases[] = {
        {"abc", "25.5", "Niepoprawna wartość atrybutu vat <abc> w węźle <NARZUTY>"},
        {"1e39", "25.5", "Niepoprawna wartość atrybutu vat <1e39> w węźle <NARZUTY>"},
        {"8", "1e15", "Niepoprawna wartość atrybutu stawka <1e15> w węźle <NARZUT> narzutu <R>"},
        {"8", "-3e38", "Niepoprawna wartość atrybutu stawka <-3e38> w węźle <NARZUT> narzutu <R>"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vat) + " " + c.rate);
        // The counter gives every case a new directory, so no case can read the file of the one
        // before.
        const QString name = WriteFile(q7test::freshDir(QStringLiteral("narzuty-%1").arg(++n)),
                                       QStringLiteral("<NARZUTY flagi=\"149\" flagi2=\"2\" vat=\"%1\"><NARZUT symbol=\"R\" "
                                                      "flagi=\"1\" stawka=\"%2\" utrudnienia=\"0\" koszty=\"65\" "
                                                      "zaopatrzenie=\"0\" zysk=\"10\"/></NARZUTY>")
                                           .arg(QLatin1String(c.vat), QLatin1String(c.rate)));
        TChgsRec set;
        InitCharges(set);
        try {
            LoadDefaultChargesFile(set, name);
            // ADD_FAILURE records the error and goes on, so the set is still checked and the
            // remaining cases still run. FAIL would leave the test here.
            ADD_FAILURE() << "read";
        } catch (const q7::Exception& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.refused));
        }
        // In the rate cases the flags 149 and the VAT of 8 are valid and stand before the bad
        // item. Finding 133 and 0 shows that values already read are given up together with the
        // failing one.
        EXPECT_EQ(set.ChargeFlags, 133);
        EXPECT_FLOAT_EQ(set.VatRate, 0);
        EXPECT_FLOAT_EQ(set.Item(1).Rate, 0);
        EXPECT_FLOAT_EQ(set.Item(1).IndirectCost, 0);
        EXPECT_FALSE(FQ7CXml().Active());
    }
}

// ---- Summary text ----

struct FormulaCase {
    const char* name;
    float utR, utS, kpR, kpS, kzM, zR, zS;
    const char* text;
};

// The cases fix how rates are grouped. Equal rates of R and S share one entry, as in Kp(RS)=65.00,
// and this holds for zero too, so Kp and Zysk appear even as 0.00. Unequal rates are listed apart
// and a zero one is dropped: 0 and 40 give only Kp(S)=40.00. Kz appears only when it is not 0, and
// Ut only when both R and S have one.
class FormulaTextTest : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(FormulaTextTest, SummaryOfTheRates)
{
    const FormulaCase& c = GetParam();
    TChgsRec set;
    InitCharges(set);   // R, M, S
    set.Item(1).Difficulty = c.utR;
    set.Item(3).Difficulty = c.utS;
    set.Item(1).IndirectCost = c.kpR;
    set.Item(3).IndirectCost = c.kpS;
    set.Item(2).PurchaseCost = c.kzM;
    set.Item(1).Profit = c.zR;
    set.Item(3).Profit = c.zS;
    EXPECT_EQ(ChargesFormulaText(set), QString::fromUtf8(c.text));
}

// Each entry after Ut brings its own leading space. A text without Ut therefore starts with a
// space, and the expected strings keep it.
INSTANTIATE_TEST_SUITE_P(
    Rates, FormulaTextTest,
    ::testing::Values(
        FormulaCase{"Example", 0, 0, 65, 65, 8, 10, 10, " Kp(RS)=65.00 Kz(M)=8.00 Zysk(RS)=10.00"},
        FormulaCase{"OneDifficultyOnly", 5, 0, 0, 0, 0, 0, 0, " Kp(RS)=0.00 Zysk(RS)=0.00"},
        FormulaCase{"EqualDifficulties", 5, 5, 60, 50, 0, 12, 0, "Ut(RS)=5.00 Kp(R)=60.00 Kp(S)=50.00 Zysk(R)=12.00"},
        FormulaCase{"DifferentDifficulties", 5, 3, 0, 40, 0, 0, 0, "Ut(R)=5.00 Ut(S)=3.00 Kp(S)=40.00 Zysk(RS)=0.00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormulaTextTest2, UsesTheSeparatorItIsGiven)
{
    TChgsRec set;
    InitCharges(set);
    set.Item(1).IndirectCost = 62.5f;
    set.Item(3).IndirectCost = 62.5f;
    // The format passed in decides the decimal sign only. There are still two decimals, and 62.5
    // is exact in a float, so no rounding comes into play.
    EXPECT_EQ(ChargesFormulaText(set, q7::polishFormat()), QStringLiteral(" Kp(RS)=62,50 Zysk(RS)=0,00"));
}

// ---- Printed form ----

class FakeFormDoc : public TQ7FormDoc {
public:
    // Both lists start empty, so a fresh object stands for a form that has neither container nor
    // table. Each test names the parts it wants to exist.
    QStringList Containers;   // those the form has
    QStringList Tables;
    QStringList Log;
    bool FailOnRow = false;
    bool OpenCont(const QString& name) override
    {
        // The attempt is logged before the answer is given, so a refused container leaves its
        // trace as well.
        Log << QStringLiteral("OpenCont ") + name;
        return Containers.contains(name);
    }
    bool OpenTable(const QString& name) override
    {
        Log << QStringLiteral("OpenTable ") + name;
        return Tables.contains(name);
    }
    void OpenRow() override
    {
        // The exception is thrown before anything is logged. Whatever ends the log after it was
        // therefore written by the clean-up.
        if (FailOnRow)
            throw q7::Exception(QStringLiteral("V5OpenRow"));
        Log << QStringLiteral("OpenRow");
    }
    void CloseRow() override { Log << QStringLiteral("CloseRow"); }
    void CloseTable() override { Log << QStringLiteral("CloseTable"); }
    void CloseCont() override { Log << QStringLiteral("CloseCont"); }
    void SetValue(const QString& field, const QVariant& value) override
    {
        Log << field + QStringLiteral("=") + value.toString();
    }
};

// Every row sets every field, a zero rate to an empty text: the engine makes each row a copy of
// the one before it, values and all, and a field left unset printed the previous symbol's rate
// (materials with the labour rate and its Kp).
TEST(ChargesToDocTest, OneRowPerItemWithTheRatesThatAreSetAndTheOthersEmpty)
{
    EmptyConfig config;   // the rate pattern is empty: the general format
    TChgsRec set;
    InitCharges(set);
    set.Item(1).Rate = 25.5f;
    set.Item(1).IndirectCost = 65;
    AddCharge(set, QStringLiteral("MI"), false);
    set.Item(4).PurchaseCost = 2.5f;
    FakeFormDoc doc;
    doc.Containers = QStringList{QStringLiteral("P_NARZUTY")};
    doc.Tables = QStringList{QStringLiteral("TNARZUTY")};
    ChargesToDoc(set, QStringLiteral("P_NARZUTY"), doc);
    // The whole log is compared, so the order of calls and fields is fixed as well as the values.
    // The rate uses the configured pattern and prints as 25.5, while percentages carry two
    // decimals, as in 65.00%. The status is + for symbols that count in the value and - for MI,
    // which was added with false.
    const QStringList expected = {
        "OpenCont P_NARZUTY", "OpenTable TNARZUTY",
        "OpenRow", "C_NAZWA=Robocizna", "C_SYMBOL=R", "C_STATUS=+", "C_STAWKA=25.5 zł",
        "C_UTRUDNIENIA=", "C_KP=65.00%", "C_KZ=", "C_ZYSK=", "CloseRow",
        "OpenRow", "C_NAZWA=Materiały", "C_SYMBOL=M", "C_STATUS=+", "C_STAWKA=",
        "C_UTRUDNIENIA=", "C_KP=", "C_KZ=", "C_ZYSK=", "CloseRow",
        "OpenRow", "C_NAZWA=Sprzęt", "C_SYMBOL=S", "C_STATUS=+", "C_STAWKA=",
        "C_UTRUDNIENIA=", "C_KP=", "C_KZ=", "C_ZYSK=", "CloseRow",
        "OpenRow", "C_NAZWA=Materiały inwestora", "C_SYMBOL=MI", "C_STATUS=-", "C_STAWKA=",
        "C_UTRUDNIENIA=", "C_KP=", "C_KZ=2.50%", "C_ZYSK=", "CloseRow",
        "CloseTable", "CloseCont"};
    EXPECT_EQ(doc.Log, expected);
    // The print flag is set in a new set and is cleared once the table has been written.
    EXPECT_FALSE(ChargeFlag(set, ChgFlagPrint));
}

TEST(ChargesToDocTest, MissingContainerTableOrAFailingRow)
{
    TChgsRec set;
    InitCharges(set);
    FakeFormDoc none;
    // A form without the container is no error: there is one attempt, no exception, and the print
    // flag stays set.
    ChargesToDoc(set, QStringLiteral("NARZUTY"), none);
    EXPECT_EQ(none.Log, QStringList{QStringLiteral("OpenCont NARZUTY")});
    EXPECT_TRUE(ChargeFlag(set, ChgFlagPrint));

    FakeFormDoc noTable;
    // Once the container is open its table is required, and the lack of it raises an exception
    // where a missing container is passed over.
    noTable.Containers = QStringList{QStringLiteral("P_NARZUTY")};
    try {
        ChargesToDoc(set, QStringLiteral("P_NARZUTY"), noTable);
        FAIL();
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Brak tabeli 'TNARZUTY' w kontenerze 'NARZUTY'"));
    }

    FakeFormDoc failing;
    failing.Containers = QStringList{QStringLiteral("NARZUTY")};
    failing.Tables = QStringList{QStringLiteral("TNARZUTY")};
    failing.FailOnRow = true;
    EXPECT_THROW(ChargesToDoc(set, QStringLiteral("NARZUTY"), failing), q7::Exception);
    // The table is closed, the container is not.
    EXPECT_EQ(failing.Log.last(), QStringLiteral("CloseTable"));
    // The flag is still set because the rows were not completed, so clearing it has to stay after
    // the last step that can throw.
    EXPECT_TRUE(ChargeFlag(set, ChgFlagPrint));
}

// ---- HTML ----

TEST(ChargesToHtmlTest, FixedHeadThenOneLinePerItem)
{
    EmptyConfig config;
    TChgsRec set;
    InitCharges(set);
    set.Item(1).Rate = 19.5f;
    set.Item(1).Profit = 12;
    set.Item(3).Difficulty = 5;
    // MM is a known symbol and gets its full name, while the unknown one below has an empty name
    // cell. Both are added with false and so show - as their status.
    AddCharge(set, QStringLiteral("MM"), false);
    // A symbol read from a file is text of the page, not markup.
    AddCharge(set, QStringLiteral("<&"), false);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ChargesToHtml(set, buffer);
    // The page has eight columns, and the number is repeated in colspan, in the header cells and
    // in every row, so a new column must be added in all three. Rates that are 0 give a cell
    // holding a blank character, not an empty cell. Lines end in LF here, unlike the CR of the XML
    // files.
    const QString expected = QStringLiteral(
        "<div class=\"NARZUTY\">\n"
        "<table cellspacing=\"0\">\n"
        "<thead>\n"
        "  <tr>\n"
        "    <td class=\"CHRG_NAGLOWEK\" colspan=\"8\">\n"
        "    Narzuty\n"
        "    </td>\n"
        "  </tr>\n"
        "  <tr>\n"
        "  <th class=\"CHRG_NAZWA\">Nazwa nakładu</th>\n"
        "  <th class=\"CHRG_SY\">Sy</th>\n"
        "  <th class=\"CHRG_ST\">St</th>\n"
        "  <th class=\"CHRG_STAWKA\">Stawka [zł]</th>\n"
        "  <th class=\"CHRG_UT\">Utrudnienia</th>\n"
        "  <th class=\"CHRG_KP\">Kp</th>\n"
        "  <th class=\"CHRG_KZ\">Kz</th>\n"
        "  <th class=\"CHRG_ZYSK\">Zysk</th>\n"
        "  </tr>\n"
        "</thead>\n"
        "<tr><td>Robocizna</td><td>R</td><td align=\"center\">+</td><td align=\"right\">19.5 zł</td>"
        "<td align=\"right\"> </td><td align=\"right\"> </td><td align=\"right\"> </td><td align=\"right\">12.00%</td></tr>\n"
        "<tr><td>Materiały</td><td>M</td><td align=\"center\">+</td><td align=\"right\"> </td>"
        "<td align=\"right\"> </td><td align=\"right\"> </td><td align=\"right\"> </td><td align=\"right\"> </td></tr>\n"
        "<tr><td>Sprzęt</td><td>S</td><td align=\"center\">+</td><td align=\"right\"> </td>"
        "<td align=\"right\">5.00%</td><td align=\"right\"> </td><td align=\"right\"> </td><td align=\"right\"> </td></tr>\n"
        "<tr><td>Materiały masowe</td><td>MM</td><td align=\"center\">-</td><td align=\"right\"> </td>"
        "<td align=\"right\"> </td><td align=\"right\"> </td><td align=\"right\"> </td><td align=\"right\"> </td></tr>\n"
        "<tr><td></td><td>&lt;&amp;</td><td align=\"center\">-</td><td align=\"right\"> </td>"
        "<td align=\"right\"> </td><td align=\"right\"> </td><td align=\"right\"> </td><td align=\"right\"> </td></tr>\n"
        "</table>\n"
        "</div>\n");
    // The comparison is made on encoded bytes, so it also proves the page is written in
    // Windows-1250, where a letter such as ł takes one byte instead of the two of UTF-8.
    EXPECT_EQ(bytes, q7::toCp1250(expected));
}

}
