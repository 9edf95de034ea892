// The node tree: structure, walking, cloning, the container classes and the XML dump.
#include "GrNodes.h"
#include "IOBinBuf.h"
#include "PrintPage.h"
#include "TemplateBuilder.h"
#include "V5Errors.h"
#include "v5test.h"
#include "q7/codec.h"

#include <pugixml.hpp>

#include <QImage>

#include <gtest/gtest.h>

using namespace v5;
using B = v5::TTemplateBuilder;
using v5test::errorOf;

namespace {

// Keeps the order of the list, so comparing the result with a QStringList checks both which nodes
// were collected and in what order.
QStringList names(const QList<TGrNode*>& list)
{
    QStringList out;
    for (auto* n : list)
        out << n->Name;
    return out;
}

// form > P1 > (C1 > F1, T1 > row > F2), P2 > F3
struct SampleTree {
    // The form is held by value and its tree owns the nodes below it. The pointers only look into
    // that tree and dangle once a test deletes the node they name.
    TGrForm form;
    TGrPage* p1;
    TGrPage* p2;
    TGrCont* c1;
    TGrField* f1;
    TGrTable* t1;
    TGrField* f2;
    TGrField* f3;
    // Built from the top down: each builder call hangs the new node under a parent already in the
    // tree and returns a reference to it there.
    SampleTree()
    {
        form.Name = QStringLiteral("FORM");
        p1 = &B::AddPage(form, QStringLiteral("P1"));
        c1 = &B::AddCont(*p1, QStringLiteral("C1"), 0, 100, 20);
        f1 = &B::AddField(*c1, QStringLiteral("F1"), QStringLiteral("A"), 50, 10);
        t1 = &B::AddTable(*p1, QStringLiteral("T1"));
        // AddTable leaves the table with a first row, so FirstRow() can be used at once. The row
        // gets a name so that walks and copies can be recognised by it.
        t1->FirstRow()->Name = QStringLiteral("ROW");
        f2 = &B::AddField(*t1->FirstRow(), QStringLiteral("F2"), QStringLiteral("B"), 30, 10);
        p2 = &B::AddPage(form, QStringLiteral("P2"));
        f3 = &B::AddField(*p2, QStringLiteral("F3"), QStringLiteral("C"), 30, 10);
    }
};

TEST(V5Tree, PreOrderWalk)
{
    SampleTree t;
    QStringList seen;
    // GetNextNode goes to the first child, else to the next sibling, else to the next sibling of
    // the nearest ancestor that has one. Starting at the root, the loop therefore meets each node
    // once, parents before children.
    for (TGrNode* n = &t.form; n; n = n->GetNextNode())
        seen << n->Name;
    EXPECT_EQ(seen.join(u','), QStringLiteral("FORM,P1,C1,F1,T1,ROW,F2,P2,F3"));
    EXPECT_EQ(t.c1->NextNodeSkipChildren(), t.t1);
    // F2 is the last node in ROW, T1 and P1, so the step climbs three levels before it finds a
    // next sibling, P2.
    EXPECT_EQ(t.f2->NextNodeSkipChildren(), t.p2);
    EXPECT_EQ(t.f3->GetNextNode(), nullptr);
    EXPECT_EQ(t.f2->FindAncestor(otTable), t.t1);
    // The search starts at the parent: F2 is a field itself, yet it is not found as its own
    // ancestor. IsDescendantOf below keeps the same rule.
    EXPECT_EQ(t.f2->FindAncestor(otField), nullptr);
    EXPECT_TRUE(t.f2->IsDescendantOf(t.p1));
    EXPECT_FALSE(t.f2->IsDescendantOf(t.f2));
    EXPECT_FALSE(t.f2->IsDescendantOf(t.p2));
    // Page numbers count from 1, while GetIndex counts from 0 and gives -1 for a node without a
    // parent.
    EXPECT_EQ(t.p2->PageNumber(), 2);
    EXPECT_EQ(t.f3->GetIndex(), 0);
    EXPECT_EQ(t.form.GetIndex(), -1);
    EXPECT_EQ(t.form.FirstChild(), t.p1);
    EXPECT_EQ(t.p2->NextSibling(), nullptr);
    // The form's pages have indexes 0 and 1, so 2 is the first index out of range. It raises an
    // error instead of returning null.
    EXPECT_THROW(t.form.Child(2), q7::ERangeError);
}

TEST(V5Tree, TypeNames)
{
    // Type 0 has a name but cannot be created: CreateNode accepts 1 to 6 only, and the two error
    // checks below try the values just outside both ends.
    const std::pair<int, const char*> names[] = {{0, "Node"}, {1, "Form"}, {2, "Page"}, {3, "Container"},
                                                 {4, "Field"}, {5, "Table"}, {6, "TableRow"}};
    for (auto [type, name] : names)
        EXPECT_EQ(TGrNode::TypeName(type), QLatin1String(name));
    for (int type = 1; type <= 6; ++type)
        EXPECT_EQ(TGrNode::CreateNode(type)->ObjectType(), type);
    EXPECT_EQ(errorOf([] { TGrNode::CreateNode(7); }), QStringLiteral("Unknown node type: 7"));
    EXPECT_EQ(errorOf([] { TGrNode::CreateNode(0); }), QStringLiteral("Unknown node type: 0"));
}

TEST(V5Tree, AttachingAnchorsToTheRootAndSpreadsTheDisplayMode)
{
    TGrForm form;
    // The mode is set before the page joins, so the page must take it over on being attached.
    form.SetDisplayMode(1);
    TGrPage& page = B::AddPage(form, QStringLiteral("P"));
    EXPECT_EQ(page.DisplayMode(), 1);
    EXPECT_EQ(page.Pools().GetPool(0).Anchor(), &form.Pools().GetPool(0));
    auto cont = std::make_unique<TGrCont>();
    auto field = std::make_unique<TGrField>();
    TGrField* f = field.get();
    // The field joins the container while the container is still outside any tree. This order
    // decides the anchors: at that moment the container is the root, so the field's pools are
    // anchored to the container's.
    cont->InsertChild(-1, std::move(field));
    TGrCont* c = cont.get();
    EXPECT_EQ(f->Pools().GetPool(1).Anchor(), &c->Pools().GetPool(1));   // c had no parent then
    page.InsertChild(-1, std::move(cont));
    EXPECT_EQ(c->Pools().GetPool(0).Anchor(), &form.Pools().GetPool(0));   // the root of the tree joined
    EXPECT_EQ(f->Pools().GetPool(0).Anchor(), &c->Pools().GetPool(0));     // descendants keep theirs
    // Unlike the anchor, the display mode is passed on to the whole joined subtree, so the field
    // two levels down gets the form's mode as well.
    EXPECT_EQ(f->DisplayMode(), 1);
}

TEST(V5Tree, InsertDeleteAndAssertions)
{
    SampleTree t;
    auto extra = std::make_unique<TGrCont>();
    extra->Name = QStringLiteral("X");
    // The index is a place in the parent's child list, not relative to C1. X takes place 0 and the
    // call returns the index it got.
    EXPECT_EQ(t.c1->InsertSibling(0, std::move(extra)), 0);
    EXPECT_EQ(t.p1->Child(0)->Name, QStringLiteral("X"));
    // An index of -1 appends. X, C1 and T1 hold places 0 to 2, so the new container lands at 3.
    EXPECT_EQ(t.p1->InsertChild(-1, std::make_unique<TGrCont>()), 3);
    // Deleting X moves the later children down by one: C1 is at 0 again and three of the four
    // children remain.
    t.p1->Child(0)->Delete();
    EXPECT_EQ(t.p1->Child(0), t.c1);
    EXPECT_EQ(t.p1->ChildCount(), 3);

    // A node without a parent has no child list to leave or to put a sibling into, so the first
    // two calls below must assert. The last two have a valid target but pass a null node.
    TGrCont lonely;
    const std::pair<std::function<void()>, QString> asserts[] = {
        {[&] { lonely.Delete(); }, QStringLiteral("Assertion failure (GrNode, line 485)")},
        {[&] { lonely.InsertSibling(0, std::make_unique<TGrCont>()); }, QStringLiteral("Assertion failure (GrNode, line 726)")},
        {[&] { t.c1->InsertSibling(0, nullptr); }, QStringLiteral("Assertion failure (GrNode, line 727)")},
        {[&] { t.c1->InsertChild(0, nullptr); }, QStringLiteral("Assertion failure (GrNode, line 738)")},
    };
    for (const auto& [f, message] : asserts)
        EXPECT_EQ(errorOf(f), message);
}

TEST(V5Tree, VisibilityBlocksAndFlags)
{
    // form > P > (B1 invisible block > B2 visible block > B3 block), B4 block
    TGrForm form;
    TGrPage& p = B::AddPage(form, QStringLiteral("P"));
    TGrCont& b1 = B::AddCont(p, QStringLiteral("B1"), 1);
    TGrCont& b2 = B::AddCont(b1, QStringLiteral("B2"), 1);
    TGrCont& b3 = B::AddCont(b2, QStringLiteral("B3"), 1);
    TGrCont& b4 = B::AddCont(p, QStringLiteral("B4"), 1);
    // The four pointers are cast to the base class because a braced list in a range-for needs one
    // element type.
    for (TGrNode* n : {static_cast<TGrNode*>(&b1), static_cast<TGrNode*>(&b2), static_cast<TGrNode*>(&b3),
                       static_cast<TGrNode*>(&b4)})
        n->Flags |= nfBlock;
    b1.SetVisible(false);
    QList<TGrNode*> blocks;
    // Collecting goes down through the hidden B1 but stops at the first visible block on each
    // branch. B2 is therefore listed, and B3 inside it is not.
    form.CollectBlocks(blocks);
    EXPECT_EQ(names(blocks), (QStringList{QStringLiteral("B2"), QStringLiteral("B4")}));
    EXPECT_TRUE(form.HasBlocks());
    // B3 is visible itself, but one hidden ancestor, B1, is enough to make this false.
    EXPECT_FALSE(b3.VisibleWithAncestors());
    // Only direct children count: B1 is hidden and B4 is visible, which gives 1. B2 belongs to B1
    // and is left out.
    EXPECT_EQ(p.VisibleChildCount(), 1);

    b3.Flags |= 0x20;
    p.Flags |= 0x20;
    QList<TGrNode*> flagged;
    form.CollectFlagged(flagged, false, 0x20);
    EXPECT_EQ(names(flagged), QStringList{QStringLiteral("B3")});   // P lies in no block

    // B1 stops being a block but is shown, while B2 and B4 stay blocks and are hidden. That leaves
    // B3 as the only visible node still marked as a block.
    b1.Flags &= uint8_t(~nfBlock);
    b1.SetVisible(true);
    b2.SetVisible(false);
    b4.SetVisible(false);
    EXPECT_TRUE(form.HasBlocks());   // the visible B3 inside the hidden B2 counts
    b3.Flags &= uint8_t(~nfBlock);
    // B2 and B4 still carry the block flag, but both are hidden, so nothing counts any more.
    EXPECT_FALSE(form.HasBlocks());
}

// The third argument chooses the place. The order of the root's children grows as A; B,A; B,A,C;
// B,D,A,C; E,B,D,A,C. Mode 1 puts the page first even when a reference node is given, and mode 4
// puts it just before that node. Modes 2 and 3 make the new node a child of the reference node.
TEST(V5Tree, AddPageModes)
{
    TGrNodes nodes;
    TGrPage* a = static_cast<TGrPage*>(nodes.AddPage(nullptr, std::make_unique<TGrPage>(), 0));
    a->Name = QStringLiteral("A");
    nodes.AddPage(nullptr, std::make_unique<TGrPage>(), 1)->Name = QStringLiteral("B");
    nodes.AddPage(a, std::make_unique<TGrPage>(), 0)->Name = QStringLiteral("C");
    nodes.AddPage(a, std::make_unique<TGrCont>(), 2)->Name = QStringLiteral("a2");
    // Added after a2 but found before it: mode 3 puts the node in front of the children already
    // there.
    nodes.AddPage(a, std::make_unique<TGrCont>(), 3)->Name = QStringLiteral("a1");
    nodes.AddPage(a, std::make_unique<TGrPage>(), 4)->Name = QStringLiteral("D");
    nodes.AddPage(a, std::make_unique<TGrPage>(), 1)->Name = QStringLiteral("E");
    // A mode that is not known returns null and adds nothing, as the order checked below shows.
    EXPECT_EQ(nodes.AddPage(a, std::make_unique<TGrPage>(), 7), nullptr);
    QStringList order;
    for (TGrNode* n = nodes.Root()->FirstChild(); n; n = n->NextSibling())
        order << n->Name;
    EXPECT_EQ(order.join(u','), QStringLiteral("E,B,D,A,C"));
    EXPECT_EQ(a->Child(0)->Name, QStringLiteral("a1"));
    EXPECT_EQ(a->Child(1)->Name, QStringLiteral("a2"));
    EXPECT_EQ(nodes.FirstPage()->Name, QStringLiteral("E"));
    // Mode 4 needs a node to insert before, so a null reference asserts, whereas modes 0 and 1
    // accepted null above.
    EXPECT_EQ(errorOf([&] { nodes.AddPage(nullptr, std::make_unique<TGrPage>(), 4); }),
              QStringLiteral("Assertion failure (GrNodes, line 112)"));
    EXPECT_EQ(errorOf([&] { nodes.SetRoot(nullptr); }), QStringLiteral("Assertion failure (GrNodes, line 61)"));
    // Clearing removes the pages but leaves a root that can still be asked for its children. The
    // pointer a must not be used after this.
    nodes.Clear();
    EXPECT_EQ(nodes.Root()->ChildCount(), 0);
}

TEST(V5Clone, RowWithFieldIsDetachedAndAnchoredToTheRow)
{
    SampleTree t;
    t.f2->Hint = QStringLiteral("wskazówka");
    t.f2->Type.TextFormat = QStringLiteral("0.00");
    // The row is cloned while it still hangs in the table, and the copy comes out with no parent,
    // ready to be inserted elsewhere.
    std::unique_ptr<TGrNode> copy = t.t1->FirstRow()->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Parent(), nullptr);
    EXPECT_EQ(copy->ObjectType(), otTableRow);
    ASSERT_EQ(copy->ChildCount(), 1);
    auto* field = dynamic_cast<TGrField*>(copy->Child(0));
    ASSERT_NE(field, nullptr);
    EXPECT_NE(field, t.f2);
    // The copied field must be anchored to the copied row. An anchor to the original row would tie
    // the copy to the geometry and lifetime of another tree.
    EXPECT_EQ(field->Pools().GetPool(0).Anchor(), &copy->Pools().GetPool(0));
    v5test::expectSameTree(*t.t1->FirstRow(), *copy);
}

TEST(V5Clone, FailureIsReportedNotSwallowed)
{
    TGrCont c;
    c.Pools().Pictures.Add().Type = 9;   // a picture of no known kind cannot be written
    // Clone must raise the error to its caller rather than return null or a copy without the
    // picture.
    EXPECT_EQ(errorOf([&] { c.Clone(); }), QStringLiteral("Nieznany format pliku graficznego"));
}

// What the writer stores of a node, as bytes.
QByteArray storedBytes(TGrNode& Node)
{
    // Both nodes of a comparison are written with the same version, so their bytes can differ only
    // through what the nodes hold.
    TIOBinBuf b;
    b.VerMajor = WriteVerMajor;
    b.VerMinor = WriteVerMinor;
    Node.SaveToBuf(b);
    return b.TakeStorage();
}

// A row of a report template with everything a file stores set away from its default, and
// run-time state that no copy carries.
struct RichRow {
    // The tree comes first and owns everything the three pointers below refer to.
    SampleTree t;
    TGrTableRow* row;
    TGrCont* inner;
    TGrField* field;
    RichRow()
    {
        row = t.t1->FirstRow();
        row->Hint = QStringLiteral("wiersz");
        row->ContType = 1;
        row->ContFlags = 5;
        row->RowNumber = 7;
        row->Pools().HorzAlign = 2;
        row->Pools().SetColor(3, 255);
        // Four different widths, so that a copy which swaps two sides is noticed.
        B::SetRing(*row, rgMargins, TWidths{4, 5, 6, 7});
        // The row already holds F2 from the sample tree, so this container is its child 1. The
        // tests reach it by that index.
        inner = &B::AddCont(*row, QStringLiteral("W"), 1, 120, 30);
        inner->ReportMark = 1;
        inner->Flags = nfBlock;
        inner->Pools().GetPool(usLogical).SetPos(11, 13);
        inner->Pools().GetPool(usLogical).SetVisible(false);
        B::SetRing(*inner, rgOuterLines, TWidths{1, 2, 3, 4});
        field = &B::AddField(*inner, QStringLiteral("Cena"), QStringLiteral("CENA"), 60, 12, tkFloat);
        field->Type.TextFormat = QStringLiteral("# ##0.00");
        field->Type.DecimalSep = u'.';
        field->Type.Alignment = 1;
        field->Type.Font.Style = 1;
        // The flags differ in fate: a copy keeps the read-only bit but drops the
        // keep-screen-height bit, although the writer stores both.
        field->FieldFlags = ffReadOnly | ffKeepScreenHeight | ffStrikeFalling;
        field->SetShownValue(Variant::fromDouble(2.5));
        B::SetRing(*field, rgClientLines, TWidths{0, 1, 0, 1});
        // A width set only in the printer pool is not carried over; a copy has 0 there.
        field->Pools().GetPool(usPrinter).SetLevelWidth(0, 77);
    }
};

TEST(V5Clone, RowCopyHoldsWhatTheReaderMakesOfTheStoredRow)
{
    RichRow r;
    // The reader's copy of the row: what a clone must equal.
    TIOBinBuf b;
    b.VerMajor = WriteVerMajor;
    b.VerMinor = WriteVerMinor;
    r.row->SaveToBuf(b);
    // Writing leaves the position at the end, so the buffer must be rewound before ReadNode can
    // start at the node's type byte.
    b.Rewind();
    std::unique_ptr<TGrNode> read = TGrNode::ReadNode(b);
    std::unique_ptr<TGrNode> copy = r.row->Clone();
    ASSERT_EQ(copy->ChildCount(), 2);
    v5test::expectSameTree(*read, *copy);
    // Byte equality complements the tree comparison: it covers whatever the writer stores.
    EXPECT_EQ(storedBytes(*copy), storedBytes(*read));
    // Nested pools are anchored within the copy as within the reader's (a node joins its
    // parent before the parent joins the row); the logical rectangles are those read.
    auto* inner = static_cast<TGrCont*>(copy->Child(1));
    auto* field = static_cast<TGrField*>(inner->Child(0));
    auto* readField = static_cast<TGrField*>(read->Child(1)->Child(0));
    EXPECT_EQ(inner->Pools().GetPool(usLogical).Anchor(), &copy->Pools().GetPool(usLogical));
    EXPECT_EQ(field->Pools().GetPool(usLogical).Anchor(), &inner->Pools().GetPool(usLogical));
    EXPECT_EQ(readField->Pools().GetPool(usLogical).Anchor(), &read->Child(1)->Pools().GetPool(usLogical));
    // Absolute rectangles depend on the anchors as well as on positions and ring widths, so equal
    // values at each of the six levels confirm the whole chain.
    for (int level = 0; level < 6; ++level)
        EXPECT_EQ(field->Pools().GetPool(usLogical).GetAbsRect(level),
                  readField->Pools().GetPool(usLogical).GetAbsRect(level));
    // Run-time state stays behind, as the reader leaves it.
    EXPECT_EQ(static_cast<TGrTableRow*>(copy.get())->RowNumber, 0);
    // The mark, the row number and the shown value were all set on the original, so finding the
    // defaults here proves they were left behind and not merely never set.
    EXPECT_EQ(inner->ReportMark, 0);
    EXPECT_FALSE(field->HasShownValue());
    EXPECT_FALSE(field->KeepScreenHeight());
    EXPECT_TRUE(field->ReadOnly());
    EXPECT_EQ(field->Pools().GetPool(usPrinter).GetLevelWidth(0), 0);
}

TEST(V5Clone, LabelsAndPicturesAreCopiedToo)
{
    RichRow r;
    r.field->SetKeepScreenHeight(false);   // the one stored bit a copy drops
    B::AddLabel(*r.inner, QStringLiteral("Razem"), 5);
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    B::AddPicture(*r.field, image);
    std::unique_ptr<TGrNode> copy = r.row->Clone();
    // The copy is compared with the original itself here, not with a reader's copy.
    v5test::expectSameTree(*r.row, *copy);
    ASSERT_EQ(copy->Child(1)->Pools().Labels.Count(), 1);
    EXPECT_EQ(copy->Child(1)->Pools().Labels.Items(0).Caption(), QStringLiteral("Razem"));
    EXPECT_EQ(copy->Child(1)->Child(0)->Pools().Pictures.Count(), 1);
    // The bytes agree although the row number and report mark differ between the two rows, so
    // run-time state like that does not reach the stored form.
    EXPECT_EQ(storedBytes(*copy), storedBytes(*r.row));
}

TEST(V5Table, RowCountsFollowTheFirstRow)
{
    SampleTree t;
    // A table that has a row never shrinks below it: a request for 0 is raised to 1.
    t.t1->SetRowCount(0);
    EXPECT_EQ(t.t1->RowCount(), 1);
    // The three new rows are deep copies of the first: the same names, but fields of their own, so
    // changing one row's field leaves the others alone.
    t.t1->SetRowCount(4);
    ASSERT_EQ(t.t1->RowCount(), 4);
    auto* last = t.t1->LastRow();
    EXPECT_EQ(last->Name, QStringLiteral("ROW"));
    ASSERT_EQ(last->ChildCount(), 1);
    EXPECT_NE(last->Child(0), t.f2);
    EXPECT_EQ(last->Child(0)->Name, QStringLiteral("F2"));
    EXPECT_EQ(t.t1->DecRowCount(), 3);
    EXPECT_EQ(t.t1->IncRowCount(), 4);
    TGrTableRow* added = t.t1->AddRow();
    EXPECT_EQ(t.t1->RowCount(), 5);
    EXPECT_EQ(t.t1->LastRow(), added);
    // This removes the pattern row together with F2, so t.f2 dangles from here on. The remaining
    // rows are full copies and do not need it.
    t.t1->DeleteRow(0);
    EXPECT_EQ(t.t1->RowCount(), 4);
    t.t1->SetRowCount(1);
    EXPECT_EQ(t.t1->RowCount(), 1);

    // A table made directly has no rows. With no first row to copy, the count stays 0 instead of
    // being raised to 1.
    TGrTable empty;
    empty.SetRowCount(3);   // nothing to copy
    EXPECT_EQ(empty.RowCount(), 0);
    EXPECT_EQ(empty.LastRow(), nullptr);
    // InsertChild takes a child of any node type, so a table can hold something other than a row.
    // The mismatch comes out only when GetRow casts the child.
    empty.InsertChild(-1, std::make_unique<TGrField>());
    EXPECT_EQ(errorOf([&] { empty.GetRow(0); }), QStringLiteral("Nieprawidłowe rzutowanie typu"));
}

TEST(V5Table, ReadKeepsOnlyThePatternRowUnlessTheFormDocumentAsks)
{
    SampleTree t;
    t.t1->SetRowCount(2);
    TIOBinBuf b;
    b.VerMajor = 1;
    b.VerMinor = 13;
    t.t1->SaveToBuf(b);
    struct Case {
        bool keep;
        uint8_t mode;
        int rows;
    };
    // Both rows survive only when keeping is asked for and the load mode is 0. Either condition
    // missing cuts the table down to one row.
    for (const Case& c : {Case{false, 0, 1}, Case{true, 0, 2}, Case{true, 1, 1}}) {
        TIOBinBuf r;
        // Each case reads from a buffer of its own, since reading moves the position and the
        // settings differ.
        r.SetBytes(b.Bytes());
        r.VerMajor = 1;
        r.VerMinor = 13;
        r.KeepTableRows = c.keep;
        r.LoadMode = c.mode;
        auto node = TGrNode::ReadNode(r);
        // The mode is cast to int because a uint8_t would be printed as a character.
        EXPECT_EQ(static_cast<TGrTable*>(node.get())->RowCount(), c.rows) << c.keep << int(c.mode);
    }
}

TEST(V5Page, DefaultsAndReadRules)
{
    TGrPage page;
    EXPECT_EQ(page.ContType, 1);
    EXPECT_EQ(page.PaperWidth, 2100);
    EXPECT_EQ(page.PaperHeight, 2970);
    const TColors pageColors = {16777215, 16777215, 16777215, 0, 8421504, 8421504};
    EXPECT_EQ(page.Pools().Colors(), pageColors);
    TPool& p = page.Pools().GetPool(0);
    // The extra parentheses are needed: without them the preprocessor would split the braces at
    // their commas into further macro arguments.
    EXPECT_EQ(p.GetRingWidths(rgOffsets), (TWidths{10, 10, 10, 10}));
    EXPECT_EQ(p.GetRingWidths(rgInnerLines), (TWidths{1, 1, 1, 1}));

    // Stored offsets 50 and other colours come back as the page's own; margins as stored.
    p.SetRingWidths(rgOffsets, TWidths{50, 50, 50, 50});
    p.SetRingWidths(rgMargins, TWidths{100, 150, 100, 150});
    page.Pools().SetColor(0, 255);
    page.Pools().HorzAlign = 3;
    page.Orientation = 1;
    page.PaperSize = 8;
    page.HorzOffset = 12;
    TIOBinBuf b;
    b.VerMajor = 1;
    b.VerMinor = 13;
    page.SaveToBuf(b);
    b.Rewind();
    auto back = TGrNode::ReadNode(b);
    auto* q = static_cast<TGrPage*>(back.get());
    EXPECT_EQ(q->Pools().GetPool(0).GetRingWidths(rgOffsets), (TWidths{10, 10, 10, 10}));
    EXPECT_EQ(q->Pools().GetPool(0).GetRingWidths(rgMargins), (TWidths{100, 150, 100, 150}));
    EXPECT_EQ(q->Pools().Colors(), pageColors);
    // The alignment was stored as 3 but comes back as the page's own 1, like the colours.
    // Orientation, paper size and offset below are kept as stored.
    EXPECT_EQ(q->Pools().HorzAlign, 1);
    EXPECT_EQ(q->Orientation, 1);
    EXPECT_EQ(q->PaperSize, 8);
    EXPECT_EQ(q->HorzOffset, 12);

    TDrawParams params{};
    params.UnitSystem = usPrinter;
    page.PrepareDraw(params);
    EXPECT_EQ(params.FrameLevels, 2);
    // The same params object is used again, so PrepareDraw has to set the level count on each
    // call: 2 for the printer, 5 for the screen.
    params.UnitSystem = usScreen;
    page.PrepareDraw(params);
    EXPECT_EQ(params.FrameLevels, 5);
}

TEST(V5Form, AttributesAreResetAfterReading)
{
    TGrForm form;
    EXPECT_EQ(form.ContType, 1);
    EXPECT_EQ(form.Pools().Color(3), 8421504);
    // Colours, alignment and margins are changed here only to see the reader reset them. The
    // client size and the label set below must survive the round trip.
    form.Pools().SetColor(0, 1);
    form.Pools().VertAlign = 0;
    B::SetRing(form, rgMargins, TWidths{3, 3, 3, 3});
    B::SetClientSize(form, 500, 600);
    B::AddLabel(form, QStringLiteral("etykieta"));
    TIOBinBuf b;
    b.VerMajor = 1;
    b.VerMinor = 13;
    form.SaveToBuf(b);
    b.Rewind();
    auto back = TGrNode::ReadNode(b);
    EXPECT_EQ(back->Pools().Color(0), 8421504);
    EXPECT_EQ(back->Pools().VertAlign, 1);
    EXPECT_EQ(back->Pools().GetPool(0).GetRingWidths(rgMargins), TWidths{});
    EXPECT_EQ(back->Pools().GetPool(0).GetLevelWidth(0), 500);
    EXPECT_EQ(back->Pools().Labels.Count(), 1);
}

TEST(V5Container, FlagsOwnerDrawInfoAndPrepareDraw)
{
    SampleTree t;
    // The spaces and mixed case are deliberate: the name is reported trimmed and in capitals,
    // Polish letters included.
    TGrCont& inner = B::AddCont(*t.t1->FirstRow(), QStringLiteral("  Komórka "), 0);
    t.t1->Name = QStringLiteral("pozycje");
    // Row numbers are stored from 0 and reported from 1, so 2 is given out as 3.
    t.t1->FirstRow()->RowNumber = 2;
    QString name, table;
    int32_t row = -1;
    inner.GetOwnerDrawInfo(name, table, row);
    EXPECT_EQ(name, QStringLiteral("KOMÓRKA"));
    EXPECT_EQ(table, QStringLiteral("POZYCJE"));
    EXPECT_EQ(row, 3);
    // The variables still hold the previous answer, so this also checks that a container outside a
    // table clears the table name and sets the row to 0.
    t.c1->GetOwnerDrawInfo(name, table, row);
    EXPECT_EQ(name, QStringLiteral("C1"));
    EXPECT_TRUE(table.isEmpty());
    EXPECT_EQ(row, 0);

    TGrCont c;
    EXPECT_EQ(c.ContFlags, 7);
    EXPECT_TRUE(c.ShownOnFirstPage());
    EXPECT_TRUE(c.ShownOnOtherPages());
    EXPECT_FALSE(c.DividesPages());
    c.SetDividesPages(true);
    // Dividing pages is a bit worth 16: 7 + 16 = 23. Clearing it brings back 7, with the other
    // bits untouched.
    EXPECT_EQ(c.ContFlags, 23);
    c.SetDividesPages(false);
    EXPECT_EQ(c.ContFlags, 7);
    c.ContFlags = 64;
    EXPECT_TRUE(c.IsOwnerDrawn());
    // Only pool 0 is hidden; the other unit systems keep their own visibility.
    c.SetLogicalVisible(false);
    EXPECT_FALSE(c.Pools().GetPool(0).Visible());
    EXPECT_TRUE(c.Pools().GetPool(1).Visible());
    TDrawParams params{};
    c.PrepareDraw(params);
    EXPECT_EQ(params.FrameLevels, 5);
}

TEST(V5Container, ChildThatFailsToReadIsDroppedAndTheFirstStays)
{
    TGrCont c;
    B::AddField(c, QStringLiteral("pierwsze"), QStringLiteral("A"), 1, 1);
    B::AddField(c, QStringLiteral("drugie"), QStringLiteral("B"), 1, 1);
    TIOBinBuf b;
    b.VerMajor = 1;
    b.VerMinor = 13;
    c.SaveToBuf(b);
    // Find the second child's object-type byte and spoil it.
    QByteArray bytes = b.Bytes();
    TIOBinBuf one;
    one.VerMajor = 1;
    one.VerMinor = 13;
    c.Child(1)->SaveToBuf(one);
    // The last child is written at the very end, so its record starts at the total length minus
    // the length of that child saved alone. The assertion below confirms the spot before the byte
    // is changed.
    qsizetype at = bytes.size() - one.Bytes().size();
    ASSERT_EQ(bytes[at], char(otField));
    bytes[at] = 9;
    TIOBinBuf r;
    r.SetBytes(bytes);
    r.VerMajor = 1;
    r.VerMinor = 13;
    TGrCont target;
    // LoadFromBuf expects the node's own type byte to have been read already, as ReadNode does, so
    // it is taken off by hand here.
    r.ReadByte(QString());
    EXPECT_EQ(errorOf([&] { target.LoadFromBuf(r); }), QStringLiteral("Unknown node type: 9"));
    // Children are attached one by one as they are read, so the first is already in place when the
    // second one throws.
    ASSERT_EQ(target.ChildCount(), 1);
    EXPECT_EQ(target.Child(0)->Name, QStringLiteral("pierwsze"));
}

TEST(V5Node, GeometryHelpers)
{
    TGrCont c;
    B::SetClientSize(c, 100, 40);
    B::SetRing(c, rgMargins, TWidths{7, 1, 2, 3});
    EXPECT_EQ(c.RowMarginLeft(), 7);
    // Replaces only the first of the four widths, the left one.
    c.SetRowMarginLeft(20);
    EXPECT_EQ(c.Pools().GetPool(0).GetRingWidths(rgMargins), (TWidths{20, 1, 2, 3}));
    // Width 100 + 20 + 2 = 122 and height 40 + 1 + 3 = 44: the widths go left, top, right, bottom,
    // and the other rings are 0.
    EXPECT_EQ(c.OuterSize(0), (TSize32{122, 44}));
}

TEST(V5Node, PathsFromARowDownToANode)
{
    SampleTree t;
    B::AddField(*t.c1, QStringLiteral("F1b"), QStringLiteral("A2"), 1, 1);
    QList<int> path;
    TGrNode::GetPath(t.c1->Child(1), t.p1, path);
    // Each entry is a child index, from the top down: C1 is child 0 of P1, and F1b is child 1 of
    // C1.
    EXPECT_EQ(path, (QList<int>{0, 1}));
    EXPECT_EQ(t.p1->FollowPath(path), t.c1->Child(1));
    // F3 lies under P2, not P1, so there is no path. The list still held {0, 1} and must be
    // emptied, or the caller would follow a stale path.
    TGrNode::GetPath(t.f3, t.p1, path);
    EXPECT_TRUE(path.isEmpty());
    // An empty path means no node, not the starting node, so the result of a failed GetPath leads
    // nowhere. An index past the children gives null as well.
    EXPECT_EQ(t.p1->FollowPath({}), nullptr);
    EXPECT_EQ(t.p1->FollowPath({5}), nullptr);
}

TEST(V5XmlDump, PageDumpIsWellFormedWithEscapedNames)
{
    TGrForm form;
    TGrPage& page = B::AddPage(form, QStringLiteral("Strona \"1\""));
    page.Hint = QStringLiteral("a<b & c>'d'");
    TGrCont& c = B::AddCont(page, QStringLiteral("Łąka"), 1);
    c.ContFlags = 23;
    B::AddField(c, QStringLiteral("pole"), QStringLiteral("CENA & ILOŚĆ"), 10, 5).SetReadOnly(true);
    TMemoryStream s;
    page.WriteXml(s);
    // The expected text is converted to the encoding its own header declares, and the comparison
    // is of bytes, so the Polish letters and the CRLF line ends are checked too.
    const QByteArray expected = q7::toCp1250(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r\n"
        "<STRONA>\r\n"
        "<GRNODE typ=\"2\" nazwa=\"Strona &quot;1&quot;\" hint=\"a&lt;b &amp; c&gt;&apos;d&apos;\" flagi=\"0\">\r\n"
        "<GRCONT typ=\"1\" flagi=\"7\" dzieci=\"1\">\r\n"
        "<GRNODE typ=\"3\" nazwa=\"Łąka\" hint=\"\" flagi=\"0\">\r\n"
        "<GRCONT typ=\"1\" flagi=\"23\" dzieci=\"1\">\r\n"
        "<GRNODE typ=\"4\" nazwa=\"pole\" hint=\"\" flagi=\"0\">\r\n"
        "<GRFIELD nazwa=\"CENA &amp; ILOŚĆ\" flagi=\"3\" wartosc=\"\">\r\n"
        "</GRFIELD>\r\n"
        "</GRNODE>\r\n"
        "</GRCONT>\r\n"
        "</GRNODE>\r\n"
        "</GRCONT>\r\n"
        "</GRNODE>\r\n"
        "</STRONA>\r\n"));
    EXPECT_EQ(s.Bytes(), expected);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(s.Bytes().constData(), size_t(s.Bytes().size())));
    // Parsing the dump again shows that the escapes turn back into the original hint and that the
    // nesting of the elements can be followed.
    pugi::xml_node node = doc.child("STRONA").child("GRNODE");
    EXPECT_STREQ(node.attribute("hint").value(), "a<b & c>'d'");
    EXPECT_EQ(node.child("GRCONT").child("GRNODE").child("GRCONT").attribute("flagi").as_int(), 23);

    TMemoryStream base;
    // The base class writes nothing itself; the elements come from the derived node classes.
    TGrNode plain;
    plain.WriteXml(base);
    EXPECT_TRUE(base.Bytes().isEmpty());
}

}
