// The converted text opened as an estimate by the program's own reader.
#include "stxharness.h"

#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <q7/prompts.h>

#include <RmsNode.h>

#include <cmath>
#include <functional>
#include <set>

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

// Every position row of the estimate, depth first.
void collectRows(TQ7Node* node, std::vector<const TQ7NakEx*>& rows)
{
    if (auto* pos = dynamic_cast<TQ7DatNode*>(node))
        for (int i = 0; i < pos->Naks->GetCount(); ++i)
            rows.push_back(pos->Naks->GetItem(i));
    for (TQ7Node* c = node->GetFirstChild(); c; c = c->GetNextSibling())
        collectRows(c, rows);
}

TEST(StxOpensAsEstimate, WhatTheImportCallsSuccessOpens)
{
    using normafix::Doc;
    struct Case {
        const char* what;
        std::function<void(Doc&)> change;
        bool ok;                           // what the import must report
        QStringList rowInputs;             // names of the inputs of the rows, in row order
    };
    const QStringList usual{"robotnicy", "cement portlandzki", "betoniarka"};
    auto firstInput = [](const QString& id, int typ, const char* name) {
        return [=](Doc& d) {
            normafix::E in = normafix::input(id, typ, QString::fromUtf8(name), "77", "t", "3");
            if (id.isNull())
                in.attrs.removeFirst();   // no id at all
            d.inputs.insert(d.inputs.begin(), in);
            d.chapters[0].c(normafix::row("0", "1"));
        };
    };
    const Case cases[] = {
        {"as it is", [](Doc&) {}, true, usual},
        // Written int="0" the reader numbered it 1, and the input with id 1 repeated that.
        {"input with id 0 first", firstInput("0", 77, "piasek"), true, usual + QStringList{"piasek"}},
        {"input without an id first", firstInput(QString(), 77, "żwir"), true, usual + QStringList{"żwir"}},
        // Typ 99 has no place in the estimate: left out when unused, refused when a row uses it.
        {"unused input of another type",
         [](Doc& d) { d.inputs.push_back(normafix::input("9", 99, "inne", "5", "kg", "1")); }, true, usual},
        {"row using an input of another type", firstInput("0", 99, "inne"), false, {}},
    };
    for (const Case& c : cases) {
        Doc d;
        c.change(d);
        Result r = import(d);
        ASSERT_EQ(r.ok, c.ok) << c.what << ": " << r.error;
        if (!r.ok)
            continue;
        q7::ScriptedPromptsGuard prompts;
        TQ7Data data;
        ASSERT_NO_THROW(LoadEstimateBytes(data, r.xml)) << c.what;
        EXPECT_TRUE(prompts->boxes.isEmpty()) << c.what << ": " << prompts->boxes.value(0).text;
        std::vector<const TQ7NakEx*> rows;
        collectRows(data.Nodes->Root, rows);
        QStringList names;
        std::set<int32_t> numbers;
        for (const TQ7NakEx* row : rows) {
            ASSERT_NE(row->GetRmsNode(), nullptr) << c.what;
            names << row->GetRmsNode()->RmsName;
            numbers.insert(row->GetRmsNode()->RmsInternal);
        }
        EXPECT_EQ(names, c.rowInputs) << c.what;
        EXPECT_EQ(numbers.size(), rows.size()) << c.what;   // every input its own number
    }
}

}
