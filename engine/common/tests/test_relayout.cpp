// A layout keeps the parts of a tree that did not change since the last one; whatever was
// changed in between, the result equals a layout that computes every node again. Two copies
// of one tree go through the same steps: one is laid out keeping what it can, the other is
// made to forget before every layout, and their geometry is compared after each step.
#include "GrDraw.h"
#include "GrField.h"
#include "GrNode.h"
#include "PrintPage.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>

using namespace v5;

namespace {

// Only the logical pool gets a size; Recalc works out the pool of the unit system named in its
// arguments. A line of 1 on each side gives the rings something to round during scaling.
std::unique_ptr<TGrField> field(int w, int h, int hAlign = 1, int vAlign = 1, bool autoHeight = false)
{
    auto f = std::make_unique<TGrField>();
    TPool& p = f->Pools().GetPool(usLogical);
    p.SetLevelWidth(0, w);
    p.SetLevelHeight(0, h);
    p.SetRingWidths(rgOuterLines, TWidths{1, 1, 1, 1});
    f->Pools().HorzAlign = uint8_t(hAlign);
    f->Pools().VertAlign = uint8_t(vAlign);
    f->Type.AutoHeight = autoHeight;
    return f;
}

// The margins differ between the sides and the top and bottom, so a layout that mixed up the two
// directions would give different numbers.
std::unique_ptr<TGrCont> cont(int contType, int w, int h, int hAlign = 1, int vAlign = 1)
{
    auto c = std::make_unique<TGrCont>();
    c->ContType = uint8_t(contType);
    TPool& p = c->Pools().GetPool(usLogical);
    p.SetLevelWidth(0, w);
    p.SetLevelHeight(0, h);
    p.SetRingWidths(rgMargins, TWidths{2, 1, 2, 1});
    c->Pools().HorzAlign = uint8_t(hAlign);
    c->Pools().VertAlign = uint8_t(vAlign);
    return c;
}

// A page as report assembly makes it: a heading, a section holding a title and a table whose
// rows are side-by-side containers of three fields (the middle one grows with its text), a
// hidden box, and a page number at the bottom.
std::unique_ptr<TGrPage> makePage()
{
    auto page = std::make_unique<TGrPage>();
    page->InsertChild(-1, field(600, 40));
    auto section = cont(1, 1500, 0);
    section->InsertChild(-1, field(1500, 50, 2));
    auto table = std::make_unique<TGrTable>();
    table->ContType = 1;
    table->Pools().GetPool(usLogical).SetRingWidths(rgOuterLines, TWidths{3, 3, 3, 3});
    auto row = std::make_unique<TGrTableRow>();
    row->ContType = 0;
    row->InsertChild(-1, field(150, 40));
    row->InsertChild(-1, field(900, 40, 1, 1, true));
    row->InsertChild(-1, field(300, 40, 3, 3));
    table->InsertChild(-1, std::move(row));
    section->InsertChild(-1, std::move(table));
    page->InsertChild(-1, std::move(section));
    // The box is hidden from the start, so the first layouts are made without it and a later step
    // can bring it in.
    auto hidden = cont(0, 300, 300, 2, 2);
    hidden->InsertChild(-1, field(100, 100, 3));
    hidden->SetVisible(false);
    page->InsertChild(-1, std::move(hidden));
    page->InsertChild(-1, field(200, 40, 3, 3));
    return page;
}

// These accessors rest on the order in makePage: the section is child 1 of the page, and the table
// child 1 of the section. A step may reorder the page's children from index 2 on, but moving the
// first two would send later steps to the wrong node, and the casts would then be wrong too.
TGrNode* section(TGrNode* page) { return page->Child(1); }
TGrTable* table(TGrNode* page) { return static_cast<TGrTable*>(section(page)->Child(1)); }
TGrNode* row(TGrNode* page, int i) { return table(page)->Child(i); }
TGrField* cell(TGrNode* page, int i, int c) { return static_cast<TGrField*>(row(page, i)->Child(c)); }

// The text grows with n and has a space after each word where a line can break; words(0) is an
// empty text.
QString words(int n)
{
    QString t;
    for (int i = 0; i < n; ++i)
        t += QStringLiteral("słowo%1 ").arg(i);
    return t;
}

// A new last row, a copy of the first one (anchored to itself, as report rows are), with text.
void appendRow(TGrNode* page, int wordCount)
{
    // The copy takes over whatever the first row holds at this moment, so a change a step made to
    // row 0 carries into rows appended later.
    TGrTable* t = table(page);
    t->InsertChild(-1, t->FirstRow()->Clone());
    // The row must be in the table before its text is set, because RowCount() - 1 finds the new
    // row only then. Cell 1 is the one with automatic height, so the word count decides how tall
    // the row gets.
    cell(page, t->RowCount() - 1, 1)->SetShownValue(Variant::fromString(words(wordCount)));
}

// Every node's computed pool in pre-order: position, visibility and the six rectangles.
QList<int32_t> geometry(TGrNode* root, int unitSystem)
{
    // Each node adds 27 numbers, 3 for position and visibility and 6 * 4 for the rectangles. Two
    // trees with a different number of nodes therefore give lists of different length and cannot
    // compare equal.
    QList<int32_t> g;
    for (TGrNode* n = root; n; n = n->NextNodeWithin(root)) {
        const TPool& p = n->Pools().GetPool(unitSystem);
        g << p.GetAbsLeft() << p.GetAbsTop() << int32_t(p.Visible());
        for (int level = 0; level <= 5; ++level) {
            const TRect r = p.GetAbsRect(level);
            g << r.Left << r.Top << r.Right << r.Bottom;
        }
    }
    // The content height of a page is in none of its pools, so it is compared separately.
    if (root->ObjectType() == otPage)
        g << static_cast<TGrPage*>(root)->ContentHeight;
    return g;
}

using Step = std::function<void(TGrNode* page, TLayoutArgs& args)>;

// The steps of a case run one after another on the same pair of trees, so each one starts from the
// layout and the changes left by those before it.
struct Case {
    const char* name;
    QList<Step> steps;
};

Step append(int wordCount)
{
    // The word count is captured by value because the step runs long after append has returned.
    return [=](TGrNode* p, TLayoutArgs&) { appendRow(p, wordCount); };
}

Step appendMany(int rows)
{
    return [=](TGrNode* p, TLayoutArgs&) {
        // The word counts run from 1 to 7 and start again, so neighbouring rows differ in length.
        for (int i = 0; i < rows; ++i)
            appendRow(p, 1 + i % 7);
    };
}

QList<Step> repeat(int times, const Step& s)
{
    QList<Step> out;
    for (int i = 0; i < times; ++i)
        out << s;
    return out;
}

}

class RelayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 3780 dots per metre * 0.0254 is about 96 dots per inch, which matches the 96 / 254 scale
        // in the layout arguments.
        dev.setDotsPerMeterX(3780);
        dev.setDotsPerMeterY(3780);
        PinEngineFonts();
    }
    // The layout arguments hold only a pointer to this image, so it is a member and lives as long
    // as the test.
    QImage dev{10, 10, QImage::Format_RGB32};
};

TEST_F(RelayoutTest, KeptLayoutEqualsAFullOneAfterEveryStep)
{
    // Each case changes something a kept layout could overlook: content, visibility, alignment,
    // the set of rows, the scale, or the container type. One case writes straight into the
    // computed pools, where a layout that trusted its earlier result would leave the foreign
    // values standing.
    const QList<Case> cases = {
        {"rows appended one by one", repeat(25, append(3))},
        {"rows of growing text", [] {
             QList<Step> s;
             // The rows get 0, 4, 8 and so on up to 44 words, so the first one appended is empty.
             for (int i = 0; i < 12; ++i)
                 s << append(i * 4);
             return s;
         }()},
        {"an earlier row's text grows and shrinks",
         {appendMany(6), [](TGrNode* p, TLayoutArgs&) { cell(p, 2, 1)->SetShownValue(Variant::fromString(words(30))); },
          append(2), [](TGrNode* p, TLayoutArgs&) { cell(p, 2, 1)->SetShownValue(Variant::fromString(words(1))); },
          append(2)}},
        {"rows hidden and shown",
         {appendMany(5), [](TGrNode* p, TLayoutArgs&) { row(p, 1)->SetVisible(false); }, append(4),
          [](TGrNode* p, TLayoutArgs&) { row(p, 1)->SetVisible(true); },
          [](TGrNode* p, TLayoutArgs&) { cell(p, 3, 0)->SetVisible(false); }, append(1)}},
        {"a row's margin and a cell's alignment change",
         {appendMany(5), [](TGrNode* p, TLayoutArgs&) { row(p, 2)->SetRowMarginLeft(120); }, append(2),
          [](TGrNode* p, TLayoutArgs&) { cell(p, 4, 0)->Pools().HorzAlign = 2; },
          [](TGrNode* p, TLayoutArgs&) { cell(p, 1, 2)->Pools().VertAlign = 2; },
          [](TGrNode* p, TLayoutArgs&) { row(p, 0)->Pools().VertAlign = 3; }, append(3)}},
        {"the table gets wider, then stretched",
         {appendMany(4),
          [](TGrNode* p, TLayoutArgs&) { cell(p, 2, 1)->Pools().GetPool(usLogical).SetLevelWidth(0, 1400); },
          append(2), [](TGrNode* p, TLayoutArgs&) { table(p)->Pools().HorzAlign = 2; },
          [](TGrNode* p, TLayoutArgs&) { section(p)->Pools().HorzAlign = 3; }, append(2)}},
        {"rows inserted and deleted",
         {appendMany(6),
          [](TGrNode* p, TLayoutArgs&) { table(p)->InsertChild(2, table(p)->FirstRow()->Clone()); },
          [](TGrNode* p, TLayoutArgs&) { table(p)->DeleteRow(4); }, append(5),
          [](TGrNode* p, TLayoutArgs&) { table(p)->DeleteRow(table(p)->RowCount() - 1); },
          [](TGrNode* p, TLayoutArgs&) { table(p)->SetRowCount(2); }, append(1)}},
        {"zoom, resolution and pool change between layouts",
         {appendMany(4), [](TGrNode*, TLayoutArgs& a) { a.Zoom = 150; }, append(2),
          [](TGrNode*, TLayoutArgs& a) { a.UnitSystem = usScreen; }, append(1),
          [](TGrNode*, TLayoutArgs& a) { a.UnitSystem = usPrinter; a.Zoom = 100; },
          [](TGrNode*, TLayoutArgs& a) { a.YMul = 600; }, append(1)}},
        {"computed pools moved or resized from outside",
         {appendMany(4), [](TGrNode* p, TLayoutArgs& a) { row(p, 1)->Pools().GetPool(a.UnitSystem).SetAbsLeft(77); },
          [](TGrNode* p, TLayoutArgs& a) { cell(p, 2, 1)->SetClientHeight(a.UnitSystem, 5); },
          [](TGrNode* p, TLayoutArgs& a) { section(p)->Pools().GetPool(a.UnitSystem).SetAbsTop(-40); },
          append(1)}},
        {"the hidden box shown and a page field's type changed",
         {appendMany(3), [](TGrNode* p, TLayoutArgs&) { p->Child(2)->SetVisible(true); }, append(1),
          [](TGrNode* p, TLayoutArgs&) { static_cast<TGrField*>(p->Child(0))->Type.FixedLineCount = 3; },
          [](TGrNode* p, TLayoutArgs&) { static_cast<TGrField*>(p->Child(0))->Type.Font.Size = 14; },
          [](TGrNode* p, TLayoutArgs&) { cell(p, 1, 1)->Type.AutoHeight = false; }, append(1)}},
        {"the page turned and its children reordered",
         {appendMany(3), [](TGrNode* p, TLayoutArgs&) { static_cast<TGrPage*>(p)->Orientation = 1; },
          [](TGrNode* p, TLayoutArgs&) {
              // The copy of the page number goes in at 2, which pushes the hidden box to 3 and the
              // original page number to 4. Deleting child 4 leaves four children again, with the
              // last two swapped.
              p->InsertChild(2, p->Child(3)->Clone());
              p->Child(4)->Delete();
          },
          [](TGrNode* p, TLayoutArgs&) { static_cast<TGrCont*>(section(p))->ContType = 0; }, append(2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TGrPage> kept = makePage(), full = makePage();
        TLayoutArgs keptArgs{usPrinter, &dev, 100, 96, 254, 96, 254};
        // Each tree has its own arguments, since a step may change the zoom, the resolution or the
        // pool; the step is applied to both pairs and they stay equal.
        TLayoutArgs fullArgs = keptArgs;
        // Only the kept tree is laid out before the first step, so that step already meets results
        // that can be reused.
        kept->Recalc(keptArgs);
        int n = 0;
        for (const Step& step : c.steps) {
            ++n;
            step(kept.get(), keptArgs);
            step(full.get(), fullArgs);
            kept->Recalc(keptArgs);
            // Forgetting has to come right before Recalc; without it this tree would reuse results
            // as well and the comparison would prove nothing.
            full->ForgetLayout();
            full->Recalc(fullArgs);
            // A difference would carry on into the following steps, so the test stops at the first
            // one; the trace and the step number tell where it arose.
            ASSERT_EQ(geometry(kept.get(), keptArgs.UnitSystem), geometry(full.get(), fullArgs.UnitSystem))
                << "after step " << n;
        }
    }
}

// Laying out again what did not change leaves every pool as it was, and a whole page of kept
// rows is laid out the same from any root position.
TEST_F(RelayoutTest, UnchangedTreeStaysPutAndFollowsItsPlace)
{
    // The root position is passed to Recalc, so kept rows have to land at the right place for
    // zero, positive and negative offsets.
    const struct {
        int32_t x, y;
    } places[] = {{0, 0}, {35, 0}, {0, -20}, {500, 700}};
    for (const auto& at : places) {
        // A new page for each place, so nothing kept from the previous position can influence the
        // result.
        std::unique_ptr<TGrPage> page = makePage();
        for (int i = 0; i < 8; ++i)
            appendRow(page.get(), i);
        const TLayoutArgs args{usPrinter, &dev, 100, 96, 254, 96, 254};
        page->Recalc(args, at.x, at.y);
        const QList<int32_t> first = geometry(page.get(), usPrinter);
        // Nothing changed in between, so this layout may keep everything, and no position may be
        // added a second time.
        page->Recalc(args, at.x, at.y);
        EXPECT_EQ(geometry(page.get(), usPrinter), first) << at.x << "," << at.y;
        // The third layout computes every node again from the same place, which shows that the
        // first two were also right and not merely equal to each other.
        page->ForgetLayout();
        page->Recalc(args, at.x, at.y);
        EXPECT_EQ(geometry(page.get(), usPrinter), first) << at.x << "," << at.y;
    }
}
