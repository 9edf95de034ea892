// Charge sets and results tables as the tree keeps and sums them.
#include "test_document_fakes.h"

#include <q7/codec.h>

using namespace h7test;

namespace {

// The tests check charge sets and results tables as plain values, without building a tree. A set
// seeds the rows of a table through InitResults, and tables are then added and subtracted row by
// row, matched by symbol. Items and rows count from 1, both hold at most ten entries, and the
// first empty symbol ends a table. The flag cases at the end go through XML to check how a set is
// read from a file.
class ChargesTest : public EstimateTest {
protected:
    // Hours and totals are derived from the base, so one number per row is enough to check three
    // columns: base 10 gives 1 hour and a total of 20. Callers may pass ten rows at most.
    static TChgsResults Table(std::initializer_list<std::pair<const char*, double>> rows)
    {
        TChgsResults t;
        ClearResults(t);
        int n = 1;
        for (const auto& [symbol, base] : rows) {
            t.Row(n).RowSymbol = QString::fromLatin1(symbol);
            t.Row(n).Base = base;
            t.Row(n).Hours = base / 10;
            t.Row(n).RowTotal = base * 2;
            ++n;
        }
        return t;
    }
};

TEST_F(ChargesTest, TheDefaultSetHasRMAndSWithZeroRates)
{
    TChgsRec set;
    // A leftover count shows that InitCharges starts the set afresh and does not append to it.
    set.ItemCount = 7;
    InitCharges(set);
    EXPECT_EQ(set.ChargeFlags, 133);
    EXPECT_EQ(set.ChargeFlags2, 2);
    EXPECT_EQ(set.ItemCount, 3);
    EXPECT_EQ(set.Item(1).ItemSymbol, QStringLiteral("R"));
    EXPECT_EQ(set.Item(3).ItemSymbol, QStringLiteral("S"));
    EXPECT_EQ(set.Item(2).ItemFlags, 1);
    EXPECT_TRUE(set.Item(4).ItemSymbol.isEmpty());
    // With several flags in the mask, one set bit is enough: the VAT flag alone is not set, but
    // the pair still answers true.
    EXPECT_TRUE(ChargeFlag(set, ChgFlagUtOnAll | ChgFlagVat));
    EXPECT_FALSE(ChargeFlag(set, ChgFlagVat));
    ClearChargeFlag(set, ChgFlagPrint);
    // 133 is 128 + 4 + 1; clearing the print flag removes the 128 and leaves 5.
    EXPECT_EQ(set.ChargeFlags, 5);
}

TEST_F(ChargesTest, AddChargeCopiesTheBaseLetterAndStopsAtTen)
{
    TChgsRec set;
    InitCharges(set);
    set.Item(1).Rate = 25.5f;
    set.Item(1).IndirectCost = 65;
    set.Item(1).Accumulator = 3;
    // Symbols are cut to two characters, so RPX is stored as RP. Its rates are copied from the
    // item of its first letter, R, but the accumulator starts at 0.
    const int rp = AddCharge(set, QStringLiteral("RPX"), true);
    EXPECT_EQ(rp, 4);
    EXPECT_EQ(set.Item(4).ItemSymbol, QStringLiteral("RP"));
    EXPECT_FLOAT_EQ(set.Item(4).Rate, 25.5f);
    EXPECT_FLOAT_EQ(set.Item(4).IndirectCost, 65.0f);
    EXPECT_EQ(set.Item(4).Accumulator, 0);
    // A symbol already present returns its index, and the flag argument is then ignored.
    EXPECT_EQ(AddCharge(set, QStringLiteral("RP"), false), 4);
    EXPECT_EQ(set.Item(4).ItemFlags, 1);   // unchanged
    EXPECT_EQ(AddCharge(set, QStringLiteral("MI"), false), 5);
    EXPECT_EQ(set.Item(5).ItemFlags, 0);
    int index = 0;
    EXPECT_TRUE(FindCharge(set, QStringLiteral(" MI "), index));
    EXPECT_EQ(index, 5);
    // Outer spaces are trimmed but case counts, and a failed search sets the index to -1.
    EXPECT_FALSE(FindCharge(set, QStringLiteral("mi"), index));
    EXPECT_EQ(index, -1);

    // R, M, S, RP and MI are already there, so these five fill the set to its limit of ten. The
    // eleventh must throw and leave the set as it was.
    for (const char* s : {"SJ", "MM", "J", "RZ", "X"})
        AddCharge(set, QString::fromLatin1(s), true);
    EXPECT_EQ(set.ItemCount, 10);
    const TChgsRec before = set;
    try {
        AddCharge(set, QStringLiteral("Y"), true);
        FAIL();
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Przepełnienie tablicy narzutów"));
    }
    EXPECT_EQ(set.ItemCount, 10);
    EXPECT_EQ(set.Item(10).ItemSymbol, before.Item(10).ItemSymbol);

    DeleteCharge(set, QStringLiteral("RP"));
    EXPECT_EQ(set.ItemCount, 9);
    // Deleting closes the gap: MI moves from 5 to 4 and the freed last slot is emptied. An unknown
    // symbol changes nothing.
    EXPECT_EQ(set.Item(4).ItemSymbol, QStringLiteral("MI"));
    EXPECT_TRUE(set.Item(10).ItemSymbol.isEmpty());
    DeleteCharge(set, QStringLiteral("QQ"));
    EXPECT_EQ(set.ItemCount, 9);
}

TEST_F(ChargesTest, SymbolNames)
{
    EXPECT_EQ(ChargeSymbolName(QStringLiteral("SJ")), QStringLiteral("Koszty jednarazowe"));
    EXPECT_EQ(ChargeSymbolName(QStringLiteral("MI")), QStringLiteral("Materiały inwestora"));
    // Case matters here too; a symbol without a name gives an empty string.
    EXPECT_EQ(ChargeSymbolName(QStringLiteral("r")), QString());
}

TEST_F(ChargesTest, ResultsAreSeededFromTheSet)
{
    TChgsRec set;
    InitCharges(set);
    AddCharge(set, QStringLiteral("MI"), false);
    // Five rows against a set of four items, so that a row left over from before would show up in
    // row 5.
    TChgsResults t = Table({{"X", 5}, {"Y", 1}, {"Z", 1}, {"W", 1}, {"V", 1}});
    t.InVariant = true;
    t.FixedTotal = q7::Currency::fromInt(3);
    ClearResults(t);
    // Clearing empties the figures, but variant membership is no figure and survives.
    EXPECT_TRUE(t.InVariant);
    EXPECT_EQ(t.FixedTotal, q7::Currency());
    InitResults(t, set);
    EXPECT_EQ(t.Row(1).RowSymbol, QStringLiteral("R"));
    EXPECT_TRUE(t.Row(1).InValue);
    EXPECT_EQ(t.Row(4).RowSymbol, QStringLiteral("MI"));
    // MI was added with false, so its row exists but does not count towards the value.
    EXPECT_FALSE(t.Row(4).InValue);
    EXPECT_TRUE(t.Row(5).RowSymbol.isEmpty());
    int index = 0;
    // Like AddCharge, the search cuts the symbol to two characters, so MIX finds MI.
    EXPECT_TRUE(FindResult(t, QStringLiteral("MIX"), index));
    EXPECT_EQ(index, 4);
}

TEST_F(ChargesTest, AddResultsMatchesRowsBySymbolAndStopsAtTheFirstEmptyRow)
{
    TChgsResults dest = Table({{"R", 10}, {"M", 20}});
    TChgsResults src = Table({{"M", 5}, {"S", 7}});
    src.Row(4).RowSymbol = QStringLiteral("J");   // after the empty row 3: not summed
    src.Row(4).Base = 100;
    src.FixedTotal = q7::Currency::fromDouble(1.5);
    dest.FixedTotal = q7::Currency::fromDouble(2);
    // The source is multiplied by 3 before it is added: M 20 + 3 * 5 = 35, fixed total 2 + 3 * 1.5
    // = 6.5. S is new to the target and takes its first empty row, 3.
    AddResults(dest, 3, src);
    EXPECT_DOUBLE_EQ(BaseOf(dest, QStringLiteral("R")), 10);
    EXPECT_DOUBLE_EQ(BaseOf(dest, QStringLiteral("M")), 35);
    EXPECT_DOUBLE_EQ(BaseOf(dest, QStringLiteral("S")), 21);
    EXPECT_DOUBLE_EQ(dest.Row(3).RowTotal, 42);
    EXPECT_DOUBLE_EQ(dest.Row(2).Hours, 2 + 1.5);
    EXPECT_DOUBLE_EQ(BaseOf(dest, QStringLiteral("J")), 0);
    EXPECT_EQ(dest.FixedTotal, q7::Currency::fromDouble(6.5));

    // SubResults takes the source off once, without a factor, so it does not undo the sum above: M
    // 35 - 5 = 30, S 21 - 7 = 14.
    SubResults(dest, src);
    EXPECT_DOUBLE_EQ(BaseOf(dest, QStringLiteral("M")), 30);
    EXPECT_DOUBLE_EQ(BaseOf(dest, QStringLiteral("S")), 14);
    EXPECT_EQ(dest.FixedTotal, q7::Currency::fromDouble(5));
    // Rows whose symbol starts with R count as labour: 1 + 3 = 4 hours, and the 5 hours of M are
    // left out.
    EXPECT_DOUBLE_EQ(ResultsLabourHours(Table({{"R", 10}, {"RP", 30}, {"M", 50}})), 4.0);
}

TEST_F(ChargesTest, AnEleventhSymbolIsReportedAndLeftOut)
{
    TChgsResults dest = Table({{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}, {"E", 1}, {"F", 1}, {"G", 1}, {"H", 1},
                               {"I", 1}, {"J", 1}});
    const TChgsResults src = Table({{"K", 4}, {"A", 2}});
    // K comes first in the source and finds no room; A after it must still be added, 1 + 2 = 3, so
    // the overflow skips one row and does not end the sum.
    AddResults(dest, 1, src);
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Przekroczona pojemność tablicy wyników dla symbolu <K>")});
    EXPECT_DOUBLE_EQ(BaseOf(dest, QStringLiteral("A")), 3);
}

// The same flag text goes into both flag attributes of the set and into its one charge, so a
// single expected number covers all three.
struct FlagCase {
    const char* name;
    const char* flagi;
    const char* vat;
    int flags;
    float vatRate;
    const char* refused;   // the message when the set is refused
};

void PrintTo(const FlagCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChargeFlagsReadTest : public ChargesTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(ChargeFlagsReadTest, FlagsOutsideAByteOrThatAreNoNumberAreRefusedAndNoneIsZero)
{
    const FlagCase c = GetParam();
    // The charge is named RPX to show that symbols are cut to two characters on reading as well.
    // INNE is an element that must bring no charge.
    const QString text = QStringLiteral("<NARZUTY flagi=\"%1\" flagi2=\"%1\" vat=\"%2\">"
                                        "<NARZUT symbol=\"RPX\" flagi=\"%1\" stawka=\"1\" utrudnienia=\"2\" koszty=\"3\" "
                                        "zaopatrzenie=\"4\" zysk=\"5\"></NARZUT><INNE/></NARZUTY>")
                             .arg(QString::fromLatin1(c.flagi), QString::fromLatin1(c.vat));
    FQ7CXml().LoadFromXml(q7::toCp1250(text));
    TChgsRec set;
    // R, M and S are there before reading, which is why the charge from the file lands in slot 4.
    InitCharges(set);
    if (c.refused) {
        try {
            ReadChargesXml(set, FQ7CXml().DocumentElement());
            ADD_FAILURE() << "read";
        } catch (const q7::Exception& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.refused));
        }
        return;
    }
    EXPECT_EQ(ReadChargesXml(set, FQ7CXml().DocumentElement()), 1);
    EXPECT_EQ(set.ChargeFlags, c.flags);
    EXPECT_EQ(set.ChargeFlags2, c.flags);
    EXPECT_FLOAT_EQ(set.VatRate, c.vatRate);
    // R, M, S, the file's RP, then what switches in both bytes bring: RZ, SJ, MI, MM, J
    // (all eight bits of each byte set in the first case).
    const int switched = (c.flags & 32 ? 1 : 0) + (c.flags & 8 ? 1 : 0) + (c.flags & 64 ? 1 : 0) +
                         (c.flags & 1 ? 1 : 0) + (c.flags & 4 ? 1 : 0);
    ASSERT_EQ(set.ItemCount, 4 + switched);
    EXPECT_EQ(set.Item(4).ItemSymbol, QStringLiteral("RP"));
    EXPECT_EQ(set.Item(4).ItemFlags, c.flags);
    EXPECT_FLOAT_EQ(set.Item(4).Profit, 5.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChargeFlagsReadTest,
                         ::testing::Values(FlagCase{"InRange", "255", "22.5", 255, 22.5f, nullptr},
                                           FlagCase{"TooLarge", "300", "x", 0, 0.0f, "Niepoprawne flagi <300> w węźle <NARZUTY>"},
                                           FlagCase{"Negative", "-1", "", 0, 0.0f, "Niepoprawne flagi <-1> w węźle <NARZUTY>"},
                                           FlagCase{"NotANumber", "abc", "7", 0, 0.0f, "Niepoprawna wartość atrybutu flagi <abc> w węźle <NARZUTY>"},
                                           FlagCase{"None", "", "7", 0, 7.0f, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}
