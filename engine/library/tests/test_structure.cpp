// Page lookup, tree walks and the open-group stack.
#include "GrManager.h"
#include "NodeStack.h"
#include "TemplateBuilder.h"
#include "V5Errors.h"

#include <gtest/gtest.h>

using namespace v5;

namespace {

// The pages get numbers 1 to 3 in the order they are added. Page 2 is also named "2", and the
// third name carries spaces around it.
struct ThreePages : ::testing::Test {
    TGrManager m;
    void SetUp() override
    {
        for (const char* n : {"A", "2", " b "})
            TTemplateBuilder::AddPage(*m.Root(), QString::fromLatin1(n));
    }
};

TEST_F(ThreePages, NumbersBeforeNamesAndClampedNumbers)
{
    // An expected 0 means no page was found. "3" is no page's name, so it resolves as a number,
    // while "B" reaches " b " because case and outer spaces are ignored.
    struct Case { const char* name; int expected; } cases[] = {
        {"2", 2}, {"3", 3}, {"4", 0}, {"B", 3}, {"a", 1}, {" 1 ", 1}, {"Brak", 0}, {"0", 0},
    };
    for (const auto& c : cases) {
        TGrPage* p = m.PageByName(QString::fromLatin1(c.name));
        EXPECT_EQ(p ? p->PageNumber() : 0, c.expected) << c.name;
    }
    EXPECT_EQ(m.PageCount(), 3);
    // Numbers below 1 are raised to page 1, but a number past the end gives null. By name the
    // lower clamp does not apply: "0" above finds nothing.
    EXPECT_EQ(m.PageByNumber(0), m.PageByNumber(1));
    EXPECT_EQ(m.PageByNumber(-5), m.PageByNumber(1));
    EXPECT_EQ(m.PageByNumber(4), nullptr);
    EXPECT_EQ(m.Struct().FirstOfType(0), m.PageByNumber(1));
}

TEST(TreeWalks, FieldsInsideTablesAreNotFoundButContainersAre)
{
    TGrManager m;
    TGrPage& page = TTemplateBuilder::AddPage(*m.Root(), "P");
    TGrTable& t = TTemplateBuilder::AddTable(page, "T");
    TTemplateBuilder::AddField(*t.FirstRow(), "InRow", "x", 10, 10);
    // Inner sits in the same row as InRow, so the different results below come from the node type
    // and not from the depth.
    TGrCont& inner = TTemplateBuilder::AddCont(*t.FirstRow(), "Inner", 1);
    TGrField& after = TTemplateBuilder::AddField(page, "After", "y", 10, 10);

    EXPECT_EQ(TGrStruct::FindField(&page, "inrow"), nullptr);
    EXPECT_EQ(TGrStruct::FindField(&page, " AFTER"), &after);
    EXPECT_EQ(TGrStruct::FindCont(&page, "inner"), &inner);
    EXPECT_EQ(TGrStruct::FindTable(&page, "t"), &t);
    // A walk from a node never leaves its subtree.
    EXPECT_EQ(TGrStruct::FindField(t.FirstRow(), "After"), nullptr);
    // Starting at a table the table's own insides are searched.
    EXPECT_EQ(TGrStruct::FindField(t.FirstRow(), "InRow")->Name, QString("InRow"));

    // Unlike FindField, this walk does enter tables, so it counts both InRow and After.
    int fields = 0;
    for (TGrNode* n = m.Struct().FirstOfType(otField); n; n = m.Struct().NextOfType(otField, n))
        ++fields;
    EXPECT_EQ(fields, 2);
}

// The page holds A, with F in it, and Outer, whose first row holds Inner. The pointers refer to
// nodes in the tree under m.
struct StackTree : ::testing::Test {
    TGrManager m;
    TGrPage* page;
    TGrCont* a;
    TGrTable* outer;
    TGrTable* inner;
    TGrField* f;
    void SetUp() override
    {
        page = &TTemplateBuilder::AddPage(*m.Root(), "P");
        a = &TTemplateBuilder::AddCont(*page, "A", 1);
        f = &TTemplateBuilder::AddField(*a, "F", "F", 10, 10);
        outer = &TTemplateBuilder::AddTable(*page, "Outer");
        inner = &TTemplateBuilder::AddTable(*outer->FirstRow(), "Inner");
    }
};

TEST_F(StackTree, ClosedGroupLeavesNoTrace)
{
    TNodeStack s;
    s.Push(page, skOpen);
    s.Push(a, skOpen);
    s.Push(f, skOpen);
    // The closing entry is paired with the earlier open entry of the same node. Removing the group
    // drops both and the field between them, so four entries become one.
    s.Push(a, skClosing);
    s.RemoveGroup();
    ASSERT_EQ(s.Count(), 1);
    EXPECT_EQ(s.At(0).Node, page);
    EXPECT_EQ(s.Container, nullptr);
    EXPECT_EQ(s.Page, page);
}

TEST_F(StackTree, RowWithMarginIsFoundThroughOpenEntryAndStillRemovable)
{
    TNodeStack s;
    TGrTableRow* row = outer->FirstRow();
    s.Push(page, skOpen);
    s.Push(outer, skOpen);
    s.Push(row, skOpen);
    // The row now has two entries, with the margin one on top. RemoveGroup has to go past it to
    // the open entry, taking five entries down to two.
    s.Push(row, skMargin);
    EXPECT_EQ(s.Innermost(RowMask), row);
    EXPECT_EQ(s.Innermost(GroupMask), row);
    s.Push(row, skClosing);
    s.RemoveGroup();
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s.Table, outer);
}

TEST_F(StackTree, HiddenContainerIsSkippedByLookups)
{
    TNodeStack s;
    s.Push(page, skOpen);
    s.Push(a, skHidden);
    EXPECT_EQ(s.Innermost(GroupMask), page);
    // TopOpen overwrites this with the kind of the entry it returns.
    uint8_t kind = 9;
    EXPECT_EQ(s.TopOpen(kind), page);
    EXPECT_EQ(kind, skOpen);
}

TEST_F(StackTree, PoppingInnerTableRestoresOuter)
{
    TNodeStack s;
    s.Push(page, skOpen);
    s.Push(outer, skOpen);
    s.Push(outer->FirstRow(), skOpen);
    s.Push(inner, skOpen);
    EXPECT_EQ(s.Table, inner);
    uint8_t kind = 0;
    EXPECT_EQ(s.Pop(kind), inner);
    EXPECT_EQ(s.Table, outer);
    // These two pops take off the row and then Outer, so no table is left open.
    s.Pop(kind);
    s.Pop(kind);
    EXPECT_EQ(s.Table, nullptr);
    EXPECT_EQ(s.Page, page);   // a pop never changes the page
}

TEST_F(StackTree, BrokenStructuresAreRefused)
{
    TNodeStack s;
    s.Push(page, skOpen);
    s.Push(a, skClosing);   // closed without being opened
    try {
        s.RemoveGroup();
        // FAIL returns from the test instead of throwing, so the handler below never sees it.
        FAIL() << "no error";
    } catch (const EV5Error& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("Niepoprawna struktura raportu, brak rozkazu otwarcia elementu: A"));
    }
    TNodeStack t;
    t.Push(page, skOpen);
    EXPECT_THROW(t.RemoveGroup(), EAssertionFailed);   // top entry is not a closing one
    TGrForm form;
    EXPECT_THROW(t.Push(&form, skOpen), EAssertionFailed);
}

TEST(Operations, RecordCopiesNamesAndRowNumber)
{
    TGrForm form;
    TGrTable& t = TTemplateBuilder::AddTable(form, "T");
    TGrTableRow* row = t.FirstRow();
    row->Name = "R";
    row->RowNumber = 17;
    TOperations ops;
    // The names and the row number 17 are taken from the nodes passed in.
    ops.AddOperation(okOpenRow, &t, Variant::fromInt32(-1), 1, 1, row);
    ASSERT_EQ(ops.Count(), 1);
    EXPECT_EQ(ops.Item(0).TableName, QString("T"));
    EXPECT_EQ(ops.Item(0).NodeName, QString("R"));
    EXPECT_EQ(ops.Item(0).RowNo, 17);
    TOperation copy;
    // Assign copies from the item into its argument. The table pointer is copied as it is, so both
    // records refer to the same table.
    ops.Item(0).Assign(copy);
    EXPECT_EQ(copy.Kind, okOpenRow);
    EXPECT_EQ(copy.Table, &t);
    EXPECT_EQ(copy.NodeName, QString("R"));
}

}
