// Input rows of a position and its measurement lines.
#include "test_document_fakes.h"

using namespace h7test;

namespace {

// Exercises the input rows of one position and then its measurement lines. NewRow gives a bare row
// with just a kind, for cases about order and view, while AddRow files a row with code, price and
// norm and links it to a cached input through RmsNode. Rows of equal code and price share that
// input, so many cases change one row and look at the total or at the other row. A request to
// recalculate shows in RecalcPending of the position and in the permits of data->Semaphore.
class RowsTest : public EstimateTest {
protected:
    void SetUp() override
    {
        EstimateTest::SetUp();
        root = MakeRoot();
        pos = AddPosition(root, QStringLiteral("Tynki"));
    }

    // The row comes back as a raw pointer and is in no list yet, though its Node is set already.
    // Cases hand it to Naks, or hold it in a unique_ptr where the list is to refuse it.
    TQ7NakEx* NewRow(uint8_t kind)
    {
        auto* row = new TQ7NakEx(data.get());
        row->Code.Kind = kind;
        row->Node = pos;
        return row;
    }
    // Reads the list itself and not the view, so rows that the position kind hides are counted
    // too.
    QList<int> Kinds() const
    {
        QList<int> kinds;
        for (const TQ7NakEx* r : std::as_const(pos->Naks->List))
            kinds.append(r->Kind());
        return kinds;
    }

    TQ7TopNode* root = nullptr;
    TQ7DatNode* pos = nullptr;
};

// ---- Row list ----

struct InsertCase {
    const char* name;
    QList<int> before;
    int kind;
    QList<int> after;
    // Needed beside the kinds: among equal kinds the list after looks the same wherever the new
    // row went.
    int insertedAt;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw
// bytes, so it must stay in the namespace of the type.
void PrintTo(const InsertCase& c, std::ostream* os)
{
    *os << c.name;
}


class InsertSortedTest : public RowsTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertSortedTest, RowsStayInKindOrder)
{
    const InsertCase c = GetParam();
    // Add appends without sorting, so a case must give its rows in kind order from the start.
    for (int k : c.before)
        pos->Naks->Add(NewRow(uint8_t(k)));
    TQ7NakEx* row = NewRow(uint8_t(c.kind));
    pos->Naks->InsertSorted(row);
    EXPECT_EQ(Kinds(), c.after);
    // A new row goes behind those of its own kind: a 20 put into 10, 20, 20, 40 lands at index 3.
    EXPECT_EQ(pos->Naks->List.indexOf(row), c.insertedAt);
    EXPECT_EQ(row->Naks, pos->Naks.get());
    EXPECT_EQ(pos->Naks->GetViewCount(), c.after.size());
}

// The last argument turns the case name into part of the test name. GoogleTest takes only letters,
// digits and underscores there, and each name may occur once.
INSTANTIATE_TEST_SUITE_P(
    Cases, InsertSortedTest,
    ::testing::Values(InsertCase{"MBetweenRAndS", {10, 40}, 20, {10, 20, 40}, 1},
                      InsertCase{"RInFrontOfM", {20}, 10, {10, 20}, 0},
                      InsertCase{"MAfterTheLastM", {10, 20, 20, 40}, 20, {10, 20, 20, 20, 40}, 3},
                      InsertCase{"SAtTheEnd", {10, 20}, 40, {10, 20, 40}, 2},
                      InsertCase{"IntoAnEmptyList", {}, 20, {20}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RowsTest, OnlyRMAndSRowsMayBeInsertedSorted)
{
    for (int kind : {70, 110, 120, 140, 0}) {
        // A refused row stays with the caller, and the unique_ptr deletes it at the end of each
        // pass.
        std::unique_ptr<TQ7NakEx> row(NewRow(uint8_t(kind)));
        try {
            pos->Naks->InsertSorted(row.get());
            FAIL() << kind;
        } catch (const q7::Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Wstawiać można tylko nakłady typu R, M i S"));
        }
    }
    // The refusal must come before the row enters the list, or the list would now hold pointers to
    // deleted rows.
    EXPECT_EQ(pos->Naks->GetCount(), 0);
}

TEST_F(RowsTest, PositionKindDecidesTheViewAndUnitPricePositionsGetOnePriceRow)
{
    // Three plain kinds and three above 100, so both views count three rows and only the kinds
    // checked below tell them apart.
    for (int k : {10, 20, 40, 110, 120, 140})
        pos->Naks->Add(NewRow(uint8_t(k)));
    EXPECT_EQ(pos->Naks->GetViewCount(), 3);

    pos->Naks->SetPosKind(PosKindAggregated);
    ASSERT_EQ(pos->Naks->GetViewCount(), 3);
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_GT(pos->Naks->GetViewItem(i)->Kind(), 100);

    pos->Naks->SetPosKind(PosKindUnitPrice);
    // The second call is the point of the check: setting the same kind again must not make another
    // price row.
    pos->Naks->SetPosKind(PosKindUnitPrice);
    QList<TQ7NakEx*> priceRows;
    pos->Naks->GetUnitPriceList(priceRows);
    ASSERT_EQ(priceRows.size(), 1);
    const TQ7NakEx* j = priceRows.first();
    // The view shows the price row alone, while the rows added before are still left out of it.
    EXPECT_EQ(pos->Naks->GetViewCount(), 1);
    // SetPosKind fills the new row itself: norm 1, active and linked to the position, but with no
    // cached input. Code that goes through RmsNode must expect null for such a row.
    EXPECT_EQ(j->Norm, 1.0);
    EXPECT_EQ(j->Flags, NakFlagActive);
    EXPECT_EQ(j->Group, 1);
    EXPECT_EQ(j->Node, pos);
    EXPECT_EQ(j->RmsNode, nullptr);
    EXPECT_EQ(j->OldCode.Kind, NakKindJ);

    // Another kind is stored as given, and the view is then empty.
    pos->Naks->SetPosKind(48);
    EXPECT_EQ(pos->Naks->GetViewCount(), 0);
    EXPECT_EQ(pos->Naks->GetPosKind(), 48);
}

TEST_F(RowsTest, ListsByKindKeepListOrder)
{
    for (int k : {10, 20, 10, 40, 70, 120, 110})
        pos->Naks->Add(NewRow(uint8_t(k)));
    // Starts with a null entry, so the comparison fails unless the call empties the list before
    // filling it.
    QList<TQ7NakEx*> out{nullptr};
    pos->Naks->GetLabourList(out);
    EXPECT_EQ(out, (QList<TQ7NakEx*>{pos->Naks->GetItem(0), pos->Naks->GetItem(2)}));
    pos->Naks->GetAggregatedList(out);
    // 120 comes before 110 because that is how the rows were added. The result is not sorted by
    // kind.
    EXPECT_EQ(out, (QList<TQ7NakEx*>{pos->Naks->GetItem(5), pos->Naks->GetItem(6)}));
    pos->Naks->GetEquipmentList(out);
    EXPECT_EQ(out.size(), 1);
}

TEST_F(RowsTest, UnitPriceIsTheLastPriceRowInTenThousandths)
{
    // Without a price row the answer is 0 and not an error.
    EXPECT_EQ(pos->Naks->GetUnitPrice(), 0.0);
    pos->Naks->SetPosKind(PosKindUnitPrice);
    pos->Naks->GetItem(0)->Price = q7::Currency::fromDouble(3.0);
    TQ7NakEx* second = NewRow(NakKindJ);
    second->Price = q7::Currency::fromDouble(12.5);
    pos->Naks->Add(second);
    // Of the two price rows, 3.0 and 12.5, the last one counts. The result is in ten-thousandths:
    // 12.5 times 10000 is 125000.
    EXPECT_EQ(pos->Naks->GetUnitPrice(), 125000.0);
}

TEST_F(RowsTest, FlagsOfRowsAndList)
{
    TQ7NakEx* row = AddRow(pos, 10, QStringLiteral("999-1"), 10);
    row->SetScaffoldTime(true);
    EXPECT_TRUE(row->GetScaffoldTime());
    EXPECT_TRUE(pos->Naks->GetScaffoldTime());
    row->SetScaffoldTime(false);
    // The list takes its answer from the rows, so it turns false with the last row that had the
    // flag.
    EXPECT_FALSE(pos->Naks->GetScaffoldTime());
    row->SetConsumption(true);
    row->SetAuxiliary(true);
    row->SetNotInAuxBase(true);
    // The flag for scaffold time is gone and the active flag is still there: each setter touches
    // its own bit.
    EXPECT_EQ(row->Flags, NakFlagActive | NakFlagConsumption | NakFlagAuxiliary | NakFlagNotInAuxBase);
    row->SetCalcActive(true);
    EXPECT_TRUE(row->GetCalcActive());
    // CalcFlags is a field apart from Flags but uses the same bit for active, so the two states
    // can differ.
    EXPECT_EQ(row->CalcFlags, NakFlagActive);
    pos->Naks->SetOwnPosition(true);
    EXPECT_EQ(pos->Naks->Flags & NaksFlagOwnPosition, NaksFlagOwnPosition);
}

// ---- Active state and the cached input's total ----

TEST_F(RowsTest, ActiveStateKeepsTheCachedTotalInStep)
{
    TQ7NakEx* a = AddRow(pos, 20, QStringLiteral("1234567-1"), 3.0);
    TQ7NakEx* b = AddRow(pos, 20, QStringLiteral("1234567-1"), 3.0);
    // The checks below hold only if both rows feed one input, hence the stop here if they do not.
    ASSERT_EQ(a->RmsNode, b->RmsNode);
    TRmsNode* cached = a->RmsNode;
    a->SetCountedQuantity(2.5);
    b->SetCountedQuantity(4.0);
    // The input adds up its active rows, 2.5 and 4.0. SetCountedQuantity passes on the quantity at
    // once, with no recalculation.
    EXPECT_DOUBLE_EQ(cached->RmsQnt, 6.5);

    a->SetActive(false);
    EXPECT_DOUBLE_EQ(cached->RmsQnt, 4.0);
    a->SetActive(false);   // no second subtraction
    EXPECT_DOUBLE_EQ(cached->RmsQnt, 4.0);
    a->SetCountedQuantity(10);   // inactive rows are not counted
    EXPECT_DOUBLE_EQ(cached->RmsQnt, 4.0);
    a->SetActive(true);
    a->SetActive(true);    // no second addition
    // The quantity of 10 set while the row was inactive was remembered and is added now: 4 and 10
    // make 14.
    EXPECT_DOUBLE_EQ(cached->RmsQnt, 14.0);
}

TEST_F(RowsTest, AnAdditionalRowCannotBeMadeInactive)
{
    TQ7NakEx* row = AddRow(pos, 40, QStringLiteral("12345-2"), 50);
    row->SetAdditional(true);
    row->SetCountedQuantity(2);
    // Refused by a message box and not an exception, so the caller must look at GetActive to know
    // the result. The total of 2 stays as well.
    row->SetActive(false);
    EXPECT_TRUE(row->GetActive());
    EXPECT_DOUBLE_EQ(row->RmsNode->RmsQnt, 2.0);
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Dodatkowy nakład nie może być nieaktywny")});
}

// ---- Prices and marks ----

TEST_F(RowsTest, SetPriceQueuesOnlyAChangeAndMarksOnlyWhenNotLoading)
{
    TQ7NakEx* row = AddRow(pos, 20, QStringLiteral("1234567-1"), 3.0);
    data->SetModified(false);
    // The free permits serve as a counter of queued requests: one more permit means one more
    // request.
    const int released = data->Semaphore.available();
    // An equal price ends the call early, with nothing queued.
    row->SetPrice(row->Price);
    EXPECT_EQ(data->Semaphore.available(), released);
    EXPECT_EQ(pos->RecalcPending, 0);

    // While loading, a new price still queues the position, but the document is not marked as
    // changed.
    data->Loading = true;
    row->SetPrice(q7::Currency::fromDouble(4.0));
    EXPECT_EQ(pos->RecalcPending, 1);
    EXPECT_EQ(data->Semaphore.available(), released + 1);
    data->Loading = false;
    EXPECT_FALSE(data->Modified);

    row->SetPrice(q7::Currency::fromDouble(5.0));
    EXPECT_TRUE(data->Modified);
    EXPECT_EQ(window.Status.value(0), QStringLiteral("Zmieniony"));
    // Re-filed: the row's input carries the row's price.
    ASSERT_NE(row->RmsNode, nullptr);
    // Checked before the price is dereferenced below, since an empty optional may not be read.
    ASSERT_TRUE(row->RmsNode->RmsPrice.has_value());
    EXPECT_EQ(*row->RmsNode->RmsPrice, q7::Currency::fromDouble(5.0));
    EXPECT_TRUE(row->RmsNode->Users->List.contains(row));
}

TEST_F(RowsTest, FixingAPriceMovesTheRowToARowPricedInputAndFreeingItTakesTheSharedPrice)
{
    TQ7NakEx* a = AddRow(pos, 20, QStringLiteral("1234567-1"), 3.0);
    // The second row is the witness: it must keep the shared input whatever happens to the first.
    TQ7NakEx* b = AddRow(pos, 20, QStringLiteral("1234567-1"), 3.0);
    TRmsNode* shared = a->RmsNode;
    a->SetPriceFixed(true);
    EXPECT_TRUE(a->GetPriceFixed());
    EXPECT_EQ(a->Flags & NakFlagPriceFixedToo, NakFlagPriceFixedToo);
    // The fixed row leaves for an input of its own. Otherwise the 9 set below would reach every
    // row that shares the old one.
    EXPECT_NE(a->RmsNode, shared);
    EXPECT_TRUE(a->RmsNode->GetRowPriced());
    EXPECT_EQ(b->RmsNode, shared);

    a->SetPrice(q7::Currency::fromDouble(9.0));
    a->SetPriceFixed(false);
    EXPECT_FALSE(a->GetPriceFixed());
    EXPECT_EQ(a->Flags & NakFlagPriceFixedToo, NakFlagPriceFixedToo);   // never cleared
    // The row's own 9 is lost on freeing, and the shared price of 3 takes its place.
    EXPECT_EQ(a->Price, q7::Currency::fromDouble(3.0));
    EXPECT_EQ(a->RmsNode, shared);

    // Undoing a substitution touches nothing but the flag.
    const int released = data->Semaphore.available();
    // The call returns the flag as it was before, so it answers false when setting and true when
    // clearing. An undo can keep that answer and hand it back.
    EXPECT_FALSE(a->SwapPriceFixed(true));
    EXPECT_TRUE(a->SwapPriceFixed(false));
    EXPECT_EQ(a->RmsNode, shared);
    EXPECT_EQ(data->Semaphore.available(), released);
}

TEST_F(RowsTest, APriceFromTheLabourRateLeavesTheSharedInputAndComesBackToItsPrice)
{
    TQ7NakEx* a = AddRow(pos, 10, QStringLiteral("999-1"), 20.0);
    TQ7NakEx* b = AddRow(pos, 10, QStringLiteral("999-1"), 20.0);
    TRmsNode* shared = a->RmsNode;
    a->SetPriceFromRate(true);
    EXPECT_TRUE(a->GetPriceFromRate());
    EXPECT_TRUE(a->RmsNode->GetRowPriced());
    a->SetPrice(q7::Currency::fromDouble(31.0));
    // The 31 went to the first row's separate input, so the second row keeps 20.
    EXPECT_EQ(b->Price, q7::Currency::fromDouble(20.0));
    a->SetPriceFromRate(false);
    EXPECT_EQ(a->Price, q7::Currency::fromDouble(20.0));
    EXPECT_EQ(a->RmsNode, shared);
    // Both rows are users of the shared input again. A row missing here would no longer follow its
    // price.
    EXPECT_EQ(shared->Users->GetCount(), 2);
}

TEST_F(RowsTest, MarksAreSetThroughTheBulkAndInvestorSwitches)
{
    TQ7NakEx* row = AddRow(pos, 20, QStringLiteral("1234567-1"), 3.0);
    row->SetBulkMaterial(true);
    EXPECT_TRUE(row->IsBulkMaterial());
    // The mark is carried over to the cached input, which must agree with the row.
    EXPECT_EQ(row->RmsNode->RmsMark, u'M');
    row->SetInvestorMaterial(true);
    EXPECT_TRUE(row->IsInvestorMaterial());
    // One mark holds both states, so making the material the investor's ends its being bulk.
    EXPECT_FALSE(row->IsBulkMaterial());
    row->SetInvestorMaterial(false);
    // Cleared means a blank and not a null character. Comparisons of marks depend on it.
    EXPECT_EQ(row->Mark, u' ');
    EXPECT_EQ(row->RmsNode->RmsMark, u' ');
}

TEST_F(RowsTest, UpdatePriceFromRmsSkipsFixedRateAndUnitPriceRows)
{
    TQ7NakEx* row = AddRow(pos, 20, QStringLiteral("1234567-1"), 3.0);
    // 0 is pmUpdate. A new estimate starts frozen.
    data->Prices->UpdateMode = 0;
    // Put straight into the input, past the row, so the row is out of date until it is told to
    // fetch the price.
    row->RmsNode->RmsPrice = q7::Currency::fromDouble(7.0);
    EXPECT_TRUE(row->UpdatePriceFromRms(false));
    EXPECT_EQ(row->Price, q7::Currency::fromDouble(7.0));
    // The result tells whether the price changed and not whether the row may be updated: the
    // second call finds 7 on both sides.
    EXPECT_FALSE(row->UpdatePriceFromRms(false));   // no change any more

    row->SetPriceFixed(true);
    EXPECT_FALSE(row->UpdatePriceFromRms(false));
    pos->Naks->SetPosKind(PosKindUnitPrice);
    QList<TQ7NakEx*> j;
    pos->Naks->GetUnitPriceList(j);
    // A unit price row has no cached input to take a price from and is refused even with true.
    EXPECT_FALSE(j.first()->UpdatePriceFromRms(true));
}

// ---- Codes ----

struct OldCodeCase {
    const char* name;
    // Filled as kind, number and postfix. The number becomes the code text, while the postfix is
    // copied to Number of both codes.
    TOldNakCode old;
    const char* code;
    const char* oldCode;
};

void PrintTo(const OldCodeCase& c, std::ostream* os)
{
    *os << c.name;
}


class OldCodeTest : public RowsTest, public ::testing::WithParamInterface<OldCodeCase> {};

TEST_P(OldCodeTest, OldKeysGiveTheCodeTexts)
{
    const OldCodeCase c = GetParam();
    TQ7NakEx row(data.get());
    row.SetCodeFromOld(c.old);
    row.SetOldCodeFromOld(c.old);
    EXPECT_EQ(row.Code.Code, QString::fromLatin1(c.code));
    EXPECT_EQ(row.OldCode.Code, QString::fromLatin1(c.oldCode));
    EXPECT_EQ(row.Code.Number, c.old.Postfix);
    EXPECT_EQ(row.OldCode.Number, c.old.Postfix);
    EXPECT_EQ(row.Code.Kind, c.old.Kind);
}

// Labour is padded to three digits, material to seven and equipment to five. Equipment -7 loses
// its sign in the new code, 00007, but keeps it in the old one, -007. A material number that is
// too long keeps its first seven digits: 123456789 gives 1234567. Kind 70 leaves both texts empty,
// yet kind and postfix are still taken over.
INSTANTIATE_TEST_SUITE_P(Cases, OldCodeTest,
                         ::testing::Values(OldCodeCase{"EquipmentNegative", {40, -7, 3}, "00007", "-007"},
                                           OldCodeCase{"Labour", {10, 12, 1}, "012", "012"},
                                           OldCodeCase{"Material", {20, 4567, 0}, "0004567", "0004567"},
                                           OldCodeCase{"MaterialTooLong", {20, 123456789, 2}, "1234567", "1234567"},
                                           OldCodeCase{"OtherKindKeepsText", {70, 5, 9}, "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RowsTest, SetKindChangesBothCodes)
{
    TQ7NakEx row(data.get());
    row.SetKind(NakKindAggM);
    EXPECT_EQ(row.Code.Kind, NakKindAggM);
    EXPECT_EQ(row.OldCode.Kind, NakKindAggM);
}

// ---- Labour sums ----

TEST_F(RowsTest, SumLabourAddsActiveRowsAndReportsAUnitConflict)
{
    // Gives this labour the unit 150, while 999-1 has 149. This is the conflict the sum must
    // report.
    lookup.Put(10, QStringLiteral("222-0"), QStringLiteral("Operator"), 150);
    TQ7NakEx* a = AddRow(pos, 10, QStringLiteral("999-1"), 20.0, 2.0);
    TQ7NakEx* b = AddRow(pos, 10, QStringLiteral("222-0"), 30.0, 1.0);
    TQ7NakEx* c = AddRow(pos, 10, QStringLiteral("111-1"), 40.0, 5.0);
    AddRow(pos, 20, QStringLiteral("1234567-1"), 3.0, 7.0);
    a->SetCountedQuantity(4);
    b->SetCountedQuantity(2);
    c->SetCountedQuantity(1);
    c->SetConsumption(true);

    double norms = 0, quantities = 0;
    bool consumption = false;
    uint8_t unit = 0;
    q7::Currency last, value;
    EXPECT_TRUE(pos->Naks->SumLabour(norms, quantities, consumption, unit, last, value));
    // Norms of 2 and 1 only: the row marked as consumption leaves out its 5, though its quantity
    // is in the sum below, 4 + 2 + 1 = 7.
    EXPECT_DOUBLE_EQ(norms, 3.0);
    EXPECT_DOUBLE_EQ(quantities, 7.0);
    EXPECT_TRUE(consumption);
    // The unit of the first row is kept, and the conflict does not stop the adding.
    EXPECT_EQ(unit, 149);
    // The price of the last labour row. The material row behind it, priced at 3, does not count.
    EXPECT_EQ(last, q7::Currency::fromDouble(40.0));
    EXPECT_EQ(value, q7::Currency::fromDouble(80 + 60 + 40));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Konflik jednostek sumy robocizny")});

    for (TQ7NakEx* r : {a, b, c})
        r->SetActive(false);
    // With no active labour row the result is false, so a caller should not rely on the sums.
    EXPECT_FALSE(pos->Naks->SumLabour(norms, quantities, consumption, unit, last, value));
}

TEST_F(RowsTest, FirstRowOfAKindIsFoundThroughItsCachedInput)
{
    TQ7NakEx* r = AddRow(pos, 10, QStringLiteral("999-1"), 20.0);
    TQ7NakEx* s = AddRow(pos, 40, QStringLiteral("12345-2"), 5.0);
    // The kind is looked up through the cached input, so a row without one cannot be found this
    // way.
    EXPECT_EQ(pos->Naks->FindFirstOfKind(40), s);
    EXPECT_EQ(pos->Naks->FindFirstOfKind(10), r);
    EXPECT_EQ(pos->Naks->FindFirstOfKind(20), nullptr);
    // Name and unit were not given to AddRow; the row gets them from its input.
    EXPECT_EQ(r->GetName(), QStringLiteral("Robotnicy"));
    EXPECT_EQ(r->GetUnitCode(), 149);
    EXPECT_EQ(r->GetLocalKind(), 1);
    EXPECT_GT(r->GetRmsInt(), 0);
}

// ---- Measurement lines ----

TEST_F(RowsTest, MeasurementLinesGiveUnitsAndQueueTheirPosition)
{
    auto* line = new TQ7Survay();
    line->Normative = 100;
    line->UnitCode = 50;
    // Add returns the index of the line, 0, unlike Add of the coefficients, which returns a count.
    EXPECT_EQ(pos->Survays->Add(line), 0);
    line->SetMeasured(250);   // no position yet: nothing queued
    EXPECT_EQ(pos->RecalcPending, 0);
    // The units are the measured value divided by Normative: 250 / 100 = 2.5.
    EXPECT_DOUBLE_EQ(line->GetUnits(), 2.5);
    line->Node = pos;
    // The same value again queues nothing even with a position set. Only the change to 300 does.
    line->SetMeasured(250);
    EXPECT_EQ(pos->RecalcPending, 0);
    line->SetMeasured(300);
    EXPECT_EQ(pos->RecalcPending, 1);

    line->Normative = 0;
    // A Normative of zero gives 0 units in place of a division by zero.
    EXPECT_EQ(line->GetUnits(), 0.0);

    // With true the text is filled with blanks to eight characters, with false it stays as short
    // as it is.
    EXPECT_EQ(pos->SurveyUnitText(1, true), QStringLiteral("m2      "));
    EXPECT_EQ(pos->SurveyUnitText(1, false), QStringLiteral("m2"));
    pos->Survays->Clear();
    EXPECT_EQ(pos->Survays->GetCount(), 0);
}

}
