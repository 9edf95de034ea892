// The calculation thread: started only with background calculation on, one queued position
// per wake, changes carried to every chapter, totals and VAT reported to the window on the
// GUI thread, faults told once without a box, cooperative nested suspension, and a clean
// stop before the document goes.
#include "calcthread_fixture.h"

#include <QRegularExpression>

#include <algorithm>

#include <thread>

using namespace calctest;

namespace {

// ---- The summary shared with the foreground ----

TEST(CalcTotalsTest, VatIsRoundedToGroszeAndGrossAdded)
{
    struct Case {
        const char* name;
        double value;   // złoty
        bool vat;
        float rate;
        int64_t vatRaw;
        int64_t grossRaw;
        const char* text;
        bool beyond = false;
    };
    const Case cases[] = {
        // 22 % of 1000.00 = 220.00; gross 1220.00.
        {"22 % of 1000", 1000.00, true, 22, 2200000, 12200000, "1000.00 / 1000.00 / 1220.00"},
        // 23 % of 0.05 = 0.0115 -> 0.01.
        {"small amount", 0.05, true, 23, 100, 600, "0.05 / 0.05 / 0.06"},
        // 1 % of 0.50 = 0.005 -> 0.01: a half grosz goes away from zero.
        {"half a grosz", 0.50, true, 1, 100, 5100, "0.50 / 0.50 / 0.51"},
        // 8 % of 12.34 = 0.9872 -> 0.99.
        {"8 %", 12.34, true, 8, 9900, 133300, "12.34 / 12.34 / 13.33"},
        // Without the flag: no VAT and two numbers only.
        {"no VAT flag", 1000.00, false, 22, 0, 0, "1000.00 / 1000.00"},
        // The largest rate doubles a net below half the largest amount, ...
        {"100 % of 400 000 000 000 000", 4e14, true, 100, 4000000000000000000, 8000000000000000000,
         "400000000000000.00 / 400000000000000.00 / 800000000000000.00"},
        // ... and a gross past the largest amount is told, not wrapped into a number below 0 (a
        // VAT rate of 1e20 % once did so to any net, without a word).
        {"100 % of 500 000 000 000 000", 5e14, true, 100, 0, 0,
         "500000000000000.00 / 500000000000000.00 / brutto przekracza największą kwotę", true},
        {"23 % of the largest amount", 922337203685477.00, true, 23, 0, 0,
         "922337203685477.00 / 922337203685477.00 / brutto przekracza największą kwotę", true},
        {"1e20 % of 1000", 1000.00, true, 1e20f, 0, 0, "1000.00 / 1000.00 / brutto przekracza największą kwotę", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TChgsRec set;
        InitCharges(set);
        set.VatRate = c.rate;
        if (c.vat)
            set.ChargeFlags |= ChgFlagVat;
        else
            ClearChargeFlag(set, ChgFlagVat);
        TChgsResults results;
        InitResults(results, set);
        results.Row(1).Base = c.value;       // R, its base counting in the value
        results.Row(1).RowTotal = c.value;
        const TQ7EstimateTotals t = CalcTotals(results, &set);
        EXPECT_EQ(t.TotalBase, std::llround(c.value * 10000));
        EXPECT_EQ(t.TotalValue, std::llround(c.value * 10000));
        EXPECT_EQ(t.VatRate, c.vat ? double(c.rate) : -1.0);
        EXPECT_EQ(t.VatAmount, c.vatRaw);
        EXPECT_EQ(t.GrossTotal, c.grossRaw);
        EXPECT_EQ(t.GrossBeyond, c.beyond);
        EXPECT_EQ(TotalsText(t), QString::fromUtf8(c.text));
        EXPECT_EQ(ShownValue(t), c.vat && !c.beyond ? c.grossRaw : t.TotalValue);
    }
}

// A direct cost or a net past the largest amount was converted to the 64-bit amount past its
// range (undefined; a number wrapped below 0 in practice): each is told in place of its number,
// and no gross is worked out of such a net. The title page gets no value then.
TEST(CalcTotalsTest, ASumPastTheLargestAmountIsToldInPlaceOfItsNumber)
{
    const QString base = QStringLiteral("koszty bezpośrednie przekraczają największą kwotę");
    const QString net = QStringLiteral("netto przekracza największą kwotę");
    const QString gross = QStringLiteral("brutto przekracza największą kwotę");
    const struct {
        const char* name;
        double base;    // złoty
        double total;   // of the row, counting in the value
        bool vat;
        QString text;
        std::optional<int64_t> shown;
    } cases[] = {
        {"both past it", 1e15, 1e15, true, base + QStringLiteral(" / ") + net + QStringLiteral(" / ") + gross, std::nullopt},
        {"both past it, no VAT", 1e15, 1e15, false, base + QStringLiteral(" / ") + net, std::nullopt},
        {"below it", -1e16, -1e16, false, base + QStringLiteral(" / ") + net, std::nullopt},
        // Overheads past it on a small cost.
        {"the net alone", 100, 1e30, true, QStringLiteral("100.00 / ") + net + QStringLiteral(" / ") + gross, std::nullopt},
        {"the net alone, no VAT", 100, 9.3e14, false, QStringLiteral("100.00 / ") + net, std::nullopt},
        // Negative overheads: the cost alone past it.
        {"the cost alone", 1e15, 100, false, base + QStringLiteral(" / 100.00"), int64_t(1000000)},
        {"the largest amount", 922337203685477.0, 922337203685477.0, false,
         QStringLiteral("922337203685477.00 / 922337203685477.00"), std::llround(922337203685477.0 * 10000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TChgsRec set;
        InitCharges(set);
        set.VatRate = 23;
        if (c.vat)
            set.ChargeFlags |= ChgFlagVat;
        else
            ClearChargeFlag(set, ChgFlagVat);
        TChgsResults results;
        InitResults(results, set);
        results.Row(1).Base = c.base;
        results.Row(1).RowTotal = c.total;
        const TQ7EstimateTotals t = CalcTotals(results, &set);
        EXPECT_EQ(TotalsText(t), c.text);
        EXPECT_EQ(ShownValue(t), c.shown);
        EXPECT_EQ(t.VatAmount, 0);
        EXPECT_EQ(t.GrossTotal, 0);
    }
}

TEST_F(CalcThreadTest, ValueTextsOfAPositionAndItsUnit)
{
    // Measured 4, labour 2 × 25.00 per unit: 4 × 50.00 = 200.00, 50.00 per unit.
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = Position(root, 4, 25.0, 2.0);
    pos->Recalculate();
    EXPECT_EQ(NodeValueText(*pos), QStringLiteral("200.00 / 200.00 zł"));
    EXPECT_EQ(UnitValueText(*pos), QStringLiteral("50.00 zł"));
    pos->Survays->GetItem(0)->Measured = 0;   // no unit value for a measurement of 0
    EXPECT_EQ(UnitValueText(*pos), QString());
    pos->Survays->GetItem(0)->Measured = 1e-7;
    EXPECT_EQ(UnitValueText(*pos), QString());
    // A value past the largest amount says so (it was converted past the range of an amount),
    // and so does a direct cost past it (it was shown as a number no amount holds).
    TQ7DatNode* huge = Position(root, 1, 5e14);
    AddPricedRow(huge, 20, QStringLiteral("1234567-1"), 5e14, 1.0);
    huge->Recalculate();
    EXPECT_EQ(NodeValueText(*huge),
              QStringLiteral("koszty bezpośrednie przekraczają największą kwotę / Wartość przekracza największą kwotę"));
    EXPECT_EQ(UnitValueText(*huge), QStringLiteral("Wartość przekracza największą kwotę"));
    // Overheads past it on a cost within it: the cost stands.
    TQ7DatNode* costly = Position(root, 1, 100.0);
    auto* own = new TChgsRec(*root->Charges);
    own->Item(1).IndirectCost = 1e15f;
    costly->SetOwnCharges(true);
    costly->SetCharges(own);
    costly->Recalculate();
    EXPECT_EQ(NodeValueText(*costly), QStringLiteral("100.00 / Wartość przekracza największą kwotę"));
}

// ---- Starting ----

TEST_F(CalcThreadTest, WithBackgroundCalculationOffTheThreadNeverRuns)
{
    MakeDocument(false);
    ASSERT_NE(Thread(), nullptr);
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = Position(root, 1, 100.0);
    data->ResumeCalc();
    Queue(pos);
    EXPECT_FALSE(Thread()->Started());
    EXPECT_EQ(pos->RecalcPending.load(), 1);
    EXPECT_EQ(counting.Recalcs.load(), 0);
    // The foreground takes the same road: 100.00 reaches the root.
    RecalculateQueued(*data);
    EXPECT_EQ(pos->RecalcPending.load(), 0);
    EXPECT_EQ(ResultsValue(root->Results), q7::Currency::fromInt(100));
}

TEST_F(CalcThreadTest, CreatedSuspendedAndStartedByTheFirstResume)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = Position(root, 1, 100.0);
    Queue(pos);
    EXPECT_FALSE(Thread()->Started());
    data->ResumeCalc();
    EXPECT_TRUE(Thread()->Started());
    ASSERT_TRUE(WaitFor([&] { return Drained(); }));
    EXPECT_EQ(ResultsValue(root->Results), q7::Currency::fromInt(100));
}

// ---- Passes ----

TEST_F(CalcThreadTest, ChangeOfAPositionRaisesEveryAncestorByTheDifference)
{
    TQ7TopNode* root = Root();
    TQ7TopNode* a = AddChapter(root, QStringLiteral("A"));
    TQ7TopNode* b = AddChapter(a, QStringLiteral("B"));
    TQ7DatNode* other = Position(root, 1, 30.0);
    TQ7DatNode* pos = Position(b, 1, 100.0);
    TQ7NakEx* row = pos->Naks->List.first();
    QueueAllPositions();
    data->ResumeCalc();
    ASSERT_TRUE(WaitFor([&] { return Drained(); }));
    ASSERT_TRUE(WaitFor([&] { return win.Status.value(2) == QStringLiteral("130.00 / 130.00"); }));
    EXPECT_EQ(ResultsValue(b->Results), q7::Currency::fromInt(100));
    EXPECT_EQ(ResultsValue(a->Results), q7::Currency::fromInt(100));
    EXPECT_EQ(ResultsValue(root->Results), q7::Currency::fromInt(130));
    EXPECT_EQ(ResultsValue(other->Results), q7::Currency::fromInt(30));

    // 100.00 -> 120.00: B, A and the root each gain exactly 20.00.
    {
        QMutexLocker locker(&data->Lock);
        row->Norm = 1.2;
        pos->SetRecalcPending(1);
    }
    ASSERT_TRUE(WaitFor([&] { return Drained(); }));
    ASSERT_TRUE(WaitFor([&] { return win.Status.value(2) == QStringLiteral("150.00 / 150.00"); }));
    EXPECT_EQ(ResultsValue(b->Results), q7::Currency::fromInt(120));
    EXPECT_EQ(ResultsValue(a->Results), q7::Currency::fromInt(120));
    EXPECT_EQ(ResultsValue(root->Results), q7::Currency::fromInt(150));
    // Back to waiting once nothing is left.
    EXPECT_TRUE(WaitFor([&] { return win.Status.value(1) == QStringLiteral("Stop"); }));
    // The panel of the position got its value and its unit value.
    const auto last = std::find_if(win.NodeValues.crbegin(), win.NodeValues.crend(),
                                   [&](const RecordingWindow::Values& v) { return v.Node == pos; });
    ASSERT_NE(last, win.NodeValues.crend());
    EXPECT_EQ(last->Value, QStringLiteral("120.00 / 120.00 zł"));
    EXPECT_EQ(last->Unit, QStringLiteral("120.00 zł"));
}

TEST_F(CalcThreadTest, ScaffoldingOfAPositionGainsItsChangeOfLabourHours)
{
    TQ7TopNode* root = Root();
    TQ7Scaf* scaf = data->Scafs->Add();
    scaf->Symbol = QStringLiteral("R1");
    scaf->Workers = 2;
    TQ7DatNode* pos = Position(root, 3, 20.0, 1.5);   // 3 × 1.5 = 4.5 labour hours
    {
        QMutexLocker locker(&data->Lock);
        pos->ScafSymbol = QStringLiteral("R1");
    }
    Queue(pos);
    data->ResumeCalc();
    ASSERT_TRUE(WaitFor([&] { return Drained() && !win.ScafUpdates.isEmpty(); }));
    data->SuspendCalc();
    EXPECT_DOUBLE_EQ(scaf->LabourHours, 4.5);
    EXPECT_EQ(win.ScafUpdates.first(), scaf);
    // 4.5 -> 6 hours: the entry gains the difference, 1.5.
    pos->Naks->List.first()->Norm = 2;
    Queue(pos);
    data->ResumeCalc();
    ASSERT_TRUE(WaitFor([&] { return Drained(); }));
    data->SuspendCalc();
    EXPECT_DOUBLE_EQ(scaf->LabourHours, 6.0);
    data->ResumeCalc();
}

// The time position stands before its users: team of 2, w 0.5, labour at the rate of R
// (default overheads, labour-rate flag on), 25.00 per hour.
class ScaffoldOrderTest : public CalcThreadTest {
protected:
    void Build()
    {
        QMutexLocker locker(&data->Lock);
        root = MakeRoot();
        ASSERT_TRUE(ChargeFlag(*root->Charges, ChgFlagLabourRate));
        root->Charges->Item(1).Rate = 25;
        scaf = data->Scafs->Add();
        scaf->Symbol = QStringLiteral("R1");
        scaf->Workers = 2;
        scaf->W = 0.5;
        timePos = Position(root, 1, 3.0, 1.0, 40, QStringLiteral("12345-2"));
        timeRow = timePos->Naks->List.first();
        timeRow->SetScaffoldTime(true);
        userA = Position(root, 4, 10.0, 2.0);     // 4 × 2 = 8 h
        userB = Position(root, 3, 10.0, 1.5);     // 3 × 1.5 = 4.5 h
        for (TQ7DatNode* p : {timePos, userA, userB}) {
            p->ScafSymbol = QStringLiteral("R1");
            scaf->Users.append(p);
        }
        // Labour priced from the rate, not fixed.
        for (TQ7DatNode* p : {userA, userB})
            p->Naks->List.first()->SetPriceFixed(false);
    }
    double TimeQuantity()
    {
        QMutexLocker locker(&data->Lock);
        return timeRow->Quantity;
    }

    TQ7TopNode* root = nullptr;
    TQ7Scaf* scaf = nullptr;
    TQ7DatNode* timePos = nullptr;
    TQ7NakEx* timeRow = nullptr;
    TQ7DatNode* userA = nullptr;
    TQ7DatNode* userB = nullptr;
};

TEST_F(ScaffoldOrderTest, TimePositionBeforeItsUsersGetsTheWholeRunStandingTimeOnTheThread)
{
    Build();
    QueueAllPositions();
    data->ResumeCalc();
    ASSERT_TRUE(WaitFor([&] { return Drained(); }));
    data->SuspendCalc();
    // 8 + 4.5 = 12.5 h / 2 / 0.5 = 12.5 h standing at 3.00 = 37.50; labour 12.5 h × 25.00 = 312.50.
    EXPECT_DOUBLE_EQ(TimeQuantity(), 12.5);
    const TQ7EstimateTotals onThread = CalcTotalsOf(*root);
    EXPECT_EQ(onThread.TotalBase, 3500000);
    data->ResumeCalc();
    EXPECT_EQ(onThread, WholeRunTotals());

    // A user's hours change: 8 -> 12 h, so 16.5 h standing. Only the user is queued; the
    // time position follows.
    {
        QMutexLocker locker(&data->Lock);
        userA->Naks->List.first()->Norm = 3;
        userA->SetRecalcPending(1);
    }
    ASSERT_TRUE(WaitFor([&] { return Drained() && TimeQuantity() == 16.5; }));
    data->SuspendCalc();
    const TQ7EstimateTotals changed = CalcTotalsOf(*root);
    EXPECT_EQ(changed.TotalBase, 4620000);   // 16.5 × 25.00 + 16.5 × 3.00 = 462.00
    data->ResumeCalc();
    EXPECT_EQ(changed, WholeRunTotals());
    EXPECT_TRUE(win.Messages.isEmpty()) << win.Messages.join(u'|').toStdString();
}

TEST_F(ScaffoldOrderTest, TimePositionBeforeItsUsersGetsTheWholeRunStandingTimeInTheForeground)
{
    MakeDocument(false);
    Build();
    QueueAllPositions();
    RecalculateQueued(*data);
    EXPECT_DOUBLE_EQ(TimeQuantity(), 12.5);
    const TQ7EstimateTotals first = CalcTotalsOf(*root);
    EXPECT_EQ(first, WholeRunTotals());
    // 4.5 -> 6 h on the second user: 14 h standing, the time position recalculated by the
    // same call though it stands first.
    userB->Naks->List.first()->Norm = 2;
    Queue(userB);
    RecalculateQueued(*data);
    EXPECT_DOUBLE_EQ(TimeQuantity(), 14);
    EXPECT_TRUE(Drained());
    EXPECT_EQ(CalcTotalsOf(*root), WholeRunTotals());
}

// Every position on a scaffolding: R1 (team of 2, w 0.5) and R2 (team of 3, w 0.8), each
// with one position taking its standing time, R1's standing first, R2's among its users.
// Labour at the rate of R, 25.00 per hour.
class EveryPositionOnScaffoldingTest : public CalcThreadTest {
protected:
    void Build()
    {
        QMutexLocker locker(&data->Lock);
        root = MakeRoot();
        root->Charges->Item(1).Rate = 25;
        r1 = AddScaf(QStringLiteral("R1"), 2, 0.5);
        r2 = AddScaf(QStringLiteral("R2"), 3, 0.8);
        time1 = TimePosition(r1, 3.0);
        userA = User(r1, 4, 2.0);     // 8 h
        userB = User(r2, 3, 1.5);     // 4.5 h
        userC = User(r1, 5, 1.0);     // 5 h
        time2 = TimePosition(r2, 6.0);
        userD = User(r2, 2, 2.0);     // 4 h
    }
    TQ7Scaf* AddScaf(const QString& symbol, int workers, double w)
    {
        TQ7Scaf* scaf = data->Scafs->Add();
        scaf->Symbol = symbol;
        scaf->Workers = workers;
        scaf->W = w;
        return scaf;
    }
    void Join(TQ7DatNode* pos, TQ7Scaf* scaf)
    {
        pos->ScafSymbol = scaf->Symbol;
        scaf->Users.append(pos);
    }
    TQ7DatNode* TimePosition(TQ7Scaf* scaf, double price)
    {
        TQ7DatNode* pos = Position(root, 1, price, 1.0, 40, QStringLiteral("12345-2"));
        pos->Naks->List.first()->SetScaffoldTime(true);
        Join(pos, scaf);
        return pos;
    }
    TQ7DatNode* User(TQ7Scaf* scaf, double measured, double norm)
    {
        TQ7DatNode* pos = Position(root, measured, 10.0, norm);
        pos->Naks->List.first()->SetPriceFixed(false);   // at the rate
        Join(pos, scaf);
        return pos;
    }
    double Standing(TQ7DatNode* timePosition)
    {
        QMutexLocker locker(&data->Lock);
        return timePosition->Naks->List.first()->Quantity;
    }
    // Each of the given positions recalculated once, no other.
    void ExpectOnce(const QList<TQ7DatNode*>& positions)
    {
        const QHash<const TQ7DatNode*, int> counts = counting.PerPosition();
        EXPECT_EQ(counts.size(), positions.size());
        for (TQ7DatNode* pos : positions)
            EXPECT_EQ(counts.value(pos), 1) << pos->Title.toStdString() << " " << pos->Id;
    }
    QList<TQ7DatNode*> All() const { return {time1, userA, userB, userC, time2, userD}; }

    TQ7TopNode* root = nullptr;
    TQ7Scaf* r1 = nullptr;
    TQ7Scaf* r2 = nullptr;
    TQ7DatNode *time1 = nullptr, *userA = nullptr, *userB = nullptr, *userC = nullptr, *time2 = nullptr,
               *userD = nullptr;
};

// R1: 8 + 5 = 13 h / 2 / 0.5 = 13 h standing at 3.00 = 39.00. R2: 4.5 + 4 = 8.5 h / 3 / 0.8 =
// 3.541(6) h standing at 6.00 = 21.25. Labour 21.5 h at 25.00 = 537.50. Direct costs 597.75.
constexpr int64_t kEveryPositionBase = 5977500;

TEST_F(EveryPositionOnScaffoldingTest, WholeQueueCalculatesEachPositionOnceInTheForeground)
{
    MakeDocument(false);
    Build();
    QueueAllPositions();
    counting.ClearCounts();
    RecalculateQueued(*data);
    EXPECT_TRUE(Drained());
    ExpectOnce(All());
    EXPECT_DOUBLE_EQ(Standing(time1), 13);
    EXPECT_DOUBLE_EQ(Standing(time2), 8.5 / 3 / 0.8);
    const TQ7EstimateTotals totals = CalcTotalsOf(*root);
    EXPECT_EQ(totals.TotalBase, kEveryPositionBase);
    EXPECT_EQ(totals, WholeRunTotals());

    // A user's hours change (8 -> 12 h): that user and its scaffolding's standing, once each.
    counting.ClearCounts();
    userA->Naks->List.first()->Norm = 3;
    Queue(userA);
    RecalculateQueued(*data);
    ExpectOnce({userA, time1});
    EXPECT_DOUBLE_EQ(Standing(time1), 17);
    EXPECT_EQ(CalcTotalsOf(*root).TotalBase, kEveryPositionBase + 4 * 250000 + 4 * 30000);
    EXPECT_EQ(CalcTotalsOf(*root), WholeRunTotals());
}

TEST_F(EveryPositionOnScaffoldingTest, WholeQueueCalculatesEachPositionOnceOnTheThread)
{
    Build();
    QueueAllPositions();
    counting.ClearCounts();
    data->ResumeCalc();
    ASSERT_TRUE(WaitFor([&] { return Drained() && counting.PerPosition().size() == All().size(); }));
    // Passes left over find nothing more to do.
    ASSERT_TRUE(WaitFor([&] { return Drained() && data->Semaphore.available() == 0; }));
    data->SuspendCalc();
    ExpectOnce(All());
    EXPECT_DOUBLE_EQ(Standing(time1), 13);
    EXPECT_DOUBLE_EQ(Standing(time2), 8.5 / 3 / 0.8);
    const TQ7EstimateTotals totals = CalcTotalsOf(*root);
    EXPECT_EQ(totals.TotalBase, kEveryPositionBase);
    data->ResumeCalc();
    EXPECT_EQ(totals, WholeRunTotals());
    EXPECT_TRUE(win.Messages.isEmpty()) << win.Messages.join(u'|').toStdString();
}

// The users of one scaffolding calculated while the window is busy elsewhere: its row is
// refreshed once for all of them, not once per user (it may list every one of them).
TEST_F(EveryPositionOnScaffoldingTest, AScaffoldingIsRefreshedOnceForTheReportsWaitingTogether)
{
    Build();
    QueueAllPositions();
    data->ResumeCalc();
    // No report is delivered meanwhile: the thread never waits for the window.
    QElapsedTimer timer;
    timer.start();
    while (!(Drained() && data->Semaphore.available() == 0) && timer.elapsed() < 60000)
        QThread::yieldCurrentThread();
    data->SuspendCalc();
    ASSERT_TRUE(Drained());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(win.ScafUpdates.count(r1), 1);
    EXPECT_EQ(win.ScafUpdates.count(r2), 1);
    data->ResumeCalc();
}

// ---- Window state stays on the GUI thread ----

class ThreadRecordingWindow : public RecordingWindow {
public:
    std::atomic<int> OffGuiCalls{0};
    std::thread::id Gui = std::this_thread::get_id();
    void SetStatusText(int panel, const QString& text) override
    {
        if (std::this_thread::get_id() != Gui)
            ++OffGuiCalls;
        RecordingWindow::SetStatusText(panel, text);
    }
};

TEST_F(CalcThreadTest, LabourPricedFromTheRateMarksTheDocumentOnTheGuiThread)
{
    ThreadRecordingWindow gui;
    data->SetChild(&gui);
    TQ7DatNode* pos = nullptr;
    {
        QMutexLocker locker(&data->Lock);
        TQ7TopNode* root = MakeRoot();   // labour-rate flag on
        root->Charges->Item(1).Rate = 30;
        pos = Position(root, 2, 10.0, 1.0);
        pos->Naks->List.first()->SetPriceFixed(false);
    }
    data->SetModified(false);
    Queue(pos);
    data->ResumeCalc();
    ASSERT_TRUE(WaitFor([&] { return Drained() && gui.Status.value(0) == QStringLiteral("Zmieniony"); }));
    data->SuspendCalc();
    // 2 h at the rate 30.00 = 60.00; the row's new price marked the document.
    EXPECT_EQ(pos->Naks->List.first()->Value, q7::Currency::fromInt(60));
    EXPECT_TRUE(data->IsModified());
    EXPECT_EQ(gui.OffGuiCalls.load(), 0);
    data->SetChild(&win);   // held: no report reaches the window going out of scope
}

// The calculation the opening of an estimate asks for gives its rows what a calculation gives
// them (here the labour rows' prices from the overheads' rate), on the thread as in the
// foreground, and that marks nothing modified. An edit made before the thread gets to the
// queue, or while its first pass runs, marks the estimate all the same.
TEST_F(CalcThreadTest, OpeningCalculationMarksNothingButAnEditMadeMeanwhileDoes)
{
    enum class Edit { None, BeforeTheThreadRuns, WhileTheFirstPassRuns };
    struct Case {
        const char* name;
        Edit edit;
        bool modified;
    };
    const Case cases[] = {
        {"untouched", Edit::None, false},
        {"edited before the thread runs", Edit::BeforeTheThreadRuns, true},
        {"edited while the first pass runs", Edit::WhileTheFirstPassRuns, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDocument(true);
        win.Status.clear();
        QList<TQ7NakEx*> rows;
        {
            QMutexLocker locker(&data->Lock);
            TQ7TopNode* root = MakeRoot();   // labour priced from the rate
            root->Charges->Item(1).Rate = 30;
            for (int i = 0; i < 4; ++i) {
                TQ7NakEx* row = Position(root, 2, 10.0, 1.0)->Naks->List.first();
                row->SetPriceFixed(false);
                rows << row;
            }
        }
        // As the window leaves an estimate it has read.
        QueueOpeningCalculation(*data);
        data->SetModified(false);
        // The price of the last row typed in, as the inputs grid takes it: the thread held
        // outside its pass.
        const auto edit = [&] {
            CalcSuspension suspension(data.get());
            QMutexLocker locker(&data->Lock);
            rows.last()->SetPriceFixed(true);
            rows.last()->SetPrice(q7::Currency::fromInt(12));
        };
        std::atomic<bool> passRuns{false};
        std::atomic<bool> editing{false};
        // However the case ends, the gate lets the thread go and is taken away before its flags.
        struct Ungate {
            std::function<void()> run;
            ~Ungate() { run(); }
        } ungate{[&] {
            editing = true;
            data->SuspendCalc();
            counting.Gate = nullptr;
            data->ResumeCalc();
        }};
        if (c.edit == Edit::WhileTheFirstPassRuns) {
            counting.Gate = [&] {
                if (passRuns.exchange(true))
                    return;
                while (!editing)
                    std::this_thread::yield();
            };
        }
        if (c.edit == Edit::BeforeTheThreadRuns)
            edit();
        data->ResumeCalc();
        if (c.edit == Edit::WhileTheFirstPassRuns) {
            ASSERT_TRUE(WaitFor([&] { return passRuns.load(); }));
            editing = true;
            edit();
        }
        // A pass for every wake, and the reports of the passes delivered.
        ASSERT_TRUE(WaitFor([&] {
            const int64_t passes = Thread()->PassCount();
            return passes == data->ReleaseCount();
        }));
        data->SuspendCalc();
        EXPECT_EQ(data->IsModified(), c.modified);
        EXPECT_EQ(win.Status.value(0), c.modified ? QStringLiteral("Zmieniony") : QString());
        // 2 h at the rate 30.00 = 60.00; the edited row at its own 12.00.
        for (TQ7NakEx* row : std::as_const(rows)) {
            const bool edited = c.edit != Edit::None && row == rows.last();
            EXPECT_EQ(row->Value, q7::Currency::fromInt(edited ? 24 : 60));
            EXPECT_EQ(row->GetPriceFixed(), edited);
        }
        data->ResumeCalc();
    }
}

TEST_F(CalcThreadTest, ThreeEditsOfOnePositionRecalculateItOnce)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = Position(root, 1, 10.0);
    // Making the position queued it once already; three edits add three releases.
    const int before = data->Semaphore.available();
    Queue(pos, 3);
    EXPECT_EQ(data->Semaphore.available(), before + 3);
    data->ResumeCalc();
    ASSERT_TRUE(WaitPasses(before + 3));
    EXPECT_EQ(counting.Recalcs.load(), 1);
    EXPECT_EQ(pos->RecalcPending.load(), 0);
    EXPECT_EQ(data->Semaphore.available(), 0);
    EXPECT_EQ(ResultsValue(root->Results), q7::Currency::fromInt(10));
}

TEST_F(CalcThreadTest, VatTotalsInTheStatusBar)
{
    TQ7TopNode* root = Root();
    root->Charges->ChargeFlags |= ChgFlagVat;
    root->Charges->VatRate = 22;
    Queue(Position(root, 2, 500.0));   // 2 × 500.00 = 1000.00
    data->ResumeCalc();
    ASSERT_TRUE(WaitFor([&] { return win.Status.value(2) == QStringLiteral("1000.00 / 1000.00 / 1220.00"); }));
}

TEST_F(CalcThreadTest, PositionWithMeasurementZeroShowsNoUnitValue)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = Position(root, 0, 100.0);
    Queue(pos);
    data->ResumeCalc();
    ASSERT_TRUE(WaitFor([&] { return Drained() && !win.NodeValues.isEmpty(); }));
    EXPECT_EQ(win.NodeValues.first().Node, pos);
    EXPECT_EQ(win.NodeValues.first().Value, QStringLiteral("0.00 / 0.00 zł"));
    EXPECT_EQ(win.NodeValues.first().Unit, QString());
}

TEST_F(CalcThreadTest, TitlePageValueIsSetOncePerChangeOfTheEstimateValue)
{
    SetSetting(QStringLiteral("Beta"), QStringLiteral("1"));
    CountingTitleDoc doc;
    doc.Fields.insert(QStringLiteral("KOSZTORYS_WARTOSC"), QVariant(0.0));
    win.Doc = &doc;
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = Position(root, 1, 100.0);
    Queue(pos);
    data->ResumeCalc();
    ASSERT_TRUE(WaitPasses(1));
    EXPECT_EQ(doc.Sets, 1);
    EXPECT_DOUBLE_EQ(doc.Fields.value(QStringLiteral("KOSZTORYS_WARTOSC")).toDouble(), 100.0);
    // Inside the bracket that keeps what is being typed and resumes the edit.
    EXPECT_EQ(doc.Calls, QStringList({QStringLiteral("store"), QStringLiteral("set KOSZTORYS_WARTOSC"),
                                      QStringLiteral("recalculate"), QStringLiteral("restart")}));
    // A queued chapter refreshes the totals on every pass that meets it: same value, no set.
    Queue(root, 2);
    ASSERT_TRUE(WaitPasses(3));
    EXPECT_EQ(doc.Sets, 1);
    {
        QMutexLocker locker(&data->Lock);
        pos->Naks->List.first()->Norm = 2;
        pos->SetRecalcPending(1);
    }
    ASSERT_TRUE(WaitFor([&] { return doc.Sets == 2; }));
    EXPECT_DOUBLE_EQ(doc.Fields.value(QStringLiteral("KOSZTORYS_WARTOSC")).toDouble(), 200.0);
    win.Doc = nullptr;
}

// A net past the largest amount reached the status bar and the title page as a number wrapped
// far below 0: the totals say so, and the title page's value is left empty until the estimate
// has a value again.
TEST_F(CalcThreadTest, ANetPastTheLargestAmountIsToldAndTheTitlePageGetsNoNumber)
{
    SetSetting(QStringLiteral("Beta"), QStringLiteral("1"));
    CountingTitleDoc doc;
    doc.Fields.insert(QStringLiteral("KOSZTORYS_WARTOSC"), QVariant(0.0));
    win.Doc = &doc;
    TQ7TopNode* root = Root();
    ClearChargeFlag(*root->Charges, ChgFlagVat);
    TQ7DatNode* a = Position(root, 1, 5e14);
    TQ7DatNode* b = Position(root, 1, 5e14);
    QueueAllPositions();
    data->ResumeCalc();
    const QString told = QStringLiteral("koszty bezpośrednie przekraczają największą kwotę / netto przekracza największą kwotę");
    ASSERT_TRUE(WaitFor([&] { return Drained() && win.Status.value(2) == told; })) << win.Status.value(2).toStdString();
    ASSERT_TRUE(WaitFor([&] { return !doc.Fields.value(QStringLiteral("KOSZTORYS_WARTOSC")).isValid(); }))
        << doc.Fields.value(QStringLiteral("KOSZTORYS_WARTOSC")).toDouble();
    const int sets = doc.Sets;
    // Within the range again, the value returns.
    {
        QMutexLocker locker(&data->Lock);
        b->Naks->List.first()->Norm = 0.5;
        b->SetRecalcPending(1);
    }
    ASSERT_TRUE(WaitFor([&] { return win.Status.value(2) == QStringLiteral("750000000000000.00 / 750000000000000.00"); }))
        << win.Status.value(2).toStdString();
    ASSERT_TRUE(WaitFor([&] { return doc.Sets == sets + 1; }));
    EXPECT_DOUBLE_EQ(doc.Fields.value(QStringLiteral("KOSZTORYS_WARTOSC")).toDouble(), 75e13);
    EXPECT_EQ(ResultsValue(a->Results), q7::Currency::fromInt(500000000000000));
    win.Doc = nullptr;
}

// An input whose quantity × price passes the largest amount (200 000 000 000 000 zł for 5,625)
// failed its position's calculation on the thread: the position stayed queued with its other
// rows as they were, and the totals showed the estimate without it. Its value is told, and so
// are the position's and the estimate's totals, with the other rows calculated; mended, the
// totals are exact again.
TEST_F(CalcThreadTest, AnInputPastTheLargestAmountIsToldInPlaceOfTheTotals)
{
    TQ7TopNode* root = Root();
    TQ7TopNode* chapter = AddChapter(root, QStringLiteral("A"));
    Position(root, 5.625, 45.5);   // 255.94
    TQ7DatNode* pos = Position(chapter, 5.625, 40.0);   // 225.00
    TQ7NakEx* far = AddPricedRow(pos, 20, QStringLiteral("1234567-1"), 2e14, 1.0);
    TQ7NakEx* after = AddPricedRow(pos, 40, QStringLiteral("12345-2"), 4.0, 1.0);   // 22.50
    QueueAllPositions();
    data->ResumeCalc();
    const QString told = QStringLiteral("koszty bezpośrednie przekraczają największą kwotę / netto przekracza największą kwotę");
    ASSERT_TRUE(WaitFor([&] { return Drained() && win.Status.value(2) == told; })) << win.Status.value(2).toStdString();
    data->SuspendCalc();
    {
        QMutexLocker locker(&data->Lock);
        EXPECT_TRUE(far->ValueBeyond);
        EXPECT_EQ(far->Value.raw(), 0);
        EXPECT_EQ(pos->Naks->List.first()->Value, q7::Currency::fromInt(225));
        EXPECT_EQ(after->Value, q7::Currency::fromDouble(22.5));
        EXPECT_TRUE(NodeValueText(*pos).endsWith(QStringLiteral(" / Wartość przekracza największą kwotę")));
        for (const TQ7Node* node : {static_cast<const TQ7Node*>(pos), static_cast<const TQ7Node*>(chapter),
                                    static_cast<const TQ7Node*>(root)})
            EXPECT_TRUE(CalcTotalsOf(*node).ValueBeyond);
    }
    data->ResumeCalc();
    // What the window got for the position: its value and its unit value told.
    const auto shown = std::find_if(win.NodeValues.crbegin(), win.NodeValues.crend(),
                                    [&](const RecordingWindow::Values& v) { return v.Node == pos; });
    ASSERT_NE(shown, win.NodeValues.crend());
    EXPECT_TRUE(shown->Value.endsWith(QStringLiteral(" / Wartość przekracza największą kwotę"))) << shown->Value.toStdString();
    EXPECT_EQ(shown->Unit, QStringLiteral("Wartość przekracza największą kwotę"));
    EXPECT_TRUE(win.Messages.isEmpty()) << win.Messages.join(u'|').toStdString();

    // Mended: 225.00 + 10.00 × 5,625 + 22.50 = 303.75 in A, with 255.94 559.69 in all.
    {
        QMutexLocker locker(&data->Lock);
        far->Price = q7::Currency::fromInt(10);
        pos->SetRecalcPending(1);
    }
    ASSERT_TRUE(WaitFor([&] { return win.Status.value(2) == QStringLiteral("559.69 / 559.69"); }))
        << win.Status.value(2).toStdString();
    data->SuspendCalc();
    QMutexLocker locker(&data->Lock);
    EXPECT_FALSE(far->ValueBeyond);
    EXPECT_EQ(ResultsValue(chapter->Results), q7::Currency::fromDouble(303.75));
    EXPECT_NEAR(ResultsBaseSum(root->Results), 559.69, 1e-6);
    locker.unlock();
    data->ResumeCalc();
}

// ---- Faults ----

TEST_F(CalcThreadTest, FailingPositionIsReportedOnceAndStaysQueued)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* good = Position(root, 1, 10.0);
    TQ7DatNode* bad;
    {
        QMutexLocker locker(&data->Lock);
        bad = AddPosition(root, QStringLiteral("Bez obmiaru"));   // no measurement line
        AddPricedRow(bad, 10, QStringLiteral("999-1"), 10.0, 1.0);
    }
    Queue(bad, 3);
    Queue(good);
    data->ResumeCalc();
    ASSERT_TRUE(WaitPasses(4));
    EXPECT_GT(bad->RecalcPending.load(), 0);
    EXPECT_EQ(good->RecalcPending.load(), 0);
    ASSERT_EQ(win.Messages.size(), 1) << win.Messages.join(u'|').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\S")).match(win.Messages.first()).hasMatch())
        << win.Messages.first().toStdString();
    // The message names the position it is about.
    EXPECT_TRUE(win.Messages.first().endsWith(QStringLiteral("Pozycja nie ma obmiaru [") + bad->GetCaption() + u']'))
        << win.Messages.first().toStdString();
    EXPECT_TRUE(prompts->boxes.isEmpty());
    // Mended, the position is calculated on the next wake.
    AddLine(bad, 1);
    Queue(bad);
    ASSERT_TRUE(WaitFor([&] { return bad->RecalcPending.load() == 0; }));
    EXPECT_EQ(win.Messages.size(), 1);
}

TEST_F(CalcThreadTest, CalculationMessagesGoToTheMessageListOnceNeverToABox)
{
    TQ7TopNode* root = Root();
    // A labour row marked X: the results table has no row RX.
    TQ7DatNode* pos = Position(root, 1, 10.0, 1.0, 10, QStringLiteral("999-1"), u'X');
    Queue(pos);
    data->ResumeCalc();
    ASSERT_TRUE(WaitFor([&] { return Drained() && counting.Recalcs.load() == 1; }));
    Queue(pos);
    ASSERT_TRUE(WaitFor([&] { return Drained() && counting.Recalcs.load() == 2; }));
    EXPECT_TRUE(prompts->boxes.isEmpty());
    ASSERT_EQ(win.Messages.size(), 1) << win.Messages.join(u'|').toStdString();
    EXPECT_TRUE(win.Messages.first().contains(QStringLiteral("RX"))) << win.Messages.first().toStdString();

    // The same calculation in the foreground shows its box there.
    data->SuspendCalc();
    pos->Recalculate();
    data->ResumeCalc();
    EXPECT_FALSE(prompts->boxes.isEmpty());
}

// ---- Suspension ----

TEST_F(CalcThreadTest, SuspensionNestsAndHoldsTheThreadOutsideItsPass)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = Position(root, 1, 10.0);
    data->ResumeCalc();
    ASSERT_TRUE(WaitFor([&] { return Drained() && data->Semaphore.available() == 0; }));
    const int base = counting.Recalcs.load();
    data->SuspendCalc();
    data->SuspendCalc();
    Queue(pos);
    // The thread takes the wake-up but may not begin a pass while suspended.
    ASSERT_TRUE(WaitFor([&] { return data->Semaphore.available() == 0; }));
    EXPECT_EQ(pos->RecalcPending.load(), 1);
    data->ResumeCalc();   // one of two: still suspended
    EXPECT_EQ(data->SuspendCount(), 1);
    EXPECT_EQ(pos->RecalcPending.load(), 1);
    EXPECT_EQ(counting.Recalcs.load(), base);
    data->ResumeCalc();
    ASSERT_TRUE(WaitFor([&] { return Drained(); }));
    EXPECT_EQ(counting.Recalcs.load(), base + 1);
}

TEST_F(CalcThreadTest, SuspendReturnsOnlyOnceThePassInProgressHasEnded)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = Position(root, 1, 10.0);
    std::atomic<bool> entered{false};
    std::atomic<bool> proceed{false};
    counting.Gate = [&] {
        entered = true;
        while (!proceed)
            std::this_thread::yield();
    };
    Queue(pos);
    data->ResumeCalc();
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    // Another thread asks for the suspension while the pass is inside the calculation.
    std::atomic<bool> suspended{false};
    std::atomic<int> pendingWhenSuspended{-1};
    std::thread suspender([&] {
        data->SuspendCalc();
        pendingWhenSuspended = pos->RecalcPending.load();
        suspended = true;
    });
    proceed = true;
    suspender.join();
    EXPECT_TRUE(suspended.load());
    // By the time Suspend returned, the pass had finished the position.
    EXPECT_EQ(pendingWhenSuspended.load(), 0);
    counting.Gate = nullptr;
    data->ResumeCalc();
}

// ---- Stopping ----

TEST_F(CalcThreadTest, DocumentStopsAndJoinsItsThreadBeforeItIsFreed)
{
    TQ7TopNode* root = Root();
    for (int i = 0; i < 40; ++i)
        Position(root, 1 + i, 10.0);
    QueueAllPositions();
    data->ResumeCalc();
    ASSERT_TRUE(WaitFor([&] { return counting.Recalcs.load() > 0; }));
    data.reset();   // joins the thread; its pending reports are dropped with it
    const int writes = win.StatusWrites;
    const int values = int(win.NodeValues.size());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(win.StatusWrites, writes);
    EXPECT_EQ(win.NodeValues.size(), values);
}

}
