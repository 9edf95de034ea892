// The coefficient page and the position panel while the estimate's calculation thread runs:
// every list change under Lock, so the thread's totals end where one whole run puts them
// (run under ThreadSanitizer as well).
#include "OxRichEditEx.h"
#include "Q7CCoefPanel.h"
#include "Q7CPosPanel.h"
#include "calcthread_fixture.h"
#include "panels_fixture.h"

#include <QLineEdit>

namespace {

class PanelThreadTest : public calctest::CalcThreadTest {
protected:
    void SetUp() override
    {
        CalcThreadTest::SetUp();
        SetSetting(QStringLiteral("Znak Obliczeń"), QStringLiteral("="));
    }
    // Root { chapter { 4 positions }, 2 positions }.
    QList<TQ7Node*> Build()
    {
        QList<TQ7Node*> nodes;
        TQ7TopNode* root = Root();
        TQ7TopNode* chapter = AddChapter(root, QStringLiteral("Roboty"));
        nodes << root << chapter;
        for (int i = 0; i < 4; ++i)
            nodes << Position(chapter, 2.0 + i, 10.0 + i, 1.0 + 0.5 * i);
        for (int i = 0; i < 2; ++i)
            nodes << Position(root, 7.0 + i, 20.0, 0.75);
        return nodes;
    }
};

}

TEST_F(PanelThreadTest, CoefficientEditsRaceFreeWithTheThread)
{
    const QList<TQ7Node*> nodes = Build();
    data->ResumeCalc();
    QueueAllPositions();
    TQ7CPosPanel panel(*data);
    paneltest::FakeCoefEditor editor;
    panel.Coefs->Editor = &editor;
    panel.show();
    for (int step = 0; step < 40; ++step) {
        TQ7Node* node = nodes.at(step % nodes.size());
        panel.SetNode(node);
        editor.Answers.append(paneltest::Coef(QStringLiteral("w%1").arg(step), 1.0 + (step % 4) * 0.25,
                                              uint8_t(1 + step % 7)));
        panel.Coefs->AddCoef();
        const int last = panel.Coefs->RowCount() - 1;
        if (step % 3 == 0) {
            panel.Coefs->SetCurrent(last, 0);
            editor.Answers.append(paneltest::Coef(QStringLiteral("m%1").arg(step), 0.9, CoefR | CoefS));
            panel.Coefs->ModifyCoef();
        }
        if (step % 5 == 0) {
            panel.Coefs->SetCurrent(last, 0);
            prompts->answers.append(q7::BtnYes);
            panel.Coefs->DeleteCoef();
        }
        if (node->Kind == NodeKindPosition && step % 2 == 0) {
            panel.edObmiar->setText(QString::number(1 + step % 5));
            panel.edObmiar->setModified(true);
            panel.ObmiarEnter();
        }
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_TRUE(prompts->boxes.size() >= 8);   // one question per delete, no other box
    for (const auto& box : prompts->boxes)
        EXPECT_EQ(box.text, QStringLiteral("Usunąć wybrany współczynnik?"));

    // Settled, the thread's totals are those of one whole run over the edited estimate.
    QueueAllPositions();
    ASSERT_TRUE(WaitFor([&] { return Drained(); }));
    data->SuspendCalc();
    const TQ7EstimateTotals settled = CalcTotalsOf(*data->Nodes->Root);
    data->ResumeCalc();
    EXPECT_EQ(settled, WholeRunTotals());
    EXPECT_NE(settled.TotalBase, 0);
    panel.SetNode(nullptr);
}
