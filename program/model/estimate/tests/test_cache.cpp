// The input cache: sorted lists, look-ups, filing and re-filing of rows, prices from price
// lists, the users of each cached input and the TRMS element.
#include "test_cache_support.h"
#include "test_document_fakes.h"

#include "Q7CPrices.h"
#include "Q7CTypes.h"
#include "RmsCache.h"
#include "RmsNode.h"
#include "SortList.h"

#include <q7/exception.h>

#include <QRandomGenerator>
#include <gmock/gmock.h>
#include <thread>

using namespace h7test;
using namespace h8test;
using ::testing::HasSubstr;

namespace {

q7::Currency Money(double v)
{
    return q7::Currency::fromDouble(v);
}

TRmsCode Key(uint8_t kind, const QString& text)
{
    // The parser splits "1234567-1" into the code text 1234567 and the number 1. A text without a
    // dash gets the number 0, which is why a later test expects "556" to be named <556-0>.
    TRmsCode k;
    ParseNakCodeOfKind(kind, text, k);
    return k;
}

// Whether every neighbour pair of a list is in order by the list's own comparison.
bool InOrder(const TSortList& list)
{
    // Neighbours that compare equal pass, and so does a list of none or one item.
    for (qsizetype i = 1; i < list.Count(); ++i) {
        if (list.OnCompare(list.Get(i - 1), list.Get(i)) > 0)
            return false;
    }
    return true;
}

// The list stores pointers and frees only its own nodes. The tests therefore own the items and
// must keep them alive while the list may still compare them.
struct IntItem {
    int v;
};

}

// ---- TSortList ------------------------------------------------------------------------------

TEST(SortList, KeepsOrderAndFindsEveryItemAmongThousands)
{
    TSortListOf<IntItem> list;
    // The difference of two comparisons gives -1, 0 or 1 and cannot overflow, as a plain
    // subtraction of two ints could.
    list.OnCompare = [](const IntItem* a, const IntItem* b) { return (a->v > b->v) - (a->v < b->v); };
    list.Duplicates = dupIgnore;
    list.SetSorted(true);
    std::vector<std::unique_ptr<IntItem>> items;
    QRandomGenerator rng(7);
    // Values drawn from a million can repeat. A repeated one is ignored, so the list may be
    // shorter than items, and that is why the order check asks for strictly less and the search
    // goes by value.
    for (int i = 0; i < 3000; ++i) {
        items.push_back(std::make_unique<IntItem>(IntItem{int(rng.bounded(1000000))}));
        list.Add(items.back().get());
    }
    for (qsizetype i = 1; i < list.Count(); ++i)
        ASSERT_LT(list.Get(i - 1)->v, list.Get(i)->v);
    for (const auto& item : items) {
        // A separate probe proves that Find goes by the comparison, since its own address is not
        // in the list.
        IntItem probe{item->v};
        qsizetype index = -1;
        ASSERT_TRUE(list.Find(&probe, index));
        EXPECT_EQ(list.Get(index)->v, item->v);
    }
}

TEST(SortList, DuplicatesFollowTheListsRule)
{
    IntItem a{5}, b{5}, c{3}, d{5};
    auto cmp = [](const IntItem* x, const IntItem* y) { return (x->v > y->v) - (x->v < y->v); };

    TSortListOf<IntItem> ignore;
    // Duplicates is left at its default, which is dupIgnore. Find gives the index of the equal
    // item, and Add returns it without inserting.
    ignore.OnCompare = cmp;
    ignore.SetSorted(true);
    ignore.Add(&a);
    EXPECT_EQ(ignore.Add(&b), 0);   // the index of the equal item, nothing added
    EXPECT_EQ(ignore.Count(), 1);

    TSortListOf<IntItem> error;
    error.OnCompare = cmp;
    error.Duplicates = dupError;
    error.SetSorted(true);
    error.Add(&a);
    // Add throws before it reaches the insert, so the list still has one item afterwards.
    EXPECT_THROW(error.Add(&b), EListError);
    EXPECT_EQ(error.Count(), 1);

    TSortListOf<IntItem> accept;
    accept.OnCompare = cmp;
    accept.Duplicates = dupAccept;
    accept.SetSorted(true);
    // Find gives the first place of the equal run, so each new twin goes in front of the older
    // ones: a, then c a, then c b a, then c d b a. That puts d at 1 and a at 3.
    accept.Add(&a);
    accept.Add(&c);
    accept.Add(&b);   // before the first equal item
    accept.Add(&d);
    ASSERT_EQ(accept.Count(), 4);
    EXPECT_EQ(accept.Get(0), &c);
    EXPECT_EQ(accept.Get(1), &d);
    IntItem probe{5};
    qsizetype index = -1;
    ASSERT_TRUE(accept.Find(&probe, index));
    EXPECT_EQ(index, 1);   // the first of the equal run
    EXPECT_EQ(accept.IndexOf(&a), 3);   // by identity
    accept.Remove(&b);
    // Once b is gone the look-up by identity gives -1 although a and d still compare equal to it.
    // Remove turns that -1 into the index error.
    EXPECT_EQ(accept.IndexOf(&b), -1);
    EXPECT_THROW(accept.Remove(&b), EListError);
}

TEST(SortList, SortingLaterOrdersWhatWasAppended)
{
    IntItem a{9}, b{1}, c{4};
    TSortListOf<IntItem> list;
    list.OnCompare = [](const IntItem* x, const IntItem* y) { return (x->v > y->v) - (x->v < y->v); };
    // While the list is unsorted Add appends without asking the comparison: 9, 1, 4.
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    EXPECT_EQ(list.Get(0), &a);   // unsorted: appended
    // Sorts first and sets the flag after, because Sort returns at once on a list already flagged
    // as sorted. The result is 1, 4, 9.
    list.SetSorted(true);
    EXPECT_EQ(list.Get(0), &b);
    EXPECT_EQ(list.Get(2), &a);
}

// The list against a plain sorted array under the same rules: a long run of mixed changes
// and look-ups under each duplicates rule, with items that compare equal and items whose key
// changes while they stand in the list. Where equal items stand side by side the rules leave
// open which of them a search meets first (only accept asks for the first of the run): there
// the index must be one of the run.
TEST(SortList, MatchesASortedArrayThroughThousandsOfChanges)
{
    auto cmp = [](const IntItem* a, const IntItem* b) { return (a->v > b->v) - (a->v < b->v); };
    for (const int dups : {int(dupIgnore), int(dupAccept), int(dupError)}) {
        SCOPED_TRACE(dups);
        TSortListOf<IntItem> list;
        list.OnCompare = cmp;
        list.Duplicates = dups;
        list.SetSorted(true);
        // The plain array that follows each change of the list. It holds the same pointers, so
        // equal items can still be told apart.
        QList<IntItem*> ref;
        // The run of items equal to the probe: [first, end).
        auto run = [&](const IntItem* probe, qsizetype& first, qsizetype& end) {
            // The two bounds come from the array alone. When nothing equals the probe both are the
            // place where it would be inserted.
            first = std::lower_bound(ref.begin(), ref.end(), probe,
                                     [&](const IntItem* a, const IntItem* b) { return cmp(a, b) < 0; }) - ref.begin();
            end = std::upper_bound(ref.begin(), ref.end(), probe,
                                   [&](const IntItem* a, const IntItem* b) { return cmp(a, b) < 0; }) - ref.begin();
        };
        // Where the list may put or find the item: the first of its run with accept, else any
        // place within or at the ends of its run.
        auto fits = [&](const IntItem* probe, qsizetype at) {
            qsizetype first = 0, end = 0;
            run(probe, first, end);
            // With a run of [2, 5) accept must give 2, and the other rules may give 2 to 5. With
            // an empty run there is a single right place under each rule.
            return dups == dupAccept || first == end ? at == first : at >= first && at <= end;
        };
        // Keeps each item made in this round alive to its end, also those removed or refused,
        // since the list and the array hold bare pointers.
        std::vector<std::unique_ptr<IntItem>> pool;
        QRandomGenerator rng(11 + dups);
        for (int step = 0; step < 6000; ++step) {
            // Of ten draws four add, two remove by identity, one removes by index, one changes a
            // key and two search. An empty array always leads to an add, so the other branches can
            // pick an item without a check.
            const int op = int(rng.bounded(10));
            if (op < 4 || ref.isEmpty()) {
                // Only 400 different values for up to 6000 steps, so items that compare equal are
                // common.
                pool.push_back(std::make_unique<IntItem>(IntItem{int(rng.bounded(400))}));
                IntItem* item = pool.back().get();
                qsizetype first = 0, end = 0;
                run(item, first, end);
                // The refused item stays in the pool but in neither list. The continue also skips
                // the checks at the end of the step.
                if (first < end && dups == dupError) {
                    EXPECT_THROW(list.Add(item), EListError);
                    continue;
                }
                const qsizetype at = list.Add(item);
                ASSERT_TRUE(fits(item, at)) << at;
                // The array takes the index that the list returned, so equal items stand in the
                // same order in both. Under dupIgnore an item with a twin was not added, and the
                // array must not get it either.
                if (!(first < end && dups == dupIgnore))
                    ref.insert(at, item);
            } else if (op < 6) {
                IntItem* item = ref.at(qsizetype(rng.bounded(quint32(ref.size()))));
                list.Remove(item);
                ref.removeOne(item);
            } else if (op == 6) {
                const qsizetype i = qsizetype(rng.bounded(quint32(ref.size())));
                // Both sides remove the same index. This works for equal items too, because their
                // order is kept identical in list and array.
                list.RemoveAt(i);
                ref.removeAt(i);
            } else if (op == 7) {
                // A key changed under the list, then the item filed again at its new place,
                // beside its twins if it has any.
                IntItem* item = ref.at(qsizetype(rng.bounded(quint32(ref.size()))));
                item->v = int(rng.bounded(400));
                // The item now stands out of order, and a search by comparison could go astray
                // until it is taken out. IndexOf and Remove go by the hash and the place in the
                // tree, so they still find it.
                EXPECT_EQ(list.IndexOf(item), ref.indexOf(item));
                list.Remove(item);
                ref.removeOne(item);
                // AddEqualToo does not apply the duplicates rule, so even the lists with dupIgnore
                // and dupError come to hold equal items. The checks above allow for such runs
                // under each rule.
                const qsizetype at = list.AddEqualToo(item);
                ASSERT_TRUE(fits(item, at)) << at;
                ref.insert(at, item);
            } else {
                IntItem probe{int(rng.bounded(400))};
                qsizetype first = 0, end = 0;
                run(&probe, first, end);
                qsizetype at = -1;
                // Find must report an equal item exactly when the run is not empty. A found index
                // has to lie before end, while for a missing value it is the place to insert at.
                ASSERT_EQ(list.Find(&probe, at), first < end);
                ASSERT_TRUE(dups == dupAccept || first == end ? at == first : at >= first && at < end) << at;
            }
            ASSERT_EQ(list.Count(), ref.size());
            // The full comparison walks the whole list, so it is made only on each 97th step. It
            // checks the copy, which the list rebuilds after a change, as well as the rank of each
            // item and the access by index.
            if (step % 97 == 0) {
                ASSERT_EQ(list.Items(), ref);
                for (IntItem* item : std::as_const(ref))
                    ASSERT_EQ(list.IndexOf(item), ref.indexOf(item));
                for (qsizetype i = 0; i < ref.size(); i += 7)
                    ASSERT_EQ(list.Get(i), ref.at(i));
            }
        }
        EXPECT_EQ(list.Items(), ref);
        EXPECT_EQ(list.Last(), ref.isEmpty() ? nullptr : ref.last());
        // Value 1 may well equal an item in the list, yet the look-ups by identity must not find
        // this one.
        IntItem stranger{1};
        EXPECT_EQ(list.IndexOf(&stranger), -1);
        EXPECT_FALSE(list.Contains(&stranger));
        EXPECT_THROW(list.Remove(&stranger), EListError);
        // Count() is the first index past the end and must be refused like any other bad one.
        EXPECT_THROW(list.RemoveAt(list.Count()), EListError);
    }
}

// ---- The code key ---------------------------------------------------------------------------

class CacheTest : public EstimateTest {
protected:
    TRmsCache& cache() { return *data->RmsCache; }
    // A cached input prepared as the cache files it, not filed.
    std::unique_ptr<TRmsNode> Probe(const QString& code, QChar mark, int local, double price, bool rowPriced)
    {
        auto n = std::make_unique<TRmsNode>(cache().M());
        n->RmsKey = Key(20, code);
        n->RmsMark = mark;
        n->RmsLocal = local;
        n->RmsPrice = Money(price);
        n->SetRowPriced(rowPriced);
        return n;
    }
    // Only the sign of a comparison result has a meaning, so the test reduces it to -1, 0 or 1.
    int Sign(int v) { return (v > 0) - (v < 0); }
};

TEST_F(CacheTest, CodeKeyComparesOnlyAsDeepAsAsked)
{
    struct Case {
        // The expected signs show what each depth takes in: 1 the code text and number, 2 also the
        // mark, 3 the local kind, 4 the price and 5 the row-priced flag. Depth 0 compares all of
        // them, as 5 does.
        const char* what;
        QString codeB;
        QChar markB;
        int localB;
        double priceB;
        bool rowPricedB;
        int sign[6];   // depths 0 to 5
    };
    // a is always 1234567-1, blank mark, local 1, 10.00, not row-priced.
    const Case cases[] = {
        {"same", QStringLiteral("1234567-1"), u' ', 1, 10.0, false, {0, 0, 0, 0, 0, 0}},
        {"shorter code text first", QStringLiteral("123456-1"), u' ', 1, 10.0, false, {1, 1, 1, 1, 1, 1}},
        {"number", QStringLiteral("1234567-2"), u' ', 1, 10.0, false, {-1, -1, -1, -1, -1, -1}},
        {"mark", QStringLiteral("1234567-1"), u'M', 1, 10.0, false, {-1, 0, -1, -1, -1, -1}},
        {"local kind", QStringLiteral("1234567-1"), u' ', 3, 10.0, false, {-1, 0, 0, -1, -1, -1}},
        {"price", QStringLiteral("1234567-1"), u' ', 1, 9.5, false, {1, 0, 0, 0, 1, 1}},
        {"row-priced after", QStringLiteral("1234567-1"), u' ', 1, 10.0, true, {-1, 0, 0, 0, 0, -1}},
    };
    auto a = Probe(QStringLiteral("1234567-1"), u' ', 1, 10.0, false);
    TRmsSubCache& sub = *cache().M();
    for (const Case& c : cases) {
        auto b = Probe(c.codeB, c.markB, c.localB, c.priceB, c.rowPricedB);
        for (int depth = 0; depth <= 5; ++depth) {
            // The depth is a field of the sub-cache that CompareCode reads, not an argument, so it
            // has to be set before each comparison.
            sub.CompareDepth = depth;
            EXPECT_EQ(Sign(sub.CompareCode(a.get(), b.get())), c.sign[depth]) << c.what << " depth " << depth;
        }
        // Back to the full comparison, so that the shortened one does not stay in force in the
        // sub-cache.
        sub.CompareDepth = 0;
    }
}

// ---- Look-ups and adding ------------------------------------------------------------------

TEST_F(CacheTest, FindOrAddTakesNameAndUnitFromTheRegisterOrNamesTheInputUnknownOrLocal)
{
    struct Case {
        uint8_t kind;
        QString code;
        int localKind;
        QString name;
        uint8_t unit;
        int localAfter;
    };
    // An input found in the register gets its name, its unit and local kind 1. One that is missing
    // there becomes unknown with kind 3 when asked with 0, and keeps the asked kind 2 or 3 under a
    // "Lokalny" name otherwise.
    const Case cases[] = {
        {20, QStringLiteral("1234567-1"), 0, QStringLiteral("Cement"), 33, 1},
        {40, QStringLiteral("12345-2"), 1, QStringLiteral("Betoniarka"), 148, 1},
        {20, QStringLiteral("7654321-0"), 0, QStringLiteral("#### Nieznany o kodzie <7654321-0>"), 0, 3},
        {10, QStringLiteral("555-3"), 2, QStringLiteral("#### Lokalny o kodzie <555-3>"), 0, 2},
        {10, QStringLiteral("556"), 3, QStringLiteral("#### Lokalny o kodzie <556-0>"), 0, 3},
    };
    for (const Case& c : cases) {
        // The fourth argument allows adding, the fifth is the row-priced flag, the sixth the local
        // kind asked for and the last the price.
        TRmsNode* n = cache().FindOrAdd(Key(c.kind, c.code), u' ', 0, true, false, c.localKind, Money(2.5));
        ASSERT_NE(n, nullptr) << c.code.toStdString();
        EXPECT_EQ(n->RmsName, c.name);
        EXPECT_EQ(n->RmsUnit, c.unit);
        EXPECT_EQ(n->RmsLocal, c.localAfter);
        EXPECT_EQ(n->RmsKey.Kind, c.kind);
        EXPECT_EQ(n->Owner, cache().SubOf(c.kind));
        EXPECT_NE(n->RmsInternal, 0);
        // The same question finds it and adds nothing more.
        const qsizetype total = cache().TotalCount();
        // Asked with the local kind the input was filed under, since that kind is part of the key.
        // The third case, for example, was asked with 0 but filed with 3.
        EXPECT_EQ(cache().FindOrAdd(Key(c.kind, c.code), u' ', 0, true, false, n->RmsLocal, Money(2.5)), n);
        EXPECT_EQ(cache().TotalCount(), total);
    }
    // With adding switched off a missing input gives null, and no placeholder is made for it.
    EXPECT_EQ(cache().FindOrAdd(Key(20, QStringLiteral("9-9")), u' ', 0, false, false, 0, Money(1)), nullptr);
}

TEST_F(CacheTest, AskingAgainWithLocalKindZeroFindsTheRegisterInputInsteadOfAddingItTwice)
{
    // The register settles local kind 1; a second question with kind 0 must land on it.
    TRmsNode* first = cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u' ', 0, true, false, 0, Money(2.5));
    ASSERT_NE(first, nullptr);
    const qsizetype total = cache().TotalCount();
    // The key compares the local kind too, so the entry filed under 1 differs from a key with 0.
    // The question must still lead to it and leave the count as it was.
    EXPECT_EQ(cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u' ', 0, true, false, 0, Money(2.5)), first);
    EXPECT_EQ(cache().TotalCount(), total);
}

TEST_F(CacheTest, OtherKindsThanRmsAreRefusedByName)
{
    // Kind 70 is refused here like the numbers that stand for no kind at all. The message carries
    // the kind as a number.
    for (int kind : {0, 70, 30, 250}) {
        try {
            cache().FindOrAdd(Key(uint8_t(kind), QStringLiteral("1-1")), u' ', 0, true, false, 0, Money(1));
            // Reached only when no exception came, so the test cannot pass silently.
            ADD_FAILURE() << kind;
        } catch (const q7::Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Nieznany typ nakładu %1").arg(kind));
        }
    }
    // The calls treat a foreign kind differently: HasCode just answers false, UpdateGlobalPrice
    // throws for 30 but accepts 70, and nothing gets into the cache by any of them.
    EXPECT_FALSE(cache().HasCode(Key(70, QStringLiteral("1-1"))));
    EXPECT_THROW(cache().UpdateGlobalPrice(Key(30, QStringLiteral("1")), 0, Money(1)), q7::Exception);
    EXPECT_NO_THROW(cache().UpdateGlobalPrice(Key(70, QStringLiteral("1")), 0, Money(1)));
    EXPECT_EQ(cache().TotalCount(), 0);
}

TEST_F(CacheTest, ThousandsOfInputsStayInOrderAndAreFoundByEveryKey)
{
    QRandomGenerator rng(11);
    QList<TRmsNode*> added;
    for (int i = 0; i < 4000; ++i) {
        // The kinds take turns so that all three sub-caches fill. Each seventh input is marked M
        // and each fifth is row-priced, which brings the later parts of the key into play.
        const uint8_t kind = i % 3 == 0 ? 10 : (i % 3 == 1 ? 20 : 40);
        const QString code = QStringLiteral("%1-%2").arg(rng.bounded(100000)).arg(rng.bounded(5));
        const QChar mark = i % 7 == 0 ? QChar(u'M') : QChar(u' ');
        // Prices are whole quarters, from 0 to 249.75, so they turn into a currency value without
        // rounding and the same price can be asked for again.
        TRmsNode* n = cache().FindOrAdd(Key(kind, code), mark, 0, true, i % 5 == 0, 2, Money(rng.bounded(1000) / 4.0));
        // A repeated key returns the input already there. Only distinct ones are collected, and
        // their number must match the count of the cache.
        if (!added.contains(n))
            added.append(n);
    }
    EXPECT_EQ(cache().TotalCount(), added.size());
    for (const auto& sub : cache().Subs) {
        EXPECT_TRUE(InOrder(sub->ByNumber));
        EXPECT_TRUE(InOrder(sub->ByCode));
        EXPECT_TRUE(InOrder(sub->ByName));
    }
    for (TRmsNode* n : std::as_const(added)) {
        ASSERT_EQ(cache().FindByInt(n->RmsInternal), n);
        // Asks with the input's own key fields and adding switched off, so the answer can only be
        // a true find.
        ASSERT_EQ(cache().FindOrAdd(n->RmsKey, n->RmsMark, 0, false, n->GetRowPriced(), n->RmsLocal, *n->RmsPrice), n);
    }
}

TEST_F(CacheTest, AggregatedRowsAreCachedUnderTheirBaseKind)
{
    // Kind 120 is filed in M as kind 20. The name Cement comes from the register entry of that
    // base kind.
    TRmsNode* agg = cache().FindOrAdd(Key(120, QStringLiteral("1234567-1")), u' ', 0, true, false, 0, Money(4));
    ASSERT_NE(agg, nullptr);
    EXPECT_EQ(agg->Owner, cache().M());
    EXPECT_EQ(agg->RmsKey.Kind, 20);
    EXPECT_EQ(agg->RmsName, QStringLiteral("Cement"));
    // A question under the base kind lands on the same input, so rows of kind 120 and kind 20
    // share it.
    EXPECT_EQ(cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u' ', 0, false, false, 1, Money(4)), agg);
    EXPECT_EQ(cache().FindByCode(Key(120, QStringLiteral("1234567-1")), 0), agg);
    // The code is known only in M. Asked under 140 it must not be found there, while 120 does find
    // it.
    EXPECT_TRUE(cache().HasCode(Key(140, QStringLiteral("1234567-1"))) == false);
    EXPECT_TRUE(cache().HasCode(Key(120, QStringLiteral("1234567-1"))));
}

TEST_F(CacheTest, AnInputMarkedMStandsBesideTheBlankOne)
{
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* pos = AddPosition(root, QStringLiteral("Beton"));
    // Two rows alike in code and price but not in mark. The mark is part of the key, so they get
    // two inputs in M.
    TQ7NakEx* plain = AddRow(pos, 20, QStringLiteral("1234567-1"), 10.0);
    TQ7NakEx* bulk = AddRow(pos, 20, QStringLiteral("1234567-1"), 10.0, 1.0, u'M');
    ASSERT_NE(plain->GetRmsNode(), bulk->GetRmsNode());
    EXPECT_EQ(cache().M()->Count(), 2);
    // FindByCode names no mark and answers with the blank input here. To reach the one marked M
    // the mark has to be given.
    EXPECT_EQ(cache().FindByCode(Key(20, QStringLiteral("1234567-1")), 1), plain->GetRmsNode());
    EXPECT_EQ(cache().FindByCodeMark(Key(20, QStringLiteral("1234567-1")), 1, u'M'), bulk->GetRmsNode());
    EXPECT_EQ(cache().FindCommonNode(Key(20, QStringLiteral("1234567-1")), u'M'), bulk->GetRmsNode());
    // FindCommonNode gives null for a kind the cache does not hold, where FindOrAdd throws.
    EXPECT_EQ(cache().FindCommonNode(Key(70, QStringLiteral("1")), u' '), nullptr);
}

TEST_F(CacheTest, InternalNumbersAreUniqueOverTheThreeKindsAndLocateAnswersForTheViewKind)
{
    TRmsNode* r = cache().FindOrAdd(Key(10, QStringLiteral("111-1")), u' ', 0, true, false, 0, Money(20));
    TRmsNode* m1 = cache().FindOrAdd(Key(20, QStringLiteral("2000001")), u' ', 0, true, false, 0, Money(3));
    TRmsNode* m2 = cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u' ', 0, true, false, 0, Money(7));
    TRmsNode* s = cache().FindOrAdd(Key(40, QStringLiteral("12345-2")), u' ', 0, true, false, 0, Money(50));
    // One counter serves all three kinds in the order of adding: labour gets 1, the two materials
    // 2 and 3, the equipment 4, and 5 is next.
    EXPECT_EQ(r->RmsInternal, 1);
    EXPECT_EQ(m1->RmsInternal, 2);
    EXPECT_EQ(m2->RmsInternal, 3);
    EXPECT_EQ(s->RmsInternal, 4);
    EXPECT_EQ(cache().NextInt(), 5);
    EXPECT_EQ(cache().FindByInt(3), m2);
    EXPECT_EQ(cache().FindByInt(4), s);
    EXPECT_EQ(cache().FindByInt(99), nullptr);

    cache().SetCurType(20);
    EXPECT_EQ(cache().GetCurCount(), 2);
    // The answer is a place in a list, not a number. By number the materials stand as 2, 3, so
    // number 3 is at 1. By code the same input is at 0, because 1234567 comes before 2000001.
    EXPECT_EQ(cache().LocateByInt(3), 1);
    EXPECT_EQ(cache().LocateByInt(1), -1);   // held by R
    EXPECT_EQ(cache().LocateByCode(QStringLiteral("1234567")), 0);
    EXPECT_EQ(cache().LocateByCode(QStringLiteral("2000001")), 1);
    EXPECT_EQ(cache().LocateByCode(QStringLiteral("999")), -1);
    EXPECT_EQ(cache().LocateByName(QStringLiteral("PIASEK")), 1);   // ByName: Cement, Piasek
    EXPECT_EQ(cache().LocateByName(QStringLiteral("cement")), 0);
    EXPECT_EQ(cache().LocateByName(QStringLiteral("Żwir")), -1);
    cache().SetCurType(70);
    // For a kind that the cache does not hold the look-ups answer -1 instead of falling back on
    // another kind.
    EXPECT_EQ(cache().LocateByInt(3), -1);
    EXPECT_EQ(cache().LocateByName(QStringLiteral("Cement")), -1);

    // The view list: the kind's sub-cache (M for any other) in the chosen order.
    const struct { uint8_t kind, order; TSortList* list; } views[] = {
        {10, 0, &cache().R()->ByNumber}, {20, 1, &cache().M()->ByCode}, {40, 2, &cache().S()->ByName},
        {70, 0, &cache().M()->ByNumber}, {40, 9, &cache().S()->ByName},
    };
    // Order 0 shows ByNumber and 1 ByCode. ByName answers for 2 and also for 9, so a number out of
    // range still gives a list.
    for (const auto& v : views) {
        cache().SetCurType(v.kind);
        cache().SetCurOrder(v.order);
        EXPECT_EQ(cache().ViewList, v.list) << int(v.kind) << "/" << int(v.order);
    }
}

TEST_F(CacheTest, LocateByNamePrefixFindsTheFirstNameBeginningWithTheTextIgnoringCase)
{
    const QStringList names = {QStringLiteral("Cement portlandzki"), QStringLiteral("cegła pełna"),
                               QStringLiteral("Łata 38x50"), QStringLiteral("Piasek")};
    for (int i = 0; i < names.size(); ++i) {
        const TRmsCode key = Key(20, QStringLiteral("400000%1").arg(i));
        cache().FindOrAdd(key, u' ', 0, true, false, 2, Money(1));
        // FindOrAdd files the input under its placeholder name first. The real name has to move it
        // within ByName, or the look-ups below would search a list out of order.
        cache().SetNameAndUnit(key, 33, names.at(i));
    }
    cache().SetCurType(20);
    cache().SetCurOrder(2);
    // ByName: cegła pełna, Cement portlandzki, Łata 38x50, Piasek.
    const struct { const char* prefix; qsizetype index; } cases[] = {
        {"CE", 0}, {"cem", 1}, {"Cement portlandzki", 1}, {"łA", 2}, {"p", 3}, {"Piaskowiec", -1}, {"x", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cache().LocateByNamePrefix(QString::fromUtf8(c.prefix)), c.index) << c.prefix;
    // Only the kind shown: labour holds none of them.
    cache().SetCurType(10);
    EXPECT_EQ(cache().LocateByNamePrefix(QStringLiteral("ce")), -1);
    cache().SetCurType(70);
    EXPECT_EQ(cache().LocateByNamePrefix(QStringLiteral("ce")), -1);
}

TEST_F(CacheTest, ByNameKeepsPolishAlphabeticalOrderIgnoringCase)
{
    // Ordered by plain character codes Cement would stand before cegła, and the names in Ł, ś and
    // ż behind all the others. Here Ł must come before ś and ś before Z, with letter case ignored.
    const QStringList names = {QStringLiteral("żwir"), QStringLiteral("Cement"), QStringLiteral("ściana"),
                               QStringLiteral("Zaprawa"), QStringLiteral("cegła"), QStringLiteral("Łata")};
    for (int i = 0; i < names.size(); ++i) {
        const QString code = QStringLiteral("300000%1").arg(i);
        // Added with local kind 2 under a placeholder name. SetNameAndUnit then gives the name and
        // files the input anew.
        cache().FindOrAdd(Key(20, code), u' ', 0, true, false, 2, Money(1));
        cache().SetNameAndUnit(Key(20, code), 33, names.at(i));
    }
    QStringList order;
    for (TRmsNode* n : cache().M()->ByName.Items())
        order.append(n->RmsName);
    EXPECT_EQ(order, (QStringList{QStringLiteral("cegła"), QStringLiteral("Cement"), QStringLiteral("Łata"),
                                  QStringLiteral("ściana"), QStringLiteral("Zaprawa"), QStringLiteral("żwir")}));
}

TEST_F(CacheTest, AddNodeChecksItsInputAndFilesIt)
{
    try {
        // A null pointer is refused with a message of its own before anything is filed.
        cache().AddNode(nullptr);
        ADD_FAILURE();
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Wskaźnik NIL dodawanego elementu cache'a"));
    }
    auto filed = std::make_unique<TRmsNode>(cache().R());
    // The cache deals out the internal numbers itself, so a node that already has one is refused.
    // The refused node stays with its unique_ptr.
    filed->RmsInternal = 5;
    try {
        cache().AddNode(filed.get());
        ADD_FAILURE();
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Próba dodania elementu cache'a z zainicjowany polem RmsInternal"));
    }

    // Once filed the node is left to the cache: the test never deletes it, unlike the refused one
    // above.
    auto* node = new TRmsNode(nullptr);
    node->RmsKey = Key(40, QStringLiteral("777-1"));
    node->RmsName = QStringLiteral("Dźwig");
    node->RmsFlags = 0x40;
    node->RmsMark = u'I';
    node->RmsQnt = 12;
    // The given mark replaces I, and the flags become the price-fixed flag alone, so 0x40 is gone.
    // The quantity starts again from 0, since it belongs to the rows that use the input.
    cache().AddNodeWithMark(node, u'M', true);
    EXPECT_EQ(node->Owner, cache().S());
    EXPECT_EQ(node->RmsInternal, 1);
    EXPECT_EQ(node->RmsMark, u'M');
    EXPECT_EQ(node->RmsFlags, RmsFlagPriceFixed);
    EXPECT_EQ(node->RmsQnt, 0);
    EXPECT_EQ(cache().FindByCodeMark(Key(40, QStringLiteral("777-1")), 0, u'M'), node);

    auto* kept = new TRmsNode(nullptr);
    kept->RmsKey = Key(40, QStringLiteral("778-1"));
    kept->RmsFlags = 0x40;
    kept->RmsMark = u'I';
    // AddNode gives a number too, here the next one, but leaves the flags and the mark as they
    // were set.
    cache().AddNode(kept);
    EXPECT_EQ(kept->RmsInternal, 2);
    EXPECT_EQ(kept->RmsFlags, 0x40);
    EXPECT_EQ(kept->RmsMark, u'I');
}

TEST_F(CacheTest, OldKeysTakeTheCodeTextOfTheirKind)
{
    // The number becomes the code text, without its sign and filled with zeros to three digits for
    // kinds 10 and 40 and to seven for 20. A longer number stays whole, as 1234 does. Kind 70
    // keeps its old text but still takes the kind and the number.
    const struct { uint8_t kind; int32_t number; uint8_t postfix; const char* code; } cases[] = {
        {10, -7, 3, "007"}, {20, 12, 0, "0000012"}, {40, 1234, 1, "1234"}, {40, 5, 9, "005"}, {70, 5, 2, "KEEP"},
    };
    for (const auto& c : cases) {
        TRmsNode n(nullptr);
        n.RmsKey.Code = QStringLiteral("KEEP");
        n.SetOldKey(c.kind, c.number, c.postfix);
        EXPECT_EQ(n.RmsKey.Kind, c.kind);
        EXPECT_EQ(n.RmsKey.Code, QLatin1String(c.code)) << int(c.kind) << " " << c.number;
        EXPECT_EQ(n.RmsKey.Number, c.postfix);
    }
}

// ---- Users of an input --------------------------------------------------------------------------

TEST_F(CacheTest, TotalQuantityFollowsTheActiveRowsOfAnInput)
{
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* pos = AddPosition(root, QStringLiteral("Tynk"));
    TQ7NakEx* a = AddRow(pos, 20, QStringLiteral("1234567-1"), 10.0);
    TQ7NakEx* b = AddRow(pos, 20, QStringLiteral("1234567-1"), 10.0);
    TRmsNode* n = a->GetRmsNode();
    ASSERT_EQ(n, b->GetRmsNode());
    // Both rows count towards the input: 2.5 + 4 = 6.5. The total has to follow each change of a
    // row without being asked to.
    a->SetCountedQuantity(2.5);
    b->SetCountedQuantity(4);
    EXPECT_DOUBLE_EQ(n->RmsQnt, 6.5);
    // An inactive row remains a user but no longer counts. So once a is removed the total is 0
    // while one user is left.
    b->SetActive(false);
    EXPECT_DOUBLE_EQ(n->RmsQnt, 2.5);
    n->Users->Remove(a);
    EXPECT_DOUBLE_EQ(n->RmsQnt, 0);
    // Removing a row from the users also clears its link to the input, so neither side keeps a
    // pointer to the other.
    EXPECT_EQ(a->GetRmsNode(), nullptr);
    EXPECT_EQ(n->Users->GetCount(), 1);
    try {
        // The row is no longer a user, and a second removal is an error with a message, not a call
        // without effect.
        n->Users->Remove(a);
        ADD_FAILURE();
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Brak nakładu na liście"));
    }
    n->Users->Add(a);   // give it back, so the position frees cleanly
}

TEST_F(CacheTest, APriceGoesToEveryRowThatDoesNotFixItsOwn)
{
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* pos = AddPosition(root, QStringLiteral("Murowanie"));
    TQ7NakEx* fixed = AddRow(pos, 10, QStringLiteral("111-1"), 20.0);
    TQ7NakEx* rate = AddRow(pos, 10, QStringLiteral("111-1"), 20.0);
    TQ7NakEx* plain = AddRow(pos, 10, QStringLiteral("111-1"), 20.0);
    TRmsNode* n = plain->GetRmsNode();
    // Fix the flags without re-filing, so that all three stay users of one input.
    fixed->Flags |= NakFlagPriceFixed;
    rate->Flags |= NakFlagPriceFromRate;
    // The price is set on the input and handed on to its rows. Only plain follows to 25.50, and
    // the other two stay at 20 because of their flags.
    n->SetPrice(Money(25.5));
    EXPECT_EQ(plain->Price, Money(25.5));
    EXPECT_EQ(fixed->Price, Money(20));
    EXPECT_EQ(rate->Price, Money(20));
    // A price that comes from the input leaves the row where it is, whereas a price fixed on the
    // row itself files it under another input.
    EXPECT_EQ(plain->GetRmsNode(), n);
    // Its new price moved it within the code list, where it is still found.
    EXPECT_TRUE(InOrder(cache().R()->ByCode));
    EXPECT_EQ(cache().FindOrAdd(Key(10, QStringLiteral("111-1")), u' ', 0, false, false, 1, Money(25.5)), n);
}

TEST_F(CacheTest, ARepricedInputIsStillFoundAmongOthersOfItsCode)
{
    // Inputs of one code ordered by price: 5, 10, 15. The 5 becomes 20.
    TRmsNode* p5 = cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u' ', 0, true, true, 1, Money(5));
    TRmsNode* p10 = cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u' ', 0, true, true, 1, Money(10));
    TRmsNode* p15 = cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u' ', 0, true, true, 1, Money(15));
    ASSERT_EQ(cache().M()->Count(), 3);
    // The order by price must become 10, 15, 20. Left in its place the input would make it 20, 10,
    // 15, and a search by comparison could then miss inputs that are there.
    p5->SetPrice(Money(20));
    EXPECT_TRUE(InOrder(cache().M()->ByCode));
    EXPECT_EQ(cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u' ', 0, false, true, 1, Money(20)), p5);
    EXPECT_EQ(cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u' ', 0, false, true, 1, Money(10)), p10);
    EXPECT_EQ(cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u' ', 0, false, true, 1, Money(15)), p15);
    // The old price must lead nowhere, which shows that the input was moved and not copied.
    EXPECT_EQ(cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u' ', 0, false, true, 1, Money(5)), nullptr);
}

TEST_F(CacheTest, FixingARowsPriceMovesItToARowPricedInput)
{
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* pos = AddPosition(root, QStringLiteral("Beton"));
    TQ7NakEx* a = AddRow(pos, 20, QStringLiteral("1234567-1"), 10.0);
    TQ7NakEx* b = AddRow(pos, 20, QStringLiteral("1234567-1"), 10.0);
    TRmsNode* shared = a->GetRmsNode();
    // The row leaves the shared input for a row-priced one of the same code and price, which takes
    // over the name.
    a->SetPriceFixed(true);
    TRmsNode* own = a->GetRmsNode();
    ASSERT_NE(own, shared);
    EXPECT_TRUE(own->GetRowPriced());
    EXPECT_EQ(own->RmsName, QStringLiteral("Cement"));
    EXPECT_EQ(own->RmsPrice, TRmsPrice(Money(10)));
    EXPECT_EQ(own->Users->GetCount(), 1);
    EXPECT_EQ(shared->Users->GetCount(), 1);   // the register input stays for b
    // The other row did not fix its price and must not be moved along.
    EXPECT_EQ(b->GetRmsNode(), shared);

    // A new fixed price re-files the row again; its old row-priced input, unused, goes.
    a->SetPrice(Money(12.3456));
    TRmsNode* own2 = a->GetRmsNode();
    // Compared with shared only. The old own input is gone, so its pointer is neither read nor
    // compared any more.
    EXPECT_NE(own2, shared);
    EXPECT_EQ(own2->RmsPrice, TRmsPrice(Money(12.3456)));
    EXPECT_EQ(cache().M()->Count(), 2);
    EXPECT_TRUE(InOrder(cache().M()->ByCode));
    EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
}

TEST_F(CacheTest, ReFilingTheLastRowAwayDropsOnlyInputsThatCannotBeReused)
{
    struct Case {
        const char* what;
        QString code;
        QChar mark;
        int local;
        bool kept;
    };
    // Without any row left, the blank register input and the local one of kind 2 stay. The unknown
    // one, which gets local kind 3, and the marked one go.
    const Case cases[] = {
        {"register input", QStringLiteral("1234567-1"), u' ', 0, true},
        {"not in the register", QStringLiteral("7777777-1"), u' ', 0, false},
        {"marked", QStringLiteral("1234567-1"), u'I', 0, false},
        {"local", QStringLiteral("5555555-1"), u' ', 2, true},
    };
    for (const Case& c : cases) {
        TRmsCode key = Key(20, c.code);
        TRmsNode* n = cache().FindOrAdd(key, c.mark, 0, true, false, c.local, Money(3));
        // Kept because the input may be freed below. The number can then still be looked up, while
        // the pointer must not be followed.
        const int32_t id = n->RmsInternal;
        auto row = std::make_unique<TQ7NakEx>(data.get());
        row->Code = key;
        row->Mark = c.mark;
        row->Flags = NakFlagActive;
        row->Price = Money(3);
        // The row becomes a user while its price is not fixed yet. The flag set next changes the
        // kind of input it needs, and ReFileRowPrice acts on that.
        n->Users->Add(row.get());
        row->Flags |= NakFlagPriceFixed;
        cache().ReFileRowPrice(row.get());
        ASSERT_NE(row->GetRmsNode(), n) << c.what;
        EXPECT_EQ(cache().FindByInt(id) != nullptr, c.kept) << c.what;
        // The row is freed at the end of the round, so it must leave its new input first, or that
        // input would keep a pointer to it.
        row->GetRmsNode()->RemoveNak(row.get());
    }
}

TEST_F(CacheTest, RemovingTheLastRowDropsRegisterAndRowPricedInputsOnly)
{
    struct Case {
        const char* what;
        int local;
        bool rowPriced;
        bool kept;
    };
    // Taking the last row away drops other inputs than re-filing does: a register input goes here,
    // and one of local kind 3 stays. The row-priced flag outweighs local kind 2.
    const Case cases[] = {
        {"register (1)", 1, false, false},
        {"no local kind (0)", 0, false, false},
        {"own local (2)", 2, false, true},
        {"not found (3)", 3, false, true},
        {"row-priced local", 2, true, false},
    };
    int code = 1000000;
    for (const Case& c : cases) {
        // A code of its own for each case, so that inputs kept from earlier cases do not mix with
        // the next one.
        TRmsCode key = Key(20, QString::number(++code));
        // Built by hand and not through FindOrAdd, which would settle local kind 0 to 1 or 3, so
        // that case could not be set up.
        auto* n = new TRmsNode(nullptr);
        n->RmsKey = key;
        n->RmsLocal = c.local;
        n->SetRowPriced(c.rowPriced);
        cache().AddNode(n);
        // Read before the row is removed, as n may no longer exist after that.
        const int32_t id = n->RmsInternal;
        auto row = std::make_unique<TQ7NakEx>(data.get());
        row->Code = key;
        row->Flags = NakFlagActive;
        n->Users->Add(row.get());
        // RemoveNak does both steps: it unlinks the row and, when no user is left, decides whether
        // the input goes.
        n->RemoveNak(row.get());
        EXPECT_EQ(row->GetRmsNode(), nullptr);
        EXPECT_EQ(cache().FindByInt(id) != nullptr, c.kept) << c.what;
    }
}

TEST_F(CacheTest, EditingARowsCodeMovesItToTheInputOfTheNewCode)
{
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* pos = AddPosition(root, QStringLiteral("Roboty"));
    TQ7NakEx* row = AddRow(pos, 20, QStringLiteral("7777777-1"), 4.0);   // not in the register
    TRmsNode* unknown = row->GetRmsNode();
    ASSERT_EQ(unknown->RmsLocal, 3);
    // The input is expected to be dropped below, so its number is noted while it can still be
    // read.
    const int32_t unknownId = unknown->RmsInternal;

    // The new code is written into the row first. UpdateNak is then called on the old input, which
    // finds that the code is no longer its own and moves the row.
    row->Code = Key(20, QStringLiteral("8888888-2"));
    unknown->UpdateNak(row, 0, 0, QString());
    TRmsNode* other = row->GetRmsNode();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->RmsName, QStringLiteral("#### Nieznany o kodzie <8888888-2>"));
    EXPECT_EQ(other->Users->GetCount(), 1);
    EXPECT_EQ(cache().FindByInt(unknownId), nullptr);   // not found, unused: dropped

    row->Code = Key(20, QStringLiteral("1234567-1"));
    // The same step once more, this time into a register input: name and local kind 1 come from
    // the register although the call gives neither.
    other->UpdateNak(row, 0, 0, QString());
    EXPECT_EQ(row->GetRmsNode()->RmsName, QStringLiteral("Cement"));
    EXPECT_EQ(row->GetRmsNode()->RmsLocal, 1);

    // Same code: a local input takes the name and unit and stays findable by name.
    TRmsNode* local = cache().FindOrAdd(Key(20, QStringLiteral("5555555")), u' ', 0, true, false, 2, Money(1));
    auto lrow = std::make_unique<TQ7NakEx>(data.get());
    lrow->Code = Key(20, QStringLiteral("5555555"));
    local->Users->Add(lrow.get());
    // With the code unchanged the row stays, and the name and unit given go into the input itself.
    local->UpdateNak(lrow.get(), 2, 33, QStringLiteral("Aaa pierwszy"));
    EXPECT_EQ(local->RmsName, QStringLiteral("Aaa pierwszy"));
    EXPECT_EQ(local->RmsUnit, 33);
    cache().SetCurType(20);
    // The input must have moved within ByName along with its new name. Left under the
    // placeholder's place it could be missed by this search.
    EXPECT_GE(cache().LocateByName(QStringLiteral("aaa PIERWSZY")), 0);
    EXPECT_TRUE(InOrder(cache().M()->ByName));
    // Unlinks the row before its unique_ptr frees it.
    local->RemoveNak(lrow.get());
}

TEST_F(CacheTest, UpdateGlobalPriceReachesEveryInputOfTheCode)
{
    priceData.Lists = {QStringLiteral("CEN1")};
    data->Prices->Add(QStringLiteral("CEN1"));
    // Three inputs share the code and differ in the mark. The fourth has another number after the
    // dash and so must not be reached.
    TRmsNode* blank = cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u' ', 0, true, false, 0, Money(1));
    TRmsNode* inv = cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u'I', 0, true, false, 0, Money(1));
    TRmsNode* bulk = cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u'M', 0, true, false, 0, Money(1));
    TRmsNode* other = cache().FindOrAdd(Key(20, QStringLiteral("1234567-2")), u' ', 0, true, false, 0, Money(1));
    // Cleared first, so that the flag checked below can only come from the new price.
    data->SetModified(false);
    // The second argument is the price column, here that of the one attached list.
    cache().UpdateGlobalPrice(Key(20, QStringLiteral("1234567-1")), 0, Money(8.75));
    for (TRmsNode* n : {blank, inv, bulk}) {
        EXPECT_EQ(n->GetPrice(0), TRmsPrice(Money(8.75)));
        EXPECT_EQ(n->RmsPrice, TRmsPrice(Money(8.75)));   // re-picked from the list
    }
    // An empty TRmsPrice stands for a column without a price, which is not the same as a price of
    // zero.
    EXPECT_EQ(other->GetPrice(0), TRmsPrice());
    // The new price also goes into the price list itself and not only into the cached columns.
    EXPECT_EQ(priceData.GetPrice(0, Key(20, QStringLiteral("1234567-1"))), std::optional(Money(8.75)));
    EXPECT_TRUE(data->Modified);

    // A code without a cached input is told in a message box and does not throw.
    cache().UpdateGlobalPrice(Key(20, QStringLiteral("3333333-1")), 0, Money(1));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("[TRmsSubCache.UpdateGlobalPrice] Brak na liscie w/g ETO <3333333-1>")});
}

// ---- Prices of an input -----------------------------------------------------------------------

TEST_F(CacheTest, ChoiceModePicksFirstLowestOrHighestListPrice)
{
    priceData.Lists = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    const TRmsCode key = Key(20, QStringLiteral("1234567-1"));
    // List B, between the two others, gets no price for this input, so its column stays empty.
    priceData.SetPrice(0, key, Money(12));
    priceData.SetPrice(2, key, Money(10.5));
    for (const char* s : {"A", "B", "C"})
        data->Prices->Add(QString::fromLatin1(s));
    TRmsNode* n = cache().FindOrAdd(key, u' ', 0, true, false, 0, Money(99));
    EXPECT_EQ(n->GetPrice(1), TRmsPrice());
    // Mode 0 takes the first price, 1 the lowest and 2 the highest of 12, none and 10.50. The
    // empty column is passed over: counted as zero it would win as the lowest.
    const struct { uint8_t mode; double price; } cases[] = {{0, 12}, {1, 10.5}, {2, 12}};
    for (const auto& c : cases) {
        data->Prices->SetChoiceMode(c.mode);
        q7::Currency p;
        ASSERT_TRUE(n->PickPrice(p));
        EXPECT_EQ(p, Money(c.price)) << int(c.mode);
        EXPECT_EQ(n->RmsPrice, TRmsPrice(Money(c.price)));   // the mode re-priced the cache
    }

    // No list prices it: the stored price stays and the rows may take it.
    TRmsNode* none = cache().FindOrAdd(Key(20, QStringLiteral("2000001")), u' ', 0, true, false, 0, Money(3.5));
    q7::Currency p;
    // PickPrice reports failure when no list has a price. RefreshPrice then falls back on the
    // stored 3.50 and says that the rows may use it.
    EXPECT_FALSE(none->PickPrice(p));
    EXPECT_TRUE(none->RefreshPrice(false, p));
    EXPECT_EQ(p, Money(3.5));
}

TEST_F(CacheTest, SpecialInputsCostOneWhateverTheListsSay)
{
    priceData.Lists = {QStringLiteral("A")};
    // A list price of 40 that must lose. The price of 7 given to FindOrAdd must lose as well.
    priceData.SetPrice(0, Key(20, QStringLiteral("9999999-250")), Money(40));
    lookup.Put(10, QStringLiteral("999-250"), QStringLiteral("Robocizna pozostała"), 147);
    lookup.Put(20, QStringLiteral("9999999-250"), QStringLiteral("Materiały pomocnicze"), 147);
    lookup.Put(40, QStringLiteral("99999-250"), QStringLiteral("Sprzęt pomocniczy"), 147);
    data->Prices->Add(QStringLiteral("A"));
    // Each kind has its own special code text, of three, seven and five nines, and all three have
    // the number 250.
    for (const auto& [kind, code] : {std::pair{10, "999-250"}, std::pair{20, "9999999-250"}, std::pair{40, "99999-250"}}) {
        TRmsNode* n = cache().FindOrAdd(Key(uint8_t(kind), QString::fromLatin1(code)), u' ', 0, true, false, 0, Money(7));
        q7::Currency p;
        ASSERT_TRUE(n->PickPrice(p));
        EXPECT_EQ(p, Money(1)) << code;
        EXPECT_EQ(n->RmsPrice, TRmsPrice(Money(1))) << code;
    }
    // Only the number differs, 251 for 250, and the input is an ordinary one again: no list prices
    // it, so there is nothing to pick.
    TRmsNode* near = cache().FindOrAdd(Key(20, QStringLiteral("9999999-251")), u' ', 0, true, false, 0, Money(7));
    q7::Currency p;
    EXPECT_FALSE(near->PickPrice(p));
}

TEST_F(CacheTest, ALocalInputKeepsItsPriceAndAnswersOnlyInUpdateMode)
{
    priceData.Lists = {QStringLiteral("A")};
    const TRmsCode key = Key(20, QStringLiteral("5555555-1"));
    priceData.SetPrice(0, key, Money(30));
    data->Prices->Add(QStringLiteral("A"));
    // Local kind 2 keeps the price it was added with, although the attached list offers 30 for the
    // same code.
    TRmsNode* n = cache().FindOrAdd(key, u' ', 0, true, false, 2, Money(4.25));
    EXPECT_EQ(n->RmsPrice, TRmsPrice(Money(4.25)));
    q7::Currency p;
    data->Prices->UpdateMode = pmFrozen;
    // The result tells whether rows may take the price. The price itself is handed out in both
    // modes, so p must be right even when the answer is false.
    EXPECT_FALSE(n->RefreshPrice(true, p));
    EXPECT_EQ(p, Money(4.25));
    data->Prices->UpdateMode = pmUpdate;
    EXPECT_TRUE(n->RefreshPrice(true, p));
    EXPECT_EQ(n->RmsPrice, TRmsPrice(Money(4.25)));
}

TEST_F(CacheTest, PriceColumnsFollowAttachingAndRemovingLists)
{
    priceData.Lists = {QStringLiteral("L0"), QStringLiteral("L1"), QStringLiteral("L2")};
    const TRmsCode key = Key(20, QStringLiteral("1234567-1"));
    priceData.SetPrice(0, key, Money(11));
    priceData.SetPrice(1, key, Money(7));
    priceData.SetPrice(2, key, Money(9));
    TRmsNode* n = cache().FindOrAdd(key, u' ', 0, true, false, 0, Money(50));
    // With the lowest price chosen, each attached or removed list can change the input's price: 11
    // with L0 alone, 7 once L1 is there, and still 7 with L2 at 9.
    data->Prices->SetChoiceMode(pcMin);
    data->Prices->Add(QStringLiteral("L0"));
    EXPECT_EQ(n->GetPrice(0), TRmsPrice(Money(11)));
    EXPECT_EQ(n->RmsPrice, TRmsPrice(Money(11)));
    data->Prices->Add(QStringLiteral("L1"));
    data->Prices->Add(QStringLiteral("L2"));
    EXPECT_EQ(n->GetPrice(1), TRmsPrice(Money(7)));
    EXPECT_EQ(n->GetPrice(2), TRmsPrice(Money(9)));
    EXPECT_EQ(n->RmsPrice, TRmsPrice(Money(7)));

    // The columns behind the removed one move down by one, so the 9 of L2 goes from column 2 to 1
    // and column 2 is empty. The lowest of 11 and 9 is now 9.
    data->Prices->Delete(1);
    ASSERT_EQ(data->Prices->GetCount(), 2);
    EXPECT_EQ(data->Prices->GetName(1), QStringLiteral("L2"));
    EXPECT_EQ(n->GetPrice(0), TRmsPrice(Money(11)));
    EXPECT_EQ(n->GetPrice(1), TRmsPrice(Money(9)));
    EXPECT_EQ(n->GetPrice(2), TRmsPrice());
    EXPECT_EQ(n->RmsPrice, TRmsPrice(Money(9)));   // re-picked without the removed list

    // Lists attached again in another order give their columns in that order.
    data->Prices->Delete(0);
    // Index 0 again, because the remaining list moved there when the first one was deleted.
    data->Prices->Delete(0);
    data->Prices->Add(QStringLiteral("L2"));
    data->Prices->Add(QStringLiteral("L1"));
    EXPECT_EQ(n->GetPrice(0), TRmsPrice(Money(9)));
    EXPECT_EQ(n->GetPrice(1), TRmsPrice(Money(7)));
    // The Busy flag must not stay set once the lists have changed.
    EXPECT_FALSE(cache().M()->Busy);
}

TEST_F(CacheTest, AColumnPriceSetByTheUserGoesIntoThePriceList)
{
    priceData.Lists = {QStringLiteral("A")};
    data->Prices->Add(QStringLiteral("A"));
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* pos = AddPosition(root, QStringLiteral("Beton"));
    TQ7NakEx* row = AddRow(pos, 20, QStringLiteral("1234567-1"), 10.0);
    TRmsNode* n = row->GetRmsNode();
    data->SetModified(false);
    // One call reaches four places: the price list, the price of the input, the row that uses it
    // and the document's Modified flag.
    n->SetColumnPrice(0, Money(13.5));
    EXPECT_EQ(priceData.GetPrice(0, Key(20, QStringLiteral("1234567-1"))), std::optional(Money(13.5)));
    EXPECT_EQ(n->RmsPrice, TRmsPrice(Money(13.5)));
    EXPECT_EQ(row->Price, Money(13.5));
    EXPECT_TRUE(data->Modified);
    // A column number out of range throws instead of writing beside the columns.
    EXPECT_THROW(n->SetColumnPrice(11, Money(1)), q7::ERangeError);
}

// ---- Locking -----------------------------------------------------------------------------------

namespace {

// A register that, while the cache asks it, checks from another thread whether the
// document's lock is free.
class LockProbeLookup : public TQ7CRmsLookup {
public:
    QRecursiveMutex* lock = nullptr;
    int asked = 0;
    // Stays true only as long as the lock was free at each question so far. A single question
    // under the lock makes it false for good.
    bool freeMeanwhile = true;
    bool GetRmsBySymbol(const TRmsCode&, TQ7CRmsData&) override
    {
        ++asked;
        bool free = false;
        // The mutex is recursive, so the thread that holds it could lock it again and tryLock
        // would succeed there. Only another thread can tell whether it is held.
        std::thread other([&] {
            free = lock->tryLock();
            if (free)
                lock->unlock();
        });
        // The join comes before free is read, so the other thread has finished writing it. The
        // thread only tries the lock and does not wait for it, so the join cannot hang on a held
        // lock.
        other.join();
        freeMeanwhile = freeMeanwhile && free;
        // The input counts as not in the register, so the cache goes on and adds it as unknown.
        return false;
    }
};

}

TEST_F(CacheTest, AddingAnInputHoldsTheDocumentsLock)
{
    LockProbeLookup probe;
    probe.lock = &data->Lock;
    // The register is set for the whole model, so the fixture's own one must be put back before
    // probe goes out of scope.
    SetModelRmsLookup(&probe);
    cache().FindOrAdd(Key(20, QStringLiteral("4444444-1")), u' ', 0, true, false, 0, Money(1));
    SetModelRmsLookup(&lookup);
    // One question for one new input. Without this check a cache that never asked would not be
    // noticed as such.
    EXPECT_EQ(probe.asked, 1);
    EXPECT_FALSE(probe.freeMeanwhile);
    EXPECT_TRUE(data->Lock.tryLock());   // and it is free again
    data->Lock.unlock();
}

// ---- The TRMS element -----------------------------------------------------------------------

TEST_F(CacheTest, TrmsWritesEachKindInNumberOrderWithItsAttributes)
{
    // Added before the labour input on purpose: it gets number 1 but is written second, because
    // the kinds come in the order 10, 20, 40.
    TRmsNode* m = cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u'M', 0, true, false, 0, Money(12.3456));
    cache().FindOrAdd(Key(10, QStringLiteral("111-1")), u' ', 0, true, false, 0, Money(21.5));
    TRmsNode* s = cache().FindOrAdd(Key(40, QStringLiteral("777-0")), u' ', 0, true, false, 2, Money(3));
    // Characters with a meaning in XML must come out as entities inside the attribute, while
    // Polish letters stay as they are.
    s->RmsName = QStringLiteral("Koparka \"duża\" & <mała>");
    m->RmsQnt = 1.25;
    const QStringList lines = Lines(Written([&](QIODevice& out) { cache().SaveToStream(out); }));
    // A price has at least two decimals and up to four, as in 21.50 and 12.3456, and a quantity
    // only as many as it needs. A blank mark and a missing unit become empty attributes.
    const QStringList expected = {
        QStringLiteral("<TRMS>"),
        QStringLiteral("  <RMS typ=\"10\" int=\"2\" kod=\"111-1\" lokalny=\"1\" nazwa=\"Cieśle\" jm=\"r-g\" znak=\"\" "
                       "flagi=\"0\" cena=\"21.50\" ilosc=\"0\">"),
        QStringLiteral("  </RMS>"),
        QStringLiteral("  <RMS typ=\"20\" int=\"1\" kod=\"1234567-1\" lokalny=\"1\" nazwa=\"Cement\" jm=\"kg\" "
                       "znak=\"M\" flagi=\"0\" cena=\"12.3456\" ilosc=\"1.25\">"),
        QStringLiteral("  </RMS>"),
        QStringLiteral("  <RMS typ=\"40\" int=\"3\" kod=\"777-0\" lokalny=\"2\" "
                       "nazwa=\"Koparka &quot;duża&quot; &amp; &lt;mała&gt;\" jm=\"\" znak=\"\" flagi=\"0\" "
                       "cena=\"3.00\" ilosc=\"0\">"),
        QStringLiteral("  </RMS>"),
        QStringLiteral("</TRMS>"),
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(CacheTest, TrmsReadsBackToTheSameInputsWithoutFalseFixedPrices)
{
    priceData.Lists = {QStringLiteral("A")};
    const TRmsCode cement = Key(20, QStringLiteral("1234567-1"));
    // All four decimals must survive. If the price were rounded on writing it would differ from
    // the list's price on reading and be taken for a fixed one.
    priceData.SetPrice(0, cement, Money(12.3456));
    data->Prices->Add(QStringLiteral("A"));
    TRmsNode* n = cache().FindOrAdd(cement, u' ', 0, true, false, 0, Money(1));
    ASSERT_EQ(n->RmsPrice, TRmsPrice(Money(12.3456)));
    // Gets number 2 and is row-priced. That flag is checked by the same number after reading.
    cache().FindOrAdd(Key(10, QStringLiteral("111-1")), u' ', 0, true, true, 1, Money(17.125));
    cache().FindOrAdd(Key(40, QStringLiteral("12345-2")), u'I', 0, true, false, 0, Money(100));
    const QByteArray bytes = Written([&](QIODevice& out) { cache().SaveToStream(out); });

    // A second, empty document. It has the same price list attached before it reads, since the
    // stored price is compared with the list's price.
    TQ7Data other;
    other.Prices->Add(QStringLiteral("A"));
    const Parsed xml = Parse(bytes);
    // False reads the inputs with their own numbers, true merges them into inputs already there.
    other.RmsCache->LoadFromXml(xml.root(), false);
    ASSERT_EQ(other.RmsCache->TotalCount(), 3);
    TRmsNode* back = other.RmsCache->FindByInt(n->RmsInternal);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->RmsPrice, TRmsPrice(Money(12.3456)));
    EXPECT_FALSE(back->GetPriceFixed());
    EXPECT_EQ(back->RmsName, QStringLiteral("Cement"));
    EXPECT_EQ(back->RmsUnit, 33);
    EXPECT_EQ(back->GetPrice(0), TRmsPrice(Money(12.3456)));
    // A row of that price finds it rather than adding another input.
    EXPECT_EQ(other.RmsCache->FindOrAdd(cement, u' ', 0, true, false, 1, Money(12.3456)), back);
    EXPECT_EQ(other.RmsCache->TotalCount(), 3);
    EXPECT_TRUE(other.RmsCache->FindByInt(2)->GetRowPriced());
    EXPECT_EQ(other.RmsCache->S()->GetItem(0)->RmsMark, u'I');
    // And writing it again gives the same bytes.
    EXPECT_EQ(Written([&](QIODevice& out) { other.RmsCache->SaveToStream(out); }), bytes);
}

TEST_F(CacheTest, AStoredPriceOtherThanTheListsMarksTheInputPriceFixed)
{
    priceData.Lists = {QStringLiteral("A")};
    priceData.SetPrice(0, Key(20, QStringLiteral("1234567-1")), Money(9));
    data->Prices->Add(QStringLiteral("A"));
    // The stored 11.00 stands against 9 in the list. The price flag is not in the file, as flagi
    // is 0, so it has to come from this comparison.
    const Parsed xml = ParseText(QStringLiteral(
        "<TRMS><RMS typ=\"20\" int=\"4\" kod=\"1234567-1\" lokalny=\"1\" nazwa=\"Cement\" jm=\"kg\" znak=\"\" "
        "flagi=\"0\" cena=\"11.00\" ilosc=\"0\"></RMS></TRMS>"));
    cache().LoadFromXml(xml.root(), false);
    TRmsNode* n = cache().FindByInt(4);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->GetPriceFixed());
    EXPECT_EQ(n->RmsPrice, TRmsPrice(Money(11)));
    // The counter goes on behind the highest number read, so that new inputs cannot take a number
    // already used.
    EXPECT_EQ(cache().NextInt(), 5);
}

TEST_F(CacheTest, TrmsReadingReportsWhatItSkipsAndFailsOnBrokenValues)
{
    // Five children: kinds 70, 120 and 140 bring a message each, the element INNY is passed over
    // without one, and only number 2 is read.
    const Parsed skipped = ParseText(QStringLiteral(
        "<TRMS><RMS typ=\"70\" int=\"1\" kod=\"1\" cena=\"1\"></RMS><INNY/>"
        "<RMS typ=\"120\" int=\"5\" kod=\"1234567-1\" lokalny=\"1\" nazwa=\"Cement\" jm=\"kg\" cena=\"2\"></RMS>"
        "<RMS typ=\"20\" int=\"2\" kod=\"1234567-2\" lokalny=\"1\" nazwa=\"Wapno\" jm=\"kg\" cena=\"2\"></RMS>"
        "<RMS typ=\"140\" int=\"6\" kod=\"12345-1\" lokalny=\"1\" nazwa=\"Koparka\" jm=\"m-g\" cena=\"2\"></RMS>"
        "</TRMS>"));
    cache().LoadFromXml(skipped.root(), false);
    // An aggregated kind is no kind of the cache: told, not read as its base kind.
    EXPECT_EQ(BoxTexts(), QStringList(3, QStringLiteral("Nieznany typ nakładów w węźle <RMS>")));
    ASSERT_EQ(cache().M()->Count(), 1);
    EXPECT_EQ(cache().S()->Count(), 0);
    EXPECT_EQ(cache().FindByInt(5), nullptr);
    EXPECT_EQ(cache().FindByInt(2)->RmsName, QStringLiteral("Wapno"));
    // Inputs without an internal number get the next free ones.
    const Parsed unnumbered = ParseText(QStringLiteral(
        "<TRMS><RMS typ=\"10\" kod=\"1\" cena=\"1\"></RMS><RMS typ=\"40\" kod=\"2\" cena=\"1\"></RMS></TRMS>"));
    cache().LoadFromXml(unnumbered.root(), false);
    // The numbers go on from 2, the highest one filed. The 5 and 6 of the skipped inputs do not
    // count.
    EXPECT_EQ(cache().R()->GetItem(0)->RmsInternal, 3);
    EXPECT_EQ(cache().S()->GetItem(0)->RmsInternal, 4);

    // A decimal comma is no valid price. The repeated number 2 belongs to a material while the new
    // input is equipment, which shows that the numbers are unique over all kinds.
    const struct { const char* what; QString xml; QString message; } failures[] = {
        {"price", QStringLiteral("<TRMS><RMS typ=\"10\" int=\"9\" kod=\"1\" cena=\"1,5\"></RMS></TRMS>"), QString()},
        {"unit", QStringLiteral("<TRMS><RMS typ=\"10\" int=\"9\" kod=\"1\" jm=\"sztuka\" cena=\"1\"></RMS></TRMS>"),
         QStringLiteral("Nieznana jednostka <sztuka>")},
        {"repeated number", QStringLiteral("<TRMS><RMS typ=\"40\" int=\"2\" kod=\"5\" cena=\"1\"></RMS></TRMS>"),
         QStringLiteral("Powtórzony numer nakładu <int=2> w węźle <RMS>")},
    };
    for (const auto& f : failures) {
        const Parsed xml = ParseText(f.xml);
        try {
            cache().LoadFromXml(xml.root(), false);
            ADD_FAILURE() << f.what;
        } catch (const q7::Exception& e) {
            // An empty message means that only the exception counts, whatever its text.
            if (!f.message.isEmpty()) {
                EXPECT_EQ(e.message(), f.message) << f.what;
            }
        }
    }
    // One material and the two unnumbered inputs: a second load adds to the cache instead of
    // emptying it, and the failed loads leave no input behind.
    EXPECT_EQ(cache().TotalCount(), 3);
}

TEST_F(CacheTest, MergingAddsNewInputsUnderNewNumbersAndReportsConflicts)
{
    cache().FindOrAdd(Key(20, QStringLiteral("1234567-1")), u' ', 0, true, false, 1, Money(5));   // int 1
    // The first three have the key of the cached input. Wapno differs in the name, CEMENT only in
    // the unit, since letter case does not count, and the third agrees and brings no message. The
    // fourth is new.
    const Parsed xml = ParseText(QStringLiteral(
        "<TRMS>"
        "<RMS typ=\"20\" int=\"1\" kod=\"1234567-1\" lokalny=\"1\" nazwa=\"Wapno\" jm=\"kg\" cena=\"5\"></RMS>"
        "<RMS typ=\"20\" int=\"2\" kod=\"1234567-1\" lokalny=\"1\" nazwa=\"CEMENT\" jm=\"t\" cena=\"5\"></RMS>"
        "<RMS typ=\"20\" int=\"3\" kod=\"1234567-1\" lokalny=\"1\" nazwa=\"cement\" jm=\"kg\" cena=\"5\"></RMS>"
        "<RMS typ=\"20\" int=\"1\" kod=\"6666666-1\" lokalny=\"2\" nazwa=\"Własny\" jm=\"m3\" cena=\"8.5\"></RMS>"
        "</TRMS>"));
    cache().LoadFromXml(xml.root(), true);
    EXPECT_EQ(BoxTexts(), (QStringList{QStringLiteral("Nakład <kod=1234567-1> <cena=5.00> ma inną nazwę."),
                                       QStringLiteral("Nakład <kod=1234567-1> <cena=5.00> ma inną jednostkę.")}));
    ASSERT_EQ(cache().M()->Count(), 2);
    // The new input had number 1 in its file, but that is taken here, so it gets the next free
    // one.
    TRmsNode* added = cache().FindByInt(2);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->RmsName, QStringLiteral("Własny"));
    EXPECT_EQ(added->RmsPrice, TRmsPrice(Money(8.5)));
}

// A local input whose row carries another price than its TRMS entry used to be linked to a new
// "#### Lokalny o kodzie <...>" input without a unit: its name and unit were lost on open.
TEST_F(CacheTest, ALocalRowPricedOtherwiseThanItsTrmsEntryKeepsItsNameAndUnit)
{
    const Parsed trms = ParseText(QStringLiteral(
        "<TRMS><RMS typ=\"20\" int=\"3\" kod=\"7777777-1\" lokalny=\"2\" nazwa=\"Piasek płukany\" jm=\"t\" "
        "znak=\"\" flagi=\"0\" cena=\"0.00\" ilosc=\"0\"></RMS>"
        "<RMS typ=\"40\" int=\"4\" kod=\"55555-2\" lokalny=\"3\" nazwa=\"Dźwig własny\" jm=\"m-g\" "
        "znak=\"M\" flagi=\"0\" cena=\"1\" ilosc=\"0\"></RMS></TRMS>"));
    // The flag is set as long as the estimate is being read, over the inputs and the rows alike,
    // and cleared before the results are checked.
    data->Loading = true;
    cache().LoadFromXml(trms.root(), false);
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* pos = AddPosition(root, QStringLiteral("Podsypka"));
    // Both rows carry another price than their entries, 12.5 against 0.00 and 7 against 1, so
    // neither matches an input by its full key.
    const Parsed element = ParseText(QStringLiteral(
        "<ELEMENT id=\"3\" typ=\"POZYCJA\"><TYTUL>Podsypka</TYTUL><TNAK>"
        "<NAK typ=\"20\" kod=\"7777777-1\" lokalny=\"2\" norma=\"1\" flagi=\"16\" znak=\"\" grupa=\"1\" "
        "cena=\"12.5\"></NAK>"
        "<NAK typ=\"40\" kod=\"55555-2\" lokalny=\"3\" norma=\"1\" flagi=\"16\" znak=\"\" grupa=\"1\" "
        "cena=\"7\"></NAK></TNAK></ELEMENT>"));
    pos->LoadFromNode(element.root());
    data->Loading = false;
    ASSERT_EQ(pos->Naks->GetCount(), 2);
    const struct { int row; const char* name; const char* unit; int local; double price; } expected[] = {
        {0, "Piasek płukany", "t", 2, 12.5},
        {1, "Dźwig własny", "m-g", 3, 7},   // the entry's mark differs: its name and unit still
    };
    for (const auto& e : expected) {
        // The input of the row may be another one than the entry that was read. What matters is
        // that it has the entry's name, unit and local kind, and that the row keeps its own price.
        TRmsNode* n = pos->Naks->GetItem(e.row)->GetRmsNode();
        ASSERT_NE(n, nullptr) << e.row;
        EXPECT_EQ(n->RmsName, QString::fromUtf8(e.name)) << e.row;
        EXPECT_EQ(UnitName(n->RmsUnit), QString::fromUtf8(e.unit)) << e.row;
        EXPECT_EQ(n->RmsLocal, e.local) << e.row;
        EXPECT_EQ(pos->Naks->GetItem(e.row)->Price, Money(e.price)) << e.row;
    }
    EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
}

TEST_F(CacheTest, ANakReadFromAnEstimateFindsItsCachedInputFromTrms)
{
    // The estimate file's own order: TRMS first, then the positions' rows.
    const Parsed trms = ParseText(QStringLiteral(
        "<TRMS><RMS typ=\"20\" int=\"7\" kod=\"1234567-1\" lokalny=\"1\" nazwa=\"Cement\" jm=\"kg\" znak=\"\" "
        "flagi=\"0\" cena=\"12.3456\" ilosc=\"0\"></RMS>"
        "<RMS typ=\"20\" int=\"8\" kod=\"1234567-1\" lokalny=\"1\" nazwa=\"Cement\" jm=\"kg\" znak=\"M\" "
        "flagi=\"0\" cena=\"12.3456\" ilosc=\"0\"></RMS></TRMS>"));
    // While the document is loading, rows are to be linked to the inputs just read from TRMS, and
    // the count at the end shows whether any was added.
    data->Loading = true;
    cache().LoadFromXml(trms.root(), false);
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* pos = AddPosition(root, QStringLiteral("Beton"));
    // The two inputs differ in the mark alone. The row of kind 120 asks with local kind 0 and must
    // reach number 7 in its base kind, and the row marked M must reach number 8.
    const Parsed element = ParseText(QStringLiteral(
        "<ELEMENT id=\"3\" typ=\"POZYCJA\" rodzaj=\"ZAGREGOWANA\"><TYTUL>Beton</TYTUL>"
        "<TNAK><NAK typ=\"120\" kod=\"1234567-1\" lokalny=\"0\" norma=\"1\" flagi=\"16\" znak=\"\" grupa=\"1\" "
        "cena=\"12.3456\"></NAK>"
        "<NAK typ=\"20\" kod=\"1234567-1\" lokalny=\"1\" norma=\"2\" flagi=\"16\" znak=\"M\" grupa=\"1\" "
        "cena=\"12.3456\"></NAK></TNAK></ELEMENT>"));
    pos->LoadFromNode(element.root());
    data->Loading = false;
    ASSERT_EQ(pos->Naks->GetCount(), 2);
    EXPECT_EQ(pos->Naks->GetItem(0)->GetRmsNode(), cache().FindByInt(7));
    EXPECT_EQ(pos->Naks->GetItem(1)->GetRmsNode(), cache().FindByInt(8));
    // Still the two inputs from TRMS, so neither row made a new one.
    EXPECT_EQ(cache().TotalCount(), 2);
    EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
}
