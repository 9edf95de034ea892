// Input rows of a position calculated for measurement, coefficients, prices and charges; the
// position kinds; a whole-estimate run against the position-by-position calculation.
#include "Q7CCoefs.h"
#include "Q7CLimits.h"
#include "SkCalc.h"
#include "test_document_fakes.h"

#include <q7/codec.h>
#include <q7/exception.h>

#include <gtest/gtest.h>

using namespace h7test;

namespace {

class CalcPosTest : public EstimateTest {
protected:
    void SetUp() override
    {
        EstimateTest::SetUp();
        SetModelCalculation(nullptr);
        lookup.Put(10, QStringLiteral("222-1"), QStringLiteral("Dodatek procentowy"), 147);
    }

    // The root with the default set, its labour priced by the rows themselves.
    TQ7TopNode* Root()
    {
        TQ7TopNode* root = MakeRoot();
        ClearChargeFlag(*root->Charges, ChgFlagLabourRate);
        return root;
    }
    TQ7DatNode* PositionWithLine(TQ7Node* parent, double measured, double normative = 1)
    {
        TQ7DatNode* pos = AddPosition(parent, QStringLiteral("Poz"));
        AddLine(pos, measured, normative);
        return pos;
    }
    static void AddLine(TQ7DatNode* pos, double measured, double normative)
    {
        auto* line = new TQ7Survay();
        line->Measured = measured;
        line->Normative = normative;
        line->Node = pos;
        pos->Survays->Add(line);
    }
    // Reads a chapter element as the root of the test's document.
    TQ7TopNode* ReadRoot(const QString& text)
    {
        data->Loading = true;
        FQ7CXml().LoadFromXml(q7::toCp1250(text));
        auto* root = static_cast<TQ7TopNode*>(CreateNodeOfKind(data.get(), NodeKindChapter));
        data->Nodes->AddChild(nullptr, root);
        root->LoadFromNode(FQ7CXml().DocumentElement());
        FQ7CXml().Detach();
        data->Loading = false;
        return root;
    }
    // The whole estimate in one run with the root's charges.
    TChgsResults RunWhole()
    {
        TChgsResults results;
        data->CalculateEstimate(*data->Nodes->Root->Charges, *data->Variant, results);
        return results;
    }
};

TEST(NormQuantityTest, TheNormAloneForConsumptionAndAuxiliaryRows)
{
    TQ7Data data;
    TQ7NakEx row(&data);
    row.Norm = 2.5;
    const struct { int32_t flags; double expected; } cases[] = {
        {0, 10}, {NakFlagActive, 10}, {NakFlagConsumption, 2.5}, {NakFlagAuxiliary, 2.5},
        {NakFlagAuxFromLabour, 2.5}, {NakFlagNotInAuxBase, 10}};
    for (const auto& c : cases) {
        row.Flags = c.flags;
        EXPECT_DOUBLE_EQ(row.NormQuantity(4.0), c.expected) << c.flags;
    }
}

TEST_F(CalcPosTest, QuantityIsNormTimesCoefficientTimesUnitsOfTheRowsLine)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = PositionWithLine(root, 250, 100);   // 2.5 units
    AddLine(pos, 3, 1);                                   // 3 units
    TQ7CCoefRec coef;
    coef.Value = 1.5;
    coef.Flags = CoefR;
    root->Coefs->Add(coef);
    TQ7NakEx* labour = AddRow(pos, 10, QStringLiteral("999-1"), 10.0, 2.0);
    TQ7NakEx* material = AddRow(pos, 20, QStringLiteral("1234567-1"), 4.0, 2.0);
    material->Group = 2;
    TQ7NakEx* fixed = AddRow(pos, 40, QStringLiteral("12345-2"), 7.0, 3.0);
    fixed->SetConsumption(true);
    pos->Recalculate();
    // R: 2 × 1.5 × 2.5 = 7.5 h, 75.00. M: 2 × 1 × 3 = 6, 24.00. S consumption: 3, 21.00.
    EXPECT_DOUBLE_EQ(labour->Quantity, 7.5);
    EXPECT_EQ(labour->Value, q7::Currency::fromInt(75));
    EXPECT_DOUBLE_EQ(material->Quantity, 6);
    EXPECT_EQ(material->CountedValue, q7::Currency::fromInt(24));
    EXPECT_DOUBLE_EQ(fixed->Quantity, 3);
    EXPECT_DOUBLE_EQ(BaseOf(pos->Results, QStringLiteral("S")), 21);
    EXPECT_DOUBLE_EQ(ResultsLabourHours(pos->Results), 7.5);
    // The cached input's total follows the counted quantity.
    EXPECT_DOUBLE_EQ(material->RmsNode->RmsQnt, 6);
}

TEST_F(CalcPosTest, ValuesRoundToWholeGroszeHalvesAwayFromZero)
{
    const struct { double norm; double price; int64_t raw; } cases[] = {
        {0.333, 10.0, 33300},     // 3.33
        {0.3335, 10.0, 33400},    // 3.335 -> 3.34
        {0.3345, 10.0, 33500},    // 3.345 -> 3.35 (not to even)
        {-0.3335, 10.0, -33400},  // -3.335 -> -3.34
        {0.12345, 1.0, 1200},     // 0.12345 -> 0.1235 (to the ten-thousandth) -> 0.12
        {1.0 / 3.0, 0.5, 1700},   // 0.1666.. -> 0.1667 -> 0.17
    };
    TQ7TopNode* root = Root();
    for (const auto& c : cases) {
        TQ7DatNode* pos = PositionWithLine(root, 1);
        TQ7NakEx* row = AddRow(pos, 10, QStringLiteral("999-1"), c.price, c.norm);
        // Each case its own price: the row keeps it, the cached input is shared.
        row->SetPriceFixed(true);
        pos->Recalculate();
        EXPECT_EQ(row->Value.raw(), c.raw) << c.norm;
        EXPECT_EQ(row->CountedValue.raw(), c.raw) << c.norm;
    }
}

// A row whose quantity × price passes the largest amount (a price within it, 200 000 000 000 000
// zł for 5,625) ended the position's calculation with an error of its own: the rows after it kept
// what they had, and the position and its chapters no total. The row's value is told in its
// place (held as 0), the other rows are calculated, and the position and every chapter above
// are past the largest amount; with the price mended, each total is exact again.
TEST_F(CalcPosTest, AValuePastTheLargestAmountIsToldAndTheOtherRowsAreCalculated)
{
    const struct {
        const char* name;
        int beyond;     // which row: labour, material, equipment
        double value;   // of that row at the far price, in złoty
    } cases[] = {
        {"labour", 0, 1.125e15},
        {"material", 1, 2.25e15},   // norm 2
        {"equipment", 2, 1.125e15},
    };
    const double far = 2e14;
    // Measured 5,625: labour 40.00 → 225.00, material 2 × 10.00 → 112.50, equipment 4.00 → 22.50.
    const double prices[] = {40.0, 10.0, 4.0};
    const int64_t values[] = {2250000, 1125000, 225000};
    const QString symbols[] = {QStringLiteral("R"), QStringLiteral("M"), QStringLiteral("S")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data = std::make_unique<TQ7Data>();
        prompts->boxes.clear();
        TQ7TopNode* root = Root();
        TQ7TopNode* chapter = AddChapter(root, QStringLiteral("A"));
        TQ7DatNode* other = PositionWithLine(chapter, 1);
        AddRow(other, 10, QStringLiteral("111-1"), 255.94)->SetPriceFixed(true);
        TQ7DatNode* pos = PositionWithLine(chapter, 5.625);
        TQ7NakEx* rows[] = {AddRow(pos, 10, QStringLiteral("999-1"), c.beyond == 0 ? far : prices[0]),
                            AddRow(pos, 20, QStringLiteral("1234567-1"), c.beyond == 1 ? far : prices[1], 2.0),
                            AddRow(pos, 40, QStringLiteral("12345-2"), c.beyond == 2 ? far : prices[2])};
        for (TQ7NakEx* row : rows) {
            row->SetPriceFixed(true);
            row->Quantity = 99;   // left from an earlier calculation
            row->Value = row->CountedValue = q7::Currency::fromInt(999);
        }
        const auto expectCalculated = [&](const char* how, const TChgsResults& results) {
            SCOPED_TRACE(how);
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                EXPECT_DOUBLE_EQ(rows[i]->Quantity, i == 1 ? 11.25 : 5.625);
                EXPECT_EQ(rows[i]->ValueBeyond, i == c.beyond);
                EXPECT_EQ(rows[i]->Value.raw(), i == c.beyond ? 0 : values[i]);
                EXPECT_EQ(rows[i]->CountedValue.raw(), i == c.beyond ? 0 : values[i]);
                EXPECT_DOUBLE_EQ(BaseOf(results, symbols[i]), i == c.beyond ? c.value : double(values[i]) / 10000);
            }
            EXPECT_TRUE(ResultsPastLargestAmount(results));
            try {
                ResultsValue(results);
                ADD_FAILURE() << "a value";
            } catch (const q7::EMathError& e) {
                EXPECT_EQ(e.message(), ValueBeyondText());
            }
        };
        // The position alone, then queued as the window and the thread do, then the whole run.
        pos->Recalculate();
        expectCalculated("alone", pos->Results);
        for (TQ7Node* node : {static_cast<TQ7Node*>(other), static_cast<TQ7Node*>(pos)})
            node->SetRecalcPending(1);
        RunQueue();
        expectCalculated("queued", pos->Results);
        EXPECT_TRUE(ResultsPastLargestAmount(chapter->Results));
        EXPECT_TRUE(ResultsPastLargestAmount(root->Results));
        EXPECT_THROW(ResultsValue(root->Results), q7::EMathError);
        const TChgsResults whole = RunWhole();
        expectCalculated("whole", pos->Results);
        EXPECT_THROW(ResultsValue(whole), q7::EMathError);
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();

        // Mended: 225.00 + 112.50 + 22.50 = 360.00, with the other position 615.94, to the grosz.
        rows[c.beyond]->Price = q7::Currency::fromDouble(prices[c.beyond]);
        pos->SetRecalcPending(1);
        RunQueue();
        EXPECT_FALSE(rows[c.beyond]->ValueBeyond);
        EXPECT_EQ(rows[c.beyond]->Value.raw(), values[c.beyond]);
        EXPECT_EQ(ResultsValue(pos->Results), q7::Currency::fromDouble(360));
        EXPECT_EQ(ResultsValue(chapter->Results), q7::Currency::fromDouble(615.94));
        EXPECT_EQ(ResultsValue(root->Results), q7::Currency::fromDouble(615.94));
        EXPECT_NEAR(ResultsBaseSum(root->Results), 615.94, 1e-6);
    }
}

// A position past the largest amount taken out of its chapters (moved, deleted, its charges
// changed) left them a sum with nothing of the others' grosze: they are summed from their
// children again.
TEST_F(CalcPosTest, ATotalPastTheLargestAmountTakenOutOfItsChaptersLeavesThemExact)
{
    for (const bool detach : {true, false}) {
        SCOPED_TRACE(detach ? "detached" : "invalidated");
        data = std::make_unique<TQ7Data>();
        TQ7TopNode* root = Root();
        TQ7TopNode* chapter = AddChapter(root, QStringLiteral("A"));
        TQ7DatNode* other = PositionWithLine(chapter, 1);
        AddRow(other, 10, QStringLiteral("111-1"), 255.94)->SetPriceFixed(true);
        TQ7DatNode* far = PositionWithLine(chapter, 5.625);
        AddRow(far, 10, QStringLiteral("999-1"), 2e14)->SetPriceFixed(true);
        for (TQ7Node* node : {static_cast<TQ7Node*>(other), static_cast<TQ7Node*>(far)})
            node->SetRecalcPending(1);
        RunQueue();
        ASSERT_TRUE(ResultsPastLargestAmount(root->Results));
        if (detach) {
            far->Detach();
        } else {
            // New charges: the position counts nothing until it is calculated again.
            far->Invalidate();
        }
        EXPECT_FALSE(ResultsPastLargestAmount(chapter->Results));
        EXPECT_EQ(ResultsValue(chapter->Results), q7::Currency::fromDouble(255.94));
        EXPECT_EQ(ResultsValue(root->Results), q7::Currency::fromDouble(255.94));
        EXPECT_NEAR(ResultsBaseSum(root->Results), 255.94, 1e-6);
        if (detach)
            delete far;
    }
}

TEST_F(CalcPosTest, LabourTakesTheRateOfItsMarkAndIsRecomputedWhenTheSymbolIsMissing)
{
    TQ7TopNode* root = MakeRoot();   // the default set takes labour prices from the rates
    TChgsRec& set = *root->Charges;
    set.Item(1).Rate = 25.5f;
    TQ7DatNode* pos = PositionWithLine(root, 2);
    TQ7NakEx* plain = AddRow(pos, 10, QStringLiteral("999-1"), 10.0, 3.0);
    TQ7NakEx* marked = AddRow(pos, 10, QStringLiteral("111-1"), 12.0, 1.0, u'P');
    TQ7NakEx* fixed = AddRow(pos, 10, QStringLiteral("999-1"), 40.0, 1.0, u' ');
    fixed->SetPriceFixed(true);
    marked->Quantity = 99;   // left over from an earlier calculation
    marked->Value = q7::Currency::fromInt(999);
    pos->Recalculate();
    // 3 × 2 = 6 h at the rate 25.50: 153.00.
    EXPECT_TRUE(plain->GetPriceFromRate());
    EXPECT_EQ(plain->CalcPrice, q7::Currency::fromDouble(25.5));
    EXPECT_EQ(plain->Value, q7::Currency::fromInt(153));
    // A fixed price stays: 2 h × 40.00.
    EXPECT_EQ(fixed->Value, q7::Currency::fromInt(80));
    // No RP item: reported; the row is valued at its own price, 2 h × 12.00.
    EXPECT_TRUE(BoxTexts().contains(QStringLiteral("Brak symbolu <RP> w narzutach")));
    EXPECT_DOUBLE_EQ(marked->Quantity, 2);
    EXPECT_EQ(marked->Value, q7::Currency::fromInt(24));
}

// A rate no price holds priced a labour row past the range of an amount (the conversion of a
// rate of 1e15 to ten-thousandths overflowed), and the save then wrote a price no reader takes.
// The readers and the overheads panel let no such rate in; should a set hold one all the same,
// the calculation tells it and the row keeps its own price.
TEST_F(CalcPosTest, ARateNoPriceHoldsIsToldAndTheRowKeepsItsOwnPrice)
{
    const struct {
        float rate;
        bool held;
        bool valued;   // 6 h at the price the row takes fit an amount
    } cases[] = {
        {1e15f, false, true},
        {-1e15f, false, true},
        {3e38f, false, true},
        {922337247494144.0f, false, true},   // the first single-precision number past the largest amount
        // The last one before it is a price; 6 h of it are no amount, which the row's value
        // tells as for any price.
        {922337180385280.0f, true, false},
        {25.5f, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        data = std::make_unique<TQ7Data>();
        prompts->boxes.clear();
        TQ7TopNode* root = MakeRoot();   // the default set takes labour prices from the rates
        root->Charges->Item(1).Rate = c.rate;
        TQ7DatNode* pos = PositionWithLine(root, 2);
        TQ7NakEx* row = AddRow(pos, 10, QStringLiteral("999-1"), 10.0, 3.0);
        pos->Recalculate();
        EXPECT_EQ(row->ValueBeyond, !c.valued);
        EXPECT_EQ(ResultsPastLargestAmount(pos->Results), !c.valued);
        q7::Currency price;
        EXPECT_EQ(ChargeRatePrice(c.rate, price), c.held);
        if (c.held) {
            EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
            EXPECT_EQ(row->Price.raw(), std::llround(double(c.rate) * 10000.0));
        } else {
            EXPECT_EQ(BoxTexts(), QStringList{RateBeyondAmountText(q7::floatToStr(double(c.rate), q7::polishFormat()))});
            EXPECT_EQ(row->Price, q7::Currency::fromInt(10));
            // 3 × 2 = 6 h at the row's own 10.00.
            EXPECT_EQ(row->Value, q7::Currency::fromInt(60));
        }
    }
}

TEST_F(CalcPosTest, APercentageRowIsAPercentOfItsMainRowCountingTheMeasurementOnce)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = PositionWithLine(root, 2);
    TQ7NakEx* main = AddRow(pos, 10, QStringLiteral("999-1"), 10.0, 4.0);
    TQ7NakEx* percent = AddRow(pos, 10, QStringLiteral("222-1"), 10.0, 10.0);
    pos->Recalculate();
    // Main row: 4 × 2 = 8 h. The 10 % row: 8 / 100 × 10 = 0.8 h (not again × 2).
    EXPECT_DOUBLE_EQ(main->Quantity, 8);
    EXPECT_DOUBLE_EQ(percent->Quantity, 0.8);
    EXPECT_EQ(percent->Value, q7::Currency::fromInt(8));
    EXPECT_TRUE(BoxTexts().isEmpty());

    // Alone, the percentage row has no main row (it never is its own).
    main->SetActive(false);
    pos->Naks->Delete(main);
    prompts->boxes.clear();
    pos->Recalculate();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Brak zawodu głównego dla nakładu określonego procentowo.")});
    EXPECT_DOUBLE_EQ(percent->Quantity, 0);
}

TEST_F(CalcPosTest, APercentageRowAheadOfItsMainRowGivesTheSameOnEveryCalculation)
{
    TQ7TopNode* root = Root();
    for (const bool percentFirst : {true, false}) {
        SCOPED_TRACE(percentFirst);
        TQ7DatNode* pos = PositionWithLine(root, 2);
        TQ7NakEx* percent = nullptr;
        TQ7NakEx* main = nullptr;
        if (percentFirst)
            percent = AddRow(pos, 10, QStringLiteral("222-1"), 10.0, 10.0);
        main = AddRow(pos, 10, QStringLiteral("999-1"), 10.0, 4.0);
        if (!percentFirst)
            percent = AddRow(pos, 10, QStringLiteral("222-1"), 10.0, 10.0);
        // Main row 4 × 2 = 8 h, 80.00; the 10 % row 0.8 h, 8.00; labour 88.00 each time.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            pos->Recalculate();
            EXPECT_DOUBLE_EQ(main->Quantity, 8);
            EXPECT_DOUBLE_EQ(percent->Quantity, 0.8);
            EXPECT_EQ(percent->Value, q7::Currency::fromInt(8));
            EXPECT_DOUBLE_EQ(BaseOf(pos->Results, QStringLiteral("R")), 88);
        }
        // A new main norm is taken up by the same calculation: 5 × 2 = 10 h, 1 h at 10 %.
        main->Norm = 5;
        pos->Recalculate();
        EXPECT_DOUBLE_EQ(percent->Quantity, 1);
        EXPECT_DOUBLE_EQ(BaseOf(pos->Results, QStringLiteral("R")), 110);
    }
    EXPECT_TRUE(BoxTexts().isEmpty());
}

struct AuxCase {
    const char* name;
    int32_t auxFlag;
    bool withMaterial;
    double quantity;
    bool counted;
};

class AuxRowTest : public CalcPosTest, public ::testing::WithParamInterface<AuxCase> {};

// Labour 3 h × 100.00 = 300.00; a material of 200.00 when present; the auxiliary row's norm 5.
TEST_P(AuxRowTest, AuxiliaryRowsArePercentagesOfTheirBase)
{
    const AuxCase& c = GetParam();
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = PositionWithLine(root, 1);
    AddRow(pos, 10, QStringLiteral("999-1"), 100.0, 3.0);
    if (c.withMaterial)
        AddRow(pos, 20, QStringLiteral("1234567-1"), 200.0, 1.0);
    TQ7NakEx* aux = AddRow(pos, 20, QStringLiteral("2000001"), 0.0, 5.0);
    aux->Flags |= c.auxFlag;
    pos->Recalculate();
    EXPECT_DOUBLE_EQ(aux->Quantity, c.quantity);
    EXPECT_EQ(aux->Price, q7::Currency::fromInt(1));
    EXPECT_EQ(aux->Value, q7::Currency::fromDouble(c.quantity));
    EXPECT_EQ(aux->GetCalcActive(), c.counted);
    EXPECT_DOUBLE_EQ(BaseOf(pos->Results, QStringLiteral("M")), (c.withMaterial ? 200 : 0) + (c.counted ? c.quantity : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AuxRowTest,
    ::testing::Values(
        // 5 % of the materials 200.00 = 10 at 1.00.
        AuxCase{"OfMaterials", NakFlagAuxiliary, true, 10, true},
        // No counted material: nothing.
        AuxCase{"OfMaterialsWithoutMaterials", NakFlagAuxiliary, false, 0, false},
        // 5 % of the labour 300.00 = 15, only without counted materials.
        AuxCase{"FromLabour", NakFlagAuxFromLabour, false, 15, true},
        AuxCase{"FromLabourWithMaterials", NakFlagAuxFromLabour, true, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalcPosTest, AZeroNormativeUnitIsReportedAndCountsNothing)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = PositionWithLine(root, 5, 0);
    TQ7NakEx* row = AddRow(pos, 10, QStringLiteral("999-1"), 10.0, 2.0);
    pos->Recalculate();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Zbyt mały mnożnik obmiaru")});
    EXPECT_EQ(row->Quantity, 0);
    EXPECT_EQ(row->Value.raw(), 0);
    EXPECT_EQ(ResultsValue(pos->Results).raw(), 0);
}

TEST_F(CalcPosTest, AMissingMeasurementLineEndsTheCalculation)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* none = AddPosition(root, QStringLiteral("Bez obmiaru"));
    AddRow(none, 10, QStringLiteral("999-1"), 10.0, 2.0);
    EXPECT_THROW(none->Recalculate(), q7::Exception);
    TQ7DatNode* pos = PositionWithLine(root, 1);
    TQ7NakEx* row = AddRow(pos, 10, QStringLiteral("999-1"), 10.0, 2.0);
    row->Group = 3;
    EXPECT_THROW(pos->Recalculate(), q7::Exception);
}

// An aggregated position: R 1 × 10.00, M 2 × 3.50 under a chapter coefficient M 2, S 1 × 100.00,
// measured 2; the root's set carries Kp 50 %.
const char* AggregatedEstimate =
    "<ELEMENT id=\"1\" typ=\"ROZDZIAL\">"
    "<NARZUTY flagi=\"133\" flagi2=\"2\" vat=\"0.00\">"
    "<NARZUT symbol=\"R\" flagi=\"1\" stawka=\"0\" utrudnienia=\"0\" koszty=\"50\" zaopatrzenie=\"0\" zysk=\"0\"/>"
    "<NARZUT symbol=\"M\" flagi=\"1\" stawka=\"0\" utrudnienia=\"0\" koszty=\"50\" zaopatrzenie=\"0\" zysk=\"0\"/>"
    "<NARZUT symbol=\"S\" flagi=\"1\" stawka=\"0\" utrudnienia=\"0\" koszty=\"50\" zaopatrzenie=\"0\" zysk=\"0\"/>"
    "</NARZUTY>"
    "<WSPOLCZYNNIKI><WSPOLCZYNNIK opis=\"\" tabela=\"\" wartosc=\"2\" opcje=\"M\"/></WSPOLCZYNNIKI>"
    "<ELEMENT id=\"2\" typ=\"POZYCJA\" rodzaj=\"ZAGREGOWANA\">"
    "<TOBM><OBM pytanie_kod=\"0\" pytanie=\"\" jm_kod=\"0\" normatyw=\"1\" obmiar=\"2\"/></TOBM><TNAK>"
    "<NAK typ=\"120\" kod=\"1234567-1\" lokalny=\"0\" norma=\"2\" flagi=\"16\" znak=\" \" grupa=\"1\" cena=\"3.5\"/>"
    "<NAK typ=\"110\" kod=\"999-1\" lokalny=\"0\" norma=\"1\" flagi=\"16\" znak=\" \" grupa=\"1\" cena=\"10\"/>"
    "<NAK typ=\"140\" kod=\"12345-2\" lokalny=\"0\" norma=\"1\" flagi=\"16\" znak=\" \" grupa=\"1\" cena=\"100\"/>"
    "</TNAK></ELEMENT></ELEMENT>";

TEST_F(CalcPosTest, AnAggregatedPositionCarriesNoOverheadsInEveryPath)
{
    TQ7TopNode* root = ReadRoot(QString::fromUtf8(AggregatedEstimate));
    ASSERT_EQ(root->Coefs->GetCount(), 1);
    auto* pos = static_cast<TQ7DatNode*>(root->Children.at(0));
    pos->Recalculate();
    // M: 2 × 2 units × factor 2 = 8 × 3.50 = 28.00 (first in the list, factor M all the same).
    // R: 1 × 2 = 2 × 10.00 = 20.00. S: 2 × 100.00 = 200.00. No Kp: value 248.00.
    const TQ7NakEx* m = pos->Naks->GetItem(0);
    EXPECT_DOUBLE_EQ(m->Quantity, 8);
    EXPECT_EQ(m->CalcKind, 20);
    EXPECT_DOUBLE_EQ(BaseOf(pos->Results, QStringLiteral("M")), 28);
    EXPECT_DOUBLE_EQ(BaseOf(pos->Results, QStringLiteral("R")), 20);
    EXPECT_DOUBLE_EQ(BaseOf(pos->Results, QStringLiteral("S")), 200);
    EXPECT_EQ(ResultsValue(pos->Results), q7::Currency::fromInt(248));
    const TChgsResults whole = RunWhole();
    EXPECT_EQ(ResultsValue(whole), ResultsValue(pos->Results));
}

TEST_F(CalcPosTest, AChapterSumsTheUnitPriceBaseItsOwnSetLacks)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = PositionWithLine(root, 4);
    auto* own = new TChgsRec();
    InitCharges(*own);
    AddCharge(*own, QStringLiteral("J"), true);
    own->Item(4).Profit = 10;
    pos->SetOwnCharges(true);
    pos->SetCharges(own);
    pos->Naks->SetPosKind(PosKindUnitPrice);
    ASSERT_EQ(pos->UnitPriceInputCount(), 1);
    pos->Naks->GetItem(0)->Price = q7::Currency::fromDouble(12.5);
    pos->SetRecalcPending(1);
    RunQueue();
    // 4 × 12.50 = 50.00 with 10 % profit: 55.00, in the position and in the root.
    EXPECT_DOUBLE_EQ(BaseOf(pos->Results, QStringLiteral("J")), 50);
    EXPECT_DOUBLE_EQ(BaseOf(root->Results, QStringLiteral("J")), 50);
    EXPECT_EQ(ResultsValue(root->Results), q7::Currency::fromInt(55));
    const TChgsResults whole = RunWhole();
    EXPECT_DOUBLE_EQ(BaseOf(whole, QStringLiteral("J")), 50);
    EXPECT_EQ(ResultsValue(whole), q7::Currency::fromInt(55));
}

// The scaffolding-time row comes first in the tree; the labour that stands on the scaffolding
// comes later. Team of 2, w 0.5.
const char* ScaffoldEstimate =
    "<ELEMENT id=\"1\" typ=\"ROZDZIAL\">"
    "<ELEMENT id=\"2\" typ=\"POZYCJA\"><RUSZTOWANIE numer=\"R1\" czas=\"TAK\"/>"
    "<TOBM><OBM pytanie_kod=\"0\" pytanie=\"\" jm_kod=\"0\" normatyw=\"1\" obmiar=\"1\"/></TOBM><TNAK>"
    "<NAK typ=\"40\" kod=\"12345-2\" lokalny=\"0\" norma=\"1\" flagi=\"262160\" znak=\" \" grupa=\"1\" cena=\"3\"/>"
    "</TNAK></ELEMENT>"
    "<ELEMENT id=\"3\" typ=\"POZYCJA\"><RUSZTOWANIE numer=\"R1\"/>"
    "<TOBM><OBM pytanie_kod=\"0\" pytanie=\"\" jm_kod=\"0\" normatyw=\"1\" obmiar=\"4\"/></TOBM><TNAK>"
    "<NAK typ=\"10\" kod=\"999-1\" lokalny=\"0\" norma=\"2\" flagi=\"16\" znak=\" \" grupa=\"1\" cena=\"10\"/>"
    "</TNAK></ELEMENT></ELEMENT>";

TEST_F(CalcPosTest, ScaffoldingTimeInAWholeRunDoesNotDependOnTheOrderOfTheTree)
{
    TQ7TopNode* root = ReadRoot(QString::fromUtf8(ScaffoldEstimate));
    ClearChargeFlag(*root->Charges, ChgFlagLabourRate);
    TQ7Scaf* scaf = data->Scafs->FindBySymbol(QStringLiteral("R1"));
    ASSERT_NE(scaf, nullptr);
    scaf->Workers = 2;
    scaf->W = 0.5;
    const TChgsResults whole = RunWhole();
    // Labour of the second position: 2 × 4 = 8 h; standing time 8 / 2 / 0.5 = 8 h at 3.00.
    auto* first = static_cast<TQ7DatNode*>(root->Children.at(0));
    EXPECT_DOUBLE_EQ(first->Naks->GetItem(0)->Quantity, 8);
    EXPECT_DOUBLE_EQ(BaseOf(whole, QStringLiteral("S")), 24);
    EXPECT_DOUBLE_EQ(BaseOf(whole, QStringLiteral("R")), 80);
    EXPECT_TRUE(scaf->Settled);
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
    // A second run gives the same.
    EXPECT_EQ(ResultsValue(RunWhole()), ResultsValue(whole));
}

TEST_F(CalcPosTest, PositionByPositionAndTheWholeRunGiveTheSameTotals)
{
    TQ7TopNode* root = Root();
    TChgsRec& set = *root->Charges;
    set.Item(1).IndirectCost = 65;
    set.Item(1).Profit = 12;
    set.Item(2).PurchaseCost = 8.5f;
    set.Item(3).Difficulty = 7;
    TQ7TopNode* chapter = AddChapter(root, QStringLiteral("Rozdział z narzutami własnymi"));
    auto* own = new TChgsRec(set);
    own->Item(1).IndirectCost = 70;
    chapter->SetOwnCharges(true);
    chapter->SetCharges(own);
    for (TQ7Node* parent : {static_cast<TQ7Node*>(root), static_cast<TQ7Node*>(chapter)}) {
        TQ7DatNode* a = PositionWithLine(parent, 3.7, 10);
        AddRow(a, 10, QStringLiteral("999-1"), 21.37, 12.3);
        AddRow(a, 20, QStringLiteral("1234567-1"), 3.33, 7.77);
        AddRow(a, 40, QStringLiteral("12345-2"), 180.0, 0.41);
        TQ7DatNode* b = PositionWithLine(parent, 1.25);
        AddRow(b, 10, QStringLiteral("111-1"), 18.0, 1.5);
        b->SetRecalcPending(1);
        a->SetRecalcPending(1);
    }
    RunQueue();
    const TChgsResults whole = RunWhole();
    EXPECT_EQ(ResultsValue(whole), ResultsValue(root->Results));
    for (const char* s : {"R", "M", "S"}) {
        EXPECT_NEAR(BaseOf(whole, QString::fromLatin1(s)), BaseOf(root->Results, QString::fromLatin1(s)), 1e-6) << s;
    }
    EXPECT_GT(ResultsValue(whole).raw(), 0);
}

}
