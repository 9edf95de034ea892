// The tabs "RMS" and "Cenniki" beside the calculation thread: price changes keep the totals whole,
// and failures are told only once the document's lock is free.
#include "rmstest.h"

#include <thread>

using namespace childtest;

namespace {

// The same estimate and fakes; a suite of its own (the fixture is this file's copy).
class RmsThreads : public RmsTab {};

// Boxes as the double answers them, each noting whether the document's lock was free while it
// stood (asked from another thread: the lock lets its holder in again).
class LockProbePrompts : public q7::ScriptedPrompts {
public:
    explicit LockProbePrompts(TQ7DataLock& lock) : m_lock(lock) {}
    QList<bool> lockFree;
    int messageBox(const q7::MessageBoxRequest& request) override
    {
        bool free = false;
        std::thread probe([&] {
            free = m_lock.tryLock();
            if (free)
                m_lock.unlock();
        });
        probe.join();
        lockFree << free;
        return ScriptedPrompts::messageBox(request);
    }

private:
    TQ7DataLock& m_lock;
};

}

TEST_F(RmsThreads, AFailedStoreAndAFullListAreToldWithTheLockFreeAndChangeNothing)
{
    TMDIChild* w = OpenRms();
    ASSERT_NE(w, nullptr);
    auto probe = std::make_unique<LockProbePrompts>(w->Data().Lock);
    LockProbePrompts& boxes = *probe;
    std::unique_ptr<q7::Prompts> previous = q7::setPrompts(std::move(probe));
    // The price list refuses the price (an input its database does not know).
    priceData.failWrites = true;
    TQ7CRmsPage* page = w->RmsPage();
    page->ShowKind(1);
    const int cement = RowOf(w, QStringLiteral("1200000"));
    EXPECT_FALSE(Model(w)->PostListPrice(cement, 0, QStringLiteral("7")));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Cached(w, 20, QStringLiteral("1200000"))->GetPrice(0), TRmsPrice(Money(12.5)));
    EXPECT_EQ(Cell(w, RowOf(w, QStringLiteral("1200000")), TQ7CRmsCacheModel::ColFirstList), QStringLiteral("12,50"));
    // No room for another list: the twelfth is refused.
    priceData.failWrites = false;
    for (int i = 2; i < RmsPriceColumns; ++i) {
        priceData.lists << QStringLiteral("L%1").arg(i);
        priceServices->chosen = priceData.lists.last();
        w->Action(QStringLiteral("mnuPriceAttach"))->trigger();
    }
    ASSERT_EQ(w->Data().Prices->GetCount(), RmsPriceColumns);
    EXPECT_EQ(Model(w)->columnCount(), TQ7CRmsCacheModel::ColFirstList + TQ7CRmsCacheModel::ListColumns);
    priceData.lists << QStringLiteral("L11");
    priceServices->chosen = QStringLiteral("L11");
    w->Action(QStringLiteral("mnuPriceAttach"))->trigger();
    EXPECT_EQ(w->Data().Prices->GetCount(), RmsPriceColumns);
    EXPECT_EQ(boxes.boxTexts(), (QStringList{QStringLiteral("Brak w rejestrze nakładu o podanym kodzie"),
                                             QStringLiteral("Nie można dołączyć cennika <L11>: kosztorys ma już dołączone 11 cenników")}));
    EXPECT_EQ(boxes.lockFree, (QList<bool>{true, true}));
    q7::setPrompts(std::move(previous));
}

TEST_F(RmsThreads, PricesPostedWhileTheThreadCalculatesKeepTotalsWhole)
{
    InstallCalcThread();
    SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("1"));
    TMDIChild* w = OpenRms();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Data().BackgroundCalc);
    TQ7CRmsPage* page = w->RmsPage();
    priceServices->chosen = QStringLiteral("CEN3");
    for (int round = 0; round < 4; ++round) {
        page->ShowKind(1);
        const int cement = RowOf(w, QStringLiteral("1200000"));
        ASSERT_GE(cement, 0);
        EXPECT_TRUE(Model(w)->PostListPrice(cement, 0, QString::number(10 + round)));
        page->SetCurrentRow(cement);
        w->Action(QStringLiteral("mnuRmsFixed"))->trigger();
        w->PricesPage()->rgChoice->button(round % 3)->click();
        w->Action(QStringLiteral("mnuRmsUnlock"))->trigger();
        if (round == 1)
            w->Action(QStringLiteral("mnuPriceAttach"))->trigger();
        if (round == 2) {
            w->PricesPage()->lvPrices->setCurrentItem(w->PricesPage()->lvPrices->topLevelItem(0));
            w->Action(QStringLiteral("mnuPriceDetach"))->trigger();
        }
        QCoreApplication::sendPostedEvents();
    }
    ASSERT_TRUE(WaitDrained(w->Data()));
    {
        CalcSuspension suspension(&w->Data());
        EXPECT_EQ(CalcTotalsOf(*w->Data().Nodes->Root), WholeTotals(w->Data()));
    }
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
    w->Data().SetModified(false);
    EXPECT_TRUE(Close(w));
    SetModelCalcThreadFactory(nullptr);
}
