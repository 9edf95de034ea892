// Input balances: items kept sorted by code, mark and price within a section, equal items
// merged, sections merged into their enclosing section, and the by-name copy for summaries.
#include "LaBil.h"
#include "test_document_fakes.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {

// The text becomes the code as it stands, with no parsing, and it is read as Latin-1, so letters
// such as Ż cannot come in this way.
TRmsCode Key(uint8_t kind, const char* code, int32_t number)
{
    TRmsCode k;
    k.Kind = kind;
    k.Code = QString::fromLatin1(code);
    k.Number = number;
    return k;
}

q7::Currency Zl(double v) { return q7::Currency::fromDouble(v); }

// One item as "code-number mark price quantity", to compare whole balances at once.
QString Describe(const TBilansItem& item)
{
    // For example "20/1234567-1 _ 10.00 2.5". A mark at or below the blank shows as "_". The price
    // is rounded to two decimals, and the internal number and the unit are left out, so a test
    // that cares for those must compare them itself.
    return QStringLiteral("%1/%2-%3 %4 %5 %6")
        .arg(item.Key.Kind)
        .arg(item.Key.Code)
        .arg(item.Key.Number)
        .arg(item.Mark > ' ' ? QChar(item.Mark) : QChar(u'_'))
        .arg(item.Price.toDouble(), 0, 'f', 2)
        .arg(item.Quantity, 0, 'g', 10);
}

QStringList Describe(const TBilans& b, int from = 0)
{
    // An empty balance has the last index -1, so the loop does not run and the list stays empty. A
    // from above 0 skips items that stand before the section under test.
    QStringList out;
    for (int i = from; i <= b.GetLastIndex(); ++i)
        out.append(Describe(b.GetItem(i)));
    return out;
}

// One call of Add, with its fields in the order in which Describe prints them.
struct Entry {
    uint8_t kind;
    const char* code;
    int32_t number;
    char mark;
    double price;
    double quantity;
};

void AddAll(TBilans& b, std::initializer_list<Entry> entries)
{
    // Each entry goes in with the internal number 7 and the unit 33, so a test built on this
    // helper sees only order, merging and quantities.
    for (const Entry& e : entries)
        EXPECT_TRUE(b.Add(Key(e.kind, e.code, e.number), 7, uint8_t(e.mark), 33, Zl(e.price), e.quantity));
}

TEST(BalanceAdd, KeepsItemsSortedByCodeMarkAndPriceAndMergesEqualOnes)
{
    struct Case {
        const char* name;
        std::initializer_list<Entry> entries;
        QStringList expected;
    };
    const Case cases[] = {
        {"two prices of one input, the cheaper first; the same price again adds up",
         {{20, "1234567", 1, ' ', 12.00, 1}, {20, "1234567", 1, ' ', 10.00, 2}, {20, "1234567", 1, ' ', 10.00, 0.5}},
         {QStringLiteral("20/1234567-1 _ 10.00 2.5"), QStringLiteral("20/1234567-1 _ 12.00 1")}},
        {"a blank mark before I and M",
         {{20, "1234567", 1, 'M', 5, 1}, {20, "1234567", 1, 'I', 5, 1}, {20, "1234567", 1, ' ', 5, 1}},
         {QStringLiteral("20/1234567-1 _ 5.00 1"), QStringLiteral("20/1234567-1 I 5.00 1"),
          QStringLiteral("20/1234567-1 M 5.00 1")}},
        {"by code text, then number",
         {{20, "2000000", 1, ' ', 1, 1}, {20, "1000000", 2, ' ', 1, 1}, {20, "1000000", 1, ' ', 1, 1}},
         {QStringLiteral("20/1000000-1 _ 1.00 1"), QStringLiteral("20/1000000-2 _ 1.00 1"),
          QStringLiteral("20/2000000-1 _ 1.00 1")}},
        {"the mark decides before the price",
         {{10, "999", 1, 'I', 1, 1}, {10, "999", 1, ' ', 9, 1}},
         {QStringLiteral("10/999-1 _ 9.00 1"), QStringLiteral("10/999-1 I 1.00 1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBilans b;
        b.Init();
        AddAll(b, c.entries);
        EXPECT_EQ(Describe(b), c.expected);
        // Without OpenSection the one section begins at index 0, and adding does not move its
        // start.
        EXPECT_EQ(b.GetSectionStart(), 0);
    }
}

TEST(BalanceAdd, KeepsCachedNumberAndUnitOfTheFirstEntry)
{
    TBilans b;
    b.Init();
    b.Add(Key(40, "0001", 3), 12, ' ', 150, Zl(80), 1.5);
    // The same key, mark and price count as the same item although the internal number and the
    // unit differ. Only the quantity is taken over, 1.5 + 2.0 = 3.5, while 99 and 1 are dropped.
    b.Add(Key(40, "0001", 3), 99, ' ', 1, Zl(80), 2.0);
    ASSERT_EQ(b.GetLastIndex(), 0);
    EXPECT_EQ(b.GetItem(0).RmsInternal, 12);
    EXPECT_EQ(b.GetItem(0).Unit, 150);
    EXPECT_DOUBLE_EQ(b.GetItem(0).Quantity, 3.5);
}

TEST(BalanceSection, AddSearchesOnlyTheCurrentSection)
{
    TBilans b;
    b.Init();
    AddAll(b, {{20, "B", 1, ' ', 1, 1}});
    // OpenSection returns the start of the section it leaves, here 0, which is the value
    // CloseSection needs later. The new section begins behind the last item, here at 1.
    EXPECT_EQ(b.OpenSection(), 0);
    EXPECT_EQ(b.GetSectionStart(), 1);
    // The search starts at index 1, so the B at index 0 is not met and a second B is added. A
    // sorts before that second B but not before the first one, which belongs to the outer section.
    AddAll(b, {{20, "B", 1, ' ', 1, 2}, {20, "A", 1, ' ', 1, 4}});
    EXPECT_EQ(Describe(b), (QStringList{QStringLiteral("20/B-1 _ 1.00 1"), QStringLiteral("20/A-1 _ 1.00 4"),
                                        QStringLiteral("20/B-1 _ 1.00 2")}));
}

TEST(BalanceSection, ClosingMergesIntoTheEnclosingSection)
{
    struct Case {
        const char* name;
        std::initializer_list<Entry> outer;
        std::initializer_list<Entry> inner;
        QStringList expected;
    };
    // In the first case C is in both sections and becomes one item of 1 + 2 = 3, so three and
    // three items give five. The other cases cover the ends: an inner section wholly before the
    // outer one, wholly equal to it, or empty, and an empty outer one.
    const Case cases[] = {
        {"interleaved, one equal item",
         {{20, "A", 1, ' ', 1, 1}, {20, "C", 1, ' ', 1, 1}, {20, "E", 1, ' ', 1, 1}},
         {{20, "B", 1, ' ', 1, 2}, {20, "C", 1, ' ', 1, 2}, {20, "F", 1, ' ', 1, 2}},
         {QStringLiteral("20/A-1 _ 1.00 1"), QStringLiteral("20/B-1 _ 1.00 2"), QStringLiteral("20/C-1 _ 1.00 3"),
          QStringLiteral("20/E-1 _ 1.00 1"), QStringLiteral("20/F-1 _ 1.00 2")}},
        {"every inner item before the outer ones",
         {{20, "X", 1, ' ', 1, 1}, {20, "Y", 1, ' ', 1, 1}},
         {{20, "A", 1, ' ', 1, 2}, {20, "B", 1, ' ', 1, 2}, {20, "C", 1, ' ', 1, 2}},
         {QStringLiteral("20/A-1 _ 1.00 2"), QStringLiteral("20/B-1 _ 1.00 2"), QStringLiteral("20/C-1 _ 1.00 2"),
          QStringLiteral("20/X-1 _ 1.00 1"), QStringLiteral("20/Y-1 _ 1.00 1")}},
        {"all equal: quantities add, nothing is duplicated",
         {{20, "A", 1, ' ', 1, 1}, {20, "A", 1, 'I', 1, 1}},
         {{20, "A", 1, ' ', 1, 0.25}, {20, "A", 1, 'I', 1, 0.5}},
         {QStringLiteral("20/A-1 _ 1.00 1.25"), QStringLiteral("20/A-1 I 1.00 1.5")}},
        {"the same input at another price stays apart",
         {{20, "A", 1, ' ', 10, 1}},
         {{20, "A", 1, ' ', 12, 1}, {20, "A", 1, ' ', 8, 1}},
         {QStringLiteral("20/A-1 _ 8.00 1"), QStringLiteral("20/A-1 _ 10.00 1"), QStringLiteral("20/A-1 _ 12.00 1")}},
        {"an empty inner section leaves the outer one",
         {{20, "A", 1, ' ', 1, 1}},
         {},
         {QStringLiteral("20/A-1 _ 1.00 1")}},
        {"into an empty outer section",
         {},
         {{20, "A", 1, ' ', 1, 1}, {20, "B", 1, ' ', 1, 1}},
         {QStringLiteral("20/A-1 _ 1.00 1"), QStringLiteral("20/B-1 _ 1.00 1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBilans b;
        b.Init();
        // Something before the outer section that must stay untouched.
        AddAll(b, {{10, "Z", 9, ' ', 1, 7}});
        // The foreign item Z takes index 0, so the outer section starts at 1. The second
        // OpenSection returns that 1, and closing the inner section with it makes the outer one
        // current again.
        const int top = b.OpenSection();
        AddAll(b, c.outer);
        const int outerStart = b.OpenSection();
        EXPECT_EQ(outerStart, 1);
        AddAll(b, c.inner);
        b.CloseSection(outerStart);
        EXPECT_EQ(b.GetSectionStart(), outerStart);
        EXPECT_EQ(Describe(b, 1), c.expected);
        EXPECT_EQ(b.GetLastIndex(), int(c.expected.size()));   // the array ends with the merged section
        // Closing down to 0 merges the tested section with Z. The kind is compared before the
        // code, so Z of kind 10 stays first although its code text follows A.
        b.CloseSection(top);
        EXPECT_EQ(b.GetSectionStart(), 0);
        EXPECT_EQ(Describe(b.GetItem(0)), QStringLiteral("10/Z-9 _ 1.00 7"));
    }
}

TEST(BalanceSection, NestedChaptersSumIntoTheEstimateSection)
{
    // Estimate: chapter 1 (A 1, B 2) with sub-chapter (A 3), chapter 2 (B 4, C 5).
    TBilans b;
    b.Init();
    // No item is in yet when the estimate and chapter 1 open, so estimate, chapter1 and sub are
    // all 0. Only the sub-chapter gets a start of its own, at 2 behind A and B.
    const int estimate = b.OpenSection();
    const int chapter1 = b.OpenSection();
    AddAll(b, {{20, "B", 1, ' ', 1, 2}, {20, "A", 1, ' ', 1, 1}});
    const int sub = b.OpenSection();
    AddAll(b, {{20, "A", 1, ' ', 1, 3}});
    b.CloseSection(sub);
    EXPECT_EQ(Describe(b), (QStringList{QStringLiteral("20/A-1 _ 1.00 4"), QStringLiteral("20/B-1 _ 1.00 2")}));
    // Chapter 1 starts at 0, the place it is closed into, so this leaves the items as they are.
    // Chapter 2 then opens at 2, and its close adds B as 2 + 4 = 6 and puts C behind it.
    b.CloseSection(chapter1);
    const int chapter2 = b.OpenSection();
    AddAll(b, {{20, "C", 1, ' ', 1, 5}, {20, "B", 1, ' ', 1, 4}});
    b.CloseSection(chapter2);
    b.CloseSection(estimate);
    EXPECT_EQ(Describe(b), (QStringList{QStringLiteral("20/A-1 _ 1.00 4"), QStringLiteral("20/B-1 _ 1.00 6"),
                                        QStringLiteral("20/C-1 _ 1.00 5")}));
    // Clear drops the items and also sets the section start back to 0.
    b.Clear();
    EXPECT_EQ(b.GetLastIndex(), -1);
    EXPECT_EQ(b.GetSectionStart(), 0);
}

TEST(BalanceSection, SectionsPastSixtyFiveThousandItemsStillMerge)
{
    // A 16-bit section start would wrap here and merge into the wrong place.
    TBilans b;
    b.Init();
    // The items are appended directly, already in order by number, which spares 70000 searches
    // through Add.
    for (int i = 0; i < 70000; ++i)
        b.Items.append(TBilansItem{Key(20, "A", i), 1, 1.0, Zl(1), 0, 0});
    const int start = b.OpenSection();
    EXPECT_EQ(b.GetSectionStart(), 70000);
    AddAll(b, {{20, "A", 5, ' ', 1, 2}});
    b.CloseSection(start);
    // The appended items have mark 0 and the added one a blank mark, so the two of number 5 are
    // not equal and do not merge: 70001 items, with the last index 70000.
    EXPECT_EQ(b.GetLastIndex(), 70000);
}

// The balance against the plain rules (a sorted array searched from the section's start, an
// insert at the place found, a closing merge that moves items up one by one) through a long
// walk of nested sections: the same items in the same order with the same quantities, reads
// between the adds included. Codes that differ only by characters outside the code page are
// one code, as their stored bytes are; a code too long to be held whole still finds its twin.
TEST(BalanceSection, MatchesThePlainRulesThroughALongWalk)
{
    // The reference model. It uses the same CompareBilansItems as its only rule of order, so the
    // test checks the searching, inserting and merging of the balance, not the comparison itself.
    struct Plain {
        TTabBilans items;
        int start = 0;
        void Add(const TBilansItem& e)
        {
            // A linear walk from the section's start to the first item that is not less. That item
            // is either the equal one, whose quantity grows, or the one before which the new item
            // goes.
            qsizetype i = start;
            while (i < items.size() && CompareBilansItems(items.at(i), e) < 0)
                ++i;
            if (i < items.size() && CompareBilansItems(items.at(i), e) == 0)
                items[i].Quantity += e.Quantity;
            else
                items.insert(i, e);
        }
        int Open()
        {
            const int previous = start;
            start = int(items.size());
            return previous;
        }
        void Close(int to)
        {
            // Merges in place. The merged part ends at end, c is the place reached in it, and i
            // walks the inner items. Both parts are sorted, so c never has to go back for the next
            // inner item.
            qsizetype end = start - 1, c = to;
            for (qsizetype i = start; i < items.size(); ++i) {
                while (c <= end && CompareBilansItems(items.at(c), items.at(i)) < 0)
                    ++c;
                // The rest of the inner items lie behind the merged part. They move down when
                // earlier merges left a gap: with outer A and inner A, B the inner A is added to
                // index 0, and B then goes from index 2 to 1.
                if (c > end) {
                    if (c < i)
                        items[c] = items.at(i);
                    end = c;
                } else if (CompareBilansItems(items.at(c), items.at(i)) == 0) {
                    items[c].Quantity += items.at(i).Quantity;
                } else {
                    // Copied before the shift, because the first step writes items[end + 1], which
                    // is the slot of the moving item itself as long as nothing has been merged:
                    // with outer X and inner A, X goes to index 1 and A to 0.
                    const TBilansItem moving = items.at(i);
                    for (qsizetype k = end; k >= c; --k)
                        items[k + 1] = items.at(k);
                    items[c] = moving;
                    ++end;
                }
                ++c;
            }
            // Cuts off the slots left over by inner items that were merged into equal ones.
            items.resize(end + 1);
            start = to;
        }
    };
    const QString codes[] = {QStringLiteral("999"), QStringLiteral("1234567"), QStringLiteral("12345"),
                             QStringLiteral("A\u65E5"), QStringLiteral("A\u6708"),   // both "A?" in the code page
                             QStringLiteral("KOD-DLUZSZY-NIZ-SZESNASCIE"), QStringLiteral("ŻÓŁW")};
    TBilans b;
    b.Init();
    Plain plain;
    // Each list of starts is used as a stack, since sections must close in the reverse order of
    // opening, each with the start its own opening returned.
    QList<int> opened, plainOpened;
    // A fixed seed makes the walk the same on each run, so a failing step number can be found
    // again.
    std::mt19937 rng(5);
    for (int step = 0; step < 4000; ++step) {
        const int op = int(rng() % 20);
        // At most four sections are open at once. A draw to open beyond that, or to close with
        // none open, falls through to the last branch and adds an item instead.
        if (op == 0 && opened.size() < 4) {
            opened.append(b.OpenSection());
            plainOpened.append(plain.Open());
        } else if (op == 1 && !opened.isEmpty()) {
            b.CloseSection(opened.takeLast());
            plain.Close(plainOpened.takeLast());
        } else if (op == 2) {
            // Reading the whole balance in the middle of the walk checks that items can be read
            // between adds and that reading does not disturb the adds that follow.
            ASSERT_EQ(b.GetLastIndex(), int(plain.items.size()) - 1) << step;
            for (int i = 0; i <= b.GetLastIndex(); ++i)
                ASSERT_EQ(Describe(b.GetItem(i)).toStdString(), Describe(plain.items.at(i)).toStdString())
                    << "step " << step << " item " << i;
        } else {
            // The few codes, numbers, marks and prices make equal items frequent. Quantities are
            // multiples of 0.25, which a double holds exactly, so the order of adding cannot
            // change a sum.
            TBilansItem e;
            e.Key.Kind = std::array<uint8_t, 3>{10, 20, 40}[rng() % 3];
            e.Key.Code = codes[rng() % std::size(codes)];
            e.Key.Number = int32_t(rng() % 4);
            e.Mark = std::array<uint8_t, 3>{' ', 'I', 'M'}[rng() % 3];
            e.Price = Zl(double(rng() % 3));
            e.Quantity = 0.25 * double(1 + rng() % 8);
            // The step number marks who came first: an item merged on adding keeps the number of
            // the earlier entry, and one merged on closing keeps that of the enclosing section.
            // The last loop compares it.
            e.RmsInternal = int32_t(step);
            e.Unit = 33;
            b.Add(e.Key, e.RmsInternal, e.Mark, e.Unit, e.Price, e.Quantity);
            plain.Add(e);
        }
        ASSERT_EQ(b.GetSectionStart(), plain.start);
    }
    while (!opened.isEmpty()) {
        b.CloseSection(opened.takeLast());
        plain.Close(plainOpened.takeLast());
    }
    ASSERT_EQ(b.GetLastIndex(), int(plain.items.size()) - 1);
    for (int i = 0; i <= b.GetLastIndex(); ++i) {
        EXPECT_EQ(Describe(b.GetItem(i)), Describe(plain.items.at(i))) << i;
        EXPECT_EQ(b.GetItem(i).RmsInternal, plain.items.at(i).RmsInternal) << i;
    }
}

TEST(BalanceGlobals, OneBalancePerInputKind)
{
    EXPECT_EQ(BalanceOfKind(10), &LabourBalance());
    // Kind 120 leads to the material balance, and a kind without a balance gives null rather than
    // an exception.
    EXPECT_EQ(BalanceOfKind(120), &MaterialBalance());
    EXPECT_EQ(BalanceOfKind(40), &EquipmentBalance());
    EXPECT_EQ(BalanceOfKind(70), nullptr);
    EXPECT_NE(&LabourBalance(), &MaterialBalance());
}

class BalanceByName : public h7test::EstimateTest {};

TEST_F(BalanceByName, CopiesItemsOrderedByInputNameFromIndexOne)
{
    // The codes run in another order than the names, so a copy left in code order would begin with
    // beton and fail.
    lookup.Put(20, QStringLiteral("1000001-1"), QStringLiteral("beton"), 33);
    lookup.Put(20, QStringLiteral("1000002-1"), QStringLiteral("Asfalt"), 33);
    lookup.Put(20, QStringLiteral("1000003-1"), QStringLiteral("żwir"), 33);
    lookup.Put(20, QStringLiteral("1000004-1"), QStringLiteral("Cegła"), 33);
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* pos = AddPosition(root, QStringLiteral("p"));
    TBilans source;
    source.Init();
    for (const char* code : {"1000001-1", "1000002-1", "1000003-1", "1000004-1"}) {
        TQ7NakEx* row = AddRow(pos, 20, QString::fromLatin1(code), 1.0);
        ASSERT_NE(row->GetRmsNode(), nullptr);
        source.Add(row->Code, row->GetRmsNode()->RmsInternal, ' ', 33, Zl(1), 1);
    }
    TBilans target;
    target.Init();
    // Something at index 0 shows that SortByName writes from index 1 on and does not touch what
    // stands before.
    target.Items.append(TBilansItem{Key(20, "keep", 0), 0, 42, Zl(0), 0, 0});
    // The two numbers are the first and the last source index, both included.
    EXPECT_TRUE(target.SortByName(*data, 0, source, source.GetLastIndex()));
    ASSERT_EQ(target.GetLastIndex(), 4);
    EXPECT_DOUBLE_EQ(target.GetItem(0).Quantity, 42);   // index 0 left as it was
    QStringList names;
    for (int i = 1; i <= 4; ++i)
        names.append(data->RmsCache->FindByInt(target.GetItem(i).RmsInternal)->RmsName);
    // Polish order, letter case ignored: Asfalt, beton, Cegła, żwir.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Asfalt"), QStringLiteral("beton"), QStringLiteral("Cegła"),
                                  QStringLiteral("żwir")}));

    // A part of the source only; nothing when last is below first.
    TBilans part;
    part.Init();
    EXPECT_TRUE(part.SortByName(*data, 0, source, 1));   // beton (…001) and Asfalt (…002)
    // The target was empty, yet two copied items give the last index 2: they stand at 1 and 2, and
    // index 0 exists without being one of them.
    ASSERT_EQ(part.GetLastIndex(), 2);
    EXPECT_EQ(part.GetItem(1).Key.Code, source.GetItem(1).Key.Code);
    TBilans none;
    none.Init();
    EXPECT_TRUE(none.SortByName(*data, 3, source, 2));
    // With nothing to copy not even index 0 is made, and the call still returns true.
    EXPECT_EQ(none.GetLastIndex(), -1);
}

}
