// OK of the input dialog while a calculation thread walks the same position: the row leaves
// its old input and joins the new one under one hold of the document's lock, so the thread
// never meets a row without its input or an input that does not list its row.
#include "Q7CLocalAdd.h"
#include "localadd_fixture.h"

#include <QLineEdit>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

class LocalAddThreads : public dlgtest::EstimateFixture {};

TEST_F(LocalAddThreads, OkDuringACalculationPassIsSeenWhole)
{
    TQ7NakEx* row = AddRow(20, QStringLiteral("1234567-1"), 5);
    AddRow(20, QStringLiteral("2000001"), 7);
    AddRow(20, QStringLiteral("3000001"), 9);
    // The row's first input goes when it leaves it; coming back asks the register.
    reg.Put(20, QStringLiteral("1234567-1"), QStringLiteral("Cement"), QStringLiteral("portlandzki"), 33, 11);
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0}, torn{0};
    std::thread pass([&] {
        while (!stop) {
            QMutexLocker<TQ7DataLock> locker(&data->Lock);
            double value = 0;
            for (TQ7NakEx* r : std::as_const(pos->Naks->List)) {
                TRmsNode* n = r->GetRmsNode();
                if (!n || n->Users->IndexOf(r) < 0) {
                    ++torn;
                    continue;
                }
                value += r->Norm * (n->RmsPrice ? n->RmsPrice->toDouble() : 0.0);
            }
            (void)value;
            ++passes;
        }
    });
    const QString codes[] = {QStringLiteral("2000001"), QStringLiteral("3000001"), QStringLiteral("1234567-1")};
    while (passes == 0)
        std::this_thread::yield();
    for (int round = 0; round < 60; ++round) {
        TFQ7CLocalAdd dialog;
        dialog.SetInput(*row);
        auto* code = dialog.findChild<QLineEdit*>(QStringLiteral("edCode"));
        code->setText(codes[round % 3]);
        emit code->textEdited(code->text());
        dialog.accept();
        ASSERT_EQ(dialog.result(), QDialog::Accepted) << round;
    }
    stop = true;
    pass.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(passes, 0);
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_EQ(NakCodeToStr(row->Code), QStringLiteral("1234567-1"));
}

}
