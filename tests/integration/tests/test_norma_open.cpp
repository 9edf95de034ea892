// The converted text opened as an estimate by the program's own reader.
#include "stxharness.h"

#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <q7/prompts.h>

#include <cmath>

using namespace stxtest;

namespace {

TEST(StxOpensAsEstimate, ChaptersPositionsRowsAndTheirCalculation)
{
    Result r = import(normafix::Doc());
    ASSERT_TRUE(r.ok) << r.error;

    q7::ScriptedPromptsGuard prompts;
    TQ7Data data;
    ASSERT_NO_THROW(LoadEstimateBytes(data, r.xml));
    EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxes.value(0).text.toStdString();
    EXPECT_FALSE(data.Modified);

    TQ7Node* root = data.Nodes->Root;
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetChildCount(), 1);
    TQ7Node* chapter = root->GetFirstChild();
    EXPECT_EQ(chapter->Kind, 1);
    EXPECT_EQ(chapter->Title, QStringLiteral("Roboty ziemne"));
    ASSERT_EQ(chapter->GetChildCount(), 1);
    auto* pos = dynamic_cast<TQ7DatNode*>(chapter->GetFirstChild());
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->Title, QStringLiteral("Wykop"));
    EXPECT_EQ(pos->Catalogue, QStringLiteral("KNR 2-02"));
    EXPECT_EQ(pos->Table, QStringLiteral("010101"));
    ASSERT_EQ(pos->Survays->GetCount(), 1);
    EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Measured, 10.5);

    // Rows in kind order, each linked to its cached input.
    ASSERT_EQ(pos->Naks->GetCount(), 3);
    const int kinds[] = {10, 20, 40};
    for (int i = 0; i < 3; ++i) {
        const TQ7NakEx* row = pos->Naks->GetItem(i);
        EXPECT_EQ(row->Code.Kind, kinds[i]) << i;
        EXPECT_NE(row->GetRmsNode(), nullptr) << i;
    }
    const TQ7NakEx* labour = pos->Naks->GetItem(0);
    EXPECT_DOUBLE_EQ(labour->Norm, 2.5);
    EXPECT_EQ(labour->Price, q7::Currency::fromDouble(25.5));
    EXPECT_EQ(pos->Naks->GetItem(1)->Price, q7::Currency::fromDouble(410.0));

    // 10.5 measured / normative 1 = 10.5 units; labour 2.5 × 10.5 = 26.25 r-g at 25.50 = 669.375,
    // rounded to whole grosze 669.38.
    pos->Recalculate();
    EXPECT_DOUBLE_EQ(labour->Quantity, 26.25);
    EXPECT_EQ(labour->Value, q7::Currency::fromDouble(669.38));
    // Materials: 0.125 × 10.5 = 1.3125 t at 410.00 = 538.125 → 538.13.
    EXPECT_DOUBLE_EQ(pos->Naks->GetItem(1)->Quantity, 1.3125);
    EXPECT_EQ(pos->Naks->GetItem(1)->Value, q7::Currency::fromDouble(538.13));
}

}
