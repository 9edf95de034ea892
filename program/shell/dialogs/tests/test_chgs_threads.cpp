// Panel edits against a calculation thread reading the same charge set: every write takes
// the document's lock, so the thread never sees half an edit.
#include "Q7CChgs.h"
#include "dlgtest.h"

#include <Q7CData.h>
#include <q7/prompts.h>

#include <QCheckBox>
#include <QMutexLocker>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(ChgsPanelThreads, EditsUnderTheLockAreSeenWholeByAReadingThread)
{
    q7::ScriptedPromptsGuard prompts;
    TQ7Data data;
    TChgsRec set;
    InitCharges(set);
    set.ChargeFlags |= ChgFlagLabourRate;
    TFQ7CChgs panel;
    panel.SetEditable(true);
    panel.SetCharges(&set, &data.Lock);
    auto* rd = panel.findChild<QCheckBox*>(QStringLiteral("cbRD"));
    ASSERT_TRUE(rd->isEnabled());

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0}, torn{0};
    // What a calculation pass does with a set: reads it whole under the lock.
    std::thread reader([&] {
        while (!stop) {
            QMutexLocker<TQ7DataLock> locker(&data.Lock);
            const int n = set.ItemCount;
            const bool days = set.ChargeFlags & ChgFlagLabourDays;
            // RP and RZ come and go together, with their switch.
            if ((n != 3 && n != 5) || days != (n == 5))
                ++torn;
            double sum = 0;
            for (int i = 1; i <= n; ++i)
                sum += set.Item(i).Rate + set.Item(i).ItemSymbol.size();
            (void)sum;
            ++passes;
        }
    });
    // The thread is inside its loop before the edits begin.
    while (passes == 0)
        std::this_thread::yield();
    for (int round = 0; round < 200; ++round) {
        rd->click();
        panel.GridModel()->setData(panel.GridModel()->index(0, TChgsGridModel::ColRate), QString::number(round),
                                   Qt::EditRole);
        panel.GridModel()->ToggleState(1);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(passes, 0);
    EXPECT_EQ(set.ItemCount, 3);   // an even number of clicks
    EXPECT_FLOAT_EQ(set.Item(1).Rate, 199);
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

}
