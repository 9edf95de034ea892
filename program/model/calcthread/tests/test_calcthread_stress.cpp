// The same estimate gives the same totals on the thread, in the foreground and in one
// whole-estimate run, also while the GUI side keeps editing positions under Lock. The
// estimate has the default overheads: labour takes its price from the rates of R and RP.
#include "calcthread_fixture.h"

#include <QRandomGenerator>

using namespace calctest;

namespace {

class CalcIdentityTest : public CalcThreadTest {
protected:
    // Root (default set with the labour rates, overheads on labour and materials, VAT 23)
    // with a chapter of its own set, positions with R, M and S rows, labour rows priced from
    // the rate (one marked), one labour row at a fixed price and a consumption row.
    void BuildEstimate()
    {
        QMutexLocker locker(&data->Lock);
        lookup.Put(20, QStringLiteral("2000002-1"), QStringLiteral("Stal"), 33);
        TQ7TopNode* root = MakeRoot();
        TChgsRec& set = *root->Charges;
        EXPECT_TRUE(ChargeFlag(set, ChgFlagLabourRate));
        set.ChargeFlags |= ChgFlagVat;
        set.VatRate = 23;
        set.Item(1).Rate = 23.5f;        // R: 23.50 per hour
        set.Item(1).IndirectCost = 70;   // R: Kp 70 %
        set.Item(1).Profit = 12;         // R: Z 12 %
        set.Item(2).PurchaseCost = 5;    // M: Kz 5 %
        set.Item(2).Profit = 12;
        set.Item(3).IndirectCost = 70;   // S: Kp 70 %
        AddCharge(set, QStringLiteral("RP"), true);
        set.Item(4).Rate = 26.2f;        // RP: the marked labour

        TQ7TopNode* a = AddChapter(root, QStringLiteral("Roboty ziemne"));
        TQ7TopNode* b = AddChapter(root, QStringLiteral("Konstrukcja"));
        auto* own = new TChgsRec(set);
        own->Item(1).IndirectCost = 65;
        own->Item(2).PurchaseCost = 8;
        b->SetOwnCharges(true);
        b->SetCharges(own);
        TQ7TopNode* b1 = AddChapter(b, QStringLiteral("Stropy"));

        TQ7DatNode* p1 = Position(a, 12.5, 18.40, 1.35);
        AddPricedRow(p1, 20, QStringLiteral("1234567-1"), 385.20, 0.0124);
        AddPricedRow(p1, 40, QStringLiteral("12345-2"), 96.15, 0.082);
        TQ7DatNode* p2 = Position(a, 240, 22.10, 0.44);
        AddRow(p2, 10, QStringLiteral("111-1"), 24.75, 0.105, u'P');
        TQ7DatNode* p3 = Position(b1, 37.25, 23.05, 2.6);
        AddPricedRow(p3, 20, QStringLiteral("2000002-1"), 4.87, 104.0);
        TQ7NakEx* consumption = AddPricedRow(p3, 20, QStringLiteral("2000001-0"), 62.0, 3.5);
        consumption->SetConsumption(true);
        TQ7DatNode* p4 = Position(b, 3, 1250.00, 1.0, 40, QStringLiteral("12345-2"));
        AddRow(p4, 10, QStringLiteral("999-1"), 19.30, 16.0);
        Position(root, 1, 850.00, 1.0, 20, QStringLiteral("2000002-1"));
    }

    QList<TQ7DatNode*> Positions()
    {
        QMutexLocker locker(&data->Lock);
        QList<TQ7DatNode*> out;
        for (TQ7Node* n : std::as_const(data->Nodes->List)) {
            if (n->Kind == NodeKindPosition && n->Parent)
                out.append(static_cast<TQ7DatNode*>(n));
        }
        return out;
    }

    // Waits until nothing is queued, then holds the thread so the totals stand still.
    TQ7EstimateTotals SettledThreadTotals()
    {
        EXPECT_TRUE(WaitFor([&] { return Drained(); }));
        data->SuspendCalc();
        const TQ7EstimateTotals t = CalcTotalsOf(*data->Nodes->Root);
        data->ResumeCalc();
        return t;
    }
};

TEST_F(CalcIdentityTest, ThreadForegroundAndWholeRunGiveTheSameTotals)
{
    BuildEstimate();
    QueueAllPositions();
    data->ResumeCalc();
    const TQ7EstimateTotals onThread = SettledThreadTotals();
    EXPECT_GT(onThread.TotalValue, onThread.TotalBase);   // the overheads took part
    EXPECT_GT(onThread.VatAmount, 0);

    const TQ7EstimateTotals whole = WholeRunTotals();
    EXPECT_EQ(onThread, whole);

    // The foreground: every position recalculated again by the window's road.
    data->SuspendCalc();
    QueueAllPositions();
    RecalculateQueued(*data);
    EXPECT_EQ(CalcTotalsOf(*data->Nodes->Root), whole);
    // The chapters hold the sums of their positions.
    for (TQ7Node* chapter : data->Nodes->Root->Children) {
        if (chapter->Kind != NodeKindChapter)
            continue;
        TChgsResults sum;
        ClearResults(sum);
        QList<TQ7Node*> stack = chapter->Children;
        while (!stack.isEmpty()) {
            TQ7Node* n = stack.takeLast();
            if (n->Kind == NodeKindPosition)
                AddResults(sum, 1, n->Results);
            stack.append(n->Children);
        }
        EXPECT_EQ(ResultsValue(chapter->Results), ResultsValue(sum)) << chapter->Title.toStdString();
    }
    data->ResumeCalc();
    // And the status bar shows what both compute.
    ASSERT_TRUE(WaitFor([&] { return win.Status.value(2) == TotalsText(whole); }));
}

TEST_F(CalcIdentityTest, EditsFromTheGuiSideWhileTheThreadRunsEndInTheWholeRunTotals)
{
    BuildEstimate();
    QueueAllPositions();
    data->ResumeCalc();
    QRandomGenerator random(20240611);   // fixed seed: the same edits on every run
    TQ7TopNode* root = static_cast<TQ7TopNode*>(data->Nodes->Root);
    const QString codes[] = {QStringLiteral("999-1"), QStringLiteral("1234567-1"), QStringLiteral("12345-2")};
    const uint8_t kinds[] = {10, 20, 40};
    for (int i = 0; i < 300; ++i) {
        const QList<TQ7DatNode*> positions = Positions();
        TQ7DatNode* pos = positions.at(random.bounded(int(positions.size())));
        switch (random.bounded(6)) {
        case 0:
        case 1: {   // a new norm
            QMutexLocker locker(&data->Lock);
            if (!pos->Naks->List.isEmpty()) {
                pos->Naks->List.at(random.bounded(int(pos->Naks->List.size())))->Norm = 0.25 * (1 + random.bounded(16));
                pos->SetRecalcPending(1);
            }
            break;
        }
        case 2: {   // a new measurement, marked as the window marks its edits
            {
                QMutexLocker locker(&data->Lock);
                pos->Survays->GetItem(0)->SetMeasured(0.5 * (1 + random.bounded(40)));
            }
            data->SetModified(true);
            break;
        }
        case 3: {   // a new position somewhere
            QMutexLocker locker(&data->Lock);
            const int k = random.bounded(3);
            TQ7Node* parent = random.bounded(2) ? pos->Parent : root;
            TQ7DatNode* added = Position(parent, 1 + random.bounded(9), 10.0 + random.bounded(90), 1.0, kinds[k], codes[k]);
            if (kinds[k] == 10)
                added->Naks->List.first()->SetPriceFixed(false);
            else
                AddRow(added, 10, QStringLiteral("999-1"), 0, 0.5);   // labour from the rate
            added->SetRecalcPending(1);
            break;
        }
        case 4: {   // a position goes
            if (positions.size() > 3) {
                QMutexLocker locker(&data->Lock);
                pos->Detach();
                delete pos;
            }
            break;
        }
        default: {  // larger work with the thread held off instead of Lock
            data->SuspendCalc();
            data->SuspendCalc();   // nested
            if (!pos->Naks->List.isEmpty())
                pos->Naks->List.first()->Norm += 0.5;
            data->ResumeCalc();
            Queue(pos);
            data->ResumeCalc();
            break;
        }
        }
        // The window keeps its caption in step with the modified mark.
        win.Caption = data->IsModified() ? QStringLiteral("Kosztorys *") : QStringLiteral("Kosztorys");
        if (i % 10 == 0)
            QCoreApplication::sendPostedEvents();
    }
    const TQ7EstimateTotals onThread = SettledThreadTotals();
    EXPECT_EQ(onThread, WholeRunTotals());
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_TRUE(data->IsModified());
    EXPECT_EQ(win.Status.value(0), QStringLiteral("Zmieniony"));
}

}
