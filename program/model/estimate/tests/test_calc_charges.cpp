// The overheads engine: one row's overheads under the charge-set flags, the value of a results
// table, and a position's rows gathered by charge symbol.
#include "SkCalc.h"
#include "test_document_fakes.h"

#include <q7/real48.h>

#include <gtest/gtest.h>

using namespace h7test;

namespace {

// The expected amounts are compared within 1e-9 because the engine stores them as six-byte reals.
// Near 200 such values lie about 2.3e-10 apart, so the tolerance covers the rounding and still
// catches a wrong base.
struct RowCase {
    const char* name;
    // Two bits tell the cases apart. Bit 2 moves profit to the bare base: 135 = 133 + 2. Bit 4
    // puts difficulties on the running total, and without it they go on the base: 129 = 133 - 4.
    // 131 has the first change and the second.
    uint8_t flags;
    double kp, kz, profit, ut, total;
};

class ResultRowTest : public ::testing::TestWithParam<RowCase> {};

// Base 100, Kp 60 %, Kz 10 %, profit 12 %, difficulties 5 %.
TEST_P(ResultRowTest, OverheadsFollowTheFlags)
{
    const RowCase& c = GetParam();
    TChgsRec set;
    InitCharges(set);
    set.ChargeFlags = c.flags;
    TChgsItem& r = set.Item(1);
    r.IndirectCost = 60;
    r.PurchaseCost = 10;
    r.Profit = 12;
    r.Difficulty = 5;
    TChgsResults table;
    // The order matters: the table is emptied, InitResults lays out its rows from the set, and
    // only then can a cost find its row by symbol. The overheads come last because they read the
    // finished base.
    ClearResults(table);
    InitResults(table, set);
    AddResultCost(table, QStringLiteral("R"), 100);
    CalcResultCharges(table, 1, set);
    const TChgsResult& row = table.Row(1);
    EXPECT_NEAR(row.Kp, c.kp, 1e-9);
    EXPECT_NEAR(row.Kz, c.kz, 1e-9);
    EXPECT_NEAR(row.ProfitAmount, c.profit, 1e-9);
    EXPECT_NEAR(row.Ut, c.ut, 1e-9);
    EXPECT_NEAR(row.RowTotal, c.total, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ResultRowTest,
    ::testing::Values(
        // Kp 100×0.6 = 60; Kz (100+60)×0.1 = 16; profit 176×0.12 = 21.12; Ut on all 197.12×0.05 = 9.856;
        // total 197.12 + 9.856 = 206.976.
        RowCase{"Default", 133, 60, 16, 21.12, 9.856, 206.976},
        // Profit on the base 100×0.12 = 12; t = 188; Ut 188×0.05 = 9.4; total 197.4.
        RowCase{"ProfitOnBase", 135, 60, 16, 12, 9.4, 197.4},
        // Ut on the base 100×0.05 = 5; total 197.12 + 5 = 202.12.
        RowCase{"UtOnBase", 129, 60, 16, 21.12, 5, 202.12},
        // Profit 12, t = 188, Ut 5: total 193.
        RowCase{"BothOnBase", 131, 60, 16, 12, 5, 193}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResultRowPrecision, EveryStepIsStoredAsASixByteReal)
{
    TChgsItem item;
    item.IndirectCost = 65.5f;
    item.PurchaseCost = 7.25f;
    item.Profit = 11;
    item.Difficulty = 3.3f;
    TChgsResult row;
    // The base is rounded first, as a stored base would be, so any difference found below comes
    // from the overhead steps and not from the 333.33… put in.
    row.Base = q7::roundToReal48(1.0 / 3.0 * 1000);
    CalcResultRow(row, item, true, false);
    // A number equal to its own rounding already fits a six-byte real. The comparison is exact on
    // purpose, since a tolerance would hide a step kept in full double precision.
    for (double v : {row.Kp, row.Kz, row.ProfitAmount, row.Ut, row.RowTotal})
        EXPECT_EQ(v, q7::roundToReal48(v));
    // The next step reads the stored Kp, not the exact product.
    const double kp = q7::roundToReal48(row.Base * double(item.IndirectCost) / 100.0);
    EXPECT_EQ(row.Kp, kp);
    // The sum of base and Kp is rounded on its own before the percentage is taken. Folding the two
    // steps into one expression can change the last bits and break this equality.
    EXPECT_EQ(row.Kz, q7::roundToReal48(q7::roundToReal48(row.Base + kp) * double(item.PurchaseCost) / 100.0));
}

TEST(ResultsValueTest, InvestorMaterialsKeepTheirOverheadsButNotTheirBase)
{
    TChgsRec set;
    InitCharges(set);
    // With false the symbol does not count in the value: its overheads are charged but its base is
    // not. The returned index is used for the rates because the new item follows R, M and S.
    const int mi = AddCharge(set, QStringLiteral("MI"), false);
    set.Item(mi).IndirectCost = 10;
    set.Item(1).IndirectCost = 50;
    TChgsResults table;
    ClearResults(table);
    InitResults(table, set);
    AddResultCost(table, QStringLiteral("R"), 100);
    AddResultCost(table, QStringLiteral("MI"), 200);
    for (int n = 1; n <= set.ItemCount; ++n)
        CalcResultCharges(table, n, set);
    // R: 100 + Kp 50 = 150. MI: 200 + Kp 20 = 220, less its base 200 = 20. Value 170.00.
    EXPECT_EQ(ResultsValue(table), q7::Currency::fromInt(170));
    // The base and Kp sums do take in MI: 100 + 200 = 300 and 50 + 20 = 70. Only ResultsValue
    // leaves out its base.
    EXPECT_DOUBLE_EQ(ResultsBaseSum(table), 300);
    EXPECT_DOUBLE_EQ(ResultsKpSum(table), 70);
    double base = 0, total = 0;
    // Kind M covers MI along with the empty M row. Its total is the full 220, without the
    // deduction made for the value.
    ResultsKindSums(table, u'M', base, total);
    EXPECT_DOUBLE_EQ(base, 200);
    EXPECT_DOUBLE_EQ(total, 220);
    EXPECT_DOUBLE_EQ(ResultsKindTotal(table, u'R'), 150);
}

// Thirty-seconds are exact in binary, so 312.5 is a true tie. Rounding halves up would give 313
// and fail the first check. The second call sums both rows afresh and does not add to the earlier
// result.
TEST(ResultsValueTest, EachStepRoundsHalvesToEven)
{
    TChgsResults table;
    ClearResults(table);
    // 1/32 = 0.03125 gives 312.5 ten-thousandths: 312 (even); 3/32 gives 937.5: 938.
    // The sum is rounded after each row: 312 + 938 = 1250.
    table.Row(1).RowSymbol = QStringLiteral("R");
    table.Row(1).RowTotal = 1.0 / 32;
    EXPECT_EQ(ResultsValue(table).raw(), 312);
    table.Row(2).RowSymbol = QStringLiteral("M");
    table.Row(2).RowTotal = 3.0 / 32;
    EXPECT_EQ(ResultsValue(table).raw(), 1250);
}

TEST(LabourRateTest, RateOfRInTenThousandthsOrAMessage)
{
    q7::ScriptedPromptsGuard prompts;
    TChgsRec set;
    InitCharges(set);
    set.Item(1).Rate = 25.5f;
    EXPECT_EQ(LabourRate(set).raw(), 255000);
    // Deleting R moves the later items up, so item 1 is M from here on. A missing R yields a rate
    // of 0 and one message box, not an exception.
    DeleteCharge(set, QStringLiteral("R"));
    EXPECT_EQ(LabourRate(set).raw(), 0);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes.first().text, QStringLiteral("Brak symbolu R w bieżących narzutach"));
    // The percentage readers compare the symbol as given.
    set.Item(1).IndirectCost = 8;   // M
    EXPECT_EQ(ChargeKpRate(set, QStringLiteral("M")), 8);
    EXPECT_EQ(ChargeKpRate(set, QStringLiteral(" M")), 0);
}

// ---- A position gathered by symbol ----

class SkCalcTest : public EstimateTest {
protected:
    void SetUp() override
    {
        EstimateTest::SetUp();
        SetModelCalculation(nullptr);
        root = MakeRoot();
        // With this flag cleared, labour rows are costed at the prices they carry, such as 2 h at
        // 10.00 = 20, though the set's R has no rate here.
        ClearChargeFlag(*root->Charges, ChgFlagLabourRate);
        pos = AddPosition(root, QStringLiteral("Mur"));
        auto* line = new TQ7Survay();
        // A single survey line of 1 × 1 keeps the position's quantity at 1, so expected bases are
        // simply price times row quantity.
        line->Normative = 1;
        line->Measured = 1;
        pos->Survays->Add(line);
    }
    TQ7TopNode* root = nullptr;
    TQ7DatNode* pos = nullptr;
};

TEST_F(SkCalcTest, MarkedLabourGoesToItsSymbolOrIsReportedAndLeftOut)
{
    AddRow(pos, 10, QStringLiteral("999-1"), 10.0, 2.0, u' ');
    AddRow(pos, 10, QStringLiteral("111-1"), 20.0, 1.0, u'P');
    AddRow(pos, 10, QStringLiteral("999-1"), 30.0, 1.0, u'Z');
    pos->Recalculate();
    // Without RP and RZ only the blank mark counts: 2 h × 10.00.
    EXPECT_DOUBLE_EQ(BaseOf(pos->Results, QStringLiteral("R")), 20);
    // Hours of the unplaced rows are left out as well: 2 here, against 2 + 1 + 1 = 4 once RP and
    // RZ exist.
    EXPECT_DOUBLE_EQ(ResultsLabourHours(pos->Results), 2);
    EXPECT_TRUE(BoxTexts().contains(QStringLiteral("Brak symbolu <RP> w tablicy wyników")));
    EXPECT_TRUE(BoxTexts().contains(QStringLiteral("Brak symbolu <RZ> w tablicy wyników")));

    // Earlier messages are dropped so the next check sees only those of the second calculation.
    // The new symbols take effect through that Recalculate.
    prompts->boxes.clear();
    AddCharge(*root->Charges, QStringLiteral("RP"), true);
    AddCharge(*root->Charges, QStringLiteral("RZ"), true);
    pos->Recalculate();
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_DOUBLE_EQ(BaseOf(pos->Results, QStringLiteral("RP")), 20);
    EXPECT_DOUBLE_EQ(BaseOf(pos->Results, QStringLiteral("RZ")), 30);
    EXPECT_DOUBLE_EQ(ResultsLabourHours(pos->Results), 4);
}

TEST_F(SkCalcTest, EverySymbolOfTheSetTakesItsRowsAndOverheads)
{
    TChgsRec& set = *root->Charges;
    for (const char* s : {"RP", "SJ", "MI", "MM", "J"})
        AddCharge(set, QString::fromLatin1(s), true);
    for (int n = 1; n <= set.ItemCount; ++n)
        set.Item(n).IndirectCost = 10;
    AddRow(pos, 10, QStringLiteral("999-1"), 10.0, 1.0);          // R 10.00
    AddRow(pos, 10, QStringLiteral("111-1"), 20.0, 1.0, u'P');    // RP 20.00
    AddRow(pos, 20, QStringLiteral("1234567-1"), 30.0, 1.0);      // M 30.00
    AddRow(pos, 20, QStringLiteral("2000001"), 40.0, 1.0, u'M');  // MM 40.00
    AddRow(pos, 20, QStringLiteral("1234567-1"), 50.0, 1.0, u'I');// MI 50.00
    AddRow(pos, 40, QStringLiteral("12345-2"), 60.0, 1.0);        // S 60.00
    AddRow(pos, 40, QStringLiteral("12345-2"), 70.0, 1.0, u'J');  // SJ 70.00
    pos->Recalculate();
    const struct { const char* symbol; double base; } expected[] = {
        {"R", 10}, {"RP", 20}, {"M", 30}, {"MM", 40}, {"MI", 50}, {"S", 60}, {"SJ", 70}, {"J", 0}};
    for (const auto& e : expected) {
        int index = -1;
        // The lookup has to stop the test on failure, because index would still be -1 when the row
        // is read.
        ASSERT_TRUE(FindResult(pos->Results, QString::fromLatin1(e.symbol), index)) << e.symbol;
        EXPECT_DOUBLE_EQ(pos->Results.Row(index).Base, e.base) << e.symbol;
        EXPECT_NEAR(pos->Results.Row(index).RowTotal, e.base * 1.1, 1e-9) << e.symbol;
    }
    // Bases 10+20+30+40+50+60+70 = 280, each with Kp 10 %: 308.00 (MI was added counting in
    // the value).
    EXPECT_EQ(ResultsValue(pos->Results), q7::Currency::fromInt(308));
    EXPECT_TRUE(BoxTexts().isEmpty());
}

TEST_F(SkCalcTest, WithoutAChargeSetTheTableStaysClearedAndAnUnknownKindCostsNothing)
{
    AddRow(pos, 10, QStringLiteral("999-1"), 10.0, 1.0);
    // The inputs are calculated first because SkCalc is called directly here, without Recalculate.
    // The X put into row 1 then shows whether the table was really cleared.
    pos->CalcInputs(false, root->Charges, false);
    TChgsResults table;
    table.Row(1).RowSymbol = QStringLiteral("X");
    SkCalc(table, *pos, nullptr);
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Niezdefiniowane narzuty")});
    EXPECT_TRUE(table.Row(1).RowSymbol.isEmpty());

    prompts->boxes.clear();
    root->Charges->Item(1).IndirectCost = 50;
    // The upper four bits of Flags select the kind of position, and the lower four are kept. Value
    // 0x40 is a kind SkCalc has no branch for, so it lays out the rows, reports, and adds no cost
    // for the 50 % to act on.
    pos->Naks->Flags = (pos->Naks->Flags & ~0xF0) | 0x40;
    SkCalc(table, *pos, root->Charges);
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Wariant pozycji bez obsługi [SKCALC]")});
    EXPECT_EQ(table.Row(1).RowSymbol, QStringLiteral("R"));
    EXPECT_EQ(ResultsValue(table).raw(), 0);
}

}
